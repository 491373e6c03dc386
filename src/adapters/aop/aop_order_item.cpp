/*
 * Turns the marketplace's order JSON into an order with lines, invoice, receiver and shipping
 * state. The order's FromJson reads the base data, receiver, invoice and logistics, then hands
 * each product entry to a line, which fills one SKU and passes customisation text back to the
 * order. Lines come last because they may change the order's status and block its shipping. If
 * they add up to less than expected, Refresh fetches the order once more and runs FromJson again.
 * The invoice and the decrypted receiver are fetched on request, decryption using the key a read
 * leaves in FPrivacyKey.
 */
#include "adapters/aop/aop_order_item.h"

#include "adapters/aop/aop_platform_service.h"
#include "adapters/aop/aop_shop_item.h"
#include "platform/areas/area_item.h"
#include "platform/areas/contact_data.h"
#include "platform/goods/goods_service.h"
#include "platform/goods/goods_spec.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_service.h"
#include "platform/shops/shop_platform_service.h"
#include "runtime/clock.h"
#include "runtime/currency.h"
#include "runtime/json.h"
#include "runtime/log.h"

#include <QDateTime>
#include <QRegularExpression>

// GCC 12 reads the enable_shared_from_this base of the model's classes (virtual bases) as out of bounds
// when it inlines make_shared; the objects are whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace {

const QString AopOrderLogTag = QStringLiteral("订单拉取");
const QString CrLf = QStringLiteral("\r\n");

struct TAopBusinessType {
    const char *code;
    const char *name;
};

// BusinessTypeName searches this table from code to name only. Names are not unique ("cz" and
// "manufact" share one), so a name cannot be mapped back to its code.
const TAopBusinessType AopBusinessTypes[] = {
    {"ta", "信保"},       {"supply", "供销"},       {"wholesale", "在线批发"}, {"factory", "淘工厂"},
    {"cn", "普通"},       {"quick", "快订"},        {"ws", "大额批发"},        {"xiangpin", "享拼"},
    {"yp", "普通拿样"},   {"f2f", "当面付"},        {"yf", "一分钱拿样"},      {"cyfw", "存样服务"},
    {"fs", "倒批(限时折扣)"}, {"sp", "代销"},      {"cz", "加工定制"},        {"wg", "微供"},
    {"ag", "协议采购"},   {"lst", "零售通"},        {"hp", "伙拼"},            {"cb", "跨境"},
    {"distribution", "分销"}, {"cab", "采源宝"},    {"manufact", "加工定制"},  {"sd", "速店通?"},
};

Currency AopOrderMoney(const TJson &value)
{
    return Currency::Parse(value.AsString(), Currency());
}

// Drops only a leading "86-": "86-123" becomes "123", while a number written in another form, such
// as "+86-123", stays as it is.
QString WithoutCountryCode(const QString &number)
{
    return number.startsWith(QLatin1String("86-")) ? number.mid(3) : number;
}

// A member that may hold JSON or a text holding JSON, as JSON; null when it is neither.
TJson JsonOrText(const TJson &value)
{
    // Anything but a text is handed back as it came; a text that does not parse becomes a null
    // value, so callers can loop over its entries without a check of their own.
    if (!value.IsString())
        return value;
    TJson parsed;
    return parsed.TryParse(value.StringUtf8()) ? parsed : TJson();
}

QString AopOrderTextOf(const TJson &value)
{
    return value.IsContainer() ? value.ToString() : value.AsString();
}

// The entries of an extra-service value: the elements of an array, the members of an object.
QString FreeServiceText(const TJson &services)
{
    QStringList parts;
    for (int i = 0; i < services.Count(); ++i) {
        const TJson &entry = services[i];
        if (!entry.IsContainer()) {
            parts << entry.AsString();
            continue;
        }
        // Each member of a nested entry gets its own line and the member names are dropped; a
        // member that is itself a container has its elements joined by commas. For example
        // [{"a":"x","b":["y","z"]}] gives the two lines "x" and "y,z".
        for (int m = 0; m < entry.Count(); ++m) {
            const TJson &member = entry[m];
            if (member.IsContainer()) {
                QStringList texts;
                for (int k = 0; k < member.Count(); ++k)
                    texts << AopOrderTextOf(member[k]);
                parts << texts.join(u',');
            } else {
                parts << member.AsString();
            }
        }
    }
    return parts.join(CrLf);
}

