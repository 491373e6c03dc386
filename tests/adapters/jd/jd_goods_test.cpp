// A JD shop's goods against vendor-sim: the ware pages and their search names, a ware's states and weight
// read and written back, the SKU pages of a ware, a SKU found without reading the ware's other SKUs, the
// category attributes kept in the cache file, the dirty check of the goods cache with its signal, and
// the stock pushed to JD.
#include "adapters/jd/jd_goods.h"
#include "jd_sim_shop.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_sku_list.h"
#include "platform/goods/goods_spec.h"
#include "platform/helpers/local_settings.h"
#include "platform/session/platform_runtime.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Records the named signals and leaves the rest to the runtime that was installed before.
class TSignalRecorder : public TPlatformRuntime {
public:
    // FNext is bound in the initialiser list, before the body installs this object. Taking the
    // current runtime after Install would hand back the recorder itself, and each forwarded call
    // would recurse.
    TSignalRecorder() : FNext(TPlatformRuntime::Current()) { TPlatformRuntime::Install(this); }
    // Install was given a raw pointer to this object, so the recorder withdraws it before its
    // memory goes away.
    ~TSignalRecorder() override { TPlatformRuntime::Install(nullptr); }
    void Signal(const QString &name, const TJson &params) override
    {
        {
            // The inner block ends the lock before the signal is passed on. std::mutex is not
            // recursive, so a receiver that raises another signal on the same thread would
            // otherwise lock it twice.
            std::lock_guard lock(FLock);
            FNames << name;
        }
        FNext.Signal(name, params);
    }
    qint64 Delay(std::function<void()> job, qint64 delayMs) override { return FNext.Delay(std::move(job), delayMs); }
    bool ClearJob(qint64 handle) override { return FNext.ClearJob(handle); }
    void RunInMainThread(const std::function<void()> &call) override { FNext.RunInMainThread(call); }
    THttpResult HttpGet(const QString &url) override { return FNext.HttpGet(url); }
    // Counts exact matches since construction and never resets, so a test compares running totals:
    // 1 after the first signal, 2 after the second.
    int Count(const QString &name)
    {
        std::lock_guard lock(FLock);
        return int(FNames.count(name));
    }

private:
    // A reference, not a copy: the runtime installed earlier has to outlive the recorder.
    TPlatformRuntime &FNext;
    std::mutex FLock;
    QStringList FNames;
};

// Tests here judge the goods service by two things: what it returns, and which requests the
// simulator counted. Many assertions are about calls that must not happen, so the request log is
// emptied at well-chosen points.
class JdGoodsTest : public JdShopSimTest {
protected:
    void SetUp() override
    {
        JdShopSimTest::SetUp();
        // The settings file lies in the test's own temporary directory, so a test that turns on
        // Trade.Jd.UseGoodsCache leaves nothing behind for the next one.
        settings = std::make_unique<TLocalSettings>(QDir(dir.path()).filePath(QStringLiteral("config.settings")));
        TLocalSettings::SetCurrent(settings.get());
        goods = shop->GetGoodsService();
        ASSERT_TRUE(goods);
        // Wares cached earlier would hide the first fetch that tests count. The log is cleared
        // after this, so requests made during set-up do not count either.
        goods->ResetGoodsCache();
        sim.ClearRequests();
    }
    void TearDown() override
    {
        // The service goes first, while the settings still exist. The current-settings pointer is
        // then set to null before the object it points to is destroyed, so that it never dangles.
        goods.reset();
        TLocalSettings::SetCurrent(nullptr);
        settings.reset();
        JdShopSimTest::TearDown();
    }
    // A page of JD SKUs of one ware.
    static TJson SkuPage(int count, int first = 0)
    {
        TJson data = TJson::Array();
        for (int i = 0; i < count; ++i) {
            TJson sku = TJson::Object();
            // The offset keeps ids distinct across pages: SkuPage(20, 20) yields 800020 to 800039.
            // A count of 0 yields an empty data array inside the same page envelope, which is how
            // a test plays an empty last page.
            sku.Add("skuId", QString::number(800000 + first + i));
            sku.Add("skuName", QStringLiteral("款 %1").arg(first + i));
            sku.Add("stockNum", 1);
            data.Add(std::move(sku));
        }
        TJson page = TJson::Object();
        page.Add("data", std::move(data));
        TJson reply = TJson::Object();
        reply.Add("page", std::move(page));
        return reply;
    }

    QTemporaryDir dir;
    std::unique_ptr<TLocalSettings> settings;
    IGoodsServicePtr goods;
};

