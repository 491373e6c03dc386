// The waybill service base: printing orders through their print data with page tags, the balanced print
// nesting, printers and their configurations, options, papers and the defaults adapters inherit.
#include "platform/orders/order_item.h"
#include "platform/orders/order_service.h"
#include "platform/waybill/system_printers.h"
#include "platform/waybill/waybill_object.h"
#include "platform/waybill/waybill_print_data.h"
#include "platform/waybill/waybill_service.h"
#include "runtime/app_paths.h"

#include "platform/qt_print.h"
#include "support/fixture_platform.h"

#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// A print component that records what it was given.
class TRecordingWaybillService : public TBaseWaybillService {
public:
    using TBaseWaybillService::TBaseWaybillService;

    // The override counts before delegating, so Begins and Ends show that PrintOrders goes through
    // these virtual methods, while PrintRefCount shows the nesting the base keeps by itself. The
    // base's return value is passed on unchanged because ThePrintNestingCounts checks it.
    int BeginPrint() override
    {
        ++Begins;
        return TBaseWaybillService::BeginPrint();
    }
    int EndPrint() override
    {
        ++Ends;
        return TBaseWaybillService::EndPrint();
    }
    // Records user data entry 0, the object that Order adds, so the tests can see which page tags
    // and custom values had been merged in by the time the component was called. The entry is
    // recorded before the throw, so a failing call counts too: with FailOn = 2, Printed ends with
    // two entries. FailOn = 0 never matches, since the size is at least 1 here.
    bool Print(const IWaybillPrintDataPtr &data) override
    {
        Printed.push_back(data->GetUserData(0));
        if (FailOn == int(Printed.size()))
            throw std::runtime_error("component gone");
        return true;
    }
    // Keeps the raw index before the base handles it, so a test can see the -1 passed for an
    // unknown printer name, which GetDefaultPrinter no longer shows.
    void SetDefaultPrinterIndex(int index) override
    {
        PrinterIndexes.push_back(index);
        TBaseWaybillService::SetDefaultPrinterIndex(index);
    }
    // Both overrides only forward to the base's file helpers, so the custom area test exercises
    // the base's own writing and reading through the virtual interface.
    void SaveCustomAreaXml(const QString &fileName, const QString &body) override { WriteCustomAreaXml(fileName, body); }
    QString LoadCustomAreaXml(const QString &fileName) override { return ReadCustomAreaXml(fileName); }

    int Begins = 0, Ends = 0;
    int FailOn = 0;  // the Print call (from 1) that raises
    std::vector<TJson> Printed;
    std::vector<int> PrinterIndexes;
};

// Each test gets a new platform, shop and service, but the printer source is static and shared by
// the whole test program, so it has to be set and cleared around every test.
class WaybillServiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The first function lists the printers and the second names the current one. That name
        // stands at index 1 of the list, which is the default index the printer test expects.
        TSystemPrinters::SetSource({[] { return QStringList({"Zebra GK888t", "Deli DL-888D", "HP LaserJet"}); },
                                    [] { return QStringLiteral("Deli DL-888D"); }});
    }
    // An empty source drops the three names above, so SystemPrintersTest and later tests do not
    // see them.
    void TearDown() override { TSystemPrinters::SetSource({}); }

    // Creates the order through the shop's order service. Without print data the order cannot be
    // printed, which is how the tests get a failing one. With it, one empty JSON object is added
    // as user data entry 0, the place where PrintOrders puts the tags.
    IOrderItemPtr Order(const QString &tid, bool withPrintData)
    {
        const IOrderItemPtr order = shop->GetOrderService()->CreateOrder(tid);
        if (withPrintData) {
            auto data = std::make_shared<TBaseWaybillPrintData>(order);
            data->Data().Add(TJson::Object());
            order->GetExts()->Add(data);
        }
        return order;
    }

    // Members are initialised in the order they are declared, so the platform has to come before
    // the shop and the service that are built from it.
    std::shared_ptr<TFixturePlatform> platform = std::make_shared<TFixturePlatform>(QStringLiteral("Dou"));
    IShopItemPtr shop = platform->AddShop(QStringLiteral("waybill-shop"));
    std::shared_ptr<TRecordingWaybillService> service = std::make_shared<TRecordingWaybillService>(platform);
};

