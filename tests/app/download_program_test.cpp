// The running program downloads orders: a seller whose database holds the seeded Taobao shop of
// vendor-sim and who has "Trade.Push.Top.Accept" on gets the recent orders pulled after the sign-in, through
// the download console; a later start, after the shop's orders changed, writes only what changed.
#include "program_test.h"

#include "data/query/aq_api.h"
#include "data/trades/trade_api.h"
#include "platform/helpers/ini_file.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/taobao_orders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QHash>

namespace {

// The text stops right after the opening bracket, so it serves two ends: counting its occurrences
// tells how many pulls have finished, and the digits that follow it in the log are the number of
// orders that pull reports.
const QString Summary = QStringLiteral("[订单下载] 共成功下载 【");

// StartAndPull drives one start of the program and hands back its part of the log; StoredOrders
// and LinesOf then look at what that start left in the database. Both open a connection of their
// own per call, so they see the rows as they are at that moment and hold nothing open while the
// program runs again.
class DownloadProgramTest : public ProgramTest {
protected:
    // Starts the program, waits until both pulls after the sign-in have logged their summary, and ends it.
    // Answers the log the start added.
    QString StartAndPull()
    {
        const qsizetype before = Log().size();
        // The log carries on from one start to the next, so the wait needs a baseline. After one
        // start with two summaries this is 2 and the loop waits for 4; without it the second start
        // would be ended at once on the strength of the old lines.
        const int summariesBefore = int(Log().count(Summary));
        const std::unique_ptr<QProcess> program = Start(-1);
        EXPECT_TRUE(program->waitForStarted());
        QElapsedTimer waited;
        waited.start();
        // Waiting ends with the second new summary, after 90 seconds, or when the program ends by
        // itself. A timeout raises no failure here; it shows in what the callers expect of the log
        // and the tables. The 200 ms wait is the pause between looks at the log and returns early
        // if the process exits.
        while (int(Log().count(Summary)) < summariesBefore + 2 && waited.elapsed() < 90000
               && program->state() == QProcess::Running)
            program->waitForFinished(200);
        // Ending on request must count as a normal end: the expectations below want a finished
        // process with exit code 0, not a killed one.
        program->terminate();
        const TProgramRun run = Finish(*program);
        EXPECT_TRUE(run.finished) << run.standardError.toStdString();
        EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString() << run.standardOutput.toStdString() << Log().mid(before).toStdString();
        return Log().mid(before);
    }
    // The shop's orders in top_trade: order number → number of rows.
    QHash<QString, int> StoredOrders()
    {
        // A missing key starts at 0 before the increment, so an order stored twice shows as 2
        // instead of being hidden by the second row replacing the first.
        QHash<QString, int> stored;
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi query(*db);
        query.SetSql(QStringLiteral("select top_tid from top_trade where top_seller_nick=:nick")).Bind(":nick", QString::fromUtf8(SimTaobao::Nick));
        query.Open();
        for (; !query.Eof(); query.Next())
            ++stored[query.FieldByName(QStringLiteral("top_tid")).AsString()];
        return stored;
    }
    // The number of top_order rows for one order. An aggregate without grouping gives one row even
    // when nothing matches, so there is no Eof check and an unknown order number answers 0.
    int LinesOf(const QString &tid)
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi query(*db);
        query.SetSql(QStringLiteral("select count(*) n from top_order where top_tid=:tid")).Bind(":tid", tid);
        query.Open();
        return query.FieldByName(QStringLiteral("n")).AsInteger();
    }
};

