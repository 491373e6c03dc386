// login_methods.cpp — sign-in, token refresh, rights and shop list of the simulated gateway. State lives in
// the state member "login": per-account sign-in steps, pending SMS sessions, live refresh tokens, rights
// of staff accounts and the sellers' shops.
#include "vendor_sim/login_methods.h"

#include "platform/privacy/cipher_settings.h"
#include "runtime/clock.h"
#include "runtime/crypto.h"
#include "server/prelogin_keys.h"
#include "vendor_sim/vendor_sim.h"

#include <QUuid>

namespace {

// Handles sign-in, token refresh, rights and shop lists on a JSON tree stored in the simulator
// state under this name, together with the state's accounts and sessions. LoginSeed fills the
// tree. UserLogin checks the bearer, password, block, captcha and SMS code in that order and ends
// in NewSession, whose refresh token RefreshToken later trades for another session. The remaining
// handlers find the account by the session's user id, and the part of its name before the colon
// selects the seller's shops and staff.
const QString LoginStateMember = QStringLiteral("login");

// Used both for the seeded staff record and for the full rights of main accounts. A key added here
// is granted to both unless LoginSeed excludes it for staff.
const char *const RightKeys[] = {
    "shopAdd",      "shopEdt",     "tradeAdd",    "tradeEdt",    "tradeDel",       "tradeConfirm", "tradeXiazai",
    "tradeImport",  "tradeExport", "tradePurchase", "tradeCount", "printLogistics", "printInvoice", "templateEdt",
    "fahuoBatch",   "fahuoScan",   "fahuoCheck",  "itemAdd",     "itemEdt",        "itemDel",      "itemInprice",
    "itemSupply",   "itemRuku",    "itemChuku",   "itemCaiji",   "itemProfit",     "itemCount",    "crmManager",
};

TJson &Login(TSimState &state)
{
    return state.data.ForcePath(LoginStateMember);
}

// Finds or creates an object member and returns a reference into the parent, so what the caller
// sets is stored. Existing content is kept.
TJson &LoginMethodsMember(TJson &object, const QString &name)
{
    if (!object.Contains(name))
        object.Add(name, TJson::Object());
    return *object.Find(name);
}

// "velmora:staff" gives "velmora"; a name without a colon is its own seller.
QString LoginSellerOf(const QString &userName)
{
    return userName.section(':', 0, 0);
}

// The end time is text in the form that SimShopTokenExpired parses; another format would make the
// token count as not expired.
TJson Shop(qint64 id, const char *name, const char *type)
{
    TJson shop = TJson::Object();
    shop.Add("shopId", id);
    shop.Add("shopName", QString::fromUtf8(name));
    shop.Add("shopType", type);
    shop.Add("status", "Runing");
    shop.Add("expireTime", QString::fromLatin1(SimLogin::SeededTokenEnd));
    return shop;
}

// The account's shop as the gateway lists it: its status by its token's end on the server's clock.
TJson ListedShop(const TSimState &state, const TJson &shop)
{
    // Works on a copy: the stored status stays as it is, and the listed one is worked out afresh
    // on each call, so it follows the server's clock.
    TJson listed = shop;
    listed.Set("status", SimShopTokenExpired(state, shop) ? QStringLiteral("LoginExpire") : QStringLiteral("Runing"));
    return listed;
}

// Adds the accounts with special sign-in steps, then builds the whole tree locally and stores it
// in one go at the end, replacing whatever the member held.
void LoginSeed(TSimState &state)
{
    using namespace SimLogin;
    state.accounts.append(TSimAccount{10003, CaptchaUser, CaptchaPassword});
    state.accounts.append(TSimAccount{10004, SmsUser, SmsPassword});
    state.accounts.append(TSimAccount{10005, BareUser, BarePassword});
    state.accounts.append(TSimAccount{10006, LockedUser, LockedPassword});

    TJson login = TJson::Object();
    // A test that wants to sign in with a token of its own making switches it off.
    login.Add("checkPrelogin", true);
    // Keyed by user name. An account without an entry here signs in with its password alone.
    TJson steps = TJson::Object();
    steps.Add(CaptchaUser, TJson::Parse(QStringLiteral(R"({"imgCode":"%1"})").arg(CaptchaCode)));
    steps.Add(SmsUser, TJson::Parse(QStringLiteral(R"({"smsCode":"%1","mobile":"%2"})").arg(SmsCode, SmsMobiles)));
    steps.Add(BareUser,
              TJson::Parse(QStringLiteral(R"({"smsCode":"%1","mobile":"%2","bareText":true})").arg(SmsCode, SmsMobiles)));
    TJson locked = TJson::Object();
    // The text is both flag and reply: UserLogin treats any non-empty value as blocked and sends
    // it back as the message.
    locked.Add("blocked", QString::fromUtf8(LockedMessage));
    steps.Add(LockedUser, locked);
    login.Add("steps", steps);
    login.Add("pendingSms", TJson::Object());
    login.Add("refreshTokens", TJson::Object());

    // The staff account lacks a few rights; "crmManager" is not even in its record.
    TJson staff = TJson::Object();
    staff.Add("userStatus", true);
    staff.Add("mobile", "13800001111");
    staff.Add("userMemo", QString::fromUtf8("仓库"));
    staff.Add("reprintKey", "rp-778");
    for (const char *key : RightKeys) {
        const QString name = QString::fromLatin1(key);
        if (name == QLatin1String("crmManager"))
            continue;
        // True for all rights but two: "tradeAdd" is granted, "tradeDel" and "itemProfit" are
        // stored as false. Together with the skipped key, this covers rights that are granted,
        // denied and absent.
        staff.Add(name, name != QLatin1String("tradeDel") && name != QLatin1String("itemProfit"));
    }
    TJson rights = TJson::Object();
    rights.Add(StaffUser, staff);
    login.Add("rights", rights);

    TJson shops = TJson::Array();
    shops.Add(Shop(501, "velmora旗舰店", "taobao"));
    shops.Add(Shop(502, "velmora京东店", "jingdong"));
    shops.Add(Shop(503, "velmora拼多多店", "PinDuoDuo"));
    shops.Add(Shop(504, "velmora微店", "weidian"));
    shops.Add(Shop(505, "velmora抖音店", "douyin"));
    TJson sellers = TJson::Object();
    // Shops are stored under the seller's name only; staff reach them through LoginSellerOf.
    sellers.Add(MainUser, shops);
    login.Add("shops", sellers);
    // Marketplace tokens handed out with a sign-in, by shop id (none for 503).
    TJson shopTokens = TJson::Object();
    // The ids are text because they serve as member names, matching the way ShopTokensOf looks
    // them up.
    for (const char *id : {"501", "502", "504", "505"})
        shopTokens.Add(id, QStringLiteral("shop-token-%1").arg(QLatin1String(id)));
    login.Add("shopTokens", shopTokens);
    state.data.Set(LoginStateMember, login);
}

// Joins the seller's shops with the token table by shop id. A shop without a token is left out, so
// the seeded seller gets entries for 501, 502, 504 and 505.
TJson ShopTokensOf(TSimState &state, const QString &userName)
{
    TJson result = TJson::Array();
    const TJson &login = Login(state);
    const TJson &shops = login["shops"][LoginSellerOf(userName)];
    for (int i = 0; i < shops.Count(); ++i) {
        const QString id = shops[i].ValueByName("shopId");
        const QString token = login["shopTokens"].ValueByName(id);
        if (token.isEmpty())
            continue;
        TJson entry = TJson::Object();
        entry.Add("shopId", shops[i].IntByName("shopId"));
        entry.Add("accessToken", token);
        entry.Add("expireTime", shops[i].ValueByName("expireTime"));
        result.Add(entry);
    }
    return result;
}

// A new session for the account: access token, a refresh token that works once, and the shop tokens.
TJson NewSession(TSimState &state, const TSimAccount &account, bool bareText)
{
    const QString accessToken = state.IssueToken(account);
    // Returns before a refresh token is made, so such an account can only get another session by
    // signing in again.
    if (bareText)
        return TJson(accessToken);
    const QString refreshToken = "rt-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Stored as token to user name, so RefreshToken can check whose it is. A new sign-in leaves
    // earlier refresh tokens of the account usable.
    LoginMethodsMember(Login(state), "refreshTokens").Set(refreshToken, account.userName);
    TJson data = TJson::Object();
    data.Add("accessToken", accessToken);
    data.Add("refreshToken", refreshToken);
    data.Add("shopTokens", ShopTokensOf(state, account.userName));
    return data;
}

// The client repeats this call with more parameters as each reply asks for them. For an SMS
// account the first call answers 103 with an "ls-" token; the second must send that token as
// bearer, along with the name, password and code.
TJson UserLogin(TSimContext &context)
{
    TJson &login = Login(context.state);
    const TSimRequest &request = context.request;
    TJson &pending = LoginMethodsMember(login, "pendingSms");
    // Empty unless the bearer is the token of an SMS step still open; such a bearer also stands in
    // for the pre-login token below.
    const QString pendingUser = pending.ValueByName(request.bearer);
    // A client that holds a session (even an expired one) signs in again with it as bearer.
    if (pendingUser.isEmpty() && login.BoolByName("checkPrelogin") && !context.state.sessions.contains(request.bearer) &&
        !SimPreLoginTokenValid(request.bearer))
        return SimBadPreLogin();

    const QString userName = request.Param("userName");
    const TSimAccount *account = context.state.AccountByName(userName);
    if (!account || account->password != request.Param("userPwd"))
        return SimFail(100, QString::fromUtf8("密码错误"));
    const TJson steps = login["steps"][userName];
    // Comes after the password check, so a wrong password on a locked account gets 100 and not
    // 106.
    if (!steps.ValueByName("blocked").isEmpty())
        return SimFail(106, steps.ValueByName("blocked"));

    const QString imgCode = steps.ValueByName("imgCode");
    if (!imgCode.isEmpty()) {
        if (request.Param("imgCode").isEmpty())
            return SimFail(101, QString::fromUtf8("需要图片验证码"));
        // An exact comparison: for "K7Q2", the answer "k7q2" gets 102, while no answer at all gets
        // 101.
        if (request.Param("imgCode") != imgCode)
            return SimFail(102, QString::fromUtf8("图片验证码错误"));
    }

    const bool bareText = steps.BoolByName("bareText");
    const QString smsCode = steps.ValueByName("smsCode");
    if (!smsCode.isEmpty()) {
        // The further verification: a login session that the SMS answer must come back with.
        auto sessionReply = [&](int code, const QString &message, const QString &sessionToken) {
            // Accounts with bare answers get the token itself as data and therefore no mobile
            // numbers.
            if (bareText)
                return SimFail(code, message, TJson(sessionToken));
            TJson data = TJson::Object();
            data.Add("accessToken", sessionToken);
            data.Add("verifyMobile", steps.ValueByName("mobile"));
            return SimFail(code, message, data);
        };
        const QString given = request.Param("smsCode");
        if (given.isEmpty()) {
            const QString sessionToken = "ls-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
            // Each call without a code opens another pending session; earlier ones stay open until
            // their own code is accepted.
            pending.Set(sessionToken, userName);
            return sessionReply(103, QString::fromUtf8("需要短信验证"), sessionToken);
        }
        // The code counts only under a bearer whose pending session belongs to the same user. Even
        // the right code sent with a pre-login token gets 104.
        if (pendingUser != userName)
            return SimFail(104, QString::fromUtf8("短信验证会话无效"));
        // A wrong code leaves the session open and returns the same token, so the client can try
        // again.
        if (given != smsCode)
            return sessionReply(105, QString::fromUtf8("短信验证码错误"), request.bearer);
        // Removed only once the code is right, so the login-session token completes one sign-in.
        pending.Remove(request.bearer);
    }
    return SimOk(NewSession(context.state, *account, bareText));
}

// Needs a valid pre-login token as bearer; unlike in UserLogin, neither a held session nor
// "checkPrelogin" being off replaces it.
TJson RefreshToken(TSimContext &context)
{
    if (!SimPreLoginTokenValid(context.request.bearer))
        return SimBadPreLogin();
    const QString userName = context.request.Param("userName");
    const QString refreshToken = context.request.Param("refreshToken");
    TJson &tokens = LoginMethodsMember(Login(context.state), "refreshTokens");
    const TSimAccount *account = context.state.AccountByName(userName);
    // The empty checks matter because an unknown token reads as an empty owner, which would
    // otherwise equal an empty user name.
    if (userName.isEmpty() || refreshToken.isEmpty() || tokens.ValueByName(refreshToken) != userName || !account)
        return SimFail(5, QString::fromUtf8("刷新令牌无效或已使用"));
    // Spent before the new session is made: sending the same refresh token again gets code 5, and
    // the client must go on with the one just returned.
    tokens.Remove(refreshToken);
    return SimOk(NewSession(context.state, *account, false));
}

// The pointer leads into the state's account list, so use it before that list changes. It is null
// when no account has the session's user id, which the callers answer with code 3.
const TSimAccount *LoginSessionAccount(const TSimContext &context)
{
    for (const auto &account : context.state.accounts)
        if (account.userId == context.userId)
            return &account;
    return nullptr;
}

TJson RightsOf(TSimState &state, const QString &userName)
{
    // A colon marks a staff account, whose stored record is returned; a main account has no record
    // and gets every right below.
    if (userName.contains(':'))
        return Login(state)["rights"][userName];
    TJson rights = TJson::Object();
    rights.Add("userStatus", true);
    rights.Add("mobile", "13900009999");
    rights.Add("userMemo", QString());
    rights.Add("reprintKey", QString());
    for (const char *key : RightKeys)
        rights.Add(key, true);
    return rights;
}

TJson UserRightsGet(TSimContext &context)
{
    const TSimAccount *account = LoginSessionAccount(context);
    if (!account)
        return SimFail(3, QString::fromUtf8("登录已过期，请重新登录"));
    return SimOk(RightsOf(context.state, account->userName));
}

// The staff accounts of the signed-in seller with their rights.
TJson UserListRightsGet(TSimContext &context)
{
    const TSimAccount *account = LoginSessionAccount(context);
    if (!account)
        return SimFail(3, QString::fromUtf8("登录已过期，请重新登录"));
    // The colon belongs to the prefix: "velmora:" matches "velmora:staff" but neither "velmora"
    // itself nor staff of a seller called "velmora2".
    const QString prefix = LoginSellerOf(account->userName) + ':';
    TJson list = TJson::Array();
    for (const auto &staff : context.state.accounts) {
        if (!staff.userName.startsWith(prefix))
            continue;
        TJson entry = RightsOf(context.state, staff.userName);
        // The entry is a copy, so the name and id added here do not end up in the stored rights.
        entry.Set("userName", staff.userName);
        entry.Set("userId", staff.userId);
        list.Add(entry);
    }
    return SimOk(list);
}

TJson ShopBaseListGet(TSimContext &context)
{
    const TSimAccount *account = LoginSessionAccount(context);
    if (!account)
        return SimFail(3, QString::fromUtf8("登录已过期，请重新登录"));
    // A staff account sees the shops of its seller, since the lookup uses the name before the
    // colon.
    const TJson &shops = Login(context.state)["shops"][LoginSellerOf(account->userName)];
    TJson list = TJson::Array();
    for (int i = 0; i < shops.Count(); ++i)
        list.Add(ListedShop(context.state, shops[i]));
    return SimOk(std::move(list));
}

} // namespace

