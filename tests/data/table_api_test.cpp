/*
 * Exercises row selection on real database connections: a row counts as selected by a user when
 * its lock column names that user and its select bit is set. MakeSelectionTables builds the tables
 * and seeds the orders, the tests act through TMyTableXuanZhongApi, and Holders or a direct query
 * reads back what the tables hold. SetUserId has to come before a selecting or releasing call,
 * because an empty user takes nothing. Many tests open a second connection to play another PC, and
 * the deadlock and racing tests put it on a thread of its own. Pure text helpers, such as
 * StripOrderBy and HolderOf, are checked without a database.
 */
#include "data/table_api.h"

#include "data/query/database_provider.h"
#include "data/grids/grid_query.h"

#include "db_test.h"
#include "schema_test_support.h"
#include "test_clocks.h"

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <QTimer>

#include <atomic>
#include <barrier>
#include <chrono>
#include <future>
#include <thread>

namespace {

// Converts each enum value to its table name and back, so a value added without a matching name,
// or two values sharing one name, fails here.
TEST(TableNames, EveryValueNamesItsTableAndBack)
{
    // The loop below casts plain integers to the enum, which relies on the values running from 0
    // to 31 without gaps. A new table needs this number raised.
    EXPECT_EQ(TableNameEnumCount, 32);
    EXPECT_EQ(TableNameToString(TTableNameEnum::top_area), QStringLiteral("top_area"));
    EXPECT_EQ(TableNameToString(TTableNameEnum::top_trade), QStringLiteral("top_trade"));
    EXPECT_EQ(TableNameToString(TTableNameEnum::top_log), QStringLiteral("top_log"));
    for (int i = 0; i < TableNameEnumCount; ++i) {
        // Left without an initial value, so the lookup has to be asserted before the variable is
        // read.
        TTableNameEnum back;
        ASSERT_TRUE(TableNameFromString(TableNameToString(TTableNameEnum(i)), &back));
        EXPECT_EQ(int(back), i);
    }
    TTableNameEnum none;
    // The lookup is case sensitive: the upper-case spelling of an existing table is refused.
    EXPECT_FALSE(TableNameFromString(QStringLiteral("TOP_TRADE"), &none));
}

// One statement and the text StripOrderBy must leave of it. The strings are UTF-8, since some
// cases hold Chinese text or the full-width blank U+3000.
struct StripCase {
    const char *name;
    const char *sql;
    const char *expected;
};
// GoogleTest finds this overload by argument lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const StripCase &c, std::ostream *os) { *os << c.name; }
// The cut begins at the word ORDER, so the blank or line break before it stays, which is why
// several expected texts end in white space. An ORDER BY that decides which rows come back has to
// survive: with TOP 100 or a closing LIMIT, dropping it would select other rows. A LIMIT inside a
// subquery that precedes the ORDER BY does not count as such.
const StripCase kStripCases[] = {
    {"TrailingOrderBy", "SELECT * FROM top_trade ORDER BY top_xuhao DESC", "SELECT * FROM top_trade "},
    {"LowerCase", "select * from top_trade where a=1 order   by top_xuhao", "select * from top_trade where a=1 "},
    {"LineBreaks", "SELECT * FROM top_trade\r\nORDER\r\nBY top_xuhao", "SELECT * FROM top_trade\r\n"},
    {"FullWidthBlank", "SELECT * FROM top_trade\u3000ORDER\u3000BY top_xuhao", "SELECT * FROM top_trade\u3000"},
    {"TopQueryKeepsItsOrder", "  SELECT TOP 100 * FROM top_trade ORDER BY top_xuhao DESC",
     "  SELECT TOP 100 * FROM top_trade ORDER BY top_xuhao DESC"},
    {"LastOrderByIsCut", "SELECT * FROM (SELECT * FROM t ORDER BY a) x ORDER BY b",
     "SELECT * FROM (SELECT * FROM t ORDER BY a) x "},
    {"NoOrderBy", "SELECT * FROM top_trade WHERE top_status='x'", "SELECT * FROM top_trade WHERE top_status='x'"},
    {"OrderedWordIsNotAClause", "SELECT * FROM top_trade WHERE top_border_by = 1",
     "SELECT * FROM top_trade WHERE top_border_by = 1"},
    // The grids' own statements, with the dialect's row limit in place of TOP.
    {"PrintTabIsCut",
     "SELECT *,'__reserved__' as top_notify FROM top_trade WHERE top_print_logistics_status = 0 AND top_status = "
     "'WAIT_SELLER_SEND_GOODS' AND top_exception_status = 0  ORDER BY top_xuhao DESC,top_pay_time",
     "SELECT *,'__reserved__' as top_notify FROM top_trade WHERE top_print_logistics_status = 0 AND top_status = "
     "'WAIT_SELLER_SEND_GOODS' AND top_exception_status = 0  "},
    {"AllTabLimitKeepsItsOrder", "SELECT * FROM top_trade ORDER BY top_xuhao DESC LIMIT 3000",
     "SELECT * FROM top_trade ORDER BY top_xuhao DESC LIMIT 3000"},
    {"AllTabFilterLimitKeepsItsOrder",
     "SELECT * FROM top_trade where top_seller_memo like '%急%' ORDER BY top_xuhao DESC\r\nlimit 3000",
     "SELECT * FROM top_trade where top_seller_memo like '%急%' ORDER BY top_xuhao DESC\r\nlimit 3000"},
    {"PageWithOffsetKeepsItsOrder", "SELECT * FROM top_trade ORDER BY top_xuhao DESC LIMIT :rows OFFSET :skip",
     "SELECT * FROM top_trade ORDER BY top_xuhao DESC LIMIT :rows OFFSET :skip"},
    {"LimitOnlyInsideTheFilterIsCut",
     "SELECT * FROM top_trade WHERE top_xuhao IN (SELECT top_xuhao FROM top_order LIMIT 5) ORDER BY top_xuhao DESC",
     "SELECT * FROM top_trade WHERE top_xuhao IN (SELECT top_xuhao FROM top_order LIMIT 5) "},
};
class StripOrderByTest : public testing::TestWithParam<StripCase> {};
TEST_P(StripOrderByTest, CutsOnlyTheTrailingOrderByOfANonTopQuery)
{
    EXPECT_EQ(TMyTableXuanZhongApi::StripOrderBy(QString::fromUtf8(GetParam().sql)),
              QString::fromUtf8(GetParam().expected));
}
// The generator turns the case name into the test name, so names must be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, StripOrderByTest, testing::ValuesIn(kStripCases),
                         [](const auto &i) { return std::string(i.param.name); });

