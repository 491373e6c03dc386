// The engine's database worker and its pool, the event castor, queues and dispatch.
#include "print_engine_test.h"

#include "support/wait_until.h"

#include <QThread>

#include <set>
#include <thread>

namespace {
class ProviderTest : public PrintEngineTest {};
VELMORA_DB_TEST_SUITE(ProviderTest);

// A processor that only says which marketplace it takes and what it was given.
class TTakingProcessor : public TBaseShopIdent, public virtual IPrintProcessor {
public:
    TTakingProcessor(const QString &ident, const QString &platform) : TBaseShopIdent(ident, ident), FPlatform(platform) {}
    // Keeps the queue pointer and leaves its items alone, so a test can check that the very queue
    // it dispatched arrived here.
    bool Start(const IPrintQueuePtr &items) override
    {
        Started.push_back(items);
        return true;
    }
    void Pause() override {}
    void Resume() override {}
    void Stop() override {}
    // A null service is refused instead of dereferenced. The comparison is exact, so "Top" is
    // taken and "top" is not, unlike FindProcessor, which ignores case.
    bool Accept(const IShopPlatformServicePtr &platform) override { return platform && platform->GetCode() == FPlatform; }
    TPrintProcessorStates GetStates() const override { return 0; }
    int GetPrinted() const override { return 0; }
    int GetFailed() const override { return 0; }
    QString GetName() const override { return GetIdent(); }
    void SetOnStatus(TPrintStatusNotify) override {}
    std::vector<IPrintQueuePtr> Started;

private:
    QString FPlatform;
};
}  // namespace

// Two threads send 20 inserts each to the one worker. How the two series interleave is left open;
// what is checked is that neither series is reordered and that no statement is lost.
TEST_P(ProviderTest, RunsRequestsInOrderFromSeveralThreadsAndRaisesFailures)
{
    // n: the rows before each insert, so the order in which the worker ran them shows.
    Exec(QStringLiteral("CREATE TABLE engine_log (id INTEGER, who TEXT, n INTEGER)"));
    // This thread uses ids 100 to 119 and another isolation level than the main thread, so the
    // worker has to switch between levels while the ids stay distinct.
    std::thread other([this] {
        for (int i = 0; i < 20; ++i)
            provider->ExecuteSQL(QStringLiteral("INSERT INTO engine_log (id, who, n) SELECT :i, 'b', COUNT(*) FROM engine_log"), TIsolationLevel::ilUnspecified,
                                 {{QStringLiteral(":i"), 100 + i}});
    });
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(provider->ExecuteSQL(QStringLiteral("INSERT INTO engine_log (id, who, n) SELECT :i, 'a', COUNT(*) FROM engine_log"),
                                       TIsolationLevel::ilReadCommitted, {{QStringLiteral(":i"), i}}),
                  1);
    // Joined before the first read: the count of 40 below holds only once both series are
    // finished.
    other.join();
    // Each thread's statements ran in the order it gave them.
    TDataSetPtr rows = provider->NewDataSet(QStringLiteral("SELECT id FROM engine_log WHERE who = 'a' ORDER BY n"));
    ASSERT_EQ(rows->RecordCount(), 20);
    // The ids of 'a' were given as 0 to 19, so sorted by n row i must hold id i. Had statement 5
    // overtaken statement 4, row 4 would show 5.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(rows->Value(i, 0).toInt(), i);
    provider->ReleaseDataSet(rows);
    EXPECT_EQ(provider->QueryValue(QStringLiteral("SELECT COUNT(*) FROM engine_log")).toInt(), 40);

    // A failed statement is not a success: it raises with the database's message, nothing is lost.
    EXPECT_THROW(provider->ExecuteSQL(QStringLiteral("UPDATE no_such_table SET x = 1")), EDatabaseError);
    // The failing open leaves the caller no pointer to release, so the provider itself has to
    // return the data set. A lower count afterwards would mean that each bad query costs the pool
    // one.
    const int pooled = provider->PooledCount();
    EXPECT_THROW(provider->NewDataSet(QStringLiteral("SELECT x FROM no_such_table")), EDatabaseError);
    EXPECT_EQ(provider->PooledCount(), pooled) << "the pooled data set went back";
    // Several statements in one transaction on the worker's connection: all or none.
    EXPECT_THROW(provider->RunOnConnection([](TDbConnection &db) {
        // The first DELETE succeeds and the second throws before Commit, so the transaction is
        // destroyed uncommitted and must roll back. The count of 40 below would be 0 if the first
        // DELETE had been kept.
        TDbTransaction transaction(db);
        TAqApi q(db);
        q.SetSql(QStringLiteral("DELETE FROM engine_log")).ExecSql();
        q.SetSql(QStringLiteral("DELETE FROM no_such_table")).ExecSql();
        transaction.Commit();
    }), EDatabaseError);
    EXPECT_EQ(provider->QueryValue(QStringLiteral("SELECT COUNT(*) FROM engine_log")).toInt(), 40);
}

