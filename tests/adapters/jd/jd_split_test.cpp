// An order the seller split locally, split on JD too, on SQLite and PostgreSQL: the request's elements in
// JD's order with one group per local order, the local orders with all their rows and attributes renamed
// to JD's child numbers, copies and hand-made orders left out, a refusal that leaves the tables as they
// were, and the waybill numbers of a shipped order replaced.
#include "adapters/jd/jd_split_order_service.h"
#include "data/query/aq_api.h"
#include "jd_db_sim_test.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_service.h"
#include "vendor_sim/jd_orders.h"

#include <gtest/gtest.h>

#include <QXmlStreamReader>

namespace {

// The tests drive JD's split service against a simulated JD shop and a local database, then
// compare the two sides. SetUp picks one simulated JD order and its SKUs, and Trade and Line
// insert local rows that point back to that order. SplitLocally combines these rows into a
// finished local split and sets the numbers a and b, so it must run before a test reads them.
// PushSplited then returns pairs of local number and child number, and the tests check the
// recorded request, the renamed rows and the simulator's own order list.
class JdSplitTest : public JdDbSimTest {
protected:
    void SetUp() override
    {
        // A skip raised inside the base SetUp ends just that function, so IsSkipped has to be
        // asked here before the simulator and the service are touched.
        JdDbSimTest::SetUp();
        if (IsSkipped())
            return;
        sim.WithState([](TSimState &state) { TSimJdOrders::Configure(state, 4, 5, 3); });
        sim.WithState([&](TSimState &state) {
            jdId = TSimJdOrders::OrderIds(state)[0];
            const TJson lines = TSimJdOrders::Order(state, jdId)["itemInfoList"];
            for (int i = 0; i < lines.Count(); ++i)
                skus << lines[i].ValueByName("skuId");
        });
        // SplitLocally indexes skus[0] to skus[2], so any other line count must stop the test
        // here.
        ASSERT_EQ(skus.size(), 3);
        split = Supports<ISplitOrderService>(shop);
        // A fatal failure in SetUp keeps the test body from running, so no test dereferences an
        // empty split.
        ASSERT_TRUE(split);
    }
    // Inserts one trade row plus one attribute row for it. The source is jdId for every trade, the
    // JD order's own row included, so just the top_trade_from value tells a split order from a
    // copy.
    void Trade(const QString &tid, const QString &from)
    {
        TAqApi(Db())
            .SetSql(QStringLiteral("insert into top_trade (top_tid,top_source_tid,top_trade_from,top_xuhao) values (:tid,:source,:from,1)"))
            .Bind(":tid", tid)
            .Bind(":source", jdId)
            .Bind(":from", from)
            .ExecSql();
        // The attribute is tied to its trade by the text in src_key, so renaming the trade has to
        // rename this row as well.
        TAqApi(Db())
            .SetSql(QStringLiteral("insert into top_attrs (src_table,src_key,type_id,val) values ('top_trade',:tid,302,'1')"))
            .Bind(":tid", tid)
            .ExecSql();
    }
    void Line(const QString &tid, const QString &sku, int num)
    {
        TAqApi(Db())
            .SetSql(QStringLiteral("insert into top_order (top_tid,top_sku_id,top_num,top_xuhao) values (:tid,:sku,:num,1)"))
            .Bind(":tid", tid)
            .Bind(":sku", sku)
            .Bind(":num", num)
            .ExecSql();
    }
    // Table and column names cannot be bound as parameters and are put into the text, so callers
    // pass fixed names. The value is bound and may hold quotes.
    int Rows(const QString &table, const QString &column, const QString &value)
    {
        return Dm().QueryValue(QStringLiteral("select count(*) from %1 where %2=:v").arg(table, column), {{QStringLiteral(":v"), value}}).toInt();
    }
    // The local orders of the split: the first of two rows, the second of one; a copy beside them.
    void SplitLocally(const QString &first = QString(), const QString &second = QString())
    {
        // An empty argument selects the default number, for example jdId followed by -1. The
        // chosen numbers stay in a and b for the checks.
        a = first.isEmpty() ? jdId + QStringLiteral("-1") : first;
        b = second.isEmpty() ? jdId + QStringLiteral("-2") : second;
        Trade(jdId, QStringLiteral("Download"));
        Trade(a, QStringLiteral("ChaiFen"));
        Line(a, skus[0], 1);
        Line(a, skus[1], 2);
        Trade(b, QStringLiteral("ChaiFen"));
        Line(b, skus[2], 1);
        // The copy has the same source order and the same SKU as the second local order, so a
        // selection by source alone would wrongly include it. With it top_order holds 2 + 1 + 1 =
        // 4 rows.
        Trade(jdId + QStringLiteral("-copy"), QStringLiteral("CopyAdd"));
        Line(jdId + QStringLiteral("-copy"), skus[2], 1);
    }

