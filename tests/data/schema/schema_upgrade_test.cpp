/*
 * Checks how table and index definitions, given as the server's JSON, are validated, mapped to
 * column types and applied to a local database. Field and Index build single JSON entries, and
 * LoadServerDefinitions turns a paged source into a TTableDefs or throws ESchemaError. The
 * database tests then share one pattern: UpgradeTo brings the database to one document, a second
 * document is applied, and the tables are read back from the database itself. ExpectMatches does
 * that comparison for tests that need the whole schema to agree, and a statement count of 0 shows
 * that nothing was left to change.
 */
#include "data/schema/schema_upgrade.h"

#include "data/query/aq_api.h"
#include "db_test.h"
#include "runtime/log.h"
#include "schema_test_support.h"

#include <gtest/gtest.h>

#include <QSqlQuery>

#include <mutex>

namespace {

// ---- definitions as the server sends them ---------------------------------------------------------

struct DefinitionCase {
    // Also becomes the last part of the generated test name, so it must be unique in its table and
    // hold letters, digits or underscores only.
    const char *name;
    TJson element;
    // Chooses the method under test: AddServerIndex when true, AddServerField when false. The
    // element must have the matching JSON shape.
    bool isIndex;
    bool valid;
};
// GoogleTest finds this overload by argument lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const DefinitionCase &c, std::ostream *os) { *os << c.name; }

// Builds one entry in the form AddServerField reads. The default length serves cases that test
// only names and types; tests that depend on a size pass their own.
TJson Field(const char *table, const char *field, const char *type, int length = 100)
{
    TJson e = TJson::Object();
    e.Add(QStringLiteral("tableName"), TJson(table));
    e.Add(QStringLiteral("fieldName"), TJson(field));
    e.Add(QStringLiteral("fieldType"), TJson(type));
    e.Add(QStringLiteral("fieldLength"), TJson(length));
    return e;
}
// Builds one entry in the form AddServerIndex reads. The fields argument is a comma-separated list
// in which a column may be followed by DESC, as in "top_tid, top_xuhao DESC".
TJson Index(const char *table, const char *name, const char *kind, const char *fields)
{
    TJson e = TJson::Object();
    e.Add(QStringLiteral("tableName"), TJson(table));
    e.Add(QStringLiteral("indexName"), TJson(name));
    e.Add(QStringLiteral("indexType"), TJson(kind));
    e.Add(QStringLiteral("fieldList"), TJson(fields));
    return e;
}

// Each refused row breaks one rule and is otherwise well formed, so a failure points to that rule.
// The TooLong name is the letter a plus 63 digits, 64 characters in all, one more than PostgreSQL
// keeps of an identifier by default. Index rows may name only top_tid and top_xuhao, the columns
// the test adds beforehand.
const DefinitionCase kDefinitionCases[] = {
    {"PlainField", Field("top_trade", "top_tid", "varchar"), false, true},
    {"MixedCaseField", Field("Top_Trade", "Top_Tid", "NVarChar"), false, true},
    {"TableWithSemicolon", Field("top_trade;drop table top_shop", "top_tid", "varchar"), false, false},
    {"FieldWithBracket", Field("top_trade", "top_tid]", "varchar"), false, false},
    {"FieldWithQuote", Field("top_trade", "a\"b", "varchar"), false, false},
    {"FieldWithBlank", Field("top_trade", "top tid", "varchar"), false, false},
    {"LeadingDigit", Field("top_trade", "1col", "varchar"), false, false},
    {"EmptyName", Field("top_trade", "", "varchar"), false, false},
    {"TooLong", Field("top_trade", "a123456789012345678901234567890123456789012345678901234567890123", "int"), false,
     false},
    {"ChineseName", Field("top_trade", "订单", "varchar"), false, false},
    {"UnknownType", Field("top_trade", "top_tid", "varchar(50) default 1"), false, false},
    {"PlainIndex", Index("top_trade", "ix_tid", "UNIQUE INDEX", "top_tid"), true, true},
    {"NonClusteredIndex", Index("top_trade", "ix_tid", "NONCLUSTERED INDEX", "top_tid, top_xuhao DESC"), true, true},
    {"IndexKindInjection", Index("top_trade", "ix_tid", "INDEX x ON top_shop (a); DROP", "top_tid"), true, false},
    {"IndexFieldExpression", Index("top_trade", "ix_tid", "INDEX", "lower(top_tid)"), true, false},
    {"IndexFieldTwoWords", Index("top_trade", "ix_tid", "INDEX", "top_tid DESC NULLS"), true, false},
    {"IndexNameInjection", Index("top_trade", "ix\" ON x", "INDEX", "top_tid"), true, false},
};

class ServerDefinitionTest : public testing::TestWithParam<DefinitionCase> {};

// Adds one case on top of a small valid table and expects either acceptance or ESchemaError.
// PlainField and MixedCaseField name a column that is already there, so they also show that a
// repeated field does not throw.
TEST_P(ServerDefinitionTest, AcceptsOnlyPlainNamesKnownTypesAndIndexKinds)
{
    const DefinitionCase &c = GetParam();
    TTableDefs defs;
    // A table needs a column before an index on it can be checked.
    defs.AddServerField(Field("top_trade", "top_tid", "varchar"));
    // The NonClusteredIndex case lists this column second; without it that valid index would be
    // refused for a missing column.
    defs.AddServerField(Field("top_trade", "top_xuhao", "int"));
    // Wrapped in a lambda so that the same call can be handed to both the no-throw and the throw
    // assertion.
    auto add = [&] { c.isIndex ? defs.AddServerIndex(c.element) : defs.AddServerField(c.element); };
    if (c.valid) {
        ASSERT_NO_THROW(add());
        // Covers MixedCaseField: "Top_Trade" must be held as "top_trade", because later lookups
        // and comparisons go by the lower-case name.
        for (const QString &name : defs.Names())
            EXPECT_EQ(name, name.toLower());
    } else {
        // The exact exception type matters: another exception type would fail the case as well.
        EXPECT_THROW(add(), ESchemaError);
    }
}
INSTANTIATE_TEST_SUITE_P(Table, ServerDefinitionTest, testing::ValuesIn(kDefinitionCases),
                         [](const auto &i) { return std::string(i.param.name); });

// Counts the pages asked for.
class CountingSource : public TTableSchemaFile {
public:
    using TTableSchemaFile::TTableSchemaFile;
    TJson GetTableSchemas(int pageNo, int pageSize) override
    {
        // Counted before forwarding, so a request that returns an empty page counts too. The
        // ExactlyTwoFullPages case depends on that.
        ++FieldPages;
        return TTableSchemaFile::GetTableSchemas(pageNo, pageSize);
    }
    TJson GetTableIndexes(int pageNo, int pageSize) override
    {
        ++IndexPages;
        return TTableSchemaFile::GetTableIndexes(pageNo, pageSize);
    }
    int FieldPages = 0;
    int IndexPages = 0;
};

// The expected page count follows from the stop rule: loading ends at the first page with fewer
// than 100 entries. 150 fields arrive as 100 and 50, so two requests; 200 arrive as 100, 100 and
// 0, so three.
struct PagingCase {
    const char *name;
    int fields;
    int expectedPages;
};
void PrintTo(const PagingCase &c, std::ostream *os) { *os << c.name; }
const PagingCase kPagingCases[] = {
    {"OnePartPage", 7, 1},
    {"ExactlyOneFullPage", 100, 2},  // "hasNext" false, but a full page asks once more
    {"TwoPages", 150, 2},
    {"ExactlyTwoFullPages", 200, 3},
};
class DefinitionPagingTest : public testing::TestWithParam<PagingCase> {};

// Generates a single table with the wanted number of columns, c0, c1 and so on, and loads it
// through the counting source.
TEST_P(DefinitionPagingTest, FetchesPagesOfOneHundredUntilAPartPage)
{
    TJson document = DefinitionsDocument({});
    // A reference into the document, so entries added to it appear in the document the source is
    // built from. The source is made only after the list is full.
    TJson &list = document.ForcePath(QStringLiteral("upgradeTableList"));
    for (int i = 0; i < GetParam().fields; ++i)
        list.Add(Field("top_wide", QStringLiteral("c%1").arg(i).toUtf8().constData(), "int", 4));
    CountingSource source(document);
    const TTableDefs defs = TSchemaUpgrade::LoadServerDefinitions(source);
    EXPECT_EQ(source.FieldPages, GetParam().expectedPages);
    // No index is listed, so the first index page is already a part page and ends that loop. Field
    // and index pages are fetched independently.
    EXPECT_EQ(source.IndexPages, 1);
    // Shows that the rows of all pages arrive. The count covers the listed fields only; the
    // table's own key column is not part of it.
    EXPECT_EQ(defs.FieldCount(), GetParam().fields);
}
INSTANTIATE_TEST_SUITE_P(Table, DefinitionPagingTest, testing::ValuesIn(kPagingCases),
                         [](const auto &i) { return std::string(i.param.name); });

// The table has column a while the index wants b. The error comes from loading alone, which takes
// no database connection, so nothing can have been altered by then.
TEST(ServerDefinitions, AnIndexOnAColumnTheTableLacksIsRefusedBeforeAnyChange)
{
    TTableSchemaFile source(DefinitionsDocument({{"top_t", "a", "int", 4}}, {{"top_t", "ix_t_b", "INDEX", "b"}}));
    EXPECT_THROW(TSchemaUpgrade::LoadServerDefinitions(source), ESchemaError);
}

// Guards the shipped definitions against lost tables, key indexes and columns. It reads the
// document only; applying it to a database is tested further down.
TEST(ServerDefinitions, TheShippedFileHoldsEveryTableOfTheTableApisAndItsKeyIndexes)
{
    TTableSchemaFile source(ShippedDocument());
    const TTableDefs defs = TSchemaUpgrade::LoadServerDefinitions(source);
    for (const char *table : {"top_area", "top_crm_trade", "top_delay_trade", "top_export_excel", "top_illegal_word",
                              "top_invoice_template", "top_item", "top_item_house", "top_item_inlog",
                              "top_item_intemp", "top_item_kind", "top_item_outlog", "top_item_outtemp",
                              "top_item_sku", "top_item_supply", "top_logistics_company", "top_logistics_partner",
                              "top_order", "top_purchase_order", "top_purchase_template", "top_sale_template",
                              "top_shop", "top_sms_task", "top_trade", "top_trade_rate", "top_trouble_trade",
                              "top_user", "top_physical_key", "top_exception_word", "top_wlb_add", "top_package",
                              "top_log", "top_attrs", "top_consumer"})
        EXPECT_TRUE(defs.Contains(QString::fromLatin1(table))) << table;
    const TTableDef *trade = defs.Find(QStringLiteral("top_trade"));
    // Find gives a null pointer for an unknown table, so the test stops here before the pointer is
    // used.
    ASSERT_TRUE(trade);
    const TTableIndex *tid = trade->IndexByName(QStringLiteral("ix_top_trade_tid"));
    ASSERT_TRUE(tid);
    // Uniqueness is part of the requirement: a plain index of the same name would not keep
    // duplicate top_tid values out.
    EXPECT_TRUE(tid->Unique);
    const TTableIndex *attrs = defs.Find(QStringLiteral("top_attrs"))->IndexByName(QStringLiteral("ix_top_attrs_key"));
    ASSERT_TRUE(attrs);
    EXPECT_TRUE(attrs->Unique);
    // Uniqueness applies to the combination of three columns, so losing one of them would make the
    // key reject rows that are allowed today.
    EXPECT_EQ(attrs->Columns.size(), 3);
    // Selectable tables carry both selection columns.
    for (const char *table : {"top_trade", "top_area", "top_item", "top_item_sku", "top_shop", "top_logistics_partner"}) {
        const TTableDef *def = defs.Find(QString::fromLatin1(table));
        EXPECT_TRUE(def->FieldByName(QStringLiteral("top_xuanzhong"))) << table;
        EXPECT_TRUE(def->FieldByName(QStringLiteral("top_lock_uid"))) << table;
    }
    // Money columns are decimals.
    for (const char *column : {"top_payment", "top_post_fee", "top_express_agency_fee"})
        EXPECT_EQ(trade->FieldByName(QString::fromLatin1(column))->Type, QStringLiteral("decimal")) << column;
}

// ---- the type mapping -----------------------------------------------------------------------------

struct TUpgradeTypeCase {
    const char *name;
    const char *type;
    // A size in bytes, not characters. nvarchar and nchar use two bytes a character, so 100
    // becomes varchar(50), while varchar keeps 30 as 30. For nvarchar, -1 stands for the unlimited
    // form and gives text; for float, 4 and 8 choose single or double precision.
    int length;
    const char *sqlite;
    const char *postgres;
    // The SQL text of the default, quotes included, as it would stand in a column definition.
    const char *defaultLiteral;
};
void PrintTo(const TUpgradeTypeCase &c, std::ostream *os) { *os << c.name; }
const TUpgradeTypeCase kUpgradeTypeCases[] = {
    {"NVarCharHalvesItsLength", "nvarchar", 100, "varchar(50)", "character varying(50)", "''"},
    {"NCharHalvesItsLength", "nchar", 20, "varchar(10)", "character varying(10)", "''"},
    {"VarCharKeepsItsLength", "varchar", 30, "varchar(30)", "character varying(30)", "''"},
    {"NVarCharMaxIsText", "nvarchar", -1, "text", "text", "''"},
    {"NText", "ntext", 16, "text", "text", "''"},
    {"DecimalKeepsFourPlaces", "decimal", 9, "decimal(18,4)", "numeric(18,4)", "0"},
    {"NumericKeepsFourPlaces", "numeric", 5, "decimal(18,4)", "numeric(18,4)", "0"},
    {"MoneyKeepsFourPlaces", "money", 8, "decimal(18,4)", "numeric(18,4)", "0"},
    {"Float24", "float", 4, "real", "real", "0"},
    {"Float53", "float", 8, "double", "double precision", "0"},
    {"BitIsSmallInteger", "bit", 1, "smallint", "smallint", "0"},
    {"Int", "int", 4, "integer", "integer", "0"},
    {"BigInt", "bigint", 8, "bigint", "bigint", "0"},
    {"DateTime", "datetime", 8, "datetime", "timestamp without time zone", "'1899-12-30 00:00:00'"},
    {"Date", "date", 3, "date", "date", "'1899-12-30'"},
    {"VarBinary", "varbinary", 100, "blob", "bytea", "X''"},
};
class SchemaTypeTest : public testing::TestWithParam<TUpgradeTypeCase> {};

// Needs no database: the mapper is built from the dialect alone, so both dialects are checked in
// one run.
TEST_P(SchemaTypeTest, MapsTheServerTypeForEachDatabase)
{
    const TUpgradeTypeCase &c = GetParam();
    const TTableField field{QStringLiteral("c"), QString::fromLatin1(c.type), c.length, 0};
    EXPECT_EQ(TSchemaTypes(TDbDialect::Sqlite).ColumnType(field), QString::fromLatin1(c.sqlite));
    EXPECT_EQ(TSchemaTypes(TDbDialect::Postgres).ColumnType(field), QString::fromLatin1(c.postgres));
    // Default literals are compared for SQLite only; the X'' form for binary columns is SQLite's
    // notation for an empty blob.
    EXPECT_EQ(TSchemaTypes(TDbDialect::Sqlite).DefaultLiteral(field), QString::fromLatin1(c.defaultLiteral));
}
INSTANTIATE_TEST_SUITE_P(Table, SchemaTypeTest, testing::ValuesIn(kUpgradeTypeCases),
                         [](const auto &i) { return std::string(i.param.name); });

// ---- upgrades on both databases --------------------------------------------------------------------

// The local definitions agree with the server's: every table, column type, key and index.
void ExpectMatches(TDbConnection &db, const TJson &document)
{
    TTableSchemaFile source(document);
    const TTableDefs server = TSchemaUpgrade::LoadServerDefinitions(source);
    TSchemaUpgrade upgrade(db);
    const TTableDefs local = upgrade.ReadLocalDefinitions();
    // The local side holds the database's own type names, so each server type must first be mapped
    // for the dialect of this connection.
    const TSchemaTypes types(db.Dialect().Kind());
    for (const QString &name : server.Names()) {
        const TTableDef *s = server.Find(name);
        const TTableDef *l = local.Find(name);
        ASSERT_TRUE(l) << name.toStdString();
        // The key column belongs to every table even when the server's list does not mention it,
        // so it is looked up separately.
        ASSERT_TRUE(l->FieldByName(s->KeyName())) << name.toStdString();
        // Starts at 1 for the key, which the loop skips if the server lists it. A server table
        // with a, b and c therefore needs four local columns.
        int fields = 1;
        for (const TTableField &field : s->Fields()) {
            if (field.Name == s->KeyName())
                continue;
            ++fields;
            const TTableField *lf = l->FieldByName(field.Name);
            ASSERT_TRUE(lf) << (name + u'.' + field.Name).toStdString();
            EXPECT_EQ(lf->Type, types.ColumnType(field)) << (name + u'.' + field.Name).toStdString();
        }
        // The lookups above find missing columns; this count finds extra ones, such as a column
        // that should have been dropped.
        EXPECT_EQ(l->Fields().size(), fields) << name.toStdString();
        EXPECT_EQ(l->Indexes().size(), s->Indexes().size()) << name.toStdString();
        for (const TTableIndex &index : s->Indexes()) {
            const TTableIndex *li = l->IndexByName(index.Name);
            ASSERT_TRUE(li) << index.Name.toStdString();
            // A matching name is not enough, since an index may keep its name while its columns or
            // its uniqueness change.
            EXPECT_TRUE(li->SameAs(index)) << index.Name.toStdString();
        }
    }
}

// Returns the first column of the first row, or an invalid QVariant when the query gives no rows.
// The COUNT queries used here always give one row.
QVariant Value(TDbConnection &db, const QString &sql)
{
    TAqApi q(db);
    q.SetSql(sql).Open();
    return q.RecordCount() ? q.Data().Value(0, 0) : QVariant();
}

// Reads the table names from the database on each call, so the result shows what is really there
// and not what an earlier upgrade object remembers.
QStringList Tables(TDbConnection &db)
{
    TSchemaUpgrade upgrade(db);
    return upgrade.ReadLocalDefinitions().Names();
}

class SchemaUpgradeTest : public DbTest {};
VELMORA_DB_TEST_SUITE(SchemaUpgradeTest);

TEST_P(SchemaUpgradeTest, AnEmptyDatabaseGetsEveryTableKeyAndIndexAndASecondRunChangesNothing)
{
    const TJson shipped = ShippedDocument();
    // UpgradeTo returns the number of statements it ran, so an empty database must give a large
    // number.
    EXPECT_GT(UpgradeTo(Db(), shipped), 35);
    ExpectMatches(Db(), shipped);
    // Zero is a strict check: any type, default or index that reads back differently from how it
    // was written would cause a needless statement on every start.
    EXPECT_EQ(UpgradeTo(Db(), shipped), 0);
}

// Leaves out nearly every column, so the insert succeeds only if the created columns carry usable
// defaults and the key numbers itself.
TEST_P(SchemaUpgradeTest, InsertsThatOmitColumnsGetTheirDefaultsAndMoneyKeepsFourDecimals)
{
    UpgradeTo(Db(), ShippedDocument());
    TAqApi insert(Db());
    insert.SetSql(QStringLiteral("INSERT INTO top_trade (top_tid, top_payment) VALUES (:tid, :pay)"))
        .Bind(QStringLiteral(":tid"), QStringLiteral("9007199254740993123"))
        .Bind(QStringLiteral(":pay"), Currency::Parse(QStringLiteral("12345.6789")));
    insert.ExecSql();
    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT top_trade_id, top_payment, top_post_fee, top_lock_uid, top_xuanzhong, "
                            "top_seller_memo, top_day_no FROM top_trade"))
        .Open();
    ASSERT_EQ(q.RecordCount(), 1);
    EXPECT_GT(q.FieldByName(QStringLiteral("top_trade_id")).AsInt64(), 0);
    // Compared as Currency with all four decimals in use, so a rounded or shortened value would
    // fail.
    EXPECT_EQ(q.FieldByName(QStringLiteral("top_payment")).AsCurrency(), Currency::Parse(QStringLiteral("12345.6789")));
    EXPECT_EQ(q.FieldByName(QStringLiteral("top_post_fee")).AsCurrency(), Currency());
    EXPECT_EQ(q.FieldByName(QStringLiteral("top_lock_uid")).AsString(), QString());
    // An empty QString compares equal to "", so the line above cannot tell an empty text from
    // null; this one shows that the default is really ''.
    EXPECT_FALSE(q.FieldByName(QStringLiteral("top_lock_uid")).IsNull());
    EXPECT_EQ(q.FieldByName(QStringLiteral("top_xuanzhong")).AsInteger(), 0);
    EXPECT_EQ(q.FieldByName(QStringLiteral("top_day_no")).AsInt64(), 0);
}

