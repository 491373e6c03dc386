// resend_countdown.h — the 60-second wait before another SMS code may be asked for: the send button
// counts down ("59秒后可重获取") and then offers "重新获取".
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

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
