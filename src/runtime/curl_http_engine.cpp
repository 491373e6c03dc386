#include "runtime/curl_http_engine.h"

#include <curl/curl.h>

#include <QUrl>

#include <cstring>
#include <map>

namespace {

void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TTransfer {
    THttpReply *reply;
    const std::atomic<bool> *abort;
};

constexpr qint64 MaxReservedBody = 64 * 1024 * 1024;

size_t WriteBody(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<TTransfer *>(user);
    transfer->reply->body.append(data, qsizetype(size * count));
    return size * count;
}

// Keeps the headers of the last response only: a redirect or a "100 Continue" starts a new list.
size_t WriteHeader(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<TTransfer *>(user);
    const size_t length = size * count;
    const QByteArrayView line = QByteArrayView(data, qsizetype(length)).trimmed();
    if (line.startsWith("HTTP/")) {
        transfer->reply->headers.clear();
        // "HTTP/1.1 404 Not Found": the reason phrase is everything after the code.
        const qsizetype first = line.indexOf(' ');
        const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
        transfer->reply->statusText = second < 0 ? QString() : QString::fromLatin1(line.sliced(second + 1).trimmed());
        return length;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0) {
        const QByteArrayView name = line.first(colon).trimmed(), value = line.sliced(colon + 1).trimmed();
        transfer->reply->headers.append({name.toByteArray(), value.toByteArray()});
        // The body's room is made once, not grown chunk by chunk (a page of orders comes as some 400 KB);
        // a length beyond reason is left to growing.
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const qint64 size = value.toLongLong(&ok);
            if (ok && size > 0 && size <= MaxReservedBody)
                transfer->reply->body.reserve(qsizetype(size));
        }
    }
    return length;
}

int Progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *transfer = static_cast<TTransfer *>(user);
    return transfer->abort->load(std::memory_order_relaxed) ? 1 : 0;
}

// Reason phrases for servers that send none (HTTP/2 has no reason phrase at all).
QString StandardReason(int status)
{
    switch (status) {
    case 100: return QStringLiteral("Continue");
    case 200: return QStringLiteral("OK");
    case 201: return QStringLiteral("Created");
    case 202: return QStringLiteral("Accepted");
    case 204: return QStringLiteral("No Content");
    case 206: return QStringLiteral("Partial Content");
    case 301: return QStringLiteral("Moved Permanently");
    case 302: return QStringLiteral("Found");
    case 303: return QStringLiteral("See Other");
    case 304: return QStringLiteral("Not Modified");
    case 307: return QStringLiteral("Temporary Redirect");
    case 308: return QStringLiteral("Permanent Redirect");
    case 400: return QStringLiteral("Bad Request");
    case 401: return QStringLiteral("Unauthorized");
    case 403: return QStringLiteral("Forbidden");
    case 404: return QStringLiteral("Not Found");
    case 405: return QStringLiteral("Method Not Allowed");
    case 408: return QStringLiteral("Request Timeout");
    case 409: return QStringLiteral("Conflict");
    case 413: return QStringLiteral("Payload Too Large");
    case 429: return QStringLiteral("Too Many Requests");
    case 500: return QStringLiteral("Internal Server Error");
    case 501: return QStringLiteral("Not Implemented");
    case 502: return QStringLiteral("Bad Gateway");
    case 503: return QStringLiteral("Service Unavailable");
    case 504: return QStringLiteral("Gateway Timeout");
    default: return QString();
    }
}

QByteArray HostPart(const QString &host)
{
    // An IPv6 address goes in brackets in libcurl's host:port lists.
    return host.contains(QLatin1Char(':')) ? "[" + host.toUtf8() + "]" : host.toUtf8();
}

bool IsWebUrl(const QByteArray &url)
{
    const QByteArray lower = url.left(8).toLower();
    return lower.startsWith("http://") || lower.startsWith("https://");
}

