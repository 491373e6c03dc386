// The forward reader of a statement's rows: every value as the database writes it as text, NULL apart,
// in the statement's order; a failing statement raises as the query layer does, inside a transaction too.
#include "db_test.h"

#include "data/connection/db_error.h"
#include "data/query/row_reader.h"

#include <string>

namespace {

class RowReaderTest : public DbTest {};
VELMORA_DB_TEST_SUITE(RowReaderTest);

} // namespace

TEST_P(RowReaderTest, ReadsEveryValueAsTextAndNullApart)
{
    Exec(QStringLiteral("CREATE TABLE t_rows (id INTEGER PRIMARY KEY, nick VARCHAR(40), n SMALLINT)"));
    Exec(QStringLiteral("INSERT INTO t_rows (id, nick, n) VALUES (1, '买家甲', 0), (2, '', NULL), (3, NULL, -7)"));
    std::vector<std::string> seen;
    const int rows = TRowReader::Read(Db(), QStringLiteral("SELECT id, nick, n FROM t_rows ORDER BY id"),
                                      [&](const std::vector<TRowReader::TCell> &cells) {
                                          std::string row;
                                          for (const TRowReader::TCell &cell : cells)
                                              row += (cell.Null ? std::string("NULL") : "'" + std::string(cell.Text) + "'") + " ";
                                          seen.push_back(row);
                                      });
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(seen, (std::vector<std::string>{"'1' '买家甲' '0' ", "'2' '' NULL ", "'3' NULL '-7' "}));
}

TEST_P(RowReaderTest, AFailingStatementRaises)
{
    const auto read = [&] { TRowReader::Read(Db(), QStringLiteral("SELECT nope FROM t_missing"), [](const auto &) {}); };
    EXPECT_THROW(read(), EDatabaseError);
    TDbTransaction transaction(Db());
    EXPECT_THROW(read(), EDatabaseError);
    EXPECT_THROW(TRowReader::Read(Db(), QStringLiteral("SELECT 1; SELECT 2"), [](const auto &) {}), EDatabaseError) << "one statement at a time";
}
