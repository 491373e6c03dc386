// The Cainiao printer assignment against print-sim over a real socket: the template's printer, offsets and
// logos in setup.ini, the enabled printers the print program lists, its silence, and the offsets' typing.
#include "data/print/cainiao_print.h"
#include "platform/helpers/ini_api.h"
#include "print_sim/print_sim.h"
#include "print_windows/cainiao/cai_niao_printer_controller.h"
#include "printing_test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Gives a test its own print-sim on a free port and a controller over a real client. `controller`
// is built on `*client`, so it is declared after it and destroyed before it.
class CaiNiaoPrinterTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Start(0) returns the port, with 0 for failure. The fatal assertion here keeps the test
        // body from running without a print program.
        ASSERT_NE(sim.Start(0), 0);
        // setup.ini outlives a test. Without the removal, a printer or offset saved earlier would
        // replace the empty printer and the "0" offset that the first Show is expected to give.
        QFile::remove(TIniApi::SetupFileName());
        TCaiNiaoPrintSettings settings;
        settings.port = sim.Port();
        // This test program owns print-sim's socket, so it stands in for the print client's executable.
        settings.portOwners = {QFileInfo(QCoreApplication::applicationFilePath()).fileName()};
        client = std::make_unique<TCaiNiaoPrintClient>(settings);
        client->SetProcessCheck([](const QString &) { return true; });
        controller = std::make_unique<TCaiNiaoPrinterController>(prompts, *client);
        controller->SetPrinterTemplateCode(QStringLiteral("C3YTO"));
        controller->SetPrinterTemplateName(QStringLiteral("菜鸟圆通一联单"));
    }

    TPrintSim sim;
    TRecordedPrompts prompts;
    std::unique_ptr<TCaiNiaoPrintClient> client;
    std::unique_ptr<TCaiNiaoPrinterController> controller;
};

} // namespace

TEST_F(CaiNiaoPrinterTest, TheTemplatesPrinterOffsetsAndLogosAreKept)
{
    EXPECT_EQ(controller->Caption(), QStringLiteral("为【菜鸟圆通一联单】指定打印机"));
    controller->Show();
    EXPECT_EQ(controller->Printer, QString());
    EXPECT_EQ(controller->OffsetTop, QStringLiteral("0"));
    EXPECT_FALSE(controller->LogoUp);
    EXPECT_FALSE(controller->LogoDown);
    // An empty printer stops Save with a message. takeLast also removes that message, so a later
    // check does not meet it again.
    EXPECT_FALSE(controller->Save());
    EXPECT_EQ(prompts.Said.takeLast(), QStringLiteral("请选择打印机！"));

    // The logo keys are stored inverted: "0" means the logo is printed, and a missing key reads as
    // no logo. Saving keeps the same sense, so LogoUp = false becomes "1" and LogoDown = true
    // becomes "0" below.
    TIniApi().WriteString(QStringLiteral("C3YTO"), QStringLiteral("CpLogoUp"), QStringLiteral("0"));
    controller->Show();
    EXPECT_TRUE(controller->LogoUp);
    EXPECT_EQ(controller->LoadPrinters(), (QStringList{QStringLiteral("Sim Printer 1"), QStringLiteral("Sim Printer 2")}));
    // The blanks around the name and after the offset are typed on purpose: " Sim Printer 2 " is
    // stored as "Sim Printer 2" and "2 " as "2".
    controller->Printer = QStringLiteral(" Sim Printer 2 ");
    controller->OffsetLeft = QStringLiteral("-1.5");
    controller->OffsetTop = QStringLiteral("2 ");
    controller->LogoUp = false;
    controller->LogoDown = true;
    ASSERT_TRUE(controller->Save());
    const TIniApi ini;
    EXPECT_EQ(ini.ReadString(QStringLiteral("C3YTO"), QStringLiteral("AssignPrinter")), QStringLiteral("Sim Printer 2"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("C3YTO"), QStringLiteral("OffsetLeft")), QStringLiteral("-1.5"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("C3YTO"), QStringLiteral("OffsetTop")), QStringLiteral("2"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("C3YTO"), QStringLiteral("CpLogoUp")), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("C3YTO"), QStringLiteral("CpLogoDown")), QStringLiteral("0"));
    // The first command to reach print-sim is the list request, so neither Show nor the refused
    // Save sent another one before it.
    EXPECT_EQ(sim.Commands().first().ValueByName(QStringLiteral("cmd")), QStringLiteral("getPrinters"));
}

TEST_F(CaiNiaoPrinterTest, DisabledPrintersAndASilentProgramLeaveTheListEmptyWithTheirMessages)
{
    // One printer exists but is disabled. It is left out of the list, which makes the result empty
    // and brings the no-driver message.
    sim.SetPrinters({});
    sim.SetDisabledPrinters({QStringLiteral("Off Line")});
    EXPECT_TRUE(controller->LoadPrinters().isEmpty());
    EXPECT_EQ(prompts.Said.takeLast(), TCaiNiaoPrinterController::NoDriverText);

    // Nobody answers: the channel's message, and its help page.
    sim.Stop();
    TCaiNiaoPrintSettings settings;
    // A stopped sim may report port 0, so 1 takes its place and the client still has a port number
    // to try.
    settings.port = sim.Port() == 0 ? 1 : sim.Port();
    settings.installHelpUrl = QStringLiteral("https://help.example/install");
    TCaiNiaoPrintClient missing(settings);
    missing.SetProcessCheck([](const QString &) { return false; });
    // Shares `prompts` with the fixture's controller. The earlier takeLast emptied `Said`, so what
    // is found there now comes from this offline attempt.
    TCaiNiaoPrinterController offline(prompts, missing);
    EXPECT_TRUE(offline.LoadPrinters().isEmpty());
    ASSERT_FALSE(prompts.Said.isEmpty());
    EXPECT_EQ(prompts.Opened, QStringList{QStringLiteral("https://help.example/install")});
}

TEST(CaiNiaoPrinterOffsets, DigitsOneSignFirstAndOnePoint)
{
    struct TKey {
        const char *before;
        int cursor;
        char16_t key;
        bool accepted;
        const char *after;
    };
    // A sign goes to the front wherever the cursor stands: "12" with the cursor at 2 becomes
    // "-12". A second sign or point is refused, as is a letter. Other keys go in at the cursor:
    // "15" with a point at 1 gives "1.5", and "1" with a 7 at 0 gives "71". Backspace is accepted
    // but leaves the text to the caller, so "1" stays "1".
    const TKey keys[] = {{"12", 2, u'-', true, "-12"}, {"-12", 3, u'-', false, "-12"}, {"1.5", 3, u'.', false, "1.5"},
                         {"15", 1, u'.', true, "1.5"}, {"1", 1, u'a', false, "1"},   {"1", 0, u'7', true, "71"},
                         {"1", 1, u'\b', true, "1"}};
    for (const TKey &k : keys) {
        QString text = QString::fromLatin1(k.before);
        int cursor = k.cursor;
        EXPECT_EQ(TCaiNiaoPrinterController::TypeOffsetKey(text, cursor, QChar(k.key)), k.accepted) << k.before;
        EXPECT_EQ(text, QString::fromLatin1(k.after)) << k.before;
    }
}
