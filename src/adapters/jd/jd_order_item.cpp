/*
 * Turns JD's order JSON into an order with its lines, receiver and invoice, and sends remarks,
 * addresses and shipments back. FromJson fills the fields but leaves receiver texts encrypted and
 * gives the invoice its raw JSON. DelayLoad later decrypts both, once per order, through
 * UnpackReceiver, which needs the origin texts and area names FromJson stored. Refresh fetches the
 * order again and runs FromJson over it, so it overwrites local receiver values. DecryptReceiver
 * starts with a Refresh and ReplaceReceiver ends with one after changing JD's address.
 */
#include "adapters/jd/jd_order_item.h"

#include "adapters/jd/jd_ext_attrs.h"
#include "adapters/jd/jd_goods.h"
#include "adapters/jd/jd_logistics_service.h"
#include "adapters/jd/jd_platform_service.h"
#include "adapters/jd/jd_ship_address.h"
#include "adapters/jd/jd_shop_item.h"
#include "adapters/jd/jd_sku_cache.h"
#include "platform/areas/area_item.h"
#include "platform/areas/contact_data.h"
#include "platform/couriers/logistics_trace.h"
#include "platform/goods/goods_list.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/promotion_item.h"
#include "platform/privacy/simple_complex_search.h"
#include "platform/shops/shop_platform_service.h"
#include "runtime/clock.h"
#include "runtime/json.h"
#include "runtime/log.h"

#include <QDateTime>
#include <QRegularExpression>

#include <thread>

namespace {

const QString JdOrderLogTag = QStringLiteral("京东订单");
// A text of just this character means "leave this part as it is". An empty text is different: it
// is a value, and ReplaceReceiver sends it.
const QChar NotSet(0xFEFF);

// Takes an amount given either as a JSON number or as text. The result of the parse is not
// checked, so unreadable text raises nothing here.
Currency JdMoney(const TJson &value)
{
    if (value.IsNumber())
        return Currency::FromDouble(value.AsFloat());
    Currency amount;
    Currency::TryParse(value.AsString().trimmed(), amount);
    return amount;
}

TDateTime JdTime(const TJson &object, const char *name)
{
    const QString text = object.ValueByName(QString::fromLatin1(name));
    // A missing or empty time gives the default TDateTime and never reaches the parser.
    return text.isEmpty() ? TDateTime() : TDateTime::Parse(text);
}

// The match is exact, and a state not listed, an empty one included, becomes osUnknown.
// ReplaceReceiver still lets an osUnknown order change its address at JD.
TOrderStatus JdStatusOf(const QString &state)
{
    if (state == QLatin1String("WAIT_SELLER_STOCK_OUT") || state == QLatin1String("WAIT_SELLER_DELIVERY"))
        return osAfterPay;
    if (state == QLatin1String("WAIT_GOODS_RECEIVE_CONFIRM"))
        return osAfterSent;
    if (state == QLatin1String("POP_ORDER_PAUSE"))
        return osForbiden;
    if (state == QLatin1String("FINISHED_L"))
        return osAfterSign;
    if (state == QLatin1String("TRADE_CANCELED"))
        return osCancel;
    if (state == QLatin1String("LOCKED"))
        return osLocked;
    if (state == QLatin1String("WAIT_SEND_CODE"))
        return osBeforePay;
    return osUnknown;
}

// The text's first count characters, a surrogate pair counting as one.
QString LeftCharacters(const QString &text, int count)
{
    int taken = 0;
    qsizetype i = 0;
    while (i < text.size() && taken < count) {
        // A pair moves two code units but counts once: for "a", a pair and "b", a count of 2 stops
        // at unit 3. The bounds test keeps a lone high surrogate at the end from stepping past the
        // text.
        i += text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        ++taken;
    }
    return text.left(i);
}

QString CutTrailing(QString text, const QString &suffix)
{
    // The suffix is cut as often as it repeats. An empty suffix would match for ever while cutting
    // nothing, so it is ruled out first.
    while (!suffix.isEmpty() && text.endsWith(suffix))
        text.chop(suffix.size());
    return text;
}

bool Unset(const QString &value)
{
    return value.size() == 1 && value[0] == NotSet;
}

// Returns null when the shop has no platform service, the platform has no order types, or the code
// is not among them.
IOrderTypePtr JdOrderType(const IShopItemPtr &shop, const QString &code)
{
    const IShopPlatformServicePtr platform = PlatformOfShop(shop);
    const IOrderTypesPtr types = platform ? platform->GetOrderTypes() : nullptr;
    return types ? std::dynamic_pointer_cast<IOrderType>(types->Find(code)) : nullptr;
}

// The order of the tests decides when a title holds several words: a refusal outranks a signature,
// and a signature outranks a delivery. A title with both "派送" and "签收" is therefore signed, and
// one with none of the words counts as an arrival.
TLogisticsAction TraceAction(const QString &title)
{
    if (title.contains(QStringLiteral("拒收")))
        return TLogisticsAction::laReject;
    if (title.contains(QStringLiteral("妥投")) || title.contains(QStringLiteral("签收")))
        return TLogisticsAction::laSigned;
    if (title.contains(QStringLiteral("配送")) || title.contains(QStringLiteral("派送")))
        return TLogisticsAction::laDelivery;
    if (title.contains(QStringLiteral("揽收")))
        return TLogisticsAction::laAccept;
    return TLogisticsAction::laArrive;
}

} // namespace

