// The order's companions: order lists and their search, summaries and the id list they hand to a fetch,
// invoice texts, promotions, export records and refund orders.
#include "platform/areas/contact_data.h"
#include "platform/goods/goods_list.h"
#include "platform/orders/invoice.h"
#include "platform/orders/order_exports.h"
#include "platform/orders/order_list.h"
#include "platform/orders/order_summary_items.h"
#include "platform/orders/promotion_item.h"
#include "platform/orders/refund_order.h"

#include "platform/qt_print.h"
#include "support/fixture_platform.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <typeinfo>

namespace {

// Leaves the position unset; the list has to supply it.
TOrderSummaryItem Summary(const QString &id)
{
    TOrderSummaryItem item;
    item.Id = id;
    return item;
}

class OrderCompanionsTest : public testing::Test {
protected:
    // Keeps the given sequence, so a test that needs sorted orders must sort the list itself.
    IOrderItemsPtr ListOf(std::initializer_list<const char *> serials)
    {
        const IOrderItemsPtr list = shop->GetOrderService()->CreateOrderList();
        for (const char *serial : serials)
            list->Add(shop->GetOrderService()->CreateOrder(QString::fromLatin1(serial)));
        return list;
    }
    std::shared_ptr<TOrderSummaryItems> SummariesOf(std::initializer_list<const char *> ids)
    {
        auto summaries = std::make_shared<TOrderSummaryItems>();
        // The list is sized first, because SetItems fills existing positions and does not append.
        summaries->SetCount(int(ids.size()));
        int i = 0;
        for (const char *id : ids)
            summaries->SetItems(i++, Summary(QString::fromLatin1(id)));
        return summaries;
    }

    // Declared before the shop, whose initialiser uses it; members are initialised in the order
    // they are declared.
    std::shared_ptr<TFixturePlatform> platform = std::make_shared<TFixturePlatform>();
    IShopItemPtr shop = platform->AddShop(QStringLiteral("fixture-shop"));
};

// The second number is a position, not a length: ids are taken from offset up to, but not
// including, end.
struct TCatIdsCase {
    const char *name;
    int offset;
    int end;
    const char *ids;
};

// The test's ids are "1", "", "3", "4". From 0 to 3 the empty one is skipped, which gives "1,3";
// an end of 10 is cut to 4. The last row guards against passing a batch size: offset 2 with a size
// of 2 as the end would give nothing.
const TCatIdsCase kCatIdsCases[] = {
    {"FromStart", 0, 3, "1,3"},
    {"EndCappedAtCount", 2, 10, "3,4"},
    {"EndBeforeOffset", 3, 2, ""},
    {"Everything", 0, 4, "1,3,4"},
    {"SecondBatchNeedsItsEndPosition", 2, 4, "3,4"},
};

// Takes the helpers from the fixture and the rows from the parameter interface, since
// TestWithParam would bring in a second Test base.
class CatIdsTest : public OrderCompanionsTest, public testing::WithParamInterface<TCatIdsCase> {};

struct TInvoiceCase {
    const char *name;
    TInvoiceType type;
    const char *title;
    bool tax;
    const char *text;
};

// The type decides the base text: none gives nothing, simple gives the bare title, and the others
// give type and content, with the title added only when there is one. The tax fields follow that
// text, but a type of none suppresses them as well.
const TInvoiceCase kInvoiceCases[] = {
    {"NoneIsEmpty", TInvoiceType::itNone, "抬头", false, ""},
    {"SimpleIsTheTitle", TInvoiceType::itSimple, "个人", false, "个人"},
    {"NormalWithoutTitle", TInvoiceType::itNormal, "", false, "类型:普通发票,内容:商品明细"},
    {"TaxWithTitle", TInvoiceType::itTax, "某公司", false, "类型:增值税发票,内容:商品明细,抬头:某公司"},
    {"Electronic", TInvoiceType::itElectronic, "", false, "类型:电子发票,内容:商品明细"},
    {"TaxFieldsOfNoneStayHidden", TInvoiceType::itNone, "某公司", true, ""},
    {"TaxFieldsAfterASimpleTitle", TInvoiceType::itSimple, "某公司", true,
     "某公司,税号:9133,开户行:工商银行,账号:6222,注册地:杭州,注册电话:0571-1,收票人姓名:孙九,收票人手机:13500000000"},
    {"TaxFieldsOfATaxInvoice", TInvoiceType::itTax, "", true,
     "类型:增值税发票,内容:商品明细,税号:9133,开户行:工商银行,账号:6222,注册地:杭州,注册电话:0571-1,收票人姓名:孙九,"
     "收票人手机:13500000000"},
};

class InvoiceTextTest : public testing::TestWithParam<TInvoiceCase> {};

} // namespace

