// The goods service: its cache file per shop, the round trip of the cache through that file, the adapter's
// staleness check, unreadable files, SKU lookups over a large cache, and the seller's-code search.
#include "platform/goods/goods_service.h"

#include "platform/qt_print.h"
#include "support/cached_goods.h"
#include "support/fixture_platform.h"

#include "runtime/app_paths.h"
#include "runtime/json.h"
#include "runtime/log.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace {

// Each test builds its own platform and shop, while services made for the same shop share one
// cache file. Tests pass goods from one service to the next by letting the first go out of scope
// and then asking the second.
class GoodsServiceTest : public testing::Test {
protected:
    // The cache file lies on disk and outlives the fixture, so a file left by an earlier test
    // would be loaded here. A missing file is the starting state the tests count on.
    void SetUp() override { QFile::remove(FileOf(shop)); }

    static QString FileOf(const IShopItemPtr &shop)
    {
        // A temporary service answers the name and is destroyed at once. It has cached nothing, so
        // its end leaves an existing file as it was, and the tests may call this after writing the
        // file.
        return TCachedGoodsService(shop).SkuCacheFileName();
    }
    // Builds goods whose SKU ids, outer ids and quantities all follow from the index: id "1" with
    // two SKUs gives 1-0 / OUT-1-0 with quantity 0 and 1-1 / OUT-1-1 with quantity 1.
    static std::shared_ptr<TCachedGoodsItem> Goods(const IShopItemPtr &shop, const QString &id, int skus)
    {
        auto item = std::make_shared<TCachedGoodsItem>(shop, id);
        item->SetName(QStringLiteral("商品") + id);
        for (int i = 0; i < skus; ++i)
            item->AddSku(id + u'-' + QString::number(i), QStringLiteral("OUT-") + id + u'-' + QString::number(i), i);
        return item;
    }
    static QByteArray ReadFile(const QString &name)
    {
        QFile file(name);
        // A file that can't be opened gives the same empty array as an empty file, so tests that
        // care about existence ask QFile::exists instead.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void WriteFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(name);
        // QFile does not create folders, so the cache folder must exist by now. A fatal failure
        // here returns from this helper, not from the calling test.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Must stay declared before shop, whose initializer calls it. Both are built before SetUp
    // runs, which already needs the shop.
    std::shared_ptr<TFixturePlatform> platform = std::make_shared<TFixturePlatform>(QStringLiteral("Jop"));
    IShopItemPtr shop = platform->AddShop(QStringLiteral("京东店铺"));
};

// The file name is the MD5 of "GoodsCache@", the platform name, "_" and the shop name, taken over
// UTF-8 bytes. Changing the prefix or the encoding would orphan the cache files already on disk.
TEST_F(GoodsServiceTest, EachShopHasItsOwnCacheFileNamedByDigest)
{
    const IShopItemPtr other = platform->AddShop(QStringLiteral("另一家"), 2);
    auto top = std::make_shared<TFixturePlatform>(QStringLiteral("Top"));
    // Same shop name on another platform: the platform part of the hashed text alone has to keep
    // the two files apart.
    const IShopItemPtr sameAccount = top->AddShop(QStringLiteral("京东店铺"));

    const QString file = FileOf(shop);
    const QByteArray digest =
        QCryptographicHash::hash(QStringLiteral("GoodsCache@Jop_京东店铺").toUtf8(), QCryptographicHash::Md5).toHex();
    EXPECT_EQ(file, TAppPaths::CacheDir() + QStringLiteral("/Skus/") + QString::fromLatin1(digest));
    // Sixteen digest bytes make 32 hex digits, in the lower case that toHex writes, with no file
    // extension after them.
    static const QRegularExpression name(QStringLiteral("/[0-9a-f]{32}$"));
    EXPECT_TRUE(name.match(file).hasMatch()) << file.toStdString();
    EXPECT_NE(FileOf(other), file);
    EXPECT_NE(FileOf(sameAccount), file);
    EXPECT_TRUE(QFileInfo(file).dir().exists());
}

TEST_F(GoodsServiceTest, TheCacheRoundTripsThroughItsFile)
{
    {
        TCachedGoodsService service(shop);
        // Extra data kept beside the goods. It is written under "categories" in the same file and
        // handed back as LoadedExtras on the next load.
        service.SavedExtras = TJson::Parse(QByteArray(R"([{"id":"c1","name":"手机"}])"));
        EXPECT_EQ(service.GetCachedGoods(QStringLiteral("1")), nullptr);  // reads the missing file
        // A missing file counts as a finished load, so the refresh time is set. An unreadable file
        // leaves it at 0.
        EXPECT_NE(service.LastCacheRefreshTime().Value(), 0.0);
        service.CacheGoods(QStringLiteral("1"), Goods(shop, QStringLiteral("1"), 2));
        service.CacheGoods(QStringLiteral("2"), Goods(shop, QStringLiteral("2"), 0));
        EXPECT_NE(service.GetCachedGoods(QStringLiteral("1"))->GetCacheTime().Value(), 0.0);
    }
    // No save was asked for: the end of the scope above destroyed the service, and that wrote the
    // file.
    const QByteArray bytes = ReadFile(FileOf(shop));
    // The file opens with the three-byte UTF-8 mark, is indented by two spaces and has lastUpdate
    // as its first key. The mark is cut off with mid(3) before parsing.
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF{\n  \"lastUpdate\": \"")) << bytes.left(40).toStdString();
    const TJson root = TJson::Parse(bytes.mid(3));
    EXPECT_EQ(root["goodsList"].Count(), 2);
    EXPECT_EQ(root["categories"][0].ValueByName(QStringLiteral("name")), QStringLiteral("手机"));
    // Local form with exactly three digits of milliseconds and no zone suffix.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"))
                    .match(root.ValueByName(QStringLiteral("lastUpdate")))
                    .hasMatch());

    TCachedGoodsService reread(shop);
    // The constructor alone loads nothing that is checked here; this first lookup is what brings
    // the file's goods into memory.
    const IGoodsItemPtr first = reread.GetCachedGoods(QStringLiteral("1"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetName(), QStringLiteral("商品1"));
    EXPECT_EQ(reread.CachedCount(), 2);
    // The adapter is asked about staleness once for the load, not once per item or per lookup.
    EXPECT_EQ(reread.DirtyChecks, 1);
    EXPECT_EQ(reread.LoadedExtras, root["categories"]);
    const IGoodsSkuPtr sku = reread.FindGoodsSku(first, QStringLiteral("1-1"));
    ASSERT_NE(sku, nullptr);
    EXPECT_EQ(sku->GetOuterId(), QStringLiteral("OUT-1-1"));
    // The quantity equals the SKU's index in Goods, so 1 shows that the number itself survived the
    // file.
    EXPECT_EQ(sku->GetQuantity(), 1u);
    EXPECT_EQ(reread.FindGoodsSku(first, QStringLiteral("9-9")), nullptr);
    EXPECT_EQ(reread.GetCachedGoods(QStringLiteral("3")), nullptr);

    // Memory and file have to go together. If the file stayed, the next service for this shop
    // would load the discarded goods again.
    reread.ResetGoodsCache();
    EXPECT_FALSE(QFile::exists(FileOf(shop)));
    EXPECT_EQ(reread.CachedCount(), 0);
}

