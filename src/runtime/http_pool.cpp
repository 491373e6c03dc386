/*
 * Runs HTTP exchanges through a replaceable engine while limiting how many are on the wire at
 * once. Send blocks its caller; SendAsync runs the same Send on a worker thread and then calls
 * done there. Both end in Exchange, which takes a slot from the FSlots semaphore, copies the
 * settings under FLock and performs the request without holding that lock. FStopping is shared by
 * everything: it refuses new exchanges and is handed to the engine as the abort flag.
 */
#include "runtime/http_pool.h"

#include "runtime/curl_http_engine.h"
#include "runtime/log.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThreadPool>
#include <QUrl>

namespace {

const QString HttpPoolLogTag = QStringLiteral("HTTP");

THttpReply TransportReply(int status, const QString &detail = QString())
{
    THttpReply reply;
    reply.status = status;
    reply.statusText = THttpTransport::Text(status);
    reply.errorDetail = detail;
    return reply;
}

// The address without its query, which may carry tokens.
QString UrlForLog(const QString &url)
{
    return QUrl(url).toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

} // namespace

QByteArray THttpReply::Header(const QByteArray &name) const
{
    // The first match wins when a header occurs more than once.
    for (const auto &header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    return QByteArray();
}

QString THttpTransport::Text(int status)
{
    switch (status) {
    case Timeout: return QStringLiteral("操作超时");
    case InternalError: return QStringLiteral("出现了内部错误");
    case InvalidUrl: return QStringLiteral("URL 无效");
    case UnrecognizedScheme: return QStringLiteral("无法识别 URL 的协议");
    case NameNotResolved: return QStringLiteral("无法解析服务器的名称或地址");
    case Cancelled: return QStringLiteral("操作已取消");
    case CannotConnect: return QStringLiteral("无法与服务器建立连接");
    case ConnectionAborted: return QStringLiteral("与服务器的连接异常终止");
    case InvalidCertificateAuthority: return QStringLiteral("证书颁发机构无效或不正确");
    case InvalidServerResponse: return QStringLiteral("服务器返回的响应无效或无法识别");
    case RedirectFailed: return QStringLiteral("重定向失败");
    case SecureChannelError: return QStringLiteral("安全通道支持出现错误");
    // Codes outside the list, ordinary HTTP statuses among them, have no text here.
    default: return QString();
    }
}

THttpPool::THttpPool(int maxConcurrent, IHttpEnginePtr engine)
    : FMaxConcurrent(qMax(1, maxConcurrent))
    , FEngine(engine ? std::move(engine) : std::make_shared<TCurlHttpEngine>())
    , FSlots(std::make_unique<QSemaphore>(qMax(1, maxConcurrent)))
    , FCallbacks(std::make_unique<QThreadPool>())
{
    // Twice the exchanges: a callback that waits (for the GUI thread, say) must not hold back the next
    // exchange's completion.
    FCallbacks->setMaxThreadCount(2 * FMaxConcurrent.load());
    // Worker threads idle for 30 seconds end and are started again on demand.
    FCallbacks->setExpiryTimeout(30000);
}

THttpPool::~THttpPool()
{
    // The workers use this object's members, so they must be finished before those are destroyed.
    Shutdown();
}

THttpPool &THttpPool::Shared()
{
    static THttpPool pool;
    return pool;
}

THttpReply THttpPool::Send(const THttpRequest &request)
{
    QElapsedTimer timer;
    // Started before Exchange, so elapsedMs includes the wait for a free slot.
    timer.start();
    THttpReply reply = Exchange(request);
    reply.elapsedMs = timer.elapsed();
    if (reply.IsTransportError() && TLog::IsEnabled(TLogLevel::Debug))
        TLog::Debug(HttpPoolLogTag, QStringLiteral("%1 %2: %3 %4 (%5)")
                                .arg(QString::fromLatin1(request.method), UrlForLog(request.url))
                                .arg(reply.status)
                                .arg(reply.statusText, reply.errorDetail));
    return reply;
}

void THttpPool::SendAsync(const THttpRequest &request, std::function<void(const THttpReply &)> done)
{
    // The request is copied into the task, so the caller's own may go away at once. The slot is
    // already given back when done runs, so a slow callback does not use up the exchange limit.
    FCallbacks->start([this, request, done = std::move(done)] {
        const THttpReply reply = Send(request);
        if (!done)
            return;
        // An exception that escaped a QThreadPool task would end the program, so it is logged here
        // instead.
        try {
            done(reply);
        } catch (const std::exception &error) {
            TLog::Error(HttpPoolLogTag, QStringLiteral("完成回调出错 %1: %2").arg(UrlForLog(request.url),
                                                                        QString::fromLocal8Bit(error.what())));
        } catch (...) {
            TLog::Error(HttpPoolLogTag, QStringLiteral("完成回调出错 %1").arg(UrlForLog(request.url)));
        }
    });
}

THttpReply THttpPool::Exchange(const THttpRequest &request)
{
    if (FStopping.load())
        return TransportReply(THttpTransport::Cancelled);
    if (request.url.isEmpty())
        return TransportReply(THttpTransport::InvalidUrl);

    FSlots->acquire();
    FRunning.fetch_add(1);
    IHttpEnginePtr engine;
    THttpExchangeSettings settings;
    {
        // The exchange works on its own copy of the settings, so setters called meanwhile affect
        // only later ones. Holding the engine by shared pointer keeps it alive if SetEngine
        // replaces it during the exchange.
        std::lock_guard<std::mutex> guard(FLock);
        engine = FEngine;
        settings.timeoutMs = request.timeoutMs > 0 ? request.timeoutMs : FDefaultTimeoutMs;
        settings.caFile = FCaFile;
        settings.connectTo = FConnectTo;
        settings.resolver = FResolver;
    }
    // Looked at again because Shutdown may have come while this thread waited for its slot.
    THttpReply reply = FStopping.load() ? TransportReply(THttpTransport::Cancelled)
                                        : engine->Perform(request, settings, FStopping);
    FRunning.fetch_sub(1);
    // A slot the limit was lowered by while it was in use goes away instead of coming back.
    int owed = FOwedSlots.load();
    // A failed exchange reloads owed, so the loop ends either with one debt claimed by this thread
    // alone or with none left. In the first case owed is still above 0 and the slot is not
    // released.
    while (owed > 0 && !FOwedSlots.compare_exchange_weak(owed, owed - 1)) {
    }
    if (owed <= 0)
        FSlots->release();
    return reply;
}

void THttpPool::SetMaxConcurrent(int maxConcurrent)
{
    maxConcurrent = qMax(1, maxConcurrent);
    std::lock_guard<std::mutex> guard(FLock);
    const int current = FMaxConcurrent.load();
    if (maxConcurrent > current) {
        int more = maxConcurrent - current;
        // Slots still owed from an earlier lowering are forgiven first.
        while (more > 0 && FOwedSlots.load() > 0) {
            FOwedSlots.fetch_sub(1);
            --more;
        }
        if (more > 0)
            FSlots->release(more);
    } else {
        // Free slots are taken away at once and busy ones are recorded as owed. Going from 8 to 5
        // with 7 running takes the one free slot and owes 2, so the next two exchanges to finish
        // keep theirs back; raising to 6 before that only cuts the debt to 1.
        for (int fewer = current - maxConcurrent; fewer > 0; --fewer)
            if (!FSlots->tryAcquire())
                FOwedSlots.fetch_add(1);
    }
    FMaxConcurrent.store(maxConcurrent);
}

void THttpPool::SetDefaultTimeoutMs(int ms)
{
    std::lock_guard<std::mutex> guard(FLock);
    // Zero or a negative value restores the built-in default.
    FDefaultTimeoutMs = ms > 0 ? ms : DefaultTimeout;
}

int THttpPool::DefaultTimeoutMs() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FDefaultTimeoutMs;
}

void THttpPool::SetCaFile(const QString &path)
{
    std::lock_guard<std::mutex> guard(FLock);
    FCaFile = path;
}

QString THttpPool::CaFile() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FCaFile;
}

