/*
 * Keeps the courier rules per area and the settings of the courier templates, both read from the
 * database into row vectors that the windows show. In the area controller the user's selection
 * lives in top_area, not in memory: the marks check it, write to the selected rows through FApi,
 * release them and reload. The marks by province and the import bypass that selection. FRows is a
 * snapshot under the last search text, so a change in the table shows only after Reload. The
 * template controller writes each edit at once, signals other windows and then updates its own
 * row.
 */
#include "orders/pipeline/couriers/area_company_rules_controller.h"
#include "orders/pipeline/ticked_rows.h"

#include "data/client_dm.h"
#include "data/query/aq_api.h"
#include "orders/pipeline/pipeline_prompts.h"
#include "orders/pipeline/couriers/rule_file.h"
#include "runtime/json.h"
#include "runtime/workers.h"

#include <QHash>

namespace {

const QString AreaRulesDone = QStringLiteral("操作成功");
const QString AreaRulesNoProvince = QStringLiteral("请选中要操作的省份");
const QString AreaRulesNoMode = QStringLiteral("请选择识别模式");

// The stored codes that the marks and the import accept. JudgeModeDisplay translates the same
// three, so a new mode has to be added in both places.
const QStringList &AreaRulesModes()
{
    static const QStringList modes{QStringLiteral("JingQue"), QStringLiteral("BaoPiao"), QStringLiteral("GuDing")};
    return modes;
}

// The members of a row in the file, in the order they are written.
const QStringList &AreaRulesMembers()
{
    // Export also joins these names into its SELECT, so each must be a column of top_area. Import
    // names the members in its own code and has to follow any change here.
    static const QStringList members{
        QStringLiteral("top_target_id"), QStringLiteral("top_state"), QStringLiteral("top_city"),
        QStringLiteral("top_district"), QStringLiteral("top_zip"), QStringLiteral("top_company_names"),
        QStringLiteral("top_admin_memo"), QStringLiteral("top_judge_mode"), QStringLiteral("top_xuanzhong"),
        QStringLiteral("top_rural_company"), QStringLiteral("top_ems_gekou"), QStringLiteral("top_ems_kind"),
        QStringLiteral("top_ems_code")};
    return members;
}

} // namespace

// Reads nothing yet: Rows() stays empty until the first Search. A null connection means the main
// one, looked up at each query.
TAreaCompanyRulesController::TAreaCompanyRulesController(IPipelinePrompts &prompts, TAreaRulesWindow window,
                                                         TDbConnection *connection)
    : FPrompts(prompts), FWindow(window), FConnection(connection), FApi(connection)
{
}

QString TAreaCompanyRulesController::Caption() const
{
    return FWindow == TAreaRulesWindow::DefaultCouriers ? QStringLiteral("省市区默认快递")
                                                        : QStringLiteral("【乡、镇、村、自治区】订单,指定快递");
}

QString TAreaCompanyRulesController::JudgeModeDisplay(const QString &mode)
{
    if (mode == QStringLiteral("JingQue"))
        return QStringLiteral("精确模式");
    if (mode == QStringLiteral("BaoPiao"))
        return QStringLiteral("包票模式");
    if (mode == QStringLiteral("GuDing"))
        return QStringLiteral("固定模式");
    // An unknown or empty code is shown as it is stored.
    return mode;
}

// The selection is released before the filter changes; otherwise rows hidden by the new text would
// stay selected and the next mark would change them unseen. The text is kept in FSearch because
// every later Reload filters by it again.
void TAreaCompanyRulesController::Search(const QString &text)
{
    Close();
    FSearch = text.trimmed();
    Reload();
}

