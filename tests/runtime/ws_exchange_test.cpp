/*
 * Drives a WebSocket request client against a scripted peer in the same process and checks how
 * replies, notifications, timeouts and lost connections are told apart. A test hands the peer a
 * script, connects the client to the peer's address, sends JSON commands and reads back the
 * matched reply or the messages set aside. The peer lives on its own thread, so its script runs
 * while the test thread is blocked waiting. What the peer has recorded is read by a blocking call
 * onto that thread, which is why it needs no lock. The port is chosen by the system, so tests
 * don't collide on a fixed one.
 */
#include "runtime/ws_exchange.h"

#include "http_test_server.h"

#include <QTcpServer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include <thread>

namespace {

// A print program stand-in on its own thread: every text message goes to the script, which answers
// through the socket it is given.
class TTestPrintPeer {
public:
    using TScript = std::function<void(QWebSocket *socket, const TJson &command)>;

    // Returns once the server is listening, because Run blocks until its function has finished.
    // Url() can therefore be used straight after construction, with FPort already written.
    explicit TTestPrintPeer(TScript script)
    {
        // The context object has no parent, which moveToThread requires, and its only job is to
        // give Run a target on the peer thread. A call posted before the thread's event loop is up
        // waits in the queue until it starts.
        FContext = new QObject;
        FContext->moveToThread(&FThread);
        FThread.start();
        Run([this, script] {
            // Created inside Run so that the server, its sockets and their signals belong to the
            // peer thread. Built in the constructor body, it would belong to the test thread,
            // whose loop isn't running during a blocking exchange.
            FServer = new QWebSocketServer(QStringLiteral("print-peer"), QWebSocketServer::NonSecureMode);
            QObject::connect(FServer, &QWebSocketServer::newConnection, FServer, [this, script] {
                // One signal may stand for several waiting connections, so the queue is drained
                // until it gives null.
                while (QWebSocket *socket = FServer->nextPendingConnection()) {
                    ++FConnections;
                    QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                                     [this, socket, script](const QString &text) {
                                         // Recorded before the script runs, so a command whose
                                         // reply has reached the test is already in Received().
                                         FReceived.append(text);
                                         script(socket, TJson::Parse(text));
                                     });
                    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
                }
            });
            FServer->listen(QHostAddress::LocalHost, 0);
            FPort = FServer->serverPort();
        });
    }
    // The server has to be deleted on the thread it lives on, and Run needs a running event loop,
    // so the deletion comes before quit(). Sockets still open are children of the server and go
    // with it. wait() keeps the QThread member from being destroyed while its thread runs.
    ~TTestPrintPeer()
    {
        Run([this] {
            delete FServer;
            delete FContext;
        });
        FThread.quit();
        FThread.wait();
    }
    QString Url(const QString &path = QStringLiteral("/")) const
    {
        return QStringLiteral("ws://127.0.0.1:%1%2").arg(FPort).arg(path);
    }
    // Blocks the caller until f has run on the peer thread, so f may capture locals by reference.
    // Calling it from the peer thread itself, for example inside a script, would deadlock.
    void Run(const std::function<void()> &f) { QMetaObject::invokeMethod(FContext, f, Qt::BlockingQueuedConnection); }
    QStringList Received()
    {
        QStringList received;
        // The list is copied on the peer thread, so a message arriving meanwhile can't change it
        // halfway through.
        Run([&] { received = FReceived; });
        return received;
    }
    int Connections()
    {
        int count = 0;
        Run([&] { count = FConnections; });
        return count;
    }

private:
    QThread FThread;
    QObject *FContext = nullptr;
    QWebSocketServer *FServer = nullptr;
    quint16 FPort = 0;
    QStringList FReceived;   // peer thread
    int FConnections = 0;    // peer thread
};

void Answer(QWebSocket *socket, const TJson &message)
{
    socket->sendTextMessage(message.ToString());
}

// The id is taken as JSON rather than text so that a test can send it as a number or as a string.
// The order of the Add calls matters: one test compares the sent text literally.
TJson Command(const QString &cmd, const TJson &id)
{
    TJson command = TJson::Object();
    command.Add("cmd", cmd);
    command.Add("requestID", id);
    command.Add("version", "1.0");
    return command;
}

