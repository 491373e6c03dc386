/*
 * Lists, reads and ships Douyin orders and writes the seller's remark. ListOrders and Refresh both
 * end in the order's FromJson, one with a search record and the other with the detail record.
 * FromJson relies on its order of steps: the area names come before the addresses are trimmed, and
 * the status and postage come before ReadLines, which uses both and may change the status to
 * partly shipped. Send first reads the seller's own database to see whether the order was shipped
 * or split, and then chooses between the whole-order request and the single-pack one. Failures in
 * shipping are reported by exception, not by the return value.
 */
#include "adapters/douyin/douyin_order.h"

#include "adapters/douyin/douyin_platform_service.h"
#include "adapters/douyin/douyin_shop_item.h"
#include "data/query/database_provider.h"
#include "platform/areas/area_item.h"
#include "platform/couriers/logistics_service.h"
#include "platform/goods/goods_sku.h"
#include "platform/goods/goods_sku_list.h"
#include "platform/goods/goods_spec.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/http_pair.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_summary_items.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/json.h"

#include <QDateTime>
#include <QSet>

#include <cmath>

// GCC 12 reads the enable_shared_from_this base of the model's classes (virtual bases) as out of bounds
// when it inlines make_shared; the objects are whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace {

THttpPair OrderText(const QString &key, const QString &value)
{
    return HttpPair(key, value, true, false, true);
}

// Order amounts come in fen: 1999 becomes 19.99, and a missing member becomes 0.
Currency YuanOfFen(const TJson &json, const QString &name)
{
    return Currency::FromDouble(double(json.IntByName(name, 0)) / 100.0);
}

TDateTime TimeMember(const TJson &json, const QString &name)
{
    return DouyinTimeOf(json.IntByName(name, 0));
}

// Callers dereference the result without a check, so RaiseShopError must not return.
IShopItemPtr ShopOrRaise(const IShopItemPtr &shop)
{
    if (!shop)
        RaiseShopError(-16, QStringLiteral("订单所属店铺已不存在"));
    return shop;
}

// Null when the platform service is not available; both callers check for it.
ILogisticsServicePtr DyCourierList()
{
    const auto platform = TDouyinService::Instance();
    return platform ? platform->GetLogisticsService() : nullptr;
}

} // namespace

// ---- the order service

TDouyinOrderService::TDouyinOrderService(const IShopItemPtr &shop) : TBaseOrderService(shop)
{
    // This is only the starting width. ListOrders lowers it when a window holds too many orders.
    SetMaxFetchInterval(FirstFetchInterval);
}

// Scales the window so that it should hold about NarrowedPages pages, assuming orders are spread
// evenly. For 86400 seconds, 20000 orders and pages of 100, one page covers 432 seconds, and the
// result is 432 times NarrowedPages. A result of 0 tells the caller to keep its window.
qint64 TDouyinOrderService::NarrowedSpan(qint64 spanSeconds, int pageSize, qint64 total)
{
    if (total <= 0 || spanSeconds <= 0)
        return 0;
    // The product is computed in double, so the division does not cut off early; only the final
    // span is rounded down to whole seconds.
    const qint64 span = qint64(std::floor(double(spanSeconds) * pageSize * NarrowedPages / double(total)));
    // A window that cannot shrink by a whole second any more stays as it is: narrowing it to nothing would
    // ask for the same empty window again and again.
    return span >= 1 && span < spanSeconds ? span : 0;
}

