/*
 * Calls 1688 APIs for a seller's shop through the gateway and renews that shop's tokens. The
 * wrappers at the end build "name=value" lines and pass them through Go to MyPostGoApi, which
 * finds the shop by its nick, puts the shop's id in place of any access token and raises a shop
 * error unless the gateway reports success. RefreshToken takes another route: it posts a
 * digest-signed form to the token service, stores the answer in the local shop item, then reports
 * it to the server and signals the change. The translation methods only search the constant text
 * tables. The relay server list is the shared state here, built on first use under a lock.
 */
#include "server/aop_api.h"

#include "platform/privacy/cipher_settings.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/crypto.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "server/global_api.h"
#include "runtime/log_mask.h"
#include "server/vlm_helper.h"

#include <mutex>

namespace {

const QString AopApiLogTag = QStringLiteral("1688");
// TGatewayConfig::KnownGateways lists the same name. A name changed only here would get no
// connect-to route.
const QString Gateway = QStringLiteral("ali1688-v8");

// Guards ServerList, which GetServers fills and ReleaseServers empties, possibly from different
// threads.
std::mutex ServersLock;
IShopServersPtr ServerList;

// Null when the platform is not registered, has no shop service or does not know the account, so
// callers must check the result before using it.
IShopItemPtr AopShop(const QString &nick)
{
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(QStringLiteral("Aop"));
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    return shops ? shops->ByPlatformAccount(nick) : nullptr;
}

// "a=b,c=d" tables; names compared without case.
QString ByName(const char *table, const QString &name, bool *found = nullptr)
{
    // The first matching entry wins. For name "2" in AopApiFlags the entry "2=4" has eq 1, so
    // left(1) is "2" and mid(2) gives "4".
    for (const QString &entry : QString::fromUtf8(table).split(u',')) {
        const qsizetype eq = entry.indexOf(u'=');
        if (entry.left(eq).compare(name, Qt::CaseInsensitive) == 0) {
            if (found)
                *found = true;
            return entry.mid(eq + 1);
        }
    }
    // An unknown name also returns empty text, so a caller that must tell it from an empty value
    // has to pass found.
    if (found)
        *found = false;
    return QString();
}

// The reverse lookup: the value must match exactly, case included, and the first entry that has it
// wins. "交易成功" in OldStatuses gives "success"; an unknown value gives empty text.
QString ByValue(const char *table, const QString &value)
{
    for (const QString &entry : QString::fromUtf8(table).split(u',')) {
        const qsizetype eq = entry.indexOf(u'=');
        if (entry.mid(eq + 1) == value)
            return entry.left(eq);
    }
    return QString();
}

// In all these tables a comma ends an entry, so neither a name nor a text may contain one. Only
// the first "=" of an entry separates, so a later one would stay in the text.
const char *const OldStatuses =
    "waitbuyerpay=等待买家付款,waitsellersend=买家已付款,waitbuyerreceive=卖家已发货,success=交易成功,"
    "cancel=交易取消-违约金等交割完毕,waitselleract=等待卖家操作,waitbuyerconfirmaction=等待买家确认操作,"
    "waitsellerpush=等待卖家推进";
const char *const AopApiStatuses =
    "CANCEL=交易关闭,SUCCESS=交易成功,WAIT_BUYER_PAY=等待买家付款,WAIT_SELLER_SEND=等待卖家发货,"
    "WAIT_BUYER_RECEIVE=等待买家确认收货,WAIT_SELLER_ACT=分阶段等待卖家操作,"
    "WAIT_BUYER_CONFIRM_ACTION=分阶段等待买家确认卖家操作,WAIT_SELLER_PUSH=分阶段等待卖家推进,"
    "WAIT_LOGISTICS_TAKE_IN=等待物流公司揽件COD,WAIT_BUYER_SIGN=等待买家签收COD,SIGN_IN_SUCCESS=买家已签收COD,"
    "SIGN_IN_FAILED=签收失败COD";
// The last entry has an empty name: looking up "兼容全部类型" returns empty text, the same result as for
// a text that is not in the table.
const char *const OldTypes = "1=担保交易,2=预存款交易,3=ETC境外收单交易,4=即时到帐交易,5=保障金安全交易,6=统一交易流程,"
                             "7=分阶段交易,8=货到付款交易,9=信用凭证支付交易,10=账期支付交易,=兼容全部类型";
const char *const Types = "UNIFY=默认交易流程,STEPPAY=分阶段交易流程,COD=货到付款交易,CERTIFICATE=信用凭证支付交易";
// Case is ignored in the names but underscores count. Several 1688 states share one Taobao state,
// for example the three step states waitselleract, waitbuyerconfirmaction and waitsellerpush, so
// the translation cannot be turned back.
const char *const AopApiTopStatuses =
    "cancel=TRADE_CLOSED_BY_TAOBAO,success=TRADE_FINISHED,waitbuyerpay=WAIT_BUYER_PAY,"
    "waitsellersend=WAIT_SELLER_SEND_GOODS,waitbuyerreceive=WAIT_BUYER_CONFIRM_GOODS,waitselleract=WAIT_BUYER_PAY,"
    "waitbuyerconfirmaction=WAIT_BUYER_PAY,waitsellerpush=WAIT_BUYER_PAY,waitlogisticstakein=WAIT_SELLER_SEND_GOODS,"
    "waitbuyersign=WAIT_BUYER_CONFIRM_GOODS,signinsuccess=TRADE_BUYER_SIGNED,signinfailed=TRADE_CLOSED,"
    "confirm_goods_but_not_fund=WAIT_BUYER_CONFIRM_GOODS";
const char *const AopApiRefundStatuses =
    "WAIT_SELLER_AGREE=WAIT_SELLER_AGREE,REFUND_SUCCESS=SUCCESS,REFUND_CLOSE=CLOSED,"
    "WAIT_BUYER_MODIFY=SELLER_REFUSE_BUYER,WAIT_BUYER_SEND=WAIT_BUYER_RETURN_GOODS,"
    "WAIT_SELLER_RECEIVE=WAIT_SELLER_CONFIRM_GOODS";
// Only 2 and 4 change places; 0, 1 and 3 keep their number.
const char *const AopApiFlags = "0=0,1=1,2=4,3=3,4=2";
const char *const TopTypes = "UNIFY=fixed,STEPPAY=step,COD=cod,CERTIFICATE=fixed,UNKNOW=fixed";
// Several codes may share an id, as DBL and DBKD do with 41, so an id does not lead back to one
// code.
const char *const CompanyIds =
    "STO=1,SF=6,EMS=7,EYB=354,YTO=2,YUNDA=4,ZTO=3,HTKY=352,ZJS=106,TTKDEX=5,GTO=107726,DBL=41,DBKD=41,XB=42,"
    "FEDEX=107,CCES=108,ZhongTieWl=164,LB=107728,NEDA=1662,FAST=3441,QRT=107863,LHT=107860,QFKD=1663,"
    "BJFKD=107862,UC=107727,POSTB=107725,ANE56=107778,DISTRIBUTOR_12017865=107778,2608021499_235=107778,"
    "SURE=107805,JIAJI=43";

// Picks each character separately from 62 letters and digits, so the result needs no escaping in a
// form line.
QString RandomText(int length)
{
    static const QLatin1String Alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString text;
    for (int i = 0; i < length; ++i)
        text += QChar(Alphabet[int(RandomBelow(quint32(Alphabet.size())))]);
    return text;
}

QString Setting(const char *name) { return TCipherSettings::Value(QString::fromLatin1(name)); }

// A failed call leaves MyPostGoApi by an exception, so whatever is returned here is the data of a
// reply marked as successful.
QString Go(const char *nameSpace, const char *api, const QStringList &lines, const QString &nick)
{
    QString answer;
    TAopApi::MyPostGoApi(lines, nick, answer, TAopApi::AopPath(QString::fromLatin1(nameSpace), QString::fromLatin1(api)));
    return answer;
}

// Turns an error reply of the token service into a shop error and never returns, so RefreshToken
// stores nothing after calling it. An empty message gets a general text.
[[noreturn]] void RaiseTokenError(int code, QString message, const TJson &reply, const QString &nick)
{
    if (message.isEmpty())
        message = QStringLiteral("刷新令牌时发生未知错误");
    // This prefix means the stored refresh token is no longer accepted. Only a new authorisation
    // by the seller helps, so the service's text is replaced by one that names the shop and says
    // so.
    if (message.startsWith(QLatin1String("wrong refreshToken ")))
        message = QStringLiteral("您的店铺 ") + nick + QStringLiteral(" 的刷新令牌已过期，需要重新授权才能继续。");
    // The whole reply goes along as error detail. It may hold tokens, hence the scrubbing;
    // RefreshToken registers them with TLogMask before it gets here.
    RaiseShopError(code, message, TLogMask::Scrub(QString::fromUtf8(reply.ToUtf8())));
}

} // namespace

