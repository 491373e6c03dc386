/*
 * Keeps the courier settings of the areas in top_area and looks up names, postcodes and settings
 * there. Updates run through two helpers: Exec for rows chosen by province, city or area id, and
 * MarkHeld for the rows the current user holds. Single-text lookups run through FirstText, comma
 * lists through JoinFirstColumn. Values are bound as parameters, but column names and SET clauses
 * are joined into the SQL text, so those must stay constants of the code. GetCourierRuleByTargetId
 * keeps one query open to reuse for the object's life, and GetTargetIdByStateCityDistrict asks the
 * area tree instead of the table.
 */
#include "data/couriers/area_api.h"

#include "data/query/aq_api.h"
#include "platform/areas/area_item.h"
#include "runtime/json.h"

namespace {

// Every value of this table is text: an empty one is stored as '' on both backends, never as NULL.
void BindTexts(TAqApi &q, const TDbParams &values)
{
    // The keys are the placeholder names with their colon, exactly as they stand in the SQL. A
    // number passed this way would be bound as text, which is why Insert binds its integer itself.
    for (const auto &[name, value] : values)
        q.Bind(name, value.toString());
}

} // namespace

TAreaApi::TAreaApi(TDbConnection *connection) : TMyTableXuanZhongApi(TTableNameEnum::top_area, connection) {}

// Runs one changing statement whose values are all text and hands back what ExecSql answers. The
// query object lives only for this call, so nothing carries over to the next one.
int TAreaApi::Exec(const QString &sql, const TDbParams &values)
{
    TAqApi q(Conn());
    q.SetSql(sql);
    BindTexts(q, values);
    return q.ExecSql();
}

// Adds one area row. It does not look for an existing row with the same area id or names; a caller
// that wants no duplicates asks CheckTargetIdExist or CheckSsqExist first.
void TAreaApi::Insert(int xuanzhong, const QString &state, const QString &city, const QString &district,
                      const QString &targetId, const QString &zip, const QString &companyNames,
                      const QString &judgeMode, const QString &adminMemo, const QString &ruralCompany,
                      const QString &emsGekou, const QString &emsKind, const QString &emsCode, const QString &alias)
{
    TAqApi q(Conn());
    // top_lock_uid is written as a literal '' and has no parameter, so a new row starts without a
    // holder, whatever xuanzhong says.
    q.SetSql(QStringLiteral("INSERT INTO top_area (top_xuanzhong,top_state,top_city,top_district,top_target_id,top_zip,"
                            "top_company_names,top_judge_mode,top_admin_memo,top_rural_company,top_ems_gekou,"
                            "top_ems_kind,top_ems_code,top_lock_uid,top_alias) VALUES (:x,:state,:city,:district,"
                            ":target,:zip,:names,:judge,:memo,:rural,:gekou,:kind,:code,'',:alias)"))
        .Bind(QStringLiteral(":x"), xuanzhong)
        .Bind(QStringLiteral(":state"), state)
        .Bind(QStringLiteral(":city"), city)
        .Bind(QStringLiteral(":district"), district)
        .Bind(QStringLiteral(":target"), targetId)
        .Bind(QStringLiteral(":zip"), zip)
        .Bind(QStringLiteral(":names"), companyNames)
        .Bind(QStringLiteral(":judge"), judgeMode)
        .Bind(QStringLiteral(":memo"), adminMemo)
        .Bind(QStringLiteral(":rural"), ruralCompany)
        .Bind(QStringLiteral(":gekou"), emsGekou)
        .Bind(QStringLiteral(":kind"), emsKind)
        .Bind(QStringLiteral(":code"), emsCode)
        .Bind(QStringLiteral(":alias"), alias);
    q.ExecSql();
}

// Overwrites both settings on every row of the province, including rows that were set one by one
// before. An empty text clears the setting.
int TAreaApi::MarkCompanyNamesJudgeModeByState(const QString &state, const QString &companyNames, const QString &judgeMode)
{
    return Exec(QStringLiteral("UPDATE top_area SET top_company_names = :names,top_judge_mode = :judge WHERE top_state = :state"),
                {{QStringLiteral(":names"), companyNames}, {QStringLiteral(":judge"), judgeMode}, {QStringLiteral(":state"), state}});
}

// The city is matched together with its province, because a city or district name alone may occur
// in more than one province.
int TAreaApi::MarkCompanyNamesByStateCity(const QString &state, const QString &city, const QString &companyNames)
{
    return Exec(QStringLiteral("UPDATE top_area SET top_company_names = :names WHERE top_state = :state AND top_city = :city"),
                {{QStringLiteral(":names"), companyNames}, {QStringLiteral(":state"), state}, {QStringLiteral(":city"), city}});
}

