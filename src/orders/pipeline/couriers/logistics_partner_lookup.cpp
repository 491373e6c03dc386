/*
 * Answers courier questions from the local database and the shop marketplaces: who delivers to an
 * area, which areas match a text, what has happened to a parcel, and which Taobao order belongs to
 * a number or buyer. Coverage hangs on the target id, which comes from an area search, from a
 * stored order, or from the address of an order fetched at Taobao. TLogisticsPartnerOrderQuery
 * borrows the connection and coverage text of a TLogisticsPartnerLookup, so that object must
 * outlive it. Query has to succeed before BuyerOrdersUrl and UpdateMemo have an order to work on,
 * because both read the stored FOrder.
 */
#include "orders/pipeline/couriers/logistics_partner_lookup.h"

#include "adapters/taobao/top_wrapper_apis.h"
#include "data/couriers/area_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_list.h"
#include "platform/orders/order_summary_items.h"
#include "runtime/codec.h"
#include "server/global_api.h"

#include "data/client_dm.h"
#include "data/query/aq_api.h"
#include "orders/pipeline/pipeline_prompts.h"
#include "platform/couriers/logistics_company.h"
#include "platform/couriers/logistics_service.h"
#include "platform/couriers/logistics_trace.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_service.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"

#include <exception>

TLogisticsPartnerLookup::TLogisticsPartnerLookup(TDbConnection *connection) : FConnection(connection) {}

// The main connection is looked up at each call, not in the constructor, so a lookup built without
// a connection touches the client data module only once it runs a query.
TDbConnection &TLogisticsPartnerLookup::Conn() const
{
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

std::vector<TLookupCoverageRow> TLogisticsPartnerLookup::CoverageRows(const QString &targetId)
{
    std::vector<TLookupCoverageRow> rows;
    // An order without an area gives no rows and costs no query; CoverageText then returns an
    // empty string.
    if (targetId.isEmpty())
        return rows;
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_company_name,top_cover_remark,top_uncover_remark,top_company_code FROM top_logistics_partner "
                            "WHERE top_target_id = :area ORDER BY top_logistics_partner_id"))
        .Bind(":area", targetId)
        .Open();
    // Fields are read by position, so the order of the SELECT list and of the members of
    // TLookupCoverageRow must change together.
    for (; !q.Eof(); q.Next())
        rows.push_back({q.Data().Field(0).AsString(), q.Data().Field(1).AsString(), q.Data().Field(2).AsString(),
                        q.Data().Field(3).AsString()});
    return rows;
}

// Both styles write five lines per courier. ByAddress puts the name between two runs of ten equals
// signs and each label on a line of its own; TextShow draws a rule of 60 signs, then the name, a
// blank line, and label and text together. Two couriers therefore give ten entries, joined without
// a trailing line break.
QString TLogisticsPartnerLookup::CoverageText(const QString &targetId, TStyle style)
{
    QStringList lines;
    for (const TLookupCoverageRow &row : CoverageRows(targetId)) {
        if (style == TStyle::ByAddress) {
            lines << QStringLiteral("==========") + row.Company + QStringLiteral("==========") << QStringLiteral("派送范围:")
                  << row.Cover << QStringLiteral("不派送范围:") << row.Uncover;
        } else {
            lines << QString(60, u'=') << row.Company << QString() << QStringLiteral("派送范围：") + row.Cover
                  << QStringLiteral("不派送范围：") + row.Uncover;
        }
    }
    return lines.join(u'\n');
}

std::vector<TLookupArea> TLogisticsPartnerLookup::SearchAreas(const QString &text)
{
    // Blank input becomes "%%", which matches any text, so emptying the edit lists the areas
    // instead of clearing the list. The same pattern is bound three times, once for each column.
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

TLookupOrder TLogisticsPartnerLookup::OrderByTid(const QString &tid)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_tid,top_xuhao,top_shop_kind,top_seller_nick,top_out_sid,top_target_id,top_company_code "
                            "FROM top_trade WHERE top_tid = :tid"))
        .Bind(":tid", tid)
        .Open();
    // Without a matching row the defaults stay: an empty Tid, Group 0 and an empty ShopKind, which
    // TrackingLines then reports as unsupported.
    TLookupOrder order;
    if (!q.Eof())
        order = {q.Data().Field(0).AsString(), q.Data().Field(1).AsInt64(), q.Data().Field(2).AsString(),
                 q.Data().Field(3).AsString(), q.Data().Field(4).AsString(), q.Data().Field(5).AsString(),
                 q.Data().Field(6).AsString()};
    return order;
}