THttpPair AopOrderText(const QString &key, const QString &value)
{
    return HttpPair(key, value, true, false, true);
}

} // namespace

// --- T1688Invoice

T1688Invoice::T1688Invoice(const IOrderItemPtr &order, const TJson *json) : TBaseTaxInvoice(order, TInvoiceType::itNone, QString())
{
    // Without JSON the invoice keeps the type itNone and an empty name, which is how callers
    // represent an order that has no invoice data.
    if (json)
        Read(*json);
}

void T1688Invoice::Read(const TJson &json)
{
    SetName(json.ValueByName(QStringLiteral("invoiceCompanyName")));
    const TJson *type = json.Find(QStringLiteral("invoiceType"));
    const QString kind = type ? type->AsString() : QString();
    // Only the texts "0" and "1" select a type; a missing member leaves kind empty and ends as
    // itNone, like any other value.
    SetType(kind == QLatin1String("0") ? TInvoiceType::itNormal : kind == QLatin1String("1") ? TInvoiceType::itTax : TInvoiceType::itNone);
    SetIdent(json.ValueByName(QStringLiteral("taxpayerIdentify")));
    SetRegisterAddress(json.ValueByName(QStringLiteral("registerCodeText")) + json.ValueByName(QStringLiteral("registerStreet")));
    SetRegisterPhone(json.ValueByName(QStringLiteral("registerPhone")));
    SetBank(json.ValueByName(QStringLiteral("registerBank")));
    SetBankAccount(json.ValueByName(QStringLiteral("registerAccountId")));
    TContactData &contact = GetContact();
    // The delivery address is set from an area code and a street, unlike the registration address
    // above, which is two texts joined without a separator.
    contact.SetAddressByCode(json.ValueByName(QStringLiteral("receiveCode")), json.ValueByName(QStringLiteral("receiveStreet")));
    contact.SetPhone(json.ValueByName(QStringLiteral("receivePhone")));
    contact.SetMobile(json.ValueByName(QStringLiteral("receiveMobile")));
    contact.SetName(json.ValueByName(QStringLiteral("receiveName")));
    contact.SetPostCode(json.ValueByName(QStringLiteral("receivePost")));
}

// --- T1688OrderGoodsList

T1688OrderGoodsList::T1688OrderGoodsList(const IShopItemPtr &shop, T1688OrderItem *order) : T1688GoodsList(shop), FOrder(order) {}

// Makes the entries of an order's list order lines, so that the order's FromJson reaches the line
// reader below rather than the product reader of T1688GoodsItem.
IGoodsItemPtr T1688OrderGoodsList::CreateGoodsItem()
{
    return std::make_shared<T1688OrderGoodsItem>(GetShop(), QString());
}

// --- T1688OrderGoodsItem

IGoodsSkuListPtr T1688OrderGoodsItem::GetSkus()
{
    // Created on first use, because the list needs a shared pointer to this line, and that exists
    // only once the line is owned by one; calling this from a constructor would be too early.
    if (!FSkuList)
        FSkuList = NewAopSkuList(SharedAs<IGoodsItem>(*this));
    return FSkuList;
}

