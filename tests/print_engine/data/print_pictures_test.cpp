// The picture functions on both backends: stored picture names stay inside the program's picture folders,
// MyFileExist answers only for files there, and a marketplace picture of a selected line is fetched once
// into the picture cache and printed from there.
#include "print_test.h"

#include "print_engine/data/picture_cache.h"
#include "runtime/app_paths.h"
#include "runtime/http_test_server.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpServerResponder>
#include <QImage>
#include <QThread>

#include <atomic>

namespace {

// Puts one file into each of the two picture folders and one next to them, where the picture
// functions must not reach. The tests then store picture names in the item and SKU tables, or
// picture addresses in the order lines, and ask the api which file it would print. The folders lie
// in the data directory and not in the database, so they have to be removed after each test or
// they would carry over to the next.
class PrintPicturesTest : public PrintDbTest {
protected:
    void SetUp() override
    {
        PrintDbTest::SetUp();
        if (IsSkipped())
            return;
        QDir().mkpath(TPrintApi::ItemPictureFolder());
        QDir().mkpath(TPrintApi::SkuPictureFolder());
        // The content does not matter for these files, since the functions tested with them answer
        // from the name and the presence of a file. The text file really exists, so a refusal of
        // it comes from its place and not from its absence.
        for (const QString &file : {TPrintApi::ItemPictureFolder() + QStringLiteral("i1.jpg"),
                                    TPrintApi::SkuPictureFolder() + QStringLiteral("s1.png"),
                                    TAppPaths::DataDir() + QStringLiteral("/secret.txt")}) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
    }
    void TearDown() override
    {
        // Runs after a skipped SetUp too, where there may be nothing to remove; neither call needs
        // the files to exist.
        QDir(TAppPaths::DataDir() + QStringLiteral("/Img")).removeRecursively();
        QFile::remove(TAppPaths::DataDir() + QStringLiteral("/secret.txt"));
        PrintDbTest::TearDown();
    }
    void Item(const char *iid, const char *title, const QString &picture)
    {
        Row("top_item", {{"top_outer_iid", iid}, {"top_title", title}, {"top_pic_name", picture}});
    }
    void Sku(const char *iid, const char *sid, const QString &picture)
    {
        Row("top_item_sku", {{"top_outer_iid", iid}, {"top_outer_sid", sid}, {"top_pic_name", picture}});
    }
};

// Encodes a real image, because the cache does not keep a reply that is no picture. The test also
// compares the cached file with these bytes.
QByteArray PngBytes()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// A stored name must be a plain file name. One with a path in it gives an empty answer, just as a
// missing row does, so the caller has one case to handle.
TEST_P(PrintPicturesTest, StoredNamesGiveFilesOfThePictureFoldersOnly)
{
    Item("I1", "T1", QStringLiteral("i1.jpg"));
    // From the item folder this would lead two levels up, to the text file that SetUp wrote into
    // the data directory.
    Item("I2", "T2", QStringLiteral("../../secret.txt"));
    Item("I3", "T3", QStringLiteral("/etc/passwd"));
    // A backslash counts as a path separator on every system, so this name is refused as well.
    Item("I4", "T4", QStringLiteral("sub\\x.jpg"));
    Item("I5", "T5", QString(""));
    // An item without a code can be found by its title only. Its picture file is never created,
    // which shows that the answer is built from the name without looking at the disk.
    Item("", "T6", QStringLiteral("t6.jpg"));
    Sku("I1", "S1", QStringLiteral("s1.png"));
    Sku("I1", "S2", QStringLiteral(".."));
    Sku("I2", "S3", QString(""));
    Sku("", "S4", QStringLiteral("s4.png"));

    const QString items = TPrintApi::ItemPictureFolder();
    const QString skus = TPrintApi::SkuPictureFolder();
    EXPECT_TRUE(items.startsWith(TAppPaths::DataDir()));
    EXPECT_TRUE(items.endsWith(QStringLiteral("/Img/ItemImg/")));
    EXPECT_TRUE(skus.endsWith(QStringLiteral("/Img/ItemSkuImg/")));
    EXPECT_EQ(api.MyItemImg(QStringLiteral("I1"), QString()), items + QStringLiteral("i1.jpg"));
    EXPECT_EQ(api.MyItemImg(QStringLiteral("I2"), QString()), QString());
    EXPECT_EQ(api.MyItemImg(QStringLiteral("I3"), QString()), QString());
    EXPECT_EQ(api.MyItemImg(QStringLiteral("I4"), QString()), QString());
    // An item without a picture name is looked for by its title.
    EXPECT_EQ(api.MyItemImg(QStringLiteral("I5"), QStringLiteral("T1")), items + QStringLiteral("i1.jpg"));
    EXPECT_EQ(api.MyItemImg(QString(), QStringLiteral("T6")), items + QStringLiteral("t6.jpg"));
    // No row for the code and no title to fall back on.
    EXPECT_EQ(api.MyItemImg(QStringLiteral("I9"), QString()), QString());
    EXPECT_EQ(api.MyItemSkuImg(QStringLiteral("I1"), QStringLiteral("S1")), skus + QStringLiteral("s1.png"));
    EXPECT_EQ(api.MyItemSkuImg(QStringLiteral("I1"), QStringLiteral("S2")), QString());
    // An empty item code does not stop the search; the SKU code alone finds the row.
    EXPECT_EQ(api.MyItemSkuImg(QString(), QStringLiteral("S4")), skus + QStringLiteral("s4.png"));
    EXPECT_EQ(api.MyItemSkuImg(QString(), QStringLiteral("S9")), QString());
    // The SKU picture first, else the item's.
    EXPECT_EQ(api.MyItemOrSkuImg(QStringLiteral("I1"), QStringLiteral("S1")), skus + QStringLiteral("s1.png"));
    EXPECT_EQ(api.MyItemOrSkuImg(QStringLiteral("I1"), QStringLiteral("S9")), items + QStringLiteral("i1.jpg"));
    // The row of S2 exists but its name is refused, and that leads to the item's picture in the
    // same way as the missing S9 above.
    EXPECT_EQ(api.MyItemOrSkuImg(QStringLiteral("I1"), QStringLiteral("S2")), items + QStringLiteral("i1.jpg"));
    // Both steps fail here: the SKU has an empty name and the item's name is refused.
    EXPECT_EQ(api.MyItemOrSkuImg(QStringLiteral("I2"), QStringLiteral("S3")), QString());
}

TEST_P(PrintPicturesTest, FileExistAnswersForThePictureFoldersOnly)
{
    const QString items = TPrintApi::ItemPictureFolder();
    // A bare name is looked for in both folders: i1.jpg lies in the item folder and s1.png in the
    // SKU folder.
    EXPECT_TRUE(api.MyFileExist(QStringLiteral("i1.jpg")));
    EXPECT_TRUE(api.MyFileExist(QStringLiteral("s1.png")));
    EXPECT_TRUE(api.MyFileExist(items + QStringLiteral("i1.jpg")));
    // A full path may be written with backslashes here, other than the stored names, where a
    // backslash is refused.
    EXPECT_TRUE(api.MyFileExist(QString(items + QStringLiteral("i1.jpg")).replace(u'/', u'\\')));
    EXPECT_FALSE(api.MyFileExist(QStringLiteral("none.jpg")));
    EXPECT_FALSE(api.MyFileExist(QString()));
    EXPECT_FALSE(api.MyFileExist(TAppPaths::DataDir() + QStringLiteral("/secret.txt")));
    // Begins with the right folder and still leaves it: the two steps up end at the existing text
    // file. Comparing the start of the path as written would let it through.
    EXPECT_FALSE(api.MyFileExist(items + QStringLiteral("../../secret.txt")));
    EXPECT_FALSE(api.MyFileExist(QStringLiteral("../../secret.txt")));
    EXPECT_FALSE(api.MyFileExist(QStringLiteral("..")));
    EXPECT_FALSE(api.MyFileExist(QStringLiteral("/etc/hostname")));
    EXPECT_FALSE(api.MyFileExist(items));  // the folder itself is no file
}

TEST_P(PrintPicturesTest, AMarketplacePictureIsFetchedOnceIntoTheCache)
{
    TTestHttpServer server;
    // Atomic because the handlers may run on another thread than the checks that read the count.
    std::atomic<int> requests{0};
    const QByteArray png = PngBytes();
    server.Route(QStringLiteral("/pic/a.png"), [&](const QHttpServerRequest &, QHttpServerResponder &&responder) {
        ++requests;
        responder.write(png, "image/png");
    });
    server.Route(QStringLiteral("/pic/page.html"), [&](const QHttpServerRequest &, QHttpServerResponder &&responder) {
        ++requests;
        responder.write(QByteArray("<html>not found</html>"), "text/html");
    });
    server.Start();
    const QString address = server.Url(QStringLiteral("/pic/a.png"));
    const QString page = server.Url(QStringLiteral("/pic/page.html"));
    // Both trades are flagged as selected; only the user tells them apart. The three lines of
    // group 71 hold a good address, an address that answers with a page, and a path to a local
    // file.
    Row("top_trade", {{"top_xuhao", 71}, {"top_tid", "T71"}, {"top_lock_uid", "u1"}, {"top_xuanzhong", 1}});
    Row("top_trade", {{"top_xuhao", 72}, {"top_tid", "T72"}, {"top_lock_uid", "u2"}, {"top_xuanzhong", 1}});
    Row("top_order", {{"top_xuhao", 71}, {"top_tid", "T71"}, {"top_outer_iid", "I1"}, {"top_outer_sid", "S1"}, {"top_pic_path", address}});
    Row("top_order", {{"top_xuhao", 71}, {"top_tid", "T71"}, {"top_outer_iid", "I1"}, {"top_outer_sid", "S2"}, {"top_pic_path", page}});
    Row("top_order", {{"top_xuhao", 71}, {"top_tid", "T71"}, {"top_outer_iid", "I1"}, {"top_outer_sid", "S3"},
                      {"top_pic_path", QStringLiteral("file:///etc/passwd")}});
    Row("top_order", {{"top_xuhao", 72}, {"top_tid", "T72"}, {"top_outer_iid", "I2"}, {"top_outer_sid", "S1"}, {"top_pic_path", address}});

    // Waits until no fetch is open, for at most ten seconds. The events have to be processed
    // meanwhile, or a reply due on this thread would never arrive. The result is false if a fetch
    // is still open at the end.
    auto settle = [] {
        QElapsedTimer timer;
        timer.start();
        while (TPictureCache::Shared().Pending() > 0 && timer.elapsed() < 10000) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        return TPictureCache::Shared().Pending() == 0;
    };
    // Not held yet: nothing to print this time, one fetch started however often it is asked for (the
    // second ask may already find the picture on a quick machine: the one request below is the point).
    EXPECT_EQ(api.PlatformItemSkuImage(QStringLiteral("I1"), QStringLiteral("S1")), QString());
    api.PlatformItemSkuImage(QStringLiteral("I1"), QStringLiteral("S1"));
    ASSERT_TRUE(settle());
    const QString file = api.PlatformItemSkuImage(QStringLiteral("I1"), QStringLiteral("S1"));
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(file.startsWith(TAppPaths::CacheDir()));
    QFile cached(file);
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    // The reply is stored byte for byte, not encoded again.
    EXPECT_EQ(cached.readAll(), png);
    EXPECT_EQ(requests.load(), 1);

    // A reply that is no picture is not kept; a path that is no web address is never fetched.
    EXPECT_EQ(api.PlatformItemSkuImage(QStringLiteral("I1"), QStringLiteral("S2")), QString());
    ASSERT_TRUE(settle());
    // Nothing was kept of the page, so asking again fetches again. That gives the three requests
    // counted below: one for the picture and two for the page.
    EXPECT_EQ(api.PlatformItemSkuImage(QStringLiteral("I1"), QStringLiteral("S2")), QString());
    ASSERT_TRUE(settle());
    EXPECT_EQ(requests.load(), 3);
    EXPECT_EQ(api.PlatformItemSkuImage(QStringLiteral("I1"), QStringLiteral("S3")), QString());
    // Only lines of the user's selection.
    EXPECT_EQ(api.PlatformItemSkuImage(QStringLiteral("I2"), QStringLiteral("S1")), QString());
    // Checked without waiting: neither the local path nor the other user's line has started a
    // fetch.
    EXPECT_EQ(TPictureCache::Shared().Pending(), 0);
    // The shared cache keeps its files beyond the test. A copy left behind could be found by a
    // later run, whose first ask expects nothing to be held.
    QFile::remove(file);
}

// Resolves the short JD paths that start with jfs/ into full addresses. It uses a cache with a
// folder of its own, so the files written here do not mix with those of the shared one.
TEST(PrintPictureCache, JdPathsTakeAJdServerAndHeldCopiesFirst)
{
    TPictureCache cache(TAppPaths::CacheDir() + QStringLiteral("/PicturesTest"));
    const QStringList hosts = TPictureCache::JdImageHosts();
    ASSERT_EQ(hosts.size(), 7);
    const QString picked = cache.AddressOf(QStringLiteral("jfs/t1/a.jpg"));
    // Any of the servers may be picked while no copy is held, so only the common start and end of
    // the address are checked.
    EXPECT_TRUE(picked.startsWith(QStringLiteral("http://img")));
    EXPECT_TRUE(picked.endsWith(QStringLiteral("/imgzone/jfs/t1/a.jpg")));
    // A copy held from the third server is the one used.
    const QString third = QStringLiteral("http://") + hosts[2] + QStringLiteral("/imgzone/jfs/t1/a.jpg");
    // The file is written by the test and not by the cache, so the folder may not exist yet.
    QDir().mkpath(TAppPaths::CacheDir() + QStringLiteral("/PicturesTest"));
    QFile held(cache.FileFor(third));
    ASSERT_TRUE(held.open(QIODevice::WriteOnly));
    // One byte is enough, as the choice of the server asks only whether the file is there.
    held.write("x");
    held.close();
    EXPECT_EQ(cache.AddressOf(QStringLiteral("jfs/t1/a.jpg")), third);
    // The jfs start is matched with its case; in capitals the path counts as neither a JD path nor
    // a web address and gives an empty answer.
    EXPECT_EQ(cache.AddressOf(QStringLiteral("JFS/t1/a.jpg")), QString());
    EXPECT_EQ(cache.AddressOf(QStringLiteral("https://x.example/a.jpg")), "https://x.example/a.jpg");
    EXPECT_EQ(cache.AddressOf(QStringLiteral("/etc/passwd")), QString());
    // The steps up in the address do not show in the file name. The slash at the end of the
    // compared text makes sure the file lies in the folder and not in one whose name merely begins
    // alike.
    EXPECT_TRUE(cache.FileFor(QStringLiteral("http://h/../../x")).startsWith(TAppPaths::CacheDir() + QStringLiteral("/PicturesTest/")));
    QDir(TAppPaths::CacheDir() + QStringLiteral("/PicturesTest")).removeRecursively();
}

VELMORA_DB_TEST_SUITE(PrintPicturesTest);
