// The outer-id quick editor against vendor-sim's Taobao shop: the items on sale without any outer id (on the
// item or, when it has SKUs, on any SKU) are listed; a node opens the item's edit page and is marked once.
#include "shop_goods_test.h"

#include "items/shop_goods/fast_edit_outer_id_controller.h"
#include "items/shop_goods/top_item_api.h"

namespace {

// Puts chosen goods into the simulated shop and runs the static search on it, so no controller
// object has to be kept.
class FastEditOuterIdTest : public ShopGoodsTest {
protected:
    // Replaces the shop's whole goods list with the JSON array, so it must come before Find().
    void Goods(const char *json)
    {
        sim.WithState([json](TSimState &state) {
            state.data.ForcePath(QStringLiteral("taobao.shops.%1").arg(SimTaobao::ShopId)).Set(QStringLiteral("goods"), TJson::Parse(QByteArray(json)));
        });
    }
    // Appends the listed ids and the log lines to the caller's lists and returns the closing
    // message, which is also where a failure shows. The stop flag stays false.
    QString Find(QStringList &found, QStringList &log)
    {
        TFastEditOuterIdController::TObserver observer;
        observer.Found = [&found](const QString &id) { found << id; };
        observer.Log = [&log](const QString &line) { log << line; };
        std::atomic<bool> stop{false};
        return TFastEditOuterIdController::FindItems(QString::fromUtf8(SimTaobao::Nick), observer, stop);
    }
};

TEST_P(FastEditOuterIdTest, ItemsWithoutAnyOuterIdAreListed)
{
    // The four cases: no SKUs and no id, no SKUs with an id, an id only on the item above blank
    // SKUs, and an id on just one SKU.
    Goods(R"([
        {"numIid":601,"title":"无编码","outerId":"","approveStatus":"onsale"},
        {"numIid":602,"title":"有编码","outerId":"A2","approveStatus":"onsale"},
        {"numIid":603,"title":"只有主编码","outerId":"A3","approveStatus":"onsale",
         "skus":{"skuList":[{"skuId":1,"outerId":""},{"skuId":2,"outerId":""}]}},
        {"numIid":604,"title":"SKU有编码","outerId":"","approveStatus":"onsale",
         "skus":{"skuList":[{"skuId":3,"outerId":""},{"skuId":4,"outerId":"A4-1"}]}}])");
    QStringList found, log;
    EXPECT_EQ(Find(found, log), QStringLiteral("操作完成"));
    // 603 is listed despite its A3, because with SKUs present only their ids count; 604 is left
    // out, since A4-1 on one SKU is enough.
    EXPECT_EQ(found, (QStringList{QStringLiteral("601"), QStringLiteral("603")}));
    EXPECT_EQ(log, (QStringList{QStringLiteral("0---空---成功"), QStringLiteral("1---非空---跳过"), QStringLiteral("2---空---成功"),
                                QStringLiteral("3---非空---跳过")}));
    // The wire names are camel-cased, the arguments sent as given.
    const TJson sent = sim.RequestsFor(QStringLiteral("TaobaoItemSellerGet")).first().params;
    EXPECT_EQ(sent.ValueByName(QStringLiteral("numIid")), QStringLiteral("601"));
    EXPECT_TRUE(sent.Contains(QStringLiteral("trackIid")));
    // Only the letter after an underscore is raised: outerid stays in lower case and quantities
    // becomes Quantities.
    EXPECT_EQ(TTopItemApi::WireName(QStringLiteral("outerid_quantities")), QStringLiteral("outeridQuantities"));
}

TEST_P(FastEditOuterIdTest, AShopWithNothingOnSaleListsNothing)
{
    Goods("[]");
    QStringList found, log;
    EXPECT_EQ(Find(found, log), QStringLiteral("操作完成"));
    EXPECT_TRUE(found.isEmpty());
    // An empty first answer ends the search, with no second page asked for.
    EXPECT_EQ(sim.CountFor(QStringLiteral("TaobaoItemsOnsaleGet")), 1);
}

TEST_P(FastEditOuterIdTest, ARefusalEndsTheRunWithTheMarketplacesMessage)
{
    sim.WithState([](TSimState &state) {
        // Stored under the method's name, this makes the simulator refuse that call.
        TJson error = TJson::Parse(QByteArray(R"({"code":"27","msg":"Invalid session","sub_code":"invalid-sessionkey","sub_msg":"会话已过期","times":-1})"));
        state.data.ForcePath(QStringLiteral("taobao.errors")).Set(QStringLiteral("TaobaoItemsOnsaleGet"), error);
    });
    QStringList found, log;
    // The refusal comes back as the result text; only its fixed beginning is compared.
    EXPECT_TRUE(Find(found, log).startsWith(QStringLiteral("获取失败,服务器返回: ")));
}

TEST(FastEditOuterIdNode, AVisitedNodeIsMarkedOnceAndOpensTheSamePage)
{
    QString node = QStringLiteral("601");
    const QUrl first = TFastEditOuterIdController::Visit(node);
    // The node now reads 601(已编), so the mark has to be dropped before the id goes into the
    // address, and must not be added twice.
    const QUrl second = TFastEditOuterIdController::Visit(node);
    EXPECT_EQ(node, QStringLiteral("601(已编)"));
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.path(), QStringLiteral("/auction/publish/edit.htm"));
    EXPECT_EQ(first.query(), QStringLiteral("item_num_id=601&auto=false"));
}

VELMORA_DB_TEST_SUITE(FastEditOuterIdTest);

}  // namespace
