// The vendor services of the gateway client against vendor-sim: settings, the plain calls, areas by
// parent, upgrades, name resolution, the public IP, the courier-account usage and exception reports.
#include "sim_test.h"

#include "platform/areas/area_item.h"
#include "platform/model/shop_exception.h"
#include "runtime/clock.h"
#include "runtime/exception_trace.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "server/machine_info.h"
#include "server/push_channel.h"
#include "vendor_sim/upgrade_methods.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <stdexcept>
#include <thread>

namespace {

// The gateway client returned by Helper runs against vendor-sim: a case seeds the simulator's
// state through WithState, makes its call and reads back the recorded requests. Cases that need a
// session sign in first, and a fault set on a method makes its next calls fail. Tables of rows
// feed the parameterised suites, while ReportFixture adds a made-up machine, window source and
// push client for exception reports. The log sink and the sources given to TVlmHelper are static,
// so whoever sets them clears them again. Replies and jobs that finish on other threads are
// awaited with WaitFor.
const QString Core = QStringLiteral("core-v4");

// Collects the error lines the client logs while it lives.
class TErrorLog {
public:
    // The sink captures this, so the destructor has to take it off. Keep one object alive at a
    // time: whichever is destroyed first clears the sink for both.
    TErrorLog()
    {
        TLog::SetLineSink([this](TLogLevel level, const QString &line) {
            if (level != TLogLevel::Error)
                return;
            std::lock_guard guard(FLock);
            FLines.append(line);
        });
    }
    ~TErrorLog() { TLog::SetLineSink(nullptr); }
    // Takes the same lock as the sink, because lines can arrive from worker threads during the
    // search.
    bool Contains(const QString &text) const
    {
        std::lock_guard guard(FLock);
        for (const QString &line : FLines)
            if (line.contains(text))
                return true;
        return false;
    }

private:
    mutable std::mutex FLock;
    QStringList FLines;
};

TJson Json(const char *text) { return TJson::Parse(QByteArray(text)); }

// Copies the value out inside WithState, so a case looks at a snapshot. The account key is the id
// written as decimal text.
TJson Settings(TVendorSim &sim, qint64 userId)
{
    TJson stored;
    sim.WithState([&](TSimState &state) { stored = state.data["userSettings"][QString::number(userId)]; });
    return stored;
}

}  // namespace

// ---- settings

struct SettingsLoadCase {
    const char *name;
    TJson stored;       // what the server holds for the account; null: nothing
    bool loads;         // the settings change, the signal is raised and a reload follows
    bool logsFailure;
};
void PrintTo(const SettingsLoadCase &c, std::ostream *os) { *os << c.name; }

class SettingsLoadTest : public SimTest, public testing::WithParamInterface<SettingsLoadCase> {};

TEST_P(SettingsLoadTest, LoadsSignalsAndReloadsAfterTenMinutesOnlyWhenThereAreSettings)
{
    const SettingsLoadCase &c = GetParam();
    // In place before the load, so that the ten-minute reload is timed by this clock and reached
    // without waiting. The override is declared after the clock and is therefore undone before the
    // clock is destroyed.
    TManualClock clock;
    TClockOverride over(clock);
    SignIn();
    if (!c.stored.IsNull())
        sim.WithState([&](TSimState &state) { state.data.ForcePath("userSettings").Set("10001", c.stored); });
    // The helper starts with 9 and the server holds 7, so the value read back tells whether the
    // load replaced the settings.
    Helper().SetServerSettings(Json(R"({"Trade":{"Poller":{"Interval":9}}})"));
    std::atomic<int> ready{0};
    // The signal runs as a job, hence the atomic counter. The wait is cleared at the end because
    // its callback refers to this local.
    const qint64 wait = Workers().Wait("System.Settings.ServerReady", [&](TJob &) { ++ready; });
    TErrorLog errors;

    Helper().LoadServerSettings();
    EXPECT_EQ(sim.CountFor("UserSettingsGet"), 1);
    EXPECT_EQ(Helper().GetServerSettings("Trade.Poller.Interval"), c.loads ? "7" : "9");
    EXPECT_EQ(errors.Contains(QString::fromUtf8("加载服务器设置失败，使用默认设置：")), c.logsFailure);

    // Stops one millisecond short of ten minutes, at 599,999. The reload is due at 600,000 and the
    // marker, set 2 ms ahead from here, at 600,001.
    clock.Advance(600 * 1000 - 1);
    // A marker due after the reload: once it has run and the pool is idle, a due reload has run too.
    std::atomic<bool> marker{false};
    Workers().Delay([&](TJob &) { marker = true; }, 2);
    clock.Advance(1);
    if (c.loads) {
        EXPECT_TRUE(WaitFor([&] { return sim.CountFor("UserSettingsGet") == 2; }));
    }
    clock.Advance(1);
    ASSERT_TRUE(WaitFor([&] { return marker.load() && Workers().RunningCount() == 0; }));
    EXPECT_EQ(sim.CountFor("UserSettingsGet"), c.loads ? 2 : 1);
    if (c.loads) {
        EXPECT_TRUE(WaitFor([&] { return ready.load() == 2; }));
    } else {
        EXPECT_EQ(ready.load(), 0);
    }
    Workers().ClearJob(wait);
}

