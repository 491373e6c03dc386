// The single-order look-up against vendor-sim's Taobao shop: a known order's JSON text, and a number the
// marketplace does not know told in the log box rather than as an error.
#include "orders/workspace/views/order_log_views.h"

#include "taobao_shop_sim_test.h"
#include "vendor_sim/taobao_orders.h"

#include <gtest/gtest.h>

namespace {

class SingleOrderQueryTest : public TaobaoShopSimTest {};

TEST_F(SingleOrderQueryTest, AKnownOrderShowsItsTextAndAnUnknownOneIsTold)
{
    QString tid;
    sim.WithState([&tid](TSimState &state) {
        TSimTaobaoOrders::Configure(state, 2, 5);
        tid = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS")).value(0);
    });
    ASSERT_FALSE(tid.isEmpty());
    bool listed = false;
    for (const TSingleOrderQueryController::TShopEntry &entry : TSingleOrderQueryController::Shops())
        listed = listed || (entry.Shop == shop && entry.Text == shop->GetName());
    EXPECT_TRUE(listed);
    EXPECT_TRUE(TSingleOrderQueryController::Query(shop, QStringLiteral(" ") + tid).contains(tid));
    EXPECT_EQ(TSingleOrderQueryController::Query(shop, QStringLiteral("9999")), QStringLiteral("订单 9999 不存在。"));
}

} // namespace
