// print_sim.h — the Cainiao print client as a peer for tests: a WebSocket server on 127.0.0.1 that answers
// "getPrinters" and "print" with the request's "requestID", sends "notifyPrintResult" after a print,
// records every command it gets, and can be told to stall (never answer), drop (close the connection) or
// send only notifications.
#pragma once

#include "runtime/json.h"

#include <QList>
#include <QStringList>

#include <memory>
#include <mutex>

class QThread;

class TPrintSim {
public:
    // NotifyOnly: every command gets only a "notifyPrintResult" carrying its request id.
    enum class TMode { Answer, Stall, Drop, NotifyOnly };

    TPrintSim();
    ~TPrintSim();
    TPrintSim(const TPrintSim &) = delete;
    TPrintSim &operator=(const TPrintSim &) = delete;

    // Listens on its own thread; port 0 takes a free one. Returns the port, 0 when it cannot listen.
    quint16 Start(quint16 port = 0);
    void Stop();
    quint16 Port() const { return FPort; }

    void SetMode(TMode mode);
    // The printers "getPrinters" lists (status "enable"); the first is the default.
    void SetPrinters(const QStringList &printers);
    // Every command received, in order (also those stalled or dropped).
    QList<TJson> Commands() const;
    void ClearCommands();

    // The reply (and the notifications after it) of one command; empty for the dropped or stalled.
    QList<TJson> Answer(const TJson &command) const;

    static constexpr quint16 DefaultPort = 13528;

private:
    struct TServerThread;

    mutable std::mutex FLock;
    TMode FMode = TMode::Answer;
    QStringList FPrinters{QStringLiteral("Sim Printer 1"), QStringLiteral("Sim Printer 2")};
    QList<TJson> FCommands;
    std::unique_ptr<TServerThread> FThread;
    quint16 FPort = 0;

    friend struct TServerThread;
    TMode Mode() const;
    void Record(const TJson &command);
};
