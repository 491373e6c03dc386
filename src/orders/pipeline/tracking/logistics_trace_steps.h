// logistics_trace_steps.h — what a parcel's trace adds up to: the package states (TLogisticsAction) with
// the captions the tracking window shows and the ranks the step classification compares, the trace
// service's state map, step lists sorted and classified, and the duration and mask texts of the window
// and the requests.
#pragma once

#include "platform/couriers/logistics_company.h"
#include "runtime/date_time.h"
#include "runtime/json.h"

#include <QList>
#include <QString>

// One step of a trace: {"status": text, "time": date-time text}.
struct TTraceStep {
    QString Status;
    QString Time;
    bool operator==(const TTraceStep &other) const = default;
};
using TTraceSteps = QList<TTraceStep>;

class TLogisticsSteps {
public:
    static constexpr int ActionCount = 10;
    // "暂时未知", "正在揽收", … "出现问题".
    static QString Caption(TLogisticsAction action);
    // 0 … 7, and 255 for laError.
    static int Rank(TLogisticsAction action);
    // The low four bits of a stored state as an action (anything above 9 is laUnknown).
    static TLogisticsAction FromStored(int state);

    // The service's "state" -1..11 as a package state; a state outside the map is laUnknown.
    static TLogisticsAction MapServiceState(qint64 serviceState);

    // The steps of a JSON array (objects without a status or time keep them empty); an array of no steps
    // and anything that is not an array give none.
    static TTraceSteps FromJson(const TJson &steps);
    static TJson ToJson(const TTraceSteps &steps);
    // The compact JSON text top_traces holds.
    static QString ToText(const TTraceSteps &steps);
    // Oldest first by their time texts compared without case; equal times keep their order.
    static void Sort(TTraceSteps &steps);
    // The state of the highest rank over all the steps (the newest step's on equal ranks); the incoming
    // state only stands when there are no steps. Returns 2 for a returned parcel (a step that speaks of a
    // return or of a parcel not signed, which makes the state laError), else 1.
    static int Classify(const TTraceSteps &steps, TLogisticsAction &state);
    // Where a returned parcel is kept: laReturnDone when a step had it signed, else laReject.
    static TLogisticsAction ReturnedAction(const TTraceSteps &steps);
    // Classify, a returned parcel then kept as ReturnedAction says; true for a returned parcel.
    static bool ClassifyKeepingReturns(const TTraceSteps &steps, TLogisticsAction &state);
    // A step's time as a date-time (not set when missing or unreadable).
    static TDateTime StepTime(const TTraceStep &step);

    // keepHead leading and keepTail trailing characters, "*" for each one between.
    static QString MaskText(const QString &text, int keepHead, int keepTail);
    // "1天2小时5秒": the non-zero parts only; empty for 0 (and below).
    static QString Duration(qint64 seconds);
};