QStringList TLogisticsPartnerLookup::CourierNames()
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_company_name FROM top_logistics_company ORDER BY top_company_precedence,"
                            "top_logistics_company_id"))
        .Open();
    QStringList names;
    // A name shared by several rows is kept once, at its first place: A, B, A becomes A, B. The
    // order matches the one in ChangeCourier, so the entry stands for the same row whose code is
    // taken there.
    for (; !q.Eof(); q.Next())
        if (!names.contains(q.Data().Field(0).AsString()))
            names << q.Data().Field(0).AsString();
    return names;
}

// Returns false only for a blank name, after telling the user. Database errors are not caught here
// and reach the caller.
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
    // When several rows carry the name, the first by precedence supplies the code. It is copied
    // out before Close, since the same query object then runs the update.
    const QString code = q.Eof() ? QString() : q.Data().Field(0).AsString();
    q.Close();
    // The row filter is the group number, not the order number, so orders sharing top_xuhao change
    // courier together. Code and name are written in one statement and so cannot drift apart.
    q.SetSql(QStringLiteral("UPDATE top_trade SET top_company_code = :code,top_company_name = :name WHERE top_xuhao = :group"))
        .Bind(":code", code)
        .Bind(":name", name.trimmed())
        .Bind(":group", order.Group)
        .ExecSql();
    prompts.Inform(QStringLiteral("操作成功"));
    return true;
}

// An unsupported shop kind returns its single message at once, without the closing line. For the
// supported kinds the closing line comes last, even when the shop is not found or the query fails.
QStringList TLogisticsPartnerLookup::TrackingLines(const TLookupOrder &order)
{
    QStringList lines;
    static const QStringList kinds{QStringLiteral("Top"), QStringLiteral("Jop"), QStringLiteral("Pdd"), QStringLiteral("Sun")};
    if (!kinds.contains(order.ShopKind)) {
        lines << QStringLiteral("目前只支持淘宝/拼多多/苏宁的物流跟踪查询");
        return lines;
    }
    // Each step passes a null on to the next, so a non-null shop also proves that platform is
    // non-null; the courier lookup further down relies on that.
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(order.ShopKind);
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    const IShopItemPtr shop = shops ? shops->ByPlatformAccount(order.SellerNick) : nullptr;
    if (shop) {
        // A failure while asking the marketplace becomes a line of the result, so the caller gets
        // text to show instead of an exception.
        try {
            const IOrderServicePtr service = shop->GetOrderService();
            const IOrderItemPtr item = service ? service->CreateOrder(order.Tid) : nullptr;
            if (item) {
                // The parcel number and, where known, the courier id must be on the order object
                // before LogisticsTrace is called, as the object is created from the order number
                // alone.
                item->SetLogisticsNo(order.OutSid);
                // A marketplace that traces by its own courier id learns it from the order's courier.
                const ILogisticsServicePtr couriers = order.CompanyCode.isEmpty() ? nullptr : platform->GetLogisticsService();
                if (const ILogisticsCompanyPtr company = couriers ? couriers->ByCode(order.CompanyCode) : nullptr)
                    item->SetLogisticsId(QString::number(company->GetId()));
            }
            const ILogisticsTracePtr trace = item ? item->LogisticsTrace() : nullptr;
            if (!trace) {
                lines << QStringLiteral("未查询到物流记录");
            } else if (trace->GetCompanyName().isEmpty()) {
                // A trace without a company name yields one blank line in place of the heading and
                // steps.
                lines << QString();
            } else {
                lines << QStringLiteral("订单 ") + order.Tid + QStringLiteral(" 由 [") + trace->GetCompanyName() +
                             QStringLiteral("] 配送，单号:") + order.OutSid
                      << QStringLiteral("=====跟踪信息=====");
                // The heading is already written here, so a trace without steps still names the
                // courier and the parcel number.
                if (trace->GetCount() == 0)
                    lines << QStringLiteral("等待快递揽收");
                for (int i = 0; i < trace->GetCount(); ++i) {
                    const ILogisticsTraceItemPtr step = trace->GetItems(i);
                    lines << step->GetTime().ToString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u' ' + step->GetStatus();
                }
            }
        } catch (const std::exception &e) {
            lines << QStringLiteral("订单 ") + order.Tid + QStringLiteral(" 查询物流信息失败：") + QString::fromUtf8(e.what());
        }
    }
    lines << QStringLiteral("=====查询完成=====");
    return lines;
}

