// The Pinduoduo print-component service against print-sim over a real socket: the first command carries
// "0", one "print" task holds every printable document in the Pinduoduo shape (its golden file), an order
// counts printed only when "PrintResultNotify" said so (each raising "Order.Waybill.Printed"), the waits
// of the runtime clock give the user's texts, and a thousand documents through a print-then-drop and a
// stall come out at most once, each order marked exactly when confirmed and the rest listed unconfirmed.
#include "adapters/pdd/pdd_waybill_service.h"
#include "adapters/pdd/pdd_waybill_objects.h"
#include "platform/areas/contact_data.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "platform/waybill/system_printers.h"
#include "platform/waybill/waybill_print_data.h"
#include "print_sim/print_sim.h"
#include "runtime/clock.h"
#include "runtime/workers.h"
#include "support/plain_platform.h"
#include "support/print_sim_stall.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

// An order with one issued Pinduoduo waybill per code (0 prints, others are failed applies).
IOrderItemPtr PddOrder(const QString &serial, const std::vector<int> &codes, const QString &customUrl = QString(),
                       const IShopItemPtr &shop = nullptr)
{
    auto order = std::make_shared<TPlainOrder>(shop, serial);
    auto data = std::make_shared<TBaseWaybillPrintData>(order);
    for (size_t i = 0; i < codes.size(); ++i) {
        TJson item = TJson::Object();
        item.Add(QStringLiteral("code"), codes[i]);
        TJson printData = TJson::Object();
        printData.Add(QStringLiteral("encryptedData"), QStringLiteral("e-%1-%2").arg(serial).arg(i));
        printData.Add(QStringLiteral("signature"), QStringLiteral("s"));
        printData.Add(QStringLiteral("templateUrl"), QStringLiteral("https://file-link.pinduoduo.com/yto_one"));
        printData.Add(QStringLiteral("ver"), QStringLiteral("3"));
        printData.Add(QStringLiteral("waybillCode"), QStringLiteral("YT%1%2").arg(serial).arg(i));
        item.Add(QStringLiteral("data"), printData);
        data->Data().Add(item);
        if (!customUrl.isEmpty()) {
            data->SetUserTemplateUrl(int(i), customUrl);
            data->GetUserData(int(i)).Set(QStringLiteral("text_1"), QStringLiteral("订单 %1").arg(serial));
        }
    }
    order->GetExts()->Add(data);
    return order;
}

class PddWaybillPrintTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(sim.Start(0), 0);
        local = std::make_unique<TLocalSettings>(dir.filePath(QStringLiteral("config.settings")));
        previous = TLocalSettings::Current();
        TLocalSettings::SetCurrent(local.get());
        local->SetByPath(QStringLiteral("Waybill.Config.Pdd.WSPort"), QString::number(sim.Port()));
        // This test program owns print-sim's socket, so it stands in for the print program.
        local->SetByPath(QStringLiteral("Waybill.Config.Pdd.PortOwners"), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        TSystemPrinters::SetSource({[] { return QStringList{QStringLiteral("Sim Printer 1")}; }, [] { return QStringLiteral("Sim Printer 1"); }});
        // Owned here alone: the print calls need no shared owner.
        service = std::make_unique<TPinDuoDuoWaybillService>(nullptr);
    }
    void TearDown() override
    {
        service.reset();
        TSystemPrinters::SetSource({});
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

    QTemporaryDir dir;
    TPrintSim sim{TPrintSim::TProgram::Pinduoduo};
    std::unique_ptr<TLocalSettings> local;
    TLocalSettings *previous = nullptr;
    std::unique_ptr<TPinDuoDuoWaybillService> service;
};

