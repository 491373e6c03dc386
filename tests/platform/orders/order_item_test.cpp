// The order item: a fixture marketplace's JSON becomes an order with its lines, receiver families,
// amounts, courier, invoice, promotions and extended attributes; the base's defaults and fallbacks; the
// courier resolution; companions made on first use that never keep their owners alive.
#include "platform/orders/order_item.h"

#include "platform/areas/contact_data.h"
#include "platform/couriers/logistics_service.h"
#include "platform/goods/goods_list.h"
#include "platform/orders/invoice.h"
#include "platform/orders/order_list.h"
#include "platform/orders/promotion_item.h"

#include "platform/area_tree_support.h"
#include "platform/qt_print.h"
#include "support/fixture_platform.h"

#include <gtest/gtest.h>

namespace {

class OrderItemTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The couriers have to be known before an order can resolve its own from an id or a code.
        platform->SetCouriersFile(QStringLiteral("platform/couriers.json"));
        // A failed assertion here ends SetUp, and GoogleTest then skips the test body, so no test
        // runs on missing orders.
        ASSERT_TRUE(platform->LoadOrders(QStringLiteral("platform/fixture_orders.json")));
        // The seller is what an order's sender is copied from, so it needs values before the first
        // order asks for one.
        shop->GetSeller().SetName(QStringLiteral("发货人"));
        shop->GetSeller().SetMobile(QStringLiteral("13900000000"));
    }
    IOrderItemPtr Fetch(const QString &tid) { return shop->GetOrderService()->GetOrder(tid); }
    // Returns the concrete type, because several tests use setters and counters that the interface
    // pointer does not offer. The order has a serial number and otherwise its defaults.
    std::shared_ptr<TFixtureOrderItem> NewOrder()
    {
        return std::dynamic_pointer_cast<TFixtureOrderItem>(shop->GetOrderService()->CreateOrder(QStringLiteral("N1")));
    }

    // Declared first, so the small area tree is in place before the platform is built and is
    // removed after the platform and the shop are gone.
    TAreaRootScope areas{SmallAreaTree()};
    std::shared_ptr<TFixturePlatform> platform = std::make_shared<TFixturePlatform>();
    IShopItemPtr shop = platform->AddShop(QStringLiteral("fixture-shop"));
};

} // namespace

TEST_F(OrderItemTest, FixtureJsonBecomesAnOrderWithItsLinesAndAmounts)
{
    const IOrderItemPtr order = Fetch(QStringLiteral("F1001"));
    ASSERT_TRUE(order);
    EXPECT_EQ(order->GetSerialNo(), "F1001");
    EXPECT_EQ(order->GetStatus(), osAfterPay);
    EXPECT_EQ(order->GetCreateTime().ToString(), "2024-06-20 09:30:00");
    EXPECT_EQ(order->GetPayTime().ToString(), "2024-06-20 09:31:15");
    EXPECT_EQ(order->GetBuyerNick(), QString::fromUtf8("买家一号"));
    EXPECT_EQ(order->GetRemark(), QString::fromUtf8("请周末送货"));
    EXPECT_EQ(order->GetSellerRemark(), QString::fromUtf8("送小礼品"));
    EXPECT_EQ(order->GetFlag(), TOrderFlag::ofYellow);
    // Raw counts ten-thousandths, so 1285000 is 128.5000. The other amounts agree with it: 136.02
    // of goods less 15.52 discount plus 8.00 postage is 128.50.
    EXPECT_EQ(order->GetPayAmount().Raw(), 1285000);
    EXPECT_EQ(order->GetGoodsAmount().ToString(4), "136.0200");
    EXPECT_EQ(order->GetDiscountAmount().ToString(4), "15.5200");
    EXPECT_EQ(order->GetPostFee().ToString(4), "8.0000");
    // 131.75 is the payment of 128.50 plus 3.25 borne by the marketplace.
    EXPECT_EQ(order->GetRecvAmount().ToString(4), "131.7500") << "payment plus the marketplace's discount";
    EXPECT_EQ(order->GetChannel(), "Fix");
    EXPECT_TRUE(order->GetOriginText().contains(QStringLiteral("\"tid\":\"F1001\"")));

    const IGoodsListPtr lines = order->GetGoodsList();
    ASSERT_EQ(lines->GetCount(), 2);
    const IGoodsItemPtr shirt = lines->GetItems(0);
    EXPECT_EQ(shirt->GetSerialNo(), "F1001-1");
    EXPECT_EQ(shirt->GetId(), "5001");
    EXPECT_EQ(shirt->GetName(), QString::fromUtf8("纯棉T恤"));
    EXPECT_EQ(shirt->GetAmount().ToString(4), "37.0200");
    EXPECT_EQ(shirt->GetDiscount().ToString(4), "7.0200");
    EXPECT_EQ(shirt->GetShop(), shop);
    // A line leads back to the very list that holds it, not to a copy.
    EXPECT_EQ(shirt->GetOwner(), lines);
    ASSERT_EQ(shirt->GetSpec()->GetCount(), 2);
    EXPECT_EQ(shirt->GetSpec()->GetItems(0)->GetValue(), QString::fromUtf8("黑色"));
    EXPECT_EQ(lines->GetItems(1)->GetPayment().ToString(4), "98.5000");
}