// Reads one product entry of an order. The line must already stand in its order's list, and the
// order must already have its serial number, for customisation texts to be recorded; the plain
// fields do not depend on either.
void T1688OrderGoodsItem::FromJson(const TJson &root)
{
    FId = root.ValueByName(QStringLiteral("productID"));
    // Presence decides, not content: a "productCargoNumber" that is there but empty still wins
    // over "cargoNumber".
    FUserId = root.Contains(QStringLiteral("productCargoNumber")) ? root.ValueByName(QStringLiteral("productCargoNumber"))
                                                                   : root.ValueByName(QStringLiteral("cargoNumber"));
    // The seller's code of the line is what the order tables keep as its outer id.
    FSn = FUserId;
    FSerialNo = root.ValueByName(QStringLiteral("subItemID"));
    FName = root.ValueByName(QStringLiteral("name"));
    FShortName.clear();
    FDescription = root.ValueByName(QStringLiteral("description"));
    FQuality = TGoodsQuality::gqNew;
    FStates = GoodsStates({TGoodsState::gsOnSale});

    const TJson &images = root[QStringLiteral("productImgUrl")];
    FThumbUrl.clear();
    FHDThumbUrl.clear();
    // Stops as soon as both sizes are found. Until then a later picture replaces an earlier one of
    // the same kind: "a.jpg", "b.jpg", "c.80x80.jpg" gives "b.jpg" as the large picture and
    // "c.80x80.jpg" as the thumbnail.
    for (int i = 0; i < images.Count() && (FThumbUrl.isEmpty() || FHDThumbUrl.isEmpty()); ++i) {
        const QString url = images[i].AsString();
        if (url.endsWith(QLatin1String("80x80.jpg")))
            FThumbUrl = url;
        else
            FHDThumbUrl = url;
    }
    FImage = FHDThumbUrl.isEmpty() ? FThumbUrl : FHDThumbUrl;
    FSkuImage = FImage;

    // Negative quantities are raised to 0 before the cast to unsigned; -1 would otherwise turn
    // into 4294967295.
    FQuantity = quint32(std::max<qint64>(0, root.IntByName(QStringLiteral("quantity"))));
    FSkuQuantity = FQuantity;
    FSkuId = root.ValueByName(QStringLiteral("skuID"));
    FPrice = AopOrderMoney(root[QStringLiteral("price")]);
    FPayment = AopOrderMoney(root[QStringLiteral("itemAmount")]);
    FGroupPrice = Currency();
    FPostFee = Currency();
    FWarehouse.clear();
    FBarcode.clear();
    FStatus = T1688PlatformService::ConvertOrderStatus(root.ValueByName(QStringLiteral("status")));
    FRefundStatus = T1688PlatformService::ConvertRefundStatus(root.ValueByName(QStringLiteral("refundStatus")), FRefundStep);

    const IGoodsSkuListPtr skus = GetSkus();
    // The line owns exactly one SKU, the one ordered, so a repeated read has to empty the list
    // before adding it again.
    skus->Clear();
    auto sku = std::dynamic_pointer_cast<T1688GoodsSku>(skus->Add());
    sku->SetId(FSkuId);
    // ReadQuantity must be used here: SetQuantity would send the ordered quantity to the
    // marketplace as the SKU's stock.
    sku->ReadQuantity(FQuantity);
    sku->SetImage(FSkuImage);
    sku->SetPrice(FPrice);
    QString skuName;
    const TJson &infos = root[QStringLiteral("skuInfos")];
    GetSpec()->Clear();
    for (int i = 0; i < infos.Count(); ++i) {
        const IGoodsSpecPtr spec = GetSpec()->Add();
        spec->SetValue(infos[i].ValueByName(QStringLiteral("value")));
        spec->SetName(infos[i].ValueByName(QStringLiteral("name")));
        // The SKU's name is its specification values separated by spaces: "Red" and "XL" give "Red
        // XL", the last space being trimmed below.
        skuName += infos[i].ValueByName(QStringLiteral("value")) + u' ';
    }
    sku->SetName(skuName.trimmed());

    // The barcode and the SKU's own code are the product's, read through the goods cache.
    if (const IShopItemPtr shop = GetShop())
        if (const IGoodsServicePtr goods = shop->GetGoodsService()) {
            try {
                // This may call the marketplace when the product is not cached yet, so reading a
                // line can take a request. A product or SKU that is not found leaves barcode and
                // outer code unset.
                if (const IGoodsItemPtr product = goods->GetCachedGoods(FId))
                    if (const IGoodsSkuPtr known = product->GetSkus()->ById(FSkuId)) {
                        sku->SetBarcode(known->GetBarcode());
                        sku->SetOuterId(known->GetOuterId());
                    }
            } catch (const std::exception &e) {
                // A product the marketplace no longer shows leaves the line without its codes; the order
                // is downloaded all the same.
                TLog::Warning(AopOrderLogTag, QStringLiteral("商品 %1 信息获取失败：%2").arg(FId, ExceptionMessage(e)));
            }
        }

    // The order is reached through the owning list. A line held by another kind of list gets a
    // null order; its customisation texts are then dropped, while paid services still raise its
    // payment.
    auto *owner = dynamic_cast<T1688OrderGoodsList *>(GetOwner().get());
    T1688OrderItem *order = owner ? owner->Order() : nullptr;
    const IItemAttrPtr customised = AopExtAttrs()->ItemById(AopAttr::Customised);
    auto addCustomised = [&](const QString &text) {
        if (!order || !customised)
            return;
        // AddCustomised returns the text gathered from all lines so far, not just this one, so the
        // attribute added for the last customised line holds the complete text of the order.
        GetAttrs().Add(customised, order->GetSerialNo(), order->AddCustomised(FName + CrLf + QStringLiteral("  ") + text));
    };
    if (const TJson *free = root.Find(QStringLiteral("freeEntryServiceInfo"))) {
        const TJson services = JsonOrText(*free);
        addCustomised(FreeServiceText(services));
    }
    if (const TJson *paid = root.Find(QStringLiteral("payEntryServiceInfo"))) {
        const TJson services = JsonOrText(*paid);
        QStringList texts;
        for (int i = 0; i < services.Count(); ++i) {
            const TJson &entry = services[i];
            texts << entry.ValueByName(QStringLiteral("serviceAttriribute")) + u':' + entry.ValueByName(QStringLiteral("serviceName"));
            // Paid services are charged on top of the line's own amount: an "itemAmount" of 100.00
            // with services of 5.00 and 3.00 makes a payment of 108.00. The order's completeness
            // check relies on this sum when it compares payments.
            FPayment += AopOrderMoney(entry[QStringLiteral("servicePrice")]);
        }
        addCustomised(texts.join(CrLf));
    }
}