// Reads one page of orders created between start and end. When the window holds too many pages, it
// is narrowed and asked for again. The start is the caller's own variable, so after the call it
// shows the window that was really read.
IOrderSummaryItemsPtr TDouyinOrderService::ListOrders(TOrderStatus status, TDateTime &start, const TDateTime &end, int &page,
                                                      int &pageSize, qint32, TTagList *options)
{
    const IShopItemPtr shop = ShopOrRaise(Shop());
    for (;;) {
        // Parameters are rebuilt on each pass because start may have moved. Pages count from 1 for
        // the caller and from 0 in the request.
        THttpPairs params{HttpPair(QStringLiteral("createTimeStart"), DouyinUnixSeconds(start), true),
                          HttpPair(QStringLiteral("createTimeEnd"), DouyinUnixSeconds(end), true),
                          OrderText(QStringLiteral("orderBy"), QStringLiteral("create_time")),
                          HttpPair(QStringLiteral("orderAsc"), true, true),
                          HttpPair(QStringLiteral("page"), qint64(page - 1), true),
                          HttpPair(QStringLiteral("size"), qint64(pageSize), true)};
        const QString type = options ? options->Values(QStringLiteral("type")) : QString();
        if (!type.isEmpty())
            params.push_back(OrderText(QStringLiteral("tradeType"), type));
        // The filter is an array with one unnamed object that carries the same code as both
        // mainStatus and orderStatus. IsArray is set by hand so that the list goes out as an
        // array. For osAny no filter is sent.
        if (status != osAny) {
            const qint64 code = TDouyinService::CodeOfStatus(status);
            THttpPairs filter{HttpPair(QStringLiteral("mainStatus"), code, true), HttpPair(QStringLiteral("orderStatus"), code, true)};
            THttpPair list = HttpPair(QStringLiteral("combineStatusList"), THttpPairs{HttpPair(QString(), filter, true)}, true);
            list.IsArray = true;
            params.push_back(list);
        }
        const TJson reply = shop->Rest(QStringLiteral("DouyinOrderSearchList"), params);
        const qint64 total = reply.IntByName(QStringLiteral("total"), 0);
        // Checking pageSize first avoids a division by zero. NarrowedSpan returns either 0 or a
        // span shorter than the present one, so each retry shrinks the window and the loop must
        // end.
        if (pageSize > 0 && total / pageSize > MaxPages) {
            const qint64 span = NarrowedSpan(start.SecondsTo(end), pageSize, total);
            if (span > 0) {
                // The narrower width is remembered as the service's fetch interval, so that later
                // windows start out smaller. The end stays fixed and the start moves up to it,
                // which keeps the latest part of the window.
                SetMaxFetchInterval(quint32(span));
                start = end.AddSeconds(-double(span));
                continue;
            }
        }
        auto summaries = std::make_shared<TOrderSummaryItems>();
        // The total counts the whole window as the marketplace reports it, not the entries kept
        // from this page.
        summaries->SetTotal(int(total));
        const TJson *orders = reply.IsObject() ? reply.Find(QStringLiteral("shopOrderList")) : nullptr;
        // An order id repeated within the page is taken once, and the first record wins. The
        // separate kept counter keeps the summary positions free of gaps when a duplicate is
        // skipped.
        QSet<QString> seen;
        int kept = 0;
        for (int i = 0; orders && i < orders->Count(); ++i) {
            const TJson &entry = (*orders)[i];
            const QString id = entry.ValueByName(QStringLiteral("orderId"));
            if (seen.contains(id))
                continue;
            seen.insert(id);
            // The search record itself fills the order, so listing makes no detail request per
            // order.
            const IOrderItemPtr order = CreateOrder(id);
            order->FromJson(entry);
            TOrderSummaryItem summary;
            summary.Id = order->GetSerialNo();
            summary.SellerRemark = order->GetSellerRemark();
            summary.Modified = order->GetModifiedTime();
            summary.Flag = order->GetFlag();
            summary.Order = order;
            summary.Tag = 0;
            // The list is grown by one before the entry is written, so that the index is valid.
            summaries->SetCount(kept + 1);
            summaries->SetItems(kept++, summary);
        }
        return summaries;
    }
}

IOrderItemPtr TDouyinOrderService::GetOrder(const QString &orderId)
{
    // If the reply has no detail record, Refresh changes nothing, and the order returned holds
    // little more than its number.
    const IOrderItemPtr order = CreateOrder(orderId);
    order->Refresh();
    return order;
}

std::vector<TSimpleOrderStatus> TDouyinOrderService::GetOrderStatuses(const QString &orderIds)
{
    std::vector<TSimpleOrderStatus> statuses;
    // Empty parts are dropped, so "A,,B" gives two ids. Each id costs one detail request, and an
    // exception on one ends the whole call.
    for (const QString &id : orderIds.split(u',', Qt::SkipEmptyParts)) {
        const IOrderItemPtr order = CreateOrder(id.trimmed());
        order->Refresh();
        TSimpleOrderStatus status;
        status.OrderId = id.trimmed();
        status.OrderStatus = order->GetStatus();
        status.RefundStatus = order->GetRefundStatus();
        statuses.push_back(status);
    }
    return statuses;
}

IOrderItemPtr TDouyinOrderService::CreateOrder(const QString &serialNo)
{
    // ListOrders, GetOrder and GetOrderStatuses all create their orders here, so a change of class
    // applies to all three.
    return std::make_shared<TDouyinOrderItem>(Shop(), serialNo);
}