void TAreaCompanyRulesController::Reload()
{
    TDbConnection &db = FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
    TAqApi q(db);
    QString sql = QStringLiteral("SELECT top_area_id,top_target_id,top_state,top_city,top_district,top_zip,"
                                 "top_company_names,top_admin_memo,top_judge_mode,top_rural_company,top_lock_uid,"
                                 "top_xuanzhong FROM top_area");
    if (!FSearch.isEmpty())
        sql += QStringLiteral(" WHERE top_state LIKE :text OR top_city LIKE :text2 OR top_district LIKE :text3");
    q.SetSql(sql + QStringLiteral(" ORDER BY top_area_id"));
    if (!FSearch.isEmpty()) {
        // The text may stand anywhere in the name: "海" is bound as "%海%" and finds 上海 as well as
        // 青海省.
        const QString like = u'%' + FSearch + u'%';
        q.Bind(":text", like).Bind(":text2", like).Bind(":text3", like);
    }
    q.Open();
    FRows.clear();
    for (; !q.Eof(); q.Next()) {
        TDataSet &r = q.Data();
        // Filled by position: the order of the SELECT columns must match the order of the fields
        // in TAreaRuleRow. Most are strings, so a swap would still compile.
        FRows.push_back({r.Field(0).AsInt64(), r.Field(1).AsString(), r.Field(2).AsString(), r.Field(3).AsString(),
                         r.Field(4).AsString(), r.Field(5).AsString(), r.Field(6).AsString(), r.Field(7).AsString(),
                         r.Field(8).AsString(), r.Field(9).AsString(), r.Field(10).AsString(),
                         r.Field(11).AsInteger() != 0});
    }
}

// Judged from the loaded rows, so a lock another user has taken since the last Reload is not seen
// here.
bool TAreaCompanyRulesController::HeldByOther(int row) const
{
    return TickedRowHeldByOther(FRows, row, FApi.UserId());
}

void TAreaCompanyRulesController::Toggle(int row)
{
    if (ToggleTickedRow(FApi, FPrompts, FRows, row))
        Reload();
}

void TAreaCompanyRulesController::SelectShown(bool select)
{
    // The empty list with the last argument true stands for the rows shown; SelectRows gives row
    // numbers and leaves that argument at its default.
    TickShownRows(FApi, FRows, {}, select, true);
    Reload();
}

void TAreaCompanyRulesController::SelectRows(const QList<int> &rows, bool select)
{
    TickShownRows(FApi, FRows, rows, select);
    Reload();
}

// Releases the selection in the table only. FRows keeps its old Selected flags until the caller
// reloads.
void TAreaCompanyRulesController::Close()
{
    FApi.MyUnXuanZhongAll();
}

QStringList TAreaCompanyRulesController::CourierNames()
{
    TDbConnection &db = FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
    TAqApi q(db);
    // Disabled templates are offered too, as top_company_enabled is not tested. The id settles the
    // order among equal precedences.
    q.SetSql(QStringLiteral("SELECT top_company_name FROM top_logistics_company ORDER BY top_company_precedence,"
                            "top_logistics_company_id"))
        .Open();
    QStringList names;
    for (; !q.Eof(); q.Next())
        names << q.Data().Field(0).AsString();
    return names;
}

// Spaces inside a name go as well, both the plain one and the ideographic U+3000, and full-width
// commas become plain ones last: "A B ， C" gives "AB,C". Empty input gives an empty string.
QString TAreaCompanyRulesController::CleanNames(const QString &typed)
{
    QString names = typed.trimmed();
    names.remove(u' ');
    names.remove(QChar(0x3000));
    names.replace(QStringLiteral("，"), QStringLiteral(","));
    return names;
}

const QStringList &TAreaCompanyRulesController::Provinces()
{
    // These spellings go unchanged to the by-province calls, and the dialogs' ticks are compared
    // with them exactly: 北京 stands without a suffix, 河北省 with one.
    static const QStringList list = QStringLiteral(
        "北京,天津,河北省,山西省,内蒙古自治区,辽宁省,吉林省,黑龙江省,上海,江苏省,浙江省,安徽省,福建省,江西省,山东省,"
        "河南省,湖北省,湖南省,广东省,广西壮族自治区,海南省,重庆,四川省,贵州省,云南省,西藏自治区,陕西省,甘肃省,青海省,"
        "宁夏回族自治区,新疆维吾尔自治区,台湾省,香港特别行政区,澳门特别行政区,海外").split(u',');
    return list;
}

// Asks the database rather than FRows, and tells the user itself when nothing is selected, so
// callers just return false.
bool TAreaCompanyRulesController::NeedSelection()
{
    if (FApi.MyCheckXuanZhongExist())
        return true;
    FPrompts.Inform(NoSelection);
    return false;
}

