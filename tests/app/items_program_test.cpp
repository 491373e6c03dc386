// The item window in the running program ("--drive"): the seller switches on the capture options that
// carry bar codes, weights and volumes into open orders, adds an offline shop through the wizard, opens
// "进销存" from the toolbar and adds an item of that shop with two SKUs and a picture; types an offline order
// of one of the SKUs; finds the item by keyword, sets the weight of its SKUs in batch, edits the SKU's bar
// code and deletes the other SKU. The order's line and the order take the SKU's bar code and weight; the
// grids show the item and its one SKU.
#include "program_test.h"

#include "data/query/aq_api.h"

#include <QDir>
#include <QFile>
#include <QImage>

namespace {

// A data grid's report is its shown columns' titles, then its rows: the rows alone.
QStringList DropTitles(QStringList reported)
{
    // An empty report is passed through, since removeFirst needs at least one element. The
    // caller's size assertion then fails with a readable message instead of the test program
    // crashing.
    if (!reported.isEmpty())
        reported.removeFirst();
    return reported;
}

}  // namespace

namespace {

// The tests drive the program through Drives and then judge it from two sides: Value and Money
// read what was stored in the database, while the reports the steps wrote show what the windows
// displayed. The step lists are shared text, so each test builds its own shop and item from
// ShopAndItem.
class ItemsProgramTest : public ProgramTest {
protected:
    // Returns the first field of the first row, so a query should select one value. No row gives
    // an empty string, which compares equal to an empty field; a check for emptiness cannot tell
    // the two apart.
    QString Value(const QString &sql) const
    {
        // Each call opens its own connection and drops it on return, so a check never holds the
        // database across the next driven run. The connection is declared before the query built
        // on it and therefore outlives it.
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(sql).Open();
        return q.Eof() ? QString() : q.Data().Field(0).AsString();
    }
    // As Value, but the field is read as currency and written back as text, so an expectation
    // names the amount, such as "0.5" or "118", and does not depend on how the column spells its
    // decimals.
    QString Money(const QString &sql) const
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(sql).Open();
        return q.Eof() ? QString() : q.Data().Field(0).AsCurrency().ToString();
    }
    // Runs one JSON array of steps in the program. A failed assertion returns from this function
    // only, so the calling test carries on with its next statement. The end of the program's log
    // goes into the failure message, because the last lines are nearest to the step that stopped.
    void Drives(const QString &steps)
    {
        const TProgramRun run = Drive(steps);
        ASSERT_TRUE(run.finished) << Log().right(6000).toStdString();
        ASSERT_EQ(run.exitCode, 0) << run.standardOutput.right(3000).toStdString() << Log().right(6000).toStdString();
    }
};

