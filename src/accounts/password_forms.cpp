/*
 * Builds the two password dialogs and ties their widgets to a controller each. Typed text is
 * copied into the controller's public fields and Edited() is called; the controller's Changed
 * signal leads to Refresh, which copies captions, enabled states and labels back. The OK button
 * closes a dialog only when the controller's Confirm() returns true. Both connect to textEdited,
 * which text set by code does not emit, so Refresh cannot start the cycle again.
 */
#include "accounts/password_forms.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The object names of the recovery window's fields match the strings its controller passes to
// Flash, such as "edtMobile"; change them together.
QLineEdit *Edit(QWidget *parent, const char *name, bool masked = false)
{
    auto *line = new QLineEdit(parent);
    line->setObjectName(QString::fromLatin1(name));
    if (masked)
        line->setEchoMode(QLineEdit::Password);
    return line;
}

// A template because the two controllers are separate classes that merely offer the same
// Strength(), MatchVisible() and MatchMark().
template <typename TController>
void ShowPasswordLooks(const TController &c, QLabel *strength, QLabel *match)
{
    const TAccountText::TLevelLook look = c.Strength();
    ShowStrength(strength, look.text, look.background, look.font);
    match->setVisible(c.MatchVisible());
    match->setText(c.MatchMark());
}

} // namespace

TfrmUserReset::TfrmUserReset(TUserResetController::TResetHandler handler, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("重置密码"));
    // FPrompts is a member and so already built when the constructor body runs; the controller can
    // be given it here.
    FController = new TUserResetController(FPrompts, std::move(handler), this);
    FNew = Edit(this, "TopNewPwd_edt", true);
    FConfirm = Edit(this, "edtConfirmPassword", true);
    FCheck = new QLabel(this);
    FCheck->setObjectName(QStringLiteral("lblMatchCheck"));
    FStrength = new QLabel(this);
    FMatch = new QLabel(this);
    // In Wingdings the letters "ü" and "û" are drawn as a check mark and a cross. In another font
    // the user would see the bare letters.
    FMatch->setFont(QFont(QStringLiteral("Wingdings")));
    FOk = new QPushButton(QStringLiteral("确认"), this);
    FOk->setObjectName(QStringLiteral("btnOk"));
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    auto *form = new QFormLayout;
    // Made without a parent: addRow below hands the row to the form, which then owns it.
    auto *newRow = new QHBoxLayout;
    newRow->addWidget(FNew, 1);
    newRow->addWidget(FMatch);
    form->addRow(QStringLiteral("新密码"), newRow);
    form->addRow(QStringLiteral("确认密码"), FConfirm);
    form->addRow(QString(), FCheck);
    form->addRow(QString(), FStrength);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FOk);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // Either field sends both texts, so the controller compares the pair as it stands on screen.
    for (QLineEdit *line : {FNew, FConfirm})
        connect(line, &QLineEdit::textEdited, this, [this] {
            FController->newPassword = FNew->text();
            FController->confirm = FConfirm->text();
            FController->Edited();
        });
    // When Confirm() returns false the dialog stays open with its input.
    connect(FOk, &QPushButton::clicked, this, [this] {
        if (FController->Confirm())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(FController, &TUserResetController::Changed, this, &TfrmUserReset::Refresh);
    // Gives the widgets their first state, as the controller's signal was not connected until the
    // line before.
    Refresh();
}

void TfrmUserReset::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // clear() emits no textEdited, so emptying the fields does not itself reach the controller;
    // Show() follows once they are empty.
    FNew->clear();
    FConfirm->clear();
    FController->Show();
}

void TfrmUserReset::Refresh()
{
    FCheck->setText(FController->CheckLabel());
    FOk->setEnabled(FController->OkEnabled());
    ShowPasswordLooks(*FController, FStrength, FMatch);
}

