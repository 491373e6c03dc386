/*
 * Exercises the poller that lets one client at a time download orders. The leadership and the
 * waiting place for a manual download are rows whose type_id holds a time in seconds and whose val
 * holds a client id; a released row has 0 and an empty text. Tests claim, confirm, refresh and
 * release these rows through several pollers, with wrapping providers that place a rival's claim
 * at an exact moment. Two separate times are moved by hand: Now for the times in the rows, and a
 * manual clock for sleeps and timers. The last tests need no database and cover enabling, status
 * display and client ids.
 */
#include "poller_test_support.h"

#include "data/schema_test_support.h"
#include "data/query/aq_api.h"
#include "platform/helpers/ini_api.h"
#include "platform/session/progress_view.h"
#include "platform/model/shop_exception.h"
#include "runtime/clock.h"
#include "runtime/main_thread.h"
#include "runtime/workers.h"
#include "server/vlm_helper.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <thread>

#include <gtest/gtest.h>

namespace {

const QString Leader = QStringLiteral("active_client");
const QString Slot = QStringLiteral("manual_client");

// Counts the raises of a signal while it lives.
class TSignalCount {
public:
    // The handler captures this, so the wait is cleared in the destructor. FCount must stay
    // declared before FHandle: members are initialised in that order, and the counter has to exist
    // once the handler is registered.
    explicit TSignalCount(const QString &name)
        : FHandle(Workers().Wait(name, [this](TJob &) { ++FCount; }))
    {
    }
    ~TSignalCount() { Workers().ClearJob(FHandle, true); }
    int Count() const { return FCount.load(); }

private:
    std::atomic<int> FCount{0};
    qint64 FHandle;
};

// The code and message of the domain error a call raises.
template <class F>
std::pair<int, QString> ShopErrorOf(F call)
{
    // A call that raises nothing yields code 0 and an empty message. Exceptions of other types
    // pass through and fail the calling test.
    try {
        call();
    } catch (const EShopException &e) {
        return {e.Code(), e.Message()};
    }
    return {0, QString()};
}

using OrderPollerTest = OrderPollerDbTest;
VELMORA_DB_TEST_SUITE(OrderPollerTest);

TEST_P(OrderPollerTest, TheFirstCheckOfAnEmptyTableInsertsTheLeaderRowAtTheServerTime)
{
    TOrderPoller &a = Poller(ClientA);
    EXPECT_TRUE(a.TryStartPoller(&Dm()));
    const auto rows = Rows(Leader);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].TypeId, Start);
    EXPECT_EQ(rows[0].Val, ClientA);
    EXPECT_EQ(a.ActiveSyncRecordId(), rows[0].Id);
    EXPECT_EQ(a.ActiveClientId(), ClientA);
    EXPECT_EQ(a.DescribeActiveClient(), QStringLiteral("用户 userA 正在 192.168.1.11(公网IP:60.1.1.1)的主机上同步(进程ID 111)"));
}

TEST_P(OrderPollerTest, WithoutATestClockTheDatabaseClockDecidesTheSilence)
{
    TOrderPoller &a = Poller(ClientA);
    // An empty function takes the test's time away, so the heartbeat comes from the database's own
    // clock and is compared with seconds since 1970, give or take 5.
    a.SetServerClock({});
    ASSERT_TRUE(a.TryStartPoller(&Dm()));
    const QString nowSql =
        QStringLiteral("select ") + Dialect().SecondsBetween(QStringLiteral("'1970-01-01 00:00:00'"), Dialect().Now());
    const qint64 dbNow = Dm().QueryValue(nowSql).toLongLong();
    EXPECT_NEAR(double(Rows(Leader)[0].TypeId), double(dbNow), 5.0);

    TOrderPoller &c = Poller(ClientC);
    c.SetServerClock({});
    // Backdating the row stands in for waiting. The two shifts add up: 30 seconds is below the
    // limit of 90, and 30 + 300 = 330 is above it.
    Exec(QStringLiteral("update top_attrs set type_id=type_id-30"));
    EXPECT_FALSE(c.TryStartPoller(&Dm())) << "30 s of silence by the database's clock";
    Exec(QStringLiteral("update top_attrs set type_id=type_id-300"));
    EXPECT_TRUE(c.TryStartPoller(&Dm())) << "330 s of silence";
}

