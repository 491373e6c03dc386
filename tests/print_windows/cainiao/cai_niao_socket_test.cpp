// The Cainiao batch print window's controller and its walk against vendor-sim (the Cainiao numbers) and
// print-sim (the Cainiao print program) over real sockets, on both backends: batches of the courier's size,
// a 3PL-timing group applied for alone, an unreachable trade order dropped and its batch asked again,
// parent-and-child rounds, a printer the program calls invalid offered to the printer dialog once, a lost
// reply left unconfirmed and never sent again, the distributor macro, and the branch list with its
// switched-off address and its service pop-up; the direct print of orders that have their waybill (the
// GuoGuo labels) and the GuoGuo label cards; the waybill update of a printed order's new receiver.
#include "adapters/taobao/cainiao_guoguo_service.h"
#include "adapters/taobao/cainiao_waybill_shop_service.h"
#include "data/query/aq_api.h"
#include "data/trades/trade_api.h"
#include "db_test.h"
#include "platform/areas/contact_data.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/waybill/system_printers.h"
#include "platform/waybill/waybill_template.h"
#include "print_engine/fast_print/cainiao_print_processor.h"
#include "print_engine/fast_print/print_provider.h"
#include "print_sim/print_sim.h"
#include "print_windows/cainiao/cai_niao_socket_controller.h"
#include "print_windows/cainiao/guo_guo_send_controller.h"
#include "print_windows/cainiao/wlb_full_update_controller.h"
#include "runtime/main_thread.h"
#include "server/global_api.h"
#include "runtime/clock.h"
#include "support/plain_platform.h"
#include "support/print_sim_stall.h"
#include "taobao_sim_shop.h"
#include "vendor_sim/cainiao_waybill_methods.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <future>
#include <thread>

namespace {

// Both codes get a template row of the same courier, YTO, with the same extension text. The rows
// differ in code and name alone, yet the second behaves as a parent-and-child template.
const QString BatchTemplate = QStringLiteral("CxYTO");
const QString ClusterTemplate = QStringLiteral("CxYTOCluster");

// Joins a database, vendor-sim and print-sim for one test. Much of what SetUp changes belongs to
// the whole process: setup.ini, the current local settings, the user id source and the print
// processors. TearDown must put the last three back, or a later test would work with objects that
// are gone.
class CaiNiaoSocketTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        // The base may skip the test, for instance by its backend. Nothing below is created then,
        // but googletest still calls TearDown, which therefore checks `session` and `local` before
        // it uses them.
        if (IsSkipped())
            return;
        // Removes the keys an earlier test saved, such as a printer, a logo choice or the
        // stock-out setting.
        QFile::remove(TIniApi::SetupFileName());
        ASSERT_NE(printer.Start(0), 0);
        local = std::make_unique<TLocalSettings>(QFileInfo(TIniApi::SetupFileName()).absolutePath() + QStringLiteral("/config.settings"));
        // The earlier settings object is kept as a plain pointer, not owned, and is made current
        // again in TearDown before `local` is destroyed.
        previous = TLocalSettings::Current();
        TLocalSettings::SetCurrent(local.get());
        // print-sim chooses its own free port, so the port can be written to the settings only
        // after Start has succeeded.
        local->SetByPath(QStringLiteral("Waybill.Config.Cainiao.WSPort"), QString::number(printer.Port()));
        // This test program owns print-sim's socket, so it stands in for the print client.
        local->SetByPath(QStringLiteral("Waybill.Config.Cainiao.PortOwners"), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        local->SetByPath(QStringLiteral("Waybill.Config.Cainiao.Process"), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        session = SignInAtSim(vendor.Start());
        TCainiaoWaybillShopService::ClearTemplateCache();
        shop = AddSimTaobaoShop();
        // The same account id goes into the shop object and into the shop's row below, so the two
        // describe one seller.
        shop->SetPlatformAccountId(SimTaobao::UserId);
        TAqApi q(Db());
        // The sender details come from this row: later tests expect its name 王店长 as the sender's
        // name and its mobile 13900001111 as the sender's phone.
        q.SetSql(QStringLiteral("INSERT INTO top_shop (top_shop_kind,top_seller_nick,top_shop_name,top_seller_id,top_seller_name,"
                                "top_seller_mobile,top_seller_state,top_seller_city,top_seller_district,top_seller_address) "
                                "VALUES ('Top',:nick,'velmora 旗舰店',:id,'王店长','13900001111','浙江省','杭州市','西湖区','文三路 1 号')"))
            .Bind(":nick", QString::fromUtf8(SimTaobao::Nick))
            .Bind(":id", QString::number(SimTaobao::UserId))
            .ExecSql();
        // The custom fields hold two traps: one has no name and one repeats the name "agent". Of
        // the four fields, "agent" and "goods" should reach the layout. `q` serves both rows, so
        // its parameters are cleared before they are bound again.
        for (const QString &code : {BatchTemplate, ClusterTemplate})
            q.SetSql(QStringLiteral("INSERT INTO top_logistics_company (top_company_id,top_company_code,top_company_name,"
                                    "top_template_code,top_template_name,top_exts) VALUES ('','YTO','圆通速递',:code,:name,:exts)"))
                .ClearParams()
                .Bind(":code", code)
                .Bind(":name", code == BatchTemplate ? QStringLiteral("菜鸟圆通") : QStringLiteral("菜鸟圆通子母件"))
                .Bind(":exts", QStringLiteral(R"({"standard_template_id":"101","custom_template":[)"
                                              R"({"name":"agent","text":"[分销商旺旺]|[未知]","left":562,"top":4,"width":300,"height":20},)"
                                              R"({"name":"","text":"x"},{"name":"agent","text":"again"},)"
                                              R"({"name":"goods","text":"[买家旺旺] [物品明细] [页码]/[总页数]","left":4,"top":30,"width":300,"height":20}]})"))
                .ExecSql();
        // Both templates start with a printer that print-sim knows. The test of an invalid printer
        // overwrites this key afterwards.
        TIniApi ini;
        ini.WriteString(BatchTemplate, QStringLiteral("AssignPrinter"), QStringLiteral("Sim Printer 1"));
        ini.WriteString(ClusterTemplate, QStringLiteral("AssignPrinter"), QStringLiteral("Sim Printer 1"));
        // The batch tests hand the controller a template code and no shop; the shop's nick stands
        // here in setup.ini.
        ini.WriteString(QStringLiteral("CaiNiaoPrint"), QStringLiteral("GuanLianShop"), QString::fromUtf8(SimTaobao::Nick));
        // The source has to be in place before the next line reads the user id. Seed and Tick
        // write that id as the owner of the ticked orders.
        TableApiSession::SetUserIdSource([] { return QStringLiteral("velmora"); });
        user = TTradeApi(&Db()).UserId();
        // Cleared before registering, so processors left by an earlier user of the process are not
        // kept beside the new ones.
        TPrintProvider::ClearProcessors();
        RegisterFastPrintProcessors();
    }
    void TearDown() override
    {
        // Taken down from the user to the used: the print provider goes first, then the
        // processors, while print-sim, the settings and the database still exist.
        ReleasePrintProvider();
        TPrintProvider::ClearProcessors();
        TableApiSession::SetUserIdSource(nullptr);
        shop.reset();
        // A null session means that SetUp stopped before signing in, so there is no connection to
        // undo.
        if (session) {
            DisconnectFromSim(vendor);
            session.reset();
        }
        if (local)
            TLocalSettings::SetCurrent(previous);
        printer.Stop();
        ShippedDbTest::TearDown();
    }

    // Builds a distinct trade number from group and row: group 27, row 1 gives "39" + "000027" +
    // "1" = "390000271". Tests use it to name an order without querying for it.
    static QString Tid(int group, int row = 0) { return QStringLiteral("39%1%2").arg(group, 6, 10, QChar(u'0')).arg(row); }

    // Groups first..first+count-1 ticked by the user, rows orders each.
    void Seed(int count, int rows = 1, int first = 1, const QString &type = QStringLiteral("fixed"), const QString &agent = QString())
    {
        // The rows of one group share the group number and the receiver, which makes them one
        // merged parcel with several trade numbers. With count 1, rows 2 and first 27 the result
        // is group 27 with two orders.
        TTradeApi trades(&Db());
        TAqApi q(Db());
        for (int g = first; g < first + count; ++g)
            for (int r = 0; r < rows; ++r) {
                TTradeRecord row;
                row.Tid = row.SourceTid = Tid(g, r);
                row.XuHao = g;
                // These two fields together make an order count as ticked by this user; Tick
                // writes the same pair.
                row.XuanZhong = true;
                row.LockUid = user;
                row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
                row.ShopKind = QStringLiteral("Top");
                row.SellerNick = QString::fromUtf8(SimTaobao::Nick);
                row.BuyerNick = QStringLiteral("买家%1").arg(g);
                row.CompanyCode = QStringLiteral("YTO");
                row.Type = type;
                row.AgentNick = agent;
                row.ReceiverState = QStringLiteral("浙江省");
                row.ReceiverCity = QStringLiteral("杭州市");
                row.ReceiverDistrict = QStringLiteral("余杭区");
                // Keeps creation times distinct and rising with group and row, as long as a group
                // has at most ten rows: group 27, row 1 is 271 seconds after ten, at 10:04:31.
                row.Created = TDateTime::Parse(QStringLiteral("2026-12-01 10:00:00")).AddSeconds(g * 10 + r);
                // The mobile is padded to eleven digits, so group 1 gets 13800000001. The receiver
                // differs from group to group, and the insert below takes the same values for all
                // three of its receiver arguments.
                const TPrivacyValues receiver = TPrivacyValues::Create(QStringLiteral("张三%1").arg(g), QStringLiteral("138%1").arg(g, 8, 10, QChar(u'0')),
                                                                       QString(), QStringLiteral("文一西路 %1 号").arg(g));
                trades.Insert(row, receiver, receiver, receiver);
                // One item line per order, its id being the trade number with "1" added. The
                // stock-out test relies on this: its join then gives one row per order.
                q.SetSql(QStringLiteral("INSERT INTO top_order (top_xuhao,top_tid,top_oid,top_num_iid,top_num,top_title,top_status) VALUES "
                                        "(:g,:tid,:oid,'1001',1,'保温杯','WAIT_SELLER_SEND_GOODS')"))
                    .ClearParams()
                    .Bind(":g", g)
                    .Bind(":tid", row.Tid)
                    .Bind(":oid", row.Tid + QStringLiteral("1"))
                    .ExecSql();
            }
    }
    // The seller ticks every order again.
    void Tick()
    {
        // A run releases the selection, so a test that runs a second time has to call this first.
        // It has no condition and also ticks orders that are already printed.
        TAqApi(Db()).SetSql(QStringLiteral("UPDATE top_trade SET top_xuanzhong = 1, top_lock_uid = :uid")).Bind(":uid", user).ExecSql();
    }
    // Counts orders, not groups: a merged group of two adds two. The condition is put into the SQL
    // as it stands, so it must be a complete expression.
    int Count(const QString &where)
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE ") + where).Open();
        return q.Data().Value(0, 0).toInt();
    }
    QList<TJson> Applications()
    {
        // Lists what vendor-sim received, in order of arrival. A refused application is in the
        // list too, so a batch that is asked again shows up twice.
        QList<TJson> list;
        for (const TSimRequest &request : vendor.RequestsFor(QStringLiteral("CainiaoWaybillIiGet")))
            list << request.params["paramWaybillCloudPrintApplyNewRequest"];
        return list;
    }
    QList<TJson> PrintCommands()
    {
        // print-sim records other commands as well, such as getPrinters and setPrinterConfig; the
        // filter keeps the print tasks in the order they came.
        QList<TJson> list;
        for (const TJson &command : printer.Commands())
            if (command.ValueByName(QStringLiteral("cmd")) == QLatin1String("print"))
                list << command;
        return list;
    }
    TCaiNiaoSocketController::TPrompts Prompts()
    {
        // The callbacks write into the fixture through `this`, so a controller made with them must
        // not outlive the test. The tests keep theirs as locals.
        TCaiNiaoSocketController::TPrompts prompts;
        prompts.message = [this](const QString &text) { messages << text; };
        prompts.error = [this](const QString &text) { errors << text; };
        prompts.openUrl = [this](const QString &url) { urls << url; };
        // Plays the user at the printer dialog. An empty `dialogPrinter` means it was closed
        // without a change; otherwise the name is saved under the template's code, where the
        // controller finds it when it tries again.
        prompts.printerDialog = [this](const QString &code, const QString &) {
            ++dialogs;
            if (!dialogPrinter.isEmpty())
                TIniApi().WriteString(code, QStringLiteral("AssignPrinter"), dialogPrinter);
        };
        return prompts;
    }

