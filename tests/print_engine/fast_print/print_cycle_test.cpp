// The waybill print cycle over a fixture marketplace: grouping by settings, numbers shop by shop, failed
// groups and refused orders, the numbers issued before a shop's call failed, the bookkeeping columns and the day numbers, on both backends.
#include "print_engine_test.h"

#include "platform/waybill/waybill_print_data.h"
#include "platform/waybill/waybill_subscribes.h"
#include "print_engine/fast_print/waybill_print_processor.h"
#include "runtime/clock.h"
#include "support/wait_until.h"

#include <thread>

namespace {

// Numbers and prints as a test says: Recv records the shops it was called with, raises for a settings
// group it is told to, and refuses one order with code 5; Print records what it printed.
class TScriptedProcessor : public TWaybillPrintProcessor {
public:
    using TWaybillPrintProcessor::TWaybillPrintProcessor;
    bool Accept(const IShopPlatformServicePtr &) override { return true; }
    int RecvBatchCount() const override { return Batch; }
    void Recv(const IWaybillPrintSettingsPtr &settings, const std::vector<IOrderItemPtr> &orders) override
    {
        std::lock_guard lock(Lock);
        RecvShops << orders.front()->GetShop()->GetPlatformAccount();
        if (settings == FailSettings || orders.front()->GetShop()->GetPlatformAccount() == FailShop)
            RaiseShopError(-1, QStringLiteral("网点余额不足"));
        for (const IOrderItemPtr &order : orders) {
            auto data = std::make_shared<TBaseWaybillPrintData>(order);
            TJson entry = TJson::Object();
            if (order->GetSerialNo() == RefuseId) {
                entry.Set(QStringLiteral("code"), TJson(5));
                entry.Set(QStringLiteral("hint"), TJson(QStringLiteral("x")));
            } else {
                entry.ForcePath(QStringLiteral("data.waybillCode")) = TJson(QStringLiteral("YT") + order->GetSerialNo());
                order->SetLogisticsNo(QStringLiteral("YT") + order->GetSerialNo());
            }
            data->Data().Add(entry);
            order->GetExts()->Add(data);
        }
    }
    void Print(const IWaybillPrintSettingsPtr &, const std::vector<IOrderItemPtr> &orders) override
    {
        std::lock_guard lock(Lock);
        for (const IOrderItemPtr &order : orders)
            Printed << order->GetSerialNo();
    }
    std::mutex Lock;
    QStringList RecvShops, Printed;
    IWaybillPrintSettingsPtr FailSettings;
    QString FailShop;
    QString RefuseId;
    int Batch = 10;
};

// Made apart from the shared pointer (a false -Warray-bounds of GCC 12 otherwise).
[[gnu::noinline]] TScriptedProcessor *NewProcessor(const std::shared_ptr<TPrintProvider> &provider)
{
    return new TScriptedProcessor(provider);
}

class PrintCycleTest : public PrintEngineTest {
protected:
    void SetUp() override
    {
        PrintEngineTest::SetUp();
        shopB = platform->AddShop(QStringLiteral("shop-b"), 2);
        shopB->GetSeller().SetName(QStringLiteral("王发货"));
        shopB->GetSeller().SetPhone(QStringLiteral("0571-1234"));
        tpl = std::make_shared<TBaseWaybillTemplate>(QStringLiteral("YTO"));
        tpl->SetCode(QStringLiteral("CxYTO"));
        tpl->SetDisplayName(QStringLiteral("圆通二联"));
        processor.reset(NewProcessor(provider));
        processor->SetOnStatus([this](IInterface &, const TPrintItems &items) {
            std::lock_guard lock(eventsLock);
            for (const IPrintItemPtr &item : items)
                events << item->GetTitle().section(u'-', 0, 0) + u':' + QString::number(int(item->GetStatus()));
        });
        TDbSignals::Wait(QStringLiteral("Orders.Changed"), [this] { ++ordersChanged; }, this);
    }
    void TearDown() override
    {
        processor->Stop();
        processor.reset();
        TDbSignals::Clear(this);
        PrintEngineTest::TearDown();
    }
    // Settings of the template with a branch address (and so printable).
    std::shared_ptr<TWaybillPrintSettings> Settings(const QString &printer)
    {
        auto settings = std::make_shared<TWaybillPrintSettings>(tpl, provider.get());
        settings->SetPrinter(printer);
        settings->SetShop(shop);
        settings->SetBranchAddr(TSplitAddress(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("滨江区"), QStringLiteral("网点\\1号")));
        settings->SetUseNodeAddr(true);
        return settings;
    }
    // A queue of the given stored orders, each under the given settings.
    std::shared_ptr<TWaybillPrintQueue> Queue(const std::vector<std::pair<QString, IWaybillPrintSettingsPtr>> &orders)
    {
        auto queue = NewWaybillQueue();
        queue->GetSettings();
        std::dynamic_pointer_cast<TWaybillPrintSettings>(queue->GetSettings())
            ->SetBranchAddr(TSplitAddress(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("滨江区"), QStringLiteral("1号")));
        int page = 1;
        for (const auto &[id, settings] : orders) {
            IOrderItemPtr order = queue->FindOrder(id);
            order->GetTags().SetValue(QStringLiteral("page_no"), QString::number(page++));
            order->GetExts()->Add(settings);
            queue->Add(TWaybillPrintItem::New(queue, order));
        }
        return queue;
    }
    void RunCycle(const IPrintQueuePtr &queue)
    {
        // The end of a cycle raises "Orders.Changed".
        processor->Start(queue);
        ASSERT_TRUE(WaitUntil([&] { return queue->GetCount() == 0 && ordersChanged.load() > 0; }, 20000));
        processor->Stop();
    }
    QString Column(const char *column, const QString &tid)
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("SELECT %1 FROM top_trade WHERE top_tid = :t").arg(QString::fromLatin1(column))).Bind(":t", tid).Open();
        return q.Eof() ? QStringLiteral("<none>") : q.Data().Field(0).AsString();
    }

    IShopItemPtr shopB;
    std::shared_ptr<TBaseWaybillTemplate> tpl;
    std::shared_ptr<TScriptedProcessor> processor;
    std::mutex eventsLock;
    QStringList events;
    std::atomic<int> ordersChanged{0};
};
VELMORA_DB_TEST_SUITE(PrintCycleTest);
}  // namespace

