/*
 * Runs a marketplace's shop authorisation and gives access to the objects that belong to it. An
 * authorisation opens the seller's browser and then polls a state address by delayed jobs, each
 * poll either scheduling the next or ending the wait through the AfterAuthentication callback or
 * the adapter's HandleAuthResult. A generation number shared by starting, cancelling and polling
 * tells a current poll from an outdated one. Shop lists, type lists and services are created on
 * first request and kept. Two helpers work across the shop list: a parallel receiver search and a
 * gateway call that moves from shop to shop.
 */
#include "platform/shops/shop_platform_service.h"

#include "platform/couriers/logistics_service.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/session/platform_runtime.h"
#include "platform/shops/shop_capabilities.h"
#include "runtime/workers.h"
#include "runtime/clock.h"
#include "runtime/crypto.h"
#include "runtime/log.h"

#include <QUrl>

#include <mutex>

namespace {

const QString AuthTag = QStringLiteral("店铺授权");

} // namespace

QString NewAuthState()
{
    // The array has 53 elements with its closing zero; drawing below 52 keeps that zero out of the
    // state.
    static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // The state ties the seller's browser session to this client: it must not be guessable.
    QString state;
    state.reserve(32);
    for (int i = 0; i < 32; ++i)
        state += QLatin1Char(Letters[RandomBelow(52)]);
    return state;
}

TBaseShopPlatformService::TBaseShopPlatformService(const QString &code, const QString &name)
    : TBaseShopIdent(code, name, false)
{
}

TBaseShopPlatformService::~TBaseShopPlatformService()
{
    // Polls hold the service only weakly, so one that fires from here on does nothing; clearing
    // the job also takes it off the runtime's schedule.
    if (FAuthJob.load() != 0)
        CancelAuth();
}

void TBaseShopPlatformService::BeginNewAuth()
{
    BeginAuth(NewAuthState());
}

void TBaseShopPlatformService::BeginAuth(const QString &state)
{
    const QString url = BuildAuthorizeUrl(state);
    FLastAuthUrl = url;
    FLastAuthState = state;
    PostOpenUrl(url);
    FAuthStartTick = TClock::Current().Ticks();
    // Must come before the poll is scheduled: it drops the previous wait's job and raises the
    // generation, which the next line reads. In the opposite order the new poll would carry an
    // outdated generation and stop at its first check.
    CancelAuth();
    ScheduleAuthPoll(FAuthGeneration.load(), state);
}

void TBaseShopPlatformService::CancelAuth()
{
    // Raising the generation comes first, because a poll that is already running can't be stopped
    // by clearing its job; it notices the new number instead. The exchange hands the job id to one
    // caller only, so two cancels don't both clear it.
    ++FAuthGeneration;
    const qint64 job = FAuthJob.exchange(0);
    if (job != 0)
        TPlatformRuntime::Current().ClearJob(job);
}

void TBaseShopPlatformService::ScheduleAuthPoll(quint64 generation, const QString &state)
{
    // A waiting poll must not keep the service alive. Once it fires, the locked pointer holds the
    // service until the poll has finished.
    const std::weak_ptr<IInterface> self = weak_from_this();
    // The interval is in seconds and the delay in milliseconds: the default 7 gives 7000.
    FAuthJob = TPlatformRuntime::Current().Delay(
        [this, self, generation, state] {
            if (const IInterfacePtr alive = self.lock())
                DoFetchAuthResult(generation, state);
        },
        FStateFetchInterval * 1000);
}

