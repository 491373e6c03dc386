// user_login_form.h — the sign-in window "用户登录": the advert strip on top, the user box, the password,
// "登  录" / "退  出", the auto-login box and the link strip; a thin view over TUserLoginController.
#pragma once

#include "accounts/user_login_controller.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TAdvertStrip;

class TfrmUserLogin : public QDialog, public ILoginPrompts {
    Q_OBJECT
public:
    explicit TfrmUserLogin(TfrmClientDm &dm, QWidget *parent = nullptr);
    ~TfrmUserLogin() override;

    TUserLoginController &Controller() { return *FController; }

    // ILoginPrompts
    void Inform(const QString &title, const QString &text, TIcon icon) override;
    bool Ask(const QString &title, const QString &text, TIcon icon) override;
    int Choose(const QString &title, const QString &text, const QString &detail, TIcon icon,
               const QStringList &buttons) override;
    void InformLater(const QString &title, const QString &text, TIcon icon) override;
    bool IsActive() const override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Refresh();

    TUserLoginController *FController = nullptr;
    TAdvertStrip *FAdverts = nullptr;
    QComboBox *FUser = nullptr;
    QLineEdit *FPassword = nullptr;
    QPushButton *FLogin = nullptr;
    QPushButton *FExit = nullptr;
    QCheckBox *FAutoLogin = nullptr;
    QWidget *FLinks = nullptr;
    bool FShown = false;
    bool FRefreshing = false;
};

// The windows the sign-in opens that live in other folders (the database connection dialog, the update
// window), given by start-up.
struct TUserLoginWindows {
    std::function<void()> showConnectionDialog;
    std::function<void()> showUpdate;
};
void SetUserLoginWindows(TUserLoginWindows windows);

// The start-up's sign-in: the window shown modally; true when it closed with a signed-in user.
bool ShowUserLogin(TfrmClientDm &dm);
// "System.Login.Needed" (the gateway session could not be renewed): a new sign-in window when none
// exists at that moment (the first one after start-up is then kept).
void RegisterLoginNeeded(TfrmClientDm &dm);
