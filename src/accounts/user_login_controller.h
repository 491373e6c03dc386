// user_login_controller.h — the sign-in window's state and behaviour: the remembered users, the saved
// password and the auto-login countdown, the database reconnection, the gateway sign-in with its image
// and SMS challenges, the risk check, the shops, the audit report and "System.Login.Ok". The window
// (TfrmUserLogin) only shows this state and forwards the user's actions; tests drive it directly.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <exception>
#include <functional>

class EShopException;
class TfrmClientDm;

// The dialogs the sign-in shows, as the controller asks for them.
class ILoginPrompts {
public:
    enum class TIcon { Information, Warning, Error, Question };
    virtual ~ILoginPrompts() = default;
    virtual void Inform(const QString &title, const QString &text, TIcon icon) = 0;
    // A Yes/No question; true for Yes.
    virtual bool Ask(const QString &title, const QString &text, TIcon icon) = 0;
    // A message with the given buttons; the index of the one chosen (-1 when closed).
    virtual int Choose(const QString &title, const QString &text, const QString &detail, TIcon icon,
                       const QStringList &buttons) = 0;
    // The same as Inform, shown after the current step (queued on the GUI thread).
    virtual void InformLater(const QString &title, const QString &text, TIcon icon) = 0;
    // Whether the sign-in window is the active window.
    virtual bool IsActive() const = 0;
};

// What the sign-in reaches outside itself; the defaults use the data module and the gateway client.
struct TUserLoginHooks {
    std::function<void()> openDatabase;           // close and reopen the main connection from setup.ini
    std::function<void()> showConnectionDialog;   // the database connection dialog, modally
    std::function<bool()> updateNeeded;           // program or database need the update window
    std::function<void()> showUpdate;             // the update window before sign-in, modally
    std::function<bool()> showRegistration;       // true when an account was registered
    std::function<bool(const QString &)> showRetrievePassword;  // true when a new password was set
    std::function<void()> loadShops;              // "top_shop" into the platform shop lists
    std::function<void(int)> endProcess;          // ends the process at once with the code
    std::function<void()> quitApplication;        // orderly termination
    std::function<void(const QString &)> openUrl; // "System.OpenUrl"
};

class TUserLoginController : public QObject {
    Q_OBJECT
public:
    static constexpr int AutoLoginSeconds = 4;

    TUserLoginController(TfrmClientDm &dm, ILoginPrompts &prompts, QObject *parent = nullptr);
    ~TUserLoginController() override;

    TUserLoginHooks &Hooks() { return FHooks; }
    // Command-line arguments, the program's name first, for "U:", "P:" and "BindServerShops" (the
    // program's own by default).
    void SetArguments(const QStringList &arguments) { FArguments = arguments; }
    // Whether a successful sign-in raises "System.Login.Ok" itself (the default); the main window's
    // start-up raises it once its initialisation after the sign-in is done, and turns this off.
    void SetRaisesLoginOk(bool raises) { FRaisesLoginOk = raises; }
    static void SetDefaultRaisesLoginOk(bool raises);

    // The window was shown: remembered user, auto-login, the stored database values, the update check.
    void Show();
    // "登  录", Enter in the password, the countdown's end.
    void Login();
    // One second of the auto-login countdown.
    void Tick();

    // What the user typed or chose.
    void SetUserText(const QString &text);
    void SetPasswordText(const QString &text);
    // Ticking by the user asks the safety question first.
    void SetAutoLoginByUser(bool checked);
    // Dropping down the user box reloads its list.
    void DropDown();
    void ChooseUser(const QString &uid);

    void RegisterAccount();
    void RetrievePassword();
    void OnlineUpgrade();
    void WhatsNew();
    // Ctrl + middle click on the link strip.
    void HiddenConnectionDialog();
    // Whether the window may close now (asks, and may end the process).
    bool CanClose();

    QString Caption() const { return FCaption; }
    bool LoginEnabled() const { return FLoginEnabled; }
    QString UserText() const { return FUserText; }
    QString PasswordText() const { return FPasswordText; }
    bool AutoLogin() const { return FAutoLogin; }
    QStringList UserList() const { return FUserList; }
    bool Accepted() const { return FAccepted; }
    bool CountdownRunning() const { return FTimer.isActive(); }
    int CountdownTag() const { return FTag; }

    // The seller nicks of the Taobao shops of "top_shop" ("," joined); onlyLoaded keeps those the
    // Taobao shop list holds with an id.
    QString TaobaoShopNicks(bool onlyLoaded) const;
    // "BindServerShops": the shops of the platform shop lists into "top_shop" when missing there.
    void BindServerShops();

signals:
    void Changed();
    void FocusPassword();
    void FocusUser();
    // The sign-in finished with a signed-in user: the window closes with OK.
    void Done();

private:
    void Login2020();
    static QString ErrorText(const std::exception_ptr &error);
    void HandleFailure(const EShopException &e);
    void RestoreCaption();
    void StopCountdown();
    void StartCountdown();
    QString Setting(const QString &path, const QString &def) const;

    TfrmClientDm &FDm;
    ILoginPrompts &FPrompts;
    TUserLoginHooks FHooks;
    QStringList FArguments;
    QTimer FTimer;
    int FTag = AutoLoginSeconds;
    QString FCaption;
    bool FLoginEnabled = true;
    QString FUserText;
    QString FPasswordText;
    bool FAutoLogin = false;
    QStringList FUserList;
    bool FAccepted = false;
    bool FBusy = false;
    bool FRaisesLoginOk;
};
