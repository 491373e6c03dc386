// What the gateway client tells the servers about this computer: the device text and id from the fixed
// disks and PCI adapters, the default-route MACs and local IP, the hardware information with its
// fallbacks, the operating system, and the report of the device codes to vendor-sim.
#include "fake_machine.h"
#include "sim_test.h"

#include "runtime/log.h"
#include "server/global_api.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QRegularExpression>

#include <mutex>

namespace {

using TSerialAt = TFakeMachine::TSerialAt;

// Leads the expected device text in each case that gives the machine an id. A case without one
// leaves the whole piece out, including the ampersand, and does not expect an empty MACHINE=
// value.
const QString MachinePrefix = QStringLiteral("MACHINE=%1&").arg(FakeMachineId);

// Digests the UTF-8 bytes and gives 32 lower-case hex digits, the form the device id is expected
// in. The client id is the same digest in capitals, so its check calls toUpper() on the result.
QString Md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Adds a loopback adapter with no device behind it and one real PCI card. A text built on this
// pair should hold eno1's address alone, rewritten from 8c:16:45:aa:bb:01 to 8C-16-45-AA-BB-01.
void PciEthernet(TFakeMachine &m)
{
    m.Adapter("lo", 1, 772, "00:00:00:00:00:00");
    m.Adapter("eno1", 2, 1, "8c:16:45:aa:bb:01", FakeDevice::PciEthernet);
}

// ---------------------------------------------------------------------------------------------------
// The device text.

struct TDeviceCase {
    // Becomes part of the test's name in the instantiation below, so it must be unique in the
    // table and made of letters, digits and underscores, as GoogleTest requires.
    const char *name;
    // A plain function pointer, so the lambdas in the table must not capture anything; all they
    // need comes in through the machine argument.
    void (*build)(TFakeMachine &machine);
    const char *text;  // after the machine id, when the case has one
    // Kept last with a default, so that a row may stop after its text. The row that passes false
    // gets neither the machine id nor the prefix in its expected text.
    bool machineId = true;
};

// GoogleTest finds this by argument type and prints the case's name on a failure. Without it the
// message would show the raw bytes of the struct. It has to stay in the namespace of the type.
void PrintTo(const TDeviceCase &c, std::ostream *os) { *os << c.name; }

// The expected text is "DISKS", then one "&product=serial" per listed disk, then "&NET" with one
// "&MAC" per listed adapter, then "@deviceId". Both section words stay even when their lists are
// empty, as the bare "DISKS&NET@deviceId" of NothingAtAll shows.
const TDeviceCase kDeviceCases[] = {
    {"OnlyUsbDisk",
     [](TFakeMachine &m) {
         // The USB disk has a readable serial and is still left out, so a stick plugged in or
         // pulled out does not change the device id. "DISKS" is then followed directly by "&NET".
         m.Disk("sda", FakeDevice::UsbDisk, "Cruzer Blade", "4C530001240528106353");
         PciEthernet(m);
     },
     "DISKS&NET&8C-16-45-AA-BB-01@deviceId"},
    {"DiskWithoutSerial",
     [](TFakeMachine &m) {
         // A fixed disk without a serial is not dropped: its product name stays and a run of zeros
         // takes the place of the serial.
         m.Disk("sda", FakeDevice::SataDisk, "WDC WD10EZEX-08W", "", TSerialAt::None);
         PciEthernet(m);
     },
     "DISKS&WDC WD10EZEX-08W=00000000000000&NET&8C-16-45-AA-BB-01@deviceId"},
    {"AmpersandInProductId",
     [](TFakeMachine &m) {
         // The ampersand separates the entries of the text, so one inside a product name has to be
         // replaced: "Fast&Slow SSD" is expected as "Fast_Slow SSD".
         m.Disk("nvme0n1", FakeDevice::NvmeDisk, "Fast&Slow SSD", "S4EWNX0R");
         PciEthernet(m);
     },
     "DISKS&Fast_Slow SSD=S4EWNX0R&NET&8C-16-45-AA-BB-01@deviceId"},
    {"NoPciAdapter",
     [](TFakeMachine &m) {
         // None of the three adapters counts: lo and docker0 have no device behind them and the
         // wireless one hangs on USB. The disk is still listed, and "&NET" stands with nothing
         // after it.
         m.Disk("sda", FakeDevice::SataDisk, "Samsung SSD 860", "S3Z9NB0K123456A", TSerialAt::VpdPage);
         m.Adapter("lo", 1, 772, "00:00:00:00:00:00");
         m.Adapter("wlx00c0ca", 2, 1, "00:c0:ca:11:22:33", FakeDevice::UsbWifi, true);
         m.Adapter("docker0", 3, 1, "02:42:ac:11:00:01");
     },
     "DISKS&Samsung SSD 860=S3Z9NB0K123456A&NET@deviceId"},
    {"NothingAtAll", [](TFakeMachine &) {}, "DISKS&NET@deviceId"},
    {"LinesSortedAndOnlyFixedDisksAndPciAdapters",
     [](TFakeMachine &m) {
         // The disks are added in another order than the text lists them. "=946632578643799" comes
         // first because its product is empty, and "Samsung" comes before "ST1000DM010", which a
         // plain comparison of character codes would turn round, since a capital T sorts before a
         // small a.
         m.Disk("sda", FakeDevice::SataDisk, "ST1000DM010", "Z9A1B2C3", TSerialAt::VpdPage);
         // Sits on a SATA device like the disk above but is added with its last argument set, and
         // it does not appear in the expected text.
         m.Disk("sdb", FakeDevice::SataDisk2, "Card Reader", "000000001", TSerialAt::Device, true);
         m.Disk("nvme0n1", FakeDevice::NvmeDisk, "Samsung SSD 980", "S64DNX0R");
         // A virtio disk counts as fixed although it has no product name; its entry is then just
         // an equals sign and the serial.
         m.Disk("vda", FakeDevice::VirtioDisk, "", "946632578643799", TSerialAt::Block);
         // The SD card and the three virtual disks after it are left out, even though the card
         // does offer a name and a serial.
         m.Disk("mmcblk0", FakeDevice::SdCard, "SD32G", "0x1234");
         m.VirtualDisk("loop0");
         m.VirtualDisk("zram0");
         m.VirtualDisk("dm-0");
         m.Adapter("lo", 1, 772, "00:00:00:00:00:00");
         m.Adapter("eno1", 2, 1, "8c:16:45:aa:bb:01", FakeDevice::PciEthernet);
         // A virtio network adapter is listed like a physical PCI card. The USB adapter and the
         // bridge br0 are not, and the two addresses that remain come out sorted, 52-54 before
         // 8C-16, against the order they were added in.
         m.Adapter("eth0", 3, 1, "52:54:00:12:34:56", FakeDevice::VirtioNet);
         m.Adapter("wlx00c0ca", 4, 1, "00:c0:ca:11:22:33", FakeDevice::UsbWifi, true);
         m.Adapter("br0", 5, 1, "52:54:00:12:34:99");
     },
     "DISKS&=946632578643799&Samsung SSD 980=S64DNX0R&ST1000DM010=Z9A1B2C3&NET&52-54-00-12-34-56&8C-16-45-AA-BB-01"
     "@deviceId"},
    {"WithoutMachineId",
     [](TFakeMachine &m) {
         m.Disk("sda", FakeDevice::SataDisk, "WDC WD10EZEX-08W", "WD-WCC6Y1", TSerialAt::VpdPage);
         PciEthernet(m);
     },
     "DISKS&WDC WD10EZEX-08W=WD-WCC6Y1&NET&8C-16-45-AA-BB-01@deviceId", false},
};

class DeviceTextTest : public testing::TestWithParam<TDeviceCase> {};

// Checks the text and the id apart: first the static function that builds the text, then a helper
// whose id must be the MD5 of that same text. If both fail, look at the text; if the second alone
// fails, look at the digest.
TEST_P(DeviceTextTest, ListsFixedDisksAndPciAdaptersAndDigestsTheText)
{
    const TDeviceCase &c = GetParam();
    TFakeMachine machine;
    if (c.machineId)
        machine.MachineId();
    c.build(machine);
    // Uses the same flag that decided about the machine id above, so the prefix is expected
    // exactly when the fake machine has one. The text goes through UTF-8, as the digest does.
    const QString expected = (c.machineId ? MachinePrefix : QString()) + QString::fromUtf8(c.text);
    EXPECT_EQ(TVlmHelper::DeviceText(machine.Info()), expected);

    TVlmHelper helper;
    // Done after the case has finished building, because the helper keeps the id it computed first
    // and would not see hardware added later.
    helper.SetMachineInfo(machine.Info());
    EXPECT_EQ(helper.GetDeviceId(), Md5Hex(expected));
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceTextTest, testing::ValuesIn(kDeviceCases),
                         [](const testing::TestParamInfo<TDeviceCase> &info) { return info.param.name; });

// Pins down when the kept id is dropped: not when the hardware changes, but when SetMachineInfo is
// called again, even for the same machine.
TEST(DeviceIdTest, IsKeptUntilTheMachineIsReplaced)
{
    TFakeMachine machine;
    machine.MachineId();
    PciEthernet(machine);
    TVlmHelper helper;
    helper.SetMachineInfo(machine.Info());
    const QString first = helper.GetDeviceId();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(first).hasMatch()) << first.toStdString();

