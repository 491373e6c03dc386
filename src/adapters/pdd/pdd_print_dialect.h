// pdd_print_dialect.h — the Pinduoduo print program's dialect (data/print/print_dialect.h): a document's
// standard part is the issued print data as the marketplace gave it (it names its own "templateUrl" and
// carries no "encrypted" mark), with the shop's sender address as "addData"."sender"."address"; the custom
// area follows as {"data", "templateUrl"}. Its documents are judged by the program's "PrintResultNotify"
// messages, as for every program that answers its tasks.
#pragma once

#include "data/print/print_dialect.h"

class TPinDuoDuoPrintDialect : public TPrintDialect {
public:
    TPinDuoDuoPrintDialect() : TPrintDialect(TPrintProgramKind::Pinduoduo) {}

    TPrintDocumentSpec BuildDocument(const TPrintDocumentInput &input) const override;

    // The one instance every Pinduoduo sender uses.
    static const TPinDuoDuoPrintDialect &Instance();
};
