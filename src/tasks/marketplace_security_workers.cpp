/*
 * Reports what the client did (logins, orders sent out, order actions, SQL texts) to three
 * marketplaces, each in the form that marketplace takes. An upload gets one document whose members
 * are the kinds of fact; two workers pass it through a shared dispatcher, and the Douyin worker
 * walks it itself. Order facts are nested: target or action, then shop account, then lists of
 * order ids, with attributes marked by "@" among the accounts. Accounts are matched against the
 * platform's shops of the moment, and the reports leave through the gateway helper. Pinduoduo's
 * handlers log the failures of their requests, while Kuaishou's order and SQL requests and all of
 * Douyin's let them pass to the caller of the upload.
 */
#include "tasks/marketplace_security_workers.h"

#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "server/vlm_helper.h"

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>

namespace {

// Does not own the worker: the constructor stores it, the destructor withdraws it. Atomic because
// these steps and the readers may run on different threads.
std::atomic<TPddSecurityWorker *> ThePddWorker{nullptr};

// The marketplace's platform service; without its adapter the worker stays idle, which is said once.
IShopPlatformServicePtr PlatformOr(const IShopPlatformServicePtr &platform, const char *code)
{
    // A platform handed in wins over the registry; the registry is asked by code only when none
    // was given.
    const IShopPlatformServicePtr found = platform ? platform : ShopPlatformServices().ByCode(QString::fromLatin1(code));
    if (!found)
        TLog::Debug(QStringLiteral("安全审计"),
                    QStringLiteral("未注册店铺平台 %1，其安全审计不收集也不上报").arg(QString::fromLatin1(code)));
    // May be null. The shop helpers below accept that and answer with no shops, so the loops over
    // them do nothing.
    return found;
}

// Milliseconds since the epoch, read when an event is built, not when the fact happened. Douyin's
// order events use seconds instead.
qint64 NowMs()
{
    return TClock::Current().Now().toMSecsSinceEpoch();
}

// Attributes such as "@fields" and "@reason" lie beside the shop accounts in a group; a walker
// that did not skip them would look them up as accounts.
bool IsAttribute(const QString &key)
{
    return key.startsWith(u'@');
}

// The order ids of one shop entry: its stored lists joined and split again.
QStringList EntryIds(const TJson &entry)
{
    // One stored list may itself hold several ids: "1,2" and "3" join to "1,2,3" and give three
    // ids. Empty lists leave empty parts, which are dropped; repeated ids stay.
    QStringList lists;
    for (int i = 0; i < entry.Count(); ++i)
        lists << entry[i].AsString();
    return lists.join(u',').split(u',', Qt::SkipEmptyParts);
}

// The piece of at most size ids that starts at from. The last piece may be shorter: with 5 ids,
// from 4 and size 2 give one id.
QStringList Run(const QStringList &ids, int from, int size)
{
    return ids.mid(from, size);
}

// Copies the list out of the snapshot, so a caller loops over its own vector. Without a platform,
// a service or a snapshot the list is empty.
std::vector<IShopItemPtr> Shops(const IShopPlatformServicePtr &platform)
{
    const IShopServicePtr service = platform ? platform->GetShopService() : nullptr;
    if (!service)
        return {};
    const TShopListSnapshot snapshot = service->GetSnapshot();
    return snapshot ? *snapshot : std::vector<IShopItemPtr>{};
}

// Null when there is no platform or no shop service; callers have to check before they use the
// shop.
IShopItemPtr ShopByAccount(const IShopPlatformServicePtr &platform, const QString &account)
{
    const IShopServicePtr service = platform ? platform->GetShopService() : nullptr;
    return service ? service->ByPlatformAccount(account) : nullptr;
}

// A login without a "result" member counts as successful; only a stored value that reads as false
// makes it a failure.
bool LoginResult(const TJson &entry)
{
    const TJson *result = entry.Find(QStringLiteral("result"));
    return !result || result->AsBool();
}

// Falls back to "unknown error" when no message was stored, also for a login that succeeded, since
// callers ask for the text without looking at the result.
QString LoginMessage(const TJson &entry)
{
    const TJson *message = entry.Find(QStringLiteral("message"));
    return message ? message->AsString() : QStringLiteral("未知错误");
}

// Reads the bytes as UTF-8, so that Chinese error texts reach the log intact.
QString ErrorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Asks the helper for the token on every call instead of keeping it, so each report carries the
// one that is current.
QString Bearer()
{
    return QStringLiteral("Bearer ") + TVlmHelper::GetCurrent().PreLoginToken();
}

// Every shop entry of a "sendOrder" or "order" member: the target or action name, its group (with the
// attributes) and the entry's key and stored lists; afterGroup runs once the entries of a group are done.
void ForEachShopEntry(const TJson &groups,
                      const std::function<void(const QString &name, const QString &account, const TJson &entry)> &each,
                      const std::function<void()> &afterGroup = {})
{
    // The outer level is the target or action, the inner one its shop accounts. The group callback
    // also runs for a group that held only attributes, so it must cope with having nothing to do.
    // An exception from either callback ends the walk.
    for (int g = 0; g < groups.Count(); ++g) {
        const TJson &group = groups[g];
        for (int s = 0; s < group.Count(); ++s)
            if (!IsAttribute(group.NameAt(s)))
                each(groups.NameAt(g), group.NameAt(s), group[s]);
        if (afterGroup)
            afterGroup();
    }
}

// What an upload does with each kind of fact; a kind without a handler is dropped.
struct TFactHandlers {
    // The upload methods fill these by position and all four have the same type, so changing their
    // order would compile and still send facts to the wrong handler.
    std::function<void(const TJson &)> login, sends, orders, sql;
};

// The members of the taken document in their order, each to its handler; other members are ignored.
void WalkFacts(const TJson &document, const TFactHandlers &handlers)
{
    // Facts are handled in the order the document stores them, not in the order of the handlers.
    for (int i = 0; i < document.Count(); ++i) {
        const QString member = document.NameAt(i);
        const std::function<void(const TJson &)> *handler = member == QLatin1String("login")       ? &handlers.login
                                                            : member == QLatin1String("sendOrder") ? &handlers.sends
                                                            : member == QLatin1String("order")     ? &handlers.orders
                                                            : member == QLatin1String("sql")       ? &handlers.sql
                                                                                                   : nullptr;
        // Two different cases are tested: an unknown member leaves the pointer null, while a kind
        // that the worker does not report has an empty function, and calling that would throw.
        if (handler && *handler)
            (*handler)(document[i]);
    }
}

} // namespace

