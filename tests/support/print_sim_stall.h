// print_sim_stall.h — moving the runtime clock past a lost print reply in tests that schedule a stall.
#pragma once

#include "print_sim/print_sim.h"
#include "runtime/clock.h"

#include <QThread>

#include <chrono>
#include <future>

// Waits for run while print-sim serves its faults; once faults of them were served, the clock moves 15 s
// (a lost reply's time-out) whenever print-sim has gone quiet with the stalled task the last one sent.
// Moved while a later task waits for its answer on a loaded machine, it would time that one out too.
template <class TResult>
void AdvanceClockPastTheStall(TPrintSim &sim, TManualClock &clock, std::future<TResult> &run, int faults = 2)
{
    int stalledAt = 0;  // prints sent when the stall was served: nothing more goes out until it times out
    while (run.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (sim.FaultsServed() < faults)
            continue;
        if (stalledAt == 0)
            stalledAt = sim.PrintCommandCount();
        if (sim.PrintCommandCount() != stalledAt)
            continue;
        const qsizetype seen = sim.Commands().size();
        QThread::msleep(100);
        if (sim.Commands().size() == seen && sim.PrintCommandCount() == stalledAt &&
            run.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            clock.Advance(15001);
    }
}
