/*
 * Runs a private mosquitto broker for a test. Start makes a certificate and a password file in a
 * temporary folder, writes a configuration naming them, launches the broker and waits until its
 * output says it is running. ClientSettings and ExportPushKeys then hand the port and certificate
 * path to clients, so they belong after Start. Stop ends the process and also runs from the
 * destructor, before the folder goes.
 */
#include "support/tls_broker.h"

#include <QFile>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Gives the program's exit code, or -1 when it could not start or took over 30 s, so callers need
// only compare with 0.
int Run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000))
        return -1;
    return process.exitCode();
}

// Returns false in every case, so a failing step can store its reason and leave in one statement;
// error may be null.
bool Fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace

// Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The socket is
// closed again so that the caller can bind the port itself. A result of 0 means that a call
// failed.
int UnusedLocalPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool TTlsBroker::Wanted()
{
    return !qEnvironmentVariable("VELMORA_TEST_MQTT").isEmpty();
}

bool TTlsBroker::Start(QString *error)
{
    const QString mosquitto = QStandardPaths::findExecutable("mosquitto", {"/usr/sbin", "/usr/bin", "/usr/local/sbin"});
    const QString passwd = QStandardPaths::findExecutable("mosquitto_passwd", {"/usr/bin", "/usr/sbin"});
    if (mosquitto.isEmpty() || passwd.isEmpty())
        return Fail(error, QStringLiteral("mosquitto is not installed"));
    if (!FDir.isValid())
        return Fail(error, QStringLiteral("no temporary folder"));
    FCaFile = FDir.filePath("cert.pem");
    // The certificate signs itself, so one file serves as the broker's certificate and the
    // client's authority. Clients connect by address, so the address must stand in subjectAltName;
    // -nodes leaves the key without a passphrase the broker would have to ask for.
    if (Run("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                        FDir.filePath("key.pem"), "-out", FCaFile, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                        "subjectAltName=IP:127.0.0.1"}) != 0)
        return Fail(error, QStringLiteral("openssl could not make the certificate"));
    if (Run(passwd, {"-c", "-b", FDir.filePath("passwd"), UserName, Password}) != 0)
        return Fail(error, QStringLiteral("mosquitto_passwd failed"));
    FPort = UnusedLocalPort();
    QFile config(FDir.filePath("mosquitto.conf"));
    if (!config.open(QIODevice::WriteOnly))
        return Fail(error, QStringLiteral("cannot write the broker's configuration"));
    config.write(QStringLiteral("listener %1 127.0.0.1\ncertfile %2\nkeyfile %3\nallow_anonymous false\n"
                                "password_file %4\npersistence false\n")
                     .arg(FPort)
                     .arg(FCaFile, FDir.filePath("key.pem"), FDir.filePath("passwd"))
                     .toUtf8());
    // Started as root, mosquitto switches to an unprivileged account by default, which may have no
    // access to this temporary folder.
    if (getuid() == 0)
        config.write("user root\n");
    // Closing flushes the buffered lines to disk before the broker reads them.
    config.close();
    FBroker.setProcessChannelMode(QProcess::MergedChannels);
    FBroker.start(mosquitto, {"-c", config.fileName()});
    if (!FBroker.waitForStarted(10000))
        return Fail(error, QStringLiteral("mosquitto did not start"));
    QByteArray log;
    // Output is gathered because the awaited word may arrive split over two reads. The loop also
    // ends when the broker exits or stays silent for 10 s; the text so far then becomes the error.
    while (!log.contains(" running") && FBroker.waitForReadyRead(10000))
        log += FBroker.readAll();
    FLog = QString::fromUtf8(log);
    if (!log.contains(" running"))
        return Fail(error, FLog);
    return true;
}

void TTlsBroker::Stop()
{
    if (FBroker.state() != QProcess::NotRunning) {
        FBroker.terminate();
        FBroker.waitForFinished(10000);
    }
}

QString TTlsBroker::Log()
{
    // New output is appended to what Start gathered, so the result is the whole log read so far,
    // not just the latest part.
    if (FBroker.state() != QProcess::NotRunning)
        FLog += QString::fromUtf8(FBroker.readAll());
    return FLog;
}

void TTlsBroker::ExportPushKeys() const
{
    qputenv("VELMORA_PUSHHOST", Host().toUtf8());
    qputenv("VELMORA_PUSHPORT", QByteArray::number(FPort));
    qputenv("VELMORA_PUSHCAFILE", FCaFile.toUtf8());
}

TMqttSettings TTlsBroker::ClientSettings() const
{
    TMqttSettings settings;
    settings.host = Host();
    settings.port = Port();
    settings.tls = true;
    settings.caFile = CaFile();
    settings.userName = UserName;
    settings.password = Password;
    return settings;
}