// The capture options, an offline shop through the wizard, and the item with its SKUs and picture.
const char *const ShopAndItem = R"steps([
    {"do":"command","name":"sbSetup","async":true},
    {"do":"wait","widget":"Right_pgc"},
    {"do":"item","widget":"ShopTree","text":"订单采集设置"},
    {"do":"click","widget":"chkCalcWeightVolumn"},
    {"do":"click","widget":"CaiJiShiGetBarCodeEnabled_chk"},
    {"do":"click","widget":"btnSaveCaptureSetup"},
    {"do":"close","widget":"Right_pgc"},
    {"do":"command","name":"sbShopManager","async":true},
    {"do":"wait","widget":"AddShop_btn"},
    {"do":"click","widget":"AddShop_btn","async":true},
    {"do":"wait","widget":"cbbShopKind"},
    {"do":"answer","match":"输入店铺名","text":"线下店"},
    {"do":"choose","widget":"cbbShopKind","text":"无网店线下使用","async":true},
    {"do":"wait","widget":"TopShopName_edt"},
    {"do":"type","widget":"TopSellerState_cbb","text":"浙江省"},
    {"do":"type","widget":"TopSellerCity_cbb","text":"杭州市"},
    {"do":"type","widget":"TopShopName_edt","text":"维摩拉门店"},
    {"do":"click","widget":"Save_btn"},
    {"do":"wait","widget":"ShopShow_grid","contains":"线下店"},
    {"do":"close","widget":"ShopShow_grid"},
    {"do":"command","name":"sbGoodsManager","async":true},
    {"do":"wait","widget":"ItemShowDbg"},
    {"do":"action","widget":"ItemShowPm","text":"单个增加商品(&E)","async":true},
    {"do":"wait","widget":"TopSellerNick_cb"},
    {"do":"choose","widget":"TopSellerNick_cb","text":"线下店(无网店线下使用)"},
    {"do":"type","widget":"TopOuterIid_edt","text":"M1"},
    {"do":"type","widget":"TopTitle_edt","text":"红色连衣裙"},
    {"do":"type","widget":"TopShortTitle_edt","text":"红裙"},
    {"do":"answer","match":"添加图片","text":"%DIR%/dress.png"},
    {"do":"action","widget":"ItemPicturePm","text":"添加图片"},
    {"do":"click","widget":"SkuAdd_btn","async":true},
    {"do":"wait","widget":"TopOuterSid_edt"},
    {"do":"type","widget":"TopOuterSid_edt","text":"M1-R"},
    {"do":"type","widget":"TopPropertiesName_edt","text":"颜色:红"},
    {"do":"type","widget":"TopBarCode_edt","text":"690001"},
    {"do":"click","widget":"Ok_btn"},
    {"do":"wait","widget":"ItemAndSkuShowDbg","contains":"M1-R"},
    {"do":"click","widget":"SkuAdd_btn","async":true},
    {"do":"wait","widget":"TopOuterSid_edt"},
    {"do":"type","widget":"TopOuterSid_edt","text":"M1-B"},
    {"do":"type","widget":"TopPropertiesName_edt","text":"颜色:蓝"},
    {"do":"type","widget":"TopBarCode_edt","text":"690002"},
    {"do":"click","widget":"Ok_btn"},
    {"do":"wait","widget":"ItemAndSkuShowDbg","contains":"M1-B"},
    {"do":"screenshot","file":"%DIR%/item-dialog.png","widget":"ItemAndSkuShowDbg"},
    {"do":"click","widget":"SaveExit_btn"},
    {"do":"wait","widget":"ItemShowDbg","contains":"红色连衣裙"},
    {"do":"close","widget":"ItemShowDbg"}
])steps";

// The offline order of the red SKU, then the search, the batch weight, the SKU's new bar code and the
// other SKU deleted.
const char *const OrderAndEdits = R"steps(
    {"do":"click","widget":"TopOrderAdd_btn","async":true},
    {"do":"wait","widget":"KuCunGet_btn"},
    {"do":"click","widget":"KuCunGet_btn","async":true},
    {"do":"wait","widget":"Key_edt"},
    {"do":"type","widget":"Key_edt","text":"M1-R"},
    {"do":"click","widget":"Search_btn"},
    {"do":"wait","widget":"DBGridEh1","contains":"M1-R"},
    {"do":"dblclick","widget":"DBGridEh1","row":0},
    {"do":"type","widget":"TopNum_edt","text":"2"},
    {"do":"click","widget":"Save_btn"},
    {"do":"click","widget":"SaveExit_btn"},
    {"do":"command","name":"sbGoodsManager","async":true},
    {"do":"wait","widget":"ItemShowDbg","contains":"红色连衣裙"},
    {"do":"type","widget":"TopKeyword_edt","text":"连衣"},
    {"do":"enter","widget":"TopKeyword_edt"},
    {"do":"wait","widget":"ItemShowDbg","contains":"红色连衣裙"},
    {"do":"cell","widget":"ItemShowDbg","row":0,"column":0},
    {"do":"answer","match":"商品重量","text":"0.5"},
    {"do":"action","widget":"ItemShowPm","text":"设置商品重量"},
    {"do":"wait","widget":"ItemSkuShowDbg","contains":"0.5"},
    {"do":"dblclick","widget":"ItemSkuShowDbg","row":0,"async":true},
    {"do":"wait","widget":"TopBarCode_edt"},
    {"do":"type","widget":"TopBarCode_edt","text":"690011"},
    {"do":"click","widget":"Ok_btn"},
    {"do":"wait","widget":"ItemSkuShowDbg","contains":"690011"},
    {"do":"cell","widget":"ItemSkuShowDbg","row":1,"column":2},
    {"do":"action","widget":"ItemSkuShowPm","text":"删除"},
    {"do":"report","file":"%DIR%/items.json","columns":[],"widgets":["ItemShowDbg","ItemSkuShowDbg"]},
    {"do":"screenshot","file":"%DIR%/item-window.png","widget":"ItemShowDbg"},
    {"do":"close","widget":"ItemShowDbg"}
)steps";

} // namespace

