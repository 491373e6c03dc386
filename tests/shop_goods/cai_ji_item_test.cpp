// The collection from vendor-sim's Taobao, JD and 1688 shops: a simulated product of each kind becomes an
// item row, its SKUs SKU rows and its pictures files; collecting again refreshes without losing what the
// seller keeps locally; the options are the seller's between runs.
#include "shop_goods_test.h"

#include "items/catalogue/item_pictures.h"
#include "data/items/item_api.h"
#include "data/query/aq_api.h"
#include "items/shop_goods/cai_ji_item_controller.h"
#include "runtime/app_paths.h"
#include "vendor_sim/taobao_goods_methods.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Half of the stored seller entry: tests expect rows to carry this nick, a bar and the platform
// code, as in CollectedNick + "|Top".
const QString CollectedNick = QString::fromUtf8(SimTaobao::Nick);

// Gives each test its own controller, settings file and picture folder. Run() drives one
// collection, and the tests then judge it by the database rows, the files on disk, the log text
// and the messages in informed.
class CaiJiItemTest : public ShopGoodsTest {
protected:
    void SetUp() override
    {
        ShopGoodsTest::SetUp();
        // A skip inside the base SetUp() returns only from that function, so without this check
        // the rest would go on with a database that was not set up.
        if (IsSkipped())
            return;
        // The path has to be known before the controller is built, since the constructor takes it.
        iniFile = QDir(dataDir.path()).filePath(QStringLiteral("setup.ini"));
        controller = std::make_unique<TCaiJiItemController>(Db(), iniFile);
        // The simulator serves the Taobao pictures itself; the JD and 1688 picture hosts stand here for the
        // marketplaces' CDNs: a file per address.
        controller->SetPictureFetcher([this](const QString &url, QString &error) {
            // Taobao pictures take the controller's own fetcher, so the byte comparison in the
            // first test covers a real download from the simulator.
            if (url.contains(QStringLiteral("/files/goods/taobao/")))
                return TCaiJiItemController::FetchThroughCache(url, error);
            fetchedElsewhere << url;
            // The hash turns an address with slashes and colons into a plain file name; the same
            // address gives the same file again, different ones stay apart.
            const QString file = QDir(cdnDir.path()).filePath(QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex()));
            QFile out(file);
            // An empty path tells the controller that no picture was fetched.
            if (!out.open(QIODevice::WriteOnly))
                return QString();
            // The address itself is the content, so no file is empty. The QFile closes as the
            // lambda returns, which puts the bytes on disk before the controller sees the path.
            out.write(url.toUtf8());
            return file;
        });
    }
    // The options are those passed in, not the saved ones: a test that wants the settings file to
    // count must hand over LoadOptions() itself. Log pieces are joined with nothing between them,
    // so line breaks in the result come from the controller.
    QString Run(const QString &keyword = QString(), TCaiJiOptions options = TCaiJiOptions{})
    {
        QString log;
        TCaiJiItemController::TObserver observer;
        observer.Log = [&log](const QString &text) { log += text; };
        observer.Inform = [this](const QString &text) { informed << text; };
        // Never set to true, so each run goes to its end.
        std::atomic<bool> cancel{false};
        controller->Run(keyword, options, observer, cancel);
        return log;
    }
    // Text that is not a number becomes 0, so an expected count of 0 is weaker evidence than any
    // other number.
    int Count(const QString &sql) { return Value(sql).toInt(); }

    QString iniFile;
    QTemporaryDir cdnDir;
    QStringList fetchedElsewhere, informed;
    // Declared last so that it is destroyed first: its fetcher captures this and uses cdnDir and
    // fetchedElsewhere.
    std::unique_ptr<TCaiJiItemController> controller;
};