TEST_F(OrderItemTest, ReceiverFamiliesOfAPlainOrder)
{
    const IOrderItemPtr order = Fetch(QStringLiteral("F1001"));
    EXPECT_EQ(order->GetReceiverName(), QString::fromUtf8("张三"));
    EXPECT_EQ(order->GetReceiverMobile(), "13812345678");
    EXPECT_EQ(order->GetProvince(), QString::fromUtf8("浙江省"));
    EXPECT_EQ(order->GetTownship(), QString::fromUtf8("北山街道"));
    EXPECT_EQ(order->GetZipCode(), "310013");
    EXPECT_EQ(order->GetAreaCode(), "330106");
    // Nothing was sent in cipher: the values as sent are the receiver fields.
    EXPECT_EQ(order->GetOriginReceiverName(), QString::fromUtf8("张三"));
    EXPECT_EQ(order->GetOriginReceiverMobile(), "13812345678");
    EXPECT_EQ(order->GetOriginReceiverDetailAddr(), order->GetAddress());
    EXPECT_EQ(order->GetOriginBuyerNick(), QString::fromUtf8("买家一号"));
    const TPrivacyValues masked = order->GetMaskedValues();
    // The flag is set although the order brought no masked form: reading it fills the form from
    // the receiver and marks it as filled.
    EXPECT_TRUE(masked.Invoked);
    EXPECT_EQ(masked.Name, QString::fromUtf8("张三"));
    EXPECT_EQ(masked.Phone, "0571-87654321");
}

// The counterpart with protected data: the receiver fields hold masked text, while the origin
// getters return the cipher text as it was sent.
TEST_F(OrderItemTest, ReceiverFamiliesOfAProtectedOrder)
{
    const IOrderItemPtr order = Fetch(QStringLiteral("F1002"));
    EXPECT_EQ(order->GetReceiverName(), QString::fromUtf8("李*"));
    EXPECT_EQ(order->GetOriginReceiverName(), "~name#F1002");
    EXPECT_EQ(order->GetOriginReceiverMobile(), "$mobile#F1002");
    EXPECT_EQ(order->GetOriginReceiverPhone(), "") << "nothing sent and nothing received";
    EXPECT_EQ(order->GetPrivacyKey(), "PK-2002-abc");
    const TPrivacyValues masked = order->GetMaskedValues();
    // The masked address has one star and the receiver's has three, which lets the two checks tell
    // which source a form was taken from.
    EXPECT_EQ(masked.Address, QString::fromUtf8("西湖区文三路*号")) << "the marketplace's own masked form";
    const TPrivacyValues search = order->GetSearchValues();
    EXPECT_EQ(search.Address, QString::fromUtf8("西湖区文三路***号")) << "no search form given: the receiver";
}

