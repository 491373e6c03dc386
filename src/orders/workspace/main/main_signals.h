// main_signals.h — the named signals the main window waits for, one handler per name, every one run on
// the user-interface thread in the order the signals were raised. The table is filled while the window
// is created (its own handlers and those of the parts that extend it) and subscribed on the worker pool
// once; Dispatch runs a handler directly (tests, and callers already on the GUI thread).
#pragma once

#include "runtime/json.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TWorkers;

class TMainSignals {
public:
    using THandler = std::function<void(const TJson &params)>;

    TMainSignals() = default;
    ~TMainSignals();
    TMainSignals(const TMainSignals &) = delete;
    TMainSignals &operator=(const TMainSignals &) = delete;

    // One handler per signal: a second one for a name is refused (false, with a log line).
    bool Add(const QString &signal, THandler handler);
    bool Has(const QString &signal) const;
    QStringList Names() const;
    // Runs the handler of the signal; false when there is none.
    bool Dispatch(const QString &signal, const TJson &params = TJson()) const;

    // Subscribes every handler (and those added later) on pool, delivered on the GUI thread.
    void Listen(TWorkers &pool);
    // Ends the subscriptions (the window is going).
    void Stop();
    bool Listening() const { return FPool != nullptr; }

private:
    void Subscribe(const QString &signal);

    struct TEntry {
        QString Signal;
        THandler Handler;
    };
    std::vector<TEntry> FEntries;
    TWorkers *FPool = nullptr;
};
