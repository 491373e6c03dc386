/*
 * Sizes a run's job group from the worker pool and makes a lost lead final through the LeadLost
 * latch.
 */
#include "orders/pipeline/download/download_run.h"

#include <algorithm>

void TDownloadRun::CreateJobs(TWorkers &workers)
{
    JobLimit = std::clamp(workers.MaxWorkers() / 2, 1, 10);
    Jobs = std::make_unique<TJobGroup>(workers);
}

bool TDownloadRun::KeepsLead()
{
    if (LeadLost.load())
        return false;
    if (HoldsLead && !HoldsLead())
        LeadLost.store(true);
    return !LeadLost.load();
}
