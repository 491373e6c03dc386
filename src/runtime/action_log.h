// action_log.h — the user actions (a sign-out, this computer's push client id) kept apart from the general
// log: the executable's name + "_actions.log" beside it, one file a day (name_YYYY-MM-DD.log), at most
// ActionLogFiles kept. TLog::Init opens it with the general log.
#pragma once

#include <QString>

inline constexpr int ActionLogFiles = 30;

// Written, whatever the level, to the general log as an information line and to the day's action log.
void LogAction(const QString &tag, const QString &text);
// Today's action log file (empty before the log is opened).
QString ActionLogFile();