TEST_F(WaybillServiceTest, IsNamedAfterItsPlatformAndAnswersTheBaseDefaults)
{
    EXPECT_EQ(service->GetIdent(), QStringLiteral("Dou"));
    EXPECT_EQ(service->GetDisplayName(), platform->GetName() + QStringLiteral("电子面单服务"));
    EXPECT_FALSE(service->GetIsGroup());
    EXPECT_EQ(service->GetPlatform(), platform);
    EXPECT_EQ(service->GetClientVersion(), QStringLiteral("1.0"));
    EXPECT_TRUE(service->StartClient());
    EXPECT_TRUE(service->GetComponentDownloadUrl().isEmpty());
    EXPECT_EQ(service->CreateTemplateObject(IWaybillBaseObject::Iid()), nullptr);
    EXPECT_EQ(service->GetCompanyFeatures(QStringLiteral("ZTO")), 0);
    EXPECT_EQ(service->GetPrintType(nullptr), TPrintTypeEnum::NoneHot);
    EXPECT_FALSE(service->CanPrintOrder(nullptr, QStringLiteral("ZTO")));
    EXPECT_EQ(service->GetMaxPackages(QStringLiteral("ZTO"), QString()), 64);
    EXPECT_EQ(service->GetBatchSize(QStringLiteral("ZTO"), QString()), 10);
    EXPECT_EQ(service->GetTemplateFileExt(), QStringLiteral(".xml"));
    EXPECT_EQ(service->GetWaybillFetchOptions(),
              WaybillFetchOptions({TWaybillFetchOption::wfoNeedBrandCode, TWaybillFetchOption::wfoNeedPackageCount}));
    EXPECT_TRUE(service->GetTaskStatus({QStringLiteral("t1")}).empty());
    // The size starts at 5 by 5 so that the check after the call proves the base resets the out
    // parameter to zero rather than leaving it alone.
    QPointF size(5, 5);
    EXPECT_TRUE(service->GetCustomAreaLayoutXml(nullptr, size).isEmpty());
    EXPECT_EQ(size, QPointF(0, 0));
    // The order does have print data, so the false result comes from the base having no preview,
    // not from missing data.
    EXPECT_FALSE(service->PreviewOrder(Order(QStringLiteral("P1"), true)));
}

TEST_F(WaybillServiceTest, PapersAreTheSharedTableAndFindPaperLooksThemUp)
{
    EXPECT_EQ(service->GetPapers(), TBaseWaybillPaper::GetPapers());
    const IWaybillPaperPtr paper = service->FindPaper(100, 150);
    ASSERT_NE(paper, nullptr);
    EXPECT_EQ(paper->GetName(), QStringLiteral("顺丰无界"));
    // The lookup keeps width and height apart: 100 by 150 is in the table, and the same sheet
    // turned round is not found.
    EXPECT_EQ(service->FindPaper(150, 100), nullptr);
}

TEST_F(WaybillServiceTest, OptionsAreMadeOnceWithEveryFlagCleared)
{
    const IWaybillOptionsPtr options = service->GetOptions();
    // Compares pointers, so a second call has to return the same object and not an equal copy.
    EXPECT_EQ(service->GetOptions(), options);
    EXPECT_FALSE(options->GetSupportMultiPackage());
    EXPECT_FALSE(options->GetCanFetchPrintData());
    EXPECT_EQ(options->GetAcceptEncryptParts(), 0);
    EXPECT_EQ(options->GetSenderSource(), TWaybillSenderSource::wssShop);

    const TBaseWaybillOptions jd(true, true, EnumSet<TOrderEncryptParts>({TOrderEncryptPart::epName, TOrderEncryptPart::epMobile}));
    EXPECT_TRUE(jd.GetSupportMultiPackage());
    EXPECT_TRUE(jd.GetCanFetchPrintData());
    // The set of parts is stored as a bit mask, one bit per part. The two parts given set bits 1
    // and 6, so the value is 2 + 64 = 66.
    EXPECT_EQ(jd.GetAcceptEncryptParts(), (1 << 1) | (1 << 6));
    EXPECT_FALSE(TBaseWaybillOptions(false, true, 0).GetSupportMultiPackage());
}

