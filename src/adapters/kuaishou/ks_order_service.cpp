/*
 * Turns Kuaishou's order records into the platform's order objects and sends shipments and seller
 * notes back. Listing, single lookup and status checks all go through CreateOrder and then
 * TKsOrderItem::FromJson, which is the one place a record is interpreted. Refresh fetches an
 * order's detail and feeds it to that same method, so FromJson has to cope with running again on a
 * filled order. Requests leave through KsShopCall, and code tables come from TKsPlatformService.
 * DelayLoad is the exception: it takes just the flag from the detail and guards itself with a
 * mutex and an atomic status.
 */
#include "adapters/kuaishou/ks_order_service.h"

#include "adapters/kuaishou/ks_goods.h"
#include "adapters/kuaishou/ks_platform_service.h"
#include "platform/couriers/logistics_service.h"
#include "platform/goods/goods_list.h"
#include "platform/model/http_pair.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item.h"
#include "runtime/currency.h"
#include "runtime/json.h"
#include "platform/helpers/platform_helpers.h"
#include "server/vlm_helper.h"

#include <QDateTime>

// GCC 12 reads the enable_shared_from_this base of the model's classes (virtual bases) as out of bounds
// when it inlines make_shared; the objects are whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace {

// The notes Kuaishou itself writes into the seller's notes (a changed SKU, address or amount).
const char *const KsSystemNotes[] = {"操作修改规格，从", "买家收货地址由「", "订单实付金额从￥"};

// Scale is divided before multiplying, so the amount stays an integer throughout: 1999 fen becomes
// 1999 hundredths of a whole unit, that is 19.99.
Currency KsOrderFen(const TJson &value)
{
    return Currency::FromRaw(value.AsInt64() * (Currency::Scale / 100));
}

// toMSecsSinceEpoch counts from 1970 in UTC, so the text sent does not depend on the time zone of
// the date-time given.
QString KsMs(const TDateTime &time)
{
    return QString::number(time.ToQDateTime().toMSecsSinceEpoch());
}

// The common way out for the service and its orders. A null shop ends in shop error -1 before a
// request is made.
TJson KsShopCall(const IShopItemPtr &shop, const QString &method, const THttpPairs &params)
{
    if (!shop)
        RaiseShopError(-1, QStringLiteral("订单所属店铺已不存在"));
    return shop->Rest(method, params);
}

// A member that holds an object or the JSON text of one.
TJson KsObjectOf(const TJson &value)
{
    // Values that are not strings pass through untouched; a string is parsed, and one that is not
    // valid JSON yields a default TJson instead of an error.
    if (!value.IsString())
        return value;
    TJson parsed;
    return parsed.TryParse(value.StringUtf8()) ? parsed : TJson();
}

} // namespace

// --- TKsOrderService

TKsOrderService::TKsOrderService(const IShopItemPtr &shop) : TBaseOrderService(shop) {}

// CreateOrder supplies an object that knows just its number; Refresh then fills it from Kuaishou.
// Nothing is caught here, so an exception from the request reaches the caller.
IOrderItemPtr TKsOrderService::GetOrder(const QString &orderId)
{
    const IOrderItemPtr order = CreateOrder(orderId);
    order->Refresh();
    return order;
}

IOrderItemsPtr TKsOrderService::ListOrderNumbers(TOrderStatus, int, int, const std::vector<IOrderTypePtr> &, TRefundStatus)
{
    return nullptr;
}

IOrderItemsPtr TKsOrderService::FetchOrders(quint8, TOrderStatus, const TDateTime &, const TDateTime &, int, int, TRefundStatus,
                                            int &)
{
    return nullptr;
}

IOrderItemsPtr TKsOrderService::FetchOrders(TOrderStatus, int, const TDateTime &, const TDateTime &, int, TRefundStatus)
{
    return nullptr;
}

