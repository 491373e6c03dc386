// Port owners and network hardware: a listener this test opens is found with its path and command line,
// another process's command line is read, and the routes, ARP cache and adapters of a fake tree give the
// default route's MACs, gateway and device ids.
#include "runtime/net_helpers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QThread>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

namespace {

TEST(PortOwnerTest, TheOwnerOfAListenerThisTestOpensIsThisProcess)
{
    QTcpServer server;
    // Port 0 lets the kernel pick a free port, so the test can't collide with other programs.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.serverPort();
    EXPECT_EQ(FindTcpPortOwner(port), quint32(::getpid()));

    TPortListenProcess owner;
    // The first argument selects the table: 0 looks among TCP listeners and 1 among UDP sockets.
    // Any result goes into the structure passed last.
    ASSERT_TRUE(GetPortListenProcess(0, port, owner));
    EXPECT_EQ(owner.ProcessId, quint32(::getpid()));
    // /proc/self/exe is a link to the running program, so it has to be resolved before it can
    // equal the reported path.
    EXPECT_EQ(owner.Path, QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    EXPECT_EQ(owner.Cmdline.section(u' ', 0, 0), QCoreApplication::arguments().first());
}

TEST(PortOwnerTest, AUdpSocketIsFoundInTheUdpTableOnly)
{
    QUdpSocket socket;
    ASSERT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
    const quint16 port = socket.localPort();
    EXPECT_EQ(FindUdpPortOwner(port), quint32(::getpid()));
    TPortListenProcess owner;
    EXPECT_TRUE(GetPortListenProcess(1, port, owner));
    EXPECT_EQ(owner.ProcessId, quint32(::getpid()));
}

TEST(PortOwnerTest, APortNobodyUsesAndAnUnknownKindFindNoOwner)
{
    // A port that was free a moment ago.
    quint16 port = 0;
    {
        // The probe closes at the end of the block and frees its port, which leaves a number that
        // nobody listens on.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    TPortListenProcess owner;
    // The marker texts show what a failed search touches: the process id is set to 0, while the
    // path and the command line keep their old content. Callers must go by the return value or the
    // id.
    owner.Path = QStringLiteral("before");
    owner.Cmdline = QStringLiteral("before");
    EXPECT_FALSE(GetPortListenProcess(0, port, owner));
    EXPECT_EQ(owner.ProcessId, 0u);
    EXPECT_EQ(owner.Path, QStringLiteral("before"));
    EXPECT_EQ(owner.Cmdline, QStringLiteral("before"));

    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // A listener does exist on this port, so the failure can only come from the unknown kind 2.
    // The 77 proves that the id is cleared even then.
    owner.ProcessId = 77;
    EXPECT_FALSE(GetPortListenProcess(2, server.serverPort(), owner));
    EXPECT_EQ(owner.ProcessId, 0u);
}

TEST(ProcessInfoTest, CommandLinesAndPathsOfThisAndAnotherProcess)
{
    // A process id of -1 stands for the calling process.
    const QString own = GetProcessCommandLine(-1);
    EXPECT_EQ(own, GetProcessCommandLine(::getpid()));
    EXPECT_TRUE(own.startsWith(QCoreApplication::arguments().first()));

    QProcess child;
    child.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(child.waitForStarted());
    // Under load the child may still be the forked copy of this process, or inside its exec, where the
    // kernel already gives the new name but no command line yet: wait for sleep's own command line.
    const auto programOf = [](const QString &commandLine) { return QFileInfo(commandLine.section(u' ', 0, 0)).fileName(); };
    QString command;
    // Polls every 5 ms for up to 30 s. If time runs out, the command line read last is kept and
    // printed by the check after the loop.
    for (QDeadlineTimer deadline(30000); !deadline.hasExpired(); QThread::msleep(5)) {
        command = GetProcessCommandLine(child.processId());
        if (programOf(command) == QStringLiteral("sleep"))
            break;
    }
    EXPECT_EQ(programOf(command), QStringLiteral("sleep")) << command.toStdString();
    // What follows the first blank is the argument list, so the program and its argument are
    // joined by a single blank.
    EXPECT_EQ(command.section(u' ', 1), QStringLiteral("30"));
    EXPECT_EQ(QFileInfo(GetProcessPath(child.processId())).fileName(), QStringLiteral("sleep"));
    EXPECT_TRUE(GetProcessPath(child.processId()).startsWith(u'/'));
    EXPECT_EQ(GetProcessExeName(child.processId()), QStringLiteral("sleep"));
    // The child would sleep for 30 s, so it is ended here, and waiting for it lets Qt collect it
    // before the QProcess object goes.
    child.kill();
    child.waitForFinished();

    EXPECT_TRUE(GetProcessCommandLine(0).isEmpty());
    EXPECT_TRUE(GetProcessPath(0).isEmpty());
    // A path that does not start at the root has no counterpart here and gives an empty text. An
    // absolute path is only tidied, with double slashes and /./ steps removed.
    EXPECT_TRUE(DevicePathToDosPath(QStringLiteral("Volume{1234}\\x.exe")).isEmpty());
    EXPECT_EQ(DevicePathToDosPath(QStringLiteral("/opt//cainiao/./bin/print")), QStringLiteral("/opt/cainiao/bin/print"));
}

TEST(MacTextTest, FormatsSixBytesAndTellsEmptyOnes)
{
    const QByteArray mac = QByteArray::fromHex("00a0c91e2b3f");
    EXPECT_EQ(FormatMacAddress(mac), QStringLiteral("00-A0-C9-1E-2B-3F"));
    // The optional format takes the six bytes one after another in printf style. The default is
    // upper case with dashes.
    EXPECT_EQ(FormatMacAddress(mac, QStringLiteral("%.2x:%.2x:%.2x:%.2x:%.2x:%.2x")), QStringLiteral("00:a0:c9:1e:2b:3f"));
    EXPECT_TRUE(IsEmptyMac(QByteArray(6, '\0')));
    EXPECT_FALSE(IsEmptyMac(mac));
    // The trailing line end is accepted because the address files under /sys/class/net end with
    // one, and the fake tree writes them that way too.
    EXPECT_EQ(ParseMacAddress(QStringLiteral("00:a0:c9:1e:2b:3f\n")), mac);
    EXPECT_TRUE(ParseMacAddress(QStringLiteral("zz:a0")).isEmpty());
}

// A fake tree: /proc/net/route, /proc/net/arp and /sys/class/net.
class FakeNetworkTest : public testing::Test {
protected:
    void Write(const QString &relative, const QByteArray &content)
    {
        const QString path = FRoot.filePath(relative);
        // Opening a file does not create its directories, so they are made first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Builds an adapter as sysfs shows it: its index and address as small text files and, for
    // hardware, a device link into sys/devices. The target's path below sys/devices is what the
    // tests expect as the device id. Without a device argument there is no link, as for the
    // loopback adapter.
    void Adapter(const QString &name, int index, const QByteArray &mac, const QString &device = QString())
    {
        Write(QStringLiteral("sys/class/net/%1/ifindex").arg(name), QByteArray::number(index) + '\n');
        Write(QStringLiteral("sys/class/net/%1/address").arg(name), mac + '\n');
        if (!device.isEmpty()) {
            QDir().mkpath(FRoot.filePath(QStringLiteral("sys/devices/") + device));
            QFile::link(FRoot.filePath(QStringLiteral("sys/devices/") + device),
                        FRoot.filePath(QStringLiteral("sys/class/net/%1/device").arg(name)));
        }
    }
    QString Root() const { return FRoot.path(); }

    QTemporaryDir FRoot;
};

const QByteArray RouteHeader = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// A default route has destination and mask 00000000, so the first row, a subnet route, is passed
// over and eno1 wins. Its gateway 0101A8C0 is the address as a little-endian machine prints it:
// the bytes in memory are C0 A8 01 01, which is 192.168.1.1. That address then finds the gateway's
// MAC in the ARP table.
TEST_F(FakeNetworkTest, TheFirstDefaultRouteGivesAdapterMacGatewayAndItsMac)
{
    Adapter(QStringLiteral("lo"), 1, "00:00:00:00:00:00");
    Adapter(QStringLiteral("eno1"), 2, "3c:52:82:10:20:30", QStringLiteral("pci0000:00/0000:00:1f.6"));
    Adapter(QStringLiteral("wlp2s0"), 3, "a4:c3:f0:01:02:03", QStringLiteral("pci0000:00/0000:02:00.0"));
    // A subnet route first, then two default routes: the first in table order wins, whatever its metric.
    Write(QStringLiteral("proc/net/route"),
          RouteHeader + "wlp2s0\t0001A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n"
                        "eno1\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                        "wlp2s0\t00000000\t0102A8C0\t0003\t0\t0\t50\t00000000\t0\t0\t0\n");
    Write(QStringLiteral("proc/net/arp"),
          "IP address       HW type     Flags       HW address            Mask     Device\n"
          "192.168.1.1      0x1         0x2         e4:8d:8c:aa:bb:cc     *        eno1\n");

    EXPECT_EQ(FormatMacAddress(GetDefaultAdapterMac(Root())), QStringLiteral("3C-52-82-10-20-30"));
    // The gateway comes in network byte order, while QHostAddress takes a number in host order,
    // hence the ntohl.
    EXPECT_EQ(QHostAddress(ntohl(GetDefaultGateway(Root()))).toString(), QStringLiteral("192.168.1.1"));
    EXPECT_EQ(FormatMacAddress(GetGatewayMac(Root())), QStringLiteral("E4-8D-8C-AA-BB-CC"));
    // Addresses are the kernel's: a fake tree has none.
    EXPECT_EQ(GetDefaultRouteLocalIp(Root()), 0u);
    EXPECT_EQ(FormatMacAddress(GetAdapterCurrentMac(3, Root())), QStringLiteral("A4-C3-F0-01-02-03"));
    // No adapter has index 9, and the answer is an empty MAC.
    EXPECT_TRUE(IsEmptyMac(GetAdapterCurrentMac(9, Root())));

    QStringList lines;
    // The adapter without a device is still listed, with nothing before the equals sign. The
    // device id list below leaves it out and puts the adapter name in front instead.
    EXPECT_EQ(ListAdapterMacs(lines, Root()), 3);
    EXPECT_EQ(lines, (QStringList{QStringLiteral("=00-00-00-00-00-00"),
                                  QStringLiteral("pci0000:00/0000:00:1f.6=3C-52-82-10-20-30"),
                                  QStringLiteral("pci0000:00/0000:02:00.0=A4-C3-F0-01-02-03")}));
    QStringList ids;
    ReadAdapterDeviceIds(ids, Root());
    EXPECT_EQ(ids, (QStringList{QStringLiteral("eno1=pci0000:00/0000:00:1f.6"), QStringLiteral("wlp2s0=pci0000:00/0000:02:00.0")}));
}

TEST_F(FakeNetworkTest, WithoutADefaultRouteEverythingIsNeutral)
{
    Adapter(QStringLiteral("eno1"), 2, "3c:52:82:10:20:30");
    // The only route is to a subnet. The MAC calls then give six zero bytes and the address calls
    // give 0, so callers need not handle a shorter array.
    Write(QStringLiteral("proc/net/route"), RouteHeader + "eno1\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n");
    EXPECT_EQ(GetDefaultAdapterMac(Root()), QByteArray(6, '\0'));
    EXPECT_EQ(GetDefaultRouteLocalIp(Root()), 0u);
    EXPECT_EQ(GetDefaultGateway(Root()), 0u);
    EXPECT_EQ(GetGatewayMac(Root()), QByteArray(6, '\0'));

    // A tree without sys/class/net counts as having no adapters, and the list stays as it was.
    QTemporaryDir empty;
    QStringList lines;
    EXPECT_EQ(ListAdapterMacs(lines, empty.path()), 0);
    EXPECT_TRUE(lines.isEmpty());
}

TEST(NetworkTest, ThisComputerAnswersWithoutFailing)
{
    // Whatever the machine has: six bytes, and the local address is one of its own when there is a route.
    EXPECT_EQ(GetDefaultAdapterMac().size(), 6);
    EXPECT_EQ(GetGatewayMac().size(), 6);
    QStringList lines;
    // The list starts empty, so the returned number of added lines must equal its size.
    const int added = ListAdapterMacs(lines);
    EXPECT_EQ(added, lines.size());
    TIpv4Route route;
    // A machine may have no default route, for instance in an isolated container, so the local
    // address is checked only when there is one.
    if (FirstDefaultRoute(route)) {
        EXPECT_NE(GetDefaultRouteLocalIp(), 0u);
    }
}

} // namespace
