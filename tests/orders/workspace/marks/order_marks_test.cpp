// The mark, field-edit and shop-change tools of the order menu, on both backends: each dialog's controller
// driven without a screen (its messages, its right, rows changed only in the user's selected groups), the
// seller memo and flag pushed to vendor-sim's Taobao shop over a real socket (its record, its refusals,
// the retired method's -98), the virtual shipping there, and each dialog opened from the main window.
#include "data/lines/order_api.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_order_api.h"
#include "db_test.h"
#include "orders/workspace/marks/field_edit_controllers.h"
#include "orders/workspace/marks/field_edit_forms.h"
#include "orders/workspace/main/main_form.h"
#include "orders/workspace/marks/mark_dialog_controllers.h"
#include "orders/workspace/marks/mark_dialog_forms.h"
#include "orders/workspace/marks/shop_change_controllers.h"
#include "orders/workspace/marks/shop_change_forms.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "server/global_api.h"
#include "support/fixture_platform.h"
#include "support/wait_until.h"
#include "taobao_sim_shop.h"
#include "ui/grid_layout.h"
#include "vendor_sim/taobao_orders.h"
#include "workspace_test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QTimer>

namespace {

// Drives the controllers behind the order menu's dialogs and reads back columns, prompts and the
// selection. OrderMarksTest signs in as me, grants the rights and seeds trades; trades with one
// group number form a parcel, and a change may spread from a selected trade to the free ones of
// its group. OrderMarksSimTest puts a simulated Taobao shop behind the same controllers, and
// OrderMarksWindowTest opens the dialogs from the main window. Some controllers release the
// selection when they are done, so tests select again by SQL before the next step.
const QString MarksMe = QStringLiteral("me");
const QString MarksOther = QStringLiteral("other");
const QString MarksTaobaoNick = QString::fromUtf8(SimTaobao::Nick);
const QString MarksShopPath = QStringLiteral("taobao.shops.") + QString::number(SimTaobao::ShopId);

class OrderMarksTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        // Makes rows locked by me the signed-in user's own. The source and the rights are static,
        // so TearDown takes both back before the base fixture is torn down.
        TableApiSession::SetUserIdSource([] { return MarksMe; });
        TGlobalApi::SetAllRights(true);
    }
    void TearDown() override
    {
        TGlobalApi::SetAllRights(false);
        TableApiSession::SetUserIdSource(nullptr);
        ShippedDbTest::TearDown();
    }
    // Inserts a waiting trade whose line is titled 赠品连衣裙 加急, the text the title tests work on.
    // xuhao is the group number; an empty lockUid leaves the trade free, and the defaults need no
    // simulated shop.
    void Trade(const QString &tid, qint64 xuhao, const QString &lockUid, const QString &kind = QStringLiteral("NoShop"),
               const QString &nick = QStringLiteral("线下店"), const QString &type = QStringLiteral("fixed"))
    {
        TTradeRecord row;
        row.Tid = tid;
        row.XuHao = xuhao;
        row.ShopKind = kind;
        row.SellerNick = nick;
        row.Type = type;
        InsertWaitingOrder(row, lockUid, QStringLiteral("赠品连衣裙 加急"));
    }
    // Group 1: A1 mine and A2 free; group 2: B1 another user's.
    void World()
    {
        Trade("A1", 1, MarksMe);
        Trade("A2", 1, QString());
        Trade("B1", 2, MarksOther);
    }
    QString Value(const QString &sql) { return Dm().QueryValue(sql).toString(); }
    QString Of(const char *column, const char *tid)
    {
        return Value(QStringLiteral("SELECT %1 FROM top_trade WHERE top_tid = '%2'").arg(QString::fromLatin1(column), QString::fromLatin1(tid)));
    }
    // The user is spelled out here and in the UPDATE statements below; it has to stay equal to
    // MarksMe.
    int Held() { return Dm().QueryValue("SELECT COUNT(*) FROM top_trade WHERE top_lock_uid = 'me'").toInt(); }

    TRecordingPrompts prompts;
    int refreshes = 0;
    // The returned host calls back into this fixture, so refreshes counts what the controller asks
    // for after a write.
    TMarkDialogHost Host() { return {prompts, [this] { ++refreshes; }}; }
};

} // namespace

