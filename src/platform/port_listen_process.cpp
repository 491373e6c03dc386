/*
 * Finds the owner of a listening port in two passes over the proc tree. The first reads the TCP or
 * UDP socket table and collects the inodes of the sockets that match the port and address. The
 * second walks the descriptor links of every process directory until one names such an inode, and
 * fills the result from that process. A result with pid 0 comes back when either pass finds
 * nothing.
 */
#include "platform/port_listen_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSet>

namespace {

// /proc/net/tcp writes an IPv4 address as 8 hex digits in host (little-endian) byte order.
QString ProcAddress(const QString &ipv4)
{
    const quint32 value = QHostAddress(ipv4).toIPv4Address();
    const quint32 swapped = ((value & 0xFF) << 24) | ((value & 0xFF00) << 8) | ((value >> 8) & 0xFF00) | (value >> 24);
    return QStringLiteral("%1").arg(swapped, 8, 16, QLatin1Char('0')).toUpper();
}

QSet<QString> ListeningInodes(const QString &table, quint16 port, const QString &address, bool udp)
{
    QSet<QString> inodes;
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly))
        return inodes;
    const QString wanted = ProcAddress(address);
    // The table pads ports to four hex digits, so port 80 must be compared as "0050".
    const QString portHex = QStringLiteral("%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    file.readLine();  // the header
    while (!file.atEnd()) {
        // simplified() collapses the column padding to single blanks, which keeps the indexes
        // fixed: 1 the local address, 3 the state, 9 the inode.
        const QStringList fields = QString::fromLatin1(file.readLine()).simplified().split(u' ');
        if (fields.size() < 10)
            continue;
        const QString local = fields[1];
        const QString state = fields[3];
        const QString host = local.section(u':', 0, 0).toUpper();
        // TCP listens in state 0A; a bound UDP socket sits in state 07.
        if (local.section(u':', 1, 1).toUpper() == portHex && (host == wanted || host == QLatin1String("00000000")) &&
            state == (udp ? QLatin1String("07") : QLatin1String("0A")))
            inodes.insert(fields[9]);
    }
    return inodes;
}

} // namespace

TPortListenProcess GetPortListenProcess(TPortKind kind, quint16 port, const QString &address, const QString &procRoot)
{
    TPortListenProcess result;
    const bool udp = kind == TPortKind::Udp;
    const QSet<QString> inodes =
        ListeningInodes(procRoot + (udp ? QStringLiteral("/net/udp") : QStringLiteral("/net/tcp")), port, address, udp);
    if (inodes.isEmpty())
        return result;
    const QDir root(procRoot);
    for (const QString &entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        // Skips entries such as "net" and "self", which are not process ids.
        if (!isPid)
            continue;
        const QDir fds(root.filePath(entry + QStringLiteral("/fd")));
        // QDir::System is needed because a socket link points at no existing file, and Qt lists
        // such links only with this filter.
        for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
            const QString link = target.isEmpty() ? QFile::symLinkTarget(fds.filePath(fd)) : target;
            const QString name = QFileInfo(link).fileName();
            // The link's last part looks like "socket:[345]"; cutting 8 characters in front and 1
            // at the end leaves the inode "345".
            if (!name.startsWith(QLatin1String("socket:[")) || !inodes.contains(name.mid(8).chopped(1)))
                continue;
            result.pid = pid;
            result.fileName = QFileInfo(root.filePath(entry + QStringLiteral("/exe"))).symLinkTarget();
            QFile cmdline(root.filePath(entry + QStringLiteral("/cmdline")));
            if (cmdline.open(QIODevice::ReadOnly)) {
                QByteArray text = cmdline.readAll();
                // The kernel ends each argument with a NUL; these become blanks, and trimmed()
                // drops the last one.
                text.replace('\0', ' ');
                result.commandLine = QString::fromLocal8Bit(text).trimmed();
            }
            return result;
        }
    }
    return result;
}