IOrderItemsPtr TDouyinOrderService::CreateOrderList()
{
    return std::make_shared<TDouyinOrderItems>(Shop());
}

IRegisteredExtAttrsPtr TDouyinOrderService::GetExtAttrs()
{
    return DouyinExtAttrs();
}

IOrderItemPtr TDouyinOrderItems::CreateOrder()
{
    return std::make_shared<TDouyinOrderItem>(GetShop());
}

// ---- lines

IGoodsItemPtr TDouyinOrderGoodsList::CreateGoodsItem()
{
    return std::make_shared<TDouyinOrderGoodsItem>(GetShop(), QString());
}

void TDouyinOrderGoodsItem::FromJson(const TJson &json)
{
    // This is the line's own order number, not the number of the whole order. SendSinglePack later
    // sends it to name the goods in the parcel.
    SetSerialNo(json.ValueByName(QStringLiteral("orderId")));
    SetId(json.ValueByName(QStringLiteral("productId")));
    SetName(json.ValueByName(QStringLiteral("productName")));
    SetUserId(QString());
    SetSkuId(json.ValueByName(QStringLiteral("skuId")));
    SetImage(json.ValueByName(QStringLiteral("productPic")));
    // The store keeps the seller's goods code of the line.
    SetSn(json.ValueByName(QStringLiteral("code")));
    // A line has one SKU; an existing one is reused so that a second one is not added beside it.
    const IGoodsSkuPtr skuPtr = GetSkus()->GetCount() > 0 ? GetSkus()->GetItems(0) : GetSkus()->Add();
    auto sku = std::dynamic_pointer_cast<TBaseGoodsSku>(skuPtr);
    if (sku) {
        sku->SetOuterId(json.ValueByName(QStringLiteral("code")));
        if (const TJson *specs = json.Find(QStringLiteral("specList"))) {
            sku->SetId(GetSkuId());
            QStringList values;
            for (int i = 0; i < specs->Count(); ++i) {
                const IGoodsSpecPtr spec = GetSpec()->Add();
                spec->SetName((*specs)[i].ValueByName(QStringLiteral("name")));
                spec->SetValue((*specs)[i].ValueByName(QStringLiteral("value")));
                values << (*specs)[i].ValueByName(QStringLiteral("value"));
            }
            sku->SetName(values.join(u' ').trimmed());
        }
    }
    // The main status wins when present; the order status is only the fallback, with 0 if that is
    // missing too.
    const qint64 code = json.Contains(QStringLiteral("mainStatus")) ? json.IntByName(QStringLiteral("mainStatus"))
                                                                    : json.IntByName(QStringLiteral("orderStatus"), 0);
    TDouyinStatus status = TDouyinService::StatusOfCode(code);
    SetPrice(YuanOfFen(json, QStringLiteral("originAmount")));
    SetQuantity(quint32(std::max<qint64>(0, json.IntByName(QStringLiteral("itemNum")))));
    // Calls the base version by name so that the bought quantity is only stored. An override such
    // as the one in TDouyinGoodsSku would send it to the marketplace as the new stock.
    if (sku)
        sku->TBaseGoodsSku::SetQuantity(GetQuantity());
    // Postage belongs to the order as a whole; ReadLines fills in this line's share after this
    // method returns.
    SetPostFee(Currency());
    SetPayment(YuanOfFen(json, QStringLiteral("payAmount")));
    // The after-sale record adjusts the status found above, so it has to be decoded before the
    // three values are stored.
    if (const TJson *afterSale = json.Find(QStringLiteral("afterSaleInfo")))
        TDouyinService::DecodeAfterSaleStatus(*afterSale, status.Status, status.Refund, status.Step);
    SetStatus(status.Status);
    SetRefundStatus(status.Refund);
    SetRefundStep(status.Step);
}

// ---- the order

TDouyinOrderItem::TDouyinOrderItem(const IShopItemPtr &shop, const QString &serialNo) : TBaseOrderItem(shop, serialNo)
{
    FSource = TOrderSource::osDouyin;
}

IGoodsListPtr TDouyinOrderItem::GetGoodsList()
{
    // Created on first use, with the list class whose items read Douyin order lines.
    if (!FGoodsList)
        FGoodsList = std::make_shared<TDouyinOrderGoodsList>(GetShop());
    return FGoodsList;
}

