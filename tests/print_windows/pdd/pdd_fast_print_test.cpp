// The fast-print engine's Pinduoduo processor end to end: selected Pinduoduo orders (one of two parcels,
// one of three) queued, dispatched, numbered by vendor-sim's Pinduoduo cloud waybills (each order applied for on
// its own) and printed by print-sim as the Pinduoduo print program over real sockets, on both backends;
// every parcel's number kept ("P,A,B"), the orders marked as the program confirmed them, and nothing
// printed twice when the program prints a task and then drops its reply.
#include "data/table_api.h"
#include "adapters/pdd/pdd_waybill_shop_service.h"
#include "data/query/aq_api.h"
#include "data/trades/trade_api.h"
#include "db_test.h"
#include "platform/areas/contact_data.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/waybill/waybill_subscribes.h"
#include "print_engine/fast_print/cainiao_print_processor.h"
#include "print_engine/fast_print/pdd_print_processor.h"
#include "print_engine/fast_print/print_provider.h"
#include "print_engine/fast_print/waybill_print_queue.h"
#include "print_engine/fast_print/waybill_templates.h"
#include "print_sim/print_sim.h"
#include "server/global_api.h"
#include "runtime/clock.h"
#include "support/print_sim_stall.h"
#include "support/wait_until.h"
#include "pdd_sim_shop.h"
#include "vendor_sim/pdd_waybill_methods.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>

#include <future>
#include <thread>

