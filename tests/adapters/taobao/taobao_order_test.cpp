// Taobao orders: a trade, a distributor order and a dealer order parsed field by field from Taobao's own
// replies, and the order service and the order against vendor-sim (lists, push database, reloads, stock,
// the receiver behind the privacy key).
#include "adapters/taobao/taobao_goods.h"
#include "adapters/taobao/taobao_order_item.h"
#include "adapters/taobao/taobao_order_service.h"
#include "data/trades/order_store.h"
#include "platform/areas/area_loader.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_sku.h"
#include "platform/goods/goods_sku_list.h"
#include "platform/orders/order_summary_items.h"
#include "platform/privacy/simple_complex_search.h"
#include "platform/orders/promotion_item.h"
#include "platform/model/shop_exception.h"
#include "runtime/json.h"
#include "sim_test.h"
#include "support/test_env.h"
#include "taobao_sim_shop.h"
#include "vendor_sim/taobao_orders.h"

#include <QRegularExpression>

#include <algorithm>
#include <memory>

namespace {

// Checks that Taobao's order replies turn into the right order by whichever way they arrive:
// parsed from a fixture, listed by the service, read from the push database or reloaded one by
// one. SetUp signs in at the simulated vendor, adds one Tmall shop and empties the request log, so
// a test counts its own calls. A test then shapes the simulator through WithState or
// SetShopMember, calls the shop, the service or an order, and compares the fields it gets as well
// as the requests that were recorded. The shop's distributor and dealer flags and the simulator's
// state last for the whole test, so a test that changes them halfway sets them back before a step
// that needs the former value.
class TaobaoOrderTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        SignIn();
        Helper().SetUserName(QStringLiteral("velmora"));  // what the real sign-in keeps
        shop = AddSimTaobaoShop();
        shop->SetIsTmall(true);
        service = std::dynamic_pointer_cast<TTaobaoOrderService>(shop->GetOrderService());
        sim.ClearRequests();
    }
    void TearDown() override
    {
        ClearTaobaoShops();
        service.reset();
        shop.reset();
        SimTest::TearDown();
    }
    // The type tag, when given, is set before FromJson so that it is in place during the parse.
    // Without it the kind of order comes from the reply alone, which is how the distributor and
    // dealer fixtures are read.
    std::shared_ptr<TTaobaoOrderItem> Parsed(const char *fixture, const QString &type = QString())
    {
        auto order = std::make_shared<TTaobaoOrderItem>(shop);
        if (!type.isEmpty())
            order->GetTags().SetValue(QStringLiteral("type"), type);
        order->FromJson(TJson::Parse(ReadFixture(QString::fromLatin1(fixture))));
        return order;
    }
    // The reference belongs to the order's goods list, so the order has to outlive it. A line of
    // another class makes the cast throw std::bad_cast and ends the test there.
    static TBaseGoodsItem &Line(const IOrderItemPtr &order, int i)
    {
        return dynamic_cast<TBaseGoodsItem &>(*order->GetGoodsList()->GetItems(i));
    }
    // The path is dotted and starts below the shop's own node: "orders.jdpMissing" ends up under
    // taobao.shops, then the shop id, then orders. Missing nodes are made on the way.
    void SetShopMember(const QString &path, const TJson &value)
    {
        sim.WithState([&](TSimState &state) {
            state.data.ForcePath("taobao.shops." + QString::number(SimTaobao::ShopId)).ForcePath(path) = value;
        });
    }
    // Builds the number of a trade the simulator generates itself, so index 3 gives
    // 4000000001000000003. The check that the trade exists makes a change of the simulator's
    // numbering fail here rather than in the test that uses the number.
    QString GeneratedTid(int index = 0)
    {
        QString tid;
        sim.WithState([&](TSimState &state) {
            // The sum stays in 64-bit integers, as a double could not hold all 19 digits.
            tid = QString::number(4000000000000000000LL + 1 * 1000000000LL + index);
            EXPECT_FALSE(TSimTaobaoOrders::Trade(state, tid).IsNull());
        });
        return tid;
    }

    std::shared_ptr<TTaobaoShopItem> shop;
    std::shared_ptr<TTaobaoOrderService> service;
};

} // namespace

TEST_F(TaobaoOrderTest, ATradeIsReadFieldByField)
{
    const auto order = Parsed("taobao/trade_full.json");
    EXPECT_EQ(order->GetSerialNo(), "4000000000000012345") << "19 digits exact";
    EXPECT_EQ(order->GetStatus(), osAfterPay);
    EXPECT_EQ(order->GetOrderType()->GetIdent(), "fixed");
    EXPECT_EQ(order->GetSellerRemark(), QStringLiteral("加急"));
    EXPECT_EQ(order->GetFlag(), TOrderFlag::ofYellow);
    // The amounts agree with each other: goods 262.00 plus postage 8.00 less discount 12.70 is
    // 257.30. Four decimals are asked for to show that nothing hides behind the second.
    EXPECT_EQ(order->GetPayAmount().ToString(4), "257.3000");
    EXPECT_EQ(order->GetDiscountAmount().ToString(2), "12.70");
    EXPECT_EQ(order->GetGoodsAmount().ToString(2), "262.00");
    EXPECT_EQ(order->GetPostFee().ToString(2), "8.00");
    EXPECT_EQ(order->GetPrivacyKey(), "1AbCdEfGhIjKlMn");
    EXPECT_EQ(order->GetSourceName(), QStringLiteral("手机;淘宝"));
    EXPECT_EQ(order->GetPayName(), QStringLiteral("支付宝"));
    EXPECT_EQ(order->GetPayNo(), order->GetSerialNo());
    EXPECT_EQ(order->GetBuyerNick(), QStringLiteral("买家小明"));
    EXPECT_EQ(order->GetBuyerId(), "AAFxyz");
    EXPECT_EQ(order->GetRemark(), QStringLiteral("请周末送"));
    // The receiver: the province without its trailing 市, the city as county, the address without spaces.
    EXPECT_EQ(order->GetReceiverName(), QStringLiteral("张三"));
    EXPECT_EQ(order->GetOriginReceiverName(), QStringLiteral("张三"));
    EXPECT_EQ(order->GetProvince(), QStringLiteral("北京"));
    EXPECT_EQ(order->GetCity(), QStringLiteral("北京市"));
    EXPECT_EQ(order->GetCounty(), QStringLiteral("北京市"));
    EXPECT_EQ(order->GetTownship(), QStringLiteral("建外街道"));
    EXPECT_EQ(order->GetAddress(), QStringLiteral("建国门外大街1号国贸A座"));
    EXPECT_EQ(order->GetOriginReceiverDetailAddr(), order->GetAddress());
    EXPECT_EQ(order->GetZipCode(), "100022");
    EXPECT_EQ(order->GetReceiverMobile(), "13800001111");
    EXPECT_EQ(order->GetReceiverPhone(), "010-65051234") << "a landline is a phone the courier can call";
    // The encrypted text itself is not compared: opening it with the cipher of the same platform
    // account is what a later reader of the stored value has to do.
    EXPECT_EQ(TSimpleComplexSearch(shop->GetPlatformAccount()).DecryptText(order->GetOriginReceiverPhone()), "010-65051234")
        << "its downloaded copy under the shop's cipher";
    EXPECT_EQ(order->GetCreateTime().ToString(), "2026-12-15 09:30:00");
    EXPECT_EQ(order->GetConfirmTime().ToString(), "2026-12-15 09:31:00");
    EXPECT_EQ(order->GetLatestDeliveryTime().ToString(), "2026-12-17 23:59:59") << "est_con_time over trade_attr";
    EXPECT_EQ(order->GetExpectEndTime().ToString(), "2026-12-20 18:00:00");
    // trade_attr replaced deliveryCps; the ads codes 202 and 204 came after it.
    TItemAttrs &attrs = order->GetAttrs();
    EXPECT_FALSE(attrs.Exists(14));
    EXPECT_EQ(attrs.AttrValue(10), "2026-12-18 12:00:00");
    EXPECT_EQ(attrs.AttrValue(1), "TRUE");
    EXPECT_EQ(attrs.AttrValue(52), "202");
    EXPECT_EQ(attrs.AttrValue(30), "{\"TIMED-DELIVERY\":{\"value\":247}}");
    EXPECT_EQ(attrs.AttrValue(26), "204");
    ASSERT_EQ(order->GetPromotions()->GetCount(), 1);

    // Lines: waybills A,(none),B joined; SKU names colour first, full-width turned half-width.
    EXPECT_EQ(order->GetLogisticsNo(), "YT1001,SF2002");
    ASSERT_EQ(order->GetGoodsList()->GetCount(), 3);
    TBaseGoodsItem &first = Line(order, 0);
    EXPECT_EQ(first.GetSerialNo(), "5000000000000012341");
    EXPECT_EQ(first.GetId(), "600000000123");
    EXPECT_EQ(first.GetSkuId(), "4000000000101");
    EXPECT_EQ(first.GetUserId(), "G0123");
    EXPECT_EQ(first.GetPrice().ToString(2), "59.00");
    EXPECT_EQ(first.GetQuantity(), 2u);
    // Price times quantity would be 118.00, so 110.00 can only be an amount taken from the reply.
    EXPECT_EQ(first.GetPayment().ToString(2), "110.00") << "divide_order_fee 0 falls back to payment";
    EXPECT_EQ(first.GetWarehouse(), "HZ01");
    ASSERT_EQ(first.GetSkus()->GetCount(), 1);
    EXPECT_EQ(first.GetSkus()->GetItems(0)->GetName(), QStringLiteral("黑色 XL"));
    EXPECT_EQ(first.GetSkus()->GetItems(0)->GetOuterId(), "G0123-BK-XL");
    EXPECT_TRUE(first.HasAttrs() && first.GetAttrs().AttrValue(13000) == "SPU-9");
    TBaseGoodsItem &second = Line(order, 1);
    EXPECT_EQ(second.GetSkus()->GetItems(0)->GetName(), QStringLiteral("藏青色 M"));
    // With the 110.00 of the first line and the postage of 8.00 this makes the 257.30 paid for the
    // order.
    EXPECT_EQ(second.GetPayment().ToString(2), "139.30");
    // The refund's state, step and number are read from the line, so one line can be in refund
    // while the order itself still reads as paid.
    EXPECT_EQ(second.GetRefundStatus(), TRefundStatus::rsInServicing);
    EXPECT_EQ(second.GetRefundStep(), TRefundStep::rsRequire);
    EXPECT_EQ(second.GetRefundId(), "9000001");
}