// Cuts everything from the first underscore: "123_1" gives "123", and a number without an
// underscore is returned whole.
QString TDouyinOrderItem::PlatformOrderId(const QString &serialNo)
{
    return serialNo.section(u'_', 0, 0);
}

// Decides whether a plain contact number goes into the mobile or the phone field. Spaces and
// hyphens are ignored, and the country prefix is removed before the length is checked.
bool TDouyinOrderItem::LooksLikeMobile(const QString &text)
{
    QString digits;
    for (const QChar c : text)
        if (c != u' ' && c != u'-')
            digits += c;
    // A bare 86 is removed only from 13 digits, that is, the prefix plus an 11-digit number. An
    // 11-digit number that itself begins with 86 is therefore left whole.
    if (digits.startsWith(QLatin1String("+86")))
        digits.remove(0, 3);
    else if (digits.size() == 13 && digits.startsWith(QLatin1String("86")))
        digits.remove(0, 2);
    if (digits.size() != 11)
        return false;
    // The length alone is not enough: a masked number with asterisks can also have 11 characters,
    // and it is rejected here.
    for (const QChar c : digits)
        if (!c.isDigit())
            return false;
    return true;
}

// Fills the area fields that FromJson needs afterwards to trim the masked address. Without a
// postal address in the record, the earlier values stay.
void TDouyinOrderItem::ReadAddress(const TJson &json)
{
    const TJson *address = json.Find(QStringLiteral("postAddr"));
    if (!address)
        return;
    FProvince = address->ValueByPath(QStringLiteral("province.name"));
    FCity = address->ValueByPath(QStringLiteral("city.name"));
    FCounty = address->ValueByPath(QStringLiteral("town.name"));
    FTownship = address->ValueByPath(QStringLiteral("street.name"));
    FAreaCode = address->ValueByPath(QStringLiteral("street.id"));
    // The encrypted detail is kept as received. Only when it is missing is the plain detail
    // trimmed of the area names, and the township is then put back in front if the trimmed text
    // does not start with it.
    FOriginReceiverDetailAddr = address->ValueByName(QStringLiteral("encryptDetail"));
    if (FOriginReceiverDetailAddr.isEmpty()) {
        FAddress = TAreaItem::TrimAddress(address->ValueByName(QStringLiteral("detail")), FProvince, FCity, FCounty, FTownship,
                                          QString(), true, 0);
        if (!FAddress.startsWith(FTownship))
            FAddress = FTownship + FAddress;
    }
    // The street's code is kept only if it lies under the town's code. With town 110105, street
    // 110105001 stays, while an empty or foreign street code is replaced by 110105.
    const QString town = address->ValueByPath(QStringLiteral("town.id"));
    if (!FAreaCode.startsWith(town))
        FAreaCode = town;
}

