// global_api_session.cpp — the session's operations: filling it from the legacy login reply, signing in
// again, a shop's new tokens (stored, reported to the legacy server and announced to the seller's other
// clients), the shop-list look-ups and the small process-wide values.
#include "server/global_api.h"

#include "data/schema/sql_api.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "platform/helpers/str_api.h"
#include "runtime/clock.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"
#include "server/htp_api.h"
#include "server/legacy_server_settings.h"
#include "server/push_channel.h"
#include "server/server_api.h"
#include "server/vlm_helper.h"

#include <QCoreApplication>
#include <QDir>

#include <cmath>
#include <mutex>

namespace {

const QString GlobalApiSessionLogTag = QStringLiteral("会话");
// Member names of the login reply's shop entries. The look-ups and the token update share them, so
// a changed entry is found again under the same names.
const QString ShopListName = QStringLiteral("ShopList");
const QString NickName = QStringLiteral("top_seller_nick");
const QString KindName = QStringLiteral("top_shop_kind");
const QString SessionKeyName = QStringLiteral("top_session_key");
const QString SessionEndName = QStringLiteral("top_session_end");
const QString RefreshKeyName = QStringLiteral("top_refresh_key");
const QString RefreshEndName = QStringLiteral("top_refresh_end");
const QString StatusName = QStringLiteral("top_shop_status");

// 31 December 9999, 23:59:59: a fake shop's token never expires.
constexpr double MaxDateTime = 2958465.99999;
// Compared in milliseconds in StatusOf: 7 days are 604,800,000 ms.
constexpr double NearExpireDays = 7.0;

// Token updates read, change and write back the whole list: one at a time, so none is lost.
std::mutex &ShopListUpdateLock()
{
    // Not recursive either. It is taken before FieldsLock, which ShopList and SetShopList lock
    // inside it; taking the two in the opposite order elsewhere could deadlock.
    static std::mutex lock;
    return lock;
}

// "true"/"false" in any letter case, or a number (0 is false); anything else is a conversion error.
bool TextToBool(const QString &name, const TJson *value)
{
    if (!value || value->IsNull())
        return false;  // a right the reply does not grant is not held
    if (value->IsBool())
        return value->BoolValue();
    if (value->IsNumber())
        return value->AsFloat() != 0.0;
    const QString text = value->AsString().trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (ok && std::isfinite(number))
        return number != 0.0;
    RaiseShopError(ShopErrorCode::InvalidValue,
                   QString::fromUtf8("%1 的值 \"%2\" 不是有效的布尔值").arg(name, value->AsString()));
}

bool ReadBool(const TJson &reply, const char *name)
{
    const QString key = QString::fromLatin1(name);
    return TextToBool(key, reply.Find(key));
}

// Gives null when the platform is unknown, has no shop service or has no shop with this account;
// callers must test the result.
IShopItemPtr FindShop(const QString &kind, const QString &nick)
{
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(kind);
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    return shops ? shops->ByPlatformAccount(nick) : nullptr;
}

// Both members must be equal, letter case included, since the same nick can occur under two
// platforms.
bool Matches(const TJson &entry, const QString &nick, const QString &kind)
{
    return entry.ValueByName(NickName) == nick && entry.ValueByName(KindName) == kind;
}

// Parses the stored list anew on each call, so it sees the latest update. The first matching entry
// wins; a stored text that is not an array gives an empty result.
QString EntryValue(const QString &nick, const QString &kind, const QString &member)
{
    const TJson list = TJson::Parse(TGlobalApi::ShopList());
    if (!list.IsArray())
        return QString();
    for (int i = 0; i < list.Count(); ++i)
        if (Matches(list[i], nick, kind))
            return list[i].ValueByName(member);
    return QString();
}

// Brings the shop object in line with one list entry, adding the shop when the platform does not
// have it yet. An entry whose platform has no shop service is skipped, though it stays in the
// stored list.
void ApplyEntryToShop(const TJson &entry)
{
    const QString kind = entry.ValueByName(KindName);
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(kind);
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    if (!shops)
        return;
    const QString nick = entry.ValueByName(NickName);
    IShopItemPtr shop = shops->ByPlatformAccount(nick);
    if (!shop) {
        shop = shops->Add();
        if (!shop)
            return;
        // A newly added shop gets its account first, since that is the key by which
        // ByPlatformAccount finds it at the next sign-in.
        shop->SetPlatformAccount(nick);
    }
    shop->SetAccessToken(entry.ValueByName(SessionKeyName));
    shop->SetRefreshToken(entry.ValueByName(RefreshKeyName));
    const TDateTime sessionEnd = TDateTime::Parse(entry.ValueByName(SessionEndName));
    // The refresh token keeps its own end when the entry carries one; the session end stands in otherwise.
    const TDateTime refreshEnd = TDateTime::Parse(entry.ValueByName(RefreshEndName));
    shop->SetRefreshTokenExpireTime(refreshEnd.IsSet() ? refreshEnd : sessionEnd);
    shop->SetAccessTokenExpireTime(sessionEnd);
    const QString platformEx = entry.ValueByName(QStringLiteral("top_platform_ex"));
    // Without this member the shop's fake flag stays as it was. With {"isFake":true} the far-off
    // end must be set after the entry's own session end above, which would otherwise replace it.
    if (!platformEx.isEmpty()) {
        const bool fake = TJson::Parse(platformEx).BoolByName(QStringLiteral("isFake"), false);
        shop->SetIsFake(fake);
        if (fake)
            shop->SetAccessTokenExpireTime(TDateTime(MaxDateTime));
    }
}

// An end in the past gives "ApiExpire", 0 ms up to just under 7 days gives "ApiNearExpire", and
// exactly 7 days or more gives "Runing". An end of 0, meaning no date, lies far in the past and so
// counts as expired.
QString StatusOf(TDateTime sessionEnd)
{
    // Counted in milliseconds: days as doubles would put an end exactly 7 days ahead a hair short of it.
    const qint64 leftMs = std::llround((sessionEnd.Value() - TDateTime::Now().Value()) * 86400000.0);
    if (leftMs < 0)
        return QString::fromLatin1(ShopStatusExpired);
    if (leftMs < qint64(NearExpireDays * 86400000.0))
        return QString::fromLatin1(ShopStatusNearExpire);
    return QString::fromLatin1(ShopStatusRunning);
}

struct TTokenReport {
    QString kind, nick, token, tokenTimeout, refresh, refreshTimeout;
};

// Sends one shop's tokens to the first configured address. A missing address or a failed request
// is logged and not raised, so the caller goes on with its next report.
void ReportToLegacyServer(const TTokenReport &report)
{
    const QStringList urls = TLegacyServerSettings::Urls();
    if (urls.isEmpty()) {
        TLog::Warning(GlobalApiSessionLogTag, QString::fromUtf8("没有设置旧服务器地址，店铺 %1 的授权未上报").arg(report.nick));
        return;
    }
    const QString ts = QString::number(TClock::Current().Now().toSecsSinceEpoch());
    // The digest covers the six values in this order with no separators, then ts and the
    // configured sign text. The form must carry the same ts and the same values, or the digest no
    // longer belongs to what is sent.
    const QString sign = TStrApi::StrToMd5Hex(report.kind + report.nick + report.token + report.tokenTimeout +
                                              report.refresh + report.refreshTimeout + ts +
                                              TLegacyServerSettings::UpdateSignText())
                             .toLower();
    const QStringList form{
        QStringLiteral("kind=") + report.kind,
        QStringLiteral("user=") + report.nick,
        QStringLiteral("token=") + report.token,
        QStringLiteral("token_timeout=") + report.tokenTimeout,
        QStringLiteral("refresh=") + report.refresh,
        QStringLiteral("refresh_timeout=") + report.refreshTimeout,
        QStringLiteral("ts=") + ts,
        QStringLiteral("sign=") + sign,
    };
    THtpApi http;
    http.SetTimeoutMs(THttpPool::Shared().DefaultTimeoutMs());
    try {
        http.Post(urls.first() + QStringLiteral("ApiCal.php/UpdateShopProp/"), form);
    } catch (const std::exception &e) {
        // The server's answer does not matter: the tokens are stored locally already.
        TLog::Warning(GlobalApiSessionLogTag, QString::fromUtf8("上报店铺 %1 授权失败:%2").arg(report.nick, ExceptionMessage(e)));
    }
}

// The message names the event and the sender but carries no tokens. Kind and nick travel in the
// topic, such as "/Tokens/Top/shop1".
void PublishTokenUpdated(const QString &kind, const QString &nick)
{
    const IPushChannelPtr channel = IPushChannel::Current();
    if (!channel) {
        TLog::Warning(GlobalApiSessionLogTag, QString::fromUtf8("没有推送连接，店铺 %1 的授权变更未通知其他客户端").arg(nick));
        return;
    }
    TJson message = TJson::Object();
    message.Add(QStringLiteral("method"), QStringLiteral("token.updated"));
    message.Add(QStringLiteral("sender"), channel->ClientId());
    // Both arguments go into one arg call, so a "%2" inside the kind would not be taken for a
    // placeholder.
    if (!channel->Publish(QStringLiteral("/Tokens/%1/%2").arg(kind, nick), message.ToUtf8(), 0))
        TLog::Warning(GlobalApiSessionLogTag, QString::fromUtf8("店铺 %1 的授权变更通知未能发出").arg(nick));
}

} // namespace