// Refresh sends this list as "optionalFields". The pieces join into one string, so each line but
// the last must keep its closing comma.
const char *const TJdOrderItem::OrderFields =
    "orderTotalPrice,paymentConfirmTime,orderSign,openIdBuyer,orderStateRemark,pauseBizInfo,venderId,orderRemark,"
    "orderEndTime,returnOrder,logisticsId,storeOrder,orderSellerPrice,parentOrderId,tuiHuoWuYou,invoiceInfo,"
    "orderStartTime,customs,orderId,waybill,venderRemark,serviceFee,orderState,orderSource,deliveryType,orderType,"
    "consigneeInfo,scDT,taxFee,idSopShipmenttype,vatInfo,directParentOrderId,balanceUsed,modified,orderPayment,"
    "couponDetailList,invoiceCode,pin,payType,itemInfoList,customsModel,freightPrice,storeId,sellerDiscount,oaid";

TJdOrderItem::TJdOrderItem(const IShopItemPtr &shop, const QString &serialNo) : TBaseOrderItem(shop, serialNo)
{
    FSource = TOrderSource::osJingdong;
}

bool TJdOrderItem::GetSendByPlatform() const
{
    // FromJson writes this tag only for a non-empty value, so its presence alone answers the
    // question.
    return !const_cast<TJdOrderItem *>(this)->GetTags().Values(QStringLiteral("storeOrder")).isEmpty();
}

bool TJdOrderItem::IsMobileText(const QString &text)
{
    if (text.size() <= 10)
        return false;
    // Eleven digits with blanks or dashes between them, after an optional +86; the end or a dash
    // must follow, so an extension may trail. "+86 138-0000-0000" and "13800000000-12" match;
    // "138****0000" does not, because of the asterisks.
    static const QRegularExpression mobile(QStringLiteral("^(\\+86[ -]*)?(\\d[ -]*){10}\\d(-|$)"));
    return mobile.match(text).hasMatch();
}

