// The electronic-waybill print window and its run against vendor-sim (the Cainiao numbers) and print-sim
// (the Cainiao print program) over real sockets, on both backends: ticked Taobao groups handed over by the
// dispatcher's opener are numbered in batches of the courier's size, printed, and marked only when the
// program confirmed them; a risk-flagged group is refused, too many packages stop the run; a thousand
// groups through a dropped reply and a stalled task print every document at most once and list the unconfirmed
// groups for the user's reprint, the only resend; two users on one database never print a group twice.
#include "adapters/taobao/cainiao_new_edt_form.h"
#include "print_engine/templates/custom_template_file.h"
#include "waybill_sim_fixture.h"
#include "support/print_sim_stall.h"

#include <QPlainTextEdit>
#include <QTest>

#include <future>

namespace {

class WaybillPrintTest : public WaybillSimTest {};

TEST_P(WaybillPrintTest, TwentyFiveTickedGroupsPrintThroughTheOpenerInBatchesOfTenTenAndFive)
{
    Seed(25);
    ASSERT_TRUE(WaybillPrintOpener());
    WaybillPrintOpener()({RunTemplate, QStringLiteral("Top"), true, nullptr});

    EXPECT_EQ(BatchEntries(), (QList<int>{10, 10, 5}));
    const QStringList printed = printer.PrintedDocuments();
    EXPECT_EQ(printed.size(), 25);
    EXPECT_EQ(QSet<QString>(printed.cbegin(), printed.cend()).size(), 25);
    // Every group carries its number from vendor-sim and is marked printed; the selection is released.
    EXPECT_EQ(Count(QStringLiteral("top_out_sid <> '' AND top_print_logistics_status = 1 AND top_company_code = 'YTO' AND "
                                   "top_template_code = 'YTO-CN-76'")), 25);
    EXPECT_EQ(Count(QStringLiteral("top_lock_uid <> ''")), 0);
    // The custom area came from the local template server.
    const QList<TPrintSim::TFetch> fetches = printer.TemplateFetches();
    ASSERT_FALSE(fetches.isEmpty());
    EXPECT_EQ(fetches.front().status, 200);
}

TEST_P(WaybillPrintTest, TheCustomAreaDesignedInTheCainiaoDesignerIsWhatThePrintProgramFetches)
{
    // The seller adds a text box in the designer, types into it and drags it 40 pixels right and 20 down.
    TCaiNiaoNewEdtController::THost host;
    host.Prompts.Inform = [](const QString &) {};
    host.CustomTemplateFile = [](const QString &code, const QString &extension) { return GetCustomTemplateFileName(code, extension); };
    TfrmCaiNiaoNewEdt form(host);
    form.SetMyTemplateCode(RunTemplate);
    form.ShowTemplate();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QPlainTextEdit *box = form.AddTextBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->objectName(), QStringLiteral("velmora2"));
    box->setPlainText(QStringLiteral("备注：[卖家备注]"));
    QWidget *viewport = box->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(45, 25), viewport->mapToGlobal(QPointF(45, 25)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(45, 25));
    EXPECT_EQ(box->geometry(), QRect(40, 20, 150, 21));
    ASSERT_TRUE(form.Save());
    const QString file = GetCustomTemplateFileName(RunTemplate, QStringLiteral(".xml"));
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << file.toStdString();
    const QByteArray layout = saved.readAll();
    EXPECT_TRUE(layout.contains("<layout left=\"10\" top=\"5\" width=\"38\" height=\"5\"><text editor:_printName_=\"velmora2\""))
        << layout.toStdString();
    form.close();