// The selection tables as the definitions give them, six orders in three groups, two items with SKUs.
void MakeSelectionTables(TDbConnection &db)
{
    // All three tables carry the pair top_xuanzhong and top_lock_uid, the select bit and its
    // holder. The width of 50 for the holder is the limit that the HolderOf test checks against.
    UpgradeTo(db, DefinitionsDocument({
                      {"top_trade", "top_xuanzhong", "bit", 1},
                      {"top_trade", "top_xuhao", "int", 4},
                      {"top_trade", "top_tid", "varchar", 50},
                      {"top_trade", "top_seller_memo", "nvarchar", 200},
                      {"top_trade", "top_lock_uid", "varchar", 50},
                      {"top_item", "top_xuanzhong", "bit", 1},
                      {"top_item", "top_outer_iid", "nvarchar", 100},
                      {"top_item", "top_lock_uid", "varchar", 50},
                      {"top_item_sku", "top_xuanzhong", "bit", 1},
                      {"top_item_sku", "top_outer_iid", "nvarchar", 100},
                      {"top_item_sku", "top_lock_uid", "varchar", 50},
                  }));
    // Inserted one by one so that the keys follow the order of insertion; the tests address the
    // orders by keys 1 to 6. (i + 1) / 2 gives orders 1 and 2 group 1, orders 3 and 4 group 2, and
    // orders 5 and 6 group 3.
    for (int i = 1; i <= 6; ++i) {
        TAqApi q(db);
        // The select bit and the holder are left out here, and a row in that state has to read as
        // free.
        q.SetSql(QStringLiteral("INSERT INTO top_trade (top_xuhao, top_tid) VALUES (:x, :tid)"))
            .Bind(QStringLiteral(":x"), (i + 1) / 2)
            .Bind(QStringLiteral(":tid"), QStringLiteral("T%1").arg(i));
        q.ExecSql();
    }
}

// One letter per order in key order: A or B for the holder, "-" for a free row; a held row must be
// selected and a free one not.
QString Holders(TDbConnection &db)
{
    // Shows broken pairs as well: "?" is a selected row without a holder and "!" a held row that
    // is not selected. Any holder other than user-a prints as B, so the result is meaningful only
    // for tests that use user-a and user-b.
    TAqApi q(db);
    q.SetSql(QStringLiteral("SELECT top_lock_uid, top_xuanzhong FROM top_trade ORDER BY top_trade_id")).Open();
    QString holders;
    for (; !q.Eof(); q.Next()) {
        const QString uid = q.FieldByName(QStringLiteral("top_lock_uid")).AsString();
        const bool selected = q.FieldByName(QStringLiteral("top_xuanzhong")).AsInteger() == 1;
        // For example, rows 1 and 2 held by user-a, the rest by user-b and all of them selected
        // give "AABBBB".
        if (uid.isEmpty())
            holders += selected ? u'?' : u'-';
        else
            holders += selected ? (uid == QLatin1String("user-a") ? u'A' : u'B') : u'!';
    }
    return holders;
}

// The shown kinds work through a grid statement, the id kinds through a list of keys, and
// ReleaseAll needs neither.
enum class TStepKind { SelectShown, ReleaseShown, TakeIds, ReleaseIds, ReleaseAll };
struct Step {
    char user;  // 'A' or 'B'
    TStepKind kind;
    int maxGroup;            // the grid shows groups up to this number (shown steps)
    std::vector<qint64> ids;  // the keys (id steps)
    // The number of rows the call must report, which can be smaller than the number of rows it was
    // asked for.
    int changed;
};
// A sequence of calls by two users and the state after the last one, written in the letters of
// Holders.
struct InterleavingCase {
    const char *name;
    std::vector<Step> steps;
    const char *holders;
};
void PrintTo(const InterleavingCase &c, std::ostream *os) { *os << c.name; }

