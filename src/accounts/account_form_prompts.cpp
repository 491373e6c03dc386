#include "accounts/account_form_prompts.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QToolTip>
#include <QWidget>

void FlashControl(QWidget *control, const QString &hint, int times)
{
    if (!control)
        return;
    control->setFocus();
    QToolTip::showText(control->mapToGlobal(QPoint(0, control->height())), hint, control);
    QPointer<QWidget> target(control);
    const QString style = control->styleSheet();
    for (int i = 0; i < times * 2; ++i)
        QTimer::singleShot(150 * (i + 1), control, [target, style, i] {
            if (target)
                target->setStyleSheet(i % 2 == 0 ? style + QStringLiteral("background:#ffd0d0;") : style);
        });
}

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
    FlashControl(FWindow->findChild<QWidget *>(field), hint);
}

void ShowStrength(QLabel *label, const QString &text, const QColor &background, const QColor &font)
{
    label->setText(text);
    label->setStyleSheet(QStringLiteral("background:%1;color:%2;padding:2px;").arg(background.name(), font.name()));
}