int TAreaApi::MarkCompanyNamesByTargetId(const QString &targetId, const QString &companyNames)
{
    return Exec(QStringLiteral("UPDATE top_area SET top_company_names = :names WHERE top_target_id = :target"),
                {{QStringLiteral(":names"), companyNames}, {QStringLiteral(":target"), targetId}});
}

// The set clause becomes part of the statement, so it may hold only fixed column names and
// placeholders. The placeholder names in it must match the keys of values and must not clash with
// the one XuanTrueCondition uses.
int TAreaApi::MarkHeld(const QString &set, const TDbParams &values)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_area SET ") + set + QStringLiteral(" WHERE ") + XuanTrueCondition());
    BindTexts(q, values);
    // XuanTrueCondition only puts its placeholder into the text; this call gives it its value and
    // has to come before ExecSql.
    BindXuanTrue(q);
    return q.ExecSql();
}

int TAreaApi::MarkCompanyNamesByXuanzhongTrue(const QString &companyNames)
{
    return MarkHeld(QStringLiteral("top_company_names = :names"), {{QStringLiteral(":names"), companyNames}});
}

int TAreaApi::MarkJudgeModeByXuanTrue(const QString &judgeMode)
{
    return MarkHeld(QStringLiteral("top_judge_mode = :judge"), {{QStringLiteral(":judge"), judgeMode}});
}

// Both columns change in one statement, so no reader sees the new couriers with the old judge
// mode.
int TAreaApi::MarkCompanyNamesJudgeModeByXuanTrue(const QString &companyNames, const QString &judgeMode)
{
    return MarkHeld(QStringLiteral("top_company_names = :names,top_judge_mode = :judge"),
                    {{QStringLiteral(":names"), companyNames}, {QStringLiteral(":judge"), judgeMode}});
}

int TAreaApi::MarkRuralCompanyByState(const QString &state, const QString &ruralCompany)
{
    return Exec(QStringLiteral("UPDATE top_area SET top_rural_company = :rural WHERE top_state = :state"),
                {{QStringLiteral(":rural"), ruralCompany}, {QStringLiteral(":state"), state}});
}

// Despite the different ending of its name, this takes the same rows as the ByXuanTrue methods:
// those matched by MarkHeld's condition.
int TAreaApi::MarkRuralCompanyBySelectEd(const QString &ruralCompany)
{
    return MarkHeld(QStringLiteral("top_rural_company = :rural"), {{QStringLiteral(":rural"), ruralCompany}});
}

int TAreaApi::MarkEmsGekouByXuanTrue(const QString &emsGekou)
{
    return MarkHeld(QStringLiteral("top_ems_gekou = :gekou"), {{QStringLiteral(":gekou"), emsGekou}});
}

int TAreaApi::MarkEmsKindByXuanTrue(const QString &emsKind)
{
    return MarkHeld(QStringLiteral("top_ems_kind = :kind"), {{QStringLiteral(":kind"), emsKind}});
}

int TAreaApi::MarkEmsCodeByXuanTrue(const QString &emsCode)
{
    return MarkHeld(QStringLiteral("top_ems_code = :code"), {{QStringLiteral(":code"), emsCode}});
}

// Writes all three EMS columns together; an empty argument clears its column and does not mean
// "leave as it is". To change one column alone, use the single-column methods above.
int TAreaApi::MarkEmsGekouKindCodeByXuanTrue(const QString &emsGekou, const QString &emsKind, const QString &emsCode)
{
    return MarkHeld(QStringLiteral("top_ems_gekou = :gekou,top_ems_kind = :kind,top_ems_code = :code"),
                    {{QStringLiteral(":gekou"), emsGekou}, {QStringLiteral(":kind"), emsKind}, {QStringLiteral(":code"), emsCode}});
}

// Renames an area found by its id. Only the names and the alias are written, so the courier
// settings of the row survive a change of the area's name.
int TAreaApi::MarkSsqByTargetId(const QString &targetId, const QString &state, const QString &city,
                                const QString &district, const QString &alias)
{
    return Exec(QStringLiteral("UPDATE top_area SET top_state = :state,top_city = :city,top_district = :district,"
                               "top_alias=:alias WHERE top_target_id = :target"),
                {{QStringLiteral(":state"), state}, {QStringLiteral(":city"), city}, {QStringLiteral(":district"), district},
                 {QStringLiteral(":alias"), alias}, {QStringLiteral(":target"), targetId}});
}

