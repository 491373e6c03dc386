/*
 * Loads the staff accounts and their rights into a memory table, edits them there and sends them
 * back to the gateway. Reload fills the table from two replies, and SetAllRights and SetRepeatKey
 * change only the current row, which reaches the gateway when Submit runs. Adding and deleting
 * staff take effect without Submit. Changes are reserved for the main account, and gateway work
 * runs inside Guarded, which handles the buttons and shop errors.
 */
#include "accounts/user_show_controller.h"

#include "data/query/mem_table.h"
#include "platform/model/shop_exception.h"
#include "runtime/log.h"
#include "server/global_api.h"
#include "server/vlm_helper.h"

namespace {

const QString StaffTag = QStringLiteral("员工权限");

// The reply keys of the list's text columns.
const QList<QPair<QString, QString>> &TextFields()
{
    // Each pair is the table column first, then the reply key; RightFields uses the same order, so
    // CopyKnown can treat both lists alike.
    static const QList<QPair<QString, QString>> fields{
        {QStringLiteral("top_uid"), QStringLiteral("userName")},
        {QStringLiteral("top_mobile"), QStringLiteral("mobile")},
        {QStringLiteral("top_user_memo"), QStringLiteral("customMemo")},
        {QStringLiteral("top_repeat_key"), QStringLiteral("reprintKey")},
    };
    return fields;
}

// Copies the members of one reply element that the list knows into values; a null right is false.
void CopyKnown(const TJson &element, QVariantMap &values)
{
    // A missing member adds nothing to values, while a null one adds an empty text. The two
    // replies can therefore carry different members without one supplying blanks for what only the
    // other has.
    for (const auto &[field, key] : TextFields())
        if (const TJson *member = element.Find(key))
            values.insert(field, member->IsNull() ? QString() : member->AsString());
    // Anything other than a JSON boolean counts as false, even the text "true", so a right is
    // granted only by a real true.
    for (const auto &[field, key] : TUserShowController::RightFields())
        if (const TJson *member = element.Find(key))
            values.insert(field, member->IsBool() ? member->AsBool() : false);
}

} // namespace

TUserShowController::TUserShowController(TMemTable &table, IStaffPrompts &prompts) : FTable(table), FPrompts(prompts) {}

const QList<QPair<QString, QString>> &TUserShowController::RightFields()
{
    // Built once, on first use, from RightsTable, so a right added there is loaded, submitted and
    // covered by SetAllRights without a change here. Its grid column has to be added to
    // GridColumns separately.
    static const QList<QPair<QString, QString>> fields = [] {
        QList<QPair<QString, QString>> list;
        for (const TRightKeys &keys : RightsTable())
            list.append({QString::fromLatin1(keys.legacyKey), QString::fromLatin1(keys.gatewayKey)});
        return list;
    }();
    return fields;
}