struct TSilenceCase {
    const char *name;
    // Null stands for a row that has been released and names nobody.
    QString holder;
    qint64 age;       // seconds since the heartbeat
    // True puts process 112 on the list of running processes. It matters where the holder is on
    // this PC; a client on another PC is judged by its silence.
    bool holderAlive;
    // Whether ClientA's claim is expected to succeed.
    bool taken;
};
// The 89 and 90 second cases pin the limit: 90 itself already counts as silent. On the same PC, 5
// seconds are enough if the process is gone. ReleasedRow takes Start as its age, so the stored
// time becomes Start - Start = 0, as after a release.
const TSilenceCase SilenceCases[] = {
    {"OtherPcSilent89s", ClientB, 89, true, false},
    {"OtherPcSilent90s", ClientB, 90, true, true},
    {"OtherPcSilentLong", ClientB, 5000, true, true},
    {"SamePcOtherProcessRunning", ClientA2, 5, true, false},
    {"SamePcOtherProcessGone", ClientA2, 5, false, true},
    {"ThisProcessItself", ClientA, 5, true, true},
    {"ReleasedRow", QString(), PollerFixture::Start, false, true},
};
class LeaderSilenceTest : public DbCaseTest<TSilenceCase>, public PollerFixture {
protected:
    void SetUp() override
    {
        DbCaseTest::SetUp();
        if (!IsSkipped())
            UpgradeTo(Db(), ShippedTable(QStringLiteral("top_attrs")));
    }
    // The pollers go first and their remaining jobs are run out before the base class takes its
    // turn, so that no job of theirs is left to use the database afterwards.
    void TearDown() override
    {
        ReleasePollers();
        DrainWorkers();
        DbCaseTest::TearDown();
    }
};
VELMORA_DB_CASE_SUITE(LeaderSilenceTest, TSilenceCase, SilenceCases);

TEST_P(LeaderSilenceTest, ALeaderIsTakenOverOnlyAfter90sOfSilenceOrWhenItsProcessIsGone)
{
    const TSilenceCase &c = TestCase();
    // The row is written directly, as if the holder had sent its last heartbeat c.age seconds
    // before Start. A null holder is passed as an empty text, which is what a released row
    // carries.
    Dm().ExecuteSQL(QStringLiteral("insert into top_attrs (src_table,src_key,type_id,val) "
                                   "values ('order_sync','active_client',:t,:v)"),
                    TIsolationLevel::ilUnspecified,
                    {{QStringLiteral(":t"), Start - c.age}, {QStringLiteral(":v"), c.holder.isNull() ? QStringLiteral("") : c.holder}});
    if (c.holderAlive)
        AlivePids << 112;
    TManualClock clock;
    TClockOverride over(clock);
    TOrderPoller &a = PollerFixture::Poller(ClientA, Dialect().Kind());
    EXPECT_EQ(a.TryStartPoller(&Dm()), c.taken);
    const QVariantList row =
        Dm().QueryValues(QStringLiteral("select type_id,val from top_attrs where src_key='active_client'"));
    // A refused claim must leave both the name and the time as they were, and the poller then
    // reports the holder and no record id. A successful one rewrites the same row with ClientA and
    // Start.
    EXPECT_EQ(row[1].toString(), c.taken ? ClientA : c.holder);
    EXPECT_EQ(row[0].toLongLong(), c.taken ? Start : Start - c.age);
    EXPECT_EQ(a.ActiveClientId(), c.taken ? ClientA : c.holder);
    EXPECT_EQ(a.ActiveSyncRecordId() > 0, c.taken);
}

// Runs a rival client's statement right before this client's insertion, as a client on another PC would.
class TRivalProvider : public IDBProvider {
public:
    TRivalProvider(IDBProvider &db, std::function<void()> rival) : FDb(db), FRival(std::move(rival)) {}
    TDataSetPtr NewDataSet(const QString &sql, const TDbParams &params, TDataSetPtr reuse) override
    {
        // The callback is moved out and the member cleared before the call, so the rival runs
        // once, before the first insertion, and an insertion made during the call cannot start it
        // again. The match is case-sensitive: the statement has to begin with a lower-case insert.
        if (FRival && sql.startsWith(QStringLiteral("insert"))) {
            auto rival = std::move(FRival);
            FRival = nullptr;
            rival();
        }
        return FDb.NewDataSet(sql, params, std::move(reuse));
    }
    QVariant QueryValue(const QString &sql, const TDbParams &params) override { return FDb.QueryValue(sql, params); }
    void ReleaseDataSet(TDataSetPtr &dataSet) override { FDb.ReleaseDataSet(dataSet); }
    int ExecuteSQL(const QString &sql, TIsolationLevel level, const TDbParams &params) override
    {
        // The same hook as in NewDataSet, so the rival gets in first whether the insertion is run
        // as a query or as a plain statement. Whichever comes first uses up the callback.
        if (FRival && sql.startsWith(QStringLiteral("insert"))) {
            auto rival = std::move(FRival);
            FRival = nullptr;
            rival();
        }
        return FDb.ExecuteSQL(sql, level, params);
    }

private:
    IDBProvider &FDb;
    std::function<void()> FRival;
};

