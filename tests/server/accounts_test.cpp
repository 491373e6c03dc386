// The account service of the gateway client against vendor-sim: staff accounts and rights, bound mobiles,
// the look-up by name, registration and passwords, captchas, the SMS sends with their error table, and
// the shop calls.
#include "sim_test.h"

#include "platform/model/shop_exception.h"
#include "runtime/log.h"
#include "vendor_sim/account_admin_methods.h"
#include "vendor_sim/account_methods.h"
#include "vendor_sim/login_methods.h"

#include <QFile>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Answers the newest recorded request for the method. QList::last() needs a non-empty list, so a
// method that was not called yields a default-constructed request instead.
TSimRequest Last(TVendorSim &sim, const QString &method)
{
    const QList<TSimRequest> requests = sim.RequestsFor(method);
    return requests.isEmpty() ? TSimRequest() : requests.last();
}

// Reads the stored password inside the state callback, copying it out so nothing points into the
// state afterwards. An unknown user leaves the string empty.
QString SimPassword(TVendorSim &sim, const QString &userName)
{
    QString password;
    sim.WithState([&](TSimState &state) {
        if (const TSimAccount *account = state.AccountByName(userName))
            password = account->password;
    });
    return password;
}

// Runs the call and hands back the shop exception it raised, so a test can check several of its
// members. Without an exception it records a non-fatal failure and answers code 0, which lets the
// caller's remaining checks still run. Exceptions of other types pass through to the test.
template <typename Fn>
EShopException RaisedBy(Fn &&fn)
{
    try {
        fn();
    } catch (const EShopException &e) {
        return e;
    }
    ADD_FAILURE() << "no EShopException";
    return EShopException(0, QString());
}

} // namespace

class AccountsTest : public SimTest {};

TEST_F(AccountsTest, StaffAccountsSendTheStaffPartAndAPasswordOnlyWhenGiven)
{
    SignIn();
    // The reply comes back unchecked: the staff editor shows the server's refusal.
    const IVlmResponsePtr refused = Helper().AddChildUser("velmora:packer", "", "打包", "13700000001");
    EXPECT_FALSE(refused->GetSuccess());
    // The member has to be absent, not present with an empty text.
    EXPECT_FALSE(Last(sim, "UserSubAdd").params.Contains("subPwd"));

    ASSERT_TRUE(Helper().AddChildUser("velmora:packer", "pk-1", "打包", "13700000001")->GetSuccess());
    const TSimRequest add = Last(sim, "UserSubAdd");
    EXPECT_EQ(add.gateway, "oauth-v6");
    // The staff calls send what follows the colon: "velmora:packer" goes out as "packer".
    EXPECT_EQ(add.Param("subName"), "packer");
    EXPECT_EQ(add.Param("subPwd"), "pk-1");
    EXPECT_EQ(add.Param("customMemo"), QString::fromUtf8("打包"));
    EXPECT_EQ(add.Param("bindMobile"), "13700000001");

    // An empty password on an update means "leave it as it is": subPwd stays out of the request
    // and the account keeps "pk-1", while memo and mobile do change.
    ASSERT_TRUE(Helper().UpdateChildUser("velmora:packer", "", "夜班", "13700000002")->GetSuccess());
    EXPECT_FALSE(Last(sim, "UserSubUpdate").params.Contains("subPwd"));
    EXPECT_EQ(SimPassword(sim, "velmora:packer"), "pk-1");

    const IVlmResponsePtr info = Helper().GetChildUser("velmora:packer");
    ASSERT_TRUE(info->GetSuccess());
    EXPECT_EQ(info->GetData().ValueByName("customMemo"), QString::fromUtf8("夜班"));
    const IVlmResponsePtr list = Helper().ListUsers();
    ASSERT_TRUE(list->GetSuccess());
    EXPECT_EQ(list->GetData().Count(), 2);  // the seeded staff account and the new one

    ASSERT_TRUE(Helper().DeleteChildUser("velmora:packer")->GetSuccess());
    EXPECT_EQ(Last(sim, "UserSubDelete").Param("subName"), "packer");
    // A second look-up proves that the account is gone from the simulator, not merely that the
    // delete was answered with success.
    EXPECT_FALSE(Helper().GetChildUser("velmora:packer")->GetSuccess());
}

