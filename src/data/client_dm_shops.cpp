// client_dm_shops.cpp — the data module's shop loader: the rows of "top_shop" and their "top_attrs" values
// turned into the platform's shop objects, and the handlers that keep the table in step with the model.
#include "data/client_dm.h"

#include "data/query/database_provider.h"
#include "data/connection/db_signals.h"
#include "platform/areas/contact_data.h"
#include "platform/helpers/local_settings.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/model/simple_interface.h"
#include "runtime/log.h"
#include "runtime/workers.h"

#include <exception>
#include <functional>
#include <initializer_list>

namespace {

// Log tag for everything this loader reports.
const QString ShopsTag = QStringLiteral("ClientDm");
// Set to "1" on a shop once its token topic has been handed out, so that loading the table again
// does not ask for the same subscription twice.
const QString TokenSubscribedTag = QStringLiteral("TokenSubscribed");
// Set to "1" while the shop's push topic is subscribed. ApplyPushSettings sets it, and later reads
// it to know which topics to give up.
const QString SubscribedTag = QStringLiteral("Subscribed");

bool TableExists(TfrmClientDm &dm, const QString &table)
{
    // The dialect's query is expected to answer with the table's own name. Any other answer, an
    // empty one included, counts as a missing table.
    return dm.QueryValue(dm.Dialect().TableExistsSql(), {{QStringLiteral(":name"), table}}).toString() == table;
}

// The first entry of the account's shop list for that nick and kind (exact), or nullptr.
const TJson *ShopListEntry(const TJson &list, const QString &nick, const QString &kind)
{
    // AddShops passes on whatever the source's text parses to, so anything but an array is treated
    // as a list without entries.
    if (!list.IsArray())
        return nullptr;
    for (int i = 0; i < list.Count(); ++i) {
        // The result points into the list, so it can be used only while the caller's list lives.
        const TJson &entry = list[i];
        if (entry.ValueByName(QStringLiteral("top_seller_nick")) == nick
            && entry.ValueByName(QStringLiteral("top_shop_kind")) == kind)
            return &entry;
    }
    return nullptr;
}

// A time that is missing, null or unreadable becomes the present moment, so the token counts as
// run out: ApplyPushSettings wants an expiry strictly later than now. An entry without
// "top_session_end" read at 10:00 gets 10:00 and fails that test at 10:01.
TDateTime EntryTime(const TJson &entry, const QString &name)
{
    const TJson *value = entry.Find(name);
    if (!value || value->IsNull())
        return TDateTime::Now();
    const TDateTime time = TDateTime::Parse(value->AsString());
    return time.IsZero() ? TDateTime::Now() : time;
}

// Tokens and the fake flag of the shop list; true when the shop's token topic is still to be subscribed.
bool ApplyShopListEntry(const IShopItemPtr &shop, const TJson &entry)
{
    // Tokens and times are written on every load, before the tag is looked at, so a shop already
    // subscribed still gets its fresh ones.
    shop->SetAccessToken(entry.ValueByName(QStringLiteral("top_session_key")));
    shop->SetAccessTokenExpireTime(EntryTime(entry, QStringLiteral("top_session_end")));
    shop->SetRefreshToken(entry.ValueByName(QStringLiteral("top_refresh_key")));
    shop->SetRefreshTokenExpireTime(EntryTime(entry, QStringLiteral("top_refresh_end")));
    // The value is JSON kept inside a string, hence the second parse. Without it, or without
    // "isFake" in it, the flag is set to false rather than left as it was.
    const TJson *ex = entry.Find(QStringLiteral("top_platform_ex"));
    bool fake = false;
    if (ex && ex->IsString())
        fake = TJson::Parse(ex->AsString()).BoolByName(QStringLiteral("isFake"), false);
    shop->SetIsFake(fake);
    // The tag is checked and set in one go: the first load returns true and the next ones false,
    // which keeps the topic list free of repeats.
    if (shop->GetTags().Values(TokenSubscribedTag) == QStringLiteral("1"))
        return false;
    shop->GetTags().SetValue(TokenSubscribedTag, QStringLiteral("1"));
    return true;
}

// A column of the row and what it sets; a column the table lacks (older databases) sets nothing.
struct TColumnRule {
    const char *Column;
    // Called before ApplyColumns returns, so the rules below may capture the row and the shop by
    // reference.
    std::function<void(const TField &field)> Apply;
};

// Rules run in the order listed. A column that is present is applied whatever it holds, so a
// reload overwrites the earlier value.
void ApplyColumns(const TDataSet &ds, std::initializer_list<TColumnRule> rules)
{
    for (const TColumnRule &rule : rules) {
        const QString column = QString::fromLatin1(rule.Column);
        if (ds.HasField(column))
            rule.Apply(ds.FieldByName(column));
    }
}

// A column the table lacks reads as empty text, so callers need no check of their own.
QString ColumnText(const TDataSet &ds, const char *name)
{
    const QString column = QString::fromLatin1(name);
    return ds.HasField(column) ? ds.FieldByName(column).AsString() : QString();
}

// Where the pollers stood when the program last ended: a restart goes on from there.
void LoadPollState(const TDataSet &ds, IShopItem &shop)
{
    // A reference to the shop's own state: the rules below write straight into it. Only "top_type"
    // goes to the shop itself.
    TShopPollState &state = *shop.GetPollState();
    ApplyColumns(ds, {
        {"top_poll_order", [&](const TField &f) { state.SeqNo = f.AsInteger(); }},
        {"top_type", [&](const TField &f) { shop.SetShopType(f.AsInteger()); }},
        {"top_poll_last_start", [&](const TField &f) { state.LastStart = f.AsDateTime(); }},
        {"top_poll_last_stop", [&](const TField &f) { state.LastStop = f.AsDateTime(); }},
        {"top_poll_block_page", [&](const TField &f) { state.BlockPage = f.AsInteger(); }},
        {"top_poll_block_start", [&](const TField &f) { state.BlockStart = f.AsDateTime(); }},
        {"top_poll_block_stop", [&](const TField &f) { state.BlockStop = f.AsDateTime(); }},
        {"top_last_refund_stop", [&](const TField &f) { state.LastRefundStop = f.AsDateTime(); }},
    });
}

// Fills the contact data of the seller and the shop's own name, address on the web and platform
// account id from one row.
void LoadSeller(const TDataSet &ds, IShopItem &shop)
{
    TContactData &seller = shop.GetSeller();
    ApplyColumns(ds, {
        {"top_seller_name", [&](const TField &f) { seller.SetName(f.AsString()); }},
        {"top_seller_phone", [&](const TField &f) { seller.SetPhone(f.AsString()); }},
        {"top_seller_mobile", [&](const TField &f) { seller.SetMobile(f.AsString()); }},
        {"top_seller_address", [&](const TField &f) {
             // The full address is put together here, state first and street last. The rule hangs
             // on "top_seller_address": in a table without that column no address is set, even
             // where the other three exist. An empty part keeps its space, so the pieces stay in
             // place.
             seller.SetAddress(QStringList{ColumnText(ds, "top_seller_state"), ColumnText(ds, "top_seller_city"),
                                           ColumnText(ds, "top_seller_district"), f.AsString()}
                                   .join(u' '));
         }},
        {"top_seller_zip", [&](const TField &f) { seller.SetPostCode(f.AsString()); }},
        {"top_shop_name", [&](const TField &f) { shop.SetName(f.AsString()); }},
        {"top_shop_url", [&](const TField &f) { shop.SetShopUrl(f.AsString()); }},
        {"top_seller_id", [&](const TField &f) {
             // The id is stored as text. " 2201 " gives 2201, while empty, non-numeric or too
             // large text gives 0, the value StoreSellerId takes as "not known".
             bool ok = false;
             const qint64 id = f.AsString().trimmed().toLongLong(&ok);
             shop.SetPlatformAccountId(ok ? id : 0);
         }},
    });
}

// The shop is marked as loading while its row is read, and ready again however the reading ended.
class TLoadingScope {
public:
    explicit TLoadingScope(IShopItem &shop) : FShop(shop) { FShop.BeginLoading(); }
    ~TLoadingScope() { FShop.EndLoading(); }
    // A copy would call EndLoading a second time for one BeginLoading.
    TLoadingScope(const TLoadingScope &) = delete;
    TLoadingScope &operator=(const TLoadingScope &) = delete;

private:
    // Not owned: the shop has to outlive the scope.
    IShopItem &FShop;
};

// False for a row no registered platform takes.
bool LoadShopRow(const TDataSet &ds, const TJson &shopList, QStringList &topics)
{
    const QString kind = ds.FieldByName(QStringLiteral("top_shop_kind")).AsString();
    // The row's kind is the platform's code. Rows of a platform not registered here are passed
    // over, and AddShops goes on with the next.
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(kind);
    if (!platform)
        return false;
    const IShopServicePtr shops = platform->GetShopService();
    if (!shops)
        return false;
    const QString nick = ds.FieldByName(QStringLiteral("top_seller_nick")).AsString();
    // Looked up before adding, so loading the table again updates the existing object instead of
    // making a second one for the same account.
    IShopItemPtr shop = shops->ByPlatformAccount(nick);
    if (!shop) {
        shop = shops->Add();
        if (!shop)
            return false;
        shop->SetPlatformAccount(nick);
    }
    // Declared after the shared pointer, so it is destroyed first and the shop is still alive when
    // EndLoading runs. Every return or exception from here on passes through it.
    TLoadingScope loading(*shop);
    shop->SetIsClient(true);
    LoadPollState(ds, *shop);

    // Shops absent from the account's list keep the tokens they have. For one that is in it, the
    // topic reads "/Tokens/<platform code>/<nick>", the shape DoShopDataChanged takes apart again.
    if (const TJson *entry = ShopListEntry(shopList, shop->GetPlatformAccount(), platform->GetCode()))
        if (ApplyShopListEntry(shop, *entry))
            topics << QStringLiteral("/Tokens/%1/%2").arg(platform->GetCode(), shop->GetPlatformAccount());

    LoadSeller(ds, *shop);
    const QString code = ColumnText(ds, "top_jcod_uid");
    // Replaced rather than appended, so loading again after an edit leaves one current value.
    if (!code.isEmpty())
        shop->GetTags().SetValue(QStringLiteral("CustomerCode"), code);
    return true;
}

// Attaches the rows of "top_attrs" to shops already loaded, so it has to run after the loop over
// "top_shop". Rows whose shop is not found are skipped.
void LoadShopAttributes(TfrmClientDm &dm)
{
    // The order by id decides between duplicates: of two rows with the same shop and type, the
    // later one replaces the earlier.
    TDataSetPtr ds = dm.NewDataSet(QStringLiteral("select src_key seller_nick,type_id,val from top_attrs "
                                                  "where src_table=:t order by top_attrs_id"),
                                   {{QStringLiteral(":t"), QStringLiteral("top_shop")}});
    for (; !ds->Eof(); ds->Next()) {
        const QString key = ds->Field(0).AsString();
        // The key is "<platform code>/<nick>", split at the first slash only, so a nick may
        // contain slashes itself: "X/a/b" gives platform "X" and nick "a/b".
        const qsizetype slash = key.indexOf(u'/');
        if (slash < 0)
            continue;
        const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(key.left(slash));
        const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
        const IShopItemPtr shop = shops ? shops->ByPlatformAccount(key.mid(slash + 1)) : nullptr;
        if (!shop)
            continue;
        // The table keeps the type as a number, while the shop's extensions are found by GUID.
        const QUuid id = IntToGuid(ds->Field(1).AsInt64());
        // One current value per type: loading again after the shop was edited replaces the old one.
        shop->GetExts()->Clear(TInterfaceId{id, nullptr});
        shop->GetExts()->Add(std::make_shared<TSimpleInterface>(id, QVariant(ds->Field(2).AsString())));
    }
}

}  // namespace