    // This disk would alter the device text, yet the helper answers the id it already holds. Once
    // the machine is set again the text is built anew with "ST1000DM010=Z9A1B2C3" in it, so the id
    // must differ.
    machine.Disk("sda", FakeDevice::SataDisk, "ST1000DM010", "Z9A1B2C3");
    EXPECT_EQ(helper.GetDeviceId(), first);
    helper.SetMachineInfo(machine.Info());
    EXPECT_NE(helper.GetDeviceId(), first);
}

// ---------------------------------------------------------------------------------------------------
// The default route: the adapter's MAC, the gateway's MAC, the local IP and the client id.

struct TRouteCase {
    const char *name;
    QStringList routes;  // none: no route table at all
    // Lines of the neighbour table, which gives the gateway's MAC. An empty list means that no
    // table is written to the fake machine.
    QStringList arp;
    // The MAC expected for the adapter that carries the default route, or six zero bytes when no
    // default route is found.
    const char *pcMac;
    const char *routerMac;
    // Empty when there is no default route, even though both adapters have an address in each
    // case.
    const char *localIp;
};

void PrintTo(const TRouteCase &c, std::ostream *os) { *os << c.name; }

// Written as Linux does in /proc/net/route, with addresses as hex in little-endian byte order:
// 0101A8C0 read backwards by bytes is C0 A8 01 01, that is 192.168.1.1. Destination and mask are
// zero, which makes it a default route, and the 100 before the mask is its metric.
const char *const kEthernetRoute = "eno1\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0";
const char *const kEthernetSubnet = "eno1\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0";
// The second hex field holds the flags. 0x2 marks an entry whose hardware address is known, while
// the unresolved case has 0x0 and must give zeros for the gateway.
const char *const kGatewayResolved = "192.168.1.1      0x1         0x2         aa:bb:cc:dd:ee:ff     *        eno1";

