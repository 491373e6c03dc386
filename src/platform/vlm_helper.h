// vlm_helper.h — what the shop-platform model needs of the vendor's gateway client: one gateway call with
// its request and reply, statistics and exception reports. The server layer implements it and registers
// its client at start-up.
#pragma once

#include "platform/http_pair.h"
#include "runtime/json.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>

class IVlmRequest;
class IVlmResponse;
using IVlmRequestPtr = std::shared_ptr<IVlmRequest>;
using IVlmResponsePtr = std::shared_ptr<IVlmResponse>;
using TVlmRequestCallback = std::function<void(const IVlmResponsePtr &reply)>;

// The request behind a reply.
class IVlmRequest {
public:
    virtual ~IVlmRequest() = default;
    virtual QString GetMethod() const = 0;
    // How often the request has been re-sent; 0 at first.
    virtual int GetRetryTimes() const = 0;
    // Re-sends the same request while it has been re-sent at most twice; the new reply replaces the old.
    virtual void Retry() = 0;
};

// The reply of one gateway call: {"code", "msg", "data", "flag"}.
class IVlmResponse {
public:
    virtual ~IVlmResponse() = default;
    virtual IVlmRequestPtr GetRequest() const = 0;
    virtual int GetCode() const = 0;          // -1 without reply
    virtual QString GetMessage() const = 0;
    virtual QString GetErrorText() const = 0; // the help text, or the reply indented by two blanks
    virtual TJson GetData() const = 0;
    virtual TJson GetResponse() const = 0;
    virtual bool GetSuccess() const = 0;      // "flag"; false when missing
    // Calls callback once with this reply when given; then raises the domain error when "flag" is false.
    virtual IVlmResponsePtr EnsureSuccess(const TVlmRequestCallback &callback = {}) = 0;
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