// A table top_t (a nvarchar(20), b int, c decimal) with one row, then upgraded to other definitions.
struct ColumnCase {
    const char *name;
    // The complete column list after the change, not just the difference. A column left out of it
    // is one the upgrade must drop.
    std::vector<TFieldRow> after;
    std::vector<const char *> gone;  // columns that must no longer exist
};
void PrintTo(const ColumnCase &c, std::ostream *os) { *os << c.name; }

// Every case starts from a nvarchar 40, b int and c decimal. WidenedColumn takes a from 40 to 400
// bytes, that is from 20 to 200 characters.
const ColumnCase kColumnCases[] = {
    {"AddedColumn", {{"top_t", "a", "nvarchar", 40}, {"top_t", "b", "int", 4}, {"top_t", "c", "decimal", 9},
                     {"top_t", "d", "datetime", 8}, {"top_t", "e", "nvarchar", 20}}, {}},
    {"WidenedColumn", {{"top_t", "a", "nvarchar", 400}, {"top_t", "b", "int", 4}, {"top_t", "c", "decimal", 9}}, {}},
    {"ChangedType", {{"top_t", "a", "nvarchar", 40}, {"top_t", "b", "bigint", 8}, {"top_t", "c", "decimal", 9}}, {}},
    {"RemovedColumn", {{"top_t", "a", "nvarchar", 40}, {"top_t", "c", "decimal", 9}}, {"b"}},
    {"NamesDifferingOnlyInCase", {{"TOP_T", "A", "NVARCHAR", 40}, {"top_t", "B", "int", 4}, {"Top_T", "c", "Decimal", 9}},
     {}},
};

