/*
 * Runs two batch jobs over the orders the signed-in user has selected. The shop changer reads the
 * local shop list into a cached list, resolves a picked index to a nick and an English kind code,
 * and on confirmation checks the choice and the editing right before moving the orders. The
 * virtual shipper walks the selected rows, sends each Taobao order to the marketplace and then
 * marks it locally, writing a memo as it goes. Both jobs end by releasing the selection and then
 * calling the refresh callback, so the reloaded tables show the released state.
 */
#include "orders/workspace/marks/shop_change_controllers.h"

#include "adapters/taobao/top_wrapper_apis.h"
#include "data/client_dm.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_order_api.h"
#include "orders/workspace/main/main_prompts.h"
#include "platform/model/shop_exception.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "server/global_api.h"
#include "server/open_api.h"

namespace {

const QString ShopChangeTitle = QStringLiteral("提示");
const QString ChooseShop = QStringLiteral("请选择店铺！");

} // namespace

// --- shop changer -------------------------------------------------------------------------------------------------

void TEdtSellerNickShopKindController::Show()
{
    FSelected = -1;
    FKindCode.clear();
}

QList<TEdtSellerNickShopKindController::TEntry> TEdtSellerNickShopKindController::Entries() const
{
    // The result is also kept in the mutable FEntries, because Select and Confirm take their index
    // against this last listing. A view must therefore show the entries in the order returned here
    // and call this again whenever it refills.
    TAqApi q(TfrmClientDm::Instance().MainConnection());
    q.SetSql(QStringLiteral("SELECT top_seller_nick,top_shop_kind FROM top_shop")).Open();
    FEntries.clear();
    for (; !q.Eof(); q.Next())
        FEntries.append({q.Data().Field(0).AsString(), TOpenApi::GetShopKindCnByEn(q.Data().Field(1).AsString())});
    return FEntries;
}

void TEdtSellerNickShopKindController::Select(int index)
{
    // An index outside the last listing falls back to -1 and also clears the kind code, so a code
    // from an earlier choice cannot be confirmed with no shop chosen. With 3 entries, 0 to 2 are
    // accepted and 3 becomes -1.
    FSelected = index >= 0 && index < FEntries.size() ? index : -1;
    if (FSelected < 0) {
        FKindCode.clear();
        FPrompts.Inform(ShopChangeTitle, ChooseShop);
        return;
    }
    FKindCode = TOpenApi::GetShopKindEnByCn(FEntries[FSelected].KindName);
}

bool TEdtSellerNickShopKindController::Confirm()
{
    if (FSelected < 0 || FSelected >= FEntries.size() || FEntries[FSelected].SellerNick.trimmed().isEmpty()) {
        FPrompts.Inform(ShopChangeTitle, ChooseShop);
        return false;
    }
    // The kind name went from English to Chinese in Entries and back again in Select. An empty
    // code here means that way back gave nothing, and the orders are left unmarked.
    if (FKindCode.isEmpty()) {
        FPrompts.Inform(ShopChangeTitle, QStringLiteral("程序异常，请联系客服！"));
        return false;
    }
    // Moving orders to another shop changes where they are printed and shipped from: the editing right.
    if (!TGlobalApi::HasRight(TRight::tradeEdt)) {
        FPrompts.Inform(ShopChangeTitle, QString::fromUtf8(NoRightMessage));
        return false;
    }
    TTradeApi trades;
    trades.MarkSellerNickShopKindByXuanTrueDeXuhao(FEntries[FSelected].SellerNick, FKindCode);
    // The selection is released after the mark, since the mark is given just the nick and the code
    // and no list of orders.
    trades.MyUnXuanZhongAll();
    if (FRefresh)
        FRefresh();
    FPrompts.Inform(ShopChangeTitle, QStringLiteral("操作成功"));
    return true;
}

// --- virtual shipper ---------------------------------------------------------------------------------------------

void TXuNiFaHuoController::Show()
{
    FMemo.clear();
    FRunning = false;
    FStopRequested = false;
}

bool TXuNiFaHuoController::Start(const std::function<void()> &processEvents)
{
    FRunning = true;
    FStopRequested = false;
    FMemo.clear();
    TTradeApi trades;
    TAqApi q(TfrmClientDm::Instance().MainConnection());
    // Without a signed-in user nothing is selected (an empty holder is every free row).
    q.SetSql(QStringLiteral("SELECT top_seller_nick,top_shop_kind,top_tid,top_buyer_nick FROM top_trade WHERE top_lock_uid = :xuan_uid "
                            "AND top_lock_uid <> '' ORDER BY top_trade_id"))
        .Bind(":xuan_uid", trades.UserId())
        .Open();
    // Numbers the memo lines of Taobao rows. A failed send still uses up its number, while a
    // skipped row of another platform does not.
    int n = 1;
    for (; !q.Eof(); q.Next()) {
        // The flag is read between rows, so a send already begun is finished together with its
        // local mark before the run ends.
        if (FStopRequested) {
            FMemo << QStringLiteral("----------任务停止----------");
            FRunning = false;
            FPrompts.Inform(ShopChangeTitle, QStringLiteral("停止成功"));
            return false;
        }
        const QString nick = q.FieldByName(QStringLiteral("top_seller_nick")).AsString();
        const QString kind = q.FieldByName(QStringLiteral("top_shop_kind")).AsString();
        const QString tid = q.FieldByName(QStringLiteral("top_tid")).AsString();
        const QString buyer = q.FieldByName(QStringLiteral("top_buyer_nick")).AsString();
        if (kind != QLatin1String("Top")) {
            FMemo << QStringLiteral("-----非淘宝店铺订单,自动跳过-----");
            continue;
        }
        bool sent = false;
        try {
            TTopLogisticsApi::TaobaoLogisticsDummySend(nick, TGlobalApi::GetShopKey(nick, kind), tid, QString(), QString());
            sent = true;
        } catch (const std::exception &e) {
            FMemo << QStringLiteral("发货失败: ") + ExceptionMessage(e);
        }
        // Taobao has it shipped now: a local mark that fails is not a failed send, and is told apart.
        if (sent) {
            const QString line = QString::number(n) + QStringLiteral("-----") + tid + QStringLiteral("-----") + buyer;
            try {
                TTradeOrderApi::MarkTradeOrderStatusConsignTimeByTid(
                    tid, QStringLiteral("WAIT_BUYER_CONFIRM_GOODS"),
                    TClock::Current().Now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
                FMemo << line + QStringLiteral("-----虚拟发货成功");
            } catch (const std::exception &e) {
                FMemo << line + QStringLiteral("-----虚拟发货成功，但本地订单状态未能更新，请刷新订单: ") + ExceptionMessage(e);
                TLog::Error(QStringLiteral("虚拟发货"), QStringLiteral("订单 %1 已在淘宝发货，本地标记失败：%2").arg(tid, ExceptionMessage(e)));
            }
        }
        ++n;
        if (processEvents)
            processEvents();
    }
    FRunning = false;
    return FPrompts.Ask(Caption, QStringLiteral("操作成功,是否关闭窗口?"));
}

void TXuNiFaHuoController::Close()
{
    // A window closed while Start is still looping also stops the run, because Start reads this
    // flag before its next row.
    FStopRequested = true;
    TTradeApi().MyUnXuanZhongAll();
    if (FRefresh)
        FRefresh();
}