// ---- Pinduoduo ----

TPddSecurityWorker::TPddSecurityWorker(const IShopPlatformServicePtr &platform)
    : TBaseSecurityWorker(PlatformOr(platform, "Pdd"))
{
    // The worker built last becomes the current one.
    ThePddWorker.store(this);
}

TPddSecurityWorker::~TPddSecurityWorker()
{
    TPddSecurityWorker *self = this;
    // Clears the pointer only if it still names this worker. If A is built, then B, and A is
    // destroyed, the pointer goes on naming B. The local copy is needed because the exchange takes
    // the expected value by reference and may overwrite it.
    ThePddWorker.compare_exchange_strong(self, nullptr);
}

// Null before a worker is built and after the current one is destroyed.
TPddSecurityWorker *TPddSecurityWorker::Instance()
{
    return ThePddWorker.load();
}

// Reads every shop afresh and returns the platform account ids joined with commas; the caching is
// done by GetMallIdList.
QString TPddSecurityWorker::ComputeMallIdList() const
{
    QElapsedTimer timer;
    timer.start();
    QStringList ids;
    for (const IShopItemPtr &shop : Shops(Platform())) {
        // Shutdown ends the loop early, and the ids gathered so far are returned.
        if (Workers().IsShuttingDown())
            break;
        try {
            // Only shops with an id of their own that are marked as client shops are named in
            // reports.
            if (shop->GetId() == 0 || !shop->GetIsClient())
                continue;
            // An account id of 0 is no usable mall id and is left out.
            if (const qint64 id = shop->GetPlatformAccountId(); id != 0)
                ids << QString::number(id);
        } catch (const std::exception &) {
            // A shop that cannot be read is left out; the others still count.
        }
    }
    TLog::Debug(QStringLiteral("性能"), QStringLiteral("GetMallIdList %1 ms").arg(timer.elapsed()));
    return ids.join(u',');
}

