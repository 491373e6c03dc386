// user_reset_controller.h — the password change window's rules ("重置密码"): the check label and "确认"
// after every change, the strength label and match mark, and the change through a reset handler (by
// default an SMS verification, then the gateway's password change).
#pragma once

#include "accounts/account_text.h"

#include <QObject>

#include <functional>

class IAccountPrompts;

class TUserResetController : public QObject {
    Q_OBJECT
public:
    // Gets the new password and "done" (true on entry), which it may clear.
    using TResetHandler = std::function<void(const QString &newPassword, bool &done)>;

    TUserResetController(IAccountPrompts &prompts, TResetHandler handler = {}, QObject *parent = nullptr);
    // The handler used when the caller gives none.
    static void DefaultReset(const QString &newPassword, bool &done);

    QString newPassword, confirm;

    void Show();
    void Edited();
    // "确认": true when the window closes with OK.
    bool Confirm();

    QString CheckLabel() const { return FCheckLabel; }
    bool OkEnabled() const { return FOkEnabled; }
    TAccountText::TLevelLook Strength() const { return TAccountText::LevelLook(TAccountText::PasswordLevel(newPassword)); }
    bool MatchVisible() const { return !newPassword.isEmpty(); }
    QString MatchMark() const { return newPassword == confirm ? QStringLiteral("ü") : QStringLiteral("û"); }

signals:
    void Changed();

private:
    IAccountPrompts &FPrompts;
    TResetHandler FHandler;
    QString FCheckLabel = QStringLiteral("密码为至少6位大小写字母+数字+特殊字符组合");
    bool FOkEnabled = false;
};
