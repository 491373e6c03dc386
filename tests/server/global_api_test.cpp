// The session filled from the legacy login reply, a shop's new tokens stored and reported to the legacy
// simulator, the shop-list look-ups and the process-wide values.
#include "session_test.h"

#include "data/schema/sql_api.h"
#include "platform/helpers/ini_api.h"
#include "platform/model/shop_exception.h"
#include "platform/helpers/str_api.h"
#include "runtime/clock.h"
#include "server/global_api.h"
#include "server/legacy_server_settings.h"
#include "server/push_channel.h"

#include <QFile>

namespace {

// The moment the token ends below count from: 31 days on, for example, is 2026-04-01 10:00:00.
const QDateTime Start(QDate(2026, 3, 1), QTime(10, 0));

QString ReplyText(const TJson &reply)
{
    return QString::fromUtf8(reply.ToUtf8());
}

// The clock is declared before the override built on it, so it also outlives it. Both exist before
// SetUp runs.
class GlobalApiTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        UseSeededAccount();
        channel = std::make_shared<TRecordingChannel>();
        IPushChannel::Register(channel);
    }

    TManualClock clock{Start};
    TClockOverride clockScope{clock};
    std::shared_ptr<TRecordingChannel> channel;
};

// One reply has to fill rights, settings, shop list and shop objects. Each shop pointer is
// asserted before use, as a null one would end the whole test program.
TEST_F(GlobalApiTest, LoginInitFillsRightsSettingsShopListAndShops)
{
    const TJson reply = TLegacySim::SeedLoginReply();
    TGlobalApi::LoginInit(ReplyText(reply));

    EXPECT_TRUE(TGlobalApi::UserStatus());
    EXPECT_EQ(TGlobalApi::TopMobile(), "13800000000");
    EXPECT_EQ(TGlobalApi::UserMemo(), QString::fromUtf8("主账号"));
    for (const TRightKeys &keys : RightsTable()) {
        // The seeded reply withholds these two, which shows that a right follows its own key and
        // is not simply granted at login.
        const bool expected = keys.right != TRight::itemCount && keys.right != TRight::crmManager;
        EXPECT_EQ(TGlobalApi::HasRight(keys.right), expected) << keys.legacyKey;
    }
    EXPECT_EQ(TGlobalApi::GetServerSettings("Trade.Poller.Interval"), "5");
    EXPECT_EQ(TGlobalApi::GetServerSettings("Print.Copies"), "2");
    EXPECT_EQ(TGlobalApi::GetServerSettings("Print.Missing"), "");
    EXPECT_EQ(TGlobalApi::ReprintKey(), "reprint-9");
    EXPECT_EQ(TJson::Parse(TGlobalApi::GetShopList()), reply["ShopList"]);
    EXPECT_TRUE(TGlobalApi::LoggedIn());
    EXPECT_EQ(TGlobalApi::WanIp(), " 203.0.113.9");

    const IShopItemPtr main = Shop("Top", "tb-main");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->GetAccessToken(), "tb-session-1");
    EXPECT_EQ(main->GetRefreshToken(), "tb-refresh-1");
    EXPECT_EQ(main->GetAccessTokenExpireTime().ToString(), "2027-06-30 12:00:00");
    EXPECT_EQ(main->GetRefreshTokenExpireTime().ToString(), "2027-12-31 12:00:00");
    const IShopItemPtr other = Shop("Pdd", "pdd-main");
    ASSERT_TRUE(other);
    // Without an end of its own the refresh token is taken to end with the session.
    EXPECT_EQ(other->GetRefreshTokenExpireTime().ToString(), "2027-05-01 08:30:00");
    EXPECT_FALSE(other->GetIsFake());
    const IShopItemPtr fake = Shop("Top", "tb-fake");
    ASSERT_TRUE(fake);
    EXPECT_TRUE(fake->GetIsFake());
    EXPECT_DOUBLE_EQ(fake->GetAccessTokenExpireTime().Value(), 2958465.99999);
    // The unknown kind stays in the list but gets no shop object.
    EXPECT_TRUE(TGlobalApi::GetShopList().contains("unknown-kind"));
    EXPECT_EQ(top->GetShopService()->GetCount(), 2);
    EXPECT_EQ(pdd->GetShopService()->GetCount(), 1);
}

