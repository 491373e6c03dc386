// The Cainiao print-component service against print-sim over a real socket: commands paired with their
// "requestID", ten documents per task, the waits of the runtime clock with the user's texts, and printed
// meaning what the client's "notifyPrintResult" confirmed — also through a dropped connection and a
// stalled task, with the orders marked printed in the database on both backends.
#include "adapters/taobao/cainiao_waybill_service.h"
#include "adapters/taobao/taobao_platform_service.h"
#include "data/query/aq_api.h"
#include "data/trades/trade_api.h"
#include "db_test.h"
#include "platform/areas/contact_data.h"
#include "platform/orders/order_item.h"
#include "platform/model/shop_exception.h"
#include "support/plain_platform.h"
#include "platform/waybill/system_printers.h"
#include "platform/waybill/waybill_print_data.h"
#include "print_sim/print_sim.h"
#include "support/print_sim_stall.h"
#include "runtime/clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <future>

namespace {

const QString TemplateUrl = QStringLiteral("http://cloudprint.example/template/standard/101");

// This test program owns print-sim's socket, so it stands in for the print client's executable.
TCaiNiaoPrintSettings SettingsFor(quint16 port)
{
    TCaiNiaoPrintSettings settings;
    settings.port = port;
    settings.portOwners = {QFileInfo(QCoreApplication::applicationFilePath()).fileName()};
    return settings;
}

// An order with one issued waybill per code (0 prints, others are failures of the waybill request).
IOrderItemPtr MakeOrder(const QString &serial, const QString &group, const std::vector<int> &codes,
                        const QString &templateUrl = TemplateUrl, const QString &userTemplateUrl = QString(),
                        const IShopItemPtr &shop = nullptr)
{
    auto order = std::make_shared<TPlainOrder>(shop, serial);
    order->SetGroupNo(group);
    auto data = std::make_shared<TBaseWaybillPrintData>(order);
    data->SetTemplateUrl(templateUrl);
    data->SetTemplateCode(QStringLiteral("CN01"));
    for (size_t i = 0; i < codes.size(); ++i) {
        TJson item = TJson::Object();
        item.Add(QStringLiteral("code"), codes[i]);
        TJson waybill = TJson::Object();
        waybill.Add(QStringLiteral("waybillCode"), QStringLiteral("YT%1%2").arg(serial).arg(i));
        waybill.Add(QStringLiteral("printData"), QStringLiteral(R"({"encryptedData":"e-%1","signature":"s"})").arg(serial));
        item.Add(QStringLiteral("data"), waybill);
        data->Data().Add(item);
        if (!userTemplateUrl.isEmpty()) {
            data->SetUserTemplateUrl(int(i), userTemplateUrl);
            data->GetUserData(int(i)).Set(QStringLiteral("订单编号"), serial);
        }
    }
    order->GetExts()->Add(data);
    return order;
}

// Runs f on a thread of its own (the service refuses the GUI thread) and hands back its result or error.
template <class F>
auto OffGui(F f)
{
    return std::async(std::launch::async, std::move(f)).get();
}

QString ErrorOf(const std::function<void()> &f)
{
    try {
        OffGui(f);
    } catch (const EShopException &e) {
        return e.Message();
    }
    return QStringLiteral("(no error)");
}

class CainiaoWaybillServiceTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(sim.Start(0), 0);
        TSystemPrinters::SetSource({[] { return QStringList{QStringLiteral("Sim Printer 1"), QStringLiteral("Sim Printer 2")}; },
                                    [] { return QStringLiteral("Sim Printer 1"); }});
        service = std::make_shared<TCainiaoWaybillService>(nullptr, SettingsFor(sim.Port()));
    }
    void TearDown() override { TSystemPrinters::SetSource({}); }

    QList<TJson> PrintCommands() const
    {
        QList<TJson> prints;
        for (const TJson &command : sim.Commands())
            if (command.ValueByName(QStringLiteral("cmd")) == QLatin1String("print"))
                prints << command;
        return prints;
    }

    TPrintSim sim;
    TCainiaoWaybillServicePtr service;
};