TEST_F(TaobaoOrderTest, TheAreaCodeReachesTheTownshipSoItsCouriersApply)
{
    // Each row gives a code, a name and, last, the code of its parent. The four rows form one
    // chain from province to township, so any other county or township is unknown to the tree.
    const TAreaItemPtr tree = TAreaLoader::BuildTree({{"330000", QStringLiteral("浙江省"), "", "", "", ""},
                                                      {"330100", QStringLiteral("杭州市"), "", "", "", "330000"},
                                                      {"330106", QStringLiteral("西湖区"), "", "", "", "330100"},
                                                      {"330106001", QStringLiteral("北山街道"), "", "", "", "330106"}});
    // The area tree is shared by the whole process, so the former root is kept and put back at the
    // end. Use EXPECT rather than ASSERT in between, since ASSERT returns at once and would leave
    // this small tree to the tests that follow.
    const TAreaItemPtr before = TAreaItem::Root();
    TAreaItem::SetRoot(tree);
    struct TCase {
        const char *county, *town, *code;
    };
    // The code is that of the deepest place found. A known township gives its nine digits, an
    // unknown or empty one falls back to the county's 330106, and an unknown county gives no code
    // at all, although its province and city are in the tree.
    for (const TCase &c : {TCase{"西湖区", "北山街道", "330106001"}, TCase{"西湖区", "灵隐街道", "330106"},
                           TCase{"西湖区", "", "330106"}, TCase{"滨江区", "浦沿街道", ""}}) {
        const QString tid = GeneratedTid();
        TJson trade;
        sim.WithState([&](TSimState &state) { trade = TSimTaobaoOrders::Trade(state, tid); });
        // Only the four area fields are replaced; the rest stays a complete generated trade, so
        // the parse runs as it does on a real reply.
        trade.Set("receiver_state", QStringLiteral("浙江省"));
        trade.Set("receiver_city", QStringLiteral("杭州市"));
        trade.Set("receiver_district", QString::fromUtf8(c.county));
        trade.Set("receiver_town", QString::fromUtf8(c.town));
        TJson wrapped = TJson::Object();
        // The trade is wrapped in "trade" alone, without the response envelope the fixtures have;
        // FromJson reads both forms.
        wrapped.Add("trade", trade);
        auto order = std::make_shared<TTaobaoOrderItem>(shop);
        order->FromJson(wrapped);
        EXPECT_EQ(order->GetAreaCode(), QString::fromLatin1(c.code)) << c.county << ' ' << c.town;
    }
    TAreaItem::SetRoot(before);
}

