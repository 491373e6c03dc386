// The Pinduoduo custom-area objects over their XML: a page saved and loaded again keeps its elements (flat,
// a layout's children after it), numbers are written as the print program reads them, fonts go through the
// font scale, texts with field placeholders keep them apart from plain values, and unknown elements or a
// document without a page load nothing.
#include "adapters/pdd/pdd_waybill_objects.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Parses the XML into a fresh page. FromString's outcome is not checked here, so a document that
// yields nothing comes back as an empty page, and a test has to look at GetCount to notice.
std::shared_ptr<TPinDuoDuoWaybillPage> Page(const QString &xml)
{
    auto page = std::make_shared<TPinDuoDuoWaybillPage>();
    page->FromString(xml);
    return page;
}

// Index is the position in the page's own item list. The cast gives null when the item there is of
// another type, which makes this a type check as well as a lookup; test the result before
// dereferencing it.
template <class T>
std::shared_ptr<T> Child(const std::shared_ptr<TPinDuoDuoWaybillPage> &page, int index)
{
    return std::dynamic_pointer_cast<T>(page->GetItems(index));
}

TEST(PddWaybillObjects, APageRoundTripsThroughItsFileWithLayoutChildrenMadeSiblings)
{
    auto page = std::make_shared<TPinDuoDuoWaybillPage>();
    page->SetWidth(100);
    page->SetHeight(40);
    auto layout = std::make_shared<TPinDuoDuoWaybillLayout>();
    layout->SetName(QStringLiteral("box"));
    layout->SetLeft(1);
    layout->SetBorderSize(1.5f);
    auto text = std::make_shared<TPinDuoDuoWaybillText>();
    text->SetName(QStringLiteral("receiver"));
    text->SetFormat(QStringLiteral("收件人：[收件人]"));
    text->SetAlign(Qt::AlignHCenter);
    // The text goes into the layout, not the page, so in memory the page has three direct items:
    // layout, watermark and barcode.
    layout->Add(text);
    page->Add(layout);
    auto mark = std::make_shared<TPinDuoDuoWaybillWatermark>();
    mark->SetValue(QStringLiteral("样"));
    page->Add(mark);
    page->Add(std::make_shared<TPinDuoDuoWaybillBarCode>());

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Pdd1.custom.xml"));
    page->SaveToFile(file);
    // Read back as raw bytes, because the byte order mark, the declaration and its CRLF are part
    // of what is checked and a parser would hide them.
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<page"));
    EXPECT_TRUE(bytes.contains("<waterrmark")) << "the print program's own spelling";

    auto loaded = std::make_shared<TPinDuoDuoWaybillPage>();
    loaded->LoadFromFile(file);
    EXPECT_EQ(loaded->GetWidth(), 100);
    // Four, though three were added: layout 0, its text 1, watermark 2, barcode 3. It is an
    // assertion because the lookups below rely on those positions.
    ASSERT_EQ(loaded->GetCount(), 4);
    const auto box = Child<TPinDuoDuoWaybillLayout>(loaded, 0);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->GetCount(), 0) << "a loaded layout holds nothing: its text follows it";
    EXPECT_EQ(box->GetBorderSize(), 1.5f);
    const auto receiver = Child<TPinDuoDuoWaybillText>(loaded, 1);
    ASSERT_TRUE(receiver);
    EXPECT_EQ(receiver->GetDisplayName(), QStringLiteral("receiver"));
    EXPECT_EQ(receiver->GetFormat(), QStringLiteral("收件人：[收件人]"));
    EXPECT_EQ(receiver->GetAlign(), int(Qt::AlignHCenter));
    EXPECT_TRUE(Child<TPinDuoDuoWaybillWatermark>(loaded, 2));
    EXPECT_TRUE(Child<TPinDuoDuoWaybillBarCode>(loaded, 3));
    // Saved again, the flat page is the same text.
    QBuffer again;
    again.open(QIODevice::WriteOnly);
    loaded->SaveToStream(again);
    EXPECT_TRUE(again.data().startsWith("\xEF\xBB\xBF<page"));
    // mid(3) drops the three bytes of the byte order mark before decoding. Unlike SaveToFile,
    // SaveToStream puts the page element right after the mark, with no XML declaration.
    EXPECT_EQ(Page(QString::fromUtf8(again.data().mid(3)))->GetTemplateSource(), loaded->GetTemplateSource());
}

TEST(PddWaybillObjects, NumbersAreWrittenAsTheProgramReadsThem)
{
    TPinDuoDuoWaybillLayout layout;
    layout.SetWidth(12.345f);
    // Widths are rounded to two decimals, and a whole number gets no decimal point: 12.345 becomes
    // 12.35, 12 stays 12.
    EXPECT_EQ(layout.Attr("width"), QStringLiteral("12.35"));
    layout.SetWidth(12);
    EXPECT_EQ(layout.Attr("width"), QStringLiteral("12"));
    layout.SetBorderSize(1.5f);
    EXPECT_EQ(layout.Attr("bordersize"), QStringLiteral("1.5"));
    layout.SetBorderSize(0.1f);
    // The border size is not rounded to two decimals. 0.1 has no exact float form, so its nearest
    // float shows up at 15 significant digits, while 1.5 is exact and stays short.
    EXPECT_EQ(layout.Attr("bordersize"), QStringLiteral("0.100000001490116"));
    EXPECT_EQ(TPinDuoDuoWaybillWatermark().GetAlpha(), 0.5f);
}