TEST_P(OrderMarksTest, TheAuditDialogStoresOneLineAndPassedForGoodWhateverWasTyped)
{
    World();
    using TChoice = TMarkExceptionStatusController::TChoice;
    TMarkExceptionStatusController audit(Host());
    audit.Show();
    EXPECT_FALSE(audit.Confirm());
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("请选择审核状态"));

    audit.Choose(TChoice::Waiting);
    // Line breaks are dropped and the ends trimmed: the two pieces join into 地址不全.
    audit.SetMemo(QStringLiteral("  地址\r\n不全\n "));
    ASSERT_TRUE(audit.Confirm());
    EXPECT_EQ(Of("top_exception_memo", "A1"), QStringLiteral("地址不全")) << "a reason on several lines is one line";
    EXPECT_EQ(Of("top_exception_status", "A2").toInt(), 1) << "the whole parcel";
    EXPECT_EQ(Of("top_exception_status", "B1").toInt(), 0) << "another user's order stays";
    EXPECT_EQ(refreshes, 1);

    audit.SetMemo(QStringLiteral("随便写的"));
    // Works on the same rows as before: this controller keeps the selection. The fixed text
    // replaces whatever SetMemo was given, and the status goes back to 0.
    audit.Choose(TChoice::PassedForGood);
    EXPECT_FALSE(audit.MemoEnabled());
    ASSERT_TRUE(audit.Confirm());
    EXPECT_EQ(Of("top_exception_memo", "A1"), QStringLiteral("彻底审核通过"));
    EXPECT_EQ(Of("top_exception_status", "A1").toInt(), 0);

    // The right is asked at Confirm, not when choosing; status 0 from the step before shows that
    // nothing was written.
    TGlobalApi::SetRight(TRight::tradeConfirm, false);
    audit.Choose(TChoice::Waiting);
    EXPECT_FALSE(audit.Confirm());
    EXPECT_EQ(prompts.informs.last(), QString::fromUtf8(NoRightMessage));
    EXPECT_EQ(Of("top_exception_status", "A1").toInt(), 0);

    // Phrases are trimmed before they are kept, so blanks alone count as no phrase.
    TExceptionWordController words(prompts);
    EXPECT_FALSE(words.Add("  "));
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("请输入常用审核短语."));
    EXPECT_TRUE(words.Add(QStringLiteral(" 缺货待发 ")));
    EXPECT_EQ(words.Words(), QStringList{QStringLiteral("缺货待发")});
    words.Delete(QStringLiteral("缺货待发"));
    EXPECT_TRUE(words.Words().isEmpty());
}

TEST_P(OrderMarksTest, PrintedStatusAndCourierMarksStayInTheSelectedGroupsAndAskTheirRights)
{
    World();
    using TPrint = TMarkPrintLogisticsStatusController::TChoice;
    TMarkPrintLogisticsStatusController print(Host());
    print.Show();
    EXPECT_FALSE(print.Confirm());
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("请选择打印状态"));
    TGlobalApi::SetRight(TRight::printLogistics, false);
    print.Choose(TPrint::Printed);
    EXPECT_FALSE(print.Confirm());
    EXPECT_EQ(prompts.informs.last(), QString::fromUtf8(NoRightMessage));
    EXPECT_EQ(Of("top_print_logistics_status", "A1").toInt(), 0);
    // The refusal left the choice in place, so granting the right is enough and Printed is not
    // chosen again. A2 gets it as a free trade of A1's group.
    TGlobalApi::SetRight(TRight::printLogistics, true);
    ASSERT_TRUE(print.Confirm());
    EXPECT_EQ(Of("top_print_logistics_status", "A2").toInt(), 1);
    EXPECT_EQ(Of("top_print_logistics_status", "B1").toInt(), 0);

    TMarkStatusController status(Host());
    EXPECT_EQ(TMarkStatusController::DisplayTexts().size(), 9);
    // Three refusals follow: blank, not in the list, no right. Text from the list passes after
    // trimming and is stored as its code, 交易成功 as TRADE_FINISHED.
    EXPECT_FALSE(status.Confirm(" "));
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("请选择订单状态"));
    EXPECT_FALSE(status.Confirm(QStringLiteral("已发货")));
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("不要手工输入，请下拉选择订单状态！"));
    TGlobalApi::SetRight(TRight::tradeEdt, false);
    EXPECT_FALSE(status.Confirm(QStringLiteral("交易成功")));
    EXPECT_EQ(prompts.informs.last(), QString::fromUtf8(NoRightMessage));
    TGlobalApi::SetRight(TRight::tradeEdt, true);
    ASSERT_TRUE(status.Confirm(QStringLiteral(" 交易成功 ")));
    EXPECT_EQ(Of("top_status", "A2"), "TRADE_FINISHED");
    EXPECT_EQ(Of("top_status", "B1"), "WAIT_SELLER_SEND_GOODS");
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("修改成功"));
    EXPECT_EQ(Held(), 0) << "the selection is released";

    // The status change released the rows, so A1 has to be selected and locked again before the
    // courier can be tried.
    Exec("UPDATE top_trade SET top_xuanzhong = 1, top_lock_uid = 'me' WHERE top_tid = 'A1'");
    Exec(QStringLiteral("INSERT INTO top_logistics_company (top_company_code, top_company_name, top_template_code) VALUES "
                        "('YTO', '圆通速递', 'YTO1')"));
    TMarkCompanyCodeNameController courier(Host());
    EXPECT_EQ(courier.CompanyNames(), QStringList{QStringLiteral("圆通速递")});
    const int informs = int(prompts.informs.size());
    // Confirm returns true without a courier too, so the caller cannot tell from the result
    // whether anything was written.
    EXPECT_TRUE(courier.Confirm(QString()));
    EXPECT_EQ(prompts.informs.size(), informs) << "no courier chosen writes nothing";
    EXPECT_EQ(Held(), 0) << "but the selection is released";
    Exec("UPDATE top_trade SET top_xuanzhong = 1, top_lock_uid = 'me' WHERE top_tid = 'A1'");
    // The chosen name is matched to its row in top_logistics_company, and the trade gets that
    // row's code YTO.
    EXPECT_TRUE(courier.Confirm(QStringLiteral("圆通速递")));
    EXPECT_EQ(Of("top_company_code", "A1"), "YTO");
    EXPECT_EQ(Of("top_company_code", "B1"), "");
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("操作成功"));
    EXPECT_EQ(Held(), 0);
}

