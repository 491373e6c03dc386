// The gateway client: statistics and their CSV file, masking of every log line, shop-type names,
// error translation and the server clock.
#include "sim_test.h"

#include "platform/model/shop_exception.h"
#include "runtime/app_paths.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "runtime/log_mask.h"

#include <QFile>
#include <QStringEncoder>

// Checks the client's side of the gateway: timing statistics and their CSV form, the masking of
// whatever is logged, the name tables for shops and error codes, error translation, and the offset
// to the server's clock. Some tests run the client against the simulator, while others call static
// functions or a helper of their own. Log level, known secrets and worker handlers are shared
// across the process, so a test that changes one puts it back before it ends.
TEST(MethodStaticsTest, CsvIsUtf16WithBomCrLfAndTheBlankAfterTheThirdComma)
{
    TVlmHelper helper;
    helper.AddMethodStatic("UserLogin", 40);
    helper.AddMethodStatic("UserLogin", 10);
    helper.AddMethodStatic("UserLogin", 70);
    helper.AddMethodStatic("AreaBatchGet", 5);
    const TMethodStatic login = helper.MethodStatics().value("UserLogin");
    EXPECT_EQ(login.InvokeTimes, 3);
    EXPECT_EQ(login.TotalTime, 120u);
    EXPECT_EQ(login.MinTime, 10u);
    EXPECT_EQ(login.MaxTime, 70u);
    EXPECT_EQ(login.AvgTime(), 40u);

    const QString text = "Method,TotalTimes,TotalTime,MinTime,MaxTime,AvgTime\r\n"
                         "AreaBatchGet,1,5, 5,5,5\r\n"
                         "UserLogin,3,120, 10,70,40\r\n";
    QStringEncoder encoder(QStringConverter::Utf16LE);
    const QByteArray expected = QByteArray("\xFF\xFE", 2) + QByteArray(encoder(text));
    EXPECT_EQ(TVlmHelper::MethodStaticsCsv(helper.MethodStatics()), expected);
    EXPECT_EQ(TMethodStatic().AvgTime(), 0u);
}

TEST_F(SimTest, CalcMethodsCountsEveryCallAndWritesTheFileAtTheEnd)
{
    TVlmSwitches switches;
    // Switched on before SignIn, so that counting covers the calls that follow.
    switches.CalcMethods = true;
    Helper().SetSwitches(switches);
    SignIn();
    for (int i = 0; i < 3; ++i)
        Helper().Rest("EchoParams", {}, "core-v4");
    EXPECT_EQ(Helper().MethodStatics().value("EchoParams").InvokeTimes, 3);
    // Destroying the current helper is what writes the file, so the counts in memory are read
    // before this and the file after it.
    TVlmHelper::DestroyCurrent();
    QFile file(TAppPaths::DataDir() + "/method_invokes.csv");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    // Skips the two BOM bytes and converts the rest from bytes to 16-bit units. The assertion
    // above guarantees that those two bytes exist.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    // The leading line break ties the match to the start of a row, so a longer method name with
    // the same ending cannot match. The timings vary and are left out.
    EXPECT_TRUE(text.contains("\r\nEchoParams,3,")) << text.toStdString();
}

