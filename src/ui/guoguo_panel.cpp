/*
 * Runs the pickup service's calls as background jobs and shows their outcome in a form. Precheck,
 * Preview, Book, Cancel, QueryStatus and Reprint go through Run, which admits one call at a time.
 * The job stores its result in the controller and returns a status text; the main thread then sets
 * status or error and emits Finished, which the form answers in Refresh. The form writes its
 * inputs back through ApplySettings and opens the paged lists directly on a click.
 */
#include "ui/guoguo_panel.h"

#include "platform/areas/contact_data.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_service.h"
#include "runtime/main_thread.h"
#include "runtime/workers.h"
#include "ui/page_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString Yuan(const Currency &amount)
{
    return QString::number(amount.ToDouble(), 'f', 2);
}

} // namespace

TGuoGuoPanelController::TGuoGuoPanelController(IGuoGuoServicePtr service, QWidget *host, QObject *parent)
    : QObject(parent), FService(std::move(service)), FHost(host)
{
    // The row actions of the pickup lists.
    Workers().Wait(QStringLiteral("CaiNiaoGuoGuo.Order.Cancel"), [this](TJob &job) { Cancel(job.Params().ValueByName(QStringLiteral("orderId"))); }, this, true);
    Workers().Wait(QStringLiteral("CaiNiaoGuoGuo.Order.Reprint"), [this](TJob &job) { Reprint(job.Params().ValueByName(QStringLiteral("orderId"))); }, this, true);
    Workers().Wait(QStringLiteral("CaiNiaoGuoGuo.Order.Trace"), [this](TJob &job) { QueryStatus(job.Params().ValueByName(QStringLiteral("orderId"))); }, this, true);
}

TGuoGuoPanelController::~TGuoGuoPanelController()
{
    // The handlers hold a bare this, so they have to be removed before the object goes; this is
    // also the owner they were registered with.
    Workers().Clear(this);
}

bool TGuoGuoPanelController::Run(const QString &hint, std::function<QString()> work)
{
    // Refuses a second call while one is running, and any call without a service; the caller gets
    // false and no Finished follows. FBusy has no lock and is cleared on the main thread, so
    // commands have to be started there too.
    if (FBusy || !FService)
        return false;
    FBusy = true;
    FError.clear();
    if (!FProgress)
        FProgress = CreateProgressView(FHost);
    FProgress->ShowProgress(Caption(), hint);
    FProgress->SetIsMarquee(true);
    QPointer<TGuoGuoPanelController> self(this);
    Workers().Post(
        [self, work = std::move(work)](TJob &) {
            QString status, error;
            // A standard exception becomes the error text, so the closing step still runs and
            // frees FBusy for the next command.
            try {
                status = work();
            } catch (const std::exception &e) {
                error = ExceptionMessage(e);
            }
            RunInMainThread([self, status, error] {
                if (!self)
                    return;
                // The fields are settled before Finished goes out, so a handler sees the new
                // status and may start the next command at once. On failure FStatus carries the
                // error too, and FError stays set until the next accepted Run.
                self->FBusy = false;
                self->FProgress->Hide();
                self->FStatus = error.isEmpty() ? status : error;
                self->FError = error;
                emit self->Finished();
            });
        },
        this);
    return true;
}

bool TGuoGuoPanelController::SellerContactMissing() const
{
    // Can be true only after a failed command: a shop without a mobile number is not reported
    // until something has gone wrong. A number made of blanks counts as missing.
    const IShopItemPtr shop = FService ? FService->GetShop() : nullptr;
    return !FError.isEmpty() && shop && shop->GetSeller().Mobile().trimmed().isEmpty();
}

void TGuoGuoPanelController::EditShop()
{
    // Any link of this chain may be absent, and then nothing is signalled.
    const IShopItemPtr shop = FService ? FService->GetShop() : nullptr;
    const IShopServicePtr shops = shop ? shop->GetShopService() : nullptr;
    const IShopPlatformServicePtr platform = shops ? shops->GetPlatformService() : nullptr;
    if (!platform)
        return;
    TJson params = TJson::Object();
    params.Add(QStringLiteral("kind"), platform->GetCode());
    params.Add(QStringLiteral("nick"), shop->GetPlatformAccount());
    Workers().Signal(QStringLiteral("Shop.Edit"), params);
}

