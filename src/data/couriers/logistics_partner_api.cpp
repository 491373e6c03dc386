/*
 * Keeps couriers' routing data per destination area in top_logistics_partner, through fixed SQL
 * text with bound values. Methods for one area and courier share a WHERE fragment, while the two
 * ByXuanTrue methods work on the rows the user holds. Reads of a pair go through FirstRow or the
 * kept remark query and take the row with the lowest id; updates reach every row of the pair.
 * Deleting a courier spans two tables and therefore runs in one transaction.
 */
#include "data/couriers/logistics_partner_api.h"

#include "data/query/aq_api.h"

namespace {

// Starts with a space because it is appended directly to a table name or an assignment. Any
// statement using it must bind both :area and :code.
const QString AreaAndCourier = QStringLiteral(" WHERE top_target_id = :area AND top_company_code = :code");

// Turns a null string into an empty one, so the parameter carries '' and not a null value. In SQL
// a comparison with NULL matches no row, whereas '' still finds rows whose column is empty.
QVariant LogisticsPartnerApiText(const QString &value)
{
    return QVariant(value.isNull() ? QStringLiteral("") : value);
}

} // namespace

TLogisticsPartnerApi::TLogisticsPartnerApi(TDbConnection *connection)
    : TMyTableXuanZhongApi(TTableNameEnum::top_logistics_partner, connection)
{
}

void TLogisticsPartnerApi::Insert(const QString &companyCode, const QString &companyName, const QString &targetId,
                                  const QString &coverRemark, const QString &uncoverRemark, const QString &state,
                                  const QString &city, const QString &district, const QString &daTouBi,
                                  int xuanZhong, const QString &keyValue, const QString &zhanDian)
{
    // The lock column is written as '' in the statement itself, so a new row starts out held by
    // nobody, whatever xuanZhong says.
    TAqApi q(Conn());
    q.SetSql(QStringLiteral(
        "INSERT INTO top_logistics_partner (top_company_code,top_company_name,top_target_id,top_cover_remark,"
        "top_uncover_remark,top_state,top_city,top_district,top_datoubi,top_xuanzhong,top_key_value,top_zhandian,"
        "top_lock_uid) VALUES (:code,:name,:area,:cover,:uncover,:state,:city,:district,:datoubi,:xuan,:rules,"
        ":station,'')"));
    q.Bind(":code", companyCode).Bind(":name", companyName).Bind(":area", targetId).Bind(":cover", coverRemark);
    q.Bind(":uncover", uncoverRemark).Bind(":state", state).Bind(":city", city).Bind(":district", district);
    q.Bind(":datoubi", daTouBi).Bind(":xuan", xuanZhong).Bind(":rules", keyValue).Bind(":station", zhanDian);
    q.ExecSql();
}

bool TLogisticsPartnerApi::CheckCustomDaTouBiExist()
{
    // One row is enough to answer, hence the limit. A NULL routing code does not count, because
    // NULL <> '' is not true in SQL.
    return !FirstColumnTexts(QStringLiteral("SELECT top_target_id FROM top_logistics_partner WHERE top_datoubi <> ''") +
                             Conn().Dialect().Limit(1))
                .isEmpty();
}

bool TLogisticsPartnerApi::CheckIsCanForceUpdate(const QString &companyCode)
{
    // The parentheses keep the courier condition in force for all three columns; without them a
    // station set for another courier would also match. A courier without rows gives true as well.
    return FirstColumnTexts(QStringLiteral("SELECT top_logistics_partner_id FROM top_logistics_partner WHERE "
                                           "top_company_code = :code AND (top_datoubi <> '' OR top_key_value <> '' "
                                           "OR top_zhandian <> '')") +
                                Conn().Dialect().Limit(1),
                            {{QStringLiteral(":code"), LogisticsPartnerApiText(companyCode)}})
        .isEmpty();
}

