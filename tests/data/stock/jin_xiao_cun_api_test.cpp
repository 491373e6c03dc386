// Stock postings on both backends: stock-in with its averages, stock-out by hand and from order lines
// (bundles with their components), the refusals, the averages, and the automatic run over order lines with
// its idempotence and the seller flags it leaves out.
#include "data/stock/auto_chu_ku_controller.h"
#include "data/items/item_api.h"
#include "data/items/item_sku_api.h"
#include "data/stock/jin_xiao_cun_api.h"
#include "data/table_api.h"

#include "db_test.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "runtime/json.h"
#include "schema_test_support.h"

#include <QLocale>

#include <atomic>
#include <thread>

namespace {

// Static helpers kept free of any test base, so the plain fixture and the table-driven posting
// fixture can both inherit them; neither a connection nor a test state lives here.
class JinXiaoCunBase {
protected:
    // Seeds one SKU with a stock of 10, the figure that later stock checks count from. The item
    // row is written only when its code is new, so several SKUs can share an item. Passing
    // withItem as false leaves a SKU without its item, which the refusal tests need.
    static void AddSku(const QString &iid, const QString &sid, const QString &avgIn = "0", const QString &lastOut = "0",
                       const QString &zuHe = QString(), bool withItem = true)
    {
        if (withItem && !TItemApi().CheckOuterIidExist(iid)) {
            TItemRecord item;
            item.OuterIid = iid;
            item.Title = QStringLiteral("商品") + iid;
            item.ShortTitle = QStringLiteral("短") + iid;
            item.ItemKind = QStringLiteral("服装");
            TItemApi().Insert("0", item);
        }
        TItemSkuRecord sku;
        sku.OuterIid = iid;
        sku.OuterSid = sid;
        sku.PropertiesName = QStringLiteral("颜色:") + sid;
        sku.RealNum = "10";
        sku.AvgInPrice = avgIn;
        sku.LastOutPrice = lastOut;
        sku.ZuHeList = zuHe;
        TItemSkuApi().Insert(sku);
    }
    // Decodes the value with the dialect's currency conversion before printing it, so one expected
    // text such as "31.5" serves both backends. Stock quantities are read through it as well.
    static QString Money(TfrmClientDm &dm, const QString &sql, const TDbParams &params = {})
    {
        return TSqlDialect::CurrencyFromDb(dm.QueryValue(sql, params)).ToString();
    }
};

class JinXiaoCunTest : public ShippedDbTest, public JinXiaoCunBase {
protected:
    // Writes a trade whose source number equals its own number. A null lockUid is bound as an
    // empty string rather than as NULL. The fixed receiver 张三 is what the bundle test expects to
    // find copied into the stock-out row.
    void Trade(const QString &tid, const QString &flag = "0", const QString &lockUid = QString())
    {
        Dm().ExecuteSQL(QStringLiteral("INSERT INTO top_trade (top_tid,top_source_tid,top_lock_uid,top_seller_flag,"
                                       "top_seller_nick,top_buyer_nick,top_plain_recv_name) VALUES (:t,:t,:u,:f,'店铺','买家','张三')"),
                        TIsolationLevel::ilUnspecified,
                        {{":t", tid}, {":u", lockUid.isNull() ? QStringLiteral("") : lockUid}, {":f", flag}});
    }
    // The paid amount belongs to the whole line, not to one piece. It goes through Currency::Parse
    // and CurrencyToDb so that it is stored in the form each backend uses.
    void Line(const QString &tid, const QString &oid, const QString &iid, const QString &sid, int num, const QString &paid)
    {
        Dm().ExecuteSQL(QStringLiteral("INSERT INTO top_order (top_tid,top_oid,top_outer_iid,top_outer_sid,top_num,top_shifu) "
                                       "VALUES (:t,:o,:i,:s,:n,:p)"),
                        TIsolationLevel::ilUnspecified,
                        {{":t", tid}, {":o", oid}, {":i", iid}, {":s", sid}, {":n", num},
                         {":p", TSqlDialect::CurrencyToDb(Currency::Parse(paid))}});
    }
    QString Money(const QString &sql, const TDbParams &params = {}) { return JinXiaoCunBase::Money(Dm(), sql, params); }
    // The column name is joined into the SQL because a column cannot be a bound parameter, so pass
    // only literals here. The two codes are bound.
    QString Sku(const QString &column, const QString &iid, const QString &sid)
    {
        return Money("SELECT " + column + " FROM top_item_sku WHERE top_outer_iid = :i AND top_outer_sid = :s",
                     {{":i", iid}, {":s", sid}});
    }
    // The first column of every row.
    QStringList Rows(const QString &sql)
    {
        QStringList rows;
        Dm().QueryList(sql, rows, true);
        return rows;
    }
    // Counts every row of the log, so a bundle with two components adds three.
    qint64 OutlogCount() { return Dm().QueryValue("SELECT COUNT(*) FROM top_item_outlog").toLongLong(); }
    // The stock-out rows as "iid/sid num price payment profit", in booking order.
    QStringList Outlog()
    {
        QStringList rows;
        TAqApi q(Db());
        // Ordering by the row id is what makes the list follow the booking order, and the bundle
        // test relies on it to see components before their bundle.
        q.SetSql("SELECT top_outer_iid,top_outer_sid,top_out_num,top_out_price,top_out_payment,top_pure_profit "
                 "FROM top_item_outlog ORDER BY top_item_outlog_id")
            .Open();
        for (; !q.Eof(); q.Next())
            rows << QStringLiteral("%1/%2 %3 %4 %5 %6")
                        .arg(q.Data().Field(0).AsString(), q.Data().Field(1).AsString(),
                             QString::number(q.Data().Field(2).AsInt64()), q.Data().Field(3).AsCurrency().ToString(),
                             q.Data().Field(4).AsCurrency().ToString(), q.Data().Field(5).AsCurrency().ToString());
        return rows;
    }
    // The result entries as "iid/sid num T|F log".
    static QStringList Logs(const QString &result)
    {
        // The result is a JSON array with one entry per SKU that was posted. Its order is kept, so
        // the expected lists also check the order of posting.
        QStringList logs;
        const TJson entries = TJson::Parse(result);
        for (int i = 0; i < entries.Count(); ++i)
            logs << entries[i]["top_outer_iid"].AsString() + "/" + entries[i]["top_outer_sid"].AsString() + " "
                        + entries[i]["top_out_num"].AsString() + " " + (entries[i]["top_do_status"].AsBool() ? "T " : "F ")
                        + entries[i]["top_do_log"].AsString();
        return logs;
    }
    // Works without an explicit connection, unlike the two-connection test, which hands each
    // posting object its own.
    TJinXiaoCunApi posting;
};

} // namespace