TEST_F(CainiaoWaybillServiceTest, TwelveDocumentsBecomeTwoTasksThatShareTheCallsRequestId)
{
    TOrderItems orders;
    for (int i = 0; i < 6; ++i)
        orders.push_back(MakeOrder(QStringLiteral("T%1").arg(i), QString::number(i + 1), {0, 0}));
    orders.push_back(MakeOrder(QStringLiteral("F"), QStringLiteral("7"), {-16}));  // no waybill: no document
    orders.push_back(std::make_shared<TPlainOrder>(nullptr, QStringLiteral("N")));  // no print data
    service->SetDefaultPrinter(1);
    service->SetDefaultPrinter(2);   // outside the list: unchanged
    service->SetDefaultPrinter(-1);  // likewise
    const TWaybillPrintConfirmation outcome = OffGui([&] { return service->PrintOrdersConfirmed(orders, 0, 0); });
    EXPECT_TRUE(outcome.AllPrinted());

    const QList<TJson> prints = PrintCommands();
    ASSERT_EQ(prints.size(), 2);
    EXPECT_EQ(prints[0].ToString().left(50), QStringLiteral(R"({"cmd":"print","requestID":"0","version":"1.0","ta)"));
    EXPECT_EQ(prints[1].ValueByName(QStringLiteral("requestID")), QStringLiteral("0"));
    const TJson &first = prints[0][QStringLiteral("task")];
    const TJson &second = prints[1][QStringLiteral("task")];
    EXPECT_EQ(first[QStringLiteral("documents")].Count(), 10);
    EXPECT_EQ(second[QStringLiteral("documents")].Count(), 2);
    EXPECT_EQ(second.IntByName(QStringLiteral("taskID")), first.IntByName(QStringLiteral("taskID")) + 1);
    EXPECT_EQ(first.ValueByName(QStringLiteral("printer")), QStringLiteral("Sim Printer 2"));
    EXPECT_FALSE(first.BoolByName(QStringLiteral("preview"), true));
    EXPECT_EQ(first.ValueByName(QStringLiteral("notifyMode")), QStringLiteral("allInOne"));
    const TJson &document = second[QStringLiteral("documents")][1];
    EXPECT_EQ(document.ValueByName(QStringLiteral("documentID")), QStringLiteral("YTT51-1"));
    EXPECT_EQ(document[QStringLiteral("contents")].ToString(),
              QStringLiteral(R"([{"encryptedData":"e-T5","signature":"s","templateURL":")") + TemplateUrl + QStringLiteral("\"}]"));

    // Every document was confirmed, so every order with documents counts as printed.
    EXPECT_EQ(outcome.PrintedDocuments.size(), 12);
    EXPECT_EQ(outcome.PrintedOrders.size(), 6u);
    EXPECT_TRUE(outcome.UnprintedOrders.empty());
    EXPECT_EQ(outcome.Tasks, 2);
    EXPECT_EQ(service->GetTaskStatus({first.ValueByName(QStringLiteral("taskID"))}).size(), 10u);
    EXPECT_EQ(sim.PrintedDocuments(), outcome.PrintedDocuments);

    // The next command built carries the next request id.
    OffGui([&] { return service->GetPrinterConfig(QStringLiteral("Sim Printer 1")); });
    EXPECT_EQ(sim.Commands().last().ValueByName(QStringLiteral("requestID")), QStringLiteral("1"));
}