// Two driven runs: the first builds the shop and the item, the second enters the order and only
// then changes the SKU. That order matters, because the bar code and weight expected on the order
// line did not exist when the order was saved.
TEST_F(ItemsProgramTest, ASellerAddsAnItemWithTwoSkusAndAPictureAndTheOpenOrderLinesFollowItsSku)
{
    // The program is started once without steps before anything is driven; if that start does not
    // finish, the test ends here.
    ASSERT_TRUE(Run().finished);
    // The steps answer the "添加图片" question with %DIR%/dress.png, so the picture has to lie in the
    // data folder under exactly that name before they run.
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QDir(DataDir()).filePath(QStringLiteral("dress.png"))));

    Drives(QString::fromUtf8(ShopAndItem));
    // The stored nick carries the shop's kind after a bar, "线下店|NoShop", although the wizard was
    // given "线下店" alone. The grid checked further down shows it without the suffix.
    EXPECT_EQ(Value(QStringLiteral("SELECT top_seller_nick FROM top_item WHERE top_outer_iid = 'M1'")), QStringLiteral("线下店|NoShop"));
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_item_sku WHERE top_outer_iid = 'M1'")), QStringLiteral("2"));
    // The item keeps the bare file name, without the folder it was picked from; the picture itself
    // must have arrived in Img/ItemImg, which the next check looks at.
    EXPECT_EQ(Value(QStringLiteral("SELECT top_pic_name FROM top_item WHERE top_outer_iid = 'M1'")), QStringLiteral("dress.png"));
    EXPECT_TRUE(QFile::exists(QDir(DataDir()).filePath(QStringLiteral("Img/ItemImg/dress.png"))));

    // ShopAndItem is a complete array, but OrderAndEdits is a fragment without brackets. Here the
    // opening step, the offline order's steps and the fragment are joined with commas and closed
    // into one array, so the fragment must neither begin nor end with a comma.
    Drives(QStringLiteral("[{\"do\":\"listed\"},") + OfflineOrderSteps(QStringLiteral("99"), QString()) + u',' + QString::fromUtf8(OrderAndEdits) + u']');
    // The program numbers the order itself, so the test finds it by the SKU on its line. Without a
    // number the later queries would match nothing and report misleading failures, hence the stop
    // on the next line.
    const QString tid = Value(QStringLiteral("SELECT top_tid FROM top_order WHERE top_outer_sid = 'M1-R'"));
    ASSERT_FALSE(tid.isEmpty()) << Log().right(6000).toStdString();
    EXPECT_EQ(Value(QStringLiteral("SELECT top_num FROM top_order WHERE top_tid = '%1'").arg(tid)), QStringLiteral("2"));
    // The order was saved while the SKU's bar code was still 690001. Finding 690011 shows that the
    // later edit reached the line of the open order.
    EXPECT_EQ(Value(QStringLiteral("SELECT top_bar_code FROM top_order WHERE top_tid = '%1'").arg(tid)), QStringLiteral("690011"));
    // The weight is the line's, not the piece's: 2 pieces of 0.5 make 1. It too was set after the
    // order had been saved.
    EXPECT_EQ(Money(QStringLiteral("SELECT top_weight FROM top_order WHERE top_tid = '%1'").arg(tid)), QStringLiteral("1"));
    // The order has this single line, so its total weight is the same 1.
    EXPECT_EQ(Money(QStringLiteral("SELECT top_weight FROM top_trade WHERE top_tid = '%1'").arg(tid)), QStringLiteral("1"));
    // Value reads the first row only; that no second SKU is left is settled by the row count of
    // the SKU grid below.
    EXPECT_EQ(Value(QStringLiteral("SELECT top_outer_sid FROM top_item_sku")), QStringLiteral("M1-R")) << "the blue SKU deleted";
    // The batch setter ran while both SKUs existed, and the remaining one must have kept its
    // weight through the bar code edit that followed.
    EXPECT_EQ(Money(QStringLiteral("SELECT top_item_weight FROM top_item_sku")), QStringLiteral("0.5"));
    EXPECT_EQ(Value(QStringLiteral("SELECT top_lock_uid FROM top_item")), QString()) << "released after the setter";

    // What the seller saw: the item with its shop's nick, and its one SKU.
    const QStringList items = DropTitles(ReportedItems(QStringLiteral("items"), QStringLiteral("ItemShowDbg")));
    ASSERT_EQ(items.size(), 1) << items.join(u'\n').toStdString();
    // Cells are joined with " | ", so this one text checks the item's code, short title, title and
    // shop nick as neighbouring columns in that order.
    EXPECT_TRUE(items[0].contains(QStringLiteral("M1 | 红裙 | 红色连衣裙 | 线下店 |"))) << items[0].toStdString();
    const QStringList skus = DropTitles(ReportedItems(QStringLiteral("items"), QStringLiteral("ItemSkuShowDbg")));
    ASSERT_EQ(skus.size(), 1) << skus.join(u'\n').toStdString();
    EXPECT_TRUE(skus[0].contains(QStringLiteral("颜色:红 | M1 | M1-R"))) << skus[0].toStdString();
    EXPECT_TRUE(skus[0].contains(QStringLiteral("690011")));
    EXPECT_TRUE(QFile::exists(QDir(DataDir()).filePath(QStringLiteral("item-window.png"))));
}

