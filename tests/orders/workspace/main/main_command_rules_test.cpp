// The main window's commands through its controller, on both backends, with the parts the program adds from
// its own layer (printing, waybill numbers, relay, recycle, items, exports, admin tools): one table of every
// command that needs a right or a selection (each refused with the system's text and its own message,
// nothing run), and the commands whose work the window does itself — the deletions with their refusals and
// confirmations, the trade type, "批量发货", the duplicate repair, the Douyin shop binding, the migration
// text and the stock-out of the selection.
#include "data/grids/grid_model.h"
#include "data/lines/order_api.h"
#include "data/table_api.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_order_api.h"
#include "db_test.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/commands/tool_centre_actions.h"
#include "platform/helpers/local_settings.h"
#include "platform/privacy/douyin_app_pair.h"
#include "runtime/json.h"
#include "server/global_api.h"
#include "workspace_test_support.h"

#include <optional>

namespace {

// This id must stay equal to the 'me' written out in the SQL of the deletion test, since a ticked
// order counts as held by the user whose id is in top_lock_uid.
const QString RulesMe = QStringLiteral("me");

// The caption is compared character by character, including the shortcut in brackets. An empty
// right means that the command must declare none, so a right added to such a command fails the
// test until its row is changed as well.
struct TRuleRow {
    const char *name;
    const char *caption;
    std::optional<TRight> right;
    // Never null, because the test looks at its first character to decide whether a selection is
    // needed.
    const char *selection;  // the message without a selection; empty: none needed
};

// The shared wording for a missing selection; commands with a message of their own spell it out in
// their row.
const char *const Held = "请先选中要操作的订单";
// Every command of the main window's workspace that checks a right or the selection.
const TRuleRow RuleRows[] = {
    {"sbTradeCount", "订单统计", TRight::tradeCount, ""},
    {"sbDownOrders", "下载订单", TRight::tradeXiazai, ""},
    {"miDeleteSelected", "批量删除选中订单(&G)", TRight::tradeDel, "请选中要删除的订单"},
    {"miDeleteRefundOrders", "批量删除退款订单(&L)", TRight::tradeDel, Held},
    {"miAddTradeOrder", "增加一个新订单(&C)", TRight::tradeAdd, ""},
    {"miCopyAddTid", "复制增加新订单(&F)", TRight::tradeAdd, Held},
    {"miDeleteCurrent", "仅删除当前单个订单（针对同一个人有多单的情况）(&D)", TRight::tradeDel, ""},
    {"miMergeOrders", "合并选中的订单(&A)", std::nullopt, "请先选中要合并的订单"},
    {"miChaiFenTid", "拆分选中的订单(&D)", std::nullopt, "请选中要操作的订单"},
    {"miMarkCompanyCodeName", "修改快递类型(&X)", std::nullopt, Held},
    {"miMarkPrintLogisticsStatus", "修改打印状态(&C)", TRight::printLogistics, Held},
    {"miTradeType_fixed", "普通订单", std::nullopt, Held},
    {"miTradeType_cod", "货到付款", std::nullopt, Held},
    {"miTradeType_fenxiao", "分销平台", std::nullopt, Held},
    {"miTradeType_jingxiao", "经销平台", std::nullopt, Held},
    {"miTradeType_step", "分段付款", std::nullopt, Held},
    {"miTradeType_auction", "拍卖订单", std::nullopt, Held},
    {"miTradeType_tmall_i18n", "天猫国际", std::nullopt, Held},
    {"miTradeType_nopaid", "0元试用", std::nullopt, Held},
    {"miMarkStatus", "修改订单状态(&R)", TRight::tradeEdt, Held},
    {"miMarkExceptionStatus", "修改审核状态(&D)", TRight::tradeConfirm, Held},
    {"miBatchResend", "批量二次发货(&B)", TRight::fahuoBatch, ""},
    {"miClearDuoYuWord", "批量筛选删除指定字符(&T)", std::nullopt, Held},
    {"miAddEditReplaceFieldValue", "批量增加修改替换字符(&V)", std::nullopt, Held},
    {"miQimenTransfer", "系统已接单(&A)", std::nullopt, Held},
    {"miQimenCheck", "已客审(&B)", std::nullopt, Held},
    {"miQimenNotify", "已通知配货(&C)", std::nullopt, Held},
    {"miQimenWaitAllocation", "仓库已接单(&D)", std::nullopt, Held},
    {"miQimenSendPrinted", "已打发货单(&E)", std::nullopt, Held},
    {"miQimenLogisticsPrinted", "已打快递单(&F)", std::nullopt, Held},
    {"miQimenPackaged", "已打包(&G)", std::nullopt, Held},
    {"miQimenOutWarehouse", "已出库(&)", std::nullopt, Held},
    {"miXuNiFaHuo", "批量无需物流虚拟发货(&F)", std::nullopt, Held},
    {"miJopHaiWaiGou", "京东海外购订单发货(&H)", std::nullopt, Held},
    {"miEdtSellerNickShopKind", "批量修改卖出店铺(&X)", TRight::tradeEdt, ""},
    {"miDeleteBeforeMonth", "删除一月前的订单(&A)", TRight::tradeDel, ""},
    {"miDeleteBeforeQuarter", "删除三月前的订单(&D)", TRight::tradeDel, ""},
    {"miDeleteBeforeWeek", "删除一周前的订单(&F)", TRight::tradeDel, ""},
    {"miDeleteBeforeDays", "删除N天前的订单(&G)", TRight::tradeDel, ""},
    {"miOrderAdd", "增加", TRight::tradeEdt, ""},
    {"miOrderDelete", "删除", TRight::tradeEdt, ""},
    {"miAutoChuKu", "选中订单批量出库(&C)", std::nullopt, Held},
    // Added by the program's own parts.
    {"sbPurchase", "采购拿货", TRight::tradePurchase, "请先选中要统计的订单"},
    {"sbPrintOrders", "打印订单", std::nullopt, "请先勾选要打印的订单"},
    {"miExportTradeOrder", "订单导出Excel表格(&E)", TRight::tradeExport, Held},
    {"miExportOnlyTrade", "仅导出订单主表为Excel(&J)", TRight::tradeExport, Held},
    {"tbCrmTrade", "客户CRM中心", TRight::crmManager, ""},
    {"miCreateOutSid", "批量重新生成快递单号(&B)", std::nullopt, Held},
    {"miCreateOutSidReverse", "批量反向生成快递单号(&P)", std::nullopt, Held},
    {"miCaiNiaoZto", "菜鸟面单中转结账打印(&S)", TRight::printLogistics, Held},
    {"miTopWaybillCancel", "批量回收选中订单的快递单号(&C)", std::nullopt, Held},
    {"miJopWaybillCancel", "批量回收选中订单的快递单号(&C)", std::nullopt, Held},
    {"miPddWaybillCancel", "批量回收选中订单的快递单号(&C)", std::nullopt, Held},
    {"miDouWaybillCancel", "批量回收选中订单的快递单号(&C)", std::nullopt, Held},
    {"miKsWaybillCancel", "批量回收选中订单的快递单号(&C)", std::nullopt, Held},
    {"miWlbOutSidInfo", "查询标记订单原来的菜鸟单号(&F)", std::nullopt, Held},
    {"miWlbCaiNiaoCancel", "回收菜鸟电子面单(&P)", std::nullopt, Held},
    {"miCaiNiaoBatchPrint", "菜鸟热敏单批量打印(&B)", TRight::printLogistics, Held},
};

// Every command of the toolbar, the order and line menus, the courier coverage menu, the tool centre and
// the status panel, where the seller finds it: place, menu and submenu path.
struct TPlaceRow {
    // One expected place of a command. The name is the key, because captions repeat:
    // "批量回收选中订单的快递单号(&C)" stands in five submenus, each time for another command.
    const char *name;
    const char *caption;
    TCommandPlaceKind kind;
    // Empty for the toolbar, the tool centre and the status panel, which have no popup menu to
    // name.
    const char *menu;  // a popup menu's name
    // Submenus are given by their caption, but a drop-down entry of the toolbar by the command
    // name of its button: "正常打印" has the path "sbPrintOrders", not "打印订单".
    const char *path;  // the submenus above the entry, "/" between them; on the toolbar, the button of a drop-down
};

constexpr TCommandPlaceKind Bar = TCommandPlaceKind::Toolbar;
constexpr TCommandPlaceKind Pop = TCommandPlaceKind::Popup;
constexpr TCommandPlaceKind Centre = TCommandPlaceKind::ToolCentre;
constexpr TCommandPlaceKind Panel = TCommandPlaceKind::StatusPanel;
const char *const Other = "其它功能化操作项(&S)";
// A path of two levels. It repeats the text of Other before the slash, so a change to that caption
// has to be made in both constants.
const char *const Outlet = "其它功能化操作项(&S)/快递网点专用功能项(&S)";
const char *const Cainiao = "淘宝菜鸟热敏单操作项(&U)";
const char *const Chain = "淘宝订单全链路操作项(&O)";
const char *const Single = "单个增删订单(&Z)";
const char *const Parcel = "合并拆分订单(&I)";
const char *const Types = "修改交易类型(&R)";
const char *const Speed = "提升软件运行速度(&J)";
const char *const ByKind = "按店铺类型选择";
const char *const Trade = "TradeShowPm";
const char *const Line = "OrderShowPm";
const char *const Partner = "LogisticsPartnerShowPm";

// Captions and paths must match exactly, so the space at the end of "物流查询(单个) " belongs to the
// expected text. Unlike the rule table, this one is not checked for completeness: a new command
// needs a row here to have its place tested.
const TPlaceRow PlaceRows[] = {
    {"sbUpdate", "在线升级", Bar, "", ""},
    {"sbGoodsManager", "进销存", Bar, "", ""},
    {"sbShopManager", "店铺授权", Bar, "", ""},
    {"sbTradeCount", "订单统计", Bar, "", ""},
    {"sbSetup", "系统设置", Bar, "", ""},
    {"sbDownOrders", "下载订单", Bar, "", ""},
    {"sbRefreshOrders", "刷新订单", Bar, "", ""},
    {"tcCheckOrders", "订单体检", Bar, "", ""},
    {"sbCommentOrders", "插旗备注", Bar, "", ""},
    {"sbPurchase", "采购拿货", Bar, "", ""},
    {"sbZiYouDaDan", "自由打单", Bar, "", ""},
    {"sbBatchFaHuo", "批量发货", Bar, "", ""},
    {"sbPrintOrders", "打印订单", Bar, "", ""},
    {"miNormalPrint", "正常打印", Bar, "", "sbPrintOrders"},
    {"miScanPrint", "扫码打印", Bar, "", "sbPrintOrders"},
    {"pbGuoGuo", "裹裹发货", Bar, "", ""},
    {"miXuanZhongAll", "全选(&A)", Pop, Trade, ""},
    {"miUnXuanZhongAll", "全不选(&W)", Pop, Trade, ""},
    {"miLockShopKindTop", "淘宝", Pop, Trade, ByKind},
    {"miLockShopKindAop", "阿里巴巴", Pop, Trade, ByKind},
    {"miLockShopKindYop", "一号店", Pop, Trade, ByKind},
    {"miLockShopKindJop", "京东", Pop, Trade, ByKind},
    {"miLockShopKindPdd", "拼多多", Pop, Trade, ByKind},
    {"miXuanZhongShadow", "选中阴影行(&F)", Pop, Trade, ""},
    {"miUnXuanZhongShadow", "取消阴影行(&Q)", Pop, Trade, ""},
    {"miXuanZhongDownN", "向下选N条(&N)", Pop, Trade, ""},
    {"miDeleteSelected", "批量删除选中订单(&G)", Pop, Trade, ""},
    {"miDeleteRefundOrders", "批量删除退款订单(&L)", Pop, Trade, ""},
    {"miAddTradeOrder", "增加一个新订单(&C)", Pop, Trade, Single},
    {"miCopyAddTid", "复制增加新订单(&F)", Pop, Trade, Single},
    {"miDeleteCurrent", "仅删除当前单个订单（针对同一个人有多单的情况）(&D)", Pop, Trade, Single},
    {"miMergeOrders", "合并选中的订单(&A)", Pop, Trade, Parcel},
    {"miChaiFenTid", "拆分选中的订单(&D)", Pop, Trade, Parcel},
    {"miDaCuMergerTid", "批量合并同“买家姓名和买家地址”订单（大促限购活动）(&C)", Pop, Trade, Parcel},
    {"miMarkCompanyCodeName", "修改快递类型(&X)", Pop, Trade, ""},
    {"miMarkPrintLogisticsStatus", "修改打印状态(&C)", Pop, Trade, ""},
    {"miTradeType_fixed", "普通订单", Pop, Trade, Types},
    {"miTradeType_cod", "货到付款", Pop, Trade, Types},
    {"miTradeType_fenxiao", "分销平台", Pop, Trade, Types},
    {"miTradeType_jingxiao", "经销平台", Pop, Trade, Types},
    {"miTradeType_step", "分段付款", Pop, Trade, Types},
    {"miTradeType_auction", "拍卖订单", Pop, Trade, Types},
    {"miTradeType_tmall_i18n", "天猫国际", Pop, Trade, Types},
    {"miTradeType_nopaid", "0元试用", Pop, Trade, Types},
    {"miMarkStatus", "修改订单状态(&R)", Pop, Trade, ""},
    {"miMarkExceptionStatus", "修改审核状态(&D)", Pop, Trade, ""},
    {"miBatchResend", "批量二次发货(&B)", Pop, Trade, ""},
    {"miCreateOutSid", "批量重新生成快递单号(&B)", Pop, Trade, ""},
    {"miClearDuoYuWord", "批量筛选删除指定字符(&T)", Pop, Trade, ""},
    {"miAddEditReplaceFieldValue", "批量增加修改替换字符(&V)", Pop, Trade, ""},
    {"miTopWaybillCancel", "批量回收选中订单的快递单号(&C)", Pop, Trade, Cainiao},
    {"miTopWaybillQuery", "查看快递的菜鸟面单使用情况(&D)", Pop, Trade, Cainiao},
    {"miWlbOutSidInfo", "查询标记订单原来的菜鸟单号(&F)", Pop, Trade, Cainiao},
    {"miJopWaybillCancel", "批量回收选中订单的快递单号(&C)", Pop, Trade, "京东无界热敏单操作项"},
    {"miJopWaybillQuery", "查看热敏的使用情况(&D)", Pop, Trade, "京东无界热敏单操作项"},
    {"miWlbJingDongSearch", "京东电子面单使用情况", Pop, Trade, "京东无界热敏单操作项"},
    {"miJopCodShop", "京东快递签约编号", Pop, Trade, "京东无界热敏单操作项"},
    {"miPddWaybillCancel", "批量回收选中订单的快递单号(&C)", Pop, Trade, "拼多多金虹桥热敏单操作项"},
    {"miPddWaybillQuery", "查看热敏的使用情况(&D)", Pop, Trade, "拼多多金虹桥热敏单操作项"},
    {"miDouWaybillCancel", "批量回收选中订单的快递单号(&C)", Pop, Trade, "抖音电子面单操作项"},
    {"miDouWaybillQuery", "查看热敏的使用情况(&D)", Pop, Trade, "抖音电子面单操作项"},
    {"miKsWaybillCancel", "批量回收选中订单的快递单号(&C)", Pop, Trade, "快手电子面单操作项"},
    {"miKsWaybillQuery", "查看热敏的使用情况(&D)", Pop, Trade, "快手电子面单操作项"},
    {"miQimenTransfer", "系统已接单(&A)", Pop, Trade, Chain},
    {"miQimenCheck", "已客审(&B)", Pop, Trade, Chain},
    {"miQimenNotify", "已通知配货(&C)", Pop, Trade, Chain},
    {"miQimenWaitAllocation", "仓库已接单(&D)", Pop, Trade, Chain},
    {"miQimenSendPrinted", "已打发货单(&E)", Pop, Trade, Chain},
    {"miQimenLogisticsPrinted", "已打快递单(&F)", Pop, Trade, Chain},
    {"miQimenPackaged", "已打包(&G)", Pop, Trade, Chain},
    {"miQimenOutWarehouse", "已出库(&)", Pop, Trade, Chain},
    {"miAutoChuKu", "选中订单批量出库(&C)", Pop, Trade, "进销存相关操作项(&P)"},
    {"miCaiNiaoZto", "菜鸟面单中转结账打印(&S)", Pop, Trade, Outlet},
    {"miCnZtoSellerJson", "菜鸟中转服务器授权码(&Y)", Pop, Trade, Outlet},
    {"miCaiNiaoZtoEdtAdd", "网点客户修改收件地址(&F)", Pop, Trade, Outlet},
    {"miCompanyJudgement", "批量识别快递类型(&U)", Pop, Trade, Other},
    {"miCreateOutSidReverse", "批量反向生成快递单号(&P)", Pop, Trade, Other},
    {"miXuNiFaHuo", "批量无需物流虚拟发货(&F)", Pop, Trade, Other},
    {"miExportOnlyTrade", "仅导出订单主表为Excel(&J)", Pop, Trade, Other},
    {"miJopHaiWaiGou", "京东海外购订单发货(&H)", Pop, Trade, Other},
    {"miTmallChouJian", "天猫抽检归类待审核(&Z)", Pop, Trade, Other},
    {"miMiMaJiSuan", "安全功能加密算法(&B)", Pop, Trade, Other},
    {"miEdtSellerNickShopKind", "批量修改卖出店铺(&X)", Pop, Trade, Other},
    {"miSaveGridLayout", "保存当前表格布局(&D)", Pop, Trade, "界面表格布局设置(&K)"},
    {"miClearGridLayout", "恢复软件默认布局(&F)", Pop, Trade, "界面表格布局设置(&K)"},
    {"miDeleteBeforeMonth", "删除一月前的订单(&A)", Pop, Trade, Speed},
    {"miDeleteBeforeQuarter", "删除三月前的订单(&D)", Pop, Trade, Speed},
    {"miDeleteBeforeWeek", "删除一周前的订单(&F)", Pop, Trade, Speed},
    {"miDeleteBeforeDays", "删除N天前的订单(&G)", Pop, Trade, Speed},
    {"miExportTradeOrder", "订单导出Excel表格(&E)", Pop, Trade, ""},
    {"miViewBuyerOrders", "查看淘宝买家订单(&H)", Pop, Trade, ""},
    {"miLogisticsSearchMain", "物流查询(单个) ", Pop, Trade, ""},
    {"miFilterByList", "批量录入筛选订单", Pop, Trade, ""},
    {"miOrderAdd", "增加", Pop, Line, ""},
    {"miOrderEdit", "修改", Pop, Line, ""},
    {"miOrderDelete", "删除", Pop, Line, ""},
    {"miSaveLineGridLayout", "保存当前表格布局", Pop, Line, "表格布局设置"},
    {"miClearLineGridLayout", "恢复软件默认设置", Pop, Line, "表格布局设置"},
    {"miLogisticsPartnerChange", "修改快递类型为此快递", Pop, Partner, ""},
    {"miLogisticsPartnerMemoShow", "双击或右键为文本显示", Pop, Partner, ""},
    {"tbZhongChaPing", "中差评下载", Centre, "", ""},
    {"tcLogisticsPartnerMain", "快递派送范围", Centre, "", ""},
    {"tbExecuteSql", "SQL 语句执行", Centre, "", ""},
    {"tcSingleOrderQuery", "单订单查询", Centre, "", ""},
    {"tcLogViewer", "日志查看", Centre, "", ""},
    {"tcApiDebug", "API 调试", Centre, "", ""},
    {"tcRepairDuplicates", "重复记录修复", Centre, "", ""},
    {"tcMigrateShops", "迁移店铺", Centre, "", ""},
    {"pbNotifyHistory", "通知", Panel, "", ""},
    {"lblHelpCentre", "问题中心", Panel, "", ""},
    {"imgContactUs", "联系我们", Panel, "", ""},
    {"lblServiceVote", "客服评价", Panel, "", ""},
    {"imgVideos", "视频教程", Panel, "", ""},
};

// Signs in a fixed user who holds all rights, so that a refusal in a test comes from what that
// test took away or set up. The controller is not built here but by Make(), because one test needs
// other program arguments.
class MainCommandRulesTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The user id, the rights and the current settings are process-wide, so what is set here
        // must be undone in TearDown or it would reach the tests that run later.
        TableApiSession::SetUserIdSource([] { return RulesMe; });
        TGlobalApi::SetAllRights(true);
        settings = std::make_unique<TLocalSettings>(dir.filePath(QStringLiteral("config.settings")));
        settings->Load();
        // The global pointer refers to an object owned by this fixture, which is why TearDown
        // clears it before it destroys the settings.
        TLocalSettings::SetCurrent(settings.get());
    }
    void TearDown() override
    {
        // The controller goes first, while the settings and the database it was built with still
        // exist. The base class closes the round in the reverse order of SetUp.
        controller.reset();
        TLocalSettings::SetCurrent(nullptr);
        settings.reset();
        TGlobalApi::SetAllRights(false);
        TableApiSession::SetUserIdSource(nullptr);
        ShippedDbTest::TearDown();
    }
    // Builds the controller, runs its Create() and returns a reference that is valid until the
    // next Make() or reset. The assignment destroys an earlier controller only after the new one
    // has been constructed, so a test that wants a second one resets the first beforehand.
    TMainController &Make(const QStringList &arguments = {QStringLiteral("velmora")})
    {
        controller = std::make_unique<TMainController>(TMainServices{Dm(), *settings, nullptr, arguments}, prompts);
        controller->Create();
        return *controller;
    }
    // An order of one line; held: ticked by this user.
    void Trade(const QString &tid, qint64 xuhao, bool held, const QString &kind = QStringLiteral("NoShop"),
               const QString &from = QString(), const char *created = "2024-06-20 10:00:00")
    {
        TTradeRecord row;
        row.Tid = tid;
        // Orders with the same XuHao form one group, and the deletion tests rely on that by giving
        // two orders the number 1.
        row.XuHao = xuhao;
        row.ShopKind = kind;
        // The seller follows from the kind: "NoShop" gets the offline shop, and another kind, such
        // as "Top", gets the Taobao shop.
        row.SellerNick = kind == QStringLiteral("NoShop") ? QStringLiteral("线下店") : QStringLiteral("淘宝店");
        row.TradeFrom = from;
        row.Type = QStringLiteral("fixed");
        row.Created = TDateTime::Parse(QString::fromLatin1(created));
        // The second argument is the holder: this user for a ticked order, an empty id for one
        // that nobody holds.
        InsertWaitingOrder(row, held ? RulesMe : QString());
    }
    // The condition is placed into the SQL as it stands, so it has to be a complete expression;
    // the default "1 = 1" counts the whole table.
    int Count(const QString &where = QStringLiteral("1 = 1"))
    {
        return Dm().QueryValue(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE ") + where).toInt();
    }
    // The order becomes the current row of the order list.
    void MakeCurrent(const QString &tid)
    {
        // The list is opened afresh on each call, so that orders added, changed or deleted by SQL
        // since the last one are seen before the row is looked up.
        TGridModel *grid = Dm().GridModel(TTableNameEnum::top_trade);
        grid->Open(QStringLiteral("SELECT * FROM top_trade ORDER BY top_tid"), {});
        ASSERT_TRUE(controller->LocateOrder(tid));
    }

    QTemporaryDir dir;
    std::unique_ptr<TLocalSettings> settings;
    // Declared before the controller that receives it, so it is still there while the controller
    // is being destroyed.
    TRecordingPrompts prompts;
    std::unique_ptr<TMainController> controller;
};

} // namespace

