// vlm_helper.h — what the shop-platform model needs of the vendor's gateway client: one gateway call with
// its request and reply (every operation of both, so no caller needs the class behind them), statistics
// and exception reports. The server layer implements it and registers its client at start-up.
#pragma once

#include "platform/model/http_pair.h"
#include "runtime/date_time.h"
#include "runtime/json.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

class IVlmRequest;
class IVlmResponse;
using IVlmRequestPtr = std::shared_ptr<IVlmRequest>;
using IVlmResponsePtr = std::shared_ptr<IVlmResponse>;
// The anonymous completion callback: takes the reply.
using TVlmRequestCallback = std::function<void(const IVlmResponsePtr &reply)>;
// The method callback: the reply and the tag given with the send.
using TVlmRequestEvent = std::function<void(const IVlmResponsePtr &reply, qintptr tag)>;

// The help object of a reply; no reply carries one, so it is always empty.
class IVlmHelp {
public:
    virtual ~IVlmHelp() = default;
    virtual bool HasHelp() const = 0;
    virtual QString GetHelpText() const = 0;
};
using IVlmHelpPtr = std::shared_ptr<IVlmHelp>;

// A gateway request: fill in the parameters, send, retry. The same object is its reply (IVlmResponse).
class IVlmRequest {
public:
    virtual ~IVlmRequest() = default;
    // Sends and waits; the retries happen inside, so the reply is the last try's.
    virtual IVlmResponsePtr Execute() = 0;
    // Send without waiting; the callback runs once, on the GUI thread, with the last reply.
    virtual void SendAsync(qintptr tag, TVlmRequestEvent callback) = 0;
    virtual void SendAsync(TVlmRequestCallback callback) = 0;
    // Form parameters, one "name=value" line each.
    virtual QStringList &GetParams() = 0;
    virtual QString GetMethod() const = 0;
    virtual QString GetUrl() const = 0;
    // False when the reply says the session token expired ("tkexp"; a reply without it counts as
    // expired), and without reply.
    virtual bool GetTokenValid() const = 0;
    // JSON parameters (null until set; an object makes a JSON body).
    virtual TJson &GetJsonParams() = 0;
    // How often the request has been re-sent; 0 at first.
    virtual int GetRetryTimes() const = 0;
    // Re-sends the same request while it has been re-sent at most twice; the new reply replaces the old.
    virtual void Retry() = 0;
    // Replaces the JSON parameters with a copy of params.
    virtual void SetJsonParams(const TJson &params) = 0;
};

// The reply of one gateway call: {"code", "msg", "data", "flag"} and what the exchange itself gave.
class IVlmResponse {
public:
    virtual ~IVlmResponse() = default;
    virtual IVlmRequestPtr GetRequest() const = 0;
    virtual int GetCode() const = 0;          // -1 without reply
    virtual QString GetMessage() const = 0;
    virtual IVlmHelpPtr GetHelp() const = 0;  // always empty
    virtual QString GetHelpText() const = 0;
    virtual QString GetErrorText() const = 0; // the help text, or the reply indented by two blanks
    virtual TJson GetData() const = 0;
    virtual TJson GetResponse() const = 0;
    // "time" of the reply when present and not zero, else the local time.
    virtual TDateTime GetServerTime() const = 0;
    virtual bool GetSuccess() const = 0;      // "flag"; false when missing
    // Sets "flag" (created when missing): a shop's check that accepts a marketplace error.
    virtual void SetSuccess(bool success) = 0;
    // The last exchange: HTTP status (transport errors use the pool's numbers), its text, milliseconds.
    virtual int GetHttpStatus() const = 0;
    virtual QString GetStatusText() const = 0;
    virtual quint32 GetUsedTime() const = 0;
    // "cip" of the reply, else the public IP the client holds; empty without reply.
    virtual QString GetClientIp() const = 0;
    // Calls callback (when given) with this reply, then raises the domain error when "flag" is false.
    virtual IVlmResponsePtr CheckSuccess(const TVlmRequestCallback &callback = {}) = 0;
    // With a handler: calls it with this reply and tag and never raises; without: raises when it failed.
    virtual IVlmResponsePtr CheckSuccess(const TVlmRequestEvent &handler, qintptr tag) = 0;
    IVlmResponsePtr EnsureSuccess(const TVlmRequestCallback &callback = {}) { return CheckSuccess(callback); }

protected:
    // The two rules of CheckSuccess, applied to reply (the implementing object's own pointer).
    static IVlmResponsePtr CheckReply(const IVlmResponsePtr &reply, const TVlmRequestCallback &callback);
    static IVlmResponsePtr CheckReply(const IVlmResponsePtr &reply, const TVlmRequestEvent &handler, qintptr tag);
};

class IVlmHelper {
public:
    virtual ~IVlmHelper() = default;

    // One call to the vendor's gateway named gateway with the signed-in user's token. Without callback it
    // runs on the calling thread and returns the reply. paramsAsContent sends the pairs as a JSON body,
    // otherwise as form fields. Transport failures become replies with code -1000 - HTTP status.
    virtual IVlmResponsePtr Rest(const QString &method, const THttpPairs &params, const QString &gateway,
                                 const TVlmRequestCallback &callback = {}, bool paramsAsContent = true) = 0;
    // A usage statistic; fire and forget.
    virtual void ReportStatics(const QString &sender, const QString &topic, const QString &tag, double value) = 0;
    // Sends the exception to the vendor's report when reporting is on; returns the report id; never raises.
    virtual QString ReportException(const std::exception &e) = 0;
    // The user name the client holds for the signed-in account.
    virtual QString GetUserName() const = 0;

    // The registered client, nullptr before start-up registered one. The caller of Register keeps ownership.
    static IVlmHelper *Current();
    static void Register(IVlmHelper *helper);
};