// Fills the order from a search record or a detail record. Some members keep their old value when
// the record lacks them, such as the number, the courier and the status, while many others are
// reset.
void TDouyinOrderItem::FromJson(const TJson &json)
{
    SetOriginText(QString::fromUtf8(json.ToUtf8(true)));
    // The present number is the default, so a record without an order id does not erase it.
    FSerialNo = json.ValueByName(QStringLiteral("orderId"), FSerialNo);
    FBuyerId = json.ValueByName(QStringLiteral("doudianOpenId"));
    GetTags().SetValue(QStringLiteral("shop_id"), json.ValueByName(QStringLiteral("shopId")));
    FOriginReceiverName = json.ValueByName(QStringLiteral("encryptPostReceiver"));
    if (FOriginReceiverName.isEmpty())
        SetReceiverName(json.ValueByName(QStringLiteral("postReceiver")));
    FOriginReceiverPhone = json.ValueByName(QStringLiteral("encryptPostTel"));
    // An encrypted number cannot be told apart as mobile or landline, so it is stored as both. A
    // plain one goes into just one field, and the phone field is cleared when the number is moved
    // to the mobile field.
    if (!FOriginReceiverPhone.isEmpty()) {
        FOriginReceiverMobile = FOriginReceiverPhone;
    } else {
        FReceiverPhone = json.ValueByName(QStringLiteral("postTel"));
        if (LooksLikeMobile(FReceiverPhone)) {
            FReceiverMobile = FReceiverPhone;
            FReceiverPhone.clear();
        }
    }
    FZipCode.clear();
    ReadAddress(json);
    FRemark = json.ValueByName(QStringLiteral("buyerWords"));
    FSellerRemark = json.ValueByName(QStringLiteral("sellerWords"));
    FFlag = TDouyinService::FlagOfStar(json.IntByName(QStringLiteral("sellerRemarkStars"), 0));
    if (const TJson *logistics = json.Find(QStringLiteral("logisticsInfoList"))) {
        // The detail record lists the parcels; the order keeps the first one's courier and number.
        const TJson &parcel = logistics->IsArray() ? (*logistics)[0] : *logistics;
        // An element that is not an object leaves the earlier courier and number in place.
        if (parcel.IsObject()) {
            const ILogisticsServicePtr couriers = DyCourierList();
            // The courier is null when the name is not in the platform's list. The waybill number
            // is still stored, but the courier id is then left as it was.
            FLogisticsCompany = couriers ? couriers->Find(parcel.ValueByName(QStringLiteral("company"))) : nullptr;
            if (FLogisticsCompany)
                FLogisticsId = QString::number(FLogisticsCompany->GetId());
            FLogisticsNo = parcel.ValueByName(QStringLiteral("trackingNo"));
            FShipTime = TimeMember(parcel, QStringLiteral("shipTime"));
        }
    }
    // Must come before ReadLines, which compares every line's status with the order's. If neither
    // member is present, the order keeps the status it had.
    const TJson *statusMember = json.Find(QStringLiteral("mainStatus"));
    if (!statusMember)
        statusMember = json.Find(QStringLiteral("orderStatus"));
    if (statusMember) {
        const TDouyinStatus status = TDouyinService::StatusOfCode(statusMember->AsInt64());
        FStatus = status.Status, FRefundStatus = status.Refund, FRefundStep = status.Step;
    }
    const auto platform = TDouyinService::Instance();
    const IOrderTypesPtr types = platform ? platform->GetOrderTypes() : nullptr;
    // Finding no order types at all and finding no match both give a null type instead of a
    // failure.
    auto typeOf = [&types](const QString &ident) {
        return types ? std::dynamic_pointer_cast<IOrderType>(types->Find(ident)) : nullptr;
    };
    FOrderType = typeOf(json.ValueByName(QStringLiteral("tradeType"), QStringLiteral("0")));
    FCreateTime = TimeMember(json, QStringLiteral("createTime"));
    FModifiedTime = TimeMember(json, QStringLiteral("updateTime"));
    FCancelReason = json.ValueByName(QStringLiteral("cancelReason"));
    // Has to follow the trade type above, because cash on delivery replaces it with the "cod"
    // type. A missing member reads as -1 and ends up as ptOther.
    switch (json.IntByName(QStringLiteral("payType"), -1)) {
    case 0:
        FPayType = TOrderPayType::ptCod;
        FOrderType = typeOf(QStringLiteral("cod"));
        break;
    case 1: FPayType = TOrderPayType::ptWechat; break;
    case 2: FPayType = TOrderPayType::ptAlipay; break;
    default: FPayType = TOrderPayType::ptOther; break;
    }
    FPayTime = TimeMember(json, QStringLiteral("payTime"));
    // Needed before ReadLines, which divides it among the lines.
    FPostFee = YuanOfFen(json, QStringLiteral("postAmount"));
    FDiscountAmount = YuanOfFen(json, QStringLiteral("promotionAmount"));
    FPlatformDiscount = YuanOfFen(json, QStringLiteral("platformCostAmount"));
    FSellerDiscount = YuanOfFen(json, QStringLiteral("promotionShopAmount"));
    FPayAmount = YuanOfFen(json, QStringLiteral("payAmount"));
    // Only cash on delivery leaves money for the courier to collect, and it is the full pay
    // amount.
    if (FPayType == TOrderPayType::ptCod)
        FCollectionAmount = FPayAmount;
    FSource = TOrderSource::osDouyin;
    FSourceName = TDouyinService::SourceName(json.IntByName(QStringLiteral("bType"), -1));
    TItemAttrs &attrs = GetAttrs();
    // The attributes are rebuilt from the record each time; without the clear, reading the order
    // again would add them to the old ones.
    attrs.Clear();
    const auto registry = DouyinExtAttrs();
    // The registry decides what is kept: each registered attribute names the record member it is
    // read from, and members that no attribute names are ignored here. Objects and arrays are
    // stored as JSON text.
    for (int i = 0; registry && i < registry->GetCount(); ++i) {
        const IItemAttrPtr attr = registry->GetItems(i);
        const QString field = attr->GetFieldName();
        const TJson *value = field.isEmpty() ? nullptr : json.Find(field);
        if (!value)
            continue;
        attrs.Add(attr, FSerialNo, value->IsContainer() ? QString::fromUtf8(value->ToUtf8()) : value->AsString());
        // Home delivery also needs a matching courier option, so a second attribute with a fixed
        // value is added beside it.
        if (attr->GetTypeId() == DouyinAttr::HomeDelivery)
            if (const IItemAttrPtr option = registry->ItemById(DouyinAttr::CourierOption))
                attrs.Add(option, FSerialNo, QStringLiteral(R"({"SVC-WBHOMEDELIVERY":{"value":""}})"));
    }
    if (const TJson *lines = json.Find(QStringLiteral("skuOrderList")))
        ReadLines(*lines);
    // Tags come as key and text pairs, not as members of the record, so the key is matched against
    // the registry's field names. Tags with unknown keys are skipped.
    if (const TJson *tags = json.Find(QStringLiteral("shopOrderTagUiList")))
        for (int i = 0; i < tags->Count(); ++i)
            if (const IItemAttrPtr attr = registry ? registry->ItemByFieldName((*tags)[i].ValueByName(QStringLiteral("key"))) : nullptr)
                attrs.Add(attr, FSerialNo, (*tags)[i].ValueByName(QStringLiteral("text")));
    // The masked values are written last on purpose of order: they replace the receiver name,
    // mobile and address set from plain members further up.
    FMaskedValues.Name = json.ValueByName(QStringLiteral("maskPostReceiver"));
    FBuyerNick = FMaskedValues.Name;
    SetReceiverName(FMaskedValues.Name);
    FMaskedValues.Mobile = json.ValueByName(QStringLiteral("maskPostTel"));
    FReceiverMobile = FMaskedValues.Mobile;
    FMaskedValues.Address = TAreaItem::TrimAddress(json.ValueByPath(QStringLiteral("maskPostAddr.detail")), FProvince, FCity, FCounty,
                                                   FTownship, QString(), true, 0);
    // The township is not put in front of an empty address; that would make the masked value look
    // present. The next statement falls back to the township for the order's own address in that
    // case.
    if (!FMaskedValues.Address.isEmpty() && !FMaskedValues.Address.startsWith(FTownship))
        FMaskedValues.Address = FTownship + FMaskedValues.Address;
    FAddress = FMaskedValues.Address.isEmpty() ? FTownship : FMaskedValues.Address;
    FMaskedValues.Invoked = true;
    FPrivacyKey = json.ValueByName(QStringLiteral("openAddressId"));
}

