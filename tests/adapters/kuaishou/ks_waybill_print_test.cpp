// The Kuaishou print-component service against print-sim over a real socket on "/ks/printer": the first
// command carries "0", each order goes in a task of its own whose id counts the process's tasks, a document
// is made from the issued waybill's members with the shop's sender and the custom area, an order counts
// printed only when "notifyPrintResult" said so, the component's printers are asked once, and a thousand
// documents through a print-then-drop and a stall come out at most once, each order marked exactly when
// confirmed and the rest listed unconfirmed.
#include "adapters/kuaishou/ks_waybill_service.h"
#include "adapters/kuaishou/ks_waybill_shop_service.h"
#include "data/print/print_program.h"
#include "platform/areas/contact_data.h"
#include "platform/helpers/local_settings.h"
#include "platform/waybill/waybill_print_data.h"
#include "print_sim/print_sim.h"
#include "runtime/clock.h"
#include "support/plain_platform.h"
#include "support/print_sim_stall.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

// An order with one issued Kuaishou waybill per code (0 prints, others are failed applies).
IOrderItemPtr KsOrder(const QString &serial, const std::vector<int> &codes, const QString &customUrl = QString(),
                      const IShopItemPtr &shop = nullptr)
{
    auto order = std::make_shared<TPlainOrder>(shop, serial);
    auto data = std::make_shared<TBaseWaybillPrintData>(order);
    data->SetTemplateUrl(QStringLiteral("https://s2-111422.kwimgs.com/kos/nlav111422/template/YTO_76_130.json"));
    for (size_t i = 0; i < codes.size(); ++i) {
        TJson item = TJson::Object();
        item.Add(QStringLiteral("code"), codes[i]);
        TJson issued = TJson::Object();
        issued.Add(QStringLiteral("waybillCode"), QStringLiteral("YT%1%2").arg(serial).arg(i));
        issued.Add(QStringLiteral("printData"), QStringLiteral("e-%1-%2").arg(serial).arg(i));
        issued.Add(QStringLiteral("signature"), QStringLiteral("s"));
        issued.Add(QStringLiteral("key"), QStringLiteral("k"));
        issued.Add(QStringLiteral("version"), QStringLiteral("1.0"));
        item.Add(QStringLiteral("data"), issued);
        data->Data().Add(item);
    }
    if (!customUrl.isEmpty()) {
        data->SetUserTemplateUrl(0, customUrl);
        data->GetUserData(0).Set(QStringLiteral("订单编号"), serial);
    }
    order->GetExts()->Add(data);
    return order;
}

class KsWaybillPrintTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(sim.Start(0), 0);
        local = std::make_unique<TLocalSettings>(dir.filePath(QStringLiteral("config.settings")));
        previous = TLocalSettings::Current();
        TLocalSettings::SetCurrent(local.get());
        local->SetByPath(QStringLiteral("Waybill.Config.KuaiShou.WSPort"), QString::number(sim.Port()));
        // This test program owns print-sim's socket, so it stands in for the print program.
        local->SetByPath(QStringLiteral("Waybill.Config.KuaiShou.PortOwners"), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        service = std::make_unique<TKsWaybillService>(nullptr);
    }
    void TearDown() override
    {
        service.reset();
        TLocalSettings::SetCurrent(previous);
        sim.Stop();
    }
    QList<TJson> PrintCommands() const
    {
        QList<TJson> list;
        for (const TJson &command : sim.Commands())
            if (command.ValueByName(QStringLiteral("cmd")) == QLatin1String("print"))
                list << command;
        return list;
    }
    static qint64 TaskNumber(const TJson &command)
    {
        return command.ValueByPath(QStringLiteral("task.taskID")).section(u'-', 1).toLongLong();
    }

    QTemporaryDir dir;
    TPrintSim sim{TPrintSim::TProgram::Kuaishou};
    std::unique_ptr<TLocalSettings> local;
    TLocalSettings *previous = nullptr;
    std::unique_ptr<TKsWaybillService> service;
};

TEST(KsWaybillProgram, WithoutASettingTheProgramIsOnPort16888UnderKsPrinter)
{
    EXPECT_EQ(TPrintProgram::Defaults(TPrintProgramKind::Kuaishou).Url(), QStringLiteral("ws://127.0.0.1:16888/ks/printer"));
    EXPECT_EQ(TKsWaybillService(nullptr).GetIdent(), QStringLiteral("KuaiShou"));
}

