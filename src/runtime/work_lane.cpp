/*
 * Producers append jobs under the lock, and the single thread takes them from the front and runs
 * them with the lock released.
 */
#include "runtime/work_lane.h"

TWorkLane::TWorkLane() : FThread([this] { Loop(); }) {}

TWorkLane::~TWorkLane()
{
    {
        std::lock_guard lock(FLock);
        FClosing = true;
    }
    FWake.notify_all();
    FThread.join();
}

void TWorkLane::Push(std::function<void()> job)
{
    {
        std::lock_guard lock(FLock);
        FJobs.push_back(std::move(job));
    }
    FWake.notify_one();
}

void TWorkLane::Loop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(FLock);
            FWake.wait(lock, [this] { return FClosing || !FJobs.empty(); });
            // An empty queue here means the lane is closing; jobs still queued are run before this
            // is reached.
            if (FJobs.empty())
                return;
            job = std::move(FJobs.front());
            FJobs.pop_front();
        }
        job();
    }
}