// In SingleRowsByKey, A takes rows 1 and 2. B asks for 2 and 3 and gets only 3, then releases 1, 2
// and 3 and again only 3 changes. B's last call shows all six rows and takes the four free ones, 3
// to 6, which leaves AABBBB.
const InterleavingCase kInterleavings[] = {
    {"FirstTakesAllSecondNone", {{'A', TStepKind::SelectShown, 3, {}, 6}, {'B', TStepKind::SelectShown, 3, {}, 0}},
     "AAAAAA"},
    {"SecondTakesOnlyFreeRows", {{'A', TStepKind::SelectShown, 1, {}, 2}, {'B', TStepKind::SelectShown, 3, {}, 4}},
     "AABBBB"},
    {"ReleaseShownClearsOnlyOwnRows",
     {{'A', TStepKind::SelectShown, 2, {}, 4}, {'B', TStepKind::SelectShown, 3, {}, 2},
      {'A', TStepKind::ReleaseShown, 3, {}, 4}},
     "----BB"},
    {"ReleasingAnotherUsersRowsTouchesNothing",
     {{'A', TStepKind::SelectShown, 3, {}, 6}, {'B', TStepKind::ReleaseShown, 3, {}, 0},
      {'B', TStepKind::ReleaseAll, 0, {}, 0}, {'B', TStepKind::ReleaseIds, 0, {1, 2}, 0}},
     "AAAAAA"},
    {"ReleaseAllClearsOnlyOwnRows",
     {{'A', TStepKind::SelectShown, 1, {}, 2}, {'B', TStepKind::SelectShown, 3, {}, 4},
      {'B', TStepKind::ReleaseAll, 0, {}, 4}},
     "AA----"},
    {"SingleRowsByKey",
     {{'A', TStepKind::TakeIds, 0, {1, 2}, 2}, {'B', TStepKind::TakeIds, 0, {2, 3}, 1},
      {'B', TStepKind::ReleaseIds, 0, {1, 2, 3}, 1}, {'B', TStepKind::SelectShown, 3, {}, 4}},
     "AABBBB"},
    {"SelectingHeldRowsAgainChangesNothing",
     {{'A', TStepKind::SelectShown, 2, {}, 4}, {'A', TStepKind::SelectShown, 2, {}, 0}}, "AAAA--"},
};

class RowSelectionTest : public DbCaseTest<InterleavingCase> {};
VELMORA_DB_CASE_SUITE(RowSelectionTest, InterleavingCase, kInterleavings);

TEST_P(RowSelectionTest, TwoUsersOnTwoConnectionsNeverTakeOrClearEachOthersRows)
{
    MakeSelectionTables(Db());
    // A second connection sees only committed rows, so each call has to commit its work before it
    // returns or the next user's count would be wrong.
    const std::unique_ptr<TDbConnection> second = OpenConnection();
    TMyTableXuanZhongApi a(TTableNameEnum::top_trade, &Db());
    a.SetUserId(QStringLiteral("user-a"));
    TMyTableXuanZhongApi b(TTableNameEnum::top_trade, second.get());
    b.SetUserId(QStringLiteral("user-b"));
    // Has the shape of a real grid statement, with a parameter and a trailing ORDER BY, so the
    // parameter has to be carried along when the selection is built from it.
    const QString grid = QStringLiteral("SELECT * FROM top_trade WHERE top_xuhao <= :max ORDER BY top_xuhao DESC");
    int n = 0;
    for (const Step &step : TestCase().steps) {
        TMyTableXuanZhongApi &api = step.user == 'A' ? a : b;
        // Built for every step, but read only by the two shown kinds.
        const TDbParams shown{{QStringLiteral(":max"), step.maxGroup}};
        const QList<qint64> ids(step.ids.begin(), step.ids.end());
        // No step expects -1, so a step kind that the switch does not handle would fail the check
        // below.
        int changed = -1;
        switch (step.kind) {
        case TStepKind::SelectShown: changed = api.MyXuanZhongShow(true, grid, shown); break;
        case TStepKind::ReleaseShown: changed = api.MyXuanZhongShow(false, grid, shown); break;
        case TStepKind::TakeIds: changed = api.MyXuanZhongByIds(true, ids); break;
        case TStepKind::ReleaseIds: changed = api.MyXuanZhongByIds(false, ids); break;
        case TStepKind::ReleaseAll: changed = api.MyUnXuanZhongAll(); break;
        }
        // An EXPECT rather than an ASSERT, so that the later steps still run and show how far an
        // error spreads. The step number in the message counts from 0.
        EXPECT_EQ(changed, step.changed) << "step " << n;
        ++n;
    }
    EXPECT_EQ(Holders(Db()), QString::fromLatin1(TestCase().holders));
    // Read through both connections: a difference would mean that one of them still holds changes
    // the other cannot see.
    EXPECT_EQ(Holders(*second), QString::fromLatin1(TestCase().holders));
    const QString holders = QString::fromLatin1(TestCase().holders);
    // The expected answer follows from the final letters: in "AA----" user-a still has a selection
    // and user-b has none.
    EXPECT_EQ(a.MyCheckXuanZhongExist(), holders.contains(u'A'));
    EXPECT_EQ(b.MyCheckXuanZhongExist(), holders.contains(u'B'));
}