TEST_P(PrintCycleTest, OneGroupFailsWhileTheOthersPrintAndTheShopsAreAskedInTurn)
{
    // Group 1 (settings s1): A1 (shop-a), B1 (shop-b), A2 (shop-a) → Recv A, B, A. Group 2 (s2) fails.
    TManualClock clock(QDateTime(QDate(2026, 3, 9), QTime(10, 0)));
    TClockOverride clockScope(clock);
    Trade(QStringLiteral("A1"), 1);
    Trade(QStringLiteral("A1-2"), 1);  // merged into A1's parcel
    Trade(QStringLiteral("B1"), 2, {{"top_seller_nick", QStringLiteral("shop-b")}});
    Trade(QStringLiteral("A2"), 3);
    Trade(QStringLiteral("F1"), 4);
    Trade(QStringLiteral("R1"), 5);
    Trade(QStringLiteral("D\\1"), 6, {{"top_day_no", qint64(20260301000007)}});  // printed before: keeps its number
    const auto s1 = Settings(QStringLiteral("热敏A"));
    const auto s2 = Settings(QStringLiteral("热敏B"));
    processor->FailSettings = s2;
    processor->RefuseId = QStringLiteral("R1");
    auto queue = Queue({{QStringLiteral("A1"), s1}, {QStringLiteral("F1"), s2}, {QStringLiteral("B1"), s1},
                        {QStringLiteral("R1"), s1}, {QStringLiteral("A2"), s1}, {QStringLiteral("D\\1"), s1}});
    RunCycle(queue);

    EXPECT_EQ(processor->RecvShops, (QStringList{QStringLiteral("shop-a"), QStringLiteral("shop-b"), QStringLiteral("shop-a"),
                                                 QStringLiteral("shop-a")}))
        << "A1, B1 | R1, A2, D\\1 under s1 in page order: A, B, A; then the failing group";
    EXPECT_EQ(processor->Printed, (QStringList{QStringLiteral("A1"), QStringLiteral("B1"), QStringLiteral("A2"), QStringLiteral("D\\1")}));
    // F1 failed with −99, R1 with the service's own code; both never printed.
    const QString failText = QStringLiteral("<EShopException>网点余额不足");
    bool sawF1 = false, sawR1 = false;
    {
        std::lock_guard lock(eventsLock);
        sawF1 = events.contains(QStringLiteral("F1:4"));
        sawR1 = events.contains(QStringLiteral("R1:4"));
        EXPECT_TRUE(events.contains(QStringLiteral("A1:3")));
    }
    EXPECT_TRUE(sawF1);
    EXPECT_TRUE(sawR1);
    EXPECT_EQ(provider->GetPrinted(), 4);
    EXPECT_EQ(Column("top_print_logistics_status", QStringLiteral("F1")), QStringLiteral("0"));
    EXPECT_EQ(Column("top_out_sid", QStringLiteral("R1")), QString());

    // Bookkeeping: who printed, the number, the day numbers from yyyymmdd000001 in print order.
    EXPECT_EQ(Column("top_out_sid", QStringLiteral("A1")), QStringLiteral("YTA1"));
    EXPECT_EQ(Column("top_template_code", QStringLiteral("A1")), QStringLiteral("CxYTO"));
    EXPECT_EQ(Column("top_print_shop", QStringLiteral("A1")), QStringLiteral("shop-a"));
    EXPECT_EQ(Column("top_print_platform", QStringLiteral("A1")), QStringLiteral("Fix"));
    EXPECT_EQ(Column("top_day_date", QStringLiteral("A1")), QStringLiteral("2026-03-09"));
    EXPECT_EQ(Column("top_day_no", QStringLiteral("A1")), QStringLiteral("20260309000001"));
    EXPECT_EQ(Column("top_day_no", QStringLiteral("A1-2")), QStringLiteral("20260309000001")) << "one parcel, one number";
    EXPECT_EQ(Column("top_day_no", QStringLiteral("B1")), QStringLiteral("20260309000002"));
    EXPECT_EQ(Column("top_day_no", QStringLiteral("A2")), QStringLiteral("20260309000003"));
    EXPECT_EQ(Column("top_day_no", QStringLiteral("D\\1")), QStringLiteral("20260301000007")) << "a reprint keeps its number";
    EXPECT_EQ(Column("top_print_logistics_status", QStringLiteral("D\\1")), QStringLiteral("1")) << "an id with a backslash is found";
    EXPECT_EQ(Column("top_print_logistics_status", QStringLiteral("A1-2")), QStringLiteral("1"));
    TAqApi time(Db());
    time.SetSql(QStringLiteral("SELECT top_print_logistics_time FROM top_trade WHERE top_tid = 'A1'")).Open();
    EXPECT_EQ(time.Data().Field(0).AsDateTime().ToQDateTime(), QDateTime(QDate(2026, 3, 9), QTime(10, 0)))
        << "the queue's creation time";
    EXPECT_EQ(Column("top_sender_address", QStringLiteral("A1")), QStringLiteral("网点\\1号")) << "the branch address, stored as it is";
    EXPECT_EQ(Column("top_sender_name", QStringLiteral("B1")), QStringLiteral("王发货"));
    EXPECT_GE(ordersChanged.load(), 1);
}

