/*
 * Lays out the wizard window and keeps it in step with its controller. Clicks run through Guarded
 * into the controller, whose Changed signal brings Refresh, and Refresh copies the controller's
 * state back into the widgets. Closing goes through done, which tells the controller before the
 * dialog ends.
 */
#include "accounts/apps_add_edt_form.h"

#include "ui/application_errors.h"
#include "ui/message_dialog.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

namespace {

// A range of 0 to 0 makes the bar a busy indicator without a value. It starts hidden, and Refresh
// shows it while a step runs.
QProgressBar *Loading(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setFixedSize(32, 32);
    bar->setTextVisible(false);
    bar->hide();
    return bar;
}

} // namespace

TfrmAppsAddEdt::TfrmAppsAddEdt(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAppsAddEdt"));
    setWindowTitle(TAppsAddEdtController::Caption);
    FController = new TAppsAddEdtController(FPrompts, this);
    // The login page opens in the system's browser; without a screen there is none to open it in.
    FController->Hooks().openUrl = [](const QString &url) {
        return CanShowDialogs() && QDesktopServices::openUrl(QUrl(url));
    };
    FController->Hooks().close = [this](bool accepted) { done(accepted ? QDialog::Accepted : QDialog::Rejected); };

    auto *layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("店铺类型"), this), 0, 0);
    FKind = new QComboBox(this);
    FKind->setObjectName(QStringLiteral("cbbShopKind"));
    layout->addWidget(FKind, 0, 1);
    FLoginLabel = new QLabel(QStringLiteral("<a href=\"copy\">登录授权</a>"), this);
    FLoginLabel->setObjectName(QStringLiteral("lblLogin"));
    FLoginLabel->setToolTip(QStringLiteral("当软件打开网页失败的时候，点击这里复制链接"));
    layout->addWidget(FLoginLabel, 1, 0);
    FOpen = new QPushButton(QStringLiteral("打开授权登录网页"), this);
    FOpen->setObjectName(QStringLiteral("btnOpenLogin"));
    FOpenLoading = Loading(this);
    layout->addWidget(FOpen, 1, 1);
    layout->addWidget(FOpenLoading, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("授权确认"), this), 2, 0);
    FConfirm = new QPushButton(QStringLiteral("授权成功后确认"), this);
    FConfirm->setObjectName(QStringLiteral("btnConfirm"));
    FConfirmLoading = Loading(this);
    layout->addWidget(FConfirm, 2, 1);
    layout->addWidget(FConfirmLoading, 2, 2);
    FLog = new QPlainTextEdit(this);
    FLog->setObjectName(QStringLiteral("mmLog"));
    FLog->setReadOnly(true);
    layout->addWidget(FLog, 3, 0, 1, 3);

    // textActivated reports the user's choices, not changes made by code. Choosing the same kind
    // again counts too and drops the fetched page.
    connect(FKind, &QComboBox::textActivated, this, [this](const QString &text) {
        if (!FRefreshing)
            Guarded([this, text] { FController->ChooseKind(text); });
    });
    // The href is only a placeholder: a label does not open links itself by default, so the click
    // arrives here as a signal.
    connect(FLoginLabel, &QLabel::linkActivated, this, [this] { Guarded([this] { FController->CopyLink(); }); });
    connect(FOpen, &QPushButton::clicked, this, [this] { Guarded([this] { FController->OpenLoginPage(); }); });
    connect(FConfirm, &QPushButton::clicked, this, [this] { Guarded([this] { FController->Confirm(); }); });
    connect(FController, &TAppsAddEdtController::Changed, this, &TfrmAppsAddEdt::Refresh);
    resize(460, 320);
}

// Exceptions must not travel through Qt's event loop. By the time the error is handled, unwinding
// has run the controller's restore objects, so the loading marks are hidden again.
void TfrmAppsAddEdt::Guarded(const std::function<void()> &step)
{
    try {
        step();
    } catch (...) {
        TApplicationErrors::Handle(std::current_exception(), TAppsAddEdtController::Caption);
    }
}

void TfrmAppsAddEdt::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FController->Show();
    // Must follow Show, which empties the list; for a renewal this call changes nothing.
    FController->DropDown();
}

// The window's close button and the controller's close hook both end here, so the controller hears
// of either.
void TfrmAppsAddEdt::done(int result)
{
    FController->Close();
    QDialog::done(result);
}

void TfrmAppsAddEdt::keyPressEvent(QKeyEvent *event)
{
    // Handled before the base class, which would end the dialog as rejected.
    if (event->key() == Qt::Key_Escape) {
        done(QDialog::Accepted);
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmAppsAddEdt::Refresh()
{
    FRefreshing = true;
    const QStringList items = FController->KindItems();
    QStringList now;
    for (int i = 0; i < FKind->count(); ++i)
        now << FKind->itemText(i);
    if (now != items) {
        FKind->clear();
        FKind->addItems(items);
    }
    // Filling an empty combo box selects its first item. With no kind chosen findText gives -1,
    // which clears that selection.
    FKind->setCurrentIndex(FKind->findText(FController->KindText()));
    FOpen->setEnabled(FController->OpenEnabled());
    FConfirm->setEnabled(FController->ConfirmEnabled());
    FOpenLoading->setVisible(FController->OpenLoading());
    FConfirmLoading->setVisible(FController->ConfirmLoading());
    // The lines bring their own line breaks, hence the empty separator.
    const QString log = FController->LogLines().join(QString());
    if (FLog->toPlainText() != log)
        FLog->setPlainText(log);
    FRefreshing = false;
}
