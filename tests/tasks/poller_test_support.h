// poller_test_support.h — the order-poller fixture: a database with the shipped "top_attrs" table, pollers
// of several clients whose server clock and process table the test sets, and reads of the coordination rows.
#pragma once

#include "data/db_test.h"
#include "tasks/order_poller.h"

#include <QCoreApplication>
#include <QSet>

#include <chrono>
#include <thread>

#include <atomic>
#include <memory>
#include <vector>

// Waits, handling this thread's queued calls (or not), until done() or ms pass.
template <class F>
bool WaitUntil(F done, int ms = 20000, bool handleEvents = true)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        if (handleEvents)
            QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

struct TCoordinationRow {
    int Id = 0;
    qint64 TypeId = 0;
    QString Val;
};

// Ids of three clients: A and A2 on one PC, B on another.
inline const QString ClientA = TOrderPoller::MakeClientId(QStringLiteral("userA"), QStringLiteral("60.1.1.1"),
                                                   QStringLiteral("192.168.1.11"), 111);
inline const QString ClientA2 = TOrderPoller::MakeClientId(QStringLiteral("userA2"), QStringLiteral("60.1.1.1"),
                                                    QStringLiteral("192.168.1.11"), 112);
inline const QString ClientB = TOrderPoller::MakeClientId(QStringLiteral("userB"), QStringLiteral("60.1.1.1"),
                                                   QStringLiteral("192.168.1.22"), 222);
inline const QString ClientC = TOrderPoller::MakeClientId(QStringLiteral("userC"), QStringLiteral("70.2.2.2"),
                                                   QStringLiteral("10.0.0.33"), 333);


// The shipped definitions of one table only.
TJson ShippedTable(const QString &table);

class PollerFixture {
public:
    static constexpr qint64 Start = 1'800'000'000;

    // A poller of that client on the fixture's clocks (its heartbeat timer off unless asked for).
    TOrderPoller &Poller(const QString &clientId, TDbDialect dialect, bool heartbeat = false);
    void ReleasePollers() { FPollers.clear(); }

    std::atomic<qint64> Now{Start};
    QSet<qint64> AlivePids;

private:
    std::vector<std::unique_ptr<TOrderPoller>> FPollers;
};

class OrderPollerDbTest : public DbTest, public PollerFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    TOrderPoller &Poller(const QString &clientId, bool heartbeat = false)
    {
        return PollerFixture::Poller(clientId, Dialect().Kind(), heartbeat);
    }
    // A poller of that client that has just taken the lead.
    TOrderPoller &Leading(const QString &clientId)
    {
        TOrderPoller &poller = Poller(clientId);
        EXPECT_TRUE(poller.TryStartPoller(&Dm())) << clientId.toStdString() << " did not get the lead";
        return poller;
    }
    // A poller of that client disabled, as the download console holds it while it downloads.
    TOrderPoller &Downloader(const QString &clientId)
    {
        TOrderPoller &poller = Poller(clientId);
        poller.Disable();
        return poller;
    }
    std::vector<TCoordinationRow> Rows(const QString &key);
    void InsertRow(const QString &key, qint64 typeId, const QString &val);
};
