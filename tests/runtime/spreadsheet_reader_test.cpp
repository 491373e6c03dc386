// The spreadsheet reader over files LibreOffice made from tests/fixtures/spreadsheets/waybills.csv (see
// make_fixtures.sh there): the same rows from the .xls, the .xlsx and the .csv itself, numbers whole,
// dates as dates, quotes and commas inside cells; a GBK CSV as Excel saves it; damaged files refused with
// the reader's error and no rows.
#include "runtime/gbk.h"
#include "runtime/spreadsheet_reader.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QBuffer>
#include <QTemporaryDir>

namespace {

// Fourteen columns, with an empty head at index 12 and 备注 at both 11 and 13. A reader that dropped
// blank heads or merged equal ones would shift or lose cells, so both must come through as they
// stand.
const QStringList WaybillHeader{
    QStringLiteral("订单编号"), QStringLiteral("快递公司"), QStringLiteral("运单号"),   QStringLiteral("买家姓名"),
    QStringLiteral("买家旺旺"), QStringLiteral("买家手机"), QStringLiteral("买家省份"), QStringLiteral("买家城市"),
    QStringLiteral("买家地区"), QStringLiteral("买家详细地址"), QStringLiteral("发货日期"), QStringLiteral("备注"),
    QString(),                  QStringLiteral("备注")};

// The name becomes the last part of the generated test's name, so it must be unique in its suite
// and made of letters, digits or underscores. The file is relative to the spreadsheets fixture
// folder.
struct TReaderCase {
    const char *name;
    const char *file;
};

class SpreadsheetFixtureTest : public testing::TestWithParam<TReaderCase> {};

TEST_P(SpreadsheetFixtureTest, GivesTheRowsOfTheCsvItWasMadeFrom)
{
    TSpreadsheetReader reader;
    ASSERT_TRUE(reader.Open(FixturePath(QStringLiteral("spreadsheets/") + QString::fromLatin1(GetParam().file))))
        << reader.Error().toStdString();
    // A CSV holds no sheet name of its own, yet one sheet called waybills is expected of it too,
    // which is the file name without its extension.
    ASSERT_EQ(reader.SheetNames().size(), 1);
    EXPECT_EQ(reader.SheetNames().first(), QStringLiteral("waybills"));
    TSpreadsheetRows rows;
    ASSERT_TRUE(reader.ReadSheet(0, rows)) << reader.Error().toStdString();
    // The head and four rows of data. This has to be an ASSERT, since the checks below index up to
    // rows[4].
    ASSERT_EQ(rows.size(), 5);
    EXPECT_EQ(rows[0], WaybillHeader);
    // Rows whose last cells are empty must still be fourteen wide; a row cut after its last filled
    // cell fails here.
    for (const QStringList &row : rows)
        EXPECT_EQ(row.size(), WaybillHeader.size());
    // A twelve-digit number stays whole, a comma inside a quoted cell stays in it.
    EXPECT_EQ(rows[1][2], QStringLiteral("773012345678"));
    EXPECT_EQ(rows[1][5], QStringLiteral("13812345678"));
    EXPECT_EQ(rows[1][9], QStringLiteral("文三路1号,3幢"));
    // A workbook keeps a date as a day number and the CSV as text; both must end as this same
    // text.
    EXPECT_EQ(rows[1][10], QStringLiteral("2026-01-05"));
    EXPECT_EQ(rows[1][13], QStringLiteral("加急"));
    EXPECT_EQ(rows[2][2], QStringLiteral("YT9988776655"));
    EXPECT_TRUE(rows[3][0].isEmpty());
    // Inside a quoted CSV cell a quote is written twice. The cell must come out with single quotes
    // around the words and without the outer pair.
    EXPECT_EQ(rows[3][11], QStringLiteral("他说\"放门口\""));
    EXPECT_EQ(rows[4][1], QStringLiteral("顺风"));
}

INSTANTIATE_TEST_SUITE_P(Formats, SpreadsheetFixtureTest,
                         testing::Values(TReaderCase{"Xls", "waybills.xls"}, TReaderCase{"Xlsx", "waybills.xlsx"},
                                         TReaderCase{"Csv", "waybills.csv"}),
                         [](const testing::TestParamInfo<TReaderCase> &i) { return std::string(i.param.name); });

// The caller passes bytes and a format but neither an encoding nor a separator. The same Csv value
// covers GB18030 with commas and UTF-8 with tabs, so the reader has to work both out from the
// data.
TEST(SpreadsheetReaderTest, ReadsAGbkCsvAndATabSeparatedText)
{
    TSpreadsheetReader reader;
    ASSERT_TRUE(reader.OpenData(ToGb18030(QStringLiteral("快递单号,买家姓名\r\n773000000001,张三\r\n")), TSpreadsheetFormat::Csv));
    TSpreadsheetRows rows;
    ASSERT_TRUE(reader.ReadSheet(0, rows));
    EXPECT_EQ(rows, (TSpreadsheetRows{{QStringLiteral("快递单号"), QStringLiteral("买家姓名")},
                                      {QStringLiteral("773000000001"), QStringLiteral("张三")}}));
    // The reader and rows are both used again on purpose. If ReadSheet appended instead of
    // replacing, rows[1] would still be the 773000000001 row. The comma in x,y must not split the
    // cell, because this text is separated by tabs.
    ASSERT_TRUE(reader.OpenData(QStringLiteral("单号\t备注\nA1\tx,y\n").toUtf8(), TSpreadsheetFormat::Csv));
    ASSERT_TRUE(reader.ReadSheet(0, rows));
    EXPECT_EQ(rows[1], (QStringList{QStringLiteral("A1"), QStringLiteral("x,y")}));
}

// The error is UTF-8 text that the reader's message has to contain. The name serves as the test's
// suffix, as in TReaderCase.
struct TBrokenCase {
    const char *name;
    const char *file;
    const char *error;
};

class SpreadsheetBrokenTest : public testing::TestWithParam<TBrokenCase> {};

TEST_P(SpreadsheetBrokenTest, IsRefusedWithTheReadersError)
{
    TSpreadsheetReader reader;
    TSpreadsheetRows rows;
    const bool opened = reader.Open(FixturePath(QStringLiteral("spreadsheets/") + QString::fromLatin1(GetParam().file)));
    // Either step may refuse the file, and the test accepts both. ReadSheet is skipped when
    // opening failed, so the error checked below comes from the step that failed.
    const bool read = opened && reader.ReadSheet(0, rows);
    EXPECT_FALSE(read);
    // Holds for a sheet that breaks halfway as well: rows read before the break must not reach the
    // caller, who could take them for the whole sheet.
    EXPECT_TRUE(rows.isEmpty());
    EXPECT_TRUE(reader.Error().contains(QString::fromUtf8(GetParam().error))) << reader.Error().toStdString();
}

// Two messages tell a damaged .xlsx from a damaged .xls, and a third is kept for a file that
// cannot be opened, so a missing file is not reported as a damaged one.
INSTANTIATE_TEST_SUITE_P(Files, SpreadsheetBrokenTest,
                         testing::Values(TBrokenCase{"TruncatedXlsx", "truncated.xlsx", "不是有效的 Excel 2007 (.xlsx) 文件"},
                                         // A sheet whose compressed part breaks halfway: refused, not read for ever.
                                         TBrokenCase{"DamagedSheetPart", "damaged_sheet.xlsx", "不是有效的 Excel 2007 (.xlsx) 文件"},
                                         TBrokenCase{"TruncatedXls", "truncated.xls", "不是有效的 Excel 97-2003 (.xls) 文件"},
                                         TBrokenCase{"TextNamedXls", "text_named.xls", "不是有效的 Excel 97-2003 (.xls) 文件"},
                                         TBrokenCase{"Missing", "no_such_file.xlsx", "无法打开文件"}),
                         [](const testing::TestParamInfo<TBrokenCase> &i) { return std::string(i.param.name); });

namespace {

// A workbook of one sheet whose rows are the XML given.
QByteArray XlsxOf(const QByteArray &rows)
{
    // The archive writes through the buffer into zip, so the three are declared in that order and
    // destroyed in reverse. The checks here are EXPECTs because a gtest ASSERT cannot be used in a
    // function that returns a value.
    QByteArray zip;
    QBuffer buffer(&zip);
    QuaZip archive(&buffer);
    EXPECT_TRUE(archive.open(QuaZip::mdCreate));
    // Writes one entry and closes it before the next is opened, as a zip archive is written one
    // entry at a time.
    const auto add = [&](const char *name, const QByteArray &data) {
        QuaZipFile file(&archive);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo(QString::fromLatin1(name))));
        file.write(data);
        file.close();
    };
    add("[Content_Types].xml", "<Types/>");
    // The sheet is found by its relationship: r:id rId1 here must match the Id in
    // workbook.xml.rels, whose Target is relative to the xl folder and so leads to
    // xl/worksheets/sheet1.xml. Change one of these and the others must follow.
    add("xl/workbook.xml", "<workbook xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                           "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    add("xl/_rels/workbook.xml.rels", "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
    add("xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + rows + "</sheetData></worksheet>");
    // Closing writes the zip's central directory. Bytes taken before this would not form a
    // readable archive.
    archive.close();
    return zip;
}

struct TLimitCase {
    const char *name;
    TSpreadsheetFormat format;
    QByteArray data;
    const char *error;  // empty: the sheet reads
};

} // namespace

// A sheet past a bound is refused with the bound it passes, read no further than there.
TEST(SpreadsheetReaderTest, ASheetPastABoundSaysWhichBound)
{
    // XFD is column 24*676 + 6*26 + 4 = 16384, the last allowed, and XFE is one past it. Row
    // 1048577 is one past the last row. The cell bound is passed with the other two kept: 2001
    // columns by 1000 rows make 2001000 cells. A reference of A without a row number counts as
    // damage, not as size.
    const TLimitCase cases[] = {
        {"XlsxInside", TSpreadsheetFormat::Xlsx, XlsxOf("<row r=\"3\"><c r=\"XFD3\" t=\"inlineStr\"><is><t>x</t></is></c></row>"), ""},
        {"XlsxRowPastTheLast", TSpreadsheetFormat::Xlsx,
         XlsxOf("<row r=\"1048577\"><c r=\"A1048577\" t=\"inlineStr\"><is><t>x</t></is></c></row>"), "表格过大：超过 1048576 行"},
        {"XlsxColumnPastTheLast", TSpreadsheetFormat::Xlsx,
         XlsxOf("<row r=\"1\"><c r=\"XFE1\" t=\"inlineStr\"><is><t>x</t></is></c></row>"), "表格过大：超过 16384 列"},
        {"XlsxNoPlace", TSpreadsheetFormat::Xlsx, XlsxOf("<row r=\"1\"><c r=\"A\"><v>1</v></c></row>"),
         "不是有效的 Excel 2007 (.xlsx) 文件"},
        {"CsvOf20000Columns", TSpreadsheetFormat::Csv, QByteArray("1,").repeated(20000) + "\n", "表格过大：超过 16384 列"},
        {"CsvPastTheLastRow", TSpreadsheetFormat::Csv, QByteArray("\n").repeated(1048577) + "x\n", "表格过大：超过 1048576 行"},
        {"CsvOverTheCells", TSpreadsheetFormat::Csv, (QByteArray("1,").repeated(2000) + "1\n").repeated(1000),
         "表格过大：超过 2000000 个单元格"},
    };
    for (const TLimitCase &c : cases) {
        TSpreadsheetReader reader;
        // Opening must succeed even for the oversized sheets and the cell without a row, because
        // their faults are reported by ReadSheet.
        ASSERT_TRUE(reader.OpenData(c.data, c.format)) << c.name << ": " << reader.Error().toStdString();
        TSpreadsheetRows rows;
        const bool read = reader.ReadSheet(0, rows);
        // An empty error string starts with the zero character, so !*c.error is true exactly for
        // the cases that should read.
        EXPECT_EQ(read, !*c.error) << c.name;
        // Compared whole, unlike the broken files above, and a sheet that reads must leave the
        // error empty.
        EXPECT_EQ(reader.Error(), read ? QString() : QString::fromUtf8(c.error)) << c.name;
        if (!read) {
            EXPECT_TRUE(rows.isEmpty()) << c.name;
        }
    }
}

// A workbook the xls fuzz target found that makes libfreexl read past a buffer on its stack: the fault
// ends the reader's child process, and the program only hears that the file is damaged.
TEST(SpreadsheetReaderTest, AFaultOfTheXlsLibraryEndsItsChildNotTheProgram)
{
    TSpreadsheetReader reader;
    EXPECT_FALSE(reader.Open(SourceDir() + QStringLiteral("/fuzz/seeds/xls/freexl_stack_read")));
    EXPECT_EQ(reader.Error(), QStringLiteral("不是有效的 Excel 97-2003 (.xls) 文件"));
    EXPECT_TRUE(reader.SheetNames().isEmpty());
    // The reader goes on with the next file.
    ASSERT_TRUE(reader.Open(FixturePath(QStringLiteral("spreadsheets/waybills.xls")))) << reader.Error().toStdString();
    TSpreadsheetRows rows;
    ASSERT_TRUE(reader.ReadSheet(0, rows));
    EXPECT_EQ(rows.size(), 5);
}

TEST(SpreadsheetReaderTest, TextsOfNumbersAndDates)
{
    // Twelve digits must not turn into exponent form. The sum 0.1 + 0.2 is 0.30000000000000004 as
    // a double, so the text has to be rounded to fewer digits than the double can show.
    EXPECT_EQ(TSpreadsheetReader::NumberText(773012345678.0), QStringLiteral("773012345678"));
    EXPECT_EQ(TSpreadsheetReader::NumberText(-3), QStringLiteral("-3"));
    EXPECT_EQ(TSpreadsheetReader::NumberText(12.5), QStringLiteral("12.5"));
    EXPECT_EQ(TSpreadsheetReader::NumberText(0.1 + 0.2), QStringLiteral("0.3"));
    // The whole part counts days and the fraction is the share of a day: .5 is 12:00:00, and 0.75
    // has no day at all, so just 18:00:00 is given. The last case is about 0.00001 seconds short
    // of midnight, so rounding to seconds must carry into the date.
    EXPECT_EQ(TSpreadsheetReader::DateText(46027), QStringLiteral("2026-01-05"));
    EXPECT_EQ(TSpreadsheetReader::DateText(46027.5), QStringLiteral("2026-01-05 12:00:00"));
    EXPECT_EQ(TSpreadsheetReader::DateText(0.75), QStringLiteral("18:00:00"));
    // A fraction a hair below midnight is the next day, not 23:59:59.
    EXPECT_EQ(TSpreadsheetReader::DateText(46027.9999999999), QStringLiteral("2026-01-06"));
}

} // namespace
