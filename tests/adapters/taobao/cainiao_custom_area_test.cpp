// The custom area of a Cainiao waybill: pixels to millimetres with halves to even, the layout file the
// print client reads (attribute order, CDATA expressions, the default for a broken list by the template
// code's width), the stored item list in setup.ini and the per-document data.
#include "adapters/taobao/cainiao_custom_area.h"
#include "platform/helpers/ini_file.h"
#include "platform/model/shop_exception.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace CainiaoCustomArea;

// The expected values are pixels divided by 4, rounded to the nearest whole millimetre, with an
// exact half going to the even neighbour.
TEST(CainiaoCustomAreaTest, PixelsBecomeMillimetresWithHalvesToEven)
{
    struct Vector { qint64 pixels; int mm; };
    // 6 / 4 = 1.5 and 10 / 4 = 2.5 both give 2. The rows 10, 2, 18 and 130 end in a half above an
    // even number, so plain half-up rounding would fail them; 21 / 4 = 5.25 and 3 / 4 = 0.75 cover
    // ordinary rounding.
    for (const Vector v : {Vector{6, 2}, {10, 2}, {150, 38}, {21, 5}, {2, 0}, {14, 4}, {18, 4}, {0, 0}, {3, 1},
                           {392, 98}, {130, 32}, {109, 27}, {105, 26}})
        EXPECT_EQ(PixelsToMm(v.pixels), v.mm) << v.pixels;
}

TEST(CainiaoCustomAreaTest, TheLayoutFileHoldsOneBoxPerItemInListOrder)
{
    // The first box goes from 6, 10, 150, 21 pixels to 2, 2, 38, 5 mm. The item's text does not
    // appear in the expected layout: a box refers to its content only by name, as _data.velmora0,
    // and BuildData supplies that value for each document.
    const QString items = QStringLiteral(
        R"([{"name":"velmora0","left":6,"top":10,"width":150,"height":21,"text":"[订单编号]","style":"align:left;fontFamily:黑体;fontSize:9;fontWeight:normal;"},)"
        R"({"name":"velmora1","left":0,"top":0,"width":4,"height":4,"text":"x","style":"s"}])");
    const QString ns = LpmlNamespace();
    // The whole text is compared, so attribute order, the CRLF after the declaration and the
    // absence of whitespace between boxes are all fixed here. The arg call applies to the middle
    // literal alone, which keeps the percent signs of the CDATA expressions out of its
    // substitution.
    const QString expected =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n") +
        QStringLiteral("<layout id=\"CUSTOM_AREA\" xmlns=\"%1\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                       "xsi:schemaLocation=\"%1 %2\" xmlns:editor=\"%3\" left=\"0\" top=\"0\" width=\"100\" height=\"40\" "
                       "style=\"overflow:hidden;\">")
            .arg(ns, LpmlSchemaLocation(), LpmlEditorNamespace()) +
        QStringLiteral("<layout left=\"2\" top=\"2\" width=\"38\" height=\"5\"><text editor:_printName_=\"velmora0\" "
                       "style=\"align:left;fontFamily:黑体;fontSize:9;fontWeight:normal;\"><![CDATA[<%=_data.velmora0%>]]></text></layout>"
                       "<layout left=\"0\" top=\"0\" width=\"1\" height=\"1\"><text editor:_printName_=\"velmora1\" style=\"s\">"
                       "<![CDATA[<%=_data.velmora1%>]]></text></layout></layout>");
    EXPECT_EQ(BuildLpml(items, false), expected);
    // The expected text above is built from these same functions, so a wrong address would match
    // itself; the endings are checked separately.
    EXPECT_TRUE(ns.endsWith(QStringLiteral("/print")));
    EXPECT_TRUE(LpmlEditorNamespace().endsWith(QStringLiteral("/schema/editor")));
    EXPECT_TRUE(LpmlSchemaLocation().endsWith(QStringLiteral("lpml_schema.xsd")));
}