QString TAopApi::AopPath(const QString &nameSpace, const QString &apiName)
{
    // Split at "/", the parts are "param2", "1", the namespace, the API name and the key.
    // MethodOfPath reads the API name at index 3, so the namespace must not contain a slash.
    return QStringLiteral("param2/1/") + nameSpace + u'/' + apiName + u'/' + Setting("AopAppKey");
}

QString TAopApi::MethodOfPath(const QString &aopPath)
{
    // A path with fewer than four parts gives an empty name here instead of failing.
    QString api = aopPath.split(u'/').value(3);
    // Cuts 8 characters when a dot follows the prefix and 7 when none does: "alibaba.company.get"
    // becomes "company.get" and ends as "Ali1688CompanyGet". A name without the prefix, such as
    // "e56.logistics.offline.send", is kept whole.
    if (api.startsWith(QLatin1String("alibaba"), Qt::CaseInsensitive))
        api = api.mid(api.startsWith(QLatin1String("alibaba."), Qt::CaseInsensitive) ? 8 : 7);
    return QStringLiteral("Ali1688") + DelimitedToPascalCase(api, u'.');
}

// The list is taken by value, so the changes below do not reach the caller's copy. answer is
// written only on success; every failure raises a shop error and leaves it as it was.
void TAopApi::MyPostGoApi(QStringList canShuList, const QString &sellerNick, QString &answer, const QString &aopPath)
{
    const IShopItemPtr shop = AopShop(sellerNick);
    // The gateway is told the shop by its id, so a shop without a positive id cannot be served and
    // is reported like a missing one.
    if (!shop || shop->GetId() <= 0)
        RaiseShopError(-1, QStringLiteral("店铺 ") + sellerNick + QStringLiteral(" 授权可能过期，请重新授权后重试。"));
    // The gateway holds the marketplace token: the access key never leaves the client.
    canShuList.erase(std::remove_if(canShuList.begin(), canShuList.end(),
                                    [](const QString &line) {
                                        // Compares the whole name before the first "=", case
                                        // included, so "access_token_x=1" would stay. A shopId
                                        // from the caller goes too, leaving the one added below as
                                        // the only one.
                                        const QString name = line.section(u'=', 0, 0);
                                        return name == QLatin1String("access_token") || name == QLatin1String("shopId");
                                    }),
                     canShuList.end());
    canShuList.prepend(QStringLiteral("shopId=") + QString::number(shop->GetId()));
    const QString method = MethodOfPath(aopPath);
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    const IVlmResponsePtr reply = helper.Rest(method, canShuList, true, {}, Gateway);
    const TJson data = reply->GetData();
    if (reply->GetSuccess()) {
        answer = QString::fromUtf8(data.ToUtf8());
        return;
    }
    // The gateway's text and -99 are starting values: GetErrorTranslation receives both variables
    // and may replace them.
    QString message = data.ValueByName(QStringLiteral("errorMessage"));
    int internalCode = -99;
    // A translated error is raised with the internal code and text. Otherwise the reply's own code
    // and message are used below.
    if (helper.GetErrorTranslation(method, data.ValueByName(QStringLiteral("errorCode")), QString(), message, internalCode))
        RaiseShopError(internalCode, QStringLiteral("请求 ") + method + QStringLiteral(" 失败:") + message,
                       reply->GetErrorText());
    RaiseShopError(reply->GetCode(), QStringLiteral("请求 ") + method + QStringLiteral(" 失败:") + reply->GetMessage(),
                   reply->GetErrorText());
}

