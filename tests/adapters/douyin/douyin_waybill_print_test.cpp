// The Douyin print-client service against print-sim over a real socket: the printers asked first (request
// "0"), one "print" task per order in the client's shape (its golden file: params, signature, template,
// encrypted data, the shop's sender, the printer settings, the custom area), documents numbered by their
// item's place, an order printed only when "notifyPrintResult" said so (each raising
// "Order.Waybill.Printed"), a failed printer list asked again, the port's owner checked through /proc, and
// a thousand documents through a print-then-drop and a stall printed at most once, each order marked
// exactly when confirmed.
#include "adapters/douyin/douyin_waybill_service.h"
#include "platform/areas/contact_data.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "platform/waybill/waybill_print_data.h"
#include "print_sim/douyin_print_data.h"
#include "print_sim/print_sim.h"
#include "runtime/clock.h"
#include "runtime/workers.h"
#include "support/plain_platform.h"
#include "support/print_sim_stall.h"
#include "support/test_env.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

#include <future>

namespace {

// Every order's print data points at this template. The golden comparison replaces only the custom
// area's URL with a placeholder, so a different value here has to agree with the fixture.
const QString DyTemplateUrl = QStringLiteral("https://sf3-ttcdn-tos.pstatp.com/obj/logistics-davinci/template/yuantong_76_130.xml");

// An order with one item per entry: true has its issued print data, false has none.
IOrderItemPtr DyOrder(const QString &serial, const std::vector<bool> &issued, const QString &customUrl = QString(),
                      const IShopItemPtr &shop = nullptr)
{
    auto order = std::make_shared<TPlainOrder>(shop, serial);
    auto data = std::make_shared<TBaseWaybillPrintData>(order);
    data->SetTemplateUrl(DyTemplateUrl);
    for (size_t i = 0; i < issued.size(); ++i) {
        // The number is "YT", the serial and the item's index, so item 1 of order A1 is YTA11.
        // Uniqueness rests on indexes of one digit: item 10 of T1 and item 0 of T11 would both
        // give YTT110.
        const QString waybill = QStringLiteral("YT%1%2").arg(serial).arg(i);
        TJson item = TJson::Object();
        item.Add(QStringLiteral("code"), 0);
        TJson entry = TJson::Object();
        entry.Add(QStringLiteral("trackNo"), waybill);
        entry.Add(QStringLiteral("waybillCode"), waybill);
        // An item that was not issued still keeps its place, its number and code 0; only
        // platformData is absent. That lets a test tell "nothing to print" from an item that
        // carries an error code.
        if (issued[i]) {
            const QString printData = SimDouyinPrintData::Issue(waybill, QStringLiteral("yuantong"));
            TJson platform = TJson::Object();
            platform.Add(QStringLiteral("printData"), printData);
            // The signature covers both the print data and the params string, so the "p=1" signed
            // here must stay equal to the params member added next.
            platform.Add(QStringLiteral("sign"), SimDouyinPrintData::Sign(printData, QStringLiteral("p=1")));
            platform.Add(QStringLiteral("params"), QStringLiteral("p=1"));
            entry.Add(QStringLiteral("platformData"), platform);
        }
        item.Add(QStringLiteral("data"), entry);
        data->Data().Add(item);
    }
    if (!customUrl.isEmpty()) {
        // The custom layout reads _data.订单编号, so the serial has to be stored under exactly that
        // key to appear in the custom area.
        data->SetUserTemplateUrl(0, customUrl);
        data->GetUserData(0).Set(QStringLiteral("订单编号"), serial);
    }
    order->GetExts()->Add(data);
    return order;
}

// Runs the service against a print-sim on a port of its own. The sim must be listening before its
// port can be written to the settings, and the settings must be current before the service is
// created; TearDown undoes this in reverse. Calls that talk to the sim run on a std::async thread
// while the test thread waits for their result.
class DouyinWaybillPrintTest : public testing::Test {
protected:
    void SetUp() override
    {
        // With this check on, the sim examines the issued data, which is why DyOrder issues and
        // signs real print data instead of using arbitrary text.
        sim.SetVerifyIssuedData(true);
        ASSERT_NE(sim.Start(0), 0);
        local = std::make_unique<TLocalSettings>(dir.filePath(QStringLiteral("config.settings")));
        previous = TLocalSettings::Current();
        TLocalSettings::SetCurrent(local.get());
        local->SetByPath(QStringLiteral("Waybill.Config.Douyin.WSPort"), QString::number(sim.Port()));
        // This test program owns print-sim's socket, so it stands in for the print client.
        local->SetByPath(QStringLiteral("Waybill.Config.Douyin.PortOwners"), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        service = std::make_unique<TDouyinWaybillService>(nullptr);
    }
    void TearDown() override
    {
        // The service goes first, while the sim still listens and the settings it was created
        // under are still current.
        service.reset();
        // The fixture owns the temporary settings and destroys them after TearDown, so leaving
        // them current would leave a dangling pointer for whatever runs next.
        TLocalSettings::SetCurrent(previous);
        sim.Stop();
    }
    QList<TJson> CommandsNamed(const QString &cmd) const
    {
        QList<TJson> list;
        for (const TJson &command : sim.Commands())
            if (command.ValueByName(QStringLiteral("cmd")) == cmd)
                list << command;
        return list;
    }
    TWaybillPrintConfirmation Print(const TOrderItems &orders)
    {
        // get() waits for the thread, so capturing orders by reference is sound, and it rethrows
        // on the test thread whatever the call throws.
        return std::async(std::launch::async, [&] { return service->PrintOrdersConfirmed(orders, 0, 0); }).get();
    }

    // Declared before the settings because members are destroyed in reverse order: the directory
    // must outlive the object that works on a file inside it.
    QTemporaryDir dir;
    TPrintSim sim{TPrintSim::TProgram::Douyin};
    std::unique_ptr<TLocalSettings> local;
    TLocalSettings *previous = nullptr;
    std::unique_ptr<TDouyinWaybillService> service;
};

TEST_F(DouyinWaybillPrintTest, EachOrderIsOneTaskInTheClientsShape)
{
    EXPECT_EQ(service->RequestId(), 0);
    const auto platform = std::make_shared<TPlainPlatform>(QStringLiteral("Dou"));
    const IShopItemPtr shop = platform->GetShopService()->Add();
    TContactData &seller = shop->GetSeller();
    seller.SetName(QStringLiteral("王店长"));
    seller.SetMobile(QStringLiteral("13900001111"));
    seller.SetAddress(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("余杭区"), QString(), QString(),
                      QStringLiteral("文一西路 998 号"));
    QFile layout(dir.filePath(QStringLiteral("Dy.custom.xml")));
    ASSERT_TRUE(layout.open(QIODevice::WriteOnly));
    layout.write(R"(<layout width="7.6" height="3"><layout left="0" top="0" width="3" height="1"><text><![CDATA[<%=_data.订单编号%>]]></text></layout></layout>)");
    // Closing flushes the buffered bytes, so the layout is complete on disk before its file URL is
    // handed over.
    layout.close();
    const QString customUrl = QUrl::fromLocalFile(layout.fileName()).toString();
    // The printer's settings ride on every document; the second printer is the one chosen.
    const IWaybillPrintConfigPtr config = service->GetPrinterConfig(QString());
    // The logos are a bit mask indexed by the enum's value, hence the shift rather than the enum
    // itself.
    config->SetPrintLogos(1u << quint8(TWaybillLogo::wlTop));
    config->SetOffset(QPointF(1.5, -2));
    std::dynamic_pointer_cast<IDouyinWaybillConfig>(config)->SetOrientation(TPrinterOrientation::poLandscape);
    std::async(std::launch::async, [&] { service->SetPrinterConfig(QStringLiteral("Sim Printer 2"), config); }).get();
    // Choosing a printer by name ends up as its zero-based place in the sim's list, so "Sim
    // Printer 2" is 1.
    EXPECT_EQ(service->GetDefaultPrinter(), 1);
    // The first item has no print data: the one document is numbered by the second item's place.
    const TWaybillPrintConfirmation outcome = Print({DyOrder("A1", {false, true}, customUrl, shop), DyOrder("A2", {false})});
    EXPECT_TRUE(outcome.Error.isEmpty()) << outcome.Error.toStdString();
    // A1 contributes only its item 1, and A2 has no printable item. A2 therefore adds no document
    // and does not count as a printed order, which leaves one of each.
    EXPECT_EQ(outcome.PrintedDocuments, QStringList{"YTA11"});
    EXPECT_EQ(outcome.PrintedOrders.size(), 1u);
    EXPECT_TRUE(sim.Rejections().isEmpty()) << sim.Rejections().join(u'\n').toStdString();
    EXPECT_EQ(sim.PrintedWaybills(), QStringList{"YTA11"});
    const QList<TJson> printers = CommandsNamed(QStringLiteral("getPrinters"));
    ASSERT_EQ(printers.size(), 1) << "the printer list is asked once";
    EXPECT_EQ(printers[0].ValueByName(QStringLiteral("requestID")), QStringLiteral("0"));
    const QList<TJson> prints = CommandsNamed(QStringLiteral("print"));
    ASSERT_EQ(prints.size(), 1) << "an order without print data sends nothing";
    TJson command = prints[0];
    // Request numbers run on across commands: the printer list took 0, so the first print takes 1.
    EXPECT_EQ(command.ValueByName(QStringLiteral("requestID")), QStringLiteral("1"));
    static const QRegularExpression taskForm(QStringLiteral("^[0-9]{14}-[0-9]+$"));
    EXPECT_TRUE(taskForm.match(command.ValueByPath(QStringLiteral("task.taskID"))).hasMatch());
    const QString documentId = command.ValueByPath(QStringLiteral("task.documents[0].documentID"));
    // The suffix is the item's index plus one. Item 0 was skipped but not renumbered, so the
    // document of item 1 ends in "-2", not "-1".
    EXPECT_TRUE(documentId.endsWith(QLatin1String("-2"))) << documentId.toStdString();
    // The task id, the document id and the temporary file's URL differ from run to run. Their form
    // is checked above where it matters, then placeholders replace them so that the rest can be
    // compared as a whole.
    command.ForcePath(QStringLiteral("task")).Set(QStringLiteral("taskID"), QStringLiteral("<task>"));
    command.ForcePath(QStringLiteral("task.documents[0]")).Set(QStringLiteral("documentID"), QStringLiteral("<seconds>-2"));
    command.ForcePath(QStringLiteral("task.documents[0].contents[1]")).Set(QStringLiteral("templateURL"), QStringLiteral("<custom>"));
    // The fixture is parsed and written out again, so its own spacing and line breaks do not
    // affect the comparison.
    const TJson golden = TJson::Parse(ReadFixture(QStringLiteral("douyin/print_command.json")));
    EXPECT_EQ(QString::fromUtf8(command.ToUtf8()), QString::fromUtf8(golden.ToUtf8()));
}

TEST_F(DouyinWaybillPrintTest, AnOrderIsPrintedOnlyWhenTheClientToldEveryDocument)
{
    std::mutex lock;
    QStringList told;
    // The handler runs as a job outside this thread and holds references to lock and told, so each
    // access to told takes the lock and the subscription must be removed before they go out of
    // scope.
    const qint64 subscription = Workers().Wait(QStringLiteral("Order.Waybill.Printed"), [&](TJob &job) {
        std::lock_guard guard(lock);
        told << job.Params().ValueByName(QStringLiteral("status"));
    });
    EXPECT_TRUE(std::async(std::launch::async, [&] { return service->PrintOrder(DyOrder("B1", {true, true})); }).get());
    // A custom area print-sim cannot fetch fails that order's documents.
    const IOrderItemPtr broken = DyOrder("B2", {true}, QStringLiteral("http://127.0.0.1:1/custom/Dy.xml"));
    const TWaybillPrintConfirmation outcome = Print({broken});
    EXPECT_EQ(outcome.FailedDocuments, QStringList{"YTB20"});
    EXPECT_EQ(outcome.UnprintedOrders.size(), 1u);
    // Events can arrive after the print call has returned, so this polls for up to 200 × 10 ms,
    // about two seconds. The inner block releases the lock before sleeping; otherwise the handler
    // could not append. On a timeout the comparison below reports what did arrive.
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard guard(lock);
            if (told.size() == 3)
                break;
        }
        QThread::msleep(10);
    }
    Workers().ClearJob(subscription, true);
    std::lock_guard guard(lock);
    // Arrival order is not part of the rule, so the list is sorted. The event is raised per
    // document, not per order: B1's two documents give two "printed" and B2's single one gives
    // "failed".
    told.sort();
    EXPECT_EQ(told, (QStringList{"failed", "printed", "printed"}));
    EXPECT_EQ(sim.PrintedWaybills(), (QStringList{"YTB10", "YTB11"}));
}

