// taobao_wrapper_methods.cpp — the simulated older Taobao methods. The offline and dummy sends and the memo
// addition are kept in the shop's members "sent" and "memos" so tests see what the marketplace accepted; the
// online send, the memo update, traces, shipping records and bulky-goods consignment act on the orders
// themselves (taobao_orders.cpp).
#include "vendor_sim/taobao_wrapper_methods.h"

#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/vendor_sim.h"

namespace {

TJson TaobaoWrapperParse(const char *json) { return TJson::Parse(QByteArray(json)); }

// Wraps a value in an object with one member. Nested calls build the levels of an answer:
// Response("areas", Response("area", list)) gives {"areas":{"area":[...]}}.
TJson Response(const char *name, const TJson &value)
{
    TJson data = TJson::Object();
    data.Add(QString::fromLatin1(name), value);
    return data;
}

// Searches only the shop's "trades" member, not the generated orders, and takes the first match.
// Without one the result is null, which callers must test before reading members.
TJson TradeOf(const TJson &shop, const QString &tid)
{
    const TJson &trades = shop["trades"];
    for (int i = 0; i < trades.Count(); ++i)
        if (trades[i].ValueByName("tid") == tid)
            return trades[i];
    return TJson();
}

// A parameter Taobao wants as a string must not come as a number, and the reverse.
bool IsText(const TSimRequest &request, const char *name)
{
    // Tells the JSON string "123" from the number 123. A missing parameter gives false as well, so
    // an optional one needs a separate test for presence.
    const TJson *value = request.params.Find(QString::fromLatin1(name));
    return value && value->IsString();
}

// Accepts a shipment by recording it; the trade's own status is not touched. The type check comes
// first, so a numeric outSid is refused even when the order is unknown too.
TJson Shipped(TSimContext &context, TJson &shop, bool textIds)
{
    const TSimRequest &request = context.request;
    // outSid must be there as text, while subTid may be absent and is checked only when sent.
    if (textIds && (!IsText(request, "outSid") || (request.params.Contains("subTid") && !IsText(request, "subTid"))))
        return SimTopRefusal("41", "Invalid arguments:outSid", "isv.invalid-parameter", "运单号格式错误");
    if (TradeOf(shop, request.Param("tid")).IsNull())
        return SimTopRefusal("15", "Remote service error", "isv.logistics-offline-service-error:B04", "订单不存在");
    TJson sent = request.params;
    // The shop id only selects the shop, so it is taken out of the recorded copy; the other
    // parameters are kept as they came. Each accepted call appends an entry, so sending one order
    // twice leaves two.
    sent.Remove("shopId");
    shop.ForcePath("sent").Add(sent);
    return Response("shipping", TaobaoWrapperParse(R"({"is_success":true})"));
}

// Lists all of the shop's "trades" in one answer: the requested window and the stored status are
// not consulted, and every entry is given as WAIT_SELLER_SEND_GOODS. The two increment methods
// differ only in the response name they pass.
TJson Trades(const TJson &shop, const char *response)
{
    TJson list = TJson::Array();
    const TJson &trades = shop["trades"];
    for (int i = 0; i < trades.Count(); ++i) {
        TJson trade = TJson::Object();
        trade.Add("tid", trades[i]["tid"]);
        trade.Add("status", "WAIT_SELLER_SEND_GOODS");
        list.Add(trade);
    }
    TJson body = TJson::Object();
    body.Add("trades", Response("trade", list));
    // There is no paging here, so the total is the length of the list itself.
    body.Add("total_results", list.Count());
    return Response(response, body);
}

} // namespace