// Failures come in two forms: false for a missing shop, an HTTP failure or a lifetime that is not
// positive, and an exception when the token service answers with an error.
bool TAopApi::RefreshToken(const QString &sellerNick)
{
    TGlobalApi::Relogin();
    // Without the shop in the local list there is nothing to renew nor anywhere to keep the tokens.
    if (!AopShop(sellerNick)) {
        TLog::Error(AopApiLogTag, QStringLiteral("店铺 %1 不在本机店铺列表中，无法更新令牌").arg(sellerNick));
        return false;
    }
    const QString refreshToken = TGlobalApi::GetShopRefreshKey(sellerNick, QStringLiteral("Aop"));
    const QString appKey = Setting("AopAppKey");
    const QString secret = Setting("AopAppSecret");
    // Both values are registered before the first log line that could contain them.
    TLogMask::AddSecret(refreshToken);
    TLogMask::AddSecret(secret);
    const QString random = RandomText(32);
    // The order of the parts is fixed: the service must build the same text to get the same MD5,
    // so moving a part or changing the upper-case hex form makes the check fail.
    const QString digest = Setting("AopDigestText1") + random + Setting("AopDigestText2") + appKey +
                           Setting("AopDigestText3") + secret + Setting("AopDigestText4") + refreshToken +
                           Setting("AopDigestText5");
    // The token service knows the application secret and checks it through the digest: it is not sent.
    const QStringList form{QStringLiteral("MySui=") + random,
                           QStringLiteral("MyKey=") + QString::fromLatin1(Md5(digest.toUtf8()).toHex().toUpper()),
                           QStringLiteral("MyApk=") + appKey, QStringLiteral("MyRtk=") + refreshToken};
    // Logs the names of the form fields only, not their values.
    TLog::Info(AopApiLogTag, QStringLiteral("尝试更新令牌,参数：%1").arg(QStringLiteral("MySui,MyKey,MyApk,MyRtk")));

    THtpApi http;
    QString body;
    try {
        // Sent once: the service spends the refresh token, so a repeat could cost the shop its authorisation.
        body = http.Post(Setting("AopTokenServiceUrl") + QStringLiteral("/AopRefreshToken.php"), form);
    } catch (const EShopException &e) {
        // Codes of -1000 and below carry an HTTP failure, shifted by 1000: -1404 is logged as 404.
        // Anything above is another kind of error and goes on to the caller.
        if (e.Code() > -1000)
            throw;
        TLog::Error(AopApiLogTag, QStringLiteral("更新令牌时出错，错误代码：%1").arg(-e.Code() - 1000));
        return false;
    }
    TJson reply;
    reply.TryParse(body.toUtf8());
    const QString accessToken = reply.ValueByName(QStringLiteral("access_token"));
    const QString newRefresh = reply.ValueByName(QStringLiteral("refresh_token"));
    // The new tokens must be registered before the next log line, which writes the whole reply.
    TLogMask::AddSecret(accessToken);
    TLogMask::AddSecret(newRefresh);
    TLog::Debug(AopApiLogTag, TLogMask::Scrub(QStringLiteral("更新令牌请求完成，返回结果:%1").arg(QString::fromUtf8(reply.ToUtf8()))));
    // The service reports errors in two shapes. This one has a numeric code, with -99 standing in
    // when it cannot be read; the one below has only a description.
    if (reply.Contains(QStringLiteral("error_code")))
        RaiseTokenError(int(reply.IntByName(QStringLiteral("error_code"), -99)),
                        reply.ValueByName(QStringLiteral("error_message")), reply, sellerNick);
    if (reply.Contains(QStringLiteral("error")))
        RaiseTokenError(-99, reply.ValueByName(QStringLiteral("error_description")), reply, sellerNick);

    // Looked up again because the list may have changed during the request.
    const IShopItemPtr shop = AopShop(sellerNick);
    if (!shop)
        return false;
    const qint64 expiresIn = reply.IntByName(QStringLiteral("expires_in"));
    // One reading of the clock serves both expiry times. With expires_in 36000 the access token
    // ends ten hours after it.
    const TDateTime now = TDateTime::Now();
    const TDateTime accessExpire = now.AddSeconds(double(expiresIn));
    shop->SetAccessToken(accessToken);
    shop->SetAccessTokenExpireTime(accessExpire);
    // A reply without a refresh token leaves the stored one and its expiry time untouched.
    if (!newRefresh.isEmpty()) {
        shop->SetRefreshToken(newRefresh);
        const qint64 refreshIn = reply.IntByName(QStringLiteral("refresh_token_expires_in"));
        if (refreshIn > 0)
            shop->SetRefreshTokenExpireTime(now.AddSeconds(double(refreshIn)));
    }
    TLog::Info(AopApiLogTag, QStringLiteral("服务器会话过期时间:%1").arg(accessExpire.ToString()));
    // Reads the values back from the shop item, so a refresh token or expiry time that the reply
    // left out is reported with its kept value. It must therefore follow the setters.
    TGlobalApi::UpdateShopToken(sellerNick, QStringLiteral("Aop"), shop->GetAccessToken(), shop->GetRefreshToken(),
                                shop->GetAccessTokenExpireTime(), shop->GetRefreshTokenExpireTime(), true);
    // Comes last, so that listeners find the new tokens already stored.
    Workers().Signal(QStringLiteral("Shop.AccessToken.Changed"), ShopSignalParams(shop, QStringLiteral("Aop")));
    // The tokens are stored by now even when the lifetime is 0 and the result is false.
    return expiresIn > 0;
}