TEST_F(WaybillServiceTest, PrintOrdersTagsEachOrderWithItsPageAndTheTotal)
{
    const TOrderItems orders{Order(QStringLiteral("T1"), true), Order(QStringLiteral("T2"), true),
                             Order(QStringLiteral("T3"), true)};
    // The value holds an equals sign, so the later check shows that a tag reaches the print data
    // whole and is not cut at that sign.
    orders[1]->GetTags().SetValue(QStringLiteral("Memo"), QStringLiteral("a=b"));
    // The first page is 3 and the total is 7, so the three orders get pages 3, 4 and 5. The total
    // is taken as given and is not worked out from the length of the list.
    EXPECT_TRUE(service->PrintOrders(orders, 3, 7));
    ASSERT_EQ(service->Printed.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(orders[i]->GetTags().Values(QStringLiteral("PageNo")), QString::number(3 + i));
        EXPECT_EQ(orders[i]->GetTags().Values(QStringLiteral("TotalPages")), QStringLiteral("7"));
        EXPECT_EQ(service->Printed[i].ValueByName(QStringLiteral("PageNo")), QString::number(3 + i));
        EXPECT_EQ(service->Printed[i].ValueByName(QStringLiteral("TotalPages")), QStringLiteral("7"));
    }
    EXPECT_EQ(service->Printed[1].ValueByName(QStringLiteral("Memo")), QStringLiteral("a=b"));
    EXPECT_EQ(service->Begins, 1);
    EXPECT_EQ(service->Ends, 1);
    EXPECT_EQ(service->PrintRefCount(), 0);

    // Printed again without page numbers: the tags stay as they are, the custom area is overwritten.
    orders[0]->GetTags().SetValue(QStringLiteral("PageNo"), QStringLiteral("9"));
    EXPECT_TRUE(service->PrintOrders(orders, 0, 0));
    EXPECT_EQ(orders[0]->GetTags().Values(QStringLiteral("PageNo")), QStringLiteral("9"));
    EXPECT_EQ(orders[2]->GetTags().Values(QStringLiteral("PageNo")), QStringLiteral("5"));
    // The first run recorded entries 0 to 2, so entry 3 is the first order of the second run. Its
    // tag was changed to 9 in between, and that value replaces the 3 already in the print data.
    EXPECT_EQ(service->Printed[3].ValueByName(QStringLiteral("PageNo")), QStringLiteral("9"));

    const TOrderItems plain{Order(QStringLiteral("U1"), true)};
    EXPECT_TRUE(service->PrintOrders(plain, 0, 0));
    EXPECT_TRUE(plain[0]->GetTags().Values(QStringLiteral("PageNo")).isEmpty());
    // With no page number and no tags nothing is merged, so the object stays empty instead of
    // gaining blank PageNo and TotalPages entries.
    EXPECT_EQ(service->Printed.back().Count(), 0);
}

TEST_F(WaybillServiceTest, AnEmptyListOrAnOrderWithoutPrintDataStillBalancesThePrint)
{
    // An empty list counts as success, yet the begin and end calls still run once each.
    EXPECT_TRUE(service->PrintOrders({}, 1, 1));
    EXPECT_EQ(service->Begins, 1);
    EXPECT_EQ(service->Ends, 1);

    const TOrderItems orders{Order(QStringLiteral("T1"), true), Order(QStringLiteral("T2"), false),
                             Order(QStringLiteral("T3"), true)};
    // One order without print data makes the whole result false but does not stop the loop. Page
    // numbers follow the position in the list, so the third order gets page 3 although only two
    // were printed.
    EXPECT_FALSE(service->PrintOrders(orders, 1, 3));
    EXPECT_EQ(service->Printed.size(), 2u);  // the third is still printed
    EXPECT_EQ(orders[2]->GetTags().Values(QStringLiteral("PageNo")), QStringLiteral("3"));
    EXPECT_FALSE(service->PrintOrder(orders[1]));
    EXPECT_EQ(service->PrintRefCount(), 0);
}

TEST_F(WaybillServiceTest, AComponentErrorLeavesPrintOrdersAfterEndPrint)
{
    service->FailOn = 2;
    const TOrderItems orders{Order(QStringLiteral("T1"), true), Order(QStringLiteral("T2"), true),
                             Order(QStringLiteral("T3"), true)};
    // The second call throws, so the third order is never reached. The exception gets out to the
    // caller, and the checks below show that EndPrint still ran once and brought the nesting back
    // to zero.
    EXPECT_THROW(service->PrintOrders(orders, 1, 3), std::runtime_error);
    EXPECT_EQ(service->Ends, 1);
    EXPECT_EQ(service->PrintRefCount(), 0);
    EXPECT_EQ(service->Printed.size(), 2u);
}