class SchemaColumnTest : public DbCaseTest<ColumnCase> {};
VELMORA_DB_CASE_SUITE(SchemaColumnTest, ColumnCase, kColumnCases);

// Creates the starting table with one row and an index over a and b, upgrades it to the case's
// list, then checks both the schema and the surviving data.
TEST_P(SchemaColumnTest, UpgradesTheColumnAndKeepsTheRow)
{
    const ColumnCase &c = TestCase();
    const TJson before = DefinitionsDocument({{"top_t", "a", "nvarchar", 40}, {"top_t", "b", "int", 4},
                                              {"top_t", "c", "decimal", 9}},
                                             {{"top_t", "ix_top_t_ab", "INDEX", "a,b"}});
    UpgradeTo(Db(), before);
    TAqApi insert(Db());
    insert.SetSql(QStringLiteral("INSERT INTO top_t (a, b, c) VALUES (:a, 7, :c)"))
        .Bind(QStringLiteral(":a"), QStringLiteral("收件人'甲"))
        .Bind(QStringLiteral(":c"), Currency::Parse(QStringLiteral("1.2345")));
    insert.ExecSql();

    TJson after = DefinitionsDocument({});
    TJson &list = after.ForcePath(QStringLiteral("upgradeTableList"));
    for (const TFieldRow &row : c.after)
        list.Add(Field(row.table, row.field, row.type, row.length));
    // The starting index covers a and b. When b goes, the index must leave the new document too,
    // because an index on a column the table lacks is refused on loading.
    const bool keepsB = std::none_of(c.gone.begin(), c.gone.end(), [](const char *g) { return QLatin1String(g) == "b"; });
    if (keepsB)
        after.ForcePath(QStringLiteral("upgradeList")).Add(Index("top_t", "ix_top_t_ab", "INDEX", "a,b"));
    const int statements = UpgradeTo(Db(), after);
    if (QLatin1String(c.name) == "NamesDifferingOnlyInCase") {
        // The server may change the spelling of "top_t" to "TOP_T" at will; names and types are
        // compared without regard to case, so there is nothing to do.
        EXPECT_EQ(statements, 0);
    }
    ExpectMatches(Db(), after);
    EXPECT_EQ(UpgradeTo(Db(), after), 0) << "a second run changes nothing";

    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT * FROM top_t")).Open();
    ASSERT_EQ(q.RecordCount(), 1);
    // The row must keep its key value, not merely its contents, even if the upgrade has to rebuild
    // the table.
    EXPECT_EQ(q.FieldByName(QStringLiteral("top_t_id")).AsInt64(), 1);
    EXPECT_EQ(q.FieldByName(QStringLiteral("a")).AsString(), QStringLiteral("收件人'甲"));
    EXPECT_EQ(q.FieldByName(QStringLiteral("c")).AsCurrency(), Currency::Parse(QStringLiteral("1.2345")));
    for (const char *gone : c.gone)
        EXPECT_FALSE(q.Data().HasField(QString::fromLatin1(gone))) << gone;
    if (keepsB) {
        EXPECT_EQ(q.FieldByName(QStringLiteral("b")).AsInt64(), 7);
    }
    // An added column is usable by inserts that leave it out.
    TAqApi more(Db());
    more.SetSql(QStringLiteral("INSERT INTO top_t (a) VALUES ('x')")).ExecSql();
    if (QLatin1String(c.name) == "WidenedColumn") {
        TAqApi wide(Db());
        // 150 characters exceed the old limit of 20 but fit the new one of 200. PostgreSQL
        // enforces the length, so the insert fails there if the column was not widened; SQLite
        // does not enforce it.
        wide.SetSql(QStringLiteral("INSERT INTO top_t (a) VALUES (:a)")).Bind(QStringLiteral(":a"), QString(150, u'长'));
        EXPECT_NO_THROW(wide.ExecSql());
    }
}