// Rights come in as texts and go out as JSON booleans. The inputs cover upper case ("TRUE" is
// true), a number other than zero ("2" is true), zero ("0" is false) and a word that is neither
// ("ja" is false, not an error).
TEST_F(AccountsTest, RightsTravelAsBooleansReadFromTheirTexts)
{
    SignIn();
    const IVlmResponsePtr reply = Helper().SetChildUser(
        "velmora:staff", "13800001111",
        {{"tradeAdd", "TRUE"}, {"tradeDel", "false"}, {"itemAdd", "2"}, {"itemDel", "0"}, {"crmManager", "ja"}},
        "rp-1", QString::fromUtf8("仓库主管"));
    ASSERT_TRUE(reply->GetSuccess()) << reply->GetMessage().toStdString();
    const TSimRequest set = Last(sim, "UserRightsSet");
    EXPECT_EQ(set.gateway, "core-v4");
    EXPECT_EQ(set.Param("userMemo"), QString::fromUtf8("仓库主管"));
    EXPECT_EQ(set.Param("reprintKey"), "rp-1");
    const struct {
        const char *key;
        bool value;
    } expected[] = {{"tradeAdd", true}, {"tradeDel", false}, {"itemAdd", true}, {"itemDel", false}, {"crmManager", false}};
    for (const auto &e : expected) {
        // The member's type is checked as well as its value, because a text "true" in its place
        // would be a different request. The ASSERT also keeps a missing member from being
        // dereferenced below.
        const TJson *member = set.params.Find(e.key);
        ASSERT_TRUE(member && member->IsBool()) << e.key;
        EXPECT_EQ(member->AsBool(), e.value) << e.key;
    }

    const IVlmResponsePtr rights = Helper().ListChildRights("velmora:staff");
    ASSERT_TRUE(rights->GetSuccess());
    // Reading the rights names the account in full, with the part before the colon, unlike the
    // UserSub calls, which send the staff part alone.
    EXPECT_EQ(Last(sim, "UserListRightsGet").Param("userName"), "velmora:staff");
}

TEST_F(AccountsTest, LookUpByNameNeedsAPreLoginTokenAndShowsTheNumberMasked)
{
    // The marker text tells "not written" apart from "set to empty": for an unknown user the out
    // parameter must keep what the caller had in it.
    QString mobile = "untouched";
    EXPECT_FALSE(Helper().UserExists(SimAccounts::UnknownUser, mobile));
    EXPECT_EQ(mobile, "untouched");

    EXPECT_TRUE(Helper().UserExists("velmora", mobile));
    EXPECT_EQ(Helper().GetUserMobile("velmora"), "139****9999");
    const TSimRequest request = Last(sim, "UserInfoGetAes");
    // The test does not sign in, so the look-up has to carry a pre-login token as its bearer.
    EXPECT_TRUE(SimPreLoginTokenValid(request.bearer));
    EXPECT_EQ(request.Param("userName"), "velmora");
    EXPECT_EQ(Helper().GetUserMobile(SimAccounts::UnknownUser), "");

    // A look-up that never got its answer says nothing about the account.
    sim.SetFault("UserInfoGetAes", TSimFault{.httpStatus = 500});
    mobile = "untouched";
    // The two look-ups treat the same failed request differently. UserExists raises, since
    // answering false would claim that the account does not exist, and leaves the out parameter
    // alone; GetUserMobile answers an empty text, just as it does for an unknown user.
    EXPECT_THROW(Helper().UserExists("velmora", mobile), EShopException);
    EXPECT_EQ(mobile, "untouched");
    EXPECT_EQ(Helper().GetUserMobile("velmora"), "");
}

