/*
 * Stateless conversions for text, URLs, GUID keys and pictures sit next to routines that act on
 * the running program: a wait, a list of close handlers and a signal. Both Base64 tests share one
 * character scan, and renaming JSON members hands SnakeToCamelCase to the tree. The close handlers
 * are the state kept between calls; a mutex guards them and is released before a handler runs.
 * PostOpenUrl sends an address out as a signal, and OpenableUrl turns such parameters back into a
 * QUrl or an empty one. VendorHosts reads the local settings anew at each call and feeds
 * IsVendorPageUrl.
 */
#include "platform/helpers/platform_helpers.h"

#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "runtime/clock.h"
#include "runtime/codec.h"
#include "runtime/log.h"
#include "platform/session/platform_runtime.h"
#include "runtime/workers.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

bool IsTrimSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\t' || u == u'\n' || u == u'\r' || u == u' ' || u == 0x00A0 || u == 0x3000;
}

bool IsAsciiAlnum(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
}

// Read in place: cipher texts are tested a few times per order line, CR and LF only left out of the count.
bool IsBase64Like(const QString &text, QChar plus, QChar slash, bool checkLength)
{
    qsizetype length = 0;
    for (QChar c : text) {
        if (c == u'\r' || c == u'\n')
            continue;
        ++length;
        if (!IsAsciiAlnum(c) && c != plus && c != slash && c != u'=' && c != u'\\' && c != u' ' && c != u'\t')
            return false;
    }
    // "QUJD" followed by CR LF counts 4 and passes; "QUJ" counts 3 and fails when the length is
    // tested. Blanks, tabs and backslashes do count, and "=" is accepted at any position. Empty
    // text counts 0 and passes, so a caller that needs content must test for it.
    return !checkLength || length % 4 == 0;
}

// Two std::function objects cannot be compared with each other, so a handler is found again for
// removal by its id.
struct TCloseEntry {
    int Id;
    TCloseHandler Handler;
};

std::mutex CloseLock;
std::vector<TCloseEntry> CloseHandlers;
// Read and raised under CloseLock. Removing a handler does not free its number, so an old id
// cannot hit a later handler.
int NextCloseId = 1;

} // namespace

QString DefaultIfEmpty(const QString &text, const QString &def)
{
    return text.isEmpty() ? def : text;
}

QString TrimSpaceAndNul(const QString &text)
{
    qsizetype from = 0;
    while (from < text.size() && IsTrimSpace(text.at(from)))
        ++from;
    QString result;
    result.reserve(text.size() - from);
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text.at(i) != QChar(0))
            result += text.at(i);
    }
    // Done after the NULs are gone, so blanks in front of a trailing NUL go too: "a", blank, NUL
    // gives "a". The loop at the top stops at a leading NUL, and a blank behind that one stays.
    while (!result.isEmpty() && IsTrimSpace(result.back()))
        result.chop(1);
    return result;
}

bool IsBase64Text(const QString &text)
{
    return IsBase64Like(text, u'+', u'/', true);
}

bool IsBase64UrlText(const QString &text, bool checkLength)
{
    return IsBase64Like(text, u'-', u'_', checkLength);
}

