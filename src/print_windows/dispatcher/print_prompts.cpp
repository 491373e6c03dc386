/*
 * Lets the print windows run with or without somebody at the screen. Each message is logged first,
 * and CanShowDialogs() then decides whether a box or the browser opens. Where nothing can be
 * shown, questions count as agreed and the printer stays as given, so an unattended run does not
 * block.
 */
#include "print_windows/dispatcher/print_prompts.h"

#include "data/trades/trade_api.h"
#include "runtime/log.h"
#include "ui/message_dialog.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QUrl>

namespace {

const QString PrintPromptsTitle = QStringLiteral("提示");
const QString PrintPromptsLogTag = QStringLiteral("[打印]");

bool printPromptsHaveScreen()
{
    return CanShowDialogs();
}

} // namespace

void TPrintMessageBoxes::Inform(const QString &text)
{
    TLog::Info(PrintPromptsLogTag, text);
    if (printPromptsHaveScreen())
        QMessageBox::information(FParent, PrintPromptsTitle, text);
}

bool TPrintMessageBoxes::Ask(const QString &text)
{
    TLog::Info(PrintPromptsLogTag, text);
    if (!printPromptsHaveScreen())
        return true;
    return QMessageBox::question(FParent, PrintPromptsTitle, text) == QMessageBox::Yes;
}

void TPrintMessageBoxes::OpenUrl(const QString &url)
{
    TLog::Info(PrintPromptsLogTag, QStringLiteral("打开网页：") + url);
    if (printPromptsHaveScreen() && !url.isEmpty())
        QDesktopServices::openUrl(QUrl(url));
}

bool PrintRightGranted(TRight right, IPrintPrompts &prompts)
{
    if (TGlobalApi::HasRight(right))
        return true;
    prompts.Inform(QString::fromUtf8(NoRightMessage));
    return false;
}

bool ChooseRunPrinter(QWidget *parent, QString &printer)
{
    if (!CanShowDialogs())
        return true;
    QPrinter target(QPrinter::HighResolution);
    // A printer name unknown to the system is not set, so the dialog then opens on QPrinter's own
    // default. The caller's name changes only after the dialog is accepted.
    if (!printer.isEmpty() && !QPrinterInfo::printerInfo(printer).isNull())
        target.setPrinterName(printer);
    QPrintDialog dialog(&target, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    printer = target.printerName();
    return true;
}

QStringList PrintGroupSilently(qint64 group, bool &silent, const std::function<void()> &run, const QString &log)
{
    silent = true;
    TTradeApi trades;
    // Everything is deselected first, so that the run finds this group alone; the former selection
    // is not restored.
    trades.MyUnXuanZhongAll();
    trades.MarkXuanByXuHao(QString::number(group), true);
    try {
        run();
    } catch (...) {
        silent = false;
        throw;
    }
    silent = false;
    // log is a reference read after run() has finished, so the caller must pass the very string
    // the run writes to. Empty lines are dropped: "a\r\n\r\nb\r\n" gives "a" and "b".
    return log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}