TEST_F(CainiaoWaybillServiceTest, TheSenderAndTheCustomAreaRideWithTheDocument)
{
    QTemporaryDir dir;
    auto platform = std::make_shared<TPlainPlatform>(QStringLiteral("Top"));
    const IShopItemPtr shop = platform->GetShopService()->Add();
    shop->GetSeller().SetName(QStringLiteral("张三"));
    shop->GetSeller().SetMobile(QStringLiteral("13800000000"));
    shop->GetSeller().SetAddress(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("西湖区"), QStringLiteral("文三路1号"));
    // The custom area's layout file, which the print program reads.
    QFile layout(dir.filePath(QStringLiteral("CN01.xml")));
    ASSERT_TRUE(layout.open(QIODevice::WriteOnly));
    layout.write("<layout/>");
    layout.close();
    const QString layoutUrl = QUrl::fromLocalFile(layout.fileName()).toString();
    const IOrderItemPtr order = MakeOrder(QStringLiteral("C7"), QStringLiteral("1"), {0}, TemplateUrl, layoutUrl, shop);
    ASSERT_TRUE(OffGui([&] { return service->PrintOrders({order}, 0, 0); }));
    const QList<TJson> prints = PrintCommands();
    ASSERT_EQ(prints.size(), 1);
    const TJson &contents = prints[0][QStringLiteral("task")][QStringLiteral("documents")][0][QStringLiteral("contents")];
    ASSERT_EQ(contents.Count(), 2);
    // The sender is the shop's seller, the county as "district".
    EXPECT_EQ(contents[0][QStringLiteral("addData")].ToString(),
              QStringLiteral(R"({"sender":{"name":"张三","phone":"","mobile":"13800000000","address":{"province":"浙江省",)"
                             R"("city":"杭州市","district":"西湖区","detail":"文三路1号"}}})"));
    EXPECT_EQ(contents[1].ValueByName(QStringLiteral("templateURL")), layoutUrl);
    // No list stored for the template: the wide default, its placeholders filled from the user data.
    EXPECT_TRUE(contents[1].ValueByPath(QStringLiteral("data.velmora0")).startsWith(QStringLiteral("订单编号：C7  买家旺旺：")));
    EXPECT_TRUE(contents[1][QStringLiteral("data")].Find(QStringLiteral("velmora1")));
}

struct FaultCase {
    const char *name;
    TPrintSim::TMode mode;
    bool manualClock;  // the 15 s wait has to pass
    const char *text;  // the message, or its beginning ("": the socket's own text)
};

class CainiaoWaybillFaultTest : public CainiaoWaybillServiceTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(CainiaoWaybillFaultTest, AFailedCommandRaisesTheTextTheUserReads)
{
    const FaultCase &c = GetParam();
    sim.SetErrorMessage(std::string(c.name) == "FailedWithoutMessage" ? QString() : QStringLiteral("打印机 Sim Printer 1 缺纸"));
    sim.ScheduleFault(c.mode, 0, QString());
    TManualClock clock;
    std::optional<TClockOverride> use;
    if (c.manualClock)
        use.emplace(clock);
    auto call = std::async(std::launch::async, [&] {
        try {
            service->GetPrinterConfig(QStringLiteral("Sim Printer 1"));
        } catch (const EShopException &e) {
            return e.Message();
        }
        return QStringLiteral("(no error)");
    });
    if (c.manualClock) {
        // Once the command has arrived, 15 s of the runtime clock pass at once; a real wait never starts.
        while (sim.Commands().isEmpty())
            QThread::msleep(2);
        while (call.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            clock.Advance(15001);
    }
    const QString message = call.get();
    EXPECT_NE(message, QStringLiteral("(no error)"));
    EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.text))) << message.toStdString();
    // The service is usable again right after.
    EXPECT_NE(OffGui([&] { return service->GetPrinterConfig(QStringLiteral("Sim Printer 1")); }), nullptr);
}

const FaultCase kFaults[] = {
    {"Stall", TPrintSim::TMode::Stall, true, "等待菜鸟响应超时"},
    // An answer to another request is no answer: the wait goes on to its end.
    {"WrongId", TPrintSim::TMode::WrongId, true, "等待菜鸟响应超时"},
    {"ErrorStatus", TPrintSim::TMode::ErrorStatus, false, "打印机 Sim Printer 1 缺纸"},
    // A failure that gives no message shows the reply.
    {"FailedWithoutMessage", TPrintSim::TMode::ErrorStatus, false, "发送请求到菜鸟电子面单组件失败：\r\n{"},
    {"Drop", TPrintSim::TMode::Drop, false, ""},
    {"Close", TPrintSim::TMode::Close, false, ""},
};
INSTANTIATE_TEST_SUITE_P(Table, CainiaoWaybillFaultTest, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultCase> &i) { return std::string(i.param.name); });

TEST_F(CainiaoWaybillServiceTest, AReplyWithoutStatusIsTheResult)
{
    // Only "failed" is a failure: a program that leaves "status" out has answered.
    sim.ScheduleFault(TPrintSim::TMode::NoStatus, 0, QStringLiteral("setPrinterConfig"));
    auto config = std::make_shared<TBaseWaybillPrintConfig>();
    EXPECT_EQ(ErrorOf([&] { service->SetPrinterConfig(QStringLiteral("Sim Printer 1"), config); }), QStringLiteral("(no error)"));
    EXPECT_EQ(sim.FaultsServed(), 1);  // the status-less answer was the one given
}

