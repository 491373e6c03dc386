/*
 * Runs shop pollers of two client PCs, told apart by their IP, against one test database, and
 * checks which time windows each shop is polled over and what its lock row holds afterwards. A
 * probe poller records each window, and a script returns or throws the window's outcome. One
 * manual clock serves as both program and server time, so a lock grows old only when a test
 * advances it. The later tests cover the queue that pollers of different types share and the
 * freeing of pollers that are still at work.
 */
#include "tasks/shop_poller.h"

#include "data/query/database_provider.h"
#include "data/db_test.h"
#include "data/schema_test_support.h"
#include "poller_test_support.h"
#include "runtime/clock.h"
#include "support/plain_platform.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

const QString IpA = QStringLiteral("192.168.1.11");
const QString IpB = QStringLiteral("192.168.1.22");

struct TWindow {
    QString Account;
    TDateTime Start;
    TDateTime Stop;
};

// A poller whose windows are recorded and whose results a script gives (window number from 0).
class TProbePoller : public TShopPoller {
public:
    TProbePoller(TWorkers &pool, const QString &type, std::vector<IShopItemPtr> shops)
        : TShopPoller(pool), FShops(std::move(shops))
    {
        SetTypeIdent(type);
        SetName(type);
    }
    // Ends the jobs here, while the derived part still exists, because a running job uses Script,
    // Windows and the overrides below; the base destructor would come too late for them.
    ~TProbePoller() override
    {
        // Notes whether a run was still going on at destruction, then lifts the hold so that
        // RemoveJobs does not wait for a window that cannot end.
        if (DestroyedWhileRunning) {
            *DestroyedWhileRunning = Processing();
            Hold = false;
        }
        RemoveJobs();
    }

    // Gives the result of a window from its number and shop. The tests return 0 or more for a
    // window that is done, KeepLock or StopPolling to break off, or throw for a failure.
    std::function<int(int, const IShopItemPtr &)> Script = [](int, const IShopItemPtr &) { return 1; };
    // Has no lock of its own, so a test should read it only while the poller is held or after its
    // run has ended.
    std::vector<TWindow> Windows;
    std::atomic<int> Runs{0}, AfterPolls{0};
    std::atomic<bool> Hold{false};
    std::atomic<bool> *DestroyedWhileRunning = nullptr;

protected:
    std::vector<IShopItemPtr> GetShops() override { return FShops; }
    int PollShop(const IShopItemPtr &shop, const TDateTime &start, const TDateTime &stop) override
    {
        // Also leaves when the poller is terminated, so a held window cannot block the freeing of
        // its poller.
        while (Hold.load() && !Terminated())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Recorded before the script runs, so a window that throws is listed too. The number
        // passed on counts across shops and runs: it starts at 0 and does not restart with a new
        // run.
        Windows.push_back({shop->GetPlatformAccount(), start, stop});
        return Script(int(Windows.size()) - 1, shop);
    }
    void BeforePoll() override
    {
        TShopPoller::BeforePoll();
        // Counted after the base step, so Runs stays at 0 until that step has returned.
        ++Runs;
    }
    void AfterPoll() override
    {
        // Counted before the base step, so a test that sees the new value may still be ahead of
        // the end of the job. Run therefore waits for the pool as well.
        ++AfterPolls;
        TShopPoller::AfterPoll();
    }

private:
    std::vector<IShopItemPtr> FShops;
};

struct TSyncRow {
    qint64 Id = 0;
    QString LockIp;
    int Ttl = 0;
    TDateTime LastStart;
    TDateTime LastStop;
    QString LastError;
};

class ShopPollerTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedTable(QStringLiteral("top_syncs")));
        // The clock is installed for the whole program, so TearDown must take it out before this
        // fixture's member is destroyed.
        TClock::Install(&FClock);
        FPlatform = std::make_shared<TPlainPlatform>(QStringLiteral("Top"));
        for (int i = 0; i < 3; ++i) {
            IShopItemPtr shop = FPlatform->GetShopService()->Add();
            shop->SetId(100 + i);
            shop->SetPlatformAccount(QStringLiteral("店铺%1").arg(i));
            shop->SetIsClient(true);
            FShops.push_back(shop);
        }
        FClientA = std::make_unique<TDatabaseProviders>([this] { return Settings(); });
        FClientB = std::make_unique<TDatabaseProviders>([this] { return Settings(); });
    }
    void TearDown() override
    {
        // The pollers go first because they hold plain pointers to the database providers freed
        // next. After a skipped SetUp the vector is empty and the pointers are null, so these
        // steps do nothing.
        FPollers.clear();
        FClientA.reset();
        FClientB.reset();
        TClock::Install(nullptr);
        DbTest::TearDown();
    }

    // A poller of the client at ip; each client has database workers of its own.
    TProbePoller &Poller(const QString &ip, std::vector<IShopItemPtr> shops = {}, const QString &type = QStringLiteral("BuyerAddr"))
    {
        FPollers.push_back(NewPoller(ip, std::move(shops), type));
        return *FPollers.back();
    }
    // The caller owns the result, which lets a test hand it to TBackgroundTasks instead of
    // FPollers. An empty shop list stands for all three fixture shops, so a poller without shops
    // cannot be made here. An address other than IpA gets the second client's database.
    std::unique_ptr<TProbePoller> NewPoller(const QString &ip, std::vector<IShopItemPtr> shops, const QString &type)
    {
        auto poller = std::make_unique<TProbePoller>(FPool, type, shops.empty() ? FShops : shops);
        poller->SetSourceIp(ip);
        poller->SetDialect(Dialect().Kind());
        poller->SetDatabase(ip == IpA ? FClientA.get() : FClientB.get());
        poller->SetServerClock([this] { return TDateTime::FromQDateTime(FClock.Now()); });
        return poller;
    }
    void Run(TProbePoller &poller)
    {
        // The count is taken before Start, because a poller may be run several times in one test
        // and an old AfterPoll must not pass for the new one.
        const int before = poller.AfterPolls.load();
        poller.Start();
        // WaitUntil handles this thread's queued calls meanwhile; the run needs that, as its shop
        // list is fetched on this thread.
        ASSERT_TRUE(WaitUntil([&] { return poller.AfterPolls.load() > before && FPool.RunningCount() == 0; }));
    }
    // Returns every row of the account across all poller types, so a check of the size also shows
    // a duplicate lock row.
    std::vector<TSyncRow> Rows(const QString &account)
    {
        TDataSetPtr ds = Dm().NewDataSet(QStringLiteral("select top_syncs_id,lock_ip,lock_ttl,last_start,last_stop,last_error "
                                                        "from top_syncs where seller_nick=:n order by top_syncs_id"),
                                         {{QStringLiteral(":n"), account}});
        std::vector<TSyncRow> rows;
        for (; !ds->Eof(); ds->Next())
            rows.push_back({ds->Field(0).AsInt64(), ds->Field(1).AsString(), ds->Field(2).AsInteger(),
                            TSqlDialect::DateTimeFromDb(ds->Field(3).Value()),
                            TSqlDialect::DateTimeFromDb(ds->Field(4).Value()), ds->Field(5).AsString()});
        return rows;
    }
    TDateTime Now() const { return TDateTime::FromQDateTime(FClock.Now()); }
    // Moves the server clock of the pollers too, since it reads FClock.
    void Advance(int seconds) { FClock.SetNow(FClock.Now().addSecs(seconds)); }

    TManualClock FClock{QDateTime(QDate(2026, 3, 10), QTime(12, 0))};
    // More than one thread, so the pollers of both clients can run at the same time.
    TWorkers FPool{4};
    std::shared_ptr<TPlainPlatform> FPlatform;
    std::vector<IShopItemPtr> FShops;
    std::unique_ptr<TDatabaseProviders> FClientA, FClientB;
    std::vector<std::unique_ptr<TProbePoller>> FPollers;
};

TEST_P(ShopPollerTest, AFirstPollCoversFiveDaysInWindowsOfOneDayAndFreesTheShop)
{
    TProbePoller &poller = Poller(IpA, {FShops[0]});
    Run(poller);
    ASSERT_EQ(poller.Windows.size(), 5u);
    const TDateTime stop = Now();
    for (int i = 0; i < 5; ++i) {
        // Window 0 starts 5 * 86400 = 432000 s before now and window 4 starts 86400 s before it.
        // Each is one day long, so they join without a gap.
        EXPECT_EQ(poller.Windows[i].Start.SecondsTo(stop), (5 - i) * 86400) << i;
        EXPECT_EQ(poller.Windows[i].Start.SecondsTo(poller.Windows[i].Stop), 86400) << i;
    }
    const std::vector<TSyncRow> rows = Rows(QStringLiteral("店铺0"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].LockIp, QString());
    EXPECT_EQ(rows[0].Ttl, 0);
    EXPECT_EQ(rows[0].LastStop.ToString(), stop.ToString());
    // The recorded start is that of the whole run, not of its last window.
    EXPECT_EQ(rows[0].LastStart.ToString(), stop.AddDays(-5).ToString());
    EXPECT_EQ(poller.TTL(), 60u);
    EXPECT_EQ(poller.TimeInterval(), 86400u);

    // Polled up to now: a second run at the same second polls nothing and keeps the position.
    Run(poller);
    EXPECT_EQ(poller.Windows.size(), 5u);
    EXPECT_EQ(Rows(QStringLiteral("店铺0"))[0].LastStop.ToString(), stop.ToString());

    // Ten minutes later only the ten minutes are polled, and the look-back never passes five days.
    Advance(600);
    Run(poller);
    ASSERT_EQ(poller.Windows.size(), 6u);
    // Only 600 s have passed since the recorded stop, less than a day, so there is one short
    // window.
    EXPECT_EQ(poller.Windows[5].Start.SecondsTo(poller.Windows[5].Stop), 600);
    Advance(10 * 86400);
    Run(poller);
    // The position is now ten days old, but the start is held at five days before now. That gives
    // five more windows, 6 + 5 = 11, and the older five days are skipped.
    ASSERT_EQ(poller.Windows.size(), 11u);
    EXPECT_EQ(poller.Windows[6].Start.SecondsTo(Now()), 5 * 86400);
}

