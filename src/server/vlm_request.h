// vlm_request.h — one call to the vendor's API gateway: the POST with its parameters, headers and token,
// and the reply that came back, normalised into code, success flag and data; retries on an expired
// session (code 3) and on the pool's time-out (12002), waiting or with a callback on the GUI thread.
#pragma once

#include "platform/session/vlm_helper.h"
#include "runtime/date_time.h"
#include "runtime/json.h"
#include "server/vlm_reply.h"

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

class TVlmRequest : public IVlmRequest, public IVlmResponse, public std::enable_shared_from_this<TVlmRequest> {
public:
    static constexpr int MaxRetries = 3;

    // A request to gateway for method.
    static TVlmRequestPtr Create(TVlmHelper &helper, const QString &method, const QString &gateway);
    // A request to a full URL; a non-empty path is appended (with "/") and kept as the method name.
    static TVlmRequestPtr CreateByUrl(TVlmHelper &helper, const QString &url, const QString &path, bool ignoreToken);

    // IVlmRequest
    // Sends and waits; retries happen inside. Raises -104 (no token), and for a 200 body that is not JSON.
    IVlmResponsePtr Execute() override;
    // Sends without waiting; callback runs once, on the GUI thread, with the last reply.
    void SendAsync(qintptr tag, TVlmRequestEvent callback) override;
    void SendAsync(TVlmRequestCallback callback) override;
    QStringList &GetParams() override { return FParams; }
    QString GetMethod() const override { return FMethod; }
    QString GetUrl() const override { return FUrl; }
    bool GetTokenValid() const override;
    TJson &GetJsonParams() override { return FJsonParams; }
    int GetRetryTimes() const override { return FRetryTimes; }
    // One more try (after 3 retries nothing happens): without waiting when a callback is stored.
    void Retry() override;
    void SetJsonParams(const TJson &params) override { FJsonParams = params; }
    void SetJsonParams(TJson &&params) { FJsonParams = std::move(params); }

    // IVlmResponse
    IVlmRequestPtr GetRequest() const override;
    int GetCode() const override;
    QString GetMessage() const override;
    QString GetErrorText() const override;
    IVlmHelpPtr GetHelp() const override { return nullptr; }
    QString GetHelpText() const override { return QString(); }
    TJson GetData() const override;
    TJson GetResponse() const override { return FResponse; }
    void SetSuccess(bool success) override;
    TDateTime GetServerTime() const override;
    bool GetSuccess() const override;
    int GetHttpStatus() const override { return FHttpStatus; }
    QString GetStatusText() const override { return FStatusText; }
    quint32 GetUsedTime() const override { return FUsedTime; }
    QString GetClientIp() const override;
    IVlmResponsePtr CheckSuccess(const TVlmRequestCallback &callback = {}) override;
    IVlmResponsePtr CheckSuccess(const TVlmRequestEvent &handler, qintptr tag) override;

    // Detaches the data node from the reply (the caller keeps it).
    TJson TakeData();
    // The reply carries tokens (sign-in, refresh): its data text and every value under a secret name
    // become secrets of the log before any line about the reply is written.
    void SetSecretReply(bool secret) { FSecretReply = secret; }
    // The headers of the last try as sent (Authorization included).
    const QList<QPair<QByteArray, QByteArray>> &RequestHeaders() const { return FRequestHeaders; }

    ~TVlmRequest() override;

private:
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
    TVlmDataKind FDataKind = TVlmDataKind::None;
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
    // A changing call: no second try after a time-out.
    bool FRunOnce = false;
    bool FCustomToken = false;
    bool FSecretReply = false;
    bool FHeadersCreated = false;
    QList<QPair<QByteArray, QByteArray>> FRequestHeaders;
    // Keeps the object alive while an asynchronous send is on the wire.
    TVlmRequestPtr FSelf;
};
