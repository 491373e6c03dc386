/*
 * Holds one Pinduoduo order: reads it from JSON, ships it, changes its address and follows its
 * parcel. The entry points FromJson, FromParsedText and FromCamelJson differ in how they keep the
 * original and settle the field names, and all end in Read, which fills the fields, then the
 * attributes, then the goods lines. Receiver data arrives as ciphers; masked texts are fetched on
 * first need, guarded by FDelayStatus. Send first works out from the local trade table how much of
 * the order has left, and that picks the marketplace call.
 */
#include "adapters/pdd/pdd_order_item.h"

#include "adapters/pdd/pdd_address_service.h"
#include "adapters/pdd/pdd_ext_attrs.h"
#include "adapters/pdd/pdd_goods.h"
#include "adapters/pdd/pdd_order_service.h"
#include "adapters/pdd/pdd_platform_service.h"
#include "adapters/pdd/pdd_shop_item.h"
#include "data/query/database_provider.h"
#include "platform/areas/area_item.h"
#include "platform/couriers/logistics_service.h"
#include "platform/couriers/logistics_trace.h"
#include "platform/couriers/multi_logistics.h"
#include "platform/goods/goods_sku.h"
#include "platform/goods/goods_sku_list.h"
#include "platform/goods/goods_spec.h"
#include "platform/helpers/json_fields.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item_rest.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/log.h"

#include <cmath>

namespace {

using namespace JsonFields;

const QString PddOrderTag = QStringLiteral("拼多多");

// A text without the characters below 32 and without 127.
QString Stripped(const QString &text)
{
    // Returns the text itself when it is clean, which is the common case, and builds a copy once a
    // control character turns up. "A", a tab and "B" become "AB".
    for (const QChar c : text)
        if (c.unicode() < 32 || c.unicode() == 127) {
            QString clean;
            clean.reserve(text.size());
            for (const QChar d : text)
                if (d.unicode() >= 32 && d.unicode() != 127)
                    clean += d;
            return clean;
        }
    return text;
}

Currency PddMoney(const TJson *value)
{
    if (!value || value->IsNull())
        return Currency();
    return value->IsNumber() ? Currency::FromDouble(value->AsFloat()) : Currency::Parse(TTransientText(value).Text());
}

bool PddTrue(const TJson *value)
{
    if (!value)
        return false;
    // Texts count as true for "1" and "true" in any case, so the text "2" is false, while the
    // number 2 is true through the integer test below.
    if (value->IsString()) {
        const QString text = value->AsString();
        return text == QLatin1String("1") || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    }
    return value->AsBool() || value->AsInt64() != 0;
}

IOrderTypePtr PddOrderType(const QString &ident)
{
    const auto platform = TPinDuoDuoService::Instance();
    const IOrderTypesPtr types = platform ? platform->GetOrderTypes() : nullptr;
    // Null when the platform or its order types are not there yet, or when the identifier is
    // unknown; the order then has no type.
    return types ? std::dynamic_pointer_cast<IOrderType>(types->Find(ident)) : nullptr;
}

TOrderPayType PayTypeOf(const QString &text)
{
    if (text == QLatin1String("QQ"))
        return TOrderPayType::ptQQ;
    if (text == QLatin1String("WEIXIN"))
        return TOrderPayType::ptWechat;
    if (text == QLatin1String("ALIPAY"))
        return TOrderPayType::ptAlipay;
    return TOrderPayType::ptOther;
}

std::shared_ptr<TPinDuoDuoOrderService> PddOrderServiceOf(const IShopItemPtr &shop)
{
    return shop ? std::dynamic_pointer_cast<TPinDuoDuoOrderService>(shop->GetOrderService()) : nullptr;
}

} // namespace

TPinDuoDuoOrderItem::TPinDuoDuoOrderItem(const IShopItemPtr &shop, const QString &serialNo) : TBaseOrderItem(shop, serialNo)
{
    FSource = TOrderSource::osPinduoduo;
}

IInterfacePtr TPinDuoDuoOrderItem::CreateExtension(const TInterfaceId &iid)
{
    // Parcels are offered as an extension made on demand, so an order nobody asks about carries no
    // parcel object.
    if (iid == IMultiLogistics::Iid())
        return MultiLogistics();
    return TBaseOrderItem::CreateExtension(iid);
}

std::shared_ptr<IMultiLogistics> TPinDuoDuoOrderItem::MultiLogistics()
{
    // The lock keeps two threads from each creating a parcel list and registering both with the
    // order's extensions.
    std::lock_guard lock(FParcelsLock);
    if (!FMultiLogistics) {
        FMultiLogistics = std::make_shared<TBaseMultiLogistics>(Self());
        GetExts()->Add(FMultiLogistics);
    }
    return FMultiLogistics;
}

QString TPinDuoDuoOrderItem::MainOrderSn() const
{
    // A split order "123_2" belongs to the marketplace's order "123"; a number without an
    // underscore comes back whole.
    return FSerialNo.section(u'_', 0, 0);
}

void TPinDuoDuoOrderItem::FromJson(const TJson &source)
{
    TJson json;
    if (source.IsString()) {
        const QString text = source.AsString();
        // The original is stored before the field names are rewritten, so it keeps the
        // marketplace's spelling. The rewriting is done on the local copy, and the caller's JSON
        // stays as it was.
        SetOriginText(text);
        json = TJson::Parse(text.toUtf8());
    } else {
        SetOriginJson(source);
        json = source;
    }
    CamelCaseJsonNames(json);
    // Pushed twice encoded: the text holds the order's text.
    if (json.IsString()) {
        TJson inner;
        if (inner.TryParse(json.AsString().toUtf8()))
            json = std::move(inner);
    }
    Read(json);
}

