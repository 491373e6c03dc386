// The download of one shop in a console run against vendor-sim's Taobao shop over a real socket, on both
// backends: the window walk, the pages, the orders a batch fetch misses, and the whole road of a shop of
// 2,000 orders downloaded and then downloaded again after its change clock moved.
#include "orders/pipeline/download/incremental_download.h"

#include "data/db_test.h"
#include "pipeline_test_support.h"
#include "platform/orders/order_list.h"
#include "runtime/clock.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QSet>

namespace {

// One range to walk and the windows expected from it, as start and end pairs in the order they are
// opened. Times and the interval are in seconds.
struct TWalkCase {
    const char *name;
    qint64 start, end;
    quint32 interval;
    std::vector<std::pair<qint64, qint64>> windows;
};

// Collects the windows of a whole walk. The first window is opened before Next is asked, so even
// an empty range gives one. The cap of 100 turns a walk that fails to end into a wrong result
// instead of a hanging test.
std::vector<std::pair<qint64, qint64>> Walk(qint64 start, qint64 end, quint32 interval)
{
    std::vector<std::pair<qint64, qint64>> windows;
    TWindowWalk walk(start, end);
    do {
        walk.Open(interval);
        windows.emplace_back(walk.WindowStart, walk.WindowEnd);
    } while (windows.size() < 100 && walk.Next());
    return windows;
}

} // namespace

// After a window the next one ends one second past its start, so neighbours overlap by a second:
// {2 days, 3 days} is followed by {1 day + 1, 2 days + 1}. When that would bring no progress, the
// end falls to one second before the old start: {2, 3} is followed by {0, 1}. The last window is
// cut at the start of the range, which leaves {0, 3} in the three-day case.
TEST(WindowWalkTest, WalksTheRangeNewestFirstAndAlwaysEnds)
{
    constexpr qint64 Day = 86400;
    const TWalkCase cases[] = {
        {"shorter than the interval", 0, 3600, Day, {{0, 3600}}},
        {"three days of one-day windows", 0, 3 * Day, Day, {{2 * Day, 3 * Day}, {Day + 1, 2 * Day + 1}, {2, Day + 2}, {0, 3}}},
        {"one-second windows step back", 0, 3, 1, {{2, 3}, {0, 1}}},
        {"collapsed windows step back", 0, 2, 0, {{2, 2}, {1, 1}, {0, 0}}},
        {"an empty range", 5, 5, Day, {{5, 5}}},
    };
    for (const TWalkCase &c : cases)
        EXPECT_EQ(Walk(c.start, c.end, c.interval), c.windows) << c.name;
}

namespace {

// Gives each test its own simulated shop, console and run on an upgraded database. A test starts
// the shop first, then prepares the run, then polls.
class IncrementalDownloadTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // A skipped backend leaves the test body unrun, so the schema upgrade must not touch its
        // database either.
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
    }
    void TearDown() override
    {
        taobao.Stop();
        DbTest::TearDown();
    }
    int Count(const QString &sql) { return Dm().QueryValue(sql).toInt(); }
    // The window of each first page the sold list was asked for.
    std::vector<std::pair<QString, QString>> ListedWindows(const char *method, const char *from, const char *to)
    {
        std::vector<std::pair<QString, QString>> windows;
        // Later pages of a window would list the same window again, so just page 1 is kept. A
        // request without a page number counts as page 1.
        for (const TSimRequest &request : taobao.sim.RequestsFor(QString::fromLatin1(method)))
            if (request.params["pageNo"].AsInt(1) == 1)
                windows.emplace_back(request.Param(QString::fromLatin1(from)), request.Param(QString::fromLatin1(to)));
        return windows;
    }

    // The run over everything the shop created up to its last change.
    void PrepareRun()
    {
        // Call this after the shop has started, because the end of the range is read from the
        // simulator's orders. The range has to be on the console before Prepare ties the run to
        // it.
        console.start = TDateTime::Parse(QStringLiteral("2026-12-09 00:00:00"));
        console.end = TDateTime::Parse(taobao.LastModified());
        taobao.Prepare(run, console);
    }

    // The run outlives a single PollOrders call: its Imported count goes on adding up when a test
    // polls twice.
    TSimTaobaoShop taobao;
    TTestConsole console;
    TDownloadRun run;
};
VELMORA_DB_TEST_SUITE(IncrementalDownloadTest);

} // namespace