// Only whether a row came back matters; the selected id is never read.
bool TAreaApi::CheckTargetIdExist(const QString &targetId)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_area_id FROM top_area WHERE top_target_id = :target")).Bind(QStringLiteral(":target"), targetId);
    q.Open();
    return !q.Eof();
}

// All three names must match exactly as stored; the alias column is not consulted.
bool TAreaApi::CheckSsqExist(const QString &state, const QString &city, const QString &district)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_area_id FROM top_area WHERE top_state = :state AND top_city = :city AND top_district = :district"))
        .Bind(QStringLiteral(":state"), state)
        .Bind(QStringLiteral(":city"), city)
        .Bind(QStringLiteral(":district"), district);
    q.Open();
    return !q.Eof();
}

// Searches for one row that would lose settings and answers true when there is none. For example,
// a row with a postcode and a judge mode makes it false, while the same row with an empty postcode
// is not counted. A NULL column does not count either, since NULL <> '' is not true in SQL.
bool TAreaApi::CheckIsZhiJieUpdate()
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_area_id FROM top_area WHERE (top_zip<>'') and (top_company_names <> '' OR "
                            "top_judge_mode <> '' OR top_rural_company <> '')")
             + q.Dialect().Limit(1));
    q.Open();
    return q.Eof();
}

// COUNT yields one row even for an empty table, so the field can be read without asking Eof first.
int TAreaApi::GetTotalRecord()
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT COUNT(top_area_id) AS top_area_total FROM top_area"));
    q.Open();
    return q.FieldByName(QStringLiteral("top_area_total")).AsInteger();
}

// Tries the exact path through the tree first, then a search by district in the province, then the
// province alone. The result is therefore not always a county's id: a null text means that the
// tree is missing or the province is unknown.
QString TAreaApi::GetTargetIdByStateCityDistrict(const QString &state, const QString &city, const QString &district)
{
    const TAreaItemPtr root = TAreaItem::Root();
    if (!root)
        return QString();
    // Longer codes are cut to their first 6 characters, so "440305001" would become "440305"; a
    // shorter code stays whole.
    if (const IAreaItemPtr area = root->ByCounty(state, city, district, true))
        return area->GetCode().left(6);
    // The province is known but not the city by that name (a municipality's orders name the city as the
    // province, the tree files its districts under "市辖区"): the county among the province's cities, else
    // the province itself.
    const IAreaItemPtr province = root->ByProvince(state);
    if (!province)
        return QString();
    // An empty district skips the search and falls through to the province's code. The first city
    // with a match wins, so for a district name that occurs in two cities the order of the tree
    // decides.
    for (int i = 0; !district.isEmpty() && i < province->GetCount(); ++i)
        if (const IAreaItemPtr county = province->GetItems(i)->ByName(district))
            return county->GetCode().left(6);
    return province->GetCode().left(6);
}

// A null text stands for no such area, an empty one for an area without a postcode; isEmpty is
// true for both.
QString TAreaApi::GetZipByStateCityDistrict(const QString &state, const QString &city, const QString &district)
{
    return FirstText(QStringLiteral("SELECT top_zip FROM top_area WHERE top_state = :state AND top_city = :city AND "
                                    "top_district = :district"),
                     {{QStringLiteral(":state"), state}, {QStringLiteral(":city"), city}, {QStringLiteral(":district"), district}});
}

QString TAreaApi::GetZipByStateCity(const QString &state, const QString &city)
{
    // The order makes the answer stable: the row with the lowest top_area_id supplies the
    // postcode, even when that postcode is empty and a later row has one.
    return FirstText(QStringLiteral("SELECT top_zip FROM top_area WHERE top_state = :state AND top_city = :city ORDER BY top_area_id"),
                     {{QStringLiteral(":state"), state}, {QStringLiteral(":city"), city}});
}

// The column name cannot be bound as a parameter and is joined into the text, so callers pass only
// the fixed names used below.
QString TAreaApi::ValueByTargetId(const QString &column, const QString &targetId)
{
    return FirstText(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM top_area WHERE top_target_id = :target"),
                     {{QStringLiteral(":target"), targetId}});
}

QString TAreaApi::GetCompanyNamesByTargetId(const QString &t) { return ValueByTargetId(QStringLiteral("top_company_names"), t); }
QString TAreaApi::GetEmsGekouByTargetId(const QString &t) { return ValueByTargetId(QStringLiteral("top_ems_gekou"), t); }
QString TAreaApi::GetEmsKindByTargetId(const QString &t) { return ValueByTargetId(QStringLiteral("top_ems_kind"), t); }
QString TAreaApi::GetEmsCodeByTargetId(const QString &t) { return ValueByTargetId(QStringLiteral("top_ems_code"), t); }

