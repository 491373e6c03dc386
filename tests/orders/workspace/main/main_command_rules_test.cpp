// The main window's commands through its controller, on both backends: one table of every command that
// needs a right or a selection (each refused with the system's text and its own message, nothing run), and
// the commands whose work the window does itself — the deletions with their refusals and confirmations,
// the trade type, "批量发货", the duplicate repair, the Douyin shop binding and the migration text.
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

const QString RulesMe = QStringLiteral("me");

struct TRuleRow {
    const char *name;
    const char *caption;
    std::optional<TRight> right;
    const char *selection;  // the message without a selection; empty: none needed
};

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
};

class MainCommandRulesTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        TableApiSession::SetUserIdSource([] { return RulesMe; });
        TGlobalApi::SetAllRights(true);
        settings = std::make_unique<TLocalSettings>(dir.filePath(QStringLiteral("config.settings")));
        settings->Load();
        TLocalSettings::SetCurrent(settings.get());
    }
    void TearDown() override
    {
        controller.reset();
        TLocalSettings::SetCurrent(nullptr);
        settings.reset();
        TGlobalApi::SetAllRights(false);
        TableApiSession::SetUserIdSource(nullptr);
        ShippedDbTest::TearDown();
    }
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
        row.XuHao = xuhao;
        row.ShopKind = kind;
        row.SellerNick = kind == QStringLiteral("NoShop") ? QStringLiteral("线下店") : QStringLiteral("淘宝店");
        row.TradeFrom = from;
        row.Type = QStringLiteral("fixed");
        row.Created = TDateTime::Parse(QString::fromLatin1(created));
        InsertWaitingOrder(row, held ? RulesMe : QString());
    }
    int Count(const QString &where = QStringLiteral("1 = 1"))
    {
        return Dm().QueryValue(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE ") + where).toInt();
    }
    // The order becomes the current row of the order list.
    void MakeCurrent(const QString &tid)
    {
        TGridModel *grid = Dm().GridModel(TTableNameEnum::top_trade);
        grid->Open(QStringLiteral("SELECT * FROM top_trade ORDER BY top_tid"), {});
        ASSERT_TRUE(controller->LocateOrder(tid));
    }

    QTemporaryDir dir;
    std::unique_ptr<TLocalSettings> settings;
    TRecordingPrompts prompts;
    std::unique_ptr<TMainController> controller;
};

} // namespace

TEST_P(MainCommandRulesTest, EveryCommandIsRefusedWithoutItsRightOrItsSelectionAndRunsNothing)
{
    TMainController &c = Make();
    Trade(QStringLiteral("A1"), 1, false);
    QStringList covered;
    for (const TRuleRow &row : RuleRows) {
        const QString name = QString::fromLatin1(row.name);
        SCOPED_TRACE(row.name);
        covered << name;
        const TMainCommand *command = c.Commands().Find(name);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->Caption, QString::fromUtf8(row.caption));
        EXPECT_EQ(command->Right, row.right);
        EXPECT_EQ(command->SelectionMessage, QString::fromUtf8(row.selection));
        if (row.right) {
            TGlobalApi::SetRight(*row.right, false);
            prompts.informs.clear();
            EXPECT_EQ(c.Commands().Run(name), TCommandOutcome::NoRight);
            EXPECT_EQ(prompts.informs, QStringList{QString::fromUtf8(NoRightMessage)});
            TGlobalApi::SetRight(*row.right, true);
        }
        if (*row.selection) {
            prompts.informs.clear();
            EXPECT_EQ(c.Commands().Run(name), TCommandOutcome::NoSelection);
            EXPECT_EQ(prompts.informs, QStringList{QString::fromUtf8(row.selection)});
        }
    }
    EXPECT_EQ(Count(), 1) << "no refused command changed an order";
    // A command that checks a right or a selection and is missing from the table fails here.
    for (const QString &name : c.Commands().Names()) {
        const TMainCommand *command = c.Commands().Find(name);
        if (command->Right || !command->SelectionMessage.isEmpty()) {
            EXPECT_TRUE(covered.contains(name)) << name.toStdString();
        }
    }
}

