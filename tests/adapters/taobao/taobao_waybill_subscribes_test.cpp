// A Taobao shop's Cainiao subscriptions read from vendor-sim: the brand filter, what one branch carries
// (balances, settlement codes, sender addresses, services and their inputs), the courier each branch
// belongs to when every courier is asked for, and a badly described service input.
#include "adapters/taobao/taobao_waybill_subscribes.h"
#include "platform/model/shop_exception.h"
#include "taobao_shop_sim_test.h"
#include "vendor_sim/cainiao_waybill_methods.h"

#include <cmath>

namespace {

// Reads a shop's waybill subscriptions from the simulator and checks the branch list built from
// the answer. Each test asks through Read with a brand and a courier: "*" keeps every brand, an
// empty brand keeps the default ones, and an empty courier asks for all couriers at once. The
// tests then walk from list to branch to services and their input descriptions. Two tests first
// change the simulator's state, to break a description or refuse the search, and see how much of
// the result survives.
class TaobaoSubscribesTest : public TaobaoShopSimTest {
protected:
    std::shared_ptr<TTaobaoShopLogisticsSubscribes> Read(const QString &brand, const QString &courier)
    {
        return TTaobaoShopLogisticsSubscribes::Create(shop, brand, courier);
    }
    // The list hands out interface pointers, so this casts to the Taobao class for the members
    // only it offers. The cast gives null for another type, and the callers use the result
    // unchecked.
    static std::shared_ptr<TTaobaoShopLogisticsSubscribeItem> Entry(const IWaybillSubscribesPtr &list, int index)
    {
        return std::dynamic_pointer_cast<TTaobaoShopLogisticsSubscribeItem>(list->GetSubscribeItems(index));
    }
};

TEST_F(TaobaoSubscribesTest, TheBrandFilterKeepsEveryDefaultOrExactlyItsOwnBranches)
{
    // The idents join branch code and segment, as in 571001(NORMAL), so a row shows both which
    // branch was kept and under which segment.
    const struct {
        const char *brand;
        QStringList idents;
    } cases[] = {
        {"*", {"571001(NORMAL)", "571002(GOLD)"}},
        {"", {"571001(NORMAL)"}},
        {"YTO_GOLD", {"571002(GOLD)"}},
        {"SF", {}},
    };
    for (const auto &c : cases) {
        const auto list = Read(QString::fromLatin1(c.brand), "YTO");
        QStringList idents;
        for (int i = 0; i < list->GetCount(); ++i)
            idents << list->GetSubscribeItems(i)->GetIdent();
        EXPECT_EQ(idents, c.idents) << c.brand;
        // Holds for the SF brand row too: the filter leaves no branch there, yet the list still
        // knows its courier and node type.
        EXPECT_EQ(list->GetCompanyCode(), "YTO");
        EXPECT_EQ(list->GetNodeType(), TLogisticsNodeType::lntJoin);
    }
    const TSimRequest call = sim.RequestsFor("CainiaoWaybillIiSearch").last();
    EXPECT_TRUE(call.params["cpCode"].IsString());
}

TEST_F(TaobaoSubscribesTest, ABranchCarriesItsBalancesAddressesAndServices)
{
    const auto list = Read("*", "YTO");
    ASSERT_EQ(list->GetCount(), 2);
    const auto branch = Entry(list, 0);
    EXPECT_EQ(branch->GetDisplayName(), QStringLiteral("杭州西湖区网点"));
    EXPECT_EQ(branch->GetSegment(), "NORMAL");
    EXPECT_EQ(branch->GetBrandCode(), "default");
    EXPECT_EQ(branch->GetUsed(), 120);
    EXPECT_EQ(branch->GetCanceled(), 3);
    EXPECT_EQ(branch->GetPrinted(), 110);
    EXPECT_EQ(branch->GetRemain(), 100000);
    EXPECT_EQ(branch->GetStatus(), 1) << "no branch_status means 1";
    EXPECT_EQ(Entry(list, 1)->GetStatus(), 2);
    EXPECT_EQ(branch->GetSettlementCodes(), QStringList{"K571001"});
    ASSERT_EQ(branch->GetSplitAddress().size(), 2u);
    EXPECT_EQ(branch->GetSplitAddress()[1].County(), QStringLiteral("余杭区"));
    // The address is given as one line and matched against the split parts; the result is its
    // index in GetSplitAddress, here the second entry.
    EXPECT_EQ(branch->IndexOfAddress(QStringLiteral("浙江省 杭州市 余杭区 仓前街道 良睦路 8 号")), 1);
    EXPECT_FALSE(branch->GetSupportReservation());

    const TWaybillLogisticsServices services = branch->GetServices();
    ASSERT_EQ(services.size(), 2u);
    EXPECT_EQ(services[0]->GetIdent(), "SVC-INSURE");
    EXPECT_EQ(services[0]->GetDescription(), QStringLiteral("按声明价值保价"));
    EXPECT_FALSE(services[0]->GetIsRequired());
    // A service leads back to the very branch it was read from, compared by pointer.
    EXPECT_EQ(services[0]->GetSubscribe(), branch);
    const auto insured = std::dynamic_pointer_cast<TBaseWaybillLogisticsServiceAttr>(services[0]->GetAttrs().at(0));
    EXPECT_EQ(insured->GetValueType(), TLogisticsAttrValueType::latNumeric);
    EXPECT_TRUE(insured->GetRequired());
    EXPECT_DOUBLE_EQ(insured->GetMinVal(), 1);
    EXPECT_DOUBLE_EQ(insured->GetMaxVal(), 30000);
    EXPECT_TRUE(services[1]->GetIsRequired());
    const ILogisticsServiceAttrPtr pay = services[1]->GetAttrs().at(0);
    EXPECT_EQ(pay->GetValueType(), TLogisticsAttrValueType::latEnum) << "the type compares without case";
    ASSERT_NE(pay->GetValues(), nullptr);
    // Choices are flattened to key=label strings, so code that needs the key alone has to cut at
    // the equals sign.
    EXPECT_EQ(*pay->GetValues(), (QStringList{QStringLiteral("1=寄付现结"), QStringLiteral("2=到付")}));
    EXPECT_TRUE(Entry(list, 1)->GetServices().empty());

    const auto sf = Read("*", "SF");
    ASSERT_EQ(sf->GetCount(), 1);
    EXPECT_TRUE(sf->GetSubscribeItems(0)->GetSupportReservation());
    EXPECT_EQ(sf->GetSubscribeItems(0)->GetSettlementCodes().size(), 2);
}

TEST_F(TaobaoSubscribesTest, EveryCourierAtOnceKeepsEachBranchWithItsOwnCourier)
{
    // An empty courier means no filter, so the request must leave cpCode out and not send it
    // empty.
    const auto list = Read("*", "");
    EXPECT_TRUE(sim.RequestsFor("CainiaoWaybillIiSearch").last().params.IsEmpty()
                || !sim.RequestsFor("CainiaoWaybillIiSearch").last().params.Contains("cpCode"));
    ASSERT_EQ(list->GetCount(), 4);
    // The list answers for the last courier of the reply, as a list of one courier does.
    EXPECT_EQ(list->GetCompanyCode(), "SF");
    QStringList couriers;
    for (int i = 0; i < list->GetCount(); ++i)
        couriers << Entry(list, i)->GetCompanyCode();
    // Two YTO branches, then one ZTO and one SF, in the order of the reply. Each entry keeps its
    // own courier, because the list's single company code cannot describe a mixed list.
    EXPECT_EQ(couriers, (QStringList{"YTO", "YTO", "ZTO", "SF"}));
    EXPECT_FALSE(Entry(list, 0)->GetSupportReservation()) << "a YTO branch does not book SF's pick-ups";
    EXPECT_TRUE(Entry(list, 3)->GetSupportReservation());
    EXPECT_EQ(Entry(list, 2)->GetNodeType(), TLogisticsNodeType::lntJoin);
    EXPECT_EQ(Entry(list, 3)->GetNodeType(), TLogisticsNodeType::lntDirect);
}

TEST_F(TaobaoSubscribesTest, ABadlyDescribedInputCostsOnlyItsDescription)
{
    // The paths return references into the simulator's state, so the edit happens in place: first
    // subscription, first branch, first service, first input. Its typeDesc is cut off in the
    // middle of the JSON.
    sim.WithState([](TSimState &state) {
        TJson &branch = SimCainiao::ShopState(state)
                            .ForcePath("subscriptions").ItemAt(0)
                            .ForcePath("branchAccountCols").ForcePath("waybillBranchAccountList").ItemAt(0);
        TJson &attr = branch.ForcePath("serviceInfoCols").ForcePath("serviceInfoDtoList").ItemAt(0)
                          .ForcePath("serviceAttributes").ForcePath("serviceAttributeDtoList").ItemAt(0);
        attr.Set("typeDesc", "{\"min\":1,");
    });
    const auto list = Read("", "YTO");
    ASSERT_EQ(list->GetCount(), 1);
    const TWaybillLogisticsServices services = list->GetSubscribeItems(0)->GetServices();
    // Both services are still there, so the broken text does not cost the branch or its other
    // service.
    ASSERT_EQ(services.size(), 2u);
    const auto attr = std::dynamic_pointer_cast<TBaseWaybillLogisticsServiceAttr>(services[0]->GetAttrs().at(0));
    // The type has its own member in the answer and survives, while the required flag and the
    // bounds come from the broken description and fall back to their defaults.
    EXPECT_EQ(attr->GetValueType(), TLogisticsAttrValueType::latNumeric);
    EXPECT_FALSE(attr->GetRequired());
    EXPECT_TRUE(std::isinf(attr->GetMinValue())) << "no description keeps the base bounds";
    EXPECT_DOUBLE_EQ(attr->GetMaxVal(), 0);

    // The input itself still refuses the text it cannot read.
    TJson bad = TJson::Parse(QByteArray(R"({"attributeCode":"value","attributeType":"number","typeDesc":"{x"})"));
    // Built directly, the input throws on text it cannot parse; the same kind of fault above did
    // not stop the list from loading.
    EXPECT_THROW(TTaobaoLogisticsServiceAttr(services[0], bad), EShopException);
}

TEST_F(TaobaoSubscribesTest, ARefusedSearchRaisesAndAReplyWithoutSubscriptionsIsEmpty)
{
    sim.WithState([](TSimState &state) {
        state.data.ForcePath("taobao").ForcePath("errors").Set(
            "CainiaoWaybillIiSearch",
            TJson::Parse(QByteArray(R"({"code":"27","msg":"Invalid session","sub_code":"isv.permission-denied","sub_msg":"无权限","times":1})")));
    });
    // The planted refusal has times at 1, so this read uses it up and the two reads after it are
    // answered normally.
    EXPECT_THROW(Read("*", "YTO"), EShopException);
    // No subscription for the courier is an ordinary outcome: an empty list and no exception.
    EXPECT_EQ(Read("*", "JTSD")->GetCount(), 0);
    const auto list = Read("*", "YTO");
    // The list was filled by the read before, so a count of zero shows that loading nothing clears
    // the old branches.
    list->LoadSubscription(nullptr);
    EXPECT_EQ(list->GetCount(), 0);
}

} // namespace