const TRouteCase kRouteCases[] = {
    {"GatewayResolved", {kEthernetRoute, kEthernetSubnet}, {kGatewayResolved},
     "8C-16-45-AA-BB-01", "AA-BB-CC-DD-EE-FF", "192.168.1.23"},
    {"GatewayNotResolved", {kEthernetRoute},
     {"192.168.1.1      0x1         0x0         00:00:00:00:00:00     *        eno1"},
     "8C-16-45-AA-BB-01", "00-00-00-00-00-00", "192.168.1.23"},
    {"GatewayResolvedOnAnotherAdapterOnly", {kEthernetRoute},
     {"192.168.1.1      0x1         0x2         aa:bb:cc:dd:ee:ff     *        wlp2s0"},
     "8C-16-45-AA-BB-01", "00-00-00-00-00-00", "192.168.1.23"},
    {"LowestMetricWins",
     {"eno1\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0",
      "wlp2s0\t00000000\t0100000A\t0003\t0\t0\t100\t00000000\t0\t0\t0"},
     {kGatewayResolved, "10.0.0.1         0x1         0x2         10:20:30:40:50:60     *        wlp2s0"},
     "3C-A9-F4-00-00-02", "10-20-30-40-50-60", "10.0.0.7"},
    {"RouteThatIsDownIsNoDefaultRoute", {"eno1\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0"},
     {kGatewayResolved}, "00-00-00-00-00-00", "00-00-00-00-00-00", ""},
    {"NoDefaultRoute", {kEthernetSubnet}, {kGatewayResolved}, "00-00-00-00-00-00", "00-00-00-00-00-00", ""},
    {"NoRouteTable", {}, {}, "00-00-00-00-00-00", "00-00-00-00-00-00", ""},
};

