// startup_log.h — one start-up step done: a line under "启动" in the log, echoed on standard output for
// scripts and terminals.
#pragma once

#include <QString>

void LogStartupStep(const QString &text);
