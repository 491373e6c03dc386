// The waybill tools around the electronic-waybill window, on both backends against vendor-sim (Cainiao) and
// print-sim: scan-to-print counting a parcel's pieces and printing it through the window's adapter, the
// reprint question and the checked scan key; the usage of a shop's branches; the parallel recycle with a
// stop honoured and a collected parcel kept, the generic recycle with each row's own courier; the recovery
// of every number issued for a group; the relay authorisation text.
#include "waybill_sim_fixture.h"

#include "print_windows/relay/cn_zto_seller_json_controller.h"
#include "print_windows/scan/scan_print_controller.h"
#include "print_windows/numbers/waybill_cancel_controller.h"
#include "print_windows/waybill/waybill_print_scan_adapter.h"
#include "print_windows/numbers/waybill_query_controller.h"
#include "print_windows/numbers/wlb_out_sid_info_controller.h"
#include "vendor_sim/cainiao_waybill_methods.h"

namespace {

// A recycle or a recovery compares two records of the same number: the one at Cainiao, which Issue
// writes into vendor-sim, and the one on the order, which SetWaybill writes into top_trade. The
// helpers are separate so that a test can make the two disagree, for example a row still holding a
// number that Cainiao has already cancelled. Issued and Column read the two sides back.
class WaybillToolsTest : public WaybillSimTest {
protected:
    void SetUp() override
    {
        // The base comes first because the statements below need its database. When it skips the
        // test, gtest only leaves the base's own SetUp, so the skip is checked again here.
        WaybillSimTest::SetUp();
        if (IsSkipped())
            return;
        // The shop as the shop list holds it; the template names Cainiao as its provider.
        TAqApi(Db())
            .SetSql(QStringLiteral("INSERT INTO top_shop (top_shop_kind,top_seller_nick,top_shop_name) VALUES ('Top',:nick,'velmora 旗舰店')"))
            .Bind(":nick", QString::fromUtf8(SimTaobao::Nick))
            .ExecSql();
        // This is an update, so the base must already have stored the RunTemplate row; with no
        // such row it would change nothing and report nothing.
        TAqApi(Db())
            .SetSql(QStringLiteral("UPDATE top_logistics_company SET top_exts = :exts WHERE top_template_code = :code"))
            .Bind(":exts", QStringLiteral(R"({"standard_template_url":"%1","Provider":"CaiNiao"})").arg(RunTemplateUrl))
            .Bind(":code", RunTemplate)
            .ExecSql();
    }
    // A number vendor-sim issued for an order, as a print leaves it at Cainiao.
    void Issue(const QString &code, const QString &cpCode, const QString &tid, bool parent = false, const QString &parentCode = QString())
    {
        // The record is written straight into the simulator's state, so no print has to run first.
        // It carries no issue time: a test that needs one number to be later than another calls
        // Issue in that order.
        vendor.WithState([&](TSimState &state) {
            TJson record = TJson::Object();
            record.Add("cpCode", cpCode);
            record.Add("objectId", tid);
            record.Add("tid", tid);
            record.Add("parent", parent);
            // Only a child number gets the key at all; a plain number or a parent has no
            // parentCode rather than an empty one.
            if (!parentCode.isEmpty())
                record.Add("parentCode", parentCode);
            record.Add("status", "issued");
            record.Add("printData", QStringLiteral(R"({"templateURL":"%1"})").arg(RunTemplateUrl));
            SimCainiao::ShopState(state).ForcePath("issued").Set(code, record);
        });
    }
    // One of the shop's fixed trades (the marketplace knows the order by its number alone).
    static TJson FixedTrade(const QString &tid)
    {
        TJson trade = TJson::Object();
        trade.Add("tid", tid);
        return trade;
    }
    // The status is copied out while WithState holds the simulator's state, so nothing of that
    // state is used after the callback returns.
    QString Issued(const QString &code)
    {
        QString status;
        vendor.WithState([&](TSimState &state) { status = SimCainiao::Issued(state, code).ValueByName("status"); });
        return status;
    }
    // Every order of the group gets the same value, which is how a merged parcel looks after
    // printing. The code may be a comma-separated list such as "YT3001,YT3002" for a parcel of
    // several numbers. The simulator is not told.
    void SetWaybill(int group, const QString &code, const QString &cpCode)
    {
        TAqApi(Db())
            .SetSql(QStringLiteral("UPDATE top_trade SET top_out_sid = :sid,top_company_code = :cp,top_print_shop = :shop,"
                                   "top_print_logistics_status = 1 WHERE top_xuhao = :g"))
            .Bind(":sid", code)
            .Bind(":cp", cpCode)
            .Bind(":shop", QString::fromUtf8(SimTaobao::Nick))
            .Bind(":g", group)
            .ExecSql();
    }
    // The column name is put into the text because SQL cannot bind an identifier, so callers pass
    // literals. Only the first row of the group is read, and a group without rows reads as an
    // empty string, the same as an empty column.
    QString Column(int group, const char *column)
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("SELECT %1 FROM top_trade WHERE top_xuhao = :g").arg(QLatin1String(column))).Bind(":g", group).Open();
        return q.Eof() ? QString() : q.FieldByName(QString::fromLatin1(column)).AsString();
    }
};
VELMORA_DB_TEST_SUITE(WaybillToolsTest);

} // namespace

