/*
 * Answers courier questions for an order or an address: which partners deliver to an area, which
 * areas match a typed text, which couriers can be chosen and where a parcel is. Tracking asks the
 * order's shop service, while the other methods work on the database through Conn(). OrderByTid
 * supplies the record that ChangeCourier and TrackingLines take; the former uses its Group, the
 * latter its shop kind, seller, order number and parcel number. Nothing but the connection is kept
 * between calls.
 */
#include "orders/pipeline/logistics_partner_lookup.h"

#include "data/client_dm.h"
#include "data/query/aq_api.h"
#include "orders/pipeline/pipeline_prompts.h"
#include "platform/couriers/logistics_trace.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_service.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"

#include <exception>

TLogisticsPartnerLookup::TLogisticsPartnerLookup(TDbConnection *connection) : FConnection(connection) {}

// The main connection is looked up at each use and not in the constructor, so creating the object
// does not touch the data module.
TDbConnection &TLogisticsPartnerLookup::Conn() const
{
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

// Both styles give five lines per partner; they differ in the heading and in whether a range
// stands below its label (ByAddress) or beside it. An empty area id, or an area without partners,
// gives an empty text.
QString TLogisticsPartnerLookup::CoverageText(const QString &targetId, TStyle style)
{
    if (targetId.isEmpty())
        return QString();
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_company_name,top_cover_remark,top_uncover_remark FROM top_logistics_partner "
                            "WHERE top_target_id = :area ORDER BY top_logistics_partner_id"))
        .Bind(":area", targetId)
        .Open();
    QStringList lines;
    for (; !q.Eof(); q.Next()) {
        const QString name = q.Data().Field(0).AsString();
        const QString cover = q.Data().Field(1).AsString();
        const QString uncover = q.Data().Field(2).AsString();
        if (style == TStyle::ByAddress) {
            lines << QStringLiteral("==========") + name + QStringLiteral("==========") << QStringLiteral("派送范围:")
                  << cover << QStringLiteral("不派送范围:") << uncover;
        } else {
            lines << QString(60, u'=') << name << QString() << QStringLiteral("派送范围：") + cover
                  << QStringLiteral("不派送范围：") + uncover;
        }
    }
    return lines.join(u'\n');
}

std::vector<TLookupArea> TLogisticsPartnerLookup::SearchAreas(const QString &text)
{
    // The text may stand anywhere in a name: " 杭州 " becomes "%杭州%". Blank input becomes "%%",
    // which no longer narrows the search.
    const QString like = u'%' + text.trimmed() + u'%';
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_target_id,top_state,top_city,top_district FROM top_area WHERE top_state LIKE :a "
                            "OR top_city LIKE :b OR top_district LIKE :c ORDER BY top_area_id"))
        .Bind(":a", like)
        .Bind(":b", like)
        .Bind(":c", like)
        .Open();
    std::vector<TLookupArea> areas;
    for (; !q.Eof(); q.Next())
        areas.push_back({q.Data().Field(0).AsString(), q.Data().Field(1).AsString(), q.Data().Field(2).AsString(),
                         q.Data().Field(3).AsString()});
    return areas;
}

// Reads only the first matching row. An unknown order number is not an error: the caller gets a
// default-constructed TLookupOrder.
TLookupOrder TLogisticsPartnerLookup::OrderByTid(const QString &tid)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_tid,top_xuhao,top_shop_kind,top_seller_nick,top_out_sid,top_target_id "
                            "FROM top_trade WHERE top_tid = :tid"))
        .Bind(":tid", tid)
        .Open();
    TLookupOrder order;
    // The braces fill the struct by position, so the columns of the SELECT must stay in the order
    // of its members.
    if (!q.Eof())
        order = {q.Data().Field(0).AsString(), q.Data().Field(1).AsInt64(), q.Data().Field(2).AsString(),
                 q.Data().Field(3).AsString(), q.Data().Field(4).AsString(), q.Data().Field(5).AsString()};
    return order;
}

