/*
 * Builds the sign-in dialog around one controller and serves as its prompts through message boxes.
 * User input goes to the controller, which answers with Changed, and Refresh copies its state back
 * into the widgets. FRefreshing marks these copies so that they are not taken for typing. Done
 * accepts the dialog, while reject and close ask CanClose first. The functions at the end run the
 * dialog at start-up or on a "System.Login.Needed" job, and both apply the window hooks before
 * exec, because Show runs from its event loop and may need them.
 */
#include "accounts/user_login_form.h"

#include "accounts/advert_strip.h"
#include "accounts/password_forms.h"
#include "accounts/user_register_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "runtime/workers.h"
#include "server/global_api.h"

namespace {

QMessageBox::Icon BoxIcon(ILoginPrompts::TIcon icon)
{
    switch (icon) {
    case ILoginPrompts::TIcon::Information: return QMessageBox::Information;
    case ILoginPrompts::TIcon::Warning: return QMessageBox::Warning;
    case ILoginPrompts::TIcon::Error: return QMessageBox::Critical;
    case ILoginPrompts::TIcon::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// The "#" address leads nowhere; it only makes the label emit linkActivated. The text is escaped,
// so a "<" in a caption is shown as such.
QLabel *Link(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(text.toHtmlEscaped()), parent);
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    return label;
}

} // namespace

TfrmUserLogin::TfrmUserLogin(TfrmClientDm &dm, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmUserLogin"));
    // The controller is a child of this dialog and keeps a reference to it for its prompts. Its
    // constructor only stores that reference, so it may be made before the widgets.
    FController = new TUserLoginController(dm, *this, this);

    // The vendor's "login" adverts, 3 s apart, over a built-in picture until they arrive.
    FAdverts = new TAdvertStrip(QStringLiteral("login"), 3000, QStringLiteral("Velmora"), this);
    FAdverts->setObjectName(QStringLiteral("pnlAd"));
    FAdverts->setFixedHeight(100);

    FUser = new QComboBox(this);
    FUser->setObjectName(QStringLiteral("TopUid_cbb"));
    FUser->setEditable(true);
    // Keeps Enter from adding the typed text to the list. The entries come from the controller
    // alone, and Refresh compares their count with its list.
    FUser->setInsertPolicy(QComboBox::NoInsert);
    FPassword = new QLineEdit(this);
    FPassword->setObjectName(QStringLiteral("TopPwd_edt"));
    FPassword->setEchoMode(QLineEdit::Password);
    FLogin = new QPushButton(QStringLiteral("登  录"), this);
    FLogin->setObjectName(QStringLiteral("Login_btn"));
    FLogin->setDefault(true);
    FExit = new QPushButton(QStringLiteral("退  出"), this);
    FExit->setObjectName(QStringLiteral("Ext_btn"));
    FAutoLogin = new QCheckBox(QStringLiteral("记住登录密码并自动登录"), this);
    FAutoLogin->setObjectName(QStringLiteral("chkAutoLogin"));

    auto *form = new QGridLayout;
    form->addWidget(new QLabel(QStringLiteral("账号"), this), 0, 0);
    form->addWidget(FUser, 0, 1);
    form->addWidget(new QLabel(QStringLiteral("密码"), this), 1, 0);
    form->addWidget(FPassword, 1, 1);
    form->addWidget(FAutoLogin, 2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FLogin);
    buttons->addWidget(FExit);

    FLinks = new QWidget(this);
    FLinks->setObjectName(QStringLiteral("pnlLinks"));
    FLinks->installEventFilter(this);
    auto *links = new QHBoxLayout(FLinks);
    QLabel *registerLink = Link(QStringLiteral("注册账号"), FLinks);
    QLabel *retrieveLink = Link(QStringLiteral("找回密码"), FLinks);
    QLabel *upgradeLink = Link(QStringLiteral("在线升级"), FLinks);
    QLabel *newsLink = Link(QStringLiteral("功能更新说明"), FLinks);
    for (QLabel *label : {registerLink, retrieveLink, upgradeLink, newsLink})
        links->addWidget(label);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->addWidget(FAdverts);
    auto *body = new QVBoxLayout;
    body->setContentsMargins(24, 12, 24, 0);
    body->addLayout(form);
    body->addLayout(buttons);
    layout->addLayout(body);
    layout->addWidget(FLinks);
    resize(420, 320);

    connect(FLogin, &QPushButton::clicked, FController, &TUserLoginController::Login);
    connect(FExit, &QPushButton::clicked, this, &TfrmUserLogin::reject);
    connect(FPassword, &QLineEdit::returnPressed, FController, &TUserLoginController::Login);
    // This signal also fires when Refresh fills the box, hence the test; without it the
    // half-filled states would reach the controller as edits and stop the countdown.
    connect(FUser, &QComboBox::editTextChanged, this, [this](const QString &text) {
        if (!FRefreshing)
            FController->SetUserText(text);
    });
    connect(FUser, &QComboBox::textActivated, this, [this](const QString &text) {
        if (!FRefreshing)
            FController->ChooseUser(text);
    });
    connect(FPassword, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!FRefreshing)
            FController->SetPasswordText(text);
    });
    connect(FAutoLogin, &QCheckBox::toggled, this, [this](bool checked) {
        if (!FRefreshing)
            FController->SetAutoLoginByUser(checked);
        // Run after the controller has decided, so a tick refused in the safety question is taken
        // out of the box.
        Refresh();
    });
    connect(registerLink, &QLabel::linkActivated, FController, &TUserLoginController::RegisterAccount);
    connect(retrieveLink, &QLabel::linkActivated, FController, &TUserLoginController::RetrievePassword);
    connect(upgradeLink, &QLabel::linkActivated, FController, &TUserLoginController::OnlineUpgrade);
    connect(newsLink, &QLabel::linkActivated, FController, &TUserLoginController::WhatsNew);
    connect(FController, &TUserLoginController::Changed, this, &TfrmUserLogin::Refresh);
    connect(FController, &TUserLoginController::FocusPassword, this, [this] { FPassword->setFocus(); });
    connect(FController, &TUserLoginController::FocusUser, this, [this] { FUser->setFocus(); });
    connect(FController, &TUserLoginController::Done, this, &QDialog::accept);
    Refresh();
}

