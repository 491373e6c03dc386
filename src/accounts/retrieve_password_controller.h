// retrieve_password_controller.h — the password recovery window's rules ("找回密码"): the account check
// with its bound mobile, the image code, the SMS code sent to the masked mobile, the enable rules of
// "获取验证码" and "确定", the strength label and the recovery at the gateway.
#pragma once

#include "accounts/account_text.h"
#include "accounts/resend_countdown.h"

#include <QObject>

class IAccountPrompts;

class TRetrievePasswordController : public QObject {
    Q_OBJECT
public:
    explicit TRetrievePasswordController(IAccountPrompts &prompts, QObject *parent = nullptr);

    QString user, mobile, smsCode, imageCode, newPassword, confirm;

    // Showing with a user id: the picture and the account check.
    void Show(const QString &userId);
    void Edited();
    void UserLeft();
    void RefreshPicture();
    void SendCode();
    // "确定": true when the window closes with OK (the gateway client then holds the name and password).
    bool Confirm();

    QByteArray Picture() const { return FPicture; }
    bool SendEnabled() const { return FSendEnabled; }
    QString SendCaption() const { return FSend.Caption(); }
    bool OkEnabled() const;
    QString CheckLabel() const;
    // The note under the user field; empty while hidden.
    QString MissingLabel() const { return FMissing; }
    TResendCountdown &Countdown() { return FSend; }
    TAccountText::TLevelLook Strength() const { return TAccountText::LevelLook(TAccountText::PasswordLevel(newPassword)); }
    bool MatchVisible() const { return !newPassword.isEmpty(); }
    QString MatchMark() const { return newPassword == confirm ? QStringLiteral("ü") : QStringLiteral("û"); }

signals:
    void Changed();

private:
    void UpdateSend();

    IAccountPrompts &FPrompts;
    TSmsSendButton FSend;
    QByteArray FPicture;
    QString FMissing;
    bool FSendEnabled = false;
};
