// Every function of the catalogue called by a template on both backends, over one shipment group of two
// orders and three lines with their catalogue rows, a courier's routing row and the pictures; the group data
// read in a few statements however many functions a template calls.
#include "print_test.h"

#include "print_engine/data/print_data_sets.h"
#include "runtime/app_paths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>

namespace {

// The expected texts in Calls are worked out from the rows and settings written here, so a changed
// amount, flag or memo changes several results at once.
class PrintFunctionsTest : public PrintDbTest {
protected:
    void SetUp() override
    {
        PrintDbTest::SetUp();
        // The base may have skipped the test, and its skip does not leave this method, so it
        // returns before touching the database or the picture folder.
        if (IsSkipped())
            return;
        Row("top_shop", {{"top_shop_kind", "Top"}, {"top_seller_nick", QStringLiteral("店A")}, {"top_seller_state", QStringLiteral("浙江省")},
                         {"top_shop_name", QStringLiteral("维摩拉店")}, {"top_seller_name", QStringLiteral("王小二")}});
        // The receiver's province equals the seller's, which makes the shipment 省内件. The detailed
        // address repeats province, city and district in front of the street, and MyBuyerDiZhi
        // prints each of those parts once, separated by spaces.
        Row("top_trade", {{"top_xuhao", 21}, {"top_tid", "T21a"}, {"top_shop_kind", "Top"}, {"top_seller_nick", QStringLiteral("店A")},
                          {"top_type", "step"}, {"top_seller_flag", "1"}, {"top_buyer_message", QStringLiteral("快点")},
                          {"top_seller_memo", QStringLiteral("送小礼物")}, {"top_gift_item_name", QStringLiteral("赠品甲")},
                          {"top_invoice_info", QStringLiteral("公司抬头")}, {"top_custom_memo", QStringLiteral("自定义1")},
                          {"top_receiver_state", QStringLiteral("浙江省")}, {"top_receiver_city", QStringLiteral("杭州市")},
                          {"top_receiver_district", QStringLiteral("西湖区")},
                          {"top_plain_recv_addr", QStringLiteral("浙江省杭州市西湖区文三路1号")}, {"top_plain_recv_name", QStringLiteral("李明")},
                          {"top_target_id", "330106"}, {"top_post_fee", 6}, {"top_payment", 100}, {"top_express_agency_fee", 0},
                          {"top_lock_uid", "u1"}, {"top_xuanzhong", 1}});
        // The seller memo and invoice text repeat those of the first order, so a joined text lists
        // them once unless duplicates are asked for. The 45 of agency fee replaces the payment of
        // 50 in MyTradePaymentSum, giving 100 + 45 = 145, while the selection total uses the
        // payments, 100 + 50 = 150.
        Row("top_trade", {{"top_xuhao", 21}, {"top_tid", "T21b"}, {"top_shop_kind", "Top"}, {"top_seller_nick", QStringLiteral("店A")},
                          {"top_type", "cod"}, {"top_seller_flag", "9"}, {"top_buyer_message", ""},
                          {"top_seller_memo", QStringLiteral("送小礼物")}, {"top_gift_item_name", ""},
                          {"top_invoice_info", QStringLiteral("公司抬头")}, {"top_custom_memo", ""},
                          {"top_receiver_state", QStringLiteral("浙江省")}, {"top_post_fee", 4}, {"top_payment", 50},
                          {"top_express_agency_fee", 45}, {"top_lock_uid", "u1"}, {"top_xuanzhong", 1}});
        // Another user's group: the selection totals leave it out.
        Row("top_trade", {{"top_xuhao", 22}, {"top_tid", "T22"}, {"top_payment", 999}, {"top_post_fee", 99}, {"top_lock_uid", "u2"},
                          {"top_xuanzhong", 1}});
        // The large quantity and discount of the other user's group would show up at once in the
        // selection totals, which must stay at 4 and 7.
        Row("top_order", {{"top_xuhao", 22}, {"top_tid", "T22"}, {"top_num", 99}, {"top_youhui", 99}});
        struct TLine {
            const char *tid, *title, *shortTitle, *skuShort, *iid, *sid, *meal;
            int num;
            double price, youhui, shifu, volumn;
        };
        // Over these lines price times quantity gives 100 + 30 + 50 = 180, discounts 5 + 2 + 0 = 7
        // and paid amounts 95 + 28 + 50 = 173. The volume is added per line without the quantity:
        // 1.5 + 0.5 + 1.5 = 3.5. The first and third lines are the same goods in two orders, which
        // tests merging.
        const TLine lines[] = {
            {"T21a", "连衣裙", "裙", "红L", "I1", "S1", "M1", 2, 50, 5, 95, 1.5},
            {"T21a", "衬衫", "衫", "白M", "I2", "S2", "", 1, 30, 2, 28, 0.5},
            {"T21b", "连衣裙", "裙", "红L", "I1", "S1", "M1", 1, 50, 0, 50, 1.5},
        };
        for (const TLine &l : lines)
            Row("top_order", {{"top_xuhao", 21}, {"top_tid", l.tid}, {"top_title", QString::fromUtf8(l.title)},
                              {"top_short_title", QString::fromUtf8(l.shortTitle)}, {"top_sku_short_title", QString::fromUtf8(l.skuShort)},
                              {"top_outer_iid", l.iid}, {"top_outer_sid", l.sid}, {"top_item_meal_id", l.meal}, {"top_num", l.num},
                              {"top_price", l.price}, {"top_youhui", l.youhui}, {"top_shifu", l.shifu}, {"top_volumn", l.volumn},
                              {"top_status", "WAIT_SELLER_SEND_GOODS"}, {"top_pic_path", ""}});
        // Item I1 also answers for an SKU code it does not have: asked for S9, the item-or-SKU
        // functions fall back to this picture and memo.
        Row("top_item", {{"top_outer_iid", "I1"}, {"top_title", QStringLiteral("连衣裙")}, {"top_pic_name", "i1.jpg"},
                         {"top_admin_memo", QStringLiteral("主备注1")}});
        Row("top_item", {{"top_outer_iid", "I2"}, {"top_title", QStringLiteral("衬衫")}, {"top_pic_name", ""}, {"top_admin_memo", ""}});
        // The weight is multiplied by the quantity, unlike the volume: three units of this SKU at
        // 0.5 and one of S2 at 0.25 give 1.75.
        Row("top_item_sku", {{"top_outer_iid", "I1"}, {"top_outer_sid", "S1"}, {"top_location_code", "A-01"}, {"top_bar_code", "690001"},
                             {"top_admin_memo", QStringLiteral("子备注1")}, {"top_item_house", QStringLiteral("仓1")}, {"top_supply_isd", "ISD1"},
                             {"top_supply_company", QStringLiteral("供1")}, {"top_pic_name", "s1.jpg"}, {"top_avg_inprice", 20},
                             {"top_item_weight", 0.5}, {"top_item_size", 2}, {"top_real_num", 7}});
        Row("top_item_sku", {{"top_outer_iid", "I2"}, {"top_outer_sid", "S2"}, {"top_location_code", "B-02"}, {"top_bar_code", "690002"},
                             {"top_admin_memo", ""}, {"top_pic_name", ""}, {"top_item_weight", 0.25}, {"top_real_num", 3}});
        // The row has a general code, 300, and a keyword rule for one street. The address of the
        // group contains 文三路, so the rule wins and the result is 301.
        Row("top_logistics_partner", {{"top_company_code", "ZTO"}, {"top_target_id", "330106"}, {"top_datoubi", "300"},
                                      {"top_key_value", QStringLiteral("文三路=301")}, {"top_zhandian", QStringLiteral("杭州中转")}});
        // The folder has to exist before the file can be opened for writing. Only the item picture
        // is created, yet MyItemSkuImg still prints the path of s1.jpg, so that path does not
        // depend on the file being there.
        QDir().mkpath(TPrintApi::ItemPictureFolder());
        QFile picture(TPrintApi::ItemPictureFolder() + QStringLiteral("i1.jpg"));
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        // The content is no real image. The functions tested here need only the name and the
        // presence of the file.
        picture.write("jpg");

        TPrintSettings settings;
        settings.OrderListEnabled = true;
        // Each goods line is printed in this format and joined by the comma set below without line
        // breaks, which gives "裙*2,衫*1,裙*1".
        settings.OrderListFormat = QStringLiteral("[商品简称]*[数量]");
        settings.OrderListNotWrap = true;
        settings.OrderListDelimiter = QStringLiteral(",");
        settings.BuyerMessageEnabled = true;
        settings.SellerMemoEnabled = true;
        settings.SfPayMethod = QStringLiteral("2");
        settings.SfOriginCode = QStringLiteral("020");
        settings.SfDestCode = QStringLiteral("572");
        settings.SfCustid = QStringLiteral("7551234567");
        api.SetSettings(settings);
        api.SetMyCompanyCode(QStringLiteral("ZTO"));
        // The first number is the parent and the list counts from 1, parent included. With package
        // index 2 the current number is therefore C2, and index and count together print as "2-3".
        api.DecodeLogisticsNo(QStringLiteral("P1,C2,C3"));
        api.SetPackageCount(3);
        api.SetPackageIndex(2);
        // ForcePath builds the nested entry, and the template reads it back with the same dotted
        // path.
        api.GetExtAttrs().ForcePath(QStringLiteral("a.b")) = TJson(QStringLiteral("x"));
    }
    void TearDown() override
    {
        // The pictures are files and outlive the database rows, so they are removed here.
        // GoogleTest calls TearDown after a skipped SetUp too, and removing a folder that is not
        // there does no harm.
        QDir(TAppPaths::DataDir() + QStringLiteral("/Img")).removeRecursively();
        PrintDbTest::TearDown();
    }
};

// Each catalogue function as a template calls it and the text it prints for group 21.
const std::pair<const char *, const char *> Calls[] = {
    {"[MyMoneyToCn(1234.56)]", "壹仟贰佰叁拾肆元伍角陆分"},
    {"[MyStrRep('abcabc', 'b', 'X')]", "aXcaXc"},
    {"[MyLeftStr('abcdef', 2)]", "ab"},
    {"[MyRightStr('abcdef', 2)]", "ef"},
    {"[MyYinCang('abcdef', '*')]", "ab***f"},
    {"[Base62Encode('a123')]", "a1Z"},
    {"[RegexReplace('abc123', '[0-9]+', '<\\0>')]", "<123>"},
    {"[DeleteRight('abbb', 'b', False, 1)]", "a"},
    {"[DeleteLeft('aaab', 'a', False, 1)]", "b"},
    {"[MySellerFlag(xuhao)]", "红"},
    {"[MySellerFlagByTid('T21a')]", "红色"},
    {"[MyBuyerMessage(xuhao)]", "买家留言：(1) 快点;"},
    {"[MyBuyerMessageByTid('T21a')]", "快点"},
    {"[MySellerMemo(xuhao)]", "卖家备注：(1) 送小礼物;"},
    {"[MySellerMemoByTid('T21b')]", "送小礼物"},
    {"[MyNumSum(xuhao)]", "4"},
    {"[MyOrderList(xuhao)]", "裙*2,衫*1,裙*1"},
    {"[MyPostFeeSum(xuhao)]", "10"},
    {"[MyTradePlusOrderDiscountFeeSum(xuhao)]", "7"},
    {"[MyAdjustFeeSum(xuhao)]", "0"},
    {"[MyYouHuiSum(xuhao)]", "7"},
    {"[MyPriceTimesNumSum(xuhao)]", "180"},
    {"[MyTradeDiscountFeeSum(xuhao)]", "7"},
    {"[MyOrderDiscountFeeSum(xuhao)]", "7"},
    {"[MyTradePaymentSum(xuhao)]", "145"},
    {"[MyDaiShouSum(xuhao)]", "45"},
    {"[MyOrderPaymentSum(xuhao)]", "173"},
    {"[MyDaTouBi(xuhao)]", "301"},
    {"[MyFullDaTouBi(xuhao)]", "301"},
    {"[MyLogisticsKind(xuhao)]", "省内件"},
    {"[MyZhanDian('330106')]", "杭州中转"},
    {"[MyOrderRecordCount(xuhao)]", "3"},
    {"[MyItemMealId(xuhao)]", "M1"},
    {"[MyGiftItemName(xuhao)]", "(1)赠品甲;"},
    {"[MyItemImg('I1', '连衣裙')]", "<items>i1.jpg"},
    {"[MyItemSkuImg('I1', 'S1')]", "<skus>s1.jpg"},
    {"[PlatformItemSkuImage('I1', 'S1')]", ""},
    {"[MyItemOrSkuImg('I1', 'S9')]", "<items>i1.jpg"},
    {"[MyFileExist('i1.jpg')]", "True"},
    {"[MyLocationCode('I1', 'S1')]", "A-01"},
    {"[MyItemTitle('I2')]", "衬衫"},
    {"[MyBarCode('I2', 'S2')]", "690002"},
    {"[MyItemSupply('I1', 'S1')]", "供1"},
    {"[MyItemSupplyIsd('I1', 'S1')]", "ISD1"},
    {"[MyAvgInPrice('I1', 'S1')]", "20"},
    {"[MyItemWeightSum(xuhao)]", "1.75"},
    {"[MyTotalVolume(xuhao)]", "3.5"},
    {"[MyItemWeight('I2', 'S2')]", "0.25"},
    {"[MyItemVolume('I1', 'S1')]", "2"},
    {"[MyItemMemo('', '连衣裙')]", "主备注1"},
    {"[MyItemSkuMemo('I1', 'S1')]", "子备注1"},
    {"[MyItemOrSkuMemo('I1', 'S9')]", "主备注1"},
    {"[MyItemNum('I1', 'S1')]", "7"},
    {"[MySellerNick(xuhao)]", "店A"},
    {"[MyTypeToCn(xuhao)]", "万人团阶梯团"},
    {"[MyInvoiceInfo(xuhao)]|[MyInvoiceInfo(xuhao, False)]", "(1) 公司抬头;|(1) 公司抬头; (2) 公司抬头;"},
    {"[MyCustomMemo(xuhao)]", "(1) 自定义1;"},
    {"[MyBuyerDiZhi(xuhao)]", "浙江省 杭州市 西湖区 文三路1号"},
    {"[MyTidList(xuhao)]", "T21a,T21b"},
    {"[MyTradePaymentSumBySelectEdTid()]", "150"},
    {"[MyPostFeeSumBySelectEdTid()]", "10"},
    {"[MyNumSumBySelectEdTid()]", "4"},
    {"[MyTradeDiscountFeeSumBySelectEdTid()]", "7"},
    {"[MySfTypeCn()]", "顺丰标快"},
    {"[MySfPayCn()]", "收方付"},
    {"[MySfJiCode()]", "020"},
    {"[MySfShouCode()]", "572"},
    {"[MySfCusTid()]", "7551234567"},
    {"[GetPackageText()]", "2-3"},
    {"[GetPrintExtAttr('a.b')]", "x"},
    {"[GetParentLogisticsNo()]", "P1"},
    {"[GetCurrentLogisticsNo()]", "C2"},
    {"[GetPackageIndex()]", "2"},
    {"[GetPackageCount()]", "3"},
};

} // namespace

