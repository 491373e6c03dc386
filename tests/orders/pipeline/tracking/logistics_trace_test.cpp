// The tracking window's controller on both backends against vendor-sim's trace service: waybills go out
// ten to a request and come back with their steps and states; one courier and number is one item for all
// its rows; refusals, HTTP failures and unknown shops are logged while later batches still run; pushes
// through a real mosquitto are written to top_waybill and reach the open window; the load's labels and
// corrections; the row commands and the settings.
#include "data/query/aq_api.h"
#include "data/query/database_provider.h"
#include "db_test.h"
#include "orders/pipeline/tracking/logistics_trace_controller.h"
#include "orders/pipeline/tracking/logistics_trace_service.h"
#include "orders/pipeline/spreadsheets/xls_importer_controller.h"
#include "pipeline_test_support.h"
#include "platform/helpers/ini_api.h"
#include "runtime/mqtt_client.h"
#include "runtime/workers.h"
#include "server/push_channel.h"
#include "support/test_env.h"
#include "support/wait_until.h"
#include "vendor_sim/logistics_trace_methods.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Drives the tracking controller as its window would, with this class answering the dialogs from
// presets and keeping what was shown. A database test inserts waybill rows, opens the controller,
// selects rows and runs a command. It then compares the requests the simulator received, the
// controller's rows and log, and the columns of top_waybill. Rows must be inserted before Open(),
// which loads them. Once the service has replied, the table holds the action's number plus 16, so
// 19 is an arrival and 22 a signed parcel.
class TFakeTracePrompts : public ITracePrompts, public IImporterPrompts {
public:
    // The three parts are joined by bars, so a message without detail still ends in one, and
    // expected texts have to include it.
    void Message(const QString &title, const QString &text, const QString &detail) override
    {
        messages << title + u'|' + text + u'|' + detail;
    }
    int Choose(const QString &title, const QString &text, const QString &, const QStringList &) override
    {
        questions << title + u'|' + text;
        // Answers are used up from the front. With none left the choice is 0, which confirms in
        // the deletion and courier questions here, while 1 cancels them.
        return answers.isEmpty() ? 0 : answers.takeFirst();
    }
    bool Ask(const QString &caption, const QString &text) override
    {
        // Goes into the same list as the questions of Choose, so a test finds both kinds in
        // questions.
        questions << caption + u'|' + text;
        return askAnswer;
    }
    QString SaveFileName(const QString &) override { return saveName; }
    void OpenFile(const QString &fileName) override { opened << fileName; }
    void OpenFolder(const QString &fileName) override { opened << fileName; }
    bool Input(const QString &, const QString &, QString &text) override
    {
        // With nothing prepared the dialog counts as cancelled and the caller's text stays
        // untouched.
        if (inputs.isEmpty())
            return false;
        text = inputs.takeFirst();
        return true;
    }

    QStringList messages, questions, opened, inputs;
    QList<int> answers;
    bool askAnswer = true;
    QString saveName;
};

} // namespace

