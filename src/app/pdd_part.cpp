// pdd_part.cpp — what the main window's start-up does for Pinduoduo: the gateway's attempt count on
// flow-control refusals from the local setting "Trade.Pdd.MaxRetryTimes" (by default the number of the
// switch "TryTimes:N", else 5), and the security fingerprint's fetch job.
#include "adapters/pdd/pdd_platform_service.h"
#include "adapters/pdd/pdd_security.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_parts.h"
#include "platform/helpers/local_settings.h"
#include "runtime/command_line.h"

#include <algorithm>

VELMORA_MAIN_PART(PddStartup)
{
    const auto platform = TPinDuoDuoService::Instance();
    if (!platform)
        return;
    bool ok = false;
    const qint64 switched = CommandSwitchValue(CurrentArguments(), QStringLiteral("TryTimes:")).toLongLong(&ok);
    const qint64 fallback = ok && switched > 0 ? switched : qint64(TPinDuoDuoService::DefaultMaxTryTimes);
    const qint64 times = main.Controller.LocalSettings().IntByPath(QStringLiteral("Trade.Pdd.MaxRetryTimes"), fallback);
    platform->SetMaxTryTimes(quint32(std::clamp<qint64>(times, 1, 1000)));
    LoadPddSecuritySdk();
}
