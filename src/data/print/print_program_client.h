// print_program_client.h — the one exchange with a courier's local print program, in that program's
// dialect: the envelope ("cmd", "requestID", "version"; JD's "orderType", "key", "pin", "parameters"), the
// commands each program knows, a reply known only by its request id and checked for "status", the print
// results ("notifyPrintResult", Pinduoduo's "PrintResultNotify") as task statuses that raise
// "Order.Waybill.Printed", and the waits of 15 s with each program's own texts. Every sender of the system
// (the marketplaces' waybill services, the data module's Cainiao channel, the print windows) talks through
// it; receiver data goes out only after the listener on the port proved to be the program (print_program.h).
//
// One caller at a time: a sender that needs several messages in a row (a print task and its results)
// takes a turn for the whole of it (BeginExchange); no lock is held while it waits on the network.
#pragma once

#include "data/print/print_program.h"
#include "platform/waybill/waybill_paper.h"
#include "platform/waybill/waybill_service.h"
#include "runtime/json.h"
#include "runtime/ws_exchange.h"

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct TPrintProgramPrinter {
    QString name;
    QString status;  // "enable" for a printer the program can use
};

class TPrintProgramClient {
public:
    // Who sends decides how ids compare and what is logged: the marketplaces' waybill services compare ids
    // as integers, log messages that answer nothing and raise the print results the Part of their program
    // reads; the data module's Cainiao channel compares ids as text and reads nothing but its reply.
    enum class TSender { WaybillService, DataChannel };

    explicit TPrintProgramClient(TPrintProgram program, TSender sender = TSender::WaybillService);
    ~TPrintProgramClient();
    TPrintProgramClient(const TPrintProgramClient &) = delete;
    TPrintProgramClient &operator=(const TPrintProgramClient &) = delete;

    TPrintProgram Program() const;
    // Another port (a changed setting) closes the connection to the old one.
    void SetProgram(const TPrintProgram &program);
    // A listener with this executable name is the program as well (the installed executable found).
    void SetExtraOwner(const QString &executableName);

    // --- envelope ------------------------------------------------------------------------------------------
    // The id the next command takes (decimal text; the counter then grows by one).
    void SetNextRequestId(qint64 id);
    qint64 NextRequestId() const;
    // {"cmd", "requestID", "version": "1.0"}; for JD {"orderType": cmd, "key", "pin" when set, "parameters"}.
    TJson NewCommand(const QString &cmd);
    // JD's "pin": the shop's numeric seller id.
    void SetJdPin(const QString &pin);
    // Whether the program knows the command (the table of the protocol); JD knows only "PRINT".
    bool Supports(const QString &cmd) const;

    // --- the waits and their texts ----------------------------------------------------------------------------
    static constexpr int WaitLimitMs = 15000;
    QString ConnectFailedText() const;  // "等待连接菜鸟失败", "等待连接拼多多失败", ...
    QString ReplyTimeoutText() const;   // "等待菜鸟响应超时", "等待拼多多响应超时", ...

    // --- one exchange ------------------------------------------------------------------------------------------
    // Connects when not connected (up to 15 s of the runtime clock), then checks who listens: raises the
    // connect text or the owner's refusal. On the GUI thread the waits let its events run.
    void EnsureConnected();
    // Connects once within timeoutMs (no raise); the owner is checked by CheckOwner.
    bool TryConnect(int timeoutMs);
    QString CheckOwner() const;
    bool IsConnected() const;
    void Close();
    // Sends one command and waits for the reply that carries its id: raises the time-out text, the socket's
    // error text, or for "status" "failed" the reply's "msg" (else "发送请求到" + program + "电子面单组件失败："
    // + line break + the reply). A reply without "status" counts as success. Returns the reply.
    TJson Send(const TJson &command);
    // The same without raising: the outcome as it came (after EnsureConnected, which may raise).
    TWsReply Exchange(const TJson &command, int timeoutMs = WaitLimitMs);
    // The error text of an answered exchange; empty when the reply counts as success.
    QString ReplyError(const TWsReply &reply) const;
    // Sends without waiting for a reply (JD's print requests).
    void Post(const TJson &command);
    // For a sender that waits in steps of its own (the data module's channel): submit, collect, abandon.
    TWsExchange &Socket() { return *FSocket; }

