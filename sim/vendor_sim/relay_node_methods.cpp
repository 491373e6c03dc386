/*
 * Registers an outlet by comparing the request with one fixed account. On a match the handler
 * first writes the outlet's shop into the state (the main user's shop list, the shop tokens, the
 * Taobao shops) and then answers with the sender contact and the shop id. A mismatch returns
 * before those writes, so a refused request adds no shop or token.
 */
#include "vendor_sim/relay_node_methods.h"

#include "relay_sim/relay_accounts.h"
#include "vendor_sim/login_methods.h"
#include "vendor_sim/vendor_sim.h"

namespace {

// The outlet's Cainiao account among the seller's shops, with a token, and as a Taobao shop of the sim.
void ShareRelayShop(TSimState &state)
{
    using namespace SimRelay;
    const QString id = QString::number(ShopId);
    TJson &owned = state.data.ForcePath("login").ForcePath("shops").ForcePath(QString::fromUtf8(SimLogin::MainUser));
    // The list is an array and would take the same id twice, so it is searched first; registering
    // again keeps a single entry.
    bool listed = false;
    for (int i = 0; i < owned.Count(); ++i)
        listed = listed || owned[i].ValueByName("shopId") == id;
    if (!listed) {
        TJson shop = TJson::Object();
        shop.Add("shopId", ShopId);
        shop.Add("shopName", QString::fromUtf8(ShopNick));
        shop.Add("shopType", "taobao");
        shop.Add("status", "Runing");
        owned.Add(std::move(shop));
    }
    state.data.ForcePath("login").ForcePath("shopTokens").Set(id, QStringLiteral("shop-token-%1").arg(id));
    TJson &shops = state.data.ForcePath("taobao").ForcePath("shops");
    // A record that is already there stays as it is, with whatever has been stored under it.
    if (!shops.Contains(id)) {
        TJson shop = TJson::Object();
        shop.Add("nick", QString::fromUtf8(ShopNick));
        shop.Add("title", QString::fromUtf8(ShopNick));
        shop.Add("type", "C");
        shops.Add(id, std::move(shop));
    }
}

TJson WaybillPrintShopAdd(TSimContext &context)
{
    using namespace SimRelay;
    const TSimRequest &request = context.request;
    TJson data = TJson::Object();
    data.Add("params", request.params);
    // The outlet, user and password must each equal the fixed account, while the courier may be
    // either of two codes; one wrong value refuses the whole request.
    const bool known = request.Param("nodeName") == QString::fromUtf8(WangDian) && request.Param("nodeUser") == QString::fromUtf8(Uid) &&
                       request.Param("nodePassword") == QString::fromUtf8(Password) &&
                       (request.Param("cpCode") == QLatin1String(Company) || request.Param("cpCode") == QLatin1String(SecondCompany));
    if (!known) {
        data.Add("shopId", "");
        data.Add("msg", QString::fromUtf8("网点、客户名称或密码不正确"));
        return SimOk(data);
    }
    ShareRelayShop(context.state);
    for (const auto &[name, value] : {std::pair<const char *, const char *>{"name", SenderName}, {"phone", SenderPhone},
                                      {"mobile", SenderMobile}, {"prov", SenderState}, {"city", SenderCity},
                                      {"county", SenderDistrict}, {"town", SenderTown}, {"address", SenderAddress}})
        data.Add(QString::fromLatin1(name), QString::fromUtf8(value));
    data.Add("shopId", QString::number(ShopId));
    return SimOk(data);
}

} // namespace

void RegisterRelayNodeMethods(TVendorSim &sim)
{
    sim.AddMethod(QStringLiteral("core-v4"), QStringLiteral("WaybillPrintShopAdd"), TSimAuth::Session, WaybillPrintShopAdd);
}
