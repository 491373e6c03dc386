// The customer list on both backends: orders imported as customers numbered by nick, mobile and e-mail,
// the grouped list with counts and sums, the filters and the search with every value bound, categories
// with quotes, and the two questions before the list is emptied.
#include "settings/crm_trade.h"

#include "data/db_test.h"
#include "data/query/aq_api.h"
#include "setup_prompts.h"

#include <QStandardItemModel>
#include <QTemporaryDir>

namespace {

// Imports five orders of three buyers as customers and checks what the controller then lists,
// filters, marks, deletes and exports. The fixture writes the orders to the trade table. A test
// first imports them and then fills the grid with a listing, filter or search. Marking, deleting
// and exporting take row numbers of that grid, so they depend on what was listed last. Recorded
// prompts supply the answers and keep the messages shown.
class CrmTradeTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        // After a skip no orders are written and the controller stays null.
        if (IsSkipped())
            return;
        // 买家甲 three times (60 + 50 + 10), 买家乙 once (300), 买家丙 once in another province (20).
        Order(QStringLiteral("T1"), QStringLiteral("买家甲"), QStringLiteral("13800000001"), QStringLiteral("浙江省"), 60);
        Order(QStringLiteral("T2"), QStringLiteral("买家甲"), QStringLiteral("13800000001"), QStringLiteral("浙江省"), 50);
        Order(QStringLiteral("T3"), QStringLiteral("买家乙"), QStringLiteral("13800000002"), QStringLiteral("浙江省"), 300);
        Order(QStringLiteral("T4"), QStringLiteral("买家甲"), QStringLiteral("13800000001"), QStringLiteral("浙江省"), 10);
        Order(QStringLiteral("T5"), QStringLiteral("买家丙"), QStringLiteral("13800000003"), QStringLiteral("广东省"), 20);
        FController = std::make_unique<TCrmTradeController>(Db(), FPrompts);
    }
    // Writes one unsent order with a fixed shop, city and empty e-mail. The shop and status matter
    // to the ShopAndStatus filter case, which expects every buyer to match.
    void Order(const QString &tid, const QString &buyer, const QString &mobile, const QString &state, int payment)
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("INSERT INTO top_trade (top_tid,top_xuhao,top_seller_nick,top_shop_kind,top_status,top_buyer_nick,"
                                "top_masked_recv_mobile,top_receiver_state,top_receiver_city,top_payment,top_trade_from,"
                                "top_buyer_email) VALUES (:tid,1,'小店','Top','WAIT_SELLER_SEND_GOODS',:buyer,:mobile,:state,"
                                "'杭州市',:payment,'TAOBAO','')"))
            .Bind(":tid", tid).Bind(":buyer", buyer).Bind(":mobile", mobile).Bind(":state", state).Bind(":payment", payment)
            .ExecSql();
    }
    // "xuhao|nick|count|sum" of every listed customer.
    QStringList Customers()
    {
        QStringList rows;
        QStandardItemModel &grid = FController->Grid();
        // Column 1 is left out; the other four are enough to tell the customers apart.
        for (int r = 0; r < grid.rowCount(); ++r)
            rows << QStringLiteral("%1|%2|%3|%4").arg(grid.item(r, 0)->text(), grid.item(r, 2)->text(), grid.item(r, 3)->text(),
                                                      grid.item(r, 4)->text());
        return rows;
    }

    // Declared before the controller that is given it, so it is destroyed after it.
    TRecordedSetupPrompts FPrompts;
    std::unique_ptr<TCrmTradeController> FController;
};

