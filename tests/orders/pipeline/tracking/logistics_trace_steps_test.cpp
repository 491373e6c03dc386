// What a parcel's trace adds up to, as tables: the service's state map, the captions and ranks, the words a
// step's text is decoded by, the classification over a step list (returned parcels kept as refused or
// returned), the masks of the request's contacts and the duration texts; and a configurable tracer against
// vendor-sim: its URL macros (the wall-clock stamp computed from the machine's zone), the courier code map,
// the referer, the failed call.
#include "orders/pipeline/tracking/base_logistics_tracer.h"
#include "orders/pipeline/tracking/logistics_trace_steps.h"
#include "platform/model/shop_exception.h"
#include "runtime/clock.h"
#include "vendor_sim/vendor_sim.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <ctime>

namespace {

// Checks the rules that turn courier step texts into a parcel state, first on the static helpers
// with fixed tables, then through a tracer that sends HTTP requests to a simulated service. A text
// is decoded to an action, the actions of a step list are compared by rank, and the winner becomes
// the state. The tracer test expands a URL template, reads back what the service received and
// parses its echo into a trace. The time macros run on a manual clock installed before they are
// expanded.
TEST(LogisticsStepsTest, TheServiceStatesMapToPackageStates)
{
    // -1 … 11 → 0, 1, 2, 9, 3, 9, 3, 4, 1, 1, 5, 6, 9.
    const int expected[] = {0, 1, 2, 9, 3, 9, 3, 4, 1, 1, 5, 6, 9};
    // The table starts at state -1, hence the index shift: state 9 reads expected[10], which is 5,
    // the action of a parcel out for delivery.
    for (int state = -1; state <= 11; ++state)
        EXPECT_EQ(int(TLogisticsSteps::MapServiceState(state)), expected[state + 1]) << "service state " << state;
    // The neighbours on both sides of the table are unknown too, so a state the service adds later
    // does not turn into a wrong action.
    EXPECT_EQ(TLogisticsSteps::MapServiceState(12), TLogisticsAction::laUnknown);
    EXPECT_EQ(TLogisticsSteps::MapServiceState(-2), TLogisticsAction::laUnknown);
}

TEST(LogisticsStepsTest, CaptionsAndRanks)
{
    // Both arrays are indexed by the action's number, so their order has to follow the enum, and
    // each needs an entry for every number below ActionCount or the loop reads past its end.
    const char *captions[] = {"暂时未知", "正在揽收", "已揽收", "抵达站点", "从站点发出", "正在派件", "已签收", "已拒签", "退件完成", "出现问题"};
    // Arriving at and leaving a station share rank 3, which leaves the choice between them to the
    // order of the steps. The 255 of a problem beats every other rank.
    const int ranks[] = {0, 1, 2, 3, 3, 4, 5, 6, 7, 255};
    for (int a = 0; a < TLogisticsSteps::ActionCount; ++a) {
        EXPECT_EQ(TLogisticsSteps::Caption(TLogisticsAction(a)), QString::fromUtf8(captions[a]));
        EXPECT_EQ(TLogisticsSteps::Rank(TLogisticsAction(a)), ranks[a]);
    }
    // A stored state carries 16 on top of the action: 21 reads back as 5, out for delivery. The 15
    // below matches no action and reads as unknown.
    EXPECT_EQ(TLogisticsSteps::FromStored(16 + 5), TLogisticsAction::laSending);
    EXPECT_EQ(TLogisticsSteps::FromStored(15), TLogisticsAction::laUnknown);
}

// The name becomes part of the test's own name, so it has to be unique and made of letters and
// digits.
struct TDecodeCase {
    const char *name;
    const char *text;
    TLogisticsAction action;
};

class DecodeActionTest : public testing::TestWithParam<TDecodeCase> {};

// The order of the word groups matters: 未签收 contains 签收, so the group for problems has to be tried
// before the one for signed parcels, or an undelivered parcel would count as delivered.
TEST_P(DecodeActionTest, TheFirstGroupWithAWordDecides)
{
    EXPECT_EQ(TBaseLogisticsTracer::DecodeAction(QString::fromUtf8(GetParam().text)), GetParam().action);
}

INSTANTIATE_TEST_SUITE_P(
    Words, DecodeActionTest,
    testing::Values(TDecodeCase{"NotSigned", "快件未签收，电话无人接听", TLogisticsAction::laError},
                    TDecodeCase{"SentBack", "快件已退回", TLogisticsAction::laError},
                    TDecodeCase{"Signed", "已签收，签收人：本人", TLogisticsAction::laSigned},
                    TDecodeCase{"Locker", "已放入快递柜，请及时取件", TLogisticsAction::laSigned},
                    TDecodeCase{"Station", "已到菜鸟驿站", TLogisticsAction::laSigned},
                    TDecodeCase{"Refused", "收件人拒收", TLogisticsAction::laReject},
                    TDecodeCase{"Collected", "快递员已揽件", TLogisticsAction::laReceiving},
                    TDecodeCase{"HandedOver", "已交付快递公司", TLogisticsAction::laReceiving},
                    TDecodeCase{"Arrived", "快件到达【杭州转运中心】", TLogisticsAction::laArrive},
                    TDecodeCase{"Stored", "快件在库存中", TLogisticsAction::laArrive},
                    TDecodeCase{"Left", "快件离开【杭州】发往【上海】", TLogisticsAction::laDelivery},
                    TDecodeCase{"OutForDelivery", "快递员正在派件", TLogisticsAction::laSending},
                    TDecodeCase{"Nothing", "运单已创建", TLogisticsAction::laUnknown}),
    [](const testing::TestParamInfo<TDecodeCase> &i) { return std::string(i.param.name); });

// Builds a list from oldest to newest: the first text gets 08:00, the next 09:00 and so on. The
// hour is padded to two digits because the steps are ordered by their time as text. Up to 16 texts
// stay within the day.
TTraceSteps Steps(std::initializer_list<const char *> texts)
{
    TTraceSteps steps;
    int hour = 8;
    for (const char *text : texts)
        steps.append({QString::fromUtf8(text), QStringLiteral("2026-03-01 %1:00:00").arg(hour++, 2, 10, QChar(u'0'))});
    return steps;
}

// Classify takes the old state in and puts the new one out through the same argument. Its result
// is 1 for an ordinary parcel and 2 for one that was sent back.
TEST(LogisticsStepsTest, TheHighestRankOverAllStepsWins)
{
    TLogisticsAction state = TLogisticsAction::laAccept;
    EXPECT_EQ(TLogisticsSteps::Classify({}, state), 1);
    EXPECT_EQ(state, TLogisticsAction::laAccept) << "without steps the incoming state stands";
    state = TLogisticsAction::laError;
    // The signed step's rank 5 beats the 3 of the departure. The incoming problem state has rank
    // 255 and would win if it took part in the comparison.
    EXPECT_EQ(TLogisticsSteps::Classify(Steps({"快递员已揽收", "快件离开杭州", "已签收"}), state), 1);
    EXPECT_EQ(state, TLogisticsAction::laSigned) << "the incoming state is discarded";
    // Equal ranks: the newer step's state stays.
    EXPECT_EQ(TLogisticsSteps::Classify(Steps({"快件到达杭州", "快件离开杭州"}), state), 1);
    EXPECT_EQ(state, TLogisticsAction::laDelivery);
    // The same two kinds of step in reverse order give the other state, so the position in the
    // list decides and not the action's number.
    EXPECT_EQ(TLogisticsSteps::Classify(Steps({"快件离开杭州", "快件到达上海"}), state), 1);
    EXPECT_EQ(state, TLogisticsAction::laArrive);
    // Any step sent back makes the parcel a problem, and a returned one.
    EXPECT_EQ(TLogisticsSteps::Classify(Steps({"快递员已揽收", "快件已退回", "快件到达上海"}), state), 2);
    // The arrival after the return has rank 3 and cannot displace the 255, so a problem stays even
    // when later steps look normal.
    EXPECT_EQ(state, TLogisticsAction::laError);
    // Kept as refused, or as returned once it had been signed.
    EXPECT_TRUE(TLogisticsSteps::ClassifyKeepingReturns(Steps({"快递员已揽收", "快件已退回"}), state));
    // The same history that Classify calls a problem ends here in a definite state, and the true
    // result tells the caller that the parcel was sent back.
    EXPECT_EQ(state, TLogisticsAction::laReject);
    EXPECT_TRUE(TLogisticsSteps::ClassifyKeepingReturns(Steps({"已签收", "买家申请退货，快件已退回"}), state));
    EXPECT_EQ(state, TLogisticsAction::laReturnDone);
}

TEST(LogisticsStepsTest, StepsSortByTheirTimeTextsAndWriteCompactly)
{
    TTraceSteps steps{{QStringLiteral("b"), QStringLiteral("2026-03-01 10:00:00")},
                      {QStringLiteral("a"), QStringLiteral("2026-03-01 09:00:00")},
                      {QStringLiteral("c"), QStringLiteral("2026-03-01 10:00:00")}};
    // "b" and "c" have the same time, so the sort must be stable and keep them as given. Otherwise
    // the newest step, and with it the state on equal ranks, could change from one sort to the
    // next.
    TLogisticsSteps::Sort(steps);
    EXPECT_EQ(steps[0].Status, QStringLiteral("a"));
    EXPECT_EQ(steps[1].Status, QStringLiteral("b"));
    EXPECT_EQ(steps[2].Status, QStringLiteral("c"));
    EXPECT_EQ(TLogisticsSteps::ToText(steps.mid(0, 1)), QStringLiteral("[{\"status\":\"a\",\"time\":\"2026-03-01 09:00:00\"}]"));
    // An object where an array is expected gives an empty list and raises nothing.
    EXPECT_EQ(TLogisticsSteps::FromJson(TJson::Parse(QByteArray("{\"x\":1}"))).size(), 0);
}

TEST(LogisticsStepsTest, MasksAndDurations)
{
    // head and tail are the numbers of characters left readable at the two ends.
    struct TMask {
        const char *text;
        int head, tail;
        const char *masked;
    };
    // Each hidden character becomes one star: the mobile number has 11 characters, 3 + 3 stay, so
    // 5 stars remain. The address also has 11 and keeps 2 + 4. Texts no longer than head and tail
    // together are the edge cases: "123" stays whole while "ab" becomes "a*".
    for (const TMask &m : {TMask{"张", 1, 0, "张"}, TMask{"张三丰", 1, 0, "张**"}, TMask{"123", 3, 3, "123"},
                           TMask{"13812345678", 3, 3, "138*****678"}, TMask{"ab", 3, 3, "a*"},
                           TMask{"文三路1号3幢201室", 2, 4, "文三*****201室"}, TMask{"", 3, 3, ""}})
        EXPECT_EQ(TLogisticsSteps::MaskText(QString::fromUtf8(m.text), m.head, m.tail), QString::fromUtf8(m.masked)) << m.text;
    // Units that are zero are left out, so this has no minutes, and a duration of 0 is an empty
    // text.
    EXPECT_EQ(TLogisticsSteps::Duration(86400 + 2 * 3600 + 5), QStringLiteral("1天2小时5秒"));
    EXPECT_EQ(TLogisticsSteps::Duration(3600), QStringLiteral("1小时"));
    EXPECT_EQ(TLogisticsSteps::Duration(61), QStringLiteral("1分钟1秒"));
    EXPECT_EQ(TLogisticsSteps::Duration(0), QString());
}

// A tracer of a service in vendor-sim: its reply's "steps" become the trace.
class TSimTracer : public TBaseLogisticsTracer {
public:
    // The second text is the caption that the error message of a failed call shows.
    TSimTracer() : TBaseLogisticsTracer(QStringLiteral("SimTracer"), QStringLiteral("测试跟踪")) {}
    // Forwards to the base class's code lookup, so the courier map can be checked without a
    // request.
    QString Target(const QString &code) { return GetTargetCompanyCode(code); }

protected:
    ILogisticsTracePtr ParseTraceReply(const TJson &reply) override
    {
        auto trace = std::make_shared<TBaseLogisticsTrace>(nullptr);
        const TJson &steps = reply[QStringLiteral("steps")];
        for (int i = 0; i < steps.Count(); ++i) {
            const TBaseLogisticsTraceItemPtr item = trace->Add();
            item->SetStatus(steps[i].ValueByName(QStringLiteral("status")));
            // The action is decoded from the status just set, so the two calls cannot change
            // places. The trace's IsSigned() later rests on this action.
            item->SetAction(DecodeAction(item->GetStatus()));
        }
        // The number is taken from the reply and not from the request, so a matching number proves
        // that it went to the service and back.
        trace->SetLogisticsNo(reply.ValueByName(QStringLiteral("no")));
        return trace;
    }
};

class TracerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The method echoes the number and courier code it was asked for and adds one step, whose
        // text decodes to signed.
        sim.AddMethod(QStringLiteral("*"), QStringLiteral("TraceEcho"), TSimAuth::None, [](TSimContext &context) {
            TJson reply = TJson::Object();
            reply.Add(QStringLiteral("no"), context.request.query.queryItemValue(QStringLiteral("no")));
            reply.Add(QStringLiteral("cp"), context.request.query.queryItemValue(QStringLiteral("cp")));
            TJson steps = TJson::Array();
            TJson step = TJson::Object();
            step.Add(QStringLiteral("status"), QStringLiteral("快件已签收"));
            steps.Add(step);
            reply.Add(QStringLiteral("steps"), steps);
            return reply;
        });
        port = sim.Start();
        // Port 0 means the simulator did not start. A fatal failure in SetUp keeps the test body
        // from running against a dead address.
        ASSERT_NE(port, 0);
    }
    TVendorSim sim;
    quint16 port = 0;
};

