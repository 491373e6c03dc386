// The shipped templates rendered with the fixture's print data, page by page, against stored images
// (300 dpi, a small tolerance for font rasterisers); barcodes read back by a decoder of their own.
// VELMORA_UPDATE_GOLDEN=1 writes the images anew under tests/fixtures/report/golden/.
#include "report/print_fixture.h"
#include "report/report_engine.h"
#include "report/fs_picture_helper.h"
#include "platform/model/shop_exception.h"
#include "support/test_env.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

// Must stand before the ZXing header. It makes Result::text() return a UTF-8 std::string, which
// Decode passes to QString::fromStdString.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

// The stored images are tied to this resolution: another value changes the page size in pixels and
// fails the size check for all of them.
constexpr double GoldenDpi = 300;
// About 11.81 dots, used to turn the millimetres of prepared items into pixels of a rendered page.
constexpr double DotsPerMm = GoldenDpi / 25.4;

// Both images are reduced to 8-bit gray, one byte per pixel, so colour differences count only
// through their brightness. The ASSERT macros leave just this helper; the calling test goes on.
void ExpectMatchesGolden(const QImage &rendered, const QString &name)
{
    const QImage image = rendered.convertToFormat(QImage::Format_Grayscale8);
    const QString golden = SourceDir() + QStringLiteral("/tests/fixtures/report/golden/") + name + QStringLiteral(".png");
    // In update mode the image is written and nothing is compared, so such a run says nothing
    // about whether the page is right.
    if (qEnvironmentVariable("VELMORA_UPDATE_GOLDEN") == QStringLiteral("1")) {
        QDir().mkpath(QFileInfo(golden).absolutePath());
        ASSERT_TRUE(image.save(golden)) << golden.toStdString();
        return;
    }
    const QImage expected = QImage(golden).convertToFormat(QImage::Format_Grayscale8);
    // QImage gives a null image for a file it cannot read, and converting that stays null, so a
    // missing golden is caught here.
    ASSERT_FALSE(expected.isNull()) << golden.toStdString() << " is missing: run with VELMORA_UPDATE_GOLDEN=1";
    // Needed before the loop below, which uses the width and height of one image to index both.
    ASSERT_EQ(image.size(), expected.size()) << name.toStdString();
    qint64 differing = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar *a = image.constScanLine(y), *b = expected.constScanLine(y);
        // A pixel counts only when its gray value is off by more than 64 of 255: 200 against 136
        // passes, 200 against 135 does not. Softer edges of glyphs stay below that.
        for (int x = 0; x < image.width(); ++x)
            if (std::abs(int(a[x]) - int(b[x])) > 64)
                ++differing;
    }
    // Half a percent of the page: room for another rasteriser's edges, not for a moved or missing object.
    const qint64 allowed = qint64(image.width()) * image.height() / 200;
    // A waybill of 230 by 127 mm is about 2717 by 1500 pixels, so roughly 20,000 pixels may
    // differ. The rendered page is stored only on failure, for comparing by eye.
    if (differing > allowed) {
        const QString actual = BuildDir() + QStringLiteral("/test-output/report/") + name + QStringLiteral(".png");
        QDir().mkpath(QFileInfo(actual).absolutePath());
        image.save(actual);
        ADD_FAILURE() << name.toStdString() << ": " << differing << " pixels differ (at most " << allowed << "), see "
                      << actual.toStdString();
    }
}

