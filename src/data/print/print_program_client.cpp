/*
 * Builds JSON commands for a local print program, sends them over one WebSocket and turns the
 * answers into printers, configurations and task statuses. A command normally goes from NewCommand
 * through Send to Exchange, which takes a turn, connects, has the owner checked and waits for the
 * reply. Messages that answer no request arrive in OnNotification, which hands them to the
 * listener and raises the signal for printed documents. FLock guards the program, the id counter
 * and the other settings and is held only briefly; FTurnLock guards the ticket queue that lets
 * callers in one after another.
 */
#include "data/print/print_program_client.h"

#include "platform/model/shop_exception.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/workers.h"

#include <QCoreApplication>
#include <QSet>
#include <QThread>

namespace {

const QString PrintProgramClientLogTag = QStringLiteral("打印组件");
// Shared by both directions: ReplyError compares a reply's "status" with it, and
// PrintedSignalParams writes it into the signal.
const QString Failed = QStringLiteral("failed");

bool OnGuiThread()
{
    // Without an application object the answer is false, so BeginExchange then blocks plainly
    // instead of running events.
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The commands of the protocol and the programs that know them.
bool Knows(TPrintProgramKind kind, const QString &cmd)
{
    using K = TPrintProgramKind;
    // JD is settled first, so the lower-case "print" below is not accepted for it; the comparisons
    // are case-sensitive, and the other programs in turn refuse "PRINT".
    if (kind == K::Jd)
        return cmd == QLatin1String("PRINT");
    if (cmd == QLatin1String("print"))
        return true;
    if (cmd == QLatin1String("getPrinters"))
        return kind == K::Cainiao || kind == K::Douyin || kind == K::Kuaishou;
    if (cmd == QLatin1String("getPrinterConfig") || cmd == QLatin1String("setPrinterConfig"))
        return kind == K::Cainiao || kind == K::Pinduoduo;
    if (cmd == QLatin1String("getAppInfo") || cmd == QLatin1String("getGlobalConfig") ||
        cmd == QLatin1String("setGlobalConfig") || cmd == QLatin1String("getTaskStatus"))
        return kind == K::Pinduoduo;
    if (cmd == QLatin1String("getAgentInfo"))
        return kind == K::Douyin;
    // A new protocol command must be entered in this table, or Send raises before it connects.
    return false;
}

// GetPrinterConfig and PrinterConfigObject both take the member name from here, so a flag is read
// under the same name it is written under.
QString TopLogoName(TPrintProgramKind kind)
{
    return kind == TPrintProgramKind::Pinduoduo ? QStringLiteral("PrintTopLogo") : QStringLiteral("needTopLogo");
}

QString BottomLogoName(TPrintProgramKind kind)
{
    return kind == TPrintProgramKind::Pinduoduo ? QStringLiteral("PrintBottomLogo") : QStringLiteral("needBottomLogo");
}

// One status of a print result or of a task-status reply: the task's members, the document's object.
IWaybillTaskStatusPtr StatusOf(const TJson &task, const TJson &document)
{
    auto status = std::make_shared<TBaseWaybillTaskStatus>();
    status->SetTaskId(task.ValueByName(QStringLiteral("taskID")));
    status->SetDocumentId(document.ValueByName(QStringLiteral("documentID")));
    // The document's own printer wins; the task's is used only when the document names none.
    QString printer = document.ValueByName(QStringLiteral("printer"));
    if (printer.isEmpty())
        printer = task.ValueByName(QStringLiteral("printer"));
    status->SetPrinter(printer);
    // A document's own "status" other than success fails it too, whatever its task says.
    const QString own = document.ValueByName(QStringLiteral("status"));
    // Both levels must agree: task "printed" with a document status "failed" gives wtsFailed,
    // while the same task with no document status gives wtsOk.
    const bool printed = task.ValueByName(QStringLiteral("taskStatus")) == QLatin1String("printed") &&
                         (own.isEmpty() || own == QLatin1String("success"));
    status->SetStatus(printed ? TWaybillTaskState::wtsOk : TWaybillTaskState::wtsFailed);
    QString msg = document.ValueByName(QStringLiteral("msg"));
    // A failed status always gets a text: the document's "msg" or, without one, this general one.
    // For a printed document any "msg" is dropped below.
    if (!printed && msg.isEmpty())
        msg = QStringLiteral("打印失败");
    status->SetErrorMsg(printed ? QString() : msg);
    return status;
}

// What a log line tells of a message: its command, id, task and size. The members themselves may carry
// receiver data and stay out of the log.
QString Summary(const TJson &message, qsizetype bytes)
{
    QStringList parts;
    // Values are cut to 64 characters, which keeps a log line short however long a member is.
    for (const char *member : {"cmd", "orderType", "requestID", "key", "status", "taskID"}) {
        const QString value = message.ValueByName(QString::fromLatin1(member));
        if (!value.isEmpty())
            parts << QStringLiteral("%1=%2").arg(QString::fromLatin1(member), value.left(64));
    }
    // A print command holds its task id inside "task", whereas results carry it at the top, where
    // the loop above has read it.
    const QString task = message.ValueByPath(QStringLiteral("task.taskID"));
    if (!task.isEmpty())
        parts << QStringLiteral("taskID=%1").arg(task.left(64));
    const TJson *documents = message.ItemByPath(QStringLiteral("task.documents"));
    if (documents)
        parts << QStringLiteral("documents=%1").arg(documents->Count());
    parts << QStringLiteral("%1 字节").arg(bytes);
    return parts.join(u' ');
}

// The debug line of a command sent; its text is made again only for it (a print task carries ten documents).
void LogRequest(const QString &program, const TJson &command)
{
    // The level is tested first because Summary needs the byte count, and getting that serialises
    // the whole command.
    if (TLog::IsEnabled(TLogLevel::Debug))
        TLog::Debug(PrintProgramClientLogTag, QStringLiteral("向%1电子面单发送请求：%2").arg(program, Summary(command, command.ToUtf8().size())));
}

// Appends to the list and never clears it, so GetTaskStatus can call it once for each task. A
// single object gives one status, an array one for each element that is an object; a null pointer
// or any other JSON type adds nothing.
void AddStatuses(const TJson &task, const TJson *printStatus, std::vector<IWaybillTaskStatusPtr> &into)
{
    if (!printStatus)
        return;
    if (printStatus->IsObject()) {
        into.push_back(StatusOf(task, *printStatus));
    } else if (printStatus->IsArray()) {
        for (int i = 0; i < printStatus->Count(); ++i)
            if ((*printStatus)[i].IsObject())
                into.push_back(StatusOf(task, (*printStatus)[i]));
    }
}

} // namespace

TPrintProgramClient::TPrintProgramClient(TPrintProgram program, TSender sender)
    : FSender(sender), FSocket(std::make_unique<TWsExchange>()), FProgram(std::move(program))
{
    // Reads FProgram, not the parameter, which was moved from in the initialiser list.
    FSocket->SetIdMember(FProgram.IsJd() ? QStringLiteral("key") : QStringLiteral("requestID"));
    FSocket->SetIdMatch(sender == TSender::WaybillService ? TWsExchange::TIdMatch::Integer : TWsExchange::TIdMatch::Text);
    // A print result carries the task's request id too; it is never the reply.
    const QString result = PrintResultCommand(FProgram.kind);
    // JD has no result command, so its socket keeps the default set of notification commands.
    if (!result.isEmpty())
        FSocket->SetNotificationCommands({result});
    FSocket->SetUseRuntimeClock(true);
    // Cainiao and JD start with the signal off, as does any DataChannel client;
    // SetRaisePrintedSignal can change that later.
    FRaisePrinted = sender == TSender::WaybillService &&
                    (FProgram.kind == TPrintProgramKind::Pinduoduo || FProgram.kind == TPrintProgramKind::Douyin ||
                     FProgram.kind == TPrintProgramKind::Kuaishou);
    // The handler captures this, so it has to be taken off again before the members it uses are
    // gone; the destructor does that.
    FSocket->SetNotificationHandler([this](const TJson &message) { OnNotification(message); });
}

TPrintProgramClient::~TPrintProgramClient()
{
    // FSocket is declared before FLock and FListener and is therefore destroyed after them.
    // Without this line a late message could reach OnNotification when its lock and listener no
    // longer exist.
    FSocket->SetNotificationHandler(nullptr);
}

// Returns a copy taken under the lock, so the caller can go on using it while another thread calls
// SetProgram.
TPrintProgram TPrintProgramClient::Program() const
{
    std::lock_guard lock(FLock);
    return FProgram;
}

void TPrintProgramClient::SetProgram(const TPrintProgram &program)
{
    bool moved = false;
    {
        std::lock_guard lock(FLock);
        // Only the address counts as a move: going from port 13528 to 13529 closes the connection,
        // while new owners or another display name leave it open.
        moved = program.Url() != FProgram.Url();
        FProgram = program;
    }
    // The close comes after FLock is released, so OnNotification can still take that lock while
    // the socket shuts down.
    if (moved)
        FSocket->Close();
}

void TPrintProgramClient::SetExtraOwner(const QString &executableName)
{
    std::lock_guard lock(FLock);
    FExtraOwner = executableName;
}

void TPrintProgramClient::SetNextRequestId(qint64 id)
{
    std::lock_guard lock(FLock);
    FNextRequestId = id;
}

qint64 TPrintProgramClient::NextRequestId() const
{
    std::lock_guard lock(FLock);
    return FNextRequestId;
}

void TPrintProgramClient::SetJdPin(const QString &pin)
{
    std::lock_guard lock(FLock);
    FJdPin = pin;
}

bool TPrintProgramClient::Supports(const QString &cmd) const
{
    return Knows(Program().kind, cmd);
}

TJson TPrintProgramClient::NewCommand(const QString &cmd)
{
    std::lock_guard lock(FLock);
    // The number is used first and then raised: with the counter at 41 this command gets "41" and
    // the next one "42". The lock makes two threads draw different ids.
    const QString id = QString::number(FNextRequestId++);
    TJson command = TJson::Object();
    if (FProgram.IsJd()) {
        command.Add(QStringLiteral("orderType"), cmd);
        command.Add(QStringLiteral("key"), id);
        if (!FJdPin.isEmpty())
            command.Add(QStringLiteral("pin"), FJdPin);
        // An empty object holds the place; Print replaces it with the task through Set.
        command.Add(QStringLiteral("parameters"), TJson::Object());
        return command;
    }
    command.Add(QStringLiteral("cmd"), cmd);
    command.Add(QStringLiteral("requestID"), id);
    command.Add(QStringLiteral("version"), QStringLiteral("1.0"));
    return command;
}

QString TPrintProgramClient::ConnectFailedText() const
{
    switch (Program().kind) {
    case TPrintProgramKind::Cainiao: return QStringLiteral("等待连接菜鸟失败");
    case TPrintProgramKind::Pinduoduo: return QStringLiteral("等待连接拼多多失败");
    case TPrintProgramKind::Jd: return QStringLiteral("等待连接京东电子面单客户端失败");
    case TPrintProgramKind::Douyin: return QStringLiteral("等待连接抖音失败");
    case TPrintProgramKind::Kuaishou: return QStringLiteral("等待连接快手电子面单失败");
    }
    // Reached only for a kind outside the enumeration; a new kind needs its own case here and in
    // ReplyTimeoutText.
    return QString();
}

QString TPrintProgramClient::ReplyTimeoutText() const
{
    switch (Program().kind) {
    case TPrintProgramKind::Cainiao: return QStringLiteral("等待菜鸟响应超时");
    case TPrintProgramKind::Pinduoduo: return QStringLiteral("等待拼多多响应超时");
    case TPrintProgramKind::Jd: return QStringLiteral("等待京东电子面单客户端响应超时");
    case TPrintProgramKind::Douyin: return QStringLiteral("等待抖音响应超时");
    case TPrintProgramKind::Kuaishou: return QStringLiteral("等待快手电子面单响应超时");
    }
    return QString();
}

bool TPrintProgramClient::TryConnect(int timeoutMs)
{
    return FSocket->Connect(Program().Url(), timeoutMs);
}

QString TPrintProgramClient::CheckOwner() const
{
    // Both values are copied in one locked step, so they belong together, and the owner check then
    // runs without FLock.
    TPrintProgram program;
    QString extra;
    {
        std::lock_guard lock(FLock);
        program = FProgram;
        extra = FExtraOwner;
    }
    return CheckPrintProgramOwner(program, extra);
}

bool TPrintProgramClient::IsConnected() const
{
    return FSocket->IsConnected();
}

void TPrintProgramClient::Close()
{
    FSocket->Close();
}

void TPrintProgramClient::EnsureConnected()
{
    // An open connection is kept as it is; connecting and checking the owner happen only when
    // there is none.
    if (FSocket->IsConnected())
        return;
    const TPrintProgram program = Program();
    // A failed connection is raised as error -1 with the program's text; the socket's own error
    // goes only to the debug log.
    if (!FSocket->Connect(program.Url(), WaitLimitMs)) {
        TLog::Debug(PrintProgramClientLogTag, QStringLiteral("%1电子面单未返回有效结果:%2").arg(program.name, FSocket->LastError()));
        RaiseShopError(-1, ConnectFailedText());
    }
    // Receiver data goes only to the program itself.
    const QString refused = CheckOwner();
    if (!refused.isEmpty()) {
        // The connection must be closed before raising: left open, the next call would return at
        // the test above and send to a refused listener. Error -2 tells a refusal from the -1 of a
        // failed connection.
        FSocket->Close();
        TLog::Error(PrintProgramClientLogTag, refused);
        RaiseShopError(-2, refused);
    }
}

// Looks at the exchange first and at the message second, since "status" means something only when
// a reply came. A time-out gets the program's text, another failure the socket's error, or
// "connection closed" if that is empty.
QString TPrintProgramClient::ReplyError(const TWsReply &reply) const
{
    if (!reply.Ok())
        return reply.result == TWsReply::TResult::Timeout ? ReplyTimeoutText()
               : reply.error.isEmpty()                    ? QStringLiteral("connection closed")
                                                          : reply.error;
    // Only the exact text "failed" counts as an error; any other value passes as success.
    if (reply.message.ValueByName(QStringLiteral("status")) != Failed)
        return QString();
    const QString msg = reply.message.ValueByName(QStringLiteral("msg"));
    if (!msg.isEmpty())
        return msg;
    return QStringLiteral("发送请求到%1电子面单组件失败：\r\n").arg(Program().name) + QString::fromUtf8(reply.text);
}

TWsReply TPrintProgramClient::Exchange(const TJson &command, int timeoutMs)
{
    // Held until the function returns, also when EnsureConnected raises, because the destructor of
    // the turn passes the client on.
    TTurn turn = BeginExchange();
    EnsureConnected();
    const QString name = Program().name;
    LogRequest(name, command);
    const TWsReply reply = FSocket->Exchange(command, timeoutMs);
    if (reply.result == TWsReply::TResult::Timeout) {
        // A late answer must not be taken for the next command's.
        FSocket->Close();
    } else if (!reply.Ok()) {
        // Other failures close the connection too, so the next command starts with a new one and a
        // new owner check.
        FSocket->Close();
        TLog::Debug(PrintProgramClientLogTag, QStringLiteral("%1电子面单未返回有效结果:%2").arg(name, reply.error));
    } else if (TLog::IsEnabled(TLogLevel::Debug)) {
        TLog::Debug(PrintProgramClientLogTag, QStringLiteral("%1电子面单返回结果:%2").arg(name, Summary(reply.message, reply.text.size())));
    }
    return reply;
}

TJson TPrintProgramClient::Send(const TJson &command)
{
    // JD carries the command name in "orderType"; reading "cmd" there would make each of its
    // requests look unsupported.
    const QString cmd = command.ValueByName(Program().IsJd() ? QStringLiteral("orderType") : QStringLiteral("cmd"));
    // Tested before the exchange, so "getPrinters" for Pinduoduo, for example, raises without
    // taking a turn or opening a connection.
    if (!Supports(cmd))
        RaiseShopError(-1, QStringLiteral("%1打印组件不支持命令 %2").arg(Program().name, cmd));
    const TWsReply reply = Exchange(command, WaitLimitMs);
    const QString error = ReplyError(reply);
    if (!error.isEmpty()) {
        TLog::Debug(PrintProgramClientLogTag, QStringLiteral("%1电子面单返回失败:%2").arg(Program().name, error));
        RaiseShopError(-1, error);
    }
    return reply.message;
}

void TPrintProgramClient::Post(const TJson &command)
{
    // The turn covers only connecting and sending. A caller that also wants the results that
    // follow must hold an outer turn of its own.
    TTurn turn = BeginExchange();
    EnsureConnected();
    LogRequest(Program().name, command);
    if (!FSocket->Send(command))
        RaiseShopError(-1, ConnectFailedText());
}

// --- commands ---------------------------------------------------------------------------------------------

QList<TPrintProgramPrinter> TPrintProgramClient::GetPrinters()
{
    const TJson reply = Send(NewCommand(QStringLiteral("getPrinters")));
    QList<TPrintProgramPrinter> printers;
    // A reference into reply, which therefore has to stay a named local for as long as the loop
    // runs.
    const TJson &list = reply[QStringLiteral("printers")];
    for (int i = 0; i < list.Count(); ++i)
        printers.append({list[i].ValueByName(QStringLiteral("name")), list[i].ValueByName(QStringLiteral("status"))});
    return printers;
}

IWaybillPrintConfigPtr TPrintProgramClient::GetPrinterConfig(const QString &printer)
{
    TJson command = NewCommand(QStringLiteral("getPrinterConfig"));
    command.Add(QStringLiteral("printer"), printer);
    const TJson reply = Send(command);
    const TJson *answer = reply.Find(QStringLiteral("printer"));
    if (!answer || !answer->IsObject())
        return nullptr;
    const TPrintProgramKind kind = Program().kind;
    auto config = std::make_shared<TBaseWaybillPrintConfig>();
    config->SetName(answer->ValueByName(QStringLiteral("name")));
    TWaybillLogos logos = 0;
    // Each logo is one bit at the position of its enumeration value; PrinterConfigObject tests the
    // same bits when writing.
    if (answer->BoolByName(TopLogoName(kind)))
        logos |= 1 << int(TWaybillLogo::wlTop);
    if (answer->BoolByName(BottomLogoName(kind)))
        logos |= 1 << int(TWaybillLogo::wlBottom);
    config->SetPrintLogos(logos);
    config->SetOffset(QPointF(answer->FloatByName(QStringLiteral("horizontalOffset")),
                              answer->FloatByName(QStringLiteral("verticalOffset"))));
    return config;
}

TJson TPrintProgramClient::PrinterConfigObject(TPrintProgramKind kind, const QString &printer,
                                               const IWaybillPrintConfigPtr &config, bool splitable)
{
    TJson settings = TJson::Object();
    settings.Add(QStringLiteral("name"), printer);
    // A null configuration is allowed: both logo flags become false, the offsets 0 and "paperSize"
    // is left out.
    const TWaybillLogos logos = config ? config->GetPrintLogos() : 0;
    settings.Add(TopLogoName(kind), (logos & (1 << int(TWaybillLogo::wlTop))) != 0);
    settings.Add(BottomLogoName(kind), (logos & (1 << int(TWaybillLogo::wlBottom))) != 0);
    const QPointF offset = config ? config->GetOffset() : QPointF();
    // Passing through float rounds to single precision, so an offset of 0.1 is written as about
    // 0.10000000149.
    settings.Add(QStringLiteral("horizontalOffset"), double(float(offset.x())));
    settings.Add(QStringLiteral("verticalOffset"), double(float(offset.y())));
    // For other programs the request for "splitable" is dropped silently, not refused.
    if (splitable && kind == TPrintProgramKind::Cainiao)
        settings.Add(QStringLiteral("splitable"), true);
    if (config && config->GetPaper()) {
        TJson paper = TJson::Object();
        paper.Add(QStringLiteral("width"), config->GetPaper()->GetWidth());
        paper.Add(QStringLiteral("height"), config->GetPaper()->GetHeight());
        settings.Add(QStringLiteral("paperSize"), paper);
    }
    return settings;
}

void TPrintProgramClient::SetPrinterConfig(const QString &printer, const IWaybillPrintConfigPtr &config, bool splitable)
{
    TJson command = NewCommand(QStringLiteral("setPrinterConfig"));
    command.Add(QStringLiteral("printer"), PrinterConfigObject(Program().kind, printer, config, splitable));
    // The reply's content is not needed, but Send still raises when the program answers "failed".
    Send(command);
}

QString TPrintProgramClient::GetAppInfo()
{
    return Send(NewCommand(QStringLiteral("getAppInfo"))).ValueByName(QStringLiteral("AppVersion"));
}

QString TPrintProgramClient::GetAgentInfo()
{
    return Send(NewCommand(QStringLiteral("getAgentInfo"))).ValueByName(QStringLiteral("version"));
}

bool TPrintProgramClient::GetGlobalConfig()
{
    return Send(NewCommand(QStringLiteral("getGlobalConfig"))).BoolByName(QStringLiteral("TaskFailedNotify"), false);
}

void TPrintProgramClient::SetGlobalConfig(bool taskFailedNotify)
{
    TJson command = NewCommand(QStringLiteral("setGlobalConfig"));
    command.Add(QStringLiteral("TaskFailedNotify"), taskFailedNotify);
    Send(command);
}

std::vector<IWaybillTaskStatusPtr> TPrintProgramClient::GetTaskStatus(const QStringList &taskIds)
{
    TJson command = NewCommand(QStringLiteral("getTaskStatus"));
    TJson ids = TJson::Array();
    for (const QString &id : taskIds)
        ids.Add(TJson(id));
    command.Add(QStringLiteral("taskID"), ids);
    const TJson reply = Send(command);
    std::vector<IWaybillTaskStatusPtr> statuses;
    // "printStatus" occurs at two levels: the outer one lists the tasks, and the one inside each
    // task holds its documents. AddStatuses gets the task for the shared members and the inner
    // value for the documents.
    const TJson &tasks = reply[QStringLiteral("printStatus")];
    for (int i = 0; i < tasks.Count(); ++i)
        AddStatuses(tasks[i], tasks[i].Find(QStringLiteral("printStatus")), statuses);
    return statuses;
}

TJson TPrintProgramClient::Print(const TJson &task)
{
    if (Program().IsJd()) {
        TJson command = NewCommand(QStringLiteral("PRINT"));
        // Set, not Add, because NewCommand has already put an empty "parameters" into a JD
        // command.
        command.Set(QStringLiteral("parameters"), task);
        return Send(command);
    }
    TJson command = NewCommand(QStringLiteral("print"));
    command.Add(QStringLiteral("task"), task);
    return Send(command);
}

// --- print results ----------------------------------------------------------------------------------------

QString TPrintProgramClient::PrintResultCommand(TPrintProgramKind kind)
{
    switch (kind) {
    case TPrintProgramKind::Pinduoduo: return QStringLiteral("PrintResultNotify");
    // The empty name means that no print results come as notifications; callers test for it before
    // they compare commands.
    case TPrintProgramKind::Jd: return QString();
    default: return QStringLiteral("notifyPrintResult");
    }
}

std::vector<IWaybillTaskStatusPtr> TPrintProgramClient::ReadPrintResult(TPrintProgramKind kind, const TJson &message)
{
    std::vector<IWaybillTaskStatusPtr> statuses;
    const QString cmd = PrintResultCommand(kind);
    // The test for an empty name comes first, since a JD message whose "cmd" reads as empty would
    // otherwise pass as a result.
    if (cmd.isEmpty() || message.ValueByName(QStringLiteral("cmd")) != cmd)
        return statuses;
    // In a print result the message itself plays the part of the task: "taskID" and "taskStatus"
    // stand at its top level.
    AddStatuses(message, message.Find(QStringLiteral("printStatus")), statuses);
    return statuses;
}

void TPrintProgramClient::SetRaisePrintedSignal(bool raise)
{
    std::lock_guard lock(FLock);
    FRaisePrinted = raise;
}

TJson TPrintProgramClient::PrintedSignalParams(TPrintProgramKind kind, const IWaybillTaskStatus &status)
{
    TJson params = TJson::Object();
    params.Add(QStringLiteral("taskID"), status.GetTaskId());
    params.Add(QStringLiteral("documentID"), status.GetDocumentId());
    params.Add(QStringLiteral("status"), status.GetStatus() == TWaybillTaskState::wtsOk ? QStringLiteral("printed") : Failed);
    params.Add(QStringLiteral("printer"), status.GetPrinter());
    params.Add(QStringLiteral("msg"), status.GetErrorMsg());
    // Names the program by its built-in settings code, so a changed port or owner list has no
    // effect on the signal.
    params.Add(QStringLiteral("program"), TPrintProgram::Defaults(kind).code);
    return params;
}

void TPrintProgramClient::SetNotificationListener(std::function<void(const TJson &)> listener)
{
    std::lock_guard lock(FLock);
    FListener = std::move(listener);
}

void TPrintProgramClient::OnNotification(const TJson &message)
{
    TPrintProgramKind kind;
    bool raise = false;
    std::function<void(const TJson &)> listener;
    {
        // Everything needed is copied under one lock and used after it. FLock is not recursive, so
        // a listener that calls Program() or NewCommand() would hang if it were still held.
        std::lock_guard lock(FLock);
        kind = FProgram.kind;
        raise = FRaisePrinted;
        listener = FListener;
    }
    // The listener comes first and sees print results even when the signal is switched off.
    if (listener)
        listener(message);
    const QString result = PrintResultCommand(kind);
    if (!result.isEmpty() && message.ValueByName(QStringLiteral("cmd")) == result) {
        if (!raise)
            return;
        // The signal carries each document's status; a result without "printStatus" raises nothing.
        for (const IWaybillTaskStatusPtr &status : ReadPrintResult(kind, message))
            Workers().Signal(QStringLiteral("Order.Waybill.Printed"), PrintedSignalParams(kind, *status));
        return;
    }
    // A DataChannel client passes over unknown messages without a log line.
    if (FSender == TSender::WaybillService)
        TLog::Error(PrintProgramClientLogTag, QStringLiteral("接收到未知的消息:%1").arg(Summary(message, message.ToUtf8().size())));
}

std::vector<IWaybillTaskStatusPtr> TPrintProgramClient::WaitPrintResults(const QString &taskId, const QStringList &documentIds,
                                                                        int timeoutMs)
{
    std::vector<IWaybillTaskStatusPtr> statuses;
    const TPrintProgramKind kind = Program().kind;
    const QString cmd = PrintResultCommand(kind);
    // JD returns at once with an empty list, as there is nothing to wait for.
    if (cmd.isEmpty())
        return statuses;
    // A set, so an id given twice is waited for once; with no ids the loop is skipped and the list
    // comes back empty.
    QSet<QString> waiting(documentIds.cbegin(), documentIds.cend());
    const qint64 start = TClock::Current().Ticks();
    while (!waiting.isEmpty()) {
        // The limit holds for the whole wait, not for each message: with timeoutMs 5000 and 1200
        // ms gone, 3800 are left. At exactly 0 the socket is still asked once; below 0 the loop
        // ends.
        const qint64 left = timeoutMs - (TClock::Current().Ticks() - start);
        TJson message;
        const bool found = left >= 0 && FSocket->WaitNotification(
            [&](const TJson &m) {
                return m.ValueByName(QStringLiteral("cmd")) == cmd && m.ValueByName(QStringLiteral("taskID")) == taskId;
            },
            int(left), &message);
        // Statuses collected so far are still returned, so a caller must compare them with its
        // documents to notice missing ones.
        if (!found)
            break;
        for (const IWaybillTaskStatusPtr &status : ReadPrintResult(kind, message)) {
            // Only an awaited document shortens the wait, but every status in the message is
            // returned, including repeated ones and those of documents not asked for.
            waiting.remove(status->GetDocumentId());
            statuses.push_back(status);
        }
    }
    return statuses;
}

// --- turns ------------------------------------------------------------------------------------------------

TPrintProgramClient::TTurn TPrintProgramClient::BeginExchange()
{
    std::unique_lock lock(FTurnLock);
    // Needed for nesting: a caller holding a turn calls Send, whose Exchange arrives here again. A
    // new ticket would then wait for a turn that this same thread cannot end.
    if (FTurnHolder == std::this_thread::get_id())
        return TTurn();
    // Tickets keep the order of arrival. Both counters start at 0, so the first caller is served
    // at once; the second holds ticket 1 and waits until EndTurn raises FServing from 0 to 1.
    const quint64 ticket = FNextTicket++;
    const auto mine = [&] { return FServing == ticket; };
    if (OnGuiThread()) {
        // The GUI thread keeps handling its events while the caller before it finishes.
        while (!mine()) {
            // FTurnLock is let go while events run, because EndTurn on the other thread needs it
            // to move the queue on.
            lock.unlock();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            lock.lock();
            // Waits at most 10 ms before events get their next chance; a notification for this
            // ticket ends the wait sooner.
            FTurnChanged.wait_for(lock, std::chrono::milliseconds(10), mine);
        }
    } else {
        FTurnChanged.wait(lock, mine);
    }
    // Records the thread, not the turn object, so a turn should stay on the thread that took it:
    // moved elsewhere, the nesting test above would still go by the old thread.
    FTurnHolder = std::this_thread::get_id();
    return TTurn(this);
}

void TPrintProgramClient::EndTurn()
{
    std::lock_guard lock(FTurnLock);
    // The holder is cleared in the same locked step that serves the next ticket, so a finished
    // thread that comes back queues up like any other.
    FTurnHolder = std::thread::id();
    ++FServing;
    // All waiters are woken because each knows only its own ticket; waking a single one could pick
    // a thread whose turn has not come.
    FTurnChanged.notify_all();
}

TPrintProgramClient::TTurn::~TTurn()
{
    // Null for the empty turn of a nested call and for one that was moved from, so only the outer
    // turn moves the queue on. The client must outlive its turns.
    if (FClient)
        FClient->EndTurn();
}