TEST_P(MainCommandRulesTest, EveryCommandIsRefusedWithoutItsRightOrItsSelectionAndRunsNothing)
{
    TMainController &c = Make();
    // One order that is not ticked: the list has data, yet nothing is selected, so a command that
    // needs a selection must refuse. The order also serves at the end to show that nothing was
    // deleted or added.
    Trade(QStringLiteral("A1"), 1, false);
    QStringList covered;
    for (const TRuleRow &row : RuleRows) {
        const QString name = QString::fromLatin1(row.name);
        SCOPED_TRACE(row.name);
        covered << name;
        // Fails at once when the name is unknown, since the checks below read through this
        // pointer.
        const TMainCommand *command = c.Commands().Find(name);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->Caption, QString::fromUtf8(row.caption));
        EXPECT_EQ(command->Right, row.right);
        EXPECT_EQ(command->SelectionMessage, QString::fromUtf8(row.selection));
        // A command greyed out (the print command on a machine without a printer) runs nothing at all.
        if (!c.Commands().IsEnabled(name)) {
            // Messages are cleared before each run, so that the comparison sees what this run
            // reported and nothing from an earlier row.
            prompts.informs.clear();
            EXPECT_EQ(c.Commands().Run(name), TCommandOutcome::Disabled);
            EXPECT_TRUE(prompts.informs.isEmpty());
            continue;
        }
        // The right is taken away for this one run and given back at once, so the rows do not
        // affect each other. Rows with both a right and a message also pin the order of the
        // checks: nothing is selected here, yet the answer is NoRight, so the right is checked
        // first.
        if (row.right) {
            TGlobalApi::SetRight(*row.right, false);
            prompts.informs.clear();
            EXPECT_EQ(c.Commands().Run(name), TCommandOutcome::NoRight);
            EXPECT_EQ(prompts.informs, QStringList{QString::fromUtf8(NoRightMessage)});
            TGlobalApi::SetRight(*row.right, true);
        }
        // By now the right is held again, so the missing selection is the one reason left to
        // refuse. A command without a message is not run at this point, because it would get past
        // both checks and do its work.
        if (*row.selection) {
            prompts.informs.clear();
            EXPECT_EQ(c.Commands().Run(name), TCommandOutcome::NoSelection);
            EXPECT_EQ(prompts.informs, QStringList{QString::fromUtf8(row.selection)});
        }
    }
    EXPECT_EQ(Count(), 1) << "no refused command changed an order";
    // A command that checks a right or a selection and is missing from the table fails here.
    for (const QString &name : c.Commands().Names()) {
        // The opposite direction of the loop above: it starts from the registered commands, so a
        // new one with a right or a message has to be given its row.
        const TMainCommand *command = c.Commands().Find(name);
        if (command->Right || !command->SelectionMessage.isEmpty()) {
            EXPECT_TRUE(covered.contains(name)) << name.toStdString();
        }
    }
}

