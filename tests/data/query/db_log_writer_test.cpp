/*
 * Follows log items on their way into the table top_log: Post keeps those tagged Target=DB in a
 * queue, and Flush writes the queue to the database. Most tests call both directly, so the result
 * is known at each step; Attach feeds the queue from the program's log instead, and Start hands
 * the writing to a thread. The fixture builds the table from column definitions and fixes the user
 * id and the time, so that whole rows can be compared as text. The failure tests check that
 * refused items wait for another try and that later items still get through.
 */
#include "data/query/db_log_writer.h"

#include "data/query/aq_api.h"
#include "data/table_api.h"
#include "db_test.h"
#include "schema_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class DbLogWriterTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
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
        // This source is static, so it outlasts the test and is taken away again in TearDown. The
        // number comes back as top_uid in the rows.
        TableApiSession::SetUserIdSource([] { return QStringLiteral("10086"); });
        const TDbConnectionSettings settings = Settings();
        FWriter = std::make_unique<TDBLogWriter>([settings] { return settings; });
    }
    void TearDown() override
    {
        // The writer goes first, while the user id source and the database it works with still
        // exist.
        FWriter.reset();
        TableApiSession::SetUserIdSource(nullptr);
        DbTest::TearDown();
    }
    static TLogItem Item(const QString &tag, const QString &text, TLogLevel level = TLogLevel::Info)
    {
        // The time is fixed and has milliseconds that are not zero, so a column or a conversion
        // that drops them makes the comparison fail.
        return TLogItem{level, tag, text, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 345)), 1};
    }
    QList<QStringList> Rows()
    {
        // Tests pick columns of the result by position, so the order in this SELECT is part of
        // their contract: 2 is top_tid, 4 the level, 5 the category and 7 the content.
        TAqApi q(Db());
        q.SetSql(QStringLiteral("SELECT top_shop_kind, top_seller_nick, top_tid, top_time, top_level, top_category, "
                                "top_uid, top_content FROM top_log ORDER BY top_log_id"))
            .Open();
        QList<QStringList> rows;
        for (int r = 0; r < q.RecordCount(); ++r) {
            QStringList row;
            for (int c = 0; c < q.Data().FieldCount(); ++c) {
                const QVariant v = q.Data().Value(r, c);
                // Date values get one explicit format, so the expected text can be written out
                // with its milliseconds.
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
VELMORA_DB_TEST_SUITE(DbLogWriterTest);

TEST_P(DbLogWriterTest, ItemsTaggedForTheDatabaseBecomeRowsOfTopLog)
{
    FWriter->Post(Item(QStringLiteral("Target=DB,Category=删除订单,tid=123"), QStringLiteral("删除了订单")));
    // The apostrophes in the shop name and in the text would end an SQL literal too early if
    // values were pasted into the statement unescaped.
    FWriter->Post(Item(QStringLiteral("Target=DB,Category=下载订单,Shop=小店'铺,ShopKind=Pdd"),
                       QStringLiteral("it's downloaded"), TLogLevel::Warning));
    FWriter->Post(Item(QStringLiteral("Category=发货"), QStringLiteral("not for the database")));
    // Two, not three: the item without Target=DB is dropped by Post and does not wait for Flush.
    EXPECT_EQ(FWriter->Pending(), 2);
    ASSERT_TRUE(FWriter->Flush());
    EXPECT_EQ(FWriter->Pending(), 0);
    const QList<QStringList> rows = Rows();
    ASSERT_EQ(rows.size(), 2);
    // Keys missing from the tag read back as empty text, here the shop kind and the shop. Info is
    // stored as MSG, and Warning in the next row as WARN.
    EXPECT_EQ(rows[0], (QStringList{"", "", "123", "2026-03-04 05:06:07.345", "MSG", "删除订单", "10086", "删除了订单"}));
    EXPECT_EQ(rows[1], (QStringList{"Pdd", "小店'铺", "", "2026-03-04 05:06:07.345", "WARN", "下载订单", "10086",
                                    "it's downloaded"}));
}

TEST_P(DbLogWriterTest, TakesItemsFromTheLogWhateverTheLevel)
{
    FWriter->Attach();
    // The writer must see the item before the log's own level filter discards it.
    TLog::Debug(QStringLiteral("Target=DB,Category=登录"), QStringLiteral("below the file level"));
    TLog::Info(QStringLiteral("订单拉取"), QStringLiteral("an ordinary line"));
    FWriter->Detach();
    TLog::Info(QStringLiteral("Target=DB,Category=登录"), QStringLiteral("after detaching"));
    ASSERT_TRUE(FWriter->Flush());
    const QList<QStringList> rows = Rows();
    // One of three lines: the second has no database tag and the third came after Detach.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][4], QStringLiteral("DEBUG"));
    EXPECT_EQ(rows[0][7], QStringLiteral("below the file level"));
}

TEST_P(DbLogWriterTest, ABatchTheDatabaseRefusedIsKeptAndWrittenLater)
{
    // Renaming the table makes the inserts fail while its columns stay as they are, so renaming it
    // back restores a working table.
    Exec(QStringLiteral("ALTER TABLE top_log RENAME TO top_log_away"));
    FWriter->Post(Item(QStringLiteral("Target=DB,Category=发货,tid=1"), QStringLiteral("first")));
    FWriter->Post(Item(QStringLiteral("Target=DB,Category=发货,tid=2"), QStringLiteral("second")));
    // A failed Flush reports false and keeps both items in the queue.
    EXPECT_FALSE(FWriter->Flush());
    EXPECT_EQ(FWriter->Pending(), 2);
    FWriter->Post(Item(QStringLiteral("Target=DB,Category=发货,tid=3"), QStringLiteral("third")));
    Exec(QStringLiteral("ALTER TABLE top_log_away RENAME TO top_log"));
    ASSERT_TRUE(FWriter->Flush());
    EXPECT_EQ(FWriter->Pending(), 0);
    QStringList tids;
    for (const QStringList &row : Rows())
        tids << row[2];
    // The kept items stay ahead of the one posted later, so the rows follow the order of posting.
    EXPECT_EQ(tids, (QStringList{"1", "2", "3"}));
}

// top_category is "nvarchar" 100 in the definitions: a byte length, 50 characters, as SQL Server's
// nvarchar(50); a longer value is cut to the column instead of failing its item and the items after it.
TEST_P(DbLogWriterTest, ValuesLongerThanTheirColumnAreCutToFit)
{
    // Only PostgreSQL is asked: SQLite has no information_schema and does not enforce the length
    // of a column.
    if (IsPostgres()) {
        EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT character_maximum_length FROM information_schema.columns "
                                                 "WHERE table_name = 'top_log' AND column_name = 'top_category'"))
                      .toInt(),
                  50);
    }
    // Sixty characters for a column of fifty: the row must hold the first fifty.
    const QString category = QString(60, QChar(0x5220));  // 删…
    const QString nick = QString(99, u'店') + QStringLiteral("\U0001F600");  // the 100th character needs two units
    FWriter->Post(Item(QStringLiteral("Target=DB,Category=%1,Shop=%2,tid=1").arg(category, nick), QString(5000, u'长')));
    FWriter->Post(Item(QStringLiteral("Target=DB,Category=发货,tid=2"), QStringLiteral("after it")));
    ASSERT_TRUE(FWriter->Flush());
    const QList<QStringList> rows = Rows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][5], category.left(50));
    // The value has 99 + 2 = 101 UTF-16 units and the limit is 100. A cut at 100 would keep half
    // of the last character, so the whole character goes and 99 remain.
    EXPECT_EQ(rows[0][1], QString(99, u'店'));
    // The content column has no such limit, so the long text arrives complete.
    EXPECT_EQ(rows[0][7].size(), 5000);
    EXPECT_EQ(rows[1][7], QStringLiteral("after it"));
}

