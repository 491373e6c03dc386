// machine_info.cpp — the computer's facts from /etc, /sys and /proc.
#include "server/machine_info.h"

#include "runtime/net_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <cstring>

#include <unistd.h>

namespace {

// The number that an adapter's "type" file in /sys holds for Ethernet hardware.
constexpr int ArphrdEther = 1;
constexpr unsigned RouteUp = 0x1;       // RTF_UP
constexpr unsigned RouteGateway = 0x2;  // RTF_GATEWAY
constexpr unsigned ArpComplete = 0x2;   // ATF_COM

// When the file can't be opened, data keeps its old content, so callers that reuse one buffer must
// check the result. An empty file counts as success.
bool ReadFile(const QString &path, QByteArray *data, QString *error = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    *data = file.readAll();
    return true;
}

// Cuts at the last slash of either kind, since a Windows program's path may turn up in a Linux
// process list: "C:\Tools\Client.exe" gives "Client.exe".
QString BareName(const QString &path)
{
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return slash < 0 ? path : path.mid(slash + 1);
}

bool IsPciAddress(const QString &segment)
{
    // Domain, bus, device and function, as in "0000:00:1f.6"; the anchors make the whole path
    // segment match.
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9a-f]{4}:[0-9a-f]{2}:[0-9a-f]{2}\\.[0-7]$"), QRegularExpression::CaseInsensitiveOption);
    return pattern.match(segment).hasMatch();
}

// Buses whose devices hang below a PCI host controller without being PCI functions themselves.
bool IsBridgedBus(const QString &segment)
{
    return segment.startsWith(QLatin1String("usb")) || segment.startsWith(QLatin1String("mmc")) ||
           segment.startsWith(QLatin1String("sdio")) || segment.startsWith(QLatin1String("memstick"));
}

// A PCI function, or a function's own child such as a virtio device; not a USB or SDIO device behind one.
bool IsPciDevice(const QString &devicePath)
{
    const QStringList segments = devicePath.split(u'/', Qt::SkipEmptyParts);
    // Only what follows the last PCI address counts. A path ending "0000:00:14.0/usb1/1-4" is
    // refused because of "usb1", while "0000:00:03.0/virtio0" is accepted.
    qsizetype last = -1;
    for (qsizetype i = 0; i < segments.size(); ++i)
        if (IsPciAddress(segments[i]))
            last = i;
    if (last < 0)
        return false;
    for (qsizetype i = last + 1; i < segments.size(); ++i)
        if (IsBridgedBus(segments[i]))
            return false;
    return true;
}

