/*
 * Checks the database log writer against a real top_log table. Tagged log items enter its queue
 * through Post, or from the log itself while the writer is attached, and Flush or the writer
 * thread turns them into rows. The fixture builds the table on each backend, supplies connection
 * settings and a user id, and reads the rows back as text. Comparing the queue count with the rows
 * shows whether items were kept or written. The tag parser is checked on its own, with no
 * database.
 */
#include "data/db_log_writer.h"

#include "data/aq_api.h"
#include "data/table_api.h"
#include "db_test.h"
#include "schema_test_support.h"

#include <gtest/gtest.h>

namespace {

class DbLogWriterTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // A skip inside DbTest::SetUp leaves only that function, so it must be asked about here: a
        // skipped run has no data module, and Db() would dereference a null pointer.
        if (IsSkipped())
            return;
        UpgradeTo(Db(), DefinitionsDocument({{"top_log", "top_shop_kind", "varchar", 20},
                                             {"top_log", "top_seller_nick", "nvarchar", 200},
                                             {"top_log", "top_tid", "varchar", 50},
                                             {"top_log", "top_time", "datetime", 8},
                                             {"top_log", "top_level", "varchar", 20},
                                             {"top_log", "top_category", "nvarchar", 100},
                                             {"top_log", "top_uid", "varchar", 50},
                                             {"top_log", "top_content", "ntext", 16}}));
        // The source is static and would outlive this test, so TearDown clears it. The rows must
        // show 10086 in top_uid.
        TableApiSession::SetUserIdSource([] { return QStringLiteral("10086"); });
        const TDbConnectionSettings settings = Settings();
        FWriter = std::make_unique<TDBLogWriter>([settings] { return settings; });
    }
    void TearDown() override
    {
        // The writer goes first, while the database it writes to still exists.
        FWriter.reset();
        TableApiSession::SetUserIdSource(nullptr);
        DbTest::TearDown();
    }
    // The fixed time carries 345 milliseconds, so a backend that rounds to whole seconds fails the
    // comparison.
    static TLogItem Item(const QString &tag, const QString &text, TLogLevel level = TLogLevel::Info)
    {
        return TLogItem{level, tag, text, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 345)), 1};
    }
    // Rows come back in the order of their ids, every field as text. A NULL turns into an empty
    // string, so the expected lists cannot tell the two apart.
    QList<QStringList> Rows()
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("SELECT top_shop_kind, top_seller_nick, top_tid, top_time, top_level, top_category, "
                                "top_uid, top_content FROM top_log ORDER BY top_log_id"))
            .Open();
        QList<QStringList> rows;
        for (int r = 0; r < q.RecordCount(); ++r) {
            QStringList row;
            for (int c = 0; c < q.Data().FieldCount(); ++c) {
                const QVariant v = q.Data().Value(r, c);
                // A column delivered as a date is formatted down to the millisecond; one delivered
                // as text must already have that form to match.
                row << (v.metaType().id() == QMetaType::QDateTime
                            ? v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                            : v.toString());
            }
            rows << row;
        }
        return rows;
    }
    std::unique_ptr<TDBLogWriter> FWriter;
};
// The TEST_P bodies run only through this instantiation, once for each backend.
VELMORA_DB_TEST_SUITE(DbLogWriterTest);

TEST_P(DbLogWriterTest, ItemsTaggedForTheDatabaseBecomeRowsOfTopLog)
{
    FWriter->Post(Item(QStringLiteral("Target=DB,Category=删除订单,tid=123"), QStringLiteral("删除了订单")));
    // The quotes in the shop name and in the text would break a statement that pasted values in
    // unescaped.
    FWriter->Post(Item(QStringLiteral("Target=DB,Category=下载订单,Shop=小店'铺,ShopKind=Pdd"),
                       QStringLiteral("it's downloaded"), TLogLevel::Warning));
    FWriter->Post(Item(QStringLiteral("Category=发货"), QStringLiteral("not for the database")));
    // The item without Target=DB was never queued, so two of three are pending.
    EXPECT_EQ(FWriter->Pending(), 2);
    ASSERT_TRUE(FWriter->Flush());
    EXPECT_EQ(FWriter->Pending(), 0);
    const QList<QStringList> rows = Rows();
    ASSERT_EQ(rows.size(), 2);
    // Keys absent from the tag leave their columns empty: this one names no shop, the next one no
    // tid.
    EXPECT_EQ(rows[0], (QStringList{"", "", "123", "2026-03-04 05:06:07.345", "MSG", "删除订单", "10086", "删除了订单"}));
    EXPECT_EQ(rows[1], (QStringList{"Pdd", "小店'铺", "", "2026-03-04 05:06:07.345", "WARN", "下载订单", "10086",
                                    "it's downloaded"}));
}

