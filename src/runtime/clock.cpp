#include "runtime/clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <chrono>
#include <thread>

namespace {

TSystemClock &SystemClock()
{
    static TSystemClock clock;
    return clock;
}

std::atomic<TClock *> InstalledClock{nullptr};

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
}

void TManualClock::SetNow(const QDateTime &now)
{
    std::lock_guard lock(FLock);
    FStart = now;
    FStartTicks = FTicks.load();
}
