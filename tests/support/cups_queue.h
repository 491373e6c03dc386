// cups_queue.h — a real CUPS scheduler of the test's own (cupsd on a free loopback port, its folders in a
// temporary one) with one cups-pdf queue, so printer code meets a real queue: its paper sizes come from the
// queue's driver and the CUPS tools read back what was chosen. CUPS_SERVER names it while it runs; libcups
// reads that once per thread, so code under test should meet the queue on a thread started afterwards.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class TCupsQueue {
public:
    explicit TCupsQueue(const QString &queueName = QStringLiteral("VelmoraPDF"));
    ~TCupsQueue();
    TCupsQueue(const TCupsQueue &) = delete;
    TCupsQueue &operator=(const TCupsQueue &) = delete;

    // Starts the scheduler and adds the queue; false (with Error) when cupsd, cups-pdf or the rights to run
    // them are missing, or the scheduler did not come up within its deadline.
    bool Start();
    QString Error() const { return FError; }
    QString Name() const { return FName; }
    QString Server() const;  // "127.0.0.1:<port>"

    // Runs a CUPS tool (lpstat, lpoptions, …) against this scheduler; extra environment "NAME=value".
    // The tool's standard output; empty when it failed (Error tells).
    QString Run(const QString &tool, const QStringList &arguments, const QStringList &environment = {});

private:
    QString FName;
    QTemporaryDir FDir;
    quint16 FPort = 0;
    std::unique_ptr<QProcess> FDaemon;
    QByteArray FOldServer;
    bool FHadServer = false;
    QString FError;
};
