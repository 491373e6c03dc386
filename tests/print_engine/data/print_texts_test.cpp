// The longer texts of a waybill on both backends: the goods list under its settings (format, numbering,
// wrapping, fallbacks, line order, merging), the buyer's message and the seller's memo, and the routing
// texts from the courier's routing rows with the place-name fallbacks.
#include "print_test.h"

namespace {

// Group 51 holds the goods lines for the list tests. The settings member is only a draft: it
// reaches the api when OrderList is called, so a test may change single options between two calls.
class PrintTextsTest : public PrintDbTest {
protected:
    void SetUp() override
    {
        PrintDbTest::SetUp();
        // A skip in the base SetUp only leaves that function, so this one has to stop by itself
        // before it inserts rows.
        if (IsSkipped())
            return;
        struct TLine {
            const char *title, *shortTitle, *iid, *sid, *status;
            int num;
            double price;
        };
        // The stored order B, A, C differs from the order by title (A, B, C) and by falling
        // quantity (C, B, A), so each sort shows in the result. The small letter of alpha reveals
        // a sort that minds case, Beta lacks a SKU code, Gamma lacks both codes, and Zed is
        // closed.
        const TLine lines[] = {
            {"Beta", "B", "I2", "", "WAIT_SELLER_SEND_GOODS", 2, 20},
            {"alpha", "A", "I1", "S1", "WAIT_SELLER_SEND_GOODS", 1, 12.5},
            {"Gamma", "C", "", "", "WAIT_BUYER_CONFIRM_GOODS", 3, 30},
            {"Zed", "Z", "I9", "S9", "TRADE_CLOSED", 1, 1},
        };
        for (const TLine &l : lines)
            Row("top_order", {{"top_xuhao", 51}, {"top_tid", "T51"}, {"top_title", l.title}, {"top_short_title", l.shortTitle},
                              {"top_outer_iid", l.iid}, {"top_outer_sid", l.sid}, {"top_status", l.status}, {"top_num", l.num},
                              {"top_price", l.price}});
        // Only the line with I1 and S1 has a location code, so the macro for it must come out
        // empty on the others.
        Row("top_item_sku", {{"top_outer_iid", "I1"}, {"top_outer_sid", "S1"}, {"top_location_code", "L-1"}});
        List(QStringLiteral("[商品简称]"));
    }
    // The goods-list settings: the format, no numbering, no wrap, ";" between lines.
    TPrintSettings &List(const QString &format)
    {
        // Everything is reset first, so options set before a call of List are lost. Set them
        // afterwards, on the member or on the returned reference.
        settings = TPrintSettings();
        settings.OrderListEnabled = true;
        settings.OrderListFormat = format;
        settings.OrderListNotWrap = true;
        settings.OrderListDelimiter = QStringLiteral(";");
        return settings;
    }
    QString OrderList(bool merged = false)
    {
        api.SetSettings(settings);
        return api.MyOrderList(51, merged);
    }
    void Trade(qint64 group, const char *tid, const QString &message, const QString &memo)
    {
        Row("top_trade", {{"top_xuhao", group}, {"top_tid", tid}, {"top_buyer_message", message}, {"top_seller_memo", memo}});
    }
    // An empty target leaves a receiver without a matching routing row, which forces the place
    // names.
    void Receiver(qint64 group, const QString &state, const QString &city, const QString &district, const QString &address,
                  const char *target = "440305", const QString &shortAddress = QString(), const QString &centre = QString())
    {
        Row("top_trade", {{"top_xuhao", group}, {"top_tid", QStringLiteral("R%1").arg(group)}, {"top_receiver_state", state},
                          {"top_receiver_city", city}, {"top_receiver_district", district}, {"top_plain_recv_addr", address},
                          {"top_target_id", target}, {"top_short_address", shortAddress}, {"top_package_center_name", centre}});
    }

    TPrintSettings settings;
};

} // namespace

