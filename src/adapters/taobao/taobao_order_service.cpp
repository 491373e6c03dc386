/*
 * Fetches the Taobao orders of one shop from the marketplace and its push database, turns the
 * answers into order items or short summaries, and reports merged order groups back. KindOf
 * settles first whether trades, distributor orders or dealer orders are meant, and that choice
 * picks the method, the fields and the place of the list in the reply. A pushed entry passes
 * through PushedResponse and FillPushed, so each order reads its own JSON, and filters on its
 * status can run only after that. StatusText words a status for a query, while OrderStatus and
 * RefundStatus read the marketplace's words.
 */
#include "adapters/taobao/taobao_order_service.h"

#include "adapters/taobao/taobao_ext_attrs.h"
#include "adapters/taobao/taobao_json.h"
#include "adapters/taobao/taobao_order_item.h"
#include "adapters/taobao/taobao_shop_item.h"
#include "adapters/taobao/taobao_ych_worker.h"
#include "data/query/database_provider.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "data/query/data_set.h"
#include "platform/model/http_pair.h"
#include "platform/model/shop_exception.h"
#include "runtime/json.h"
#include "server/vlm_helper.h"

#include <array>

namespace {

using TaobaoJson::Gateway;
using TaobaoJson::Text;

THttpPair TaobaoOrderServiceTime(const QString &key, const TDateTime &value)
{
    return HttpPair(key, value.ToString());
}

// Indexed by TOrderStatus up to osForbiden; every later value has no text.
constexpr std::array<const char *, 14> NormalStatus{
    "", "WAIT_BUYER_PAY", "WAIT_SELLER_SEND_GOODS", "", "", "", "WAIT_BUYER_CONFIRM_GOODS", "TRADE_FINISHED", "", "", "",
    "TRADE_CLOSED", "", "TRADE_CLOSED_BY_TAOBAO"};
// The supplier tables use the same index as NormalStatus: entry 1 is "TRADE_FOR_PAY" here,
// "WAIT_BUYER_PAY" there and "5" for dealer orders, whose statuses are numbers in text form. An
// empty entry means that the kind has no text for that status.
constexpr std::array<const char *, 14> DistributorStatus{
    "", "TRADE_FOR_PAY", "WAIT_SELLER_SEND_GOODS", "", "", "", "WAIT_BUYER_CONFIRM_GOODS", "TRADE_FINISHED", "",
    "TRADE_REFUNDING", "", "TRADE_CLOSED", "", ""};
constexpr std::array<const char *, 14> DealerStatus{"", "5", "7", "", "", "", "8", "9", "", "", "", "10", "", ""};

std::shared_ptr<TTaobaoShopItem> TaobaoShop(const IShopItemPtr &shop)
{
    return std::dynamic_pointer_cast<TTaobaoShopItem>(shop);
}

QString Option(TTagList *options, const char *name)
{
    return options ? options->Values(QString::fromLatin1(name)) : QString();
}

// The "jdpResponse" of a push-database entry as JSON; false when it is missing or no JSON. text is the
// JSON text it was parsed from, null when the entry held it as an object.
bool PushedResponse(const TJson &entry, TJson &response, QByteArray &text)
{
    const TJson *value = entry.Find(QStringLiteral("jdpResponse"));
    // Cleared first, since a null text is how FillPushed learns that the entry held an object and
    // no text exists.
    text = QByteArray();
    if (!value)
        return false;
    if (value->IsObject()) {
        response = *value;
        return true;
    }
    text = value->IsString() ? value->StringUtf8() : value->AsString().toUtf8();
    TJsonParseError error;
    response = TJson::Parse(text, &error);
    // Text that parses but is no object, such as "[1]", is refused too, so an order gets nothing
    // but an object to read.
    return error.ok && response.IsObject();
}

// Fills a pushed order: in place from the text's own parse, else (an object in the entry) from a copy.
void FillPushed(const IOrderItemPtr &order, TJson &response, const QByteArray &text)
{
    // The in-place road uses up response, so callers must not read it afterwards. An order of
    // another class, or an entry without text, is filled by FromJson.
    auto *taobao = ClassCast<TTaobaoOrderItem>(order.get());
    if (taobao && !text.isNull())
        taobao->FromParsedText(response, text);
    else
        order->FromJson(response);
}

} // namespace

