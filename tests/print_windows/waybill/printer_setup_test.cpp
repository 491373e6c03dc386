// Each e-waybill template's printer settings: read with the older keys as fall-backs, edited by the setup
// dialog's controller (the printer's configuration from the print program, the section's values, saving
// and reading back), and applied before a run so that printer, paper, offsets, logos and sender source
// reach the Cainiao print program (print-sim over a real socket).
#include "data/db_test.h"

#include "adapters/taobao/cainiao_waybill_service.h"
#include "data/query/aq_api.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/waybill/system_printers.h"
#include "print_sim/print_sim.h"
#include "print_windows/waybill/waybill_printer_setup_controller.h"
#include "runtime/log.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSize>
#include <QTemporaryDir>

#include <future>

namespace {

// Follows printer settings from a setup.ini section named by the template code to what print-sim
// has stored. The first tests check reading and paper choice alone; PrinterSetupTest then joins
// controller, service and print-sim. Values reach the section from a test, from the controller's
// Save or from the callback that stands in for the dialog, and ApplyPrinterSettings sends them on
// through the service. Printers are named in the section but numbered by their place in this list,
// so "Sim Printer 2" is index 1.
const QStringList SimPrinters{QStringLiteral("Sim Printer 1"), QStringLiteral("Sim Printer 2")};

// Section OLD holds older keys only, while NEW holds both kinds with different values, so each
// result shows which key won: xOffset 3 beats OffsetLeft 9.
TEST(WaybillPrinterSettingsTest, OlderKeysAreReadWhenTheNewOnesAreMissing)
{
    QTemporaryDir dir;
    // A file in a temporary folder keeps this test away from the setup.ini the fixture below uses.
    TIniApi ini(dir.filePath(QStringLiteral("setup.ini")));
    ini.WriteString(QStringLiteral("OLD"), QStringLiteral("AssignPrinter"), QStringLiteral("P old"));
    ini.WriteFloat(QStringLiteral("OLD"), QStringLiteral("OffsetLeft"), 1.5);
    ini.WriteFloat(QStringLiteral("OLD"), QStringLiteral("OffsetTop"), -2);
    ini.WriteBool(QStringLiteral("OLD"), QStringLiteral("CpLogoUp"), true);  // left out
    ini.WriteString(QStringLiteral("NEW"), QStringLiteral("printer"), QStringLiteral("P new"));
    ini.WriteString(QStringLiteral("NEW"), QStringLiteral("AssignPrinter"), QStringLiteral("P old"));
    ini.WriteFloat(QStringLiteral("NEW"), QStringLiteral("xOffset"), 3);
    ini.WriteFloat(QStringLiteral("NEW"), QStringLiteral("OffsetLeft"), 9);
    ini.WriteBool(QStringLiteral("NEW"), QStringLiteral("topLogo"), true);
    ini.WriteBool(QStringLiteral("NEW"), QStringLiteral("CpLogoUp"), true);
    ini.WriteBool(QStringLiteral("NEW"), QStringLiteral("UseNodeAddr"), true);

    const TWaybillPrinterSettings old = TWaybillPrinterSettings::Read(ini, QStringLiteral("OLD"));
    EXPECT_TRUE(old.hasSection);
    EXPECT_EQ(old.printer, QStringLiteral("P old"));
    EXPECT_DOUBLE_EQ(old.xOffset, 1.5);
    EXPECT_DOUBLE_EQ(old.yOffset, -2);
    // CpLogoUp is true in this section and still gives no top logo: unlike AssignPrinter and the
    // offsets, it is not a fall-back.
    EXPECT_FALSE(old.topLogo);
    EXPECT_FALSE(old.bottomLogo);  // neither "bottomLogo" nor "CpLogoDown": no logo
    EXPECT_FALSE(old.useNodeAddr);

    const TWaybillPrinterSettings now = TWaybillPrinterSettings::Read(ini, QStringLiteral("NEW"));
    EXPECT_EQ(now.printer, QStringLiteral("P new"));
    EXPECT_DOUBLE_EQ(now.xOffset, 3);
    // NEW has neither yOffset nor OffsetTop, so the offset is 0.
    EXPECT_DOUBLE_EQ(now.yOffset, 0);
    EXPECT_TRUE(now.topLogo);
    // Logos are a bit set, one bit per TWaybillLogo value, and here the top logo's bit is the only
    // one set.
    EXPECT_EQ(now.Logos(), TWaybillLogos(1 << int(TWaybillLogo::wlTop)));  // no bottom key of either kind: no logo
    EXPECT_TRUE(now.useNodeAddr);
    // hasSection tells a missing section from one whose values happen to be the defaults.
    EXPECT_FALSE(TWaybillPrinterSettings::Read(ini, QStringLiteral("NONE")).hasSection);
}

// The first digit counts, not the first character: CN1X gives 1 and so 76 × 130, CN31 gives 3 and
// so 100 × 180 despite its later 1. A code without a digit, such as YTO, also gets 100 × 180.
TEST(WaybillPrinterSettingsTest, TheStandardPaperFollowsTheCodesFirstDigit)
{
    EXPECT_EQ(StandardWaybillPaper(QStringLiteral("1001")), QSize(76, 130));
    EXPECT_EQ(StandardWaybillPaper(QStringLiteral("CN1X")), QSize(76, 130));
    EXPECT_EQ(StandardWaybillPaper(QStringLiteral("3001")), QSize(100, 180));
    EXPECT_EQ(StandardWaybillPaper(QStringLiteral("CN31")), QSize(100, 180));
    EXPECT_EQ(StandardWaybillPaper(QStringLiteral("YTO")), QSize(100, 180));
}

// The dialog and the routine before a run, with the template names of the database and the Cainiao
// component's service against print-sim.
class PrinterSetupTest : public ShippedDbTest {
protected:
    // The order matters: print-sim has to be running before its port goes into the service's
    // settings, and setup.ini is removed before a controller can read it.
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        // A skip in the base SetUp only returns from that function, so this one has to stop by
        // itself.
        if (IsSkipped())
            return;
        ASSERT_NE(sim.Start(0), 0);
        QFile::remove(TIniApi::SetupFileName());
        // The printers member is read at each call, so a test can change the list halfway. The
        // function holds this fixture's address and must not outlive it; TearDown replaces it.
        TSystemPrinters::SetSource({[this] { return printers; }, [] { return QStringLiteral("Sim Printer 1"); }});
        TCaiNiaoPrintSettings settings;
        settings.port = sim.Port();
        // This test program owns print-sim's socket, so it stands in for the print client.
        settings.portOwners = {QFileInfo(QCoreApplication::applicationFilePath()).fileName()};
        service.reset(NewService(settings));
        // This name is the one the dialog's caption shows for code 1001.
        Exec(QStringLiteral("INSERT INTO top_logistics_company (top_template_code, top_template_name) VALUES ('1001', '圆通一联单')"));
        local = std::make_unique<TLocalSettings>(TestDir() + QStringLiteral("/config.settings"));
        previous = TLocalSettings::Current();
        TLocalSettings::SetCurrent(local.get());
    }
    // Runs after a skipped or failed SetUp too, so it can't assume that everything was set.
    void TearDown() override
    {
        // A null local means SetUp stopped early, before previous was recorded; installing
        // previous then would replace the current settings with null.
        if (local)
            TLocalSettings::SetCurrent(previous);
        TSystemPrinters::SetSource({});
        ShippedDbTest::TearDown();
    }
    static QString TestDir() { return QFileInfo(TIniApi::SetupFileName()).absolutePath(); }

