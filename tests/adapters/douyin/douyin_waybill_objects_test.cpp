// The Douyin custom-area objects: a new page saved as the print client reads it, texts loaded flat from
// nested layouts, plain text content saved back inside CDATA, styles (font, colours, alignment, margins)
// read and written as the client spells them, the designer's "[name]" fields as "<%=_data.name%>", and
// files written without a byte-order mark.
#include "adapters/douyin/douyin_waybill_objects.h"

#include "platform/model/shop_exception.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Exercises the page and text objects of the custom area in both directions, without a shop or a
// print client. FromString turns layout XML into a flat list of texts, and GetTemplateSource turns
// the objects back into XML. A text keeps its look as named styles, so the tests set a property
// and read the raw style, or set the raw style and read the property. TextAt gives the tests typed
// access to a page's items.
std::shared_ptr<TDouyinWaybillText> TextAt(const TDouyinWaybillPageObject &page, int index)
{
    // The cast gives null for an item that is not a text, and the index must exist, so the tests
    // check the page's count first.
    return std::dynamic_pointer_cast<TDouyinWaybillText>(page.GetItems(index));
}

TEST(DouyinWaybillObjects, ANewPageSavesAsAnEmptyCustomArea)
{
    // Nothing is set on this page, so the size and id in the expected XML are the defaults of a
    // new page.
    TDouyinWaybillPageObject page;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Dy.custom.xml"));
    page.SaveToFile(file);
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The bytes are compared exactly, including the CRLF after the declaration and the self-closed
    // element of a page without fields.
    EXPECT_EQ(saved.readAll(), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                          "<layout width=\"7.6\" height=\"13\" id=\"CUSTOM_AREA\"/>"));
    QBuffer stream;
    stream.open(QIODevice::WriteOnly);
    page.SaveToStream(stream);
    EXPECT_FALSE(stream.data().startsWith("\xEF\xBB\xBF")) << "no byte-order mark";
    // The stream begins with the layout element itself, while the file has the XML declaration
    // before it.
    EXPECT_TRUE(stream.data().startsWith("<layout"));
}

TEST(DouyinWaybillObjects, NestedFieldsLoadFlatAndSaveOneLevelBelowThePage)
{
    TDouyinWaybillPageObject page;
    // The three texts sit at different depths: one directly in layout "a", one in a layout inside
    // it and one a level deeper still. The second is plain text without CDATA.
    page.FromString(QStringLiteral(
        R"(<layout width="7.6" height="4" id="CUSTOM_AREA"><layout left="0.1" top="0.2" width="3" height="1" name="a">)"
        R"(<text style="fontSize:10;align:center"><![CDATA[<%=_data.收件人%>]]></text>)"
        R"(<layout left="1" top="1" width="2" height="1"><text>备注 plain</text><layout left="2" top="2" width="1" height="1">)"
        R"(<text style="fontWeight:bold"><![CDATA[c]]></text></layout></layout></layout></layout>)"));
    ASSERT_EQ(page.GetCount(), 3);
    EXPECT_EQ(TextAt(page, 0)->GetValue(), QStringLiteral("<%=_data.收件人%>"));
    EXPECT_EQ(TextAt(page, 0)->GetAlign(), int(Qt::AlignHCenter));
    EXPECT_EQ(TextAt(page, 0)->GetDisplayName(), QStringLiteral("a"));
    // Positions are floats, and 0.1 has no exact binary form, hence the comparison with a
    // tolerance.
    EXPECT_FLOAT_EQ(TextAt(page, 0)->GetLeft(), 0.1f);
    EXPECT_EQ(TextAt(page, 1)->GetValue(), QStringLiteral("备注 plain")) << "plain content becomes the value";
    EXPECT_TRUE(TextAt(page, 2)->GetFont().Bold);
    // Four layout elements are expected: the page and one for each of the three texts. More would
    // mean that the old nesting was kept.
    const QString saved = page.GetTemplateSource();
    // Each field once, directly below the page, its value in CDATA and its style on the "text" element.
    EXPECT_EQ(saved.count(QStringLiteral("<layout")), 4) << saved.toStdString();
    // The loaded style had no colour; the saved one states fontColor:black after the styles that
    // were there.
    EXPECT_TRUE(saved.contains(QStringLiteral("<text style=\"fontSize:10;align:center;fontColor:black\"><![CDATA[<%=_data.收件人%>]]></text>")))
        << saved.toStdString();
    EXPECT_TRUE(saved.contains(QStringLiteral("<![CDATA[备注 plain]]>"))) << saved.toStdString();
    TDouyinWaybillPageObject again;
    again.FromString(saved);
    ASSERT_EQ(again.GetCount(), 3);
    // Saving may change the XML once, by flattening it and adding the colour, but a second round
    // must change nothing.
    EXPECT_EQ(again.GetTemplateSource(), saved) << "a saved page loads back as it was";
}

TEST(DouyinWaybillObjects, APageWithoutALayoutRootLoadsEmpty)
{
    TDouyinWaybillPageObject page;
    // The root decides: the text is ignored although it sits in a proper layout further down.
    page.FromString(QStringLiteral(R"(<page width="1"><layout><text>x</text></layout></page>)"));
    EXPECT_EQ(page.GetCount(), 0);
    // The page does not fall back to a new page's size and id; it saves as a bare element. Broken
    // XML, in contrast, raises an exception.
    EXPECT_EQ(page.GetTemplateSource(), QStringLiteral("<layout/>"));
    EXPECT_THROW(page.FromString(QStringLiteral("<layout")), EShopException);
}