// Empty text is ignored and leaves the session as it is. Text that is not a JSON object raises
// before any field changes, so a broken reply cannot half-fill the session at that point.
void TGlobalApi::LoginInit(const QString &loginJson)
{
    if (loginJson.isEmpty())
        return;
    QString error;
    TJson reply;
    if (!reply.TryParse(loginJson.toUtf8(), &error) || !reply.IsObject())
        RaiseShopError(ShopErrorCode::InvalidValue, QString::fromUtf8("登录返回内容无效:%1").arg(error));

    SetUserStatus(ReadBool(reply, "top_user_status"));
    SetTopMobile(reply.ValueByName(QStringLiteral("top_mobile")));
    SetUserMemo(reply.ValueByName(QStringLiteral("top_user_memo")));
    // Goes through the whole table, so a right absent from the reply is withdrawn, not kept from
    // an earlier sign-in. A value that is no boolean raises here, before the settings, the shop
    // list and the signed-in flag are touched.
    for (const TRightKeys &keys : RightsTable())
        SetRight(keys.right, ReadBool(reply, keys.legacyKey));

    // A settings text that does not parse leaves the settings empty.
    TJson settings = TJson::Object();
    // The settings may come as an object or as a text that itself holds JSON; both end up as an
    // object.
    if (const TJson *text = reply.Find(QStringLiteral("top_settings"))) {
        TJson parsed;
        if (text->IsObject())
            settings = *text;
        else if (parsed.TryParse(text->AsString().toUtf8()) && parsed.IsObject())
            settings = parsed;
    }
    SetLoginSettings(settings);
    SetReprintKey(reply.ValueByName(QStringLiteral("top_repeat_key")));

    // A missing list, or one that is not an array, becomes an empty array and so empties the
    // stored list.
    const TJson *list = reply.Find(ShopListName);
    const TJson shops = list && list->IsArray() ? *list : TJson::Array();
    {
        // A token update in progress must not write its older copy of the list over this one.
        std::lock_guard guard(ShopListUpdateLock());
        SetShopList(QString::fromUtf8(shops.ToUtf8()));
    }
    // Set once the rights, settings and list are in place; the shop objects are filled after it.
    SetLoggedIn(true);
    if (const TJson *ip = reply.Find(QStringLiteral("top_client_ip"))) {
        const QString chain = ip->AsString();
        // Takes what follows the last comma: "a,b" gives "b". Without a comma lastIndexOf returns
        // -1, so mid starts at 0 and keeps the whole text.
        SetWanIp(chain.mid(chain.lastIndexOf(u',') + 1));
    }
    // Works on the local copy, so ShopListUpdateLock is not held while the shop services are
    // called. Shops that are missing from the reply are not removed here.
    for (int i = 0; i < shops.Count(); ++i)
        ApplyEntryToShop(shops[i]);
}