QString TPddSecurityWorker::GetMallIdList()
{
    // The lock is held while the list is computed, so a second caller waits for the result instead
    // of reading all shops again. An empty text means "not computed yet", so as long as no shop
    // qualifies, each call looks again.
    std::lock_guard lock(FMallLock);
    if (FMallIdList.isEmpty())
        FMallIdList = ComputeMallIdList();
    return FMallIdList;
}

void TPddSecurityWorker::Upload(const TJson &document)
{
    // Shops are added and authorised while the program runs; each upload names the shops of its time.
    {
        // The inner block releases the lock before the facts are walked, because the handlers call
        // GetMallIdList, which takes the same lock.
        std::lock_guard lock(FMallLock);
        FMallIdList.clear();
    }
    // SQL texts are not part of Pinduoduo's audit.
    WalkFacts(document, {[this](const TJson &facts) { UploadLogins(facts); },
                         [this](const TJson &facts) { UploadOrders(facts, true); },
                         [this](const TJson &facts) { UploadOrders(facts, false); }, nullptr});
}

namespace {

// Turns the comma list into JSON numbers: "12,34" becomes [12,34], and an empty text an empty
// array.
TJson MallIds(const QString &list)
{
    TJson ids = TJson::Array();
    for (const QString &id : list.split(u',', Qt::SkipEmptyParts))
        ids.Add(TJson(id.toLongLong()));
    return ids;
}

} // namespace

// Sends one request per login, with a different method for success and for failure.
void TPddSecurityWorker::UploadLogins(const TJson &logins)
{
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    // The try encloses the whole loop, so the first request that throws ends the reporting of the
    // remaining logins; the error is logged and the other kinds of fact still follow.
    try {
        for (int i = 0; i < logins.Count(); ++i) {
            const TJson &entry = logins[i];
            const QString userId = entry.ValueByName(QStringLiteral("userId"));
            if (LoginResult(entry)) {
                // A successful login is reported only together with the malls it concerns. A
                // failed one needs none and goes up with an empty list.
                const QString mallIds = GetMallIdList();
                // Any one mall id makes a report; a short id is as much a shop as a long one.
                if (mallIds.isEmpty() || Workers().IsShuttingDown())
                    continue;
                helper.Rest(QStringLiteral("PddCloudSecurityEventTrackingLoginSuccess"),
                            {HttpPair("hardEnvInfo", TVlmHelper::GetCurrentHardwareInfos()),
                             HttpPair("mallIdList", MallIds(mallIds)), HttpPair("userId", userId, true, true, true),
                             HttpPair("userIp", helper.GetWanIp(), true, true, true)},
                            QStringLiteral("pinduoduo-v8"));
            } else {
                helper.Rest(QStringLiteral("PddCloudSecurityEventTrackingLoginFail"),
                            {HttpPair("@Authorization", Bearer()),
                             HttpPair("hardEnvInfo", TVlmHelper::GetCurrentHardwareInfos()),
                             HttpPair("loginMessage", entry.ValueByName(QStringLiteral("message")), true, true, true),
                             HttpPair("mallIdList", TJson::Array()), HttpPair("userId", userId, true, true, true),
                             HttpPair("userIp", helper.GetWanIp(), true, true, true)},
                            QStringLiteral("pinduoduo-v8"));
            }
        }
    } catch (const std::exception &e) {
        TLog::Info(QStringLiteral("多多云"), ErrorText(e));
    }
}

