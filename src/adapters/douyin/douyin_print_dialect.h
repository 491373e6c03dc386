// douyin_print_dialect.h — the Douyin print client's dialect (data/print/print_dialect.h): a document's
// standard part is built from the issued waybill's "platformData" ({"printData", "sign", "params"}) as
// {"params", "signature", "templateURL", "encryptedData"}, with the shop's sender as
// "addData"."senderInfo" and the printer's settings as "config" when they are set; the custom area follows
// as {"templateURL", "data"}. Its documents are judged by the client's "notifyPrintResult" messages.
#pragma once

#include "data/print/print_dialect.h"

class IWaybillPrintConfig;

class TDouyinPrintDialect : public TPrintDialect {
public:
    TDouyinPrintDialect() : TPrintDialect(TPrintProgramKind::Douyin) {}

    // input.PrintData is the print item's "data"; its "platformData" makes the standard part.
    TPrintDocumentSpec BuildDocument(const TPrintDocumentInput &input) const override;
    // The same with the printer's "config" block (none when config is null).
    TPrintDocumentSpec BuildDocument(const TPrintDocumentInput &input, const IWaybillPrintConfig *config) const;
    // The "config" block of a printer configuration, in the client's order.
    static TJson ConfigObject(const IWaybillPrintConfig &config);

    // The one instance every Douyin sender uses.
    static const TDouyinPrintDialect &Instance();
};
