// The stock staging tables on both backends: each user's own lines, posted in one transaction with the
// ledger rows they make, each line once (a kept posted line is not booked again), a refused line (a
// bundle with a missing component included) rolled back whole with only its log; and, on PostgreSQL, two
// users posting at once, each their own lines, each line once.
#include "data/items/item_api.h"
#include "data/items/item_sku_api.h"
#include "data/stock/item_intemp_api.h"
#include "data/stock/item_outtemp_api.h"

#include "db_test.h"
#include "runtime/json.h"
#include "schema_test_support.h"

#include <thread>

namespace {

class ItemStagingTest : public ShippedDbTest {
protected:
    // The item is inserted only if its code is new, so several SKUs can share one. A non-empty
    // zuHe is a JSON list of components and makes the SKU a bundle.
    static void AddSku(const QString &iid, const QString &sid, const QString &stock = QStringLiteral("10"), const QString &zuHe = QString(),
                       bool withItem = true)
    {
        if (withItem && !TItemApi().CheckOuterIidExist(iid)) {
            TItemRecord item;
            item.OuterIid = iid;
            item.Title = QStringLiteral("商品") + iid;
            TItemApi().Insert("0", item);
        }
        TItemSkuRecord sku;
        sku.OuterIid = iid;
        sku.OuterSid = sid;
        sku.RealNum = stock;
        sku.ZuHeList = zuHe;
        TItemSkuApi().Insert(sku);
    }
    // Stamp 0002 becomes Tid 202401010002 and Oid 0002; without a stamp both stay empty. The price
    // is parsed from text, so no floating-point value is involved in setting it.
    static TStagingLine Line(const QString &iid, const QString &sid, qint64 num, const char *price, const QString &stamp = QString())
    {
        TStagingLine line;
        line.OuterIid = iid;
        line.OuterSid = sid;
        line.Num = num;
        line.Price = Currency::Parse(QString::fromLatin1(price));
        line.Tid = stamp.isEmpty() ? QString() : QStringLiteral("20240101") + stamp;
        line.Oid = stamp;
        return line;
    }
    QString Stock(const QString &iid, const QString &sid)
    {
        return QString::number(Dm().QueryValue(QStringLiteral("SELECT top_real_num FROM top_item_sku WHERE top_outer_iid = :i AND top_outer_sid = :s"),
                                               {{":i", iid}, {":s", sid}})
                                   .toLongLong());
    }
    // The text carries no trailing zeros, so expectations read 11 or 3.9802.
    QString Money(const QString &sql) { return TSqlDialect::CurrencyFromDb(Dm().QueryValue(sql)).ToString(); }
    int Count(const QString &sql) { return Dm().QueryValue(sql).toInt(); }
};

} // namespace

TEST_P(ItemStagingTest, AStockInBatchPostsEachOwnLineOnceWithItsAverage)
{
    AddSku("I1", "S1");
    TItemIntempApi mine;
    mine.SetUserId(QStringLiteral("user-a"));
    TItemIntempApi other;
    other.SetUserId(QStringLiteral("user-b"));
    const qint64 first = mine.Insert(Line("I1", "S1", 3, "10"));
    const qint64 second = mine.Insert(Line("I1", "S1", 1, "14"));
    const qint64 missing = mine.Insert(Line("I1", "NONE", 1, "1"));
    // A large number at a low price, so booking this line by mistake would show at once in both
    // stock and average.
    const qint64 theirs = other.Insert(Line("I1", "S1", 100, "1"));
    EXPECT_EQ(mine.OwnLineIds(), (QList<qint64>{missing, second, first})) << "newest first, the user's own";

    EXPECT_EQ(mine.PostLine(first).Outcome, TStagingOutcome::Posted);
    EXPECT_EQ(mine.PostLine(second).Outcome, TStagingOutcome::Posted);
    const TStagingResult refused = mine.PostLine(missing);
    EXPECT_EQ(refused.Outcome, TStagingOutcome::Failed);
    EXPECT_EQ(mine.Line(missing).Log, QStringLiteral("入库失败: ") + refused.Text);
    EXPECT_TRUE(refused.Text.contains(QStringLiteral("入库失败,商家编码、二级商家编码的组合不存在,请核查")));
    EXPECT_EQ(mine.PostLine(theirs).Outcome, TStagingOutcome::Skipped) << "another user's line";
    // 10 at the start plus 3 and 1; the refused and the skipped line add nothing.
    EXPECT_EQ(Stock("I1", "S1"), QStringLiteral("14"));
    // (3 × 10 + 1 × 14) / 4 = 11. The 10 pieces of opening stock, which have no stock-in record,
    // do not enter the average.
    EXPECT_EQ(Money("SELECT top_avg_inprice FROM top_item_sku WHERE top_outer_sid = 'S1'"), QStringLiteral("11"));
    EXPECT_EQ(Money("SELECT top_last_inprice FROM top_item_sku WHERE top_outer_sid = 'S1'"), QStringLiteral("14"));

    // A posted line kept in the table is not booked again.
    EXPECT_EQ(mine.PostLine(first).Outcome, TStagingOutcome::Skipped);
    EXPECT_EQ(Stock("I1", "S1"), QStringLiteral("14"));
    // Two records for the two posted lines: neither the refusal nor the repeated posting leaves
    // one.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_item_inlog"), 2);

    // Clearing touches the user's lines only.
    mine.ClearSuccessJiLu();
    // The failed line stays, as only posted ones count as successes; MyClearTable then removes it
    // too.
    EXPECT_EQ(mine.OwnLineIds(), QList<qint64>{missing});
    mine.MyClearTable();
    EXPECT_FALSE(mine.CheckExistData());
    EXPECT_TRUE(other.CheckExistData());
}

