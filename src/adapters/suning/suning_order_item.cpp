/*
 * Fills an order from Suning's JSON and carries out its operations at the marketplace: refresh,
 * decryption of the receiver, shipping, remark and flag, and the courier's trace. FromJson is the
 * centre; Refresh fetches the order again and runs it over the same object, so it resets fields as
 * well as setting them. Send and DecryptReceiver may call Refresh, which overwrites the receiver,
 * the waybill number and the lines, so their steps depend on order. The flag alone is guarded by a
 * lock and is read on demand when the order's JSON did not bring it.
 */
#include "adapters/suning/suning_order_item.h"

#include "adapters/suning/suning_platform_service.h"
#include "adapters/suning/suning_shop_item.h"
#include "platform/areas/area_item.h"
#include "platform/areas/contact_data.h"
#include "platform/couriers/logistics_company.h"
#include "platform/couriers/logistics_service.h"
#include "platform/couriers/logistics_trace.h"
#include "platform/model/http_pair.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_service.h"
#include "runtime/currency.h"
#include "runtime/json.h"

#include <algorithm>

// GCC 12 reads the enable_shared_from_this base of the model's classes (virtual bases) as out of bounds
// when it inlines make_shared; the objects are whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace {

Currency SunOrderMoney(const TJson &value)
{
    return Currency::Parse(value.AsString(), Currency());
}

TDateTime SunOrderTime(const TJson &value)
{
    return TDateTime::Parse(value.AsString());
}

TJson SunOrderParams(const char *name, const QString &value)
{
    TJson params = TJson::Object();
    params.Add(QString::fromLatin1(name), value);
    return params;
}

// Maps a line's status code; an unlisted code keeps the status the line already has, whereas
// SunOrderStatus answers osUnknown for one.
TOrderStatus SunLineStatus(const QString &code, TOrderStatus current)
{
    if (code == QLatin1String("0"))
        return osCancel;
    if (code == QLatin1String("5"))
        return osBeforePay;
    if (code == QLatin1String("10") || code == QLatin1String("15"))
        return osAfterPay;
    if (code == QLatin1String("20"))
        return osAfterSent;
    if (code == QLatin1String("30"))
        return osAfterSign;
    return current;
}

// The order's codes differ from the lines': only here is there a part-sent state ("21") and a
// closed one ("40").
TOrderStatus SunOrderStatus(const QString &code)
{
    if (code == QLatin1String("10"))
        return osAfterPay;
    if (code == QLatin1String("20"))
        return osAfterSent;
    if (code == QLatin1String("21"))
        return osPartSent;
    if (code == QLatin1String("30"))
        return osAfterSign;
    if (code == QLatin1String("40"))
        return osClosed;
    return osUnknown;
}

// The source name a line's channel gives; empty where the line leaves it.
QString SunChannelName(const TJson &line)
{
    const qint64 channel = line.ItemByPath(QStringLiteral("orderChannels.orderChannelCode"))
                               ? line.ItemByPath(QStringLiteral("orderChannels.orderChannelCode"))->AsString().toLongLong()
                               : 0;
    // A missing code counts as 0 and falls through to the text channel below; a code outside 0 to
    // 3 gives no name, so the order keeps the source name it has.
    switch (channel) {
    case 0: break;
    case 1: return QStringLiteral("网盟");
    case 2: return QStringLiteral("手机");
    case 3: return QStringLiteral("门店");
    default: return QString();
    }
    // Only the part before the first "|" counts, in any case: "wap|x" becomes "WAP" and gives
    // "手机". A line without the field counts as "PC".
    QString text = line.Contains(QStringLiteral("orderchannel")) ? line.ValueByName(QStringLiteral("orderchannel")) : QStringLiteral("PC");
    text = text.section(u'|', 0, 0).toUpper();
    if (text == QLatin1String("MOBILE") || text == QLatin1String("WAP"))
        return QStringLiteral("手机");
    if (text == QLatin1String("PC"))
        return QStringLiteral("PC");
    if (text == QLatin1String("PHONE"))
        return QStringLiteral("电话");
    return QString();
}

