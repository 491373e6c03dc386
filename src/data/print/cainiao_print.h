// cainiao_print.h — the data module's channel to the Cainiao print client, the courier platform's program
// that listens on a local WebSocket: one request/reply exchange at a time over the print-program exchange
// (print_program_client.h); the request carries a "requestID", the reply with the same id ends the wait
// (a "notifyPrintResult" never does), and the user is told what to do when the client is missing or silent.
#pragma once

#include "data/print/print_program.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TPrintProgramClient;
class TJson;
struct TWaybillPrintConfirmation;

struct TCaiNiaoPrintXiangYing {
    QString MessageId;
    int MessageTime = 0;  // ms waited for the connection and the reply, in steps of 200
    bool MessageIsOk = false;
    QString MessageContent;  // the reply, or the message for the user
    QString MessageHelp;     // on failure, the help page to open
};

struct TCaiNiaoPrintSettings {
    int port = 13528;
    // The client's executable, looked for among the running processes, and the names (executable file
    // names, case-insensitive) a listener on the port may have before receiver data goes to it.
    QString processName = QStringLiteral("CNPrintClient.exe");
    QStringList portOwners{QStringLiteral("CNPrintClient.exe"), QStringLiteral("CNPrintClient")};
    QString installHelpUrl = QStringLiteral("https://help.velmora.net/print/cainiao-install.html");
    QString timeoutHelpUrl = QStringLiteral("https://help.velmora.net/print/cainiao-timeout.html");

    // "Waybill.Config.Cainiao.WSPort", ".Process", ".PortOwners" (comma-separated), ".InstallHelpUrl",
    // ".TimeoutHelpUrl" of the local settings, each with the default above.
    static TCaiNiaoPrintSettings FromLocalSettings();
    // The Cainiao print program at this port with these owners.
    TPrintProgram Program() const;
};

// Empty when the listener on the settings' port on 127.0.0.1 is a process the port helpers can name and
// whose executable is one of the allowed names (the settings' port owners and extraOwner); else the
// message for the user. Receiver data goes to the port only after this check.
QString CheckCaiNiaoPortOwner(const TCaiNiaoPrintSettings &settings, const QString &extraOwner = QString());

class TCaiNiaoPrintClient {
public:
    explicit TCaiNiaoPrintClient(TCaiNiaoPrintSettings settings = TCaiNiaoPrintSettings::FromLocalSettings());
    ~TCaiNiaoPrintClient();

    // Starts an exchange: a new id ("{8-4-4-4-12}" upper-case hex) replaces the pending one.
    QString CaiNiaoJiaoHuChuShiHuaReturnGuid();
    // Sends the request (which carries the id as "requestID") and waits up to about 15 s for the
    // connection and again for the reply, in 200 ms steps of the runtime clock.
    TCaiNiaoPrintXiangYing CaiNiaoSendAndReceiveData(const QString &request);
    // A "print" task (its "requestID" a GUID of this channel) through the one sender: the outcome of each
    // of its documents comes back in outcome, judged by the client's print results. A document whose
    // result never came is unconfirmed: it may have printed, so the caller never sends it again on its
    // own. MessageIsOk tells whether the client answered the task; else MessageContent says why.
    TCaiNiaoPrintXiangYing CaiNiaoSendTask(const TJson &command, const QStringList &documentIds, TWaybillPrintConfirmation &outcome);

    bool SocketRunning() const;
    // Tells whether a process of that executable name runs (the process table by default).
    void SetProcessCheck(std::function<bool(const QString &)> check) { FProcessCheck = std::move(check); }
    // Offered when the client is not running, so the user can start or install it (the environment check).
    void SetEnvironmentCheck(std::function<void()> check) { FEnvironmentCheck = std::move(check); }

    static constexpr int StepMs = 200;
    static constexpr int WaitLimitMs = 15000;

private:
    static QString WithLink(const QString &text, const QString &url);
    // True once ready() answers true; false when the wait ran out (waited counts the ms).
    static bool WaitInSteps(int &waited, const std::function<bool()> &ready);
    // The client running, connected within the wait and proved to be the client; else result says why.
    bool Reach(int &waited, TCaiNiaoPrintXiangYing &result);

    TCaiNiaoPrintSettings FSettings;
    std::unique_ptr<TPrintProgramClient> FClient;
    std::function<bool(const QString &)> FProcessCheck;
    std::function<void()> FEnvironmentCheck;
    mutable std::mutex FLock;  // guards the awaited id
    QString FMessageId;
};