TEST_F(OrderItemTest, ExtendedAttributesAreReadAtTheirRegisteredPaths)
{
    const IOrderItemPtr order = Fetch(QStringLiteral("F1001"));
    TItemAttrs &attrs = order->GetAttrs();
    ASSERT_EQ(attrs.Count(), 2);
    // Values are kept as text, whatever they mean, and are looked up by the attribute's number.
    EXPECT_EQ(attrs.AttrValue(30001), "1");
    EXPECT_EQ(attrs.AttrValue(30002), "2024-06-22 23:59:59");
    // The key is the order's serial number, which ties a stored attribute to its order.
    EXPECT_EQ(attrs.GetItems(0).Key, "F1001");
    EXPECT_TRUE(attrs.GetItems(0).NeedStore());
    EXPECT_EQ(attrs.GetItems(0).Attr->GetShortName("1"), QString::fromUtf8("风控"));

    const IOrderItemPtr quiet = Fetch(QStringLiteral("F1002"));
    // F1001 has two entries from the same registrations, so the count of 1 comes from the JSON
    // alone. The entry that remains holds its default value.
    ASSERT_EQ(quiet->GetAttrs().Count(), 1) << "a path missing from the JSON gives no entry";
    EXPECT_FALSE(quiet->GetAttrs().GetItems(0).NeedStore()) << "the default value is not stored";
}

TEST_F(OrderItemTest, InvoicePromotionsAndSenderOfTheOrder)
{
    const IOrderItemPtr order = Fetch(QStringLiteral("F1001"));
    EXPECT_EQ(order->GetInvoice()->ToString(), QString::fromUtf8("类型:普通发票,内容:商品明细,抬头:杭州某某科技有限公司"));
    // Invoice and promotion both lead back to this same order object, not to another one with the
    // same number.
    EXPECT_EQ(order->GetInvoice()->GetOrder(), order);
    ASSERT_EQ(order->GetPromotions()->GetCount(), 1);
    const IPromotionItemPtr promotion = order->GetPromotions()->GetPromotionItems(0);
    EXPECT_EQ(promotion->GetCode(), "P-88");
    EXPECT_EQ(promotion->GetDescription(), QString::fromUtf8("满100减10"));
    EXPECT_EQ(promotion->GetDiscount().ToString(4), "10.0000");
    EXPECT_EQ(promotion->GetOrder(), order);

    // The first call makes the copy, so it has to come before the seller is renamed below; asked
    // for later, the sender would carry the new name.
    TContactData &sender = order->GetSender();
    EXPECT_EQ(sender.Name(), QString::fromUtf8("发货人"));
    shop->GetSeller().SetName(QStringLiteral("改名"));
    EXPECT_EQ(order->GetSender().Name(), QString::fromUtf8("发货人")) << "the order keeps its own copy";
}

TEST_F(OrderItemTest, NewOrderDefaults)
{
    // No JSON is read here, so every value below comes from the order itself.
    const auto order = NewOrder();
    EXPECT_EQ(order->GetPackageCount(), 1);
    EXPECT_EQ(order->GetDeliveryDate(), TDeliveryDateType::ddtAny);
    EXPECT_EQ(order->GetShipType(), TShipType::stExpress);
    EXPECT_EQ(order->GetStatus(), osUnknown);
    EXPECT_EQ(order->GetFlag(), TOrderFlag::ofGray);
    EXPECT_EQ(order->GetSource(), TOrderSource::osTaobao);
    EXPECT_EQ(order->GetRefundStatus(), TRefundStatus::rsNone);
    EXPECT_EQ(order->GetRate(), TTradeRate::trNone);
    EXPECT_EQ(order->GetLogisticsTransport(), TLogisticsTransport::ltLand);
    EXPECT_EQ(order->GetPayName(), "QQ") << "the first pay type";
    // Without a name of its own the pay name follows the type: cash on delivery has none and gives
    // an empty text.
    order->SetPayType(TOrderPayType::ptCod);
    EXPECT_EQ(order->GetPayName(), "");
    order->SetPayType(TOrderPayType::ptWechat);
    EXPECT_EQ(order->GetPayName(), QString::fromUtf8("微信"));
    // From here on the explicit name wins over the one derived from the type.
    order->SetPayName(QStringLiteral("花呗"));
    EXPECT_EQ(order->GetPayName(), QString::fromUtf8("花呗"));
    EXPECT_TRUE(order->GetAreaCode().isEmpty()) << "no province, no look-up";
}

