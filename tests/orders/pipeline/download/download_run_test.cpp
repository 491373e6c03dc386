/*
 * Checks that CreateJobs sets a run's job limit to half the worker pool, between one and ten, and
 * creates the jobs.
 */
#include "orders/pipeline/download/download_run.h"

#include <gtest/gtest.h>

TEST(DownloadRunTest, TheRunsJobsTakeHalfThePoolAtMostTen)
{
    const std::pair<int, int> cases[] = {{100, 10}, {20, 10}, {12, 6}, {3, 1}, {1, 1}};
    for (const auto &[pool, limit] : cases) {
        TWorkers workers(pool);
        TDownloadRun run;
        run.CreateJobs(workers);
        EXPECT_EQ(run.JobLimit, limit) << pool;
        ASSERT_NE(run.Jobs, nullptr);
    }
}