TEST_P(ShopPollerTest, ALockHeldOnOneConnectionKeepsTheOtherClientOutUntilItsTimeToLiveEnds)
{
    TProbePoller &a = Poller(IpA, {FShops[0]});
    a.Script = [](int, const IShopItemPtr &) { return TShopPoller::KeepLock; };
    Run(a);
    // KeepLock ends the run after its first window and leaves both the lock and the unset position
    // in the row.
    ASSERT_EQ(a.Windows.size(), 1u);
    std::vector<TSyncRow> rows = Rows(QStringLiteral("店铺0"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].LockIp, IpA);
    EXPECT_FALSE(rows[0].LastStop.IsSet());

    // B, on a connection of its own, finds the fresh lock: no window, and its attempt leaves no row.
    TProbePoller &b = Poller(IpB, {FShops[0]});
    // 30 s is half of the 60 s time-to-live, so the lock still counts.
    Advance(30);
    Run(b);
    EXPECT_TRUE(b.Windows.empty());
    rows = Rows(QStringLiteral("店铺0"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].LockIp, IpA);

    // A takes its own lock again before it expires.
    a.Script = [](int, const IShopItemPtr &) { return 0; };
    Run(a);
    // The first run recorded no position, so this one covers the full five days again: 1 + 5 = 6
    // windows.
    EXPECT_EQ(a.Windows.size(), 6u);
    EXPECT_EQ(Rows(QStringLiteral("店铺0"))[0].LockIp, QString());

    // A keeps the lock in its second window and dies: the position stays where the run began, and after
    // the time-to-live since the last renewal B takes over from there.
    const TDateTime recorded = Rows(QStringLiteral("店铺0"))[0].LastStop;
    // Numbers 0 to 5 were used by the earlier runs. Window 6 is thus the first of this run and
    // succeeds, and window 7 keeps the lock.
    a.Script = [](int i, const IShopItemPtr &) { return i == 6 ? 0 : TShopPoller::KeepLock; };
    Advance(2 * 86400);
    Run(a);
    ASSERT_EQ(a.Windows.size(), 8u);
    // Window 6 was polled, yet the position did not move: a run that keeps its lock records no
    // progress, so whoever takes over polls that window again.
    EXPECT_EQ(Rows(QStringLiteral("店铺0"))[0].LastStop.ToString(), recorded.ToString());
    EXPECT_EQ(Rows(QStringLiteral("店铺0"))[0].LockIp, IpA);
    // The clock stood still during A's run, so the lock is 59 s old here and 61 s old after the
    // next step, on either side of the 60 s limit.
    Advance(59);
    Run(b);
    EXPECT_TRUE(b.Windows.empty());
    Advance(2);
    Run(b);
    ASSERT_FALSE(b.Windows.empty());
    EXPECT_EQ(b.Windows[0].Start.ToString(), recorded.ToString());
    EXPECT_EQ(Rows(QStringLiteral("店铺0"))[0].LockIp, QString());
    EXPECT_EQ(Rows(QStringLiteral("店铺0")).size(), 1u);
}

