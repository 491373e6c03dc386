// vlm_request.h — one call to the vendor's API gateway: the POST with its parameters, headers and token,
// and the reply that came back, normalised into code, success flag and data; retries on an expired
// session (code 3) and on the pool's time-out (12002), waiting or with a callback on the GUI thread.
#pragma once

#include "platform/vlm_helper.h"
#include "runtime/date_time.h"
#include "runtime/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TVlmHelper;
class TVlmRequest;
struct THttpReply;
struct THttpRequest;
using TVlmRequestPtr = std::shared_ptr<TVlmRequest>;
// A method callback: the reply and the tag given with the send.
using TVlmRequestEvent = std::function<void(const IVlmResponsePtr &reply, qintptr tag)>;

// The help object of a reply; no reply carries one, so it is always empty.
class IVlmHelp {
public:
    virtual ~IVlmHelp() = default;
    virtual bool HasHelp() const = 0;
    virtual QString GetHelpText() const = 0;
};
using IVlmHelpPtr = std::shared_ptr<IVlmHelp>;

class TVlmRequest : public IVlmRequest, public IVlmResponse, public std::enable_shared_from_this<TVlmRequest> {
public:
    static constexpr int MaxRetries = 3;

    // A request to gateway for method.
    static TVlmRequestPtr Create(TVlmHelper &helper, const QString &method, const QString &gateway);
    // A request to a full URL; a non-empty path is appended (with "/") and kept as the method name.
    static TVlmRequestPtr CreateByUrl(TVlmHelper &helper, const QString &url, const QString &path, bool ignoreToken);

    // IVlmRequest
    QString GetMethod() const override { return FMethod; }
    int GetRetryTimes() const override { return FRetryTimes; }
    // One more try (after 3 retries nothing happens): without waiting when a callback is stored.
    void Retry() override;

    // Sends and waits; retries happen inside. Raises -104 (no token), and for a 200 body that is not JSON.
    IVlmResponsePtr Execute();
    // Sends without waiting; callback runs once, on the GUI thread, with the last reply.
    void SendAsync(TVlmRequestCallback callback);
    void SendAsync(qintptr tag, TVlmRequestEvent callback);
    // Form parameters, one "name=value" line each.
    QStringList &GetParams() { return FParams; }
    // JSON parameters (null until set; an object makes a JSON body).
    TJson &GetJsonParams() { return FJsonParams; }
    void SetJsonParams(const TJson &params) { FJsonParams = params; }
    void SetJsonParams(TJson &&params) { FJsonParams = std::move(params); }
    QString GetUrl() const { return FUrl; }
    // False when the reply says the session token expired ("tkexp", a reply without it counts as expired).
    bool GetTokenValid() const;

    // IVlmResponse
    IVlmRequestPtr GetRequest() const override;
    int GetCode() const override;
    QString GetMessage() const override;
    QString GetErrorText() const override;
    TJson GetData() const override;
    TJson GetResponse() const override { return FResponse; }
    bool GetSuccess() const override;
    IVlmResponsePtr EnsureSuccess(const TVlmRequestCallback &callback = {}) override { return CheckSuccess(callback); }

    IVlmHelpPtr GetHelp() const { return nullptr; }
    QString GetHelpText() const { return QString(); }
    // "time" of the reply when present and not zero, else the local time.
    TDateTime GetServerTime() const;
    int GetHttpStatus() const { return FHttpStatus; }
    QString GetStatusText() const { return FStatusText; }
    quint32 GetUsedTime() const { return FUsedTime; }
    // "cip" of the reply, else the public IP the client holds; empty without reply.
    QString GetClientIp() const;
    // Calls callback with this reply, then raises the gateway error when the reply failed.
    IVlmResponsePtr CheckSuccess(const TVlmRequestCallback &callback = {});
    // With a handler: calls it and never raises; without: raises when the reply failed.
    IVlmResponsePtr CheckSuccess(const TVlmRequestEvent &handler, qintptr tag);

    // Detaches the data node from the reply (the caller keeps it).
    TJson TakeData();
    // The headers of the last try as sent (Authorization included).
    const QList<QPair<QByteArray, QByteArray>> &RequestHeaders() const { return FRequestHeaders; }

    ~TVlmRequest() override;

private:
    enum class TDataKind { None, Member, Inner };
    enum class TNext { Done, Retry };

    TVlmRequest(TVlmHelper &helper);

    THttpRequest Prepare();
    void SetHeader(const QByteArray &name, const QByteArray &value);
    void TakeReply(const THttpReply &reply, bool raiseOnBadJson);
    void SendAndWait();
    void StartAsync();
    void DoAfterDone(const THttpReply &reply);
    void Complete();
    bool LoadFakeResponse();
    TNext HandleReply();
    void NormaliseData();
    TJson *DataNode();
    const TJson *DataNode() const;
    QString ParamsText() const;
    // The token the last try carried after "Bearer " (empty when it sent none).
    QString SentBearer() const;
    QString ReplyText() const;

    TVlmHelper &FHelper;
    QString FMethod;
    QString FUrl;
    TJson FResponse;
    TDataKind FDataKind = TDataKind::None;
    TJson FJsonParams;
    QStringList FParams;
    QString FStatusText;
    qintptr FRequestTag = 0;
    int FHttpStatus = 0;
    qint64 FStartTime = 0;
    quint32 FUsedTime = 0;
    int FRetryTimes = 0;
    TVlmRequestCallback FOnDone;
    TVlmRequestEvent FOnDoneEvent;
    bool FHasCallback = false;
    bool FIgnoreToken = false;
    bool FCustomToken = false;
    bool FHeadersCreated = false;
    QList<QPair<QByteArray, QByteArray>> FRequestHeaders;
    // Keeps the object alive while an asynchronous send is on the wire.
    TVlmRequestPtr FSelf;
};