TEST_F(WaybillServiceTest, ThePrintNestingCounts)
{
    // Both methods return the depth after their own change, so two begins and two ends give 1, 2,
    // 1, 0.
    EXPECT_EQ(service->BeginPrint(), 1);
    EXPECT_EQ(service->BeginPrint(), 2);
    EXPECT_EQ(service->EndPrint(), 1);
    EXPECT_EQ(service->EndPrint(), 0);
}

TEST_F(WaybillServiceTest, PrintersComeFromTheSystemAndTheCurrentOneKeepsItsConfig)
{
    EXPECT_EQ(service->GetPrinters(), QStringList({"Zebra GK888t", "Deli DL-888D", "HP LaserJet"}));
    EXPECT_EQ(service->GetDefaultPrinter(), 1);
    EXPECT_EQ(service->DefaultPrinter(), QStringLiteral("Deli DL-888D"));
    // Reading the default printer does not create a configuration. One is held only after a
    // default printer has been set.
    EXPECT_EQ(service->Config(), nullptr);

    service->SetDefaultPrinter(QStringLiteral("HP LaserJet"));
    EXPECT_EQ(service->GetDefaultPrinter(), 2);
    const IWaybillPrintConfigPtr config = service->Config();
    ASSERT_NE(config, nullptr);
    // GetPrinterConfig makes a new object even for the current printer, so only Config gives the
    // one in use.
    EXPECT_NE(service->GetPrinterConfig(QStringLiteral("HP LaserJet")), config);  // a new one each time

    const auto other = std::make_shared<TBaseWaybillPrintConfig>();
    // The configuration is for a printer that is not the current one, so the one held must not
    // change.
    service->SetPrinterConfig(QStringLiteral("Zebra GK888t"), other);
    EXPECT_EQ(service->Config(), config);
    service->SetPrinterConfig(QStringLiteral("hp laserjet"), other);  // names compare exactly
    EXPECT_EQ(service->Config(), config);
    service->SetPrinterConfig(QStringLiteral("HP LaserJet"), other);
    EXPECT_EQ(service->Config(), other);

    // A name the system does not know passes -1 on, which is the default printer again.
    service->SetDefaultPrinter(QStringLiteral("Nowhere"));
    // Index 2 comes from choosing HP LaserJet and -1 from the unknown name. Changing the printer
    // also drops the configuration set by hand, as the last check shows.
    EXPECT_EQ(service->PrinterIndexes, std::vector<int>({2, -1}));
    EXPECT_EQ(service->GetDefaultPrinter(), 1);
    EXPECT_NE(service->Config(), other);
}

TEST(SystemPrintersTest, TheSystemsOwnPrintersGiveACurrentIndexInsideTheList)
{
    TSystemPrinters::SetSource({});
    const QStringList names = TSystemPrinters::Names();
    const int index = TSystemPrinters::PrinterIndex();
    // An empty source reads the printers of the machine running the test, so nothing can be
    // assumed about them. A machine without printers must give index -1 and an empty name.
    EXPECT_TRUE(names.isEmpty() ? index == -1 : index >= 0 && index < names.size()) << index;
    EXPECT_EQ(TSystemPrinters::CurrentName(), names.isEmpty() ? QString() : names[index]);
}

TEST_F(WaybillServiceTest, CustomAreaFilesStartWithTheXmlDeclaration)
{
    const QString fileName = TAppPaths::TemplateDir() + QStringLiteral("/area.custom.xml");
    // The body is passed without an XML declaration. Saving puts it in front, and loading returns
    // the file's full text, declaration included.
    service->SaveCustomAreaXml(fileName, QStringLiteral("<page><text>收件人</text></page>"));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><page><text>收件人</text></page>"));
    EXPECT_EQ(service->LoadCustomAreaXml(fileName),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><page><text>收件人</text></page>"));
    // A file that does not exist reads as an empty string, not as an error.
    EXPECT_TRUE(service->LoadCustomAreaXml(fileName + QStringLiteral(".missing")).isEmpty());
}

} // namespace
