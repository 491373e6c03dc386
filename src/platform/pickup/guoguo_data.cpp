/*
 * Turns the pickup replies into value objects. The readers in GuoGuoJson take one member by name
 * or one array by path and answer with a default when it is absent or of the wrong kind, so the
 * constructors can call them without checks of their own. The preview is the largest object: it
 * hands each element of its fee, benefit and pre-order arrays to that type's constructor.
 * TCaiNiaoGuoGuoPickupData is filled after construction by FromJson, which also takes a lookup for
 * company names.
 */
#include "platform/pickup/guoguo_data.h"

#include <cmath>

namespace GuoGuoJson {

QString Text(const TJson &json, const QString &name)
{
    // The object test lets callers pass a nested value of any kind: one that is not an object
    // simply has no members.
    const TJson *value = json.IsObject() ? json.Find(name) : nullptr;
    if (!value)
        return QString();
    if (value->IsString())
        return value->StringValue();
    // Ids and codes may arrive as bare numbers, so these are turned into text too. A boolean also
    // gives its text; null, arrays and objects do not.
    if (value->IsNumber() || value->IsBool())
        return value->AsString();
    return QString();
}

Currency Fen(const TJson &json, const QString &name)
{
    const TJson *value = json.IsObject() ? json.Find(name) : nullptr;
    if (!value || !value->IsNumber())
        return Currency();
    // Whole fen are scaled as integers, which avoids floating-point rounding: with four decimals
    // the factor is 100, so 1234 fen become raw 123400, that is 12.34 yuan.
    if (value->IsInt())
        return Currency::FromRaw(value->IntValue() * (Currency::Scale / 100));
    // A fractional fen amount cannot take the integer path and goes through a double.
    return Currency::FromDouble(value->DoubleValue() / 100.0);
}

double Grams(const TJson &json, const QString &name)
{
    const TJson *value = json.IsObject() ? json.Find(name) : nullptr;
    // 1500 reads as 1.5; a weight sent as text gives 0.
    return value && value->IsNumber() ? value->AsFloat() / 1000.0 : 0.0;
}

bool Flag(const TJson &json, const QString &name)
{
    const TJson *value = json.IsObject() ? json.Find(name) : nullptr;
    // Only a JSON true counts. The number 1 or the text "true" reads as false.
    return value && value->IsBool() && value->BoolValue();
}

std::vector<const TJson *> Items(const TJson &json, const QString &path)
{
    // The pointers refer into json itself, so they hold only while that document lives unchanged.
    // Callers use them at once and copy what they need.
    std::vector<const TJson *> items;
    const TJson *list = json.ItemByPath(path);
    if (list && list->IsArray())
        for (int i = 0; i < list->Count(); ++i)
            items.push_back(&(*list)[i]);
    return items;
}

} // namespace GuoGuoJson

using namespace GuoGuoJson;

TCainiaoGuoGuoHrefLabel::TCainiaoGuoGuoHrefLabel(const TJson &def) : FContent(Text(def, QStringLiteral("displayInfo")))
{
    // Entries that are not strings are dropped here, not converted as Text would do with a number.
    for (const TJson *item : Items(def, QStringLiteral("highLights.stringList")))
        if (item->IsString())
            FHighlights << item->StringValue();
}

std::shared_ptr<TCainiaoGuoGuoNoticeResource> TCainiaoGuoGuoNoticeResource::FromNotice(const TJson &data)
{
    auto notice = std::make_shared<TCainiaoGuoGuoNoticeResource>();
    notice->FBenefit = Text(data, QStringLiteral("benifitDesc"));
    notice->FDescription = Text(data, QStringLiteral("desc"));
    notice->FUrl = Text(data, QStringLiteral("descUrl"));
    // The fallback also applies when descUrl is present but empty.
    if (notice->FUrl.isEmpty())
        notice->FUrl = Text(data, QStringLiteral("resourceUrl"));
    notice->FResource = Text(data, QStringLiteral("resource"));
    notice->FTitle = Text(data, QStringLiteral("title"));
    return notice;
}

