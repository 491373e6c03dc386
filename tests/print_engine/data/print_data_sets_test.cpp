// The datasets a template reads for the group being printed, on both backends: "店铺", "订单" and "商品"
// under their field aliases, udsOrderItemList with one record per unit, the shipped packing list over a
// group, and several groups appended, each read in a few statements.
#include "print_test.h"

#include "print_engine/data/print_data_sets.h"
#include "report/report_templates.h"

namespace {

// Group 81 has three goods lines with 6 units in all and group 82 has one line with 1 unit. Each
// group also has a second order without lines, so the tests can tell which order a field was read
// from.
class PrintDataSetsTest : public PrintDbTest {
protected:
    void SetUp() override
    {
        PrintDbTest::SetUp();
        // A skip inside the base SetUp only leaves that method, so this one has to return by
        // itself before it writes rows.
        if (IsSkipped())
            return;
        Row("top_shop", {{"top_shop_kind", "Top"}, {"top_seller_nick", QStringLiteral("店A")}, {"top_shop_name", QStringLiteral("维摩拉店")},
                         {"top_seller_name", QStringLiteral("王小二")}, {"top_shop_url", "https://shop.example"}});
        // This shop has the same nick as the one above but another kind. The shop dataset must
        // match both, or it could print this shop's name.
        Row("top_shop", {{"top_shop_kind", "Pdd"}, {"top_seller_nick", QStringLiteral("店A")}, {"top_shop_name", QStringLiteral("拼多多店")}});
        for (qint64 group : {81, 82}) {
            Row("top_trade", {{"top_xuhao", group}, {"top_tid", QStringLiteral("T%1a").arg(group)}, {"top_shop_kind", "Top"},
                              {"top_seller_nick", QStringLiteral("店A")}, {"top_plain_recv_name", QStringLiteral("李明%1").arg(group)},
                              {"top_out_sid", QStringLiteral("ZT%1").arg(group)}, {"top_buyer_message", QStringLiteral("快点")},
                              {"top_post_fee", 6}, {"top_lock_uid", "u1"}, {"top_xuanzhong", 1}});
            // The second order has a different receiver name and no lock or selection. The
            // expected name 李明81 therefore shows that the order dataset gives the group's first
            // order.
            Row("top_trade", {{"top_xuhao", group}, {"top_tid", QStringLiteral("T%1b").arg(group)}, {"top_shop_kind", "Top"},
                              {"top_seller_nick", QStringLiteral("店A")}, {"top_plain_recv_name", QStringLiteral("另一人")}});
        }
        // The quantities 2, 1 and 3 differ and are out of order, so entry order and sorted order
        // can be told apart, and they add up to the total of 6.
        const std::pair<const char *, int> lines[] = {{"甲", 2}, {"乙", 1}, {"丙", 3}};
        for (const auto &[title, num] : lines)
            Row("top_order", {{"top_xuhao", 81}, {"top_tid", "T81a"}, {"top_title", QString::fromUtf8(title)}, {"top_num", num},
                              {"top_sku_short_title", QStringLiteral("短%1").arg(num)}, {"top_price", 10}, {"top_shifu", 10 * num}});
        Row("top_order", {{"top_xuhao", 82}, {"top_tid", "T82a"}, {"top_title", QStringLiteral("丁")}, {"top_num", 1}});
    }
};

} // namespace

