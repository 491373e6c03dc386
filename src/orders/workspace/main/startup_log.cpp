/*
 * Logs one step, then echoes it as UTF-8, flushed so piped readers see it immediately.
 */
#include "orders/workspace/main/startup_log.h"

#include "runtime/log.h"

#include <cstdio>

void LogStartupStep(const QString &text)
{
    TLog::Info(QStringLiteral("启动"), text);
    std::fputs((QStringLiteral("velmora: ") + text).toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
