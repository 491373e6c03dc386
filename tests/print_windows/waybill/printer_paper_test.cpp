// The system printer's default paper for a template: the first of the queue's sizes that is exactly the
// template's paper gives its number, otherwise a custom size; the choice goes to this user's options file,
// replacing the printer's earlier paper and keeping every other line.
#include "print_windows/waybill/printer_paper.h"

#include "support/cups_queue.h"

#include <QDir>
#include <QFile>
#include <QSizeF>
#include <QTemporaryDir>

#include <future>

#include <gtest/gtest.h>

namespace {

class PrinterPaperTest : public testing::Test {
protected:
    void SetUp() override { SetPrinterOptionsFile(dir.filePath(QStringLiteral("cups/lpoptions"))); }
    void TearDown() override { SetPrinterOptionsFile(QString()); }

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
    EXPECT_EQ(result.paperNumber, 2);
    EXPECT_EQ(result.media, sizes[1].key());
    EXPECT_EQ(result.form, QStringLiteral("Top_100x180"));
    EXPECT_EQ(Options(), QStringLiteral("Dest Zebra media=%1\n").arg(sizes[1].key()));
}

TEST_F(PrinterPaperTest, OtherwiseACustomSizeReplacesTheEarlierPaperAndKeepsOtherLines)
{
    QFile seed(PrinterOptionsFile());
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(dir.filePath(QStringLiteral("cups")));
    ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
    seed.write("Default Office sides=two-sided-long-edge\nDest Zebra media=A4 sides=one-sided\n");
    seed.close();
    const TPrinterPaperResult result =
        SetPrinterPaper(QStringLiteral("Zebra"), {QPageSize(QPageSize::A4)}, QStringLiteral("AVeryLongPlatformCodeIndeed"), 76, 130);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.paperNumber, 256);
    EXPECT_EQ(result.media, QStringLiteral("Custom.76x130mm"));
    EXPECT_EQ(result.form.size(), 31);
    EXPECT_EQ(Options(), QStringLiteral("Default Office sides=two-sided-long-edge\nDest Zebra sides=one-sided media=Custom.76x130mm\n"));
}

TEST_F(PrinterPaperTest, AnUnknownPrinterIsLeftAlone)
{
    EXPECT_FALSE(SetPrinterPaper(QStringLiteral("No Such Printer Anywhere"), QStringLiteral("Top"), 100, 180).ok);
    EXPECT_TRUE(Options().isEmpty());
}

TEST(PrinterPaperCupsTest, ARealQueueGetsItsOwnSizeOrACustomOneAndTheCupsToolsReadItBack)
{
    TCupsQueue cups;
    if (!cups.Start())
        GTEST_SKIP() << cups.Error().toStdString();
    QTemporaryDir home;
    SetPrinterOptionsFile(home.filePath(QStringLiteral(".cups/lpoptions")));
    // libcups takes the scheduler's address once per thread: a fresh thread meets this one.
    const auto onFreshThread = [](auto call) { return std::async(std::launch::async, call).get(); };
    const auto media = [&] {
        return cups.Run(QStringLiteral("lpoptions"), {QStringLiteral("-p"), cups.Name()},
                        {QStringLiteral("HOME=") + home.path()});
    };

    // A5 is one of the cups-pdf driver's sizes: the queue's own size, by its name.
    const TPrinterPaperResult a5 = onFreshThread([&] { return SetPrinterPaper(cups.Name(), QStringLiteral("Top"), 148, 210); });
    EXPECT_TRUE(a5.ok);
    EXPECT_EQ(a5.media, QStringLiteral("A5"));
    EXPECT_GT(a5.paperNumber, 0);
    EXPECT_LT(a5.paperNumber, 256);
    EXPECT_TRUE(media().contains(QStringLiteral("media=A5"))) << media().toStdString();

    // The thermal waybill's 100 × 180 mm is not among them: a custom size replaces A5.
    const TPrinterPaperResult custom =
        onFreshThread([&] { return SetPrinterPaper(cups.Name(), QStringLiteral("Top"), 100, 180); });
    EXPECT_TRUE(custom.ok);
    EXPECT_EQ(custom.paperNumber, 256);
    const QString options = media();
    EXPECT_TRUE(options.contains(QStringLiteral("media=Custom.100x180mm"))) << options.toStdString();
    EXPECT_FALSE(options.contains(QStringLiteral("media=A5"))) << options.toStdString();
    SetPrinterOptionsFile(QString());
}

} // namespace
