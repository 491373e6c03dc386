/*
 * Simulates ratings on finished orders, in both directions between seller and buyer. Each request
 * rebuilds the finished orders from the order generator and the shop's "trades" member, newest
 * first, and draws or reads the buyer's rating on the way; none of that is stored. Only the
 * seller's ratings are state: adding one writes it under "sellerRates", and the unrated list
 * consults that member to drop lines already rated. Both lists go through the same paging, so they
 * share page limits and the form of an empty page.
 */
#include "vendor_sim/taobao_rate_methods.h"

#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/taobao_orders.h"
#include "vendor_sim/vendor_sim.h"

#include <QDateTime>

#include <algorithm>
#include <vector>

namespace {

// Used for reading and for writing times. Text in another form, or none, parses to an invalid
// QDateTime, which the code below treats as "no time given".
const QString RateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
// Applies when the page size asked for is missing, zero or negative.
constexpr int RatePageSize = 40;
// Taobao lets the seller rate an order for 15 days after it finished.
constexpr qint64 RatingDays = 15;

// A finished order as the rating methods see it.
struct TRatedOrder {
    QString tid;
    QString buyerNick;
    // May be invalid for an order from "trades" whose "end_time" is absent or malformed; such an
    // order never expires for rating and is listed without an end time.
    QDateTime endTime;
    // While this is false, the result and content below stay empty.
    bool buyerRated = false;
    QString buyerResult;
    QString buyerContent;
    TJson lines = TJson::Array();  // {oid, status}
};

// A missing or non-numeric id becomes 0, which the order functions take as the seeded shop.
qint64 ShopIdOf(const TSimContext &context)
{
    return context.request.Param("shopId").toLongLong();
}

// What a buyer of a generated order said: one in seven bad, one in seven neutral, the rest good; every
// other bad rating goes on for longer than the 500 characters a rating list keeps.
void DrawBuyerRating(TRatedOrder &order)
{
    // The last six digits of the order number serve as the draw, so an order gets the same rating
    // on every call without it being stored. Ending in 000014, 14 % 7 is 0 and 14 is even: bad,
    // with 520 characters. Ending in 000007 it is bad with the short text, and 000008 leaves 1,
    // neutral.
    const qint64 draw = order.tid.right(6).toLongLong();
    order.buyerRated = true;
    switch (draw % 7) {
    case 0:
        order.buyerResult = QStringLiteral("bad");
        order.buyerContent = draw % 2 == 0 ? QString(520, u'差') : QStringLiteral("质量太差了，和描述不符");
        break;
    case 1:
        order.buyerResult = QStringLiteral("neutral");
        order.buyerContent = QStringLiteral("一般般，物流有点慢");
        break;
    default:
        order.buyerResult = QStringLiteral("good");
        order.buyerContent = QStringLiteral("很好，下次还来");
    }
}

// Joins two sources into one list: the generated orders, always with a buyer's rating, and the
// shop's "trades", where a test decides. Callers get a fresh copy, so changing it does not alter
// the shop.
std::vector<TRatedOrder> FinishedOrders(const TSimContext &context, const TJson &shop)
{
    std::vector<TRatedOrder> found;
    const qint64 shopId = ShopIdOf(context);
    for (const QString &tid : TSimTaobaoOrders::OrderIds(context.state, shopId)) {
        const TJson trade = TSimTaobaoOrders::Trade(context.state, tid, shopId);
        if (trade.ValueByName("status") != QLatin1String("TRADE_FINISHED"))
            continue;
        TRatedOrder order;
        order.tid = tid;
        order.buyerNick = trade.ValueByName("buyer_nick");
        // An order finishes with its last change.
        order.endTime = QDateTime::fromString(trade.ValueByName("modified"), RateTimeFormat);
        // A generated trade has its lines one level deeper, under "orders" and then "order"; they
        // are reduced to the two members the rating code reads.
        const TJson &lines = trade["orders"]["order"];
        for (int i = 0; i < lines.Count(); ++i) {
            TJson line = TJson::Object();
            line.Add("oid", lines[i]["oid"]);
            line.Add("status", lines[i].ValueByName("status"));
            order.lines.Add(line);
        }
        DrawBuyerRating(order);
        found.push_back(order);
    }
    const TJson &fixed = shop["trades"];
    for (int i = 0; i < fixed.Count(); ++i) {
        const TJson &trade = fixed[i];
        if (trade.ValueByName("status") != QLatin1String("TRADE_FINISHED"))
            continue;
        TRatedOrder order;
        order.tid = trade.ValueByName("tid");
        order.buyerNick = trade.ValueByName("buyer_nick");
        order.endTime = QDateTime::fromString(trade.ValueByName("end_time"), RateTimeFormat);
        // Here "orders" is itself the array of lines, without the inner "order" level.
        order.lines = trade["orders"];
        // A test's trade counts as rated by the buyer unless it says "buyer_rate" false, and the
        // rating is bad unless it names another result.
        if (trade.BoolByName("buyer_rate", true)) {
            order.buyerRated = true;
            order.buyerResult = trade.ValueByName("buyer_result", QStringLiteral("bad"));
            order.buyerContent = trade.ValueByName("buyer_content", QStringLiteral("不满意"));
        }
        found.push_back(order);
    }
    // Newest first. The order number breaks ties, because std::sort does not keep equal elements
    // in place and entries could otherwise move between pages from one request to the next.
    std::sort(found.begin(), found.end(), [](const TRatedOrder &a, const TRatedOrder &b) {
        return a.endTime != b.endTime ? a.endTime > b.endTime : a.tid < b.tid;
    });
    return found;
}

bool SellerRated(const TJson &shop, const QString &tid, const QString &oid)
{
    const TJson &rated = shop["sellerRates"][tid];
    for (int i = 0; i < rated.Count(); ++i)
        if (rated[i].ValueByName("oid") == oid || rated[i].ValueByName("oid").isEmpty())
            return true;
    return false;
}

bool Closed(const QString &status)
{
    return status == QLatin1String("TRADE_CLOSED") || status == QLatin1String("TRADE_CLOSED_BY_TAOBAO");
}

// Closed lines cannot be rated and so do not keep an order on the list. An order with only closed
// lines, or with no lines, counts as having nothing left to rate.
bool AnyLineUnrated(const TJson &shop, const TRatedOrder &order)
{
    for (int i = 0; i < order.lines.Count(); ++i)
        if (!Closed(order.lines[i].ValueByName("status")) && !SellerRated(shop, order.tid, order.lines[i].ValueByName("oid")))
            return true;
    return false;
}

// Pages count from 1, and lower numbers are raised to 1. With 95 entries and size 40, page 3 takes
// indexes 80 to 94 and hasNext is false, as 120 is not below 95. A page past the end has no list
// and no next page.
TJson RatePage(const TSimRequest &request, const std::vector<TJson> &entries, const char *listName, const char *itemName)
{
    // The older wrappers send an empty page size for Taobao's own.
    const int pageNo = std::max(1, request.Param("pageNo").toInt());
    const int askedSize = request.Param("pageSize").toInt();
    // An asked size of 250 becomes 100, and 0 becomes 40.
    const int pageSize = askedSize > 0 ? std::min(askedSize, 100) : RatePageSize;
    TJson list = TJson::Array();
    for (size_t i = size_t(pageNo - 1) * pageSize; i < entries.size() && i < size_t(pageNo) * pageSize; ++i)
        list.Add(entries[i]);
    TJson data = TJson::Object();
    data.Add("hasNext", size_t(pageNo) * pageSize < entries.size());
    // Taobao leaves the list out of a page without entries.
    if (list.Count() > 0) {
        TJson wrapped = TJson::Object();
        wrapped.Add(QString::fromLatin1(itemName), list);
        data.Add(QString::fromLatin1(listName), wrapped);
    }
    return data;
}

TJson RateRefusal(const char *subCode, const char *subMsg)
{
    return SimTopRefusal(QStringLiteral("15"), QStringLiteral("Remote service error"), QString::fromLatin1(subCode),
                         QString::fromUtf8(subMsg));
}

}  // namespace