// Each test gets its own simulated shop, trace service, settings file and database rows. The
// controller is created by Open() and not in SetUp, because the rows have to be there first.
class LogisticsTraceTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so this one has to stop by
        // itself before it touches the database.
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        world.Start(0);
        ASSERT_NE(world.port, 0);
        service = std::make_unique<TSimLogisticsTrace>(world.sim);
        // The user id comes back in two places: as "uid" in each request and as the last part of
        // the push topic.
        options.UserId = QStringLiteral("velmora");
        // The settings live in a temporary directory, so each test begins with the defaults and
        // leaves no file behind.
        options.IniFile = dir.filePath(QStringLiteral("setup.ini"));
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            // Taken down in reverse order of creation: the controller uses the service's shop and
            // the database, and the trace service is built on the simulator that world.Stop()
            // ends.
            controller.reset();
            service.reset();
            world.Stop();
        }
        DbTest::TearDown();
    }

    QString Nick() const { return world.shop->GetPlatformAccount(); }
    // A row of a shipped order of the seeded shop (or of another seller), printed printedAgo hours ago.
    qint64 AddRow(const QString &tid, const QString &number, const QString &code = QStringLiteral("YTO"), int state = 0,
                  const QString &seller = QString(), double printedAgo = 2, const QString &traces = QStringLiteral("[]"))
    {
        // One reading of the clock serves both the print time and the modification time, so the
        // row's age is exactly printedAgo hours when it is written.
        const TDateTime now = TDateTime::Now();
        // An empty seller means the seeded shop. Times not known yet are stored as UnsetTime, not
        // as NULL, and the sender and receiver are fixed so that the masked contacts in the
        // requests can be predicted.
        TAqApi(Db())
            .SetSql(QStringLiteral(
                "INSERT INTO top_waybill (top_tid,top_xuhao,top_shop_kind,top_seller_nick,top_print_template,top_company_code,"
                "top_waybill_no,top_print_time,top_sender_prov,top_sender_city,top_sender_county,top_sender_addr,"
                "top_sender_name,top_sender_mobile,top_sender_phone,top_receiver_prov,top_receiver_city,top_receiver_county,"
                "top_receiver_addr,top_receiver_name,top_receiver_mobile,top_receiver_phone,top_receiver_nick,top_state,"
                "top_modified,top_reason,top_traces,top_tag,top_star,top_last_status,top_accept_time,top_last_step_time,"
                "top_remark) VALUES (:tid,0,'Top',:nick,'',:code,:no,:print,'浙江省','杭州市','西湖区','文三路1号3幢201室',"
                "'王发货','13900001111','','上海市','上海市','浦东新区','世纪大道100号','张三丰','13812345678',"
                "'021-5555666','buyer',:state,:now,'',:traces,'',0,'等待物流信息反馈',:unset,:unset,'')"))
            .Bind(":tid", tid)
            .Bind(":nick", seller.isEmpty() ? Nick() : seller)
            .Bind(":code", code)
            .Bind(":no", number)
            .Bind(":print", now.AddSeconds(-printedAgo * 3600))
            .Bind(":state", state)
            .Bind(":now", now)
            .Bind(":traces", traces)
            .Bind(":unset", TWaybillApi::UnsetTime)
            .ExecSql();
        // The new id is looked up by the order number, which works the same on both backends but
        // needs a tid of its own for each row.
        TAqApi q(Db());
        q.SetSql(QStringLiteral("SELECT top_waybill_id FROM top_waybill WHERE top_tid = :tid")).Bind(":tid", tid).Open();
        return q.Data().Field(0).AsInt64();
    }
    // A column name cannot be bound as a parameter, so it is put into the SQL text; callers pass
    // literals.
    QString Column(const QString &column, const QString &tid)
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("SELECT %1 FROM top_waybill WHERE top_tid = :tid").arg(column)).Bind(":tid", tid).Open();
        // A missing row and an empty value both give an empty text, so a test for a deleted row
        // reads top_tid, which is filled in every row that exists.
        return q.Eof() ? QString() : q.Data().Field(0).AsString();
    }
    // Creates the controller and selects the node of all waybills, after which the rows are
    // loaded. A second call would replace the first controller and its log.
    TLogisticsTraceController &Open()
    {
        controller = std::make_unique<TLogisticsTraceController>(prompts, options);
        controller->FormCreate();
        controller->SelectNode(TWaybillNode::All);
        return *controller;
    }
    void SelectAll()
    {
        TTraceSelection all;
        all.Kind = TTraceSelection::TKind::All;
        controller->SetSelection(all);
    }
    // Positions change with sorting, filters and reloads, so tests look a row up by its order
    // number each time. The result is -1 when the row is not shown.
    int RowOf(const QString &tid) const
    {
        for (int i = 0; i < controller->RowCount(); ++i)
            if (controller->Row(i).OrderId == tid)
                return i;
        return -1;
    }
    QString Logged() const { return controller->LogLines().join(u'\n'); }

    // Declared before service, which is built on its simulator, so that it is also destroyed after
    // it.
    TSimTaobaoShop world;
    std::unique_ptr<TSimLogisticsTrace> service;
    TFakeTracePrompts prompts;
    TLogisticsTraceController::TOptions options;
    std::unique_ptr<TLogisticsTraceController> controller;
    QTemporaryDir dir;
};