TfrmUserLogin::~TfrmUserLogin() = default;

// Writes the user and password boxes only where they differ from the controller. While the user
// types, the controller already holds the same text, so the box is left alone and the cursor stays
// in place.
void TfrmUserLogin::Refresh()
{
    FRefreshing = true;
    setWindowTitle(FController->Caption());
    FLogin->setEnabled(FController->LoginEnabled());
    if (FUser->count() != FController->UserList().size() || FUser->currentText() != FController->UserText()) {
        FUser->clear();
        FUser->addItems(FController->UserList());
        // Set after the list, since clearing and filling the box change its text too.
        FUser->setEditText(FController->UserText());
    }
    if (FPassword->text() != FController->PasswordText())
        FPassword->setText(FController->PasswordText());
    // Must stay the last widget change here: a new value fires toggled, whose handler calls
    // Refresh again, and that inner call clears FRefreshing before it returns.
    FAutoLogin->setChecked(FController->AutoLogin());
    FRefreshing = false;
}

void TfrmUserLogin::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A later show of the same window does not load the saved user again or restart the countdown.
    if (FShown)
        return;
    FShown = true;
    // After the window is on screen, as the update window may show over it.
    QTimer::singleShot(0, FController, &TUserLoginController::Show);
}

bool TfrmUserLogin::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FLinks && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::MiddleButton && (mouse->modifiers() & Qt::ControlModifier)) {
            FController->HiddenConnectionDialog();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The exit button and Escape come through here, so both ask before the dialog closes.
void TfrmUserLogin::reject()
{
    if (FController->CanClose())
        QDialog::reject();
}

void TfrmUserLogin::closeEvent(QCloseEvent *event)
{
    // An accepted dialog closes without asking, as the sign-in is done; otherwise CanClose decides
    // and a refusal keeps the window open.
    if (result() == QDialog::Accepted || FController->CanClose()) {
        FAdverts->HideNavigation();
        event->accept();
    } else {
        event->ignore();
    }
}

void TfrmUserLogin::Inform(const QString &title, const QString &text, TIcon icon)
{
    QMessageBox box(BoxIcon(icon), title, text, QMessageBox::Ok, this);
    box.exec();
}

bool TfrmUserLogin::Ask(const QString &title, const QString &text, TIcon icon)
{
    QMessageBox box(BoxIcon(icon), title, text, QMessageBox::Yes | QMessageBox::No, this);
    // Only Yes counts as agreement; any other way out of the box is a No.
    return box.exec() == QMessageBox::Yes;
}

int TfrmUserLogin::Choose(const QString &title, const QString &text, const QString &detail, TIcon icon,
                          const QStringList &buttons)
{
    QMessageBox box(BoxIcon(icon), title, text, QMessageBox::NoButton, this);
    box.setInformativeText(detail);
    QList<QAbstractButton *> added;
    for (const QString &caption : buttons)
        added << box.addButton(caption, QMessageBox::AcceptRole);
    box.exec();
    // The answer is the button's place in the given list: of two buttons the second gives 1, which
    // HandleFailure tests for. A button that is not in the list gives -1.
    return int(added.indexOf(box.clickedButton()));
}

void TfrmUserLogin::InformLater(const QString &title, const QString &text, TIcon icon)
{
    // The texts are copied into the call, as the caller's are gone by then, and the timer is tied
    // to this window, so the message is dropped if the window is destroyed first.
    QTimer::singleShot(0, this, [this, title, text, icon] { Inform(title, text, icon); });
}

bool TfrmUserLogin::IsActive() const
{
    // The second test counts the window as active while it is the top modal one, even when another
    // program has the focus, so the countdown still runs then.
    return isActiveWindow() || QApplication::activeModalWidget() == this;
}

namespace {

TUserLoginWindows Windows;
// The window that ShowUserLogin is running, null at other times; the job handler below reads it to
// avoid opening a second one.
TfrmUserLogin *Current = nullptr;

// Replaces only the hooks that were supplied; the others stay empty and the controller skips them.
void ApplyWindows(TUserLoginController &controller)
{
    controller.Hooks().showRegistration = [] {
        TfrmUserRegister::ShowShared();
        return TGlobalApi::UserRegistered();
    };
    controller.Hooks().showRetrievePassword = [](const QString &userId) { return ShowRetrievePassword(userId); };
    if (Windows.showConnectionDialog)
        controller.Hooks().showConnectionDialog = Windows.showConnectionDialog;
    if (Windows.showUpdate)
        controller.Hooks().showUpdate = Windows.showUpdate;
}

} // namespace

void SetUserLoginWindows(TUserLoginWindows windows)
{
    // Windows made before this call keep the hooks they were given, so it has to come before the
    // sign-in is shown.
    Windows = std::move(windows);
}

bool ShowUserLogin(TfrmClientDm &dm)
{
    TfrmUserLogin window(dm);
    ApplyWindows(window.Controller());
    Current = &window;
    const bool accepted = window.exec() == QDialog::Accepted;
    Current = nullptr;
    // Both are needed: the dialog closed with OK and the session still says it is signed in.
    return accepted && TGlobalApi::LoggedIn();
}

void RegisterLoginNeeded(TfrmClientDm &dm)
{
    static TfrmUserLogin *kept = nullptr;
    // The handler keeps a reference to dm, so the data module must live as long as this
    // registration.
    Workers().Wait(
        QStringLiteral("System.Login.Needed"),
        [&dm](TJob &) {
            // One sign-in window is enough: a job that comes while the start-up window runs, or
            // once this one was made, opens nothing.
            if (Current || kept)
                return;
            kept = new TfrmUserLogin(dm);
            ApplyWindows(kept->Controller());
            kept->exec();
        },
        nullptr, true);
}