class TSlist {
public:
    ~TSlist() { curl_slist_free_all(FList); }
    void Append(const QByteArray &line) { FList = curl_slist_append(FList, line.constData()); }
    curl_slist *Get() const { return FList; }

private:
    curl_slist *FList = nullptr;
};

bool HasHeader(const THttpRequest &request, const QByteArray &name)
{
    for (const auto &header : request.headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

struct TCurlShareLock {
    static void Lock(CURL *, curl_lock_data data, curl_lock_access, void *user)
    {
        static_cast<TCurlHttpEngine *>(user)->FShareLocks[data].lock();
    }
    static void Unlock(CURL *, curl_lock_data data, void *user)
    {
        static_cast<TCurlHttpEngine *>(user)->FShareLocks[data].unlock();
    }
};

TCurlHttpEngine::TCurlHttpEngine()
{
    static_assert(CURL_LOCK_DATA_LAST <= 8, "one lock per kind of shared data");
    InitCurlOnce();
    FShare = curl_share_init();
    curl_share_setopt(FShare, CURLSHOPT_LOCKFUNC, &TCurlShareLock::Lock);
    curl_share_setopt(FShare, CURLSHOPT_UNLOCKFUNC, &TCurlShareLock::Unlock);
    curl_share_setopt(FShare, CURLSHOPT_USERDATA, this);
    // Connections are not shared: libcurl does not support a connection cache used by threads at once;
    // each kept easy handle holds its own open connections instead.
    curl_share_setopt(FShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(FShare, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
}

TCurlHttpEngine::~TCurlHttpEngine()
{
    for (const THandle &handle : FIdle)
        curl_easy_cleanup(handle.Curl);
    curl_share_cleanup(FShare);
}

TCurlHttpEngine::THandle TCurlHttpEngine::TakeHandle()
{
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (!FIdle.empty()) {
            // The most recently used handle first: its connection is the likeliest to be still open.
            const THandle handle = FIdle.back();
            FIdle.pop_back();
            return handle;
        }
    }
    return {curl_easy_init(), false};
}

void TCurlHttpEngine::GiveBack(THandle handle)
{
    std::lock_guard<std::mutex> guard(FLock);
    FIdle.push_back(handle);
}

// What every exchange sets the same way.
void TCurlHttpEngine::SetCommonOptions(CURL *curl)
{
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SHARE, FShare);
    // Only the web protocols, on the first request and on every redirect.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");   // every coding libcurl can decode (gzip, deflate)
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &WriteHeader);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
}

int TCurlHttpEngine::TransportStatus(int curlCode)
{
    switch (CURLcode(curlCode)) {
    case CURLE_OPERATION_TIMEDOUT:
        return THttpTransport::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return THttpTransport::NameNotResolved;
    case CURLE_COULDNT_CONNECT:
        return THttpTransport::CannotConnect;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return THttpTransport::ConnectionAborted;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
        return THttpTransport::InvalidServerResponse;
    case CURLE_URL_MALFORMAT:
        return THttpTransport::InvalidUrl;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return THttpTransport::UnrecognizedScheme;
    case CURLE_ABORTED_BY_CALLBACK:
        return THttpTransport::Cancelled;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return THttpTransport::InvalidCertificateAuthority;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_USE_SSL_FAILED:
        return THttpTransport::SecureChannelError;
    case CURLE_TOO_MANY_REDIRECTS:
        return THttpTransport::RedirectFailed;
    default:
        return THttpTransport::InternalError;
    }
}

// The connect-to routes as libcurl takes them, made once for each set of routes the pool gives. libcurl
// walks the list in order on every exchange until an entry names the exchange's host, formatting the
// host anew for each entry; so for each host asked, the entry it takes stands first, the others after
// in their order (a redirect to another host finds the same entry as before).
struct TCurlRoutes {
    TCurlRoutes() = default;
    TCurlRoutes(const TCurlRoutes &) = delete;
    TCurlRoutes &operator=(const TCurlRoutes &) = delete;
    ~TCurlRoutes()
    {
        curl_slist_free_all(List);
        for (const auto &[host, list] : ByHost)
            curl_slist_free_all(list);
    }

    QList<THttpConnectTo> Routes;
    curl_slist *List = nullptr;
    std::map<QString, curl_slist *> ByHost;  // "host:port" → the list with its entry first
};

namespace {

QByteArray RouteEntry(const THttpConnectTo &route)
{
    const QByteArray port = route.port > 0 ? QByteArray::number(route.port) : QByteArray();
    const QByteArray toPort = route.toPort > 0 ? QByteArray::number(route.toPort) : QByteArray();
    return HostPart(route.host) + ':' + port + ':' + HostPart(route.toHost) + ':' + toPort;
}

// The host and port of a plain web address; false for one with user information or an IPv6 host.
bool HostAndPort(const QString &url, QString &host, int &port)
{
    const qsizetype scheme = url.indexOf(QLatin1String("://"));
    if (scheme <= 0)
        return false;
    const qsizetype from = scheme + 3;
    qsizetype end = from;
    while (end < url.size() && url[end] != u'/' && url[end] != u'?' && url[end] != u'#')
        ++end;
    const QStringView authority = QStringView(url).sliced(from, end - from);
    if (authority.isEmpty() || authority.contains(u'@') || authority.startsWith(u'['))
        return false;
    const qsizetype colon = authority.lastIndexOf(u':');
    host = (colon < 0 ? authority : authority.first(colon)).toString();
    bool ok = true;
    port = colon < 0 ? (QStringView(url).first(scheme).compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80)
                     : authority.sliced(colon + 1).toInt(&ok);
    return ok && !host.isEmpty();
}

} // namespace

curl_slist *TCurlHttpEngine::RoutesFor(const QList<THttpConnectTo> &routes, const QString &url,
                                       std::shared_ptr<const TCurlRoutes> &held)
{
    auto same = [](const QList<THttpConnectTo> &a, const QList<THttpConnectTo> &b) {
        if (a.constData() == b.constData() && a.size() == b.size())
            return true;  // the pool's own list, shared
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (a[i].host != b[i].host || a[i].port != b[i].port || a[i].toHost != b[i].toHost || a[i].toPort != b[i].toPort)
                return false;
        return true;
    };
    QString host;
    int port = 0;
    const bool known = HostAndPort(url, host, port);
    std::lock_guard<std::mutex> guard(FLock);
    if (!FRoutes || !same(FRoutes->Routes, routes)) {
        auto made = std::make_shared<TCurlRoutes>();
        made->Routes = routes;
        for (const THttpConnectTo &route : routes)
            made->List = curl_slist_append(made->List, RouteEntry(route).constData());
        FRoutes = std::move(made);
    }
    held = FRoutes;
    if (!known)
        return FRoutes->List;
    const QString key = host.toLower() + u':' + QString::number(port);
    const auto found = FRoutes->ByHost.find(key);
    if (found != FRoutes->ByHost.end())
        return found->second;
    qsizetype first = -1;
    for (qsizetype i = 0; i < routes.size() && first < 0; ++i)
        if ((routes[i].host.isEmpty() || routes[i].host.compare(host, Qt::CaseInsensitive) == 0) &&
            (routes[i].port == 0 || routes[i].port == port))
            first = i;
    // No entry for the host, or one for every host: the list as it is.
    if (first < 0 || routes[first].host.isEmpty())
        return FRoutes->List;
    curl_slist *list = curl_slist_append(nullptr, RouteEntry(routes[first]).constData());
    for (qsizetype i = 0; i < routes.size(); ++i)
        if (i != first)
            list = curl_slist_append(list, RouteEntry(routes[i]).constData());
    // A host's list, once made, stays until the routes change: exchanges on the wire may be reading it.
    FRoutes->ByHost.emplace(key, list);
    return list;
}

THttpReply TCurlHttpEngine::Perform(const THttpRequest &request, const THttpExchangeSettings &settings,
                                    const std::atomic<bool> &abort)
{
    THttpReply reply;
    TTransfer transfer{&reply, &abort};
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    THandle handle = TakeHandle();
    CURL *curl = handle.Curl;
    if (!curl) {
        reply.status = THttpTransport::InternalError;
        reply.statusText = THttpTransport::Text(reply.status);
        reply.errorDetail = QStringLiteral("curl_easy_init failed");
        return reply;
    }
    const QByteArray method = request.method.toUpper();
    const bool get = method == "GET" && request.body.isEmpty();
    const bool head = method == "HEAD";
    const QByteArray caFile = settings.caFile.toLocal8Bit();
    // A handle another kind of exchange used (its own CA file, HEAD, another verb) starts afresh.
    const bool common = caFile.isEmpty() && !head && (get || method == "POST");
    if (!handle.Common || !common) {
        curl_easy_reset(curl);
        SetCommonOptions(curl);
    }

    const QByteArray url = request.url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    const long timeout = settings.timeoutMs > 0 ? settings.timeoutMs : THttpPool::DefaultTimeout;
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeout);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, timeout);
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());

    // Held until the exchange ends: libcurl reads the list while it connects.
    std::shared_ptr<const TCurlRoutes> routes;
    curl_easy_setopt(curl, CURLOPT_CONNECT_TO, settings.connectTo.isEmpty() ? nullptr : RoutesFor(settings.connectTo, request.url, routes));

    TSlist resolve;
    if (settings.resolver) {
        const QUrl parsed(request.url);
        const QString address = parsed.host().isEmpty() ? QString() : settings.resolver(parsed.host());
        if (!address.isEmpty()) {
            const int port = parsed.port(parsed.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
            resolve.Append(HostPart(parsed.host()) + ':' + QByteArray::number(port) + ':' + HostPart(address));
            curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve.Get());
        }
    }

    TSlist headers;
    for (const auto &header : request.headers) {
        // libcurl drops a header given as "Name:"; "Name;" sends it with an empty value.
        if (header.second.isEmpty())
            headers.Append(header.first + ';');
        else
            headers.Append(header.first + ": " + header.second);
    }
    if (!request.contentType.isEmpty() && !HasHeader(request, "Content-Type"))
        headers.Append("Content-Type: " + request.contentType);
    // No "Expect: 100-continue" round trip before a body: the peers answer at once.
    if (!HasHeader(request, "Expect"))
        headers.Append("Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.Get());

    if (get) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (head) {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.constData());
        if (method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.constData());
    }

    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode result = curl_easy_perform(curl);
    if (result == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        reply.status = int(status);
        if (reply.status <= 0) {
            reply.status = THttpTransport::InvalidServerResponse;
            reply.statusText = THttpTransport::Text(reply.status);
        } else if (reply.statusText.isEmpty()) {
            reply.statusText = StandardReason(reply.status);
        }
    } else {
        reply.status = TransportStatus(result);
        // For a web address this result means the peer did not speak HTTP (an HTTP/0.9 answer, say).
        if (result == CURLE_UNSUPPORTED_PROTOCOL && IsWebUrl(url))
            reply.status = THttpTransport::InvalidServerResponse;
        reply.statusText = THttpTransport::Text(reply.status);
        reply.errorDetail = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(result));
        reply.headers.clear();
    }
    // The options that point at this call's buffers and lists are cleared before the handle waits for
    // reuse (cheaper than a second reset; the next exchange resets it anyway).
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_CONNECT_TO, nullptr);
    curl_easy_setopt(curl, CURLOPT_RESOLVE, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, nullptr);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
    handle.Common = common;
    GiveBack(handle);
    return reply;
}