// The cast is made once here and kept for CreateOrder, which runs for each order of a page.
TTaobaoOrderService::TTaobaoOrderService(const IShopItemPtr &shop)
    : TBaseOrderService(shop), FTaobaoShop(std::dynamic_pointer_cast<TTaobaoShopItem>(shop))
{
}

TJson TTaobaoOrderService::CallShop(const QString &method, const THttpPairs &params) const
{
    const IShopItemPtr shop = Shop();
    if (!shop)
        RaiseShopError(-1, QStringLiteral("订单所属店铺已不存在"));
    return shop->Rest(method, params, Gateway);
}

// Options, once given, decide alone: a missing or unknown "type" means a normal trade, even in a
// dealer's shop. Without options the shop decides, and dealer is tested before distributor, so a
// shop that is both counts as a dealer.
TTaobaoOrderKind TTaobaoOrderService::KindOf(TTagList *options) const
{
    if (options) {
        const QString type = options->Values(QStringLiteral("type"));
        if (type == QLatin1String("fenxiao"))
            return TTaobaoOrderKind::Distributor;
        if (type == QLatin1String("jingxiao"))
            return TTaobaoOrderKind::Dealer;
        return TTaobaoOrderKind::Normal;
    }
    const auto shop = TaobaoShop(Shop());
    if (shop && shop->IsDealer())
        return TTaobaoOrderKind::Dealer;
    if (shop && shop->IsDistributor())
        return TTaobaoOrderKind::Distributor;
    return TTaobaoOrderKind::Normal;
}

QString TTaobaoOrderService::StatusText(TTaobaoOrderKind kind, TOrderStatus status)
{
    // The cast to size_t lets one comparison catch negative values along with those past the
    // table. Status value 2 gives "WAIT_SELLER_SEND_GOODS" for a trade and "7" for a dealer order;
    // value 14 gives an empty text.
    if (size_t(status) >= NormalStatus.size())
        return QString();
    const auto &table = kind == TTaobaoOrderKind::Normal ? NormalStatus
                        : kind == TTaobaoOrderKind::Distributor ? DistributorStatus
                                                                : DealerStatus;
    return QString::fromLatin1(table[size_t(status)]);
}

IOrderItemPtr TTaobaoOrderService::GetOrder(const QString &orderId)
{
    IOrderItemPtr order = CreateOrder(orderId);
    try {
        order->Refresh();
    } catch (...) {
        order.reset();
        throw;
    }
    return order;
}