TEST_F(DouyinWaybillPrintTest, AFailedPrinterListIsAskedAgain)
{
    // The count is zero-based, so 0 makes the very first getPrinters fail. The second call
    // succeeding shows that a failure is not kept as the list.
    sim.ScheduleFault(TPrintSim::TMode::ErrorStatus, 0, QStringLiteral("getPrinters"));
    EXPECT_THROW(std::async(std::launch::async, [&] { return service->GetPrinters(); }).get(), EShopException);
    const QStringList printers = std::async(std::launch::async, [&] { return service->GetPrinters(); }).get();
    EXPECT_EQ(printers, (QStringList{"Sim Printer 1", "Sim Printer 2"}));
    // An index outside the list stops the print before anything is sent.
    service->SetDefaultPrinter(5);
    // The list has two printers, so the valid indexes are 0 and 1. As nothing was sent, the
    // document counts as failed rather than unconfirmed.
    const TWaybillPrintConfirmation outcome = Print({DyOrder("C1", {true})});
    EXPECT_FALSE(outcome.Error.isEmpty());
    EXPECT_EQ(outcome.FailedDocuments, QStringList{"YTC10"});
    EXPECT_TRUE(CommandsNamed(QStringLiteral("print")).isEmpty());
}

TEST_F(DouyinWaybillPrintTest, ThePortsOwnerIsCheckedAndTheConfiguredPortNamed)
{
    // The check has three results, each tried here on one service: true for a listed owner, an
    // exception for another process, false when nobody listens. The service sees the changed owner
    // setting without being created again.
    EXPECT_TRUE(service->CheckClientPort());
    // Only the real client may own the port: this program is then a stranger on it.
    local->SetByPath(QStringLiteral("Waybill.Config.Douyin.PortOwners"), QStringLiteral("CloudPrintClient.exe"));
    try {
        service->CheckClientPort();
        ADD_FAILURE() << "a stranger on the port is refused";
    } catch (const EShopException &error) {
        EXPECT_EQ(error.Code(), -2);
        EXPECT_EQ(error.Message(), QStringLiteral("端口 %1 被进程 %2 占用，无法正常使用抖音电子面单.")
                                       .arg(sim.Port())
                                       .arg(QCoreApplication::applicationPid()));
    }
    // Nothing is sent to a stranger.
    const TWaybillPrintConfirmation outcome = Print({DyOrder("D1", {true})});
    EXPECT_FALSE(outcome.Error.isEmpty());
    // This looks at all commands, not just prints: even the printer list must not be requested
    // when the owner is wrong.
    EXPECT_TRUE(sim.Commands().isEmpty());
    sim.Stop();
    EXPECT_FALSE(service->CheckClientPort()) << "nobody listens";
}

