#include "orders/workspace/commands/print_command_checks.h"

#include "data/trades/trade_api.h"
#include "data/trades/trade_order_api.h"
#include "orders/workspace/main/main_commands.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_prompts.h"
#include "runtime/crypto.h"
#include "runtime/log.h"
#include "server/global_api.h"

TPrintCommandChecks::TPrintCommandChecks(IMainPrompts &prompts, TDbConnection *connection)
    : FPrompts(prompts), FConnection(connection)
{
}

bool TPrintCommandChecks::Run()
{
    // Lines the buyer got refunded or that were closed would go into the parcel: the seller may drop
    // them first; printing goes on either way.
    TTradeOrderApi orders(FConnection);
    if (orders.CheckTradeXuanTrueDeXuhaoYesOrNoContainRefundTid()
        && FPrompts.Ask(TMainCommands::RefusalTitle, RefundQuestion))
        orders.DeleteRefundedAndClosedOfXuanTrueDeXuhao();
    TTradeApi trades(FConnection);
    if (trades.CheckIncludeYiDaYinKuaiDiDanTidByXuanTrue()) {
        TLog::Debug(TMainController::LogTag, QStringLiteral("勾选了已打印的请求，查询用户是否重打"));
        if (!FPrompts.Ask(ReprintTitle, ReprintQuestion)) {
            TLog::Info(TMainController::LogTag, QStringLiteral("用户取消打印请求"));
            return false;
        }
        return MayReprint();
    }
    TLog::Info(TMainController::LogTag, QStringLiteral("判断是否勾选了已发货的订单，查询用户是否重打"));
    return !trades.CheckIncludeYiDaYinFaHuoDanTidByXuanTrue() || FPrompts.Ask(TMainCommands::RefusalTitle, ListQuestion);
}

bool TPrintCommandChecks::MayReprint()
{
    // An account with a repeat-print password prints a waybill again only with it.
    const QString key = TGlobalApi::ReprintKey();
    if (key.isEmpty())
        return true;
    QString entry;
    if (!FPrompts.InputSecret(KeyTitle, KeyPrompt, entry)) {
        TLog::Info(TMainController::LogTag, QStringLiteral("用户未输入重新打印密码"));
        return false;
    }
    if (!SecretMatches(entry, key)) {
        TLog::Info(TMainController::LogTag, QStringLiteral("重复打印密码错误，不允许打印"));
        FPrompts.Inform(TMainCommands::RefusalTitle, WrongKey);
        return false;
    }
    return true;
}