TEST(CainiaoWaybillConnectTest, AListenerThatNeverAcceptsTheWebSocketTimesOutOnTheRuntimeClock)
{
    QTcpServer silent;  // takes the TCP connection, never answers the WebSocket handshake
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    auto service = std::make_shared<TCainiaoWaybillService>(nullptr, SettingsFor(silent.serverPort()));
    TManualClock clock;
    TClockOverride use(clock);
    auto call = std::async(std::launch::async, [&] { return ErrorOf([&] { service->GetPrinterConfig(QStringLiteral("P")); }); });
    while (!silent.hasPendingConnections())
        silent.waitForNewConnection(20);
    while (call.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        clock.Advance(15001);
    EXPECT_EQ(call.get(), QStringLiteral("等待连接菜鸟失败"));
}

TEST_F(CainiaoWaybillServiceTest, PrinterSettingsGoToTheClientAndComeBack)
{
    auto config = std::make_shared<TBaseWaybillPrintConfig>();
    config->SetPrintLogos(1 << int(TWaybillLogo::wlBottom));
    config->SetOffset(QPointF(1.5, -2.25));
    config->SetPaper(TBaseWaybillPaper::FindPaper(100, 180));
    OffGui([&] { service->SetPrinterConfig(QStringLiteral("Sim Printer 2"), config); });
    EXPECT_EQ(sim.Commands().last()[QStringLiteral("printer")].ToString(),
              QStringLiteral(R"({"name":"Sim Printer 2","needTopLogo":false,"needBottomLogo":true,"horizontalOffset":1.5,)"
                             R"("verticalOffset":-2.25,"splitable":true,"paperSize":{"width":100,"height":180}})"));
    const IWaybillPrintConfigPtr read = OffGui([&] { return service->GetPrinterConfig(QStringLiteral("Sim Printer 2")); });
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetName(), QStringLiteral("Sim Printer 2"));
    EXPECT_EQ(read->GetPrintLogos(), 1 << int(TWaybillLogo::wlBottom));
    EXPECT_EQ(read->GetOffset(), QPointF(1.5, -2.25));
    EXPECT_EQ(read->GetPaper(), service->GetPapers().front());
    // An unknown printer: the client's own message.
    EXPECT_EQ(ErrorOf([&] { service->GetPrinterConfig(QStringLiteral("Nope")); }), QStringLiteral("打印机 Nope 不存在"));
}

TEST_F(CainiaoWaybillServiceTest, TheGuiThreadNeverWaitsAndAListenerThatIsNotTheClientGetsNoData)
{
    EXPECT_THROW(service->GetPrinterConfig(QStringLiteral("Sim Printer 1")), EShopException);
    TCaiNiaoPrintSettings settings = SettingsFor(sim.Port());
    settings.portOwners = {QStringLiteral("CNPrintClient")};
    auto stranger = std::make_shared<TCainiaoWaybillService>(nullptr, settings);
    const QString refused = ErrorOf([&] { stranger->PrintOrders({MakeOrder("R1", "1", {0})}, 0, 0); });
    EXPECT_TRUE(refused.contains(QStringLiteral("未发送打印数据"))) << refused.toStdString();
    EXPECT_TRUE(sim.Commands().isEmpty());
    EXPECT_TRUE(OffGui([&] { return stranger->PrintOrdersConfirmed({MakeOrder("R2", "2", {0})}, 0, 0); }).PrintedOrders.empty());
    EXPECT_TRUE(sim.Commands().isEmpty());
}

