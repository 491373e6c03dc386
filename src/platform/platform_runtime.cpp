#include "platform/platform_runtime.h"

#include "runtime/log.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>

namespace {

// Until the worker pool and the HTTP pool are wired in, signals and delayed jobs go nowhere; the log says so.
class TDefaultRuntime : public TPlatformRuntime {
public:
    void Signal(const QString &name, const TJson &params) override
    {
        TLog::Debug(QStringLiteral("信号"), name + u' ' + params.ToString());
    }
    qint64 Delay(std::function<void()>, qint64) override
    {
        TLog::Warning(QStringLiteral("信号"), QStringLiteral("没有可用的后台任务池"));
        return 0;
    }
    bool ClearJob(qint64) override { return false; }
    void RunInMainThread(const std::function<void()> &call) override
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread())
            call();
        else
            QMetaObject::invokeMethod(app, call, Qt::BlockingQueuedConnection);
    }
    THttpResult HttpGet(const QString &) override { return {0, QStringLiteral("no HTTP pool"), {}}; }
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
    TPlatformRuntime *runtime = InstalledRuntime.load(std::memory_order_acquire);
    return runtime ? *runtime : DefaultRuntime();
}

void TPlatformRuntime::Install(TPlatformRuntime *runtime)
{
    InstalledRuntime.store(runtime, std::memory_order_release);
}
