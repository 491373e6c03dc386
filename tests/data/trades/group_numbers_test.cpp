// New group numbers and new shops' polling places come from one source on both backends: every road
// (the download's reserve, the merge test's new number, the edit window's "greatest plus one") hands out
// numbers no other connection has, past the numbers the table holds, also while another PC's insert is
// not yet committed and while several connections draw at once.
#include "data/trades/group_numbers.h"

#include "db_test.h"
#include "schema_test_support.h"
#include "data/query/aq_api.h"
#include "data/shops/shop_api.h"
#include "data/trades/trade_api.h"

#include <set>
#include <thread>

namespace {

class GroupNumbersTest : public ShippedDbTest {
protected:
    QVariant Value(const QString &sql) { return Dm().QueryValue(sql); }
};

} // namespace

TEST_P(GroupNumbersTest, EveryRoadToANewGroupHandsOutANumberNoOtherConnectionHas)
{
    Exec(QStringLiteral("INSERT INTO top_trade (top_tid,top_xuhao) VALUES ('OLD',41)"));
    std::unique_ptr<TDbConnection> other = OpenConnection();
    TTradeApi download(other.get());
    TTradeApi window;  // the main connection, as the edit window has it

    std::set<qint64> seen;
    auto take = [&seen](qint64 n) {
        EXPECT_GT(n, 41) << "past the numbers the table holds";
        EXPECT_TRUE(seen.insert(n).second) << n << " handed out twice";
    };
    // Drawn and not yet written: the next road must not take it again.
    take(download.NewGroupNo());
    take(window.GetMaxXuhaoJiaVal(1).toLongLong());
    download.ReserveGroupNumbers(3);
    take(window.NewGroupNo());
    for (int i = 0; i < 3; ++i)
        take(download.NewGroupNo());
    download.EndGroupReserve();
    take(TGroupNumbers(Db()).NewGroupNo());

    // A row written elsewhere with a greater number moves every source past it.
    Exec(QStringLiteral("INSERT INTO top_trade (top_tid,top_xuhao) VALUES ('HIGH',500)"));
    EXPECT_GT(TTradeApi(other.get()).NewGroupNo(), 500);
    EXPECT_GT(window.GetMaxXuhaoJiaVal(1).toLongLong(), 500);
    EXPECT_EQ(window.GetMaxXuhaoJiaVal(0).toLongLong(), 500) << "other increments only read";
}

TEST_P(GroupNumbersTest, ConnectionsDrawingAtOnceNeverShareANumber)
{
    constexpr int Threads = 3, Draws = 60;
    std::vector<std::vector<qint64>> drawn(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            std::unique_ptr<TDbConnection> own = OpenConnection();
            TGroupNumbers numbers(*own);
            for (int i = 0; i < Draws; ++i) {
                if (i % 10 == 0) {
                    numbers.Reserve(4);
                    for (int r = 0; r < 4; ++r)
                        drawn[t].push_back(numbers.NewGroupNo());
                    numbers.EndReserve();
                } else {
                    drawn[t].push_back(numbers.NewGroupNo());
                }
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    std::set<qint64> all;
    size_t count = 0;
    for (const auto &own : drawn) {
        count += own.size();
        all.insert(own.begin(), own.end());
    }
    EXPECT_EQ(all.size(), count);
}

TEST_P(GroupNumbersTest, TwoShopsAddedAtOnceTakeDifferentPollingPlaces)
{
    TShopSellerRecord seller;
    if (IsPostgres()) {
        std::unique_ptr<TDbConnection> other = OpenConnection();
        // The other PC's shop is inserted and not committed yet when this one adds its own.
        other->BeginTransaction();
        TShopApi(other.get()).Insert(QStringLiteral("B"), QStringLiteral("Pdd"), seller, 0);
        TShopApi().Insert(QStringLiteral("A"), QStringLiteral("Top"), seller, 0);
        other->Commit();
    } else {
        // SQLite's write lock already serialises the two inserts; both go in from threads of their own.
        std::thread t([&] {
            std::unique_ptr<TDbConnection> other = OpenConnection();
            TShopApi(other.get()).Insert(QStringLiteral("B"), QStringLiteral("Pdd"), seller, 0);
        });
        TShopApi().Insert(QStringLiteral("A"), QStringLiteral("Top"), seller, 0);
        t.join();
    }
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(DISTINCT top_poll_order) FROM top_shop")).toInt(), 2);
    EXPECT_EQ(Value(QStringLiteral("SELECT MIN(top_poll_order) FROM top_shop")).toInt(), 1);
}

VELMORA_DB_TEST_SUITE(GroupNumbersTest);
