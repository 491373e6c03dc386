/*
 * Answers questions about port owners, processes, routes and network adapters by parsing text
 * tables and links below /proc and /sys. A port becomes a process in two steps: socket table rows
 * give inode numbers, and the links in each process's fd folder show who holds them. Network
 * identity runs from the first default route to an interface name, then to an index and an
 * address. File reads go through RootedPath, so a different root redirects them, while address
 * queries made directly to the kernel run only for the real root in the functions that take one.
 * Nothing read is cached between calls.
 */
#include "runtime/net_helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Returns false only when the file does not open, and then leaves data untouched. An empty file
// still gives true, so callers that need content test for emptiness themselves.
bool ReadFile(const QString &path, QByteArray *data)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *data = file.readAll();
    return true;
}

// Runs of blanks count as one separator and leading padding gives no field, so column numbers stay
// fixed. In a row starting "   0: 0100007F:1F90", field 0 is "0:" and field 1 is the local
// address.
QStringList Fields(const QByteArray &line)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return QString::fromLatin1(line).split(blanks, Qt::SkipEmptyParts);
}

// The data rows of a /proc table (its first line is the header), split at blanks.
QList<QStringList> TableRows(const QString &path)
{
    QList<QStringList> rows;
    QByteArray data;
    if (!ReadFile(path, &data))
        return rows;
    const QList<QByteArray> lines = data.split('\n');
    // Starting at 1 skips the header. The empty piece after the final line break yields no fields
    // and is dropped.
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (QStringList fields = Fields(lines[i]); !fields.isEmpty())
            rows << fields;
    return rows;
}

// Tells this computer's own tree from a substitute one. Functions that would ask the kernel
// directly check it first, so answers about a substitute tree are not mixed with this computer's
// addresses.
bool IsRealRoot(const QString &root)
{
    return root.isEmpty() || root == u"/";
}

// An interface name from a kernel table goes into a path: one segment only.
bool IsSafeName(const QString &name)
{
    // Refusing a leading dot also rules out "." and "..", which contain no slash but would still
    // leave the intended folder.
    return !name.isEmpty() && !name.contains(u'/') && !name.startsWith(u'.');
}

// The socket inodes of the rows of /proc/net/<table> whose local port is port, in table order.
QList<quint64> SocketInodes(const QString &root, const QStringList &tables, quint16 port)
{
    QList<quint64> inodes;
    for (const QString &table : tables) {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
        for (const QStringList &fields : TableRows(RootedPath(root, QStringLiteral("/proc/net/") + table))) {
            // The inode is the tenth column, so a shorter row cannot be used.
            if (fields.size() < 10)
                continue;
            // The port is the hexadecimal part after the last colon: "0100007F:1F90" gives 0x1F90,
            // port 8080. Without a colon ok stays false and the row is skipped.
            const qsizetype colon = fields[1].lastIndexOf(u':');
            bool ok = false;
            const uint local = colon < 0 ? 0 : fields[1].mid(colon + 1).toUInt(&ok, 16);
            const quint64 inode = fields[9].toULongLong();
            // Inode 0 means that no open file stands behind the row, as with a connection in
            // TIME_WAIT, so no process could be found for it.
            if (ok && local == port && inode != 0)
                inodes << inode;
        }
    }
    return inodes;
}

// The first process (lowest id) holding one of the sockets, the first socket first.
quint32 OwnerOfSockets(const QString &root, const QList<quint64> &inodes)
{
    // Stops before the costly walk over the descriptors of every process when there is nothing to
    // look for.
    if (inodes.isEmpty())
        return 0;
    QDir proc(RootedPath(root, QStringLiteral("/proc")));
    QList<quint32> pids;
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const quint32 pid = entry.toUInt(&numeric);
        if (numeric && pid > 0)
            pids << pid;
    }
    // Folder names come sorted as text, where "10" precedes "9". Sorting the numbers makes the
    // lowest process id come first, which the insertion below relies on.
    std::sort(pids.begin(), pids.end());
    QHash<quint64, quint32> owners;
    const QSet<quint64> wanted(inodes.begin(), inodes.end());
    for (const quint32 pid : pids) {
        const QDir fds(proc.filePath(QString::number(pid) + QStringLiteral("/fd")));
        // Descriptors that lead to sockets are system files to QDir, so the System filter is
        // needed to see them. A process whose fd folder cannot be listed contributes nothing.
        for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
            const QString target = ReadProcessLink(fds.filePath(fd));
            if (!target.startsWith(QLatin1String("socket:[")))
                continue;
            // The prefix "socket:[" has 8 characters and the closing bracket is one more.
            // "socket:[12345]" has 14 characters, so 14 - 9 = 5 digits are taken from position 8.
            const quint64 inode = target.mid(8, target.size() - 9).toULongLong();
            // Processes can share a socket, for example after a fork. Keeping the first entry
            // leaves the lowest id as the owner.
            if (wanted.contains(inode) && !owners.contains(inode))
                owners.insert(inode, pid);
        }
    }
    // Walks the inodes in table order rather than the hash, so an earlier socket wins even when a
    // later one belongs to a lower process id.
    for (const quint64 inode : inodes)
        if (owners.contains(inode))
            return owners.value(inode);
    return 0;
}