// Polls the same shop twice on one run. The first poll must store all 2,000 orders with their
// lines, the second must write just what moved in between and tell the rest as skipped.
TEST_P(IncrementalDownloadTest, AShopOf2000OrdersIsStoredOnceAndTheNextRunWritesOnlyTheNewAndChanged)
{
    taobao.Start(2000);
    PrepareRun();
    int beats = 0;
    TIncrementalDownload download(run, [&beats] { ++beats; });
    TTagList params;
    params.SetValue(QStringLiteral("captureInvoice"), QStringLiteral("0"));
    download.PollOrders(run, taobao.shop, osAny, -1, &params);

    EXPECT_EQ(download.Windows(), 1);
    // 2,000 orders at 100 to a page make 20 pages. The empty list that closes the window is not
    // counted as a page.
    EXPECT_EQ(download.Pages(), 20);
    EXPECT_EQ(beats, 0) << "one window: no heartbeat between windows";
    EXPECT_EQ(run.Imported, 2000);
    // The streamed lambda runs only when the check fails. It groups the log lines by the text
    // after their third separator and prints how often each ending came, which is easier to read
    // than 2,000 lines.
    EXPECT_EQ(console.Ending(QStringLiteral("----------下载成功")), 2000) << [&] {
        QMap<QString, int> kinds;
        for (const QString &line : console.logs)
            ++kinds[line.section(QStringLiteral("----------"), 3)];
        QString text;
        for (auto it = kinds.begin(); it != kinds.end(); ++it)
            text += it.key() + u'=' + QString::number(it.value()) + u'\n';
        return text.toStdString();
    }();
    EXPECT_TRUE(console.errors.isEmpty()) << console.errors.join(u'\n').toStdString();
    ASSERT_FALSE(console.logs.isEmpty());
    EXPECT_TRUE(console.logs.first().startsWith(QStringLiteral("1----------"))) << console.logs.first().toStdString();
    EXPECT_TRUE(console.logs.last().startsWith(QStringLiteral("2000----------"))) << "the running number goes on over pages";
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), 2000);
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT top_tid) FROM top_trade"), 2000);
    // The next checks look at the link from both sides: no order without lines, no line without
    // its order, and the same top_xuhao on a line as on its order.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade t WHERE NOT EXISTS (SELECT 1 FROM top_order o WHERE o.top_tid = t.top_tid)"), 0)
        << "every order with its lines";
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_order o WHERE NOT EXISTS (SELECT 1 FROM top_trade t WHERE t.top_tid = o.top_tid)"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_order o JOIN top_trade t ON t.top_tid = o.top_tid WHERE o.top_xuhao <> t.top_xuhao"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE LENGTH(top_tid) <> 19 OR top_shop_kind <> 'Top'"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_order WHERE top_refund_status = '' OR top_sku_properties_name = ''"), 0);
    const int lines = Count("SELECT COUNT(*) FROM top_order");
    // At least one line for each order, and on average no more than five: 10,000 lines over 2,000
    // orders.
    EXPECT_GE(lines, 2000);
    EXPECT_LE(lines, 10000);
    // Orders carrying attributes have them stored under their number.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_attrs a WHERE a.src_table = 'top_trade' AND NOT EXISTS "
                    "(SELECT 1 FROM top_trade t WHERE t.top_tid = a.src_key)"),
              0);

    // The clock moves: new orders and changed ones; the same range again writes only them.
    int changed = 0, total = 0;
    QString secondEnd;
    // The new end time and the counts are read under the same state access as the tick, so they
    // describe one moment of the shop.
    taobao.sim.WithState([&](TSimState &state) {
        TSimTaobaoOrders::Advance(state);
        secondEnd = TSimTaobaoOrders::LastModified(state);
        changed = TSimTaobaoOrders::ChangedByLastTick(state);
        total = TSimTaobaoOrders::OrderCount(state);
    });
    // Without a changed and a new order the second poll would have nothing to write, and the
    // checks below would prove nothing.
    ASSERT_GT(changed, 0);
    ASSERT_GT(total, 2000);
    // The log is emptied so that the endings counted below belong to the second poll. The range
    // end has to move to the new last change, or the orders of the tick would lie outside it.
    console.logs.clear();
    console.end = TDateTime::Parse(secondEnd);
    download.PollOrders(run, taobao.shop, osAny, -1, &params);
    // Imported still holds the first poll's 2,000. If the tick brought 40 new orders and changed
    // 60 old ones, the count becomes 2,100, with 100 lines of success and 1,940 of skipping.
    EXPECT_EQ(run.Imported, 2000 + (total - 2000) + changed);
    EXPECT_EQ(console.Ending(QStringLiteral("----------下载成功")), total - 2000 + changed);
    // A stored order is skipped with one of two wordings, depending on the list it was found in,
    // so the two are added up.
    EXPECT_EQ(console.Ending(QStringLiteral("已存在于未打印订单列表中,自动跳过")) +
                  console.Ending(QStringLiteral("已存在全部订单中,自动跳过")),
              2000 - changed)
        << "the unchanged ones are told and not written";
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), total);
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT top_tid) FROM top_trade"), total);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade t WHERE NOT EXISTS (SELECT 1 FROM top_order o WHERE o.top_tid = t.top_tid)"), 0);
}