bool IsAllZero(const QByteArray &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

// The serial of a SCSI or SATA disk: the unit serial number page (0x80) of its vital product data.
QString SerialFromVpdPage(const QByteArray &page)
{
    // The page starts with a four-byte header: byte 1 is the page code, bytes 2 and 3 the length,
    // high byte first. Anything shorter or with another code gives an empty serial.
    if (page.size() < 4 || quint8(page[1]) != 0x80)
        return QString();
    const int length = (quint8(page[2]) << 8) | quint8(page[3]);
    // mid stops at the end of the data, so a length larger than the page does no harm. NUL padding
    // is turned into spaces for trimmed to remove.
    QByteArray serial = page.mid(4, length);
    serial.replace('\0', ' ');
    return QString::fromLatin1(serial).trimmed();
}

// Bits 0..31 of CPUID leaf 1 EDX as Linux names them in "flags" (empty names are reserved bits).
constexpr const char *EdxFlags[32] = {
    "fpu", "vme",  "de",   "pse",   "tsc",  "msr", "pae",  "mce",  "cx8",  "apic", "",     "sep",  "mtrr", "pge",  "mca",  "cmov",
    "pat", "pse36", "pn",  "clflush", "",   "dts", "acpi", "mmx",  "fxsr", "sse",  "sse2", "ss",   "ht",   "tm",   "ia64", "pbe",
};

// Rebuilds the processor signature (EAX of CPUID leaf 1) and the feature bits (EDX) from the
// decimal numbers and flag names in /proc/cpuinfo. Family 6, model 158, stepping 10 gives EAX
// 000906EA.
QString X86ProcessorId(int family, int model, int stepping, const QString &flags)
{
    // The base family field has four bits, so families above 15 are stored as 15 plus an extended
    // part: 23 becomes 15 and 8.
    const int baseFamily = std::min(family, 15);
    const int extFamily = family >= 15 ? family - 15 : 0;
    int baseModel = model;
    int extModel = 0;
    // For these base families the model is split into two four-bit halves: 158 is 0x9E, so base
    // 0xE and extended 9.
    if (baseFamily == 6 || baseFamily == 15) {
        baseModel = model & 0xF;
        extModel = (model >> 4) & 0xF;
    }
    const quint32 eax = quint32(stepping & 0xF) | quint32(baseModel & 0xF) << 4 | quint32(baseFamily) << 8 |
                        quint32(extModel) << 16 | quint32(extFamily & 0xFF) << 20;
    const QStringList names = flags.split(u' ', Qt::SkipEmptyParts);
    quint32 edx = 0;
    // Flags are compared as whole names, so "sse" doesn't also set the bit of "ss". "fpu tsc" sets
    // bits 0 and 4, giving 00000011.
    for (int bit = 0; bit < 32; ++bit)
        if (*EdxFlags[bit] && names.contains(QLatin1String(EdxFlags[bit])))
            edx |= 1u << bit;
    // EDX comes first, then EAX, each padded to eight digits, so the id has 16 characters.
    return QStringLiteral("%1%2").arg(edx, 8, 16, QChar(u'0')).arg(eax, 8, 16, QChar(u'0')).toUpper();
}

QString UnquoteOsReleaseValue(QString value)
{
    value = value.trimmed();
    // The length test keeps a lone quote character from being taken as both the opening and the
    // closing one.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front()) {
        const QChar quote = value.front();
        value = value.mid(1, value.size() - 2);
        // Backslash escapes are undone inside double quotes only; in single quotes the shell rules
        // keep a backslash as it is.
        if (quote == u'"') {
            QString plain;
            for (qsizetype i = 0; i < value.size(); ++i) {
                if (value[i] == u'\\' && i + 1 < value.size())
                    ++i;
                plain += value[i];
            }
            value = plain;
        }
    }
    return value;
}

// The first IPv4 address wins; an unknown interface or one with IPv6 alone gives an empty string.
QString DefaultAddressLookup(const QString &interface)
{
    const QNetworkInterface adapter = QNetworkInterface::interfaceFromName(interface);
    for (const QNetworkAddressEntry &entry : adapter.addressEntries())
        if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
            return entry.ip().toString();
    return QString();
}

} // namespace

// FRoot ends in a slash, which PathOf relies on. A root other than "/" redirects the file reads,
// but the default address lookup still asks the running system.
TMachineInfo::TMachineInfo(const QString &root)
    : FRoot(root.endsWith(u'/') ? root : root + u'/'), FAddressLookup(DefaultAddressLookup)
{
}

// Leading slashes go because FRoot brings its own: root "/box" and "/etc/os-release" give
// "/box/etc/os-release".
QString TMachineInfo::PathOf(const QString &absolute) const
{
    QString relative = absolute;
    while (relative.startsWith(u'/'))
        relative.remove(0, 1);
    return FRoot + relative;
}

// Reads the whole file and trims it, so it suits files of one line; an unreadable file looks the
// same as an empty one.
QString TMachineInfo::ReadLine(const QString &absolute) const
{
    QByteArray data;
    if (!ReadFile(PathOf(absolute), &data))
        return QString();
    return QString::fromUtf8(data).trimmed();
}

// Resolves symbolic links and cuts the root off, so the result has no leading slash:
// "sys/devices/...". A target outside the root stays absolute, and a path that doesn't exist gives
// an empty string.
QString TMachineInfo::CanonicalRelative(const QString &path) const
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    QString root = QFileInfo(FRoot).canonicalFilePath();
    if (canonical.isEmpty() || root.isEmpty())
        return QString();
    // The canonical root has lost its final slash; without it "/box" would also match "/box2".
    if (!root.endsWith(u'/'))
        root += u'/';
    return canonical.startsWith(root) ? canonical.mid(root.size()) : canonical;
}

QString TMachineInfo::MachineId() const
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
    for (const char *file : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        const QString id = ReadLine(QLatin1String(file)).toLower();
        // Anything but 32 hex digits, such as a placeholder word in a fresh image, sends the
        // search on to the second file.
        if (pattern.match(id).hasMatch())
            return id;
    }
    return QString();
}

