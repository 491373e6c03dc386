// The running program gives downloaded orders their couriers: a seller with courier templates, a fixed
// default courier for one province and the memo, message and default-courier switches on gets, after the
// pull of the recent Taobao orders, every paid order's courier, reason and area id written by the rules.
#include "program_test.h"

#include "data/query/aq_api.h"
#include "platform/helpers/ini_file.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/taobao_orders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>

namespace {

// Two runs of the program share one data directory here. The first leaves a database behind, which
// the test seeds with a shop, couriers and a province default; the second downloads the
// simulator's orders and is stopped by the test once its log shows two download summaries. The
// courier switches go into the ini file and the memo and message requests into the simulator's
// state, and all of that has to be in place before the second start. The verdict is then read row
// by row from top_trade.
const QString CourierSummary = QStringLiteral("[订单下载] 共成功下载 【");

class CourierProgramTest : public ProgramTest {};

TEST_F(CourierProgramTest, ADownloadAssignsCouriersAsTheSellersRulesSay)
{
    // The seeding below writes to tables this run has to leave behind, so the test stops here if
    // it did not finish.
    const TProgramRun first = Run();
    ASSERT_TRUE(first.finished);
    {
        // The connection lives in this block alone, so the test has closed it before the program
        // is started again.
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name) values ('Top',:nick,:nick)"))
            .Bind(":nick", QString::fromUtf8(SimTaobao::Nick))
            .ExecSql();
        SeedCouriers(*db);
        // The area table came from the vendor's area data at the first sign-in.
        q.SetSql(QStringLiteral("update top_area set top_company_names = '圆通速递', top_judge_mode = 'GuDing' where top_state = '浙江省'"));
        // The result counts as the number of changed rows: zero would mean that no area row names
        // the province, and the province rule would have nothing to act on.
        ASSERT_GT(q.ExecSql(), 0);
    }
    // Counted back from the present, so the orders stay recent on whatever day the test runs.
    const QString start = QDateTime::currentDateTime().addSecs(-6 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QString byMemo, byMessage;
    FSim.WithState([&](TSimState &state) {
        TSimTaobaoOrders::Configure(state, 120, 11, 2);
        TJson &shop = state.data.ForcePath(QStringLiteral("taobao")).ForcePath(QStringLiteral("shops")).ForcePath(QStringLiteral("501"));
        shop.ForcePath(QStringLiteral("orders")).Set("start", start);
        const QStringList paid = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS"));
        ASSERT_GE(paid.size(), 2);
        byMemo = paid[0];
        byMessage = paid[1];
        // Each marked order gets its request in one place, SF in the seller's memo of the first
        // and YTO in the buyer's message of the second, so the reason column can show which text
        // was used.
        TJson &marks = shop.ForcePath(QStringLiteral("orderMarks"));
        marks.ForcePath(byMemo).Set("memo", QStringLiteral("客户要求发顺丰"));
        marks.ForcePath(byMessage).Set("buyerMessage", QStringLiteral("请发圆通"));
    });
    WriteSettings(TJson::Parse(QByteArray(R"({"Trade":{"Push":{"Top":{"Accept":true}}}})")));
    TIniFile ini(QDir(DataDir()).filePath(QStringLiteral("setup.ini")));
    ini.WriteString(QStringLiteral("Velmora"), QStringLiteral("TongBuSellerFlagFilter"), QStringLiteral("0,1,2,3,4,5"));
    // With all four switches on, the branches at the end encode a precedence: memo or message text
    // first, then the province's default, then the priority courier.
    for (const char *key : {"CompanyJudgeSellerMemoEnable", "CompanyJudgeBuyerMessageEnable",
                            "CompanyJudgeStateCityDistrictDefaultCompanyEnable", "CompanyJudgeDefaultPriorityCompanyEnable"})
        ini.WriteString(QStringLiteral("DoTopCompanyJudge"), QString::fromLatin1(key), QStringLiteral("1"));

    // The log already holds the first run's lines; counting from this offset leaves them out.
    const qsizetype before = Log().size();
    const std::unique_ptr<QProcess> program = Start(-1);
    ASSERT_TRUE(program->waitForStarted());
    QElapsedTimer waited;
    waited.start();
    // The wait ends at two summaries, after 90 seconds or when the program exits by itself. The
    // summary text stops before the number, so any order count matches. waitForFinished doubles as
    // a 200 ms pause that returns early on an exit.
    while (int(Log().mid(before).count(CourierSummary)) < 2 && waited.elapsed() < 90000 && program->state() == QProcess::Running)
        program->waitForFinished(200);
    program->terminate();
    const TProgramRun run = Finish(*program);
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();

    const std::unique_ptr<TDbConnection> db = OpenDatabase();
    TAqApi q(*db);
    q.SetSql(QStringLiteral("select top_tid,top_receiver_state,top_seller_memo,top_buyer_message,top_company_code,"
                            "top_company_name,top_company_reason,top_target_id from top_trade where top_status = "
                            "'WAIT_SELLER_SEND_GOODS' and top_seller_nick = :nick"))
        .Bind(":nick", QString::fromUtf8(SimTaobao::Nick))
        .Open();
    int checked = 0;
    for (; !q.Eof(); q.Next()) {
        const auto text = [&](const char *name) { return q.FieldByName(QString::fromLatin1(name)).AsString(); };
        const QString tid = text("top_tid");
        EXPECT_EQ(text("top_target_id").size(), 6) << tid.toStdString() << text("top_receiver_state").toStdString() << text("top_company_reason").toStdString();
        if (tid == byMemo) {
            EXPECT_EQ(text("top_company_code"), QStringLiteral("SF"));
            EXPECT_EQ(text("top_company_reason"), QStringLiteral("卖家备注中提取,顺丰速运"));
        } else if (tid == byMessage) {
            EXPECT_EQ(text("top_company_code"), QStringLiteral("YTO"));
            EXPECT_EQ(text("top_company_reason"), QStringLiteral("买家留言中提取,圆通速递"));
        } else if (!QRegularExpression(QStringLiteral("顺丰|中通|圆通|ems|E邮宝|e邮宝"))
                        .match(text("top_seller_memo") + text("top_buyer_message"))
                        .hasMatch()) {
            if (text("top_receiver_state") == QStringLiteral("浙江省")) {
                EXPECT_EQ(text("top_company_name"), QStringLiteral("圆通速递")) << tid.toStdString();
                EXPECT_EQ(text("top_company_reason"), QStringLiteral("圆通速递_省市区默认快递")) << tid.toStdString();
            } else {
                EXPECT_EQ(text("top_company_code"), QStringLiteral("ZTO")) << tid.toStdString();
                EXPECT_EQ(text("top_company_reason"), QStringLiteral("中通快递_默认优先快递")) << tid.toStdString();
            }
        }
        ++checked;
    }
    // Without a lower bound, an empty result would skip the loop and pass.
    EXPECT_GE(checked, 2);
}

} // namespace