TEST(CainiaoCustomAreaTest, ABrokenListWritesTheDefaultOfTheTemplatesWidth)
{
    QTemporaryDir dir;
    // Named after the template code: the second character of the code, not of the folder, picks the width.
    const QString narrow = dir.filePath(QStringLiteral("C1234.xml"));
    const QString wide = dir.filePath(QStringLiteral("CN001.xml"));
    // Text that does not parse and a null string take the same path to the default list. The file
    // name C1234 selects the narrow one, CN001 the wide one.
    SaveLpmlFile(narrow, QStringLiteral("{not json"));
    SaveLpmlFile(wide, QString());
    QFile file(narrow);
    // Opened without text mode so that the bytes are seen as written, including the CRLF and
    // anything placed before the declaration.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<layout"));  // no byte-order mark
    EXPECT_EQ(QString::fromUtf8(bytes), BuildLpml(DefaultItems(true), true));
    EXPECT_EQ(LoadLpmlFile(wide), BuildLpml(DefaultItems(false), false));
    // Without this difference the two comparisons above could pass even if the width were ignored.
    EXPECT_NE(BuildLpml(DefaultItems(true), true), BuildLpml(DefaultItems(false), false));
    // The narrow boxes: 2/4 → 0 (half to even), 4 → 1, 300/4 = 75, 105/4 = 26.25 → 26; 109/4 = 27.25 → 27.
    EXPECT_TRUE(LoadLpmlFile(narrow).contains(QStringLiteral("<layout left=\"0\" top=\"1\" width=\"75\" height=\"26\">")));
    // The second narrow box: left 2 / 4 = 0.5 goes to 0, and its top of 109 pixels becomes 27.
    EXPECT_TRUE(LoadLpmlFile(narrow).contains(QStringLiteral("<layout left=\"0\" top=\"27\" width=\"75\" height=\"5\">")));
    // The folder "missing" does not exist, and a file that cannot be written must raise instead of
    // being skipped silently.
    EXPECT_THROW(SaveLpmlFile(dir.filePath(QStringLiteral("missing/C1.xml")), QString()), EShopException);
}

TEST(CainiaoCustomAreaTest, TheDefaultsAreTheTwoBoxListsOfEachWidth)
{
    const TJson wide = TJson::Parse(DefaultItems(false));
    const TJson narrow = TJson::Parse(DefaultItems(true));
    ASSERT_EQ(wide.Count(), 2);
    ASSERT_EQ(narrow.Count(), 2);
    // Comparing the serialised text fixes the key order as well as the values. Inside the raw
    // string \r\n is the JSON escape, not a real line break.
    EXPECT_EQ(wide[0].ToString(),
              QStringLiteral(R"({"name":"velmora0","left":4,"top":4,"width":392,"height":130,"text":"订单编号：[订单编号]  买家旺旺：[买家旺旺]\r\n[物品明细] [买家留言] [卖家备注]","style":"align:left;fontFamily:黑体;fontSize:9;fontWeight:normal;"})"));
    EXPECT_EQ(wide[1].ToString(),
              QStringLiteral(R"({"name":"velmora1","left":4,"top":136,"width":336,"height":20,"text":"共：[总数量]件  [打印时间]  页：[页码]/[总页数]","style":"align:left;fontFamily:黑体;fontSize:9;fontWeight:bold;"})"));
    EXPECT_EQ(narrow[0].IntByName("left"), 2);
    EXPECT_EQ(narrow[0].IntByName("height"), 105);
    EXPECT_EQ(narrow[1].IntByName("top"), 109);
    EXPECT_EQ(narrow[1].IntByName("width"), 300);
    EXPECT_EQ(narrow[0].ValueByName("text"), wide[0].ValueByName("text"));
    // Only the second character counts: "1C" has its digit in the wrong place, and "C" has no
    // second character, so both are wide.
    EXPECT_TRUE(IsNarrowTemplateCode(QStringLiteral("C1")));
    EXPECT_FALSE(IsNarrowTemplateCode(QStringLiteral("1C")));
    EXPECT_FALSE(IsNarrowTemplateCode(QStringLiteral("C")));
}