// Rebuilds the goods list from the record, shares out the postage, finds the order's shipping
// deadline and detects partly shipped orders. It uses FPostFee and FStatus, so FromJson has to set
// both first.
void TDouyinOrderItem::ReadLines(const TJson &lines)
{
    FLatestDeliveryTime = TDateTime();
    const IGoodsListPtr goods = GetGoodsList();
    // Cleared first, so that reading the same order again does not double its lines.
    goods->Clear();
    const int count = lines.Count();
    for (int i = 0; i < count; ++i) {
        const IGoodsItemPtr line = goods->Add();
        line->FromJson(lines[i]);
        // Postage is divided evenly: 10.00 over 4 lines gives 2.50 each. The division is only
        // reached inside the loop, so the count is at least 1.
        if (auto base = std::dynamic_pointer_cast<TBaseGoodsItem>(line))
            base->SetPostFee(Currency::FromDouble(FPostFee.ToDouble() / count));
        const TDateTime latest = TimeMember(lines[i], QStringLiteral("expShipTime"));
        // The order's deadline is the earliest among its lines. The first line is taken without
        // comparing, since the initial value is not a real deadline.
        if (i == 0 || latest < FLatestDeliveryTime)
            FLatestDeliveryTime = latest;
        // A paid or shipped line beside lines of another state makes the order partly shipped.
        if (line->GetStatus() != FStatus && line->GetRefundStatus() == TRefundStatus::rsNone &&
            (line->GetStatus() == osAfterPay || line->GetStatus() == osAfterSent) && FStatus >= osAfterPay && FStatus <= osCancel) {
            // Lines with a refund do not count, and the order itself must already be between
            // osAfterPay and osCancel. Later lines are compared with the new status, but they can
            // only assign these same three values again.
            FStatus = osPartSent;
            FRefundStatus = TRefundStatus::rsNone;
            FRefundStep = TRefundStep::rsUnknown;
        }
    }
}