// start and pageSize are references that the distributor and dealer branch narrows, so the caller
// can read from them what was really asked for. The result holds summaries, not orders, and is
// null when the reply has no list.
IOrderSummaryItemsPtr TTaobaoOrderService::ListOrders(TOrderStatus status, TDateTime &start, const TDateTime &end,
                                                      int &page, int &pageSize, qint32, TTagList *options)
{
    const TTaobaoOrderKind kind = KindOf(options);
    QString method, listPath, totalName;
    THttpPairs params;
    if (kind == TTaobaoOrderKind::Normal) {
        // A "status" option wins over the status argument, whose text is looked up when the option
        // is empty.
        QString state = Option(options, "status");
        if (state.isEmpty())
            state = StatusText(kind, status);
        const QString type = options ? options->Values(QStringLiteral("type")) : QStringLiteral("fixed");
        method = QStringLiteral("TaobaoTradesSoldGet");
        params = {TaobaoOrderServiceTime("startCreated", start), TaobaoOrderServiceTime("endCreated", end), HttpPair("status", state),
                  Text("buyerOpenId", Option(options, "buyer_nick")), Text("type", type), HttpPair("pageNo", page),
                  HttpPair("pageSize", pageSize), HttpPair("fields", "tid,modified,seller_flag"),
                  HttpPair("includeOaid", true)};
        listPath = QStringLiteral("trades.tradeList");
        totalName = QStringLiteral("totalResults");
    } else {
        // Distributor and dealer lists are narrower: at most 7 days and 50 orders a page.
        pageSize = DistributorPageSize;
        // Only a range that is too long is cut, and from its start: with end on day 20 and start
        // on day 1, start moves to day 13. The days before that are not asked for in this call.
        if (end.AddSeconds(-qint64(DistributorFetchSeconds)) > start)
            start = end.AddSeconds(-qint64(DistributorFetchSeconds));
        QString state = Option(options, "status");
        if (state.isEmpty())
            state = StatusText(kind, status);
        if (kind == TTaobaoOrderKind::Distributor) {
            method = QStringLiteral("TaobaoFenxiaoOrdersGet");
            params = {Text("status", state, true), TaobaoOrderServiceTime("startCreated", start), TaobaoOrderServiceTime("endCreated", end),
                      HttpPair("timeType", "trade_time_type"), HttpPair("pageNo", page), HttpPair("pageSize", pageSize),
                      HttpPair("fields", "id,memo,modified,supplier_flag")};
            listPath = QStringLiteral("purchaseOrders.purchaseOrderList");
        } else {
            QString identity = Option(options, "identity");
            if (identity.isEmpty())
                identity = QStringLiteral("2");
            method = QStringLiteral("TaobaoFenxiaoDealerRequisitionorderGet");
            params = {HttpPair("orderStatus", state), TaobaoOrderServiceTime("startDate", start), TaobaoOrderServiceTime("endDate", end),
                      HttpPair("identity", identity), HttpPair("pageNo", page), HttpPair("pageSize", pageSize),
                      HttpPair("fields", "dealer_order_id,modified_time,supplier_memo,supplier_memo_flag")};
            listPath = QStringLiteral("dealerOrders.dealerOrderList");
        }
        totalName = QStringLiteral("totalResults");
    }

    const TJson reply = CallShop(method, params);
    const TJson *list = reply.ItemByPath(listPath);
    if (!list)
        return nullptr;
    auto result = std::make_shared<TOrderSummaryItems>();
    // -1 marks a reply without a total, apart from a true 0.
    result->SetTotal(int(reply.IntByName(totalName, -1)));
    result->SetCount(list->Count());
    for (int i = 0; i < list->Count(); ++i) {
        const TJson &entry = (*list)[i];
        // Every kind writes each field it reads (empty or 0 when absent), so a fresh summary per entry
        // reads the same as one carried over from the entry before.
        TOrderSummaryItem item;
        switch (kind) {
        case TTaobaoOrderKind::Normal:
            item.Id = entry.ValueByName(QStringLiteral("tid"));
            item.Modified = TaobaoJson::Time(entry.ValueByName(QStringLiteral("modified")));
            item.Flag = TOrderFlag(quint8(entry.IntByName(QStringLiteral("sellerFlag"))));
            break;
        case TTaobaoOrderKind::Distributor:
            item.Id = entry.ValueByName(QStringLiteral("id"));
            item.Modified = TaobaoJson::Time(entry.ValueByName(QStringLiteral("modified")));
            item.SellerRemark = entry.ValueByName(QStringLiteral("memo"));
            item.Flag = TOrderFlag(quint8(entry.IntByName(QStringLiteral("supplierFlag"))));
            break;
        case TTaobaoOrderKind::Dealer:
            item.Id = entry.ValueByName(QStringLiteral("dealerOrderId"));
            item.Modified = TaobaoJson::Time(entry.ValueByName(QStringLiteral("modifiedTime")));
            item.SellerRemark = entry.ValueByName(QStringLiteral("supplierMemo"));
            item.Flag = TOrderFlag(quint8(entry.IntByName(QStringLiteral("supplierMemoFlag"))));
            break;
        }
        item.Tag = 0;
        result->SetItems(i, item);
    }
    return result;
}