// Can run more than once: existing shops are updated in place, and topics already handed out are
// not listed again.
void TfrmClientDm::AddShops()
{
    if (!TableExists(*this, QStringLiteral("top_shop")))
        return;
    TDataSetPtr ds = NewDataSet(QStringLiteral("select * from top_shop order by top_shop_id"));
    // Parsed once for all rows. Without a source the text is empty and the shops load from the
    // table alone.
    const TJson shopList = TJson::Parse(FShopListSource ? FShopListSource() : QString());
    QStringList topics;
    topics.reserve(ds->RecordCount() * 2);
    int loaded = 0;
    // Counts rows taken, so the log line leaves out those of unregistered platforms.
    for (; !ds->Eof(); ds->Next())
        loaded += LoadShopRow(*ds, shopList, topics) ? 1 : 0;
    TLog::Info(ShopsTag, QStringLiteral("已加载店铺记录 %1 条").arg(loaded));
    // The topics go out in one call after the last row, when every shop they name can already be
    // looked up.
    if (!topics.isEmpty() && FTokenTopicsSink)
        FTokenTopicsSink(topics);
    if (TableExists(*this, QStringLiteral("top_attrs")))
        LoadShopAttributes(*this);
}

void TfrmClientDm::RegisterShopHandlers()
{
    TDbSignals::Wait(
        QStringLiteral("System.Database.Initialized"),
        [this] {
            // A failed load ends here as a log entry and does not travel on into the code that
            // raised the signal.
            try {
                AddShops();
            } catch (const std::exception &e) {
                TLog::Error(ShopsTag, QStringLiteral("加载店铺失败:%1").arg(QString::fromUtf8(e.what())));
            }
        },
        this, true);
    // A worker thread never touches the main connection: the update goes through the database workers.
    Workers().Wait(
        QStringLiteral("Shop.SellerId.Ready"),
        [](TJob &job) {
            try {
                // The lambda captures nothing: StoreSellerId is static and works from the job's
                // parameters, so it does not need this module while it runs.
                StoreSellerId(job.Params());
            } catch (const std::exception &e) {
                TLog::Error(ShopsTag, QStringLiteral("保存卖家ID失败:%1").arg(QString::fromUtf8(e.what())));
            }
        },
        this, false);
}

