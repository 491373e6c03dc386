/*
 * Tests the queue that writes pushed items to the top_queue table in the background and hands back
 * those whose row it managed to insert. The tests push items, wait with WaitUntil for the queue to
 * go idle, then compare the table with TakenCount and Pop. They cover batching, keys competing
 * between clients and connections, items that do not fit a row, and the removal of old rows.
 */
#include "tasks/background_queue.h"

#include "data/query/aq_api.h"
#include "data/db_test.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

constexpr int TypeId = 7;

TQueueItem Item(const QString &key, const QString &params = QStringLiteral("{}"))
{
    TQueueItem item;
    item.Key = key;
    item.Params = params;
    item.PushTime = TDateTime::Now();
    return item;
}

// The number is padded to five digits, so Key(7) begins with 3300000000000007 and keys have equal
// length up to 99999.
QString Key(int i)
{
    return QStringLiteral("33000000000%1_QIMEN_ERP_TRANSFER").arg(i, 5, 10, QLatin1Char('0'));
}

class BackgroundQueueTest : public ShippedDbTest {
protected:
    std::unique_ptr<TDatabaseQueue> Queue(int popBy, const QString &uid = QStringLiteral("staff01"))
    {
        auto queue = std::make_unique<TDatabaseQueue>(TypeId);
        queue->SetConnectionSettings(Settings());
        queue->SetUserId(uid);
        queue->SetPopBy(popBy);
        return queue;
    }
    // Items that were taken and wait for Pop do not count: the batch test is idle with 250 of
    // them.
    static bool Idle(const TDatabaseQueue &queue) { return !queue.Processing() && queue.Count() == 0; }
    // Reads through the fixture's connection, so it sees what the queue has committed. The
    // condition is pasted into the SQL as it stands, so a text value must bring its own quotes.
    int Rows(const QString &where = QStringLiteral("1 = 1"))
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_queue WHERE ") + where).Open();
        return q.Data().Field(0).AsInteger();
    }
};

TEST_P(BackgroundQueueTest, WritesInBatchesOfAHundredAndKeepsWhatItTook)
{
    auto queue = Queue(11);
    int changes = 0;
    queue->SetOnChange([&changes](TBackgroundQueue &) { ++changes; });
    queue->BeginUpdate();
    queue->BeginUpdate();
    for (int i = 0; i < 250; ++i)
        queue->Push(Item(Key(i)));
    queue->EndUpdate();
    // The download still holds the outer bracket: nothing runs yet.
    EXPECT_FALSE(WaitUntil([&] { return Rows() > 0; }, 300));
    // The inner EndUpdate must not report a change; the outer one reports a single change for all
    // 250 pushes.
    EXPECT_EQ(changes, 0);
    queue->EndUpdate();
    EXPECT_EQ(changes, 1);
    ASSERT_TRUE(WaitUntil([&] { return Idle(*queue) && Rows() == 250; }));

    // 250 items make two full batches and a rest of 50.
    EXPECT_EQ(queue->LastRunBatches(), (std::vector<int>{100, 100, 50}));
    EXPECT_EQ(Rows(QStringLiteral("state = 1 AND pop_by = 11 AND push_by = 'staff01' AND queue_type = 7")), 250);
    EXPECT_EQ(queue->TakenCount(), 250);
    // Pop follows the order of pushing, and the item now carries the id of its row. With this one
    // and the 249 popped below the queue is used up, so a further Pop gives an empty item.
    const TQueueItem first = queue->Pop();
    EXPECT_EQ(first.Key, Key(0));
    EXPECT_GT(first.Id, 0);
    for (int i = 1; i < 250; ++i)
        queue->Pop();
    EXPECT_TRUE(queue->Pop().IsEmpty());

    // A bracket without changes wakes nothing.
    queue->BeginUpdate();
    queue->EndUpdate();
    EXPECT_EQ(changes, 1);
}

