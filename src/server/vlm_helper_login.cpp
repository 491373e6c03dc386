// vlm_helper_login.cpp — signing in at the gateway, renewing the session, the pre-login token, and what a
// session brings along: the account's rights and its shops with their marketplace tokens.
#include "server/vlm_helper.h"

#include "platform/privacy/cipher_settings.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/clock.h"
#include "runtime/crypto.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "server/global_api.h"
#include "runtime/log_mask.h"
#include "server/prelogin_keys.h"

#include <QUuid>

namespace {

const QString LoginTag = QStringLiteral("登录");
// The sign-in lines also go to the shared database log.
const QString AuditTag = QString::fromUtf8("Target=DB,Category=认证");

// Sign-in and refresh calls running on this thread: a code 3 they meet must not start another renewal
// (it would wait for itself).
thread_local int SignInDepth = 0;

// Counts instead of setting a flag because scopes nest: RenewSession opens one and the Login it
// calls opens a second, so the depth goes 1, 2, 1, 0. A flag would already be cleared when the
// inner scope ends. The destructor also runs when a refused sign-in throws.
class TSignInScope {
public:
    TSignInScope() { ++SignInDepth; }
    ~TSignInScope() { --SignInDepth; }
    // A copy would decrement a second time without having incremented, so copying is ruled out.
    TSignInScope(const TSignInScope &) = delete;
    TSignInScope &operator=(const TSignInScope &) = delete;
};

// The texts the client shows for the sign-in codes, whatever the server wrote.
QString LoginCodeMessage(int code, const QString &serverMessage)
{
    // Codes 103 and 104 share one text. A code outside 100 to 105 keeps the server's own words.
    switch (code) {
    case 100: return QString::fromUtf8("用户名或密码不正确，请输入正确的用户名或密码");
    case 101: return QString::fromUtf8("请输入图片验证码");
    case 102: return QString::fromUtf8("请输入正确的图片验证码");
    case 103:
    case 104: return QString::fromUtf8("请输入短信验证码");
    case 105: return QString::fromUtf8("请输入正确的验证码");
    default: return serverMessage;
    }
}

// A JSON string comes back without its quotes, null as an empty text, and any other value as its
// JSON text, so the array [1,2] stays readable instead of vanishing.
QString JsonText(const TJson &value)
{
    if (value.IsNull())
        return QString();
    return value.IsString() ? value.StringValue() : QString::fromUtf8(value.ToUtf8());
}

// One AES-128 block each, under key (ECB: CBC over a single block with a zero IV).
bool DecryptBlocks(const QByteArray &key, const QByteArray &blocks, QByteArray &plain)
{
    // The key has to be exactly 16 bytes and the input whole blocks; both are checked before plain
    // is touched.
    if (key.size() != 16 || blocks.isEmpty() || blocks.size() % 16 != 0)
        return false;
    plain.clear();
    const QByteArray zeroIv(16, '\0');
    // Each block gets its own call. In one CBC call over 32 bytes the second block would be XORed
    // with the first block's ciphertext and come out different.
    for (int i = 0; i < blocks.size(); i += 16) {
        QByteArray block;
        if (!AesCbcDecryptNoPadding(key, zeroIv, blocks.mid(i, 16), block))
            return false;
        plain += block;
    }
    return true;
}

// Decrypts both hex texts under the same key text. Each is 64 hex digits, so 32 bytes or two
// blocks, of which the first 16 plain bytes are kept. key and iv are written only when everything
// succeeded; PreLoginKey relies on a failure leaving them as they were.
bool DerivePreLoginCipher(const QString &keyText, const QString &ivBlockHex, const QString &keyBlockHex,
                          QByteArray &key, QByteArray &iv)
{
    // fromHex skips characters that are not hex digits, so a damaged setting shows up as a length
    // other than 32 in the check below.
    const QByteArray ivBlock = QByteArray::fromHex(ivBlockHex.toLatin1());
    const QByteArray keyBlock = QByteArray::fromHex(keyBlockHex.toLatin1());
    QByteArray ivPlain, keyPlain;
    if (ivBlock.size() != 32 || keyBlock.size() != 32 || !DecryptBlocks(keyText.toUtf8(), ivBlock, ivPlain) ||
        !DecryptBlocks(keyText.toUtf8(), keyBlock, keyPlain))
        return false;
    iv = ivPlain.left(16);
    key = keyPlain.left(16);
    return true;
}

// The sign-in as the gateway requests see it.
class TVlmLoginSession : public IVlmSession {
public:
    // The helper is held by reference and not owned, so it must outlive each session made from it.
    explicit TVlmLoginSession(TVlmHelper &helper) : FHelper(helper) {}

