/*
 * Holds one process-wide session pointer without owning it. The release store and acquire load let
 * a thread that sees the pointer also see the session built before registration.
 */
#include "platform/session/global_api.h"

#include <atomic>

namespace {

std::atomic<IGlobalApi *> RegisteredSession{nullptr};

} // namespace

IGlobalApi *IGlobalApi::Current()
{
    return RegisteredSession.load(std::memory_order_acquire);
}

void IGlobalApi::Register(IGlobalApi *session)
{
    RegisteredSession.store(session, std::memory_order_release);
}

TLoginStage CurrentLoginStage()
{
    IGlobalApi *session = IGlobalApi::Current();
    return session ? session->LoginStage() : TLoginStage::BeforeLogin;
}