TEST_F(TaobaoOrderTest, PhoneTextsAndSourceNames)
{
    struct TCase {
        const char *phone;
        // Landlines, service numbers and masked digits are kept as written, while words such as
        // 见备注 in the phone field are dropped and leave it empty.
        const char *kept;
    } cases[] = {{"0571-88888888", "0571-88888888"}, {"***1234", "***1234"}, {"", ""}, {"400-820-8820", "400-820-8820"},
                 {"见备注", ""}};
    for (const TCase &c : cases) {
        TJson json = TJson::Parse(ReadFixture(QStringLiteral("taobao/trade_full.json")));
        // The fixture is parsed anew for each case and only the phone is changed, so no case sees
        // the phone of the one before.
        json.ForcePath("trade_fullinfo_get_response").ForcePath("trade").Set("receiver_phone", QString::fromUtf8(c.phone));
        auto order = std::make_shared<TTaobaoOrderItem>(shop);
        order->FromJson(json);
        EXPECT_EQ(order->GetReceiverPhone(), QString::fromUtf8(c.kept)) << c.phone;
        // A kept landline's downloaded copy is held under the shop's own cipher, not in the clear.
        const QString origin = order->GetOriginReceiverPhone();
        // Only a landline is expected in encrypted form. A masked number stays as it came, and a
        // dropped text leaves the downloaded copy empty as well.
        if (TTaobaoOrderItem::IsLandlineNumber(QString::fromUtf8(c.phone))) {
            EXPECT_TRUE(TSimpleComplexSearch::IsEncrypted(origin)) << origin.toStdString();
            EXPECT_EQ(TSimpleComplexSearch(shop->GetPlatformAccount()).DecryptText(origin), QString::fromUtf8(c.kept));
        } else {
            EXPECT_EQ(origin, QString::fromUtf8(c.kept)) << c.phone;
        }
    }
    // Masked phones are told from other texts without the pattern engine, as the pattern told them.
    static const QRegularExpression masked(QStringLiteral("^[0-9*]*$"));
    for (const char *text : {"13800138000", "138****0000", "*", "12*34\n", "\n", "12\n3", "123\n\n", "１２３", "12a4",
                             "0571-8888\n", "++86"}) {
        const QString phone = QString::fromUtf8(text);
        TJson json = TJson::Parse(ReadFixture(QStringLiteral("taobao/trade_full.json")));
        json.ForcePath("trade_fullinfo_get_response").ForcePath("trade").Set("receiver_phone", phone);
        auto order = std::make_shared<TTaobaoOrderItem>(shop);
        order->FromJson(json);
        // The expected value is worked out from the pattern and the landline check, so a new text
        // can be added to the list without writing its result beside it.
        const bool kept = masked.match(phone).hasMatch() || TTaobaoOrderItem::IsLandlineNumber(phone);
        EXPECT_EQ(order->GetReceiverPhone(), kept ? phone : QString()) << text;
    }
    // Named once per text: asked again, the same names.
    for (int round = 0; round < 2; ++round) {
        // Codes are cut at commas and joined with semicolons, and the repeated WAP is named once.
        EXPECT_EQ(TTaobaoOrderItem::TradeFromToSourceName("WAP,WAP,TAOBAO"), QStringLiteral("手机;淘宝"));
        // The empty piece is skipped, and OWN, which has no name of its own, is passed through as
        // it is.
        EXPECT_EQ(TTaobaoOrderItem::TradeFromToSourceName("JHS,,OWN"), QStringLiteral("聚划算;OWN"));
        EXPECT_EQ(TTaobaoOrderItem::TradeFromToSourceName(""), QString());
        // Comparing with QString() cannot tell an empty text from a null one, so null in, null out
        // is checked by itself.
        EXPECT_TRUE(TTaobaoOrderItem::TradeFromToSourceName(QString()).isNull());
    }
    // Asked with characters that are gone after the call (a parse's transient text), later asks still
    // read a text of the memo's own.
    {
        const char16_t source[] = u"HITAO,CUNTAO";
        // Exactly the twelve characters of the text, with no terminator: the length passed to
        // fromRawData is what ends it.
        auto characters = std::make_unique<char16_t[]>(12);
        std::copy(source, source + 12, characters.get());
        // fromRawData does not copy, so the text passed in points straight into the buffer. A memo
        // that kept it as its key would be left pointing at memory that is about to go.
        EXPECT_EQ(TTaobaoOrderItem::TradeFromToSourceName(QString::fromRawData(reinterpret_cast<const QChar *>(characters.get()), 12)),
                  QStringLiteral("嗨淘;村淘"));
        // The characters are overwritten before they are released, so a key that still shared them
        // would read as a row of X and not quietly go on matching.
        std::fill(characters.get(), characters.get() + 12, u'X');
        characters.reset();
        EXPECT_EQ(TTaobaoOrderItem::TradeFromToSourceName(QStringLiteral("HITAO,CUNTAO")), QStringLiteral("嗨淘;村淘"));
    }
    // The platform's id is the first of the listed ids without its part suffix: "123_1,456" gives
    // 123. Once the trade is marked ChaiFen and has a source id, the source id is used, here 999.
    auto order = std::make_shared<TTaobaoOrderItem>(shop, QStringLiteral("123_1,456"));
    EXPECT_EQ(order->GetPlatformOrderId(), "123");
    order->GetTags().SetValue("top_trade_from", "ChaiFen");
    order->GetTags().SetValue("top_source_tid", "999");
    EXPECT_EQ(order->GetPlatformOrderId(), "999");
}

// The SKU name and specs from Taobao's property texts, the pieces cut as the marketplace writes them.
TEST(TaobaoSkuNameTest, PropertyTextsGiveColourSizeAndTheRest)
{
    // An alias is keyed by the two ids in front of it, so 11:22 turns 黑色 into 曜石黑. The second
    // entry repeats its ids before the text, and the repeat must not become part of the name.
    const QStringList aliases{QStringLiteral("11:22:曜石黑"), QStringLiteral("5:6:5:6:深海蓝"), QStringLiteral("a:b:Z")};
    // A full piece is two ids, a name and a value. Shorter ones are still read: "a:b" is name and
    // value, and "x" is a value without a name. In the SKU's name the first colour comes first and
    // the first size second, then the other values as they stand: 红, 蓝, M, L gives "红 M 蓝 L". The
    // specs keep the order of the text, and an empty value such as that of "a::b:" adds a spec but
    // nothing to the name.
    struct TCase {
        const char *properties;
        bool withAliases;
        const char *name;
        const char *specs;  // name=value|…
        // Rows that leave the separators out use these ASCII ones; the last row gives the
        // full-width colon and comma instead.
        QChar nameSeparator = u':', propertySeparator = u';';
    } cases[] = {
        {"11:22:颜色分类:黑色;33:44:尺码:XL", true, "曜石黑 XL", "颜色分类=曜石黑|尺码=XL"},
        {"11:22:颜色分类:黑色;33:44:尺码:XL", false, "黑色 XL", "颜色分类=黑色|尺码=XL"},
        {"5:6:颜色:蓝", true, "深海蓝", "颜色=深海蓝"},
        {"a:b:c", true, "Z", "b=Z"},
        {"颜色:黑", true, "黑", "颜色=黑"},
        {"a:b", false, "b", "a=b"},
        {":x", false, "x", "=x"},
        {"x", false, "x", "=x"},
        {"1:2:颜色:红;;3:4:材质:棉;", false, "红 棉", "颜色=红|材质=棉"},
        {"1:1:颜色:红;2:2:颜色分类:蓝;3:3:尺寸:M;4:4:尺码:L", false, "红 M 蓝 L", "颜色=红|颜色分类=蓝|尺寸=M|尺码=L"},
        {"1:2:尺寸:ＸＬ　码", false, "XL 码", "尺寸=XL 码"},
        {"1:2:颜色:深 蓝", false, "深 蓝", "颜色=深 蓝"},
        {"a::b:", false, "", "b="},
        {"", false, "", ""},
        {"颜色：红，尺码：L", false, "红 L", "颜色=红|尺码=L", QChar(0xFF1A), QChar(0xFF0C)},
    };
    // Twice: the second time the texts read the first time are read again, from what was kept of them.
    for (int round = 0; round < 2; ++round)
    for (const TCase &c : cases) {
        TBaseGoodsSku sku(nullptr);
        // The name is the return value, while the specs are written into the SKU that is passed
        // in. A null list means that no aliases apply.
        const QString name = BuildSkuSpecName(sku, c.withAliases ? &aliases : nullptr, QString::fromUtf8(c.properties),
                                              c.nameSeparator, c.propertySeparator);
        EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.properties;
        QStringList specs;
        for (int i = 0; i < sku.GetSpec()->GetCount(); ++i)
            specs << sku.GetSpec()->GetItems(i)->GetName() + u'=' + sku.GetSpec()->GetItems(i)->GetValue();
        EXPECT_EQ(specs.join(u'|'), QString::fromUtf8(c.specs)) << c.properties;
        // An order line takes the text from its JSON with no say over the separators, so the
        // full-width row can be checked only by the direct call above.
        if (c.propertySeparator != u';')
            continue;
        // An order line builds its own specs from the text and its SKU's when they are first read: both
        // are the specs of the SKU built at once, and the SKU's name is that SKU's.
        TJson json = TJson::Object();
        json.Add("oid", "1");
        json.Add("sku_id", "9");
        json.Add("sku_properties_name", QString::fromUtf8(c.properties));
        // The aliases reach the line as one text joined with semicolons, the form in which the
        // property texts are joined too.
        if (c.withAliases)
            json.Add("property_alias", aliases.join(u';'));
        // No shop is needed to read the specs, so the line is made without one.
        auto line = std::make_shared<TTaobaoGoodsItem>(nullptr, QString());
        line->FromJson(json);
        const IGoodsSkuPtr lineSku = line->GetSkus()->GetItems(0);
        EXPECT_EQ(lineSku->GetName(), name) << c.properties;
        EXPECT_EQ(line->GetSpec()->ToString(), sku.GetSpec()->ToString()) << c.properties;
        EXPECT_EQ(line->GetSpec()->GetCount(), sku.GetSpec()->GetCount()) << c.properties;
        EXPECT_EQ(lineSku->GetSpec()->ToString(), sku.GetSpec()->ToString()) << c.properties;
        EXPECT_EQ(lineSku->GetSpec()->GetCount(), sku.GetSpec()->GetCount()) << c.properties;
        EXPECT_EQ(lineSku->GetSpec()->ToString(), sku.GetSpec()->ToString()) << "read twice: " << c.properties;
    }
}