void TJdOrderItem::FromJson(const TJson &source)
{
    TBaseOrderItem::FromJson(source);
    // The order may come bare or wrapped in "orderInfo". The base class gets the whole source,
    // everything below reads the inner object.
    const TJson *inner = source.Find(QStringLiteral("orderInfo"));
    const TJson &order = inner ? *inner : source;
    const IShopItemPtr shop = GetShop();

    FSerialNo = order.ValueByName(QStringLiteral("orderId"));
    // This id is provisional: the masked nick is made from it, and then "openIdBuyer" replaces it
    // when JD sends one.
    FBuyerId = order.Contains(QStringLiteral("xid")) ? order.ValueByName(QStringLiteral("xid")) : order.ValueByName(QStringLiteral("pin"));
    FStatus = JdStatusOf(order.ValueByName(QStringLiteral("orderState")));
    // A locked order is treated as one with a refund request under way. ReadLines copies both
    // values to the lines, so they have to be set before it runs.
    if (FStatus == osLocked) {
        FRefundStatus = TRefundStatus::rsInServicing;
        FRefundStep = TRefundStep::rsRequire;
    }
    FOrderType = JdOrderType(shop, order.ValueByName(QStringLiteral("orderType"), QStringLiteral("22")));
    QString payType = order.ValueByName(QStringLiteral("payType"));
    // Keeps the text non-empty for the [0] below and makes online payment the default. Only the
    // first character counts.
    if (payType.isEmpty())
        payType = QStringLiteral("4");
    switch (payType[0].unicode()) {
    case u'1':
        FPayType = TOrderPayType::ptCod;
        FPayName = QStringLiteral("货到付款");
        // Cash on delivery overrides the order type found from JD's "orderType" above.
        FOrderType = JdOrderType(shop, QStringLiteral("cod"));
        break;
    case u'2': FPayType = TOrderPayType::ptRemit; FPayName = QStringLiteral("邮局汇款"); break;
    case u'3': FPayType = TOrderPayType::ptOther; FPayName = QStringLiteral("自提"); break;
    case u'4': FPayType = TOrderPayType::ptJDPay; FPayName = QStringLiteral("在线支付"); break;
    case u'5': FPayType = TOrderPayType::ptTransfer; FPayName = QStringLiteral("公司转账"); break;
    case u'6': FPayType = TOrderPayType::ptTransfer; FPayName = QStringLiteral("银行转账"); break;
    default: FPayType = TOrderPayType::ptOther; FPayName = QStringLiteral("其它"); break;
    }
    FRemark = order.ValueByName(QStringLiteral("orderRemark"));
    FCreateTime = JdTime(order, "orderStartTime");
    FSellerRemark = LeftCharacters(order.ValueByName(QStringLiteral("venderRemark")), 1000);
    // The number is clamped before the cast, so the enum never holds a value outside 0 to 8: 12
    // becomes 8, -1 becomes 0.
    FFlag = TOrderFlag(std::clamp<qint64>(order.IntByName(QStringLiteral("flag")), 0, 8));
    // JD's one payment confirmation time serves as both the payment and the confirmation time.
    FConfirmTime = FPayTime = JdTime(order, "paymentConfirmTime");
    FModifiedTime = JdTime(order, "modified");
    FSource = TOrderSource::osJingdong;
    FSourceName = order.ValueByName(QStringLiteral("orderSource"));
    FPostFee = JdMoney(order[QStringLiteral("freightPrice")]);
    FGoodsAmount = JdMoney(order[QStringLiteral("orderTotalPrice")]);
    FPayAmount = JdMoney(order[QStringLiteral("orderPayment")]);
    FRecvAmount = JdMoney(order[QStringLiteral("orderSellerPrice")]);
    FSellerDiscount = JdMoney(order[QStringLiteral("sellerDiscount")]);
    const QString delivery = order.ValueByName(QStringLiteral("deliveryType"));
    FDeliveryDate = delivery == QLatin1String("1") ? TDeliveryDateType::ddtWorkday
                    : delivery == QLatin1String("2") ? TDeliveryDateType::ddtHoliday
                                                     : TDeliveryDateType::ddtAny;
    FLogisticsNo = order.ValueByName(QStringLiteral("waybill"));
    SetLogisticsId(order.ValueByName(QStringLiteral("logisticsId")));
    FLatestDeliveryTime = JdTime(order, "scDT");
    FWarehouseCode = order.ValueByName(QStringLiteral("storeId"));
    // Shows just the first and last character: "buyer7" becomes "b***7", and a single "a" becomes
    // "a***a".
    if (!FBuyerId.isEmpty())
        FBuyerNick = FBuyerId.left(1) + QStringLiteral("***") + FBuyerId.right(1);

    // Coupons: the platform's share of the discount is what no goods and no shop coupon carries.
    FPlatformDiscount = Currency();
    const IPromotionsPtr promotions = GetPromotions();
    const TJson &coupons = order[QStringLiteral("couponDetailList")];
    const IOrderItemPtr self = Self();
    for (int i = 0; i < coupons.Count(); ++i) {
        const TJson &coupon = coupons[i];
        if (!coupon.IsObject() || coupon.IsEmpty())
            continue;
        auto promotion = std::make_shared<TBasePromotionItem>(self);
        promotion->SetName(coupon.ValueByName(QStringLiteral("couponType")));
        promotion->SetItemId(coupon.ValueByName(QStringLiteral("skuId")));
        promotion->SetDiscount(JdMoney(coupon[QStringLiteral("couponPrice")]));
        promotions->Add(promotion);
        // The kind is the part before the first dash, so "100-x" gives "100". Each coupon is
        // listed as a promotion, but only one without a "skuId" and of a kind other than 30, 35
        // and 100 adds to the platform's discount.
        const QString kind = coupon.ValueByName(QStringLiteral("couponType")).section(u'-', 0, 0);
        if (!coupon.Contains(QStringLiteral("skuId")) && kind != QLatin1String("30") && kind != QLatin1String("100") &&
            kind != QLatin1String("35"))
            FPlatformDiscount += promotion->GetDiscount();
    }
    // Has to follow the coupon loop, which sums the platform's discount. Goods of 100.00 less
    // 10.00 from the seller and 5.00 from the platform give 85.00; freight is not added.
    if (FPayAmount.IsZero())
        FPayAmount = FGoodsAmount - FSellerDiscount - FPlatformDiscount;
    // Comes after the fallback above, so a computed amount is also the one to collect.
    if (FPayType == TOrderPayType::ptCod)
        FCollectionAmount = FPayAmount;

    if (const TJson *consignee = order.Find(QStringLiteral("consigneeInfo")); consignee && consignee->IsObject()) {
        // These origin texts stay as JD sent them. UnpackReceiver and DecryptReceiver decrypt the
        // name and address from here, not from the receiver fields.
        FOriginReceiverName = consignee->ValueByName(QStringLiteral("fullname"));
        FOriginReceiverPhone = consignee->ValueByName(QStringLiteral("desenTelephone"));
        FOriginReceiverMobile = consignee->ValueByName(QStringLiteral("desenMobile"));
        if (FOriginReceiverMobile.isEmpty())
            FOriginReceiverMobile = FOriginReceiverPhone;
        FOriginReceiverDetailAddr = consignee->ValueByName(QStringLiteral("fullAddress"));
        // The receiver's own "oaid" wins and the order's is the fallback. DecryptReceiver chooses
        // its way by whether this key is empty.
        FPrivacyKey = consignee->ValueByName(QStringLiteral("oaid"), order.ValueByName(QStringLiteral("oaid")));
        if (consignee->Contains(QStringLiteral("openIdBuyer")))
            FBuyerId = consignee->ValueByName(QStringLiteral("openIdBuyer"));
        else if (order.Contains(QStringLiteral("openIdBuyer")))
            FBuyerId = order.ValueByName(QStringLiteral("openIdBuyer"));
        // Emptied so that a name decrypted earlier doesn't outlive a refresh. The phone and mobile
        // below hold JD's texts until UnpackReceiver decrypts them in place.
        FReceiverName.clear();
        FReceiverPhone = consignee->ValueByName(QStringLiteral("telephone"));
        FReceiverMobile = consignee->ValueByName(QStringLiteral("mobile"));
        if (FOriginReceiverPhone.isEmpty())
            FOriginReceiverPhone = FReceiverPhone;
        if (FOriginReceiverMobile.isEmpty())
            FOriginReceiverMobile = FReceiverMobile;
        FAddress.clear();
        FProvince = consignee->ValueByName(QStringLiteral("province"));
        FCity = consignee->ValueByName(QStringLiteral("city"));
        FCounty = consignee->ValueByName(QStringLiteral("county"));
        FTownship = consignee->ValueByName(QStringLiteral("town"));
        // JD files both regions under one joint province, so each level moves up by one: the city
        // becomes the province, the county the city and the town the county.
        if (FProvince == QStringLiteral("港澳")) {
            FProvince = FCity;
            FCity = FCounty;
            FCounty = FTownship;
            FTownship.clear();
        } else if (FProvince == QStringLiteral("北京") || FProvince == QStringLiteral("上海") || FProvince == QStringLiteral("天津") ||
                   FProvince == QStringLiteral("重庆")) {
            // For a municipality JD's city level holds the district. The county must take it
            // before the city is overwritten: 北京 / 朝阳区 becomes province 北京, city 北京, county 朝阳区.
            FCounty = FCity;
            FCity = FProvince;
        }
        QString province = FProvince;
        if (const TAreaItemPtr root = TAreaItem::Root()) {
            IAreaItemPtr area = root->ByProvince(FProvince);
            // The lookup may land on an area below province level, so climb by parents until the
            // province is reached. With no match JD's own text stays.
            while (area && area->GetLevel() > ailProvince && area->GetParent())
                area = area->GetParent();
            if (area)
                province = area->GetFullName();
            // Searches with the province as JD wrote it, which is why FProvince is replaced only
            // after this block. Without a match the area code is left alone.
            if (const IAreaItemPtr township = root->ByTownship(FProvince, FCity, FCounty, FTownship, true))
                FAreaCode = township->GetCode();
        }
        // Drops the ending that marks a municipality, so "北京市" is stored as "北京".
        FProvince = CutTrailing(province, QStringLiteral("市"));
    } else {
        TLog::DebugChannel(JdOrderLogTag, QStringLiteral("订单 %1 的收货人信息未找到").arg(FSerialNo));
    }

    auto invoice = std::make_shared<TJdInvoice>(shop);
    // The invoice only keeps the JSON at this point; its fields are filled when UnpackReceiver
    // calls Decrypt.
    invoice->SetData(order);
    SetInvoice(invoice);

    // Must come after the status, refund, freight and discount fields, since each line takes its
    // share or copy of them.
    ReadLines(order);

    TItemAttrs &attrs = GetAttrs();
    attrs.Clear();
    const std::shared_ptr<TRegisteredExtAttrs> registry = JdExtAttrs();
    for (int i = 0; i < registry->GetCount(); ++i) {
        const IItemAttrPtr attr = registry->GetItems(i);
        // An attribute without a field name can't be read straight from the order. The name is
        // used as a path, so it may point into a nested object.
        if (attr->GetFieldName().isEmpty())
            continue;
        if (const TJson *value = order.ItemByPath(attr->GetFieldName()))
            attrs.Add(attr, FSerialNo, value->AsString());
    }
    const qint64 shipment = order.IntByName(QStringLiteral("idSopShipmenttype"));
    // These two shipment types also fix the courier to "JD", and the type itself is kept as the
    // delivery kind.
    if (shipment == 68 || shipment == 69) {
        attrs.Add(registry->ItemById(JdAttr::AssignedCourier), FSerialNo, QStringLiteral("JD"));
        attrs.Add(registry->ItemById(JdAttr::DeliveryKind), FSerialNo, order.ValueByName(QStringLiteral("idSopShipmenttype")));
    }
    TJson signs;
    // "popSignMap" is JSON packed in a text field and needs a parse of its own. A missing or
    // malformed map just leaves the door-delivery attribute out.
    if (signs.TryParse(order.ValueByName(QStringLiteral("popSignMap")).toUtf8()) && signs.IsObject())
        if (const TJson *door = signs.Find(QStringLiteral("17")))
            attrs.Add(registry->ItemById(JdAttr::DoorDelivery), FSerialNo, door->AsString());

    TTagList &tags = GetTags();
    for (const char *name : {"storeOrder", "pauseBizInfo", "taxFee", "tuiHuoWuYou", "orderEndTime", "balanceUsed", "pin",
                             "returnOrder", "directParentOrderId", "parentOrderId", "customs", "customsModel", "idSopShipmenttype"}) {
        const QString value = order.ValueByName(QString::fromLatin1(name));
        if (!value.isEmpty())
            tags.SetValue(QString::fromLatin1(name), value);
    }
}