// Builds the events of all groups first and sends them in a single request. The flag chooses
// between orders sent to a target and actions done on orders.
void TPddSecurityWorker::UploadOrders(const TJson &groups, bool sends)
{
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    const QString host = helper.Config().Host(QStringLiteral("pinduoduo-v8"));
    const QString user = helper.GetUserName();
    const QString ip = helper.GetWanIp();
    // Computed once and shared, so all events of this request name the same malls.
    const TJson mallIds = MallIds(GetMallIdList());
    TJson events = TJson::Array();
    ForEachShopEntry(groups, [&](const QString &name, const QString &, const TJson &entry) {
        const QStringList ids = EntryIds(entry);
        // Cuts a shop's ids into events. If the limit were 100, 250 ids would start pieces at 0,
        // 100 and 200 and give events of 100, 100 and 50 ids. The limit must be above zero or the
        // loop would not advance. A shop without ids makes no event.
        for (int from = 0; from < ids.size(); from += IdsPerEvent) {
            TJson event = TJson::Object();
            event.Add("mallIdList", mallIds);
            // The same name is filed as the receiver of a send or as the action done, depending on
            // the flag.
            event.Add(sends ? "sendTo" : "operation", name);
            event.Add("pati", "client");
            event.Add("timestamp", NowMs());
            event.Add("url", QStringLiteral("https://") + host + u'/' + name);
            event.Add("userId", user);
            event.Add("userIp", ip);
            TJson list = TJson::Array();
            for (const QString &id : Run(ids, from, IdsPerEvent))
                list.Add(TJson(id));
            event.Add("orderList", list);
            events.Add(event);
        }
    });
    // Groups without any order id leave nothing to report, so no request is made.
    if (events.Count() == 0)
        return;
    // A failed request is logged and goes no further, so the walk can go on to the remaining kinds
    // of fact.
    try {
        helper.Rest(QStringLiteral("PddCloudSecurityEventTrackingBatchOrder"),
                    {HttpPair("eventType", qint64(sends ? 3 : 2)),
                     HttpPair("orderEvents", events.ToString(), true, true, true)},
                    QStringLiteral("pinduoduo-v8"));
        TLog::Debug(QStringLiteral("多多云"), QStringLiteral("[多多云]订单日志传送完成"));
    } catch (const std::exception &e) {
        TLog::Debug(QStringLiteral("多多云"), QStringLiteral("[多多云]订单日志传送失败:%1").arg(ErrorText(e)));
    }
}

// ---- Kuaishou ----

TKsSecurityWorker::TKsSecurityWorker(const IShopPlatformServicePtr &platform)
    : TBaseSecurityWorker(PlatformOr(platform, "Ks"))
{
}

// Looks the action's Chinese name up in the table, ignoring case: "导出订单" gives 9.
int TKsSecurityWorker::OperationCode(const QString &action)
{
    static const std::pair<const char16_t *, int> Codes[] = {{u"下载订单", 1}, {u"查看明文", 2}, {u"打印订单", 3},
                                                             {u"导出订单", 9}, {u"删除订单", 5}, {u"修订订单", 6},
                                                             {u"查询订单", 7}};
    for (const auto &[name, code] : Codes)
        if (action.compare(QString::fromUtf16(name), Qt::CaseInsensitive) == 0)
            return code;
    // Every action missing from the table shares this code, so a new action needs its own row to
    // be told apart.
    return 11;
}

// Packs the events as JSON text into one request. Errors are not caught here: the login upload
// catches them shop by shop, the order and SQL uploads let them through.
void TKsSecurityWorker::SendBatch(const QString &method, const TJson &events)
{
    Rest(QStringLiteral("KuaishouSecurityLogBatch"),
         {HttpPair("method", method, true), HttpPair("data", events.ToString(), true, true, true),
          HttpPair("@Authorization", Bearer())},
         QStringLiteral("kuaishou-v8"));
}

// All four kinds are reported here. An exception from the order or SQL handler ends the walk, and
// members after it are not sent.
void TKsSecurityWorker::Upload(const TJson &document)
{
    WalkFacts(document, {[this](const TJson &facts) { UploadLogins(facts); },
                         [this](const TJson &facts) { UploadOrders(facts, true); },
                         [this](const TJson &facts) { UploadOrders(facts, false); },
                         [this](const TJson &facts) { UploadSql(facts); }});
}