TEST_P(PrintTextsTest, TheGoodsListUnderItsSettings)
{
    EXPECT_EQ(OrderList(), "B;A;C");  // closed lines left out, stored order
    // The numbers count the printed lines, so the closed one takes none.
    settings.OrderListFrontXuhao = true;
    EXPECT_EQ(OrderList(), QStringLiteral("1：B;2：A;3：C"));
    // With wrapping on, each line ends in CR LF, the last one too, and the delimiter is not used.
    List(QStringLiteral("[商品简称]*[数量]")).OrderListNotWrap = false;
    EXPECT_EQ(OrderList(), "B*2\r\nA*1\r\nC*3\r\n");
    // A line break inside the format becomes CR LF even when the lines themselves are not wrapped.
    // Prices carry no padding zeros.
    List(QStringLiteral("[商品简称]\n[价格]"));
    EXPECT_EQ(OrderList(), "B\r\n20;A\r\n12.5;C\r\n30");
    List(QStringLiteral("[颜色][商品简称][货位号]"));
    EXPECT_EQ(OrderList(), QStringLiteral("[颜色]B;[颜色]AL-1;[颜色]C"));  // a name that is no macro stays

    // Fallbacks: an empty SKU code shows the item code as it is, an empty item code the title.
    List(QStringLiteral("[二级商家编码]/[商家编码]"));
    settings.OuterIidIfOuterSidEmpty = true;
    settings.TitleIfOuterIidEmpty = true;
    // Beta has no SKU code and shows I2 twice. Gamma shows nothing before the slash, because its
    // item code is empty as well and the first fallback does not go on to the title; only the item
    // code's own place turns into Gamma.
    EXPECT_EQ(OrderList(), "I2/I2;S1/I1;/Gamma");
    settings.OuterIidIfOuterSidEmpty = false;
    EXPECT_EQ(OrderList(), "/I2;S1/I1;/Gamma");

    settings = TPrintSettings();
    EXPECT_EQ(OrderList(), "");  // the goods list is off
}

TEST_P(PrintTextsTest, TheGoodsListOrderAndMerge)
{
    // A comparison by character code would put alpha behind the capitals and give B;C;A.
    List(QStringLiteral("[商品简称]")).LogisticsCompanyOrderByField = QStringLiteral("top_title");
    EXPECT_EQ(OrderList(), "A;B;C");  // without regard to case
    settings.LogisticsCompanyOrderByField = QStringLiteral("top_num DESC");
    EXPECT_EQ(OrderList(), "C;B;A");
    settings.LogisticsCompanyOrderByField = QStringLiteral("TOP_PRICE asc, top_title");
    EXPECT_EQ(OrderList(), "A;B;C");
    // Without the goods sort the print-list sort orders the lines, an empty SKU code last.
    settings.LogisticsCompanyOrderByField.clear();
    // Only A has a SKU code. B and C tie on the empty one and keep their stored order behind it.
    settings.XuhaoOrderByField = QStringLiteral("top_outer_sid");
    EXPECT_EQ(OrderList(), "A;B;C");
    settings.XuhaoOrderByField = QStringLiteral("top_payment,top_post_fee");  // order columns: stored order
    EXPECT_EQ(OrderList(), "B;A;C");
    // A setting that is no sort of goods columns leaves the stored order and reaches no statement.
    settings.LogisticsCompanyOrderByField = QStringLiteral("top_title; DROP TABLE top_order");
    EXPECT_EQ(OrderList(), "B;A;C");
    // This is a well-formed column name, but not one of the goods columns, so it is ignored just
    // like the malformed text.
    settings.LogisticsCompanyOrderByField = QStringLiteral("top_buyer_nick");
    EXPECT_EQ(OrderList(), "B;A;C");
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_order")).toInt(), 4);

    // Merged: lines alike but for quantity and price print once with both summed, the smaller record id.
    Row("top_order", {{"top_xuhao", 51}, {"top_tid", "T51b"}, {"top_title", "ALPHA"}, {"top_short_title", "A"},
                      {"top_outer_iid", "I1"}, {"top_outer_sid", "S1"}, {"top_status", "WAIT_SELLER_SEND_GOODS"},
                      {"top_num", 4}, {"top_price", 10}});
    // The record ids are read back from the table instead of being written into the test, since
    // the database assigns them.
    const QString firstId = Text(QStringLiteral("SELECT MIN(top_order_id) FROM top_order WHERE top_short_title = 'A'"));
    List(QStringLiteral("[商品简称]*[数量]@[价格]#[子订单记录号]"));
    EXPECT_EQ(OrderList(), QStringLiteral("B*2@20#%1;A*1@12.5#%2;C*3@30#%3;A*4@10#%4")
                               .arg(Text(QStringLiteral("SELECT top_order_id FROM top_order WHERE top_short_title = 'B'")), firstId,
                                    Text(QStringLiteral("SELECT top_order_id FROM top_order WHERE top_short_title = 'C'")),
                                    Text(QStringLiteral("SELECT MAX(top_order_id) FROM top_order WHERE top_short_title = 'A'"))));
    // The two A lines merge although their titles differ in case: 1 + 4 pieces and 12.5 + 10 in
    // price. The prices are added as they stand, not multiplied by the quantity.
    EXPECT_EQ(OrderList(true).section(u';', 1, 1), QStringLiteral("A*5@22.5#") + firstId);
    EXPECT_EQ(OrderList(true).count(u';'), 2);
}