// --- T1688OrderItem

QString T1688OrderItem::PlatformOrderId(const QString &serialNo)
{
    // Keeps what stands before the first underscore: "123_2" gives "123", and a number without an
    // underscore is returned whole. Requests to the marketplace use this form.
    return serialNo.section(u'_', 0, 0);
}

QString T1688OrderItem::PlatformOrderId() const
{
    return PlatformOrderId(FSerialNo);
}

QString T1688OrderItem::BusinessTypeName(const QString &code)
{
    for (const TAopBusinessType &row : AopBusinessTypes)
        if (code == QLatin1String(row.code))
            return QString::fromUtf8(row.name);
    // An unknown code is shown as it is, so a new business type still gives the order a source
    // name.
    return code;
}

// Accepts two notations. A text starting with 14 digits is read as yyyyMMddHHmmss and whatever
// follows, such as milliseconds or a zone offset, is ignored; other texts go to the general
// parser.
TDateTime T1688OrderItem::TimeOf(const QString &text)
{
    static const QRegularExpression compact(QStringLiteral("^(\\d{14})"));
    const QRegularExpressionMatch match = compact.match(text);
    if (match.hasMatch()) {
        const QDateTime time = QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMddHHmmss"));
        // Fourteen digits that form no real time, for instance with month 13, give an empty time
        // and are not tried with the general parser.
        return time.isValid() ? TDateTime::FromQDateTime(time) : TDateTime();
    }
    return TDateTime::Parse(text);
}

// Gives numbers that strictly increase within the process, even when the clock stands still or
// goes back. With the last number at 1000, a tick count of 100 gives 1001, since 1000 is taken,
// and a tick count of 101 gives 1010.
qint64 T1688OrderItem::NextEntryNumber()
{
    static std::atomic<qint64> last{0};
    const qint64 ticks = TClock::Current().Ticks() * 10;
    qint64 previous = last.load();
    qint64 next = 0;
    do {
        next = std::max(previous + 1, ticks);
    } while (!last.compare_exchange_weak(previous, next));
    return next;
}

QString T1688OrderItem::AddCustomised(const QString &text)
{
    FCustomised = FCustomised.isEmpty() ? text : FCustomised + CrLf + text;
    return FCustomised;
}