// Puts quotes around arguments that contain a space or are empty, so that they remain visible as
// one argument: app and "my file" become app "my file".
QString JoinCommandLine(const QStringList &arguments)
{
    QStringList parts;
    for (const QString &argument : arguments)
        parts << (argument.contains(u' ') || argument.isEmpty() ? u'"' + argument + u'"' : argument);
    return parts.join(u' ');
}

// One network interface as /sys/class/net shows it. Index 0 means the index could not be read, Mac
// may be empty or longer than six bytes, and DeviceId stays empty for interfaces without a device,
// such as loopback.
struct TAdapter {
    QString Name;
    int Index = 0;
    QByteArray Mac;
    QString DeviceId;
};

// Gathers the adapters by name, then orders them by index. The optional readable flag separates a
// missing folder from one that lists no adapters.
QList<TAdapter> ReadAdapters(const QString &root, bool *readable = nullptr)
{
    QList<TAdapter> adapters;
    const QDir net(RootedPath(root, QStringLiteral("/sys/class/net")));
    if (readable)
        *readable = net.exists();
    for (const QString &name : net.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        TAdapter adapter;
        adapter.Name = name;
        QByteArray data;
        if (ReadFile(net.filePath(name + QStringLiteral("/ifindex")), &data))
            adapter.Index = data.trimmed().toInt();
        if (ReadFile(net.filePath(name + QStringLiteral("/address")), &data))
            adapter.Mac = ParseMacAddress(QString::fromLatin1(data));
        const QFileInfo device(net.filePath(name + QStringLiteral("/device")));
        if (device.exists()) {
            const QString canonical = device.canonicalFilePath();
            // The trailing slash makes the prefix match whole folder names and removes the
            // separator too: /sys/devices/pci0000:00/0000:00:1f.6 becomes pci0000:00/0000:00:1f.6.
            // A path outside that folder is kept whole.
            const QString devices = QDir(RootedPath(root, QStringLiteral("/sys/devices"))).canonicalPath() + u'/';
            adapter.DeviceId = canonical.startsWith(devices) ? canonical.mid(devices.size()) : canonical;
        }
        adapters << adapter;
    }
    // Adapters without a valid index sort as INT_MAX and go last. The stable sort keeps them in
    // name order among themselves.
    std::stable_sort(adapters.begin(), adapters.end(), [](const TAdapter &a, const TAdapter &b) {
        return (a.Index > 0 ? a.Index : INT_MAX) < (b.Index > 0 ? b.Index : INT_MAX);
    });
    return adapters;
}

// The result points into the given list, so the list must outlive it and stay unchanged. Index 0
// or below never matches, even though an adapter with an unreadable index holds 0.
const TAdapter *AdapterByIndex(const QList<TAdapter> &adapters, int index)
{
    for (const TAdapter &adapter : adapters)
        if (adapter.Index == index && index > 0)
            return &adapter;
    return nullptr;
}

// Returns 0 for an unknown name, which AdapterByIndex then refuses, so a failed lookup carries
// through to the neutral answer.
int InterfaceIndexOf(const QString &name, const QString &root)
{
    for (const TAdapter &adapter : ReadAdapters(root))
        if (adapter.Name == name)
            return adapter.Index;
    return 0;
}