// The first character of a text, a surrogate pair as one.
QString SunFirstCharacter(const QString &text)
{
    if (text.isEmpty())
        return QString();
    // Cutting after one unit would leave half a character when the name begins with one outside
    // the basic plane.
    return text.left(text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1);
}

} // namespace

// --- TSuningInvoice

TSuningInvoice::TSuningInvoice(const IOrderItemPtr &order, TInvoiceType type, const QString &title)
    : TBaseTaxInvoice(order, type, title)
{
}

TSuningInvoice::~TSuningInvoice() = default;

TContactData &TSuningInvoice::GetReceiver()
{
    // Created on first need, so a null FReceiver means nobody asked for one; ToString relies on
    // this to leave the receiver out.
    if (!FReceiver)
        FReceiver = std::make_unique<TContactData>();
    return *FReceiver;
}

QString TSuningInvoice::ToString() const
{
    if (GetType() == TInvoiceType::itNone)
        return QString();
    QString text;
    switch (GetType()) {
    case TInvoiceType::itNormal: text = QStringLiteral("普通发票"); break;
    case TInvoiceType::itTax: text = QStringLiteral("增值发票"); break;
    case TInvoiceType::itElectronic: text = QStringLiteral("电子发票"); break;
    default: break;
    }
    // Appends a label only together with a value. The labels bring their own comma, so the type
    // name must come first: "普通发票,抬头:A,税号:1".
    const auto add = [&text](const char *label, const QString &value) {
        if (!value.isEmpty())
            text += QString::fromUtf8(label) + value;
    };
    add(",抬头:", GetName());
    add(",税号:", GetIdent());
    add(",开户行:", GetBank());
    add(",账号:", GetAccount());
    add(",注册地:", GetAddress());
    add(",注册电话:", GetPhone());
    add(",内容:", FContent);
    if (FReceiver) {
        add(",收件人姓名:", FReceiver->Name());
        add(",收件人地址:", FReceiver->GetAddress());
        add(",收件人电话:", FReceiver->Phone());
        add(",收件人手机:", FReceiver->Mobile());
    }
    return text;
}

// --- TSuningOrderItem

quint32 TSuningOrderItem::PrivacyKeyHash(const QString &text)
{
    // A base-131 hash over each UTF-16 unit, low byte before high byte, wrapping at 32 bits. For
    // "a" it is 97 after the low byte and 97 * 131 + 0 = 12707 after the high one. Changing the
    // byte order or the factor would change the nick of every order.
    quint32 h = 0;
    for (const QChar c : text) {
        const ushort unit = c.unicode();
        h = h * 131u + quint32(unit & 0xFF);
        h = h * 131u + quint32(unit >> 8);
    }
    return h;
}

QString TSuningOrderItem::MaskedBuyerNick(const QString &name, const QString &mobile, const QString &privacyKey)
{
    // First character of the name, first three and last four digits of the mobile, then the hash
    // as eight upper-case hex digits. A name starting with "张", mobile 13800001234 and key "a"
    // give "张1381234000031A3"; a mobile masked as 138****1234 gives the same.
    return SunFirstCharacter(name) + mobile.left(3) + mobile.right(4) +
           QStringLiteral("%1").arg(PrivacyKeyHash(privacyKey), 8, 16, QChar(u'0')).toUpper();
}

TJson TSuningOrderItem::CallShop(const QString &method, const TJson &params) const
{
    // The order does not assume that its shop still exists; a missing one raises -1 before any
    // request.
    const IShopItemPtr shop = GetShop();
    if (!shop)
        RaiseShopError(-1, QStringLiteral("订单所属店铺已不存在"));
    return shop->Rest(method, params);
}

IGoodsListPtr TSuningOrderItem::GetGoodsList()
{
    // Created empty on first use, so callers get a list even before FromJson has filled it.
    if (!FGoodsList)
        FGoodsList = std::make_shared<TSuningGoodsList>(GetShop());
    return FGoodsList;
}