TEST_P(WaybillToolsTest, AParcelOfThreePiecesPrintsAfterTheThirdScanThroughTheElectronicWaybillWindow)
{
    Seed(3, 1, QStringLiteral("-"));
    // The lines carry their group, as the store writes them.
    TAqApi(Db())
        .SetSql(QStringLiteral("UPDATE top_order SET top_xuhao = (SELECT t.top_xuhao FROM top_trade t WHERE t.top_tid = top_order.top_tid)"))
        .ExecSql();
    // Only the first parcel needs three pieces, so its single barcode has to be scanned three
    // times before anything prints.
    TAqApi(Db()).SetSql(QStringLiteral("UPDATE top_order SET top_num = 3 WHERE top_tid = :tid")).Bind(":tid", Tid(1)).ExecSql();
    QStringList mismatches, balloons, errors;
    int reprintAsked = 0;
    TScanPrintController::TPrompts prompts;
    // The prompts stand in for the dialogs. Rescan answers a mismatch by keeping the open parcel
    // and its count as they are.
    prompts.mismatch = [&](const QString &detail) {
        mismatches << detail;
        return TScanPrintController::TMismatchAnswer::Rescan;
    };
    // This answer must be given once only: NoToAll is kept by the controller, so a second call
    // would raise reprintAsked to 2 and fail the test.
    prompts.reprint = [&](const QString &question) {
        EXPECT_EQ(question, TScanPrintController::PrintedQuestion);
        ++reprintAsked;
        return TScanPrintController::TReprintAnswer::NoToAll;
    };
    prompts.balloon = [&](const QString &, const QString &text) { balloons << text; };
    prompts.error = [&](const QString &, const QString &text) { errors << text; };
    // The factory ignores the name it is given and makes a new electronic-waybill adapter, so the
    // print takes the window's own path down to print-sim.
    TScanPrintController scan(nullptr, prompts, [](const QString &) { return std::make_shared<TWaybillPrintScanAdapter>(); });
    int printedSignals = 0;
    scan.OnPrinted = [&] { ++printedSignals; };
    scan.Open();
    // The only template is chosen; its Cainiao window lists the shop and its branches.
    ASSERT_EQ(scan.TemplateCode(), RunTemplate);
    // The requirements are asserted, not just expected: with the barcode box disabled, or no shop
    // or branch listed, the scans below would prove nothing.
    ASSERT_TRUE(scan.BarCodeEnabled()) << scan.BarCodeHint().toStdString();
    EXPECT_EQ(scan.BarCodeHint(), TScanPrintController::StartHint);
    ASSERT_EQ(scan.ShopTexts(), QStringList{QString::fromUtf8(SimTaobao::Nick) + QStringLiteral("|velmora 旗舰店")});
    ASSERT_FALSE(scan.NodeTexts().isEmpty()) << scan.NodeHint().toStdString();
    EXPECT_GE(scan.NodeIndex(), 0);

    // The barcode of a parcel's line is its order number with "1" appended.
    const QString oid = Tid(1) + QStringLiteral("1");
    scan.Scan(oid);
    // What follows the colon is dropped before the lookup, so this counts as the same item: 1 + 1
    // = 2 of 3, and nothing is printed yet.
    scan.Scan(oid + QStringLiteral(":扫描枪后缀"));
    ASSERT_EQ(scan.Lines().size(), 1);
    EXPECT_EQ(scan.Lines()[0].Scanned, 2);
    EXPECT_EQ(scan.Lines()[0].Num, 3);
    EXPECT_TRUE(printer.PrintedDocuments().isEmpty());
    EXPECT_EQ(scan.ReceiverName(), QStringLiteral("姓名:张三1"));
    EXPECT_EQ(scan.ReceiverMobile(), QStringLiteral("手机:138****0001"));
    // Another parcel's item while this one is open: the packer scans again.
    scan.Scan(Tid(2) + QStringLiteral("1"));
    // The scanned item belongs to group 2 while group 1 is open. After the Rescan answer the count
    // is still 2, so a stray scan neither adds a piece nor loses those already counted.
    ASSERT_EQ(mismatches.size(), 1);
    EXPECT_TRUE(mismatches[0].contains(QStringLiteral("当前条码所属序号:2"))) << mismatches[0].toStdString();
    EXPECT_EQ(scan.Lines()[0].Scanned, 2);
    // The third valid scan makes 3 of 3 and starts the print by itself. Three pieces still give
    // one document, because the label belongs to the parcel.
    scan.Scan(oid);
    EXPECT_TRUE(scan.ItemsDone());
    EXPECT_EQ(printer.PrintedDocuments().size(), 1) << scan.Log().join(u'\n').toStdString();
    EXPECT_EQ(printedSignals, 1);
    EXPECT_EQ(Column(1, "top_print_logistics_status"), "1");
    // The print stored its new number on group 1 only; the stray scan of group 2 left that order
    // without one.
    EXPECT_FALSE(Column(1, "top_out_sid").isEmpty());
    EXPECT_TRUE(Column(2, "top_out_sid").isEmpty());
    EXPECT_TRUE(scan.Log().join(u'\n').contains(QStringLiteral(" 开始打印 张三1 的订单……")));

    // The printed parcel again: "全否" skips it and every later printed one without asking again.
    TAqApi(Db()).SetSql(QStringLiteral("UPDATE top_trade SET top_print_logistics_status = 1 WHERE top_xuhao = 3")).ExecSql();
    // Group 1 was printed above and group 3 is only marked as printed. The first scan asks and
    // gets NoToAll, the second is skipped on the strength of that answer: one question, two
    // balloons, and still one document.
    scan.Scan(oid);
    scan.Scan(Tid(3) + QStringLiteral("1"));
    EXPECT_EQ(reprintAsked, 1);
    EXPECT_EQ(balloons.size(), 2);
    EXPECT_EQ(scan.ReprintAction(), TReprintAction::raIgnore);
    EXPECT_EQ(printer.PrintedDocuments().size(), 1);

    // An unknown code, and a key field that is no column of the lines: refused, nothing run.
    scan.Scan(QStringLiteral("NOPE"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QStringLiteral("条码 NOPE 对应的记录不存在或已经处于退款状态。"));
    // The setting is read at scan time, so the controller that is already open meets the new value
    // at the next scan without another Open.
    local->SetByPath(QStringLiteral("Waybill.Print.Scan.KeyField"), QStringLiteral("top_oid = top_oid or 1"));
    scan.Scan(Tid(2) + QStringLiteral("1"));
    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[1].startsWith(QStringLiteral("扫码失败，请检查扫码字段设置。"))) << errors[1].toStdString();
}

