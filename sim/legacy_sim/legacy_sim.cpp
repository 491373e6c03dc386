// legacy_sim.cpp — the legacy server's exchange (form parsing, signature and account checks, handlers,
// failures) and its server thread.
#include "legacy_sim/legacy_sim.h"

#include "server/legacy_server_settings.h"
#include "vendor_sim/listen_thread.h"

#include <QAbstractHttpServer>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <future>

namespace {

// Answers HTTP calls on the loopback address the way the legacy server does and keeps a log of
// them. TLegacyHttpServer turns each request into a TLegacyRequest and hands it to
// TLegacySim::Handle, which checks the digests, records the request and chooses the reply. The
// log, the handlers, the failure count and the login reply are shared between the server thread
// and the threads that call the setters and readers, so each access after construction takes
// FLock. Start has to run before BaseUrl gives an address that can be called.
class TLegacyHttpServer : public QAbstractHttpServer {
public:
    explicit TLegacyHttpServer(TLegacySim &sim) : FSim(sim) {}

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        TLegacyRequest legacy;
        // The leading slash is dropped because Handle compares the path with "ApiCal.php" from its
        // first character.
        legacy.path = request.url().path().mid(1);
        legacy.query = request.url().query(QUrl::FullyDecoded);
        legacy.action = QUrlQuery(request.url()).queryItemValue(QStringLiteral("a"), QUrl::FullyDecoded);
        // Without an "a" parameter the last non-empty path segment names the action, so
        // "api/UserLogin/" gives "UserLogin".
        if (legacy.action.isEmpty())
            legacy.action = legacy.path.section(u'/', -1, -1, QString::SectionSkipEmpty);
        for (const QByteArray &part : request.body().split('&')) {
            if (part.isEmpty())
                continue;
            // Only the first '=' splits, so a value may hold more of them: "k=a=b" gives the value
            // "a=b". A part without '=' becomes a name with an empty value.
            const qsizetype eq = part.indexOf('=');
            QByteArray name = eq < 0 ? part : part.left(eq);
            QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
            // The plus signs are replaced before percent decoding; the other order would also turn
            // an encoded plus, %2B, into a space.
            name.replace('+', ' ');
            value.replace('+', ' ');
            legacy.fields.append({QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(value)});
        }
        const TLegacySim::TReply reply = FSim.Handle(std::move(legacy));
        makeResponder(request, socket)
            .write(reply.body, {{"Content-Type", "text/html;charset=UTF-8"}},
                   static_cast<QHttpServerResponder::StatusCode>(reply.status));
        return true;
    }

    // handleRequest returns true for every request, so nothing is left over for this one.
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    TLegacySim &FSim;
};

// The server's own digest: MD5 of the UTF-8 bytes, 32 hex digits.
QString Md5Hex(const QString &text, bool upper)
{
    const QString hex =
        QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
    // Call signatures and passwords are compared in capitals and token reports in small letters,
    // and those comparisons are case-sensitive.
    return upper ? hex.toUpper() : hex;
}

// The server's signing rule, written on its side: the fields other than "top_sgn", each as
// name=value, sorted by the whole line with letters compared as small letters; then the names and
// values run together between the shared texts.
QString CallSign(const QList<QPair<QString, QString>> &fields)
{
    QList<QPair<QString, QString>> sorted = fields;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto &a, const auto &b) {
        // The '=' takes part in the order: "a1=0" comes before "a=1", since '1' sorts below '=',
        // although sorting by name alone would put "a" first. Lines that differ only in case keep
        // the order they arrived in.
        return (a.first + u'=' + a.second).toLower() < (b.first + u'=' + b.second).toLower();
    });
    QString text = TLegacyServerSettings::CallSignPrefix();
    for (const auto &[name, value] : sorted)
        text += name + value;
    text += TLegacyServerSettings::CallSignSuffix();
    return Md5Hex(text, true);
}

// Bad signatures, wrong accounts and unknown actions are refused with this JSON body; failures set
// through SetFailStatus send HTML instead.
QByteArray Failure(const QString &message)
{
    TJson reply = TJson::Object();
    reply.Add(QStringLiteral("flag"), false);
    reply.Add(QStringLiteral("msg"), message);
    return reply.ToUtf8();
}