void THttpPool::SetConnectTo(const QString &host, int port, const QString &toHost, int toPort)
{
    std::lock_guard<std::mutex> guard(FLock);
    // A route is identified by host, ignoring case, and port; setting it again changes its target,
    // so the list holds one entry per pair.
    for (THttpConnectTo &route : FConnectTo) {
        if (route.host.compare(host, Qt::CaseInsensitive) == 0 && route.port == port) {
            route.toHost = toHost;
            route.toPort = toPort;
            return;
        }
    }
    FConnectTo.append({host, port, toHost, toPort});
}

void THttpPool::ClearConnectTo()
{
    std::lock_guard<std::mutex> guard(FLock);
    FConnectTo.clear();
}

void THttpPool::SetHostResolver(std::function<QString(const QString &)> resolver)
{
    std::lock_guard<std::mutex> guard(FLock);
    FResolver = std::move(resolver);
}

void THttpPool::SetEngine(IHttpEnginePtr engine)
{
    std::lock_guard<std::mutex> guard(FLock);
    // Null brings back a fresh libcurl engine, so FEngine is never empty when Exchange copies it.
    FEngine = engine ? std::move(engine) : std::make_shared<TCurlHttpEngine>();
}

void THttpPool::Shutdown()
{
    // The flag must be set before the wait: queued tasks then finish quickly with Cancelled
    // instead of starting their exchanges. Their done callbacks still run and are waited for, so
    // calling this from such a callback would wait for itself. Nothing here clears the flag, so
    // later requests are cancelled too.
    FStopping.store(true);
    FCallbacks->waitForDone();
}
