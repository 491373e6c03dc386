// The Cainiao wrappers of the older print windows against vendor-sim, and their reads of a shipment group
// from the local database on SQLite and PostgreSQL: names as the marketplace takes them, the window's own
// fields kept at home, the order channel by shop kind and entry, the group's ids, items and warehouse.
#include "adapters/taobao/top_cai_niao_api.h"
#include "db_test.h"
#include "platform/model/shop_exception.h"
#include "schema_test_support.h"
#include "taobao_shop_sim_test.h"
#include "vendor_sim/cainiao_waybill_methods.h"

namespace {

// The wrappers turn request structs into the marketplace's parameters and put the reply text into
// an out parameter, so the simulator tests check both what Sent finds in the request and what the
// result holds. Several calls depend on an earlier one: a waybill number must be issued before it
// can be queried, updated or cancelled. The channel test needs neither simulator nor database. The
// group tests fill the local tables instead and check the ids, warehouse and items read for one
// shipment group.
const QString CaiNiaoNick = QString::fromUtf8(SimTaobao::Nick);

using TopCaiNiaoApiTest = TaobaoShopSimTest;

// Derives the related ids from objectId: "71" gives the trade "L-71" and the parcel "71_1". Tests
// can therefore look an entry up again by either its trade or its object id.
TradeOrderInfoDto Entry(const QString &objectId, int packages)
{
    TradeOrderInfoDto entry;
    entry.user_id = SimTaobao::UserId;
    entry.object_id = objectId;
    entry.template_url = QStringLiteral("http://cloudprint.cainiao.com/template/standard/101/3");
    entry.order_info.order_channels_type = QStringLiteral("OTHERS");
    entry.order_info.trade_order_list = {QStringLiteral("L-") + objectId};
    entry.package_info.id = objectId + QStringLiteral("_1");
    entry.package_info.total_packages_count = packages;
    entry.package_info.items = {{QStringLiteral("羊毛围巾"), 2}};
    entry.recipient.name = QStringLiteral("张三");
    entry.recipient.mobile = QStringLiteral("13700001234");
    entry.recipient.address = {QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("西湖区"), QString(),
                               QStringLiteral("文一路 9 号")};
    // These three fields belong to the print window; they are filled so that a test can see that
    // they stay out of the request.
    entry.__company_code = QStringLiteral("YTO");
    entry.__waybill_code = QStringLiteral("YT-OLD");
    entry.__platform_code = QStringLiteral("Top");
    return entry;
}

TEST_F(TopCaiNiaoApiTest, AnApplicationTravelsCamelCasedWithoutTheWindowsOwnFields)
{
    TWaybillCloudPrintApplyNewRequest request;
    request.cp_code = QStringLiteral("YTO");
    request.need_encrypt = true;
    request.brandCode = QStringLiteral("default");
    request.sender.name = QStringLiteral("王店长");
    request.sender.mobile = QStringLiteral("13900001111");
    request.sender.address = {QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("西湖区"), QString(),
                              QStringLiteral("文三路 1 号")};
    // One single-parcel entry and one of three parcels, since the two are written differently.
    request.trade_order_info_dtos = {Entry("71", 1), Entry("72", 3)};
    QString result;
    TTopCaiNiaoApi::CainiaoWaybillIiGet(CaiNiaoNick, "", result, request);

    const TJson sent = Sent("CainiaoWaybillIiGet")["paramWaybillCloudPrintApplyNewRequest"];
    ASSERT_TRUE(sent.IsObject());
    EXPECT_EQ(sent.ValueByName("cpCode"), "YTO");
    EXPECT_TRUE(sent.BoolByName("needEncrypt"));
    EXPECT_EQ(sent.ValueByName("brandCode"), "default");
    const TJson &entries = sent["tradeOrderInfoDtos"];
    ASSERT_EQ(entries.Count(), 2);
    EXPECT_FALSE(entries[0]["packageInfo"].Contains("totalPackagesCount")) << "one parcel is not said";
    EXPECT_EQ(entries[1]["packageInfo"].IntByName("totalPackagesCount"), 3);
    EXPECT_EQ(entries[0].ValueByPath("orderInfo.orderChannelsType"), "OTHERS");
    const QString text = sent.ToString();
    // Looks for the local fields under their camel-cased names as well as with the raw double
    // underscore. The waybill code is searched together with its value, so only the window's old
    // number counts.
    for (const char *local : {"CompanyCode", "WaybillCode\":\"YT-OLD", "PlatformCode", "__"})
        EXPECT_FALSE(text.contains(QLatin1String(local))) << local;

    const TJson answer = TJson::Parse(result);
    const TJson &modules = answer["modules"]["moduleList"];
    ASSERT_EQ(modules.Count(), 2);
    // The first number issued is the start of the simulator's range.
    EXPECT_EQ(modules[0].ValueByName("waybillCode"), "YT" + QString::number(SimCainiao::RangeStart));
    EXPECT_EQ(modules[1].ValueByName("objectId"), "72");
    // The three parcels of entry 72 come back as one module that names a parent waybill.
    EXPECT_FALSE(modules[1].ValueByName("parentWaybillCode").isEmpty());

    // No entries: nothing is asked, the answer is an empty module list.
    sim.ClearRequests();
    // With the entry list empty the wrapper must still overwrite result, which holds the previous
    // answer at this point.
    request.trade_order_info_dtos.clear();
    TTopCaiNiaoApi::CainiaoWaybillIiGet(CaiNiaoNick, "", result, request);
    EXPECT_EQ(result, R"({"modules":{"moduleList":[]}})");
    EXPECT_EQ(sim.CountFor("CainiaoWaybillIiGet"), 0);
}

TEST_F(TopCaiNiaoApiTest, TheQueriesNameTheirMembersEachAsTheMarketplaceTakesThem)
{
    TWaybillCloudPrintApplyNewRequest request;
    request.cp_code = QStringLiteral("YTO");
    request.sender.name = QStringLiteral("王店长");
    request.sender.address.province = QStringLiteral("浙江省");
    request.trade_order_info_dtos = {Entry("81", 1)};
    QString result;
    // Issues the number that the queries, the update and the cancel below work on.
    TTopCaiNiaoApi::CainiaoWaybillIiGet(CaiNiaoNick, "", result, request);
    const QString code = TJson::Parse(result).ValueByPath("modules.moduleList[0].waybillCode");
    ASSERT_FALSE(code.isEmpty());

    TTopCaiNiaoApi::CainiaoWaybillIiQueryByWaybillcode(CaiNiaoNick, "", result, {{"YTO", "81", code}});
    const TJson byCode = Sent("CainiaoWaybillIiQueryByWaybillcode")["paramList"][0];
    // This query keeps the snake-case names, while the query by trade code below sends bizSubCode
    // and objectId in camel case.
    EXPECT_TRUE(byCode.Contains("cp_code") && byCode.Contains("object_id") && byCode.Contains("waybill_code"));
    EXPECT_TRUE(TJson::Parse(result).BoolByPath("modules.waybillCloudPrintWithResultDescResponseList[0].success"));

    // L-81 is the trade that Entry put into the order list for object 81, so the query must find
    // the number issued above.
    TTopCaiNiaoApi::CainiaoWaybillIiQueryByTradecode(CaiNiaoNick, "", result, {{"L-81", "81"}});
    const TJson byTrade = Sent("CainiaoWaybillIiQueryByTradecode")["paramList"][0];
    EXPECT_EQ(byTrade.ValueByName("bizSubCode"), "L-81");
    EXPECT_EQ(byTrade.ValueByName("objectId"), "81");
    EXPECT_EQ(TJson::Parse(result).ValueByPath("modules.waybillCloudPrintWithResultDescResponseList[0].waybillCloudPrintResponse.waybillCode"),
              code);

    TWaybillCloudPrintUpdateRequest update;
    update.cp_code = QStringLiteral("YTO");
    update.waybill_code = code;
    update.recipient.name = QStringLiteral("李四");
    TTopCaiNiaoApi::CainiaoWaybillIiUpdate(CaiNiaoNick, "", result, update);
    EXPECT_EQ(Sent("CainiaoWaybillIiUpdate")["paramWaybillCloudPrintUpdateRequest"].ValueByName("waybillCode"), code);
    // Reads the simulator's record of the waybill, which shows that the new recipient was stored
    // and not merely sent.
    sim.WithState([&](TSimState &state) {
        EXPECT_EQ(SimCainiao::Issued(state, code)["recipient"].ValueByName("name"), QStringLiteral("李四"));
    });

    // Comes after the queries and the update, because the number can't be used once it is given
    // back.
    TTopCaiNiaoApi::CainiaoWaybillIiCancel(CaiNiaoNick, "", result, code, "YTO");
    EXPECT_TRUE(TJson::Parse(result).BoolByName("cancelResult"));
    // A number given back cannot be given back again, nor updated.
    EXPECT_THROW(TTopCaiNiaoApi::CainiaoWaybillIiCancel(CaiNiaoNick, "", result, code, "YTO"), EShopException);
    EXPECT_THROW(TTopCaiNiaoApi::CainiaoWaybillIiUpdate(CaiNiaoNick, "", result, update), EShopException);
}

TEST_F(TopCaiNiaoApiTest, TheOtherWrappersAskTheirMethodsWithTheirParameters)
{
    QString result;
    TTopCaiNiaoApi::CainiaoWaybillIiSearch(CaiNiaoNick, "", result, "SF");
    EXPECT_EQ(Sent("CainiaoWaybillIiSearch").ValueByName("cpCode"), "SF");
    EXPECT_EQ(TJson::Parse(result).ValueByPath("waybillApplySubscriptionCols.waybillApplySubscriptionInfoList[0].cpCode"), "SF");
    TTopCaiNiaoApi::CainiaoCloudprintStdtemplatesGet(CaiNiaoNick, "", result);
    EXPECT_EQ(TJson::Parse(result).ItemByPath("result.datas.standardTemplateResultList")->Count(), 3);
    TTopCaiNiaoApi::CainiaoWaybillIiProduct(CaiNiaoNick, "", result, "ZTO");
    EXPECT_EQ(Sent("CainiaoWaybillIiProduct").ValueByName("cpCode"), "ZTO");
    // A company code the simulator doesn't know surfaces as an exception, not as an empty result.
    EXPECT_THROW(TTopCaiNiaoApi::CainiaoWaybillIiProduct(CaiNiaoNick, "", result, "NOPE"), EShopException);
    TTopCaiNiaoApi::TaoBaoWlbWayBillISearch(CaiNiaoNick, "", result, "YTO");
    EXPECT_EQ(Sent("TaobaoWlbWaybillISearch")["waybillApplyRequest"].ValueByName("cpCode"), "YTO");

    // Must be in place before the reach query below; the shorter name also covers the full
    // province name 西藏自治区.
    sim.WithState([](TSimState &state) { SimCainiao::ShopState(state).ForcePath("unreachable").Add(QStringLiteral("西藏")); });
    TAddressPairDic pairs;
    TAddressPair far;
    far.consignee_address.province = QStringLiteral("西藏自治区");
    TAddressPair near;
    near.consignee_address.province = QStringLiteral("浙江省");
    // T2 goes in before T1, so that insertion order and sorted order differ and the check below
    // can tell them apart.
    pairs.Add("T2", far);
    pairs.Add("T1", near);
    TTopCaiNiaoApi::TaoBaoWlbWayBillIDistributeInfo(CaiNiaoNick, "", result, pairs, "YTO");
    const TJson sent = Sent("TaobaoWlbWaybillIDistributeinfo")["waybillDistributeInfoRequest"];
    EXPECT_EQ(sent.ValueByName("cp_code"), "YTO");
    ASSERT_EQ(sent["address_pairs"].Count(), 2);
    EXPECT_EQ(sent["address_pairs"][0].ValueByName("trade_order_code"), "T2") << "the dictionary's order";
    EXPECT_EQ(sent["address_pairs"][0]["consignee_address"].ValueByName("province"), QStringLiteral("西藏自治区"));
    // The default of true makes the check fail if the answer is absent, not only if it says
    // reachable.
    EXPECT_FALSE(TJson::Parse(result).BoolByPath("results.waybillDistributeInfo[0].reachable", true));
}

TEST(TopCaiNiaoChannelTest, TheChannelFollowsTheEntryAndTheShopKind)
{
    // The entry is looked at before the shop kind: Pdd alone gives PIN_DUO_DUO, but Pdd with
    // ImportExcel gives OTHERS. Kinds without a channel of their own, such as Xyz, also end at
    // OTHERS.
    const struct {
        const char *kind, *tradeFrom, *channel;
    } cases[] = {
        {"Pdd", "", "PIN_DUO_DUO"}, {"Top", "CopyAdd", "OTHERS"}, {"Pdd", "ImportExcel", "OTHERS"},
        {"Jop", "AdminAdd", "OTHERS"}, {"Top", "ChaiFen", "OTHERS"}, {"Xyz", "", "OTHERS"},
        {"Top", "TAOBAO", "TB"}, {"Jop", "", "JD"}, {"Yop", "", "YHD"}, {"NoShop", "", "OTHERS"},
        // Only a whole entry of the local kinds is one: parts of their names are marketplace entries.
        {"Top", "Add", "TB"}, {"Top", "Copy", "TB"}, {"Aop", "Excel", "1688"},
    };
    for (const auto &c : cases) {
        // Declared inside the loop, so a case that sets nothing can't pass on the previous result.
        QString channel;
        TTopCaiNiaoApi::GetChannelTypeByShopKind(QLatin1String(c.kind), "1", channel, QLatin1String(c.tradeFrom));
        EXPECT_EQ(channel, QLatin1String(c.channel)) << c.kind << " " << c.tradeFrom;
    }
}

// Adds two shipment groups to the shipped schema. Group 7 mixes split Taobao parts, a Jop trade
// and a copied one under the simulator shop's nick; group 8 has a single trade of another shop.
class TopCaiNiaoGroupTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        // A skip in the base SetUp returns only from that function, so without this check the
        // inserts would run with no database ready.
        if (testing::Test::IsSkipped())
            return;
        Exec("INSERT INTO top_trade (top_tid, top_xuhao, top_shop_kind, top_trade_from, top_seller_nick, top_company_code) "
             "VALUES ('5001_1', 7, 'Top', 'TAOBAO', 'velmora旗舰店', 'YTO'), ('5001_2', 7, 'Top', 'TAOBAO', 'velmora旗舰店', 'YTO'), "
             "('J_9', 7, 'Jop', '', 'velmora旗舰店', 'YTO'), ('C_1', 7, 'Top', 'CopyAdd', 'velmora旗舰店', 'YTO'), "
             "('6001', 8, 'Top', 'TAOBAO', '别人的店', 'YTO')");
        // The warehouse code is the attribute with type_id 15. The empty value and the type 14 row
        // are there to be passed over, so HZ01 is the only usable code in group 7.
        Exec("INSERT INTO top_attrs (src_table, src_key, type_id, val) VALUES ('top_trade', '5001_1', 15, 'HZ01'), "
             "('top_trade', '5001_2', 15, ''), ('top_trade', 'J_9', 14, 'not a warehouse'), ('top_trade', '6001', 15, 'SH09')");
    }
};

