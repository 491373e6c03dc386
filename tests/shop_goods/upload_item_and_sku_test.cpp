// The stock upload against vendor-sim's Taobao, JD and 1688 shops: each shop takes its percentage of the
// stock (whole pieces), zero and negative stock are skipped with their lines, refusals are logged and
// counted, the marketplace keeps only what it accepted, and the run uses the selection up.
#include "shop_goods_test.h"

#include "items/shop_goods/upload_item_and_sku_controller.h"
#include "vendor_sim/jd_orders.h"
#include "vendor_sim/taobao_orders.h"

#include <QStringList>

namespace {

const QString TaobaoNick = QString::fromUtf8(SimTaobao::Nick);
const QString JdNick = QString::fromUtf8(SimJd::ShopName);
const QString AopNick = QString::fromLatin1(SimAli1688::Nick);
// The simulated goods each marketplace lists under these outer ids.
const qint64 TaobaoSku = TSimTaobaoOrders::FirstSkuId + 3;  // item 1 (G0001), its first SKU (G0001-0)
// The SKU id is the ware id with one more digit: 10000001 × 10 + 1 = 100000011.
const qint64 JdSku = TSimJdOrders::FirstWareId * 10 + 1;    // ware NO-10000001, its SKU SKU-100000011

// Keeps one controller for the whole test and reads results from the simulator's state, so an
// assertion sees what the marketplace holds and not what the controller reports.
class UploadItemAndSkuTest : public ShopGoodsTest {
protected:
    // Built on first use, because the database is open only after SetUp. Later calls return the
    // same controller, so chosen shops and percentages carry over from one run to the next.
    TUploadItemAndSkuController &Upload()
    {
        if (!controller)
            controller = std::make_unique<TUploadItemAndSkuController>(Db(), User);
        return *controller;
    }
    // Gives 0 for a nick that is not listed. The tests call Prepare before they look up a shop.
    qint64 ShopId(const QString &nick)
    {
        for (const TUploadShopRow &row : Upload().Shops())
            if (row.Nick == nick)
                return row.ShopId;
        return 0;
    }
    // ToggleShop flips the choice, so a second call for the same shop would take it out again. A
    // failed ASSERT here ends this helper only, not the test that called it.
    void Choose(const QString &nick, const QString &percent)
    {
        Upload().ToggleShop(ShopId(nick));
        ASSERT_TRUE(Upload().SetPercent(ShopId(nick), percent));
    }
    // The observer's pieces are joined as they come and split at the line breaks, with empty parts
    // dropped, so an index into the result is the position of a real line. The stop flag stays
    // false throughout.
    QStringList Run(bool forceZero = false)
    {
        QString log;
        TUploadItemAndSkuController::TObserver observer;
        observer.Log = [&log](const QString &line) { log += line; };
        std::atomic<bool> stop{false};
        Upload().Run(observer, stop, forceZero);
        return log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    // Gives -1 when the simulator holds no quantity for the SKU, which keeps "nothing was stored"
    // apart from a stored 0.
    qint64 TaobaoQuantity(qint64 sku) { return SimShop(QStringLiteral("taobao"), SimTaobao::ShopId)["quantities"].IntByName(QString::number(sku), -1); }
    qint64 JdQuantity(qint64 sku) { return SimShop(QStringLiteral("jd"), SimJd::ShopId)["stock"].IntByName(QString::number(sku), -1); }
    // The 1688 stocks are a list and not a map by SKU, so the scan goes on to the end and the
    // latest entry for the spec wins. Without an entry the result is -1.
    qint64 AopQuantity(const QString &spec)
    {
        const TJson stocks = SimShop(QStringLiteral("ali1688"), SimAli1688::ShopId)["stocks"];
        qint64 last = -1;
        for (int i = 0; i < stocks.Count(); ++i)
            if (stocks[i].ValueByName(QStringLiteral("specId")) == spec)
                last = stocks[i].IntByName(QStringLiteral("quantity"));
        return last;
    }

    std::unique_ptr<TUploadItemAndSkuController> controller;
};

// Three SKUs are offered to three shops, which makes nine attempts. Each SKU exists in one shop,
// so three succeed and six end as not found.
TEST_P(UploadItemAndSkuTest, EachShopTakesItsShareOfTheStockThroughItsGoodsService)
{
    Upload().Prepare();
    Choose(TaobaoNick, QStringLiteral("50"));
    Choose(JdNick, QStringLiteral("150"));
    Choose(AopNick, QStringLiteral("100"));
    SelectedSku(QStringLiteral("G0001"), QStringLiteral("G0001-0"), 7);
    SelectedSku(QStringLiteral("NO-10000001"), QStringLiteral("SKU-100000011"), 7);
    SelectedSku(QStringLiteral("TX-001"), QStringLiteral("TX-001-RM"), 7);

    const QStringList log = Run();

    // 7 × 50 % = 3 at Taobao; 7 × 150 % = 10 at JD; 7 at 1688. Each SKU is found in its own shop only.
    EXPECT_EQ(TaobaoQuantity(TaobaoSku), 3);
    EXPECT_EQ(JdQuantity(JdSku), 10);
    EXPECT_EQ(AopQuantity(QStringLiteral("sp-tx-red-m")), 7);
    EXPECT_EQ(Upload().Uploaded(), 3);
    EXPECT_EQ(Upload().Failed(), 6);  // each SKU is missing in the two other shops
    // The leading number is the SKU's place in the run, not the shop's: G0001-0 is 1 in every
    // shop, and the JD SKU below is 2. After the SKU id comes the quantity that was sent, here 3.
    EXPECT_TRUE(log.contains(QStringLiteral("1----------%1----------G0001----------G0001-0----------%2----------3----------库存修改成功")
                                 .arg(TaobaoNick)
                                 .arg(TaobaoSku)))
        << log.join(u'\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("2----------%1----------NO-10000001----------SKU-100000011----------上传失败:对应的商品未找到。").arg(TaobaoNick)));
    EXPECT_EQ(log.last(), QStringLiteral("====================操作完成===================="));
    // The run used the selection up.
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_item_sku WHERE top_xuanzhong = 1 OR top_lock_uid <> ''")), QStringLiteral("0"));
    // The item carries its own flag and lock, so clearing the SKU rows alone would leave it
    // selected.
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_item WHERE top_xuanzhong = 1 OR top_lock_uid <> ''")), QStringLiteral("0"));
}

// The three SKUs cover a share that rounds down to zero, a negative total and a total of zero. The
// second half repeats the first case with zero forced.
TEST_P(UploadItemAndSkuTest, ZeroAndNegativeStockAreSkippedUnlessZeroIsForced)
{
    Upload().Prepare();
    Choose(TaobaoNick, QStringLiteral("50"));
    Choose(JdNick, QStringLiteral("100"));
    SelectedSku(QStringLiteral("G0001"), QStringLiteral("G0001-0"), 1);  // 50 % of 1 is 0 at Taobao
    SelectedSku(QStringLiteral("G0001"), QStringLiteral("G0001-1"), -2);
    SelectedSku(QStringLiteral("G0001"), QStringLiteral("G0001-2"), 0);

    const QStringList log = Run();
    EXPECT_EQ(log.value(0), QStringLiteral("1----------%1----------G0001----------G0001-0----------库存为0不上传,自动跳过,避免商品自动下架").arg(TaobaoNick));
    // At JD the share is 1 × 100 % = 1, so the zero rule does not apply and the search for the
    // goods runs; it fails because G0001 belongs to Taobao.
    EXPECT_EQ(log.value(1), QStringLiteral("1----------%1----------G0001----------G0001-0----------上传失败:对应的商品未找到。").arg(JdNick));
    // A negative total gives a single line without a shop name, as it is turned down once for the
    // SKU and not once per shop.
    EXPECT_EQ(log.value(2), QStringLiteral("2----------库存总数小于0不上传,自动跳过"));
    EXPECT_EQ(log.value(3), QStringLiteral("3----------%1----------G0001----------G0001-2----------库存为0不上传,自动跳过,避免商品自动下架").arg(TaobaoNick));
    // JD does not list this SKU either, yet the line speaks of zero stock: the zero check comes
    // before the search for the goods.
    EXPECT_EQ(log.value(4), QStringLiteral("3----------%1----------G0001----------G0001-2----------库存为0不上传,自动跳过,避免商品自动下架").arg(JdNick));
    EXPECT_EQ(sim.CountFor(QStringLiteral("TaobaoItemQuantityUpdate")), 0);

    // Forced, the 0 goes to the marketplace (which takes the item off sale).
    SelectedSku(QStringLiteral("G0001"), QStringLiteral("G0001-0"), 1);
    TAqApi q(Db());
    // Leaves G0001-0 as the only selected SKU for the forced run.
    q.SetSql(QStringLiteral("UPDATE top_item_sku SET top_xuanzhong = 0, top_lock_uid = '' WHERE top_outer_sid <> 'G0001-0'")).ExecSql();
    // This second toggle takes JD out again, so the forced run goes to Taobao alone, still at 50
    // %.
    Upload().ToggleShop(ShopId(JdNick));
    Run(true);
    // Had nothing arrived, this would be -1, so 0 proves that the forced quantity was stored.
    EXPECT_EQ(TaobaoQuantity(TaobaoSku), 0);
}

TEST_P(UploadItemAndSkuTest, ARefusalIsLoggedAndTheMarketplaceKeepsWhatItHad)
{
    // A running promotion forbids stock changes of the Taobao item.
    sim.WithState([](TSimState &state) {
        // The wide time window keeps the rule in force on whatever day the test runs.
        TJson rules = TJson::Parse(QByteArray(R"({"effec":true,"rules":[{"type":"库存禁止修改规则","message":"大促锁定",
            "startTime":"2020-01-01 00:00:00","endTime":"2099-01-01 00:00:00"}]})"));
        state.data.ForcePath(QStringLiteral("taobao.shops.%1").arg(SimTaobao::ShopId)).Set(QStringLiteral("promotionRules"), rules);
    });
    Upload().Prepare();
    Choose(TaobaoNick, QStringLiteral("100"));
    SelectedSku(QStringLiteral("G0001"), QStringLiteral("G0001-0"), 9);
    const QStringList log = Run();
    EXPECT_EQ(Upload().Failed(), 1);
    EXPECT_EQ(Upload().Uploaded(), 0);
    // Must be an ASSERT, since first() on an empty list is not allowed.
    ASSERT_FALSE(log.isEmpty());
    // Compares only the start of the line; the rest of the refusal text is left open.
    EXPECT_TRUE(log.first().startsWith(QStringLiteral("1----------%1----------G0001----------G0001-0----------上传失败:不能修改商品").arg(TaobaoNick)))
        << log.first().toStdString();
    // The shop had no quantity before the run, so -1 shows that the refused 9 was not kept.
    EXPECT_EQ(TaobaoQuantity(TaobaoSku), -1);
}

TEST_P(UploadItemAndSkuTest, AStopBeforeTheRunLeavesEveryShopUntouched)
{
    Upload().Prepare();
    Choose(TaobaoNick, QStringLiteral("100"));
    SelectedSku(QStringLiteral("G0001"), QStringLiteral("G0001-0"), 4);
    QString log;
    TUploadItemAndSkuController::TObserver observer;
    observer.Log = [&log](const QString &line) { log += line; };
    // Set before Run begins, so the SKU must not be tried even once.
    std::atomic<bool> stop{true};
    Upload().Run(observer, stop);
    // Compares the whole log, so a line about the SKU ahead of the closing one would fail the
    // test.
    EXPECT_EQ(log, TUploadItemAndSkuController::Finished);
    EXPECT_EQ(sim.CountFor(QStringLiteral("TaobaoItemQuantityUpdate")), 0);
    // The selection is used up all the same.
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_item_sku WHERE top_xuanzhong = 1")), QStringLiteral("0"));
}

TEST_P(UploadItemAndSkuTest, APercentageMustBeAWholeNumberOfAtLeastZero)
{
    Upload().Prepare();
    const qint64 id = ShopId(TaobaoNick);
    ASSERT_NE(id, 0);
    EXPECT_EQ(Upload().Shops().first().Percent, 100);  // a new shop offers all of its stock
    struct TPercentCase { const char *text; bool ok; int stored; };
    // The order matters: a rejected text must leave the value stored before it, so the three bad
    // ones after "150" still expect 150. The last case shows that blanks around the number are
    // accepted.
    const TPercentCase cases[] = {{"150", true, 150}, {"abc", false, 150}, {"-5", false, 150}, {"12.5", false, 150}, {" 0 ", true, 0}};
    for (const TPercentCase &c : cases) {
        QString error;
        EXPECT_EQ(Upload().SetPercent(id, QString::fromUtf8(c.text), &error), c.ok) << c.text;
        // The error text must be empty exactly when the percentage was accepted.
        EXPECT_EQ(error.isEmpty(), c.ok) << c.text;
        EXPECT_EQ(Value(QStringLiteral("SELECT top_upload_percent FROM top_shop WHERE top_shop_id = %1").arg(id)), QString::number(c.stored)) << c.text;
    }
    // Fractions are cut off and not rounded: 7 × 150 / 100 = 10.5 gives 10, and 7 × 50 / 100 = 3.5
    // gives 3.
    EXPECT_EQ(TUploadItemAndSkuController::QuantityFor(7, 150), 10);
    EXPECT_EQ(TUploadItemAndSkuController::QuantityFor(7, 50), 3);
}

VELMORA_DB_TEST_SUITE(UploadItemAndSkuTest);

}  // namespace
