/*
 * Rebuilds the issued waybill data under the member names the Kuaishou program takes, then adds
 * the optional sender and custom area when the input has them.
 */
#include "adapters/kuaishou/ks_print_dialect.h"

TPrintDocumentSpec TKsPrintDialect::BuildDocument(const TPrintDocumentInput &input) const
{
    const TJson issued = PrintDataObject(input.PrintData);
    TJson standard = TJson::Object();
    standard.Add(QStringLiteral("encryptedData"), issued.ValueByName(QStringLiteral("printData")));
    standard.Add(QStringLiteral("signature"), issued.ValueByName(QStringLiteral("signature")));
    standard.Add(QStringLiteral("key"), issued.ValueByName(QStringLiteral("key")));
    standard.Add(QStringLiteral("templateURL"), input.TemplateUrl);
    standard.Add(QStringLiteral("ver"), issued.ValueByName(QStringLiteral("version")));
    if (input.Sender) {
        // The program prints the detail as it is given: the township is not put in front of it.
        TPrintSender sender = *input.Sender;
        // Clearing the town on a copy leaves the caller's sender as it was.
        sender.town.clear();
        standard.Add(QStringLiteral("addData"), TPrintProgramTask::AddData(TPrintProgramKind::Kuaishou, sender));
    }
    TPrintDocumentSpec document;
    document.documentId = input.DocumentId;
    document.waybillCode = input.WaybillCode;
    document.ksOrder = input.KsOrder;
    // With a custom template address the custom data is an object even when the input has none;
    // without one it is left unset.
    document.standard = std::move(standard);
    document.customTemplateUrl = input.CustomTemplateUrl;
    if (!input.CustomTemplateUrl.isEmpty())
        document.customData = input.CustomData.IsObject() ? input.CustomData : TJson::Object();
    return document;
}

const TKsPrintDialect &TKsPrintDialect::Instance()
{
    // Built on the first call, and only once even if several threads make that call together.
    static const TKsPrintDialect dialect;
    return dialect;
}