    // Printed: the print program fetches that very file from the local template server.
    Seed(2);
    WaybillPrintOpener()({RunTemplate, QStringLiteral("Top"), true, nullptr});
    EXPECT_EQ(printer.PrintedDocuments().size(), 2);
    const QList<TPrintSim::TFetch> fetches = printer.TemplateFetches();
    ASSERT_FALSE(fetches.isEmpty());
    EXPECT_TRUE(fetches.front().url.contains(QStringLiteral("/templates/custom/") + RunTemplate)) << fetches.front().url.toStdString();
    EXPECT_EQ(fetches.front().status, 200);
    EXPECT_EQ(fetches.front().body, layout);
}

TEST_P(WaybillPrintTest, TheWindowLogsEachNumberRefusesARiskFlaggedGroupAndTooManyPackages)
{
    Seed(12);
    SetAttr(Tid(3), 200, QStringLiteral("1"));
    SetAttr(Tid(5), 14, QStringLiteral("ZTO"));
    QStringList messages;
    TWaybillPrintController controller(nullptr, {[&](const QString &text) { messages << text; }, {}, {}, {}, {}});
    controller.SetTemplateCode(RunTemplate);
    controller.SetShopService(TTaobaoShopPlatformService::Instance()->GetShopService());
    ASSERT_TRUE(controller.ButtonsEnabled()) << controller.Hint().toStdString();
    EXPECT_TRUE(controller.Caption().startsWith(QStringLiteral("打印")));
    EXPECT_TRUE(controller.Caption().endsWith(QStringLiteral("电子面单-圆通一联单")));

    controller.SetPackageCountText(QStringLiteral("65"));
    EXPECT_FALSE(controller.Print());
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last(), QStringLiteral("包裹数不能大于64个"));
    EXPECT_TRUE(vendor.RequestsFor(QStringLiteral("CainiaoWaybillIiGet")).isEmpty());

    controller.SetPackageCountText(QStringLiteral("1"));
    ASSERT_TRUE(controller.Print());
    const TWaybillPrintRunResult &result = controller.LastResult();
    EXPECT_EQ(result.Groups.size(), 12);
    EXPECT_EQ(result.RefusedGroups, QList<qint64>{3});
    EXPECT_EQ(result.Marked, 11);
    EXPECT_EQ(result.Failed, 1);
    EXPECT_EQ(result.BatchSizes, (QList<int>{10, 1}));
    const QString &failed = controller.FailedLog();
    EXPECT_TRUE(failed.contains(QStringLiteral("订单号 %1 为风控状态订单，不能打印").arg(Tid(3)))) << failed.toStdString();
    EXPECT_TRUE(failed.contains(QStringLiteral("[警告]订单号 %1 指定物流公司代码与当前打单物流公司代码不一致").arg(Tid(5))));
    EXPECT_TRUE(failed.contains(QStringLiteral(" 打印完成，打印失败: 1")));
    const QString &success = controller.SuccessLog();
    EXPECT_TRUE(success.contains(QStringLiteral(" 开始对接 ")));
    EXPECT_TRUE(success.contains(QStringLiteral("  准备完成，共需打印 12 组电子面单")));
    // The print list's order: the highest group number first.
    EXPECT_TRUE(success.contains(QStringLiteral("  1 ---- 买家12 ---- %1 ---- 获取单号成功 ---- ").arg(Tid(12)))) << success.toStdString();
    EXPECT_TRUE(success.contains(QStringLiteral("  11 ---- 买家1 ---- %1 ---- 获取单号成功 ---- ").arg(Tid(1))));
    EXPECT_TRUE(success.contains(QStringLiteral(" 打印完成，打印成功: 11")));
    // The refused group was never sent and stays unprinted.
    for (const TSimRequest &request : vendor.RequestsFor(QStringLiteral("CainiaoWaybillIiGet"))) {
        const TJson &entries = request.params["paramWaybillCloudPrintApplyNewRequest"]["tradeOrderInfoDtos"];
        for (int i = 0; i < entries.Count(); ++i)
            EXPECT_NE(entries[i].ValueByName("objectId"), QStringLiteral("3"));
    }
    EXPECT_EQ(Count(QStringLiteral("top_xuhao = 3 AND (top_out_sid <> '' OR top_print_logistics_status = 1)")), 0);
    EXPECT_EQ(Count(QStringLiteral("top_print_logistics_status = 1")), 11);

    // Nothing is left selected: a second run stops before anything is sent.
    const int requests = int(vendor.RequestsFor(QStringLiteral("CainiaoWaybillIiGet")).size());
    EXPECT_FALSE(controller.Print());
    EXPECT_TRUE(messages.last().contains(QStringLiteral("上一批次订单已经预览打印")));
    EXPECT_EQ(int(vendor.RequestsFor(QStringLiteral("CainiaoWaybillIiGet")).size()), requests);
}

