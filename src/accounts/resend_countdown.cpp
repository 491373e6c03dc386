#include "accounts/resend_countdown.h"

TResendCountdown::TResendCountdown(QObject *parent) : QObject(parent)
{
    FTimer.setInterval(1000);
    connect(&FTimer, &QTimer::timeout, this, &TResendCountdown::Tick);
}

void TResendCountdown::Start()
{
    FTag = 0;
    FTimer.start();
}

void TResendCountdown::Stop()
{
    FTimer.stop();
    FTag = 0;
}

void TResendCountdown::Tick()
{
    ++FTag;
    if (FTag >= Seconds) {
        Stop();
        if (onButton)
            onButton(QStringLiteral("重新获取"), true);
        return;
    }
    if (onButton)
        onButton(QString::number(Seconds - FTag) + QStringLiteral("秒后可重获取"), false);
}