TEST_F(AccountsTest, SmsMethodAndMembersFollowTheUsage)
{
    // Registration comes before any sign-in, so this send uses the pre-login method and has to
    // name the user in its parameters.
    Helper().SendSmsCaptcha("newbie", "13600000001", TCaptchaUsage::cuRegister);
    const TSimRequest aes = Last(sim, "SendSmsByAes");
    EXPECT_EQ(aes.Param("userName"), "newbie");
    EXPECT_EQ(aes.Param("smsCodeType"), "REGISTER");
    EXPECT_TRUE(SimPreLoginTokenValid(aes.bearer));
    EXPECT_TRUE(aes.params["hardEnvInfo"].IsObject());

    // From here on a session exists. The RSA send then carries the session token as its bearer and
    // leaves userName out, even though the caller still passes a name.
    const QString token = SignIn();
    Helper().SendSmsCaptcha("velmora", "13912345678", TCaptchaUsage::cuLogin);
    const TSimRequest rsa = Last(sim, "SendSmsByRsa");
    EXPECT_FALSE(rsa.params.Contains("userName"));
    EXPECT_EQ(rsa.Param("smsCodeType"), "LOGIN");
    EXPECT_TRUE(rsa.params["hardEnvInfo"].IsObject());
    EXPECT_EQ(rsa.bearer, token);
    Helper().SendSmsCaptcha("velmora", "13912345678", TCaptchaUsage::ceExport);
    EXPECT_EQ(Last(sim, "SendSmsByExt").Param("smsCodeType"), "EXPORT_EXCEL");
    // A usage without a type of its own is still sent, with an empty smsCodeType, and takes the
    // Ext method.
    Helper().SendSmsCaptcha("velmora", "13912345678", TCaptchaUsage::cuOther);
    EXPECT_EQ(Last(sim, "SendSmsByExt").Param("smsCodeType"), "");
    // The registration send above did use this method, so zero here relies on the record having
    // been emptied after it. What it shows is that none of the signed-in sends fell back to the
    // pre-login method.
    EXPECT_EQ(sim.CountFor("SendSmsByAes"), 0);

    // The mapping is checked directly, without sending. A usage moved to another method also
    // changes which token and members its request needs, so the type and the method belong
    // together in one row.
    const struct {
        TCaptchaUsage usage;
        const char *type;
        const char *method;
    } table[] = {{TCaptchaUsage::cuLogin, "LOGIN", "SendSmsByRsa"},
                 {TCaptchaUsage::cuEditMobile, "MODIFY_MOBILE_NEW", "SendSmsByRsa"},
                 {TCaptchaUsage::cuResetPassword, "RESET_SELF_PWD", "SendSmsByRsa"},
                 {TCaptchaUsage::cuRegister, "REGISTER", "SendSmsByAes"},
                 {TCaptchaUsage::cuRetrievePassword, "FORGET_PWD_RESET", "SendSmsByAes"},
                 {TCaptchaUsage::cuYch, "YCH", "SendSmsByExt"},
                 {TCaptchaUsage::ceExport, "EXPORT_EXCEL", "SendSmsByExt"},
                 {TCaptchaUsage::cuMasterMobileVerify, "MODIFY_MOBILE_OLD", "SendSmsByRsa"},
                 {TCaptchaUsage::cuOther, "", "SendSmsByExt"}};
    for (const auto &row : table) {
        EXPECT_EQ(TVlmHelper::CaptchaUsageText(row.usage), row.type);
        EXPECT_EQ(TVlmHelper::CaptchaSmsMethod(row.usage), row.method);
    }
}

