// test_clocks.h — clocks for data-layer tests: one that runs a hook when something sleeps (so another
// connection can let go of its lock between two runs), one whose ticks jump by a fixed step per read.
#pragma once

#include "runtime/clock.h"

#include <functional>

class THookClock : public TManualClock {
public:
    std::function<void()> OnSleep;
    void Sleep(qint64 ms) override
    {
        TManualClock::Sleep(ms);
        if (OnSleep)
            OnSleep();
    }
};

class TStepClock : public TManualClock {
public:
    explicit TStepClock(qint64 step) : FStep(step) {}
    qint64 Ticks() const override { return FNow.fetch_add(FStep); }

private:
    qint64 FStep;
    mutable std::atomic<qint64> FNow{0};
};
