// vlm_helper.cpp — the gateway client.
#include "server/vlm_helper.h"

#include "platform/model/shop_exception.h"
#include "runtime/app_paths.h"
#include "runtime/clock.h"
#include "runtime/crypto.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "runtime/log_mask.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringEncoder>

#include <bit>
#include <cmath>
#include <typeinfo>

namespace {

const QString VlmHelperLogTag = QStringLiteral("网关");

// Guards the CurrentHelper pointer while it is created or destroyed, not the use of the object
// afterwards: a reference from GetCurrent() is valid only until DestroyCurrent().
std::mutex CurrentLock;
TVlmHelper *CurrentHelper = nullptr;

struct TShopTypeName {
    const char *type;
    const char *kind;
};
// One table for both directions, TargetShopKind() and TargetShopType(), so types and kinds must
// each stay unique.
constexpr TShopTypeName ShopTypeNames[] = {
    {"taobao", "Top"}, {"pinduoduo", "Pdd"}, {"jingdong", "Jop"}, {"suning", "Sun"},
    {"ali1688", "Aop"}, {"douyin", "Dou"},   {"kuaishou", "Ks"},
};

struct TInternalCode {
    const char *name;
    int code;
};
// Names used by the translation rules and the numbers the program works with. Other code compares
// the bare numbers, such as -8 in TTopApi::MyPostGoApi() and -25 in GetErrorTranslation(), so a
// number changed here has to change there too.
constexpr TInternalCode InternalCodes[] = {
    {"ERR_SUCCESS", 0},         {"ERR_PARAM_MISSED", -1},      {"ERR_BAD_VALUE", -2},
    {"ERR_ACCESS_DENY", -3},    {"ERR_NOT_EXISTS", -4},        {"ERR_EXISTS", -5},
    {"ERR_BAD_FORMAT", -6},     {"ERR_BAD_METHOD", -7},        {"ERR_FLOW_CONTROL", -8},
    {"ERR_IN_MAINTANCE", -9},   {"ERR_TIMEOUT", -10},          {"ERR_USED", -11},
    {"ERR_NOT_USED", -12},      {"ERR_NOT_LOCKED", -14},       {"ERR_UNAVAILABLE", -15},
    {"ERR_UNEXPECT", -16},      {"ERR_NO_RESULT", -17},        {"ERR_PATH_MISMATCH", -18},
    {"ERR_OUT_OF_LIMITION", -19}, {"ERR_NEED_NEXT_SOLUTION", -24}, {"ERR_NEED_UPGRADE", -25},
    {"ERR_CANCELED", -26},      {"ERR_UNSUPPORT", -98},        {"ERR_UNKNOWN", -99},
    {"ERR_SHOP_EXISTS", -100},  {"ERR_SHOP_NOT_EXISTS", -101}, {"ERR_SHOP_CLOSED", -102},
    {"ERR_BAD_TOKEN", -105},    {"ERR_BAD_KEY", -106},         {"ERR_BAD_APP", -107},
};

// A rule's replacement text with the match's groups put in: $1, \1 and ${name}.
QString ExpandReplacement(const QString &pattern, const QRegularExpressionMatch &match)
{
    QString result;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if ((c == '$' || c == '\\') && i + 1 < pattern.size() && pattern[i + 1].isDigit()) {
            // Takes at most two digits, so "$123" is group 12 followed by a literal "3". A group
            // that does not exist or took no part in the match adds nothing.
            int j = i + 1;
            while (j < pattern.size() && pattern[j].isDigit() && j - i <= 2)
                ++j;
            result += match.captured(pattern.mid(i + 1, j - i - 1).toInt());
            // Stands on the last character used, because the loop's own increment moves past it.
            i = j - 1;
        } else if (c == '$' && i + 1 < pattern.size() && pattern[i + 1] == '{') {
            const int close = pattern.indexOf('}', i + 2);
            // Without a closing brace the "$" is plain text, and the characters after it are
            // copied one by one.
            if (close < 0) {
                result += c;
                continue;
            }
            result += match.captured(pattern.mid(i + 2, close - i - 2));
            i = close;
        } else {
            result += c;
        }
    }
    return result;
}

