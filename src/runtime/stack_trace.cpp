/*
 * Collects the calling thread's return addresses with backtrace and gives each as a hex address
 * followed by its symbol text, with the C++ name demangled where the text holds one.
 */
#include "runtime/stack_trace.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr int MaxFrames = 64;

// "binary(mangled+0x1f) [0x…]" → the demangled function, else the text as it is.
QString FrameName(const char *symbol)
{
    const QString text = QString::fromLocal8Bit(symbol);
    const qsizetype open = text.indexOf(u'(');
    const qsizetype plus = text.indexOf(u'+', open);
    // Text without "(" gives open = -1, and "bin(+0x1f)" has no name between the marks (plus ==
    // open + 1), so both come back unchanged.
    if (open < 0 || plus <= open + 1)
        return text;
    const QByteArray mangled = text.mid(open + 1, plus - open - 1).toLocal8Bit();
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status),
                                                          &std::free);
    if (status != 0 || !demangled)
        return text;
    return QString::fromLocal8Bit(demangled.get());
}

} // namespace

QStringList CurrentStackTrace(int skip)
{
    void *frames[MaxFrames];
    const int count = backtrace(frames, MaxFrames);
    std::unique_ptr<char *, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
    QStringList lines;
    // Frame 0 is this function, so skip 0 starts at 1 and skip 2 at 3; a negative skip counts as
    // 0.
    for (int i = 1 + qMax(0, skip); i < count; ++i) {
        const QString address = QStringLiteral("0x%1").arg(quintptr(frames[i]), 0, 16);
        lines << (symbols ? address + u' ' + FrameName(symbols.get()[i]) : address);
    }
    return lines;
}
