// Logistics tracking in the real program: the seller ticks 23 shipped Taobao orders on "全部订单" and opens
// "物流跟踪" from the order menu; the window takes the orders over and asks how to trace them, and the
// instant query goes to vendor-sim's trace service in three requests; the states and steps are shown.
// A subscription follows; the service's clock moves and it pushes what changed through the deployment's
// mosquitto, which reaches top_waybill and the open window; the problem groups of the tree list the
// parcels their conditions name.
#include "data/query/aq_api.h"
#include "data/trades/trade_api.h"
#include "program_test.h"
#include "vendor_sim/logistics_trace_methods.h"
#include "vendor_sim/taobao_methods.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

namespace {

const int TraceOrders = 23;

QString TraceTid(int i)
{
    return QStringLiteral("T%1").arg(i, 2, 10, QChar(u'0'));
}

QString TraceNumber(int i)
{
    return QStringLiteral("YT%1").arg(7700000000LL + i);
}

// The script each parcel follows at the trace service and how long ago it was handed over: the first four
// go wrong in their own way (never collected; at a station for 26 h; out for delivery for 26 h; sent back
// once the clock moves).
std::pair<const char *, qint64> TraceScript(int i)
{
    switch (i) {
    case 1: return {SimLogisticsTrace::Silent, 20 * 3600};
    case 2: return {SimLogisticsTrace::Stuck, 30 * 3600};
    case 3: return {SimLogisticsTrace::Sending, 52 * 3600};
    case 4: return {SimLogisticsTrace::Returned, 20 * 3600};
    default: return {SimLogisticsTrace::Normal, 20 * 3600};
    }
}

class TraceProgramTest : public ProgramTest {
protected:
    void SeedShippedOrders()
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi(*db)
            .SetSql(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name) values ('Top',:nick,:nick)"))
            .Bind(":nick", QString::fromUtf8(SimTaobao::Nick))
            .ExecSql();
        const TDateTime printed = TDateTime::Now().AddDays(-2);
        for (int i = 1; i <= TraceOrders; ++i) {
            TTradeRecord row;
            row.Tid = row.SourceTid = TraceTid(i);
            row.XuHao = i;
            row.Status = QStringLiteral("WAIT_BUYER_CONFIRM_GOODS");
            row.ShopKind = QStringLiteral("Top");
            row.SellerNick = QString::fromUtf8(SimTaobao::Nick);
            row.BuyerNick = QStringLiteral("买家%1").arg(i);
            row.Type = QStringLiteral("fixed");
            row.Payment = Currency::Parse("50");
            row.Created = TDateTime::Now().AddDays(-3);
            row.PrintLogisticsStatus = true;
            row.PrintLogisticsTime = printed;
            row.CompanyCode = QStringLiteral("YTO");
            row.CompanyName = QStringLiteral("圆通速递");
            row.OutSid = TraceNumber(i);
            const TPrivacyValues r = TPrivacyValues::Create(QStringLiteral("张三"), "13812345678", "", QStringLiteral("上海市浦东新区世纪大道100号"));
            TTradeApi(db.get()).Insert(row, r, r, r);
        }
    }
    QStringList GridRows(const QString &report) const { return ReportedItems(report, QStringLiteral("dbgTrace")); }
    // The order numbers a report's grid rows show.
    QStringList GridTids(const QString &report) const
    {
        QStringList tids;
        for (const QString &row : GridRows(report))
            tids << row.section(QStringLiteral(" | "), 1, 1);
        tids.sort();
        return tids;
    }
    QString WaybillColumn(TDbConnection &db, const QString &column, int i)
    {
        TAqApi q(db);
        q.SetSql(QStringLiteral("SELECT %1 FROM top_waybill WHERE top_tid = :tid").arg(column)).Bind(":tid", TraceTid(i)).Open();
        return q.Eof() ? QString() : q.Data().Field(0).AsString();
    }
};

} // namespace