TEST_P(OrderMarksTest, TheFieldEditorRefusesWhatItCannotDoAndTheFlagNeedsAColourName)
{
    World();
    using TOp = TAddEditReplaceFieldValueController::TOperation;
    TAddEditReplaceFieldValueController editor(prompts);
    struct TCase {
        const char *name;
        TOp op;
        QString field, oldValue, newValue, message;
    };
    // One case per refusal, and each message names the rule: an operation and a known field are
    // needed, a number cannot be added to, a waybill number cannot be replaced within, and a flag
    // takes a full colour name. 红 is refused although 红色 is valid.
    const std::vector<TCase> refused{
        {"NoOperation", TOp::None, QStringLiteral("商品标题"), "", "x", QStringLiteral("请选择操作类型")},
        {"NoField", TOp::Edit, QStringLiteral("标题"), "", "x", QStringLiteral("请选择字段名称")},
        {"AddNumber", TOp::Add, QStringLiteral("商品数量"), "", "1", QStringLiteral("不允许增加,可用修改操作")},
        {"ReplaceWaybill", TOp::Replace, QStringLiteral("快递单号"), "a", "b", QStringLiteral("不允许替换,可用修改操作")},
        {"FlagSeven", TOp::Edit, QStringLiteral("旗帜颜色"), "", "7", QStringLiteral("输入的旗帜颜色不合法,程序终止")},
        {"FlagNumberText", TOp::Edit, QStringLiteral("旗帜颜色"), "", "1", QStringLiteral("输入的旗帜颜色不合法,程序终止")},
        {"FlagPartOfAName", TOp::Edit, QStringLiteral("旗帜颜色"), "", QStringLiteral("红"), QStringLiteral("输入的旗帜颜色不合法,程序终止")},
    };
    for (const TCase &c : refused) {
        SCOPED_TRACE(c.name);
        editor.SetOperation(c.op);
        EXPECT_FALSE(editor.Confirm(c.field, c.oldValue, c.newValue));
        EXPECT_EQ(prompts.informs.last(), c.message);
        EXPECT_EQ(Of("top_seller_flag", "A1"), "0");
    }
    EXPECT_FALSE(prompts.informs.contains(QStringLiteral("操作成功"))) << "nothing written, no success";

    editor.SetOperation(TOp::Edit);
    // The field name is trimmed before it is matched, and the colour is stored by number, 紫色 as 5.
    // A2 is free and follows A1.
    EXPECT_TRUE(editor.Confirm(QStringLiteral(" 旗帜颜色 "), "", QStringLiteral("紫色")));
    EXPECT_EQ(Of("top_seller_flag", "A2"), "5");
    EXPECT_EQ(Of("top_seller_flag", "B1"), "0");
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("操作成功"));

    // The editor does not release the selection, so add and replace go on with the same rows.
    editor.SetOperation(TOp::Add);
    EXPECT_EQ(editor.NewValueLabel(), QStringLiteral("增加字符串"));
    EXPECT_FALSE(editor.OldValueEnabled());
    // Add appends to the end of the value; the old value plays no part, so its box is disabled.
    EXPECT_TRUE(editor.Confirm(QStringLiteral("商品标题"), "", QStringLiteral("包邮")));
    EXPECT_EQ(Value("SELECT top_title FROM top_order WHERE top_tid = 'A2'"), QStringLiteral("赠品连衣裙 加急包邮"));
    EXPECT_EQ(Value("SELECT top_title FROM top_order WHERE top_tid = 'B1'"), QStringLiteral("赠品连衣裙 加急"));
    editor.SetOperation(TOp::Replace);
    EXPECT_TRUE(editor.OldValueEnabled());
    // An empty new value deletes the old text: 赠品连衣裙 加急包邮 loses 连衣裙 and keeps the blank.
    EXPECT_TRUE(editor.Confirm(QStringLiteral("商品标题"), QStringLiteral("连衣裙"), ""));
    EXPECT_EQ(Value("SELECT top_title FROM top_order WHERE top_tid = 'A1'"), QStringLiteral("赠品 加急包邮"));
}