// Distributor orders are listed in windows of seven days by creation time. Here 21 days take four
// windows, not three, because each step back gives up one second to the overlap.
TEST_P(IncrementalDownloadTest, ADistributorRangeOfThreeWindowsIsWalkedNewestFirstWithAHeartbeatBetween)
{
    taobao.Start(20);
    taobao.shop->SetIsDistributor(true);
    taobao.sim.WithState([](TSimState &state) { TSimTaobaoOrders::ConfigureDistribution(state, 30, 0); });
    const TDateTime end = TDateTime::Parse(taobao.LastModified());
    console.end = end;
    // The range is set by hand instead of through PrepareRun, since the window edges below are
    // counted back from its end.
    console.start = end.AddDays(-21);
    taobao.Prepare(run, console);
    int beats = 0;
    TIncrementalDownload download(run, [&beats] { ++beats; });
    TTagList params;
    params.SetValue(QStringLiteral("type"), QStringLiteral("fenxiao"));
    params.SetValue(QStringLiteral("status"), QStringLiteral("WAIT_SELLER_SEND_GOODS"));
    download.PollOrders(run, taobao.shop, osAny, -1, &params);

    // Gives the text of a time so many days and seconds from the end of the range, in the form the
    // requests carry.
    auto at = [&end](double days, int seconds) { return end.AddDays(days).AddSeconds(seconds).ToString(); };
    // The second window ends one second past the start of the first, at -7 days + 1 s, and the
    // third at -14 days + 2 s. The third starts at -21 days + 2 s, so two seconds of the range are
    // left, and a fourth window from -21 days to -21 days + 3 s takes them.
    const std::vector<std::pair<QString, QString>> expected{
        {at(-7, 0), at(0, 0)}, {at(-14, 1), at(-7, 1)}, {at(-21, 2), at(-14, 2)}, {at(-21, 0), at(-21, 3)}};
    EXPECT_EQ(ListedWindows("TaobaoFenxiaoOrdersGet", "startCreated", "endCreated"), expected);
    EXPECT_EQ(download.Windows(), 4);
    // The heartbeat comes between windows, so four windows give three beats.
    EXPECT_EQ(beats, 3);
    // The order number is the second field of a log line. An order in a second shared by two
    // windows could be listed twice, and the set would then be smaller than the log.
    QSet<QString> seen;
    for (const QString &line : console.logs)
        seen.insert(line.section(QStringLiteral("----------"), 1, 1));
    EXPECT_EQ(seen.size(), console.logs.size()) << "every order once, though the windows meet at their edges";
    // Keeps the next check from passing with nothing imported and nothing stored.
    EXPECT_GT(run.Imported, 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_type = 'fenxiao'"), run.Imported);
    // The caller never set these two: PollOrders writes the bounds it used back into the caller's
    // list.
    EXPECT_FALSE(params.Values(QStringLiteral("modified_min")).isEmpty());
    EXPECT_LE(params.Values(QStringLiteral("modified_min")), params.Values(QStringLiteral("modified_max")));
}

// Two ways for a window to end: the caller's list says there is no next page, or a list comes back
// empty.
TEST_P(IncrementalDownloadTest, HasNextFalseEndsTheWindowAndWithoutParametersThePagesRunToAnEmptyOne)
{
    taobao.Start(250);
    PrepareRun();
    TIncrementalDownload download(run, [] {});

    TTagList params;
    // Set before the poll, this ends the window after its first page, so 100 of the 250 orders are
    // imported. The entry is emptied once read and so does not cut short a later poll with the
    // same list.
    params.SetValue(QStringLiteral("hasNext"), QStringLiteral("false"));
    download.PollOrders(run, taobao.shop, osAny, -1, &params);
    EXPECT_EQ(download.Pages(), 1);
    EXPECT_EQ(taobao.sim.CountFor(QStringLiteral("TaobaoTradesSoldGet")), 1);
    EXPECT_EQ(run.Imported, 100);
    EXPECT_TRUE(params.Values(QStringLiteral("hasNext")).isEmpty()) << "cleared once read";

    // Without a parameter list the sold list keeps to its default type, and the pages go on to an empty one.
    int fixed = 0;
    // Counts the orders of the default type in the simulator itself, since how many of the 250
    // have it is up to the generated shop.
    taobao.sim.WithState([&](TSimState &state) {
        for (const QString &tid : TSimTaobaoOrders::OrderIds(state))
            fixed += TSimTaobaoOrders::Trade(state, tid).ValueByName("type") == QLatin1String("fixed") ? 1 : 0;
    });
    // More than 200 orders make at least three pages, so the walk has to go past a second page.
    ASSERT_GT(fixed, 200);
    taobao.sim.ClearRequests();
    download.PollOrders(run, taobao.shop, osAny, -1, nullptr);
    // Rounds up to whole pages: 230 orders give (230 + 99) / 100 = 3 pages and four list calls.
    // Pages counts the latest PollOrders call alone, so the page from the first poll is not in it.
    EXPECT_EQ(download.Pages(), (fixed + 99) / 100);
    EXPECT_EQ(taobao.sim.CountFor(QStringLiteral("TaobaoTradesSoldGet")), (fixed + 99) / 100 + 1) << "the pages and the empty one";
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_type = 'fixed'"), fixed);
}

// When the batch fetch returns nothing, the orders of the page are read one at a time, and an
// order that is refused must not take the others with it.
TEST_P(IncrementalDownloadTest, OrdersTheBatchFetchMissesAreCreatedAndRefreshedOneByOne)
{
    taobao.Start(30);
    const QStringList tids = [&] {
        QStringList ids;
        taobao.sim.WithState([&](TSimState &state) { ids = TSimTaobaoOrders::OrderIds(state); });
        return ids;
    }();
    ASSERT_EQ(tids.size(), 30);
    // The push database has none of them; the marketplace holds one order back and fails another.
    taobao.sim.WithState([&](TSimState &state) {
        TJson &shop = state.data.ForcePath("taobao.shops." + QString::number(SimTaobao::ShopId));
        shop.ForcePath("orders.jdpMissing") = TJson(true);
        // The refusal is limited to one time, so the first single read is held back and the other
        // 29 orders go through.
        state.data.ForcePath("taobao.errors.TaobaoTradeFullinfoGet") =
            TJson::Parse(QStringLiteral("{\"code\":\"15\",\"msg\":\"Remote service error\",\"sub_code\":\"isv.trade-hold\","
                                        "\"sub_msg\":\"交易截单中\",\"times\":1}"));
    });
    PrepareRun();
    TIncrementalDownload download(run, [] {});
    TTagList params;
    download.PollOrders(run, taobao.shop, osAny, -1, &params);

    const QList<TSimRequest> batches = taobao.sim.RequestsFor(QStringLiteral("TaobaoJdpTbTradeListGetByTids"));
    ASSERT_FALSE(batches.isEmpty());
    EXPECT_EQ(batches.first().params["tids"].Count(), 30) << "one batch for the page";
    // A lower bound, because the check leaves room for an order to be read more than once.
    EXPECT_GE(taobao.sim.CountFor(QStringLiteral("TaobaoTradeFullinfoGet")), 30) << "each missing order refreshed";
    EXPECT_EQ(run.Imported, 29);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), 29);
    ASSERT_EQ(console.ErrorsWith(QStringLiteral("下载失败:订单号 ")), 1)
        << console.errors.join(u'\n').toStdString() << console.logs.join(u'\n').toStdString();
    EXPECT_EQ(console.ErrorsWith(QStringLiteral("下载失败原因：交易截单,跳过")), 1) << console.errors.join(u'\n').toStdString();
}

