// cainiao_print_dialect.h — the Cainiao print client's dialect (data/print/print_dialect.h): a document's
// standard part is the issued print data with its standard template's address, marked "encrypted" where
// its sender says so, with the sender as "addData" or, for the relay printing, in the print data's own
// "data"."sender"; its custom area is the second part. Its documents are judged by the client's
// "notifyPrintResult" messages, as for every program that answers its tasks.
#pragma once

#include "data/print/print_dialect.h"

class TCainiaoPrintDialect : public TPrintDialect {
public:
    TCainiaoPrintDialect() : TPrintDialect(TPrintProgramKind::Cainiao) {}

    TPrintDocumentSpec BuildDocument(const TPrintDocumentInput &input) const override;

    // The one instance every Cainiao sender uses.
    static const TCainiaoPrintDialect &Instance();
};