// Sends one batch per shop, holding every login: two shops and three logins make two requests of
// three events each.
void TKsSecurityWorker::UploadLogins(const TJson &logins)
{
    const QString ip = TVlmHelper::GetCurrent().GetWanIp();
    for (const IShopItemPtr &shop : Shops(Platform())) {
        // A shop without an own id, not marked as client or without a platform account id gets no
        // batch.
        if (shop->GetId() <= 0 || !shop->GetIsClient() || shop->GetPlatformAccountId() == 0)
            continue;
        // Started anew for each shop, because every event carries that shop's seller id.
        TJson events = TJson::Array();
        for (int i = 0; i < logins.Count(); ++i) {
            TJson event = TJson::Object();
            event.Add("userIp", ip);
            // Kuaishou seller ids outgrow 32 bits; the id goes up whole.
            event.Add("sellerId", shop->GetPlatformAccountId());
            event.Add("loginResult", LoginResult(logins[i]) ? "success" : "failed");
            event.Add("loginMessage", LoginMessage(logins[i]));
            event.Add("time", NowMs());
            events.Add(event);
        }
        // Caught inside the shop loop, so one shop's failure does not keep the others from being
        // reported.
        try {
            SendBatch(QStringLiteral("login"), events);
        } catch (const std::exception &e) {
            TLog::Info(QStringLiteral("快手"),
                       QStringLiteral("快手账号%1报告日志失败：%2").arg(shop->GetPlatformAccount(), ErrorText(e)));
        }
    }
}

// Collects events across shops into batches. The flag decides the fields of an event, the method
// name and when a batch leaves.
void TKsSecurityWorker::UploadOrders(const TJson &groups, bool sends)
{
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    const QString host = helper.Config().Host(QStringLiteral("kuaishou-v8"));
    // Asked for only when needed: send events carry no user address.
    const QString ip = sends ? QString() : helper.GetWanIp();
    const QString method = sends ? QStringLiteral("open") : QStringLiteral("order");
    // Both lambdas below work on this one batch by reference: the first fills it, the second
    // empties it.
    TJson batch = TJson::Array();
    auto each = [&](const QString &name, const QString &account, const TJson &entry) {
        // An event needs the seller id, so entries whose account no longer matches a shop are
        // skipped.
        const IShopItemPtr shop = ShopByAccount(Platform(), account);
        if (!shop)
            return;
        const QStringList ids = EntryIds(entry);
        for (int from = 0; from < ids.size(); from += IdsPerEvent) {
            TJson event = TJson::Object();
            event.Add("SellerId", shop->GetPlatformAccountId());
            event.Add("time", NowMs());
            if (sends) {
                // Targets may be written with backslashes; they become slashes so that the name
                // can serve as a URL path.
                const QString target = QString(name).replace(u'\\', u'/');
                // A target that starts with "http" is sent whole as the receiver and is also
                // appended to the gateway's own URL as the source. Any other target is a path on
                // the gateway host, and both fields hold the same URL.
                const bool web = target.startsWith(QLatin1String("http"));
                const QString local = QStringLiteral("http://") + host + u'/' + target;
                event.Add("sendToUrl", web ? target : local);
                event.Add("url", web ? QStringLiteral("http://") + host + QStringLiteral("/?source=") + target : local);
            } else {
                event.Add("userIp", ip);
                event.Add("url", QStringLiteral("http://") + host + u'/' + name);
                event.Add("operation", OperationCode(name));
            }
            event.Add("orderIds", Run(ids, from, IdsPerEvent).join(u','));
            batch.Add(event);
            // Checked after every added event, so a batch never grows beyond the limit, even in
            // the middle of one shop's ids.
            if (batch.Count() >= EventsPerBatch) {
                SendBatch(method, batch);
                batch = TJson::Array();
            }
        }
    };
    auto flush = [&] {
        if (batch.Count() > 0)
            SendBatch(method, batch);
        // Starting over keeps a later flush from sending the same events again.
        batch = TJson::Array();
    };
    // Order events go up action by action; send events only when a batch is full and after the last target.
    ForEachShopEntry(groups, each, sends ? std::function<void()>() : std::function<void()>(flush));
    // Sends the last partly filled batch of send events. For order events each group has already
    // been flushed, so this finds the batch empty and does nothing.
    flush();
}