TEST_F(DouyinWaybillPrintTest, AThousandDocumentsThroughADropAndAStallPrintEachAtMostOnce)
{
    // Ten orders per call, as the print window hands them over; the 18th task prints and its connection
    // drops, the 41st prints and its reply never comes.
    TOrderItems orders;
    for (int i = 1; i <= 1000; ++i)
        orders.push_back(DyOrder(QStringLiteral("T%1").arg(i), {true}));
    // Fault positions are zero-based: 17 hits T18 in the second batch and 40 hits T41, the first
    // order of the fifth. The rest of each batch must still print, since only two orders end up
    // unconfirmed.
    sim.ScheduleFault(TPrintSim::TMode::PrintThenDrop, 17);
    sim.ScheduleFault(TPrintSim::TMode::PrintThenStall, 40);
    TManualClock clock;
    TClockOverride use(clock);
    // The worker thread fills these without a lock, so they may be read here only after run.get()
    // has returned.
    QSet<QString> marked;
    QSet<QString> unconfirmed;
    int errors = 0;
    auto run = std::async(std::launch::async, [&] {
        // The order count must stay a multiple of 10, or the last batch would reach past the end.
        // With from = 10 the batch is T11 to T20 and the number passed is 11.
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
    // This thread moves the manual clock while the worker prints. Calling run.get() first would
    // block it and leave nobody to move time past the stall.
    AdvanceClockPastTheStall(sim, clock, run);
    run.get();
    EXPECT_EQ(errors, 2);
    const QStringList printed = sim.PrintedWaybills();
    EXPECT_EQ(QSet<QString>(printed.cbegin(), printed.cend()).size(), printed.size()) << "nothing printed twice";
    // The sim printed all 1000, including the two whose confirmation was lost, so 998 marked and 2
    // unconfirmed account for every order.
    EXPECT_EQ(printed.size(), 1000);
    EXPECT_EQ(marked.size(), 998);
    EXPECT_EQ(unconfirmed.size(), 2);
    EXPECT_TRUE(unconfirmed.contains(QStringLiteral("T18")));
    // Exactly one command per order shows that neither T18 nor T41 was sent again after its fault.
    EXPECT_EQ(CommandsNamed(QStringLiteral("print")).size(), 1000);
    EXPECT_TRUE(sim.Rejections().isEmpty());
}

} // namespace