TEST_P(WaybillPrintTest, AThousandGroupsThroughADroppedReplyAndAStallPrintEachDocumentAtMostOnce)
{
    Seed(1000);
    // The 18th task prints and its connection drops; the 41st is never answered (nothing prints).
    printer.ScheduleFault(TPrintSim::TMode::PrintThenDrop, 17);
    printer.ScheduleFault(TPrintSim::TMode::Stall, 40);
    TManualClock clock;
    TClockOverride use(clock);
    TWaybillPrintRun run(Settings(), RunSettings(user));
    auto done = std::async(std::launch::async, [&] { return run.Run(); });
    // A lost reply ends when 15 s of the runtime clock have passed since it began.
    AdvanceClockPastTheStall(printer, clock, done);
    const TWaybillPrintRunResult result = done.get();

    EXPECT_EQ(result.Groups.size(), 1000);
    EXPECT_EQ(result.BatchSizes.size(), 100) << run.FailedLog().left(1500).toStdString();
    const QStringList printed = printer.PrintedDocuments();
    EXPECT_EQ(printed.size(), 990);  // the dropped task's documents printed, the stalled one's did not
    EXPECT_EQ(QSet<QString>(printed.cbegin(), printed.cend()).size(), 990);
    // Marked exactly when confirmed: the twenty documents of the two lost replies are unconfirmed.
    EXPECT_EQ(result.UnconfirmedGroups.size(), 20);
    EXPECT_EQ(result.UnconfirmedDocuments.size(), 20);
    EXPECT_EQ(result.Marked, 980);
    EXPECT_EQ(result.PrintedGroups.size(), 980);
    EXPECT_EQ(Count(QStringLiteral("top_print_logistics_status = 1")), 980);
    EXPECT_EQ(Count(QStringLiteral("top_out_sid <> ''")), 1000);
    const QSet<qint64> unconfirmed(result.UnconfirmedGroups.cbegin(), result.UnconfirmedGroups.cend());
    for (qint64 group : result.PrintedGroups)
        EXPECT_FALSE(unconfirmed.contains(group));
    for (qint64 group : result.UnconfirmedGroups)
        EXPECT_EQ(Count(QStringLiteral("top_print_logistics_status = 1 AND top_xuhao = %1").arg(group)), 0);
    EXPECT_TRUE(run.FailedLog().contains(QStringLiteral("[未确认]")));
    const int prints = printer.PrintCommandCount();
    EXPECT_EQ(prints, 100);  // nothing was sent again by itself

    // The user's reprint is the only resend: exactly the unconfirmed groups go again.
    printer.ClearCommands();
    TWaybillPrintRun again(Settings(), RunSettings(user));
    const TWaybillPrintRunResult reprinted = std::async(std::launch::async, [&] { return again.ReprintGroups(result.UnconfirmedGroups); }).get();
    EXPECT_EQ(reprinted.Groups.size(), 20);
    EXPECT_EQ(reprinted.Marked, 20);
    EXPECT_EQ(printer.PrintedDocuments().size(), 20);  // the twenty again, at the user's word
    EXPECT_EQ(Count(QStringLiteral("top_print_logistics_status = 1")), 1000);
}

