/*
 * Answers HTTP requests for custom template files from a thread with its own event loop, and
 * builds the addresses that lead to them. The constructor starts the thread and blocks until it
 * reports the bound port or an error. After that Serve gathers each request's head, Answer turns
 * the path into a status and body, and Response puts them into bytes. One shared instance is
 * created on demand by GetTemplateServer, normally from the job that RegisterTemplateServer
 * attaches to the sign-in event.
 */
#include "print_windows/waybill/waybill_template_server.h"

#include "platform/model/shop_exception.h"
#include "print_engine/templates/custom_template_file.h"
#include "runtime/crypto.h"
#include "runtime/log.h"
#include "runtime/net_helpers.h"
#include "runtime/workers.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <future>
#include <tuple>

namespace {

const QString WaybillTemplateServerLogTag = QStringLiteral("模板服务");
constexpr qsizetype MaxRequestHead = 16 * 1024;
constexpr qint64 MaxTemplateBytes = 16 * 1024 * 1024;

ITemplateServerPtr &TheServer()
{
    // A static inside the function is built on first use, and the reference lets GetTemplateServer
    // fill it and ReleaseTemplateServer empty it.
    static ITemplateServerPtr server;
    return server;
}

// A reason phrase carries printable ASCII only: a name cannot end the status line or add a header.
QByteArray ReasonText(const QString &text)
{
    QByteArray reason;
    for (const char c : text.toUtf8()) {
        const uchar u = uchar(c);
        // Works on UTF-8 bytes, so "é" becomes "%C3%A9" and a line feed becomes "%0A". The padding
        // keeps two digits for values below 16.
        if (u >= 0x20 && u < 0x7F)
            reason += c;
        else
            reason += '%' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
    }
    return reason;
}

// The rest of the path after the prefix, when it is a plain file name; empty otherwise.
QString PlainName(const QString &rest)
{
    // The colon is refused because on Windows it marks a drive or a stream. Two dots are refused
    // anywhere, so "a..b" fails as well. Answer turns the empty result into a 403.
    if (rest.isEmpty() || rest.contains(u'/') || rest.contains(u'\\') || rest.contains(u':') ||
        rest.contains(QStringLiteral("..")) || rest.contains(QChar(0)) || rest == QLatin1String("."))
        return QString();
    return rest;
}

// A HEAD request gets the same Content-Length as a GET, only without the body, as HTTP expects.
QByteArray Response(const TWaybillTemplateServer::TAnswer &answer, bool withBody)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + answer.reason + "\r\n";
    head += "Content-Type: " + answer.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return withBody ? head + answer.body : head;
}

} // namespace

// The server's socket lives on a thread of its own: the print programs fetch while the user-interface
// thread (or a test) waits for their print results.
struct TWaybillTemplateServer::TServerThread : QThread {
    explicit TServerThread(quint16 port) : FWantedPort(port) {}

    void Serve(QTcpSocket *socket)
    {
        // A head may arrive in several pieces, so they are collected per socket until the blank
        // line that ends it.
        QByteArray &head = FHeads[socket];
        head += socket->readAll();
        const qsizetype end = head.indexOf("\r\n\r\n");
        if (end < 0) {
            // abort() can run the disconnected handler at once, which removes this socket's entry,
            // so the reference head must not be used after it.
            if (head.size() > MaxRequestHead)
                socket->abort();
            return;
        }
        // "GET /x HTTP/1.1" gives three parts, of which the first two are used. The parts are
        // copies, so the buffer can be removed on the next line.
        const QList<QByteArray> line = head.left(head.indexOf("\r\n")).split(' ');
        FHeads.remove(socket);
        TAnswer answer;
        bool withBody = true;
        if (line.size() < 2) {
            answer = {400, "Bad Request", "text/html;charset=utf-8", "Bad Request"};
        } else {
            withBody = line[0] != "HEAD";
            QByteArray target = line[1];
            // The query is cut while the path is still encoded: a "?" inside a name arrives as
            // "%3F" and stays part of the name.
            const qsizetype query = target.indexOf('?');
            if (query >= 0)
                target.truncate(query);
            answer = Answer(target);
        }
        socket->write(Response(answer, withBody));
        // Closes only after the pending bytes have been written, so the answer is not cut short.
        socket->disconnectFromHost();
    }

    void run() override
    {
        // Created inside run() so that the server and its sockets belong to this thread. The
        // QThread object itself belongs to the thread that constructed it.
        QTcpServer server;
        // The loopback interface only: nothing outside this computer reaches the templates.
        if (!server.listen(QHostAddress::LocalHost, FWantedPort)) {
            // The constructor is blocked on this promise, so both outcomes must set it. Port 0
            // stands for failure.
            FListening.set_value({0, server.errorString()});
            return;
        }
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Serve(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    FHeads.remove(socket);
                    socket->deleteLater();
                });
            }
        });
        FListening.set_value({server.serverPort(), QString()});
        exec();
    }

    quint16 FWantedPort;
    std::promise<std::pair<quint16, QString>> FListening;
    QHash<QTcpSocket *, QByteArray> FHeads;  // the server thread's
};

