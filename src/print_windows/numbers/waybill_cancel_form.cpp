/*
 * Two dialogs that show a recycling run and pass the user's choices to their controllers. Each
 * constructor builds the widgets and connects the controller's callbacks; a start click copies the
 * chosen shop into the controller, runs Start on the GUI thread and redraws log and progress
 * through ShowState. Because Start blocks, the windows stay alive through event processing inside
 * the callbacks: the parallel one accepts input, so its stop button works, the sequential one does
 * not.
 */
#include "print_windows/numbers/waybill_cancel_form.h"

#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "ui/message_dialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Moves the cursor to the end after replacing the text, so the newest line is in view.
void CancelFormShowLog(QPlainTextEdit *view, QProgressBar *bar, const QString &log, int position, int maximum)
{
    if (view->toPlainText() != log) {
        view->setPlainText(log);
        view->moveCursor(QTextCursor::End);
    }
    // A maximum of at least 1 is needed because a QProgressBar with the range 0 to 0 shows a busy
    // animation. The value is capped too: position 5 with maximum 3 is shown as 3.
    bar->setMaximum(qMax(maximum, 1));
    bar->setValue(qMin(position, qMax(maximum, 1)));
}

} // namespace

TfrmWlbCaiNiaoCancel::TfrmWlbCaiNiaoCancel(QWidget *parent, TDbConnection *db)
    : QDialog(parent), FController(db, [this](const QString &text) { ShowMessageDialog(this, QStringLiteral("提示"), text, QString()); })
{
    setWindowTitle(TWlbCaiNiaoCancelController::Caption);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    FShops = new QComboBox(this);
    FShops->setObjectName(QStringLiteral("cbbJieKouNick"));
    // Editable, so an account outside the list can be typed. Start looks it up and informs the
    // user if it is not found.
    FShops->setEditable(true);
    form->addRow(QStringLiteral("请选择开通菜鸟接口店铺"), FShops);
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    FStart = new QPushButton(QStringLiteral("开 始 回 收"), this);
    FStart->setObjectName(QStringLiteral("Start_btn"));
    FStop = new QPushButton(QStringLiteral("停止"), this);
    FStop->setObjectName(QStringLiteral("Stop_lbl"));
    FStop->setFlat(true);
    buttons->addWidget(FStart);
    buttons->addWidget(FStop);
    buttons->addStretch();
    layout->addLayout(buttons);
    FProgress = new QProgressBar(this);
    FProgress->setObjectName(QStringLiteral("ProgressBar1"));
    layout->addWidget(FProgress);
    FLog = new QPlainTextEdit(this);
    FLog->setObjectName(QStringLiteral("Memo1"));
    FLog->setReadOnly(true);
    layout->addWidget(FLog, 1);
    resize(720, 520);

    // Has to come before the next two lines, which read the shop list and the linked shop it
    // loads.
    FController.Open();
    FShops->addItems(FController.Shops());
    FShops->setCurrentText(FController.Nick);
    // User input is let in here on purpose: this is how a click on the stop button gets through
    // while Start is running.
    FController.ProcessMessages = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); };
    FController.OnChanged = [this] { ShowState(); };
    connect(FStart, &QPushButton::clicked, this, [this] {
        FController.Nick = FShops->currentText();
        FStart->setEnabled(false);
        FController.Start();
        FStart->setEnabled(true);
        // Needed after the run as well, because Start returns without calling OnChanged when the
        // shop is not found.
        ShowState();
    });
    // Only raises a flag. Workers notice it before their next cancel, and a request already sent
    // runs to its end.
    connect(FStop, &QPushButton::clicked, this, [this] { FController.SetIsStop(true); });
}

void TfrmWlbCaiNiaoCancel::ShowState()
{
    CancelFormShowLog(FLog, FProgress, FController.Log(), FController.Progress(), FController.ProgressMax());
}

TfrmWaybillCancel::TfrmWaybillCancel(QWidget *parent, TDbConnection *db) : QDialog(parent), FController(db)
{
    setWindowTitle(QStringLiteral("电子面单回收"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    FShops = new QComboBox(this);
    FShops->setObjectName(QStringLiteral("cbxShops"));
    form->addRow(QStringLiteral("请选择开通电子面单接口店铺"), FShops);
    layout->addLayout(form);
    FStart = new QPushButton(QStringLiteral("开 始 回 收"), this);
    FStart->setObjectName(QStringLiteral("btnStart"));
    layout->addWidget(FStart);
    FProgress = new QProgressBar(this);
    FProgress->setObjectName(QStringLiteral("pbProgress"));
    layout->addWidget(FProgress);
    FLog = new QPlainTextEdit(this);
    FLog->setObjectName(QStringLiteral("mmLog"));
    FLog->setReadOnly(true);
    layout->addWidget(FLog, 1);
    resize(720, 520);
    FController.OnChanged = [this] {
        ShowState();
        // Repaints without delivering clicks or keys, so the shop cannot be changed and no second
        // run begun in the middle of the loop.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    connect(FStart, &QPushButton::clicked, this, [this] {
        FController.ShopIndex = FShops->currentIndex();
        FStart->setEnabled(false);
        FController.Start();
        FStart->setEnabled(true);
        ShowState();
    });
}

void TfrmWaybillCancel::SetShopService(const IShopServicePtr &shops)
{
    // The controller goes first, since caption, shop texts and index below are all derived from
    // the new service. An index of -1 leaves the box without a selection.
    FController.SetShopService(shops);
    setWindowTitle(FController.Caption());
    FShops->clear();
    FShops->addItems(FController.ShopTexts());
    FShops->setCurrentIndex(FController.ShopIndex);
}

void TfrmWaybillCancel::ShowState()
{
    CancelFormShowLog(FLog, FProgress, FController.Log(), FController.Progress(), FController.ProgressMax());
}

void ShowWaybillCancel(QWidget *parent, const QString &platformCode)
{
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(platformCode);
    if (!platform)
        return;
    // No connection is passed, so the controller works on the main one. The window lives on the
    // stack, and exec returns once it is closed.
    TfrmWaybillCancel window(parent);
    window.SetShopService(platform->GetShopService());
    window.exec();
}
