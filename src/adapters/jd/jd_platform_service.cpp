/*
 * Presents JD as one platform of the shop model: a single shared service supplies server lists,
 * signed URLs, a device id, encrypted mobile searches and the objects for shops, couriers,
 * waybills, goods and order types. RegisterJdPlatform creates it and puts it in the registry, both
 * under JdInstanceLock, and Instance returns it until UnregisterJdPlatform drops the reference.
 * Server lists are filled on first request, so even GetBaseUrl goes through GetServers. Shutdown
 * does its work once: the shops' jobs stop first, then the service's own, and the report lane goes
 * last.
 */
#include "adapters/jd/jd_platform_service.h"

#include "adapters/jd/jd_ext_attrs.h"
#include "adapters/jd/jd_keys.h"
#include "adapters/jd/jd_logistics_service.h"
#include "adapters/jd/jd_shop_item.h"
#include "adapters/jd/jd_waybill_service.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_servers.h"
#include "runtime/crypto.h"
#include "runtime/net_helpers.h"
#include "runtime/work_lane.h"
#include "runtime/workers.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cstdlib>

namespace {

std::mutex JdInstanceLock;
std::shared_ptr<TJDPlatformService> TheJdInstance;
bool JdRegistered = false;
std::atomic<bool> JdEnding{false};

std::vector<TPlatformServer> RelayServers()
{
    // The first two hosts carry their port; entry 8 is the second host without it; entries 9 to 13 repeat
    // entries 3 to 7.
    const QStringList hosts = JdKeys::RelayHosts();
    std::vector<TPlatformServer> servers;
    auto url = [](const QString &host) { return TPlatformServer::Create(QStringLiteral("http://") + host + QStringLiteral("/JopApi.php?")); };
    for (const QString &host : hosts)
        servers.push_back(url(host));
    // Seven hosts give 13 entries: 7 as listed, one with its port cut ("h:81" becomes "h"), then
    // hosts[2] to hosts[6] again. The size check keeps index 6 inside the list.
    if (hosts.size() >= 7) {
        servers.push_back(url(hosts[1].section(u':', 0, 0)));
        for (int i = 2; i < 7; ++i)
            servers.push_back(url(hosts[i]));
    }
    return servers;
}

// Fills a list only while it is empty, so later calls keep the entries and whichever server is
// active by then. An empty input returns before front() is reached.
void FillServers(const IShopServersPtr &list, const std::vector<TPlatformServer> &servers)
{
    const auto base = std::dynamic_pointer_cast<TBaseShopServers>(list);
    if (!base || base->GetCount() > 0 || servers.empty())
        return;
    std::vector<TPlatformServer> entries = servers;
    entries.front().States = pssRunning | pssPrimary;
    base->SetServers(entries);
    base->SetActiveIndex(0);
}

} // namespace

TJDShopService::~TJDShopService()
{
    Clear();
}

IShopItemPtr TJDShopService::CreateShop()
{
    // The service must already be owned by a shared_ptr; otherwise lock() yields null and the shop
    // is created with a null service.
    return TJDShopItem::Create(std::dynamic_pointer_cast<IShopService>(weak_from_this().lock()));
}

TJDPlatformService::TJDPlatformService() : TBaseShopPlatformService(QStringLiteral("Jop"), QStringLiteral("京东"))
{
    TWorkers &pool = Workers();
    // The handlers capture the bare this, so they must not outlive the object. The same pointer
    // goes in as the last argument and is what Shutdown later hands to Clear.
    FSubscriptions.push_back(pool.Wait(QStringLiteral("System.Login.Ok"), [this](TJob &job) { HandleLogin(true, job.Params()); }, this));
    FSubscriptions.push_back(pool.Wait(QStringLiteral("System.Login.Error"), [this](TJob &job) { HandleLogin(false, job.Params()); }, this));
    FSubscriptions.push_back(pool.Wait(QStringLiteral("Logger.SQL"), [this](TJob &job) { DoReportSQL(job.Params()); }, this));
}

TJDPlatformService::~TJDPlatformService()
{
    Shutdown();
}

bool JdProcessEnding()
{
    return JdEnding.load();
}

