// The road of 1688 orders on both backends, as the console downloads them: the incremental download lists
// the seeded shop's orders through the 1688 order service, page by page, and the order import stores them
// with their lines, the receivers as the marketplace showed them with their privacy keys, the lines'
// extra services, the invoices, the orders the marketplace holds back marked so and those its warehouse
// ships left to it; the order whose goods came short is stored whole; a second download stores nothing
// twice.
#include "aop_sim_shop.h"
#include "data/schema_test_support.h"
#include "db_test.h"
#include "orders/pipeline/download/console_download_support.h"
#include "poller_test_support.h"
#include "runtime/clock.h"
#include "runtime/http_pool.h"

namespace {

class AopDownloadTest : public OrderPollerDbTest {
protected:
    void SetUp() override
    {
        OrderPollerDbTest::SetUp();
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        port = sim.Start();
        ASSERT_NE(port, 0);
        session = SignInAtSim(port);
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
        shop = AddSimAopShop();
        sim.WithState([](TSimState &state) {
            TSimAli1688Orders::Configure(state, SimAli1688::ShopId, 45,
                                         QDateTime::fromString(QString::fromLatin1(SimAli1688::OrdersStart), "yyyy-MM-dd HH:mm:ss"));
        });
    }
    void TearDown() override
    {
        if (shop)
            shop->GetGoodsService()->ResetGoodsCache();
        shop.reset();
        RemoveSimAopPlatform();
        TVlmHelper::DestroyCurrent();
        sim.Stop();
        OrderPollerDbTest::TearDown();
    }
    int Count(const QString &sql) { return Dm().QueryValue(sql).toInt(); }
    QString Value(const QString &sql) { return Dm().QueryValue(sql).toString(); }
    QString OrderId(int index) const { return QString::number(TSimAli1688Orders::FirstOrderId + SimAli1688::ShopId * 1000000 + index); }

    // One shop download of the console run with the 1688 tab's parameters, inside this client's lead.
    TShopDownloaded Download(TOrderStatus status)
    {
        TTestConsole console;
        console.start = TDateTime::Parse(QString::fromLatin1(SimAli1688::OrdersStart)).AddSeconds(-60);
        console.end = console.start.AddSeconds(86400);
        TTagList params;
        params.SetValue(QStringLiteral("captureInvoice"), QStringLiteral("-1"));
        return DownloadShopInLead(Poller(ClientA), Dm(), console, shop, QStringLiteral("Aop"), status, params);
    }

    TVendorSim sim;
    quint16 port = 0;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<T1688ShopItem> shop;
};
VELMORA_DB_TEST_SUITE(AopDownloadTest);

TEST_P(AopDownloadTest, TheShopsOrdersAreStoredWithLinesReceiversServicesAndInvoicesOnce)
{
    TManualClock clock;
    TClockOverride scope(clock);
    const TShopDownloaded first = Download(osAny);
    DrainWorkers();
    EXPECT_TRUE(first.Errors.isEmpty()) << first.Errors.join(u'\n').toStdString();
    EXPECT_EQ(first.Failed, 0);
    // The orders the Cainiao warehouse ships (every eleventh from the fifth) are left to the marketplace.
    EXPECT_EQ(first.Imported, 41);
    EXPECT_EQ(first.Inserted, 41);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_shop_kind = 'Aop' AND top_seller_nick = 'aop-main'"), 41);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_tid = '%1'").arg(OrderId(4))), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_status = 'WAIT_SELLER_SEND_GOODS'"), 30);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_order o LEFT JOIN top_trade t ON t.top_tid = o.top_tid WHERE t.top_tid IS NULL"), 0);
    // The receivers as 1688 showed them, with the key that opens them.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_privacy_key NOT LIKE 'caid%'"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_plain_recv_mobile NOT LIKE '139****%'"), 0);
    EXPECT_EQ(Value(QStringLiteral("SELECT top_receiver_state FROM top_trade WHERE top_tid = '%1'").arg(OrderId(0))).isEmpty(), false);
    // Every line, the short one too, with the product's SKU code.
    int lines = 0;
    sim.WithState([&lines](TSimState &state) {
        const TJson &orders = state.data["ali1688"]["shops"]["801"]["orders"];
        for (int i = 0; i < orders.Count(); ++i)
            if (!orders[i].Contains("orderBizInfo"))
                lines += orders[i]["productItems"].Count();
    });
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_order"), lines);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_order WHERE top_outer_iid = '' OR top_outer_sid = ''"), 0);
    // The extra services of a line, as the order's attribute.
    EXPECT_TRUE(Value(QStringLiteral("SELECT val FROM top_attrs WHERE src_key = '%1' AND type_id = 25").arg(OrderId(1)))
                    .contains(QStringLiteral("刺绣LOGO")));
    // Invoices; an order the marketplace holds back cannot be shipped here.
    EXPECT_FALSE(Value(QStringLiteral("SELECT top_invoice_info FROM top_trade WHERE top_tid = '%1'").arg(OrderId(2))).isEmpty());
    EXPECT_EQ(Value(QStringLiteral("SELECT top_shipping_type FROM top_trade WHERE top_tid = '%1'").arg(OrderId(2))), "blocked");
    EXPECT_EQ(Value(QStringLiteral("SELECT top_shipping_type FROM top_trade WHERE top_tid = '%1'").arg(OrderId(0))), "express");
    // The shipped ones with their waybill.
    EXPECT_EQ(Value(QStringLiteral("SELECT top_out_sid FROM top_trade WHERE top_tid = '%1'").arg(OrderId(8))), "DPK000000008");

    // Nothing twice.
    const TShopDownloaded second = Download(osAny);
    DrainWorkers();
    EXPECT_EQ(second.Inserted, 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), 41);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_order"), lines);
}

TEST_P(AopDownloadTest, TheConsolesPaidStatusAsksForThePaidOrdersOnly)
{
    TManualClock clock;
    TClockOverride scope(clock);
    const TShopDownloaded paid = Download(osAfterPay);
    DrainWorkers();
    EXPECT_EQ(paid.Failed, 0);
    EXPECT_EQ(sim.RequestsFor("Ali1688TradeEcGetOrderListSellerView").first().Param("orderStatus"), "waitsellersend");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_status <> 'WAIT_SELLER_SEND_GOODS'"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), 30);
}

} // namespace