// A parcel whose number was issued but whose print was never confirmed (the print program went quiet) may
// be out already: scanned again, the packer is asked before a second label, and "否" prints nothing.
TEST_P(WaybillToolsTest, ARescannedParcelWhosePrintWasUnconfirmedAsksBeforePrintingAgain)
{
    Seed(2, 1, QStringLiteral("-"));
    TAqApi(Db())
        .SetSql(QStringLiteral("UPDATE top_order SET top_xuhao = (SELECT t.top_xuhao FROM top_trade t WHERE t.top_tid = top_order.top_tid)"))
        .ExecSql();
    // A number together with print status 0 is what marks a print as unconfirmed. Status 1 would
    // bring the "already printed" question of the test above, and an empty number would print with
    // no question.
    TAqApi(Db()).SetSql(QStringLiteral("UPDATE top_trade SET top_out_sid = 'YT900000001',top_print_logistics_status = 0 WHERE top_xuhao = 1")).ExecSql();
    QStringList questions, balloons;
    // The reprint prompt captures this variable by reference, so changing it between scans changes
    // the packer's next answer without building a new controller.
    TScanPrintController::TReprintAnswer answer = TScanPrintController::TReprintAnswer::No;
    TScanPrintController::TPrompts prompts;
    prompts.reprint = [&](const QString &question) {
        questions << question;
        return answer;
    };
    prompts.balloon = [&](const QString &, const QString &text) { balloons << text; };
    TScanPrintController scan(nullptr, prompts, [](const QString &) { return std::make_shared<TWaybillPrintScanAdapter>(); });
    scan.Open();
    ASSERT_TRUE(scan.BarCodeEnabled()) << scan.BarCodeHint().toStdString();

    scan.Scan(Tid(1) + QStringLiteral("1"));
    EXPECT_EQ(questions, QStringList{TScanPrintController::UnconfirmedQuestion});
    ASSERT_EQ(balloons.size(), 1);
    EXPECT_TRUE(balloons[0].startsWith(QStringLiteral("指定的订单可能已打印，已忽略。"))) << balloons[0].toStdString();
    EXPECT_TRUE(printer.PrintedDocuments().isEmpty());
    // Declining leaves the order as it was, so the number that may already be on a parcel is not
    // lost.
    EXPECT_EQ(Column(1, "top_out_sid"), QStringLiteral("YT900000001"));

    // A parcel never given a number prints without a question.
    scan.Scan(Tid(2) + QStringLiteral("1"));
    // The count is still 1 from the first parcel, and the document printed here is the first of
    // the run.
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(printer.PrintedDocuments().size(), 1) << scan.Log().join(u'\n').toStdString();

    // "是": the packer chose to print it again.
    answer = TScanPrintController::TReprintAnswer::Yes;
    // A plain No is not remembered the way NoToAll is, so the same parcel asks a second time, and
    // now Yes lets it print.
    scan.Scan(Tid(1) + QStringLiteral("1"));
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(printer.PrintedDocuments().size(), 2) << scan.Log().join(u'\n').toStdString();
}