// Out-of-range values are corrected and not refused: a package count below 1 becomes 1, and a
// negative insured amount becomes zero.
TEST_F(OrderItemTest, ParcelValuesAreKeptInRange)
{
    const auto order = NewOrder();
    order->SetPackageCount(0);
    EXPECT_EQ(order->GetPackageCount(), 1);
    order->SetPackageCount(-3);
    EXPECT_EQ(order->GetPackageCount(), 1);
    order->SetPackageCount(3);
    EXPECT_EQ(order->GetPackageCount(), 3);
    order->SetInsuredAmount(Currency::FromInt(-5));
    EXPECT_TRUE(order->GetInsuredAmount().IsZero());
    order->SetInsuredAmount(Currency::Parse(QStringLiteral("2.5")));
    EXPECT_EQ(order->GetInsuredAmount().ToString(4), "2.5000");
}

TEST_F(OrderItemTest, PushTimeFallsBackToTheModificationTime)
{
    const auto order = NewOrder();
    order->SetModifiedTime(TDateTime::Parse(QStringLiteral("2024-06-01 10:00:00")));
    // No push time has been set yet, so the modification time stands in; once one is set it takes
    // over.
    EXPECT_EQ(order->GetPushedTime().ToString(), "2024-06-01 10:00:00");
    order->SetPushedTime(TDateTime::Parse(QStringLiteral("2024-06-02 11:00:00")));
    EXPECT_EQ(order->GetPushedTime().ToString(), "2024-06-02 11:00:00");
}

// The id comes first, and the code counts only while the id is 0. An id that matches no courier
// ends at OTHER even when the order also carries a code.
TEST_F(OrderItemTest, CourierIsResolvedByIdThenCodeThenOther)
{
    EXPECT_EQ(Fetch(QStringLiteral("F1001"))->GetLogisticsCompany()->GetCode(), "YTO");
    EXPECT_EQ(Fetch(QStringLiteral("F1002"))->GetLogisticsCompany()->GetCode(), "SF") << "id 0: by code";
    EXPECT_EQ(Fetch(QStringLiteral("F1004"))->GetLogisticsCompany()->GetCode(), "OTHER")
        << "an unknown id is not retried by code";

    const auto order = NewOrder();
    order->SetLogisticsId(QStringLiteral("12"));
    const ILogisticsCompanyPtr yto = order->GetLogisticsCompany();
    // Setting the same id again must not disturb the courier already resolved; the pointer is
    // compared, not just the code.
    order->SetLogisticsId(QStringLiteral("12"));
    EXPECT_EQ(order->GetLogisticsCompany(), yto);
    // Only the stored code changes here. It takes effect later, when the id becomes 0.
    order->SetLogisticsCompanyCode(QStringLiteral("SF"));
    EXPECT_EQ(order->GetLogisticsCompany(), yto) << "a new code leaves the resolved courier";
    // A different id discards the resolved courier. As an unknown id would give OTHER, SF here
    // means that 85 was found.
    order->SetLogisticsId(QStringLiteral("85"));
    EXPECT_EQ(order->GetLogisticsCompany()->GetCode(), "SF");
    // Counts as 0, so the look-up goes by code, and that is still the SF set above.
    order->SetLogisticsId(QStringLiteral("abc"));
    EXPECT_EQ(order->GetLogisticsCompany()->GetCode(), "SF") << "text that is no number counts as 0";

    // The opposite direction: giving the courier writes its id and code into the order. Passing
    // null afterwards clears neither.
    order->SetLogisticsCompany(yto);
    EXPECT_EQ(order->GetLogisticsId(), "12");
    EXPECT_EQ(order->GetLogisticsCompanyCode(), "YTO");
    order->SetLogisticsCompany(nullptr);
    EXPECT_EQ(order->GetLogisticsId(), "12") << "clearing the courier keeps its id and code";
}

