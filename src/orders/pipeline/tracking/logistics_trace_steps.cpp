/*
 * Reduces a parcel's step list to one package state and converts steps from and to JSON. Each
 * step's text is decoded by TBaseLogisticsTracer::DecodeAction, Classify keeps the action of the
 * highest rank, and ReturnedAction settles what a returned parcel becomes. The functions share no
 * state beyond two constant tables. Callers sort the steps before classifying, because Classify
 * takes the last one as the newest.
 */
#include "orders/pipeline/tracking/logistics_trace_steps.h"

#include "orders/pipeline/tracking/base_logistics_tracer.h"

#include <algorithm>
#include <array>

namespace {

struct TActionInfo {
    const char *caption;
    int rank;
};

// Indexed by the action's number, so the rows must stay in the order of TLogisticsAction. Arrival
// at and departure from a station share rank 3, and 255 puts laError above everything else.
const std::array<TActionInfo, TLogisticsSteps::ActionCount> ActionInfos = {{
    {"暂时未知", 0},
    {"正在揽收", 1},
    {"已揽收", 2},
    {"抵达站点", 3},
    {"从站点发出", 3},
    {"正在派件", 4},
    {"已签收", 5},
    {"已拒签", 6},
    {"退件完成", 7},
    {"出现问题", 255},
}};

// The service's states -1 … 11.
constexpr std::array<TLogisticsAction, 13> ServiceStates = {
    TLogisticsAction::laUnknown,   TLogisticsAction::laReceiving, TLogisticsAction::laAccept,
    TLogisticsAction::laError,     TLogisticsAction::laArrive,    TLogisticsAction::laError,
    TLogisticsAction::laArrive,    TLogisticsAction::laDelivery,  TLogisticsAction::laReceiving,
    TLogisticsAction::laReceiving, TLogisticsAction::laSending,   TLogisticsAction::laSigned,
    TLogisticsAction::laError,
};

} // namespace

QString TLogisticsSteps::Caption(TLogisticsAction action)
{
    return QString::fromUtf8(ActionInfos[size_t(action)].caption);
}

int TLogisticsSteps::Rank(TLogisticsAction action)
{
    return ActionInfos[size_t(action)].rank;
}

TLogisticsAction TLogisticsSteps::FromStored(int state)
{
    // A stored 18 gives 18 & 15 = 2, the third action; a stored 12 lies beyond the table and gives
    // laUnknown.
    const int low = state & 15;
    return low < ActionCount ? TLogisticsAction(low) : TLogisticsAction::laUnknown;
}

TLogisticsAction TLogisticsSteps::MapServiceState(qint64 serviceState)
{
    if (serviceState < -1 || serviceState > 11)
        return TLogisticsAction::laUnknown;
    // The table starts at state -1, hence the shift by one: state 3 reads entry 4, laArrive.
    return ServiceStates[size_t(serviceState + 1)];
}

TTraceSteps TLogisticsSteps::FromJson(const TJson &steps)
{
    TTraceSteps list;
    if (!steps.IsArray())
        return list;
    list.reserve(steps.Count());
    for (int i = 0; i < steps.Count(); ++i) {
        const TJson &step = steps[i];
        list.append({step.ValueByName(QStringLiteral("status")), step.ValueByName(QStringLiteral("time"))});
    }
    return list;
}

TJson TLogisticsSteps::ToJson(const TTraceSteps &steps)
{
    TJson array = TJson::Array();
    for (const TTraceStep &step : steps) {
        TJson item = TJson::Object();
        item.Add(QStringLiteral("status"), step.Status);
        item.Add(QStringLiteral("time"), step.Time);
        array.Add(std::move(item));
    }
    return array;
}

QString TLogisticsSteps::ToText(const TTraceSteps &steps)
{
    return QString::fromUtf8(ToJson(steps).ToUtf8());
}

void TLogisticsSteps::Sort(TTraceSteps &steps)
{
    // Text order equals time order only while the times share one format with the year first. A
    // step without a time sorts to the front.
    std::stable_sort(steps.begin(), steps.end(), [](const TTraceStep &a, const TTraceStep &b) {
        return a.Time.compare(b.Time, Qt::CaseInsensitive) < 0;
    });
}

int TLogisticsSteps::Classify(const TTraceSteps &steps, TLogisticsAction &state)
{
    if (steps.isEmpty())
        return 1;
    state = TBaseLogisticsTracer::DecodeAction(steps.last().Status);
    for (auto it = steps.crbegin(); it != steps.crend(); ++it) {
        const TLogisticsAction s = TBaseLogisticsTracer::DecodeAction(it->Status);
        // The strict comparison keeps the newer step on a tie: for accepted, arrived, sent (ranks
        // 2, 3, 3) the walk starts at sent and arrived does not replace it.
        if (Rank(s) > Rank(state))
            state = s;
    }
    // Only the words of a return or of a refused signature decode as laError.
    return state == TLogisticsAction::laError ? 2 : 1;
}

TLogisticsAction TLogisticsSteps::ReturnedAction(const TTraceSteps &steps)
{
    // For steps signed and then returned, Classify gives laError, as 255 beats 5; the signed step
    // found here turns that into laReturnDone.
    for (const TTraceStep &step : steps)
        if (TBaseLogisticsTracer::DecodeAction(step.Status) == TLogisticsAction::laSigned)
            return TLogisticsAction::laReturnDone;
    return TLogisticsAction::laReject;
}

bool TLogisticsSteps::ClassifyKeepingReturns(const TTraceSteps &steps, TLogisticsAction &state)
{
    if (Classify(steps, state) != 2)
        return false;
    state = ReturnedAction(steps);
    return true;
}

TDateTime TLogisticsSteps::StepTime(const TTraceStep &step)
{
    return TDateTime::Parse(step.Time);
}

QString TLogisticsSteps::MaskText(const QString &text, int keepHead, int keepTail)
{
    const int n = int(text.size());
    if (n == 0)
        return text;
    // A text too short for both ends gives up its tail: six characters with 3 and 3 become three
    // and three stars. If even the head is longer than the text, one character is still masked, so
    // two characters become one and a star.
    if (keepHead + keepTail >= n) {
        keepTail = 0;
        if (n < keepHead)
            keepHead = n - 1;
    }
    keepHead = qMax(0, keepHead);
    return text.left(keepHead) + QString(n - keepHead - keepTail, u'*') + text.right(keepTail);
}

QString TLogisticsSteps::Duration(qint64 seconds)
{
    if (seconds <= 0)
        return QString();
    const qint64 days = seconds / 86400;
    // The operators work from left to right: 93605 seconds are 1 day, then 7205 / 3600 = 2 hours,
    // 0 minutes and 5 seconds.
    const qint64 hours = seconds % 86400 / 3600;
    const qint64 minutes = seconds % 3600 / 60;
    const qint64 rest = seconds % 60;
    QString text;
    if (days)
        text += QString::number(days) + QStringLiteral("天");
    if (hours)
        text += QString::number(hours) + QStringLiteral("小时");
    if (minutes)
        text += QString::number(minutes) + QStringLiteral("分钟");
    if (rest)
        text += QString::number(rest) + QStringLiteral("秒");
    return text;
}