// Reloads the order from the marketplace. The request uses the number without its suffix, and a
// reply without a detail record leaves the order unchanged.
void TDouyinOrderItem::Refresh()
{
    const IShopItemPtr shop = ShopOrRaise(GetShop());
    const TJson reply = shop->Rest(QStringLiteral("DouyinOrderOrderDetail"),
                                   THttpPairs{OrderText(QStringLiteral("shopOrderId"), PlatformOrderId(FSerialNo)),
                                              HttpPair(QStringLiteral("isSearchable"), true, true)});
    if (const TJson *detail = reply.IsObject() ? reply.Find(QStringLiteral("shopOrderDetail")) : nullptr)
        FromJson(*detail);
}

// Looks up what the seller's own database knows about this order, for Send to decide on. Without a
// database or a matching row, the default state is returned with Found unset.
TDouyinOrderItem::TLocalState TDouyinOrderItem::ReadLocalState() const
{
    TLocalState state;
    const auto providers = GetDBProviders();
    if (!providers)
        return state;
    TDataSetPtr row = providers->NewDataSet(
        QStringLiteral("SELECT top_status, top_source_tid, top_trade_from FROM top_trade WHERE top_tid = :tid"),
        {{QStringLiteral(":tid"), FSerialNo}});
    if (!row || row->Eof()) {
        providers->ReleaseDataSet(row);
        return state;
    }
    state.Found = true;
    // The fields are copied out before the data set is released, and every path after the query
    // releases it.
    const QString source = row->FieldByName(QStringLiteral("top_source_tid")).AsString();
    const QString from = row->FieldByName(QStringLiteral("top_trade_from")).AsString();
    // The comparison is strict, so a partly shipped order does not count as shipped and can still
    // be sent.
    state.Shipped = TShopPlatformServices::StrToOrderStatus(row->FieldByName(QStringLiteral("top_status")).AsString()) > osPartSent;
    providers->ReleaseDataSet(row);
    // A trade without a source number is its own source, so the later queries and requests have
    // one number to use.
    state.SourceOrderId = source.isEmpty() ? FSerialNo : source;
    // A trade counts as split if it is marked so, or if more than one row shares its source
    // number. The counting query runs only when the mark is absent and there is a source.
    bool split = from == QLatin1String("ChaiFen");
    if (!split && !source.isEmpty()) {
        TDataSetPtr counts = providers->NewDataSet(
            QStringLiteral("SELECT COUNT(*) AS splited, COUNT(DISTINCT top_out_sid) AS packages FROM top_trade WHERE top_source_tid = :source"),
            {{QStringLiteral(":source"), source}});
        split = counts && !counts->Eof() && counts->FieldByName(QStringLiteral("splited")).AsInteger() > 1;
        providers->ReleaseDataSet(counts);
    }
    bool partSent = false;
    TDataSetPtr attr = providers->NewDataSet(
        QStringLiteral("SELECT val FROM top_attrs WHERE src_table = 'top_trade' AND src_key = :source AND type_id = :type"),
        {{QStringLiteral(":source"), state.SourceOrderId}, {QStringLiteral(":type"), DouyinAttr::PartlyShipped}});
    // One non-empty value is enough. The attribute is looked up under the source order, so it is
    // found from any of the split parts.
    for (; attr && !attr->Eof(); attr->Next())
        partSent = partSent || !attr->FieldByName(QStringLiteral("val")).AsString().isEmpty();
    providers->ReleaseDataSet(attr);
    state.SinglePack = split || partSent;
    return state;
}

