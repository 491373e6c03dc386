// machine_info.h — what this Linux computer tells about itself: machine id, fixed disks, network
// adapters, the default route, the operating system, firmware and processor ids, running programs.
// Every file is read below a root folder ("/" normally) so that tests can hand in a fake tree.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

struct TDiskDrive {
    QString Name;          // kernel name ("sda", "nvme0n1")
    QString ProductId;     // the model text, trimmed; empty when the disk gives none
    QString SerialNumber;  // trimmed; empty when the disk gives none
};

struct TNetAdapter {
    QString Name;
    int Index = 0;        // the kernel's interface index: its list order
    int Type = 0;         // ARPHRD_* (1 for Ethernet and Wi-Fi, 772 loopback)
    QByteArray Mac;       // the hardware address bytes
    QString DevicePath;   // the device below the root ("sys/devices/pci0000:00/0000:00:1f.6"); empty when virtual
    bool Wireless = false;
    bool OnPci = false;   // the adapter is a PCI function (not behind USB or SDIO on a PCI host)
};

struct TDefaultRoute {
    QString Interface;    // empty when there is no default route
    QByteArray Gateway;   // the gateway's IPv4 address, four bytes; empty for an on-link route
};

// The facts of one computer, read on each call (callers cache what they keep).
class TMachineInfo {
public:
    // Maps an interface name to its dotted IPv4 address; the default asks the kernel (QNetworkInterface),
    // which a fake tree cannot answer, so tests replace it.
    using TAddressLookup = std::function<QString(const QString &interface)>;

    explicit TMachineInfo(const QString &root = QStringLiteral("/"));

    const QString &Root() const { return FRoot; }
    // The file of the tree for an absolute path ("/etc/machine-id").
    QString PathOf(const QString &absolute) const;
    void SetAddressLookup(TAddressLookup lookup) { FAddressLookup = std::move(lookup); }

    // /etc/machine-id (or the D-Bus copy), 32 lower-case hex digits; empty when absent or malformed.
    QString MachineId() const;

    // Disks built into the computer, by kernel name: removable media, USB, SD/MMC and virtual devices
    // (loop, ram, zram, device-mapper, md, nbd, and anything without a device) are left out. error gets
    // the reason when the disk list cannot be read.
    QList<TDiskDrive> FixedDisks(QString *error = nullptr) const;

    // Every network adapter in the kernel's order (interface index).
    QList<TNetAdapter> Adapters() const;
    // The first Ethernet or Wi-Fi adapter's address as 12 upper-case hex digits; empty when none.
    QString LocalMac() const;

    // The IPv4 default route with the lowest metric.
    TDefaultRoute DefaultRoute() const;
    // The address of the adapter that carries the default route; six zero bytes without one.
    QByteArray DefaultRouteMac() const;
    // The gateway's address from the ARP cache; six zero bytes when it is not resolved.
    QByteArray GatewayMac() const;
    // The dotted IPv4 address of the adapter that carries the default route; empty without one.
    QString DefaultRouteLocalIp() const;

    // /etc/os-release (or /usr/lib/os-release): NAME and VERSION_ID; empty when absent.
    QString OsName() const;
    QString OsVersionId() const;
    // /proc/sys/kernel/osrelease ("6.1.0-18-amd64"); empty when unreadable.
    QString KernelRelease() const;

    // The firmware's system UUID (/sys/class/dmi/id/product_uuid, readable by root only), upper-cased;
    // empty when unreadable.
    QString ProductUuid() const;
    // The first processor's signature as the CPUID instruction gives it: 16 upper-case hex digits, the
    // feature bits (EDX of leaf 1, rebuilt from the "flags" line) and the signature (EAX: family, model,
    // stepping). Other processors give their "Serial" line; empty when neither is known. error gets the
    // reason when /proc/cpuinfo cannot be read.
    QString CpuId(QString *error = nullptr) const;

    // Whether a running process has this executable: the bare file name or the full path of its program
    // file, of the program its command line names, or its kernel name, ignoring letter case.
    bool ProcessExists(const QString &fileName) const;

    // "%.2X-%.2X-%.2X-%.2X-%.2X-%.2X" (or another separator; empty for none).
    static QString FormatMac(const QByteArray &mac, const QString &separator = QStringLiteral("-"));

private:
    QString ReadLine(const QString &absolute) const;
    QString OsReleaseValue(const QString &name) const;
    QString CanonicalRelative(const QString &path) const;

    QString FRoot;  // ends with "/"
    TAddressLookup FAddressLookup;
};
