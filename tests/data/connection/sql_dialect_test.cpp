/*
 * Runs the SQL pieces that TSqlDialect builds on a live database and compares the answers, so one
 * expectation covers SQLite and PostgreSQL alike. The fixture's tests create their own tables,
 * write through the data module or TBulkInsert, and read the rows back with a query. A bulk load
 * must be finished before the commit, and a failed one is taken back by the caller's savepoint.
 * The other tests need no database: they check how dates and text are converted, how driver errors
 * are sorted and how a second statement in a text is found.
 */
#include "db_test.h"

#include "data/query/aq_api.h"
#include "data/query/bulk_insert.h"
#include "data/connection/sqlite_statement.h"
#include "data/connection/sql_dialect.h"

namespace {

class SqlDialectTest : public DbTest {
protected:
    QVariant Value(const QString &sql, const TDbParams &params = {})
    {
        return Dm().QueryValue(sql, params);
    }
};

TEST(DateTimeToDbTest, WritesEveryDateTimeAsItsTextForm)
{
    // Rounding to the millisecond carries into the next second and day just as the text form does.
    for (double v : {3.5, 46000.5, 46372.999999, 46372.99999999, 46373.0000001, 2958465.99999, 36526.25}) {
        // 46372.99999999 is 0.86 ms before midnight and 46373.0000001 is 8.6 ms after it, so both
        // sides of a change of day are covered.
        const TDateTime t(v);
        EXPECT_EQ(TSqlDialect::DateTimeToDb(t).toString(), t.ToString()) << v;
    }
    for (int i = 0; i < 2000; ++i) {
        const TDateTime t(1000.0 + i * 47.123456789);
        ASSERT_EQ(TSqlDialect::DateTimeToDb(t).toString(), t.ToString()) << t.Value();
    }
    // The loops compare two conversions with each other and would pass if both were wrong alike;
    // the literal text pins the form itself.
    EXPECT_EQ(TSqlDialect::DateTimeToDb(TDateTime::Parse(QStringLiteral("2026-12-17 07:08:09"))).toString(), "2026-12-17 07:08:09");
    EXPECT_TRUE(TSqlDialect::DateTimeToDb(TDateTime()).isNull());
    EXPECT_EQ(TSqlDialect::DateTimeToDb(TDateTime(-700.25)).toString(), TDateTime(-700.25).ToString());
}

TEST_P(SqlDialectTest, ComparesTextWithoutCaseAndEscapesLike)
{
    Exec(QStringLiteral("CREATE TABLE t_text (v VARCHAR(100))"));
    for (const QString &v : {QStringLiteral("Taobao_店"), QStringLiteral("TaobaoX店"), QStringLiteral("100%好评"), QStringLiteral("1000好评")})
        Dm().ExecuteSQL(QStringLiteral("INSERT INTO t_text (v) VALUES (:v)"), TIsolationLevel::ilUnspecified, {{QStringLiteral(":v"), v}});
    const TSqlDialect &d = Dialect();
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM t_text WHERE ") + d.TextEquals(QStringLiteral("v"), QStringLiteral(":v")),
                    {{QStringLiteral(":v"), QStringLiteral("TAOBAO_店")}}).toInt(), 1);
    // Unescaped, the underscore would stand for any character and TaobaoX店 would match too, giving
    // 2 instead of 1.
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM t_text WHERE ") + d.TextLike(QStringLiteral("v"), QStringLiteral(":p")),
                    {{QStringLiteral(":p"), TSqlDialect::LikePrefix(QStringLiteral("taobao_"))}}).toInt(), 1);
    // Here the percent sign must be taken as itself: 100%好评 holds 0%, while 1000好评 would match as
    // well if the sign were a wildcard.
    EXPECT_EQ(Value(QStringLiteral("SELECT count(*) FROM t_text WHERE ") + d.TextLike(QStringLiteral("v"), QStringLiteral(":p")),
                    {{QStringLiteral(":p"), TSqlDialect::LikeContains(QStringLiteral("0%"))}}).toInt(), 1);
    EXPECT_EQ(Value(QStringLiteral("SELECT v FROM t_text ORDER BY v") + d.Limit(1)).toString(), QStringLiteral("100%好评"));
    EXPECT_EQ(Value(QStringLiteral("SELECT ") + d.IsNull(QStringLiteral("NULL"), QStringLiteral("'x'"))).toString(), QStringLiteral("x"));
}

