/*
 * Puts a modal upgrade dialog on top of a TUpdateController, which holds the state and does the
 * work. Showing the window calls the controller's Show and then AfterShow, and the start button
 * calls StartByUser. The controller answers through Changed, which makes Refresh redraw the
 * widgets, and through Done, which ends exec() with a result. One window, made by Shared, serves
 * both the sign-in path and the two worker signals, so flags set on its controller carry over from
 * one showing to the next.
 */
#include "settings/update_form.h"

#include "platform/helpers/platform_helpers.h"
#include "runtime/command_line.h"
#include "platform/helpers/local_settings.h"
#include "platform/session/progress_view.h"
#include "runtime/workers.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Kept outside the window so that SetConnectionDialog works before or after the window exists: the
// hook looks it up when it is called, not when it is installed.
std::function<void()> ConnectionDialog;


} // namespace

TfrmUpdate::TfrmUpdate(TfrmClientDm &dm, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("在线升级"));
    setObjectName(QStringLiteral("frmUpdate"));
    FController = new TUpdateController(dm, *this, this);
    FController->Hooks().showConnectionDialog = [] {
        if (ConnectionDialog)
            ConnectionDialog();
    };
    FClient = new QLabel(this);
    FServer = new QLabel(this);
    auto *news = new QLabel(QStringLiteral("<a href=\"#\">功能更新说明</a>"), this);
    FMemo = new QPlainTextEdit(this);
    FMemo->setReadOnly(true);
    FStart = new QPushButton(QStringLiteral("开 始 升 级"), this);
    FStart->setObjectName(QStringLiteral("Start_btn"));
    FForce = new QCheckBox(QStringLiteral("强制更新程序本身"), this);
    FForce->setObjectName(QStringLiteral("chkForceUpdate"));
    // Without the ForceUpdate switch on the command line the box exists but stays hidden, so the
    // user cannot toggle it.
    FForce->setVisible(HasCommandSwitch(CurrentArguments(), QStringLiteral("ForceUpdate")));
    auto *versions = new QHBoxLayout;
    versions->addWidget(new QLabel(QStringLiteral("软件当前版本："), this));
    versions->addWidget(FClient);
    versions->addStretch();
    versions->addWidget(new QLabel(QStringLiteral("服务器新版本："), this));
    versions->addWidget(FServer);
    versions->addWidget(news);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(FForce);
    buttons->addStretch();
    buttons->addWidget(FStart);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(versions);
    layout->addWidget(FMemo, 1);
    layout->addLayout(buttons);
    resize(560, 380);

    // Each run has its progress view on the window.
    FController->Hooks().progress = [this](int percent, const QString &title, const QString &hint) {
        // Made at the first progress report rather than at the start. Refresh drops it once the
        // controller stops running, so the next run's first report makes a new one.
        if (!FView)
            FView = CreateProgressView(this);
        FView->ShowProgress(title, hint, percent);
    };
    connect(news, &QLabel::linkActivated, this, [] {
        const TLocalSettings *local = TLocalSettings::Current();
        PostOpenUrl(local ? local->ValueByPath(QStringLiteral("Help.WhatsNewUrl"), QStringLiteral("https://www.velmora.net/whatsnew"))
                          : QStringLiteral("https://www.velmora.net/whatsnew"));
    });
    connect(FForce, &QCheckBox::toggled, this, [this](bool on) { FController->SetForceBox(on); });
    connect(FStart, &QPushButton::clicked, FController, &TUpdateController::StartByUser);
    connect(FController, &TUpdateController::Changed, this, &TfrmUpdate::Refresh);
    connect(FController, &TUpdateController::Done, this, [this] {
        // Any result other than Ok reaches the caller of exec() as Rejected.
        done(FController->Result() == TUpdateController::TResult::Ok ? QDialog::Accepted : QDialog::Rejected);
    });
}

void TfrmUpdate::Refresh()
{
    FClient->setText(FController->ClientVersionLabel());
    FServer->setText(FController->ServerVersionLabel());
    // The memo is rebuilt whole from the controller's lines at every change.
    FMemo->setPlainText(FController->Memo().join(u'\n'));
    FStart->setEnabled(!FController->Running());
    if (!FController->Running() && FView) {
        FView->Hide();
        FView.reset();
    }
}

void TfrmUpdate::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FController->Show();
    // The zero timer puts AfterShow off until control is back in the event loop, after this show
    // event has been handled. With FController as context, the call is dropped if the controller
    // is destroyed first.
    QTimer::singleShot(0, FController, &TUpdateController::AfterShow);
}

void TfrmUpdate::closeEvent(QCloseEvent *event)
{
    // A close request during a run is refused here, before the controller hears of it through
    // CloseRequested.
    if (FController->Running()) {
        event->ignore();
        return;
    }
    FController->CloseRequested();
    QDialog::closeEvent(event);
}

void TfrmUpdate::Message(const QString &title, const QString &text, TIcon icon)
{
    const QMessageBox::Icon boxIcon = icon == TIcon::Error     ? QMessageBox::Critical
                                      : icon == TIcon::Warning ? QMessageBox::Warning
                                                               : QMessageBox::Information;
    QMessageBox box(boxIcon, title, text, QMessageBox::Ok, this);
    box.exec();
}

bool TfrmUpdate::Ask(const QString &title, const QString &text)
{
    // Only Yes gives true; dismissing the box counts as No.
    return QMessageBox::critical(this, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

TfrmUpdate &TfrmUpdate::Shared(TfrmClientDm &dm)
{
    // Only the first call's dm is used; later calls get the same window whatever they pass.
    static TfrmUpdate *shared = new TfrmUpdate(dm);
    return *shared;
}

void TfrmUpdate::ShowBeforeSignIn(TfrmClientDm &dm)
{
    TfrmUpdate &window = Shared(dm);
    // Set before exec(), because showing the window already runs the controller's Show.
    window.Controller().SetIsLoginQian(true);
    window.exec();
}

void TfrmUpdate::SetConnectionDialog(std::function<void()> show)
{
    ConnectionDialog = std::move(show);
}

void TfrmUpdate::RegisterSignals(TfrmClientDm &dm)
{
    // Both handlers keep a reference to dm, so it must outlive them.
    Workers().Wait(
        QStringLiteral("System.Database.NoIndex"),
        [&dm](TJob &) {
            TfrmUpdate &window = Shared(dm);
            window.Controller().SetIsLoginQian(true);
            window.Controller().SetIsForceUpdate(true);
            // If the window is already open, the flags still change but no second exec() is nested
            // inside the first.
            if (!window.isVisible())
                window.exec();
        },
        nullptr, true);
    Workers().Wait(
        QStringLiteral("System.Upgrade.Needed"),
        [&dm](TJob &) {
            TfrmUpdate &window = Shared(dm);
            if (QApplication::activeWindow() == &window || window.isVisible())
                return;
            window.FMemo->appendPlainText(QStringLiteral("接口已经下线，程序需要更新到新版以使用新接口。\n"));
            window.exec();
        },
        nullptr, true);
}
