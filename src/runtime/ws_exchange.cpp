/*
 * Carries JSON requests and replies over one WebSocket while callers on other threads wait for the
 * outcome. The socket lives on its own thread and work on it is queued there through FContext;
 * FLock guards the state both sides share, and FChanged wakes the waiters. Transact shows a
 * request's path: Start registers a ticket and queues the send, OnMessage completes the ticket,
 * Collect takes the result. A message no ticket takes goes to the handler, then into a bounded
 * list that TakeNotifications and WaitNotification empty. Requests need a prior successful
 * Connect; a lost socket ends open tickets as Disconnected.
 */
#include "runtime/ws_exchange.h"

#include "runtime/clock.h"
#include "runtime/log.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>
#include <QWebSocket>

namespace {

const QString WsLogTag = QStringLiteral("WebSocket");

// False also when no application object exists; waits then simply block, as there are no GUI
// events to keep running.
bool InGuiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// A negative timeout counts as 0, so the condition is still checked once before the wait gives up.
std::chrono::steady_clock::time_point DeadlineAfter(int ms)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(qMax(0, ms));
}

} // namespace

TWsExchange::TWsExchange()
{
    FThread.setObjectName(QStringLiteral("TWsExchange"));
    // The thread object itself belongs to the thread that created it, so calls are posted to this
    // object instead, which is moved over before the thread starts.
    FContext = new QObject;
    FContext->moveToThread(&FThread);
    FThread.start();
}

TWsExchange::~TWsExchange()
{
    // Socket and context have to be deleted on the thread they live on. The blocking call makes
    // sure that is finished before the event loop is told to quit.
    RunOnSocketThread([this] {
        DropSocket();
        delete FContext;
        FContext = nullptr;
    }, true);
    FThread.quit();
    FThread.wait();
}

// Queued calls run in the order they were posted, so a send posted after an open finds the new
// socket. Don't hold FLock when calling: f may take it, and it runs inline when the caller is
// already on the socket thread.
void TWsExchange::RunOnSocketThread(std::function<void()> f, bool wait)
{
    // A blocking queued call from the socket thread to itself would never return.
    if (QThread::currentThread() == &FThread) {
        f();
        return;
    }
    QMetaObject::invokeMethod(FContext, std::move(f), wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

// Called with FLock held through guard, and returns with it held, so what ready() saw is still
// true for the caller. ready() runs under the lock and must not take it again. False means the
// time ran out first.
bool TWsExchange::WaitFor(std::unique_lock<std::mutex> &guard, int timeoutMs, const std::function<bool()> &ready)
{
    if (FRuntimeClock) {
        // Short real slices, the limit read from the runtime clock (a test's clock moves only when told).
        const qint64 start = TClock::Current().Ticks();
        const bool gui = InGuiThread();
        while (!ready()) {
            // The limit must be exceeded, not just reached: with start 5000 and timeoutMs 100 the
            // wait gives up at tick 5101. While a manual clock stands still, only ready() ends the
            // loop.
            if (TClock::Current().Ticks() - start > timeoutMs)
                return false;
            if (gui) {
                // Handlers run by processEvents may call methods of this class that lock FLock,
                // which is not recursive.
                guard.unlock();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                guard.lock();
            }
            FChanged.wait_for(guard, std::chrono::milliseconds(5), ready);
        }
        return true;
    }
    const auto deadline = DeadlineAfter(timeoutMs);
    if (!InGuiThread())
        return FChanged.wait_until(guard, deadline, ready);
    // The GUI thread keeps handling its events while it waits, in short slices.
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        guard.unlock();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        guard.lock();
        FChanged.wait_until(guard, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10)),
                            ready);
    }
    return true;
}

// WaitFor reads the flag once on entry, so a wait already in progress keeps the clock it began
// with.
void TWsExchange::SetUseRuntimeClock(bool value)
{
    std::lock_guard<std::mutex> guard(FLock);
    FRuntimeClock = value;
}