void TBaseShopPlatformService::DoFetchAuthResult(quint64 generation, const QString &state)
{
    if (generation != FAuthGeneration.load())
        return;
    TPlatformRuntime &runtime = TPlatformRuntime::Current();
    const QString url = GetBaseUrl() + QStringLiteral("/authstate.php?state=")
                        + QString::fromLatin1(QUrl::toPercentEncoding(state));
    TPlatformRuntime::THttpResult reply;
    try {
        reply = runtime.HttpGet(url);
    } catch (const std::exception &e) {
        TLog::Warning(AuthTag, QStringLiteral("获取认证状态失败:") + ExceptionMessage(e));
        DeliverAuthError({-1, QStringLiteral("获取认证状态时发生未知错误"), ExceptionMessage(e)});
        return;
    }
    // The request may have taken a while, and a cancel or a new BeginAuth in the meantime makes
    // this reply outdated. It is dropped without calling anyone.
    if (generation != FAuthGeneration.load())
        return;
    if (reply.Status != 200) {
        // The status stays readable in the code: a 502 is reported as HttpStatusBase - 502.
        DeliverAuthError({ShopErrorCode::HttpStatusBase - reply.Status,
                          QStringLiteral("获取认证状态时出错，HTTP 状态码为 ") + QString::number(reply.Status),
                          QStringLiteral("请与客服人员联系，以获取技术支持。")});
        return;
    }
    const TJson result = TJson::Parse(reply.Body);
    // A reply without a code counts as -1 and so ends the wait as an error below.
    const int code = int(result.IntByName(QStringLiteral("code"), -1));
    if (code == -4) {
        // Code -4 keeps the wait going under the same generation. The limit is tested only when a
        // reply arrives: at 599000 ms another poll is still scheduled, and if that one gets -4 at
        // about 606000 ms it reports the timeout.
        if (TClock::Current().Ticks() - FAuthStartTick <= AuthWaitLimitMs)
            ScheduleAuthPoll(generation, state);
        else
            DeliverAuthError({ShopErrorCode::AuthTimeout, QStringLiteral("等待用户完成认证超时。"), QString()});
        return;
    }
    if (code == 0) {
        // The lambda borrows the local result by reference, so this depends on RunInMainThread
        // returning only after the lambda has run. The same holds in DeliverAuthError.
        runtime.RunInMainThread([this, &result] {
            try {
                HandleAuthResult(result);
            } catch (const std::exception &e) {
                // A failed step of the adapter reaches the caller as the result, like every other failure.
                TLog::Error(AuthTag, QStringLiteral("处理认证结果失败:") + ExceptionMessage(e));
                const auto *shop = dynamic_cast<const EShopException *>(&e);
                // A shop exception keeps its own code and texts; any other exception becomes code
                // -1 with its message.
                const TShopErrorData data = shop ? shop->ErrorData() : TShopErrorData{-1, ExceptionMessage(e), {}};
                if (FAfterAuthentication)
                    FAfterAuthentication(GetShopService(), data, nullptr);
            }
        });
        return;
    }
    DeliverAuthError({code, result.ValueByName(QStringLiteral("hint"), QStringLiteral("获取认证状态时发生未知错误")),
                      result.ValueByName(QStringLiteral("help"))});
}

void TBaseShopPlatformService::DeliverAuthError(const TShopErrorData &result)
{
    TPlatformRuntime::Current().RunInMainThread([this, &result] {
        if (FAfterAuthentication)
            FAfterAuthentication(GetShopService(), result, nullptr);
    });
}

// Creation waits for the first call because the factory is virtual: called from the constructor,
// it would not reach an adapter's override. The other getters that use a Create method follow the
// same pattern.
IOrderTypesPtr TBaseShopPlatformService::GetOrderTypes()
{
    if (!FOrderTypes)
        FOrderTypes = CreateOrderTypes();
    return FOrderTypes;
}

IGoodsTypesPtr TBaseShopPlatformService::GetGoodsTypes()
{
    if (!FGoodsTypes)
        FGoodsTypes = CreateGoodsTypes();
    return FGoodsTypes;
}

IShopServicePtr TBaseShopPlatformService::GetShopService()
{
    if (!FShopService)
        FShopService = CreateShopService();
    return FShopService;
}

ILogisticsServicePtr TBaseShopPlatformService::GetLogisticsService()
{
    if (!FLogisticsService)
        FLogisticsService = CreateLogisticsService();
    return FLogisticsService;
}

IShopServersPtr TBaseShopPlatformService::GetServers()
{
    if (!FServers)
        FServers = std::make_shared<TBaseShopServers>();
    return FServers;
}

IShopServersPtr TBaseShopPlatformService::GetImageServers()
{
    if (!FImageServers)
        FImageServers = std::make_shared<TBaseShopServers>();
    return FImageServers;
}

QString TBaseShopPlatformService::MergeImageUrl(const QString &url)
{
    const IShopServersPtr servers = GetImageServers();
    return servers ? servers->MergeUrl(url) : url;
}

IGoodsCategoriesPtr TBaseShopPlatformService::GetCategories()
{
    if (!FCategories)
        FCategories = std::make_shared<TBaseGoodsCategories>();
    return FCategories;
}

IWaybillServicePtr TBaseShopPlatformService::GetWaybillService()
{
    // While the factory answers nullptr nothing is kept, so each call asks it again.
    if (!FWaybillService)
        FWaybillService = CreateWaybillService();
    return FWaybillService;
}

