// The Kuaishou custom-area objects: a new page's element, the default layouts loaded as texts with their
// fonts, styles written in their shortest form (margins, padding, rotation, font size through the scale),
// the designer's "[名称]" turned back into placeholders, the page's bounds and its move, the strict
// "splitable", and a document that comes back the same after a load and a save (also through a file).
#include "adapters/kuaishou/ks_waybill_objects.h"
#include "adapters/kuaishou/ks_waybill_service.h"
#include "platform/waybill/waybill_template.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Gives the default layout of the wtStandard_1 kind and checks its size on the way. Only EXPECT
// works here: GoogleTest's ASSERT macros return without a value and so do not compile in a
// function that returns one.
QString OnePartLayout()
{
    auto standard = std::make_shared<TBaseWaybillTemplate>(QStringLiteral("YTO"));
    standard->SetBillType(TWaybillType::wtStandard_1);
    // A size no layout has, so the comparison below proves that the call filled it in.
    QPointF size(-1, -1);
    const QString xml = TKsWaybillService(nullptr).GetCustomAreaLayoutXml(standard, size);
    EXPECT_EQ(size, QPointF(243, 112));
    return xml;
}

// Null when the item is not a TKsWaybillText. The callers use the result without a check, so call
// it only for an index known to hold a text.
std::shared_ptr<TKsWaybillText> TextAt(const TKsWaybillPageObject &page, int index)
{
    return std::dynamic_pointer_cast<TKsWaybillText>(page.GetItems(index));
}

TEST(KsWaybillObjects, ANewPageIsAnEmptyCustomAreaLayout)
{
    TKsWaybillPageObject page;
    // The whole text is compared, so the order of the attributes and the self-closing form count
    // as well.
    EXPECT_EQ(page.GetTemplateSource(), QStringLiteral(R"(<layout width="7.6" height="13" id="CUSTOM_AREA"/>)"));
    EXPECT_EQ(page.GetCount(), 0);
}

TEST(KsWaybillObjects, TheOnePartDefaultLayoutLoadsAsTwoTextsWithTheirFonts)
{
    TKsWaybillPageObject page;
    page.FromString(OnePartLayout());
    // Stops the test here if an item is absent, since both texts are dereferenced below.
    ASSERT_EQ(page.GetCount(), 2);
    const auto first = TextAt(page, 0);
    const auto second = TextAt(page, 1);
    EXPECT_EQ(first->GetValue(), QStringLiteral("订单编号:<%=_data.订单编号%><%=_data.物品明细%><%=_data.买家留言%><%=_data.卖家备注%>"));
    EXPECT_EQ(second->GetValue(), QStringLiteral("总数量：共<%=_data.总数量%>件  <%=_data.页码%>/<%=_data.总页数%>  打印时间:<%=_data.打印时间%>"));
    EXPECT_EQ(first->FontValue().Name, QStringLiteral("黑体"));
    EXPECT_EQ(first->FontValue().Size, 10);
    EXPECT_EQ(second->FontValue().Size, 8);
    // With the scale at 1 the sizes above are the very numbers written in the layout.
    EXPECT_EQ(first->GetFontScale(), 1);
    EXPECT_EQ(page.GetCustomArea(), QRectF(0, 80, 76, 35));
    EXPECT_FLOAT_EQ(second->GetTop(), 25);
}