// Follows two stock-ins into the log and the SKU row, then the two kinds of failure: unknown codes
// come back as a result with DoStatus false, while malformed numbers throw.
TEST_P(JinXiaoCunTest, StockInKeepsLastAndAveragePrice)
{
    AddSku("I1", "S1");
    EXPECT_EQ(TItemInlogApi().GetAvgInPriceByOuterIidSid("I1", "S1"), "0") << "no records";
    EXPECT_EQ(posting.RuKuByOuterIidSid("I1", "S1", "3", "10.5", QStringLiteral("首批")),
              QStringLiteral(R"({"DoStatus":true,"DoLog":"入库成功"})"));
    // The payment is quantity times price: 3 x 10.5 = 31.5.
    EXPECT_EQ(Money("SELECT top_in_payment FROM top_item_inlog"), "31.5");
    // The average comes from the logged stock-ins alone. Spreading 31.5 over all 13 pieces in
    // stock, including the 10 seeded ones, would give a much lower figure.
    EXPECT_EQ(Sku("top_avg_inprice", "I1", "S1"), "10.5");
    EXPECT_EQ(Sku("top_last_inprice", "I1", "S1"), "10.5");
    EXPECT_EQ(Sku("top_real_num", "I1", "S1"), "13");
    posting.RuKuByOuterIidSid("I1", "S1", "2", "12", QString());
    // Weighted by quantity: (3 x 10.5 + 2 x 12) / 5 = 55.5 / 5 = 11.1. A plain mean of the two
    // prices would be 11.25.
    EXPECT_EQ(Sku("top_avg_inprice", "I1", "S1"), "11.1");
    EXPECT_EQ(Sku("top_last_inprice", "I1", "S1"), "12");
    EXPECT_EQ(Sku("top_real_num", "I1", "S1"), "15");
    // The caller passes no title, so the posting has to fetch it from the item row.
    EXPECT_EQ(Dm().QueryValue("SELECT top_title FROM top_item_inlog WHERE top_in_num = 2").toString(), QStringLiteral("商品I1"));

    EXPECT_EQ(posting.RuKuByOuterIidSid("I1", "NONE", "1", "1", QString()),
              QStringLiteral(R"({"DoStatus":false,"DoLog":"入库失败,商家编码、二级商家编码的组合不存在,请核查"})"));
    // Here the SKU exists and its item does not, which is reported with a different message from a
    // missing SKU under a known item.
    AddSku("NOITEM", "S1", "0", "0", QString(), false);
    EXPECT_EQ(posting.RuKuByOuterIidSid("NOITEM", "S1", "1", "1", QString()),
              QStringLiteral(R"({"DoStatus":false,"DoLog":"入库失败,商家编码不存在,请核查"})"));
    // A quantity must be a whole number, and a price must be present and use no comma. Each pair
    // breaks one of these rules.
    for (const auto &[num, price] : {std::pair{"1.5", "1"}, {"x", "1"}, {"1", "1,5"}, {"1", ""}})
        EXPECT_THROW(posting.RuKuByOuterIidSid("I1", "S1", num, price, QString()), EShopException) << num << " " << price;
    // The two rows are the successful stock-ins, so this covers the returned failures and the
    // thrown ones together.
    EXPECT_EQ(Dm().QueryValue("SELECT COUNT(*) FROM top_item_inlog").toInt(), 2) << "a refused stock-in writes nothing";
}