// top_settings is JSON text inside the JSON reply, so the reply still parses and only the inner
// text is cut short. The first login puts real settings in place; the second must clear them and
// not leave the old interval of 5 in force.
TEST_F(GlobalApiTest, SettingsTextThatDoesNotParseLeavesTheSettingsEmpty)
{
    TGlobalApi::LoginInit(ReplyText(TLegacySim::SeedLoginReply()));
    ASSERT_EQ(TGlobalApi::GetServerSettings("Trade.Poller.Interval"), "5");
    TJson reply = TLegacySim::SeedLoginReply();
    reply.Set("top_settings", "{\"Trade\":");
    TGlobalApi::LoginInit(ReplyText(reply));
    EXPECT_EQ(TGlobalApi::GetServerSettings("Trade.Poller.Interval"), "");
    EXPECT_TRUE(TGlobalApi::LoginSettings().IsEmpty());
}

// An empty reply is passed over without an exception, unlike the HTML page in the next test.
TEST_F(GlobalApiTest, EmptyReplyChangesNothing)
{
    TGlobalApi::SetTopMobile("139");
    TGlobalApi::SetShopList("[]");
    TGlobalApi::SetRight(TRight::shopAdd, true);
    TGlobalApi::LoginInit(QString());
    EXPECT_EQ(TGlobalApi::TopMobile(), "139");
    EXPECT_EQ(TGlobalApi::ShopList(), "[]");
    EXPECT_TRUE(TGlobalApi::HasRight(TRight::shopAdd));
    EXPECT_FALSE(TGlobalApi::LoggedIn());
}

TEST_F(GlobalApiTest, ReplyThatIsNoObjectIsRefusedBeforeAnythingChanges)
{
    TGlobalApi::SetTopMobile("139");
    EXPECT_THROW(TGlobalApi::LoginInit("<html>busy</html>"), EShopException);
    EXPECT_EQ(TGlobalApi::TopMobile(), "139");
    EXPECT_FALSE(TGlobalApi::LoggedIn());
}

// value is JSON and not plain text, so the table can also send a real boolean or number; expected
// counts only when fails is false.
struct TBoolCase {
    const char *name;
    TJson value;
    bool fails;
    bool expected;
};
// GoogleTest finds this by the namespace of its argument; without it a failure would show the raw
// bytes of the struct.
void PrintTo(const TBoolCase &c, std::ostream *os) { *os << c.name; }

class BooleanTextTest : public GlobalApiTest, public testing::WithParamInterface<TBoolCase> {};

// A value that cannot be read throws halfway through the reply and nothing is rolled back, so the
// failing cases check how far LoginInit got.
TEST_P(BooleanTextTest, RightFollowsTheTextRuleOrStopsWithTheConversionError)
{
    const TBoolCase &c = GetParam();
    TJson reply = TLegacySim::SeedLoginReply();
    reply.Set("top_trade_del", c.value);
    // The seeded reply would change both: it grants itemAdd and brings a shop list. Old values
    // after the failure prove that LoginInit never reached them.
    TGlobalApi::SetRight(TRight::itemAdd, false);
    TGlobalApi::SetShopList("[]");
    if (!c.fails) {
        TGlobalApi::LoginInit(ReplyText(reply));
        EXPECT_EQ(TGlobalApi::HasRight(TRight::tradeDel), c.expected);
        return;
    }
    try {
        TGlobalApi::LoginInit(ReplyText(reply));
        FAIL() << "no conversion error";
    } catch (const EShopException &e) {
        EXPECT_TRUE(e.Message().contains("top_trade_del")) << e.Message().toStdString();
    }
    // Set before the failing right: kept; after it: untouched.
    EXPECT_TRUE(TGlobalApi::UserStatus());
    EXPECT_EQ(TGlobalApi::TopMobile(), "13800000000");
    EXPECT_TRUE(TGlobalApi::HasRight(TRight::tradeEdt));
    EXPECT_FALSE(TGlobalApi::HasRight(TRight::itemAdd));
    EXPECT_EQ(TGlobalApi::ShopList(), "[]");
    EXPECT_FALSE(TGlobalApi::LoggedIn());
}

