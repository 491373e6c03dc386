// work_lane.h — one thread of its own that runs the jobs handed to it one after another, in their order,
// for as long as the lane lasts: for work that must stay on one thread (a database connection serves only
// the thread that opened it) or that should not pay a thread's start every time.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

class TWorkLane {
public:
    TWorkLane();
    // Runs the jobs still queued, then ends the thread.
    ~TWorkLane();
    TWorkLane(const TWorkLane &) = delete;
    TWorkLane &operator=(const TWorkLane &) = delete;

    // Queues job; the future gives its result or what it raised. spent is let go of on the lane once the
    // future is ready, so freeing it costs the caller nothing.
    template <typename TResult>
    std::future<TResult> Submit(std::function<TResult()> job, std::shared_ptr<void> spent = nullptr)
    {
        auto task = std::make_shared<std::packaged_task<TResult()>>(std::move(job));
        std::future<TResult> done = task->get_future();
        Push([task, spent = std::move(spent)]() mutable {
            (*task)();
            task.reset();
            spent.reset();
        });
        return done;
    }

private:
    void Push(std::function<void()> job);
    void Loop();

    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<std::function<void()>> FJobs;
    bool FClosing = false;
    std::thread FThread;  // last: it starts once the members it uses are there
};