TEST_F(SimTest, NoTokenPasswordOrReceiverDataReachesTheLogFile)
{
    // Debug level and logged request headers give secrets the most chances to appear in the file.
    TLog::SetLevel(TLogLevel::Debug);
    TVlmSwitches switches;
    switches.LogRequestHeader = true;
    Helper().SetSwitches(switches);
    const QString token = SignIn();
    // Every text contains the empty string, so an empty token would make the search below fail for
    // the wrong reason.
    ASSERT_FALSE(token.isEmpty());
    Helper().Rest("EchoParams",
                  {HttpPair("receiverMobile", "13800138000"), HttpPair("receiverAddress", "北京市朝阳区幸福路88号"),
                   HttpPair("appSecret", "s3cr3t-value-x")},
                  "core-v4");
    // One failing call takes the error path through the log as well, this time with parameters
    // given as name=value strings.
    sim.SetFault("EchoParams", TSimFault{.httpStatus = 500, .times = 1});
    Helper().Rest("EchoParams", {"receiverName=张三丰", "userPwd=velmora-pass"}, false, {}, "core-v4");
    sim.ExpireSessions();
    Helper().Rest("SessionCheck", {}, "core-v4");  // relogin: a second token, the password on the wire
    // Read after the relogin, because the token from SignIn is no longer the current one.
    const QString newToken = Helper().GetAccessToken();
    // Flushing comes before the file is read. The level is restored ahead of the next assertion,
    // which could leave the test early.
    TLog::Flush();
    TLog::SetLevel(TLogLevel::Info);

    QFile file(TLog::CurrentFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(log.contains("EchoParams"));  // the lines are there
    // Only the street part of the address is searched for, so a mask that keeps the city would
    // still pass.
    for (const QString &secret : {token, newToken, QString("velmora-pass"), QString("s3cr3t-value-x"),
                                  QString("13800138000"), QString::fromUtf8("幸福路88号"), QString::fromUtf8("张三丰")})
        EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
}

TEST(LogMaskTest, MasksByNameAndScrubsKnownSecrets)
{
    // Passwords and tokens become six stars whatever their length, while names and phone numbers
    // keep their first and last character: the 11-digit mobile turns into 1, nine stars, 1. Nested
    // lists are masked too, and "num" stays as it is.
    const TJson masked = TLogMask::MaskJson(TJson::Parse(QByteArray(
        R"({"userPwd":"p","list":[{"receiverName":"王小明","accessToken":"t"}],"num":"12","mobile":"13900001111"})")));
    EXPECT_EQ(masked.ToUtf8(), QString::fromUtf8(R"({"userPwd":"******","list":[{"receiverName":"王*明","accessToken":"******"}],"num":"12","mobile":"1*********1"})").toUtf8());
    EXPECT_EQ(TLogMask::MaskUrl("http://h/m?reqid=1&token=abc&x=2"), "http://h/m?reqid=1&token=******&x=2");
    EXPECT_EQ(TLogMask::HeadersText({{"Authorization", "Bearer abcdef"}, {"X-A", "1"}}), "Authorization: Bearer ******\r\nX-A: 1");
    // A registered secret is replaced wherever its text occurs, without a field name to go by. The
    // list outlives the test, so the secret is removed again.
    TLogMask::AddSecret("very-secret-text");
    EXPECT_EQ(TLogMask::Scrub("a very-secret-text b"), "a ****** b");
    TLogMask::RemoveSecret("very-secret-text");
    EXPECT_EQ(TLogMask::Scrub("a very-secret-text b"), "a very-secret-text b");
}

TEST(LogMaskTest, AMalformedReplyShowsItsSizeAndItsHeadMasked)
{
    // A page of orders cut off half-way: one line must not carry every receiver of it.
    QByteArray page = R"({"code":0,"data":{"trades":[)";
    // Every record ends with a comma and the array is never closed, so the page cannot be parsed
    // as JSON and masking has to work on the raw text.
    for (int i = 0; i < 49; ++i)
        page += QString::fromUtf8(R"({"tid":"%1","receiver_name":"张三丰","receiver_address":"幸福路88号","recipient":{"name":"李四","mobile":"13800138000"},"access_token":"tok-%1"},)")
                    .arg(i)
                    .toUtf8();
    const QString line = TLogMask::SizeAndHead(page);
    // The size shown is that of the UTF-8 bytes, not of the characters.
    EXPECT_TRUE(line.startsWith(QString::fromUtf8("(%1 字节) {\"code\":0").arg(page.size()))) << line.toStdString();
    // The 40 extra characters leave room for the size in front and the ellipsis behind.
    EXPECT_LE(line.size(), TLogMask::DefaultHeadChars + 40);
    EXPECT_TRUE(line.endsWith(QString::fromUtf8("……")));
    for (const char *personal : {"张三丰", "幸福路88号", "李四", "13800138000", "tok-0"})
        EXPECT_FALSE(line.contains(QString::fromUtf8(personal))) << personal;
    // A plain name is masked in part, but an object under "recipient" is replaced whole, so its
    // inner name and mobile vanish with it.
    EXPECT_TRUE(line.contains(QString::fromUtf8(R"("receiver_name":"张*丰")"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QString::fromUtf8(R"("recipient":"******")"))) << line.toStdString();
    // Whole JSON comes out masked whole.
    EXPECT_EQ(TLogMask::MaskedText(R"({"cmd":"print","recipient":{"name":"李四"},"task":{"id":"1"}})"),
              QString::fromUtf8(R"({"cmd":"print","recipient":"******","task":{"id":"1"}})"));
}

TEST(LogMaskTest, MaskedTextIsTheTextOfTheMaskedCopy)
{
    // Covers the shapes where two ways of writing could differ: null, a number or an object under
    // a masked name, nested and empty containers, escaped quotes, and a document that is a bare
    // string or an array.
    const QByteArray documents[] = {
        R"({"userPwd":"p","list":[{"receiverName":"王小明","accessToken":"t"}],"num":"12","mobile":"13900001111"})",
        R"({"receiver":{"name":"a","phone":"b"},"address":null,"phone":1380013,"x":[[1,2.5,"\"q\""],{}],"e":[],"token":{"a":1}})",
        R"([{"password":"p"},"plain",true,null,-7])",
        R"("just text")",
        R"({})",
    };
    for (const QByteArray &document : documents) {
        const TJson value = TJson::Parse(document);
        // Both routes must agree byte for byte, so a change to the masking rules has to hold for
        // both.
        EXPECT_EQ(TLogMask::MaskedJsonText(value), TLogMask::MaskJson(value).ToUtf8()) << document.toStdString();
    }
}

