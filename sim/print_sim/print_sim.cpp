/*
 * Serves one print program's JSON dialect over a WebSocket and keeps a log that a test can read
 * while the server runs. A text message is parsed in the server thread and checked by Malformed; a
 * bad one goes to Reject, a good one to Take, which logs it and picks the mode. The mode then
 * leads either to Answer, which prints through PrintDocuments, or to one of the staged failures.
 * Settings and logs are shared between the server thread and the callers under FLock, which is not
 * recursive, so a method that locks must not be called while it is held.
 */
#include "print_sim/print_sim.h"
#include "print_sim/print_sim_kuaishou.h"

#include "vendor_sim/listen_thread.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>
#include <QFile>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <future>

namespace {

const QString Success = QStringLiteral("success");
const QString Failed = QStringLiteral("failed");

} // namespace

// The server and its sockets are created inside run(), so they belong to this thread and messages
// are handled here one after another. Start() makes a new object for each run, because the promise
// that carries the port back can be fulfilled once.
struct TPrintSim::TServerThread : QThread {
    TServerThread(TPrintSim &sim, quint16 port) : FSim(sim), FWantedPort(port) {}

    // Text that is not a JSON object gets no reply and leaves no trace in the log. A malformed
    // command is refused before Take() is reached, so it neither meets the current mode nor uses
    // up a scheduled fault.
    void Handle(QWebSocket *socket, const QString &text)
    {
        QElapsedTimer timer;
        timer.start();
        TJson command;
        if (!command.TryParse(text.toUtf8()) || !command.IsObject())
            return;
        const auto send = [socket](const TJson &message) { socket->sendTextMessage(QString::fromUtf8(message.ToUtf8())); };
        if (const QString problem = FSim.Malformed(command); !problem.isEmpty()) {
            send(FSim.Reject(command, problem));
            FSim.AddBusy(timer.nsecsElapsed() / 1000);
            return;
        }
        // Call this once per command: it appends to the log and may consume a scheduled fault.
        const TMode mode = FSim.Take(command);
        const QString idMember = FSim.IdMember();
        const QString cmdMember = FSim.CmdMember();
        switch (mode) {
        case TMode::Stall:
            // The connection stays open and silent, so the client has to run into its own timeout.
            // The command is already in the log.
            break;
        case TMode::Drop:
            // abort() cuts the connection without a closing handshake, whereas Close below sends a
            // proper close frame with a "going away" code.
            socket->abort();
            break;
        case TMode::Close:
            socket->close(QWebSocketProtocol::CloseCodeGoingAway);
            break;
        case TMode::PrintThenStall:
        case TMode::PrintThenDrop:
            // The documents come out of the printer; what the program would have said is lost.
            FSim.PrintDocuments(command, false);
            if (mode == TMode::PrintThenDrop)
                socket->abort();
            break;
        case TMode::ErrorStatus: {
            // Nothing is printed in this mode: the reply is built from the command's name and id
            // alone, without going through Answer.
            TJson reply = FSim.ReplyFor(command);
            reply.Add(QStringLiteral("status"), Failed);
            {
                std::lock_guard lock(FSim.FLock);
                // An empty message: a failure that says nothing.
                if (!FSim.FErrorMessage.isEmpty())
                    reply.Add(QStringLiteral("msg"), FSim.FErrorMessage);
            }
            send(reply);
            break;
        }
        case TMode::NoStatus:
        case TMode::WrongId: {
            // A wrong id is the real one with a "9" appended: "12" comes back as "129", with
            // status "success", so a client that does not match ids would take it as its answer.
            // NoStatus returns the right id and leaves the status out.
            const bool wrong = mode == TMode::WrongId;
            TJson reply = TJson::Object();
            reply.Add(cmdMember, command.ValueByName(cmdMember));
            reply.Add(idMember, command.ValueByName(idMember) + (wrong ? QStringLiteral("9") : QString()));
            if (wrong)
                reply.Add(QStringLiteral("status"), Success);
            send(reply);
            break;
        }
        case TMode::NotifyOnly: {
            // Sends a print result with no reply before it, and without printing anything. JD has
            // no such message, so its client hears nothing at all.
            const QString result = FSim.ResultCommand();
            if (result.isEmpty())
                break;
            TJson notify = TJson::Object();
            notify.Add(QStringLiteral("cmd"), result);
            notify.Add(idMember, command.ValueByName(idMember));
            notify.Add(QStringLiteral("taskStatus"), QStringLiteral("printed"));
            send(notify);
            break;
        }
        case TMode::Garbage:
            // The stray text goes first and the normal answer follows, so a client passes if it
            // skips what it cannot parse.
            socket->sendTextMessage(QStringLiteral("<html>port taken</html>"));
            for (const TJson &message : FSim.Answer(command))
                send(message);
            break;
        case TMode::Answer:
            for (const TJson &message : FSim.Answer(command))
                send(message);
            break;
        }
        // Counted after sending, in whole microseconds. The malformed path above adds its own time
        // before it returns.
        FSim.AddBusy(timer.nsecsElapsed() / 1000);
    }

    void run() override
    {
        FClock.Attach();
        QWebSocketServer server(QStringLiteral("print-sim"), QWebSocketServer::NonSecureMode);
        if (!server.listen(QHostAddress::LocalHost, FWantedPort)) {
            // Every way out of the start-up must fulfil the promise, since Start() blocks on it; 0
            // tells it that the port could not be opened.
            FListening.set_value(0);
            return;
        }
        const QString path = PathOf(FSim.FProgram);
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this, &server, path] {
            // Takes all connections that are waiting. A socket is a child of the server, so
            // without deleteLater a closed one would stay in memory until the server goes.
            while (QWebSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
                // The program answers only on its own address.
                const QString asked = socket->requestUrl().path().isEmpty() ? QStringLiteral("/") : socket->requestUrl().path();
                // The comparison is exact: Kuaishou's server takes "/ks/printer" but not
                // "/ks/printer/". An empty path counts as "/", and a query after the path is
                // ignored.
                if (asked != path) {
                    {
                        // Counted before the close is sent, so a client that sees its connection
                        // refused already finds it in RefusedConnections().
                        std::lock_guard lock(FSim.FLock);
                        ++FSim.FRefused;
                    }
                    socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown path"));
                    continue;
                }
                // With the socket as context the connection ends when the socket is deleted, so
                // the captured pointer is not used after that.
                QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                                 [this, socket](const QString &text) { Handle(socket, text); });
            }
        });
        // Published after the handler is connected. A client that connects between this line and
        // exec() waits in the system's queue until the event loop runs.
        FListening.set_value(server.serverPort());
        exec();
    }

    // A plain reference: the simulator must outlive the thread, which is why its destructor stops
    // the thread first.
    TPrintSim &FSim;
    quint16 FWantedPort;
    std::promise<quint16> FListening;
    TSimThreadClock FClock;
};

