#include "runtime/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

namespace {

TSystemClock &SystemClock()
{
    static TSystemClock clock;
    return clock;
}

std::atomic<TClock *> InstalledClock{nullptr};

// Every live waiter, so that a clock move or a clock change can wake them all.
struct TWaiterRegistry {
    std::mutex lock;
    std::set<TClockWaiter *> waiters;
};

TWaiterRegistry &Waiters()
{
    static TWaiterRegistry *registry = new TWaiterRegistry;  // outlives every static waiter
    return *registry;
}

bool OnGuiThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

TClock &TClock::Current()
{
    TClock *clock = InstalledClock.load(std::memory_order_acquire);
    return clock ? *clock : SystemClock();
}

void TClock::Install(TClock *clock)
{
    InstalledClock.store(clock, std::memory_order_release);
    // A waiter may hold a pointer to the old clock only under its own lock; waking each one under that
    // lock guarantees none still uses the old clock once this returns.
    TClockWaiter::WakeAll();
}

qint64 TSystemClock::Ticks() const
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QDateTime TSystemClock::Now() const
{
    return QDateTime::currentDateTime();
}

void TSystemClock::Sleep(qint64 ms)
{
    if (ms <= 0)
        return;
    if (!OnGuiThread()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    // The GUI thread keeps painting and handling input while it waits.
    QElapsedTimer timer;
    timer.start();
    while (true) {
        const qint64 left = ms - timer.elapsed();
        if (left <= 0)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(std::min<qint64>(left, 50)));
        if (timer.elapsed() < ms)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(ms - timer.elapsed(), 5)));
    }
}

TManualClock::TManualClock(const QDateTime &start) : FStart(start) {}

QDateTime TManualClock::Now() const
{
    std::lock_guard lock(FLock);
    return FStart.addMSecs(FTicks.load() - FStartTicks);
}

void TManualClock::Sleep(qint64 ms)
{
    FSleepCount.fetch_add(1);
    if (ms <= 0)
        return;
    FSlept.fetch_add(ms);
    Advance(ms);
}

void TManualClock::Advance(qint64 ms)
{
    FTicks.fetch_add(ms);
    TClockWaiter::WakeAll();
}

void TManualClock::SetNow(const QDateTime &now)
{
    std::lock_guard lock(FLock);
    FStart = now;
    FStartTicks = FTicks.load();
}

TClockWaiter::TClockWaiter()
{
    TWaiterRegistry &registry = Waiters();
    std::lock_guard lock(registry.lock);
    registry.waiters.insert(this);
}

TClockWaiter::~TClockWaiter()
{
    TWaiterRegistry &registry = Waiters();
    std::lock_guard lock(registry.lock);
    registry.waiters.erase(this);
}

bool TClockWaiter::WaitUntil(qint64 deadlineTicks, const std::function<bool()> &ready)
{
    std::unique_lock lock(FLock);
    while (true) {
        if (ready())
            return true;
        TClock &clock = TClock::Current();
        if (deadlineTicks >= 0) {
            const qint64 left = deadlineTicks - clock.Ticks();
            if (left <= 0)
                return ready();
            if (clock.AdvancesOnItsOwn()) {
                // Re-checked at least every second in case the clock runs at another pace.
                FCondition.wait_for(lock, std::chrono::milliseconds(std::min<qint64>(left, 1000)));
                continue;
            }
        }
        FCondition.wait(lock);
    }
}

bool TClockWaiter::WaitFor(qint64 timeoutMs, const std::function<bool()> &ready)
{
    return WaitUntil(timeoutMs < 0 ? -1 : TClock::Current().Ticks() + timeoutMs, ready);
}

void TClockWaiter::Wake()
{
    std::lock_guard lock(FLock);
    FCondition.notify_all();
}

void TClockWaiter::WakeAll()
{
    TWaiterRegistry &registry = Waiters();
    std::lock_guard lock(registry.lock);
    for (TClockWaiter *waiter : registry.waiters)
        waiter->Wake();
}