    QString PreLoginToken() override { return FHelper.GetPreloginToken(); }
    bool Relogin() override { return FHelper.RenewSession(); }
    // Passing on the refused token lets RenewSession notice that another thread has already
    // replaced it.
    bool ReloginAfter(const QString &expiredToken) override { return FHelper.RenewSession(expiredToken); }

private:
    TVlmHelper &FHelper;
};

} // namespace

// The session class stays private to this source; callers only get the interface.
IVlmSessionPtr TVlmHelper::NewLoginSession(TVlmHelper &helper)
{
    return std::make_shared<TVlmLoginSession>(helper);
}

// Sends the credentials and leaves the storing of tokens, rights and shops to HandleLoginReply.
// With silent set, a refused sign-in returns false instead of raising an error; errors raised
// later, such as by RefreshRights, still get out.
bool TVlmHelper::Login(const QString &userName, const QString &password, const QString &smsCode,
                       const QString &imgCode, bool silent, const QString &securityId)
{
    // Stays open until HandleLoginReply is done, so the shop and rights requests made from there
    // cannot start a renewal either.
    TSignInScope scope;
    TGlobalApi::SetLoginStage(TLoginStage::SigningIn);
    {
        std::lock_guard lock(FLock);
        // Kept for RenewSession, which hands it back here when it signs in by itself.
        FSecurityId = securityId;
    }
    // Registered before the request is built, so that lines scrubbed from here on mask it.
    TLogMask::AddSecret(password);

    const TVlmRequestPtr request = NewRequest("UserLogin", "oauth-v6");
    request->SetSecretReply(true);
    TJson body = TJson::Object();
    body.Add("userName", userName);
    body.Add("userPwd", password);
    body.Add("clientVersion", BuildTime());
    // The two codes are left out when empty, not sent as empty texts; RenewSession passes neither.
    if (!imgCode.isEmpty())
        body.Add("imgCode", imgCode);
    if (!smsCode.isEmpty())
        body.Add("smsCode", smsCode);
    body.Add("hardEnvInfo", GetHardwareInfos());
    request->SetJsonParams(body);
    {
        // The request and its reply stay out of the log files (the switch "LogLogin" lets them in); the
        // other threads' lines meanwhile are kept as always.
        TLogQuietScope quiet(!Switches().LogLogin);
        // The quiet scope closes right after this call, so the audit lines HandleLoginReply writes
        // are not held back by it.
        request->Execute();
    }
    return HandleLoginReply(*request, userName, password, false, silent);
}

// Replaces the access token, by the refresh token if there is one, else by signing in with the
// kept name and password. If threads A and B are both refused with token T1, A fetches T2 under
// the lock; B then finds T2 in place of T1 and returns true without a request.
bool TVlmHelper::RenewSession(const QString &expiredToken)
{
    // Has to come before the lock: inside a renewal this same thread already holds FRenewLock.
    if (SignInDepth > 0)
        return false;
    std::lock_guard renew(FRenewLock);
    // Whoever held the lock before us may already have replaced the token our request was refused with.
    if (!expiredToken.isEmpty()) {
        // An empty current token does not count as a replacement, so the renewal goes ahead.
        const QString current = GetAccessToken();
        if (!current.isEmpty() && current != expiredToken)
            return true;
    }
    TSignInScope scope;
    // With a refresh token at hand the password is not tried: the result of RefreshByToken, or the
    // error it raises, goes straight to the caller.
    const QString refreshToken = GetRefreshToken();
    if (!refreshToken.isEmpty())
        return RefreshByToken(refreshToken);

    const QString userName = GetUserName();
    bool signedIn = false;
    if (!userName.isEmpty()) {
        try {
            // Silent, so a refusal arrives as false. The catch turns errors from the steps after
            // the sign-in into the same false result.
            signedIn = Login(userName, GetPassword(), QString(), QString(), true, GetSecurityId());
        } catch (const std::exception &e) {
            TLog::Error(LoginTag, TLogMask::Scrub(QString::fromUtf8("自动登录失败:%1").arg(ExceptionMessage(e))));
        }
    }
    // Reached without a user name, after a refusal and after an exception alike.
    if (!signedIn)
        Workers().Signal("System.Login.Needed");
    return signedIn;
}