// Fetches one cursor page, turns each record into an order and filters again locally. nullptr
// means no records came or no page was left to ask for; a page whose records were all filtered out
// gives an empty list instead, so a caller can tell the two apart and go on paging.
IOrderSummaryItemsPtr TKsOrderService::ListOrders(TOrderStatus status, TDateTime &start, const TDateTime &end, int &page,
                                                  int &pageSize, qint32 value, TTagList *options)
{
    // The previous call left its cursor in the options. Once it holds NoMore, a later page is
    // answered without a request.
    const QString cursor = options ? options->Values(QStringLiteral("cursor")) : QString();
    if (page > 1 && cursor == QLatin1String(NoMore))
        return nullptr;
    const bool distribution = options && options->Values(QStringLiteral("type")) == QLatin1String("fenxiao");
    THttpPairs params{HttpPair(QStringLiteral("beginTime"), KsMs(start), true),
                      HttpPair(QStringLiteral("endTime"), KsMs(end), true),
                      HttpPair(QStringLiteral("pageSize"), qint64(pageSize)),
                      HttpPair(QStringLiteral("cpsType"), qint64(distribution ? 2 : 1))};
    // A status without a view number is left out of the request, so the local filter below has to
    // do the selecting.
    if (const int view = TKsPlatformService::OrderViewStatus(status); view >= 0)
        params.push_back(HttpPair(QStringLiteral("orderViewStatus"), qint64(view)));
    // Page 1 sends an empty cursor even when the options still hold one from an earlier listing,
    // so a new listing starts at the beginning.
    params.push_back(HttpPair(QStringLiteral("cursor"), page > 1 ? cursor : QString(), true, true, true));
    const TJson reply = KsShopCall(Shop(), QStringLiteral("KuaishouOrderCursorList"), params);
    // Stored before the record check, so the options carry the reply's cursor even when this call
    // returns nullptr.
    if (options)
        options->SetValue(QStringLiteral("cursor"), reply.ValueByName(QStringLiteral("cursor")));
    const TJson *records = reply.IsObject() ? reply.Find(QStringLiteral("orderList")) : nullptr;
    if (!records || records->Count() == 0)
        return nullptr;
    // The caller passes the refund status as a plain number; rsUnassigned turns the refund filter
    // off.
    const auto refund = TRefundStatus(quint8(value));
    auto summaries = std::make_shared<TOrderSummaryItems>();
    summaries->SetCount(records->Count());
    int kept = 0;
    for (int i = 0; i < records->Count(); ++i) {
        // One order per record: the order the filter reads is the one the summary hands on.
        const IOrderItemPtr order = CreateOrder(QString());
        order->FromJson((*records)[i]);
        // The order's own status can differ from the view asked for. A record with status 30 whose
        // last refund has code 60 is read as osClosed, so it drops out of an osAfterPay listing.
        if ((status != osAny && order->GetStatus() != status) ||
            (refund != TRefundStatus::rsUnassigned && order->GetRefundStatus() != refund))
            continue;
        TOrderSummaryItem summary;
        summary.Id = order->GetSerialNo();
        summary.Order = order;
        summary.Flag = order->GetFlag();
        summary.SellerRemark = order->GetSellerRemark();
        summary.Modified = order->GetModifiedTime();
        // Indexes count kept orders, not records: if the second of three records is filtered out,
        // the others get 0 and 1, and the count is cut from 3 to 2 after the loop.
        summary.ItemIndex = kept;
        summaries->SetItems(kept++, summary);
    }
    summaries->SetCount(kept);
    return summaries;
}

// Sends one detail request per number, one after another. Empty pieces are skipped, so "a,,b" asks
// for two orders. An exception on one order ends the whole call without a partial result.
std::vector<TSimpleOrderStatus> TKsOrderService::GetOrderStatuses(const QString &orderIds)
{
    std::vector<TSimpleOrderStatus> statuses;
    for (const QString &id : orderIds.split(u',', Qt::SkipEmptyParts)) {
        const IOrderItemPtr order = CreateOrder(id);
        order->Refresh();
        statuses.push_back({id, order->GetStatus(), order->GetRefundStatus()});
    }
    return statuses;
}

// The first path that holds a positive whole number wins. An empty, non-numeric, zero or negative
// setting falls through to the next path and finally to the default.
quint32 TKsOrderService::GetMaxFetchInterval(const TDateTime &) const
{
    const TVlmHelper &helper = TVlmHelper::GetCurrent();
    for (const char *path : {"Trade.Ks.fetchInterval", "Ks.fetchInterval"}) {
        bool ok = false;
        const qint64 seconds = helper.GetServerSettings(QString::fromLatin1(path)).toLongLong(&ok);
        if (ok && seconds > 0)
            return quint32(seconds);
    }
    return DefaultFetchSeconds;
}