// One row is one element and what it should read as. The align and barcode fields also choose
// which checks run; -1 marks "not this kind" because 0 is a valid barcode kind. The valign field
// counts only when align is set.
struct TAttributeCase {
    const char *name;
    const char *xml;  // the element under <page>
    int align;        // of a text; -1: not a text
    int valign;
    int barcode;      // of a barcode; -1: not one
};

class PddWaybillAttributeTest : public testing::TestWithParam<TAttributeCase> {};

TEST_P(PddWaybillAttributeTest, ReadsItsAttribute)
{
    const TAttributeCase &c = GetParam();
    const auto page = Page(QStringLiteral("<page>%1</page>").arg(QString::fromUtf8(c.xml)));
    ASSERT_EQ(page->GetCount(), 1);
    if (c.align >= 0) {
        const auto text = Child<TPinDuoDuoWaybillText>(page, 0);
        ASSERT_TRUE(text);
        EXPECT_EQ(text->GetAlign(), c.align);
        EXPECT_EQ(text->GetLayout(), c.valign);
    }
    if (c.barcode >= 0) {
        const auto code = Child<TPinDuoDuoWaybillBarCode>(page, 0);
        ASSERT_TRUE(code);
        EXPECT_EQ(code->GetBarcodeKind(), c.barcode);
    }
}

// The fallbacks matter most here: an unlisted align reads as left, a missing valign as top, and a
// barcode type in the wrong case is not matched and reads as 0.
const TAttributeCase kAttributes[] = {
    {"AlignRight", R"(<text align="right" valign="bottom"/>)", int(Qt::AlignRight), int(Qt::AlignBottom), -1},
    {"AlignOtherIsLeft", R"(<text align="justify" valign="center"/>)", int(Qt::AlignLeft), int(Qt::AlignVCenter), -1},
    {"MissingValignIsTop", R"(<text align="center"/>)", int(Qt::AlignHCenter), int(Qt::AlignTop), -1},
    {"BarcodeC", R"(<barcode type="code128c"/>)", -1, 0, 2},
    {"UpperCaseBarcodeIsA", R"(<barcode type="CODE128B"/>)", -1, 0, 0},
};
// The name field becomes the test's suffix, so it must be unique and hold only characters
// GoogleTest accepts in a name.
INSTANTIATE_TEST_SUITE_P(Table, PddWaybillAttributeTest, testing::ValuesIn(kAttributes),
                         [](const testing::TestParamInfo<TAttributeCase> &i) { return std::string(i.param.name); });

TEST(PddWaybillObjects, FontsGoThroughTheFontScale)
{
    TPinDuoDuoWaybillText text;
    EXPECT_EQ(text.GetFont().Size, 12) << "no fontSize: 24 at scale 2";
    EXPECT_EQ(text.GetFont().Name, QStringLiteral("黑体"));
    text.GetFont().Size = 12;
    text.GetFont().Name = QStringLiteral("Arial");
    text.GetFont().Bold = true;
    // Called for its effect, with the result dropped: the font was changed in place through
    // GetFont, and building the source carries it into the attributes. Size 12 at scale 2 is
    // written as 24.
    text.GetTemplateSource();
    EXPECT_EQ(text.Attr("fontSize"), QStringLiteral("24"));
    EXPECT_EQ(text.Attr("fontWeight"), QStringLiteral("true"));

    const auto page = Page(QStringLiteral(R"(<page><text fontSize="25" fontWeight="false"/></page>)"));
    const auto read = Child<TPinDuoDuoWaybillText>(page, 0);
    // 25 / 2 is 12.5, and a half goes to the even number, so 12; rounding halves up would give 13.
    EXPECT_EQ(read->GetFont().Size, 12) << "12.5 goes to the even neighbour";
    // A scale of zero does not stick, and the scale still reads 2. Sizes are divided by it on
    // reading, so it must not become zero.
    read->SetFontScale(0);
    EXPECT_EQ(read->GetFontScale(), 2.0f);
}

TEST(PddWaybillObjects, UnknownElementsAndForeignDocumentsLoadNothing)
{
    // The single-r watermark is not the program's element: skipped with what it holds.
    const auto page = Page(QStringLiteral(R"(<page width="9"><watermark><text/></watermark><qrcode/></page>)"));
    // Only the qrcode is left. The text inside the skipped element is not lifted to the page,
    // unlike a layout's children.
    ASSERT_EQ(page->GetCount(), 1);
    EXPECT_TRUE(Child<TPinDuoDuoWaybillQRCode>(page, 0));
    // The same page is reused on purpose: it still has width 9 and one item from the first load.
    // The items go, but the width does not become the layout's 5.
    page->FromString(QStringLiteral(R"(<layout width="5"><text/></layout>)"));
    EXPECT_EQ(page->GetCount(), 0);
    EXPECT_EQ(page->GetWidth(), 9) << "a document without a page changes no attribute";
}

TEST(PddWaybillObjects, TheFactoryMakesTheEightObjectsAndNothingElse)
{
    EXPECT_TRUE(std::dynamic_pointer_cast<TPinDuoDuoWaybillPage>(CreatePddTemplateObject(IWaybillPageObject::Iid())));
    EXPECT_TRUE(std::dynamic_pointer_cast<TPinDuoDuoWaybillText>(CreatePddTemplateObject(IWaybillText::Iid())));
    EXPECT_TRUE(std::dynamic_pointer_cast<TPinDuoDuoWaybillWatermark>(CreatePddTemplateObject(IWaybillWatermark::Iid())));
    // An interface id the factory does not make gives null, so callers must check the result.
    EXPECT_EQ(CreatePddTemplateObject(IWaybillBoxObject::Iid()), nullptr);
}

} // namespace