// Rebuilds the goods lines from the order's items, then settles the seller's discount in two
// passes: each line first gets a truncated share, and the rest goes to one line.
void TJdOrderItem::ReadLines(const TJson &order)
{
    const IGoodsListPtr lines = GetGoodsList();
    lines->Clear();
    const TJson &items = order[QStringLiteral("itemInfoList")];
    const IShopItemPtr shop = GetShop();
    const int count = items.Count();
    // Plain pointers for the second pass; the goods list owns the lines and keeps them alive
    // meanwhile.
    std::vector<TJdGoodsItem *> made;
    // The order holds the list and the list holds the lines, so a strong pointer in the callback
    // would close a cycle and the order would never be freed. Once the order is gone, the callback
    // does nothing.
    const std::weak_ptr<IOrderItem> self = Self();
    for (int i = 0; i < count; ++i) {
        const TJson &entry = items[i];
        auto line = std::make_shared<TJdGoodsItem>(shop, entry.ValueByName(QStringLiteral("wareId")));
        lines->Add(line);
        line->SetOnValidName([self](TJdGoodsItem &) {
            if (const auto order = std::dynamic_pointer_cast<IDelayLoadObject>(self.lock()))
                order->DelayLoad();
        });
        line->SetSkuId(entry.ValueByName(QStringLiteral("skuId")));
        line->SetUserId(entry.ValueByName(QStringLiteral("productNo")));
        // A negative count is raised to 0 before the unsigned cast, where -1 would turn into
        // 4294967295.
        line->SetQuantity(quint32(std::max<qint64>(0, entry.IntByName(QStringLiteral("itemTotal")))));
        // The position keeps two lines of the same SKU apart: SKU 7 as first and third item of
        // order 100 gives "100-7-1" and "100-7-3".
        line->SetSerialNo(FSerialNo + u'-' + line->GetSkuId() + u'-' + QString::number(i + 1));
        line->SetPrice(JdMoney(entry[QStringLiteral("jdPrice")]));
        // Freight is split evenly by line, whatever the amounts: 10.00 over four lines is 2.50
        // each.
        line->SetPostFee(count > 0 ? FPostFee / qint64(count) : Currency());
        line->SetStatus(FStatus);
        line->SetRefundStatus(FRefundStatus);
        line->SetRefundStep(FRefundStep);
        // Read only after quantity and price are set, as the line's amount depends on them.
        const Currency amount = line->GetAmount();
        if (FGoodsAmount > Currency()) {
            // The line's share of the seller's discount, truncated to the cent.
            const __int128 share = __int128(amount.Raw()) * (FGoodsAmount - FSellerDiscount).Raw() / FGoodsAmount.Raw();
            line->SetPayment(Currency::FromRaw(qint64(share / 100) * 100));
        } else {
            // With no goods total there is nothing to share by, so the line pays its full amount
            // for now.
            line->SetPayment(amount);
        }
        line->SetImage(entry.ValueByName(QStringLiteral("logo")));
        line->SetName(entry.ValueByName(QStringLiteral("skuName")));
        const IGoodsSkuListPtr skus = line->EnsureSkuList();
        auto sku = std::make_shared<TJdGoodsSku>(skus, line->GetSkuId());
        skus->Add(sku);
        sku->SetOuterId(entry.ValueByName(QStringLiteral("outerSkuId")));
        sku->SetImage(line->GetImage());
        sku->SetQuantityLocally(line->GetQuantity());
        sku->SetPrice(line->GetPrice());
        made.push_back(line.get());
    }
    // What the truncation left over goes to the first of the dearest lines.
    Currency given;
    TJdGoodsItem *dearest = nullptr;
    for (TJdGoodsItem *line : made) {
        given += line->GetAmount() - line->GetPayment();
        if (!dearest || line->GetAmount() > dearest->GetAmount())
            dearest = line;
    }
    // Three lines of 10.00 with a discount of 1.00 pay 9.66 each, so 1.02 was given and the
    // remainder is -0.02. Subtracting it lifts the first line to 9.68, and the payments add up to
    // 29.00.
    const Currency remainder = FSellerDiscount - given;
    if (dearest && !remainder.IsZero())
        dearest->SetPayment(dearest->GetPayment() - remainder);
}

