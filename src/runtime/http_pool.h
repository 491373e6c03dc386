// http_pool.h — the process-wide HTTP request pool: a bounded number of concurrent exchanges, waiting or
// with a completion callback, time-outs and transport failures reported as status numbers (12002 = time-out).
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class QThreadPool;
class QSemaphore;

struct THttpRequest {
    QByteArray method = "POST";
    QString url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QByteArray contentType;
    int timeoutMs = 0;   // 0: the pool's default
};

struct THttpReply {
    int status = 0;                 // HTTP status, or a transport number >= 12000 (12002 = time-out)
    QString statusText;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    qint64 elapsedMs = 0;
    // What the engine said about a transport failure, for log lines (never shown as the status text).
    QString errorDetail;
    bool IsTransportError() const { return status >= 12000; }
    QByteArray Header(const QByteArray &name) const;   // case-insensitive, first match
};

// The transport numbers of the pool. They follow the WinINet numbering, which the callers (and the texts
// shown to users, "-(status) - 1000" codes included) already know.
struct THttpTransport {
    static constexpr int Timeout = 12002;
    static constexpr int InternalError = 12004;
    static constexpr int InvalidUrl = 12005;
    static constexpr int UnrecognizedScheme = 12006;
    static constexpr int NameNotResolved = 12007;
    static constexpr int Cancelled = 12017;
    static constexpr int CannotConnect = 12029;
    static constexpr int ConnectionAborted = 12030;
    static constexpr int InvalidCertificateAuthority = 12045;
    static constexpr int InvalidServerResponse = 12152;
    static constexpr int RedirectFailed = 12156;
    static constexpr int SecureChannelError = 12157;

    // The status text of a transport number (empty for an unknown one).
    static QString Text(int status);
};

// One route of the connect-to override: requests for host:port connect to toHost:toPort instead, while the
// URL, the Host header and the TLS server name keep the original host. An empty host or port 0 matches any.
struct THttpConnectTo {
    QString host;
    int port = 0;
    QString toHost;
    int toPort = 0;
};

// What an engine needs of the pool's settings for one exchange (a snapshot; settings may change meanwhile).
struct THttpExchangeSettings {
    int timeoutMs = 15000;
    QString caFile;
    QList<THttpConnectTo> connectTo;
    std::function<QString(const QString &host)> resolver;
};

// One way of performing an exchange. The pool bounds concurrency, applies the settings and runs callbacks;
// an engine only carries a request over the wire. Perform is called from many threads at once.
class IHttpEngine {
public:
    virtual ~IHttpEngine() = default;
    // Performs one exchange; a set abort flag ends it early with THttpTransport::Cancelled.
    virtual THttpReply Perform(const THttpRequest &request, const THttpExchangeSettings &settings,
                               const std::atomic<bool> &abort) = 0;
};
using IHttpEnginePtr = std::shared_ptr<IHttpEngine>;

class THttpPool {
public:
    static constexpr int DefaultMaxConcurrent = 50;
    static constexpr int DefaultTimeout = 15000;

    explicit THttpPool(int maxConcurrent = DefaultMaxConcurrent, IHttpEnginePtr engine = nullptr);
    ~THttpPool();
    THttpPool(const THttpPool &) = delete;
    THttpPool &operator=(const THttpPool &) = delete;

    static THttpPool &Shared();     // the process-wide pool: at most 50 concurrent exchanges until set

    THttpReply Send(const THttpRequest &request);                                   // waits on the calling thread
    void SendAsync(const THttpRequest &request, std::function<void(const THttpReply &)> done);  // done on a worker thread

    void SetDefaultTimeoutMs(int ms);
    int DefaultTimeoutMs() const;
    void SetCaFile(const QString &path);
    QString CaFile() const;
    // Adds a route, replacing an earlier one for the same host and port.
    void SetConnectTo(const QString &host, int port, const QString &toHost, int toPort);
    void ClearConnectTo();
    // A look-up asked first for every request's host (a name service of the vendor's, say): an address it
    // returns is used, an empty text leaves the host to the system. It runs on the exchange's thread.
    void SetHostResolver(std::function<QString(const QString &host)> resolver);

    // The engine of later exchanges (the libcurl one unless another is set); running exchanges keep theirs.
    void SetEngine(IHttpEnginePtr engine);
    int MaxConcurrent() const { return FMaxConcurrent.load(); }
    // Changes the limit; exchanges on the wire finish, later ones wait for the new limit's slots.
    void SetMaxConcurrent(int maxConcurrent);
    // Exchanges on the wire now.
    int Running() const { return FRunning.load(); }

    // Ends the pool's work: running exchanges are aborted, pending and later requests complete at once with
    // THttpTransport::Cancelled (callbacks still run once), and the call waits for every callback.
    void Shutdown();

private:
    THttpReply Exchange(const THttpRequest &request);
    THttpExchangeSettings Settings(const THttpRequest &request) const;

    std::atomic<int> FMaxConcurrent;
    std::atomic<int> FOwedSlots{0};  // slots a lower limit still takes back as exchanges finish
    mutable std::mutex FLock;   // guards the settings and the engine
    int FDefaultTimeoutMs = DefaultTimeout;
    QString FCaFile;
    QList<THttpConnectTo> FConnectTo;
    std::function<QString(const QString &)> FResolver;
    IHttpEnginePtr FEngine;
    std::atomic<bool> FStopping{false};
    std::atomic<int> FRunning{0};
    std::unique_ptr<QSemaphore> FSlots;
    std::unique_ptr<QThreadPool> FCallbacks;
};
