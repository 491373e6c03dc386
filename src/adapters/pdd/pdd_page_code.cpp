/*
 * Serves the page code from two cached values and refills them on demand. GetPddPageCode reads the
 * cache and, on a miss, hands over to FetchPddPageCode, which asks through the platform service
 * first and through the shop list second. Only a reply marked successful fills the cache; anything
 * else empties it.
 */
#include "adapters/pdd/pdd_page_code.h"

#include "adapters/pdd/pdd_platform_service.h"
#include "runtime/clock.h"
#include "runtime/date_time.h"
#include "runtime/log.h"

#include <algorithm>
#include <mutex>

namespace {

std::mutex PageCodeLock;
QString CachedPageCode;
qint64 PageCodeExpiry = 0;  // seconds on the monotonic clock

qint64 MonotonicSeconds()
{
    return TClock::Current().Ticks() / 1000;
}

// Tries the shops in snapshot order and returns the first reply that does not throw, even one that
// reports no success. A shop that throws is logged and passed over; a null TJson means no shop
// answered.
TJson AskAnyAuthorisedShop(TPinDuoDuoService &platform, const THttpPair &referer)
{
    const IShopServicePtr shops = platform.GetShopService();
    const TShopListSnapshot items = shops ? shops->GetSnapshot() : TShopListSnapshot();
    for (const IShopItemPtr &shop : items ? *items : std::vector<IShopItemPtr>()) {
        if (shop->GetId() == 0 || shop->GetIsClient() || shop->GetIsDeleting())
            continue;
        try {
            return shop->Rest(QStringLiteral("PddCloudIsvPageCode"), THttpPairs{referer});
        } catch (const std::exception &e) {
            TLog::Warning(QStringLiteral("拼多多"), QStringLiteral("店铺 %1 获取 PageCode 失败：%2").arg(shop->GetName(), QString::fromUtf8(e.what())));
        }
    }
    return TJson();
}

} // namespace

QString FetchPddPageCode()
{
    // Read before the call, so a slow call makes the stored expiry earlier, not later.
    const qint64 now = MonotonicSeconds();
    TJson reply;
    if (const auto platform = TPinDuoDuoService::Instance()) {
        THttpPair referer;
        referer.SetPair(QStringLiteral("httpReferer"), QStringLiteral("client"), true, false, true);
        reply = platform->RestByAnyShop(QStringLiteral("PddCloudIsvPageCode"), {referer});
        // The seller's first shop, authorised a moment ago and not yet this client's, reads its own data
        // in the wizard: with no client shop, any authorised one asks.
        if (reply.IsNull())
            reply = AskAnyAuthorisedShop(*platform, referer);
    }
    std::lock_guard lock(PageCodeLock);
    if (reply.IsObject() && reply.BoolByName(QStringLiteral("success"))) {
        CachedPageCode = reply.ValueByName(QStringLiteral("pageCode"));
        // Without an expiry the code is kept for the longest time; one already past is fetched again.
        const TDateTime expires = TDateTime::Parse(reply.ValueByName(QStringLiteral("expireTime")));
        // A code with 36000 s left is cut to 28800; one that expired 10 s ago gets 0, so it lapses
        // once the clock passes this second.
        const qint64 left = expires.IsSet() ? std::max<qint64>(0, TDateTime::Now().SecondsTo(expires))
                                            : PddPageCode::MaxLifetimeSeconds;
        PageCodeExpiry = now + std::min(PddPageCode::MaxLifetimeSeconds, left);
    } else {
        // The emptiness check in GetPddPageCode is enough to force a fetch, whatever expiry
        // remains.
        CachedPageCode.clear();
    }
    return CachedPageCode;
}

QString GetPddPageCode()
{
    {
        // The inner scope ends the lock before FetchPddPageCode, which takes the same
        // non-recursive mutex and would otherwise deadlock.
        std::lock_guard lock(PageCodeLock);
        if (!CachedPageCode.isEmpty() && PageCodeExpiry >= MonotonicSeconds())
            return CachedPageCode;
    }
    return FetchPddPageCode();
}

void ResetPddPageCode()
{
    std::lock_guard lock(PageCodeLock);
    CachedPageCode.clear();
    PageCodeExpiry = 0;
}
