#include "runtime/quit_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int SignalPipe[2] = {-1, -1};
std::atomic<bool> Terminating{false};

// Only what is safe in a signal handler: the event loop picks the byte up and quits.
void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(SignalPipe[0], &byte, 1);
}

} // namespace

void QuitOnTerminateSignals()
{
    if (SignalPipe[0] >= 0 || !QCoreApplication::instance())
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, SignalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(SignalPipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, QCoreApplication::instance(), [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(SignalPipe[1], &byte, 1);
        TerminateApplication(0);
    });
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

bool TerminateRequested()
{
    return Terminating.load();
}

void TerminateApplication(int exitCode)
{
    Terminating.store(true);
    // exit() rather than quit(): quit asks every window to close first, and a window that asks its user
    // would keep the program waiting for an answer nobody gives.
    QCoreApplication::exit(exitCode);
}

namespace {
std::atomic<bool> Restarting{false};
} // namespace

void RestartApplication()
{
    Restarting.store(true);
    TerminateApplication(0);
}

bool RestartRequested()
{
    return Restarting.load();
}

void IgnoreClosedOutput()
{
    std::signal(SIGPIPE, SIG_IGN);
}