// The first IPv4 address the kernel gives the interface (network byte order).
quint32 KernelIpv4Of(const QString &name)
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return 0;
    quint32 address = 0;
    const QByteArray wanted = name.toLocal8Bit();
    for (ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        // An interface has one entry per address, of various families, and ifa_addr may be null,
        // so that is tested before the family is read.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || wanted != entry->ifa_name)
            continue;
        // The address is copied out by value because freeifaddrs releases the entry it comes from.
        address = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr.s_addr;
        break;
    }
    freeifaddrs(list);
    return address;
}

// Hardware addresses are at most this long (the kernel's MaxAddressLength).
constexpr unsigned MaxAddressLength = 32;

QByteArray NoMac()
{
    return QByteArray(6, '\0');
}

} // namespace

// The leading slash is cut off because QDir::filePath returns an absolute path unchanged and would
// ignore the root. With root /tmp/tree, /proc/net/arp becomes /tmp/tree/proc/net/arp.
QString RootedPath(const QString &root, const QString &absolute)
{
    if (IsRealRoot(root))
        return absolute;
    return QDir(root).filePath(absolute.mid(1));
}

QList<TIpv4Route> ReadIpv4Routes(const QString &root)
{
    QList<TIpv4Route> routes;
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
    for (const QStringList &fields : TableRows(RootedPath(root, QStringLiteral("/proc/net/route")))) {
        if (fields.size() < 8 || !IsSafeName(fields[0]))
            continue;
        TIpv4Route route;
        route.Interface = fields[0];
        // The kernel prints each address as the number its network-order bytes make in memory.
        route.Destination = fields[1].toUInt(nullptr, 16);
        route.Gateway = fields[2].toUInt(nullptr, 16);
        route.Flags = fields[3].toUInt(nullptr, 16);
        // The metric is printed in decimal, unlike the hexadecimal address, mask and flag columns
        // around it.
        route.Metric = fields[6].toLongLong();
        route.Mask = fields[7].toUInt(nullptr, 16);
        routes << route;
    }
    return routes;
}

QList<TArpEntry> ReadArpCache(const QString &root)
{
    QList<TArpEntry> entries;
    // IP address, HW type, Flags, HW address, Mask, Device
    for (const QStringList &fields : TableRows(RootedPath(root, QStringLiteral("/proc/net/arp")))) {
        if (fields.size() < 6)
            continue;
        TArpEntry entry;
        entry.Ip = fields[0];
        entry.Flags = fields[2].toUInt(nullptr, 16);
        // An address that does not parse leaves Mac empty but keeps the entry, so users of the
        // list must check its length.
        entry.Mac = ParseMacAddress(fields[3]);
        entry.Device = fields[5];
        entries << entry;
    }
    return entries;
}