void TPinDuoDuoOrderItem::FromParsedText(TJson &source, const QByteArray &text)
{
    // The text must be the one source was parsed from, because it is stored as the original
    // without a check. Here the names are rewritten in the caller's object, which saves a copy of
    // the order.
    SetOriginUtf8(text);
    CamelCaseJsonNames(source);
    Read(source);
}

void TPinDuoDuoOrderItem::FromCamelJson(const TJson &source)
{
    // The names must be in camel case already: nothing converts them here, and the stored original
    // has them in that form too.
    SetOriginJson(source);
    Read(source);
}

void TPinDuoDuoOrderItem::Read(const TJson &json)
{
    const TFields<"order_sn", "buyer_memo", "remark_tag", "confirm_time", "created_time", "updated_at", "country", "province",
                  "city", "town", "receiver_address", "openAddressId", "receiver_name", "receiver_phone", "seller_discount",
                  "capital_free_discount", "platform_discount", "pay_amount", "goods_amount", "is_pre_sale", "pre_sale_time",
                  "discount_amount", "pay_no", "postage", "pay_type", "id_card_num", "id_card_name", "logistics_id",
                  "tracking_number", "shipping_time", "risk_control_status", "receive_time", "remark", "order_status",
                  "last_ship_time", "refund_status", "trade_type", "is_lucky_flag", "order_depot_info", "item_list",
                  "giftList", "extraDeliveryList">
        f(json);
    // A reload reads the order anew: its lines and attributes are not added a second time.
    if (FGoodsList)
        FGoodsList->Clear();
    if (FAttrs)
        FAttrs->Clear();
    FSerialNo = Stripped(f.Text<"order_sn">());
    FRemark = Stripped(f.Text<"buyer_memo">());
    // Limits the value to the range of the enumeration before the cast: a negative remark tag
    // becomes 0, and one beyond the last flag becomes ofNone.
    FFlag = TOrderFlag(quint8(std::clamp<qint64>(f.Int<"remark_tag">(), 0, qint64(TOrderFlag::ofNone))));
    FConfirmTime = f.Time<"confirm_time">();
    FCreateTime = f.Time<"created_time">();
    FPayTime = FConfirmTime;
    FModifiedTime = f.Time<"updated_at">();
    FCountry = f.Has<"country">() ? Stripped(f.Text<"country">()) : QStringLiteral("中国");
    FProvince = Stripped(f.Text<"province">());
    FCity = Stripped(f.Text<"city">());
    FCounty = Stripped(f.Text<"town">());
    // This city name is a heading for counties placed directly under the province, not a place.
    // The county takes its position before the address is trimmed against the region names.
    if (FCity == QStringLiteral("省直辖县级行政区划"))
        FCity = FCounty;
    // Kept exactly as received, because ReceiverCiphers sends this text for masking. The copy in
    // FAddress is stripped and loses the region names in front.
    FOriginReceiverDetailAddr = f.Text<"receiver_address">();
    FAddress = TAreaItem::TrimAddress(Stripped(FOriginReceiverDetailAddr), FProvince, FCity, FCounty, QString(), QString(), true, 0);
    FPrivacyKey = f.Text<"openAddressId">();
    // Done after the trimming, which still needs the full name to recognise it in the address.
    // "北京市" becomes "北京".
    while (FProvince.endsWith(u'市'))
        FProvince.chop(1);
    FSourceName = QStringLiteral("拼多多");
    FSource = TOrderSource::osPinduoduo;
    FChannel = QStringLiteral("Pdd");
    SetReceiverName(Stripped(f.Text<"receiver_name">()));
    FOriginReceiverName = FReceiverName;
    FReceiverMobile = Stripped(f.Text<"receiver_phone">());
    FOriginReceiverMobile = FReceiverMobile;
    // No nick is read from the order. StoreMasks later puts the masked receiver name here, and
    // GetBuyerNick sets that off when the field is empty.
    FBuyerNick.clear();
    FBuyerId.clear();
    FSellerDiscount = PddMoney(f.Find<"seller_discount">());
    FCaptialDiscount = PddMoney(f.Find<"capital_free_discount">());
    FPlatformDiscount = PddMoney(f.Find<"platform_discount">());
    FPayAmount = PddMoney(f.Find<"pay_amount">());
    FGoodsAmount = PddMoney(f.Find<"goods_amount">());
    FPresaleTime = PddTrue(f.Find<"is_pre_sale">()) ? f.Time<"pre_sale_time">() : TDateTime();
    // The share of the goods amount that reaches the seller, used by ReadLines to spread the
    // payment over the lines. Goods of 100 with 80 paid and 10 from the platform give 0.9. A goods
    // amount of zero gives 1 and avoids the division.
    const float ratio = std::fabs(FGoodsAmount.ToDouble()) < 1e-16
                            ? 1.0f
                            : float((FPayAmount + FPlatformDiscount).ToDouble() / FGoodsAmount.ToDouble());
    FDiscountAmount = PddMoney(f.Find<"discount_amount">());
    FPayNo = f.Text<"pay_no">();
    FPostFee = PddMoney(f.Find<"postage">());
    const QString payType = f.Text<"pay_type">();
    FPayType = PayTypeOf(payType);
    // The marketplace's own word is kept only for a payment type without a constant of its own.
    FPayName = FPayType == TOrderPayType::ptOther ? payType : QString();
    FIdCardNo = Stripped(f.Text<"id_card_num">());
    FIdCardName = Stripped(f.Text<"id_card_name">());
    SetLogisticsId(Stripped(f.Text<"logistics_id">()));
    FLogisticsNo = Stripped(f.Text<"tracking_number">());
    FShipTime = f.Time<"shipping_time">();
    if (PddTrue(f.Find<"risk_control_status">())) {
        FShipType = TShipType::stBlocked;
        FBlockShipReason = QStringLiteral("拼多多风控订单，风控状态解除前不能发货");
    }
    FSignatureTime = f.Time<"receive_time">();
    FSellerRemark = Stripped(f.Text<"remark">());
    // A status outside 1 to 3 leaves FStatus as it is. The refund switch below must come later,
    // since refund status 4 replaces the result with osClosed.
    switch (f.Int<"order_status">()) {
    case 1: FStatus = osAfterPay; break;
    case 2: FStatus = osAfterSent; break;
    case 3: FStatus = osAfterSign; break;
    default: break;
    }
    FLatestDeliveryTime = f.Time<"last_ship_time">();
    switch (f.Int<"refund_status">()) {
    case 1: FRefundStatus = TRefundStatus::rsNone; break;
    case 2:
        FRefundStatus = TRefundStatus::rsInServicing;
        FRefundStep = TRefundStep::rsRequire;
        break;
    case 3:
        FRefundStatus = TRefundStatus::rsInRefunding;
        FRefundStep = TRefundStep::rsAccept;
        break;
    case 4:
        FStatus = osClosed;
        FRefundStatus = TRefundStatus::rsDone;
        FRefundStep = TRefundStep::rsSuccess;
        break;
    default: break;
    }
    // Trade type 2 decides alone. Otherwise the lucky flag names the order type, and an order
    // without the flag is treated as type "1".
    FOrderType = f.Int<"trade_type">() == 2 ? PddOrderType(QStringLiteral("step"))
                                            : PddOrderType(f.Has<"is_lucky_flag">() ? f.Text<"is_lucky_flag">() : QStringLiteral("1"));
    // Must follow the reading of last_ship_time, because a promised delivery time found among the
    // promises replaces it.
    ReadExtAttrs(json);
    if (const TJson *depot = f.Find<"order_depot_info">())
        FWarehouseCode = depot->ValueByName(QStringLiteral("depotCode"));
    // Comes after the status, refund and ratio are known, since each line copies or uses them.
    // Gifts go into the same goods list with a mark of their own.
    ReadLines(f.Find<"item_list">(), false, ratio);
    ReadLines(f.Find<"giftList">(), true, ratio);
    if (const TJson *extra = f.Find<"extraDeliveryList">()) {
        const std::shared_ptr<IMultiLogistics> parcels = MultiLogistics();
        for (int i = 0; parcels && i < extra->Count(); ++i) {
            const TJson &parcel = (*extra)[i];
            // The guard is inside the loop, so one parcel refused with a shop error is logged and
            // the following ones are still read.
            try {
                parcels->Add(qint32(parcel.IntByName(QStringLiteral("logisticsId"))), parcel.ValueByName(QStringLiteral("trackingNumber")));
            } catch (const EShopException &e) {
                TLog::Warning(PddOrderTag, QStringLiteral("订单 %1 的额外包裹无法读取：%2").arg(FSerialNo, e.Message()));
            }
        }
    }
}