namespace {

// What one stock-out records, by hand and from an order line, for a SKU of average stock-in price 8.
struct TPostingCase {
    // The price column changes its meaning with the type: by hand it is the price of one piece,
    // from an order line it is the amount paid for the whole line.
    const char *name;
    TChuKuType type;
    const char *num, *price;
    // The second word, the unit price, is also checked against the SKU's last stock-out price, so
    // the four parts must stay separated by single spaces.
    const char *row;  // num, unit price, payment, profit
};
// Runs each table row as a case of its own, and brings the database to the shipped schema itself
// in SetUp.
class JinXiaoCunPostingTest : public DbCaseTest<TPostingCase>, public JinXiaoCunBase {
protected:
    void SetUp() override
    {
        DbCaseTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so without this check
        // the upgrade would go on for a skipped case.
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
    }
};

} // namespace

// Posts one stock-out per case against a cost of 8 and compares the result text, the log row and
// the SKU row.
TEST_P(JinXiaoCunPostingTest, RecordsPricePaymentAndProfit)
{
    AddSku("I1", "S1", "8");
    const TPostingCase &c = TestCase();
    // Only an order line has a trade and an order number; by hand both stay empty. No trade row
    // named T1 is seeded, so the posting must also succeed without one.
    const QString tid = c.type == TChuKuType::ZiDong ? "T1" : "";
    EXPECT_EQ(TJinXiaoCunApi().ChuKuByOuterIidSid(c.type, tid, tid, "I1", "S1", c.num, c.price, QString()),
              QStringLiteral(R"([{"top_outer_iid":"I1","top_outer_sid":"S1","top_out_num":"%1","top_do_status":true,"top_do_log":"出库成功"}])")
                  .arg(c.num));
    TAqApi q(Db());
    q.SetSql("SELECT top_out_num,top_out_price,top_out_payment,top_pure_profit,top_avg_inprice FROM top_item_outlog").Open();
    // Stops the test when nothing was logged, since the field reads below need a current row.
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(QStringLiteral("%1 %2 %3 %4")
                  .arg(QString::number(q.Data().Field(0).AsInt64()), q.Data().Field(1).AsCurrency().ToString(),
                       q.Data().Field(2).AsCurrency().ToString(), q.Data().Field(3).AsCurrency().ToString()),
              QString::fromUtf8(c.row));
    // The log row keeps the cost that was used for the profit, so later changes to the SKU's
    // average do not alter what this row says.
    EXPECT_EQ(q.Data().Field(4).AsCurrency().ToString(), "8");
    // The seeded stock is 10, so a quantity of 3 leaves 7 and a quantity of 0 leaves it at 10.
    EXPECT_EQ(Money(Dm(), "SELECT top_real_num FROM top_item_sku"), QString::number(10 - QString(c.num).toLongLong()));
    EXPECT_EQ(Money(Dm(), "SELECT top_last_outprice FROM top_item_sku"), QString::fromUtf8(c.row).split(' ')[1]);
}

const TPostingCase PostingCases[] = {
    {"ByHand", TChuKuType::ShouGong, "2", "15", "2 15 30 14"},
    {"ByHandBelowCost", TChuKuType::ShouGong, "3", "7.5", "3 7.5 22.5 -1.5"},
    {"FromOrderLine", TChuKuType::ZiDong, "2", "30", "2 15 30 14"},
    {"FromOrderLineRoundsHalfToEven", TChuKuType::ZiDong, "3", "10", "3 3.3333 10 -14"},
    {"FromOrderLineOfQuantityZero", TChuKuType::ZiDong, "0", "30", "0 0 30 30"},
};
VELMORA_DB_CASE_SUITE(JinXiaoCunPostingTest, TPostingCase, PostingCases);

