// A JD shop's calls against vendor-sim: JD's error rule, the seller and its return address, the buyers'
// numbers, the search form of a mobile in every JD shop, the receiver search and the merge check (on both
// backends, the order numbers bound).
#include "jd_db_sim_test.h"
#include "platform/areas/contact_data.h"

#include <gtest/gtest.h>

namespace {

// Runs a JD shop's calls against the simulator and checks both what comes back and what was sent.
// The tests seed answers or errors in the simulator's state, call the shop or the platform
// service, then read the request log, which the fixture empties at the start so that the counts
// cover only the test's own calls. The merge tests also need a database, since a local attribute
// of the orders can settle the answer before JD is asked.
struct TErrorCase {
    const char *name;
    const char *error;  // the simulator's "errors" entry for the method
    int code;           // the domain error's code; 0: the call succeeds
    const char *message;
};

// An entry with "times":1 fails one call and lets the next succeed. The code 10001 comes out as
// -110001, that is -100000 - 10001, while 66 and 500 keep their value. A failure can also arrive
// as a resultCode in the response rather than as an error code, and it must raise the same kind of
// exception.
const TErrorCase ErrorCases[] = {
    {"LargeCodesMoveBelowTheInternalOnes", R"({"code":"10001","zh_desc":"系统繁忙","times":1})", -110001,
     "JingdongSellerVenderInfoGet 请求失败：系统繁忙"},
    {"SmallCodesStay", R"({"code":"66","zh_desc":"缺少参数","times":1})", 66, "JingdongSellerVenderInfoGet 请求失败：缺少参数"},
    {"ABusinessFailureInsideASuccessfulResponse", R"({"resultCode":500,"zh_desc":"商家不存在","times":1})", 500,
     "JingdongSellerVenderInfoGet 请求失败：商家不存在"},
    {"FlowControlIsTriedAgain", R"({"code":"-8","zh_desc":"调用过于频繁","times":1})", 0, ""},
};

class JdErrorRuleTest : public JdShopSimTest, public testing::WithParamInterface<TErrorCase> {};

TEST_P(JdErrorRuleTest, RaisesTheMappedCodeWithTheMethodAndJdsMessage)
{
    const TErrorCase &c = GetParam();
    SetJd(QStringLiteral("errors.JingdongSellerVenderInfoGet"), TJson::Parse(QByteArray(c.error)));
    // The clock is declared before its override, so it is destroyed after it and the override
    // never refers to a dead clock.
    TManualClock clock;
    TClockOverride installed(clock);
    if (c.code == 0) {
        EXPECT_EQ(shop->GetPlatformAccountId(), SimJd::VenderId);
        // Two requests for one call: the first got the -8, the second the answer, and the caller
        // saw no error.
        EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongSellerVenderInfoGet")), 2);
        return;
    }
    try {
        shop->GetPlatformAccountId();
        FAIL() << "no error raised";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), c.code);
        EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
    }
    // Unlike flow control, these errors are not tried again: one request, then the exception.
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongSellerVenderInfoGet")), 1);
    // Nothing was read: the next call asks again.
    EXPECT_EQ(shop->GetPlatformAccountId(), SimJd::VenderId);
}

INSTANTIATE_TEST_SUITE_P(Table, JdErrorRuleTest, testing::ValuesIn(ErrorCases),
                         [](const testing::TestParamInfo<TErrorCase> &i) { return std::string(i.param.name); });

TEST_F(JdShopSimTest, AShopWithoutIdCallsNothing)
{
    // The new shop is given no id here, in contrast to the fixture's shop, so Refresh has to stop
    // with -104 before it sends a request.
    const auto fresh = std::dynamic_pointer_cast<TJDShopItem>(TJDPlatformService::Instance()->GetShopService()->Add());
    try {
        fresh->Refresh();
        FAIL();
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), -104);
        EXPECT_EQ(e.Message(), QStringLiteral("店铺未授权或授权已过期，请重新授权"));
    }
    EXPECT_TRUE(sim.Requests().isEmpty());
}