TEST_F(TaobaoOrderTest, ATradeKeepsTheTextOfItsReplyAndReloadsFromIt)
{
    const TJson reply = TJson::Parse(ReadFixture(QStringLiteral("taobao/trade_full.json")));
    // The kept text starts inside the response envelope, so the outer name
    // trade_fullinfo_get_response is not part of it.
    const QString text = reply[QStringLiteral("trade_fullinfo_get_response")].ToString();
    const auto order = Parsed("taobao/trade_full.json");
    EXPECT_EQ(order->GetOriginText(), text);
    // Asked a second time on purpose: the first call must not change or use up what the text is
    // made from.
    EXPECT_EQ(order->GetOriginText(), text);
    // Read back as a reload does, the text gives the same order.
    auto again = std::make_shared<TTaobaoOrderItem>(shop);
    // The text without its envelope has to be readable by FromJson, and has to produce the same
    // text again. Otherwise an order would drift a little with each reload.
    again->FromJson(TJson::Parse(order->GetOriginText()));
    EXPECT_EQ(again->GetSerialNo(), order->GetSerialNo());
    EXPECT_EQ(again->GetReceiverName(), order->GetReceiverName());
    EXPECT_EQ(again->GetGoodsList()->GetCount(), order->GetGoodsList()->GetCount());
    EXPECT_EQ(again->GetOriginText(), text);
    // A later parse of another kind writes its own text.
    order->GetTags().SetValue(QStringLiteral("type"), QStringLiteral("fenxiao"));
    order->FromJson(TJson::Parse(ReadFixture(QStringLiteral("taobao/fenxiao_order.json"))));
    EXPECT_NE(order->GetOriginText(), text);
    EXPECT_TRUE(order->GetOriginText().contains(u'\n'));
}

namespace {

// What the store and a reload take of an order, as one text to compare.
QString StoreView(IOrderItem &order)
{
    QStringList out;
    // The record is what the store would write for the trade. Fields are listed by hand, so a
    // field added to TTradeRecord is compared only after it is added here as well.
    const TTradeRecord r = TOrderStore::TradeRecordOf(order);
    out << r.Tid << r.Status << r.BuyerMessage << r.SellerMemo << r.PayTime.ToString() << r.Modified.ToString()
        << r.SellerFlag << r.TradeFrom << r.BuyerNick << r.BuyerId << r.Type << r.Created.ToString()
        << r.PostFee.ToString() << r.Payment.ToString() << r.ReceiverState << r.ReceiverCity << r.ReceiverDistrict
        << r.ReceiverTown << r.ReceiverZip << r.ConsignTime.ToString() << r.BuyerEmail << r.TargetId << r.CompanyCode
        << r.OutSid << r.PrivacyKey << r.ShipEndTime.ToString() << r.ExpectEndTime.ToString();
    // The receiver values as downloaded are listed apart from those the getters give below, as the
    // two can differ once a value has been decrypted or encrypted.
    const TPrivacyValues downloaded = TOrderStore::DownloadedValuesOf(order);
    out << downloaded.Name << downloaded.Mobile << downloaded.Phone << downloaded.Address;
    out << order.GetReceiverName() << order.GetReceiverMobile() << order.GetReceiverPhone() << order.GetAddress()
        << order.GetPayName() << order.GetPayNo() << order.GetGoodsAmount().ToString()
        << order.GetDiscountAmount().ToString() << order.GetPushedTime().ToString() << order.GetOriginText();
    // The tags are compared in full, the attributes by their number only.
    out << order.GetTags().Lines().join(u'|') << QString::number(order.GetAttrs().Count());
    for (const TOrderLineRecord &l : TOrderStore::LinesOf(order, 0))
        out << l.Oid << l.Status << l.Title << l.Price.ToString() << l.NumIid << QString::number(l.Num) << l.RefundId
            << l.SkuId << l.SkuPropertiesName << l.PicPath << l.RefundStatus << l.OuterIid << l.OuterSid
            << l.YingFu.ToString() << l.ShiFu.ToString() << l.YouHui.ToString() << l.StoreCode << l.Cid << l.BrandId;
    // One value to a line, so a failed comparison shows which value differs.
    return out.join(u'\n');
}

} // namespace

// A pushed trade read in place from its own text, as the page reader does, is the order FromJson makes of
// the same text.
TEST_F(TaobaoOrderTest, APushedTradeReadInPlaceIsTheOrderOfItsText)
{
    // The fixture brings the rare fields, and the thirty generated trades that follow bring
    // variety. All are kept as bytes, since both ways of reading start from the same text.
    QList<QByteArray> texts{TJson::Parse(ReadFixture(QStringLiteral("taobao/trade_full.json"))).ToUtf8()};
    // Thirty trades with three lines each; the 7 has to match the factor used in the trade numbers
    // below.
    sim.WithState([](TSimState &state) { TSimTaobaoOrders::Configure(state, 30, 7, 3); });
    for (int i = 0; i < 30; ++i)
        sim.WithState([&](TSimState &state) {
            // For i = 4 this is 4000000007000000004.
            const TJson trade = TSimTaobaoOrders::Trade(state, QString::number(4000000000000000000LL + 7 * 1000000000LL + i));
            // ASSERT returns from the lambda only, so a missing trade is reported and the loop
            // goes on to the next one.
            ASSERT_FALSE(trade.IsNull());
            TJson wrapped = TJson::Object();
            // The envelope is added so that the generated texts have the same shape as the
            // fixture's.
            wrapped.Add("trade_fullinfo_get_response", TJson::Object()).Add("trade", trade);
            texts << wrapped.ToUtf8();
        });
    for (const QByteArray &text : texts) {
        auto copied = std::make_shared<TTaobaoOrderItem>(shop);
        copied->FromJson(TJson::Parse(text));
        auto inPlace = std::make_shared<TTaobaoOrderItem>(shop);
        // A second parse of its own, so nothing the first order did to its tree can reach this
        // one. The tree and the bytes both stay alive until the comparison is done, as an order
        // read in place may still refer to them.
        TJson parsed = TJson::Parse(text);
        inPlace->FromParsedText(parsed, text);
        // Two orders that both failed to parse would have equal views, so the serial number is
        // checked first.
        ASSERT_FALSE(copied->GetSerialNo().isEmpty());
        EXPECT_EQ(StoreView(*inPlace), StoreView(*copied)) << text.left(200).constData();
    }
}

