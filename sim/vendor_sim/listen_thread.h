// listen_thread.h — runs a simulator's HTTP server in a thread of its own with its own event loop, so a
// test's waiting calls on the GUI thread are answered.
#pragma once

#include <QHostAddress>
#include <QThread>

#include <future>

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