TEST_F(GoodsServiceTest, AStaleCacheIsThrownAwayWithItsFile)
{
    {
        TCachedGoodsService service(shop);
        service.CacheGoods(QStringLiteral("1"), Goods(shop, QStringLiteral("1"), 1));
    }
    // Without this check the null lookup below could come from a file that was never written, and
    // would prove nothing about staleness.
    ASSERT_TRUE(QFile::exists(FileOf(shop)));
    TCachedGoodsService stale(shop);
    stale.Dirty = true;  // what the base answers
    // The file does hold goods 1, so the null answer comes from the staleness check, which empties
    // the cache and removes the file.
    EXPECT_EQ(stale.GetCachedGoods(QStringLiteral("1")), nullptr);
    EXPECT_EQ(stale.CachedCount(), 0);
    EXPECT_FALSE(QFile::exists(FileOf(shop)));
}

// With no lastUpdate the load must still be remembered as done. If the second lookup read the file
// again, ItemsMade would rise from 3 to 6.
TEST_F(GoodsServiceTest, AFileWithoutLastUpdateIsReadOnce)
{
    WriteFile(FileOf(shop), R"({"goodsList":[{"id":"a"},{"id":"b"},{"id":"c"}]})");
    TCachedGoodsService service(shop);
    EXPECT_NE(service.GetCachedGoods(QStringLiteral("b")), nullptr);
    EXPECT_EQ(service.ItemsMade, 3);
    EXPECT_EQ(service.DirtyChecks, 1);
    service.GetCachedGoods(QStringLiteral("a"));
    EXPECT_EQ(service.ItemsMade, 3);
}

