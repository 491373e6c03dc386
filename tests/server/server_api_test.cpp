// The legacy server client against the legacy simulator: the standard fields, the sorted and signed form,
// each action's path and fields, the login signature, failover over the base addresses and the masking
// of its secrets in log lines; its two gateway calls against vendor-sim.
#include "session_test.h"
#include "sim_test.h"

#include "platform/model/shop_exception.h"
#include "platform/helpers/str_api.h"
#include "runtime/log.h"
#include "server/global_api.h"
#include "server/htp_api.h"
#include "server/legacy_server_settings.h"
#include "server/server_api.h"

#include <QRegularExpression>

#include <mutex>

namespace {

// Each call on the legacy client goes to a simulator that records the requests it receives, so a
// case makes a call and then reads back path, fields and signature flags. The base fixture
// supplies that simulator as legacy, and the account seeded here fills the standard fields. Cases
// that read a request through Only clear the record before a second call. Addresses and signing
// texts are overrides in static settings, so changing one affects the calls that follow. The
// gateway cases at the end use vendor-sim instead, after signing in.
class ServerApiTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        UseSeededAccount();
    }
    // The count check is not fatal, so the empty fallback keeps first() off an empty list; a case
    // without a request then fails at its own expectations.
    TLegacyRequest Only() const
    {
        const QList<TLegacyRequest> requests = legacy.Requests();
        EXPECT_EQ(requests.size(), 1);
        return requests.isEmpty() ? TLegacyRequest() : requests.first();
    }

    TServerApi api;
};

// The whole line is the key, so equal names fall back to their values: top_a=1 goes before
// top_a=2. Sorting with case would put both capitalised lines ahead of the lower-case ones.
TEST(ServerApiSignTest, SortsWholeLinesWithoutRegardToCase)
{
    QStringList lines{"top_uid=u", "NeedCaiNiaoJianRong=1", "Top_board_code=b", "invitation_code=9", "top_a=2", "top_a=1"};
    TServerApi::SortLines(lines);
    EXPECT_EQ(lines, QStringList({"invitation_code=9", "NeedCaiNiaoJianRong=1", "top_a=1", "top_a=2",
                                  "Top_board_code=b", "top_uid=u"}));
}

// Only the first equals sign of a line is a separator and drops out: a= gives a and b=x=y gives
// bx=y, so the digest runs over Pabx=yS. With no lines the two outer texts are still hashed.
TEST(ServerApiSignTest, SignsNamesAndValuesWithoutSeparators)
{
    EXPECT_EQ(TServerApi::SignLines({"a=", "b=x=y"}, "P", "S"), TStrApi::StrToMd5Hex("Pab" "x=yS"));
    EXPECT_EQ(TServerApi::SignLines({}, "P", "S"), TStrApi::StrToMd5Hex("PS"));
}

// Only the lengths are pinned, so a character lost from or added to a long built-in text shows up
// without the texts being repeated here.
TEST(LegacySettingsTest, BuiltInTextsHaveTheLengthsTheServerExpects)
{
    TLegacyServerSettings::ClearOverrides();
    EXPECT_EQ(TLegacyServerSettings::CallSignPrefix().size(), 129);
    EXPECT_EQ(TLegacyServerSettings::CallSignSuffix().size(), 130);
    EXPECT_EQ(TLegacyServerSettings::LoginSignPrefix().size(), 101);
    EXPECT_EQ(TLegacyServerSettings::LoginSignSuffix().size(), 119);
    EXPECT_EQ(TLegacyServerSettings::UpdateSignText().size(), 32);
    const QStringList urls = TLegacyServerSettings::Urls();
    ASSERT_FALSE(urls.isEmpty());
    for (const QString &url : urls) {
        EXPECT_TRUE(url.startsWith("https://")) << url.toStdString();
        EXPECT_TRUE(url.endsWith(":8003/")) << url.toStdString();
    }
    // The setting is split at commas, blanks around an address are removed, and the second
    // address, given without a closing slash, gains one so that a script name can be appended
    // directly.
    TLegacyServerSettings::SetOverride("LegacyServerUrls", " http://a:1/ , http://b:2");
    EXPECT_EQ(TLegacyServerSettings::Urls(), QStringList({"http://a:1/", "http://b:2/"}));
    TLegacyServerSettings::ClearOverrides();
}

