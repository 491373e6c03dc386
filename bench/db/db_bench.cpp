// db_bench — 100,000 order-sized rows in one transaction: through TAqApi with bound parameters and through
// the bulk path, side by side with the bare sqlite3 C API and libpq COPY on the same rows.
#include "data/query/aq_api.h"
#include "data/query/bulk_insert.h"
#include "data/connection/db_connection.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace {

// Also the factor behind every items-per-second figure, so the rates stay comparable between the
// roads.
constexpr int RowCount = 100000;

// A null Memo, as opposed to an empty one, stands for SQL NULL, and every road below keeps that
// difference. Rows() fills the fields by position, so their order matters.
struct TRow {
    qint64 Tid;
    QString SellerNick, BuyerNick, ReceiverName, Mobile, State, City, District, Address, Status, Memo, Created;
    Currency Payment, PostFee;
    int Num;
    int Flag;
};

// This order is the contract between the roads: Values(), the bare C binds and the COPY lines all
// deliver their sixteen values by it. Reordering it here means reordering all three.
const QStringList Columns{"top_tid", "top_seller_nick", "top_buyer_nick", "top_receiver_name", "top_receiver_mobile",
                          "top_receiver_state", "top_receiver_city", "top_receiver_district", "top_receiver_address",
                          "top_status", "top_seller_memo", "top_created", "top_payment", "top_post_fee", "top_num",
                          "top_xuanzhong"};

// Built on the first call and shared afterwards, so every road inserts identical rows.
const std::vector<TRow> &Rows()
{
    static const std::vector<TRow> rows = [] {
        std::vector<TRow> out;
        out.reserve(RowCount);
        for (int i = 0; i < RowCount; ++i) {
            // The row number varies the values: row 0 has a memo, rows 1 and 2 have none, and so
            // on, which gives 33,334 memos and 66,666 nulls. The order number grows by one per row
            // and so stays unique.
            out.push_back({1234567890123000000LL + i, QStringLiteral("旗舰店%1").arg(i % 50), QStringLiteral("买家_%1").arg(i),
                           QStringLiteral("张三%1").arg(i % 1000), QStringLiteral("138%1").arg(10000000 + i),
                           QStringLiteral("浙江省"), QStringLiteral("杭州市"), QStringLiteral("西湖区"),
                           QStringLiteral("文三路%1号 阿里巴巴西溪园区 %2 栋").arg(i).arg(i % 17),
                           QStringLiteral("WAIT_SELLER_SEND_GOODS"), i % 3 ? QString() : QStringLiteral("请尽快发货，谢谢"),
                           QStringLiteral("2026-03-04 05:06:07"), Currency::FromRaw(1234567 + i), Currency::FromRaw(100000),
                           1 + i % 5, i % 2});
        }
        return out;
    }();
    return rows;
}

// Only the time and money types differ between the databases and come from the dialect; the money
// type fills both amounts. The table has no key or index, so the runs measure the insert road and
// not index upkeep.
QString CreateSql(const QString &table, const TSqlDialect &d)
{
    return QStringLiteral("CREATE TABLE %1 (top_tid BIGINT, top_seller_nick VARCHAR(200), top_buyer_nick VARCHAR(200), "
                          "top_receiver_name VARCHAR(200), top_receiver_mobile VARCHAR(50), top_receiver_state VARCHAR(50), "
                          "top_receiver_city VARCHAR(50), top_receiver_district VARCHAR(50), top_receiver_address VARCHAR(500), "
                          "top_status VARCHAR(50), top_seller_memo VARCHAR(2000), top_created %2, top_payment %3, "
                          "top_post_fee %3, top_num INTEGER, top_xuanzhong INTEGER)")
        .arg(table, d.DateTimeType(), d.MoneyType());
}

// Placeholders are the column names with a colon, as in :top_tid. The query object binds them by
// name, while SQLite numbers them in order of appearance, so the bare C run can bind the same text
// by positions 1 to 16.
QString InsertSql(const QString &table)
{
    QStringList params;
    for (const QString &c : Columns)
        params << u':' + c;
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, Columns.join(u','), params.join(u','));
}

// The null memo becomes a null variant that still has the string type, so the binding knows its
// type although there is no value.
QVariantList Values(const TRow &r)
{
    return {r.Tid, r.SellerNick, r.BuyerNick, r.ReceiverName, r.Mobile, r.State, r.City, r.District, r.Address,
            r.Status, r.Memo.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(r.Memo), r.Created,
            TSqlDialect::CurrencyToDb(r.Payment), TSqlDialect::CurrencyToDb(r.PostFee), r.Num, r.Flag};
}