// Text holds the settings as a string of JSON and Object as a tree; both must load. BrokenText
// ends after a colon, so parsing fails, 9 stays and the failure is logged, while Missing also
// keeps 9 but logs nothing.
INSTANTIATE_TEST_SUITE_P(
    Services, SettingsLoadTest,
    testing::Values(SettingsLoadCase{"Text", TJson(R"({"Trade":{"Poller":{"Interval":7}}})"), true, false},
                    SettingsLoadCase{"Object", Json(R"({"Trade":{"Poller":{"Interval":7}}})"), true, false},
                    SettingsLoadCase{"Missing", TJson(), false, false},
                    SettingsLoadCase{"BrokenText", TJson("{\"Trade\":"), false, true}),
    [](const testing::TestParamInfo<SettingsLoadCase> &i) { return std::string(i.param.name); });

// held is what the helper has in memory before saving, stored what the server must end up with.
struct SettingsSaveCase {
    const char *name;
    const char *held;
    const char *stored;
};
void PrintTo(const SettingsSaveCase &c, std::ostream *os) { *os << c.name; }

class SettingsSaveTest : public SimTest, public testing::WithParamInterface<SettingsSaveCase> {};

// The server gets a string of JSON, not a tree. It is parsed again for the comparison, so the rows
// state values and not their spelling.
TEST_P(SettingsSaveTest, NormalisesTheThreeKeysAndStoresCompactText)
{
    SignIn();
    Helper().SetUserName("velmora");
    Helper().SetServerSettings(Json(GetParam().held));
    Helper().SaveServerSettings();
    const TJson stored = Settings(sim, 10001);
    ASSERT_TRUE(stored.IsString());
    EXPECT_EQ(TJson::Parse(stored.StringValue()), Json(GetParam().stored)) << stored.StringValue().toStdString();
    EXPECT_EQ(sim.RequestsFor("UserSettingsSet").value(0).Param("userName"), "velmora");
}

// A value of the wrong type is replaced by a default, not converted: the text 5 becomes 3, true
// becomes 30 for fetchInterval and yes becomes false. Valid values such as 12 stay, and an absent
// key is not added.
INSTANTIATE_TEST_SUITE_P(
    Services, SettingsSaveTest,
    testing::Values(
        SettingsSaveCase{"PollerText", R"({"Trade":{"Poller":{"Interval":"5"}}})", R"({"Trade":{"Poller":{"Interval":3}}})"},
        SettingsSaveCase{"MissingStaysMissing", R"({"Other":1})", R"({"Other":1})"},
        SettingsSaveCase{"KsFetch", R"({"Trade":{"Ks":{"fetchInterval":true}}})", R"({"Trade":{"Ks":{"fetchInterval":30}}})"},
        SettingsSaveCase{"RiskCheck", R"({"Ych":{"RiskCheck":"yes"}})", R"({"Ych":{"RiskCheck":false}})"},
        SettingsSaveCase{"GoodValuesKept", R"({"Trade":{"Poller":{"Interval":12}},"Ych":{"RiskCheck":true}})",
                         R"({"Trade":{"Poller":{"Interval":12}},"Ych":{"RiskCheck":true}})"}),
    [](const testing::TestParamInfo<SettingsSaveCase> &i) { return std::string(i.param.name); });

// Saving is refused by code and loading fails with an HTTP status, so both kinds of failure are
// covered. Neither may throw, and the settings held before the failed load must survive it.
TEST_F(SimTest, SettingsSaveAndLoadFailuresAreLoggedAndSwallowed)
{
    SignIn();
    TErrorLog errors;
    sim.SetFault("UserSettingsSet", TSimFault{.code = 5});
    sim.SetFault("UserSettingsGet", TSimFault{.httpStatus = 500});
    Helper().SetServerSettings(Json(R"({"a":1})"));
    EXPECT_NO_THROW(Helper().SaveServerSettings());
    EXPECT_NO_THROW(Helper().LoadServerSettings());
    EXPECT_TRUE(errors.Contains(QString::fromUtf8("保存服务器端设备失败:")));
    EXPECT_TRUE(errors.Contains(QString::fromUtf8("加载服务器设置失败，使用默认设置：")));
    EXPECT_EQ(Helper().GetServerSettings("a"), "1");
}