// Eight fields go out beside the action's own: code and name of board and disk, top_pwd, top_sui,
// top_uid and top_sgn. With invitation_code and top_mobile that makes ten.
TEST_F(ServerApiTest, StandardFieldsSortedAndSignedLast)
{
    api.UserRegister("13900000000", "INV-7");
    const TLegacyRequest request = Only();
    EXPECT_EQ(request.path, "AdmCal.php");
    EXPECT_EQ(request.query, "a=UserRegister");
    // top_sgn stands last although sorting would place it before top_sui: it is computed over the
    // sorted lines and appended afterwards.
    EXPECT_EQ(request.Names(), QStringList({"invitation_code", "top_board_code", "top_board_name", "top_disk_code",
                                            "top_disk_name", "top_mobile", "top_pwd", "top_sui", "top_uid", "top_sgn"}));
    EXPECT_TRUE(request.signatureOk);
    EXPECT_TRUE(request.accountOk);
    EXPECT_EQ(request.Field("top_pwd"), TStrApi::StrToMd5Hex(QString::fromLatin1(TLegacySim::UserId) + TLegacySim::Password));
    EXPECT_EQ(request.Field("top_board_code"), "BOARD-1");
    EXPECT_EQ(request.Field("top_disk_name"), "Disk One");
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{128}$").match(request.Field("top_sui")).hasMatch());
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{32}$").match(request.Field("top_sgn")).hasMatch());

    // Only expects a single recorded request, so the first has to go. The repeated call must carry
    // a fresh top_sui although its arguments are the same.
    legacy.ClearRequests();
    api.UserRegister("13900000000", "INV-7");
    EXPECT_NE(Only().Field("top_sui"), request.Field("top_sui"));
}

TEST_F(ServerApiTest, CaiNiaoSwitchSortsBeforeTheStandardFields)
{
    // The value holds a space, an ampersand and Chinese characters; an unescaped ampersand would
    // end it early in a form body.
    api.LogisticsCompanyGetJsonByLikeCompanyName(QString::fromUtf8("顺丰 速运&co"), "True");
    const TLegacyRequest request = Only();
    EXPECT_EQ(request.Names().first(), "NeedCaiNiaoJianRong");
    EXPECT_EQ(request.Names().last(), "top_sgn");
    EXPECT_EQ(request.Field("top_company_name"), QString::fromUtf8("顺丰 速运&co"));
    EXPECT_TRUE(request.signatureOk);
}

// An empty staff password is passed on empty and not hashed, since a digest of the id alone would
// look like a real password. In the signature such a field adds only its name.
TEST_F(ServerApiTest, EmptyValueIsSentAndSignedAsTheBareName)
{
    api.UserEdtZiUid("legacy-owner:packer", "", "", "memo");
    const TLegacyRequest request = Only();
    ASSERT_TRUE(request.Has("top_zi_pwd"));
    EXPECT_EQ(request.Field("top_zi_pwd"), "");
    EXPECT_EQ(request.Field("top_mobile"), "");
    EXPECT_TRUE(request.signatureOk);

    legacy.ClearRequests();
    api.UserEdtZiUid("legacy-owner:packer", "pw-2", "", "memo");
    EXPECT_EQ(Only().Field("top_zi_pwd"), TStrApi::StrToMd5Hex("legacy-owner:packerpw-2"));
}

// One row of the action table. The name serves as the simulator's action, the expected action and
// the suffix of the test name, so it must be unique and hold only letters, digits or underscores.
struct TActionCase {
    const char *name;
    std::function<QString(TServerApi &)> call;
    const char *path;
    QList<QPair<QString, QString>> fields;  // the action's own fields
};
void PrintTo(const TActionCase &c, std::ostream *os) { *os << c.name; }

class ServerActionTest : public ServerApiTest, public testing::WithParamInterface<TActionCase> {};

// The handler gives a fixed answer so that the outcome does not rest on what the simulator knows
// of the action; the call must hand that text back unchanged.
TEST_P(ServerActionTest, SendsItsPathAndFields)
{
    const TActionCase &c = GetParam();
    legacy.SetHandler(QString::fromLatin1(c.name), [](const TLegacyRequest &) { return QByteArray("{\"ok\":1}"); });
    EXPECT_EQ(c.call(api), "{\"ok\":1}");
    const TLegacyRequest request = Only();
    EXPECT_EQ(request.path + "?" + request.query, QString::fromLatin1(c.path));
    EXPECT_EQ(request.action, QString::fromLatin1(c.name));
    EXPECT_TRUE(request.signatureOk);
    // The eight standard fields include top_sgn, so UserRegister with two of its own must send
    // ten. The count catches a surplus field, which the lookups by name would miss.
    EXPECT_EQ(request.fields.size(), 8 + c.fields.size());
    for (const auto &[name, value] : c.fields)
        EXPECT_EQ(request.Field(name), value) << name.toStdString();
}