TEST_F(JdGoodsTest, AWarePageSendsTheSearchUnderJdsNames)
{
    int total = 0;
    // The filter is a query string whose keys are translated: goods_name becomes searchKey with
    // searchField [title], outer_id becomes itemNum, and brandId keeps its name.
    const IGoodsListPtr page = goods->ListGoods(QStringLiteral("goods_name=连衣裙&outer_id=NO-10000001&brandId=7"), 1, 0, false, total);
    const TJson sent = Sent("JingdongWareReadSearchWare4Valid");
    EXPECT_EQ(sent.ValueByName("searchKey"), QStringLiteral("连衣裙"));
    EXPECT_EQ(sent.ValueByName("searchField"), "[title]");
    EXPECT_EQ(sent.ValueByName("itemNum"), "NO-10000001");
    EXPECT_EQ(sent.ValueByName("brandId"), "7");
    // The filter names neither a status nor a page size, so this value and the 50 below are
    // supplied by the service.
    EXPECT_EQ(sent.IntByName("wareStatusValue"), 8);
    EXPECT_EQ(sent.IntByName("pageSize"), 50);
    EXPECT_TRUE(sent.ValueByName("field").endsWith(QStringLiteral(",props,outerId")));
    ASSERT_TRUE(page);
    EXPECT_EQ(total, 1);
    EXPECT_EQ(page->GetItems(0)->GetId(), "10000001");
    // Every ware of the shop, a page of 50.
    EXPECT_TRUE(goods->ListGoods(QString(), 1, 0, false, total));
    EXPECT_EQ(total, 50);
    // No match gives a null list, not an empty one, so callers must test the pointer before
    // reading items. The total is still written, going from 50 to 0.
    EXPECT_FALSE(goods->ListGoods(QStringLiteral("goods_name=不存在的商品"), 1, 0, false, total));
    EXPECT_EQ(total, 0);
}

TEST_F(JdGoodsTest, AWareInAuditWithItsWeightReadsAndWritesBackAsJdHasIt)
{
    // The fixed answer carries its one SKU inside skuList and pads the title with spaces, which
    // the name checks below depend on.
    SetJd(QStringLiteral("answers.JingdongWareReadSearchWare4Valid"),
          TJson::Parse(QByteArray(R"({"page":{"totalItem":1,"data":[{"wareId":"77","title":"  测试商品 ","wareStatus":514,
              "weight":1500,"length":10,"width":20,"height":3,"jdPrice":"12.50","stockNum":9,"categoryId":"1315",
              "skuList":[{"skuId":"7701","skuName":"测试商品 红色","stockNum":4}]}]}})")));
    int total = 0;
    const IGoodsListPtr page = goods->ListGoods(QString(), 1, 0, false, total);
    ASSERT_TRUE(page);
    const auto ware = std::dynamic_pointer_cast<TJdGoodsItem>(page->GetItems(0));
    ASSERT_TRUE(ware);
    // The qualified call bypasses virtual dispatch, so this checks the trimmed name of the base
    // class whatever a derived class returns.
    EXPECT_EQ(ware->TBaseGoodsItem::GetName(), QStringLiteral("测试商品"));
    EXPECT_TRUE(HasGoodsState(ware->GetStates(), TGoodsState::gsAuditing));
    // JD's weight is divided by 1000 on reading, 1500 to 1.5, and multiplied back by ToJson. The
    // volume is the plain product of the sides, 10 x 20 x 3 = 600.
    EXPECT_DOUBLE_EQ(ware->GetWeight(), 1.5);
    EXPECT_DOUBLE_EQ(ware->GetVolume(), 600.0);
    ASSERT_EQ(ware->GetSkus()->GetCount(), 1);
    EXPECT_EQ(ware->GetSkus()->GetItems(0)->GetName(), QStringLiteral("红色")) << "the title cut from the SKU's name";
    TJson written = TJson::Object();
    ware->ToJson(written);
    // The status number is not kept by a read and a write: this ware came with 514, was read as
    // auditing, and is written as 513.
    EXPECT_EQ(written.IntByName("wareStatus"), 513);
    EXPECT_EQ(written.IntByName("weight"), 1500);
    EXPECT_EQ(written["skuList"].Count(), 1);
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongSkuReadSearchSkuList")), 0) << "the SKUs came with the ware";
}

struct TSkuPagesCase {
    const char *name;
    std::vector<int> pages;  // entries per page JD answers
    int calls;
    int skus;
};

// A page with fewer than 20 entries ends the reading. A full page cannot show whether more follow,
// so one more is requested: {20, 0} costs two calls for 20 SKUs, and {20, 20, 3} costs three for
// 43.
const TSkuPagesCase SkuPagesCases[] = {
    {"AShortFirstPageEndsIt", {4}, 1, 4},
    {"AFullPageThenAnEmptyOne", {20, 0}, 2, 20},
    {"TwoFullPagesThenAShortOne", {20, 20, 3}, 3, 43},
};

class JdSkuPagesTest : public JdGoodsTest, public testing::WithParamInterface<TSkuPagesCase> {};

