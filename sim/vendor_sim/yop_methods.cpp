// yop_methods.cpp — the simulated Yihaodian router.
#include "vendor_sim/yop_methods.h"

#include "platform/privacy/cipher_settings.h"
#include "runtime/crypto.h"
#include "vendor_sim/vendor_sim.h"

#include <algorithm>

namespace {

// Wraps one error in the router's reply envelope, built from the inside out:
// {"response":{"errorCount":1,"errInfoList":{"errDetailInfo":[{"errorCode":..,"errorDes":..}]}}}.
// Success replies use the same "response" member with errorCount 0.
TJson RouterError(const char *code, const QString &text)
{
    TJson detail = TJson::Object();
    detail.Add("errorCode", code);
    detail.Add("errorDes", text);
    TJson list = TJson::Array();
    list.Add(detail);
    TJson info = TJson::Object();
    info.Add("errDetailInfo", list);
    TJson response = TJson::Object();
    response.Add("errorCount", 1);
    response.Add("errInfoList", info);
    TJson body = TJson::Object();
    body.Add("response", response);
    return body;
}

} // namespace

QString SimYopSign(const QList<QPair<QString, QString>> &fields)
{
    QStringList lines;
    for (const auto &[name, value] : fields)
        lines << name + u'=' + value;
    // The whole "name=value" line is compared without regard to case, so "=" takes part: "a1=x"
    // sorts before "a=x", because "1" comes before "=".
    std::sort(lines.begin(), lines.end(), [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    const QString secret = TCipherSettings::Value(QStringLiteral("YopAppSecret"));
    QString text = secret;
    // Only the first "=" is dropped, so a value that holds "=" itself stays whole. With secret S,
    // the fields ver=1.0 and appKey=k give "SappKeykver1.0S".
    for (const QString &line : lines)
        text += line.section(u'=', 0, 0) + line.section(u'=', 1);
    return QString::fromLatin1(Md5((text + secret).toUtf8()).toHex());
}

void RegisterYopMethods(TVendorSim &sim)
{
    // Registered without gateway authentication, so the handler checks the key, signature and
    // session itself. The order of the checks decides which error a request with several mistakes
    // gets.
    sim.AddMethod("*", "app/api/rest/router", TSimAuth::None, [](TSimContext &context) {
        const TSimRequest &request = context.request;
        QList<QPair<QString, QString>> fields;
        // Everything but "sign" is signed, optional fields and sessionKey included.
        for (int i = 0; i < request.params.Count(); ++i)
            if (request.params.NameAt(i) != QLatin1String("sign"))
                fields.append({request.params.NameAt(i), request.params[i].AsString()});
        // sessionKey is not in this list: a request without it gets the session error further
        // down.
        for (const char *name : {"appKey", "timestamp", "format", "ver", "method", "sign"})
            if (request.Param(name).isEmpty())
                return RouterError("yhd.api.param.missing", QStringLiteral("缺少参数 ") + name);
        if (request.Param("appKey") != TCipherSettings::Value(QStringLiteral("YopAppKey")))
            return RouterError("yhd.api.appkey.error", QString::fromUtf8("appKey 无效"));
        if (request.Param("sign") != SimYopSign(fields))
            return RouterError("yhd.api.sign.error", QString::fromUtf8("签名错误"));
        const QString method = request.Param("method");
        if (method != QLatin1String("yhd.store.get") && method != QLatin1String("yhd.logistics.order.shipments.update"))
            return RouterError("yhd.api.method.error", QString::fromUtf8("方法不存在"));
        if (request.Param("sessionKey") != QLatin1String(SimYop::SessionKey))
            return RouterError("yhd.api.session.error", QString::fromUtf8("sessionKey 无效"));
        if (method == QLatin1String("yhd.logistics.order.shipments.update")) {
            // The shipment update: order, courier id and waybill are required; each accepted one is kept
            // in "yop.shipments" and an order is shipped once.
            for (const char *name : {"orderCode", "deliverySupplierId", "expressNbr"})
                if (request.Param(name).isEmpty())
                    return RouterError("yhd.api.param.missing", QStringLiteral("缺少参数 ") + name);
            // A reference into the simulator's state, so the writes below outlast this request.
            // The state is locked while the handler runs, so no other request can come between the
            // check for the order and its storing.
            TJson &shipments = context.state.data.ForcePath("yop.shipments");
            if (!shipments.IsObject())
                shipments = TJson::Object();
            const QString order = request.Param("orderCode");
            // A repeated order is refused even with another waybill, and the first shipment stays
            // as it was.
            if (shipments.Contains(order))
                return RouterError("yhd.logistics.order.shipped", QString::fromUtf8("订单已发货"));
            TJson shipment = TJson::Object();
            shipment.Add("deliverySupplierId", request.Param("deliverySupplierId"));
            shipment.Add("expressNbr", request.Param("expressNbr"));
            shipments.Set(order, shipment);
            return TJson::Parse(QByteArray(R"({"response":{"errorCount":0,"updateCount":1}})"));
        }
        // Only "yhd.store.get" gets here: other names were refused above and the shipment branch
        // has returned.
        return TJson::Parse(QByteArray(
            R"({"response":{"errorCount":0,"storeMerchantStoreInfoVo":{"storeName":"velmora一号店","merchantId":1001}}})"));
    });
}