TPrintSim::TPrintSim(TProgram program) : FProgram(program) {}

TPrintSim::~TPrintSim()
{
    // Must come before the members are destroyed, because the server thread still uses the lock
    // and the lists.
    Stop();
}

// The command line offers these as defaults. The final 0 is reached by a value outside the
// enumeration, and to Start() it would mean any free port.
quint16 TPrintSim::DefaultPortOf(TProgram program)
{
    switch (program) {
    case TProgram::Cainiao: return 13528;
    case TProgram::Pinduoduo: return 5000;
    case TProgram::Jd: return 9113;
    case TProgram::Douyin: return 13888;
    case TProgram::Kuaishou: return 16888;
    }
    return 0;
}

// Used both to check the path a client asks for and to print the address at start-up.
QString TPrintSim::PathOf(TProgram program)
{
    return program == TProgram::Kuaishou ? QStringLiteral("/ks/printer") : QStringLiteral("/");
}

QString TPrintSim::NameOf(TProgram program)
{
    switch (program) {
    case TProgram::Cainiao: return QStringLiteral("Cainiao");
    case TProgram::Pinduoduo: return QStringLiteral("Pinduoduo");
    case TProgram::Jd: return QStringLiteral("JD");
    case TProgram::Douyin: return QStringLiteral("Douyin");
    case TProgram::Kuaishou: return QStringLiteral("Kuaishou");
    }
    return QString();
}

// Case and surrounding blanks do not matter: " PDD" gives Pinduoduo. These are the command-line
// names, not the ones NameOf() returns. On an unknown name the target keeps its value.
bool TPrintSim::ProgramFromName(const QString &name, TProgram *program)
{
    static const QHash<QString, TProgram> names{{QStringLiteral("cainiao"), TProgram::Cainiao},
                                                {QStringLiteral("pdd"), TProgram::Pinduoduo},
                                                {QStringLiteral("jd"), TProgram::Jd},
                                                {QStringLiteral("douyin"), TProgram::Douyin},
                                                {QStringLiteral("kuaishou"), TProgram::Kuaishou}};
    const auto found = names.constFind(name.trimmed().toLower());
    if (found == names.constEnd())
        return false;
    *program = *found;
    return true;
}

// Works like ProgramFromName: blanks and case are ignored, and the target is left alone when the
// name is unknown.
bool TPrintSim::ModeFromName(const QString &name, TMode *mode)
{
    static const QHash<QString, TMode> names{
        {QStringLiteral("answer"), TMode::Answer},   {QStringLiteral("stall"), TMode::Stall},
        {QStringLiteral("drop"), TMode::Drop},       {QStringLiteral("error"), TMode::ErrorStatus},
        {QStringLiteral("close"), TMode::Close},     {QStringLiteral("notify"), TMode::NotifyOnly},
        {QStringLiteral("nostatus"), TMode::NoStatus}, {QStringLiteral("wrongid"), TMode::WrongId},
        {QStringLiteral("garbage"), TMode::Garbage}, {QStringLiteral("print-stall"), TMode::PrintThenStall},
        {QStringLiteral("print-drop"), TMode::PrintThenDrop}};
    const auto found = names.constFind(name.trimmed().toLower());
    if (found == names.constEnd())
        return false;
    *mode = *found;
    return true;
}

// Ends a previous run first, then blocks until the new thread reports its port, so clients may
// connect as soon as this returns. On failure the finished thread is cleaned up by Stop() and the
// result is 0.
quint16 TPrintSim::Start(quint16 port)
{
    Stop();
    FThread = std::make_unique<TServerThread>(*this, port);
    auto listening = FThread->FListening.get_future();
    FThread->start();
    FPort = listening.get();
    if (FPort == 0)
        Stop();
    return FPort;
}

// Also called when nothing was started, by Start() and the destructor. Settings and logs are kept,
// so a simulator that is started again carries on with them.
void TPrintSim::Stop()
{
    StopSimThread(FThread);
    FPort = 0;
}

// Applies to each later command that no scheduled fault claims; a command already being handled
// keeps the mode it took.
void TPrintSim::SetMode(TMode mode)
{
    std::lock_guard lock(FLock);
    FMode = mode;
}

// Queues a one-time fault. "skip" is how many matching commands pass first: with skip 2 and cmd
// "print" the third print command is hit. An empty cmd matches any command.
void TPrintSim::ScheduleFault(TMode mode, int skip, const QString &cmd)
{
    std::lock_guard lock(FLock);
    FFaults.append({mode, skip, cmd});
}

// The first name becomes the default printer. The printer configuration commands accept names from
// this list alone.
void TPrintSim::SetPrinters(const QStringList &printers)
{
    std::lock_guard lock(FLock);
    FPrinters = printers;
}

// These are listed after the enabled ones with status "disable"; the configuration commands treat
// them as printers that do not exist.
void TPrintSim::SetDisabledPrinters(const QStringList &printers)
{
    std::lock_guard lock(FLock);
    FDisabledPrinters = printers;
}

// Used in the ErrorStatus mode. With an empty text the failed reply carries no "msg" member.
void TPrintSim::SetErrorMessage(const QString &message)
{
    std::lock_guard lock(FLock);
    FErrorMessage = message;
}

// Returns a copy taken under the lock, so a test can walk through it while the server thread goes
// on appending. Refused commands are included.
QList<TJson> TPrintSim::Commands() const
{
    std::lock_guard lock(FLock);
    return FCommands;
}

// Empties the commands, the printed documents and waybills, and the template fetches. Rejections,
// counters, pending faults, printer settings and task results stay, so a test that compares those
// has to allow for earlier traffic.
void TPrintSim::ClearCommands()
{
    std::lock_guard lock(FLock);
    FCommands.clear();
    FPrinted.clear();
    FPrintedWaybills.clear();
    FFetches.clear();
}

// Document ids in the order they were printed; a document printed twice appears twice.
QStringList TPrintSim::PrintedDocuments() const
{
    std::lock_guard lock(FLock);
    return FPrinted;
}


// An empty path turns recording off.
void TPrintSim::SetRecordFile(const QString &path)
{
    std::lock_guard lock(FLock);
    FRecordFile = path;
}

// The caller must hold FLock, as PrintDocuments does: this reads FRecordFile without locking, and
// locking here would block the thread on itself.
void TPrintSim::Record(const QString &document, const QString &printer, const QString &printData)
{
    if (FRecordFile.isEmpty())
        return;
    TJson line = TJson::Object();
    line.Add(QStringLiteral("program"), NameOf(FProgram));
    line.Add(QStringLiteral("printer"), printer);
    line.Add(QStringLiteral("document"), document);
    // JD's documents are the print data JD issued, recorded as they came.
    if (!printData.isEmpty())
        line.Add(QStringLiteral("printData"), printData);
    // Opened and closed for each document, so a line can be read by another process as soon as the
    // document is done, and earlier lines are kept. If the file cannot be opened the line is
    // dropped and printing goes on.
    QFile file(FRecordFile);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(line.ToUtf8() + '\n');
}

