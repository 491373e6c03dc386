/*
 * Checks the per-identifier rate limiter against a clock moved by hand, so minutes of waiting pass
 * at once and waits can be compared to the millisecond. Identifiers are registered with a rate and
 * a mode, WaitNext books a moment and sleeps until it, and PeekStatus shows what was booked. The
 * fixture covers single-threaded behaviour. A second clock, whose sleep blocks on a gate, shows
 * that other callers can go on while one is waiting.
 */
#include "platform/helpers/flow_controler.h"

#include "runtime/clock.h"
#include "runtime/log.h"

#include <condition_variable>
#include <thread>

#include <gtest/gtest.h>

namespace {

class FlowTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The sink captures the fixture, so TearDown has to clear it before the members it writes
        // to are destroyed.
        TLog::SetLineSink([this](TLogLevel, const QString &line) {
            std::lock_guard lock(FLinesLock);
            FLines << line;
        });
    }
    void TearDown() override { TLog::SetLineSink(nullptr); }
    // Calls WaitNext and answers how long it slept.
    qint64 Call(const QString &ident)
    {
        // Slept is a running total over the clock's life, so one call's wait is the difference.
        const qint64 before = FClock.Slept();
        FControler.WaitNext(ident);
        return FClock.Slept() - before;
    }
    TManualClock FClock;
    // Must come after the clock it installs and before the controler, so the override is in place
    // for the controler's whole life.
    TClockOverride FUse{FClock};
    TSimpleFlowControler FControler;
    std::mutex FLinesLock;
    QStringList FLines;
};

// 60000 / 7 is 8571.4 and becomes 8572; rounding down would allow slightly more than the rate.
// 70000 calls a minute still keep 1 ms, and a rate of 0 is treated like 1.
TEST(FlowControlStatus, IntervalIsSixtyThousandDividedByTheRateRoundedUp)
{
    const std::pair<quint32, quint32> cases[] = {{15, 4000}, {7, 8572}, {120, 500}, {1, 60000}, {60000, 1},
                                                 {70000, 1}, {0, 60000}};
    for (const auto &[cpm, interval] : cases)
        EXPECT_EQ(TFlowControlStatus(cpm, TFlowControlMode::fcmAvg, 0).Interval(), interval) << cpm;
}

TEST_F(FlowTest, FirstCallNeverWaitsAndStartsTheWindow)
{
    FClock.Advance(12345);
    FControler.Register("PddOrderListGet", 15, TFlowControlMode::fcmAvg);
    FClock.Advance(1000);
    EXPECT_EQ(Call("PddOrderListGet"), 0);
    const auto status = FControler.PeekStatus("PddOrderListGet");
    ASSERT_TRUE(status);
    // 12345 + 1000: the window starts at the first call, not at registration.
    EXPECT_EQ(status->Current().Time, 13345u);
    EXPECT_EQ(status->Block().Time, 13345u);
    EXPECT_EQ(status->Total().Times, 1u);
}

TEST_F(FlowTest, AverageModeSpacesEveryCall)
{
    FControler.Register("PddDecrypt", 15, TFlowControlMode::fcmAvg);
    EXPECT_EQ(Call("PddDecrypt"), 0);
    const quint32 first = quint32(FClock.Ticks());
    FClock.Advance(1000);
    // Of the 4000 ms interval 1000 have already passed, so the remaining 3000 are slept.
    EXPECT_EQ(Call("PddDecrypt"), 3000);
    EXPECT_EQ(FControler.PeekStatus("PddDecrypt")->Current().Time, first + 4000);
    EXPECT_TRUE(FLines.contains("[流控] PddDecrypt 需要等待 3000 ms 才能执行下一次请求")) << FLines.join('\n').toStdString();
}

// The clock stands still during the first 120 calls, so the whole budget goes at one moment. Call
// 121 waits out the minute and opens a new block with a count of 1.
TEST_F(FlowTest, BurstModeLetsTheBudgetGoThenWaitsForTheWindowThenSpaces)
{
    FControler.Register("PddOrderListGet", 120, TFlowControlMode::fcmBurst);
    const quint32 start = quint32(FClock.Ticks());
    for (int i = 1; i <= 120; ++i)
        ASSERT_EQ(Call("PddOrderListGet"), 0) << i;
    EXPECT_EQ(Call("PddOrderListGet"), 60000);
    auto status = FControler.PeekStatus("PddOrderListGet");
    EXPECT_EQ(status->Block().Times, 1u);
    EXPECT_EQ(status->Block().Time, start + 60000);
    EXPECT_EQ(status->Current().Times, 1u);
    // The new block has plenty of budget left, yet the 60000 / 120 = 500 ms spacing holds.
    EXPECT_EQ(Call("PddOrderListGet"), 500); // 121 calls booked before it: spacing applies now
    // More than a minute after the previous scheduled moment: not spaced.
    FClock.Advance(60001);
    EXPECT_EQ(Call("PddOrderListGet"), 0);
}

