/*
 * Turns the choice made in a mark dialog into a write on the user's selected orders. A Confirm
 * refuses a missing or unknown choice with a message, or, for the courier, skips the write. It
 * then writes through TTradeApi and returns whether the window may close. The audit and print
 * controllers end with the host's reload, while the status and courier controllers release the
 * selection themselves after writing. The phrase controller stands apart: it reads and edits
 * top_exception_word with its own SQL on the main connection.
 */
#include "orders/workspace/marks/mark_dialog_controllers.h"

#include "data/client_dm.h"
#include "data/couriers/logistics_company_api.h"
#include "data/trades/trade_api.h"
#include "orders/workspace/main/main_prompts.h"
#include "runtime/log.h"
#include "server/global_api.h"

namespace {

const QString MarkTitle = QStringLiteral("提示");

// The right the dialog needs; false (after the system's refusal) without it.
bool MarkAllowed(IMainPrompts &prompts, TRight right)
{
    if (TGlobalApi::HasRight(right))
        return true;
    // The refusal is shown here, so a caller only has to return false, which leaves its dialog
    // open.
    prompts.Inform(MarkTitle, QString::fromUtf8(NoRightMessage));
    return false;
}

void MarkRefresh(const TMarkDialogHost &host)
{
    // The callback is optional in TMarkDialogHost, and calling an empty std::function would throw
    // std::bad_function_call.
    if (host.RefreshClearSelection)
        host.RefreshClearSelection();
}

// Looked up at each use and not kept in a namespace-level variable, which would reach for the
// client module during static initialization.
TDbConnection &MarkConnection() { return TfrmClientDm::Instance().MainConnection(); }

} // namespace

// --- audit status -----------------------------------------------------------------------------------------------

void TMarkExceptionStatusController::Show()
{
    FChoice = TChoice::None;
    FMemo.clear();
}

void TMarkExceptionStatusController::Choose(TChoice choice)
{
    FChoice = choice;
    // Only this choice touches the reason, and it overwrites whatever was typed. Going on to
    // Passed keeps the fixed text as an ordinary, editable reason, because the earlier text is not
    // stored.
    if (choice == TChoice::PassedForGood)
        FMemo = PassedForGoodMemo;
}

bool TMarkExceptionStatusController::Confirm()
{
    // Checked before the right, so a user who picked nothing gets the hint about the choice and
    // not a refusal.
    if (FChoice == TChoice::None) {
        FHost.Prompts.Inform(MarkTitle, QStringLiteral("请选择审核状态"));
        return false;
    }
    if (!MarkAllowed(FHost.Prompts, TRight::tradeConfirm))
        return false;
    // A reason typed on several lines is stored as one line.
    QString memo = FChoice == TChoice::PassedForGood ? PassedForGoodMemo : FMemo.trimmed();
    // trimmed() strips only the ends, so inner breaks still have to go. Nothing is put in their
    // place: "a", a line break and "b" become "ab".
    memo.remove(u'\r').remove(u'\n');
    // Waiting is sent as "1", while Passed and PassedForGood are both sent as "0". Only the memo
    // tells those two apart, so PassedForGoodMemo is part of the stored state and not just a
    // label.
    TTradeApi().MarkExceptionStatusMemoByXuanTrueDeXuhao(FChoice == TChoice::Waiting ? QStringLiteral("1") : QStringLiteral("0"),
                                                        memo);
    MarkRefresh(FHost);
    FHost.Prompts.Inform(MarkTitle, QStringLiteral("操作成功"));
    return true;
}

// --- common audit phrases ------------------------------------------------------------------------------------------

QStringList TExceptionWordController::Words() const
{
    TAqApi q(MarkConnection());
    // The explicit order keeps the phrases in the same sequence from one reload to the next.
    q.SetSql(QStringLiteral("SELECT top_word FROM top_exception_word ORDER BY top_exception_word_id")).Open();
    QStringList words;
    for (; !q.Eof(); q.Next())
        words << q.Data().Field(0).AsString();
    return words;
}

bool TExceptionWordController::Add(const QString &text)
{
    const QString word = text.trimmed();
    if (word.isEmpty()) {
        FPrompts.Inform(Caption, QStringLiteral("请输入常用审核短语."));
        return false;
    }
    // The word is bound as a parameter, so quotes inside a phrase cannot break the statement. A
    // database exception is not caught here, unlike in Delete.
    TAqApi(MarkConnection()).SetSql(QStringLiteral("INSERT INTO top_exception_word (top_word) VALUES (:word)")).Bind(":word", word).ExecSql();
    return true;
}

void TExceptionWordController::Delete(const QString &word)
{
    // Rows are matched by text and not by id, so every row holding the same phrase goes at once. A
    // failure is logged and swallowed, and the caller sees it only because the phrase is still
    // there after its reload.
    try {
        TAqApi(MarkConnection()).SetSql(QStringLiteral("DELETE FROM top_exception_word WHERE top_word = :word")).Bind(":word", word).ExecSql();
    } catch (const std::exception &e) {
        TLog::Warning(Caption, QStringLiteral("删除常用审核短语失败：") + QString::fromUtf8(e.what()));
    }
}

