/*
 * Builds the registration dialog and keeps it in step with its controller. Read copies the inputs
 * into the controller before an action runs, and Refresh copies the controller's state back
 * whenever Changed is emitted. Leaving the account, mobile or SMS field starts that field's own
 * handling through the event filter. ShowShared runs one kept instance modally, and every showing
 * resets part of the controller's state.
 */
#include "accounts/user_register_form.h"

#include "platform/helpers/platform_helpers.h"
#include "platform/helpers/local_settings.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Gives def when there is no current settings object, so the help links work without one.
QString Setting(const QString &path, const QString &def)
{
    const TLocalSettings *local = TLocalSettings::Current();
    return local ? local->ValueByPath(path, def) : def;
}

} // namespace

TfrmUserRegister::TfrmUserRegister(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("用户注册"));
    setObjectName(QStringLiteral("frmUserRegister"));
    FController = new TUserRegisterController(FPrompts, this);
    // textEdited fires for typing but not for setText, so Refresh can write the inputs without
    // starting Read and Edited again. The event filter is what brings each input's FocusOut to
    // eventFilter.
    const auto edit = [this](const char *name) {
        auto *line = new QLineEdit(this);
        line->setObjectName(QString::fromLatin1(name));
        connect(line, &QLineEdit::textEdited, this, [this] {
            Read();
            FController->Edited();
        });
        line->installEventFilter(this);
        return line;
    };
    // The controller passes this same name to Flash when the account is taken, so the two strings
    // have to change together.
    FUser = edit("TopUid_edt");
    FPassword = edit("TopPwd_edt");
    FPassword->setEchoMode(QLineEdit::Password);
    FPassword->setPlaceholderText(QStringLiteral("密码为大小写字母+数字+特殊字符组合"));
    FConfirm = edit("edtConfirmPassword");
    FConfirm->setEchoMode(QLineEdit::Password);
    FMobile = edit("TopMobile_edt");
    FSmsCode = edit("edtSmsCode");
    FImageCode = edit("edtImageCode");
    FSend = new QPushButton(QStringLiteral("获取验证码"), this);
    FSend->setObjectName(QStringLiteral("sbSendCode"));
    FPicture = new QLabel(this);
    FPicture->setMinimumSize(120, 40);
    auto *refresh = new QPushButton(QStringLiteral("刷新"), this);
    FStrength = new QLabel(this);
    FStrength->setObjectName(QStringLiteral("lblStrongLevel"));
    FMatch = new QLabel(this);
    FMatch->setObjectName(QStringLiteral("lblVerifyPassword"));
    // In Wingdings the characters "ü" and "û" from MatchMark appear as a tick and a cross.
    FMatch->setFont(QFont(QStringLiteral("Wingdings")));
    FRegister = new QPushButton(QStringLiteral("注 册"), this);
    FExit = new QPushButton(QStringLiteral("退 出"), this);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("用户账号"), FUser);
    auto *passwordRow = new QHBoxLayout;
    passwordRow->addWidget(FPassword, 1);
    passwordRow->addWidget(FMatch);
    form->addRow(QStringLiteral("登录密码"), passwordRow);
    form->addRow(QString(), FStrength);
    form->addRow(QStringLiteral("确认密码"), FConfirm);
    form->addRow(QStringLiteral("店主手机"), FMobile);
    auto *smsRow = new QHBoxLayout;
    smsRow->addWidget(FSmsCode, 1);
    smsRow->addWidget(FSend);
    form->addRow(QStringLiteral("短信验证码"), smsRow);
    auto *imageRow = new QHBoxLayout;
    imageRow->addWidget(FImageCode, 1);
    imageRow->addWidget(FPicture);
    imageRow->addWidget(refresh);
    form->addRow(QStringLiteral("图片验证码"), imageRow);
    auto *welcome = new QLabel(QStringLiteral("亲，欢迎使用Velmora软件！我们包教包会，有不明白的地方可以"
                                              "<a href=\"contact\">点此联系我们</a> <a href=\"guide\">点此查看新手指南</a>"),
                               this);
    welcome->setWordWrap(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(FRegister);
    buttons->addWidget(FExit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(welcome);
    layout->addLayout(buttons);

    // Shows exceptions instead of letting them leave a Qt slot, which Qt does not support.
    // SendCode and RefreshPicture have no catch of their own, while Register already catches
    // errors from its gateway call.
    const auto guarded = [this](auto action) {
        return [this, action] {
            try {
                action();
            } catch (const std::exception &e) {
                FPrompts.Message(QString::fromUtf8(e.what()), windowTitle(), true);
            }
        };
    };
    connect(FSend, &QPushButton::clicked, this, guarded([this] { Read(); FController->SendCode(); }));
    connect(refresh, &QPushButton::clicked, this, guarded([this] { Read(); FController->RefreshPicture(); }));
    connect(FRegister, &QPushButton::clicked, this, [this] {
        Read();
        if (FController->Register())
            accept();
    });
    connect(FExit, &QPushButton::clicked, this, &QDialog::reject);
    // The href values are keys, not addresses: "guide" opens the guide page, and any other link
    // the contact page.
    connect(welcome, &QLabel::linkActivated, this, [](const QString &link) {
        // The contact page opens in the browser too until the program has its own browser window.
        PostOpenUrl(link == QLatin1String("guide")
                        ? Setting(QStringLiteral("Help.GuideUrl"), QStringLiteral("https://www.velmora.net/guide"))
                        : Setting(QStringLiteral("Help.ContactUrl"), QStringLiteral("https://www.velmora.net/contact")));
    });
    // Connected only now because Refresh dereferences the widgets built above. The direct call
    // then draws the first state without waiting for a Changed.
    connect(FController, &TUserRegisterController::Changed, this, &TfrmUserRegister::Refresh);
    Refresh();
}

void TfrmUserRegister::Read()
{
    // If focus moves while Refresh is writing, this keeps half-updated inputs from being copied
    // over the controller's values.
    if (FRefreshing)
        return;
    FController->user = FUser->text();
    FController->password = FPassword->text();
    FController->confirm = FConfirm->text();
    FController->mobile = FMobile->text();
    FController->smsCode = FSmsCode->text();
    FController->imageCode = FImageCode->text();
}

void TfrmUserRegister::Refresh()
{
    FRefreshing = true;
    const TUserRegisterController &c = *FController;
    // Only differing text is written, because setText moves the cursor to the end and would
    // disturb typing in the middle of a field.
    for (auto [line, text] : {std::pair{FUser, c.user}, {FPassword, c.password}, {FConfirm, c.confirm},
                              {FMobile, c.mobile}, {FSmsCode, c.smsCode}, {FImageCode, c.imageCode}})
        if (line->text() != text)
            line->setText(text);
    FSend->setText(c.SendCaption());
    FSend->setEnabled(c.SendEnabled());
    const TAccountText::TLevelLook look = c.Strength();
    ShowStrength(FStrength, look.text, look.background, look.font);
    FMatch->setVisible(c.MatchVisible());
    FMatch->setText(c.MatchMark());
    // Empty or undecodable data leaves the previous picture in place. Scaling keeps the
    // proportions within 120 x 40, so a 240 x 60 image becomes 120 x 30.
    QPixmap pixmap;
    if (pixmap.loadFromData(c.Picture()))
        FPicture->setPixmap(pixmap.scaled(FPicture->minimumSize(), Qt::KeepAspectRatio));
    FRegister->setEnabled(!c.Busy());
    FExit->setEnabled(!c.Busy());
    FRefreshing = false;
}

void TfrmUserRegister::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The instance is reused, so the account, password and mobile of the last showing are emptied
    // here; Changed carries that to the inputs.
    FController->Show();
}

bool TfrmUserRegister::eventFilter(QObject *watched, QEvent *event)
{
    // Read comes first because the handlers work on the controller's copies, not on the inputs.
    // The delayed call is bound to FController, so it is dropped if the controller is destroyed
    // before it runs.
    if (event->type() == QEvent::FocusOut) {
        Read();
        if (watched == FUser)
            // After the focus change has finished.
            QTimer::singleShot(0, FController, &TUserRegisterController::UserLeft);
        else if (watched == FMobile)
            FController->MobileLeft();
        else if (watched == FSmsCode)
            FController->SmsCodeLeft();
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmUserRegister::ShowShared()
{
    static TfrmUserRegister *shared = nullptr;
    if (!shared)
        shared = new TfrmUserRegister;
    // The dialog's result is dropped; a successful registration shows in the TGlobalApi values
    // that Register sets.
    shared->exec();
}