void TPinDuoDuoOrderItem::ReadExtAttrs(const TJson &json)
{
    const auto platform = TPinDuoDuoService::Instance();
    const IRegisteredExtAttrsPtr attrs = platform ? platform->GetRegisteredExtAttrs() : nullptr;
    if (!attrs)
        return;
    const TJson *tags = json.Find(QStringLiteral("orderTagList"));
    for (int i = 0; i < attrs->GetCount(); ++i) {
        const IItemAttrPtr attr = attrs->GetItems(i);
        const QString field = attr->GetFieldName();
        const QString def = attr->GetDefaultValue();
        // Tags are pairs of name and value. For the field "orderTagList.ship_hold" the loop looks
        // for a tag named "ship_hold": the value "1" is stored, while "0" equals the default and
        // is passed over.
        if (field.startsWith(QLatin1String("orderTagList."))) {
            if (!tags || !tags->IsArray())
                continue;
            const QString name = field.section(u'.', 1);
            for (int k = 0; k < tags->Count(); ++k) {
                const TJson &tag = (*tags)[k];
                const QString value = tag.ValueByName(QStringLiteral("value"));
                if (tag.ValueByName(QStringLiteral("name")) == name && value != def) {
                    GetAttrs().Add(attr, FSerialNo, value);
                    break;
                }
            }
        } else if (!field.isEmpty()) {
            // Other fields are paths into the order, such as "consolidateInfo.consolidateType". A
            // missing path or a default value adds nothing, so an absent attribute also stands for
            // the default.
            if (const TJson *value = json.ItemByPath(field)) {
                const QString text = value->AsString();
                if (text != def)
                    GetAttrs().Add(attr, FSerialNo, text);
            }
        }
    }
    const TJson *promises = json.Find(QStringLiteral("promiseList"));
    for (int i = 0; promises && i < promises->Count(); ++i) {
        const TJson &promise = (*promises)[i];
        if (promise.BoolByName(QStringLiteral("isDeleted")))
            continue;
        // The details come in two spellings, so the camel case name is tried first and the snake
        // case name when that gives an empty text.
        auto detail = [&promise](const char *camel, const char *snake) {
            const QString value = promise.ValueByPath(QStringLiteral("detailInfo.") + QLatin1String(camel));
            return value.isEmpty() ? promise.ValueByPath(QStringLiteral("detailInfo.") + QLatin1String(snake)) : value;
        };
        const auto add = [&](int typeId, const QString &value) {
            // Promised attributes are found by type id, not by field name. One that is not
            // registered is left out without an error.
            if (const IItemAttrPtr attr = attrs->ItemById(typeId))
                GetAttrs().Add(attr, FSerialNo, value);
        };
        switch (promise.IntByName(QStringLiteral("promiseType"))) {
        case 1:
            if (const QString value = detail("logisticsCode", "logistics_code"); !value.isEmpty())
                add(PddAttr::DesignatedCourier, value);
            break;
        case 2:
            if (const QString value = detail("promiseDeliveryTime", "promise_delivery_time"); !value.isEmpty()) {
                // The promise outranks the order's general latest shipping time read earlier, so
                // the deadline shown is the one promised to the buyer.
                FLatestDeliveryTime = TDateTime::Parse(value);
                add(PddAttr::PromisedShipping, value);
            }
            break;
        case 3:
            if (const QString value = detail("wrapperDescription", "wrapper_description"); !value.isEmpty())
                add(PddAttr::Packaging, value);
            break;
        default:
            break;
        }
    }
}

