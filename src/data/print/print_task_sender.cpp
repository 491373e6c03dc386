/*
 * Wraps a task in the print program's command and carries one such command through to an outcome.
 * Send holds a turn of the exchange, connects, writes the command and gathers what it observed in
 * a TPrintTaskSeen, which the dialect's Judge turns into the confirmation. The document ids are
 * passed to Send beside the command, so they have to name the same documents; DocumentIds takes
 * them from the spec that Command was built from.
 */
#include "data/print/print_task_sender.h"

#include "platform/model/shop_exception.h"
#include "runtime/log.h"

namespace {
const QString SenderLogTag = QStringLiteral("打印组件");
}

QStringList TPrintTaskSender::DocumentIds(const TPrintTaskSpec &spec)
{
    QStringList ids;
    for (const TPrintDocumentSpec &document : spec.documents)
        ids << document.documentId;
    return ids;
}

TJson TPrintTaskSender::Command(TPrintProgramClient &client, const IPrintDialect &dialect, const TPrintTaskSpec &spec)
{
    if (client.Program().IsJd()) {
        TJson command = client.NewCommand(QStringLiteral("PRINT"));
        command.Set(QStringLiteral("parameters"), dialect.BuildTask(spec));
        return command;
    }
    TJson command = client.NewCommand(QStringLiteral("print"));
    command.Add(QStringLiteral("task"), dialect.BuildTask(spec));
    return command;
}

TWaybillPrintConfirmation TPrintTaskSender::Send(TPrintProgramClient &client, const IPrintDialect &dialect, const TJson &command,
                                                 const QStringList &documentIds, int waitMs)
{
    // The task and its print results: nobody else's command comes between them.
    const TPrintProgramClient::TTurn turn = client.BeginExchange();
    // Stands outside the try below, so a connection error raised here leaves Send, while a failed
    // Post is recorded for Judge.
    client.EnsureConnected();
    TPrintTaskSeen seen;
    seen.DocumentIds = documentIds;
    const QString program = client.Program().name;
    // A dialect that gives no answers has nothing to wait for: Judge gets just whether the command
    // was written and the error if it was not.
    if (!dialect.AnswersTasks()) {
        try {
            client.Post(command);
            seen.Written = true;
        } catch (const EShopException &error) {
            seen.ReplyError = error.Message();
        }
    } else {
        using R = TWsReply::TResult;
        seen.Reply = client.Exchange(command, waitMs);
        // Any result but these two counts as written, a lost reply included, because the program
        // may already be printing.
        seen.Written = seen.Reply.result != R::NotConnected && seen.Reply.result != R::SendFailed;
        seen.ReplyError = client.ReplyError(seen.Reply);
        // Results are awaited only after an accepted reply. The same limit is given to both waits,
        // so 5000 ms can mean about 10 seconds in all.
        if (seen.Reply.Ok() && seen.ReplyError.isEmpty())
            seen.Results = client.WaitPrintResults(command.ValueByPath(QStringLiteral("task.taskID")), documentIds, waitMs);
    }
    TWaybillPrintConfirmation outcome = dialect.Judge(seen);
    // Unconfirmed documents are warned about even without an error text; an error that leaves none
    // unconfirmed goes to the debug log.
    if (!outcome.UnconfirmedDocuments.isEmpty())
        TLog::Warning(SenderLogTag, QStringLiteral("%1打印任务 %2 有 %3 个文档未收到打印结果%4")
                                        .arg(program, command.ValueByPath(QStringLiteral("task.taskID")))
                                        .arg(outcome.UnconfirmedDocuments.size())
                                        .arg(outcome.Error.isEmpty() ? QString() : QStringLiteral("：") + outcome.Error));
    else if (!outcome.Error.isEmpty())
        TLog::Debug(SenderLogTag, QStringLiteral("%1电子面单返回失败:%2").arg(program, outcome.Error));
    return outcome;
}