TEST_P(PrintDataSetsTest, TheGroupsRowsUnderTheTemplatesFieldNames)
{
    TReportEngine engine;
    TPrintDataSets sets(api);
    // The datasets are attached before the template that names them is loaded, and PrepareGroup
    // comes last. Every test here keeps this order.
    sets.Attach(engine, true);
    engine.LoadFromText(TextTemplate({QStringLiteral("[店铺.名称]|[店铺.姓名]|[店铺.网址]"),
                                      QStringLiteral("[订单.姓名]|[订单.订单号]|[订单.快递单号]|[订单.序号]"),
                                      QStringLiteral("[xuhao]|[udsOrderItemList.总数]")}));
    ASSERT_TRUE(sets.PrepareGroup(engine, 81));
    EXPECT_EQ(PreparedReportTexts(engine), (QStringList{QStringLiteral("维摩拉店|王小二|https://shop.example"),
                                                  QStringLiteral("李明81|T81a|ZT81|81"), QStringLiteral("81|6")}));
    EXPECT_EQ(sets.CurrentGroup(), 81);

    // One record per unit of each line's quantity, in the lines' order.
    TReportEngine units;
    TPrintDataSets unitSets(api);
    unitSets.Attach(units, true);
    // The second argument binds the band to the dataset, so it prints once per record. A record
    // keeps its line's full quantity: 甲 with quantity 2 prints "甲*2" twice, not "甲*1".
    units.LoadFromText(TextTemplate({QStringLiteral("[udsOrderItemList.标题]*[udsOrderItemList.数量]")},
                                    QStringLiteral("udsOrderItemList")));
    ASSERT_TRUE(unitSets.PrepareGroup(units, 81));
    EXPECT_EQ(PreparedReportTexts(units), (QStringList{QStringLiteral("甲*2"), QStringLiteral("甲*2"), QStringLiteral("乙*1"),
                                                 QStringLiteral("丙*3"), QStringLiteral("丙*3"), QStringLiteral("丙*3")}));

    // The goods lines under their names, sorted as asked; the order row through the window's filter.
    TReportEngine goods;
    TPrintDataSets goodsSets(api);
    goodsSets.SetLineSortField(QStringLiteral("top_num DESC"));
    // The filter changes the fetched order rows in place before they are printed. It finds the
    // column by name, so it does not depend on the column order of the query.
    goodsSets.SetTradeFilter([](TReportRows &rows) {
        const qsizetype name = rows.Columns.indexOf(QStringLiteral("top_plain_recv_name"));
        for (QVariantList &row : rows.Values)
            row[name] = QStringLiteral("解密后");
    });
    goodsSets.Attach(goods, true);
    goods.LoadFromText(TextTemplate({QStringLiteral("[商品.标题] [商品.数量] [商品.二级简称] [商品.实付金额] [订单.姓名]")}, QStringLiteral("商品")));
    ASSERT_TRUE(goodsSets.PrepareGroup(goods, 81));
    // Sorting by quantity, highest first, gives 3, 2, 1. The paid amounts are 10 times the
    // quantity, and the order's replaced name is repeated on each goods line.
    EXPECT_EQ(PreparedReportTexts(goods), (QStringList{QStringLiteral("丙 3 短3 30 解密后"), QStringLiteral("甲 2 短2 20 解密后"),
                                                 QStringLiteral("乙 1 短1 10 解密后")}));
    // The rows can still be read after printing and hold one entry per goods line, 3 here, not one
    // per unit.
    EXPECT_EQ(goodsSets.LineRows().Values.size(), 3);
}

TEST_P(PrintDataSetsTest, TheShippedPackingListOverTwoGroups)
{
    TPrintSettings settings;
    // Buyer messages are switched on for the 买家留言 text expected below, and the settings are
    // applied before any group is prepared.
    settings.BuyerMessageEnabled = true;
    api.SetSettings(settings);
    TReportEngine engine;
    TPrintDataSets sets(api);
    sets.Attach(engine, true);
    engine.LoadFromText(DefaultReportTemplate(QStringLiteral("TopOrderInvoice/Default.fr3")), QStringLiteral("Default.fr3"));
    // The count is taken before the print list is fetched, so the limit of 8, four statements for
    // each of two groups, also covers whatever that call adds to it.
    const int before = api.GroupStatements();
    const TPrintList list = api.GetPrintSql(TCreateOutSidShunXuEnum::PrintOutSidDsc);
    ASSERT_EQ(list.Groups(), (QList<qint64>{81, 82}));
    // Both groups go into the same engine without clearing it, so the second is appended and the
    // checks below search the text of both.
    for (const qint64 group : list.Groups())
        ASSERT_TRUE(sets.PrepareGroup(engine, group));
    EXPECT_LE(api.GroupStatements() - before, 2 * 4);
    const QString all = PreparedReportTexts(engine).join(u'\n');
    EXPECT_TRUE(all.contains(QStringLiteral("订单号：T81a"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("订单号：T82a")));
    EXPECT_TRUE(all.contains(QStringLiteral("件数合计：6    运费：6")));
    EXPECT_TRUE(all.contains(QStringLiteral("件数合计：1    运费：6")));
    EXPECT_TRUE(all.contains(QStringLiteral("买家留言：(1) 快点;")));
    EXPECT_TRUE(all.contains(QStringLiteral("丙")));
    EXPECT_TRUE(all.contains(QStringLiteral("丁")));
    EXPECT_TRUE(all.contains(QStringLiteral("收件人：李明82")));
}

// TEST_P cases do not run until their suite is instantiated, so this line has to follow the
// fixture and name it.
VELMORA_DB_TEST_SUITE(PrintDataSetsTest);
