#include "print_sim/print_sim.h"

#include <QHostAddress>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

#include <future>

struct TPrintSim::TServerThread : QThread {
    TServerThread(TPrintSim &sim, quint16 port) : FSim(sim), FWantedPort(port) {}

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
                QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [this, socket](const QString &text) {
                    TJson command;
                    if (!command.TryParse(text.toUtf8()) || !command.IsObject())
                        return;
                    FSim.Record(command);
                    switch (FSim.Mode()) {
                    case TMode::Stall:
                        return;
                    case TMode::Drop:
                        socket->abort();
                        return;
                    case TMode::NotifyOnly: {
                        TJson notify = TJson::Object();
                        notify.Add(QStringLiteral("cmd"), QStringLiteral("notifyPrintResult"));
                        notify.Add(QStringLiteral("requestID"), command.ValueByName(QStringLiteral("requestID")));
                        notify.Add(QStringLiteral("taskStatus"), QStringLiteral("printed"));
                        socket->sendTextMessage(QString::fromUtf8(notify.ToUtf8()));
                        return;
                    }
                    case TMode::Answer:
                        break;
                    }
                    for (const TJson &message : FSim.Answer(command))
                        socket->sendTextMessage(QString::fromUtf8(message.ToUtf8()));
                });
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

TPrintSim::TMode TPrintSim::Mode() const
{
    std::lock_guard lock(FLock);
    return FMode;
}

void TPrintSim::SetPrinters(const QStringList &printers)
{
    std::lock_guard lock(FLock);
    FPrinters = printers;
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
}

void TPrintSim::Record(const TJson &command)
{
    std::lock_guard lock(FLock);
    FCommands << command;
}

QList<TJson> TPrintSim::Answer(const TJson &command) const
{
    const QString cmd = command.ValueByName(QStringLiteral("cmd"));
    const QString id = command.ValueByName(QStringLiteral("requestID"));
    TJson reply = TJson::Object();
    reply.Add(QStringLiteral("cmd"), cmd);
    reply.Add(QStringLiteral("requestID"), id);
    if (cmd == QLatin1String("getPrinters")) {
        QStringList printers;
        {
            std::lock_guard lock(FLock);
            printers = FPrinters;
        }
        reply.Add(QStringLiteral("status"), QStringLiteral("success"));
        TJson list = TJson::Array();
        for (const QString &name : printers) {
            TJson printer = TJson::Object();
            printer.Add(QStringLiteral("name"), name);
            printer.Add(QStringLiteral("status"), QStringLiteral("enable"));
            list.Add(printer);
        }
        reply.Add(QStringLiteral("printers"), list);
        reply.Add(QStringLiteral("defaultPrinter"), printers.isEmpty() ? QString() : printers.first());
        return {reply};
    }
    if (cmd == QLatin1String("print")) {
        const TJson &task = command[QStringLiteral("task")];
        const QString taskId = task.ValueByName(QStringLiteral("taskID"));
        reply.Add(QStringLiteral("taskID"), taskId);
        reply.Add(QStringLiteral("status"), QStringLiteral("success"));
        // The print result follows unasked, with the same request id.
        TJson notify = TJson::Object();
        notify.Add(QStringLiteral("cmd"), QStringLiteral("notifyPrintResult"));
        notify.Add(QStringLiteral("requestID"), id);
        notify.Add(QStringLiteral("taskID"), taskId);
        notify.Add(QStringLiteral("taskStatus"), QStringLiteral("printed"));
        TJson statuses = TJson::Array();
        const TJson &documents = task[QStringLiteral("documents")];
        for (int i = 0; i < documents.Count(); ++i) {
            TJson status = TJson::Object();
            status.Add(QStringLiteral("documentID"), documents[i].ValueByName(QStringLiteral("documentID")));
            status.Add(QStringLiteral("status"), QStringLiteral("success"));
            statuses.Add(status);
        }
        notify.Add(QStringLiteral("printStatus"), statuses);
        return {reply, notify};
    }
    reply.Add(QStringLiteral("status"), QStringLiteral("failed"));
    reply.Add(QStringLiteral("msg"), QStringLiteral("unsupported cmd: ") + cmd);
    return {reply};
}