void TKsSecurityWorker::UploadSql(const TJson &statements)
{
    // Kuaishou's audit asks for the statements the client runs against the orders, as they ran: the texts go
    // up unchanged, over the authenticated gateway, and nothing of the reply is run or stored. A seller with
    // no Kuaishou shop tells Kuaishou nothing.
    const std::vector<IShopItemPtr> shops = Shops(Platform());
    // One shop with an own id is enough; unlike the login upload, this does not ask whether it is
    // a client shop.
    if (std::none_of(shops.begin(), shops.end(), [](const IShopItemPtr &shop) { return shop && shop->GetId() > 0; }))
        return;
    TJson events = TJson::Array();
    // All statements go up in one batch; the limit on events per batch is not applied here.
    for (int i = 0; i < statements.Count(); ++i) {
        TJson event = TJson::Object();
        event.Add("type", "mssql");
        event.Add("sql", statements[i].AsString());
        event.Add("time", NowMs());
        events.Add(event);
    }
    if (events.Count() > 0)
        SendBatch(QStringLiteral("sql"), events);
}

// ---- Douyin ----

TDouyinSecurityWorker::TDouyinSecurityWorker(const IShopPlatformServicePtr &platform)
    : TBaseSecurityWorker(PlatformOr(platform, "Dou"))
{
}