// Fetches the order by its number and reads it in again. A reply without "orderDetailInfo" leaves
// the order as it was.
void TJdOrderItem::Refresh()
{
    const IShopItemPtr shop = GetShop();
    if (!shop)
        return;
    TJson params = TJson::Object();
    params.Add(QStringLiteral("orderId"), FSerialNo);
    params.Add(QStringLiteral("optionalFields"), QString::fromLatin1(OrderFields));
    const TJson reply = shop->Rest(QStringLiteral("JingdongPopOrderGet"), params);
    if (const TJson *detail = reply.Find(QStringLiteral("orderDetailInfo")))
        FromJson(*detail);
}

// A lighter call than Refresh: it touches the flag, the seller's remark and the modified time, and
// leaves the decrypted receiver alone.
void TJdOrderItem::RefreshFlag()
{
    const IShopItemPtr shop = GetShop();
    if (!shop)
        return;
    TJson params = TJson::Object();
    params.Add(QStringLiteral("orderId"), FSerialNo);
    const TJson reply = shop->Rest(QStringLiteral("JingdongOrderVenderRemarkQueryByOrderId"), params);
    if (const TJson *result = reply.Find(QStringLiteral("venderRemarkQueryResult")))
        if (result->BoolByPath(QStringLiteral("apiJosResult.success")))
            if (const TJson *remark = result->Find(QStringLiteral("venderRemark"))) {
                FFlag = TOrderFlag(std::clamp<qint64>(remark->IntByName(QStringLiteral("flag")), 0, 8));
                FSellerRemark = remark->ValueByName(QStringLiteral("remark"));
            }
    // The modified time only moves forward; an older or missing value in the reply is ignored.
    if (const qint64 seconds = reply.IntByName(QStringLiteral("modified")); seconds > 0) {
        const TDateTime modified = TDateTime::FromQDateTime(QDateTime::fromSecsSinceEpoch(seconds).toLocalTime());
        if (FModifiedTime < modified)
            FModifiedTime = modified;
    }
}