void TPinDuoDuoOrderItem::ReadLines(const TJson *lines, bool gifts, float ratio)
{
    if (!lines)
        return;
    const IGoodsListPtr goods = GetGoodsList();
    for (int i = 0; i < lines->Count(); ++i) {
        const TJson &line = (*lines)[i];
        const TFields<"goods_id", "outer_goods_id", "goods_name", "goods_img", "goods_count", "goods_price", "sku_id",
                      "outer_id", "goods_spec">
            g(line);
        // The goods list creates Pinduoduo items, which is what makes this cast hold; GetGoodsList
        // must go on returning such a list.
        auto item = std::dynamic_pointer_cast<TPinDuoDuoGoodsItem>(goods->Add());
        item->SetStatus(FStatus);
        item->SetRefundStatus(FRefundStatus);
        item->SetRefundStep(FRefundStep);
        item->SetId(Stripped(g.Text<"goods_id">()));
        // Order "123" with goods "456" gives the line number "123-456".
        item->SetSerialNo(FSerialNo + u'-' + item->GetId());
        item->SetUserId(Stripped(g.Text<"outer_goods_id">()));
        // The store keeps the seller's goods code and the SKU with the line.
        item->SetSn(item->GetUserId());
        const QString name = Stripped(g.Text<"goods_name">());
        item->SetName(gifts ? QStringLiteral("[赠品]") + name : name);
        item->SetShortName(QString());
        item->SetImage(Stripped(g.Text<"goods_img">()));
        item->SetQuantity(quint32(std::max<qint64>(0, g.Int<"goods_count">())));
        item->SetPrice(PddMoney(g.Find<"goods_price">()));
        // Needs the quantity and price set just above. With a ratio of 0.9, a line amount of 50
        // gives a payment of 45; a gift carries no payment whatever its price says.
        item->SetPayment(gifts ? Currency() : item->GetAmount() * double(ratio));
        const QString skuId = Stripped(g.Text<"sku_id">());
        item->SetSkuId(skuId);
        const IGoodsSkuPtr sku = item->GetSkus()->Add();
        auto base = std::dynamic_pointer_cast<TBaseGoodsSku>(sku);
        base->SetId(skuId);
        base->SetPrice(item->GetPrice());
        // Must stay the base class's method. The override in the Pinduoduo SKU would send the
        // bought quantity to the marketplace as the new stock.
        base->TBaseGoodsSku::SetQuantity(item->GetQuantity());
        base->SetOuterId(Stripped(g.Text<"outer_id">()));
        const QString spec = Stripped(g.Text<"goods_spec">());
        base->SetName(spec);
        QString rest = spec;
        // Cuts the spec at its commas: "红色,XL" gives two values. An empty part between two commas
        // is kept as an empty value, while a comma at the very end adds none.
        while (!rest.isEmpty()) {
            const qsizetype comma = rest.indexOf(u',');
            const QString part = comma < 0 ? rest : rest.left(comma);
            rest = comma < 0 ? QString() : rest.mid(comma + 1);
            const IGoodsSpecPtr value = base->GetSpec()->Add();
            value->SetValue(part);
        }
    }
}

QString TPinDuoDuoOrderItem::GetBuyerNick() const
{
    // The load changes the object although the getter is const, hence the cast. Once masks are
    // stored an empty nick is accepted as it is and no new request is made.
    if (FBuyerNick.isEmpty() && !FMaskedValues.Invoked) {
        const_cast<TPinDuoDuoOrderItem *>(this)->DelayLoad();
        return FBuyerNick;
    }
    return FBuyerNick;
}

IGoodsListPtr TPinDuoDuoOrderItem::GetGoodsList()
{
    if (!FGoodsList)
        FGoodsList = std::make_shared<TPinDuoDuoGoodsList>(GetShop());
    return FGoodsList;
}