TEST(CainiaoCustomAreaTest, TheStoredListIsBase64OfCompactJsonAndAnEmptyOneGivesTheDefault)
{
    QTemporaryDir dir;
    TIniFile ini(dir.filePath(QStringLiteral("setup.ini")));
    // Nothing has been stored yet, so the template code, which is also the ini section, decides
    // which default is returned.
    EXPECT_EQ(LoadItems(ini, QStringLiteral("C1X")), TJson::Parse(DefaultItems(true)));
    EXPECT_EQ(LoadItems(ini, QStringLiteral("CNX")), TJson::Parse(DefaultItems(false)));
    const TJson items = TJson::Parse(QStringLiteral(R"([{"name":"velmora0","left":1,"top":2,"width":3,"height":4,"text":"[a]","style":""}])"));
    ASSERT_TRUE(StoreItems(ini, QStringLiteral("CNX"), items));
    EXPECT_EQ(ini.ReadString(QStringLiteral("CNX"), QStringLiteral("CustomProgramData")),
              QString::fromLatin1(items.ToUtf8().toBase64()));
    // StoredItems gives the decoded JSON text, while LoadItems gives the parsed list and applies
    // the default.
    EXPECT_EQ(StoredItems(ini, QStringLiteral("CNX")), items.ToString());
    EXPECT_EQ(LoadItems(ini, QStringLiteral("CNX")), items);
    // A stored value that is not a list falls back as an empty one does.
    ini.WriteString(QStringLiteral("C1Y"), QStringLiteral("CustomProgramData"), QStringLiteral("e30="));  // {}
    // {} is valid JSON, so parsing alone is not enough: the value must also be an array.
    EXPECT_EQ(LoadItems(ini, QStringLiteral("C1Y")), TJson::Parse(DefaultItems(true)));
}

TEST(CainiaoCustomAreaTest, TheDataFillsEachBoxFromTheUserDataLeaves)
{
    // These items carry no position or size, since filling the data needs just the name and the
    // text.
    const TJson items = TJson::Parse(QStringLiteral(
        R"([{"name":"velmora0","text":"订单编号：[订单编号] [shop_nick] [未知] [[订单编号]]"},{"name":"velmora1","text":"[lines_0]"}])"));
    // Nested values are addressed by their path joined with underscores: shop.nick answers
    // [shop_nick], and the first element of lines answers [lines_0].
    const TJson user = TJson::Parse(QStringLiteral(R"({"订单编号":"T100","shop":{"nick":"velmora旗舰店"},"lines":["2件"]})"));
    const TJson data = BuildData(items, user);
    // An unknown placeholder stays as written, brackets included. In [[订单编号]] the inner pair is
    // replaced and the outer pair remains, giving [T100].
    EXPECT_EQ(data.ToString(), QStringLiteral(R"({"velmora0":"订单编号：T100 velmora旗舰店 [未知] [T100]","velmora1":"2件"})"));
}

// The seller's stored design prints; the template extension's list is only the default of a template
// without one.
TEST(CainiaoCustomAreaTest, TheStoredDesignComesBeforeTheTemplatesOwnDefault)
{
    QTemporaryDir dir;
    TIniFile ini(dir.filePath(QStringLiteral("setup.ini")));
    const TJson exts = TJson::Parse(QStringLiteral(R"({"custom_template":[{"name":"ext","text":"[买家旺旺]"}]})"));
    // With no stored design, the extension's list is returned unchanged, even without positions or
    // sizes.
    EXPECT_EQ(CustomTemplate(ini, QStringLiteral("CNX"), exts).ToString(), QStringLiteral(R"([{"name":"ext","text":"[买家旺旺]"}])"));
    const TJson mine = TJson::Parse(QStringLiteral(R"([{"name":"mine","left":1,"top":2,"width":3,"height":4,"text":"[物品明细]","style":""}])"));
    ASSERT_TRUE(StoreItems(ini, QStringLiteral("CNX"), mine));
    // The same extension is passed again, so only the stored list can account for the changed
    // result.
    EXPECT_EQ(CustomTemplate(ini, QStringLiteral("CNX"), exts), mine);
    // Neither stored nor in the extension: the default of the template's width.
    EXPECT_EQ(CustomTemplate(ini, QStringLiteral("C1Y"), TJson::Object()), TJson::Parse(DefaultItems(true)));
}

} // namespace