// Works in two stages: the configured key text decrypts the stored IV and key blocks, and these
// decrypt the token into JSON claims. A missing setting, a wrong length or a failed decryption
// ends in false.
bool SimPreLoginTokenValid(const QString &token)
{
    const QByteArray keyText = TCipherSettings::Value(PreLoginKeys::KeyTextName).toUtf8();
    auto block = [&keyText](const char *name) {
        const QByteArray stored = QByteArray::fromHex(TCipherSettings::Value(name).toLatin1());
        QByteArray plain;
        // The sizes are tested before decrypting. Only the first 16 of the 32 stored bytes are
        // decrypted, which gives one AES block, the size needed for the IV or the key.
        if (keyText.size() != 16 || stored.size() != 32 ||
            !AesCbcDecryptNoPadding(keyText, QByteArray(16, '\0'), stored.left(16), plain))
            return QByteArray();
        return plain;
    };
    const QByteArray iv = block(PreLoginKeys::IvBlockName);
    const QByteArray key = block(PreLoginKeys::KeyBlockName);
    if (iv.size() != 16 || key.size() != 16 || token.isEmpty())
        return false;
    QByteArray plain;
    if (!AesCbcDecrypt(key, iv, QByteArray::fromBase64(token.toLatin1()), plain))
        return false;
    TJson claims;
    // Decrypting is not enough: the claims must be an object with a non-empty "guid" and an
    // integer "expireTime"; a time given as text is refused.
    if (!claims.TryParse(plain) || !claims.IsObject() || claims.ValueByName("guid").isEmpty() ||
        !claims["expireTime"].IsInt())
        return false;
    // Converts microseconds to whole seconds, dropping the rest: 1700000000999999 becomes
    // 1700000000. With the inclusive comparison below, the token holds until that second is over.
    const qint64 expireSeconds = claims.IntByName("expireTime") / 1000000;
    return TClock::Current().Now().toSecsSinceEpoch() <= expireSeconds;
}