// ---- plain calls

struct PlainCallCase {
    const char *name;
    std::function<IVlmResponsePtr(TVlmHelper &)> call;
    const char *method;
    const char *params;  // the JSON body the simulator received; "%BUILD%" stands for the build time
};
void PrintTo(const PlainCallCase &c, std::ostream *os) { *os << c.name; }

class PlainCallTest : public SimTest, public testing::WithParamInterface<PlainCallCase> {};

TEST_P(PlainCallTest, SendsItsParametersWithTheirFlags)
{
    AddUpgradeMethods(sim);
    sim.WithState([](TSimState &state) { state.data.Set("areas", TJson::Array()); });
    SignIn();
    const IVlmResponsePtr reply = GetParam().call(Helper());
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->GetSuccess()) << reply->GetMessage().toStdString();
    const QList<TSimRequest> requests = sim.RequestsFor(GetParam().method);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].gateway, Core);
    const QString expected = QString::fromUtf8(GetParam().params).replace("%BUILD%", TVlmHelper::BuildTime());
    // Compared as text, so the order and types of the parameters count too: a number 2 and a text
    // 2 differ. Parsing and rewriting the expected text evens out its spacing.
    EXPECT_EQ(QString::fromUtf8(requests[0].params.ToUtf8()), QString::fromUtf8(TJson::Parse(expected).ToUtf8()));
}

// WaybillTemplatesBare shows that an empty code and field list are left out, not sent empty.
// NodeUser takes name, company, user and password but sends user and password first; 007 stays
// text, so its zeros survive.
INSTANTIATE_TEST_SUITE_P(
    Services, PlainCallTest,
    testing::Values(
        PlainCallCase{"AreaPage", [](TVlmHelper &h) { return h.GetAreas(2, 500); }, "AreaBatchGet", R"({"page":2,"pageSize":500})"},
        PlainCallCase{"TableSchemas", [](TVlmHelper &h) { return h.GetTableSchemas(1, 100); }, "UpgradeTablesGet",
                      R"({"ver":"%BUILD%","page":1,"pageSize":100})"},
        PlainCallCase{"TableIndexes", [](TVlmHelper &h) { return h.GetTableIndexes(3, 100); }, "UpgradeTableIndexesGet",
                      R"({"ver":"%BUILD%","page":3,"pageSize":100})"},
        PlainCallCase{"WaybillTemplatesAll", [](TVlmHelper &h) { return h.GetWaybillTemplates("YTO", "id,name", 1, 20); },
                      "WaybillTemplateListGet", R"({"page":1,"pageSize":20,"fields":"id,name","code":"YTO"})"},
        PlainCallCase{"WaybillTemplatesBare", [](TVlmHelper &h) { return h.GetWaybillTemplates("", "", 1, 20); },
                      "WaybillTemplateListGet", R"({"page":1,"pageSize":20})"},
        PlainCallCase{"LogisticsCover", [](TVlmHelper &h) { return h.GetLogisticsCover("ZTO", 4, 200); }, "LogisticsCoverGet",
                      R"({"cpCode":"ZTO","page":4,"pageSize":200})"},
        PlainCallCase{"InvoiceTemplates", [](TVlmHelper &h) { return h.GetInvoiceTemplates(1, 50); }, "InvoiceTemplateGet",
                      R"({"page":1,"pageSize":50})"},
        PlainCallCase{"PurchaseTemplates", [](TVlmHelper &h) { return h.GetPurchaseTemplates(2, 50); }, "PurchaseTemplateGet",
                      R"({"page":2,"pageSize":50})"},
        PlainCallCase{"SaleTemplates", [](TVlmHelper &h) { return h.GetSaleTemplates(3, 50); }, "SaleTemplateGet",
                      R"({"page":3,"pageSize":50})"},
        PlainCallCase{"Notifications", [](TVlmHelper &h) { return h.GetNotifications(); }, "NotificationGet", R"({})"},
        PlainCallCase{"NodeUser",
                      [](TVlmHelper &h) { return h.AddLogisticsNodeUser("网点一", "YTO", "10086", "007"); },
                      "WaybillPrintShopAdd",
                      R"({"nodeUser":"10086","nodePassword":"007","nodeName":"网点一","cpCode":"YTO"})"}),
    [](const testing::TestParamInfo<PlainCallCase> &i) { return std::string(i.param.name); });