IGoodsListPtr T1688OrderItem::GetGoodsList()
{
    if (!FOrderGoods)
        FOrderGoods = std::make_shared<T1688OrderGoodsList>(GetShop(), this);
    return FOrderGoods;
}

TJson T1688OrderItem::CallShop(const QString &method, const THttpPairs &params) const
{
    const IShopItemPtr shop = GetShop();
    // An order can outlive its shop; the call then ends in a shop error instead of using a null
    // pointer.
    if (!shop)
        RaiseShopError(-1, QStringLiteral("订单所属店铺已不存在"));
    return shop->Rest(method, params);
}

// Fills in missing region names and brings the detail address into one form. Names that are
// already known are kept: splitting and decoding happen only while the province is empty.
void T1688OrderItem::FixAddress()
{
    if (FProvince.isEmpty()) {
        const QStringList parts = FAddress.split(u' ');
        // Four region names and at least one further part are needed. "P C D T Street 5" gives
        // province P, city C, county D, township T and the address "Street5", the remaining parts
        // being joined without spaces.
        if (parts.size() > 4) {
            FProvince = parts[0];
            FCity = parts[1];
            FCounty = parts[2];
            FTownship = parts[3];
            FAddress = parts.mid(4).join(QString());
        } else if (!FAreaCode.isEmpty()) {
            // Only the first six characters of the area code are looked up, so a longer town code
            // resolves through its shorter prefix. The village that Decode returns is discarded.
            if (const IAreaItemPtr area = TAreaItem::Root()->ByCode(FAreaCode.left(6))) {
                QString village;
                area->Decode(FProvince, FCity, FCounty, FTownship, village);
            }
        }
    }
    FAddress = TAreaItem::TrimAddress(FAddress, FProvince, FCity, FCounty, FTownship, QString(), false, 1);
    // The check for the township at the start keeps it from being written twice when the address
    // already begins with it.
    if (!FTownship.isEmpty() && !FAddress.startsWith(FTownship))
        FAddress = FTownship + FAddress;
}

