/*
 * Shapes issued waybill data into documents for a local print program and sorts a task's documents
 * into printed, failed and unconfirmed. One class serves five programs, and its kind selects the
 * differences: JD takes text and gives no answers, the others take an object and report results.
 * The instances handed out are shared and constant, so they keep nothing from one task to the
 * next.
 */
#include "data/print/print_dialect.h"

#include <QSet>

#include <array>

// Gives BuildDocument an object it can set values on in every case. The text {"a":1} is parsed
// into an object; the text [1] parses too but is no object, so it yields an empty one.
TJson TPrintDialect::PrintDataObject(const TJson &printData)
{
    if (printData.IsObject())
        return printData;
    TJson parsed;
    if (printData.IsString() && parsed.TryParse(printData.AsString().toUtf8()) && parsed.IsObject())
        return parsed;
    return TJson::Object();
}

TPrintDocumentSpec TPrintDialect::BuildDocument(const TPrintDocumentInput &input) const
{
    TPrintDocumentSpec document;
    document.documentId = input.DocumentId;
    document.waybillCode = input.WaybillCode;
    document.ksOrder = input.KsOrder;
    if (FKind == TPrintProgramKind::Jd) {
        // JD's program takes the issued text as it came.
        document.standard = TJson(input.PrintData.IsString() ? input.PrintData.AsString() : input.PrintData.ToString());
    } else {
        TJson standard = PrintDataObject(input.PrintData);
        // With KeepIssuedTemplateUrl set, an address already in the issued data wins and
        // TemplateUrl only fills a gap; without it, a non-empty TemplateUrl replaces the issued
        // one.
        if (!input.TemplateUrl.isEmpty() &&
            (!input.KeepIssuedTemplateUrl || standard.ValueByName(QStringLiteral("templateURL")).isEmpty()))
            standard.Set(QStringLiteral("templateURL"), input.TemplateUrl);
        if (input.Sender)
            standard.Set(QStringLiteral("addData"), TPrintProgramTask::AddData(FKind, *input.Sender));
        document.standard = std::move(standard);
    }
    document.customTemplateUrl = input.CustomTemplateUrl;
    // Custom data counts only with a custom template; values that are not an object are replaced
    // by an empty one.
    if (!input.CustomTemplateUrl.isEmpty())
        document.customData = input.CustomData.IsObject() ? input.CustomData : TJson::Object();
    return document;
}

TWaybillPrintConfirmation TPrintDialect::Judge(const TPrintTaskSeen &seen) const
{
    TWaybillPrintConfirmation outcome;
    // Adds id and text together, which keeps the two failure lists the same length.
    const auto failAll = [&](const QString &text) {
        for (const QString &id : seen.DocumentIds) {
            outcome.FailedDocuments << id;
            outcome.FailedTexts << text;
        }
    };
    if (!AnswersTasks()) {
        // Nothing comes back: a message written whole is printed, one that did not leave is not.
        if (seen.Written)
            outcome.PrintedDocuments = seen.DocumentIds;
        else
            failAll(outcome.Error = seen.ReplyError);
        return outcome;
    }
    using R = TWsReply::TResult;
    // Unconfirmed rather than failed matters after a timeout or lost connection: a failed document
    // may be sent again and could then print twice.
    if (!seen.Reply.Ok()) {
        outcome.Error = seen.ReplyError;
        // Sent, the answer lost: the program may have printed it all.
        if (seen.Written && (seen.Reply.result == R::Timeout || seen.Reply.result == R::Disconnected))
            outcome.UnconfirmedDocuments = seen.DocumentIds;
        else
            failAll(outcome.Error);
        return outcome;
    }
    if (!seen.ReplyError.isEmpty()) {
        // The program refused the task: nothing of it printed.
        outcome.Error = seen.ReplyError;
        failAll(outcome.Error);
        outcome.Tasks = 1;
        return outcome;
    }
    outcome.Tasks = 1;
    QSet<QString> told;
    for (const IWaybillTaskStatusPtr &status : seen.Results) {
        const QString id = status->GetDocumentId();
        // Skips ids that are not of this task and repeats, so the first result for a document
        // decides. For A, B, C with results A ok, A failed, X ok, B failed: A is printed, B
        // failed, and C, never named, ends up unconfirmed below.
        if (!seen.DocumentIds.contains(id) || told.contains(id))
            continue;
        told.insert(id);
        if (status->GetStatus() == TWaybillTaskState::wtsOk) {
            outcome.PrintedDocuments << id;
        } else {
            outcome.FailedDocuments << id;
            outcome.FailedTexts << (status->GetErrorMsg().isEmpty() ? QStringLiteral("打印失败") : status->GetErrorMsg());
        }
    }
    // Answered, but never told: it may have printed.
    for (const QString &id : seen.DocumentIds)
        if (!told.contains(id))
            outcome.UnconfirmedDocuments << id;
    return outcome;
}

IPrintDialectPtr DefaultPrintDialect(TPrintProgramKind kind)
{
    // Built once, on first use. The kind's numeric value is the index, so the entries must stand
    // in the order of the enum, and a new kind needs its own entry here.
    static const std::array<IPrintDialectPtr, 5> dialects{
        std::make_shared<TPrintDialect>(TPrintProgramKind::Cainiao), std::make_shared<TPrintDialect>(TPrintProgramKind::Pinduoduo),
        std::make_shared<TPrintDialect>(TPrintProgramKind::Jd), std::make_shared<TPrintDialect>(TPrintProgramKind::Douyin),
        std::make_shared<TPrintDialect>(TPrintProgramKind::Kuaishou)};
    return dialects[size_t(kind)];
}