// A client on a connection of its own whose claim of the leader row stays uncommitted while another
// client's claim runs: the insertion is run in a transaction, then the rival is let go (told through
// rivalGo) and waited for (rivalDone) until it has ended or is held by this transaction's locks, and only
// then is the transaction committed.
class THeldClaimProvider : public IDBProvider {
public:
    THeldClaimProvider(TDbConnection &connection, std::function<void()> letRivalRun)
        : FConnection(connection), FLetRivalRun(std::move(letRivalRun))
    {
    }
    TDataSetPtr NewDataSet(const QString &sql, const TDbParams &params, TDataSetPtr reuse) override
    {
        TDataSetPtr out = reuse ? reuse : std::make_shared<TDataSet>();
        // Passing ilReadCommitted makes Held open a transaction for every query that comes this
        // way, claim or not. The rows are copied into out before the commit, so the caller does
        // not depend on the local query object.
        Held(sql, TIsolationLevel::ilReadCommitted, [&] {
            TAqApi q(FConnection);
            q.SetMaxRuns(1);
            q.SetSql(sql).Bind(params).Open();
            *out = q.Data();
            // Puts the result on its first row, which lets QueryValue test Eof and read field 0
            // without moving it.
            out->First();
        });
        return out;
    }
    QVariant QueryValue(const QString &sql, const TDbParams &params) override
    {
        TDataSetPtr ds = NewDataSet(sql, params, nullptr);
        // A query without rows gives an invalid QVariant instead of an error.
        return ds->Eof() ? QVariant() : ds->Field(0).Value();
    }
    void ReleaseDataSet(TDataSetPtr &dataSet) override { dataSet.reset(); }
    int ExecuteSQL(const QString &sql, TIsolationLevel level, const TDbParams &params) override
    {
        int rows = 0;
        Held(sql, level, [&] {
            TAqApi q(FConnection);
            q.SetMaxRuns(1);
            rows = q.SetSql(sql).Bind(params).ExecSql();
        });
        return rows;
    }

private:
    // Runs a statement in one of three ways. One that is no claim and names no isolation level
    // runs without a transaction here. One that names a level gets a transaction at that level. A
    // claim always gets a transaction, read committed if no level is named, and the callback runs
    // between the statement and the commit.
    void Held(const QString &sql, TIsolationLevel level, const std::function<void()> &run)
    {
        // Just the insertion of the leader row counts as a claim, and just while the callback is
        // unused. An insertion for the manual slot does not contain active_client and passes
        // without a pause.
        const bool claim = FLetRivalRun && sql.startsWith(QStringLiteral("insert")) && sql.contains(QStringLiteral("active_client"));
        if (!claim && level == TIsolationLevel::ilUnspecified) {
            run();
            return;
        }
        TDbTransaction transaction(FConnection, level == TIsolationLevel::ilUnspecified ? TIsolationLevel::ilReadCommitted : level);
        run();
        if (claim) {
            // Cleared before the call, so a later claim through this provider commits at once.
            auto let = std::move(FLetRivalRun);
            FLetRivalRun = nullptr;
            let();
        }
        // Not reached if the statement or the callback throws.
        transaction.Commit();
    }

    TDbConnection &FConnection;
    // One callback does both parts: it lets the rival go and returns when the transaction may be
    // committed. If empty, the provider is a plain one on its own connection.
    std::function<void()> FLetRivalRun;
};

TEST_P(OrderPollerTest, OfTwoClaimsOfAnEmptyTableTheFirstWinsAndTheOtherLeavesNoRow)
{
    // A claims at Start. With Start - 1 the times differ, so the rows do not collide by their time
    // and A has to notice the earlier claim; with Start both claims carry the same second.
    for (const qint64 rivalTime : {Start - 1, Start}) {  // an earlier second, and the very same second
        SCOPED_TRACE(rivalTime);
        Exec(QStringLiteral("delete from top_attrs"));
        TOrderPoller &a = Poller(ClientA);
        // The rival's row is written through the fixture, not through this provider, at the moment
        // A has found the table empty and is about to insert.
        TRivalProvider racing(Dm(), [&] { InsertRow(Leader, rivalTime, ClientC); });
        EXPECT_FALSE(a.TryStartPoller(&racing));
        const auto rows = Rows(Leader);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].Val, ClientC);
        EXPECT_EQ(a.ActiveClientId(), ClientC);
        EXPECT_EQ(a.ActiveSyncRecordId(), 0);
    }
}