TEST_F(PddWaybillPrintTest, OneTaskCarriesThePrintableDocumentsInTheProgramsShape)
{
    EXPECT_EQ(service->RequestId(), 0);
    // The shop's sender address goes with each document; the first order has a custom area.
    const auto platform = std::make_shared<TPlainPlatform>(QStringLiteral("Pdd"));
    const IShopItemPtr shop = platform->GetShopService()->Add();
    shop->GetSeller().SetAddress(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("余杭区"), QStringLiteral("仓前街道"),
                                 QString(), QStringLiteral("文一西路 998 号"));
    QFile layout(dir.filePath(QStringLiteral("Pdd1.custom.xml")));
    ASSERT_TRUE(layout.open(QIODevice::WriteOnly));
    layout.write(R"(<page width="100" height="40"><text name="text_1" vlm_value_format="[订单编号]"/></page>)");
    layout.close();
    const QString customUrl = QUrl::fromLocalFile(layout.fileName()).toString();
    // The second order has no print data, the third's second parcel failed to apply.
    const TOrderItems orders{PddOrder("A1", {0}, customUrl, shop), std::make_shared<TPlainOrder>(nullptr, QStringLiteral("A2")),
                             PddOrder("A3", {0, -16}, QString(), shop)};
    const TWaybillPrintConfirmation outcome = std::async(std::launch::async, [&] {
        return service->PrintOrdersConfirmed(orders, 3, 2);
    }).get();
    EXPECT_TRUE(outcome.Error.isEmpty()) << outcome.Error.toStdString();
    EXPECT_EQ(outcome.PrintedDocuments, (QStringList{"YTA10", "YTA30"}));
    EXPECT_EQ(outcome.PrintedOrders.size(), 2u);
    EXPECT_TRUE(sim.Rejections().isEmpty()) << sim.Rejections().join(u'\n').toStdString();
    const QList<TJson> prints = PrintCommands();
    ASSERT_EQ(prints.size(), 1);
    TJson command = prints[0];
    EXPECT_EQ(command.ValueByName(QStringLiteral("requestID")), QStringLiteral("0"));
    EXPECT_FALSE(command.ValueByPath(QStringLiteral("task.taskID")).isEmpty());
    // First number 3 of 2: neither number is sent. The task id and request id vary from run to run.
    command.ForcePath(QStringLiteral("task")).Set(QStringLiteral("taskID"), QStringLiteral("<task>"));
    command.ForcePath(QStringLiteral("task.documents[0].contents[1]")).Set(QStringLiteral("templateUrl"), QStringLiteral("<custom>"));
    EXPECT_EQ(sim.TemplateFetches().size(), 1);
    const TJson golden = TJson::Parse(ReadFixture(QStringLiteral("pdd/print_command.json")));
    EXPECT_EQ(QString::fromUtf8(command.ToUtf8()), QString::fromUtf8(golden.ToUtf8()));

    // Nothing printable: nothing is sent and the print answers false.
    const bool printed = std::async(std::launch::async, [&] {
        return service->PrintOrders({std::make_shared<TPlainOrder>(nullptr, QStringLiteral("A4"))}, 0, 0);
    }).get();
    EXPECT_FALSE(printed);
    EXPECT_EQ(PrintCommands().size(), 1);
}

TEST_F(PddWaybillPrintTest, APrintIsTrueOnlyWhenTheProgramSaidEveryDocumentPrinted)
{
    // Mended: the print calls used to answer false even after everything printed.
    EXPECT_TRUE(std::async(std::launch::async, [&] { return service->PrintOrder(PddOrder("B1", {0, 0})); }).get());
    // The custom area's template is one print-sim cannot fetch: it says that document failed.
    const IOrderItemPtr broken = PddOrder("B2", {0}, QStringLiteral("http://127.0.0.1:1/custom/Pdd1.xml"));
    EXPECT_FALSE(std::async(std::launch::async, [&] { return service->PrintOrder(broken); }).get());
    EXPECT_EQ(sim.PrintedDocuments(), (QStringList{"YTB10", "YTB11"}));
}