struct TShopTypeCase {
    const char *name;
    const char *type;
    const char *kind;
};

void PrintTo(const TShopTypeCase &c, std::ostream *os) { *os << c.name; }

class ShopTypeNameTest : public testing::TestWithParam<TShopTypeCase> {};

TEST_P(ShopTypeNameTest, MapsBothWaysWithoutCase)
{
    const TShopTypeCase &c = GetParam();
    // Input is matched without case, but the result has the table's own spelling: TAOBAO gives
    // Top, and top gives taobao.
    EXPECT_EQ(TVlmHelper::TargetShopKind(QString(c.type).toUpper(), true), c.kind);
    EXPECT_EQ(TVlmHelper::TargetShopType(QString(c.kind).toLower(), true), c.type);
}

INSTANTIATE_TEST_SUITE_P(Table, ShopTypeNameTest,
                         testing::Values(TShopTypeCase{"Taobao", "taobao", "Top"}, TShopTypeCase{"Pdd", "pinduoduo", "Pdd"},
                                         TShopTypeCase{"Jd", "jingdong", "Jop"}, TShopTypeCase{"Suning", "suning", "Sun"},
                                         TShopTypeCase{"Ali", "ali1688", "Aop"}, TShopTypeCase{"Douyin", "douyin", "Dou"},
                                         TShopTypeCase{"Kuaishou", "kuaishou", "Ks"}),
                         [](const testing::TestParamInfo<TShopTypeCase> &info) { return info.param.name; });

TEST(ShopTypeNameTest, UnknownNamesRaiseMinus98OnlyWhenAsked)
{
    // Without the flag, an unknown name yields an empty string, which the caller has to check for.
    EXPECT_EQ(TVlmHelper::TargetShopType("NoShop", false), "");
    try {
        TVlmHelper::TargetShopType("NoShop", true);
        // Reached only if nothing was thrown.
        FAIL();
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), -98);
        EXPECT_EQ(e.Message(), QString::fromUtf8("无效的店铺类型 NoShop"));
        EXPECT_TRUE(e.ErrorData().Help.isEmpty());
    }
}

TEST(ErrorCodeTest, InternalCodeNamesIgnoreCase)
{
    EXPECT_EQ(TVlmHelper::InternalErrorCode("ERR_NOT_USED"), -12);
    EXPECT_EQ(TVlmHelper::InternalErrorCode("err_not_used"), -12);
    EXPECT_EQ(TVlmHelper::InternalErrorCode("ERR_BAD_APP"), -107);
    // Unknown names fall back to -99 instead of raising an error.
    EXPECT_EQ(TVlmHelper::InternalErrorCode("ERR_WHATEVER"), -99);
}

struct TTranslationCase {
    const char *name;
    const char *subCode;
    const char *message;
    bool expectedFound;
    int expectedCode;
    const char *expectedMessage;
};

void PrintTo(const TTranslationCase &c, std::ostream *os) { *os << c.name; }

class ErrorTranslationTest : public SimTest, public testing::WithParamInterface<TTranslationCase> {};