TCainiaoGuoGuoAdResource::TCainiaoGuoGuoAdResource(const TJson &def)
{
    FResource = Text(def, QStringLiteral("resource"));
    FUrl = Text(def, QStringLiteral("resourceUrl"));
    FLocation = Text(def, QStringLiteral("location"));
    FCopy = Text(def, QStringLiteral("copy"));
    FCopyUrl = Text(def, QStringLiteral("copyUrl"));
    FBenefit = Text(def, QStringLiteral("benefit"));
    FBenefitUrl = Text(def, QStringLiteral("benefitUrl"));
    FTitle = Text(def, QStringLiteral("title"));
}

QString TCainiaoGuoGuoAdResource::Url() const
{
    // FUrl is mutable so that this const getter can store the fallback. After a non-empty result
    // is stored, a later SetBenefitUrl no longer changes what is returned; while all three are
    // empty, the next call tries again.
    if (FUrl.isEmpty())
        FUrl = !FCopyUrl.isEmpty() ? FCopyUrl : FBenefitUrl;
    return FUrl;
}

TCaiNiaoGuoGuoServiceItem::TCaiNiaoGuoGuoServiceItem(const TJson &def)
    : FItemId(Text(def, QStringLiteral("itemId"))), FShortName(Text(def, QStringLiteral("showShortName"))),
      FDisplayName(Text(def, QStringLiteral("displayName"))), FBenefitUrl(Text(def, QStringLiteral("benefitUrl")))
{
    // These two fields belong to base classes, so the member initializer list cannot set them.
    FBenefit = Text(def, QStringLiteral("benefitDesc"));
    FDescription = Text(def, QStringLiteral("description"));
}

TCaiNiaoGuoGuoServiceAd::TCaiNiaoGuoGuoServiceAd(const TJson &def) : TCainiaoGuoGuoHrefLabel(def)
{
    FDescription = Text(def, QStringLiteral("hrefDesc"));
    FUrl = Text(def, QStringLiteral("linkUrl"));
    // Any other selectType, or none, leaves the ad unselected.
    FAutoSelected = Text(def, QStringLiteral("selectType")) == u"AutoSelected";
}

TCainiaoGuoGuoPreOrder::TCainiaoGuoGuoPreOrder(const TJson &def)
    : FSupported(Flag(def, QStringLiteral("canService"))), FCouponPrice(Fen(def, QStringLiteral("couponPrice"))),
      FActualPrice(Fen(def, QStringLiteral("estimateActualPrice"))),
      FOriginPrice(Fen(def, QStringLiteral("estimateOriginPrice"))),
      FNoServiceReason(Text(def, QStringLiteral("noServiceReason"))), FPackageId(Text(def, QStringLiteral("packageId")))
{
}

// Prices stay as the text of the reply here, unlike the pre-order and fee amounts, which Fen
// converts.
TCaiNaioGuoGuoOrderBenefit::TCaiNaioGuoGuoOrderBenefit(const TJson &def)
    : FCurrentPrice(Text(def, QStringLiteral("currentPrice"))), FDescription(Text(def, QStringLiteral("desc"))),
      FKey(Text(def, QStringLiteral("key"))), FName(Text(def, QStringLiteral("name"))),
      FOriginPrice(Text(def, QStringLiteral("oriPrice"))), FTooltip(Text(def, QStringLiteral("tooltip"))),
      FUseCondition(Text(def, QStringLiteral("useCondition"))),
      FAutoSelected(Text(def, QStringLiteral("selectType")) == u"AutoSelected")
{
    // A missing or unfamiliar condition matches neither text and keeps ivUnknown.
    const QString show = Text(def, QStringLiteral("showCondition"));
    if (show == u"AlwaysShow")
        FVisiblity = TItemVisiblity::ivAlwaysShow;
    else if (show == u"AlwaysHide")
        FVisiblity = TItemVisiblity::ivAlwaysHide;
}

