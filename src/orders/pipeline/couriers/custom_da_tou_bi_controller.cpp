/*
 * Maintains one courier's area rows and their print values in top_logistics_partner. The rows are
 * held as a snapshot in FRows, and row arguments are indexes into it; commands write to the
 * database and then reload the snapshot with the current search text. The user's ticks live in the
 * database as locks, which the batch commands consume and then release. Export and import move the
 * courier's whole row set through a JSON rule file. A second, database-free controller edits the
 * keyword pairs of a single row, which are stored as "keyword=code" joined by semicolons.
 */
#include "orders/pipeline/couriers/custom_da_tou_bi_controller.h"
#include "orders/pipeline/ticked_rows.h"

#include "data/client_dm.h"
#include "data/query/aq_api.h"
#include "orders/pipeline/pipeline_prompts.h"
#include "orders/pipeline/couriers/rule_file.h"

namespace {

const QString DaTouBiDone = QStringLiteral("操作成功");

// These names serve both as the SELECT list and as the JSON keys of an export. Import reads the
// same keys, so a column added here also has to be passed to the Insert there.
const QStringList &DaTouBiMembers()
{
    static const QStringList members{
        QStringLiteral("top_company_code"), QStringLiteral("top_company_name"), QStringLiteral("top_target_id"),
        QStringLiteral("top_cover_remark"), QStringLiteral("top_uncover_remark"), QStringLiteral("top_state"),
        QStringLiteral("top_city"), QStringLiteral("top_district"), QStringLiteral("top_datoubi"),
        QStringLiteral("top_xuanzhong"), QStringLiteral("top_key_value"), QStringLiteral("top_zhandian")};
    return members;
}

// The equals sign parts keyword from code and the semicolon parts the pairs, so neither may occur
// inside a value or the stored text would split differently.
bool DaTouBiHasSeparator(const QString &text)
{
    return text.contains(u'=') || text.contains(u';');
}

} // namespace

TCustomDaTouBiController::TCustomDaTouBiController(IPipelinePrompts &prompts, const QString &companyCode,
                                                   const QString &companyName, TDbConnection *connection)
    : FPrompts(prompts), FCompanyCode(companyCode), FCompanyName(companyName), FConnection(connection),
      FApi(connection)
{
}