TEST(KsWaybillObjects, ADocumentComesBackTheSameAfterALoadAndASave)
{
    TKsWaybillPageObject page;
    page.FromString(OnePartLayout());
    // The first save is the reference, not the default layout: what has to be stable is a saved
    // text that is loaded and saved again.
    const QString saved = page.GetTemplateSource();
    EXPECT_TRUE(saved.contains(QStringLiteral(R"(style="fontFamily:黑体;fontSize:10;fontColor:#000000;align:left")"))) << saved.toStdString();
    TKsWaybillPageObject again;
    again.FromString(saved);
    EXPECT_EQ(again.GetTemplateSource(), saved);

    // Through a file: the declaration, a line break, the page; UTF-8 without a byte-order mark.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ks.custom.xml"));
    again.SaveToFile(file);
    QFile raw(file);
    // Opened without the Text flag, because Qt would otherwise turn "\r\n" into "\n" on reading
    // and the check of the line break would fail. Reading bytes also shows a byte-order mark,
    // which would stand before the declaration.
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray bytes = raw.readAll();
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<layout"));
    TKsWaybillPageObject fromFile;
    fromFile.LoadFromFile(file);
    // The declaration belongs to the file alone: after loading, the page's source is again the
    // bare layout.
    EXPECT_EQ(fromFile.GetTemplateSource(), saved);
    // The service's own custom-area file: the header followed directly by the text.
    TKsWaybillService service(nullptr);
    service.SaveCustomAreaXml(file, saved);
    // Unlike the page, the service returns the file's text with its header, and it writes no line
    // break between the two.
    EXPECT_EQ(service.LoadCustomAreaXml(file), QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + saved);
}

TEST(KsWaybillObjects, TextsNestedInOtherElementsBecomeThePagesOwn)
{
    TKsWaybillPageObject page;
    // The layout is found although it is not the root, and the text although it sits in a group.
    // Saving then writes no group, so the nesting is lost on purpose of the page's flat list.
    page.FromString(QStringLiteral(R"(<root><layout id="CUSTOM_AREA" width="76"><group a="1"><text name="t">plain</text></group></layout></root>)"));
    ASSERT_EQ(page.GetCount(), 1);
    EXPECT_EQ(TextAt(page, 0)->GetValue(), QStringLiteral("plain"));
    EXPECT_FALSE(page.GetTemplateSource().contains(QStringLiteral("group")));
    TKsWaybillPageObject none;
    // A document without a layout element gives a page with no items and raises no error.
    none.FromString(QStringLiteral("<page/>"));
    EXPECT_EQ(none.GetCount(), 0);
}

struct TSidesCase {
    const char *name;
    // The initialisers in the table run left, top, right, bottom, while the written form starts at
    // the top and goes clockwise: {4, 1, 2, 3} becomes "1 2 3 4".
    TKsSides sides;
    const char *written;  // "" when the pair is removed
};

class KsWaybillSides : public testing::TestWithParam<TSidesCase> {};

TEST_P(KsWaybillSides, MarginsAreWrittenInTheirShortestForm)
{
    TKsWaybillText text;
    text.SetMargins(GetParam().sides);
    // A removed pair reads back as an empty text, which is why the all-zero case expects "".
    EXPECT_EQ(text.GetStyles(QStringLiteral("margin")), QString::fromUtf8(GetParam().written));
}

// One number stands for four equal sides, two for top and bottom then the sides, three for top,
// sides, bottom. {1, 2, 1, 3} has equal sides of 1, a top of 2 and a bottom of 3, so it gives "2 1
// 3".
const TSidesCase kSides[] = {
    {"AllEqual", {2, 2, 2, 2}, "2"},
    {"AllZero", {0, 0, 0, 0}, ""},
    {"TopBottomAndSides", {1, 2, 1, 2}, "2 1"},
    {"SidesEqualOnly", {1, 2, 1, 3}, "2 1 3"},
    {"AllDifferent", {4, 1, 2, 3}, "1 2 3 4"},
};
INSTANTIATE_TEST_SUITE_P(Table, KsWaybillSides, testing::ValuesIn(kSides),
                         [](const testing::TestParamInfo<TSidesCase> &info) { return info.param.name; });

TEST(KsWaybillObjects, PaddingOfThreeNumbersIsTopSidesAndBottom)
{
    TKsWaybillText text;
    // A tab and a line break separate the numbers here, so the reader has to split at other white
    // space than the plain blank.
    text.SetStyles(QStringLiteral("padding"), QStringLiteral("1\t2\n3"));
    const TKsSides sides = text.GetPadding();
    EXPECT_EQ(sides.top, 1);
    EXPECT_EQ(sides.left, 2);
    EXPECT_EQ(sides.right, 2);
    EXPECT_EQ(sides.bottom, 3);
}

TEST(KsWaybillObjects, StylesAtTheirDefaultAreRemoved)
{
    TKsWaybillText text;
    text.SetRotation(90);
    EXPECT_EQ(text.GetStyles(QStringLiteral("rotation")), QStringLiteral("90"));
    // Going back to the default after 90 shows that the existing pair is deleted, not merely left
    // unwritten.
    text.SetRotation(0);
    EXPECT_TRUE(text.GetStyles(QStringLiteral("rotation")).isEmpty());
    text.SetVAlign(Qt::AlignVCenter);
    EXPECT_EQ(text.GetStyles(QStringLiteral("valign")), QStringLiteral("middle"));
    text.SetVAlign(Qt::AlignTop);
    EXPECT_TRUE(text.GetStyles(QStringLiteral("valign")).isEmpty());
    text.SetBackgroundColor(Qt::white);
    EXPECT_TRUE(text.GetStyles(QStringLiteral("background")).isEmpty());
    // Each channel is written as two hexadecimal digits, so 0x12, 0x34, 0x56 gives #123456, and
    // the same colour is read back from it.
    text.SetBackgroundColor(QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(text.GetStyles(QStringLiteral("background")), QStringLiteral("#123456"));
    EXPECT_EQ(text.GetBackgroundColor(), QColor(0x12, 0x34, 0x56));
}

TEST(KsWaybillObjects, TheFontScaleMultipliesTheWrittenSize)
{
    TKsWaybillPageObject page;
    auto text = std::make_shared<TKsWaybillText>();
    page.Add(text);
    // The scale applies only to the written style: size 10 at scale 2 is saved as 20, and a stored
    // 20 is read back as 10. The object's own size therefore stays unscaled.
    text->SetFontScale(2);
    text->GetFont().Size = 10;
    EXPECT_TRUE(page.GetTemplateSource().contains(QStringLiteral("fontSize:20")));
    text->SetStyles(QStringLiteral("fontSize"), QStringLiteral("20"));
    text->AfterLoad();  // the element's styles read back
    EXPECT_EQ(text->FontValue().Size, 10);
    // A scale of 0 falls back to 1; with 0 the written size would vanish and could not be turned
    // back.
    text->SetFontScale(0);
    EXPECT_EQ(text->GetFontScale(), 1);
}

TEST(KsWaybillObjects, TheDesignersFieldNamesTurnBackIntoPlaceholders)
{
    // Only the bracketed name is converted; the text around it stays, and a text without brackets
    // is returned as it is. ShownText does the reverse for the designer.
    EXPECT_EQ(TKsWaybillText::StoredText(QStringLiteral("单号[订单编号]")), QStringLiteral("单号<%=_data.订单编号%>"));
    EXPECT_EQ(TKsWaybillText::StoredText(QStringLiteral("没有字段")), QStringLiteral("没有字段"));
    EXPECT_EQ(TKsWaybillText::ShownText(QStringLiteral("单号<%=_data.订单编号%>")), QStringLiteral("单号[订单编号]"));
}

TEST(KsWaybillObjects, APageMovesWithItsSize)
{
    TKsWaybillPageObject page;
    page.SetCustomArea(QRectF(0, 150, 100, 15));
    EXPECT_EQ(page.GetCustomArea(), QRectF(0, 150, 100, 15));
    // Only the top left corner moves, from 150 to 80; the width of 100 and the height of 15 are
    // kept.
    page.SetOrigin(QPointF(0, 80));
    EXPECT_EQ(page.GetCustomArea(), QRectF(0, 80, 100, 15));
    // Only the exact lower-case "true" counts, so "TRUE" reads as false. Loading also replaces the
    // attributes the page had before: the save below writes neither an id nor a size.
    page.FromString(QStringLiteral(R"(<layout splitable="TRUE"/>)"));
    EXPECT_FALSE(page.GetSplitable());
    page.SetSplitable(true);
    EXPECT_EQ(page.GetTemplateSource(), QStringLiteral(R"(<layout splitable="true"/>)"));
}

TEST(KsWaybillObjects, OnlyTheDefaultKindsHaveALayoutAndTheFactoryMakesTextsAndPages)
{
    TKsWaybillService service(nullptr);
    auto standard = std::make_shared<TBaseWaybillTemplate>(QStringLiteral("YTO"));
    standard->SetBillType(TWaybillType::wtStandard_3);
    QPointF size(7, 7);
    EXPECT_TRUE(service.GetCustomAreaLayoutXml(standard, size).isEmpty());
    // A kind without a layout gives an empty text and leaves the caller's size alone, so the size
    // means something only when the text is not empty.
    EXPECT_EQ(size, QPointF(7, 7));
    standard->SetBillType(TWaybillType::wtStandard);
    TKsWaybillPageObject page;
    page.FromString(service.GetCustomAreaLayoutXml(standard, size));
    EXPECT_EQ(size, QPointF(320, 50));
    EXPECT_EQ(page.GetCount(), 1);
    EXPECT_NE(std::dynamic_pointer_cast<IWaybillText>(service.CreateTemplateObject(IWaybillText::Iid())), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<IWaybillPageObject>(service.CreateTemplateObject(IWaybillPageObject::Iid())), nullptr);
    // An interface the factory does not make gives null and no exception, so a caller has to check
    // the result.
    EXPECT_EQ(service.CreateTemplateObject(IWaybillLine::Iid()), nullptr);
}

} // namespace