    // Builds a controller that has its template and service, so Loaded() and errors can be checked
    // as soon as it returns. Errors are gathered in the fixture as "title|text" instead of being
    // shown.
    TWaybillPrinterSetupController Controller()
    {
        TWaybillPrinterSetupController controller({[this](const QString &title, const QString &text) {
            errors << title + u'|' + text;
        }});
        controller.SetTemplateCode(QStringLiteral("1001"));
        controller.SetService(service);
        return controller;
    }

    QStringList printers = SimPrinters;
    QStringList errors;
    // Declared before the service, so it is destroyed after it.
    TPrintSim sim;
    // Made apart from the shared pointer: where GCC 12 sees the allocation's size it misreads the reach of
    // the virtual base (a false -Warray-bounds).
    [[gnu::noinline]] static TCainiaoWaybillService *NewService(const TCaiNiaoPrintSettings &settings)
    {
        return new TCainiaoWaybillService(nullptr, settings);
    }
    std::shared_ptr<TCainiaoWaybillService> service;
    // Owned here while TLocalSettings::Current() points at it, so TearDown must put previous back
    // before this is destroyed.
    std::unique_ptr<TLocalSettings> local;
    TLocalSettings *previous = nullptr;
};

// With no section for 1001 the fields come from print-sim's configuration of printer 0, with two
// decimals: -0.5 is shown as "-0.50".
TEST_P(PrinterSetupTest, WithoutASectionTheFirstPrintersConfigurationIsShownAndSavingRoundTrips)
{
    auto config = std::make_shared<TBaseWaybillPrintConfig>();
    config->SetOffset(QPointF(1.25, -0.5));
    config->SetPrintLogos(1 << int(TWaybillLogo::wlBottom));
    // get() waits for the call and passes on its exception, so the configuration is in place
    // before the controller asks for it.
    std::async(std::launch::async, [&] { service->SetPrinterConfig(QStringLiteral("Sim Printer 1"), config); }).get();

    TWaybillPrinterSetupController controller = Controller();
    EXPECT_EQ(controller.Caption(), QStringLiteral("打印设置-圆通一联单"));
    ASSERT_TRUE(controller.Loaded());
    EXPECT_EQ(controller.Printers(), SimPrinters);
    EXPECT_EQ(controller.PrinterIndex(), 0);
    EXPECT_EQ(controller.OffsetXText(), QStringLiteral("1.25"));
    EXPECT_EQ(controller.OffsetYText(), QStringLiteral("-0.50"));
    EXPECT_FALSE(controller.TopLogo());
    EXPECT_TRUE(controller.BottomLogo());

    // Choosing another printer loads that printer's own configuration; no offset was set for it,
    // so 1.25 gives way to 0.00.
    controller.ChoosePrinter(1);
    EXPECT_EQ(controller.OffsetXText(), QStringLiteral("0.00"));
    controller.SetOffsetXText(QStringLiteral("2.5"));
    // Text that is no number doesn't stop Save; it is stored as offset 0, as the read below shows.
    controller.SetOffsetYText(QStringLiteral("not a number"));
    controller.SetTopLogo(true);
    controller.SetBottomLogo(false);
    EXPECT_TRUE(controller.Save());

    const TWaybillPrinterSettings saved = TWaybillPrinterSettings::Read(TIniApi(), QStringLiteral("1001"));
    EXPECT_EQ(saved.printer, QStringLiteral("Sim Printer 2"));
    EXPECT_DOUBLE_EQ(saved.xOffset, 2.5);
    EXPECT_DOUBLE_EQ(saved.yOffset, 0);
    EXPECT_TRUE(saved.topLogo);
    EXPECT_FALSE(saved.bottomLogo);

    // Opened again: the section's values, offsets as "0.##".
    TWaybillPrinterSetupController again = Controller();
    // The index is found again from the saved name "Sim Printer 2".
    EXPECT_EQ(again.PrinterIndex(), 1);
    EXPECT_EQ(again.OffsetXText(), QStringLiteral("2.5"));
    EXPECT_EQ(again.OffsetYText(), QStringLiteral("0"));
    EXPECT_TRUE(again.TopLogo());
    EXPECT_FALSE(again.BottomLogo());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

// The two failures arrive differently: an empty printer list goes to the error callback and leaves
// the controller unloaded, a missing configuration is thrown as EShopException.
TEST_P(PrinterSetupTest, NoPrinterOrNoConfigurationIsTheUsersError)
{
    printers.clear();
    TWaybillPrinterSetupController none = Controller();
    EXPECT_FALSE(none.Loaded());
    EXPECT_EQ(errors, QStringList{QStringLiteral("组件缺失|打印组件未返回任何可用的打印机，请先进入打印组件添加可用的打印机。")});

    printers = SimPrinters;
    TIniApi().WriteString(QStringLiteral("1001"), QStringLiteral("printer"), QStringLiteral("Sim Printer 2"));
    TWaybillPrinterSetupController controller = Controller();
    ASSERT_TRUE(controller.Loaded());
    // Scheduled only after the controller has loaded, so that the fault meets the request made by
    // ChoosePrinter and not one made on opening.
    sim.ScheduleFault(TPrintSim::TMode::NoStatus, 0, QStringLiteral("getPrinterConfig"));
    try {
        controller.ChoosePrinter(0);
        ADD_FAILURE() << "no configuration, no error";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("无法获取打印机 Sim Printer 1 的配置信息，请检查打印机状态并重启打印组件后重试"));
    }
}