TEST_P(SqlDialectTest, DateArithmeticAndNow)
{
    const TSqlDialect &d = Dialect();
    const QString start = QStringLiteral("2026-01-31 23:59:30");
    EXPECT_EQ(TSqlDialect::DateTimeFromDb(Value(QStringLiteral("SELECT ") + d.DateAdd(TDatePart::Second, QStringLiteral(":n"), QStringLiteral(":d")),
                                                {{QStringLiteral(":n"), 45}, {QStringLiteral(":d"), start}})).ToString(),
              QStringLiteral("2026-02-01 00:00:15"));
    EXPECT_EQ(TSqlDialect::DateTimeFromDb(Value(QStringLiteral("SELECT ") + d.DateAdd(TDatePart::Day, QStringLiteral(":n"), QStringLiteral(":d")),
                                                {{QStringLiteral(":n"), -31}, {QStringLiteral(":d"), start}})).ToString(),
              QStringLiteral("2025-12-31 23:59:30"));
    // The second argument is the later time: 30 seconds to midnight and 3600 up to 01:00 make
    // 3630.
    EXPECT_EQ(Value(QStringLiteral("SELECT ") + d.SecondsBetween(QStringLiteral(":a"), QStringLiteral(":b")),
                    {{QStringLiteral(":a"), start}, {QStringLiteral(":b"), QStringLiteral("2026-02-01 01:00:00")}}).toLongLong(), 3630);
    const TDateTime now = TSqlDialect::DateTimeFromDb(Value(QStringLiteral("SELECT ") + d.Now()));
    // The local clock is the measure, so Now has to give local time, not UTC. The 120 seconds
    // leave room for a slow run and clocks that differ a little.
    EXPECT_LT(std::abs(now.SecondsTo(TDateTime::FromQDateTime(QDateTime::currentDateTime()))), 120);
    // The database's clock as seconds since 1970 (UTC), whatever the time zone.
    EXPECT_LT(std::abs(Value(QStringLiteral("SELECT ") + d.EpochSeconds()).toLongLong() - QDateTime::currentSecsSinceEpoch()), 120);
}

TEST_P(SqlDialectTest, IdentityAndUpsert)
{
    const TSqlDialect &d = Dialect();
    // IdentityColumn gives the whole column definition with its name. The UNIQUE on k is needed
    // too, as an upsert finds its conflict by such a key.
    Exec(QStringLiteral("CREATE TABLE t_up (%1, k VARCHAR(20) NOT NULL UNIQUE, v INTEGER)").arg(d.IdentityColumn(QStringLiteral("id"))));
    const QString upsert = d.Upsert(QStringLiteral("t_up"), {QStringLiteral("k")}, {QStringLiteral("v")});
    for (int v : {1, 2})
        Dm().ExecuteSQL(upsert, TIsolationLevel::ilUnspecified, {{QStringLiteral(":k"), QStringLiteral("a")}, {QStringLiteral(":v"), v}});
    Dm().ExecuteSQL(upsert, TIsolationLevel::ilUnspecified, {{QStringLiteral(":k"), QStringLiteral("b")}, {QStringLiteral(":v"), 3}});
    const auto rows = Dm().QueryKeyValues(QStringLiteral("SELECT id, k, v FROM t_up ORDER BY id"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][2].second.toInt(), 2);
    // The ids need only grow; a gap between them is allowed, as PostgreSQL may use up a number on
    // an insert that turns into an update.
    EXPECT_LT(rows[0][0].second.toLongLong(), rows[1][0].second.toLongLong());
}

