// The parcel pickup's results as the panel reads them from Cainiao's JSON: the advertisement's link rule,
// the service name, benefit visibility, coupon and fee statuses, prices in fen and weights in grams, and
// the booking result an order carries.
#include "platform/pickup/guoguo_data.h"

#include <gtest/gtest.h>

namespace {

TJson Json(const char *text)
{
    return TJson::Parse(QByteArray(text));
}

TEST(GuoGuoData, AnAdvertisementWithoutLinksKeepsTheBenefitLinkItFirstAnswered)
{
    // Url() tries the resource link, then the copy link, then the benefit link, and an empty text
    // counts as missing. The first answer is kept in the object, so a benefit link set after that
    // call no longer changes it.
    TCainiaoGuoGuoAdResource ad(Json(R"({"resourceUrl":"","copyUrl":"","benefitUrl":"https://b/1","location":"bannerAdv"})"));
    EXPECT_EQ(ad.Url(), "https://b/1");
    ad.SetBenefitUrl("https://b/2");
    EXPECT_EQ(ad.Url(), "https://b/1");
    // These two use fresh objects, so no earlier answer interferes; each gives two links to show
    // which one goes first.
    EXPECT_EQ(TCainiaoGuoGuoAdResource(Json(R"({"copyUrl":"https://c","benefitUrl":"https://b"})")).Url(), "https://c");
    EXPECT_EQ(TCainiaoGuoGuoAdResource(Json(R"({"resourceUrl":"https://r","copyUrl":"https://c"})")).Url(), "https://r");
}

TEST(GuoGuoData, AServiceWithoutShortNameShowsItsDisplayName)
{
    // An empty short name is treated as missing, so the display name steps in.
    EXPECT_EQ(TCaiNiaoGuoGuoServiceItem(Json(R"({"showShortName":"","displayName":"商家寄件"})")).NameToShow(),
              QString::fromUtf8("商家寄件"));
    EXPECT_EQ(TCaiNiaoGuoGuoServiceItem(Json(R"({"showShortName":"裹裹","displayName":"商家寄件"})")).NameToShow(),
              QString::fromUtf8("裹裹"));
}

// One row of the table below; the name is printed on failure to tell which row broke.
struct TVisibilityCase {
    const char *name;
    const char *json;
    TItemVisiblity expected;
};

TEST(GuoGuoData, ABenefitIsShownOrHiddenOnlyWhenCainiaoSaysSo)
{
    // Only the two exact texts decide. Another text, a number or a missing member all end as
    // ivUnknown and none of them raises.
    const TVisibilityCase cases[] = {
        {"show", R"({"showCondition":"AlwaysShow"})", TItemVisiblity::ivAlwaysShow},
        {"hide", R"({"showCondition":"AlwaysHide"})", TItemVisiblity::ivAlwaysHide},
        {"other", R"({"showCondition":"Sometimes"})", TItemVisiblity::ivUnknown},
        {"number", R"({"showCondition":3})", TItemVisiblity::ivUnknown},
        {"missing", R"({})", TItemVisiblity::ivUnknown},
    };
    for (const TVisibilityCase &c : cases)
        EXPECT_EQ(TCaiNaioGuoGuoOrderBenefit(Json(c.json)).Visiblity(), c.expected) << c.name;
}

TEST(GuoGuoData, ACouponHasTheOneStatusItsTextNames)
{
    // A status is a set of bits in which the enum value is the bit position, so one status is 1
    // shifted by that value.
    EXPECT_EQ(TCouponItem(Json(R"({"statusDesc":"frozen"})")).Status(), TCouponStatus(1u << quint8(TCouponStatusItem::cisFrozen)));
    // The text is compared with its case. Unknown texts give the empty set, not an error.
    EXPECT_EQ(TCouponItem(Json(R"({"statusDesc":"FROZEN"})")).Status(), TCouponStatus(0));
    EXPECT_EQ(TCouponItem(Json(R"({"statusDesc":"gone"})")).Status(), TCouponStatus(0));
    // Raw currency counts ten-thousandths, so 2.5 is 25000. The coupon amount arrives in whole
    // units, unlike the fee price in the next test, where 250 fen give the same raw value.
    EXPECT_EQ(TCouponItem(Json(R"({"amount":2.5})")).Amount(), Currency::FromRaw(25000));
}

TEST(GuoGuoData, AFeeIsRemovedOnlyWhenMarkedSo)
{
    EXPECT_EQ(TGuoGuoExternalFee(Json(R"({"feeStatus":"Removed","feePrice":250})")).Status(), TExtendFeeStatus::fsRemoved);
    // The marker is case-sensitive too: "removed" in small letters leaves the fee as used.
    EXPECT_EQ(TGuoGuoExternalFee(Json(R"({"feeStatus":"removed"})")).Status(), TExtendFeeStatus::fsUsed);
    EXPECT_EQ(TGuoGuoExternalFee(Json(R"({"feePrice":250})")).Price(), Currency::FromRaw(25000));
}

TEST(GuoGuoData, PricesArriveInFenAndWeightsInGrams)
{
    const TGuoguoOrdersPreview preview(
        Json(R"({"totalOriginPrice":1234,"totalActualPrice":"1000","couponPrice":99,
                 "preOrders":{"guoGuoPreOrderInfoList":[{"canService":true,"estimateOriginPrice":1234,"packageId":7}]},
                 "orderAdsDesc":{"displayInfo":"ad","selectType":"AutoSelected","linkUrl":"https://a"}})"),
        3);
    // The count comes from the constructor's second argument, not from the JSON, whose list holds
    // a single package.
    EXPECT_EQ(preview.PackageCount(), 3);
    // 1234 fen are 12.34, which is 123400 in raw units: each fen is worth 100 of them.
    EXPECT_EQ(preview.OriginTotal(), Currency::FromRaw(123400));
    // A member of the wrong kind reads as 0.
    EXPECT_EQ(preview.ActualTotal(), Currency());
    ASSERT_EQ(preview.PreOrders().size(), 1u);
    EXPECT_EQ(preview.PreOrders()[0].OriginPrice(), Currency::FromRaw(123400));
    // A numeric id is turned into text, whereas the price given as text above is not turned into a
    // number.
    EXPECT_EQ(preview.PreOrders()[0].PackageId(), "7");
    // The advertisement is present only if the JSON has its member; the empty object below gives
    // none, so callers must test it before use.
    ASSERT_TRUE(preview.AdResource());
    EXPECT_TRUE(preview.AdResource()->AutoSelected());
    EXPECT_EQ(preview.AdResource()->Url(), "https://a");
    EXPECT_FALSE(TGuoguoOrdersPreview(Json("{}"), 0).AdResource());

    const TGuoGuoOrderStatus status(Json(R"({"weight":1500,"actualPrice":900,"courierInfo":{"name":"王","phoneNumber":"139"}})"));
    // 1500 grams are reported as 1.5 kilograms, and 900 fen as 9 whole units.
    EXPECT_DOUBLE_EQ(status.Weight(), 1.5);
    EXPECT_EQ(status.ActualPrice(), Currency::FromInt(9));
    EXPECT_EQ(status.Courier().Mobile, "139");
}

TEST(GuoGuoData, TheBookingResultTakesTheCourierTablesNameAndParsesThePrintData)
{
    TCaiNiaoGuoGuoPickupData data;
    // An answer without "data" needs no company lookup, so a null function is accepted. The print
    // data is still an object, which lets readers ask for names without a check.
    data.FromJson(Json(R"({"identity":"7"})"), nullptr);
    EXPECT_TRUE(data.GetWaybillNo().isEmpty());
    EXPECT_TRUE(data.GetPrintData().IsObject());

    // The print data is JSON inside a JSON string and is parsed a second time. The company name is
    // not in the answer: it comes from the function, asked with the company code.
    data.FromJson(Json(R"({"data":{"mailNo":"YT1","cpCode":"YTO","gotCode":"1234","checkPackageCode":"12","tdOrderId":"88",
                                   "printData":"{\"waybillCode\":\"YT1\"}","courierInfo":{"name":"王师傅"}}})"),
                  [](const QString &code) { return code == u"YTO" ? QString::fromUtf8("圆通速递") : QString(); });
    EXPECT_EQ(data.GetWaybillNo(), "YT1");
    EXPECT_EQ(data.GetCompanyName(), QString::fromUtf8("圆通速递"));
    EXPECT_EQ(data.GetPrintData().ValueByName("waybillCode"), "YT1");
    EXPECT_EQ(data.GetCourier().Name, QString::fromUtf8("王师傅"));

    // An unknown company keeps the name it had.
    data.FromJson(Json(R"({"data":{"cpCode":"ZZZ","printData":"not json"}})"), [](const QString &) { return QString(); });
    EXPECT_EQ(data.GetCompanyName(), QString::fromUtf8("圆通速递"));
    // Print data that cannot be parsed also ends as an object, and the call does not raise.
    EXPECT_TRUE(data.GetPrintData().IsObject());
}

} // namespace