TEST(DouyinWaybillObjects, FontsReadAndWriteAsTheClientSpellsThem)
{
    TDouyinWaybillText text;
    EXPECT_EQ(text.GetFont().Size, 8) << "a new text";
    // The font is changed in place through what GetFont returns, with no setter involved.
    // BeforeSave runs before the source is read, and both changes must then appear as styles.
    text.GetFont().Bold = true;
    text.GetFont().Size = 10;
    text.SetValue(QStringLiteral("x"));
    text.BeforeSave();
    const QString source = text.GetTemplateSource();
    EXPECT_TRUE(source.contains(QStringLiteral("fontWeight:bold"))) << source.toStdString();
    EXPECT_TRUE(source.contains(QStringLiteral("fontSize:10"))) << source.toStdString();
    text.Clear();
    // Clear does not restore the state of a new text: the size becomes 12, not the 8 above.
    EXPECT_EQ(text.GetFont().Size, 12) << "a cleared text";

    struct TColorCase {
        const char *style;
        QColor color;
        bool bold;
    };
    // The weight "true" does not count as bold. A missing colour and an unreadable one both read
    // as black.
    const TColorCase cases[] = {{"fontColor:red;fontWeight:bold", Qt::red, true},
                                {"fontWeight:true", Qt::black, false},
                                {"fontColor:#00ff00", QColor(0, 255, 0), false},
                                {"fontColor:#zzzzzz", Qt::black, false}};
    for (const TColorCase &c : cases) {
        TDouyinWaybillPageObject page;
        page.FromString(QStringLiteral(R"(<layout><layout><text style="%1"><![CDATA[v]]></text></layout></layout>)").arg(QString::fromLatin1(c.style)));
        ASSERT_EQ(page.GetCount(), 1);
        EXPECT_EQ(TextAt(page, 0)->FontColor().rgb(), c.color.rgb()) << c.style;
        EXPECT_EQ(TextAt(page, 0)->GetFont().Bold, c.bold) << c.style;
    }
}

TEST(DouyinWaybillObjects, StylesKeepTheirShortestForm)
{
    TDouyinWaybillText text;
    // QMarginsF takes left, top, right, bottom, while the style is written top, right, bottom,
    // left. So (4, 1, 2, 3) becomes "1 2 3 4", and (1, 2, 1, 2) shortens to "2 1", vertical first.
    text.SetMargins(QMarginsF(1, 2, 1, 2));
    EXPECT_EQ(text.Style(QStringLiteral("margin")), QStringLiteral("2 1"));
    text.SetMargins(QMarginsF(3, 3, 3, 3));
    EXPECT_EQ(text.Style(QStringLiteral("margin")), QStringLiteral("3"));
    text.SetMargins(QMarginsF(4, 1, 2, 3));
    EXPECT_EQ(text.Style(QStringLiteral("margin")), QStringLiteral("1 2 3 4"));
    EXPECT_EQ(text.GetMargins(), QMarginsF(4, 1, 2, 3));
    // Zero margins remove the style and do not write "0".
    text.SetMargins(QMarginsF());
    EXPECT_TRUE(text.Style(QStringLiteral("margin")).isEmpty());

    text.SetStyle(QStringLiteral("align"), QStringLiteral("Center"));
    // Alignment names are read without regard to case, and the spelling that was set is kept, as
    // the next check shows.
    EXPECT_EQ(text.GetAlignStyle(), 2);
    text.SetAlignStyle(5);
    EXPECT_EQ(text.Style(QStringLiteral("align")), QStringLiteral("Center")) << "an unknown alignment changes nothing";
    text.SetVAlign(2);
    EXPECT_EQ(text.Style(QStringLiteral("valign")), QStringLiteral("bottom"));
    text.SetVAlign(0);
    EXPECT_TRUE(text.Style(QStringLiteral("valign")).isEmpty());
    text.SetFontScale(-1);
    // A negative scale is not stored as such; it reads back as the normal 1.0.
    EXPECT_EQ(text.GetFontScale(), 1.0f);

    EXPECT_EQ(text.GetBackgroundColor().rgb(), QColor(Qt::white).rgb());
    text.SetBackgroundColor(Qt::red);
    // The background is written under a colour name and read back in any case, as "clwebred"
    // shows.
    EXPECT_EQ(text.Style(QStringLiteral("background")), QStringLiteral("clWebRed"));
    text.SetStyle(QStringLiteral("background"), QStringLiteral("clwebred"));
    EXPECT_EQ(text.GetBackgroundColor().rgb(), QColor(Qt::red).rgb());
    text.SetStyle(QStringLiteral("background"), QStringLiteral("nonsense"));
    // SetStyle accepts any text, so a bad background shows up only when it is read. It raises an
    // exception, unlike a bad font colour, which reads as black.
    EXPECT_THROW(text.GetBackgroundColor(), EShopException);
}

TEST(DouyinWaybillObjects, DesignedFieldsBecomePlaceholdersAndBack)
{
    // Each bracketed name is converted by itself, and the text and blanks between them stay as
    // they are.
    EXPECT_EQ(TDouyinWaybillText::ToPlaceholders(QStringLiteral("收：[收件人] [电话]")),
              QStringLiteral("收：<%=_data.收件人%> <%=_data.电话%>"));
    EXPECT_EQ(TDouyinWaybillText::FromPlaceholders(QStringLiteral("收：<%=_data.收件人%>")), QStringLiteral("收：[收件人]"));
    TDouyinWaybillText text;
    text.SetValue(TDouyinWaybillText::ToPlaceholders(QStringLiteral("[订单编号]")));
    // Inside CDATA the angle brackets of the placeholder need no escaping, so it reaches the XML
    // unchanged.
    EXPECT_TRUE(text.GetTemplateSource().contains(QStringLiteral("<![CDATA[<%=_data.订单编号%>]]>")));
}

} // namespace
