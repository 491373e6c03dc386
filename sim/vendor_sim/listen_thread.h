// listen_thread.h — runs a simulator's HTTP server in a thread of its own with its own event loop, so a
// test's waiting calls on the GUI thread are answered; TSimListener starts and stops that thread for a
// simulator.
#pragma once

#include <QHostAddress>
#include <QThread>

#include <future>
#include <memory>

template <typename TServer, typename TSim>
class TSimListenThread : public QThread {
public:
    TSimListenThread(TSim &sim, quint16 port) : FSim(sim), FPort(port) {}

    // The port the server listens on, 0 when it could not listen.
    quint16 WaitListening() { return FListening.get_future().get(); }

protected:
    void run() override
    {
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
};

// The server thread of one simulator: Start (in the file that knows the server) listens on 127.0.0.1 (port
// 0: a free one) and answers the port, 0 when it cannot listen; Stop ends the thread.
class TSimListener {
public:
    ~TSimListener() { Stop(); }

    template <typename TServer, typename TSim>
    quint16 Start(TSim &sim, quint16 port)
    {
        return StartThread(std::make_unique<TSimListenThread<TServer, TSim>>(sim, port));
    }
    // A server thread of the simulator's own making, which tells its port (0: none) by WaitListening.
    template <typename TThread>
    quint16 StartThread(std::unique_ptr<TThread> thread)
    {
        Stop();
        thread->start();
        FPort = thread->WaitListening();
        FThread = std::move(thread);
        if (FPort == 0)
            Stop();
        return FPort;
    }
    void Stop()
    {
        if (!FThread)
            return;
        FThread->quit();
        FThread->wait();
        FThread.reset();
        FPort = 0;
    }
    quint16 Port() const { return FPort; }

private:
    std::unique_ptr<QThread> FThread;
    quint16 FPort = 0;
};
