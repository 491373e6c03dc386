/*
 * Runs the list of keyword rules, the dialog that adds or edits one, and the batch entry of many.
 * The list controller reads rules from the grid model by row, changes them through FApi and then
 * refreshes the model, which also holds the cursor. The two dialog controllers check their fields
 * in Ok and write only when the checks pass; neither reloads the grid. Questions, file names and
 * messages go through IPipelinePrompts.
 */
#include "orders/pipeline/audit/physical_key_show_controller.h"

#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "orders/pipeline/pipeline_prompts.h"
#include "platform/areas/area_item.h"
#include "runtime/json.h"

#include <QFile>
#include <QRegularExpression>


namespace {

const QString Done = QStringLiteral("操作成功");

// A row outside the model gives a default rule, and callers take Id 0 as "no rule here".
TPhysicalKeyRule RuleAt(const TGridModel &model, int row)
{
    TPhysicalKeyRule rule;
    if (row < 0 || row >= model.rowCount())
        return rule;
    rule.Id = model.Value(row, QStringLiteral("top_physical_key_id")).toLongLong();
    rule.Field = model.Value(row, QStringLiteral("top_field")).toString();
    rule.Key = model.Value(row, QStringLiteral("top_key")).toString();
    rule.Memo = model.Value(row, QStringLiteral("top_exception_memo")).toString();
    return rule;
}

} // namespace

TPhysicalKeyShowController::TPhysicalKeyShowController(IPipelinePrompts &prompts, TDbConnection *connection)
    : FPrompts(prompts), FConnection(connection), FApi(connection)
{
}

TGridModel &TPhysicalKeyShowController::Model() const
{
    return *TfrmClientDm::Instance().GridModel(TTableNameEnum::top_physical_key);
}

void TPhysicalKeyShowController::Open()
{
    FApi.ShowRules();
}

void TPhysicalKeyShowController::Search(const QString &text)
{
    FApi.ShowRules(text);
}

TPhysicalKeyRule TPhysicalKeyShowController::Current() const
{
    const TGridModel &model = Model();
    return RuleAt(model, model.CurrentRow());
}

int TPhysicalKeyShowController::CurrentRow() const
{
    return Model().CurrentRow();
}

void TPhysicalKeyShowController::SetCurrentRow(int row)
{
    Model().SetCurrentRow(row);
}

bool TPhysicalKeyShowController::CanMoveUp() const
{
    return CurrentRow() > 0;
}

bool TPhysicalKeyShowController::CanMoveDown() const
{
    const TGridModel &model = Model();
    const int row = model.CurrentRow();
    // The model may hold only part of the rows. With 50 loaded and the cursor on row 49 the first
    // test fails, but a move is still possible if more can be fetched.
    return row >= 0 && (row < model.rowCount() - 1 || model.canFetchMore(QModelIndex()));
}

void TPhysicalKeyShowController::Reload(int row)
{
    TGridModel &model = Model();
    model.Reload();
    // Keeps the cursor on a row that exists: after deleting row 4 of 5, four rows remain and the
    // cursor goes to 3. An empty list asks for row 0.
    model.SetCurrentRow(std::max(0, std::min(row, model.rowCount() - 1)));
}

// Order matters to the audit, where the matching rule applied last gives an order its reason. Step
// is -1 or 1, and the current rule is swapped with that neighbour.
void TPhysicalKeyShowController::Move(int step)
{
    if (step < 0 ? !CanMoveUp() : !CanMoveDown())
        return;
    TGridModel &model = Model();
    const int row = model.CurrentRow();
    // The neighbour below may not be loaded yet, so it is fetched before both rules are read. If
    // it is still missing, its Id is 0 and nothing is swapped.
    if (row + step >= model.rowCount())
        model.fetchMore(QModelIndex());
    const TPhysicalKeyRule a = RuleAt(model, row);
    const TPhysicalKeyRule b = RuleAt(model, row + step);
    if (a.Id == 0 || b.Id == 0)
        return;
    FApi.SwapRules(a.Id, b.Id);
    // The moved rule now stands on its neighbour's row; the cursor goes with it.
    Reload(row + step);
}