TEST_F(OrderCompanionsTest, OrderListFindsBySerialNumberIgnoringCase)
{
    const IOrderItemsPtr empty = ListOf({});
    int index = -1;
    // A failed search still sets the index to the place where the serial number would belong,
    // which is 0 in an empty list.
    EXPECT_EQ(empty->Find(QStringLiteral("A1"), index), nullptr);
    EXPECT_EQ(index, 0);

    const IOrderItemsPtr list = ListOf({"C3", "A1", "B2"});
    // The insert positions below have a meaning only in a sorted list, so the sort has to come
    // first. The order is then A1, B2, C3.
    list->Sort();
    EXPECT_EQ(list->GetItems(0)->GetSerialNo(), "A1");
    EXPECT_EQ(list->Find(QStringLiteral("B9"), index), nullptr);
    // B9 belongs between B2 at 1 and C3 at 2; D0 below belongs after the last entry, which gives
    // 3, the count.
    EXPECT_EQ(index, 2);
    const IOrderItemPtr found = list->Find(QStringLiteral("b2"), index);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetSerialNo(), "B2");
    EXPECT_EQ(list->Find(QStringLiteral("D0"), index), nullptr);
    EXPECT_EQ(index, 3);
}

TEST_F(OrderCompanionsTest, OrderListEditing)
{
    const IOrderItemsPtr list = ListOf({"A1", "B2"});
    EXPECT_EQ(list->GetShop(), shop);
    // Add without an argument creates the order, appends it and returns it, so the list holds
    // three from here on.
    const IOrderItemPtr made = list->Add();
    EXPECT_TRUE(std::dynamic_pointer_cast<TFixtureOrderItem>(made));
    EXPECT_EQ(made->GetShop(), shop);
    // The same order now stands at both ends: made, A1, B2, made.
    list->Insert(0, made);
    EXPECT_EQ(list->GetCount(), 4);
    // Removes a single occurrence, the one in front: the count falls by one, not two, and A1 moves
    // up to position 0.
    list->Remove(made);
    EXPECT_EQ(list->GetCount(), 3);
    EXPECT_EQ(list->GetItems(0)->GetSerialNo(), "A1");
    EXPECT_EQ(list->ToArray().size(), 3u);
    // Drops the remaining occurrence at the end. Two orders are left, so reading at 2 and
    // inserting at 4 are both out of range.
    list->Delete(2);
    EXPECT_THROW(list->GetItems(2), std::out_of_range);
    EXPECT_THROW(list->Insert(4, made), std::out_of_range);
    list->Clear();
    EXPECT_EQ(list->GetCount(), 0);
}

TEST_P(CatIdsTest, JoinsTheNonEmptyIdsUpToAnEndPosition)
{
    const TCatIdsCase &c = GetParam();
    EXPECT_EQ(SummariesOf({"1", "", "3", "4"})->CatIds(c.offset, c.end), QString::fromLatin1(c.ids));
}