TEST_F(SimTest, SolutionLookUpSendsTheProductAndSystem)
{
    SignIn();
    IVlmResponsePtr delivered;
    bool onGuiThread = false;
    // Given a callback, the call returns no reply of its own, which the false result checks; the
    // reply comes later, on the GUI thread.
    EXPECT_FALSE(Helper().GetExceptionSolutions("id-1", [&](const IVlmResponsePtr &reply) {
        delivered = reply;
        onGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    }));
    ASSERT_TRUE(WaitFor([&] { return delivered != nullptr; }));
    EXPECT_TRUE(onGuiThread);
    const TSimRequest request = sim.RequestsFor("ExceptionSolutionGet").value(0);
    EXPECT_EQ(request.Param("errorId"), "id-1");
    EXPECT_EQ(request.Param("appCode"), "VLM");
    EXPECT_EQ(request.Param("appVer"), TVlmHelper::BuildTime());
    EXPECT_FALSE(request.Param("osName").isEmpty());
    EXPECT_FALSE(request.Param("osVer").isEmpty());
}

TEST_F(SimTest, AdsAndModulesGoOnlyAsynchronouslyAndModulesOnlySignedIn)
{
    // Before signing in, ads without a callback and modules with one must both send nothing.
    Helper().GetAds("toolbar", {});
    Helper().GetModules([](const IVlmResponsePtr &) {});
    EXPECT_EQ(sim.CountFor("AdListGet"), 0);
    EXPECT_EQ(sim.CountFor("BetaModulesGet"), 0);

    SignIn();
    // Only the part before the colon goes out as userName: velmora:staff is sent as velmora.
    Helper().SetUserName("velmora:staff");
    std::atomic<int> replies{0};
    Helper().GetAds("toolbar", [&](const IVlmResponsePtr &) { ++replies; });
    Helper().GetModules([&](const IVlmResponsePtr &) { ++replies; });
    ASSERT_TRUE(WaitFor([&] { return replies.load() == 2; }));
    EXPECT_EQ(sim.RequestsFor("AdListGet").value(0).Param("category"), "toolbar");
    const TSimRequest modules = sim.RequestsFor("BetaModulesGet").value(0);
    EXPECT_EQ(modules.Param("userName"), "velmora");
    EXPECT_EQ(modules.Param("pid"), "VLM");
    EXPECT_EQ(modules.Param("ver"), "1");
}

// ---- areas by parent

TEST_F(SimTest, AreasOfAParentReplaceItsChildrenAtTheLevelBelow)
{
    SignIn();
    // The codes carry the hierarchy: 110000 and 120000 lie below the root, 110100 below 110000,
    // and 110101 and 110102 below 110100. One flat list thus serves all the calls here.
    sim.WithState([](TSimState &state) {
        state.data.Set("areas", Json(R"([
            {"code":"110000","name":"北京市","shortName":"北京","zip":"100000","usedName":"北平,京师"},
            {"code":"120000","name":"天津市","shortName":"天津","zip":"300000","usedName":""},
            {"code":"110100","name":"市辖区","shortName":"","zip":"","usedName":""},
            {"code":"110101","name":"东城区","shortName":"东城","zip":"100010","usedName":""},
            {"code":"110102","name":"西城区","shortName":"西城","zip":"100032","usedName":"宣武区"}])"));
    });
    TAreaItem::SetRoot(TAreaItem::Create("000000"));
    const TAreaItemPtr root = TAreaItem::Root();
    // A leftover child that the load must remove; if it stayed in front, item 0 would not be
    // 110000.
    root->Add("990000", "旧的", ailProvince);

    // A null parent stands for the root, so the request carries the code 000000. The result is the
    // number of children loaded.
    ASSERT_EQ(Helper().GetAreas(TAreaItemPtr()), 2);
    const TAreaItemPtr beijing = root->GetItemsEx(0);
    EXPECT_EQ(beijing->GetCode(), "110000");
    EXPECT_EQ(beijing->GetFullName(), "北京市");
    EXPECT_EQ(beijing->GetShortName(), "北京");
    EXPECT_EQ(beijing->GetZipCode(), "100000");
    EXPECT_EQ(beijing->AliasList(), QStringList({"北平", "京师"}));
    EXPECT_EQ(beijing->GetLevel(), ailProvince);
    EXPECT_EQ(sim.RequestsFor("AreaGet").value(0).Param("parentCode"), "000000");

    ASSERT_EQ(Helper().GetAreas(beijing), 1);
    const TAreaItemPtr city = beijing->GetItemsEx(0);
    EXPECT_EQ(city->GetLevel(), ailCity);
    ASSERT_EQ(Helper().GetAreas(city), 2);
    EXPECT_EQ(city->GetItemsEx(1)->GetLevel(), ailCounty);
    EXPECT_EQ(city->GetItemsEx(1)->AliasList(), QStringList({"宣武区"}));

    // A failed call leaves the children as they were.
    sim.SetFault("AreaGet", TSimFault{.code = 5});
    // A refused call returns 0 and does not throw. The 0 speaks of this call, not of the children,
    // which still number 2.
    EXPECT_EQ(Helper().GetAreas(city), 0);
    EXPECT_EQ(city->GetCount(), 2);
}