// The words true and false count whatever their letter case; other text is read as a number, and
// all but zero is true. 0.5 is true, so it is not cut to an integer first. The word yes and the
// empty text are neither, and fail.
const TBoolCase kBoolCases[] = {
    {"LowerTrue", TJson("true"), false, true},
    {"MixedFalse", TJson("FaLsE"), false, false},
    {"Zero", TJson("0"), false, false},
    {"Negative", TJson("-3"), false, true},
    {"Fraction", TJson("0.5"), false, true},
    {"JsonBool", TJson(true), false, true},
    {"JsonNumberZero", TJson(0), false, false},
    {"Word", TJson("yes"), true, false},
    {"Empty", TJson(""), true, false},
};
INSTANTIATE_TEST_SUITE_P(Table, BooleanTextTest, testing::ValuesIn(kBoolCases),
                         [](const testing::TestParamInfo<TBoolCase> &i) { return std::string(i.param.name); });

// Good, bad, good: shops are built one after another, so the first survives, the second throws and
// the third gets no object.
TEST_F(GlobalApiTest, MalformedTokenStopsMidwayKeepingEarlierShops)
{
    TJson reply = TLegacySim::SeedLoginReply();
    TJson shops = TJson::Array();
    TJson first = reply["ShopList"][0];
    TJson bad = reply["ShopList"][1];
    bad.Set("top_session_key", "pdd token with blanks");
    TJson after = reply["ShopList"][0];
    after.Set("top_seller_nick", "tb-after");
    shops.Add(first);
    shops.Add(bad);
    shops.Add(after);
    reply.Set("ShopList", shops);
    try {
        TGlobalApi::LoginInit(ReplyText(reply));
        FAIL() << "the malformed token was accepted";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), ShopErrorCode::TokenRefused);
        // An error text can end up in a log, so it must not repeat the token.
        EXPECT_FALSE(e.Message().contains("pdd token with blanks"));
    }
    ASSERT_TRUE(Shop("Top", "tb-main"));
    EXPECT_EQ(Shop("Top", "tb-main")->GetAccessToken(), "tb-session-1");
    EXPECT_FALSE(Shop("Top", "tb-after"));
    // Login state and list text are set before the shop objects, so both are complete although the
    // call threw: the list names tb-after, which has no object.
    EXPECT_TRUE(TGlobalApi::LoggedIn());
    EXPECT_TRUE(TGlobalApi::ShopList().contains("tb-after"));
}

struct TIpCase {
    const char *name;
    const char *value;
    const char *expected;
};
void PrintTo(const TIpCase &c, std::ostream *os) { *os << c.name; }

class ClientIpTest : public GlobalApiTest, public testing::WithParamInterface<TIpCase> {};

TEST_P(ClientIpTest, TakesTheTextAfterTheLastComma)
{
    TJson reply = TLegacySim::SeedLoginReply();
    reply.Set("top_client_ip", GetParam().value);
    TGlobalApi::LoginInit(ReplyText(reply));
    EXPECT_EQ(TGlobalApi::WanIp(), QString::fromLatin1(GetParam().expected));
}

const TIpCase kIpCases[] = {
    {"One", "198.51.100.4", "198.51.100.4"},
    {"CommaAndBlank", "10.0.0.1, 203.0.113.9", " 203.0.113.9"},
    {"Chain", "10.0.0.1,172.16.0.1,203.0.113.10", "203.0.113.10"},
};
INSTANTIATE_TEST_SUITE_P(Table, ClientIpTest, testing::ValuesIn(kIpCases),
                         [](const testing::TestParamInfo<TIpCase> &i) { return std::string(i.param.name); });

// One Top shop "tb-main" in the shop list and as an object, its token ending at storedEnd.
class UpdateShopTokenTest : public GlobalApiTest {
protected:
    // storedEnd goes into the list entry and shopExpiry into the shop object, because the token
    // lives in both places and a test may start them apart. No login runs, so the only requests
    // seen later are those of the update.
    void Seed(const QString &storedEnd, TDateTime shopExpiry)
    {
        TJson entry = TJson::Object();
        entry.Add("top_seller_nick", "tb-main");
        entry.Add("top_shop_kind", "Top");
        entry.Add("top_shop_status", "Runing");
        entry.Add("top_session_key", "stored-key");
        entry.Add("top_session_end", storedEnd);
        entry.Add("top_refresh_key", "stored-refresh");
        entry.Add("top_refresh_end", "2026-09-01 00:00:00");
        TJson list = TJson::Array();
        list.Add(entry);
        TGlobalApi::SetShopList(QString::fromUtf8(list.ToUtf8()));
        shop = top->GetShopService()->Add();
        shop->SetPlatformAccount("tb-main");
        shop->SetAccessToken("stored-key");
        shop->SetAccessTokenExpireTime(shopExpiry);
    }
    // Parses the stored list anew on each call, so it shows the state after the latest update.
    TJson Entry() const { return TJson::Parse(TGlobalApi::ShopList())[0]; }
    // A helper that returns a value cannot use ASSERT, so a wrong count is only noted, and an
    // empty request is handed back instead of reading from an empty list.
    TLegacyRequest Report() const
    {
        const QList<TLegacyRequest> reports = legacy.RequestsFor("UpdateShopProp");
        EXPECT_EQ(reports.size(), 1);
        return reports.isEmpty() ? TLegacyRequest() : reports.first();
    }
    static TDateTime Now() { return TDateTime::FromQDateTime(Start); }

