// The session's questions about this computer: the first wired or wireless adapter's MAC and whether
// a program runs, on fake trees and on this computer.
#include "fake_machine.h"

#include "server/global_api.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

struct TLocalMacCase {
    const char *name;
    void (*build)(TFakeMachine &machine);
    const char *mac;
};

void PrintTo(const TLocalMacCase &c, std::ostream *os) { *os << c.name; }

const TLocalMacCase kLocalMacCases[] = {
    {"SkipsLoopback",
     [](TFakeMachine &m) {
         m.Adapter("lo", 1, 772, "00:00:00:00:00:00");
         m.Adapter("eno1", 2, 1, "8c:16:45:aa:bb:01", FakeDevice::PciEthernet);
     },
     "8C1645AABB01"},
    {"WirelessCountsAndTheKernelOrderDecides",
     [](TFakeMachine &m) {
         m.Adapter("eno1", 3, 1, "8c:16:45:aa:bb:01", FakeDevice::PciEthernet);
         m.Adapter("wlp2s0", 2, 1, "3c:a9:f4:00:00:02", FakeDevice::PciWifi, true);
         m.Adapter("lo", 1, 772, "00:00:00:00:00:00");
     },
     "3CA9F4000002"},
    {"TunnelsAndLoopbackOnly",
     [](TFakeMachine &m) {
         m.Adapter("lo", 1, 772, "00:00:00:00:00:00");
         m.Adapter("tun0", 2, 65534, "");
         m.Adapter("sit0", 3, 776, "00:00:00:00");
     },
     ""},
    {"NoAdapterList", [](TFakeMachine &) {}, ""},
};

class LocalMacTest : public testing::TestWithParam<TLocalMacCase> {};

TEST_P(LocalMacTest, FirstEthernetOrWirelessAdapterAsTwelveHexDigits)
{
    const TLocalMacCase &c = GetParam();
    TFakeMachine machine;
    c.build(machine);
    EXPECT_EQ(machine.Info().LocalMac(), c.mac);
}

INSTANTIATE_TEST_SUITE_P(Table, LocalMacTest, testing::ValuesIn(kLocalMacCases),
                         [](const testing::TestParamInfo<TLocalMacCase> &info) { return info.param.name; });

TEST(LocalMacTest, ThisComputerGivesTwelveUpperCaseHexDigitsOrNothing)
{
    const QString mac = TGlobalApi::GetLocalMac();
    EXPECT_TRUE(mac.isEmpty() || QRegularExpression("^[0-9A-F]{12}$").match(mac).hasMatch()) << mac.toStdString();
}

// The arguments as the kernel shows them: each one ended by a zero byte.
QByteArray CommandLine(std::initializer_list<const char *> arguments)
{
    QByteArray text;
    for (const char *argument : arguments)
        text += QByteArray(argument) + '\0';
    return text;
}

// A fake /proc: a print client run natively, one run as a Windows program (its program file is the
// loader, its command line the Windows path), a process of another user whose program file is hidden.
class FakeProcessTest : public testing::Test {
protected:
    void SetUp() override
    {
        machine.RawLink("proc/101/exe", "/opt/cainiao/CNPrintClient");
        machine.File("proc/101/cmdline", CommandLine({"/opt/cainiao/CNPrintClient", "--port", "13528"}));
        machine.File("proc/101/comm", "CNPrintClient\n");
        machine.RawLink("proc/202/exe", "/usr/lib/wine/wine64-preloader (deleted)");
        machine.File("proc/202/cmdline", CommandLine({"C:\\Program Files\\PDD\\PDDPrintClient.exe"}));
        machine.File("proc/202/comm", "PDDPrintClient.\n");
        machine.File("proc/303/comm", "cupsd\n");
        machine.File("proc/self/comm", "velmora\n");
        machine.Dir("proc/sys");
    }

    TFakeMachine machine;
};

TEST_F(FakeProcessTest, MatchesBareNamesAndFullTextsIgnoringCase)
{
    const struct {
        const char *name;
        bool found;
    } cases[] = {
        {"CNPrintClient", true},
        {"cnprintclient", true},
        {"/OPT/CAINIAO/CNPRINTCLIENT", true},
        {"PDDPrintClient.exe", true},
        {"c:\\program files\\pdd\\pddprintclient.exe", true},
        {"wine64-preloader", true},
        {"cupsd", true},
        {"CNPrint", false},
        {"PDDPrintClient.", true},  // what the kernel keeps of a long name, as it is
        {"JD打印组件.exe", false},
        {"velmora", false},  // not a process folder
        {"", false},
    };
    const TMachineInfo info = machine.Info();
    for (const auto &c : cases)
        EXPECT_EQ(info.ProcessExists(QString::fromUtf8(c.name)), c.found) << c.name;
}

TEST(CheckProcessExistTest, FindsThisTestProgramByNameAndPath)
{
    const QString path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString name = QFileInfo(path).fileName();
    ASSERT_FALSE(name.isEmpty());
    EXPECT_TRUE(TGlobalApi::CheckProcessExist(name));
    EXPECT_TRUE(TGlobalApi::CheckProcessExist(name.toUpper()));
    EXPECT_TRUE(TGlobalApi::CheckProcessExist(path.toLower()));
    EXPECT_FALSE(TGlobalApi::CheckProcessExist(QStringLiteral("no-such-program-4e1d.exe")));
}

} // namespace