TEST_P(SqlDialectTest, ProcessIdAndTableExists)
{
    const int pid = Value(Dialect().ProcessIdSql()).toInt();
    EXPECT_EQ(pid, Dm().SpId());
    // SQLite runs inside the program and has no server process, so there the number must not be
    // positive.
    EXPECT_EQ(IsPostgres(), pid > 0);
    Exec(QStringLiteral("CREATE TABLE top_shop (top_shop_id INTEGER)"));
    EXPECT_EQ(Value(Dialect().TableExistsSql(), {{QStringLiteral(":name"), QStringLiteral("top_shop")}}).toString(), QStringLiteral("top_shop"));
    EXPECT_TRUE(Value(Dialect().TableExistsSql(), {{QStringLiteral(":name"), QStringLiteral("top_nothing")}}).isNull());
}

TEST_P(SqlDialectTest, BulkInsertKeepsEveryValueAsItIs)
{
    const TSqlDialect &d = Dialect();
    Exec(QStringLiteral("CREATE TABLE t_bulk (id %1, memo VARCHAR(200), amount %2, created %3)")
             .arg(d.BigIntType(), d.MoneyType(), d.DateTimeType()));
    // Tabs, line ends and backslashes have a meaning in delimited load formats, and quotes in SQL
    // literals, so each must come back unchanged.
    const QString awkward = QStringLiteral("tab\there\nnew line\\back 'quote' \"dq\" 中文\r");
    {
        TDbTransaction tx(Db());
        TBulkInsert bulk(Db(), QStringLiteral("t_bulk"), {QStringLiteral("id"), QStringLiteral("memo"), QStringLiteral("amount"), QStringLiteral("created")});
        // The id is beyond 2^53, and so would lose its last digits on a way through double; the
        // amount uses all four decimals.
        bulk.AddRow({qint64(1234567890123456789LL), awkward, TSqlDialect::CurrencyToDb(Currency::Parse(QStringLiteral("99999999.0001"))),
                     TSqlDialect::DateTimeToDb(TDateTime::Parse(QStringLiteral("2026-05-06 07:08:09")))});
        // A typed but null string and a zero date both have to arrive as NULL.
        bulk.AddRow({qint64(2), QVariant(QMetaType(QMetaType::QString)), TSqlDialect::CurrencyToDb(Currency()), TSqlDialect::DateTimeToDb(TDateTime())});
        EXPECT_EQ(bulk.Finish(), 2);
        tx.Commit();
    }
    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT id, memo, amount, created FROM t_bulk ORDER BY id DESC")).Open();
    ASSERT_EQ(q.RecordCount(), 2);
    EXPECT_EQ(q.FieldByName(QStringLiteral("id")).AsInt64(), 1234567890123456789LL);
    EXPECT_EQ(q.FieldByName(QStringLiteral("memo")).AsString(), awkward);
    EXPECT_EQ(q.FieldByName(QStringLiteral("amount")).AsCurrency().ToString(4), QStringLiteral("99999999.0001"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("created")).AsDateTime().ToString(), QStringLiteral("2026-05-06 07:08:09"));
    q.Next();
    EXPECT_TRUE(q.FieldByName(QStringLiteral("memo")).IsNull());
    EXPECT_TRUE(q.FieldByName(QStringLiteral("created")).AsDateTime().IsZero());
}

