#include "print_windows/dispatcher/print_prompts.h"

#include "runtime/log.h"
#include "ui/message_dialog.h"

#include <QDesktopServices>
#include <QMessageBox>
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