TEST_F(OrderItemTest, DefaultPrivacyFormsAreCopiedOnce)
{
    const auto order = NewOrder();
    order->SetReceiverName(QStringLiteral("赵六"));
    order->SetReceiverMobile(QStringLiteral("13700000000"));
    // This first read takes the copy, so the rename below no longer reaches the search form.
    EXPECT_EQ(order->GetSearchValues().Name, QString::fromUtf8("赵六"));
    order->SetReceiverName(QStringLiteral("钱七"));
    EXPECT_EQ(order->GetSearchValues().Name, QString::fromUtf8("赵六"));
    // The masked form is first read only now, after the rename, and so gets the new name. Each
    // form is copied at its own first read.
    EXPECT_EQ(order->GetMaskedValues().Name, QString::fromUtf8("钱七"));
    EXPECT_EQ(order->GetOriginReceiverMobile(), "13700000000");
    TPrivacyValues mine = TPrivacyValues::Create(QStringLiteral("钱*"), QString(), QString(), QString());
    // Marks the form as given. It is then returned as it stands, and the empty mobile is not
    // filled from the receiver's 13700000000.
    mine.Invoked = true;
    order->SetSearchValues(mine);
    EXPECT_EQ(order->GetSearchValues().Name, QString::fromUtf8("钱*")) << "the marketplace's own form";
    EXPECT_EQ(order->GetSearchValues().Mobile, "");
}

TEST_F(OrderItemTest, AreaCodeFallsBackToTheCityAndIsNotRecomputed)
{
    const auto order = NewOrder();
    order->SetProvince(QStringLiteral("浙江省"));
    order->SetCity(QStringLiteral("杭州市"));
    // No county of this name is in the tree, so the look-up settles for the city's code, 330100.
    order->SetCounty(QStringLiteral("不存在区"));
    EXPECT_EQ(order->GetAreaCode(), "330100");
    // A county that does exist no longer helps: the code found at the first read is kept. Set the
    // whole address before asking for the area code.
    order->SetCounty(QStringLiteral("西湖区"));
    EXPECT_EQ(order->GetAreaCode(), "330100");
}

TEST_F(OrderItemTest, ReplaceReceiverChangesTheNineValuesOnly)
{
    const IOrderItemPtr fetched = Fetch(QStringLiteral("F1002"));
    // ReplaceReceiver is called on the base class, so the interface pointer has to be cast first.
    auto order = std::dynamic_pointer_cast<TBaseOrderItem>(fetched);
    // Set by hand so that a look-up cannot explain the value: the new address lies in Beijing, and
    // the code must still be 330106 afterwards.
    order->SetAreaCode(QStringLiteral("330106"));
    const TPrivacyValues maskedBefore = order->GetMaskedValues();
    // The arguments run from name, mobile and phone through province, city, county and township to
    // address and postcode. They are all strings, so swapping two would still compile.
    order->ReplaceReceiver(QStringLiteral("周八"), QStringLiteral("13600000000"), QStringLiteral("010-1"),
                           QStringLiteral("北京市"), QStringLiteral("北京市"), QStringLiteral("朝阳区"),
                           QStringLiteral("建外街道"), QStringLiteral("建国路 1 号"), QStringLiteral("100020"));
    EXPECT_EQ(order->GetReceiverName(), QString::fromUtf8("周八"));
    EXPECT_EQ(order->GetCity(), QString::fromUtf8("北京市"));
    EXPECT_EQ(order->GetZipCode(), "100020");
    EXPECT_EQ(order->GetAreaCode(), "330106");
    EXPECT_EQ(order->GetMaskedValues().Name, maskedBefore.Name);
    EXPECT_EQ(order->GetOriginReceiverName(), "~name#F1002");
}