class TableApiTest : public DbTest {};
VELMORA_DB_TEST_SUITE(TableApiTest);

// A plain TEST, since joining and splitting a holder id needs no database.
TEST(TableApiSessionTest, AHolderIdNamesItsAccountAndClientAndFitsTheColumn)
{
    // The client part is eight characters and the "@" one, which leaves 41 of the 50 for the
    // account; the account of 50 letters is therefore cut to 41 and comes back in that short form.
    // An account may contain "@" itself, so the split is at the last one. An empty account gives
    // an empty holder, not a bare "@12345678", so that nobody signed in stays recognisable.
    const struct {
        QString account, client, holder, account_back;
    } cases[] = {
        {QStringLiteral("velmora"), QStringLiteral("3f2a9c01"), QStringLiteral("velmora@3f2a9c01"), QStringLiteral("velmora")},
        {QStringLiteral("velmora:staff"), QStringLiteral("00000000"), QStringLiteral("velmora:staff@00000000"), QStringLiteral("velmora:staff")},
        {QStringLiteral("a@b.cn"), QStringLiteral("0badcafe"), QStringLiteral("a@b.cn@0badcafe"), QStringLiteral("a@b.cn")},
        {QString(50, u'x'), QStringLiteral("12345678"), QString(41, u'x') + QStringLiteral("@12345678"), QString(41, u'x')},
        {QString(), QStringLiteral("12345678"), QString(), QString()},
    };
    for (const auto &c : cases) {
        const QString holder = TableApiSession::HolderOf(c.account, c.client);
        EXPECT_EQ(holder, c.holder) << c.account.toStdString();
        // A longer id would not fit top_lock_uid, and comparing the stored holder with the user's
        // id depends on both being the same text.
        EXPECT_LE(holder.size(), 50);
        EXPECT_EQ(TableApiSession::AccountOf(holder), c.account_back) << c.account.toStdString();
    }
    // A holder of the older form is its account.
    EXPECT_EQ(TableApiSession::AccountOf(QStringLiteral("velmora")), QStringLiteral("velmora"));
    // Here "home" is no client id of eight characters, so the "@" belongs to the account and
    // nothing is split off.
    EXPECT_EQ(TableApiSession::AccountOf(QStringLiteral("me@home")), QStringLiteral("me@home"));
}

// One account signed in on two PCs: each PC's release, selection and lock test keep to its own rows, and
// the lock message names the account.
TEST_P(TableApiTest, OneAccountOnTwoClientsHoldsTwoSelectionsAndIsNamedInTheLockMessage)
{
    MakeSelectionTables(Db());
    const std::unique_ptr<TDbConnection> second = OpenConnection();
    TMyTableXuanZhongApi first(TTableNameEnum::top_trade, &Db());
    // The two holder ids differ in the last digit alone, so a comparison by account would mix up
    // the two PCs.
    first.SetUserId(TableApiSession::HolderOf(QStringLiteral("velmora"), QStringLiteral("0000000a")));
    TMyTableXuanZhongApi other(TTableNameEnum::top_trade, second.get());
    other.SetUserId(TableApiSession::HolderOf(QStringLiteral("velmora"), QStringLiteral("0000000b")));
    const QString grid = QStringLiteral("SELECT * FROM top_trade WHERE top_xuhao <= :max ORDER BY top_xuhao DESC");
    // Groups 1 and 2 are orders 1 to 4. The other client is then shown all six and can take only
    // orders 5 and 6.
    EXPECT_EQ(first.MyXuanZhongShow(true, grid, {{QStringLiteral(":max"), 2}}), 4);
    EXPECT_EQ(other.MyUnXuanZhongAll(), 0);
    EXPECT_FALSE(other.MyCheckXuanZhongExist());
    EXPECT_EQ(other.MyXuanZhongShow(true, grid, {{QStringLiteral(":max"), 3}}), 2);
    EXPECT_TRUE(first.MyCheckXuanZhongExist());
    // The message leaves out "@0000000a". The same order gives the first client an empty text,
    // because it is the holder itself.
    EXPECT_EQ(other.GetLockInfo(1), QStringLiteral("此订单目前正被【velmora】控制，请稍后再操作！"));
    EXPECT_TRUE(first.GetLockInfo(1).isEmpty());
    // Four rows released here and two deleted below add up to the six orders, so neither client
    // lost a row to the other.
    EXPECT_EQ(first.MyUnXuanZhongAll(), 4);
    EXPECT_EQ(other.MyDeleteByXuanTrue(), 2);
}