TEST_P(LogisticsTraceTest, TwentyThreeRowsGoOutInThreeRequestsAndComeBackWithTheirSteps)
{
    for (int i = 1; i <= 23; ++i) {
        const QString number = QStringLiteral("YT%1").arg(1000000000 + i);
        AddRow(QStringLiteral("T%1").arg(i), number);
        // The fifth parcel is one the service knows but has no steps for. The others were handed
        // over 20 hours ago, which is enough for four steps up to Shanghai.
        service->Ship(QStringLiteral("YTO"), number, QString::fromLatin1(i == 5 ? SimLogisticsTrace::Silent : SimLogisticsTrace::Normal),
                      20 * 3600);
    }
    TLogisticsTraceController &c = Open();
    ASSERT_EQ(c.RowCount(), 23);
    SelectAll();
    // Taken before the trace, so the stamps in the requests may be slightly later; 5 seconds are
    // allowed for that.
    const qint64 stamp = TLogisticsTraceService::LocalTimestamp();
    // True asks with the action "query"; false would send "subscribe".
    c.StartTrace(true);

    const QList<TSimRequest> requests = world.sim.RequestsFor(QStringLiteral("LogisticsTrace"));
    ASSERT_EQ(requests.size(), 3);
    QList<int> sizes;
    for (const TSimRequest &request : requests) {
        sizes << request.params[QStringLiteral("items")].Count();
        EXPECT_EQ(request.params.ValueByName(QStringLiteral("action")), QStringLiteral("query"));
        EXPECT_EQ(request.params.ValueByName(QStringLiteral("uid")), QStringLiteral("velmora"));
        const TJson &timestamp = request.params[QStringLiteral("timestamp")];
        // The stamp has to travel as a JSON number, not as text.
        EXPECT_TRUE(timestamp.IsInt());
        EXPECT_LE(qAbs(timestamp.AsInt64() - stamp), 5);
        EXPECT_TRUE(request.contentType.startsWith("application/json;charset=UTF-8"));
    }
    // 23 rows at ten to a request make 10 + 10 + 3.
    EXPECT_EQ(sizes, (QList<int>{10, 10, 3}));
    const TJson &first = requests[0].params[QStringLiteral("items")][0];
    EXPECT_TRUE(first.ValueByName(QStringLiteral("rid")).startsWith(QStringLiteral("r_")));
    // The shop is named by its platform and account together, joined by a colon.
    EXPECT_EQ(first.ValueByName(QStringLiteral("pid")), QStringLiteral("Top:") + Nick());
    EXPECT_EQ(first.ValueByName(QStringLiteral("cpCode")), QStringLiteral("YTO"));
    // The waybill number is sent as a list, even though an item has just one.
    EXPECT_EQ(first[QStringLiteral("lgNo")].Count(), 1);
    const TJson &receiver = first[QStringLiteral("receiver")];
    EXPECT_EQ(receiver.ValueByName(QStringLiteral("mobile")), QStringLiteral("138*****678"));
    // The phone is masked like the mobile: "021-5555666" has 11 characters, the dash included, so
    // 5 stars stand between the first and last three.
    EXPECT_EQ(receiver.ValueByName(QStringLiteral("phone")), QStringLiteral("021*****666"));
    EXPECT_EQ(receiver.ValueByName(QStringLiteral("name")), QStringLiteral("张**"));
    EXPECT_EQ(first[QStringLiteral("sender")].ValueByName(QStringLiteral("detail")), QStringLiteral("文三*****201室"));

    // The states and steps in the grid and the table.
    const TTraceRow &normal = c.Row(RowOf(QStringLiteral("T1")));
    EXPECT_EQ(normal.Status, QStringLiteral("抵达站点"));
    EXPECT_EQ(normal.StatusLast, QStringLiteral("快件到达【上海转运中心】"));
    EXPECT_EQ(normal.Traces.size(), 4);
    EXPECT_TRUE(normal.TimeAccept.IsSet());
    // 16 + 3: the service has replied and the parcel has arrived at a station.
    EXPECT_EQ(Column(QStringLiteral("top_state"), QStringLiteral("T1")), QStringLiteral("19"));
    EXPECT_TRUE(Column(QStringLiteral("top_traces"), QStringLiteral("T1")).contains(QStringLiteral("上海转运中心")));
    EXPECT_EQ(Column(QStringLiteral("top_last_status"), QStringLiteral("T5")), QStringLiteral("查询成功，没有返回物流信息"));
    // 16 + 0: the service has replied, but without steps there is no state to store. This differs
    // from the 0 of a row that was never answered.
    EXPECT_EQ(Column(QStringLiteral("top_state"), QStringLiteral("T5")), QStringLiteral("16"));
    // 22 and not 23, because the silent parcel does not count as returned.
    EXPECT_TRUE(Logged().contains(QStringLiteral("刷新物流信息完成,22 条物流信息已返回，剩余物流信息将在稍后推送"))) << Logged().toStdString();
    EXPECT_TRUE(Logged().contains(QStringLiteral(" [圆通速递] 单号:YT1000000001 当前状态：[抵达站点]"))) << Logged().toStdString();

    // The steps of the current row, newest first.
    TTraceSelection current;
    // Only the current row is set and the kind of selection stays at its default; the step list
    // follows the current row.
    current.Current = RowOf(QStringLiteral("T1"));
    c.SetSelection(current);
    ASSERT_EQ(c.StepLines().size(), 4);
    EXPECT_TRUE(c.StepLines().first().endsWith(QStringLiteral(" 快件到达【上海转运中心】")));
    // A reload classifies the stored steps again and keeps the state.
    c.LoadWaybills();
    // The row read back from the table must show the same state as the one updated in memory by
    // the reply.
    EXPECT_EQ(c.Row(RowOf(QStringLiteral("T1"))).Status, QStringLiteral("抵达站点"));
}

// Rows A and B share a parcel, so three rows make two items, and the reply to one item has to
// reach both rows.
TEST_P(LogisticsTraceTest, OneCourierAndNumberIsOneItemForAllItsRows)
{
    const qint64 a = AddRow(QStringLiteral("A"), QStringLiteral("YT9"));
    const qint64 b = AddRow(QStringLiteral("B"), QStringLiteral("YT9"));
    AddRow(QStringLiteral("C"), QStringLiteral("YT10"));
    // YT10 is left unknown to the service on purpose, so that its row shows what a subscription
    // without steps looks like.
    service->Ship(QStringLiteral("YTO"), QStringLiteral("YT9"), QString::fromLatin1(SimLogisticsTrace::Normal), 20 * 3600);
    TLogisticsTraceController &c = Open();
    SelectAll();
    c.StartTrace(false);
    const QList<TSimRequest> requests = world.sim.RequestsFor(QStringLiteral("LogisticsTrace"));
    ASSERT_EQ(requests.size(), 1);
    const TJson &items = requests[0].params[QStringLiteral("items")];
    ASSERT_EQ(items.Count(), 2);
    // Neither the order of the items nor that of the ids inside one is fixed, so both ids are
    // collected and either order is accepted: rows 1 and 2 may give "r_1,2" or "r_2,1".
    QStringList rids{items[0].ValueByName(QStringLiteral("rid")), items[1].ValueByName(QStringLiteral("rid"))};
    EXPECT_TRUE(rids.contains(QStringLiteral("r_%1,%2").arg(qMin(a, b)).arg(qMax(a, b))) ||
                rids.contains(QStringLiteral("r_%1,%2").arg(qMax(a, b)).arg(qMin(a, b))))
        << rids.join(u' ').toStdString();
    EXPECT_EQ(requests[0].params.ValueByName(QStringLiteral("action")), QStringLiteral("subscribe"));
    // Both rows got the reply; the waybill the service knows nothing of yet is subscribed.
    EXPECT_EQ(Column(QStringLiteral("top_state"), QStringLiteral("A")), QStringLiteral("19"));
    EXPECT_EQ(Column(QStringLiteral("top_state"), QStringLiteral("B")), QStringLiteral("19"));
    EXPECT_EQ(Column(QStringLiteral("top_last_status"), QStringLiteral("C")), QStringLiteral("订阅成功，稍后自动推送物流信息"));
    EXPECT_EQ(c.Row(RowOf(QStringLiteral("C"))).StatusLast, QStringLiteral("订阅成功，稍后自动推送物流信息"));
}