namespace {

const QString LookupTaobao = QStringLiteral("Top");
const QString LookupNoShop = QStringLiteral("请选择卖出店铺");

IShopItemPtr LookupTaobaoShop(const QString &nick)
{
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(LookupTaobao);
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    return shops ? shops->ByPlatformAccount(nick) : nullptr;
}

} // namespace

TLogisticsPartnerOrderQuery::TLogisticsPartnerOrderQuery(TLogisticsPartnerLookup &lookup, TLocalSettings *settings)
    : FLookup(lookup), FSettings(settings)
{
}

QStringList TLogisticsPartnerOrderQuery::ShopNicks()
{
    TAqApi q(FLookup.Connection());
    q.SetSql(QStringLiteral("SELECT top_seller_nick FROM top_shop WHERE top_shop_kind = :kind ORDER BY top_seller_nick"))
        .Bind(":kind", LookupTaobao)
        .Open();
    QStringList nicks;
    for (; !q.Eof(); q.Next())
        nicks << q.Data().Field(0).AsString();
    return nicks;
}

// The checks run from cheap to costly: input first, then the shop's key, then the marketplace.
// Exactly one of number and buyer must be filled after trimming. A returned message leaves FOrder
// as the last successful query set it, because it is replaced only at the end.
QString TLogisticsPartnerOrderQuery::Query(const QString &shopNick, const QString &tid, const QString &buyerNick)
{
    const QString number = tid.trimmed();
    const QString buyer = buyerNick.trimmed();
    if (shopNick.trimmed().isEmpty())
        return LookupNoShop;
    if (number.isEmpty() && buyer.isEmpty())
        return QStringLiteral("买家旺旺和订单号必须选择一项输入");
    if (!number.isEmpty() && !buyer.isEmpty())
        return QStringLiteral("买家旺旺和订单号请选择一项输入");
    if (TGlobalApi::GetShopKey(shopNick, LookupTaobao).isEmpty())
        return QStringLiteral("店铺 %1 授权已过期，请重新授权").arg(shopNick);
    const IShopItemPtr shop = LookupTaobaoShop(shopNick);
    const IOrderServicePtr service = shop ? shop->GetOrderService() : nullptr;
    // Covers both an unknown shop and a shop without an order service, since either leaves service
    // null.
    if (!service)
        return QStringLiteral("店铺 %1 授权信息不存在").arg(shopNick);

    IOrderItemPtr order;
    if (!number.isEmpty()) {
        order = service->GetOrder(number);
    } else {
        // The buyer's latest order of the last 30 days: the pages of the shop's orders, newest first, until
        // one of that buyer comes.
        const TDateTime end = TDateTime::Now();
        // 30 days of 86400 seconds put the start 2592000 seconds before now. Both ends are fixed
        // before the loop, so new orders do not move the window between pages.
        const TDateTime from = end.AddSeconds(-qint64(BuyerDays) * 86400);
        for (int page = 1; !order; ++page) {
            // Fresh copies for each page keep the window start and the page counter untouched,
            // whatever ListOrders does with its arguments.
            TDateTime start = from;
            int pageNo = page;
            int pageSize = service->GetPageSize();
            const IOrderSummaryItemsPtr summaries = service->ListOrders(TOrderStatus::osAny, start, end, pageNo, pageSize, 4, nullptr);
            if (!summaries || summaries->GetCount() == 0)
                break;
            // The summaries only supply the ids; the buyer is compared on the full orders. If this
            // fetch gives nothing, the inner loop is skipped and the search goes on to the next
            // page.
            const IOrderItemsPtr orders = service->FetchOrdersByIds(summaries->CatIds(0, summaries->GetCount()), nullptr);
            for (int i = 0; orders && i < orders->GetCount() && !order; ++i)
                if (orders->GetItems(i)->GetBuyerNick() == buyer)
                    order = orders->GetItems(i);
            // A page that is not full is the last one: 12 summaries at a page size of 40 end the
            // search. A last page that is exactly full costs one more request, which comes back
            // empty and ends it above.
            if (summaries->GetCount() < pageSize)
                break;
        }
        if (!order)
            return QStringLiteral("最近%1天没有买家 %2 的订单").arg(BuyerDays).arg(buyer);
    }

    FShopNick = shopNick;
    // Starting from a blank record keeps fields of the previous order from showing through.
    FOrder = TLookupTaobaoOrder();
    FOrder.Tid = order->GetSerialNo();
    FOrder.BuyerNick = order->GetBuyerNick();
    FOrder.Info = QStringLiteral("订单号: ") + FOrder.Tid + QStringLiteral(" 旺旺: ") + FOrder.BuyerNick + QStringLiteral(" 姓名: ")
                  + order->GetReceiverName() + QStringLiteral(" 地址: ") + order->GetProvince() + u' ' + order->GetCity() + u' '
                  + order->GetCounty() + u' ' + order->GetAddress() + QStringLiteral(" 电话: ") + order->GetReceiverPhone() + u' '
                  + order->GetReceiverMobile();
    FOrder.BuyerMessage = order->GetRemark();
    FOrder.SellerMemo = order->GetSellerRemark();
    const int flag = int(order->GetFlag());
    // A flag outside 0 to 5 is read as 0, which keeps the value usable as an index into the
    // window's six flag buttons.
    FOrder.Flag = flag >= 0 && flag <= 5 ? flag : 0;
    // The target id is worked out from the receiver's province, city and county rather than read
    // from top_trade, so the order need not be stored locally.
    FOrder.TargetId = TAreaApi::GetTargetIdByStateCityDistrict(order->GetProvince(), order->GetCity(), order->GetCounty());
    FOrder.Coverage = FLookup.CoverageText(FOrder.TargetId, TLogisticsPartnerLookup::TStyle::ByAddress);
    return QString();
}

