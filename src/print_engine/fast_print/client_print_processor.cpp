/*
 * Finds a courier's print program, starts it, holds one connection to it and turns the outcome of
 * a print task into errors on single orders. Work enters through ProcessQueue or SendRequest. Both
 * call Connect, which calls StartClient and then checks who owns the port. Connect returns
 * nothing, so callers ask IsConnected afterwards. That flag lives in FClientStates beside the
 * client's own state, and the code brings the two back in line at each step. FExeName must be
 * filled by Installed before the process checks can find anything.
 */
#include "print_engine/fast_print/client_print_processor.h"

#include "data/print/print_task_sender.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "print_engine/fast_print/print_provider.h"
#include "print_engine/fast_print/print_queue.h"
#include "runtime/clock.h"
#include "runtime/log.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <climits>

namespace {
const QString ClientArea = QStringLiteral("打印组件");

// Reads a time-out in seconds and returns milliseconds, held between 1 second and 1 hour: 30 gives
// 30000, 0 gives 1000, 5000 gives 3600000. Without loaded settings the default is used.
int SecondsSetting(const QString &path, int def)
{
    const TLocalSettings *settings = TLocalSettings::Current();
    const qint64 seconds = settings ? settings->IntByPath(path, def) : def;
    return int(qBound(qint64(1), seconds, qint64(3600)) * 1000);
}
}  // namespace

TRPCWaybillPrintProcessor::TRPCWaybillPrintProcessor(const std::shared_ptr<IPrintProviderInternal> &provider,
                                                     TPrintProgramKind kind)
    : TWaybillPrintProcessor(provider), FProgram(TPrintProgram::FromLocalSettings(kind))
{
    SetName(FProgram.name);
    FRequestTimeout = SecondsSetting(QStringLiteral("Waybill.Print.Client.RequestTimeout"), 30);
    FConnectTimeout = SecondsSetting(QStringLiteral("Waybill.Print.Client.ConnectTimeout"), 15);
}

bool TRPCWaybillPrintProcessor::Installed()
{
    FExeName = FindInstalledPrintProgram(FProgram);
    return !FExeName.isEmpty();
}

// True means the installed version is new enough, so callers go on when it holds. An empty version
// asks for nothing and passes.
bool TRPCWaybillPrintProcessor::NeedVersion(const QString &version)
{
    if (version.isEmpty())
        return true;
    return CompareVersion(GetClientVersion(), version) >= 0;
}

bool TRPCWaybillPrintProcessor::IsClientRunning()
{
    return !FExeName.isEmpty() && TShopPlatformServices::CheckProcessExist(QFileInfo(FExeName).fileName());
}

bool TRPCWaybillPrintProcessor::StartClient()
{
    const QString name = GetName();
    // Installed comes first because it fills FExeName, which the running check and the start below
    // both read.
    if (!Installed() || !NeedVersion(FMinVersion)) {
        // No installer is fetched or run here: the seller installs the courier's program.
        TLog::Warning(ClientArea, QStringLiteral("%1 打印组件未安装或版本较低，下载并安装新版本。").arg(name));
        TLog::Error(ClientArea, QStringLiteral("%1 打印组件安装失败或用户取消，中止启动客户端。").arg(name));
        return false;
    }
    if (IsClientRunning()) {
        TLog::Info(ClientArea, QStringLiteral("启动%1打印客户端成功").arg(name));
        return true;
    }
    QString error;
    const bool started = StartPrintProgram(FProgram, FExeName, FConnectTimeout, 1000, &error);
    // A start error counts only if the program is still not running. If it came up some other way
    // in the meantime, the code goes on to the final check.
    if (!started && !error.isEmpty() && !IsClientRunning()) {
        TLog::Error(ClientArea, QStringLiteral("启动%1打印客户端失败:%2").arg(name, error));
        return false;
    }
    // IsClientRunning is virtual: for a processor with a port this also demands that the program
    // itself listens there, so a bare process is not enough.
    const bool running = IsClientRunning();
    TLog::Info(ClientArea, running ? QStringLiteral("启动%1打印客户端成功").arg(name)
                                   : QStringLiteral("启动%1打印客户端失败，等待进程启动超时。").arg(name));
    return running;
}