// A parcel the service first hears of in a question was handed over as long before it as the service is
// set to take ("askedAge", vendor-sim --trace-age): its steps of that age come back at once.
TEST_P(LogisticsTraceTest, AParcelFirstHeardOfInAQuestionIsAsOldAsTheServiceTakesIt)
{
    // The parcel is not shipped in the simulator, so the question itself is the first the service
    // hears of it.
    AddRow(QStringLiteral("A"), QStringLiteral("YT11"));
    world.sim.WithState([](TSimState &state) {
        state.data.ForcePath(QStringLiteral("logisticsTrace")).Set(QStringLiteral("askedAge"), TJson(qint64(20 * 3600)));
    });
    TLogisticsTraceController &c = Open();
    SelectAll();
    c.StartTrace(true);
    // An age of 20 hours gives the same state and last step as a parcel shipped 20 hours ago in
    // the other tests.
    EXPECT_EQ(Column(QStringLiteral("top_state"), QStringLiteral("A")), QStringLiteral("19"));
    EXPECT_EQ(Column(QStringLiteral("top_last_status"), QStringLiteral("A")), QStringLiteral("快件到达【上海转运中心】"));
}

TEST_P(LogisticsTraceTest, RefusalsAndFailuresAreLoggedWhileLaterBatchesStillRun)
{
    for (int i = 1; i <= 12; ++i)
        AddRow(QStringLiteral("T%1").arg(i, 2, 10, QChar(u'0')), QStringLiteral("YT%1").arg(2000 + i));
    AddRow(QStringLiteral("N1"), QStringLiteral("YT3001"), QStringLiteral("YTO"), 0, QStringLiteral("没授权的店"));
    // With the row before and the row after it, this makes three that must not be sent: an
    // unregistered seller, an unsupported courier and a parcel already signed (22 = 16 + 6).
    AddRow(QStringLiteral("O1"), QStringLiteral("YT3002"), QStringLiteral("OTHER"));
    AddRow(QStringLiteral("S1"), QStringLiteral("YT3003"), QStringLiteral("YTO"), 22);
    TLogisticsTraceController &c = Open();
    TSimFault fault;
    fault.httpStatus = 502;
    // The fault hits one request only: the first batch fails with 502 and the second is answered
    // normally.
    fault.times = 1;
    world.sim.SetFault(QStringLiteral("LogisticsTrace"), fault);
    // No row selected: the seller is asked whether to trace all of them.
    prompts.askAnswer = true;
    c.StartTrace(true);
    EXPECT_TRUE(prompts.questions.contains(QStringLiteral("确定查询范围|当前没有选中要查询的记录，是否查询全部？")));
    // Twelve rows make batches of 10 and 2. The failed request counts as well, since the simulator
    // recorded it.
    EXPECT_EQ(world.sim.RequestsFor(QStringLiteral("LogisticsTrace")).size(), 2) << "12 rows traced, the signed one skipped";
    EXPECT_TRUE(Logged().contains(QStringLiteral("[错误]淘宝、天猫、分销下的店铺 没授权的店 未授权或注册，请先注册或授权店铺。"))) << Logged().toStdString();
    EXPECT_TRUE(Logged().contains(QStringLiteral("[错误]订单 O1 的快递公司代码[OTHER] 不受查询快递。"))) << Logged().toStdString();
    EXPECT_TRUE(Logged().contains(QStringLiteral("[错误]请求失败，HTTP 状态码：502，请稍后重试或联系客户获取更多技术支持")));
    int replied = 0;
    // A state of 16 or more marks a row the service has replied to. The batch of ten failed, so
    // the two rows of the second batch remain.
    for (int i = 1; i <= 12; ++i)
        replied += Column(QStringLiteral("top_state"), QStringLiteral("T%1").arg(i, 2, 10, QChar(u'0'))).toInt() >= 16 ? 1 : 0;
    EXPECT_EQ(replied, 2) << "the failed batch keeps its rows' data, the next one is applied";
    // A code other than 0: the reply is logged, nothing changes.
    world.sim.WithState([](TSimState &state) { state.data.ForcePath(QStringLiteral("logisticsTrace.refuse")) = TJson(500); });
    prompts.askAnswer = false;
    // An empty selection brings the question back, and this time it is answered with No.
    c.SetSelection(TTraceSelection());
    c.StartTrace(true);
    EXPECT_EQ(world.sim.RequestsFor(QStringLiteral("LogisticsTrace")).size(), 2) << "No: nothing is traced";
    // With rows selected no question is asked, so the trace runs although askAnswer is still
    // false.
    SelectAll();
    c.StartTrace(true);
    // The 500 here is a code inside a reply that did arrive, so the log quotes the reply's text
    // instead of an HTTP status.
    EXPECT_TRUE(Logged().contains(QStringLiteral("[错误]服务器执行失败，返回以下内容:\r\n{\"code\":500"))) << Logged().toStdString();
}

