/*
 * Builds and posts the trace requests, and carries pushed traces into the database and on to the
 * user interface. Register hooks a handler to the push channel; each message then runs through
 * OnTracePush, ProcessTraceItems and PushUpdate, and the updates of one message go to
 * TWaybillApi::ApplyPush together. Only when that reports changed rows are the status text and the
 * signal sent out. The class keeps no state: a registration lives in the handle that Register
 * returns.
 */
#include "orders/pipeline/tracking/logistics_trace_service.h"

#include "data/query/database_provider.h"
#include "orders/pipeline/tracking/logistics_trace_steps.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/log_mask.h"
#include "runtime/main_thread.h"
#include "runtime/workers.h"
#include "server/push_channel.h"

namespace {

const QString PushLogTag = QStringLiteral("物流推送");

} // namespace

TJson TLogisticsTraceService::ContactJson(const TContact &c)
{
    TJson contact = TJson::Object();
    contact.Add(QStringLiteral("prov"), c.Prov);
    contact.Add(QStringLiteral("city"), c.City);
    contact.Add(QStringLiteral("county"), c.County);
    // A detail of ten characters keeps its first two and last four around four stars; an
    // eleven-digit mobile keeps three at each end around five.
    contact.Add(QStringLiteral("detail"), TLogisticsSteps::MaskText(c.Detail, 2, 4));
    contact.Add(QStringLiteral("name"), TLogisticsSteps::MaskText(c.Name, 1, 0));
    contact.Add(QStringLiteral("phone"), TLogisticsSteps::MaskText(c.Phone, 3, 3));
    contact.Add(QStringLiteral("mobile"), TLogisticsSteps::MaskText(c.Mobile, 3, 3));
    contact.Add(QStringLiteral("zip"), c.Zip);
    return contact;
}

TJson TLogisticsTraceService::RequestJson(const QString &uid, const QString &action, qint64 timestamp,
                                          const QList<TItem> &items)
{
    TJson request = TJson::Object();
    request.Add(QStringLiteral("uid"), uid);
    request.Add(QStringLiteral("action"), action);
    request.Add(QStringLiteral("timestamp"), TJson(timestamp));
    TJson list = TJson::Array();
    for (const TItem &item : items) {
        TJson entry = TJson::Object();
        entry.Add(QStringLiteral("rid"), item.Rid);
        entry.Add(QStringLiteral("tid"), item.Tid);
        entry.Add(QStringLiteral("pid"), item.Pid);
        entry.Add(QStringLiteral("cpCode"), item.CpCode);
        TJson numbers = TJson::Array();
        for (const QString &number : item.LgNo)
            numbers.Add(number);
        entry.Add(QStringLiteral("lgNo"), std::move(numbers));
        entry.Add(QStringLiteral("sender"), ContactJson(item.Sender));
        entry.Add(QStringLiteral("receiver"), ContactJson(item.Receiver));
        list.Add(std::move(entry));
    }
    request.Add(QStringLiteral("items"), std::move(list));
    return request;
}

qint64 TLogisticsTraceService::LocalTimestamp()
{
    const QDateTime now = TClock::Current().Now();
    // Seconds since the epoch count in UTC, so the zone's offset is added to get the wall clock:
    // at UTC+8, local 08:00 on 1970-01-01 is 0 in UTC and becomes 28800 here.
    return now.toSecsSinceEpoch() + now.offsetFromUtc();
}

THttpReply TLogisticsTraceService::Post(const QString &url, const QByteArray &body)
{
    THttpRequest request;
    request.method = "POST";
    request.url = url;
    request.body = body;
    request.contentType = "application/json;charset=UTF-8";
    return THttpPool::Shared().Send(request);
}

TWaybillPushUpdate TLogisticsTraceService::PushUpdate(const TJson &item, const TDateTime &now)
{
    TWaybillPushUpdate update;
    update.CompanyCode = item.ValueByName(QStringLiteral("cpCode"));
    update.WaybillNo = item.ValueByName(QStringLiteral("lgNo"));
    // This state is provisional: a list with at least one step replaces it below. The -1 passed
    // for a missing state maps to laUnknown.
    TLogisticsAction q = TLogisticsSteps::MapServiceState(item.IntByName(QStringLiteral("state"), -1));
    const TJson *list = item.ItemByPath(QStringLiteral("traces.steps"));
    // The steps may lie under "traces" or directly on the item; the nested list wins when it is an
    // array.
    if (!list || !list->IsArray())
        list = item.Find(QStringLiteral("steps"));
    if (list && list->IsArray()) {
        TTraceSteps steps = TLogisticsSteps::FromJson(*list);
        // Sorting has to come before first() and last() are read, since they stand for the oldest
        // and the newest step.
        TLogisticsSteps::Sort(steps);
        update.HasSteps = true;
        update.StepCount = int(steps.size());
        // The time of the push stands in until the newest step yields a readable time. An empty
        // array keeps it, with HasSteps true and a count of 0.
        update.Modified = now;
        if (!steps.isEmpty()) {
            TLogisticsSteps::ClassifyKeepingReturns(steps, q);
            update.LastStatus = steps.last().Status;
            update.AcceptTime = TLogisticsSteps::StepTime(steps.first());
            update.LastStepTime = TLogisticsSteps::StepTime(steps.last());
            if (update.LastStepTime.IsSet())
                update.Modified = update.LastStepTime;
        }
        update.Traces = TLogisticsSteps::ToText(steps);
    } else {
        QString reason = item.ValueByName(QStringLiteral("reason"));
        // The word "null" counts as no reason; otherwise it would be kept as the parcel's last
        // status.
        if (reason == QLatin1String("null"))
            reason.clear();
        update.Reason = reason;
        update.LastStatus = reason;
        update.Modified = now;
    }
    update.Action = int(q);
    return update;
}