TEST_P(PrintTextsTest, MessagesAndMemos)
{
    // T52b is stored before T52a, both carry the same memo, and T52c has empty texts, which must
    // neither print nor take a number.
    Trade(52, "T52b", QStringLiteral("second\nline"), QStringLiteral("m"));
    Trade(52, "T52a", QStringLiteral("first"), QStringLiteral("m"));
    Trade(52, "T52c", QString(""), QString(""));
    TPrintSettings s;
    api.SetSettings(s);
    EXPECT_EQ(api.MyBuyerMessage(52), "");
    EXPECT_EQ(api.MySellerMemo(52), "");
    s.BuyerMessageEnabled = true;
    s.SellerMemoEnabled = true;
    api.SetSettings(s);
    EXPECT_EQ(api.MyBuyerMessage(52), QStringLiteral("买家留言：(1) second\r\nline; (2) first;"));
    EXPECT_EQ(api.MyBuyerMessage(52, false), QStringLiteral("买家留言：(1) first; (2) second\r\nline;"));
    // The default form prints equal texts once, while passing false keeps one entry per order and
    // lists T52a before T52b.
    EXPECT_EQ(api.MySellerMemo(52), QStringLiteral("卖家备注：(1) m;"));
    EXPECT_EQ(api.MySellerMemo(52, false), QStringLiteral("卖家备注：(1) m; (2) m;"));
    s.MemoWithTid = true;
    api.SetSettings(s);
    EXPECT_EQ(api.MyBuyerMessage(52, false), QStringLiteral("买家留言：T52a first; T52b second\r\nline;"));
    // The order number replaces the counter only in the form with one entry per order. A text
    // printed once for several orders has no single number to show.
    EXPECT_EQ(api.MyBuyerMessage(52), QStringLiteral("买家留言：(1) second\r\nline; (2) first;"));
    EXPECT_EQ(api.MySellerMemo(52, false), QStringLiteral("卖家备注：T52a m; T52b m;"));
    EXPECT_EQ(api.MyBuyerMessage(53), "");
}