// ---- upgrades

struct NeedUpdateCase {
    const char *name;
    int dayOffset;        // of the first update against the build time; 99: no update at all
    bool secondHasType;
    bool failed;
    bool expected;
};
void PrintTo(const NeedUpdateCase &c, std::ostream *os) { *os << c.name; }

class NeedUpdateTest : public SimTest, public testing::WithParamInterface<NeedUpdateCase> {};

TEST_P(NeedUpdateTest, AnswersByTheFirstDateAndAnyType)
{
    const NeedUpdateCase &c = GetParam();
    SignIn();
    // Dates are counted from the build time, since a fixed date would turn from later to older
    // with a newer build.
    const QDateTime build = QDateTime::fromString(TVlmHelper::BuildTime(), "yyyy-MM-dd HH:mm:ss");
    sim.WithState([&](TSimState &state) {
        TJson updates = TJson::Array();
        if (c.dayOffset != 99) {
            TJson first = TJson::Object();
            first.Add("datetime", build.addDays(c.dayOffset).toString("yyyy-MM-dd HH:mm:ss"));
            // The first update never names a type, so a true answer can only come from looking
            // past it to the second.
            first.Add("type", "");
            updates.Add(first);
            TJson second = TJson::Object();
            second.Add("datetime", build.addDays(c.dayOffset - 1).toString("yyyy-MM-dd HH:mm:ss"));
            if (c.secondHasType)
                second.Add("type", "full");
            updates.Add(second);
        }
        state.data.Set("updates", updates);
    });
    if (c.failed)
        sim.SetFault("UpgradeGet", TSimFault{.code = 5});
    EXPECT_EQ(Helper().NeedUpdate(), c.expected);
    EXPECT_EQ(sim.CountFor("UpgradeGet"), 1);
    EXPECT_EQ(sim.RequestsFor("UpgradeGet").value(0).Param("ver"), TVlmHelper::BuildTime());
}

// The first update must be later than the build, and some update must name a type. SameDate and
// Older have a type but fail on the date, LaterWithoutType fails on the type, and ReplyRefused
// would be true but for the fault.
INSTANTIATE_TEST_SUITE_P(Services, NeedUpdateTest,
                         testing::Values(NeedUpdateCase{"NoUpdates", 99, false, false, false},
                                         NeedUpdateCase{"ReplyRefused", 1, true, true, false},
                                         NeedUpdateCase{"SameDate", 0, true, false, false},
                                         NeedUpdateCase{"Older", -3, true, false, false},
                                         NeedUpdateCase{"LaterWithoutType", 2, false, false, false},
                                         NeedUpdateCase{"LaterWithType", 2, true, false, true}),
                         [](const testing::TestParamInfo<NeedUpdateCase> &i) { return std::string(i.param.name); });

// ---- name resolution, public IP, courier usage

TEST_F(SimTest, DnsGetAsksOncePerHostInOrderAndLeavesFailuresEmpty)
{
    SignIn();
    sim.WithState([](TSimState &state) {
        state.data.Set("dns", Json(R"({"a.velmora.test":"10.0.0.1","b.velmora.test":["10.0.0.2","10.0.0.3"]})"));
    });
    // The list is split at the comma and one request goes out per host, in the given order. Where
    // the server holds several addresses for a host, the first is taken.
    const THttpPairs two = Helper().DnsGet("a.velmora.test,b.velmora.test", "A");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].Key, "a.velmora.test");
    EXPECT_EQ(two[0].Value, "10.0.0.1");
    EXPECT_EQ(two[1].Key, "b.velmora.test");
    EXPECT_EQ(two[1].Value, "10.0.0.2");
    const QList<TSimRequest> requests = sim.RequestsFor("DnsGet");
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].Param("hosts"), "a.velmora.test");
    EXPECT_EQ(requests[1].Param("hosts"), "b.velmora.test");
    EXPECT_EQ(requests[1].Param("method"), "A");

    // An unknown host keeps its place as a pair with empty key and value, so positions still match
    // the list asked for.
    const THttpPairs mixed = Helper().DnsGet("nowhere.test,a.velmora.test", "A");
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_TRUE(mixed[0].Key.isEmpty());
    EXPECT_TRUE(mixed[0].Value.isEmpty());
    EXPECT_EQ(mixed[1].Value, "10.0.0.1");
}

