/*
 * Tests the TSqlApi operations that create tables, drop column defaults, remove unlisted tables
 * and columns, and reconcile indexes from a JSON list. MakeTables builds a known schema through
 * the upgrade code and closes the fixture's connection; the operations then receive only the
 * settings. The helpers open a connection of their own and read the definitions back, so each
 * check sees what is stored in the database.
 */
#include "data/schema/sql_api.h"

#include "data/query/aq_api.h"
#include "data/schema/schema_upgrade.h"
#include "data/schema/table_defs.h"
#include "db_test.h"
#include "schema_test_support.h"

#include <gtest/gtest.h>

namespace {

class SqlApiSchemaTest : public DbTest {
protected:
    // top_a (x, y indexed by ix_top_a_y) and top_b (z), as the definitions give them, one row each.
    void MakeTables()
    {
        UpgradeTo(Db(), DefinitionsDocument({{"top_a", "x", "int", 4}, {"top_a", "y", "nvarchar", 40}, {"top_b", "z", "int", 4}},
                                            {{"top_a", "ix_top_a_y", "INDEX", "y"}}));
        Exec(QStringLiteral("INSERT INTO top_a (x, y) VALUES (1, '一')"));
        Exec(QStringLiteral("INSERT INTO top_b (z) VALUES (2)"));
        Dm().MyCloseCon();  // the operations work on connections of their own
    }
    // Reads the definitions anew on each call, so a result taken before an operation does not
    // reflect it and must be fetched again.
    TTableDefs Local()
    {
        auto c = OpenConnection();
        return TSchemaUpgrade(*c).ReadLocalDefinitions();
    }
    // Column names in definition order, lower-cased so that expected lists do not depend on how
    // the database reports case.
    QStringList Columns(const QString &table)
    {
        QStringList names;
        // Held in a variable for the loop's sake: before C++23, a range-for does not keep alive a
        // temporary inside its range expression.
        TTableDefs local = Local();
        for (const TTableField &f : local.TableDef(table).Fields())
            names << f.Name.toLower();
        return names;
    }
    QStringList Indexes(const QString &table)
    {
        QStringList names;
        TTableDefs local = Local();
        for (const TTableIndex &i : local.TableDef(table).Indexes())
            names << i.Name;
        // Sorted because the order in which a database reports its indexes carries no meaning;
        // expected lists are written alphabetically.
        names.sort();
        return names;
    }
    int Count(const QString &table)
    {
        auto c = OpenConnection();
        TAqApi q(*c);
        // A table name cannot be a bound parameter, so it is joined to the text. Callers pass
        // fixed literals.
        q.SetSql(QStringLiteral("SELECT count(*) FROM ") + table).Open();
        return q.Data().Field(0).AsInteger();
    }
    TSqlApi Api;
};
VELMORA_DB_TEST_SUITE(SqlApiSchemaTest);

TEST_P(SqlApiSchemaTest, TablesAndColumnsAreFoundAndATableIsCreatedWithItsKey)
{
    MakeTables();
    EXPECT_TRUE(Api.CheckTableExist(QStringLiteral("top_a"), Settings()));
    // Lookup ignores case, and a missing table answers false rather than throwing, also when a
    // column of it is asked for.
    EXPECT_TRUE(Api.CheckTableExist(QStringLiteral("TOP_A"), Settings()));
    EXPECT_FALSE(Api.CheckTableExist(QStringLiteral("top_new"), Settings()));
    EXPECT_TRUE(Api.CheckTableFieldExist(QStringLiteral("top_a"), QStringLiteral("y"), Settings()));
    EXPECT_FALSE(Api.CheckTableFieldExist(QStringLiteral("top_a"), QStringLiteral("z"), Settings()));
    EXPECT_FALSE(Api.CheckTableFieldExist(QStringLiteral("top_new"), QStringLiteral("x"), Settings()));

    Api.CreateTable(QStringLiteral("top_new"), Settings());
    // The key's name is the table's name plus "_id", the same rule that gives top_a_id elsewhere.
    EXPECT_TRUE(Api.CheckTableFieldExist(QStringLiteral("top_new"), QStringLiteral("top_new_id"), Settings()));
    EXPECT_THROW(Api.CreateTable(QStringLiteral("top_x(a int); DROP TABLE top_a; --"), Settings()), ESchemaError);
    EXPECT_TRUE(Api.CheckTableExist(QStringLiteral("top_a"), Settings()));
}

// Removes the defaults and then shows both sides: an insert that omits y must fail, and one that
// names every column but the key must work.
TEST_P(SqlApiSchemaTest, ColumnDefaultsAreDroppedAndTheDataAndIndexesStay)
{
    MakeTables();
    Api.DelFieldDefaultYueShu(Settings());
    EXPECT_EQ(Count(QStringLiteral("top_a")), 1);
    EXPECT_EQ(Indexes(QStringLiteral("top_a")), QStringList{QStringLiteral("ix_top_a_y")});
    auto c = OpenConnection();
    TAqApi omit(*c);
    omit.SetSql(QStringLiteral("INSERT INTO top_a (x) VALUES (3)"));
    EXPECT_THROW(omit.ExecSql(), EDatabaseError);  // y has no default any more and is NOT NULL
    TAqApi full(*c);
    full.SetSql(QStringLiteral("INSERT INTO top_a (x, y) VALUES (3, '三')"));
    EXPECT_EQ(full.ExecSql(), 1);
    // The key still numbers new rows (PostgreSQL's sequence also counted the refused one).
    TAqApi key(*c);
    key.SetSql(QStringLiteral("SELECT min(top_a_id), max(top_a_id) FROM top_a")).Open();
    // The first row keeps key 1. The new one gets a higher number, 2 or 3 depending on whether the
    // refused insert used one up.
    EXPECT_EQ(key.Data().Field(0).AsInteger(), 1);
    EXPECT_GT(key.Data().Field(1).AsInteger(), 1);
}

TEST_P(SqlApiSchemaTest, TablesAndColumnsTheListLeavesOutAreDropped)
{
    MakeTables();
    // Inside the raw string the backslash is JSON's own escape, so the parsed field name is x"; --
    // with a real quote in it.
    const QString bad = QStringLiteral(R"([{"top_table_name": "top_a", "top_table_fields": [{"top_field_name": "x\"; --"}]}])");
    EXPECT_THROW(Api.DeleteClientInvalidTableNameAndFieldName(bad, Settings()), ESchemaError);
    // The refused list names only top_a, yet top_b is still there: the names are checked before
    // anything is dropped.
    EXPECT_EQ(Local().Names(), (QStringList{QStringLiteral("top_a"), QStringLiteral("top_b")}));

    Api.DeleteClientInvalidTableNameAndFieldName(
        QStringLiteral(R"([{"top_table_name": "top_a", "top_table_fields": [{"top_field_name": "x"}]}])"), Settings());
    EXPECT_EQ(Local().Names(), QStringList{QStringLiteral("top_a")});
    // The key stays although the list does not mention it. Column y goes, and the index on it goes
    // too.
    EXPECT_EQ(Columns(QStringLiteral("top_a")), (QStringList{QStringLiteral("top_a_id"), QStringLiteral("x")}));
    EXPECT_TRUE(Indexes(QStringLiteral("top_a")).isEmpty());
    EXPECT_EQ(Count(QStringLiteral("top_a")), 1);
}

