#include "vendor_sim/logistics_trace_methods.h"

#include "vendor_sim/vendor_sim.h"

#include <QHash>

#include <array>
#include <map>

namespace {

const QString Member = QStringLiteral("logisticsTrace");
constexpr int MaxItems = 10;

struct TSimStep {
    int hours;
    const char *text;
    int state;
};

const std::array<TSimStep, 6> NormalSteps = {{
    {1, "【杭州市】快件已被快递员揽收", 1},
    {4, "快件到达【杭州转运中心】", 3},
    {6, "快件离开【杭州转运中心】，发往【上海转运中心】", 6},
    {18, "快件到达【上海转运中心】", 3},
    {26, "【上海市】快递员正在派送，请保持电话畅通", 9},
    {29, "快件已签收，签收人：本人", 10},
}};
const std::array<TSimStep, 3> ReturnedSteps = {{
    {1, "【杭州市】快件已被快递员揽收", 1},
    {4, "快件到达【杭州转运中心】", 3},
    {22, "快件已退回，退回原因：收件人拒收", 2},
}};

// The steps of a script, and how many of them.
std::pair<const TSimStep *, int> ScriptSteps(const QString &script)
{
    if (script == QLatin1String(SimLogisticsTrace::Silent))
        return {NormalSteps.data(), 0};
    if (script == QLatin1String(SimLogisticsTrace::Stuck))
        return {NormalSteps.data(), 2};
    if (script == QLatin1String(SimLogisticsTrace::Sending))
        return {NormalSteps.data(), 5};
    if (script == QLatin1String(SimLogisticsTrace::Returned))
        return {ReturnedSteps.data(), int(ReturnedSteps.size())};
    return {NormalSteps.data(), int(NormalSteps.size())};
}

TJson &Trace(TSimState &state)
{
    TJson &trace = state.data.ForcePath(Member);
    if (!trace.IsObject()) {
        trace = TJson::Object();
        trace.Add(QStringLiteral("clock"), TJson(qint64(0)));
        trace.Add(QStringLiteral("waybills"), TJson::Object());
        trace.Add(QStringLiteral("refuse"), TJson(0));
    }
    return trace;
}

TJson &Waybill(TSimState &state, const QString &cpCode, const QString &number)
{
    TJson &trace = Trace(state);
    TJson &waybills = trace.ForcePath(QStringLiteral("waybills"));
    const QString key = cpCode + u'|' + number;
    if (!waybills.Contains(key)) {
        TJson waybill = TJson::Object();
        waybill.Add(QStringLiteral("script"), QString::fromLatin1(SimLogisticsTrace::Normal));
        // A parcel first heard of in a question was handed over "askedAge" seconds before it.
        waybill.Add(QStringLiteral("since"), TJson(trace.IntByName(QStringLiteral("clock")) - trace.IntByName(QStringLiteral("askedAge"))));
        waybill.Add(QStringLiteral("subscribed"), QString());
        waybill.Add(QStringLiteral("pushed"), TJson(0));
        waybills.Add(key, std::move(waybill));
    }
    return waybills.ForcePath(key);
}

qint64 AgeOf(TSimState &state, const TJson &waybill)
{
    return Trace(state).IntByName(QStringLiteral("clock")) - waybill.IntByName(QStringLiteral("since"));
}

// The real service refuses contacts whose phone or address came unmasked.
bool Masked(const TJson &contact)
{
    for (const char *name : {"mobile", "phone", "detail"}) {
        const QString value = contact.ValueByName(QString::fromLatin1(name));
        if (value.size() >= 7 && !value.contains(u'*'))
            return false;
    }
    return true;
}

QString RequestFault(const TJson &request)
{
    if (!request.IsObject())
        return QStringLiteral("请求不是 JSON 对象");
    if (request.ValueByName(QStringLiteral("uid")).isEmpty())
        return QStringLiteral("缺少 uid");
    const QString action = request.ValueByName(QStringLiteral("action"));
    if (action != QLatin1String("query") && action != QLatin1String("subscribe"))
        return QStringLiteral("不支持的 action：") + action;
    const TJson *timestamp = request.Find(QStringLiteral("timestamp"));
    if (!timestamp || !timestamp->IsInt())
        return QStringLiteral("缺少 timestamp");
    const TJson &items = request[QStringLiteral("items")];
    if (!items.IsArray() || items.Count() == 0)
        return QStringLiteral("缺少 items");
    if (items.Count() > MaxItems)
        return QStringLiteral("每次最多查询 %1 个运单").arg(MaxItems);
    for (int i = 0; i < items.Count(); ++i) {
        const TJson &item = items[i];
        if (!item.ValueByName(QStringLiteral("rid")).startsWith(QLatin1String("r_")) ||
            item.ValueByName(QStringLiteral("cpCode")).isEmpty() || !item[QStringLiteral("lgNo")].IsArray() ||
            item[QStringLiteral("lgNo")].Count() == 0)
            return QStringLiteral("第 %1 个运单缺少 rid、cpCode 或 lgNo").arg(i + 1);
        if (!Masked(item[QStringLiteral("sender")]) || !Masked(item[QStringLiteral("receiver")]))
            return QStringLiteral("第 %1 个运单的联系人信息未脱敏").arg(i + 1);
    }
    return QString();
}

TJson TraceReply(TSimContext &context)
{
    const TJson &request = context.request.params;
    TJson reply = TJson::Object();
    const int refuse = int(Trace(context.state).IntByName(QStringLiteral("refuse")));
    const QString fault = RequestFault(request);
    if (refuse != 0 || !fault.isEmpty()) {
        reply.Add(QStringLiteral("code"), TJson(refuse != 0 ? refuse : 400));
        reply.Add(QStringLiteral("msg"), fault.isEmpty() ? QStringLiteral("服务暂不可用") : fault);
        return reply;
    }
    const QString uid = request.ValueByName(QStringLiteral("uid"));
    const bool subscribe = request.ValueByName(QStringLiteral("action")) == QLatin1String("subscribe");
    const QDateTime now = QDateTime::currentDateTime();
    TJson result = TJson::Object();
    const TJson &items = request[QStringLiteral("items")];
    for (int i = 0; i < items.Count(); ++i) {
        const TJson &item = items[i];
        const QString cpCode = item.ValueByName(QStringLiteral("cpCode"));
        TJson answers = TJson::Array();
        const TJson &numbers = item[QStringLiteral("lgNo")];
        for (int n = 0; n < numbers.Count(); ++n) {
            TJson &waybill = Waybill(context.state, cpCode, numbers[n].AsString());
            const QString script = waybill.ValueByName(QStringLiteral("script"));
            const qint64 age = AgeOf(context.state, waybill);
            const TJson steps = SimLogisticsTrace::Steps(script, age, now);
            if (subscribe) {
                waybill.Set(QStringLiteral("subscribed"), uid);
                waybill.Set(QStringLiteral("pushed"), TJson(steps.Count()));
            }
            TJson answer = TJson::Object();
            answer.Add(QStringLiteral("state"), TJson(SimLogisticsTrace::State(script, age)));
            answer.Add(QStringLiteral("lastTime"), steps.Count() > 0 ? steps[steps.Count() - 1].ValueByName(QStringLiteral("time")) : QString());
            answer.Add(QStringLiteral("reason"), QStringLiteral("null"));
            answer.Add(QStringLiteral("traces"), steps);
            answers.Add(std::move(answer));
        }
        TJson member = TJson::Object();
        member.Add(QStringLiteral("items"), std::move(answers));
        result.Add(item.ValueByName(QStringLiteral("rid")), std::move(member));
    }
    reply.Add(QStringLiteral("code"), TJson(0));
    reply.Add(QStringLiteral("result"), std::move(result));
    return reply;
}

} // namespace