TEST_P(PrintTextsTest, RoutingTextsFromTheCouriersRowsElsePlaceNames)
{
    // The rules are keyword=code pairs tried in their order against the address. 科技园深圳大厦 contains
    // 大厦 and gives C3, and 路口大厦 contains both keywords and gives B2. The pair with an empty
    // keyword must match nothing, or 无关 would give D4 instead of the row's general code A1.
    Row("top_logistics_partner", {{"top_company_code", "ZTO"}, {"top_target_id", "440305"}, {"top_datoubi", "A1"},
                                  {"top_key_value", QStringLiteral("路口=B2;大厦=C3;=D4")}, {"top_zhandian", QStringLiteral("南山站")}});
    // A row without codes has to behave like no row at all, which is why EMS and YTO share one set
    // of expectations below.
    Row("top_logistics_partner", {{"top_company_code", "EMS"}, {"top_target_id", "440305"}, {"top_datoubi", ""}, {"top_key_value", ""}});
    Receiver(53, QStringLiteral("广东省"), QStringLiteral("深圳市"), QStringLiteral("南山区"), QStringLiteral("科技园深圳大厦"));
    Receiver(54, QStringLiteral("广东省"), QStringLiteral("深圳市"), QStringLiteral("南山区"), QStringLiteral("路口大厦"));
    Receiver(55, QStringLiteral("广东省"), QStringLiteral("深圳市"), QStringLiteral("南山区"), QStringLiteral("无关"));
    Receiver(56, QStringLiteral("广东省"), QStringLiteral("深圳市"), QStringLiteral("南山区"), QStringLiteral("路口"), "440305",
             QStringLiteral("粤B-01"), QStringLiteral("深圳中心"));
    Receiver(57, QStringLiteral("广东省"), QStringLiteral("深圳市"), QStringLiteral("南山区"), QStringLiteral("路口"), "440305",
             QStringLiteral("粤B-01"));
    Receiver(58, QStringLiteral("云南省"), QStringLiteral("西双版纳傣族自治州"), QStringLiteral("景洪市"), QStringLiteral("x"), "");
    Receiver(59, QStringLiteral("上海市"), QStringLiteral("上海市"), QStringLiteral("浦东新区"), QStringLiteral("x"), "");
    Receiver(60, QStringLiteral("吉林省"), QStringLiteral("延边朝鲜族自治州"), QStringLiteral("延吉区"), QStringLiteral("x"), "");

    api.SetMyCompanyCode(QStringLiteral("ZTO"));
    EXPECT_EQ(api.MyDaTouBi(53), "C3");
    EXPECT_EQ(api.MyDaTouBi(54), "B2");  // the first rule that matches
    EXPECT_EQ(api.MyDaTouBi(55), "A1");
    EXPECT_EQ(api.MyFullDaTouBi(55), "A1");
    // This address contains 路口, so the rules alone would give B2.
    EXPECT_EQ(api.MyDaTouBi(56), QStringLiteral("深圳中心 粤B-01"));  // a waybill's short address comes first
    // Without a centre name the short address stands alone, with no leading space.
    EXPECT_EQ(api.MyDaTouBi(57, true), QStringLiteral("粤B-01"));
    EXPECT_EQ(api.MyZhanDian(QStringLiteral("440305")), QStringLiteral("南山站"));
    EXPECT_EQ(api.MyZhanDian(QStringLiteral("440306")), "");

    // No routing code of the courier: the place names.
    for (const char *courier : {"EMS", "YTO"}) {
        api.SetMyCompanyCode(QString::fromLatin1(courier));
        // The short form keeps the ending of 深圳市, while the full form cuts the endings of all
        // three names.
        EXPECT_EQ(api.MyDaTouBi(55), QStringLiteral("深圳市")) << courier;
        EXPECT_EQ(api.MyFullDaTouBi(55), QStringLiteral("广东 深圳 南山")) << courier;
        EXPECT_EQ(api.MyZhanDian(QStringLiteral("440305")), "");
    }
    // The loop leaves YTO set, so these calls also run without a routing row. In group 58 the
    // district is itself a 市 and is printed instead of the prefecture; in group 60 it is a 区, so
    // the shortened prefecture is printed.
    EXPECT_EQ(api.MyDaTouBi(58), QStringLiteral("景洪市"));
    EXPECT_EQ(api.MyDaTouBi(60), QStringLiteral("延边"));
    // State and city are both 上海市 here, and the name is printed once, not twice.
    EXPECT_EQ(api.MyFullDaTouBi(59), QStringLiteral("上海 浦东新"));
    EXPECT_EQ(api.MyFullDaTouBi(60), QStringLiteral("吉林 延边 延吉"));
}

VELMORA_DB_TEST_SUITE(PrintTextsTest);