TEST_P(PrintFunctionsTest, EveryCatalogueFunctionPrintsThroughATemplate)
{
    QStringList texts;
    // Names are kept in lower case on both sides, so a difference in case between a call and the
    // catalogue does not count as a missing function.
    QSet<QString> called;
    static const QRegularExpression name(QStringLiteral("\\[(\\w+)\\("));
    for (const auto &[call, text] : Calls) {
        texts << QString::fromUtf8(call);
        // One entry may hold several calls, as the MyInvoiceInfo one does, so every match is
        // collected and the set keeps each name once.
        for (auto it = name.globalMatch(texts.last()); it.hasNext();)
            called.insert(it.next().captured(1).toLower());
    }
    const TJson catalogue = TJson::Parse(TPrintApi::GetFunJson());
    for (int i = 0; i < catalogue.Count(); ++i) {
        const QString declaration = catalogue[i].ValueByName(QStringLiteral("FuncName"));
        // Drops the first word, then cuts at the opening bracket and at the colon. A declaration
        // like "function F(a): b" becomes "f", and the cut at the colon also handles one that has
        // no brackets.
        const QString function = declaration.section(u' ', 1).section(u'(', 0, 0).section(u':', 0, 0).trimmed().toLower();
        EXPECT_TRUE(called.contains(function)) << declaration.toStdString();
    }
    // The loop finds catalogue functions that no entry calls. Equal counts then rule out the
    // reverse, a called name that the catalogue does not have.
    EXPECT_EQ(called.size(), catalogue.Count());

    TReportEngine engine;
    TPrintDataSets sets(api);
    sets.Attach(engine, true);
    engine.LoadFromText(TextTemplate(texts));
    ASSERT_TRUE(sets.PrepareGroup(engine, 21));
    const QStringList printed = PreparedReportTexts(engine);
    // The template has one text per entry, so results and entries share an index. A different
    // count has to stop the test here, because the loop would pair the wrong ones or read past the
    // end.
    ASSERT_EQ(printed.size(), texts.size());
    for (int i = 0; i < printed.size(); ++i) {
        QString expected = QString::fromUtf8(Calls[i].second);
        // The picture folders are known only at run time, so the table holds marks that are
        // replaced before comparing.
        expected.replace(QStringLiteral("<items>"), TPrintApi::ItemPictureFolder());
        expected.replace(QStringLiteral("<skus>"), TPrintApi::SkuPictureFolder());
        EXPECT_EQ(printed[i], expected) << Calls[i].first;
    }
}