TPrivacyValues TPinDuoDuoOrderItem::GetSearchValues()
{
    return GetMaskedValues();
}

TPrivacyValues TPinDuoDuoOrderItem::GetMaskedValues()
{
    // The first call may wait for the marketplace and can raise its error; once the masks are
    // stored, later calls return the kept values.
    if (!FMaskedValues.Invoked)
        DelayLoad();
    return FMaskedValues;
}

std::vector<TOrderCipher> TPinDuoDuoOrderItem::ReceiverCiphers() const
{
    // The order of name, mobile and address is a contract: StoreMasks takes the answers by the
    // same positions 0, 1 and 2. The original texts are used because the shown fields are
    // overwritten by the masks.
    return {TOrderCipher::Create(FSerialNo, FOriginReceiverName, TOrderEncryptPart::epName),
            TOrderCipher::Create(FSerialNo, FOriginReceiverMobile, TOrderEncryptPart::epMobile),
            TOrderCipher::Create(FSerialNo, FOriginReceiverDetailAddr, TOrderEncryptPart::epAddress)};
}

void TPinDuoDuoOrderItem::StoreMasks(const QStringList &masks)
{
    // QStringList::value gives an empty text for a position that is not there, so a short answer
    // blanks the rest instead of failing.
    FMaskedValues.Name = masks.value(0);
    SetReceiverName(FMaskedValues.Name);
    FMaskedValues.Mobile = masks.value(1);
    FReceiverMobile = FMaskedValues.Mobile;
    FMaskedValues.Address = TAreaItem::TrimAddress(masks.value(2), FProvince, FCity, FCounty, FTownship, QString(), true, 0);
    FAddress = FMaskedValues.Address;
    FMaskedValues.Hash.clear();
    FMaskedValues.Invoked = true;
    FBuyerNick = FMaskedValues.Name;
}

bool TPinDuoDuoOrderItem::ApplyMasks(const QStringList &masks)
{
    // Takes masks the caller already has, so that DelayLoad need not fetch them. False means
    // another load is running or done, and the given masks were dropped.
    TDelayLoadStatus expected = TDelayLoadStatus::dlsUnknown;
    if (!FDelayStatus.compare_exchange_strong(expected, TDelayLoadStatus::dlsLoading))
        return false;
    StoreMasks(masks);
    FDelayStatus.store(TDelayLoadStatus::dlsLoaded);
    return true;
}

void TPinDuoDuoOrderItem::DelayLoad()
{
    // One reader loads; the others wait for it.
    TDelayLoadStatus expected = TDelayLoadStatus::dlsUnknown;
    // The atomic exchange succeeds for a single thread, which alone moves the status from
    // dlsUnknown to dlsLoading. A call made after the load fails the exchange, finds no loading in
    // progress and returns at once.
    if (!FDelayStatus.compare_exchange_strong(expected, TDelayLoadStatus::dlsLoading)) {
        while (FDelayStatus.load() == TDelayLoadStatus::dlsLoading)
            SleepPumpingMessages(10);
        return;
    }
    const auto shop = std::dynamic_pointer_cast<TPinDuoDuoShopItem>(GetShop());
    // An order without a Pinduoduo shop has nobody to ask. Marking it loaded ends the attempts,
    // and the masked values stay unset.
    if (!shop) {
        FDelayStatus.store(TDelayLoadStatus::dlsLoaded);
        return;
    }
    try {
        StoreMasks(shop->MaskCiphers(ReceiverCiphers()));
    } catch (...) {
        // Not loaded: the next reader asks again rather than finding the masks missing for good.
        FDelayStatus.store(TDelayLoadStatus::dlsUnknown);
        throw;
    }
    FDelayStatus.store(TDelayLoadStatus::dlsLoaded);
}

void TPinDuoDuoOrderItem::SetSellerRemark(const QString &)
{
    // Raises before anything is stored, so the local remark cannot differ from the marketplace's.
    // The two setters below do the same for the flag and for both together.
    RaiseShopError(RemarkUnsupported, QString::fromUtf8(RemarkUnsupportedText));
}

void TPinDuoDuoOrderItem::SetFlag(TOrderFlag)
{
    RaiseShopError(RemarkUnsupported, QString::fromUtf8(RemarkUnsupportedText));
}

void TPinDuoDuoOrderItem::SetSellerRemarkAndFlag(const QString &, TOrderFlag)
{
    RaiseShopError(RemarkUnsupported, QString::fromUtf8(RemarkUnsupportedText));
}

void TPinDuoDuoOrderItem::Refresh()
{
    const IShopItemPtr shop = GetShop();
    if (!shop)
        return;
    THttpPair sn;
    sn.SetPair(QStringLiteral("orderSn"), FSerialNo, true, false, true);
    TJson reply = shop->Rest(QStringLiteral("PddOrderInformationGet"), THttpPairs{sn});
    TJson *info = reply.Find(QStringLiteral("orderInfo"));
    // A reply without "orderInfo" leaves the order as it was instead of emptying it.
    if (!info)
        return;
    if (const auto service = PddOrderServiceOf(shop)) {
        // Promises come from a request of their own. They have to be merged before FromJson,
        // because Read clears the attributes and builds them again from this one object.
        const TJson promises = service->LoadPromises({FSerialNo});
        TPinDuoDuoOrderService::MergePromise(promises, *info, FSerialNo);
    }
    FromJson(*info);
}