// Two PCs find the table empty at the same moment, each on its own connection, in different seconds (so the
// unique key of key and time does not stand between their rows): C's claim is still uncommitted when A
// claims. Only one of them may lead; the other leaves no row behind.
TEST_P(OrderPollerTest, TwoPcsClaimingAnEmptyTableOnTwoConnectionsNeverBothLead)
{
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Exec(QStringLiteral("delete from top_attrs"));
        TOrderPoller &a = Poller(ClientA);
        a.SetServerClock([this] { return Now.load() + 1; });
        TOrderPoller &c = Poller(ClientC);
        std::atomic<int> stage{0};  // 1: C's claim is held open, 2: A has ended
        std::atomic<bool> cWon{false};
        std::atomic<bool> cRaised{false};
        std::thread other([&] {
            // Opened on the thread that uses it, so C's transaction is separate from the
            // connection A claims on.
            const std::unique_ptr<TDbConnection> connection = OpenConnection();
            THeldClaimProvider held(*connection, [&] {
                stage = 1;
                // A either ends by itself or waits for this transaction's locks (SQLite's writer lock).
                WaitUntil([&] { return stage.load() == 2; }, 1000, false);
            });
            try {
                cWon = c.TryStartPoller(&held);
            } catch (const std::exception &e) {
                cRaised = true;
                ADD_FAILURE() << e.what();
            }
        });
        // A must not claim before C's row is inserted and still uncommitted, or the two claims
        // would merely run one after the other.
        ASSERT_TRUE(WaitUntil([&] { return stage.load() == 1; }, 20000, false));
        bool aWon = false;
        try {
            aWon = a.TryStartPoller(&Dm());
        } catch (const EDatabaseError &e) {
            ADD_FAILURE() << "A: " << e.what();
        }
        // Set before the join, since C's thread may still be waiting for it inside the callback.
        stage = 2;
        other.join();
        EXPECT_FALSE(cRaised.load());
        EXPECT_NE(aWon, cWon.load()) << "exactly one of the two leads";
        const auto rows = Rows(Leader);
        ASSERT_EQ(rows.size(), 1u) << "the losing claim leaves no row";
        EXPECT_EQ(rows[0].Val, aWon ? ClientA : ClientC);
        // The loser keeps record id 0 but knows the winner's id, so the checks hold whichever of
        // the two came out ahead.
        EXPECT_EQ((aWon ? a : c).ActiveSyncRecordId(), rows[0].Id);
        EXPECT_EQ((aWon ? c : a).ActiveSyncRecordId(), 0);
        EXPECT_EQ((aWon ? c : a).ActiveClientId(), aWon ? ClientA : ClientC);
        (aWon ? a : c).StopPoller(&Dm());
        DrainWorkers();
        ReleasePollers();
    }
}

TEST_P(OrderPollerTest, ALeadIsConfirmedInsideATransactionOnlyWhileTheRowIsStillThisClients)
{
    TOrderPoller &a = Leading(ClientA);
    {
        TDbTransaction page(Db());
        EXPECT_TRUE(a.ConfirmLead(Db()));
        page.Commit();
    }
    if (IsPostgres()) {
        // While A's page holds its confirmed row, another PC's take-over waits for A's commit.
        TOrderPoller &c = Poller(ClientC);
        // After 200 seconds without a heartbeat C is entitled to the row, so the open page
        // transaction is what holds it back.
        Now += 200;
        TDbTransaction page(Db());
        ASSERT_TRUE(a.ConfirmLead(Db()));
        // The backend of the page's own connection, left out of the lock query below so that a
        // lock request still waiting belongs to another session.
        const int pid = Dm().QueryValue(QStringLiteral("SELECT pg_backend_pid()")).toInt();
        std::atomic<bool> taken{false};
        std::thread other([&] {
            const std::unique_ptr<TDbConnection> connection = OpenConnection();
            // Without a callback no statement is treated as a claim, so C's claim simply runs on a
            // second connection.
            THeldClaimProvider plain(*connection, {});
            taken = c.TryStartPoller(&plain);
        });
        // A third connection, because the first is inside the page's transaction and the second is
        // in use by C's thread.
        const std::unique_ptr<TDbConnection> watcher = OpenConnection();
        TAqApi waiting(*watcher);
        waiting.SetSql(QStringLiteral("SELECT count(*) FROM pg_locks l JOIN pg_stat_activity s ON s.pid = l.pid "
                                      "WHERE NOT l.granted AND s.pid <> :pid AND s.datname = current_database()"))
            .Bind(QStringLiteral(":pid"), pid);
        EXPECT_TRUE(WaitUntil([&] {
            waiting.Open();
            return waiting.Data().Field(0).AsInteger() > 0;
        }, 20000, false)) << "the take-over waits for the page";
        // Checked before the commit: C is known to be waiting by now, so a true here would mean
        // that the confirmed row did not hold.
        EXPECT_FALSE(taken.load());
        page.Commit();
        other.join();
        EXPECT_TRUE(taken.load()) << "and happens once the page is committed";
    } else {
        // Here the take-over runs when no page is open, so it has nothing to wait for.
        Now += 200;
        Leading(ClientC);
    }
    // Taken over: the next page is refused, and the log names the new leader.
    TDbTransaction page(Db());
    EXPECT_FALSE(a.ConfirmLead(Db()));
    // The refused confirmation also updates the poller's idea of who leads, from ClientA to
    // ClientC.
    EXPECT_EQ(a.ActiveClientId(), ClientC);
    EXPECT_FALSE(a.HoldsLead(&Dm()));
}

