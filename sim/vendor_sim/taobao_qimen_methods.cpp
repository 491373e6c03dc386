// taobao_qimen_methods.cpp — the simulated Qimen event batches.
#include "vendor_sim/taobao_qimen_methods.h"

#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/taobao_orders.h"
#include "vendor_sim/vendor_sim.h"

#include <QDateTime>
#include <QSet>

namespace {

// A batch of exactly 50 events is processed; one of 51 is refused whole, before an event is looked
// at.
constexpr int MaxMessages = 50;

// The set is built on the first call and shared by later ones. Matching is exact, so "x_packaged"
// in lower case is an unknown stage.
const QSet<QString> &KnownStages()
{
    static const QSet<QString> stages{"X_TO_SYSTEM",        "X_SERVICE_AUDITED", "X_ALLOCATION_NOTIFIED",
                                      "X_WAIT_ALLOCATION",  "X_SEND_PRINTED",    "X_LOGISTICS_PRINTED",
                                      "X_PACKAGED",         "X_OUT_WAREHOUSE",   "QIMEN_ERP_TRANSFER",
                                      "QIMEN_ERP_CHECK",    "QIMEN_CP_NOTIFY",   "QIMEN_CP_OUT"};
    return stages;
}

// Success is derived from the code: an empty one gives isSuccess true, so a refusal must carry a
// non-empty code or it would read as accepted.
TJson TaobaoQimenResult(const QString &code, const QString &message)
{
    TJson result = TJson::Object();
    result.Add("isSuccess", code.isEmpty());
    result.Add("errorCode", code);
    result.Add("errorMessage", message);
    return result;
}

} // namespace

// Shops are keyed by their id as decimal text, and 0 stands for SimTaobao::ShopId. The path read
// here is the one that "TaobaoQimenEventsProduce" fills.
TJson SimQimenEvents(const TSimState &state, const QString &tid, qint64 shopId)
{
    const QString shop = QString::number(shopId == 0 ? SimTaobao::ShopId : shopId);
    return state.data["taobao"]["shops"][shop]["qimenEvents"][tid];
}

void RegisterTaobaoQimenMethods(TVendorSim &sim)
{
    // The checks on the batch refuse the whole request; after them each event adds exactly one
    // result, in the order of the messages, so a caller can match results to events by index. A
    // refused event does not stop the ones after it.
    AddSimTopMethod(sim, "TaobaoQimenEventsProduce", {"messages"}, [](TSimContext &context, TJson &shop) {
        // The batch arrives as JSON text inside one parameter, so it needs a parse of its own.
        const TJson messages = TJson::Parse(context.request.Param("messages"));
        if (!messages.IsArray() || messages.Count() == 0)
            return SimTopRefusal("41", "Invalid arguments:messages", "isv.invalid-parameter:messages", "messages 格式错误");
        if (messages.Count() > MaxMessages)
            return SimTopRefusal("41", "Invalid arguments:messages", "isv.invalid-parameter:messages",
                                 QString::fromUtf8("messages 最多 50 条"));
        const qint64 shopId = context.request.Param("shopId").toLongLong();
        const QString nick = shop.ValueByName("nick");
        TJson results = TJson::Array();
        for (int i = 0; i < messages.Count(); ++i) {
            const TJson &event = messages[i]["event"];
            const QString tid = event.ValueByName("tid");
            const QString status = event.ValueByName("status");
            // The first failing check decides the answer: an event without a tid and with an
            // unknown stage is reported as isv.invalid-tid only.
            if (tid.isEmpty()) {
                results.Add(TaobaoQimenResult("isv.invalid-tid", QString::fromUtf8("缺少订单号")));
            } else if (status.isEmpty() || event.ValueByName("platform").isEmpty() || event.ValueByName("create").isEmpty()) {
                results.Add(TaobaoQimenResult("isv.missing-parameter", QString::fromUtf8("缺少参数")));
            } else if (event.ValueByName("nick") != nick) {
                results.Add(TaobaoQimenResult("isv.invalid-nick", QString::fromUtf8("卖家 ") + event.ValueByName("nick")
                                                           + QString::fromUtf8(" 不是当前授权店铺")));
            } else if (!KnownStages().contains(status)) {
                results.Add(TaobaoQimenResult("isv.invalid-status", QString::fromUtf8("不支持的状态 ") + status));
            } else if (TSimTaobaoOrders::Trade(context.state, tid, shopId).IsNull()) {
                results.Add(TaobaoQimenResult("isv.trade-not-exist", QString::fromUtf8("订单 ") + tid + QString::fromUtf8(" 不存在")));
            } else {
                // ForcePath is held by reference, so the additions below land in the shop's own
                // state. Only this branch writes, so refused events leave no trace. A stage is not
                // checked for repeats: X_PACKAGED accepted twice for an order is listed twice.
                TJson &accepted = shop.ForcePath("qimenEvents");
                if (!accepted.Find(tid))
                    accepted.Add(tid, TJson::Array());
                accepted.Find(tid)->Add(TJson(status));
                results.Add(TaobaoQimenResult(QString(), QString()));
            }
        }
        TJson qimen = TJson::Object();
        qimen.Add("qimenResult", results);
        TJson data = TJson::Object();
        data.Add("results", qimen);
        return data;
    });

    // The seller as a user of Qimen's trade service: "qimenTradeUser" of the shop while registered.
    AddSimTopMethod(sim, "TaobaoQimenTradeUserAdd", {"memo"}, [](TSimContext &context, TJson &shop) {
        // The raw parameter is examined instead of its text form, because only there can a JSON
        // string be told from a number: "5" passes and 5 is refused.
        const TJson *memo = context.request.params.Find("memo");
        if (!memo->IsString())
            return SimTopRefusal("41", "Invalid arguments:memo", "isv.invalid-parameter:memo", QString::fromUtf8("memo 须为文本"));
        TJson user = TJson::Object();
        // A longer memo is cut, not refused: of 250 characters the first 200 are kept.
        user.Add("memo", memo->AsString().left(200));
        user.Add("gmtCreate", QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        user.Add("nick", shop.ValueByName("nick"));
        shop.Set("qimenTradeUser", user);
        return user;
    });
    AddSimTopMethod(sim, "TaobaoQimenTradeUserDelete", {}, [](TSimContext &, TJson &shop) {
        // This must be read before the removal, or "modal" could not tell whether there was a
        // registration to delete. A second delete in a row answers false.
        const bool registered = shop.Contains("qimenTradeUser");
        shop.Remove("qimenTradeUser");
        TJson data = TJson::Object();
        data.Add("modal", registered);
        return data;
    });
}