TEST_F(OrderItemTest, MemoAndFlagAreStoredBeforeTheMarketplaceIsTold)
{
    const auto order = NewOrder();
    // The same object seen through the interface; its setters are the ones expected to reach the
    // marketplace.
    const IOrderItemPtr asOrder = order;
    asOrder->SetSellerRemark(QStringLiteral("加急"));
    asOrder->SetFlag(TOrderFlag::ofRed);
    // One write for the memo and one for the flag. The values themselves are read back from the
    // order, so they were stored as well as sent.
    EXPECT_EQ(order->RemarkWrites, 2);
    EXPECT_EQ(order->GetSellerRemark(), QString::fromUtf8("加急"));
    EXPECT_EQ(order->GetFlag(), TOrderFlag::ofRed);
    asOrder->SetRate(TTradeRate::tr5Star);
    EXPECT_EQ(asOrder->GetRate(), TTradeRate::tr5Star);
}

TEST_F(OrderItemTest, CompanionsAreMadeOnFirstUse)
{
    const auto order = NewOrder();
    EXPECT_FALSE(order->HasSubOrders());
    const IOrderItemsPtr subs = order->GetSubOrders();
    ASSERT_TRUE(std::dynamic_pointer_cast<TFixtureOrderList>(subs)) << "the shop's order service makes the list";
    // Asking for the list creates it, but an empty list does not count as having sub-orders.
    EXPECT_FALSE(order->HasSubOrders());
    const IOrderItemPtr child = subs->Add();
    // The parent link is set explicitly on the new child, and the setter belongs to the base
    // class, hence the cast.
    std::dynamic_pointer_cast<TBaseOrderItem>(child)->SetParent(order);
    EXPECT_TRUE(order->HasSubOrders());
    EXPECT_EQ(child->GetParentOrder(), order);

    EXPECT_EQ(order->GetInvoice()->GetType(), TInvoiceType::itNone);
    EXPECT_EQ(order->GetInvoice()->ToString(), "");
    const IInvoicePtr first = order->GetInvoice();
    // Has an effect only before the first invoice is made. This order already has one, so the
    // pointer stays the same.
    order->DisableInvoice();
    EXPECT_EQ(order->GetInvoice(), first) << "an existing invoice stays";
    const auto other = NewOrder();
    // Called before any invoice exists, so the first request makes a simple one in place of the
    // default.
    other->DisableInvoice();
    EXPECT_TRUE(std::dynamic_pointer_cast<TSimpleInvoice>(other->GetInvoice()));
}

TEST_F(OrderItemTest, CompanionsNeverKeepTheirOwnersAlive)
{
    std::weak_ptr<IOrderItem> gone;
    {
        const IOrderItemPtr order = Fetch(QStringLiteral("F1001"));
        // The calls that follow make the companions that refer back to their owner. A strong
        // reference in one of them would form a cycle and keep the order alive past the block.
        order->GetSubOrders()->Add();
        order->GetGoodsList()->GetItems(0)->GetSkus()->Add();
        order->GetLogisticsCompany();
        order->GetSender();
        // Taken last, when all companions exist; the order's only local owner ends with the block.
        gone = order;
    }
    EXPECT_TRUE(gone.expired()) << "a companion holds its order";

    std::weak_ptr<IShopItem> shopGone = shop;
    // Fetched while the shop is still there, since Fetch goes through it.
    const IOrderItemPtr order = Fetch(QStringLiteral("F1001"));
    shop.reset();
    // With the fixture's pointer reset as well, an order that owned its shop would now be all that
    // keeps it alive.
    platform->GetShopService()->Clear();
    EXPECT_TRUE(shopGone.expired()) << "an order holds its shop";
    // An order can outlive its shop, so code that holds on to one must expect null here.
    EXPECT_EQ(order->GetShop(), nullptr);
}