// Goes through the full cycle for one table: created with data, dropped when unlisted, then listed
// again.
TEST_P(SchemaUpgradeTest, ATableTheServerNoLongerListsIsDroppedWithItsData)
{
    UpgradeTo(Db(), DefinitionsDocument({{"top_t", "a", "int", 4}, {"top_old", "v", "nvarchar", 20}},
                                        {{"top_old", "ix_top_old_v", "INDEX", "v"}}));
    Exec(QStringLiteral("INSERT INTO top_old (v) VALUES ('gone')"));
    TTableSchemaFile source(DefinitionsDocument({{"top_t", "a", "int", 4}}));
    // Uses the upgrade object directly instead of UpgradeTo, because the list of dropped tables is
    // read from it afterwards.
    TSchemaUpgrade upgrade(Db());
    upgrade.MyChuShiHua(source);
    EXPECT_EQ(upgrade.Dropped(), QStringList{QStringLiteral("top_old")});
    EXPECT_EQ(Tables(Db()), QStringList{QStringLiteral("top_t")});

    EXPECT_EQ(UpgradeTo(Db(), DefinitionsDocument({{"top_t", "a", "int", 4}})), 0);
    // Listed again, the table is made anew, empty, its index name free again.
    UpgradeTo(Db(), DefinitionsDocument({{"top_t", "a", "int", 4}, {"top_old", "v", "nvarchar", 20}},
                                        {{"top_old", "ix_top_old_v", "INDEX", "v"}}));
    EXPECT_TRUE(Tables(Db()).contains(QStringLiteral("top_old")));
    // A count of 0 shows that the earlier row did not come back with the table.
    EXPECT_EQ(Value(Db(), QStringLiteral("SELECT COUNT(*) FROM top_old")).toInt(), 0);
}

