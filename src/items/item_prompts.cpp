/*
 * Carries the windows' messages and questions to the user, or to the log and the scripted answers
 * where CanShowDialogs says no. That choice is made inside the methods, so callers handle one kind
 * of result. The free functions help the windows build columns, check rights and keep Enter away
 * from their buttons.
 */
#include "items/item_prompts.h"

#include "runtime/log.h"
#include "ui/grid_export.h"
#include "ui/message_dialog.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {

const QString ItemPromptsTag = QStringLiteral("进销存");

} // namespace

void TItemFormPrompts::Inform(const QString &text)
{
    TLog::Info(ItemPromptsTag, text);
    if (CanShowDialogs())
        QMessageBox::information(FParent, QStringLiteral("提示"), text);
}

bool TItemFormPrompts::Ask(const QString &title, const QString &text)
{
    TLog::Info(ItemPromptsTag, QStringLiteral("%1：%2").arg(title, text));
    if (!CanShowDialogs()) {
        QString answer;
        // A missing answer and an answer other than 是 both count as No.
        return TakeScriptedAnswer(title, text, answer) && answer == QStringLiteral("是");
    }
    return QMessageBox::question(FParent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool TItemFormPrompts::Input(const QString &title, const QString &prompt, QString &value)
{
    if (!CanShowDialogs()) {
        const bool answered = TakeScriptedAnswer(title, prompt, value);
        TLog::Info(ItemPromptsTag, QStringLiteral("%1：%2 %3").arg(title, prompt, answered ? value : QStringLiteral("（取消）")));
        return answered;
    }
    bool ok = false;
    const QString entry = QInputDialog::getText(FParent, title, prompt, QLineEdit::Normal, value, &ok);
    // getText returns an empty string on cancel, so value is overwritten only after OK.
    if (ok)
        value = entry;
    return ok;
}

QString TItemFormPrompts::OpenFileName(const QString &caption, const QString &filter)
{
    return AskOpenFileName(FParent, caption, QtFileFilter(filter));
}

TDBGridColumn ItemGridColumn(const char *field, const char *title, int width, const char *right)
{
    TDBGridColumn c;
    c.Field = QString::fromLatin1(field);
    c.Title = QString::fromUtf8(title);
    c.Width = width;
    if (right)
        c.Right = QString::fromLatin1(right);
    return c;
}

void NoDefaultButtons(QWidget &window)
{
    // Push buttons in a dialog are auto-default, so Enter would click one. The search finds only
    // buttons that exist by now, so call this after the window has built them.
    for (QPushButton *button : window.findChildren<QPushButton *>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

bool HasRightNamed(const QString &right, const std::function<bool(TRight)> &hasRight)
{
    // The first key that matches decides, through hasRight if one was given and through the
    // signed-in account otherwise.
    for (const TRightKeys &keys : RightsTable())
        if (right == QLatin1String(keys.gatewayKey))
            return hasRight ? hasRight(keys.right) : TGlobalApi::HasRight(keys.right);
    return true;
}