TEST_P(WaybillPrintTest, WhileTheProgramPrintsABatchTheNextIsNumberedButNotSentUntilTheFirstEnds)
{
    Seed(30);
    // The first task is never answered: its batch waits 15 s of the runtime clock for its results.
    printer.ScheduleFault(TPrintSim::TMode::Stall, 0);
    TManualClock clock;
    TClockOverride use(clock);
    TWaybillPrintRun run(Settings(), RunSettings(user));
    auto done = std::async(std::launch::async, [&] { return run.Run(); });
    const auto numbersAsked = [&] { return vendor.RequestsFor(QStringLiteral("CainiaoWaybillIiGet")).size(); };
    for (int i = 0; i < 500 && (printer.FaultsServed() < 1 || numbersAsked() < 2); ++i)
        QThread::msleep(20);
    ASSERT_EQ(printer.FaultsServed(), 1);
    // The second batch got and wrote its numbers meanwhile, and goes no further: the program has one
    // batch at a time, and the third is not numbered ahead of it.
    QThread::msleep(300);
    EXPECT_EQ(numbersAsked(), 2);
    EXPECT_EQ(printer.PrintCommandCount(), 1);
    EXPECT_EQ(Count(QStringLiteral("top_out_sid <> ''")), 20);
    EXPECT_EQ(Count(QStringLiteral("top_print_logistics_status = 1")), 0);
    ASSERT_NE(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);

    clock.Advance(15001);
    const TWaybillPrintRunResult result = done.get();
    EXPECT_EQ(result.BatchSizes, (QList<int>{10, 10, 10}));
    EXPECT_EQ(result.UnconfirmedGroups, result.Groups.mid(0, 10));
    EXPECT_EQ(result.PrintedGroups, result.Groups.mid(10));
    EXPECT_EQ(result.Marked, 20);
    EXPECT_EQ(result.Failed, 10);
    EXPECT_EQ(printer.PrintCommandCount(), 3);
    EXPECT_EQ(printer.PrintedDocuments().size(), 20);
    EXPECT_EQ(Count(QStringLiteral("top_print_logistics_status = 1")), 20);
    EXPECT_EQ(Count(QStringLiteral("top_out_sid <> ''")), 30);
    EXPECT_TRUE(run.FailedLog().contains(QStringLiteral(" 打印完成，打印失败: 10"))) << run.FailedLog().toStdString();
}

TEST_P(WaybillPrintTest, WhenTheDatabaseRefusesAPrintedMarkTheRunStopsAndTheBatchesAfterAreNotPrinted)
{
    Seed(40);
    // Marking the first batch printed raises; the numbers' writes go through.
    if (IsPostgres()) {
        Exec(QStringLiteral("CREATE FUNCTION t_refuse_mark() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'mark refused'; END $$ "
                            "LANGUAGE plpgsql"));
        Exec(QStringLiteral("CREATE TRIGGER t_refuse_mark BEFORE UPDATE OF top_print_logistics_status ON top_trade FOR EACH ROW "
                            "WHEN (NEW.top_print_logistics_status = 1) EXECUTE FUNCTION t_refuse_mark()"));
    } else {
        Exec(QStringLiteral("CREATE TRIGGER t_refuse_mark BEFORE UPDATE OF top_print_logistics_status ON top_trade "
                            "WHEN NEW.top_print_logistics_status = 1 BEGIN SELECT RAISE(ABORT, 'mark refused'); END"));
    }
    TWaybillPrintRun run(Settings(), RunSettings(user));
    auto done = std::async(std::launch::async, [&] { return run.Run(); });
    EXPECT_THROW(done.get(), EDatabaseError);

    // The first batch printed and stays unmarked; a batch asked for meanwhile has its numbers written and
    // is not printed; nothing is asked for after the refusal.
    const int asked = int(vendor.RequestsFor(QStringLiteral("CainiaoWaybillIiGet")).size());
    EXPECT_GE(asked, 1);
    EXPECT_LE(asked, 2);
    EXPECT_EQ(Count(QStringLiteral("top_out_sid <> ''")), 10 * asked);
    EXPECT_EQ(printer.PrintCommandCount(), 1);
    EXPECT_EQ(printer.PrintedDocuments().size(), 10);
    EXPECT_EQ(Count(QStringLiteral("top_print_logistics_status = 1")), 0);
}