TEST_P(ErrorTranslationTest, AppliesTheServerRule)
{
    const TTranslationCase &c = GetParam();
    // The method is already registered, so it is replaced rather than added. The order of the
    // rules counts, as an empty sub code takes the last one. Inside the JSON the doubled backslash
    // stands for one, which makes the pattern \d+.
    sim.ReplaceMethod("core-v4", "ErrorTranslationGet", TSimAuth::Session, [](TSimContext &) {
        return SimOk(TJson::Parse(QByteArray(R"([
            {"subCode":"isv.a","internalCode":"ERR_NOT_USED","regex":"","text":"规则A"},
            {"subCode":"isv.b","internalCode":"err_bad_value","regex":"订单(\\d+)不存在","text":"找不到订单$1"},
            {"subCode":"isv.c","internalCode":"ERR_NEW_NAME","regex":"","text":"最后一条"}])")));
    });
    SignIn();
    QString message = QString::fromUtf8(c.message);
    int code = 0;
    EXPECT_EQ(Helper().GetErrorTranslation("taobao.trade.get", "15", c.subCode, message, code), c.expectedFound);
    EXPECT_EQ(code, c.expectedCode);
    EXPECT_EQ(message, QString::fromUtf8(c.expectedMessage));
}

// For isv.b the message about order 123 matches, and $1 in the text becomes 123. Without a match
// the rule still applies, but $1 stays in the text as written. The last rule has an internal name
// the client does not know, hence -99. An unknown sub code leaves the message alone and gives -16.
INSTANTIATE_TEST_SUITE_P(
    Rules, ErrorTranslationTest,
    testing::Values(TTranslationCase{"EmptySubCodeTakesTheLastRule", "", "原文", true, -99, "最后一条"},
                    TTranslationCase{"RuleWithoutRegex", "isv.a", "原文", true, -12, "规则A"},
                    TTranslationCase{"RegexWithGroup", "isv.b", "订单123不存在", true, -2, "找不到订单123"},
                    TTranslationCase{"RegexWithoutMatchGivesTheText", "isv.b", "别的", true, -2, "找不到订单$1"},
                    TTranslationCase{"UnknownSubCodeLeavesTheMessage", "isv.zz", "原文", false, -16, "原文"}),
    [](const testing::TestParamInfo<TTranslationCase> &info) { return info.param.name; });

TEST(ServerTimeTest, MismatchAbove60SecondsRaisesTheSignal)
{
    TManualClock clock(QDateTime(QDate(2026, 3, 1), QTime(12, 0)));
    TClockOverride scope(clock);
    TVlmHelper helper;
    // Atomic because the handler may run on a worker thread while the test polls the value.
    std::atomic<int> raised{0};
    int owner = 0;
    // The address of owner serves as the key by which Clear finds this handler again.
    Workers().Wait("System.Time.Mismatch", [&](TJob &) { ++raised; }, &owner);
    EXPECT_FALSE(helper.ServerTimeReady());
    const TDateTime now = TDateTime::FromQDateTime(clock.Now());
    // A difference of exactly 60 seconds either way is tolerated; only the 61 below raises the
    // signal.
    helper.SetServerTime(now.AddSeconds(60));
    helper.SetServerTime(now.AddSeconds(-60));
    helper.SetServerTime(now.AddSeconds(61));
    EXPECT_TRUE(WaitUntil([&] { return raised.load() >= 1; }));
    TDateTime server;
    ASSERT_TRUE(helper.ServerTimeReady(&server));
    EXPECT_EQ(now.AddSeconds(61).SecondsTo(server), 0);
    clock.Advance(5000);
    // The helper keeps the server time moving with the runtime clock: 5000 ms later it reads 5
    // seconds more than was set.
    EXPECT_EQ(now.AddSeconds(61).SecondsTo(helper.GetServerTime()), 5);
    // The handler captures raised by reference, so it is removed before that variable goes away.
    // The final count of 1 shows that neither 60-second call raised the signal.
    Workers().Clear(&owner);
    EXPECT_EQ(raised.load(), 1);
}

TEST(ServerTimeTest, LocalNowFollowsTheRuntimeClockAndTheSystemZone)
{
    {
        TManualClock clock(QDateTime(QDate(2026, 3, 1), QTime(12, 0)));
        // The override ends with the inner block, so the loop further down runs on the system
        // clock.
        TClockOverride scope(clock);
        EXPECT_EQ(TVlmHelper::LocalNow().Value(), TDateTime::FromQDateTime(clock.Now()).Value());
        // 90000 ms is one minute and 30 seconds, so 12:00:00 becomes 12:01:30.
        clock.Advance(90000);
        EXPECT_EQ(TVlmHelper::LocalNow().ToString(), "2026-03-01 12:01:30");
    }
    // On the system clock: the local wall time, the second call served from the kept zone offset.
    for (int i = 0; i < 2; ++i) {
        const double expected = TDateTime::FromQDateTime(QDateTime::currentDateTime()).Value();
        // Value() counts in days, so the tolerance of two seconds is written as 2/86400; it covers
        // the time between the two clock readings.
        EXPECT_NEAR(TVlmHelper::LocalNow().Value(), expected, 2.0 / 86400.0);
    }
}
