/*
 * Drives the Cainiao GuoGuo pickup panel: it picks the serving shop, shows the preview page of the
 * selected orders, books pickups and handles cancel, status and reprint. Changes that affect the
 * preview raise the selection signal; the preview signals come back to handlers registered here,
 * and PreviewReady builds the page from data gathered on a worker. Slow service calls go through
 * Busy, which runs them off the main thread and delivers the outcome on it. The current service is
 * shared outside this class and may be null, so each action fetches it anew. Booking and
 * cancelling end in ChangedOrders, which releases the selection and announces the change.
 */
#include "orders/workspace/pickup/guoguo_commands.h"

#include "adapters/taobao/cainiao_guoguo_service.h"
#include "adapters/taobao/taobao_platform_service.h"
#include "data/client_dm.h"
#include "data/query/aq_api.h"
#include "data/table_api.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_prompts.h"
#include "platform/areas/contact_data.h"
#include "platform/helpers/local_settings.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_service.h"
#include "platform/waybill/waybill_service.h"
#include "platform/waybill/waybill_subscribes.h"
#include "runtime/app_paths.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/workers.h"
#include "ui/application_errors.h"
#include "ui/guoguo_page.h"

#include <QDir>
#include <QFile>
#include <QPointer>

#include <cmath>

namespace {

const QString GuoGuoLogTag = QStringLiteral("菜鸟裹裹");
// This and the next two are paths in the local settings; changing a text loses the value users
// have saved under it.
const QString EnabledKey = QStringLiteral("CaiNiaoGuoGuo.Enabled");
const QString ServiceShopKey = QStringLiteral("CaiNiaoGuoGuo.ServiceShop");
const QString LicenseKey = QStringLiteral("CaiNiaoGuoGuo.LicenseAccepted");
// Raised here after a change of panel, shop, weight, sender address or orders, so that whatever
// depends on the selection is brought up to date.
const QString SelectionChanged = QStringLiteral("Order.Selection.Changed");

// The signals may carry either an object with orderId or the bare id; both end as text.
QString OrderIdOf(const TJson &params)
{
    return params.IsObject() ? params.ValueByName(QStringLiteral("orderId")) : params.AsString();
}

// The addresses of every subscription of the shop's waybill service for that courier ("*": any).
std::vector<std::pair<IWaybillSubscribeItemPtr, QString>> SubscriptionAddresses(const IShopItemPtr &shop, const QString &companyCode)
{
    // One pair per address, so a subscription with three addresses appears three times, each time
    // with the same item.
    std::vector<std::pair<IWaybillSubscribeItemPtr, QString>> addresses;
    try {
        const IWaybillShopServicePtr waybills = shop ? shop->GetWaybillService() : nullptr;
        const IWaybillSubscribesPtr subscribes = waybills ? waybills->GetSubscribes(companyCode) : nullptr;
        // The null check sits in the loop condition, so a shop without subscriptions yields an
        // empty list.
        for (int i = 0; subscribes && i < subscribes->GetCount(); ++i) {
            const IWaybillSubscribeItemPtr item = subscribes->GetSubscribeItems(i);
            for (const QString &address : item ? item->GetAddresses() : QStringList())
                addresses.emplace_back(item, address);
        }
    } catch (const std::exception &e) {
        // The list is a convenience: the seller can still type nothing and keep the current address.
        TLog::Warning(GuoGuoLogTag, QStringLiteral("读取电子面单订购地址失败：%1").arg(ExceptionMessage(e)));
    }
    // After an exception this still returns the addresses collected before it.
    return addresses;
}

} // namespace

// OpenRecords finds its entry here by the list kind and takes the caption and width from it. A new
// kind needs an entry in this table and a case in the switch of OpenRecords.
const std::vector<TGuoGuoCommands::TRecordEntry> &TGuoGuoCommands::RecordLists()
{
    static const std::vector<TRecordEntry> lists{
        {TRecordList::LocalOrders, QStringLiteral("查看下单记录(&O)"), QStringLiteral("查看申请记录"), 0},
        {TRecordList::PaymentOrders, QStringLiteral("查看账单信息(&P)"), QStringLiteral("查看裹裹订单"), 1024},
        {TRecordList::Coupons, QStringLiteral("查看优惠券(&C)"), QStringLiteral("查看优惠券"), 0},
        {TRecordList::TieredPrices, QStringLiteral("查看当前报价单(&M)"), QStringLiteral("查看寄件报价单"), 0},
        {TRecordList::ToBeUseTieredPrices, QStringLiteral("查看待生效报价单(&T)"), QStringLiteral("查看待生效寄件报价单"), 0},
    };
    return lists;
}