// "Select shown" on a grid that shows one page of the orders takes that page, not the whole table.
TEST_P(TableApiTest, SelectingAShownPageTakesOnlyThatPage)
{
    MakeSelectionTables(Db());
    TMyTableXuanZhongApi a(TTableNameEnum::top_trade, &Db());
    a.SetUserId(QStringLiteral("user-a"));
    // Two orders share each group number, so the key is needed as a second sort column; without
    // it, which orders make up a page would be undefined. The sequence is 6, 5, 4, 3, 2, 1.
    const QString ordered = QStringLiteral("SELECT * FROM top_trade ORDER BY top_xuhao DESC, top_trade_id DESC");
    EXPECT_EQ(a.MyXuanZhongShow(true, ordered + Dialect().Limit(2)), 2);
    EXPECT_EQ(Holders(Db()), QStringLiteral("----AA"));
    // The limit and offset come as parameters this time. Skipping orders 6 and 5 leaves 4 and 3
    // for this page.
    EXPECT_EQ(a.MyXuanZhongShow(true, ordered + QStringLiteral(" LIMIT :rows OFFSET :skip"),
                                {{QStringLiteral(":rows"), 2}, {QStringLiteral(":skip"), 2}}),
              2);
    EXPECT_EQ(Holders(Db()), QStringLiteral("--AAAA"));
    // The first three shown are 6, 5 and 4, so order 3 is the one that stays selected.
    EXPECT_EQ(a.MyXuanZhongShow(false, ordered + Dialect().Limit(3)), 3);
    EXPECT_EQ(Holders(Db()), QStringLiteral("--A---"));
}

TEST_P(TableApiTest, ByXuanTrueOperationsTouchOnlyTheRowsTheUserHolds)
{
    MakeSelectionTables(Db());
    const std::unique_ptr<TDbConnection> second = OpenConnection();
    TMyTableXuanZhongApi a(TTableNameEnum::top_trade, &Db());
    a.SetUserId(QStringLiteral("user-a"));
    TMyTableXuanZhongApi b(TTableNameEnum::top_trade, second.get());
    b.SetUserId(QStringLiteral("user-b"));
    // Asserted, because the counts and the list of rows below make sense only from this starting
    // position.
    ASSERT_EQ(a.MyXuanZhongByIds(true, {1, 2}), 2);
    ASSERT_EQ(b.MyXuanZhongByIds(true, {3}), 1);
    // Row 4 is selected but held by nobody (as an older client may leave it): still not touched.
    Exec(QStringLiteral("UPDATE top_trade SET top_xuanzhong = 1 WHERE top_trade_id = 4"));

    EXPECT_EQ(a.MyUpdateByXuanTrue({{QStringLiteral("top_seller_memo"), QStringLiteral("甲的备注")}}), 2);
    EXPECT_EQ(b.MyDeleteByXuanTrue(), 1);
    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT top_trade_id, top_seller_memo FROM top_trade ORDER BY top_trade_id")).Open();
    QStringList rows;
    for (; !q.Eof(); q.Next())
        rows << q.FieldByName(QStringLiteral("top_trade_id")).AsString() + u'='
                    + q.FieldByName(QStringLiteral("top_seller_memo")).AsString();
    // Row 3 is gone through user-b's delete. Row 4 is still there with an empty memo, so the
    // select bit without a holder gave nobody a right to it.
    EXPECT_EQ(rows, (QStringList{"1=甲的备注", "2=甲的备注", "4=", "5=", "6="}));

    // Column names are the table's own, never text from outside.
    EXPECT_THROW(a.MyUpdateByXuanTrue({{QStringLiteral("top_seller_memo = '' --"), QStringLiteral("x")}}), EDatabaseError);
    // The column exists, yet it is refused: an update of the user's own rows must not hand them to
    // somebody else.
    EXPECT_THROW(a.MyUpdateByXuanTrue({{QStringLiteral("top_lock_uid"), QStringLiteral("user-b")}}), EDatabaseError);
    // Without a signed-in user nothing is taken or changed.
    TMyTableXuanZhongApi nobody(TTableNameEnum::top_trade, &Db());
    nobody.SetUserId(QString());
    // Row 5 is free, so the missing user is the only reason for the 0.
    EXPECT_EQ(nobody.MyXuanZhongByIds(true, {5}), 0);
    EXPECT_EQ(nobody.MyDeleteByXuanTrue(), 0);
}