TWSWaybillPrintProcessor::TWSWaybillPrintProcessor(const std::shared_ptr<IPrintProviderInternal> &provider,
                                                   TPrintProgramKind kind)
    : TRPCWaybillPrintProcessor(provider, kind),
      FClient(std::make_unique<TPrintProgramClient>(FProgram, TPrintProgramClient::TSender::WaybillService))
{
    FClient->SetNotificationListener([this](const TJson &message) { HandleNotification(message); });
}

TWSWaybillPrintProcessor::~TWSWaybillPrintProcessor()
{
    // The order matters. Shutdown runs while the client still exists. The listener captures this
    // object, so it is removed before the connection closes and no late message can reach an
    // object being destroyed.
    Shutdown();
    FClient->SetNotificationListener(nullptr);
    Disconnect();
}

void TWSWaybillPrintProcessor::SetPort(quint16 port)
{
    // The port is kept twice, here for the owner checks and in the client for the exchange, so
    // both must change together.
    FProgram.port = port;
    FClient->SetProgram(FProgram);
}

bool TWSWaybillPrintProcessor::StartClient()
{
    // An empty answer from the owner check means no objection. Before Installed has run, FExeName
    // is empty and the check has only FProgram to go by.
    if (NeedVersion(FMinVersion) && CheckPrintProgramOwner(FProgram, QFileInfo(FExeName).fileName()).isEmpty())
        return true;
    return TRPCWaybillPrintProcessor::StartClient();
}

bool TWSWaybillPrintProcessor::IsClientRunning()
{
    if (!TRPCWaybillPrintProcessor::IsClientRunning())
        return false;
    return CheckPrintProgramOwner(FProgram, QFileInfo(FExeName).fileName()).isEmpty();
}

void TWSWaybillPrintProcessor::Connect()
{
    // The client knows the real state of the connection, so the flag is set again from it, and a
    // live connection is reused.
    if (FClient->IsConnected()) {
        AddClientState(TWSClientState::wcsConnected);
        return;
    }
    RemoveClientState(TWSClientState::wcsConnected);
    TLog::Debug(ClientArea, QStringLiteral("尝试连接到 %1(端口号:%2)...").arg(GetName()).arg(FProgram.port));
    if (!StartClient())
        return;
    // The executable's name is handed over before connecting, so that the owner check below can
    // use it. Any old connection is closed first.
    FClient->SetExtraOwner(QFileInfo(FExeName).fileName());
    FClient->Close();
    // The wait here is the request time-out; the connect time-out limits the program's start in
    // StartClient.
    if (!FClient->TryConnect(FRequestTimeout)) {
        TLog::Error(ClientArea, QStringLiteral("等待%1打印组件响应超时或出错。").arg(GetName()));
        return;
    }
    // Receiver data goes only to the program itself.
    const QString refused = FClient->CheckOwner();
    // The flag is set only after this check, so a refused listener leaves the processor
    // unconnected and callers send nothing.
    if (!refused.isEmpty()) {
        FClient->Close();
        TLog::Error(ClientArea, refused);
        return;
    }
    AddClientState(TWSClientState::wcsConnected);
}

void TWSWaybillPrintProcessor::Disconnect()
{
    // Both must be clear to return early: a flag left over from a dropped connection is still
    // removed.
    if (!FClient->IsConnected() && !HasClientState(TWSClientState::wcsConnected))
        return;
    RemoveClientState(TWSClientState::wcsConnected);
    FClient->Close();
}

TJson TWSWaybillPrintProcessor::NewRequest(const QString &cmd)
{
    // The exchange's own counter: every command on this connection has an id of its own.
    return FClient->NewCommand(cmd);
}