TPinDuoDuoOrderItem::TShipState TPinDuoDuoOrderItem::LocalShipState(TDateTime &firstShipped) const
{
    const QString main = MainOrderSn();
    // Starts at the present moment, so that any earlier shipping time in the rows replaces it and
    // the earliest one remains.
    firstShipped = TDateTime::Now();
    TShipState state = TShipState::None;
    const auto providers = GetDBProviders();
    // The order's own row first, so that it decides as the marketplace knows it; the others by number.
    TDataSetPtr rows = providers->NewDataSet(
        QStringLiteral("SELECT top_tid,top_status,top_consign_time,top_trade_from FROM top_trade "
                       "WHERE top_source_tid = :main OR top_tid = :main2 "
                       "ORDER BY CASE WHEN top_tid = :self THEN 0 ELSE 1 END, top_tid"),
        {{QStringLiteral(":main"), main}, {QStringLiteral(":main2"), main}, {QStringLiteral(":self"), FSerialNo}});
    for (; rows && !rows->Eof(); rows->Next()) {
        // True for the row of the unsplit order itself. Sorted first, it settles the state alone:
        // if "123" is sent, the result is Shipped whatever "123_1" says. For "123_1" no row counts
        // as self, so all parts are weighed together.
        const bool self = rows->FieldByName(QStringLiteral("top_trade_from")).AsString() != QLatin1String("CopyAdd") &&
                          rows->FieldByName(QStringLiteral("top_tid")).AsString() == FSerialNo && !FSerialNo.contains(u'_');
        const TOrderStatus status = TShopPlatformServices::StrToOrderStatus(rows->FieldByName(QStringLiteral("top_status")).AsString());
        // A part still to be sent. Met first it gives NotShipped; after a sent part it gives
        // PartlyShipped, and no further row can change that, so the loop ends.
        if (status == osUnknown || status == osBeforePay || status == osAfterPay) {
            if (state == TShipState::None) {
                state = TShipState::NotShipped;
                if (self)
                    break;
            } else if (state == TShipState::Shipped) {
                state = TShipState::PartlyShipped;
                break;
            }
        } else if (status == osAfterSent) {
            // The time is taken before the state is decided, so it is also right when the loop
            // ends on this row. Statuses other than those handled here, a closed part for
            // instance, have no influence.
            const TDateTime consigned = rows->FieldByName(QStringLiteral("top_consign_time")).AsDateTime();
            if (consigned.IsSet() && consigned < firstShipped)
                firstShipped = consigned;
            if (state == TShipState::None) {
                state = TShipState::Shipped;
                if (self)
                    break;
            } else if (state == TShipState::NotShipped) {
                state = TShipState::PartlyShipped;
                break;
            }
        }
    }
    // The loop is left by break and not by return, so each of those ways out still releases the
    // rows.
    providers->ReleaseDataSet(rows);
    return state;
}

bool TPinDuoDuoOrderItem::Send(qint64 companyId, const QString &logisticsNo)
{
    TDateTime firstShipped;
    // Nothing sent yet means a normal shipment. Partly sent means that the main order is already
    // shipped, so the remaining numbers go up as extra parcels. Fully sent means shipping again,
    // which a split order such as "123_2" is refused.
    switch (LocalShipState(firstShipped)) {
    case TShipState::NotShipped:
        return OnlineSend(companyId, logisticsNo);
    case TShipState::PartlyShipped:
        return UploadExtraLogistics(firstShipped);
    case TShipState::Shipped:
        if (FSerialNo.contains(u'_'))
            RaiseShopError(-23, QStringLiteral("拆分的子订单 %1 不支持二次发货").arg(FSerialNo));
        return OnlineSend(companyId, logisticsNo);
    case TShipState::None:
    default:
        // Reached when no row was found or none had a status that counts, for example when all
        // parts are closed.
        RaiseShopError(PddErrorCode::BadValue, QStringLiteral("订单 %1 当前不处于可发货状态，请检查后台订单状态").arg(FSerialNo));
    }
}

bool TPinDuoDuoOrderItem::OnlineSend(qint64 companyId, const QString &logisticsNo)
{
    const IShopItemPtr shop = GetShop();
    if (!shop)
        return false;
    THttpPair sn, company, number;
    // The marketplace knows the unsplit order, so part "123_2" is shipped under "123".
    sn.SetPair(QStringLiteral("orderSn"), MainOrderSn(), true, false, true);
    company.SetPair(QStringLiteral("logisticsId"), QString::number(companyId), true, false, true);
    number.SetPair(QStringLiteral("trackingNumber"), logisticsNo, true, false, true);
    THttpPair redelivery;
    // Depends on the order's own status, not on the table: a paid and unsent order sends "1", any
    // other status sends "2".
    redelivery.SetPair(QStringLiteral("redeliveryType"), FStatus == osAfterPay ? QStringLiteral("1") : QStringLiteral("2"), true, false, false);
    const TJson reply = shop->Rest(QStringLiteral("PddLogisticsOnlineSend"), THttpPairs{sn, company, number, redelivery, RunOncePair()});
    return reply.BoolByName(QStringLiteral("isSuccess"), false);
}