TJson ShopEntry(const char *nick, const char *kind, const char *session, const char *sessionEnd, const char *refresh,
                const char *refreshEnd, const char *platformEx)
{
    TJson entry = TJson::Object();
    entry.Add(QStringLiteral("top_seller_nick"), QString::fromUtf8(nick));
    entry.Add(QStringLiteral("top_shop_kind"), QString::fromUtf8(kind));
    entry.Add(QStringLiteral("top_shop_status"), QStringLiteral("Runing"));
    entry.Add(QStringLiteral("top_session_key"), QString::fromUtf8(session));
    entry.Add(QStringLiteral("top_session_end"), QString::fromUtf8(sessionEnd));
    entry.Add(QStringLiteral("top_refresh_key"), QString::fromUtf8(refresh));
    entry.Add(QStringLiteral("top_refresh_end"), QString::fromUtf8(refreshEnd));
    entry.Add(QStringLiteral("top_login_end"), QStringLiteral("2027-12-31 00:00:00"));
    entry.Add(QStringLiteral("top_platform_ex"), QString::fromUtf8(platformEx));
    return entry;
}

} // namespace

class TLegacySimThread : public TSimListenThread<TLegacyHttpServer, TLegacySim> {
public:
    using TSimListenThread::TSimListenThread;
};

// The first field of that name wins when a form repeats it. An absent field and an empty one both
// read as empty text, and Has tells them apart.
QString TLegacyRequest::Field(const QString &name) const
{
    for (const auto &field : fields)
        if (field.first == name)
            return field.second;
    return QString();
}

bool TLegacyRequest::Has(const QString &name) const
{
    for (const auto &field : fields)
        if (field.first == name)
            return true;
    return false;
}

// Names come in the order of arrival, repeats included.
QStringList TLegacyRequest::Names() const
{
    QStringList names;
    for (const auto &field : fields)
        names << field.first;
    return names;
}

TLegacySim::TLegacySim() : FLoginReply(SeedLoginReply()) {}

TLegacySim::~TLegacySim()
{
    // The server thread calls Handle on this object, so it is stopped before the members are
    // destroyed.
    Stop();
}

quint16 TLegacySim::Start(quint16 port)
{
    FPort = StartSimThread(FThread, *this, port);
    return FPort;
}

void TLegacySim::Stop()
{
    StopSimThread(FThread);
    FPort = 0;
}

// After Stop the port in this address is 0, so read it again after each Start.
QString TLegacySim::BaseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(FPort);
}

void TLegacySim::SetHandler(const QString &action, THandler handler)
{
    std::lock_guard lock(FLock);
    // Handle takes the first match, so prepending lets a later handler for the same action replace
    // an earlier one.
    FHandlers.prepend({action, std::move(handler)});
}

// A positive count runs down by one per request, a negative one lasts until it is set again, and a
// zero status or count turns the failure off.
void TLegacySim::SetFailStatus(int status, int times)
{
    std::lock_guard lock(FLock);
    FFailStatus = status;
    FFailTimes = times;
}

TJson TLegacySim::SeedLoginReply()
{
    TJson reply = TJson::Object();
    reply.Add(QStringLiteral("top_user_status"), QStringLiteral("True"));
    reply.Add(QStringLiteral("top_mobile"), QStringLiteral("13800000000"));
    reply.Add(QStringLiteral("top_user_memo"), QString::fromUtf8("主账号"));
    // Every right granted except the last two, in the mixed spellings the server writes.
    const char *granted[] = {"true", "1", "TRUE", "True", "2"};
    int index = 0;
    for (const char *key :
         {"top_shop_add", "top_shop_edt", "top_trade_add", "top_trade_edt", "top_trade_del", "top_trade_confirm",
          "top_trade_xiazai", "top_trade_import", "top_trade_export", "top_trade_purchase", "top_trade_count",
          "top_print_logistics", "top_print_invoice", "top_template_edt", "top_fahuo_batch", "top_fahuo_scan",
          "top_fahuo_check", "top_item_add", "top_item_edt", "top_item_del", "top_item_inprice", "top_item_supply",
          "top_item_ruku", "top_item_chuku", "top_item_caiji", "top_item_profit"}) {
        // The spellings repeat after five keys, so "top_trade_confirm", the sixth, gets "true"
        // again. The 5 has to match the length of granted.
        reply.Add(QString::fromLatin1(key), QString::fromLatin1(granted[index++ % 5]));
    }
    // The two refused rights use different spellings of no.
    reply.Add(QStringLiteral("top_item_count"), QStringLiteral("false"));
    reply.Add(QStringLiteral("top_crm_manager"), QStringLiteral("0"));
    reply.Add(QStringLiteral("top_settings"), QStringLiteral(R"({"Trade":{"Poller":{"Interval":5}},"Print":{"Copies":"2"}})"));
    reply.Add(QStringLiteral("top_repeat_key"), QStringLiteral("reprint-9"));
    TJson shops = TJson::Array();
    shops.Add(ShopEntry("tb-main", "Top", "tb-session-1", "2027-06-30 12:00:00", "tb-refresh-1", "2027-12-31 12:00:00", ""));
    shops.Add(ShopEntry("pdd-main", "Pdd", "pdd-session-1", "2027-05-01 08:30:00", "pdd-refresh-1", "", ""));
    shops.Add(ShopEntry("unknown-kind", "Xyz", "xyz-session", "2027-01-01 00:00:00", "xyz-refresh", "", ""));
    shops.Add(ShopEntry("tb-fake", "Top", "tb-fake-session", "2026-01-01 00:00:00", "", "", R"({"isFake":true})"));
    reply.Add(QStringLiteral("ShopList"), shops);
    reply.Add(QStringLiteral("top_client_ip"), QStringLiteral("10.1.2.3, 203.0.113.9"));
    return reply;
}