TEST(CainiaoWaybillClientTest, OnlyAnInstalledClientInTheFixedFoldersIsFoundAndNothingIsDownloaded)
{
    QTemporaryDir dir;
    const QStringList saved = TCainiaoWaybillService::ClientFolders();
    TCainiaoWaybillService::ClientFolders() = {dir.path()};
    auto service = std::make_shared<TCainiaoWaybillService>(nullptr, SettingsFor(1));
    EXPECT_FALSE(service->FindClient());
    EXPECT_FALSE(OffGui([&] { return service->StartClient(); }));
    EXPECT_TRUE(TCainiaoWaybillService::MissingClientText().contains(QStringLiteral("不会下载或运行任何安装程序")));
    EXPECT_TRUE(service->GetComponentDownloadUrl().endsWith(
        QStringLiteral("/waybill-print/cainiao-x-print/prod/win/cainiao-x-print-win-86.exe")));

    QFile exe(dir.filePath(QStringLiteral("CNPrintClient")));
    ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
    exe.write("#!/bin/sh\n");
    exe.close();
    // Anyone may change it: not started.
    exe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::WriteGroup |
                       QFile::ReadOther | QFile::ExeOther | QFile::WriteOther);
    EXPECT_FALSE(service->IsClientInstalled());
    exe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(service->IsClientInstalled());
    EXPECT_EQ(service->ExeName(), exe.fileName());
    TCainiaoWaybillService::ClientFolders() = saved;
}

TEST(CainiaoWaybillPlatformTest, TheTaobaoPlatformMakesOneServiceOfItsCouriers)
{
    auto platform = std::make_shared<TTaobaoShopPlatformService>();
    const IWaybillServicePtr made = platform->GetWaybillService();
    auto service = std::dynamic_pointer_cast<TCainiaoWaybillService>(made);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(platform->GetWaybillService(), made);
    EXPECT_EQ(service->GetIdent(), QStringLiteral("CaiNiao"));
    EXPECT_EQ(service->GetDisplayName(), QStringLiteral("菜鸟电子面单服务"));
    EXPECT_EQ(service->GetPlatform(), platform);
    EXPECT_EQ(service->GetCompanyFeatures(QStringLiteral("ZTO")), 18);
    EXPECT_EQ(service->GetBatchSize(QStringLiteral("NO-SUCH"), QString()), 10);
    EXPECT_EQ(service->GetMaxPackages(QStringLiteral("NO-SUCH"), QString()), 64);
    EXPECT_EQ(service->GetPrintType(nullptr), TPrintTypeEnum::CaiNiaoNewHot);
    EXPECT_TRUE(service->GetOptions()->GetSupportMultiPackage());
    EXPECT_EQ(service->GetOptions()->GetAcceptEncryptParts(),
              EncryptParts({TOrderEncryptPart::epName, TOrderEncryptPart::epMobile, TOrderEncryptPart::epAddress}));
    const qint64 task = TCainiaoWaybillService::NextTaskId();
    EXPECT_EQ(TCainiaoWaybillService::NextTaskId(), task + 1);
}

// --- printed means confirmed, on both backends ----------------------------------------------------------------

class CainiaoPrintMarkTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        if (testing::Test::IsSkipped())
            return;
        ASSERT_NE(sim.Start(0), 0);
        TSystemPrinters::SetSource({[] { return QStringList{QStringLiteral("Sim Printer 1")}; },
                                    [] { return QStringLiteral("Sim Printer 1"); }});
        service = std::make_shared<TCainiaoWaybillService>(nullptr, SettingsFor(sim.Port()));
    }
    void TearDown() override
    {
        TSystemPrinters::SetSource({});
        ShippedDbTest::TearDown();
    }
    // Orders T1..Tn in groups 1..n, not printed; every refuseEvery-th has no template address.
    TOrderItems Orders(int n, int refuseEvery)
    {
        QStringList rows;
        TOrderItems orders;
        for (int i = 1; i <= n; ++i) {
            rows << QStringLiteral("('T%1', %1, 0)").arg(i);
            const bool refused = refuseEvery > 0 && i % refuseEvery == 0;
            orders.push_back(MakeOrder(QStringLiteral("T%1").arg(i), QString::number(i), {0}, refused ? QString() : TemplateUrl));
        }
        Exec(QStringLiteral("INSERT INTO top_trade (top_tid, top_xuhao, top_print_logistics_status) VALUES ") + rows.join(u','));
        return orders;
    }
    // The groups of the confirmed orders marked printed.
    int MarkPrinted(const std::vector<IOrderItemPtr> &orders)
    {
        TTradeApi trades(&Db());
        for (const IOrderItemPtr &order : orders)
            trades.MarkPrintLogisticsStatusByXuhao(order->GetGroupNo(), QStringLiteral("1"));
        return int(orders.size());
    }
    QSet<QString> PrintedInDb()
    {
        QSet<QString> printed;
        TAqApi query(Db());
        query.SetSql(QStringLiteral("SELECT top_tid FROM top_trade WHERE top_print_logistics_status = 1")).Open();
        for (; !query.Eof(); query.Next())
            printed.insert(query.FieldByName(QStringLiteral("top_tid")).Value().toString());
        return printed;
    }

    TPrintSim sim;
    TCainiaoWaybillServicePtr service;
};

