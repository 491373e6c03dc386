/*
 * Brings up a private print scheduler in stages and takes it down again. Start checks the
 * installed files and the rights, picks a port, writes two configuration files, points CUPS_SERVER
 * at the port, launches the daemon, waits until it accepts connections and then adds the queue.
 * Run starts the command-line tools against that same port, and Start uses it for its last stage.
 * Failures leave their text in FError. The destructor stops the daemon and puts the environment
 * back, also after a Start that failed half way.
 */
#include "support/cups_queue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <unistd.h>

namespace {

const QString Daemon = QStringLiteral("/usr/sbin/cupsd");
const QString PdfBackend = QStringLiteral("/usr/lib/cups/backend/cups-pdf");
const QString PdfDriver = QStringLiteral("/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd");

// A short write counts as a failure, not just a file that cannot be opened.
bool WriteFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// Listening on port 0 makes the system choose an unused port. The probe closes when the function
// returns, which leaves the port for cupsd to bind; 0 means that listening failed.
quint16 FreePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

} // namespace

TCupsQueue::TCupsQueue(const QString &queueName) : FName(queueName) {}

TCupsQueue::~TCupsQueue()
{
    // Asks the daemon to end, waits up to 10 seconds, then kills it. This happens in the
    // destructor's body because FDir, a member, deletes the daemon's folders only afterwards.
    if (FDaemon) {
        FDaemon->terminate();
        if (!FDaemon->waitForFinished(10000)) {
            FDaemon->kill();
            FDaemon->waitForFinished(5000);
        }
    }
    // The port is still 0 when Start was not called or stopped at its first checks; CUPS_SERVER
    // was not touched then and is left alone.
    if (FPort != 0) {
        if (FHadServer)
            qputenv("CUPS_SERVER", FOldServer);
        else
            qunsetenv("CUPS_SERVER");
    }
}

QString TCupsQueue::Server() const
{
    return QStringLiteral("127.0.0.1:%1").arg(FPort);
}

bool TCupsQueue::Start()
{
    for (const QString &needed : {Daemon, PdfBackend, PdfDriver, QStringLiteral("/usr/sbin/lpadmin")}) {
        if (!QFileInfo::exists(needed)) {
            FError = needed + QStringLiteral(" is not installed");
            return false;
        }
    }
    // cupsd runs the cups-pdf backend (mode 0700) only when it runs as root itself.
    if (geteuid() != 0) {
        FError = QStringLiteral("a private cupsd with cups-pdf needs root");
        return false;
    }
    // The port is picked inside the condition, so FPort stays 0 when the temporary folder is not
    // valid.
    if (!FDir.isValid() || (FPort = FreePort()) == 0) {
        FError = QStringLiteral("no temporary folder or free port");
        return false;
    }
    const QString root = FDir.path();
    for (const char *folder : {"root", "root/ppd", "cache", "state", "spool", "log"})
        QDir(root).mkpath(QString::fromLatin1(folder));
    // Spooled files are read by the filters as user lp.
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                    QFileDevice::ExeOther);
    // Only the loopback address is listened on. The open locations and the policy without
    // authentication let lpadmin add the queue with no login.
    const QByteArray daemonConf = QStringLiteral("Listen 127.0.0.1:%1\nLogLevel warn\nWebInterface No\nBrowsing No\n"
                                                 "DefaultAuthType None\n"
                                                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                                 "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n"
                                                 "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                                 "</Policy>\n")
                                      .arg(FPort)
                                      .toUtf8();
    // arg replaces every %1, so one call puts the temporary folder into all the paths.
    const QByteArray filesConf = QStringLiteral("ServerRoot %1/root\nCacheDir %1/cache\nStateDir %1/state\n"
                                                "RequestRoot %1/spool\nTempDir %1/spool\nServerBin /usr/lib/cups\n"
                                                "DataDir /usr/share/cups\nAccessLog %1/log/access_log\n"
                                                "ErrorLog %1/log/error_log\nPageLog %1/log/page_log\n"
                                                "Sandboxing Relaxed\nUser lp\nGroup lp\n")
                                     .arg(root)
                                     .toUtf8();
    const QString daemonFile = root + QStringLiteral("/root/cupsd.conf");
    const QString filesFile = root + QStringLiteral("/root/cups-files.conf");
    if (!WriteFile(daemonFile, daemonConf) || !WriteFile(filesFile, filesConf)) {
        FError = QStringLiteral("cannot write the scheduler's configuration");
        return false;
    }
    // qgetenv gives an empty value both for an unset and for an empty variable; this flag lets the
    // destructor tell them apart.
    FHadServer = qEnvironmentVariableIsSet("CUPS_SERVER");
    FOldServer = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", Server().toUtf8());

    FDaemon = std::make_unique<QProcess>();
    FDaemon->setProcessChannelMode(QProcess::MergedChannels);
    // With -f cupsd stays in the foreground as this object's child, so state, readAll and
    // terminate act on the scheduler itself.
    FDaemon->start(Daemon, {QStringLiteral("-f"), QStringLiteral("-c"), daemonFile, QStringLiteral("-s"), filesFile});
    // This only tells that the process was launched; the loop below finds out whether it listens.
    if (!FDaemon->waitForStarted(10000)) {
        FError = QStringLiteral("cupsd did not start: ") + FDaemon->errorString();
        return false;
    }
    // Up when it accepts on its port (a loaded machine may take a while).
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // A fresh socket for each try. A try lasts at most 500 ms, with a 50 ms pause after it,
        // until the daemon has died or 30 seconds have passed.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, FPort);
        if (probe.waitForConnected(500))
            break;
        if (FDaemon->state() == QProcess::NotRunning || waited.elapsed() > 30000) {
            QFile log(root + QStringLiteral("/log/error_log"));
            log.open(QIODevice::ReadOnly);
            FError = QStringLiteral("cupsd did not come up: ") + QString::fromUtf8(FDaemon->readAll() + log.readAll());
            return false;
        }
        QThread::msleep(50);
    }
    // The result of lpadmin is not looked at; the lpstat call below decides whether the queue
    // exists.
    Run(QStringLiteral("lpadmin"), {QStringLiteral("-p"), FName, QStringLiteral("-E"), QStringLiteral("-v"),
                                    QStringLiteral("cups-pdf:/"), QStringLiteral("-P"), PdfDriver});
    if (!Run(QStringLiteral("lpstat"), {QStringLiteral("-p"), FName}).contains(FName)) {
        FError = QStringLiteral("the queue was not added: ") + FError;
        return false;
    }
    // Drops what an earlier Run may have left, so Error is empty after a successful start.
    FError.clear();
    return true;
}

QString TCupsQueue::Run(const QString &tool, const QStringList &arguments, const QStringList &environment)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), Server());
    // Splits at the first "=" only: "A=b=c" sets A to "b=c". The pairs come after CUPS_SERVER, so
    // a caller can override even that.
    for (const QString &pair : environment)
        env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    process.setProcessEnvironment(env);
    process.start(tool, arguments);
    // A timeout of 60 seconds, a crash and a nonzero exit code all count as failure. Success
    // leaves FError as it was.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        FError = tool + QStringLiteral(": ") + QString::fromUtf8(process.readAllStandardError());
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}