TEST_P(OrderMarksTest, TheWordRemoverSplitsAtCommasOnlyAndKeepsEachColumnsList)
{
    World();
    QTemporaryDir iniDir;
    // The word lists are stored in this file; a temporary directory keeps the test from reading
    // lists of an earlier run.
    const QString ini = iniDir.filePath("setup.ini");
    TClearDuoYuWordController remover(prompts, ini);
    EXPECT_FALSE(remover.Start(QStringLiteral("赠品")));
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("请选择要清除的列名"));
    // Choose also returns the list last used for the column; nothing has been stored yet.
    EXPECT_EQ(remover.Choose(TClearDuoYuWordController::TColumn::Title), QString());
    int steps = 0, total = 0;
    // Line breaks are dropped and the text is split at commas: 赠品, an empty word and " 加急" with
    // its blank. Taking the first and last out of 赠品连衣裙 加急 leaves 连衣裙.
    EXPECT_TRUE(remover.Start(QStringLiteral("赠品,,\r\n 加急"), [&](int done, int all) {
        steps = done;
        total = all;
    }));
    EXPECT_EQ(total, 3) << "the empty word counts, and removes nothing";
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(Value("SELECT top_title FROM top_order WHERE top_tid = 'A1'"), QStringLiteral("连衣裙"))
        << "the blank stays part of its word";
    EXPECT_EQ(Value("SELECT top_title FROM top_order WHERE top_tid = 'B1'"), QStringLiteral("赠品连衣裙 加急"));
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("操作成功"));
    EXPECT_EQ(Held(), 0);
    // The list is stored as typed apart from the line break, the double comma included.
    EXPECT_EQ(remover.Choose(TClearDuoYuWordController::TColumn::Title), QStringLiteral("赠品,, 加急"));
    EXPECT_EQ(remover.Choose(TClearDuoYuWordController::TColumn::BuyerMessage), QString());
}

TEST_P(OrderMarksTest, TheShopChangerMovesWholeGroupsAndNeedsTheEditingRight)
{
    World();
    Exec(QStringLiteral("INSERT INTO top_shop (top_seller_nick, top_shop_kind) VALUES ('tb-main', 'Top'), ('jd-main', 'Jop')"));
    int reloads = 0;
    TEdtSellerNickShopKindController changer(prompts, [&] { ++reloads; });
    changer.Show();
    EXPECT_FALSE(changer.Confirm());
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("请选择店铺！"));
    const auto entries = changer.Entries();
    ASSERT_EQ(entries.size(), 2);
    // The order of the entries is not relied on; the size check above makes entries[0] and
    // entries[1] valid.
    int jd = entries[0].SellerNick == "jd-main" ? 0 : 1;
    EXPECT_EQ(entries[jd].KindName, QStringLiteral("京东商城"));
    // The selected shop outlasts the refused Confirm, so the next Confirm needs no new Select.
    changer.Select(jd);
    EXPECT_EQ(changer.KindCode(), "Jop");
    TGlobalApi::SetRight(TRight::tradeEdt, false);
    EXPECT_FALSE(changer.Confirm());
    EXPECT_EQ(prompts.informs.last(), QString::fromUtf8(NoRightMessage));
    EXPECT_EQ(Of("top_shop_kind", "A1"), "NoShop");
    TGlobalApi::SetRight(TRight::tradeEdt, true);
    ASSERT_TRUE(changer.Confirm());
    EXPECT_EQ(Of("top_seller_nick", "A2") + u'/' + Of("top_shop_kind", "A2"), "jd-main/Jop") << "the merged parcel moves whole";
    EXPECT_EQ(Of("top_shop_kind", "B1"), "NoShop");
    EXPECT_EQ(Held(), 0);
    // Neither refused Confirm asked for a reload; only the successful one did.
    EXPECT_EQ(reloads, 1);
}

// --- against vendor-sim ---------------------------------------------------------------------------------------------