// The number may be empty, as in ListOrders, where FromJson then takes it from the record's "oid".
IOrderItemPtr TKsOrderService::CreateOrder(const QString &serialNo)
{
    return std::make_shared<TKsOrderItem>(Shop(), serialNo);
}

IOrderItemsPtr TKsOrderService::CreateOrderList()
{
    return std::make_shared<TKsOrderItemList>(Shop());
}

IRegisteredExtAttrsPtr TKsOrderService::GetExtAttrs()
{
    return KsExtAttrs();
}

// --- TKsOrderItem

TDateTime TKsOrderItem::TimeOf(qint64 ms)
{
    // Kuaishou writes 0 where an order has no such time yet (an unpaid order's payment): not 1970.
    if (ms <= 0)
        return TDateTime();
    // The division drops the milliseconds: 1700000000999 becomes second 1700000000.
    return TDateTime::FromQDateTime(QDateTime::fromSecsSinceEpoch(ms / 1000).toLocalTime());
}

TJson TKsOrderItem::CallShop(const QString &method, const THttpPairs &params) const
{
    return KsShopCall(GetShop(), method, params);
}

// Fills the order section by section. Sections are optional: one that is absent mostly leaves its
// fields as an earlier load set them, while the flag, the seller remark and the goods list are
// always reset. The order of steps matters, because refunds may change the status and the goods
// lines copy both.
void TKsOrderItem::FromJson(const TJson &source)
{
    SetOriginJson(source);
    FSourceName = QStringLiteral("快手");
    FSource = TOrderSource::osKuaishou;
    FFlag = TOrderFlag::ofNone;
    // Instance gives null while the platform is not registered; the order type and courier then
    // come out null and the rest is still read.
    const std::shared_ptr<TKsPlatformService> platform = TKsPlatformService::Instance();
    const IOrderTypesPtr types = platform ? platform->GetOrderTypes() : nullptr;
    auto orderType = [&types](const char *ident) {
        return types ? std::dynamic_pointer_cast<IOrderType>(types->Find(QString::fromLatin1(ident))) : nullptr;
    };

    if (const TJson *base = source.Find(QStringLiteral("orderBaseInfo"))) {
        const TJson &info = *base;
        // Replaced only when the record carries it, so the number given at creation survives a
        // record without "oid".
        if (const TJson *oid = info.Find(QStringLiteral("oid")))
            FSerialNo = oid->AsString();
        FPayTime = TimeOf(info.IntByName(QStringLiteral("payTime")));
        FBuyerId = info.ValueByName(QStringLiteral("buyerOpenId"));
        FBuyerNick = info.ValueByName(QStringLiteral("buyerNick"));
        if (FBuyerNick.isEmpty())
            FBuyerNick = FBuyerId;
        FPayAmount = KsOrderFen(info[QStringLiteral("totalFee")]);
        FDiscountAmount = KsOrderFen(info[QStringLiteral("discountFee")]);
        FPostFee = KsOrderFen(info[QStringLiteral("expressFee")]);
        FStatus = TKsPlatformService::ConvertOrderStatus(info.IntByName(QStringLiteral("status")));
        FShipTime = TimeOf(info.IntByName(QStringLiteral("sendTime")));
        FCreateTime = TimeOf(info.IntByName(QStringLiteral("createTime")));
        FModifiedTime = TimeOf(info.IntByName(QStringLiteral("updateTime")));
        FRemark = info.ValueByName(QStringLiteral("remark"));
        // The mere presence of "cpsInfo" makes it a distribution order. The idents used here must
        // match those added in TKsPlatformService::CreateOrderTypes.
        if (const TJson *cps = info.Find(QStringLiteral("cpsInfo"))) {
            FAgentNick = cps->ValueByName(QStringLiteral("distributorId"));
            FOrderType = orderType("fenxiao");
        } else {
            FOrderType = orderType("fixed");
        }
        // Label 1 marks a transfer order and is stored as the value "1", which the attribute's
        // display functions test for.
        const TJson &labels = info[QStringLiteral("orderLabels")];
        const IItemAttrPtr transfer = KsExtAttrs()->ItemById(KsAttr::Transfer);
        TItemAttr known;
        // A reload reads the labels again: the attribute is the order's once.
        for (int i = 0; transfer && i < labels.Count(); ++i)
            if (labels[i].AsInt64() == 1 && !GetAttrs().HasAttr(KsAttr::Transfer, known))
                GetAttrs().Add(transfer, FSerialNo, QStringLiteral("1"));
    }

    // The address may arrive as an object or as JSON text. Ciphers go to the FOrigin fields, while
    // the masked texts become the receiver fields shown.
    if (const TJson *member = source.Find(QStringLiteral("orderAddress"))) {
        const TJson address = KsObjectOf(*member);
        FOriginReceiverName = address.ValueByName(QStringLiteral("encryptedConsignee"));
        FOriginReceiverMobile = address.ValueByName(QStringLiteral("encryptedMobile"));
        FOriginReceiverDetailAddr = address.ValueByName(QStringLiteral("encryptedAddress"));
        SetReceiverName(address.ValueByName(QStringLiteral("desensitiseConsignee")));
        FReceiverMobile = address.ValueByName(QStringLiteral("desensitiseMobile"));
        FAddress = address.ValueByName(QStringLiteral("desensitiseAddress"));
        FProvince = address.ValueByName(QStringLiteral("province"));
        FCity = address.ValueByName(QStringLiteral("city"));
        FCounty = address.ValueByName(QStringLiteral("district"));
        FTownship = address.ValueByName(QStringLiteral("town"));
        // The search values are the index parts cut out of the ciphers; a cipher in another format
        // is passed on whole. The third value stays empty because no separate phone cipher is
        // read.
        FSearchValues.Values(TKsPlatformService::DecodeSearchValue(FOriginReceiverName),
                             TKsPlatformService::DecodeSearchValue(FOriginReceiverMobile), QString(),
                             TKsPlatformService::DecodeSearchValue(FOriginReceiverDetailAddr));
        FSearchValues.Invoked = true;
        FMaskedValues.Values(FReceiverName, FReceiverMobile, QString(), FAddress);
        FMaskedValues.Invoked = true;
    }

    FSellerRemark.clear();
    // The remark is the first note that does not open with one of Kuaishou's own texts. If all
    // notes are Kuaishou's, it stays empty.
    if (const TJson *notes = source.ItemByPath(QStringLiteral("orderNote.sellerNote"))) {
        for (int i = 0; i < notes->Count(); ++i) {
            const QString note = (*notes)[i].AsString();
            bool system = false;
            for (const char *opening : KsSystemNotes)
                system = system || note.startsWith(QString::fromUtf8(opening));
            if (!system) {
                FSellerRemark = note;
                break;
            }
        }
    }

    // The last entry of the array decides. Without any entry the flag stays ofNone, which is the
    // state in which DelayLoad will fetch it.
    if (const TJson *flags = source.ItemByPath(QStringLiteral("orderFlag.flag")); flags && flags->IsArray() && flags->Count() > 0)
        FFlag = TKsPlatformService::ConvertFlag((*flags)[flags->Count() - 1].AsString());

    // The last refund in the list speaks for the order. A finished one closes the order whatever
    // status the base info gave, and this must happen before the lines below copy FStatus.
    const TJson *refunds = source.Find(QStringLiteral("orderRefundList"));
    if (refunds && refunds->IsArray() && refunds->Count() > 0) {
        TKsPlatformService::ConvertRefundStatus((*refunds)[refunds->Count() - 1].IntByName(QStringLiteral("refundStatus")),
                                                FRefundStatus, FRefundStep);
        if (FRefundStatus == TRefundStatus::rsDone)
            FStatus = osClosed;
    }

    const IGoodsListPtr goods = GetGoodsList();
    // Without this, a Refresh would add the same lines a second time.
    goods->Clear();
    // Each line takes the order's refund status and step, but its own status comes from the
    // argument. The gift mark goes on last, since it is put before the name the line holds after
    // FromJson.
    auto addLine = [&](const TJson &info, TOrderStatus status, bool gift) {
        auto line = std::make_shared<TKsOrderGoodsItem>(GetShop(), QString());
        goods->Add(line);
        line->SetStatus(status);
        line->FromJson(info);
        line->SetRefundStatus(FRefundStatus);
        line->SetRefundStep(FRefundStep);
        if (gift)
            line->SetName(QStringLiteral("[赠品]") + line->GetName());
    };
    if (const TJson *item = source.Find(QStringLiteral("orderItemInfo")))
        addLine(*item, FStatus, false);
    const TJson &subs = source[QStringLiteral("subOrderInfoList")];
    // Sub-orders become gift lines with their own converted status. An entry lacking either its
    // base info or its item info is skipped.
    for (int i = 0; i < subs.Count(); ++i) {
        const TJson *subBase = subs[i].Find(QStringLiteral("subOrderBaseInfo"));
        const TJson *subItem = subs[i].Find(QStringLiteral("subOrderItemInfo"));
        if (subBase && subItem)
            addLine(*subItem, TKsPlatformService::ConvertOrderStatus(subBase->IntByName(QStringLiteral("status"))), true);
    }

    if (const TJson *logistics = source.Find(QStringLiteral("orderLogisticsInfo"))) {
        FLogisticsNo = logistics->ValueByName(QStringLiteral("expressNo"));
        const ILogisticsServicePtr couriers = platform ? platform->GetLogisticsService() : nullptr;
        // The courier is looked up by Kuaishou's express code, the same kind of number that Send
        // passes out as "expressCode".
        SetLogisticsCompany(couriers ? couriers->ById(logistics->IntByName(QStringLiteral("expressCode"))) : nullptr);
    }
}