// Another PC edits an item and then its SKU while this one selects the shown items (SKUs first, then items):
// PostgreSQL picks this transaction as the deadlock victim, and it runs again as a whole once the other
// PC's edit is through.
TEST_P(TableApiTest, SelectingItemsRepeatsItsTransactionWhenChosenAsDeadlockVictim)
{
    if (!IsPostgres())
        GTEST_SKIP() << "one SQLite file has one writer at a time: no deadlock between two";
    MakeSelectionTables(Db());
    // The first insert into each table gets key 1, which the other connection's updates name
    // directly.
    Exec(QStringLiteral("INSERT INTO top_item (top_outer_iid) VALUES ('I1')"));
    Exec(QStringLiteral("INSERT INTO top_item (top_outer_iid) VALUES ('I2')"));
    Exec(QStringLiteral("INSERT INTO top_item_sku (top_outer_iid) VALUES ('I1')"));
    Exec(QStringLiteral("INSERT INTO top_item_sku (top_outer_iid) VALUES ('I2')"));
    // PostgreSQL looks for a deadlock once a session has waited this long, and the session that
    // finds it is cancelled. With 100 ms here and 10 s on the other connection, the main one is
    // the victim.
    Exec(QStringLiteral("SET deadlock_timeout = '100ms'"));
    const int mainPid = Dm().SpId();
    // Hand over the two moments the threads have to agree on: the item row is locked, and the
    // other edit has ended.
    std::promise<void> itemLocked, otherDone;
    std::atomic<bool> otherFailed{false};
    std::thread other([&] {
        auto c = OpenConnection();
        c->ExecDirect(QStringLiteral("SET deadlock_timeout = '10s'"));
        try {
            c->BeginTransaction();
            TAqApi item(*c);
            item.SetSql(QStringLiteral("UPDATE top_item SET top_outer_iid = 'I1-edited' WHERE top_item_id = 1")).ExecSql();
            // Signalled only after the update has run, so the row lock is in place before the main
            // thread starts to select.
            itemLocked.set_value();
            // By now the main connection has locked the SKUs and waits for item 1. The SKU update
            // that follows closes the circle; issued earlier, it could simply succeed and no
            // deadlock would arise.
            WaitUntilWaitingForLock(*c, mainPid);
            TAqApi sku(*c);
            sku.SetSql(QStringLiteral("UPDATE top_item_sku SET top_outer_iid = 'I1-edited' WHERE top_item_sku_id = 1")).ExecSql();
            c->Commit();
        } catch (const EDatabaseError &) {
            otherFailed = true;
            c->Rollback();
        }
        // Outside the try block, so the main thread's hook is released after a failed edit too.
        otherDone.set_value();
    });
    itemLocked.get_future().wait();
    // The repeat starts once the other PC's edit is through (else it could race that edit for the SKU row
    // and deadlock once more).
    std::shared_future<void> done = otherDone.get_future().share();
    THookClock clock;
    // The pause before the repeat ends up in this hook. The future is a shared one because
    // std::function needs a callable that can be copied.
    clock.OnSleep = [done] { done.wait(); };
    TClockOverride use(clock);
    TMyTableXuanZhongApi a(TTableNameEnum::top_item, &Db());
    a.SetUserId(QStringLiteral("user-a"));
    int rows = -1;
    EXPECT_NO_THROW(rows = a.MyXuanZhongShow(true, QStringLiteral("SELECT * FROM top_item")));
    other.join();
    EXPECT_FALSE(otherFailed);
    // Counts the two items; the SKUs taken along with them are not part of the result.
    EXPECT_EQ(rows, 2);
    // One sleep means one repeat: the first run was really chosen as the victim, and the second
    // one went through.
    EXPECT_EQ(clock.SleepCount(), 1);
    for (const char *table : {"top_item", "top_item_sku"}) {
        TAqApi q(Db());
        // QString::arg replaces both places of %1, so the sort column becomes top_item_id or
        // top_item_sku_id.
        q.SetSql(QStringLiteral("SELECT top_outer_iid, top_lock_uid FROM %1 ORDER BY %1_id").arg(QLatin1String(table))).Open();
        QStringList found;
        for (; !q.Eof(); q.Next())
            found << q.FieldByName(QStringLiteral("top_outer_iid")).AsString() + u'='
                         + q.FieldByName(QStringLiteral("top_lock_uid")).AsString();
        // The edited code and the holder stand side by side, so the repeated run did not overwrite
        // the other PC's change.
        EXPECT_EQ(found, (QStringList{"I1-edited=user-a", "I2=user-a"})) << table;
    }
}