// The error text is set only when the block directory is missing; an empty list without it means
// that no disk passed the filters.
QList<TDiskDrive> TMachineInfo::FixedDisks(QString *error) const
{
    static const char *const virtualPrefixes[] = {"loop", "ram", "zram", "dm-", "md", "nbd", "sr", "fd", "mmcblk"};
    QList<TDiskDrive> disks;
    const QDir blocks(PathOf(QStringLiteral("/sys/block")));
    if (!blocks.exists()) {
        if (error)
            *error = QStringLiteral("%1: 无法读取磁盘列表").arg(blocks.path());
        return disks;
    }
    // Sorting by name keeps the order of the result steady from call to call.
    for (const QString &name : blocks.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (std::any_of(std::begin(virtualPrefixes), std::end(virtualPrefixes),
                        [&](const char *prefix) { return name.startsWith(QLatin1String(prefix)); }))
            continue;
        const QString block = blocks.filePath(name);
        const QString device = block + QStringLiteral("/device");
        if (!QFileInfo::exists(device))
            continue;
        QByteArray removable;
        // An unreadable "removable" file doesn't exclude the disk.
        if (ReadFile(block + QStringLiteral("/removable"), &removable) && removable.trimmed() == "1")
            continue;
        // "device" is a symbolic link, and the buses it hangs on show only in the resolved path.
        const QString devicePath = CanonicalRelative(device);
        if (devicePath.contains(QLatin1String("/virtual/")))
            continue;
        const QStringList segments = devicePath.split(u'/', Qt::SkipEmptyParts);
        // External USB disks often report themselves as not removable, so the bus has to be
        // checked as well.
        if (std::any_of(segments.begin(), segments.end(), IsBridgedBus))
            continue;

        TDiskDrive disk;
        disk.Name = name;
        QByteArray data;
        if (ReadFile(device + QStringLiteral("/model"), &data))
            disk.ProductId = QString::fromUtf8(data).trimmed();
        // The serial may sit with the device or with the block entry, depending on the driver.
        if (ReadFile(device + QStringLiteral("/serial"), &data) || ReadFile(block + QStringLiteral("/serial"), &data))
            disk.SerialNumber = QString::fromUtf8(data).trimmed();
        // The vital product data is the last source. A disk without any serial is still listed,
        // with the field empty.
        if (disk.SerialNumber.isEmpty() && ReadFile(device + QStringLiteral("/vpd_pg80"), &data))
            disk.SerialNumber = SerialFromVpdPage(data);
        disks << disk;
    }
    return disks;
}

// A file that can't be read leaves its field at the default, and the adapter is listed all the
// same.
QList<TNetAdapter> TMachineInfo::Adapters() const
{
    QList<TNetAdapter> adapters;
    const QDir net(PathOf(QStringLiteral("/sys/class/net")));
    for (const QString &name : net.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString base = net.filePath(name);
        TNetAdapter adapter;
        adapter.Name = name;
        QByteArray data;
        // Text that isn't a number gives 0, which the sort below treats as an unknown index.
        if (ReadFile(base + QStringLiteral("/ifindex"), &data))
            adapter.Index = data.trimmed().toInt();
        if (ReadFile(base + QStringLiteral("/type"), &data))
            adapter.Type = data.trimmed().toInt();
        if (ReadFile(base + QStringLiteral("/address"), &data))
            adapter.Mac = ParseMacAddress(QString::fromLatin1(data));
        const QString device = base + QStringLiteral("/device");
        if (QFileInfo::exists(device)) {
            adapter.DevicePath = CanonicalRelative(device);
            adapter.OnPci = IsPciDevice(adapter.DevicePath);
        }
        adapter.Wireless = QFileInfo::exists(base + QStringLiteral("/wireless")) ||
                           QFileInfo::exists(base + QStringLiteral("/phy80211"));
        adapters << adapter;
    }
    // Sorts by interface index, unknown ones last: 3, 0, 1 becomes 1, 3, 0. Being stable, the sort
    // leaves adapters of equal rank in name order. LocalMac depends on this order.
    std::stable_sort(adapters.begin(), adapters.end(), [](const TNetAdapter &a, const TNetAdapter &b) {
        return (a.Index > 0 ? a.Index : INT_MAX) < (b.Index > 0 ? b.Index : INT_MAX);
    });
    return adapters;
}