TEST_P(ProviderTest, PoolNeverHandsOneDataSetToTwoUsers)
{
    std::mutex lock;
    // Holds the data sets that are in some thread's hands right now. If insert finds the pointer
    // already there, the pool gave one object to two users.
    std::set<TDataSet *> inUse;
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                TDataSetPtr set = provider->NewDataSet(QStringLiteral("SELECT 1"));
                {
                    // The lock covers the bookkeeping alone. Taking and releasing happen outside
                    // it, so the six threads really meet inside the pool.
                    std::lock_guard guard(lock);
                    if (!inUse.insert(set.get()).second)
                        ++clashes;
                }
                TDataSetPtr again = set;  // the caller releases twice by mistake
                {
                    // Must come before the release: once the set is back, another thread may take
                    // it at once, and its insert would count as a clash that never happened.
                    std::lock_guard guard(lock);
                    inUse.erase(set.get());
                }
                provider->ReleaseDataSet(set);
                // By now another thread may own this set. If the second release put it back again,
                // the pool would hold the pointer twice and hand it to two users.
                provider->ReleaseDataSet(again);
                // ReleaseDataSet clears the pointer it is given. The copy in again is a separate
                // pointer and stays set, which is how a double release can still occur.
                EXPECT_EQ(set, nullptr);
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(clashes.load(), 0);
    // Only an upper bound, since the number of sets created depends on how the threads overlapped.
    EXPECT_LE(provider->PooledCount(), TPrintProvider::PoolCapacity);

    // Eleven taken at once: ten go back to the pool, the eleventh is let go.
    std::vector<TDataSetPtr> taken;
    for (int i = 0; i < 11; ++i)
        taken.push_back(provider->NewDataSet(QStringLiteral("SELECT 1")));
    // All eleven are held at the same time, so eleven distinct pointers prove that none was handed
    // out twice.
    EXPECT_EQ(std::set<TDataSetPtr>(taken.begin(), taken.end()).size(), 11u);
    for (TDataSetPtr &set : taken)
        provider->ReleaseDataSet(set);
    EXPECT_EQ(provider->PooledCount(), 10);

    // The second release of a copy, once the data set has been taken again, leaves it with its new user.
    TDataSetPtr first = provider->NewDataSet(QStringLiteral("SELECT 1"));
    TDataSetPtr stale = first;
    provider->ReleaseDataSet(first);
    TDataSetPtr current = provider->NewDataSet(QStringLiteral("SELECT 1"));
    // The steps below mean something only if both names refer to one object, hence an assertion
    // that ends the test.
    ASSERT_EQ(current.get(), stale.get()) << "the pool hands out the data set it got back last";
    provider->ReleaseDataSet(stale);
    // Ten were pooled and current took one, which leaves 9. The release through stale must not
    // change that; 10 would mean that a set still in use had gone back.
    EXPECT_EQ(provider->PooledCount(), 9);
    TDataSetPtr next = provider->NewDataSet(QStringLiteral("SELECT 1"));
    EXPECT_NE(next.get(), current.get());
    provider->ReleaseDataSet(current);
    provider->ReleaseDataSet(next);
    EXPECT_EQ(provider->PooledCount(), 10);
    // A request with empty text returns at once, with nothing run.
    EXPECT_EQ(provider->ExecuteSQL(QString()), 0);
}

TEST_P(ProviderTest, QueuesLiveWithTheirHoldersAndUnknownOnesAreRefused)
{
    // An unknown id gives null and registers nothing, so the count stays at 0.
    EXPECT_EQ(provider->NewQueue(QUuid::createUuid()), nullptr);
    EXPECT_EQ(provider->GetQueueCount(), 0);
    IPrintQueuePtr queue = provider->NewQueue(IWaybillPrintQueue::Iid().Uuid);
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(provider->GetQueueCount(), 1);
    EXPECT_EQ(provider->GetQueues(0), queue);
    // Items waiting in a queue that nobody holds any more do not keep it alive.
    queue->Add(TBasePrintItem::New(queue));
    // Each item was made with the queue, and the queue holds the item. Expiry after the reset
    // shows that neither the item nor the provider keeps a strong reference, which would leave the
    // queue alive for good.
    std::weak_ptr<IPrintQueue> weak = queue;
    queue.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(provider->GetQueueCount(), 0);
    // With the queue gone, index 0 is out of range, and that raises instead of returning null.
    EXPECT_THROW(provider->GetQueues(0), std::out_of_range);
}

namespace {
// A waybill queue whose settings could not be made.
class TQueueWithoutSettings : public TWaybillPrintQueue {
public:
    using TWaybillPrintQueue::TWaybillPrintQueue;
    IWaybillPrintSettingsPtr GetSettings() override { return nullptr; }
};
} // namespace

