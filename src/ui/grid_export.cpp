/*
 * Writes a table model to an .xlsx file through a library obtained at run time, and runs the
 * dialog flow around it. The controller asks for a name, settles the extension, confirms an
 * overwrite where needed, calls WriteGridXlsx and reports the outcome. The writer streams rows
 * into a temporary file beside the target and renames it once the workbook has closed without
 * error. The controller's questions and messages are replaceable callbacks, which UseDialogs fills
 * with real dialogs.
 */
#include "ui/grid_export.h"

#include "runtime/log.h"
#include "ui/message_dialog.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTableView>
#include <QUuid>

#include "ui/xlsx_library.h"

#include <cmath>

namespace {

const QString GridExportLogTag = QStringLiteral("导出Excel");

// A spreadsheet keeps 15 significant digits; longer whole numbers (order numbers) go in as text.
constexpr double MaxExactNumber = 999999999999999.0;
constexpr int MaxCellText = 32767;
// Counts the title row too, so 1048575 data rows fit.
constexpr int MaxSheetRows = 1048576;

// Tells which values may go in as numeric cells, by stored type: a string of digits is not a
// number here and stays text.
bool IsNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

lxw_datetime ToLxw(const QDateTime &time)
{
    const QDate d = time.date();
    const QTime t = time.time();
    // Milliseconds travel as a fraction of the seconds: 5 s and 250 ms give 5.25.
    return lxw_datetime{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second() + t.msec() / 1000.0};
}

// Owns the open workbook. Close hands back the library's result and clears the pointer, so the
// destructor closes just those workbooks that were left open by an early return.
class TWorkbook {
public:
    TWorkbook(const TXlsxWriterLibrary *library, const QString &fileName) : X(library)
    {
        // Kept as members because the options hold a bare pointer into the directory's bytes,
        // which must live while the workbook is in use.
        FName = QFile::encodeName(fileName);
        FTmpDir = QFile::encodeName(QDir::tempPath());
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;  // rows go to disk as they are written: large grids stay small
        options.tmpdir = FTmpDir.data();
        FBook = X->workbook_new_opt(FName.constData(), &options);
    }
    ~TWorkbook()
    {
        if (FBook)
            Close();
    }
    lxw_workbook *Book() const { return FBook; }
    lxw_error Close()
    {
        const lxw_error result = X->workbook_close(FBook);
        // The library frees the workbook even when closing fails, so the pointer must not be used
        // or closed again.
        FBook = nullptr;
        return result;
    }

private:
    const TXlsxWriterLibrary *X;
    QByteArray FName;
    QByteArray FTmpDir;
    lxw_workbook *FBook = nullptr;
};

QString LxwError(const TXlsxWriterLibrary *X, lxw_error error) { return QString::fromUtf8(X->lxw_strerror(error)); }

} // namespace

// Keeps text that starts like a formula from being read as one by changing its printable ASCII to
// full-width forms. So =1+2 becomes ＝１＋２, while A=1 is returned untouched because just the first
// character decides.
QString EscapeExcelFormula(const QString &text)
{
    if (text.isEmpty())
        return text;
    const QChar first = text.front();
    if (first != u'=' && first != u'-' && first != u'+' && first != u'@')
        return text;
    QString wide = text;
    for (QChar &c : wide) {
        // The space needs its own case: the offset used below would turn 0x20 into 0xFF00, which
        // is not the wide space. For = it gives 0x3D + 0xFEE0 = 0xFF1D.
        if (c == u' ')
            c = QChar(0x3000);
        else if (c.unicode() >= 0x21 && c.unicode() <= 0x7E)
            c = QChar(char16_t(c.unicode() + 0xFEE0));
    }
    return wide;
}