// The typed values of the order download store exactly what a row of variants stores: the same text, the
// same type SQLite gives it.
TEST_P(SqlDialectTest, BulkInsertValueByValueStoresWhatARowOfVariantsStores)
{
    const TSqlDialect &d = Dialect();
    Exec(QStringLiteral("CREATE TABLE t_kinds (n INTEGER, memo VARCHAR(200), amount %1, created %2)").arg(d.MoneyType(), d.DateTimeType()));
    // A null and an empty string are both here because Text stores either as empty text. The last
    // one holds half of a surrogate pair, which has no valid UTF-8 form, and both ways must treat
    // it alike.
    const QString texts[] = {QString(), QStringLiteral(""), QStringLiteral("plain"), QStringLiteral("tab\there\nline\\back\r'q'"),
                             QStringLiteral("浙江省杭州市西湖区文三路 88 号"), QString::fromUtf8("emoji \xF0\x9F\x98\x80 é"),
                             QString(QChar(0xD800)) + QStringLiteral("lone")};
    const char *amounts[] = {"0", "128.5", "-0.0005", "8", "-12345678901.2345", "99999999.0001"};
    // 45463.9999999999 is about 9 microseconds before midnight, so rounding to the millisecond
    // moves it to the next day.
    const double times[] = {0.0, 1.0, -1.5, 45463.9999999999, 45463.4166666667, 2958465.5};
    // Counts pairs, not rows: pair n takes the numbers 2n and 2n + 1. Seven texts, six amounts and
    // six times make 252 pairs, the NULL pair is the 253rd, so 506 rows are expected.
    int n = 0;
    {
        TDbTransaction tx(Db());
        TBulkInsert bulk(Db(), QStringLiteral("t_kinds"), {QStringLiteral("n"), QStringLiteral("memo"), QStringLiteral("amount"), QStringLiteral("created")});
        for (const QString &text : texts)
            for (const char *amount : amounts)
                for (const double time : times) {
                    const Currency money = Currency::Parse(QLatin1String(amount));
                    const TDateTime at(time);
                    bulk.AddRow({qint64(2 * n), QVariant(text.isNull() ? QStringLiteral("") : text), TSqlDialect::CurrencyToDb(money),
                                 TSqlDialect::DateTimeToDb(at)});
                    bulk.Int(2 * n + 1).Text(text).Money(money).Time(at).EndRow();
                    ++n;
                }
        bulk.Int(2 * n).Null().Null().Null().EndRow();
        bulk.AddRow({qint64(2 * n + 1), QVariant(QMetaType(QMetaType::QString)), QVariant(), QVariant()});
        ++n;
        EXPECT_EQ(bulk.Finish(), 2 * n);
        tx.Commit();
    }
    // SQLite keeps a type with every value, so typeof tells text from a number even if both read
    // the same. PostgreSQL fixes the type by the column, and a constant fills the place.
    const QString kind = d.IsSqlite() ? QStringLiteral("typeof(memo) || typeof(amount) || typeof(created)") : QStringLiteral("''");
    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT n, %1, CAST(memo AS TEXT), CAST(amount AS TEXT), CAST(created AS TEXT) FROM t_kinds ORDER BY n").arg(kind)).Open();
    ASSERT_EQ(q.RecordCount(), 2 * n);
    // Relies on the order by n: rows 0 and 1 are one pair, 2 and 3 the next. Column 0 is left out,
    // as the numbers differ by design.
    for (int row = 0; row < 2 * n; row += 2)
        for (int column = 1; column <= 4; ++column)
            EXPECT_EQ(q.Data().Value(row + 1, column), q.Data().Value(row, column)) << "row " << row << " column " << column;
}