TEST_P(TopCaiNiaoGroupTest, AGroupGivesItsTradeIdsItsWarehouseAndAtMostAHundredItems)
{
    // Four rows give three ids: 5001_1 and 5001_2 merge into 5001, while C_1 and J_9 keep their
    // suffixes.
    QStringList ids;
    TTopCaiNiaoApi::GetTradeTidArrs("7", ids);
    // Taobao's split parts are one trade; other channels keep their ids whole.
    EXPECT_EQ(ids, (QStringList{"5001", "C_1", "J_9"}));

    bool threePl = true;
    QString store = "x";
    TTopCaiNiaoApi::GetExtAttrs(CaiNiaoNick, "YTO", threePl, store, "7");
    EXPECT_TRUE(threePl);
    EXPECT_EQ(store, "HZ01");
    // The trades of group 7 are with YTO, so asking for ZTO finds none, and both outputs must be
    // reset from the values of the call before.
    TTopCaiNiaoApi::GetExtAttrs(CaiNiaoNick, "ZTO", threePl, store, "7");
    EXPECT_FALSE(threePl);
    EXPECT_TRUE(store.isEmpty());
    // Group 8 does have a warehouse, SH09, but under another nick, so an empty store shows that
    // the nick has to match.
    TTopCaiNiaoApi::GetExtAttrs("' OR '1'='1", "YTO", threePl, store, "8");
    EXPECT_TRUE(store.isEmpty()) << "the nick is a value, not SQL";

    QStringList rows;
    // Builds 120 items, 20 over the limit. The first has an empty title, the second one of 130
    // characters, and the quantity is the index plus one, which identifies a row later.
    for (int i = 0; i < 120; ++i)
        rows << QStringLiteral("('5001_1', 7, %1, %2)")
                    .arg(i == 0 ? QStringLiteral("''") : i == 1 ? QStringLiteral("'%1'").arg(QString(130, u'长')) : QStringLiteral("'商品%1'").arg(i))
                    .arg(i + 1);
    Exec("INSERT INTO top_order (top_tid, top_xuhao, top_title, top_num) VALUES " + rows.join(u','));
    std::vector<TItem> items;
    TTopCaiNiaoApi::GetPackageItemArrs("7", items);
    // Fatal, since the checks below read up to index 99.
    ASSERT_EQ(items.size(), 100u);
    // An empty title is replaced by a fixed text, so no item goes out without a name.
    EXPECT_EQ(items[0].name, QStringLiteral("商品标题为空"));
    // The title of 130 characters is cut to 100.
    EXPECT_EQ(items[1].name.size(), 100);
    EXPECT_EQ(items[2].name, QStringLiteral("商品2"));
    // Quantity 100 belongs to index 99, so the items kept are the first hundred inserted and the
    // last 20 are left out.
    EXPECT_EQ(items[99].count, 100);
}

// A TEST_P body runs only for the parameters its suite is instantiated with, so the group test
// depends on this line.
VELMORA_DB_TEST_SUITE(TopCaiNiaoGroupTest);

} // namespace