IOrderItemsPtr TTaobaoOrderService::FetchOrders(quint8 source, TOrderStatus status, const TDateTime &start,
                                                const TDateTime &end, int page, int pageSize,
                                                TRefundStatus refundStatus, int &total)
{
    total = 0;
    IOrderItemsPtr list;
    // The push lists are the only source read here; another source gives a null list and a total
    // of 0.
    if (source != PushedSource)
        return list;
    const auto shop = TaobaoShop(Shop());
    if (!shop)
        return list;
    // A shop may answer to several kinds, so these are separate tests and not a choice of one.
    // Each matching list is asked for the same page, the orders go into one list and the totals
    // add up: 30 trades and 12 distributor orders give 42.
    QStringList methods;
    if (shop->IsNormal() || shop->IsTmall())
        methods << QStringLiteral("TaobaoJdpTbTradeListGet");
    if (shop->IsDistributor())
        methods << QStringLiteral("TaobaoJdpFxTradeListGet");
    if (shop->IsDealer())
        methods << QStringLiteral("TaobaoJdpJxTradeListGet");
    for (const QString &method : methods) {
        const THttpPairs params{TaobaoOrderServiceTime("startJdpModifyTime", start), TaobaoOrderServiceTime("endJdpModifyTime", end),
                                HttpPair("pageNo", page), HttpPair("pageSize", pageSize)};
        const TJson reply = TVlmHelper::GetCurrent().Rest(method, params, Gateway)->CheckSuccess()->GetData();
        total += ReadPushedPage(reply, status, refundStatus, list);
    }
    return list;
}

// Returns the total the reply states, not the number of orders added: entries that cannot be read
// or do not pass the filters are left out of the list but not out of the total. The list is
// created at the first readable entry, so it may be empty without being null.
int TTaobaoOrderService::ReadPushedPage(const TJson &reply, TOrderStatus status, TRefundStatus refundStatus,
                                        IOrderItemsPtr &list)
{
    const TJson &entries = reply[QStringLiteral("infoList")];
    for (int i = 0; i < entries.Count(); ++i) {
        const TJson &entry = entries[i];
        TJson response;
        QByteArray text;
        if (!PushedResponse(entry, response, text))
            continue;
        if (!list)
            list = CreateOrderList();
        const IOrderItemPtr order = CreateOrder(entry.ValueByName(QStringLiteral("tid")));
        order->SetPushedTime(TaobaoJson::Time(entry.ValueByName(QStringLiteral("jdpModified"))));
        FillPushed(order, response, text);
        // Status and refund status are known only after the order has read its JSON, so the
        // filters cannot run earlier. osAny and rsUnassigned switch them off.
        if (status != osAny && order->GetStatus() != status)
            continue;
        if (refundStatus != TRefundStatus::rsUnassigned && order->GetRefundStatus() != refundStatus)
            continue;
        list->Add(order);
    }
    return int(reply.IntByName(QStringLiteral("totalCount")));
}

