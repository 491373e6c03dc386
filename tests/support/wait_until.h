// wait_until.h — waiting in a test for work of other threads: the GUI thread's queued calls run until a
// condition holds.
#pragma once

#include <functional>

class TWorkers;

// Runs the GUI thread's queued calls until ready() or timeoutMs passes (real time: it waits for the
// other threads, not for the clock).
bool WaitUntil(const std::function<bool()> &ready, int timeoutMs = 10000);

// With a one-worker pool jobs run in order: returns once a delay due now has run, so everything that fell
// due before (on the current clock) has run too. False when it did not run within 10 s.
bool SettleWorkers(TWorkers &pool);