// The order is rewritten only after the call has returned, so an exception from the request leaves
// its fields as they were.
void TKsOrderItem::Refresh()
{
    const TJson reply = CallShop(QStringLiteral("KuaishouOrderDetail"), {HttpPair(QStringLiteral("oid"), FSerialNo, false, true)});
    FromJson(reply);
}

// The result is true whenever the call returns; failure can show only as an exception. The order's
// own status and waybill number are not changed here, so a Refresh is needed to see the new state.
bool TKsOrderItem::Send(qint64 companyId, const QString &logisticsNo)
{
    CallShop(QStringLiteral("KuaishouSellerOrderGoodsDeliver"),
             {HttpPair(QStringLiteral("orderId"), FSerialNo, true, true, true),
              HttpPair(QStringLiteral("expressNo"), logisticsNo, true, true, true),
              HttpPair(QStringLiteral("expressCode"), companyId, true, true, true), RunOncePair()});
    return true;
}

// The flag goes out as Kuaishou's number, and several colours share one: orange is sent as 2, like
// yellow.
void TKsOrderItem::SetSellerRemarkAndFlag(const QString &remark, TOrderFlag flag)
{
    CallShop(QStringLiteral("KuaishouSellerOrderNoteAdd"),
             {HttpPair(QStringLiteral("orderId"), FSerialNo, true, false, true), HttpPair(QStringLiteral("note"), remark, true, false, true),
              HttpPair(QStringLiteral("flag"), qint64(TKsPlatformService::FlagNumber(flag)), false, true), RunOncePair()});
}