TEST_P(OrderPollerTest, StopWithoutALeadDoesNothing)
{
    TSignalCount stops(QStringLiteral("Order.Poll.Stop"));
    TOrderPoller &a = Poller(ClientA);
    a.StopPoller(&Dm());
    DrainWorkers();
    // Releasing nothing also announces nothing: no stop signal is raised and no row is created.
    EXPECT_EQ(stops.Count(), 0);
    EXPECT_TRUE(Rows(Leader).empty());
}

TEST_P(OrderPollerTest, StopReleasesTheRowReportsTheNewOrdersAndTheNextClientTakesOver)
{
    TSignalCount stops(QStringLiteral("Order.Poll.Stop"));
    TOrderPoller &a = Poller(ClientA);
    ASSERT_TRUE(a.StartPoller(&Dm(), nullptr, 60000));
    // Counts add up over the run: 4 + 3 gives the 7 in the completion text.
    a.AddInserted(4);
    a.AddInserted(3);
    a.StopPoller(&Dm());
    DrainWorkers();
    const auto rows = Rows(Leader);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].TypeId, 0);
    EXPECT_EQ(rows[0].Val, QString());
    EXPECT_EQ(a.ActiveSyncRecordId(), 0);
    EXPECT_EQ(stops.Count(), 1);
    EXPECT_EQ(a.LastHint(), QStringLiteral("本次同步完成，本次同步订单共下载新订单 7条，下次计划同步时间:%1.")
                                .arg(a.NextTime().ToString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
    EXPECT_NE(a.TimerJob(), 0) << "re-armed with the default 3 minutes";
    // TDateTime values are in days, so 5.0 / 86400 allows a difference of five seconds around the
    // planned 180.
    EXPECT_NEAR(a.NextTime().Value(), TDateTime::Now().AddSeconds(180).Value(), 5.0 / 86400);
    EXPECT_FALSE(TIniApi().ReadString(QStringLiteral("RefreshTid"), QStringLiteral("LastUpdateTidTime")).isEmpty());

    TOrderPoller &c = Poller(ClientC);
    EXPECT_TRUE(c.TryStartPoller(&Dm()));
    EXPECT_EQ(Rows(Leader)[0].Val, ClientC);
}

TEST_P(OrderPollerTest, AnIntervalOfZeroLeavesTheTimerAndPlansTheNextRunNow)
{
    // The settings belong to the shared helper, not to this test. They are put back to an empty
    // object once the workers are drained, or later tests would run with an interval of 0.
    TVlmHelper::GetCurrent().SetServerSettings(TJson::Parse(QByteArray(R"({"Trade":{"Poller":{"Interval":"0"}}})")));
    TOrderPoller &a = Leading(ClientA);
    a.StopPoller(&Dm());
    DrainWorkers();
    TVlmHelper::GetCurrent().SetServerSettings(TJson::Object());
    EXPECT_EQ(a.TimerJob(), 0);
    EXPECT_NEAR(a.NextTime().Value(), TDateTime::Now().Value(), 5.0 / 86400);
}

TEST_P(OrderPollerTest, UpdatePollerCalledEverySecondWritesOneHeartbeatPerMinute)
{
    TManualClock clock;
    TClockOverride over(clock);
    TOrderPoller &a = Leading(ClientA);
    int writes = 0;
    qint64 last = Rows(Leader)[0].TypeId;
    for (int second = 1; second <= 150; ++second) {
        // Both times move together: the manual clock decides when a heartbeat is due, and Now
        // supplies the value written.
        clock.Advance(1000);
        ++Now;
        a.UpdatePoller(&Dm());
        const qint64 heartbeat = Rows(Leader)[0].TypeId;
        // Now differs in each second, so a changed time in the row means a write. In 150 seconds
        // there is room for two full minutes, hence two writes.
        if (heartbeat != last)
            ++writes;
        last = heartbeat;
    }
    EXPECT_EQ(writes, 2);
    a.UpdatePoller(nullptr);  // no provider: nothing, no failure
}

TEST_P(OrderPollerTest, ALeaderWaitingOnTheMarketplaceKeepsItsHeartbeatByItsTimer)
{
    TManualClock clock;
    TClockOverride over(clock);
    TOrderPoller &a = Poller(ClientA, true);
    ASSERT_TRUE(a.TryStartPoller(&Dm()));
    TOrderPoller &c = Poller(ClientC);
    // Two minutes in which the download calls no UpdatePoller (one long gateway wait after another).
    for (int step = 0; step < 4; ++step) {
        Now += 30;
        clock.Advance(TOrderPoller::HeartbeatIntervalMs);
        // The timer's run writes the heartbeat on a worker of its own.
        QElapsedTimer guard;
        guard.start();
        // Waits until the row shows this step's time before Now moves on. The guard measures real
        // time, which the manual clock does not touch, and ends the wait after ten seconds so that
        // a missing heartbeat fails the checks below and does not hang the test.
        while (Rows(Leader)[0].TypeId != Now.load() && guard.elapsed() < 10000)
            DrainWorkers();
    }
    EXPECT_FALSE(c.TryStartPoller(&Dm()));
    EXPECT_TRUE(a.HoldsLead(&Dm()));
}

TEST_P(OrderPollerTest, ALeaderWhoseRowWasTakenOverStopsAndLeavesTheNewLeadersRow)
{
    TOrderPoller &a = Leading(ClientA);
    Now += 200;
    Leading(ClientC);
    EXPECT_FALSE(a.HoldsLead(&Dm()));
    a.StopPoller(&Dm());
    DrainWorkers();
    const auto rows = Rows(Leader);
    ASSERT_EQ(rows.size(), 1u);
    // A's stop must release its own claim alone. C's name and its time, Start + 200, show that the
    // row was not reset to 0 and an empty name.
    EXPECT_EQ(rows[0].Val, ClientC);
    EXPECT_EQ(rows[0].TypeId, Start + 200);
}

// A clock that runs what the test asks at a given Sleep of the test thread.
class TScriptClock : public TManualClock {
public:
    std::function<void(int sleepNo)> OnSleep;
    void Sleep(qint64 ms) override
    {
        TManualClock::Sleep(ms);
        // Sleeps of worker threads are not numbered, so the numbers stay tied to the steps of the
        // test. FInside passes over sleeps made by the callback itself, which would otherwise call
        // it again and shift the count.
        if (OnSleep && IsMainThread() && !FInside) {
            FInside = true;
            OnSleep(++FSleeps);
            FInside = false;
        }
    }

private:
    // Counting starts once OnSleep is set, so sleeps during the preparation take no number and the
    // first one after it is 1.
    int FSleeps = 0;
    bool FInside = false;
};

TEST_P(OrderPollerTest, AManualDownloadWaitsInTheSlotUntilTheLeaderReleases)
{
    TScriptClock clock;
    TClockOverride over(clock);
    TOrderPoller &c = Leading(ClientC);
    TOrderPoller &a = Downloader(ClientA);
    clock.OnSleep = [&](int sleepNo) {
        if (sleepNo == 1) {  // the random wait before the read-back: A is named in the slot
            const auto slot = Rows(Slot);
            ASSERT_EQ(slot.size(), 1u);
            EXPECT_EQ(slot[0].Val, ClientA);
            EXPECT_NE(slot[0].TypeId, 0);
        }
        // By now A is past the read-back and waiting for the leader. C's release during this sleep
        // lets A's next try succeed well inside the 60 seconds.
        if (sleepNo == 4)
            c.StopPoller(&Dm());
    };
    EXPECT_TRUE(a.StartPoller(&Dm(), nullptr, 60000));
    EXPECT_EQ(Rows(Leader)[0].Val, ClientA);
    a.StopPoller(&Dm());
    const auto slot = Rows(Slot);
    ASSERT_EQ(slot.size(), 1u);
    // A's stop gives back the slot as well as the lead, and the emptied row stays in the table for
    // reuse.
    EXPECT_EQ(slot[0].TypeId, 0);
    EXPECT_EQ(slot[0].Val, QString());
}

TEST_P(OrderPollerTest, AWaitThatTimesOutRaisesMinus13AndFreesTheSlot)
{
    // Sleeping moves this clock but not Now, so the full minute passes without real waiting and
    // C's row does not grow old meanwhile.
    TManualClock clock;
    TClockOverride over(clock);
    Leading(ClientC);
    TOrderPoller &a = Downloader(ClientA);
    const auto [code, message] = ShopErrorOf([&] { a.StartPoller(&Dm(), nullptr, 60000); });
    EXPECT_EQ(code, -13);
    EXPECT_EQ(message, QStringLiteral("开启订单下载失败:") + TOrderPoller::DescribeClient(ClientC));
    EXPECT_GE(clock.Slept(), 60000);
    // Written as a loop so that it holds both for a slot row that was emptied and for no row at
    // all.
    for (const TCoordinationRow &row : Rows(Slot))
        EXPECT_NE(row.Val, ClientA);
    // Another client can wait now.
    TOrderPoller &b = Downloader(ClientB);
    // The message names the leader, not an occupied slot, so B did get the slot that A had given
    // up.
    EXPECT_EQ(ShopErrorOf([&] { b.StartPoller(&Dm(), nullptr, 3000); }).second,
              QStringLiteral("开启订单下载失败:") + TOrderPoller::DescribeClient(ClientC));
}

// A waiting window whose user presses cancel after a few seconds.
class TCancellingView : public TPlainProgressView {
public:
    void SetHint(const QString &text) override { Text = text; }
    // Says no twice and yes from the third question on. The counter is mutable because the method
    // is const.
    bool GetCanceled() const override { return ++FAsked >= 3; }
    QString Text;

private:
    mutable int FAsked = 0;
};

TEST_P(OrderPollerTest, AUserWhoCancelsTheWaitGetsMinus13AtOnce)
{
    TManualClock clock;
    TClockOverride over(clock);
    Leading(ClientC);
    TOrderPoller &a = Downloader(ClientA);
    TCancellingView view;
    const auto [code, message] = ShopErrorOf([&] { a.StartPoller(&Dm(), &view, 60000); });
    EXPECT_EQ(code, -13);
    // The user's cancel gives the same code as a timeout, so the short sleep, under 5 of the 60
    // seconds allowed, is what tells them apart.
    EXPECT_LT(clock.Slept(), 5000);
    EXPECT_EQ(view.Text, TOrderPoller::DescribeClient(ClientC) + QStringLiteral("\n,正在等待其下载完成，如果不想等待，请选择取消"));
}

TEST_P(OrderPollerTest, ASecondManualDownloadGetsMinus13EvenInAReusedSlot)
{
    // The slot row was used and released before: it is reused, not inserted.
    InsertRow(Slot, 0, QString());
    TScriptClock clock;
    TClockOverride over(clock);
    TOrderPoller &c = Leading(ClientC);
    TOrderPoller &a = Downloader(ClientA);
    TOrderPoller &b = Downloader(ClientB);
    std::pair<int, QString> second;
    // B's whole attempt runs inside A's second sleep, while A occupies the slot. Its own sleeps
    // are not numbered, so the next number, 3, is again a sleep of A, and C's release there lets A
    // finish.
    clock.OnSleep = [&](int sleepNo) {
        if (sleepNo == 2)  // A waits for the leader
            second = ShopErrorOf([&] { b.StartPoller(&Dm(), nullptr, 60000); });
        if (sleepNo == 3)
            c.StopPoller(&Dm());
    };
    EXPECT_TRUE(a.StartPoller(&Dm(), nullptr, 60000));
    EXPECT_EQ(second.first, -13);
    EXPECT_EQ(second.second, QStringLiteral("账号 userA 正在准备直接下载中，开启订单下载失败。"));
    const auto slot = Rows(Slot);
    ASSERT_EQ(slot.size(), 1u);
    // B's refusal has not touched A's name, and A keeps the slot while it leads, until its stop.
    EXPECT_EQ(slot[0].Val, ClientA);
}

TEST_P(OrderPollerTest, ASlotNamedLongerThanALeadersSilenceIsTakenOver)
{
    // 500 seconds is beyond the 90 that a leader may be silent, so B's entry no longer keeps
    // others out.
    InsertRow(Slot, Start - 500, ClientB);  // a client that went away while it waited
    TManualClock clock;
    TClockOverride over(clock);
    Leading(ClientC);
    TOrderPoller &a = Downloader(ClientA);
    // A still fails, but with the leader's name in the text: it got past the old slot entry and
    // then waited its 2 seconds for C.
    EXPECT_EQ(ShopErrorOf([&] { a.StartPoller(&Dm(), nullptr, 2000); }).second,
              QStringLiteral("开启订单下载失败:") + TOrderPoller::DescribeClient(ClientC));
}

} // namespace