namespace {

// Adds a Taobao shop served by the simulator and a Pdd shop from the fixture platform. The Pdd
// shop has no way to push a memo, which gives the push tests their NoUpdater case.
class OrderMarksSimTest : public OrderMarksTest {
protected:
    void SetUp() override
    {
        OrderMarksTest::SetUp();
        // The port is known only once the simulator runs, and signing in needs it.
        port = sim.Start();
        session = SignInAtSim(port);
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
        shop = AddSimTaobaoShop();
        sim.WithState([](TSimState &state) {
            TSimTaobaoOrders::Configure(state, 30, 3, 0);
            TSimTaobaoOrders::ConfigureDistribution(state, 1, 0);
        });
        pdd = std::make_shared<TFixturePlatform>(QStringLiteral("Pdd"));
        ShopPlatformServices().Register(pdd);
        pdd->AddShop(QStringLiteral("拼多多店"));
    }
    void TearDown() override
    {
        // Lets go of the shop and the platforms before the simulator stops, so that nothing here
        // still points at a port that has closed. The base fixture goes last.
        shop.reset();
        RemoveSimTaobaoPlatform();
        pdd.reset();
        TVlmHelper::DestroyCurrent();
        THttpPool::Shared().ClearConnectTo();
        sim.Stop();
        OrderMarksTest::TearDown();
    }
    QString SimTid(const char *status, int index = 0, const char *type = "fixed")
    {
        QStringList tids;
        sim.WithState([&](TSimState &state) { tids = TSimTaobaoOrders::Tids(state, QString::fromLatin1(status), QString::fromLatin1(type)); });
        // Only records a failure; the test goes on with the empty string that value() gives for an
        // index out of range.
        EXPECT_GT(tids.size(), index);
        return tids.value(index);
    }
    TJson Mark(const QString &tid)
    {
        TJson mark;
        sim.WithState([&](TSimState &state) {
            // The record is copied out inside WithState, since the pointer leads into the
            // simulator's data. A null result means that the simulator holds no mark for this
            // trade.
            if (const TJson *found = state.data.ForcePath(MarksShopPath).ForcePath("orderMarks").Find(tid))
                mark = *found;
        });
        return mark;
    }
    TJson SupplierMemo(const QString &id)
    {
        TJson memo;
        sim.WithState([&](TSimState &state) {
            // Distribution orders have their own records, so a test can tell which of the two memo
            // calls was made.
            if (const TJson *found = state.data.ForcePath(MarksShopPath).ForcePath("supplierMemos").Find(id))
                memo = *found;
        });
        return memo;
    }
    void SetTaobao(const QString &path, const TJson &value)
    {
        // Steers the simulator: a value under retired or errors changes how it answers the named
        // call.
        sim.WithState([&](TSimState &state) { state.data.ForcePath(QStringLiteral("taobao.") + path) = value; });
    }

    TVendorSim sim;
    quint16 port = 0;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TTaobaoShopItem> shop;
    std::shared_ptr<TFixturePlatform> pdd;
};

} // namespace

TEST_P(OrderMarksSimTest, AMemoEditReachesTaobaoForEachOrderOfTheParcelAndSkipsWhatCannotTakeIt)
{
    const QString t1 = SimTid("WAIT_SELLER_SEND_GOODS", 0);
    const QString t2 = SimTid("WAIT_SELLER_SEND_GOODS", 1);
    const QString fenxiao = QStringLiteral("7001");  // a distribution purchase order, kept by its id
    // One parcel with a trade for each outcome: two Taobao orders, a distribution order, a Pdd
    // order without an updater and an order whose shop is not known. Only t1 is selected; the
    // other four are free.
    Trade(t1, 1, MarksMe, "Top", MarksTaobaoNick);
    Trade(t2, 1, QString(), "Top", MarksTaobaoNick);
    Trade(fenxiao, 1, QString(), "Top", MarksTaobaoNick, "fenxiao");
    Trade("P1", 1, QString(), "Pdd", QStringLiteral("拼多多店"));
    Trade("N1", 1, QString(), "Top", QStringLiteral("没有这个店"));
    const QString other = SimTid("WAIT_SELLER_SEND_GOODS", 2);
    Trade(other, 2, MarksOther, "Top", MarksTaobaoNick);

    TAddEditReplaceFieldValueController editor(prompts);
    editor.SetOperation(TAddEditReplaceFieldValueController::TOperation::Edit);
    ASSERT_TRUE(editor.Confirm(QStringLiteral("卖家备注"), "", QStringLiteral("顺丰发")));
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("操作成功"));
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join("\n").toStdString();
    EXPECT_EQ(Mark(t1).ValueByName("memo"), QStringLiteral("顺丰发"));
    EXPECT_EQ(Mark(t2).ValueByName("memo"), QStringLiteral("顺丰发")) << "the free order of the parcel changed too, so it goes too";
    EXPECT_EQ(SupplierMemo(fenxiao).ValueByName("memo"), QStringLiteral("顺丰发")) << "a distribution order takes its own call";
    EXPECT_TRUE(Mark(other).IsNull()) << "another user's parcel is not touched";
    EXPECT_EQ(Of("top_seller_memo", "P1"), QStringLiteral("顺丰发")) << "the Pinduoduo order changes here only";
    EXPECT_EQ(Of("top_seller_memo", "N1"), QStringLiteral("顺丰发"));

    // The flag by its colour: red at Taobao.
    ASSERT_TRUE(editor.Confirm(QStringLiteral("旗帜颜色"), "", QStringLiteral("红色")));
    EXPECT_EQ(Mark(t1)["flag"].AsInt(), 1);
    EXPECT_EQ(Mark(t1).ValueByName("memo"), QStringLiteral("顺丰发")) << "the memo goes with the flag";

    TTradeOrderApi api;
    // The dialog shows no counts, so the push is called directly: 3 pushed + 1 without an updater
    // + 1 without a shop = 5 rows.
    const TMemoPushOutcome outcome = api.PushSellerMemoFlagByXuanTrue();
    EXPECT_EQ(outcome.Rows, 5);
    EXPECT_EQ(outcome.Pushed, 3);
    EXPECT_EQ(outcome.NoUpdater, 1);
    EXPECT_EQ(outcome.NoShop, 1);
}