// An item the database refuses by itself holds back none after it, and is set aside after its tries.
TEST_P(DbLogWriterTest, AnItemTheDatabaseRefusesIsSetAsideAndTheOthersGoOn)
{
    if (IsPostgres()) {
        // Only the content 'bad' is refused, so one item of a batch fails while its neighbours can
        // be stored.
        Exec(QStringLiteral("CREATE FUNCTION top_log_refuse() RETURNS trigger AS $$ BEGIN IF NEW.top_content = 'bad' "
                            "THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql"));
        Exec(QStringLiteral("CREATE TRIGGER top_log_refuse BEFORE INSERT ON top_log FOR EACH ROW EXECUTE FUNCTION top_log_refuse()"));
    } else {
        Exec(QStringLiteral("CREATE TRIGGER top_log_refuse BEFORE INSERT ON top_log WHEN NEW.top_content = 'bad' "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    QStringList warnings;
    TLog::SetLineSink([&](TLogLevel level, const QString &line) {
        if (level == TLogLevel::Warning)
            warnings << line;
    });
    FWriter->Post(Item(QStringLiteral("Target=DB,Category=发货,tid=1"), QStringLiteral("first")));
    FWriter->Post(Item(QStringLiteral("Target=DB,Category=发货,tid=2"), QStringLiteral("bad")));
    FWriter->Post(Item(QStringLiteral("Target=DB,Category=发货,tid=3"), QStringLiteral("third")));
    // False because one item is left, although 'first' and 'third' have been written by this call.
    EXPECT_FALSE(FWriter->Flush());
    EXPECT_EQ(FWriter->Pending(), 1);
    FWriter->Post(Item(QStringLiteral("Target=DB,Category=发货,tid=4"), QStringLiteral("fourth")));
    // Starts at 1 because the Flush above was already the first try. The last round therefore
    // makes try number MaxItemTries, after which the item is given up and the queue is empty.
    for (int i = 1; i < TDBLogWriter::MaxItemTries; ++i)
        FWriter->Flush();
    EXPECT_EQ(FWriter->Pending(), 0);
    // The sink writes into the local list, so it is removed before the list is read and goes out
    // of scope.
    TLog::SetLineSink(nullptr);
    QStringList tids;
    for (const QStringList &row : Rows())
        tids << row[2];
    EXPECT_EQ(tids, (QStringList{"1", "3", "4"}));
    // Giving up an item must leave a trace: a warning that says so and quotes the lost text.
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const QString &l) {
        return l.contains(QStringLiteral("已放弃这一条")) && l.contains(QStringLiteral("bad"));
    })) << warnings.join(u'\n').toStdString();
}

