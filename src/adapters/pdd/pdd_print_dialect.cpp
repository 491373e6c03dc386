#include "adapters/pdd/pdd_print_dialect.h"

TPrintDocumentSpec TPinDuoDuoPrintDialect::BuildDocument(const TPrintDocumentInput &input) const
{
    // The issued data names its template itself: nothing is added beside it.
    TPrintDocumentInput own = input;
    own.TemplateUrl.clear();
    own.Encrypted = false;
    TPrintDocumentSpec document = TPrintDialect::BuildDocument(own);
    document.standard.Remove(QStringLiteral("encrypted"));
    return document;
}

const TPinDuoDuoPrintDialect &TPinDuoDuoPrintDialect::Instance()
{
    static const TPinDuoDuoPrintDialect dialect;
    return dialect;
}