// Starts with ix_top_a_y and a hand-made idx_keep_b, neither of them in the list. The first must
// go and the second must stay, so being unlisted is not enough for an index to be dropped.
TEST_P(SqlApiSchemaTest, ListedIndexesAreAddedAndUnlistedOnesOfTheSystemDropped)
{
    MakeTables();
    {
        auto c = OpenConnection();
        c->ExecDirect(QStringLiteral("CREATE INDEX idx_keep_b ON top_b (z)"));
    }
    Api.AddDelIndex(QStringLiteral(R"([{"top_table_name": "top_b", "top_index_type": "UNIQUE INDEX",
                                        "top_index_name": "IX_top_b_z", "top_field_list": "z DESC"}])"),
                    Settings());
    EXPECT_TRUE(Indexes(QStringLiteral("top_a")).isEmpty());
    // The name was given as "IX_top_b_z" and is stored in lower case.
    EXPECT_EQ(Indexes(QStringLiteral("top_b")), (QStringList{QStringLiteral("idx_keep_b"), QStringLiteral("ix_top_b_z")}));
    TTableDefs local = Local();
    const TTableIndex *added = local.TableDef(QStringLiteral("top_b")).IndexByName(QStringLiteral("ix_top_b_z"));
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->Unique);
    // value(0) gives a default-constructed column when the list is empty, so a missing column
    // fails the check instead of reading out of range.
    EXPECT_TRUE(added->Columns.value(0).Descending);
    // Run again, nothing changes; a kind other than an index is refused.
    Api.AddDelIndex(QStringLiteral(R"([{"top_table_name": "top_b", "top_index_type": "UNIQUE INDEX",
                                        "top_index_name": "ix_top_b_z", "top_field_list": "z"}])"),
                    Settings());
    // The two are idx_keep_b and ix_top_b_z; the repeated call neither adds a duplicate nor fails
    // on the existing name.
    EXPECT_EQ(Indexes(QStringLiteral("top_b")).size(), 2);
    EXPECT_THROW(Api.AddDelIndex(QStringLiteral(R"([{"top_table_name": "top_b", "top_index_type": "TRIGGER",
                                                     "top_index_name": "ix_top_b_t", "top_field_list": "z"}])"),
                                 Settings()),
                 ESchemaError);
}

} // namespace