TEST_F(JdShopSimTest, RefreshReadsTheSellerTheShopAndTheDefaultReturnAddress)
{
    shop->Refresh();
    EXPECT_EQ(shop->GetPlatformAccountId(), SimJd::VenderId);
    EXPECT_EQ(shop->GetName(), QString::fromUtf8(SimJd::ShopName));
    EXPECT_EQ(shop->ShopId(), QString::fromLatin1(SimJd::JdShopId));
    EXPECT_EQ(shop->MainCategory(), 1315);
    EXPECT_EQ(shop->GetShopUrl(), QStringLiteral("https://mall.jd.com/index-1000502.html"));
    // The default address, whose phone is a mobile written in groups.
    TContactData &seller = shop->GetSeller();
    EXPECT_EQ(seller.Name(), QStringLiteral("京店长"));
    // The number keeps the blanks it was written with; they must not make it count as a landline
    // and end up in Phone.
    EXPECT_EQ(seller.Mobile(), QStringLiteral("138 0013 8000"));
    EXPECT_TRUE(seller.Phone().isEmpty());
    EXPECT_EQ(seller.PostCode(), "310012");
    EXPECT_EQ(seller.Address(), QStringLiteral("浙江省杭州市西湖区文三路 2 号"));
    // A shop address stored by the seller stays.
    shop->SetShopUrl(QStringLiteral("https://shop.example/jd"));
    EXPECT_EQ(shop->GetShopUrl(), "https://shop.example/jd");

    // A landline with its area code goes to the phone.
    sim.WithState([](TSimState &state) {
        // Moves the default flag from the second address to the first, so the next Refresh has to
        // pick the other contact.
        TJson &addresses = state.data.ForcePath(QStringLiteral("jd.shops.502.addresses"));
        addresses.ItemAt(0).Set("defaultAddressFlag", true);
        addresses.ItemAt(1).Set("defaultAddressFlag", false);
    });
    shop->Refresh();
    // The reference taken before the second Refresh is still the one read, so the contact is
    // updated in place. Mobile has to be emptied as well, or the number of the former default
    // address would stay beside the new landline.
    EXPECT_EQ(seller.Phone(), "021-66668888");
    EXPECT_TRUE(seller.Mobile().isEmpty());
    EXPECT_EQ(seller.Name(), QStringLiteral("京仓管"));
}

TEST_F(JdShopSimTest, BuyersNumbersComeOnePerOrderAndAMissingOneStaysEmpty)
{
    // Order 3002 is left out of the seeded numbers on purpose.
    SetJd(QStringLiteral("shops.502.numbers"), TJson::Parse(QByteArray(
        R"({"3001":{"customerPhone":"0571-1234567","consMobilePhone":"13900000001"},"3003":{"customerPhone":"","consMobilePhone":"13900000003"}})")));
    // Results go by position, not by what JD returned: three ids give three entries, and the one
    // for 3002 is empty instead of moving 3003 up to index 1.
    const std::vector<TPhoneAndMobile> numbers = shop->DecryptPhoneAndMobiles({"3001", "3002", "3003"});
    ASSERT_EQ(numbers.size(), 3u);
    EXPECT_EQ(numbers[0].Phone, "0571-1234567");
    EXPECT_EQ(numbers[0].Mobile, "13900000001");
    EXPECT_TRUE(numbers[1].Phone.isEmpty() && numbers[1].Mobile.isEmpty());
    EXPECT_EQ(numbers[2].Mobile, "13900000003");
    // One call for all, the ids as texts.
    const TJson sent = Sent("JingdongPopOrderGetmobilelist");
    EXPECT_EQ(sent.ValueByName("appName"), QStringLiteral("Velmora软件"));
    ASSERT_EQ(sent["orderId"].Count(), 3);
    EXPECT_TRUE(sent["orderId"][0].IsString());
    EXPECT_EQ(shop->DecryptPhoneAndMobile(QStringLiteral("3003")).Mobile, "13900000003");
    EXPECT_EQ(shop->GetUserNickname(QStringLiteral("jd_abc")), QStringLiteral("京东买家_jd_abc"));
}

TEST_F(JdShopSimTest, TheMobileSearchAsksEveryClientJdShop)
{
    // Passing false for clearFirst keeps the shops already in the list, so three are registered by
    // the time of the search.
    const auto second = AddSimJdShop(SimJd::ShopId, QStringLiteral("第二个京东店"), false);
    const auto foreign = AddSimJdShop(SimJd::ShopId, QStringLiteral("别的电脑的店"), false);
    foreign->SetIsClient(false);
    const auto pairs = TJDPlatformService::Instance()->GetMobileSearch(QStringLiteral("13800138000"));
    // Three shops but two pairs: the one with SetIsClient(false) is passed over, and the pairs
    // keep the order in which the shops were added.
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].first, shop);
    EXPECT_EQ(pairs[1].first, second);
    EXPECT_FALSE(pairs[0].second.isEmpty());
    EXPECT_EQ(pairs[0].second, shop->EncryptMobile(QStringLiteral("13800138000")));
    // A shop whose call fails is left out.
    SetJd(QStringLiteral("errors.JingdongPopOrderEncryptMobileNum"), TJson::Parse(QByteArray(R"({"code":"19","zh_desc":"过期","times":1})")));
    // The seeded error hits one call only, so one of the two shops drops out and the other still
    // gets its search form.
    EXPECT_EQ(TJDPlatformService::Instance()->GetMobileSearch(QStringLiteral("13800138000")).size(), 1u);
}