class DefaultRouteTest : public testing::TestWithParam<TRouteCase> {};

TEST_P(DefaultRouteTest, GivesTheMacsLocalIpAndIds)
{
    const TRouteCase &c = GetParam();
    TFakeMachine machine;
    machine.MachineId();
    PciEthernet(machine);
    machine.Adapter("wlp2s0", 3, 1, "3c:a9:f4:00:00:02", FakeDevice::PciWifi, true);
    // Both adapters get an address whatever the case, so the expected local IP can come only from
    // following the default route and not from taking the one address there is.
    machine.SetAddress("eno1", "192.168.1.23");
    machine.SetAddress("wlp2s0", "10.0.0.7");
    // An empty list writes no table at all, which is how NoRouteTable differs from NoDefaultRoute,
    // where a table exists but holds just the subnet route.
    if (!c.routes.isEmpty())
        machine.Routes(c.routes);
    if (!c.arp.isEmpty())
        machine.Arp(c.arp);

    TVlmHelper helper;
    helper.SetMachineInfo(machine.Info());
    EXPECT_EQ(helper.GetWanMac(), c.pcMac);
    EXPECT_EQ(helper.GetLocalIp(), c.localIp);
    // The client id digests the MAC without its dashes followed by a fixed suffix, for example
    // "8C1645AABB01@vlmclient". Without a default route twelve zeros are digested, so the id is
    // still well formed.
    const QString mac12 = QString::fromLatin1(c.pcMac).remove('-');
    EXPECT_EQ(helper.GetLocalClientId(), Md5Hex(mac12 + "@vlmclient").toUpper());
    // The device id does not depend on the route.
    EXPECT_EQ(helper.GetDeviceId(), Md5Hex(MachinePrefix + "DISKS&NET&3C-A9-F4-00-00-02&8C-16-45-AA-BB-01@deviceId"));
    // The gateway's MAC is read here from the hardware information. The adapter's MAC is checked
    // in both places, so the two answers cannot drift apart.
    const TJson infos = helper.GetHardwareInfos();
    EXPECT_EQ(infos.ValueByName("pcMacAddress"), c.pcMac);
    EXPECT_EQ(infos.ValueByName("routerMacAddress"), c.routerMac);
}