// Two windows show the same branch figures: one built for Cainiao alone, and one that goes through
// whichever shop service it is given. Their layouts differ, so each is checked against its own
// text.
TEST_P(WaybillToolsTest, TheUsageOfTheShopsBranchesIsListedFromCainiao)
{
    QStringList informs;
    TWlbCaiNiaoSearchController cainiao(nullptr, [&](const QString &text) { informs << text; });
    // With auto-run on, Show itself performs the query. The shop and the courier must therefore be
    // set before it, and Result is read below without a call to Query.
    cainiao.SetIsAutoRun(true);
    cainiao.SetSearchJieKouNick(QString::fromUtf8(SimTaobao::Nick));
    cainiao.SetSearchCompanyName(QStringLiteral("圆通速递"));
    cainiao.Show();
    EXPECT_EQ(cainiao.Couriers(), QStringList{QStringLiteral("圆通速递")});
    const QString result = cainiao.Result();
    EXPECT_TRUE(result.startsWith(QStringLiteral("==========圆通速递=========="))) << result.toStdString();
    EXPECT_TRUE(result.contains(QStringLiteral("网点代码：571001\r\n网点名称：杭州西湖区网点\r\n可用单数：100000\r\n已用单数：120\r\n"
                                               "已打印的面单总数：110\r\n已取消的面单总数：3")))
        << result.toStdString();
    EXPECT_TRUE(result.endsWith(QStringLiteral("\r\n==========对接查询完成==========")));
    EXPECT_TRUE(informs.isEmpty());
    // No authorised shop has this nick. The refusal replaces the earlier listing in Result, so
    // figures of the previous shop do not stay on screen.
    cainiao.SetNick(QStringLiteral("别人的店"));
    cainiao.Query();
    EXPECT_EQ(cainiao.Result(), QStringLiteral("店铺授权不存在，请核查！"));

    // Any platform's window, through the shop's waybill service; a template whose extension is no JSON
    // names no courier.
    TAqApi(Db())
        .SetSql(QStringLiteral("INSERT INTO top_logistics_company (top_company_id,top_company_code,top_company_name,top_template_code,"
                               "top_template_name,top_exts) VALUES ('','ZTO','中通快递','ZTO-X','中通','not json')"))
        .ExecSql();
    TWaybillQueryController query;
    // Setting the service is what fills the caption and the courier list; both are read next
    // without opening the window.
    query.SetShopService(TTaobaoShopPlatformService::Instance()->GetShopService());
    EXPECT_EQ(query.Caption(), QStringLiteral("查询") + TTaobaoShopPlatformService::Instance()->GetName() + QStringLiteral("电子面单使用情况"));
    // Two templates are stored by now, but only the one whose top_exts can be parsed contributes
    // an entry, in the form code|name.
    ASSERT_EQ(query.Couriers(), QStringList{QStringLiteral("YTO|圆通速递")});
    query.Query();
    EXPECT_TRUE(query.Result().contains(QStringLiteral("网点名称:杭州西湖区网点\r\n网点代码:571001"))) << query.Result().toStdString();
    EXPECT_TRUE(query.Result().contains(QStringLiteral("剩余面单:100000")));
}