TEST_F(GoodsServiceTest, UnreadableFilesAreLoggedAndLeaveAnEmptyCache)
{
    QStringList lines;
    // The sink may be called from a thread other than the test's, so appending to the list is
    // guarded.
    std::mutex linesLock;
    TLog::SetLineSink([&](TLogLevel level, const QString &line) {
        std::lock_guard lock(linesLock);
        if (level == TLogLevel::Error)
            lines.append(line);
    });
    // The JSON breaks off inside the goods array, so parsing fails although the date before it is
    // well formed.
    WriteFile(FileOf(shop), "{\"lastUpdate\": \"2026-01-05T09:00:00.000\", \"goodsList\": [");
    {
        TCachedGoodsService service(shop);
        EXPECT_EQ(service.GetCachedGoods(QStringLiteral("1")), nullptr);
        EXPECT_EQ(service.LastCacheRefreshTime().Value(), 0.0);  // not parsed: read again next time
        EXPECT_EQ(service.GetCachedGoods(QStringLiteral("1")), nullptr);
    }
    // Flush comes first so that pending lines still reach the sink. The sink is then cleared
    // before any fatal check can return, because it holds references to this test's locals.
    TLog::Flush();
    TLog::SetLineSink(nullptr);
    // One error per lookup: a failed parse is not remembered, so both calls tried the file.
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("加载SKU缓存信息失败:")));
    // Nothing was cached, so the unreadable file is still there as it was.
    EXPECT_TRUE(ReadFile(FileOf(shop)).endsWith("\"goodsList\": ["));
}

// A time of exactly midnight is written as a bare date; anything else gets the time with
// milliseconds. Day 0 is 1899-12-30, so an empty TDateTime is written as that date.
TEST(GoodsCacheDateTest, TimesAreWrittenInTheFileFormAndReadBack)
{
    const TDateTime morning = TDateTime::FromQDateTime(QDateTime(QDate(2026, 1, 5), QTime(9, 0, 0, 123)));
    const TDateTime midnight = TDateTime::FromDate(QDate(2026, 1, 5));
    EXPECT_EQ(JsonDateTimeText(morning), QStringLiteral("2026-01-05T09:00:00.123"));
    EXPECT_EQ(JsonDateTimeText(midnight), QStringLiteral("2026-01-05"));
    EXPECT_EQ(JsonDateTimeText(TDateTime()), QStringLiteral("1899-12-30"));
    // This is about 0.09 ms short of midnight. Rounding to whole milliseconds carries into the
    // next day, whose zero time is then left out.
    EXPECT_EQ(JsonDateTimeText(TDateTime(0.999999999)), QStringLiteral("1899-12-31"));

    // The default is noon on 1899-12-31. It differs from 0.0, so a text that really means day 0
    // can be told from a text that was refused.
    const TDateTime def(1.5);
    const auto read = [&def](const char *text) {
        TJson root = TJson::Object();
        root.Set(QStringLiteral("t"), TJson(QString::fromUtf8(text)));
        return JsonDateTime(root, QStringLiteral("t"), def);
    };
    EXPECT_EQ(read("2026-01-05T09:00:00.123").ToQDateTime(), QDateTime(QDate(2026, 1, 5), QTime(9, 0, 0, 123)));
    EXPECT_EQ(read("2026-01-05").Value(), midnight.Value());
    // Reading is looser than writing: a space may stand for the T, and the milliseconds may be
    // absent.
    EXPECT_EQ(read("2026-01-05 09:00:00").ToQDateTime(), QDateTime(QDate(2026, 1, 5), QTime(9, 0)));
    EXPECT_EQ(read("1899-12-30").Value(), 0.0);
    EXPECT_EQ(read("2026-13-05").Value(), def.Value());
    // A bad time spoils the whole value. The valid date in front of it is not kept, and the
    // default comes back instead.
    EXPECT_EQ(read("2026-01-05T25:00:00.000").Value(), def.Value());
    EXPECT_EQ(read("").Value(), def.Value());
}

