// The authorisation poll on the real worker pool and HTTP request pool, against a small HTTP peer on
// 127.0.0.1; the runtime clock is a manual one, so the 7-second interval passes at once.
#include "platform/session/global_api.h"
#include "platform/shops/shop_platform_service.h"
#include "runtime/clock.h"
#include "runtime/workers.h"

#include "tst_platform.h"

#include "qt_print.h"

#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Answers every request with one fixed JSON reply and records the request targets.
class TTinyHttpPeer {
public:
    explicit TTinyHttpPeer(const QByteArray &reply) : FReply(reply)
    {
        // One signal may stand for several queued connections, so the loop takes sockets until
        // none is left.
        QObject::connect(&FServer, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = FServer.nextPendingConnection())
                Serve(socket);
        });
        // Port 0 lets the system choose a free port; BaseUrl reads the chosen one back, so
        // parallel runs do not collide.
        FServer.listen(QHostAddress::LocalHost, 0);
    }
    QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(FServer.serverPort()); }
    QStringList Targets;

private:
    void Serve(QTcpSocket *socket)
    {
        // The buffer has to outlive this call, because both handlers use it later; the
        // disconnected handler frees it together with the socket.
        auto *received = new QByteArray;
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, received] {
            delete received;
            socket->deleteLater();
        });
        // A request may arrive in pieces, so nothing is answered until the blank line that ends
        // the headers is in. A body would not be waited for.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            received->append(socket->readAll());
            if (!received->contains("\r\n\r\n"))
                return;
            // The target is the second word of the request line: "GET /authstate.php?state=WIRE
            // HTTP/1.1" gives "/authstate.php?state=WIRE".
            Targets << QString::fromLatin1(received->split(' ').value(1));
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                          + QByteArray::number(FReply.size()) + "\r\n\r\n" + FReply);
            // Qt sends the bytes still waiting to be written before it closes the connection, so
            // the reply is not cut short.
            socket->disconnectFromHost();
        });
    }

    QTcpServer FServer;
    QByteArray FReply;
};

class TFinishedSession : public IGlobalApi {
public:
    TLoginStage LoginStage() const override { return TLoginStage::Finished; }
};

TEST(AuthWiring, APollOnTheWorkerPoolReachesThePeerAndEndsOnTheMainThread)
{
    TTinyHttpPeer peer(QByteArray(R"({"code":0,"hint":"ok","result":{"owner_name":"nick","owner_id":7,
        "access_token":"at","refresh_token":"rt"}})"));
    TManualClock clock;
    TClockOverride clockOverride(clock);
    TFinishedSession session;
    IGlobalApi::Register(&session);

    auto platform = std::make_shared<TTstPlatformService>();
    platform->BaseUrl = peer.BaseUrl();
    QEventLoop loop;
    // The code -99 marks that the callback has not run yet; if the guard timer ends the loop, it
    // stays and the check for 0 fails.
    TShopErrorData result{-99, {}, {}};
    bool onMainThread = false;
    int added = 0;
    IShopItemPtr addedShop;
    // The callback and the signal may come in either order, so each calls this and the loop ends
    // only after both.
    auto finishWhenDone = [&] {
        if (result.Code != -99 && added == 1)
            loop.quit();
    };
    platform->SetAfterAuthentication([&](const IShopServicePtr &, const TShopErrorData &r, const IShopItemPtr &) {
        result = r;
        onMainThread = QThread::currentThread() == loop.thread();
        finishWhenDone();
    });
    // Only the address matters: it is the key under which the waiter is registered and later
    // cleared.
    int owner = 0;
    Workers().Wait(
        QStringLiteral("Shop.Added"),
        [&](TJob &job) {
            ++added;
            addedShop = ShopOfSignal(job.Params());
            finishWhenDone();
        },
        &owner, true);

    platform->BeginAuth(QStringLiteral("WIRE"));
    clock.Advance(7000);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);  // a guard against a hang only
    loop.exec();
    // The waiter captures locals by reference and the session is a local too, so both are
    // unregistered before the test returns.
    Workers().Clear(&owner);
    IGlobalApi::Register(nullptr);

    EXPECT_EQ(peer.Targets, QStringList{"/authstate.php?state=WIRE"});
    EXPECT_EQ(result.Code, 0);
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(added, 1);
    ASSERT_NE(addedShop, nullptr);
    // The account "nick" is the owner_name of the reply, and the shop announced must be the very
    // object the shop service holds.
    EXPECT_EQ(addedShop, platform->GetShopService()->ByPlatformAccount("nick"));
}

} // namespace
