// exception_trace.h — an exception that knows where it was raised. C++ exceptions carry no stack trace;
// one that captured its own implements this, and the exception report uses the lines when present.
#pragma once

#include <QStringList>

class IExceptionTrace {
public:
    virtual ~IExceptionTrace() = default;
    // One line per frame, innermost first, each beginning with the frame's address and a blank.
    virtual QStringList StackTrace() const = 0;
};