QString TLogisticsTraceService::PushStatusText(const QList<TWaybillPushedRow> &rows)
{
    QString text;
    for (const TWaybillPushedRow &row : rows) {
        // Stars come first: a starred order is reported whatever its state, and a starred problem
        // parcel gets this one line, not two. For the others only the low four bits of State are
        // compared, the part that holds the action.
        if (row.Star > 0)
            text += QStringLiteral("【%1星标】订单 ").arg(row.Star) + row.Tid + QStringLiteral(" :") + row.LastStatus +
                    QStringLiteral("\r\n");
        // Returned parcels are kept as refused or returned, and are problem parcels as much as laError.
        else if (const int q = row.State & 15; q == int(TLogisticsAction::laError) || q == int(TLogisticsAction::laReject) ||
                                              q == int(TLogisticsAction::laReturnDone))
            text += QStringLiteral("【问题件】订单 ") + row.Tid + QStringLiteral(" :") + row.LastStatus + QStringLiteral("\r\n");
    }
    return text;
}

QList<TWaybillPushedRow> TLogisticsTraceService::ProcessTraceItems(const TJson &items, TDatabaseProviders &workers,
                                                                   const TStatusSink &status)
{
    // One time is taken for the whole message, so that all its updates and ApplyPush share it.
    const TDateTime now = TDateTime::Now();
    QList<TWaybillPushUpdate> updates;
    // Elements that are not objects are passed over; the rest of the message still counts.
    for (int i = 0; i < items.Count(); ++i)
        if (items[i].IsObject())
            updates << PushUpdate(items[i], now);
    const QList<TWaybillPushedRow> rows = TWaybillApi::ApplyPush(workers, updates, now);
    if (rows.isEmpty())
        return rows;
    const QString text = PushStatusText(rows);
    if (!text.isEmpty() && status)
        status(text);
    // Raised even when no row earned a status line, and with all the pushed items, not just those
    // that changed a row.
    Workers().Signal(TopicSignal, items);
    return rows;
}

void TLogisticsTraceService::OnTracePush(const QString &topic, const QByteArray &payload, TDatabaseProviders &workers,
                                         const TStatusSink &status)
{
    TLog::Info(PushLogTag, QStringLiteral("[物流推送]接收到服务器推送物流信息:\r\n%1").arg(TLogMask::MaskedText(payload)));
    TJson items;
    if (!items.TryParse(payload)) {
        TLog::Warning(PushLogTag, QStringLiteral("主题 %1 的推送不是有效的 JSON，已丢弃").arg(topic));
        return;
    }
    if (!items.IsArray())
        return;
    // A failed write ends here with a log entry, so the exception does not travel into the push
    // channel that made the call.
    try {
        ProcessTraceItems(items, workers, status);
    } catch (const std::exception &e) {
        TLog::Error(PushLogTag, QStringLiteral("物流推送写入数据库失败：%1").arg(QString::fromUtf8(e.what())));
    }
}

std::shared_ptr<void> TLogisticsTraceService::Register(const std::shared_ptr<IPushChannel> &channel, TStatusSink status)
{
    if (!channel)
        return nullptr;
    // Only the existence of this flag matters, not its value. The returned handle holds the one
    // lasting strong reference; the callbacks hold weak ones and so can tell when the handle is
    // gone.
    auto life = std::make_shared<bool>(true);
    std::weak_ptr<bool> alive = life;
    const TStatusSink onMain = [alive, status](const QString &text) {
        // The flag is tested inside the posted call, because the handle may be released between
        // the posting and its turn on the main thread.
        RunInMainThread([alive, status, text] {
            if (alive.lock() && status)
                status(text);
        });
    };
    const int id = channel->RegisterDispatch(PushPattern, [alive, onMain](const QString &topic, const QByteArray &payload) {
        if (!alive.lock())
            return;
        // The providers are fetched anew for each message; while there are none, the message is
        // dropped.
        if (const std::shared_ptr<TDatabaseProviders> workers = GetDBProviders())
            OnTracePush(topic, payload, *workers, onMain);
    });
    std::weak_ptr<IPushChannel> weakChannel = channel;
    return std::shared_ptr<void>(new int(id), [life, weakChannel](int *dispatch) mutable {
        // The flag goes first, so that a message arriving while the dispatch is being removed is
        // already turned away. The channel is held weakly: the handle does not prolong its life,
        // and with the channel gone there is nothing to unregister.
        life.reset();
        if (const std::shared_ptr<IPushChannel> c = weakChannel.lock())
            c->UnregisterDispatch(*dispatch);
        delete dispatch;
    });
}