TEST_F(TaobaoOrderTest, DistributorAndDealerOrdersAreReadFieldByField)
{
    // No type tag is passed, so "fenxiao" below is recognised from the reply itself.
    const auto fx = Parsed("taobao/fenxiao_order.json");
    EXPECT_EQ(fx->GetSerialNo(), "7100000000000000001");
    EXPECT_EQ(fx->GetOrderType()->GetIdent(), "fenxiao");
    EXPECT_EQ(fx->GetFlag(), TOrderFlag::ofGray) << "flag 6 is no flag";
    EXPECT_EQ(fx->GetSellerRemark(), QStringLiteral("分销备注"));
    EXPECT_EQ(fx->GetRemark(), QStringLiteral("买家留言"));
    EXPECT_EQ(fx->GetSourceName(), QStringLiteral("淘宝"));
    EXPECT_EQ(fx->GetAgentNick(), QStringLiteral("分销商甲"));
    EXPECT_EQ(fx->GetReceiverName(), QStringLiteral("李*"));
    // A distributor order gives the receiver's name as the buyer's nick, masked just as it came;
    // the dealer order below does the same with a full name.
    EXPECT_EQ(fx->GetBuyerNick(), QStringLiteral("李*"));
    EXPECT_EQ(fx->GetReceiverMobile(), "1391***5678");
    EXPECT_EQ(fx->GetReceiverPhone(), "021-58881234");
    EXPECT_EQ(fx->GetProvince(), QStringLiteral("上海"));
    EXPECT_TRUE(fx->GetPrivacyKey().isEmpty()) << "DEFAULT is no key";
    EXPECT_EQ(fx->GetPayAmount().ToString(2), "88.80");
    ASSERT_EQ(fx->GetGoodsList()->GetCount(), 2);
    TBaseGoodsItem &refunding = Line(fx, 0);
    EXPECT_EQ(refunding.GetSerialNo(), "7100000000000000011");
    EXPECT_EQ(refunding.GetStatus(), osAfterPay);
    EXPECT_EQ(refunding.GetRefundStatus(), TRefundStatus::rsInServicing);
    // Postage is read on the line here, and on the dealer order's line further down.
    EXPECT_EQ(refunding.GetPostFee().ToString(2), "5.00");
    EXPECT_EQ(refunding.GetSkus()->GetItems(0)->GetName(), QStringLiteral("红色 500ml"));

    const auto jx = Parsed("taobao/dealer_order.json");
    EXPECT_EQ(jx->GetSerialNo(), "7200000000000000001");
    EXPECT_EQ(jx->GetOrderType()->GetIdent(), "jingxiao");
    EXPECT_EQ(jx->GetStatus(), osAfterPay);
    EXPECT_EQ(jx->GetFlag(), TOrderFlag::ofGreen);
    EXPECT_EQ(jx->GetSourceName(), "TAOBAO");
    EXPECT_EQ(jx->GetReceiverName(), QStringLiteral("王五"));
    EXPECT_EQ(jx->GetBuyerNick(), QStringLiteral("王五"));
    EXPECT_EQ(jx->GetReceiverMobile(), "13700007777");
    EXPECT_EQ(jx->GetCounty(), QStringLiteral("南山区"));
    ASSERT_EQ(jx->GetGoodsList()->GetCount(), 1) << "the deleted detail is left out";
    EXPECT_EQ(Line(jx, 0).GetPostFee().ToString(2), "10.00");
    EXPECT_EQ(Line(jx, 0).GetSkus()->GetItems(0)->GetName(), QStringLiteral("黑色 L"));
}

TEST_F(TaobaoOrderTest, ListOrdersSendsTheKindsParametersAndEverySummaryStartsEmpty)
{
    TDateTime start = TDateTime::Parse("2026-12-01 00:00:00");
    const TDateTime end = TDateTime::Parse("2026-12-11 00:00:00");
    // Variables rather than literals, because ListOrders takes the start, the page and the page
    // size by reference and may change them.
    int page = 1, pageSize = 100;
    sim.WithState([](TSimState &state) { TSimTaobaoOrders::Configure(state, 30, 1, 2); });
    const IOrderSummaryItemsPtr list = service->ListOrders(osAfterPay, start, end, page, pageSize, 0, nullptr);
    ASSERT_TRUE(list);
    const TSimRequest sold = sim.RequestsFor("TaobaoTradesSoldGet").last();
    EXPECT_EQ(sold.Param("type"), "fixed");
    EXPECT_EQ(sold.Param("status"), "WAIT_SELLER_SEND_GOODS");
    EXPECT_FALSE(sold.params.Contains("buyerOpenId"));
    EXPECT_EQ(sold.Param("fields"), "tid,modified,seller_flag");
    EXPECT_GT(list->GetCount(), 0);
    // The simulator holds 30 trades and a page takes 100, so the total and the number listed have
    // to agree.
    EXPECT_EQ(list->GetTotal(), list->GetCount());
    for (int i = 0; i < list->GetCount(); ++i) {
        // An id that lost digits on the way through a number would not keep its 19 characters.
        EXPECT_EQ(list->GetItems(i).Id.size(), 19);
        EXPECT_TRUE(list->GetItems(i).SellerRemark.isEmpty()) << "normal trades report no memo";
    }
    EXPECT_EQ(start.ToString(), "2026-12-01 00:00:00") << "the normal window is not shortened";

    TTagList options;
    // A status in the options wins over the osAfterPay passed as the argument.
    options.SetValue("status", "WAIT_BUYER_PAY");
    // An empty type is different from no type: without options "fixed" is sent, while "type="
    // leaves the parameter out of the request.
    options.Add("type=");
    service->ListOrders(osAfterPay, start, end, page, pageSize, 0, &options);
    EXPECT_FALSE(sim.RequestsFor("TaobaoTradesSoldGet").last().params.Contains("type"));
    EXPECT_EQ(sim.RequestsFor("TaobaoTradesSoldGet").last().Param("status"), "WAIT_BUYER_PAY");

    // A distributor shop: 7 days at most ending at the end, 50 a page, both written back.
    shop->SetIsDistributor(true);
    EXPECT_EQ(service->GetPageSize(), 50);
    // Seven days of 86400 seconds.
    EXPECT_EQ(service->GetMaxFetchInterval(start), 604800u);
    pageSize = 100;
    const IOrderSummaryItemsPtr fx = service->ListOrders(osAfterPay, start, end, page, pageSize, 0, nullptr);
    EXPECT_EQ(pageSize, 50);
    // The end stays and the start moves: ten days ending on 11 December are cut to the last seven,
    // which begin on the 4th.
    EXPECT_EQ(start.ToString(), "2026-12-04 00:00:00");
    const TSimRequest fenxiao = sim.RequestsFor("TaobaoFenxiaoOrdersGet").last();
    EXPECT_EQ(fenxiao.Param("status"), "WAIT_SELLER_SEND_GOODS");
    EXPECT_EQ(fenxiao.Param("timeType"), "trade_time_type");
    TDateTime week = TDateTime::Parse("2026-12-04 00:00:00");
    // The limit itself is allowed, so a window of just seven days must come back unchanged.
    service->ListOrders(osAfterPay, week, end, page, pageSize, 0, nullptr);
    EXPECT_EQ(week.ToString(), "2026-12-04 00:00:00") << "exactly 7 days stay";
    shop->SetIsDistributor(false);
    // Thirty days of 86400 seconds, in force again as soon as the distributor flag is off.
    EXPECT_EQ(service->GetMaxFetchInterval(start), 2592000u);
    EXPECT_EQ(service->GetPageSize(), 100);
}

