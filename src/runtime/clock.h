// clock.h — the time source and sleeper everything that waits goes through, replaceable in tests so that
// waits of seconds and minutes pass in microseconds.
#pragma once

#include <QDateTime>

#include <atomic>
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

// Installs a clock for the life of a scope (tests).
class TClockOverride {
public:
    explicit TClockOverride(TClock &clock) { TClock::Install(&clock); }
    ~TClockOverride() { TClock::Install(nullptr); }
    TClockOverride(const TClockOverride &) = delete;
    TClockOverride &operator=(const TClockOverride &) = delete;
};