TEST_F(DownloadProgramTest, AfterTheSignInTheRecentOrdersOfTheSeededTaobaoShopAreDownloadedAndLaterOnlyTheChangedOnes)
{
    // A first start builds the database; the seller's Taobao shop is then in it, as the shop list leaves it.
    const TProgramRun first = Run();
    // The insert below needs the tables this run creates, so the test stops here if the run did
    // not end.
    ASSERT_TRUE(first.finished);
    {
        // The block closes this connection before the program is started again.
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi insert(*db);
        insert.SetSql(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name) values ('Top',:nick,:nick)"))
            .Bind(":nick", QString::fromUtf8(SimTaobao::Nick))
            .ExecSql();
    }
    // The shop's orders began a few hours ago; the pull goes one day back.
    const QString start = QDateTime::currentDateTime().addSecs(-6 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    FSim.WithState([&](TSimState &state) {
        TSimTaobaoOrders::Configure(state, 2000, 11, 2);
        state.data.ForcePath(QStringLiteral("taobao")).ForcePath(QStringLiteral("shops")).ForcePath(QStringLiteral("501"))
            .ForcePath(QStringLiteral("orders")).Set("start", start);
    });
    // Written after the first run and before the next start, which is the one that has to find it.
    WriteSettings(TJson::Parse(QByteArray(R"({"Trade":{"Push":{"Top":{"Accept":true}}}})")));
    TIniFile(QDir(DataDir()).filePath(QStringLiteral("setup.ini")))
        .WriteString(QStringLiteral("Velmora"), QStringLiteral("TongBuSellerFlagFilter"), QStringLiteral("0,1,2,3,4,5"));

    const QString firstLog = StartAndPull();
    EXPECT_TRUE(firstLog.contains(QStringLiteral("[订单下载] 开始下载 (%1) 店铺订单").arg(QString::fromUtf8(SimTaobao::Nick))))
        << firstLog.toStdString();
    // One finished line for each of the two pulls that StartAndPull waited for.
    EXPECT_EQ(firstLog.count(QStringLiteral("[订单下载] 任务完成")), 2) << firstLog.toStdString();
    EXPECT_FALSE(firstLog.contains(QStringLiteral(" E ["))) << firstLog.toStdString();

    // The paid orders and the closed ones are stored, each once, with their lines.
    QStringList expected;
    // The expected numbers come from the simulator's own state, so the test holds whichever orders
    // the generator puts into these two statuses.
    FSim.WithState([&](TSimState &state) {
        expected = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS"))
                   + TSimTaobaoOrders::Tids(state, QStringLiteral("TRADE_CLOSED"));
    });
    // With an empty list the loop below would pass without checking a single order.
    ASSERT_FALSE(expected.isEmpty());
    QHash<QString, int> stored = StoredOrders();
    for (const QString &tid : expected) {
        // value() answers 0 for an absent order, so this one comparison catches a missing order as
        // well as a doubled one.
        EXPECT_EQ(stored.value(tid), 1) << tid.toStdString();
        EXPECT_EQ(LinesOf(tid), 2) << tid.toStdString();
    }
    // Goes over what is stored rather than what is expected, so duplicates among orders in other
    // statuses are caught too.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    const int firstTotal = int(stored.size());

    // An hour later some orders changed and new ones came: the next start writes only those.
    QStringList expectedAfter;
    QStringList changed;
    FSim.WithState([&](TSimState &state) {
        // Has to be read before Advance, because it is the dividing line: an order modified later
        // than this is new or changed, one modified exactly then is not. The comparison is between
        // texts, which matches the order in time as long as the stamps are written year first with
        // fixed width.
        const QString before = TSimTaobaoOrders::LastModified(state);
        TSimTaobaoOrders::Advance(state);
        expectedAfter = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS"))
                        + TSimTaobaoOrders::Tids(state, QStringLiteral("TRADE_CLOSED"));
        for (const QString &tid : expectedAfter)
            if (TSimTaobaoOrders::Trade(state, tid).ValueByName("modified") > before)
                changed << tid;
    });
    ASSERT_FALSE(changed.isEmpty());
    // At least one order must have stayed as it was; otherwise a start that wrote everything again
    // would give the same figure as one that wrote only the changes.
    ASSERT_LT(changed.size(), expectedAfter.size());
    const QString secondLog = StartAndPull();
    stored = StoredOrders();
    for (const QString &tid : expectedAfter)
        EXPECT_EQ(stored.value(tid), 1) << tid.toStdString();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    // Orders may be added by the second start, but the stored ones must not drop out.
    EXPECT_GE(int(stored.size()), firstTotal);
    // What did not change is not written again: the two pulls' figures count the new and changed ones.
    int written = 0;
    // Each hit is read from just behind the opening bracket up to the first closing one. Summaries
    // ending in 【7】 and 【0】 give 7 + 0 = 7. Searching on from at + 1 moves past the current hit.
    for (qsizetype at = secondLog.indexOf(Summary); at >= 0; at = secondLog.indexOf(Summary, at + 1))
        written += secondLog.mid(at + Summary.size()).section(u'】', 0, 0).toInt();
    EXPECT_EQ(written, int(changed.size())) << changed.join(u',').toStdString() << "\n" << secondLog.toStdString();
}

TEST_F(DownloadProgramTest, DownloadedOrdersWithARefundOrARefusingBuyerArriveInThePendingAuditListUnderTheirReasons)
{
    const TProgramRun first = Run();
    ASSERT_TRUE(first.finished);
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi insert(*db);
        insert.SetSql(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name) values ('Top',:nick,:nick)"))
            .Bind(":nick", QString::fromUtf8(SimTaobao::Nick))
            .ExecSql();
    }
    // Of the shop's paid orders, the buyer of one asks for a refund and the buyer of another refuses the parcel.
    const QString start = QDateTime::currentDateTime().addSecs(-6 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    QString refunded, refusing;
    FSim.WithState([&](TSimState &state) {
        TSimTaobaoOrders::Configure(state, 200, 11, 2);
        TJson &shop = state.data.ForcePath(QStringLiteral("taobao")).ForcePath(QStringLiteral("shops")).ForcePath(QStringLiteral("501"));
        shop.ForcePath(QStringLiteral("orders")).Set("start", start);
        const QStringList paid = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS"));
        // Two different orders are needed, so that each carries one mark and the reasons can be
        // told apart.
        ASSERT_GE(paid.size(), 2);
        refunded = paid[0];
        refusing = paid[1];
        TJson &marks = shop.ForcePath(QStringLiteral("orderMarks"));
        marks.ForcePath(refunded).Set("refundStatus", QStringLiteral("WAIT_SELLER_AGREE"));
        // The message contains 拒收 and also 勿, both of them in the keyword list expected below.
        marks.ForcePath(refusing).Set("buyerMessage", QStringLiteral("不在家，拒收，请勿发货"));
    });
    WriteSettings(TJson::Parse(QByteArray(R"({"Trade":{"Push":{"Top":{"Accept":true}}}})")));
    TIniFile ini(QDir(DataDir()).filePath(QStringLiteral("setup.ini")));
    ini.WriteString(QStringLiteral("Velmora"), QStringLiteral("TongBuSellerFlagFilter"), QStringLiteral("0,1,2,3,4,5"));
    ini.WriteString(QStringLiteral("DoExceptionTid"), QStringLiteral("DoSameBuyerNickExistRefundTidEnabled"), QStringLiteral("1"));
    ini.WriteString(QStringLiteral("DoExceptionTid"), QStringLiteral("DoBuyerMessageContainNoKeywordTidEnabled"), QStringLiteral("1"));

    const QString log = StartAndPull();
    EXPECT_TRUE(log.contains(QStringLiteral("[订单体检]"))) << log.toStdString();
    const std::unique_ptr<TDbConnection> db = OpenDatabase();
    TAqApi query(*db);
    // Status 1 selects the orders held for audit; the to-print test further down selects status 0
    // on the same column.
    query.SetSql(QStringLiteral("select top_tid,top_exception_memo from top_trade where top_exception_status=1 order by top_tid")).Open();
    QHash<QString, QString> pending;
    for (; !query.Eof(); query.Next())
        pending.insert(query.FieldByName(QStringLiteral("top_tid")).AsString(), query.FieldByName(QStringLiteral("top_exception_memo")).AsString());
    EXPECT_EQ(pending.value(refunded), QStringLiteral("买家有退款订单")) << log.toStdString();
    // The memo names the whole keyword list, not the word that matched. An order that was not held
    // is absent from the hash and compares as an empty text.
    EXPECT_EQ(pending.value(refusing), QStringLiteral("买家留言中含_拒收,不要,不到,别发,不发,勿,发票_关键词")) << log.toStdString();
    // The pending-audit tab's reason tree counts its orders by reason.
    const std::vector<std::pair<QString, int>> reasons = TTradeApi(db.get()).GetExceptionMemoCounts();
    QStringList names;
    for (const auto &[reason, count] : reasons)
        names << reason;
    EXPECT_TRUE(names.contains(QStringLiteral("买家有退款订单")));
    EXPECT_TRUE(names.contains(QStringLiteral("买家留言中含_拒收,不要,不到,别发,不发,勿,发票_关键词")));
}

} // namespace

