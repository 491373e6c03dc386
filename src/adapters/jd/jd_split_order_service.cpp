/*
 * Submits a locally split order to JD and replaces the waybill numbers of an order at JD. A split
 * is read from the database, one goods group per local order, and sent as XML text inside a single
 * REST parameter. The reply names no local orders, so child numbers are matched to local ones by
 * position, and the order of the groups must not change between request and reply. The renaming
 * runs in one transaction, opened only after JD has answered. Both services hold their shop weakly
 * and do nothing once it is gone.
 */
#include "adapters/jd/jd_split_order_service.h"

#include "adapters/jd/jd_keys.h"
#include "data/client_dm.h"
#include "data/query/aq_api.h"
#include "data/connection/db_connection.h"
#include "platform/couriers/logistics_company.h"
#include "platform/couriers/logistics_service.h"
#include "runtime/json.h"

#include <QXmlStreamWriter>

TDbConnection &TJdSplitOrderService::Conn() const
{
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

// Writes the request without an XML declaration, starting at the root element. Ids pass through
// the stream writer, which escapes characters such as "&" that would break hand-joined text.
QString TJdSplitOrderService::SplitXml(const QString &orderId,
                                       const std::vector<std::pair<QString, std::vector<std::pair<QString, int>>>> &groups)
{
    QString text;
    QXmlStreamWriter xml(&text);
    xml.writeStartElement(QStringLiteral("OrderSplitApplyParam"));
    xml.writeTextElement(QStringLiteral("orderId"), orderId);
    xml.writeTextElement(QStringLiteral("systemName"), QStringLiteral("poporderjos"));
    xml.writeTextElement(QStringLiteral("systemId"), JdKeys::SplitSystemId());
    xml.writeTextElement(QStringLiteral("type"), QStringLiteral("11"));
    xml.writeStartElement(QStringLiteral("skuGroups"));
    // The local number stays out of the request, which is why PushSplited has to rely on the
    // sequence of the groups.
    for (const auto &[local, rows] : groups) {
        (void)local;
        xml.writeStartElement(QStringLiteral("SkuGroup"));
        xml.writeStartElement(QStringLiteral("skuInfoList"));
        for (const auto &[sku, num] : rows) {
            xml.writeStartElement(QStringLiteral("SkuInfo"));
            xml.writeTextElement(QStringLiteral("skuId"), sku);
            xml.writeTextElement(QStringLiteral("num"), QString::number(num));
            xml.writeEndElement();
        }
        xml.writeEndElement();
        xml.writeEmptyElement(QStringLiteral("groupContent"));
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeTextElement(QStringLiteral("code"), QStringLiteral("1"));
    xml.writeTextElement(QStringLiteral("desc"), QStringLiteral("主动拆单"));
    xml.writeEndElement();
    return text;
}

// An empty result means that there was no shop or fewer than two split orders. Pairs whose second
// part is empty mean that the local orders were found but got no child number, so callers must
// check that part.
std::vector<std::pair<QString, QString>> TJdSplitOrderService::PushSplited(const QString &orderId)
{
    std::vector<std::pair<QString, QString>> result;
    const IShopItemPtr shop = GetShop();
    if (!shop)
        return result;
    TDbConnection &db = Conn();
    QStringList children;
    {
        TAqApi q(db);
        // Orders that were copied, entered by hand or imported are left out, as is the order that
        // is its own source. Sorting by number fixes the sequence that the groups take later.
        q.SetSql(QStringLiteral("select distinct top_tid from top_trade where top_source_tid=:tid and top_tid<>top_source_tid "
                                "and top_trade_from not in ('CopyAdd','AdminAdd','ImportExcel') order by top_tid"))
            .Bind(":tid", orderId)
            .Open();
        for (; !q.Eof(); q.Next())
            children << q.Data().Field(0).AsString();
    }
    if (children.size() < 2)
        return result;
    // One group of goods per local order: JD makes one child order of each group, so a local order of
    // several rows becomes one child order, renamed as a whole.
    std::vector<std::pair<QString, std::vector<std::pair<QString, int>>>> groups;
    {
        QStringList names;
        TDbParams params;
        for (int i = 0; i < children.size(); ++i) {
            // One placeholder per child, so three children give ":c0,:c1,:c2" and the numbers are
            // bound instead of being pasted into the SQL.
            names << QStringLiteral(":c%1").arg(i);
            params.append({names.last(), children[i]});
        }
        TAqApi q(db);
        q.SetSql(QStringLiteral("select top_tid,top_sku_id,top_num from top_order where top_tid in (") + names.join(u',') +
                 QStringLiteral(") order by top_order_id"))
            .Bind(params)
            .Open();
        // Groups are laid out in the children's sequence before any row is read, since the rows
        // arrive sorted by top_order_id and may mix the orders.
        for (const QString &child : children)
            groups.push_back({child, {}});
        for (; !q.Eof(); q.Next()) {
            const QString tid = q.Data().Field(0).AsString();
            for (auto &group : groups)
                if (group.first == tid)
                    group.second.emplace_back(q.Data().Field(1).AsString(), q.Data().Field(2).AsInteger());
        }
    }
    // An order without rows would send an empty group. It must go before the result is built, so
    // that result[i] and groups[i] mean the same local order.
    std::erase_if(groups, [](const auto &group) { return group.second.empty(); });
    for (const auto &group : groups)
        result.emplace_back(group.first, QString());
    // Dropping empty groups can leave one or none although two children were found; nothing is
    // sent then.
    if (groups.size() < 2)
        return result;
    const TJson reply = shop->Rest(QStringLiteral("JingdongPopOrderOrderSplitCommitXmlApi"),
                                   THttpPairs{HttpPair(QStringLiteral("param"), SplitXml(orderId, groups), true, false, true)});
    const TJson *childOrders = reply.ItemByPath(QStringLiteral("apiSafResult.orderSplitInfo.childOrders"));
    if (!childOrders)
        return result;
    // Pairs by position, bounded by both lists: with three local orders and two child orders, the
    // third keeps an empty number.
    for (int i = 0; i < childOrders->Count() && i < int(result.size()); ++i)
        result[size_t(i)].second = (*childOrders)[i].ValueByName(QStringLiteral("orderId"));
    // Every local order takes its child number, with its rows and attributes, or none does.
    TDbTransaction transaction(db);
    for (const auto &[local, child] : result) {
        // A local order without a child number keeps its old number and rows.
        if (child.isEmpty())
            continue;
        // The source number changes along with the order number, so the renamed order no longer
        // matches the query by top_source_tid above and a second call for the same order does not
        // pick it up again.
        TAqApi(db)
            .SetSql(QStringLiteral("update top_trade set top_tid=:child,top_source_tid=:child,top_trade_from='ChaiFen' where top_tid=:local"))
            .Bind(":child", child)
            .Bind(":local", local)
            .ExecSql();
        // Goods rows and attributes refer to the order by its number, so both must follow the
        // rename or they would be left behind under the old one.
        TAqApi(db).SetSql(QStringLiteral("update top_order set top_tid=:child where top_tid=:local")).Bind(":child", child).Bind(":local", local).ExecSql();
        TAqApi(db)
            .SetSql(QStringLiteral("update top_attrs set src_key=:child where src_table='top_trade' and src_key=:local"))
            .Bind(":child", child)
            .Bind(":local", local)
            .ExecSql();
    }
    transaction.Commit();
    return result;
}

void TJdOrderWaybillUpdateService::ReplaceWaybillNo(const QString &orderId, const std::vector<TOrderSimpleWaybillData> &waybills)
{
    const IShopItemPtr shop = GetShop();
    if (!shop)
        return;
    const ILogisticsServicePtr couriers = PlatformLogisticsService(shop);
    TJson order = TJson::Object();
    order.Add(QStringLiteral("orderId"), orderId);
    TJson list = TJson::Array();
    for (const TOrderSimpleWaybillData &waybill : waybills) {
        TJson entry = TJson::Object();
        TJson numbers = TJson::Array();
        for (const QString &number : waybill.WaybillNos)
            numbers.Add(TJson(number));
        entry.Add(QStringLiteral("logiNoList"), std::move(numbers));
        // A package count of 0 goes out as an empty text, a count of 3 as "3".
        entry.Add(QStringLiteral("packageNum"), waybill.PackageNum == 0 ? QString() : QString::number(waybill.PackageNum));
        // The courier list may be null and the code may be unknown to it; both cases send courier
        // id 0.
        const ILogisticsCompanyPtr courier = couriers ? couriers->Find(waybill.CompanyCode) : nullptr;
        entry.Add(QStringLiteral("logiCoprId"), courier ? courier->GetId() : qint64(0));
        entry.Add(QStringLiteral("logiScope"), QString::number(waybill.Scope));
        list.Add(std::move(entry));
    }
    TJson params = TJson::Object();
    params.Add(QStringLiteral("oneGlobalOrderModelNoLogistic"), std::move(order));
    params.Add(QStringLiteral("logisticsGlobalModelList"), std::move(list));
    shop->Rest(QStringLiteral("JingdongPopOrderSopLogisticsUpdate"), params);
}

std::shared_ptr<ISplitOrderService> NewJdSplitOrderService(const IShopItemPtr &shop)
{
    return std::make_shared<TJdSplitOrderService>(shop);
}

std::shared_ptr<IOrderWaybillUpdater> NewJdOrderWaybillUpdateService(const IShopItemPtr &shop)
{
    return std::make_shared<TJdOrderWaybillUpdateService>(shop);
}
