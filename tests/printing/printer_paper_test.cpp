// The system printer's default paper for a template: the first of the queue's sizes that is exactly the
// template's paper gives its number, otherwise a custom size; the choice goes to this user's options file,
// replacing the printer's earlier paper and keeping every other line.
#include "printing/printer_paper.h"

#include <QDir>
#include <QFile>
#include <QSizeF>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every test works on an options file in its own temporary folder, never on the real one of the
// user. The "cups" folder is not created here, so the first test also shows that the code under
// test makes it.
class PrinterPaperTest : public testing::Test {
protected:
    void SetUp() override { SetPrinterOptionsFile(dir.filePath(QStringLiteral("cups/lpoptions"))); }
    void TearDown() override { SetPrinterOptionsFile(QString()); }

    // A missing file reads as empty text, so an empty result means that nothing was written.
    QString Options() const
    {
        QFile file(PrinterOptionsFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir dir;
};

TEST_F(PrinterPaperTest, AQueueThatHasTheSizeGetsItsNumberAndNoCustomSize)
{
    const QList<QPageSize> sizes{QPageSize(QPageSize::A4),
                                 QPageSize(QSizeF(100, 180), QPageSize::Millimeter, QStringLiteral("W100H180")),
                                 QPageSize(QSizeF(100, 180), QPageSize::Millimeter, QStringLiteral("Second"))};
    const TPrinterPaperResult result = SetPrinterPaper(QStringLiteral("Zebra"), sizes, QStringLiteral("Top"), 100, 180);
    EXPECT_TRUE(result.ok);
    // Numbers count from 1 and the first match wins: the second and third sizes are both 100 x
    // 180, and the second is taken.
    EXPECT_EQ(result.paperNumber, 2);
    EXPECT_EQ(result.media, sizes[1].key());
    EXPECT_EQ(result.form, QStringLiteral("Top_100x180"));
    EXPECT_EQ(Options(), QStringLiteral("Dest Zebra media=%1\n").arg(sizes[1].key()));
}

TEST_F(PrinterPaperTest, OtherwiseACustomSizeReplacesTheEarlierPaperAndKeepsOtherLines)
{
    QFile seed(PrinterOptionsFile());
    ASSERT_TRUE(dir.isValid());
    // Opening a file for writing does not create its folder.
    QDir().mkpath(dir.filePath(QStringLiteral("cups")));
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write("Default Office sides=two-sided-long-edge\nDest Zebra media=A4 sides=one-sided\n");
    seed.close();
    const TPrinterPaperResult result =
        SetPrinterPaper(QStringLiteral("Zebra"), {QPageSize(QPageSize::A4)}, QStringLiteral("AVeryLongPlatformCodeIndeed"), 76, 130);
    EXPECT_TRUE(result.ok);
    // The only size offered is A4, so the number is not a position in the list.
    EXPECT_EQ(result.paperNumber, 256);
    EXPECT_EQ(result.media, QStringLiteral("Custom.76x130mm"));
    // The full name would be 27 characters of code plus "_76x130", 34 in all, and is cut to 31.
    EXPECT_EQ(result.form.size(), 31);
    // Only the media option is replaced: it moves to the end of the printer's line while "sides"
    // survives.
    EXPECT_EQ(Options(), QStringLiteral("Default Office sides=two-sided-long-edge\nDest Zebra sides=one-sided media=Custom.76x130mm\n"));
}

TEST_F(PrinterPaperTest, AnUnknownPrinterIsLeftAlone)
{
    // This overload gets no size list, so the queue has to be found by its name.
    EXPECT_FALSE(SetPrinterPaper(QStringLiteral("No Such Printer Anywhere"), QStringLiteral("Top"), 100, 180).ok);
    EXPECT_TRUE(Options().isEmpty());
}

} // namespace
