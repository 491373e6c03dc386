// account_admin_methods.cpp — the simulated account administration. State lives in the state member
// "accounts": staff records, issued SMS codes by mobile, the provider errors some mobiles meet,
// authorisation states and shop data. Bound mobiles are the sign-in side's "account.mobiles"; rights of
// staff accounts go to "login.rights" where the sign-in reads them.
#include "vendor_sim/account_admin_methods.h"

#include "vendor_sim/account_methods.h"
#include "vendor_sim/ali1688_methods.h"
#include "vendor_sim/suning_methods.h"
#include "vendor_sim/douyin_methods.h"
#include "vendor_sim/login_methods.h"
#include "vendor_sim/jd_methods.h"
#include "vendor_sim/kuaishou_methods.h"
#include "vendor_sim/pdd_methods.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/vendor_sim.h"

#include <cstdio>

namespace {

// Staff, bound-mobile, SMS and shop calls are answered here by reading and changing the shared
// simulator state, and RegisterAccountAdminMethods ties each call name to its handler. A handler
// finds the signed-in account by context.userId, cuts its name down to the main account's, checks
// the request and then writes. SMS codes must be sent before the mobile calls can spend them. A
// shop authorisation runs in three steps: a login page stores a waiting state,
// SimCompleteAuthorization writes the shop name into it, and AuthorizeConfirm turns it into a shop
// with a token.
const QString OAuth = QStringLiteral("oauth-v6");
const QString AccountAdminCore = QStringLiteral("core-v4");
// Compared without regard to case by KnownShopType, so the mixed spelling of one entry does not
// matter there.
const char *const ShopTypes[] = {"taobao", "jingdong", "PinDuoDuo", "weidian", "douyin", "kuaishou", "ali1688", "suning"};

// Returns a reference into the state, so what a handler sets through it is stored at once.
TJson &Accounts(TSimState &state) { return state.data.ForcePath(QStringLiteral("accounts")); }
// The bound mobiles, shared with the sign-in side of the account service.
TJson &Mobiles(TSimState &state) { return state.data.ForcePath(QStringLiteral("account.mobiles")); }

// Puts a fresh object in place of the whole "accounts" member. Members not listed here, such as
// "nextShopId", "nextLogin" and "loginPages", come into being on first use, so their readers must
// cope with their absence.
void AccountAdminSeed(TSimState &state)
{
    TJson accounts = TJson::Object();
    accounts.Add("staff", TJson::Object());
    accounts.Add("smsCodes", TJson::Object());
    accounts.Add("smsErrors", TJson::Object());
    accounts.Add("shopData", TJson::Object());
    accounts.Add("authStates", TJson::Object());
    state.data.Set(QStringLiteral("accounts"), accounts);
}

// The pointer leads into the account list itself: do not keep it across an append or a removal.
// Null when no account has the session's user id.
const TSimAccount *SessionAccount(const TSimContext &context)
{
    for (const auto &account : context.state.accounts)
        if (account.userId == context.userId)
            return &account;
    return nullptr;
}

// Staff accounts are named "main:sub", so the part before the first colon is the main account:
// "shop:anna" and "shop" both give "shop". Staff and main account thereby reach the same staff and
// shop lists. Without a session account the result is empty.
QString SellerOf(const TSimContext &context)
{
    const TSimAccount *account = SessionAccount(context);
    return account ? account->userName.section(u':', 0, 0) : QString();
}

// Staff accounts are the main account's to manage: a signed-in staff account is refused.
bool StaffSignedIn(const TSimContext &context)
{
    // A session whose account no longer exists counts as staff here, so the callers refuse it
    // before they build a name from an empty seller.
    const TSimAccount *account = SessionAccount(context);
    return !account || account->userName.contains(u':');
}

TJson StaffRefused() { return SimFail(110, QString::fromUtf8("只有主账号可以管理员工账号")); }

TJson Missing(const QString &name) { return SimFail(2, QString::fromUtf8("缺少参数 ") + name); }

// The first of names the request lacks or sends empty; empty when all are there.
QString FirstMissing(const TSimRequest &request, std::initializer_list<const char *> names)
{
    // The order of names decides which one is reported when several are missing; SendSms relies on
    // this.
    for (const char *name : names)
        if (request.Param(QString::fromLatin1(name)).isEmpty())
            return QString::fromLatin1(name);
    return QString();
}

bool HasHardware(const TSimRequest &request)
{
    // The object has to be there with at least one member; what the members say is not looked at.
    const TJson *info = request.params.Find(QStringLiteral("hardEnvInfo"));
    return info && info->IsObject() && !info->IsEmpty();
}

// Whether code is the one last sent to mobile; a used code is spent.
bool TakeSmsCode(TSimState &state, const QString &mobile, const QString &code)
{
    TJson &codes = Accounts(state).ForcePath(QStringLiteral("smsCodes"));
    // Empty values are refused before the comparison, as a mobile without a waiting code reads as
    // empty and would otherwise match an empty code.
    if (mobile.isEmpty() || code.isEmpty() || codes.ValueByName(mobile) != code)
        return false;
    // Removed only after a match, so a mistyped code leaves the issued one usable for another try.
    codes.Remove(mobile);
    return true;
}

TJson BadSms() { return SimFail(8, QString::fromUtf8("短信验证码错误或已过期")); }

// ---- staff

TJson StaffSave(TSimContext &context, bool adding)
{
    // Adding and updating share this handler. Every refusal comes before the first write, so a
    // refused call changes neither the account list nor the staff records.
    if (StaffSignedIn(context))
        return StaffRefused();
    const QString seller = SellerOf(context);
    const QString sub = context.request.Param("subName");
    if (sub.isEmpty())
        return Missing("subName");
    // The full name is the key in both places that know a staff account: the account list used for
    // existence and password, and the "staff" records. Seller "shop" with subName "anna" gives
    // "shop:anna".
    const QString full = seller + u':' + sub;
    const bool exists = context.state.AccountByName(full) != nullptr;
    if (adding && exists)
        return SimFail(102, QString::fromUtf8("子账号已存在"));
    if (!adding && !exists)
        return SimFail(101, QString::fromUtf8("子账号不存在"));
    const QString password = context.request.Param("subPwd");
    // Only a new account must bring a password; an update without one keeps the old password.
    if (adding && password.isEmpty())
        return Missing("subPwd");
    if (adding) {
        context.state.accounts.append(TSimAccount{20000 + context.state.accounts.size(), full, password});
    } else if (!password.isEmpty()) {
        for (auto &account : context.state.accounts)
            if (account.userName == full)
                account.password = password;
    }
    // The record is built anew on an update too, so a memo or mobile the request leaves out is
    // stored empty instead of keeping its earlier value. The password stays out of it, as the
    // record is also the reply.
    TJson record = TJson::Object();
    record.Add("subName", sub);
    record.Add("customMemo", context.request.Param("customMemo"));
    // Kept for the staff editor alone: the mobile calls work on "account.mobiles", which this does
    // not touch.
    record.Add("bindMobile", context.request.Param("bindMobile"));
    Accounts(context.state).ForcePath(QStringLiteral("staff")).Set(full, record);
    return SimOk(record);
}

TJson UserSubDelete(TSimContext &context)
{
    if (StaffSignedIn(context))
        return StaffRefused();
    const QString full = SellerOf(context) + u':' + context.request.Param("subName");
    auto &accounts = context.state.accounts;
    for (int i = 0; i < accounts.size(); ++i)
        if (accounts[i].userName == full) {
            // The removal shifts the later entries, which does no harm because the loop is left
            // right after it. The staff record goes with the account, so a later account of the
            // same name does not inherit its memo and mobile.
            accounts.removeAt(i);
            Accounts(context.state).ForcePath(QStringLiteral("staff")).Remove(full);
            return SimOk();
        }
    return SimFail(101, QString::fromUtf8("子账号不存在"));
}

// Open to staff accounts as well, for it only reads; SellerOf leads them to their main account's
// staff.
TJson UserSubInfoGet(TSimContext &context)
{
    const QString sub = context.request.Param("subName");
    if (sub.isEmpty())
        return Missing("subName");
    const QString full = SellerOf(context) + u':' + sub;
    if (!context.state.AccountByName(full))
        return SimFail(101, QString::fromUtf8("子账号不存在"));
    // An account can be in the list without ever having passed through StaffSave. It then has no
    // record, and the reply carries just the subName.
    const TJson *record = Accounts(context.state)["staff"].Find(full);
    TJson info = record ? *record : TJson::Object();
    info.Set("subName", sub);
    return SimOk(info);
}

TJson UserSubListGet(TSimContext &context)
{
    // The colon belongs to the prefix: "shop:" takes in "shop:anna" but neither the main account
    // "shop" itself nor "shop2:bob" of another seller.
    const QString prefix = SellerOf(context) + u':';
    TJson list = TJson::Array();
    for (const auto &account : context.state.accounts)
        if (account.userName.startsWith(prefix)) {
            TJson entry = TJson::Object();
            entry.Add("userName", account.userName);
            entry.Add("userId", account.userId);
            // The bound mobile and the memo the staff editor saved; the rights come in another reply.
            const TJson *record = Accounts(context.state)["staff"].Find(account.userName);
            // Both members are present in every entry, empty when the account has no record, so
            // the client sees one shape throughout.
            entry.Add("mobile", record ? record->ValueByName(QStringLiteral("bindMobile")) : QString());
            entry.Add("customMemo", record ? record->ValueByName(QStringLiteral("customMemo")) : QString());
            list.Add(entry);
        }
    return SimOk(list);
}

TJson UserRightsSet(TSimContext &context)
{
    if (StaffSignedIn(context))
        return StaffRefused();
    // Here the request gives the full name, "shop:anna", where the staff calls above take the bare
    // subName.
    const QString userName = context.request.Param("userName");
    // The prefix check keeps a seller to its own staff. Another seller's account gets the same
    // answer as one that does not exist.
    if (!userName.startsWith(SellerOf(context) + u':') || !context.state.AccountByName(userName))
        return SimFail(101, QString::fromUtf8("子账号不存在"));
    TJson rights = TJson::Object();
    const TJson &params = context.request.params;
    // Every parameter except the name is taken over as a right with its value unchanged, so a new
    // right needs no change here.
    for (int i = 0; i < params.Count(); ++i) {
        const QString name = params.NameAt(i);
        if (name == QLatin1String("userName"))
            continue;
        rights.Add(name, params[i]);
    }
    // Set after the copying, so the status is true whatever the request sent under that name.
    rights.Set("userStatus", true);
    // Replaces the earlier rights as a whole: a right missing from this request is not carried
    // over.
    context.state.data.ForcePath(QStringLiteral("login.rights")).Set(userName, rights);
    return SimOk();
}

// ---- mobiles

TJson UserMobileAdd(TSimContext &context)
{
    const QString missing = FirstMissing(context.request, {"mobile", "smsCode"});
    if (!missing.isEmpty())
        return Missing(missing);
    // Checked before the code is taken, so a request refused for its hardware data does not use up
    // the code.
    if (!HasHardware(context.request))
        return Missing("hardEnvInfo");
    const QString mobile = context.request.Param("mobile");
    if (!TakeSmsCode(context.state, mobile, context.request.Param("smsCode")))
        return BadSms();
    // Keyed by account name, one mobile each: adding a second mobile replaces the first.
    Mobiles(context.state).Set(SessionAccount(context)->userName, mobile);
    return SimOk();
}

TJson UserMobileDelete(TSimContext &context)
{
    TJson &mobiles = Mobiles(context.state);
    const QString user = SessionAccount(context)->userName;
    if (context.request.Param("mobile").isEmpty())
        return Missing("mobile");
    // An exact text comparison with the stored number, without removing spaces or a country
    // prefix. An account with no bound mobile is refused here too, since the empty request value
    // was turned away above.
    if (mobiles.ValueByName(user) != context.request.Param("mobile"))
        return SimFail(103, QString::fromUtf8("该手机号未绑定当前账号"));
    mobiles.Remove(user);
    return SimOk();
}

TJson UserMobileModify(TSimContext &context)
{
    const QString missing = FirstMissing(context.request, {"oldMobile", "oldSmsCode", "newMobile", "newSmsCode"});
    if (!missing.isEmpty())
        return Missing(missing);
    if (!HasHardware(context.request))
        return Missing("hardEnvInfo");
    TJson &mobiles = Mobiles(context.state);
    const QString user = SessionAccount(context)->userName;
    const QString oldMobile = context.request.Param("oldMobile");
    // The binding is checked before either code is looked at, so naming the wrong old mobile
    // spends neither of them.
    if (mobiles.ValueByName(user) != oldMobile)
        return SimFail(103, QString::fromUtf8("该手机号未绑定当前账号"));
    // The evaluation order matters because TakeSmsCode removes what it accepts: when the old
    // mobile's code is wrong, the second call is not made and the new mobile's code stays usable.
    if (!TakeSmsCode(context.state, oldMobile, context.request.Param("oldSmsCode")) ||
        !TakeSmsCode(context.state, context.request.Param("newMobile"), context.request.Param("newSmsCode")))
        return BadSms();
    mobiles.Set(user, context.request.Param("newMobile"));
    return SimOk();
}

// ---- SMS

// userName: the account the send is for when the bearer names one; its code is then issued for the
// account calls to check as well.
TJson SendSms(TSimContext &context, bool needsUser, const QString &userName = QString())
{
    const QString missing = FirstMissing(context.request, {"mobile", "smsCodeType"});
    // A missing mobile is refused in any case, a missing smsCodeType only when needsUser is set.
    // As FirstMissing tests the mobile first, getting "smsCodeType" back proves that the mobile is
    // there.
    if (!missing.isEmpty() && !(missing == QLatin1String("smsCodeType") && !needsUser))
        return Missing(missing);
    if (!HasHardware(context.request))
        return Missing("hardEnvInfo");
    if (needsUser && context.request.Param("userName").isEmpty())
        return Missing("userName");
    const QString mobile = context.request.Param("mobile");
    // A test makes sends to one mobile fail by entering a provider code for it; every other mobile
    // reads as empty and goes on.
    const QString providerCode = Accounts(context.state)["smsErrors"].ValueByName(mobile);
    if (!providerCode.isEmpty()) {
        // The SMS provider's own answer travels in "msg".
        TJson provider = TJson::Object();
        provider.Add("Code", providerCode);
        provider.Add("Message", QStringLiteral("provider refused: ") + providerCode);
        provider.Add("RequestId", "5E6B-0001");
        // The provider's object is put into the message as JSON text, so a client has to parse the
        // message a second time to reach "Code". No code is issued on this path, and one sent
        // earlier stays valid.
        return SimFail(4, QString::fromUtf8(provider.ToUtf8()));
    }
    // This store is keyed by the mobile exactly as sent, and TakeSmsCode looks it up the same way,
    // so the later call must spell the number alike. A repeated send overwrites the entry.
    Accounts(context.state).ForcePath(QStringLiteral("smsCodes")).Set(mobile, QString::fromLatin1(SimAccounts::SmsCode));
    // The second store is keyed by user and purpose and is read by the account calls, not by
    // TakeSmsCode. With no user known, only the mobile's entry exists.
    if (!userName.isEmpty())
        SimIssueSmsCode(context.state, userName, context.request.Param("smsCodeType"), mobile);
    return SimOk();
}

// "SendSmsByRsa" comes with whatever bearer the client holds: a session's token, the login-session token
// of a sign-in that waits for its SMS step, or a pre-login token before either.
TJson SendSmsByRsa(TSimContext &context)
{
    TSimState &state = context.state;
    const QString bearer = context.request.bearer;
    // The bearer is tried as a session first, then as a waiting sign-in, and last as a pre-login
    // token; the first that fits decides which user the code is issued for.
    const auto session = state.sessions.constFind(bearer);
    QString userName;
    if (session != state.sessions.cend()) {
        // An expired session is answered here and does not fall through to the other kinds of
        // token. The "tkexp" flag sets this refusal apart from other failures.
        if (state.expired.value(bearer)) {
            TJson expired = SimFail(3, QString::fromUtf8("登录已过期，请重新登录"));
            expired.Set("tkexp", true);
            return expired;
        }
        for (const TSimAccount &account : state.accounts)
            if (account.userId == session.value())
                userName = account.userName;
    } else {
        userName = SimPendingLoginUser(state, bearer);
        // A valid pre-login token passes with userName still empty: the SMS is sent, but no code
        // is recorded for a user.
        if (userName.isEmpty() && !SimPreLoginTokenValid(bearer))
            return SimBadPreLogin();
    }
    return SendSms(context, false, userName);
}

// ---- shops

// The server takes the shop types in any letter case, as the client's own table reads them.
bool KnownShopType(const QString &type)
{
    for (const char *known : ShopTypes)
        if (type.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool PddShopType(const QString &type)
{
    // Needed wherever this type gets its own treatment, because the shop keeps the spelling the
    // client sent.
    return type.compare(QLatin1String("pinduoduo"), Qt::CaseInsensitive) == 0;
}

TJson &AuthStates(TSimState &state) { return Accounts(state).ForcePath(QStringLiteral("authStates")); }

// Each login page names an authorisation of its own: the state the confirmation comes back with.
TJson AuthorizeLoginUrlGet(TSimContext &context)
{
    const QString type = context.request.Param("shopType");
    if (!KnownShopType(type))
        return SimFail(98, QString::fromUtf8("无效的店铺类型"));
    TJson &states = AuthStates(context.state);
    const QString state = QStringLiteral("st-%1-%2-%3").arg(type).arg(context.userId).arg(states.Count() + 1);
    TJson entry = TJson::Object();
    // Stored in the request's own spelling. AuthorizeConfirm compares it exactly, so a page asked
    // for as "TaoBao" must be confirmed as "TaoBao", not "taobao".
    entry.Add("shopType", type);
    entry.Add("userId", context.userId);
    // An empty shop name is the mark of a page still waiting; SimCompleteAuthorization fills it in
    // and AuthorizeConfirm refuses until then.
    entry.Add("shopName", QString());
    entry.Add("expiresIn", SimAccounts::TokenLifetimeSeconds);
    // Has to be stored before the prepared login below, which looks the entry up by this state.
    states.Set(state, entry);
    // A seller who logs into a shop as soon as the page opens (a program test cannot reach the browser).
    TJson &accounts = Accounts(context.state);
    if (const TJson *next = accounts.Find(QStringLiteral("nextLogin")); next && next->IsObject()) {
        SimCompleteAuthorization(context.state, next->ValueByName("shopName"), next->IntByName("expiresInSeconds", 0), state);
        // Removed after use, so the prepared login completes one page and the next page waits for
        // a real one.
        accounts.Remove(QStringLiteral("nextLogin"));
    }
    // The seller's world serves the page on the simulator's own port, where a browser of this computer
    // reaches it; the tests' world names a host of the vendor's that no browser here can open.
    const quint16 port = context.sim.Port();
    // Both are needed: with port 0 there is no local address to give, and the vendor's host is
    // used even if the flag is set.
    const bool loopback = accounts.BoolByName(QStringLiteral("loopbackLoginPage")) && port != 0;
    const QString base = loopback ? QStringLiteral("http://127.0.0.1:%1/").arg(port) : QStringLiteral("https://auth.velmora.test/");
    // The call to arg belongs to the literal alone, so base is joined on unchanged. The three
    // values are filled in together, which keeps a percent sign in one of them from being read as
    // another placeholder.
    const QString url = base + QStringLiteral("%1?shopType=%2&state=%3").arg(QString::fromLatin1(SimAccounts::LoginPagePath), type, state);
    accounts.ForcePath(QStringLiteral("loginPages")).Add(url);
    if (accounts.BoolByName(QStringLiteral("announceLoginPages"))) {
        std::printf("vendor-sim: login page %s\n", qPrintable(url));
        // Output to a pipe is buffered, so without the flush a program waiting for this line might
        // not see it until much later.
        std::fflush(stdout);
    }
    TJson data = TJson::Object();
    data.Add("loginUrl", url);
    return SimOk(data);
}

// Declared ahead because AuthorizeConfirm uses it before its definition.
TJson &SellerShops(TSimContext &context);

// The shop the seller logged into on the login page joins the signed-in account (or, authorised again,
// gets a new token); the state is used up.
TJson AuthorizeConfirm(TSimContext &context)
{
    const QString stateName = context.request.Param("state");
    const QString type = context.request.Param("shopType");
    TJson *entry = stateName.isEmpty() ? nullptr : AuthStates(context.state).Find(stateName);
    // An unknown state, another shop type, another user's page and a page nobody has logged into
    // all get the same answer. The entry is kept in these cases, so the client can ask again until
    // the seller is done.
    if (!entry || entry->ValueByName("shopType") != type || entry->IntByName("userId") != context.userId ||
        entry->ValueByName("shopName").isEmpty())
        return SimFail(104, QString::fromUtf8("授权尚未完成"));
    // Name and lifetime are copied out first, since entry points into the states and must not be
    // used after the removal below.
    const QString shopName = entry->ValueByName("shopName");
    const qint64 lifetime = entry->IntByName("expiresIn", SimAccounts::TokenLifetimeSeconds);
    AuthStates(context.state).Remove(stateName);

    TJson &shops = SellerShops(context);
    TJson *shop = nullptr;
    // A shop is recognised by name and type together, so two platforms may each have a shop of the
    // same name. A match keeps its id and only gets a new end and token.
    for (int i = 0; i < shops.Count() && !shop; ++i)
        if (shops[i].ValueByName("shopName") == shopName && shops[i].ValueByName("shopType") == type)
            shop = &shops.ItemAt(i);
    if (!shop) {
        TJson &accounts = Accounts(context.state);
        // Counts up from the first id and is stored at once: the first new shop gets 600 and
        // leaves 601 for the next.
        const qint64 id = accounts.IntByName("nextShopId", SimAccounts::FirstAuthorisedShopId);
        accounts.Set("nextShopId", id + 1);
        TJson added = TJson::Object();
        added.Add("shopId", id);
        added.Add("shopName", shopName);
        added.Add("shopType", type);
        added.Add("status", "Runing");
        shops.Add(std::move(added));
        // Taken only after the shop is in the list, as it must point to the stored entry: the end
        // date set through it below would otherwise be lost.
        shop = &shops.ItemAt(shops.Count() - 1);
        // The platform's own simulator learns of the shop just once, when it is new; a renewal
        // leaves its data there alone. "weidian" is the known type without a branch and gets the
        // list entry only.
        if (type == QLatin1String("taobao"))
            SimTaobaoAddShop(context.state, id, shopName);
        else if (type == QLatin1String("jingdong"))
            SimJdAddShop(context.state, id, shopName);
        else if (type == QLatin1String("ali1688"))
            SimAli1688AddShop(context.state, id, shopName);
        else if (PddShopType(type))
            SimPddAddShop(context.state, id, shopName);
        else if (type == QLatin1String("suning"))
            SimSuningAddShop(context.state, id, shopName);
        else if (type.compare(QLatin1String("douyin"), Qt::CaseInsensitive) == 0)
            SimDouyinAddShop(context.state, id, shopName);
        else if (type == QLatin1String("kuaishou"))
            SimKsAddShop(context.state, id, shopName);
    }
    const qint64 id = shop->IntByName("shopId");
    // Counted in seconds from the simulator's clock, not the computer's: a lifetime of 3600
    // confirmed at 10:00:00 ends at 11:00:00.
    const QString end = context.state.Now().addSecs(lifetime).toString("yyyy-MM-dd HH:mm:ss");
    shop->Set("expireTime", end);
    // A new token with every authorisation; the next sign-in or refresh hands it out.
    TJson &tokens = context.state.data.ForcePath(QStringLiteral("login.shopTokens"));
    // Raised before use, so renewing the same shop yields a different token text each time.
    const qint64 serial = ++context.state.tokenSerial;
    // Two platforms build tokens in a form of their own. The others get a plain one: shop 600 with
    // serial 7 has "shop-token-600-7".
    const QString token = PddShopType(type)                     ? SimPddToken(id, serial)
                          : type == QLatin1String("suning") ? SimSuningToken(id, serial)
                                                            : QStringLiteral("shop-token-%1-%2").arg(id).arg(serial);
    // Keyed by the shop id as text; the new token takes the place of the shop's previous one.
    tokens.Set(QString::number(id), token);
    TJson data = TJson::Object();
    data.Add("shopType", type);
    data.Add("shopId", id);
    data.Add("shopName", shopName);
    data.Add("accessToken", token);
    data.Add("expireTime", end);
    // Comes last because it is handed the token, the end and the reply already filled in.
    if (PddShopType(type))
        SimPddAuthorisation(context.state, id, shopName, token, end, data);
    return SimOk(data);
}

TJson &SellerShops(TSimContext &context)
{
    // The list hangs under the main account's name, so its staff see and change the same shops.
    // The result is a reference into the state, not a copy.
    return context.state.data.ForcePath(QStringLiteral("login.shops")).ForcePath(SellerOf(context));
}

TJson ShopBaseInfoGet(TSimContext &context)
{
    const qint64 id = context.request.params.IntByName("shopId");
    const TJson &shops = SellerShops(context);
    for (int i = 0; i < shops.Count(); ++i)
        if (shops[i].IntByName("shopId") == id)
            return SimOk(shops[i]);
    return SimFail(105, QString::fromUtf8("店铺不存在"));
}

// Refused as a whole when one of the shops is not the signed-in account's: nothing is removed then.
TJson UserShopDelete(TSimContext &context)
{
    const TJson *ids = context.request.params.Find(QStringLiteral("shopIds"));
    if (!ids || !ids->IsArray() || ids->IsEmpty())
        return Missing("shopIds");
    TJson &shops = SellerShops(context);
    // The first pass only checks. Keeping it apart from the removal is what makes the refusal
    // cover the whole list: with ids 600 and 999, where 999 is foreign, 600 stays.
    for (int k = 0; k < ids->Count(); ++k) {
        if (!(*ids)[k].IsNumber())
            return SimFail(2, QString::fromUtf8("shopIds 须为数字"));
        bool own = false;
        for (int i = 0; i < shops.Count() && !own; ++i)
            own = shops[i].IntByName("shopId") == (*ids)[k].AsInt64();
        if (!own)
            return SimFail(105, QString::fromUtf8("店铺 %1 不属于当前账号，不能删除").arg((*ids)[k].AsInt64()));
    }
    for (int k = 0; k < ids->Count(); ++k)
        for (int i = shops.Count() - 1; i >= 0; --i)
            if (shops[i].IntByName("shopId") == (*ids)[k].AsInt64())
                shops.RemoveAt(i);
    return SimOk();
}

TJson UserShopAdd(TSimContext &context)
{
    if (context.request.Param("shopName").isEmpty())
        return Missing("shopName");
    // Only the list entry is made: unlike AuthorizeConfirm, this sets up no shop with a platform
    // simulator and issues no token.
    TJson shop = TJson::Object();
    shop.Add("shopId", 700 + SellerShops(context).Count());
    shop.Add("shopName", context.request.Param("shopName"));
    shop.Add("shopType", context.request.Param("shopType"));
    shop.Add("status", "Runing");
    SellerShops(context).Add(shop);
    return SimOk(shop);
}

TJson ShopDataSet(TSimContext &context)
{
    const TJson *id = context.request.params.Find(QStringLiteral("shopId"));
    if (!id || !id->IsNumber())
        return Missing("shopId");
    // Each of these must be present as a string, but an empty string is accepted: the check is for
    // the shape of the request, not for filled-in fields.
    for (const char *name : {"shopName", "shopUrl", "contactName", "contactArea", "contactAddr", "contactZip",
                             "contactMobile", "contactPhone", "defaultStore"}) {
        const TJson *member = context.request.params.Find(QString::fromLatin1(name));
        if (!member || !member->IsString())
            return Missing(QString::fromLatin1(name));
    }
    // The request is stored whole, the shopId and any further members included, and replaces what
    // was saved for the shop before.
    Accounts(context.state).ForcePath(QStringLiteral("shopData")).Set(QString::number(id->AsInt64()), context.request.params);
    return SimOk();
}

} // namespace

// There is one slot: a second call before the next login page replaces the first. A lifetime of 0
// ends up as the default one.
void SimAuthorizeNextLogin(TSimState &state, const QString &shopName, qint64 expiresInSeconds)
{
    TJson next = TJson::Object();
    next.Add("shopName", shopName);
    next.Add("expiresInSeconds", expiresInSeconds);
    Accounts(state).Set(QStringLiteral("nextLogin"), next);
}

TJson SimAuthorization(TSimState &state, const QString &stateName)
{
    // The caller gets a copy, so changing it does not alter the waiting authorisation.
    const TJson *entry = stateName.isEmpty() ? nullptr : AuthStates(state).Find(stateName);
    return entry ? *entry : TJson();
}

QString SimCompleteAuthorization(TSimState &state, const QString &shopName, qint64 expiresInSeconds,
                                 const QString &stateName)
{
    // An empty name would leave the entry looking as if it still waited, so it is refused before
    // any entry is touched.
    if (shopName.isEmpty())
        return QStringLiteral("shopName missing");
    TJson &states = AuthStates(state);
    int found = -1;
    // Searched from the newest backwards. Without a state, the first entry with no shop name is
    // taken: of pages A and B waiting and C done, B is filled. With a state, only the name counts,
    // so a page already completed can be given another shop until it is confirmed.
    for (int i = states.Count() - 1; i >= 0 && found < 0; --i)
        if (stateName.isEmpty() ? states[i].ValueByName("shopName").isEmpty() : states.NameAt(i) == stateName)
            found = i;
    if (found < 0)
        return QStringLiteral("no login page waits for an authorisation");
    TJson &entry = states.ItemAt(found);
    entry.Set("shopName", shopName);
    // Zero or a negative lifetime means the default of 30 days, 2592000 seconds.
    entry.Set("expiresIn", expiresInSeconds > 0 ? expiresInSeconds : SimAccounts::TokenLifetimeSeconds);
    return QString();
}

void RegisterAccountAdminMethods(TVendorSim &sim)
{
    sim.AddSeeder(AccountAdminSeed);
    // Gives tests the same completion that the login page uses. The returned text is the refusal,
    // empty on success.
    sim.AddControl(QStringLiteral("authorize"), [](TSimState &state, const TJson &params) {
        return SimCompleteAuthorization(state, params.ValueByName(QStringLiteral("shopName")),
                                        params.IntByName(QStringLiteral("expiresInSeconds"), 0),
                                        params.ValueByName(QStringLiteral("state")));
    });
    // The flag is all that tells the two calls apart in StaffSave: adding demands a free name,
    // updating an existing one.
    sim.AddMethod(OAuth, "UserSubAdd", TSimAuth::Session, [](TSimContext &c) { return StaffSave(c, true); });
    sim.AddMethod(OAuth, "UserSubUpdate", TSimAuth::Session, [](TSimContext &c) { return StaffSave(c, false); });
    sim.AddMethod(OAuth, "UserSubDelete", TSimAuth::Session, UserSubDelete);
    sim.AddMethod(OAuth, "UserSubInfoGet", TSimAuth::Session, UserSubInfoGet);
    sim.AddMethod(OAuth, "UserSubListGet", TSimAuth::Session, UserSubListGet);
    sim.AddMethod(AccountAdminCore, "UserRightsSet", TSimAuth::Session, UserRightsSet);
    sim.AddMethod(OAuth, "UserMobileAdd", TSimAuth::Session, UserMobileAdd);
    sim.AddMethod(OAuth, "UserMobileDelete", TSimAuth::Session, UserMobileDelete);
    sim.AddMethod(OAuth, "UserMobileModify", TSimAuth::Session, UserMobileModify);
    // Registered for any bearer, because the handler itself sorts out which kind of token it was
    // given; its sibling below needs a session.
    sim.AddMethod(OAuth, "SendSmsByRsa", TSimAuth::Bearer, SendSmsByRsa);
    sim.AddMethod(OAuth, "SendSmsByExt", TSimAuth::Session, [](TSimContext &c) {
        const TSimAccount *account = SessionAccount(c);
        return SendSms(c, false, account ? account->userName : QString());
    });
    sim.AddMethod(OAuth, "AuthorizeLoginUrlGet", TSimAuth::Session, AuthorizeLoginUrlGet);
    sim.AddMethod(OAuth, "AuthorizeConfirm", TSimAuth::Session, AuthorizeConfirm);
    sim.AddMethod(OAuth, "ShopBaseInfoGet", TSimAuth::Session, ShopBaseInfoGet);
    sim.AddMethod(OAuth, "UserShopDelete", TSimAuth::Session, UserShopDelete);
    sim.AddMethod(AccountAdminCore, "UserShopAdd", TSimAuth::Session, UserShopAdd);
    sim.AddMethod(AccountAdminCore, "ShopDataSet", TSimAuth::Session, ShopDataSet);
}
