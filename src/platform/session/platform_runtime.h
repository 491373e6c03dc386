// platform_runtime.h — the runtime services the shop-platform model leans on: named signals, delayed jobs,
// synchronous calls on the main thread and the HTTP GET of the authorisation poll. By default they are the
// worker pool's and the HTTP request pool's; tests may install their own to drive time and replies.
#pragma once

#include "runtime/json.h"

#include <QByteArray>
#include <QString>

#include <functional>

class TPlatformRuntime {
public:
    struct THttpResult {
        int Status = 0;
        QString StatusText;
        QByteArray Body;
    };

    virtual ~TPlatformRuntime() = default;

    // Raises a named signal with its parameters on the worker pool's signal queue.
    virtual void Signal(const QString &name, const TJson &params) = 0;
    // Runs job once on a worker after delayMs; returns a handle, 0 when it could not be scheduled.
    virtual qint64 Delay(std::function<void()> job, qint64 delayMs) = 0;
    // Removes a scheduled job that has not started; false when there was none.
    virtual bool ClearJob(qint64 handle) = 0;
    // Runs call on the main thread and waits for it (at once when already there).
    virtual void RunInMainThread(const std::function<void()> &call) = 0;
    // One GET; transport failures are statuses of the pool (12002 for a time-out).
    virtual THttpResult HttpGet(const QString &url) = 0;

    // The installed runtime (the worker pool and the HTTP pool unless another was installed).
    static TPlatformRuntime &Current();
    // nullptr puts the default back. The caller keeps ownership.
    static void Install(TPlatformRuntime *runtime);
};

// Installs a runtime for the life of a scope (tests).
class TPlatformRuntimeOverride {
public:
    explicit TPlatformRuntimeOverride(TPlatformRuntime &runtime) { TPlatformRuntime::Install(&runtime); }
    ~TPlatformRuntimeOverride() { TPlatformRuntime::Install(nullptr); }
    TPlatformRuntimeOverride(const TPlatformRuntimeOverride &) = delete;
    TPlatformRuntimeOverride &operator=(const TPlatformRuntimeOverride &) = delete;
};