TEST_F(JdShopSimTest, TheReceiverSearchSendsEachValueAloneAndListsAnOrderOnce)
{
    SetJd(QStringLiteral("shops.502.receivers"), TJson::Parse(QByteArray(R"([
        {"orderId":"5001","name":"张三","mobile":"13900000001","created":"2026-01-04 10:00:00"},
        {"orderId":"5002","name":"张三","mobile":"13900000002","created":"2026-01-04 11:00:00"},
        {"orderId":"5003","name":"李四","mobile":"13900000001","created":"2026-01-04 12:00:00"},
        {"orderId":"5004","name":"张三","mobile":"13900000001","created":"2025-01-01 12:00:00"}])")));
    const TDateTime start = TDateTime::Parse(QStringLiteral("2026-01-01 00:00:00"));
    const TDateTime stop = TDateTime::Parse(QStringLiteral("2026-01-05 00:00:00"));
    // The name finds 5001 and 5002, the mobile 5001 and 5003. The lists are joined, not
    // intersected, and 5001 is kept once. Order 5004 matches both values but was created in 2025,
    // before the start of the range.
    const QStringList found = shop->SearchByReceiver(QStringLiteral("张三"), QStringLiteral("13900000001"), start, stop, QString(), QString());
    EXPECT_EQ(found, (QStringList{"5001", "5002", "5003"}));
    const QList<TJson> calls = SimJdCalls(sim, QStringLiteral("JingdongJosOrderOidSearch"));
    // One call per value: a request with both name and mobile would be a different search, so each
    // must lack the other's field.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[0]["request"].ValueByName("receiverName"), QStringLiteral("张三"));
    EXPECT_FALSE(calls[0]["request"].Contains("receiverMobile"));
    EXPECT_EQ(calls[1]["request"].ValueByName("receiverMobile"), "13900000001");
    EXPECT_FALSE(calls[1]["request"].Contains("receiverName"));
    EXPECT_EQ(calls[0]["request"].ValueByName("sceneId"), "1002");
    EXPECT_EQ(calls[0]["request"].ValueByName("startDate"), "2026-01-01 00:00:00");

    const QStringList both = shop->SearchByReceivers({TReceiverSearch::Create(start, stop, QStringLiteral("李四"), QString(), QString(), QString()),
                                                      TReceiverSearch::Create(start, stop, QString(), QStringLiteral("13900000002"), QString(), QString())});
    // The result follows the order of the searches, not the order numbers or times: 李四 gives 5003
    // first, then the mobile gives 5002.
    EXPECT_EQ(both, (QStringList{"5003", "5002"}));
}

TEST_F(JdShopSimTest, TheRelaysAreNeverUsed)
{
    try {
        shop->GetSignedCommonParams(QStringLiteral("a=1"));
        FAIL();
    } catch (const EShopException &e) {
        // The method must refuse with -98 instead of returning parameters.
        EXPECT_EQ(e.Code(), -98);
    }
}

// The merge check on both backends: the door-delivery values of the local orders, then JD's groups.
class JdMergeTest : public JdDbSimTest {
protected:
    void SetUp() override
    {
        JdDbSimTest::SetUp();
        // A skip in the base SetUp returns only from that function, so this one has to stop by
        // itself before it uses the database.
        if (IsSkipped())
            return;
        // The values are 1 for big, 2 for small and 3 for none. In the last key the doubled quotes
        // are SQL escapes; the stored key is x' OR type_id=302 OR '1'='1.
        Exec("INSERT INTO top_attrs (src_table, src_key, type_id, val) VALUES "
             "('top_trade', 'big', 302, '1'), ('top_trade', 'small', 302, '2'), ('top_trade', 'none', 302, '3'), "
             "('top_trade', 'x'' OR type_id=302 OR ''1''=''1', 302, '3')");
    }
};

TEST_P(JdMergeTest, BigAndSmallDoorDeliveriesNeverMergeAndJdDecidesForBuyerKeys)
{
    // Equal buyer keys do not help: the values 1 and 2 together refuse the merge locally, which is
    // why the request count stays 0.
    EXPECT_FALSE(shop->CanMerge({{"big", "oaid-1"}, {"small", "oaid-1"}}));
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongJosOrderOaidMerge")), 0);
    // 1 and 3 go on; without buyer keys JD is not asked.
    EXPECT_TRUE(shop->CanMerge({{"big", ""}, {"none", ""}}));
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongJosOrderOaidMerge")), 0);
    // One group: mergeable; two groups: not.
    EXPECT_TRUE(shop->CanMerge({{"big", "oaid-1"}, {"none", "oaid-1"}}));
    EXPECT_FALSE(shop->CanMerge({{"big", "oaid-1"}, {"none", "oaid-2"}}));
    // Only the last two checks reached JD: their values 1 and 3 are compatible and their orders
    // have buyer keys.
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongJosOrderOaidMerge")), 2);
    const TJson sent = sim.RequestsFor(QStringLiteral("JingdongJosOrderOaidMerge")).last().params;
    EXPECT_EQ(sent["request"]["mergeList"][1].ValueByName("oaid"), "oaid-2");
    // An order number is a value: the quote in it matches its own row, no other.
    EXPECT_FALSE(shop->CanMerge({{"x' OR type_id=302 OR '1'='1", ""}, {"big", ""}, {"small", ""}}));
    // The quoted number has the value 3 and goes with big's 1. Were its text run as SQL, the
    // condition would match small's row too, and its 2 would turn this into a refusal.
    EXPECT_TRUE(shop->CanMerge({{"x' OR type_id=302 OR '1'='1", ""}, {"big", ""}}));
}

VELMORA_DB_TEST_SUITE(JdMergeTest);

} // namespace