TGuoGuoCommands::TGuoGuoCommands(TMainController &main, QObject *parent) : QObject(parent), FMain(main)
{
    // The page is set before the handlers are registered, so FPage holds a valid page by the time
    // a signal can arrive.
    FPage = GuoGuoPage::IdlePage();
    RegisterHandlers();
}

TGuoGuoCommands::~TGuoGuoCommands()
{
    // The jobs of Busy and PreviewReady are posted with this object as owner and are cleared
    // through it. Callbacks already queued for the main thread check their QPointer instead.
    Workers().Clear(this, true);
}

IGuoGuoServicePtr TGuoGuoCommands::Service() const
{
    // Not cached, because FillShops and ChooseShop can replace the current service at any time.
    return CurrentGuoGuoService();
}

void TGuoGuoCommands::SaveSetting(const QString &key, bool value)
{
    // Each change is written out at once, so a setting does not depend on an orderly shutdown.
    FMain.LocalSettings().SetByPath(key, TJson(value));
    FMain.SaveLocalSettings();
}

void TGuoGuoCommands::ShowPage(const QString &html)
{
    // Stored before the signal goes out, so a slot that reads the page sees the new one.
    FPage = html;
    emit PageChanged(html);
}

// The contract for callers: work runs on a worker and must not touch the interface; done runs on
// the main thread with a null pointer on success or the exception that work threw. If this object
// is gone by then, done is not called. A RunBusy hook takes over both functions, and the progress
// view is left out.
void TGuoGuoCommands::Busy(const QString &hint, std::function<void()> work, std::function<void(std::exception_ptr)> done)
{
    if (FHooks.RunBusy) {
        FHooks.RunBusy(hint, std::move(work), std::move(done));
        return;
    }
    // Created at first use and then reused. The factory may give nothing, so the pointer is tested
    // again before use.
    if (!FProgress)
        FProgress = CreateProgressView(nullptr);
    if (FProgress) {
        FProgress->ShowProgress(Caption, hint);
        FProgress->SetIsMarquee(true);
    }
    QPointer<TGuoGuoCommands> self(this);
    Workers().Post(
        [self, work = std::move(work), done = std::move(done)](TJob &) {
            // An exception cannot cross threads by itself, so it is caught here whatever its type
            // and carried to done, which decides how to show it.
            std::exception_ptr error;
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            // The object and the progress view are touched only from here on, back on the main
            // thread.
            TMainThread::Post([self, done, error] {
                if (!self)
                    return;
                // Hidden before done runs, because done may open a message or dialog that the
                // progress view would otherwise share the screen with.
                if (self->FProgress)
                    self->FProgress->Hide();
                done(error);
            });
        },
        this);
}

// ---- the panel

void TGuoGuoCommands::Toggle()
{
    // Flipped first: both the saved setting and the branch below use the new state.
    FSelected = !FSelected;
    SaveSetting(EnabledKey, FSelected);
    if (FSelected)
        OpenPanel();
    else
        HidePanel();
    emit Changed();
}

void TGuoGuoCommands::OpenPanel()
{
    if (const IGuoGuoServicePtr service = Service())
        service->GetSettings()->SetEnabled(true);
    // The panel works on the print tab only. Elsewhere the selected state is taken back, and
    // Changed lets the button follow it.
    if (FMain.Tabs().ActiveIndex() != TMainTabs::PrintIndex) {
        FSelected = false;
        emit BalloonHint(Caption, QStringLiteral("请切换到已付款未打印页使用菜鸟裹裹发货。"));
        emit Changed();
        return;
    }
    FSelected = true;
    // Set before the selection signal at the end, which starts the round that fills the idle page
    // with a preview.
    FPanelVisible = true;
    ShowPage(GuoGuoPage::IdlePage());
    emit Changed();
    FMain.Pool().Signal(SelectionChanged);
}

// Clears the view only. FSelected, the saved setting and the service's enabled state stay as they
// are; ClosePanel resets those.
void TGuoGuoCommands::HidePanel()
{
    FPanelVisible = false;
    ShowPage(GuoGuoPage::IdlePage());
    emit Changed();
}

// The full switch-off: view, selected state, service and saved setting. Changed is emitted twice,
// the first time from HidePanel while FSelected still has its old value.
void TGuoGuoCommands::ClosePanel()
{
    HidePanel();
    FSelected = false;
    if (const IGuoGuoServicePtr service = Service())
        service->GetSettings()->SetEnabled(false);
    SaveSetting(EnabledKey, false);
    emit Changed();
}

// ---- the shop chooser