    QString jdId, a, b;
    QStringList skus;
    std::shared_ptr<ISplitOrderService> split;
};

TEST_P(JdSplitTest, EveryLocalOrderBecomesOneChildOfJdWithAllItsRowsInOneGo)
{
    SplitLocally();
    const auto pairs = split->PushSplited(jdId);
    ASSERT_EQ(pairs.size(), 2u);
    const QString childA = QString::number(TSimJdOrders::FirstChildId), childB = QString::number(TSimJdOrders::FirstChildId + 1);
    // The pairs follow the local orders: a gets the first child number and b the next one.
    EXPECT_EQ(pairs[0], std::make_pair(a, childA));
    EXPECT_EQ(pairs[1], std::make_pair(b, childB));

    // The request, element by element.
    QXmlStreamReader xml(sim.RequestsFor(QStringLiteral("JingdongPopOrderOrderSplitCommitXmlApi")).last().Param(QStringLiteral("param")));
    QStringList elements;
    QString systemId;
    // readElementText consumes the text and the end tag of systemId, so the loop goes on with the
    // next sibling element.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            elements << xml.name().toString();
            if (elements.last() == QLatin1String("systemId"))
                systemId = xml.readElementText();
        }
    }
    // atEnd also turns true on a parse error, so without this check a broken document would look
    // like a short one.
    ASSERT_FALSE(xml.hasError());
    // The first group holds two SkuInfo elements for the two rows of a, the second holds one for
    // b. A third group would mean that the copy was sent too.
    EXPECT_EQ(elements.join(u' '),
              "OrderSplitApplyParam orderId systemName systemId type skuGroups "
              "SkuGroup skuInfoList SkuInfo skuId num SkuInfo skuId num groupContent "
              "SkuGroup skuInfoList SkuInfo skuId num groupContent code desc");
    EXPECT_EQ(systemId.size(), 32);

    // Both rows of the first local order took its child number, with its attributes; the copy did not.
    EXPECT_EQ(Rows(QStringLiteral("top_order"), QStringLiteral("top_tid"), childA), 2);
    // No row is left under the old number, which shows that the rows were renamed and not
    // duplicated.
    EXPECT_EQ(Rows(QStringLiteral("top_order"), QStringLiteral("top_tid"), a), 0);
    EXPECT_EQ(Rows(QStringLiteral("top_order"), QStringLiteral("top_tid"), childB), 1);
    // The source number moves to the child as well; before the split it was jdId.
    EXPECT_EQ(Rows(QStringLiteral("top_trade"), QStringLiteral("top_source_tid"), childA), 1);
    EXPECT_EQ(Rows(QStringLiteral("top_attrs"), QStringLiteral("src_key"), childA), 1);
    EXPECT_EQ(Rows(QStringLiteral("top_attrs"), QStringLiteral("src_key"), a), 0);
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("select top_trade_from from top_trade where top_tid=:t"), {{QStringLiteral(":t"), childB}}).toString(),
              "ChaiFen");
    EXPECT_EQ(Rows(QStringLiteral("top_trade"), QStringLiteral("top_tid"), jdId + QStringLiteral("-copy")), 1);
    // JD lists the children in place of the order.
    QStringList ids;
    sim.WithState([&](TSimState &state) { ids = TSimJdOrders::OrderIds(state); });
    EXPECT_FALSE(ids.contains(jdId));
    EXPECT_TRUE(ids.contains(childA) && ids.contains(childB));
}