// Takes the keys from RightsTable, so the expectation follows that table. A right with an odd
// number is expected as 1 and an even one as 0, the pattern RightTexts sends; the two must change
// together.
QList<QPair<QString, QString>> Rights()
{
    QList<QPair<QString, QString>> fields{{"top_zi_uid", "o:s"}, {"top_mobile", "m"}, {"top_user_memo", "n"}};
    for (const TRightKeys &keys : RightsTable())
        fields.append(qMakePair(QString::fromLatin1(keys.legacyKey), QString(int(keys.right) % 2 ? "1" : "0")));
    fields.append(qMakePair(QStringLiteral("top_repeat_key"), QStringLiteral("rk")));
    return fields;
}

// Neighbouring entries differ (0, 1, 0, 1), so rights shifted by one place arrive with the wrong
// value.
std::array<QString, RightCount> RightTexts()
{
    std::array<QString, RightCount> texts;
    for (int i = 0; i < RightCount; ++i)
        texts[size_t(i)] = i % 2 ? "1" : "0";
    return texts;
}

const QString Md5Of(const QString &text) { return TStrApi::StrToMd5Hex(text); }

// The script does not follow from the kind of action: AreaGetJsonByPageNo goes to AdmCal.php, the
// other area calls to AnsCal.php. Staff passwords are hashed together with their id, so
// UserAddZiUid expects the digest of o:spw, while LianTongLunTan expects a lower-case digest of
// the password alone. The expected fields are built when the table is initialised, before a
// fixture exists, so they cannot use fixture members.
const TActionCase kActions[] = {
    {"AreaGetStates", [](TServerApi &a) { return a.AreaGetStates(); }, "AnsCal.php?a=AreaGetStates", {}},
    {"AreaGetCitysByState", [](TServerApi &a) { return a.AreaGetCitysByState("浙江省"); },
     "AnsCal.php?a=AreaGetCitysByState", {{"top_state", "浙江省"}}},
    {"AreaGetDistrictsByStateCity", [](TServerApi &a) { return a.AreaGetDistrictsByStateCity("s", "c"); },
     "AnsCal.php?a=AreaGetDistrictsByStateCity", {{"top_state", "s"}, {"top_city", "c"}}},
    {"AreaGetTargetIdBySsq", [](TServerApi &a) { return a.AreaGetTargetIdBySsq("s", "c", "d"); },
     "AnsCal.php?a=AreaGetTargetIdBySsq", {{"top_state", "s"}, {"top_city", "c"}, {"top_district", "d"}}},
    {"AreaGetZipBySsq", [](TServerApi &a) { return a.AreaGetZipBySsq("s", "c", "d"); },
     "AnsCal.php?a=AreaGetZipBySsq", {{"top_state", "s"}, {"top_city", "c"}, {"top_district", "d"}}},
    {"AreaGetJsonByPageNo", [](TServerApi &a) { return a.AreaGetJsonByPageNo(12); },
     "AdmCal.php?a=AreaGetJsonByPageNo", {{"top_page_no", "12"}}},
    {"LogisticsPartnerGetTotalCountByCompanyCode",
     [](TServerApi &a) { return a.LogisticsPartnerGetTotalCountByCompanyCode("SF"); },
     "AnsCal.php?a=LogisticsPartnerGetTotalCountByCompanyCode", {{"top_company_code", "SF"}}},
    {"LogisticsPartnerGetJsonByCompanyCodePageNo",
     [](TServerApi &a) { return a.LogisticsPartnerGetJsonByCompanyCodePageNo("SF", 2); },
     "AdmCal.php?a=LogisticsPartnerGetJsonByCompanyCodePageNo", {{"top_company_code", "SF"}, {"top_page_no", "2"}}},
    {"LogisticsCompanyGetJsonByLikeCompanyName",
     [](TServerApi &a) { return a.LogisticsCompanyGetJsonByLikeCompanyName("顺", "False"); },
     "AnsCal.php?a=LogisticsCompanyGetJsonByLikeCompanyName", {{"top_company_name", "顺"}, {"NeedCaiNiaoJianRong", "False"}}},
    {"UpdateSqlGetJson", [](TServerApi &a) { return a.UpdateSqlGetJson(); }, "AnsCal.php?a=UpdateSqlGetJson", {}},
    {"TableGetJson", [](TServerApi &a) { return a.TableGetJson(); }, "AnsCal.php?a=TableGetJson", {}},
    {"TableIndexGetJson", [](TServerApi &a) { return a.TableIndexGetJson(); }, "AnsCal.php?a=TableIndexGetJson", {}},
    {"PurchaseTemplateGetJson", [](TServerApi &a) { return a.PurchaseTemplateGetJson(); },
     "AnsCal.php?a=PurchaseTemplateGetJson", {}},
    {"InvoiceTemplateGetJson", [](TServerApi &a) { return a.InvoiceTemplateGetJson(); },
     "AnsCal.php?a=InvoiceTemplateGetJson", {}},
    {"SaleTemplateGetJson", [](TServerApi &a) { return a.SaleTemplateGetJson(); }, "AnsCal.php?a=SaleTemplateGetJson", {}},
    {"UserLogin", [](TServerApi &a) { return a.UserLogin(); }, "AdmCal.php?a=UserLogin", {}},
    {"UserRegister", [](TServerApi &a) { return a.UserRegister("139", "INV"); }, "AdmCal.php?a=UserRegister",
     {{"top_mobile", "139"}, {"invitation_code", "INV"}}},
    {"UserReset", [](TServerApi &a) { return a.UserReset("new-pass"); }, "AdmCal.php?a=UserReset",
     {{"top_new_pwd", Md5Of("legacy-ownernew-pass")}}},
    {"UserAddZiUid", [](TServerApi &a) { return a.UserAddZiUid("o:s", "pw", "m", "n"); }, "AdmCal.php?a=UserAddZiUid",
     {{"top_zi_uid", "o:s"}, {"top_zi_pwd", Md5Of("o:spw")}, {"top_mobile", "m"}, {"top_user_memo", "n"}}},
    {"UserEdtZiUid", [](TServerApi &a) { return a.UserEdtZiUid("o:s", "", "m", "n"); }, "AdmCal.php?a=UserEdtZiUid",
     {{"top_zi_uid", "o:s"}, {"top_zi_pwd", ""}, {"top_mobile", "m"}, {"top_user_memo", "n"}}},
    {"UserDeleteByZiUid", [](TServerApi &a) { return a.UserDeleteByZiUid("o:s"); }, "AdmCal.php?a=UserDeleteByZiUid",
     {{"top_zi_uid", "o:s"}}},
    {"UserMarkPowerByZiUid", [](TServerApi &a) { return a.UserMarkPowerByZiUid("o:s", "m", "n", RightTexts(), "rk"); },
     "AdmCal.php?a=UserMarkPowerByZiUid", Rights()},
    {"UserGetZiJsonByUid", [](TServerApi &a) { return a.UserGetZiJsonByUid(); }, "AdmCal.php?a=UserGetZiJsonByUid", {}},
    {"WageFuwuGetCanYuKeFuList", [](TServerApi &a) { return a.WageFuwuGetCanYuKeFuList(); },
     "AdmCal.php?a=WageFuwuGetCanYuKeFuList", {}},
    {"WageFuwuCheckTouPiaoByUidKeFu", [](TServerApi &a) { return a.WageFuwuCheckTouPiaoByUidKeFu("小王"); },
     "AdmCal.php?a=WageFuwuCheckTouPiaoByUidKeFu", {{"top_kefu_name", "小王"}}},
    {"WageFuwuAddTouPiaoByUidKeFu", [](TServerApi &a) { return a.WageFuwuAddTouPiaoByUidKeFu("小王", "好"); },
     "AdmCal.php?a=WageFuwuAddTouPiaoByUidKeFu", {{"top_kefu_name", "小王"}, {"top_admin_memo", "好"}}},
    {"WageFuwuDeleteTouPiaoByUidKeFu", [](TServerApi &a) { return a.WageFuwuDeleteTouPiaoByUidKeFu("小王"); },
     "AdmCal.php?a=WageFuwuDeleteTouPiaoByUidKeFu", {{"top_kefu_name", "小王"}}},
    {"WageFuwuCheckTouSuByUidKeFu", [](TServerApi &a) { return a.WageFuwuCheckTouSuByUidKeFu("小王"); },
     "AdmCal.php?a=WageFuwuCheckTouSuByUidKeFu", {{"top_kefu_name", "小王"}}},
    {"WageFuwuAddTouSuByUidKeFu", [](TServerApi &a) { return a.WageFuwuAddTouSuByUidKeFu("小王", "慢"); },
     "AdmCal.php?a=WageFuwuAddTouSuByUidKeFu", {{"top_kefu_name", "小王"}, {"top_admin_memo", "慢"}}},
    {"WageFuwuDeleteTouSuByUidKeFu", [](TServerApi &a) { return a.WageFuwuDeleteTouSuByUidKeFu("小王"); },
     "AdmCal.php?a=WageFuwuDeleteTouSuByUidKeFu", {{"top_kefu_name", "小王"}}},
    {"LianTongLunTan", [](TServerApi &a) { return a.LianTongLunTan(); }, "AdmCal.php?a=LianTongLunTan",
     {{"top_mobile", ""}, {"top_luntan_pwd", Md5Of(TLegacySim::Password).toLower()}}},
    {"YulanCaiNiao", [](TServerApi &a) { return a.YulanCaiNiao("g1", "<xml/>"); }, "AdmCal.php?a=YulanCaiNiao",
     {{"top_gid", "g1"}, {"top_content", "<xml/>"}}},
};
INSTANTIATE_TEST_SUITE_P(Table, ServerActionTest, testing::ValuesIn(kActions),
                         [](const testing::TestParamInfo<TActionCase> &i) { return std::string(i.param.name); });