TEST_P(CrmTradeTest, ImportedOrdersListEachBuyerOnceWithCountAndSum)
{
    TCrmTradeApi api(Db());
    // Nothing is imported yet, so the first number handed out is 1.
    EXPECT_EQ(api.CheckSameBuyerNickReceiverMobileBuyerEmailTidExistAndGetXuhao(QStringLiteral("买家甲"), QStringLiteral("1"), QString()), 1);
    // The result counts orders, not customers: five orders become three customers.
    EXPECT_EQ(FController->ImportOrders(), 5);
    // A second import adds nothing.
    EXPECT_EQ(FController->ImportOrders(), 0);
    EXPECT_TRUE(api.CheckTopTidExist(QStringLiteral("T4")));
    // A buyer who is already known gets the existing number back.
    EXPECT_EQ(api.CheckSameBuyerNickReceiverMobileBuyerEmailTidExistAndGetXuhao(QStringLiteral("买家甲"), QStringLiteral("13800000001"), QString()), 1);
    // Numbers 1 to 3 are taken, so an unknown buyer gets 4.
    EXPECT_EQ(api.CheckSameBuyerNickReceiverMobileBuyerEmailTidExistAndGetXuhao(QStringLiteral("新买家"), QString(), QString()), 4);
    FController->ShowAll();
    // The three orders of the first buyer add up as 60 + 50 + 10 = 120.
    EXPECT_EQ(Customers(), (QStringList{QStringLiteral("1|买家甲|3|120"), QStringLiteral("2|买家乙|1|300"),
                                        QStringLiteral("3|买家丙|1|20")}));
    EXPECT_EQ(FController->Grid().headerData(3, Qt::Horizontal).toString(), QStringLiteral("总购买次数"));
    // The distribution counts orders, so the first province has 4 from two buyers, and the larger
    // count comes first.
    EXPECT_EQ(FController->Distribution(QStringLiteral("top_receiver_state")),
              (QList<QPair<QString, int>>{{QStringLiteral("浙江省"), 4}, {QStringLiteral("广东省"), 1}}));
    // An argument that is not a plain column name gives an empty list.
    EXPECT_TRUE(FController->Distribution(QStringLiteral("top_tid) FROM top_trade --")).isEmpty());
}

// One filter with the rows it should leave, written as Customers() returns them and in grid order.
// The name only labels a failure.
struct CrmFilterCase {
    const char *name;
    TCrmFilter filter;
    QStringList customers;
};

// The filters are filled by position: shop, status label, count operator and number, amount
// operator and number, and the provinces last. Reordering the fields of TCrmFilter would shift
// these values. An unknown status label matches nobody, while a number that is not all digits
// drops its condition, so all three customers stay. In CountAndAmount the second buyer passes the
// amount with 300 but fails the count with 1.
const CrmFilterCase kCrmFilters[] = {
    {"CountAndAmount", {{}, {}, QStringLiteral(">="), QStringLiteral("2"), QStringLiteral(">"), QStringLiteral("100"), {}, {}},
     {QStringLiteral("1|买家甲|3|120")}},
    {"CountAlone", {{}, {}, QStringLiteral("="), QStringLiteral("1"), {}, {}, {}, {}},
     {QStringLiteral("2|买家乙|1|300"), QStringLiteral("3|买家丙|1|20")}},
    {"AmountAlone", {{}, {}, {}, {}, QStringLiteral("<"), QStringLiteral("100"), {}, {}}, {QStringLiteral("3|买家丙|1|20")}},
    {"Province", {{}, {}, {}, {}, {}, {}, {}, {QStringLiteral("广东省"), QStringLiteral("北京")}}, {QStringLiteral("3|买家丙|1|20")}},
    {"ShopAndStatus", {QStringLiteral("小店"), QStringLiteral("买家已付款"), {}, {}, {}, {}, {}, {}},
     {QStringLiteral("1|买家甲|3|120"), QStringLiteral("2|买家乙|1|300"), QStringLiteral("3|买家丙|1|20")}},
    {"StatusNoLabel", {{}, QStringLiteral("不存在"), {}, {}, {}, {}, {}, {}}, {}},
    {"NumberNotDigits", {{}, {}, QStringLiteral(">"), QStringLiteral("1 OR 1=1"), {}, {}, {}, {}},
     {QStringLiteral("1|买家甲|3|120"), QStringLiteral("2|买家乙|1|300"), QStringLiteral("3|买家丙|1|20")}},
};

TEST_P(CrmTradeTest, FiltersKeepTheCustomersThatMatch)
{
    FController->ImportOrders();
    for (const CrmFilterCase &c : kCrmFilters) {
        // Each filter starts again from all customers and does not narrow the previous result, so
        // the cases do not depend on their order.
        FController->Filter(c.filter);
        EXPECT_EQ(Customers(), c.customers) << c.name;
    }
}