// The rows as bound values, made once before any clock runs (as the bare C runs get theirs in UTF-8).
const std::vector<QVariantList> &RowValues()
{
    static const std::vector<QVariantList> values = [] {
        std::vector<QVariantList> out;
        out.reserve(RowCount);
        for (const TRow &r : Rows())
            out.push_back(Values(r));
        return out;
    }();
    return values;
}

// The SQL is set once and executed 100,000 times with new values. The parameter names are built
// before the row loop, so no string is joined per value. Transaction start and commit are part of
// the measured time.
void InsertThroughAqApi(TDbConnection &c, const QString &table)
{
    TDbTransaction tx(c);
    TAqApi q(c);
    q.SetSql(InsertSql(table));
    QStringList names;
    for (const QString &col : Columns)
        names << u':' + col;
    for (const QVariantList &v : RowValues()) {
        for (int i = 0; i < names.size(); ++i)
            q.Bind(names[i], v[i]);
        q.ExecSql();
    }
    tx.Commit();
}

// Takes the same values and the same transaction frame as the road above, so the difference
// between the two is the bulk path. Finish comes before Commit so that its work belongs to the
// transaction.
void InsertThroughBulk(TDbConnection &c, const QString &table)
{
    TDbTransaction tx(c);
    TBulkInsert bulk(c, table, Columns);
    for (const QVariantList &v : RowValues())
        bulk.AddRow(v);
    bulk.Finish();
    tx.Commit();
}

// ---- SQLite

struct TSqliteFile {
    // QTemporaryDir removes the directory and the database in it when the object goes out of
    // scope.
    QTemporaryDir Dir;
    QString File() const { return Dir.filePath(QStringLiteral("bench.db")); }
};

void OpenSqlite(TDbConnection &c, const QString &file)
{
    TDbConnectionSettings s;
    s.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
    s.SqliteFile = file;
    c.Open(s);
}

void BM_Sqlite_AqApi(benchmark::State &state)
{
    // The result is dropped on purpose: the call builds the shared values now, where the first
    // iteration would otherwise pay for them on the clock.
    RowValues();
    for (auto _ : state) {
        state.PauseTiming();
        // The file is declared before the connection, so destruction in reverse order ends the
        // connection before its directory is deleted. Both happen at the end of the loop body,
        // with the clock running.
        TSqliteFile f;
        TDbConnection c;
        OpenSqlite(c, f.File());
        c.ExecDirect(CreateSql(QStringLiteral("orders"), c.Dialect()));
        state.ResumeTiming();
        InsertThroughAqApi(c, QStringLiteral("orders"));
    }
    state.SetItemsProcessed(state.iterations() * RowCount);
}

void BM_Sqlite_BulkInsert(benchmark::State &state)
{
    RowValues();
    for (auto _ : state) {
        state.PauseTiming();
        // A new file per iteration gives every run an empty table; the order of the two
        // declarations matters here as in the run above.
        TSqliteFile f;
        TDbConnection c;
        OpenSqlite(c, f.File());
        c.ExecDirect(CreateSql(QStringLiteral("orders"), c.Dialect()));
        state.ResumeTiming();
        InsertThroughBulk(c, QStringLiteral("orders"));
    }
    state.SetItemsProcessed(state.iterations() * RowCount);
}

