/*
 * Gives each goods test a signed-in user, a running simulator and three simulated shops, then
 * takes them down again. SetUp starts the simulator first because the sign-in needs its port, and
 * adds the shop objects before their rows go into the shop table. SelectedSku seeds the catalogue
 * side that an upload reads, while SimShop reads the marketplace side, so a test can compare the
 * two.
 */
#include "shop_goods_test.h"

#include "data/items/item_api.h"
#include "data/items/item_sku_api.h"
#include "data/query/aq_api.h"
#include "data/shops/shop_api.h"
#include "data/table_api.h"
#include "runtime/app_paths.h"
#include "schema_test_support.h"

void ShopGoodsTest::SetUp()
{
    ShippedDbTest::SetUp();
    // A skipped base set-up leaves the shops null and the port 0; TearDown makes the same check
    // before touching them.
    if (IsSkipped())
        return;
    TableApiSession::SetUserIdSource([] { return User; });
    TAppPaths::SetDataDir(dataDir.path());
    TrustSimJdVouchers(caDir);
    port = sim.Start();
    ASSERT_NE(port, 0);
    session = SignInAtSim(port);
    TVlmHelper::GetCurrent().SetUserName(User);
    taobao = AddSimTaobaoShop();
    jd = AddSimJdShop();
    aop = AddSimAopShop();
    for (const IShopItemPtr &shop : {IShopItemPtr(taobao), IShopItemPtr(jd), IShopItemPtr(aop)})
        shop->GetGoodsService()->ResetGoodsCache();
    ShopRow(QString::fromUtf8(SimTaobao::Nick), QStringLiteral("Top"));
    ShopRow(QString::fromUtf8(SimJd::ShopName), QStringLiteral("Jop"));
    ShopRow(QString::fromLatin1(SimAli1688::Nick), QStringLiteral("Aop"));
    // Drops the sign-in and set-up traffic, so request counts in a test start from nothing.
    sim.ClearRequests();
}

void ShopGoodsTest::TearDown()
{
    if (!IsSkipped()) {
        // A failed ASSERT in SetUp still leads to TearDown, so a shop may be null here.
        for (const IShopItemPtr &shop : {IShopItemPtr(taobao), IShopItemPtr(jd), IShopItemPtr(aop)})
            if (shop)
                shop->GetGoodsService()->ResetGoodsCache();
        taobao.reset();
        jd.reset();
        aop.reset();
        ClearTaobaoShops();
        UnregisterTaobaoPlatform();
        UnregisterAopPlatform();
        RemoveSimJdPlatform();
        EndSimSession(sim);
    }
    // Stays outside the skip check: the user id source is global to the session class and must not
    // outlast the test.
    TableApiSession::SetUserIdSource(nullptr);
    ShippedDbTest::TearDown();
}

void ShopGoodsTest::SelectedSku(const QString &iid, const QString &sid, int stock)
{
    // Several SKUs may share one item, so the item is inserted for the first of them only.
    if (!TItemApi().CheckOuterIidExist(iid)) {
        TItemRecord item;
        item.OuterIid = iid;
        item.Title = iid;
        TItemApi().Insert(QStringLiteral("0"), item);
    }
    TItemSkuRecord sku;
    sku.OuterIid = iid;
    sku.OuterSid = sid;
    sku.RealNum = QString::number(stock);
    TItemSkuApi().Insert(sku);
    TAqApi q(Db());
    // A selection is a flag plus the user's lock, set on the SKU here and on its item below.
    q.SetSql(QStringLiteral("UPDATE top_item_sku SET top_xuanzhong = 1, top_lock_uid = :uid WHERE top_outer_iid = :iid AND top_outer_sid = :sid"))
        .Bind(":uid", User)
        .Bind(":iid", iid)
        .Bind(":sid", sid)
        .ExecSql();
    q.SetSql(QStringLiteral("UPDATE top_item SET top_xuanzhong = 1, top_lock_uid = :uid WHERE top_outer_iid = :iid"))
        .Bind(":uid", User)
        .Bind(":iid", iid)
        .ExecSql();
}

void ShopGoodsTest::ShopRow(const QString &nick, const QString &kind)
{
    TShopApi().Insert(nick, kind, TShopSellerRecord{}, 0);
}

TJson ShopGoodsTest::SimShop(const QString &market, qint64 id)
{
    TJson shop;
    sim.WithState([&](TSimState &state) {
        const TJson &shops = state.data[market]["shops"];
        shop = shops[QString::number(id)];
    });
    return shop;
}