TEST_F(SimTest, WanIpIsAskedOnceSignedInAndAgainOnlyAfterAFailure)
{
    EXPECT_EQ(Helper().GetWanIp(), "");
    EXPECT_EQ(sim.CountFor("VlmUserWanIp"), 0);

    SignIn();
    // The fault lasts for one call. The failed answer is not kept, so the second call asks again;
    // its answer is kept and the third sends nothing, which makes two requests.
    sim.SetFault("VlmUserWanIp", TSimFault{.code = 5, .times = 1});
    EXPECT_EQ(Helper().GetWanIp(), "");
    EXPECT_EQ(Helper().GetWanIp(), "203.0.113.7");
    EXPECT_EQ(Helper().GetWanIp(), "203.0.113.7");
    EXPECT_EQ(sim.CountFor("VlmUserWanIp"), 2);

    // The text form of the answer, and the setter that still overrides.
    Helper().SetWanIp("");
    // Emptying the kept address makes the next call ask again, and the answer is now a bare text.
    // The address set by hand is returned without a request, so the count rises only from 2 to 3.
    sim.WithState([](TSimState &state) { state.data.Set("wanIp", TJson("198.51.100.4")); });
    EXPECT_EQ(Helper().GetWanIp(), "198.51.100.4");
    Helper().SetWanIp("192.0.2.1");
    EXPECT_EQ(Helper().GetWanIp(), "192.0.2.1");
    EXPECT_EQ(sim.CountFor("VlmUserWanIp"), 3);
}

TEST_F(SimTest, LogisticsUsageTurnsTheLegacyAnswerIntoCourierCounts)
{
    sim.WithState([](TSimState &state) {
        state.data.Set("logisticsUsage", Json(R"({"status":true,"info":[
            {"top_jiekou_company":"YTO","top_count":"120","top_day_used":"7"}, {},
            {"top_jiekou_company":"ZTO","top_count":5,"top_day_used":0}]})"));
    });
    const IVlmResponsePtr reply = Helper().GetLogisitcsUsage("网点&一", "u=1");
    ASSERT_TRUE(reply->GetSuccess());
    // The text 120 becomes a number, the number 5 stays as it is, and the empty entry in the
    // middle is dropped, leaving two of three.
    EXPECT_EQ(reply->GetData(),
              Json(R"([{"cpCode":"YTO","remain":120,"used":7},{"cpCode":"ZTO","remain":5,"used":0}])"));
    const TSimRequest request = sim.RequestsFor("LogisticsUsageGet").value(0);
    // This call posts a form, not JSON, so the ampersand and equals sign in the values must be
    // escaped to arrive whole.
    EXPECT_EQ(request.shape, TSimRequest::TShape::Form);
    EXPECT_EQ(request.Param("top_version"), "8");
    EXPECT_EQ(request.Param("top_wangdian_name"), "网点&一");
    EXPECT_EQ(request.Param("top_type"), "ChaShengYu");
    EXPECT_EQ(request.Param("top_uid"), "u=1");

    // A false status gives an unsuccessful reply, not an exception; the caller gets one only
    // through EnsureSuccess.
    sim.WithState([](TSimState &state) { state.data.Set("logisticsUsage", Json(R"({"status":false,"info":"无此网点"})")); });
    const IVlmResponsePtr refused = Helper().GetLogisitcsUsage("网点二", "u2");
    EXPECT_FALSE(refused->GetSuccess());
    EXPECT_THROW(refused->EnsureSuccess(), EShopException);
}

// ---- exception reports

struct ErrorIdCase {
    const char *name;
    QStringList stack;
    const char *className;
    const char *id;
};
void PrintTo(const ErrorIdCase &c, std::ostream *os) { *os << c.name; }

class ErrorIdTest : public testing::TestWithParam<ErrorIdCase> {};

// The expected ids are fixed texts, so a change to the hashing or the digit set fails here;
// otherwise the same error would be reported under a new id.
TEST_P(ErrorIdTest, IsTheMd5OfThreeLinesAndTheClassInBase65)
{
    EXPECT_EQ(TVlmHelper::ExceptionErrorId(GetParam().stack, GetParam().className), GetParam().id);
}