TEST_F(TaobaoOrderTest, ThePushDatabasePagesByModifiedTimeAndOnlySourceTwoReadsIt)
{
    sim.WithState([](TSimState &state) {
        TSimTaobaoOrders::Configure(state, 250, 1, 3);
        TSimTaobaoOrders::UseCipherReceivers(state);  // the older form, which the shop opens itself
    });
    // Starts at a value no count can have, so the 0 below shows that the call wrote it even though
    // it returned no list.
    int total = -1;
    EXPECT_FALSE(service->FetchOrders(1, osAny, TDateTime::Parse("2026-12-01 00:00:00"), TDateTime::Now(), 1, 100,
                                      TRefundStatus::rsUnassigned, total));
    EXPECT_EQ(total, 0);
    EXPECT_EQ(sim.CountFor("TaobaoJdpTbTradeListGet"), 0);

    QStringList seen;
    // 250 trades at 100 a page make pages of 100, 100 and 50. The total is that of the whole
    // window on each page, not the size of the page.
    for (int page = 1; page <= 3; ++page) {
        const IOrderItemsPtr list = service->FetchOrders(2, osAny, TDateTime::Parse("2026-12-01 00:00:00"),
                                                         TDateTime::Parse("2026-12-31 00:00:00"), page, 100,
                                                         TRefundStatus::rsUnassigned, total);
        ASSERT_TRUE(list);
        EXPECT_EQ(total, 250);
        for (int i = 0; i < list->GetCount(); ++i) {
            const IOrderItemPtr order = list->GetItems(i);
            seen << order->GetSerialNo();
            EXPECT_EQ(order->GetGoodsList()->GetCount(), 3);
            EXPECT_TRUE(order->GetPushedTime().IsSet());
            EXPECT_FALSE(order->GetReceiverName().startsWith(u'~')) << "decrypted with the shop's key";
            // The downloaded copy keeps its encrypted form, which starts with a tilde, while the
            // name and mobile beside it are already readable.
            EXPECT_TRUE(order->GetOriginReceiverName().startsWith(u'~'));
            EXPECT_EQ(order->GetReceiverMobile().size(), 11);
        }
    }
    // Repeats are removed before counting, so 250 means that the pages neither overlapped nor left
    // a trade out.
    seen.removeDuplicates();
    EXPECT_EQ(seen.size(), 250);
    const TSimRequest call = sim.RequestsFor("TaobaoJdpTbTradeListGet").first();
    EXPECT_FALSE(call.params.Contains("shopId")) << "the push database is the seller's, not a shop call";

    // Filters on the order's own status and refund state.
    const IOrderItemsPtr waiting = service->FetchOrders(2, osAfterPay, TDateTime::Parse("2026-12-01 00:00:00"),
                                                        TDateTime::Parse("2026-12-31 00:00:00"), 1, 100,
                                                        TRefundStatus::rsUnassigned, total);
    for (int i = 0; waiting && i < waiting->GetCount(); ++i)
        EXPECT_EQ(waiting->GetItems(i)->GetStatus(), osAfterPay);
}

TEST_F(TaobaoOrderTest, RefreshAsksThePushDatabaseFirstAndFallsBackToTheFullTrade)
{
    const QString tid = GeneratedTid(3);
    const IOrderItemPtr order = service->GetOrder(tid);
    EXPECT_EQ(order->GetSerialNo(), tid);
    EXPECT_GT(order->GetGoodsList()->GetCount(), 0);
    // The push database had the trade, so one lookup by number is enough and the full trade is not
    // asked for.
    EXPECT_EQ(sim.CountFor("TaobaoJdpTbTradeListGetByTids"), 1);
    EXPECT_EQ(sim.CountFor("TaobaoTradeFullinfoGet"), 0);
    EXPECT_EQ(sim.RequestsFor("TaobaoJdpTbTradeListGetByTids")[0].params["tids"][0].AsString(), tid);

    // From here on the push database has no orders to give, which forces each reload in this test
    // to go to the marketplace itself.
    SetShopMember("orders.jdpMissing", TJson(true));
    const IOrderItemPtr again = service->GetOrder(tid);
    EXPECT_EQ(again->GetSerialNo(), tid);
    // ASSERT, because the next line reads the first recorded request.
    ASSERT_EQ(sim.CountFor("TaobaoTradeFullinfoGet"), 1);
    const QString fields = sim.RequestsFor("TaobaoTradeFullinfoGet")[0].Param("fields");
    EXPECT_TRUE(fields.startsWith("seller_nick,payment,")) << fields.toStdString();
    // The blank before buyer_rate is part of the field list as it is sent, so the check includes
    // it.
    EXPECT_TRUE(fields.contains(", buyer_rate,"));
    EXPECT_TRUE(fields.endsWith(",deliveryCps") || fields.contains(",tmallDelivery"));

    // A distributor order whose reload fails leaves the order as it was and raises nothing.
    auto fx = std::make_shared<TTaobaoOrderItem>(shop, QStringLiteral("7100000000000000001"));
    fx->GetTags().SetValue("type", "fenxiao");
    EXPECT_NO_THROW(fx->Refresh());
    // The status is still that of a new order, which shows that the failed reload filled in
    // nothing.
    EXPECT_EQ(fx->GetStatus(), osUnknown);
    // A trade unknown to Taobao raises Taobao's error; GetOrder hands out nothing.
    EXPECT_THROW(service->GetOrder("4000000000999999999"), EShopException);
}

TEST_F(TaobaoOrderTest, TheBrandOfALineIsTheValueOfProperty20000)
{
    // As the pieces read when they were split into texts of their own.
    auto copied = [](const QString &props) {
        for (const QString &piece : props.split(u';'))
            if (piece.startsWith(QStringLiteral("20000:")))
                return piece.section(u':', 1, 1);
        return QString();
    };
    // The edge cases are the first of two brands winning, empty pieces in front, an empty value,
    // "20000" without a colon, and "120000:", which contains the key but does not start with it.
    for (const char *props : {"20000:3275069:品牌:Nike", "1627207:28341:颜色分类:黑色;20000:29534:品牌:李宁;20000:1:品牌:x",
                              ";;20000:7", "20000:", "20000", "120000:5:品牌:y", "", "20000::品牌", "20000:9;"}) {
        TJson line = TJson::Object();
        line.Add("num_iid", "600000000123");
        line.Add("props_name", QString::fromUtf8(props));
        auto item = std::make_shared<TTaobaoGoodsItem>(shop, QString());
        item->FromJson(line);
        EXPECT_EQ(item->GetBrandId(), copied(QString::fromUtf8(props))) << props;
    }
    TJson line = TJson::Object();
    line.Add("props_name", QString::fromUtf8("1627207:28341:颜色分类:黑色;20000:29534:品牌:李宁"));
    auto item = std::make_shared<TTaobaoGoodsItem>(shop, QString());
    item->FromJson(line);
    // Checked once against a written value, so the test does not rest on the helper above alone.
    EXPECT_EQ(item->GetBrandId(), "29534");
}

