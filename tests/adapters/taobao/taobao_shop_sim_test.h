// taobao_shop_sim_test.h — tests of a Taobao shop's marketplace calls against vendor-sim: signed in, the
// seeded shop registered as the adapter's own, the request log empty at the start.
#pragma once

#include "sim_test.h"
#include "taobao_sim_shop.h"

class TaobaoShopSimTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        SignIn();
        Helper().SetUserName(QStringLiteral("velmora"));
        shop = AddSimTaobaoShop();
        sim.ClearRequests();
    }
    void TearDown() override
    {
        shop.reset();
        RemoveSimTaobaoPlatform();
        SimTest::TearDown();
    }
    // The parameters of the last call of method; null when there was none.
    TJson Sent(const char *method) const
    {
        const QList<TSimRequest> calls = sim.RequestsFor(QString::fromLatin1(method));
        return calls.isEmpty() ? TJson() : calls.last().params;
    }

    std::shared_ptr<TTaobaoShopItem> shop;
};