void TGuoGuoCommands::FillShops()
{
    // The list and the index are reset together, since an old index would point to a different
    // shop in the new list.
    FShops.clear();
    FShopIndex = -1;
    const auto platform = TTaobaoShopPlatformService::Instance();
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    const QString saved = FMain.LocalSettings().ValueByPath(ServiceShopKey);
    // With nothing saved there is no lookup, and no entry is preselected.
    const IShopItemPtr remembered = shops && !saved.isEmpty() ? shops->ByPlatformAccount(saved) : nullptr;
    const TShopListSnapshot snapshot = shops ? shops->GetSnapshot() : nullptr;
    // The conditional yields a temporary vector, so the loop walks its own copy; a missing
    // snapshot gives an empty one.
    for (const IShopItemPtr &shop : snapshot ? *snapshot : std::vector<IShopItemPtr>()) {
        if (!shop || !shop->GetIsClient())
            continue;
        // The size before the push is the position the shop is about to take: with two shops
        // listed, the index becomes 2.
        if (remembered && shop == remembered)
            FShopIndex = int(FShops.size());
        FShops.push_back({shop->GetPlatformAccount() + u'|' + shop->GetName(), shop});
    }
    // When the remembered shop is not in the list, the current service is left untouched and the
    // index stays -1.
    if (FShopIndex >= 0)
        SetGuoGuoService(GuoGuoServiceOf(FShops[size_t(FShopIndex)].Shop));
    emit Changed();
}

void TGuoGuoCommands::ChooseShop(int index)
{
    // Covers -1 from an empty chooser as well as an entry without a shop; both leave the present
    // choice alone.
    if (index < 0 || index >= int(FShops.size()) || !FShops[size_t(index)].Shop)
        return;
    FShopIndex = index;
    const IShopItemPtr shop = FShops[size_t(index)].Shop;
    FMain.LocalSettings().SetByPath(ServiceShopKey, TJson(shop->GetPlatformAccount()));
    FMain.SaveLocalSettings();
    const IGuoGuoServicePtr service = GuoGuoServiceOf(shop);
    SetGuoGuoService(service);
    // A new service has settings of its own, so the panel's selected state is passed on to it.
    if (service)
        service->GetSettings()->SetEnabled(FSelected);
    emit Changed();
    // With the panel hidden there is no preview to renew; OpenPanel raises the signal itself
    // later.
    if (FPanelVisible)
        FMain.Pool().Signal(SelectionChanged);
}

void TGuoGuoCommands::SuperScriptClick()
{
    // The hint is also the link: the Service.Ready handler fills it from benefitUrl, and an empty
    // one makes the click do nothing.
    if (!FSuperHint.isEmpty())
        PostOpenUrl(FSuperHint);
}

void TGuoGuoCommands::LinkClicked(const QString &url)
{
    // This link is a command to the program and not a real address, so it must be caught before
    // the general case opens it.
    if (url == GuoGuoPage::EditShopLink) {
        EditShop();
        return;
    }
    PostOpenUrl(url);
}

// True only when there is a shop and its mobile is blank. Without a service or shop it returns
// false, since there would be nothing to edit.
bool TGuoGuoCommands::SellerContactMissing() const
{
    const IGuoGuoServicePtr service = Service();
    const IShopItemPtr shop = service ? service->GetShop() : nullptr;
    return shop && shop->GetSeller().Mobile().trimmed().isEmpty();
}

void TGuoGuoCommands::EditShop()
{
    const IGuoGuoServicePtr service = Service();
    const IShopItemPtr shop = service ? service->GetShop() : nullptr;
    // Each step passes a null on to the next, so the single check of platform covers a missing
    // service, shop or shop service too.
    const IShopServicePtr shops = shop ? shop->GetShopService() : nullptr;
    const IShopPlatformServicePtr platform = shops ? shops->GetPlatformService() : nullptr;
    if (!platform)
        return;
    TJson params = TJson::Object();
    params.Add(QStringLiteral("kind"), platform->GetCode());
    params.Add(QStringLiteral("nick"), shop->GetPlatformAccount());
    FMain.Pool().Signal(QStringLiteral("Shop.Edit"), params);
}

// ---- the signals of the page and the service