// The login signature follows the same rule as a call, sorted names and values between two texts,
// but with its own pair of texts. Passing in top_sui makes the result repeatable.
TEST_F(ServerApiTest, LoginSignUsesTheLoginTextsAndSendsNothing)
{
    const QString sign = TServerApi::CreateLoginSign("fixed-sui");
    const QString expected = TStrApi::StrToMd5Hex(
        TLegacyServerSettings::LoginSignPrefix() + "top_board_codeBOARD-1" + "top_board_nameBoard One" +
        "top_disk_codeDISK-1" + "top_disk_nameDisk One" +
        "top_pwd" + TStrApi::StrToMd5Hex(QString::fromLatin1(TLegacySim::UserId) + TLegacySim::Password) +
        "top_suifixed-sui" + "top_uid" + TLegacySim::UserId + TLegacyServerSettings::LoginSignSuffix());
    EXPECT_EQ(sign, expected);
    EXPECT_NE(TServerApi::CreateLoginSign("other-sui"), sign);
    // Changing the text for ordinary calls must leave the login signature alone, while changing
    // the login text must alter it.
    TLegacyServerSettings::SetOverride("LegacyCallSignPrefix", "changed");
    EXPECT_EQ(TServerApi::CreateLoginSign("fixed-sui"), sign);
    TLegacyServerSettings::SetOverride("LegacyLoginSignPrefix", "changed");
    EXPECT_NE(TServerApi::CreateLoginSign("fixed-sui"), sign);
    EXPECT_TRUE(legacy.Requests().isEmpty());
}