// Reads the first column of the first row and ignores further rows; a statement whose rows may
// differ needs an ORDER BY.
QString TAreaApi::FirstText(const QString &sql, const TDbParams &values)
{
    TAqApi q(Conn());
    q.SetSql(sql);
    BindTexts(q, values);
    q.Open();
    return q.Eof() ? QString() : q.Data().Field(0).AsString();
}

// Items are joined with plain commas and no quoting, so this suits columns whose values contain no
// comma.
QString TAreaApi::JoinFirstColumn(const QString &sql, const TDbParams &values)
{
    return FirstColumnTexts(sql, values).join(u',');
}

// DISTINCT is needed because each province repeats on all of its county rows. No order is asked
// for, so callers must not rely on one.
QString TAreaApi::GetStateListStr()
{
    return JoinFirstColumn(QStringLiteral("SELECT DISTINCT top_state FROM top_area"), {});
}

QString TAreaApi::GetCityListStrByState(const QString &state)
{
    return JoinFirstColumn(QStringLiteral("SELECT DISTINCT top_city FROM top_area WHERE top_state = :state"),
                           {{QStringLiteral(":state"), state}});
}

QString TAreaApi::GetDistrictListStrByStateCity(const QString &state, const QString &city)
{
    return JoinFirstColumn(QStringLiteral("SELECT DISTINCT top_district FROM top_area WHERE top_state = :state AND top_city = :city"),
                           {{QStringLiteral(":state"), state}, {QStringLiteral(":city"), city}});
}

// Answers a null text, not an empty object, when the area has no row.
QString TAreaApi::GetJsonByTargetId(const QString &targetId)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_target_id,top_company_names,top_judge_mode,top_rural_company,top_ems_gekou,"
                            "top_ems_kind,top_ems_code FROM top_area WHERE top_target_id = :target"))
        .Bind(QStringLiteral(":target"), targetId);
    q.Open();
    if (q.Eof())
        return QString();
    TJson json = TJson::Object();
    // The keys are the column names of the result, so adding a column to the SELECT adds it to the
    // JSON. Every value goes in as text.
    for (int c = 0; c < q.Data().FieldCount(); ++c)
        json.Add(q.Data().FieldNames().at(c), q.Data().Field(c).AsString());
    return json.ToString();
}

TJiBenArea TAreaApi::GetSsqByTargetId(const QString &targetId)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_state,top_city,top_district FROM top_area WHERE top_target_id = :target"))
        .Bind(QStringLiteral(":target"), targetId);
    q.Open();
    TJiBenArea area;
    // The id is filled in before the row is looked at, so an unknown area comes back with its id
    // and empty names. Callers tell it by the names, not by TargetId.
    area.TargetId = targetId;
    if (!q.Eof()) {
        area.State = q.Data().Field(0).AsString();
        area.City = q.Data().Field(1).AsString();
        area.District = q.Data().Field(2).AsString();
    }
    return area;
}

// Found separates an area without settings (true, three empty texts) from an area that has no row
// (false).
TAreaCourierRule TAreaApi::GetCourierRuleByTargetId(const QString &targetId)
{
    TAreaCourierRule rule;
    // An empty id returns before any query, so a row stored with an empty top_target_id is never
    // taken for a match.
    if (targetId.isEmpty())
        return rule;
    // The statement is set once, on the first call, and later calls only bind a new id. ORDER BY
    // with the limit picks the row with the lowest top_area_id when an id is stored twice.
    if (!FRuleQuery) {
        FRuleQuery = std::make_shared<TAqApi>(Conn());
        FRuleQuery->SetSql(QStringLiteral("SELECT top_company_names,top_judge_mode,top_rural_company FROM top_area "
                                          "WHERE top_target_id = :target ORDER BY top_area_id") +
                           Conn().Dialect().Limit(1));
    }
    TAqApi &q = *FRuleQuery;
    q.Bind(":target", targetId).Open();
    if (!q.Eof()) {
        rule.Found = true;
        rule.CompanyNames = q.Data().Field(0).AsString();
        rule.JudgeMode = q.Data().Field(1).AsString();
        rule.RuralCompany = q.Data().Field(2).AsString();
    }
    // The query outlives this call, so its result is closed here, after the fields were copied
    // into rule. Because the query is shared, two calls on the same object must not overlap.
    q.Close();
    return rule;
}