TEST_P(WaybillToolsTest, TwentyNumbersGoBackOnEightWorkersUntilTheStopAndACollectedParcelKeepsItsNumber)
{
    Seed(21);
    for (int g = 1; g <= 21; ++g) {
        // The group is padded to six digits, so group 7 has YT88000007 and group 21 has
        // YT88000021. The same expression is repeated in the check below and must stay equal to
        // this one.
        const QString code = QStringLiteral("YT88%1").arg(g, 6, 10, QChar(u'0'));
        Issue(code, QStringLiteral("YTO"), Tid(g));
        SetWaybill(g, code, QStringLiteral("YTO"));
    }
    // Group 21 was sent and picked up: its trace shows the courier's acceptance.
    vendor.WithState([&](TSimState &state) {
        // The fixed trade makes the order known to the marketplace, and the mark under the same
        // tid says which number and courier it was sent with.
        TJson mark = TJson::Object();
        mark.Add("status", "WAIT_BUYER_CONFIRM_GOODS");
        mark.Add("outSid", QStringLiteral("YT88000021"));
        mark.Add("companyCode", "YTO");
        mark.Add("consignTime", "2026-12-01 12:00:00");
        state.data.ForcePath(QStringLiteral("taobao.shops.501.trades")).Add(FixedTrade(Tid(21)));
        state.data.ForcePath(QStringLiteral("taobao.shops.501.orderMarks")).Set(Tid(21), mark);
    });
    // Each parcel's check takes a while, so that the stop comes while the first eight are given back.
    TSimFault slow;
    // The delay applies to the trace search made before a number is given back. Without it the
    // workers could finish all the parcels before the stop is noticed, and the stopped branch
    // below would go untested.
    slow.delayMs = 1500;
    vendor.SetFault(QStringLiteral("TaobaoLogisticsTraceSearch"), slow);
    TWlbCaiNiaoCancelController cancel;
    cancel.Open();
    cancel.Nick = QString::fromUtf8(SimTaobao::Nick);
    // Start does not return until the run is over, so the stop has to come from inside it. This
    // hook is called while the run goes on and asks for the stop as soon as the log shows a first
    // success.
    cancel.ProcessMessages = [&] {
        if (cancel.Log().contains(QStringLiteral("回收成功")))
            cancel.SetIsStop(true);
    };
    cancel.Start();
    const QString log = cancel.Log();
    EXPECT_TRUE(log.contains(QStringLiteral("===============程序停止===============")));
    // How many parcels get through depends on timing, so no exact count is expected. Instead each
    // of the 20 groups must be in one of two complete states, with Cainiao and the database in
    // agreement.
    int recycled = 0, stopped = 0;
    for (int g = 1; g <= 20; ++g) {
        const QString code = QStringLiteral("YT88%1").arg(g, 6, 10, QChar(u'0'));
        // Cainiao's side decides which state applies. A cancelled number must be gone from the
        // order along with its courier; a number still issued must still be on the order and have
        // its own "not recycled" line in the log.
        if (Issued(code) == QLatin1String("cancelled")) {
            ++recycled;
            EXPECT_TRUE(Column(g, "top_out_sid").isEmpty()) << g;
            EXPECT_TRUE(Column(g, "top_company_code").isEmpty()) << g;
        } else {
            ++stopped;
            EXPECT_EQ(Column(g, "top_out_sid"), code) << g;
            EXPECT_TRUE(log.contains(QStringLiteral("----------买家%1----------%2----------已停止回收，未回收").arg(g).arg(code))) << g;
        }
    }
    EXPECT_EQ(recycled, cancel.Recycled());
    EXPECT_GE(recycled, 1);
    // Each worker can hold one parcel that was already under way when the stop came and finishes
    // it, so the most that can go back is one per worker. The lower bound of 1 holds because the
    // stop waits for a success.
    EXPECT_LE(recycled, TWlbCaiNiaoCancelController::MaxWorkers) << log.toStdString();
    EXPECT_EQ(recycled + stopped, 20);
    // The collected parcel: refused before any worker reached the stop, its number kept.
    EXPECT_TRUE(log.contains(QStringLiteral("----------买家21----------YT88000021----------回收失败: 物流已揽件，不能回收。----------自动跳过")))
        << log.toStdString();
    // The refusal leaves both sides untouched: the number is still issued at Cainiao and still on
    // the order.
    EXPECT_EQ(Issued(QStringLiteral("YT88000021")), "issued");
    EXPECT_EQ(Column(21, "top_out_sid"), "YT88000021");
}

