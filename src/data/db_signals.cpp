/*
 * Keeps a process-wide list of handlers by signal name. Raise copies the matching ones under GLock
 * and calls them in the order of registration after releasing it, so a handler may itself call
 * Wait, Clear or Raise without deadlock.
 */
#include "data/db_signals.h"

#include <QCoreApplication>
#include <QList>
#include <QMetaObject>

#include <mutex>

namespace {
struct THandlerEntry {
    QString Signal;
    TDbSignals::THandler Handler;
    void *Owner;
    bool MainThread;
};
std::mutex GLock;
QList<THandlerEntry> GHandlers;
}  // namespace

void TDbSignals::Wait(const QString &signalName, THandler handler, void *owner, bool runInMainThread)
{
    std::lock_guard lock(GLock);
    GHandlers.append({signalName, std::move(handler), owner, runInMainThread});
}

void TDbSignals::Clear(void *owner)
{
    std::lock_guard lock(GLock);
    GHandlers.removeIf([owner](const THandlerEntry &e) { return e.Owner == owner; });
}

void TDbSignals::Raise(const QString &signalName)
{
    QList<THandlerEntry> matching;
    {
        std::lock_guard lock(GLock);
        for (const auto &e : GHandlers)
            if (e.Signal == signalName)
                matching << e;
    }
    for (const auto &e : matching) {
        // AutoConnection runs the handler at once when the raising thread is the application's
        // own, and queues it otherwise. Without an application object it runs directly on the
        // raising thread.
        if (e.MainThread && QCoreApplication::instance())
            QMetaObject::invokeMethod(QCoreApplication::instance(), e.Handler, Qt::AutoConnection);
        else
            e.Handler();
    }
}

int TDbSignals::HandlerCount(const QString &signalName)
{
    std::lock_guard lock(GLock);
    int n = 0;
    for (const auto &e : GHandlers)
        n += e.Signal == signalName;
    return n;
}