// Returns at once when already connected to the same url. Any other url replaces the current
// socket, which ends the tickets still open on it.
bool TWsExchange::Connect(const QString &url, int timeoutMs)
{
    std::unique_lock<std::mutex> guard(FLock);
    if (FConnected && FUrl == url)
        return true;
    if (FConnecting && FUrl == url) {
        // Another thread is opening the same connection: its outcome is ours.
        WaitFor(guard, timeoutMs, [this] { return !FConnecting; });
        return FConnected;
    }
    FUrl = url;
    FConnected = false;
    FConnecting = true;
    FLastError.clear();
    // OpenOnSocketThread takes FLock itself, so it has to be free here.
    guard.unlock();
    RunOnSocketThread([this, url] { OpenOnSocketThread(url); }, false);
    guard.lock();
    WaitFor(guard, timeoutMs, [this] { return !FConnecting; });
    if (FConnected)
        return true;
    // FConnecting still set means neither success nor an error was reported in time. It is read
    // before the lock is released, and decides whether the socket's own error text or the timeout
    // text is kept.
    const bool timedOut = FConnecting;
    guard.unlock();
    // Nothing of the failed attempt may arrive later.
    RunOnSocketThread([this] { DropSocket(); }, true);
    guard.lock();
    if (timedOut)
        FLastError = QStringLiteral("no connection to %1 within %2 ms").arg(url).arg(timeoutMs);
    FConnecting = false;
    TLog::Debug(WsLogTag, QStringLiteral("%1: %2").arg(url, FLastError));
    return false;
}

void TWsExchange::OpenOnSocketThread(const QString &url)
{
    // Leaves FConnecting set, so the Connect waiting for this attempt is not woken as if it had
    // failed.
    DropSocket();
    QWebSocket *socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, FContext);
    FSocket = socket;
    QObject::connect(socket, &QWebSocket::connected, FContext, [this] {
        std::lock_guard<std::mutex> guard(FLock);
        FConnected = true;
        FConnecting = false;
        FChanged.notify_all();
    });
    QObject::connect(socket, &QWebSocket::disconnected, FContext, [this, socket] {
        std::lock_guard<std::mutex> guard(FLock);
        // An error reported earlier says more about the cause than the text available at closing,
        // so it is kept.
        if (FLastError.isEmpty())
            FLastError = socket->errorString();
        FConnected = false;
        FConnecting = false;
        FailPending(TWsReply::TResult::Disconnected, QStringLiteral("connection closed"));
        FChanged.notify_all();
    });
    QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), FContext, [this, socket] {
        std::lock_guard<std::mutex> guard(FLock);
        FLastError = socket->errorString();
        // Only a connection attempt ends here. For an established connection the disconnected
        // handler clears FConnected and fails the tickets.
        if (FConnecting) {
            FConnecting = false;
            FChanged.notify_all();
        }
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, FContext,
                     [this](const QString &text) { OnMessage(text.toUtf8()); });
    QObject::connect(socket, &QWebSocket::binaryMessageReceived, FContext,
                     [this](const QByteArray &data) { OnMessage(data); });
    socket->open(QUrl(url));
}

// Runs on the socket thread without FLock held, and also works when there is no socket: the state
// is reset and open tickets are failed either way.
void TWsExchange::DropSocket()
{
    if (FSocket) {
        QWebSocket *socket = FSocket;
        FSocket = nullptr;
        // Done before abort(), so that the old socket can no longer report into the state of the
        // next one.
        QObject::disconnect(socket, nullptr, FContext, nullptr);
        socket->abort();
        // Not deleted directly, because a notification handler may call Close while this very
        // socket is still delivering its message.
        socket->deleteLater();
    }
    std::lock_guard<std::mutex> guard(FLock);
    FConnected = false;
    FailPending(TWsReply::TResult::Disconnected, QStringLiteral("connection closed"));
    FChanged.notify_all();
}

bool TWsExchange::IsConnected() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FConnected;
}

// Blocks until the socket is dropped, so on return no message from it can follow and the open
// tickets have ended as Disconnected.
void TWsExchange::Close()
{
    RunOnSocketThread([this] { DropSocket(); }, true);
    std::lock_guard<std::mutex> guard(FLock);
    FUrl.clear();
    FConnecting = false;
}

QString TWsExchange::LastError() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FLastError;
}

// Set this before sending: a ticket's id is read with the name in force at the send, the reply's
// id with the one in force at its arrival.
void TWsExchange::SetIdMember(const QString &name)
{
    std::lock_guard<std::mutex> guard(FLock);
    FIdMember = name;
}

void TWsExchange::SetIdMatch(TIdMatch match)
{
    std::lock_guard<std::mutex> guard(FLock);
    FIdMatch = match;
}

// The format needs a %1, which receives the first 2000 bytes of the message. It is also used for
// valid JSON that is not an object.
void TWsExchange::SetNonJsonLogText(const QString &format)
{
    std::lock_guard<std::mutex> guard(FLock);
    FNonJsonLogText = format;
}