// A paper of 0 by 0 means the template has none of its own, and the standard paper for its code is
// used.
TEST_P(PrinterSetupTest, ApplyingTheSettingsReachesThePrintProgram)
{
    TIniApi ini;
    ini.WriteString(QStringLiteral("1001"), QStringLiteral("printer"), QStringLiteral("Sim Printer 2"));
    ini.WriteFloat(QStringLiteral("1001"), QStringLiteral("xOffset"), 1.5);
    ini.WriteFloat(QStringLiteral("1001"), QStringLiteral("yOffset"), -1);
    ini.WriteBool(QStringLiteral("1001"), QStringLiteral("topLogo"), true);
    ini.WriteBool(QStringLiteral("1001"), QStringLiteral("bottomLogo"), false);
    ini.WriteBool(QStringLiteral("1001"), QStringLiteral("UseNodeAddr"), true);

    // No paper in the template's options: the standard paper of a code whose first digit is 1.
    EXPECT_TRUE(ApplyPrinterSettings(service, QStringLiteral("1001"), 0, false, 0));
    TJson stored = sim.PrinterConfig(QStringLiteral("Sim Printer 2"));
    EXPECT_EQ(stored[QStringLiteral("paperSize")].IntByName(QStringLiteral("width")), 76);
    EXPECT_EQ(stored[QStringLiteral("paperSize")].IntByName(QStringLiteral("height")), 130);
    EXPECT_DOUBLE_EQ(stored.FloatByName(QStringLiteral("horizontalOffset")), 1.5);
    EXPECT_DOUBLE_EQ(stored.FloatByName(QStringLiteral("verticalOffset")), -1);
    EXPECT_TRUE(stored.BoolByName(QStringLiteral("needTopLogo")));
    // The default of true makes a missing key fail the check: the program must have been sent an
    // explicit false.
    EXPECT_FALSE(stored.BoolByName(QStringLiteral("needBottomLogo"), true));
    EXPECT_EQ(service->GetDefaultPrinter(), 1);
    EXPECT_EQ(service->GetOptions()->GetSenderSource(), TWaybillSenderSource::wssNode);

    // The template's own paper; another template's standard paper.
    ini.WriteString(QStringLiteral("3001"), QStringLiteral("printer"), QStringLiteral("Sim Printer 1"));
    // The template's own height of 113 replaces the standard 130.
    EXPECT_TRUE(ApplyPrinterSettings(service, QStringLiteral("1001"), 100, false, 113));
    EXPECT_EQ(sim.PrinterConfig(QStringLiteral("Sim Printer 2"))[QStringLiteral("paperSize")].IntByName(QStringLiteral("height")), 113);
    EXPECT_TRUE(ApplyPrinterSettings(service, QStringLiteral("3001"), 0, false, 0));
    stored = sim.PrinterConfig(QStringLiteral("Sim Printer 1"));
    EXPECT_EQ(stored[QStringLiteral("paperSize")].IntByName(QStringLiteral("width")), 100);
    EXPECT_EQ(stored[QStringLiteral("paperSize")].IntByName(QStringLiteral("height")), 180);
    EXPECT_EQ(service->GetDefaultPrinter(), 0);
    // Section 3001 has no UseNodeAddr, so the sender source goes back to the shop; the node source
    // set for 1001 must not linger in the shared service.
    EXPECT_EQ(service->GetOptions()->GetSenderSource(), TWaybillSenderSource::wssShop);
}