TEST_F(GoodsServiceTest, AUtf16FileIsReadByItsByteOrderMark)
{
    const QString text = QStringLiteral(R"({"lastUpdate":"2026-01-05","goodsList":[{"id":"宝贝"}]})");
    // FF FE marks UTF-16 with the low byte first, so the loop appends each code unit's low byte
    // before its high byte. U+5B9D, for example, becomes 9D 5B.
    QByteArray bytes("\xFF\xFE");
    for (const QChar c : text)
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    WriteFile(FileOf(shop), bytes);
    TCachedGoodsService service(shop);
    // The id is not ASCII, so the lookup succeeds only if the bytes were decoded with the right
    // encoding and byte order.
    EXPECT_NE(service.GetCachedGoods(QStringLiteral("宝贝")), nullptr);
}

// An adapter's item that has nothing to store.
class TSilentGoodsItem : public TBaseGoodsItem {
public:
    using TBaseGoodsItem::TBaseGoodsItem;
    // Leaves the JSON object it was given untouched, which the service has to tell from an item
    // with data.
    void ToJson(TJson &) const override {}
};

TEST_F(GoodsServiceTest, ACacheWhoseItemsWriteNothingLeavesTheFileAlone)
{
    WriteFile(FileOf(shop), "old");
    {
        TCachedGoodsService service(shop);
        service.CacheGoods(QStringLiteral("x"), std::make_shared<TSilentGoodsItem>(shop, QStringLiteral("x")));
    }
    // The service held an item when it was destroyed, but there was nothing to write, so the
    // existing content was not replaced by an empty list.
    EXPECT_EQ(ReadFile(FileOf(shop)), QByteArray("old"));
    {
        TCachedGoodsService service(shop);
        // Removes the "old" file first, so what is read afterwards can only come from this
        // service.
        service.ResetGoodsCache();
        service.CacheGoods(QStringLiteral("x"), std::make_shared<TSilentGoodsItem>(shop, QStringLiteral("x")));
        service.CacheGoods(QStringLiteral("y"), Goods(shop, QStringLiteral("y"), 0));
    }
    const TJson root = TJson::Parse(ReadFile(FileOf(shop)).mid(3));
    ASSERT_EQ(root["goodsList"].Count(), 1);  // no empty element
    EXPECT_EQ(root["goodsList"][0].ValueByName(QStringLiteral("id")), QStringLiteral("y"));
}

// Rows are page size, item count and expected pages. 101 items at 50 per page need a third page
// for the last one, and a size of zero or below gives 0 pages.
TEST_F(GoodsServiceTest, PageCountRoundsUpAndNeverDividesByZero)
{
    TCachedGoodsService service(shop);
    const std::tuple<int, int, int> cases[] = {{50, 0, 0}, {50, 1, 1},   {50, 100, 2}, {50, 101, 3},
                                               {20, 41, 3}, {0, 100, 0}, {-5, 100, 0}};
    for (const auto &[size, count, pages] : cases) {
        service.PageSizeValue = size;
        EXPECT_EQ(service.GetPageCount(count), pages) << size << " / " << count;
    }
}

