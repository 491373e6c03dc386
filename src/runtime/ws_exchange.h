// ws_exchange.h — a WebSocket connection to a local print program: JSON commands answered by the reply
// that carries the same request id, notifications collected on the side. Usable from any thread. A message
// without the id member answers nothing: loopback peers are not authenticated, so a reply is known only by
// its id.
#pragma once

#include "runtime/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

class QWebSocket;

struct TWsReply {
    enum class TResult { Ok, NotConnected, Timeout, Disconnected, SendFailed };
    TResult result = TResult::NotConnected;
    TJson message;        // the reply, parsed
    QByteArray text;      // the reply as it came
    qint64 elapsedMs = 0;
    QString error;        // what went wrong, for log lines
    bool Ok() const { return result == TResult::Ok; }
};

class TWsExchange {
public:
    // The socket lives on a thread of its own, so waits on any other thread do not block its events.
    TWsExchange();
    ~TWsExchange();
    TWsExchange(const TWsExchange &) = delete;
    TWsExchange &operator=(const TWsExchange &) = delete;

    // Opens the connection (ws://127.0.0.1:port/path) and waits up to timeoutMs for it. True at once when
    // already connected to the same address; another address closes the old connection first.
    bool Connect(const QString &url, int timeoutMs);
    bool IsConnected() const;
    void Close();
    QString LastError() const;

    // The member that carries the request id in commands and replies ("requestID"; the JD program: "key").
    void SetIdMember(const QString &name);
    // How ids compare: as text (the default), or as integers when both read as one ("7" and 7 match).
    enum class TIdMatch { Text, Integer };
    void SetIdMatch(TIdMatch match);
    // The error-level log line of a message that is not JSON ("%1": its text); it is dropped.
    void SetNonJsonLogText(const QString &format);
    // Time-outs measured on the runtime clock (TClock) instead of real time: waits of a test's clock
    // end when the test moves it. Waits still run in short real slices.
    void SetUseRuntimeClock(bool value);
    // Messages whose "cmd" is one of these are notifications even when their id matches a request.
    void SetNotificationCommands(const QStringList &commands);

    // Sends one command and waits up to timeoutMs for its reply: the message whose id equals the command's,
    // or, for a command without an id (peers that have none), the next message that answers nothing else.
    TWsReply Exchange(const TJson &command, int timeoutMs);
    // The same for a command already written as JSON text, sent byte for byte.
    TWsReply ExchangeText(const QByteArray &utf8, int timeoutMs);
    // Sends without waiting for a reply.
    bool Send(const TJson &command);

    // The same exchange in steps, for callers that wait in steps of their own: Submit sends and registers
    // the awaited reply (nullptr when not connected; error says why), Collect waits up to waitMs (0: only
    // looks) and fills reply once the exchange has ended (reply, failure), Abandon stops awaiting it.
    struct TPending;
    using TTicket = std::shared_ptr<TPending>;
    TTicket Submit(const TJson &command, QString *error = nullptr);
    bool Collect(const TTicket &ticket, int waitMs, TWsReply *reply);
    void Abandon(const TTicket &ticket);

    // Messages that answered no request (notifications, late or unknown replies), oldest first; taken out.
    QList<TJson> TakeNotifications();
    // Waits up to timeoutMs for a notification that match accepts (earlier ones included) and takes it out;
    // false at once when none is kept and the connection is closed.
    bool WaitNotification(const std::function<bool(const TJson &)> &match, int timeoutMs, TJson *found);
    // Called on the socket's thread for every notification, before it is kept in the list. It must not
    // wait for this exchange.
    void SetNotificationHandler(std::function<void(const TJson &)> handler);

    static constexpr int MaxKeptNotifications = 1000;

    struct TPending {
        QString id;           // empty: any reply
        bool done = false;
        TWsReply::TResult result = TWsReply::TResult::Timeout;
        TJson message;
        QByteArray text;
        QString error;
    };

private:
    void RunOnSocketThread(std::function<void()> f, bool wait);
    void OpenOnSocketThread(const QString &url);
    void DropSocket();
    void OnMessage(const QByteArray &text);
    void FailPending(TWsReply::TResult result, const QString &error);
    TWsReply Transact(const QByteArray &utf8, const QString &id, int timeoutMs);
    TTicket Start(const QByteArray &utf8, const QString &id, QString *error);
    static QString IdOf(const TJson &message, const QString &member);
    bool SameId(const QString &a, const QString &b) const;
    // Waits on the lock until ready() or the deadline; on the GUI thread the event loop keeps running.
    bool WaitFor(std::unique_lock<std::mutex> &guard, int timeoutMs, const std::function<bool()> &ready);

    QThread FThread;
    QObject *FContext = nullptr;     // lives on FThread
    QWebSocket *FSocket = nullptr;   // socket thread only

    mutable std::mutex FLock;        // guards everything below
    std::condition_variable FChanged;
    QString FUrl;
    bool FConnected = false;
    bool FConnecting = false;
    QString FLastError;
    QString FIdMember = QStringLiteral("requestID");
    TIdMatch FIdMatch = TIdMatch::Text;
    QString FNonJsonLogText = QStringLiteral("接收到非JSON格式数据:%1");
    QStringList FNotificationCommands;
    bool FRuntimeClock = false;
    std::list<std::shared_ptr<TPending>> FPending;
    QList<TJson> FNotifications;
    std::function<void(const TJson &)> FHandler;
};
