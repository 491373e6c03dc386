/*
 * Shows the account windows' prompts on the window given at construction: message boxes over it,
 * and a flash on a control looked up in it by name.
 */
#include "accounts/account_form_prompts.h"

#include "ui/flash_controler.h"

#include <QLabel>
#include <QMessageBox>
#include <QWidget>

void TAccountFormPrompts::Message(const QString &text, const QString &title, bool error)
{
    const QString caption = title.isEmpty() ? FWindow->windowTitle() : title;
    if (error)
        QMessageBox::critical(FWindow, caption, text);
    else
        QMessageBox::information(FWindow, caption, text);
}

void TAccountFormPrompts::Flash(const QString &field, const QString &hint)
{
    // The search goes through nested children by object name; an unknown name shows nothing.
    QWidget *control = FWindow->findChild<QWidget *>(field);
    if (!control)
        return;
    control->setFocus();
    FlashControl(control, hint);
}

void ShowStrength(QLabel *label, const QString &text, const QColor &background, const QColor &font)
{
    label->setText(text);
    // name() gives "#rrggbb", so any alpha is lost.
    label->setStyleSheet(QStringLiteral("background:%1;color:%2;padding:2px;").arg(background.name(), font.name()));
}