// Only the exact text "Removed" marks a fee as removed; a missing or unknown status counts as
// used.
TGuoGuoExternalFee::TGuoGuoExternalFee(const TJson &def)
    : FPrice(Fen(def, QStringLiteral("feePrice"))), FDescription(Text(def, QStringLiteral("feeDesc"))),
      FStatus(Text(def, QStringLiteral("feeStatus")) == u"Removed" ? TExtendFeeStatus::fsRemoved : TExtendFeeStatus::fsUsed),
      FStatusReason(Text(def, QStringLiteral("feeStatusReason")))
{
    // The label stays empty unless the member is an object.
    if (const TJson *info = def.Find(QStringLiteral("suggestDisplayInfo")); info && info->IsObject())
        FDisplayInfo = TCainiaoGuoGuoHrefLabel(*info);
}

// The package count comes from the caller, not from the reply.
TGuoguoOrdersPreview::TGuoguoOrdersPreview(const TJson &def, int packageCount)
    : FPackageCount(packageCount), FCouponPrice(Fen(def, QStringLiteral("couponPrice"))),
      FWeightDescription(Text(def, QStringLiteral("estimationWeightDesc"))),
      FSenderAddress(Text(def, QStringLiteral("senderAddressDesc"))),
      FActualTotal(Fen(def, QStringLiteral("totalActualPrice"))), FOriginTotal(Fen(def, QStringLiteral("totalOriginPrice")))
{
    for (const TJson *item : Items(def, QStringLiteral("externalOrderFees.externalOrderFeeList")))
        FExternalFee.emplace_back(*item);
    // The pointer stays null for a member that is not an object as well, so readers must test it.
    if (const TJson *ad = def.Find(QStringLiteral("orderAdsDesc")); ad && ad->IsObject())
        FAdResource = std::make_shared<TCaiNiaoGuoGuoServiceAd>(*ad);
    for (const TJson *item : Items(def, QStringLiteral("orderBenefitDescs.orderViewDtoOrderBenefitItemList")))
        FBenefits.emplace_back(*item);
    if (const TJson *description = def.Find(QStringLiteral("orderPreviewDesc")); description && description->IsObject())
        FOrderDescription = TCainiaoGuoGuoHrefLabel(*description);
    // One pre-order per array element: an element that is not an object still gives an entry,
    // unsupported and with zero prices.
    for (const TJson *item : Items(def, QStringLiteral("preOrders.guoGuoPreOrderInfoList")))
        FPreOrders.emplace_back(*item);
}

// A reply without contractSigned reads as not signed.
TGuoGuoPrecheckResult::TGuoGuoPrecheckResult(const TJson &def)
    : FSigned(Flag(def, QStringLiteral("contractSigned"))), FSignUrl(Text(def, QStringLiteral("signPageForPc")))
{
}

TGuoGuoOrderStatus::TGuoGuoOrderStatus(const TJson &def)
    : FActualPrice(Fen(def, QStringLiteral("actualPrice"))), FCanCancel(Flag(def, QStringLiteral("canCancel"))),
      FCompanyCode(Text(def, QStringLiteral("cpCode"))), FExtendInfo(Text(def, QStringLiteral("extendInfo"))),
      FLpCode(Text(def, QStringLiteral("lpCode"))), FWaybillNo(Text(def, QStringLiteral("mailNo"))),
      FOrderStatus(Text(def, QStringLiteral("orderStatus"))),
      FStatusDescription(Text(def, QStringLiteral("orderStatusDesc"))), FOrderId(Text(def, QStringLiteral("tdOrderId"))),
      FWeight(Grams(def, QStringLiteral("weight")))
{
    // If this value is not an object, Text gives empty text for each courier field.
    const TJson &courier = def[QStringLiteral("courierInfo")];
    FCourier.Type = Text(courier, QStringLiteral("courierType"));
    FCourier.CompanyCode = Text(courier, QStringLiteral("cpCode"));
    FCourier.CompanyName = Text(courier, QStringLiteral("cpName"));
    FCourier.Name = Text(courier, QStringLiteral("name"));
    FCourier.Mobile = Text(courier, QStringLiteral("phoneNumber"));
}