TEST_P(JdSkuPagesTest, TheWaresSkusAreReadPageByPage)
{
    TJson answers = TJson::Array();
    int first = 0;
    for (const int count : GetParam().pages) {
        // The array holds one reply per call, in order. For the last case the pages start at
        // offsets 0, 20 and 40, so no SKU id repeats and the count is the plain sum.
        answers.Add(SkuPage(count, first));
        first += count;
    }
    SetJd(QStringLiteral("answers.JingdongSkuReadSearchSkuList"), answers);
    int total = 0;
    const IGoodsItemPtr ware = goods->ListGoods(QStringLiteral("outer_id=NO-10000003"), 1, 0, false, total)->GetItems(0);
    EXPECT_EQ(ware->GetSkus()->GetCount(), GetParam().skus);
    const QList<TSimRequest> calls = sim.RequestsFor(QStringLiteral("JingdongSkuReadSearchSkuList"));
    ASSERT_EQ(calls.size(), GetParam().calls);
    for (int i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].params.IntByName("pageNo"), i + 1);
        EXPECT_EQ(calls[i].params.IntByName("pageSize"), 20);
        EXPECT_EQ(calls[i].params.ValueByName("wareId"), "10000003");
    }
    EXPECT_TRUE(ware->GetSkus()->GetItems(0)->GetCachedTime().IsSet());
}

INSTANTIATE_TEST_SUITE_P(Cases, JdSkuPagesTest, testing::ValuesIn(SkuPagesCases),
                         [](const testing::TestParamInfo<TSkuPagesCase> &i) { return std::string(i.param.name); });

TEST_F(JdGoodsTest, ASkuTheWareLacksIsMadeWithItsSaleAttributesAlone)
{
    const IGoodsItemPtr ware = goods->GetCachedGoods(QStringLiteral("10000002"));
    ASSERT_TRUE(ware);
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongWareReadFindWareById")), 1);
    // Comparing the pointers shows that the same object comes back, not an equal one read again.
    EXPECT_EQ(goods->GetCachedGoods(QStringLiteral("10000002")), ware) << "cached";
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongWareReadFindWareById")), 1);
    // The ware was loaded without its SKUs, so the lookup asks JD for this single id with three
    // fields and builds the SKU from the answer.
    const IGoodsSkuPtr sku = goods->FindGoodsSku(ware, QStringLiteral("100000023"));
    ASSERT_TRUE(sku);
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongSkuReadSearchSkuList")), 0) << "the ware's other SKUs are not read";
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongSkuReadFindSkuById")), 1);
    EXPECT_EQ(Sent("JingdongSkuReadFindSkuById").ValueByName("field"), "logo,saleAttrs,categoryId");
    const IGoodsSpecPtr spec = sku->GetSpec();
    ASSERT_EQ(spec->GetCount(), 2);
    EXPECT_EQ(spec->GetItems(0)->GetName(), QStringLiteral("颜色"));
    EXPECT_EQ(spec->GetItems(0)->GetValue(), QStringLiteral("蓝色"));
    EXPECT_EQ(std::dynamic_pointer_cast<TBaseGoodsSpec>(spec->GetItems(0))->GetTags().Values(QStringLiteral("color")), "1");
    EXPECT_EQ(spec->GetItems(1)->GetValue(), "M");
    EXPECT_EQ(sku->GetImage(), "jfs/t1/100000023.jpg");
    // The SKU built above is kept: a second lookup returns the same object, and the count of
    // single-SKU requests stays at 1.
    EXPECT_EQ(goods->FindGoodsSku(ware, QStringLiteral("100000023")), sku);
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongSkuReadFindSkuById")), 1);
    // Both attributes belong to one category, so naming them costs a single category request.
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongCategoryReadFindAttrsByCategoryIdUnlimitCate")), 1);
}

