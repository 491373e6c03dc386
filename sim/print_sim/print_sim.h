// print_sim.h — one courier's local print program as a peer for tests: a WebSocket server on 127.0.0.1
// that speaks that program's dialect (Cainiao, Pinduoduo, JD, Douyin, Kuaishou): the commands each one
// knows answered with the command's id ("requestID"; JD's "key"), the print results it sends afterwards
// ("notifyPrintResult"; Pinduoduo's "PrintResultNotify"; none from JD), the custom-area template of every
// document fetched over HTTP as a real program does, a record of every command, fetch and printed
// document, and faults — always, or once for one coming command: stall (never answer), drop (abort the
// connection), an error status, a clean close, only notifications, no status, a wrong id, a text that
// is not JSON first, and print-then-stall / print-then-drop (the documents print, the reply is lost).
// Every command is checked against the program's dialect first (the envelope, each command's members, the
// print task's shape): a malformed one is refused and recorded, so a sender that strays fails its test.
#pragma once

#include "runtime/json.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

class QThread;

class TPrintSim {
public:
    enum class TProgram { Cainiao, Pinduoduo, Jd, Douyin, Kuaishou };
    // NotifyOnly: every command gets only a print result carrying its request id; NoStatus: a reply
    // without "status"; WrongId: the reply with another id; Garbage: a text that is not JSON, then the
    // answer. A stalled, dropped, refused, closed, status-less or misaddressed command prints nothing;
    // PrintThenStall and PrintThenDrop print a print command's documents and then send nothing (drop: abort
    // the connection). In Answer mode a document without contents, without the first one's template
    // address or whose custom-area template cannot be fetched is refused.
    enum class TMode { Answer, Stall, Drop, NotifyOnly, ErrorStatus, Close, NoStatus, WrongId, Garbage, PrintThenStall,
                       PrintThenDrop };

    explicit TPrintSim(TProgram program = TProgram::Cainiao);
    ~TPrintSim();
    TPrintSim(const TPrintSim &) = delete;
    TPrintSim &operator=(const TPrintSim &) = delete;

    // Listens on its own thread; port 0 takes a free one. Returns the port, 0 when it cannot listen.
    quint16 Start(quint16 port = 0);
    void Stop();
    quint16 Port() const { return FPort; }
    TProgram Program() const { return FProgram; }
    // The program's default port, WebSocket path ("/" or "/ks/printer") and name ("Cainiao", …).
    static quint16 DefaultPortOf(TProgram program);
    static QString PathOf(TProgram program);
    static QString NameOf(TProgram program);
    // "cainiao", "pdd", "jd", "douyin", "kuaishou" (the command line's names); false when unknown.
    static bool ProgramFromName(const QString &name, TProgram *program);
    static bool ModeFromName(const QString &name, TMode *mode);

    void SetMode(TMode mode);
    // The mode for one command only: the one after skip further commands of that kind ("" any command).
    void ScheduleFault(TMode mode, int skip = 0, const QString &cmd = QStringLiteral("print"));
    // The printers "getPrinters" lists (status "enable"); the first is the default.
    void SetPrinters(const QStringList &printers);
    // Printers "getPrinters" lists after those, with status "disable" (switched off or off line).
    void SetDisabledPrinters(const QStringList &printers);
    // The "msg" of an error-status answer (empty: the answer has none).
    void SetErrorMessage(const QString &message);
    // Every command received, in order (also those stalled or dropped).
    QList<TJson> Commands() const;
    // Of those, the print commands ("print"; JD's "PRINT").
    int PrintCommandCount() const;
    // The commands refused as malformed for this program's dialect, each as "<command>: <what is wrong>",
    // in order. A refused command gets a failed status with "格式错误：" and the reason, prints nothing
    // and meets no scheduled fault.
    QStringList Rejections() const;
    // What is wrong with a command in this program's dialect (the envelope, the command's members, a print
    // task's shape); empty when it is well formed.
    QString Malformed(const TJson &command) const;
    void ClearCommands();
    // Every document printed (its print result said so), by document id (JD: "<key>-<index>"), in order.
    QStringList PrintedDocuments() const;
    // Douyin: the waybill number each printed document's issued print data names; Kuaishou: each printed
    // document's "waybillCode"; in order.
    QStringList PrintedWaybills() const;
    // Douyin: also refuse a document whose id is not "<seconds>-<item>", whose standard part is not in the
    // client's order, or whose print data and signature are not vendor-sim's (off at first: the dialect
    // tests send made-up data).
    void SetVerifyIssuedData(bool verify);
    // Each document printed from now on is also appended to this file, a JSON object a line
    // ({"program","printer","document"}, JD's with its "printData"): the record of a print-sim that runs as a
    // program of its own.
    void SetRecordFile(const QString &path);
    // Commands that met a fault (stalled, dropped, refused, closed), in order.
    int FaultsServed() const;
    // Time spent handling commands, from receipt to the last message sent (microseconds).
    qint64 BusyMicroseconds() const;
    // The processor time of the server thread since it started (its WebSocket stack too), 0 when stopped.
    qint64 ServerCpuMicroseconds() const;
    // Connections refused for a wrong WebSocket path.
    int RefusedConnections() const;
    // The printer configurations set, by printer name.
    TJson PrinterConfig(const QString &printer) const;

