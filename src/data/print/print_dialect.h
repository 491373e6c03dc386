// print_dialect.h — what a courier's local print program makes of the documents it is sent, per program:
// the document builder (an issued waybill's print data, its standard template, the sender as the program
// shows it and the custom area, made into one document of the program's "print" task) and the
// confirmation judge (which documents count printed, failed or unconfirmed from what the sender saw of
// the program's reply and print results). Every sender of electronic waybills builds its documents and
// has them judged here and sends them through the one sender (print_task_sender.h).
//
// A marketplace's print service plugs in by its dialect: TPrintDialect serves the programs that answer a
// task and then tell each document's result (Cainiao, Pinduoduo, Douyin, Kuaishou) and JD's, which answers
// nothing (a document counts printed once its message was written whole); a program whose documents are
// made differently (Pinduoduo's data without "encrypted", Douyin's and Kuaishou's "platformData") derives
// from it in its adapter and overrides BuildDocument, one whose results come differently overrides Judge.
#pragma once

#include "data/print/print_program.h"
#include "data/print/print_program_task.h"
#include "platform/waybill/waybill_service.h"
#include "runtime/json.h"
#include "runtime/ws_exchange.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// What a sender knows of one issued waybill; the dialect makes its document.
struct TPrintDocumentInput {
    QString DocumentId;
    // The issued print data: an object, or its JSON text (JD: the text as issued).
    TJson PrintData;
    // The standard template's address ("templateURL" of the standard part); set when not empty.
    QString TemplateUrl;
    // Set only when the issued data names none.
    bool KeepIssuedTemplateUrl = false;
    // Cainiao: the standard part says its data is encrypted.
    bool Encrypted = false;
    // The sender as the label shows it; none when the branch's own address prints.
    std::optional<TPrintSender> Sender;
    // Cainiao's relay printing: the sender goes into the print data's own "data"."sender".
    bool SenderInPrintData = false;
    // The custom area: its template's address (none when empty) and the values of its boxes.
    QString CustomTemplateUrl;
    TJson CustomData = TJson::Object();
    // Kuaishou: the waybill number and whether the order is a Kuaishou order.
    QString WaybillCode;
    bool KsOrder = false;
};

// What the sender saw of one task: whether it was written, the reply, the print results that came.
struct TPrintTaskSeen {
    QStringList DocumentIds;
    bool Written = false;
    TWsReply Reply;
    QString ReplyError;  // the reply's failure as the program's client reads it; empty for a success
    std::vector<IWaybillTaskStatusPtr> Results;
};

class IPrintDialect {
public:
    virtual ~IPrintDialect() = default;

    virtual TPrintProgramKind Kind() const = 0;
    // The document of one waybill as the program prints it.
    virtual TPrintDocumentSpec BuildDocument(const TPrintDocumentInput &input) const = 0;
    // The "task" of a "print" command (JD: its "parameters").
    virtual TJson BuildTask(const TPrintTaskSpec &spec) const = 0;
    // Whether the program answers a print command and tells each document's result.
    virtual bool AnswersTasks() const = 0;
    // What became of each document of the task.
    virtual TWaybillPrintConfirmation Judge(const TPrintTaskSeen &seen) const = 0;
};
using IPrintDialectPtr = std::shared_ptr<const IPrintDialect>;

class TPrintDialect : public IPrintDialect {
public:
    explicit TPrintDialect(TPrintProgramKind kind) : FKind(kind) {}

    TPrintProgramKind Kind() const override { return FKind; }
    // The standard part is the issued print data (parsed from its text) with its template address and the
    // sender's "addData" in the program's form; the custom area's address and data go as the second part.
    TPrintDocumentSpec BuildDocument(const TPrintDocumentInput &input) const override;
    TJson BuildTask(const TPrintTaskSpec &spec) const override { return TPrintProgramTask::Build(FKind, spec); }
    bool AnswersTasks() const override { return FKind != TPrintProgramKind::Jd; }
    // A refused task prints nothing; an answered one prints what its results said printed, the rest of it
    // unconfirmed; a task whose reply was lost after it left may have printed whole: unconfirmed. JD's
    // documents count printed once the message was written whole.
    TWaybillPrintConfirmation Judge(const TPrintTaskSeen &seen) const override;

    // The issued print data as an object (an empty one when it is neither an object nor its text).
    static TJson PrintDataObject(const TJson &printData);

private:
    TPrintProgramKind FKind;
};

// The dialect of a program for callers that know no better (the base one of each program).
IPrintDialectPtr DefaultPrintDialect(TPrintProgramKind kind);
