// port_listen_process.h — which process listens on a local port: the TCP (or UDP) socket tables of /proc
// and the processes' open descriptors, as the environment check asks for the print components' ports.
#pragma once

#include <QString>

enum class TPortKind { Tcp, Udp };

struct TPortListenProcess {
    qint64 pid = 0;            // 0: nobody listens there (or the owner cannot be seen)
    QString fileName;          // the program's full path
    QString commandLine;       // its arguments joined by blanks
    bool Found() const { return pid != 0; }
};

// The process that owns a listening socket on port at address (an IPv4 text; a socket bound to every
// address counts too). procRoot lets tests point at another tree.
TPortListenProcess GetPortListenProcess(TPortKind kind, quint16 port, const QString &address = QStringLiteral("127.0.0.1"),
                                        const QString &procRoot = QStringLiteral("/proc"));