bool TLogisticsPartnerApi::CheckExistByTargetIdCompanyCode(const QString &targetId, const QString &companyCode)
{
    return FirstRow(QStringLiteral("top_logistics_partner_id"), targetId, companyCode).isEmpty();
}

void TLogisticsPartnerApi::DeleteByCompanyCode(const QString &companyCode)
{
    // The key is the code and "_" taken literally, so EMS does not reach EMSBZ's addresses.
    const QString prefix = companyCode + u'_';
    // Both deletes share the transaction, so a failure in the second does not leave addresses
    // behind for a courier whose rows are gone.
    TDbConnection &db = Conn();
    db.BeginTransaction();
    try {
        TAqApi q(db);
        q.SetSql(QStringLiteral("DELETE FROM top_logistics_partner WHERE top_company_code = :code"))
            .Bind(":code", companyCode)
            .ExecSql();
        // Comparing the leading characters avoids LIKE, where "_" stands for any character. For
        // EMS the prefix is "EMS_" with length 4: the key "EMSBZ_1" yields "EMSB" and stays,
        // "EMS_1" yields "EMS_" and goes.
        q.SetSql(QStringLiteral("DELETE FROM top_attrs WHERE src_table = 'top_wlb_add' AND type_id = :type "
                                "AND substr(src_key, 1, :length) = :prefix"))
            .Bind(":type", WlbAddAttrType)
            .Bind(":length", int(prefix.size()))
            .Bind(":prefix", prefix)
            .ExecSql();
        db.Commit();
    } catch (...) {
        // Whatever was thrown, the transaction is closed first and the same exception then goes on
        // to the caller.
        db.Rollback();
        throw;
    }
}

void TLogisticsPartnerApi::UpdateRemarkByCompanyCodeTargetId(const QString &companyCode, const QString &targetId,
                                                             const QString &coverRemark, const QString &uncoverRemark)
{
    TAqApi q(Conn());
    // Both remarks are replaced together, so a caller changing one must pass the current text of
    // the other.
    q.SetSql(QStringLiteral("UPDATE top_logistics_partner SET top_cover_remark = :cover,top_uncover_remark = :uncover") +
             AreaAndCourier);
    q.Bind(":cover", coverRemark).Bind(":uncover", uncoverRemark).Bind(":area", targetId).Bind(":code", companyCode);
    q.ExecSql();
}

QString TLogisticsPartnerApi::GetRemarkListTextByTargetIdCompanyCode(const QString &targetId, const QString &companyCode)
{
    // Found separates a missing row from a row with empty remarks: the first gives an empty
    // string, the second still gives both names with nothing after the equals signs.
    const TCoverageRemarks remarks = GetRemarksByTargetIdCompanyCode(targetId, companyCode);
    if (!remarks.Found)
        return QString();
    return QStringLiteral("top_cover_remark=") + remarks.Cover + QStringLiteral("\r\ntop_uncover_remark=") +
           remarks.Uncover + QStringLiteral("\r\n");
}

TCoverageRemarks TLogisticsPartnerApi::GetRemarksByTargetIdCompanyCode(const QString &targetId,
                                                                       const QString &companyCode)
{
    // The statement is built on the first call and stays tied to the connection in use then; later
    // calls change the two bound values.
    if (!FRemarkQuery) {
        FRemarkQuery = std::make_shared<TAqApi>(Conn());
        FRemarkQuery->SetSql(QStringLiteral("SELECT top_cover_remark,top_uncover_remark FROM top_logistics_partner") +
                             AreaAndCourier + QStringLiteral(" ORDER BY top_logistics_partner_id") +
                             Conn().Dialect().Limit(1));
    }
    // The texts are copied into the result before Close, which ends this read so that the next
    // call can bind and open the same query again.
    TAqApi &q = *FRemarkQuery;
    q.Bind(":area", targetId).Bind(":code", companyCode).Open();
    TCoverageRemarks remarks;
    if (!q.Eof()) {
        remarks.Found = true;
        remarks.Cover = q.Data().Field(0).AsString();
        remarks.Uncover = q.Data().Field(1).AsString();
    }
    q.Close();
    return remarks;
}