const QList<TStaffColumn> &TUserShowController::GridColumns()
{
    // The last member is true for the rights columns and false for the three text columns.
    // top_mobile has no column here, although Reload loads it and Submit sends it.
    static const QList<TStaffColumn> columns{
        {QStringLiteral("top_uid"), QStringLiteral("员工账号"), false},
        {QStringLiteral("top_trade_xiazai"), QStringLiteral("下载订单"), true},
        {QStringLiteral("top_trade_import"), QStringLiteral("导入订单"), true},
        {QStringLiteral("top_trade_export"), QStringLiteral("导出订单"), true},
        {QStringLiteral("top_trade_add"), QStringLiteral("增加订单"), true},
        {QStringLiteral("top_trade_edt"), QStringLiteral("修改订单"), true},
        {QStringLiteral("top_trade_del"), QStringLiteral("删除订单"), true},
        {QStringLiteral("top_trade_confirm"), QStringLiteral("订单审核"), true},
        {QStringLiteral("top_trade_purchase"), QStringLiteral("订单采购"), true},
        {QStringLiteral("top_trade_count"), QStringLiteral("订单统计"), true},
        {QStringLiteral("top_print_logistics"), QStringLiteral("打印快递单"), true},
        {QStringLiteral("top_print_invoice"), QStringLiteral("打印发货单"), true},
        {QStringLiteral("top_template_edt"), QStringLiteral("模板编辑"), true},
        {QStringLiteral("top_fahuo_batch"), QStringLiteral("批量发货"), true},
        {QStringLiteral("top_fahuo_scan"), QStringLiteral("扫描发货"), true},
        {QStringLiteral("top_fahuo_check"), QStringLiteral("校验发货"), true},
        {QStringLiteral("top_item_add"), QStringLiteral("商品增加"), true},
        {QStringLiteral("top_item_edt"), QStringLiteral("商品修改"), true},
        {QStringLiteral("top_item_del"), QStringLiteral("商品删除"), true},
        {QStringLiteral("top_item_caiji"), QStringLiteral("商品采集"), true},
        {QStringLiteral("top_item_ruku"), QStringLiteral("商品入库"), true},
        {QStringLiteral("top_item_chuku"), QStringLiteral("商品出库"), true},
        {QStringLiteral("top_item_inprice"), QStringLiteral("商品进价"), true},
        {QStringLiteral("top_item_supply"), QStringLiteral("商品供应商"), true},
        {QStringLiteral("top_item_profit"), QStringLiteral("商品利润"), true},
        {QStringLiteral("top_item_count"), QStringLiteral("商品统计"), true},
        {QStringLiteral("top_crm_manager"), QStringLiteral("CRM管理"), true},
        {QStringLiteral("top_repeat_key"), QStringLiteral("重复打印密码"), false},
        {QStringLiteral("top_shop_add"), QStringLiteral("店铺授权"), true},
        {QStringLiteral("top_shop_edt"), QStringLiteral("店铺信息"), true},
        {QStringLiteral("top_user_memo"), QStringLiteral("员工备注"), false},
    };
    return columns;
}

bool TUserShowController::StaffSignedIn()
{
    // A colon in the signed-in name marks a staff account: "shop:anna" gives true, "shop" gives
    // false. Registration refuses colons in a new account, which keeps the two kinds apart.
    return TVlmHelper::GetCurrent().GetUserName().contains(u':');
}

bool TUserShowController::MainAccountOnly(const QString &message)
{
    if (!StaffSignedIn())
        return true;
    FPrompts.Inform(message);
    return false;
}

// Runs action with the buttons disabled and turns an EShopException into a log entry, an error
// prompt and false. SetButtonsEnabled is optional, hence the checks before both calls.
bool TUserShowController::Guarded(const std::function<void()> &action)
{
    if (SetButtonsEnabled)
        SetButtonsEnabled(false);
    bool ok = true;
    try {
        action();
    } catch (const EShopException &e) {
        TLog::Error(StaffTag, e.Message());
        FPrompts.Error(e.Message());
        ok = false;
    }
    if (SetButtonsEnabled)
        SetButtonsEnabled(true);
    return ok;
}

bool TUserShowController::Reload()
{
    return Guarded([this] {
        // The table is emptied before the first request, so rights changed but not yet submitted
        // are lost, and a failure part way leaves just the rows loaded so far.
        FTable.Clear();
        TVlmHelper &helper = TVlmHelper::GetCurrent();
        const TJson staff = helper.ListUsers()->CheckSuccess()->GetData();
        for (int i = 0; i < staff.Count(); ++i) {
            QVariantMap values;
            CopyKnown(staff[i], values);
            FTable.Append(values);
        }
        // The second pass adds rights to rows that the first pass created. With staff A and B and
        // rights for B only, row 1 is edited and row 0 stays as loaded; rights for a name not in
        // the table are skipped.
        const TJson rights = helper.ListChildRights(helper.GetUserName())->CheckSuccess()->GetData();
        for (int i = 0; i < rights.Count(); ++i) {
            const QString uid = rights[i].ValueByName(QStringLiteral("userName"));
            for (int row = 0; row < FTable.RecordCount(); ++row) {
                if (FTable.Value(row, QStringLiteral("top_uid")).toString() != uid)
                    continue;
                QVariantMap values;
                CopyKnown(rights[i], values);
                // The row was found by this very value, so the edit leaves the identifying column
                // alone.
                values.remove(QStringLiteral("top_uid"));
                // Edit takes no row number and works on the current record, so the move has to
                // come first.
                FTable.MoveTo(row);
                FTable.Edit(values);
                break;
            }
        }
        FTable.First();
    });
}