TEST_F(FlowTest, ReRegisteringChangesOnlyTheRate)
{
    FControler.Register("Jd", 15, TFlowControlMode::fcmAvg);
    Call("Jd");
    FControler.Register("JD", 120, TFlowControlMode::fcmBurst);
    const auto status = FControler.PeekStatus("jd");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->CPM(), 120u);
    // The interval keeps the value worked out from the first rate, 60000 / 15, and that still
    // governs the wait: 4000 - 1000 = 3000 below.
    EXPECT_EQ(status->Interval(), 4000u);
    EXPECT_EQ(status->Mode(), TFlowControlMode::fcmAvg);
    EXPECT_EQ(status->Total().Times, 1u);
    FClock.Advance(1000);
    EXPECT_EQ(Call("jD"), 3000); // identifiers differing only in case share one status
}

TEST_F(FlowTest, UnknownIdentifiersAreNotLimited)
{
    EXPECT_EQ(Call("Nobody"), 0);
    EXPECT_EQ(FControler.NeedWait("Nobody"), 0u);
    // Waiting and asking did not create a status for the unknown name.
    EXPECT_FALSE(FControler.PeekStatus("Nobody"));
}

TEST_F(FlowTest, NeedWaitTellsTheRestOfAFullWindow)
{
    FControler.Register("X", 3, TFlowControlMode::fcmBurst);
    Call("X");
    FClock.Advance(10000);
    Call("X");
    EXPECT_EQ(FControler.NeedWait("X"), 0u);
    // The third call fills the budget of 3. The window began with the first call 10000 ms ago, so
    // 60000 - 10000 = 50000 remain.
    Call("X");
    EXPECT_EQ(FControler.NeedWait("X"), 50000u);
    FClock.Advance(49000);
    EXPECT_EQ(FControler.NeedWait("X"), 1000u);
    FClock.Advance(1001);
    EXPECT_EQ(FControler.NeedWait("X"), 0u);
    // NeedWait just reports; the clock was moved by Advance alone.
    EXPECT_EQ(FClock.Slept(), 0);
}

// A clock whose Sleep blocks until the test lets it go.
class TGateClock : public TManualClock {
public:
    // Announces the sleeper, then holds it until the gate opens. Manual time moves only after
    // that, so the test can look at the state in between.
    void Sleep(qint64 ms) override
    {
        std::unique_lock lock(FGate);
        FSleeping = true;
        FChanged.notify_all();
        FChanged.wait(lock, [this] { return FOpen; });
        TManualClock::Sleep(ms);
    }
    void WaitUntilSleeping()
    {
        std::unique_lock lock(FGate);
        // The flag is tested under the lock, so a sleep that began before this call is not missed.
        FChanged.wait(lock, [this] { return FSleeping; });
    }
    void Open()
    {
        std::lock_guard lock(FGate);
        // The gate stays open, so later sleeps pass straight through.
        FOpen = true;
        FChanged.notify_all();
    }

private:
    std::mutex FGate;
    std::condition_variable FChanged;
    bool FSleeping = false;
    bool FOpen = false;
};

TEST(FlowControler, NoLockIsHeldWhileACallerWaits)
{
    TGateClock clock;
    TClockOverride use(clock);
    TSimpleFlowControler controler;
    controler.Register("Slow", 1, TFlowControlMode::fcmAvg);
    controler.Register("Other", 1, TFlowControlMode::fcmAvg);
    controler.WaitNext("Slow");
    // The first call at tick 0 was free; this one books 60000 and then stays in Sleep until the
    // gate opens.
    std::thread waiter([&] { controler.WaitNext("Slow"); });
    clock.WaitUntilSleeping();
    // While the first caller sleeps, a second caller of the same identifier books the next moment.
    controler.Register("New", 5, TFlowControlMode::fcmAvg);
    // Would hang here if the sleeping caller still held the controler's lock, as would the
    // Register above.
    controler.WaitNext("Other");
    const auto status = controler.PeekStatus("Slow");
    // The moment is booked before the sleep, so a later caller queues behind it.
    EXPECT_EQ(status->Current().Time, 60000u);
    std::thread second([&] { controler.WaitNext("Slow"); });
    // Must come before the joins, which would otherwise wait forever. Whether the second thread
    // books before or after the first wakes, its moment is 60000 + 60000.
    clock.Open();
    waiter.join();
    second.join();
    EXPECT_EQ(controler.PeekStatus("Slow")->Current().Time, 120000u);
}

TEST(FlowControler, SharedControlerIsOnePerProcess)
{
    EXPECT_EQ(GetSharedFlowControler().get(), GetSharedFlowControler().get());
}

} // namespace
