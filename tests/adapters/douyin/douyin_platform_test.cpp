// The Douyin platform's tables: error numbers, after-sale and order status codes, couriers, order types,
// extended attributes, the privacy tail and the cipher's search field.
#include "adapters/douyin/douyin_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/model/shop_exception.h"
#include "runtime/json.h"

#include <gtest/gtest.h>

namespace {

// Checks the static decoders of TDouyinService and the lists the registered platform offers:
// couriers, order types and attributes. The fixture registers the platform before each test;
// afterwards it clears the shared service list and then unregisters the platform, so the next test
// starts afresh. The tests for errors, after-sale records and order status walk tables and print
// the failing row's input, so one wrong row does not hide the rows after it. None of the tests
// adds a shop, which is why the last one can check what key lookup and receiver search give
// without one.
class DouyinPlatformTest : public testing::Test {
protected:
    void SetUp() override { RegisterDouyinPlatform(); }
    void TearDown() override
    {
        ShopPlatformServices().Clear();
        UnregisterDouyinPlatform();
    }
};

TJson Reply(const char *json) { return TJson::Parse(QByteArray(json)); }

} // namespace

TEST_F(DouyinPlatformTest, ErrorNumbersConvertToTheSystemsCodes)
{
    // Several numbers may share one code: 1 and 302 both give -3, 301 and 12 both give -2. The
    // unlisted 500 gives -100000 - 500 = -100500, so the original number can still be read from
    // the result. A reply without err_no is an error too, even if it has a message.
    const struct {
        const char *reply;
        int code;
    } cases[] = {
        {R"({"err_no":0})", 0},      {R"({"err_no":1})", -3},   {R"({"err_no":302})", -3}, {R"({"err_no":3})", -1},
        {R"({"err_no":301})", -2},   {R"({"err_no":12})", -2},  {R"({"err_no":6})", -6},   {R"({"err_no":8})", -15},
        {R"({"err_no":9})", -8},     {R"({"err_no":10})", -7},  {R"({"err_no":500})", -100500},
        {R"({"message":"x"})", -99984},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TDouyinService::ConvertErrorCode(Reply(c.reply)), c.code) << c.reply;
}

TEST_F(DouyinPlatformTest, AfterSaleRecordsUpdateOnlyWhatTheirRulesSet)
{
    // The expected values must be read against the starting values set in the loop. Type 2 alone
    // changes nothing, status 27 resets the refund and its step but keeps the order's status, and
    // type 2 with refund status 0 and status 7 closes the order while its refund is still running.
    const struct {
        const char *record;
        TOrderStatus status;
        TRefundStatus refund;
        TRefundStep step;
    } cases[] = {
        {R"({"afterSaleType":3,"afterSaleStatus":12})", osAfterSign, TRefundStatus::rsDone, TRefundStep::rsSuccess},
        {R"({"afterSaleType":2})", osAfterPay, TRefundStatus::rsInServicing, TRefundStep::rsAccept},
        {R"({"afterSaleType":2,"refundStatus":0,"afterSaleStatus":7})", osClosed, TRefundStatus::rsInRefunding, TRefundStep::rsRefunding},
        {R"({"afterSaleStatus":27})", osAfterPay, TRefundStatus::rsNone, TRefundStep::rsUnknown},
        {R"({"afterSaleStatus":13})", osAfterPay, TRefundStatus::rsInRefunding, TRefundStep::rsSellerSent},
    };
    for (const auto &c : cases) {
        // The decoder takes these three by reference and leaves alone what its rules do not set,
        // so they are set anew for each record; otherwise one row's result would leak into the
        // next.
        TOrderStatus status = osAfterPay;
        TRefundStatus refund = TRefundStatus::rsInServicing;
        TRefundStep step = TRefundStep::rsAccept;
        TDouyinService::DecodeAfterSaleStatus(Reply(c.record), status, refund, step);
        EXPECT_EQ(status, c.status) << c.record;
        EXPECT_EQ(refund, c.refund) << c.record;
        EXPECT_EQ(step, c.step) << c.record;
    }
}

TEST_F(DouyinPlatformTest, OrderStatusCodesGiveTheThreeValues)
{
    // Neighbouring results differ in one value only: 21 and 32 both close the order with a
    // successful step, but the refund is done for 21 and still running for 32. Code 50 gives
    // osUnknown with no refund.
    const struct {
        int code;
        TOrderStatus status;
        TRefundStatus refund;
        TRefundStep step;
    } cases[] = {
        {1, osBeforePay, TRefundStatus::rsNone, TRefundStep::rsUnknown},
        {2, osAfterPay, TRefundStatus::rsNone, TRefundStep::rsUnknown},
        {4, osCancel, TRefundStatus::rsDone, TRefundStep::rsUnknown},
        {23, osAfterPay, TRefundStatus::rsInServicing, TRefundStep::rsRequire},
        {37, osAfterPay, TRefundStatus::rsDone, TRefundStep::rsReject},
        {34, osAfterPay, TRefundStatus::rsInRefunding, TRefundStep::rsPlatProcessing},
        {21, osClosed, TRefundStatus::rsDone, TRefundStep::rsSuccess},
        {32, osClosed, TRefundStatus::rsInRefunding, TRefundStep::rsSuccess},
        {101, osPartSent, TRefundStatus::rsNone, TRefundStep::rsUnknown},
        {105, osLocked, TRefundStatus::rsNone, TRefundStep::rsUnknown},
        {50, osUnknown, TRefundStatus::rsNone, TRefundStep::rsUnknown},
    };
    for (const auto &c : cases) {
        // All three values come back in one struct, so unlike the after-sale decoder nothing of an
        // earlier status is kept.
        const TDouyinStatus s = TDouyinService::StatusOfCode(c.code);
        EXPECT_EQ(s.Status, c.status) << c.code;
        EXPECT_EQ(s.Refund, c.refund) << c.code;
        EXPECT_EQ(s.Step, c.step) << c.code;
    }
}