// Looks up Douyin's word for an action, ignoring case. "查看明文" and "修订订单" share "view_order".
QString TDouyinSecurityWorker::OperationName(const QString &action)
{
    static const std::pair<const char16_t *, const char *> Names[] = {
        {u"下载订单", "download_order"}, {u"查看明文", "view_order"},  {u"打印订单", "print_order"},
        {u"导出订单", "export_order"},   {u"删除订单", "delete_order"}, {u"修订订单", "view_order"},
        {u"查询订单", "view_order_list"}};
    for (const auto &[name, operation] : Names)
        if (action.compare(QString::fromUtf16(name), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(operation);
    // Actions missing from the table are reported as downloads.
    return QStringLiteral("download_order");
}

// Takes the pairs by value and adds the device fields to its own copy, so the caller's object
// stays as it was.
void TDouyinSecurityWorker::SendEvent(const IShopItemPtr &shop, const QString &method, TJson pairs, qint64 eventTime)
{
    // Order events come here without a check of the looked-up shop, so entries with an unknown
    // account are dropped at this point.
    if (!shop)
        return;
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    // The same time goes up twice, inside the parameters and beside them. The caller chooses its
    // unit, as nothing is converted here.
    pairs.Add("operateTime", eventTime);
    pairs.Add("mac", helper.GetWanMac());
    pairs.Add("deviceType", "Windows");
    pairs.Add("deviceId", helper.GetDeviceId());
    // The shop is named by its own id, not by the platform account id that the Kuaishou events
    // carry.
    Rest(method, {HttpPair("eventTime", eventTime), HttpPair("params", pairs), HttpPair("shopId", shop->GetId())},
         QStringLiteral("douyin-v8"));
}

namespace {

// Ids stay strings, so long ones cannot lose digits as JSON numbers.
TJson IdArray(const QStringList &ids)
{
    TJson array = TJson::Array();
    for (const QString &id : ids)
        array.Add(TJson(id));
    return array;
}

} // namespace

// Walks the document without the shared dispatcher because it needs the group attributes, which
// the shared walk over shop entries skips. Errors from a request are not caught and end the
// upload.
void TDouyinSecurityWorker::Upload(const TJson &document)
{
    const TGatewayConfig config = TVlmHelper::GetCurrent().Config();
    // Send events build their URL from this host, made from the configured domain; order events
    // use the host that the configuration returns for the service.
    const QString firstHost = QStringLiteral("douyin-v8.") + config.domain;
    const QString secondHost = config.Host(QStringLiteral("douyin-v8"));
    for (int i = 0; i < document.Count(); ++i) {
        const QString member = document.NameAt(i);
        const TJson &facts = document[i];
        if (member == QLatin1String("login")) {
            // Each login is a separate request for each client shop: two shops and three logins
            // make six.
            for (const IShopItemPtr &shop : Shops(Platform())) {
                if (!shop->GetIsClient())
                    continue;
                for (int l = 0; l < facts.Count(); ++l) {
                    TJson pairs = TJson::Object();
                    pairs.Add("loginSuccess", LoginResult(facts[l]));
                    pairs.Add("loginMessage", LoginMessage(facts[l]));
                    pairs.Add("mobileSha256", "");
                    // Uses the time stored with the login; a missing or unreadable one becomes 0.
                    SendEvent(shop, QStringLiteral("DouyinAntispamUserLogin"), pairs,
                              facts[l].ValueByName(QStringLiteral("time")).toLongLong());
                }
            }
        } else if (member == QLatin1String("sendOrder") || member == QLatin1String("order")) {
            const bool sends = member == QLatin1String("sendOrder");
            for (int g = 0; g < facts.Count(); ++g) {
                const QString name = facts.NameAt(g);
                const TJson &group = facts[g];
                const QStringList fieldNames =
                    group.ValueByName(QStringLiteral("@fields")).split(u',', Qt::SkipEmptyParts);
                // Built once per group, because the fields belong to the target or action and are
                // the same for all its shops.
                TJson identify = TJson::Array();
                for (const QString &field : fieldNames) {
                    TJson item = TJson::Object();
                    if (sends) {
                        // In send facts a leading star marks a field as encrypted: "*phone" gives
                        // the name "phone" with encrypted true, "phone" the same name with false.
                        // All leading stars are removed, but the flag is read from the original
                        // text.
                        QString bare = field;
                        while (bare.startsWith(u'*'))
                            bare.remove(0, 1);
                        item.Add("name", bare);
                        item.Add("encrypted", field.startsWith(u'*'));
                    } else {
                        // For order actions the name is taken as it stands, and encrypted is
                        // always false.
                        item.Add("name", field);
                        item.Add("encrypted", false);
                    }
                    identify.Add(item);
                }
                for (int s = 0; s < group.Count(); ++s) {
                    if (IsAttribute(group.NameAt(s)))
                        continue;
                    const IShopItemPtr shop = ShopByAccount(Platform(), group.NameAt(s));
                    // Whole seconds, read once per shop entry.
                    const qint64 now = TClock::Current().Now().toSecsSinceEpoch();
                    TJson pairs = TJson::Object();
                    if (sends) {
                        const QString api = QString(name).replace(u'\\', u'/');
                        const QString url = QStringLiteral("http://") + firstHost + u'/' + api;
                        // The reason is stored per group and is optional; without one, "other" is
                        // reported.
                        const TJson *reason = group.Find(QStringLiteral("@reason"));
                        TJson sendTo = TJson::Object();
                        sendTo.Add("apiName", api);
                        sendTo.Add("gatewayName", "Vlm");
                        sendTo.Add("gatewayURL", url);
                        sendTo.Add("realURL", url);
                        sendTo.Add("sendReason", reason ? reason->AsString() : QStringLiteral("其它"));
                        sendTo.Add("identifyInfoList", identify);
                        TJson sendToList = TJson::Array();
                        sendToList.Add(sendTo);
                        pairs.Add("operation", "send");
                        // All ids of the entry go into this one event; they are not cut into
                        // pieces as for the other two marketplaces.
                        pairs.Add("orderIds", IdArray(EntryIds(group[s])));
                        pairs.Add("sendto", sendToList);
                        pairs.Add("url", url);
                        SendEvent(shop, QStringLiteral("DouyinAntispamOrderSend"), pairs, now);
                    } else {
                        // The report carries Douyin's word for the action, while the URL below
                        // keeps the action's original name.
                        pairs.Add("operation", OperationName(name));
                        pairs.Add("orderIds", IdArray(EntryIds(group[s])));
                        pairs.Add("identifyInfoList", identify);
                        pairs.Add("url", QStringLiteral("http://") + secondHost + u'/' + name);
                        SendEvent(shop, QStringLiteral("DouyinAntispamOrderQuery"), pairs, now);
                    }
                }
            }
        }
        // SQL texts are not part of Douyin's audit.
    }
}