TEST_P(WaybillPrintTest, TwoUsersWithOverlappingSelectionsNeverPrintAGroupTwice)
{
    // Groups 1-20 ticked by A, 11-30 by B: each row has one holder, and groups 31-40 have one row held by
    // each user, so both users' print lists hold them.
    const QString a = QStringLiteral("userA"), b = QStringLiteral("userB");
    Seed(20, 1, a, 1);
    Seed(10, 1, b, 21);
    Seed(10, 2, QStringLiteral("-"), 31);
    TAqApi q(Db());
    for (int g = 31; g <= 40; ++g) {
        q.SetSql(QStringLiteral("UPDATE top_trade SET top_xuanzhong = 1, top_lock_uid = :u WHERE top_tid = :t")).ClearParams().Bind(":u", a).Bind(":t", Tid(g, 0)).ExecSql();
        q.SetSql(QStringLiteral("UPDATE top_trade SET top_xuanzhong = 1, top_lock_uid = :u WHERE top_tid = :t")).ClearParams().Bind(":u", b).Bind(":t", Tid(g, 1)).ExecSql();
    }
    TWaybillPrintRun first(Settings(), RunSettings(a));
    TWaybillPrintRun second(Settings(), RunSettings(b));
    auto runA = std::async(std::launch::async, [&] { return first.Run(); });
    auto runB = std::async(std::launch::async, [&] { return second.Run(); });
    const TWaybillPrintRunResult ra = runA.get();
    const TWaybillPrintRunResult rb = runB.get();

    QSet<qint64> printedA(ra.PrintedGroups.cbegin(), ra.PrintedGroups.cend());
    QSet<qint64> printedB(rb.PrintedGroups.cbegin(), rb.PrintedGroups.cend());
    EXPECT_FALSE(printedA.intersects(printedB));
    const QStringList printed = printer.PrintedDocuments();
    EXPECT_EQ(QSet<QString>(printed.cbegin(), printed.cend()).size(), printed.size());
    EXPECT_EQ(printed.size(), printedA.size() + printedB.size());
    for (int g = 1; g <= 30; ++g)
        EXPECT_TRUE(printedA.contains(g) != printedB.contains(g)) << g;
    // A group another user holds a row of is refused while the other holds it. Once one run has ended and
    // released its rows the other may take the whole group, so on a slow machine it can be printed, but
    // only by one of them and only after the other refused it.
    for (int g = 31; g <= 40; ++g) {
        if (ra.RefusedGroups.contains(g) && rb.RefusedGroups.contains(g)) {
            EXPECT_FALSE(printedA.contains(g) || printedB.contains(g)) << g;
        } else {
            EXPECT_TRUE((printedA.contains(g) && rb.RefusedGroups.contains(g)) || (printedB.contains(g) && ra.RefusedGroups.contains(g))) << g;
        }
    }
    EXPECT_TRUE(first.FailedLog().contains(QStringLiteral("的订单正由其他用户打印，本次不打印"))
                || second.FailedLog().contains(QStringLiteral("的订单正由其他用户打印，本次不打印")));
}