// Posts a bundle from an order line, posts the same line again, then sells one component by
// itself, to show that bundle rows neither repeat nor distort the component's average.
TEST_P(JinXiaoCunTest, BundleIsBookedWithItsComponentsAndItsMoneyOnce)
{
    // X costs 3 and last went out at 5, Y costs 1 and last went out at 2. The component rows take
    // these last prices as their unit price.
    AddSku("X", "1", "3", "5");
    AddSku("Y", "1", "1", "2");
    // The list gives the pieces per single bundle, one X and three Y, so two bundles take 2 X and
    // 6 Y. The bundle's own cost is 0.
    AddSku("B", "1", "0", "0",
           QStringLiteral(R"([{"top_outer_iid":"X","top_outer_sid":"1","top_out_num":"1"},)"
                          R"({"top_outer_iid":"Y","top_outer_sid":"1","top_out_num":"3"}])"));
    Trade("T1");
    EXPECT_EQ(Logs(posting.ChuKuByOuterIidSid(TChuKuType::ZiDong, "T1", "O1", "B", "1", "2", "30", QString())),
              (QStringList{QStringLiteral("X/1 2 T 出库成功"), QStringLiteral("Y/1 6 T 出库成功"), QStringLiteral("B/1 2 T 出库成功")}));
    // The order was paid 30 once: the components carry their cost (2 x 3 and 6 x 1), not a second revenue,
    // so the bundle's rows add up to what was paid less what its goods cost.
    EXPECT_EQ(Outlog(), (QStringList{"X/1 2 5 0 -6", "Y/1 6 2 0 -6", "B/1 2 15 30 30"}));
    EXPECT_EQ(Money("SELECT SUM(top_out_payment) FROM top_item_outlog"), "30");
    // The bundle's 30 with no cost of its own, less 6 for X and 6 for Y, gives 18.
    EXPECT_EQ(Money("SELECT SUM(top_pure_profit) FROM top_item_outlog"), "18");
    // Each component row names the bundle it left with in its memo, which is how it can be told
    // from a sale of its own.
    EXPECT_EQ(Dm().QueryValue("SELECT top_admin_memo FROM top_item_outlog WHERE top_outer_iid = 'X'").toString(),
              QStringLiteral("【组合】B/1"));
    EXPECT_EQ(Money("SELECT top_avg_inprice FROM top_item_outlog WHERE top_outer_iid = 'Y'"), "1");
    // Stock falls by the multiplied quantities: X from 10 to 8, Y from 10 to 4. The bundle's own
    // SKU falls by 2 as well.
    EXPECT_EQ(Sku("top_real_num", "X", "1"), "8");
    EXPECT_EQ(Sku("top_real_num", "Y", "1"), "4");
    EXPECT_EQ(Sku("top_real_num", "B", "1"), "8");
    EXPECT_EQ(Sku("top_last_outprice", "B", "1"), "15");
    EXPECT_EQ(Dm().QueryValue("SELECT top_receiver_name FROM top_item_outlog WHERE top_outer_iid = 'B'").toString(),
              QStringLiteral("张三"));

    // The same line again books nothing.
    EXPECT_EQ(Logs(posting.ChuKuByOuterIidSid(TChuKuType::ZiDong, "T1", "O1", "B", "1", "2", "30", QString())),
              (QStringList{QStringLiteral("X/1 2 T 出库成功,已出"), QStringLiteral("Y/1 6 T 出库成功,已出"),
                           QStringLiteral("B/1 2 T 出库成功,已出")}));
    // The repeat still reports success for each SKU with 已出 added, so only the row count and the
    // stock prove that nothing was booked.
    EXPECT_EQ(OutlogCount(), 3);
    EXPECT_EQ(Sku("top_real_num", "X", "1"), "8");

    // X sold on its own: its average stock-out price is that of its own sales, the bundle's rows left out.
    EXPECT_EQ(Logs(posting.ChuKuByOuterIidSid(TChuKuType::ShouGong, "", "", "X", "1", "1", "10", QString())),
              QStringList{QStringLiteral("X/1 1 T 出库成功")});
    // Counting the bundle's X row, 2 pieces with payment 0, would pull this down to 10 / 3 =
    // 3.3333.
    EXPECT_EQ(Sku("top_avg_outprice", "X", "1"), "10");
    EXPECT_EQ(TItemOutlogApi().GetAvgOutPriceByOuterIidSid("X", "1"), "10");
    EXPECT_EQ(Sku("top_real_num", "X", "1"), "7");
}