// What the progress view shows, in order: its title and each hint with its position.
class TRecordingProgressView : public TPlainProgressView {
public:
    void SetCaption(const QString &title) override { Steps << QStringLiteral("title:") + title; }
    void SetHint(const QString &text) override { Steps << text; }
    // Attaches the position to the latest hint, giving entries like "text@50". A title or hint
    // must come first, since last() needs a non-empty list.
    void SetProgress(int position) override { Steps.last() += QStringLiteral("@%1").arg(position); }
    QStringList Steps;
};

TEST_P(SchemaUpgradeTest, ShowsEachTableAndItsIndexesOnTheProgressView)
{
    TTableSchemaFile source(DefinitionsDocument({{"top_a", "x", "int", 4}, {"top_b", "y", "int", 4}}));
    auto view = std::make_shared<TRecordingProgressView>();
    TSchemaUpgrade upgrade(Db());
    upgrade.MyChuShiHua(source, view);
    // Positions are percentages: with two tables the first check stands at 0, the second at 50 and
    // the closing cleanup at 100. Index hints set no position, so they carry no "@" part. Any
    // change to the texts or their order must be repeated here.
    EXPECT_EQ(view->Steps, (QStringList{"title:更新数据库", "正在连接数据库准备更新……@0", "title:正在检查数据库完整性",
                                        "正在获取需要更新的内容……@0", "正在清理未使用的数据表……@0",
                                        "正在检查表 top_a ……@0", "正在检查表 top_a 的索引……",
                                        "正在检查表 top_b ……@50", "正在检查表 top_b 的索引……",
                                        "正在清理未使用的数据表……@100"}));
}