void T1688OrderItem::FromJson(const TJson &source)
{
    // Data without "baseInfo" leaves the order untouched, so a reply with no usable result does
    // not wipe what was read before.
    const TJson *base = source.IsObject() ? source.Find(QStringLiteral("baseInfo")) : nullptr;
    if (!base)
        return;
    SetOriginJson(source);
    const TJson &info = *base;
    // A re-read starts from what the marketplace says now.
    FShipType = TShipType::stExpress;
    FBlockShipReason.clear();
    FStatus = T1688PlatformService::ConvertOrderStatus(info.ValueByName(QStringLiteral("status")));
    FBuyerId = info.ValueByName(QStringLiteral("buyerOpenUid"));
    FBuyerNick = info.ValueByName(QStringLiteral("buyerLoginId"));
    FSellerRemark = info.ValueByName(QStringLiteral("sellerMemo"));
    FFlag = T1688PlatformService::ConvertFlag(int(info.IntByName(QStringLiteral("sellerRemarkIcon"))));
    FPayType = TOrderPayType::ptAlipay;
    FPayName = QStringLiteral("支付宝");
    FPayTime = TimeOf(info.ValueByName(QStringLiteral("payTime")));
    FPayNo = info.ValueByName(QStringLiteral("alipayTradeId"));
    // Whether this member exists is remembered, because the completeness check at the end chooses
    // its two sides by it.
    const TJson *sum = info.Find(QStringLiteral("sumProductPayment"));
    FGoodsAmount = sum ? AopOrderMoney(*sum) : Currency();
    // Unlike the other amounts the discount is divided by 100: a value of 250 becomes 2.50.
    FDiscountAmount = AopOrderMoney(info[QStringLiteral("discount")]) / qint64(100);
    FRemark = info.ValueByName(QStringLiteral("buyerFeedback"));
    FModifiedTime = TimeOf(info.ValueByName(QStringLiteral("modifyTime")));
    FSerialNo = info.ValueByName(QStringLiteral("id"));
    FSourceName = BusinessTypeName(info.ValueByName(QStringLiteral("businessType")));
    FSource = TOrderSource::os1688;
    FChannel = FSourceName;
    if (const auto platform = std::dynamic_pointer_cast<T1688PlatformService>(PlatformOfShop(GetShop())))
        FOrderType = platform->ConvertOrderType(info.IntByName(QStringLiteral("tradeType"), 5));
    FCreateTime = TimeOf(info.ValueByName(QStringLiteral("createTime")));
    const TJson &steps = source[QStringLiteral("newStepOrderList")];
    // With step orders present, the postage comes from the first step and "shippingFee" is not
    // looked at.
    FPostFee = AopOrderMoney(steps.Count() > 0 ? steps[0][QStringLiteral("postFee")] : info[QStringLiteral("shippingFee")]);
    FPayAmount = AopOrderMoney(info[QStringLiteral("totalAmount")]);

    TTagList &tags = GetTags();
    // A member missing from the data leaves its tag as it is, so a re-read does not blank it.
    for (const char *name : {"flowTemplateCode", "sellerOrder", "closeReason", "buyerLevel", "sellerAlipayId"})
        if (info.Contains(QString::fromLatin1(name)))
            tags.SetValue(QString::fromLatin1(name), info.ValueByName(QString::fromLatin1(name)));
    if (const TJson *contact = info.Find(QStringLiteral("buyerContact")))
        tags.SetValue(QStringLiteral("buyerContact"), contact->ToString());

    FSendByPlatform = source.ValueByPath(QStringLiteral("orderBizInfo.lstOrderInfo.lstWarehouseType")) == QLatin1String("cainiao");
    if (FSendByPlatform) {
        FShipType = TShipType::stBlocked;
        FBlockShipReason = QStringLiteral("菜鸟仓发货订单");
    }

    if (const TJson *receiver = info.Find(QStringLiteral("receiverInfo"))) {
        SetReceiverName(receiver->ValueByName(QStringLiteral("toFullName")));
        SetOriginReceiverName(FReceiverName);
        FZipCode = receiver->ValueByName(QStringLiteral("toPost"));
        FAreaCode = receiver->ValueByName(QStringLiteral("toTownCode"));
        // The town code is the finer one; the division code serves only when it is empty.
        // FixAddress later uses this code if no province is known.
        if (FAreaCode.isEmpty())
            FAreaCode = receiver->ValueByName(QStringLiteral("toDivisionCode"));
        FReceiverMobile = WithoutCountryCode(receiver->ValueByName(QStringLiteral("toMobile")));
        FReceiverPhone = WithoutCountryCode(receiver->ValueByName(QStringLiteral("toPhone")));
        SetOriginReceiverMobile(FReceiverMobile);
        SetOriginReceiverPhone(FReceiverPhone);
    }

    // Either branch sets FInvoice, so GetInvoice makes no request later. With neither the invoice
    // data nor the "0" tag, an invoice not read earlier stays unset and is fetched when first
    // asked for.
    if (const TJson *invoice = source.Find(QStringLiteral("orderInvoiceInfo")))
        SetInvoice(std::make_shared<T1688Invoice>(Self(), invoice));
    else if (GetTags().Values(QStringLiteral("captureInvoice")) == QLatin1String("0"))
        SetInvoice(std::make_shared<T1688Invoice>(Self(), nullptr));

    if (const TJson *logistics = source.Find(QStringLiteral("nativeLogistics"))) {
        // Copies a member only if it is present, so the name and numbers taken from "receiverInfo"
        // survive logistics data that lacks them.
        auto take = [logistics](const char *name, QString &field) {
            if (logistics->Contains(QString::fromLatin1(name)))
                field = logistics->ValueByName(QString::fromLatin1(name));
        };
        QString name = FReceiverName;
        take("contactPerson", name);
        SetReceiverName(name);
        take("mobile", FReceiverMobile);
        take("telephone", FReceiverPhone);
        SetOriginReceiverName(FReceiverName);
        SetOriginReceiverMobile(FReceiverMobile);
        SetOriginReceiverPhone(FReceiverPhone);
        FPrivacyKey = logistics->ValueByName(QStringLiteral("caid"));
        FProvince = logistics->ValueByName(QStringLiteral("province"));
        FCity = logistics->ValueByName(QStringLiteral("city"));
        FCounty = logistics->ValueByName(QStringLiteral("area"));
        FTownship = logistics->ValueByName(QStringLiteral("town"));
        FAddress = logistics->ValueByName(QStringLiteral("address"));
        // The original address has to be stored before FixAddress, which rewrites FAddress.
        SetOriginReceiverDetailAddr(FAddress);
        FixAddress();
        const TJson &items = (*logistics)[QStringLiteral("logisticsItems")];
        if (items.Count() > 0) {
            FLogisticsNo = items[0].ValueByName(QStringLiteral("logisticsBillNo"));
            SetLogisticsId(items[0].ValueByName(QStringLiteral("logisticsCompanyId")));
            // Only the first logistics entry counts, and its time is ignored while the order is
            // unpaid or paid but not sent, so such an order has no shipping time.
            FShipTime = FStatus == osBeforePay || FStatus == osAfterPay
                            ? TDateTime()
                            : TimeOf(items[0].ValueByName(QStringLiteral("deliveredTime")));
        }
    }

    FRefundStatus = T1688PlatformService::ConvertRefundStatus(info.ValueByName(QStringLiteral("refundStatus")), FRefundStep);

    const IGoodsListPtr goods = GetGoodsList();
    goods->Clear();
    // The lines append to this text while they are read; without the reset a second read would
    // repeat every customisation.
    FCustomised.clear();
    const QString cantSend = info.ValueByName(QStringLiteral("cantSendReason"));
    Currency lineAmounts;
    Currency linePayments;
    const TJson &products = source[QStringLiteral("productItems")];
    for (int i = 0; i < products.Count(); ++i) {
        const IGoodsItemPtr line = goods->Add();
        line->FromJson(products[i]);
        lineAmounts += line->GetAmount();
        linePayments += line->GetPayment();
        // One sent line turns a paid order into a partly sent one. Later lines cannot change it
        // again, as the status is then no longer osAfterPay.
        if (line->GetStatus() == osAfterSent && FStatus == osAfterPay)
            FStatus = osPartSent;
        // A line without "canSendGoods" counts as sendable, and the flag matters only for lines
        // that are paid and not sent.
        if (line->GetStatus() == osAfterPay && !products[i].BoolByName(QStringLiteral("canSendGoods"), true)) {
            FShipType = TShipType::stBlocked;
            // The reason is the same for the whole order, so the search keeps several blocked
            // lines from repeating it; the closing semicolon is cut off after the loop.
            if (!FBlockShipReason.contains(cantSend + u';'))
                FBlockShipReason += cantSend + u';';
        }
    }
    if (FBlockShipReason.endsWith(u';'))
        FBlockShipReason.chop(1);

    // Without the goods sum the lines are checked against what the buyer paid for goods: the payment
    // less the postage it includes.
    const Currency expected = sum ? FGoodsAmount : FPayAmount - FPostFee;
    // Both sides must be of the same kind. With a goods sum of 100.00 the line amounts have to
    // reach 100.00; without it, 110.00 paid less 10.00 postage asks for 100.00 of line payments.
    // Only a shortfall counts, a surplus passes.
    const Currency gathered = sum ? lineAmounts : linePayments;
    if (expected > gathered) {
        if (FRefreshTimes == 0) {
            TLog::Error(AopOrderLogTag, QStringLiteral("订单 %1 商品信息不全，尝试重新获取").arg(FSerialNo));
            // Must be raised before Refresh, which comes back into this method: the nested read
            // then takes the other branch if goods are still missing, and the recursion ends after
            // one retry. The counter is not reset here, so later reads of this object get no
            // further retry.
            ++FRefreshTimes;
            TClock::Current().Sleep(IncompleteGoodsWaitMs);
            Refresh();
        } else {
            TLog::Error(AopOrderLogTag, QStringLiteral("订单 %1 商品信息不全，重新获取失败").arg(FSerialNo));
            // An incomplete order ends with no lines at all rather than with a partial list that
            // could be taken for the whole.
            goods->Clear();
        }
    }
}