TEST_P(WaybillToolsTest, AMergedParcelsNumberGoesBackOnceAndACollectedParcelOfSeveralNumbersKeepsThem)
{
    // Group 1: two orders sharing YT5000. Group 2: a parcel of two numbers whose second the courier holds.
    Seed(2, 2);
    // The shared number is issued against one order only, although both rows of the group will
    // carry it.
    Issue(QStringLiteral("YT5000"), QStringLiteral("YTO"), Tid(1));
    Issue(QStringLiteral("YT6001"), QStringLiteral("YTO"), Tid(2));
    Issue(QStringLiteral("YT6002"), QStringLiteral("YTO"), Tid(2));
    SetWaybill(1, QStringLiteral("YT5000"), QStringLiteral("YTO"));
    // Clearing the lock takes group 2 out of this user's selection, so the first run works on
    // group 1 alone.
    Exec(QStringLiteral("UPDATE top_trade SET top_lock_uid = '' WHERE top_xuhao = 2"));
    TWaybillCancelController cancel;
    cancel.SetShopService(TTaobaoShopPlatformService::Instance()->GetShopService());
    // The first shop is preselected once the service is set, so the test can start without
    // choosing one.
    ASSERT_EQ(cancel.ShopIndex, 0);
    cancel.Start();
    // Both rows hold YT5000, but it is sent back once. A second attempt would be refused as
    // already cancelled and leave a failure in the log. Recycled counts numbers, not orders, hence
    // 1.
    EXPECT_EQ(cancel.Log().count(QStringLiteral("YT5000 --- 回收成功")), 1) << cancel.Log().toStdString();
    EXPECT_FALSE(cancel.Log().contains(QStringLiteral("回收失败"))) << cancel.Log().toStdString();
    EXPECT_EQ(cancel.Recycled(), 1);

    SetWaybill(2, QStringLiteral("YT6001,YT6002"), QStringLiteral("YTO"));
    // The selection is swapped: group 2 is now locked by the current user and group 1 by nobody,
    // so the second run sees only the parcel of two numbers.
    TAqApi(Db())
        .SetSql(QStringLiteral("UPDATE top_trade SET top_lock_uid = CASE WHEN top_xuhao = 2 THEN :uid ELSE '' END"))
        .Bind(":uid", TTradeApi(&Db()).UserId())
        .ExecSql();
    vendor.WithState([&](TSimState &state) {
        // Only the second number, YT6002, is marked as sent. If just the first number of a parcel
        // were checked, this one would look free to go back.
        TJson mark = TJson::Object();
        mark.Add("status", "WAIT_BUYER_CONFIRM_GOODS");
        mark.Add("outSid", QStringLiteral("YT6002"));
        mark.Add("companyCode", "YTO");
        mark.Add("consignTime", "2026-12-01 12:00:00");
        state.data.ForcePath(QStringLiteral("taobao.shops.501.trades")).Add(FixedTrade(Tid(2)));
        state.data.ForcePath(QStringLiteral("taobao.shops.501.orderMarks")).Set(Tid(2), mark);
    });
    TWlbCaiNiaoCancelController collected;
    collected.Open();
    collected.Nick = QString::fromUtf8(SimTaobao::Nick);
    collected.Start();
    EXPECT_TRUE(collected.Log().contains(QStringLiteral("回收失败: 物流已揽件，不能回收。"))) << collected.Log().toStdString();
    // YT6001 must still be issued although nothing is known against it. All numbers of a parcel
    // have to be checked before the first is cancelled; checking and cancelling one by one would
    // have lost YT6001 before YT6002 was refused.
    EXPECT_EQ(Issued(QStringLiteral("YT6001")), "issued");
    EXPECT_EQ(Issued(QStringLiteral("YT6002")), "issued");
    EXPECT_EQ(Column(2, "top_out_sid"), "YT6001,YT6002");
}

