// Courier lists, couriers and traces: short names and keywords, the parcel limits, the look-ups by every
// code a courier is known under, the courier list file, trace states, the waybills of a multi-parcel
// order and the recommended couriers.
#include "platform/couriers/logistics_service.h"
#include "platform/couriers/logistics_trace.h"
#include "platform/couriers/multi_logistics.h"
#include "platform/couriers/recommend_company.h"
#include "platform/model/shop_exception.h"

#include "platform/qt_print.h"
#include "support/fixture_platform.h"
#include "support/test_env.h"

#include "runtime/log.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace {

// One row of the table: the name becomes part of the test's name, so it has to be plain ASCII
// letters; the other two are UTF-8 text.
struct TShortNameCase {
    const char *name;
    const char *fullName;
    const char *shortName;
};

// The endings 速运, 快递 and 物流 are dropped. Without such an ending the first three characters remain,
// so 邮政EMS gives 邮政E, and a shorter name stays whole. Characters are counted as code points: each
// one in the last row takes two UTF-16 units, so the result is six units long and no pair is
// split.
const TShortNameCase kShortNameCases[] = {
    {"SuYun", "顺丰速运", "顺丰"},
    {"KuaiDi", "中通快递", "中通"},
    {"WuLiu", "德邦物流", "德邦"},
    {"FirstThree", "邮政EMS", "邮政E"},
    {"Short", "京东", "京东"},
    {"SurrogatePair", "𠀀𠀁𠀂𠀃", "𠀀𠀁𠀂"},
};

class ShortNameTest : public testing::TestWithParam<TShortNameCase> {};

// Records the orders it is handed; several workers may hand them over at once.
class TCountingCompany : public TBaseLogisticsCompany {
public:
    TCountingCompany() : TBaseLogisticsCompany(1, QStringLiteral("X"), QString(), QStringLiteral("测试快递")) {}
    using TBaseLogisticsCompany::Recv;
    // Receives one order. The list form of the base class hands its orders over through this one,
    // and the using line keeps that form visible beside the override.
    bool Recv(const IOrderItemPtr &order) override
    {
        // Inserting into a std::set from several threads at once is a data race, so the workers
        // take turns here.
        std::lock_guard guard(Lock);
        Orders.insert(order->GetSerialNo());
        return true;
    }
    std::mutex Lock;
    std::set<QString> Orders;
};

class LogisticsTest : public testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs against orders that
    // were not loaded. The courier file is named before the service is fetched.
    void SetUp() override
    {
        platform->SetCouriersFile(QStringLiteral("platform/couriers.json"));
        ASSERT_TRUE(platform->LoadOrders(QStringLiteral("platform/fixture_orders.json")));
        couriers = platform->GetLogisticsService();
    }
    std::shared_ptr<TFixturePlatform> platform = std::make_shared<TFixturePlatform>();
    IShopItemPtr shop = platform->AddShop(QStringLiteral("fixture-shop"));
    ILogisticsServicePtr couriers;
};

} // namespace

TEST_P(ShortNameTest, DerivesFromTheFullName)
{
    const TShortNameCase &c = GetParam();
    TBaseLogisticsCompany company(1, QStringLiteral("X"), QString(), QString::fromUtf8(c.fullName));
    EXPECT_EQ(company.GetShortName(), QString::fromUtf8(c.shortName));
}

