// logistics_trace_service.h — the vendor's logistics trace service as the tracking window and the push
// client meet it: the request of at most 10 waybills ("query" answers with the traces, "subscribe" has
// them pushed later) with its masked contacts, posted as JSON to the service's address; and the pushes on
// "/Logistics/Trace/…", written to top_waybill on the push client's thread through a database worker,
// told on the main window's status line and handed to an open tracking window as "Logistics.Topic.Recv".
#pragma once

#include "data/couriers/waybill_api.h"
#include "runtime/http_pool.h"
#include "runtime/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class IPushChannel;
class TDatabaseProviders;

class TLogisticsTraceService {
public:
    static constexpr int BatchSize = 10;
    static inline const QString PushPattern = QStringLiteral("/Logistics/Trace/#");
    static inline const QString TopicSignal = QStringLiteral("Logistics.Topic.Recv");

    struct TContact {
        QString Prov, City, County, Detail, Name, Phone, Mobile, Zip;
    };
    struct TItem {
        QString Rid;  // "r_" + the record ids of this courier and number, joined by ","
        QString Tid;
        QString Pid;  // platform code + ":" + seller nick
        QString CpCode;
        QStringList LgNo;
        TContact Sender;
        TContact Receiver;
    };

    // The request of one batch; the contacts' detail, name, phone and mobile masked.
    static TJson RequestJson(const QString &uid, const QString &action, qint64 timestamp, const QList<TItem> &items);
    static TJson ContactJson(const TContact &contact);
    // The local wall-clock time as seconds since 1970-01-01 00:00, without time-zone conversion.
    static qint64 LocalTimestamp();
    // One POST of a request body, waiting for the reply (the HTTP pool's time-out applies).
    static THttpReply Post(const QString &url, const QByteArray &body);

    // What a pushed item writes (its steps classified) and the status lines of the rows a push changed.
    static TWaybillPushUpdate PushUpdate(const TJson &item, const TDateTime &now);
    static QString PushStatusText(const QList<TWaybillPushedRow> &rows);

    using TStatusSink = std::function<void(const QString &text)>;
    // The pushed items into top_waybill; when rows changed, their status lines go to status and the
    // items are raised as "Logistics.Topic.Recv". Returns the rows changed.
    static QList<TWaybillPushedRow> ProcessTraceItems(const TJson &items, TDatabaseProviders &workers,
                                                      const TStatusSink &status);
    // A message of the push client: logged, parsed, processed; a payload that is not JSON is dropped.
    static void OnTracePush(const QString &topic, const QByteArray &payload, TDatabaseProviders &workers,
                            const TStatusSink &status);
    // Registers the dispatch of "/Logistics/Trace/#" on the channel; releasing the returned handle
    // unregisters it. The status lines reach status on the user-interface thread.
    static std::shared_ptr<void> Register(const std::shared_ptr<IPushChannel> &channel, TStatusSink status);
};