// Holds one posting open in a transaction while a second connection posts the same line, then lets
// the first commit and checks that the second finds it already booked.
TEST_P(JinXiaoCunTest, TwoPcsPostingTheSameLineAtOnceBookItOnce)
{
    AddSku("I1", "S1", "8");
    Trade("T1");
    // The other PC's posting of the line is in and not committed yet when this PC posts the same line.
    std::unique_ptr<TDbConnection> other = OpenConnection();
    // Opened before the call and ended by the test, so the posted row stays uncommitted after
    // ChuKuByOuterIidSid has returned.
    other->BeginTransaction();
    const QString first = TJinXiaoCunApi(other.get()).ChuKuByOuterIidSid(TChuKuType::ZiDong, "T1", "O1", "I1", "S1", "2", "30", QString());
    EXPECT_EQ(Logs(first), QStringList{QStringLiteral("I1/S1 2 T 出库成功")});
    // Written by the thread and read by the polling loop, hence atomic. The plain string beside it
    // is read only after join.
    std::atomic<bool> done{false};
    QString second;
    std::thread thisPc([&] {
        // The thread opens its own connection, because two transactions can only block each other
        // when they run in separate sessions.
        std::unique_ptr<TDbConnection> own = OpenConnection();
        second = TJinXiaoCunApi(own.get()).ChuKuByOuterIidSid(TChuKuType::ZiDong, "T1", "O1", "I1", "S1", "2", "30", QString());
        done = true;
    });
    if (IsPostgres()) {
        // It waits for the other posting to end instead of booking beside it.
        TAqApi backends(Db());
        // Looks for another session of this test database that is waiting on a lock, which shows
        // that the second posting has reached the blocked point.
        backends.SetSql(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
                                       "pg_backend_pid() AND wait_event_type = 'Lock'"));
        // Polls at most 2000 times with 5 ms pauses, about 10 seconds, and stops early once the
        // thread is seen waiting or has finished.
        for (int i = 0; i < 2000 && !done; ++i) {
            backends.Open();
            if (!backends.Eof())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // An EXPECT rather than an ASSERT: leaving the test here would destroy a thread that has
        // not been joined, and that ends the whole program.
        EXPECT_FALSE(done) << "the second posting did not wait for the first";
    }
    // Must come before the join. The second posting may be waiting for this transaction, and
    // joining first would then never return.
    other->Commit();
    thisPc.join();
    EXPECT_EQ(Logs(second), QStringList{QStringLiteral("I1/S1 2 T 出库成功,已出")});
    EXPECT_EQ(OutlogCount(), 1);
    // One booking of 2 pieces leaves 8 of the 10; a double booking would leave 6.
    EXPECT_EQ(Sku("top_real_num", "I1", "S1"), "8");
}

// Inserts log rows directly, past the posting code and its own check for lines already booked, so
// that the database's rule is tested by itself.
TEST_P(JinXiaoCunTest, TheDatabaseRefusesAnOrderLinesSkuBookedTwice)
{
    // Whatever writes the log (another PC, an older program), the second row of one line's SKU is refused.
    TItemOutlogApi outlog;
    TItemOutlogRecord row;
    row.OuterIid = "I1";
    row.OuterSid = "S1";
    row.OutNum = 1;
    row.Tid = "T1";
    row.Oid = "O1";
    outlog.Insert(row);
    EXPECT_THROW(outlog.Insert(row), EDatabaseError);
    // Another SKU of the same order line is accepted, as it must be for a bundle and its
    // components to share one line.
    row.OuterSid = "S2";
    outlog.Insert(row);
    // Codes that only line up once joined make two lines, not one.
    row.Tid = "T1O1";
    row.Oid = QString();
    // Back to S1, so the row differs from the first one only in how T1 and O1 are divided between
    // the two columns.
    row.OuterSid = "S1";
    outlog.Insert(row);
    // Stock-outs by hand are moves of their own.
    row.Tid = row.Oid = QString();
    outlog.Insert(row);
    outlog.Insert(row);
    // The five are T1/O1 with S1, the same line with S2, the row whose trade is T1O1, and the two
    // by hand.
    EXPECT_EQ(OutlogCount(), 5);
}

// Based on DbTest rather than the shipped-schema fixture, because the test builds a layout that
// has no key column yet.
class OutlogKeyUpgradeTest : public DbTest {};
VELMORA_DB_TEST_SUITE(OutlogKeyUpgradeTest);