namespace {

// Goods received by scanning both SKUs' bar codes, the red one issued by hand from a keyword suggestion,
// the stock counted and the day's profit.
const char *const ReceiveIssueCount = R"steps([
    {"do":"command","name":"sbGoodsManager","async":true},
    {"do":"wait","widget":"ItemShowDbg","contains":"红色连衣裙"},
    {"do":"click","widget":"RuKu_btn","async":true},
    {"do":"wait","widget":"TopInput_edt"},
    {"do":"choose","widget":"TopOutType","text":"扫描条形码"},
    {"do":"type","widget":"TopInput_edt","text":"690001"},
    {"do":"enter","widget":"TopInput_edt"},
    {"do":"type","widget":"TopInNum_edt","text":"5"},
    {"do":"enter","widget":"TopInNum_edt"},
    {"do":"type","widget":"TopInPrice_edt","text":"40"},
    {"do":"enter","widget":"TopInPrice_edt"},
    {"do":"type","widget":"TopAdminMemo_edt","text":"首批到货"},
    {"do":"enter","widget":"TopAdminMemo_edt"},
    {"do":"type","widget":"TopInput_edt","text":"690002"},
    {"do":"enter","widget":"TopInput_edt"},
    {"do":"type","widget":"TopInNum_edt","text":"3"},
    {"do":"enter","widget":"TopInNum_edt"},
    {"do":"type","widget":"TopInPrice_edt","text":"42"},
    {"do":"enter","widget":"TopInPrice_edt"},
    {"do":"enter","widget":"TopAdminMemo_edt"},
    {"do":"wait","widget":"ItemIntempShowDbg","contains":"颜色:蓝 | 3 | 42"},
    {"do":"screenshot","file":"%DIR%/stock-in.png","widget":"ItemIntempShowDbg"},
    {"do":"answer","match":"入库操作完成","text":"否"},
    {"do":"click","widget":"Post_btn"},
    {"do":"wait","widget":"True_lbl","contains":"成功：2"},
    {"do":"report","file":"%DIR%/stock-in.json","columns":[],"widgets":["ItemIntempShowDbg","True_lbl","False_lbl"]},
    {"do":"answer","match":"存在没有入库的记录","text":"是"},
    {"do":"click","widget":"Close_btn"},
    {"do":"click","widget":"ChuKu_btn","async":true},
    {"do":"wait","widget":"TopInput_edt"},
    {"do":"type","widget":"TopInput_edt","text":"M1-R"},
    {"do":"wait","widget":"ChuKuTipShow_dbgeh"},
    {"do":"enter","widget":"TopInput_edt"},
    {"do":"type","widget":"TopOutNum_edt","text":"2"},
    {"do":"enter","widget":"TopOutNum_edt"},
    {"do":"type","widget":"TopOutPrice_edt","text":"99"},
    {"do":"enter","widget":"TopOutPrice_edt"},
    {"do":"enter","widget":"TopAdminMemo_edt"},
    {"do":"answer","match":"出库操作完成","text":"是"},
    {"do":"click","widget":"Post_btn"},
    {"do":"wait","widget":"True_lbl","contains":"成功：1"},
    {"do":"click","widget":"Close_btn"},
    {"do":"click","widget":"ItemLog_btn","async":true},
    {"do":"wait","widget":"ItemLog_tv"},
    {"do":"item","widget":"ItemLog_tv","text":"库存盘点表"},
    {"do":"wait","widget":"PanDianShowDbg","contains":"M1-R"},
    {"do":"report","file":"%DIR%/stock-taking.json","columns":[],"widgets":["PanDianShowDbg"]},
    {"do":"screenshot","file":"%DIR%/stock-taking.png","widget":"PanDianShowDbg"},
    {"do":"close","widget":"ItemLog_tv"},
    {"do":"click","widget":"Profit_btn","async":true},
    {"do":"wait","widget":"ItemOutLogShowDbg","contains":"M1-R"},
    {"do":"report","file":"%DIR%/profit.json","columns":[],"widgets":["ItemOutLogShowDbg"]},
    {"do":"screenshot","file":"%DIR%/profit.png","widget":"ItemOutLogShowDbg"},
    {"do":"close","widget":"ItemOutLogShowDbg"},
    {"do":"close","widget":"ItemShowDbg"}
])steps";

} // namespace