QString TLogisticsPartnerApi::GetDaTouBiByTargetIdCompanyCode(const QString &targetId, const QString &companyCode)
{
    const QStringList row = FirstRow(QStringLiteral("top_datoubi,top_key_value"), targetId, companyCode);
    // The separator is written even when a part is empty: code "A1" without rules gives "A1@", so
    // the text before the first "@" is the code as long as the code holds none.
    return row.isEmpty() ? QString() : row[0] + u'@' + row[1];
}

QString TLogisticsPartnerApi::GetZhanDianByTargetIdCompanyCode(const QString &targetId, const QString &companyCode)
{
    const QStringList row = FirstRow(QStringLiteral("top_zhandian"), targetId, companyCode);
    return row.isEmpty() ? QString() : row[0];
}

int TLogisticsPartnerApi::MarkDaTouBiByXuanTrue(const QString &daTouBi)
{
    // The base class supplies the condition text, and :xuan_uid binds the user id beside the new
    // value.
    return Update(QStringLiteral("top_datoubi"), daTouBi, QStringLiteral(" WHERE ") + XuanTrueCondition(),
                  {{QStringLiteral(":xuan_uid"), LogisticsPartnerApiText(UserId())}});
}

int TLogisticsPartnerApi::MarkZhanDianByXuanTrue(const QString &zhanDian)
{
    return Update(QStringLiteral("top_zhandian"), zhanDian, QStringLiteral(" WHERE ") + XuanTrueCondition(),
                  {{QStringLiteral(":xuan_uid"), LogisticsPartnerApiText(UserId())}});
}

int TLogisticsPartnerApi::MarkDaTouBiByTargetIdCompanyCode(const QString &daTouBi, const QString &targetId,
                                                           const QString &companyCode)
{
    // Sets the code on every row of the pair, duplicates included, so it does not matter which of
    // them a later read takes.
    return Update(QStringLiteral("top_datoubi"), daTouBi, AreaAndCourier,
                  {{QStringLiteral(":area"), LogisticsPartnerApiText(targetId)}, {QStringLiteral(":code"), LogisticsPartnerApiText(companyCode)}});
}

int TLogisticsPartnerApi::MarkKeyValueByTargetIdCompanyCode(const QString &keyValue, const QString &targetId,
                                                            const QString &companyCode)
{
    return Update(QStringLiteral("top_key_value"), keyValue, AreaAndCourier,
                  {{QStringLiteral(":area"), LogisticsPartnerApiText(targetId)}, {QStringLiteral(":code"), LogisticsPartnerApiText(companyCode)}});
}

// The column list goes into the SQL text unchanged, so it must be fixed text from the code. A
// found row gives one item per column, even for empty values; callers can therefore test isEmpty
// and then index by column position.
QStringList TLogisticsPartnerApi::FirstRow(const QString &columns, const QString &targetId, const QString &companyCode)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM top_logistics_partner") + AreaAndCourier +
             QStringLiteral(" ORDER BY top_logistics_partner_id") + Conn().Dialect().Limit(1));
    q.Bind(":area", targetId).Bind(":code", companyCode).Open();
    QStringList row;
    if (!q.Eof())
        for (int i = 0; i < q.Data().FieldCount(); ++i)
            row << q.Data().Field(i).AsString();
    return row;
}

// The column name and condition become part of the SQL text, and only the values are bound. The
// name :value is taken by the new value, so params must not use it. The result is what ExecSql
// returns.
int TLogisticsPartnerApi::Update(const QString &assignment, const QString &value, const QString &condition,
                                 TDbParams params)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_logistics_partner SET ") + assignment + QStringLiteral(" = :value") + condition);
    q.Bind(":value", value).Bind(params);
    return q.ExecSql();
}
