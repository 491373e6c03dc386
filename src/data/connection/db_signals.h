// db_signals.h — the named signals the database layer raises and listens to ("System.Database.Connected"),
// on the shared worker pool, with a count of the layer's own subscriptions for diagnosis and tests.
#pragma once

#include "runtime/json.h"

#include <QString>

#include <functional>

class TDbSignals {
public:
    using THandler = std::function<void()>;
    // Subscribes handler to signalName under owner; runInMainThread runs it on the GUI thread, otherwise on
    // a worker.
    static void Wait(const QString &signalName, THandler handler, void *owner, bool runInMainThread = false);
    // The same for a handler that reads the signal's data.
    static void WaitWithParams(const QString &signalName, std::function<void(const TJson &params)> handler, void *owner,
                               bool runInMainThread = false);
    // Removes every subscription of owner and waits for runs of them in progress.
    static void Clear(void *owner);
    static void Raise(const QString &signalName);
    // Subscriptions made through this class that are still live.
    static int HandlerCount(const QString &signalName);
};