// Reads one barcode of the given format. With a null rectangle the whole page is searched;
// otherwise only that area is. Returns an empty string when nothing valid is found, so a
// comparison with the expected number fails by itself.
QString Decode(const QImage &page, ZXing::BarcodeFormat format, const QRectF &mm = {})
{
    QImage gray = page.convertToFormat(QImage::Format_Grayscale8);
    if (!mm.isNull()) {
        // The area is widened by 3 mm on each side, because a reader needs the blank zone around
        // the bars. An item 50 mm wide at left 10 mm is cut from pixel 83 with a width of 56 mm,
        // or 661 pixels.
        const QRect area(qRound((mm.left() - 3) * DotsPerMm), qRound((mm.top() - 3) * DotsPerMm),
                         qRound((mm.width() + 6) * DotsPerMm), qRound((mm.height() + 6) * DotsPerMm));
        gray = gray.copy(area);
    }
    ZXing::DecodeHints hints;
    hints.setFormats(format);
    hints.setTryHarder(true);
    // The view does not copy the pixels, so gray must live until the read is done. The row length
    // is passed explicitly because QImage pads rows to four bytes.
    const ZXing::Result result = ZXing::ReadBarcode(
        ZXing::ImageView(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum, int(gray.bytesPerLine())), hints);
    return result.isValid() ? QString::fromStdString(result.text()) : QString();
}

// Returns the first item with that name, or null. The pointer leads into page.Items and is valid
// only as long as that page is neither changed nor destroyed.
const TPreparedItem *ItemNamed(const TPreparedPage &page, const QString &name)
{
    for (const TPreparedItem &item : page.Items)
        if (item.Name == name)
            return &item;
    return nullptr;
}

// Gives one entry per text item, in the order of the page. Calling contains() on the list
// therefore matches the complete text of an item, not a part of it.
QStringList PageTexts(const TPreparedPage &page)
{
    QStringList texts;
    for (const TPreparedItem &item : page.Items)
        if (item.Kind == TReportObjectKind::Text)
            texts << item.Text;
    return texts;
}

// Returns -1 if the file cannot be opened or does not start as a PDF, which no expected page count
// can equal.
int PdfPageCount(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray pdf = file.readAll();
    if (!pdf.startsWith("%PDF-"))
        return -1;
    // Counts page objects by their type entry. The character after /Page must not be an s, or the
    // /Pages tree node would be counted too. Latin-1 maps each byte to one character, so binary
    // streams do no harm to the search.
    return int(QString::fromLatin1(pdf).count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
}

// The ordinary waybill path: one prepare per group, appending.
void PrepareWaybills(TReportEngine &engine, TPrintFixture &fixture, const QString &code)
{
    fixture.Attach(engine);
    engine.AddBeforePrint(FitBarcodeWidths);
    // On failure ASSERT_TRUE returns from this helper only, so the callers check the number of
    // prepared pages themselves.
    ASSERT_TRUE(engine.LoadFromFile(ShippedTemplate(QStringLiteral("TopLogisticsCompany/%1.fr3").arg(code))));
    for (int group = 0; group < fixture.GroupCount(); ++group) {
        // The group and its variables must be in place before Prepare reads them. The variables
        // are cleared first, so that nothing set for one group carries over to the next.
        fixture.SetGroup(group);
        engine.ClearVariables();
        engine.SetVariable(QStringLiteral("xuhao"), QString::number(fixture.GroupNumber(group)));
        // The argument true appends to the pages already prepared. Without it the three groups
        // would not end up together as one document.
        ASSERT_TRUE(engine.Prepare(true));
    }
}

TEST(ReportGolden, WaybillOfThreeGroupsPreparedWithAppend)
{
    // Declared before the engine and so destroyed after it: the engine is attached to data that
    // the fixture provides.
    TPrintFixture fixture;
    TReportEngine engine;
    PrepareWaybills(engine, fixture, QStringLiteral("PuTongDan"));
    ASSERT_EQ(engine.PreparedPageCount(), 3);
    // The background picture beside the template is the designer's; it never prints.
    EXPECT_EQ(engine.Template().Pages[0].Background, QStringLiteral("PuTongDan.png"));

    for (int page = 0; page < 3; ++page) {
        const TPreparedPage &prepared = engine.PreparedPages()[size_t(page)];
        EXPECT_EQ(prepared.Width, 230);
        EXPECT_EQ(prepared.Height, 127);
        // The expected number is taken from the fixture's data for the same group, so a page
        // printed with another group's record is noticed.
        const QString outSid = fixture.Data()[QStringLiteral("groups")][page][QStringLiteral("trade")].ValueByName(QStringLiteral("top_out_sid"));
        const QImage image = engine.RenderPage(page, GoldenDpi);
        ExpectMatchesGolden(image, QStringLiteral("waybill_%1").arg(page + 1));

        for (const TPreparedItem &item : prepared.Items)
            EXPECT_NE(item.Kind, TReportObjectKind::Picture);
        const TPreparedItem *barcode = ItemNamed(prepared, QStringLiteral("bcOutSid"));
        ASSERT_TRUE(barcode);
        EXPECT_EQ(Decode(image, ZXing::BarcodeFormat::Code128, barcode->Rect), outSid);
        // Tag 50: fifty millimetres, on the page to the pixel row.
        EXPECT_NEAR(barcode->Rect.width(), 50.0, 0.001);
        // Measures the printed bars instead of trusting the item's rectangle: one pixel row 5 mm
        // below the top edge is scanned from 2 mm before the barcode to 2 mm after it.
        const int row = qRound((barcode->Rect.top() + 5) * DotsPerMm);
        int first = -1, last = -1;
        for (int x = qRound((barcode->Rect.left() - 2) * DotsPerMm); x < qRound((barcode->Rect.right() + 2) * DotsPerMm); ++x)
            if (qGray(image.pixel(x, row)) < 128) {
                // The first dark pixel is kept, while the last one moves on with each further dark
                // pixel.
                first = first < 0 ? x : first;
                last = x;
            }
        // Both end pixels belong to the barcode, hence the + 1. Fifty millimetres are about 590.6
        // dots, so 591 pixels give 50.04 mm; the tolerance of 0.5 mm is about 6 pixels.
        EXPECT_NEAR((last - first + 1) / DotsPerMm, 50.0, 0.5);
    }
    // The group's own data on its page: the variable, the functions and a name with a quote.
    EXPECT_TRUE(PageTexts(engine.PreparedPages()[0]).contains(QStringLiteral("物品：T恤*2，袜子*1，鞋*3")));
    EXPECT_TRUE(PageTexts(engine.PreparedPages()[0]).contains(QStringLiteral("付款时间：2026-12-01 09:15")));
    // Index 1 is the second group, so it prints the number 2 and its own xuhao, 102.
    EXPECT_TRUE(PageTexts(engine.PreparedPages()[1]).contains(QStringLiteral("打印编号：2  序号：102")));

    // The directory and the PDF in it are removed when the test ends.
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("waybills.pdf"));
    ASSERT_TRUE(engine.ExportToPdf(pdf));
    EXPECT_EQ(PdfPageCount(pdf), 3);
}