// Enabling, the start-up switch and the coordination ids need no database.
namespace {

class TCountingPoller : public TOrderPoller {
public:
    using TOrderPoller::TOrderPoller;
    std::atomic<int> Runs{0};

protected:
    // Replaces the real run with a counter, which is why these tests need no database. The counter
    // is atomic because a run may happen on another thread.
    void Execute() override { ++Runs; }
};

void DrainPollers()
{
    // Events are handled at least once, even with no jobs about, and again for as long as jobs are
    // queued or running, since a job can leave work for the main thread.
    do {
        QCoreApplication::processEvents();
    } while (Workers().PendingCount() + Workers().RunningCount() > 0);
}

TEST(OrderPollerEnableTest, DisablesNestAndTheLastEnableStartsOneRun)
{
    TCountingPoller poller(QStringList{QStringLiteral("velmora")});
    EXPECT_TRUE(poller.Enabled());
    poller.Disable();
    poller.Disable();
    poller.Start();
    DrainPollers();
    EXPECT_EQ(poller.Runs.load(), 0) << "a disabled run skips its work";
    // Two Disable calls need two Enable calls. After this one the poller is still disabled, and
    // the run asked for by Start stays skipped.
    poller.Enable();
    DrainPollers();
    EXPECT_FALSE(poller.Enabled());
    EXPECT_EQ(poller.Runs.load(), 0);
    poller.Enable();
    DrainPollers();
    EXPECT_TRUE(poller.Enabled());
    EXPECT_EQ(poller.Runs.load(), 1);
    Workers().Signal(QStringLiteral("System.Login.Ok"));
    DrainPollers();
    Workers().Signal(QStringLiteral("Order.Poll.Start"));
    DrainPollers();
    // One run from the last Enable, one from the login signal and one from the start signal make
    // 3.
    EXPECT_EQ(poller.Runs.load(), 3);
    poller.WaitDone();
    EXPECT_EQ(TOrderPoller::Current(), &poller);
}

TEST(OrderPollerEnableTest, TheDisablePollSwitchStartsItDisabled)
{
    // Either prefix and any mix of case is accepted. The switch counts as a single Disable, so one
    // Enable undoes it.
    for (const char *argument : {"-DisablePoll", "/disablepoll", "--DISABLEPOLL"}) {
        TOrderPoller poller(QStringList{QStringLiteral("velmora"), QString::fromLatin1(argument)});
        EXPECT_FALSE(poller.Enabled()) << argument;
        poller.Enable();
        EXPECT_TRUE(poller.Enabled()) << argument;
    }
    TOrderPoller plain(QStringList{QStringLiteral("velmora"), QStringLiteral("DisablePoll")});
    EXPECT_TRUE(plain.Enabled()) << "a word without its - or / is no switch";
}

TEST(OrderPollerStatusTest, CallsWithin200msAreAbsorbedAndTheStoredValuesShown)
{
    TManualClock clock;
    TClockOverride over(clock);
    clock.Advance(1000);
    std::vector<std::pair<QString, int>> shown;
    // The sink is static and captures the local vector, so it has to be removed before the test
    // ends; a later status would otherwise write to a vector that is gone.
    TOrderPoller::SetStatusSink([&](const QString &hint, int progress) { shown.emplace_back(hint, progress); });
    TOrderPoller poller(QStringList{QStringLiteral("velmora")});
    poller.SetProgress(QStringLiteral("正在下载"), 10, false);
    // No time has passed since the first call, so this one asks for no display of its own but
    // still replaces the stored values. The display happens during the drain, which is why the
    // single entry shows 20 and not 10.
    poller.SetProgress(QStringLiteral("正在保存"), 20, false);
    DrainPollers();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], std::make_pair(QStringLiteral("正在保存"), 20));
    // 199 ms after the last display is still too early. One more millisecond makes 200, and the
    // next call is shown.
    clock.Advance(199);
    poller.SetProgress(QString(), 25, false);
    DrainPollers();
    EXPECT_EQ(shown.size(), 1u);
    clock.Advance(1);
    poller.SetProgress(QString(), 30, false);
    // The forced call is shown although no time has passed. It also changes what the call before
    // it displays: the sink gets the values stored when it runs, so shown[1] already has 0 and not
    // 30.
    poller.SetProgress(QStringLiteral("完成"), 0, true);
    DrainPollers();
    TOrderPoller::SetStatusSink({});
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[1], std::make_pair(QStringLiteral("完成"), 0)) << "an empty text keeps the last hint; force shows at once";
}

TEST(OrderPollerIdTest, TheIdCarriesUserAddressesAndProcessAndDescribesItself)
{
    const QString id = TOrderPoller::MakeClientId(QStringLiteral("张三"), QStringLiteral("111.2.3.4"),
                                                  QStringLiteral("192.168.1.5"), 4242);
    // The form is user@public#local.process. Dots inside the addresses become underscores, so the
    // one before 4242 marks the process number; DescribeClient turns the underscores back into
    // dots.
    EXPECT_EQ(id, QStringLiteral("张三@111_2_3_4#192_168_1_5.4242"));
    EXPECT_EQ(TOrderPoller::HostPart(id), QStringLiteral("111_2_3_4#192_168_1_5"));
    EXPECT_EQ(TOrderPoller::DescribeClient(id), QStringLiteral("用户 张三 正在 192.168.1.5(公网IP:111.2.3.4)的主机上同步(进程ID 4242)"));
}

} // namespace
