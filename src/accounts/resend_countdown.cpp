/*
 * Runs the wait between two SMS codes on a one-second timer and reports each step through
 * onButton. TSmsSendButton routes those reports into its caption and onChange, and its owner then
 * asks Ready().
 */
#include "accounts/resend_countdown.h"

#include "accounts/account_prompts.h"
#include "platform/model/shop_exception.h"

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
    // The first tick shows 59, the 59th shows 1, and the 60th stops the timer and offers the
    // button.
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

TSmsSendButton::TSmsSendButton(QObject *parent) : TResendCountdown(parent)
{
    onButton = [this](const QString &caption, bool) { Update(caption); };
}

void TSmsSendButton::Update(const QString &caption)
{
    FCaption = caption;
    if (onChange)
        onChange();
}

void TSmsSendButton::Send(const std::function<void()> &send, IAccountPrompts &prompts)
{
    FSending = true;
    // The caption is unchanged; this tells the owner that Ready() is now false.
    Update(FCaption);
    try {
        send();
    } catch (const std::exception &e) {
        FSending = false;
        Stop();
        Update(QStringLiteral("获取验证码"));
        prompts.Message(ExceptionMessage(e), QStringLiteral("发送验证码失败"), true);
        return;
    }
    FSending = false;
    // Started before Update, or onChange would find Ready() true and enable the button.
    Start();
    Update(QStringLiteral("验证码已发送"));
}