TEST_P(OutlogKeyUpgradeTest, RowsBookedBeforeTheLineKeyKeepTheirDataAndTheIndexIsBuilt)
{
    // A log of the earlier layout holding a line booked twice (the fault this key closes) and two
    // stock-outs by hand.
    UpgradeTo(Db(), DefinitionsDocument({{"top_item_outlog", "top_tid", "nvarchar", 100},
                                         {"top_item_outlog", "top_oid", "nvarchar", 100},
                                         {"top_item_outlog", "top_outer_iid", "nvarchar", 200},
                                         {"top_item_outlog", "top_outer_sid", "nvarchar", 200}}));
    // The repeated T1 row matters most: a key made from the four codes would be equal for both
    // rows, and the unique index could not be built.
    for (const char *tid : {"T1", "T1", "", ""})
        Dm().ExecuteSQL("INSERT INTO top_item_outlog (top_tid,top_oid,top_outer_iid,top_outer_sid) VALUES (:t,'O1','I1','S1')",
                        TIsolationLevel::ilUnspecified, {{":t", QString::fromLatin1(tid)}});
    // Adds the key column and its unique index in one upgrade, so the existing rows must have
    // received distinct keys before the index is created.
    UpgradeTo(Db(), DefinitionsDocument({{"top_item_outlog", "top_tid", "nvarchar", 100},
                                         {"top_item_outlog", "top_oid", "nvarchar", 100},
                                         {"top_item_outlog", "top_outer_iid", "nvarchar", 200},
                                         {"top_item_outlog", "top_outer_sid", "nvarchar", 200},
                                         {"top_item_outlog", "top_line_key", "nvarchar", 1000}},
                                        {{"top_item_outlog", "ix_top_item_outlog_line", "UNIQUE INDEX", "top_line_key"}}));
    QStringList keys;
    Dm().QueryList("SELECT top_line_key FROM top_item_outlog ORDER BY top_item_outlog_id", keys, true);
    // Old rows get "#" and their row id as key, which is distinct even where the codes are equal.
    EXPECT_EQ(keys, (QStringList{"#1", "#2", "#3", "#4"}));
    // Reusing a key shows that the index is really in force after the upgrade.
    EXPECT_THROW(Dm().ExecuteSQL("INSERT INTO top_item_outlog (top_line_key) VALUES ('#1')"), EDatabaseError);
}

// With empty trade and order numbers there is nothing to recognise a repeat by, so the same call
// twice means two moves: 10 - 2 - 2 = 6, and an average of 60 / 4 = 15.
TEST_P(JinXiaoCunTest, StockOutsByHandAreBookedEachTime)
{
    AddSku("I1", "S1", "8");
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Logs(posting.ChuKuByOuterIidSid(TChuKuType::ShouGong, "", "", "I1", "S1", "2", "15", QString())),
                  QStringList{QStringLiteral("I1/S1 2 T 出库成功")});
    EXPECT_EQ(OutlogCount(), 2);
    EXPECT_EQ(Sku("top_real_num", "I1", "S1"), "6");
    EXPECT_EQ(Sku("top_avg_outprice", "I1", "S1"), "15");
}

// Code problems come back as a single entry with status F, while a malformed quantity or price
// throws. Neither may leave a log row or change the stock.
TEST_P(JinXiaoCunTest, RefusalsWriteNothing)
{
    AddSku("NOITEM", "S1", "0", "0", QString(), false);
    AddSku("I1", "S1");
    EXPECT_EQ(Logs(posting.ChuKuByOuterIidSid(TChuKuType::ShouGong, "", "", "", "S1", "1", "1", QString())),
              QStringList{QStringLiteral("/S1 1 F 出库失败,一级商家编码为空")});
    EXPECT_EQ(Logs(posting.ChuKuByOuterIidSid(TChuKuType::ShouGong, "", "", "NOITEM", "S1", "1", "1", QString())),
              QStringList{QStringLiteral("NOITEM/S1 1 F 出库失败,一级商家编码不存在")});
    EXPECT_EQ(Logs(posting.ChuKuByOuterIidSid(TChuKuType::ZiDong, "T9", "O9", "I1", "NONE", "1", "1", QString())),
              QStringList{QStringLiteral("I1/NONE 1 F 出库失败,一级、二级商家编码不存在")});
    EXPECT_THROW(posting.ChuKuByOuterIidSid(TChuKuType::ShouGong, "", "", "I1", "S1", "1.5", "1", QString()), EShopException);
    EXPECT_THROW(posting.ChuKuByOuterIidSid(TChuKuType::ShouGong, "", "", "I1", "S1", "1", "abc", QString()), EShopException);
    EXPECT_EQ(OutlogCount(), 0);
    EXPECT_EQ(Sku("top_real_num", "I1", "S1"), "10");
}