TEST_P(LogisticsTraceTest, PushesThroughTheBrokerReachTheTableAndTheOpenWindow)
{
    const QString broker = qEnvironmentVariable("VELMORA_TEST_MQTT");
    // The broker is an outside process, so without its address the test is skipped and does not
    // fail.
    if (broker.isEmpty())
        GTEST_SKIP() << "no broker (VELMORA_TEST_MQTT)";
    TMqttSettings settings;
    // The variable has the form host:port; the first section is the host and the rest is the port.
    settings.host = broker.section(u':', 0, 0);
    settings.port = broker.section(u':', 1).toInt();
    // The process id keeps the client id unique. A broker drops the older of two connections with
    // the same id, so parallel runs would disconnect each other.
    const auto channel = TMqttPushChannel::Create(QStringLiteral("trace-test-%1").arg(QCoreApplication::applicationPid()));
    channel->Client().SetSettings(settings);
    channel->Client().Subscribe({QStringLiteral("/Logistics/Trace/velmora")}, 0);
    QStringList statuses;
    // The callback writes to statuses, which is declared first and therefore destroyed after this
    // handle.
    const std::shared_ptr<void> registration =
        TLogisticsTraceService::Register(channel, [&statuses](const QString &text) { statuses << text; });
    ASSERT_TRUE(channel->Client().Start());
    ASSERT_TRUE(channel->Client().WaitConnected(10000));
    // Waiting for the subscription and not just for the connection makes sure that the first push
    // is not sent before anyone listens.
    ASSERT_TRUE(channel->Client().WaitSubscribed(10000));
    int raised = 0;
    // Counts how often the signal is raised. The wait is registered under this object, and
    // Workers().Clear(this) at the end of the test removes it, because the callback refers to a
    // local variable.
    Workers().Wait(TLogisticsTraceService::TopicSignal, [&raised](TJob &) { ++raised; }, this, true);

    AddRow(QStringLiteral("P1"), QStringLiteral("YT501"));
    AddRow(QStringLiteral("P2"), QStringLiteral("YT502"));
    AddRow(QStringLiteral("P3"), QStringLiteral("YT503"));
    service->Ship(QStringLiteral("YTO"), QStringLiteral("YT501"), QString::fromLatin1(SimLogisticsTrace::Normal), 20 * 3600);
    service->Ship(QStringLiteral("YTO"), QStringLiteral("YT502"), QString::fromLatin1(SimLogisticsTrace::Returned), 20 * 3600);
    service->Ship(QStringLiteral("YTO"), QStringLiteral("YT503"), QString::fromLatin1(SimLogisticsTrace::Stuck), 20 * 3600);
    TLogisticsTraceController &c = Open();
    SelectAll();
    // The subscription already brings the steps known so far. The rows stand at an arrival before
    // the first push, so later changes can come only from the pushes.
    c.StartTrace(false);
    TTraceSelection first;
    first.Kind = TTraceSelection::TKind::Rows;
    first.Rows = {RowOf(QStringLiteral("P1"))};
    c.SetSelection(first);
    // The stars are set because the notice for a pushed parcel names them.
    c.SetStars(3);
    ASSERT_EQ(Column(QStringLiteral("top_state"), QStringLiteral("P1")), QStringLiteral("19"));

    TMqttSettings push = settings;
    push.clientId = QStringLiteral("trace-sim-%1").arg(QCoreApplication::applicationPid());
    QString error;
    ASSERT_TRUE(service->ConnectPush(push, &error)) << error.toStdString();
    // The parcels are now 32 hours old. The result counts those with new steps: the signed one and
    // the returned one.
    EXPECT_EQ(service->Advance(12 * 3600), 2) << "the stuck parcel has nothing new";
    // 23 = 16 + 7: a returned parcel is kept as refused, not as a problem. Pushes arrive on their
    // own time, so the table is polled.
    ASSERT_TRUE(WaitUntil([&] { return Column(QStringLiteral("top_state"), QStringLiteral("P2")) == QStringLiteral("23"); }, 20000))
        << Column(QStringLiteral("top_state"), QStringLiteral("P2")).toStdString();
    EXPECT_EQ(Column(QStringLiteral("top_state"), QStringLiteral("P1")), QStringLiteral("22"));
    EXPECT_EQ(Column(QStringLiteral("top_last_status"), QStringLiteral("P1")), QStringLiteral("快件已签收，签收人：本人"));
    EXPECT_EQ(Column(QStringLiteral("top_state"), QStringLiteral("P3")), QStringLiteral("19"));
    // Two parcels changed but the signal is raised once, so it stands for a push and not for a
    // single row.
    ASSERT_TRUE(WaitUntil([&] { return raised == 1 && !statuses.isEmpty(); }, 10000));
    const QString status = statuses.join(QString());
    EXPECT_TRUE(status.contains(QStringLiteral("【3星标】订单 P1 :快件已签收，签收人：本人\r\n"))) << status.toStdString();
    // The notice calls the parcel a problem although the table keeps it as refused.
    EXPECT_TRUE(status.contains(QStringLiteral("【问题件】订单 P2 :快件已退回，退回原因：收件人拒收\r\n"))) << status.toStdString();
    // The open window took the items too.
    ASSERT_TRUE(WaitUntil([&] { return c.Row(RowOf(QStringLiteral("P1"))).Status == QStringLiteral("已签收"); }, 10000));
    EXPECT_TRUE(c.Row(RowOf(QStringLiteral("P1"))).TimeSigned.IsSet());
    // The window logs a pushed change with other words than the answer to its own question, so the
    // two can be told apart.
    EXPECT_TRUE(Logged().contains(QStringLiteral(" 收到 [圆通速递] 单号:YT501 信息更新:[已签收]"))) << Logged().toStdString();

    // A push of numbers nobody has changes nothing and raises nothing; one that is no JSON is dropped; an
    // item with "steps" of its own is stored but not shown until a reload. They come in this order.
    channel->Publish(QStringLiteral("/Logistics/Trace/velmora"),
                     QByteArray("[{\"cpCode\":\"YTO\",\"lgNo\":\"NOBODY\",\"state\":10,\"traces\":{\"steps\":[{\"status\":\"已签收\",\"time\":\"2026-03-01 10:00:00\"}]}}]"), 1);
    channel->Publish(QStringLiteral("/Logistics/Trace/velmora"), QByteArray("不是 JSON"), 1);
    channel->Publish(QStringLiteral("/Logistics/Trace/velmora"),
                     QStringLiteral("[{\"cpCode\":\"YTO\",\"lgNo\":\"YT503\",\"state\":9,\"steps\":[{\"status\":\"快递员正在派送\",\"time\":\"%1\"}]}]")
                         .arg(TDateTime::Now().ToString())
                         .toUtf8(),
                     1);
    // The service's state 9 maps to action 5, and 16 + 5 = 21. Once this last message is stored,
    // the two before it have been handled as well.
    ASSERT_TRUE(WaitUntil([&] { return Column(QStringLiteral("top_state"), QStringLiteral("P3")) == QStringLiteral("21"); }, 20000));
    ASSERT_TRUE(WaitUntil([&] { return raised == 2; }, 10000));
    // Lets jobs still queued finish, so that a third signal would be counted before the check.
    DrainWorkers();
    EXPECT_EQ(raised, 2) << "the push nobody matched raised nothing";
    // Still the one notice from before: a parcel merely out for delivery gives none.
    EXPECT_EQ(statuses.size(), 1);
    EXPECT_TRUE(c.Row(RowOf(QStringLiteral("P3"))).Traces.isEmpty()) << "\"steps\" are not the window's";
    EXPECT_TRUE(c.Row(RowOf(QStringLiteral("P3"))).StatusLast.isEmpty());
    // The reload reads the stored steps from the table, which is how the row gets what the push
    // did not show.
    c.LoadWaybills();
    EXPECT_EQ(c.Row(RowOf(QStringLiteral("P3"))).Status, QStringLiteral("正在派件"));
    EXPECT_EQ(c.Row(RowOf(QStringLiteral("P3"))).StatusLast, QStringLiteral("快递员正在派送"));
    Workers().Clear(this);
    channel->Client().Stop();
}

