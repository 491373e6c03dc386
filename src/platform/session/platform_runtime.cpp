/*
 * Gives the platform code its signals, delayed jobs, main-thread calls and HTTP GETs through one
 * replaceable object. Current reads an atomic pointer on each call and falls back to a default,
 * created on first use, that forwards to the shared pools. Install swaps only the pointer, so a
 * reference obtained earlier still leads to the previous runtime, which must outlive its users.
 */
#include "platform/session/platform_runtime.h"

#include "runtime/http_pool.h"
#include "runtime/main_thread.h"
#include "runtime/workers.h"

#include <atomic>

namespace {

// The worker pool and the process-wide HTTP request pool.
class TDefaultRuntime : public TPlatformRuntime {
public:
    void Signal(const QString &name, const TJson &params) override { Workers().Signal(name, params); }
    qint64 Delay(std::function<void()> job, qint64 delayMs) override
    {
        // The pool hands its TJob to the callable; the wrapper drops it because callers supply
        // jobs without arguments.
        return Workers().Delay([job = std::move(job)](TJob &) { job(); }, delayMs);
    }
    bool ClearJob(qint64 handle) override { return Workers().ClearJob(handle); }
    void RunInMainThread(const std::function<void()> &call) override { TMainThread::Run(call); }
    THttpResult HttpGet(const QString &url) override
    {
        THttpRequest request;
        request.method = "GET";
        request.url = url;
        const THttpReply reply = THttpPool::Shared().Send(request);
        return {reply.status, reply.statusText, reply.body};
    }
};

TDefaultRuntime &DefaultRuntime()
{
    // Never destroyed: services still registered at exit may cancel their jobs through it.
    static TDefaultRuntime *runtime = new TDefaultRuntime;
    return *runtime;
}

std::atomic<TPlatformRuntime *> InstalledRuntime{nullptr};

} // namespace

TPlatformRuntime &TPlatformRuntime::Current()
{
    // Pairs with the release store in Install, so a thread that sees the pointer also sees the
    // runtime fully built.
    TPlatformRuntime *runtime = InstalledRuntime.load(std::memory_order_acquire);
    return runtime ? *runtime : DefaultRuntime();
}

void TPlatformRuntime::Install(TPlatformRuntime *runtime)
{
    InstalledRuntime.store(runtime, std::memory_order_release);
}