namespace {

// SetUp inserts this value as the template row's code and FillQueue sets it on the queue, so the
// two must stay equal for the queue to find its template.
const QString PddFastTemplate = QStringLiteral("Pdd1YTOFast");

// SetUp wires a fast-print provider to two simulators, Seed writes the selected orders, and
// FillQueue turns them into a queue for the test to dispatch. The processor's results come back
// through a listener into finished, which the test polls under finishedLock and Outcomes then
// sorts into printed and unconfirmed. TearDown puts back the process-wide state that SetUp
// replaced: the user source, the local settings and the program folders.
class PddFastPrintTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked here.
        // TearDown still runs afterwards, which is why it tests its pointers before using them.
        if (IsSkipped())
            return;
        QFile::remove(TIniApi::SetupFileName());
        // The simulator must be listening before the settings and the processor below ask it for
        // its port.
        ASSERT_NE(printer.Start(0), 0);
        local = std::make_unique<TLocalSettings>(QFileInfo(TIniApi::SetupFileName()).absolutePath() + QStringLiteral("/config.settings"));
        // Kept so that TearDown can point the global settings back before local is destroyed with
        // the fixture.
        previous = TLocalSettings::Current();
        TLocalSettings::SetCurrent(local.get());
        local->SetByPath(QStringLiteral("Waybill.Config.Pdd.WSPort"), QString::number(printer.Port()));
        local->SetByPath(QStringLiteral("Waybill.Config.Pdd.PortOwners"), QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        const quint16 vendorPort = vendor.Start();
        BindSimPddShop(vendor);
        session = SignInAtSim(vendorPort);
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
        shop = AddSimPddShop();
        TContactData &seller = shop->GetSeller();
        seller.SetName(QStringLiteral("王店长"));
        seller.SetMobile(QStringLiteral("13900001111"));
        seller.SetAddress(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("西湖区"), QStringLiteral("文三路 1 号"));
        TAqApi(Db())
            .SetSql(QStringLiteral("INSERT INTO top_logistics_company (top_company_id,top_company_code,top_company_name,"
                                   "top_template_code,top_template_name,top_exts) VALUES ('','YTO','圆通速递',:code,'拼多多圆通快捷',:exts)"))
            .Bind(":code", PddFastTemplate)
            .Bind(":exts", QStringLiteral(R"({"Provider":"Pdd","standard_template_url":"https://file-link.pinduoduo.com/yto_one"})"))
            .ExecSql();
        user = QStringLiteral("velmora");
        TGlobalApi::SetTopUid(user);
        // The lambda reads user through this on each call, so it must not outlive the fixture;
        // TearDown clears it first.
        TableApiSession::SetUserIdSource([this] { return user; });
        // Copied before the folder list is overwritten further down, since that list is shared by
        // the whole process.
        savedFolders = PrintProgramFolders(TPrintProgramKind::Pinduoduo);
        TPrintProvider::ClearProcessors();
        RegisterFastPrintProcessors();
        // The provider is created while the processors are registered. It still finds its own
        // after the second ClearProcessors, so that call only keeps the registrations from leaking
        // into later tests.
        provider = TPrintProvider::Create();
        TPrintProvider::ClearProcessors();
        processor = std::dynamic_pointer_cast<TPddWaybillPrintProcessor>(provider->FindProcessor(QStringLiteral("pdd")));
        ASSERT_NE(processor, nullptr);
        // The test program owns print-sim's socket and runs: it stands in for the installed program.
        const QFileInfo self(QCoreApplication::applicationFilePath());
        // This is a copy, so the changed install name takes effect only through SetProgram.
        TPrintProgram program = processor->Program();
        program.installNames = {self.fileName()};
        processor->SetProgram(program);
        processor->SetPort(printer.Port());
        PrintProgramFolders(TPrintProgramKind::Pinduoduo) = {self.absolutePath()};
        provider->Castor()->AddListener([this](IInterface &, const IPrintItemPtr &item) {
            // The listener also hears of items in other states. Only the two final ones are
            // recorded, so the size of finished tells how far the run has come.
            if (item->GetStatus() != TPrintStatus::psPrinted && item->GetStatus() != TPrintStatus::psError)
                return;
            std::lock_guard lock(finishedLock);
            finished.push_back(item);
        });
    }
    // Runs after a skipped or half-done SetUp as well, so processor, session and local may each be
    // null here.
    void TearDown() override
    {
        TableApiSession::SetUserIdSource(nullptr);
        // The test body has normally stopped the processor already; this call covers a test that
        // left early at a failed ASSERT.
        if (processor)
            processor->Stop();
        processor.reset();
        provider.reset();
        ReleaseWaybillPrintTemplates();
        PrintProgramFolders(TPrintProgramKind::Pinduoduo) = savedFolders;
        shop.reset();
        if (session) {
            RemoveSimPddPlatform();
            EndSimSession(vendor);
            session.reset();
        }
        // When local was never made, the global settings were not touched and there is nothing to
        // put back.
        if (local)
            TLocalSettings::SetCurrent(previous);
        printer.Stop();
        ShippedDbTest::TearDown();
    }

    // Group 5 gives "241228-000005". The fixed width of six lets the test get the group back from
    // the last six characters.
    static QString Tid(int group) { return QStringLiteral("241228-%1").arg(group, 6, 10, QChar(u'0')); }
    // Writes orders 1 to count in one transaction, each ticked, locked by the signed-in user and
    // holding one line of goods. FillQueue expects exactly finishedTarget of them.
    void Seed(int count)
    {
        TTradeApi trades(&Db());
        TAqApi q(Db());
        Db().BeginTransaction();
        for (int g = 1; g <= count; ++g) {
            TTradeRecord row;
            row.Tid = row.SourceTid = Tid(g);
            // A number of its own for each order, so no two orders form one group.
            row.XuHao = g;
            row.XuanZhong = true;
            row.LockUid = user;
            row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
            row.ShopKind = QStringLiteral("Pdd");
            row.SellerNick = QString::fromUtf8(SimPdd::MallName);
            row.BuyerNick = QStringLiteral("买家%1").arg(g);
            row.ReceiverState = QStringLiteral("浙江省");
            row.ReceiverCity = QStringLiteral("杭州市");
            row.ReceiverDistrict = QStringLiteral("余杭区");
            // The values follow the order number: for order 7 the name ends in 7 and the mobile is
            // 13800000007, with the number padded to eight digits.
            const TPrivacyValues receiver = TPrivacyValues::Create(QStringLiteral("张三%1").arg(g), QStringLiteral("138%1").arg(g, 8, 10, QChar(u'0')),
                                                                   QString(), QStringLiteral("文一西路 %1 号").arg(g));
            trades.Insert(row, receiver, receiver, receiver);
            q.SetSql(QStringLiteral("INSERT INTO top_order (top_tid,top_oid,top_num_iid,top_num,top_title,top_short_title,top_status,"
                                    "top_refund_status) VALUES (:tid,:oid,'1001',1,'保温杯','杯','WAIT_SELLER_SEND_GOODS','NO_REFUND')"))
                .ClearParams()
                .Bind(":tid", row.Tid)
                .Bind(":oid", row.Tid + QStringLiteral("1"))
                .ExecSql();
        }
        Db().Commit();
    }
    // The queue of the selection under the fast template, its settings on the shop's first branch.
    std::shared_ptr<TWaybillPrintQueue> FillQueue()
    {
        // Call after Seed: the queue is filled from the rows that are selected at that moment.
        auto queue = std::dynamic_pointer_cast<TWaybillPrintQueue>(provider->NewQueue(IWaybillPrintQueue::Iid().Uuid));
        queue->SetTemplateCode(PddFastTemplate);
        EXPECT_NE(queue->GetTemplate(), nullptr);
        auto settings = std::dynamic_pointer_cast<TWaybillPrintSettings>(queue->GetSettings());
        // YTO is the company code of the template row inserted in SetUp.
        const IWaybillSubscribeItemPtr node = shop->GetWaybillService()->GetSubscribes(QStringLiteral("YTO"))->GetSubscribeItems(0);
        settings->SetShop(shop);
        settings->SetBranchNode(node);
        settings->SetBranchAddr(node->GetSplitAddress().front());
        settings->SetPrinter(QStringLiteral("Sim Printer 1"));
        EXPECT_EQ(queue->AddSelected(OrderPushOption(TOrderPushOption::opoUnprint)), int(finishedTarget));
        return queue;
    }
    // The condition is put into the statement as it stands, so text values in it need their own
    // SQL quotes.
    int Count(const QString &where)
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE ") + where).Open();
        return q.Data().Value(0, 0).toInt();
    }
    // The finished items: printed, and unconfirmed (sent, the result never came); any other end fails the test.
    std::pair<int, int> Outcomes()
    {
        std::lock_guard lock(finishedLock);
        int printed = 0, unconfirmed = 0;
        for (const IPrintItemPtr &item : finished) {
            if (item->GetStatus() == TPrintStatus::psPrinted)
                ++printed;
            else if (item->GetErrorCode() == TPddWaybillPrintProcessor::UnconfirmedCode)
                ++unconfirmed;
            else
                ADD_FAILURE() << item->GetErrorMsg().toStdString();
        }
        return {printed, unconfirmed};
    }
    // The column holds a single number for a one-parcel order and a comma-separated list, parent
    // first, for an order of several parcels.
    QString OutSid(int group)
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("SELECT top_out_sid FROM top_trade WHERE top_tid = :t")).Bind(":t", Tid(group)).Open();
        return q.Data().Field(0).AsString();
    }

    TPrintSim printer{TPrintSim::TProgram::Pinduoduo};
    TVendorSim vendor;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TPinDuoDuoShopItem> shop;
    std::unique_ptr<TLocalSettings> local;
    // Not owned; it is null if no settings were current before.
    TLocalSettings *previous = nullptr;
    QString user;
    QStringList savedFolders;
    std::shared_ptr<TPrintProvider> provider;
    std::shared_ptr<TPddWaybillPrintProcessor> processor;
    // Guards finished, which the listener fills while the test is waiting on its size.
    std::mutex finishedLock;
    std::vector<IPrintItemPtr> finished;
    // Must equal the count given to Seed; both the queue check and the wait depend on it.
    size_t finishedTarget = 20;
};
VELMORA_DB_TEST_SUITE(PddFastPrintTest);
}  // namespace