IOrderItemsPtr TTaobaoOrderService::FetchOrdersByIds(const QString &orderIds, TTagList *options)
{
    const TTaobaoOrderKind kind = KindOf(options);
    QStringList ids;
    // An element may carry more after "=": "123=abc,456" asks for 123 and 456.
    for (const QString &element : orderIds.split(u','))
        ids << element.section(u'=', 0, 0);
    THttpPairs params;
    QString method;
    switch (kind) {
    case TTaobaoOrderKind::Normal:
        method = QStringLiteral("TaobaoJdpTbTradeListGetByTids");
        params = {HttpPair("userName", TVlmHelper::GetCurrent().GetUserName(), false, false, true),
                  HttpPair("hardEnvInfo", TVlmHelper::GetCurrentHardwareInfos()), HttpPair("tids", ids, true)};
        break;
    case TTaobaoOrderKind::Distributor:
        method = QStringLiteral("TaobaoJdpFxTradeListGetByFenxiaoIds");
        params = {HttpPair("fenxiaoIds", ids, true)};
        break;
    case TTaobaoOrderKind::Dealer:
        method = QStringLiteral("TaobaoJdpJxTradeListGetByDealerOrderIds");
        params = {HttpPair("dealerOrderIds", ids, true)};
        break;
    }
    const TJson reply = CallShop(method, params);
    const IOrderItemsPtr list = CreateOrderList();
    QStringList viewed;
    for (int i = 0; reply.IsArray() && i < reply.Count(); ++i) {
        const TJson &entry = reply[i];
        TJson response;
        QByteArray text;
        if (!PushedResponse(entry, response, text))
            continue;
        // The order starts without a number and takes it from its JSON, so GetSerialNo is of use
        // only after FillPushed.
        const IOrderItemPtr order = CreateOrder(QString());
        list->Add(order);
        if (options)
            order->GetTags().Assign(*options);
        // The type is written after the options so that it stands in any case: when no options
        // came, the kind was found from the shop and the order's tags would not show it.
        // SetSellerRemarkAndFlag later picks its call by this tag.
        if (kind == TTaobaoOrderKind::Distributor)
            order->GetTags().SetValue(QStringLiteral("type"), QStringLiteral("fenxiao"));
        else if (kind == TTaobaoOrderKind::Dealer)
            order->GetTags().SetValue(QStringLiteral("type"), QStringLiteral("jingxiao"));
        FillPushed(order, response, text);
        order->SetPushedTime(TaobaoJson::Time(
            entry.ValueByName(kind == TTaobaoOrderKind::Normal ? QStringLiteral("jdpModified") : QStringLiteral("pushModified"))));
        viewed << order->GetSerialNo();
    }
    // Only trades are reported, in one go for the whole list and only when at least one was read;
    // without a worker the list is returned unreported.
    if (kind == TTaobaoOrderKind::Normal && !viewed.isEmpty())
        if (TTaobaoYchWorker *audit = TTaobaoYchWorker::Instance())
            audit->ReportOrder(QStringLiteral("下载订单"), viewed);
    return list;
}

std::vector<TSimpleOrderStatus> TTaobaoOrderService::GetOrderStatuses(const QString &orderIds)
{
    return GetOrderStatuses(orderIds, {});
}

std::vector<TSimpleOrderStatus> TTaobaoOrderService::GetOrderStatuses(const QString &orderIds, const QStringList &options)
{
    QString given;
    for (const QString &line : options)
        if (line.section(u'=', 0, 0) == QLatin1String("type")) {
            given = line.section(u'=', 1);
            break;
        }
    std::vector<TSimpleOrderStatus> result;
    for (const QString &id : orderIds.split(u',')) {
        const IOrderItemPtr order = CreateOrder(id);
        for (const QString &line : options)
            order->GetTags().Add(line);
        // Refresh goes by the order's kind, so each try sets the tag first. Any std::exception
        // counts as not loaded under this type, and the next type gets its turn.
        auto load = [&order](const QString &type) {
            order->GetTags().SetValue(QStringLiteral("type"), type);
            try {
                order->Refresh();
                return true;
            } catch (const std::exception &) {
                return false;
            }
        };
        bool loaded = !given.isEmpty() && load(given);
        // A given type has had its try above and is skipped here: "fenxiao" leads to the sequence
        // fenxiao, fixed, jingxiao. The first one that loads ends the search.
        for (const char *type : {"fixed", "fenxiao", "jingxiao"}) {
            if (loaded)
                break;
            if (given != QLatin1String(type))
                loaded = load(QString::fromLatin1(type));
        }
        // The result is one flat row of entries: the order under the id asked for, then its goods
        // lines under their own numbers. An order that no type could load is still entered, with
        // the statuses it has at that point.
        result.push_back({id, order->GetStatus(), order->GetRefundStatus()});
        const IGoodsListPtr lines = order->GetGoodsList();
        for (int i = 0; lines && i < lines->GetCount(); ++i) {
            const IGoodsItemPtr line = lines->GetItems(i);
            result.push_back({line->GetSerialNo(), line->GetStatus(), line->GetRefundStatus()});
        }
    }
    return result;
}

IOrderItemPtr TTaobaoOrderService::CreateOrder(const QString &serialNo)
{
    // FTaobaoShop does not keep the shop alive. When it cannot be locked, or the shop is of
    // another class, the order is built from the general shop pointer.
    if (const std::shared_ptr<TTaobaoShopItem> shop = FTaobaoShop.lock())
        return std::make_shared<TTaobaoOrderItem>(shop, serialNo);
    return std::make_shared<TTaobaoOrderItem>(Shop(), serialNo);
}