void TGlobalApi::Relogin()
{
    TServerApi api;
    const QString reply = api.UserLogin();
    // A refusal comes back as a reply of its own ({"flag":false,"msg":...}): it must not sign the user out
    // of every right and shop.
    const TJson parsed = TJson::Parse(reply);
    // LoginInit reads missing members as false and a missing list as empty, so the test for
    // top_user_status has to come before it. On a refusal the exception carries the server's msg,
    // or the first 200 characters of a reply that is no object.
    if (!parsed.IsObject() || !parsed.Contains(QStringLiteral("top_user_status")))
        RaiseShopError(ShopErrorCode::InvalidValue,
                       QString::fromUtf8("重新登录失败:%1")
                           .arg(parsed.IsObject() ? parsed.ValueByName(QStringLiteral("msg")) : reply.left(200)));
    LoginInit(reply);
}

// Updates the matching entries under the lock and collects what has to be sent, then reports after
// the lock is released. An empty key or a zero date means "not given" and keeps the stored value.
// With no matching entry nothing is stored or sent.
void TGlobalApi::UpdateShopToken(const QString &sellerNick, const QString &shopKind, const QString &sessionKey,
                                 const QString &refreshKey, TDateTime apiExpire, TDateTime refreshExpire,
                                 bool publishChanges)
{
    QList<TTokenReport> reports;
    {
        std::lock_guard guard(ShopListUpdateLock());
        TJson list = TJson::Parse(ShopList());
        if (!list.IsArray())
            return;
        for (int i = 0; i < list.Count(); ++i) {
            // A reference into the list, so the Set calls below change the text that list.ToUtf8
            // produces.
            TJson &entry = list.ItemAt(i);
            if (!Matches(entry, sellerNick, shopKind))
                continue;
            const IShopItemPtr shop = FindShop(shopKind, sellerNick);
            if (!sessionKey.isEmpty()) {
                if (shop)
                    shop->SetAccessToken(sessionKey);  // a malformed token stops here, the entry unchanged
                entry.Set(SessionKeyName, sessionKey);
            }
            TDateTime sessionEnd = apiExpire;
            // Dates are counted in days, so 1e-12 is far less than a millisecond: this tests for
            // zero while tolerating rounding.
            if (std::abs(sessionEnd.Value()) < 1e-12) {
                sessionEnd = TDateTime::Parse(entry.ValueByName(SessionEndName));
            } else {
                // Without a shop object the stored end is what a later end must beat.
                const TDateTime current =
                    shop ? shop->GetAccessTokenExpireTime() : TDateTime::Parse(entry.ValueByName(SessionEndName));
                // The stored end moves forward only. With a current end of day 100, a new end of
                // day 130 is written to both shop and entry, while day 90 leaves both as they are.
                if (sessionEnd > current) {
                    if (shop)
                        shop->SetAccessTokenExpireTime(sessionEnd);
                    entry.Set(SessionEndName, sessionEnd.ToString());
                }
            }
            entry.Set(StatusName, StatusOf(sessionEnd));
            TDateTime refreshEnd = refreshExpire;
            if (std::abs(refreshEnd.Value()) < 1e-12)
                refreshEnd = TDateTime::Parse(entry.ValueByName(RefreshEndName));
            else
                entry.Set(RefreshEndName, refreshEnd.ToString());
            if (!refreshKey.isEmpty())
                entry.Set(RefreshKeyName, refreshKey);
            // Stored before the report is queued, so what is sent later has already been saved
            // locally.
            SetShopList(QString::fromUtf8(list.ToUtf8()));
            // Tokens are read back from the entry, so a key the caller left empty is reported with
            // its stored value.
            reports.append({shopKind, sellerNick, entry.ValueByName(SessionKeyName), sessionEnd.ToString(),
                            entry.ValueByName(RefreshKeyName), refreshEnd.ToString()});
        }
    }
    // The network exchanges run outside the lock.
    for (const TTokenReport &report : reports) {
        ReportToLegacyServer(report);
        if (publishChanges)
            PublishTokenUpdated(report.kind, report.nick);
    }
}