// Separators are removed wherever they stand, and what remains must be an even number of
// hexadecimal digits. The trim matters for text read from /sys, which ends with a line break.
QByteArray ParseMacAddress(const QString &text)
{
    QByteArray hex = text.trimmed().toLatin1();
    hex.replace(':', "").replace('-', "");
    if (hex.isEmpty() || hex.size() % 2 != 0)
        return QByteArray();
    // QByteArray::fromHex skips characters that are not digits, so without this check malformed
    // text would turn into a shorter address instead of an empty one.
    for (const char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return QByteArray();
    return QByteArray::fromHex(hex);
}

QString ReadProcessLink(const QString &path)
{
    char buffer[4096];
    const ssize_t size = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    // readlink cuts a long target without reporting it, so a completely filled buffer counts as a
    // failure rather than as a possibly shortened path.
    if (size <= 0 || size == ssize_t(sizeof buffer))
        return QString();
    QString target = QFile::decodeName(QByteArray(buffer, int(size)));
    // A program file replaced while it runs (an update) still names the program.
    if (target.endsWith(QLatin1String(" (deleted)")))
        target.chop(10);
    return target;
}

bool EnablePrivilege(const QString &privilege)
{
    Q_UNUSED(privilege);
    return ::geteuid() == 0;
}

// For the own process the arguments come from the Qt application when one exists, whatever the
// root. Otherwise they are read from /proc, where they are separated by zero bytes.
QString GetProcessCommandLine(qint64 processId, const QString &root)
{
    const bool own = processId == -1 || processId == qint64(::getpid());
    if (own && QCoreApplication::instance())
        return JoinCommandLine(QCoreApplication::arguments());
    if (processId < -1 || processId == 0)
        return QString();
    const QString pid = own ? QStringLiteral("self") : QString::number(processId);
    QByteArray data;
    if (!ReadFile(RootedPath(root, QStringLiteral("/proc/%1/cmdline").arg(pid)), &data) || data.isEmpty())
        return QString();
    // The last argument ends with a zero byte too. Left in place, it would split off an extra
    // empty argument, shown as "" at the end.
    if (data.endsWith('\0'))
        data.chop(1);
    QStringList arguments;
    for (const QByteArray &argument : data.split('\0'))
        arguments << QString::fromLocal8Bit(argument);
    return JoinCommandLine(arguments);
}

QString GetProcessExeName(qint64 processId, const QString &root)
{
    if (processId <= 0)
        return QString();
    // The command line names the program even where its file is hidden; the kernel's name is cut at
    // 15 characters and serves only when there is no command line (kernel threads, zombies).
    QByteArray data;
    if (ReadFile(RootedPath(root, QStringLiteral("/proc/%1/cmdline").arg(processId)), &data) && !data.isEmpty()) {
        const QString program = QString::fromLocal8Bit(data.left(data.indexOf('\0') < 0 ? data.size() : data.indexOf('\0')));
        // Both kinds of slash are accepted, so C:\tools\app.exe gives app.exe. With neither, both
        // searches return -1 and the whole text is kept.
        const qsizetype slash = std::max(program.lastIndexOf(u'/'), program.lastIndexOf(u'\\'));
        if (!program.isEmpty())
            return program.mid(slash + 1);
    }
    if (ReadFile(RootedPath(root, QStringLiteral("/proc/%1/comm").arg(processId)), &data))
        return QString::fromLocal8Bit(data.trimmed());
    return QString();
}

// Prefers the exe link, which needs access rights to the process. When it cannot be read, the
// result is a bare file name, so callers cannot count on a folder being there.
QString GetProcessPath(qint64 processId, const QString &root)
{
    if (processId <= 0)
        return QString();
    const QString path = ReadProcessLink(RootedPath(root, QStringLiteral("/proc/%1/exe").arg(processId)));
    if (!path.isEmpty())
        return DevicePathToDosPath(path);
    return GetProcessExeName(processId, root);
}

QString DevicePathToDosPath(const QString &devicePath)
{
    if (!devicePath.startsWith(u'/'))
        return QString();
    // The cleaning works on the text alone: "/usr//lib/../bin/x" becomes "/usr/bin/x", and
    // symbolic links are not resolved.
    return QDir::cleanPath(devicePath);
}

quint32 FindTcpPortOwner(quint16 port, const QString &root)
{
    return OwnerOfSockets(root, SocketInodes(root, {QStringLiteral("tcp"), QStringLiteral("tcp6")}, port));
}

quint32 FindUdpPortOwner(quint16 port, const QString &root)
{
    return OwnerOfSockets(root, SocketInodes(root, {QStringLiteral("udp"), QStringLiteral("udp6")}, port));
}

bool ListTcpLocalPorts(QList<quint16> &ports, const QString &root)
{
    ports.clear();
    bool read = false;
    QSet<quint16> seen;
    for (const QString &table : {QStringLiteral("tcp"), QStringLiteral("tcp6")}) {
        const QString path = RootedPath(root, QStringLiteral("/proc/net/") + table);
        if (!QFileInfo::exists(path))
            continue;
        // The table's existence decides the result, so a table without rows still gives true with
        // an empty list. One of the two tables is enough, as on a system without IPv6.
        read = true;
        for (const QStringList &fields : TableRows(path)) {
            if (fields.size() < 2)
                continue;
            const qsizetype colon = fields[1].lastIndexOf(u':');
            bool ok = false;
            const uint local = colon < 0 ? 0 : fields[1].mid(colon + 1).toUInt(&ok, 16);
            if (ok && local <= 0xFFFF)
                seen.insert(quint16(local));
        }
    }
    // The set removes repeats, which are common because a listening socket and the connections it
    // accepted share a local port. It has no order, hence the sort.
    ports = QList<quint16>(seen.cbegin(), seen.cend());
    std::sort(ports.begin(), ports.end());
    return read;
}

// Marks the used ports in a bitmap and takes the first clear bit, without wrapping round to ports
// below start. Only the low 16 bits of start count: 70000 searches from 4464. Nothing is reserved,
// so another program can take the port before the caller binds it.
quint16 FindFreeTcpPort(quint32 start, const QString &root)
{
    if ((start & 0xFFFF) == 0)
        start = quint32(::getpid()) & 0xFFFF;
    QList<quint16> used;
    if (!ListTcpLocalPorts(used, root))
        return 0;
    // One bit per port.
    QByteArray taken(8192, 0);
    // The 8192 bytes hold 65536 bits. Port 8081 is bit 1 of byte 1010, since 8081 = 1010 * 8 + 1.
    for (const quint16 port : used)
        taken[port >> 3] = char(taken[port >> 3] | (1 << (port & 7)));
    // The counter is wider than a port so that it can pass 65535 and end the loop. Port 0 is
    // skipped because it can be the starting point when the process id's low 16 bits are zero.
    for (quint32 port = start & 0xFFFF; port <= 0xFFFF; ++port)
        if (port != 0 && !(taken[int(port >> 3)] & (1 << (port & 7))))
            return quint16(port);
    return 0;
}

bool GetPortListenProcess(int kind, quint16 port, TPortListenProcess &process, const QString &root)
{
    switch (kind) {
    case 0: process.ProcessId = FindTcpPortOwner(port, root); break;
    case 1: process.ProcessId = FindUdpPortOwner(port, root); break;
    default: process.ProcessId = 0; break;
    }
    if (process.ProcessId == 0)
        return false;
    // The process may end after its id was found. The texts can then come back empty although the
    // result is still true.
    process.Cmdline = GetProcessCommandLine(process.ProcessId, root);
    process.Path = GetProcessPath(process.ProcessId, root);
    return true;
}

// Copies the format and replaces each placeholder with two digits, in the case its letter asks
// for: bytes 0A FF with "%.2X:%.2x" give "0A:ff". Placeholders beyond the last byte print as 00.
QString FormatMacAddress(const QByteArray &mac, const QString &format)
{
    QString result;
    int next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.mid(i, 4) == u"%.2X" || format.mid(i, 4) == u"%.2x") {
            const quint8 byte = next < mac.size() ? quint8(mac[next]) : 0;
            ++next;
            QString hex = QStringLiteral("%1").arg(byte, 2, 16, QChar(u'0'));
            result += format[i + 3] == u'X' ? hex.toUpper() : hex;
            // Skips three of the placeholder's four characters; the loop's own step takes the
            // fourth.
            i += 3;
        } else {
            result += format[i];
        }
    }
    return result;
}