// Turns the value of a "name=value" line into JSON. Text that TryParse() accepts goes in as that
// value, so an object or array is nested instead of being sent as a quoted string; the rest
// becomes a string. Blank text is not parsed and keeps its spaces.
TJson ParamValue(const QString &text)
{
    TJson value;
    if (!text.trimmed().isEmpty() && value.TryParse(text.toUtf8()))
        return value;
    return TJson(text);
}

}  // namespace

TVlmSwitches TVlmSwitches::FromArguments(const QStringList &arguments)
{
    auto has = [&arguments](const char *name) {
        for (QString argument : arguments) {
            // The double dash has to be tested first: "--LogLogin" also starts with "-" and would
            // otherwise keep one dash and match nothing. Arguments without a prefix are skipped,
            // and the remaining text must equal the whole name, so "/loglogin" counts and
            // "--LogLogin=1" does not.
            if (argument.startsWith("--"))
                argument = argument.mid(2);
            else if (argument.startsWith('-') || argument.startsWith('/'))
                argument = argument.mid(1);
            else
                continue;
            if (argument.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    TVlmSwitches switches;
    switches.LogLogin = has("LogLogin");
    switches.LogRequestHeader = has("LogRequestHeader");
    switches.FakeResponse = has("FakeResponse");
    switches.CalcMethods = has("CalcMethods");
    // The one switch that turns something off: exceptions are reported unless the argument is
    // given.
    switches.ReportException = !has("NoExceptionReport");
    return switches;
}

TVlmHelper &TVlmHelper::GetCurrent()
{
    // The constructor runs with this lock held, so nothing it calls may come back to GetCurrent():
    // a std::mutex cannot be locked twice by the same thread.
    std::lock_guard lock(CurrentLock);
    if (!CurrentHelper) {
        // Before the application object exists there are no arguments to read, so a client created
        // that early starts with the default switches and without the exit routine below.
        const QStringList arguments = QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
        CurrentHelper = new TVlmHelper(TVlmSwitches::FromArguments(arguments));
        IVlmHelper::Register(CurrentHelper);
        // The program's end writes the statistics: the application object runs this when it goes.
        static std::once_flag postRoutine;
        if (QCoreApplication::instance())
            std::call_once(postRoutine, [] { qAddPostRoutine([] { TVlmHelper::DestroyCurrent(); }); });
    }
    return *CurrentHelper;
}

void TVlmHelper::DestroyCurrent()
{
    std::lock_guard lock(CurrentLock);
    if (!CurrentHelper)
        return;
    // The figures live in the client, so they must be written before it is deleted.
    if (CurrentHelper->Switches().CalcMethods)
        CurrentHelper->WriteMethodStatics(TAppPaths::DataFile("method_invokes.csv"));
    // Unregisters only its own entry; another helper registered in the meantime stays.
    if (IVlmHelper::Current() == CurrentHelper)
        IVlmHelper::Register(nullptr);
    delete CurrentHelper;
    // Lets a later GetCurrent() build a new client. The exit routine is not added a second time
    // then, since its once_flag is already set.
    CurrentHelper = nullptr;
}

TVlmHelper::TVlmHelper(const TVlmSwitches &switches)
    : FSwitches(switches), FRequestId(TRequestId::FromThisMachine())
{
    // The session receives a reference to a client still under construction. It must not outlive
    // the client.
    FSession = NewLoginSession(*this);
    // Fresh random bytes for this object: what is encrypted with them cannot be read by another
    // run of the program.
    FPasswordKey = RandomBytes(16);
}

TVlmHelper::~TVlmHelper()
{
    // The settings reload must not outlive the client it reloads.
    Workers().Clear(this, true);
    // Read without FLock: by now no other thread may be using the client. Only the values held
    // last are removed, while the setters add each new token without removing the one before it.
    TLogMask::RemoveSecret(FAccessToken);
    TLogMask::RemoveSecret(FRefreshToken);
    TLogMask::RemoveSecret(FLoginSessionId);
}

void TVlmHelper::SetConfig(const TGatewayConfig &config)
{
    {
        std::lock_guard lock(FLock);
        FConfig = config;
    }
    // Works on the caller's object after FLock has been released, so the lock covers no more than
    // the copy.
    config.ApplyConnectTo();
}

TGatewayConfig TVlmHelper::Config() const
{
    std::lock_guard lock(FLock);
    return FConfig;
}

void TVlmHelper::SetSwitches(const TVlmSwitches &switches)
{
    std::lock_guard lock(FLock);
    FSwitches = switches;
}

void TVlmHelper::SetSession(IVlmSessionPtr session)
{
    std::lock_guard lock(FLock);
    FSession = std::move(session);
}

IVlmSessionPtr TVlmHelper::Session() const
{
    std::lock_guard lock(FLock);
    return FSession;
}

QString TVlmHelper::GetAccessToken() const
{
    std::lock_guard lock(FLock);
    return FAccessToken;
}

void TVlmHelper::SetAccessToken(const QString &token)
{
    // The token is registered for masking before it is stored, so no thread can fetch it from here
    // and log it unmasked.
    TLogMask::AddSecret(token);
    {
        std::lock_guard lock(FLock);
        FAccessToken = token;
    }
    // The token is Base64 of a JSON object; its "userId" names the user in every later URL.
    TJson claims;
    // A token that cannot be decoded or has no "userId" leaves the previous user id as it is.
    // FUserId is atomic because the URL builders read it without FLock.
    if (claims.TryParse(QByteArray::fromBase64(token.toLatin1())) && claims.IsObject() && claims.Contains("userId"))
        FUserId.store(qint32(claims.IntByName("userId")));
}

QString TVlmHelper::GetRefreshToken() const
{
    std::lock_guard lock(FLock);
    return FRefreshToken;
}

void TVlmHelper::SetRefreshToken(const QString &token)
{
    TLogMask::AddSecret(token);
    std::lock_guard lock(FLock);
    FRefreshToken = token;
}

QString TVlmHelper::GetLoginSessionId() const
{
    std::lock_guard lock(FLock);
    return FLoginSessionId;
}

void TVlmHelper::SetLoginSessionId(const QString &token)
{
    TLogMask::AddSecret(token);
    std::lock_guard lock(FLock);
    FLoginSessionId = token;
}

QString TVlmHelper::GetUserName() const
{
    std::lock_guard lock(FLock);
    return FUserName;
}

void TVlmHelper::SetUserName(const QString &name)
{
    std::lock_guard lock(FLock);
    FUserName = name;
}

QString TVlmHelper::HeldWanIp() const
{
    std::lock_guard lock(FLock);
    return FWanIp;
}

void TVlmHelper::SetWanIp(const QString &ip)
{
    std::lock_guard lock(FLock);
    FWanIp = ip;
}

QString TVlmHelper::PreLoginToken()
{
    // A copy of the pointer is taken first and the session is called with FLock free, so the
    // session can use this client's getters and setters.
    const IVlmSessionPtr session = Session();
    return session ? session->PreLoginToken() : QString();
}

// Without a token the session signs in again unconditionally; with one, ReloginAfter() is told
// which token was refused. A missing session gives false even when raise is set. With raise false,
// an exception is logged with the secrets scrubbed from its text and also becomes false.
bool TVlmHelper::Relogin(const QString &expiredToken, bool raise)
{
    const IVlmSessionPtr session = Session();
    if (!session)
        return false;
    if (raise)
        return expiredToken.isEmpty() ? session->Relogin() : session->ReloginAfter(expiredToken);
    try {
        return expiredToken.isEmpty() ? session->Relogin() : session->ReloginAfter(expiredToken);
    } catch (const std::exception &e) {
        TLog::Error(VlmHelperLogTag, TLogMask::Scrub(QString::fromUtf8("重新登录失败:%1").arg(ExceptionMessage(e))));
        return false;
    }
}

QString TVlmHelper::AppendUserId(const QString &url) const
{
    // Ids of 0 or below mean that no user is known yet, and the URL stays as it is. With user 7,
    // "a?x=1" becomes "a?x=1&vlmuid=7" and "a" becomes "a?vlmuid=7".
    const qint32 userId = FUserId.load();
    if (userId <= 0)
        return url;
    return url + (url.contains('?') ? "&" : "?") + "vlmuid=" + QString::number(userId);
}

QString TVlmHelper::GatewayUrl(const QString &gateway, const QString &method)
{
    QString scheme, domain;
    {
        std::lock_guard lock(FLock);
        scheme = FConfig.scheme;
        // The gateway's name becomes the first part of the host name; "douyin-v8" is the one
        // gateway placed under the second domain.
        domain = gateway == QLatin1String("douyin-v8") ? FConfig.secondDomain : FConfig.domain;
    }
    const QString id = FRequestId.Next();
    const qint32 userId = FUserId.load();
    // Built in one buffer: every request makes one.
    QString url;
    // The fixed pieces take 20 characters ("://", ".", "/", "?reqid=" and "&vlmuid=") and a
    // positive 32-bit id at most 10, so 36 is enough and the buffer does not grow. A longer fixed
    // piece needs a larger number here.
    url.reserve(scheme.size() + gateway.size() + domain.size() + method.size() + id.size() + 36);
    url.append(scheme).append(QLatin1String("://")).append(gateway).append(u'.').append(domain).append(u'/');
    url.append(method).append(QLatin1String("?reqid=")).append(id);
    if (userId > 0)
        url.append(QLatin1String("&vlmuid=")).append(QString::number(userId));
    return url;
}

TVlmRequestPtr TVlmHelper::NewRequest(const QString &method, const QString &gateway)
{
    // The captcha service has a full address of its own in the configuration, so no gateway host
    // name is built for it.
    if (gateway == QLatin1String("captcha"))
        return TVlmRequest::CreateByUrl(*this, Config().captchaUrl, method, false);
    return TVlmRequest::Create(*this, method, gateway);
}

TVlmRequestPtr TVlmHelper::NewUrlRequest(const QString &url, const QString &path)
{
    return TVlmRequest::CreateByUrl(*this, url, path, true);
}

IVlmResponsePtr TVlmHelper::Rest(const QString &method, const THttpPairs &params, const QString &gateway,
                                 const TVlmRequestCallback &callback, bool paramsAsContent)
{
    const TVlmRequestPtr request = NewRequest(method, gateway);
    // The parameters travel either as one JSON body or as "key=value" form fields, never as both.
    if (paramsAsContent) {
        request->SetJsonParams(HttpPairsToJson(method, params));
    } else {
        for (const auto &[key, value] : HttpPairsToFormFields(method, params))
            request->GetParams().append(key + '=' + value);
    }
    if (callback) {
        request->SendAsync(callback);
        // With a callback the method returns null at once and the reply reaches only the callback;
        // callers that use the result must pass an empty one.
        return nullptr;
    }
    return request->Execute();
}

IVlmResponsePtr TVlmHelper::Rest(const QString &method, const QStringList &params, bool paramsAsContent,
                                 const TVlmRequestCallback &callback, const QString &gateway)
{
    return Rest(method, params, paramsAsContent, callback, gateway, TJson());
}

IVlmResponsePtr TVlmHelper::Rest(const QString &method, const QStringList &params, bool paramsAsContent,
                                 const TVlmRequestCallback &callback, const QString &gateway, const TJson &context)
{
    const TVlmRequestPtr request = NewRequest(method, gateway);
    if (!paramsAsContent) {
        request->GetParams() = params;
    } else if (!params.isEmpty()) {
        TJson body = TJson::Object();
        for (const QString &line : params) {
            // Splits at the first "=", so "a=b=c" gives name "a" and value "b=c". A line without
            // "=" is a name with an empty string as its value.
            const int eq = line.indexOf('=');
            body.Add(eq < 0 ? line : line.left(eq), ParamValue(eq < 0 ? QString() : line.mid(eq + 1)));
        }
        request->SetJsonParams(body);
    }
    // The context is independent of paramsAsContent: when that is false, the request gets both the
    // lines as parameters and the context as JSON.
    if (!context.IsNull())
        request->SetJsonParams(context);
    if (callback) {
        request->SendAsync(callback);
        return nullptr;
    }
    return request->Execute();
}

int TVlmHelper::InternalErrorCode(const QString &name)
{
    for (const auto &entry : InternalCodes)
        if (name.compare(QLatin1String(entry.name), Qt::CaseInsensitive) == 0)
            return entry.code;
    // The same number as ERR_UNKNOWN, so a missing or unfamiliar name cannot be told from that
    // entry.
    return -99;
}

// Asks the gateway for the translation rules of one method and error code, picks one by sub-code,
// and rewrites message by it. The request is synchronous, so the caller waits for a second round
// trip. When it returns false, message is unchanged and internalCode is -16.
bool TVlmHelper::GetErrorTranslation(const QString &method, const QString &code, const QString &subCode,
                                     QString &message, int &internalCode)
{
    internalCode = -16;
    const IVlmResponsePtr reply =
        Rest("ErrorTranslationGet", {HttpPair("method", method, false, true), HttpPair("code", code, true, true, true)},
             "core-v4");
    if (!reply || !reply->GetSuccess())
        return false;
    const TJson rules = reply->GetData();
    if (!rules.IsArray() || rules.IsEmpty())
        return false;
    const TJson *rule = nullptr;
    // Later rules take precedence: without a sub-code the last rule is taken whatever its own
    // sub-code is, and otherwise the search runs from the end to the nearest exact match.
    if (subCode.isEmpty()) {
        rule = &rules[rules.Count() - 1];
    } else {
        for (int i = rules.Count() - 1; i >= 0 && !rule; --i)
            if (rules[i].ValueByName("subCode") == subCode)
                rule = &rules[i];
    }
    if (!rule)
        return false;
    internalCode = InternalErrorCode(rule->ValueByName("internalCode"));
    // A rule without a text keeps the original message.
    const QString text = rule->ValueByName("text", message);
    const QString pattern = rule->ValueByName("regex");
    if (pattern.isEmpty()) {
        message = text;
    } else {
        const QRegularExpression expression(pattern);
        const QRegularExpressionMatch match = expression.isValid() ? expression.match(message) : QRegularExpressionMatch();
        // With message "limit 30 s", regex "limit (\d+) s" and text "wait $1 seconds", the result
        // is "wait 30 seconds". If the expression is invalid or does not match, the text is used
        // as it stands, without expansion.
        message = match.hasMatch() ? ExpandReplacement(text, match) : text;
    }
    // -25 is ERR_NEED_UPGRADE. The signal goes out from here, so callers need not look for this
    // code themselves.
    if (internalCode == -25)
        Workers().Signal("System.Upgrade.Needed");
    return true;
}

TDateTime TVlmHelper::LocalNow()
{
    TClock &clock = TClock::Current();
    // Any other clock put in place of the system's is asked directly, so the cached offset cannot
    // mix with its time.
    if (typeid(clock) != typeid(TSystemClock))
        return TDateTime::FromQDateTime(clock.Now());
    // The system's local time looks the zone up (and checks its file) on every call, and every reply
    // asks for it. The zone's offset is kept for the minute of UTC it was read in: zone changes fall on
    // whole minutes.
    static std::atomic<qint64> cache{-1};  // minute << 32 | offset in seconds
    const qint64 utcMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 minute = utcMs / 60000;
    // Minute and offset share one atomic value, so a reader never pairs one thread's minute with
    // another's offset. Relaxed order is enough because no other data depends on it, and two
    // threads that both miss simply read the zone twice.
    qint64 cached = cache.load(std::memory_order_relaxed);
    qint32 offset;
    if (cached >= 0 && (cached >> 32) == minute) {
        offset = qint32(quint32(cached & 0xFFFFFFFF));
    } else {
        offset = QDateTime::fromMSecsSinceEpoch(utcMs).offsetFromUtc();
        // The cast through quint32 keeps a negative offset out of the upper half: -18000 is stored
        // as 0xFFFFB9B0 and comes back through qint32. Negative minutes are not stored, as a
        // negative value means an empty cache.
        if (minute >= 0)
            cache.store((minute << 32) | qint64(quint32(offset)), std::memory_order_relaxed);
    }
    // 25569: days from 1899-12-30 to 1970-01-01.
    return TDateTime(double(utcMs + qint64(offset) * 1000) / 86400000.0 + 25569.0);
}

void TVlmHelper::SetServerTime(const TDateTime &time)
{
    // The time is written before the tick, so whoever sees the first non-zero tick also finds a
    // time. Bit 62 marks the tick as set: a tick count of 0 would otherwise look like "no server
    // time yet".
    FServerTime.store(std::bit_cast<qint64>(time.Value()));
    FServerTick.store(TClock::Current().Ticks() | (qint64(1) << 62));
    const double localDays = LocalNow().Value();
    const qint64 differenceMs = std::llround((localDays - time.Value()) * 86400000.0);
    // Compared with this PC's local wall clock: 90 seconds apart in either direction raises the
    // signal, exactly 60 seconds does not.
    if (std::llabs(differenceMs) > 60000)
        Workers().Signal("System.Time.Mismatch");
}

TDateTime TVlmHelper::GetServerTime() const
{
    const qint64 tick = FServerTick.load();
    const TDateTime time(std::bit_cast<double>(FServerTime.load()));
    // Before the first SetServerTime() the stored initial value is returned; ServerTimeReady()
    // tells the two cases apart.
    if (tick == 0)
        return time;
    // Removes the marker bit before subtracting. A time stored at tick 5000 and read at tick 8500
    // is moved on by 3.5 seconds, without asking the PC's wall clock.
    const qint64 elapsed = TClock::Current().Ticks() - (tick & ~(qint64(1) << 62));
    return time.AddSeconds(double(elapsed) / 1000.0);
}

bool TVlmHelper::ServerTimeReady(TDateTime *time) const
{
    // When no server time is known, the caller's variable is left untouched. The pointer may be
    // null if only the answer matters.
    if (FServerTick.load() == 0)
        return false;
    if (time)
        *time = GetServerTime();
    return true;
}

// Ignores the case of the input and returns the table's spelling, so "DOUYIN" gives "Dou". An
// unknown type raises -98 or, with raise false, gives an empty string, which the caller must
// check.
QString TVlmHelper::TargetShopKind(const QString &shopType, bool raise)
{
    for (const auto &entry : ShopTypeNames)
        if (shopType.compare(QLatin1String(entry.type), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(entry.kind);
    if (raise)
        RaiseShopError(-98, QString::fromUtf8("无效的店铺类型 ") + shopType);
    return QString();
}

QString TVlmHelper::TargetShopType(const QString &shopKind, bool raise)
{
    for (const auto &entry : ShopTypeNames)
        if (shopKind.compare(QLatin1String(entry.kind), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(entry.type);
    if (raise)
        RaiseShopError(-98, QString::fromUtf8("无效的店铺类型 ") + shopKind);
    return QString();
}

void TVlmHelper::AddMethodStatic(const QString &method, quint32 ms)
{
    std::lock_guard lock(FLock);
    auto it = FMethodStatics.find(method);
    if (it == FMethodStatics.end()) {
        // The first call sets minimum and maximum to its own time, so neither starts from an
        // artificial 0.
        FMethodStatics.insert(method, TMethodStatic{1, ms, ms, ms});
        return;
    }
    ++it->InvokeTimes;
    it->TotalTime += ms;
    // The else is enough because the minimum never exceeds the maximum, so one value cannot pass
    // both. Calls of 30, 10 and 50 ms leave a count of 3, a total of 90, a minimum of 10 and a
    // maximum of 50.
    if (ms < it->MinTime)
        it->MinTime = ms;
    else if (ms > it->MaxTime)
        it->MaxTime = ms;
}

QHash<QString, TMethodStatic> TVlmHelper::MethodStatics() const
{
    std::lock_guard lock(FLock);
    // Returns a copy, so the file can be formatted without holding up requests that are adding
    // figures.
    return FMethodStatics;
}

QByteArray TVlmHelper::MethodStaticsCsv(const QHash<QString, TMethodStatic> &statics)
{
    QString text = "Method,TotalTimes,TotalTime,MinTime,MaxTime,AvgTime\r\n";
    QStringList names = statics.keys();
    // A QHash has no fixed order; sorting the names makes two files comparable.
    names.sort();
    for (const QString &name : names) {
        const TMethodStatic &entry = statics[name];
        text += QStringLiteral("%1,%2,%3, %4,%5,%6\r\n")
                    .arg(name)
                    .arg(entry.InvokeTimes)
                    .arg(entry.TotalTime)
                    .arg(entry.MinTime)
                    .arg(entry.MaxTime)
                    .arg(entry.AvgTime());
    }
    QStringEncoder encoder(QStringConverter::Utf16LE);
    // The byte order mark is put in front by hand, as the encoder is not asked to write one. It
    // has to match the little-endian encoding chosen above.
    return QByteArray("\xFF\xFE", 2) + QByteArray(encoder(text));
}

bool TVlmHelper::WriteMethodStatics(const QString &path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(MethodStaticsCsv(MethodStatics()));
    // QSaveFile writes to a temporary file and puts it in place only here, so after a failed write
    // the previous file is still whole and the result is false.
    return file.commit();
}