IOrderItemsPtr TTaobaoOrderService::CreateOrderList()
{
    return std::make_shared<TTaobaoOrderList>(Shop());
}

IRegisteredExtAttrsPtr TTaobaoOrderService::GetExtAttrs()
{
    return TaobaoExtAttrs();
}

quint32 TTaobaoOrderService::GetMaxFetchInterval(const TDateTime &) const
{
    // A distributor shop gets the same window that ListOrders would cut the range to, so a caller
    // who keeps to it loses no days.
    const auto shop = TaobaoShop(Shop());
    return shop && shop->IsDistributor() ? DistributorFetchSeconds : DefaultMaxFetchSeconds;
}

int TTaobaoOrderService::GetPageSize() const
{
    const auto shop = TaobaoShop(Shop());
    return shop && shop->IsDistributor() ? DistributorPageSize : DefaultPageSize;
}

TOrderStatus TTaobaoOrderService::OrderStatus(const QString &text)
{
    static const QHash<QString, TOrderStatus> map{
        {QStringLiteral("WAIT_SELLER_SEND_GOODS"), osAfterPay},  {QStringLiteral("WAIT_BUYER_PAY"), osBeforePay},
        {QStringLiteral("TRADE_NO_CREATE_PAY"), osBeforePay},    {QStringLiteral("PAY_PENDING"), osBeforePay},
        {QStringLiteral("WAIT_PRE_AUTH_CONFIRM"), osBeforePay},  {QStringLiteral("WAIT_BUYER_CONFIRM_GOODS"), osAfterSent},
        {QStringLiteral("TRADE_BUYER_SIGNED"), osAfterSign},     {QStringLiteral("TRADE_FINISHED"), osAfterSign},
        {QStringLiteral("TRADE_CLOSED"), osClosed},              {QStringLiteral("TRADE_CLOSED_BY_TAOBAO"), osCancel},
        {QStringLiteral("SELLER_CONSIGNED_PART"), osPartSent},   {QStringLiteral("PAID_FORBID_CONSIGN"), osForbiden}};
    // Several texts share a status: "PAY_PENDING" and "TRADE_NO_CREATE_PAY" are both osBeforePay.
    // The match is case-sensitive, and a text not listed gives osUnknown.
    return map.value(text, osUnknown);
}

// Gives two answers: the step as the result and the coarser status through refundStatus, so
// "SELLER_REFUSE_BUYER" returns rsReject and sets rsDone. An unknown text leaves refundStatus as
// it was, so the caller has to set it beforehand.
TRefundStep TTaobaoOrderService::RefundStatus(const QString &text, TRefundStatus &refundStatus)
{
    struct TRow {
        const char *text;
        TRefundStep step;
        TRefundStatus status;
    };
    static const TRow rows[] = {
        {"WAIT_SELLER_AGREE", TRefundStep::rsRequire, TRefundStatus::rsInServicing},
        {"WAIT_BUYER_RETURN_GOODS", TRefundStep::rsAccept, TRefundStatus::rsInServicing},
        {"WAIT_SELLER_CONFIRM_GOODS", TRefundStep::rsInReturn, TRefundStatus::rsInRefunding},
        {"SELLER_REFUSE_BUYER", TRefundStep::rsReject, TRefundStatus::rsDone},
        {"CLOSED", TRefundStep::rsCancel, TRefundStatus::rsNone},
        {"SUCCESS", TRefundStep::rsSuccess, TRefundStatus::rsDone},
    };
    for (const TRow &row : rows)
        if (text == QLatin1String(row.text)) {
            refundStatus = row.status;
            return row.step;
        }
    return TRefundStep::rsUnknown;
}

