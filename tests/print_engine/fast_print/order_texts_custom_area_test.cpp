// The order texts of the waybill processors and the custom-area files of their templates.
#include "print_engine/fast_print/custom_area_templates.h"
#include "print_engine/fast_print/waybill_order_texts.h"
#include "support/fixture_platform.h"
#include "support/plain_platform.h"

#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_sku.h"
#include "platform/goods/goods_sku_list.h"
#include "platform/orders/order_list.h"
#include "platform/orders/order_service.h"

#include <gtest/gtest.h>

#include <QFile>

#include <pugixml.hpp>

namespace {
// Made apart from the shared pointer: where GCC 12 sees the allocation's size it misreads the reach of
// the virtual base (a false -Warray-bounds).
[[gnu::noinline]] TPlainOrder *NewOrder(const QString &id)
{
    return new TPlainOrder(nullptr, id);
}

IOrderItemPtr Order(const QString &id)
{
    return IOrderItemPtr(NewOrder(id));
}

// Appends one goods line to the order. The title serves as both name and short name, so a text
// built from either reads the same. The price comes as text and is parsed straight to Currency,
// without passing through a double. The optional last argument is the code that [商家编号或标题] prints.
void Goods(const IOrderItemPtr &order, const QString &title, int num, const char *price, const QString &outer = QString())
{
    // The cast reaches the setters of the concrete class. It gives null if the list makes items of
    // another type, and the next line would then dereference null.
    auto item = std::dynamic_pointer_cast<TBaseGoodsItem>(order->GetGoodsList()->Add());
    item->SetName(title);
    item->SetShortName(title);
    item->SetQuantity(quint32(num));
    item->SetPrice(Currency::Parse(QString::fromLatin1(price)));
    item->SetUserId(outer);
}
}  // namespace

TEST(OrderTextsTest, EqualLinesMergeWithTheirAveragePriceAndRenderThroughTheTemplate)
{
    const IOrderItemPtr order = Order(QStringLiteral("T1"));
    // The two 红茶 lines stand apart with 绿茶 between them, so the merge is shown not to depend on
    // equal lines being neighbours.
    Goods(order, QStringLiteral("红茶"), 2, "10.00", QStringLiteral("HC"));
    Goods(order, QStringLiteral("绿茶"), 1, "8.00");
    Goods(order, QStringLiteral("红茶"), 1, "13.00", QStringLiteral("HC"));
    TWaybillOrderTexts texts;
    // The sort fields also decide which lines count as equal: with the title alone, both 红茶 lines
    // become one. The false means ascending order.
    texts.SetSortFields({{QStringLiteral("top_title"), false}});
    const std::vector<TOrderListItem> lines = texts.OrderListItems(order);
    ASSERT_EQ(lines.size(), 2u);
    // Sorted by title (红 U+7EA2 before 绿 U+7EFF).
    EXPECT_EQ(lines[0].Title, QStringLiteral("红茶"));
    EXPECT_EQ(lines[0].Num, 3);
    // Weighted by quantity this is 33 ÷ 3 = 11.00; a plain mean of the two line prices would give
    // 11.50.
    EXPECT_EQ(lines[0].Price, Currency::Parse(QStringLiteral("11.00"))) << "(2 × 10 + 1 × 13) ÷ 3: every unit's price";
    // The fourth line brings the total to 20 + 13 + 20.02 = 53.02 for 5 units. The average needs a
    // third decimal, so rounding to cents would fail here.
    Goods(order, QStringLiteral("红茶"), 2, "10.01", QStringLiteral("HC"));
    EXPECT_EQ(texts.OrderListItems(order)[0].Price, Currency::Parse(QStringLiteral("10.604"))) << "53.02 ÷ 5";
    // Index 3 is the line just added; without it 红茶 is back to 3 units for the text below.
    order->GetGoodsList()->Delete(3);
    // 红茶 has a code and prints HC, while 绿茶 has none and falls back to its title. A placeholder
    // that is not known stays in the text as written.
    texts.SetOrderListTemplate(QStringLiteral("[打印序号].[商品简称]×[数量] [商家编号或标题] [未知];"));
    QString text;
    texts.GetOrderList(order, text);
    EXPECT_EQ(text, QStringLiteral("1.红茶×3 HC [未知];2.绿茶×1 绿茶 [未知];"));
    // Without sort fields every line is equal: one line of all goods.
    texts.SetSortFields({});
    EXPECT_EQ(texts.OrderListItems(order).size(), 1u);
}