// Counts print commands received, not documents printed: refused ones and those that met a staged
// failure are in the number too. It locks through Commands(), so do not call it with FLock held.
int TPrintSim::PrintCommandCount() const
{
    const QString print = FProgram == TProgram::Jd ? QStringLiteral("PRINT") : QStringLiteral("print");
    int prints = 0;
    for (const TJson &command : Commands())
        prints += command.ValueByName(CmdMember()) == print ? 1 : 0;
    return prints;
}

// Each entry reads "command: problem", such as "print: ..." followed by the text from Malformed.
QStringList TPrintSim::Rejections() const
{
    std::lock_guard lock(FLock);
    return FRejections;
}

// Logs the command next to the good ones and notes the reason in FRejections. Both happen before
// Handle sends the reply, so a client that has its refusal in hand finds the record complete.
TJson TPrintSim::Reject(const TJson &command, const QString &problem)
{
    TJson reply = ReplyFor(command);
    reply.Add(QStringLiteral("status"), Failed);
    reply.Add(QStringLiteral("msg"), QStringLiteral("格式错误：") + problem);
    std::lock_guard lock(FLock);
    FCommands << command;
    FRejections << command.ValueByName(CmdMember()) + QStringLiteral(": ") + problem;
    return reply;
}

namespace {

// The checks of one object: each returns what is wrong, empty when nothing is.
QString NeedString(const TJson &object, const QString &name, bool nonEmpty = false)
{
    // A missing member and one of another type give the same message. Empty text passes unless
    // nonEmpty is set.
    const TJson *value = object.Find(name);
    if (!value || !value->IsString())
        return QStringLiteral("\"%1\" 须为文本").arg(name);
    if (nonEmpty && value->AsString().isEmpty())
        return QStringLiteral("\"%1\" 为空").arg(name);
    return QString();
}

QString NeedBool(const TJson &object, const QString &name)
{
    const TJson *value = object.Find(name);
    return value && value->IsBool() ? QString() : QStringLiteral("\"%1\" 须为布尔值").arg(name);
}

QString NeedNumber(const TJson &object, const QString &name)
{
    const TJson *value = object.Find(name);
    return value && value->IsNumber() ? QString() : QStringLiteral("\"%1\" 须为数值").arg(name);
}

// Applied to counts, paper sizes and JD's offsets; the printer offsets in setPrinterConfig go
// through NeedNumber instead.
QString NeedInt(const TJson &object, const QString &name)
{
    const TJson *value = object.Find(name);
    return value && value->IsInt() ? QString() : QStringLiteral("\"%1\" 须为整数").arg(name);
}

QString NeedObject(const TJson &object, const QString &name)
{
    const TJson *value = object.Find(name);
    return value && value->IsObject() ? QString() : QStringLiteral("\"%1\" 须为对象").arg(name);
}

QString NeedArray(const TJson &object, const QString &name)
{
    const TJson *value = object.Find(name);
    return value && value->IsArray() ? QString() : QStringLiteral("\"%1\" 须为数组").arg(name);
}

// Catches members that belong to another program's dialect, which a client could send by mistake
// when it shares code between programs.
QString NotThere(const TJson &object, const QString &name)
{
    return object.Contains(name) ? QStringLiteral("不应有 \"%1\"").arg(name) : QString();
}

// The first problem of a list of checks.
QString FirstOf(std::initializer_list<QString> problems)
{
    // The list is built before the call, so all checks in it run even when the first one fails.
    // Each must therefore cope with input that an earlier one would refuse; the order decides just
    // which problem is reported.
    for (const QString &problem : problems)
        if (!problem.isEmpty())
            return problem;
    return QString();
}

// Accepts ASCII digits alone: "007" passes, while "", "-5", "1.5" and full-width digits do not.
bool IsDecimal(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

} // namespace

// Returns the first problem found, or empty text for a command that may go on to Take. Member
// order counts here, which is why names are compared by position. A command name it does not know
// passes, and Answer refuses it later.
QString TPrintSim::Malformed(const TJson &command) const
{
    if (FProgram == TProgram::Jd) {
        // "orderType", "key" (decimal), an optional "pin" (decimal), then "parameters".
        if (command.Count() < 3 || command.NameAt(0) != QLatin1String("orderType") || command.NameAt(1) != QLatin1String("key"))
            return QStringLiteral("须以 \"orderType\"、\"key\" 开头");
        if (const QString problem = FirstOf({NeedString(command, QStringLiteral("orderType"), true), NeedString(command, QStringLiteral("key"))});
            !problem.isEmpty())
            return problem;
        if (!IsDecimal(command.ValueByName(QStringLiteral("key"))))
            return QStringLiteral("\"key\" 须为十进制数字");
        // The optional "pin" shifts what follows: "parameters" is expected at index 2 without it
        // and at index 3 with it.
        const bool pin = command.NameAt(2) == QLatin1String("pin");
        if (pin && !IsDecimal(command.ValueByName(QStringLiteral("pin"))))
            return QStringLiteral("\"pin\" 须为十进制数字");
        if (command.NameAt(pin ? 3 : 2) != QLatin1String("parameters") || !command[QStringLiteral("parameters")].IsObject())
            return QStringLiteral("\"parameters\" 须为对象，紧随 \"key\"（或 \"pin\"）");
        // Other order types need nothing beyond the envelope; Answer refuses them as unsupported.
        if (command.ValueByName(QStringLiteral("orderType")) == QLatin1String("PRINT"))
            return MalformedJdPrint(command[QStringLiteral("parameters")]);
        return QString();
    }
    // "cmd", "requestID" and "version" "1.0", in this order, before the command's own members.
    if (command.Count() < 3 || command.NameAt(0) != QLatin1String("cmd") || command.NameAt(1) != QLatin1String("requestID") ||
        command.NameAt(2) != QLatin1String("version"))
        return QStringLiteral("须以 \"cmd\"、\"requestID\"、\"version\" 开头");
    if (const QString problem = FirstOf({NeedString(command, QStringLiteral("cmd"), true), NeedString(command, QStringLiteral("requestID"), true),
                                         NeedString(command, QStringLiteral("version"))});
        !problem.isEmpty())
        return problem;
    if (command.ValueByName(QStringLiteral("version")) != QLatin1String("1.0"))
        return QStringLiteral("\"version\" 须为 \"1.0\"");
    const QString cmd = command.ValueByName(QStringLiteral("cmd"));
    // Both checks run even if "task" is missing, but the complaint about the task itself is
    // reported first.
    if (cmd == QLatin1String("print"))
        return FirstOf({NeedObject(command, QStringLiteral("task")), MalformedTask(command[QStringLiteral("task")])});
    if (cmd == QLatin1String("getPrinterConfig"))
        return NeedString(command, QStringLiteral("printer"), true);
    if (cmd == QLatin1String("setPrinterConfig")) {
        if (const QString problem = NeedObject(command, QStringLiteral("printer")); !problem.isEmpty())
            return problem;
        const TJson &printer = command[QStringLiteral("printer")];
        // The two families name their logo flags differently. Settings written with the other
        // family's names fail the NeedBool checks below, so they do not reach Answer.
        const bool pdd = FProgram == TProgram::Pinduoduo;
        const QString top = pdd ? QStringLiteral("PrintTopLogo") : QStringLiteral("needTopLogo");
        const QString bottom = pdd ? QStringLiteral("PrintBottomLogo") : QStringLiteral("needBottomLogo");
        if (printer.Count() == 0 || printer.NameAt(0) != QLatin1String("name"))
            return QStringLiteral("\"printer\" 须以 \"name\" 开头");
        QString problem = FirstOf({NeedString(printer, QStringLiteral("name"), true), NeedBool(printer, top), NeedBool(printer, bottom),
                                   NeedNumber(printer, QStringLiteral("horizontalOffset")), NeedNumber(printer, QStringLiteral("verticalOffset"))});
        // Optional for the other programs, where it must be a boolean; Pinduoduo must not be sent
        // it at all.
        if (problem.isEmpty() && printer.Contains(QStringLiteral("splitable")))
            problem = pdd ? NotThere(printer, QStringLiteral("splitable")) : NeedBool(printer, QStringLiteral("splitable"));
        // Optional, but once given it needs both a width and a height as integers.
        if (problem.isEmpty() && printer.Contains(QStringLiteral("paperSize"))) {
            problem = NeedObject(printer, QStringLiteral("paperSize"));
            if (problem.isEmpty())
                problem = FirstOf({NeedInt(printer[QStringLiteral("paperSize")], QStringLiteral("width")),
                                   NeedInt(printer[QStringLiteral("paperSize")], QStringLiteral("height"))});
        }
        return problem;
    }
    if (cmd == QLatin1String("setGlobalConfig"))
        return NeedBool(command, QStringLiteral("TaskFailedNotify"));
    if (cmd == QLatin1String("getTaskStatus")) {
        if (const QString problem = NeedArray(command, QStringLiteral("taskID")); !problem.isEmpty())
            return problem;
        // An empty list passes, and Answer then returns an empty list of results.
        const TJson &ids = command[QStringLiteral("taskID")];
        for (int i = 0; i < ids.Count(); ++i)
            if (!ids[i].IsString())
                return QStringLiteral("\"taskID\" 的各项须为文本");
    }
    return QString();
}

// Works in three stages and stops at the first problem: the id and printer, the members that are
// particular to the program, then each document. The printer may be empty text, but the member has
// to be there.
QString TPrintSim::MalformedTask(const TJson &task) const
{
    using P = TProgram;
    QString problem = FirstOf({NeedString(task, QStringLiteral("taskID"), true), NeedString(task, QStringLiteral("printer"))});
    if (!problem.isEmpty())
        return problem;
    switch (FProgram) {
    case P::Cainiao:
        problem = FirstOf({NeedBool(task, QStringLiteral("preview")), NeedString(task, QStringLiteral("notifyMode"))});
        if (problem.isEmpty() && task.ValueByName(QStringLiteral("notifyMode")) != QLatin1String("allInOne"))
            problem = QStringLiteral("\"notifyMode\" 须为 \"allInOne\"");
        break;
    case P::Pinduoduo:
        // "preview" only when previewing; the two counts together or not at all.
        if (task.Contains(QStringLiteral("preview")) && !task.BoolByName(QStringLiteral("preview")))
            problem = QStringLiteral("\"preview\" 只在预览时出现，且为 true");
        else if (task.Contains(QStringLiteral("firstDocumentNumber")) != task.Contains(QStringLiteral("totalDocumentCount")))
            problem = QStringLiteral("\"firstDocumentNumber\" 与 \"totalDocumentCount\" 须同时出现");
        else if (task.Contains(QStringLiteral("firstDocumentNumber"))) {
            // Types are checked first, so the range is compared on integers alone. Document 3 of
            // 10 passes; 0 of 10 and 11 of 10 are refused.
            problem = FirstOf({NeedInt(task, QStringLiteral("firstDocumentNumber")), NeedInt(task, QStringLiteral("totalDocumentCount"))});
            if (problem.isEmpty() && (task.IntByName(QStringLiteral("firstDocumentNumber")) < 1 ||
                                      task.IntByName(QStringLiteral("totalDocumentCount")) < task.IntByName(QStringLiteral("firstDocumentNumber"))))
                problem = QStringLiteral("\"firstDocumentNumber\" 须大于 0 且不大于 \"totalDocumentCount\"");
        }
        if (problem.isEmpty())
            problem = NotThere(task, QStringLiteral("notifyMode"));
        break;
    case P::Douyin:
        problem = FirstOf({NotThere(task, QStringLiteral("preview")), NotThere(task, QStringLiteral("notifyMode"))});
        break;
    case P::Kuaishou:
        // Unlike Pinduoduo, both counts are required in every task; their range is not compared at
        // this point.
        problem = FirstOf({NeedInt(task, QStringLiteral("totalDocumentCount")), NeedInt(task, QStringLiteral("firstDocumentNumber"))});
        break;
    case P::Jd:
        break;
    }
    if (!problem.isEmpty())
        return problem;
    if (const QString p = NeedArray(task, QStringLiteral("documents")); !p.isEmpty())
        return p;
    const TJson &documents = task[QStringLiteral("documents")];
    // Kuaishou's program takes a task without documents (its sender sends one for an order whose waybills
    // all failed) and prints nothing of it.
    if (documents.Count() == 0 && FProgram != P::Kuaishou)
        return QStringLiteral("\"documents\" 为空");
    const bool ks = FProgram == P::Kuaishou;
    // Member names of the custom area: Pinduoduo has "templateUrl" with "data", Kuaishou
    // "templateURL" with "customData", and Cainiao and Douyin "templateURL" with "data".
    const QString customUrl = FProgram == P::Pinduoduo ? QStringLiteral("templateUrl") : QStringLiteral("templateURL");
    const QString customData = ks ? QStringLiteral("customData") : QStringLiteral("data");
    for (int i = 0; i < documents.Count(); ++i) {
        const TJson &document = documents[i];
        // Prefix that points to the failing document, counted from 0: the second one is reported
        // as "documents[1]".
        const QString at = QStringLiteral("documents[%1]：").arg(i);
        if (!document.IsObject())
            return at + QStringLiteral("须为对象");
        problem = ks ? FirstOf({NeedString(document, QStringLiteral("DocumentId"), true), NeedString(document, QStringLiteral("waybillCode")),
                                NeedBool(document, QStringLiteral("ksOrderFlag")), NotThere(document, QStringLiteral("documentID"))})
                     : NeedString(document, QStringLiteral("documentID"), true);
        if (problem.isEmpty())
            problem = NeedArray(document, QStringLiteral("contents"));
        if (!problem.isEmpty())
            return at + problem;
        const TJson &contents = document[QStringLiteral("contents")];
        // The first entry is the issued print data; the optional second one is the shop's custom
        // area, checked at the end of the loop.
        if (contents.Count() < 1 || contents.Count() > 2)
            return at + QStringLiteral("\"contents\" 须有一或两项");
        for (int c = 0; c < contents.Count(); ++c)
            if (!contents[c].IsObject())
                return at + QStringLiteral("\"contents\" 的各项须为对象");
        const TJson &standard = contents[0];
        switch (FProgram) {
        case P::Cainiao:
            if (standard.Contains(QStringLiteral("encrypted")))
                problem = NeedBool(standard, QStringLiteral("encrypted"));
            break;
        case P::Pinduoduo:
            // The issued print data as the marketplace gave it: its own "templateUrl", no Cainiao members,
            // the waybill it names the document's, and the sender's address alone in "addData".
            problem = FirstOf({NotThere(standard, QStringLiteral("encrypted")), NotThere(standard, QStringLiteral("templateURL"))});
            if (problem.isEmpty() && standard.Contains(QStringLiteral("waybillCode")) &&
                standard.ValueByName(QStringLiteral("waybillCode")) != document.ValueByName(QStringLiteral("documentID")))
                problem = QStringLiteral("\"waybillCode\" 须与 \"documentID\" 相同");
            if (problem.isEmpty() && standard.Contains(QStringLiteral("addData"))) {
                const TJson &sender = standard[QStringLiteral("addData")][QStringLiteral("sender")];
                const TJson &address = sender[QStringLiteral("address")];
                // The counts of 1 refuse anything beside the address, such as a sender's name or
                // phone, at either level.
                if (!address.IsObject() || sender.Count() != 1 || standard[QStringLiteral("addData")].Count() != 1)
                    problem = QStringLiteral("\"addData\" 须只有 \"sender\".\"address\"");
                for (const char *member : {"province", "city", "district", "detail"})
                    if (problem.isEmpty())
                        problem = NeedString(address, QString::fromLatin1(member));
            }
            break;
        case P::Douyin:
            problem = MalformedDouyinDocument(document);
            break;
        case P::Kuaishou:
            problem = FirstOf({NeedString(standard, QStringLiteral("encryptedData")), NeedString(standard, QStringLiteral("signature")),
                               NeedString(standard, QStringLiteral("key")), NeedString(standard, QStringLiteral("templateURL")),
                               NeedString(standard, QStringLiteral("ver"))});
            break;
        case P::Jd:
            break;
        }
        if (problem.isEmpty() && contents.Count() == 2) {
            const TJson &custom = contents[1];
            problem = NeedString(custom, customUrl, true);
            // The designer's test print sends the layout's address alone; a data object is an object.
            if (problem.isEmpty() && custom.Contains(customData))
                problem = NeedObject(custom, customData);
            // Refuses the spelling used by the other dialects, so a custom area that carries both
            // forms of a name does not slip through.
            if (problem.isEmpty())
                problem = FirstOf({NotThere(custom, customUrl == QLatin1String("templateUrl") ? QStringLiteral("templateURL") : QStringLiteral("templateUrl")),
                                   NotThere(custom, ks ? QStringLiteral("data") : QStringLiteral("customData"))});
        }
        if (!problem.isEmpty())
            return at + problem;
    }
    // Checked last, when each document has passed by itself.
    return ks ? KuaishouTaskProblem(task) : QString();
}

// JD sends no document objects but two parallel lists: entry i of "customData" belongs to entry i
// of "printData". That is why their lengths must agree, and why one custom template address serves
// the whole command.
QString TPrintSim::MalformedJdPrint(const TJson &parameters) const
{
    QString problem = FirstOf({NeedString(parameters, QStringLiteral("printName")), NeedArray(parameters, QStringLiteral("printData")),
                               NeedArray(parameters, QStringLiteral("customData")), NeedString(parameters, QStringLiteral("tempUrl")),
                               NeedString(parameters, QStringLiteral("customTempUrl"))});
    if (!problem.isEmpty())
        return problem;
    const TJson &printData = parameters[QStringLiteral("printData")];
    const TJson &customData = parameters[QStringLiteral("customData")];
    // Eleven or more waybills have to be split over several commands by the sender; an empty list
    // is refused as well.
    if (printData.Count() == 0 || printData.Count() > 10)
        return QStringLiteral("\"printData\" 须有 1 至 10 项");
    if (customData.Count() != printData.Count())
        return QStringLiteral("\"customData\" 须与 \"printData\" 项数相同");
    for (int i = 0; i < printData.Count(); ++i) {
        if (!printData[i].IsString())
            return QStringLiteral("\"printData\" 的各项须为文本");
        if (!customData[i].IsObject())
            return QStringLiteral("\"customData\" 的各项须为对象");
    }
    // Compares two booleans, so one offset without the other is refused, while both or neither
    // pass.
    if (parameters.Contains(QStringLiteral("offsetTop")) != parameters.Contains(QStringLiteral("offsetLeft")))
        return QStringLiteral("\"offsetTop\" 与 \"offsetLeft\" 须同时出现");
    if (parameters.Contains(QStringLiteral("offsetTop")))
        problem = FirstOf({NeedInt(parameters, QStringLiteral("offsetTop")), NeedInt(parameters, QStringLiteral("offsetLeft"))});
    if (problem.isEmpty() && parameters.Contains(QStringLiteral("addData"))) {
        problem = NeedObject(parameters, QStringLiteral("addData"));
        if (problem.isEmpty())
            problem = NeedObject(parameters[QStringLiteral("addData")], QStringLiteral("sender"));
    }
    return problem;
}

// Counts scheduled faults that were used up, plus commands that met a standing failure mode; see
// Take for the modes left out.
int TPrintSim::FaultsServed() const
{
    std::lock_guard lock(FLock);
    return FFaultsServed;
}

int TPrintSim::RefusedConnections() const
{
    std::lock_guard lock(FLock);
    return FRefused;
}

TJson TPrintSim::PrinterConfig(const QString &printer) const
{
    std::lock_guard lock(FLock);
    return FPrinterConfigs.value(printer);
}

// Holds one entry per different template address in a print command, not one per document.
QList<TPrintSim::TFetch> TPrintSim::TemplateFetches() const
{
    std::lock_guard lock(FLock);
    return FFetches;
}

// Elapsed time, not processor time: waiting for a template download inside a print command is part
// of it.
qint64 TPrintSim::BusyMicroseconds() const
{
    std::lock_guard lock(FLock);
    return FBusyMicroseconds;
}

qint64 TPrintSim::ServerCpuMicroseconds() const
{
    return FThread ? FThread->FClock.Microseconds() : 0;
}

void TPrintSim::AddBusy(qint64 microseconds)
{
    std::lock_guard lock(FLock);
    FBusyMicroseconds += microseconds;
}

// Takes no lock, and neither do CmdMember and ReplyFor, so they may be called with FLock held, as
// Take does.
QString TPrintSim::IdMember() const
{
    return FProgram == TProgram::Jd ? QStringLiteral("key") : QStringLiteral("requestID");
}

QString TPrintSim::CmdMember() const
{
    return FProgram == TProgram::Jd ? QStringLiteral("orderType") : QStringLiteral("cmd");
}

// Empty for JD, which sends no print results of its own accord. Callers must test for that before
// building a message.
QString TPrintSim::ResultCommand() const
{
    switch (FProgram) {
    case TProgram::Pinduoduo: return QStringLiteral("PrintResultNotify");
    case TProgram::Jd: return QString();
    default: return QStringLiteral("notifyPrintResult");
    }
}

// Logs the command and settles its mode under one lock. Scheduled faults are tried in the order
// they were added, and the standing mode applies when none is due.
TPrintSim::TMode TPrintSim::Take(const TJson &command)
{
    std::lock_guard lock(FLock);
    FCommands << command;
    const QString cmd = command.ValueByName(CmdMember());
    for (qsizetype i = 0; i < FFaults.size(); ++i) {
        TFault &fault = FFaults[i];
        // A fault meant for "print" meets JD's "PRINT" as well.
        if (!fault.cmd.isEmpty() && fault.cmd.compare(cmd, Qt::CaseInsensitive) != 0)
            continue;
        // Counts down and passes on to the next fault. With skip 1 the first matching command
        // lowers it to 0 and the second is hit. A command claimed by an earlier fault does not
        // count down the later ones.
        if (fault.skip-- > 0)
            continue;
        // Copied out before removeAt(), which leaves the reference "fault" pointing at a removed
        // entry.
        const TMode mode = fault.mode;
        FFaults.removeAt(i);
        ++FFaultsServed;
        return mode;
    }
    // Answer, NotifyOnly and Garbage are not counted when they are the standing mode. Scheduled
    // faults are counted above whatever their mode.
    if (FMode != TMode::Answer && FMode != TMode::NotifyOnly && FMode != TMode::Garbage)
        ++FFaultsServed;
    return FMode;
}

// The start shared by successful and failed replies: the command's name and id under the dialect's
// own names. Callers add the status.
TJson TPrintSim::ReplyFor(const TJson &command) const
{
    TJson reply = TJson::Object();
    reply.Add(CmdMember(), command.ValueByName(CmdMember()));
    reply.Add(IdMember(), command.ValueByName(IdMember()));
    return reply;
}

// Blocks the server thread while it waits, so other clients are not served meanwhile, and must be
// called without FLock. If the address is refused or nobody answers, the result keeps its initial
// status.
TPrintSim::TFetch TPrintSim::Fetch(const QString &url)
{
    // Only a loopback http address is fetched: the simulator never leaves this computer. A local file's
    // address (the Cainiao designer's test print) is read as the print program reads it.
    TFetch fetch;
    fetch.url = url;
    const QUrl parsed(url);
    if (parsed.isLocalFile()) {
        QFile file(parsed.toLocalFile());
        if (file.open(QIODevice::ReadOnly)) {
            // File results borrow HTTP's 200 and 404, so PrintDocuments can judge both kinds of
            // address by one test.
            fetch.status = 200;
            fetch.body = file.readAll();
        } else {
            fetch.status = 404;
        }
        return fetch;
    }
    const QString host = parsed.host().toLower();
    if (parsed.scheme() != QLatin1String("http") || (host != QLatin1String("localhost") && host != QLatin1String("127.0.0.1")))
        return fetch;
    QTcpSocket socket;
    // Connects to the IPv4 loopback address whichever of the two host names was given; an address
    // without a port means 80.
    socket.connectToHost(QHostAddress::LocalHost, quint16(parsed.port(80)));
    if (!socket.waitForConnected(5000))
        return fetch;
    // The encoded form keeps blanks and non-ASCII characters out of the request line, where a
    // blank would end the target early.
    const QByteArray target = parsed.path(QUrl::FullyEncoded).toUtf8() +
                              (parsed.hasQuery() ? "?" + parsed.query(QUrl::FullyEncoded).toUtf8() : QByteArray());
    socket.write("GET " + target + " HTTP/1.1\r\nHost: " + parsed.authority().toUtf8() +
                 "\r\nUser-Agent: print-sim\r\nConnection: close\r\n\r\n");
    QByteArray response;
    // The request asks for "Connection: close", so the end of the response is the end of the
    // connection and no length has to be read. Five seconds of silence end the loop too.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        response += socket.readAll();
    // Picks up bytes that arrived together with the close, after which the loop condition no
    // longer holds.
    response += socket.readAll();
    const qsizetype end = response.indexOf("\r\n\r\n");
    // "HTTP/1.1 200 OK" splits into three parts, of which the second is the status.
    const QList<QByteArray> statusLine = response.left(response.indexOf("\r\n")).split(' ');
    if (statusLine.size() >= 2 && statusLine[0].startsWith("HTTP/"))
        fetch.status = statusLine[1].toInt();
    if (end >= 0)
        fetch.body = response.mid(end + 4);
    return fetch;
}

// Brings the dialects into one form, so PrintDocuments need not know whether a document came from
// JD's lists or from a task.
QList<TPrintSim::TDocument> TPrintSim::DocumentsOf(const TJson &command) const
{
    QList<TDocument> documents;
    if (FProgram == TProgram::Jd) {
        const TJson &parameters = command[QStringLiteral("parameters")];
        const TJson &printData = parameters[QStringLiteral("printData")];
        const QString key = command.ValueByName(QStringLiteral("key"));
        const QString custom = parameters.ValueByName(QStringLiteral("customTempUrl"));
        const bool hasTemplate = !parameters.ValueByName(QStringLiteral("tempUrl")).isEmpty();
        for (int i = 0; i < printData.Count(); ++i) {
            TDocument document;
            // JD gives its documents no ids, so they are made from the command's key and the
            // position: key "15" with two entries gives "15-0" and "15-1".
            document.id = QStringLiteral("%1-%2").arg(key).arg(i);
            document.customUrl = custom;
            // A JD document needs both the template address shared by the command and print data
            // of its own; an empty entry fails alone while its neighbours print.
            document.hasTemplate = hasTemplate && !printData[i].AsString().isEmpty();
            document.printData = printData[i].AsString();
            documents << document;
        }
        return documents;
    }
    const TJson &list = command[QStringLiteral("task")][QStringLiteral("documents")];
    const QString idName = FProgram == TProgram::Kuaishou ? QStringLiteral("DocumentId") : QStringLiteral("documentID");
    const QString urlName = FProgram == TProgram::Pinduoduo ? QStringLiteral("templateUrl") : QStringLiteral("templateURL");
    for (int i = 0; i < list.Count(); ++i) {
        TDocument document;
        document.id = list[i].ValueByName(idName);
        // Kuaishou's document ids repeat from task to task; its documents also name their waybill.
        if (FProgram == TProgram::Kuaishou)
            document.waybillCode = list[i].ValueByName(QStringLiteral("waybillCode"));
        document.contents = list[i][QStringLiteral("contents")];
        // A document prints when it has contents and its first one names its template (Pinduoduo's print
        // data carries the template in its own member).
        const TJson &first = document.contents[0];
        document.hasTemplate = document.contents.Count() > 0 &&
                               (!first.ValueByName(QStringLiteral("templateURL")).isEmpty() ||
                                (FProgram == TProgram::Pinduoduo && !first.ValueByName(QStringLiteral("templateUrl")).isEmpty()));
        if (document.contents.Count() > 1)
            document.customUrl = document.contents[1].ValueByName(urlName);
        documents << document;
    }
    return documents;
}

// Prints what can be printed and returns the result messages to send, which are none for JD or
// when notify is false. The logs and task results are written either way, so the modes that print
// and then fall silent leave the same record. Takes FLock itself, so the caller must not hold it.
QList<TJson> TPrintSim::PrintDocuments(const TJson &command, bool notify)
{
    const QString taskId = command.ValueByPath(QStringLiteral("task.taskID"));
    const QString id = command.ValueByName(IdMember());
    QString printer = command.ValueByPath(FProgram == TProgram::Jd ? QStringLiteral("parameters.printName")
                                                                   : QStringLiteral("task.printer"));
    const QList<TDocument> documents = DocumentsOf(command);
    // The custom-area templates are fetched before anything prints, without holding the record's lock.
    QHash<QString, TFetch> fetched;
    QList<TFetch> fetches;
    for (const TDocument &document : documents) {
        // Three documents with the same custom template cause one download, and one entry in the
        // log.
        if (document.customUrl.isEmpty() || fetched.contains(document.customUrl))
            continue;
        const TFetch fetch = Fetch(document.customUrl);
        fetched.insert(document.customUrl, fetch);
        fetches << fetch;
    }
    QList<TJson> results;
    // Locked after the downloads, which could otherwise hold up each reader of the logs for
    // seconds, and kept to the end because Record relies on it.
    std::lock_guard lock(FLock);
    FFetches << fetches;
    TJson taskResults = TJson::Array();
    for (const TDocument &document : documents) {
        QString msg;
        if (document.id.isEmpty() || !document.hasTemplate)
            msg = QStringLiteral("文档内容或模板地址为空");
        else if (!document.customUrl.isEmpty()) {
            const TFetch &fetch = fetched[document.customUrl];
            // A loopback or local-file address must be there; any other is taken as it is.
            if ((fetch.url.startsWith(QLatin1String("http")) || QUrl(fetch.url).isLocalFile()) && fetch.status != 200)
                msg = QStringLiteral("自定义区模板下载失败：%1").arg(fetch.status);
        }
        const bool printable = msg.isEmpty();
        // A failing document does not stop the rest: it gets status "failed" and is left out of
        // the printed lists and the record file.
        if (printable) {
            FPrinted << document.id;
            // Douyin's waybill number is taken from the document's contents. For the others it is
            // logged if DocumentsOf found one, which it does for Kuaishou.
            if (FProgram == TProgram::Douyin)
                FPrintedWaybills << DouyinWaybillOf(document.contents);
            else if (!document.waybillCode.isEmpty())
                FPrintedWaybills << document.waybillCode;
            Record(document.id, printer, document.printData);
        }
        TJson status = TJson::Object();
        status.Add(QStringLiteral("documentID"), document.id);
        // Pinduoduo reports the printer inside "printStatus", the other programs beside it in the
        // message itself.
        if (FProgram == TProgram::Pinduoduo)
            status.Add(QStringLiteral("printer"), printer);
        status.Add(QStringLiteral("msg"), msg);
        TJson taskStatus = TJson::Object();
        taskStatus.Add(QStringLiteral("taskID"), taskId);
        taskStatus.Add(QStringLiteral("taskStatus"), printable ? QStringLiteral("printed") : Failed);
        taskStatus.Add(QStringLiteral("printStatus"), status);
        taskResults.Add(taskStatus);
        const QString result = ResultCommand();
        if (!notify || result.isEmpty())
            continue;
        // One print result per document follows unasked, with the same request id.
        TJson message = TJson::Object();
        message.Add(QStringLiteral("cmd"), result);
        message.Add(QStringLiteral("requestID"), id);
        message.Add(QStringLiteral("taskID"), taskId);
        message.Add(QStringLiteral("taskStatus"), printable ? QStringLiteral("printed") : Failed);
        if (FProgram != TProgram::Pinduoduo)
            message.Add(QStringLiteral("printer"), printer);
        message.Add(QStringLiteral("printStatus"), status);
        results << message;
    }
    // Kept for getTaskStatus, so a client that lost the connection after printing can still ask
    // what became of its task. Sending the same task id again replaces the earlier results.
    if (!taskId.isEmpty())
        FTaskResults.insert(taskId, taskResults);
    return results;
}

// Returns the messages in the order they must be sent: the reply first, then any print results.
// Expects a command that Malformed has passed.
QList<TJson> TPrintSim::Answer(const TJson &command)
{
    const QString cmd = command.ValueByName(CmdMember());
    TJson reply = ReplyFor(command);
    const auto refuse = [&](const QString &msg) {
        reply.Add(QStringLiteral("status"), Failed);
        reply.Add(QStringLiteral("msg"), msg);
        return QList<TJson>{reply};
    };
    using P = TProgram;
    const bool standard = FProgram != P::Jd;
    if ((cmd == QLatin1String("print") && standard) || (cmd == QLatin1String("PRINT") && !standard)) {
        // Must stay above the lock taken further down: PrintDocuments locks FLock itself and would
        // block for good.
        const QList<TJson> results = PrintDocuments(command, true);
        if (standard)
            reply.Add(QStringLiteral("taskID"), command.ValueByPath(QStringLiteral("task.taskID")));
        // Success means the command was accepted. Whether a document printed is told by the
        // results that follow, so a task whose documents all failed still gets "success" here.
        reply.Add(QStringLiteral("status"), Success);
        QList<TJson> messages{reply};
        messages << results;
        return messages;
    }
    if (!standard)
        return refuse(QStringLiteral("unsupported orderType: ") + cmd);

    // The commands below read or change shared settings, so one lock covers them up to the return.
    std::lock_guard lock(FLock);
    if (cmd == QLatin1String("getPrinters") && (FProgram == P::Cainiao || FProgram == P::Douyin || FProgram == P::Kuaishou)) {
        reply.Add(QStringLiteral("status"), Success);
        TJson list = TJson::Array();
        for (const QString &name : FPrinters) {
            TJson printer = TJson::Object();
            printer.Add(QStringLiteral("name"), name);
            printer.Add(QStringLiteral("status"), QStringLiteral("enable"));
            list.Add(printer);
        }
        for (const QString &name : FDisabledPrinters) {
            TJson printer = TJson::Object();
            printer.Add(QStringLiteral("name"), name);
            printer.Add(QStringLiteral("status"), QStringLiteral("disable"));
            list.Add(printer);
        }
        reply.Add(QStringLiteral("printers"), list);
        // The default is the first enabled printer, or empty text when there is none; a disabled
        // one is not offered.
        reply.Add(QStringLiteral("defaultPrinter"), FPrinters.isEmpty() ? QString() : FPrinters.first());
        return {reply};
    }
    if ((cmd == QLatin1String("getPrinterConfig") || cmd == QLatin1String("setPrinterConfig")) &&
        (FProgram == P::Cainiao || FProgram == P::Pinduoduo)) {
        const bool get = cmd == QLatin1String("getPrinterConfig");
        // The two commands differ in shape: the get command has the name as text in "printer", the
        // set command has an object there with the name inside.
        const QString name = get ? command.ValueByName(QStringLiteral("printer")) : command.ValueByPath(QStringLiteral("printer.name"));
        // Looks among the enabled printers alone, so a disabled one is answered as if it did not
        // exist.
        if (!FPrinters.contains(name)) {
            reply.Add(QStringLiteral("status"), Failed);
            // Cainiao's program calls a printer it cannot configure invalid.
            reply.Add(QStringLiteral("msg"), !get && FProgram == P::Cainiao ? QStringLiteral("无效的打印机")
                                                                            : QStringLiteral("打印机 %1 不存在").arg(name));
            return {reply};
        }
        const QString top = FProgram == P::Pinduoduo ? QStringLiteral("PrintTopLogo") : QStringLiteral("needTopLogo");
        const QString bottom = FProgram == P::Pinduoduo ? QStringLiteral("PrintBottomLogo") : QStringLiteral("needBottomLogo");
        if (!get) {
            const TJson &printer = command[QStringLiteral("printer")];
            // The program reads its own names: the other family's logo flags mean nothing to it.
            if (!printer.Contains(top) || !printer.Contains(bottom)) {
                reply.Add(QStringLiteral("status"), Failed);
                reply.Add(QStringLiteral("msg"), QStringLiteral("缺少 %1/%2").arg(top, bottom));
                return {reply};
            }
            // Replaces the whole earlier setting, nothing is merged. PrinterConfig() hands a test
            // this object as the client sent it.
            FPrinterConfigs.insert(name, printer);
            reply.Add(QStringLiteral("status"), Success);
            return {reply};
        }
        reply.Add(QStringLiteral("status"), Success);
        TJson printer = TJson::Object();
        // A printer that was not configured yet is read from an empty object, so it answers with
        // default values instead of failing. The reply carries the five members below; a stored
        // paper size is not sent back.
        const TJson stored = FPrinterConfigs.value(name, TJson::Object());
        printer.Add(QStringLiteral("name"), name);
        printer.Add(top, stored.BoolByName(top));
        printer.Add(bottom, stored.BoolByName(bottom));
        printer.Add(QStringLiteral("horizontalOffset"), stored.FloatByName(QStringLiteral("horizontalOffset")));
        printer.Add(QStringLiteral("verticalOffset"), stored.FloatByName(QStringLiteral("verticalOffset")));
        reply.Add(QStringLiteral("printer"), printer);
        return {reply};
    }
    if (FProgram == P::Pinduoduo && cmd == QLatin1String("getAppInfo")) {
        reply.Add(QStringLiteral("status"), Success);
        reply.Add(QStringLiteral("AppVersion"), QStringLiteral("5.3.2-sim"));
        return {reply};
    }
    if (FProgram == P::Pinduoduo && cmd == QLatin1String("getGlobalConfig")) {
        reply.Add(QStringLiteral("status"), Success);
        reply.Add(QStringLiteral("TaskFailedNotify"), FTaskFailedNotify);
        return {reply};
    }
    if (FProgram == P::Pinduoduo && cmd == QLatin1String("setGlobalConfig")) {
        // Kept so that getGlobalConfig can return it.
        FTaskFailedNotify = command.BoolByName(QStringLiteral("TaskFailedNotify"));
        reply.Add(QStringLiteral("status"), Success);
        return {reply};
    }
    if (FProgram == P::Pinduoduo && cmd == QLatin1String("getTaskStatus")) {
        reply.Add(QStringLiteral("status"), Success);
        TJson statuses = TJson::Array();
        const TJson &ids = command[QStringLiteral("taskID")];
        for (int i = 0; i < ids.Count(); ++i) {
            // An unknown task id adds nothing and is no error. The results form one flat list in
            // the order asked: tasks of two and three documents give five entries, each naming its
            // task.
            const TJson results = FTaskResults.value(ids[i].AsString(), TJson::Array());
            for (int j = 0; j < results.Count(); ++j)
                statuses.Add(results[j]);
        }
        reply.Add(QStringLiteral("printStatus"), statuses);
        return {reply};
    }
    if (FProgram == P::Douyin && cmd == QLatin1String("getAgentInfo")) {
        reply.Add(QStringLiteral("status"), Success);
        reply.Add(QStringLiteral("version"), QStringLiteral("2.8.0-sim"));
        return {reply};
    }
    // Reached by unknown commands and by those that belong to another program, such as getPrinters
    // sent to Pinduoduo. They are refused with a reply, so the client need not wait for a timeout.
    reply.Add(QStringLiteral("status"), Failed);
    reply.Add(QStringLiteral("msg"), QStringLiteral("unsupported cmd: ") + cmd);
    return {reply};
}
