/*
 * Reads and writes the sender addresses in top_wlb_add, one row per seller nick, shop kind,
 * courier company, branch and address id. Lookups pair KeyCondition, which writes the WHERE text,
 * with KeyParams, which fills its placeholders; both have a short form for all addresses of a
 * company and a long form for a single one. Priority is stored as text but compared and sorted as
 * a number, and -1 marks an address as switched off. SetPriority and Delete work by row id instead
 * of the key.
 */
#include "print_windows/waybill/wlb_add_api.h"

#include "runtime/json.h"

namespace {

const QString Priority = QStringLiteral("top_show_priority");

// The names must match the placeholders in KeyCondition. This form goes with KeyCondition(false),
// the longer one below with KeyCondition(true).
TDbParams KeyParams(const QString &nick, const QString &kind, const QString &code)
{
    return {{QStringLiteral(":nick"), nick}, {QStringLiteral(":kind"), kind}, {QStringLiteral(":code"), code}};
}

TDbParams KeyParams(const QString &nick, const QString &kind, const QString &code, const QString &branch,
                    const QString &addressId)
{
    TDbParams params = KeyParams(nick, kind, code);
    params.append({QStringLiteral(":branch"), branch});
    params.append({QStringLiteral(":address"), addressId});
    return params;
}

} // namespace

TWlbAddApi::TWlbAddApi(TDbConnection *connection) : TMyTableComnApi(TTableNameEnum::top_wlb_add, connection) {}

// The order matters: Insert pairs its values with these names by position, and the JSON list takes
// the names before top_show_priority as its text fields. top_wlb_add_id is not among them, so
// Insert leaves it to the database.
const QStringList &TWlbAddApi::Columns()
{
    static const QStringList columns{
        QStringLiteral("top_seller_id"),       QStringLiteral("top_seller_nick"),     QStringLiteral("top_shop_kind"),
        QStringLiteral("top_company_code"),    QStringLiteral("top_company_name"),    QStringLiteral("top_company_type"),
        QStringLiteral("top_branch_code"),     QStringLiteral("top_address_id"),      QStringLiteral("top_seller_state"),
        QStringLiteral("top_seller_city"),     QStringLiteral("top_seller_district"), QStringLiteral("top_seller_town"),
        QStringLiteral("top_seller_address"),  QStringLiteral("top_show_priority"),   QStringLiteral("jop_province_id"),
        QStringLiteral("jop_city_id"),         QStringLiteral("jop_country_id"),      QStringLiteral("jop_countryside_id"),
        QStringLiteral("jop_settlement_code"), QStringLiteral("top_name"),            QStringLiteral("top_brand_code")};
    return columns;
}

QString TWlbAddApi::KeyCondition(bool withBranch) const
{
    // Text compares without case, as the system's own database does.
    const TSqlDialect &d = Conn().Dialect();
    // The column names are constants and the values stay placeholders, so no caller text enters
    // the SQL.
    QString condition = d.TextEquals(QStringLiteral("top_seller_nick"), QStringLiteral(":nick")) + QStringLiteral(" AND ") +
                        d.TextEquals(QStringLiteral("top_shop_kind"), QStringLiteral(":kind")) + QStringLiteral(" AND ") +
                        d.TextEquals(QStringLiteral("top_company_code"), QStringLiteral(":code"));
    if (withBranch)
        condition += QStringLiteral(" AND ") + d.TextEquals(QStringLiteral("top_branch_code"), QStringLiteral(":branch")) +
                     QStringLiteral(" AND ") + d.TextEquals(QStringLiteral("top_address_id"), QStringLiteral(":address"));
    return condition;
}