// The amounts are chosen so that each result can be worked out by hand: 5 red received at 40 and 3
// blue at 42, then 2 red issued at 99. The stock, average, profit and stock value below all follow
// from these.
TEST_F(ItemsProgramTest, ASellerReceivesByScanIssuesByHandCountsTheStockAndSeesTheDaysProfit)
{
    ASSERT_TRUE(Run().finished);
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QDir(DataDir()).filePath(QStringLiteral("dress.png"))));
    // The same shop and item as in the first test, because the scans depend on its bar codes:
    // 690001 is the red SKU and 690002 the blue one.
    Drives(QString::fromUtf8(ShopAndItem));
    Drives(QString::fromUtf8(ReceiveIssueCount));

    // The ledger: two receipts, one issue with its profit, the stock and averages that follow from them.
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_item_inlog")), QStringLiteral("2"));
    EXPECT_EQ(Value(QStringLiteral("SELECT top_admin_memo FROM top_item_inlog WHERE top_outer_sid = 'M1-R'")), QStringLiteral("首批到货"));
    // 5 received less 2 issued leaves 3.
    EXPECT_EQ(Value(QStringLiteral("SELECT top_real_num FROM top_item_sku WHERE top_outer_sid = 'M1-R'")), QStringLiteral("3"));
    // The blue SKU also stands at 3, but by another way: 3 received and none issued. The issue
    // must not have touched it.
    EXPECT_EQ(Value(QStringLiteral("SELECT top_real_num FROM top_item_sku WHERE top_outer_sid = 'M1-B'")), QStringLiteral("3"));
    // One receipt at 40 makes the average 40, and issuing at a selling price of 99 must leave it
    // alone.
    EXPECT_EQ(Money(QStringLiteral("SELECT top_avg_inprice FROM top_item_sku WHERE top_outer_sid = 'M1-R'")), QStringLiteral("40"));
    // One entry for the issue, not one for each of its 2 pieces.
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_item_outlog")), QStringLiteral("1"));
    const QString profit = Money(QStringLiteral("SELECT top_pure_profit FROM top_item_outlog"));
    // Two pieces sold at 99 bring 198 and cost 2 × 40 = 80 at the average price, which leaves 118.
    EXPECT_EQ(profit, QStringLiteral("118"));
    // The steps answer "否" when the receipt is complete, so the posted lines stay in the window
    // long enough to be reported. They go when the question asked on closing is answered "是".
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_item_intemp")), QStringLiteral("0")) << "cleared on close";
    // The issue's completion question is answered "是" instead, so its lines are already gone
    // before the window closes.
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_item_outtemp")), QStringLiteral("0")) << "the posted lines cleared";

    // What the seller saw matches it.
    const QStringList received = DropTitles(ReportedItems(QStringLiteral("stock-in"), QStringLiteral("ItemIntempShowDbg")));
    ASSERT_EQ(received.size(), 2) << received.join(u'\n').toStdString();
    for (const QString &row : received)
        EXPECT_TRUE(row.contains(QStringLiteral("入库成功"))) << row.toStdString();
    // A label has no row of titles, so its report is compared whole, without DropTitles.
    EXPECT_EQ(ReportedItems(QStringLiteral("stock-in"), QStringLiteral("False_lbl")), QStringList{QStringLiteral("失败：0")});
    const QStringList taking = DropTitles(ReportedItems(QStringLiteral("stock-taking"), QStringLiteral("PanDianShowDbg")));
    ASSERT_EQ(taking.size(), 2) << taking.join(u'\n').toStdString();
    // The test does not rely on the order of the grid's rows. If neither held M1-R, the second
    // would be taken and the next check would fail and print it.
    const QString red = taking[0].contains(QStringLiteral("M1-R")) ? taking[0] : taking[1];
    EXPECT_TRUE(red.startsWith(QStringLiteral("M1 | M1-R | 3 | 颜色:红 | 40"))) << red.toStdString();
    // 3 pieces at 40 are worth 120. The separators on both sides make it a cell of its own, so a
    // longer number containing 120 does not pass.
    EXPECT_TRUE(red.contains(QStringLiteral(" | 120 | "))) << "the stock's value: " << red.toStdString();
    const QStringList day = DropTitles(ReportedItems(QStringLiteral("profit"), QStringLiteral("ItemOutLogShowDbg")));
    ASSERT_EQ(day.size(), 1) << day.join(u'\n').toStdString();
    // The grid writes the profit with two decimals, where Money gave "118" for the same amount.
    // The whole row is compared, so an additional column would fail here.
    EXPECT_EQ(day[0], QStringLiteral("M1 | M1-R | 118.00"));
}

