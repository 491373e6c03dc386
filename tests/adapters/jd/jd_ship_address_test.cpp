// JD's area ids of addresses against vendor-sim's area tree (built from the division data as JD names its
// places): the seller's own addresses first, the short and the full names alike, a municipality's districts
// right below it, a township given with its street, what is not found, and a tree that is fetched again
// without gaining entries twice.
#include "adapters/jd/jd_ship_address.h"
#include "area_tree_support.h"
#include "jd_sim_shop.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

namespace {

// Looks up JD area ids from address texts and checks both the ids and the requests they cost. The
// fixture puts an area tree in place, then a simulated shop, and takes the shop's address list as
// the entry point. The parameterised test runs one table row through the lookup twice, so the
// second pass shows what the cached tree can answer. The plain tests use the same fixture to read
// the cached tree and the seller's stored addresses.
struct TAreaCase {
    const char *name;
    const char *province, *city, *county, *detail;
    int provinceId, cityId, countyId, townId;
    const char *townName;
};

// An id of -1 means that level was not found, yet it need not end the search: the municipality row
// has city -1 and still county 310115. The last row differs from the first only in its empty
// detail, and that is enough to get the seller's own ids (15, 1213, 3411, 59185) rather than those
// of the tree.
const TAreaCase AreaCases[] = {
    {"FullNamesWithATownshipAndItsStreet", "浙江省", "杭州市", "西湖区", "转塘街道象山路 9 号", 330000, 330100, 330106, 330106010,
     "转塘街道"},
    {"ShortNames", "浙江", "杭州", "西湖", "转塘街道", 330000, 330100, 330106, 330106010, "转塘街道"},
    {"AMunicipalitysDistrictIsRightBelowIt", "上海市", "上海市", "浦东新区", "", 310000, -1, 310115, -1, ""},
    {"AStreetThatIsNoTownship", "浙江省", "杭州市", "西湖区", "象山路 9 号", 330000, 330100, 330106, -1, ""},
    {"AnUnknownCountyStopsThere", "浙江省", "杭州市", "不存在区", "转塘街道", 330000, 330100, -1, -1, ""},
    {"AnUnknownProvinceFindsNothing", "火星省", "杭州市", "西湖区", "", -1, -1, -1, -1, ""},
    // The seller's own address of that county on JD, with JD's ids for it.
    {"TheSellersOwnAddressWithoutDetail", "浙江省", "杭州市", "西湖区", "", 15, 1213, 3411, 59185, ""},
};

class JdAreaIdsTest : public JdShopSimTest, public testing::WithParamInterface<TAreaCase> {
protected:
    void SetUp() override
    {
        tree = FullAreaTree();
        if (!tree)
            GTEST_SKIP() << "the division data set is not unpacked (scripts/setup)";
        // The tree goes in before the simulator is set up and comes out after it is torn down, so
        // TearDown undoes the steps in reverse.
        scope = std::make_unique<TAreaRootScope>(tree);
        JdShopSimTest::SetUp();
        addresses = Supports<IJdShipAddressList>(shop);
        ASSERT_TRUE(addresses);
    }
    void TearDown() override
    {
        addresses.reset();
        JdShopSimTest::TearDown();
        scope.reset();
    }
    // Adds up the requests of the four area levels, so an unchanged total between two points means
    // no level was fetched.
    int Fetches() const
    {
        int count = 0;
        for (const char *method : {"JingdongAreasProvinceGet", "JingdongAreasCityGet", "JingdongAreasCountyGet", "JingdongAreasTownGet"})
            count += sim.CountFor(QString::fromLatin1(method));
        return count;
    }