bool TGuoGuoPanelController::Precheck()
{
    const IGuoGuoServicePtr service = FService;
    return Run(QStringLiteral("正在检查代扣协议……"), [this, service] {
        const IGuoguoPrecheckResultPtr result = service->Precheck();
        // Stored on the main thread and waited for, so the field is filled before Finished
        // announces it. If the service throws, this step is skipped and the earlier result
        // remains; the other commands store theirs the same way.
        RunInMainThreadAndWait([this, result] { FPrecheck = result; });
        if (!result)
            return QStringLiteral("菜鸟裹裹未返回签约信息");
        return result->Signed() ? QStringLiteral("已签署代扣协议") : QStringLiteral("尚未签署代扣协议，请先签约：%1").arg(result->SignUrl());
    });
}

bool TGuoGuoPanelController::Preview()
{
    const IGuoGuoServicePtr service = FService;
    return Run(QStringLiteral("正在计算运费……"), [this, service] {
        const IGuoguoOrderPreviewPtr preview = service->PreviewSelectedOrders();
        RunInMainThreadAndWait([this, preview] { FPreview = preview; });
        if (!preview)
            return QStringLiteral("没有选中可寄件的订单");
        // Parcels the service does not support only add a clause to the text; they do not fail the
        // preview.
        int refused = 0;
        for (const TCainiaoGuoGuoPreOrder &order : preview->PreOrders())
            refused += order.Supported() ? 0 : 1;
        QString text = QStringLiteral("共 %1 个包裹，原价 %2 元，实付 %3 元")
                           .arg(preview->PackageCount())
                           .arg(Yuan(preview->OriginTotal()), Yuan(preview->ActualTotal()));
        if (refused > 0)
            text += QStringLiteral("，%1 个包裹无法寄件").arg(refused);
        return text;
    });
}

bool TGuoGuoPanelController::Book()
{
    const IGuoGuoServicePtr service = FService;
    return Run(QStringLiteral("正在预约上门取件……"), [this, service] {
        const std::vector<IOrderItemPtr> orders = service->PickupAndCall();
        RunInMainThreadAndWait([this, orders] { FBooked = orders; });
        // Sorts the orders into refused, booked with a waybill number, and neither. The refusal is
        // tested first, so an order with both a refusal tag and a waybill number counts as
        // refused.
        QStringList waybills, refusals;
        int missing = 0;
        for (const IOrderItemPtr &order : orders) {
            const auto data = Supports<IGuoguoPickupData>(order);
            const QString refusal = order->GetTags().Values(GuoGuoRefusalTag);
            if (!refusal.isEmpty()) {
                const QString line = QStringLiteral("包裹 %1：%2").arg(order->GetGroupNo(), refusal);
                if (!refusals.contains(line))
                    refusals << line;
            } else if (data && !data->GetWaybillNo().isEmpty()) {
                // Orders may share a waybill number, which is listed once: three orders with A, A
                // and B are reported as 2 parcels. Those with neither number nor refusal are
                // counted per order.
                if (!waybills.contains(data->GetWaybillNo()))
                    waybills << data->GetWaybillNo();
            } else {
                ++missing;
            }
        }
        if (orders.empty())
            return QStringLiteral("没有选中可寄件的订单");
        QString text = QStringLiteral("已预约 %1 个包裹：%2").arg(waybills.size()).arg(waybills.join(QStringLiteral("，")));
        if (!refusals.isEmpty())
            text += QStringLiteral("；%1 个包裹未能预约（%2）").arg(refusals.size()).arg(refusals.join(QStringLiteral("；")));
        if (missing > 0)
            text += QStringLiteral("；%1 个订单未能预约").arg(missing);
        return text;
    });
}

bool TGuoGuoPanelController::Cancel(const QString &orderId, const QString &reasonCode)
{
    const IGuoGuoServicePtr service = FService;
    return Run(QStringLiteral("正在取消裹裹订单……"), [this, service, orderId, reasonCode] {
        // An empty reasonCode takes the first reason the service lists, together with its text. A
        // given code is looked up for its description; when it is not listed it is sent as given,
        // with an empty description.
        QString code = reasonCode, description;
        const std::vector<TStringPair> reasons = service->GetCancelReasons();
        for (const TStringPair &reason : reasons)
            if (code.isEmpty() || reason.Key == code) {
                code = reason.Key;
                description = reason.Value;
                break;
            }
        const std::vector<TGuoguoCancelResult> results = service->Cancel({TGuoguoCancelItem::Create(orderId, code, description)});
        RunInMainThreadAndWait([this, results] { FCancelled = results; });
        // One item was sent, so the first result is the answer. An empty result list counts as a
        // failure without a reason.
        if (!results.empty() && results.front().Successed)
            return QStringLiteral("裹裹订单 %1 已取消").arg(orderId);
        const QString why = results.empty() ? QString() : results.front().StatusMessage;
        return QStringLiteral("裹裹订单 %1 取消失败：%2").arg(orderId, why);
    });
}

