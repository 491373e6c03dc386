// db_test.h — the fixture every data-layer test runs on: once on a temporary SQLite file and once on a fresh
// PostgreSQL database of its own (VELMORA_TEST_PG names the server; without it that run is skipped).
#pragma once

#include "data/client_dm.h"
#include "data/connection/db_connection.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <ostream>
#include <tuple>

enum class TTestBackend { Sqlite, Postgres };
inline const char *BackendName(TTestBackend b) { return b == TTestBackend::Sqlite ? "Sqlite" : "Postgres"; }
inline void PrintTo(TTestBackend b, std::ostream *os) { *os << BackendName(b); }

class DbTestBase : public testing::Test {
protected:
    // Opens the data module's main connection on a new database of the backend (or skips).
    void OpenBackend(TTestBackend backend);
    void TearDown() override;

    TTestBackend Backend() const { return FBackend; }
    bool IsPostgres() const { return FBackend == TTestBackend::Postgres; }
    const TSqlDialect &Dialect() const { return TSqlDialect::Of(FSettings.Dialect()); }
    const TDbConnectionSettings &Settings() const { return FSettings; }
    TfrmClientDm &Dm() { return *FDm; }
    TDbConnection &Db() { return FDm->MainConnection(); }
    // A further connection to the same database, for the calling thread.
    std::unique_ptr<TDbConnection> OpenConnection() const;
    // Runs statements on the main connection (table set-up).
    void Exec(const QString &sql);
    // PostgreSQL: returns once the server process pid waits for a lock (asked on connection).
    static void WaitUntilWaitingForLock(TDbConnection &connection, int pid);
    // Lets every signal handler raised so far run to its end (GUI-thread ones included).
    static void DrainWorkers();

    // The server named by VELMORA_TEST_PG, for a database of the given name; false when absent.
    static bool PostgresServer(TDbConnectionSettings &settings);

private:
    TTestBackend FBackend = TTestBackend::Sqlite;
    TDbConnectionSettings FSettings;
    QTemporaryDir FDir;
    std::unique_ptr<TfrmClientDm> FDm;
    bool FCreatedPg = false;
};

// A test run on both backends.
class DbTest : public DbTestBase, public testing::WithParamInterface<TTestBackend> {
protected:
    void SetUp() override { OpenBackend(GetParam()); }
};
#define VELMORA_DB_TEST_SUITE(Suite)                                                                   \
    INSTANTIATE_TEST_SUITE_P(Db, Suite, testing::Values(TTestBackend::Sqlite, TTestBackend::Postgres), \
                             [](const testing::TestParamInfo<TTestBackend> &i) { return std::string(BackendName(i.param)); })

// A table of cases run on both backends: Case needs a `name` member.
template <class Case>
class DbCaseTest : public DbTestBase, public testing::WithParamInterface<std::tuple<TTestBackend, Case>> {
protected:
    void SetUp() override { OpenBackend(std::get<0>(this->GetParam())); }
    const Case &TestCase() const { return std::get<1>(this->GetParam()); }
};
template <class Case>
std::string DbCaseName(const testing::TestParamInfo<std::tuple<TTestBackend, Case>> &i)
{
    return std::string(BackendName(std::get<0>(i.param))) + "_" + std::get<1>(i.param).name;
}
#define VELMORA_DB_CASE_SUITE(Suite, CaseType, cases)                                                         \
    INSTANTIATE_TEST_SUITE_P(Db, Suite,                                                                       \
                             testing::Combine(testing::Values(TTestBackend::Sqlite, TTestBackend::Postgres), \
                                              testing::ValuesIn(cases)),                                     \
                             DbCaseName<CaseType>)

// A database test on the schema of the shipped table definitions.
class ShippedDbTest : public DbTest {
protected:
    void SetUp() override;
};
