/*
 * Collects reports of order access and of orders passed to third parties, and uploads them in the
 * background. The report methods add entries to FCached under FLock and wake the runner; Execute
 * swaps the whole cache out, uploads it in chunks without the lock and merges back what failed.
 * FCached is shaped as "order" or "sendOrder", then the action or target, then a list of entries.
 * Login reports bypass the cache and are sent at once by the caller. The risk and verification
 * calls are signed requests made directly to the audit service, and they also wait for the answer.
 */
#include "adapters/taobao/taobao_ych_worker.h"

#include "adapters/taobao/taobao_keys.h"
#include "platform/model/shop_exception.h"
#include "runtime/crypto.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "server/global_api.h"
#include "server/vlm_helper.h"

#include <QFile>

#include <algorithm>

namespace {

const QString TaobaoYchLogTag = QStringLiteral("御城河");
// Lets the static ReportAction find the live worker; null when there is none.
std::atomic<TTaobaoYchWorker *> TaobaoYchTheInstance{nullptr};

QString RandomLetters(int count)
{
    // The table holds 52 letters, the bound passed to RandomBelow below; the two have to change
    // together.
    static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    QString text;
    for (int i = 0; i < count; ++i)
        text += QLatin1Char(Letters[RandomBelow(52)]);
    return text;
}

// Throws a plain runtime_error with the service's own "errMsg". A null reply or an empty message
// gives the generic text.
[[noreturn]] void RaisePlain(const IVlmResponsePtr &reply)
{
    const QString message = reply ? reply->GetData().ValueByName(QStringLiteral("errMsg")) : QString();
    throw std::runtime_error((message.isEmpty() ? QStringLiteral("未知错误") : message).toStdString());
}

} // namespace

TTaobaoYchWorker::TTaobaoYchWorker() : FRunner([this] { Execute(); })
{
    TaobaoYchTheInstance.store(this);
    FWake = Workers().Wait(QStringLiteral("Logger.Ych"), [this](TJob &) { FRunner.StartIfIdle(); }, this);
}

TTaobaoYchWorker::~TTaobaoYchWorker()
{
    // The wake-up job goes before the runner is stopped; in the other order a signal could start
    // the runner again during destruction.
    Workers().ClearJob(FWake, true);
    FRunner.Stop();
    // The pointer is cleared only if it still names this worker, so one registered later is left
    // in place. The exchange overwrites its first argument on a mismatch, hence the local copy.
    TTaobaoYchWorker *self = this;
    TaobaoYchTheInstance.compare_exchange_strong(self, nullptr);
}

TTaobaoYchWorker *TTaobaoYchWorker::Instance()
{
    return TaobaoYchTheInstance.load();
}

TJson TTaobaoYchWorker::Cached() const
{
    // Entries that a running upload has taken are absent here until they fail and are merged back.
    std::lock_guard lock(FLock);
    return FCached;
}

void TTaobaoYchWorker::Wake()
{
    FRunner.StartIfIdle();
    Workers().Signal(QStringLiteral("Logger.Ych"));
}

void TTaobaoYchWorker::AddIds(const QString &action, const QStringList &ids, bool checked)
{
    {
        // The lock ends with this block, before Wake, because the runner takes the same lock at
        // the start of its work.
        std::lock_guard lock(FLock);
        TJson &list = ForcedMember(ForcedMember(FCached, QStringLiteral("order"), false), action, true);
        // With checked set, ids that AuditableOrderId rejects are dropped silently. Repeated ids
        // are kept as they come.
        for (const QString &id : ids)
            if (!checked || AuditableOrderId(id))
                list.Add(TJson(id));
    }
    Wake();
}

void TTaobaoYchWorker::ReportOrder(const QString &action, const QString &jsonText, const QString &)
{
    TJson document;
    // The text may be a bare order id or a JSON document, and only text opening with a bracket or
    // brace is parsed. A bare id, broken JSON and an empty container all fall through to the next
    // test and are queued as the original text, subject to the id check.
    const QString trimmed = jsonText.trimmed();
    if (trimmed.startsWith(u'[') || trimmed.startsWith(u'{'))
        document.TryParse(trimmed.toUtf8());
    if (!document.IsContainer() || document.IsEmpty()) {
        AddIds(action, {jsonText}, true);
        return;
    }
    // The name of the first member tells which reply this is. For an array there is no name, and
    // the member below is its first element.
    const QString first = document.IsObject() ? document.NameAt(0) : QString();
    const TJson &member = document[0];
    // A single-order reply carries its id at "trade.tid"; it is queued without the id check.
    if (first == QLatin1String("trade_fullinfo_get_response") || first == QLatin1String("trade_get_response")) {
        AddIds(action, {member.ValueByPath(QStringLiteral("trade.tid"))}, false);
        return;
    }
    QStringList ids;
    // Two list shapes are understood: a reply whose first member holds "trades.trade", and a
    // collection of orders recognised by a "tid" in its first element. For example
    // [{"tid":"1"},{"tid":"2"}] takes the second branch and yields 1 and 2. Another shape leaves
    // ids empty, and the upload then finds nothing to send.
    if (const TJson *trades = member.ItemByPath(QStringLiteral("trades.trade"))) {
        for (int i = 0; i < trades->Count(); ++i)
            ids << (*trades)[i].ValueByName(QStringLiteral("tid"));
    } else if (member.Contains(QStringLiteral("tid"))) {
        for (int i = 0; i < document.Count(); ++i)
            ids << document[i].ValueByName(QStringLiteral("tid"));
    }
    AddIds(action, ids, true);
}