bool IsEmptyMac(const QByteArray &mac)
{
    // An array of no bytes counts as empty too, because all_of is true for an empty range.
    return std::all_of(mac.begin(), mac.end(), [](char c) { return c == 0; });
}

bool FirstDefaultRoute(TIpv4Route &route, const QString &root)
{
    for (const TIpv4Route &candidate : ReadIpv4Routes(root)) {
        if (candidate.Destination == 0) {
            route = candidate;
            return true;
        }
    }
    return false;
}

QByteArray GetDefaultAdapterMac(const QString &root)
{
    TIpv4Route route;
    if (!FirstDefaultRoute(route, root))
        return NoMac();
    // If the interface has vanished since the route was read, the index is 0 and both lookups
    // below give six zero bytes.
    const int index = InterfaceIndexOf(route.Interface, root);
    QByteArray mac = GetAdapterPermanentMac(index, root);
    if (IsEmptyMac(mac))
        mac = GetAdapterCurrentMac(index, root);
    return mac;
}

quint32 GetDefaultRouteLocalIp(const QString &root)
{
    TIpv4Route route;
    if (!FirstDefaultRoute(route, root))
        return 0;
    return GetAdapterIp(InterfaceIndexOf(route.Interface, root), root);
}

quint32 GetDefaultGateway(const QString &root)
{
    TIpv4Route route;
    return FirstDefaultRoute(route, root) ? route.Gateway : 0;
}

