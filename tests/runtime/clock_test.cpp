/*
 * Exercises waiting on a clock that is moved by hand. The waiter blocks on the test's own thread
 * while a second thread advances time, sets the condition or installs another clock. An atomic
 * flag passes the news between the two threads, and the second is joined before the test ends.
 */
#include "runtime/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(ClockWaiterTest, ManualClockWakesAWaiterWhenItsDeadlineIsReached)
{
    TManualClock clock;
    TClockOverride override(clock);
    TClockWaiter waiter;
    std::atomic<bool> returned{false};
    std::thread advancer([&] {
        while (!returned.load()) {
            clock.Advance(10);
            std::this_thread::yield();
        }
    });
    // Read before the wait begins, so the difference covers the full 1000 ticks although the
    // advancer is already running.
    const qint64 start = clock.Ticks();
    EXPECT_FALSE(waiter.WaitFor(1000, [] { return false; }));
    returned = true;
    advancer.join();
    EXPECT_GE(clock.Ticks() - start, 1000);
}

TEST(ClockWaiterTest, WakeEndsAWaitWhoseConditionBecameTrue)
{
    TManualClock clock;
    TClockOverride override(clock);
    TClockWaiter waiter;
    std::atomic<bool> ready{false};
    std::thread setter([&] {
        ready = true;
        waiter.Wake();
    });
    // The clock stays at 0, so a deadline of -1 must not count as passed: the call has to return
    // true however late the setter runs.
    EXPECT_TRUE(waiter.WaitUntil(-1, [&] { return ready.load(); }));
    setter.join();
    EXPECT_EQ(clock.Ticks(), 0);
}

TEST(ClockWaiterTest, InstallingAClockWakesWaitersOnTheOldOne)
{
    TManualClock first;
    TManualClock second;
    second.Advance(5000);
    TClock::Install(&first);
    TClockWaiter waiter;
    std::atomic<bool> returned{false};
    std::thread installer([&] {
        // Keeps installing until the waiter notices the clock that is already past its deadline.
        while (!returned.load()) {
            TClock::Install(&second);
            std::this_thread::yield();
        }
    });
    EXPECT_FALSE(waiter.WaitUntil(1000, [] { return false; }));
    returned = true;
    installer.join();
    // The installed clock is a local, so it is taken out before it is destroyed.
    TClock::Install(nullptr);
}

TEST(ClockWaiterTest, DeadlineAlreadyPassedReturnsAtOnce)
{
    TManualClock clock;
    TClockOverride override(clock);
    clock.Advance(100);
    TClockWaiter waiter;
    EXPECT_FALSE(waiter.WaitUntil(50, [] { return false; }));
    EXPECT_TRUE(waiter.WaitUntil(50, [] { return true; }));
}

} // namespace