TOrderFlag TSuningOrderItem::GetFlag() const
{
    // The lock is held through the marketplace call, so threads that ask at once wait for one read
    // instead of each sending their own.
    std::lock_guard lock(FFlagLock);
    if (!FFlagReady) {
        auto *self = const_cast<TSuningOrderItem *>(this);
        try {
            const TJson reply = CallShop(QStringLiteral("SuningCustomOrdernoteGet"), SunOrderParams("orderCode", FSerialNo));
            const TJson *flag = reply.ItemByPath(QStringLiteral("snBody.orderNote.colorMarkFlag"));
            self->FFlag = TOrderFlag(flag ? int(flag->AsString().toLongLong()) : 0);
        } catch (const EShopException &e) {
            // A refusal also counts as read: the first call raises, later ones return the flag
            // held. No result means gray. An exception of another kind leaves the flag unread, and
            // the next call asks again.
            FFlagReady = true;
            if (e.Code() != TSuningShopItem::NoResult)
                throw;
            self->FFlag = TOrderFlag::ofGray;
        }
        FFlagReady = true;
    }
    return FFlag;
}

// Also runs on an order that is already filled (see Refresh), so a field without a source value
// must be reset here or it would keep the one from the earlier reading.
void TSuningOrderItem::FromJson(const TJson &source)
{
    SetOriginJson(source);
    FSerialNo = source.ValueByName(QStringLiteral("orderCode"));
    FCreateTime = SunOrderTime(source[QStringLiteral("orderSaleTime")]);
    if (source.Contains(QStringLiteral("orderTime")))
        FPayTime = SunOrderTime(source[QStringLiteral("orderTime")]);
    // Without a usable payment time the sale time stands in. An order filled before keeps its
    // earlier payment time when the source has no "orderTime".
    if (!FPayTime.IsSet())
        FPayTime = FCreateTime;
    FConfirmTime = FPayTime;

    FCountry = QStringLiteral("中国");
    FProvince = source.ValueByName(QStringLiteral("provinceName"));
    FCity = source.ValueByName(QStringLiteral("cityName"));
    FCounty = source.ValueByName(QStringLiteral("districtName"));
    FTownship.clear();
    FAddress = source.ValueByName(QStringLiteral("detailAddress"));
    // Only the fallback address goes through TrimAddress with the province, city and county read
    // above, so those must be set first.
    if (FAddress.isEmpty())
        FAddress = TAreaItem::TrimAddress(source.ValueByName(QStringLiteral("customerAddress")), FProvince, FCity, FCounty,
                                          QString(), QString(), false, 1);
    FZipCode = source.ValueByName(QStringLiteral("zipCode"));
    SetReceiverName(source.ValueByName(QStringLiteral("customerName")));
    FReceiverPhone = source.ValueByName(QStringLiteral("phoneNum"));
    FReceiverMobile = source.ValueByName(QStringLiteral("mobNum"));
    // Keeps the receiver as the marketplace sent it; DecryptReceiver later replaces the working
    // fields and does not set these.
    SetOriginReceiverName(FReceiverName);
    SetOriginReceiverMobile(FReceiverMobile);
    SetOriginReceiverPhone(FReceiverPhone);
    SetOriginReceiverDetailAddr(FAddress);

    FPayAmount = SunOrderMoney(source[QStringLiteral("payTotalAmount")]);
    FGoodsAmount = SunOrderMoney(source[QStringLiteral("countMoney")]);
    FDiscountAmount = Currency();
    FPayNo.clear();
    FPostFee = SunOrderMoney(source[QStringLiteral("transportFee")]);
    FPayType = TOrderPayType::ptOther;
    FPayName = source.ValueByName(QStringLiteral("payType"));
    FIdCardNo.clear();
    FIdCardName.clear();

    const qint64 companyId = TSuningPlatformService::CompanyCodeToId(source.ValueByName(QStringLiteral("expressCompanyCode")));
    const IShopPlatformServicePtr platform = PlatformOfShop(GetShop());
    const ILogisticsServicePtr couriers = platform ? platform->GetLogisticsService() : nullptr;
    // The id is kept only if the code maps to one and the platform's courier service knows it.
    // Otherwise it is empty, and LogisticsTrace refuses to run.
    SetLogisticsId(companyId != 0 && couriers && couriers->ById(companyId) ? QString::number(companyId) : QString());
    FLogisticsNo = source.ValueByName(QStringLiteral("expressNo"));
    FShipTime = SunOrderTime(source[QStringLiteral("deliveryTime")]);
    FRemark = source.ValueByName(QStringLiteral("buyerOrdRemark"));
    // The marketplace reports no time of change: the order's own latest time stands for it, so that the
    // same order read twice does not look changed, and its shipment does.
    FModifiedTime = std::max({FCreateTime, FPayTime, FShipTime});

    // With no platform or no list of order types at hand, the order type stays as it was.
    if (platform)
        if (const IOrderTypesPtr types = platform->GetOrderTypes())
            FOrderType = std::dynamic_pointer_cast<IOrderType>(types->Find(QStringLiteral("02")));
    FStatus = SunOrderStatus(source.ValueByName(QStringLiteral("orderTotalStatus")));
    FPlanTime = TDateTime();
    FLatestDeliveryTime = TDateTime();
    FSellerDiscount = Currency();
    FPlatformDiscount = Currency();
    FCaptialDiscount = Currency();

    const QString invoiceType = source.ValueByName(QStringLiteral("invoiceType"));
    TInvoiceType type = TInvoiceType::itNone;
    if (invoiceType == QLatin1String("01"))
        type = TInvoiceType::itTax;
    else if (invoiceType == QLatin1String("02"))
        type = TInvoiceType::itNormal;
    else if (invoiceType == QLatin1String("04"))
        type = TInvoiceType::itElectronic;
    // An invoice object is attached even when none is wanted; its type is then itNone, for which
    // ToString gives an empty text.
    auto invoice = std::make_shared<TSuningInvoice>(Self(), type,
                                                    type == TInvoiceType::itNone ? QString() : source.ValueByName(QStringLiteral("invoiceHead")));
    TContactData &invoiceReceiver = invoice->GetReceiver();
    invoiceReceiver.SetName(source.ValueByName(QStringLiteral("invoiceRecipientName")));
    invoiceReceiver.SetPhone(source.ValueByName(QStringLiteral("invoiceRecipientPhone")));
    invoiceReceiver.SetMobile(source.ValueByName(QStringLiteral("invoiceRecipientHandPhone")));
    invoiceReceiver.SetAddress(source.ValueByName(QStringLiteral("invoiceRecipientAddress")));
    invoice->SetContent(source.ValueByName(QStringLiteral("invoice")));
    invoice->SetBank(source.ValueByName(QStringLiteral("bank")));
    invoice->SetRegisterAddress(source.ValueByName(QStringLiteral("registerAddress")));
    invoice->SetRegisterPhone(source.ValueByName(QStringLiteral("registerPhone")));
    invoice->SetBankAccount(source.ValueByName(QStringLiteral("account")));
    invoice->SetIdent(source.ValueByName(QStringLiteral("vatTaxpayerNumber")));
    SetInvoice(invoice);

    FSellerRemark = source.ValueByName(QStringLiteral("sellerOrdRemark"));
    {
        // GetFlag may run on another thread, so the flag and its ready mark change together under
        // the lock.
        std::lock_guard lock(FFlagLock);
        if (const TJson *flag = source.Find(QStringLiteral("colorMarkFlags"))) {
            FFlag = TOrderFlag(int(flag->AsString().toLongLong()));
            FFlagReady = true;
        } else {
            // Lowering the mark makes the next GetFlag ask the marketplace, so a refreshed order
            // does not go on showing an old flag.
            FFlagReady = false;
        }
    }

    FRefundStatus = TRefundStatus::rsNone;
    FRefundStep = TRefundStep::rsUnknown;
    FDeliveryDate = TDeliveryDateType::ddtAny;
    FPackageCount = 1;
    FPackageDescription.clear();
    FInsuredAmount = Currency();
    FCollectionAmount = Currency();
    FLogisticsTransport = TLogisticsTransport::ltLand;
    FLogisticsRemark.clear();
    FWarehouseCode.clear();
    FSignatureTime = TDateTime();
    FSignatureReturn = false;
    FGoodsType = nullptr;
    FIsO2O = false;
    FWeight = 0;
    FPackageSize = TSize3D{1, 1, 1};
    FGoodsDescription.clear();
    FSource = TOrderSource::osSuning;
    FSourceName = QStringLiteral("苏宁");
    FChannel = QStringLiteral("Suning");

    FPrivacyKey = source.ValueByName(QStringLiteral("sid"));
    // Needs the receiver's name, mobile and key from above, so it must come after them.
    // DecryptReceiver replaces this made-up nick with the real user name.
    FBuyerNick = MaskedBuyerNick(FReceiverName, FReceiverMobile, FPrivacyKey);

    if (const TJson *lines = source.Find(QStringLiteral("orderDetail"))) {
        const IGoodsListPtr goods = GetGoodsList();
        // Emptied before filling, or a Refresh would double the lines. A source without
        // "orderDetail" leaves the lines and the totals below untouched.
        goods->Clear();
        Currency payments;
        Currency discounts;
        for (int i = 0; i < lines->Count(); ++i) {
            const TJson &line = (*lines)[i];
            auto item = std::make_shared<TSuningGoodsItem>(GetShop(), QString());
            item->SetSuningShop(GetShop());
            item->SetSerialNo(line.ValueByName(QStringLiteral("orderLineNumber")));
            item->SetName(line.ValueByName(QStringLiteral("productName")));
            // The quantity is unsigned: a text of "-1" becomes 0 here instead of 4294967295, and
            // so does one that is no number.
            item->SetQuantity(quint32(std::max<qint64>(0, line.ValueByName(QStringLiteral("saleNum")).toLongLong())));
            item->SetPrice(SunOrderMoney(line[QStringLiteral("unitPrice")]));
            item->SetUserId(line.ValueByName(QStringLiteral("itemCode")));
            item->SetId(line.ValueByName(QStringLiteral("productCode")));
            item->SetPayment(SunOrderMoney(line[QStringLiteral("payAmount")]));
            item->SetPostFee(SunOrderMoney(line[QStringLiteral("transportFee")]));
            const QString returnOrder = line.ValueByName(QStringLiteral("returnOrderFlag"));
            const QString returnFlag = line.ValueByName(QStringLiteral("returnFlag"));
            // A finished return order outweighs the line's return flag: with returnOrderFlag "1"
            // and returnFlag "1" the refund counts as done, not as in progress.
            if (returnOrder == QLatin1String("1")) {
                item->SetRefundStatus(TRefundStatus::rsDone);
                item->SetRefundStep(TRefundStep::rsSuccess);
            } else if (returnFlag == QLatin1String("1")) {
                item->SetRefundStatus(TRefundStatus::rsInServicing);
                item->SetRefundStep(TRefundStep::rsRequire);
            } else if (returnFlag == QLatin1String("2") || returnFlag == QLatin1String("3")) {
                item->SetRefundStatus(TRefundStatus::rsDone);
                item->SetRefundStep(TRefundStep::rsSuccess);
            }
            item->SetStatus(SunLineStatus(line.ValueByName(QStringLiteral("orderLineStatus")), item->GetStatus()));
            // Each line that names a channel overwrites the order's source name, so the last such
            // line decides; with none it stays "苏宁".
            const QString channel = SunChannelName(line);
            if (!channel.isEmpty())
                FSourceName = channel;
            payments += item->GetPayment();
            discounts += item->GetDiscount();
            goods->Add(item);
        }
        // The order's own amounts win, and the sums over the lines only fill zeros. With no
        // amounts on the order and lines paying 30 and 20 with a discount of 5, payment is 50,
        // discount 5 and goods 55.
        if (FPayAmount == Currency())
            FPayAmount = payments;
        if (FDiscountAmount == Currency())
            FDiscountAmount = discounts;
        // Must come last, because it adds the two amounts settled just above.
        if (FGoodsAmount == Currency())
            FGoodsAmount = FPayAmount + FDiscountAmount;
    }
}