// The load derives what the grid shows from the stored columns and the steps, and writes some
// corrections back, so both the rows and the table are checked.
TEST_P(LogisticsTraceTest, TheLoadLabelsTimeOutsAndCorrectsCodesAndStates)
{
    // Printed 30 hours ago without a step, which is more than the default limit of 24 hours for
    // collection.
    AddRow(QStringLiteral("L0"), QStringLiteral("YT1"), QStringLiteral("YTO"), 0, QString(), 30);
    // Stored as arrived but without steps, and printed only 2 hours ago, so it is shown as waiting
    // for a result.
    AddRow(QStringLiteral("L1"), QStringLiteral("YT2"), QStringLiteral("YTO"), 19);
    AddRow(QStringLiteral("L2"), QStringLiteral("YT3"), QStringLiteral("XYZ"));
    // Here the courier's name stands where its code belongs. The load recognises it and writes the
    // code back to the table.
    AddRow(QStringLiteral("L3"), QStringLiteral("YT4"), QStringLiteral("圆通速递"));
    // Stored as collected, though its steps say signed.
    AddRow(QStringLiteral("L4"), QStringLiteral("YT5"), QStringLiteral("YTO"), 17, QString(), 40,
           QStringLiteral("[{\"status\":\"快件已签收\",\"time\":\"2026-03-02 10:00:00\"},{\"status\":\"已揽收\",\"time\":\"2026-03-01 10:00:00\"}]"));
    TLogisticsTraceController &c = Open();
    ASSERT_EQ(c.RowCount(), 5);
    EXPECT_EQ(c.Row(RowOf(QStringLiteral("L0"))).Status, QStringLiteral("揽收超时"));
    EXPECT_EQ(c.Row(RowOf(QStringLiteral("L1"))).Status, QStringLiteral("等待结果"));
    EXPECT_EQ(c.Row(RowOf(QStringLiteral("L2"))).CompanyCode, QStringLiteral("未知"));
    EXPECT_TRUE(c.Row(RowOf(QStringLiteral("L2"))).CompanyName.isEmpty());
    EXPECT_EQ(c.Row(RowOf(QStringLiteral("L3"))).CompanyName, QStringLiteral("圆通速递"));
    EXPECT_EQ(Column(QStringLiteral("top_company_code"), QStringLiteral("L3")), QStringLiteral("YTO"));
    const TTraceRow &signedRow = c.Row(RowOf(QStringLiteral("L4")));
    EXPECT_EQ(signedRow.Status, QStringLiteral("已签收"));
    EXPECT_EQ(signedRow.Traces.first().Status, QStringLiteral("已揽收")) << "oldest first";
    // From 10:00 on 1 March to 10:00 on 2 March, the times of the first and last step, are 86,400
    // s.
    EXPECT_EQ(signedRow.Duration, QStringLiteral("1天"));
    // A signed parcel no longer stays anywhere, so the column shows dashes and not a time that
    // keeps growing.
    EXPECT_EQ(signedRow.TimeStay, QStringLiteral("--"));
    // The correction stores the bare action 6, without the 16 that a reply from the service adds.
    EXPECT_EQ(Column(QStringLiteral("top_state"), QStringLiteral("L4")), QStringLiteral("6"));

    // Newest record first; a sort by a column; the keyword filter over every column's text.
    EXPECT_EQ(c.Row(0).OrderId, QStringLiteral("L4"));
    // False sorts ascending, which puts YT1 first.
    c.SortBy({{TTraceColumn::LogisticsNo, false}});
    EXPECT_EQ(c.Row(0).OrderId, QStringLiteral("L0"));
    // Keywords separated by a comma are alternatives: "YT3" finds L2 by its number and "揽收超时"
    // finds L0 by its status, so two rows remain.
    c.SetKeywords(QStringLiteral("YT3,揽收超时"));
    c.Query();
    EXPECT_EQ(c.FilteredRecords(), 2);
    EXPECT_EQ(c.CountText(), QStringLiteral("2 条符合条件的记录"));
    c.Reset();
    EXPECT_EQ(c.FilteredRecords(), 5);

    // The selection the commands act on.
    EXPECT_EQ(c.GetSelectedCount(), 1) << "none selected: the current row";
    TTraceSelection rows;
    rows.Kind = TTraceSelection::TKind::Rows;
    rows.Rows = {0, 2};
    c.SetSelection(rows);
    EXPECT_EQ(c.GetSelectedCount(), 2);
    SelectAll();
    EXPECT_EQ(c.GetSelectedCount(), 5);

    // The pickers keep a span of at most 15 days.
    c.SetStopDate(QDate(2026, 3, 20));
    // The date set last stands and the other one gives way: 1 to 20 March would be 19 days, so the
    // end moves back to 16 March.
    c.SetStartDate(QDate(2026, 3, 1));
    EXPECT_EQ(c.StopDate(), QDate(2026, 3, 16));
    c.SetStopDate(QDate(2026, 4, 1));
    EXPECT_EQ(c.StartDate(), QDate(2026, 3, 17));
    // Both dates move back by 15 days, so the new period ends on the day the old one began.
    c.PriorPeriod();
    EXPECT_EQ(c.StartDate(), QDate(2026, 3, 2));
    EXPECT_EQ(c.StopDate(), QDate(2026, 3, 17));
}