void TTaobaoYchWorker::ReportOrder(const QString &action, const QStringList &orderIds, const QString &)
{
    if (orderIds.isEmpty())
        return;
    AddIds(action, orderIds, true);
}

void TTaobaoYchWorker::ReportSend(const QString &orderIdList, const QString &target)
{
    {
        std::lock_guard lock(FLock);
        // The comma-separated list is stored as one entry and without the id check; UploadMember
        // splits it into single ids.
        ForcedMember(ForcedMember(FCached, QStringLiteral("sendOrder"), false), target, true).Add(TJson(orderIdList));
    }
    Wake();
}

void TTaobaoYchWorker::ReportLogin(const QString &userId, const QString &shops, const QString &message,
                                   const QString &result)
{
    if (userId.isEmpty())
        return;
    THttpPairs params{HttpPair("userName", userId, true, true, true),
                      HttpPair("hardEnvInfo", TVlmHelper::GetCurrentHardwareInfos())};
    QString method;
    // Anything but the exact text "success" is reported as a failed login, with message as the
    // reason.
    if (result != QLatin1String("success")) {
        method = QStringLiteral("YchLogLoginFail");
        params.push_back(HttpPair("failReason", message, true, true, true));
    } else {
        // Empty parts are skipped, so "a,,b" names two shops. A successful login without a shop
        // name is not reported.
        const QStringList names = shops.split(u',', Qt::SkipEmptyParts);
        if (names.isEmpty())
            return;
        method = QStringLiteral("YchLogLoginSuccess");
        params.push_back(HttpPair("shopNameList", names, true));
    }
    TVlmHelper::GetCurrent().Rest(method, params, QStringLiteral("taobao-v8"));
}

bool TTaobaoYchWorker::ReportAction(const QString &action)
{
    // The result is false on every path; the early return only spares the log line when there is
    // no worker or no client id.
    TTaobaoYchWorker *worker = Instance();
    if (!worker || worker->GetSecurityId().isEmpty())
        return false;
    // The audit client library exists only on the vendor's Windows build; here nothing takes the report.
    TLog::Debug(TaobaoYchLogTag, QStringLiteral("安全状态报告 %1 未发送：没有御城河客户端库").arg(action));
    return false;
}

QString TTaobaoYchWorker::GetSecurityId()
{
    // Filled on first use. An empty answer is not remembered, so the next call asks again. The
    // method takes FLock itself, and its callers here do not hold it.
    std::lock_guard lock(FLock);
    if (FSecurityId.isEmpty())
        FSecurityId = TVlmHelper::GetCurrent().GetLocalClientId();
    return FSecurityId;
}

QString TTaobaoYchWorker::AuditUrl(const QString &label, const QString &method)
{
    const TGatewayConfig config = TVlmHelper::GetCurrent().Config();
    // The label becomes the host's first part. With "account", "computeRisk" follows the host
    // directly; with "gw" it would come after "/event/".
    return config.scheme + QStringLiteral("://") + label + u'.' + config.auditDomain +
           (label == QLatin1String("gw") ? QStringLiteral("/event/") : QStringLiteral("/")) + method;
}

QList<QPair<QString, QString>> TTaobaoYchWorker::Signed(QList<QPair<QString, QString>> params, const QString &secret)
{
    // The signature depends on the order of the parameters, sorted by name without regard to case.
    // With secret S and the parameters b=2 and A=1 the signed text is "SA1b2S". The "sign" entry
    // is appended last and so is not part of its own input.
    std::stable_sort(params.begin(), params.end(), [](const auto &a, const auto &b) {
        return a.first.toLatin1().toLower() < b.first.toLatin1().toLower();
    });
    QString text = secret;
    for (const auto &[name, value] : params)
        text += name + value;
    text += secret;
    params.append({QStringLiteral("sign"), QString::fromLatin1(Md5(text.toUtf8()).toHex().toUpper())});
    return params;
}