QString TGlobalApi::GetShopKey(const QString &nick, const QString &)
{
    return nick;
}

QString TGlobalApi::GetShopRefreshKey(const QString &nick, const QString &kind)
{
    return EntryValue(nick, kind, RefreshKeyName);
}

QString TGlobalApi::GetSessionEnd(const QString &nick, const QString &kind)
{
    return EntryValue(nick, kind, SessionEndName);
}

QString TGlobalApi::GetLoginEnd(const QString &nick, const QString &kind)
{
    return EntryValue(nick, kind, QStringLiteral("top_login_end"));
}

QString TGlobalApi::GetFirstRuningTopShopKey()
{
    // The shop's status is not looked at; the first one with an id above 0 is taken. For the
    // account "shop1" the result is "shop1,shop1".
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(QStringLiteral("Top"));
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    if (shops) {
        const TShopListSnapshot items = shops->GetSnapshot();
        for (const IShopItemPtr &shop : *items) {
            if (shop && shop->GetId() > 0)
                return shop->GetPlatformAccount() + u',' + shop->GetPlatformAccount();
        }
    }
    return QStringLiteral(",");
}

// An object or array at the path comes back as JSON text, a plain value as its own text. Absent
// and null both give an empty text, so a caller cannot tell them apart from an empty setting.
QString TGlobalApi::GetServerSettings(const QString &namePath)
{
    const TJson settings = LoginSettings();
    const TJson *value = settings.ItemByPath(namePath);
    if (!value || value->IsNull())
        return QString();
    return value->IsContainer() ? QString::fromUtf8(value->ToUtf8()) : value->AsString();
}