// Settles the name that is really written: a.xlsx stays, a.xls becomes a.xlsx with a note for the
// user, and a.csv becomes a.csv.xlsx, since other endings are kept as part of the name.
TExportFileName XlsxExportFileName(const QString &chosen)
{
    if (chosen.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        return {chosen, QString()};
    if (chosen.endsWith(QStringLiteral(".xls"), Qt::CaseInsensitive)) {
        const QString name = chosen.left(chosen.size() - 4) + QStringLiteral(".xlsx");
        return {name, QStringLiteral("旧的 .xls 格式无法写出，已按 .xlsx 格式保存为 %1").arg(QFileInfo(name).fileName())};
    }
    return {chosen + QStringLiteral(".xlsx"), QString()};
}

bool WriteGridXlsx(QAbstractItemModel &model, const TGridOutputColumns &columns, const QString &fileName,
                   QString *error, int role)
{
    auto fail = [&](const QString &reason) {
        if (error)
            *error = reason;
        TLog::Error(GridExportLogTag, QStringLiteral("导出到 %1 失败：%2").arg(fileName, reason));
        return false;
    };
    QString loadError;
    const TXlsxWriterLibrary *X = TXlsxWriterLibrary::Get(&loadError);
    if (!X)
        return fail(loadError);
    // Models that load rows on demand report just the loaded ones in rowCount, so everything is
    // fetched before counting.
    while (model.canFetchMore(QModelIndex()))
        model.fetchMore(QModelIndex());
    const int rows = model.rowCount();
    if (rows + 1 > MaxSheetRows)
        return fail(QStringLiteral("行数 %1 超过表格的上限 %2").arg(rows).arg(MaxSheetRows - 1));

    // Written beside the target and moved over it at the end, so a failed export leaves an older file whole.
    const QFileInfo target(fileName);
    // The same folder keeps the final rename on one volume, and the random part keeps two exports
    // to one target apart.
    const QString partial = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".") +
                            QUuid::createUuid().toString(QUuid::Id128).left(8) + QStringLiteral(".part");
    {
        TWorkbook workbook(X, partial);
        if (!workbook.Book())
            return fail(QStringLiteral("无法创建文件"));
        lxw_worksheet *sheet = X->workbook_add_worksheet(workbook.Book(), nullptr);
        lxw_format *title = X->workbook_add_format(workbook.Book());
        X->format_set_bold(title);
        lxw_format *dateTime = X->workbook_add_format(workbook.Book());
        X->format_set_num_format(dateTime, "yyyy-mm-dd hh:mm:ss");
        lxw_format *date = X->workbook_add_format(workbook.Book());
        X->format_set_num_format(date, "yyyy-mm-dd");

        for (int c = 0; c < columns.size(); ++c) {
            // Columns of unknown width, such as those from ModelColumns, get 100 pixels.
            const int width = columns[c].Width > 0 ? columns[c].Width : 100;
            X->worksheet_set_column_pixels(sheet, lxw_col_t(c), lxw_col_t(c), uint32_t(width), nullptr);
        }
        lxw_error result = LXW_NO_ERROR;
        for (int c = 0; c < columns.size() && result == LXW_NO_ERROR; ++c)
            result = X->worksheet_write_string(sheet, 0, lxw_col_t(c), columns[c].Title.toUtf8().constData(), title);
        // Rows must be written in ascending order, since in constant-memory mode a row is flushed
        // once a later one begins. The first error ends both loops and is kept in result.
        for (int r = 0; r < rows && result == LXW_NO_ERROR; ++r) {
            const lxw_row_t row = lxw_row_t(r + 1);
            for (int c = 0; c < columns.size() && result == LXW_NO_ERROR; ++c) {
                const lxw_col_t col = lxw_col_t(c);
                const QVariant value = model.data(model.index(r, columns[c].Column), role);
                // A null value leaves the cell blank instead of writing an empty string.
                if (!value.isValid() || value.isNull())
                    continue;
                switch (value.typeId()) {
                case QMetaType::Bool:
                    result = X->worksheet_write_boolean(sheet, row, col, value.toBool(), nullptr);
                    // Inside the switch this continues the column loop, skipping the number and
                    // text handling below.
                    continue;
                case QMetaType::QDateTime:
                    if (value.toDateTime().isValid()) {
                        lxw_datetime time = ToLxw(value.toDateTime());
                        result = X->worksheet_write_datetime(sheet, row, col, &time, dateTime);
                    }
                    continue;
                case QMetaType::QDate:
                    if (value.toDate().isValid()) {
                        // The cell holds midnight of that day, and the date format shows no time.
                        lxw_datetime time = ToLxw(value.toDate().startOfDay());
                        result = X->worksheet_write_datetime(sheet, row, col, &time, date);
                    }
                    continue;
                default:
                    break;
                }
                if (IsNumber(value)) {
                    const double number = value.toDouble();
                    // NaN, infinities and numbers of 16 or more digits fall through to text:
                    // 1234567890123456 would lose its last digit as a number.
                    if (std::isfinite(number) && std::fabs(number) <= MaxExactNumber) {
                        result = X->worksheet_write_number(sheet, row, col, number, nullptr);
                        continue;
                    }
                }
                QString text = EscapeExcelFormula(value.toString());
                // Cut after escaping, which keeps the length: each character is replaced by one
                // other.
                if (text.size() > MaxCellText)
                    text.truncate(MaxCellText);
                result = X->worksheet_write_string(sheet, row, col, text.toUtf8().constData(), nullptr);
            }
        }
        // Closed by hand, not left to the destructor, because closing assembles the file and can
        // itself fail, and the file must be complete before it is renamed. An earlier write error
        // takes precedence over the closing one.
        const lxw_error closed = workbook.Close();
        if (result == LXW_NO_ERROR)
            result = closed;
        if (result != LXW_NO_ERROR) {
            QFile::remove(partial);
            return fail(LxwError(X, result));
        }
    }
    // QFile::rename does not replace an existing file, so the old one has to go first. A failure
    // here usually means another program holds it open.
    if (QFile::exists(fileName) && !QFile::remove(fileName)) {
        QFile::remove(partial);
        return fail(QStringLiteral("文件 %1 正被占用，无法覆盖").arg(fileName));
    }
    if (!QFile::rename(partial, fileName)) {
        QFile::remove(partial);
        return fail(QStringLiteral("无法写入文件 %1").arg(fileName));
    }
    TLog::Info(GridExportLogTag, QStringLiteral("导出 %1 行到 %2").arg(rows).arg(fileName));
    return true;
}

