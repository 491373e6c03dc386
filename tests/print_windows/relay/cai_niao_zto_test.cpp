// Network-point relay printing against the simulators over real sockets, on both backends: vendor-sim (the
// outlet's registration and its shared Cainiao account, the numbers), relay-sim (the customer check, the
// record of every number, the balance) and print-sim (the Cainiao print program). A run numbers each
// selected group once, records it at the relay with the password escaped, prints it and marks it only once
// the program confirmed it; refusals and a stop end the run with the selection released; the receiver
// editor updates a relay-printed waybill at Cainiao before the local rows, and "否" moves the order to a new
// group. Also the custom area's layout file and the pieces of a run that need no peer.
#include "adapters/taobao/cainiao_waybill_service.h"
#include "platform/helpers/mi_ma_api.h"
#include "platform/privacy/simple_complex_search.h"
#include "print_windows/relay/cai_niao_zto_controller.h"
#include "print_windows/relay/cai_niao_zto_edt_add_controller.h"
#include "print_windows/dispatcher/print_prompts.h"
#include "relay_sim/relay_accounts.h"
#include "relay_sim/relay_sim.h"
#include "runtime/log.h"
#include "vendor_sim/cainiao_waybill_methods.h"
#include "waybill_sim_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <mutex>

namespace {

const QString ZtoTemplate = QStringLiteral("C3ZTO");
const QString ZtoTemplateName = QStringLiteral("菜鸟中通一联单");
const QString ZtoTemplateUrl = QStringLiteral("http://cloudprint.cainiao.com/template/standard/74805/1");

// The seller's answers: every text said, and the answer to each question.
class TZtoPrompts : public IPrintPrompts {
public:
    void Inform(const QString &text) override { Said << text; }
    bool Ask(const QString &text) override
    {
        Asked << text;
        return Answer;
    }
    void OpenUrl(const QString &url) override { Opened << url; }
    QStringList Said, Asked, Opened;
    bool Answer = true;
};

// The sign-in of the program: a new session lists the seller's shops again, the relay's shared one too.
class TZtoSession : public TTestSession {
public:
    bool Relogin() override
    {
        const bool ok = TTestSession::Relogin();
        if (ok)
            TVlmHelper::GetCurrent().RefreshShops();
        return ok;
    }
};

// Made apart from the shared pointer: where GCC 12 sees the allocation's size it misreads the reach of the
// virtual base (a false -Warray-bounds).
[[gnu::noinline]] TCainiaoWaybillService *NewCainiaoService()
{
    return new TCainiaoWaybillService(TTaobaoShopPlatformService::Instance());
}

class CaiNiaoZtoTest : public WaybillSimTest {
protected:
    void SetUp() override
    {
        WaybillSimTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NE(relay.Start(0), 0);
        // This program runs print-sim, so it is the print client the run looks for among the processes.
        local->SetByPath(QStringLiteral("Waybill.Config.Cainiao.Process"), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        SetRelayServers({relay.BaseUrl()});
        // The relay's balance service is relay-sim; a new session lists the seller's shops again, as the
        // program's does.
        TGatewayConfig config = TVlmHelper::GetCurrent().Config();
        config.logisticsUsageUrl = relay.BaseUrl() + QStringLiteral("CnZTO/CnZTO.php");
        TVlmHelper::GetCurrent().SetConfig(config);
        session = std::make_shared<TZtoSession>();
        TVlmHelper::GetCurrent().SetSession(session);
        vendor.WithState([](TSimState &state) {
            state.data.ForcePath("taobao").ForcePath("cainiaoTemplates").Add(TJson::Parse(QStringLiteral(
                R"({"cpCode":"ZTO","standardTemplates":{"standardTemplateDoList":[{"standardTemplateId":74805,)"
                R"("standardTemplateName":"中通一联单","standardTemplateUrl":"%1","standardWaybillType":6,"brandCode":"default"}]}})")
                                                                                                    .arg(ZtoTemplateUrl)));
        });
        service.reset(NewCainiaoService());
        rightBefore = TGlobalApi::HasRight(TRight::printLogistics);
        TGlobalApi::SetRight(TRight::printLogistics, true);
        TAqApi(Db())
            .SetSql(QStringLiteral("INSERT INTO top_logistics_company (top_company_id,top_company_code,top_company_name,"
                                   "top_template_code,top_template_name,top_exts) VALUES ('','ZTO','中通快递',:code,:name,'{}')"))
            .Bind(":code", ZtoTemplate)
            .Bind(":name", ZtoTemplateName)
            .ExecSql();
        TAqApi(Db())
            .SetSql(QStringLiteral("INSERT INTO top_shop (top_shop_kind,top_seller_nick,top_shop_name,top_seller_name,top_seller_mobile,"
                                   "top_seller_state,top_seller_city,top_seller_district,top_seller_address) VALUES "
                                   "('Top',:nick,'velmora 旗舰店','王店长','13900001111','浙江省','杭州市','西湖区','文三路 1 号')"))
            .Bind(":nick", QString::fromUtf8(SimTaobao::Nick))
            .ExecSql();
        TIniApi().WriteString(ZtoTemplate, QStringLiteral("AssignPrinter"), QStringLiteral("Sim Printer 1"));
    }
    void TearDown() override
    {
        TGlobalApi::SetRight(TRight::printLogistics, rightBefore);
        service.reset();
        relay.Stop();
        WaybillSimTest::TearDown();
    }

    void SetRelayServers(const QStringList &servers)
    {
        TJson list = TJson::Array();
        for (const QString &server : servers)
            list.Add(server);
        TJson document = local->Document();
        document.ForcePath(QStringLiteral("Servers")).Set(QStringLiteral("CnZTO"), list);
        local->SetDocument(document);
    }

    // Groups 1..count of one order each (group 2 of threeInTwo: three), selected by the user, their address
    // led by their town.
    void SeedGroups(int count, bool threeInTwo = false)
    {
        for (int g = 1; g <= count; ++g)
            Seed(1, threeInTwo && g == 2 ? 3 : 1, QString(), g);
        TAqApi(Db())
            .SetSql(QStringLiteral("UPDATE top_trade SET top_receiver_town = '仓前街道',top_plain_recv_addr = '仓前街道 ' || top_plain_recv_addr"))
            .ExecSql();
    }
    QString Column(const QString &column, const QString &tid)
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM top_trade WHERE top_tid = :tid")).Bind(":tid", tid).Open();
        return q.Eof() ? QString() : q.Data().Value(0, 0).toString();
    }
    std::unique_ptr<TCaiNiaoZtoController> Controller(TCaiNiaoZtoController::THooks hooks = {})
    {
        auto controller = std::make_unique<TCaiNiaoZtoController>(prompts, std::move(hooks), &Db(), service);
        controller->Show();
        controller->SetWangDianName(QString::fromUtf8(SimRelay::WangDian));
        controller->SetTemplateName(ZtoTemplateName);
        controller->SetUid(QString::fromUtf8(SimRelay::Uid));
        controller->SetPassword(QString::fromUtf8(SimRelay::Password));
        return controller;
    }
    QList<TJson> PrintCommands() const
    {
        QList<TJson> prints;
        for (const TJson &command : printer.Commands())
            if (command.ValueByName(QStringLiteral("cmd")) == QLatin1String("print"))
                prints << command;
        return prints;
    }