// Builds the list on the first call and then hands out the same one until ReleaseServers.
IShopServersPtr TAopApi::GetServers()
{
    std::lock_guard lock(ServersLock);
    if (!ServerList) {
        std::vector<TPlatformServer> servers{TPlatformServer::Create(Setting("AopRelayUrl") + QStringLiteral("/AopApi.php"))};
        servers.front().States |= pssPrimary;
        ServerList = std::make_shared<TBaseShopServers>(servers);
    }
    return ServerList;
}

void TAopApi::ReleaseServers()
{
    std::lock_guard lock(ServersLock);
    // Drops only this reference: callers that still hold the list keep it alive. The next
    // GetServers builds a new one and reads the relay address again.
    ServerList.reset();
}

// The old and new tables share some texts but not the names: "等待买家付款" gives "waitbuyerpay" here
// and "WAIT_BUYER_PAY" from the next method.
QString TAopApi::GetAopOldStatusEnByCn(const QString &name) { return ByValue(OldStatuses, name); }
QString TAopApi::GetAopStatusEnByCn(const QString &name) { return ByValue(AopApiStatuses, name); }
QString TAopApi::GetAopOldTypeEnByCn(const QString &name) { return ByValue(OldTypes, name); }
QString TAopApi::GetAopTypeEnByCn(const QString &name) { return ByValue(Types, name); }