namespace {

// The offline order of two red dresses, its line picked from the stock list.
const char *const OrderOfTwoRed = R"steps(
    {"do":"click","widget":"TopOrderAdd_btn","async":true},
    {"do":"wait","widget":"KuCunGet_btn"},
    {"do":"click","widget":"KuCunGet_btn","async":true},
    {"do":"wait","widget":"Key_edt"},
    {"do":"type","widget":"Key_edt","text":"M1-R"},
    {"do":"click","widget":"Search_btn"},
    {"do":"wait","widget":"DBGridEh1","contains":"M1-R"},
    {"do":"dblclick","widget":"DBGridEh1","row":0},
    {"do":"type","widget":"TopNum_edt","text":"2"},
    {"do":"click","widget":"Save_btn"},
    {"do":"click","widget":"SaveExit_btn"}
)steps";

} // namespace

// No goods are received in this test, so the SKU's stock starts at nothing and the booking alone
// accounts for the number checked at the end.
TEST_F(ItemsProgramTest, TheTickedOrdersLinesAreBookedOutOfStockFromTheOrderMenu)
{
    ASSERT_TRUE(Run().finished);
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QDir(DataDir()).filePath(QStringLiteral("dress.png"))));
    Drives(QString::fromUtf8(ShopAndItem));
    // OrderOfTwoRed is a fragment like OrderAndEdits and is closed into an array in the same way.
    Drives(QStringLiteral("[{\"do\":\"listed\"},") + OfflineOrderSteps(QStringLiteral("99"), QString()) + u',' + QString::fromUtf8(OrderOfTwoRed) + u']');
    const QString tid = Value(QStringLiteral("SELECT top_tid FROM top_order WHERE top_outer_sid = 'M1-R'"));
    ASSERT_FALSE(tid.isEmpty()) << Log().right(6000).toStdString();

    // The order is ticked by its number in the top_tid column, not by its row, so the grid's
    // sorting does not matter. The number is known only after the previous run, which is why these
    // steps form a run of their own.
    Drives(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"tick","widget":"WeiTradeShowDbg","column":"top_tid","values":["%1"]},
        {"do":"command","name":"miAutoChuKu"}
    ])")
               .arg(tid));
    // The line is booked once, with its order, and marked on the order line.
    EXPECT_EQ(Value(QStringLiteral("SELECT top_chuku_status FROM top_order WHERE top_tid = '%1'").arg(tid)), QStringLiteral("1"));
    EXPECT_EQ(Value(QStringLiteral("SELECT top_chuku_log FROM top_order WHERE top_tid = '%1'").arg(tid)), QStringLiteral("出库成功"));
    // One entry for the order line, whatever its quantity; the 2 pieces stand in that entry's own
    // number, checked next.
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_item_outlog WHERE top_tid = '%1'").arg(tid)), QStringLiteral("1"));
    EXPECT_EQ(Value(QStringLiteral("SELECT top_out_num FROM top_item_outlog WHERE top_tid = '%1'").arg(tid)), QStringLiteral("2"));
    // Nothing was in stock, so 0 less 2 gives -2: booking from the order menu goes through without
    // stock to cover it and lets the count fall below zero.
    EXPECT_EQ(Value(QStringLiteral("SELECT top_real_num FROM top_item_sku WHERE top_outer_sid = 'M1-R'")), QStringLiteral("-2"));
}
