// http_test_server.h — local HTTP peers for the network tests: a QHttpServer and a raw TCP peer, each on a
// thread of its own so that a test may wait on its own thread for their answers.
#pragma once

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QThread>

#include <functional>

class QHttpServer;
class QTcpServer;

class TTestHttpServer {
public:
    // Runs on the server thread; it may keep the responder to answer later (or never).
    using THandler = std::function<void(const QHttpServerRequest &, QHttpServerResponder &&)>;

    TTestHttpServer();
    ~TTestHttpServer();

    // Routes and TLS are set before Start.
    void Route(const QString &path, THandler handler);
    void SetTls(const QSslCertificate &certificate, const QSslKey &key);
    // Listens on 127.0.0.1 on a free port and returns it.
    quint16 Start();
    quint16 Port() const { return FPort; }
    QString Url(const QString &path) const;
    // Runs f on the server thread and waits for it (to answer or drop kept responders, say).
    void Run(const std::function<void()> &f);
    // TCP connections accepted so far.
    int Connections() const { return FConnections.load(); }

private:
    QThread FThread;
    QObject *FContext = nullptr;
    QHttpServer *FServer = nullptr;
    QList<QPair<QString, THandler>> FRoutes;
    QSslCertificate FCertificate;
    QSslKey FKey;
    quint16 FPort = 0;
    std::atomic<int> FConnections{0};
};

// A TCP peer that reads what arrives and answers every connection with fixed bytes, then closes it.
class TRawTcpPeer {
public:
    explicit TRawTcpPeer(const QByteArray &answer);
    ~TRawTcpPeer();
    quint16 Port() const { return FPort; }

private:
    QThread FThread;
    QObject *FContext = nullptr;
    QTcpServer *FServer = nullptr;
    quint16 FPort = 0;
};

// A port on 127.0.0.1 where nothing listens (taken and released at once).
quint16 UnusedPort();

// Compresses with zlib: gzip framing, or the zlib ("deflate") framing.
QByteArray GzipCompress(const QByteArray &data, bool gzipFraming);