// Authorises itself with a pre-login token, since the access token may be the very one that was
// refused. The empty password is never stored, because HandleLoginReply skips the account data for
// a refresh. silent is false, so a refusal raises an error.
bool TVlmHelper::RefreshByToken(const QString &refreshToken)
{
    const QString userName = GetUserName();
    const TVlmRequestPtr request = NewRequest("RefreshToken", "oauth-v6");
    request->SetSecretReply(true);
    TJson body = TJson::Object();
    body.Add("userName", userName);
    body.Add("refreshToken", refreshToken);
    body.Add("hardEnvInfo", GetHardwareInfos());
    body.Add("@Authorization", "Bearer " + GetPreloginToken());
    request->SetJsonParams(body);
    request->Execute();
    return HandleLoginReply(*request, userName, QString(), true, false);
}

// Common end of Login and RefreshByToken. A refusal either returns false or raises and never
// reaches the success part. On success the tokens are stored first, because the calls that follow
// need them.
bool TVlmHelper::HandleLoginReply(TVlmRequest &reply, const QString &userName, const QString &password,
                                  bool byRefresh, bool silent)
{
    {
        std::lock_guard lock(FLock);
        FVerifyMobiles.clear();
    }
    // Like the phone numbers above, this belongs to one attempt and is dropped before the new
    // reply is read.
    SetLoginSessionId(QString());
    const TJson data = reply.GetData();

    if (!reply.GetSuccess()) {
        // In a refusal the data is the login-session token, bare or under "accessToken". It is
        // stored apart from the access token, so a refused attempt is not taken for a session.
        SetLoginSessionId(data.IsString() ? data.StringValue() : data.ValueByName("accessToken"));
        {
            std::lock_guard lock(FLock);
            FVerifyMobiles = data.IsObject() ? JsonText(data["verifyMobile"]) : QString();
            FLoginErrorTime = TDateTime::Now();
        }
        const int code = reply.GetCode();
        const QString message = LoginCodeMessage(code, reply.GetMessage());
        TLog::Error(AuditTag, TLogMask::Scrub(QString::fromUtf8("%1 从 %2 登录失败，软件版本：%3，错误:%4")
                                                  .arg(userName, GetWanIp(), BuildTime(), message)));
        // The signal goes out before silent is looked at, so listeners hear of silent refusals
        // too.
        TJson params = TJson::Object();
        params.Add("userName", userName);
        params.Add("errorCode", code);
        params.Add("errorMsg", message);
        Workers().Signal("System.Login.Error", params);
        if (silent)
            return false;
        // The error text is the reply, which holds the login-session token: it may be shown or reported.
        RaiseShopError(code, message, TLogMask::Scrub(reply.GetErrorText()));
    }

    // A bare string brings only an access token; the refresh token already held then stays.
    if (data.IsString()) {
        SetAccessToken(data.StringValue());
    } else {
        SetAccessToken(data.ValueByName("accessToken"));
        SetRefreshToken(data.ValueByName("refreshToken"));
    }
    // A refresh continues the same sign-in, so name, password, time and count stay. One sign-in
    // followed by two refreshes leaves FLoginTimes at 1.
    if (!byRefresh) {
        {
            std::lock_guard lock(FLock);
            FLoginTime = reply.GetServerTime();
            ++FLoginTimes;
        }
        SetUserName(userName);
        SetPassword(password);
        TGlobalApi::SetTopUid(userName);
        TGlobalApi::SetLoggedIn(true);
    }
    // Must follow SetAccessToken: without a token GetWanIp does not ask the server and returns
    // just what it holds.
    const QString wanIp = GetWanIp();
    TGlobalApi::SetWanIp(wanIp);

    if (data.IsObject()) {
        const TJson &shopTokens = data["shopTokens"];
        std::lock_guard lock(FLock);
        // Entries are inserted one by one, so a shop the reply does not mention keeps the token it
        // had.
        for (int i = 0; i < shopTokens.Count(); ++i) {
            const QString token = shopTokens[i].ValueByName("accessToken");
            TLogMask::AddSecret(token);
            const qint32 shopId = qint32(shopTokens[i].IntByName("shopId"));
            FShopTokens.insert(shopId, token);
            const TDateTime end = TDateTime::Parse(shopTokens[i].ValueByName("expireTime"));
            if (end.IsSet())
                FShopTokenEnds.insert(shopId, end);
        }
    }

    // Uses the shop tokens stored just above. RefreshRights may raise for a sub-account, and then
    // the settings load and the SignedIn stage are not reached.
    RefreshShops();
    RefreshRights();
    LoadServerSettings();

    TGlobalApi::SetLoginStage(TLoginStage::SignedIn);
    TLog::Warning(AuditTag, TLogMask::Scrub(QString::fromUtf8("%1 从 %2 成功登录，软件版本：%3,")
                                                .arg(GetUserName(), wanIp, BuildTime())));
    return true;
}

