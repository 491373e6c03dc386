// user_register_form.h — the registration window "用户注册": account, passwords, the owner's mobile, SMS
// and image codes; a thin view over TUserRegisterController.
#pragma once

#include "accounts/account_form_prompts.h"
#include "accounts/user_register_controller.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TfrmUserRegister : public QDialog {
    Q_OBJECT
public:
    explicit TfrmUserRegister(QWidget *parent = nullptr);
    TUserRegisterController &Controller() { return *FController; }

    // The window of the sign-in: created on first use and kept; shown modally.
    static void ShowShared();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Refresh();
    void Read();

    TAccountFormPrompts FPrompts{this};
    TUserRegisterController *FController = nullptr;
    QLineEdit *FUser = nullptr, *FPassword = nullptr, *FConfirm = nullptr, *FMobile = nullptr;
    QLineEdit *FSmsCode = nullptr, *FImageCode = nullptr;
    QPushButton *FSend = nullptr, *FRegister = nullptr, *FExit = nullptr;
    QLabel *FPicture = nullptr, *FStrength = nullptr, *FMatch = nullptr;
    bool FRefreshing = false;
};