TEST_F(PddWaybillPrintTest, EveryPrintResultRaisesOrderWaybillPrinted)
{
    std::mutex lock;
    QStringList told;
    const qint64 subscription = Workers().Wait(QStringLiteral("Order.Waybill.Printed"), [&](TJob &job) {
        std::lock_guard guard(lock);
        told << job.Params().ValueByName(QStringLiteral("documentID")) + u':' + job.Params().ValueByName(QStringLiteral("status"));
    });
    std::async(std::launch::async, [&] { return service->PrintOrders({PddOrder("C1", {0, 0})}, 0, 0); }).get();
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard guard(lock);
            if (told.size() == 2)
                break;
        }
        QThread::msleep(10);
    }
    Workers().ClearJob(subscription, true);
    std::lock_guard guard(lock);
    told.sort();
    EXPECT_EQ(told, (QStringList{"YTC10:printed", "YTC11:printed"}));
}

struct TWaitCase {
    const char *name;
    TPrintSim::TMode mode;
    const char *text;
};

class PddWaybillWaitTest : public PddWaybillPrintTest, public testing::WithParamInterface<TWaitCase> {};

TEST_P(PddWaybillWaitTest, ALostAnswerGivesTheUsersText)
{
    const TWaitCase &c = GetParam();
    sim.ScheduleFault(c.mode, 0, QString());
    TManualClock clock;
    TClockOverride use(clock);
    auto call = std::async(std::launch::async, [&] {
        try {
            service->SetTaskFailedNotify(true);
        } catch (const EShopException &e) {
            return e.Message();
        }
        return QStringLiteral("(no error)");
    });
    while (sim.Commands().isEmpty())
        QThread::msleep(2);
    while (call.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        clock.Advance(15001);
    EXPECT_EQ(call.get(), QString::fromUtf8(c.text));
}

const TWaitCase kWaits[] = {
    {"Stall", TPrintSim::TMode::Stall, "等待拼多多响应超时"},
    {"WrongId", TPrintSim::TMode::WrongId, "等待拼多多响应超时"},
};
INSTANTIATE_TEST_SUITE_P(Table, PddWaybillWaitTest, testing::ValuesIn(kWaits),
                         [](const testing::TestParamInfo<TWaitCase> &i) { return std::string(i.param.name); });

TEST_F(PddWaybillPrintTest, NoProgramOnThePortGivesTheConnectText)
{
    sim.Stop();
    TManualClock clock;
    TClockOverride use(clock);
    auto call = std::async(std::launch::async, [&] {
        return service->PrintOrdersConfirmed({PddOrder("D1", {0})}, 0, 0);
    });
    while (call.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        clock.Advance(15001);
    const TWaybillPrintConfirmation outcome = call.get();
    EXPECT_EQ(outcome.Error, QStringLiteral("等待连接拼多多失败"));
    EXPECT_EQ(outcome.FailedDocuments, QStringList{"YTD10"}) << "nothing left: it may be printed again";
}

TEST_F(PddWaybillPrintTest, AThousandDocumentsThroughADropAndAStallPrintEachAtMostOnce)
{
    // Ten documents per call, as the print window hands them over; the 18th call prints and its
    // connection drops, the 41st prints and its reply never comes.
    TOrderItems orders;
    for (int i = 1; i <= 1000; ++i)
        orders.push_back(PddOrder(QStringLiteral("T%1").arg(i), {0}));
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
    // From print-sim's record: nothing printed twice, every confirmed order printed, the lost replies'
    // orders printed but unconfirmed (listed for a reprint), and nothing both marked and unconfirmed.
    const QStringList printed = sim.PrintedDocuments();
    EXPECT_EQ(QSet<QString>(printed.cbegin(), printed.cend()).size(), printed.size());
    EXPECT_EQ(printed.size(), 1000);
    EXPECT_EQ(marked.size(), 980);
    EXPECT_EQ(unconfirmed.size(), 20);
    for (const QString &serial : std::as_const(unconfirmed))
        EXPECT_FALSE(marked.contains(serial));
    EXPECT_EQ(PrintCommands().size(), 100);
}

} // namespace
