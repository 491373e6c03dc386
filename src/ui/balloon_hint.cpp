/*
 * Keeps one shared tooltip window that is refilled, moved and shown again for each hint, so a new
 * hint replaces the one on screen. The ForceHint functions reach it through Instance, and the
 * control variant of ShowAt only computes a screen point for the other. Every show gets a running
 * number, which ties its hide timer to that show alone.
 */
#include "ui/balloon_hint.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

TBalloonHint &TBalloonHint::Instance()
{
    // The QPointer turns null once the widget is deleted, as happens on aboutToQuit, so a later
    // call builds a new window instead of using a dead one.
    static QPointer<TBalloonHint> instance;
    if (!instance)
        instance = new TBalloonHint();
    return *instance;
}

TBalloonHint::TBalloonHint() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint)
{
    // Lets the corners outside the rounded shape drawn in paintEvent stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    FIcon = new QLabel(this);
    FTitle = new QLabel(this);
    QFont bold = FTitle->font();
    bold.setBold(true);
    FTitle->setFont(bold);
    FText = new QLabel(this);
    FText->setWordWrap(true);
    FText->setMaximumWidth(360);
    layout->addWidget(FIcon, 0, 0, Qt::AlignTop);
    layout->addWidget(FTitle, 0, 1);
    layout->addWidget(FText, 1, 1);
    // Gone while the application still runs its widgets: a widget deleted from the application's own
    // destruction touches what the application already tore down. One the application never got to
    // quit is left to the end of the process.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { delete this; });
}

QString TBalloonHint::Title() const { return FTitle->text(); }
QString TBalloonHint::Description() const { return FText->text(); }

void TBalloonHint::ShowAt(QWidget *control, const QString &title, TIcon icon, const QString &description, int hideAfterMs)
{
    if (!control)
        return;
    // The bottom centre in the control's own coordinates: a control of 100 by 30 gives (50, 30),
    // which is then mapped to the screen.
    ShowAt(control->mapToGlobal(QPoint(control->width() / 2, control->height())), title, icon, description, hideAfterMs);
}

void TBalloonHint::ShowAt(const QPoint &screenPoint, const QString &title, TIcon icon, const QString &description,
                          int hideAfterMs)
{
    FTitle->setText(title);
    FTitle->setVisible(!title.isEmpty());
    FText->setText(description);
    // Both Information and None keep this pixmap; for None the label is hidden below, so it is not
    // seen.
    QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxInformation;
    switch (icon) {
    case TIcon::Warning: pixmap = QStyle::SP_MessageBoxWarning; break;
    case TIcon::Error: pixmap = QStyle::SP_MessageBoxCritical; break;
    default: break;
    }
    FIcon->setVisible(icon != TIcon::None);
    FIcon->setPixmap(style()->standardIcon(pixmap).pixmap(24, 24));
    // Must follow the texts and visibility settings, since the size is computed from what the
    // layout now holds.
    adjustSize();
    // Subtracting (20, -4) moves the window left by 20 and down by 4: a target of (500, 300) puts
    // its corner at (480, 304).
    move(screenPoint - QPoint(20, -4));
    show();
    raise();
    const int id = ++FShowId;
    // A pause of zero or less sets no timer. With 5 seconds each, a hint shown at second 0 and
    // another at second 3, the first timer fires at 5, finds a newer number and does nothing; the
    // second hides the window at 8.
    if (hideAfterMs > 0)
        QTimer::singleShot(hideAfterMs, this, [this, id] {
            if (id == FShowId)
                hide();
        });
}

void TBalloonHint::mousePressEvent(QMouseEvent *) { hide(); }

void TBalloonHint::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
    // widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(path, QColor(0xFF, 0xFF, 0xE1));
    painter.setPen(QColor(0x76, 0x76, 0x76));
    painter.drawPath(path);
}

void ForceHint(QWidget *control, const QString &title, TBalloonHint::TIcon icon, const QString &description)
{
    TBalloonHint::Instance().ShowAt(control, title, icon, description);
}

void ForceHint(const QPoint &screenPoint, const QString &title, TBalloonHint::TIcon icon, const QString &description)
{
    TBalloonHint::Instance().ShowAt(screenPoint, title, icon, description);
}