void TGuoGuoCommands::RegisterHandlers()
{
    TMainSignals &handlers = FMain.Signals();
    handlers.Add(QStringLiteral("CaiNiaoGuoGuo.Service.Ready"), [this](const TJson &params) {
        // A missing name or benefit keeps the present caption, whereas the hint and the link are
        // emptied, because they have no fallback.
        FSendCaption = params.ValueByName(QStringLiteral("name"), FSendCaption);
        FSendHint = params.ValueByName(QStringLiteral("name"));
        FSuperCaption = params.ValueByName(QStringLiteral("benefit"), FSuperCaption);
        FSuperHint = params.ValueByName(QStringLiteral("benefitUrl"));
        FSendBarVisible = true;
        emit Changed();
    });
    // A value that is no number leaves the stored weight as it was; the selection signal is raised
    // either way, so the page is built again from the weight in force.
    handlers.Add(QStringLiteral("CaiNiaoGuoGuo.Weight.Changed"), [this](const TJson &params) {
        if (const IGuoGuoServicePtr service = Service())
            if (const std::optional<double> weight = ParseWeight(params.ValueByName(QStringLiteral("value"))))
                service->GetSettings()->SetPackageWeight(*weight);
        FMain.Pool().Signal(SelectionChanged);
    });
    // Only a message that really contains a value changes the address. A present but empty value
    // is passed on as given.
    handlers.Add(QStringLiteral("CaiNiaoGuoGuo.SenderAddress.Changed"), [this](const TJson &params) {
        if (const IGuoGuoServicePtr service = Service())
            if (params.IsObject() && params.Contains(QStringLiteral("value")))
                service->GetSettings()->SetSenderAddress(params.ValueByName(QStringLiteral("value")));
        FMain.Pool().Signal(SelectionChanged);
    });
    // Anything other than byCourier, including a missing value, means ByUser. The selection signal
    // is not raised here, so the page is not rebuilt through it.
    handlers.Add(QStringLiteral("CaiNiaoGuoGuo.PrintType.Changed"), [this](const TJson &params) {
        if (const IGuoGuoServicePtr service = Service())
            service->GetSettings()->SetPrintType(params.ValueByName(QStringLiteral("value"), QStringLiteral("byUser")) == u"byCourier"
                                                     ? TGuoGuoPrintType::ByCourier
                                                     : TGuoGuoPrintType::ByUser);
    });
    handlers.Add(QStringLiteral("CaiNiaoGuoGuo.TemplateType.Changed"),
                [this](const TJson &params) { RefillSenders(params.ValueByName(QStringLiteral("value"))); });
    // The page sends these three for a single order. OrderIdOf accepts both forms of the
    // parameter.
    handlers.Add(QStringLiteral("CaiNiaoGuoGuo.Order.Cancel"), [this](const TJson &params) { CancelOrder(OrderIdOf(params)); });
    handlers.Add(QStringLiteral("CaiNiaoGuoGuo.Order.Trace"), [this](const TJson &params) { ShowOrderStatus(OrderIdOf(params)); });
    handlers.Add(QStringLiteral("CaiNiaoGuoGuo.Order.Reprint"), [this](const TJson &params) { Reprint(OrderIdOf(params)); });
    handlers.Add(QStringLiteral("CaiNiaoGuoGuo.Order.Preview.Loading"), [this](const TJson &) { ShowPage(GuoGuoPage::LoadingPage()); });
    handlers.Add(QStringLiteral("CaiNiaoGuoGuo.Order.Preview.Error"), [this](const TJson &params) {
        // A shop without the seller's mobile: the page points to the shop editor.
        ShowPage(GuoGuoPage::ErrorPage(params.ValueByName(QStringLiteral("errorMsg")), SellerContactMissing()));
    });
    handlers.Add(QStringLiteral("CaiNiaoGuoGuo.Order.Preview.Ready"), [this](const TJson &) { PreviewReady(); });
}