bool SimShopTokenExpired(const TSimState &state, const TJson &shop)
{
    const QDateTime end = QDateTime::fromString(shop.ValueByName("expireTime"), "yyyy-MM-dd HH:mm:ss");
    // A missing or unreadable end time counts as not expired, and so does the exact moment of the
    // end.
    return end.isValid() && end < state.Now();
}

// Searches all sellers and returns the first match. The pointer leads into the state tree, so use
// it before the shops change; owner is written only on a match.
const TJson *SimAccountShop(const TSimState &state, qint64 shopId, QString *owner)
{
    const TJson &sellers = state.data["login"]["shops"];
    for (int s = 0; s < sellers.Count(); ++s)
        for (int i = 0; i < sellers[s].Count(); ++i)
            if (sellers[s][i].IntByName("shopId") == shopId) {
                if (owner)
                    *owner = sellers.NameAt(s);
                return &sellers[s][i];
            }
    return nullptr;
}

// Once UserLogin has accepted the code, the entry is gone and the token gives an empty name.
QString SimPendingLoginUser(TSimState &state, const QString &token)
{
    return token.isEmpty() ? QString() : Login(state)["pendingSms"].ValueByName(token);
}

// The two Bearer methods serve callers who may have no session yet and check the bearer
// themselves; the Session ones rely on the user id in the context.
void RegisterLoginMethods(TVendorSim &sim)
{
    sim.AddSeeder(LoginSeed);
    sim.AddMethod("oauth-v6", "UserLogin", TSimAuth::Bearer, UserLogin);
    sim.AddMethod("oauth-v6", "RefreshToken", TSimAuth::Bearer, RefreshToken);
    sim.AddMethod("core-v4", "UserRightsGet", TSimAuth::Session, UserRightsGet);
    sim.AddMethod("core-v4", "UserListRightsGet", TSimAuth::Session, UserListRightsGet);
    sim.AddMethod("oauth-v6", "ShopBaseListGet", TSimAuth::Session, ShopBaseListGet);
}