    TRelaySim relay;
    std::shared_ptr<TCainiaoWaybillService> service;
    TZtoPrompts prompts;
    bool rightBefore = false;
};

TEST_P(CaiNiaoZtoTest, ARunRecordsEachGroupsNumberAtTheRelayPrintsItAndMarksIt)
{
    SeedGroups(3, true);
    QStringList lines;
    std::mutex linesLock;  // the network steps log from a worker
    TLog::SetLineSink([&](TLogLevel, const QString &line) {
        std::lock_guard guard(linesLock);
        lines << line;
    });
    const auto controller = Controller();
    EXPECT_EQ(controller->CountText(), QStringLiteral("共 3 单"));
    EXPECT_EQ(controller->TemplateNames(), QStringList{ZtoTemplateName});
    const bool done = controller->Start();
    TLog::SetLineSink({});
    ASSERT_TRUE(done) << controller->LogText().toStdString() << prompts.Said.join(u'\n').toStdString();
    EXPECT_TRUE(controller->LogText().contains(QStringLiteral("====================操作完成====================")));
    // A row of the print list each; the group of three is handled once.
    EXPECT_EQ(controller->Progress(), controller->ProgressMaximum());

    // The outlet was registered with the vendor, whose answer named its Cainiao account.
    const QList<TSimRequest> nodes = vendor.RequestsFor(QStringLiteral("WaybillPrintShopAdd"));
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_EQ(nodes[0].Param("nodeName"), QString::fromUtf8(SimRelay::WangDian));
    EXPECT_EQ(nodes[0].Param("cpCode"), QStringLiteral("ZTO"));
    // One number per group from the relay account, sent from the outlet with the standard template.
    const QList<TSimRequest> applies = vendor.RequestsFor(QStringLiteral("CainiaoWaybillIiGet"));
    ASSERT_EQ(applies.size(), 3);
    QStringList objects;
    for (const TSimRequest &apply : applies) {
        EXPECT_EQ(apply.Param("shopId"), QString::number(SimRelay::ShopId));
        const TJson request = TJson::Parse(apply.Param("paramWaybillCloudPrintApplyNewRequest"));
        EXPECT_EQ(request["sender"].ValueByName("name"), QString::fromUtf8(SimRelay::SenderName));
        const TJson &entry = request["tradeOrderInfoDtos"][0];
        EXPECT_EQ(entry.ValueByName("templateUrl"), ZtoTemplateUrl);
        // The town that leads the detail is left out of it.
        EXPECT_TRUE(entry["recipient"]["address"].ValueByName("detail").startsWith(QStringLiteral("文一西路")));
        EXPECT_EQ(entry["packageInfo"].IntByName("weight"), 10);
        objects << entry.ValueByName("objectId");
    }
    objects.sort();
    EXPECT_EQ(objects, (QStringList{"1", "2", "3"}));
    for (const TSimRequest &apply : applies) {
        const TJson entry = TJson::Parse(apply.Param("paramWaybillCloudPrintApplyNewRequest"))["tradeOrderInfoDtos"][0];
        EXPECT_EQ(entry["orderInfo"]["tradeOrderList"].Count(), entry.ValueByName("objectId") == QLatin1String("2") ? 3 : 1);
    }

    // The relay took each number, the goods with it; the password reached it whole although it holds "+"
    // and "&", and the items came in the server's order.
    const QList<TRelayRecord> records = relay.Records();
    ASSERT_EQ(records.size(), 3);
    QHash<QString, TRelayRecord> byNumber;
    for (const TRelayRecord &record : records) {
        byNumber.insert(record.danHao, record);
        EXPECT_EQ(record.sellerNick, QStringLiteral("N") + QString::fromUtf8(SimTaobao::Nick));
        EXPECT_EQ(record.jiekouNick, QString::fromUtf8(SimRelay::ShopNick));
    }
    for (int g = 1; g <= 3; ++g)
        ASSERT_TRUE(byNumber.contains(Column(QStringLiteral("top_out_sid"), Tid(g)))) << g;
    EXPECT_EQ(byNumber[Column(QStringLiteral("top_out_sid"), Tid(2))].goods.Count(), 3);
    const QList<TRelayRequest> checks = relay.RequestsOf(QStringLiteral("YanZheng"));
    ASSERT_EQ(checks.size(), 3);
    EXPECT_EQ(checks[0].Names(), (QStringList{"top_version", "top_type", "top_wangdian_name", "top_uid", "top_pwd", "top_jiekou_company"}));
    EXPECT_EQ(relay.RequestsOf(QStringLiteral("ShangChuan"))[0].Names(),
              (QStringList{"top_version", "top_type", "top_wangdian_name", "top_uid", "top_pwd", "top_danhao", "top_seller_nick",
                           "top_order_json", "top_jiekou_nick", "top_jiekou_company"}));
    for (const TRelayRequest &request : relay.Requests()) {
        EXPECT_TRUE(request.accepted) << request.refusal.toStdString();
        EXPECT_FALSE(request.query.contains('+')) << request.query.constData();
    }
    // The password went over the wire only: no log line holds it, the addresses show it masked.
    bool masked = false;
    for (const QString &line : std::as_const(lines)) {
        EXPECT_FALSE(line.contains(QString::fromUtf8(SimRelay::Password)) || line.contains(QStringLiteral("relay%2Bpass"))) << line.toStdString();
        masked = masked || line.contains(QStringLiteral("top_pwd=******"));
    }
    EXPECT_TRUE(masked);

    // print-sim printed each group once: the standard part with the order's shop as the sender, the custom
    // area from the layout file with the group's texts.
    EXPECT_EQ(printer.PrintedDocuments().size(), 3);
    const QList<TJson> prints = PrintCommands();
    ASSERT_EQ(prints.size(), 3);
    const TJson &contents = prints[1]["task"]["documents"][0]["contents"];
    EXPECT_EQ(contents[0]["data"]["sender"].ValueByName("name"), QStringLiteral("王店长"));
    EXPECT_EQ(contents[0]["data"]["sender"]["address"].ValueByName("detail"), QStringLiteral("文三路 1 号"));
    EXPECT_TRUE(contents[1].ValueByName("templateURL").startsWith(QStringLiteral("file://")));
    EXPECT_TRUE(contents[1].ValueByName("templateURL").endsWith(QStringLiteral("/CaiNiaoTemplate/C3ZTO.xml")));
    const TJson &data = contents[1]["data"];
    ASSERT_GT(data.Count(), 0);
    QString texts;
    for (int i = 0; i < data.Count(); ++i)
        texts += data[i].AsString() + u'\n';
    EXPECT_TRUE(texts.contains(QStringLiteral("页：2/3"))) << texts.toStdString();
    // The second group of the print order: its page number and its order number.
    const int second = TJson::Parse(applies[1].Param("paramWaybillCloudPrintApplyNewRequest"))["tradeOrderInfoDtos"][0].ValueByName("objectId").toInt();
    EXPECT_TRUE(texts.contains(Tid(second))) << texts.toStdString();
    EXPECT_FALSE(texts.contains(u'[')) << texts.toStdString();
    // The layout file: its root 140 mm down, a box per field.
    QFile layout(QUrl(contents[1].ValueByName("templateURL")).toLocalFile());
    ASSERT_TRUE(layout.open(QIODevice::ReadOnly));
    const QString xml = QString::fromUtf8(layout.readAll());
    EXPECT_TRUE(xml.contains(QStringLiteral("id=\"CUSTOM_AREA\"")));
    EXPECT_TRUE(xml.contains(QStringLiteral("left=\"0\" top=\"140\" width=\"100\" height=\"40\"")));
    EXPECT_EQ(xml.count(QStringLiteral("<layout ")), data.Count() + 1);

    // Each group carries its number, the outlet and the relay account, and is printed; nothing stays ticked.
    EXPECT_EQ(Count(QStringLiteral("top_out_sid <> '' AND top_print_logistics_status = 1 AND top_print_type = 'CaiNiaoNewHot' AND "
                                   "top_template_code = 'C3ZTO' AND top_company_code = 'ZTO'")),
              5);
    EXPECT_EQ(Column(QStringLiteral("top_print_node"), Tid(1)), QString::fromUtf8(SimRelay::WangDian));
    EXPECT_EQ(Column(QStringLiteral("top_print_shop"), Tid(1)), QString::fromUtf8(SimRelay::ShopNick));
    EXPECT_EQ(Column(QStringLiteral("top_sender_name"), Tid(1)), QString::fromUtf8(SimRelay::SenderName));
    EXPECT_EQ(Count(QStringLiteral("top_lock_uid <> '' OR top_xuanzhong <> 0")), 0);

    // The inputs are kept, the password scrambled, and read back when the window shows again.
    TIniApi ini;
    const QString stored = ini.ReadString(QStringLiteral("CnZTO"), QStringLiteral("Pwd"));
    EXPECT_NE(stored, QString::fromUtf8(SimRelay::Password));
    EXPECT_EQ(TMiMaApi().JieMiByMiYao(stored), QString::fromUtf8(SimRelay::Password));
    TCaiNiaoZtoController again(prompts, {}, &Db(), service);
    again.Show();
    EXPECT_EQ(again.Password(), QString::fromUtf8(SimRelay::Password));
    EXPECT_EQ(again.TemplateName(), ZtoTemplateName);
    EXPECT_EQ(again.CountText(), QStringLiteral("共 0 单"));

    // The balance: three numbers fewer than at the start, three more used today.
    prompts.Said.clear();
    const QString balance = again.Balance();
    const QString uid = QString::fromUtf8(SimRelay::Uid);
    EXPECT_EQ(balance, uid + QStringLiteral("-----中通速递-----剩余总量【4997】-----今日已用【15】\r\n") + uid +
                           QStringLiteral("-----百世汇通-----剩余总量【5000】-----今日已用【12】\r\n"));
    EXPECT_EQ(prompts.Said, QStringList{balance});

    // A second run without a new selection stops before anything is asked for.
    const int applied = int(vendor.RequestsFor(QStringLiteral("CainiaoWaybillIiGet")).size());
    EXPECT_FALSE(again.Start());
    EXPECT_TRUE(prompts.Said.last().contains(QStringLiteral("上一批次订单已经预览打印")));
    EXPECT_EQ(int(vendor.RequestsFor(QStringLiteral("CainiaoWaybillIiGet")).size()), applied);
}

TEST_P(CaiNiaoZtoTest, TheFirstRelayAddressThatAnswersServesTheRun)
{
    SeedGroups(2);
    SetRelayServers({QStringLiteral("http://127.0.0.1:1/"), relay.BaseUrl()});
    const auto controller = Controller();
    EXPECT_TRUE(controller->Start()) << prompts.Said.join(u'\n').toStdString();
    EXPECT_EQ(relay.Records().size(), 2);
    EXPECT_EQ(printer.PrintedDocuments().size(), 2);
}

TEST_P(CaiNiaoZtoTest, ATemplateWithoutAPrinterOpensThePrinterAssignmentFirst)
{
    SeedGroups(1);
    TIniApi().WriteString(ZtoTemplate, QStringLiteral("AssignPrinter"), QString());
    QStringList asked;
    TCaiNiaoZtoController::THooks hooks;
    // The user leaves the dialog without a printer: the run ends before any number is drawn.
    hooks.AssignPrinter = [&asked](const QString &code, const QString &name) { asked << code + u'/' + name; };
    EXPECT_FALSE(Controller(hooks)->Start());
    EXPECT_EQ(asked, QStringList{ZtoTemplate + u'/' + ZtoTemplateName});
    EXPECT_TRUE(prompts.Said.last().startsWith(QStringLiteral("未给模板 "))) << prompts.Said.last().toStdString();
    EXPECT_EQ(Count(QStringLiteral("top_out_sid <> ''")), 0);

    // The user picks the printer: the run goes on with it (on a new selection: the failed run released the
    // last one).
    Seed(1, 1, QString(), 2);
    hooks.AssignPrinter = [&asked](const QString &code, const QString &) {
        asked << code;
        TIniApi().WriteString(code, QStringLiteral("AssignPrinter"), QStringLiteral("Sim Printer 1"));
    };
    EXPECT_TRUE(Controller(hooks)->Start()) << prompts.Said.join(u'\n').toStdString();
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(printer.PrintedDocuments().size(), 1);
}

struct TZtoRefusalCase {
    const char *name;
    std::function<void(TRelaySim &, TCaiNiaoZtoController &)> arrange;
    const char *said;  // the start of what the user is told last; none: the run stopped
    int numbered;      // groups that got a number before the run ended
    int printed;       // of them, printed and marked
};

TEST_P(CaiNiaoZtoTest, RefusalsAndAStopEndTheRunAndReleaseTheSelection)
{
    const std::vector<TZtoRefusalCase> cases{
        {"WrongPassword", [](TRelaySim &, TCaiNiaoZtoController &c) { c.SetPassword(QStringLiteral("nope")); },
         "验证用户失败,程序终止,服务返回: ", 0, 0},
        {"RelayDown", [](TRelaySim &r, TCaiNiaoZtoController &) { r.SetFailStatus(500); }, "中转服务器返回 HTTP 500", 0, 0},
        // The number issued stays on its group, unprinted.
        {"RecordRefused", [](TRelaySim &r, TCaiNiaoZtoController &) { r.RefuseType(QStringLiteral("ShangChuan"), QStringLiteral("服务器维护中")); },
         "上传服务器失败,程序终止,服务返回: ", 1, 0},
        {"StopAfterTheFirstGroup",
         [](TRelaySim &, TCaiNiaoZtoController &c) {
             c.OnLog = [&c](const QString &line) {
                 if (line.contains(QStringLiteral("数据记录成功")))
                     c.Stop();
             };
         },
         nullptr, 1, 1},
    };
    for (const TZtoRefusalCase &test : cases) {
        SCOPED_TRACE(test.name);
        relay.SetFailStatus(0, 0);
        relay.RefuseType(QString(), QString());
        TAqApi(Db()).SetSql(QStringLiteral("DELETE FROM top_trade")).ExecSql();
        TAqApi(Db()).SetSql(QStringLiteral("DELETE FROM top_order")).ExecSql();
        SeedGroups(3);
        prompts.Said.clear();
        const auto controller = Controller();
        test.arrange(relay, *controller);
        EXPECT_FALSE(controller->Start());
        if (test.said) {
            ASSERT_FALSE(prompts.Said.isEmpty());
            EXPECT_TRUE(prompts.Said.last().startsWith(QString::fromUtf8(test.said))) << prompts.Said.last().toStdString();
            // The vendor's answer is shown without the password it was sent.
            EXPECT_FALSE(prompts.Said.last().contains(QStringLiteral("nope")));
        } else {
            EXPECT_TRUE(controller->LogText().contains(QStringLiteral("===============程序停止===============")));
        }
        EXPECT_EQ(Count(QStringLiteral("top_out_sid <> ''")), test.numbered);
        EXPECT_EQ(Count(QStringLiteral("top_print_logistics_status = 1")), test.printed);
        EXPECT_EQ(int(printer.PrintedDocuments().size()), test.printed);
        EXPECT_EQ(Count(QStringLiteral("top_lock_uid <> ''")), 0);
        printer.ClearCommands();
    }
}

TEST_P(CaiNiaoZtoTest, TheReceiverEditorUpdatesARelayWaybillAtCainiaoBeforeTheRows)
{
    SeedGroups(2, true);
    ASSERT_TRUE(Controller()->Start()) << prompts.Said.join(u'\n').toStdString();
    const QString waybill = Column(QStringLiteral("top_out_sid"), Tid(1));

    // A group of one: its waybill takes the new receiver, with the phone for the empty mobile, then the row.
    TCaiNiaoZtoEdtAddController editor(prompts, &Db());
    ASSERT_TRUE(editor.Load(Tid(1)));
    EXPECT_EQ(editor.Name, QStringLiteral("张三1"));
    EXPECT_EQ(editor.State(), QStringLiteral("浙江省"));
    editor.Name = QStringLiteral("李四");
    editor.Mobile = QString();
    editor.Phone = QStringLiteral("025-84440000");
    editor.SetState(QStringLiteral("江苏省"));
    EXPECT_TRUE(editor.City().isEmpty());
    editor.SetCity(QStringLiteral("南京市"));
    editor.SetDistrict(QStringLiteral("鼓楼区"));
    editor.Address = QStringLiteral("中山路 1 号");
    ASSERT_TRUE(editor.Confirm()) << prompts.Said.join(u'\n').toStdString();
    EXPECT_EQ(prompts.Said.last(), QStringLiteral("修改成功"));
    // The relay named its account on "CnZTO2.php", asked with the customer's password.
    const QList<TRelayRequest> accounts = relay.RequestsOf(QStringLiteral("YanZheng"), QStringLiteral("CnZTO/CnZTO2.php"));
    ASSERT_EQ(accounts.size(), 1);
    EXPECT_TRUE(accounts[0].accepted) << accounts[0].refusal.toStdString();
    EXPECT_EQ(accounts[0].Item(QStringLiteral("top_pwd")), QString::fromUtf8(SimRelay::Password));
    const QList<TSimRequest> updates = vendor.RequestsFor(QStringLiteral("CainiaoWaybillIiUpdate"));
    ASSERT_EQ(updates.size(), 1);
    EXPECT_EQ(updates[0].Param("shopId"), QString::number(SimRelay::ShopId));
    const TJson update = TJson::Parse(updates[0].Param("paramWaybillCloudPrintUpdateRequest"));
    EXPECT_EQ(update.ValueByName("waybillCode"), waybill);
    EXPECT_EQ(update["recipient"].ValueByName("name"), QStringLiteral("李四"));
    EXPECT_EQ(update["recipient"].ValueByName("phone"), QStringLiteral("025-84440000"));
    EXPECT_EQ(update["recipient"]["address"].ValueByName("province"), QStringLiteral("江苏省"));
    EXPECT_EQ(update["sender"].ValueByName("phone"), QString::fromLatin1(SimRelay::SenderMobile));
    vendor.WithState([&](TSimState &state) {
        EXPECT_EQ(SimCainiao::Issued(state, waybill, SimRelay::ShopId)["recipient"].ValueByName("name"), QStringLiteral("李四"));
    });
    EXPECT_EQ(Column(QStringLiteral("top_plain_recv_name"), Tid(1)), QStringLiteral("李四"));
    EXPECT_EQ(Column(QStringLiteral("top_plain_recv_phone"), Tid(1)), QStringLiteral("025-84440000"));
    EXPECT_EQ(Column(QStringLiteral("top_receiver_state"), Tid(1)), QStringLiteral("江苏省"));
    EXPECT_EQ(Column(QStringLiteral("top_plain_recv_addr"), Tid(1)), QStringLiteral("中山路 1 号"));
    EXPECT_TRUE(Column(QStringLiteral("top_receiver_town"), Tid(1)).isEmpty());
    EXPECT_NE(Column(QStringLiteral("top_masked_recv_name"), Tid(1)), QStringLiteral("李四"));

    // "否" in a group of three: only this order's region and address change, and it leaves for a new group.
    prompts.Answer = false;
    ASSERT_TRUE(editor.Load(Tid(2, 1)));
    editor.Name = QStringLiteral("王五");
    editor.Address = QStringLiteral("仓前街道 梦想小镇 9 号");
    ASSERT_TRUE(editor.Confirm());
    EXPECT_EQ(prompts.Asked.last(), TCaiNiaoZtoEdtAddController::GroupQuestion);
    EXPECT_EQ(Column(QStringLiteral("top_xuhao"), Tid(2, 1)), QStringLiteral("3"));
    EXPECT_EQ(Column(QStringLiteral("top_xuhao"), Tid(2, 0)), QStringLiteral("2"));
    EXPECT_EQ(Column(QStringLiteral("top_xuhao"), Tid(2, 2)), QStringLiteral("2"));
    EXPECT_EQ(Column(QStringLiteral("top_plain_recv_addr"), Tid(2, 1)), QStringLiteral("仓前街道 梦想小镇 9 号"));
    EXPECT_EQ(Column(QStringLiteral("top_plain_recv_name"), Tid(2, 1)), QStringLiteral("张三2"));
    EXPECT_EQ(Column(QStringLiteral("top_plain_recv_addr"), Tid(2, 0)), QStringLiteral("仓前街道 文一西路 2 号"));
    TAqApi lines(Db());
    lines.SetSql(QStringLiteral("SELECT top_xuhao FROM top_order WHERE top_tid = :tid")).Bind(":tid", Tid(2, 1)).Open();
    EXPECT_EQ(lines.Data().Value(0, 0).toString(), QStringLiteral("3"));

    // "是" in the two left: both take the new receiver.
    prompts.Answer = true;
    ASSERT_TRUE(editor.Load(Tid(2, 0)));
    editor.Name = QStringLiteral("赵六");
    ASSERT_TRUE(editor.Confirm());
    EXPECT_EQ(Column(QStringLiteral("top_plain_recv_name"), Tid(2, 0)), QStringLiteral("赵六"));
    EXPECT_EQ(Column(QStringLiteral("top_plain_recv_name"), Tid(2, 2)), QStringLiteral("赵六"));
    EXPECT_EQ(Column(QStringLiteral("top_xuhao"), Tid(2, 2)), QStringLiteral("2"));

    // A waybill Cainiao refuses changes nothing here.
    TAqApi(Db()).SetSql(QStringLiteral("UPDATE top_trade SET top_out_sid = '7999' WHERE top_tid = :tid")).Bind(":tid", Tid(1)).ExecSql();
    ASSERT_TRUE(editor.Load(Tid(1)));
    editor.Name = QStringLiteral("不该写入");
    EXPECT_FALSE(editor.Confirm());
    EXPECT_TRUE(prompts.Said.last().startsWith(QStringLiteral("对接失败,淘宝服务器返回："))) << prompts.Said.last().toStdString();
    EXPECT_EQ(Column(QStringLiteral("top_plain_recv_name"), Tid(1)), QStringLiteral("李四"));
}

TEST_P(CaiNiaoZtoTest, AnUnprintedOrderChangesOnlyLocallyAndADeadRelayChangesNothing)
{
    SeedGroups(1);
    TIniApi ini;
    ini.WriteString(QStringLiteral("CnZTO"), QStringLiteral("WangDianName"), QString::fromUtf8(SimRelay::WangDian));
    ini.WriteString(QStringLiteral("CnZTO"), QStringLiteral("Uid"), QString::fromUtf8(SimRelay::Uid));
    ini.WriteString(QStringLiteral("CnZTO"), QStringLiteral("Pwd"), TMiMaApi().JiaMiByMiYao(QString::fromUtf8(SimRelay::Password)));
    TCaiNiaoZtoEdtAddController editor(prompts, &Db());
    ASSERT_TRUE(editor.Load(Tid(1)));
    editor.Name = QStringLiteral("李四");
    ASSERT_TRUE(editor.Confirm());
    EXPECT_EQ(relay.RequestsOf(QStringLiteral("YanZheng"), QStringLiteral("CnZTO/CnZTO2.php")).size(), 1);
    EXPECT_TRUE(vendor.RequestsFor(QStringLiteral("CainiaoWaybillIiUpdate")).isEmpty());
    EXPECT_EQ(Column(QStringLiteral("top_plain_recv_name"), Tid(1)), QStringLiteral("李四"));

    // The relay request goes out at every confirmation; without an answer nothing changes.
    relay.SetFailStatus(502);
    editor.Name = QStringLiteral("王五");
    EXPECT_THROW(editor.Confirm(), EShopException);
    EXPECT_EQ(Column(QStringLiteral("top_plain_recv_name"), Tid(1)), QStringLiteral("李四"));
}

// "否" to changing the whole parcel: the order leaves its group with the new address, kept as every
// receiver edit keeps it (under the cipher, masked and in search form), never in the clear.
TEST_P(CaiNiaoZtoTest, AnOrderTakenOutOfItsParcelKeepsItsNewAddressCipheredAndMasked)
{
    Seed(1, 2);
    TIniApi ini;
    ini.WriteString(QStringLiteral("CnZTO"), QStringLiteral("WangDianName"), QString::fromUtf8(SimRelay::WangDian));
    ini.WriteString(QStringLiteral("CnZTO"), QStringLiteral("Uid"), QString::fromUtf8(SimRelay::Uid));
    ini.WriteString(QStringLiteral("CnZTO"), QStringLiteral("Pwd"), TMiMaApi().JiaMiByMiYao(QString::fromUtf8(SimRelay::Password)));
    TCaiNiaoZtoEdtAddController editor(prompts, &Db());
    const QString other = Column(QStringLiteral("top_receiver_address"), Tid(1, 1));
    ASSERT_TRUE(editor.Load(Tid(1, 0)));
    const QString address = QStringLiteral("文二路 88 号 3 幢 1201 室");
    editor.Address = address;
    prompts.Answer = false;
    ASSERT_TRUE(editor.Confirm());
    EXPECT_EQ(prompts.Asked, QStringList{TCaiNiaoZtoEdtAddController::GroupQuestion});
    EXPECT_NE(Column(QStringLiteral("top_xuhao"), Tid(1, 0)), Column(QStringLiteral("top_xuhao"), Tid(1, 1)));
    const QString cipher = Column(QStringLiteral("top_receiver_address"), Tid(1, 0));
    EXPECT_TRUE(TSimpleComplexSearch::IsEncrypted(cipher)) << cipher.toStdString();
    EXPECT_EQ(TSimpleComplexSearch(QString::fromUtf8(SimTaobao::Nick)).DecryptText(cipher), address);
    EXPECT_NE(Column(QStringLiteral("top_masked_recv_addr"), Tid(1, 0)), address);
    EXPECT_NE(Column(QStringLiteral("top_search_recv_addr"), Tid(1, 0)), address);
    // The other order keeps its own address.
    EXPECT_EQ(Column(QStringLiteral("top_receiver_address"), Tid(1, 1)), other);
}

VELMORA_DB_TEST_SUITE(CaiNiaoZtoTest);

// --- what a run builds, without a peer -----------------------------------------------------------------------

TEST(CaiNiaoZtoLayoutTest, FieldsWithoutANameOrRepeatedGoAndGeometryRoundsHalvesToEven)
{
    const TJson items = TJson::Parse(QStringLiteral(R"([
        {"name":"a","text":"[订单编号]","left":10,"top":14,"width":400,"height":41,"style":"s1"},
        {"name":"","text":"none","left":0,"top":0,"width":4,"height":4,"style":""},
        {"name":"a","text":"second a","left":0,"top":0,"width":4,"height":4,"style":""},
        {"name":"b","text":"[页码]","left":14,"top":10,"width":6,"height":2,"style":"s2"}])"));
    const TJson fields = TCaiNiaoZtoController::CustomFields(items);
    ASSERT_EQ(fields.Count(), 2);
    EXPECT_EQ(fields[0].ValueByName("text"), QStringLiteral("[订单编号]"));
    const QString xml = TCaiNiaoZtoController::CustomAreaXml(fields, QStringLiteral("中通文三网点"));
    EXPECT_TRUE(xml.contains(QStringLiteral("<layout left=\"2\" top=\"4\" width=\"100\" height=\"10\"><text editor:_printName_=\"a\" style=\"s1\">"
                                            "<![CDATA[<%=_data.a%>]]></text></layout>")))
        << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("<layout left=\"4\" top=\"2\" width=\"2\" height=\"0\">"))) << xml.toStdString();
    EXPECT_EQ(xml.count(QStringLiteral("<layout ")), 3);
    EXPECT_FALSE(xml.contains(QStringLiteral("morvantel")));
    // The network point "rorezor" prints its delivery station in a box of its own.
    const QString station = TCaiNiaoZtoController::CustomAreaXml(fields, QStringLiteral("rorezor"));
    EXPECT_TRUE(station.contains(QStringLiteral("<layout left=\"83\" top=\"28.5\" width=\"15\" height=\"5\"><text editor:_printName_=\"morvantel\" "
                                                "style=\"align:left;fontFamily:黑体;fontSize:9;fontWeight:normal;\"><![CDATA[<%=_data.morvantel%>]]>")))
        << station.toStdString();
}