QStringList TBaseShopPlatformService::SearchClientShops(const QString &recvName, const QString &recvMobile,
                                                       const QString &recvPhone, const QString &buyerNick, int hours, int workers)
{
    const TDateTime stop = TDateTime::Now();
    // 24 hours give a start 86400 seconds before stop. Widening to qint64 before multiplying keeps
    // large hour counts from overflowing an int.
    const TDateTime start = stop.AddSeconds(-qint64(hours) * 3600);
    std::mutex resultLock;
    QStringList result;
    TJobGroup group;
    const IShopServicePtr shops = GetShopService();
    const TShopListSnapshot items = shops ? shops->GetSnapshot() : TShopListSnapshot();
    // The loop runs over a copy of the snapshot's pointers, or over an empty list when there is no
    // snapshot.
    for (const IShopItemPtr &shop : items ? *items : std::vector<IShopItemPtr>()) {
        if (!shop || shop->GetStatus() == TShopStatus::ssExpired || !shop->GetIsClient())
            continue;
        const auto search = std::dynamic_pointer_cast<IOrderReceiverSearch>(shop);
        if (!search)
            continue;
        // The job copies the shop and search pointers, which keeps the shop alive, but refers to
        // the local lock and result. The method therefore must not return before WaitFor.
        group.Add([=, this, &resultLock, &result](TJob &) {
            try {
                const QStringList found = search->SearchByReceiver(recvName, recvMobile, start, stop, recvPhone, buyerNick);
                // Locked only after the search is done, so shops search in parallel and just the
                // appending is serialised. Numbers found by several shops are not merged.
                std::lock_guard lock(resultLock);
                result << found;
            } catch (const std::exception &e) {
                // One shop that cannot search does not spoil the others' answers.
                TLog::Warning(GetCode(), QStringLiteral("店铺 %1 按收件人查找订单失败：%2").arg(shop->GetName(), ExceptionMessage(e)));
            }
        });
    }
    if (group.Count() == 0)
        return result;
    group.Run(workers);
    group.WaitFor();
    return result;
}

TJson TBaseShopPlatformService::RestByAnyShop(const QString &method, const THttpPairs &params, const QString &gateway)
{
    const IShopServicePtr shops = GetShopService();
    if (!shops)
        return TJson();
    const TShopListSnapshot items = shops->GetSnapshot();
    for (const IShopItemPtr &shop : *items) {
        if (shop->GetId() == 0 || !shop->GetIsClient() || shop->GetIsDeleting())
            continue;
        try {
            // The first call that doesn't throw ends the loop, even if its data is null, so a null
            // answer doesn't prove that every shop failed. As each failure passes the same call
            // on, it may be sent once per usable shop.
            return shop->Rest(method, params, gateway);
        } catch (const std::exception &e) {
            TLog::Warning(GetCode(), QStringLiteral("店铺 %1 调用 %2 失败，改用下一个店铺:%3")
                                         .arg(shop->GetName(), method, ExceptionMessage(e)));
        }
    }
    return TJson();
}

ILogisticsServicePtr TBaseShopPlatformService::CreateLogisticsService()
{
    // An empty courier list: adapters fill theirs from the marketplace, a table or a courier list file.
    return std::make_shared<TBaseLogisticsService>();
}

IShopServicePtr TBaseShopPlatformService::CreateShopService()
{
    // The shop list receives its platform through weak_from_this, which works only when a
    // shared_ptr already owns this object; before that, the list would get a null platform. The
    // cast has to be dynamic because IInterface is a virtual base.
    return std::make_shared<TBaseShopService>(
        std::dynamic_pointer_cast<IShopPlatformService>(weak_from_this().lock()));
}

IGoodsTypesPtr TBaseShopPlatformService::CreateGoodsTypes()
{
    return std::make_shared<TBaseGoodsTypes>();
}

IOrderTypesPtr TBaseShopPlatformService::CreateOrderTypes()
{
    return std::make_shared<TBaseOrderTypes>();
}

IGoodsCategoriesPtr TBaseShopPlatformService::CreateCategories()
{
    return std::make_shared<TBaseGoodsCategories>();
}

IWaybillServicePtr TBaseShopPlatformService::CreateWaybillService()
{
    // The base has no waybill service, so callers of GetWaybillService must expect nullptr unless
    // an adapter overrides this.
    return nullptr;
}

IShopPlatformServicePtr PlatformOfShop(const IShopItemPtr &shop)
{
    // A null shop and a shop without a list both lead to nullptr, so callers need to test only the
    // result.
    const IShopServicePtr shops = shop ? shop->GetShopService() : nullptr;
    return shops ? shops->GetPlatformService() : nullptr;
}