TEST(ReportGolden, PackingListSpansPagesWithPicturesWatermarkAndUnitLines)
{
    TPrintFixture fixture;
    // Seven times the group's three lines, enough to push the list onto a second page.
    fixture.RepeatLines(0, 7);  // 21 lines
    TReportEngine engine;
    fixture.Attach(engine);
    engine.AddBeforePrint(FitBarcodeWidths);
    ASSERT_TRUE(engine.LoadFromFile(ShippedTemplate(QStringLiteral("TopOrderInvoice/Default.fr3"))));
    engine.SetVariable(QStringLiteral("xuhao"), QStringLiteral("101"));
    ASSERT_TRUE(engine.Prepare());
    ASSERT_EQ(engine.PreparedPageCount(), 2);
    for (int page = 0; page < 2; ++page)
        ExpectMatchesGolden(engine.RenderPage(page, GoldenDpi), QStringLiteral("packing_list_%1").arg(page + 1));

    const TPreparedPage &first = engine.PreparedPages()[0];
    const TPreparedPage &second = engine.PreparedPages()[1];
    // The first page already prints the total, although it is known only after the whole list has
    // been laid out.
    EXPECT_TRUE(PageTexts(first).contains(QStringLiteral("第 1 页 / 共 2 页")));
    EXPECT_TRUE(PageTexts(second).contains(QStringLiteral("第 2 页 / 共 2 页")));
    // The header repeats on every page; the title and the summary print once.
    EXPECT_TRUE(PageTexts(second).contains(QStringLiteral("订单号：3301234567890101")));
    const TPreparedItem *title = ItemNamed(first, QStringLiteral("mmTitle"));
    const TPreparedItem *shop = ItemNamed(first, QStringLiteral("ptWatermark"));
    ASSERT_TRUE(title && shop);
    // The shop's name stands beside the title, not over it.
    EXPECT_FALSE(title->Rect.intersects(shop->Rect)) << title->Rect.right() << " " << shop->Rect.left();
    EXPECT_FALSE(ItemNamed(second, QStringLiteral("ptWatermark")));
    // The quantities of the three lines are 2, 1 and 3, together 6, and seven repeats make 42. The
    // total thus covers the lines of both pages, not just those on the last one.
    EXPECT_TRUE(PageTexts(second).contains(QStringLiteral("件数合计：42    运费：8")));
    // One line's picture loads by content; the others have none and show the placeholder.
    int pictures = 0, placeholders = 0;
    // QImage compares by content, so an item that shows the placeholder is recognised without any
    // flag on it.
    const QImage placeholder = TfsPictureHelper::Placeholder();
    for (const TPreparedPage *page : {&first, &second})
        for (const TPreparedItem &item : page->Items)
            if (item.Name == QStringLiteral("ptItem"))
                (item.Image == placeholder ? placeholders : pictures) += 1;
    // One line in three has a picture: 7 of the 21 lines, which leaves 14 placeholders. The two
    // counts together also show that no line was lost or printed twice at the page break.
    EXPECT_EQ(pictures, 7);
    EXPECT_EQ(placeholders, 14);
    // The order number's barcode, fitted to its Tag of 40 mm, reads back.
    const TPreparedItem *barcode = ItemNamed(first, QStringLiteral("bcTid"));
    ASSERT_TRUE(barcode);
    EXPECT_NEAR(barcode->Rect.width(), 40.0, 0.001);
    EXPECT_EQ(Decode(engine.RenderPage(0, GoldenDpi), ZXing::BarcodeFormat::Code128, barcode->Rect),
              QStringLiteral("3301234567890101"));
}