// The request is built from the inside out: the fields of each order, the list of orders, the
// group, and the call's parameters around it. Optional fields are left out when empty rather than
// sent as blanks.
void TTaobaoOrderService::ReportMerge(const std::vector<TMergeOrderItem> &items, qint64 groupNo)
{
    THttpPairs orders;
    for (const TMergeOrderItem &item : items) {
        THttpPairs fields{Text("orderId", item.OrderId, true), HttpPair("orderType", int(item.OrderType), true)};
        if (!item.TradeId.isEmpty())
            fields.push_back(Text("erpOrderId", item.TradeId));
        // The number sent is one below the enum's: value 1 goes out as "0". Unknown is never sent.
        if (item.ItemType != TTaobaoOrderItemType::Unknown)
            fields.push_back(Text("itemType", QString::number(int(item.ItemType) - 1)));
        if (!item.TaobaoParentOrderId.isEmpty())
            fields.push_back(Text("taobaoParentOrderId", item.TaobaoParentOrderId));
        if (!item.TaobaoSubOrderId.isEmpty())
            fields.push_back(Text("taobaoSubOrderId", item.TaobaoSubOrderId));
        orders.push_back(HttpPair(QString(), fields, true));
    }
    // assembleOrders is a list, so the single group is wrapped in an unnamed pair as its one
    // entry.
    const THttpPairs group{HttpPair(QString(), THttpPairs{HttpPair("groupId", groupNo, true), HttpPair("orderList", orders, true)}, true)};
    CallShop(QStringLiteral("TaobaoFulfillmentOrderAssemble"),
             {HttpPair("assembleOrders", group, true), Text("type", QStringLiteral("MERGE"), true)});
}

std::vector<TMergeOrderItem> TTaobaoOrderService::MergeItemsOf(qint64 groupNo)
{
    std::vector<TMergeOrderItem> items;
    const auto providers = GetDBProviders();
    TDataSetPtr rows = providers->NewDataSet(
        QStringLiteral("select top_trade_id,top_tid,top_source_tid,top_trade_from,top_type from top_trade "
                       "where top_shop_kind='Top' and top_xuhao=:xuhao"),
        {{QStringLiteral(":xuhao"), groupNo}});
    // Gives the data set back on every way out, also when reading a field throws. It refers to
    // providers and rows, so it has to be declared after them: it is then destroyed first.
    struct TRelease {
        const std::shared_ptr<TDatabaseProviders> &providers;
        TDataSetPtr &rows;
        ~TRelease() { providers->ReleaseDataSet(rows); }
    } release{providers, rows};
    for (rows->First(); !rows->Eof(); rows->Next()) {
        TMergeOrderItem item;
        item.TradeId = rows->FieldByName(QStringLiteral("top_trade_id")).AsString();
        item.OrderType = rows->FieldByName(QStringLiteral("top_type")).AsString() == QLatin1String("fenxiao")
                             ? TTaobaoOrderType::Distributer
                             : TTaobaoOrderType::Normal;
        const QString from = rows->FieldByName(QStringLiteral("top_trade_from")).AsString();
        // "CopyAdd" and "ChaiFen" rows name the marketplace order in top_source_tid, which serves
        // as order id and parent id alike. Other rows use their own top_tid up to the first "_",
        // so "123_2" gives "123".
        if (from == QLatin1String("CopyAdd") || from == QLatin1String("ChaiFen")) {
            item.OrderId = rows->FieldByName(QStringLiteral("top_source_tid")).AsString();
            item.TaobaoParentOrderId = item.OrderId;
        } else {
            item.OrderId = rows->FieldByName(QStringLiteral("top_tid")).AsString().section(u'_', 0, 0);
        }
        items.push_back(item);
    }
    return items;
}

void TTaobaoOrderService::ReportMerge(qint64 groupNo)
{
    const std::vector<TMergeOrderItem> items = MergeItemsOf(groupNo);
    if (!items.empty())
        ReportMerge(items, groupNo);
}

// Takes back the whole group by its number; the orders in it are not listed.
void TTaobaoOrderService::ReportMergeCancel(qint64 groupNo)
{
    const THttpPairs group{HttpPair(QString(), THttpPairs{HttpPair("groupId", groupNo, true)}, true)};
    CallShop(QStringLiteral("TaobaoFulfillmentOrderAssemble"),
             {HttpPair("assembleOrders", group, true), Text("type", QStringLiteral("CANCEL_MERGE"), true)});
}
