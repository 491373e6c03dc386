// order_commands_part.cpp — the main window's commands whose work the window does itself: the toolbar's
// "批量发货", the order menu's deletions (the selection, the current order, orders older than N days),
// the trade type of the selection, the buyer's orders on Taobao, and the tool centre's "头条授权快绑",
// "重复记录修复" and "迁移店铺".
#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_order_api.h"
#include "orders/pipeline/couriers/logistics_partner_lookup.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_parts.h"
#include "orders/workspace/main/main_prompts.h"
#include "orders/workspace/commands/tool_centre_actions.h"
#include "platform/helpers/local_settings.h"
#include "platform/session/progress_view.h"
#include "runtime/action_log.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "server/global_api.h"
#include "server/vlm_helper.h"

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantMap>

namespace {

const QString SpeedMenu = QStringLiteral("提升软件运行速度(&J)");
const QString TradeTypeMenu = QStringLiteral("修改交易类型(&R)");
const QString SingleMenu = QStringLiteral("单个增删订单(&Z)");
// Shared by the deletion of the selection and that of the current order, which both refuse printed
// orders that have not been shipped.
const QString PrintedNotShipped = QStringLiteral(
    "要删除的订单中,包含已打印但没有发货的订单,为了避免第二次下载,重复打印,此次删除操作,被驳回,删除失败,可重新勾选订单,再进行删除操作");
// Values of top_trade_from that let the single deletion through even when "Trade.AllDeletable" is
// off.
const QString LocalTradeFroms = QStringLiteral("CopyAdd,AdminAdd,ImportExcel");

// Caption is read as UTF-8 and shown in the menu. Type is plain Latin-1 and serves twice: as the
// value written to the selected orders and as the tail of the command's name, so it must be unique
// in the table.
struct TTradeTypeEntry {
    const char *Caption;
    const char *Type;
};
// The table order is the menu order: the places count up in tens, from 13010 for "fixed" to 13080
// for "nopaid".
const TTradeTypeEntry TradeTypes[] = {
    {"普通订单", "fixed"},    {"货到付款", "cod"},      {"分销平台", "fenxiao"},    {"经销平台", "jingxiao"},
    {"分段付款", "step"},     {"拍卖订单", "auction"},  {"天猫国际", "tmall_i18n"}, {"0元试用", "nopaid"},
};

// "删除一月前的订单(&A)" …: the days, 0 for the one that asks.
struct TBeforeDaysEntry {
    const char *Name;
    const char *Caption;
    int Days;
};
// The table order is the menu order here too, from 29010 to 29040. An entry with a positive number
// of days skips the input prompt but not the two confirmations.
const TBeforeDaysEntry BeforeDays[] = {
    {"miDeleteBeforeMonth", "删除一月前的订单(&A)", 30},
    {"miDeleteBeforeQuarter", "删除三月前的订单(&D)", 90},
    {"miDeleteBeforeWeek", "删除一周前的订单(&F)", 7},
    {"miDeleteBeforeDays", "删除N天前的订单(&G)", 0},
};

// The current order's columns the single deletion decides on; empty without a current order.
QVariantMap CurrentOrder(TMainController &c)
{
    // Without a current order the query is skipped, and callers get an empty map.
    const QString tid = c.CurrentOrderTid();
    if (tid.isEmpty())
        return {};
    // The order is read from the database by its tid, so the decision rests on the stored row and
    // not on what the grid shows. The tid is bound as a parameter, not pasted into the SQL text.
    const TDataSetPtr rows =
        c.Dm().NewDataSet(QStringLiteral("SELECT top_tid,top_print_logistics_status,top_status,top_shop_kind,top_trade_from,"
                                         "top_seller_nick,top_buyer_nick FROM top_trade WHERE top_tid = :tid"),
                          {{QStringLiteral(":tid"), tid}});
    // Only the first row is taken. If the order has no row, the map stays empty, which callers
    // treat the same as having no current order.
    QVariantMap order;
    rows->First();
    if (!rows->Eof())
        for (const QString &name : rows->FieldNames())
            order.insert(name.toLower(), rows->FieldByName(name).AsString());
    // The keys were put in lower case, so lookups must use lower-case column names whatever case
    // the data set reports.
    return order;
}

// The dialog of "头条授权快绑": the three lines typed or pasted, stored on "确定".
void ShowDouyinBind(TMainController &c, QWidget *parent)
{
    // The dialog lives on the stack and exec() blocks until it closes, so the click handler may
    // hold references to it and to the controller.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("frmDouyinBind"));
    dialog.setWindowTitle(ToolCentre::DouyinBindCaption);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(ToolCentre::DouyinBindLabel, &dialog));
    auto *memo = new QPlainTextEdit(&dialog);
    memo->setObjectName(QStringLiteral("mmoDouyinBind"));
    memo->setFixedSize(600, 400);
    layout->addWidget(memo);
    auto *ok = new QPushButton(QStringLiteral("确定"), &dialog);
    ok->setObjectName(QStringLiteral("btnDouyinBindOk"));
    layout->addWidget(ok);
    // A non-empty return value is the error text. It is shown while the dialog stays open, so the
    // pasted lines can be corrected and stored again; only a successful store accepts the dialog.
    QObject::connect(ok, &QPushButton::clicked, &dialog, [&c, &dialog, memo] {
        const QString error = ToolCentre::StoreDouyinAppPair(c.Dm(), memo->toPlainText());
        if (!error.isEmpty()) {
            c.Prompts().Inform(TMainCommands::RefusalTitle, error);
            return;
        }
        dialog.accept();
    });
    dialog.exec();
}

} // namespace