bool TPinDuoDuoOrderItem::UploadExtraLogistics(const TDateTime &firstShipped)
{
    // The age is compared in seconds and the limit itself is already too late: with 7 days, 604799
    // seconds pass and 604800 are refused.
    if (firstShipped.SecondsTo(TDateTime::Now()) >= qint64(ExtraLogisticsDays) * 86400)
        RaiseShopError(PddErrorCode::Unavailable,
                       QStringLiteral("订单 %1 主单已经发货超过 7 天，不能添加额外的发货信息。").arg(FSerialNo));
    const IShopItemPtr shop = GetShop();
    const ILogisticsServicePtr couriers = PlatformLogisticsService(shop);
    const QString main = MainOrderSn();
    const auto providers = GetDBProviders();
    TDataSetPtr rows = providers->NewDataSet(
        QStringLiteral("SELECT DISTINCT top_company_code,top_out_sid,top_status FROM top_trade WHERE top_source_tid = :main "
                       "ORDER BY top_out_sid"),
        {{QStringLiteral(":main"), main}});
    // Releases the rows on every way out of the function, including the errors raised inside the
    // loop. It holds references, so it has to be declared after providers and rows.
    struct TRelease {
        const std::shared_ptr<TDatabaseProviders> &providers;
        TDataSetPtr &rows;
        ~TRelease() { providers->ReleaseDataSet(rows); }
    } release{providers, rows};
    TJson tracks = TJson::Array();
    ILogisticsCompanyPtr courier;
    int shipped = 0;
    for (; rows && !rows->Eof(); rows->Next()) {
        const QString code = rows->FieldByName(QStringLiteral("top_company_code")).AsString();
        // The last courier is reused while the code stays the same, which saves a lookup per row.
        // The table's code is put in upper case for the comparison, so "sf" and "SF" count as one.
        if (!courier || courier->GetCode() != code.toUpper()) {
            courier = couriers ? couriers->Find(code) : nullptr;
            if (!courier)
                RaiseShopError(PddErrorCode::BadValue, QStringLiteral("订单 %1 指定的快递公司代码 %2 不受拼多多支持。").arg(FSerialNo, code));
        }
        const TOrderStatus status = TShopPlatformServices::StrToOrderStatus(rows->FieldByName(QStringLiteral("top_status")).AsString());
        // Relies on the order of the status values: everything below osAfterSent is still unsent
        // and has its number uploaded.
        if (status < osAfterSent) {
            TJson entry = TJson::Object();
            entry.Add(QStringLiteral("shippingId"), TJson(courier->GetId()));
            entry.Add(QStringLiteral("trackingNumber"), rows->FieldByName(QStringLiteral("top_out_sid")).AsString());
            tracks.Add(std::move(entry));
        } else if (++shipped > 1) {
            // A second shipped part: the marketplace takes no more numbers for the order, and nothing was sent.
            RaiseShopError(PddErrorCode::Unavailable, QStringLiteral("订单 %1 子订单已经发货，不能额外添加物流单号").arg(FSerialNo));
        }
    }
    if (!shop)
        return false;
    TJson params = TJson::Object();
    params.Add(QStringLiteral("extraTrackList"), tracks);
    params.Add(QStringLiteral("orderSn"), main);
    THttpPairs pairs = TShopItemRest::JsonToHttpPairs(params);
    pairs.push_back(RunOncePair());
    const TJson reply = shop->Rest(QStringLiteral("PddOrderUploadExtraLogistics"), pairs);
    const bool success = reply.BoolByName(QStringLiteral("success"));
    // The relation upload repeats the same parameters and runs only after the first was accepted.
    // Its reply is not read, so the result tells about the first call alone.
    if (success)
        shop->Rest(QStringLiteral("PddOrderUploadRelationLogistics"), pairs);
    return success;
}

void TPinDuoDuoOrderItem::ReplaceReceiver(const QString &name, const QString &mobile, const QString &, const QString &province,
                                          const QString &city, const QString &county, const QString &township,
                                          const QString &address, const QString &)
{
    const IShopItemPtr shop = GetShop();
    const auto areas = Supports<IPinDuoDuoAddressService>(shop);
    // Without the address service the region ids cannot be found, so nothing is sent and the order
    // stays as it is.
    if (!areas)
        return;
    // A text made of this one character marks a value the caller did not change. Such a value is
    // left out of the request, whereas an empty text would be sent as the new value.
    const QChar unchanged(0xFEFF);
    auto text = [](const char *key, const QString &value) {
        THttpPair pair;
        pair.SetPair(QString::fromLatin1(key), value, true, false, true);
        return pair;
    };
    // Province, city and county go out on each call with their names and ids. Each id is looked up
    // within the levels above it, since a county name alone can occur in several cities.
    THttpPairs params{text("orderSn", FSerialNo),
                      text("province", province),
                      HttpPair(QStringLiteral("provinceId"), qint64(areas->GetProvinceId(province)), true),
                      text("city", city),
                      HttpPair(QStringLiteral("cityId"), qint64(areas->GetCityId(province, city)), true),
                      text("town", county),
                      HttpPair(QStringLiteral("townId"), qint64(areas->GetCountyId(province, city, county)), true)};
    if (address != QString(unchanged)) {
        const auto platform = TPinDuoDuoService::Instance();
        // The request has no field for the township, so it is put in front: "X镇" and "8号" become
        // "X镇8号".
        params.push_back(text("address", township + (platform ? platform->StripPrivacyTail(address) : address)));
    }
    if (name != QString(unchanged))
        params.push_back(text("receiver_name", name));
    if (mobile != QString(unchanged))
        params.push_back(text("receiver_phone", mobile));
    params.push_back(RunOncePair());
    shop->Rest(QStringLiteral("PddOrderUpdateAddress"), params);
    // Reads the order back, so the fields show what the marketplace now holds and not what was
    // asked for.
    Refresh();
}

