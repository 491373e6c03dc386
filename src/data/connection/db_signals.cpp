/*
 * Passes named signals through to the shared worker pool, which runs the handlers, and keeps its
 * own list of the subscriptions made here, used only for counting. Subscribing and clearing both
 * change the pool first and the list second.
 */
#include "data/connection/db_signals.h"

#include "runtime/workers.h"

#include <QList>

#include <mutex>

namespace {
struct TSubscription {
    QString Signal;
    void *Owner;
    qint64 Handle;
};
// Guards GSubscriptions alone and is never held during a call into the pool.
std::mutex GLock;
QList<TSubscription> GSubscriptions;
}  // namespace

void TDbSignals::Wait(const QString &signalName, THandler handler, void *owner, bool runInMainThread)
{
    const qint64 handle = Workers().Wait(signalName, [handler = std::move(handler)](TJob &) { handler(); }, owner,
                                         runInMainThread);
    std::lock_guard lock(GLock);
    GSubscriptions.append({signalName, owner, handle});
}

void TDbSignals::WaitWithParams(const QString &signalName, std::function<void(const TJson &params)> handler,
                                void *owner, bool runInMainThread)
{
    const qint64 handle = Workers().Wait(
        signalName, [handler = std::move(handler)](TJob &job) { handler(job.Params()); }, owner, runInMainThread);
    std::lock_guard lock(GLock);
    GSubscriptions.append({signalName, owner, handle});
}

void TDbSignals::Clear(void *owner)
{
    // Runs before GLock is taken: it waits for running handlers, and one that subscribes or counts
    // here needs that lock, so holding it would deadlock.
    Workers().Clear(owner, true);
    std::lock_guard lock(GLock);
    GSubscriptions.removeIf([owner](const TSubscription &s) { return s.Owner == owner; });
}

void TDbSignals::Raise(const QString &signalName)
{
    Workers().Signal(signalName);
}

int TDbSignals::HandlerCount(const QString &signalName)
{
    std::lock_guard lock(GLock);
    int n = 0;
    // Each match adds 1, so one owner subscribed twice to a signal counts as 2.
    for (const auto &s : GSubscriptions)
        n += s.Signal == signalName;
    return n;
}