// Answers the Cainiao way: a print notification first (with the same id), then the reply; replies to
// "stale" come with a foreign id first; "silent" gets nothing; "bye" closes the connection.
void CainiaoScript(QWebSocket *socket, const TJson &command)
{
    const QString cmd = command.ValueByName("cmd");
    TJson reply = TJson::Object();
    reply.Add("cmd", cmd);
    // Copied as a JSON value, so the id goes back in the type it came in, text or number.
    reply.Add("requestID", command["requestID"]);
    if (cmd == "getPrinters") {
        TJson printer = TJson::Object();
        printer.Add("name", QStringLiteral("得力DL-888T"));
        printer.Add("status", "enable");
        reply.Add("status", "success");
        reply.ForcePath("printers").Add(printer);
    } else if (cmd == "print") {
        TJson notice = TJson::Object();
        notice.Add("cmd", "notifyPrintResult");
        notice.Add("requestID", command["requestID"]);
        notice.Add("taskID", command.ValueByPath("task.taskID"));
        notice.Add("taskStatus", "printed");
        // Sent ahead of the reply and with the same id, so a client that matched on the id alone
        // would take the notice for the answer.
        Answer(socket, notice);
        reply.Add("status", "success");
    } else if (cmd == "stale") {
        TJson late = TJson::Object();
        late.Add("cmd", "stale");
        // An id that none of the tests sends, so the message can't match a waiting request. The
        // real reply follows on the same socket after the non-JSON text.
        late.Add("requestID", "{00000000-0000-0000-0000-000000000000}");
        Answer(socket, late);
        socket->sendTextMessage(QStringLiteral("not json at all"));
        reply.Add("status", "success");
    } else if (cmd == "silent") {
        return;
    } else if (cmd == "bye") {
        socket->close();
        return;
    } else {
        reply.Add("status", "failed");
        reply.Add("msg", QStringLiteral("未知命令"));
    }
    Answer(socket, reply);
}

TEST(WsExchange, RepliesAreMatchedByRequestIdAndNotificationsKeptAside)
{
    TTestPrintPeer peer(&CainiaoScript);
    TWsExchange exchange;
    // Without this list the notice would look like the reply to "print", since both carry id "7".
    // The command name is what sets it apart.
    exchange.SetNotificationCommands({"notifyPrintResult"});
    ASSERT_TRUE(exchange.Connect(peer.Url(), 5000)) << exchange.LastError().toStdString();

    TWsReply reply = exchange.Exchange(Command("getPrinters", "{8E1C2F4A-0B3D-4C5E-9F60-718293A4B5C6}"), 5000);
    ASSERT_TRUE(reply.Ok()) << reply.error.toStdString();
    EXPECT_EQ(reply.message.ValueByPath("printers[0].name"), QStringLiteral("得力DL-888T"));
    EXPECT_EQ(reply.message.ValueByName("requestID"), "{8E1C2F4A-0B3D-4C5E-9F60-718293A4B5C6}");

    // The print notification carries the request's id but is no reply.
    TJson print = Command("print", "7");
    print.ForcePath("task.taskID") = TJson("42");
    reply = exchange.Exchange(print, 5000);
    ASSERT_TRUE(reply.Ok()) << reply.error.toStdString();
    EXPECT_EQ(reply.message.ValueByName("cmd"), "print");
    EXPECT_EQ(reply.message.ValueByName("status"), "success");

    // A reply to someone else and a text that is not JSON do not end the wait.
    reply = exchange.Exchange(Command("stale", "8"), 5000);
    ASSERT_TRUE(reply.Ok()) << reply.error.toStdString();
    EXPECT_EQ(reply.message.ValueByName("requestID"), "8");

    const QList<TJson> notes = exchange.TakeNotifications();
    // Two messages were set aside: the print notice and the reply with the foreign id, in order of
    // arrival. The text that isn't JSON is not among them. Taking them empties the store, as the
    // second call shows.
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes[0].ValueByName("cmd"), "notifyPrintResult");
    EXPECT_EQ(notes[0].ValueByName("taskID"), "42");
    EXPECT_EQ(notes[1].ValueByName("requestID"), "{00000000-0000-0000-0000-000000000000}");
    EXPECT_TRUE(exchange.TakeNotifications().isEmpty());

    // Commands go out as compact JSON with their members in order, over one connection.
    const QStringList received = peer.Received();
    ASSERT_EQ(received.size(), 3);
    EXPECT_EQ(received[0], R"({"cmd":"getPrinters","requestID":"{8E1C2F4A-0B3D-4C5E-9F60-718293A4B5C6}","version":"1.0"})");
    // Connecting to the same address while connected succeeds without opening a second socket, so
    // the peer still counts one.
    EXPECT_TRUE(exchange.Connect(peer.Url(), 5000));
    EXPECT_EQ(peer.Connections(), 1);
}