TEST_P(PrinterSetupTest, NothingIsAppliedWhenSwitchedOffOrForAPrinterTheProgramDoesNotList)
{
    TIniApi().WriteString(QStringLiteral("1001"), QStringLiteral("printer"), QStringLiteral("Gone Printer"));
    local->SetByPath(QStringLiteral("Waybill.Print.DisableConfig"), TJson(true));
    sim.ClearCommands();
    // Asking is allowed here and the printer is not listed, yet the callback must not run:
    // DisableConfig is honoured before the user is asked.
    EXPECT_FALSE(ApplyPrinterSettings(service, QStringLiteral("1001"), 0, true, 0, [] { ADD_FAILURE() << "asked"; }));
    local->SetByPath(QStringLiteral("Waybill.Print.DisableConfig"), TJson(false));

    EXPECT_FALSE(ApplyPrinterSettings(service, QStringLiteral("1001"), 0, false, 0));
    // Covers both refused calls, since the commands were cleared before the first: neither sent
    // print-sim anything.
    EXPECT_TRUE(sim.Commands().isEmpty());

    // Asked: the dialog picks a listed printer, which is then applied.
    int asked = 0;
    // The callback changes only the file, so success shows that the section is read again after
    // asking.
    EXPECT_TRUE(ApplyPrinterSettings(service, QStringLiteral("1001"), 0, true, 0, [&] {
        ++asked;
        TIniApi().WriteString(QStringLiteral("1001"), QStringLiteral("printer"), QStringLiteral("Sim Printer 1"));
    }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(sim.PrinterConfig(QStringLiteral("Sim Printer 1"))[QStringLiteral("paperSize")].IntByName(QStringLiteral("width")), 76);
    // Still missing after the dialog: nothing.
    TIniApi().WriteString(QStringLiteral("1001"), QStringLiteral("printer"), QStringLiteral("Gone Printer"));
    // A callback that changes nothing ends in false: an unlisted printer after asking is given up,
    // not asked about for ever.
    EXPECT_FALSE(ApplyPrinterSettings(service, QStringLiteral("1001"), 0, true, 0, [] {}));
}

// The fixture's tests are TEST_P, which googletest runs only for an instantiated suite.
VELMORA_DB_TEST_SUITE(PrinterSetupTest);

} // namespace