TEST_F(JdGoodsTest, CategoryAttributesComeBackFromTheCacheFileWithoutSequence)
{
    auto *jd = dynamic_cast<TJdGoodsService *>(goods.get());
    ASSERT_TRUE(jd);
    const IGoodsItemPtr ware = goods->GetCachedGoods(QStringLiteral("10000001"));
    const qint64 category = ware->GetCategory().toLongLong();
    // A ware is written to the file with its SKUs.
    ASSERT_TRUE(goods->FindGoodsSku(ware, QStringLiteral("100000011")));
    const TJdSkuProps attrs = jd->GetCategoryAttrs(category);
    ASSERT_EQ(attrs.size(), 2u);
    // The sequence number is present while the attributes come from JD. The file does not carry
    // it, so the same attribute reads 0 further down, and code using cached attributes cannot sort
    // by it.
    EXPECT_EQ(attrs[1].SeqNo, 2);
    EXPECT_EQ(Sent("JingdongCategoryReadFindAttrsByCategoryIdUnlimitCate").IntByName("attributeType"), 4);
    jd->SaveGoodsCache();
    // With the goods cache in use (otherwise the file counts as stale when it is read).
    settings->SetByPath(QStringLiteral("Trade.Jd.UseGoodsCache"), TJson(true));
    // Another life of the service reads the file.
    const IGoodsServicePtr again = NewJdGoodsService(shop);
    auto *next = dynamic_cast<TJdGoodsService *>(again.get());
    // Cleared after the second service is created, so the zero counts below cover its lookups
    // alone.
    sim.ClearRequests();
    ASSERT_TRUE(again->GetCachedGoods(QStringLiteral("10000001")));
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongWareReadFindWareById")), 0) << "read from the file";
    const TJdSkuProps read = next->GetCategoryAttrs(category);
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongCategoryReadFindAttrsByCategoryIdUnlimitCate")), 0);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[1].Name, QStringLiteral("尺码"));
    EXPECT_EQ(read[1].SeqNo, 0);
    EXPECT_EQ(read[1].PropType, TJdSkuPropType::sptSale);
    ASSERT_EQ(read[1].Feathers.size(), 1u);
    EXPECT_EQ(read[1].Feathers[0].first, "size");
}

TEST_F(JdGoodsTest, TheCacheIsDirtyWithoutTheSettingAndWithItWhenJdChangedASku)
{
    // Installed before the first refresh so that no dirty signal is missed, and gone at the end of
    // the test body, before TearDown releases the service.
    TSignalRecorder raised;
    goods->GetCachedGoods(QStringLiteral("10000001"));
    // Setting off: always stale, signalled, nothing asked of JD.
    goods->RefreshCache();
    EXPECT_EQ(raised.Count(QStringLiteral("Shop.Goods.Cache.Dirty")), 1);
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongSkuReadSearchSkuList")), 0);
    // On: stale only after a SKU changed on JD since the last refresh.
    settings->SetByPath(QStringLiteral("Trade.Jd.UseGoodsCache"), TJson(true));
    // Makes sure a ware is cached again, whatever the dirty refresh before it left behind.
    goods->GetCachedGoods(QStringLiteral("10000001"));
    goods->RefreshCache();
    const TJson asked = Sent("JingdongSkuReadSearchSkuList");
    // One entry is enough, since the check needs to know whether any SKU changed, not which. This
    // request spells the member page_size, unlike the pageSize of the paged SKU reading.
    EXPECT_EQ(asked.IntByName("page_size"), 1);
    EXPECT_EQ(asked.IntByName("pageNo"), 1);
    EXPECT_FALSE(asked.ValueByName("endModifiedTime").isEmpty());
    // Still 1 from the refresh with the setting off: JD reported no change, so the second refresh
    // raised nothing.
    EXPECT_EQ(raised.Count(QStringLiteral("Shop.Goods.Cache.Dirty")), 1);
    EXPECT_EQ(goods->GetCachedGoods(QStringLiteral("10000001"))->GetId(), "10000001");
    // The seller sets a stock: pushed to JD at once, and the next check finds the cache stale.
    const IGoodsSkuPtr sku = goods->FindGoodsSku(goods->GetCachedGoods(QStringLiteral("10000001")), QStringLiteral("100000011"));
    sku->SetQuantity(7);
    const TJson pushed = Sent("JingdongStockWriteUpdateSkuStock");
    EXPECT_EQ(pushed.ValueByName("skuId"), "100000011");
    EXPECT_EQ(pushed.IntByName("stockNum"), 7);
    EXPECT_EQ(sku->GetQuantity(), 7u);
    goods->RefreshCache();
    // The second signal comes from the stock written above, which the simulator now reports as a
    // changed SKU.
    EXPECT_EQ(raised.Count(QStringLiteral("Shop.Goods.Cache.Dirty")), 2);
}

TEST_F(JdGoodsTest, AStockForASkuIdThatIsNoNumberIsRefusedBeforeAnyCall)
{
    const IGoodsItemPtr ware = goods->GetCachedGoods(QStringLiteral("10000001"));
    const IGoodsSkuPtr sku = goods->FindGoodsSku(ware, QStringLiteral("100000012"));
    ASSERT_TRUE(sku);
    auto *jdSku = dynamic_cast<TJdGoodsSku *>(sku.get());
    // The SKU is first found under its valid id and then renamed, so the lookup succeeds and only
    // the stock update meets the bad id.
    jdSku->SetId(QStringLiteral("A-1"));
    sim.ClearRequests();
    // The id has to convert to a number before a request is built, so the exception comes first
    // and the count below stays 0.
    EXPECT_THROW(sku->SetQuantity(3), EShopException);
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongStockWriteUpdateSkuStock")), 0);
}

} // namespace