// Gives this class's own queries the main connection when none was passed in.
TDbConnection &TCustomDaTouBiController::Conn() const
{
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

// Ticks are released before the reload so that the fresh snapshot no longer shows them. Text of
// blanks alone is trimmed to nothing and lists the courier's whole set.
void TCustomDaTouBiController::Search(const QString &text)
{
    Close();
    FSearch = text.trimmed();
    Reload();
}

// Replaces the snapshot using the stored search text. Indexes and references taken from Rows()
// before this call must not be used after it.
void TCustomDaTouBiController::Reload()
{
    TAqApi q(Conn());
    QString sql = QStringLiteral("SELECT top_logistics_partner_id,top_target_id,top_state,top_city,top_district,"
                                 "top_datoubi,top_key_value,top_zhandian,top_lock_uid FROM top_logistics_partner "
                                 "WHERE top_company_code = :code");
    // The brackets keep the OR terms together; without them a match on city, district or code
    // would bring in rows of other couriers.
    if (!FSearch.isEmpty())
        sql += QStringLiteral(" AND (top_state LIKE :t1 OR top_city LIKE :t2 OR top_district LIKE :t3 OR "
                              "top_datoubi LIKE :t4)");
    q.SetSql(sql + QStringLiteral(" ORDER BY top_logistics_partner_id")).Bind(":code", FCompanyCode);
    if (!FSearch.isEmpty()) {
        // A search for "杭" becomes "%杭%" and so matches anywhere in the column. Each of the four
        // placeholders has its own name and is bound separately.
        const QString like = u'%' + FSearch + u'%';
        q.Bind(":t1", like).Bind(":t2", like).Bind(":t3", like).Bind(":t4", like);
    }
    q.Open();
    FRows.clear();
    for (; !q.Eof(); q.Next()) {
        TDataSet &r = q.Data();
        // Positional: the SELECT list, these fields and the members of TPartnerRow share one order
        // and have to be changed together.
        FRows.push_back({r.Field(0).AsInt64(), r.Field(1).AsString(), r.Field(2).AsString(), r.Field(3).AsString(),
                         r.Field(4).AsString(), r.Field(5).AsString(), r.Field(6).AsString(), r.Field(7).AsString(),
                         r.Field(8).AsString()});
    }
}

bool TCustomDaTouBiController::HeldByOther(int row) const
{
    return TickedRowHeldByOther(FRows, row, FApi.UserId());
}

// The snapshot is read again only if the helper reports true; otherwise the rows stay as they
// were.
void TCustomDaTouBiController::Toggle(int row)
{
    if (ToggleTickedRow(FApi, FPrompts, FRows, row))
        Reload();
}

// Works on the snapshot, so rows hidden by the current search are not among those handed over.
void TCustomDaTouBiController::SelectShown(bool select)
{
    TickShownRows(FApi, FRows, {}, select, true);
    Reload();
}

void TCustomDaTouBiController::Close()
{
    FApi.MyUnXuanZhongAll();
}

// Addresses the row by target id and courier code, not by its own id. An index outside the
// snapshot is ignored, which covers a grid without a current row.
void TCustomDaTouBiController::SetDaTouBi(int row, const QString &code)
{
    if (row < 0 || row >= int(FRows.size()))
        return;
    FApi.MarkDaTouBiByTargetIdCompanyCode(code, FRows[size_t(row)].TargetId, FCompanyCode);
    Reload();
}

// Unlike the sorting code and the keywords, the station is written by the row's primary key, so
// exactly the chosen row changes.
void TCustomDaTouBiController::SetZhanDian(int row, const QString &station)
{
    if (row < 0 || row >= int(FRows.size()))
        return;
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_logistics_partner SET top_zhandian = :station WHERE top_logistics_partner_id = :id"))
        .Bind(":station", station)
        .Bind(":id", FRows[size_t(row)].Id)
        .ExecSql();
    Reload();
}

void TCustomDaTouBiController::SetKeyValue(int row, const QString &keyValue)
{
    if (row < 0 || row >= int(FRows.size()))
        return;
    FApi.MarkKeyValueByTargetIdCompanyCode(keyValue, FRows[size_t(row)].TargetId, FCompanyCode);
    Reload();
}

// Guards the batch commands: without a tick it tells the user and answers false, and the caller
// stops before writing.
bool TCustomDaTouBiController::NeedSelection()
{
    if (FApi.MyCheckXuanZhongExist())
        return true;
    FPrompts.Inform(NoSelection);
    return false;
}

// The order matters: the write works on the ticked rows, Close then releases the ticks, and the
// reload picks up both changes.
bool TCustomDaTouBiController::BatchDaTouBi(const QString &code)
{
    if (!NeedSelection())
        return false;
    FApi.MarkDaTouBiByXuanTrue(code);
    Close();
    Reload();
    FPrompts.Inform(DaTouBiDone);
    return true;
}

bool TCustomDaTouBiController::BatchZhanDian(const QString &station)
{
    if (!NeedSelection())
        return false;
    FApi.MarkZhanDianByXuanTrue(station);
    Close();
    Reload();
    FPrompts.Inform(DaTouBiDone);
    return true;
}

// Builds the code from the address parts. 浙江省, 金华市, 义乌市 belongs to group 2, and its choice 3 gives
// "浙江省 义乌市"; 浙江省, 杭州市, 西湖区 belongs to group 1, where choice 3 gives "杭州市 西湖区". A choice of 0, or
// one outside the group's range, gives an empty string.
QString TCustomDaTouBiController::SmartCode(const QString &state, const QString &city, const QString &district,
                                            int group1Choice, int group2Choice)
{
    // The last character of the district alone decides the group, so an empty district falls into
    // group 1.
    const bool secondGroup = district.endsWith(u'市') || district.endsWith(u'县') || district.endsWith(u'旗');
    const auto join = [](std::initializer_list<QString> parts) { return QStringList(parts).join(u' '); };
    if (!secondGroup) {
        switch (group1Choice) {
        case 1: return join({state, city, district});
        case 2: return join({state, city});
        case 3: return join({city, district});
        case 4: return city;
        default: return QString();
        }
    }
    switch (group2Choice) {
    case 1: return join({state, city, district});
    case 2: return join({state, city});
    case 3: return join({state, district});
    case 4: return join({city, district});
    case 5: return district;
    default: return QString();
    }
}

// Fills in codes row by row and releases the selection at the end. Progress counts the rows
// visited, while the return value counts the rows written.
int TCustomDaTouBiController::SmartDaTouBi(int group1Choice, int group2Choice,
                                           const std::function<void(int done, int count)> &progress)
{
    if (!NeedSelection())
        return 0;
    TAqApi rows(Conn());
    // Restricting the query to empty codes protects values entered earlier: a ticked row that
    // already has a code is left as it is.
    rows.SetSql(QStringLiteral("SELECT top_logistics_partner_id,top_state,top_city,top_district FROM top_logistics_partner "
                               "WHERE top_company_code = :code AND top_lock_uid = :uid AND top_datoubi = '' "
                               "ORDER BY top_logistics_partner_id"))
        .Bind(":code", FCompanyCode)
        .Bind(":uid", FApi.UserId())
        .Open();
    TAqApi update(Conn());
    // Set up once and bound anew for each row that gets a code.
    update.SetSql(QStringLiteral("UPDATE top_logistics_partner SET top_datoubi = :code WHERE top_logistics_partner_id = :id"));
    const int count = rows.RecordCount();
    int done = 0;
    int written = 0;
    for (; !rows.Eof(); rows.Next()) {
        TDataSet &r = rows.Data();
        const QString code = SmartCode(r.Field(1).AsString(), r.Field(2).AsString(), r.Field(3).AsString(),
                                       group1Choice, group2Choice);
        // An empty code means the row's group was switched off. With ten rows, four of them in
        // such a group, progress still reaches 10 of 10 and the answer is 6.
        if (!code.isEmpty()) {
            update.Bind(":code", code).Bind(":id", r.Field(0).AsInt64()).ExecSql();
            ++written;
        }
        if (progress)
            progress(++done, count);
    }
    Close();
    Reload();
    FPrompts.Inform(QStringLiteral("操作完成"));
    return written;
}

// Writes the courier's full set, regardless of search text and ticks. Cancelling the file dialog
// is reported as a failed export.
bool TCustomDaTouBiController::Export(QString fileName)
{
    if (fileName.isEmpty())
        fileName = FPrompts.SaveFileName(FileFilter);
    if (fileName.isEmpty()) {
        FPrompts.Inform(QStringLiteral("导出失败"));
        return false;
    }
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT ") + DaTouBiMembers().join(u',') +
             QStringLiteral(" FROM top_logistics_partner WHERE top_company_code = :code ORDER BY top_logistics_partner_id"))
        .Bind(":code", FCompanyCode)
        .Open();
    TJson rows = TJson::Array();
    for (; !q.Eof(); q.Next()) {
        TJson row = TJson::Object();
        for (const QString &member : DaTouBiMembers()) {
            // The flag is stored as a JSON boolean, the other columns as strings.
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

// Nothing is deleted until the file has been read and its rows checked; a cancelled dialog or a
// rejected file leaves the table untouched.
bool TCustomDaTouBiController::Import(QString fileName)
{
    if (fileName.isEmpty())
        fileName = FPrompts.OpenFileName(FileFilter);
    if (fileName.isEmpty()) {
        FPrompts.Inform(QStringLiteral("导入失败"));
        return false;
    }
    // Called to check a row: the returned text says what is wrong with it, and an empty string
    // accepts it.
    const std::optional<TJson> rows = ReadRuleFile(FPrompts, fileName, [this](const TJson &row) -> QString {
        if (row.ValueByName(QStringLiteral("top_target_id")).trimmed().isEmpty())
            return QStringLiteral("缺少 top_target_id");
        // The import replaces this courier's rows: a file of another courier would wipe them and store its
        // own under that courier's code.
        const QString code = row.ValueByName(QStringLiteral("top_company_code")).trimmed();
        // Case is ignored, and a row without a code passes because it is stored under the current
        // courier anyway.
        if (!code.isEmpty() && code.compare(FCompanyCode, Qt::CaseInsensitive) != 0)
            return QStringLiteral("属于快递 %1，不是当前快递 %2 的设置").arg(code, FCompanyCode);
        // The pairs must split back into keyword and code.
        const QString pairs = row.ValueByName(QStringLiteral("top_key_value"));
        // "学校=A1;工厂=B2" passes. "学校" has no equals sign and "学校=A=1" has two, so both are refused,
        // while empty pieces from doubled semicolons are skipped.
        for (const QString &pair : pairs.split(u';', Qt::SkipEmptyParts))
            if (pair.count(u'=') != 1)
                return QStringLiteral("关键词 %1 无效").arg(pair);
        return QString();
    });
    if (!rows)
        return false;
    TDbConnection &db = Conn();
    // Deleting and inserting share one transaction, so the old set is given up only together with
    // the arrival of the new one.
    TDbTransaction::Run(db, [&] {
        TAqApi clear(db);
        clear.SetSql(QStringLiteral("DELETE FROM top_logistics_partner WHERE top_company_code = :code"))
            .Bind(":code", FCompanyCode)
            .ExecSql();
        for (int i = 0; i < rows->Count(); ++i) {
            const TJson &row = (*rows)[i];
            const auto member = [&](const char *name) { return row.ValueByName(QString::fromLatin1(name)); };
            // A row without its courier's code is this courier's.
            FApi.Insert(FCompanyCode, member("top_company_name"), member("top_target_id").trimmed(),
                        member("top_cover_remark"), member("top_uncover_remark"), member("top_state"),
                        member("top_city"), member("top_district"), member("top_datoubi"),
                        RuleFileFlag(row, QStringLiteral("top_xuanzhong")) ? 1 : 0, member("top_key_value"),
                        member("top_zhandian"));
        }
    });
    // The search text is still in force, so imported rows that do not match it stay out of the
    // snapshot.
    Reload();
    FPrompts.Inform(QStringLiteral("导入成功"));
    return true;
}

// --- the keyword dialog

TDaTouBiKeyValueController::TDaTouBiKeyValueController(IPipelinePrompts &prompts, const TPartnerRow &row)
    : FPrompts(prompts), FRow(row)
{
    // Splits at the first equals sign: "学校=A1;工厂=B2" becomes two pairs, and "=A1" a pair with an
    // empty keyword. A piece without the sign is dropped and will be missing from Joined().
    for (const QString &pair : row.KeyValue.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype at = pair.indexOf(u'=');
        if (at >= 0)
            FPairs.emplace_back(pair.left(at), pair.mid(at + 1));
    }
}

QString TDaTouBiKeyValueController::Place() const
{
    return QStringLiteral("当前设置的位置为：") + FRow.State + u' ' + FRow.City + u' ' + FRow.District;
}

// One line per pair in the same order, so a list row can be passed straight to Edit or Remove.
QStringList TDaTouBiKeyValueController::Lines() const
{
    QStringList lines;
    for (const auto &[keyword, code] : FPairs)
        lines << keyword + QStringLiteral(" ==========>> ") + code;
    return lines;
}

// Values are trimmed before the check. A refusal leaves the editing state alone, so the corrected
// input still replaces the line being edited.
bool TDaTouBiKeyValueController::Add(const QString &keyword, const QString &code)
{
    const QString k = keyword.trimmed();
    const QString c = code.trimmed();
    if (DaTouBiHasSeparator(k) || DaTouBiHasSeparator(c)) {
        FPrompts.Inform(QStringLiteral("输入的内容中不能包含等号(=)和分号(;)"));
        return false;
    }
    if (FEditing >= 0 && FEditing < int(FPairs.size()))
        FPairs[size_t(FEditing)] = {k, c};
    else
        FPairs.emplace_back(k, c);
    FEditing = -1;
    return true;
}

// Remembers the line so that the next successful Add overwrites it instead of appending. An
// invalid line changes neither the outputs nor the editing state.
void TDaTouBiKeyValueController::Edit(int line, QString &keyword, QString &code)
{
    if (line < 0 || line >= int(FPairs.size()))
        return;
    keyword = FPairs[size_t(line)].first;
    code = FPairs[size_t(line)].second;
    FEditing = line;
}

void TDaTouBiKeyValueController::Remove(int line)
{
    if (line < 0 || line >= int(FPairs.size()))
        return;
    FPairs.erase(FPairs.begin() + line);
    FEditing = -1;
}

// The inverse of the constructor's split. Pairs empty on both sides are left out, so they do not
// turn into a bare equals sign.
QString TDaTouBiKeyValueController::Joined() const
{
    QStringList pairs;
    for (const auto &[keyword, code] : FPairs)
        if (!keyword.isEmpty() || !code.isEmpty())
            pairs << keyword + u'=' + code;
    return pairs.join(u';');
}