TEST_P(CainiaoPrintMarkTest, ARefusedDocumentOrAFailedTaskLeavesItsOrdersUnprinted)
{
    const TOrderItems orders = Orders(12, 4);  // T4, T8 and T12 are refused by the client
    sim.ScheduleFault(TPrintSim::TMode::ErrorStatus, 1);  // the second task fails outright
    const TWaybillPrintConfirmation outcome = OffGui([&] { return service->PrintOrdersConfirmed(orders, 0, 0); });
    EXPECT_EQ(outcome.Error, QStringLiteral("打印机不可用"));
    // The refused task's documents fail with it; the first task's two without a template failed on their own.
    EXPECT_TRUE(outcome.FailedDocuments.contains(QStringLiteral("YTT40-0")));
    EXPECT_TRUE(outcome.FailedDocuments.contains(QStringLiteral("YTT80-0")));
    EXPECT_EQ(MarkPrinted(outcome.PrintedOrders), 8);
    EXPECT_EQ(PrintedInDb(), (QSet<QString>{"T1", "T2", "T3", "T5", "T6", "T7", "T9", "T10"}));
    // Without the failing task, PrintOrders still answers false for the refused documents.
    const TWaybillPrintConfirmation last = OffGui([&] { return service->PrintOrdersConfirmed({orders[10], orders[11]}, 0, 0); });
    EXPECT_FALSE(last.AllPrinted());
    EXPECT_EQ(last.PrintedOrders.size(), 1u);
}

TEST_P(CainiaoPrintMarkTest, AThousandDocumentsThroughTwoLostRepliesPrintEachExactlyOnce)
{
    const TOrderItems orders = Orders(1000, 97);  // ten of them the client refuses
    // The 18th task prints and its connection drops; the 41st prints and its reply never comes.
    sim.ScheduleFault(TPrintSim::TMode::PrintThenDrop, 17);
    sim.ScheduleFault(TPrintSim::TMode::PrintThenStall, 40);
    TManualClock clock;
    TClockOverride use(clock);
    // The caller prints again what was neither confirmed, refused nor left unconfirmed, as the print
    // window does after telling the user which documents may have printed.
    QSet<QString> confirmed;
    QSet<QString> refused;
    QSet<QString> unconfirmed;
    std::vector<IOrderItemPtr> printedOrders;
    std::vector<IOrderItemPtr> unconfirmedOrders;
    QStringList errors;
    auto run = std::async(std::launch::async, [&] {
        TOrderItems rest = orders;
        for (int round = 0; round < 5 && !rest.empty(); ++round) {
            const TWaybillPrintConfirmation outcome = service->PrintOrdersConfirmed(rest, 0, 0);
            if (!outcome.Error.isEmpty())
                errors << outcome.Error;
            for (const QString &id : outcome.PrintedDocuments)
                EXPECT_FALSE(confirmed.contains(id)) << id.toStdString();
            confirmed.unite(QSet<QString>(outcome.PrintedDocuments.cbegin(), outcome.PrintedDocuments.cend()));
            refused.unite(QSet<QString>(outcome.FailedDocuments.cbegin(), outcome.FailedDocuments.cend()));
            unconfirmed.unite(QSet<QString>(outcome.UnconfirmedDocuments.cbegin(), outcome.UnconfirmedDocuments.cend()));
            printedOrders.insert(printedOrders.end(), outcome.PrintedOrders.begin(), outcome.PrintedOrders.end());
            TOrderItems next;
            for (const IOrderItemPtr &order : rest) {
                const QString id = QStringLiteral("YT%1%2-0").arg(order->GetSerialNo()).arg(0);
                if (confirmed.contains(id) || refused.contains(id))
                    continue;
                if (unconfirmed.contains(id)) {
                    unconfirmedOrders.push_back(order);
                    continue;
                }
                next.push_back(order);
            }
            rest = next;
        }
        return rest.size();
    });
    // A lost reply ends when 15 s of the runtime clock have passed since it began.
    AdvanceClockPastTheStall(sim, clock, run);
    EXPECT_EQ(run.get(), 0u);
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors[1], QStringLiteral("等待菜鸟响应超时"));

    // Every printable document came out once: the lost replies' ones too, and none of them twice.
    const QStringList printed = sim.PrintedDocuments();
    QSet<QString> expected;
    for (int i = 1; i <= 1000; ++i)
        if (i % 97 != 0)
            expected.insert(QStringLiteral("YTT%1%2-0").arg(i).arg(0));
    EXPECT_EQ(printed.size(), 990);
    EXPECT_TRUE(QSet<QString>(printed.cbegin(), printed.cend()) == expected);
    const int prints = sim.PrintCommandCount();
    EXPECT_EQ(prints, 100);  // no task was sent twice
    EXPECT_EQ(unconfirmed.size(), 20);       // the two tasks whose replies were lost
    EXPECT_FALSE(unconfirmed.intersects(confirmed));
    EXPECT_EQ(refused.size(), 10);
    QSet<QString> accounted = confirmed;
    accounted.unite(unconfirmed);
    accounted.subtract(refused);
    EXPECT_TRUE(accounted == expected);

    // Only what the client confirmed is marked printed.
    EXPECT_EQ(MarkPrinted(printedOrders), int(printedOrders.size()));
    EXPECT_EQ(printedOrders.size() + unconfirmedOrders.size() + refused.size(), 1000u);
    QSet<QString> confirmedTids;
    for (const IOrderItemPtr &order : printedOrders)
        confirmedTids.insert(order->GetSerialNo());
    EXPECT_TRUE(PrintedInDb() == confirmedTids);
    for (const IOrderItemPtr &order : unconfirmedOrders)
        EXPECT_FALSE(confirmedTids.contains(order->GetSerialNo()));
}