    TPrintSim printer;
    TVendorSim vendor;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TTaobaoShopItem> shop;
    std::unique_ptr<TLocalSettings> local;
    TLocalSettings *previous = nullptr;
    QString user;
    QStringList messages, errors, urls;
    int dialogs = 0;
    QString dialogPrinter;
};

// Follows 41 orders in 40 groups through one walk and checks both ends: what vendor-sim was asked
// and what print-sim printed.
TEST_P(CaiNiaoSocketTest, FortyGroupsPrintInCutBatchesWithAThreePlGroupAloneAndAnUnreachableOrderAskedAgain)
{
    Seed(26);
    Seed(1, 2, 27);  // a merged group of two orders
    // Groups 28 to 40, after the single orders of 1 to 26 and the pair of 27.
    Seed(13, 1, 28);
    // Group 13 leaves a 3PL warehouse; Taobao's courier does not take one order of group 27.
    TAqApi(Db())
        .SetSql(QStringLiteral("INSERT INTO top_attrs (src_table,src_key,type_id,val) VALUES ('top_trade',:tid,15,'STORE-HZ')"))
        .Bind(":tid", Tid(13))
        .ExecSql();
    // Only the second order of group 27 is unreachable. The group must therefore stay in its batch
    // with the first order, not disappear from it.
    vendor.WithState([&](TSimState &state) { SimCainiao::ShopState(state).ForcePath("unreachableTrades").Add(Tid(27, 1)); });

    TCaiNiaoSocketController controller(Prompts());
    controller.SetTemplateCode(BatchTemplate);
    // An index below 0 means no sender address was found; the walk needs one, so the test stops
    // here with the controller's own hint.
    ASSERT_GE(controller.AddressIndex(), 0) << controller.NoSubscribeHint().toStdString();
    EXPECT_TRUE(controller.Run()) << messages.join(u'\n').toStdString() << errors.join(u'\n').toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join(u'\n').toStdString();

    // The list runs from group 40 down. The cuts: ten; ten refused for the unreachable order of group 27 and
    // asked again without it; the seven pending before the 3PL group; the 3PL group alone; ten; the last two.
    const QList<TJson> sent = Applications();
    QList<int> sizes;
    for (const TJson &request : sent)
        sizes << request["tradeOrderInfoDtos"].Count();
    // By group number: 40 to 31, then 30 to 21 twice, then 20 to 14, 13 alone, 12 to 3, and 2 to
    // 1. Without the repeated request that is 10 + 10 + 7 + 1 + 10 + 2 = 40 groups. The repeat is
    // still ten because group 27 keeps one order.
    EXPECT_EQ(sizes, (QList<int>{10, 10, 10, 7, 1, 10, 2})) << controller.LogText().toStdString();
    ASSERT_EQ(sent.size(), 7);
    EXPECT_TRUE(sent[4].BoolByName(QStringLiteral("threePlTiming")));
    EXPECT_EQ(sent[4].ValueByName(QStringLiteral("storeCode")), QStringLiteral("STORE-HZ"));
    EXPECT_EQ(sent[4].ValueByPath(QStringLiteral("tradeOrderInfoDtos[0].objectId")), QStringLiteral("13"));
    EXPECT_FALSE(sent[3].BoolByName(QStringLiteral("threePlTiming")));
    EXPECT_FALSE(sent[5].BoolByName(QStringLiteral("threePlTiming")));
    // Looks the group up by its object id, since its place in a batch depends on the walk. A
    // missing group gives an empty text, which fails the comparison.
    const auto tradesOf = [](const TJson &request, const QString &group) {
        const TJson &entries = request["tradeOrderInfoDtos"];
        for (int i = 0; i < entries.Count(); ++i)
            if (entries[i].ValueByName(QStringLiteral("objectId")) == group)
                return entries[i]["orderInfo"]["tradeOrderList"].ToString();
        return QString();
    };
    EXPECT_EQ(tradesOf(sent[1], QStringLiteral("27")), QStringLiteral(R"(["%1","%2"])").arg(Tid(27, 0), Tid(27, 1)));
    EXPECT_EQ(tradesOf(sent[2], QStringLiteral("27")), QStringLiteral(R"(["%1"])").arg(Tid(27, 0)));
    EXPECT_EQ(sent[0].ValueByPath(QStringLiteral("sender.name")), QStringLiteral("王店长"));

    // Every group printed once, at most ten documents a task, and marked printed.
    const QStringList printed = printer.PrintedDocuments();
    EXPECT_EQ(printed.size(), 40);
    // The set drops duplicates, so equal sizes show that no document was printed twice.
    EXPECT_EQ(QSet<QString>(printed.cbegin(), printed.cend()).size(), 40);
    for (const TJson &command : PrintCommands())
        EXPECT_LE(command["task"]["documents"].Count(), 10);
    // 41 and not 40, because rows are counted: the unreachable order of group 27 was left out of
    // the application but is still marked with its group.
    EXPECT_EQ(Count(QStringLiteral("top_print_logistics_status = 1 AND top_out_sid <> '' AND top_print_type = 'CaiNiaoNewHot' "
                                   "AND top_template_code = 'CxYTO'")), 41);
    EXPECT_EQ(Count(QStringLiteral("top_lock_uid <> ''")), 0);
    EXPECT_EQ(controller.LastResult().Total, 40);
    EXPECT_EQ(controller.LastResult().Failed, 0);
    EXPECT_TRUE(controller.LogText().contains(QStringLiteral("操作完成【共 40 单，打印成功了 40 单，失败了 0 单】")));
    // The printer was configured before the walk, with the template's paper.
    bool configured = false;
    // The three conditions have to hold for one and the same command; a width from one and a
    // splitable flag from another would not do.
    for (const TJson &command : printer.Commands())
        configured = configured || (command.ValueByName(QStringLiteral("cmd")) == QLatin1String("setPrinterConfig")
                                    && command.IntByPath(QStringLiteral("printer.paperSize.width")) == 100
                                    && command.BoolByPath(QStringLiteral("printer.splitable")));
    EXPECT_TRUE(configured);

    // Run again without ticking anew: nothing is left selected.
    EXPECT_FALSE(controller.Run());
    // No message had come up to the end of the first run, as checked above, so this one belongs to
    // the second.
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().contains(QStringLiteral("上一批次订单已经预览打印")));
}

