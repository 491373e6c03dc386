// listen_thread.h — runs a simulator's HTTP server in a thread of its own with its own event loop, so a
// test's waiting calls on the GUI thread are answered.
#pragma once

#include <QHostAddress>
#include <QThread>

#include <atomic>
#include <future>
#include <memory>

#include <pthread.h>
#include <time.h>

// The processor time a simulator's server thread has used, read from any thread: its HTTP or WebSocket
// stack included, which the handlers' own timing leaves out.
class TSimThreadClock {
public:
    // Called on the server thread as it starts.
    void Attach()
    {
        clockid_t id{};
        if (pthread_getcpuclockid(pthread_self(), &id) == 0) {
            FId = id;
            FAttached = true;
        }
    }
    // 0 before the thread started; the thread must still run.
    qint64 Microseconds() const
    {
        timespec now{};
        if (!FAttached || clock_gettime(FId, &now) != 0)
            return 0;
        return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    }

private:
    clockid_t FId{};
    std::atomic<bool> FAttached{false};
};

template <typename TServer, typename TSim>
class TSimListenThread : public QThread {
public:
    TSimListenThread(TSim &sim, quint16 port) : FSim(sim), FPort(port) {}

    // The port the server listens on, 0 when it could not listen.
    quint16 WaitListening() { return FListening.get_future().get(); }
    qint64 CpuMicroseconds() const { return FClock.Microseconds(); }

protected:
    void run() override
    {
        FClock.Attach();
        TServer server(FSim);
        const quint16 port = server.listen(QHostAddress::LocalHost, FPort);
        FListening.set_value(port);
        if (port == 0)
            return;
        exec();
    }

private:
    TSim &FSim;
    quint16 FPort;
    std::promise<quint16> FListening;
    TSimThreadClock FClock;
};

// Ends a simulator's server thread, when it runs.
template <typename TThread>
void StopSimThread(std::unique_ptr<TThread> &thread)
{
    if (!thread)
        return;
    thread->quit();
    thread->wait();
    thread.reset();
}

// Starts a simulator's server thread in place of a running one: the port it listens on, or 0 (and no
// thread left) when it could not listen.
template <typename TThread, typename TSim>
quint16 StartSimThread(std::unique_ptr<TThread> &thread, TSim &sim, quint16 port)
{
    StopSimThread(thread);
    thread = std::make_unique<TThread>(sim, port);
    thread->start();
    const quint16 listening = thread->WaitListening();
    if (listening == 0) {
        thread->wait();
        thread.reset();
    }
    return listening;
}