void BM_Sqlite_BareC(benchmark::State &state)
{
    // The same rows, already in the C API's UTF-8 form.
    struct TCRow {
        // A std::string cannot be null, so MemoNull carries what the QString knew.
        qint64 Tid;
        std::string Text[12];
        std::string Payment, PostFee;
        int Num, Flag;
        bool MemoNull;
    };
    std::vector<TCRow> rows;
    rows.reserve(RowCount);
    for (const TRow &r : Rows()) {
        // The first eleven texts are columns 2 to 12 of the list. The twelfth entry just fills the
        // array and is neither copied nor bound.
        const QString texts[12] = {r.SellerNick, r.BuyerNick, r.ReceiverName, r.Mobile, r.State, r.City,
                                   r.District, r.Address, r.Status, r.Memo, r.Created, QString()};
        TCRow c{r.Tid, {}, r.Payment.ToString(4).toStdString(), r.PostFee.ToString(4).toStdString(), r.Num, r.Flag, r.Memo.isNull()};
        for (int i = 0; i < 11; ++i)
            c.Text[i] = texts[i].toStdString();
        rows.push_back(std::move(c));
    }
    for (auto _ : state) {
        state.PauseTiming();
        TSqliteFile f;
        sqlite3 *db = nullptr;
        sqlite3_open(f.File().toUtf8().constData(), &db);
        // The connection's own settings, so that the ratio measures the query layer and not a page cache
        // sized for the order tables' indexes (which costs bare SQLite as much on one long transaction).
        sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-8192; "
                         "PRAGMA mmap_size=268435456; PRAGMA temp_store=MEMORY",
                     nullptr, nullptr, nullptr);
        sqlite3_exec(db, CreateSql(QStringLiteral("orders"), TSqlDialect::Of(TDbDialect::Sqlite)).toUtf8().constData(),
                     nullptr, nullptr, nullptr);
        state.ResumeTiming();
        // One explicit transaction matches the other roads; without it every row would be a commit
        // of its own. IMMEDIATE takes the write lock here rather than at the first insert.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt *stmt = nullptr;
        const QByteArray sql = InsertSql(QStringLiteral("orders")).toUtf8();
        // Prepared once per run, on the clock, and reused for all rows.
        sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr);
        for (const TCRow &r : rows) {
            sqlite3_bind_int64(stmt, 1, r.Tid);
            // Parameters count from 1 and the number took the first, so text i goes to 2 + i: the
            // memo, text 9, is parameter 11. SQLITE_STATIC makes SQLite read the strings in place
            // without a copy, which holds because rows is left unchanged and outlives the
            // statement.
            for (int i = 0; i < 11; ++i) {
                if (i == 9 && r.MemoNull)
                    sqlite3_bind_null(stmt, 2 + i);
                else
                    sqlite3_bind_text(stmt, 2 + i, r.Text[i].data(), int(r.Text[i].size()), SQLITE_STATIC);
            }
            sqlite3_bind_text(stmt, 13, r.Payment.data(), int(r.Payment.size()), SQLITE_STATIC);
            sqlite3_bind_text(stmt, 14, r.PostFee.data(), int(r.PostFee.size()), SQLITE_STATIC);
            sqlite3_bind_int(stmt, 15, r.Num);
            sqlite3_bind_int(stmt, 16, r.Flag);
            if (sqlite3_step(stmt) != SQLITE_DONE)
                state.SkipWithError(sqlite3_errmsg(db));
            // A statement has to be reset before it can be bound again. Reset keeps the old
            // bindings, but all sixteen are set anew for every row, so no value carries over.
            sqlite3_reset(stmt);
        }
        // Has to come before the close, because sqlite3_close refuses a connection that still has
        // an open statement.
        sqlite3_finalize(stmt);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        // The close runs on the clock as the query object's connection closes on it: both end with the
        // log copied into the database.
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * RowCount);
}

// ---- PostgreSQL

bool PgSettings(TDbConnectionSettings &s)
{
    const QString env = qEnvironmentVariable("VELMORA_TEST_PG");
    if (env.isEmpty())
        return false;
    s = TDbConnectionSettings::FromPgKeywords(env);
    return true;
}

QString PgTable()
{
    // The table is made in the database the variable names, so the process id keeps runs at the
    // same time apart.
    return QStringLiteral("bench_orders_%1").arg(QCoreApplication::applicationPid());
}

void PrepareTable(TDbConnection &c)
{
    // Dropping first removes the rows of the previous iteration, so every run fills an empty
    // table.
    c.ExecDirect(QStringLiteral("DROP TABLE IF EXISTS ") + PgTable());
    c.ExecDirect(CreateSql(PgTable(), c.Dialect()));
}

// The insert function is a template argument, so both roads share the same preparation and timing.
// Unlike the SQLite runs, one connection serves all iterations, and its opening and closing stay
// off the clock.
template <void (*Insert)(TDbConnection &, const QString &)>
void BM_Postgres(benchmark::State &state)
{
    TDbConnectionSettings s;
    if (!PgSettings(s)) {
        state.SkipWithError("VELMORA_TEST_PG is not set");
        for (auto _ : state) {
        }
        return;
    }
    RowValues();
    TDbConnection c;
    c.Open(s);
    for (auto _ : state) {
        state.PauseTiming();
        PrepareTable(c);
        state.ResumeTiming();
        Insert(c, PgTable());
    }
    c.ExecDirect(QStringLiteral("DROP TABLE IF EXISTS ") + PgTable());
    state.SetItemsProcessed(state.iterations() * RowCount);
}