// The second shop of a settings group fails after the first was given its numbers: nothing of the group
// prints, and the numbers the marketplace issued are written on their orders all the same.
TEST_P(PrintCycleTest, NumbersIssuedBeforeAShopsCallFailedAreWrittenOnTheirOrders)
{
    Trade(QStringLiteral("A1"), 1);
    Trade(QStringLiteral("B1"), 2, {{"top_seller_nick", QStringLiteral("shop-b")}});
    const auto s1 = Settings(QStringLiteral("热敏A"));
    processor->FailShop = QStringLiteral("shop-b");
    auto queue = Queue({{QStringLiteral("A1"), s1}, {QStringLiteral("B1"), s1}});
    RunCycle(queue);
    EXPECT_TRUE(processor->Printed.isEmpty());
    EXPECT_EQ(Column("top_out_sid", QStringLiteral("A1")), QStringLiteral("YTA1"));
    EXPECT_EQ(Column("top_print_logistics_status", QStringLiteral("A1")), QStringLiteral("0"));
    EXPECT_EQ(Column("top_out_sid", QStringLiteral("B1")), QString());
}

TEST_P(PrintCycleTest, QueueWithoutBranchAddressFailsEveryItem)
{
    Trade(QStringLiteral("A1"), 1);
    Trade(QStringLiteral("A2"), 2);
    auto queue = NewWaybillQueue();
    for (const char *id : {"A1", "A2"})
        queue->AddOrderId(QString::fromLatin1(id));
    queue->SetTemplate(tpl);
    processor->Batch = 1;
    RunCycle(queue);
    // Each cycle ends at its first batch; the next cycle takes the next batch the same way.
    std::lock_guard lock(eventsLock);
    EXPECT_EQ(events, (QStringList{QStringLiteral("A1:4"), QStringLiteral("A2:4")}));
    EXPECT_TRUE(processor->Printed.isEmpty());
}

