// db_signals.h — the named signals the database layer raises and listens to ("System.Database.Connected").
// A small registry of our own until the shared worker pool's signals are on main; then these three calls
// forward to it.
#pragma once

#include <QString>

#include <functional>

class TDbSignals {
public:
    using THandler = std::function<void()>;
    // Registers handler for signalName under owner; runInMainThread queues it to the GUI thread, otherwise
    // it runs on the raising thread.
    static void Wait(const QString &signalName, THandler handler, void *owner, bool runInMainThread = false);
    // Removes every handler of owner.
    static void Clear(void *owner);
    static void Raise(const QString &signalName);
    static int HandlerCount(const QString &signalName);
};
