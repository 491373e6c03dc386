// net_helpers.h — which program owns a local port (the couriers' print components listen on ports of
// this computer, and the system checks the owner's path or command line before it talks to one), and the
// identity of the network hardware (the default route's adapter, its MAC, the gateway's MAC, every
// adapter with its device id). Read afresh from /proc and /sys on every call; any failure answers the
// neutral value (0, empty text, six zero bytes, false) and nothing raises. Safe on any thread.
//
// The tables are read below a root folder ("/" normally) so that tests can hand in a fake tree.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

struct TPortListenProcess {
    quint32 ProcessId = 0;  // 0: no owner found
    QString Path;           // the executable's full path
    QString Cmdline;        // the command line, arguments separated by spaces
};

// One row of the kernel's IPv4 routing table, in table order.
struct TIpv4Route {
    QString Interface;
    quint32 Destination = 0;  // network byte order, as the kernel prints it
    quint32 Gateway = 0;      // network byte order; 0 for an on-link route
    quint32 Mask = 0;
    unsigned Flags = 0;       // RTF_UP 0x1, RTF_GATEWAY 0x2, ...
    qint64 Metric = 0;
};

// One entry of the kernel's ARP cache.
struct TArpEntry {
    QString Ip;         // dotted
    unsigned Flags = 0; // ATF_COM 0x2: resolved
    QByteArray Mac;     // six bytes
    QString Device;
};

// ---- the kernel's tables (shared with the machine description of the sign-in)

QList<TIpv4Route> ReadIpv4Routes(const QString &root = QStringLiteral("/"));
QList<TArpEntry> ReadArpCache(const QString &root = QStringLiteral("/"));
// "aa:bb:cc:dd:ee:ff" (":" or "-" between the bytes, or none) as bytes, of any length the kernel uses;
// empty for anything else.
QByteArray ParseMacAddress(const QString &text);
// The target of a /proc link such as /proc/<pid>/exe, without the " (deleted)" of a replaced program.
QString ReadProcessLink(const QString &path);
// The file of the tree for an absolute path.
QString RootedPath(const QString &root, const QString &absolute);

// ---- processes and ports

// Lets this process read what other processes show. Linux has no token privileges: the answer is whether
// the process may already read other users' processes (it runs as root).
bool EnablePrivilege(const QString &privilege);
// The command line of a process; for the own process (or -1) the own one without reading any other.
// Empty when the process is gone or hides it.
QString GetProcessCommandLine(qint64 processId, const QString &root = QStringLiteral("/"));
// The executable's full path; when the process hides it, its executable's file name (no folder).
QString GetProcessPath(qint64 processId, const QString &root = QStringLiteral("/"));
// The file name of the process's executable, no folder; empty when the process is gone.
QString GetProcessExeName(qint64 processId, const QString &root = QStringLiteral("/"));
// Windows names files by device paths; here every absolute path already is the path to use: it comes
// back cleaned, and anything that is not an absolute path gives empty text.
QString DevicePathToDosPath(const QString &devicePath);
// kind 0 TCP, 1 UDP, anything else none. Fills ProcessId and, when an owner is found, Cmdline and Path;
// without one the record is left as it was. True when an owner was found.
bool GetPortListenProcess(int kind, quint16 port, TPortListenProcess &process, const QString &root = QStringLiteral("/"));
// The owner of the first socket (IPv4, then IPv6; any state) whose local port is port; 0 when none.
quint32 FindTcpPortOwner(quint16 port, const QString &root = QStringLiteral("/"));
quint32 FindUdpPortOwner(quint16 port, const QString &root = QStringLiteral("/"));
// The local ports of every TCP socket of this computer (IPv4 and IPv6, whatever the state: listening,
// connected or closing), sorted, each once; false when the kernel's tables cannot be read.
bool ListTcpLocalPorts(QList<quint16> &ports, const QString &root = QStringLiteral("/"));
// The first port from start upwards that no TCP socket uses; start 0 means the low 16 bits of this
// process's id. 0 when the tables cannot be read or every port from start is taken.
quint16 FindFreeTcpPort(quint32 start, const QString &root = QStringLiteral("/"));

// ---- network hardware

// The format applied to the six bytes in order; "%.2X" and "%.2x" each take the next byte.
QString FormatMacAddress(const QByteArray &mac, const QString &format = QStringLiteral("%.2X-%.2X-%.2X-%.2X-%.2X-%.2X"));
bool IsEmptyMac(const QByteArray &mac);
// The first IPv4 default route in table order (destination 0); false when there is none.
bool FirstDefaultRoute(TIpv4Route &route, const QString &root = QStringLiteral("/"));
// The MAC of the default route's adapter: its permanent address, else its current one; six zero bytes
// without a default route.
QByteArray GetDefaultAdapterMac(const QString &root = QStringLiteral("/"));
// The first IPv4 address of the default route's adapter (network byte order); 0 when none.
quint32 GetDefaultRouteLocalIp(const QString &root = QStringLiteral("/"));
// The next hop of the first default route (network byte order); 0 when none.
quint32 GetDefaultGateway(const QString &root = QStringLiteral("/"));
// The gateway's MAC as the kernel resolved it; six zero bytes when it is not resolved.
QByteArray GetGatewayMac(const QString &root = QStringLiteral("/"));
// One line per adapter: its device id, "=", its permanent MAC formatted "%.2X-…"; the number of lines
// added (0 when the adapter list cannot be read). An adapter without a device gives a line starting
// with "=".
int ListAdapterMacs(QStringList &lines, const QString &root = QStringLiteral("/"));
// Adapter name = device id (the device's path below /sys/devices) for every adapter that has a device.
void ReadAdapterDeviceIds(QStringList &nameValues, const QString &root = QStringLiteral("/"));
// By the kernel's interface index.
quint32 GetAdapterIp(int interfaceIndex, const QString &root = QStringLiteral("/"));
QByteArray GetAdapterPermanentMac(int interfaceIndex, const QString &root = QStringLiteral("/"));
QByteArray GetAdapterCurrentMac(int interfaceIndex, const QString &root = QStringLiteral("/"));
// The address burnt into the adapter (the kernel's ethtool query); six zero bytes when it gives none.
QByteArray GetPermanentMac(const QString &adapterName);
