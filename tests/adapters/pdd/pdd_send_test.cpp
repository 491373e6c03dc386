// How a Pinduoduo order is shipped, decided from the stored orders of its number on SQLite and PostgreSQL
// against vendor-sim: not shipped goes online (a re-shipment once shipped), partly shipped sends the other
// parts' waybill numbers, and the refusals (nothing stored, a split part shipped again, too late, a second
// shipped part, a courier Pinduoduo does not know) send nothing.
#include "adapters/pdd/pdd_order_item.h"

#include "data/db_test.h"
#include "data/query/aq_api.h"
#include "data/schema_test_support.h"
#include "pdd_sim_shop.h"
#include "platform/model/shop_exception.h"
#include "vendor_sim/pdd_orders.h"

#include <gtest/gtest.h>

namespace {

const QString ShopPath = QStringLiteral("pinduoduo.shops.") + QString::number(SimPdd::ShopId);

// One stored row: its number (the suffix after the sent order's number, "" for the order itself), its
// status, how many days ago it was shipped (-1: not), its courier code and waybill number.
struct TStoredRow {
    const char *suffix;
    const char *status;
    int shippedDaysAgo = -1;
    const char *courier = "ZTO";
    const char *waybill = "";
    const char *from = "";
};

struct TSendCase {
    const char *name;
    const char *sent;  // suffix of the order number sent
    bool marketplaceShipped;  // the order is shipped at the marketplace already
    std::vector<TStoredRow> rows;
    int error;  // 0: no error
    const char *online;  // the redelivery type of the online shipment, nullptr: none
    QStringList extra;  // the waybill numbers of the extra shipment, in order
};

constexpr const char *Paid = "WAIT_SELLER_SEND_GOODS";
constexpr const char *Shipped = "WAIT_BUYER_CONFIRM_GOODS";

class PddSendTest : public DbCaseTest<TSendCase> {
protected:
    void SetUp() override
    {
        DbCaseTest::SetUp();
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        port = sim.Start();
        BindSimPddShop(sim);
        session = SignInAtSim(port);
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
        shop = AddSimPddShop();
        sim.WithState([&](TSimState &state) {
            TSimPddOrders::Configure(state, 40, 2, 0, SimPdd::ShopId);
            for (const QString &each : TSimPddOrders::OrderSns(state, SimPdd::ShopId)) {
                const TJson order = TSimPddOrders::Order(state, each, SimPdd::ShopId);
                if (order.IntByName("order_status") == 1 && order.IntByName("refund_status") == 1) {
                    sn = each;
                    break;
                }
            }
        });
        ASSERT_FALSE(sn.isEmpty());
    }
    void TearDown() override
    {
        shop.reset();
        RemoveSimPddPlatform();
        EndSimSession(sim);
        DbCaseTest::TearDown();
    }
    bool IsSkipped() const { return testing::Test::IsSkipped(); }
    void Store(const TStoredRow &row)
    {
        const QString tid = sn + QString::fromLatin1(row.suffix);
        TAqApi(Db())
            .SetSql(QStringLiteral("INSERT INTO top_trade (top_tid,top_source_tid,top_status,top_consign_time,top_trade_from,"
                                   "top_company_code,top_out_sid,top_shop_kind,top_seller_nick) "
                                   "VALUES (:tid,:source,:status,:consigned,:from,:courier,:waybill,'Pdd',:nick)"))
            .Bind(":tid", tid)
            .Bind(":source", sn)
            .Bind(":status", row.status)
            .Bind(":consigned", row.shippedDaysAgo < 0 ? TDateTime() : TDateTime::Now().AddDays(-row.shippedDaysAgo))
            .Bind(":from", row.from)
            .Bind(":courier", row.courier)
            .Bind(":waybill", row.waybill)
            .Bind(":nick", QString::fromUtf8(SimPdd::MallName))
            .ExecSql();
    }
    TJson Member(const char *name)
    {
        TJson value;
        sim.WithState([&](TSimState &state) {
            if (const TJson *found = state.data.ItemByPath(ShopPath + u'.' + QString::fromLatin1(name)))
                value = *found;
        });
        return value;
    }