void TSuningOrderItem::Refresh()
{
    const TJson reply = CallShop(QStringLiteral("SuningCustomOrderGet"), SunOrderParams("orderCode", FSerialNo));
    // A reply without the order leaves everything as it is; FromJson on nothing would blank the
    // order.
    if (const TJson *order = reply.ItemByPath(QStringLiteral("snBody.orderGet")))
        FromJson(*order);
}

void TSuningOrderItem::DecryptReceiver()
{
    const auto masked = [](const QString &text) { return text.contains(u'*'); };
    // An order whose mobile is present and whose mobile, address and name show no "*" is already
    // readable, which saves the call.
    if (!FReceiverMobile.isEmpty() && !masked(FReceiverMobile) && !masked(FAddress) && !masked(FReceiverName))
        return;
    // The key comes with the order's JSON, so an order without one is read again first; if it
    // still has none, the receiver stays masked.
    if (FPrivacyKey.isEmpty())
        Refresh();
    if (FPrivacyKey.isEmpty())
        return;
    // The order's number goes along as the id of the cipher text, in a list with this single
    // entry; accordingly only the first entry of the answer is read.
    const THttpPairs entry{HttpPair(QStringLiteral("authId"), FSerialNo, true, true),
                           HttpPair(QStringLiteral("cipherText"), FPrivacyKey, true, true)};
    const IShopItemPtr shop = GetShop();
    if (!shop)
        RaiseShopError(-1, QStringLiteral("订单所属店铺已不存在"));
    const TJson reply = shop->Rest(QStringLiteral("SuningCommonDecryptGet"),
                                   THttpPairs{HttpPair(QStringLiteral("paramJson"), THttpPairs{HttpPair(QString(), entry, true, false, false)},
                                                       true, false, true)});
    const TJson *infos = reply.ItemByPath(QStringLiteral("snBody.getDecrypt.data.decryptInfos"));
    if (!infos || infos->Count() == 0)
        return;
    // The plain text is itself a JSON document inside a string. If it does not parse to an object,
    // nothing has been changed yet and the order keeps its masked receiver.
    TJson plain;
    if (!plain.TryParse((*infos)[0].ValueByName(QStringLiteral("plainText")).toUtf8()) || !plain.IsObject())
        return;
    FBuyerNick = plain.ValueByName(QStringLiteral("userName"));
    if (plain.Contains(QStringLiteral("customerName")))
        SetReceiverName(plain.ValueByName(QStringLiteral("customerName")));
    if (plain.Contains(QStringLiteral("mobNum")))
        FReceiverMobile = plain.ValueByName(QStringLiteral("mobNum"));
    // A reply without the address keeps the one the order has: a printed waybill needs it.
    if (plain.Contains(QStringLiteral("customerAddress")))
        FAddress = plain.ValueByName(QStringLiteral("customerAddress"));
}