TEST_P(LogisticsTraceTest, TagsStarsRemarksCouriersAndDeletions)
{
    AddRow(QStringLiteral("C1"), QStringLiteral("YT1"));
    AddRow(QStringLiteral("C2"), QStringLiteral("YT2"));
    AddRow(QStringLiteral("C3"), QStringLiteral("YT3"));
    TLogisticsTraceController &c = Open();
    EXPECT_TRUE(c.UserTags().contains(QStringLiteral("急件")));
    TTraceSelection two;
    two.Kind = TTraceSelection::TKind::Rows;
    // These are positions, not ids. They are used again after the reloads below because those
    // bring the rows back in the same order.
    two.Rows = {RowOf(QStringLiteral("C1")), RowOf(QStringLiteral("C2"))};
    c.SetSelection(two);
    // Typed in full-width form, stored half-width.
    c.SetTag(QStringLiteral("　ＶＩＰ客户 "));
    EXPECT_EQ(Column(QStringLiteral("top_tag"), QStringLiteral("C1")), QStringLiteral("VIP客户"));
    EXPECT_EQ(Column(QStringLiteral("top_tag"), QStringLiteral("C3")), QString());
    TWaybillApi api(&Db());
    // A new tag also joins the user's stored list, which is one text separated by commas.
    EXPECT_TRUE(api.UserTags().split(u',').contains(QStringLiteral("VIP客户")));
    // A tag already in the list does not rewrite the row.
    TAqApi(Db()).SetSql(QStringLiteral("UPDATE top_attrs SET val = 'marker' WHERE type_id = 14001")).ExecSql();
    c.SetTag(QStringLiteral("VIP客户"));
    // The stored list no longer contains the tag, yet it is not written again, so the controller
    // decides by the list it holds in memory.
    EXPECT_EQ(api.UserTags(), QStringLiteral("marker"));
    // The tag filter, then deleting the tag from every row.
    c.ClickTagButton(int(c.UserTags().indexOf(QStringLiteral("VIP客户"))) + 1);
    EXPECT_EQ(c.RowCount(), 2);
    EXPECT_TRUE(c.TagButtons().contains(QStringLiteral("√VIP客户")));
    c.DeleteTag(QStringLiteral("VIP客户"), true);
    // The filter was for the deleted tag. If it stayed, the window would be empty with no button
    // left to release it.
    EXPECT_EQ(c.RowCount(), 3) << "the active filter dropped";
    EXPECT_EQ(Column(QStringLiteral("top_tag"), QStringLiteral("C2")), QString());
    // An empty tag clears the selected rows'.
    c.SetSelection(two);
    c.SetTag(QStringLiteral("急件"));
    c.SetTag(QString());
    EXPECT_EQ(Column(QStringLiteral("top_tag"), QStringLiteral("C1")), QString());

    c.SetSelection(two);
    c.SetStars(4);
    EXPECT_EQ(Column(QStringLiteral("top_star"), QStringLiteral("C2")), QStringLiteral("4"));
    // Out of range, so the call changes nothing and the 4 stays.
    c.SetStars(6);
    EXPECT_EQ(Column(QStringLiteral("top_star"), QStringLiteral("C2")), QStringLiteral("4"));
    // Button 5 leaves the two rows with four stars, since button 0 is taken by "no filter".
    c.ClickStarButton(5);
    EXPECT_EQ(c.RowCount(), 2);
    c.ClickStarButton(0);
    c.SetSelection(two);
    // Trimmed like a tag: the full-width space in front and the plain one at the end are both
    // removed.
    c.SetRemark(QStringLiteral("　放门卫 "));
    EXPECT_EQ(Column(QStringLiteral("top_remark"), QStringLiteral("C1")), QStringLiteral("放门卫"));

    // The courier correction asks first; "取消" changes nothing.
    prompts.answers = {1, 0};
    c.SetSelection(two);
    // Takes the first prepared answer, 1, which cancels; the same call below takes the 0 and goes
    // through.
    c.DoChangeCompany(QStringLiteral("ZTO"), QStringLiteral("中通快递"));
    EXPECT_EQ(Column(QStringLiteral("top_company_code"), QStringLiteral("C1")), QStringLiteral("YTO"));
    c.DoChangeCompany(QStringLiteral("ZTO"), QStringLiteral("中通快递"));
    EXPECT_EQ(Column(QStringLiteral("top_company_code"), QStringLiteral("C1")), QStringLiteral("ZTO"));
    EXPECT_EQ(Column(QStringLiteral("top_company_code"), QStringLiteral("C3")), QStringLiteral("YTO"));
    EXPECT_TRUE(prompts.questions.contains(QStringLiteral("修改快递类型|请确认您真的要修改 2 条记录的快递类型为[中通快递]!")));

    prompts.answers = {0};
    c.SetSelection(two);
    c.Delete();
    EXPECT_EQ(c.RowCount(), 1);
    // Read through top_tid because Column() gives an empty text for a missing row.
    EXPECT_TRUE(Column(QStringLiteral("top_tid"), QStringLiteral("C1")).isEmpty());
    EXPECT_EQ(Column(QStringLiteral("top_tid"), QStringLiteral("C3")), QStringLiteral("C3"));
    EXPECT_TRUE(prompts.questions.contains(QStringLiteral("删除记录|请确认您真的要删除 2 条记录!")));
    // Nothing shown: the commands say so.
    c.SetKeywords(QStringLiteral("nothing matches this"));
    c.Query();
    // With no row shown there is nothing to confirm, so a message appears in place of the
    // question.
    c.Delete();
    EXPECT_TRUE(prompts.messages.contains(QStringLiteral("删除失败|请先选择要删除的记录。|")));
}

