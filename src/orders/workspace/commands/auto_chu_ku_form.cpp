#include "orders/workspace/commands/auto_chu_ku_form.h"

#include <QLabel>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

TfrmAutoChuKu::TfrmAutoChuKu(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmAutoChuKu"));
    setWindowTitle(Caption);
    setFixedSize(Side, Side);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FLabel = new QLabel(Caption, this);
    FLabel->setObjectName(QStringLiteral("Label1"));
    FLabel->setAlignment(Qt::AlignCenter);
    QFont bold = FLabel->font();
    bold.setBold(true);
    FLabel->setFont(bold);
    FLabel->setFrameShape(QFrame::Box);
    layout->addWidget(FLabel);
}

int TfrmAutoChuKu::Book()
{
    FBooked = 0;
    FError = nullptr;
    FPending = true;
    if (const QScreen *screen = parentWidget() ? parentWidget()->screen() : this->screen())
        move(screen->geometry().center() - rect().center());
    exec();
    // A window that could not be shown (no screen) books all the same.
    if (FPending)
        RunBooking();
    if (FError)
        std::rethrow_exception(std::exchange(FError, nullptr));
    return FBooked;
}

void TfrmAutoChuKu::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The booking starts after the window has appeared, so that its text is seen meanwhile.
    if (FPending)
        QTimer::singleShot(0, this, [this] {
            RunBooking();
            accept();
        });
}

void TfrmAutoChuKu::RunBooking()
{
    FPending = false;
    FLabel->setText(Caption);
    try {
        FBooked = FController.Run();
    } catch (...) {
        // Thrown from the event loop it would end the program: kept for the caller.
        FError = std::current_exception();
    }
}