void TPhysicalKeyShowController::MoveUp()
{
    Move(-1);
}

void TPhysicalKeyShowController::MoveDown()
{
    Move(1);
}

void TPhysicalKeyShowController::Delete()
{
    const TPhysicalKeyRule rule = Current();
    if (rule.Id == 0 || !FPrompts.Ask(QStringLiteral("提示"), QStringLiteral("是否确定删除此记录")))
        return;
    // The row is taken before the delete, so that Reload lands on the rule that moved up into its
    // place.
    const int row = CurrentRow();
    FApi.DeleteById(rule.Id);
    Reload(row);
}

void TPhysicalKeyShowController::Clear()
{
    if (!FPrompts.Ask(QStringLiteral("提示"), QStringLiteral("是否确认清空？")))
        return;
    FApi.MyClearTable();
    Open();
    FPrompts.Inform(Done);
}

bool TPhysicalKeyShowController::Export(QString fileName)
{
    if (fileName.isEmpty())
        fileName = FPrompts.SaveFileName(FileFilter);
    if (fileName.isEmpty())
        return false;
    // "rules" becomes "rules.txt", while "rules.TXT" stays as it is.
    if (!fileName.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
        fileName += QStringLiteral(".txt");
    Open();
    TJson rules = TJson::Array();
    // The id is left out, as Import inserts each entry as a new rule.
    for (const TPhysicalKeyRule &rule : FApi.Rules()) {
        TJson entry = TJson::Object();
        entry.Add("top_field", rule.Field);
        entry.Add("top_key", rule.Key);
        entry.Add("top_exception_memo", rule.Memo);
        rules.Add(entry);
    }
    // The UTF-8 byte order mark lets text editors recognise the encoding; Import strips it again
    // before parsing.
    const QByteArray out = QByteArray("\xEF\xBB\xBF") + rules.ToString(true).toUtf8();
    if (!WriteFileOrTell(FPrompts, fileName, out))
        return false;
    FPrompts.Inform(QStringLiteral("导出成功"));
    return true;
}

bool TPhysicalKeyShowController::Import(QString fileName)
{
    if (fileName.isEmpty())
        fileName = FPrompts.OpenFileName(FileFilter);
    if (fileName.isEmpty())
        return false;
    const std::optional<QByteArray> read = ReadFileOrTell(FPrompts, fileName);
    if (!read)
        return false;
    QByteArray bytes = *read;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // The whole file is read before any rule is added: a broken file adds nothing.
    TJson rules;
    if (!rules.TryParse(bytes) || !rules.IsArray()) {
        FPrompts.Inform(QStringLiteral("导入失败：文件 %1 不是关键词规则的文件").arg(fileName));
        return false;
    }
    // Each entry is checked after the inserts before it, so a pair that stands twice in the file
    // is added once. A skipped entry does not stop the import.
    for (int i = 0; i < rules.Count(); ++i) {
        const TJson &entry = rules[i];
        const QString field = entry.ValueByName(QStringLiteral("top_field")).trimmed();
        const QString key = entry.ValueByName(QStringLiteral("top_key")).trimmed();
        const QString memo = entry.ValueByName(QStringLiteral("top_exception_memo")).trimmed();
        // Only columns of the list ever reach the rules (and the audit's statements).
        if (!TPhysicalKeyApi::IsKnownField(field) || key.isEmpty() || FApi.CheckExistByFieldKey(field, key))
            continue;
        FApi.Insert(field, key, memo);
    }
    Open();
    FPrompts.Inform(QStringLiteral("导入成功"));
    return true;
}

// --- the add/edit dialog

TPhysicalAddEditKeyController::TPhysicalAddEditKeyController(TPhysicalKeyApi &api, IPipelinePrompts &prompts)
    : FApi(api), FPrompts(prompts)
{
}

void TPhysicalAddEditKeyController::StartAdd()
{
    // 0 marks a new rule: Ok inserts on 0 and otherwise updates the rule with this id.
    FEditId = 0;
    FieldDisplay.clear();
    Keyword.clear();
    Reason = DefaultReason;
}

void TPhysicalAddEditKeyController::StartEdit(const TPhysicalKeyRule &rule)
{
    FEditId = rule.Id;
    FieldDisplay = TPhysicalKeyApi::GetFieldCnByEn(rule.Field);
    Keyword = rule.Key;
    Reason = rule.Memo;
}

QStringList TPhysicalAddEditKeyController::FieldChoices()
{
    return TPhysicalKeyApi::GetFieldCnListStr().split(u',');
}

QStringList TPhysicalAddEditKeyController::ReasonChoices()
{
    const QString memos = FApi.GetExceptionMemoListStr();
    // Splitting an empty text would give one empty choice, so it becomes an empty list, to which
    // the default reason is then added.
    QStringList choices = memos.isEmpty() ? QStringList() : memos.split(u'\n');
    if (!choices.contains(DefaultReason))
        choices.prepend(DefaultReason);
    return choices;
}

bool TPhysicalAddEditKeyController::FlagHintVisible(const QString &fieldDisplay)
{
    return fieldDisplay.trimmed() == TPhysicalKeyApi::GetFieldCnByEn(TPhysicalKeyApi::FlagField);
}

bool TPhysicalAddEditKeyController::Ok()
{
    const QString display = FieldDisplay.trimmed();
    const QString keyword = Keyword.trimmed();
    const QString reason = Reason.trimmed();
    if (display.isEmpty()) {
        FPrompts.Inform(QStringLiteral("请选择检测字段"));
        return false;
    }
    const QString field = TPhysicalKeyApi::GetFieldEnByCn(display);
    if (field.isEmpty()) {
        FPrompts.Inform(QStringLiteral("程序异常,您输入字段,在数据库中不存在,请正确下拉选择"));
        return false;
    }
    if (keyword.isEmpty()) {
        FPrompts.Inform(QStringLiteral("请输入关键词,关键词不能为空"));
        return false;
    }
    // The audit turns a flag keyword into a flag value and passes over the rule when it finds
    // none, so an unlisted colour is refused here.
    if (field == TPhysicalKeyApi::FlagField && !TPhysicalKeyApi::FlagColours.contains(keyword)) {
        FPrompts.Inform(QStringLiteral("旗帜颜色范围：灰色,红色,黄色,绿色,蓝色,紫色；请重新输入."));
        return false;
    }
    if (reason.isEmpty()) {
        FPrompts.Inform(QStringLiteral("请输入待审核原因,不能为空."));
        return false;
    }
    // FEditId goes along so that the rule being edited can be told from another rule with the same
    // field and keyword; it is 0 for a new rule.
    if (FApi.CheckExistByFieldKey(field, keyword, FEditId)) {
        FPrompts.Inform(QStringLiteral("检测字段: ") + display + QStringLiteral(" 对应关键词: ") + keyword +
                        QStringLiteral(" 已经存在,请不要重复添加！"));
        return false;
    }
    if (FEditId == 0)
        FApi.Insert(field, keyword, reason);
    else
        FApi.Update(FEditId, field, keyword, reason);
    FPrompts.Inform(Done);
    return true;
}

// --- the batch entry

TPhysicalKeyBatchEditController::TPhysicalKeyBatchEditController(TPhysicalKeyApi &api, IPipelinePrompts &prompts)
    : FApi(api), FPrompts(prompts)
{
}

bool TPhysicalKeyBatchEditController::Ok()
{
    const QString field = TPhysicalKeyApi::GetFieldEnByCn(FieldDisplay);
    if (field.isEmpty()) {
        FPrompts.Inform(QStringLiteral("请先选择一个有效的检测字段。"));
        return false;
    }
    // The folded copy serves only this test; what is stored is the reason as typed, trimmed.
    if (FoldHalfWidth(Reason).trimmed().isEmpty()) {
        FPrompts.Inform(QStringLiteral("请输入有效的待审核原因。"));
        return false;
    }
    const QString reason = Reason.trimmed();
    // One rule per line: "a\r\n\r\n b " splits into "a", "" and " b "; the blank is skipped, and
    // "a" and "b" are inserted.
    for (const QString &line : Keywords.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        const QString keyword = line.trimmed();
        if (!keyword.isEmpty())
            FApi.Insert(field, keyword, reason);
    }
    return true;
}
