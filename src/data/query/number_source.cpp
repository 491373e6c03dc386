#include "data/query/number_source.h"

#include "data/query/aq_api.h"

#include <algorithm>

TNumberSource::TNumberSource(TDbConnection &connection, QString name, QString table, QString column)
    : FConnection(connection), FName(std::move(name)), FTable(std::move(table)), FColumn(std::move(column))
{
}

TNumberSource::TNumberSource(TDbConnection &connection, QString name, QString table, QString column, qint64 base,
                             qint64 span)
    : TNumberSource(connection, std::move(name), std::move(table), std::move(column))
{
    FBase = base;
    FSpan = span;
}

TNumberSource::~TNumberSource() = default;

void TNumberSource::Prepare()
{
    if (FPrepared)
        return;
    const TSqlDialect &dialect = FConnection.Dialect();
    if (dialect.HasSequences() && !Exists()) {
        // Creating it waits for any transaction that created it and is still open; the schema set-up
        // creates the program's sequences, so this is only for a database set up before they existed.
        try {
            TAqApi(FConnection).SetSql(dialect.CreateSequenceSql(FName)).ExecSql();
        } catch (const EDatabaseError &) {
            // Two clients creating it at the same moment: one of them wins, and inside a transaction
            // PostgreSQL leaves nothing to go on with, so the caller's transaction repeats.
            if (FConnection.InTransaction())
                throw;
        }
    }
    if (dialect.HasSequences() && FSpan > 0) {
        // The sequence counts from the range's base: it catches up with the range's greatest number.
        TAqApi(FConnection)
            .SetSql(QStringLiteral("SELECT COUNT(nextval('%1')) FROM generate_series(1, (SELECT COALESCE(MAX(%3),:base) - :base "
                                   "FROM %2 WHERE %3 > :base AND %3 < :top) - (SELECT CASE WHEN is_called THEN last_value ELSE "
                                   "last_value - 1 END FROM %1))")
                        .arg(FName, TSqlDialect::QuoteIdentifier(FTable), TSqlDialect::QuoteIdentifier(FColumn)))
            .Bind(":base", FBase)
            .Bind(":top", FBase + FSpan)
            .Open();
    } else if (dialect.HasSequences()) {
        TAqApi(FConnection).SetSql(dialect.SequenceCatchUpSql(FName, FTable, FColumn)).Open();
    }
    FPrepared = true;
}

bool TNumberSource::Exists()
{
    TAqApi q(FConnection);
    q.SetSql(FConnection.Dialect().SequenceExistsSql(FName)).Open();
    return !q.Eof();
}

qint64 TNumberSource::Next()
{
    return Take(1).front();
}

std::vector<qint64> TNumberSource::Take(int count)
{
    count = std::max(count, 1);
    Prepare();
    const TSqlDialect &dialect = FConnection.Dialect();
    if (!FTake) {
        FTake = std::make_unique<TAqApi>(FConnection);
        if (dialect.HasSequences()) {
            FTake->SetSql(dialect.NextNumbersSql(FName));
        } else {
            // One statement, so no two connections read the same counter: the counter moves past the
            // column's greatest number and on by count, and the statement answers where it stopped.
            const QString greatest =
                FSpan > 0 ? QStringLiteral("(COALESCE((SELECT MAX(%2) FROM %1 WHERE %2 > :base AND %2 < :top),:base) - :base)")
                                .arg(TSqlDialect::QuoteIdentifier(FTable), TSqlDialect::QuoteIdentifier(FColumn))
                          : QStringLiteral("COALESCE((SELECT MAX(%2) FROM %1),0)")
                                .arg(TSqlDialect::QuoteIdentifier(FTable), TSqlDialect::QuoteIdentifier(FColumn));
            FTake->SetSql(QStringLiteral("INSERT INTO top_attrs (src_table,src_key,type_id,val) VALUES (:group,:name,0,"
                                         "CAST(%1 + :count AS TEXT)) ON CONFLICT (src_table,src_key,type_id) DO UPDATE SET "
                                         "val = CAST(%2 + :count AS TEXT) RETURNING CAST(val AS BIGINT)")
                              .arg(greatest, dialect.Greatest(QStringLiteral("CAST(top_attrs.val AS BIGINT)"), greatest)));
        }
    }
    std::vector<qint64> numbers;
    numbers.reserve(count);
    if (dialect.HasSequences()) {
        FTake->Bind(":count", count).Open();
        for (; !FTake->Eof(); FTake->Next())
            numbers.push_back(FTake->Data().Field(0).AsInt64());
        std::sort(numbers.begin(), numbers.end());
    } else {
        FTake->Bind(":group", QString::fromLatin1(CounterGroup)).Bind(":name", FName).Bind(":count", count);
        if (FSpan > 0)
            FTake->Bind(":base", FBase).Bind(":top", FBase + FSpan);
        FTake->Open();
        const qint64 last = FTake->Data().Field(0).AsInt64();
        for (qint64 n = last - count + 1; n <= last; ++n)
            numbers.push_back(n);
    }
    if (numbers.empty() || (FSpan > 0 && numbers.back() >= FSpan))
        throw EDatabaseError(QStringLiteral("无法取得新的编号 %1").arg(FName));
    if (FSpan > 0)
        for (qint64 &n : numbers)
            n += FBase;
    return numbers;
}