INSTANTIATE_TEST_SUITE_P(Table, CatIdsTest, testing::ValuesIn(kCatIdsCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(OrderCompanionsTest, SummariesKnowTheirIndexAndTotal)
{
    auto summaries = SummariesOf({"A", "b"});
    summaries->SetTotal(57);
    // The helper never set a position, so the 1 comes from the list.
    EXPECT_EQ(summaries->GetItems(1).ItemIndex, 1);
    TOrderSummaryItem found;
    EXPECT_TRUE(summaries->Find(QStringLiteral("b"), found));
    EXPECT_EQ(found.Id, "b");
    EXPECT_FALSE(summaries->Find(QStringLiteral("B"), found)) << "ids compare exactly";
    // Comparing ignores case while Find does not: "b" and "B" rank as equal although a search for
    // "B" fails. Do not use one in place of the other.
    EXPECT_LT(TOrderSummaryItems::Compare(summaries->GetItems(0), summaries->GetItems(1)), 0);
    EXPECT_EQ(TOrderSummaryItems::Compare(Summary(QStringLiteral("b")), Summary(QStringLiteral("B"))), 0);
    // The total is a number of its own and not the count of held items: it was set to 57 with two
    // items present, and it survives clearing.
    summaries->Clear();
    EXPECT_EQ(summaries->GetCount(), 0);
    EXPECT_EQ(summaries->GetTotal(), 57);
    EXPECT_THROW(summaries->GetItems(0), std::out_of_range);
}

TEST_P(InvoiceTextTest, ReadsAsThePrintedLine)
{
    const TInvoiceCase &c = GetParam();
    IInvoicePtr invoice;
    // The flag picks the class and not just the data, because only the tax invoice has these
    // fields. The order is null in both branches, so the text must not depend on one.
    if (c.tax) {
        auto tax = std::make_shared<TBaseTaxInvoice>(nullptr, c.type, QString::fromUtf8(c.title));
        tax->SetIdent(QStringLiteral("9133"));
        tax->SetBank(QStringLiteral("工商银行"));
        tax->SetBankAccount(QStringLiteral("6222"));
        tax->SetRegisterAddress(QStringLiteral("杭州"));
        tax->SetRegisterPhone(QStringLiteral("0571-1"));
        tax->GetContact().SetName(QStringLiteral("孙九"));
        tax->GetContact().SetMobile(QStringLiteral("13500000000"));
        invoice = tax;
    } else {
        invoice = std::make_shared<TBaseInvoice>(nullptr, c.type, QString::fromUtf8(c.title));
    }
    EXPECT_EQ(invoice->ToString(), QString::fromUtf8(c.text));
}

INSTANTIATE_TEST_SUITE_P(Table, InvoiceTextTest, testing::ValuesIn(kInvoiceCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(InvoiceTest, TaxInvoiceWithoutReceiverOrFieldsIsTheBaseText)
{
    TBaseTaxInvoice invoice(nullptr, TInvoiceType::itNormal, QString());
    EXPECT_EQ(invoice.ToString(), QString::fromUtf8("类型:普通发票,内容:商品明细"));
    // Called only for its effect: from here on the receiver has been asked for, though its name
    // and mobile are still empty.
    invoice.GetContact();
    EXPECT_EQ(invoice.ToString(), QString::fromUtf8("类型:普通发票,内容:商品明细")) << "an empty receiver adds nothing";
    // A simple invoice prints its title even with the type none, where the base invoice prints
    // nothing.
    EXPECT_EQ(TSimpleInvoice(nullptr, TInvoiceType::itNone, QStringLiteral("个人")).ToString(), QString::fromUtf8("个人"));
}

TEST_F(OrderCompanionsTest, PromotionListHandsOutItsPromotions)
{
    TBasePromotions promotions;
    auto item = std::make_shared<TBasePromotionItem>(nullptr);
    item->SetCode(QStringLiteral("P1"));
    item->SetName(QStringLiteral("包邮"));
    item->SetItemNum(2);
    promotions.Add(item);
    // The list accepts any node, so a wrong type shows up only on reading.
    promotions.Add(std::make_shared<TBaseShopIdent>(QStringLiteral("X"), QStringLiteral("不是促销")));
    EXPECT_EQ(promotions.GetPromotionItems(0)->GetCode(), "P1");
    EXPECT_EQ(promotions.GetPromotionItems(0)->GetItemNum(), 2);
    // Position 1 exists, so the error is the failed cast and not a range error.
    EXPECT_THROW(promotions.GetPromotionItems(1), std::bad_cast);
}

TEST(OrderExportsTest, HoldsTheExportedOrders)
{
    TOrderExports exports;
    exports.SetFileName(QStringLiteral("/tmp/orders.xlsx"));
    exports.SetFileHash(QStringLiteral("ABCDEF"));
    exports.SetFields(QStringLiteral("top_tid,top_receiver_name"));
    // The count must be set before the items; it fixes the valid positions at 0 and 1, which is
    // why filling position 2 throws at the end.
    exports.SetCount(2);
    exports.SetItem(0, QStringLiteral("Fix"), QStringLiteral("fixture-shop"), QStringLiteral("F1001"));
    exports.SetItem(1, QStringLiteral("Fix"), QStringLiteral("fixture-shop"), QStringLiteral("F1002"));
    // Reads back through the const interface, as a consumer that may not change the record would.
    const IOrderExports &asExports = exports;
    EXPECT_EQ(asExports.GetCount(), 2);
    EXPECT_EQ(asExports.GetItems(1).TId, "F1002");
    EXPECT_EQ(asExports.GetItems(0).Kind, "Fix");
    EXPECT_EQ(asExports.GetFields(), "top_tid,top_receiver_name");
    EXPECT_THROW(exports.SetItem(2, QString(), QString(), QString()), std::out_of_range);
}

TEST_F(OrderCompanionsTest, RefundOrderHoldsItsShopAndGoods)
{
    // A weak reference watches the shop without keeping it alive itself.
    std::weak_ptr<IShopItem> held = shop;
    auto refund = std::make_shared<TBaseRefundOrder>(shop);
    refund->SetOriginOrderId(QStringLiteral("F1001"));
    refund->SetRefundStatus(TRefundStatus::rsInRefunding);
    refund->SetRefundStep(TRefundStep::rsWaitProcess);
    const IGoodsListPtr goods = refund->GetGoods();
    ASSERT_TRUE(goods);
    // Asking twice must give the same list, otherwise goods added through one call would be lost
    // to the next.
    EXPECT_EQ(goods, refund->GetGoods());
    EXPECT_EQ(goods->GetShop(), shop);
    // Clearing the service and resetting the fixture's pointer drops the references held outside
    // the refund. If the shop is still there, the refund side owns it.
    platform->GetShopService()->Clear();
    shop.reset();
    EXPECT_FALSE(held.expired()) << "a refund keeps its shop";
    EXPECT_EQ(refund->GetShop()->GetPlatformAccount(), "fixture-shop");
    EXPECT_EQ(refund->GetOriginOrderId(), "F1001");
}
