// ks_print_dialect.h — the Kuaishou print program's dialect (data/print/print_dialect.h): a document's
// standard part is made from the issued waybill's members ("printData" as "encryptedData", "signature",
// "key", "version" as "ver") with the standard template's address, and, when the shop's address prints as
// the sender, "addData"."senderInfo" with the detail part of that address alone; the custom area follows
// as {"templateURL", "customData"}. The document names its waybill and whether the order is a Kuaishou one.
#pragma once

#include "data/print/print_dialect.h"

class TKsPrintDialect : public TPrintDialect {
public:
    TKsPrintDialect() : TPrintDialect(TPrintProgramKind::Kuaishou) {}

    TPrintDocumentSpec BuildDocument(const TPrintDocumentInput &input) const override;

    // The one instance every Kuaishou sender uses.
    static const TKsPrintDialect &Instance();
};