TEST_P(ShopPollerTest, TwoClientsPollingTogetherShareTheShopsOnePollerPerShop)
{
    std::vector<IShopItemPtr> shops;
    for (int i = 0; i < 8; ++i) {
        IShopItemPtr shop = FPlatform->GetShopService()->Add();
        shop->SetId(200 + i);
        shop->SetPlatformAccount(QStringLiteral("race%1").arg(i));
        shop->SetIsClient(true);
        shops.push_back(shop);
    }
    // Both are woken at once; whichever order the queue and the lock rows give, no shop is polled twice.
    TProbePoller &a = Poller(IpA, shops, QStringLiteral("SkuChanges"));
    // Both pollers have the same type and shops, so they compete for the same lock rows.
    TProbePoller &b = Poller(IpB, shops, QStringLiteral("SkuChanges"));
    a.Script = b.Script = [](int, const IShopItemPtr &) {
        // The short sleep stretches each window, so that the two runs are more likely to overlap.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return 0;
    };
    std::thread other([&] { b.Start(); });
    a.Start();
    // Joined before this thread handles any queued call, so Start must return without waiting for
    // this thread.
    other.join();
    ASSERT_TRUE(WaitUntil([&] { return a.AfterPolls.load() >= 1 && b.AfterPolls.load() >= 1 && FPool.RunningCount() == 0
                                       && FPool.PendingCount() == 0; }));
    // Whatever the interleaving, every shop was polled by exactly one of them, over its five windows.
    for (const IShopItemPtr &shop : shops) {
        // The sum over both clients must be 5: 10 would mean that both polled the shop, 0 that
        // neither did. A client that reaches a shop after the other has freed it finds the
        // position already at now, as the clock stands still, and has no window left.
        int windows = 0;
        for (const TProbePoller *p : {&a, &b})
            for (const TWindow &w : p->Windows)
                windows += w.Account == shop->GetPlatformAccount();
        EXPECT_EQ(windows, 5) << shop->GetPlatformAccount().toStdString();
        EXPECT_EQ(Rows(shop->GetPlatformAccount()).size(), 1u);
    }
}

TEST_P(ShopPollerTest, StopAfterTheSecondWindowKeepsTheFirstAndPollsNoFurtherShop)
{
    TProbePoller &poller = Poller(IpA);
    poller.Script = [](int i, const IShopItemPtr &) { return i == 1 ? TShopPoller::StopPolling : 2; };
    Run(poller);
    ASSERT_EQ(poller.Windows.size(), 2u);
    // The stopping window, number 1, does not count as done, so the position is the end of window
    // 0. Unlike KeepLock, StopPolling saves that progress and frees the lock.
    EXPECT_EQ(Rows(QStringLiteral("店铺0"))[0].LastStop.ToString(), poller.Windows[0].Stop.ToString());
    EXPECT_EQ(Rows(QStringLiteral("店铺0"))[0].LockIp, QString());
    // Without a row the second shop was not even locked, so the stop ends the whole run and not
    // just the current shop.
    EXPECT_TRUE(Rows(QStringLiteral("店铺1")).empty());
    EXPECT_EQ(poller.AfterPolls.load(), 1);
}

TEST_P(ShopPollerTest, AFailedWindowIsRecordedForItsShopAndTheNextShopIsPolled)
{
    TProbePoller &poller = Poller(IpA, {FShops[0], FShops[1]});
    poller.Script = [](int i, const IShopItemPtr &) -> int {
        // Window 2 is the third one of the first shop. The message holds quotes and Chinese text
        // to show that it reaches the column unchanged.
        if (i == 2)
            throw std::runtime_error("数据库错误 '中文'");
        return 1;
    };
    Run(poller);
    const std::vector<TSyncRow> failed = Rows(QStringLiteral("店铺0"));
    EXPECT_EQ(failed[0].LastError, QStringLiteral("数据库错误 '中文'"));
    // Windows 0 and 1 are kept, so the next run would begin with the window that failed.
    EXPECT_EQ(failed[0].LastStop.ToString(), poller.Windows[2].Start.ToString());
    EXPECT_EQ(failed[0].LockIp, QString());
    // The failed window is in the list too: three for the first shop, then all five for the
    // second.
    EXPECT_EQ(poller.Windows.size(), 3u + 5u);
    EXPECT_EQ(Rows(QStringLiteral("店铺1"))[0].LastError, QString());
    EXPECT_EQ(Rows(QStringLiteral("店铺1"))[0].LastStop.ToString(), Now().ToString());
}

TEST_P(ShopPollerTest, AShopNotOfThisClientIsNotLocked)
{
    FShops[1]->SetIsClient(false);
    TProbePoller &poller = Poller(IpA);
    Run(poller);
    // Two of the three shops are left, with five windows each.
    EXPECT_EQ(poller.Windows.size(), 10u);
    EXPECT_TRUE(Rows(QStringLiteral("店铺1")).empty());
}