TfrmRetrievePassword::TfrmRetrievePassword(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("找回密码"));
    FController = new TRetrievePasswordController(FPrompts, this);
    FUser = Edit(this, "edtUserName");
    FMobile = Edit(this, "edtMobile");
    FSmsCode = Edit(this, "edtSmsCode");
    FImageCode = Edit(this, "edtImageCode");
    FNew = Edit(this, "edtNewPassword", true);
    FConfirm = Edit(this, "edtConfirmPassword", true);
    FPicture = new QLabel(this);
    // Refresh scales the picture to this size, so it sets the largest picture shown as well as the
    // room kept for it.
    FPicture->setMinimumSize(120, 40);
    auto *refresh = new QPushButton(QStringLiteral("刷新"), this);
    FSend = new QPushButton(QStringLiteral("获取验证码"), this);
    FCheck = new QLabel(this);
    FStrength = new QLabel(this);
    FMatch = new QLabel(this);
    FMatch->setFont(QFont(QStringLiteral("Wingdings")));
    FMissing = new QLabel(QStringLiteral("输入的用户账号不存在，请重新输入"), this);
    FMissing->setObjectName(QStringLiteral("lblUserNameMissed"));
    FOk = new QPushButton(QStringLiteral("确定"), this);
    FOk->setObjectName(QStringLiteral("btnRegister"));
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);

    auto *layout = new QVBoxLayout(this);
    // Adds one numbered step: the text on a line of its own, below it the field, which takes the
    // spare width, and an optional widget at its right.
    const auto step = [this, layout](const QString &text, QWidget *field, QWidget *extra = nullptr) {
        layout->addWidget(new QLabel(text, this));
        auto *row = new QHBoxLayout;
        row->addWidget(field, 1);
        if (extra)
            row->addWidget(extra);
        layout->addLayout(row);
    };
    step(QStringLiteral("❶ 输入要找回密码的用户账号"), FUser);
    // Added between two steps so that the note about an unknown account stands right under the
    // account field.
    layout->addWidget(FMissing);
    step(QStringLiteral("❷ 该账号需要通过以下手机号找回获取验证码"), FMobile);
    step(QStringLiteral("❸ 获取短信验证码并输入获取到的验证码"), FSmsCode, FSend);
    step(QStringLiteral("❹ 输入下面的图片验证码"), FImageCode, FPicture);
    layout->addWidget(refresh, 0, Qt::AlignRight);
    step(QStringLiteral("❺ 输入您的新密码"), FNew, FMatch);
    step(QStringLiteral("❻ 再次输入以确认您的新密码"), FConfirm);
    layout->addWidget(FCheck);
    layout->addWidget(FStrength);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FOk);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    for (QLineEdit *line : {FUser, FMobile, FSmsCode, FImageCode, FNew, FConfirm})
        connect(line, &QLineEdit::textEdited, this, [this] {
            Read();
            FController->Edited();
        });
    // The account is looked up when the user leaves the field, not at each key; eventFilter waits
    // for that.
    FUser->installEventFilter(this);
    // Wraps a button's action: the fields are read first, and an exception becomes a message,
    // since Qt does not support exceptions passing out of a slot. RefreshPicture needs this, as it
    // lets gateway errors through.
    const auto guarded = [this](auto action) {
        return [this, action] {
            try {
                Read();
                action();
            } catch (const std::exception &e) {
                FPrompts.Message(QString::fromUtf8(e.what()), windowTitle(), true);
            }
        };
    };
    connect(FSend, &QPushButton::clicked, this, guarded([this] { FController->SendCode(); }));
    connect(refresh, &QPushButton::clicked, this, guarded([this] { FController->RefreshPicture(); }));
    // click() does nothing on a disabled button, so Return cannot get round OkEnabled().
    connect(FConfirm, &QLineEdit::returnPressed, FOk, &QPushButton::click);
    connect(FOk, &QPushButton::clicked, this, [this] {
        Read();
        if (FController->Confirm())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(FController, &TRetrievePasswordController::Changed, this, &TfrmRetrievePassword::Refresh);
    Refresh();
}

void TfrmRetrievePassword::Read()
{
    // During Refresh the fields are only partly updated. With the user already set and the mobile
    // not yet, reading now would put the old mobile text over the controller's new one.
    if (FRefreshing)
        return;
    FController->user = FUser->text();
    FController->mobile = FMobile->text();
    FController->smsCode = FSmsCode->text();
    FController->imageCode = FImageCode->text();
    FController->newPassword = FNew->text();
    FController->confirm = FConfirm->text();
}

void TfrmRetrievePassword::Refresh()
{
    FRefreshing = true;
    const TRetrievePasswordController &c = *FController;
    // Set only when different, because setText moves the cursor to the end and would disturb
    // typing in the middle. User and mobile are written back because the controller changes them
    // itself, in Show and UserLeft.
    if (FUser->text() != c.user)
        FUser->setText(c.user);
    if (FMobile->text() != c.mobile)
        FMobile->setText(c.mobile);
    FSend->setText(c.SendCaption());
    FSend->setEnabled(c.SendEnabled());
    FOk->setEnabled(c.OkEnabled());
    FCheck->setText(c.CheckLabel());
    FMissing->setVisible(!c.MissingLabel().isEmpty());
    FMissing->setText(c.MissingLabel());
    ShowPasswordLooks(c, FStrength, FMatch);
    QPixmap pixmap;
    // With no picture data loadFromData fails and the label keeps what it had. Otherwise the ratio
    // is kept: 200 x 50 becomes 120 x 30 in the 120 x 40 label.
    if (pixmap.loadFromData(c.Picture()))
        FPicture->setPixmap(pixmap.scaled(FPicture->minimumSize(), Qt::KeepAspectRatio));
    FRefreshing = false;
}

void TfrmRetrievePassword::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Uses the id given by SetUser, which must therefore be called before the window is shown.
    FController->Show(FUserId);
}

// Read() comes first so that UserLeft looks up the name now in the field. The event is still
// passed on, as the line edit needs it for its own focus handling. Qt also sends FocusOut when the
// window loses activation, so the lookup can repeat for an unchanged name.
bool TfrmRetrievePassword::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FUser && event->type() == QEvent::FocusOut) {
        Read();
        FController->UserLeft();
    }
    return QDialog::eventFilter(watched, event);
}

bool ResetPassword(const QString &caption, TUserResetController::TResetHandler handler)
{
    TfrmUserReset window(std::move(handler));
    // An empty caption keeps the title set by the constructor.
    if (!caption.isEmpty())
        window.setWindowTitle(caption);
    return window.exec() == QDialog::Accepted;
}

bool ShowRetrievePassword(const QString &userId)
{
    TfrmRetrievePassword window;
    window.SetUser(userId);
    return window.exec() == QDialog::Accepted;
}
