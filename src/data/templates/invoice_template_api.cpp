/*
 * Adds templates to top_invoice_template and answers two lookups, the names as comma text and the
 * code of a name. Each method runs a query of its own on the inherited connection, so no result
 * outlives its call.
 */
#include "data/templates/invoice_template_api.h"

#include "data/query/aq_api.h"

#include <QStringList>

TInvoiceTemplateApi::TInvoiceTemplateApi(TDbConnection *connection)
    : TMyTableComnApi(TTableNameEnum::top_invoice_template, connection)
{
}

void TInvoiceTemplateApi::Insert(const QString &code, const QString &name)
{
    TAqApi q(Conn());
    // :name stands twice in the statement and is bound once, so both name columns get the same
    // text.
    q.SetSql(QStringLiteral("INSERT INTO top_invoice_template (top_invoice_code,top_invoice_name,top_name) "
                            "VALUES (:code,:name,:name)"))
        .Bind(QStringLiteral(":code"), code)
        .Bind(QStringLiteral(":name"), name)
        .ExecSql();
}

QString TInvoiceTemplateApi::GetInvoiceNameListStr()
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_invoice_name FROM top_invoice_template ORDER BY top_invoice_template_id")).Open();
    QStringList names;
    for (; !q.Eof(); q.Next())
        names << q.Data().Field(0).AsString();
    return names.join(u',');
}

QString TInvoiceTemplateApi::GetInvoiceCodeByName(const QString &name)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_invoice_code FROM top_invoice_template WHERE top_invoice_name = :name"))
        .Bind(QStringLiteral(":name"), name)
        .Open();
    // Eof right after Open means that no row matched.
    return q.Eof() ? QString() : q.Data().Field(0).AsString();
}