TEST_P(PrintFunctionsTest, AHeldGroupIsReadInAFewStatementsAndAGroupWithoutRowsGivesEmptyValues)
{
    // Ten group and line functions of one group: the orders, the lines, their SKUs and items once each.
    api.BeginGroup(21);
    // Counting starts after BeginGroup, so the limit below applies to the ten calls alone, not to
    // anything BeginGroup may read.
    const int before = api.GroupStatements();
    EXPECT_EQ(api.MyNumSum(21), 4);
    EXPECT_EQ(api.MyTidList(21), "T21a,T21b");
    EXPECT_EQ(api.MyPostFeeSum(21), Currency::FromDouble(10));
    EXPECT_EQ(api.MyOrderPaymentSum(21), Currency::FromDouble(173));
    EXPECT_EQ(api.MyItemWeightSum(21), Currency::FromDouble(1.75));
    EXPECT_EQ(api.MyOrderList(21), QStringLiteral("裙*2,衫*1,裙*1"));
    EXPECT_EQ(api.MyBuyerMessage(21), QStringLiteral("买家留言：(1) 快点;"));
    EXPECT_EQ(api.MyLocationCode(QStringLiteral("I1"), QStringLiteral("S1")), "A-01");
    EXPECT_EQ(api.MyItemTitle(QStringLiteral("I2")), QStringLiteral("衬衫"));
    // With an empty item code the item is found by its title.
    EXPECT_EQ(api.MyItemMemo(QString(), QStringLiteral("连衣裙")), QStringLiteral("主备注1"));
    EXPECT_LE(api.GroupStatements() - before, 5);
    // A code outside the group's lines is looked up by itself.
    EXPECT_EQ(api.MyItemNum(QStringLiteral("I9"), QStringLiteral("S9")), 0);
    // Ends the hold on the group's rows. The same calls made afterwards go back to the database,
    // which the next check relies on.
    api.EndGroup();

    // Without a held group each call reads afresh and sees a change.
    EXPECT_EQ(api.MyNumSum(21), 4);
    // The new line is closed and has 5 units. It raises the unit total from 4 to 9 and the record
    // count from 3 to 4 but stays out of the goods list.
    Row("top_order", {{"top_xuhao", 21}, {"top_tid", "T21b"}, {"top_num", 5}, {"top_status", "TRADE_CLOSED"}});
    EXPECT_EQ(api.MyNumSum(21), 9);  // totals count closed lines
    EXPECT_EQ(api.MyOrderRecordCount(21), 4);
    EXPECT_EQ(api.MyOrderList(21), QStringLiteral("裙*2,衫*1,裙*1"));  // the goods list leaves them out
    // With true, lines of the same goods are merged across orders: 2 from the first order and 1
    // from the second give "裙*3". The closed line is left out here too.
    EXPECT_EQ(api.MyOrderList(21, true), QStringLiteral("裙*3,衫*1"));

    // A group number without rows and the NoGroup constant behave alike: sums are zero and texts
    // empty, with no label such as 买家留言 printed on its own.
    for (const qint64 group : {qint64(404), TPrintGroup::NoGroup}) {
        EXPECT_EQ(api.MyNumSum(group), 0);
        EXPECT_EQ(api.MyPostFeeSum(group), Currency());
        EXPECT_EQ(api.MyTidList(group), QString());
        EXPECT_EQ(api.MySellerFlag(group), QString());
        EXPECT_EQ(api.MyBuyerDiZhi(group), QString());
        EXPECT_EQ(api.MyOrderList(group), QString());
        EXPECT_EQ(api.MyBuyerMessage(group), QString());
        EXPECT_EQ(api.MyDaTouBi(group), QString());
        EXPECT_EQ(api.MyLogisticsKind(group), QString());
        EXPECT_EQ(api.MyTypeToCn(group), QString());
    }
    // A template's group argument that is no number reads nothing.
    EXPECT_EQ(api.MyUserFunAddFrx(QStringLiteral("MyNumSum"), {QStringLiteral("21 OR 1=1")}).toInt(), 0);
    // The same call with a plain number does read the group. It gives 9, not 4, because the closed
    // line added above counts.
    EXPECT_EQ(api.MyUserFunAddFrx(QStringLiteral("MyNumSum"), {QStringLiteral("21")}).toInt(), 9);
    EXPECT_EQ(api.MySellerFlagByTid(QStringLiteral("none")), QStringLiteral("灰色"));
    // An order that exists but has flag 9 gives an empty text, while an order that is not found
    // gives 灰色, so the two cases stay distinct.
    EXPECT_EQ(api.MySellerFlagByTid(QStringLiteral("T21b")), QString());
    // Empty codes match no goods: text functions return an empty string and money functions zero.
    EXPECT_EQ(api.MyLocationCode(QString(), QString()), QString());
    EXPECT_EQ(api.MyAvgInPrice(QString(), QString()), Currency());
}

// The suite has to be instantiated under the fixture's name, or the TEST_P cases above would not
// run.
VELMORA_DB_TEST_SUITE(PrintFunctionsTest);