TEST_P(JdSplitTest, LocalNumbersWithQuotesAreValuesNotStatements)
{
    // Pasted into SQL text, the first number would break the quoting and the second would end the
    // statement and delete the order rows.
    SplitLocally(jdId + QStringLiteral("-'a'"), jdId + QStringLiteral("-b';delete from top_order;--"));
    const auto pairs = split->PushSplited(jdId);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(Rows(QStringLiteral("top_order"), QStringLiteral("top_tid"), pairs[0].second), 2);
    EXPECT_EQ(Rows(QStringLiteral("top_order"), QStringLiteral("top_tid"), pairs[1].second), 1);
    // Two rows of a, one of b and one of the copy make 4, so the delete inside the second number
    // did not run.
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("select count(*) from top_order")).toInt(), 4);
}

TEST_P(JdSplitTest, ARefusedSplitLeavesTheLocalOrdersAsTheyWere)
{
    SplitLocally();
    // The simulator now refuses the split call, so PushSplited throws. The checks after it cover
    // lines, trades and attributes, one table each.
    SetJdError(QStringLiteral("JingdongPopOrderOrderSplitCommitXmlApi"));
    EXPECT_THROW(split->PushSplited(jdId), EShopException);
    EXPECT_EQ(Rows(QStringLiteral("top_order"), QStringLiteral("top_tid"), a), 2);
    EXPECT_EQ(Rows(QStringLiteral("top_trade"), QStringLiteral("top_tid"), b), 1);
    EXPECT_EQ(Rows(QStringLiteral("top_attrs"), QStringLiteral("src_key"), a), 1);
}

TEST_P(JdSplitTest, OneLocalOrderOrOnlyCopiesSendNothing)
{
    // A single split order gives JD nothing to divide. The three further trades share the source
    // order and have lines, so their origin alone keeps them out.
    Trade(jdId + QStringLiteral("-1"), QStringLiteral("ChaiFen"));
    Line(jdId + QStringLiteral("-1"), skus[0], 1);
    for (const char *from : {"CopyAdd", "AdminAdd", "ImportExcel"}) {
        Trade(jdId + u'-' + QString::fromLatin1(from), QString::fromLatin1(from));
        Line(jdId + u'-' + QString::fromLatin1(from), skus[1], 1);
    }
    EXPECT_TRUE(split->PushSplited(jdId).empty());
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongPopOrderOrderSplitCommitXmlApi")), 0);
}

TEST_P(JdSplitTest, TheWaybillsOfAShippedOrderAreReplacedWithJdsCourierIds)
{
    // The order has to be shipped before its waybills can be replaced. 2087 is the courier id used
    // here and comes back below for the code jd.
    ASSERT_TRUE(shop->GetOrderService()->CreateOrder(jdId)->Send(2087, QStringLiteral("JD0100")));
    const auto updater = Supports<IOrderWaybillUpdater>(shop);
    ASSERT_TRUE(updater);
    TOrderSimpleWaybillData known;
    known.CompanyCode = QStringLiteral("jd");
    known.WaybillNos = {QStringLiteral("JD0101"), QStringLiteral("JD0102")};
    known.PackageNum = 2;
    known.Scope = 1;
    // PackageNum and Scope stay unset here, which shows what is sent for them by default.
    TOrderSimpleWaybillData unknown;
    unknown.CompanyCode = QStringLiteral("NOSUCHCOURIER");
    unknown.WaybillNos = {QStringLiteral("X1")};
    updater->ReplaceWaybillNo(jdId, {known, unknown});
    const TJson sent = sim.RequestsFor(QStringLiteral("JingdongPopOrderSopLogisticsUpdate")).last().params;
    EXPECT_EQ(sent["oneGlobalOrderModelNoLogistic"].ValueByName("orderId"), jdId);
    const TJson &list = sent["logisticsGlobalModelList"];
    // An unknown courier code does not drop its entry: it is sent with courier id 0. Its unset
    // package count reads as empty text and its unset scope as 0.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0].IntByName("logiCoprId"), 2087);
    EXPECT_EQ(list[0].ValueByName("packageNum"), "2");
    EXPECT_EQ(list[0].ValueByName("logiScope"), "1");
    EXPECT_EQ(list[0]["logiNoList"].Count(), 2);
    EXPECT_EQ(list[1].IntByName("logiCoprId"), 0);
    EXPECT_EQ(list[1].ValueByName("packageNum"), "");
    EXPECT_EQ(list[1].ValueByName("logiScope"), "0");
}

// TEST_P bodies run once the suite is instantiated, so this line is what puts the tests above on
// the databases.
VELMORA_DB_TEST_SUITE(JdSplitTest);

} // namespace