TEST_F(GoodsServiceTest, SkusByOuterIdsSearchTheFirstPageAndCacheTheListedGoods)
{
    TCachedGoodsService service(shop);
    // The null entry shows that the output is cleared even when the search ends early: an empty
    // goods code never reaches the listing.
    std::vector<IGoodsSkuPtr> skus{nullptr};
    service.GetSkusByOuterIds(QString(), QStringLiteral("S"), skus);
    EXPECT_TRUE(skus.empty());
    EXPECT_EQ(service.ListCalls, 0);

    // The listing puts an exact match, an empty code and a match in another case side by side, so
    // one answer serves the different SKU searches below.
    service.Listing = [this](int &total) -> IGoodsListPtr {
        total = 2;
        auto list = std::make_shared<TBaseGoodsList>(shop);
        auto a = Goods(shop, QStringLiteral("A"), 0);
        a->AddSku(QStringLiteral("a1"), QStringLiteral("RED"));
        a->AddSku(QStringLiteral("a2"), QString());
        a->AddSku(QStringLiteral("a3"), QStringLiteral("red"));
        auto b = Goods(shop, QStringLiteral("B"), 0);
        b->AddSku(QStringLiteral("b1"), QStringLiteral("RED"));
        list->Add(a);
        list->Add(b);
        return list;
    };
    // The first code goes into the listing's query, the second picks SKUs from the goods returned.
    // The comparison is case-sensitive: a1 and b1 match "RED", a3 with "red" does not.
    service.GetSkusByOuterIds(QStringLiteral("G-100"), QStringLiteral("RED"), skus);
    EXPECT_EQ(service.LastQuery, QStringLiteral("outer_id=G-100"));
    EXPECT_EQ(service.LastPage, 1);
    EXPECT_EQ(service.LastStates, GoodsStates({TGoodsState::gsOnSale}));
    EXPECT_TRUE(service.LastRefresh);
    ASSERT_EQ(skus.size(), 2u);
    EXPECT_EQ(skus[0]->GetId(), QStringLiteral("a1"));
    EXPECT_EQ(skus[1]->GetId(), QStringLiteral("b1"));
    // The search has a side effect: the goods it listed are now in the cache under their ids.
    EXPECT_NE(service.GetCachedGoods(QStringLiteral("A")), nullptr);
    EXPECT_NE(service.GetCachedGoods(QStringLiteral("B")), nullptr);

    // An empty SKU code is not a wildcard. It matches just the SKU whose own outer id is empty,
    // a2.
    service.GetSkusByOuterIds(QStringLiteral("G-100"), QString(), skus);
    ASSERT_EQ(skus.size(), 1u);
    EXPECT_EQ(skus[0]->GetId(), QStringLiteral("a2"));

    // Goods A and B with their RED SKUs are still cached, yet the answer is empty: the search does
    // not fall back to the cache, and the previous result is cleared.
    service.Listing = nullptr;
    service.GetSkusByOuterIds(QStringLiteral("G-404"), QStringLiteral("RED"), skus);
    EXPECT_TRUE(skus.empty());
}

// A lookup must leave the item as it found it. An item without a SKU list answers null and still
// has none afterwards, and a null item is accepted too.
TEST_F(GoodsServiceTest, FindGoodsSkuDoesNotMakeASkuList)
{
    TCachedGoodsService service(shop);
    const auto bare = std::make_shared<TCachedGoodsItem>(shop, QStringLiteral("bare"));
    EXPECT_EQ(service.FindGoodsSku(bare, QStringLiteral("1")), nullptr);
    EXPECT_FALSE(bare->HasSkus());
    EXPECT_EQ(service.FindGoodsSku(nullptr, QStringLiteral("1")), nullptr);
}

TEST_F(GoodsServiceTest, TenThousandGoodsComeBackWithEverySkuFound)
{
    constexpr int GoodsCount = 10000, SkusPerGoods = 3;
    {
        TCachedGoodsService service(shop);
        for (int i = 0; i < GoodsCount; ++i) {
            // Ids run from 600000000 to 600009999, all distinct, so the cached count must equal
            // the number of goods.
            const QString id = QString::number(600000000 + i);
            service.CacheGoods(id, Goods(shop, id, SkusPerGoods));
        }
        EXPECT_EQ(service.CachedCount(), GoodsCount);
    }
    TCachedGoodsService reread(shop);
    int found = 0;
    for (int i = 0; i < GoodsCount; ++i) {
        const QString id = QString::number(600000000 + i);
        const IGoodsItemPtr item = reread.GetCachedGoods(id);
        ASSERT_NE(item, nullptr) << i;
        for (int s = 0; s < SkusPerGoods; ++s) {
            const IGoodsSkuPtr sku = reread.FindGoodsSku(item, id + u'-' + QString::number(s));
            // Comparing the outer id as well catches a lookup that returns some other SKU. The
            // total to reach is 10000 * 3 = 30000.
            if (sku && sku->GetOuterId() == QStringLiteral("OUT-") + id + u'-' + QString::number(s))
                ++found;
        }
    }
    EXPECT_EQ(found, GoodsCount * SkusPerGoods);
    // Ten thousand lookups made each item once, so the file was loaded a single time.
    EXPECT_EQ(reread.ItemsMade, GoodsCount);
}

TEST_F(GoodsServiceTest, ThreadsCacheAndLookUpAtOnce)
{
    TCachedGoodsService service(shop);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Each thread has its own range, 0-499, 1000-1499 and so on. No id is cached
                // twice, and 4 * 500 must give exactly 2000.
                const QString id = QString::number(t * 1000 + i);
                service.CacheGoods(id, Goods(shop, id, 1));
                // A fatal failure inside the lambda ends this thread's loop only; the join and the
                // count below still run.
                ASSERT_NE(service.GetCachedGoods(id), nullptr);
            }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(service.CachedCount(), 2000);
}

} // namespace