// One run covers three things: orders of several parcels, a reply lost after printing, and the
// marks left in the database. The fault is scheduled before Dispatch so that it is in place when
// the second task arrives.
TEST_P(PddFastPrintTest, TwentyOrdersPrintWithEveryParcelNumberKeptAndNothingTwice)
{
    Seed(20);
    auto queue = FillQueue();
    // An order of two parcels and one of three: the parent and three numbers are longer than fifty
    // characters, which the waybill column must hold on both backends.
    queue->ForEach([](IPrintQueue &, int index, const IPrintItemPtr &item, qintptr, bool &) {
        // The index starts at 0 and the orders at 1, so these are orders 5 and 16, the ones whose
        // numbers are checked below.
        if (index == 4 || index == 15)
            std::dynamic_pointer_cast<IWaybillPrintItem>(item)->GetOrder()->SetPackageCount(index == 4 ? 2 : 3);
    }, 0);
    // The program prints the second task and drops its reply.
    printer.ScheduleFault(TPrintSim::TMode::PrintThenDrop, 1);
    provider->Dispatch(queue);
    ASSERT_TRUE(WaitUntil([this] {
        std::lock_guard lock(finishedLock);
        // Reaching the target is enough to go on; the exact total is checked later from Outcomes.
        return finished.size() >= finishedTarget;
    }, 120000));
    // Stopped before the results are read, so the checks below look at a run that has ended.
    processor->Stop();

    // Every document printed once; 23 numbers for 20 orders, each order's own (its object id).
    const QStringList printed = printer.PrintedDocuments();
    // A document printed twice would appear once in the set but twice in the list, and the sizes
    // would differ.
    EXPECT_EQ(QSet<QString>(printed.begin(), printed.end()).size(), printed.size()) << "nothing printed twice";
    // Eighteen orders of one parcel, one of two and one of three: 18 + 2 + 3 = 23. The documents
    // of the dropped task count too, because they were printed before the reply was lost.
    EXPECT_EQ(printed.size(), 23);
    EXPECT_TRUE(printer.Rejections().isEmpty()) << printer.Rejections().join(u'\n').toStdString();
    // Two commas separate three numbers, as in "P,A,B".
    EXPECT_EQ(OutSid(5).count(u','), 2) << "the parent and the two parcels: " << OutSid(5).toStdString();
    EXPECT_EQ(OutSid(16).count(u','), 3) << "the parent and the three parcels: " << OutSid(16).toStdString();
    EXPECT_GT(OutSid(16).size(), 50);
    EXPECT_FALSE(OutSid(1).contains(u','));
    vendor.WithState([&](TSimState &state) {
        const TJson &applies = SimPddWaybill::ShopState(state, SimPdd::ShopId)["applies"];
        for (int i = 0; i < applies.Count(); ++i) {
            // The first three characters of the object id are dropped, and the last six of the
            // rest give the order number: "000016" becomes 16. The issued code must then appear
            // somewhere in that order's list.
            const QString tid = applies[i].ValueByName("objectId").mid(3);
            EXPECT_TRUE(OutSid(tid.right(6).toInt()).contains(applies[i].ValueByName("waybillCode"))) << tid.toStdString();
        }
    });

    // Marked printed exactly the orders the program confirmed; the dropped task's orders are unconfirmed.
    const auto [printedItems, unconfirmed] = Outcomes();
    EXPECT_EQ(printedItems + unconfirmed, 20);
    // Depends on the processor sending ten orders to a task: with twenty orders, losing one reply
    // leaves half of them unconfirmed.
    EXPECT_EQ(unconfirmed, 10) << "the second batch of ten";
    EXPECT_EQ(Count(QStringLiteral("top_print_logistics_status = 1")), printedItems);
    // The print type is on all twenty rows, the unconfirmed ones too, so it does not show that an
    // order was confirmed; only the status column checked above does.
    EXPECT_EQ(Count(QStringLiteral("top_print_type = 'PddHot'")), 20);
}