// Writes the platform's account id of the signalled shop back to its row, where LoadSeller reads
// it at the next load.
void TfrmClientDm::StoreSellerId(const TJson &params)
{
    const IShopItemPtr shop = ShopOfSignal(params);
    // 0 means the id is not known, and storing it would overwrite one saved earlier.
    if (!shop || shop->GetPlatformAccountId() == 0)
        return;
    const IShopServicePtr shops = shop->GetShopService();
    const IShopPlatformServicePtr platform = shops ? shops->GetPlatformService() : nullptr;
    if (!platform)
        return;
    // The row is found by platform code and nick, the same pair LoadShopRow reads. The id is bound
    // as text, which is how it is read back.
    GetDBProviders()->ExecuteSQL(
        QStringLiteral("update top_shop set top_seller_id=:id where top_shop_kind=:kind and top_seller_nick=:nick"),
        TIsolationLevel::ilUnspecified,
        {{QStringLiteral(":id"), QString::number(shop->GetPlatformAccountId())},
         {QStringLiteral(":kind"), platform->GetCode()},
         {QStringLiteral(":nick"), shop->GetPlatformAccount()}});
}

// True only when a new sign-in was started. Licence and trade messages give false although they
// were acted on.
bool TfrmClientDm::HandleTokenMessage(const QString &topic, const QByteArray &payload, const QString &ownClientId)
{
    return DoShopDataChanged(topic, payload, ownClientId) == TPushOutcome::Relogin;
}