TEST_F(KsWaybillPrintTest, EachOrderIsATaskOfItsOwnInTheProgramsShape)
{
    EXPECT_EQ(service->RequestId(), 0);
    // The shop's address prints as the sender's: the detail alone, without the township in front.
    const auto platform = std::make_shared<TPlainPlatform>(QStringLiteral("Ks"));
    const IShopItemPtr shop = platform->GetShopService()->Add();
    shop->GetSeller().SetName(QStringLiteral("王店长"));
    shop->GetSeller().SetMobile(QStringLiteral("13900001111"));
    shop->GetSeller().SetAddress(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("余杭区"), QStringLiteral("仓前街道"),
                                 QString(), QStringLiteral("文一西路 998 号"));
    QFile layout(dir.filePath(QStringLiteral("KsYTO.custom.xml")));
    ASSERT_TRUE(layout.open(QIODevice::WriteOnly));
    layout.write(R"(<layout id="CUSTOM_AREA"><text name="text_1"><![CDATA[<%=_data.订单编号%>]]></text></layout>)");
    layout.close();
    const QString customUrl = QUrl::fromLocalFile(layout.fileName()).toString();
    // The first order's second waybill failed to apply; the second has no print data; the third has no tags.
    const IOrderItemPtr first = KsOrder(QStringLiteral("A1"), {0, -16, 0}, customUrl, shop);
    const TOrderItems orders{first, std::make_shared<TPlainOrder>(nullptr, QStringLiteral("A2")), KsOrder(QStringLiteral("A3"), {0})};
    const TWaybillPrintConfirmation outcome = std::async(std::launch::async, [&] {
        return service->PrintOrdersConfirmed(orders, 3, 9);
    }).get();
    EXPECT_TRUE(outcome.Error.isEmpty()) << outcome.Error.toStdString();
    EXPECT_EQ(outcome.PrintedOrders.size(), 2u);
    EXPECT_TRUE(outcome.UnprintedOrders.empty());
    EXPECT_TRUE(sim.Rejections().isEmpty()) << sim.Rejections().join(u'\n').toStdString();
    EXPECT_EQ(sim.PrintedWaybills(), (QStringList{"YTA10", "YTA12", "YTA30"}));
    const QList<TJson> prints = PrintCommands();
    ASSERT_EQ(prints.size(), 2);
    // getPrinters first (the default printer's name), then the two tasks, their counter one apart.
    EXPECT_EQ(sim.Commands()[0].ValueByName(QStringLiteral("cmd")), QStringLiteral("getPrinters"));
    EXPECT_EQ(sim.Commands()[0].ValueByName(QStringLiteral("requestID")), QStringLiteral("0"));
    EXPECT_EQ(prints[0].ValueByName(QStringLiteral("requestID")), QStringLiteral("1"));
    EXPECT_EQ(TaskNumber(prints[1]), TaskNumber(prints[0]) + 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{14}-\\d+$")).match(prints[0].ValueByPath(QStringLiteral("task.taskID"))).hasMatch())
        << prints[0].ValueByPath(QStringLiteral("task.taskID")).toStdString();
    const TJson &task = prints[0][QStringLiteral("task")];
    EXPECT_EQ(task.ValueByName(QStringLiteral("printer")), QStringLiteral("Sim Printer 1"));
    EXPECT_EQ(task.IntByName(QStringLiteral("firstDocumentNumber")), 3);
    EXPECT_EQ(task.IntByName(QStringLiteral("totalDocumentCount")), 9);
    const TJson &documents = task[QStringLiteral("documents")];
    ASSERT_EQ(documents.Count(), 2);
    // Unix seconds and the item's place; the failed item counts: the third item's id ends with "-3".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{10}-1$")).match(documents[0].ValueByName(QStringLiteral("DocumentId"))).hasMatch());
    EXPECT_TRUE(documents[0].ValueByName(QStringLiteral("DocumentId")).endsWith(QStringLiteral("-1")));
    EXPECT_TRUE(documents[1].ValueByName(QStringLiteral("DocumentId")).endsWith(QStringLiteral("-3")));
    EXPECT_EQ(documents[1].ValueByName(QStringLiteral("waybillCode")), QStringLiteral("YTA12"));
    EXPECT_FALSE(documents[0].BoolByName(QStringLiteral("ksOrderFlag"), true)) << "not an order of a Kuaishou shop";
    const TJson &standard = documents[0][QStringLiteral("contents")][0];
    EXPECT_EQ(standard.ValueByName(QStringLiteral("encryptedData")), QStringLiteral("e-A1-0"));
    EXPECT_EQ(standard.ValueByName(QStringLiteral("ver")), QStringLiteral("1.0"));
    EXPECT_EQ(standard.ValueByName(QStringLiteral("key")), QStringLiteral("k"));
    EXPECT_EQ(standard.ValueByPath(QStringLiteral("addData.senderInfo.address.detailAddress")), QStringLiteral("文一西路 998 号"));
    EXPECT_EQ(standard.ValueByPath(QStringLiteral("addData.senderInfo.contact.name")), QStringLiteral("王店长"));
    // Every document carries the first item's custom area.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(documents[i][QStringLiteral("contents")][1].ValueByPath(QStringLiteral("customData.订单编号")), QStringLiteral("A1"));
    // An order without page tags: 1 and 1.
    EXPECT_EQ(prints[1].IntByPath(QStringLiteral("task.firstDocumentNumber")), 5) << "the third order of the call";
    const IOrderItemPtr untagged = KsOrder(QStringLiteral("A5"), {0});
    std::async(std::launch::async, [&] { return service->PrintOrdersConfirmed({untagged}, 0, 0); }).get();
    EXPECT_EQ(PrintCommands().last().IntByPath(QStringLiteral("task.firstDocumentNumber")), 1);
    EXPECT_EQ(PrintCommands().last().IntByPath(QStringLiteral("task.totalDocumentCount")), 1);
    EXPECT_EQ(sim.Commands().size(), 4) << "the printers are asked once";
}

TEST_F(KsWaybillPrintTest, AShopsPrintOfOnlyFailedItemsSendsAnEmptyTaskAndAnswersFalse)
{
    TKsShopWaybillService shopService(nullptr);
    const IOrderItemPtr failed = KsOrder(QStringLiteral("B1"), {-16, -16});
    const auto data = std::dynamic_pointer_cast<IWaybillPrintData>(failed->GetExts()->ById(IWaybillPrintData::Iid()));
    EXPECT_FALSE(std::async(std::launch::async, [&] { return shopService.Print(data); }).get());
    ASSERT_EQ(PrintCommands().size(), 1);
    EXPECT_EQ(PrintCommands()[0].ItemByPath(QStringLiteral("task.documents"))->Count(), 0);
    const IOrderItemPtr good = KsOrder(QStringLiteral("B2"), {0});
    const auto goodData = std::dynamic_pointer_cast<IWaybillPrintData>(good->GetExts()->ById(IWaybillPrintData::Iid()));
    EXPECT_TRUE(std::async(std::launch::async, [&] { return shopService.Print(goodData); }).get());
}

TEST_F(KsWaybillPrintTest, AFailedReplyWithoutItsTextGivesTheGeneralTextAndTheReply)
{
    sim.SetErrorMessage(QString());
    sim.ScheduleFault(TPrintSim::TMode::ErrorStatus, 0, QStringLiteral("print"));
    const TWaybillPrintConfirmation outcome = std::async(std::launch::async, [&] {
        return service->PrintOrdersConfirmed({KsOrder(QStringLiteral("C1"), {0})}, 0, 0);
    }).get();
    EXPECT_TRUE(outcome.Error.startsWith(QStringLiteral("发送请求到快手电子面单组件失败："))) << outcome.Error.toStdString();
    EXPECT_TRUE(outcome.Error.contains(QStringLiteral("failed"))) << outcome.Error.toStdString();
    EXPECT_EQ(outcome.UnprintedOrders.size(), 1u);
    EXPECT_TRUE(sim.PrintedWaybills().isEmpty());
}

TEST_F(KsWaybillPrintTest, AThousandDocumentsThroughADropAndAStallPrintEachAtMostOnce)
{
    // Ten orders per call, as the print window hands them over, one task each; the 18th task prints and
    // its connection drops, the 41st prints and its reply never comes.
    TOrderItems orders;
    for (int i = 1; i <= 1000; ++i)
        orders.push_back(KsOrder(QStringLiteral("T%1").arg(i), {0}));
    sim.ScheduleFault(TPrintSim::TMode::PrintThenDrop, 17);
    sim.ScheduleFault(TPrintSim::TMode::PrintThenStall, 40);
    TManualClock clock;
    TClockOverride use(clock);
    QSet<QString> marked;
    QSet<QString> unconfirmed;
    std::atomic<int> errors{0};
    auto run = std::async(std::launch::async, [&] {
        for (size_t from = 0; from < orders.size(); from += 10) {
            const TOrderItems batch(orders.begin() + qsizetype(from), orders.begin() + qsizetype(from + 10));
            const TWaybillPrintConfirmation outcome = service->PrintOrdersConfirmed(batch, int(from) + 1, 1000);
            if (!outcome.Error.isEmpty())
                ++errors;
            for (const IOrderItemPtr &order : outcome.PrintedOrders) {
                EXPECT_FALSE(marked.contains(order->GetSerialNo()));
                marked.insert(order->GetSerialNo());
            }
            for (const IOrderItemPtr &order : outcome.UnconfirmedOrders)
                unconfirmed.insert(order->GetSerialNo());
        }
    });
    AdvanceClockPastTheStall(sim, clock, run);
    run.get();
    EXPECT_EQ(errors.load(), 2);
    // From print-sim's record: nothing printed twice, every confirmed order printed, the two lost replies'
    // orders printed but unconfirmed (listed for a reprint), and nothing both marked and unconfirmed.
    const QStringList printed = sim.PrintedWaybills();
    EXPECT_EQ(QSet<QString>(printed.cbegin(), printed.cend()).size(), printed.size());
    EXPECT_EQ(printed.size(), 1000);
    EXPECT_EQ(marked.size(), 998);
    EXPECT_EQ(unconfirmed.size(), 2);
    for (const QString &serial : std::as_const(unconfirmed))
        EXPECT_FALSE(marked.contains(serial));
    EXPECT_EQ(PrintCommands().size(), 1000);
    EXPECT_TRUE(sim.Rejections().isEmpty()) << sim.Rejections().join(u'\n').toStdString();
}

} // namespace