TLogisticsAction TPinDuoDuoOrderItem::TraceAction(const QString &action)
{
    struct TRow {
        const char *text;
        TLogisticsAction action;
    };
    static const TRow rows[] = {
        {"CONSIGN", TLogisticsAction::laReceiving}, {"CREATE", TLogisticsAction::laReceiving},
        {"ACCEPT", TLogisticsAction::laAccept},     {"TMS_ACCEPT", TLogisticsAction::laAccept},
        {"GOT", TLogisticsAction::laArrive},        {"ARRIVAL", TLogisticsAction::laArrive},
        {"SENT_CITY", TLogisticsAction::laArrive},  {"IN_CABINET", TLogisticsAction::laArrive},
        {"TMS_STATION_IN", TLogisticsAction::laArrive}, {"DEPARTURE", TLogisticsAction::laDelivery},
        {"TMS_STATION_OUT", TLogisticsAction::laDelivery}, {"SENT_SCAN", TLogisticsAction::laSending},
        {"SEND", TLogisticsAction::laSending},      {"SIGNED", TLogisticsAction::laSigned},
        {"OUT_CABINET", TLogisticsAction::laSigned},
    };
    // The table is in upper case, so the action is converted first: "got" gives laArrive. A word
    // not listed gives laUnknown, and the trace entry is still kept.
    const QString upper = action.toUpper();
    for (const TRow &row : rows)
        if (upper == QLatin1String(row.text))
            return row.action;
    return TLogisticsAction::laUnknown;
}

ILogisticsTracePtr TPinDuoDuoOrderItem::LogisticsTrace()
{
    if (FLogisticsNo.isEmpty())
        return nullptr;
    const IShopItemPtr shop = GetShop();
    if (!shop)
        return nullptr;
    const ILogisticsCompanyPtr courier = GetLogisticsCompany();
    THttpPair company, mail;
    company.SetPair(QStringLiteral("companyCode"), courier ? courier->GetCode() : QString(), true, true, true);
    // With several numbers, as in "A1,A2", the first alone is asked for, while the trace object
    // below keeps the whole text.
    mail.SetPair(QStringLiteral("mailNo"), FLogisticsNo.section(u',', 0, 0), true, false, true);
    const TJson reply = shop->Rest(QStringLiteral("PddLogisticsOrdertraceGet"), THttpPairs{company, mail});
    auto trace = std::make_shared<TBaseLogisticsTrace>(Self());
    trace->SetLogisticsNo(FLogisticsNo);
    const TJson &list = reply[QStringLiteral("traceList")];
    for (int i = 0; i < list.Count(); ++i) {
        const TBaseLogisticsTraceItemPtr item = trace->Add();
        item->SetTime(TDateTime::Parse(list[i].ValueByName(QStringLiteral("statusTime"))));
        item->SetStatus(list[i].ValueByName(QStringLiteral("desc")));
        item->SetAction(TraceAction(list[i].ValueByName(QStringLiteral("action"))));
    }
    return trace;
}

bool TPinDuoDuoOrderItem::ValidWaybillNo(const QString &waybillNo)
{
    const IShopItemPtr shop = GetShop();
    if (!shop)
        return false;
    const ILogisticsCompanyPtr courier = GetLogisticsCompany();
    THttpPair sn, code, number;
    sn.SetPair(QStringLiteral("orderSn"), FSerialNo, true, false, true);
    // Without a known courier object the order's own company code is sent, so the check can still
    // be made for such a courier.
    code.SetPair(QStringLiteral("shipCode"), courier ? courier->GetCode() : GetLogisticsCompanyCode(), true, true, true);
    number.SetPair(QStringLiteral("trackingNumber"), waybillNo, true, false, true);
    return shop->Rest(QStringLiteral("PddOpenLogisticsPreCheck"), THttpPairs{sn, code, number}).BoolByName(QStringLiteral("allowed"));
}

void TPinDuoDuoOrderItem::ReportPrintStatus()
{
    // A failed report is logged and not passed on, so the caller goes on although the marketplace
    // did not learn of the print.
    try {
        const IShopItemPtr shop = GetShop();
        if (!shop)
            return;
        THttpPair sn, waybill;
        sn.SetPair(QStringLiteral("orderSn"), FSerialNo, true, false, true);
        waybill.SetPair(QStringLiteral("waybillNo"), FLogisticsNo, true, false, true);
        shop->Rest(QStringLiteral("PddErpOrderSync"),
                   THttpPairs{sn, waybill, HttpPair(QStringLiteral("orderState"), qint64(1)),
                              HttpPair(QStringLiteral("logisticsId"), FLogisticsId, false, true)});
    } catch (const std::exception &e) {
        TLog::Error(PddOrderTag, QStringLiteral("向拼多多报告 %1 打印状态失败：%2").arg(FSerialNo, ExceptionMessage(e)));
    }
}

bool TPinDuoDuoOrderItem::HasRisk()
{
    // Compares the stored raw value, not the shown text 是. An order with "0" has no such
    // attribute, because ReadExtAttrs leaves out defaults, and so counts as free of risk.
    return GetAttrs().AttrValue(PddAttr::RiskOrder) == QLatin1String("1");
}

IOrderItemPtr TPinDuoDuoOrderItems::CreateOrder()
{
    // The new order has a shop but no number yet; Read sets the number from the JSON.
    return std::make_shared<TPinDuoDuoOrderItem>(GetShop());
}