TEST_P(BackgroundQueueTest, AKeyAnotherClientWroteIsDroppedHere)
{
    auto first = Queue(21);
    first->Push(Item(Key(1)));
    ASSERT_TRUE(WaitUntil([&] { return Idle(*first) && Rows() == 1; }));

    auto second = Queue(22);
    second->Push(Item(Key(1)));
    second->Push(Item(Key(2)));
    ASSERT_TRUE(WaitUntil([&] { return Idle(*second) && Rows() == 2; }));
    // Of the two pushed keys only Key(2) was new; Key(1) is neither handed out here nor taken over
    // from client 21.
    EXPECT_EQ(second->TakenCount(), 1);
    EXPECT_EQ(second->Pop().Key, Key(2));
    EXPECT_EQ(Rows(QStringLiteral("item_key = '") + Key(1) + QStringLiteral("' AND pop_by = 21")), 1);
    // Another queue type keeps keys of its own.
    auto other = std::make_unique<TDatabaseQueue>(TypeId + 1);
    other->SetConnectionSettings(Settings());
    other->SetPopBy(23);
    other->Push(Item(Key(1)));
    ASSERT_TRUE(WaitUntil([&] { return Idle(*other) && Rows() == 3; }));
    EXPECT_EQ(other->TakenCount(), 1);
}

TEST_P(BackgroundQueueTest, TwoConnectionsWritingTheSameKeysAtOnceGetOneRowEach)
{
    constexpr int Keys = 300;
    auto a = Queue(31);
    auto b = Queue(32);
    for (auto *queue : {a.get(), b.get()}) {
        queue->BeginUpdate();
        for (int i = 0; i < Keys; ++i)
            queue->Push(Item(Key(i)));
    }
    // Both brackets close from two threads at the same moment.
    std::atomic<bool> go{false};
    // Both threads spin on go, so that the two EndUpdate calls overlap as closely as possible.
    std::thread ta([&] { while (!go) {} a->EndUpdate(); });
    std::thread tb([&] { while (!go) {} b->EndUpdate(); });
    go = true;
    ta.join();
    tb.join();
    ASSERT_TRUE(WaitUntil([&] { return Idle(*a) && Idle(*b); }, 30000));

    EXPECT_EQ(Rows(), Keys);
    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT COUNT(DISTINCT item_key) FROM top_queue")).Open();
    EXPECT_EQ(q.Data().Field(0).AsInteger(), Keys);
    // Which queue wins a key depends on timing, so only the sum is fixed: 600 pushes, 300 takes.
    EXPECT_EQ(a->TakenCount() + b->TakenCount(), Keys);
    EXPECT_EQ(Rows(QStringLiteral("pop_by = 31")), a->TakenCount());
}

TEST_P(BackgroundQueueTest, TheUniqueKeyRefusesASecondRowOnAnotherConnection)
{
    EXPECT_GT(TQueueApi(Db()).Take(TypeId, {Item(Key(1))}, QStringLiteral("u"), 1)[0], 0);
    std::unique_ptr<TDbConnection> other = OpenConnection();
    // Take gives one id per item in the order passed, with 0 for a refused key. The refusal of
    // Key(1) must not stop Key(2) from being written.
    const std::vector<qint64> ids = TQueueApi(*other).Take(TypeId, {Item(Key(1)), Item(Key(2))}, QStringLiteral("u"), 2);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], 0);
    EXPECT_GT(ids[1], 0);
    EXPECT_EQ(Rows(), 2);
}