INSTANTIATE_TEST_SUITE_P(Table, DefaultRouteTest, testing::ValuesIn(kRouteCases),
                         [](const testing::TestParamInfo<TRouteCase> &info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------------
// The hardware information.

const char *const kIntelCpu =
    "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
    "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\nstepping\t: 10\n"
    "flags\t\t: fpu vme de pse tsc msr pae mce cx8 apic sep mtrr pge mca cmov pat pse36 clflush dts acpi mmx fxsr "
    "sse sse2 ss ht tm pbe syscall nx pdpe1gb rdtscp lm constant_tsc\n\n"
    "processor\t: 1\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 142\nstepping\t: 9\nflags\t\t: fpu\n";
// The expected id 178BEBFF00B00F21 is the CPUID feature word followed by the signature. Family 26
// is 15 plus an extended 11 (hex B), with model 2 and stepping 1, which packs to 00B00F21. The
// list has no mtrr, which is bit 12 of the feature word, so the third group reads EBFF and not
// FBFF as in the Intel case.
const char *const kAmdCpu =
    "processor\t: 0\nvendor_id\t: AuthenticAMD\ncpu family\t: 26\nmodel\t\t: 2\nmodel name\t: AMD EPYC\n"
    "stepping\t: 1\nflags\t\t: fpu vme de pse tsc msr pae mce cx8 apic sep pge mca cmov pat pse36 clflush mmx fxsr "
    "sse sse2 ht syscall nx mmxext lm\n";
// Has no family, model or stepping to build a signature from, so the id is the serial, in
// capitals. The serial stands after a blank line, so reading must go on past the first processor
// block.
const char *const kArmCpu = "processor\t: 0\nBogoMIPS\t: 108.00\nFeatures\t: fp asimd evtstrm crc32 cpuid\n"
                            "CPU implementer\t: 0x41\nCPU part\t: 0xd08\n\nHardware\t: BCM2835\n"
                            "Serial\t\t: 00000000abcdef12\n";
// A serial made only of zeros tells machines apart no better than none, so the case built on it
// expects "<Unknown>".
const char *const kArmCpuZeroSerial = "processor\t: 0\nCPU implementer\t: 0x41\nSerial\t\t: 0000000000000000\n";

struct THardwareCase {
    const char *name;
    void (*build)(TFakeMachine &machine);
    // Holds Chinese text in UTF-8 and is therefore decoded with fromUtf8 before it is compared;
    // the other expected values are plain ASCII.
    const char *osVersion;
    const char *biosId;
    const char *cpuId;
    const char *diskId;
};

void PrintTo(const THardwareCase &c, std::ostream *os) { *os << c.name; }

const THardwareCase kHardwareCases[] = {
    {"Complete",
     [](TFakeMachine &m) {
         // NAME is taken and not the longer PRETTY_NAME. VERSION_ID "12" is filled up with zeros
         // to four numbers, giving 12.0.0.0.
         m.File("etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                                  "VERSION_ID=\"12\"\nID=debian\n");
         // Present but without effect on this value: as long as the release file has a VERSION_ID,
         // the kernel's 6.1.0 does not show in the version.
         m.File("proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
         m.File("sys/class/dmi/id/product_uuid", "4c4c4544-0051-3510-8052-b4c04f4e4a32\n");
         // Two processors with different data. The expected id belongs to the first: model 158 is
         // hex 9E and stepping 10 is hex A, which with family 6 gives the signature 000906EA
         // behind the feature word BFEBFBFF.
         m.File("proc/cpuinfo", kIntelCpu);
         m.Disk("nvme0n1", FakeDevice::NvmeDisk, "Samsung SSD 980", "S64DNX0R");
     },
     "Debian GNU/Linux [版本 12.0.0.0]", "4C4C4544-0051-3510-8052-B4C04F4E4A32", "BFEBFBFF000906EA", "S64DNX0R"},
    {"AmdWithTwoPartVersion",
     [](TFakeMachine &m) {
         // The parts are read as numbers, so "22.04" becomes 22.4 and the leading zero is lost.
         m.File("etc/os-release", "NAME=\"Ubuntu\"\nVERSION_ID=\"22.04\"\n");
         m.File("proc/cpuinfo", kAmdCpu);
     },
     "Ubuntu [版本 22.4.0.0]", "<Unknown>", "178BEBFF00B00F21", "<Unknown>"},
    {"RollingReleaseTakesTheKernelNumbers",
     [](TFakeMachine &m) {
         // Covers three fallbacks together: the file under usr/lib when etc has none, a value in
         // single quotes, and no VERSION_ID. The numbers then come from the kernel release, where
         // "6.6.7-arch1-1" is cut at the dash and filled up to 6.6.7.0.
         m.File("usr/lib/os-release", "NAME='Arch Linux'\nBUILD_ID=rolling\n");
         m.File("proc/sys/kernel/osrelease", "6.6.7-arch1-1\n");
     },
     "Arch Linux [版本 6.6.7.0]", "<Unknown>", "<Unknown>", "<Unknown>"},
    {"FirstFixedDiskWithSerial",
     [](TFakeMachine &m) {
         // The USB disk is passed over although it has a serial, and sdb because it has none, so
         // sdc gives the id. The device text differs here: it would list sdb too, with zeros.
         m.Disk("sda", FakeDevice::UsbDisk, "Cruzer Blade", "4C530001");
         m.Disk("sdb", FakeDevice::SataDisk, "WDC WD10EZEX-08W", "", TSerialAt::None);
         m.Disk("sdc", FakeDevice::SataDisk2, "ST1000DM010", "Z9A1B2C3", TSerialAt::VpdPage);
         m.VirtualDisk("loop0");
     },
     "Linux [版本 0.0.0.0]", "<Unknown>", "<Unknown>", "Z9A1B2C3"},
    {"ArmGivesItsSerial", [](TFakeMachine &m) { m.File("proc/cpuinfo", kArmCpu); },
     "Linux [版本 0.0.0.0]", "<Unknown>", "00000000ABCDEF12", "<Unknown>"},
    {"ArmWithoutSerial", [](TFakeMachine &m) { m.File("proc/cpuinfo", kArmCpuZeroSerial); },
     "Linux [版本 0.0.0.0]", "<Unknown>", "<Unknown>", "<Unknown>"},
    {"NothingReadable", [](TFakeMachine &) {}, "Linux [版本 0.0.0.0]", "<Unknown>", "<Unknown>", "<Unknown>"},
};

class HardwareInfoTest : public testing::TestWithParam<THardwareCase> {};

TEST_P(HardwareInfoTest, FillsTheMembersInOrderWithUnknownFallbacks)
{
    const THardwareCase &c = GetParam();
    TFakeMachine machine;
    c.build(machine);
    TVlmHelper helper;
    helper.SetMachineInfo(machine.Info());
    const TJson infos = helper.GetHardwareInfos();
    ASSERT_TRUE(infos.IsObject());
    QStringList names;
    // Collects the names by position, because a lookup by name would not notice a changed order.
    // The comparison below also fails on an extra or an absent member.
    for (int i = 0; i < infos.Count(); ++i)
        names << infos.NameAt(i);
    EXPECT_EQ(names, QStringList({"osVersion", "biosId", "cpuId", "diskId", "pcMacAddress", "routerMacAddress"}));
    EXPECT_EQ(infos.ValueByName("osVersion"), QString::fromUtf8(c.osVersion));
    EXPECT_EQ(infos.ValueByName("biosId"), c.biosId);
    EXPECT_EQ(infos.ValueByName("cpuId"), c.cpuId);
    EXPECT_EQ(infos.ValueByName("diskId"), c.diskId);
}

INSTANTIATE_TEST_SUITE_P(Table, HardwareInfoTest, testing::ValuesIn(kHardwareCases),
                         [](const testing::TestParamInfo<THardwareCase> &info) { return info.param.name; });

// Collects log lines while a test runs. FLock covers both the append in the sink and the copy in
// Lines(), so lines may arrive from another thread than the one that counts them.
class HardwareLogTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Lowered to Debug so that the step messages get through as well; TearDown puts Info back
        // for the tests that follow.
        TLog::SetLevel(TLogLevel::Debug);
        TLog::SetLineSink([this](TLogLevel level, const QString &line) {
            std::lock_guard lock(FLock);
            // Puts the level's number and a blank in front, which is what the test matches on. The
            // line goes in with the last arg call, so a percent sign inside it is not taken for a
            // placeholder.
            FLines << QStringLiteral("%1 %2").arg(int(level)).arg(line);
        });
    }
    void TearDown() override
    {
        // The sink captures this fixture, so it must be gone before the fixture is destroyed; a
        // later log line would otherwise write into a dead object.
        TLog::SetLineSink({});
        TLog::SetLevel(TLogLevel::Info);
    }
    QStringList Lines()
    {
        std::lock_guard lock(FLock);
        return FLines;
    }
    // Counts matching lines, not occurrences within a line. It goes through Lines(), which takes
    // the lock, so it must not be called with FLock held: std::mutex is not recursive.
    int Count(const QString &part)
    {
        int count = 0;
        for (const QString &line : Lines())
            count += line.contains(part) ? 1 : 0;
        return count;
    }

    std::mutex FLock;
    QStringList FLines;
};

TEST_F(HardwareLogTest, BuildsOnceLogsTheStepsAndTheUnreadableValues)
{
    TFakeMachine machine;
    TVlmHelper helper;
    helper.SetMachineInfo(machine.Info());
    const TJson first = helper.GetHardwareInfos();
    // Kept: a processor that appears later changes nothing.
    machine.File("proc/cpuinfo", kIntelCpu);
    // The second call must return the kept object. The counts of one below confirm that it did not
    // run the steps again either.
    EXPECT_EQ(helper.GetHardwareInfos(), first);

    const QString error = QString::number(int(TLogLevel::Error));
    EXPECT_EQ(Count(QStringLiteral("尝试获取硬件信息……")), 1);
    EXPECT_EQ(Count(QStringLiteral("初始化硬件信息成功：\r\n{")), 1);
    int unreadable = 0;
    // The level number has to be followed by a blank, so that the match is on the whole number,
    // and the text picks the unreadable values out of other errors. A machine without a board id
    // also yields "<Unknown>" there, but that adds no line to this count.
    for (const QString &line : Lines())
        if (line.startsWith(error + " ") && line.contains(QStringLiteral("无法获取硬件信息：")))
            ++unreadable;
    EXPECT_EQ(unreadable, 2) << Lines().join('\n').toStdString();  // /proc/cpuinfo and /sys/block

    // Setting the machine again drops the kept information, and now the processor file written
    // earlier in the test is read.
    helper.SetMachineInfo(machine.Info());
    EXPECT_EQ(helper.GetHardwareInfos().ValueByName("cpuId"), "BFEBFBFF000906EA");
}

// ---------------------------------------------------------------------------------------------------
// The operating system and the program folder.

struct TOsCase {
    const char *name;
    const char *etcRelease;  // nullptr: no file
    const char *libRelease;
    // Given without a line end; the test appends one, as the kernel does, and the expected version
    // shows that it is trimmed off.
    const char *kernel;
    const char *osName;
    const char *osVersion;
};

void PrintTo(const TOsCase &c, std::ostream *os) { *os << c.name; }

// The version is the release number in two parts followed by the whole kernel release: "12"
// becomes "12.0", and with "6.1.0-18-amd64" behind it "12.0.6.1.0-18-amd64". Without a kernel the
// two parts stand alone, without a VERSION_ID the kernel does, and with neither the result is
// "0.0".
const TOsCase kOsCases[] = {
    {"Debian", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", nullptr, "6.1.0-18-amd64", "Debian GNU/Linux",
     "12.0.6.1.0-18-amd64"},
    {"UbuntuWithQuotesAndEscapes", "NAME=\"Ubuntu \\\"LTS\\\"\"\nVERSION_ID=22.04\n", nullptr, "5.15.0-91-generic",
     "Ubuntu \"LTS\"", "22.4.5.15.0-91-generic"},
    {"OnlyTheVendorFile", nullptr, "NAME='Fedora Linux'\nVERSION_ID=39\n", nullptr, "Fedora Linux", "39.0"},
    {"NoVersionIdGivesTheKernel", "NAME=Gentoo\n", nullptr, "6.6.7-gentoo", "Gentoo", "6.6.7-gentoo"},
    {"NothingReadable", nullptr, nullptr, nullptr, "Linux", "0.0"},
};

class OsTest : public testing::TestWithParam<TOsCase> {};

TEST_P(OsTest, NameAndVersionFromTheReleaseFileAndTheKernel)
{
    const TOsCase &c = GetParam();
    TFakeMachine machine;
    // A null pointer leaves the file out altogether, which is not the same as writing an empty
    // one.
    if (c.etcRelease)
        machine.File("etc/os-release", c.etcRelease);
    if (c.libRelease)
        machine.File("usr/lib/os-release", c.libRelease);
    if (c.kernel)
        machine.File("proc/sys/kernel/osrelease", QByteArray(c.kernel) + '\n');
    TVlmHelper helper;
    helper.SetMachineInfo(machine.Info());
    EXPECT_EQ(helper.GetOSName(), c.osName);
    EXPECT_EQ(helper.GetOSVersion(), c.osVersion);
}

INSTANTIATE_TEST_SUITE_P(Table, OsTest, testing::ValuesIn(kOsCases),
                         [](const testing::TestParamInfo<TOsCase> &info) { return info.param.name; });

// The slash matters to code that appends a file name directly, since Qt's applicationDirPath()
// comes without one.
TEST(AppPathTest, IsTheProgramFolderWithATrailingSlash)
{
    TVlmHelper helper;
    EXPECT_EQ(helper.GetAppPath(), QCoreApplication::applicationDirPath() + '/');
}

// Sets no machine, so the helper reads the computer the test runs on. The values differ from one
// computer to the next, and therefore just their form is checked.
TEST(ThisComputerTest, GivesWellFormedValues)
{
    TVlmHelper helper;
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(helper.GetDeviceId()).hasMatch());
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{32}$").match(helper.GetLocalClientId()).hasMatch());
    EXPECT_TRUE(QRegularExpression("^([0-9A-F]{2}-){5}[0-9A-F]{2}$").match(helper.GetWanMac()).hasMatch());
    const QString ip = helper.GetLocalIp();
    // An empty address is allowed, because a build machine may have no default route. The MAC
    // check above passes in that case too, since the all-zero MAC has the right form.
    EXPECT_TRUE(ip.isEmpty() || QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(ip).hasMatch()) << ip.toStdString();
    EXPECT_FALSE(helper.GetOSName().isEmpty());
    EXPECT_EQ(helper.GetHardwareInfos().Count(), 6);
}