TJson TWSWaybillPrintProcessor::SendRequest(const TJson &request)
{
    Connect();
    if (!IsConnected())
        RaiseShopError(-10, QStringLiteral("等待客户端打印组件响应超时或出错"));
    // The request carries receiver data: the log names it only.
    TLog::Debug(ClientArea, QStringLiteral("向%1打印组件发送请求：\r\n").arg(GetName()) + request.ValueByName(QStringLiteral("cmd")) +
                                u' ' + request.ValueByName(QStringLiteral("requestID")));
    const TWsReply reply = FClient->Exchange(request, FRequestTimeout);
    // The connection may have dropped during the exchange. The flag is cleared before any error is
    // raised, so a caller that catches it sees the true state.
    if (!FClient->IsConnected())
        RemoveClientState(TWSClientState::wcsConnected);
    if (reply.result == TWsReply::TResult::Timeout)
        RaiseShopError(-10, GetName() + QStringLiteral("等待打印组件响应超时。"));
    if (!reply.Ok() || !reply.message.IsObject()) {
        AddClientState(TWSClientState::wcsError);
        TLog::Error(ClientArea, QStringLiteral("%1打印组件未返回有效的结果。").arg(GetName()));
        RaiseShopError(-2, GetName() + QStringLiteral("打印组件未返回有效的结果。"));
    }
    AddClientState(TWSClientState::wcsReplyDone);
    TLog::Debug(ClientArea, QStringLiteral("%1打印组件返回:%2 (%3 字节)")
                                .arg(GetName(), reply.message.ValueByName(QStringLiteral("status")))
                                .arg(reply.text.size()));
    return reply.message;
}

// Drops every CR, shrinks each run of LF to one and removes a final LF. For example, a, CR LF, CR
// LF, b, CR LF becomes a, LF, b. A lone CR vanishes without a break, and a leading LF stays.
QString TWSWaybillPrintProcessor::NormalizeLineBreaks(const QString &text)
{
    QString out = text;
    out.remove(u'\r');
    static const QRegularExpression runs(QStringLiteral("\n+"));
    out.replace(runs, QStringLiteral("\n"));
    // After the shrinking at most one LF can stand at the end, so one chop is enough.
    if (out.endsWith(u'\n'))
        out.chop(1);
    return out;
}

void TWSWaybillPrintProcessor::ProcessQueue(const IPrintQueuePtr &queue)
{
    Connect();
    if (IsConnected()) {
        TWaybillPrintProcessor::ProcessQueue(queue);
        return;
    }
    // The whole queue is emptied, so that no item is left waiting for a program that did not
    // start. Each one gets its own error before the status is set.
    const TPrintItems items = queue->Pop(INT_MAX);
    for (const IPrintItemPtr &item : items)
        item->SetError(-4, QStringLiteral("%1打印组件没有安装或启动失败，无法打印").arg(GetName()));
    if (const auto provider = Provider())
        provider->AddErrors(int(items.size()));
    TBasePrintProcessor::SetItemsStatus(items, TPrintStatus::psError);
}

void TWSWaybillPrintProcessor::SendAndJudge(const IPrintDialect &dialect, const TPrintTaskSpec &spec,
                                            const std::vector<std::pair<IOrderItemPtr, QStringList>> &documents)
{
    // All documents go out as one task, and the orders are judged afterwards from the one shared
    // outcome.
    const QStringList allIds = TPrintTaskSender::DocumentIds(spec);
    TWaybillPrintConfirmation outcome;
    try {
        outcome = TPrintTaskSender::Send(Client(), dialect, TPrintTaskSender::Command(Client(), dialect, spec), allIds, RequestTimeoutMs());
    } catch (const EShopException &e) {
        // Nothing left: the orders fail and may be printed again.
        outcome.Error = e.Message();
        // FailedDocuments and FailedTexts run in parallel, so each id gets the same error text and
        // StateOf can find it for every order.
        outcome.FailedDocuments = allIds;
        for (qsizetype i = 0; i < allIds.size(); ++i)
            outcome.FailedTexts << outcome.Error;
    }
    TLog::Debug(QStringLiteral("打印组件"), QStringLiteral("%1打印请求处理结果：%2").arg(GetName(), outcome.Error.isEmpty() ? QStringLiteral("success") : outcome.Error));
    for (const auto &[order, ids] : documents) {
        QString failure;
        switch (outcome.StateOf(ids, &failure)) {
        case TWaybillPrintState::wpsPrinted:
            break;
        case TWaybillPrintState::wpsFailed:
            // The program's own text is preferred; the general one stands in when it gave none.
            RefusePrinted(order, -3, failure.isEmpty() ? QStringLiteral("打印失败") : failure);
            break;
        case TWaybillPrintState::wpsUnconfirmed:
            // The separate code lets callers tell a possible print from a certain failure;
            // treating it as a plain failure could print a label twice.
            RefusePrinted(order, UnconfirmedCode, QStringLiteral("已发送到打印组件但未收到打印结果，可能已经打印，未标记为已打印，请核对后重新打印"));
            break;
        }
    }
}