// Does nothing when a flag is already known or a load has been made. The mutex covers only the
// check and the switch to dlsLoading, so exactly one caller goes on to send the request.
void TKsOrderItem::DelayLoad()
{
    {
        std::unique_lock lock(FDelayLock);
        if (FDelayStatus != TDelayLoadStatus::dlsUnknown || FFlag != TOrderFlag::ofNone) {
            // Released before polling, so a caller waiting for the load does not keep others from
            // reaching the check.
            lock.unlock();
            while (FDelayStatus == TDelayLoadStatus::dlsLoading)
                SleepPumpingMessages(10);
            return;
        }
        FDelayStatus = TDelayLoadStatus::dlsLoading;
    }
    // Sets dlsLoaded on every way out, including an exception from the request; otherwise the
    // callers polling above would wait forever. A load that failed is therefore not repeated.
    struct TLoaded {
        std::atomic<TDelayLoadStatus> &status;
        ~TLoaded() { status = TDelayLoadStatus::dlsLoaded; }
    } loaded{FDelayStatus};
    // Only the flag is taken from the detail. Going through FromJson would also rebuild the goods
    // lines and overwrite the other fields.
    const TJson reply = CallShop(QStringLiteral("KuaishouOrderDetail"), {HttpPair(QStringLiteral("oid"), FSerialNo, false, true)});
    // The flag is written before the guard stores dlsLoaded, so a caller leaving the polling loop
    // finds it in place.
    if (const TJson *flags = reply.ItemByPath(QStringLiteral("orderFlag.flag")); flags && flags->IsArray() && flags->Count() > 0)
        FFlag = TKsPlatformService::ConvertFlag((*flags)[flags->Count() - 1].AsString());
}

IOrderItemPtr TKsOrderItemList::CreateOrder()
{
    return std::make_shared<TKsOrderItem>(GetShop());
}