// A page whose list fails is asked again after a pause that grows with each try; one that fails every
// time ends the shop's download after the last try.
TEST_P(IncrementalDownloadTest, AFailedPageIsAskedAgainAfterAPauseUpToItsLastTry)
{
    taobao.Start(250);
    PrepareRun();
    struct TCase {
        const char *name;
        int failures;  // of the first list call
        bool whole;
    };
    // With three tries, two failures are followed by a page that succeeds, while three use up the
    // tries. Both cases pause twice, because the last failure raises at once instead of pausing
    // again.
    for (const TCase c : {TCase{"two failures", TIncrementalDownload::PageTries - 1, true},
                          TCase{"every try", TIncrementalDownload::PageTries, false}}) {
        // The first case leaves 250 stored orders, and the second expects none.
        Exec(QStringLiteral("DELETE FROM top_order"));
        Exec(QStringLiteral("DELETE FROM top_trade"));
        taobao.sim.ClearRequests();
        TSimFault fault;
        fault.httpStatus = 502;
        fault.times = c.failures;
        taobao.sim.SetFault(QStringLiteral("TaobaoTradesSoldGet"), fault);
        // The manual clock adds up the pauses without waiting for them. The override ends with the
        // loop body, so each case starts from zero.
        TManualClock clock;
        TClockOverride over(clock);
        TIncrementalDownload download(run, [] {});
        TTagList params;
        // Caught by hand because the two cases differ in whether PollOrders throws.
        bool raised = false;
        try {
            download.PollOrders(run, taobao.shop, osAny, -1, &params);
        } catch (const std::exception &) {
            raised = true;
        }
        EXPECT_EQ(raised, !c.whole) << c.name;
        EXPECT_EQ(download.Retries(), TIncrementalDownload::PageTries - 1) << c.name;
        EXPECT_EQ(clock.Slept(), TIncrementalDownload::DefaultRetryPauseMs * (1 + 2)) << c.name << ": 1 s, then 2 s";
        EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), c.whole ? 250 : 0) << c.name;
        // Leaves no fault of this case behind for the next one.
        taobao.sim.ClearFaults();
    }
}