VELMORA_MAIN_PART(OrderCommands)
{
    // The handlers registered below run long after this function returns. They hold the controller
    // and its prompts by reference, so both must outlive the commands; the window is held by a
    // QPointer, which turns null if the window is destroyed first.
    TMainController &c = main.Controller;
    QPointer<QWidget> window = main.Window;
    IMainPrompts &prompts = c.Prompts();
    // Used after the selected orders are deleted: the reload also drops the selection, which would
    // otherwise refer to orders that are gone.
    const auto refreshClear = [&c] { c.RefreshActiveTab(unsigned(TTradeRefreshAction::raClearSelection)); };

    // The shipping page, unfiltered and without a selection.
    c.Commands().Add({.Name = QStringLiteral("sbBatchFaHuo"),
                      .Caption = QStringLiteral("批量发货"),
                      .Places = {TCommandPlace::Toolbar(1200)},
                      .Signal = QStringLiteral("System.SendGoods"),
                      .Handler = [&c] {
                          // When the shipping tab is already active there is no tab to change to,
                          // so it is reloaded with every refresh action instead.
                          if (c.Tabs().ActiveIndex() == TMainTabs::FaHuoIndex)
                              c.RefreshActiveTab(AllTradeRefreshActions);
                          else
                              c.ChangeTab(TMainTabs::FaHuoIndex);
                      }});

    c.Commands().Add({.Name = QStringLiteral("miDeleteSelected"),
                      .Caption = QStringLiteral("批量删除选中订单(&G)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QString(), 7000)},
                      .Right = TRight::tradeDel,
                      .SelectionMessage = QStringLiteral("请选中要删除的订单"),
                      .Handler = [&c, &prompts, refreshClear, window] {
                          // Both refusals come before the question, so the user is never asked to
                          // confirm a deletion that would then be turned down. Each check looks at
                          // the whole selection: one failing it stops the deletion, and no part of
                          // it is carried out.
                          TTradeApi trades;
                          if (trades.CheckTidExistByYiDaYinWeiFaHuo()) {
                              prompts.Inform(TMainCommands::RefusalTitle, PrintedNotShipped);
                              return;
                          }
                          if (!trades.SelectionDeletable()) {
                              prompts.Inform(TMainCommands::RefusalTitle, QStringLiteral("线上订单订单不支持批量删除。"));
                              return;
                          }
                          if (!prompts.Ask(QStringLiteral("批量删除订单"), QStringLiteral("请确认是否删除选中的订单？")))
                              return;
                          // Logged only once the user has confirmed; a refused or cancelled
                          // request leaves no such line.
                          TLog::Info(TMainController::LogTag, QStringLiteral("用户请求删除选中的订单"));
                          {
                              // The block ends the progress view's life before the tab reloads.
                              const IProgressViewPtr progress = CreateProgressView(window);
                              progress->ShowProgress(QStringLiteral("批量删除订单"), QStringLiteral("正在删除订单..."));
                              TTradeOrderApi().DeleteTradeOrderTidByXuanTrue();
                              progress->Hide();
                          }
                          refreshClear();
                          // Sent after the reload, so listeners that react to the changed
                          // selection find the deletion and the clearing already done.
                          c.Pool().Signal(QStringLiteral("Order.Selection.Changed"));
                      }});

    c.Commands().Add({.Name = QStringLiteral("miDeleteCurrent"),
                      .Caption = QStringLiteral("仅删除当前单个订单（针对同一个人有多单的情况）(&D)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, SingleMenu, 9030)},
                      .Right = TRight::tradeDel,
                      .Handler = [&c, &prompts] {
                          // The order is looked up afresh at each click. An empty tid means there
                          // is no current order or its row no longer exists, and the command then
                          // ends silently.
                          const QVariantMap order = CurrentOrder(c);
                          const QString tid = order.value(QStringLiteral("top_tid")).toString();
                          if (tid.isEmpty())
                              return;
                          const auto v = [&order](const char *column) { return order.value(QString::fromLatin1(column)).toString(); };
                          // Refused only when the print status is neither empty nor "0" and the
                          // order still waits for the seller to ship. A print status of "1" with
                          // WAIT_SELLER_SEND_GOODS is refused; the same print status with any
                          // other top_status passes on to the next check.
                          if (!v("top_print_logistics_status").isEmpty() && v("top_print_logistics_status") != QStringLiteral("0")
                              && v("top_status") == QStringLiteral("WAIT_SELLER_SEND_GOODS")) {
                              prompts.Inform(TMainCommands::RefusalTitle, PrintedNotShipped);
                              return;
                          }
                          // An empty top_trade_from is tested separately because contains() is
                          // true for an empty string, which would make an order without a recorded
                          // origin count as local.
                          const bool local = !v("top_trade_from").isEmpty() && LocalTradeFroms.contains(v("top_trade_from"));
                          // Any one of three conditions lets the deletion go on: the shop kind is
                          // "NoShop", the origin is local, or "Trade.AllDeletable" is on. The
                          // setting defaults to true, so this refusal appears only where it has
                          // been switched off.
                          if (v("top_shop_kind") != QStringLiteral("NoShop") && !local
                              && !c.LocalSettings().BoolByPath(QStringLiteral("Trade.AllDeletable"), true)) {
                              prompts.Inform(TMainCommands::RefusalTitle,
                                             QStringLiteral("只有线下店铺或导入、手动增加或复制的订单才允许删除。"));
                              return;
                          }
                          // The action is logged before the deletion and takes its shop kind and
                          // seller from the map read earlier, so the entry is written even if the
                          // deletion then throws.
                          LogAction(TTradeOrderApi::AuditTag(QStringLiteral("删除订单"), tid, v("top_shop_kind"), v("top_seller_nick")),
                                    QStringLiteral("用户删除订单 %1 ").arg(tid));
                          // The data layer reports a downloaded JD order's deletion to JD's security log.
                          TTradeOrderApi().DeleteTradeOrderTidByTid(tid);
                          // Zero passes no refresh action, unlike the deletion of the selection,
                          // which asks for the selection to be cleared.
                          c.RefreshActiveTab(0);
                          prompts.Inform(TMainCommands::RefusalTitle, QStringLiteral("操作成功。"));
                      }});

    // Counts the menu places. It is incremented before use, so the first entry gets 13000 + 10 * 1
    // = 13010.
    int order = 0;
    for (const TTradeTypeEntry &entry : TradeTypes) {
        // A copy of its own for each command: the handler captures it by value and still has its
        // type after the loop has ended.
        const QString type = QString::fromLatin1(entry.Type);
        c.Commands().Add({.Name = QStringLiteral("miTradeType_") + type,
                          .Caption = QString::fromUtf8(entry.Caption),
                          .Places = {TCommandPlace::Popup(TradeShowPm, TradeTypeMenu, 13000 + 10 * ++order)},
                          .SelectionMessage = TMainCommands::SelectionNeeded,
                          .Handler = [&c, type] {
                              TTradeApi().MarkSelectedTradeType(type);
                              c.RefreshActiveTab(0);
                          }});
    }

    // Started again from zero so that the second submenu begins at 29010 rather than continuing
    // after the eight trade types.
    order = 0;
    for (const TBeforeDaysEntry &entry : BeforeDays) {
        // Captured by value, and copied again into a local at each click, so a number typed once
        // is not remembered for the next time.
        const int fixedDays = entry.Days;
        c.Commands().Add({.Name = QString::fromLatin1(entry.Name),
                          .Caption = QString::fromUtf8(entry.Caption),
                          .Places = {TCommandPlace::Popup(TradeShowPm, SpeedMenu, 29000 + 10 * ++order)},
                          .Right = TRight::tradeDel,
                          .Handler = [&c, &prompts, fixedDays] {
                              int days = fixedDays;
                              // Zero in the table means ask. Input such as " 15 " is trimmed and
                              // gives 15; empty text, "abc" and "-3" are refused with a message
                              // and nothing is deleted. A typed 0 is accepted and goes on to the
                              // confirmations as zero days.
                              if (days == 0) {
                                  QString typed;
                                  if (!prompts.Input(QStringLiteral("删除N天前订单"), QStringLiteral("请输入天数: "), typed))
                                      return;
                                  bool ok = false;
                                  days = typed.trimmed().toInt(&ok);
                                  if (!ok || days < 0) {
                                      prompts.Inform(TMainCommands::RefusalTitle, QStringLiteral("请输入天数"));
                                      return;
                                  }
                              }
                              // Counted before the questions so that the first one can name the
                              // number of orders at stake.
                              const int count = TTradeApi().GetTidCountByBeforeDay(days);
                              // Both questions must be answered yes. A no to the first ends the
                              // command at once, without the second being asked.
                              if (!prompts.Ask(QStringLiteral("确认"),
                                               QStringLiteral("%1 天前的订单共有 %2 个,删除后无法恢复,请确认是否删除？").arg(days).arg(count))
                                  || !prompts.Ask(QStringLiteral("确认"), QStringLiteral("删除订单后无法恢复！请再次确认是否删除？")))
                                  return;
                              // Uses the same number of days as the count and the question, so the
                              // rule the user confirmed is the one applied.
                              TTradeOrderApi().DeleteTidByBeforeDay(days);
                              c.RefreshActiveTab(0);
                          }});
    }

    c.Commands().Add({.Name = QStringLiteral("miViewBuyerOrders"),
                      .Caption = QStringLiteral("查看淘宝买家订单(&H)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QString(), 31500)},
                      .Handler = [&c, &prompts] {
                          // A missing order and an order without a buyer nick both give an empty
                          // string here, and the command does nothing.
                          const QString nick = CurrentOrder(c).value(QStringLiteral("top_buyer_nick")).toString();
                          if (nick.isEmpty())
                              return;
                          // The local settings are passed along to the helper that builds the
                          // address from the nick.
                          const QString url = TLogisticsPartnerOrderQuery::SoldItemsUrl(nick, &c.LocalSettings());
                          const auto &open = c.WindowHost().OpenUrl;
                          // The host's opener is optional. If none is set, or it reports failure,
                          // the address goes to the clipboard so the user can paste it into a
                          // browser.
                          if (!open || !open(url))
                              prompts.CopyToClipboard(url);
                      }});

    // The tool centre.
    if (c.Switch(QStringLiteral("1688")))
        c.Commands().Add({.Name = QStringLiteral("tcDouyinBind"),
                          .Caption = QStringLiteral("头条授权快绑"),
                          .Places = {TCommandPlace::ToolCentre(600)},
                          .Handler = [&c, window] { ShowDouyinBind(c, window); }});
    // Needs neither a selection nor a current order, and starts at once without a confirmation.
    c.Commands().Add({.Name = QStringLiteral("tcRepairDuplicates"),
                      .Caption = QStringLiteral("重复记录修复"),
                      .Places = {TCommandPlace::ToolCentre(800)},
                      .Handler = [] { TTradeOrderApi().RepairDuplicateTrades(); }});
    c.Commands().Add({.Name = QStringLiteral("tcMigrateShops"),
                      .Caption = QStringLiteral("迁移店铺"),
                      .Places = {TCommandPlace::ToolCentre(900)},
                      .Handler = [&prompts, window] {
                          // Declared outside the block so that the text outlives the progress
                          // view, which is gone before the closing message appears.
                          QString text;
                          {
                              const IProgressViewPtr progress = CreateProgressView(window);
                              progress->ShowProgress(QStringLiteral("生成密钥"), QStringLiteral("正在准备导出数据，请稍候……"));
                              // The shops are gathered first, with the callback moving the
                              // progress bar; the token and the current time are added only when
                              // the JSON is built.
                              const QList<ToolCentre::TMigrationShop> shops =
                                  ToolCentre::MigrationShops([&progress](int percent) { progress->SetProgress(percent); });
                              // The token goes only into the enciphered text, never to the log or the screen.
                              text = ToolCentre::EncryptShopMigration(
                                  ToolCentre::ShopMigrationJson(TVlmHelper::GetCurrent().GetAccessToken(), shops, TDateTime::Now()));
                              progress->Hide();
                          }
                          // The clipboard is the only place the result is delivered, so it is
                          // filled before the message says that the work is done.
                          prompts.CopyToClipboard(text);
                          prompts.Inform(QStringLiteral("生成完成"), ToolCentre::MigrationDone);
                      }});
}