    // Every custom-area template fetched for a document, in order: the address, the HTTP status (0 when
    // it could not be reached or is not a loopback http address) and the body.
    struct TFetch {
        QString url;
        int status = 0;
        QByteArray body;
    };
    QList<TFetch> TemplateFetches() const;

    // The reply (and the print results after it) of one command in Answer mode; printing records the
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
    struct TDocument {
        QString id;
        TJson contents;        // the document's contents (JD: empty)
        QString customUrl;     // the custom-area template address, empty for none
        QString printData;     // JD: the issued print data text
        QString waybillCode;   // Kuaishou: the waybill the document names (its ids repeat from task to task)
        bool hasTemplate = false;
    };

    QString IdMember() const;
    QString CmdMember() const;
    QString ResultCommand() const;
    QList<TDocument> DocumentsOf(const TJson &command) const;
    // Prints the documents (fetching custom-area templates first); the print results.
    QList<TJson> PrintDocuments(const TJson &command, bool notify);
    TJson ReplyFor(const TJson &command) const;
    static TFetch Fetch(const QString &url);
    QString MalformedTask(const TJson &task) const;
    QString MalformedJdPrint(const TJson &parameters) const;
    // Douyin's document checks (print_sim_douyin.cpp).
    QString MalformedDouyinDocument(const TJson &document) const;
    static QString DouyinWaybillOf(const TJson &contents);
    // Records a malformed command and gives its refusal.
    TJson Reject(const TJson &command, const QString &problem);

    const TProgram FProgram;
    mutable std::mutex FLock;
    TMode FMode = TMode::Answer;
    QList<TFault> FFaults;
    QStringList FPrinters{QStringLiteral("Sim Printer 1"), QStringLiteral("Sim Printer 2")};
    QStringList FDisabledPrinters;
    QHash<QString, TJson> FPrinterConfigs;
    QHash<QString, TJson> FTaskResults;  // task id → its documents' results, for "getTaskStatus"
    bool FTaskFailedNotify = false;
    QString FErrorMessage = QStringLiteral("打印机不可用");
    QList<TJson> FCommands;
    QStringList FRejections;
    QStringList FPrinted;
    QStringList FPrintedWaybills;
    std::atomic<bool> FVerifyIssued{false};
    QString FRecordFile;
    QList<TFetch> FFetches;
    int FFaultsServed = 0;
    int FRefused = 0;
    qint64 FBusyMicroseconds = 0;
    std::unique_ptr<TServerThread> FThread;
    quint16 FPort = 0;

    friend struct TServerThread;
    // Records the command and tells how to treat it.
    TMode Take(const TJson &command);
    // Appends a printed document to the record file; the caller holds the lock.
    void Record(const QString &document, const QString &printer, const QString &printData = QString());
    void AddBusy(qint64 microseconds);
};