TEST_P(MainCommandRulesTest, EveryCommandStandsInItsPlaceAndCanBeUsed)
{
    TMainController &c = Make();
    for (const TPlaceRow &row : PlaceRows) {
        SCOPED_TRACE(row.name);
        const TMainCommand *command = c.Commands().Find(QString::fromLatin1(row.name));
        ASSERT_NE(command, nullptr) << "every command is offered";
        EXPECT_EQ(command->Caption, QString::fromUtf8(row.caption));
        // Looks the place up by its kind and, for a popup, by the menu's name. A null result means
        // that the command exists but is not offered where the row expects it.
        const TCommandPlace *place = TMainCommands::PlaceOf(*command, row.kind, QString::fromLatin1(row.menu));
        ASSERT_NE(place, nullptr);
        EXPECT_EQ(place->Path, QString::fromUtf8(row.path));
        // A command could be listed with a caption and a place and still do nothing, so the
        // handler itself is checked; it is not called here.
        EXPECT_TRUE(bool(command->Handler));
        // Greyed out only while the print command has no printer and the debug console lacks the main
        // account's server switch.
        if (command->Name != QLatin1String("sbPrintOrders") && command->Name != QLatin1String("tcApiDebug")) {
            EXPECT_TRUE(c.Commands().IsEnabled(command->Name));
        }
    }
    // "头条授权快绑" only with the switch 1688.
    EXPECT_EQ(c.Commands().Find(QStringLiteral("tcDouyinBind")), nullptr);
    // The first controller has to be gone before the second is built, as Make() would otherwise
    // construct the new one beside it. The reference c is dead from here on.
    controller.reset();
    // The arguments look like a command line, with the program name first and the switch after it.
    const TMainCommand *bind = Make({QStringLiteral("velmora"), QStringLiteral("/1688")}).Commands().Find(QStringLiteral("tcDouyinBind"));
    ASSERT_NE(bind, nullptr);
    EXPECT_EQ(bind->Caption, QStringLiteral("头条授权快绑"));
    EXPECT_NE(TMainCommands::PlaceOf(*bind, TCommandPlaceKind::ToolCentre), nullptr);
}