bool TAreaCompanyRulesController::MarkCompanyNames(const QString &typed)
{
    if (!NeedSelection())
        return false;
    // The mark finds its rows by their selection, so it must run before Close releases them. The
    // names are not checked: an empty text is passed on as an empty string.
    FApi.MarkCompanyNamesByXuanzhongTrue(CleanNames(typed));
    Close();
    Reload();
    FPrompts.Inform(AreaRulesDone);
    return true;
}

bool TAreaCompanyRulesController::MarkJudgeMode(const QString &mode)
{
    if (!NeedSelection())
        return false;
    // Tested after the selection, so a user who lacks both is told about the selection first.
    if (!AreaRulesModes().contains(mode)) {
        FPrompts.Inform(AreaRulesNoMode);
        return false;
    }
    FApi.MarkJudgeModeByXuanTrue(mode);
    Close();
    // Unlike the other marks, success is not announced; the reloaded rows are the only sign of it.
    Reload();
    return true;
}

bool TAreaCompanyRulesController::MarkCompanyNamesJudgeMode(const QString &typed, const QString &mode)
{
    if (!NeedSelection())
        return false;
    if (!AreaRulesModes().contains(mode)) {
        FPrompts.Inform(AreaRulesNoMode);
        return false;
    }
    FApi.MarkCompanyNamesJudgeModeByXuanTrue(CleanNames(typed), mode);
    Close();
    Reload();
    FPrompts.Inform(AreaRulesDone);
    return true;
}

// Works on whole provinces, so it neither needs the user's selection nor releases it.
bool TAreaCompanyRulesController::MarkByProvinces(const QStringList &provinces, const QString &typed,
                                                  const QString &mode)
{
    if (!AreaRulesModes().contains(mode)) {
        FPrompts.Inform(AreaRulesNoMode);
        return false;
    }
    // The names are cleaned as the other dialogs clean them: a full-width comma kept here would make the
    // assignment read two couriers as one name.
    const QString names = CleanNames(typed);
    int ticked = 0;
    // Runs over the known list instead of the argument, so a province given twice is written once
    // and an unknown name is skipped: {北京, 北京, X} gives ticked = 1.
    for (const QString &province : Provinces())
        if (provinces.contains(province)) {
            FApi.MarkCompanyNamesJudgeModeByState(province, names, mode);
            ++ticked;
        }
    // Reached with 0 only when no call was made, so refusing here leaves the table unchanged.
    if (ticked == 0) {
        FPrompts.Inform(AreaRulesNoProvince);
        return false;
    }
    Reload();
    FPrompts.Inform(AreaRulesDone);
    return true;
}

bool TAreaCompanyRulesController::MarkRuralCompany(const QString &name)
{
    if (!NeedSelection())
        return false;
    // Only trimmed, not passed through CleanNames: spaces and commas inside the name are kept.
    FApi.MarkRuralCompanyBySelectEd(name.trimmed());
    Close();
    Reload();
    FPrompts.Inform(AreaRulesDone);
    return true;
}

TAreaCompanyRulesController::TProvinceMark TAreaCompanyRulesController::MarkRuralByProvinces(const QStringList &provinces,
                                                                                            const QString &name)
{
    int ticked = 0;
    for (const QString &province : Provinces())
        if (provinces.contains(province)) {
            FApi.MarkRuralCompanyByState(province, name.trimmed());
            ++ticked;
        }
    if (ticked == 0) {
        FPrompts.Inform(AreaRulesNoProvince);
        return TProvinceMark::Refused;
    }
    Reload();
    // The rows are already written at this point. The answer only decides whether the dialog
    // clears its ticks.
    return FPrompts.Ask(RuralByProvinceCaption, QStringLiteral("操作成功,是否自动取消上方勾选的省份,以便设置其它省份"))
               ? TProvinceMark::ClearTicks
               : TProvinceMark::KeepTicks;
}