TEST_P(MainCommandRulesTest, TheSelectedOrdersAreDeletedOnlyWhenNoneIsPrintedUnshippedAllMayGoAndTheSellerConfirms)
{
    TMainController &c = Make();
    Trade(QStringLiteral("A1"), 1, true);
    Trade(QStringLiteral("A2"), 1, false);
    Trade(QStringLiteral("T1"), 2, false, QStringLiteral("Top"));
    const QString refusedPrinted = QStringLiteral("要删除的订单中,包含已打印但没有发货的订单");

    Exec("UPDATE top_trade SET top_print_logistics_status = 1 WHERE top_tid = 'A1'");
    prompts.answer = true;
    EXPECT_EQ(c.Commands().Run("miDeleteSelected"), TCommandOutcome::Ran);
    ASSERT_EQ(prompts.informs.size(), 1);
    EXPECT_TRUE(prompts.informs.last().startsWith(refusedPrinted));
    EXPECT_TRUE(prompts.asks.isEmpty());
    Exec("UPDATE top_trade SET top_print_logistics_status = 0");

    // A downloaded order with "Trade.AllDeletable" off.
    settings->SetByPath(QStringLiteral("Trade.AllDeletable"), TJson(false));
    Exec("UPDATE top_trade SET top_xuanzhong = 1, top_lock_uid = 'me' WHERE top_tid = 'T1'");
    prompts.informs.clear();
    EXPECT_EQ(c.Commands().Run("miDeleteSelected"), TCommandOutcome::Ran);
    EXPECT_EQ(prompts.informs, QStringList{QStringLiteral("线上订单订单不支持批量删除。")});
    Exec("UPDATE top_trade SET top_xuanzhong = 0, top_lock_uid = '' WHERE top_tid = 'T1'");

    prompts.answer = false;
    EXPECT_EQ(c.Commands().Run("miDeleteSelected"), TCommandOutcome::Ran);
    EXPECT_EQ(prompts.asks.last(), QStringLiteral("请确认是否删除选中的订单？"));
    EXPECT_EQ(Count(), 3);
    prompts.answer = true;
    EXPECT_EQ(c.Commands().Run("miDeleteSelected"), TCommandOutcome::Ran);
    EXPECT_EQ(Count(), 1) << "the held group went whole, lines too";
    EXPECT_EQ(Dm().QueryValue("SELECT COUNT(*) FROM top_order WHERE top_xuhao = 1").toInt(), 0);
}

TEST_P(MainCommandRulesTest, TheCurrentOrderAloneIsDeletedUnlessDownloadedWhileOnlyLocalOrdersMayGo)
{
    TMainController &c = Make();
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
    EXPECT_EQ(Count("top_xuhao = 1"), 1) << "only that order of its group";

    Exec("UPDATE top_trade SET top_print_logistics_status = 1 WHERE top_tid = 'P1'");
    MakeCurrent(QStringLiteral("P1"));
    EXPECT_EQ(c.Commands().Run("miDeleteCurrent"), TCommandOutcome::Ran);
    EXPECT_TRUE(prompts.informs.last().startsWith(QStringLiteral("要删除的订单中,包含已打印但没有发货的订单")));
    EXPECT_EQ(Count("top_tid = 'P1'"), 1);
}

TEST_P(MainCommandRulesTest, OldOrdersGoOnlyAfterTwoYesAnswersAndTheTypedDays)
{
    TMainController &c = Make();
    Trade(QStringLiteral("OLD"), 1, false, QStringLiteral("NoShop"), QString(), "2020-01-01 10:00:00");
    Trade(QStringLiteral("NEW"), 2, false, QStringLiteral("NoShop"), QString(), "2099-01-01 10:00:00");

    prompts.answer = false;
    EXPECT_EQ(c.Commands().Run("miDeleteBeforeMonth"), TCommandOutcome::Ran);
    EXPECT_EQ(prompts.asks, QStringList{QStringLiteral("30 天前的订单共有 1 个,删除后无法恢复,请确认是否删除？")});
    EXPECT_EQ(Count(), 2);
    // "删除N天前的订单(&G)" cancelled in its input box asks nothing.
    prompts.asks.clear();
    EXPECT_EQ(c.Commands().Run("miDeleteBeforeDays"), TCommandOutcome::Ran);
    EXPECT_TRUE(prompts.asks.isEmpty());

    prompts.answer = true;
    EXPECT_EQ(c.Commands().Run("miDeleteBeforeWeek"), TCommandOutcome::Ran);
    EXPECT_EQ(prompts.asks.last(), QStringLiteral("删除订单后无法恢复！请再次确认是否删除？"));
    EXPECT_EQ(Count(), 1);
    EXPECT_EQ(Count("top_tid = 'NEW'"), 1);
}