// The input is listed in the order of its fields: the limits in hours for collection, transit and
// delivery, then the platforms and the number of frozen columns.
struct TSettingsCase {
    const char *name;
    TTraceSettingsInput input;
    const char *refusal;  // empty: stored
};

// Each refused case has exactly one bad value among valid ones, so the message shows which check
// refused it.
const TSettingsCase SettingsCases[] = {
    {"Stored", {QStringLiteral("36.5"), QStringLiteral("12"), QStringLiteral("1"), {QStringLiteral("Top")}, QStringLiteral("2")}, ""},
    {"AcceptBelowOne", {QStringLiteral("0.5"), QStringLiteral("12"), QStringLiteral("24"), {}, QStringLiteral("0")}, "揽收超时时间必需大于0小时"},
    {"TransitNotANumber", {QStringLiteral("24"), QStringLiteral("abc"), QStringLiteral("24"), {}, QStringLiteral("0")}, "中转超时时间必需大于0小时"},
    {"SignEmpty", {QStringLiteral("24"), QStringLiteral("24"), QString(), {}, QStringLiteral("0")}, "派送超时时间必需大于0小时"},
    {"FrozenNegative", {QStringLiteral("24"), QStringLiteral("24"), QStringLiteral("24"), {}, QStringLiteral("-1")}, "冻结列数必需为大于等于0的整数"},
};

// Needs no database, since the settings are kept in an ini file.
class TraceSettingsTest : public testing::TestWithParam<TSettingsCase> {};

TEST_P(TraceSettingsTest, StoresValidValuesOnly)
{
    QTemporaryDir dir;
    TFakeTracePrompts prompts;
    TLogisticsTraceController::TOptions options;
    options.IniFile = dir.filePath(QStringLiteral("setup.ini"));
    options.UserId = QStringLiteral("u");
    TLogisticsTraceController c(prompts, options);
    // The result is the text of the refusal; an empty one means that the values were stored.
    const QString refused = c.SaveSettings(GetParam().input);
    EXPECT_EQ(refused, QString::fromUtf8(GetParam().refusal));
    // Reads the file through an object of its own, so the checks see what was written and not what
    // the controller remembers.
    TIniApi ini(options.IniFile);
    if (refused.isEmpty()) {
        EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("Logistics"), QStringLiteral("AcceptTimeout")), 36.5);
        EXPECT_EQ(ini.ReadString(QStringLiteral("Logistics"), QStringLiteral("PresendCheckPlatforms")), QStringLiteral("Top"));
        // The input has one list of platforms, and it is stored under both keys.
        EXPECT_EQ(ini.ReadString(QStringLiteral("Logistics"), QStringLiteral("AutoSubscribePlatforms")), QStringLiteral("Top"));
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("Logistics"), QStringLiteral("FrozenCols")), 2);
        // A stored limit takes effect in the open controller at once, without a reload.
        EXPECT_DOUBLE_EQ(c.SignTimeout(), 1);
    } else {
        // The values are checked before the first is written, so the valid ones beside a bad one
        // are not stored either.
        EXPECT_TRUE(ini.ReadSection(QStringLiteral("Logistics")).isEmpty()) << "nothing stored";
        // The limits in memory stay at their default of 24 hours after a refusal.
        EXPECT_DOUBLE_EQ(c.AcceptTimeout(), 24);
    }
}

INSTANTIATE_TEST_SUITE_P(Values, TraceSettingsTest, testing::ValuesIn(SettingsCases),
                         [](const testing::TestParamInfo<TSettingsCase> &i) { return std::string(i.param.name); });

// The parameterised tests of the fixture get their database backends here; without an instance
// they would not run.
VELMORA_DB_TEST_SUITE(LogisticsTraceTest);