TEST_P(BackgroundQueueTest, AnItemNoRowCanHoldIsDroppedAndTheRestGoOn)
{
    auto queue = Queue(41);
    // The quotes and the backslash must come back unchanged. They are not escaped for JSON, so the
    // parameters are compared as plain text.
    const QString nick = QStringLiteral("维尔莫拉旗舰店\"'\\");
    // One character over the key limit. The next item breaks the parameter limit, since its seller
    // alone fills it, and the last one has an empty key, so one of the four items is left.
    queue->Push(Item(QString(TQueueApi::MaxKeyLength + 1, u'9')));
    queue->Push(Item(Key(1), QStringLiteral("{\"seller\":\"%1\"}").arg(QString(TQueueApi::MaxParamsLength, u'x'))));
    queue->Push(Item(Key(2), QStringLiteral("{\"order_id\":\"3\",\"seller\":\"") + nick + QStringLiteral("\"}")));
    queue->Push(Item(QString()));
    ASSERT_TRUE(WaitUntil([&] { return Idle(*queue) && Rows() == 1; }));
    EXPECT_EQ(queue->TakenCount(), 1);

    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT item_key, item_params FROM top_queue")).Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("item_key")).AsString(), Key(2));
    EXPECT_EQ(q.FieldByName(QStringLiteral("item_params")).AsString(),
              QStringLiteral("{\"order_id\":\"3\",\"seller\":\"") + nick + QStringLiteral("\"}"));
    // The next push is written as any other.
    queue->Push(Item(Key(3)));
    EXPECT_TRUE(WaitUntil([&] { return Idle(*queue) && Rows() == 2; }));
}

TEST_P(BackgroundQueueTest, RowsGoSevenDaysAfterMidnightOfTheirDay)
{
    const TDateTime now = TDateTime::Now();
    // Whole days of the value are dates and the fraction is the time, so floor gives midnight. At
    // 15:00 on 10 March, going back 168 hours and rounding down gives 00:00 on 3 March.
    const TDateTime cut(std::floor(now.AddSeconds(-168 * 3600.0).Value()));
    TAqApi q(Db());
    int i = 0;
    // Keys 1 to 3 lie one second before the limit, one second after it and a day ago; only the
    // first is old enough to go.
    for (const TDateTime &pushed : {cut.AddSeconds(-1), cut.AddSeconds(1), now.AddDays(-1)}) {
        q.SetSql(QStringLiteral("INSERT INTO top_queue (queue_type, item_key, push_time, state) VALUES (7, :key, :time, 1)"))
            .Bind(":key", Key(++i))
            .Bind(":time", pushed)
            .ExecSql();
    }
    // A stale session row of a connection that no longer exists.
    q.SetSql(QStringLiteral("INSERT INTO top_session (uid, spid) VALUES ('staff01', 999999)")).ExecSql();

    // The step belongs to a database with server processes; one PC's database keeps its rows.
    auto local = Queue(0);
    local->Push(Item(Key(9)));
    // Three old rows and the new one: with a pop_by of 0 nothing was removed.
    ASSERT_TRUE(WaitUntil([&] { return Idle(*local) && Rows() == 4; }));

    auto office = Queue(51);
    office->Push(Item(Key(10)));
    ASSERT_TRUE(WaitUntil([&] { return Idle(*office) && Rows(QStringLiteral("item_key = '") + Key(10) + u'\'') == 1; }));
    // The fifth row came in and Key(1) went out, which leaves four again.
    EXPECT_EQ(Rows(), 4);
    EXPECT_EQ(Rows(QStringLiteral("item_key = '") + Key(1) + u'\''), 0);
    EXPECT_EQ(Rows(QStringLiteral("item_key = '") + Key(2) + u'\''), 1);

    const std::vector<int> sessions = TQueueApi(Db()).SessionsOf(QStringLiteral("staff01"));
    if (IsPostgres()) {
        // The stale row went; the queue's own connection is the user's one row.
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_NE(sessions[0], 999999);
        EXPECT_GT(sessions[0], 0);
    } else {
        // Without server processes the made-up session row is left alone and no other is added.
        EXPECT_EQ(sessions, std::vector<int>{999999});
    }
}

VELMORA_DB_TEST_SUITE(BackgroundQueueTest);

} // namespace