QString TLogisticsPartnerOrderQuery::BuyerOrdersUrl() const
{
    // Tid is filled only by a successful Query, so an empty one means there is no buyer to link
    // to.
    if (FOrder.Tid.isEmpty())
        return QString();
    return SoldItemsUrl(FOrder.BuyerNick, FSettings);
}

QString TLogisticsPartnerOrderQuery::SoldItemsUrl(const QString &buyerNick, TLocalSettings *settings)
{
    if (!settings)
        settings = TLocalSettings::Current();
    QString host = settings ? settings->ValueByPath(SoldItemsSetting, SoldItemsDefault) : SoldItemsDefault;
    // The path below starts with a slash, so every trailing slash of the configured host is
    // dropped first; a host ending in two loses both.
    while (host.endsWith(u'/'))
        host.chop(1);
    return host + QStringLiteral("/trade/itemlist/list_sold_items.htm?&action=itemlist/QueryAction&isArchive=false&user_type=1"
                                 "&event_submit_do_query=1&_fmt.q._0.b=")
           + UrlEncodeGbk(buyerNick);
}

// Sends to the order found by the last successful Query; only the shop, memo and flag come from
// the caller.
QString TLogisticsPartnerOrderQuery::UpdateMemo(const QString &shopNick, const QString &memo, int flag)
{
    if (shopNick.trimmed().isEmpty())
        return LookupNoShop;
    QString text = memo;
    // Line breaks are removed, not replaced by blanks, so two lines "a" and "b" are sent as "ab".
    text.remove(u'\r').remove(u'\n');
    try {
        TTopTradeApi::TaobaoTradeMemoUpdate(shopNick, TGlobalApi::GetShopKey(shopNick, LookupTaobao), FOrder.Tid, text,
                                            QString::number(std::clamp(flag, 0, 5)), QStringLiteral("false"));
    } catch (const std::exception &e) {
        return QStringLiteral("更新失败,原因: ") + ExceptionMessage(e);
    }
    // Reached only when the call did not throw, so the stored order keeps its old memo and flag
    // after a failure. The flag is clamped as it was sent: 7 goes out and is stored as 5.
    FOrder.SellerMemo = text;
    FOrder.Flag = std::clamp(flag, 0, 5);
    return QStringLiteral("更新成功");
}