TJson SimLogisticsTrace::Steps(const QString &script, qint64 ageSeconds, const QDateTime &now)
{
    const auto [steps, count] = ScriptSteps(script);
    TJson list = TJson::Array();
    for (int i = 0; i < count; ++i) {
        const qint64 at = qint64(steps[i].hours) * 3600;
        if (at > ageSeconds)
            break;
        TJson step = TJson::Object();
        step.Add(QStringLiteral("status"), QString::fromUtf8(steps[i].text));
        step.Add(QStringLiteral("time"), now.addSecs(at - ageSeconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        list.Add(std::move(step));
    }
    return list;
}

int SimLogisticsTrace::State(const QString &script, qint64 ageSeconds)
{
    const auto [steps, count] = ScriptSteps(script);
    int state = -1;
    for (int i = 0; i < count && qint64(steps[i].hours) * 3600 <= ageSeconds; ++i)
        state = steps[i].state;
    return state;
}

void RegisterLogisticsTraceMethods(TVendorSim &sim)
{
    sim.AddSeeder([](TSimState &state) { state.data.Remove(Member); });
    sim.AddMethod(QStringLiteral("*"), QStringLiteral("LogisticsTrace"), TSimAuth::None, &TraceReply);
}

TSimLogisticsTrace::TSimLogisticsTrace(TVendorSim &sim) : FSim(sim) {}

TSimLogisticsTrace::~TSimLogisticsTrace()
{
    if (FClient)
        FClient->Stop();
}

void TSimLogisticsTrace::Ship(const QString &cpCode, const QString &number, const QString &script, qint64 ageSeconds)
{
    FSim.WithState([&](TSimState &state) {
        TJson &waybill = Waybill(state, cpCode, number);
        waybill.Set(QStringLiteral("script"), script);
        waybill.Set(QStringLiteral("since"), TJson(Trace(state).IntByName(QStringLiteral("clock")) - ageSeconds));
    });
}

bool TSimLogisticsTrace::ConnectPush(const TMqttSettings &settings, QString *error)
{
    FClient = std::make_unique<TMqttClient>();
    FClient->SetSettings(settings);
    if (!FClient->Start() || !FClient->WaitConnected(20000)) {
        if (error)
            *error = QStringLiteral("无法连接推送服务器 %1:%2").arg(settings.host).arg(settings.port);
        return false;
    }
    return true;
}

int TSimLogisticsTrace::Advance(qint64 seconds)
{
    std::map<QString, TJson> byUid;
    int pushed = 0;
    FSim.WithState([&](TSimState &state) {
        TJson &trace = Trace(state);
        trace.Set(QStringLiteral("clock"), TJson(trace.IntByName(QStringLiteral("clock")) + seconds));
        const QDateTime now = QDateTime::currentDateTime();
        TJson &waybills = trace.ForcePath(QStringLiteral("waybills"));
        for (int i = 0; i < waybills.Count(); ++i) {
            TJson &waybill = waybills.ItemAt(i);
            const QString uid = waybill.ValueByName(QStringLiteral("subscribed"));
            if (uid.isEmpty())
                continue;
            const QString script = waybill.ValueByName(QStringLiteral("script"));
            const qint64 age = AgeOf(state, waybill);
            const TJson steps = SimLogisticsTrace::Steps(script, age, now);
            if (steps.Count() <= waybill.IntByName(QStringLiteral("pushed")))
                continue;
            waybill.Set(QStringLiteral("pushed"), TJson(steps.Count()));
            const QString key = waybills.NameAt(i);
            TJson item = TJson::Object();
            item.Add(QStringLiteral("cpCode"), key.section(u'|', 0, 0));
            item.Add(QStringLiteral("lgNo"), key.section(u'|', 1));
            item.Add(QStringLiteral("state"), TJson(SimLogisticsTrace::State(script, age)));
            item.Add(QStringLiteral("reason"), QString());
            TJson traces = TJson::Object();
            traces.Add(QStringLiteral("steps"), steps);
            item.Add(QStringLiteral("traces"), std::move(traces));
            TJson &list = byUid[uid];
            if (!list.IsArray())
                list = TJson::Array();
            list.Add(std::move(item));
            ++pushed;
        }
    });
    for (const auto &[uid, items] : byUid) {
        const QString topic = QStringLiteral("/Logistics/Trace/") + uid;
        const QByteArray payload = items.ToUtf8();
        FPushed.append({topic, payload});
        if (FClient)
            FClient->Publish(topic, payload, 1);
    }
    return pushed;
}

QList<QPair<QString, QByteArray>> TSimLogisticsTrace::Pushed() const
{
    return FPushed;
}