// Adds an address but does not update one: if the key is already stored, the old row keeps its
// name, priority and region ids. To change those, the row has to be deleted first or its priority
// set through SetPriority.
void TWlbAddApi::Insert(const QString &top_seller_id, const QString &top_seller_nick, const QString &top_shop_kind,
                        const QString &top_company_code, const QString &top_company_name, const QString &top_company_type,
                        const QString &top_branch_code, const QString &top_address_id, const QString &top_seller_state,
                        const QString &top_seller_city, const QString &top_seller_district, const QString &top_seller_town,
                        const QString &top_seller_address, const QString &top_show_priority, const QString &jop_province_id,
                        const QString &jop_city_id, const QString &jop_country_id, const QString &jop_countryside_id,
                        const QString &jop_settlement_code, const QString &top_node_name, const QString &top_brand_code)
{
    const QStringList &columns = Columns();
    // Must list the arguments in exactly the order of Columns(), 21 entries each. A new column
    // needs a place in both lists, or values land under the wrong name. The argument top_node_name
    // goes into the column top_name.
    const QStringList values{top_seller_id,       top_seller_nick,    top_shop_kind,       top_company_code,
                             top_company_name,    top_company_type,   top_branch_code,     top_address_id,
                             top_seller_state,    top_seller_city,    top_seller_district, top_seller_town,
                             top_seller_address,  top_show_priority,  jop_province_id,     jop_city_id,
                             jop_country_id,      jop_countryside_id, jop_settlement_code, top_node_name,
                             top_brand_code};
    QStringList names;
    for (const QString &column : columns)
        names << u':' + column;
    // The address's key is unique: another computer that stored the same address a moment ago keeps its
    // row and this insert does nothing. Key texts are never NULL, which the key would not compare.
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("INSERT INTO top_wlb_add (%1) VALUES (%2) ON CONFLICT DO NOTHING").arg(columns.join(u','), names.join(u',')));
    static const QStringList key{QStringLiteral("top_seller_nick"), QStringLiteral("top_shop_kind"), QStringLiteral("top_company_code"),
                                 QStringLiteral("top_branch_code"), QStringLiteral("top_address_id")};
    // The condition before "?" covers both tests, so only a null value in a key column is
    // replaced. A null in another column is bound as it came.
    for (int i = 0; i < columns.size(); ++i)
        q.Bind(names[i], values[i].isNull() && key.contains(columns[i]) ? QStringLiteral("") : values[i]);
    q.ExecSql();
}

// The unnamed QString argument is not used. The result tells whether the row exists, and enabled
// whether it is switched on: priority "-1" gives true and false, "0" gives true and true. Without
// a row both are false.
bool TWlbAddApi::CheckExistBySellerNickShopKindCompanyCodeBranchCodeAddressId(
    const QString &top_seller_nick, const QString &top_shop_kind, const QString &top_company_code,
    const QString &top_branch_code, const QString &top_address_id, const QString &, bool &enabled)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT %1 AS top_show_priority_value FROM top_wlb_add WHERE %2")
                 .arg(Conn().Dialect().IntegerOf(Priority), KeyCondition(true)))
        .Bind(KeyParams(top_seller_nick, top_shop_kind, top_company_code, top_branch_code, top_address_id));
    q.Open();
    const bool exists = !q.Eof();
    // Switched off is -1 alone: an address the lists show as on is on here too.
    enabled = exists && q.Data().Field(0).AsInteger() != -1;
    return exists;
}

