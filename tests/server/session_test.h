// session_test.h — the session tests' world: two marketplaces ("Top" and "Pdd") whose shops check their
// tokens' form, the legacy-server simulator the session is pointed at, and a fresh session per test.
#pragma once

#include "legacy_sim/legacy_sim.h"
#include "server/push_channel.h"
#include "support/plain_platform.h"

#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <mutex>

// A token is letters, digits and "-": anything else is refused with -6 by the shop.
class TSessionPlatform : public TPlainPlatform {
public:
    explicit TSessionPlatform(const QString &code) : TPlainPlatform(code) {}
    QString GetAppKey() const override { return QStringLiteral("app-") + GetCode(); }
    bool IsValidToken(const QString &token) const override;
};

// Records what the session publishes, without a broker.
class TRecordingChannel : public IPushChannel {
public:
    QString ClientId() const override { return QStringLiteral("client-a"); }
    bool Publish(const QString &topic, const QByteArray &payload, int qos) override;
    void Subscribe(const QStringList &topics, int qos) override;
    int RegisterDispatch(const QString &, THandler) override { return 1; }
    void UnregisterDispatch(int) override {}
    QStringList Published() const;
    QStringList Subscribed() const;

private:
    mutable std::mutex FLock;
    QStringList FPublished, FSubscribed;
};

class SessionTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The shop of that kind and account, nullptr when none.
    static IShopItemPtr Shop(const QString &kind, const QString &nick);
    // Signs in as the simulator's seeded account (user id and password in the session).
    static void UseSeededAccount();

    TLegacySim legacy;
    std::shared_ptr<TSessionPlatform> top, pdd;
};

// Runs the GUI thread's queued calls and lets workers run until ready() or timeoutMs passes.
bool WaitForCondition(const std::function<bool()> &ready, int timeoutMs = 10000);