// Ships the goods held in this object as one parcel of the source order. The lines come from
// memory, not from a request, so the order has to be read before this is called.
void TDouyinOrderItem::SendSinglePack(const QString &sourceOrderId, const QString &companyCode, const QString &logisticsNo)
{
    const IShopItemPtr shop = ShopOrRaise(GetShop());
    THttpPairs shipped;
    const IGoodsListPtr goods = GetGoodsList();
    for (int i = 0; i < goods->GetCount(); ++i) {
        const IGoodsItemPtr line = goods->GetItems(i);
        // Each line is sent by its number without the suffix, together with its quantity, as an
        // unnamed object in the array.
        shipped.push_back(HttpPair(QString(),
                                   THttpPairs{OrderText(QStringLiteral("shippedOrderId"), line->GetSerialNo().section(u'_', 0, 0)),
                                              HttpPair(QStringLiteral("shippedNum"), qint64(line->GetQuantity()), true)},
                                   true));
    }
    THttpPair lines = HttpPair(QStringLiteral("shippedOrderInfoList"), shipped, true);
    lines.IsArray = true;
    // The request id joins the order number and the current second, for example "123_1700000000",
    // so a retry in a later second carries a different id.
    shop->Rest(QStringLiteral("DouyinOrderLogisticsAddSinglePack"),
               THttpPairs{HttpPair(QStringLiteral("orderIdList"), QStringList{sourceOrderId}, true), lines,
                          OrderText(QStringLiteral("companyCode"), companyCode), OrderText(QStringLiteral("logisticsCode"), logisticsNo),
                          OrderText(QStringLiteral("requestId"),
                                    FSerialNo + u'_' + QString::number(QDateTime::currentSecsSinceEpoch()))});
}

// Ships the order with one waybill. It returns true or throws; there is no false result.
bool TDouyinOrderItem::Send(qint64 companyId, const QString &logisticsNo)
{
    const TLocalState local = ReadLocalState();
    // Only the first of several comma-separated numbers is used: "A1,A2" sends "A1".
    const QString waybill = logisticsNo.section(u',', 0, 0);
    // Refused from local data, before any request is made.
    if (local.Shipped)
        RaiseShopError(-16, QStringLiteral("订单 ") + FSerialNo + QStringLiteral(" 已发货。"));
    const ILogisticsServicePtr couriers = DyCourierList();
    const ILogisticsCompanyPtr courier = couriers ? couriers->ById(companyId) : nullptr;
    if (!courier)
        RaiseShopError(-16, QStringLiteral("快递公司ID ") + QString::number(companyId) + QStringLiteral(" 未找到，无法发货."));
    const QString code = courier->GetCode().toLower();
    // With a local row this is the order that the split parts came from; otherwise it is the
    // order's own number.
    const QString source = local.Found ? local.SourceOrderId : FSerialNo;
    // A split or partly shipped order must name the goods in this parcel, so it never goes through
    // the whole-order request below.
    if (local.SinglePack) {
        SendSinglePack(source, code, waybill);
        return true;
    }
    const IShopItemPtr shop = ShopOrRaise(GetShop());
    try {
        shop->Rest(QStringLiteral("DouyinOrderLogisticsAdd"),
                   THttpPairs{OrderText(QStringLiteral("orderId"), FSerialNo), OrderText(QStringLiteral("companyCode"), code),
                              OrderText(QStringLiteral("logisticsCode"), waybill)});
    } catch (const EShopException &refused) {
        // Only a refusal whose message says that the order has a refund leads to a second try,
        // this time listing the goods. The test depends on the marketplace's wording; any other
        // error goes on to the caller unchanged.
        if (!refused.Message().contains(QStringLiteral("有退款")))
            throw;
        try {
            SendSinglePack(source, code, waybill);
        } catch (const EShopException &again) {
            // If the second try fails as well, its message is passed on with a prefix that names
            // the refund as the context.
            RaiseShopError(-16, QStringLiteral("订单中包含有退款的商品，发货失败：") + again.Message());
        }
    }
    return true;
}

// Sends the remark and the flag together. The order's own FSellerRemark and FFlag are not changed
// here; they follow when the order is next read.
void TDouyinOrderItem::SetSellerRemarkAndFlag(const QString &remark, TOrderFlag flag)
{
    const IShopItemPtr shop = ShopOrRaise(GetShop());
    // An empty remark is sent as one ideographic space (U+3000), so the parameter is never empty.
    // The star is sent with every call, so changing only the remark still needs the current flag
    // passed in.
    shop->Rest(QStringLiteral("DouyinOrderAddOrderRemark"),
               THttpPairs{OrderText(QStringLiteral("orderId"), FSerialNo),
                          HttpPair(QStringLiteral("remark"), remark.isEmpty() ? QString(QChar(0x3000)) : remark, true, false, true),
                          OrderText(QStringLiteral("isAddStar"), QStringLiteral("true")),
                          OrderText(QStringLiteral("star"), QString::number(TDouyinService::StarOfFlag(flag)))});
}
