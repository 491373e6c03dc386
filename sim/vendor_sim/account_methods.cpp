// account_methods.cpp — account calls of the simulated gateway, answering and refusing as the vendor's
// server does: a code must have been issued for the same user and purpose before it is accepted.
#include "vendor_sim/account_methods.h"

#include "vendor_sim/vendor_sim.h"

#include <QRegularExpression>

namespace {

// Account lookup, verification codes, registration and password changes are answered from the
// "account" state member and the shared account list. A code is first issued under user name and
// purpose by GetImgCode or SimIssueSmsCode, and a later call compares it through ImageCodeOk or
// SmsCodeOk before it changes anything. Calls made before sign-in take the user name from the
// request, while session calls find the account by context.userId. The bound mobiles kept here are
// also changed by the account administration.
const QString AccountStateMember = QStringLiteral("account");
// A 1x1 PNG: enough for a client to show a picture.
const char kPng[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

TJson &Account(TSimState &state)
{
    return state.data.ForcePath(AccountStateMember);
}

// Creates the member when it is absent, so the lookup that follows cannot come back null. The
// reference leads into object, and what is set through it is kept.
TJson &AccountMember(TJson &object, const QString &name)
{
    if (!object.Contains(name))
        object.Add(name, TJson::Object());
    return *object.Find(name);
}

// Ties a code to its purpose: one issued under "velmora|REGISTER" is not found for
// "velmora|FORGET_PWD_RESET".
QString AccountKey(const QString &userName, const QString &type)
{
    return userName + '|' + type;
}

QString Digits(const QString &mobile)
{
    QString digits = mobile;
    // Spaces and hyphens go first, so the prefix is recognised however the number was grouped:
    // "+86 100-0000-0000" becomes "10000000000". A leading 86 without the plus sign stays.
    digits.remove(QRegularExpression(QStringLiteral("[ -]")));
    if (digits.startsWith(QLatin1String("+86")))
        digits = digits.mid(3);
    return digits;
}

QString Masked33(const QString &mobile)
{
    // Keeps three characters at each end: "12345678901" becomes "123*****901". With six or fewer
    // there is nothing between them to hide, and the number is returned unchanged.
    return mobile.size() <= 6 ? mobile : mobile.left(3) + QString(mobile.size() - 6, u'*') + mobile.right(3);
}

// Replaces the whole member, so codes and mobiles from before do not survive a seeding. One
// account starts out with a bound mobile.
void AccountSeed(TSimState &state)
{
    TJson account = TJson::Object();
    TJson mobiles = TJson::Object();
    mobiles.Add("velmora", QString::fromLatin1(SimAccount::MainMobile));
    account.Add("mobiles", mobiles);
    account.Add("imgCodes", TJson::Object());
    account.Add("smsCodes", TJson::Object());
    state.data.Set(AccountStateMember, account);
}

QString MobileOf(TSimState &state, const QString &userName)
{
    return Account(state)["mobiles"].ValueByName(userName);
}

// Whether the code given is the one issued for user and type (and, for SMS, sent to mobile).
bool ImageCodeOk(TSimState &state, const QString &userName, const QString &type, const QString &code)
{
    const QString issued = Account(state)["imgCodes"].ValueByName(AccountKey(userName, type));
    // Without the check for an issued code, an empty input would equal the empty value of a user
    // who never asked for one. Letter case is ignored. The code stays stored after the comparison.
    return !issued.isEmpty() && issued.compare(code, Qt::CaseInsensitive) == 0;
}

bool SmsCodeOk(TSimState &state, const QString &userName, const QString &type, const QString &mobile,
               const QString &code)
{
    const TJson &sent = Account(state)["smsCodes"][AccountKey(userName, type)];
    // Both a code never sent and a wrong one end here; the empty check keeps a blank input from
    // passing.
    if (sent.ValueByName("code").isEmpty() || sent.ValueByName("code") != code)
        return false;
    // An empty mobile means the caller does not ask where the code went, as in the password calls.
    // Otherwise both sides are reduced to digits, so a code sent to "100 0000 0000" is accepted
    // for "+8610000000000".
    return mobile.isEmpty() || Digits(sent.ValueByName("mobile")) == Digits(mobile) ||
           sent.ValueByName("mobile") == mobile;
}

TJson UserInfoGetAes(TSimContext &context)
{
    const QString userName = context.request.Param("userName");
    if (!context.state.AccountByName(userName))
        return SimFail(101, QString::fromUtf8("用户不存在"));
    TJson data = TJson::Object();
    // A user without a bound mobile still gets a success, with the mobile empty.
    data.Add("mobile", MobileOf(context.state, userName));
    return SimOk(data);
}

TJson GetImgCode(TSimContext &context)
{
    const QString userName = context.request.Param("userName");
    const QString type = context.request.Param("imgCodeType");
    // Only presence is checked, not whether the user exists: registration needs an image code for
    // a name that has no account yet.
    if (userName.isEmpty() || type.isEmpty())
        return SimFail(-1, QString::fromUtf8("缺少参数 userName 或 imgCodeType"));
    // The code is a fixed one and the picture does not show it, so a test enters the known
    // constant. Asking again for the same purpose overwrites the entry.
    AccountMember(Account(context.state), "imgCodes").Set(AccountKey(userName, type), QString::fromLatin1(SimAccount::ImageCode));
    TJson data = TJson::Object();
    data.Add("image", QString::fromLatin1(kPng));
    return SimOk(data);
}

TJson SendSmsByAes(TSimContext &context)
{
    const QString userName = context.request.Param("userName");
    const QString type = context.request.Param("smsCodeType");
    const QString mobile = context.request.Param("mobile");
    // Recovery names the bound mobile in its masked form; the server knows the number behind it.
    const QString bound = MobileOf(context.state, userName);
    // The masked form counts only for password recovery and only if it matches this user's own
    // bound number. The test for an empty bound number keeps an empty mobile from matching a user
    // who has none.
    const bool maskedBound = type == QLatin1String("FORGET_PWD_RESET") && !bound.isEmpty() && mobile == Masked33(bound);
    // A plain number must be a 1 followed by ten digits once separators and prefix are gone; a
    // masked one could not pass, hence the exception.
    if (!maskedBound && !QRegularExpression(QStringLiteral("^1\\d{10}$")).match(Digits(mobile)).hasMatch())
        return SimFail(-2, QString::fromUtf8("手机号码格式不正确"));
    // The full number is recorded even if the request gave the masked one, so the stored entry
    // names a real recipient.
    SimIssueSmsCode(context.state, userName, type, maskedBound ? bound : mobile);
    return SimOk();
}

// Points into the account list and holds only until that list changes; null when the session's
// account is gone.
const TSimAccount *AccountSessionAccount(const TSimContext &context)
{
    for (const auto &account : context.state.accounts)
        if (account.userId == context.userId)
            return &account;
    return nullptr;
}

TJson UserInfoGetRsa(TSimContext &context)
{
    const TSimAccount *account = AccountSessionAccount(context);
    if (!account)
        return SimFail(3, QString::fromUtf8("登录已过期，请重新登录"));
    TJson data = TJson::Object();
    data.Add("mobile", MobileOf(context.state, account->userName));
    return SimOk(data);
}

// The second verification of an export: the signed-in account and the image code issued for
// "EXPORT_EXCEL"; each call is kept for the tests as "exportVerifies".
TJson ExportExcelSecondVerify(TSimContext &context)
{
    const TSimAccount *account = AccountSessionAccount(context);
    if (!account)
        return SimFail(3, QString::fromUtf8("登录已过期，请重新登录"));
    const TSimRequest &request = context.request;
    const QString userName = request.Param("userName");
    if (userName.isEmpty())
        return SimFail(-1, QString::fromUtf8("缺少参数 userName"));
    // A wrong code or another user's name is not an error of the call: the reply is a success with
    // "flag" false, and the client must look at the flag.
    const bool ok = userName == account->userName && ImageCodeOk(context.state, userName, "EXPORT_EXCEL", request.Param("imgCode"));
    TJson call = TJson::Object();
    call.Add("userName", userName);
    call.Add("imgCode", request.Param("imgCode"));
    call.Add("flag", ok);
    TJson &kept = Account(context.state);
    // This member is not seeded, so the first call creates it. Failed verifications are recorded
    // too, but not calls without a user name.
    if (!kept.Contains("exportVerifies"))
        kept.Add("exportVerifies", TJson::Array());
    kept.Find("exportVerifies")->Add(call);
    TJson data = TJson::Object();
    data.Add("flag", ok);
    return SimOk(data);
}

TJson UserRegister(TSimContext &context)
{
    const TSimRequest &request = context.request;
    const QString userName = request.Param("userName");
    const QString mobile = request.Param("mobile");
    if (userName.isEmpty() || request.Param("userPwd").isEmpty() || mobile.isEmpty())
        return SimFail(-1, QString::fromUtf8("账号、密码和手机号不能为空"));
    // The refusals run from missing values over a taken name to the image code and then the SMS
    // code; a request with several faults gets the first of these answers.
    if (context.state.AccountByName(userName))
        return SimFail(-5, QString::fromUtf8("账号已存在"));
    if (!ImageCodeOk(context.state, userName, "REGISTER", request.Param("imgCode")))
        return SimFail(102, QString::fromUtf8("图片验证码错误"));
    // The mobile is passed along, so a code sent to one number cannot register another.
    if (!SmsCodeOk(context.state, userName, "REGISTER", mobile, request.Param("smsCode")))
        return SimFail(105, QString::fromUtf8("短信验证码错误"));
    // One above the highest id in use, but at least 20000: with 10001 alone the new id is 20000,
    // with 10001 and 20004 it is 20005.
    qint64 id = 20000;
    for (const auto &account : context.state.accounts)
        id = qMax(id, account.userId + 1);
    context.state.accounts.append(TSimAccount{id, userName, request.Param("userPwd")});
    // Stored as bare digits, so the number compares and masks the same however it was typed.
    AccountMember(Account(context.state), "mobiles").Set(userName, Digits(mobile));
    return SimOk();
}

// The writable counterpart for changing a password; like the other lookups, its pointer must not
// outlive a change of the list.
TSimAccount *MutableAccount(TSimState &state, const QString &userName)
{
    for (auto &account : state.accounts)
        if (account.userName == userName)
            return &account;
    return nullptr;
}

TJson ResetSelfPwd(TSimContext &context)
{
    const TSimAccount *account = AccountSessionAccount(context);
    if (!account)
        return SimFail(3, QString::fromUtf8("登录已过期，请重新登录"));
    const QString userName = account->userName;
    // The code must have been issued for the signed-in user and this purpose; a userName in the
    // request plays no part.
    if (!SmsCodeOk(context.state, userName, "RESET_SELF_PWD", QString(), context.request.Param("smsCode")))
        return SimFail(105, QString::fromUtf8("短信验证码错误"));
    if (context.request.Param("newPwd").isEmpty())
        return SimFail(-1, QString::fromUtf8("新密码不能为空"));
    // The account is looked up again because the session lookup gives a read-only pointer. It
    // cannot be null, as the name was just read from the same list.
    MutableAccount(context.state, userName)->password = context.request.Param("newPwd");
    return SimOk();
}

TJson ForgetPwdReset(TSimContext &context)
{
    const TSimRequest &request = context.request;
    const QString userName = request.Param("userName");
    TSimAccount *account = MutableAccount(context.state, userName);
    if (!account)
        return SimFail(101, QString::fromUtf8("用户不存在"));
    // Recovery works without a session, so it asks for two codes, the image one before the SMS
    // one, both issued for this purpose.
    if (!ImageCodeOk(context.state, userName, "FORGET_PWD_RESET", request.Param("imgCode")))
        return SimFail(102, QString::fromUtf8("图片验证码错误"));
    if (!SmsCodeOk(context.state, userName, "FORGET_PWD_RESET", QString(), request.Param("smsCode")))
        return SimFail(105, QString::fromUtf8("短信验证码错误"));
    if (request.Param("newPwd").isEmpty())
        return SimFail(-1, QString::fromUtf8("新密码不能为空"));
    account->password = request.Param("newPwd");
    return SimOk();
}

} // namespace

void SimIssueSmsCode(TSimState &state, const QString &userName, const QString &type, const QString &mobile)
{
    // Each user and purpose has one entry, and a new send replaces it. SendSms records its own
    // code from SimAccounts::SmsCode beside this one, so a single send fits both stores only while
    // the two constants agree.
    TJson sent = TJson::Object();
    sent.Add("mobile", Digits(mobile));
    sent.Add("code", QString::fromLatin1(SimAccount::SmsCode));
    AccountMember(Account(state), "smsCodes").Set(AccountKey(userName, type), sent);
}

void RegisterAccountMethods(TVendorSim &sim)
{
    sim.AddSeeder(AccountSeed);
    const QString OAuth = QStringLiteral("oauth-v6");
    // The registered kind must suit the handler: those marked Session depend on context.userId,
    // while the PreLogin ones read the user name from the request.
    sim.AddMethod(OAuth, "UserInfoGetAes", TSimAuth::PreLogin, UserInfoGetAes);
    sim.AddMethod(OAuth, "GetImgCode", TSimAuth::PreLogin, GetImgCode);
    sim.AddMethod(OAuth, "SendSmsByAes", TSimAuth::PreLogin, SendSmsByAes);
    sim.AddMethod(OAuth, "UserInfoGetRsa", TSimAuth::Session, UserInfoGetRsa);
    sim.AddMethod(OAuth, "ExportExcelSecondVerify", TSimAuth::Session, ExportExcelSecondVerify);
    sim.AddMethod(OAuth, "UserRegister", TSimAuth::PreLogin, UserRegister);
    sim.AddMethod(OAuth, "ResetSelfPwd", TSimAuth::Session, ResetSelfPwd);
    sim.AddMethod(OAuth, "ForgetPwdReset", TSimAuth::PreLogin, ForgetPwdReset);
}