TEST_F(DouyinPlatformTest, CouriersAreFoundByTheirCodesAndAliasesWithTheirRanges)
{
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(QStringLiteral("Dou"));
    // A missing platform stops the test here, because the pointer is used right below.
    ASSERT_TRUE(platform);
    EXPECT_EQ(platform->GetName(), QStringLiteral("抖音小店"));
    const ILogisticsServicePtr couriers = platform->GetLogisticsService();
    ASSERT_EQ(couriers->GetCount(), TDouyinLogisticsService::CourierCount);
    const ILogisticsCompanyPtr yto = couriers->Find(QStringLiteral("YUANTONG"));
    ASSERT_TRUE(yto);
    EXPECT_EQ(yto->GetId(), 7);
    EXPECT_EQ(couriers->Find(QStringLiteral("ZGYZZHDD"))->GetId(), 19);
    EXPECT_EQ(couriers->Find(QStringLiteral("CN7000001003751"))->GetId(), 397);
    // The range check is a separate interface that a courier may implement, reached by a cast. Its
    // result is a bit mask: 0b0111 for courier 12, 0b1111 with a fourth bit for 17. Courier 10
    // implements the interface too but supports none, giving 0.
    const auto sf = std::dynamic_pointer_cast<IDouyinRangeCheck>(couriers->ById(12));
    ASSERT_TRUE(sf);
    EXPECT_EQ(sf->GetSupportTypes(), 0b0111);
    EXPECT_EQ(std::dynamic_pointer_cast<IDouyinRangeCheck>(couriers->ById(17))->GetSupportTypes(), 0b1111);
    EXPECT_EQ(std::dynamic_pointer_cast<IDouyinRangeCheck>(couriers->ById(10))->GetSupportTypes(), 0);
    EXPECT_EQ(platform->GetOrderTypes()->GetCount(), 12);
    // Masking with 0x80 checks this one feature bit and lets the others vary.
    EXPECT_EQ(platform->GetFeatures() & 0x80, 0x80);
}

TEST_F(DouyinPlatformTest, AttributesShowTheirValues)
{
    const auto attrs = DouyinExtAttrs();
    ASSERT_EQ(attrs->GetCount(), 8);
    // An unknown id shows as "(none)", so a missing attribute fails the comparison and cannot be
    // mistaken for one whose display text is empty.
    const auto shown = [&](int id, const char *value) {
        const IItemAttrPtr attr = attrs->ItemById(id);
        return attr ? attr->GetDisplayValue(QString::fromUtf8(value)) : QStringLiteral("(none)");
    };
    // A commission source may have an empty text: "3" shows nothing, while "11" shows its label.
    EXPECT_EQ(shown(DouyinAttr::CommissionSource, "3"), QString());
    EXPECT_EQ(shown(DouyinAttr::CommissionSource, "11"), QStringLiteral("免费-微头条"));
    // "1" marks a partly shipped order.
    EXPECT_EQ(shown(DouyinAttr::PartlyShipped, "1"), QStringLiteral("是"));
    EXPECT_EQ(shown(DouyinAttr::PartlyShipped, "0"), QStringLiteral("否"));
    // This attribute shows yes even for "x", whereas the partly shipped one tells "1" from "0".
    EXPECT_EQ(shown(DouyinAttr::CourierOption, "x"), QStringLiteral("是"));
    EXPECT_EQ(attrs->ItemById(DouyinAttr::UrgeCount)->GetFieldName(), QStringLiteral("urgeCnt"));
    EXPECT_EQ(attrs->ItemById(DouyinAttr::HomeDelivery)->GetFieldName(), QStringLiteral("sug_home_deliver"));
}

TEST_F(DouyinPlatformTest, PrivacyTailsAndSearchFields)
{
    EXPECT_EQ(TDouyinService::DecodePrivacyTail(QStringLiteral("13800001111-1234")), QStringLiteral("1234"));
    // Without a dash the whole number comes back, so a result that is not empty does not prove
    // that the phone had a tail.
    EXPECT_EQ(TDouyinService::DecodePrivacyTail(QStringLiteral("13800001111")), QStringLiteral("13800001111"));
    // The search value is the part between the first two # signs, here "abc" out of "#abc#def#".
    // In the form that starts with "$ " it is the text after that mark.
    EXPECT_EQ(TDouyinService::DecodeSearchValue(QStringLiteral("#abc#def#")), QStringLiteral("abc"));
    EXPECT_EQ(TDouyinService::DecodeSearchValue(QString()), QString());
    EXPECT_EQ(TDouyinService::DecodeSearchValue(QStringLiteral("$ rest")), QStringLiteral("rest"));
    const auto tails = std::dynamic_pointer_cast<IPrivacyTailService>(TDouyinService::Instance());
    ASSERT_TRUE(tails);
    EXPECT_TRUE(tails->IsPrivacyPhone(QStringLiteral("13800001111-1234")));
    // One value still gives one list entry, an empty one when there is no shop to encrypt it;
    // callers must not take a filled list for a usable key.
    EXPECT_EQ(TDouyinService::GetSearchKey(QStringLiteral("王"), TOrderEncryptPart::epName), QStringList{QString()});
    // With no Douyin shop nothing is searched.
    EXPECT_TRUE(TDouyinService::SearchByReceiver(QStringLiteral("王"), QString()).isEmpty());
    EXPECT_THROW(TDouyinService::Instance()->SignUrl(QStringLiteral("x")), EShopException);
}