QString DoubleQuotedStr(const QString &text)
{
    QString inner = text;
    // Inner quotes are doubled before the outer pair is added, otherwise the outer ones would be
    // doubled as well: a"b becomes "a""b", and empty text becomes "".
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

QString SnakeToCamelCase(const QString &text)
{
    QString result;
    result.reserve(text.size());
    // Stays set through a run of underscores until a character uses it up, so "_id" gives "Id" and
    // a trailing underscore just disappears. Text without underscores comes back unchanged, which
    // makes a second pass harmless.
    bool upper = false;
    for (QChar c : text) {
        if (c == u'_') {
            upper = true;
            continue;
        }
        result += upper ? c.toUpper() : c;
        upper = false;
    }
    return result;
}

void CamelCaseJsonNames(TJson &json)
{
    // Renamed where they are: a reply read many times over (or already camel-cased) costs no copies.
    json.RenameMembers('_', SnakeToCamelCase);
}

QString DelimitedToPascalCase(const QString &text, QChar delimiter)
{
    QString result;
    result.reserve(text.size());
    // Starts set, unlike in SnakeToCamelCase, so the first letter is raised too. Just a–z are
    // raised, by the ASCII distance of 32; other characters keep their form.
    bool upper = true;
    for (QChar c : text) {
        if (c == delimiter) {
            upper = true;
            continue;
        }
        result += (upper && c >= u'a' && c <= u'z') ? QChar(c.unicode() - 32) : c;
        upper = false;
    }
    return result;
}

bool IsLocalTradeFrom(const QString &tradeFrom)
{
    for (const char *local : {"CopyAdd", "AdminAdd", "ImportExcel"}) {
        if (tradeFrom.compare(QLatin1String(local), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString DurationText(qint64 seconds)
{
    seconds = std::llabs(seconds);
    if (seconds == 0)
        return QStringLiteral("--");
    // The smaller units can be taken from the full value because 60 divides 3600 and 3600 divides
    // 86400. 90061 gives 1 day, then 3661 / 3600 = 1 hour, 61 / 60 = 1 minute and 1 second. The
    // sign was dropped above, so a negative span reads like a positive one.
    const qint64 days = seconds / 86400;
    const qint64 hours = seconds % 86400 / 3600;
    const qint64 minutes = seconds % 3600 / 60;
    const qint64 rest = seconds % 60;
    QString text;
    if (days)
        text += QString::number(days) + QStringLiteral("天");
    if (hours)
        text += QString::number(hours) + QStringLiteral("小时");
    if (minutes)
        text += QString::number(minutes) + QStringLiteral("分钟");
    if (rest)
        text += QString::number(rest) + QStringLiteral("秒");
    return text;
}

QString RefundStateToStr(TRefundStatus status, TRefundStep step)
{
    // rsNone wins over whatever step is given; for other statuses the step alone decides the text.
    if (status == TRefundStatus::rsNone)
        return QStringLiteral("NO_REFUND");
    switch (step) {
    case TRefundStep::rsRequire:
    case TRefundStep::rsWaitProcess:
    case TRefundStep::rsPlatProcessing: return QStringLiteral("WAIT_SELLER_AGREE");
    case TRefundStep::rsCancel:
    case TRefundStep::rsPlatReject: return QStringLiteral("CLOSED");
    case TRefundStep::rsTimeout:
    case TRefundStep::rsOutOfDate:
    case TRefundStep::rsReject: return QStringLiteral("SELLER_REFUSE_BUYER");
    case TRefundStep::rsInReturn:
    case TRefundStep::rsAccept: return QStringLiteral("WAIT_BUYER_RETURN_GOODS");
    case TRefundStep::rsRefunding: return QStringLiteral("WAIT_SELLER_CONFIRM_GOODS");
    case TRefundStep::rsSuccess: return QStringLiteral("SUCCESS");
    case TRefundStep::rsSellerSent: return QStringLiteral("WAIT_BUYER_CONFIRM_GOODS");
    // Listed by name instead of under a default label, so a compiler can warn when a new step has
    // no case here. These two end in the empty string.
    case TRefundStep::rsUnknown:
    case TRefundStep::rsAny: break;
    }
    return QString();
}

namespace {

// Takes the application's quit request while a wait pumps messages, and ends the wait.
class TQuitWatcher : public QObject {
public:
    explicit TQuitWatcher(QEventLoop &loop) : FLoop(loop) {}
    bool QuitSeen = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A filter on the application object sees the events of other objects in its thread too,
        // hence the test of watched. Returning true swallows the quit; SleepPumpingMessages posts
        // it again.
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
            QuitSeen = true;
            FLoop.exit(0);
            return true;
        }
        return false;
    }

private:
    // The loop must outlive the watcher; SleepPumpingMessages declares it first, so it is
    // destroyed last.
    QEventLoop &FLoop;
};

} // namespace

void SleepPumpingMessages(quint32 milliseconds)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Worker threads and clocks that tests move by hand just sleep.
    if (!app || QThread::currentThread() != app->thread() || !TClock::Current().AdvancesOnItsOwn()) {
        TClock::Current().Sleep(qint64(milliseconds));
        return;
    }
    // On the GUI thread a wait of 0 returns at once and handles no pending events.
    if (milliseconds == 0)
        return;
    // Slots, timers and window events run inside this nested loop, so the caller must expect its
    // objects to change during the wait.
    QEventLoop loop;
    TQuitWatcher watcher(loop);
    app->installEventFilter(&watcher);
    // The loop is also the timer's context object: if a quit ends the wait early, destroying the
    // loop cancels the shot, and the lambda cannot touch a dead reference.
    QTimer::singleShot(std::chrono::milliseconds(milliseconds), &loop, [&loop] { loop.exit(0); });
    loop.exec();
    app->removeEventFilter(&watcher);
    // Posted rather than sent, so it is delivered after control is back in an outer loop. When
    // waits are nested, the next outer watcher catches it in turn and they unwind one by one.
    if (watcher.QuitSeen)
        QCoreApplication::postEvent(app, new QEvent(QEvent::Quit));
}

int AddMainFormCloseHandler(const TCloseHandler &handler)
{
    std::lock_guard lock(CloseLock);
    CloseHandlers.push_back({NextCloseId, handler});
    // Still under the lock, so two threads cannot be given the same id.
    return NextCloseId++;
}

void RemoveMainFormCloseHandler(int id)
{
    std::lock_guard lock(CloseLock);
    for (auto it = CloseHandlers.begin(); it != CloseHandlers.end(); ++it) {
        if (it->Id == id) {
            CloseHandlers.erase(it);
            return;
        }
    }
}

void NotifyMainFormClose(QObject *sender)
{
    size_t count;
    {
        std::lock_guard lock(CloseLock);
        count = CloseHandlers.size();
    }
    for (size_t i = 0; i < count; ++i) {
        TCloseHandler handler;
        {
            // The handler is copied under the lock and called outside it. std::mutex is not
            // recursive, so a handler that adds or removes an entry would otherwise deadlock, and
            // the copy keeps the callable alive if its entry is erased meanwhile.
            std::lock_guard lock(CloseLock);
            // The list may have shrunk since count was read.
            if (i >= CloseHandlers.size())
                continue;
            handler = CloseHandlers[i].Handler;
        }
        try {
            // An empty std::function throws std::bad_function_call here, which is logged like
            // another handler's failure.
            handler(sender);
        } catch (const std::exception &e) {
            TLog::Error(QStringLiteral("主窗口"), QStringLiteral("关闭通知失败: ") + ExceptionMessage(e));
        } catch (...) {
            TLog::Error(QStringLiteral("主窗口"), QStringLiteral("关闭通知失败"));
        }
    }
}

void PostOpenUrl(const QString &url)
{
    TPlatformRuntime::Current().Signal(OpenUrlSignal, TJson(url));
}

QUrl OpenableUrl(const TJson &params)
{
    const QString text = params.AsString().trimmed();
    // Strict mode makes malformed text an invalid QUrl, where the tolerant mode would try to
    // repair it. An address without a scheme fails the scheme test below.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty())
        return url;
    TLog::Warning(QStringLiteral("系统"), QStringLiteral("不打开非网页地址: %1").arg(text.left(200)));
    return QUrl();
}

QStringList VendorHosts()
{
    QStringList hosts;
    const TLocalSettings *settings = TLocalSettings::Current();
    // Lower-casing here lets IsVendorPageUrl compare hosts directly; empty and repeated names are
    // dropped.
    const auto add = [&hosts](const QString &host) {
        const QString name = host.trimmed().toLower();
        if (!name.isEmpty() && !hosts.contains(name))
            hosts << name;
    };
    if (settings) {
        for (const char *key : {"Gateway.Domain", "Gateway.SecondDomain"})
            add(settings->ValueByPath(QString::fromLatin1(key)));
        const TJson listed = settings->ItemByPath(QStringLiteral("WebView.Hosts"));
        // A configured list replaces the built-in default even when it is empty; then just the
        // gateway hosts remain.
        if (listed.IsArray()) {
            for (int i = 0; i < listed.Count(); ++i)
                add(listed[i].AsString());
            return hosts;
        }
    }
    add(QStringLiteral("velmora.net"));
    return hosts;
}

bool IsVendorPageUrl(const QUrl &url)
{
    // Text before an "@" can look like a host name while the real host follows it, so addresses
    // with user info are refused.
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || !url.userInfo().isEmpty())
        return false;
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return false;
    for (const QString &vendor : VendorHosts())
        if (host == vendor || host.endsWith(u'.' + vendor))
            return true;
    return false;
}

QUuid IntToGuid(qint64 value)
{
    // The GUID's in-memory form (fields little-endian) starts with the eight bytes of value.
    const auto bits = quint64(value);
    // 0x1122334455667788 gives 55667788-3344-1122 followed by zeros. The shifts work on the
    // unsigned copy, so a negative value brings in no sign bits; 0 gives the null GUID.
    return QUuid(quint32(bits), quint16(bits >> 32), quint16(bits >> 48), 0, 0, 0, 0, 0, 0, 0, 0);
}

QByteArray DecodePictureBase64(const QString &text)
{
    QString data = text;
    if (data.startsWith(QStringLiteral("image/"), Qt::CaseInsensitive)) {
        const qsizetype comma = data.indexOf(u',');
        // A header without a comma carries no data, so the text counts as empty instead of being
        // decoded as a whole.
        data = comma < 0 ? QString() : data.mid(comma + 1);
    }
    QByteArray bytes;
    if (!Base64DecodeStrict(data.toLatin1(), bytes))
        return {};
    return bytes;
}

bool LoadPictureFromBase64(QImage &picture, const QString &text)
{
    const QByteArray bytes = DecodePictureBase64(text);
    // Loaded into a local image first, because a failed loadFromData would replace the caller's
    // picture with a null one.
    QImage image;
    // The format is told by the bytes themselves, as the registered image readers see them.
    if (bytes.isEmpty() || !image.loadFromData(bytes) || image.isNull())
        return false;
    picture = std::move(image);
    return true;
}