// Builds a short-lived token on this machine, without a request: a small JSON object, AES-CBC
// encrypted and Base64 coded. Key and IV are the same for each call; the fresh guid makes the
// tokens differ.
QString TVlmHelper::GetPreloginToken()
{
    QByteArray iv;
    const QByteArray key = PreLoginKey(&iv);
    TJson plain = TJson::Object();
    plain.Add("guid", QUuid::createUuid().toString(QUuid::WithBraces).toUpper());
    // Microseconds since the epoch: with a lifetime of 60, second 1700000000 gives
    // 1700000060000000. The 64-bit factor keeps the product from overflowing.
    plain.Add("expireTime",
              qint64(TClock::Current().Now().toSecsSinceEpoch() + PreLoginKeys::LifetimeSeconds) * qint64(1000000));
    // Not registered as a secret: one is made per send, and it only travels in the masked Authorization.
    return QString::fromLatin1(AesCbcEncrypt(key, iv, plain.ToUtf8()).toBase64());
}

// Derives key and IV on first use and keeps them, so a setting changed later has no effect once
// they are filled. Both are copied under one lock and belong together. iv must not be null.
QByteArray TVlmHelper::PreLoginKey(QByteArray *iv)
{
    std::lock_guard lock(FLock);
    if (FPreLoginKey.isEmpty()) {
        // A failed derivation leaves both members empty, so the second attempt with the shipped
        // values starts clean.
        if (!DerivePreLoginCipher(TCipherSettings::Value(PreLoginKeys::KeyTextName),
                                  TCipherSettings::Value(PreLoginKeys::IvBlockName),
                                  TCipherSettings::Value(PreLoginKeys::KeyBlockName), FPreLoginKey, FPreLoginIv)) {
            TLog::Error(LoginTag, QString::fromUtf8("预登录密钥设置无效，使用程序自带的值"));
            DerivePreLoginCipher(TCipherSettings::ShippedValue(PreLoginKeys::KeyTextName),
                                 TCipherSettings::ShippedValue(PreLoginKeys::IvBlockName),
                                 TCipherSettings::ShippedValue(PreLoginKeys::KeyBlockName), FPreLoginKey, FPreLoginIv);
        }
    }
    *iv = FPreLoginIv;
    return FPreLoginKey;
}

// A colon in the user name marks a sub-account, as in "seller:clerk". Without one no request is
// made, and the texts a previous sub-account may have left are cleared.
void TVlmHelper::RefreshRights()
{
    if (!GetUserName().contains(':')) {
        // The seller's own account may do everything.
        TGlobalApi::SetUserStatus(true);
        TGlobalApi::SetAllRights(true);
        TGlobalApi::SetTopMobile(QString());
        TGlobalApi::SetUserMemo(QString());
        TGlobalApi::SetReprintKey(QString());
        return;
    }
    // For a sub-account a failure is raised, not passed over: its rights would otherwise stay
    // unknown.
    const IVlmResponsePtr reply = Rest("UserRightsGet", THttpPairs{}, "core-v4");
    if (!reply->GetSuccess())
        RaiseShopError(reply->GetCode(),
                       QString::fromUtf8("获取当前账号权限失败:") + reply->GetMessage() +
                           QString::fromUtf8("\r\n请与客服人员联系，在此之前您可能无法进行各项操作。"),
                       reply->GetErrorText());
    const TJson data = reply->GetData();
    TGlobalApi::SetUserStatus(data.BoolByName("userStatus"));
    TGlobalApi::SetTopMobile(data.ValueByName("mobile"));
    TGlobalApi::SetUserMemo(data.ValueByName("userMemo"));
    TGlobalApi::SetReprintKey(data.ValueByName("reprintKey"));
    // Each right in the table is written, including those that are off, so none lingers from the
    // account before.
    for (const TRightKeys &keys : RightsTable())
        TGlobalApi::SetRight(keys.right, data.BoolByName(QString::fromLatin1(keys.gatewayKey)));
}