namespace {

// The Taobao calls vendor-sim saw, each as its method and parameters on a line, in the order they came;
// the receiver key, fetched once and kept, is left out.
std::string TaobaoCalls(const TVendorSim &sim, bool merges)
{
    QStringList calls;
    // The flag picks one of two separate sets: the merge reports alone, or the other Taobao calls
    // without them.
    for (const TSimRequest &request : sim.Requests())
        if (request.method.startsWith(QLatin1String("Taobao")) && request.method != QLatin1String("TaobaoTopSecretGet") &&
            (request.method == QLatin1String("TaobaoFulfillmentOrderAssemble")) == merges)
            calls << request.method + u' ' + QString::fromUtf8(request.params.ToUtf8());
    // Merge reports have no fixed order among themselves, so they are sorted and compared as a
    // set.
    if (merges)
        calls.sort();
    return calls.join(u'\n').toStdString();
}

} // namespace

// Runs the same shop down both roads and compares everything the outside can see: the calls, the
// log, the errors, the parameters and the counts.
TEST_P(IncrementalDownloadTest, TheOverlappedRoadMakesTheSerialRoadsCallsAndLogLines)
{
    taobao.Start(450);
    PrepareRun();
    struct TRoadSeen {
        std::string calls, merges, logs, errors, params;
        int imported = 0, pages = 0;
    };
    // Each road must start from an empty store, or the second would find the orders of the first
    // and skip them. The logs, the recorded requests and the Imported count are emptied for the
    // same reason.
    auto runRoad = [&](bool overlapped) {
        Exec(QStringLiteral("DELETE FROM top_order"));
        Exec(QStringLiteral("DELETE FROM top_trade"));
        Exec(QStringLiteral("DELETE FROM top_attrs"));
        taobao.sim.ClearRequests();
        console.logs.clear();
        console.errors.clear();
        run.Imported = 0;
        TIncrementalDownload download(run, [] {});
        download.SetOverlapped(overlapped);
        TTagList params;
        params.SetValue(QStringLiteral("captureInvoice"), QStringLiteral("0"));
        download.PollOrders(run, taobao.shop, osAny, -1, &params);
        TRoadSeen seen;
        // The import's own merge reports may go out while the next page is listed; the road's calls keep
        // their order.
        seen.calls = TaobaoCalls(taobao.sim, false);
        seen.merges = TaobaoCalls(taobao.sim, true);
        seen.logs = console.logs.join(u'\n').toStdString();
        seen.errors = console.errors.join(u'\n').toStdString();
        seen.params = params.Lines().join(u'\n').toStdString();
        seen.imported = run.Imported;
        seen.pages = download.Pages();
        return seen;
    };
    // The serial road is the reference. The checks of 5 pages and 450 orders pin it down first, so
    // that two equally wrong roads cannot pass as equal.
    const TRoadSeen serial = runRoad(false);
    const TRoadSeen overlapped = runRoad(true);

    EXPECT_EQ(serial.pages, 5);
    EXPECT_EQ(serial.imported, 450);
    // The requests are cleared at the start of each road, so this counts the overlapped one. 450
    // orders fill four pages and half of a fifth, and the sixth list is empty.
    EXPECT_EQ(taobao.sim.CountFor(QStringLiteral("TaobaoTradesSoldGet")), 6) << "five pages and the empty one";
    EXPECT_EQ(overlapped.calls, serial.calls);
    EXPECT_EQ(overlapped.merges, serial.merges);
    EXPECT_EQ(overlapped.logs, serial.logs);
    EXPECT_EQ(overlapped.errors, serial.errors);
    EXPECT_EQ(overlapped.params, serial.params) << "the window parameters as the last page left them";
    EXPECT_EQ(overlapped.imported, serial.imported);
    EXPECT_EQ(overlapped.pages, serial.pages);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), 450);
}

