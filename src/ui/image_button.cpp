/*
 * Draws a flat tool button the normal way until SetFixedSelected turns on a highlighted look,
 * which paintEvent then draws until it is switched off.
 */
#include "ui/image_button.h"

#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

TImageButton::TImageButton(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(32, 32));
}

TImageButton::TImageButton(const QIcon &icon, const QString &text, QWidget *parent) : TImageButton(parent)
{
    setIcon(icon);
    setText(text);
}

void TImageButton::SetFixedSelected(bool selected)
{
    if (FSelected == selected)
        return;
    FSelected = selected;
    update();
}

void TImageButton::paintEvent(QPaintEvent *event)
{
    if (!FSelected) {
        QToolButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The pressed look goes into this local option only, so isChecked and isDown keep their
    // values.
    option.state |= QStyle::State_On | QStyle::State_Sunken | QStyle::State_Raised;
    // Filled first, since the control is drawn over it.
    painter.fillRect(rect(), palette().color(QPalette::Highlight).lighter(160));
    painter.drawComplexControl(QStyle::CC_ToolButton, option);
}