    TVendorSim sim;
    quint16 port = 0;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TPinDuoDuoShopItem> shop;
    QString sn;
};

TEST_P(PddSendTest, TheStoredOrdersOfTheNumberDecideHowItIsShipped)
{
    const TSendCase &c = TestCase();
    if (c.marketplaceShipped)
        sim.WithState([&](TSimState &state) {
            state.data.ForcePath(ShopPath + QStringLiteral(".orderMarks.") + sn).Set("order_status", 2);
        });
    for (const TStoredRow &row : c.rows)
        Store(row);
    TJson json;
    sim.WithState([&](TSimState &state) { json = TSimPddOrders::Order(state, sn, SimPdd::ShopId); });
    json.Set("order_sn", sn + QString::fromLatin1(c.sent));
    auto order = std::make_shared<TPinDuoDuoOrderItem>(shop);
    order->FromJson(json);

    int error = 0;
    bool result = false;
    try {
        result = order->Send(115, QStringLiteral("75300000001"));
    } catch (const EShopException &e) {
        error = e.Code();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(result, c.error == 0);

    const TJson sends = Member("sends");
    if (c.online) {
        ASSERT_EQ(sends.Count(), 1);
        EXPECT_EQ(sends[0].ValueByName("orderSn"), sn) << "the main order's number";
        EXPECT_EQ(sends[0].IntByName("logisticsId"), 115);
        EXPECT_EQ(sends[0].ValueByName("trackingNumber"), QStringLiteral("75300000001"));
        EXPECT_EQ(sends[0].ValueByName("redeliveryType"), QString::fromLatin1(c.online));
    } else {
        EXPECT_EQ(sends.Count(), 0);
    }
    const TJson extra = Member("extraSends");
    if (!c.extra.isEmpty()) {
        ASSERT_EQ(extra.Count(), 1);
        EXPECT_EQ(extra[0].ValueByName("orderSn"), sn);
        const TJson &tracks = extra[0]["extraTrackList"];
        QStringList numbers;
        for (int i = 0; i < tracks.Count(); ++i) {
            numbers << tracks[i].ValueByName("trackingNumber");
            EXPECT_EQ(tracks[i].IntByName("shippingId"), 115) << "the courier's id, a number";
        }
        EXPECT_EQ(numbers, c.extra);
        EXPECT_EQ(Member("relationSends").Count(), 1) << "the relation of the numbers follows";
    } else {
        EXPECT_EQ(extra.Count(), 0);
        EXPECT_EQ(Member("relationSends").Count(), 0);
    }
}

const TSendCase SendCases[] = {
    {"NotShipped", "", false, {{"", Paid}}, 0, "1", {}},
    {"Reshipment", "", true, {{"", Shipped, 1, "ZTO", "7001"}}, 0, "2", {}},
    // The order's own unshipped row decides, also when a shipped part of its number was stored first.
    {"OwnRowFirst", "", false, {{"_1", Shipped, 1, "ZTO", "7001"}, {"", Paid}}, 0, "1", {}},
    {"CopiedRowIsNotTheOrder", "", true, {{"", Paid, -1, "ZTO", "7002", "CopyAdd"}, {"_1", Shipped, 1, "ZTO", "7001"}}, 0, nullptr,
     {"7002"}},
    {"NothingStored", "", false, {}, -2, nullptr, {}},
    {"OnlyClosedRows", "", false, {{"", "TRADE_CLOSED"}}, -2, nullptr, {}},
    {"SplitPartShippedAgain", "_1", true, {{"_1", Shipped, 1, "ZTO", "7001"}}, -23, nullptr, {}},
    {"PartlyShipped", "_2", true, {{"_1", Shipped, 1, "ZTO", "7001"}, {"_2", Paid, -1, "ZTO", "7002"}, {"_3", Paid, -1, "ZTO", "7003"}}, 0,
     nullptr, {"7002", "7003"}},
    {"PartlyShippedAWeekAgo", "_2", true, {{"_1", Shipped, 8, "ZTO", "7001"}, {"_2", Paid, -1, "ZTO", "7002"}}, -15, nullptr, {}},
    {"SecondShippedPart", "_3", true,
     {{"_1", Shipped, 1, "ZTO", "7001"}, {"_2", Shipped, 1, "ZTO", "7002"}, {"_3", Paid, -1, "ZTO", "7003"}}, -15, nullptr, {}},
    {"UnknownCourier", "_2", true, {{"_1", Shipped, 1, "NOSUCH", "7001"}, {"_2", Paid, -1, "ZTO", "7002"}}, -2, nullptr, {}},
};

VELMORA_DB_CASE_SUITE(PddSendTest, TSendCase, SendCases);

} // namespace
