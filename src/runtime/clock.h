// clock.h — the time source and sleeper everything that waits goes through, replaceable in tests so that
// waits of seconds and minutes pass in microseconds.
#pragma once

#include <QDateTime>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class TClock {
public:
    virtual ~TClock() = default;
    // Milliseconds on a monotonic scale (not wall time).
    virtual qint64 Ticks() const = 0;
    // Wall time, local.
    virtual QDateTime Now() const = 0;
    // Sleeps ms milliseconds. On the GUI thread the system clock keeps the event loop running meanwhile.
    virtual void Sleep(qint64 ms) = 0;
    // False for a clock that moves only when told to; waiters then wait for its moves, not for real time.
    virtual bool AdvancesOnItsOwn() const { return true; }

    // The process-wide clock (the system clock unless a test installed another).
    static TClock &Current();
    // Installs a clock; nullptr puts the system clock back. The caller keeps ownership.
    static void Install(TClock *clock);
};

class TSystemClock : public TClock {
public:
    qint64 Ticks() const override;
    QDateTime Now() const override;
    void Sleep(qint64 ms) override;
};

// A clock that moves only when told to: Sleep advances it at once, Advance moves it by hand.
class TManualClock : public TClock {
public:
    explicit TManualClock(const QDateTime &start = QDateTime(QDate(2026, 1, 5), QTime(9, 0)));
    qint64 Ticks() const override { return FTicks.load(); }
    QDateTime Now() const override;
    void Sleep(qint64 ms) override;
    bool AdvancesOnItsOwn() const override { return false; }
    // Moves the clock and wakes every TClockWaiter, so delayed work that fell due runs.
    void Advance(qint64 ms);
    void SetNow(const QDateTime &now);
    // Sum of all Sleep calls, for tests that check how long something waited.
    qint64 Slept() const { return FSlept.load(); }
    int SleepCount() const { return FSleepCount.load(); }

private:
    std::atomic<qint64> FTicks{0};
    std::atomic<qint64> FSlept{0};
    std::atomic<int> FSleepCount{0};
    mutable std::mutex FLock;
    QDateTime FStart;
    qint64 FStartTicks = 0;
};

// A wait for "the clock reaches a tick count, or something else happened", that works with any clock:
// on the system clock it waits real time, on a manual clock it wakes on each Advance, and a clock
// installed meanwhile is picked up. Whoever changes what ready() reads calls Wake() afterwards.
class TClockWaiter {
public:
    TClockWaiter();
    ~TClockWaiter();
    TClockWaiter(const TClockWaiter &) = delete;
    TClockWaiter &operator=(const TClockWaiter &) = delete;

    // Blocks until ready() is true or the current clock's ticks reach deadlineTicks (< 0: no deadline).
    // ready() runs under the waiter's own lock, so it must not wait on a lock held by a Wake() caller.
    // Returns ready()'s last answer.
    bool WaitUntil(qint64 deadlineTicks, const std::function<bool()> &ready);
    // The same with a time-out in milliseconds from now (< 0: none).
    bool WaitFor(qint64 timeoutMs, const std::function<bool()> &ready);
    void Wake();

    // Wakes every waiter of the process (the clock moved or was replaced).
    static void WakeAll();

private:
    std::mutex FLock;
    std::condition_variable FCondition;
};

// Installs a clock for the life of a scope (tests).
class TClockOverride {
public:
    explicit TClockOverride(TClock &clock) { TClock::Install(&clock); }
    ~TClockOverride() { TClock::Install(nullptr); }
    TClockOverride(const TClockOverride &) = delete;
    TClockOverride &operator=(const TClockOverride &) = delete;
};
