// manual_runtime.h — a platform runtime for tests: signals are recorded, delayed jobs wait until the test
// runs them (moving the manual clock to their due time), HTTP GETs are answered by the test.
#pragma once

#include "platform/session/platform_runtime.h"
#include "runtime/clock.h"

#include <QStringList>

#include <functional>
#include <map>

class TManualRuntime : public TPlatformRuntime {
public:
    struct TSignal {
        QString name;
        TJson params;
    };
    using TResponder = std::function<THttpResult(const QString &url)>;

    explicit TManualRuntime(TManualClock &clock) : FClock(clock) {}

    void Signal(const QString &name, const TJson &params) override { Signals.push_back({name, params}); }
    qint64 Delay(std::function<void()> job, qint64 delayMs) override
    {
        const qint64 handle = ++FLastHandle;
        FJobs[handle] = {std::move(job), FClock.Ticks() + delayMs, delayMs};
        return handle;
    }
    bool ClearJob(qint64 handle) override
    {
        ++Cleared;
        return FJobs.erase(handle) > 0;
    }
    void RunInMainThread(const std::function<void()> &call) override { call(); }
    THttpResult HttpGet(const QString &url) override
    {
        Requests << url;
        return Responder ? Responder(url) : THttpResult{404, QStringLiteral("Not Found"), {}};
    }

    int PendingJobs() const { return int(FJobs.size()); }
    qint64 NextDelay() const { return FJobs.empty() ? -1 : FJobs.begin()->second.delay; }
    // Runs the earliest pending job at its due time; false when none is pending.
    bool RunNext()
    {
        if (FJobs.empty())
            return false;
        auto it = FJobs.begin();
        for (auto j = FJobs.begin(); j != FJobs.end(); ++j)
            if (j->second.due < it->second.due)
                it = j;
        TJob job = std::move(it->second);
        FJobs.erase(it);
        if (job.due > FClock.Ticks())
            FClock.Advance(job.due - FClock.Ticks());
        job.run();
        return true;
    }
    // Runs jobs until none is pending (or limit jobs ran); the number run.
    int RunAll(int limit = 10000)
    {
        int count = 0;
        while (count < limit && RunNext())
            ++count;
        return count;
    }
    QStringList SignalNames() const
    {
        QStringList names;
        for (const TSignal &signal : Signals)
            names << signal.name;
        return names;
    }

    std::vector<TSignal> Signals;
    QStringList Requests;
    TResponder Responder;
    int Cleared = 0;

private:
    struct TJob {
        std::function<void()> run;
        qint64 due = 0;
        qint64 delay = 0;
    };

    TManualClock &FClock;
    std::map<qint64, TJob> FJobs;
    qint64 FLastHandle = 0;
};