void T1688OrderItem::Refresh()
{
    const TJson reply = CallShop(QStringLiteral("Ali1688TradeEcGetOrderSellerView"),
                                 {AopOrderText(QStringLiteral("orderId"), PlatformOrderId())});
    FromJson(reply[QStringLiteral("result")]);
}

IInvoicePtr T1688OrderItem::GetInvoice()
{
    // One request at most is made per order: a failed fetch stores a blank invoice of type itNone,
    // so the next call returns that and does not ask again.
    if (!FInvoice) {
        IInvoicePtr invoice;
        try {
            const TJson reply = CallShop(QStringLiteral("Ali1688TradeEcGetInvoiceSellerView"),
                                         {HttpPair(QStringLiteral("orderId"), PlatformOrderId(), true)});
            invoice = std::make_shared<T1688Invoice>(Self(), &reply);
        } catch (const std::exception &e) {
            TLog::Warning(AopOrderLogTag, QStringLiteral("订单 %1 发票获取失败：%2").arg(FSerialNo, ExceptionMessage(e)));
            invoice = std::make_shared<T1688Invoice>(Self(), nullptr);
        }
        SetInvoice(invoice);
    }
    return FInvoice;
}

// Loads the invoice once, whichever thread asks first. The status is tested and set to loading
// under the lock, so a single caller goes on to load while the others wait or return.
void T1688OrderItem::DelayLoad()
{
    {
        std::unique_lock lock(FDelayLock);
        if (FDelayStatus != TDelayLoadStatus::dlsUnknown) {
            // The lock is released before waiting, so other callers can reach the check too; the
            // atomic status tells when loading has ended. Pumping messages keeps the waiting
            // thread responsive.
            lock.unlock();
            while (FDelayStatus == TDelayLoadStatus::dlsLoading)
                SleepPumpingMessages(10);
            return;
        }
        FDelayStatus = TDelayLoadStatus::dlsLoading;
    }
    struct TLoaded {
        std::atomic<TDelayLoadStatus> &status;
        // Runs on every way out of the method, also when an exception passes through; otherwise
        // the status would stay at loading and the waiting callers would never return.
        ~TLoaded() { status = TDelayLoadStatus::dlsLoaded; }
    } loaded{FDelayStatus};
    GetInvoice();
}

