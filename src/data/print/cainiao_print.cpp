/*
 * Carries requests from the data module to the Cainiao print client in two ways: one raw JSON
 * request with its reply, or one print task with a verdict for each document. Both copy the
 * pending id, take the exchange turn and pass one common gate, which looks for the process, waits
 * for the connection and checks who listens on the port before any data is sent. A caller first
 * asks for a new id and puts it in its request as "requestID". The pending id is shared between
 * callers and changes only under the lock.
 */
#include "data/print/cainiao_print.h"

#include "data/print/print_program_client.h"
#include "data/print/print_task_sender.h"
#include "platform/helpers/local_settings.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/clock.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "runtime/ws_exchange.h"

#include <QCoreApplication>
#include <QSet>
#include <QUuid>

namespace {

const QString CainiaoPrintLogTag = QStringLiteral("菜鸟打印");
const QString Settings = QStringLiteral("Waybill.Config.Cainiao.");

} // namespace

TCaiNiaoPrintSettings TCaiNiaoPrintSettings::FromLocalSettings()
{
    // Starts from the defaults, so without local settings, or with a setting absent, the built-in
    // value stays.
    TCaiNiaoPrintSettings s;
    const TLocalSettings *local = TLocalSettings::Current();
    if (!local)
        return s;
    // Text that is no number becomes 0 here and fails the range test, so "abc", "0" and "70000"
    // all keep the default port.
    const int port = local->ValueByPath(Settings + QStringLiteral("WSPort"), QString::number(s.port)).toInt();
    if (port > 0 && port < 65536)
        s.port = port;
    s.processName = local->ValueByPath(Settings + QStringLiteral("Process"), s.processName);
    const QString owners = local->ValueByPath(Settings + QStringLiteral("PortOwners"));
    if (!owners.isEmpty())
        s.portOwners = owners.split(u',', Qt::SkipEmptyParts);
    s.installHelpUrl = local->ValueByPath(Settings + QStringLiteral("InstallHelpUrl"), s.installHelpUrl);
    s.timeoutHelpUrl = local->ValueByPath(Settings + QStringLiteral("TimeoutHelpUrl"), s.timeoutHelpUrl);
    return s;
}

TPrintProgram TCaiNiaoPrintSettings::Program() const
{
    // The defaults supply the path, code and name; port, process and owners then come from these
    // settings.
    TPrintProgram program = TPrintProgram::Defaults(TPrintProgramKind::Cainiao);
    // The port must already be within 1 to 65535, as FromLocalSettings ensures: the cast would
    // turn 70000 into 4464.
    program.port = quint16(port);
    program.processName = processName;
    // Cleared because the defaults bring their own names; otherwise a listener left out of the
    // setting would still be accepted. The empty second value asks for no mark on the command
    // line, so the executable's name alone decides.
    program.owners.clear();
    for (const QString &owner : portOwners)
        if (!owner.trimmed().isEmpty())
            program.owners.append({owner.trimmed(), QString()});
    return program;
}

// FSettings is declared before FClient and so is initialised first: the program is built from the
// member, not from the parameter that was moved away. Changing the order of the two members would
// break this.
TCaiNiaoPrintClient::TCaiNiaoPrintClient(TCaiNiaoPrintSettings settings)
    : FSettings(std::move(settings)),
      FClient(std::make_unique<TPrintProgramClient>(FSettings.Program(), TPrintProgramClient::TSender::DataChannel)),
      FProcessCheck([](const QString &name) { return TShopPlatformServices::CheckProcessExist(name); })
{
}

// Defined here, where TPrintProgramClient is a complete type; the header only forward-declares it,
// and the unique_ptr needs the full type to delete it.
TCaiNiaoPrintClient::~TCaiNiaoPrintClient() = default;

bool TCaiNiaoPrintClient::SocketRunning() const
{
    return FClient->IsConnected();
}

QString TCaiNiaoPrintClient::CaiNiaoJiaoHuChuShiHuaReturnGuid()
{
    const QString id = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    std::lock_guard lock(FLock);
    // The methods of this class copy this id only into MessageId of their results; the wait for a
    // reply goes by the ticket of the exchange.
    FMessageId = id;
    return id;
}

QString TCaiNiaoPrintClient::WithLink(const QString &text, const QString &url)
{
    return text + QStringLiteral("\r\n\r\n教程链接：") + url;
}