// One table report: the test's name, its template, its stored image, and a text that must stand on
// the page as a complete item.
struct TTableCase {
    const char *name;
    const char *file;
    const char *golden;
    const char *firstCell;
};

class TableReportTest : public testing::TestWithParam<TTableCase> {};

TEST_P(TableReportTest, PrintsTheRunTimeColumns)
{
    TPrintFixture fixture;
    TReportEngine engine;
    // Only this dataset is offered to the report.
    engine.AddDataSet(QString::fromUtf8(GetParam().name) == QStringLiteral("PurchaseList") ? fixture.PurchaseDataSet()
                                                                                           : fixture.SalesDataSet());
    ASSERT_TRUE(engine.LoadFromFile(ShippedTemplate(QString::fromUtf8(GetParam().file))));
    engine.ClearVariables();
    ASSERT_TRUE(engine.Prepare());
    // Data for one page only, of 210 by 148 mm, so a single stored image covers the whole report.
    ASSERT_EQ(engine.PreparedPageCount(), 1);
    EXPECT_EQ(engine.PreparedPages()[0].Width, 210);
    EXPECT_EQ(engine.PreparedPages()[0].Height, 148);
    EXPECT_TRUE(PageTexts(engine.PreparedPages()[0]).contains(QString::fromUtf8(GetParam().firstCell)));
    ExpectMatchesGolden(engine.RenderPage(0, GoldenDpi), QString::fromUtf8(GetParam().golden));
}