TEST_F(TaobaoOrderTest, AStockPushTheMarketplaceRefusesKeepsTheOldQuantity)
{
    auto item = std::make_shared<TTaobaoGoodsItem>(shop, QStringLiteral("600000000123"));
    item->SetName(QStringLiteral("纯棉T恤"));
    // Add returns the general SKU type, and only the Taobao class has the SetQuantity that sends
    // the stock on.
    auto sku = std::dynamic_pointer_cast<TTaobaoGoodsSku>(item->GetSkus()->Add());
    sku->SetId("4000000000101");
    // Calls the base version by name, which goes round the override that pushes to the
    // marketplace. The quantity of 5 is only the local starting value.
    sku->TBaseGoodsSku::SetQuantity(5);

    sim.WithState([](TSimState &state) {
        TJson error = TJson::Object();
        error.Add("code", "15");
        error.Add("msg", "Remote service error");
        error.Add("sub_code", "isv.item-quantity-update-failed");
        error.Add("sub_msg", QString::fromUtf8("库存更新失败"));
        // The error is given once. The same push of 9 is therefore refused the first time and
        // taken the second, with no need to reset the simulator.
        error.Add("times", 1);
        state.data.ForcePath("taobao.errors").Set("TaobaoItemQuantityUpdate", error);
    });
    EXPECT_THROW(sku->SetQuantity(9), EShopException);
    // The local quantity may change only after the marketplace has accepted the push. Stored
    // earlier, a refused 9 would look like stock already sent.
    EXPECT_EQ(sku->GetQuantity(), 5u) << "not taken by the marketplace";
    sku->SetQuantity(9);
    EXPECT_EQ(sku->GetQuantity(), 9u);
    EXPECT_EQ(sim.RequestsFor("TaobaoItemQuantityUpdate").last().Param("type"), "1");

    // A running lock rule stops the push before any update.
    const TDateTime now = TDateTime::Now();
    TJson rule = TJson::Object();
    rule.Add("type", QString::fromUtf8("库存禁止修改规则"));
    rule.Add("message", QString::fromUtf8("大促锁库存"));
    // The rule runs from a day before now to a day after, so it is in force whenever the test is
    // run.
    rule.Add("startTime", now.AddSeconds(-86400).ToString());
    rule.Add("endTime", now.AddSeconds(86400).ToString());
    TJson rules = TJson::Object();
    rules.Add("effec", true);
    TJson list = TJson::Object();
    list.Add("ruleList", TJson::Array());
    list.ForcePath("ruleList").Add(rule);
    rules.Add("rules", list);
    SetShopMember("promotionRules", rules);
    // Pushes were already made above, so the number is kept and compared and not expected to be
    // zero.
    const int updates = sim.CountFor("TaobaoItemQuantityUpdate");
    try {
        sku->SetQuantity(1);
        ADD_FAILURE() << "pushed";
    } catch (const EShopException &e) {
        // The shop's own code for a locked stock; the rule's message is passed on so that the user
        // can see why.
        EXPECT_EQ(e.Code(), -3);
        EXPECT_TRUE(e.Message().contains(QStringLiteral("大促锁库存")));
    }
    EXPECT_EQ(sim.CountFor("TaobaoItemQuantityUpdate"), updates);
    EXPECT_EQ(sku->GetQuantity(), 9u);
}

TEST_F(TaobaoOrderTest, TheMarketplaceTakesStockOnlyForItsOwnGoods)
{
    // Sends the update straight through the shop, past the SKU's own checks, and gives an empty
    // text when it is accepted or the error's message when it is refused.
    const auto push = [&](const QString &itemId, const QString &skuId, qint64 quantity) {
        try {
            shop->Rest(QStringLiteral("TaobaoItemQuantityUpdate"),
                       {HttpPair("numIid", itemId, true), HttpPair("skuId", skuId, true), HttpPair("quantity", quantity),
                        HttpPair("type", 1)});
            return QString();
        } catch (const EShopException &e) {
            return e.Message();
        }
    };
    EXPECT_EQ(push("600000000123", "4000000000101", 7), QString());
    // Three ways to be refused: an item the shop does not have, a SKU the item does not have, and
    // a quantity below zero.
    EXPECT_TRUE(push("700000000001", "4000000000101", 7).contains(QStringLiteral("不存在")));
    EXPECT_TRUE(push("600000000123", "999", 7).contains(QStringLiteral("SKU")));
    EXPECT_FALSE(push("600000000123", "4000000000101", -1).isEmpty());
    TJson quantities;
    sim.WithState([&](TSimState &state) {
        quantities = state.data["taobao"]["shops"][QString::number(SimTaobao::ShopId)]["quantities"];
    });
    // The 7 of the first push is still stored after the three refusals.
    EXPECT_EQ(quantities.ValueByName("4000000000101"), "7") << "the refused pushes changed nothing";
}

TEST_F(TaobaoOrderTest, AReceiverFromAnEntryThatNoLongerMatchesIsNotTaken)
{
    const QString tid = GeneratedTid(5);
    QString currentKey;
    // The key the marketplace holds for this trade now, which the order below does not know yet.
    sim.WithState([&](TSimState &state) { currentKey = TSimTaobaoOrders::Trade(state, tid).ValueByName("oaid"); });
    TJson stale = TJson::Object();
    // The entry still has a name but is marked as no longer matching, so a reader that looked at
    // the name alone would take the wrong receiver.
    stale.Add("matched", false);
    stale.Add("name", QString::fromUtf8("旧收件人"));
    TJson fresh = TJson::Object();
    fresh.Add("matched", true);
    fresh.Add("name", QString::fromUtf8("新收件人"));
    fresh.Add("mobile", "13600001234");
    fresh.Add("state", QString::fromUtf8("浙江省"));
    fresh.Add("city", QString::fromUtf8("杭州市"));
    fresh.Add("district", QString::fromUtf8("西湖区"));
    fresh.Add("addressDetail", QString::fromUtf8("文三路 8 号"));
    // The old key leads to the outdated entry, the trade's current key to the valid one.
    SetShopMember("oaidReceivers.oldkey", stale);
    SetShopMember("oaidReceivers." + currentKey, fresh);

    auto order = std::make_shared<TTaobaoOrderItem>(shop, tid);
    // The order starts with the outdated key and a name of its own, so both have to change for the
    // checks to pass.
    order->SetPrivacyKey("oldkey");
    order->SetReceiverName(QStringLiteral("原收件人"));
    // The first decryption uses "oldkey" and gets an entry that does not match. The order is then
    // refreshed, which brings the current key, and a second decryption with that key gives the
    // receiver. That makes the two calls counted below.
    const TOrderEncryptParts parts = order->DecryptReceiver();
    EXPECT_EQ(order->GetPrivacyKey(), currentKey) << "refreshed from the marketplace";
    EXPECT_EQ(order->GetReceiverName(), QStringLiteral("新收件人"));
    // The blanks in "文三路 8 号" are removed, as they are when a trade is parsed.
    EXPECT_EQ(order->GetAddress(), QStringLiteral("文三路8号"));
    EXPECT_NE(parts, 0);
    EXPECT_EQ(sim.CountFor("TaobaoTopOaidDecrypt"), 2);

    // Without a key after the refresh no decryption is asked for.
    SetShopMember("orders.jdpMissing", TJson(true));
    auto unknown = std::make_shared<TTaobaoOrderItem>(shop, QStringLiteral("7100000000000000009"));
    unknown->GetTags().SetValue("type", "fenxiao");
    // Zero means that no part of the receiver was decrypted, and the count stays at the two calls
    // from above.
    EXPECT_EQ(unknown->DecryptReceiver(), 0);
    EXPECT_EQ(sim.CountFor("TaobaoTopOaidDecrypt"), 2);
}