// The simulator checks "top_sgn" by the rule alone: a form signed by hand (digests worked out apart from
// this code base with the built-in texts) is taken in any field order; one signed over the fields sorted
// with case is refused.
TEST_F(ServerApiTest, SimulatorChecksTheSignatureByTheRuleItself)
{
    // The digests below hold for the built-in texts only. Clearing the overrides would also lose
    // the simulator's address, so that one is set again.
    TLegacyServerSettings::ClearOverrides();
    TLegacyServerSettings::SetOverride(QStringLiteral("LegacyServerUrls"), legacy.BaseUrl());
    // Deliberately unsorted. Without regard to case the order is aaa, top_pwd, top_state, top_sui,
    // top_uid, ZZZ; with case ZZZ would come first, which gives the refused digest.
    const QStringList fields{"ZZZ=2", "top_uid=legacy-owner", "aaa=1", "top_sui=fixed-sui",
                             "top_pwd=26E0C78B8EE7FC405424B2C08BD1FBCB", QString::fromUtf8("top_state=浙江省")};
    struct TSigned {
        const char *sign;
        bool accepted;
    };
    for (const TSigned &form : {TSigned{"0145A489C0CC98E86A3F146079CBDCFB", true},
                                TSigned{"9F26867A366750BB605E2B1765BA4D65", false}}) {
        legacy.ClearRequests();
        // Posting directly skips TServerApi, which would sort and sign the lines itself.
        THtpApi http;
        const QString reply =
            http.Post(legacy.BaseUrl() + "AnsCal.php?a=AreaGetCitysByState", fields + QStringList{QStringLiteral("top_sgn=") + form.sign});
        const TLegacyRequest request = Only();
        EXPECT_EQ(request.signatureOk, form.accepted) << form.sign;
        // The account is checked apart from the signature, so this holds for the refused form too;
        // the refusal itself comes back as reply text, not as an exception.
        EXPECT_TRUE(request.accountOk);
        EXPECT_EQ(reply.contains(QString::fromUtf8("签名错误")), !form.accepted) << reply.toStdString();
    }
}

