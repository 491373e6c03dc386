/*
 * Carries the shop windows' messages, questions and inputs to Qt dialogs over FParent, and logs
 * the messages and questions in either case. When CanShowDialogs says no, Ask and Input take their
 * result from TakeScriptedAnswer instead.
 */
#include "accounts/shop_prompts.h"

#include "runtime/log.h"
#include "ui/message_dialog.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>

namespace {

const QString ShopPromptsTag = QStringLiteral("店铺授权");

} // namespace

void TShopFormPrompts::Inform(const QString &title, const QString &text)
{
    TLog::Info(ShopPromptsTag, QStringLiteral("%1：%2").arg(title, text));
    if (CanShowDialogs())
        QMessageBox::information(FParent, title, text);
}

void TShopFormPrompts::Error(const QString &title, const QString &text)
{
    TLog::Error(ShopPromptsTag, QStringLiteral("%1：%2").arg(title, text));
    if (CanShowDialogs())
        QMessageBox::critical(FParent, title, text);
}

bool TShopFormPrompts::Ask(const QString &title, const QString &text)
{
    TLog::Info(ShopPromptsTag, QStringLiteral("%1：%2").arg(title, text));
    if (!CanShowDialogs()) {
        QString answer;
        // Without a scripted answer, or with any answer other than 是, the question counts as
        // refused.
        return TakeScriptedAnswer(title, text, answer) && answer == QStringLiteral("是");
    }
    return QMessageBox::question(FParent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool TShopFormPrompts::Input(const QString &title, const QString &prompt, QString &value)
{
    if (!CanShowDialogs()) {
        const bool answered = TakeScriptedAnswer(title, prompt, value);
        // Logged after the answer is taken, so the entry shows the value used or that the input
        // was cancelled.
        TLog::Info(ShopPromptsTag, QStringLiteral("%1：%2 %3").arg(title, prompt, answered ? value : QStringLiteral("（取消）")));
        return answered;
    }
    bool ok = false;
    const QString entry = QInputDialog::getText(FParent, title, prompt, QLineEdit::Normal, value, &ok);
    // Copied only on OK, so a cancelled box leaves the caller's value as it was.
    if (ok)
        value = entry;
    return ok;
}

void TShopFormPrompts::CopyToClipboard(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}