// Adds and updates shops but removes none. When the request is refused, the shops stay as they are
// and the caller is not told.
void TVlmHelper::RefreshShops()
{
    if (GetAccessToken().isEmpty())
        return;
    const IVlmResponsePtr reply = Rest("ShopBaseListGet", THttpPairs{}, "oauth-v6");
    if (!reply->GetSuccess())
        return;
    const TJson list = reply->GetData();
    // Tokens and ends are copied first, so that the shop objects are changed without FLock held.
    const QHash<qint32, QString> tokens = GetShopTokens();
    QHash<qint32, TDateTime> tokenEnds;
    {
        std::lock_guard lock(FLock);
        tokenEnds = FShopTokenEnds;
    }
    for (int i = 0; i < list.Count(); ++i) {
        const TJson &element = list[i];
        const QString kind = TargetShopKind(element.ValueByName("shopType"), false);
        // Shop types this client has no kind or service for are skipped; the rest of the list goes
        // on.
        if (kind.isEmpty())
            continue;
        const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(kind);
        const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
        if (!shops)
            continue;
        const QString shopName = element.ValueByName("shopName");
        // Matched by account name, not by id, so a shop known only by name gets its id from the
        // list below.
        IShopItemPtr shop = shops->ByPlatformAccount(shopName);
        if (!shop) {
            shop = shops->Add();
            if (!shop)
                continue;
            shop->SetPlatformAccount(shopName);
        }
        const qint32 shopId = qint32(element.IntByName("shopId"));
        // Each BeginLoading needs its EndLoading, also when a setter throws; hence the catch that
        // ends the loading and rethrows.
        shop->BeginLoading();
        try {
            shop->SetId(shopId);
            const auto token = tokens.constFind(shopId);
            // A shop without a handed-out token keeps the one it has.
            if (token != tokens.cend())
                shop->SetAccessToken(token.value());
            // The token's end on the server's clock: the list's, else the one handed out with the token.
            TDateTime end = TDateTime::Parse(element.ValueByName("expireTime"));
            if (!end.IsSet())
                end = tokenEnds.value(shopId);
            // With no end from either source the shop's own time is left alone.
            if (end.IsSet())
                shop->SetAccessTokenExpireTime(end);
        } catch (...) {
            shop->EndLoading();
            throw;
        }
        shop->EndLoading();
    }
}

// FPassword is a 16-byte IV followed by the ciphertext, so 16 bytes or fewer hold no password. A
// failed decryption also gives an empty text, which callers cannot tell from no password.
QString TVlmHelper::GetPassword() const
{
    std::lock_guard lock(FLock);
    if (FPassword.size() <= 16)
        return QString();
    QByteArray plain;
    if (!AesCbcDecrypt(FPasswordKey, FPassword.left(16), FPassword.mid(16), plain))
        return QString();
    return QString::fromUtf8(plain);
}

// Encrypted even in memory. The fresh IV makes the same password look different each time it is
// stored; GetPassword expects it in front.
void TVlmHelper::SetPassword(const QString &password)
{
    const QByteArray iv = RandomBytes(16);
    std::lock_guard lock(FLock);
    FPassword = iv + AesCbcEncrypt(FPasswordKey, iv, password.toUtf8());
}

QString TVlmHelper::GetSecurityId() const
{
    std::lock_guard lock(FLock);
    return FSecurityId;
}

// Filled only by a refused sign-in or refresh, and cleared when the next reply comes in.
QString TVlmHelper::GetVerifyMobiles() const
{
    std::lock_guard lock(FLock);
    return FVerifyMobiles;
}

QHash<qint32, QString> TVlmHelper::GetShopTokens() const
{
    std::lock_guard lock(FLock);
    return FShopTokens;
}

// Counts accepted password sign-ins, including those RenewSession makes, but not token refreshes.
quint32 TVlmHelper::GetLoginTimes() const
{
    std::lock_guard lock(FLock);
    return FLoginTimes;
}

// The server's time from the last accepted sign-in, while GetLoginErrorTime is taken on this
// machine's clock; the two should not be subtracted.
TDateTime TVlmHelper::GetLoginTime() const
{
    std::lock_guard lock(FLock);
    return FLoginTime;
}

TDateTime TVlmHelper::GetLoginErrorTime() const
{
    std::lock_guard lock(FLock);
    return FLoginErrorTime;
}