TEST_P(OrderMarksSimTest, ARefusedPushIsReportedAndTheRetiredMethodIsPassedOver)
{
    const QString t1 = SimTid("WAIT_SELLER_SEND_GOODS", 0);
    const QString t2 = SimTid("WAIT_SELLER_SEND_GOODS", 1);
    const QString fenxiao = QStringLiteral("7001");  // a distribution purchase order, kept by its id
    // The distribution order is the selected one here; the two trades are free and join it through
    // group 1.
    Trade(fenxiao, 1, MarksMe, "Top", MarksTaobaoNick, "fenxiao");
    Trade(t1, 1, QString(), "Top", MarksTaobaoNick);
    Trade(t2, 1, QString(), "Top", MarksTaobaoNick);

    // The distribution memo is no longer served (-98): passed over, the others still go.
    SetTaobao("retired", TJson::Parse(QByteArray(R"(["TaobaoFenxiaoOrderRemarkUpdate"])")));
    TTradeOrderApi api;
    // Adding to an empty memo gives just 加急. The distribution call counts as Unsupported and the
    // push carries on, so both trades arrive.
    TMemoPushOutcome outcome =
        api.AddEditReplaceTradeOrderFieldValueByXuanTrueDeXuhao("add", "top_trade", QStringLiteral("加急"), "", "top_seller_memo");
    EXPECT_EQ(outcome.Unsupported, 1);
    EXPECT_EQ(outcome.Pushed, 2);
    EXPECT_EQ(Mark(t1).ValueByName("memo"), QStringLiteral("加急"));
    EXPECT_TRUE(SupplierMemo(fenxiao).IsNull());

    // Taobao refuses the trade memo: the editor says so instead of "操作成功"; the local memo stays changed.
    SetTaobao("errors.TaobaoTradeMemoUpdate",
              TJson::Parse(QByteArray(R"({"code":"15","msg":"Remote service error","sub_code":"isv.trade-memo-error","sub_msg":"备注修改失败","times":-1})")));
    TAddEditReplaceFieldValueController editor(prompts);
    editor.SetOperation(TAddEditReplaceFieldValueController::TOperation::Edit);
    // Still true: the local rows are written before the push, and they stay. The refusal goes to
    // prompts.errors, in place of the success message.
    EXPECT_TRUE(editor.Confirm(QStringLiteral("卖家备注"), "", QStringLiteral("改了")));
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].startsWith(QStringLiteral("本地订单已修改，推送平台备注旗帜失败："))) << prompts.errors[0].toStdString();
    EXPECT_FALSE(prompts.informs.contains(QStringLiteral("操作成功")));
    EXPECT_EQ(Of("top_seller_memo", t1.toUtf8().constData()), QStringLiteral("改了"));
    EXPECT_EQ(Mark(t1).ValueByName("memo"), QStringLiteral("加急")) << "Taobao keeps what it had";
    // The refusal ends the push: a code other than -98 reaches the caller.
    try {
        // Called directly, the push throws instead of prompting. Returning normally would be a
        // failure of its own, hence ADD_FAILURE after the call.
        api.PushSellerMemoFlagByXuanTrue();
        ADD_FAILURE() << "the refusal must reach the caller";
    } catch (const EShopException &e) {
        EXPECT_NE(e.Code(), ShopErrorCode::MethodUnsupported);
    }
}