TEST_F(TracerTest, ExpandsItsTemplateAsksTheServiceAndParsesTheReply)
{
    TSimTracer tracer;
    // This call must send nothing: the count of one request checked further down would otherwise
    // be two.
    EXPECT_EQ(tracer.Trace(QStringLiteral("Top"), QStringLiteral("ZTO"), QStringLiteral("1")), nullptr) << "no template, no answer";
    tracer.SetUrlTemplate(QStringLiteral("http://127.0.0.1:%1/TraceEcho?cp=[CompanyCode]&no=[LogisticsNo]&p=[Platform]").arg(port));
    tracer.SetHttpReferer(QStringLiteral("https://trace.example/"));
    tracer.AddMap(QStringLiteral("ZTO"), QStringLiteral("zhongtong"));
    EXPECT_EQ(tracer.Target(QStringLiteral("ZTO")), QStringLiteral("zhongtong"));
    EXPECT_EQ(tracer.Target(QStringLiteral("YTO")), QStringLiteral("YTO")) << "an unmapped code passes unchanged";
    const ILogisticsTracePtr trace = tracer.Trace(QStringLiteral("Top"), QStringLiteral("ZTO"), QStringLiteral("773012345678"));
    ASSERT_TRUE(trace);
    EXPECT_TRUE(trace->IsSigned());
    EXPECT_EQ(trace->GetLogisticsNo(), QStringLiteral("773012345678"));
    const QList<TSimRequest> requests = sim.RequestsFor(QStringLiteral("TraceEcho"));
    ASSERT_EQ(requests.size(), 1);
    // The service sees its own code from the map, not the shop's "ZTO" that was passed in.
    EXPECT_EQ(requests[0].query.queryItemValue(QStringLiteral("cp")), QStringLiteral("zhongtong"));
    EXPECT_EQ(requests[0].query.queryItemValue(QStringLiteral("p")), QStringLiteral("Top"));
    EXPECT_EQ(requests[0].Header("referer"), QByteArray("https://trace.example/"));
    EXPECT_TRUE(requests[0].body.isEmpty());
    // No courier (an id of -1): the code macro is empty.
    EXPECT_TRUE(tracer.ExpandUrl(QStringLiteral("Top"), QString(), QStringLiteral("1")).contains(QStringLiteral("cp=&")));
    // A waybill number is data: what it holds reaches the service as it is and adds no parameter.
    sim.ClearRequests();
    // Left unencoded, "&p=Jop" would become a parameter of its own and "#" would cut the rest off
    // as a fragment.
    ASSERT_TRUE(tracer.Trace(QStringLiteral("Top"), QStringLiteral("ZTO"), QStringLiteral("SF1&p=Jop#x 顺")));
    const QList<TSimRequest> encoded = sim.RequestsFor(QStringLiteral("TraceEcho"));
    ASSERT_EQ(encoded.size(), 1);
    EXPECT_EQ(encoded[0].query.queryItemValue(QStringLiteral("no"), QUrl::FullyDecoded), QStringLiteral("SF1&p=Jop#x 顺"));
    EXPECT_EQ(encoded[0].query.queryItemValue(QStringLiteral("p")), QStringLiteral("Top"));
    // queryItemValue returns just the first of several equal keys, so the count is needed to show
    // that no second "p" slipped in.
    EXPECT_EQ(encoded[0].query.allQueryItemValues(QStringLiteral("p")).size(), 1);

    TSimFault fault;
    fault.httpStatus = 500;
    sim.SetFault(QStringLiteral("TraceEcho"), fault);
    try {
        tracer.Trace(QStringLiteral("Top"), QStringLiteral("ZTO"), QStringLiteral("1"));
        FAIL() << "a failed call raises";
    } catch (const EShopException &e) {
        EXPECT_TRUE(e.Message().contains(QStringLiteral("[物流跟踪]测试跟踪 请求失败:"))) << e.Message().toStdString();
        // The HTTP status is folded into the error code by subtracting it from the base, so a
        // caller can tell a 500 from a 502.
        EXPECT_EQ(e.Code(), ShopErrorCode::HttpStatusBase - 500);
    }
}