// The name does more than label the test: the test body compares it with "PurchaseList" to choose
// the dataset. Renaming that row here alone would hand it the sales data.
const TTableCase TableCases[] = {
    {"PurchaseList", "TopPurchaseOrder/Default.fr3", "purchase_list", "纯棉短袖T恤 男款 夏季"},
    {"SalesCount", "SaleCount/Default.fr3", "sales_count", "维摩拉二店"},
};
INSTANTIATE_TEST_SUITE_P(Table, TableReportTest, testing::ValuesIn(TableCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ReportGolden, ThermalWaybillBarcodesReadBack)
{
    TPrintFixture fixture;
    TReportEngine engine;
    PrepareWaybills(engine, fixture, QStringLiteral("SfHotTwo"));
    ASSERT_EQ(engine.PreparedPageCount(), 3);
    // Index 1 is the page of the second group; the item names and the expected number below belong
    // to the same page.
    const QImage image = engine.RenderPage(1, GoldenDpi);
    ExpectMatchesGolden(image, QStringLiteral("sf_thermal_2"));
    const TPreparedPage &page = engine.PreparedPages()[1];
    // The QR code and the Code 128 carry the same number. Each is read from its own area and with
    // its own format, so one cannot stand in for the other.
    EXPECT_EQ(Decode(image, ZXing::BarcodeFormat::QRCode, ItemNamed(page, QStringLiteral("bcQr"))->Rect),
              QStringLiteral("ZT4400987654321"));
    EXPECT_EQ(Decode(image, ZXing::BarcodeFormat::Code128, ItemNamed(page, QStringLiteral("bcOutSid"))->Rect),
              QStringLiteral("ZT4400987654321"));
    EXPECT_NEAR(ItemNamed(page, QStringLiteral("bcOutSid"))->Rect.width(), 70.0, 0.001);
}

TEST(ReportGolden, EveryShippedWaybillPreparesForEveryGroup)
{
    // Fixture and engine are created anew for each template, so the appended pages start from
    // zero. These templates have no stored image here: the page count covers the three groups, and
    // the barcode is read from the last page.
    for (const char *code : {"JopCodHot", "JopPayHot", "JdPartnerHot"}) {
        TPrintFixture fixture;
        TReportEngine engine;
        PrepareWaybills(engine, fixture, QString::fromLatin1(code));
        ASSERT_EQ(engine.PreparedPageCount(), 3) << code;
        const TPreparedItem *barcode = ItemNamed(engine.PreparedPages()[2], QStringLiteral("bcOutSid"));
        ASSERT_TRUE(barcode) << code;
        EXPECT_EQ(Decode(engine.RenderPage(2, GoldenDpi), ZXing::BarcodeFormat::Code128, barcode->Rect),
                  QStringLiteral("4312345678901")) << code;
    }
}

TEST(ReportGolden, PrepareAndRenderOnAWorkerThreadWithoutWidgets)
{
    // Taken before the thread starts, to be compared after it has ended: preparing and rendering
    // must not leave any widget behind.
    const qsizetype widgetsBefore = QApplication::allWidgets().size();
    // Written by the worker and read here only after join(), so they need no lock.
    QImage onWorker;
    bool pdfWritten = false;
    bool dialogRefused = false;
    QTemporaryDir dir;
    std::thread worker([&] {
        TPrintFixture fixture;
        TReportEngine engine;
        PrepareWaybills(engine, fixture, QStringLiteral("PuTongDan"));
        onWorker = engine.RenderPage(0, GoldenDpi);
        pdfWritten = engine.ExportToPdf(dir.filePath(QStringLiteral("worker.pdf")));
        try {
            // Asking for the print dialog away from the GUI thread must throw instead of opening
            // it. The flag becomes true only for exactly this message, so another EShopException
            // does not pass.
            engine.Print(true);
        } catch (const EShopException &e) {
            dialogRefused = e.Message() == QStringLiteral("打印对话框只能在界面线程打开");
        }
    });
    // Has to come before the first check, since the worker writes to locals of this test.
    worker.join();
    EXPECT_EQ(QApplication::allWidgets().size(), widgetsBefore);
    EXPECT_TRUE(pdfWritten);
    EXPECT_TRUE(dialogRefused);
    EXPECT_EQ(PdfPageCount(dir.filePath(QStringLiteral("worker.pdf"))), 3);

    // The same page as on the GUI thread.
    ExpectMatchesGolden(onWorker, QStringLiteral("waybill_1"));
}

} // namespace