// The order grid as the data module holds it: refreshing runs its statement again.
TEST_P(TableApiTest, RefreshRunsTheGridStatementAndKeepsTheRecord)
{
    MakeSelectionTables(Db());
    // Adds 54 orders with group numbers 107 to 160, all above the seeded groups, so T60 heads the
    // descending list.
    for (int i = 7; i <= 60; ++i) {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("INSERT INTO top_trade (top_xuhao, top_tid) VALUES (:x, :tid)"))
            .Bind(QStringLiteral(":x"), 100 + i)
            .Bind(QStringLiteral(":tid"), QStringLiteral("T%1").arg(i));
        q.ExecSql();
    }
    TGridQuery *grid = Dm().GridQuery(TTableNameEnum::top_trade);
    ASSERT_NE(grid, nullptr);
    // The log table has no grid in the data module, and asking for one gives a null pointer.
    EXPECT_EQ(Dm().GridQuery(TTableNameEnum::top_log), nullptr);
    TMyTableXuanZhongApi trades(TTableNameEnum::top_trade);
    // Closed and without a statement: the default one, on the first record.
    trades.MyRefreshTable(false);
    EXPECT_EQ(grid->Sql(), QStringLiteral("SELECT * FROM top_trade ORDER BY top_xuhao DESC"));
    EXPECT_EQ(grid->Data().RecordCount(), 60);
    EXPECT_EQ(grid->RecNo(), 1);
    EXPECT_EQ(grid->Data().FieldByName(QStringLiteral("top_tid")).AsString(), QStringLiteral("T60"));

    // A window's filter stays; the requery sees new rows and returns to record 57.
    grid->SetSql(QStringLiteral("SELECT * FROM top_trade WHERE top_xuhao >= :min ORDER BY top_xuhao DESC"),
                 {{QStringLiteral(":min"), 2}});
    // The filter leaves out group 1, so 4 seeded and 54 added orders are listed, 58 in all.
    grid->Open(Db());
    grid->MoveTo(57);
    EXPECT_EQ(grid->RecNo(), 57);
    // Group 1 falls outside the filter and 500 inside it, so the requery finds 59 rows. The new
    // order sorts first and moves the others down by one: what is kept is the record number 57,
    // not the order that stood there.
    Exec(QStringLiteral("INSERT INTO top_trade (top_xuhao, top_tid) VALUES (1, 'T0')"));
    Exec(QStringLiteral("INSERT INTO top_trade (top_xuhao, top_tid) VALUES (500, 'T500')"));
    trades.MyRefreshTable(false);
    EXPECT_EQ(grid->Data().RecordCount(), 59);
    EXPECT_EQ(grid->RecNo(), 57);

    // "Select shown" and the lock check read the grid itself.
    TMyTableXuanZhongApi a(TTableNameEnum::top_trade);
    a.SetUserId(QStringLiteral("user-a"));
    // Without a statement argument the grid's own one is used together with its parameter, hence
    // 59 and not all 62 orders.
    EXPECT_EQ(a.MyXuanZhongShow(true), 59);
    EXPECT_EQ(a.GetLockInfo(), QString());
    TMyTableXuanZhongApi b(TTableNameEnum::top_trade);
    b.SetUserId(QStringLiteral("user-b"));
    EXPECT_EQ(b.GetLockInfo(), QStringLiteral("此订单目前正被【user-a】控制，请稍后再操作！"));

    // With doAll the default statement again, from the top.
    trades.MyRefreshTable(true);
    EXPECT_EQ(grid->Sql(), QStringLiteral("SELECT * FROM top_trade ORDER BY top_xuhao DESC"));
    EXPECT_EQ(grid->Data().RecordCount(), 62);
    EXPECT_EQ(grid->RecNo(), 1);
    grid->Close();
    // Without a key the check needs the grid's current record, and a closed grid has none.
    EXPECT_THROW(b.GetLockInfo(), EDatabaseError);
}

// Releasing all goes through the database workers: the user-interface thread handles its events while it
// waits (here the event that lets the held workers go).
TEST_P(TableApiTest, ReleasingAllRunsOnTheWorkersWhileEventsGoOn)
{
    MakeSelectionTables(Db());
    TMyTableXuanZhongApi a(TTableNameEnum::top_trade);
    a.SetUserId(QStringLiteral("user-a"));
    // Done before the workers are held, since this step only prepares the rows.
    ASSERT_EQ(a.MyXuanZhongByIds(true, {1, 2, 3}), 3);
    TDatabaseProviders::SetRequestsHeld(true);
    bool eventRan = false;
    // The timer can fire only if the releasing call lets events through while it waits. A wait
    // without events would leave the workers held.
    QTimer::singleShot(50, [&] {
        eventRan = true;
        TDatabaseProviders::SetRequestsHeld(false);
    });
    const int released = a.MyUnXuanZhongAll();
    // Lets the workers go even if the timer never ran, so that the hold does not carry over into
    // later tests.
    TDatabaseProviders::SetRequestsHeld(false);
    EXPECT_TRUE(eventRan);
    EXPECT_EQ(released, 3);
    EXPECT_EQ(Holders(Db()), QStringLiteral("------"));
}

TEST_P(TableApiTest, SelectingShownItemsTakesTheirFreeSkusAndReleasingDropsEveryOneTheUserHolds)
{
    MakeSelectionTables(Db());
    Exec(QStringLiteral("INSERT INTO top_item (top_outer_iid) VALUES ('I1')"));
    Exec(QStringLiteral("INSERT INTO top_item (top_outer_iid) VALUES ('I2')"));
    Exec(QStringLiteral("INSERT INTO top_item_sku (top_outer_iid) VALUES ('I1')"));
    // This SKU belongs to an item that is shown later, but user-b holds it, so neither the
    // selecting nor the releasing may change it.
    Exec(QStringLiteral("INSERT INTO top_item_sku (top_outer_iid, top_lock_uid, top_xuanzhong) VALUES ('I2', 'user-b', 1)"));
    Exec(QStringLiteral("INSERT INTO top_item_sku (top_outer_iid) VALUES ('I9')"));
    TMyTableXuanZhongApi a(TTableNameEnum::top_item, &Db());
    a.SetUserId(QStringLiteral("user-a"));
    // The result counts the one item; the SKU taken with the same outer code is checked
    // separately.
    EXPECT_EQ(a.MyXuanZhongShow(true, QStringLiteral("SELECT * FROM top_item WHERE top_outer_iid = 'I1'")), 1);
    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT top_lock_uid FROM top_item_sku ORDER BY top_item_sku_id")).Open();
    QStringList holders;
    for (; !q.Eof(); q.Next())
        holders << q.FieldByName(QStringLiteral("top_lock_uid")).AsString();
    // The SKU of an item the grid does not show stays free.
    EXPECT_EQ(holders, (QStringList{"user-a", "user-b", ""}));
    // Gives user-a a SKU that no listed item leads to. Releasing has to find it by its holder, not
    // through the items shown.
    Exec(QStringLiteral("UPDATE top_item_sku SET top_lock_uid = 'user-a', top_xuanzhong = 1 WHERE top_outer_iid = 'I9'"));
    EXPECT_EQ(a.MyXuanZhongShow(false, QStringLiteral("SELECT * FROM top_item")), 1);
    // Opening again runs the statement set above once more, so the list must be emptied first.
    q.Open();
    holders.clear();
    for (; !q.Eof(); q.Next())
        holders << q.FieldByName(QStringLiteral("top_lock_uid")).AsString();
    EXPECT_EQ(holders, (QStringList{"", "user-b", ""}));
}