TEST_P(MainCommandRulesTest, TheSelectedOrdersAreDeletedOnlyWhenNoneIsPrintedUnshippedAllMayGoAndTheSellerConfirms)
{
    TMainController &c = Make();
    // A1 and A2 share the group number 1 but just A1 is ticked, so the deletion at the end shows
    // that the rest of the group goes with it.
    Trade(QStringLiteral("A1"), 1, true);
    Trade(QStringLiteral("A2"), 1, false);
    Trade(QStringLiteral("T1"), 2, false, QStringLiteral("Top"));
    const QString refusedPrinted = QStringLiteral("要删除的订单中,包含已打印但没有发货的订单");

    Exec("UPDATE top_trade SET top_print_logistics_status = 1 WHERE top_tid = 'A1'");
    // The seller would say yes, so if the orders survive it is the refusal that saved them and not
    // the answer.
    prompts.answer = true;
    // Ran means that the checks of right and selection were passed and the handler was entered. A
    // refusal by the handler itself still gives Ran and shows in the recorded messages instead.
    EXPECT_EQ(c.Commands().Run("miDeleteSelected"), TCommandOutcome::Ran);
    ASSERT_EQ(prompts.informs.size(), 1);
    // Compares the beginning alone, as the message may go on after this text.
    EXPECT_TRUE(prompts.informs.last().startsWith(refusedPrinted));
    // The refusal has to come before the question, so the seller is not asked to confirm something
    // that will not happen.
    EXPECT_TRUE(prompts.asks.isEmpty());
    // The print mark is removed again, so that the next refusal can come only from the origin of
    // the order.
    Exec("UPDATE top_trade SET top_print_logistics_status = 0");

    // A downloaded order with "Trade.AllDeletable" off.
    settings->SetByPath(QStringLiteral("Trade.AllDeletable"), TJson(false));
    // Ticks T1 by hand. Both columns are needed, the tick and the id of the user who holds it.
    Exec("UPDATE top_trade SET top_xuanzhong = 1, top_lock_uid = 'me' WHERE top_tid = 'T1'");
    prompts.informs.clear();
    EXPECT_EQ(c.Commands().Run("miDeleteSelected"), TCommandOutcome::Ran);
    EXPECT_EQ(prompts.informs, QStringList{QStringLiteral("线上订单订单不支持批量删除。")});
    // T1 is released again, or it would keep the whole selection from being deleted.
    // "Trade.AllDeletable" stays off, which does not stop A1 because its kind is "NoShop".
    Exec("UPDATE top_trade SET top_xuanzhong = 0, top_lock_uid = '' WHERE top_tid = 'T1'");

    prompts.answer = false;
    EXPECT_EQ(c.Commands().Run("miDeleteSelected"), TCommandOutcome::Ran);
    EXPECT_EQ(prompts.asks.last(), QStringLiteral("请确认是否删除选中的订单？"));
    EXPECT_EQ(Count(), 3);
    prompts.answer = true;
    EXPECT_EQ(c.Commands().Run("miDeleteSelected"), TCommandOutcome::Ran);
    // Of the three orders A1 and A2 go as one group and T1 remains.
    EXPECT_EQ(Count(), 1) << "the held group went whole, lines too";
    // The lines are counted apart from the orders, because lines left behind in top_order would
    // not show in the count of top_trade.
    EXPECT_EQ(Dm().QueryValue("SELECT COUNT(*) FROM top_order WHERE top_xuhao = 1").toInt(), 0);
}