TEST_F(TraceProgramTest, ShippedOrdersAreTracedPushedAndSortedIntoTheirProblemGroups)
{
    if (!FBrokerRunning)
        GTEST_SKIP() << "the pushes need the deployment's broker (VELMORA_TEST_MQTT)";
    const TProgramRun first = Run(0);
    ASSERT_TRUE(first.finished) << first.standardError.toStdString();
    SeedShippedOrders();
    TSimLogisticsTrace service(FSim);
    for (int i = 1; i <= TraceOrders; ++i) {
        const auto [script, age] = TraceScript(i);
        service.Ship(QStringLiteral("YTO"), TraceNumber(i), QString::fromLatin1(script), age);
    }
    QString error;
    ASSERT_TRUE(service.ConnectPush(TracePushSettings(), &error)) << error.toStdString();

    QString steps = QStringLiteral(R"([
        {"do":"listed"},
        {"do":"tab","index":3},
        {"do":"wait","widget":"AllTip_lbl","contains":"共【23】单"},
        {"do":"command","name":"miXuanZhongAll"},
        {"do":"command","name":"miLogisticsTrace","async":true},
        {"do":"wait","widget":"btnChoice1"},
        {"do":"click","widget":"btnChoice1"},
        {"do":"wait","widget":"memLog","contains":"条物流信息已返回"},
        {"do":"wait","widget":"lblCount","contains":"23 条符合条件的记录"},
        {"do":"report","file":"%DIR%/queried.json","columns":[],"widgets":["dbgTrace","memLog"]},
        {"do":"click","widget":"btnStartSubscribe","async":true},
        {"do":"wait","widget":"btnChoice0"},
        {"do":"click","widget":"btnChoice0"},
        {"do":"wait","widget":"memLog","contains":"信息更新:[已签收]","timeoutMs":90000},
        {"do":"report","file":"%DIR%/pushed.json","columns":[],"widgets":["dbgTrace","memLog"]},
        {"do":"item","widget":"tvState","text":"异常件"},
        {"do":"report","file":"%DIR%/problem.json","columns":[],"widgets":["dbgTrace"]},
        {"do":"item","widget":"tvState","text":"揽收超时"},
        {"do":"report","file":"%DIR%/accept.json","columns":[],"widgets":["dbgTrace"]},
        {"do":"item","widget":"tvState","text":"中转超时"},
        {"do":"report","file":"%DIR%/transit.json","columns":[],"widgets":["dbgTrace"]},
        {"do":"item","widget":"tvState","text":"派签超时"},
        {"do":"report","file":"%DIR%/sign.json","columns":[],"widgets":["dbgTrace"]},
        {"do":"item","widget":"tvState","text":"未签退回"},
        {"do":"report","file":"%DIR%/returned.json","columns":[],"widgets":["dbgTrace"]},
        {"do":"item","widget":"tvState","text":"已签收"},
        {"do":"report","file":"%DIR%/signed.json","columns":[],"widgets":["dbgTrace"]},
        {"do":"close","widget":"dbgTrace"}
    ])");
    steps.replace(QStringLiteral("%DIR%"), DataDir());
    const QString file = QDir(DataDir()).filePath(QStringLiteral("steps.json"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(steps.toUtf8());
    }
    const std::unique_ptr<QProcess> program = Start(-1, {QStringLiteral("--drive"), file});
    ASSERT_TRUE(program->waitForStarted());
    // Once the subscription is through, the service's clock moves twelve hours: what changed is pushed.
    QElapsedTimer waited;
    waited.start();
    while (FSim.CountFor(QStringLiteral("LogisticsTrace")) < 6 && waited.elapsed() < 180000 &&
           program->state() == QProcess::Running)
        program->waitForFinished(200);
    ASSERT_EQ(FSim.CountFor(QStringLiteral("LogisticsTrace")), 6) << Log().right(6000).toStdString();
    program->waitForFinished(1000);
    EXPECT_EQ(service.Advance(12 * 3600), 20) << "the nineteen normal parcels signed, the returned one sent back";
    const TProgramRun run = Finish(*program, 240000);
    ASSERT_TRUE(run.finished) << Log().right(8000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(8000).toStdString();
    EXPECT_TRUE(run.standardOutput.contains(QStringLiteral("窗口已打开：物流跟踪"))) << run.standardOutput.toStdString();

    // Three requests of 10, 10 and 3 for the query, as many for the subscription.
    const QList<TSimRequest> requests = FSim.RequestsFor(QStringLiteral("LogisticsTrace"));
    ASSERT_EQ(requests.size(), 6);
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(requests[r].params[QStringLiteral("items")].Count(), r % 3 == 2 ? 3 : 10) << r;
        EXPECT_EQ(requests[r].params.ValueByName(QStringLiteral("action")), r < 3 ? QStringLiteral("query") : QStringLiteral("subscribe"));
        EXPECT_EQ(requests[r].params.ValueByName(QStringLiteral("uid")), QStringLiteral("velmora"));
        EXPECT_EQ(requests[r].host, QStringLiteral("logistics.") + QString::fromLatin1(TVendorSim::DefaultDomain));
    }

    // After the query the grid showed each parcel's state and newest step.
    const QStringList queried = GridRows(QStringLiteral("queried"));
    ASSERT_EQ(queried.size(), TraceOrders);
    for (const QString &row : queried) {
        const QString tid = row.section(QStringLiteral(" | "), 1, 1);
        if (tid == TraceTid(1))
            EXPECT_TRUE(row.contains(QStringLiteral(" | 揽收超时 | --"))) << row.toStdString();
        else if (tid == TraceTid(2))
            EXPECT_TRUE(row.contains(QStringLiteral(" | 中转超时 | "))) << row.toStdString();
        else if (tid == TraceTid(3))
            EXPECT_TRUE(row.contains(QStringLiteral(" | 派签超时 | "))) << row.toStdString();
        else
            EXPECT_TRUE(row.contains(QStringLiteral(" | 抵达站点 | "))) << row.toStdString();
    }
    EXPECT_TRUE(queried.join(u'\n').contains(QStringLiteral("快件到达【上海转运中心】")));

    // The push reached the table and the window.
    const std::unique_ptr<TDbConnection> db = OpenDatabase();
    EXPECT_EQ(WaybillColumn(*db, QStringLiteral("top_state"), 10), QStringLiteral("22"));
    EXPECT_EQ(WaybillColumn(*db, QStringLiteral("top_last_status"), 10), QStringLiteral("快件已签收，签收人：本人"));
    EXPECT_EQ(WaybillColumn(*db, QStringLiteral("top_state"), 4), QStringLiteral("23")) << "the returned parcel, refused";
    EXPECT_EQ(WaybillColumn(*db, QStringLiteral("top_state"), 2), QStringLiteral("19"));
    EXPECT_TRUE(Log().contains(QStringLiteral("[物流推送]接收到服务器推送物流信息"))) << Log().right(4000).toStdString();
    const QStringList pushed = GridRows(QStringLiteral("pushed"));
    EXPECT_EQ(pushed.filter(QStringLiteral(" | 已签收 | ")).size(), 19) << pushed.join(u'\n').toStdString();

    // The problem groups.
    EXPECT_EQ(GridTids(QStringLiteral("problem")), (QStringList{TraceTid(1), TraceTid(2), TraceTid(3), TraceTid(4)}));
    EXPECT_EQ(GridTids(QStringLiteral("accept")), QStringList{TraceTid(1)});
    EXPECT_EQ(GridTids(QStringLiteral("transit")), QStringList{TraceTid(2)});
    EXPECT_EQ(GridTids(QStringLiteral("sign")), QStringList{TraceTid(3)});
    EXPECT_EQ(GridTids(QStringLiteral("returned")), QStringList{TraceTid(4)});
    EXPECT_EQ(GridTids(QStringLiteral("signed")).size(), 19);
    // The selected orders were released.
    TAqApi held(*db);
    held.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_lock_uid <> ''")).Open();
    EXPECT_EQ(held.Data().Field(0).AsInteger(), 0);
}
