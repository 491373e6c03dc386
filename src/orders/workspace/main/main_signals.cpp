/*
 * Keeps one handler per signal name and runs it when the worker pool delivers that signal.
 * Handlers may be added before or after Listen; those added earlier are subscribed when it is
 * called. Dispatch can also be called directly, and then a handler's exception reaches the caller.
 */
#include "orders/workspace/main/main_signals.h"

#include "runtime/log.h"
#include "runtime/workers.h"
#include "ui/application_errors.h"

namespace {

const QString MainSignalsLogTag = QStringLiteral("主窗口");

} // namespace

TMainSignals::~TMainSignals()
{
    Stop();
}

bool TMainSignals::Add(const QString &signal, THandler handler)
{
    if (signal.isEmpty() || !handler || Has(signal)) {
        TLog::Error(MainSignalsLogTag, QStringLiteral("信号 %1 的处理已经注册，已忽略").arg(signal));
        return false;
    }
    FEntries.push_back({signal, std::move(handler)});
    // While listening, a new signal must be subscribed here, since Listen goes through the list
    // only once.
    if (FPool)
        Subscribe(signal);
    return true;
}

bool TMainSignals::Has(const QString &signal) const
{
    for (const TEntry &entry : FEntries)
        if (entry.Signal == signal)
            return true;
    return false;
}

QStringList TMainSignals::Names() const
{
    QStringList names;
    for (const TEntry &entry : FEntries)
        names << entry.Signal;
    return names;
}

bool TMainSignals::Dispatch(const QString &signal, const TJson &params) const
{
    for (const TEntry &entry : FEntries) {
        if (entry.Signal != signal)
            continue;
        // The entry may be replaced while its handler runs (a handler that adds handlers): run a copy.
        const THandler handler = entry.Handler;
        handler(params);
        return true;
    }
    return false;
}

void TMainSignals::Listen(TWorkers &pool)
{
    // A second call is ignored, even with another pool, until Stop has run.
    if (FPool)
        return;
    FPool = &pool;
    for (const TEntry &entry : FEntries)
        Subscribe(entry.Signal);
}

void TMainSignals::Subscribe(const QString &signal)
{
    FPool->Wait(
        signal,
        [this, signal](TJob &job) {
            // An error of a handler is the application's unhandled error: the user sees it, the program
            // goes on.
            try {
                Dispatch(signal, job.Params());
            } catch (...) {
                TApplicationErrors::Handle(std::current_exception(), signal);
            }
        },
        this, true);
}

void TMainSignals::Stop()
{
    if (!FPool)
        return;
    // Clears by the same owner pointer that Subscribe passed to Wait; the subscribed lambdas use
    // this object, so the destructor calls Stop too.
    FPool->Clear(this, true);
    FPool = nullptr;
}