// One refusal by the SMS provider and what the seller should get from it: the exception's code,
// its message as UTF-8 bytes, and whether the help text carries the provider's RequestId.
struct SmsErrorCase {
    const char *code;
    int expectedCode;
    const char *message;
    bool help;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Failures then show the provider's code instead of raw bytes.
void PrintTo(const SmsErrorCase &c, std::ostream *os) { *os << c.code; }

class SmsErrorTest : public SimTest, public testing::WithParamInterface<SmsErrorCase> {};

TEST_P(SmsErrorTest, ProviderCodesBecomeTheSellersMessage)
{
    const SmsErrorCase &c = GetParam();
    // The SMS provider refuses: its answer travels in "msg".
    const QString code = QString::fromLatin1(c.code);
    // The replacement handler runs after this statement, when the request arrives, so it holds its
    // own copy of the code. The provider's answer is a JSON object written as text into the
    // message of a gateway failure, and the client has to parse it a second time.
    sim.ReplaceMethod("oauth-v6", "SendSmsByAes", TSimAuth::PreLogin, [code](TSimContext &) {
        TJson provider = TJson::Object();
        provider.Add("Code", code);
        provider.Add("Message", "provider refused: " + code);
        provider.Add("RequestId", "5E6B-0001");
        return SimFail(4, QString::fromUtf8(provider.ToUtf8()));
    });
    const EShopException e =
        RaisedBy([&] { Helper().SendSmsCaptcha("newbie", "13600000009", TCaptchaUsage::cuRegister); });
    // The gateway's own code 4 must not come through: the client replaces it with -2 for a code in
    // its table or -99 for one that is not.
    EXPECT_EQ(e.Code(), c.expectedCode);
    EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
    EXPECT_EQ(e.ErrorData().Help.contains("RequestId"), c.help);
}

// This failure carries a gateway code but no provider JSON, so there is nothing to translate and
// -15 has to arrive unchanged, neither -2 nor -99.
TEST_F(AccountsTest, ASmsFailureWithoutTheProvidersAnswerKeepsTheGatewaysError)
{
    sim.SetFault("SendSmsByAes", TSimFault{.code = -15});
    const EShopException e =
        RaisedBy([&] { Helper().SendSmsCaptcha("newbie", "13600000009", TCaptchaUsage::cuRegister); });
    EXPECT_EQ(e.Code(), -15);
}

// The first four codes have a fixed text and give -2 without help. The last two are unknown and
// give -99, the provider's own message and the RequestId in the help. "isv.day_limit_control" is
// the lower-case twin of the first row: it counts as unknown, so the look-up is case-sensitive.
// Texts are compared exactly, including where the code stands in the sentence.
INSTANTIATE_TEST_SUITE_P(
    Table, SmsErrorTest,
    testing::Values(
        SmsErrorCase{"isv.DAY_LIMIT_CONTROL", -2,
                     "您的号码已经请求了太多的验证码，请明天再试或联系客服(isv.DAY_LIMIT_CONTROL)。", false},
        SmsErrorCase{"isv.PRODUCT_UNSUBSCRIBE", -2,
                     "服务器报告AK未开通短信套餐，请联系客服报告此问题(isv.PRODUCT_UNSUBSCRIBE)。", false},
        SmsErrorCase{"isv.SIGN_NAME_ILLEGAL", -2, "短信签名名称不符合规范，请联系客服报告此问(isv.SIGN_NAME_ILLEGAL)题。",
                     false},
        SmsErrorCase{"InvalidVersion", -2, "短信版本号（Version）错误，请联系客服报告此问题(InvalidVersion)。", false},
        SmsErrorCase{"isv.day_limit_control", -99, "provider refused: isv.day_limit_control", true},
        SmsErrorCase{"isv.SOMETHING_NEW", -99, "provider refused: isv.SOMETHING_NEW", true}));

TEST_F(AccountsTest, BoundMobilesChangeOnlyWithTheirCodes)
{
    SignIn();
    // Puts the code for a number straight into the simulator's state, so the test needs no SMS
    // send and can decide which number has a code at which moment.
    const auto sendCode = [this](const QString &mobile) {
        sim.WithState([&](TSimState &state) {
            state.data.ForcePath("accounts.smsCodes").Set(mobile, QString::fromLatin1(SimAccounts::SmsCode));
        });
    };
    EXPECT_EQ(Helper().GetCurrentUserMobile(), SimAccount::MainMobile);
    sendCode(SimAccount::MainMobile);
    sendCode("13512345678");
    // Both numbers have a stored code, yet a change needs both to be given: the empty code for the
    // new number is refused. The refusal must not spend the old number's code, since the next call
    // succeeds with it.
    EXPECT_THROW(Helper().EditUserMobile(SimAccount::MainMobile, SimAccounts::SmsCode, "13512345678", ""),
                 EShopException);
    Helper().EditUserMobile(SimAccount::MainMobile, SimAccounts::SmsCode, "13512345678", SimAccounts::SmsCode);
    EXPECT_TRUE(Last(sim, "UserMobileModify").params["hardEnvInfo"].IsObject());
    EXPECT_EQ(Helper().GetCurrentUserMobile(), "13512345678");

    // Only the number that is bound can be removed; another number raises and leaves the binding
    // in place.
    EXPECT_THROW(Helper().DeleteUserMobile("13000000000"), EShopException);
    Helper().DeleteUserMobile("13512345678");
    EXPECT_EQ(Helper().GetCurrentUserMobile(), "");
    // The code stored for this number earlier no longer counts, so binding it again is refused
    // until a fresh one has been stored.
    EXPECT_THROW(Helper().AddUserMobile("13512345678", SimAccounts::SmsCode), EShopException);
    sendCode("13512345678");
    Helper().AddUserMobile("13512345678", SimAccounts::SmsCode);
    EXPECT_EQ(Helper().GetCurrentUserMobile(), "13512345678");
    // Keeps the first three and the last four digits and puts four asterisks between them.
    EXPECT_EQ(TVlmHelper::MaskMobile("13512345678"), "135****5678");
}

TEST_F(AccountsTest, ShopCalls)
{
    // An unknown shop type is refused by the client itself with -98, and the count of zero proves
    // that no request went out.
    const EShopException bad = RaisedBy([&] { Helper().AuthUrl("NoShop"); });
    EXPECT_EQ(bad.Code(), -98);
    EXPECT_EQ(bad.Message(), QString::fromUtf8("无效的店铺类型 NoShop"));
    EXPECT_EQ(sim.CountFor("AuthorizeLoginUrlGet"), 0);
    // Without a session the shop list is a null pointer, not a failed reply, so callers have to
    // test the pointer before they read from it.
    EXPECT_EQ(Helper().GetShops(), nullptr);
    EXPECT_EQ(sim.CountFor("ShopBaseListGet"), 0);

    SignIn();
    Helper().SetUserName("velmora");
    const QString url = Helper().AuthUrl("Top");
    EXPECT_TRUE(url.startsWith("https://auth.velmora.test/authorize?shopType=taobao")) << url.toStdString();
    // The state ties a confirmation to this one authorisation request. It is taken from the
    // returned URL, and a value that was not issued, such as "forged", is refused.
    const QString state = QUrlQuery(QUrl(url)).queryItemValue("state");
    EXPECT_FALSE(Helper().AuthConfirm("Top", "forged")->GetSuccess());
    // Before the seller logged into a shop on the login page there is nothing to confirm.
    EXPECT_EQ(Helper().AuthConfirm("Top", state)->GetCode(), 104);
    // Plays the seller's part on the login page. The empty text it returns means that it had
    // nothing to complain about; after this the same state that gave 104 is accepted.
    sim.WithState([&](TSimState &s) { EXPECT_EQ(SimCompleteAuthorization(s, QString::fromUtf8("新授权店"), 3600), ""); });
    const IVlmResponsePtr confirmed = Helper().AuthConfirm("Top", state);
    ASSERT_TRUE(confirmed->GetSuccess());
    EXPECT_EQ(confirmed->GetData().IntByName("shopId"), SimAccounts::FirstAuthorisedShopId);
    // The state is used up.
    EXPECT_FALSE(Helper().AuthConfirm("Top", state)->GetSuccess());
    const TSimRequest confirm = Last(sim, "AuthorizeConfirm");
    // isYun has to be a real JSON boolean, not a text or a number; the pointer is checked first
    // because Find may not have found the member.
    const TJson *isYun = confirm.params.Find("isYun");
    ASSERT_TRUE(isYun && isYun->IsBool());
    EXPECT_FALSE(isYun->AsBool());

    EXPECT_EQ(Helper().GetShopBaseInfo(502)->GetData().ValueByName("shopName"), QString::fromUtf8("velmora京东店"));
    // A list naming a shop of no account of this seller's is refused whole.
    EXPECT_THROW(Helper().DeleteUserShops({502, 9999}), EShopException);
    // Shop 502 stood in the refused list beside 9999 and must still be there, so a refused list
    // deletes nothing.
    EXPECT_TRUE(Helper().GetShopBaseInfo(502)->GetSuccess());
    Helper().DeleteUserShops({502, 503});
    const TJson ids = Last(sim, "UserShopDelete").params["shopIds"];
    ASSERT_EQ(ids.Count(), 2);
    EXPECT_TRUE(ids[0].IsNumber());
    EXPECT_FALSE(Helper().GetShopBaseInfo(502)->GetSuccess());
    EXPECT_EQ(Helper().GetShops()->GetData().Count(), 4);

    // An empty shop name answers false rather than raising.
    EXPECT_FALSE(Helper().AddUserShop("", "Top"));
    EXPECT_TRUE(Helper().AddUserShop(QString::fromUtf8("新店"), "Top"));

    const IVlmResponsePtr data = Helper().SetShopData(501, QString::fromUtf8("velmora旗舰店"), "", "王店长", "浙江省",
                                                      "文三路 1 号", "310000", "13900001111", "", "0", "1");
    ASSERT_TRUE(data->GetSuccess()) << data->GetMessage().toStdString();
    // The arguments are similar-looking texts but travel as different types: shopType goes out as
    // a number, while the zip code and defaultStore stay texts although they hold only digits.
    const TSimRequest set = Last(sim, "ShopDataSet");
    EXPECT_TRUE(set.params["shopId"].IsNumber());
    EXPECT_TRUE(set.params["contactZip"].IsString());
    EXPECT_TRUE(set.params["defaultStore"].IsString());
    EXPECT_TRUE(set.params["shopType"].IsNumber());
    EXPECT_EQ(set.Param("userName"), "velmora");
}

// Calls that carry passwords are made at the most talkative level used here, and only the part of
// the log written meanwhile is searched.
TEST_F(AccountsTest, PasswordsNeverReachTheLogFile)
{
    SignIn();
    TLog::SetLevel(TLogLevel::Debug);
    // Flushing first gets earlier lines into the file, so the size taken next marks where this
    // test's own output starts.
    TLog::Flush();
    QFile file(TLog::CurrentFile());
    const qint64 start = file.size();
    // The replies are ignored on purpose: whether a call is accepted or refused, its password must
    // stay out of the log.
    Helper().AddChildUser("velmora:night", "night-Secret-77", "", "");
    Helper().UpdateChildUser("velmora:night", "reset-Secret-88", "", "");
    Helper().RegisterUser("other", "reg-Secret-99", "1", "2", "", "13600000003");
    TLog::Flush();
    // The level belongs to the whole process, so it is put back before the first ASSERT, which
    // could leave the test early.
    TLog::SetLevel(TLogLevel::Info);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(file.seek(start));
    const QString text = QString::fromUtf8(file.readAll());
    // Proves that the calls were logged at all; on an empty stretch of log the checks for the
    // secrets would pass without meaning anything.
    EXPECT_TRUE(text.contains("UserSubAdd"));
    for (const char *secret : {"night-Secret-77", "reset-Secret-88", "reg-Secret-99"})
        EXPECT_FALSE(text.contains(secret)) << secret;
}
