// guoguo_fixture.h — Cainiao's parcel pickup against vendor-sim on both backends: the signed-in gateway
// client, the seeded Taobao shop with its seller contact and pickup service, and the trades a test puts in
// top_trade for the user's selection.
#pragma once

#include "adapters/taobao/cainiao_guoguo_service.h"
#include "adapters/taobao/taobao_platform_service.h"
#include "adapters/taobao/taobao_shop_item.h"
#include "data/query/aq_api.h"
#include "data/table_api.h"
#include "db_test.h"
#include "platform/areas/contact_data.h"
#include "platform/orders/order_service.h"
#include "schema_test_support.h"
#include "sim_test.h"
#include "taobao_sim_shop.h"
#include "vendor_sim/taobao_orders.h"

namespace GuoGuoFixture {

// SetUp signs the helper in under this name and TTradeRow locks its rows to it by default, so a
// row counts as the current user's selection unless a test overrides lockUid.
const QString User = QStringLiteral("velmora");

// The generated trade of an index of the seeded shop (seed 1).
inline QString GeneratedTid(int index)
{
    return QString::number(4000000001000000000LL + index);
}

// SelectThreeOrders fills this as an aggregate by position: tid, group, lockUid, oaid, with the
// title left to its default. A field inserted or moved here shifts those values.
struct TTradeRow {
    QString tid;
    int group = 0;
    QString lockUid = User;
    QString oaid;
    QString title = QString::fromUtf8("纯棉T恤");
};

class CainiaoGuoGuoFixture : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so without this check
        // the fixture would go on to upgrade and query a database the test is not meant to use.
        if (testing::Test::IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        port = sim.Start();
        ASSERT_NE(port, 0);
        session = SignInAtSim(port);
        Helper().SetUserName(User);
        // The rows the session ticks carry the gateway's user name here, so a test changes the user by
        // signing another name in.
        TableApiSession::SetUserIdSource([] { return TVlmHelper::GetCurrent().GetUserName(); });
        shop = AddSimTaobaoShop();
        shop->GetSeller().SetMobile(QStringLiteral("13800000000"));
        shop->GetSeller().SetName(QString::fromUtf8("王店长"));
        // The cast gives null when the shop's pickup service is of another type; the assertion
        // below ends SetUp before the settings are dereferenced.
        service = std::dynamic_pointer_cast<TCainiaoGuoGuoService>(GuoGuoServiceOf(shop));
        ASSERT_TRUE(service);
        service->GetSettings()->SetSenderAddress(QString::fromUtf8("浙江省杭州市西湖区文三路1号"));
        // Sign-in and shop setup may already have reached the simulator; clearing here lets a test
        // count only the requests it causes itself.
        sim.ClearRequests();
    }
    void TearDown() override
    {
        // The user id source and the pickup service are set through static or free functions and
        // would outlive this test. TearDown also runs after a skipped or failed SetUp, so each
        // step has to cope with members that were never filled.
        TableApiSession::SetUserIdSource(nullptr);
        SetGuoGuoService(nullptr);
        service.reset();
        shop.reset();
        DisconnectFromSim(sim);
        DbTest::TearDown();
    }
    TVlmHelper &Helper() { return TVlmHelper::GetCurrent(); }

    QString Oaid(const QString &tid)
    {
        QString oaid;
        sim.WithState([&](TSimState &state) { oaid = TSimTaobaoOrders::Trade(state, tid).ValueByName("oaid"); });
        return oaid;
    }
    void InsertTrade(const TTradeRow &row)
    {
        TAqApi q(Db());
        q.SetSql("INSERT INTO top_trade (top_tid, top_xuhao, top_shop_kind, top_seller_nick, top_buyer_nick, "
                 "top_plain_recv_name, top_plain_recv_mobile, top_receiver_state, top_receiver_city, "
                 "top_receiver_district, top_plain_recv_addr, top_privacy_key, top_lock_uid) VALUES (:tid, :group, "
                 "'Top', :nick, :buyer, :name, :mobile, :state, :city, :district, :addr, :oaid, :uid)");
        q.Bind(":tid", row.tid).Bind(":group", row.group).Bind(":nick", SimTaobao::Nick).Bind(":buyer", "tb-buyer");
        q.Bind(":name", QString::fromUtf8("张伟")).Bind(":mobile", "13912345678").Bind(":state", QString::fromUtf8("浙江省"));
        q.Bind(":city", QString::fromUtf8("杭州市")).Bind(":district", QString::fromUtf8("西湖区"));
        q.Bind(":addr", QString::fromUtf8("文三路 8 号")).Bind(":oaid", row.oaid).Bind(":uid", row.lockUid);
        q.ExecSql();
        q.SetSql("INSERT INTO top_order (top_tid, top_xuhao, top_oid, top_title) VALUES (:tid, :group, :oid, :title)");
        // The first statement's parameters are dropped before the second is bound. Each trade gets
        // one line whose id is the trade id with the character 1 appended, not added:
        // 4000000001000000001 becomes 40000000010000000011, unique as long as the trade ids are.
        q.ClearParams().Bind(":tid", row.tid).Bind(":group", row.group).Bind(":oid", row.tid + "1").Bind(":title", row.title);
        q.ExecSql();
    }
    // Two orders of one parcel (group 7) and one of another (group 8), all of generated trades.
    void SelectThreeOrders()
    {
        for (const auto &[index, group] : {std::pair{1, 7}, std::pair{2, 7}, std::pair{3, 8}})
            InsertTrade({GeneratedTid(index), group, User, Oaid(GeneratedTid(index))});
    }
    IOrderItemPtr MemoryOrder(int index)
    {
        const IOrderItemPtr order = shop->GetOrderService()->CreateOrder(GeneratedTid(index));
        // The setters are on TBaseOrderItem, not on the interface. A cast to a reference throws
        // std::bad_cast on a mismatch, so a wrong order type fails the test instead of yielding
        // null.
        auto &base = dynamic_cast<TBaseOrderItem &>(*order);
        base.SetReceiverName(QString::fromUtf8("李娜"));
        base.SetReceiverMobile("13700000000");
        base.SetProvince(QString::fromUtf8("上海市"));
        base.SetCity(QString::fromUtf8("上海市"));
        base.SetCounty(QString::fromUtf8("浦东新区"));
        base.SetAddress(QString::fromUtf8("世纪大道 1 号"));
        base.SetPrivacyKey(Oaid(GeneratedTid(index)));
        return order;
    }
    QVariant Value(const QString &sql, const TDbParams &params = {})
    {
        return Dm().QueryValue(sql, params);
    }

    // Members are destroyed in reverse order, so the service, shop and session go before the
    // simulator they talk to, even when TearDown did not get to release them.
    TVendorSim sim;
    quint16 port = 0;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TTaobaoShopItem> shop;
    std::shared_ptr<TCainiaoGuoGuoService> service;
};

} // namespace GuoGuoFixture