// Writes the whole table in id order, whatever the search text currently shows.
bool TAreaCompanyRulesController::Export(QString fileName)
{
    if (fileName.isEmpty())
        fileName = FPrompts.SaveFileName(FileFilter);
    if (fileName.isEmpty()) {
        FPrompts.Inform(QStringLiteral("导出失败"));
        return false;
    }
    const bool withZip = FWindow == TAreaRulesWindow::DefaultCouriers;
    TDbConnection &db = FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
    TAqApi q(db);
    q.SetSql(QStringLiteral("SELECT ") + AreaRulesMembers().join(u',') + QStringLiteral(" FROM top_area ORDER BY top_area_id"))
        .Open();
    TJson rows = TJson::Array();
    for (; !q.Eof(); q.Next()) {
        TJson row = TJson::Object();
        for (const QString &member : AreaRulesMembers()) {
            // The rural window leaves the postcode out of the file altogether instead of writing
            // it empty; Import tells the two apart.
            if (member == QStringLiteral("top_zip") && !withZip)
                continue;
            // The selection flag becomes a JSON boolean, all other members become strings.
            if (member == QStringLiteral("top_xuanzhong"))
                row.Add(member, TJson(q.FieldByName(member).AsInteger() != 0));
            else
                row.Add(member, q.FieldByName(member).AsString());
        }
        rows.Add(row);
    }
    if (!WriteRuleFile(FPrompts, fileName, rows))
        return false;
    FPrompts.Inform(QStringLiteral("导出成功"));
    return true;
}

bool TAreaCompanyRulesController::Import(QString fileName)
{
    if (fileName.isEmpty())
        fileName = FPrompts.OpenFileName(FileFilter);
    if (fileName.isEmpty()) {
        FPrompts.Inform(QStringLiteral("导入失败"));
        return false;
    }
    // Every entry is checked before a row is replaced.
    const std::optional<TJson> rows = ReadRuleFile(FPrompts, fileName, [](const TJson &row) -> QString {
        // The target id is required because it is the key by which the old postcode and top_alias
        // are found again.
        const QString target = row.ValueByName(QStringLiteral("top_target_id")).trimmed();
        if (target.isEmpty())
            return QStringLiteral("缺少 top_target_id");
        // A missing or empty mode passes; only a non-empty one outside the three codes is refused.
        const QString mode = row.ValueByName(QStringLiteral("top_judge_mode"));
        if (!mode.isEmpty() && !AreaRulesModes().contains(mode))
            return QStringLiteral("识别模式 %1 无效").arg(mode);
        return QString();
    });
    if (!rows)
        return false;
    TDbConnection &db = FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
    // Delete and inserts share one transaction, so a failure in between does not leave the table
    // empty or half filled.
    TDbTransaction::Run(db, [&] {
        // A member the file does not carry (the rural window writes no postcode) keeps the row's value.
        TAqApi old(db);
        // Must be read before the DELETE below. Only the postcode and top_alias are carried over;
        // the file never holds top_alias, and a row whose target id is not in the file is gone
        // after the import.
        old.SetSql(QStringLiteral("SELECT top_target_id,top_zip,top_alias FROM top_area")).Open();
        QHash<QString, std::pair<QString, QString>> kept;
        for (; !old.Eof(); old.Next())
            kept.insert(old.Data().Field(0).AsString(), {old.Data().Field(1).AsString(), old.Data().Field(2).AsString()});
        TAqApi clear(db);
        clear.SetSql(QStringLiteral("DELETE FROM top_area")).ExecSql();
        for (int i = 0; i < rows->Count(); ++i) {
            const TJson &row = (*rows)[i];
            const auto member = [&](const char *name) { return row.ValueByName(QString::fromLatin1(name)); };
            const QString target = member("top_target_id").trimmed();
            // A target id that the old table did not have gives two empty strings.
            const auto previous = kept.value(target);
            // Presence decides, not content. With an old postcode of "100000", a file without
            // top_zip keeps "100000", while one with an empty top_zip clears it.
            const QString zip = row.Find(QStringLiteral("top_zip")) ? member("top_zip") : previous.first;
            const int xuanzhong = RuleFileFlag(row, QStringLiteral("top_xuanzhong")) ? 1 : 0;
            // The arguments go by position and nearly all are strings: the target id comes after
            // the district here, not first as in the file.
            FApi.Insert(xuanzhong, member("top_state"), member("top_city"), member("top_district"), target, zip,
                        member("top_company_names"), member("top_judge_mode"), member("top_admin_memo"),
                        member("top_rural_company"), member("top_ems_gekou"), member("top_ems_kind"),
                        member("top_ems_code"), previous.second);
        }
    });
    // Reads again with the search text still set, so imported rows outside it are not shown.
    Reload();
    FPrompts.Inform(QStringLiteral("导入成功"));
    return true;
}