bool TGridExportController::Export(QAbstractItemModel &model, const TGridOutputColumns &columns)
{
    // Results of an earlier run are cleared first, so after a cancelled export the name, note and
    // error are empty.
    FFileName.clear();
    FNote.clear();
    FError.clear();
    const QString chosen = AskFileName ? AskFileName() : QString();
    // Covers both a cancelled dialog and a missing callback; either is reported as a failure
    // without a reason.
    if (chosen.isEmpty()) {
        if (ShowMessage)
            ShowMessage(FailureText);
        return false;
    }
    const TExportFileName name = XlsxExportFileName(chosen);
    // Asks when the name was changed here: the user picked a.xls, but a.xlsx is what would be
    // replaced. Without a Confirm callback the export goes ahead.
    if (name.FileName != chosen && QFile::exists(name.FileName) && Confirm && !Confirm(OverwriteText)) {
        if (ShowMessage)
            ShowMessage(FailureText);
        return false;
    }
    FFileName = name.FileName;
    FNote = name.Note;
    if (!WriteGridXlsx(model, columns, FFileName, &FError)) {
        if (ShowMessage)
            ShowMessage(FailureText + QStringLiteral("：") + FError);
        return false;
    }
    if (ShowMessage)
        ShowMessage(FNote.isEmpty() ? SuccessText : SuccessText + QStringLiteral("\n") + FNote);
    return true;
}

// Converts a filter with a bar and semicolons to Qt's form: Excel|*.xlsx;*.xls becomes Excel
// (*.xlsx *.xls). Text without a bar is returned as it is.
QString QtFileFilter(const QString &filter)
{
    const int bar = filter.indexOf(u'|');
    if (bar < 0)
        return filter;
    QString patterns = filter.mid(bar + 1);
    patterns.replace(u';', u' ');
    return filter.left(bar) + QStringLiteral(" (") + patterns + QStringLiteral(")");
}

// The callbacks keep the bare parent pointer, so parent must outlive their use.
void TGridExportController::UseDialogs(QWidget *parent)
{
    AskFileName = [parent] { return AskSaveFileName(parent, QStringLiteral("导出Excel"), QtFileFilter(FileFilter)); };
    Confirm = [parent](const QString &text) {
        return QMessageBox::question(parent, QStringLiteral("提示"), text) == QMessageBox::Yes;
    };
    ShowMessage = [parent](const QString &text) {
        // With no dialogs possible the outcome goes to the log instead of blocking on a box.
        if (CanShowDialogs())
            QMessageBox::information(parent, QStringLiteral("提示"), text);
        else
            TLog::Info(GridExportLogTag, text);
    };
}

bool ExportGridWithDialog(QWidget *parent, QTableView &view)
{
    // Checked first because the model is dereferenced below; this case returns false without a
    // message.
    if (!view.model())
        return false;
    TGridExportController controller;
    controller.UseDialogs(parent);
    return controller.Export(*view.model(), VisibleColumns(view));
}