void TSuningOrderItem::DecryptParts(TOrderEncryptParts &)
{
    // The marketplace answers the whole receiver at once.
    DecryptReceiver();
}

// Reports the shipment for the lines the marketplace holds now. An empty number argument means the
// one already on the order.
bool TSuningOrderItem::Send(qint64 companyId, const QString &logisticsNo)
{
    if (!logisticsNo.isEmpty())
        FLogisticsNo = logisticsNo;
    TJson params = TJson::Object();
    params.Add(QStringLiteral("expressCompanyCode"), TSuningPlatformService::CompanyIdToCode(companyId));
    // The number must be copied into the request before the Refresh below, because FromJson
    // replaces FLogisticsNo with the marketplace's own value.
    params.Add(QStringLiteral("expressNo"), FLogisticsNo);
    params.Add(QStringLiteral("orderCode"), FSerialNo);
    // The lines as the marketplace holds them now.
    Refresh();
    const IGoodsListPtr goods = GetGoodsList();
    // For an order without lines the list is left out of the request altogether, not sent empty.
    if (goods && goods->GetCount() > 0) {
        TJson lines = TJson::Array();
        for (int i = 0; i < goods->GetCount(); ++i) {
            const IGoodsItemPtr line = goods->GetItems(i);
            TJson entry = TJson::Object();
            entry.Add(QStringLiteral("orderLineNumber"), line->GetSerialNo());
            entry.Add(QStringLiteral("productCode"), line->GetId());
            lines.Add(std::move(entry));
        }
        params.Add(QStringLiteral("orderLineNumbers"), std::move(lines));
    }
    const TJson reply = CallShop(QStringLiteral("SuningCustomDeliverynewAdd"), params);
    const TJson *details = reply.ItemByPath(QStringLiteral("snBody.addDeliverynew.sendDetail"));
    // Answers true only for a "Y" in the first detail; a reply with no details counts as not sent.
    return details && details->Count() > 0 && (*details)[0].ValueByName(QStringLiteral("sendresult")) == QLatin1String("Y");
}