TEST_P(OrderMarksSimTest, VirtualShippingShipsTheTaobaoOrdersOnlyAndReportsARefusal)
{
    const QString t1 = SimTid("WAIT_SELLER_SEND_GOODS", 0);
    const QString shipped = SimTid("WAIT_BUYER_CONFIRM_GOODS", 0);
    const QString free = SimTid("WAIT_SELLER_SEND_GOODS", 1);
    // Three selected trades in three groups, one per outcome: shippable, another platform, shipped
    // already. The trade in free shares group 1 but is not selected.
    Trade(t1, 1, MarksMe, "Top", MarksTaobaoNick);
    Trade("J1", 2, MarksMe, "Jop", QStringLiteral("京东店"));
    Trade(shipped, 3, MarksMe, "Top", MarksTaobaoNick);
    Trade(free, 1, QString(), "Top", MarksTaobaoNick);

    int reloads = 0;
    // Answers no to closing the window, which is what makes Start return false although the run
    // was completed.
    prompts.answer = false;
    TXuNiFaHuoController shipper(prompts, [&] { ++reloads; });
    shipper.Show();
    EXPECT_FALSE(shipper.Start());
    EXPECT_EQ(prompts.asks.last(), QStringLiteral("操作成功,是否关闭窗口?"));
    const QStringList memo = shipper.Memo();
    ASSERT_EQ(memo.size(), 3) << memo.join("\n").toStdString();
    EXPECT_EQ(memo[0], QStringLiteral("1-----") + t1 + QStringLiteral("-----买家") + t1 + QStringLiteral("-----虚拟发货成功"));
    EXPECT_EQ(memo[1], QStringLiteral("-----非淘宝店铺订单,自动跳过-----"));
    EXPECT_TRUE(memo[2].startsWith(QStringLiteral("发货失败: "))) << memo[2].toStdString();
    EXPECT_EQ(Mark(t1).ValueByName("sendType"), "dummy");
    EXPECT_EQ(Mark(t1).ValueByName("status"), "WAIT_BUYER_CONFIRM_GOODS");
    EXPECT_TRUE(Mark(free).IsNull()) << "only the selected orders, not their parcel";
    // After a successful shipping both the trade and its order line take the new status locally.
    EXPECT_EQ(Of("top_status", t1.toUtf8().constData()), "WAIT_BUYER_CONFIRM_GOODS");
    EXPECT_EQ(Value(QStringLiteral("SELECT top_status FROM top_order WHERE top_tid = '%1'").arg(t1)), "WAIT_BUYER_CONFIRM_GOODS");
    EXPECT_EQ(Of("top_status", "J1"), "WAIT_SELLER_SEND_GOODS");
    EXPECT_EQ(Held(), 3) << "the selection stays until the window closes";
    shipper.Close();
    EXPECT_EQ(Held(), 0);
    EXPECT_EQ(reloads, 1);

    // A stop ends the run before its next order; the selection stays.
    Exec("UPDATE top_trade SET top_xuanzhong = 1, top_lock_uid = 'me' WHERE top_tid IN ('J1', '" + t1 + "')");
    shipper.Show();
    prompts.informs.clear();
    // The callback stops the run while the first order is in hand: that order still gets its line,
    // J1 gets none, and the stop text ends the memo. The three lines of the first run are gone by
    // then.
    EXPECT_FALSE(shipper.Start([&] { shipper.Stop(); }));
    ASSERT_EQ(shipper.Memo().size(), 2) << shipper.Memo().join("\n").toStdString();
    EXPECT_TRUE(shipper.Memo()[0].startsWith(QStringLiteral("发货失败: "))) << "shipped already: Taobao refuses it again";
    EXPECT_EQ(shipper.Memo()[1], QStringLiteral("----------任务停止----------"));
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("停止成功"));
    EXPECT_EQ(Held(), 2);
}

// --- the main window ---------------------------------------------------------------------------------------------------