TEST_P(SqlDialectTest, BulkInsertFailureReachesTheCaller)
{
    Exec(QStringLiteral("CREATE TABLE t_bulk (id INTEGER NOT NULL)"));
    // Either way the failure is raised, and the caller's savepoint takes back every row of the load.
    for (const TBulkInsert::TUndo undo : {TBulkInsert::tuStatement, TBulkInsert::tuCaller}) {
        SCOPED_TRACE(int(undo));
        TDbTransaction tx(Db());
        // PostgreSQL refuses further statements after an error until the transaction or a
        // savepoint is rolled back, so the load gets a savepoint of its own.
        Db().ExecDirect(QStringLiteral("SAVEPOINT t_load"));
        TBulkInsert bulk(Db(), QStringLiteral("t_bulk"), {QStringLiteral("id")}, undo);
        try {
            // 40 good rows go in ahead of the NULL, and one after it. The error may come from one
            // of these calls or only from Finish, so all of them stand inside the try.
            for (int i = 1; i <= 40; ++i)
                bulk.AddRow({i});
            bulk.AddRow({QVariant()});
            bulk.AddRow({42});
            bulk.Finish();
            ADD_FAILURE() << "a NULL went into a NOT NULL column";
        } catch (const EDatabaseError &) {
        }
        Db().ExecDirect(QStringLiteral("ROLLBACK TO SAVEPOINT t_load"));
        Db().ExecDirect(QStringLiteral("RELEASE SAVEPOINT t_load"));
        // Shows that the transaction still takes statements; of the rows only this one may be
        // counted.
        Exec(QStringLiteral("INSERT INTO t_bulk (id) VALUES (7)"));
        tx.Commit();
        EXPECT_EQ(Value("SELECT COUNT(*) FROM t_bulk").toInt(), 1);
        Exec(QStringLiteral("DELETE FROM t_bulk"));
    }
}

VELMORA_DB_TEST_SUITE(SqlDialectTest);

// The bound text of a value is the UTF-8 that Qt writes for it, whatever runs of ASCII and other
// characters it holds, and wherever in the buffer it starts.
TEST(SqliteTextTest, IsTheUtf8QtWrites)
{
    const QString lone = QString(QChar(0xDC00));
    // The lengths lie around four and eight characters, with non-ASCII characters before, inside
    // and after the ASCII runs. The bytes 7F, C2 80 and DF BF are the limits of the one- and
    // two-byte forms, and lone surrogates stand at the start, inside and at the end.
    const QString texts[] = {QStringLiteral("a"), QStringLiteral("abc"), QStringLiteral("abcd"), QStringLiteral("abcdefghi"),
                             QStringLiteral("4000000011000000000"), QStringLiteral("2026-12-10 08:00:20"),
                             QStringLiteral("abcd中"), QStringLiteral("中abcd"), QStringLiteral("abc中defgh文"),
                             QStringLiteral("~z+kAtpWVicjzTgXFO7qLCg==~1~"), QStringLiteral("\u00e9\u007f"),
                             QString::fromUtf8("ab\x7f" "\xc2\x80" "cd\xdf\xbf"), QString::fromUtf8("abcd\xF0\x9F\x98\x80" "efgh"),
                             QStringLiteral("abcd") + QChar(0xD800) + QStringLiteral("efgh"), QStringLiteral("abc") + lone,
                             lone + QStringLiteral("abcd"), QStringLiteral("abcdefg") + QChar(0xD83D)};
    for (const QString &text : texts) {
        QByteArray bytes("before");
        // TextOf adds to the buffer and returns where its part begins and how long it is; the six
        // bytes already there must stay.
        const TSqliteStatement::TValue v = TSqliteStatement::TextOf(text, bytes);
        EXPECT_EQ(v.Offset, 6) << qPrintable(text);
        EXPECT_EQ(bytes.mid(v.Offset, v.Size), text.toUtf8()) << qPrintable(text);
        EXPECT_EQ(bytes.size(), v.Offset + v.Size);
        EXPECT_TRUE(bytes.startsWith("before"));
    }
}

struct ClassifyCase {
    const char *name;
    TDbDialect dialect;
    const char *code;
    const char *message;
    TDbErrorKind kind;
};
void PrintTo(const ClassifyCase &c, std::ostream *os) { *os << c.name; }

