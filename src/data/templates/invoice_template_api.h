// invoice_template_api.h — the packing-list templates (top_invoice_template): a display name per template
// code, the code naming the report file under Template/TopOrderInvoice/.
#pragma once

#include "data/table_api.h"

#include <QString>

class TInvoiceTemplateApi : public TMyTableComnApi {
public:
    explicit TInvoiceTemplateApi(TDbConnection *connection = nullptr);

    void Insert(const QString &code, const QString &name);
    // The names in the table's order as comma text.
    QString GetInvoiceNameListStr();
    // The code of a name; empty when no row has it.
    QString GetInvoiceCodeByName(const QString &name);
};