// A list that fails ahead of time must not cost the page still being imported: the failure is
// raised only after page 2 is stored.
TEST_P(IncrementalDownloadTest, AFailedListOfThePageAfterNextEndsTheShopAfterTheNextPageIsImported)
{
    taobao.Start(450);
    // The first two lists are answered, the third refused at every try: it is asked for while page 2 is
    // imported.
    taobao.sim.WithState([](TSimState &state) {
        // The refusal starts after two answered lists and lasts for exactly as many calls as the
        // page has tries, so no try gets through.
        state.data.ForcePath("taobao.errors.TaobaoTradesSoldGet") =
            TJson::Parse(QStringLiteral("{\"code\":\"7\",\"msg\":\"App Call Limited\",\"sub_code\":\"isp.call-limited\","
                                        "\"sub_msg\":\"调用频次超限\",\"times\":%1,\"after\":2}")
                             .arg(TIncrementalDownload::PageTries));
    });
    PrepareRun();
    TIncrementalDownload download(run, [] {});
    // The retries follow each other without a pause, as the waiting is checked elsewhere.
    download.SetRetryPauseMs(0);
    TTagList params;
    EXPECT_ANY_THROW(download.PollOrders(run, taobao.shop, osAny, -1, &params));

    EXPECT_EQ(taobao.sim.CountFor(QStringLiteral("TaobaoTradesSoldGet")), 2 + TIncrementalDownload::PageTries);
    EXPECT_EQ(taobao.sim.CountFor(QStringLiteral("TaobaoJdpTbTradeListGetByTids")), 2) << "no fetch after the refused list";
    EXPECT_EQ(download.Pages(), 2);
    EXPECT_EQ(run.Imported, 200) << "both pages before the refused one are imported";
    ASSERT_EQ(console.logs.size(), 200);
    EXPECT_TRUE(console.logs.last().startsWith(QStringLiteral("200----------")));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), 200);
}