TEST_P(CaiJiItemTest, AProductOfEachKindBecomesRowsAndPictureFiles)
{
    // A platform the collector does not handle. The run must log it as skipped and still collect
    // the other shops.
    ShopRow(QStringLiteral("门店"), QStringLiteral("NoShop"));
    const QString log = Run();

    // Taobao: 12 items with 3 SKUs each, keyed by their outer ids.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_item WHERE top_seller_nick = '%1|Top'").arg(CollectedNick)), SimTaobaoGoods::DefaultCount);
    EXPECT_EQ(Value(QStringLiteral("SELECT top_title FROM top_item WHERE top_outer_iid = 'G0001'")), QStringLiteral("牛仔裤 1号"));
    EXPECT_EQ(Value(QStringLiteral("SELECT top_num_iid FROM top_item WHERE top_outer_iid = 'G0001'")), QStringLiteral("600000000001"));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_item_sku WHERE top_outer_iid = 'G0001'")), SimTaobaoGoods::DefaultSkus);
    EXPECT_EQ(Value(QStringLiteral("SELECT top_properties_name FROM top_item_sku WHERE top_outer_sid = 'G0001-2'")), QStringLiteral("红色"));
    EXPECT_EQ(Value(QStringLiteral("SELECT top_bar_code FROM top_item_sku WHERE top_outer_sid = 'G0001-0'")), QStringLiteral("694000000000003"));
    // Without RealNum the first run leaves the local stock at 0, although the marketplace reports
    // 6 for this SKU.
    EXPECT_EQ(Value(QStringLiteral("SELECT top_real_num FROM top_item_sku WHERE top_outer_sid = 'G0001-0'")), QStringLiteral("0"));
    // JD: the wares by their item numbers, each with its SKUs; 1688: the products on sale.
    EXPECT_GT(Count(QStringLiteral("SELECT COUNT(*) FROM top_item WHERE top_seller_nick LIKE '%|Jop'")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_item_sku WHERE top_outer_iid = 'NO-10000001'")), 4);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_item WHERE top_seller_nick = 'aop-main|Aop'")), 4);
    // A SKU with two properties gets their values joined by a space, here colour and size.
    EXPECT_EQ(Value(QStringLiteral("SELECT top_properties_name FROM top_item_sku WHERE top_outer_sid = 'TX-001-RM'")), QStringLiteral("红色 M"));

    // The pictures of each kind are files in the picture folders, named as the rows say.
    for (const char *iid : {"G0001", "NO-10000001", "TX-001"}) {
        const QString name = Value(QStringLiteral("SELECT top_pic_name FROM top_item WHERE top_outer_iid = '%1'").arg(QLatin1String(iid)));
        // Checked apart from the file, because a path built from an empty name could be the folder
        // itself, which may well exist.
        EXPECT_FALSE(name.isEmpty()) << iid;
        EXPECT_TRUE(QFileInfo::exists(TItemPictures::FileOf(TItemPictureKind::Item, name))) << iid;
    }
    const QString skuPicture = Value(QStringLiteral("SELECT top_pic_name FROM top_item_sku WHERE top_outer_sid = 'G0001-0'"));
    // The part before the first dot is the marketplace's item id, the same value as top_num_iid
    // above.
    EXPECT_EQ(skuPicture, QStringLiteral("600000000001.4000000000003.jpg"));
    QFile served(TItemPictures::FileOf(TItemPictureKind::Sku, skuPicture));
    ASSERT_TRUE(served.open(QIODevice::ReadOnly));
    EXPECT_EQ(served.readAll(), SimTaobaoGoods::PictureBytes());
    EXPECT_FALSE(fetchedElsewhere.isEmpty());

    EXPECT_TRUE(log.contains(QStringLiteral("***************(门店) 店铺平台暂时不支持采集,自动跳过***************")));
    EXPECT_TRUE(log.contains(QStringLiteral("商品总数: %1").arg(SimTaobaoGoods::DefaultCount)));
    // The log counts from 1 while the simulator's items count from 0, so G0001, the second item,
    // is logged as 2.
    EXPECT_TRUE(log.contains(QStringLiteral("\r\n2-----商家编码(G0001)-----采集成功")));
    EXPECT_TRUE(log.endsWith(QStringLiteral("====================操作完成====================")));
}

TEST_P(CaiJiItemTest, CollectingAgainRefreshesAndKeepsTheLocalStockUnlessAsked)
{
    // Limits the run to this one shop, named by nick and platform code.
    controller->SetShop(CollectedNick, QStringLiteral("Top"));
    // An item of a shop whose nick holds this shop's nick is another shop's: this one is added beside it.
    TItemRecord other;
    other.OuterIid = QStringLiteral("G0002");
    other.Title = QStringLiteral("旧标题");
    // This nick begins with the collected one, so a plain substring search would wrongly take the
    // shop as already entered.
    other.SellerNick = CollectedNick + QStringLiteral("二店|Top");
    TItemApi().Insert(QStringLiteral("0"), other);
    Run();
    EXPECT_EQ(Value(QStringLiteral("SELECT top_seller_nick FROM top_item WHERE top_outer_iid = 'G0002'")),
              CollectedNick + QStringLiteral("二店|Top,") + CollectedNick + QStringLiteral("|Top"));
    // The title is refreshed even though the row was first stored for another shop.
    EXPECT_EQ(Value(QStringLiteral("SELECT top_title FROM top_item WHERE top_outer_iid = 'G0002'")), QStringLiteral("运动鞋 2号"));

    TAqApi q(Db());
    // Plays the seller's own stock count, a value the marketplace does not report, so that an
    // overwrite would show.
    q.SetSql(QStringLiteral("UPDATE top_item_sku SET top_real_num = 40 WHERE top_outer_sid = 'G0001-0'")).ExecSql();
    const QString again = Run();
    EXPECT_TRUE(again.contains(QStringLiteral("-----商家编码(G0002)-----更新成功")));
    EXPECT_EQ(Value(QStringLiteral("SELECT top_real_num FROM top_item_sku WHERE top_outer_sid = 'G0001-0'")), QStringLiteral("40"));
    // The second run found its own entry and did not append it again; the SKU count below shows
    // likewise that rows were updated, not doubled.
    EXPECT_EQ(Value(QStringLiteral("SELECT top_seller_nick FROM top_item WHERE top_outer_iid = 'G0001'")), CollectedNick + QStringLiteral("|Top"));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_item_sku WHERE top_outer_iid = 'G0001'")), SimTaobaoGoods::DefaultSkus);

    TCaiJiOptions options;
    options.RealNum = true;
    Run(QString(), options);
    // The marketplace's quantity of item 1's first SKU: (1 + 0) % 20 + 5.
    EXPECT_EQ(Value(QStringLiteral("SELECT top_real_num FROM top_item_sku WHERE top_outer_sid = 'G0001-0'")), QStringLiteral("6"));
}