TEST(OrderTextsTest, TagListsNumberTheEntriesWrittenAndVersionsCompare)
{
    // A parcel of the fixture marketplace, whose orders keep sub-orders; the parcel's own memo is empty.
    auto platform = std::make_shared<TFixturePlatform>();
    const IShopItemPtr shop = platform->AddShop(QStringLiteral("s"));
    const IOrderItemPtr parcel = shop->GetOrderService()->CreateOrder(QStringLiteral("P1"));
    for (const char *memo : {"x", "y"}) {
        const IOrderItemPtr sub = shop->GetOrderService()->CreateOrder(QStringLiteral("S") + QString::fromLatin1(memo));
        sub->GetTags().SetValue(QStringLiteral("top_custom_memo"), QString::fromLatin1(memo));
        parcel->GetSubOrders()->Add(sub);
    }
    QString text;
    TWaybillOrderTexts::GetCustomMemoList(parcel, text);
    // The parcel's empty memo takes no number, so the first sub-order's memo is 1. Every entry
    // ends with a semicolon and a line break, the last one too.
    EXPECT_EQ(text, QStringLiteral("1.x;\r\n2.y;\r\n"));
    TWaybillOrderTexts::GetOrderIdList(parcel, text);
    // The same string is passed again and holds only the ids: the call replaces the earlier text
    // instead of appending to it. The parcel's own id P1 is not listed.
    EXPECT_EQ(text, QStringLiteral("Sx,Sy"));

    // The parts compare as numbers; as plain text "4.2.10" would come before "4.2.9".
    EXPECT_GT(CompareVersion(QStringLiteral("4.2.10"), QStringLiteral("4.2.9")), 0);
    EXPECT_EQ(CompareVersion(QString(), QString()), 0);
    EXPECT_EQ(CompareVersion(QString(), QStringLiteral("1")), -1);
    EXPECT_EQ(CompareVersion(QStringLiteral("0.4.7.3"), QStringLiteral("0.4.7.3")), 0);
    EXPECT_LT(CompareVersion(QStringLiteral("0.4.7"), QStringLiteral("0.4.7.3")), 0);
    TFieldSorts fields;
    // The blank after the comma is dropped, the case of the name is kept, and a field without DESC
    // sorts ascending.
    ParseSortFields(QStringLiteral("top_Title DESC, top_outer_iid"), fields);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].Name, QStringLiteral("top_Title"));
    EXPECT_TRUE(fields[0].Desc);
    EXPECT_FALSE(fields[1].Desc);
}

// A box measure in quarters and the text expected for it. The ties tell the rounding rule: 10 ÷ 4
// = 2.5 gives 2 and 14 ÷ 4 = 3.5 gives 4, where rounding halves up would give 3 and 4.
struct TRoundCase {
    int quarters;
    const char *mm;
};
// Quarter millimetres to millimetres, halves to the even neighbour.
const TRoundCase kRoundCases[] = {{6, "2"}, {10, "2"}, {2, "0"}, {14, "4"}, {7, "2"}, {5, "1"}, {392, "98"}, {130, "32"}};