// Checks run from the message's form to its topic, shop and sender, and only then to its method. A
// message that fails one of them is dropped before any signal is sent or token recorded.
TfrmClientDm::TPushOutcome TfrmClientDm::DoShopDataChanged(const QString &topic, const QByteArray &payload,
                                                           const QString &ownClientId)
{
    TJson message;
    if (!message.TryParse(payload) || !message.IsObject())
        return TPushOutcome::Dropped;
    // The leading slash is optional: "/Tokens/X/nick" and "Tokens/X/nick" both give three parts.
    const QStringList parts = (topic.startsWith(u'/') ? topic.mid(1) : topic).split(u'/');
    if (parts.size() < 3)
        return TPushOutcome::Dropped;
    // Only this first part ignores case. The platform code and the nick are passed on as they
    // came.
    const bool tokens = parts[0].compare(QLatin1String("Tokens"), Qt::CaseInsensitive) == 0;
    const bool shopsTopic = parts[0].compare(QLatin1String("Shops"), Qt::CaseInsensitive) == 0;
    if (!tokens && !shopsTopic)
        return TPushOutcome::Dropped;
    // Only shops this client has loaded for the signed-in account: the topic names the platform and the
    // shop's account.
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(parts[1]);
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    // Everything after the platform code is the nick, joined again because it may contain slashes:
    // "Shops/X/a/b" gives "a/b".
    const QString nick = parts.mid(2).join(u'/');
    const IShopItemPtr shop = shops ? shops->ByPlatformAccount(nick) : nullptr;
    if (!shop)
        return TPushOutcome::Dropped;
    const QString method = message.ValueByName(QStringLiteral("method"));
    const QString sender = message.ValueByName(QStringLiteral("sender"));
    // A client ignores its own messages, and one that names no sender is nobody's.
    if (sender.isEmpty() || sender == ownClientId)
        return TPushOutcome::Dropped;
    if (method == QLatin1String("token.updated")) {
        // A token announcement counts only on the shop's token topic.
        if (!tokens)
            return TPushOutcome::Dropped;
        // The key is optional, but one that is given has to be this platform's.
        if (message.Contains(QStringLiteral("appKey"))
            && message.ValueByName(QStringLiteral("appKey")) != platform->GetAppKey())
            return TPushOutcome::Dropped;
        // A message with a state reports a licence result. It leaves here, so it neither starts a
        // sign-in nor records a token.
        if (message.Contains(QStringLiteral("state"))) {
            Workers().Signal(QStringLiteral("Shop.License.Done"), TJson(message.ValueByName(QStringLiteral("state"))));
            return TPushOutcome::LicenseDone;
        }
        // Tested before the token is recorded, so an announcement nobody can act on is not
        // remembered as handled.
        if (!FRelogin)
            return TPushOutcome::Dropped;
        {
            // One sign-in per token change: announcements repeated while the shop's token is still the
            // one this client signed in again for change nothing more.
            std::lock_guard lock(FReloginLock);
            const QString key = platform->GetCode() + u'/' + nick;
            const auto it = FReloginTokens.constFind(key);
            // With token A, the first announcement stores A and signs in, and a second one still
            // seeing A is dropped. Once the shop holds B, the next announcement passes.
            if (it != FReloginTokens.cend() && it.value() == shop->GetAccessToken()) {
                TLog::Info(ShopsTag, QStringLiteral("店铺 %1 的授权变更通知已处理，忽略重复通知").arg(nick));
                return TPushOutcome::Dropped;
            }
            // Recorded under the lock and before the sign-in, so of two threads bringing the same
            // announcement only one gets through.
            FReloginTokens.insert(key, shop->GetAccessToken());
        }
        // Called after the lock is released, so a long sign-in does not hold up other
        // announcements, and one arriving during it can still take the lock.
        FRelogin();
        return TPushOutcome::Relogin;
    }
    if (method == QLatin1String("trade.changed")) {
        if (!shopsTopic)
            return TPushOutcome::Dropped;
        TJson params = ShopSignalParams(shop, platform->GetCode());
        // The whole message travels on as text, next to the parameters that identify the shop.
        params.Add(QStringLiteral("changes"), TJson(QString::fromUtf8(payload)));
        Workers().Signal(QStringLiteral("Shop.Trade.Changed"), params);
        return TPushOutcome::TradeChanged;
    }
    return TPushOutcome::Dropped;
}