    IShopItemPtr shop;
};

struct TStatusCase {
    const char *name;
    double daysAhead;
    const char *status;
};
void PrintTo(const TStatusCase &c, std::ostream *os) { *os << c.name; }

class ShopStatusTest : public UpdateShopTokenTest, public testing::WithParamInterface<TStatusCase> {};

// The stored end, 2026-01-01, lies before each end in the table, even the one a second ago, so the
// new end is accepted. It must then show up in the list entry, the shop object and the report; for
// 7.0 it is 2026-03-08 10:00:00.
TEST_P(ShopStatusTest, StatusFollowsTheDaysLeft)
{
    Seed("2026-01-01 00:00:00", TDateTime::FromQDateTime(Start.addDays(-90)));
    const TDateTime end = Now().AddDays(GetParam().daysAhead);
    TGlobalApi::UpdateShopToken("tb-main", "Top", "new-key", "new-refresh", end, TDateTime(), false);
    EXPECT_EQ(Entry().ValueByName("top_shop_status"), GetParam().status);
    EXPECT_EQ(Entry().ValueByName("top_session_end"), end.ToString());
    EXPECT_EQ(Entry().ValueByName("top_session_key"), "new-key");
    EXPECT_EQ(Entry().ValueByName("top_refresh_key"), "new-refresh");
    EXPECT_EQ(shop->GetAccessToken(), "new-key");
    EXPECT_EQ(shop->GetAccessTokenExpireTime(), end);
    EXPECT_EQ(Report().Field("token_timeout"), end.ToString());
}

// Seven full days left still count as running; 6.99 days, 14 minutes and 24 seconds less, are near
// expiry, and an end already past is expired. The clock stands still, so no time is lost between
// computing the end and rating it.
const TStatusCase kStatusCases[] = {
    {"SevenDaysIsRunning", 7.0, "Runing"},
    {"SixPointNineNineIsNear", 6.99, "ApiNearExpire"},
    {"OneSecondPastIsExpired", -1.0 / 86400.0, "ApiExpire"},
    {"ThirtyDaysIsRunning", 30.0, "Runing"},
};
INSTANTIATE_TEST_SUITE_P(Table, ShopStatusTest, testing::ValuesIn(kStatusCases),
                         [](const testing::TestParamInfo<TStatusCase> &i) { return std::string(i.param.name); });

// Both new ends are later than the stored ones, so the report carries new values for the token,
// the refresh token and their ends.
TEST_F(UpdateShopTokenTest, ReportCarriesTheFieldsInOrderSignedAsTheServerChecks)
{
    Seed("2026-04-01 10:00:00", TDateTime::FromQDateTime(Start.addDays(31)));
    const TDateTime end = TDateTime::Parse("2026-05-01 10:00:00");
    const TDateTime refreshEnd = TDateTime::Parse("2026-12-01 10:00:00");
    TGlobalApi::UpdateShopToken("tb-main", "Top", "new-key", "new-refresh", end, refreshEnd, true);

    const TLegacyRequest report = Report();
    EXPECT_EQ(report.path, "ApiCal.php/UpdateShopProp/");
    EXPECT_EQ(report.Names(), QStringList({"kind", "user", "token", "token_timeout", "refresh", "refresh_timeout",
                                           "ts", "sign"}));
    EXPECT_EQ(report.Field("kind"), "Top");
    EXPECT_EQ(report.Field("user"), "tb-main");
    EXPECT_EQ(report.Field("token"), "new-key");
    EXPECT_EQ(report.Field("token_timeout"), "2026-05-01 10:00:00");
    EXPECT_EQ(report.Field("refresh"), "new-refresh");
    EXPECT_EQ(report.Field("refresh_timeout"), "2026-12-01 10:00:00");
    EXPECT_EQ(report.Field("ts"), QString::number(Start.toSecsSinceEpoch()));
    EXPECT_TRUE(report.signatureOk);
    EXPECT_EQ(report.Field("sign").size(), 32);
    EXPECT_EQ(report.Field("sign"), report.Field("sign").toLower());
    EXPECT_EQ(Entry().ValueByName("top_refresh_end"), "2026-12-01 10:00:00");
    // The topic ends in the shop's kind and account, which tells a listener whose token changed;
    // the token itself is not in the message.
    EXPECT_EQ(channel->Published(), QStringList({R"(/Tokens/Top/tb-main {"method":"token.updated","sender":"client-a"} 0)"}));
}