// --- printed mark ---------------------------------------------------------------------------------------------------

bool TMarkPrintLogisticsStatusController::Confirm()
{
    if (FChoice == TChoice::None) {
        FHost.Prompts.Inform(MarkTitle, QStringLiteral("请选择打印状态"));
        return false;
    }
    // Marking orders printed or not decides what is printed again: the printing right.
    if (!MarkAllowed(FHost.Prompts, TRight::printLogistics))
        return false;
    // None was ruled out above, so anything other than Printed can only be NotPrinted here.
    TTradeApi().MarkPrintLogisticsStatusByXuanTrueDeXuhao(FChoice == TChoice::Printed ? QStringLiteral("1") : QStringLiteral("0"));
    MarkRefresh(FHost);
    FHost.Prompts.Inform(MarkTitle, QStringLiteral("操作成功"));
    return true;
}

// --- order status ---------------------------------------------------------------------------------------------------

const QList<TMarkStatusController::TStatus> &TMarkStatusController::Statuses()
{
    // Built once on the first call and kept until the program ends, so the returned reference
    // stays valid. The texts double as lookup keys in Confirm and must stay distinct from each
    // other.
    static const QList<TStatus> statuses{
        {QStringLiteral("TRADE_NO_CREATE_PAY"), QStringLiteral("没有创建支付宝交易")},
        {QStringLiteral("WAIT_BUYER_PAY"), QStringLiteral("等待买家付款")},
        {QStringLiteral("WAIT_SELLER_SEND_GOODS"), QStringLiteral("买家已付款")},
        {QStringLiteral("WAIT_BUYER_CONFIRM_GOODS"), QStringLiteral("卖家已发货")},
        {QStringLiteral("TRADE_BUYER_SIGNED"), QStringLiteral("买家已签收,货到付款专用")},
        {QStringLiteral("TRADE_FINISHED"), QStringLiteral("交易成功")},
        {QStringLiteral("TRADE_CLOSED"), QStringLiteral("付款以后用户退款成功,交易自动关闭")},
        {QStringLiteral("TRADE_CLOSED_BY_TAOBAO"), QStringLiteral("付款以前,卖家或买家主动关闭交易")},
        {QStringLiteral("TRADE_PLATFORM_STORE"), QStringLiteral("平台直送交易")},
    };
    return statuses;
}

QStringList TMarkStatusController::DisplayTexts()
{
    QStringList texts;
    for (const TStatus &s : Statuses())
        texts << s.Text;
    return texts;
}

bool TMarkStatusController::Confirm(const QString &text)
{
    const QString chosen = text.trimmed();
    if (chosen.isEmpty()) {
        FHost.Prompts.Inform(MarkTitle, QStringLiteral("请选择订单状态"));
        return false;
    }
    QString code;
    // Exact comparison against the display texts, without a break, so with two equal texts the
    // later code would win. "卖家已发货" gives WAIT_BUYER_CONFIRM_GOODS, while a shortened "已发货"
    // matches nothing and leaves the code empty.
    for (const TStatus &s : Statuses())
        if (s.Text == chosen)
            code = s.Code;
    if (code.isEmpty()) {
        FHost.Prompts.Inform(MarkTitle, QStringLiteral("不要手工输入，请下拉选择订单状态！"));
        return false;
    }
    // A status written by hand changes what is shipped and printed: the editing right.
    if (!MarkAllowed(FHost.Prompts, TRight::tradeEdt))
        return false;
    TTradeApi trades;
    // The write works on the selected orders, so it has to come before the call that releases the
    // selection.
    trades.MarkStatusByXuanTrueDeXuhao(code);
    trades.MyUnXuanZhongAll();
    FHost.Prompts.Inform(MarkTitle, QStringLiteral("修改成功"));
    return true;
}

// --- courier ----------------------------------------------------------------------------------------------------------

QStringList TMarkCompanyCodeNameController::CompanyNames() const
{
    // Names arrive as one comma-separated string. Skipping empty parts makes an empty string give
    // an empty list and not a single blank entry.
    return TLogisticsCompanyApi().GetCompanyNameListStr().split(u',', Qt::SkipEmptyParts);
}

bool TMarkCompanyCodeNameController::Confirm(const QString &name)
{
    const QString chosen = name.trimmed();
    TTradeApi trades;
    const QString code = chosen.isEmpty() ? QString() : TLogisticsCompanyApi().GetCompanyCodeByCompanyName(chosen);
    // No courier chosen (or one the table does not know) would wipe the couriers of the selection.
    const bool changed = !code.isEmpty() &&
                         trades.MarkCompanyCodeNameByXuanTrueDeXuhao(code, chosen, [this](const QString &headline, const QString &details) {
                             // Asks the user on behalf of the trade call. Details, when there are
                             // any, go on a second line below the headline.
                             return FHost.Prompts.Ask(Caption, details.isEmpty() ? headline : headline + u'\n' + details);
                         });
    // Stays silent when no code was found or the trade call returned false. The window closes in
    // those cases too, since the result below is true either way.
    if (changed)
        FHost.Prompts.Inform(MarkTitle, QStringLiteral("操作成功"));
    trades.MyUnXuanZhongAll();
    return true;
}