bool TGuoGuoPanelController::QueryStatus(const QString &orderId)
{
    const IGuoGuoServicePtr service = FService;
    return Run(QStringLiteral("正在查询订单进度……"), [this, service, orderId] {
        const IGuoGuoOrderStatusPtr status = service->GetStatus(orderId);
        RunInMainThreadAndWait([this, status] { FOrderStatus = status; });
        if (!status)
            return QStringLiteral("菜鸟裹裹未返回订单 %1 的进度").arg(orderId);
        // The five values go in with one arg call, so a percent sign inside one of them is not
        // taken for another placeholder.
        return QStringLiteral("%1 %2 运单号 %3 快递员 %4 %5")
            .arg(orderId, status->StatusDescription(), status->WaybillNo(), status->Courier().Name, status->Courier().Mobile);
    });
}

bool TGuoGuoPanelController::Reprint(const QString &orderId)
{
    const IGuoGuoServicePtr service = FService;
    return Run(QStringLiteral("正在读取面单……"), [this, service, orderId] {
        const std::vector<IOrderItemPtr> orders = service->Reprint(orderId);
        RunInMainThreadAndWait([this, orders] { FReprinted = orders; });
        // A null first order gets the same message as an empty list; FReprinted has been stored by
        // then and may hold that null entry.
        if (orders.empty() || !orders.front())
            return QStringLiteral("裹裹订单 %1 的店铺未加载，无法重打").arg(orderId);
        return QStringLiteral("裹裹订单 %1 的面单已取回").arg(orderId);
    });
}

