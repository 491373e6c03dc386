/*
 * Keeps the process-wide pointer to the gateway client and applies the two rules by which a
 * finished reply is reported or raised.
 */
#include "platform/session/vlm_helper.h"

#include "platform/model/shop_exception.h"

#include <atomic>

namespace {

std::atomic<IVlmHelper *> RegisteredHelper{nullptr};

} // namespace

IVlmHelper *IVlmHelper::Current()
{
    return RegisteredHelper.load(std::memory_order_acquire);
}

void IVlmHelper::Register(IVlmHelper *helper)
{
    RegisteredHelper.store(helper, std::memory_order_release);
}

IVlmResponsePtr IVlmResponse::CheckReply(const IVlmResponsePtr &reply, const TVlmRequestCallback &callback)
{
    if (callback)
        callback(reply);
    // Tested after the callback, so a callback that calls SetSuccess(true) on the reply prevents
    // the error.
    if (!reply->GetSuccess())
        RaiseShopError(reply->GetCode(), reply->GetMessage(), reply->GetErrorText());
    return reply;
}

IVlmResponsePtr IVlmResponse::CheckReply(const IVlmResponsePtr &reply, const TVlmRequestEvent &handler, qintptr tag)
{
    // A handler takes the place of the raise, so it has to check GetSuccess itself.
    if (handler)
        handler(reply, tag);
    else if (!reply->GetSuccess())
        RaiseShopError(reply->GetCode(), reply->GetMessage(), reply->GetErrorText());
    return reply;
}
