#include "print_sim/print_sim.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include <future>

struct TPrintSim::TServerThread : QThread {
    TServerThread(TPrintSim &sim, quint16 port) : FSim(sim), FWantedPort(port) {}

    void Handle(QWebSocket *socket, const QString &text)
    {
        QElapsedTimer timer;
        timer.start();
        TJson command;
        if (!command.TryParse(text.toUtf8()) || !command.IsObject())
            return;
        const auto send = [socket](const TJson &message) { socket->sendTextMessage(QString::fromUtf8(message.ToUtf8())); };
        const TMode mode = FSim.Take(command);
        switch (mode) {
        case TMode::Stall:
            break;
        case TMode::Drop:
            socket->abort();
            break;
        case TMode::Close:
            socket->close(QWebSocketProtocol::CloseCodeGoingAway);
            break;
        case TMode::ErrorStatus: {
            TJson reply = TJson::Object();
            reply.Add(QStringLiteral("cmd"), command.ValueByName(QStringLiteral("cmd")));
            reply.Add(QStringLiteral("requestID"), command.ValueByName(QStringLiteral("requestID")));
            reply.Add(QStringLiteral("status"), QStringLiteral("failed"));
            {
                std::lock_guard lock(FSim.FLock);
                reply.Add(QStringLiteral("msg"), FSim.FErrorMessage);
            }
            send(reply);
            break;
        }
        case TMode::NoStatus:
        case TMode::WrongId: {
            const bool wrong = mode == TMode::WrongId;
            TJson reply = TJson::Object();
            reply.Add(QStringLiteral("cmd"), command.ValueByName(QStringLiteral("cmd")));
            reply.Add(QStringLiteral("requestID"), command.ValueByName(QStringLiteral("requestID")) + (wrong ? QStringLiteral("9") : QString()));
            if (wrong)
                reply.Add(QStringLiteral("status"), QStringLiteral("success"));
            send(reply);
            break;
        }
        case TMode::NotifyOnly: {
            TJson notify = TJson::Object();
            notify.Add(QStringLiteral("cmd"), QStringLiteral("notifyPrintResult"));
            notify.Add(QStringLiteral("requestID"), command.ValueByName(QStringLiteral("requestID")));
            notify.Add(QStringLiteral("taskStatus"), QStringLiteral("printed"));
            send(notify);
            break;
        }
        case TMode::Answer:
            for (const TJson &message : FSim.Answer(command))
                send(message);
            break;
        }
        FSim.AddBusy(timer.nsecsElapsed() / 1000);
    }

    void run() override
    {
        QWebSocketServer server(QStringLiteral("print-sim"), QWebSocketServer::NonSecureMode);
        if (!server.listen(QHostAddress::LocalHost, FWantedPort)) {
            FListening.set_value(0);
            return;
        }
        QObject::connect(&server, &QWebSocketServer::newConnection, &server, [this, &server] {
            while (QWebSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                                 [this, socket](const QString &text) { Handle(socket, text); });
            }
        });
        FListening.set_value(server.serverPort());
        exec();
    }

    TPrintSim &FSim;
    quint16 FWantedPort;
    std::promise<quint16> FListening;
};

TPrintSim::TPrintSim() = default;

TPrintSim::~TPrintSim()
{
    Stop();
}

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

void TPrintSim::Stop()
{
    if (!FThread)
        return;
    FThread->quit();
    FThread->wait();
    FThread.reset();
    FPort = 0;
}

void TPrintSim::SetMode(TMode mode)
{
    std::lock_guard lock(FLock);
    FMode = mode;
}

void TPrintSim::ScheduleFault(TMode mode, int skip, const QString &cmd)
{
    std::lock_guard lock(FLock);
    FFaults.append({mode, skip, cmd});
}

void TPrintSim::SetPrinters(const QStringList &printers)
{
    std::lock_guard lock(FLock);
    FPrinters = printers;
}

void TPrintSim::SetErrorMessage(const QString &message)
{
    std::lock_guard lock(FLock);
    FErrorMessage = message;
}

QList<TJson> TPrintSim::Commands() const
{
    std::lock_guard lock(FLock);
    return FCommands;
}

void TPrintSim::ClearCommands()
{
    std::lock_guard lock(FLock);
    FCommands.clear();
    FPrinted.clear();
}

QStringList TPrintSim::PrintedDocuments() const
{
    std::lock_guard lock(FLock);
    return FPrinted;
}

int TPrintSim::FaultsServed() const
{
    std::lock_guard lock(FLock);
    return FFaultsServed;
}

qint64 TPrintSim::BusyMicroseconds() const
{
    std::lock_guard lock(FLock);
    return FBusyMicroseconds;
}

void TPrintSim::AddBusy(qint64 microseconds)
{
    std::lock_guard lock(FLock);
    FBusyMicroseconds += microseconds;
}