// The controller has this widget as its QObject parent and is also held by FController. Members
// are destroyed before the base class deletes its children, so it is deleted once.
TfrmGuoGuoPanel::TfrmGuoGuoPanel(IGuoGuoServicePtr service, QWidget *parent)
    : QWidget(parent), FController(std::make_unique<TGuoGuoPanelController>(std::move(service), this))
{
    setWindowTitle(TGuoGuoPanelController::Caption());
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    FWeight = new QDoubleSpinBox(this);
    FWeight->setRange(1.0, 100.0);
    FWeight->setDecimals(1);
    FWeight->setSuffix(QStringLiteral(" kg"));
    FSender = new QLineEdit(this);
    FPrintType = new QComboBox(this);
    FPrintType->addItems({QStringLiteral("自己打印面单"), QStringLiteral("快递员打印面单")});
    FEnabled = new QCheckBox(QStringLiteral("选中订单时自动计算运费"), this);
    form->addRow(QStringLiteral("包裹重量"), FWeight);
    form->addRow(QStringLiteral("寄件地址"), FSender);
    form->addRow(QStringLiteral("打印方式"), FPrintType);
    form->addRow(QString(), FEnabled);
    layout->addLayout(form);

    // The inputs are filled before their signals are connected. Otherwise the first setValue could
    // run ApplySettings while the other inputs are still empty and overwrite the stored address,
    // print type and switch.
    const IGuoGuoServiceSettingsPtr settings = FController->Settings();
    // The spin box clamps to its range, so a stored 0.5 shows as 1.0; the setting itself changes
    // only with the next ApplySettings.
    FWeight->setValue(settings->GetPackageWeight());
    FSender->setText(settings->GetSenderAddress());
    // Index 0 is ByUser and 1 stands for any other value; the order of the two items above and the
    // test in ApplySettings have to agree with this.
    FPrintType->setCurrentIndex(settings->GetPrintType() == TGuoGuoPrintType::ByUser ? 0 : 1);
    FEnabled->setChecked(settings->GetEnabled());
    connect(FWeight, &QDoubleSpinBox::valueChanged, this, &TfrmGuoGuoPanel::ApplySettings);
    connect(FSender, &QLineEdit::editingFinished, this, &TfrmGuoGuoPanel::ApplySettings);
    connect(FPrintType, &QComboBox::currentIndexChanged, this, &TfrmGuoGuoPanel::ApplySettings);
    connect(FEnabled, &QCheckBox::toggled, this, &TfrmGuoGuoPanel::ApplySettings);

    auto *commands = new QHBoxLayout;
    const auto button = [this, commands](const QString &text, std::function<void()> onClick) {
        auto *b = new QPushButton(text, this);
        connect(b, &QPushButton::clicked, this, std::move(onClick));
        commands->addWidget(b);
    };
    button(QStringLiteral("检查签约"), [this] { FController->Precheck(); });
    button(QStringLiteral("计算运费"), [this] { FController->Preview(); });
    button(QStringLiteral("预约取件"), [this] { FController->Book(); });
    layout->addLayout(commands);

    auto *lists = new QHBoxLayout;
    // The adapter is fetched at the click, not when the form is built, and outside Run, so a
    // running command does not hold the lists back.
    const auto list = [this, lists](const QString &text, std::function<IPageViewAdapterPtr()> adapter) {
        auto *b = new QPushButton(text, this);
        connect(b, &QPushButton::clicked, this, [this, text, adapter] { OpenList(adapter(), text); });
        lists->addWidget(b);
    };
    const IGuoGuoServicePtr pickup = FController->Service();
    list(QStringLiteral("寄件记录"), [pickup] { return pickup->GetLocalOrders(); });
    list(QStringLiteral("支付订单"), [pickup] { return pickup->GetPaymentOrders(); });
    // The coupons are cast to the adapter interface; when the cast fails OpenList gets null and no
    // window opens.
    list(QStringLiteral("优惠券"), [pickup] { return std::dynamic_pointer_cast<IPageViewAdapter>(pickup->GetCoupons()); });
    list(QStringLiteral("阶梯价格"), [pickup] { return pickup->GetTieredPrices(QString()); });
    list(QStringLiteral("下期价格"), [pickup] { return pickup->GetToBeUseTieredPrices(QString()); });
    layout->addLayout(lists);

    FStatus = new QLabel(this);
    FStatus->setObjectName(QStringLiteral("lblGuoGuoStatus"));
    FStatus->setWordWrap(true);
    FEditShop = new QLabel(QStringLiteral("<a href=\"edit\">修改店铺信息</a>"), this);
    FEditShop->setObjectName(QStringLiteral("lblGuoGuoEditShop"));
    FEditShop->hide();
    FMemo = new QPlainTextEdit(this);
    FMemo->setReadOnly(true);
    layout->addWidget(FStatus);
    layout->addWidget(FEditShop);
    layout->addWidget(FMemo);
    connect(FController.get(), &TGuoGuoPanelController::Finished, this, &TfrmGuoGuoPanel::Refresh);
    connect(FEditShop, &QLabel::linkActivated, this, [this] { FController->EditShop(); });
    // The shop editor's changes show here at once: the sender address follows the shop unless typed.
    Workers().Wait(QStringLiteral("Shop.Changed"), [this](TJob &) {
        // setText does not raise editingFinished, so the refreshed address is shown without being
        // saved as a typed one. The link can only be hidden here; showing it is left to Refresh.
        FSender->setText(FController->Settings()->GetSenderAddress());
        if (!FController->SellerContactMissing())
            FEditShop->hide();
    }, this, true);
}

TfrmGuoGuoPanel::~TfrmGuoGuoPanel()
{
    Workers().Clear(this);
}

void TfrmGuoGuoPanel::ApplySettings()
{
    // Writes all four settings whichever input changed, so each input must already hold its proper
    // value when this runs.
    const IGuoGuoServiceSettingsPtr settings = FController->Settings();
    settings->SetPackageWeight(FWeight->value());
    settings->SetSenderAddress(FSender->text().trimmed());
    settings->SetPrintType(FPrintType->currentIndex() == 0 ? TGuoGuoPrintType::ByUser : TGuoGuoPrintType::ByCourier);
    settings->SetEnabled(FEnabled->isChecked());
}

void TfrmGuoGuoPanel::Refresh()
{
    FStatus->setText(FController->StatusText());
    FEditShop->setVisible(FController->SellerContactMissing());
    FMemo->appendPlainText(FController->StatusText());
}

void TfrmGuoGuoPanel::OpenList(const IPageViewAdapterPtr &adapter, const QString &title)
{
    if (!adapter)
        return;
    // The generic paged grid window; it goes when the user closes it.
    auto *view = new TfrmPageView(adapter);
    // The window is created without a parent and its pointer is not kept, so closing it has to
    // delete it.
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowTitle(title);
    view->show();
}