TEST_P(WaybillPrintTest, TheWindowListsTheShopAndItsBranchesAndAPlatformWithoutServiceIsTurnedAway)
{
    Seed(2);
    TfrmWaybillPrint window;
    window.SetTemplateCode(RunTemplate);
    window.SetShopService(TTaobaoShopPlatformService::Instance()->GetShopService());
    ASSERT_EQ(window.ShopBox()->count(), 1);
    EXPECT_TRUE(window.ShopBox()->itemText(0).startsWith(QString::fromUtf8(SimTaobao::Nick) + u'|'));
    ASSERT_GT(window.AddressBox()->count(), 0);
    EXPECT_TRUE(window.AddressBox()->itemText(0).contains(QStringLiteral("(余额:")));
    EXPECT_TRUE(window.PrintButton()->isEnabled());
    EXPECT_FALSE(window.ReprintButton()->isVisible());
    // The branch's address is kept in the sender-address table.
    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_wlb_add WHERE top_company_code = 'YTO'")).Open();
    EXPECT_GT(q.Data().Value(0, 0).toInt(), 0);

    // No Pinduoduo service in this program: the hand-off prints nothing and leaves the selection.
    WaybillPrintOpener()({RunTemplate, QStringLiteral("Pdd"), true, nullptr});
    EXPECT_TRUE(printer.PrintedDocuments().isEmpty());
    EXPECT_EQ(Count(QStringLiteral("top_lock_uid <> ''")), 2);
}

// "列表" opens the sender-address list and lists the branches again, so an address switched off there is
// gone from the window at once; a newly stored address is stored switched on (priority 1).
TEST_P(WaybillPrintTest, TheAddressListOpensAndTheBranchesAreListedAgainAfterIt)
{
    Seed(1);
    int listsOpened = 0;
    TWaybillPrintController::TPrompts prompts{};
    prompts.addressList = [&] {
        ++listsOpened;
        TAqApi(Db()).SetSql(QStringLiteral("UPDATE top_wlb_add SET top_show_priority = '-1'")).ExecSql();
    };
    TWaybillPrintController controller(nullptr, prompts);
    controller.SetTemplateCode(RunTemplate);
    controller.SetShopService(TTaobaoShopPlatformService::Instance()->GetShopService());
    ASSERT_FALSE(controller.Addresses().isEmpty()) << controller.Hint().toStdString();
    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT DISTINCT top_show_priority FROM top_wlb_add")).Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName(QStringLiteral("top_show_priority")).AsString(), QStringLiteral("1"));
    q.Next();
    EXPECT_TRUE(q.Eof());

    controller.OpenAddressList();
    EXPECT_EQ(listsOpened, 1);
    EXPECT_TRUE(controller.Addresses().isEmpty());
}

// The print program can neither be reached nor started: the user is told, the window closes, and the
// branches are still listed meanwhile.
TEST_P(WaybillPrintTest, WithoutAPrintProgramTheWindowSaysSoAndCloses)
{
    Seed(1);
    printer.Stop();
    QStringList messages;
    int closed = 0;
    TWaybillPrintController::TPrompts prompts{};
    prompts.message = [&](const QString &text) { messages << text; };
    prompts.close = [&] { ++closed; };
    TWaybillPrintController controller(nullptr, prompts);
    controller.SetTemplateCode(RunTemplate);
    controller.SetShopService(TTaobaoShopPlatformService::Instance()->GetShopService());
    EXPECT_EQ(messages, QStringList{QStringLiteral("无法启动打印组件，请检查打印组件是否已经正确安装。\r\n请先下载并安装打印组件后重新尝试")});
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(controller.Addresses().isEmpty()) << controller.Hint().toStdString();
}

