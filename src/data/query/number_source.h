// number_source.h — numbers handed out once across connections and PCs for a column whose new rows take
// "the greatest number plus one" (group numbers, the shops' polling order): PostgreSQL draws them from a
// sequence, SQLite from a counter row in top_attrs written in one statement; either way a number is past
// every number the column holds and every number handed out before.
#pragma once

#include <QString>

#include <memory>
#include <vector>

class TAqApi;
class TDbConnection;

class TNumberSource {
public:
    // name: the sequence (PostgreSQL) or the counter row's key (SQLite); table and column: what the
    // numbers must stay past.
    TNumberSource(TDbConnection &connection, QString name, QString table, QString column);
    // Numbers inside one range only, base + 1 up to base + span - 1 (a day's numbers, say), past every
    // number the column holds inside that range; the sequence or counter counts from base.
    TNumberSource(TDbConnection &connection, QString name, QString table, QString column, qint64 base, qint64 span);
    ~TNumberSource();
    TNumberSource(const TNumberSource &) = delete;
    TNumberSource &operator=(const TNumberSource &) = delete;

    // Sets up the sequence and moves it past the column's greatest number. Best run outside a
    // transaction (a rolled-back one takes the set-up with it); Next and Take run it when it has not run.
    void Prepare();
    qint64 Next();
    // count fresh numbers, smallest first. A number drawn and never used is only a gap. Inside a
    // transaction that rolls back, SQLite's numbers go back with it (and so do the rows that took them).
    std::vector<qint64> Take(int count);

    // The counter rows' group in top_attrs ("src_table").
    static constexpr const char *CounterGroup = "sysconsts";

private:
    bool Exists();

    TDbConnection &FConnection;
    QString FName;
    QString FTable;
    QString FColumn;
    bool FPrepared = false;
    qint64 FBase = 0;
    qint64 FSpan = 0;  // 0: no range
    std::unique_ptr<TAqApi> FTake;
};