    TAreaItemPtr tree;
    std::unique_ptr<TAreaRootScope> scope;
    IJdShipAddressListPtr addresses;
};

TEST_P(JdAreaIdsTest, TheIdsOfTheAddress)
{
    const TAreaCase &c = GetParam();
    const IJdAreaIdListPtr ids = addresses->FindAreaIds(QString::fromUtf8(c.province), QString::fromUtf8(c.city),
                                                        QString::fromUtf8(c.county), QString::fromUtf8(c.detail));
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->GetProvince().Id, c.provinceId);
    EXPECT_EQ(ids->GetCity().Id, c.cityId);
    EXPECT_EQ(ids->GetCounty().Id, c.countyId);
    EXPECT_EQ(ids->GetTownship().Id, c.townId);
    // The seller's own township 59185 has no name in the table, so only tree ids such as 330106010
    // are compared by name.
    if (c.townId > 100000) {
        EXPECT_EQ(ids->GetTownship().Name, QString::fromUtf8(c.townName));
    }
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongVenderShipaddressQuery")), 1);
    // Asked again, the tree answers what it has: a level found needs no call.
    const int fetched = Fetches();
    const IJdAreaIdListPtr again = addresses->FindAreaIds(QString::fromUtf8(c.province), QString::fromUtf8(c.city),
                                                          QString::fromUtf8(c.county), QString::fromUtf8(c.detail));
    EXPECT_EQ(again->GetTownship().Id, c.townId);
    EXPECT_EQ(again->GetCounty().Id, c.countyId);
    // A miss may be fetched again, so the count must hold only where the search ended in a hit: a
    // township found, or a county found with no detail to look further for.
    if (c.townId > 0 || (QString::fromUtf8(c.detail).isEmpty() && c.countyId > 0)) {
        EXPECT_EQ(Fetches(), fetched);
    }
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongVenderShipaddressQuery")), 1) << "the seller's addresses are read once";
}

INSTANTIATE_TEST_SUITE_P(Cases, JdAreaIdsTest, testing::ValuesIn(AreaCases),
                         [](const testing::TestParamInfo<TAreaCase> &i) { return std::string(i.param.name); });

using JdAreaTreeTest = JdAreaIdsTest;

// GetParam must not be called here: a TEST_F has no table row, although the fixture also serves
// the parameterised test.
TEST_F(JdAreaTreeTest, AMissFetchesAgainButTheTreeHoldsEveryPlaceOnce)
{
    const QString street = QStringLiteral("象山路 9 号");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(addresses->FindAreaIds(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("西湖区"), street)->GetTownship().Id,
                  -1);
    EXPECT_EQ(sim.CountFor(QStringLiteral("JingdongAreasTownGet")), 3);
    const auto platform = TJDPlatformService::Instance();
    // The lock must last to the end of the test, because towns and provinces are references into
    // the shared cache.
    std::lock_guard lock(platform->AreaCacheLock());
    const TJson &towns = platform->AreaCache()["items"][QStringLiteral("浙江")]["items"][QStringLiteral("杭州市")]["items"]
                                                [QStringLiteral("西湖区")]["items"];
    EXPECT_EQ(towns.Count(), 12) << "the county's twelve townships, each once";
    const TJson &provinces = platform->AreaCache()["items"];
    EXPECT_EQ(provinces.Count(), 31);
}

TEST_F(JdAreaTreeTest, TheSellersAddressesReadWithTheirIdsAndTimes)
{
    addresses->Load();
    ASSERT_EQ(addresses->GetCount(), 2);
    const IJdShipAddressPtr first = addresses->GetItems(0);
    EXPECT_EQ(first->GetId(), 3101);
    EXPECT_EQ(first->GetContactName(), QStringLiteral("京仓管"));
    EXPECT_EQ(first->GetPostCode(), "201203");
    EXPECT_EQ(first->GetAreaId()->GetProvince().Id, 2);
    EXPECT_EQ(first->GetAreaId()->GetTownship().Id, 0);
    EXPECT_EQ(first->GetAreaId()->GetProvince().Name, QStringLiteral("上海市")) << "the province of its own address text";
    EXPECT_EQ(addresses->GetDefault()->GetId(), 3102);
    // 1767312000000 ms is 2026-01-02 00:00 UTC; the conversion to local time keeps the expectation
    // right in whatever zone the test runs.
    EXPECT_EQ(addresses->GetDefault()->GetModifiedTime(),
              TDateTime::FromQDateTime(QDateTime::fromMSecsSinceEpoch(1767312000000LL, QTimeZone::utc()).toLocalTime()));
    // Index 2 is one past the two addresses and gives a null pointer, not an exception.
    EXPECT_FALSE(addresses->GetItems(2));
    EXPECT_EQ(addresses->GetDefault()->GetAddressEx().County(), QStringLiteral("西湖区"));
}

} // namespace