IVlmResponsePtr TTaobaoYchWorker::CallAuditService(const QString &method, QList<QPair<QString, QString>> params,
                                                   const QString &label)
{
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    const QString ip = helper.GetWanIp();
    const QString user = helper.GetUserName();
    TDateTime serverTime;
    // Without an address, a user or the server's time no request is made and the result is null.
    // Each caller has to handle that null.
    if (ip.isEmpty() || user.isEmpty() || !helper.ServerTimeReady(&serverTime))
        return nullptr;
    // Overwrites a parameter of the same name instead of adding a second one, so the common values
    // set below win over those the caller passed.
    auto set = [&params](const QString &name, const QString &value) {
        for (auto &param : params)
            if (param.first == name) {
                param.second = value;
                return;
            }
        params.append({name, value});
    };
    set(QStringLiteral("userId"), user);
    set(QStringLiteral("userIp"), ip);
    set(QStringLiteral("ati"), GetSecurityId());
    set(QStringLiteral("appKey"), TaobaoKeys::YchAppKey());
    set(QStringLiteral("topAppKey"), TaobaoKeys::AppKey());
    set(QStringLiteral("appName"), QString::fromUtf8(AppName));
    set(QStringLiteral("time"), serverTime.ToString());
    // Signing has to follow the last change to the parameters, since the digest covers all names
    // and values.
    const auto signedParams = Signed(params, TaobaoKeys::YchSecret());
    const QString url = AuditUrl(label, method);
    const TVlmRequestPtr request = helper.NewUrlRequest(url, QString());
    QStringList lines;
    for (const auto &[name, value] : signedParams)
        request->GetParams() << name + u'=' + value;
    const IVlmResponsePtr reply = request->Execute();
    TLog::Debug(TaobaoYchLogTag, QStringLiteral("报告日志报告 %1 完成").arg(url));
    return reply;
}

double TTaobaoYchWorker::RiskLevel()
{
    const IVlmResponsePtr reply = CallAuditService(QStringLiteral("computeRisk"), {}, QStringLiteral("account"));
    // Zero stands both for a reported risk of zero and for no usable answer.
    return reply && reply->GetSuccess() ? reply->GetData().FloatByName(QStringLiteral("risk")) : 0.0;
}

void TTaobaoYchWorker::RiskReset()
{
    const IVlmResponsePtr reply = CallAuditService(QStringLiteral("resetRisk"), {}, QStringLiteral("account"));
    // A failed reply raises its own error here. The test below then covers a missing reply and one
    // that succeeded as a call but does not report "success" in its data.
    if (reply)
        reply->CheckSuccess();
    if (!reply || reply->GetData().ValueByName(QStringLiteral("result")) != QLatin1String("success"))
        RaisePlain(reply);
}

QString TTaobaoYchWorker::GetVerifyToken(const QString &userId, const QString &mobile)
{
    // Each call sends a fresh session id of 32 letters. An empty result means no token was
    // obtained.
    const IVlmResponsePtr reply = CallAuditService(
        QStringLiteral("getVerifyToken"),
        {{QStringLiteral("userId"), userId}, {QStringLiteral("mobile"), mobile}, {QStringLiteral("sessionId"), RandomLetters(32)}},
        QStringLiteral("account"));
    return reply && reply->GetSuccess() ? reply->GetData().ValueByName(QStringLiteral("token")) : QString();
}

void TTaobaoYchWorker::SendVerifyCode(const QString &token)
{
    const IVlmResponsePtr reply =
        CallAuditService(QStringLiteral("sendVerifyCode"), {{QStringLiteral("token"), token}}, QStringLiteral("account"));
    if (!reply || reply->GetData().ValueByName(QStringLiteral("result")) != QLatin1String("success"))
        RaisePlain(reply);
}

bool TTaobaoYchWorker::CheckVerifyCode(const QString &token, const QString &code)
{
    const IVlmResponsePtr reply = CallAuditService(
        QStringLiteral("checkVerifyCode"), {{QStringLiteral("token"), token}, {QStringLiteral("captcha"), code}},
        QStringLiteral("account"));
    // A missing reply gives false just as a wrong code does. The outcome is read from
    // "verifyResult", whereas VerifyPassed reads "result".
    return reply && reply->GetData().ValueByName(QStringLiteral("verifyResult")) == QLatin1String("success");
}

bool TTaobaoYchWorker::VerifyPassed(const QString &token)
{
    const IVlmResponsePtr reply =
        CallAuditService(QStringLiteral("isVerifyPassed"), {{QStringLiteral("token"), token}}, QStringLiteral("account"));
    return reply && reply->GetData().ValueByName(QStringLiteral("result")) == QLatin1String("success");
}