void TGuoGuoCommands::PreviewReady()
{
    // LastPreview belongs to the concrete Cainiao class and not to the interface, so a service of
    // another type counts as having no preview.
    const auto service = std::dynamic_pointer_cast<TCainiaoGuoGuoService>(Service());
    const IGuoguoOrderPreviewPtr preview = service ? service->LastPreview() : nullptr;
    // Replaced even when it is null: Send takes its benefits from FPreview, and those of an
    // earlier selection must not remain. The pointer also identifies the preview for the check
    // after the worker.
    FPreview = preview;
    if (!preview) {
        ShowPage(GuoGuoPage::IdlePage());
        return;
    }
    // The addresses and the service's resources may need the gateway: they are read on a worker.
    struct TGathered {
        GuoGuoPage::TPreviewOptions Options;
        IAdResourcePtr BannerAdv;
    };
    // The worker fills this before it posts the final step, and the main thread reads it after
    // that, so the two do not use it at the same time and no lock is needed.
    auto gathered = std::make_shared<TGathered>();
    // Settings are read here on the main thread; the worker receives finished values.
    const IGuoGuoServiceSettingsPtr settings = service->GetSettings();
    gathered->Options.ByCourier = settings->GetPrintType() == TGuoGuoPrintType::ByCourier;
    gathered->Options.Weight = settings->GetPackageWeight();
    gathered->Options.LicenseAccepted = FMain.LocalSettings().BoolByPath(LicenseKey, false);
    QPointer<TGuoGuoCommands> self(this);
    Workers().Post(
        [self, service, preview, gathered](TJob &) {
            const IShopItemPtr shop = service->GetShop();
            GuoGuoPage::TPreviewOptions &options = gathered->Options;
            options.HasShop = shop != nullptr;
            if (shop) {
                // The order is that of the list shown: the seller's own address, the one in the
                // preview, then those of the waybill subscriptions. Duplicates are not removed at
                // this point.
                if (TSplitAddress *own = shop->GetSeller().GetAddressEx())
                    options.SenderAddresses << own->GetFullAddress();
                options.SenderAddresses << preview->SenderAddress();
                for (const auto &[item, address] : SubscriptionAddresses(shop, QStringLiteral("*")))
                    options.SenderAddresses << address;
            }
            // The advertising is optional. A failure is logged and the page is built without it;
            // if the guide fails, the banner is not requested either.
            try {
                if (const IAdResourcePtr guide = service->GetAdResource(QStringLiteral("printGuide")))
                    options.PrintGuide = guide->Copy();
                gathered->BannerAdv = service->GetAdResource(QStringLiteral("bannerAdv"));
            } catch (const std::exception &e) {
                TLog::Warning(GuoGuoLogTag, QStringLiteral("读取菜鸟裹裹广告失败：%1").arg(ExceptionMessage(e)));
            }
            TMainThread::Post([self, preview, gathered] {
                // The selection may have changed while the worker ran. A preview that is no longer
                // the current one is dropped, otherwise a slow old result would overwrite the
                // newer page.
                if (!self || self->FPreview != preview)
                    return;
                // The option holds a bare pointer, so the shared pointer in gathered must live
                // until the page has been rendered.
                gathered->Options.BannerAdv = gathered->BannerAdv.get();
                const QString html = GuoGuoPage::PreviewPage(*preview, gathered->Options);
                // The page as shown, for the seller's support: beside the program's caches.
                QFile file(QDir(TAppPaths::CacheDir()).filePath(QStringLiteral("guoguo.html")));
                // When the folder or the file cannot be created, the copy is left out and the page
                // is shown all the same.
                if (QDir().mkpath(TAppPaths::CacheDir()) && file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    file.write(html.toUtf8());
                self->ShowPage(html);
            });
        },
        this);
}

// Fills the sender list again for the chosen waybill template: the template leads to its courier,
// and the courier to the matching subscriptions of the shop.
void TGuoGuoCommands::RefillSenders(const QString &templateCode)
{
    const IGuoGuoServicePtr service = Service();
    const IShopItemPtr shop = service ? service->GetShop() : nullptr;
    if (!shop)
        return;
    TAqApi q(FMain.Dm().MainConnection());
    q.SetSql(QStringLiteral("SELECT top_company_code, top_exts FROM top_logistics_company WHERE top_template_code = :code"))
        .Bind(QStringLiteral(":code"), templateCode)
        .Open();
    // An unknown template leaves the list on the page as it is.
    if (q.Eof())
        return;
    const QString companyCode = q.Data().FieldByName(QStringLiteral("top_company_code")).AsString();
    TJson exts;
    // Extra data that is empty or not valid JSON is replaced by a blank value, so the script is
    // still built.
    if (!exts.TryParse(q.Data().FieldByName(QStringLiteral("top_exts")).AsString().toUtf8()))
        exts = TJson();
    std::vector<GuoGuoPage::TSubscriptionAddress> addresses;
    for (const auto &[item, address] : SubscriptionAddresses(shop, companyCode)) {
        // A subscription without an owner counts as unknown, and its remaining number is shown.
        const IWaybillSubscribesPtr owner = item->GetOwner();
        const TLogisticsNodeType kind = owner ? owner->GetNodeType() : TLogisticsNodeType::lntUnknown;
        // For the two direct kinds the page shows "--" in place of the remaining count; the other
        // kinds show the number.
        const bool noBalance = kind == TLogisticsNodeType::lntDirect || kind == TLogisticsNodeType::lntDirectJoin;
        addresses.push_back({item->GetIdent(), item->GetIdent(), item->GetDisplayName(),
                             noBalance ? QStringLiteral("--") : QString::number(item->GetRemain()), address});
    }
    emit ScriptRequested(GuoGuoPage::SenderRefillScript(exts, addresses));
}

// ---- sending

std::optional<double> TGuoGuoCommands::ParseWeight(const QString &text)
{
    // The plain conversion comes first and settles the usual input; the character mapping below is
    // needed only when it fails. Qt reads the text in C locale style, so the decimal sign is a
    // point and "1,5" is refused.
    bool ok = false;
    double value = text.trimmed().toDouble(&ok);
    if (ok)
        return value;
    QString half = text;
    for (QChar &c : half) {
        // Chinese input methods produce full-width characters. U+FF01 to U+FF5E lie exactly 0xFEE0
        // above their ASCII forms, so "１．５" becomes "1.5"; the full-width space U+3000 is outside
        // that range and has its own case.
        if (c.unicode() == 0x3000)
            c = u' ';
        else if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E)
            c = QChar(ushort(c.unicode() - 0xFEE0));
    }
    // Empty text fails both attempts and gives nullopt, so callers that allow a blank must test
    // for it themselves.
    value = half.trimmed().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

QStringList TGuoGuoCommands::BenefitKeys() const
{
    QStringList keys;
    // Without a preview there are no keys, so no benefit can be accepted.
    if (FPreview)
        for (const TCaiNaioGuoGuoOrderBenefit &benefit : FPreview->Benefits())
            keys << benefit.Key();
    return keys;
}

// Returns true when the booking was started, not when it succeeded; the outcome arrives later in
// the callback. False means that nothing was started.
bool TGuoGuoCommands::Send(const TBoxes &boxes)
{
    const IGuoGuoServicePtr service = Service();
    // One booking at a time: FSending stays set until the callback runs, so a second click does
    // not book the same orders twice.
    if (!service || FSending)
        return false;
    // Switched on before the checks, so each early return below must switch it off again; after a
    // start the callback does so.
    emit SendFlashing(true);
    IMainPrompts &prompts = FMain.Prompts();
    if (!boxes.Ads) {
        prompts.Inform(Caption, QStringLiteral("继续之前，必需接受菜鸟裹裹服务协议"));
        emit SendFlashing(false);
        return false;
    }
    const IGuoGuoServiceSettingsPtr settings = service->GetSettings();
    const QString weightText = boxes.Weight.trimmed();
    const std::optional<double> weight = ParseWeight(weightText);
    // Blank and invalid are told apart: a blank field passes and keeps the weight already in the
    // settings, while text that is no number stops the booking.
    if (!weight && !weightText.isEmpty()) {
        prompts.Inform(Caption, QStringLiteral("打包重量不是有效的数值类型"));
        emit SendFlashing(false);
        return false;
    }
    // Stored only after both checks have passed. PreviewReady reads it back, so the next page
    // knows that the agreement was accepted.
    SaveSetting(LicenseKey, true);
    settings->SetSendAfterPrint(boxes.AutoSend);
    // Kept to the hundredth of a kilogram, the fraction below it cut off (1.239 → 1.23).
    if (weight)
        settings->SetPackageWeight(std::trunc(*weight * 100 + 1e-9) / 100);
    // Built from the preview's keys and not from the ticks, so a tick for a benefit that this
    // preview does not offer is dropped and the preview's order is kept.
    QStringList accepted;
    for (const QString &key : BenefitKeys())
        if (boxes.TickedBenefits.contains(key))
            accepted << key;
    settings->SetAcceptBenefits(accepted);

    FSending = true;
    // The results outlive this method in shared pointers: the worker writes them and the callback
    // reads them afterwards.
    auto precheck = std::make_shared<IGuoguoPrecheckResultPtr>();
    auto booked = std::make_shared<std::vector<IOrderItemPtr>>();
    QPointer<TGuoGuoCommands> self(this);
    // The check and the booking run in one job. A missing check result does not block the booking;
    // one that says the agreement is unsigned does, and booked then stays empty.
    Busy(QStringLiteral("正在预约上门取件……"),
         [service, precheck, booked] {
             *precheck = service->Precheck();
             if (!*precheck || (*precheck)->Signed())
                 *booked = service->PickupAndCall();
         },
         [self, precheck, booked](std::exception_ptr error) {
             if (!self)
                 return;
             // Reset before the error and signing branches, so the user can try again after either
             // of them.
             self->FSending = false;
             emit self->SendFlashing(false);
             if (error) {
                 TApplicationErrors::Handle(error, Caption);
                 return;
             }
             // Nothing has been booked here. The signing page opens only if the hook exists and
             // the user agrees; after signing, the user has to send again.
             if (*precheck && !(*precheck)->Signed()) {
                 TLog::Warning(GuoGuoLogTag, QStringLiteral("代扣协议已失效"));
                 if (self->FHooks.AskSign && self->FHooks.AskSign())
                     PostOpenUrl((*precheck)->SignUrl());
                 return;
             }
             self->Booked(*booked);
         });
    return true;
}

// Turns the orders that came back into one summary for the log, the status line and the user.
// Three orders, two sharing waybill W1 and one refused, give one booked parcel, W1, and one
// refusal.
void TGuoGuoCommands::Booked(const std::vector<IOrderItemPtr> &orders)
{
    QStringList waybills, refusals;
    for (const IOrderItemPtr &order : orders) {
        // A refusal is looked at first, so an order that has both a refusal and a waybill number
        // is reported as refused.
        const QString refusal = order->GetTags().Values(GuoGuoRefusalTag);
        const auto data = Supports<IGuoguoPickupData>(order);
        if (!refusal.isEmpty())
            refusals << QStringLiteral("包裹 %1：%2").arg(order->GetGroupNo(), refusal);
        else if (data && !data->GetWaybillNo().isEmpty() && !waybills.contains(data->GetWaybillNo()))
            waybills << data->GetWaybillNo();
    }
    // Orders of one parcel share the group number and may carry the same refusal, which gives
    // equal lines; the parcel is to be counted once.
    refusals.removeDuplicates();
    QString text = orders.empty() ? QStringLiteral("没有选中可寄件的订单")
                                  : QStringLiteral("已预约 %1 个包裹：%2").arg(waybills.size()).arg(waybills.join(QStringLiteral("，")));
    if (!refusals.isEmpty())
        text += QStringLiteral("；%1 个包裹未能预约（%2）").arg(refusals.size()).arg(refusals.join(QStringLiteral("；")));
    TLog::Info(GuoGuoLogTag, text);
    FMain.MarkStatus(text);
    // The hook receives the list even when it is empty. Without the hook an empty result is told
    // in the log and the status line only.
    if (FHooks.ShowGuoGuoSend)
        FHooks.ShowGuoGuoSend(orders);
    else if (!orders.empty())
        FMain.Prompts().Inform(Caption, text);
    ChangedOrders();
}

void TGuoGuoCommands::ChangedOrders()
{
    try {
        // Orders left selected would be picked up again by the next booking. If the release fails,
        // the signals below still have to go out, so the error is only logged.
        TMyTableXuanZhongApi(TTableNameEnum::top_trade).MyUnXuanZhongAll();
    } catch (const std::exception &e) {
        TLog::Warning(GuoGuoLogTag, QStringLiteral("释放选中订单失败：%1").arg(ExceptionMessage(e)));
    }
    FMain.Pool().Signal(QStringLiteral("Orders.Changed"));
    FMain.Pool().Signal(SelectionChanged);
}

void TGuoGuoCommands::OpenRecords(TRecordList list)
{
    const IGuoGuoServicePtr service = Service();
    // Without a service or a view to show the records in, the request is ignored silently.
    if (!service || !FHooks.ShowPageView)
        return;
    for (const TRecordEntry &entry : RecordLists()) {
        if (entry.List != list)
            continue;
        IPageViewAdapterPtr adapter;
        // The coupons come back under another interface and need a cast, which gives null if the
        // object cannot act as a page adapter.
        switch (list) {
        case TRecordList::LocalOrders: adapter = service->GetLocalOrders(); break;
        case TRecordList::PaymentOrders: adapter = service->GetPaymentOrders(); break;
        case TRecordList::Coupons: adapter = std::dynamic_pointer_cast<IPageViewAdapter>(service->GetCoupons()); break;
        case TRecordList::TieredPrices: adapter = service->GetTieredPrices(QString()); break;
        case TRecordList::ToBeUseTieredPrices: adapter = service->GetToBeUseTieredPrices(QString()); break;
        }
        FHooks.ShowPageView(entry.Caption, adapter, entry.Width);
        return;
    }
}

// ---- cancel, status, reprint

void TGuoGuoCommands::CancelOrder(const QString &orderId)
{
    // Only reads the reasons and opens the dialog; nothing is cancelled until SubmitCancel is
    // called with the choice made there.
    const IGuoGuoServicePtr service = Service();
    if (!service)
        return;
    auto reasons = std::make_shared<std::vector<TStringPair>>();
    QPointer<TGuoGuoCommands> self(this);
    Busy(QStringLiteral("正在读取取消原因……"), [service, reasons] { *reasons = service->GetCancelReasons(); },
         [self, orderId, reasons](std::exception_ptr error) {
             if (!self)
                 return;
             if (error) {
                 TApplicationErrors::Handle(error, Caption);
                 return;
             }
             if (self->FHooks.OpenCancelDialog)
                 self->FHooks.OpenCancelDialog(orderId, *reasons);
         });
}

// Returns true once the request is on its way, so a dialog may close then; whether the cancel was
// accepted is told later in a message.
bool TGuoGuoCommands::SubmitCancel(const QString &idText, int reasonIndex, const std::vector<TStringPair> &reasons)
{
    IMainPrompts &prompts = FMain.Prompts();
    const QString id = idText.trimmed();
    bool isNumber = false;
    // The number is used for the check alone and the id travels on as text. Empty text, letters
    // and values beyond 64 bits are all refused.
    id.toLongLong(&isNumber);
    if (!isNumber) {
        prompts.Inform(Caption, QStringLiteral("请输入有效的裹裹订单号"));
        return false;
    }
    // An index of -1, the usual value for no choice, is caught here before it is used to read the
    // list.
    if (reasonIndex < 0 || reasonIndex >= int(reasons.size())) {
        prompts.Inform(Caption, QStringLiteral("请选择取消原因。"));
        return false;
    }
    const IGuoGuoServicePtr service = Service();
    if (!service)
        return false;
    // The reason the seller chose travels with the request.
    const TStringPair reason = reasons[size_t(reasonIndex)];
    // A list, because the service answers per order, even though a single item is sent here.
    auto results = std::make_shared<std::vector<TGuoguoCancelResult>>();
    QPointer<TGuoGuoCommands> self(this);
    Busy(QStringLiteral("正在取消裹裹订单……"),
         [service, id, reason, results] { *results = service->Cancel({TGuoguoCancelItem::Create(id, reason.Key, reason.Value)}); },
         [self, id, results](std::exception_ptr error) {
             if (!self)
                 return;
             if (error) {
                 TApplicationErrors::Handle(error, Caption);
                 return;
             }
             // A cancel Cainiao refused says why; only a cancel it took is reported done.
             QStringList refused;
             for (const TGuoguoCancelResult &result : *results)
                 if (!result.Successed)
                     refused << QStringLiteral("订单 %1 取消失败：%2").arg(result.OrderId.isEmpty() ? id : result.OrderId,
                                                                    result.StatusMessage.isEmpty() ? result.StatusCode : result.StatusMessage);
             // An empty answer is treated as a failure; otherwise no refusal would be found and
             // the message would report success.
             if (results->empty())
                 refused << QStringLiteral("订单 %1 取消失败：菜鸟裹裹未返回结果").arg(id);
             const QString text = refused.isEmpty() ? QStringLiteral("订单取消完成") : refused.join(u'\n');
             TLog::Info(GuoGuoLogTag, text);
             self->FMain.Prompts().Inform(Caption, text);
             // Called after a refusal too, so the selection is released and the lists are
             // refreshed in both cases.
             self->ChangedOrders();
         });
    return true;
}

void TGuoGuoCommands::ShowOrderStatus(const QString &orderId)
{
    const IGuoGuoServicePtr service = Service();
    if (!service)
        return;
    // Filled on the worker; it stays null if the service returns no status.
    auto status = std::make_shared<IGuoGuoOrderStatusPtr>();
    QPointer<TGuoGuoCommands> self(this);
    Busy(QStringLiteral("正在查询订单进度……"), [service, orderId, status] { *status = service->GetStatus(orderId); },
         [self, orderId, status](std::exception_ptr error) {
             if (!self)
                 return;
             if (error) {
                 TApplicationErrors::Handle(error, Caption);
                 return;
             }
             // The reference stays valid because the callback holds the shared pointer. A null
             // status leaves the brackets in the message empty.
             const IGuoGuoOrderStatusPtr &found = *status;
             // The status as Cainiao describes it, its code when it gives no description.
             const QString text = !found ? QString() : found->StatusDescription().isEmpty() ? found->OrderStatus() : found->StatusDescription();
             self->FMain.Prompts().Inform(Caption, QStringLiteral("订单 ") + orderId + QStringLiteral(" 当前处于[") + text + QStringLiteral("]状态"));
         });
}

void TGuoGuoCommands::Reprint(const QString &orderId)
{
    const IGuoGuoServicePtr service = Service();
    if (!service)
        return;
    // The callback receives whatever the service returns, including an empty list, which then
    // shows as 0 orders when no hook is set.
    auto orders = std::make_shared<std::vector<IOrderItemPtr>>();
    QPointer<TGuoGuoCommands> self(this);
    Busy(QStringLiteral("正在读取面单……"), [service, orderId, orders] { *orders = service->Reprint(orderId); },
         [self, orders](std::exception_ptr error) {
             if (!self)
                 return;
             if (error) {
                 // The error goes to the prompts as text, while the other operations pass theirs
                 // to TApplicationErrors::Handle.
                 self->FMain.Prompts().Error(Caption, TApplicationErrors::Text(error));
                 return;
             }
             // Uses the same hook as a finished booking, so fetched labels take the same way
             // onward as new ones. ChangedOrders is not called, and the selection stays.
             if (self->FHooks.ShowGuoGuoSend)
                 self->FHooks.ShowGuoGuoSend(*orders);
             else
                 self->FMain.Prompts().Inform(Caption, QStringLiteral("面单已取回，共 %1 个订单").arg(orders->size()));
         });
}