void TJDPlatformService::Shutdown()
{
    // Also run by the program's end, while the worker pool still stands: an instance the registry keeps
    // to the last may no longer reach it then.
    if (FShutDown.exchange(true))
        return;
    // On this path release() gives up the lane without running its destructor, and neither the
    // shops nor the pool are touched.
    if (JdProcessEnding()) {
        // The process's own objects go in an order of their own now: nothing runs any more.
        (void)FReportLane.release();
        return;
    }
    if (const IShopServicePtr shops = GetShopService())
        for (const IShopItemPtr &shop : *shops->GetSnapshot())
            if (const auto jd = std::dynamic_pointer_cast<TJDShopItem>(shop))
                jd->StopJobs();
    Workers().Clear(this, true);
    std::lock_guard lock(FReportLaneLock);
    FReportLane.reset();
}

std::shared_ptr<TJDPlatformService> TJDPlatformService::Instance()
{
    std::lock_guard lock(JdInstanceLock);
    return TheJdInstance;
}

QString TJDPlatformService::GetAppKey() const
{
    return JdKeys::AppKey();
}

QString TJDPlatformService::GetAppSecret() const
{
    return JdKeys::AppSecret();
}

IRegisteredExtAttrsPtr TJDPlatformService::GetRegisteredExtAttrs() const
{
    return JdExtAttrs();
}

QString TJDPlatformService::GetBaseUrl() const
{
    // GetServers is not const because it may fill the list; the cast lets this const getter
    // trigger that first fill. Without an active server the result is an empty string.
    auto *self = const_cast<TJDPlatformService *>(this);
    const IShopServersPtr servers = self->GetServers();
    const PPlatformServer active = servers ? servers->GetActiveServer() : nullptr;
    return active ? active->ServiceUrl : QString();
}

IShopServersPtr TJDPlatformService::GetServers()
{
    const IShopServersPtr servers = TBaseShopPlatformService::GetServers();
    FillServers(servers, RelayServers());
    return servers;
}

IShopServersPtr TJDPlatformService::GetImageServers()
{
    const IShopServersPtr servers = TBaseShopPlatformService::GetImageServers();
    std::vector<TPlatformServer> images;
    for (const QString &host : JdKeys::ImageHosts())
        images.push_back(TPlatformServer::Create(QStringLiteral("http://") + host + QStringLiteral("/imgzone/")));
    FillServers(servers, images);
    return servers;
}

// With secret S, "?b=2&A=1" is sorted to A, b and hashed as "SA1b2S"; without a query the text is
// "SS". Values are signed percent-decoded, so "%41" counts as "A". The stable sort keeps names
// that differ only in case, or not at all, in their URL order.
QString TJDPlatformService::CalcSign(const QString &url) const
{
    const qsizetype mark = url.indexOf(u'?');
    QList<QPair<QString, QString>> params;
    if (mark >= 0)
        params = QUrlQuery(url.mid(mark + 1)).queryItems(QUrl::FullyDecoded);
    std::stable_sort(params.begin(), params.end(), [](const auto &a, const auto &b) {
        return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
    });
    const QString secret = GetAppSecret();
    QString text = secret;
    for (const auto &[name, value] : params)
        text += name + value;
    text += secret;
    return QString::fromLatin1(Md5(text.toUtf8()).toHex().toUpper());
}

QString TJDPlatformService::SignUrl(const QString &url)
{
    const QString sign = QStringLiteral("sign=") + CalcSign(url);
    // "x" becomes "x?sign=...", "x?" becomes "x?sign=..." and "x?a=1" becomes "x?a=1&sign=...".
    // The relay addresses end in '?', so a bare one takes the sign directly.
    if (!url.contains(u'?'))
        return url + u'?' + sign;
    return url.endsWith(u'?') || url.endsWith(u'&') ? url + sign : url + u'&' + sign;
}

QString TJDPlatformService::GetDeviceId()
{
    // The adapter is read under the lock and only while no id is held, so parallel first callers
    // wait for one result and an id from SetDeviceId wins. Setting an empty id makes the next call
    // read the adapter again.
    std::lock_guard lock(FDeviceIdLock);
    if (FDeviceId.isEmpty())
        FDeviceId = FormatMacAddress(GetDefaultAdapterMac());
    return FDeviceId;
}