TEST(CustomAreaTemplateTest, CainiaoFileLaysTheBoxesOutInMillimetresHalvesToEven)
{
    auto tpl = std::make_shared<TBaseWaybillTemplate>(QStringLiteral("ZTO"));
    tpl->SetCode(QStringLiteral("CxZTOTest"));
    TJson list = TJson::Array();
    for (const TRoundCase &c : kRoundCases) {
        TJson box = TJson::Object();
        // The name carries the measure, so 6 makes box "b6" and its text can be checked from the
        // same table row.
        box.Set(QStringLiteral("name"), TJson(QStringLiteral("b%1").arg(c.quarters)));
        box.Set(QStringLiteral("left"), TJson(c.quarters));
        box.Set(QStringLiteral("top"), TJson(c.quarters));
        box.Set(QStringLiteral("width"), TJson(c.quarters));
        box.Set(QStringLiteral("height"), TJson(c.quarters));
        list.Add(box);
    }
    // Stored as JSON text: parsed in place the first time.
    tpl->GetExts().Set(QStringLiteral("custom_template"), TJson(list.ToString()));
    tpl->GetExts().Set(QStringLiteral("Page.CustomArea.Top"), TJson(QStringLiteral("150")));
    TCaiNiaoCustomTemplate custom(tpl);
    QFile::remove(custom.GetFileName());
    // The nodes used below are only handles into this document, so it has to be held for as long
    // as they are walked.
    const std::shared_ptr<pugi::xml_document> doc = custom.GetXmlContent();
    EXPECT_TRUE(tpl->GetExts()[QStringLiteral("custom_template")].IsArray());
    const pugi::xml_node root = doc->child("layout");
    EXPECT_STREQ(root.attribute("id").value(), "CUSTOM_AREA");
    EXPECT_STREQ(root.attribute("top").value(), "150");
    EXPECT_STREQ(root.attribute("height").value(), "40");
    int i = 0;
    for (pugi::xml_node box = root.child("layout"); box; box = box.next_sibling("layout"), ++i) {
        // Stops before reading past the table if there are too many boxes; the count after the
        // loop catches too few.
        ASSERT_LT(i, int(std::size(kRoundCases)));
        SCOPED_TRACE(kRoundCases[i].quarters);
        EXPECT_STREQ(box.attribute("left").value(), kRoundCases[i].mm);
        EXPECT_STREQ(box.attribute("height").value(), kRoundCases[i].mm);
        EXPECT_EQ(QString::fromUtf8(box.child("text").text().get()), QStringLiteral("<%=_data.b%1%>").arg(kRoundCases[i].quarters));
    }
    EXPECT_EQ(i, int(std::size(kRoundCases)));
    // A new address every time, so the print program reads the file again.
    EXPECT_NE(custom.GetUrl(), custom.GetUrl());
    EXPECT_TRUE(custom.GetUrl().startsWith(QStringLiteral("file:///")));

    // Without a list the default boxes are made (the narrow ones for a "C1" code).
    auto narrow = std::make_shared<TBaseWaybillTemplate>(QStringLiteral("ZTO"));
    narrow->SetCode(QStringLiteral("C1ZTOTest"));
    // The width is in quarter millimetres: 300 is 75 mm.
    EXPECT_EQ(TCaiNiaoCustomTemplate::CustomList(*narrow)[0].IntByName(QStringLiteral("width")), 300);
    QFile::remove(custom.GetFileName());
}

TEST(CustomAreaTemplateTest, PinduoduoFileIsTheStoredXmlOrNone)
{
    auto tpl = std::make_shared<TBaseWaybillTemplate>(QStringLiteral("YTO"));
    tpl->SetCode(QStringLiteral("PddYTOTest"));
    TPddWaybillCustomTemplate custom(tpl);
    // A file left by an earlier run would make the check for no file fail.
    QFile::remove(custom.GetFileName());
    EXPECT_TRUE(custom.GetUrl().contains(QStringLiteral("PddYTOTest.custom.xml")));
    EXPECT_FALSE(QFile::exists(custom.GetFileName())) << "nothing stored, no file";
    tpl->GetExts().Set(QStringLiteral("custom_template"), TJson(QStringLiteral("<layout><text>订单</text></layout>")));
    TPddWaybillCustomTemplate stored(tpl);
    // The text pointer belongs to the document, so it is compared within this one expression and
    // not kept.
    EXPECT_STREQ(stored.GetXmlContent()->child("layout").child("text").text().get(), "订单");
    QFile::remove(custom.GetFileName());
}
