// password_forms.h — the password change window "重置密码" and the recovery window "找回密码", thin
// views over their controllers, and the two routines that open them.
#pragma once

#include "accounts/account_form_prompts.h"
#include "accounts/retrieve_password_controller.h"
#include "accounts/user_reset_controller.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmUserReset : public QDialog {
    Q_OBJECT
public:
    explicit TfrmUserReset(TUserResetController::TResetHandler handler, QWidget *parent = nullptr);
    TUserResetController &Controller() { return *FController; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Refresh();

    TAccountFormPrompts FPrompts{this};
    TUserResetController *FController = nullptr;
    QLineEdit *FNew = nullptr, *FConfirm = nullptr;
    QLabel *FCheck = nullptr, *FStrength = nullptr, *FMatch = nullptr;
    QPushButton *FOk = nullptr;
};

class TfrmRetrievePassword : public QDialog {
    Q_OBJECT
public:
    explicit TfrmRetrievePassword(QWidget *parent = nullptr);
    TRetrievePasswordController &Controller() { return *FController; }
    void SetUser(const QString &userId) { FUserId = userId; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Refresh();
    void Read();

    TAccountFormPrompts FPrompts{this};
    TRetrievePasswordController *FController = nullptr;
    QString FUserId;
    QLineEdit *FUser = nullptr, *FMobile = nullptr, *FSmsCode = nullptr, *FImageCode = nullptr;
    QLineEdit *FNew = nullptr, *FConfirm = nullptr;
    QLabel *FPicture = nullptr, *FCheck = nullptr, *FStrength = nullptr, *FMatch = nullptr, *FMissing = nullptr;
    QPushButton *FSend = nullptr, *FOk = nullptr;
    bool FRefreshing = false;
};

// The password change: caption when not empty, handler or the SMS-verified default; true with OK.
bool ResetPassword(const QString &caption = QString(), TUserResetController::TResetHandler handler = {});
// The recovery for userId; true when a new password was set (the gateway client holds it).
bool ShowRetrievePassword(const QString &userId);