void BM_Postgres_AqApi(benchmark::State &state) { BM_Postgres<InsertThroughAqApi>(state); }
void BM_Postgres_BulkInsert(benchmark::State &state) { BM_Postgres<InsertThroughBulk>(state); }

void BM_Postgres_BareCopy(benchmark::State &state)
{
    TDbConnectionSettings s;
    if (!PgSettings(s)) {
        state.SkipWithError("VELMORA_TEST_PG is not set");
        for (auto _ : state) {
        }
        return;
    }
    // The same rows as COPY text lines, built before the clock runs.
    std::vector<std::string> lines;
    // A line holds the sixteen columns separated by tabs and ended by a newline, with \N for a
    // null memo. The values are not escaped, which works because the generated texts hold no tab,
    // newline or backslash; a new sample text with one of these would need escaping.
    lines.reserve(RowCount);
    for (const TRow &r : Rows()) {
        std::string line = std::to_string(r.Tid);
        for (const QString &t : {r.SellerNick, r.BuyerNick, r.ReceiverName, r.Mobile, r.State, r.City, r.District,
                                 r.Address, r.Status})
            line += '\t' + t.toStdString();
        line += r.Memo.isNull() ? std::string("\t\\N") : '\t' + r.Memo.toStdString();
        line += '\t' + r.Created.toStdString() + '\t' + r.Payment.ToString(4).toStdString() + '\t'
                + r.PostFee.ToString(4).toStdString() + '\t' + std::to_string(r.Num) + '\t' + std::to_string(r.Flag) + '\n';
        lines.push_back(std::move(line));
    }
    // The table is created over this connection and filled over the libpq one. The second session
    // sees the table only once its creation is committed, so PrepareTable must not run inside an
    // open transaction.
    TDbConnection setup;
    setup.Open(s);
    PGconn *pg = PQconnectdb(qgetenv("VELMORA_TEST_PG").constData());
    const QByteArray copy = QStringLiteral("COPY %1 (%2) FROM STDIN").arg(PgTable(), Columns.join(u',')).toUtf8();
    for (auto _ : state) {
        state.PauseTiming();
        PrepareTable(setup);
        state.ResumeTiming();
        PQclear(PQexec(pg, "BEGIN"));
        // This puts the connection into copy mode: what follows has to be copy data until
        // PQputCopyEnd.
        PQclear(PQexec(pg, copy.constData()));
        std::string buffer;
        for (const std::string &l : lines) {
            buffer += l;
            // Lines are gathered into pieces of at least 256 KiB, which saves a library call per
            // row. A piece can exceed the limit by part of its last line.
            if (buffer.size() >= 256 * 1024) {
                PQputCopyData(pg, buffer.data(), int(buffer.size()));
                buffer.clear();
            }
        }
        // Sends what is left below the limit; without it the last rows would be missing.
        PQputCopyData(pg, buffer.data(), int(buffer.size()));
        PQputCopyEnd(pg, nullptr);
        // The copy's success or failure arrives here, not from the calls that sent the data.
        // Reading until null also leaves the connection ready for the COMMIT.
        while (PGresult *res = PQgetResult(pg)) {
            if (PQresultStatus(res) != PGRES_COMMAND_OK)
                state.SkipWithError(PQresultErrorMessage(res));
            PQclear(res);
        }
        PQclear(PQexec(pg, "COMMIT"));
    }
    PQfinish(pg);
    setup.ExecDirect(QStringLiteral("DROP TABLE IF EXISTS ") + PgTable());
    state.SetItemsProcessed(state.iterations() * RowCount);
}

}  // namespace

// The iteration count is fixed, so the library does not search for one by repeating runs of
// 100,000 rows. Real time includes the waits for disk and server that CPU time would miss.
BENCHMARK(BM_Sqlite_BareC)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Sqlite_AqApi)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Sqlite_BulkInsert)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Postgres_BareCopy)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Postgres_BulkInsert)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
// One iteration, where the other roads have five, so this figure is a single sample and not an
// average.
BENCHMARK(BM_Postgres_AqApi)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Takes the library's own flags out of argv before the benchmarks run.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