QStringList TLogisticsPartnerLookup::CourierNames()
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_company_name FROM top_logistics_company ORDER BY top_company_precedence,"
                            "top_logistics_company_id"))
        .Open();
    QStringList names;
    // Companies may share a name; the first one met is kept, so a name stands at its best
    // precedence.
    for (; !q.Eof(); q.Next())
        if (!names.contains(q.Data().Field(0).AsString()))
            names << q.Data().Field(0).AsString();
    return names;
}

bool TLogisticsPartnerLookup::ChangeCourier(IPipelinePrompts &prompts, const TLookupOrder &order, const QString &name)
{
    if (name.trimmed().isEmpty()) {
        prompts.Inform(QStringLiteral("请选择快递类型"));
        return false;
    }
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_company_code FROM top_logistics_company WHERE top_company_name = :name "
                            "ORDER BY top_company_precedence,top_logistics_company_id"))
        .Bind(":name", name.trimmed())
        .Open();
    // Among companies of the same name the first by precedence supplies the code, in line with the
    // order of CourierNames. Without a match the code is empty.
    const QString code = q.Eof() ? QString() : q.Data().Field(0).AsString();
    // The same query object runs the update next, so the finished SELECT is closed first.
    q.Close();
    q.SetSql(QStringLiteral("UPDATE top_trade SET top_company_code = :code,top_company_name = :name WHERE top_xuhao = :group"))
        .Bind(":code", code)
        .Bind(":name", name.trimmed())
        .Bind(":group", order.Group)
        .ExecSql();
    prompts.Inform(QStringLiteral("操作成功"));
    return true;
}

// Reports each outcome as text lines. An unsupported shop kind returns at once with a single line;
// otherwise the closing line comes last, even after a failed query.
QStringList TLogisticsPartnerLookup::TrackingLines(const TLookupOrder &order)
{
    QStringList lines;
    static const QStringList kinds{QStringLiteral("Top"), QStringLiteral("Jop"), QStringLiteral("Pdd"), QStringLiteral("Sun")};
    if (!kinds.contains(order.ShopKind)) {
        lines << QStringLiteral("目前只支持淘宝/拼多多/苏宁的物流跟踪查询");
        return lines;
    }
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(order.ShopKind);
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    // If the platform, its shop service or the shop is missing, the lookup is skipped and the
    // result is the closing line alone.
    const IShopItemPtr shop = shops ? shops->ByPlatformAccount(order.SellerNick) : nullptr;
    if (shop) {
        try {
            const IOrderServicePtr service = shop->GetOrderService();
            const IOrderItemPtr item = service ? service->CreateOrder(order.Tid) : nullptr;
            // The order object was created from the order number alone, so the parcel number is
            // put on it before the trace is requested.
            if (item)
                item->SetLogisticsNo(order.OutSid);
            const ILogisticsTracePtr trace = item ? item->LogisticsTrace() : nullptr;
            // Three poor results are told apart: no trace gives a message, a trace without a
            // company name gives a blank line, and a named company without steps reads as waiting
            // for pickup.
            if (!trace) {
                lines << QStringLiteral("未查询到物流记录");
            } else if (trace->GetCompanyName().isEmpty()) {
                lines << QString();
            } else {
                lines << QStringLiteral("订单 ") + order.Tid + QStringLiteral(" 由 [") + trace->GetCompanyName() +
                             QStringLiteral("] 配送，单号:") + order.OutSid
                      << QStringLiteral("=====跟踪信息=====");
                if (trace->GetCount() == 0)
                    lines << QStringLiteral("等待快递揽收");
                for (int i = 0; i < trace->GetCount(); ++i) {
                    const ILogisticsTraceItemPtr step = trace->GetItems(i);
                    lines << step->GetTime().ToString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u' ' + step->GetStatus();
                }
            }
        } catch (const std::exception &e) {
            // The error is added after lines already collected, so steps read before the failure
            // are still shown.
            lines << QStringLiteral("订单 ") + order.Tid + QStringLiteral(" 查询物流信息失败：") + QString::fromUtf8(e.what());
        }
    }
    lines << QStringLiteral("=====查询完成=====");
    return lines;
}