// The generator replaces the default numeric suffix, so a failing row is reported by its name.
INSTANTIATE_TEST_SUITE_P(Table, ShortNameTest, testing::ValuesIn(kShortNameCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LogisticsCompanyTest, KeywordsAreTheFullNameAndADifferentShortName)
{
    TBaseLogisticsCompany jd(1, QStringLiteral("JD"), QString(), QStringLiteral("京东"));
    // The short name of 京东 is the full name again, and it is not listed twice.
    EXPECT_EQ(jd.GetKeywords(), QStringList{QStringLiteral("京东")});
    TBaseLogisticsCompany sf(2, QStringLiteral("SF"), QString(), QStringLiteral("顺丰速运"));
    EXPECT_EQ(sf.GetKeywords(), (QStringList{QStringLiteral("顺丰速运"), QStringLiteral("顺丰")}));
    // The getter hands out the company's own list, not a copy: an appended keyword stays, and the
    // two derived ones become three.
    sf.GetKeywords().append(QStringLiteral("SF"));
    EXPECT_EQ(sf.GetKeywords().size(), 3) << "later reads give the same list";
}

TEST(LogisticsCompanyTest, ParcelLimitsByBrandCode)
{
    TBaseLogisticsCompany company(1, QStringLiteral("YTO"), QString(), QStringLiteral("圆通速递"));
    // 64 holds for a brand without a limit of its own, and also for an empty brand code.
    EXPECT_EQ(company.GetMaxPackages(QStringLiteral("any")), 64);
    EXPECT_EQ(company.GetBatchSize(), 10);
    // Brand codes are matched without regard to case: "ab" and "AB" share one entry, so the later
    // 5 replaces the 3.
    company.SetMaxPackages(QStringLiteral("ab"), 3);
    EXPECT_EQ(company.GetMaxPackages(QStringLiteral("AB")), 3);
    company.SetMaxPackages(QStringLiteral("AB"), 5);
    EXPECT_EQ(company.GetMaxPackages(QStringLiteral("ab")), 5);
    EXPECT_EQ(company.GetMaxPackages(QString()), 64);
    // Until a send code is set, the company's own code stands in for it.
    EXPECT_EQ(company.GetSendCode(), "YTO");
    company.SetSendCode(QStringLiteral("YTOEXP"));
    EXPECT_EQ(company.GetSendCode(), "YTOEXP");
    EXPECT_EQ(company.CanRecv(nullptr).RangeResult, TOrderRangeCheckResult::rtrYes);
}

TEST(LogisticsCompanyTest, ShortNameIsDerivedOnceUnderConcurrentFirstReads)
{
    // The company is fresh and nothing is read before the threads start, so the first derivation
    // itself is what they compete for.
    TBaseLogisticsCompany company(1, QStringLiteral("ZTO"), QString(), QStringLiteral("中通快递"));
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; ++i)
        readers.emplace_back([&] {
            // The right keyword list is 中通快递 and 中通, so a list filled twice would show as a wrong
            // size.
            if (company.GetShortName() != QStringLiteral("中通") || company.GetKeywords().size() != 2)
                ++wrong;
        });
    // The joins come before the counter is read, so each reader has finished by then.
    for (std::thread &t : readers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(LogisticsTest, FileLoadsCodesUpperCasedWithShortNamesAndSendCodes)
{
    ASSERT_EQ(couriers->GetCount(), 6);
    const ILogisticsCompanyPtr yto = couriers->GetItems(0);
    EXPECT_EQ(yto->GetCode(), "YTO");
    EXPECT_EQ(yto->GetId(), 12);
    EXPECT_EQ(yto->GetFullName(), QString::fromUtf8("圆通速递"));
    const ILogisticsCompanyPtr sf = couriers->ById(85);
    EXPECT_EQ(sf->GetSendCode(), "SFEXPRESS");
    EXPECT_EQ(couriers->ByCode(QStringLiteral("ZTO"))->GetShortName(), QString::fromUtf8("中通"))
        << "an empty shortName keeps the derived one";
    EXPECT_EQ(couriers->ById(7)->GetShortName(), QString::fromUtf8("邮政"));
    // The lookup ignores the case of the code asked for; the assertion keeps a failed lookup from
    // being dereferenced below.
    const ILogisticsCompanyPtr jd = couriers->ByCode(QStringLiteral("jd"));
    ASSERT_TRUE(jd);
    EXPECT_EQ(jd->GetId(), 0) << "a missing id is 0";
    EXPECT_EQ(jd->GetInternalCode(), "");
}

TEST_F(LogisticsTest, FindTriesCodesThenInternalCodesThenSendCodesThenAliases)
{
    EXPECT_EQ(couriers->Find(QStringLiteral("yto"))->GetId(), 12) << "its own code before EMS's internal one";
    EXPECT_EQ(couriers->Find(QStringLiteral("sfexpress"))->GetId(), 85);
    // Aliases are not in place until set, so this line has to come before the two alias lookups.
    couriers->ByCode(QStringLiteral("SF"))->SetAliasCodes({QStringLiteral("ShunFeng")});
    EXPECT_EQ(couriers->Find(QStringLiteral("ShunFeng"))->GetId(), 85);
    EXPECT_EQ(couriers->Find(QStringLiteral("SHUNFENG")), nullptr) << "aliases compare exactly";
    EXPECT_EQ(couriers->Find(QString()), nullptr);
    EXPECT_EQ(couriers->ByInternalCode(QStringLiteral("zto")), nullptr)
        << "an internal code stored in lower case is never found";
    // The code asked for may be in lower case here, unlike the stored one in the check above.
    EXPECT_EQ(couriers->ByInternalCode(QStringLiteral("yto"))->GetId(), 12);
    // Names match whole: 顺丰 is a short name and is found, while 顺丰速 is only the beginning of a
    // longer name and finds nothing.
    EXPECT_EQ(couriers->ByName(QStringLiteral("顺丰"))->GetId(), 85);
    EXPECT_EQ(couriers->ByName(QStringLiteral("其他快递"))->GetId(), 99);
    EXPECT_EQ(couriers->ByName(QStringLiteral("顺丰速")), nullptr);
    EXPECT_THROW(couriers->GetItems(6), std::out_of_range);
}

TEST_F(LogisticsTest, MissingFileAddsNothingAndABrokenOneIsLoggedKeepingTheList)
{
    couriers->LoadFromFile(FixturePath(QStringLiteral("platform/no-such-couriers.json")));
    EXPECT_EQ(couriers->GetCount(), 6);

    QStringList lines;
    // The sink captures a local list by reference, so it is removed again before the checks and
    // before that list goes out of scope.
    TLog::SetLineSink([&](TLogLevel, const QString &line) { lines.append(line); });
    QTemporaryDir dir;
    QFile broken(dir.filePath(QStringLiteral("couriers.json")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The array breaks off inside its first object, so courier A must not reach the list either.
    broken.write("[{\"id\": 1, \"code\": \"A\"");
    // Closing flushes the text to disk; the loader opens the file by its name and would otherwise
    // see less.
    broken.close();
    couriers->LoadFromFile(broken.fileName());
    TLog::SetLineSink(nullptr);
    EXPECT_EQ(couriers->GetCount(), 6);
    // An assertion, because the next line reads the first entry and would be out of bounds on an
    // empty list.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[快递公司] 加载快递公司代码文件映射失败:"))) << lines[0].toStdString();
}

TEST_F(LogisticsTest, TraceSummarisesItsEvents)
{
    const IOrderItemPtr order = shop->GetOrderService()->GetOrder(QStringLiteral("F1001"));
    ASSERT_TRUE(order);
    const ILogisticsTracePtr trace = order->LogisticsTrace();
    ASSERT_EQ(trace->GetCount(), 2);
    EXPECT_EQ(trace->GetLogisticsNo(), "YT1000000001") << "the order's waybill when the trace has none";
    EXPECT_EQ(trace->GetCompanyName(), QString::fromUtf8("圆通速递"));
    // The last action and status come from the latest event.
    EXPECT_EQ(trace->GetLastAction(), TLogisticsAction::laArrive);
    EXPECT_EQ(trace->GetLastStatus(), QString::fromUtf8("运输中"));
    EXPECT_TRUE(trace->IsAccepted());
    EXPECT_FALSE(trace->IsSigned());
    EXPECT_THROW(trace->GetItems(2), std::out_of_range);
}

TEST(LogisticsServiceTest, EveryPlatformStartsWithAnEmptyCourierList)
{
    auto platform = std::make_shared<TPlainPlatform>(QStringLiteral("Pl"));
    const ILogisticsServicePtr list = platform->GetLogisticsService();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->GetCount(), 0);
    // Asking again gives the same list, so what one caller loads is there for the next.
    EXPECT_EQ(platform->GetLogisticsService(), list);
    EXPECT_EQ(list->Find(QStringLiteral("OTHER")), nullptr);
}

TEST(LogisticsTraceTest, StatesOfTheLastAndOfAnyEvent)
{
    // A trace without an order still works: there is no order to take a company name from, so the
    // name is empty.
    TBaseLogisticsTrace trace(nullptr);
    EXPECT_EQ(trace.GetLastStatus(), QString::fromUtf8("无信息"));
    EXPECT_EQ(trace.GetCompanyName(), "");
    // Add appends an empty event and returns it; from then on it is the last one, which decides
    // the status text.
    trace.Add()->SetAction(TLogisticsAction::laReceiving);
    EXPECT_EQ(trace.GetLastStatus(), QString::fromUtf8("等待揽件"));
    EXPECT_FALSE(trace.IsAccepted()) << "waiting for pick-up is not accepted";
    trace.Add()->SetAction(TLogisticsAction::laAccept);
    EXPECT_EQ(trace.GetLastStatus(), "") << "an accepted parcel has no status text of its own";
    EXPECT_TRUE(trace.IsAccepted());
    trace.Add()->SetAction(TLogisticsAction::laReject);
    EXPECT_TRUE(trace.IsReject());
    trace.Add()->SetAction(TLogisticsAction::laSigned);
    EXPECT_TRUE(trace.IsSigned());
    EXPECT_EQ(trace.GetLastStatus(), QString::fromUtf8("已签收"));
    trace.SetLogisticsNo(QStringLiteral("W1"));
    trace.SetCompanyName(QStringLiteral("某快递"));
    EXPECT_EQ(trace.GetLogisticsNo(), "W1");
    EXPECT_EQ(trace.GetCompanyName(), QString::fromUtf8("某快递"));
}

TEST_F(LogisticsTest, MultiParcelWaybillsTakeTheirCourierById)
{
    const IOrderItemPtr order = shop->GetOrderService()->CreateOrder(QStringLiteral("F1001"));
    // The order leads to its shop and so to the platform's courier list, in which Add resolves an
    // ID such as 85.
    TBaseMultiLogistics parcels(order);
    EXPECT_EQ(parcels.GetShop(), shop);
    EXPECT_EQ(parcels.GetCount(), 0);
    // Add returns the index of the new waybill, 0 for the first.
    EXPECT_EQ(parcels.Add(85, QStringLiteral("SF001")), 0);
    EXPECT_EQ(parcels.GetItems(0).Company->GetCode(), "SF");
    // A catch block rather than EXPECT_THROW, because the code, message and help text of the
    // exception are checked as well.
    try {
        parcels.Add(4711, QStringLiteral("X1"));
        FAIL() << "an unknown courier was accepted";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), -4);
        EXPECT_EQ(e.Message(), QString::fromUtf8("快递公司ID 4711 暂未受支持，请联系客服人员处理。"));
        EXPECT_EQ(e.ErrorData().Help, "");
    }
    // The refused courier left no half-made entry behind.
    EXPECT_EQ(parcels.GetCount(), 1);
    // SetItems replaces an existing entry and does not extend the list: index 1 is refused below
    // while the count is 1.
    parcels.SetItems(0, TLogisticsItem::Create(couriers->ById(12), QStringLiteral("YT9")));
    EXPECT_EQ(parcels.GetItems(0).WaybillNo, "YT9");
    EXPECT_THROW(parcels.GetItems(1), std::out_of_range);
    EXPECT_THROW(parcels.SetItems(1, {}), std::out_of_range);
}

TEST_F(LogisticsTest, RecommendedCouriersJoinTheirShortNames)
{
    TRecommendCompany two({couriers->ById(85), couriers->ById(3)});
    EXPECT_EQ(two.GetNames(u'/'), QString::fromUtf8("顺丰/中通"));
    // A null courier adds neither a name nor a separator, but each courier after position 0 gets a
    // separator in front. So the null at 0 leaves the leading slash, and the one at 2 leaves no
    // double slash.
    TRecommendCompany gaps({nullptr, couriers->ById(85), nullptr, couriers->ById(3)});
    EXPECT_EQ(gaps.GetNames(u'/'), QString::fromUtf8("/顺丰/中通"));
    EXPECT_EQ(gaps.GetList().size(), 4u);
}

TEST_F(LogisticsTest, ACourierTakesAListOfOrdersInParallel)
{
    // The serial numbers differ, R0 to R39, so the set reaches 40 only if no order was dropped.
    const IOrderItemsPtr orders = shop->GetOrderService()->CreateOrderList();
    for (int i = 0; i < 40; ++i)
        orders->Add(shop->GetOrderService()->CreateOrder(QStringLiteral("R%1").arg(i)));
    auto company = std::make_shared<TCountingCompany>();
    const ILogisticsCompanyPtr courier = company;
    // The call must return only after its workers are done, since the set is read right afterwards
    // without the lock.
    courier->Recv(orders);
    EXPECT_EQ(company->Orders.size(), 40u);
    // An empty list and a null one are both accepted and hand over nothing.
    courier->Recv(shop->GetOrderService()->CreateOrderList());
    courier->Recv(IOrderItemsPtr());
    EXPECT_EQ(company->Orders.size(), 40u);
}