TEST_P(SchemaUpgradeTest, BadServerNamesChangeNothing)
{
    UpgradeTo(Db(), DefinitionsDocument({{"top_t", "a", "int", 4}}));
    TJson bad = DefinitionsDocument({{"top_t", "a", "int", 4}});
    // The bad entry follows a valid one, so the test would notice if good entries were applied
    // while the rest were still being read.
    bad.ForcePath(QStringLiteral("upgradeTableList")).Add(Field("top_x\"; DROP TABLE top_t; --", "a", "int", 4));
    TTableSchemaFile source(bad);
    TSchemaUpgrade upgrade(Db());
    EXPECT_THROW(upgrade.MyChuShiHua(source), ESchemaError);
    // All definitions are checked before the first statement runs, so a refusal leaves the count
    // at zero.
    EXPECT_EQ(upgrade.StatementCount(), 0);
    EXPECT_TRUE(Tables(Db()).contains(QStringLiteral("top_t")));
}

TEST_P(SchemaUpgradeTest, AnIndexWhoseColumnsOrKindChangedIsMadeAgain)
{
    // Deduced as an initializer_list of TFieldRow; its elements live as long as this variable,
    // which lets both documents use them.
    const auto fields = {TFieldRow{"top_t", "a", "int", 4}, TFieldRow{"top_t", "b", "int", 4}};
    UpgradeTo(Db(), DefinitionsDocument(fields, {{"top_t", "ix_top_t_a", "INDEX", "a"}, {"top_t", "ix_top_t_b", "INDEX", "b"}}));
    const TJson changed = DefinitionsDocument(
        fields, {{"top_t", "ix_top_t_a", "INDEX", "a, b DESC"}, {"top_t", "ix_top_t_b", "UNIQUE INDEX", "b"}});
    // One index gains a column and the other becomes unique. The columns stay as they are, so no
    // further statements are expected.
    EXPECT_EQ(UpgradeTo(Db(), changed), 4);  // two drops, two creates
    ExpectMatches(Db(), changed);
    // An index the server dropped goes.
    UpgradeTo(Db(), DefinitionsDocument(fields, {{"top_t", "ix_top_t_a", "INDEX", "a, b DESC"}}));
    TSchemaUpgrade upgrade(Db());
    EXPECT_EQ(upgrade.ReadLocalDefinitions().Find(QStringLiteral("top_t"))->Indexes().size(), 1);
}

