// stack_trace.h — the call stack of the running thread as text, for log lines that must say where a
// failure was met.
#pragma once

#include <QStringList>

// One line per frame, innermost first, each the frame's address, a blank and the function where it is
// known; the frames of this function itself and the `skip` callers below it are left out.
QStringList CurrentStackTrace(int skip = 0);