TEST(CaiNiaoZtoLayoutTest, TheStandardTemplateTheTownlessDetailAndTheRelaysEscapes)
{
    const TJson reply = TJson::Parse(QStringLiteral(R"({"result":{"datas":{"standardTemplateResultList":[
        {"cpCode":"YTO","standardTemplates":{"standardTemplateDoList":[{"standardTemplateId":72417,"standardTemplateUrl":"u-yto"}]}},
        {"cpCode":"ZTO","standardTemplates":{"standardTemplateDoList":[{"standardTemplateUrl":"u-zto","standardTemplateId":74805},
                                                                       {"standardTemplateId":74805,"standardTemplateUrl":"u-later"}]}}]}}})"));
    EXPECT_EQ(TCaiNiaoZtoController::FindStandardTemplateUrl(reply, QStringLiteral("74805")), QStringLiteral("u-zto"));
    EXPECT_TRUE(TCaiNiaoZtoController::FindStandardTemplateUrl(reply, QStringLiteral("1")).isEmpty());

    const struct {
        const char *detail, *town, *sent;
    } details[] = {{"仓前街道 文一西路 1 号", "仓前街道", "文一西路 1 号"},
                   {"文一西路 1 号", "仓前街道", "文一西路 1 号"},
                   {"", "仓前街道", "仓前街道"},
                   {"仓前街道", "仓前街道", "仓前街道"},
                   {"文一西路", "", "文一西路"}};
    for (const auto &c : details)
        EXPECT_EQ(TCaiNiaoZtoController::DetailWithoutTown(QString::fromUtf8(c.detail), QString::fromUtf8(c.town)), QString::fromUtf8(c.sent))
            << c.detail;

    EXPECT_EQ(TCnZtoRelay::Encode(QStringLiteral("a b*+&=中")), QStringLiteral("a%20b%2A%2B%26%3D%E4%B8%AD"));
    const TCnZtoAccount account{QStringLiteral("网点 1"), QStringLiteral("u*1"), QStringLiteral("p&w")};
    EXPECT_EQ(TCnZtoRelay::CheckQuery(account, QStringLiteral("ZTO")),
              QStringLiteral("CnZTO/CnZTO.php?top_version=7&top_type=YanZheng&top_wangdian_name=%E7%BD%91%E7%82%B9%201&top_uid=u%2A1"
                             "&top_pwd=p%26w&top_jiekou_company=ZTO"));
    EXPECT_TRUE(TCnZtoRelay::AccountQuery(account, QStringLiteral("ZTO")).startsWith(QStringLiteral("CnZTO/CnZTO2.php?top_version=7&top_type=YanZheng&")));
    EXPECT_TRUE(TCnZtoRelay::RecordQuery(account, QStringLiteral("73001"), QStringLiteral("店"), QStringLiteral("[]"), QStringLiteral("n"),
                                         QStringLiteral("ZTO"))
                    .endsWith(QStringLiteral("&top_danhao=73001&top_seller_nick=N%E5%BA%97&top_order_json=%5B%5D&top_jiekou_nick=n&top_jiekou_company=ZTO")));
}


} // namespace