// Empty texts and a zero TDateTime mean no new value. The report is still sent, filled from the
// list entry, whose end is 19 days ahead and so rated as running.
TEST_F(UpdateShopTokenTest, EmptyKeyAndZeroEndReportTheStoredValues)
{
    Seed("2026-03-20 10:00:00", TDateTime::FromQDateTime(Start.addDays(19)));
    TGlobalApi::UpdateShopToken("tb-main", "Top", "", "", TDateTime(), TDateTime(), false);
    const TLegacyRequest report = Report();
    EXPECT_EQ(report.Field("token"), "stored-key");
    EXPECT_EQ(report.Field("token_timeout"), "2026-03-20 10:00:00");
    EXPECT_EQ(report.Field("refresh"), "stored-refresh");
    EXPECT_EQ(report.Field("refresh_timeout"), "2026-09-01 00:00:00");
    EXPECT_EQ(Entry().ValueByName("top_shop_status"), "Runing");
    EXPECT_TRUE(channel->Published().isEmpty());
}

// With neither a stored nor a new end the shop is rated expired. Seed wrote Runing, so the status
// is worked out anew and not kept. The report carries the end as an empty text, not as a zero
// date.
TEST_F(UpdateShopTokenTest, EmptyStoredEndCountsAsExpired)
{
    Seed("", TDateTime());
    TGlobalApi::UpdateShopToken("tb-main", "Top", "", "", TDateTime(), TDateTime(), false);
    EXPECT_EQ(Entry().ValueByName("top_shop_status"), "ApiExpire");
    EXPECT_EQ(Report().Field("token_timeout"), "");
}

// An end 3 days ahead does not replace the stored one 30 days ahead, in the list or in the shop
// object. Report and status still follow the passed end: 3 is under 7, hence ApiNearExpire.
TEST_F(UpdateShopTokenTest, EarlierEndKeepsTheStoredEndButIsReportedAndRated)
{
    Seed("2026-03-31 10:00:00", TDateTime::FromQDateTime(Start.addDays(30)));
    const TDateTime earlier = Now().AddDays(3);
    TGlobalApi::UpdateShopToken("tb-main", "Top", "", "", earlier, TDateTime(), false);
    EXPECT_EQ(Entry().ValueByName("top_session_end"), "2026-03-31 10:00:00");
    EXPECT_EQ(shop->GetAccessTokenExpireTime(), TDateTime::FromQDateTime(Start.addDays(30)));
    EXPECT_EQ(Report().Field("token_timeout"), earlier.ToString());
    EXPECT_EQ(Entry().ValueByName("top_shop_status"), "ApiNearExpire");
}

// Kind and account must match in letter case too, and an empty list matches nothing. Each of the
// three calls returns quietly and leaves the shop's token alone.
TEST_F(UpdateShopTokenTest, NoMatchingEntryReportsAndPublishesNothing)
{
    Seed("2026-03-31 10:00:00", TDateTime());
    TGlobalApi::UpdateShopToken("tb-main", "top", "new-key", "", Now().AddDays(9), TDateTime(), true);
    TGlobalApi::UpdateShopToken("TB-MAIN", "Top", "new-key", "", Now().AddDays(9), TDateTime(), true);
    TGlobalApi::SetShopList(QString());
    TGlobalApi::UpdateShopToken("tb-main", "Top", "new-key", "", Now().AddDays(9), TDateTime(), true);
    EXPECT_EQ(legacy.Requests().size(), 0);
    EXPECT_TRUE(channel->Published().isEmpty());
    EXPECT_EQ(shop->GetAccessToken(), "stored-key");
}