TEST_P(PrintCycleTest, TwoPcsPrintingAtOnceNeverShareADayNumber)
{
    TManualClock clock(QDateTime(QDate(2026, 3, 9), QTime(9, 0)));
    TClockOverride clockScope(clock);
    constexpr int PerPc = 12;
    for (int i = 0; i < 2 * PerPc; ++i)
        Trade(QStringLiteral("P%1").arg(i), 100 + i);
    // A second PC: its own engine with its own worker and connection to the same database.
    std::shared_ptr<TPrintProvider> other = TPrintProvider::Create();
    std::shared_ptr<TScriptedProcessor> otherProcessor(NewProcessor(other));
    auto runOn = [&](const std::shared_ptr<TPrintProvider> &engine, const std::shared_ptr<TScriptedProcessor> &p, int first) {
        auto queue = std::dynamic_pointer_cast<TWaybillPrintQueue>(engine->NewQueue(IWaybillPrintQueue::Iid().Uuid));
        std::dynamic_pointer_cast<TWaybillPrintSettings>(queue->GetSettings())->SetBranchAddr(TSplitAddress(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("滨江区"), QStringLiteral("1号")));
        const auto settings = std::make_shared<TWaybillPrintSettings>(tpl, engine.get());
        settings->SetShop(shop);
        settings->SetBranchAddr(TSplitAddress(QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("滨江区"), QStringLiteral("1号")));
        for (int i = first; i < first + PerPc; ++i) {
            IOrderItemPtr order = queue->FindOrder(QStringLiteral("P%1").arg(i));
            order->GetExts()->Add(settings);
            queue->Add(TWaybillPrintItem::New(queue, order));
        }
        p->Batch = 1;  // one statement batch per order, so the two PCs interleave
        p->Start(queue);
        return queue;
    };
    auto q1 = runOn(provider, processor, 0);
    auto q2 = runOn(other, otherProcessor, PerPc);
    ASSERT_TRUE(WaitUntil([&] { return processor->Printed.size() == PerPc && otherProcessor->Printed.size() == PerPc; }, 30000));
    processor->Stop();
    otherProcessor->Stop();
    ASSERT_TRUE(WaitUntil([&] { return Value(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_print_logistics_status = 1")).toInt() == 2 * PerPc; }, 20000));
    // The marks' audit reads end before the test's clock does: each worker's queue is drained.
    provider->RunOnConnection([](TDbConnection &) {});
    other->RunOnConnection([](TDbConnection &) {});
    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT top_day_no FROM top_trade WHERE top_tid LIKE 'P%' ORDER BY top_day_no")).Open();
    std::set<qint64> numbers;
    for (; !q.Eof(); q.Next())
        numbers.insert(q.FieldByName(QStringLiteral("top_day_no")).AsInt64());
    EXPECT_EQ(numbers.size(), size_t(2 * PerPc)) << "every order its own number";
    EXPECT_EQ(*numbers.begin(), 20260309000001);
    EXPECT_EQ(*numbers.rbegin(), 20260309000000 + 2 * PerPc) << "no gaps either";
    otherProcessor.reset();
    other.reset();
}
