// wait_until.h — waiting in a test for work of other threads: the GUI thread's queued calls run until a
// condition holds.
#pragma once

#include <functional>

// Runs the GUI thread's queued calls until ready() or timeoutMs passes (real time: it waits for the
// other threads, not for the clock).
bool WaitUntil(const std::function<bool()> &ready, int timeoutMs = 10000);