// Takes the matching adapter with the lowest index and returns its address as 12 hex digits
// without separators, or an empty string.
QString TMachineInfo::LocalMac() const
{
    // Wi-Fi adapters have the Ethernet hardware type too; loopback, tunnels and the like do not.
    for (const TNetAdapter &adapter : Adapters())
        if (adapter.Type == ArphrdEther && adapter.Mac.size() == 6)
            return FormatMac(adapter.Mac, QString());
    return QString();
}

// Among the routes that are up and have destination and mask zero, the lowest metric wins, and the
// first one on a tie. A bestMetric of -1 means none has been found yet.
TDefaultRoute TMachineInfo::DefaultRoute() const
{
    TDefaultRoute best;
    qint64 bestMetric = -1;
    for (const TIpv4Route &route : ReadIpv4Routes(FRoot)) {
        if (route.Destination != 0 || route.Mask != 0)
            continue;
        if (!(route.Flags & RouteUp) || (bestMetric >= 0 && route.Metric >= bestMetric))
            continue;
        bestMetric = route.Metric;
        best.Interface = route.Interface;
        // Drops the gateway of a route that has just been beaten; the better one may have none of
        // its own.
        best.Gateway.clear();
        if ((route.Flags & RouteGateway) && route.Gateway != 0) {
            best.Gateway.resize(4);
            // The bytes are copied as they lie in memory, and GatewayMac reads byte 0 as the first
            // octet, so the number must hold network byte order.
            std::memcpy(best.Gateway.data(), &route.Gateway, 4);
        }
    }
    return best;
}

// Failure gives six zero bytes rather than an empty array, so callers can count on the length.
QByteArray TMachineInfo::DefaultRouteMac() const
{
    const QByteArray none(6, '\0');
    const TDefaultRoute route = DefaultRoute();
    if (route.Interface.isEmpty())
        return none;
    const QByteArray mac = ParseMacAddress(ReadLine(QStringLiteral("/sys/class/net/%1/address").arg(route.Interface)));
    return mac.size() == 6 ? mac : none;
}

QByteArray TMachineInfo::GatewayMac() const
{
    const QByteArray none(6, '\0');
    const TDefaultRoute route = DefaultRoute();
    // A default route without a gateway has no neighbour to look up.
    if (route.Gateway.size() != 4)
        return none;
    const QString ip = QHostAddress(quint32(quint8(route.Gateway[0])) << 24 | quint32(quint8(route.Gateway[1])) << 16 |
                                    quint32(quint8(route.Gateway[2])) << 8 | quint32(quint8(route.Gateway[3])))
                           .toString();
    for (const TArpEntry &entry : ReadArpCache(FRoot)) {
        // The same address may be known on another interface, and an entry that isn't complete has
        // no usable hardware address yet.
        if (entry.Ip != ip || entry.Device != route.Interface || !(entry.Flags & ArpComplete))
            continue;
        if (entry.Mac.size() == 6 && !IsAllZero(entry.Mac))
            return entry.Mac;
    }
    return none;
}

QString TMachineInfo::DefaultRouteLocalIp() const
{
    const TDefaultRoute route = DefaultRoute();
    // The lookup is a replaceable function, so it may be unset, and calling it then would fail.
    if (route.Interface.isEmpty() || !FAddressLookup)
        return QString();
    return FAddressLookup(route.Interface);
}

// The first file that opens decides. If the name isn't in it, the result is empty and the second
// file isn't asked.
QString TMachineInfo::OsReleaseValue(const QString &name) const
{
    for (const char *file : {"/etc/os-release", "/usr/lib/os-release"}) {
        QByteArray data;
        if (!ReadFile(PathOf(QLatin1String(file)), &data))
            continue;
        for (const QByteArray &line : data.split('\n')) {
            const QString text = QString::fromUtf8(line).trimmed();
            const qsizetype equals = text.indexOf(u'=');
            // The name must match whole, so "VERSION" doesn't answer for "VERSION_ID", and a
            // commented-out line doesn't match either.
            if (equals > 0 && text.left(equals) == name)
                return UnquoteOsReleaseValue(text.mid(equals + 1));
        }
        return QString();
    }
    return QString();
}

QString TMachineInfo::OsName() const
{
    return OsReleaseValue(QStringLiteral("NAME"));
}

QString TMachineInfo::OsVersionId() const
{
    return OsReleaseValue(QStringLiteral("VERSION_ID"));
}

QString TMachineInfo::KernelRelease() const
{
    return ReadLine(QStringLiteral("/proc/sys/kernel/osrelease"));
}

