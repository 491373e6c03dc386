// print_sim.h — the Cainiao print client as a peer for tests: a WebSocket server on 127.0.0.1 that answers
// "getPrinters", "getPrinterConfig", "setPrinterConfig" and "print" with the command's "requestID", sends
// one "notifyPrintResult" per printed document, records every command and every document it printed, and
// can be told to stall (never answer), drop (abort the connection), answer an error status, close the
// connection cleanly, or send only notifications — always, or once for one coming command.
#pragma once

#include "runtime/json.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <memory>
#include <mutex>

class QThread;

class TPrintSim {
public:
    // NotifyOnly: every command gets only a "notifyPrintResult" carrying its request id; NoStatus: a reply
    // without "status"; WrongId: the reply with another "requestID". A stalled, dropped, refused, closed,
    // status-less or misaddressed command prints nothing. In
    // Answer mode a document without contents or without the first one's "templateURL" is refused.
    enum class TMode { Answer, Stall, Drop, NotifyOnly, ErrorStatus, Close, NoStatus, WrongId };

    TPrintSim();
    ~TPrintSim();
    TPrintSim(const TPrintSim &) = delete;
    TPrintSim &operator=(const TPrintSim &) = delete;

    // Listens on its own thread; port 0 takes a free one. Returns the port, 0 when it cannot listen.
    quint16 Start(quint16 port = 0);
    void Stop();
    quint16 Port() const { return FPort; }

    void SetMode(TMode mode);
    // The mode for one command only: the one after skip further commands of that kind ("" any command).
    void ScheduleFault(TMode mode, int skip = 0, const QString &cmd = QStringLiteral("print"));
    // The printers "getPrinters" lists (status "enable"); the first is the default.
    void SetPrinters(const QStringList &printers);
    // The "msg" of an error-status answer.
    void SetErrorMessage(const QString &message);
    // Every command received, in order (also those stalled or dropped).
    QList<TJson> Commands() const;
    void ClearCommands();
    // Every document printed (notified "success"), by "documentID", in print order.
    QStringList PrintedDocuments() const;
    // Commands that met a fault (stalled, dropped, refused, closed), in order.
    int FaultsServed() const;
    // Time spent handling commands, from receipt to the last message sent (microseconds).
    qint64 BusyMicroseconds() const;

    // The reply (and the notifications after it) of one command in Answer mode; printing records the
    // documents.
    QList<TJson> Answer(const TJson &command);

    static constexpr quint16 DefaultPort = 13528;

private:
    struct TServerThread;
    struct TFault {
        TMode mode;
        int skip;
        QString cmd;
    };

    mutable std::mutex FLock;
    TMode FMode = TMode::Answer;
    QList<TFault> FFaults;
    QStringList FPrinters{QStringLiteral("Sim Printer 1"), QStringLiteral("Sim Printer 2")};
    QHash<QString, TJson> FPrinterConfigs;
    QString FErrorMessage = QStringLiteral("打印机不可用");
    QList<TJson> FCommands;
    QStringList FPrinted;
    int FFaultsServed = 0;
    qint64 FBusyMicroseconds = 0;
    std::unique_ptr<TServerThread> FThread;
    quint16 FPort = 0;

    friend struct TServerThread;
    // Records the command and tells how to treat it.
    TMode Take(const TJson &command);
    void AddBusy(qint64 microseconds);
};