// --- 软件自动识别设置

TCompanyEnabledPrecedenceController::TCompanyEnabledPrecedenceController(TDbConnection *connection)
    : FConnection(connection)
{
}

TDbConnection &TCompanyEnabledPrecedenceController::Conn() const
{
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

void TCompanyEnabledPrecedenceController::Open()
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_logistics_company_id,top_company_name,top_company_id,top_company_code,"
                            "top_template_name,top_company_short_name,top_template_code,top_company_enabled,"
                            "top_company_precedence,top_judge_mode FROM top_logistics_company "
                            "ORDER BY top_company_precedence,top_logistics_company_id"))
        .Open();
    FRows.clear();
    for (; !q.Eof(); q.Next()) {
        TDataSet &r = q.Data();
        // By position as well: the SELECT order must match the fields of TCompanyPrecedenceRow.
        FRows.push_back({r.Field(0).AsInt64(), r.Field(1).AsString(), r.Field(2).AsString(), r.Field(3).AsString(),
                         r.Field(4).AsString(), r.Field(5).AsString(), r.Field(6).AsString(), r.Field(7).AsInteger() != 0,
                         r.Field(8).AsInteger(), r.Field(9).AsString()});
    }
}

// The row number is an index into FRows as last read by Open. False means only that it was out of
// range, in which case nothing is written or signalled.
bool TCompanyEnabledPrecedenceController::Update(int row, const QString &column, const QVariant &value)
{
    if (row < 0 || row >= int(FRows.size()))
        return false;
    TAqApi q(Conn());
    // A column name cannot be bound as a parameter, so it is joined into the SQL. It must stay a
    // literal from the callers here and never come from input.
    q.SetSql(QStringLiteral("UPDATE top_logistics_company SET ") + column +
             QStringLiteral(" = :value WHERE top_logistics_company_id = :id"))
        .Bind(":value", value)
        .Bind(":id", FRows[size_t(row)].Id)
        .ExecSql();
    // The template list other windows keep is read again.
    Workers().Signal(QStringLiteral("Template.Logistics.Changed"));
    return true;
}

bool TCompanyEnabledPrecedenceController::SetEnabled(int row, bool enabled)
{
    if (!Update(row, QStringLiteral("top_company_enabled"), enabled ? 1 : 0))
        return false;
    // Changed only after the stored update; the true from Update also proves that the index is
    // valid.
    FRows[size_t(row)].Enabled = enabled;
    return true;
}

bool TCompanyEnabledPrecedenceController::SetPrecedence(int row, int precedence)
{
    if (!Update(row, QStringLiteral("top_company_precedence"), precedence))
        return false;
    // The row keeps its place in FRows; the new order appears with the next Open.
    FRows[size_t(row)].Precedence = precedence;
    return true;
}

// Takes the display name or the code and stores the code: "包票模式" becomes "BaoPiao". "GuDing",
// which the area rules accept, is refused here like any other text, before the database is
// touched.
bool TCompanyEnabledPrecedenceController::SetJudgeMode(int row, const QString &mode)
{
    QString value = mode;
    if (mode == QStringLiteral("精确模式"))
        value = QStringLiteral("JingQue");
    else if (mode == QStringLiteral("包票模式"))
        value = QStringLiteral("BaoPiao");
    if (value != QStringLiteral("JingQue") && value != QStringLiteral("BaoPiao"))
        return false;
    if (!Update(row, QStringLiteral("top_judge_mode"), value))
        return false;
    FRows[size_t(row)].JudgeMode = value;
    return true;
}