QString CheckCaiNiaoPortOwner(const TCaiNiaoPrintSettings &settings, const QString &extraOwner)
{
    return CheckPrintProgramOwner(settings.Program(), extraOwner);
}

bool TCaiNiaoPrintClient::WaitInSteps(int &waited, const std::function<bool()> &ready)
{
    // Steps of the runtime clock, with the user interface's events handled between them; a wait gives up
    // once more than the limit has passed (after 76 steps, 15,200 ms).
    while (!ready()) {
        // ready() is asked before the limit is tested, so an answer that comes during the last
        // sleep still counts. At 15,000 ms the test is not yet true, which gives one more step.
        if (waited > WaitLimitMs)
            return false;
        waited += StepMs;
        TClock::Current().Sleep(StepMs);
        QCoreApplication::processEvents();
    }
    return true;
}

TCaiNiaoPrintXiangYing TCaiNiaoPrintClient::CaiNiaoSendAndReceiveData(const QString &request)
{
    TCaiNiaoPrintXiangYing result;
    {
        // Copied before waiting for the turn, so an id created by another window in the meantime
        // does not end up in this result.
        std::lock_guard lock(FLock);
        result.MessageId = FMessageId;
    }
    // One exchange at a time: a second window's request waits for this one's reply or time-out.
    const TPrintProgramClient::TTurn turn = FClient->BeginExchange();
    // Two counters give the connection and the reply a full limit each. Three steps to connect and
    // four for the reply make a MessageTime of 600 + 800 = 1400.
    int w1 = 0;
    int w2 = 0;
    TJson command;
    const bool parsed = command.TryParse(request.toUtf8()) && command.IsObject();
    // The request carries receiver data: the log names it only.
    TLog::Debug(CainiaoPrintLogTag, QStringLiteral("发送菜鸟打印请求：%1 %2 (%3 字节)")
                            .arg(command.ValueByName(QStringLiteral("cmd")), command.ValueByName(QStringLiteral("requestID")))
                            .arg(request.toUtf8().size()));
    if (!Reach(w1, result))
        return result;
    QString error;
    // Text that is not a JSON object is never submitted. The missing ticket then ends the wait at
    // its first check, with answered still false.
    const TWsExchange::TTicket ticket = parsed ? FClient->Socket().Submit(command, &error) : nullptr;
    if (!ticket)
        TLog::Warning(CainiaoPrintLogTag, QStringLiteral("菜鸟打印请求未能发出%1").arg(error.isEmpty() ? QString() : u'：' + error));
    TWsReply reply;
    bool answered = false;
    const auto arrived = [&] {
        // Only the message with the awaited id that is no print result ends the wait, or the end of the
        // exchange: a closed connection brings no reply any more.
        const bool ended = !ticket || FClient->Socket().Collect(ticket, 0, &reply);
        answered = ended && reply.Ok();
        // Messages that answer nothing are no concern of this channel.
        FClient->Socket().TakeNotifications();
        return ended;
    };
    // Covers both a wait that ran out and an exchange that ended without a good reply; the user
    // gets the same message for either.
    if (!WaitInSteps(w2, arrived) || !answered) {
        FClient->Socket().Abandon(ticket);
        result.MessageHelp = FSettings.timeoutHelpUrl;
        result.MessageContent = WithLink(QStringLiteral("菜鸟打印组件15秒未响应，点击OK后会网页弹出相关教程。"),
                                         FSettings.timeoutHelpUrl);
        return result;
    }
    TLog::Debug(CainiaoPrintLogTag, QStringLiteral("收到菜鸟打印响应：%1 (%2 字节)")
                            .arg(reply.message.ValueByName(QStringLiteral("status")))
                            .arg(reply.text.size()));
    result.MessageTime = w1 + w2;
    result.MessageIsOk = true;
    // The reply goes back as the text received, not as JSON written anew, so the caller parses it
    // itself.
    result.MessageContent = QString::fromUtf8(reply.text);
    return result;
}