TEST_P(MainCommandRulesTest, TheCurrentOrderAloneIsDeletedUnlessDownloadedWhileOnlyLocalOrdersMayGo)
{
    TMainController &c = Make();
    // T1 and T2 have the same kind and the same group and differ only in T2's origin
    // "ImportExcel", so the different outcome below can come from nothing but that origin.
    Trade(QStringLiteral("T1"), 1, false, QStringLiteral("Top"));
    Trade(QStringLiteral("T2"), 1, false, QStringLiteral("Top"), QStringLiteral("ImportExcel"));
    Trade(QStringLiteral("P1"), 2, false);
    settings->SetByPath(QStringLiteral("Trade.AllDeletable"), TJson(false));

    MakeCurrent(QStringLiteral("T1"));
    EXPECT_EQ(c.Commands().Run("miDeleteCurrent"), TCommandOutcome::Ran);
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("只有线下店铺或导入、手动增加或复制的订单才允许删除。"));
    EXPECT_EQ(Count(), 3);

    MakeCurrent(QStringLiteral("T2"));
    EXPECT_EQ(c.Commands().Run("miDeleteCurrent"), TCommandOutcome::Ran);
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("操作成功。"));
    EXPECT_EQ(Count("top_tid = 'T2'"), 0);
    // T1 is still in group 1: this command takes a single order, while the deletion of the
    // selection takes the whole group.
    EXPECT_EQ(Count("top_xuhao = 1"), 1) << "only that order of its group";

    // P1 is an offline order and passes the rule about origin, so the refusal that follows is the
    // one for printed orders that were not shipped.
    Exec("UPDATE top_trade SET top_print_logistics_status = 1 WHERE top_tid = 'P1'");
    MakeCurrent(QStringLiteral("P1"));
    EXPECT_EQ(c.Commands().Run("miDeleteCurrent"), TCommandOutcome::Ran);
    EXPECT_TRUE(prompts.informs.last().startsWith(QStringLiteral("要删除的订单中,包含已打印但没有发货的订单")));
    EXPECT_EQ(Count("top_tid = 'P1'"), 1);
}

