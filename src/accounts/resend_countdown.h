// resend_countdown.h — the 60-second wait before another SMS code may be asked for: the send button
// counts down ("59秒后可重获取") and then offers "重新获取".
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class IAccountPrompts;

class TResendCountdown : public QObject {
    Q_OBJECT
public:
    static constexpr int Seconds = 60;
    explicit TResendCountdown(QObject *parent = nullptr);

    // Called with the button's caption and whether it is enabled.
    std::function<void(const QString &caption, bool enabled)> onButton;

    void Start();
    void Stop();
    // One second (the timer's tick; tests call it).
    void Tick();
    bool Running() const { return FTimer.isActive(); }

private:
    QTimer FTimer;
    int FTag = 0;
};

// The "获取验证码" button of the registration and recovery windows: its caption, a send in progress and
// the countdown after a send.
class TSmsSendButton : public TResendCountdown {
    Q_OBJECT
public:
    explicit TSmsSendButton(QObject *parent = nullptr);

    // After every change of the caption or the state.
    std::function<void()> onChange;

    // Runs send: then "验证码已发送" and the countdown; when it raises, the button is offered again as
    // "获取验证码" and the error shown (title "发送验证码失败").
    void Send(const std::function<void()> &send, IAccountPrompts &prompts);
    QString Caption() const { return FCaption; }
    // Neither sending nor counting down.
    bool Ready() const { return !FSending && !Running(); }

private:
    void Update(const QString &caption);

    QString FCaption = QStringLiteral("获取验证码");
    bool FSending = false;
};