void TSuningOrderItem::SetSellerRemarkAndFlag(const QString &remark, TOrderFlag flag)
{
    // Refused before anything is sent. Gray is also what GetFlag answers for an order on which the
    // marketplace has no result.
    if (flag == TOrderFlag::ofGray)
        RaiseShopError(-2, QStringLiteral("修改备注和旗帜时，颜色不能为灰色"));
    TJson params = TJson::Object();
    params.Add(QStringLiteral("colorMarkFlag"), QString::number(int(flag)));
    // An empty remark is sent as the filler "aaa" with note flag "3", a real one as itself with
    // "1"; the filler goes into the request only, never into FSellerRemark.
    params.Add(QStringLiteral("noteContent"), remark.isEmpty() ? QStringLiteral("aaa") : remark);
    params.Add(QStringLiteral("noteFlag"), remark.isEmpty() ? QStringLiteral("3") : QStringLiteral("1"));
    params.Add(QStringLiteral("orderCode"), FSerialNo);
    const TJson reply = CallShop(QStringLiteral("SuningCustomOrdernoteModify"), params);
    // The order's own remark and flag follow only after a "Y"; with another result both stay as
    // they were and nothing is raised.
    if (reply.ValueByPath(QStringLiteral("snBody.orderNote.result")) == QLatin1String("Y")) {
        FSellerRemark = remark;
        std::lock_guard lock(FFlagLock);
        FFlag = flag;
        // Marked as read, so the next GetFlag returns the new flag without a request.
        FFlagReady = true;
    }
}