// The caller holds FLock. In Integer mode "007" matches "7" and " 42 " matches "42", but "7.0" and
// "7" differ because "7.0" does not parse as an integer.
bool TWsExchange::SameId(const QString &a, const QString &b) const
{
    if (a == b)
        return true;
    if (FIdMatch != TIdMatch::Integer)
        return false;
    bool okA = false;
    bool okB = false;
    const qint64 x = a.trimmed().toLongLong(&okA);
    const qint64 y = b.trimmed().toLongLong(&okB);
    return okA && okB && x == y;
}

// A message whose "cmd" is listed here never answers a request, even if its id matches one.
void TWsExchange::SetNotificationCommands(const QStringList &commands)
{
    std::lock_guard<std::mutex> guard(FLock);
    FNotificationCommands = commands;
}

// OnMessage calls a copy taken under the lock, so the previous handler may still be running when
// this returns.
void TWsExchange::SetNotificationHandler(std::function<void(const TJson &)> handler)
{
    std::lock_guard<std::mutex> guard(FLock);
    FHandler = std::move(handler);
}

QString TWsExchange::IdOf(const TJson &message, const QString &member)
{
    // Ids travel as text or as numbers; both compare by their text.
    const TJson *id = message.IsObject() ? message.Find(member) : nullptr;
    // An empty result stands for "no id". A request without one takes the first reply that no
    // other ticket claims by id.
    if (!id || id->IsNull() || id->IsContainer())
        return QString();
    return id->AsString();
}

TWsReply TWsExchange::Exchange(const TJson &command, int timeoutMs)
{
    QString member;
    {
        std::lock_guard<std::mutex> guard(FLock);
        member = FIdMember;
    }
    return Transact(command.ToUtf8(), IdOf(command, member), timeoutMs);
}

// The text is parsed only to find its id; what goes out is the caller's text, not a rebuilt form
// of it.
TWsReply TWsExchange::ExchangeText(const QByteArray &utf8, int timeoutMs)
{
    QString member;
    {
        std::lock_guard<std::mutex> guard(FLock);
        member = FIdMember;
    }
    return Transact(utf8, IdOf(TJson::Parse(utf8), member), timeoutMs);
}

// True means the send was queued, not that it went out. No ticket is made, so an answer is
// normally treated as a notification.
bool TWsExchange::Send(const TJson &command)
{
    if (!IsConnected())
        return false;
    const QByteArray utf8 = command.ToUtf8();
    RunOnSocketThread([this, utf8] {
        if (FSocket && FSocket->isValid())
            FSocket->sendTextMessage(QString::fromUtf8(utf8));
    }, false);
    return true;
}

TWsExchange::TTicket TWsExchange::Start(const QByteArray &utf8, const QString &id, QString *error)
{
    auto pending = std::make_shared<TPending>();
    pending->id = id;
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (!FConnected) {
            if (error)
                *error = FLastError.isEmpty() ? QStringLiteral("not connected") : FLastError;
            return nullptr;
        }
        // Registered before the send is queued, so that even an immediate reply finds its ticket.
        FPending.push_back(pending);
    }
    RunOnSocketThread([this, utf8, pending] {
        const bool sent = FSocket && FSocket->isValid() && FSocket->sendTextMessage(QString::fromUtf8(utf8)) > 0;
        if (sent)
            return;
        std::lock_guard<std::mutex> guard(FLock);
        // The connection may have been lost before this ran, in which case the ticket already has
        // its result.
        if (!pending->done) {
            pending->done = true;
            pending->result = TWsReply::TResult::SendFailed;
            pending->error = FSocket ? FSocket->errorString() : QStringLiteral("connection closed");
            FChanged.notify_all();
        }
    }, false);
    return pending;
}

TWsExchange::TTicket TWsExchange::Submit(const TJson &command, QString *error)
{
    QString member;
    {
        std::lock_guard<std::mutex> guard(FLock);
        member = FIdMember;
    }
    return Start(command.ToUtf8(), IdOf(command, member), error);
}

// With waitMs of 0 or less this only polls. False leaves the ticket registered, so it can be
// collected later or must be given up with Abandon.
bool TWsExchange::Collect(const TTicket &ticket, int waitMs, TWsReply *reply)
{
    if (!ticket)
        return false;
    std::unique_lock<std::mutex> guard(FLock);
    if (!ticket->done && waitMs > 0)
        WaitFor(guard, waitMs, [&] { return ticket->done; });
    if (!ticket->done)
        return false;
    FPending.remove(ticket);
    if (reply) {
        reply->result = ticket->result;
        reply->message = ticket->message;
        reply->text = ticket->text;
        reply->error = ticket->error;
    }
    return true;
}