TEST_P(MainCommandRulesTest, OldOrdersGoOnlyAfterTwoYesAnswersAndTheTypedDays)
{
    TMainController &c = Make();
    // The two dates lie so far apart that the result does not depend on the day the test runs: OLD
    // is past each limit and NEW has not reached one.
    Trade(QStringLiteral("OLD"), 1, false, QStringLiteral("NoShop"), QString(), "2020-01-01 10:00:00");
    Trade(QStringLiteral("NEW"), 2, false, QStringLiteral("NoShop"), QString(), "2099-01-01 10:00:00");

    prompts.answer = false;
    EXPECT_EQ(c.Commands().Run("miDeleteBeforeMonth"), TCommandOutcome::Ran);
    // The list holds exactly one question, so a "no" to the first ends the command and the second
    // is never put. The text also pins that a month counts as 30 days and that just OLD was
    // counted.
    EXPECT_EQ(prompts.asks, QStringList{QStringLiteral("30 天前的订单共有 1 个,删除后无法恢复,请确认是否删除？")});
    EXPECT_EQ(Count(), 2);
    // "删除N天前的订单(&G)" cancelled in its input box asks nothing.
    prompts.asks.clear();
    EXPECT_EQ(c.Commands().Run("miDeleteBeforeDays"), TCommandOutcome::Ran);
    EXPECT_TRUE(prompts.asks.isEmpty());

    prompts.answer = true;
    // The same "yes" answers both questions. The last one recorded must therefore be the second
    // confirmation, and only after it is the order deleted.
    EXPECT_EQ(c.Commands().Run("miDeleteBeforeWeek"), TCommandOutcome::Ran);
    EXPECT_EQ(prompts.asks.last(), QStringLiteral("删除订单后无法恢复！请再次确认是否删除？"));
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Count("top_tid = 'NEW'"), 1);
}