namespace {

// After the download the to-print page lists the shop's paid orders: its status line counts them and its
// first row is the newest parcel.
TEST_F(DownloadProgramTest, AfterTheDownloadTheToPrintPageListsThePaidOrdersWithTheirCounts)
{
    const TProgramRun first = Run();
    ASSERT_TRUE(first.finished);
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi insert(*db);
        insert.SetSql(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name) values ('Top',:nick,:nick)"))
            .Bind(":nick", QString::fromUtf8(SimTaobao::Nick))
            .ExecSql();
    }
    const QString start = QDateTime::currentDateTime().addSecs(-6 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    FSim.WithState([&](TSimState &state) {
        TSimTaobaoOrders::Configure(state, 200, 11, 2);
        state.data.ForcePath(QStringLiteral("taobao")).ForcePath(QStringLiteral("shops")).ForcePath(QStringLiteral("501"))
            .ForcePath(QStringLiteral("orders")).Set("start", start);
    });
    WriteSettings(TJson::Parse(QByteArray(R"({"Trade":{"Push":{"Top":{"Accept":true}}}})")));
    TIniFile(QDir(DataDir()).filePath(QStringLiteral("setup.ini")))
        .WriteString(QStringLiteral("Velmora"), QStringLiteral("TongBuSellerFlagFilter"), QStringLiteral("0,1,2,3,4,5"));
    // StartAndPull would end the program after the pulls, but here it must stay up until the page
    // has been reloaded, so the test starts and ends it itself.
    const std::unique_ptr<QProcess> program = Start(-1);
    ASSERT_TRUE(program->waitForStarted());
    QElapsedTimer waited;
    waited.start();
    // Counts from zero without a baseline: the earlier run had no shop in its database yet to pull
    // from.
    while (int(Log().count(Summary)) < 2 && waited.elapsed() < 90000 && program->state() == QProcess::Running)
        program->waitForFinished(200);

    const std::unique_ptr<TDbConnection> db = OpenDatabase();
    TAqApi q(*db);
    // n counts orders and g the distinct top_xuhao values among them. With 10 orders under 8
    // values the status line has to report 10 orders and 10 - 8 = 2 merged.
    q.SetSql(QStringLiteral("select count(*) n, count(distinct top_xuhao) g from top_trade where top_print_logistics_status = 0 "
                            "and top_status = 'WAIT_SELLER_SEND_GOODS' and top_exception_status = 0"))
        .Open();
    const int n = q.FieldByName(QStringLiteral("n")).AsInteger();
    const int g = q.FieldByName(QStringLiteral("g")).AsInteger();
    // Also guarantees that the next query has a first row to read.
    ASSERT_GT(n, 0);
    // Same filter as the count. The highest top_xuhao comes first; pay time and then trade id
    // settle the order among rows that share it.
    q.SetSql(QStringLiteral("select top_tid from top_trade where top_print_logistics_status = 0 and top_status = 'WAIT_SELLER_SEND_GOODS' "
                            "and top_exception_status = 0 order by top_xuhao desc, top_pay_time, top_trade_id"))
        .Open();
    const QString newest = q.FieldByName(QStringLiteral("top_tid")).AsString();
    // The %1 marker stands twice in the text and the first arg fills both places with n.
    const QString line = QStringLiteral("[订单列表] 已付款未打印：当前选项卡：共【%1】单，自动合并【%2】单，用户选中【0】人订单，点击可刷新（%1 行，首行 %3，")
                             .arg(n)
                             .arg(n - g)
                             .arg(newest);
    // The download's "Orders.Changed" reloads the page.
    while (!Log().contains(line) && waited.elapsed() < 120000 && program->state() == QProcess::Running)
        program->waitForFinished(200);
    program->terminate();
    ASSERT_TRUE(Finish(*program).finished);
    // Looks at the log again after the end, so a line written between the last look and the exit
    // still counts.
    EXPECT_TRUE(Log().contains(line)) << line.toStdString() << "\n" << Log().toStdString();
}

} // namespace