// Uploads one member of the cache, group by group. Each chunk succeeds or fails alone: one that
// fails is put into failed under the same member and group name, and the loop goes on with the
// next.
void TTaobaoYchWorker::UploadMember(const QString &member, const TJson &groups, TJson &failed)
{
    TVlmHelper &helper = TVlmHelper::GetCurrent();
    const QString user = helper.GetUserName();
    const bool send = member == QLatin1String("sendOrder");
    for (int g = 0; g < groups.Count(); ++g) {
        const QString name = groups.NameAt(g);
        const TJson &entries = groups[g];
        QStringList usable;
        for (int i = 0; i < entries.Count(); ++i) {
            const QString entry = entries[i].AsString();
            // These entries hold no order id, so they are left out before the chunks are formed.
            if (!entry.isEmpty() && entry != QLatin1String("[]") && entry != QLatin1String(","))
                usable << entry;
        }
        for (int from = 0; from < usable.size(); from += ChunkSize) {
            const QStringList chunk = usable.mid(from, ChunkSize);
            // An entry may hold several ids, so the chunk is joined and split again: "1,2" and "3"
            // become 1, 2 and 3. ChunkSize therefore limits entries, and a request can carry more
            // ids than that.
            const QStringList ids = chunk.join(u',').split(u',', Qt::SkipEmptyParts);
            THttpPairs params{HttpPair("userName", user, true, true, true),
                              HttpPair("hardEnvInfo", TVlmHelper::GetCurrentHardwareInfos()),
                              HttpPair("url", u'/' + member + u'/' + user + u'/' + TVlmHelper::BuildTime() + u'/' + name,
                                       true, true, true),
                              HttpPair(send ? QStringLiteral("tradeIds") : QStringLiteral("tradeIds"), ids, true),
                              HttpPair(send ? QStringLiteral("sendTo") : QStringLiteral("operation"), name, true, true, true)};
            try {
                const IVlmResponsePtr reply =
                    helper.Rest(send ? QStringLiteral("YchLogSendOrder") : QStringLiteral("YchLogOrder"), params,
                                QStringLiteral("taobao-v8"));
                if (!reply->GetSuccess() && IsRefusedForGood(*reply)) {
                    // Sent again it would be refused again, every minute for the life of the program.
                    TLog::Warning(TaobaoYchLogTag, (send ? QStringLiteral("订单发送第三方日志被服务器拒绝，已丢弃 %1 个订单:%2")
                                                : QStringLiteral("订单日志被服务器拒绝，已丢弃 %1 个订单:%2"))
                                              .arg(ids.size())
                                              .arg(reply->GetMessage()));
                    continue;
                }
                // Raising sends a refusal that may pass into the handler below, where it is kept
                // for a retry just like a failed connection.
                if (!reply->GetSuccess())
                    RaiseShopError(reply->GetCode(), reply->GetMessage());
                TLog::Debug(TaobaoYchLogTag, send ? QStringLiteral("订单发送第三方日志传送完成") : QStringLiteral("订单日志传送完成"));
            } catch (const std::exception &e) {
                TLog::Debug(TaobaoYchLogTag, (send ? QStringLiteral("订单发送第三方日志传送失败:%1") : QStringLiteral("订单日志传送失败:%1"))
                                        .arg(ExceptionMessage(e)));
                // Taobao asks for every access: the chunk goes again with the next run.
                TJson &kept = ForcedMember(ForcedMember(failed, member, false), name, true);
                // The original entries are kept, not the split ids, so the next run handles them
                // exactly as this one did.
                for (const QString &entry : chunk)
                    kept.Add(TJson(entry));
            }
        }
    }
}

void TTaobaoYchWorker::Execute()
{
    if (!TVlmHelper::GetCurrent().ServerTimeReady()) {
        // Nothing else would wake the reports taken before the server's time is known.
        FRunner.RetryAfter(RetryDelayMs);
        return;
    }
    // Has to be an object, as the swap makes it the new cache.
    TJson taken = TJson::Object();
    {
        std::lock_guard lock(FLock);
        // Only the swap happens under the lock. Reports arriving during the upload go into the
        // fresh cache and do not wait for the network.
        std::swap(taken, FCached);
    }
    TJson failed = TJson::Object();
    for (int i = 0; i < taken.Count(); ++i) {
        const QString member = taken.NameAt(i);
        if (member == QLatin1String("order") || member == QLatin1String("sendOrder"))
            UploadMember(member, taken[i], failed);
    }
    if (!failed.IsEmpty()) {
        {
            std::lock_guard lock(FLock);
            // New reports may have come in during the upload, so they are merged into the failed
            // ones before these replace the cache; a plain assignment would lose them.
            // MaxKeptEntries is the bound handed to the merge.
            MergeKeptFacts(failed, FCached, MaxKeptEntries);
            FCached = failed;
        }
        // A retry is scheduled only when something was kept; otherwise the runner rests until the
        // next wake-up.
        FRunner.RetryAfter(RetryDelayMs);
    }
}