TEST_P(CaiJiItemTest, TheKeywordMatchesTitlesAsTyped)
{
    // With one shop chosen, the count over the whole table is the number of Taobao matches alone.
    controller->SetShop(CollectedNick, QStringLiteral("Top"));
    Run(QStringLiteral("T恤"));
    // Items 0 and 8 are the T-shirts of the twelve.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_item")), 2);
    Run(QStringLiteral("t恤"));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_item")), 2);
}

TEST_P(CaiJiItemTest, ThePictureOptionsAreTheSellersBetweenRuns)
{
    // Nothing has been saved yet, so these are the defaults: both kinds of picture on, the
    // marketplace's quantity off.
    EXPECT_TRUE(controller->LoadOptions().ItemImg);
    EXPECT_TRUE(controller->LoadOptions().SkuImg);
    EXPECT_FALSE(controller->LoadOptions().RealNum);
    controller->SaveOption(TCaiJiItemController::ItemImgKey, false);
    controller->SaveOption(TCaiJiItemController::SkuImgKey, false);
    const TCaiJiOptions options = controller->LoadOptions();
    EXPECT_FALSE(options.ItemImg);
    EXPECT_FALSE(options.SkuImg);
    controller->SetShop(CollectedNick, QStringLiteral("Top"));
    Run(QString(), options);
    EXPECT_EQ(Value(QStringLiteral("SELECT top_pic_name FROM top_item WHERE top_outer_iid = 'G0001'")), QString());
    EXPECT_EQ(Value(QStringLiteral("SELECT top_pic_name FROM top_item_sku WHERE top_outer_sid = 'G0001-0'")), QString());
    // QDir also calls a folder empty when it does not exist, so this holds whether or not the run
    // created it.
    EXPECT_TRUE(QDir(TItemPictures::Folder(TItemPictureKind::Item)).isEmpty());
}

TEST_P(CaiJiItemTest, WithoutShopsTheSellerIsToldToAddOne)
{
    TAqApi q(Db());
    q.SetSql(QStringLiteral("DELETE FROM top_shop")).ExecSql();
    Run();
    // Comparing the whole list demands exactly one message, not merely that this one is among
    // them.
    EXPECT_EQ(informed, QStringList{TCaiJiItemController::NoShops});
}

struct TMergeCase {
    const char *name, *stored, *merged;
};
// Entries are separated by commas and read nick|platform. Adding abc on Top changes nothing when
// an entry is abc|Top or the bare abc; abcd|Top and abc|Jop are other shops, so abc|Top goes
// behind them. An empty list gets no leading comma.
const TMergeCase MergeCases[] = {
    {"empty", "", "abc|Top"},
    {"same_entry", "abc|Top", "abc|Top"},
    {"bare_nick_of_older_versions", "x|Jop,abc", "x|Jop,abc"},
    {"longer_nick_is_another_shop", "abcd|Top", "abcd|Top,abc|Top"},
    {"same_nick_elsewhere", "abc|Jop", "abc|Jop,abc|Top"},
};

TEST(CaiJiSellerNick, AShopIsAddedUnlessAnEntryNamesIt)
{
    for (const TMergeCase &c : MergeCases)
        EXPECT_EQ(TCaiJiItemController::MergedSellerNick(QString::fromUtf8(c.stored), QStringLiteral("abc"), QStringLiteral("Top")),
                  QString::fromUtf8(c.merged))
            << c.name;
}

// GoogleTest runs TEST_P bodies only for a suite that has been given parameters, so this line must
// name the fixture.
VELMORA_DB_TEST_SUITE(CaiJiItemTest);

}  // namespace