namespace {

class OrderMarksWindowTest : public OrderMarksTest {
protected:
    void SetUp() override
    {
        OrderMarksTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // The layout store works on settings and the window uses both, so they are created in this
        // order and TearDown resets them in reverse.
        settings = std::make_unique<TLocalSettings>(dir.filePath("config.settings"));
        settings->Load();
        layouts = std::make_unique<TGridLayoutStore>(*settings);
        layouts->ShowMessage = nullptr;
    }
    void TearDown() override
    {
        window.reset();
        layouts.reset();
        settings.reset();
        OrderMarksTest::TearDown();
    }
    // Runs the command; the dialog it shows modally is read and closed. Its title, empty when none showed.
    QString OpenFromMenu(const QString &name)
    {
        QString title;
        // Has to be queued before Run, which does not return while a modal dialog is open. The
        // dialog's own event loop fires the timer; reject() then closes the dialog and lets Run
        // return.
        QTimer::singleShot(0, [&] {
            WaitUntil([] { return QApplication::activeModalWidget() != nullptr; }, 10000);
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                title = dialog->windowTitle();
                dialog->reject();
            }
        });
        EXPECT_EQ(window->Controller().Commands().Run(name), TCommandOutcome::Ran) << name.toStdString();
        return title;
    }

    QTemporaryDir dir;
    std::unique_ptr<TLocalSettings> settings;
    std::unique_ptr<TGridLayoutStore> layouts;
    std::unique_ptr<TfrmMain> window;
};

} // namespace

TEST_P(OrderMarksWindowTest, EachToolOpensFromTheOrderMenuUnderItsCaption)
{
    World();
    // World left A1 selected for me, so the tools that need a selection can run.
    window = std::make_unique<TfrmMain>(TMainServices{Dm(), *settings, layouts.get(), {"velmora"}});
    // The menu caption, with its & access key, and the dialog's title are separate texts, and both
    // are pinned here.
    const struct {
        const char *name, *caption, *title;
    } tools[] = {
        {"miMarkCompanyCodeName", "修改快递类型(&X)", "批量修改快递"},
        {"miMarkPrintLogisticsStatus", "修改打印状态(&C)", "修改打印状态"},
        {"miMarkStatus", "修改订单状态(&R)", "修改订单状态"},
        {"miMarkExceptionStatus", "修改审核状态(&D)", "修改审核状态"},
        {"miClearDuoYuWord", "批量筛选删除指定字符(&T)", "删除指定列指定字符"},
        {"miAddEditReplaceFieldValue", "批量增加修改替换字符(&V)", "批量增加、修改、替换字符"},
        {"miXuNiFaHuo", "批量无需物流虚拟发货(&F)", "淘宝店铺—虚拟发货"},
        {"miEdtSellerNickShopKind", "批量修改卖出店铺(&X)", "修改店铺"},
    };
    for (const auto &tool : tools) {
        SCOPED_TRACE(tool.name);
        const TMainCommand *command = window->Controller().Commands().Find(QString::fromLatin1(tool.name));
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->Caption, QString::fromUtf8(tool.caption));
        EXPECT_EQ(OpenFromMenu(QString::fromLatin1(tool.name)), QString::fromUtf8(tool.title));
    }
    EXPECT_EQ(Held(), 0) << "closing the virtual shipper released the selection";

    // Without a selection the tools say so; without the right the clean-up of refunded lines is refused.
    EXPECT_EQ(window->Controller().Commands().Run("miMarkStatus"), TCommandOutcome::NoSelection);
    // The refund sits on A2, a free trade of the selected A1's group, so the clean-up has to go
    // beyond the selected row itself.
    Exec("UPDATE top_trade SET top_xuanzhong = 1, top_lock_uid = 'me' WHERE top_tid = 'A1'");
    Exec("UPDATE top_order SET top_refund_status = 'SUCCESS' WHERE top_tid = 'A2'");
    TGlobalApi::SetRight(TRight::tradeDel, false);
    EXPECT_EQ(window->Controller().Commands().Run("miDeleteRefundOrders"), TCommandOutcome::NoRight);
    EXPECT_EQ(Dm().QueryValue("SELECT COUNT(*) FROM top_trade").toInt(), 3);
    TGlobalApi::SetRight(TRight::tradeDel, true);
    // With the right, A2 goes because its line is refunded; A1 and B1 remain, 3 - 1 = 2, and the
    // selection is released.
    EXPECT_EQ(window->Controller().Commands().Run("miDeleteRefundOrders"), TCommandOutcome::Ran);
    EXPECT_EQ(Dm().QueryValue("SELECT COUNT(*) FROM top_trade WHERE top_tid = 'A2'").toInt(), 0);
    EXPECT_EQ(Dm().QueryValue("SELECT COUNT(*) FROM top_trade").toInt(), 2);
    EXPECT_EQ(Held(), 0);
}

// A TEST_P runs only when its suite is instantiated, so a new fixture class needs an entry of its
// own here; tests of a base fixture are not run again for a derived one.
VELMORA_DB_TEST_SUITE(OrderMarksTest);
VELMORA_DB_TEST_SUITE(OrderMarksSimTest);
VELMORA_DB_TEST_SUITE(OrderMarksWindowTest);
