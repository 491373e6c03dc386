// vlm_request.cpp — the gateway request: preparing, sending, normalising the reply, retrying.
#include "server/vlm_request.h"

#include "platform/model/http_pair.h"
#include "platform/model/shop_exception.h"
#include "runtime/app_paths.h"
#include "runtime/clock.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/workers.h"
#include "runtime/log_mask.h"
#include "server/vlm_helper.h"
#include "server/vlm_reply.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

namespace {

const QString VlmRequestLogTag = QStringLiteral("网关");
// Member names read from every reply, made once.
const QString TimeKey = QStringLiteral("time");
const QString CodeKey = QStringLiteral("code");
const QString FlagKey = QStringLiteral("flag");
const QString MsgKey = QStringLiteral("msg");
const QString TkexpKey = QStringLiteral("tkexp");
const QString CipKey = QStringLiteral("cip");

// A method name is a file name only when it is plain: letters, digits, "_", "-" and the dots that
// stood for "/"; no "..", no other separator.
bool IsSafeFakeName(const QString &name)
{
    // The class allows single dots, so ".." needs its own test. A leading dot or dash is refused
    // by the first character class.
    static const QRegularExpression plain("^[A-Za-z0-9_][A-Za-z0-9_.\\-]*$");
    return plain.match(name).hasMatch() && !name.contains("..");
}

QByteArray FormBody(const QStringList &lines)
{
    // Each line is cut at its first "=", so a value may hold more of them: "a=b=c" is sent as
    // "a=b%3Dc". A line without "=" is sent as a name with an empty value, and an empty list gives
    // an empty body.
    QByteArray body;
    for (const QString &line : lines) {
        const int eq = line.indexOf('=');
        const QString name = eq < 0 ? line : line.left(eq);
        const QString value = eq < 0 ? QString() : line.mid(eq + 1);
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

// "yyyy-MM-dd HH:mm:ss" read by hand: every reply carries one, and the general parser is slow.
TDateTime ParseReplyTime(const QString &text)
{
    if (text.size() == 19 && text[4] == '-' && text[7] == '-' && text[10] == ' ' && text[13] == ':' && text[16] == ':') {
        // Gives -1 at the first character that is no digit; the date check or the range checks
        // below then refuse the text.
        auto number = [&text](int from, int length) {
            int value = 0;
            for (int i = from; i < from + length; ++i) {
                const QChar c = text[i];
                if (!c.isDigit())
                    return -1;
                value = value * 10 + c.digitValue();
            }
            return value;
        };
        const QDate date(number(0, 4), number(5, 2), number(8, 2));
        const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
        if (date.isValid() && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60) {
            const TDateTime day = TDateTime::FromDate(date);
            // "2024-01-02 03:04:05" becomes the day plus 3 * 3600 + 4 * 60 + 5 = 11045 seconds. A
            // day that converts to zero stays zero, which GetServerTime takes as no time at all.
            return day.IsZero() ? TDateTime() : day.AddSeconds(hour * 3600 + minute * 60 + second);
        }
    }
    // Reached by text of another shape and also by text of the right shape whose numbers are out
    // of range.
    return TDateTime::Parse(text);
}

bool IsTerminating()
{
    return QCoreApplication::closingDown();
}

// Every text below value under a name that says it is a secret.
void AddNamedSecrets(const TJson &value, bool secret)
{
    // Once a member name counts as secret, the mark is passed down through nested objects and
    // arrays, so each text beneath it is registered. Values that are neither text nor containers
    // have no children and add nothing.
    if (value.IsString()) {
        if (secret)
            TLogMask::AddSecret(value.StringValue());
        return;
    }
    for (int i = 0; i < value.Count(); ++i)
        AddNamedSecrets(value[i], secret || (value.IsObject() && TLogMask::IsSecretName(value.NameAt(i))));
}

// The tokens of a sign-in or refresh reply: the data when it is a bare text, and every named one.
void AddReplySecrets(const TJson &reply)
{
    if (!reply.IsObject())
        return;
    // A bare text under "data" has no telling name, so the walk by names below would not pick it
    // up.
    if (const TJson *data = reply.Find(QStringLiteral("data")); data && data->IsString())
        TLogMask::AddSecret(data->StringValue());
    AddNamedSecrets(reply, false);
}

}  // namespace

TVlmRequest::TVlmRequest(TVlmHelper &helper) : FHelper(helper) {}

TVlmRequest::~TVlmRequest() = default;

TVlmRequestPtr TVlmRequest::Create(TVlmHelper &helper, const QString &method, const QString &gateway)
{
    // The object is held by a shared pointer from the start; Execute, StartAsync and GetRequest
    // call shared_from_this and depend on that.
    TVlmRequestPtr request(new TVlmRequest(helper));
    request->FMethod = method;
    request->FUrl = helper.GatewayUrl(gateway, method);
    return request;
}

TVlmRequestPtr TVlmRequest::CreateByUrl(TVlmHelper &helper, const QString &url, const QString &path, bool ignoreToken)
{
    TVlmRequestPtr request(new TVlmRequest(helper));
    QString full = url;
    // FMethod is filled only when a path is given. Without one it stays empty, and HandleReply
    // then takes the whole answer as data, with no look at code or flag. Url "x/a" with path "b"
    // gives "x/a/b", and "x/a/" gives the same.
    if (!path.isEmpty()) {
        if (!full.endsWith('/'))
            full += '/';
        full += path;
        request->FMethod = path;
    }
    request->FUrl = helper.AppendUserId(full);
    request->FIgnoreToken = ignoreToken;
    return request;
}

void TVlmRequest::SetHeader(const QByteArray &name, const QByteArray &value)
{
    // One entry is kept per name, whatever its case. Prepare runs again for each retry and must
    // replace the old Authorization header, not add a second one.
    for (auto &header : FRequestHeaders) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    FRequestHeaders.append({name, value});
}

THttpRequest TVlmRequest::Prepare()
{
    // Runs before every real send, retries included, and raises when there is no token. Special
    // parameters are removed during the first run, so what they asked for has to outlive it in
    // FRequestHeaders, FCustomToken and FRunOnce.
    FHeadersCreated = true;
    if (!FCustomToken) {
        // The login session comes first, then the access token unless FIgnoreToken is set, then
        // the pre-login token. They are read anew on each attempt, so a retry after Relogin picks
        // up the token the helper holds by then.
        QString token = FHelper.GetLoginSessionId();
        if (token.isEmpty()) {
            const QString access = FHelper.GetAccessToken();
            token = (access.isEmpty() || FIgnoreToken) ? FHelper.PreLoginToken() : access;
        }
        SetHeader("Authorization", "Bearer " + token.toUtf8());
    }

    // "@name" travels as the header "name"; "__name" stays on this side. The value is looked at only
    // for a header, so ordinary parameters cost a glance at their first characters.
    auto isSpecial = [](QStringView name) {
        return name.startsWith(u'@') || name.startsWith(QLatin1String("__"));
    };
    auto takeHeader = [this](QStringView name, const QByteArray &value) {
        // Drops the "@". A header taken here replaces the token header set above; FCustomToken
        // then keeps the next attempt from overwriting it, since the parameter itself is gone by
        // that time.
        const QStringView header = name.mid(1);
        SetHeader(header.toUtf8(), value);
        if (header == QLatin1String("Authorization"))
            FCustomToken = true;
    };
    if (!FParams.isEmpty()) {
        // Goes from the end because removeAt shifts the later lines down. When a name such as "@x"
        // occurs twice, the one nearer the start is set last and wins.
        for (int i = FParams.size() - 1; i >= 0; --i) {
            const QString &line = FParams[i];
            const int eq = line.indexOf('=');
            const QStringView name = eq < 0 ? QStringView(line) : QStringView(line).left(eq);
            if (!isSpecial(name))
                continue;
            if (name.startsWith(u'@'))
                takeHeader(name, eq < 0 ? QByteArray() : QStringView(line).mid(eq + 1).toUtf8());
            else if (name == QLatin1String(RunOnceParam))
                FRunOnce = true;
            // Must stay last in the loop body: line and name refer to the entry that is removed
            // here.
            FParams.removeAt(i);
        }
    } else if (FJsonParams.IsObject()) {
        for (int i = FJsonParams.Count() - 1; i >= 0; --i) {
            const QString name = FJsonParams.NameAt(i);
            if (!isSpecial(name))
                continue;
            if (name.startsWith(u'@')) {
                const TJson &value = FJsonParams[i];
                // A text is sent without JSON quotes; any other value is sent as its JSON text, so
                // the number 5 becomes "5".
                takeHeader(name, value.IsString() ? value.StringValue().toUtf8() : value.ToUtf8());
            } else if (name == QLatin1String(RunOnceParam)) {
                FRunOnce = true;
            }
            FJsonParams.RemoveAt(i);
        }
    }

    for (const auto &header : FRequestHeaders) {
        // With an empty token the header is "Bearer ", which trims to "Bearer". The request is
        // refused here, before anything is sent. Execute and the first SendAsync pass this error
        // to their caller; an asynchronous retry turns it into a reply in DoAfterDone.
        if (header.first.compare("Authorization", Qt::CaseInsensitive) == 0 &&
            header.second.trimmed() == "Bearer")
            RaiseShopError(ShopErrorCode::NotAuthorised, QString::fromUtf8("店铺未授权或授权已过期，请重新授权"));
    }

    // Clears what an earlier attempt left, so that its reply cannot be read as the answer to this
    // one.
    FResponse = TJson();
    FDataKind = TVlmDataKind::None;
    FStartTime = TClock::Current().Ticks();

    if (FHelper.Switches().LogRequestHeader && TLog::IsEnabled(TLogLevel::Debug))
        TLog::Debug(VlmRequestLogTag, TLogMask::Scrub(QString::fromUtf8("请求 %1 头：\r\n%2")
                                                .arg(TLogMask::MaskUrl(FUrl), TLogMask::HeadersText(FRequestHeaders))));

    THttpRequest http;
    http.method = "POST";
    http.url = FUrl;
    http.headers = FRequestHeaders;
    // With a JSON object the body is that object, and the plain parameters move to the query
    // string, joined by "&" when the URL already has a "?". Without one the plain parameters form
    // the body.
    if (FJsonParams.IsObject()) {
        if (!FParams.isEmpty())
            http.url += (FUrl.contains('?') ? "&" : "?") + QString::fromLatin1(FormBody(FParams));
        http.body = FJsonParams.ToUtf8();
        http.contentType = "application/json;charset=UTF-8";
    } else {
        http.body = FormBody(FParams);
        http.contentType = "application/x-www-form-urlencoded;charset=UTF-8";
    }
    return http;
}

void TVlmRequest::TakeReply(const THttpReply &reply, bool raiseOnBadJson)
{
    FHttpStatus = reply.status;
    FStatusText = reply.statusText;
    // A clock set back during the request would give a negative difference; it is held at 0
    // because the field is unsigned.
    FUsedTime = quint32(qMax<qint64>(0, TClock::Current().Ticks() - FStartTime));
    FResponse = TJson();
    // The reply object stays null for any other status; HandleReply goes by FHttpStatus and builds
    // an error reply itself.
    if (reply.status != 200)
        return;
    TJson parsed;
    // A waiting caller gets the bad body as an exception. The asynchronous path passes false and
    // keeps a null reply, so the callback still runs.
    if (!parsed.TryParse(reply.body)) {
        if (raiseOnBadJson)
            // The error's message is logged and shown: a page of orders would carry every address in it.
            RaiseShopError(-1, QString::fromUtf8("当前内容不是有效的 Json 格式:\r\n%1").arg(TLogMask::SizeAndHead(reply.body)));
        return;
    }
    FResponse = std::move(parsed);
}

bool TVlmRequest::LoadFakeResponse()
{
    // Method "a/b" is read from "a.b_response.json" in the data directory. Any failure returns
    // false and the request is really sent.
    if (!FHelper.Switches().FakeResponse || FMethod.isEmpty())
        return false;
    QString name = FMethod;
    name.replace('/', '.');
    if (!IsSafeFakeName(name))
        return false;
    QFile file(TAppPaths::DataDir() + '/' + name + "_response.json");
    if (!file.open(QIODevice::ReadOnly))
        return false;
    TJson reply;
    if (!reply.TryParse(file.readAll()))
        return false;
    // Nothing is changed until the file has parsed. From here the fields are set as for a real
    // reply with status 200, and HandleReply treats both alike.
    FResponse = std::move(reply);
    FDataKind = TVlmDataKind::None;
    FHttpStatus = 200;
    FStatusText = "OK";
    FStartTime = TClock::Current().Ticks();
    FUsedTime = 0;
    return true;
}

void TVlmRequest::SendAndWait()
{
    // A fake reply skips Prepare, so no token is needed for it.
    if (!LoadFakeResponse()) {
        const THttpRequest http = Prepare();
        TakeReply(THttpPool::Shared().Send(http), true);
    }
    // Retry calls this method again, so attempts nest; FRetryTimes against MaxRetries limits the
    // depth.
    if (HandleReply() == TNext::Retry)
        Retry();
}

IVlmResponsePtr TVlmRequest::Execute()
{
    // HandleReply and Retry read this flag to tell a waiting caller from an asynchronous one.
    FHasCallback = false;
    SendAndWait();
    return shared_from_this();
}

void TVlmRequest::SendAsync(TVlmRequestCallback callback)
{
    FOnDone = std::move(callback);
    // Only one of the two callbacks is kept, so one left from an earlier send is not called for
    // this reply.
    FOnDoneEvent = nullptr;
    FHasCallback = true;
    StartAsync();
}

void TVlmRequest::SendAsync(qintptr tag, TVlmRequestEvent callback)
{
    FOnDoneEvent = std::move(callback);
    FOnDone = nullptr;
    FRequestTag = tag;
    FHasCallback = true;
    StartAsync();
}

void TVlmRequest::StartAsync()
{
    // Prepare may raise, so it comes before FSelf is set; otherwise the object would hold a
    // reference to itself that no reply would release.
    const THttpRequest http = Prepare();
    // Keeps the request alive when the caller drops its pointer. It is set before the send, as the
    // reply may be handled before SendAsync returns; Complete releases it.
    FSelf = shared_from_this();
    THttpPool::Shared().SendAsync(http, [self = FSelf](const THttpReply &reply) { self->DoAfterDone(reply); });
}

void TVlmRequest::DoAfterDone(const THttpReply &reply)
{
    // With false, a body that is not JSON raises no exception in the reply handler.
    TakeReply(reply, false);
    TNext next = HandleReply();
    if (next == TNext::Retry && FRetryTimes < MaxRetries) {
        try {
            // Counted before the send, because the next reply may already be in work on another
            // thread when StartAsync returns.
            ++FRetryTimes;
            StartAsync();  // the last thing this thread does with the object
            return;
        } catch (const EShopException &e) {
            // The retry could not be sent (no token after a failed re-login): that is the last reply.
            FResponse = TJson::Object();
            // Built in the normalised shape, with kind Member below, so the getters work on it as
            // on a gateway reply and GetSuccess gives false.
            FResponse.Add("code", e.Code());
            FResponse.Add("flag", false);
            FResponse.Add("data", TJson());
            FResponse.Add("msg", e.Message());
            FDataKind = TVlmDataKind::Member;
        }
    }
    Complete();
}

void TVlmRequest::Complete()
{
    // Everything needed is moved to locals and the fields are cleared before the callback runs. A
    // callback may send this same request again, and clearing afterwards would wipe its new
    // callback and self reference. Taking FSelf also ends the object's hold on itself.
    TVlmRequestPtr self = std::move(FSelf);
    TVlmRequestCallback onDone = std::move(FOnDone);
    TVlmRequestEvent onDoneEvent = std::move(FOnDoneEvent);
    FOnDone = nullptr;
    FOnDoneEvent = nullptr;
    FHasCallback = false;
    const qintptr tag = FRequestTag;
    const IVlmResponsePtr reply = self;
    try {
        // Waits for the callback to finish, so the lambda may capture the locals by reference.
        // Errors of the callback are caught inside it and logged; the outer catch is for a failed
        // hand-over to the main thread.
        RunInMainThreadAndWait([&] {
            try {
                if (onDone)
                    onDone(reply);
                else if (onDoneEvent)
                    onDoneEvent(reply, tag);
            } catch (const std::exception &e) {
                TLog::Error(VlmRequestLogTag, TLogMask::Scrub(QString::fromUtf8("请求 %1 的回调出错:%2")
                                                        .arg(TLogMask::MaskUrl(FUrl), QString::fromUtf8(e.what()))));
            } catch (...) {
                TLog::Error(VlmRequestLogTag, QString::fromUtf8("请求 %1 的回调出错").arg(TLogMask::MaskUrl(FUrl)));
            }
        });
    } catch (...) {
        TLog::Error(VlmRequestLogTag, QString::fromUtf8("请求 %1 的回调未能交给界面线程").arg(TLogMask::MaskUrl(FUrl)));
    }
    // self goes here: the extra reference of the asynchronous send is released.
}

void TVlmRequest::Retry()
{
    // The synchronous counterpart of the retry in DoAfterDone; both count in FRetryTimes, which is
    // not reset between attempts.
    if (FRetryTimes >= MaxRetries)
        return;
    ++FRetryTimes;
    if (FHasCallback)
        StartAsync();
    else
        SendAndWait();
}

QString TVlmRequest::SentBearer() const
{
    // Gives the token this attempt really carried, which may differ from the one the helper holds
    // now. 7 is the length of "Bearer "; without such a header the result is empty.
    for (const auto &header : FRequestHeaders)
        if (header.first.compare("Authorization", Qt::CaseInsensitive) == 0 && header.second.startsWith("Bearer "))
            return QString::fromUtf8(header.second.mid(7)).trimmed();
    return QString();
}

QString TVlmRequest::ParamsText() const
{
    if (FJsonParams.IsObject()) {
        // Both forms go through masking, as the text is meant for the log. JSON comes first, then
        // any query parameters, one to a line.
        QString text = QString::fromUtf8(TLogMask::MaskedJsonText(FJsonParams));
        if (!FParams.isEmpty())
            text += "\r\n" + TLogMask::MaskFormLines(FParams).join("\r\n");
        return text;
    }
    return TLogMask::MaskFormLines(FParams).join("\r\n");
}

QString TVlmRequest::ReplyText() const
{
    return QString::fromUtf8(TLogMask::MaskedJsonText(FResponse));
}

TJson *TVlmRequest::DataNode()
{
    return TVlmReply::DataNode(FResponse, FDataKind);
}

const TJson *TVlmRequest::DataNode() const
{
    return TVlmReply::DataNode(FResponse, FDataKind);
}

TVlmRequest::TNext TVlmRequest::HandleReply()
{
    // Decides what follows an attempt: Done leaves FResponse and FDataKind ready for the getters,
    // Retry asks the caller to send again. This method does not send the request itself;
    // SendAndWait and DoAfterDone do.
    if (FHttpStatus == 200) {
        // Has to come before the first log line below, so that new tokens are known to the mask
        // when the reply is written out.
        if (FSecretReply)
            AddReplySecrets(FResponse);
        if (FHelper.Switches().CalcMethods)
            FHelper.AddMethodStatic(FMethod.isEmpty() ? FUrl : FMethod, FUsedTime);
        // Logged before normalising, so the log shows the members as the gateway arranged them.
        if (TLog::IsEnabled(TLogLevel::Debug))
            TLog::Debug(VlmRequestLogTag, TLogMask::Scrub(QString::fromUtf8("发送请求 %1 执行成功，用时 %2 ms，参数:\r\n%3\r\n返回:\r\n%4")
                                                    .arg(TLogMask::MaskUrl(FUrl))
                                                    .arg(FUsedTime)
                                                    .arg(ParamsText(), ReplyText())));
        // An asynchronous 200 whose body was not JSON has no reply object, and so no data.
        const TVlmReply::TNormalised normalised = TVlmReply::Normalise(FResponse, FMethod.isEmpty());
        FDataKind = normalised.kind;
        // A request without method name was wrapped with flag true and has no code to act on; a
        // null reply has nothing to read.
        if (FResponse.IsNull() || FMethod.isEmpty())
            return TNext::Done;
        const int code = GetCode();
        FHelper.SetServerTime(GetServerTime());
        // Leaves before the flag is looked at, so even a reply with flag false causes no re-login,
        // retry or error log when its data came as such text.
        if (normalised.textData)
            return TNext::Done;
        if (!GetSuccess()) {
            if (TLog::IsEnabled(TLogLevel::Error))
                TLog::Error(VlmRequestLogTag, TLogMask::Scrub(QString::fromUtf8("发送请求 %1 执行失败，用时 %2 ms，参数:\r\n%3\r\n返回:\r\n%4")
                                                        .arg(TLogMask::MaskUrl(FUrl))
                                                        .arg(FUsedTime)
                                                        .arg(ParamsText(), ReplyText())));
            switch (code) {
            case 3:
                // Code 3 leads to a re-login with the token that was sent, then another attempt.
                // Once the retries are used up, this reply stands as the result and the caller
                // sees the failure.
                if (FRetryTimes < MaxRetries) {
                    // A waiting caller gets a failed refresh as its error; an asynchronous one gets this
                    // reply as its last (the refresh error is logged).
                    FHelper.Relogin(SentBearer(), !FHasCallback);
                    return TNext::Retry;
                }
                break;
            case 4: {
                // For code 4 a message that is itself JSON takes the place of the data node, so
                // GetData returns it. The message member stays, and so does the failed flag.
                TJson parsed;
                if (parsed.TryParse(GetMessage().toUtf8())) {
                    if (TJson *node = DataNode())
                        *node = std::move(parsed);
                }
                break;
            }
            case 6:
                Workers().Signal("System.Upgrade.Needed");
                break;
            default:
                break;
            }
        }
        return TNext::Done;
    }

    // A time-out says nothing of whether the marketplace acted: a changing call is not sent again.
    if (FHttpStatus == THttpTransport::Timeout && !FRunOnce && FRetryTimes < MaxRetries && !IsTerminating()) {
        // FRetryTimes is raised only later, by Retry or DoAfterDone, hence the + 1 here.
        if (TLog::IsEnabled(TLogLevel::Debug))
            TLog::Debug(VlmRequestLogTag, QString::fromUtf8("第 %1 次重试发送请求到 %2").arg(FRetryTimes + 1).arg(TLogMask::MaskUrl(FUrl)));
        return TNext::Retry;
    }
    FResponse = TJson::Object();
    // HTTP failures get negative codes: status 404 gives -1404 and 500 gives -1500. The null data
    // with kind Member makes GetData return null.
    FResponse.Add("code", -FHttpStatus - 1000);
    FResponse.Add("flag", false);
    FResponse.Add("data", TJson());
    FResponse.Add("msg", FStatusText.isEmpty()
                             ? QString::fromUtf8("HTTP 错误代码 %1,用时 %2ms").arg(FHttpStatus).arg(FUsedTime)
                             : FStatusText);
    FDataKind = TVlmDataKind::Member;
    if (TLog::IsEnabled(TLogLevel::Error))
        TLog::Error(VlmRequestLogTag, TLogMask::Scrub(QString::fromUtf8("发送请求 %1 执行失败，用时 %2 ms，参数:\r\n%3\r\n返回(%4):\r\n%5")
                                                .arg(TLogMask::MaskUrl(FUrl))
                                                .arg(FUsedTime)
                                                .arg(ParamsText())
                                                .arg(FHttpStatus)
                                                .arg(FStatusText)));
    return TNext::Done;
}

bool TVlmRequest::GetTokenValid() const
{
    if (!FResponse.IsObject())
        return false;
    // A reply without this member counts as expired. Bare-URL answers pass because Normalise adds
    // it as false.
    return !FResponse.BoolByName(TkexpKey, true);
}

IVlmRequestPtr TVlmRequest::GetRequest() const
{
    // In a const method shared_from_this gives a pointer to const, which the interface type cannot
    // take.
    return std::const_pointer_cast<TVlmRequest>(shared_from_this());
}

int TVlmRequest::GetCode() const
{
    // -1 means there is no reply object, 0 that the object has no code.
    if (!FResponse.IsObject())
        return -1;
    return int(FResponse.IntByName(CodeKey, 0));
}

QString TVlmRequest::GetMessage() const
{
    return FResponse.ValueByName(MsgKey);
}

QString TVlmRequest::GetErrorText() const
{
    return QString::fromUtf8(FResponse.ToUtf8(true));
}

TJson TVlmRequest::GetData() const
{
    // Returns a copy and leaves the reply whole; TakeData avoids the copy for large data.
    const TJson *data = DataNode();
    return data ? *data : TJson();
}

TJson TVlmRequest::TakeData()
{
    TJson *data = DataNode();
    if (!data)
        return TJson();
    // The node is set to null but stays in its place, so FDataKind remains right and a second call
    // returns null.
    TJson taken = std::move(*data);
    *data = TJson();
    return taken;
}

bool TVlmRequest::GetSuccess() const
{
    return FResponse.IsObject() && FResponse.BoolByName(FlagKey, false);
}

void TVlmRequest::SetSuccess(bool success)
{
    // A reply that is no object is replaced by a new one; after that GetCode gives 0 instead of
    // -1.
    if (!FResponse.IsObject())
        FResponse = TJson::Object();
    FResponse.Set(FlagKey, TJson(success));
}

TDateTime TVlmRequest::GetServerTime() const
{
    const TJson &time = FResponse[TimeKey];
    TDateTime result;
    if (time.IsString()) {
        result = ParseReplyTime(time.StringValue());
    } else if (time.IsNumber()) {
        const double value = time.AsFloat();
        // The larger limit must be tested first, since milliseconds exceed both: 1700000000000 is
        // taken as milliseconds, 1700000000 as seconds. Anything up to 1e8 is handed to TDateTime
        // as its own number.
        if (value > 1e11)  // Unix milliseconds
            result = TDateTime::FromQDateTime(QDateTime::fromMSecsSinceEpoch(qint64(value)));
        else if (value > 1e8)  // Unix seconds
            result = TDateTime::FromQDateTime(QDateTime::fromSecsSinceEpoch(qint64(value)));
        else
            result = TDateTime(value);
    }
    // A missing, unreadable or zero time falls back to the local clock, so HandleReply always has
    // a time to give the helper.
    return result.IsZero() ? TVlmHelper::LocalNow() : result;
}

QString TVlmRequest::GetClientIp() const
{
    if (!FResponse.IsObject())
        return QString();
    const TJson *cip = FResponse.Find(CipKey);
    // When the reply names no address, the one held by the helper is used; without a reply object
    // the result above is empty.
    return cip ? cip->AsString() : FHelper.HeldWanIp();
}

IVlmResponsePtr TVlmRequest::CheckSuccess(const TVlmRequestCallback &callback)
{
    return CheckReply(shared_from_this(), callback);
}

IVlmResponsePtr TVlmRequest::CheckSuccess(const TVlmRequestEvent &handler, qintptr tag)
{
    return CheckReply(shared_from_this(), handler, tag);
}
