/*
 * Checks the area tree from single nodes up to whole addresses: the level read from a code,
 * shortened names, lookups by code and name, changes to the tree, scored address matching,
 * stripping and joining of address text, and the two ways of loading a tree. The static functions
 * that resolve addresses work on one shared root, so the fixtures install a small tree there
 * through a scope object and the old root returns when the fixture is destroyed. Tests that need
 * another shape build their own root, and those that resolve addresses against it put it in a
 * nested scope. Expected codes and counts refer to the areas.json fixture, so editing that file
 * can change results throughout.
 */
#include "area_tree_support.h"
#include "platform/areas/area_item.h"
#include "platform/areas/area_loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <thread>

namespace {

// ---- level of a code

struct LevelCase {
    const char *name;
    QString code;
    TAreaItemLevel level;
};
// GoogleTest finds this overload by the type of the argument and prints the case name instead of
// the raw bytes of the struct. The other case types below have one for the same reason.
void PrintTo(const LevelCase &c, std::ostream *os) { *os << c.name; }

class AreaLevelTest : public testing::TestWithParam<LevelCase> {};

// The node is created from the code alone, without name or parent, so the level has to come from
// the digits.
TEST_P(AreaLevelTest, FollowsTheCode)
{
    EXPECT_EQ(TAreaItem::Create(GetParam().code)->GetLevel(), GetParam().level);
}

// Length is not enough to tell the level: "330106000" has nine digits but a zero tail and is a
// county, while "220402100" also ends in zeros and is a township because its last three digits are
// not all zero. Twelve digits go below the township, and an empty code has no known level.
INSTANTIATE_TEST_SUITE_P(Codes, AreaLevelTest,
                         testing::Values(LevelCase{"Country", "000000", ailCountry},
                                         LevelCase{"Empty", "", ailUnknown},
                                         LevelCase{"Province", "330000", ailProvince},
                                         LevelCase{"City", "330100", ailCity},
                                         LevelCase{"County", "330106", ailCounty},
                                         LevelCase{"Township", "330106001", ailTownship},
                                         LevelCase{"TownshipEndingInZeros", "220402100", ailTownship},
                                         LevelCase{"CountyWithZeroTail", "330106000", ailCounty},
                                         LevelCase{"TwelveDigits", "330106001001", ailAddr}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- TrimArea

struct TrimCase {
    const char *name;
    QString input;
    // When set, a level word stays in the result, though possibly a shorter one: 广西壮族自治区 becomes
    // 广西自治区 instead of 广西, and 杭州经济技术开发区 becomes 杭州经开区.
    bool retain;
    QString expected;
};
void PrintTo(const TrimCase &c, std::ostream *os) { *os << c.name; }

class TrimAreaTest : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimAreaTest, Shortens)
{
    EXPECT_EQ(TAreaItem::TrimArea(GetParam().input, GetParam().retain), GetParam().expected);
}

// The cases cover what is removed and where shortening stops. Names of ethnic groups go together
// with the level word, even four in a row as in 双江. A name that is nothing but a suffix must not
// become empty, so 开发区 stays and 高新技术产业开发区 shrinks to 高新区.
INSTANTIATE_TEST_SUITE_P(
    Names, TrimAreaTest,
    testing::Values(TrimCase{"Province", "浙江省", false, "浙江"},
                    TrimCase{"Municipality", "北京市", false, "北京"},
                    TrimCase{"MunicipalityKeepsLevel", "北京市", true, "北京市"},
                    TrimCase{"ProvinceKeepsLevel", "浙江省", true, "浙江省"},
                    TrimCase{"Guangxi", "广西壮族自治区", false, "广西"},
                    TrimCase{"GuangxiKeepsLevel", "广西壮族自治区", true, "广西自治区"},
                    TrimCase{"Xinjiang", "新疆维吾尔自治区", false, "新疆"},
                    TrimCase{"Yanbian", "延边朝鲜族自治州", false, "延边"},
                    TrimCase{"InnerMongolia", "内蒙古自治区", false, "内蒙古"},
                    TrimCase{"Tibet", "西藏自治区", false, "西藏"},
                    TrimCase{"Huzhu", "互助土族自治县", false, "互助"},
                    TrimCase{"TwoEthnicNames", "双江拉祜族佤族布朗族傣族自治县", false, "双江"},
                    TrimCase{"QianGuoByRule", "前郭尔罗斯蒙古族自治县", false, "前郭尔罗斯"},
                    TrimCase{"DevelopmentZone", "杭州经济技术开发区", false, "杭州"},
                    TrimCase{"DevelopmentZoneKeepsLevel", "杭州经济技术开发区", true, "杭州经开区"},
                    TrimCase{"SuffixAlone", "开发区", false, "开发区"},
                    TrimCase{"LongSuffixAlone", "高新技术产业开发区", false, "高新区"},
                    TrimCase{"TwoUnitsNeverShortened", "新区", false, "新区"},
                    TrimCase{"BannerStaysWhole", "科尔沁左翼中旗", false, "科尔沁左翼中旗"},
                    TrimCase{"Street", "北山街道", false, "北山"},
                    TrimCase{"StreetOffice", "城关街道办事处", true, "城关街道"},
                    TrimCase{"NoSuffix", "文三路", false, "文三路"},
                    TrimCase{"Empty", "", true, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the small tree

class AreaTreeTest : public testing::Test {
protected:
    // Members are initialised in the order of their declaration, so FTree has to be declared
    // before FScope, which is built from it. On destruction the old root is put back first.
    AreaTreeTest() : FTree(SmallAreaTree()), FScope(FTree) {}
    TAreaItemPtr FTree;
    TAreaRootScope FScope;
};

TEST_F(AreaTreeTest, AreasAreExtendableObjects)
{
    const IAreaItemPtr county = AreaRoot()->ByCode("330106");
    ASSERT_TRUE(county);
    // Adapters key their own ids of an area on the area itself.
    const IInterfacePtr id = std::make_shared<TExtendableObject>();
    // The extension is added through one lookup and read through a second. It is found again
    // because both return the same node, not a copy.
    county->GetExts()->Add(id);
    EXPECT_EQ(AreaRoot()->ByCode("330106")->GetExts()->GetItems(0), id);
    std::shared_ptr<TAreaItem> node;
    // The interface can be turned back into the implementing class, and asking it for its own
    // interface gives the same pointer.
    EXPECT_TRUE(TryIntfAsClass(IInterfacePtr(county), node));
    EXPECT_EQ(node->GetCode(), "330106");
    EXPECT_EQ(Supports<IAreaItem>(IInterfacePtr(county)), county);
    // Lookups that walk up and down the tree still hand out counted nodes.
    EXPECT_EQ(county->GetParent()->GetCode(), "330100");
    EXPECT_FALSE(TAreaItem::FindByAddr("浙江省杭州市西湖区文三路100号").empty());
}

TEST_F(AreaTreeTest, FindsByCodeInFullWidthAndKeepsTheNearestOnRequest)
{
    const IAreaItemPtr county = AreaRoot()->ByCode("330106");
    ASSERT_TRUE(county);
    EXPECT_EQ(county->GetFullName(), "西湖区");
    // Full-width digits are folded before the search and lead to the very same node.
    EXPECT_EQ(AreaRoot()->ByCode("３３０１０６"), county);
    EXPECT_FALSE(AreaRoot()->ByCode("330199"));
    // With the flag set, a code that is not in the tree answers its closest existing ancestor:
    // 330199 has no node, so the city 330100 is returned. Without the flag the result is empty, as
    // in the line above.
    const TAreaItemPtr nearest = FTree->Find("330199", true);
    ASSERT_TRUE(nearest);
    EXPECT_EQ(nearest->GetCode(), "330100");
    // Searching upwards from a county reaches its city.
    EXPECT_EQ(FTree->Find("330106", false)->Find("330100", false)->GetFullName(), "杭州市");
    EXPECT_EQ(FTree->Find("330106001", false)->GetFullName(), "北山街道");
}

TEST_F(AreaTreeTest, FindsByNameFullShortOrTrimmed)
{
    const IAreaItemPtr city = AreaRoot()->ByCode("330100");
    // 西湖县 carries the wrong level word and is still found, because the names also match once their
    // level words are trimmed off.
    for (const QString &name : {QStringLiteral("西湖区"), QStringLiteral("西湖"), QStringLiteral("西湖县")}) {
        const IAreaItemPtr found = city->ByName(name);
        ASSERT_TRUE(found) << name.toStdString();
        EXPECT_EQ(found->GetCode(), "330106");
    }
    EXPECT_FALSE(city->ByName(""));
    EXPECT_FALSE(city->ByName("东湖区"));
}

TEST_F(AreaTreeTest, FindsByProvinceCityAndCounty)
{
    const IAreaItemPtr root = AreaRoot();
    // Beijing's only city is 市辖区: the same province and city name answers the province.
    const IAreaItemPtr beijing = root->ByCity("北京市", "北京市", false);
    ASSERT_TRUE(beijing);
    EXPECT_EQ(beijing->GetCode(), "110000");
    // 温州市 is not in the small tree. The last argument decides what happens then: false gives
    // nothing, true gives the deepest area that was found, here the province.
    EXPECT_FALSE(root->ByCity("浙江省", "温州市", false));
    EXPECT_EQ(root->ByCity("浙江省", "温州市", true)->GetCode(), "330000");
    // An empty name ends the descent at the level above and counts as a hit even with the flag
    // off, unlike the unknown 滨江区 below.
    EXPECT_EQ(root->ByCounty("浙江省", "杭州市", "", false)->GetCode(), "330100");
    EXPECT_EQ(root->ByCounty("浙江", "杭州", "西湖", false)->GetCode(), "330106");
    EXPECT_FALSE(root->ByCounty("浙江省", "杭州市", "滨江区", false));
    EXPECT_EQ(root->ByCounty("浙江省", "杭州市", "滨江区", true)->GetCode(), "330100");
    EXPECT_EQ(root->ByTownship("浙江省", "杭州市", "西湖区", "北山街道", false)->GetCode(), "330106001");
    EXPECT_EQ(root->ByTownship("浙江省", "杭州市", "西湖区", "", false)->GetCode(), "330106");
    EXPECT_EQ(root->ByVillage("浙江省", "杭州市", "西湖区", "北山街道", "某村", true)->GetCode(), "330106001");
    EXPECT_FALSE(root->ByVillage("浙江省", "杭州市", "西湖区", "北山街道", "某村", false));
    EXPECT_EQ(root->ByCountry("中国"), root);
    EXPECT_EQ(root->ByCountry("中华人民共和国"), root);
    EXPECT_FALSE(root->ByCountry("China"));
    // ByProvince always starts at the shared root.
    EXPECT_EQ(root->ByCode("330106")->ByProvince("吉林")->GetCode(), "220000");
}

TEST_F(AreaTreeTest, QianGuoGetsItsShortNameWhenAdded)
{
    // The trimming rule alone would give 前郭尔罗斯, as the TrimArea cases show. The customary shorter
    // name is set by the node when it joins the tree.
    EXPECT_EQ(AreaRoot()->ByCode("220721")->GetShortName(), "前郭");
}

TEST_F(AreaTreeTest, AddMovesANodeBetweenParents)
{
    const TAreaItemPtr hangzhou = FTree->Find("330100", false);
    const TAreaItemPtr ningbo = FTree->Find("330200", false);
    const TAreaItemPtr xihu = FTree->Find("330106", false);
    ASSERT_EQ(hangzhou->GetCount(), 2);
    // Adding a node that already has a parent takes it out of the old one first, so the city it
    // leaves drops from 2 children to 1. The value returned is the index in the new parent, which
    // is why Delete(1) further down removes this same node.
    EXPECT_EQ(ningbo->Add(xihu), 1);
    EXPECT_EQ(hangzhou->GetCount(), 1);
    EXPECT_EQ(ningbo->GetCount(), 2);
    EXPECT_EQ(xihu->Parent(), ningbo);
    EXPECT_EQ(xihu->ToString(), "浙江省宁波市西湖区");
    ningbo->Delete(1);
    EXPECT_EQ(ningbo->GetCount(), 1);
    // Deleting clears the parent link, but the node lives on because the test still holds a
    // pointer to it.
    EXPECT_FALSE(xihu->GetParent());
    EXPECT_THROW(ningbo->Delete(5), std::out_of_range);
    EXPECT_THROW(ningbo->GetItems(-1), std::out_of_range);
}

TEST_F(AreaTreeTest, SortsChildrenByCode)
{
    // A separate root is used so that the order of adding is known: 33, 11, 22 must come out as
    // 11, 22, 33.
    const TAreaItemPtr root = TAreaItem::Create("000000");
    root->Add("330000", "浙江省", ailProvince);
    root->Add("110000", "北京市", ailProvince);
    root->Add("220000", "吉林省", ailProvince);
    root->Sort();
    EXPECT_EQ(root->GetItemsEx(0)->GetCode(), "110000");
    EXPECT_EQ(root->GetItemsEx(2)->GetCode(), "330000");
}

TEST_F(AreaTreeTest, DecodesTheNamesOfAnArea)
{
    QString province, city, county, township, village;
    // The five names are output arguments. A level below the area itself comes back as an empty
    // string, as the village does here.
    FTree->Find("330106001", false)->Decode(province, city, county, township, village);
    EXPECT_EQ(QStringList({province, city, county, township, village}),
              QStringList({"浙江省", "杭州市", "西湖区", "北山街道", ""}));
    // A county straight under its province gives its name as the city too.
    const TAreaItemPtr root = TAreaItem::Create("000000");
    // This form of Add returns the new node, so the county can be added to the province in the
    // same expression. The form that takes an existing node returns an index instead.
    root->Add("460000", "海南省", ailProvince)->Add("469001", "五指山市", ailCounty);
    root->Find("469001", false)->Decode(province, city, county, township, village);
    EXPECT_EQ(QStringList({province, city, county, township, village}),
              QStringList({"海南省", "五指山市", "五指山市", "", ""}));
}

TEST_F(AreaTreeTest, ForceAreasCreatesTheAncestorsOfACode)
{
    const TAreaItemPtr root = TAreaItem::Create("000000");
    // Creates the levels above the code but not the area itself: 330106 produces 330000 and 330100
    // and returns the latter, to which the caller can then add the county.
    const IAreaItemPtr parent = root->ForceAreas("330106");
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->GetCode(), "330100");
    ASSERT_EQ(root->GetCount(), 1);
    EXPECT_EQ(root->GetItemsEx(0)->GetCode(), "330000");
    EXPECT_FALSE(root->Find("330106", false));
    EXPECT_EQ(root->ForceAreas("330107"), parent);  // found again, not created twice
    EXPECT_EQ(root->GetItemsEx(0)->GetCount(), 1);
    // Codes of five or two digits are too short to name a county, so nothing is returned for them.
    EXPECT_FALSE(root->ForceAreas("33010"));
    EXPECT_FALSE(root->ForceAreas("33"));
}

TEST_F(AreaTreeTest, KnowsAreaNames)
{
    EXPECT_TRUE(TAreaItem::IsAreaName("西湖区"));
    EXPECT_TRUE(TAreaItem::IsAreaName("西湖"));
    // 海甸 is an alias of the district 海淀, so other spellings count as area names as well as full
    // and short ones.
    EXPECT_TRUE(TAreaItem::IsAreaName("海甸"));
    EXPECT_TRUE(TAreaItem::IsAreaName("杭州"));
    EXPECT_FALSE(TAreaItem::IsAreaName(""));
    EXPECT_FALSE(TAreaItem::IsAreaName("张三"));
}

TEST_F(AreaTreeTest, SeesChangesOfTheTreeInLaterLookups)
{
    // This first lookup has a purpose: it gives the class the chance to build whatever it keeps
    // for searching by name. The Add that follows must make such data out of date, or the new
    // district would stay unknown.
    EXPECT_FALSE(TAreaItem::IsAreaName("滨江区"));
    FTree->Find("330100", false)->Add("330108", "滨江区", ailCounty);
    EXPECT_TRUE(TAreaItem::IsAreaName("滨江区"));
    const TAreaLookupResults found = TAreaItem::FindByAddr("杭州滨江区江南大道");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Item->GetCode(), "330108");
}

TEST_F(AreaTreeTest, ResolvesFromSeveralThreadsAtOnce)
{
    const QStringList addresses = {"浙江省杭州市西湖区文三路100号", "朝阳区建国路88号", "北京海甸区中关村",
                                   "广西南宁市兴宁区民族大道", "某某路100号"};
    // The expected answers are worked out on one thread before the others start, and the workers
    // only read them afterwards. Each entry joins code and detail, so the order of tied results is
    // compared too.
    std::vector<QStringList> expected;
    for (const QString &address : addresses) {
        QStringList codes;
        for (const TAreaLookupResult &r : TAreaItem::FindByAddr(address))
            codes << r.Item->GetCode() + u':' + r.DetailAddr;
        expected.push_back(codes);
    }
    // Atomic because four threads may count at once. The workers make no assertions themselves;
    // the sum is checked after they have ended.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The lambda captures by reference, so the addresses, the expected lists and the counter
        // must outlive the threads, which the join below ensures. Four threads with 200 rounds
        // over five addresses make 4,000 comparisons.
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                for (int i = 0; i < addresses.size(); ++i) {
                    QStringList codes;
                    for (const TAreaLookupResult &r : TAreaItem::FindByAddr(addresses[i]))
                        codes << r.Item->GetCode() + u':' + r.DetailAddr;
                    if (codes != expected[size_t(i)] || TAreaItem::IsAreaName("西湖") != true)
                        ++mismatches;
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(AreaRootTest, SetRootReplacesTheSharedRoot)
{
    const TAreaItemPtr before = TAreaItem::Root();
    const TAreaItemPtr tree = SmallAreaTree();
    // Declared outside the inner block so that the node is still held when the scope ends and the
    // previous root comes back.
    IAreaItemPtr xihu;
    {
        TAreaRootScope scope(tree);
        EXPECT_EQ(AreaRoot(), tree);
        xihu = AreaRoot()->ByCode("330106");
    }
    EXPECT_EQ(TAreaItem::Root(), before);
    ASSERT_TRUE(xihu);  // a held node outlives the swap
    EXPECT_EQ(xihu->GetFullName(), "西湖区");
}

TEST(AreaRootTest, EmptyTreeAnswersNothing)
{
    // A root without children must give empty results in every kind of lookup tried here instead
    // of failing.
    TAreaRootScope scope(TAreaItem::Create());
    EXPECT_TRUE(TAreaItem::FindByAddr("浙江省杭州市西湖区").empty());
    EXPECT_FALSE(AreaRoot()->ByAddr("浙江省杭州市西湖区"));
    EXPECT_FALSE(AreaRoot()->ByProvince("浙江省"));
    EXPECT_FALSE(AreaRoot()->ByCode("330106"));
    // Names that the tree does not know are not stripped. The space goes, but province and city
    // stay in the text.
    EXPECT_EQ(TAreaItem::TrimAddress("浙江省 杭州市", "浙江省", "杭州市", "", "", "", true, 0), "浙江省杭州市");
}

// ---- address scoring on the small tree

struct FindCase {
    const char *name;
    QString address;
    QStringList codes;  // one per result, in order
    QString detail;     // of the first result
};
void PrintTo(const FindCase &c, std::ostream *os) { *os << c.name; }

class FindByAddrTest : public testing::TestWithParam<FindCase> {
protected:
    // The fixture keeps no pointer to the tree; the shared root holds it until FScope puts the old
    // one back.
    FindByAddrTest() : FScope(SmallAreaTree()) {}
    TAreaRootScope FScope;
};

TEST_P(FindByAddrTest, Resolves)
{
    const FindCase &c = GetParam();
    const TAreaLookupResults results = TAreaItem::FindByAddr(c.address);
    QStringList codes;
    for (const TAreaLookupResult &r : results)
        codes << r.Item->GetCode();
    // Codes are compared in order, so a change in how ties are sorted fails here even when the
    // same areas are found.
    EXPECT_EQ(codes, c.codes);
    if (!results.empty()) {
        EXPECT_EQ(results[0].DetailAddr, c.detail);
        // The results returned must all share the top score. Weaker candidates are left out, which
        // is how a province in the address turns the two 朝阳区 into one.
        for (const TAreaLookupResult &r : results)
            EXPECT_EQ(r.Score, results[0].Score);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, FindByAddrTest,
    testing::Values(
        FindCase{"Empty", "", {}, ""},
        FindCase{"NothingKnown", "某某路100号", {}, ""},
        FindCase{"FullNames", "浙江省杭州市西湖区文三路 100号", {"330106"}, "文三路100号"},
        FindCase{"ShortNamesAndLevelWords", "浙江杭州市西湖区文三路100号", {"330106"}, "文三路100号"},
        FindCase{"NoProvince", "杭州西湖区文三路", {"330106"}, "文三路"},
        FindCase{"DownToTheStreet", "浙江省杭州市西湖区北山街道保俶路", {"330106001"}, "保俶路"},
        FindCase{"WhiteSpaceRemoved", "浙江省 杭州市\t西湖区 文三路\u3000100\u00a0号", {"330106"}, "文三路100号"},
        // The sort's tie order puts 吉林 before 北京 although 北京 comes first in the tree.
        FindCase{"CountyInTwoProvinces", "朝阳区建国路88号", {"220104", "110105"}, "建国路88号"},
        FindCase{"ProvinceDecides", "北京市朝阳区建国路88号", {"110105"}, "建国路88号"},
        FindCase{"Alias", "北京海甸区中关村", {"110108"}, "中关村"},
        FindCase{"AutonomousRegion", "广西南宁市兴宁区民族大道", {"450102"}, "民族大道"},
        FindCase{"FullWidthKept", "浙江省杭州市西湖区ＡＢＣ１２３", {"330106"}, "ＡＢＣ１２３"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AreaTreeTest, LookupResultAnswersTheNamesByLevel)
{
    const TAreaLookupResults results = TAreaItem::FindByAddr("北京市朝阳区建国路88号");
    ASSERT_EQ(results.size(), 1u);
    const TAreaLookupResult &r = results[0];
    EXPECT_EQ(r.GetCountry(), "中国");
    EXPECT_EQ(r.GetProvince(), "北京市");
    EXPECT_EQ(r.GetCity(), "市辖区");
    EXPECT_EQ(r.GetCounty(), "朝阳区");
    // The address does not name a street, so the result stops at the county and the lower level
    // answers with an empty text.
    EXPECT_EQ(r.GetTownship(), "");
    EXPECT_EQ(AreaRoot()->ByAddr("北京市朝阳区建国路88号"), r.Item);
    // An area right under its province answers the province as its city.
    const TAreaItemPtr root = TAreaItem::Create("000000");
    root->Add("460000", "海南省", ailProvince)->Add("469001", "五指山市", ailCounty);
    // This scope lies over the fixture's own and ends with the test, so the lookup below sees just
    // the one province and county. The earlier results stay usable because they were found before
    // the switch.
    TAreaRootScope scope(root);
    const TAreaLookupResults hainan = TAreaItem::FindByAddr("海南省五指山市三月三大道");
    ASSERT_EQ(hainan.size(), 1u);
    // This differs from Decode, which for the same area gives the county name as the city.
    EXPECT_EQ(hainan[0].GetCity(), "海南省");
    EXPECT_EQ(hainan[0].GetCounty(), "五指山市");
    EXPECT_EQ(hainan[0].DetailAddr, "三月三大道");
}

TEST_F(AreaTreeTest, ScoresFollowTheNamesFound)
{
    // 17 units: 浙江省 at the start scores 100 × 17 + 3, then 杭州市 and 西湖区 on the rest.
    const TAreaLookupResults results = TAreaItem::FindByAddr("浙江省杭州市西湖区文三路 100号");
    ASSERT_EQ(results.size(), 1u);
    // The length in each score is what is left of the text: 17 units at 浙江省 give 1703, 14 at 杭州市
    // give 1403 and 11 at 西湖区 give 1103. The space counts as one of the 17, although it is missing
    // from the detail. The first two scores are weighted by 11, so the total is 18,733 + 15,433 +
    // 1,103 = 35,269.
    EXPECT_EQ(results[0].Score, 11 * 1703 + 11 * 1403 + 1103);
}

// ---- TrimAddress

struct TrimAddressCase {
    const char *name;
    QString address, province, city, county, township;
    // Tells TrimAddress how many passes have gone before. At 2 the text comes back untouched, with
    // even its spaces kept, which puts an end to repeated stripping.
    int passCount;
    QString expected;
};
void PrintTo(const TrimAddressCase &c, std::ostream *os) { *os << c.name; }

class TrimAddressTest : public testing::TestWithParam<TrimAddressCase> {
protected:
    TrimAddressTest() : FScope(SmallAreaTree()) {}
    TAreaRootScope FScope;
};

TEST_P(TrimAddressTest, Strips)
{
    const TrimAddressCase &c = GetParam();
    // The village is empty and the flag is true in all cases, so the table varies the other names
    // and the pass count alone.
    EXPECT_EQ(TAreaItem::TrimAddress(c.address, c.province, c.city, c.county, c.township, "", true, c.passCount),
              c.expected);
}

// The hard part is to tell an area name from a street that begins like one: cutting 浙江 from
// "浙江路5号" would leave "路5号", so a single strip of that kind is undone. An unknown city under a
// known province is still removed along with its county, whereas an unknown province leaves the
// names in place.
INSTANTIATE_TEST_SUITE_P(
    Addresses, TrimAddressTest,
    testing::Values(
        TrimAddressCase{"AllNames", "浙江省杭州市西湖区文三路", "浙江省", "杭州市", "西湖区", "", 0, "文三路"},
        TrimAddressCase{"SingleStripUndone", "浙江路5号", "浙江省", "杭州市", "西湖区", "", 0, "浙江路5号"},
        TrimAddressCase{"ThirdPassUnchanged", "浙江省 杭州市 文三路", "浙江省", "杭州市", "西湖区", "", 2,
                        "浙江省 杭州市 文三路"},
        TrimAddressCase{"ShortNamesInText", "浙江 杭州 西湖区文三路", "浙江省", "杭州市", "西湖区", "", 0, "文三路"},
        TrimAddressCase{"RepeatedNames", "杭州市杭州市西湖区文三路", "浙江省", "杭州市", "西湖区", "", 0, "文三路"},
        TrimAddressCase{"Township", "浙江省杭州市西湖区北山街道保俶路", "浙江省", "杭州市", "西湖区", "北山街道", 0,
                        "保俶路"},
        TrimAddressCase{"UnknownProvince", "火星省 某市 某路", "火星省", "某市", "", "", 0, "火星省某市某路"},
        TrimAddressCase{"UnknownCityDropped", "浙江省温州市鹿城区某路", "浙江省", "温州市", "鹿城区", "", 0, "某路"},
        TrimAddressCase{"FullWidthFolded", "浙江省杭州市西湖区文三路１００号", "浙江省", "杭州市", "西湖区", "", 0,
                        "文三路100号"},
        TrimAddressCase{"Empty", "", "浙江省", "杭州市", "西湖区", "", 0, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Merge

TEST(AreaMergeTest, JoinsPartsWithoutRepeatingTheDetail)
{
    // The detail already begins with the county, which must appear once in the result.
    EXPECT_EQ(TAreaItem::Merge("浙江省", "杭州市", "西湖区", "", "", "西湖区文三路", false), "浙江省杭州市西湖区文三路");
    // 市辖区 is a placeholder, not a name people write in an address, so it is left out.
    EXPECT_EQ(TAreaItem::Merge("北京市", "市辖区", "朝阳区", "", "", "建国路", false), "北京市朝阳区建国路");
    // With the last argument true, the city above the county-level city 瑞安市 is dropped, and both
    // names are removed from the front of the detail. With false, as in the next check, the city
    // stays but loses its 市, giving 温州瑞安市.
    EXPECT_EQ(TAreaItem::Merge("浙江省", "温州市", "瑞安市", "", "", "温州市瑞安市某路", true), "浙江省瑞安市某路");
    EXPECT_EQ(TAreaItem::Merge("浙江省", "温州市", "瑞安市", "", "", "某路", false), "浙江省温州瑞安市某路");
    EXPECT_EQ(TAreaItem::Merge("浙江省", "杭州市", "", "", "", "某路", false), "浙江省某路");
}

// ---- login load from the area table

TEST(AreaLoaderTest, LoadsRowsByNameWithFixUps)
{
    const std::vector<RAreaRow> rows = {
        {"110101", "北京市", "北京市", "东城区", "", "100010"},
        {"150102", "内蒙古自治区", "呼和浩特市", "新城区", "", "010050"},
        {"330106", "浙江省", "杭州市", "西湖区", "西湖风景区,", "310013"},
        {"330108", "浙江省", "杭州市", "滨江区", "", "310051"},
        {"632825", "青海省", "海西蒙古族藏族自治州", "海西蒙古族藏族自治州直辖", "", "817099"},
    };
    const TAreaItemPtr root = TAreaItem::Create();
    TAreaLoader::LoadRows(root, rows);
    // Five rows give four provinces, because the two 浙江省 rows share one province node and, as
    // checked below, one city.
    ASSERT_EQ(root->GetCount(), 4);
    const TAreaItemPtr beijing = root->GetItemsEx(0);
    // No row holds this code. It is derived from the county code 110101 by clearing the last four
    // digits.
    EXPECT_EQ(beijing->GetCode(), "110000");
    ASSERT_EQ(beijing->GetCount(), 1);  // the city equals the province: counties go straight under it
    EXPECT_EQ(beijing->GetItemsEx(0)->GetLevel(), ailCounty);
    const TAreaItemPtr xihu = root->Find("330106", false);
    ASSERT_TRUE(xihu);
    EXPECT_EQ(xihu->GetZipCode(), "310013");
    // The alias text in the row ends with a comma, which must not produce an empty second alias.
    EXPECT_EQ(xihu->AliasList(), QStringList({"西湖风景区"}));
    EXPECT_EQ(xihu->Parent()->GetCode(), "330100");
    EXPECT_EQ(xihu->Parent()->GetCount(), 2);
    // These are fix-ups made by the loader: the long name of the directly governed area gets a
    // readable short form, and 内蒙 becomes an alias although no row mentions it.
    EXPECT_EQ(root->Find("632825", false)->GetShortName(), "海西直辖");
    EXPECT_TRUE(root->Find("150000", false)->IsAliasName("内蒙"));
}

TEST(AreaLoaderTest, ReportsAMissingParent)
{
    QStringList errors;
    // The city 330100 is deliberately absent. Its county is reported with both codes and left out,
    // while the rest of the tree is still built and returned, so the root has the province as its
    // one child.
    const TAreaItemPtr root = TAreaLoader::BuildTree(
        {{"330000", "浙江省", "", "", "", ""}, {"330106", "西湖区", "", "", "", "330100"}}, &errors);
    EXPECT_EQ(errors, QStringList({"330106 的父代码 330100 未找到。"}));
    EXPECT_EQ(root->GetCount(), 1);
}

}  // namespace