TPrintSim::TMode TPrintSim::Take(const TJson &command)
{
    std::lock_guard lock(FLock);
    FCommands << command;
    const QString cmd = command.ValueByName(QStringLiteral("cmd"));
    for (qsizetype i = 0; i < FFaults.size(); ++i) {
        TFault &fault = FFaults[i];
        if (!fault.cmd.isEmpty() && fault.cmd != cmd)
            continue;
        if (fault.skip-- > 0)
            continue;
        const TMode mode = fault.mode;
        FFaults.removeAt(i);
        ++FFaultsServed;
        return mode;
    }
    if (FMode != TMode::Answer && FMode != TMode::NotifyOnly)
        ++FFaultsServed;
    return FMode;
}

QList<TJson> TPrintSim::Answer(const TJson &command)
{
    const QString cmd = command.ValueByName(QStringLiteral("cmd"));
    const QString id = command.ValueByName(QStringLiteral("requestID"));
    TJson reply = TJson::Object();
    reply.Add(QStringLiteral("cmd"), cmd);
    reply.Add(QStringLiteral("requestID"), id);
    std::lock_guard lock(FLock);
    if (cmd == QLatin1String("getPrinters")) {
        reply.Add(QStringLiteral("status"), QStringLiteral("success"));
        TJson list = TJson::Array();
        for (const QString &name : FPrinters) {
            TJson printer = TJson::Object();
            printer.Add(QStringLiteral("name"), name);
            printer.Add(QStringLiteral("status"), QStringLiteral("enable"));
            list.Add(printer);
        }
        reply.Add(QStringLiteral("printers"), list);
        reply.Add(QStringLiteral("defaultPrinter"), FPrinters.isEmpty() ? QString() : FPrinters.first());
        return {reply};
    }
    if (cmd == QLatin1String("getPrinterConfig") || cmd == QLatin1String("setPrinterConfig")) {
        const bool get = cmd == QLatin1String("getPrinterConfig");
        const QString name = get ? command.ValueByName(QStringLiteral("printer"))
                                 : command.ValueByPath(QStringLiteral("printer.name"));
        if (!FPrinters.contains(name)) {
            reply.Add(QStringLiteral("status"), QStringLiteral("failed"));
            reply.Add(QStringLiteral("msg"), QStringLiteral("打印机 %1 不存在").arg(name));
            return {reply};
        }
        reply.Add(QStringLiteral("status"), QStringLiteral("success"));
        if (!get) {
            FPrinterConfigs.insert(name, command[QStringLiteral("printer")]);
            return {reply};
        }
        TJson printer = TJson::Object();
        const TJson stored = FPrinterConfigs.value(name, TJson::Object());
        printer.Add(QStringLiteral("name"), name);
        printer.Add(QStringLiteral("needTopLogo"), stored.BoolByName(QStringLiteral("needTopLogo")));
        printer.Add(QStringLiteral("needBottomLogo"), stored.BoolByName(QStringLiteral("needBottomLogo")));
        printer.Add(QStringLiteral("horizontalOffset"), stored.FloatByName(QStringLiteral("horizontalOffset")));
        printer.Add(QStringLiteral("verticalOffset"), stored.FloatByName(QStringLiteral("verticalOffset")));
        reply.Add(QStringLiteral("printer"), printer);
        return {reply};
    }
    if (cmd == QLatin1String("print")) {
        const TJson &task = command[QStringLiteral("task")];
        const QString taskId = task.ValueByName(QStringLiteral("taskID"));
        reply.Add(QStringLiteral("taskID"), taskId);
        reply.Add(QStringLiteral("status"), QStringLiteral("success"));
        QList<TJson> messages{reply};
        // One print result per document follows unasked, with the same request id.
        const TJson &documents = task[QStringLiteral("documents")];
        for (int i = 0; i < documents.Count(); ++i) {
            const QString documentId = documents[i].ValueByName(QStringLiteral("documentID"));
            // A document prints when it has contents and its first one names its template.
            const TJson &contents = documents[i][QStringLiteral("contents")];
            const bool printable = !documentId.isEmpty() && contents.Count() > 0 &&
                                   !contents[0].ValueByName(QStringLiteral("templateURL")).isEmpty();
            TJson notify = TJson::Object();
            notify.Add(QStringLiteral("cmd"), QStringLiteral("notifyPrintResult"));
            notify.Add(QStringLiteral("requestID"), id);
            notify.Add(QStringLiteral("taskID"), taskId);
            notify.Add(QStringLiteral("taskStatus"), printable ? QStringLiteral("printed") : QStringLiteral("failed"));
            TJson status = TJson::Object();
            status.Add(QStringLiteral("documentID"), documentId);
            status.Add(QStringLiteral("status"), printable ? QStringLiteral("success") : QStringLiteral("failed"));
            if (!printable)
                status.Add(QStringLiteral("msg"), QStringLiteral("文档内容或模板地址为空"));
            TJson statuses = TJson::Array();
            statuses.Add(status);
            notify.Add(QStringLiteral("printStatus"), statuses);
            messages << notify;
            if (printable)
                FPrinted << documentId;
        }
        return messages;
    }
    reply.Add(QStringLiteral("status"), QStringLiteral("failed"));
    reply.Add(QStringLiteral("msg"), QStringLiteral("unsupported cmd: ") + cmd);
    return {reply};
}
