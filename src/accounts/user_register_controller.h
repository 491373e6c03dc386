// user_register_controller.h — the registration window's state and rules: the account check when the
// user field is left, the image code, the SMS code with its countdown, the strength label and match
// mark, and "注 册" with its checks in order. TfrmUserRegister shows it; tests drive it directly.
#pragma once

#include "accounts/account_text.h"
#include "accounts/resend_countdown.h"

#include <QObject>

class IAccountPrompts;

class TUserRegisterController : public QObject {
    Q_OBJECT
public:
    explicit TUserRegisterController(IAccountPrompts &prompts, QObject *parent = nullptr);

    QString user, password, confirm, mobile, smsCode, imageCode;

    void Show();
    // Typing in a field (the rules that follow every change).
    void Edited();
    void UserLeft();
    void MobileLeft();
    void SmsCodeLeft();
    void RefreshPicture();
    void SendCode();
    // "注 册": true when the account was registered (the window closes).
    bool Register();

    QByteArray Picture() const { return FPicture; }
    bool SendEnabled() const { return FSendEnabled; }
    QString SendCaption() const { return FSend.Caption(); }
    TResendCountdown &Countdown() { return FSend; }
    TAccountText::TLevelLook Strength() const { return TAccountText::LevelLook(TAccountText::PasswordLevel(password)); }
    // The match mark: visible while the password is not empty; "ü" equal, "û" different.
    bool MatchVisible() const { return !password.isEmpty(); }
    QString MatchMark() const { return password == confirm ? QStringLiteral("ü") : QStringLiteral("û"); }
    bool Busy() const { return FBusy; }

signals:
    void Changed();

private:
    void UpdateSend();

    IAccountPrompts &FPrompts;
    TSmsSendButton FSend;
    QByteArray FPicture;
    bool FSendEnabled = false;
    bool FBusy = false;
};