TEST_P(DbLogWriterTest, TakesItemsFromTheLogWhateverTheLevel)
{
    // Between Attach and Detach the writer receives what goes through TLog. Of the three calls
    // only the tagged Debug one counts: the second has no target and the third comes after Detach.
    FWriter->Attach();
    TLog::Debug(QStringLiteral("Target=DB,Category=登录"), QStringLiteral("below the file level"));
    TLog::Info(QStringLiteral("订单拉取"), QStringLiteral("an ordinary line"));
    FWriter->Detach();
    TLog::Info(QStringLiteral("Target=DB,Category=登录"), QStringLiteral("after detaching"));
    ASSERT_TRUE(FWriter->Flush());
    const QList<QStringList> rows = Rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][4], QStringLiteral("DEBUG"));
    EXPECT_EQ(rows[0][7], QStringLiteral("below the file level"));
}

TEST_P(DbLogWriterTest, ABatchTheDatabaseRefusedIsKeptAndWrittenLater)
{
    // Renaming the table away makes the insert fail while keeping its structure for the second
    // attempt.
    Exec(QStringLiteral("ALTER TABLE top_log RENAME TO top_log_away"));
    FWriter->Post(Item(QStringLiteral("Target=DB,Category=发货,tid=1"), QStringLiteral("first")));
    FWriter->Post(Item(QStringLiteral("Target=DB,Category=发货,tid=2"), QStringLiteral("second")));
    EXPECT_FALSE(FWriter->Flush());
    EXPECT_EQ(FWriter->Pending(), 2);
    // Queued behind the two refused items, so the final order 1, 2, 3 shows that a failed batch
    // keeps its place at the front.
    FWriter->Post(Item(QStringLiteral("Target=DB,Category=发货,tid=3"), QStringLiteral("third")));
    Exec(QStringLiteral("ALTER TABLE top_log_away RENAME TO top_log"));
    ASSERT_TRUE(FWriter->Flush());
    EXPECT_EQ(FWriter->Pending(), 0);
    QStringList tids;
    for (const QStringList &row : Rows())
        tids << row[2];
    EXPECT_EQ(tids, (QStringList{"1", "2", "3"}));
}

TEST_P(DbLogWriterTest, NothingIsWrittenWhileTheProgramEnds)
{
    FWriter->Post(Item(QStringLiteral("Target=DB,Category=退出"), QStringLiteral("bye")));
    // Once terminating is set, Flush reports false and leaves the table untouched, even with an
    // item queued.
    FWriter->SetTerminating(true);
    EXPECT_FALSE(FWriter->Flush());
    EXPECT_TRUE(Rows().isEmpty());
}

TEST_P(DbLogWriterTest, TheWriterThreadWritesPostedItems)
{
    FWriter->Start();
    FWriter->Post(Item(QStringLiteral("Target=DB,Category=打印,tid=9"), QStringLiteral("printed")));
    FWriter->Stop();  // writes what is queued before it ends
    // Read at once, without polling, which relies on Stop returning only after the thread has
    // written its queue.
    ASSERT_EQ(Rows().size(), 1);
    EXPECT_EQ(Rows()[0][2], QStringLiteral("9"));
}

// Names match whole and by case: Shop must not stop at ShopKind, which comes earlier in the tag,
// and shop finds nothing. The value runs from the first equals sign, so Shop=a=b yields a=b.
TEST(DbLogWriter, TagValuesAreReadByExactName)
{
    const QString tag = QStringLiteral("Target=DB,Category=删除订单,tid=123,ShopKind=Top,Shop=a=b");
    EXPECT_EQ(TDBLogWriter::TagValue(tag, QStringLiteral("tid")), QStringLiteral("123"));
    EXPECT_EQ(TDBLogWriter::TagValue(tag, QStringLiteral("Shop")), QStringLiteral("a=b"));
    EXPECT_EQ(TDBLogWriter::TagValue(tag, QStringLiteral("shop")), QString());
    EXPECT_EQ(TDBLogWriter::TagValue(tag, QStringLiteral("Category")), QStringLiteral("删除订单"));
}

} // namespace