// ---------------------------------------------------------------------------------------------------
// The device codes reported to the gateway.

class MarkHardwareInfoTest : public SimTest {
protected:
    // The codes live in global state. Left in place they would reach the next test, and
    // LeavesEmptyCodesOut depends on starting with none.
    void TearDown() override
    {
        TGlobalApi::Reset();
        SimTest::TearDown();
    }
    // Copies the list out within WithState, so that the assertions work on a copy and not on the
    // simulator's live state.
    TJson Recorded()
    {
        TJson recorded;
        sim.WithState([&](TSimState &state) { recorded = state.data["hardwareInfos"]; });
        return recorded;
    }
};

TEST_F(MarkHardwareInfoTest, SendsTheSessionsDiskAndBoardCodes)
{
    SignIn();
    TGlobalApi::SetDiskCode("WD-WCC6Y1");
    // The word "Unknown" is an ordinary value here: it is sent and recorded as it stands, whereas
    // an empty code is left out of the request.
    TGlobalApi::SetBoardCode("Unknown");
    EXPECT_TRUE(Helper().MarkHardwareInfo());
    ASSERT_EQ(sim.CountFor("HardwareInfoSet"), 1);
    EXPECT_EQ(sim.RequestsFor("HardwareInfoSet").first().gateway, "core-v4");
    const TJson recorded = Recorded();
    ASSERT_EQ(recorded.Count(), 1);
    EXPECT_EQ(recorded[0].ValueByName("diskCode"), "WD-WCC6Y1");
    EXPECT_EQ(recorded[0].ValueByName("boardCode"), "Unknown");
}