    // --- commands (each raises as Send does) ------------------------------------------------------------------
    QList<TPrintProgramPrinter> GetPrinters();
    // The printer's configuration (name, logos, offsets; no paper); nullptr when the reply holds none.
    IWaybillPrintConfigPtr GetPrinterConfig(const QString &printer);
    // The "printer" object in the program's order: name, the two logo flags, the offsets, "splitable" when
    // asked (Cainiao only), "paperSize" when the configuration has a paper.
    void SetPrinterConfig(const QString &printer, const IWaybillPrintConfigPtr &config, bool splitable);
    static TJson PrinterConfigObject(TPrintProgramKind kind, const QString &printer, const IWaybillPrintConfigPtr &config,
                                     bool splitable);
    QString GetAppInfo();    // Pinduoduo's "AppVersion"
    QString GetAgentInfo();  // Douyin's "version"
    bool GetGlobalConfig();  // Pinduoduo's "TaskFailedNotify" (false when missing)
    void SetGlobalConfig(bool taskFailedNotify);
    std::vector<IWaybillTaskStatusPtr> GetTaskStatus(const QStringList &taskIds);
    // "print" with the task (JD: a "PRINT" request with it as "parameters"); the reply.
    TJson Print(const TJson &task);

    // --- print results --------------------------------------------------------------------------------------
    // The command of the program's print results ("notifyPrintResult", "PrintResultNotify"; none for JD).
    static QString PrintResultCommand(TPrintProgramKind kind);
    // The statuses a print result carries: none when it has no "printStatus" object (an array of them is
    // read element by element); "taskStatus" "printed" is wtsOk, anything else wtsFailed.
    static std::vector<IWaybillTaskStatusPtr> ReadPrintResult(TPrintProgramKind kind, const TJson &message);
    // Every status of a print result raises "Order.Waybill.Printed" (params: "taskID", "documentID",
    // "status" "printed"/"failed", "printer", "msg", "program"). On for the programs whose services read
    // them (Pinduoduo, Douyin, Kuaishou).
    void SetRaisePrintedSignal(bool raise);
    // Called (on the socket's thread) with every message that answers no request, print results included.
    void SetNotificationListener(std::function<void(const TJson &message)> listener);
    static TJson PrintedSignalParams(TPrintProgramKind kind, const IWaybillTaskStatus &status);
    // Waits up to timeoutMs of the runtime clock until every document of the task has a status (or the
    // connection is gone); the statuses in the order they came.
    std::vector<IWaybillTaskStatusPtr> WaitPrintResults(const QString &taskId, const QStringList &documentIds,
                                                       int timeoutMs);

    // --- one caller at a time --------------------------------------------------------------------------------
    class TTurn {
    public:
        TTurn() = default;
        TTurn(TTurn &&other) noexcept : FClient(other.FClient) { other.FClient = nullptr; }
        TTurn &operator=(TTurn &&) = delete;
        ~TTurn();

    private:
        friend class TPrintProgramClient;
        explicit TTurn(TPrintProgramClient *client) : FClient(client) {}
        TPrintProgramClient *FClient = nullptr;
    };
    // Waits until the callers before have finished, then holds the client until the turn ends. A thread
    // that already holds it gets an empty turn (its own outer one stays in force).
    TTurn BeginExchange();

private:
    void OnNotification(const TJson &message);
    void EndTurn();

    TSender FSender;
    std::unique_ptr<TWsExchange> FSocket;
    mutable std::mutex FLock;  // guards the fields below
    TPrintProgram FProgram;
    QString FExtraOwner;
    QString FJdPin;
    qint64 FNextRequestId = 0;
    bool FRaisePrinted = false;
    std::function<void(const TJson &)> FListener;

    std::mutex FTurnLock;  // guards the turn queue below
    std::condition_variable FTurnChanged;
    quint64 FNextTicket = 0;
    quint64 FServing = 0;
    std::thread::id FTurnHolder;
};