// The folder is worked out on the first call and then kept, ending in a separator so that a file
// name can be appended directly. A path set earlier through SetAppPath is returned unchanged,
// without adding a separator. applicationDirPath needs the QCoreApplication object to exist.
QString TGlobalApi::GetAppPath()
{
    QString path = AppPath();
    if (path.isEmpty()) {
        path = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
        if (!path.endsWith(QDir::separator()))
            path += QDir::separator();
        SetAppPath(path);
    }
    return path;
}

// The value from the login reply comes first; the look-up runs when there is none. An empty answer
// is not stored, so the next call asks again. No session lock is held during the look-up.
QString TGlobalApi::GetWanIp()
{
    QString ip = WanIp();
    if (ip.isEmpty()) {
        ip = TVlmHelper::GetCurrent().GetWanIp();
        if (!ip.isEmpty())
            SetWanIp(ip);
    }
    return ip;
}

// Gives 17 digits from year to millisecond, each part zero-padded, so sorting the texts also sorts
// them by time.
QString TGlobalApi::GetTimestampId()
{
    return TClock::Current().Now().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
}

// Reads nothing from the machine; it fills the fields with a fixed text so that they are not
// empty.
void TGlobalApi::HardWareInit()
{
    const QString unknown = QStringLiteral("Unknown");
    SetBoardCode(unknown);
    SetBoardName(unknown);
    SetDiskCode(unknown);
    SetDiskName(unknown);
}

// The session is updated before the file is written, so if the write raises, the running program
// already uses the new values. The struct is filled from the arguments and not from the session,
// so a change made meanwhile by another thread does not reach the file.
void TGlobalApi::SetSqlConToIni(const QString &serverType, const QString &serverName, const QString &authentication,
                                const QString &userName, const QString &password, const QString &dataBaseName)
{
    SetServerType(serverType);
    SetServerName(serverName);
    SetAuthentication(authentication);
    SetSqlUserName(userName);
    SetSqlPassword(password);
    SetDataBaseName(dataBaseName);

    TDbConnectionSettings settings;
    settings.ServerType = serverType;
    settings.ServerName = serverName;
    settings.Authentication = authentication;
    settings.UserName = userName;
    settings.Password = password;
    settings.DatabaseName = dataBaseName;
    WriteSqlServerSettings(settings);
}