TEST_P(CainiaoPrintMarkTest, AnOrderWhoseDocumentsCrossATaskBoundaryIsPrintedOnlyWhenAllOfThemAre)
{
    // Nine orders of one document, then T10 with two: its first document rides in the first task of ten,
    // its second in the next task, which the client refuses.
    TOrderItems orders = Orders(9, 0);
    Exec(QStringLiteral("INSERT INTO top_trade (top_tid, top_xuhao, top_print_logistics_status) VALUES ('T10', 10, 0)"));
    orders.push_back(MakeOrder(QStringLiteral("T10"), QStringLiteral("10"), {0, 0}));
    sim.ScheduleFault(TPrintSim::TMode::ErrorStatus, 1);
    const TWaybillPrintConfirmation outcome = OffGui([&] { return service->PrintOrdersConfirmed(orders, 0, 0); });
    EXPECT_EQ(outcome.Error, QStringLiteral("打印机不可用"));
    ASSERT_EQ(sim.PrintedDocuments().size(), 10);
    EXPECT_TRUE(sim.PrintedDocuments().contains(QStringLiteral("YTT100-0")));
    for (const IOrderItemPtr &order : outcome.PrintedOrders)
        EXPECT_NE(order->GetSerialNo(), QStringLiteral("T10"));
    ASSERT_EQ(outcome.UnprintedOrders.size(), 1u);
    EXPECT_EQ(outcome.UnprintedOrders[0]->GetSerialNo(), QStringLiteral("T10"));
    EXPECT_EQ(MarkPrinted(outcome.PrintedOrders), 9);
    EXPECT_FALSE(PrintedInDb().contains(QStringLiteral("T10")));
}

struct LostReplyCase {
    const char *name;
    TPrintSim::TMode mode;
    bool timeOut;      // the 15 s wait has to pass
    const char *text;  // the message ("": the socket's own text)
};

class CainiaoLostReplyTest : public CainiaoWaybillServiceTest, public testing::WithParamInterface<LostReplyCase> {};