ILogisticsTracePtr TSuningOrderItem::LogisticsTrace()
{
    bool numeric = false;
    const qint64 id = FLogisticsId.toLongLong(&numeric);
    // An empty id, as FromJson leaves it for an unknown courier, is no number and is refused here,
    // before a request without a usable courier code goes out.
    if (!numeric || id == 0)
        RaiseShopError(-2, QStringLiteral("物流公司 ID 未设置"), QStringLiteral("LogisticsId 值为 0"));
    if (FLogisticsNo.isEmpty())
        RaiseShopError(-2, QStringLiteral("快递单号未设置"), QStringLiteral("LogisticsNo 值为 0"));
    TJson params = TJson::Object();
    params.Add(QStringLiteral("logisticCode"), TSuningPlatformService::CompanyIdToCode(id));
    params.Add(QStringLiteral("waybillNo"), FLogisticsNo);
    const TJson reply = CallShop(QStringLiteral("SuningCustomLogisticsnewsQuery"), params);
    auto trace = std::make_shared<TBaseLogisticsTrace>(Self());
    // A reply without steps gives an empty trace, not null. The steps keep the reply's order, and
    // each gets action 0, because only time and text are taken from it.
    if (const TJson *steps = reply.ItemByPath(QStringLiteral("snBody.logisticsnews.steps")))
        for (int i = 0; i < steps->Count(); ++i) {
            const TBaseLogisticsTraceItemPtr item = trace->Add();
            item->SetTime(TDateTime::Parse((*steps)[i].ValueByName(QStringLiteral("statusTime"))));
            item->SetStatus((*steps)[i].ValueByName(QStringLiteral("statusContent")));
            item->SetAction(TLogisticsAction(0));
        }
    return trace;
}

// Lets the order list create Suning orders bound to its own shop, which they need for their
// marketplace calls.
IOrderItemPtr TSuningOrderItems::CreateOrder()
{
    return std::make_shared<TSuningOrderItem>(GetShop());
}
