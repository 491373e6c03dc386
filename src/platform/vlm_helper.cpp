/*
 * Holds one atomic pointer to the client; the release store and acquire load let a thread that
 * sees the client also see its earlier set-up.
 */
#include "platform/vlm_helper.h"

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