TEST_P(TableApiTest, LockInfoNamesTheHolderOrTheDeletedRow)
{
    MakeSelectionTables(Db());
    TMyTableXuanZhongApi a(TTableNameEnum::top_trade, &Db());
    a.SetUserId(QStringLiteral("user-a"));
    // Both users share one connection here, so the lock is told apart by user id alone.
    TMyTableXuanZhongApi b(TTableNameEnum::top_trade, &Db());
    b.SetUserId(QStringLiteral("user-b"));
    a.MyXuanZhongByIds(true, {1});
    EXPECT_EQ(a.GetLockInfo(1), QString());
    // A free row gives the same empty answer as a row held by the user.
    EXPECT_EQ(a.GetLockInfo(2), QString());
    EXPECT_EQ(b.GetLockInfo(1), QStringLiteral("此订单目前正被【user-a】控制，请稍后再操作！"));
    Exec(QStringLiteral("DELETE FROM top_trade WHERE top_trade_id = 2"));
    EXPECT_EQ(b.GetLockInfo(2), QStringLiteral("此订单已被其它用户删除，无法操作！"));
    TMyTableXuanZhongApi item(TTableNameEnum::top_item, &Db());
    item.SetUserId(QStringLiteral("user-b"));
    // Key 99 never existed and is reported like a deleted row. The wording follows the table: an
    // item here, an order above.
    EXPECT_EQ(item.GetLockInfo(99), QStringLiteral("此商品已被其它用户删除，无法操作！"));
}

TEST_P(TableApiTest, ClearTableDeletesEveryRow)
{
    MakeSelectionTables(Db());
    TMyTableComnApi trades(TTableNameEnum::top_trade, &Db());
    trades.MyClearTable();
    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT COUNT(*) AS n FROM top_trade")).Open();
    EXPECT_EQ(q.FieldByName(QStringLiteral("n")).AsInteger(), 0);
}

TEST_P(TableApiTest, TwoUsersRacingForTheSameRowsLeaveEachWithOneHolder)
{
    MakeSelectionTables(Db());
    const TDbConnectionSettings settings = Settings();
    constexpr int Rounds = 8;
    // Both threads pass it twice a round. The first meeting starts the two selections together,
    // after both releases of the round before; the second keeps a release from freeing rows that
    // the other thread could still take, which would push the sum above six.
    std::barrier start(2);
    std::atomic<int> taken[Rounds] = {};
    std::atomic<int> failures{0};
    // Each thread works on a connection of its own, opened from the copied settings.
    auto user = [&](const QString &id) {
        TDbConnection connection;
        try {
            connection.Open(settings);
        } catch (const EDatabaseError &) {
            // Counted without leaving the function: a thread that returned early would keep the
            // other one waiting at the barrier for ever.
            ++failures;
        }
        TMyTableXuanZhongApi api(TTableNameEnum::top_trade, &connection);
        api.SetUserId(id);
        for (int round = 0; round < Rounds; ++round) {
            start.arrive_and_wait();
            try {
                // Both threads add to the same counter, so it has to be atomic. It ends as the sum
                // of what the two users got.
                taken[round] += api.MyXuanZhongShow(true, QStringLiteral("SELECT * FROM top_trade"));
            } catch (const EDatabaseError &) {
                ++failures;
            }
            start.arrive_and_wait();
            try {
                api.MyUnXuanZhongAll();
            } catch (const EDatabaseError &) {
                ++failures;
            }
        }
    };
    std::thread first(user, QStringLiteral("user-a"));
    std::thread secondUser(user, QStringLiteral("user-b"));
    first.join();
    secondUser.join();
    EXPECT_EQ(failures.load(), 0);
    // Six in each round, however the rows were split: a smaller sum would mean a free row nobody
    // got, a larger one a row counted for both users.
    for (int round = 0; round < Rounds; ++round)
        EXPECT_EQ(taken[round].load(), 6) << "round " << round;
    EXPECT_EQ(Holders(Db()), QStringLiteral("------"));
}

} // namespace
