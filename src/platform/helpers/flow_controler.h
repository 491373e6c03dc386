// flow_controler.h — call-rate control: per identifier (as a rule a gateway method name) a budget of
// calls per minute and a minimum spacing; WaitNext books a call and makes the caller wait when needed.
#pragma once

#include <QString>
#include <QUuid>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

enum class TFlowControlMode { fcmBurst = 0, fcmAvg = 1 };

// Time is a value of the 32-bit millisecond tick counter.
struct TInvokeStatus {
    quint32 Time = 0;
    quint32 Times = 0;
};

// The state of one identifier.
class TFlowControlStatus {
public:
    TFlowControlStatus(quint32 callsPerMinute, TFlowControlMode mode, quint32 now);
    // Times: calls since registration; Time: the scheduled moment of the latest call.
    const TInvokeStatus &Total() const { return FTotal; }
    // Time: start of the current one-minute window; Times: how often a call waited for a window to end.
    const TInvokeStatus &Block() const { return FBlock; }
    // Times: calls in the current window; Time: the scheduled moment of the latest call.
    const TInvokeStatus &Current() const { return FCurrent; }
    quint32 CPM() const { return FCPM; }
    // ceil(60000 / CPM): 15 a minute → 4000, 7 → 8572, 120 → 500.
    quint32 Interval() const { return FInterval; }
    TFlowControlMode Mode() const { return FMode; }

private:
    friend class TSimpleFlowControler;
    TInvokeStatus FTotal;
    TInvokeStatus FBlock;
    TInvokeStatus FCurrent;
    quint32 FCPM;
    quint32 FInterval;
    TFlowControlMode FMode;
};

class IFlowControler {
public:
    static inline const QUuid Id{QStringLiteral("{7388FA71-93B2-4B1B-9ED6-51920EF48591}")};
    virtual ~IFlowControler() = default;
    // A known identifier only gets the new rate (its interval, mode and counters stay). A rate of 0
    // counts as 1.
    virtual void Register(const QString &ident, quint32 timesPerMinute, TFlowControlMode mode) = 0;
    // Books one call and waits (through the runtime clock, with no lock held) when the budget needs it.
    // Unknown identifiers are not limited.
    virtual void WaitNext(const QString &ident) = 0;
    // Milliseconds until the current window ends once it has counted CPM calls; 0 otherwise.
    virtual quint32 NeedWait(const QString &ident) = 0;
    // A copy of the identifier's state, taken under the lock; empty for an unknown identifier.
    virtual std::optional<TFlowControlStatus> PeekStatus(const QString &ident) = 0;
};
using IFlowControlerPtr = std::shared_ptr<IFlowControler>;

class TSimpleFlowControler : public IFlowControler {
public:
    void Register(const QString &ident, quint32 timesPerMinute, TFlowControlMode mode) override;
    void WaitNext(const QString &ident) override;
    quint32 NeedWait(const QString &ident) override;
    std::optional<TFlowControlStatus> PeekStatus(const QString &ident) override;

private:
    TFlowControlStatus *Find(const QString &ident);

    std::mutex FLock;
    // Keyed by the case-folded identifier: identifiers differing only in case share one status.
    std::map<QString, std::unique_ptr<TFlowControlStatus>> FItems;
};

// The process-wide controller for limits that a marketplace counts per application.
IFlowControlerPtr GetSharedFlowControler();