void TWsExchange::Abandon(const TTicket &ticket)
{
    std::lock_guard<std::mutex> guard(FLock);
    FPending.remove(ticket);
}

TWsReply TWsExchange::Transact(const QByteArray &utf8, const QString &id, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    TWsReply reply;
    const TTicket pending = Start(utf8, id, &reply.error);
    if (!pending) {
        reply.result = TWsReply::TResult::NotConnected;
        return reply;
    }
    if (!Collect(pending, timeoutMs, &reply)) {
        // Without this the ticket would stay registered, and one without an id would swallow a
        // later message.
        Abandon(pending);
        reply.result = TWsReply::TResult::Timeout;
        reply.error = QStringLiteral("no reply within %1 ms").arg(timeoutMs);
    }
    // Real time, even when the waits follow the runtime clock.
    reply.elapsedMs = timer.elapsed();
    return reply;
}

// The caller holds FLock and notifies FChanged afterwards. Finished tickets keep their result, so
// a reply received just before the loss can still be collected; failed ones stay listed until
// Collect or Abandon.
void TWsExchange::FailPending(TWsReply::TResult result, const QString &error)
{
    for (const auto &pending : FPending) {
        if (pending->done)
            continue;
        pending->done = true;
        pending->result = result;
        pending->error = error;
    }
}

// Runs on the socket thread. Matching by id comes first, then the oldest ticket without an id:
// with tickets "7" and "" open, a message with id "7" goes to the first, and one with id "9" or
// none to the second.
void TWsExchange::OnMessage(const QByteArray &text)
{
    TJson message;
    if (!message.TryParse(text) || !message.IsObject()) {
        QString format;
        {
            std::lock_guard<std::mutex> guard(FLock);
            format = FNonJsonLogText;
        }
        TLog::Error(WsLogTag, format.arg(QString::fromUtf8(text.left(2000))));
        return;
    }
    std::function<void(const TJson &)> handler;
    {
        std::lock_guard<std::mutex> guard(FLock);
        const bool forced = FNotificationCommands.contains(message.ValueByName(QStringLiteral("cmd")));
        if (!forced) {
            const QString id = IdOf(message, FIdMember);
            std::shared_ptr<TPending> taker;
            if (!id.isEmpty()) {
                // Oldest first, so of two open requests with the same id the earlier one gets the
                // first reply.
                for (const auto &pending : FPending)
                    if (!pending->done && SameId(pending->id, id)) {
                        taker = pending;
                        break;
                    }
            }
            if (!taker) {
                for (const auto &pending : FPending)
                    if (!pending->done && pending->id.isEmpty()) {
                        taker = pending;
                        break;
                    }
            }
            if (taker) {
                taker->done = true;
                taker->result = TWsReply::TResult::Ok;
                taker->message = std::move(message);
                taker->text = text;
                FChanged.notify_all();
                return;
            }
        }
        handler = FHandler;
    }
    // The handler sees a notification before any waiter can take it.
    if (handler)
        handler(message);
    std::lock_guard<std::mutex> guard(FLock);
    FNotifications.append(std::move(message));
    // When the list is full the oldest notification is lost. Messages are kept even if a handler
    // saw them, so the list fills up unless someone takes them.
    if (FNotifications.size() > MaxKeptNotifications)
        FNotifications.removeFirst();
    FChanged.notify_all();
}

QList<TJson> TWsExchange::TakeNotifications()
{
    std::lock_guard<std::mutex> guard(FLock);
    QList<TJson> taken;
    taken.swap(FNotifications);
    return taken;
}

// Takes the oldest kept notification that matches and leaves the others in place. match runs under
// FLock, possibly many times for the same message, so it must not call back into this object.
bool TWsExchange::WaitNotification(const std::function<bool(const TJson &)> &match, int timeoutMs, TJson *found)
{
    std::unique_lock<std::mutex> guard(FLock);
    qsizetype index = -1;
    // A lost connection ends the wait: nothing more can come (what came before it is still looked at).
    WaitFor(guard, timeoutMs, [&] {
        for (qsizetype i = 0; i < FNotifications.size(); ++i)
            if (match(FNotifications.at(i))) {
                index = i;
                return true;
            }
        return !FConnected;
    });
    if (index < 0)
        return false;
    if (found)
        *found = FNotifications.at(index);
    FNotifications.removeAt(index);
    return true;
}