void TLegacySim::SetLoginReply(const TJson &reply)
{
    std::lock_guard lock(FLock);
    FLoginReply = reply;
}

// The caller gets a copy, which stays as it is while the server thread goes on recording.
QList<TLegacyRequest> TLegacySim::Requests() const
{
    std::lock_guard lock(FLock);
    return FRequests;
}

QList<TLegacyRequest> TLegacySim::RequestsFor(const QString &action) const
{
    QList<TLegacyRequest> found;
    for (const TLegacyRequest &request : Requests())
        if (request.action == action)
            found << request;
    return found;
}

int TLegacySim::CountFor(const QString &action) const
{
    return int(RequestsFor(action).size());
}

// Handlers, a set failure and the login reply stay in force.
void TLegacySim::ClearRequests()
{
    std::lock_guard lock(FLock);
    FRequests.clear();
}

TLegacySim::TReply TLegacySim::Handle(TLegacyRequest request)
{
    // Token reports are told by their path, in any letter case, and follow a signing rule of their
    // own.
    const bool tokenReport = request.path.startsWith(QLatin1String("ApiCal.php"), Qt::CaseInsensitive);
    if (tokenReport) {
        QString text;
        // Only the values are joined, without names and in this fixed order, so the order in which
        // the client sent the fields does not matter here.
        for (const char *name : {"kind", "user", "token", "token_timeout", "refresh", "refresh_timeout", "ts"})
            text += request.Field(QString::fromLatin1(name));
        text += TLegacyServerSettings::UpdateSignText();
        request.signatureOk = request.Field(QStringLiteral("sign")) == Md5Hex(text, false);
        // A token report is not checked for an account, so it is marked as passed to get through
        // the common check below.
        request.accountOk = true;
    } else if (!request.fields.isEmpty() && request.fields.last().first == QLatin1String("top_sgn")) {
        // The server signs what it received in its own sorted order: a client that sorted differently fails.
        request.signatureOk = request.fields.last().second == CallSign(request.fields.mid(0, request.fields.size() - 1));
        const QString uid = QString::fromLatin1(UserId);
        // The password field carries the capital MD5 of the user id followed by the password, not
        // the password itself.
        request.accountOk = request.Field(QStringLiteral("top_uid")) == uid &&
                            request.Field(QStringLiteral("top_pwd")) == Md5Hex(uid + QString::fromLatin1(Password), true);
    }

    std::lock_guard lock(FLock);
    // Recording comes before any refusal, so failed and badly signed requests show up in the log
    // with their check results.
    FRequests.append(request);
    TReply reply;
    // A set failure goes ahead of the signature check, so even a badly signed request uses up one
    // count. With a count of 2, the third request is judged normally.
    if (FFailStatus != 0 && FFailTimes != 0) {
        if (FFailTimes > 0)
            --FFailTimes;
        reply.status = FFailStatus;
        reply.body = "<html><body>" + QByteArray::number(FFailStatus) + "</body></html>";
        return reply;
    }
    // A request that fails both checks is told only about its signature.
    if (!request.signatureOk) {
        reply.body = Failure(QString::fromUtf8("签名错误"));
        return reply;
    }
    if (!request.accountOk) {
        reply.body = Failure(QString::fromUtf8("用户名或密码错误"));
        return reply;
    }
    // Handlers come before the built-in answers, so one set for "UserLogin" hides the login reply.
    // They run with FLock held, and other threads that need the lock wait until the handler
    // returns.
    for (const auto &[action, handler] : FHandlers)
        if (action == request.action)
            return {200, handler(request)};
    if (request.action == QLatin1String("UserLogin"))
        reply.body = FLoginReply.ToUtf8();
    else if (tokenReport)
        reply.body = "{\"flag\":true}";
    else
        reply.body = Failure(QString::fromUtf8("未知操作 ") + request.action);
    return reply;
}