TEST_P(CrmTradeTest, CategoriesWithQuotesAreStoredFilteredAndSearched)
{
    FController->ImportOrders();
    FController->ShowAll();
    // With no rows chosen nothing is stored and the user is told why.
    EXPECT_FALSE(FController->MarkCustomKind({}, QStringLiteral("x")));
    EXPECT_EQ(FPrompts.informed.last(), QStringLiteral("没有勾选订单,操作终止"));
    // Rows 0 and 2 are customers 1 and 3. The blanks around the category are trimmed before it is
    // stored.
    ASSERT_TRUE(FController->MarkCustomKind({0, 2}, QStringLiteral(" O'Brien的客户 ")));
    // Two customers carry the category, but it is offered once.
    EXPECT_EQ(FController->CustomKinds(), QStringList{QStringLiteral("O'Brien的客户")});
    TCrmFilter byKind;
    byKind.CustomKind = QStringLiteral("O'Brien的客户");
    FController->Filter(byKind);
    EXPECT_EQ(Customers(), (QStringList{QStringLiteral("1|买家甲|3|120"), QStringLiteral("3|买家丙|1|20")}));

    // The search also covers the category and ignores case, on both backends.
    FController->Search(QStringLiteral("o'brien"));
    EXPECT_EQ(Customers(), (QStringList{QStringLiteral("1|买家甲|3|120"), QStringLiteral("3|买家丙|1|20")}));
    // The percent sign is searched for as a character. Taken as a wildcard it would list everyone.
    FController->Search(QStringLiteral("%"));
    EXPECT_TRUE(Customers().isEmpty());
    // Part of a mobile number is enough, and only the second buyer's contains 0002.
    FController->Search(QStringLiteral("0002"));
    EXPECT_EQ(Customers(), QStringList{QStringLiteral("2|买家乙|1|300")});
    // An empty box changes nothing.
    FController->Search(QStringLiteral("  "));
    EXPECT_EQ(Customers(), QStringList{QStringLiteral("2|买家乙|1|300")});
}

TEST_P(CrmTradeTest, ClearingAsksTwiceAndDeletingTakesTheWholeCustomer)
{
    FController->ImportOrders();
    FController->ShowAll();
    // Row 0 is the buyer with three orders, so five stored rows become two.
    FController->DeleteCustomers({0});
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT COUNT(*) FROM top_crm_trade")).toInt(), 2);
    // A no to the first question ends it, and below, a yes followed by a no does too. The two rows
    // must survive both attempts.
    FPrompts.answers = {false};
    EXPECT_FALSE(FController->ClearAll());
    FPrompts.answers = {true, false};
    EXPECT_FALSE(FController->ClearAll());
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT COUNT(*) FROM top_crm_trade")).toInt(), 2);
    FPrompts.answers = {true, true};
    EXPECT_TRUE(FController->ClearAll());
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT COUNT(*) FROM top_crm_trade")).toInt(), 0);
    // The grid is emptied together with the table, so no deleted customer stays on screen.
    EXPECT_EQ(FController->Grid().rowCount(), 0);
}

TEST_P(CrmTradeTest, MobilesAreExportedSortedAndOnce)
{
    QTemporaryDir dir;
    FController->ImportOrders();
    FController->ShowAll();
    // The name has no extension; the export adds .txt, as the file opened below shows.
    FPrompts.fileName = dir.filePath(QStringLiteral("手机"));
    // The rows are passed out of order, yet the file is sorted. The first buyer has three orders
    // and still gets one line, and each line ends in CR LF.
    ASSERT_TRUE(FController->ExportMobiles({2, 0, 1}));
    QFile file(dir.filePath(QStringLiteral("手机.txt")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("13800000001\r\n13800000002\r\n13800000003\r\n"));
    // An empty file name means that none was chosen, so the export fails with a message.
    FPrompts.fileName.clear();
    EXPECT_FALSE(FController->ExportMobiles({0}));
    EXPECT_EQ(FPrompts.informed.last(), QStringLiteral("导出失败"));
}

VELMORA_DB_TEST_SUITE(CrmTradeTest);

}  // namespace