// NoTrace rests on the class name alone, and the last line of FourLines does not count. Ids are
// not padded: the one for Empty has 21 characters, the others 22.
INSTANTIATE_TEST_SUITE_P(
    Services, ErrorIdTest,
    testing::Values(
        ErrorIdCase{"NoTrace", {}, "std::runtime_error", "3DE3XqXJvNX2QGp_lrZtqp"},
        ErrorIdCase{"Empty", {}, "", "FKnHI7USJz5lGVtK4bLi2"},
        ErrorIdCase{"FourLines",
                    {"0040A1B2 Unit1.TForm1.Button1Click + 0x12", "0040C3D4 Vcl.Controls.TControl.Click",
                     "0040E5F6 Vcl.StdCtrls.TButton.Click", "00411111 ignored.Fourth"},
                    "EShopException", "CJwSfv1VsOC0w|j2atE95t"},
        ErrorIdCase{"Utf8", {QString::fromUtf8("1 订单.保存")}, "EDatabaseError", "2idjx|XC|Fh2n4A02eyugO"}),
    [](const testing::TestParamInfo<ErrorIdCase> &i) { return std::string(i.param.name); });

namespace {

// Carries its own trace beside the exception. Four lines let a case tell the id, which uses three,
// from the stack text, which uses them all.
class TTracedError : public std::runtime_error, public IExceptionTrace {
public:
    TTracedError() : std::runtime_error("traced") {}
    QStringList StackTrace() const override { return {"0001 A.First", "0002 B.Second", "0003 C.Third", "0004 D.Fourth"}; }
};

class TUiSource : public IActiveUiSource {
public:
    TActiveUiState state;
    std::atomic<bool> askedOnGuiThread{false};
    TActiveUiState ActiveUi() override
    {
        askedOnGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        return state;
    }
};

struct ReportFixture : SimTest {
    // The base set-up comes first because Helper is used right after it. A failed assertion here
    // ends the set-up, and GoogleTest then skips the test body.
    void SetUp() override
    {
        SimTest::SetUp();
        SignIn();
        Helper().SetUserName("velmora");
        // A machine with a default route on eth9, whatever this computer has.
        ASSERT_TRUE(QDir(machineRoot.path()).mkpath("proc/net"));
        QFile route(machineRoot.path() + "/proc/net/route");
        ASSERT_TRUE(route.open(QIODevice::WriteOnly));
        route.write("Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n"
                    "eth9\t00000000\t0102000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
        route.close();
        TMachineInfo machine(machineRoot.path());
        // Answers for eth9 only, so its address in a report shows that the interface was picked
        // from the route file written above.
        machine.SetAddressLookup([](const QString &face) { return face == "eth9" ? QString("10.0.2.15") : QString(); });
        Helper().SetMachineInfo(machine);
        ui = std::make_shared<TUiSource>();
        TVlmHelper::SetActiveUiSource(ui);
        TVlmHelper::SetPushClientIdSource([] { return QStringLiteral("push-client-1"); });
    }
    // Both sources are static and would reach later cases if left set; they are cleared before the
    // base class takes its own parts down.
    void TearDown() override
    {
        TVlmHelper::SetActiveUiSource(nullptr);
        TVlmHelper::SetPushClientIdSource(nullptr);
        SimTest::TearDown();
    }
    // Returns the newest entry, or a null value when nothing was logged, so a missing report fails
    // at the expectations and not at an index of -1.
    TJson LastLog()
    {
        TJson logs;
        sim.WithState([&](TSimState &state) { logs = state.data["exceptionLogs"]; });
        return logs.Count() > 0 ? logs[logs.Count() - 1] : TJson();
    }
    std::shared_ptr<TUiSource> ui;
    QTemporaryDir machineRoot;
};

}  // namespace

TEST_F(ReportFixture, AReportFromAWorkerSendsTheSeventeenTextsWithTheWindowAskedOnTheGuiThread)
{
    // The control is a password field that holds text, which must not appear in the report.
    ui->state = {true, "TfrmLogin", "frmLogin", QString::fromUtf8("登录"), true, "TEdit", "edtPassword", "hunter2", true};
    QString id;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        id = Helper().ReportException(std::runtime_error("磁盘已满"));
        done = true;
    });
    // The wait comes before the join because the worker needs an answer from the GUI thread;
    // joining at once could block the very thread that has to give it.
    ASSERT_TRUE(WaitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(ui->askedOnGuiThread);
    // std::runtime_error carries no trace, so the id comes from an empty stack and the class name.
    EXPECT_EQ(id, TVlmHelper::ExceptionErrorId({}, "std::runtime_error"));
    const TJson log = LastLog();
    const QStringList names = {"errorId",  "errorMsg", "errorStack", "clientId",  "userName",  "clientTime",
                               "lanIp",    "osVer",    "osName",     "appCode",   "appVer",    "formClass",
                               "formName", "formCaption", "ctrlClass", "ctrlName", "ctrlText"};
    // Ends the case on a wrong count, because the loop indexes the names by position. The loop
    // also fixes the order of the fields.
    ASSERT_EQ(log.Count(), names.size()) << log.ToString().toStdString();
    for (int i = 0; i < log.Count(); ++i) {
        EXPECT_EQ(log.NameAt(i), names[i]);
        EXPECT_TRUE(log[i].IsString()) << names[i].toStdString();
    }
    EXPECT_EQ(log.ValueByName("errorId"), id);
    EXPECT_EQ(log.ValueByName("errorMsg"), QString::fromUtf8("磁盘已满"));
    EXPECT_EQ(log.ValueByName("errorStack"), "");
    EXPECT_EQ(log.ValueByName("clientId"), "push-client-1");
    EXPECT_EQ(log.ValueByName("userName"), "velmora");
    EXPECT_EQ(log.ValueByName("lanIp"), "10.0.2.15");
    EXPECT_EQ(log.ValueByName("osName"), Helper().GetOSName());
    EXPECT_EQ(log.ValueByName("appCode"), "VLM");
    EXPECT_EQ(log.ValueByName("appVer"), TVlmHelper::BuildTime());
    EXPECT_EQ(log.ValueByName("formClass"), "TfrmLogin");
    EXPECT_EQ(log.ValueByName("formCaption"), QString::fromUtf8("登录"));
    EXPECT_EQ(log.ValueByName("ctrlName"), "edtPassword");
    // The password field's text stays on the machine.
    EXPECT_EQ(log.ValueByName("ctrlText"), "");
    // Searches the whole entry, so the text would also be found under another field.
    EXPECT_FALSE(QString::fromUtf8(log.ToUtf8()).contains("hunter2"));
}