TEST_P(IncrementalDownloadTest, ACancelledRunFetchesAtMostOnePageMoreAndNeverImportsIt)
{
    taobao.Start(450);
    PrepareRun();
    console.stopAfterLogs = 150;  // the cancel comes while page 2 is told
    TIncrementalDownload download(run, [] {});
    TTagList params;
    download.PollOrders(run, taobao.shop, osAny, -1, &params);

    // The list of page 3 may or may not have gone out by the time the cancel is seen, hence an
    // upper bound.
    EXPECT_LE(taobao.sim.CountFor(QStringLiteral("TaobaoTradesSoldGet")), 3);
    EXPECT_EQ(download.Pages(), 2);
    EXPECT_EQ(run.Imported, 200);
    EXPECT_EQ(console.logs.size(), 200);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), 200);
}

TEST_P(IncrementalDownloadTest, APageWhoseCommitFindsTheLeadTakenOverIsRolledBackAndTheShopEnds)
{
    taobao.Start(450);
    PrepareRun();
    int confirmed = 0;
    // Asked as a page commits: the first answer is true, the second false. Page 1 therefore stays
    // and page 2 is undone.
    run.ConfirmLead = [&confirmed](TDbConnection &) { return ++confirmed < 2; };  // lost during page 2
    TIncrementalDownload download(run, [] {});
    TTagList params;
    params.SetValue(QStringLiteral("captureInvoice"), QStringLiteral("0"));
    EXPECT_THROW(download.PollOrders(run, taobao.shop, osAny, -1, &params), EDownloadLeadLost);
    EXPECT_TRUE(run.LeadLost.load());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), 100) << "the second page is rolled back whole";
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_order o WHERE NOT EXISTS (SELECT 1 FROM top_trade t WHERE t.top_tid = o.top_tid)"), 0);
    EXPECT_LE(taobao.sim.CountFor(QStringLiteral("TaobaoTradesSoldGet")), 3) << "no page listed after the loss but the one ahead";

    // Asked before each page: a lead lost between pages stops the shop before its next page.
    Exec(QStringLiteral("DELETE FROM top_order"));
    Exec(QStringLiteral("DELETE FROM top_trade"));
    // The same run is used again, so the loss is cleared and the commit check taken out. What
    // follows then depends on HoldsLead alone.
    run.LeadLost = false;
    run.ConfirmLead = {};
    int asked = 0;
    // True for pages 1 and 2, false on the third call. Unlike a loss at commit, this one ends
    // PollOrders without an exception and shows only in LeadLost.
    run.HoldsLead = [&asked] { return ++asked < 3; };
    console.logs.clear();
    download.PollOrders(run, taobao.shop, osAny, -1, &params);
    EXPECT_TRUE(run.LeadLost.load());
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), 200);
}

TEST_P(IncrementalDownloadTest, ThePageHintNeverShowsAPageBeyondTheCount)
{
    taobao.Start(10);
    PrepareRun();
    TIncrementalDownload download(run, [] {});
    const TDateTime from = TDateTime::Parse(QStringLiteral("2026-12-09 00:00:00"));
    const TDateTime to = TDateTime::Parse(QStringLiteral("2026-12-10 00:00:00"));
    // 50 orders at 100 to a page make one page, so page 1 is shown as 1/1. Page 2 lies past that
    // count, and the hint then leaves the count out instead of showing 2/1.
    download.ShowPageProgress(1, 100, 50, from, to);
    EXPECT_EQ(console.hint, QStringLiteral("下载 2026-12-09 00:00:00~2026-12-10 00:00:00 之间的第 1/1 页订单..."));
    download.ShowPageProgress(2, 100, 50, from, to);
    EXPECT_EQ(console.hint, QStringLiteral("下载 2026-12-09 00:00:00~2026-12-10 00:00:00 之间的第 2 页订单..."));
}
