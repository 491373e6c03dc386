// Pictures: the watermark's checkerboard, the placeholder, files read by their content.
#include "report/print_fixture.h"
#include "report/fs_picture_helper.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class WatermarkTest : public testing::TestWithParam<int> {};

// The parameter is the alpha asked for. The test reads colour as well as alpha, so it relies on
// the image keeping the colour of pixels that have become transparent.
TEST_P(WatermarkTest, InkOnEvenCellsAtTheAlphaEverythingElseTransparent)
{
    const int alpha = GetParam();
    const QImage mark = TfsPictureHelper::CreateWatermark(QStringLiteral("仅供核对 Sample"), QStringLiteral("黑体"), 20, alpha, true);
    ASSERT_FALSE(mark.isNull());
    ASSERT_TRUE(mark.hasAlphaChannel());
    int ink = 0, opaque = 0;
    for (int row = 0; row < mark.height(); ++row) {
        for (int column = 0; column < mark.width(); ++column) {
            const QRgb pixel = mark.pixel(column, row);
            const bool white = qRed(pixel) == 255 && qGreen(pixel) == 255 && qBlue(pixel) == 255;
            // The condition covers both parts before the "?": white pixels and cells with an odd
            // sum are expected to be 0. Ink at row 3, column 5 (sum 8) keeps the alpha, ink at row
            // 3, column 4 (sum 7) loses it.
            const int expected = white || (row + column) % 2 ? 0 : alpha;
            ASSERT_EQ(qAlpha(pixel), expected) << "row " << row << " column " << column;
            // Ink is counted on odd cells too, although they are transparent.
            ink += white ? 0 : 1;
            opaque += qAlpha(pixel) == 255 ? 1 : 0;
        }
    }
    // The text is there, black on white as drawn.
    EXPECT_GT(ink, 200);
    // About half of the ink lies on even cells, so a third leaves room for uneven glyphs. With a
    // lower alpha no pixel may be fully opaque.
    if (alpha == 255)
        EXPECT_GT(opaque, ink / 3);
    else
        EXPECT_EQ(opaque, 0);
}
INSTANTIATE_TEST_SUITE_P(Alpha, WatermarkTest, testing::Values(255, 128, 0));

TEST(Watermark, IsSizedToTheTextAndEmptyWithoutText)
{
    EXPECT_TRUE(TfsPictureHelper::CreateWatermark(QString(), QStringLiteral("黑体"), 20, 255, false).isNull());
    const QImage small = TfsPictureHelper::CreateWatermark(QStringLiteral("样品"), QStringLiteral("黑体"), 10, 255, false);
    const QImage large = TfsPictureHelper::CreateWatermark(QStringLiteral("样品"), QStringLiteral("黑体"), 20, 255, false);
    const QImage longer = TfsPictureHelper::CreateWatermark(QStringLiteral("样品样品"), QStringLiteral("黑体"), 10, 255, false);
    EXPECT_GT(large.height(), small.height());
    // Twice the text is about twice as wide; two pixels allow for rounding and edges.
    EXPECT_NEAR(longer.width(), 2 * small.width(), 2);
}

TEST(Picture, PlaceholderIs256SquareWithGreyText)
{
    const QImage placeholder = TfsPictureHelper::Placeholder();
    EXPECT_EQ(placeholder.size(), QSize(256, 256));
    // Counts everything that is not pure white, including softened glyph edges, which must be
    // neutral grey and no darker than 0x80.
    int grey = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const QRgb p = placeholder.pixel(x, y);
            if (p != qRgb(255, 255, 255)) {
                ++grey;
                ASSERT_EQ(qRed(p), qGreen(p));
                ASSERT_EQ(qGreen(p), qBlue(p));
                ASSERT_GE(qRed(p), 0x80);
            }
        }
    EXPECT_GT(grey, 100);
    // Centred: the ink stays in the middle band.
    EXPECT_EQ(placeholder.pixel(128, 10), qRgb(255, 255, 255));
}

TEST(Picture, FilesAreReadByContentAndUnreadableOnesGiveThePlaceholder)
{
    TPrintFixture fixture;
    const QImage loaded = TfsPictureHelper::SmartLoadFile(fixture.ItemPicture());  // a PNG named .jpg
    EXPECT_EQ(loaded.size(), QSize(64, 64));
    // This is the colour of the square the fixture paints in the middle. The exact match holds
    // because PNG keeps colours without loss, and it tells the picture from a placeholder.
    EXPECT_EQ(loaded.pixel(32, 32), qRgb(0xFF, 0xCC, 0x00));

    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.png"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    const QImage placeholder = TfsPictureHelper::Placeholder();
    // Three ways to fail: content that is no picture, a file that does not exist, and an empty
    // name.
    for (const QString &name : {broken, dir.filePath(QStringLiteral("missing.jpg")), QString()})
        EXPECT_EQ(TfsPictureHelper::SmartLoadFile(name), placeholder) << name.toStdString();
}

} // namespace
