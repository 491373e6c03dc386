// logistics_trace_methods.h — the vendor's logistics trace service in vendor-sim: POST "/LogisticsTrace" on
// any host with {"uid","action" ("query" or "subscribe"),"timestamp","items": 1 … 10 waybills}, answered
// {"code": 0, "result": {rid: {"items": [per number {"state","lastTime","reason","traces"}]}}}; a request
// the real service would refuse (no uid, another action, no items or more than 10, an item without rid,
// cpCode or numbers, contacts sent unmasked) gets a non-zero code and its message. Each waybill follows a
// script of steps on a clock the test moves; subscribed waybills whose steps grew are pushed on
// "/Logistics/Trace/" + uid through a real broker.
#pragma once

#include "runtime/json.h"
#include "runtime/mqtt_client.h"

#include <QString>

#include <memory>

class TVendorSim;

void RegisterLogisticsTraceMethods(TVendorSim &sim);

// State member "logisticsTrace" (TSimState::data):
//   "clock"      seconds the trace clock has moved
//   "waybills"   cpCode + "|" + number -> {"script", "since" (the clock when it was handed over),
//                "subscribed" uid or "", "pushed" steps pushed so far}
//   "refuse"     a code the next requests are answered with (0: none)
//   "askedAge"   seconds before the question a waybill the service first hears of in one was handed over
//                (0 by default; `vendor-sim --trace-age HOURS`)
namespace SimLogisticsTrace {
// The scripts: "normal" (collected, two stations, delivery, signed after 29 h), "stuck" (collected, at a
// station after 4 h, then nothing), "sending" (out for delivery after 26 h, never signed), "returned"
// (sent back after 22 h), "silent" (no steps at all).
inline constexpr const char *Normal = "normal";
inline constexpr const char *Stuck = "stuck";
inline constexpr const char *Sending = "sending";
inline constexpr const char *Returned = "returned";
inline constexpr const char *Silent = "silent";

// The steps of a script a waybill handed over ageSeconds ago shows, oldest first, with their times
// counted back from now; and the service state of its newest step (-1 without steps).
TJson Steps(const QString &script, qint64 ageSeconds, const QDateTime &now);
int State(const QString &script, qint64 ageSeconds);
} // namespace SimLogisticsTrace

// What a test does with the service.
class TSimLogisticsTrace {
public:
    explicit TSimLogisticsTrace(TVendorSim &sim);
    ~TSimLogisticsTrace();

    // A waybill handed to its courier ageSeconds before the trace clock's now, following a script; a
    // waybill the service is asked about without this follows "normal" from the moment it was asked.
    void Ship(const QString &cpCode, const QString &number, const QString &script, qint64 ageSeconds = 0);
    // Pushes go to this broker (TLS as the settings say); false with the reason.
    bool ConnectPush(const TMqttSettings &settings, QString *error = nullptr);
    // Moves the trace clock; every subscribed waybill whose steps grew is pushed, one message per uid.
    // Returns the items pushed.
    int Advance(qint64 seconds);
    // The push messages sent so far, as topic and payload.
    QList<QPair<QString, QByteArray>> Pushed() const;

private:
    TVendorSim &FSim;
    std::unique_ptr<TMqttClient> FClient;
    QList<QPair<QString, QByteArray>> FPushed;
};