QString TWlbAddApi::GetJsonListBySellerNickShopKindCompanyCode(const QString &top_seller_nick,
                                                              const QString &top_shop_kind,
                                                              const QString &top_company_code, bool enabledOnly)
{
    // Runs before the query so that rows which get the kind 'Top' here can match :kind in the same
    // call. The update is not limited to this seller, and it means that this read also needs write
    // access.
    TAqApi fix(Conn());
    fix.SetSql(QStringLiteral("UPDATE top_wlb_add SET top_shop_kind = 'Top' WHERE top_shop_kind = ''")).ExecSql();

    const QString priority = Conn().Dialect().IntegerOf(Priority);
    TAqApi q(Conn());
    // Sorting by the number puts 2 before 10, which text order would reverse; the row id settles
    // ties. Without enabledOnly, switched-off addresses come first, since -1 sorts below 0 and 1.
    q.SetSql(QStringLiteral("SELECT * FROM top_wlb_add WHERE %1%2 ORDER BY %3, top_wlb_add_id")
                 .arg(KeyCondition(false), enabledOnly ? QStringLiteral(" AND %1 <> -1").arg(priority) : QString(), priority))
        .Bind(KeyParams(top_seller_nick, top_shop_kind, top_company_code));
    q.Open();
    // No match gives a null string, not "[]", so callers have to test for it before parsing.
    if (q.Eof())
        return QString();
    // The texts up to the address, then the priority as a number and the JD ids.
    static const QStringList texts = Columns().mid(0, Columns().indexOf(Priority));
    static const QStringList jop{QStringLiteral("jop_settlement_code"), QStringLiteral("jop_province_id"),
                                 QStringLiteral("jop_city_id"), QStringLiteral("jop_country_id"),
                                 QStringLiteral("jop_countryside_id")};
    TJson list = TJson::Array();
    for (; !q.Eof(); q.Next()) {
        TJson row = TJson::Object();
        for (const QString &name : texts)
            row.Add(name, q.FieldByName(name).AsString());
        // Text that is not a number becomes 0, which counts as switched on; " 5 " becomes 5.
        row.Add(Priority, q.FieldByName(Priority).AsString().trimmed().toInt());
        for (const QString &name : jop)
            row.Add(name, q.FieldByName(name).AsString());
        list.Add(row);
    }
    return list.ToString();
}

QString TWlbAddApi::GetJsonBySellerNickShopKindCompanyCodeBranchCodeAddressId(const QString &top_seller_nick,
                                                                             const QString &top_shop_kind,
                                                                             const QString &top_company_code,
                                                                             const QString &top_branch_code,
                                                                             const QString &top_address_id)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT * FROM top_wlb_add WHERE ") + KeyCondition(true))
        .Bind(KeyParams(top_seller_nick, top_shop_kind, top_company_code, top_branch_code, top_address_id));
    q.Open();
    if (q.Eof())
        return QString();
    TJson row = TJson::Object();
    // Takes the names from the result itself, so unlike the list this object holds every column of
    // the table, the row id included, and the priority is text here.
    for (int c = 0; c < q.Data().FieldCount(); ++c)
        row.Add(q.Data().FieldNames().at(c), q.Data().Field(c).AsString());
    return row.ToString();
}

// Only computes the new value; SetPriority stores it. Any value other than -1 switches off, and
// switching on again gives 1: "5" becomes "-1" and then "1", so the former rank is not kept.
QString TWlbAddApi::ToggledPriority(const QString &priority)
{
    return priority.trimmed() == QLatin1String("-1") ? QStringLiteral("1") : QStringLiteral("-1");
}

// An id that no longer exists changes no row and is not reported to the caller.
void TWlbAddApi::SetPriority(qint64 id, const QString &priority)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_wlb_add SET top_show_priority = :priority WHERE top_wlb_add_id = :id"))
        .Bind(QStringLiteral(":priority"), priority)
        .Bind(QStringLiteral(":id"), id);
    q.ExecSql();
}

// Frees the address's unique key, so the same address can be inserted again with new values.
void TWlbAddApi::Delete(qint64 id)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("DELETE FROM top_wlb_add WHERE top_wlb_add_id = :id")).Bind(QStringLiteral(":id"), id);
    q.ExecSql();
}

// Returns only the statement, without placeholders, for the caller to run. Selecting every column
// brings along top_wlb_add_id, which SetPriority and Delete need.
QString TWlbAddApi::ListSql() const
{
    return QStringLiteral("SELECT * FROM top_wlb_add ORDER BY top_seller_nick,top_company_code,%1 ASC")
        .arg(Conn().Dialect().IntegerOf(Priority));
}