TEST_F(ReportFixture, ATracedExceptionSendsItsStackAndLongControlTextIsCut)
{
    // Without a window the three form fields get a placeholder, while the control's fields are
    // filled independently of it.
    ui->state.HasWindow = false;
    ui->state.HasControl = true;
    ui->state.CtrlClass = "TMemo";
    // The cut from 600 to 512 counts characters, not bytes: this one takes three bytes in UTF-8.
    ui->state.CtrlText = QString(600, u'字');
    const QString id = Helper().ReportException(TTracedError());
    const TJson log = LastLog();
    // The id uses the first three lines, the stack text all four. There the leading number is cut
    // off and every line, the last included, ends with CR LF.
    EXPECT_EQ(id, TVlmHelper::ExceptionErrorId({"0001 A.First", "0002 B.Second", "0003 C.Third"},
                                               TVlmHelper::ExceptionClassName(TTracedError())));
    EXPECT_EQ(log.ValueByName("errorStack"), "A.First\r\nB.Second\r\nC.Third\r\nD.Fourth\r\n");
    EXPECT_EQ(log.ValueByName("formClass"), "<None>");
    EXPECT_EQ(log.ValueByName("formName"), "<None>");
    EXPECT_EQ(log.ValueByName("formCaption"), "<None>");
    EXPECT_EQ(log.ValueByName("ctrlText").size(), 512);
    EXPECT_EQ(TVlmHelper::ExceptionClassName(TTracedError()), "(anonymous namespace)::TTracedError");
}

TEST_F(ReportFixture, WithoutASourceTheRegisteredPushClientNamesTheReport)
{
    // Removes the source set by the fixture, so the client id has to come from the registered
    // channel.
    TVlmHelper::SetPushClientIdSource(nullptr);
    IPushChannel::Register(TMqttPushChannel::Create(QStringLiteral("velmora-client-7")));
    Helper().ReportException(std::runtime_error("x"));
    IPushChannel::Register(nullptr);
    EXPECT_EQ(sim.CountFor("ExceptionLogAdd"), 1);
    EXPECT_EQ(LastLog().ValueByName("clientId"), "velmora-client-7");
}

TEST_F(ReportFixture, ReportingOffSendsNothingAndAFailedSendIsLogged)
{
    TVlmSwitches off;
    off.ReportException = false;
    Helper().SetSwitches(off);
    // With reporting switched off the call returns an empty id and sends nothing.
    EXPECT_EQ(Helper().ReportException(std::logic_error("x")), "");
    EXPECT_EQ(sim.CountFor("ExceptionLogAdd"), 0);

    Helper().SetSwitches(TVlmSwitches());
    TErrorLog errors;
    sim.SetFault("ExceptionLogAdd", TSimFault{.httpStatus = 502});
    QString id;
    // The id does not depend on the sending: it is returned even though the server answers 502,
    // and the failure goes to the log.
    EXPECT_NO_THROW(id = Helper().ReportException(EShopException(-5, "坏了")));
    EXPECT_EQ(id, TVlmHelper::ExceptionErrorId({}, "EShopException"));
    EXPECT_TRUE(errors.Contains(QString::fromUtf8("报告异常日志失败:")));
}