TEST_P(WaybillToolsTest, TheGenericRecycleGivesEachRowsNumbersBackWithItsOwnCourier)
{
    Seed(3);
    Issue(QStringLiteral("YT1000"), QStringLiteral("YTO"), Tid(1));
    // One row has a different courier from its neighbours, so a run that took one courier for the
    // whole selection would send ZT2000 back under YTO.
    Issue(QStringLiteral("ZT2000"), QStringLiteral("ZTO"), Tid(2));
    Issue(QStringLiteral("YT3001"), QStringLiteral("YTO"), Tid(3));
    Issue(QStringLiteral("YT3002"), QStringLiteral("YTO"), Tid(3));
    SetWaybill(1, QStringLiteral("YT1000"), QStringLiteral("YTO"));
    SetWaybill(2, QStringLiteral("ZT2000"), QStringLiteral("ZTO"));
    SetWaybill(3, QStringLiteral("YT3001,YT3002"), QStringLiteral("YTO"));
    TWaybillCancelController cancel;
    cancel.SetShopService(TTaobaoShopPlatformService::Instance()->GetShopService());
    EXPECT_EQ(cancel.Caption(), QStringLiteral("回收") + TTaobaoShopPlatformService::Instance()->GetName() + QStringLiteral("电子面单"));
    ASSERT_EQ(cancel.ShopIndex, 0);
    cancel.Start();
    const QString log = cancel.Log();
    // Rows by group, newest first: the two numbers of group 3, then group 2 with its own courier ZTO.
    EXPECT_TRUE(log.contains(QStringLiteral("1 --- 买家3 --- YT3001 --- 回收成功\r\n1 --- 买家3 --- YT3002 --- 回收成功\r\n")))
        << log.toStdString();
    // The leading figure is the row's position in the run, not the group: group 3 is row 1 for
    // both its numbers, group 2 is row 2 and group 1 is row 3.
    EXPECT_TRUE(log.contains(QStringLiteral("2 --- 买家2 --- ZT2000 --- 回收成功"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("3 --- 买家1 --- YT1000 --- 回收成功")));
    EXPECT_TRUE(log.endsWith(QStringLiteral("===============操作完成===============")));
    // The total is of numbers, over three rows: 2 + 1 + 1 = 4.
    EXPECT_EQ(cancel.Recycled(), 4);
    for (const char *code : {"YT1000", "ZT2000", "YT3001", "YT3002"})
        EXPECT_EQ(Issued(QString::fromLatin1(code)), "cancelled") << code;
    for (int g = 1; g <= 3; ++g)
        EXPECT_TRUE(Column(g, "top_out_sid").isEmpty()) << g;

    // A number the marketplace no longer knows as issued is refused with its message and stays.
    SetWaybill(1, QStringLiteral("YT1000"), QStringLiteral("YTO"));
    // Only the order got its number back; Cainiao still has YT1000 as cancelled from the first
    // run. Groups 3 and 2 have no number left, yet group 1 is still reported as row 3.
    cancel.Start();
    EXPECT_TRUE(cancel.Log().contains(QStringLiteral("3 --- 买家1 --- YT1000 --- 回收失败:\r\n面单号 YT1000 已取消"))) << cancel.Log().toStdString();
    // The order is cleared only after the marketplace accepts, so a refused number stays where the
    // user can see it.
    EXPECT_EQ(Column(1, "top_out_sid"), "YT1000");
}

TEST_P(WaybillToolsTest, TheRecoveryWritesTheLatestIssueOfAGroupNotTheNumbersItSuperseded)
{
    Seed(3, 2);
    // Group 2 was given YT2001, then YT2002 in its place, and never marked; group 3 is a parcel of three
    // numbers (a parent and its two children); group 1 was shipped.
    Issue(QStringLiteral("YT2001"), QStringLiteral("YTO"), Tid(2, 0));
    // Neither of these two numbers names a parent, so they count as successive issues for one
    // order and the later one wins.
    Issue(QStringLiteral("YT2002"), QStringLiteral("YTO"), Tid(2, 0));
    // The parent flag and the parentCode of the next two tie the three together as one parcel,
    // which keeps them from being taken for numbers that replaced each other.
    Issue(QStringLiteral("PY3000"), QStringLiteral("YTO"), Tid(3, 0), true);
    Issue(QStringLiteral("PY3001"), QStringLiteral("YTO"), Tid(3, 0), false, QStringLiteral("PY3000"));
    Issue(QStringLiteral("PY3002"), QStringLiteral("YTO"), Tid(3, 0), false, QStringLiteral("PY3000"));
    vendor.WithState([&](TSimState &state) {
        // The two orders of group 1 were sent under different numbers, YT1000 and YT1001. They are
        // known from the marketplace's marks and have no issued record.
        for (int r = 0; r < 2; ++r) {
            state.data.ForcePath(QStringLiteral("taobao.shops.501.trades")).Add(FixedTrade(Tid(1, r)));
            TJson mark = TJson::Object();
            mark.Add("status", "WAIT_BUYER_CONFIRM_GOODS");
            mark.Add("outSid", QStringLiteral("YT100%1").arg(r));
            mark.Add("companyCode", "YTO");
            state.data.ForcePath(QStringLiteral("taobao.shops.501.orderMarks")).Set(Tid(1, r), mark);
        }
    });
    TWlbOutSidInfoController recovery;
    recovery.Open();
    recovery.Nick = QString::fromUtf8(SimTaobao::Nick);
    recovery.Start();
    const QString log = recovery.Log();
    EXPECT_EQ(Column(2, "top_out_sid"), "YT2002") << log.toStdString();
    EXPECT_EQ(Column(2, "top_company_code"), "YTO");
    EXPECT_EQ(Column(2, "top_company_name"), QStringLiteral("圆通速递"));
    // The courier of a number found only among the issued ones is a guess, and the log says so.
    // The line for YT1000 below ends right after the success text, since its courier comes from
    // the order's mark.
    EXPECT_TRUE(log.contains(QStringLiteral("-----买家2-----YT2002-----获取成功**快递公司为推测结果，请自行核对**"))) << log.toStdString();
    // The parent is stored first and its children after it, joined by commas, in the form the
    // recycle takes for a parcel of several numbers.
    EXPECT_EQ(Column(3, "top_out_sid"), "PY3000,PY3001,PY3002") << log.toStdString();
    // Both shipped orders of group 1 are kept on it.
    EXPECT_EQ(Column(1, "top_out_sid"), "YT1000,YT1001") << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("-----买家1-----YT1000-----获取成功\r\n")));
    EXPECT_TRUE(log.endsWith(QStringLiteral("===============操作完成===============\r\n")));

    // A stop ends the run before the next group.
    recovery.ProcessMessages = [&] { recovery.SetIsStop(true); };
    // The hook asks for the stop from within this second run, so its log must close with the stop
    // line in place of the completion line that ended the first.
    recovery.Start();
    EXPECT_TRUE(recovery.Log().endsWith(QStringLiteral("===============程序停止===============\r\n"))) << recovery.Log().toStdString();
}