TEST_P(MainCommandRulesTest, TheTradeTypeOfTheSelectionAndTheShippingPageUnfiltered)
{
    TMainController &c = Make();
    Trade(QStringLiteral("A1"), 1, true, QStringLiteral("NoShop"), QStringLiteral("AdminAdd"));
    Trade(QStringLiteral("B1"), 2, false, QStringLiteral("NoShop"), QStringLiteral("AdminAdd"));
    EXPECT_EQ(c.Commands().Run("miTradeType_cod"), TCommandOutcome::Ran);
    EXPECT_EQ(Dm().QueryValue("SELECT top_type FROM top_trade WHERE top_tid = 'A1'").toString(), QStringLiteral("cod"));
    EXPECT_EQ(Dm().QueryValue("SELECT top_type FROM top_trade WHERE top_tid = 'B1'").toString(), QStringLiteral("fixed"));

    EXPECT_EQ(c.Commands().Run("sbBatchFaHuo"), TCommandOutcome::Ran);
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
    TDataSetPtr shape = Dm().NewDataSet(QStringLiteral("SELECT * FROM top_trade WHERE 1 = 0"));
    QStringList copied;
    for (const QString &name : shape->FieldNames())
        if (name.compare(QStringLiteral("top_trade_id"), Qt::CaseInsensitive) != 0)
            copied << name;
    const QString list = copied.join(u',');
    for (int i = 0; i < 2; ++i)
        Exec("INSERT INTO top_trade (" + list + ") SELECT " + list + " FROM top_trade WHERE top_tid = 'D1' AND top_trade_id = "
             "(SELECT MIN(top_trade_id) FROM top_trade WHERE top_tid = 'D1')");
    Exec("INSERT INTO top_trade (" + list + ") SELECT " + list + " FROM top_trade WHERE top_tid = 'D2'");
    Exec("UPDATE top_trade SET top_seller_memo = 'changed' WHERE top_tid = 'D2' AND top_trade_id = "
         "(SELECT MAX(top_trade_id) FROM top_trade WHERE top_tid = 'D2')");
    const qint64 firstD1 = Dm().QueryValue("SELECT MIN(top_trade_id) FROM top_trade WHERE top_tid = 'D1'").toLongLong();
    ASSERT_EQ(Count(), 6);

    EXPECT_EQ(c.Commands().Run("tcRepairDuplicates"), TCommandOutcome::Ran);
    EXPECT_EQ(Count("top_tid = 'D1'"), 1);
    EXPECT_EQ(Dm().QueryValue("SELECT top_trade_id FROM top_trade WHERE top_tid = 'D1'").toLongLong(), firstD1);
    EXPECT_EQ(Count("top_tid = 'D2'"), 2) << "rows that differ stay";
    EXPECT_EQ(Count("top_tid = 'U1'"), 1);
}

TEST_P(MainCommandRulesTest, TheDouyinPairIsStoredEncipheredAndTheMigrationTextDecryptsWithTheKeysFile)
{
    Make();
    EXPECT_EQ(ToolCentre::StoreDouyinAppPair(Dm(), QStringLiteral("douyin-shop\nkey-1\n")), ToolCentre::DouyinBindTooFew);
    EXPECT_EQ(Dm().QueryValue("SELECT COUNT(*) FROM top_attrs WHERE src_table = 'top_shop'").toInt(), 0);
    // An account that would end a quoted literal stays a value.
    const QString account = QStringLiteral("shop'); DELETE FROM top_trade; --");
    EXPECT_EQ(ToolCentre::StoreDouyinAppPair(Dm(), account + QStringLiteral("\n key-1 \r\nsecret=2\n")), QString());
    const QString stored = Dm().QueryAttribute(QStringLiteral("top_shop"), account, DouyinAppPairAttribute);
    EXPECT_FALSE(stored.contains(QStringLiteral("secret")));
    QString id, key;
    ASSERT_TRUE(DecryptDouyinAppPair(stored, id, key));
    EXPECT_EQ(id, QStringLiteral("key-1"));
    EXPECT_EQ(key, QStringLiteral("secret=2"));
    // Stored again: one row, the new pair.
    EXPECT_EQ(ToolCentre::StoreDouyinAppPair(Dm(), account + QStringLiteral("\nkey-2\nsecret-2")), QString());
    EXPECT_EQ(Dm().QueryValue("SELECT COUNT(*) FROM top_attrs WHERE src_table = 'top_shop'").toInt(), 1);

    // Only the offline shop: an empty list, the token inside the enciphered text only.
    const QString json = ToolCentre::ShopMigrationJson(QStringLiteral("token-xyz"), ToolCentre::MigrationShops(),
                                                       TDateTime::Parse(QStringLiteral("2026-12-19 08:00:00")));
    const QString text = ToolCentre::EncryptShopMigration(json);
    EXPECT_FALSE(text.contains(QStringLiteral("token-xyz")));
    const TJson back = TJson::Parse(ToolCentre::DecryptShopMigration(text));
    EXPECT_EQ(back.ValueByName(QStringLiteral("typeId")), QStringLiteral("velmora"));
    EXPECT_EQ(back.ValueByName(QStringLiteral("token")), QStringLiteral("token-xyz"));
    EXPECT_EQ(back.ValueByName(QStringLiteral("escapedTime")), QStringLiteral("2026-12-19 08:30:00"));
    ASSERT_NE(back.Find(QStringLiteral("shopList")), nullptr);
    EXPECT_EQ(back.Find(QStringLiteral("shopList"))->Count(), 0);
}

VELMORA_DB_TEST_SUITE(MainCommandRulesTest);