// 517 is SQLite's extended form of 5 (5 + 2 * 256), so busy has to be recognised in both. In the
// three message cases the code says nothing about a deadlock and the text decides: dead lock and
// 死锁 count, deadlocked does not.
const ClassifyCase kClassifyCases[] = {
    {"SqliteBusy", TDbDialect::Sqlite, "5", "database is locked", TDbErrorKind::Deadlock},
    {"SqliteBusySnapshot", TDbDialect::Sqlite, "517", "database is locked", TDbErrorKind::Deadlock},
    {"SqliteLocked", TDbDialect::Sqlite, "6", "database table is locked", TDbErrorKind::Deadlock},
    {"SqliteConstraint", TDbDialect::Sqlite, "19", "UNIQUE constraint failed", TDbErrorKind::Other},
    {"PgDeadlock", TDbDialect::Postgres, "40P01", "deadlock detected", TDbErrorKind::Deadlock},
    {"PgSerialization", TDbDialect::Postgres, "40001", "could not serialize access", TDbErrorKind::Deadlock},
    {"PgTerminated", TDbDialect::Postgres, "57P01", "terminating connection due to administrator command", TDbErrorKind::ConnectionLost},
    {"PgUnique", TDbDialect::Postgres, "23505", "duplicate key value", TDbErrorKind::Other},
    {"MessageDeadLock", TDbDialect::Postgres, "P0001", "chosen as dead lock victim", TDbErrorKind::Deadlock},
    {"MessageChinese", TDbDialect::Sqlite, "1", "事务死锁", TDbErrorKind::Deadlock},
    {"MessageDeadlockedOnly", TDbDialect::Postgres, "P0001", "was deadlocked on lock resources", TDbErrorKind::Other},
};

class ClassifyTest : public testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyTest, TellsDeadlocksAndLostConnections)
{
    const ClassifyCase &c = GetParam();
    const QSqlError error(QString(), QString::fromUtf8(c.message), QSqlError::StatementError, QString::fromLatin1(c.code));
    EXPECT_EQ(TSqlDialect::Of(c.dialect).Classify(error), c.kind);
}

INSTANTIATE_TEST_SUITE_P(Table, ClassifyTest, testing::ValuesIn(kClassifyCases),
                         [](const testing::TestParamInfo<ClassifyCase> &i) { return std::string(i.param.name); });

}  // namespace

namespace {

struct SeveralCase {
    const char *name;
    const char *sql;
    bool several;
};
void PrintTo(const SeveralCase &c, std::ostream *os) { *os << c.name; }
// A second statement means anything but blanks and comments after a semicolon outside quotes; a
// bare text counts. $1 opens no dollar quote, since a tag cannot start with a digit, so the
// semicolon behind it is seen.
const SeveralCase kSeveralCases[] = {
    {"One", "SELECT 1", false},
    {"TrailingSemicolon", "SELECT 1;  \r\n", false},
    {"Two", "SELECT 1; SELECT 2", true},
    {"CommentAfter", "SELECT 1; -- a; b\n/* c; d */", false},
    {"SemicolonInText", "SELECT 'a;b', \"c;d\" FROM t", false},
    {"DoubledQuoteInText", "SELECT 'it''s; fine'", false},
    {"DollarQuotedBody", "DO $$ BEGIN UPDATE t SET v = 1; UPDATE t SET v = 2; END $$", false},
    {"TaggedDollarQuote", "CREATE FUNCTION f() RETURNS int AS $fn$ SELECT 1; $fn$ LANGUAGE sql", false},
    {"ParameterIsNoQuote", "SELECT $1; SELECT 2", true},
    {"TextAfterSemicolon", "SELECT 1; 'x'", true},
};
class SeveralStatementsTest : public testing::TestWithParam<SeveralCase> {};
TEST_P(SeveralStatementsTest, FindsASecondStatementOutsideQuotesAndComments)
{
    EXPECT_EQ(TSqlDialect::HoldsSeveralStatements(QString::fromUtf8(GetParam().sql)), GetParam().several);
}
INSTANTIATE_TEST_SUITE_P(Table, SeveralStatementsTest, testing::ValuesIn(kSeveralCases),
                         [](const auto &i) { return std::string(i.param.name); });

} // namespace