bool TCaiNiaoPrintClient::Reach(int &waited, TCaiNiaoPrintXiangYing &result)
{
    // An open connection skips the process check and the wait, leaving waited at 0, but the owner
    // check below still runs for every request.
    if (!FClient->IsConnected()) {
        if (FProcessCheck && !FProcessCheck(FSettings.processName)) {
            if (FEnvironmentCheck)
                FEnvironmentCheck();
            // Asked a second time because the environment check may have let the user start the
            // client. Only a second "no" ends the attempt.
            if (!FProcessCheck(FSettings.processName)) {
                result.MessageHelp = FSettings.installHelpUrl;
                result.MessageContent = WithLink(QStringLiteral("没有安装菜鸟打印组件，点击OK后会网页弹出相关教程。"),
                                                 FSettings.installHelpUrl);
                return false;
            }
        }
        // Each round makes one connection attempt; waited grows only by the sleeps between rounds,
        // not by the time an attempt takes.
        if (!WaitInSteps(waited, [this] { return FClient->TryConnect(StepMs); })) {
            result.MessageHelp = FSettings.timeoutHelpUrl;
            result.MessageContent = WithLink(QStringLiteral("菜鸟打印组件监听超时，点击OK后会网页弹出相关教程。"),
                                             FSettings.timeoutHelpUrl);
            return false;
        }
    }
    // The request carries receiver data: it goes only to the print client itself.
    const QString refused = FClient->CheckOwner();
    if (!refused.isEmpty()) {
        TLog::Warning(CainiaoPrintLogTag, refused);
        // Closed so that the next request cannot reuse the refused connection and has to connect
        // again.
        FClient->Close();
        result.MessageContent = refused;
        result.MessageHelp = FSettings.timeoutHelpUrl;
        return false;
    }
    return true;
}

TCaiNiaoPrintXiangYing TCaiNiaoPrintClient::CaiNiaoSendTask(const TJson &command, const QStringList &documentIds,
                                                           TWaybillPrintConfirmation &outcome)
{
    TCaiNiaoPrintXiangYing result;
    {
        std::lock_guard lock(FLock);
        result.MessageId = FMessageId;
    }
    // Reset first, so that nothing from an earlier task stays in a structure the caller uses
    // again.
    outcome = TWaybillPrintConfirmation();
    const TPrintProgramClient::TTurn turn = FClient->BeginExchange();
    int waited = 0;
    TLog::Debug(CainiaoPrintLogTag, QStringLiteral("发送菜鸟打印任务：%1 (%2 个文档)")
                            .arg(command.ValueByPath(QStringLiteral("task.taskID")))
                            .arg(documentIds.size()));
    if (!Reach(waited, result)) {
        // Nothing left: every document can be sent again.
        outcome.Error = result.MessageContent;
        outcome.FailedDocuments = documentIds;
        // FailedTexts runs parallel to FailedDocuments: one text for each id, at the same index.
        for (qsizetype i = 0; i < documentIds.size(); ++i)
            outcome.FailedTexts << result.MessageContent;
        return result;
    }
    try {
        // The turn taken above is held during the whole send, and the sender gets its own limit,
        // apart from the steps already spent on connecting.
        outcome = TPrintTaskSender::Send(*FClient, *DefaultPrintDialect(TPrintProgramKind::Cainiao), command, documentIds, WaitLimitMs);
    } catch (const std::exception &error) {
        outcome.Error = QString::fromUtf8(error.what());
        outcome.FailedDocuments = documentIds;
        for (qsizetype i = 0; i < documentIds.size(); ++i)
            outcome.FailedTexts << outcome.Error;
    }
    // The dialect's Judge sets Tasks to 1 for a refused task as well as for an accepted one, so a
    // refusal passes this test and returns with MessageIsOk true and its error as the content. The
    // caller must read outcome to learn what printed.
    if (outcome.Tasks == 0) {
        // Never answered: the user is told as for any silent exchange.
        result.MessageHelp = FSettings.timeoutHelpUrl;
        result.MessageContent = WithLink(QStringLiteral("菜鸟打印组件15秒未响应，点击OK后会网页弹出相关教程。"),
                                         FSettings.timeoutHelpUrl);
        return result;
    }
    // Counts the connection steps only; the time spent in the sender is not added.
    result.MessageTime = waited;
    result.MessageIsOk = true;
    // An answered task: its refusal, or "success".
    result.MessageContent = outcome.Error.isEmpty() ? QStringLiteral("success") : outcome.Error;
    return result;
}