// Two legacy servers: the first one down or failing, the second answering.
class ServerFailoverTest : public ServerApiTest {
protected:
    void UseAddresses(const QStringList &urls)
    {
        TLegacyServerSettings::SetOverride("LegacyServerUrls", urls.join(','));
    }
    // An address where nothing listens any more.
    static QString DeadAddress()
    {
        // A simulator started and stopped again yields an address that was just in use, so no
        // fixed port has to be assumed free.
        TLegacySim gone;
        gone.Start();
        const QString url = gone.BaseUrl();
        gone.Stop();
        return url;
    }
    TLegacySim second;
};

TEST_F(ServerFailoverTest, FirstAddressDownMovesToTheSecond)
{
    ASSERT_NE(second.Start(), 0);
    UseAddresses({DeadAddress(), second.BaseUrl()});
    EXPECT_TRUE(api.UserLogin().contains("ShopList"));
    EXPECT_EQ(second.CountFor("UserLogin"), 1);
}

// An error status is first retried by the HTTP client, THtpApi::Attempts times on the same
// address; only then does the call move on, and the second server needs a single request.
TEST_F(ServerFailoverTest, FirstAddressFailingWithStatusMovesToTheSecondAfterItsTries)
{
    ASSERT_NE(second.Start(), 0);
    legacy.SetFailStatus(500);
    UseAddresses({legacy.BaseUrl(), second.BaseUrl()});
    EXPECT_TRUE(api.UserLogin().contains("ShopList"));
    EXPECT_EQ(legacy.CountFor("UserLogin"), THtpApi::Attempts);
    EXPECT_EQ(second.CountFor("UserLogin"), 1);
}

TEST_F(ServerFailoverTest, OneAddressRaisesAfterTheClientsOwnTries)
{
    legacy.SetFailStatus(500);
    try {
        api.UserLogin();
        FAIL() << "no error";
    } catch (const EShopException &e) {
        // Status 500 arrives as -1500, and 502 in the next case as -1502: the status is added to
        // 1000 and negated.
        EXPECT_EQ(e.Code(), -1500);
    }
    EXPECT_EQ(legacy.CountFor("UserLogin"), THtpApi::Attempts);
}

// The servers fail with different statuses so that the code tells whose error came through: -1502
// belongs to the second, the last one asked.
TEST_F(ServerFailoverTest, LastAddressErrorReachesTheCaller)
{
    second.Start();
    second.SetFailStatus(502);
    legacy.SetFailStatus(500);
    UseAddresses({legacy.BaseUrl(), second.BaseUrl()});
    try {
        api.AreaGetStates();
        FAIL() << "no error";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), -1502);
    }
}

// With status 200 the body is returned as it is, so an error text from the server raises nothing;
// telling it from data is up to the caller.
TEST_F(ServerApiTest, ReplyWithStatus200IsReturnedWhateverItSays)
{
    legacy.SetHandler("TableGetJson", [](const TLegacyRequest &) { return QByteArray("服务器错误"); });
    EXPECT_EQ(api.TableGetJson(), QString::fromUtf8("服务器错误"));
}