// Switches the platform's push topics on or off by the local setting. Returns the topics
// concerned, whether or not a sink is set; an unknown platform gives none.
QStringList TfrmClientDm::ApplyPushSettings(const QString &platformCode)
{
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(platformCode);
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    if (!shops)
        return {};
    const QString prefix = QStringLiteral("/Shops/") + platformCode + u'/';
    const TLocalSettings *settings = TLocalSettings::Current();
    // Missing settings or a missing value count as off, which leads to the unsubscribing branch.
    const bool accept = settings && settings->BoolByPath(QStringLiteral("Trade.Push.%1.Accept").arg(platformCode), false);
    QStringList topics;
    if (accept) {
        TDataSetPtr ds = NewDataSet(QStringLiteral("select top_seller_nick from top_shop where top_shop_kind=:kind"),
                                    {{QStringLiteral(":kind"), platformCode}});
        for (; !ds->Eof(); ds->Next()) {
            const IShopItemPtr shop = shops->ByPlatformAccount(ds->FieldByName(QStringLiteral("top_seller_nick")).AsString());
            // A shop needs an id and a token still running. An expiry equal to the present moment
            // counts as run out.
            if (!shop || shop->GetId() == 0 || !(shop->GetAccessTokenExpireTime() > TDateTime::Now()))
                continue;
            // The tag is not tested first, so calling this again lists shops already subscribed
            // once more.
            shop->GetTags().SetValue(SubscribedTag, QStringLiteral("1"));
            topics << prefix + shop->GetPlatformAccount();
        }
    } else {
        // Goes through the loaded shops rather than the table, because the tag lives on the
        // objects: a shop whose row has since been deleted still gives up its topic.
        for (int i = 0; i < shops->GetCount(); ++i) {
            const IShopItemPtr shop = shops->GetItems(i);
            if (!shop || shop->GetTags().Values(SubscribedTag) != QStringLiteral("1"))
                continue;
            // Cleared at once, so a second call with the setting off finds nothing left to
            // unsubscribe.
            shop->GetTags().SetValue(SubscribedTag, QString());
            topics << prefix + shop->GetPlatformAccount();
            shop->DisablePush();
        }
    }
    // One call for all topics, with the direction: true to subscribe, false to give up.
    if (!topics.isEmpty() && FShopTopicsSink)
        FShopTopicsSink(topics, accept);
    return topics;
}