void RegisterTaobaoWrapperMethods(TVendorSim &sim)
{
    // Binds the text check on, giving Shipped the two-parameter form that a method handler has.
    const auto offline = [](TSimContext &c, TJson &shop) { return Shipped(c, shop, true); };
    const QStringList sendArgs{"tid", "isSplit", "outSid", "companyCode"};
    AddSimTopMethod(sim, "TaobaoLogisticsOfflineSend", sendArgs, offline);
    // "TaobaoLogisticsDummySend" ships the orders themselves (taobao_orders.cpp).
    AddSimTopMethod(sim, "TaobaoLogisticsPartnersGet", {"serviceType"}, [](TSimContext &, TJson &) {
        return Response("logistics_partners",
                        Response("logistics_partner", TaobaoWrapperParse(R"([{"partner":{"company_code":"YTO","company_name":"圆通速递"}}])")));
    });
    AddSimTopMethod(sim, "TaobaoAreasGet", {"fields"}, [](TSimContext &, TJson &) {
        return Response("areas", Response("area", TaobaoWrapperParse(R"([{"id":330000,"name":"浙江省","type":2,"parent_id":1}])")));
    });
    // "TaobaoLogisticsAddressSearch" is the shop's own method (taobao_methods.cpp).
    AddSimTopMethod(sim, "TaobaoLogisticsCompaniesGet", {"fields"}, [](TSimContext &, TJson &) {
        return Response("logistics_companies",
                        Response("logistics_company", TaobaoWrapperParse(R"([{"code":"YTO","name":"圆通速递","id":101}])")));
    });

    AddSimTopMethod(sim, "TaobaoTradesSoldIncrementGet", {"fields", "startModified", "endModified"},
                    [](TSimContext &, TJson &shop) { return Trades(shop, "trades_sold_increment_get_response"); });
    AddSimTopMethod(sim, "TaobaoTradesSoldIncrementvGet", {"fields", "startCreate", "endCreate"},
                    [](TSimContext &, TJson &shop) { return Trades(shop, "trades_sold_incrementv_get_response"); });
    // Builds a handler for a given response name. The handler keeps the bare pointer for as long
    // as it is registered, so the name must be a string literal; the buffer of a temporary string
    // would be gone by the first request.
    const auto trade = [](const char *response) {
        return [response](TSimContext &c, TJson &shop) {
            const TJson found = TradeOf(shop, c.request.Param("tid"));
            if (found.IsNull())
                return SimTopRefusal("15", "Remote service error", "isv.trade-not-exist", "交易不存在");
            TJson t = TJson::Object();
            t.Add("tid", found["tid"]);
            // The shop's member is spelled "receiverName", the answer's "receiver_name"; a test
            // sets the former.
            t.Add("receiver_name", found["receiverName"]);
            return Response(response, Response("trade", t));
        };
    };
    AddSimTopMethod(sim, "TaobaoTradeGet", {"fields", "tid"}, trade("trade_get_response"));
    const auto memo = [](TSimContext &c, TJson &shop) {
        if (TradeOf(shop, c.request.Param("tid")).IsNull())
            return SimTopRefusal("15", "Remote service error", "isv.trade-not-exist", "交易不存在");
        // Memos are keyed by order number, unlike "sent", which is a list. The whole parameter
        // object is kept, including the shop id that Shipped removes.
        shop.ForcePath("memos").Set(c.request.Param("tid"), c.request.params);
        return Response("trade", Response("tid", c.request.params["tid"]));
    };
    AddSimTopMethod(sim, "TaobaoTradeMemoAdd", {"tid", "memo"}, memo);

    AddSimTopMethod(sim, "TaobaoTimeGet", {}, [](TSimContext &, TJson &) {
        // A constant, independent of the simulated clock: advancing the shop's orders does not
        // move it.
        return Response("time", TJson("2026-12-17 08:00:00"));
    });
    // "TaobaoTopSecretGet" is the shop's own method (taobao_methods.cpp), which checks what this one did.
    AddSimTopMethod(sim, "TaobaoTopSdkFeedbackUpload", {"type", "content"},
                    [](TSimContext &, TJson &) { return Response("upload_interval", TJson(300)); });
    // Echoes the order number with a constant time and stores nothing. A rating sent this way does
    // not reach "sellerRates", so the order stays on the unrated list.
    const auto rate = [](TSimContext &c, TJson &) {
        TJson result = TJson::Object();
        result.Add("tid", c.request.params["tid"]);
        result.Add("created", "2026-12-17 08:00:00");
        return Response("trade_rate", result);
    };
    // "TaobaoTraderateAdd" and "TaobaoTraderatesGet" act on the orders' ratings (taobao_rate_methods.cpp).
    AddSimTopMethod(sim, "TaobaoTraderateListAdd", {"tid", "result", "role"}, rate);
    AddSimTopMethod(sim, "TaobaoShopGet", {"fields", "nick"}, [](TSimContext &c, TJson &shop) {
        // The nick must equal the shop's own exactly; another seller's shop cannot be read through
        // this one.
        if (c.request.Param("nick") != shop.ValueByName("nick"))
            return SimTopRefusal("15", "Remote service error", "isv.shop-not-exist", "店铺不存在");
        TJson data = TJson::Object();
        data.Add("sid", shop["sid"]);
        data.Add("title", shop["title"]);
        data.Add("nick", shop["nick"]);
        return Response("shop", data);
    });
    AddSimTopMethod(sim, "TaobaoSellercatsListGet", {"nick"}, [](TSimContext &c, TJson &shop) {
        if (c.request.Param("nick") != shop.ValueByName("nick"))
            return SimTopRefusal("15", "Remote service error", "isv.shop-not-exist", "店铺不存在");
        // The category is constant; only the nick check above depends on the shop.
        return Response("seller_cats", Response("seller_cat", TaobaoWrapperParse(R"([{"cid":1,"name":"上衣"}])")));
    });
}