// Linux normally lets only root read this file, so an ordinary user gets an empty string.
QString TMachineInfo::ProductUuid() const
{
    return ReadLine(QStringLiteral("/sys/class/dmi/id/product_uuid")).toUpper();
}

// An x86 processor gets an id built from its signature and flags; other boards give their serial
// number. The error is set only when cpuinfo can't be opened, so an empty result may come without
// one.
QString TMachineInfo::CpuId(QString *error) const
{
    QByteArray data;
    if (!ReadFile(PathOf(QStringLiteral("/proc/cpuinfo")), &data, error))
        return QString();
    // The first processor's block; the board's lines ("Serial") follow the last processor.
    QHash<QString, QString> values;
    QString serial;
    bool firstDone = false;
    for (const QByteArray &line : data.split('\n')) {
        const QString text = QString::fromUtf8(line);
        if (text.trimmed().isEmpty()) {
            // Blank lines before the first value don't end the block, since nothing has been
            // collected yet.
            firstDone = firstDone || !values.isEmpty();
            continue;
        }
        const qsizetype colon = text.indexOf(u':');
        if (colon <= 0)
            continue;
        const QString key = text.left(colon).trimmed();
        const QString value = text.mid(colon + 1).trimmed();
        // Tested before firstDone, because the serial stands after the processor blocks and would
        // otherwise be skipped.
        if (key == QLatin1String("Serial"))
            serial = value;
        else if (!firstDone)
            values.insert(key, value);
    }
    bool hasFamily = false;
    bool hasModel = false;
    const int family = values.value(QStringLiteral("cpu family")).toInt(&hasFamily);
    const int model = values.value(QStringLiteral("model")).toInt(&hasModel);
    // The conversion flags tell a missing value from a real 0; without both numbers no signature
    // can be built.
    if (hasFamily && hasModel)
        return X86ProcessorId(family, model, values.value(QStringLiteral("stepping")).toInt(),
                              values.value(QStringLiteral("flags")));
    // A serial made up of zeros identifies nothing and is treated as absent.
    if (!serial.isEmpty() && serial.count(u'0') != serial.size())
        return serial.toUpper();
    return QString();
}

// Checks each process by its program link, then its first argument, then its kernel name, and
// stops at the first match. Case is ignored. A bare fileName matches in any folder, while one with
// a path needs the same full path.
bool TMachineInfo::ProcessExists(const QString &fileName) const
{
    if (fileName.isEmpty())
        return false;
    const auto matches = [&](const QString &candidate) {
        // Empty candidates are refused; a kernel thread, for one, has an empty command line.
        return !candidate.isEmpty() && (candidate.compare(fileName, Qt::CaseInsensitive) == 0 ||
                                        BareName(candidate).compare(fileName, Qt::CaseInsensitive) == 0);
    };
    const QDir proc(PathOf(QStringLiteral("/proc")));
    for (const QString &pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        // Only the numeric entries of /proc are processes; names such as "sys" or "net" are
        // skipped.
        pid.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QString base = proc.filePath(pid);
        if (matches(ReadProcessLink(base + QStringLiteral("/exe"))))
            return true;
        // Other users' processes hide their program file; the command line still names the program,
        // also a Windows one run through a compatibility layer ("C:\...\Client.exe").
        QByteArray data;
        // Arguments are separated by NUL bytes, so the program is the part before the first one,
        // or everything if there is none.
        if (ReadFile(base + QStringLiteral("/cmdline"), &data) &&
            matches(QString::fromLocal8Bit(data.left(data.indexOf('\0') < 0 ? data.size() : data.indexOf('\0')))))
            return true;
        // The kernel's name is cut at 15 characters; it only answers for names that fit.
        if (ReadFile(base + QStringLiteral("/comm"), &data) && matches(QString::fromLocal8Bit(data.trimmed())))
            return true;
    }
    return false;
}

QString TMachineInfo::FormatMac(const QByteArray &mac, const QString &separator)
{
    QStringList parts;
    // The cast to quint8 matters where char is signed: 0xA0 would otherwise be a negative number
    // and print wrongly. Bytes 00 and 1A with ":" give "00:1A".
    for (const char byte : mac)
        parts << QStringLiteral("%1").arg(quint8(byte), 2, 16, QChar(u'0')).toUpper();
    return parts.join(separator);
}