TEST(DbLogWriter, ValuesAreCutToTheirColumnNeverInsideACharacter)
{
    // A width of 0 means that the column has no limit, not that nothing fits.
    EXPECT_EQ(TDBLogWriter::FitToColumn(QStringLiteral("abc"), 0), QStringLiteral("abc"));
    EXPECT_EQ(TDBLogWriter::FitToColumn(QStringLiteral("abc"), 3), QStringLiteral("abc"));
    EXPECT_EQ(TDBLogWriter::FitToColumn(QStringLiteral("abcd"), 3), QStringLiteral("abc"));
    // Two letters and a surrogate pair make four units. Three would split the pair, so the result
    // is shorter than the limit allows.
    EXPECT_EQ(TDBLogWriter::FitToColumn(QStringLiteral("ab\U0001F600"), 3), QStringLiteral("ab"));
}

TEST_P(DbLogWriterTest, NothingIsWrittenWhileTheProgramEnds)
{
    FWriter->Post(Item(QStringLiteral("Target=DB,Category=退出"), QStringLiteral("bye")));
    // Once the program is ending Flush returns false without touching the table, even though an
    // item is waiting.
    FWriter->SetTerminating(true);
    EXPECT_FALSE(FWriter->Flush());
    EXPECT_TRUE(Rows().isEmpty());
}

TEST_P(DbLogWriterTest, TheWriterThreadWritesPostedItems)
{
    FWriter->Start();
    FWriter->Post(Item(QStringLiteral("Target=DB,Category=打印,tid=9"), QStringLiteral("printed")));
    // No waiting is needed before the rows are read, because Stop returns only after the thread
    // has written its queue.
    FWriter->Stop();  // writes what is queued before it ends
    ASSERT_EQ(Rows().size(), 1);
    EXPECT_EQ(Rows()[0][2], QStringLiteral("9"));
}

TEST(DbLogWriter, TagValuesAreReadByExactName)
{
    // ShopKind stands before Shop, so a search that accepted the start of a name would return Top
    // for Shop. A value begins after the first equals sign and runs to the comma, which keeps a=b
    // whole.
    const QString tag = QStringLiteral("Target=DB,Category=删除订单,tid=123,ShopKind=Top,Shop=a=b");
    EXPECT_EQ(TDBLogWriter::TagValue(tag, QStringLiteral("tid")), QStringLiteral("123"));
    EXPECT_EQ(TDBLogWriter::TagValue(tag, QStringLiteral("Shop")), QStringLiteral("a=b"));
    // Names are case-sensitive, and one that is not found gives an empty string.
    EXPECT_EQ(TDBLogWriter::TagValue(tag, QStringLiteral("shop")), QString());
    EXPECT_EQ(TDBLogWriter::TagValue(tag, QStringLiteral("Category")), QStringLiteral("删除订单"));
}

} // namespace