TEST_P(ItemStagingTest, AStockOutLineIsBookedWholeOrNotAtAll)
{
    AddSku("X", "1");
    // One B takes 2 of X and 1 of GONE, which does not exist. X stands first on purpose: it is
    // already booked when GONE fails, so there is something to roll back.
    AddSku("B", "1", "10", QStringLiteral(R"([{"top_outer_iid":"X","top_outer_sid":"1","top_out_num":"2"},)"
                                          R"({"top_outer_iid":"GONE","top_outer_sid":"1","top_out_num":"1"}])"));
    AddSku("P", "1");
    TItemOuttempApi out;
    out.SetUserId(QStringLiteral("user-a"));
    const qint64 bundle = out.Insert(Line("B", "1", 1, "30", QStringLiteral("0001")));
    const qint64 plain = out.Insert(Line("P", "1", 2, "5", QStringLiteral("0002")));
    const qint64 again = out.Insert(Line("P", "1", 2, "5", QStringLiteral("0003")));
    EXPECT_EQ(out.PostLine(bundle).Outcome, TStagingOutcome::Failed);
    EXPECT_EQ(Stock("X", "1"), QStringLiteral("10")) << "the component booked before the missing one is rolled back";
    EXPECT_EQ(Stock("B", "1"), QStringLiteral("10"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_item_outlog"), 0);
    // The log survives although the booking was undone, so it cannot be part of the transaction
    // that is rolled back.
    EXPECT_TRUE(out.Line(bundle).Log.startsWith(QStringLiteral("出库失败: [")));
    EXPECT_TRUE(out.Line(bundle).Log.contains(QStringLiteral("出库失败,一级商家编码不存在")));
    EXPECT_EQ(out.PostLine(plain).Outcome, TStagingOutcome::Posted);
    EXPECT_EQ(out.PostLine(again).Outcome, TStagingOutcome::Posted) << "two lines of one SKU have their own stamps";
    EXPECT_EQ(out.PostLine(plain).Outcome, TStagingOutcome::Skipped);
    // 10 less 2 for each of the two posted lines; the repeated posting takes nothing more.
    EXPECT_EQ(Stock("P", "1"), QStringLiteral("6"));
    EXPECT_EQ(Money("SELECT top_avg_outprice FROM top_item_sku WHERE top_outer_iid = 'P'"), QStringLiteral("5"));
    EXPECT_EQ(out.Line(plain).Log, QStringLiteral("出库成功"));
    // The lines' own numbers are the records' order numbers.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_item_outlog WHERE top_tid = '202401010002' AND top_oid = '0002'"), 1);
}

TEST_P(ItemStagingTest, TwoUsersPostingAtOnceEachPostTheirOwnLinesOnce)
{
    if (!IsPostgres())
        GTEST_SKIP() << "two PCs share one PostgreSQL database";
    // Starting from zero, the final stock consists of the threads' postings alone.
    AddSku("I1", "S1", "0");
    constexpr int Lines = 20;
    QList<qint64> ids[2];
    for (int u = 0; u < 2; ++u) {
        TItemIntempApi api(&Db());
        api.SetUserId(u == 0 ? QStringLiteral("user-a") : QStringLiteral("user-b"));
        // One user books single pieces at 2, the other hundreds at 4, so the totals show whose
        // lines were lost or doubled.
        for (int i = 0; i < Lines; ++i)
            ids[u] << api.Insert(Line("I1", "S1", u == 0 ? 1 : 100, u == 0 ? "2" : "4"));
    }
    // Each user posts from two PCs at once: every line is booked once, by one of the user's PCs.
    std::atomic<int> posted[2] = {0, 0};
    std::vector<std::thread> pcs;
    for (int pc = 0; pc < 4; ++pc)
        pcs.emplace_back([&, pc] {
            // Threads 0 and 2 act for user-a, 1 and 3 for user-b, so two of them race for every
            // id.
            const int u = pc % 2;
            // Each thread opens its own connection, because one libpq connection cannot be used by
            // several threads at once and separate sessions are what makes the postings compete.
            // The ids are only read and the counters are atomic, so the threads need no lock.
            const std::unique_ptr<TDbConnection> connection = OpenConnection();
            TItemIntempApi api(connection.get());
            api.SetUserId(u == 0 ? QStringLiteral("user-a") : QStringLiteral("user-b"));
            for (qint64 id : ids[u])
                if (api.PostLine(id).Outcome == TStagingOutcome::Posted)
                    ++posted[u];
            // The other user's lines are never this user's to post.
            for (qint64 id : ids[1 - u])
                EXPECT_EQ(api.PostLine(id).Outcome, TStagingOutcome::Skipped);
        });
    for (std::thread &t : pcs)
        t.join();
    // Exactly 20 per user: a line booked twice would raise the count, and one that both threads
    // gave up on would lower it.
    EXPECT_EQ(posted[0].load(), Lines);
    EXPECT_EQ(posted[1].load(), Lines);
    EXPECT_EQ(Stock("I1", "S1"), QString::number(Lines * 1 + Lines * 100));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_item_inlog"), 2 * Lines);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_item_intemp WHERE top_ruku_log = '入库成功'"), 2 * Lines);
    // Booked one after the other, the last average is that of every record.
    EXPECT_EQ(Money("SELECT top_avg_inprice FROM top_item_sku"), QStringLiteral("3.9802"));
}

VELMORA_DB_TEST_SUITE(ItemStagingTest);
