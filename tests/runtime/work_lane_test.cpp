/*
 * Checks that a work lane runs its jobs one after another on a single thread of its own, hands
 * results and exceptions back through futures, and finishes what is queued before it is destroyed.
 */
#include "runtime/work_lane.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(WorkLaneTest, JobsRunInTheirOrderOnOneThreadAndGiveTheirResultsOrTheirErrors)
{
    TWorkLane lane;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::vector<std::future<int>> results;
    for (int i = 0; i < 20; ++i)
        results.push_back(lane.Submit<int>([&, i] {
            // No lock is needed: the jobs follow each other on one thread, and the get() calls
            // below make their writes visible before the vectors are read.
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
            return i * 2;
        }));
    auto failed = lane.Submit<void>([] { throw std::runtime_error("no paper"); });
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(results[size_t(i)].get(), i * 2);
    EXPECT_THROW(failed.get(), std::runtime_error);
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(order[size_t(i)], i);
    for (const std::thread::id &id : threads) {
        EXPECT_EQ(id, threads.front());
        EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST(WorkLaneTest, WhatIsSpentIsFreedOnTheLaneAndQueuedJobsRunBeforeItEnds)
{
    std::atomic<int> ran{0};
    std::thread::id laneThread, freedOn;
    {
        TWorkLane lane;
        // Freed when the last owner lets go: the lane, after the job's result is there.
        struct TSpent {
            explicit TSpent(std::thread::id &at) : freedOn(at) {}
            ~TSpent() { freedOn = std::this_thread::get_id(); }
            std::thread::id &freedOn;
        };
        // Moved into Submit, so the test keeps no owner that could free it on the wrong thread.
        auto spent = std::make_shared<TSpent>(freedOn);
        auto done = lane.Submit<void>([&] { laneThread = std::this_thread::get_id(); }, std::move(spent));
        done.get();
        // The futures are dropped, so it is the lane's destructor at the closing brace that must
        // see all ten through. The same brace makes freedOn ready to read, since done.get() may
        // return before the object is freed.
        for (int i = 0; i < 10; ++i)
            lane.Submit<void>([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 10);
    EXPECT_EQ(freedOn, laneThread);
}

} // namespace