TEST_P(ShopPollerTest, QueuedPollersRunInsideTheFirstOnesJobAndAPausedOneDoesNotBlockThem)
{
    TProbePoller &first = Poller(IpA, {FShops[0]}, QStringLiteral("BuyerAddr"));
    TProbePoller &paused = Poller(IpA, {FShops[1]}, QStringLiteral("Aftersale"));
    TProbePoller &third = Poller(IpA, {FShops[2]}, QStringLiteral("TaobaoUrge"));
    first.Hold = true;
    first.Start();
    // Ensures that the first poller is inside its job before the others are started, so that they
    // have to queue behind it.
    ASSERT_TRUE(WaitUntil([&] { return first.Runs.load() == 1; }));
    paused.Start();
    // The queue counts the running poller as well, hence 2 here. Waiting before the third Start
    // fixes the order, with the paused poller ahead of the third.
    ASSERT_TRUE(WaitUntil([&] { return TShopPoller::QueuedPollers().size() == 2; }));
    third.Start();
    ASSERT_TRUE(WaitUntil([&] { return TShopPoller::QueuedPollers().size() == 3; }));
    EXPECT_EQ(first.Windows.size(), 0u);
    // Paused while the first is still held, so its turn cannot come before the pause takes effect.
    paused.Pause();
    first.Hold = false;
    ASSERT_TRUE(WaitUntil([&] { return third.AfterPolls.load() == 1; }));
    EXPECT_EQ(first.Windows.size(), 5u);
    EXPECT_TRUE(paused.Windows.empty());
    EXPECT_EQ(third.Windows.size(), 5u);
    // The paused poller leaves the queue too, although it polled nothing.
    EXPECT_TRUE(WaitUntil([&] { return TShopPoller::QueuedPollers().empty(); }));
    paused.Resume();
}

TEST_P(ShopPollerTest, FreeingAPollerThatWaitsForTheShopListOnTheUserInterfaceThreadDoesNotHang)
{
    TProbePoller &poller = Poller(IpA, {FShops[0]});
    poller.Start();
    // The run now waits for its shop list, queued to this thread, which is not handling its calls.
    ASSERT_TRUE(WaitUntil([&] { return poller.Processing(); }, 20000, false));
    // Gives the run time to go past the shop list by mistake; Runs would then no longer be 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(poller.Runs.load(), 0);
    // The program's end frees the tasks on this thread: the wait runs the queued call, the run ends.
    poller.RemoveJobs();
    EXPECT_FALSE(poller.Processing());
    // The run went through AfterPoll once, so it ended in the regular way and was not just cut
    // off.
    EXPECT_EQ(poller.AfterPolls.load(), 1);
}

TEST_P(ShopPollerTest, TheProgramsEndFreesAQueuedPollerOnlyAfterTheOtherPollersJobRunningItHasEnded)
{
    // The queued poller is registered (and so freed) first, but runs inside the leader's job.
    TBackgroundTasks::Initialize();
    std::atomic<bool> destroyedWhileRunning{false};
    // Register takes over the poller, so only a plain pointer is kept here. It must not be used
    // after Finalize.
    auto *queued = static_cast<TProbePoller *>(
        TBackgroundTasks::Register(NewPoller(IpA, {FShops[0]}, QStringLiteral("Aftersale"))));
    auto *leader = static_cast<TProbePoller *>(
        TBackgroundTasks::Register(NewPoller(IpA, {FShops[1]}, QStringLiteral("BuyerAddr"))));
    queued->DestroyedWhileRunning = &destroyedWhileRunning;
    leader->Hold = true;
    leader->Start();
    ASSERT_TRUE(WaitUntil([&] { return leader->Runs.load() == 1; }));
    // Holds the queued poller in its first window, so that its run is still going on when Finalize
    // begins. Nothing in the test lifts this hold: the window ends when the poller is terminated,
    // or in the destructor, which then reports the early destruction.
    queued->Hold = true;
    queued->Start();
    ASSERT_TRUE(WaitUntil([&] { return TShopPoller::QueuedPollers().size() == 2; }));
    leader->Hold = false;
    ASSERT_TRUE(WaitUntil([&] { return queued->Runs.load() == 1; }));
    // Two pollers are in progress but only one pool job runs.
    EXPECT_EQ(FPool.RunningCount(), 1) << "the queued poller runs in the leader's job";
    TBackgroundTasks::Finalize();
    // The flag is a local of the test, so it can still be read after the poller that wrote to it
    // is gone.
    EXPECT_FALSE(destroyedWhileRunning.load());
    EXPECT_EQ(FPool.RunningCount(), 0);
    EXPECT_TRUE(TShopPoller::QueuedPollers().empty());
}

VELMORA_DB_TEST_SUITE(ShopPollerTest);

} // namespace