TEST_P(WaybillPrintTest, TheOptionsTheOrdersAskForAreThoseOfTheUsersOwnSelection)
{
    Seed(2);
    Seed(1, 1, QStringLiteral("other"), 3);
    SetAttr(Tid(1), 30, QStringLiteral(R"({"SVC-INSURE":{"value":"100"}})"));
    // Another user's ticked order asks for something else: it is theirs to print, not a conflict here.
    SetAttr(Tid(3), 30, QStringLiteral(R"({"SVC-INSURE":{"value":"999"}})"));
    QStringList messages;
    TWaybillPrintController controller(nullptr, {[&](const QString &text) { messages << text; }, {}, {}, {}, {}});
    controller.SetTemplateCode(RunTemplate);
    controller.SetShopService(TTaobaoShopPlatformService::Instance()->GetShopService());
    ASSERT_TRUE(controller.OptionsVisible()) << controller.Hint().toStdString();
    const auto &options = controller.Options();
    const auto insured = std::find_if(options.begin(), options.end(), [](const auto &o) { return o.ident == QLatin1String("SVC-INSURE"); });
    ASSERT_NE(insured, options.end());
    EXPECT_TRUE(insured->checked);
    ASSERT_FALSE(insured->attrs.isEmpty());
    EXPECT_EQ(insured->attrs[0].value, QStringLiteral("100"));
    EXPECT_TRUE(insured->attrs[0].hasAssigned);
    EXPECT_EQ(controller.OptionsHint(), QStringLiteral("物流选项已经自动适配订单快递要求，请注意审核"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();
}

TEST_P(WaybillPrintTest, ANumberOptionIsMultipliedCheckedAgainstItsRangeAndReadInAsciiDigits)
{
    TWaybillPrintController controller(nullptr, {[](const QString &) {}, {}, {}, {}, {}});
    controller.SetTemplateCode(RunTemplate);
    TWaybillPrintController::TOptionService insured;
    insured.ident = QStringLiteral("SVC-INSURE");
    insured.name = QStringLiteral("保价");
    insured.checked = true;
    TWaybillPrintController::TOptionAttr value;
    value.ident = QStringLiteral("value");
    value.name = QStringLiteral("保价金额");
    value.number = true;
    value.minimum = 0;
    value.maximum = 1000;
    value.multiplier = 100;
    insured.attrs << value;
    const auto collect = [&](const QString &text, double maximum, QString &options) {
        controller.Options() = {insured};
        controller.Options()[0].attrs[0].value = text;
        controller.Options()[0].attrs[0].maximum = maximum;
        TJson placeholders;
        return controller.CollectOptions(options, placeholders);
    };
    QString options;
    ASSERT_TRUE(collect(QStringLiteral("3"), 1000, options));
    EXPECT_EQ(TJson::Parse(options)["SVC-INSURE"]["value"].AsString(), QStringLiteral("300"));
    ASSERT_TRUE(collect(QStringLiteral("2.5"), 1000, options));
    EXPECT_DOUBLE_EQ(TJson::Parse(options)["SVC-INSURE"]["value"].AsFloat(), 250.0);
    ASSERT_TRUE(collect(QStringLiteral("\uFF13"), 1000, options));  // a full-width 3
    EXPECT_EQ(TJson::Parse(options)["SVC-INSURE"]["value"].AsString(), QStringLiteral("300"));
    EXPECT_FALSE(collect(QStringLiteral("3"), 200, options));
    EXPECT_FALSE(collect(QStringLiteral("2.5"), 200, options));
    EXPECT_FALSE(collect(QStringLiteral("三"), 1000, options));
}

TEST(WaybillPrintRunTownship, TheFirstTownshipWordFromTheLeftEndsTheTown)
{
    EXPECT_EQ(TWaybillPrintRun::TownshipOf(QStringLiteral("良渚街道文一西路 1 号")), QStringLiteral("良渚街道"));
    EXPECT_EQ(TWaybillPrintRun::TownshipOf(QStringLiteral("瓶窑镇南山村")), QStringLiteral("瓶窑镇"));
    EXPECT_EQ(TWaybillPrintRun::TownshipOf(QStringLiteral("某某自治旗一路")), QStringLiteral("某某自治旗"));
    EXPECT_EQ(TWaybillPrintRun::TownshipOf(QStringLiteral("文一西路 1 号")), QString());
}

} // namespace

VELMORA_DB_TEST_SUITE(WaybillPrintTest);
