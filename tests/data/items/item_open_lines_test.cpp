// What a changed catalogue row carries into the lines of orders not yet shipped, on both backends: the
// short title, the bar code, the weight and volume of each line by its own quantity and every order's
// totals as the sums of all its lines; shipped orders keep theirs.
#include "data/items/item_open_lines.h"

#include "db_test.h"
#include "schema_test_support.h"

namespace {

// Rows are written with plain SQL rather than through the order API, so a test fixes the stored
// weights and totals itself and any later change comes from TItemOpenLines.
class ItemOpenLinesTest : public ShippedDbTest {
protected:
    // Volume starts at 0 and the title is fixed to 裙, which the short title test relies on when it
    // finds lines by title. The weight goes through CurrencyToDb so the column holds money in the
    // form the backend expects.
    void Line(const char *tid, const char *oid, const char *status, const char *iid, const char *sid, int num, const char *weight = "0")
    {
        Dm().ExecuteSQL(QStringLiteral("INSERT INTO top_order (top_tid,top_oid,top_status,top_outer_iid,top_outer_sid,top_num,"
                                       "top_title,top_weight,top_volumn,top_num_iid) VALUES (:t,:o,:s,:i,:d,:n,'裙',:w,0,'')"),
                        TIsolationLevel::ilUnspecified,
                        {{":t", QString::fromLatin1(tid)}, {":o", QString::fromLatin1(oid)}, {":s", QString::fromLatin1(status)},
                         {":i", QString::fromLatin1(iid)}, {":d", QString::fromLatin1(sid)}, {":n", num},
                         {":w", TSqlDialect::CurrencyToDb(Currency::Parse(QString::fromLatin1(weight)))}});
    }
    // Totals start at 0 whatever the lines hold, so a non-zero total later shows that the order
    // was summed again.
    void Trade(const char *tid)
    {
        Dm().ExecuteSQL(QStringLiteral("INSERT INTO top_trade (top_tid,top_source_tid,top_weight,top_volumn) VALUES (:t,:t,0,0)"),
                        TIsolationLevel::ilUnspecified, {{":t", QString::fromLatin1(tid)}});
    }
    // CurrencyFromDb hides how a backend returns money, so both can be compared with the same
    // plain text such as 0.5.
    QString Money(const QString &sql) { return TSqlDialect::CurrencyFromDb(Dm().QueryValue(sql)).ToString(); }
    QString Text(const QString &sql) { return Dm().QueryValue(sql).toString(); }
};

} // namespace

TEST_P(ItemOpenLinesTest, ASkusWeightAndVolumeReachItsOpenLinesAndTheirOrdersTotals)
{
    Trade("T1");
    Trade("T2");
    // T1: two lines of the SKU and one of another (weight 1.5), T2 shipped.
    Line("T1", "O1", "WAIT_SELLER_SEND_GOODS", "M1", "R", 2);
    Line("T1", "O2", "WAIT_BUYER_PAY", "M1", "R", 3);
    Line("T1", "O3", "WAIT_SELLER_SEND_GOODS", "M2", "X", 1, "1.5");
    // The stored weight 9 disagrees with T2's total of 0 on purpose: if T2 were summed again, its
    // total would turn into 9 and the last check on T2 would fail.
    Line("T2", "O4", "WAIT_BUYER_CONFIRM_GOODS", "M1", "R", 1, "9");
    TItemOpenLines::TSkuValues values;
    values.Weight = Currency::Parse("0.25");
    values.Volume = Currency::Parse("2");
    values.BarCode = QStringLiteral("690123");
    // The result counts the changed lines: O1 and O2 match, O3 is another SKU and O4 has shipped.
    EXPECT_EQ(TItemOpenLines().SetSkuValues(QStringLiteral("M1"), QStringLiteral("R"), values), 2);
    EXPECT_EQ(Money("SELECT top_weight FROM top_order WHERE top_oid = 'O1'"), QStringLiteral("0.5"));
    EXPECT_EQ(Money("SELECT top_weight FROM top_order WHERE top_oid = 'O2'"), QStringLiteral("0.75"));
    EXPECT_EQ(Money("SELECT top_volumn FROM top_order WHERE top_oid = 'O2'"), QStringLiteral("6"));
    // 2 × 0.25 + 3 × 0.25 + 1.5 from O3 = 2.75, so the total also takes in lines the change did
    // not touch. Volume is 2 × 2 + 3 × 2 + 0 = 10.
    EXPECT_EQ(Money("SELECT top_weight FROM top_trade WHERE top_tid = 'T1'"), QStringLiteral("2.75"));
    EXPECT_EQ(Money("SELECT top_volumn FROM top_trade WHERE top_tid = 'T1'"), QStringLiteral("10"));
    EXPECT_EQ(Text("SELECT top_bar_code FROM top_order WHERE top_oid = 'O1'"), QStringLiteral("690123"));
    EXPECT_EQ(Money("SELECT top_weight FROM top_order WHERE top_oid = 'O4'"), QStringLiteral("9")) << "a shipped line keeps its weight";
    EXPECT_EQ(Money("SELECT top_weight FROM top_trade WHERE top_tid = 'T2'"), QStringLiteral("0"));

    // Only the bar code: the weights stay.
    TItemOpenLines::TSkuValues barOnly;
    // Weight and Volume stay unset, which must mean "leave alone" and not "set to zero".
    barOnly.BarCode = QStringLiteral("690999");
    EXPECT_EQ(TItemOpenLines().SetSkuValues(QStringLiteral("M1"), QStringLiteral("R"), barOnly), 2);
    EXPECT_EQ(Money("SELECT top_weight FROM top_order WHERE top_oid = 'O1'"), QStringLiteral("0.5"));
    EXPECT_EQ(TItemOpenLines().SetSkuValues(QStringLiteral("M1"), QStringLiteral("R"), {}), 0) << "both options off: nothing";
}

TEST_P(ItemOpenLinesTest, AShortTitleReachesTheOpenLinesOfTheOuterIdOrOfTheTitle)
{
    Line("T1", "O1", "WAIT_SELLER_SEND_GOODS", "M1", "R", 1);
    Line("T1", "O2", "TRADE_FINISHED", "M1", "R", 1);
    Line("T2", "O3", "WAIT_SELLER_SEND_GOODS", "", "", 1);
    // One line, O1: O2 is finished, and O3 has the same title but no outer id, so a given outer id
    // is not widened by the title.
    EXPECT_EQ(TItemOpenLines().SetShortTitle(QStringLiteral("M1"), QStringLiteral("裙"), QStringLiteral("短裙")), 1);
    EXPECT_EQ(Text("SELECT top_short_title FROM top_order WHERE top_oid = 'O1'"), QStringLiteral("短裙"));
    EXPECT_EQ(Text("SELECT COALESCE(top_short_title,'') FROM top_order WHERE top_oid = 'O2'"), QString());
    // An item without an outer id: its lines by the old title.
    EXPECT_EQ(TItemOpenLines().SetShortTitle(QString(), QStringLiteral("裙"), QStringLiteral("裙子")), 2);
    // The count of 2 takes in O1 as well as O3: the search by title also reaches a line that has
    // an outer id and already carries a short title.
    EXPECT_EQ(Text("SELECT top_short_title FROM top_order WHERE top_oid = 'O3'"), QStringLiteral("裙子"));
}

VELMORA_DB_TEST_SUITE(ItemOpenLinesTest);
