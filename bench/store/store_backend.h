// store_backend.h — what the store-side benchmarks share: a database of either backend with the shipped
// tables and 100,000 orders of 3 lines already in them, the store path over pages of 100, and bare
// prepared inserts of the same rows to measure it against.
#pragma once

#include "data/query/bulk_insert.h"
#include "data/trades/order_store.h"
#include "data/schema/schema_upgrade.h"
#include "data/schema/sql_api.h"
#include "platform/orders/order_item.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <vector>

namespace StoreBench {

constexpr int Preloaded = 100000;
constexpr int PageSize = 100;

struct TBackend {
    TDbConnectionSettings Settings;
    std::unique_ptr<TDbConnection> Connection;
    QTemporaryDir Dir;
    bool Created = false;
};

// The earlier orders of the shop of that kind and nick ("PRE<n>", 3 lines each).
inline void Preload(TDbConnection &c, const QString &shopKind, const QString &sellerNick)
{
    TDbTransaction t(c);
    TBulkInsert trades(c, QStringLiteral("top_trade"),
                       {"top_tid", "top_xuhao", "top_status", "top_shop_kind", "top_seller_nick", "top_buyer_nick",
                        "top_receiver_state", "top_receiver_city", "top_receiver_district", "top_search_recv_name",
                        "top_search_recv_addr", "top_search_hash", "top_source_tid", "top_type"});
    for (int i = 0; i < Preloaded; ++i) {
        const QString tid = QStringLiteral("PRE%1").arg(i);
        trades.AddRow({tid, qint64(i + 1), QStringLiteral("WAIT_SELLER_SEND_GOODS"), shopKind, sellerNick,
                       QStringLiteral("old-buyer-%1").arg(i), QStringLiteral("浙江省"), QStringLiteral("杭州市"),
                       QStringLiteral("西湖区"), QStringLiteral("s-old%1").arg(i), QStringLiteral("s-addr%1").arg(i),
                       QStringLiteral("H%1").arg(i), tid, QStringLiteral("fixed")});
    }
    trades.Finish();
    TBulkInsert lines(c, QStringLiteral("top_order"), {"top_tid", "top_xuhao", "top_oid", "top_title"});
    for (int i = 0; i < Preloaded; ++i)
        for (int l = 1; l <= 3; ++l)
            lines.AddRow({QStringLiteral("PRE%1").arg(i), qint64(i + 1), QStringLiteral("PRE%1-%2").arg(i).arg(l),
                          QStringLiteral("商品")});
    lines.Finish();
    t.Commit();
}

// SQLite in a temporary folder, or a PostgreSQL database of its own (nullptr without VELMORA_TEST_PG).
inline std::unique_ptr<TBackend> Open(bool postgres, const QString &name, const QString &shopKind, const QString &sellerNick)
{
    auto b = std::make_unique<TBackend>();
    if (postgres) {
        const QString env = qEnvironmentVariable("VELMORA_TEST_PG");
        if (env.isEmpty())
            return nullptr;
        b->Settings = TDbConnectionSettings::FromPgKeywords(env);
        b->Settings.DatabaseName = QStringLiteral("velmora_%1_%2").arg(name).arg(QCoreApplication::applicationPid());
        TSqlApi().CreateDataBase(b->Settings);
        b->Created = true;
    } else {
        b->Settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
        b->Settings.SqliteFile = b->Dir.filePath(QStringLiteral("bench.db"));
    }
    b->Connection = std::make_unique<TDbConnection>();
    b->Connection->Open(b->Settings);
    TTableSchemaFile source(TTableSchemaFile::ShippedDefinitions());
    TSchemaUpgrade(*b->Connection).MyChuShiHua(source);
    Preload(*b->Connection, shopKind, sellerNick);
    return b;
}

inline void Close(std::unique_ptr<TBackend> &b)
{
    b->Connection.reset();
    if (b->Created) {
        TSqlApi().DeleteDataBaseCon(b->Settings);
        TSqlApi().DeleteDataBaseAndFile(b->Settings);
    }
    b.reset();
}

inline void StorePath(TDbConnection &c, const std::vector<IOrderItemPtr> &orders)
{
    TOrderStore store(&c);
    for (size_t p = 0; p < orders.size(); p += PageSize)
        store.StorePage({orders.begin() + p, orders.begin() + std::min(orders.size(), p + PageSize)});
}

// The trade insert and the line inserts alone, same pages.
inline void BareInserts(TDbConnection &c, const std::vector<IOrderItemPtr> &orders)
{
    TTradeApi trades(&c);
    TOrderApi lines(&c);
    qint64 group = Preloaded + 1;
    for (size_t p = 0; p < orders.size(); p += PageSize) {
        TDbTransaction t(c);
        for (size_t i = p; i < std::min(orders.size(), p + PageSize); ++i) {
            IOrderItem &o = *orders[i];
            TTradeRecord row = TOrderStore::TradeRecordOf(o);
            row.XuHao = group++;
            trades.Insert(row, TOrderStore::DownloadedValuesOf(o), o.GetMaskedValues(), o.GetSearchValues());
            for (const TOrderLineRecord &line : TOrderStore::LinesOf(o, row.XuHao))
                lines.Insert(line);
        }
        t.Commit();
    }
}

// With VELMORA_BENCH_DUMP set to a folder: the rows the last run left in the order tables, each value
// with the type the database gave it, into <folder>/<benchmark>.txt, to compare the stored rows of two
// builds: <folder>/<program>-<backend>-<n>.txt for the n-th benchmark of the program run on that backend.
// The preloaded orders, keys numbered by the database and the time of the insert are left out.
inline void DumpRows(TDbConnection &c, const QString &program)
{
    const QString folder = qEnvironmentVariable("VELMORA_BENCH_DUMP");
    if (folder.isEmpty())
        return;
    static std::map<QString, int> runs;
    const QString backend = c.Dialect().IsSqlite() ? QStringLiteral("sqlite") : QStringLiteral("postgres");
    const int n = ++runs[backend];
    QDir().mkpath(folder);
    QFile out(QDir(folder).filePath(QStringLiteral("%1-%2-%3.txt").arg(program, backend).arg(n)));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    const std::pair<const char *, const char *> tables[] = {
        {"top_trade", "WHERE top_tid NOT LIKE 'PRE%' ORDER BY top_tid"},
        {"top_order", "WHERE top_tid NOT LIKE 'PRE%' ORDER BY top_tid, top_oid"},
        {"top_attrs", "ORDER BY src_table, src_key, type_id"}};
    for (const auto &[table, rest] : tables) {
        TAqApi q(c);
        q.SetSql(QStringLiteral("SELECT * FROM %1 %2").arg(QLatin1String(table), QLatin1String(rest))).Open();
        const QStringList names = q.Data().FieldNames();
        for (; !q.Eof(); q.Next()) {
            QStringList fields;
            for (int i = 0; i < names.size(); ++i) {
                if (names[i] == QLatin1String(table) + QStringLiteral("_id") || names[i] == QLatin1String("id") ||
                    names[i] == QLatin1String("top_synchro_time"))
                    continue;
                const QVariant v = q.Data().Field(i).Value();
                fields << names[i] + u'=' + (v.isNull() ? QStringLiteral("NULL") : QString::fromLatin1(v.typeName()) + u':' + v.toString());
            }
            out.write((QLatin1String(table) + u' ' + fields.join(u'|') + u'\n').toUtf8());
        }
    }
}

// One run per iteration on a fresh database of the backend: forget() before each run, outside the timing;
// orders/s counts `orders` a run. Without VELMORA_TEST_PG the PostgreSQL case is skipped.
template <class TRun, class TForget>
void RunOnBackend(benchmark::State &state, bool postgres, const QString &name, const QString &shopKind,
                  const QString &sellerNick, int orders, TRun run, TForget forget)
{
    std::unique_ptr<TBackend> b = Open(postgres, name, shopKind, sellerNick);
    if (!b) {
        state.SkipWithError("VELMORA_TEST_PG is not set");
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        forget(*b->Connection);
        state.ResumeTiming();
        run(*b->Connection);
    }
    state.counters["orders/s"] = benchmark::Counter(double(orders) * double(state.iterations()), benchmark::Counter::kIsRate);
    DumpRows(*b->Connection, name);
    Close(b);
}

} // namespace StoreBench
