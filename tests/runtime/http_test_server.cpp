/*
 * Provides loopback servers for the tests, each with a thread of its own, so a test can block on a
 * reply while the server goes on working. The Qt server objects are created, used and deleted on
 * that thread by blocking calls through FContext. For the HTTP server, routes and TLS settings are
 * stored first and applied by Start(), after which its port and URLs are valid. The raw peer
 * listens from construction and sends fixed bytes. Two helpers supply a free port and compressed
 * data.
 */
#include "http_test_server.h"

#include <QHttpServer>
#include <QTcpServer>
#include <QTcpSocket>

#include <zlib.h>

TTestHttpServer::TTestHttpServer()
{
    // Has no parent, because Qt does not move an object that has one to another thread.
    FContext = new QObject;
    FContext->moveToThread(&FThread);
    FThread.start();
}

TTestHttpServer::~TTestHttpServer()
{
    // The objects are deleted on their own thread, and before quit(), since the blocking call
    // needs a running event loop.
    Run([this] {
        delete FServer;
        FServer = nullptr;
        delete FContext;
        FContext = nullptr;
    });
    FThread.quit();
    FThread.wait();
}

void TTestHttpServer::Route(const QString &path, THandler handler)
{
    FRoutes.append({path, std::move(handler)});
}

void TTestHttpServer::SetTls(const QSslCertificate &certificate, const QSslKey &key)
{
    FCertificate = certificate;
    FKey = key;
}

quint16 TTestHttpServer::Start()
{
    Run([this] {
        FServer = new QHttpServer;
        for (const auto &route : std::as_const(FRoutes)) {
            THandler handler = route.second;
            FServer->route(route.first, [handler](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
                handler(request, std::move(responder));
            });
        }
        if (!FCertificate.isNull())
            FServer->sslSetup(FCertificate, FKey);
        // Port 0 lets the system pick a free port. The listening servers exist only after this
        // call, so counting connections is hooked up below it.
        FPort = FServer->listen(QHostAddress::LocalHost, 0);
        for (QTcpServer *tcp : FServer->servers())
            QObject::connect(tcp, &QTcpServer::newConnection, tcp, [this] { FConnections.fetch_add(1); });
    });
    return FPort;
}

QString TTestHttpServer::Url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(FPort).arg(path);
}

// Blocks until f has run on the server thread. Calling it from that thread would deadlock.
void TTestHttpServer::Run(const std::function<void()> &f)
{
    QMetaObject::invokeMethod(FContext, f, Qt::BlockingQueuedConnection);
}

TRawTcpPeer::TRawTcpPeer(const QByteArray &answer)
{
    FContext = new QObject;
    FContext->moveToThread(&FThread);
    FThread.start();
    QMetaObject::invokeMethod(FContext, [this, answer] {
        FServer = new QTcpServer;
        QObject::connect(FServer, &QTcpServer::newConnection, FServer, [this, answer] {
            while (QTcpSocket *socket = FServer->nextPendingConnection()) {
                // Answers once the request's header block is in.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] {
                    // peek leaves the bytes in place, so a header block that arrives in pieces is
                    // tested again as a whole.
                    if (!socket->peek(1 << 16).contains("\r\n\r\n"))
                        return;
                    // Drains the input first: closing a socket with unread data can reset the
                    // connection and lose the answer.
                    socket->readAll();
                    socket->write(answer);
                    socket->flush();
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        FServer->listen(QHostAddress::LocalHost, 0);
        FPort = FServer->serverPort();
    }, Qt::BlockingQueuedConnection);
}

TRawTcpPeer::~TRawTcpPeer()
{
    QMetaObject::invokeMethod(FContext, [this] {
        delete FServer;
        delete FContext;
    }, Qt::BlockingQueuedConnection);
    FThread.quit();
    FThread.wait();
}

// The socket closes on return, which frees the port but does not reserve it.
quint16 UnusedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QByteArray GzipCompress(const QByteArray &data, bool gzipFraming)
{
    z_stream stream{};
    // 15 is the largest window, with zlib framing; adding 16 selects gzip framing.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzipFraming ? 15 + 16 : 15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so one deflate call with Z_FINISH can complete the
    // stream.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}