// With a parcel count of 3, the walk makes three rounds over the same four groups, asking one
// number per group in each round.
TEST_P(CaiNiaoSocketTest, AClusterTemplateAsksOneNumberARoundAndPrintsEachRound)
{
    Seed(4);
    // Short numbers: the parent and three parcels' numbers fit the order's waybill column.
    vendor.WithState([](TSimState &state) { SimCainiao::ShopState(state).ForcePath("ranges").ForcePath("YTO").Set("next", 100); });
    TCaiNiaoSocketController controller(Prompts());
    controller.SetTemplateCode(ClusterTemplate);
    EXPECT_TRUE(controller.PackageCountEnabled());
    // Two is the smallest count that gives a parent and a child; the value 1 tried next is
    // refused.
    EXPECT_EQ(controller.PackageCountText, QStringLiteral("2"));
    controller.PackageCountText = QStringLiteral("1");
    EXPECT_FALSE(controller.Run());
    EXPECT_EQ(messages.value(0), QStringLiteral("子母件包裹数量必需大于1"));
    // Ticks anew, so the accepted run has its orders whatever the refused one did to the
    // selection.
    Tick();
    controller.PackageCountText = QStringLiteral("3");
    ASSERT_TRUE(controller.Run()) << messages.join(u'\n').toStdString();

    const QList<TJson> sent = Applications();
    ASSERT_EQ(sent.size(), 3);
    QStringList packageIds;
    for (const TJson &request : sent) {
        EXPECT_EQ(request["tradeOrderInfoDtos"].Count(), 4);
        EXPECT_EQ(request.IntByPath(QStringLiteral("tradeOrderInfoDtos[0].packageInfo.totalPackagesCount")), 3);
        packageIds << request.ValueByPath(QStringLiteral("tradeOrderInfoDtos[0].packageInfo.id"));
    }
    // The package id counts the rounds from 0 while the total stays 3, which tells the parcels of
    // one order apart.
    EXPECT_EQ(packageIds, (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(PrintCommands().size(), 3) << controller.LogText().toStdString();
    // Four groups in three rounds make 12 documents, sent as one print task per round.
    EXPECT_EQ(printer.PrintedDocuments().size(), 12);
    // The parent first, then each parcel's own number, without a trailing comma.
    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT top_out_sid FROM top_trade WHERE top_xuhao = 1")).Open();
    const QStringList numbers = q.Data().Value(0, 0).toString().split(u',');
    // One parent and three parcels. A trailing comma would give split a fifth, empty part, so the
    // size also checks how the list ends.
    ASSERT_EQ(numbers.size(), 4) << q.Data().Value(0, 0).toString().toStdString();
    QList<TJson> issued;
    // The records are copied out while the sim's state is at hand and compared afterwards.
    vendor.WithState([&](TSimState &state) {
        for (const QString &number : numbers)
            issued << SimCainiao::Issued(state, number);
    });
    EXPECT_TRUE(issued[0].BoolByName(QStringLiteral("parent")));
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(issued[i].ValueByName(QStringLiteral("parentCode")), numbers[0]);
    EXPECT_EQ(Count(QStringLiteral("top_print_logistics_status = 1")), 4);
}

TEST_P(CaiNiaoSocketTest, AnInvalidPrinterIsOfferedToThePrinterDialogOnceNeverInALoop)
{
    Seed(3);
    // Overwrites the printer from SetUp with a name that print-sim does not have.
    TIniApi().WriteString(BatchTemplate, QStringLiteral("AssignPrinter"), QStringLiteral("Gone Printer"));
    TCaiNiaoSocketController controller(Prompts());
    controller.SetTemplateCode(BatchTemplate);
    // The dialog closed without a change: the run ends at once with the tutorial.
    EXPECT_FALSE(controller.Run());
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(messages.value(0), QStringLiteral("配置打印机失败，无效的打印机；点击OK后，会自动网页弹出相关教程。"));
    EXPECT_EQ(urls.size(), 1);
    // The printer is settled before any number is applied for, so a run that fails on it uses up
    // no waybill.
    EXPECT_TRUE(Applications().isEmpty());
    EXPECT_EQ(Count(QStringLiteral("top_lock_uid <> ''")), 0) << "the selection is released";

    // The dialog chose a printer the program knows: configured again, the run goes on.
    Tick();
    // The counter and the messages start afresh, so the checks below concern the second run alone.
    // The same controller is used again, which shows that it reads the printer name anew after the
    // dialog.
    dialogs = 0;
    messages.clear();
    dialogPrinter = QStringLiteral("Sim Printer 2");
    EXPECT_TRUE(controller.Run()) << messages.join(u'\n').toStdString();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(printer.PrintedDocuments().size(), 3);
    EXPECT_EQ(PrintCommands().last().ValueByPath(QStringLiteral("task.printer")), QStringLiteral("Sim Printer 2"));
}

// A lost reply leaves it open whether the paper came out. Printing again could give a second label
// with the same number, so the groups are reported as unconfirmed and left to the user.
TEST_P(CaiNiaoSocketTest, ALostReplyLeavesItsGroupsUnconfirmedAndIsNeverSentAgain)
{
    Seed(12);
    // Index 0 is the first print task. The sim prints it and then drops the connection without a
    // reply.
    printer.ScheduleFault(TPrintSim::TMode::PrintThenDrop, 0);
    TCaiNiaoSocketController controller(Prompts());
    controller.SetTemplateCode(BatchTemplate);
    ASSERT_TRUE(controller.Run()) << errors.join(u'\n').toStdString();
    // Twelve groups make a task of ten and a task of two. A repeat of the lost one would make
    // three.
    EXPECT_EQ(PrintCommands().size(), 2);
    const QStringList printed = printer.PrintedDocuments();
    EXPECT_EQ(printed.size(), 12);
    EXPECT_EQ(QSet<QString>(printed.cbegin(), printed.cend()).size(), 12);
    // The lost first task held ten groups; the two of the second task are confirmed and marked.
    EXPECT_EQ(controller.LastResult().UnconfirmedGroups.size(), 10);
    EXPECT_EQ(Count(QStringLiteral("top_print_logistics_status = 1")), 2);
    EXPECT_EQ(Count(QStringLiteral("top_out_sid <> ''")), 12) << "every issued number is kept";
    EXPECT_TRUE(controller.LogText().contains(QStringLiteral("[未确认]")));
    // In the closing count the unconfirmed groups are added to the failed ones, while the log also
    // carries their own tag.
    EXPECT_TRUE(controller.LogText().contains(QStringLiteral("失败了 10 单")));
}

// With the stock-out after printing set to follow the waybill print, the orders that printed are booked
// out once the walk ends; the orders whose print was never confirmed are not.
TEST_P(CaiNiaoSocketTest, ThePrintedOrdersAreBookedOutOfStockAfterTheWalkWhenTheSettingsSaySo)
{
    Seed(12);
    // Chooses the waybill print as the moment of the stock-out. It is written before the
    // controller is made.
    TIniApi().WriteString(QStringLiteral("JinXiaoCun"), QStringLiteral("ChuKuByAfter"), QStringLiteral("PrintKuaiDiDan"));
    printer.ScheduleFault(TPrintSim::TMode::PrintThenDrop, 0);
    TCaiNiaoSocketController controller(Prompts());
    controller.SetTemplateCode(BatchTemplate);
    ASSERT_TRUE(controller.Run()) << errors.join(u'\n').toStdString();
    // The reply to the first ten is lost, so groups 2 and 1 are the confirmed ones and the only
    // ones that may be booked out.
    ASSERT_EQ(controller.LastResult().PrintedGroups.size(), 2);
    TAqApi q(Db());
    // A filled stock-out log on the item line shows that the order was booked. COALESCE makes a
    // null log count as empty.
    q.SetSql(QStringLiteral("SELECT t.top_xuhao FROM top_order o JOIN top_trade t ON t.top_tid = o.top_tid "
                            "WHERE COALESCE(o.top_chuku_log, '') <> '' ORDER BY t.top_xuhao"))
        .Open();
    QList<qint64> booked;
    for (; !q.Eof(); q.Next())
        booked << q.Data().Field(0).AsInt64();
    QList<qint64> printed = controller.LastResult().PrintedGroups;
    // The walk runs from the highest group down and the query sorts upwards, so the printed groups
    // are sorted before the two lists are compared.
    std::sort(printed.begin(), printed.end());
    EXPECT_EQ(booked, printed);
}

// A thousand groups through the batch window while the program prints one task and drops its reply and
// never answers another: each document prints at most once, only the confirmed groups are marked and
// nothing is sent again by itself.
TEST_P(CaiNiaoSocketTest, AThousandGroupsThroughADroppedReplyAndAStallPrintEachDocumentAtMostOnce)
{
    // A hundred tasks of ten. The faults are counted from 0, so they meet the 18th and the 41st
    // task.
    Seed(1000);
    printer.ScheduleFault(TPrintSim::TMode::PrintThenDrop, 17);
    printer.ScheduleFault(TPrintSim::TMode::Stall, 40);
    TCaiNiaoSocketController controller(Prompts());
    controller.SetTemplateCode(BatchTemplate);
    // The window's checks of the printer before the walk wait in steps of real time; once the walk has
    // printed, a clock moved by hand takes over, and moves past the stall on a thread of its own.
    TManualClock clock;
    // Tells the mover thread that the run is over. Without it, a run that fails before a fault is
    // served would leave that thread waiting for ever.
    std::promise<bool> ended;
    std::future<bool> done = ended.get_future();
    std::thread mover([&] {
        // The timed wait is also the pause between two looks, 10 ms each. The loop ends with the
        // first served fault or with the end of the run.
        while (printer.FaultsServed() < 1 && done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
            ;
        TClock::Install(&clock);
        AdvanceClockPastTheStall(printer, clock, done);
        // The clock is a local of the test, so it is uninstalled before the thread ends and before
        // the clock is destroyed.
        TClock::Install(nullptr);
    });
    // The result is kept and asserted after the join. A fatal assertion before it would leave the
    // test with a joinable thread, and destroying one terminates the program.
    const bool ran = controller.Run();
    ended.set_value(ran);
    mover.join();
    ASSERT_TRUE(ran) << errors.join(u'\n').toStdString() << messages.join(u'\n').toStdString();

    const QStringList printed = printer.PrintedDocuments();
    EXPECT_EQ(printed.size(), 990);  // the dropped task's documents printed, the stalled one's did not
    // Had either faulty task been sent again, its documents would show up here as duplicates or in
    // the command count as a 101st task.
    EXPECT_EQ(QSet<QString>(printed.cbegin(), printed.cend()).size(), 990);
    EXPECT_EQ(printer.PrintCommandCount(), 100);
    // Two tasks of ten got no reply. Whether they printed makes no difference here: one did and
    // one did not, and both are unconfirmed, leaving 980.
    EXPECT_EQ(controller.LastResult().UnconfirmedGroups.size(), 20);
    EXPECT_EQ(controller.LastResult().PrintedGroups.size(), 980);
    EXPECT_EQ(Count(QStringLiteral("top_print_logistics_status = 1")), 980);
    // The numbers were issued before printing, so the unconfirmed groups keep theirs as well.
    EXPECT_EQ(Count(QStringLiteral("top_out_sid <> ''")), 1000);
    // The total of 980 alone could hide a wrongly marked group behind a missing one, so each
    // unconfirmed group is looked up.
    for (qint64 group : controller.LastResult().UnconfirmedGroups)
        EXPECT_EQ(Count(QStringLiteral("top_print_logistics_status = 1 AND top_xuhao = %1").arg(group)), 0);
    EXPECT_TRUE(printer.Rejections().isEmpty()) << printer.Rejections().join(u'\n').toStdString();
}

TEST_P(CaiNiaoSocketTest, TheDistributorMacroNamesTheDistributorOfADistributionOrderElseTheShop)
{
    // Two groups of different kinds: 1 is a distribution order with a distributor's nick, 2 an
    // ordinary order of the shop.
    Seed(1, 1, 1, QStringLiteral("fenxiao"), QStringLiteral("分销商A"));
    Seed(1, 1, 2);
    TCaiNiaoSocketController controller(Prompts());
    controller.SetTemplateCode(BatchTemplate);
    ASSERT_TRUE(controller.Run());
    const TJson command = PrintCommands().value(0);
    // Points into `command`, which is a copy held by the test and has to live as long as the
    // pointer is used.
    const TJson *documents = command.ItemByPath(QStringLiteral("task.documents"));
    ASSERT_TRUE(documents && documents->Count() == 2);
    // The second content of a document is the custom area with its resolved fields; the first is
    // the encrypted standard part.
    const auto field = [&](int i, const char *name) {
        return (*documents)[i].ValueByPath(QStringLiteral("contents[1].data.") + QString::fromLatin1(name));
    };
    // The list runs from group 2 down: the distribution order is the second document.
    EXPECT_TRUE(field(1, "goods").startsWith(QStringLiteral("买家1 "))) << command.ToString().toStdString();
    // The distributor macro is replaced, while [未知], which is no known macro, stays in the text as
    // typed.
    EXPECT_EQ(field(1, "agent"), QStringLiteral("分销商A|[未知]"));
    EXPECT_EQ(field(0, "agent"), QString::fromUtf8(SimTaobao::Nick) + QStringLiteral("|[未知]"));
    // The page macros count the documents of the run in print order, so group 2 is 1/2 and group 1
    // is 2/2.
    EXPECT_TRUE(field(0, "goods").endsWith(QStringLiteral("1/2")));
    EXPECT_TRUE(field(1, "goods").endsWith(QStringLiteral("2/2")));
    // The unnamed field and the repeated name are left out; the layout file is the custom area's address.
    QFile layout(QUrl((*documents)[0].ValueByPath(QStringLiteral("contents[1].templateURL"))).toLocalFile());
    ASSERT_TRUE(layout.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(layout.readAll());
    // Four fields in the template less the nameless one and the second "agent" leave two.
    EXPECT_EQ(xml.count(QStringLiteral("editor:_printName_")), 2);
    // The template's positions are divided by 4: 562 / 4 = 140.5, a tie that goes to the even
    // neighbour and not up to 141.
    EXPECT_TRUE(xml.contains(QStringLiteral("left=\"140\""))) << "562 / 4 rounds to the even 140";
    EXPECT_TRUE((*documents)[0].BoolByPath(QStringLiteral("contents[0].encrypted")));
    EXPECT_EQ((*documents)[0].ValueByPath(QStringLiteral("contents[0].addData.sender.name")), QStringLiteral("王店长"));
}

TEST_P(CaiNiaoSocketTest, AReceiverWithoutAProvinceEndsTheRunWithTheDomainError)
{
    Seed(2);
    // Group 2 comes first in the walk, so the bad receiver is met before anything has been applied
    // for.
    TAqApi(Db()).SetSql(QStringLiteral("UPDATE top_trade SET top_receiver_state = '' WHERE top_xuhao = 2")).ExecSql();
    TCaiNiaoSocketController controller(Prompts());
    controller.SetTemplateCode(BatchTemplate);
    // Run reports true although the walk broke off. The failure reaches the user through the error
    // prompt, so the return value alone does not show it.
    EXPECT_TRUE(controller.Run());
    EXPECT_EQ(errors, QStringList{QStringLiteral("收件人省份不能为空，请检查数据。")});
    EXPECT_TRUE(Applications().isEmpty()) << "the pending group is not sent";
    // The early end still has to release the selection, or the orders would stay locked to this
    // user.
    EXPECT_EQ(Count(QStringLiteral("top_lock_uid <> ''")), 0);
}

TEST_P(CaiNiaoSocketTest, TheBranchListSkipsASwitchedOffAddressAndThePopUpKeepsItsOptions)
{
    TCaiNiaoSocketController controller(Prompts());
    controller.SetTemplateCode(BatchTemplate);
    // vendor-sim's default YTO branch has two sender addresses, each now a row of priority 1.
    ASSERT_EQ(controller.Addresses().size(), 2);
    EXPECT_TRUE(controller.Addresses()[0].text.startsWith(QStringLiteral("571001(NORMAL)|杭州西湖区网点(余额:100000)|浙江省 杭州市")))
        << controller.Addresses()[0].text.toStdString();
    TAqApi q(Db());
    // Choosing the template has already stored the branch's addresses; the rows counted here were
    // not inserted by the test.
    q.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_wlb_add WHERE top_show_priority = '1' AND top_shop_kind = 'Top'")).Open();
    EXPECT_EQ(q.Data().Value(0, 0).toInt(), 2);
    const QString second = controller.Addresses()[1].address.Id();
    // Priority -1 switches an address off. ShopChange then builds the list again and must respect
    // the stored value, so one address is left.
    q.SetSql(QStringLiteral("UPDATE top_wlb_add SET top_show_priority = '-1' WHERE top_address_id <> :id")).Bind(":id", second).ExecSql();
    controller.ShopChange();
    ASSERT_EQ(controller.Addresses().size(), 1);
    EXPECT_EQ(controller.Addresses()[0].address.Id(), second);

    // The branch's services: the required payment method ticked and fixed, the insurance free.
    ASSERT_TRUE(controller.HasServiceDialog());
    // A reference to the controller's own list, so the values set below are the user's input.
    // After the dialog is closed and built again, the test asks for the list anew and does not use
    // this reference.
    QList<TCaiNiaoSocketController::TServiceGroup> &groups = controller.ServiceGroups();
    ASSERT_EQ(groups.size(), 2);
    EXPECT_EQ(groups[1].code, QStringLiteral("PAY-METHOD"));
    EXPECT_TRUE(groups[1].checked);
    // A required service is ticked and cannot be unticked, which is why it is checked but not
    // enabled.
    EXPECT_FALSE(groups[1].enabled);
    ASSERT_EQ(groups[1].attrs.size(), 1);
    EXPECT_EQ(groups[1].attrs[0].type, 2);
    // The entries have the form "value=label". What is sent is the part before the sign, here "2",
    // while the whole entry is kept for the dialog.
    groups[1].attrs[0].value = groups[1].attrs[0].entries.value(1);  // "2=到付"
    controller.SetServiceChecked(0, true);
    groups[0].attrs[0].value = QStringLiteral("\uFF13\uFF10\uFF10");  // "300" typed in full-width digits
    TJson services = TJson::Object();
    controller.CollectLogisticsServices(services);
    EXPECT_EQ(services.ValueByPath(QStringLiteral("PAY-METHOD.value")), QStringLiteral("2"));
    // The full-width digits are turned into ordinary ones before the value is collected, so it
    // reads as the number 300.
    EXPECT_EQ(services.IntByPath(QStringLiteral("SVC-INSURE.value")), 300);
    EXPECT_TRUE(services.Contains(QStringLiteral("NORMAL"))) << "the segment's own service, empty";
    // Dropped and built again: the options come back from top_attrs.
    controller.CloseLogisticsServiceDialog();
    // Choosing the address builds the service dialog again from what was stored. The insurance
    // value comes back as "300" in ordinary digits, not as it was typed.
    controller.SelectAddressIndex(0);
    ASSERT_TRUE(controller.HasServiceDialog());
    EXPECT_TRUE(controller.ServiceGroups()[0].checked);
    EXPECT_EQ(controller.ServiceGroups()[0].attrs[0].value, QStringLiteral("300"));
    EXPECT_EQ(controller.ServiceGroups()[1].attrs[0].value, QStringLiteral("2=到付"));
}

// Made apart from the shared pointer: where GCC 12 sees the allocation's size it misreads the reach of the
// virtual base (a false -Warray-bounds).
[[gnu::noinline]] TPlainOrder *NewOrder(const IShopItemPtr &shop, const QString &serial)
{
    // The caller owns the order; the tests put it into a shared pointer at once.
    return new TPlainOrder(shop, serial);
}

TEST_P(CaiNiaoSocketTest, TheDirectPrintOfTwoOrdersWritesTheLayoutOnceAndTakesTheGivenSenderAddress)
{
    Seed(2);
    TIniApi ini;
    // "1" switches the upper logo off. The lower key is left unwritten, to show that a missing key
    // means no logo too.
    ini.WriteString(BatchTemplate, QStringLiteral("CpLogoUp"), QStringLiteral("1"));
    // The computer's printers, which the print program serves.
    TSystemPrinters::SetSource({[] { return QStringList{QStringLiteral("Sim Printer 1"), QStringLiteral("Sim Printer 2")}; },
                                [] { return QStringLiteral("Sim Printer 1"); }});
    // A guard without an object: a shared_ptr made from nullptr and a deleter still calls the
    // deleter. The process-wide printer source is thus reset even when a fatal assertion leaves
    // the test early.
    const std::shared_ptr<void> restore(nullptr, [](void *) { TSystemPrinters::SetSource({}); });
    const IWaybillShopServicePtr service = shop->GetWaybillService();
    ASSERT_TRUE(service);
    TCaiNiaoSocketController window(Prompts());
    QStringList logs;
    // Prints one label as its caller would, with its own encrypted data. The printer passed in
    // differs from the one setup.ini assigns to the template, so the result shows which of them
    // counts.
    const auto print = [&](int group) {
        const std::shared_ptr<TPlainOrder> order(NewOrder(shop, Tid(group)));
        order->SetGroupNo(QString::number(group));
        order->SetBuyerNick(QStringLiteral("买家%1").arg(group));
        TJson data = TJson::Object();
        data.Add(QStringLiteral("templateURL"), QStringLiteral("http://cloudprint.cainiao.com/template/standard/101/3"));
        data.Add(QStringLiteral("encryptedData"), QStringLiteral("e-%1").arg(group));
        data.Add(QStringLiteral("signature"), QStringLiteral("s"));
        // Five parts: the fourth and the fifth are the detail, joined without a space.
        window.DirectPrint(service, order, BatchTemplate, QStringLiteral("菜鸟圆通"), QStringLiteral("YTO"), QStringLiteral("圆通速递"),
                           QStringLiteral("Sim Printer 2"), QStringLiteral("浙江省 杭州市 西湖区 文三路 1号"), data, &logs);
    };
    print(1);
    // The address of the layout file is known once the first label has been printed, and the file
    // is needed for the next step.
    ASSERT_FALSE(window.CustomAreaUrl().isEmpty()) << logs.join(u'\n').toStdString();
    // The same template again: the layout file is not written a second time.
    QFile layout(QUrl(window.CustomAreaUrl()).toLocalFile());
    // The mark added to the file is the evidence: writing the layout a second time would wipe it
    // out. The file is closed before the next print so that the mark is on disk.
    ASSERT_TRUE(layout.open(QIODevice::Append));
    layout.write("<!-- kept -->");
    layout.close();
    print(2);
    ASSERT_TRUE(layout.open(QIODevice::ReadOnly));
    EXPECT_TRUE(layout.readAll().endsWith("<!-- kept -->"));

    const QList<TJson> prints = PrintCommands();
    // One task per label, each with a single document, unlike the batch run that puts up to ten in
    // one task.
    ASSERT_EQ(prints.size(), 2) << logs.join(u'\n').toStdString();
    for (int i = 0; i < 2; ++i) {
        const TJson *contents = prints[i].ItemByPath(QStringLiteral("task.documents[0].contents"));
        ASSERT_TRUE(contents && contents->Count() == 2);
        EXPECT_EQ((*contents)[0].ValueByPath(QStringLiteral("addData.sender.address.province")), QStringLiteral("浙江省"));
        // The given address is split at its blanks: province, city and district first, then 文三路
        // and 1号, which join to 文三路1号.
        EXPECT_EQ((*contents)[0].ValueByPath(QStringLiteral("addData.sender.address.detail")), QStringLiteral("文三路1号"));
        EXPECT_EQ((*contents)[1].ValueByName(QStringLiteral("templateURL")), window.CustomAreaUrl());
        // Every custom field of the template in both orders' custom area, the courier given by the caller.
        EXPECT_EQ((*contents)[1].ValueByPath(QStringLiteral("data.agent")), QString::fromUtf8(SimTaobao::Nick) + QStringLiteral("|[未知]"));
        EXPECT_TRUE((*contents)[1].ValueByPath(QStringLiteral("data.goods")).startsWith(QStringLiteral("买家%1 ").arg(i + 1)));
        // The courier's name is no field of the template; it is added to the custom data from the
        // caller's argument.
        EXPECT_EQ((*contents)[1].ValueByPath(QStringLiteral("data.快递公司")), QStringLiteral("圆通速递"));
        EXPECT_EQ(prints[i].ValueByPath(QStringLiteral("task.printer")), QStringLiteral("Sim Printer 2"));
    }
    // "CpLogoUp" "1" and no "CpLogoDown": no courier logo on either part.
    TJson config;
    // Keeps the last configuration sent, the one in force for the second label.
    for (const TJson &command : printer.Commands())
        if (command.ValueByName(QStringLiteral("cmd")) == QLatin1String("setPrinterConfig"))
            config = command;
    EXPECT_EQ(config.ValueByPath(QStringLiteral("printer.name")), QStringLiteral("Sim Printer 2"));
    // The second argument is the value for a missing key. With true there, the check passes only
    // if the command says false outright.
    EXPECT_FALSE(config.BoolByPath(QStringLiteral("printer.needTopLogo"), true)) << config.ToString().toStdString();
    EXPECT_FALSE(config.BoolByPath(QStringLiteral("printer.needBottomLogo"), true));
    EXPECT_EQ(Count(QStringLiteral("top_print_logistics_status = 1")), 2);

    // A template code with path separators keeps its layout file inside the layout folder.
    TCaiNiaoSocketController other(Prompts());
    // Taken literally, this code would climb two folders up. The test builds the layout directly,
    // without printing.
    other.SetTemplateCode(QStringLiteral("../../CxEvil"));
    other.BuildCustomAreaLayout();
    const QFileInfo written(QUrl(other.CustomAreaUrl()).toLocalFile());
    // Compares the folder of the written file with the layout folder. A name that had kept its
    // separators would end up elsewhere.
    EXPECT_EQ(written.absolutePath(), QFileInfo(CaiNiaoTemplateDir()).absoluteFilePath()) << written.filePath().toStdString();
    EXPECT_TRUE(written.exists());
}

// A hundred orders printed one by one (the GuoGuo labels' direct print) while the program prints one and
// drops its reply and never answers another: each prints at most once, the two are told as unconfirmed,
// never as failed, and only the confirmed ones are marked.
TEST_P(CaiNiaoSocketTest, AHundredDirectPrintsThroughADroppedReplyAndAStallPrintEachOnceAndTellTheUnconfirmed)
{
    // One task a label: a hundred keep the test short, the faults fall inside them.
    Seed(100);
    TSystemPrinters::SetSource({[] { return QStringList{QStringLiteral("Sim Printer 1")}; }, [] { return QStringLiteral("Sim Printer 1"); }});
    const std::shared_ptr<void> restore(nullptr, [](void *) { TSystemPrinters::SetSource({}); });
    const IWaybillShopServicePtr service = shop->GetWaybillService();
    ASSERT_TRUE(service);
    // With one label per task the faults, counted from 0, fall on labels 18 and 41.
    printer.ScheduleFault(TPrintSim::TMode::PrintThenDrop, 17);
    printer.ScheduleFault(TPrintSim::TMode::Stall, 40);
    TManualClock clock;
    // Here the manual clock is in force from the start, before the window is made. It is declared
    // first and so goes last.
    TClockOverride use(clock);
    TCaiNiaoSocketController window(Prompts());
    std::promise<bool> ended;
    std::future<bool> done = ended.get_future();
    // Moves the clock while the main thread waits in the stalled print. From here to the join
    // nothing may leave the test early, so the loop below contains no fatal assertion.
    std::thread mover([&] { AdvanceClockPastTheStall(printer, clock, done); });
    QStringList logs;
    QMap<TWaybillPrintState, int> states;
    for (int group = 1; group <= 100; ++group) {
        const std::shared_ptr<TPlainOrder> order(NewOrder(shop, Tid(group)));
        order->SetGroupNo(QString::number(group));
        TJson data = TJson::Object();
        data.Add(QStringLiteral("templateURL"), QStringLiteral("http://cloudprint.cainiao.com/template/standard/101/3"));
        data.Add(QStringLiteral("encryptedData"), QStringLiteral("e-%1").arg(group));
        data.Add(QStringLiteral("signature"), QStringLiteral("s"));
        // Counts the labels by returned state. A state that has not come up yet starts from 0, and
        // one that never does reads as 0 below.
        ++states[window.DirectPrint(service, order, BatchTemplate, QStringLiteral("菜鸟圆通"), QStringLiteral("YTO"), QStringLiteral("圆通速递"),
                                    QStringLiteral("Sim Printer 1"), QString(), data, &logs)];
    }
    ended.set_value(true);
    mover.join();

    // A hundred less the dropped and the stalled label. Neither may count as failed, since a
    // failed label invites another print.
    EXPECT_EQ(states.value(TWaybillPrintState::wpsPrinted), 98);
    EXPECT_EQ(states.value(TWaybillPrintState::wpsUnconfirmed), 2);
    EXPECT_EQ(states.value(TWaybillPrintState::wpsFailed), 0) << logs.join(u'\n').left(2000).toStdString();
    const QStringList printed = printer.PrintedDocuments();
    EXPECT_EQ(printed.size(), 99);  // the dropped one printed, the stalled one did not
    EXPECT_EQ(printer.PrintCommandCount(), 100);  // each sent once
    EXPECT_EQ(Count(QStringLiteral("top_print_logistics_status = 1")), 98);
    // Each unconfirmed label has its own line in the log, and the log has no line of failure at
    // all.
    EXPECT_EQ(logs.filter(QStringLiteral("打印结果未确认")).size(), 2);
    EXPECT_TRUE(logs.filter(QStringLiteral("打印失败")).isEmpty()) << logs.join(u'\n').toStdString();
    EXPECT_TRUE(printer.Rejections().isEmpty()) << printer.Rejections().join(u'\n').toStdString();
}

TEST_P(CaiNiaoSocketTest, AReceiverChangeGoesToCainiaoWithTheCainiaoCourierOfItsNameAndTheMobileAsPhone)
{
    // Group 1 is paid on delivery and group 2 is not, so one pass shows the update with and
    // without the service.
    Seed(1, 1, 1, QStringLiteral("cod"));
    Seed(1, 1, 2);
    TAqApi q(Db());
    q.SetSql(QStringLiteral("UPDATE top_trade SET top_express_agency_fee = 25.5 WHERE top_xuhao = 1")).ExecSql();
    // Two couriers of one name: only the second is a Cainiao template's.
    for (const auto &[code, exts] : {std::pair{"SF", "{}"}, std::pair{"SFCN", R"({"Provider":"CaiNiao"})"}})
        q.SetSql(QStringLiteral("INSERT INTO top_logistics_company (top_company_id,top_company_code,top_company_name,"
                                "top_template_code,top_template_name,top_exts) VALUES ('',:code,'顺丰速运',:template,'顺丰',:exts)"))
            .ClearParams()
            .Bind(":code", QString::fromLatin1(code))
            .Bind(":template", QStringLiteral("Cx") + QString::fromLatin1(code))
            .Bind(":exts", QString::fromLatin1(exts))
            .ExecSql();
    // The sender address belongs to SFCN alone. The window is later given the code SF, so it can
    // list this address only after finding the Cainiao courier by its name.
    q.SetSql(QStringLiteral("INSERT INTO top_wlb_add (top_seller_id,top_seller_nick,top_shop_kind,top_company_code,top_company_name,"
                            "top_company_type,top_branch_code,top_address_id,top_seller_state,top_seller_city,top_seller_district,"
                            "top_seller_town,top_seller_address,top_show_priority,jop_province_id,jop_city_id,jop_country_id,"
                            "jop_countryside_id,jop_settlement_code,top_name,top_brand_code) VALUES ('1',:nick,'Top','SFCN','顺丰速运',"
                            "'2','B1','A1','浙江省','杭州市','西湖区','','文三路 1 号','1','','','','','','杭州网点','')"))
        .ClearParams()
        .Bind(":nick", QString::fromUtf8(SimTaobao::Nick))
        .ExecSql();
    // The numbers are put straight into vendor-sim's state as already issued, SF101 for group 1
    // and SF102 for group 2. Without them the update would be refused.
    vendor.WithState([&](TSimState &state) {
        for (int g = 1; g <= 2; ++g) {
            TJson record = TJson::Object();
            record.Add("cpCode", "SFCN");
            record.Add("objectId", QString::number(g));
            record.Add("tid", Tid(g));
            record.Add("parent", false);
            record.Add("status", "issued");
            record.Add("recipient", TJson::Object());
            record.Add("updates", 0);
            SimCainiao::ShopState(state).ForcePath("issued").Set(QStringLiteral("SF10%1").arg(g), record);
        }
    });
    // One pass of the window as the user goes through it: fields filled, Show, an address chosen
    // by its text, Confirm. The window is made anew for each order, so no success flag is carried
    // over.
    const auto update = [&](int group) {
        TWlbFullUpdateController window([this](const QString &text) { messages << text; });
        window.UpdateCompanyName = QStringLiteral("顺丰速运");
        window.UpdateCompanyCode = QStringLiteral("SF");
        window.UpdateReceiverName = QStringLiteral("李四");
        window.UpdateReceiverMobile = QStringLiteral("13700000000");
        window.UpdateReceiverPhone = QStringLiteral("0571-88886666");
        window.UpdateReceiverState = QStringLiteral("浙江省");
        window.UpdateReceiverCity = QStringLiteral("杭州市");
        window.UpdateReceiverDistrict = QStringLiteral("余杭区");
        window.UpdateReceiverAddress = QStringLiteral("文二路8号");
        window.UpdateWaybillCode = QStringLiteral("SF10%1").arg(group);
        window.UpdateTid = Tid(group);
        window.Show();
        EXPECT_FALSE(window.UpdateSuccess()) << "nothing sent yet";
        EXPECT_EQ(window.ShopNick(), QString::fromUtf8(SimTaobao::Nick));
        const QStringList all = window.AllAddresses();
        // The two blanks before 文三路 enclose the empty town. The text has to match exactly, since
        // the address is chosen by it on the next line.
        EXPECT_EQ(all, QStringList{QStringLiteral("B1 | A1 | 浙江省 杭州市 西湖区  文三路 1 号")});
        window.SetAddressText(all.value(0));
        const bool taken = window.Confirm();
        EXPECT_EQ(taken, window.UpdateSuccess());
        return taken;
    };
    ASSERT_TRUE(update(1)) << messages.join(u'\n').toStdString();
    ASSERT_TRUE(update(2)) << messages.join(u'\n').toStdString();
    TJson cod, plain;
    vendor.WithState([&](TSimState &state) {
        // Takes the last update as vendor-sim received it, so the checks concern the request and
        // not the window's fields.
        cod = SimCainiao::Issued(state, QStringLiteral("SF101"))["lastUpdate"];
        plain = SimCainiao::Issued(state, QStringLiteral("SF102"))["lastUpdate"];
    });
    EXPECT_EQ(cod.ValueByName(QStringLiteral("cpCode")), QStringLiteral("SFCN")) << cod.ToString().toStdString();
    EXPECT_EQ(cod.ValueByPath(QStringLiteral("recipient.mobile")), QStringLiteral("13700000000"));
    // The window was given a separate landline, 0571-88886666, but the mobile is sent in both
    // places.
    EXPECT_EQ(cod.ValueByPath(QStringLiteral("recipient.phone")), QStringLiteral("13700000000"));
    EXPECT_EQ(cod.ValueByPath(QStringLiteral("sender.phone")), QStringLiteral("13900001111"));
    EXPECT_EQ(cod.ValueByName(QStringLiteral("objectId")), QStringLiteral("1"));
    // The cash-on-delivery amount as a text value; an ordinary order sends no services.
    TJson services;
    // The services travel as JSON inside a text field, so they are parsed a second time before the
    // amount can be read.
    ASSERT_TRUE(services.TryParse(cod.ValueByName(QStringLiteral("logisticsServices")).toUtf8())) << cod.ToString().toStdString();
    const TJson *amount = services.ItemByPath(QStringLiteral("SVC-COD.value"));
    ASSERT_TRUE(amount);
    EXPECT_TRUE(amount->IsString());
    // Compared as a number, because the way the text writes 25.5 is not what matters here.
    EXPECT_EQ(amount->AsString().toDouble(), 25.5);
    EXPECT_TRUE(plain.ValueByName(QStringLiteral("logisticsServices")).isEmpty()) << plain.ToString().toStdString();

    // A number Cainiao does not know is refused: the window says why and reports no success.
    messages.clear();
    TWlbFullUpdateController refused([this](const QString &text) { messages << text; });
    refused.UpdateCompanyName = QStringLiteral("顺丰速运");
    // No number SF999 was put into the sim, so the refusal comes from the service and not from a
    // check in the window.
    refused.UpdateWaybillCode = QStringLiteral("SF999");
    refused.UpdateTid = Tid(2);
    refused.Show();
    refused.SetAddressText(refused.AllAddresses().value(0));
    EXPECT_FALSE(refused.Confirm());
    EXPECT_FALSE(refused.UpdateSuccess());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("回传失败,淘宝服务器返回："))) << messages[0].toStdString();
}

// Kept out of line like NewOrder, so that the shared pointer is made from a plain pointer. The
// caller owns the result.
[[gnu::noinline]] TCainiaoGuoGuoService *NewGuoGuoService(const IShopItemPtr &shop)
{
    return new TCainiaoGuoGuoService(shop);
}

// Covers a dialog that sorts booked orders into one card per courier, and then a print run across
// the cards.
TEST_P(CaiNiaoSocketTest, GuoGuoLabelsAreCardedByCourierWithTheSellersOwnTemplatesElseTheStandardOnesAndPrintedInPageOrder)
{
    Seed(3);
    TSystemPrinters::SetSource({[] { return QStringList{QStringLiteral("Sim Printer 1"), QStringLiteral("Sim Printer 2")}; },
                                [] { return QStringLiteral("Sim Printer 1"); }});
    const std::shared_ptr<void> restore(nullptr, [](void *) { TSystemPrinters::SetSource({}); });
    const std::shared_ptr<TCainiaoGuoGuoService> guoguo(NewGuoGuoService(shop));
    // With printing left to the seller, taking the orders over stores the numbers but must not
    // mark anything as printed; the zero count below checks this.
    guoguo->GetSettings()->SetPrintType(TGuoGuoPrintType::ByUser);
    // Groups 1 and 2 booked with YTO, 3 with ZTO; an order without a booking is passed over.
    std::vector<IOrderItemPtr> orders;
    for (int g = 1; g <= 4; ++g) {
        const std::shared_ptr<TPlainOrder> order(NewOrder(shop, Tid(g)));
        order->SetGroupNo(QString::number(g));
        order->SetBuyerNick(QStringLiteral("买家%1").arg(g));
        // Group 4 gets no pickup data and has no row in the database, so it must not appear in the
        // hint, on a card or in the page total.
        if (g <= 3) {
            auto data = std::make_shared<TCaiNiaoGuoGuoPickupData>();
            data->FCompanyCode = g == 3 ? QStringLiteral("ZTO") : QStringLiteral("YTO");
            data->FCompanyName = g == 3 ? QStringLiteral("中通快递") : QStringLiteral("圆通速递");
            data->FWaybillNo = QStringLiteral("GG%1").arg(g);
            data->FPrintData.Add(QStringLiteral("encryptedData"), QStringLiteral("e-%1").arg(g));
            data->FPrintData.Add(QStringLiteral("signature"), QStringLiteral("s"));
            order->GetExts()->Add(data);
        }
        orders.push_back(order);
    }
    TGuoGuoSendController dialog([this](const QString &text) { messages << text; });
    dialog.SetOrders(orders, guoguo);
    ASSERT_TRUE(dialog.SellerPrints());
    EXPECT_EQ(dialog.Hint(), QStringLiteral("下单成功！\r\n共有 3 个电子面单需要打印，分别由 2 个快递公司为您配送，请选择下面的打印设置。"));
    // The numbers of the booking are written as soon as the orders are handed over, under a
    // template code that stands for the service and not for a template.
    EXPECT_EQ(Count(QStringLiteral("top_out_sid LIKE 'GG%' AND top_template_code = '菜鸟裹裹'")), 3);
    EXPECT_EQ(Count(QStringLiteral("top_print_logistics_status = 1")), 0) << "the seller prints them";
    QList<TGuoGuoPrintTemplate> &cards = dialog.Templates();
    ASSERT_EQ(cards.size(), 2);
    // YTO: the seller's own template only, not its parent-and-child twin.
    ASSERT_EQ(cards[0].CompanyCode, QStringLiteral("YTO"));
    // Both seeded templates belong to YTO; the parent-and-child one is not offered, since a booked
    // label has a single number.
    ASSERT_EQ(cards[0].WaybillTemplates.size(), 1);
    EXPECT_EQ(cards[0].WaybillTemplates[0].Code, BatchTemplate);
    EXPECT_EQ(cards[0].Title, QStringLiteral("圆通速递电子面单设置"));
    // Groups 1 and 2 are counted on this card; group 3 is on the other.
    EXPECT_TRUE(cards[0].Text.startsWith(QStringLiteral("待打印电子面单数量:2\r\n")));
    // ZTO: none of the seller's, so Cainiao's standard ones, "Cx" for a standard type.
    ASSERT_EQ(cards[1].CompanyCode, QStringLiteral("ZTO"));
    ASSERT_EQ(cards[1].WaybillTemplates.size(), 1);
    EXPECT_EQ(cards[1].WaybillTemplates[0].Code, QStringLiteral("CxZTO"));
    EXPECT_EQ(TGuoGuoSendController::GetStdTemplateUrl(cards[1].WaybillTemplates[0]),
              QStringLiteral("http://cloudprint.cainiao.com/template/standard/201/2"));
    // YTO's own template has no standard address: the run stops there and prints nothing.
    EXPECT_FALSE(dialog.Print());
    EXPECT_EQ(messages.value(0), QStringLiteral("当前选择的模板存在问题，请尝试重新下载模板或联系客服修正模板问题"));
    EXPECT_TRUE(PrintCommands().isEmpty());

    // Gives the seller's template the standard address it lacked and leaves "goods" as its single
    // custom field.
    TAqApi(Db())
        .SetSql(QStringLiteral("UPDATE top_logistics_company SET top_exts = :exts WHERE top_template_code = :code"))
        .Bind(":exts", QStringLiteral(R"({"standard_template_url":"http://cloudprint.cainiao.com/template/standard/101/3","custom_template":[)"
                                      R"({"name":"goods","text":"[买家旺旺] [页码]/[总页数]","left":4,"top":30,"width":300,"height":20}]})"))
        .Bind(":code", BatchTemplate)
        .ExecSql();
    // A new dialog, because the first one had built its cards from the template before the change.
    TGuoGuoSendController again([this](const QString &text) { messages << text; });
    again.SetOrders(orders, guoguo);
    ASSERT_TRUE(again.Print()) << messages.join(u'\n').toStdString();
    const QList<TJson> prints = PrintCommands();
    ASSERT_EQ(prints.size(), 3);
    EXPECT_EQ(prints[0].ValueByPath(QStringLiteral("task.documents[0].contents[0].templateURL")),
              QStringLiteral("http://cloudprint.cainiao.com/template/standard/101/3"));
    // Pages are counted over all couriers, not per card: the second YTO label is 2 of 3.
    EXPECT_EQ(prints[1].ValueByPath(QStringLiteral("task.documents[0].contents[1].data.goods")), QStringLiteral("买家2 2/3"));
    EXPECT_EQ(prints[2].ValueByPath(QStringLiteral("task.documents[0].contents[0].templateURL")),
              QStringLiteral("http://cloudprint.cainiao.com/template/standard/201/2"));
    // ZTO has no template of the seller's, yet its custom data still carries the page number,
    // going on from the YTO labels to 3.
    EXPECT_EQ(prints[2].ValueByPath(QStringLiteral("task.documents[0].contents[1].data.页码")), QStringLiteral("3"));
    EXPECT_EQ(Count(QStringLiteral("top_print_logistics_status = 1")), 3);
    // One closing line per courier, hence two for three labels.
    EXPECT_EQ(again.Log().filter(QStringLiteral("个订单完成")).size(), 2);
}

} // namespace

// Parameterised tests run only once their suite is instantiated; this line does so for both
// database backends.
VELMORA_DB_TEST_SUITE(CaiNiaoSocketTest);