void TJDPlatformService::SetDeviceId(const QString &id)
{
    std::lock_guard lock(FDeviceIdLock);
    FDeviceId = id;
}

std::vector<std::pair<IShopItemPtr, QString>> TJDPlatformService::GetMobileSearch(const QString &mobile)
{
    std::vector<std::pair<IShopItemPtr, QString>> result;
    const IShopServicePtr shops = GetShopService();
    if (!shops)
        return result;
    const TShopListSnapshot list = shops->GetSnapshot();
    result.reserve(list->size());
    for (const IShopItemPtr &shop : *list) {
        if (!shop->GetIsClient())
            continue;
        const auto jd = std::dynamic_pointer_cast<IJdShopItem>(shop);
        if (!jd)
            continue;
        try {
            // Each shop enciphers the number itself, so the search text belongs to the shop it is
            // paired with. EncryptMobile runs before anything is added, so a throw leaves no
            // partial entry.
            result.emplace_back(shop, jd->EncryptMobile(mobile));
        } catch (const std::exception &) {
            // A shop whose keys or quota fail leaves the search to the others.
        }
    }
    return result;
}

ILogisticsServicePtr TJDPlatformService::CreateLogisticsService()
{
    return std::make_shared<TJdLogisticsService>();
}

IWaybillServicePtr TJDPlatformService::CreateWaybillService()
{
    return std::make_shared<TJdWaybillService>(std::dynamic_pointer_cast<IShopPlatformService>(weak_from_this().lock()));
}

IShopServicePtr TJDPlatformService::CreateShopService()
{
    return std::make_shared<TJDShopService>(std::dynamic_pointer_cast<IShopPlatformService>(weak_from_this().lock()));
}

IGoodsTypesPtr TJDPlatformService::CreateGoodsTypes()
{
    static const char *const names[] = {"普通", "生鲜常温", "填仓", "特配", "鲜活", "控温", "冷藏", "冷冻", "深冷"};
    auto types = std::make_shared<TBaseGoodsTypes>();
    // Ids are the array position plus one, 1 to 9 here; the bound must follow the array when a
    // name is added.
    for (int i = 0; i < 9; ++i)
        types->Add(std::make_shared<TBaseGoodsType>(i + 1, QString::fromUtf8(names[i])));
    return types;
}

IOrderTypesPtr TJDPlatformService::CreateOrderTypes()
{
    auto types = std::make_shared<TBaseOrderTypes>();
    types->Add(std::make_shared<TBaseOrderType>(QStringLiteral("22"), QStringLiteral("fixed"), QStringLiteral("POP"), 1));
    types->Add(std::make_shared<TBaseOrderType>(QStringLiteral("75"), QStringLiteral("fixed"), QStringLiteral("LOC"), 1));
    types->Add(std::make_shared<TBaseOrderType>(QStringLiteral("cod"), QStringLiteral("cod"), QStringLiteral("cod"), 16));
    return types;
}

void RegisterJdPlatform()
{
    std::lock_guard lock(JdInstanceLock);
    if (JdRegistered)
        return;
    JdRegistered = true;
    // Registered after the worker pool exists, so it runs before the pool goes at the process's end.
    static const bool endingNoted = (Workers(), std::atexit([] { JdEnding.store(true); }) == 0);
    (void)endingNoted;
    RegisterJdExtAttrs();
    // The result is dropped: the call fills GetEnv's static cache at start-up, and later log
    // records reuse that text.
    TJdSecurityAttrs::GetEnv();
    TheJdInstance = std::make_shared<TJDPlatformService>();
    ShopPlatformServices().Register(TheJdInstance);
}

void UnregisterJdPlatform()
{
    std::lock_guard lock(JdInstanceLock);
    // Shutdown is called explicitly because other owners may still hold the service, so dropping
    // this reference need not run its destructor. Clearing the flag lets a later
    // RegisterJdPlatform build a fresh instance.
    if (TheJdInstance)
        TheJdInstance->Shutdown();
    TheJdInstance.reset();
    JdRegistered = false;
}
