/*
 * Puts the pipeline's questions to the user through Qt dialogs, and falls back to the log, a
 * scripted answer or a refusal when CanShowDialogs says no. The two file helpers work over any
 * IPipelinePrompts: they report a failure through Inform themselves and leave the caller just the
 * outcome to test.
 */
#include "orders/pipeline/pipeline_prompts.h"

#include "runtime/log.h"
#include "ui/message_dialog.h"

#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace {

const QString PromptTag = QStringLiteral("订单处理");

} // namespace

void TWidgetPipelinePrompts::Inform(const QString &text)
{
    if (!CanShowDialogs()) {
        TLog::Info(PromptTag, text);
        return;
    }
    QMessageBox::information(FParent, QStringLiteral("提示"), text);
}

bool TWidgetPipelinePrompts::Ask(const QString &title, const QString &text)
{
    // Without a screen only a scripted seller's answer says yes.
    if (!CanShowDialogs()) {
        QString answer;
        return TakeScriptedAnswer(title, text, answer) && answer == QStringLiteral("是");
    }
    return QMessageBox::question(FParent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// text goes in as the preset line and is overwritten only after OK; on cancel, or without a
// screen, it stays as it was. An empty line confirmed with OK still returns true.
bool TWidgetPipelinePrompts::Input(const QString &title, const QString &prompt, QString &text)
{
    if (!CanShowDialogs())
        return false;
    bool ok = false;
    const QString typed = QInputDialog::getText(FParent, title, prompt, QLineEdit::Normal, text, &ok);
    if (ok)
        text = typed;
    return ok;
}

QString TWidgetPipelinePrompts::OpenFileName(const QString &filter)
{
    return CanShowDialogs() ? QFileDialog::getOpenFileName(FParent, QString(), QString(), filter) : QString();
}

QString TWidgetPipelinePrompts::SaveFileName(const QString &filter)
{
    // Without a screen a scripted seller's answer names the file.
    return AskSaveFileName(FParent, QStringLiteral("保存文件"), filter);
}

std::optional<QByteArray> ReadFileOrTell(IPipelinePrompts &prompts, const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        prompts.Inform(QStringLiteral("无法打开文件 %1：%2").arg(fileName, file.errorString()));
        return std::nullopt;
    }
    // An empty file gives an optional that holds zero bytes, so callers must test has_value, not
    // the size, for failure.
    return file.readAll();
}

bool WriteFileOrTell(IPipelinePrompts &prompts, const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    // Truncate empties an existing file before the write, so a failed write does not leave the old
    // content behind. A short count is a failure too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        prompts.Inform(QStringLiteral("无法写入文件 %1：%2").arg(fileName, file.errorString()));
        return false;
    }
    return true;
}