TJson SimTaobaoUnratedPage(TSimContext &context, TJson &shop)
{
    const TSimRequest &request = context.request;
    const QString rateStatus = request.Param("rateStatus");
    std::vector<TJson> entries;
    for (const TRatedOrder &order : FinishedOrders(context, shop)) {
        // RATE_UNSELLER further requires that the buyer has rated; with another status, orders are
        // listed whether the buyer has rated or not.
        if (!AnyLineUnrated(shop, order) || (rateStatus == QLatin1String("RATE_UNSELLER") && !order.buyerRated))
            continue;
        TJson entry = TJson::Object();
        entry.Add("tid", order.tid);
        entry.Add("buyer_nick", order.buyerNick);
        if (order.endTime.isValid())
            entry.Add("end_time", order.endTime.toString(RateTimeFormat));
        TJson lines = TJson::Array();
        for (int i = 0; i < order.lines.Count(); ++i) {
            TJson line = order.lines[i];
            // Worked out per line at each request, so a partly rated order shows which lines are
            // still open. Closed lines are listed too.
            line.Set("seller_rate", SellerRated(shop, order.tid, line.ValueByName("oid")));
            lines.Add(line);
        }
        TJson orders = TJson::Object();
        orders.Add("order", lines);
        entry.Add("orders", orders);
        entries.push_back(entry);
    }
    return RatePage(request, entries, "trades", "trade");
}