TCouponItem::TCouponItem(const TJson &def)
    : FTitle(Text(def, QStringLiteral("title"))), FId(Text(def, QStringLiteral("couponId"))),
      FDescription(Text(def, QStringLiteral("description")))
{
    // An absent time stays a default TDateTime, and the parser sees only non-empty text.
    const auto time = [&def](const char *name) {
        const QString text = Text(def, QString::fromLatin1(name));
        return text.isEmpty() ? TDateTime() : TDateTime::Parse(text);
    };
    FCreateTime = time("gmtCreate");
    FExpireTime = time("invalidDate");
    FEffectiveTime = time("effectiveDate");
    // The amount is a decimal number of yuan.
    if (const TJson *amount = def.Find(QStringLiteral("amount")))
        FAmount = amount->IsNumber() ? Currency::FromDouble(amount->AsFloat())
                                     : Currency::Parse(amount->IsString() ? amount->StringValue() : QString(), Currency());
    // The order must match TCouponStatusItem, because the index becomes the bit that HasStatus
    // tests: "used" is at index 2 and gives 1 << 2 = 4, the bit of cisUsed. An unknown status
    // leaves the set empty.
    static const char *const names[] = {"new", "frozen", "used", "expired"};
    const QString status = Text(def, QStringLiteral("statusDesc"));
    for (quint8 i = 0; i < 4; ++i)
        if (status == QLatin1String(names[i]))
            FStatus = TCouponStatus(1u << i);
}

void TCaiNiaoGuoGuoPickupData::FromJson(const TJson &def, const TCompanyNameLookup &companyName)
{
    // Without a data object the method returns before any assignment, so earlier values survive.
    const TJson *data = def.IsObject() ? def.Find(QStringLiteral("data")) : nullptr;
    if (!data || !data->IsObject())
        return;
    FCheckCode = Text(*data, QStringLiteral("checkPackageCode"));
    FCompanyCode = Text(*data, QStringLiteral("cpCode"));
    // Calling an empty std::function would throw, so the lookup is optional. An unknown code keeps
    // the company name already held.
    if (companyName) {
        const QString name = companyName(FCompanyCode);
        if (!name.isEmpty())
            FCompanyName = name;
    }
    FGotCode = Text(*data, QStringLiteral("gotCode"));
    FWaybillNo = Text(*data, QStringLiteral("mailNo"));
    // Reset first, so that missing or unreadable print data leaves an empty object and not the
    // label of an earlier call.
    FPrintData = TJson::Object();
    const QString printData = Text(*data, QStringLiteral("printData"));
    if (!printData.isEmpty()) {
        // The print data is JSON inside a text member and needs a second parse. It goes into a
        // local value, so a failed parse cannot disturb the empty object set above.
        TJson parsed;
        if (parsed.TryParse(printData.toUtf8()))
            FPrintData = std::move(parsed);
    }
    FId = Text(*data, QStringLiteral("identity"));
    FOrderId = Text(*data, QStringLiteral("tdOrderId"));
    // Courier type and company code are not read here, unlike in TGuoGuoOrderStatus; the company
    // code is held in FCompanyCode.
    const TJson &courier = (*data)[QStringLiteral("courierInfo")];
    FCourier.CompanyName = Text(courier, QStringLiteral("cpName"));
    FCourier.Name = Text(courier, QStringLiteral("name"));
    FCourier.Mobile = Text(courier, QStringLiteral("phoneNumber"));
}