// Runs the slow part of loading once per order. A later caller waits while the load is under way
// and returns at once when it is done.
void TJdOrderItem::DelayLoad()
{
    TDelayLoadStatus expected = TDelayLoadStatus::dlsUnknown;
    // One caller loads; the check and the change are one step, so two callers never both load.
    if (!FDelayStatus.compare_exchange_strong(expected, TDelayLoadStatus::dlsLoading)) {
        // The loading thread must not get here for the same order: nothing called in the block
        // below may run DelayLoad on it, or it would wait for itself.
        while (FDelayStatus.load() == TDelayLoadStatus::dlsLoading)
            SleepPumpingMessages(10);
        return;
    }
    try {
        // The steps share one try, so a failure skips those after it. The message is kept in the
        // "error" tag instead of reaching the caller.
        UnpackReceiver();
        TJdSkuCacheTable().ResolveSkuAttrs(*this);
        RefreshFlag();
    } catch (const std::exception &e) {
        GetTags().SetValue(QStringLiteral("error"), ExceptionMessage(e));
    }
    // Set after a failure too, which releases the waiting callers and means the load is not tried
    // again.
    FDelayStatus.store(TDelayLoadStatus::dlsLoaded);
}

// Decrypts what FromJson stored. The phone and mobile are decrypted in place, so this must run
// only once after each FromJson, or plain numbers would be decrypted again.
void TJdOrderItem::UnpackReceiver()
{
    const IShopItemPtr shop = GetShop();
    if (!shop)
        return;
    FReceiverName = shop->DecryptBase64(FOriginReceiverName);
    FReceiverPhone = shop->DecryptBase64(FReceiverPhone);
    FReceiverMobile = shop->DecryptBase64(FReceiverMobile);
    // One number in both fields is kept in just one. A masked mobile such as "138****0000" or a
    // text that passes IsMobileText stays as the mobile; anything else stays as the phone.
    if (FReceiverMobile == FReceiverPhone) {
        if ((FReceiverPhone.size() == 11 && FReceiverPhone.contains(u'*')) || IsMobileText(FReceiverPhone))
            FReceiverPhone.clear();
        else
            FReceiverMobile.clear();
    }
    const QString address = shop->DecryptBase64(FOriginReceiverDetailAddr);
    FAddress = TAreaItem::TrimAddress(address, FProvince, FCity, FCounty, FTownship, QString(), true, 0);
    FAddress.remove(u' ');
    TLog::DebugChannel(JdOrderLogTag, QStringLiteral("%1 => %2").arg(address, FAddress));
    // Trimming was given the township too, so it is put back in front unless the address already
    // starts with it.
    if (!FTownship.isEmpty() && !FAddress.startsWith(FTownship))
        FAddress = FTownship + FAddress;
    if (FAddress.isEmpty())
        FOriginReceiverDetailAddr.clear();
    if (const auto invoice = std::dynamic_pointer_cast<TJdInvoice>(GetInvoice()))
        invoice->Decrypt();
    TPrivacyValues search;
    search.Name = FReceiverName;
    // An origin text of exactly 70 characters is searched by as it stands; with any other length
    // the decrypted number is used.
    search.Mobile = FOriginReceiverMobile.size() == 70 ? FOriginReceiverMobile : FReceiverMobile;
    search.Phone = FOriginReceiverPhone.size() == 70 ? FOriginReceiverPhone : FReceiverPhone;
    search.Address = FAddress;
    search.Invoked = true;
    SetSearchValues(search);
}

// Gets the receiver's data for one order on request. Without a privacy key only the asked parts
// are decrypted through the shop; with one, JD returns name, numbers and address together and
// parts plays no role.
void TJdOrderItem::DecryptReceiver(TOrderEncryptParts parts)
{
    // Comes first because the key and the encrypted texts used below are then the ones JD holds
    // now.
    Refresh();
    const IShopItemPtr shop = GetShop();
    if (!shop)
        return;
    if (FPrivacyKey.isEmpty()) {
        if (InEnumSet(parts, TOrderEncryptPart::epName))
            FReceiverName = shop->DecryptBase64(FOriginReceiverName);
        if (InEnumSet(parts, TOrderEncryptPart::epMobile))
            if (const auto jd = std::dynamic_pointer_cast<IJdShopItem>(shop)) {
                // Both numbers come from one request by order number, so asking for the mobile
                // also replaces the phone.
                const TPhoneAndMobile numbers = jd->DecryptPhoneAndMobile(FSerialNo);
                FReceiverMobile = numbers.Mobile;
                FReceiverPhone = numbers.Phone;
            }
        if (InEnumSet(parts, TOrderEncryptPart::epAddress)) {
            // Unlike UnpackReceiver, this passes no township to the trimming, so there is none to
            // put back afterwards.
            FAddress = TAreaItem::TrimAddress(shop->DecryptBase64(FOriginReceiverDetailAddr), FProvince, FCity, FCounty,
                                              QString(), QString(), true, 0);
            FAddress.remove(u' ');
        }
        return;
    }
    TJson info = TJson::Object();
    info.Add(QStringLiteral("orderId"), FSerialNo);
    info.Add(QStringLiteral("oaid"), FPrivacyKey);
    TJson infos = TJson::Array();
    infos.Add(std::move(info));
    TJson request = TJson::Object();
    request.Add(QStringLiteral("orderType"), QStringLiteral("POP"));
    request.Add(QStringLiteral("orderInfos"), std::move(infos));
    request.Add(QStringLiteral("expiration"), 15);
    request.Add(QStringLiteral("scenesType"), QStringLiteral("1001"));
    TJson params = TJson::Object();
    params.Add(QStringLiteral("getReceiverInfoListReqVO"), std::move(request));
    const TJson reply = shop->Rest(QStringLiteral("JingdongJosOrderOaidDecrypt"), params);
    const TJson *value = reply.ItemByPath(QStringLiteral("returnType.data.value"));
    // Raised before a receiver field is touched, with the whole reply attached for diagnosis.
    if (!value)
        RaiseShopError(-16, QStringLiteral("获取解密数据失败"), reply.ToString());
    FAddress = value->ValueByName(QStringLiteral("address"));
    FAddress.remove(u' ');
    FReceiverName = value->ValueByName(QStringLiteral("customerName"));
    FReceiverMobile = value->ValueByName(QStringLiteral("consMobilePhone"));
    FReceiverPhone = value->ValueByName(QStringLiteral("customerPhone"));
}

