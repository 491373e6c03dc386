/*
 * Builds the SQL for three template tables from one set of methods. A kind object supplies the
 * table and its column names, which are put into the statement text, while codes, names and keys
 * travel as bound values. NameListStr goes through Rows, and the other lookups run a statement of
 * their own.
 */
#include "data/templates/report_template_api.h"

#include "data/query/aq_api.h"

const TReportTemplateKind &TReportTemplateKind::Invoice()
{
    // Built on the first call and kept until the program ends; a table API stores only a reference
    // to its kind, so the object must outlive it.
    static const TReportTemplateKind kind{TTableNameEnum::top_invoice_template, QStringLiteral("top_invoice_template_id"),
                                          QStringLiteral("top_invoice_code"), QStringLiteral("top_invoice_name"),
                                          QStringLiteral("TopOrderInvoice")};
    return kind;
}

const TReportTemplateKind &TReportTemplateKind::Purchase()
{
    static const TReportTemplateKind kind{TTableNameEnum::top_purchase_template, QStringLiteral("top_purchase_template_id"),
                                          QStringLiteral("top_purchase_code"), QStringLiteral("top_purchase_name"),
                                          QStringLiteral("TopPurchaseOrder")};
    return kind;
}

const TReportTemplateKind &TReportTemplateKind::Sale()
{
    static const TReportTemplateKind kind{TTableNameEnum::top_sale_template, QStringLiteral("top_sale_template_id"),
                                          QStringLiteral("top_sale_code"), QStringLiteral("top_sale_name"),
                                          QStringLiteral("SaleCount")};
    return kind;
}

// The table goes to the base class and the columns stay in FKind. Statements take their parts from
// both, so a later SetMyTableName to another table would leave the columns behind.
TReportTemplateTableApi::TReportTemplateTableApi(const TReportTemplateKind &kind, TDbConnection *connection)
    : TMyTableComnApi(kind.Table, connection), FKind(kind)
{
}

void TReportTemplateTableApi::Insert(const QString &code, const QString &name)
{
    // top_name is the older name column some grids still show: it carries the name too.
    TAqApi q(Conn());
    // Identifiers cannot be bound, hence arg() for them. Nothing here tests whether the name is
    // already listed; CheckExistByName answers that separately.
    q.SetSql(QStringLiteral("INSERT INTO %1 (%2,%3,top_name) VALUES (:code,:name,:name)")
                 .arg(MyTableNameEnumToString(), FKind.CodeColumn, FKind.NameColumn))
        .Bind(QStringLiteral(":code"), code)
        .Bind(QStringLiteral(":name"), name)
        .ExecSql();
}

QString TReportTemplateTableApi::NameListStr()
{
    QStringList names;
    for (const TReportTemplateRow &row : Rows())
        names << row.Name;
    return names.join(u',');
}

bool TReportTemplateTableApi::CheckExistByName(const QString &name)
{
    TAqApi q(Conn());
    // The key is selected only to have a column; whether a first row exists is the whole answer.
    q.SetSql(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :name").arg(FKind.KeyColumn, MyTableNameEnumToString(), FKind.NameColumn))
        .Bind(QStringLiteral(":name"), name)
        .Open();
    return !q.Eof();
}

QString TReportTemplateTableApi::CodeByName(const QString &name)
{
    TAqApi q(Conn());
    // Ordering by key settles duplicates: if rows 3 and 8 share the name, the code of row 3 is
    // returned.
    q.SetSql(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = :name ORDER BY %4")
                 .arg(FKind.CodeColumn, MyTableNameEnumToString(), FKind.NameColumn, FKind.KeyColumn))
        .Bind(QStringLiteral(":name"), name)
        .Open();
    return q.Eof() ? QString() : q.Data().Field(0).AsString();
}

QList<TReportTemplateRow> TReportTemplateTableApi::Rows()
{
    TAqApi q(Conn());
    // The loop below reads the fields by position, so key, code and name must stay in this order.
    q.SetSql(QStringLiteral("SELECT %1,%2,%3 FROM %4 ORDER BY %1")
                 .arg(FKind.KeyColumn, FKind.CodeColumn, FKind.NameColumn, MyTableNameEnumToString()))
        .Open();
    QList<TReportTemplateRow> rows;
    for (; !q.Eof(); q.Next())
        rows.append({q.Data().Field(0).AsInt64(), q.Data().Field(1).AsString(), q.Data().Field(2).AsString()});
    return rows;
}

int TReportTemplateTableApi::UpdateCodeByName(const QString &name, const QString &code)
{
    TAqApi q(Conn());
    // Changes each row with the name, whereas CodeByName reads only the first of them.
    return q.SetSql(QStringLiteral("UPDATE %1 SET %2 = :code WHERE %3 = :name").arg(MyTableNameEnumToString(), FKind.CodeColumn, FKind.NameColumn))
        .Bind(QStringLiteral(":code"), code)
        .Bind(QStringLiteral(":name"), name)
        .ExecSql();
}

int TReportTemplateTableApi::DeleteById(qint64 id)
{
    TAqApi q(Conn());
    return q.SetSql(QStringLiteral("DELETE FROM %1 WHERE %2 = :id").arg(MyTableNameEnumToString(), FKind.KeyColumn))
        .Bind(QStringLiteral(":id"), id)
        .ExecSql();
}

int TReportTemplateTableApi::CountByCode(const QString &code)
{
    TAqApi q(Conn());
    // COUNT(*) yields one row even when nothing matches, so an unknown code gives 0 through the
    // field itself.
    q.SetSql(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = :code").arg(MyTableNameEnumToString(), FKind.CodeColumn))
        .Bind(QStringLiteral(":code"), code)
        .Open();
    return q.Eof() ? 0 : q.Data().Field(0).AsInteger();
}

QStringList TReportTemplateTableApi::CodesContaining(const QString &text)
{
    // The wildcards belong to the bound value: text "12" is sent as "%12%" and finds it anywhere
    // in the code.
    return FirstColumnTexts(QStringLiteral("SELECT %1 FROM %2 WHERE %1 LIKE :pattern").arg(FKind.CodeColumn, MyTableNameEnumToString()),
                            {{QStringLiteral(":pattern"), QStringLiteral("%") + text + QStringLiteral("%")}});
}