void T1688OrderItem::DecryptReceiver(int)
{
    // The key comes with the logistics data, so an order read without it is fetched again first.
    // If there is still no key, the receiver stays as it was and no error is raised.
    if (FPrivacyKey.isEmpty())
        Refresh();
    if (FPrivacyKey.isEmpty())
        return;
    const TJson reply = CallShop(QStringLiteral("Ali1688TradeLogisticsRecevierDecrypt"),
                                 {AopOrderText(QStringLiteral("orderId"), PlatformOrderId()),
                                  AopOrderText(QStringLiteral("caid"), FPrivacyKey)});
    const TJson &result = reply[QStringLiteral("result")];
    SetReceiverName(result.ValueByName(QStringLiteral("contactPerson")));
    FReceiverMobile = result.ValueByName(QStringLiteral("mobile"));
    FReceiverPhone = result.ValueByName(QStringLiteral("telephone"));
    FAddress = result.ValueByName(QStringLiteral("address"));
    FProvince = result.ValueByName(QStringLiteral("province"));
    FCity = result.ValueByName(QStringLiteral("city"));
    FCounty = result.ValueByName(QStringLiteral("area"));
    FTownship = result.ValueByName(QStringLiteral("town"));
    // The region names have just been replaced by the reply's; if it gave no province, this
    // derives the names from the address or the area code again.
    FixAddress();
}

void T1688OrderItem::DecryptParts(TOrderEncryptParts &)
{
    // The marketplace answers the whole receiver at once: every part asked for is decrypted.
    DecryptReceiver(T1688ShopItem::DecryptReason);
}

IOrderItemPtr T1688OrderItems::CreateOrder()
{
    // The order has to be owned by a shared pointer, because reading it hands Self() to its
    // invoice.
    return std::make_shared<T1688OrderItem>(GetShop());
}