void TJdOrderItem::ReplaceReceiver(const QString &name, const QString &mobile, const QString &phone, const QString &province,
                                   const QString &city, const QString &county, const QString &township, const QString &address,
                                   const QString &zip)
{
    TBaseOrderItem::ReplaceReceiver(name, mobile, phone, province, city, county, township, address, zip);
    const IShopItemPtr shop = GetShop();
    const auto addresses = Supports<IJdShipAddressList>(shop);
    // The base class has already taken the new values. JD is told only when the shop has JD's
    // address list and the order is not yet sent; otherwise the change stays local.
    if (!addresses || !(FStatus == osUnknown || FStatus == osBeforePay || FStatus == osAfterPay))
        return;
    // Area ids are looked up from the names, with township and address joined as one text. Marker
    // texts are swapped for empty ones so that the marker character doesn't get into the search.
    const IJdAreaIdListPtr ids = addresses->FindAreaIds(province, city, county, (Unset(township) ? QString() : township) +
                                                                                    (Unset(address) ? QString() : address));
    THttpPairs params{HttpPair(QStringLiteral("orderId"), FSerialNo, true, false, true),
                      HttpPair(QStringLiteral("provinceId"), qint64(ids->GetProvince().Id), true),
                      HttpPair(QStringLiteral("cityId"), qint64(ids->GetCity().Id), true),
                      HttpPair(QStringLiteral("countyId"), qint64(ids->GetCounty().Id), true),
                      HttpPair(QStringLiteral("townId"), qint64(ids->GetTownship().Id), true)};
    if (!Unset(name))
        params.push_back(HttpPair(QStringLiteral("customerName"), name, true, false, true));
    if (!Unset(mobile))
        params.push_back(HttpPair(QStringLiteral("customerPhone"), mobile, true, false, true));
    else if (!FOriginReceiverMobile.isEmpty())
        params.push_back(HttpPair(QStringLiteral("customerPhone"), FOriginReceiverMobile, true, false, true));
    if (!Unset(address))
        params.push_back(HttpPair(QStringLiteral("detailAddr"), address, true, false, true));
    shop->Rest(QStringLiteral("JingdongPopOrderModifyOrderAddr"), params);
    // Reads back what JD stored, which then replaces the values the base class set above.
    Refresh();
}

void TJdOrderItem::SetSellerRemarkAndFlag(const QString &remark, TOrderFlag flag)
{
    const IShopItemPtr shop = GetShop();
    if (!shop)
        return;
    QString text = remark;
    // Drops blanks, tabs, line breaks, question marks and the ideographic space anywhere in the
    // text, not just at the ends: "a b?" is sent as "ab".
    text.removeIf([](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'?' || c == QChar(0x3000);
    });
    if (text.isEmpty())
        text = QString(QChar(0x3000));
    TJson params = TJson::Object();
    params.Add(QStringLiteral("orderId"), FSerialNo);
    params.Add(QStringLiteral("remark"), text);
    params.Add(QStringLiteral("venderId"), shop->GetPlatformAccountId());
    params.Add(QStringLiteral("param"), 0);
    params.Add(QStringLiteral("flag"), QString::number(int(flag)));
    shop->Rest(QStringLiteral("JingdongPopOrderModifyVenderRemark"), params);
}

// Returns false for a courier id the platform doesn't know, and throws when the courier found is
// not one of the JD classes.
bool TJdOrderItem::Send(qint64 companyId, const QString &logisticsNo)
{
    const ILogisticsServicePtr couriers = PlatformLogisticsService(GetShop());
    const ILogisticsCompanyPtr courier = couriers ? couriers->ById(companyId) : nullptr;
    if (!courier)
        return false;
    const auto jd = std::dynamic_pointer_cast<IJdCompanyWithSubscribes>(courier);
    if (!jd)
        throw std::bad_cast();
    // Stored before the call, because the courier reads the waybill number from the order and not
    // from an argument.
    FLogisticsNo = logisticsNo;
    return jd->Send(Self(), GetShop());
}

