// account_methods.cpp — the simulated account service. State lives in the state member "accounts":
// staff records, bound mobiles by account, issued SMS codes by mobile, the provider errors some mobiles
// meet, authorisation states and shop data; rights of staff accounts go to "login.rights" where the
// sign-in reads them.
#include "vendor_sim/account_methods.h"

#include "vendor_sim/vendor_sim.h"

namespace {

const QString OAuth = QStringLiteral("oauth-v6");
const QString Core = QStringLiteral("core-v4");
const char *const ShopTypes[] = {"taobao", "jingdong", "PinDuoDuo", "weidian", "douyin", "kuaishou", "ali1688"};
// A tiny picture with the data-URL prefix the captcha service sends.
const char *const CaptchaPicture =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC";

TJson &Accounts(TSimState &state) { return state.data.ForcePath(QStringLiteral("accounts")); }

void Seed(TSimState &state)
{
    TJson accounts = TJson::Object();
    TJson mobiles = TJson::Object();
    mobiles.Add("velmora", QString::fromLatin1(SimAccounts::MainMobile));
    accounts.Add("mobiles", mobiles);
    accounts.Add("staff", TJson::Object());
    accounts.Add("smsCodes", TJson::Object());
    accounts.Add("smsErrors", TJson::Object());
    accounts.Add("shopData", TJson::Object());
    accounts.Add("authStates", TJson::Object());
    state.data.Set(QStringLiteral("accounts"), accounts);
}

const TSimAccount *SessionAccount(const TSimContext &context)
{
    for (const auto &account : context.state.accounts)
        if (account.userId == context.userId)
            return &account;
    return nullptr;
}

QString SellerOf(const TSimContext &context)
{
    const TSimAccount *account = SessionAccount(context);
    return account ? account->userName.section(u':', 0, 0) : QString();
}

TJson Missing(const QString &name) { return SimFail(2, QString::fromUtf8("缺少参数 ") + name); }

// The first of names the request lacks or sends empty; empty when all are there.
QString FirstMissing(const TSimRequest &request, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if (request.Param(QString::fromLatin1(name)).isEmpty())
            return QString::fromLatin1(name);
    return QString();
}

bool HasHardware(const TSimRequest &request)
{
    const TJson *info = request.params.Find(QStringLiteral("hardEnvInfo"));
    return info && info->IsObject() && !info->IsEmpty();
}

// Whether code is the one last sent to mobile; a used code is spent.
bool TakeSmsCode(TSimState &state, const QString &mobile, const QString &code)
{
    TJson &codes = Accounts(state).ForcePath(QStringLiteral("smsCodes"));
    if (mobile.isEmpty() || code.isEmpty() || codes.ValueByName(mobile) != code)
        return false;
    codes.Remove(mobile);
    return true;
}

TJson BadSms() { return SimFail(8, QString::fromUtf8("短信验证码错误或已过期")); }

QString MaskedMobile(const QString &mobile)
{
    return mobile.size() > 7 ? mobile.left(3) + QString(mobile.size() - 7, u'*') + mobile.right(4) : mobile;
}

// ---- staff

TJson StaffSave(TSimContext &context, bool adding)
{
    const QString seller = SellerOf(context);
    const QString sub = context.request.Param("subName");
    if (sub.isEmpty())
        return Missing("subName");
    const QString full = seller + u':' + sub;
    const bool exists = context.state.AccountByName(full) != nullptr;
    if (adding && exists)
        return SimFail(102, QString::fromUtf8("子账号已存在"));
    if (!adding && !exists)
        return SimFail(101, QString::fromUtf8("子账号不存在"));
    const QString password = context.request.Param("subPwd");
    if (adding && password.isEmpty())
        return Missing("subPwd");
    if (adding) {
        context.state.accounts.append(TSimAccount{20000 + context.state.accounts.size(), full, password});
    } else if (!password.isEmpty()) {
        for (auto &account : context.state.accounts)
            if (account.userName == full)
                account.password = password;
    }
    TJson record = TJson::Object();
    record.Add("subName", sub);
    record.Add("customMemo", context.request.Param("customMemo"));
    record.Add("bindMobile", context.request.Param("bindMobile"));
    Accounts(context.state).ForcePath(QStringLiteral("staff")).Set(full, record);
    return SimOk(record);
}

TJson UserSubDelete(TSimContext &context)
{
    const QString full = SellerOf(context) + u':' + context.request.Param("subName");
    auto &accounts = context.state.accounts;
    for (int i = 0; i < accounts.size(); ++i)
        if (accounts[i].userName == full) {
            accounts.removeAt(i);
            Accounts(context.state).ForcePath(QStringLiteral("staff")).Remove(full);
            return SimOk();
        }
    return SimFail(101, QString::fromUtf8("子账号不存在"));
}

TJson UserSubInfoGet(TSimContext &context)
{
    const QString sub = context.request.Param("subName");
    if (sub.isEmpty())
        return Missing("subName");
    const QString full = SellerOf(context) + u':' + sub;
    if (!context.state.AccountByName(full))
        return SimFail(101, QString::fromUtf8("子账号不存在"));
    const TJson *record = Accounts(context.state)["staff"].Find(full);
    TJson info = record ? *record : TJson::Object();
    info.Set("subName", sub);
    return SimOk(info);
}

TJson UserSubListGet(TSimContext &context)
{
    const QString prefix = SellerOf(context) + u':';
    TJson list = TJson::Array();
    for (const auto &account : context.state.accounts)
        if (account.userName.startsWith(prefix)) {
            TJson entry = TJson::Object();
            entry.Add("userName", account.userName);
            entry.Add("userId", account.userId);
            list.Add(entry);
        }
    return SimOk(list);
}

TJson UserRightsSet(TSimContext &context)
{
    const QString userName = context.request.Param("userName");
    if (!userName.startsWith(SellerOf(context) + u':') || !context.state.AccountByName(userName))
        return SimFail(101, QString::fromUtf8("子账号不存在"));
    TJson rights = TJson::Object();
    const TJson &params = context.request.params;
    for (int i = 0; i < params.Count(); ++i) {
        const QString name = params.NameAt(i);
        if (name == QLatin1String("userName"))
            continue;
        rights.Add(name, params[i]);
    }
    rights.Set("userStatus", true);
    context.state.data.ForcePath(QStringLiteral("login.rights")).Set(userName, rights);
    return SimOk();
}

// ---- mobiles and passwords

TJson UserMobileAdd(TSimContext &context)
{
    const QString missing = FirstMissing(context.request, {"mobile", "smsCode"});
    if (!missing.isEmpty())
        return Missing(missing);
    if (!HasHardware(context.request))
        return Missing("hardEnvInfo");
    const QString mobile = context.request.Param("mobile");
    if (!TakeSmsCode(context.state, mobile, context.request.Param("smsCode")))
        return BadSms();
    Accounts(context.state).ForcePath(QStringLiteral("mobiles")).Set(SessionAccount(context)->userName, mobile);
    return SimOk();
}

TJson UserMobileDelete(TSimContext &context)
{
    TJson &mobiles = Accounts(context.state).ForcePath(QStringLiteral("mobiles"));
    const QString user = SessionAccount(context)->userName;
    if (context.request.Param("mobile").isEmpty())
        return Missing("mobile");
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
    TJson &mobiles = Accounts(context.state).ForcePath(QStringLiteral("mobiles"));
    const QString user = SessionAccount(context)->userName;
    const QString oldMobile = context.request.Param("oldMobile");
    if (mobiles.ValueByName(user) != oldMobile)
        return SimFail(103, QString::fromUtf8("该手机号未绑定当前账号"));
    if (!TakeSmsCode(context.state, oldMobile, context.request.Param("oldSmsCode")) ||
        !TakeSmsCode(context.state, context.request.Param("newMobile"), context.request.Param("newSmsCode")))
        return BadSms();
    mobiles.Set(user, context.request.Param("newMobile"));
    return SimOk();
}

TJson UserInfoGetRsa(TSimContext &context)
{
    TJson data = TJson::Object();
    data.Add("userName", SessionAccount(context)->userName);
    data.Add("mobile", Accounts(context.state)["mobiles"].ValueByName(SessionAccount(context)->userName));
    return SimOk(data);
}

// Answers anyone holding a pre-login token: the number goes out masked.
TJson UserInfoGetAes(TSimContext &context)
{
    const QString userName = context.request.Param("userName");
    if (userName.isEmpty())
        return Missing("userName");
    if (!context.state.AccountByName(userName))
        return SimFail(101, QString::fromUtf8("用户不存在"));
    TJson data = TJson::Object();
    data.Add("userName", userName);
    data.Add("mobile", MaskedMobile(Accounts(context.state)["mobiles"].ValueByName(userName)));
    return SimOk(data);
}

TJson UserRegister(TSimContext &context)
{
    const QString missing =
        FirstMissing(context.request, {"userName", "userPwd", "mobile", "imgCode", "smsCode", "clientVersion"});
    if (!missing.isEmpty())
        return Missing(missing);
    if (!HasHardware(context.request))
        return Missing("hardEnvInfo");
    const QString userName = context.request.Param("userName");
    if (context.state.AccountByName(userName))
        return SimFail(102, QString::fromUtf8("用户名已被注册"));
    if (context.request.Param("imgCode").compare(QLatin1String(SimAccounts::ImgCode), Qt::CaseInsensitive) != 0)
        return SimFail(9, QString::fromUtf8("图形验证码错误"));
    const QString mobile = context.request.Param("mobile");
    if (!TakeSmsCode(context.state, mobile, context.request.Param("smsCode")))
        return BadSms();
    context.state.accounts.append(TSimAccount{30000 + context.state.accounts.size(), userName,
                                              context.request.Param("userPwd")});
    Accounts(context.state).ForcePath(QStringLiteral("mobiles")).Set(userName, mobile);
    return SimOk();
}

void SetPassword(TSimState &state, const QString &userName, const QString &password)
{
    for (auto &account : state.accounts)
        if (account.userName == userName)
            account.password = password;
}

TJson ResetSelfPwd(TSimContext &context)
{
    const QString missing = FirstMissing(context.request, {"newPwd", "smsCode"});
    if (!missing.isEmpty())
        return Missing(missing);
    const QString user = SessionAccount(context)->userName;
    if (!TakeSmsCode(context.state, Accounts(context.state)["mobiles"].ValueByName(user),
                     context.request.Param("smsCode")))
        return BadSms();
    SetPassword(context.state, user, context.request.Param("newPwd"));
    return SimOk();
}

TJson ForgetPwdReset(TSimContext &context)
{
    const QString missing = FirstMissing(context.request, {"userName", "newPwd", "mobile", "imgCode", "smsCode"});
    if (!missing.isEmpty())
        return Missing(missing);
    const QString userName = context.request.Param("userName");
    if (!context.state.AccountByName(userName))
        return SimFail(101, QString::fromUtf8("用户不存在"));
    const QString mobile = context.request.Param("mobile");
    if (Accounts(context.state)["mobiles"].ValueByName(userName) != mobile)
        return SimFail(103, QString::fromUtf8("手机号与账号不符"));
    if (!TakeSmsCode(context.state, mobile, context.request.Param("smsCode")))
        return BadSms();
    SetPassword(context.state, userName, context.request.Param("newPwd"));
    return SimOk();
}

// ---- captchas and SMS

TJson GetImgCode(TSimContext &context)
{
    if (!HasHardware(context.request))
        return Missing("hardEnvInfo");
    return SimOk(TJson(QString::fromLatin1(CaptchaPicture)));
}

TJson SendSms(TSimContext &context, bool needsUser)
{
    const QString missing = FirstMissing(context.request, {"mobile", "smsCodeType"});
    if (!missing.isEmpty() && !(missing == QLatin1String("smsCodeType") && !needsUser))
        return Missing(missing);
    if (!HasHardware(context.request))
        return Missing("hardEnvInfo");
    if (needsUser && context.request.Param("userName").isEmpty())
        return Missing("userName");
    const QString mobile = context.request.Param("mobile");
    const QString providerCode = Accounts(context.state)["smsErrors"].ValueByName(mobile);
    if (!providerCode.isEmpty()) {
        // The SMS provider's own answer travels in "msg".
        TJson provider = TJson::Object();
        provider.Add("Code", providerCode);
        provider.Add("Message", QStringLiteral("provider refused: ") + providerCode);
        provider.Add("RequestId", "5E6B-0001");
        return SimFail(4, QString::fromUtf8(provider.ToUtf8()));
    }
    Accounts(context.state).ForcePath(QStringLiteral("smsCodes")).Set(mobile, QString::fromLatin1(SimAccounts::SmsCode));
    return SimOk();
}

// ---- shops

bool KnownShopType(const QString &type)
{
    for (const char *known : ShopTypes)
        if (type == QLatin1String(known))
            return true;
    return false;
}

TJson AuthorizeLoginUrlGet(TSimContext &context)
{
    const QString type = context.request.Param("shopType");
    if (!KnownShopType(type))
        return SimFail(98, QString::fromUtf8("无效的店铺类型"));
    const QString state = QStringLiteral("st-%1-%2").arg(type).arg(context.userId);
    Accounts(context.state).ForcePath(QStringLiteral("authStates")).Set(state, type);
    TJson data = TJson::Object();
    data.Add("loginUrl", QStringLiteral("https://auth.velmora.test/authorize?shopType=%1&state=%2").arg(type, state));
    return SimOk(data);
}

TJson AuthorizeConfirm(TSimContext &context)
{
    const QString state = context.request.Param("state");
    const TJson &states = Accounts(context.state)["authStates"];
    if (state.isEmpty() || states.ValueByName(state) != context.request.Param("shopType"))
        return SimFail(104, QString::fromUtf8("授权尚未完成"));
    TJson data = TJson::Object();
    data.Add("shopType", context.request.Param("shopType"));
    data.Add("shopId", 600 + states.IndexOf(state));
    return SimOk(data);
}

TJson &SellerShops(TSimContext &context)
{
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

TJson UserShopDelete(TSimContext &context)
{
    const TJson *ids = context.request.params.Find(QStringLiteral("shopIds"));
    if (!ids || !ids->IsArray() || ids->IsEmpty())
        return Missing("shopIds");
    TJson &shops = SellerShops(context);
    for (int k = 0; k < ids->Count(); ++k) {
        if (!(*ids)[k].IsNumber())
            return SimFail(2, QString::fromUtf8("shopIds 须为数字"));
        for (int i = shops.Count() - 1; i >= 0; --i)
            if (shops[i].IntByName("shopId") == (*ids)[k].AsInt64())
                shops.RemoveAt(i);
    }
    return SimOk();
}

TJson UserShopAdd(TSimContext &context)
{
    if (context.request.Param("shopName").isEmpty())
        return Missing("shopName");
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
    for (const char *name : {"shopName", "shopUrl", "contactName", "contactArea", "contactAddr", "contactZip",
                             "contactMobile", "contactPhone", "defaultStore"}) {
        const TJson *member = context.request.params.Find(QString::fromLatin1(name));
        if (!member || !member->IsString())
            return Missing(QString::fromLatin1(name));
    }
    Accounts(context.state).ForcePath(QStringLiteral("shopData")).Set(QString::number(id->AsInt64()), context.request.params);
    return SimOk();
}

} // namespace

void RegisterAccountMethods(TVendorSim &sim)
{
    sim.AddSeeder(Seed);
    sim.AddMethod(OAuth, "UserSubAdd", TSimAuth::Session, [](TSimContext &c) { return StaffSave(c, true); });
    sim.AddMethod(OAuth, "UserSubUpdate", TSimAuth::Session, [](TSimContext &c) { return StaffSave(c, false); });
    sim.AddMethod(OAuth, "UserSubDelete", TSimAuth::Session, UserSubDelete);
    sim.AddMethod(OAuth, "UserSubInfoGet", TSimAuth::Session, UserSubInfoGet);
    sim.AddMethod(OAuth, "UserSubListGet", TSimAuth::Session, UserSubListGet);
    sim.AddMethod(Core, "UserRightsSet", TSimAuth::Session, UserRightsSet);
    sim.AddMethod(OAuth, "UserMobileAdd", TSimAuth::Session, UserMobileAdd);
    sim.AddMethod(OAuth, "UserMobileDelete", TSimAuth::Session, UserMobileDelete);
    sim.AddMethod(OAuth, "UserMobileModify", TSimAuth::Session, UserMobileModify);
    sim.AddMethod(OAuth, "UserInfoGetRsa", TSimAuth::Session, UserInfoGetRsa);
    sim.AddMethod(OAuth, "UserInfoGetAes", TSimAuth::PreLogin, UserInfoGetAes);
    sim.AddMethod(OAuth, "UserRegister", TSimAuth::PreLogin, UserRegister);
    sim.AddMethod(OAuth, "ResetSelfPwd", TSimAuth::Session, ResetSelfPwd);
    sim.AddMethod(OAuth, "ForgetPwdReset", TSimAuth::PreLogin, ForgetPwdReset);
    sim.AddMethod(OAuth, "GetImgCode", TSimAuth::PreLogin, GetImgCode);
    sim.AddMethod(OAuth, "SendSmsByRsa", TSimAuth::PreLogin, [](TSimContext &c) { return SendSms(c, false); });
    sim.AddMethod(OAuth, "SendSmsByAes", TSimAuth::PreLogin, [](TSimContext &c) { return SendSms(c, true); });
    sim.AddMethod(OAuth, "SendSmsByExt", TSimAuth::Session, [](TSimContext &c) { return SendSms(c, false); });
    sim.AddMethod(OAuth, "AuthorizeLoginUrlGet", TSimAuth::Session, AuthorizeLoginUrlGet);
    sim.AddMethod(OAuth, "AuthorizeConfirm", TSimAuth::Session, AuthorizeConfirm);
    sim.AddMethod(OAuth, "ShopBaseInfoGet", TSimAuth::Session, ShopBaseInfoGet);
    sim.AddMethod(OAuth, "UserShopDelete", TSimAuth::Session, UserShopDelete);
    sim.AddMethod(Core, "UserShopAdd", TSimAuth::Session, UserShopAdd);
    sim.AddMethod(Core, "ShopDataSet", TSimAuth::Session, ShopDataSet);
}
