/*
 * Delays calls per identifier according to a per-minute limit. Register sets the limit, WaitNext
 * books the caller's turn and sleeps until it comes, and NeedWait only looks. Identifiers match
 * without regard to case, and unregistered ones are not delayed. Times are millisecond ticks cut
 * to 32 bits, so they are compared by signed distance and not by size.
 */
#include "platform/helpers/flow_controler.h"

#include "runtime/clock.h"
#include "runtime/log.h"

namespace {

constexpr quint32 kWindowMs = 60000;

quint32 TickNow()
{
    return quint32(TClock::Current().Ticks());
}

// a − b on the wrapping 32-bit tick scale, as a signed distance.
qint32 Diff(quint32 a, quint32 b)
{
    // With a = 5 just after the wrap and b = 4294967290 just before it, the result is 11. This
    // holds while the two lie less than 2^31 ms apart.
    return qint32(a - b);
}

} // namespace

TFlowControlStatus::TFlowControlStatus(quint32 callsPerMinute, TFlowControlMode mode, quint32 now)
    : FCPM(qMax<quint32>(callsPerMinute, 1)), FMode(mode)
{
    // Rounded up so that a full set of intervals covers the window: 7 calls give 8572 ms, not
    // 8571. The lower bound of 1 on FCPM rules out a division by zero.
    FInterval = kWindowMs / FCPM + (kWindowMs % FCPM != 0 ? 1 : 0);
    FBlock.Time = now;
}

TFlowControlStatus *TSimpleFlowControler::Find(const QString &ident)
{
    const auto it = FItems.find(ident.toCaseFolded());
    // The pointer leads into the shared map, so callers hold FLock for as long as they use it.
    return it == FItems.end() ? nullptr : it->second.get();
}

void TSimpleFlowControler::Register(const QString &ident, quint32 timesPerMinute, TFlowControlMode mode)
{
    const quint32 now = TickNow();
    std::lock_guard lock(FLock);
    if (TFlowControlStatus *status = Find(ident)) {
        // The counters of a known identifier survive, so registering it again does not open a
        // fresh window.
        status->FCPM = qMax<quint32>(timesPerMinute, 1);
        return;
    }
    FItems.emplace(ident.toCaseFolded(), std::make_unique<TFlowControlStatus>(timesPerMinute, mode, now));
}

void TSimpleFlowControler::WaitNext(const QString &ident)
{
    const quint32 now = TickNow();
    quint32 wait = 0;
    {
        std::lock_guard lock(FLock);
        TFlowControlStatus *s = Find(ident);
        if (!s)
            return;
        s->FCurrent.Times += 1;
        if (s->FCurrent.Times == 1) {
            s->FCurrent.Time = now;
            s->FBlock.Time = now;
        } else {
            // With an interval of 1000, a previous turn at 5000 and now at 5300, 700 ms remain.
            const qint32 spacing = Diff(s->FCurrent.Time + s->FInterval, now);
            // A previous call scheduled in the future (concurrent callers) counts as recent: it is spaced.
            const bool recent = Diff(now, s->FCurrent.Time) <= qint32(kWindowMs);
            // Outside fcmAvg, calls may come in a burst at first; spacing starts once more than
            // FCPM earlier calls have been counted and the last one is recent.
            if (s->FMode == TFlowControlMode::fcmAvg || (s->FTotal.Times > s->FCPM && recent)) {
                if (spacing > 0)
                    wait = quint32(spacing);
            }
            if (s->FCurrent.Times > s->FCPM) {
                // With a limit of 60, a window begun at 10000 and a 61st call at 40000, the call
                // waits 30000 ms. The next window then starts at 70000 with this call as its
                // first.
                const quint32 end = s->FBlock.Time + kWindowMs;
                if (Diff(end, now) > 0) {
                    wait = quint32(Diff(end, now));
                    s->FBlock.Times += 1;
                    s->FBlock.Time = end;
                } else {
                    s->FBlock.Time = now;
                }
                s->FCurrent.Times = 1;
            }
            // Records the scheduled turn rather than the time of asking, so a concurrent caller
            // lines up behind it.
            s->FCurrent.Time = now + wait;
        }
        s->FTotal.Times += 1;
        s->FTotal.Time = s->FCurrent.Time;
    }
    if (wait > 0) {
        TLog::Warning(QStringLiteral("流控"), QStringLiteral("%1 需要等待 %2 ms 才能执行下一次请求").arg(ident).arg(wait));
        // Sleeps after the lock is released, so other callers can book their turns meanwhile.
        TClock::Current().Sleep(wait);
    }
}

quint32 TSimpleFlowControler::NeedWait(const QString &ident)
{
    const std::optional<TFlowControlStatus> status = PeekStatus(ident);
    // Works on a copy, so asking does not count as a call. Only a used-up window is reported, not
    // the spacing between calls.
    if (!status || status->Current().Times < status->CPM())
        return 0;
    const qint32 left = Diff(status->Block().Time + kWindowMs, TickNow());
    return left > 0 ? quint32(left) : 0;
}

std::optional<TFlowControlStatus> TSimpleFlowControler::PeekStatus(const QString &ident)
{
    std::lock_guard lock(FLock);
    if (TFlowControlStatus *status = Find(ident))
        return *status;
    return std::nullopt;
}

IFlowControlerPtr GetSharedFlowControler()
{
    static const IFlowControlerPtr shared = std::make_shared<TSimpleFlowControler>();
    return shared;
}