TEST(WsExchange, NumericAndTextIdsMatchAndOtherIdMembersCanBeUsed)
{
    TTestPrintPeer peer([](QWebSocket *socket, const TJson &command) {
        TJson reply = TJson::Object();
        if (command.Contains("key")) {   // the JD way: the id is "key", sent back as a number
            reply.Add("key", command.IntByName("key"));
            reply.Add("code", "0");
        } else if (command.Contains("requestID")) {
            reply.Add("requestID", command.ValueByName("requestID"));   // a number comes back as text
        } else {
            reply.Add("version", "2.3.1");                               // a peer that knows no ids
        }
        Answer(socket, reply);
    });
    TWsExchange exchange;
    ASSERT_TRUE(exchange.Connect(peer.Url("/ks/printer"), 5000));

    // The id leaves as the number 5 and returns as the text "5". Matching has to compare the
    // values and not their JSON types, or this exchange would run into its timeout.
    TWsReply reply = exchange.Exchange(Command("getPrinters", 5), 5000);
    ASSERT_TRUE(reply.Ok()) << reply.error.toStdString();
    EXPECT_EQ(reply.message.ValueByName("requestID"), "5");

    // A command without an id accepts a reply that has none either, here one holding just a
    // version.
    TJson agent = TJson::Object();
    agent.Add("cmd", "getAgentInfo");
    reply = exchange.Exchange(agent, 5000);
    ASSERT_TRUE(reply.Ok()) << reply.error.toStdString();
    EXPECT_EQ(reply.message.ValueByName("version"), "2.3.1");

    // Changes which member is read as the id for the exchanges that follow. The id goes out as
    // text and comes back as the number 9000000001, which is beyond 32 bits and so must not be
    // narrowed while matching.
    exchange.SetIdMember("key");
    reply = exchange.ExchangeText(R"({"orderType":"PRINT","key":"9000000001","parameters":{}})", 5000);
    ASSERT_TRUE(reply.Ok()) << reply.error.toStdString();
    EXPECT_EQ(reply.message.IntByName("key"), Q_INT64_C(9000000001));
    EXPECT_EQ(reply.text, R"({"key":9000000001,"code":"0"})");
}

TEST(WsExchange, ConcurrentExchangesFromWorkersEachGetTheirOwnReply)
{
    // The peer answers only when both requests are in, the second one first.
    std::vector<std::pair<QWebSocket *, TJson>> held;   // peer thread
    // held is declared before the peer and so outlives it, which the reference captured by the
    // script relies on. No lock is needed because the script runs on the peer thread alone.
    TTestPrintPeer peer([&held](QWebSocket *socket, const TJson &command) {
        held.push_back({socket, command});
        if (held.size() < 2)
            return;
        // Walked from the back, so whichever command came in last is answered first. A client that
        // gave the first incoming message to the longest waiting caller would swap the two echoes.
        for (auto it = held.rbegin(); it != held.rend(); ++it) {
            TJson reply = TJson::Object();
            reply.Add("requestID", it->second["requestID"]);
            reply.Add("echo", it->second.ValueByName("cmd"));
            Answer(it->first, reply);
        }
        held.clear();
    });
    TWsExchange exchange;
    TWsReply first, second;
    // Both connect as well: the second waits for the first one's connection.
    std::thread one([&] {
        if (exchange.Connect(peer.Url(), 5000))
            first = exchange.Exchange(Command("one", "1"), 5000);
    });
    std::thread two([&] {
        if (exchange.Connect(peer.Url(), 5000))
            second = exchange.Exchange(Command("two", "2"), 5000);
    });
    // Both threads write their results into locals of the test, so they are joined before those
    // are read.
    one.join();
    two.join();
    EXPECT_EQ(peer.Connections(), 1);
    ASSERT_TRUE(first.Ok()) << first.error.toStdString();
    ASSERT_TRUE(second.Ok()) << second.error.toStdString();
    EXPECT_EQ(first.message.ValueByName("echo"), "one");
    EXPECT_EQ(second.message.ValueByName("echo"), "two");
}