TEST(TracerMacroTest, TimeStampsRandomsAndTexts)
{
    // The 250 ms make the millisecond stamps differ from the second stamps times 1000, so a macro
    // that drops the fraction is caught.
    TManualClock clock(QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0, 250)));
    // Declared after the clock, so it is removed before the clock it refers to is destroyed.
    TClockOverride installed(clock);
    TMacroManager macros;
    TBaseLogisticsTracer::RegisterBuiltInMacros(macros);
    const QDateTime now = clock.Now();
    const qint64 local = macros.Expand(QStringLiteral("[LocalTimeStamp]")).toLongLong();
    const qint64 wall = macros.Expand(QStringLiteral("[UTCTimeStamp]")).toLongLong();
    EXPECT_EQ(local, now.toSecsSinceEpoch());
    // The wall clock read as UTC differs by the machine's own offset, whatever zone it is in.
    EXPECT_EQ(wall - local, now.offsetFromUtc());
    EXPECT_EQ(macros.Expand(QStringLiteral("[LocalMsTimeStamp]")).toLongLong(), now.toMSecsSinceEpoch());
    EXPECT_EQ(macros.Expand(QStringLiteral("[UTCMsTimeStamp]")).toLongLong(), now.toMSecsSinceEpoch() + now.offsetFromUtc() * 1000LL);
    // The arguments are the length and the character set. Without them the macro gives eight
    // letters of either case, and several sets are joined by a semicolon.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9]{6}$")).match(macros.Expand(QStringLiteral("[Aonce(6,Num)]"))).hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z]{8}$")).match(macros.Expand(QStringLiteral("[Aonce]"))).hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[a-z0-9]{12}$"))
                    .match(macros.Expand(QStringLiteral("[Aonce(12,lowercase;NUM)]")))
                    .hasMatch());
    // The values are random, so many draws are needed to have a chance of catching one that
    // reaches the upper bound, which is excluded.
    for (int i = 0; i < 50; ++i) {
        const qint64 r = macros.Expand(QStringLiteral("[IntRand(10)]")).toLongLong();
        EXPECT_TRUE(r >= 0 && r < 10) << r;
        const double f = macros.Expand(QStringLiteral("[FloatRand(2)]")).toDouble();
        EXPECT_TRUE(f >= 0 && f < 2) << f;
    }
}

// In the zone of China the two stamps lie 28,800 s apart.
TEST(TracerMacroTest, InChinasZoneTheWallClockStampIsEightHoursAhead)
{
    const QByteArray before = qgetenv("TZ");
    qputenv("TZ", "Asia/Shanghai");
    // The C library reads TZ again on this call; without it the old zone could stay in force.
    tzset();
    {
        // Built after the zone has changed, so 10:00 is Shanghai time. The offset is 8 × 3600 =
        // 28,800 s.
        TManualClock clock(QDateTime(QDate(2026, 3, 1), QTime(10, 0)));
        TClockOverride installed(clock);
        TMacroManager macros;
        TBaseLogisticsTracer::RegisterBuiltInMacros(macros);
        EXPECT_EQ(macros.Expand(QStringLiteral("[UTCTimeStamp]")).toLongLong() - macros.Expand(QStringLiteral("[LocalTimeStamp]")).toLongLong(),
                  28800);
    }
    // The variable belongs to the whole process, so it is put back for the tests that follow. One
    // that was not set before is removed, not left empty.
    if (before.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", before);
    tzset();
}

} // namespace