// Feeds hand-made rows to the average queries to reach sums that normal postings seldom produce.
// No SKU is seeded, so the averages are read from the logs alone.
TEST_P(JinXiaoCunTest, AveragesOfTheLogs)
{
    TItemOutlogApi outlog;
    TItemInlogApi inlog;
    const auto out = [&](qint64 num, const QString &payment) {
        TItemOutlogRecord r;
        r.OuterIid = "I1";
        r.OuterSid = "S1";
        r.OutNum = num;
        r.OutPayment = Currency::Parse(payment);
        outlog.Insert(r);
    };
    EXPECT_EQ(outlog.GetAvgOutPriceByOuterIidSid("I1", "S1"), "0") << "no records";
    out(2, "10");
    // Quantities 2 and -2 add up to 0, and the average is then given as 0 instead of dividing by
    // it.
    out(-2, "4");
    EXPECT_EQ(outlog.GetAvgOutPriceByOuterIidSid("I1", "S1"), "0") << "a quantity sum of 0";
    // The pieces now add up to 1 and the payments to 10 + 4 + 0 = 14, the huge one being left out.
    out(1, "3000000000");
    EXPECT_EQ(outlog.GetAvgOutPriceByOuterIidSid("I1", "S1"), "14") << "an oversized payment counts as 0";
    // Three pieces in sum, with payments 10 + 4 + 0 - 14 = 0.
    out(2, "-14");
    EXPECT_EQ(outlog.GetAvgOutPriceByOuterIidSid("I1", "S1"), "0") << "a payment sum of 0";
    // The check compares empty trade and order numbers as ordinary values: rows with both empty
    // match, and a trade T finds none.
    EXPECT_TRUE(outlog.CheckTidOidOuterIidSidExist("", "", "I1", "S1"));
    EXPECT_FALSE(outlog.CheckTidOidOuterIidSidExist("T", "", "I1", "S1"));

    TItemInlogRecord r;
    r.OuterIid = "I1";
    r.OuterSid = "S1";
    r.InNum = -1;
    r.InPayment = Currency::Parse("5");
    inlog.Insert(r);
    EXPECT_EQ(inlog.GetAvgInPriceByOuterIidSid("I1", "S1"), "0") << "a quantity sum below 0";
    // The payment of 5 is still set from before, so both rows sum to 10 for -1 + 4 = 3 pieces, or
    // 3.3333.
    r.InNum = 4;
    inlog.Insert(r);
    EXPECT_EQ(inlog.GetAvgInPriceByOuterIidSid("I1", "S1"), "3.3333");
}

// German writes decimals with a comma, so any step that parsed or printed money by the default
// locale would change these amounts.
TEST_P(JinXiaoCunTest, MoneyDoesNotDependOnTheLocale)
{
    AddSku("I1", "S1", "8");
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    posting.RuKuByOuterIidSid("I1", "S1", "2", "10.25", QString());
    posting.ChuKuByOuterIidSid(TChuKuType::ShouGong, "", "", "I1", "S1", "1", "12.5", QString());
    // The default locale belongs to the whole process, so it is put back before the checks run and
    // other tests start.
    QLocale::setDefault(before);
    EXPECT_EQ(Sku("top_last_inprice", "I1", "S1"), "10.25");
    EXPECT_EQ(Sku("top_last_outprice", "I1", "S1"), "12.5");
    // 12.5 - 10.25 = 2.25. The stock-in has replaced the seeded average of 8, which would have
    // given 4.5.
    EXPECT_EQ(Money("SELECT top_pure_profit FROM top_item_outlog"), "2.25");
}