void RegisterTaobaoRateMethods(TVendorSim &sim)
{
    // The checks run from the parameters to the order, its deadline, the line and earlier ratings;
    // the first that fails gives the answer. Nothing is stored until all have passed.
    AddSimTopMethod(sim, "TaobaoTraderateAdd", {"tid", "result", "role"}, [](TSimContext &context, TJson &shop) {
        const TSimRequest &request = context.request;
        const QString tid = request.Param("tid");
        const QString oid = request.Param("oid");
        const QString result = request.Param("result");
        if (result != QLatin1String("good") && result != QLatin1String("neutral") && result != QLatin1String("bad"))
            return RateRefusal("isv.invalid-parameter:result", "评价结果不正确");
        if (request.Param("role") != QLatin1String("seller"))
            return RateRefusal("isv.invalid-parameter:role", "卖家只能以卖家身份评价");
        const std::vector<TRatedOrder> finished = FinishedOrders(context, shop);
        const auto order = std::find_if(finished.begin(), finished.end(), [&](const TRatedOrder &o) { return o.tid == tid; });
        // The list holds finished orders only, so a miss means either an unfinished order or an
        // unknown one. Both sources are asked again to tell these apart.
        if (order == finished.end()) {
            // A known order that has not finished yet is refused as Taobao refuses it.
            if (!TSimTaobaoOrders::Trade(context.state, tid, ShopIdOf(context)).IsNull())
                return RateRefusal("isv.traderate-add-failed:TRADE_NOT_FINISHED", "交易未完成，不能评价");
            const TJson &fixed = shop["trades"];
            for (int i = 0; i < fixed.Count(); ++i)
                if (fixed[i].ValueByName("tid") == tid)
                    return RateRefusal("isv.traderate-add-failed:TRADE_NOT_FINISHED", "交易未完成，不能评价");
            return RateRefusal("isv.trade-not-exist", "交易不存在");
        }
        {
            // Measured on the simulated clock. An order finished on 1 March at 12:00 can still be
            // rated on 16 March at exactly 12:00, but not a second later.
            if (order->endTime.isValid() && order->endTime.addDays(RatingDays) < context.state.Now())
                return RateRefusal("isv.traderate-add-failed:RATE_EXPIRED", "已超过评价期限");
            // An empty oid rates the whole order and needs no matching line.
            bool line = oid.isEmpty();
            for (int i = 0; i < order->lines.Count(); ++i)
                if (order->lines[i].ValueByName("oid") == oid) {
                    line = true;
                    if (Closed(order->lines[i].ValueByName("status")))
                        return RateRefusal("isv.traderate-add-failed:ORDER_CLOSED", "子订单已关闭，不能评价");
                }
            if (!line)
                return RateRefusal("isv.invalid-parameter:oid", "子订单不存在");
            if (SellerRated(shop, tid, oid))
                return RateRefusal("isv.traderate-add-failed:RATED", "已经评价过了");
        }
        TJson rate = TJson::Object();
        for (const char *name : {"tid", "oid", "result", "role", "content", "anony"})
            rate.Add(QString::fromLatin1(name), request.Param(QString::fromLatin1(name)));
        // Ratings collect in a list per order number, since an order can be rated line by line.
        // SellerRated reads the same path, so the next request sees the new rating.
        shop.ForcePath("sellerRates").ForcePath(tid).Add(rate);
        TJson answer = TJson::Object();
        answer.Add("tid", request.params["tid"]);
        answer.Add("oid", oid);
        answer.Add("created", context.state.Now().toString(RateTimeFormat));
        TJson data = TJson::Object();
        data.Add("trade_rate", answer);
        return data;
    });
    // The ratings the buyers gave ("get", role "buyer"), of one result when asked, created in the window.
    AddSimTopMethod(sim, "TaobaoTraderatesGet", {"fields", "rateType", "role"}, [](TSimContext &context, TJson &shop) {
        const TSimRequest &request = context.request;
        const QString result = request.Param("result");
        // A missing or malformed bound is invalid and leaves that side of the window open.
        const QDateTime start = QDateTime::fromString(request.Param("startDate"), RateTimeFormat);
        const QDateTime end = QDateTime::fromString(request.Param("endDate"), RateTimeFormat);
        std::vector<TJson> entries;
        // Another type or role is not refused; it yields an empty page.
        if (request.Param("rateType") == QLatin1String("get") && request.Param("role") == QLatin1String("buyer"))
            for (const TRatedOrder &order : FinishedOrders(context, shop)) {
                if (!order.buyerRated || (!result.isEmpty() && order.buyerResult != result))
                    continue;
                // Both bounds are inclusive. The order's finishing time stands for the time of the
                // rating, here and in "created".
                if ((start.isValid() && order.endTime < start) || (end.isValid() && end < order.endTime))
                    continue;
                TJson rate = TJson::Object();
                rate.Add("tid", order.tid);
                rate.Add("content", order.buyerContent);
                rate.Add("created", order.endTime.toString(RateTimeFormat));
                rate.Add("result", order.buyerResult);
                entries.push_back(rate);
            }
        return RatePage(request, entries, "tradeRates", "tradeRateList");
    });
}