TEST_F(TaobaoOrderTest, DistributorAndDealerShopsPageReloadAndFollowTheClockOfTheirOwnOrders)
{
    sim.WithState([](TSimState &state) {
        TSimTaobaoOrders::Configure(state, 30, 1, 2);
        // 120 distributor orders and 80 dealer orders, beside the 30 ordinary trades that neither
        // kind of shop may list.
        TSimTaobaoOrders::ConfigureDistribution(state, 120, 80);
    });
    shop->SetIsTmall(false);
    shop->SetIsDistributor(true);
    const TDateTime end = TDateTime::Parse("2026-12-11 00:00:00");
    // Distributor orders waiting for shipment, 50 a page, by creation time.
    QStringList waiting;
    int total = 0;
    // The page size starts at 100 and is written back as 50 by the first call. A page with fewer
    // than 50 orders is the last; if the total were a multiple of 50, an empty page would end the
    // loop.
    for (int page = 1, pageSize = 100;; ++page) {
        // Set anew for each page, since ListOrders may move the start it is given.
        TDateTime start = TDateTime::Parse("2026-12-09 00:00:00");
        const IOrderSummaryItemsPtr list = service->ListOrders(osAfterPay, start, end, page, pageSize, 0, nullptr);
        ASSERT_TRUE(list);
        total = list->GetTotal();
        EXPECT_LE(list->GetCount(), 50);
        for (int i = 0; i < list->GetCount(); ++i)
            waiting << list->GetItems(i).Id;
        if (list->GetCount() < 50)
            break;
    }
    // More than the 30 ordinary trades and fewer than all 120 distributor orders, so the right
    // list was read and the status and window did narrow it.
    EXPECT_GT(total, 30);
    EXPECT_LT(total, 120);
    // Compared before and after repeats are removed: the pages together hold the whole total, and
    // no order appears on two of them.
    EXPECT_EQ(waiting.size(), total);
    waiting.removeDuplicates();
    EXPECT_EQ(waiting.size(), total);
    EXPECT_EQ(sim.RequestsFor("TaobaoFenxiaoOrdersGet").last().Param("fields"), "id,memo,modified,supplier_flag");

    // By number from the push database, and the reload when the push database has none.
    const IOrderItemsPtr found = service->FetchOrdersByIds(waiting.mid(0, 2).join(u','), nullptr);
    ASSERT_EQ(found->GetCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const IOrderItemPtr order = found->GetItems(i);
        // The orders come back in the order in which their numbers were asked for.
        EXPECT_EQ(order->GetSerialNo(), waiting[i]);
        EXPECT_EQ(order->GetTags().Values("type"), "fenxiao");
        EXPECT_EQ(order->GetStatus(), osAfterPay);
        EXPECT_TRUE(order->GetPushedTime().IsSet());
        EXPECT_TRUE(order->GetOriginReceiverName().startsWith(u'~'));
        EXPECT_EQ(order->GetReceiverName().mid(1, 1), "*") << "decrypted with the distributor key and masked";
        EXPECT_GT(order->GetGoodsList()->GetCount(), 0);
    }
    // Switches the push database off, so that Refresh has to ask the marketplace for this single
    // order by its purchase order number.
    SetShopMember("orders.jdpMissing", TJson(true));
    auto reloaded = std::make_shared<TTaobaoOrderItem>(shop, waiting[0]);
    reloaded->GetTags().SetValue("type", "fenxiao");
    reloaded->Refresh();
    EXPECT_EQ(reloaded->GetSerialNo(), waiting[0]);
    EXPECT_EQ(reloaded->GetStatus(), osAfterPay);
    EXPECT_EQ(sim.RequestsFor("TaobaoFenxiaoOrdersGet").last().Param("purchaseOrderId"), waiting[0]);
    // Switched on again because the dealer orders below are read from the push database.
    SetShopMember("orders.jdpMissing", TJson(false));

    // A dealer shop: its requisition orders by status code and modification time.
    shop->SetIsDistributor(false);
    shop->SetIsDealer(true);
    TDateTime start = TDateTime::Parse("2026-12-09 00:00:00");
    int page = 1, pageSize = 100;
    const IOrderSummaryItemsPtr dealt = service->ListOrders(osAfterPay, start, end, page, pageSize, 0, nullptr);
    ASSERT_TRUE(dealt);
    // For dealer orders osAfterPay is sent as the number 7, where the other two kinds send a
    // status name.
    EXPECT_EQ(sim.RequestsFor("TaobaoFenxiaoDealerRequisitionorderGet").last().Param("orderStatus"), "7");
    EXPECT_GT(dealt->GetCount(), 0);
    const QString dealerId = dealt->GetItems(0).Id;
    // Dealer orders have their own range of numbers in the simulator, so the first digit shows
    // which list the id came from.
    EXPECT_TRUE(dealerId.startsWith(u'2'));
    // No type tag is set: RefreshDealerOrder itself asks for a dealer order, and the kind is
    // filled in from the reply.
    auto dealer = std::make_shared<TTaobaoOrderItem>(shop, dealerId);
    EXPECT_TRUE(dealer->RefreshDealerOrder(true));
    EXPECT_EQ(dealer->GetSerialNo(), dealerId);
    EXPECT_EQ(dealer->GetStatus(), osAfterPay);
    EXPECT_EQ(dealer->GetOrderType()->GetIdent(), "jingxiao");
    EXPECT_FALSE(dealer->GetReceiverName().startsWith(u'~'));
    EXPECT_EQ(dealer->GetReceiverMobile().size(), 11);
    int pushedTotal = 0;
    const IOrderItemsPtr pushed = service->FetchOrders(2, osAny, TDateTime::Parse("2026-12-01 00:00:00"), end, 1, 100,
                                                       TRefundStatus::rsUnassigned, pushedTotal);
    EXPECT_EQ(pushedTotal, 80) << "a dealer shop reads the dealer table only";
    ASSERT_TRUE(pushed);
    // All 80 fit on one page of 100.
    EXPECT_EQ(pushed->GetCount(), 80);
    // Counted over the whole test, so the distributor part did not read the table of ordinary
    // trades either.
    EXPECT_EQ(sim.CountFor("TaobaoJdpTbTradeListGet"), 0);

    // After a tick the window past the last change holds only the dealer orders it added or changed.
    QString firstEnd, secondEnd;
    sim.WithState([&](TSimState &state) {
        // Taken before the simulator moves on, as it marks the newest change that an earlier
        // reader would already have seen.
        firstEnd = TSimTaobaoOrders::LastModified(state);
        TSimTaobaoOrders::Advance(state);
        secondEnd = TSimTaobaoOrders::LastModified(state);
    });
    TTagList all;
    all.SetValue("status", "1");
    all.SetValue("type", "jingxiao");
    // One second later, so that orders changed exactly at the old end are not listed again.
    TDateTime from = TDateTime::Parse(firstEnd).AddSeconds(1);
    page = 1;
    const IOrderSummaryItemsPtr moved = service->ListOrders(osAny, from, TDateTime::Parse(secondEnd), page, pageSize, 0, &all);
    ASSERT_TRUE(moved);
    // Five percent of the 80 dealer orders are 4 new ones, and changed orders come on top. The
    // upper bound shows that the window did not bring back the whole set.
    EXPECT_GE(moved->GetCount(), 4) << "5 % new";
    EXPECT_LT(moved->GetCount(), 30);
    // Each listed order has to be newer than the old end, which proves that the filter works on
    // the time of modification.
    for (int i = 0; i < moved->GetCount(); ++i)
        EXPECT_TRUE(TDateTime::Parse(firstEnd) < moved->GetItems(i).Modified);
}