// Column n could be added without trouble, but the unique index fails on the two rows with a = 1.
// Both changes belong to one table and are undone together.
TEST_P(SchemaUpgradeTest, AFailingStatementRollsBackItsTableAndReachesTheCaller)
{
    UpgradeTo(Db(), DefinitionsDocument({{"top_t", "a", "int", 4}}));
    Exec(QStringLiteral("INSERT INTO top_t (a) VALUES (1)"));
    Exec(QStringLiteral("INSERT INTO top_t (a) VALUES (1)"));
    // A new column and a unique index the rows break: neither stays.
    const TJson changed = DefinitionsDocument({{"top_t", "a", "int", 4}, {"top_t", "n", "int", 4}},
                                              {{"top_t", "ix_top_t_a", "UNIQUE INDEX", "a"}});
    EXPECT_THROW(UpgradeTo(Db(), changed), EDatabaseError);
    TSchemaUpgrade upgrade(Db());
    // Kept in a variable because Find returns a pointer into it; a temporary would be gone before
    // the checks below.
    const auto definitions = upgrade.ReadLocalDefinitions();
    const TTableDef *local = definitions.Find(QStringLiteral("top_t"));
    ASSERT_TRUE(local);
    EXPECT_FALSE(local->FieldByName(QStringLiteral("n")));
    EXPECT_EQ(Value(Db(), QStringLiteral("SELECT COUNT(*) FROM top_t")).toInt(), 2);
}

} // namespace