TEST_F(ServerApiTest, LogLinesNeverCarryPasswordsSignaturesOrTokens)
{
    std::mutex lock;
    QStringList lines;
    TLog::SetLevel(TLogLevel::Debug);
    TLog::SetLineSink([&](TLogLevel, const QString &line) {
        std::lock_guard guard(lock);
        lines << line;
    });
    api.UserLogin();
    api.UserAddZiUid("o:s", "staff-pass", "m", "n");
    // One failing answer sends the post below through the failure path once, so the lines logged
    // for a failed try are searched as well.
    legacy.SetFailStatus(500, 1);
    TGlobalApi::SetShopList(QString::fromUtf8(TLegacySim::SeedLoginReply()["ShopList"].ToUtf8()));
    THtpApi().MyHtpPost(legacy.BaseUrl() + "ApiCal.php/UpdateShopProp/",
                        {"kind=Top", "token=tb-session-1", "refresh=tb-refresh-1", "sign=abcdef0123456789"});
    // The sink refers to lock and lines, so it must be taken off before they go out of scope.
    TLog::SetLineSink(nullptr);
    TLog::SetLevel(TLogLevel::Info);

    const QString all = lines.join('\n');
    // Without this check an empty log would pass the search below.
    EXPECT_TRUE(all.contains("AdmCal.php")) << "nothing was logged";
    const QString pwd = TStrApi::StrToMd5Hex(QString::fromLatin1(TLegacySim::UserId) + TLegacySim::Password);
    for (const QString &secret : {pwd, TStrApi::StrToMd5Hex("o:sstaff-pass"), QString("tb-session-1"),
                                  QString("tb-refresh-1"), QString("abcdef0123456789")})
        EXPECT_FALSE(all.contains(secret)) << secret.toStdString();
    // Signatures vary with top_sui and cannot be listed beforehand, so they are looked for by
    // their shape.
    EXPECT_FALSE(QRegularExpression("top_sgn=[0-9A-F]{32}").match(all).hasMatch());
}

class ServerGatewayTest : public SimTest {};

TEST_F(ServerGatewayTest, UpgradeDescriptionAsCompactJsonOrEmpty)
{
    SignIn();
    // The replaced method echoes the parameters it got under asked, so the returned text shows
    // both the compact form and what was sent.
    sim.ReplaceMethod("core-v4", "UpgradeGet", TSimAuth::Session, [](TSimContext &context) {
        TJson data = TJson::Object();
        data.Add("version", "2.0");
        data.Add("asked", context.request.params);
        return SimOk(data);
    });
    TServerApi api;
    EXPECT_EQ(api.UpdateGetJsonByAfterClientTimePlus("2026-01-02 03:04:05"),
              R"({"version":"2.0","asked":{"top_datetime":"2026-01-02 03:04:05"}})");
    // An empty time is left out of the request, not sent as an empty text.
    EXPECT_EQ(api.UpdateGetJsonByAfterClientTimePlus(""), R"({"version":"2.0","asked":{}})");
    sim.SetFault("UpgradeGet", TSimFault{.code = 9});
    EXPECT_EQ(api.UpdateGetJsonByAfterClientTimePlus("x"), "");
}

TEST_F(ServerGatewayTest, HardwareCodesStoredTrueOrFalse)
{
    SignIn();
    sim.ReplaceMethod("core-v4", "HardwareInfoSet", TSimAuth::Session, [](TSimContext &) { return SimOk(); });
    // After the reset only the disk code is set, which leaves the board code empty for the check
    // below.
    TGlobalApi::Reset();
    TGlobalApi::SetDiskCode("DISK-9");
    TServerApi api;
    EXPECT_EQ(api.ComputerMarkUidBcdCodeNameByLoginSuiSign("sui", "sign"), "true");
    const QList<TSimRequest> sent = sim.RequestsFor("HardwareInfoSet");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].Param("diskCode"), "DISK-9");
    // An empty code is not sent at all. The sign argument stays out too: the word may not appear
    // anywhere in the body.
    EXPECT_FALSE(sent[0].params.Contains("boardCode"));
    EXPECT_FALSE(sent[0].body.contains("sign"));
    sim.SetFault("HardwareInfoSet", TSimFault{.code = 9});
    EXPECT_EQ(api.ComputerMarkUidBcdCodeNameByLoginSuiSign("sui", "sign"), "false");
    // The codes are process-wide, so DISK-9 would otherwise be seen by later cases.
    TGlobalApi::Reset();
}

} // namespace