// Returns null when there is no shop, no waybill number or no data from JD, so a caller has to
// expect it.
ILogisticsTracePtr TJdOrderItem::LogisticsTrace()
{
    const IShopItemPtr shop = GetShop();
    if (!shop || FLogisticsNo.isEmpty())
        return nullptr;
    TJson params = TJson::Object();
    const auto jd = std::dynamic_pointer_cast<TJDShopItem>(shop);
    params.Add(QStringLiteral("customerCode"), jd ? jd->GetCustomerCode() : QString());
    // Only the first of several numbers is traced: "A,B" asks for A, and the trace is labelled
    // with A as well.
    params.Add(QStringLiteral("waybillCode"), FLogisticsNo.section(u',', 0, 0));
    const TJson reply = shop->Rest(QStringLiteral("JingdongLdopReceiveTraceGet"), params);
    const TJson *data = reply.ItemByPath(QStringLiteral("querytraceResult.data"));
    if (!data)
        return nullptr;
    // Each step of JD's trace becomes an event of the order's trace, oldest first as JD lists them.
    auto trace = std::make_shared<TBaseLogisticsTrace>(Self());
    trace->SetLogisticsNo(FLogisticsNo.section(u',', 0, 0));
    for (int i = 0; i < data->Count(); ++i) {
        const TJson &step = (*data)[i];
        const TBaseLogisticsTraceItemPtr event = trace->Add();
        QString time = step.ValueByName(QStringLiteral("opeTime"));
        // Slashes in the date become dashes before the text is parsed.
        time.replace(u'/', u'-');
        event->SetTime(TDateTime::Parse(time));
        const QString title = step.ValueByName(QStringLiteral("opeTitle"));
        const QString remark = step.ValueByName(QStringLiteral("opeRemark"));
        event->SetStatus(remark.isEmpty() ? title : title + QStringLiteral("：") + remark);
        // The action is judged by the title alone; words in the remark show up in the status text
        // but don't change it.
        event->SetAction(TraceAction(title));
    }
    return trace;
}

// ---- invoice ----

TJdInvoice::TJdInvoice(const IShopItemPtr &shop)
    : TBaseTaxInvoice(nullptr, TInvoiceType::itNone, QString()), FShop(shop), FData(std::make_unique<TJson>(TJson::Object()))
{
}

// Keeps its own copy, so the invoice can be decoded long after the order's JSON is gone.
void TJdInvoice::SetData(const TJson &data)
{
    *FData = data;
}

void TJdInvoice::Decrypt()
{
    // Works from the stored JSON and not from the fields, so a second call decrypts the original
    // texts again and not plain ones.
    FromJson(*FData);
}

void TJdInvoice::FromJsonText(const QString &text)
{
    TJson json;
    // Text that is not valid JSON leaves the invoice unchanged.
    if (json.TryParse(text.toUtf8()))
        FromJson(json);
}

void TJdInvoice::FromJson(const TJson &json)
{
    // The invoice doesn't keep its shop alive. Once the shop is gone, values are taken as they
    // stand, undecrypted.
    const IShopItemPtr shop = FShop.lock();
    auto open = [&shop](const QString &value) { return shop ? shop->DecryptBase64(value) : value; };
    if (const TJson *vat = json.Find(QStringLiteral("vatInfo")); vat && vat->IsObject()) {
        SetName(vat->ValueByName(QStringLiteral("invoicePersonalName")));
        SetType(TInvoiceType::itTax);
        SetIdent(vat->ValueByName(QStringLiteral("vatNo")));
        SetRegisterAddress(vat->ValueByName(QStringLiteral("addressRegIstered")));
        SetRegisterPhone(vat->ValueByName(QStringLiteral("phoneRegIstered")));
        SetBank(vat->ValueByName(QStringLiteral("depositBank")));
        // The account and the contact's name, address and phone go through decryption; the tax
        // number, registration data and bank name are read as given.
        SetBankAccount(open(vat->ValueByName(QStringLiteral("bankAccount"))));
        GetContact().SetName(open(vat->ValueByName(QStringLiteral("userName"))));
        GetContact().SetAddress(open(vat->ValueByName(QStringLiteral("userAddress"))));
        GetContact().SetPhone(open(vat->ValueByName(QStringLiteral("userPhone"))));
    }
    if (const TJson *easy = json.Find(QStringLiteral("invoiceEasyInfo")); easy && easy->IsObject()) {
        // Read after the VAT block, so a known type here replaces the one set there. A missing or
        // unknown type keeps it.
        switch (easy->IntByName(QStringLiteral("invoiceType"), -1)) {
        case 0: SetType(TInvoiceType::itNone); break;
        case 1: SetType(TInvoiceType::itNormal); break;
        case 2: SetType(TInvoiceType::itTax); break;
        case 3: SetType(TInvoiceType::itElectronic); break;
        default: break;
        }
        // The test for presence keeps a missing title from wiping the name taken from the VAT
        // data; the phone and code below are guarded the same way.
        if (easy->Contains(QStringLiteral("invoiceTitle")))
            SetName(open(easy->ValueByName(QStringLiteral("invoiceTitle"))));
        GetContact().SetEmail(open(easy->ValueByName(QStringLiteral("invoiceConsigneeEmail"))));
        if (easy->Contains(QStringLiteral("invoiceConsigneePhone")))
            GetContact().SetMobile(open(easy->ValueByName(QStringLiteral("invoiceConsigneePhone"))));
        if (easy->Contains(QStringLiteral("invoiceCode")))
            SetIdent(easy->ValueByName(QStringLiteral("invoiceCode")));
    }
    // The order's own "invoiceInfo" and "invoiceCode" are the last resort, used just for what both
    // blocks left empty.
    if (GetName().isEmpty())
        SetName(json.ValueByName(QStringLiteral("invoiceInfo")));
    if (GetIdent().isEmpty())
        SetIdent(json.ValueByName(QStringLiteral("invoiceCode")));
}

IOrderItemPtr TJdOrderItems::CreateOrder()
{
    // The order is made without a number; FromJson sets it from "orderId".
    return std::make_shared<TJdOrderItem>(GetShop());
}