TEST_P(ProviderTest, DispatchGoesToTheFirstProcessorOfTheMarketplaceElseFailsEveryItem)
{
    // Create builds one processor from each factory in the order of registration, so Pdd gets
    // index 0 and CaiNiao index 1. The fixture's provider was made before this, which is why the
    // test needs an engine of its own.
    TPrintProvider::RegisterProcessor([](const auto &) { return std::make_shared<TTakingProcessor>(QStringLiteral("Pdd"), QStringLiteral("Pdd")); });
    TPrintProvider::RegisterProcessor([](const auto &) { return std::make_shared<TTakingProcessor>(QStringLiteral("CaiNiao"), QStringLiteral("Top")); });
    std::shared_ptr<TPrintProvider> engine = TPrintProvider::Create();
    // The factories are static, so they are removed at once to keep them out of engines created
    // later; this engine keeps its two processors.
    TPrintProvider::ClearProcessors();
    ASSERT_EQ(engine->GetProcessorCount(), 2);
    // The lookup goes by ident, not by the marketplace taken, and ignores case.
    EXPECT_EQ(engine->FindProcessor(QStringLiteral("cainiao")), engine->GetProcessors(1));
    EXPECT_EQ(engine->FindProcessor(QStringLiteral("Jop")), nullptr);

    // Neither processor takes this template, so the dispatch below has to end in the failure path.
    Row("top_logistics_company", {{"top_company_code", QStringLiteral("ZTO")}, {"top_company_name", QStringLiteral("中通")},
                                  {"top_template_code", QStringLiteral("Mine1")}, {"top_template_name", QStringLiteral("我的模板")},
                                  {"top_exts", QStringLiteral("{\"Provider\":\"Company\"}")}});
    auto queue = std::dynamic_pointer_cast<TWaybillPrintQueue>(engine->NewQueue(IWaybillPrintQueue::Iid().Uuid));
    queue->SetTemplateCode(QStringLiteral("Mine1"));
    ASSERT_NE(queue->GetTemplate(), nullptr);
    std::vector<IPrintItemPtr> reported;
    // The throwing listener is added first on purpose: added second, it would fail after the
    // recording one had already had its turn.
    engine->Castor()->AddListener([](IInterface &, const IPrintItemPtr &) { throw std::runtime_error("listener fails"); });
    engine->Castor()->AddListener([&reported](IInterface &, const IPrintItemPtr &item) { reported.push_back(item); });
    for (int i = 0; i < 3; ++i)
        queue->Add(TBasePrintItem::New(queue));
    EXPECT_EQ(engine->GetPushed(), 3);
    engine->Dispatch(queue);
    // The queue is emptied although nothing was printed; failed items are reported through the
    // castor and do not stay for another attempt.
    EXPECT_EQ(queue->GetCount(), 0);
    ASSERT_EQ(reported.size(), 3u) << "a failing listener does not stop the others";
    for (const IPrintItemPtr &item : reported) {
        EXPECT_EQ(item->GetErrorCode(), -4);
        EXPECT_EQ(item->GetErrorMsg(), QStringLiteral("模板 我的模板 暂时不支持快捷打印"));
        EXPECT_EQ(item->GetStatus(), TPrintStatus::psError);
    }

    // A Cainiao template goes to the processor that takes "Top".
    ShopPlatformServices().Register(std::make_shared<TFixturePlatform>(QStringLiteral("Top")));
    Row("top_logistics_company", {{"top_company_code", QStringLiteral("ZTO")}, {"top_company_name", QStringLiteral("中通")},
                                  {"top_template_code", QStringLiteral("CxZTO")}, {"top_template_name", QStringLiteral("中通二联")}});
    // Templates read earlier for Mine1 are dropped, so that the next lookup finds the row just
    // added.
    ReleaseWaybillPrintTemplates();
    auto cainiao = engine->NewQueue(IWaybillPrintQueue::Iid().Uuid);
    cainiao->SetTemplateCode(QStringLiteral("CxZTO"));
    engine->Dispatch(cainiao);
    auto taking = std::dynamic_pointer_cast<TTakingProcessor>(engine->GetProcessors(1));
    ASSERT_EQ(taking->Started.size(), 1u);
    EXPECT_EQ(taking->Started.front(), cainiao);
    // Pdd comes first in order, so its empty list shows that the choice follows Accept and not
    // just the position.
    EXPECT_TRUE(std::dynamic_pointer_cast<TTakingProcessor>(engine->GetProcessors(0))->Started.empty());
}
// A queue without its settings is no template's: each item fails as unsupported, nothing crashes.
TEST_P(ProviderTest, AQueueWithoutSettingsFailsEachItemInsteadOfCrashing)
{
    std::shared_ptr<TPrintProvider> engine = TPrintProvider::Create();
    // Built by hand because NewQueue would make the ordinary class. The constructor takes the
    // provider's internal interface, hence the cast.
    auto queue = std::make_shared<TQueueWithoutSettings>(std::static_pointer_cast<IPrintProviderInternal>(engine));
    std::vector<IPrintItemPtr> reported;
    engine->Castor()->AddListener([&reported](IInterface &, const IPrintItemPtr &item) { reported.push_back(item); });
    for (int i = 0; i < 2; ++i)
        queue->Add(TBasePrintItem::New(queue));
    engine->Dispatch(queue);
    EXPECT_EQ(queue->GetCount(), 0);
    ASSERT_EQ(reported.size(), 2u);
    for (const IPrintItemPtr &item : reported) {
        EXPECT_EQ(item->GetErrorCode(), -4);
        EXPECT_EQ(item->GetStatus(), TPrintStatus::psError);
    }
}