// Runs the controller twice over the same trades. The second run reports the same count and
// statuses but adds no log rows and takes no stock.
TEST_P(JinXiaoCunTest, AutomaticRunBooksOrderLinesOnce)
{
    AddSku("I1", "S1");
    AddSku("I2", "S2");
    Trade("T1");
    Trade("T2");
    Line("T1", "O1", "I1", "S1", 2, "30");
    Line("T1", "O2", "I2", "S2", 1, "9");
    Line("T2", "O3", "I1", "S1", 1, "16");
    QStringList status;
    TLocalSettings settings(QString(), nullptr);
    TAutoChuKuController run(nullptr, &settings);
    run.SetStatusSink([&](const QString &hint, int progress) { status << hint + " " + QString::number(progress); });
    for (int i = 0; i < 2; ++i) {
        // Set again on each pass because a run empties the list, and a run without a list works on
        // the user's selection instead.
        run.SetTidList({"T1", "T2"});
        EXPECT_EQ(run.Run(), 3);
        EXPECT_TRUE(run.TidList().isEmpty());
        EXPECT_EQ(Rows("SELECT top_oid FROM top_order WHERE top_chuku_status = 1 ORDER BY top_oid"), (QStringList{"O1", "O2", "O3"}));
        EXPECT_EQ(Rows("SELECT DISTINCT top_chuku_log FROM top_order"), QStringList{QStringLiteral("出库成功")});
        EXPECT_EQ(OutlogCount(), 3) << "run " << i;
        // I1 leaves with 2 pieces in T1 and 1 in T2, so 10 becomes 7 and stays there after the
        // second run.
        EXPECT_EQ(Sku("top_real_num", "I1", "S1"), "7");
    }
    // Only the first run's five messages are compared. The percentage is cut, not rounded (2 of 3
    // gives 66), and an empty hint with 0 closes the run.
    EXPECT_EQ(status.mid(0, 5), (QStringList{QStringLiteral("正在自动出库，请稍候(0/3)…… 0"), QStringLiteral("正在自动出库，请稍候(1/3)…… 33"),
                                              QStringLiteral("正在自动出库，请稍候(2/3)…… 66"), QStringLiteral("正在自动出库，请稍候(3/3)…… 100"), " 0"}));
    EXPECT_EQ(run.Caption(), QStringLiteral("出库中"));
}

// Trades locked by u1 form the selection. T4 belongs to u2 and is reached only by naming it, T1
// and T2 carry excluded flags, and T5 has a SKU that does not exist.
TEST_P(JinXiaoCunTest, AutomaticRunWithoutListBooksTheSelectionAndSkipsFlags)
{
    TableApiSession::SetUserIdSource([] { return QStringLiteral("u1"); });
    AddSku("I1", "S1");
    Trade("T0", "0", "u1");
    Trade("T1", "1", "u1");
    Trade("T2", "2", "u1");
    Trade("T3", "3", "u1");
    Trade("T4", "0", "u2");
    Trade("T5", "0", "u1");
    for (const char *t : {"T0", "T1", "T2", "T3", "T4"})
        Line(t, QString(t) + "-1", "I1", "S1", 1, "10");
    Line("T5", "T5-1", "I1", "NONE", 1, "10");
    TLocalSettings settings(QString(), nullptr);
    settings.SetByPath("Store.ManuOutFlags", TJson("1,2"));
    TAutoChuKuController run(nullptr, &settings);
    run.SetTidList({"T4"});
    EXPECT_EQ(run.Run(), 1);
    // The count covers the lines handled, not those booked: T0 and T3 succeed, and T5 is counted
    // although it fails.
    EXPECT_EQ(run.Run(), 3) << "a run without a list books the user's selection";
    // The user source is shared by the whole session class, so it is cleared to keep u1 out of
    // later tests.
    TableApiSession::SetUserIdSource(nullptr);
    EXPECT_EQ(Rows("SELECT top_tid FROM top_item_outlog ORDER BY top_tid"), (QStringList{"T0", "T3", "T4"}));
    EXPECT_EQ(Rows("SELECT top_tid FROM top_order WHERE top_chuku_status = 1 ORDER BY top_tid"), (QStringList{"T0", "T3", "T4"}));
    const QString log = Dm().QueryValue("SELECT top_chuku_log FROM top_order WHERE top_tid = 'T5'").toString();
    EXPECT_TRUE(log.startsWith(QStringLiteral("出库失败: [{"))) << log.toStdString();
    // A failed line keeps status 0 and stores the reason in its log.
    EXPECT_EQ(Dm().QueryValue("SELECT top_chuku_status FROM top_order WHERE top_tid = 'T5'").toInt(), 0);
}

// Needs no database. Blanks around a number are accepted, but a single entry that is empty or not
// a whole number discards the whole list, including its valid numbers.
TEST(AutoChuKuController, OnlyAListOfWholeNumbersFiltersFlags)
{
    EXPECT_EQ(TAutoChuKuController::ManuOutFlags(" 1, 2"), (QStringList{"1", "2"}));
    EXPECT_TRUE(TAutoChuKuController::ManuOutFlags("").isEmpty());
    EXPECT_TRUE(TAutoChuKuController::ManuOutFlags("1) OR (1=1").isEmpty());
    EXPECT_TRUE(TAutoChuKuController::ManuOutFlags("1,,2").isEmpty());
}

VELMORA_DB_TEST_SUITE(JinXiaoCunTest);