TEST_P(CainiaoLostReplyTest, APrintWhoseReplyIsLostIsReportedUnconfirmedAndNeverSentAgain)
{
    const LostReplyCase &c = GetParam();
    TOrderItems orders;
    for (int i = 1; i <= 3; ++i)
        orders.push_back(MakeOrder(QStringLiteral("L%1").arg(i), QString::number(i), {0}));
    sim.ScheduleFault(c.mode, 0);
    TManualClock clock;
    TClockOverride use(clock);
    auto call = std::async(std::launch::async, [&] { return service->PrintOrdersConfirmed(orders, 0, 0); });
    if (c.timeOut) {
        while (sim.PrintedDocuments().size() < 3)
            QThread::msleep(2);
        while (call.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
            clock.Advance(15001);
    }
    const TWaybillPrintConfirmation outcome = call.get();
    if (*c.text)
        EXPECT_EQ(outcome.Error, QString::fromUtf8(c.text));
    else
        EXPECT_FALSE(outcome.Error.isEmpty());
    // The client printed them once; nothing was sent a second time.
    EXPECT_EQ(PrintCommands().size(), 1);
    EXPECT_EQ(sim.PrintedDocuments(), (QStringList{"YTL10-0", "YTL20-0", "YTL30-0"}));
    EXPECT_TRUE(outcome.PrintedOrders.empty());
    EXPECT_EQ(outcome.UnprintedOrders.size(), 3u);
    EXPECT_EQ(outcome.UnconfirmedOrders.size(), 3u);
    EXPECT_EQ(outcome.UnconfirmedDocuments, (QStringList{"YTL10-0", "YTL20-0", "YTL30-0"}));
    EXPECT_TRUE(outcome.FailedDocuments.isEmpty());
    // The next call sends its own documents only.
    EXPECT_TRUE(OffGui([&] { return service->PrintOrders({MakeOrder(QStringLiteral("L4"), QStringLiteral("4"), {0})}, 0, 0); }));
    EXPECT_EQ(PrintCommands().size(), 2);
    EXPECT_EQ(sim.PrintedDocuments().size(), 4);
}

const LostReplyCase kLostReplies[] = {
    {"PrintThenStall", TPrintSim::TMode::PrintThenStall, true, "等待菜鸟响应超时"},
    {"PrintThenDrop", TPrintSim::TMode::PrintThenDrop, false, ""},
};
INSTANTIATE_TEST_SUITE_P(Table, CainiaoLostReplyTest, testing::ValuesIn(kLostReplies),
                         [](const testing::TestParamInfo<LostReplyCase> &i) { return std::string(i.param.name); });

TEST_F(CainiaoWaybillServiceTest, TwoCallersOfOneServiceTakeTurnsForTheirWholeExchange)
{
    // Each caller's twenty documents go out as two tasks; the other caller's tasks never come between.
    const auto batch = [](const QString &prefix) {
        TOrderItems orders;
        for (int i = 0; i < 20; ++i)
            orders.push_back(MakeOrder(prefix + QString::number(i), QString::number(i + 1), {0}));
        return orders;
    };
    const TOrderItems a = batch(QStringLiteral("A"));
    const TOrderItems b = batch(QStringLiteral("B"));
    auto first = std::async(std::launch::async, [&] { return service->PrintOrdersConfirmed(a, 0, 0); });
    auto second = std::async(std::launch::async, [&] { return service->PrintOrdersConfirmed(b, 0, 0); });
    // Each caller hears of its own orders only.
    const TWaybillPrintConfirmation mine = first.get();
    const TWaybillPrintConfirmation theirs = second.get();
    EXPECT_EQ(mine.PrintedOrders.size(), 20u);
    EXPECT_EQ(theirs.PrintedOrders.size(), 20u);
    for (const IOrderItemPtr &order : mine.PrintedOrders)
        EXPECT_TRUE(order->GetSerialNo().startsWith(u'A'));
    const QList<TJson> prints = PrintCommands();
    ASSERT_EQ(prints.size(), 4);
    QString order;
    for (const TJson &print : prints)
        order += print.ValueByPath(QStringLiteral("task.documents[0].documentID")).mid(2, 1);
    EXPECT_TRUE(order == QLatin1String("AABB") || order == QLatin1String("BBAA")) << order.toStdString();
    EXPECT_EQ(sim.PrintedDocuments().size(), 40);
}

VELMORA_DB_TEST_SUITE(CainiaoPrintMarkTest);

} // namespace