QByteArray GetGatewayMac(const QString &root)
{
    const quint32 gateway = GetDefaultGateway(root);
    if (gateway == 0)
        return NoMac();
    const QString ip = QHostAddress(ntohl(gateway)).toString();
    // An entry still being resolved can already carry the address with a zero MAC, so the
    // completed flag and a real six-byte value are both required.
    for (const TArpEntry &entry : ReadArpCache(root))
        if (entry.Ip == ip && (entry.Flags & 0x2) && entry.Mac.size() == 6 && !IsEmptyMac(entry.Mac))
            return entry.Mac;
    return NoMac();
}

// Appends to lines without clearing it. The permanent address is preferred, then the current one,
// and an adapter with neither in six bytes still gets a line of zeros, so the count matches the
// adapters.
int ListAdapterMacs(QStringList &lines, const QString &root)
{
    bool readable = false;
    const QList<TAdapter> adapters = ReadAdapters(root, &readable);
    if (!readable)
        return 0;
    for (const TAdapter &adapter : adapters) {
        QByteArray mac = IsRealRoot(root) ? GetPermanentMac(adapter.Name) : NoMac();
        if (IsEmptyMac(mac) && adapter.Mac.size() == 6)
            mac = adapter.Mac;
        lines << adapter.DeviceId + u'=' + FormatMacAddress(mac.size() == 6 ? mac : NoMac());
    }
    return int(adapters.size());
}

void ReadAdapterDeviceIds(QStringList &nameValues, const QString &root)
{
    for (const TAdapter &adapter : ReadAdapters(root))
        if (!adapter.DeviceId.isEmpty())
            nameValues << adapter.Name + u'=' + adapter.DeviceId;
}

quint32 GetAdapterIp(int interfaceIndex, const QString &root)
{
    // The list is kept in a named variable because AdapterByIndex returns a pointer into it, which
    // would dangle if the list were a temporary.
    const QList<TAdapter> adapters = ReadAdapters(root);
    const TAdapter *adapter = AdapterByIndex(adapters, interfaceIndex);
    // Addresses are the kernel's to tell; a fake tree has none.
    return adapter && IsRealRoot(root) ? KernelIpv4Of(adapter->Name) : 0;
}

QByteArray GetAdapterPermanentMac(int interfaceIndex, const QString &root)
{
    const QList<TAdapter> adapters = ReadAdapters(root);
    const TAdapter *adapter = AdapterByIndex(adapters, interfaceIndex);
    return adapter && IsRealRoot(root) ? GetPermanentMac(adapter->Name) : NoMac();
}

// Takes the address from the /sys tree, so unlike the permanent one it is available under a
// substitute root. Addresses of other lengths give six zero bytes.
QByteArray GetAdapterCurrentMac(int interfaceIndex, const QString &root)
{
    const QList<TAdapter> adapters = ReadAdapters(root);
    const TAdapter *adapter = AdapterByIndex(adapters, interfaceIndex);
    return adapter && adapter->Mac.size() == 6 ? adapter->Mac : NoMac();
}

QByteArray GetPermanentMac(const QString &adapterName)
{
    const QByteArray name = adapterName.toLocal8Bit();
    // IFNAMSIZ includes the terminating zero, so a name has at most 15 bytes. The zeroed ifreq
    // supplies that terminator after the copy.
    if (name.isEmpty() || name.size() >= IFNAMSIZ)
        return NoMac();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return NoMac();
    // The kernel writes the address directly behind the structure, so the buffer needs room for
    // both, and the alignment makes it usable as the structure.
    alignas(ethtool_perm_addr) unsigned char buffer[sizeof(ethtool_perm_addr) + MaxAddressLength] = {};
    auto *request = reinterpret_cast<ethtool_perm_addr *>(buffer);
    request->cmd = ETHTOOL_GPERMADDR;
    request->size = MaxAddressLength;
    ifreq ifr{};
    std::memcpy(ifr.ifr_name, name.constData(), size_t(name.size()));
    ifr.ifr_data = reinterpret_cast<char *>(buffer);
    QByteArray mac = NoMac();
    // On input size tells the kernel how much room there is; on success it holds the real address
    // length. Anything shorter than six bytes keeps the zeros, and a longer address is cut to its
    // first six.
    if (::ioctl(fd, SIOCETHTOOL, &ifr) == 0 && request->size >= 6)
        mac = QByteArray(reinterpret_cast<const char *>(buffer + sizeof(ethtool_perm_addr)), 6);
    ::close(fd);
    return mac;
}