bool TUserShowController::Submit()
{
    // Checked before Guarded, so a staff account gets the message without the buttons being
    // switched or a request being sent.
    if (!MainAccountOnly(QStringLiteral("只有主账号有提交员工权限功能，请退出软件用主账号进行登录.")))
        return false;
    const bool ok = Guarded([this] {
        TVlmHelper &helper = TVlmHelper::GetCurrent();
        // Each row is its own request, changed or not. An error ends the loop: if the third row
        // fails, the first two are already stored at the gateway, and a repeated Submit sends them
        // again.
        for (int row = 0; row < FTable.RecordCount(); ++row) {
            QList<QPair<QString, QString>> rights;
            // Rights travel under their gateway keys as the texts "true" and "false". A column
            // with no value converts to false.
            for (const auto &[field, key] : RightFields())
                rights.append({key, FTable.Value(row, field).toBool() ? QStringLiteral("true") : QStringLiteral("false")});
            helper
                .SetChildUser(FTable.Value(row, QStringLiteral("top_uid")).toString(),
                              FTable.Value(row, QStringLiteral("top_mobile")).toString(), rights,
                              FTable.Value(row, QStringLiteral("top_repeat_key")).toString(),
                              FTable.Value(row, QStringLiteral("top_user_memo")).toString())
                ->CheckSuccess();
            // Lets the window repaint between requests. Events are handled here while the table is
            // being walked, which is why the buttons must stay disabled until the loop ends.
            FPrompts.ProcessEvents();
        }
    });
    if (ok)
        FPrompts.Inform(SubmitDone);
    return ok;
}

void TUserShowController::SetAllRights(bool on)
{
    // The account check stands first, so a staff account sees the message even when the table is
    // empty; an empty table alone returns silently.
    if (!MainAccountOnly(QStringLiteral("只有主账号有此权限，请退出软件用主账号进行登录.")) || FTable.IsEmpty())
        return;
    QVariantMap values;
    for (const auto &field : RightFields())
        values.insert(field.first, on);
    FTable.Edit(values);
}

void TUserShowController::SetRepeatKey()
{
    if (!MainAccountOnly(QStringLiteral("只有主账号有此权限，请退出软件用主账号进行登录，在操作.")) || FTable.IsEmpty())
        return;
    QString key;
    if (!FPrompts.InputSecret(QStringLiteral("重复打印权限"), QStringLiteral("输入重复打印密码: "), key))
        return;
    // Stored without surrounding spaces, in the current row only. An entry of nothing but spaces
    // becomes an empty key.
    FTable.Edit({{QStringLiteral("top_repeat_key"), key.trimmed()}});
    FPrompts.Inform(QStringLiteral("操作成功"));
}

bool TUserShowController::DeleteCurrent()
{
    if (!MainAccountOnly(QStringLiteral("只有主账号有删除员工账号的权限，请退出软件用主账号进行登录.")) || FTable.IsEmpty())
        return false;
    if (!FPrompts.Ask(QStringLiteral("是否确定删除此员工账号？")))
        return false;
    // The gateway deletes first and the table row goes after it, so a refused deletion leaves the
    // employee in the list.
    return Guarded([this] {
        TVlmHelper::GetCurrent().DeleteChildUser(FTable.Value(QStringLiteral("top_uid")).toString())->CheckSuccess();
        FTable.Delete();
    });
}

bool TUserShowController::AddOrEdit(bool add)
{
    const QString message = add ? QStringLiteral("只有主账号有增加员工账号的权限，请退出软件用主账号进行登录.")
                                : QStringLiteral("只有主账号有修改员工账号的权限，请退出软件用主账号进行登录.");
    if (!MainAccountOnly(message) || !OpenEditor)
        return false;
    // Editing needs a current row, so an edit request on an empty table opens the editor in "Add"
    // mode with an empty account.
    const bool editing = !add && !FTable.IsEmpty();
    const bool done = OpenEditor(editing ? QStringLiteral("Edit") : QStringLiteral("Add"),
                                 editing ? FTable.Value(QStringLiteral("top_uid")).toString() : QString());
    // Fetches the list again to show what the editor saved. The return value reports the editor's
    // outcome, even if this reload fails.
    if (done)
        Reload();
    return done;
}