TEST_P(MainCommandRulesTest, TheTradeTypeOfTheSelectionAndTheShippingPageUnfiltered)
{
    TMainController &c = Make();
    Trade(QStringLiteral("A1"), 1, true, QStringLiteral("NoShop"), QStringLiteral("AdminAdd"));
    // B1 is not ticked and serves as the control: its type has to remain "fixed" when the command
    // changes the selection.
    Trade(QStringLiteral("B1"), 2, false, QStringLiteral("NoShop"), QStringLiteral("AdminAdd"));
    EXPECT_EQ(c.Commands().Run("miTradeType_cod"), TCommandOutcome::Ran);
    EXPECT_EQ(Dm().QueryValue("SELECT top_type FROM top_trade WHERE top_tid = 'A1'").toString(), QStringLiteral("cod"));
    EXPECT_EQ(Dm().QueryValue("SELECT top_type FROM top_trade WHERE top_tid = 'B1'").toString(), QStringLiteral("fixed"));

    EXPECT_EQ(c.Commands().Run("sbBatchFaHuo"), TCommandOutcome::Ran);
    // The command has to bring the shipping page to the front, so the active tab is checked and
    // not just the outcome.
    EXPECT_EQ(c.Tabs().ActiveIndex(), TMainTabs::FaHuoIndex);
}

TEST_P(MainCommandRulesTest, TheRepairKeepsOneOfEachSetOfEqualRowsAndEveryRowThatDiffers)
{
    TMainController &c = Make();
    Trade(QStringLiteral("D1"), 1, false);
    Trade(QStringLiteral("D2"), 2, false);
    Trade(QStringLiteral("U1"), 3, false);
    // A database from before the order number was unique: two copies of D1 equal in every column but the
    // row id, and a copy of D2 that differs in its memo.
    Exec("DROP INDEX ix_top_trade_tid");
    // The condition 1 = 0 returns no rows but still the columns, so the copy below follows the
    // table's real shape and needs no change when a column is added.
    TDataSetPtr shape = Dm().NewDataSet(QStringLiteral("SELECT * FROM top_trade WHERE 1 = 0"));
    QStringList copied;
    // The row id is left out so that the database gives the copy a new one. The name is compared
    // without regard to case, so the spelling a backend reports does not matter.
    for (const QString &name : shape->FieldNames())
        if (name.compare(QStringLiteral("top_trade_id"), Qt::CaseInsensitive) != 0)
            copied << name;
    const QString list = copied.join(u',');
    // The inner MIN limits the source to a single row. Without it the second pass would copy the
    // original and the first copy together, leaving four rows of D1 instead of three.
    for (int i = 0; i < 2; ++i)
        Exec("INSERT INTO top_trade (" + list + ") SELECT " + list + " FROM top_trade WHERE top_tid = 'D1' AND top_trade_id = "
             "(SELECT MIN(top_trade_id) FROM top_trade WHERE top_tid = 'D1')");
    Exec("INSERT INTO top_trade (" + list + ") SELECT " + list + " FROM top_trade WHERE top_tid = 'D2'");
    // The copy was inserted last and has the highest id, so MAX changes the copy and leaves the
    // original D2 as it was.
    Exec("UPDATE top_trade SET top_seller_memo = 'changed' WHERE top_tid = 'D2' AND top_trade_id = "
         "(SELECT MAX(top_trade_id) FROM top_trade WHERE top_tid = 'D2')");
    // Read before the repair, to prove afterwards that the oldest row survived and not one of its
    // copies.
    const qint64 firstD1 = Dm().QueryValue("SELECT MIN(top_trade_id) FROM top_trade WHERE top_tid = 'D1'").toLongLong();
    // Three rows of D1, two of D2 and one of U1 make 6. The setup is asserted because the counts
    // after the repair would mean nothing if a copy were missing.
    ASSERT_EQ(Count(), 6);

    EXPECT_EQ(c.Commands().Run("tcRepairDuplicates"), TCommandOutcome::Ran);
    EXPECT_EQ(Count("top_tid = 'D1'"), 1);
    EXPECT_EQ(Dm().QueryValue("SELECT top_trade_id FROM top_trade WHERE top_tid = 'D1'").toLongLong(), firstD1);
    // D2 has the same order number twice, so the repair must compare whole rows; going by the
    // number alone would delete the row with the changed memo.
    EXPECT_EQ(Count("top_tid = 'D2'"), 2) << "rows that differ stay";
    EXPECT_EQ(Count("top_tid = 'U1'"), 1);
}

