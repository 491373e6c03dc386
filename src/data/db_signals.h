// db_signals.h — the named signals the database layer raises and listens to ("System.Database.Connected"),
// on the shared worker pool, with a count of the layer's own subscriptions for diagnosis and tests.
#pragma once

#include <QString>

#include <functional>

class TDbSignals {
public:
    using THandler = std::function<void()>;
    // Subscribes handler to signalName under owner; runInMainThread runs it on the GUI thread, otherwise on
    // a worker.
    static void Wait(const QString &signalName, THandler handler, void *owner, bool runInMainThread = false);
    // Removes every subscription of owner and waits for runs of them in progress.
    static void Clear(void *owner);
    static void Raise(const QString &signalName);
    // Subscriptions made through this class that are still live.
    static int HandlerCount(const QString &signalName);
};