// The new key is checked before the entry is written, so the list text stays identical and the
// refresh token passed along is not stored either.
TEST_F(UpdateShopTokenTest, MalformedNewKeyStopsBeforeTheEntryChanges)
{
    Seed("2026-03-31 10:00:00", TDateTime());
    const QString before = TGlobalApi::ShopList();
    try {
        TGlobalApi::UpdateShopToken("tb-main", "Top", "bad key!", "new-refresh", Now().AddDays(9), TDateTime(), true);
        FAIL() << "accepted";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), ShopErrorCode::TokenRefused);
    }
    EXPECT_EQ(TGlobalApi::ShopList(), before);
    EXPECT_EQ(legacy.Requests().size(), 0);
    EXPECT_TRUE(channel->Published().isEmpty());
}

// A server that answers 500 makes the call neither throw nor take the new key back, and the push
// message still goes out.
TEST_F(UpdateShopTokenTest, FailedReportKeepsTheNewTokens)
{
    Seed("2026-03-31 10:00:00", TDateTime());
    legacy.SetFailStatus(500);
    TGlobalApi::UpdateShopToken("tb-main", "Top", "new-key", "", Now().AddDays(40), TDateTime(), true);
    EXPECT_EQ(Entry().ValueByName("top_session_key"), "new-key");
    EXPECT_EQ(channel->Published().size(), 1);
}

// Seed is not used here, so there is no shop object to update. The entry has no key field at
// first; the update adds it. The new end, 2026-03-21, is later than the stored 2026-03-10 and
// replaces it.
TEST_F(UpdateShopTokenTest, EntryWithoutShopObjectIsStillUpdated)
{
    TJson entry = TJson::Object();
    entry.Add("top_seller_nick", "not-loaded");
    entry.Add("top_shop_kind", "Xyz");
    entry.Add("top_session_end", "2026-03-10 10:00:00");
    TJson list = TJson::Array();
    list.Add(entry);
    TGlobalApi::SetShopList(QString::fromUtf8(list.ToUtf8()));
    TGlobalApi::UpdateShopToken("not-loaded", "Xyz", "k-1", "", Now().AddDays(20), TDateTime(), false);
    EXPECT_EQ(Entry().ValueByName("top_session_key"), "k-1");
    EXPECT_EQ(Entry().ValueByName("top_session_end"), Now().AddDays(20).ToString());
    EXPECT_EQ(Report().Field("kind"), "Xyz");
}

// Account and kind must both fit exactly, so "top" in small letters finds nothing. A miss gives an
// empty text and not an exception, and so does an empty list.
TEST_F(GlobalApiTest, LookupsTakeTheFirstExactMatch)
{
    TGlobalApi::LoginInit(ReplyText(TLegacySim::SeedLoginReply()));
    EXPECT_EQ(TGlobalApi::GetShopRefreshKey("tb-main", "Top"), "tb-refresh-1");
    EXPECT_EQ(TGlobalApi::GetSessionEnd("pdd-main", "Pdd"), "2027-05-01 08:30:00");
    EXPECT_EQ(TGlobalApi::GetLoginEnd("tb-main", "Top"), "2027-12-31 00:00:00");
    EXPECT_EQ(TGlobalApi::GetShopKey("tb-main", "Top"), "tb-main");
    EXPECT_EQ(TGlobalApi::GetShopRefreshKey("tb-main", "top"), "");
    EXPECT_EQ(TGlobalApi::GetSessionEnd("nobody", "Top"), "");
    TGlobalApi::SetShopList(QString());
    EXPECT_EQ(TGlobalApi::GetLoginEnd("tb-main", "Top"), "");
}

// The result is a pair joined by a comma, so no match gives a lone comma and not an empty text. A
// Top shop without an id is skipped, and a Pdd shop with one does not count.
TEST_F(GlobalApiTest, FirstRunningTopShopIsTheFirstWithAnId)
{
    EXPECT_EQ(TGlobalApi::GetFirstRuningTopShopKey(), ",");
    const IShopItemPtr noId = top->GetShopService()->Add();
    noId->SetPlatformAccount("no-id");
    pdd->GetShopService()->Add()->SetId(3);
    EXPECT_EQ(TGlobalApi::GetFirstRuningTopShopKey(), ",");
    const IShopItemPtr withId = top->GetShopService()->Add();
    withId->SetPlatformAccount("with-id");
    withId->SetId(7);
    EXPECT_EQ(TGlobalApi::GetFirstRuningTopShopKey(), "with-id,with-id");
}