TEST(WsExchange, SilenceTimesOutAndAClosedConnectionEndsTheWaitAtOnce)
{
    TTestPrintPeer peer(&CainiaoScript);
    TWsExchange exchange;
    ASSERT_TRUE(exchange.Connect(peer.Url(), 5000));

    TWsReply reply = exchange.Exchange(Command("silent", "1"), 200);
    EXPECT_EQ(reply.result, TWsReply::TResult::Timeout);
    // The lower bound leaves 50 ms below the requested 200 for coarse timers, yet still proves
    // that the call waited.
    EXPECT_GE(reply.elapsedMs, 150);

    // Uses the connection that has just seen a timeout, so a timeout doesn't close it. The limit
    // of 60 seconds is far above the 30 checked below, so a pass means the close ended the wait
    // and not the clock.
    reply = exchange.Exchange(Command("bye", "2"), 60000);
    EXPECT_EQ(reply.result, TWsReply::TResult::Disconnected);
    EXPECT_LT(reply.elapsedMs, 30000);
    EXPECT_FALSE(exchange.IsConnected());
    // An exchange doesn't open a connection by itself: after a close the caller has to call
    // Connect again.
    EXPECT_EQ(exchange.Exchange(Command("getPrinters", "3"), 1000).result, TWsReply::TResult::NotConnected);

    // The next exchange connects again.
    ASSERT_TRUE(exchange.Connect(peer.Url(), 5000));
    EXPECT_TRUE(exchange.Exchange(Command("getPrinters", "4"), 5000).Ok());
    // One connection before the close and one after it; the timeout added none.
    EXPECT_EQ(peer.Connections(), 2);
}

TEST(WsExchange, ConnectFailsWhenNothingListensAndTimesOutWhenNoHandshakeComes)
{
    TWsExchange exchange;
    EXPECT_FALSE(exchange.Connect(QStringLiteral("ws://127.0.0.1:%1/").arg(UnusedPort()), 5000));
    EXPECT_FALSE(exchange.LastError().isEmpty());

    // The system completes the TCP connection for a listening socket, so the client gets past
    // connecting and then hangs in the WebSocket handshake. That makes the 300 ms limit end the
    // attempt, not a refusal.
    QTcpServer mute;   // accepts the TCP connection, never answers the handshake
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
    EXPECT_FALSE(exchange.Connect(QStringLiteral("ws://127.0.0.1:%1/").arg(mute.serverPort()), 300));
    EXPECT_TRUE(exchange.LastError().contains("300 ms")) << exchange.LastError().toStdString();
    EXPECT_FALSE(exchange.IsConnected());
}

TEST(WsExchange, WaitNotificationTakesTheMatchingOneAndTheHandlerSeesEveryOne)
{
    TTestPrintPeer peer(&CainiaoScript);
    TWsExchange exchange;
    exchange.SetNotificationCommands({"notifyPrintResult"});
    // Atomic so that the handler may run on another thread than the one reading the count.
    std::atomic<int> handled{0};
    exchange.SetNotificationHandler([&handled](const TJson &) { handled.fetch_add(1); });
    ASSERT_TRUE(exchange.Connect(peer.Url(), 5000));
    TJson print = Command("print", "11");
    print.ForcePath("task.taskID") = TJson("T-1");
    // Send registers no waiting request, so the notice and the later reply to id "11" both end up
    // among the notifications.
    ASSERT_TRUE(exchange.Send(print));

    TJson found;
    ASSERT_TRUE(exchange.WaitNotification([](const TJson &n) { return n.ValueByName("taskID") == "T-1"; }, 5000, &found));
    EXPECT_EQ(found.ValueByName("taskStatus"), "printed");
    // The reply to the sent command had no one waiting: it is kept as well.
    TJson late;
    ASSERT_TRUE(exchange.WaitNotification([](const TJson &n) { return n.ValueByName("cmd") == "print"; }, 5000, &late));
    EXPECT_EQ(late.ValueByName("requestID"), "11");
    // The handler was called for the notice and for the reply nobody waited for, even though
    // WaitNotification also handed out both.
    EXPECT_EQ(handled.load(), 2);
    // The filter accepts everything, so the failure after 50 ms shows that the two earlier waits
    // removed what they returned.
    EXPECT_FALSE(exchange.WaitNotification([](const TJson &) { return true; }, 50, &found));
}

} // namespace