TWaybillTemplateServer::TWaybillTemplateServer(quint16 startPort)
{
    // 0 lets the system choose when every port from the start is taken. Another program that starts at the
    // same moment may take the port between the choice and the bind: the next free one is chosen then.
    quint16 port = FindFreeTcpPort(startPort);
    quint16 bound = 0;
    QString error;
    for (int attempt = 0;; ++attempt) {
        // Each attempt needs a fresh object, because its promise can be fulfilled only once.
        FThread = std::make_unique<TServerThread>(port);
        auto listening = FThread->FListening.get_future();
        FThread->start();
        std::tie(bound, error) = listening.get();
        if (bound != 0)
            break;
        // The failed thread must have ended before it is destroyed; Qt aborts the program when a
        // running QThread is deleted.
        FThread->wait();
        FThread.reset();
        // Gives up after ten attempts, or at 65535, where adding 1 would wrap to 0.
        if (port == 0 || port == 65535 || attempt == 9)
            RaiseShopError(-1, QStringLiteral("本地模板服务无法监听 127.0.0.1:%1：%2").arg(port).arg(error));
        port = FindFreeTcpPort(quint16(port + 1));
    }
    FPort = bound;
    TLog::Info(WaybillTemplateServerLogTag, QStringLiteral("本地模板服务监听 127.0.0.1:%1").arg(FPort));
}

TWaybillTemplateServer::~TWaybillTemplateServer()
{
    if (FThread) {
        // quit() ends the event loop and wait() lets run() return, which closes the listening
        // socket before the thread object goes.
        FThread->quit();
        FThread->wait();
    }
}

QString TWaybillTemplateServer::GetUrl(const QString &name)
{
    static const QLatin1String letters("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    QString nonce;
    for (int i = 0; i < 16; ++i)
        nonce += QChar(letters[int(RandomBelow(quint32(letters.size())))]);
    // The code goes into the address encoded: a space, "#", "?" or "%" in it still names the same file.
    return QStringLiteral("http://localhost:%1%2%3?aonce=%4")
        .arg(FPort)
        .arg(PathPrefix, QString::fromLatin1(QUrl::toPercentEncoding(name)), nonce);
}

TWaybillTemplateServer::TAnswer TWaybillTemplateServer::Answer(const QByteArray &rawPath)
{
    const QString path = QString::fromUtf8(rawPath);
    // Decoding comes before the name check, so an encoded slash ("%2F") is seen by PlainName as a
    // slash. The raw path is kept for the messages.
    const QString decoded = QUrl::fromPercentEncoding(rawPath);
    const bool prefixed = decoded.startsWith(PathPrefix, Qt::CaseInsensitive);
    const QString name = prefixed ? PlainName(decoded.mid(PathPrefix.size())) : QString();
    TAnswer answer;
    if (name.isEmpty()) {
        answer.status = 403;
        answer.reason = "Forbidden";
        answer.contentType = "text/html;charset=utf-8";
        // The path is shown as text, never as markup of the page.
        answer.body = QStringLiteral("Bad request for %1").arg(path.toHtmlEscaped()).toUtf8();
        TLog::Debug(QString(), QStringLiteral("[模板服务]请求用户自定义模板 %1 失败：无效的请求地址").arg(path));
        return answer;
    }
    const QString file = GetCustomTemplateFileName(name, QString());
    QFile source(file);
    if (!QFileInfo(file).isFile() || !source.open(QIODevice::ReadOnly)) {
        answer.status = 404;
        answer.reason = ReasonText(QStringLiteral("Template %1 not found").arg(name));
        answer.contentType = "text/html;charset=utf-8";
        answer.body = answer.reason;
        TLog::Debug(QString(), QStringLiteral("[模板服务]请求用户自定义模板 %1 失败：文件不存在").arg(path));
        return answer;
    }
    answer.status = 200;
    answer.reason = "OK";
    answer.contentType = file.endsWith(QLatin1String(".xml")) ? "text/xml;charset=utf-8" : "application/json";
    answer.body = source.read(MaxTemplateBytes);
    TLog::Debug(QString(), QStringLiteral("[模板服务]请求用户自定义模板 %1 成功").arg(path));
    return answer;
}

ITemplateServerPtr GetTemplateServer()
{
    ITemplateServerPtr &server = TheServer();
    // If the constructor raises, the pointer stays empty and the next call tries again.
    if (!server)
        server = std::make_shared<TWaybillTemplateServer>();
    return server;
}

void ReleaseTemplateServer()
{
    // Drops only this reference: the server stops once the last holder of the pointer lets go.
    TheServer().reset();
}

void RegisterTemplateServer(std::function<void(quint16)> started)
{
    static bool registered = false;
    // A second registration is ignored together with its callback.
    if (registered)
        return;
    registered = true;
    Workers().Wait(
        QStringLiteral("System.Login.Ok"),
        [started = std::move(started)](TJob &) {
            try {
                const quint16 port = GetTemplateServer()->Port();
                if (started)
                    started(port);
            } catch (const EShopException &e) {
                TLog::Error(WaybillTemplateServerLogTag, e.Message());
            }
        },
        nullptr, true);
}