TEST_P(WaybillToolsTest, TheRelayAuthorisationTextHasABlockPerBranchAddress)
{
    QStringList informs;
    // Refusals arrive through this callback, while the generated text is read from Text. The shop
    // list is filled by the constructor, as no Open or Show is called.
    TCnZtoSellerJsonController relay(nullptr, [&](const QString &text) { informs << text; });
    EXPECT_EQ(relay.Shops(), QStringList{QString::fromUtf8(SimTaobao::Nick)});
    relay.Nick = QString::fromUtf8(SimTaobao::Nick);
    // The shop is set but the courier is not, so this call gives one message and produces no text.
    relay.Generate();
    EXPECT_EQ(informs, QStringList{QStringLiteral("请选择快递类型")});
    relay.CourierName = QStringLiteral("中通速递");
    relay.Generate();
    const QString text = relay.Text();
    // Each block has one separator line, so a count of 1 means a single branch address was
    // returned for the shop.
    EXPECT_EQ(text.count(QStringLiteral("===============================")), 1) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("top_jiekou_uid: %1\r\n").arg(SimTaobao::UserId))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("top_jiekou_nick: ") + QString::fromUtf8(SimTaobao::Nick)));
    EXPECT_TRUE(text.contains(QStringLiteral("top_jiekou_state: 浙江省\r\ntop_jiekou_city: 杭州市\r\ntop_jiekou_district: 西湖区")));
    // The text stops at the last address, with no line break or separator after it.
    EXPECT_TRUE(text.endsWith(QStringLiteral("top_jiekou_address: 文三路 1 号")));
    // For a shop the marketplace does not accept, the message carries its reply and the text from
    // the previous call is cleared, so one shop's authorisation cannot be copied for another.
    relay.Nick = QStringLiteral("别人的店");
    relay.Generate();
    ASSERT_EQ(informs.size(), 2);
    EXPECT_TRUE(informs[1].startsWith(QStringLiteral("获取网点信息失败,淘宝返回："))) << informs[1].toStdString();
    EXPECT_TRUE(relay.Text().isEmpty());
}