QString TAopApi::GetTopStatusEnByAopStatusEn(const QString &status)
{
    bool found = false;
    const QString value = ByName(AopApiTopStatuses, status, &found);
    // Raised as a plain std::runtime_error, not through RaiseShopError.
    if (!found)
        throw std::runtime_error("订单状态转换失败！");
    return value;
}

QString TAopApi::GetTopRefundStatusEnByAopRefundStatusEn(const QString &status)
{
    bool found = false;
    const QString value = ByName(AopApiRefundStatuses, status, &found);
    // A status outside the table gets the same result as REFUND_SUCCESS.
    return found ? value : QStringLiteral("SUCCESS");
}

QString TAopApi::GetTopFlagByAop(const QString &flag) { return ByName(AopApiFlags, flag); }
// UNKNOW is an ordinary entry, not a fallback: a type outside the table gives empty text.
QString TAopApi::GetTopTypeByAop(const QString &type) { return ByName(TopTypes, type); }
QString TAopApi::GetAopCompanyIdByTopCompanyCode(const QString &code) { return ByName(CompanyIds, code); }

void TAopMemberApi::MemberGet(const QString &nick, const QString &accessKey, QString &answer)
{
    // MyPostGoApi removes the access_token line again, so nick alone decides which shop the call
    // is made for. The same holds for the other wrappers.
    answer = Go("com.alibaba.account", "alibaba.account.basic", {QStringLiteral("access_token=") + accessKey}, nick);
}

