// print_task_sender.h — the one sender of print tasks: a task's command goes to the print program through
// the print-program exchange (print_program_client.h), its reply and the print results of its documents
// are waited for, and the dialect (print_dialect.h) judges what became of each document. The outcome is
// handed back to the caller of this send and to nobody else; a document whose reply was lost is
// unconfirmed and never sent again by the sender. The task and its results are one turn of the exchange:
// no other caller's command comes between them.
#pragma once

#include "data/print/print_dialect.h"
#include "data/print/print_program_client.h"

class TPrintTaskSender {
public:
    // One task (the whole command, its envelope made by the client) for the documents named. Raises only
    // when nothing could be sent (no connection, a listener that is not the program); a refused task or a
    // lost reply is in the outcome.
    static TWaybillPrintConfirmation Send(TPrintProgramClient &client, const IPrintDialect &dialect, const TJson &command,
                                          const QStringList &documentIds, int waitMs = TPrintProgramClient::WaitLimitMs);
    // A print command of the client's program carrying the dialect's form of the task.
    static TJson Command(TPrintProgramClient &client, const IPrintDialect &dialect, const TPrintTaskSpec &spec);
    // The ids of the task's documents, in order.
    static QStringList DocumentIds(const TPrintTaskSpec &spec);
};