// One layer writes the values and another reads them back, so both must agree on the keys and on
// how a value is stored. The semicolon and quote in the password would show a value cut short on
// the way.
TEST_F(GlobalApiTest, SqlSettingsReadBackThroughTheDataLayer)
{
    TGlobalApi::SetSqlConToIni("PostgreSQL", "db.office.lan", "SQL Server 身份验证", "velmora", "S3cret;pw'", "shop_db");
    EXPECT_EQ(TGlobalApi::ServerName(), "db.office.lan");
    EXPECT_EQ(TGlobalApi::SqlPassword(), "S3cret;pw'");
    const TDbConnectionSettings read = ReadSqlServerSettings();
    EXPECT_EQ(read.ServerType, "PostgreSQL");
    EXPECT_EQ(read.ServerName, "db.office.lan");
    EXPECT_EQ(read.Authentication, QString::fromUtf8("SQL Server 身份验证"));
    EXPECT_EQ(read.UserName, "velmora");
    EXPECT_EQ(read.Password, "S3cret;pw'");
    EXPECT_EQ(read.DatabaseName, "shop_db");
    QFile file(TIniApi::SetupFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains("ServerType=PostgreSQL"));
    // velmora is looked for behind an equals sign, so that the same word elsewhere in the file
    // does not fail the check.
    for (const char *secret : {"db.office.lan", "S3cret", "shop_db", "=velmora"})
        EXPECT_FALSE(text.contains(QString::fromUtf8(secret))) << secret;
}

TEST_F(GlobalApiTest, ProcessWideValues)
{
    // The id is the clock from year to millisecond in 17 digits: 1234 ms after 10:00:00.000 the
    // time part is 100001234.
    EXPECT_EQ(TGlobalApi::GetTimestampId(), "20260301100000000");
    clock.Advance(1234);
    EXPECT_EQ(TGlobalApi::GetTimestampId(), "20260301100001234");
    TGlobalApi::HardWareInit();
    EXPECT_EQ(TGlobalApi::BoardCode(), "Unknown");
    EXPECT_EQ(TGlobalApi::BoardName(), "Unknown");
    EXPECT_EQ(TGlobalApi::DiskCode(), "Unknown");
    EXPECT_EQ(TGlobalApi::DiskName(), "Unknown");
    const QString path = TGlobalApi::GetAppPath();
    EXPECT_TRUE(path.endsWith('/'));
    TGlobalApi::SetAppPath("C:\\Velmora\\");
    EXPECT_EQ(TGlobalApi::GetAppPath(), "C:\\Velmora\\");
    TGlobalApi::SetWanIp("203.0.113.1");
    EXPECT_EQ(TGlobalApi::GetWanIp(), "203.0.113.1");
}

// Relogin sends one request and fills the session from its reply, as LoginInit does from a given
// text.
TEST_F(GlobalApiTest, ReloginReadsTheLegacyLoginReply)
{
    TGlobalApi::Relogin();
    EXPECT_TRUE(TGlobalApi::LoggedIn());
    ASSERT_TRUE(Shop("Top", "tb-main"));
    EXPECT_EQ(Shop("Top", "tb-main")->GetAccessToken(), "tb-session-1");
    const QList<TLegacyRequest> logins = legacy.RequestsFor("UserLogin");
    ASSERT_EQ(logins.size(), 1);
    EXPECT_TRUE(logins[0].signatureOk);
    EXPECT_TRUE(logins[0].accountOk);
}

// Two causes in turn: a wrong password, then the right one against a server that answers 500. The
// password is put right in between, so only the status can cause the second refusal.
TEST_F(GlobalApiTest, RefusedReloginLeavesTheSessionUnchanged)
{
    TGlobalApi::SetTopPwd("wrong");
    TGlobalApi::SetTopMobile("139");
    EXPECT_THROW(TGlobalApi::Relogin(), EShopException);
    legacy.SetFailStatus(500);
    TGlobalApi::SetTopPwd(QString::fromLatin1(TLegacySim::Password));
    EXPECT_THROW(TGlobalApi::Relogin(), EShopException);
    EXPECT_EQ(TGlobalApi::TopMobile(), "139");
    EXPECT_FALSE(TGlobalApi::LoggedIn());
    EXPECT_EQ(TGlobalApi::ShopList(), "");
}

} // namespace