void TAopMemberApi::ConvertMemberIdsByLoginIds(const QString &nick, const QString &accessKey, QString &answer,
                                               const QString &loginIds)
{
    // "a,,b" is sent as loginIds=["a","b"]: empty parts are skipped, but spaces around an id stay.
    QStringList quoted;
    for (const QString &id : loginIds.split(u',', Qt::SkipEmptyParts))
        quoted << DoubleQuotedStr(id);
    answer = Go("cn.alibaba.open", "convertMemberIdsByLoginIds",
                {QStringLiteral("access_token=") + accessKey, QStringLiteral("loginIds=[") + quoted.join(u',') + u']'},
                nick);
}

void TAopCompanyApi::CompanyGet(const QString &nick, const QString &accessKey, QString &answer,
                                const QString &returnFields, const QString &memberId)
{
    answer = Go("cn.alibaba.open", "alibaba.company.get",
                {QStringLiteral("access_token=") + accessKey, QStringLiteral("memberId=") + memberId,
                 QStringLiteral("returnFields=") + returnFields},
                nick);
}

void TAopLogisticsApi::E56LogisticsCompaniesGet(const QString &nick, const QString &accessKey, QString &answer,
                                                const QString &serviceType, const QString &memberId)
{
    answer = Go("cn.alibaba.open", "e56.logistics.companies.get",
                {QStringLiteral("access_token=") + accessKey, QStringLiteral("memberId=") + memberId,
                 QStringLiteral("serviceType=") + serviceType},
                nick);
}

// The ten parameters after answer run in exactly the reverse order of the lines below. All are
// strings, so two swapped arguments still compile.
void TAopLogisticsApi::E56LogisticsOfflineSend(const QString &nick, const QString &accessKey, QString &answer,
                                               const QString &companySendTime, const QString &systemSendTime,
                                               const QString &billNo, const QString &selfCompanyName,
                                               const QString &companyId, const QString &remarks,
                                               const QString &tradeSourceType, const QString &orderEntryIds,
                                               const QString &orderId, const QString &memberId)
{
    answer = Go("cn.alibaba.open", "e56.logistics.offline.send",
                {QStringLiteral("access_token=") + accessKey, QStringLiteral("memberId=") + memberId,
                 QStringLiteral("orderId=") + orderId, QStringLiteral("orderEntryIds=") + orderEntryIds,
                 QStringLiteral("tradeSourceType=") + tradeSourceType, QStringLiteral("remarks=") + remarks,
                 QStringLiteral("logisticsCompanyId=") + companyId, QStringLiteral("selfCompanyName=") + selfCompanyName,
                 QStringLiteral("logisticsBillNo=") + billNo, QStringLiteral("gmtSystemSend=") + systemSendTime,
                 QStringLiteral("gmtLogisticsCompanySend=") + companySendTime},
                nick);
}