TEST_F(MarkHardwareInfoTest, LeavesEmptyCodesOut)
{
    SignIn();
    // Having no code to report is no failure: the request still goes out and gives true.
    EXPECT_TRUE(Helper().MarkHardwareInfo());
    const TJson params = sim.RequestsFor("HardwareInfoSet").value(0).params;
    EXPECT_FALSE(params.Contains("diskCode"));
    EXPECT_FALSE(params.Contains("boardCode"));
}

TEST_F(MarkHardwareInfoTest, FailedReplyOrNoSessionGivesFalse)
{
    SignIn();
    TGlobalApi::SetDiskCode("WD-WCC6Y1");
    TSimFault fault;
    // Fails at the HTTP level first. The second fault answers with a gateway error code instead,
    // and both must come back as false without an exception.
    fault.httpStatus = 500;
    sim.SetFault("HardwareInfoSet", fault);
    EXPECT_FALSE(Helper().MarkHardwareInfo());
    EXPECT_TRUE(Recorded().IsEmpty());
    // Starts from a fresh fault so that the status 500 does not carry over and the code 4 is
    // tested by itself.
    fault = TSimFault();
    fault.code = 4;
    sim.SetFault("HardwareInfoSet", fault);
    EXPECT_FALSE(Helper().MarkHardwareInfo());

    sim.ClearFaults();
    // The faults are cleared first, so the only reason left to fail is the session: no access
    // token, and a renewal that is made to fail.
    Helper().SetAccessToken(QString());
    session->failRelogin = true;
    EXPECT_FALSE(Helper().MarkHardwareInfo());
}

} // namespace
