/*
 * Gives each session test a clean process-wide state: session, settings overrides, push channel
 * and marketplace registry are emptied both before and after the test. SetUp then registers two
 * marketplaces and points the session at a freshly started simulator. The recording channel keeps
 * publications and subscriptions as text lines under a lock, so tests can compare them while
 * workers are still running.
 */
#include "session_test.h"

#include "support/wait_until.h"

#include "platform/shops/shop_platform_services.h"
#include "runtime/http_pool.h"
#include "runtime/main_thread.h"
#include "server/global_api.h"
#include "server/legacy_server_settings.h"
#include "server/push_channel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

bool TSessionPlatform::IsValidToken(const QString &token) const
{
    // The star lets the empty token pass, so a token can be cleared; "renewed-1" passes and "a_b"
    // does not.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9-]*$"));
    return form.match(token).hasMatch();
}

bool TRecordingChannel::Publish(const QString &topic, const QByteArray &payload, int qos)
{
    std::lock_guard guard(FLock);
    // One line per message, as "topic payload qos", which lets a test check all three with a
    // single string.
    FPublished << topic + u' ' + QString::fromUtf8(payload) + u' ' + QString::number(qos);
    return true;
}

void TRecordingChannel::Subscribe(const QStringList &topics, int qos)
{
    std::lock_guard guard(FLock);
    for (const QString &topic : topics)
        FSubscribed << topic + u' ' + QString::number(qos);
}

QStringList TRecordingChannel::Published() const
{
    std::lock_guard guard(FLock);
    return FPublished;
}

QStringList TRecordingChannel::Subscribed() const
{
    std::lock_guard guard(FLock);
    return FSubscribed;
}

void SessionTest::SetUp()
{
    TGlobalApi::Reset();
    TLegacyServerSettings::ClearOverrides();
    IPushChannel::Register(nullptr);
    ShopPlatformServices().Clear();
    top = std::make_shared<TSessionPlatform>(QStringLiteral("Top"));
    pdd = std::make_shared<TSessionPlatform>(QStringLiteral("Pdd"));
    ShopPlatformServices().Register(top);
    ShopPlatformServices().Register(pdd);
    THttpPool::Shared().SetDefaultTimeoutMs(5000);
    // The override below needs the running simulator's address, so the start comes first and a
    // failed one ends the setup here.
    ASSERT_NE(legacy.Start(), 0);
    TLegacyServerSettings::SetOverride(QStringLiteral("LegacyServerUrls"), legacy.BaseUrl());
}

void SessionTest::TearDown()
{
    legacy.Stop();
    ShopPlatformServices().Clear();
    IPushChannel::Register(nullptr);
    TLegacyServerSettings::ClearOverrides();
    TGlobalApi::Reset();
}

IShopItemPtr SessionTest::Shop(const QString &kind, const QString &nick)
{
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(kind);
    // An unregistered marketplace gives nullptr just like an unknown account, so callers have one
    // case to check.
    return platform ? platform->GetShopService()->ByPlatformAccount(nick) : nullptr;
}

void SessionTest::UseSeededAccount()
{
    TGlobalApi::SetTopUid(QString::fromLatin1(TLegacySim::UserId));
    TGlobalApi::SetTopPwd(QString::fromLatin1(TLegacySim::Password));
    TGlobalApi::SetBoardCode(QStringLiteral("BOARD-1"));
    TGlobalApi::SetBoardName(QStringLiteral("Board One"));
    TGlobalApi::SetDiskCode(QStringLiteral("DISK-1"));
    TGlobalApi::SetDiskName(QStringLiteral("Disk One"));
}

bool WaitForCondition(const std::function<bool()> &ready, int timeoutMs)
{
    return WaitUntil(ready, timeoutMs);
}