TEST_P(MainCommandRulesTest, TheDouyinPairIsStoredEncipheredAndTheMigrationTextDecryptsWithTheKeysFile)
{
    Make();
    // Three lines are needed: the shop, the id and the key. The line break at the end does not
    // count as a third line, so this text is refused, and the next check shows that nothing was
    // stored.
    EXPECT_EQ(ToolCentre::StoreDouyinAppPair(Dm(), QStringLiteral("douyin-shop\nkey-1\n")), ToolCentre::DouyinBindTooFew);
    EXPECT_EQ(Dm().QueryValue("SELECT COUNT(*) FROM top_attrs WHERE src_table = 'top_shop'").toInt(), 0);
    // An account that would end a quoted literal stays a value.
    const QString account = QStringLiteral("shop'); DELETE FROM top_trade; --");
    // The spaces around "key-1" and the "\r" have to be trimmed away, while the "=" inside
    // "secret=2" belongs to the key and must survive.
    EXPECT_EQ(ToolCentre::StoreDouyinAppPair(Dm(), account + QStringLiteral("\n key-1 \r\nsecret=2\n")), QString());
    // Read back under the account exactly as typed, with its quote and semicolon, which shows that
    // it was stored as plain data.
    const QString stored = Dm().QueryAttribute(QStringLiteral("top_shop"), account, DouyinAppPairAttribute);
    EXPECT_FALSE(stored.contains(QStringLiteral("secret")));
    QString id, key;
    // Deciphering the stored text must give back both parts in their order, id first and key
    // second, without the surrounding blanks.
    ASSERT_TRUE(DecryptDouyinAppPair(stored, id, key));
    EXPECT_EQ(id, QStringLiteral("key-1"));
    EXPECT_EQ(key, QStringLiteral("secret=2"));
    // Stored again: one row, the new pair.
    EXPECT_EQ(ToolCentre::StoreDouyinAppPair(Dm(), account + QStringLiteral("\nkey-2\nsecret-2")), QString());
    // Still one row for the shop, so storing a second pair replaces the first instead of adding to
    // it.
    EXPECT_EQ(Dm().QueryValue("SELECT COUNT(*) FROM top_attrs WHERE src_table = 'top_shop'").toInt(), 1);

    // Only the offline shop: an empty list, the token inside the enciphered text only.
    const QString json = ToolCentre::ShopMigrationJson(QStringLiteral("token-xyz"), ToolCentre::MigrationShops(),
                                                       TDateTime::Parse(QStringLiteral("2026-12-19 08:00:00")));
    const QString text = ToolCentre::EncryptShopMigration(json);
    EXPECT_FALSE(text.contains(QStringLiteral("token-xyz")));
    // The text goes through encryption and back before it is parsed, so the checks below cover the
    // JSON and the cipher together.
    const TJson back = TJson::Parse(ToolCentre::DecryptShopMigration(text));
    EXPECT_EQ(back.ValueByName(QStringLiteral("typeId")), QStringLiteral("velmora"));
    EXPECT_EQ(back.ValueByName(QStringLiteral("token")), QStringLiteral("token-xyz"));
    // The expiry is derived from the time passed in: 08:00:00 plus 30 minutes gives 08:30:00.
    EXPECT_EQ(back.ValueByName(QStringLiteral("escapedTime")), QStringLiteral("2026-12-19 08:30:00"));
    // The list must be present even with no shop in it. The assertion stops the test here because
    // the next line reads through the pointer.
    ASSERT_NE(back.Find(QStringLiteral("shopList")), nullptr);
    EXPECT_EQ(back.Find(QStringLiteral("shopList"))->Count(), 0);
}

TEST_P(MainCommandRulesTest, TheStockOutBooksTheLinesOfTheHeldOrdersOnlyAndMarksEachLine)
{
    TMainController &c = Make();
    Trade(QStringLiteral("H1"), 1, true);
    // F1 has a line like H1 but nobody holds it, so it shows whether the stock-out keeps to the
    // selection.
    Trade(QStringLiteral("F1"), 2, false);
    EXPECT_EQ(c.Commands().Run("miAutoChuKu"), TCommandOutcome::Ran);
    // A line that cannot be booked is reported in its own log column and not in a message window,
    // so the list of messages stays empty although the posting fails.
    EXPECT_TRUE(prompts.informs.isEmpty()) << prompts.informs.join(u'\n').toStdString();
    // The held order's line has no SKU in the catalogue: booked as refused, with the posting's answer.
    EXPECT_EQ(Dm().QueryValue("SELECT top_chuku_status FROM top_order WHERE top_tid = 'H1'").toInt(), 0);
    EXPECT_TRUE(Dm().QueryValue("SELECT top_chuku_log FROM top_order WHERE top_tid = 'H1'").toString().startsWith(QStringLiteral("出库失败: ")));
    // The shorter beginning "出库" is used on purpose: it would match a log of a failed posting as
    // well as other texts that start with it, so F1 must have had no such entry at all.
    EXPECT_FALSE(Dm().QueryValue("SELECT top_chuku_log FROM top_order WHERE top_tid = 'F1'").toString().startsWith(QStringLiteral("出库")));
    EXPECT_FALSE(c.Status().Line().Html.contains(QStringLiteral("正在自动出库"))) << "the status line is clear again";
    // The progress bar has to be hidden along with the text, also after a run in which a posting
    // was refused.
    EXPECT_FALSE(c.Status().Line().ProgressVisible);
}

VELMORA_DB_TEST_SUITE(MainCommandRulesTest);
