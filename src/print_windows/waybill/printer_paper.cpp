/*
 * Gives a printer its default paper by choosing a media value and writing it into a CUPS options
 * file. The overload without a size list asks Qt for the printer's sizes and passes them to the
 * other one, which does the matching and hands the result to WriteMedia. The path of the file is
 * shared state behind a mutex, so it is read and changed through its two accessors.
 */
#include "print_windows/waybill/printer_paper.h"

#include "runtime/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPrinterInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

const QString LogTag = QStringLiteral("打印设置");
// Guards OptionsFile; an empty path there selects the file in the home directory.
std::mutex OptionsLock;
QString OptionsFile;

// Replaces or adds media= on the printer's line of the lpoptions file.
bool WriteMedia(const QString &file, const QString &printer, const QString &media, QString *error)
{
    QStringList lines;
    QFile in(file);
    // A missing file is no error, as the Dest line is then added below. An existing file that
    // cannot be read ends the call, so its other entries are not overwritten.
    if (in.exists()) {
        if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
            *error = in.errorString();
            return false;
        }
        lines = QString::fromUtf8(in.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    bool found = false;
    for (QString &line : lines) {
        QStringList parts = line.split(u' ', Qt::SkipEmptyParts);
        if (parts.size() < 2 || (parts[0] != QLatin1String("Dest") && parts[0] != QLatin1String("Default")) || parts[1] != printer)
            continue;
        // The search starts behind the marker and the printer name. With A6, "Dest P media=A4
        // sides=one-sided" becomes "Dest P sides=one-sided media=A6".
        parts.erase(std::remove_if(parts.begin() + 2, parts.end(),
                                   [](const QString &p) { return p.startsWith(QLatin1String("media=")); }),
                    parts.end());
        parts << QStringLiteral("media=") + media;
        line = parts.join(u' ');
        found = true;
    }
    if (!found)
        lines << QStringLiteral("Dest %1 media=%2").arg(printer, media);
    // QSaveFile does not create directories.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text)) {
        *error = out.errorString();
        return false;
    }
    out.write((lines.join(u'\n') + u'\n').toUtf8());
    // Until the commit succeeds the old file stays in place.
    if (!out.commit()) {
        *error = out.errorString();
        return false;
    }
    return true;
}

} // namespace

QString PrinterOptionsFile()
{
    std::lock_guard lock(OptionsLock);
    return OptionsFile.isEmpty() ? QDir::homePath() + QStringLiteral("/.cups/lpoptions") : OptionsFile;
}

void SetPrinterOptionsFile(const QString &path)
{
    std::lock_guard lock(OptionsLock);
    OptionsFile = path;
}

TPrinterPaperResult SetPrinterPaper(const QString &printer, const QString &platformCode, int widthMm, int heightMm)
{
    const QPrinterInfo info = QPrinterInfo::printerInfo(printer);
    if (info.isNull()) {
        TLog::Debug(LogTag, QStringLiteral("调用 OpenPrinter 设置默认纸张大小失败:%1").arg(QStringLiteral("打印机不存在")));
        return TPrinterPaperResult();
    }
    return SetPrinterPaper(printer, info.supportedPageSizes(), platformCode, widthMm, heightMm);
}

TPrinterPaperResult SetPrinterPaper(const QString &printer, const QList<QPageSize> &sizes, const QString &platformCode,
                                    int widthMm, int heightMm)
{
    TPrinterPaperResult result;
    // Code "X" with 100 and 180 gives "X_100x180"; a long code loses characters from the end, the
    // size first.
    result.form = (platformCode + QStringLiteral("_%1x%2").arg(widthMm).arg(heightMm)).left(31);
    const QString &form = result.form;
    for (int i = 0; i < sizes.size() && i < 256; ++i) {
        // Width and height must match in this order: a 180 x 100 size does not serve a 100 x 180
        // template.
        const QSizeF mm = sizes[i].size(QPageSize::Millimeter);
        // Thousandths of a millimetre, as the forms are measured.
        if (std::lround(mm.width() * 1000) == qint64(widthMm) * 1000 && std::lround(mm.height() * 1000) == qint64(heightMm) * 1000) {
            result.paperNumber = i + 1;
            result.media = sizes[i].key();
            TLog::Debug(LogTag, QStringLiteral("设置默认纸张为 %1(%2 x %3)").arg(sizes[i].name()).arg(widthMm).arg(heightMm));
            break;
        }
    }
    if (result.paperNumber == 0) {
        // No such size in the queue: the queue takes a custom size of its own (the form's size).
        result.paperNumber = 256;
        result.media = QStringLiteral("Custom.%1x%2mm").arg(widthMm).arg(heightMm);
        TLog::Debug(LogTag, QStringLiteral("设置默认纸张为用户自定义(%1 x %2)").arg(widthMm * 10).arg(heightMm * 10));
    }
    QString error;
    if (!WriteMedia(PrinterOptionsFile(), printer, result.media, &error)) {
        TLog::Debug(LogTag, QStringLiteral("调用 SetPrinter 设置默认纸张大小失败:%1").arg(error));
        // Form, number and media are filled in here too, so callers have to test ok.
        return result;
    }
    TLog::Debug(LogTag, QStringLiteral("纸张规格 %1 已设为打印机 %2 的默认纸张").arg(form, printer));
    result.ok = true;
    return result;
}
