// Ticking orders across PCs (two users on two connections of one database), the release that runs on
// the database workers, the capped list, the courier groups of the to-print tab and the basic filter's
// statement, on both backends over the shipped schema.
#include "data/grids/grid_query.h"
#include "data/query/database_provider.h"
#include "data/trades/basic_filter.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_order_api.h"
#include "data/trades/trade_views.h"
#include "platform/model/shop_exception.h"

#include <QTimer>

#include <atomic>
#include <limits>
#include <barrier>
#include <thread>

#include "db_test.h"
#include "schema_test_support.h"

namespace {

// Defaults describe a paid fixed-price order that is neither printed nor flagged as an exception,
// so a case names just the fields that set it apart. The designated initializers used throughout
// have to follow the declaration order here, so inserting or moving a field can stop existing
// cases from compiling.
struct TSelRow {
    QString Tid{};
    // Orders that share this value form one parcel; A1 and A2 of the filter tests both carry 10.
    qint64 Group = 0;
    QString Nick = QStringLiteral("s1");
    QString Kind = QStringLiteral("Top");
    QString Flag = QStringLiteral("0");
    QString Company{};
    QString Type = QStringLiteral("fixed");
    QString State{};
    double Payment = 0;
    double PostFee = 0;
    QString Memo{};
    QString Message{};
    QString PayTime = QStringLiteral("2026-12-17 10:00:00");
    bool Printed = false;
    bool Exception = false;
};

// Turns the short test row into an insertable order. The one Tid serves as both order id and
// source id, and the status is fixed to waiting for shipment, so a test needing another status has
// to update the table afterwards.
TTradeInsertRow SelRow(const TSelRow &r)
{
    TTradeInsertRow row;
    row.Row.Tid = row.Row.SourceTid = r.Tid;
    row.Row.XuHao = r.Group;
    row.Row.SellerNick = r.Nick;
    row.Row.ShopKind = r.Kind;
    row.Row.SellerFlag = r.Flag;
    row.Row.CompanyName = r.Company;
    row.Row.Type = r.Type;
    row.Row.ReceiverState = r.State;
    row.Row.Payment = Currency::FromDouble(r.Payment);
    row.Row.PostFee = Currency::FromDouble(r.PostFee);
    row.Row.SellerMemo = r.Memo;
    row.Row.BuyerMessage = r.Message;
    row.Row.PayTime = TDateTime::Parse(r.PayTime);
    row.Row.PrintLogisticsStatus = r.Printed;
    row.Row.ExceptionStatus = r.Exception;
    row.Row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
    return row;
}

// Adds one goods line straight to top_order. The group must equal the Group of its order, because
// nothing here looks it up. The line id is tid + title, so a second line with the same title in
// one order would repeat the id.
void SelLine(TDbConnection &db, const QString &tid, qint64 group, const QString &title, const QString &sku, int num)
{
    TAqApi(db)
        .SetSql("INSERT INTO top_order (top_tid,top_xuhao,top_oid,top_title,top_sku_properties_name,top_num,top_status) "
                "VALUES (:t,:g,:o,:title,:sku,:n,'WAIT_SELLER_SEND_GOODS')")
        .Bind(":t", tid)
        .Bind(":g", group)
        .Bind(":o", tid + title)
        .Bind(":title", title)
        .Bind(":sku", sku)
        .Bind(":n", num)
        .ExecSql();
}

class TradeSelectionTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // A skip raised in the base SetUp returns from that function alone, so it has to be
        // checked here before the database is used.
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        a.SetUserId(QStringLiteral("user-a"));
    }
    // count plain to-print orders T1 … Tn, one parcel each.
    void Many(int count)
    {
        std::vector<TTradeInsertRow> rows;
        // Each batch goes in under a transaction of its own, and the last one is flushed by i ==
        // count: 1200 orders would give 500, 500 and 200. With exactly 500 both conditions meet in
        // a single flush, and a count of 0 inserts nothing.
        for (int i = 1; i <= count; ++i) {
            rows.push_back(SelRow({.Tid = QStringLiteral("T%1").arg(i), .Group = i}));
            if (rows.size() == 500 || i == count) {
                TDbTransaction transaction(Db());
                a.InsertRows(rows, true);
                transaction.Commit();
                rows.clear();
            }
        }
    }
    // "A", "B" or "-" per order in key order.
    QString Holders()
    {
        TAqApi q(Db());
        // The order by key makes the nth character stand for trade id n, which is how the expected
        // strings in the tests are read.
        q.SetSql("SELECT top_lock_uid, top_xuanzhong FROM top_trade ORDER BY top_trade_id").Open();
        QString out;
        for (; !q.Eof(); q.Next()) {
            const QString uid = q.FieldByName("top_lock_uid").AsString();
            const bool ticked = q.FieldByName("top_xuanzhong").AsInteger() == 1;
            // Holder and tick have to change together. A tick without a holder shows as '?' and a
            // holder without a tick as '!', so a half-done update fails the comparison instead of
            // passing for a free or held row. Any holder other than user-a reads as 'B', so this
            // suits tests with two users.
            if (uid.isEmpty())
                out += ticked ? u'?' : u'-';
            else
                out += !ticked ? u'!' : uid == QLatin1String("user-a") ? u'A' : u'B';
        }
        return out;
    }
    QStringList Tids(const QString &sql, const TDbParams &params)
    {
        TAqApi q(Db());
        q.SetSql(sql).Bind(params).Open();
        QStringList out;
        for (; !q.Eof(); q.Next())
            out << q.FieldByName("top_tid").AsString();
        // Sorted so that expectations don't depend on the row order of the backend; the expected
        // lists must be written in sorted order too.
        out.sort();
        return out;
    }

    TTradeApi a;
};
VELMORA_DB_TEST_SUITE(TradeSelectionTest);

// A second user on a connection of its own sees the first user's tick as held, cannot take it, and
// "select all" takes only the rows nobody holds.
TEST_P(TradeSelectionTest, ARowTickedByOneUserIsRefusedToTheOther)
{
    Many(6);
    const std::unique_ptr<TDbConnection> second = OpenConnection();
    TTradeApi b(second.get());
    b.SetUserId(QStringLiteral("user-b"));
    // The result counts the rows that really changed hands, which is why the refusals below are
    // checked as 0 rather than as errors.
    ASSERT_EQ(a.MyXuanZhongByIds(true, {2, 3}), 2);
    EXPECT_EQ(b.GetLockInfo(2), QStringLiteral("此订单目前正被【user-a】控制，请稍后再操作！"));
    EXPECT_EQ(b.MyXuanZhongByIds(true, {2}), 0);
    // Unticking is guarded like ticking: user-b can't release a row that user-a holds.
    EXPECT_EQ(b.MyXuanZhongByIds(false, {3}), 0);
    // Six orders less the two held by user-a leave 1, 4, 5 and 6 for user-b.
    EXPECT_EQ(b.MyXuanZhongShow(true, TradeViews::TabSql(TMainTabEnum::PrintTab, {}, {}, {})), 4);
    EXPECT_EQ(Holders(), QStringLiteral("BAABBB"));
    // By shop kind: the other user's rows stay theirs; the user's own are released first.
    EXPECT_EQ(b.MyXuanZhongShow(false, TradeViews::TabSql(TMainTabEnum::PrintTab, {}, {}, {})), 4);
    a.TradeShowByMainTab(TMainTabEnum::PrintTab);
    // Order 3 is put among the Jop orders while user-a still holds it, so the lock by shop kind
    // meets both free rows and a held one.
    TAqApi(Db()).SetSql("UPDATE top_trade SET top_shop_kind = 'Jop' WHERE top_trade_id IN (1, 3, 5)").ExecSql();
    TTradeApi bMain;
    bMain.SetUserId(QStringLiteral("user-b"));
    // This tick lies outside the Jop shop kind. It has to be gone afterwards, which shows that the
    // lock by kind first drops what the user held: 6 is released, 1 and 5 are taken, and 2 and 3
    // stay with user-a.
    bMain.MyXuanZhongByIds(true, {6});
    bMain.LockTradesByShopKind(QStringLiteral("Jop"));
    EXPECT_EQ(Holders(), QStringLiteral("BAA-B-"));
}

// A parcel of three orders: the user ticks one, another user one; the user's operations on the parcel
// leave the other user's order alone, and without a signed-in user they touch nothing at all.
TEST_P(TradeSelectionTest, TheUsersParcelOperationsLeaveAnOrderAnotherUserHoldsAndNeedAUser)
{
    // All three orders get group 7 and become trade ids 1, 2 and 3 in this order; the ticks below
    // rely on those ids.
    for (const char *tid : {"P1", "P2", "P3"}) {
        TDbTransaction transaction(Db());
        a.InsertRows({SelRow({.Tid = QString::fromLatin1(tid), .Group = 7})}, true);
        transaction.Commit();
        SelLine(Db(), QString::fromLatin1(tid), 7, QStringLiteral("连衣裙"), QString(), 1);
    }
    const std::unique_ptr<TDbConnection> second = OpenConnection();
    TTradeApi b(second.get());
    b.SetUserId(QStringLiteral("user-b"));
    ASSERT_EQ(a.MyXuanZhongByIds(true, {1}), 1);
    ASSERT_EQ(b.MyXuanZhongByIds(true, {2}), 1);
    // User-a ticked P1 alone, yet the operation spreads over the parcel: P3 is free and changes
    // along with it, while P2 is held by user-b and is left out.
    a.MarkStatusByXuanTrueDeXuhao(QStringLiteral("TRADE_CLOSED"));
    a.MarkExceptionStatusMemoByXuanTrueDeXuhao(QStringLiteral("1"), QStringLiteral("人工"));
    // Both marks are tested in one condition, so an order reached by just one of the two
    // operations would be missing from the list.
    EXPECT_EQ(Tids("SELECT top_tid FROM top_trade WHERE top_status = 'TRADE_CLOSED' AND top_exception_status = 1", {}),
              QStringList({"P1", "P3"}));
    TTradeOrderApi ops(&Db());
    ops.SetUserId(QStringLiteral("user-a"));
    // The deletion follows the same reach as the marks, P1 and P3, and has to take their goods
    // lines along; the two lists below compare orders and lines separately.
    ops.DeleteTradeOrderTidByXuanTrue();
    EXPECT_EQ(Tids("SELECT top_tid FROM top_trade", {}), QStringList{"P2"});
    EXPECT_EQ(Tids("SELECT top_tid FROM top_order", {}), QStringList{"P2"});

    // No signed-in user: an empty holder would be every free row.
    TTradeApi nobody;
    nobody.SetUserId(QString());
    // P2 is the one order left. Clearing its holder makes the stored value equal to the empty user
    // id, so an operation that merely compared the two would match it and the checks below would
    // fail.
    TAqApi(Db()).SetSql("UPDATE top_trade SET top_lock_uid = '', top_xuanzhong = 0").ExecSql();
    nobody.MarkStatusByXuanTrueDeXuhao(QStringLiteral("TRADE_FINISHED"));
    nobody.MarkPrintLogisticsStatusByXuanTrueDeXuhao(QStringLiteral("1"));
    EXPECT_TRUE(Tids("SELECT top_tid FROM top_trade WHERE top_status = 'TRADE_FINISHED' OR top_print_logistics_status = 1", {}).isEmpty());
    // The courier change reports that it was refused by returning false.
    EXPECT_FALSE(nobody.MarkCompanyCodeNameByXuanTrueDeXuhao(QStringLiteral("YTO"), QStringLiteral("圆通速递"), {}));
}

// Both users tick the same 500 orders at once, one click at a time from opposite ends, while a third
// connection selects the whole list: every order ends with one holder and every tick reported is held.
TEST_P(TradeSelectionTest, TwoUsersTickingTheSame500RowsAtOnceLoseNoTickAndTakeNoneTwice)
{
    Many(500);
    const TDbConnectionSettings settings = Settings();
    // Holds the three threads until each has a connection, so that connecting time doesn't let one
    // user finish before the others begin.
    std::barrier start(3);
    std::atomic<int> failures{0};
    std::atomic<int> taken[3] = {};
    // Each thread opens its own connection and counts what its calls reported as taken. The lambda
    // captures the locals of the test by reference, so they must outlive the threads.
    auto user = [&](int who) {
        TDbConnection connection;
        try {
            connection.Open(settings);
        } catch (const EDatabaseError &) {
            ++failures;
            // A thread that can't connect still has to arrive, or the other two would wait at the
            // barrier for good and the test would hang instead of failing.
            start.arrive_and_wait();
            return;
        }
        TTradeApi api(&connection);
        api.SetUserId(QStringLiteral("user-%1").arg(QChar(u'a' + who)));
        start.arrive_and_wait();
        // An exception that leaves a thread function ends the whole process, so database errors
        // are counted here and checked after the join.
        try {
            // The third user competes with one call over the whole list instead of single clicks,
            // so bulk and single ticks collide on the same rows.
            if (who == 2) {
                taken[who] += api.MyXuanZhongShow(true, TradeViews::TabSql(TMainTabEnum::PrintTab, {}, {}, {}));
                return;
            }
            // User 0 walks 1 to 500 and user 1 walks 501 - i, that is 500 down to 1, so they
            // contend where they cross and afterwards run into rows the other has already taken.
            for (int i = 1; i <= 500; ++i)
                taken[who] += api.MyXuanZhongByIds(true, {who == 0 ? i : 501 - i});
        } catch (const EDatabaseError &) {
            ++failures;
        }
    };
    std::thread first(user, 0), second(user, 1), third(user, 2);
    // All three are joined before any result is read; destroying a thread that is still joinable
    // would terminate the process.
    first.join();
    second.join();
    third.join();
    EXPECT_EQ(failures.load(), 0);
    // An order granted to two users would push the sum above 500, and one that was refused to
    // everybody would leave it below.
    EXPECT_EQ(taken[0] + taken[1] + taken[2], 500);
    for (int who = 0; who < 3; ++who) {
        const QString uid = QStringLiteral("user-%1").arg(QChar(u'a' + who));
        // Compares what each user was told with what the table holds, so a tick that was reported
        // and then overwritten shows up even when the total is right.
        EXPECT_EQ(Dm().QueryValue("SELECT COUNT(*) FROM top_trade WHERE top_xuanzhong = 1 AND top_lock_uid = :u",
                                  {{":u", uid}}).toInt(),
                  taken[who].load())
            << uid.toStdString();
    }
    EXPECT_EQ(Dm().QueryValue("SELECT COUNT(*) FROM top_trade WHERE top_lock_uid = '' OR top_xuanzhong = 0").toInt(), 0);
}

// The release runs on a database worker while the user-interface thread handles its events: a tick the
// user makes in one of them waits for the release and stays.
TEST_P(TradeSelectionTest, AReleaseOnItsWayNeverClearsATickMadeAfterIt)
{
    Many(6);
    TTradeApi main;
    main.SetUserId(QStringLiteral("user-a"));
    ASSERT_EQ(main.MyXuanZhongByIds(true, {1, 2}), 2);
    // The hold is set before the release starts, so the release can't complete until the 100 ms
    // timer lifts it, and the click lands in between.
    TDatabaseProviders::SetRequestsHeld(true);
    // Starts at -1 so that a click that never ran differs from one that was refused with 0.
    int ticked = -1;
    bool tickedWhileHeld = false;
    // Nothing handles events between here and the release, so this click can run no earlier than
    // inside the wait of MyUnXuanZhongAll.
    QTimer::singleShot(0, [&] {
        TTradeApi click;
        click.SetUserId(QStringLiteral("user-a"));
        ticked = click.MyXuanZhongByIds(true, {3});
        // Read after the tick has returned: false means that the tick came back no sooner than the
        // hold was lifted.
        tickedWhileHeld = TDatabaseProviders::RequestsHeld();
    });
    // This timer belongs to the same thread as the click, so it can fire during the release only
    // while that thread goes on handling events. A wait that blocked the event loop would never
    // end.
    QTimer::singleShot(100, [] { TDatabaseProviders::SetRequestsHeld(false); });
    const int released = main.MyUnXuanZhongAll();
    // Lifts the hold again in case the release returned before the timer fired; a hold left on
    // would reach into the next step.
    TDatabaseProviders::SetRequestsHeld(false);
    // Just the two ticks made before the release are counted; order 3 was ticked afterwards and
    // must be neither counted nor cleared.
    EXPECT_EQ(released, 2);
    EXPECT_EQ(ticked, 1);
    EXPECT_FALSE(tickedWhileHeld);
    EXPECT_EQ(Holders(), QStringLiteral("--A---"));
    // Another user's ticks never wait for this user's release.
    TDatabaseProviders::SetRequestsHeld(true);
    int other = -1;
    QTimer::singleShot(0, [&] {
        TTradeApi b;
        b.SetUserId(QStringLiteral("user-b"));
        other = b.MyXuanZhongByIds(true, {4});
        // The hold is lifted only after the tick of user-b has returned, and no timer backs it up
        // here. If that tick waited for the release, both would be stuck.
        TDatabaseProviders::SetRequestsHeld(false);
    });
    main.MyUnXuanZhongAll();
    EXPECT_EQ(other, 1);
    // The release clears order 3, the last one user-a held, and leaves the new tick of user-b on
    // 4.
    EXPECT_EQ(Holders(), QStringLiteral("---B--"));
}

struct TCapCase {
    const char *name;
    int orders;
    TMainTabEnum tab;
    bool capped;
};
// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const TCapCase &c, std::ostream *os) { *os << c.name; }

class CappedListTest : public DbCaseTest<TCapCase> {};
// The cap is 3000 rows, and reaching it already counts as cut: 2999 passes and 3000 does not. The
// to-print tab has no cap, so the same 3000 rows there are a complete list.
const TCapCase kCapCases[] = {
    {"AllTabBelowTheCap", 2999, TMainTabEnum::AllTab, false},
    {"AllTabOfExactlyTheCap", 3000, TMainTabEnum::AllTab, true},
    {"AllTabAboveTheCap", 3001, TMainTabEnum::AllTab, true},
    {"StockTabAboveTheCap", 3001, TMainTabEnum::JinXiaoCunTab, true},
    {"PrintTabOfTheCapsSize", 3000, TMainTabEnum::PrintTab, false},
};
VELMORA_DB_CASE_SUITE(CappedListTest, TCapCase, kCapCases);

TEST_P(CappedListTest, SelectAllRefusesOnlyAListCutAtTheCap)
{
    // This suite has no SetUp of its own, so the schema is brought up here before the first
    // insert.
    UpgradeTo(Db(), ShippedDocument());
    TTradeApi api;
    std::vector<TTradeInsertRow> rows;
    for (int i = 1; i <= TestCase().orders; ++i) {
        TTradeInsertRow row;
        row.Row.Tid = QStringLiteral("C%1").arg(i);
        row.Row.XuHao = i;
        row.Row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
        rows.push_back(row);
    }
    {
        TDbTransaction transaction(Db());
        // Chunks of 500 inside a single transaction; min() trims the last one, so 3001 orders give
        // six full chunks and one of a single row.
        for (size_t i = 0; i < rows.size(); i += 500)
            api.InsertRows(std::vector<TTradeInsertRow>(rows.begin() + qsizetype(i),
                                                        rows.begin() + qsizetype(std::min(rows.size(), i + 500))),
                           true);
        transaction.Commit();
    }
    api.TradeShowByMainTab(TestCase().tab);
    TGridQuery *grid = Dm().GridQuery(TTableNameEnum::top_trade);
    // The row count alone can't decide this: 3000 rows are capped on one tab and complete on
    // another, so the statement of the grid is passed along with it.
    EXPECT_EQ(TradeViews::IsCappedList(grid->Sql(), grid->Data().RecordCount()), TestCase().capped);
    // The message has to name the full number of orders: for 3001 orders it says 3001, although
    // the capped list can't show that many.
    EXPECT_EQ(TradeViews::CappedListMessage(api.GetTidCountTotal()),
              QStringLiteral("您要操作的订单较多（共 %1 单），不支持全选功能！").arg(TestCase().orders));
}

// The courier groups of the to-print tab: each group's count is what filtering by it lists.
TEST_P(TradeSelectionTest, CourierGroupsCountWhatTheirFilterLists)
{
    // One order for each thing that could move it to another group: a step order, a direct one,
    // one with a warehouse, cash on delivery with and without a courier, another shop without a
    // courier, and a printed order that must not be counted at all.
    for (const TSelRow &r : {TSelRow{.Tid = "Z1", .Group = 1, .Company = "中通"}, TSelRow{.Tid = "Z2", .Group = 2, .Company = "中通"},
                             TSelRow{.Tid = "Z3", .Group = 3, .Company = "中通", .Type = "step"},
                             TSelRow{.Tid = "D1", .Group = 4, .Company = "中通"},
                             TSelRow{.Tid = "W1", .Group = 5, .Company = "中通"},
                             TSelRow{.Tid = "C1", .Group = 6, .Company = "中通", .Type = "cod"},
                             TSelRow{.Tid = "C2", .Group = 7, .Company = "", .Type = "cod"},
                             TSelRow{.Tid = "N1", .Group = 8, .Nick = "s2", .Kind = "Jop", .Flag = "1"},
                             TSelRow{.Tid = "P1", .Group = 9, .Company = "中通", .Printed = true}})
        a.InsertRows({SelRow(r)});
    // The direct-delivery attribute (type 1) and the shipping warehouse (type 15) are not the same thing.
    a.MarkTradeAttr("D1", TTradeApi::AttrTmallDirect, "true");
    a.MarkTradeAttr("W1", TTradeApi::AttrStoreCode, "WH-1");
    const QString groups = a.GetCompanyNameGroupCountListStrBySellerNickShopKindSellerFlag("", "", "");
    // The 4 are Z1, Z2, Z3 and W1: step orders count as ordinary and a warehouse changes nothing.
    // D1 is counted under 直送 instead. Orders without a courier go under 无法识别, where C2 is kept
    // apart from N1 because it is cash on delivery.
    EXPECT_EQ(groups, QStringLiteral("中通-4,无法识别-1,无法识别-货付-1,中通-直送-1,中通-货付-1"));
    // The ordinary group lists every order of an ordinary type, the direct ones among them.
    const QList<QStringList> listed{{"D1", "W1", "Z1", "Z2", "Z3"}, {"N1"}, {"C2"}, {"D1"}, {"C1"}};
    const QStringList items = groups.split(u',');
    // Bounded by both lists so that a wrong group string, already reported above, doesn't lead to
    // reading past the end.
    for (int i = 0; i < items.size() && i < listed.size(); ++i) {
        TBasicFilterValues values;
        // The item is passed as the list shows it, count included, so the filter itself has to
        // separate the trailing "-4" from the courier name.
        values.CompanyGroup = items.at(i);
        const auto statement = TBasicFilter::Build(values, Dialect(), {});
        ASSERT_TRUE(statement);
        EXPECT_EQ(Tids(statement->Sql, statement->Params), listed.at(i)) << items.at(i).toStdString();
    }
    // A shop, a platform and a flag narrow the groups each on its own.
    EXPECT_EQ(a.GetCompanyNameGroupCountListStrBySellerNickShopKindSellerFlag("s2", "", ""), QStringLiteral("无法识别-1"));
    EXPECT_EQ(a.GetCompanyNameGroupCountListStrBySellerNickShopKindSellerFlag("", "Jop", ""), QStringLiteral("无法识别-1"));
    EXPECT_EQ(a.GetCompanyNameGroupCountListStrBySellerNickShopKindSellerFlag("", "", "1"), QStringLiteral("无法识别-1"));
    // The conditions are joined by AND: s1 has no Jop order, and no group at all gives an empty
    // string.
    EXPECT_EQ(a.GetCompanyNameGroupCountListStrBySellerNickShopKindSellerFlag("s1", "Jop", ""), QString());
}

// --- the basic filter's statement --------------------------------------------------------------------------

struct TBasicFilterCase {
    const char *name;
    std::function<void(TBasicFilterValues &)> set;
    QStringList tids;
};
void PrintTo(const TBasicFilterCase &c, std::ostream *os) { *os << c.name; }

class BasicFilterStatementTest : public DbCaseTest<TBasicFilterCase> {
protected:
    void SetUp() override
    {
        DbCaseTest<TBasicFilterCase>::SetUp();
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        TTradeApi api;
        // A1 and A2 share a parcel, so parcel conditions see their sums: payment 30 + 20 = 50 and
        // postage 5 + 5 = 10. Provinces are stored with and without their suffix. P1 is printed
        // and X1 is an exception, so neither may appear in a result.
        const TSelRow rows[] = {
            {.Tid = "A1", .Group = 10, .Flag = "1", .Company = "中通", .State = "浙江", .Payment = 30, .PostFee = 5},
            {.Tid = "A2", .Group = 10, .Flag = "1", .Company = "中通", .State = "浙江省", .Payment = 20, .PostFee = 5},
            {.Tid = "B1", .Group = 20, .Nick = "s2", .Kind = "Jop", .State = "北京市", .Payment = 100, .Memo = "加急'单"},
            {.Tid = "C1", .Group = 30, .Company = "中通", .Type = "cod", .State = "内蒙古", .Payment = 50},
            {.Tid = "D1", .Group = 40, .Company = "中通", .State = "内蒙古自治区", .Payment = 10},
            {.Tid = "E1", .Group = 50, .Company = "圆通", .Type = "step", .Payment = 10, .Message = "hi",
             .PayTime = "2026-12-17 23:00:00"},
            {.Tid = "P1", .Group = 60, .Company = "中通", .Printed = true},
            {.Tid = "X1", .Group = 70, .Company = "中通", .Exception = true},
        };
        for (const TSelRow &r : rows)
            api.InsertRows({SelRow(r)});
        // Gives every order a known weight first, so that the weight cases compare against 0, 1.5
        // and 3 rather than against whatever the insert left.
        Exec("UPDATE top_trade SET top_weight = 0");
        Exec("UPDATE top_trade SET top_weight = 1.5 WHERE top_tid = 'A1'");
        Exec("UPDATE top_trade SET top_weight = 3 WHERE top_tid = 'B1'");
        api.MarkTradeAttr("D1", TTradeApi::AttrTmallDirect, "true");
        api.MarkTradeAttr("D1", 11, "2026-12-17 12:00:00");
        api.MarkTradeAttr("D1", 9, "1");
        // E1 was paid at 23:00, so this time is 11 hours later but on the next date: it fits the
        // 24-hour case and not the same-day one. The time of D1, two hours after its payment, fits
        // both.
        api.MarkTradeAttr("E1", 11, "2026-12-18 10:00:00");
        // The lines give parcel 10 two distinct items and 1 + 2 = 3 pieces. P1 has a matching
        // title and 9 pieces, so it would show up at once if a goods condition lost the
        // restriction to unprinted orders.
        SelLine(Db(), "A1", 10, "苹果", "红", 1);
        SelLine(Db(), "A2", 10, "梨", "", 2);
        SelLine(Db(), "B1", 20, "苹果", "绿", 1);
        SelLine(Db(), "C1", 30, "桃", "", 5);
        SelLine(Db(), "D1", 40, "苹果", "红", 1);
        SelLine(Db(), "E1", 50, "橙", "", 1);
        SelLine(Db(), "P1", 60, "苹果", "", 9);
    }
};

// Expected wherever a condition is ignored. It must stay above the case table, which copies it
// during static initialization in the order of definition.
const QStringList kAllToPrint{"A1", "A2", "B1", "C1", "D1", "E1"};
// Goods and amount conditions work on the whole parcel: a search for 苹果 also lists A2, whose own
// line is 梨, because A1 shares its parcel, and a payment of at least 50 lists both although they
// paid 30 and 20. An unknown flag, promise or field, and a comparison with just an operator or
// just a value, filter nothing. In fuzzy mode "%" acts as a wildcard and matches even empty
// properties.
const TBasicFilterCase kFilterCases[] = {
    {"NoCondition", [](TBasicFilterValues &) {}, kAllToPrint},
    {"Shop", [](TBasicFilterValues &v) { v.SellerNick = "s1"; }, {"A1", "A2", "C1", "D1", "E1"}},
    {"Platform", [](TBasicFilterValues &v) { v.ShopKind = "Jop"; }, {"B1"}},
    {"Flag", [](TBasicFilterValues &v) { v.SellerFlagText = "红色"; }, {"A1", "A2"}},
    {"FlagOfNoColour", [](TBasicFilterValues &v) { v.SellerFlagText = "黑色"; }, kAllToPrint},
    {"CourierOrdinary", [](TBasicFilterValues &v) { v.CompanyGroup = "中通-3"; }, {"A1", "A2", "D1"}},
    {"CourierUnknown", [](TBasicFilterValues &v) { v.CompanyGroup = "无法识别-1"; }, {"B1"}},
    {"CourierDirect", [](TBasicFilterValues &v) { v.CompanyGroup = "中通-直送-1"; }, {"D1"}},
    {"CourierCod", [](TBasicFilterValues &v) { v.CompanyGroup = "中通-货付-1"; }, {"C1"}},
    {"SameDayShipping", [](TBasicFilterValues &v) { v.TimePromise = "当日发货"; }, {"D1"}},
    {"ShippingIn24Hours", [](TBasicFilterValues &v) { v.TimePromise = " 24小时内发货 "; }, {"D1", "E1"}},
    {"NextDayArrival", [](TBasicFilterValues &v) { v.TimePromise = "次日达"; }, {"D1"}},
    {"SameDayArrival", [](TBasicFilterValues &v) { v.TimePromise = "当日达"; }, {}},
    {"NoPromise", [](TBasicFilterValues &v) { v.TimePromise = "无时效承诺订单"; }, {"A1", "A2", "B1", "C1"}},
    {"AnyPromise", [](TBasicFilterValues &v) { v.TimePromise = "全部时效承诺订单"; }, {"D1", "E1"}},
    {"UnknownPromise", [](TBasicFilterValues &v) { v.TimePromise = "明日达"; }, kAllToPrint},
    {"Weight", [](TBasicFilterValues &v) { v.Weight = {">", "2"}; }, {"B1"}},
    {"WeightFullWidth", [](TBasicFilterValues &v) { v.Weight = {"<=", "　１．５"}; }, {"A1", "A2", "C1", "D1", "E1"}},
    {"WeightWithoutOperator", [](TBasicFilterValues &v) { v.Weight = {"", "2"}; }, kAllToPrint},
    {"TitlePrecise", [](TBasicFilterValues &v) { v.KeyField = "商品标题"; v.KeyValue = " 苹果 "; }, {"A1", "A2", "B1", "D1"}},
    {"TitleFuzzy", [](TBasicFilterValues &v) { v.KeyField = "商品标题"; v.KeyValue = "苹"; v.FullWords = false; },
     {"A1", "A2", "B1", "D1"}},
    {"SkuFuzzyWithAWildcard", [](TBasicFilterValues &v) { v.KeyField = "销售属性"; v.KeyValue = "%"; v.FullWords = false; },
     kAllToPrint},
    {"MemoWithAQuote", [](TBasicFilterValues &v) { v.KeyField = "卖家备注"; v.KeyValue = "加急'单"; }, {"B1"}},
    {"MemoFuzzyQuote", [](TBasicFilterValues &v) { v.KeyField = "卖家备注"; v.KeyValue = "'"; v.FullWords = false; }, {"B1"}},
    {"BothEmptyFuzzy", [](TBasicFilterValues &v) { v.KeyField = "留言备注均空"; v.KeyValue = "x"; v.FullWords = false; },
     {"A1", "A2", "C1", "D1"}},
    {"UnknownField", [](TBasicFilterValues &v) { v.KeyField = "买家旺旺"; v.KeyValue = "x"; }, kAllToPrint},
    {"Beijing", [](TBasicFilterValues &v) { v.Provinces = 1u << 0; }, {"B1"}},
    {"InnerMongolia", [](TBasicFilterValues &v) { v.Provinces = 1u << 4; }, {"C1", "D1"}},
    {"Zhejiang", [](TBasicFilterValues &v) { v.Provinces = 1u << 10; }, {"A1", "A2"}},
    {"MorePiecesThanOne", [](TBasicFilterValues &v) { v.GoodsNum = {">", "1"}; }, {"A1", "A2", "C1"}},
    {"TwoDistinctItems", [](TBasicFilterValues &v) { v.OrderCount = {">=", "2"}; }, {"A1", "A2"}},
    {"ItemsAndPieces", [](TBasicFilterValues &v) { v.OrderCount = {"=", "1"}; v.GoodsNum = {">", "1"}; }, {"C1"}},
    {"ParcelPayment", [](TBasicFilterValues &v) { v.Payment = {">=", "50"}; }, {"A1", "A2", "B1", "C1"}},
    {"ParcelPostFee", [](TBasicFilterValues &v) { v.PostFee = {"=", "10"}; }, {"A1", "A2"}},
    {"ParcelOrders", [](TBasicFilterValues &v) { v.TradeCount = {"=", "2"}; }, {"A1", "A2"}},
    {"ShopAndParcelPayment", [](TBasicFilterValues &v) { v.SellerNick = "s1"; v.Payment = {">", "40"}; }, {"A1", "A2", "C1"}},
    {"PlatformAndTitle", [](TBasicFilterValues &v) { v.ShopKind = "Jop"; v.KeyField = "商品标题"; v.KeyValue = "苹果"; }, {"B1"}},
    {"TitleAndPieces", [](TBasicFilterValues &v) { v.KeyField = "商品标题"; v.KeyValue = "苹果"; v.GoodsNum = {">", "1"}; },
     {"A1", "A2"}},
    {"OperatorOnlyHalfGiven", [](TBasicFilterValues &v) { v.Payment = {">", " "}; }, kAllToPrint},
};
VELMORA_DB_CASE_SUITE(BasicFilterStatementTest, TBasicFilterCase, kFilterCases);

TEST_P(BasicFilterStatementTest, ListsTheOrdersOfItsConditions)
{
    TBasicFilterValues values;
    TestCase().set(values);
    // Answering yes keeps a confirmation question from cancelling the statement, which would leave
    // nothing to run.
    const auto statement = TBasicFilter::Build(values, Dialect(), [](const QString &) { return true; });
    ASSERT_TRUE(statement);
    TAqApi q(Db());
    q.SetSql(statement->Sql).Bind(statement->Params).Open();
    QStringList tids;
    // Starts at the largest value so that the first row passes the descending check whatever its
    // group is.
    qint64 lastGroup = std::numeric_limits<qint64>::max();
    for (; !q.Eof(); q.Next()) {
        tids << q.FieldByName("top_tid").AsString();
        // Newest parcel first, and the tag column of the grid is there.
        EXPECT_LE(q.FieldByName("top_xuhao").AsInt64(), lastGroup);
        lastGroup = q.FieldByName("top_xuhao").AsInt64();
        EXPECT_EQ(q.FieldByName("top_notify").AsString(), QStringLiteral("__reserved__"));
    }
    tids.sort();
    EXPECT_EQ(tids, TestCase().tids);
    // The condition form lists the same orders inside the to-print tab's own statement.
    TAqApi tab(Db());
    // The same parameters are bound to another statement, so the condition has to use the
    // parameter names of the full statement and leave none of them out.
    tab.SetSql(TradeViews::TabSql(TMainTabEnum::PrintTab, statement->Condition, {}, {})).Bind(statement->Params).Open();
    QStringList inTab;
    for (; !tab.Eof(); tab.Next())
        inTab << tab.FieldByName("top_tid").AsString();
    inTab.sort();
    EXPECT_EQ(inTab, TestCase().tids);
}

// No text the user typed reaches the statement's text: values are bound, operators come from the list.
TEST(BasicFilter, ValuesAreBoundAndBadValuesStopBeforeAnyQuery)
{
    // The dialect is taken directly, without a connection, so these tests check the statement text
    // and its parameters and run on no database.
    const TSqlDialect &dialect = TSqlDialect::Of(TDbDialect::Postgres);
    TBasicFilterValues values;
    values.SellerNick = "x' OR '1'='1";
    values.KeyField = "卖家备注";
    values.KeyValue = "'); DELETE FROM top_trade; --";
    // Sets all 64 bits although there are 35 provinces; the parameter count below shows that the
    // surplus bits add nothing.
    values.Provinces = ~quint64(0);
    const auto statement = TBasicFilter::Build(values, dialect, {});
    ASSERT_TRUE(statement);
    EXPECT_FALSE(statement->Sql.contains("OR '1'"));
    EXPECT_FALSE(statement->Sql.contains("DELETE"));
    EXPECT_FALSE(statement->Sql.contains("北京"));
    // 35 provinces: every spelling of each bound.
    int spellings = 0;
    for (const QString &p : TBasicFilter::Provinces())
        spellings += TBasicFilter::ProvinceSpellings(p).size();
    // The 2 are the shop name and the memo keyword; all the rest are province spellings, each
    // bound once.
    EXPECT_EQ(statement->Params.size(), 2 + spellings);

    struct TBad {
        std::function<void(TBasicFilterValues &)> set;
        QString message;
    };
    // Each box has its own message and number format: pieces refuse 1.5 because they are whole
    // numbers, and postage refuses "inf", which many number parsers would accept. The last entry
    // is a fuzzy search without a keyword, which stops at once instead of asking.
    const TBad bad[] = {
        {[](TBasicFilterValues &v) { v.Weight = {">", "abc"}; }, "abc 不是有效的重量值"},
        {[](TBasicFilterValues &v) { v.GoodsNum = {">", "1.5"}; }, "1.5 不是一个有效的商品数量"},
        {[](TBasicFilterValues &v) { v.Payment = {">", "1元"}; }, "1元 不是一个有效的实付金额值"},
        {[](TBasicFilterValues &v) { v.PostFee = {">", "inf"}; }, "inf 不是一个有效的邮费金额"},
        {[](TBasicFilterValues &v) { v.TradeCount = {">", "2x"}; }, "2x 不是一个有效的订单笔数"},
        {[](TBasicFilterValues &v) { v.OrderCount = {">", "x"}; }, "x 不是一个有效的整数。"},
        {[](TBasicFilterValues &v) { v.KeyField = "商品标题"; v.FullWords = false; }, TBasicFilter::FuzzyEmptyMessage},
    };
    for (const TBad &b : bad) {
        TBasicFilterValues v;
        b.set(v);
        try {
            TBasicFilter::Build(v, dialect, {});
            // Reached only when nothing was thrown. It records a failure without leaving the loop,
            // so the remaining cases still run.
            ADD_FAILURE() << b.message.toStdString();
        } catch (const ENoticeOnlyError &e) {
            EXPECT_EQ(e.Message(), b.message);
        }
    }
    for (const QString &op : {QStringLiteral("<>"), QStringLiteral("> 0 OR 1=1 --")}) {
        TBasicFilterValues v;
        // The value is valid here, so the operator is the only thing left to refuse, and the
        // message has to name it.
        v.Payment = {op, "1"};
        try {
            TBasicFilter::Build(v, dialect, {});
            ADD_FAILURE() << op.toStdString();
        } catch (const ENoticeOnlyError &e) {
            EXPECT_TRUE(e.Message().contains(op)) << e.Message().toStdString();
        }
    }
    // An empty keyword in "精确" mode asks first: No cancels, Yes searches for the empty value.
    TBasicFilterValues empty;
    empty.KeyField = "买家留言";
    QStringList asked;
    EXPECT_FALSE(TBasicFilter::Build(empty, dialect, [&](const QString &q) { asked << q; return false; }));
    EXPECT_EQ(asked, QStringList{TBasicFilter::PreciseEmptyQuestion});
    const auto yes = TBasicFilter::Build(empty, dialect, [](const QString &) { return true; });
    ASSERT_TRUE(yes);
    // The confirmed empty keyword is still bound as the last parameter; dropping it would turn the
    // search into an unfiltered list.
    EXPECT_EQ(yes->Params.back().second.toString(), QString());
}

TEST(BasicFilter, PresetsKeepThePanelButNotTheShopCourierOrPromise)
{
    TBasicFilterValues values;
    values.SellerNick = "s1";
    values.CompanyGroup = "中通-3";
    values.TimePromise = "当日达";
    values.SellerFlagText = "蓝色";
    values.FullWords = false;
    values.KeyField = "商品标题";
    values.KeyValue = "苹果";
    values.TradeCount = {">=", "2"};
    values.OrderCount = {"<", "3"};
    values.GoodsNum = {"=", "4"};
    values.Payment = {">", "10.5"};
    values.PostFee = {"<=", "8"};
    values.Weight = {">", "1"};
    // Bits 34 and 0 are the last and the first province. The value, 17179869185, doesn't fit into
    // 32 bits, so a narrower type anywhere on the way to the preset and back would lose the upper
    // one.
    values.Provinces = (quint64(1) << 34) | 1;
    const TJson preset = TBasicFilter::ToPreset(values);
    EXPECT_EQ(preset.IntByName("selectProvinces"), qint64((quint64(1) << 34) | 1));
    EXPECT_EQ(preset.ValueByName("weightOperator"), QStringLiteral(">"));
    EXPECT_FALSE(preset.Contains("sellerNick"));

    TBasicFilterValues read;
    // Filled in beforehand so that the checks can tell a field left alone from one the preset
    // overwrote or emptied.
    read.SellerNick = "kept";
    read.TimePromise = "次日达";
    // Goes through text and back, as a stored preset would, instead of handing over the object in
    // memory.
    TBasicFilter::FromPreset(TJson::Parse(preset.ToString()), read);
    EXPECT_EQ(read.SellerNick, QStringLiteral("kept"));
    EXPECT_EQ(read.TimePromise, QStringLiteral("次日达"));
    EXPECT_EQ(read.SellerFlagText, values.SellerFlagText);
    EXPECT_EQ(read.SellerFlag(), QStringLiteral("4"));
    EXPECT_FALSE(read.FullWords);
    EXPECT_EQ(read.KeyValue, values.KeyValue);
    EXPECT_EQ(read.TradeCount.Value, QStringLiteral("2"));
    EXPECT_EQ(read.Payment.Operator, QStringLiteral(">"));
    EXPECT_EQ(read.Provinces, values.Provinces);
    // Missing members empty their boxes; "精确" is the default.
    TBasicFilter::FromPreset(TJson::Parse(QStringLiteral("{\"keyField\":\"卖家备注\"}")), read);
    EXPECT_TRUE(read.FullWords);
    EXPECT_EQ(read.KeyField, QStringLiteral("卖家备注"));
    EXPECT_EQ(read.KeyValue, QString());
    EXPECT_EQ(read.SellerFlagText, QString());
    EXPECT_EQ(read.Payment.Operator, QString());
    EXPECT_EQ(read.Provinces, 0u);
}

TEST(BasicFilter, ProvincesMatchTheirSpellingsWithAndWithoutSuffix)
{
    EXPECT_EQ(TBasicFilter::Provinces().size(), 35);
    EXPECT_EQ(TBasicFilter::ProvinceSpellings("北京"), (QStringList{"北京", "北京市"}));
    // The spelling passed in comes first and the other one follows, so the order of the result
    // depends on the input.
    EXPECT_EQ(TBasicFilter::ProvinceSpellings("河北省"), (QStringList{"河北省", "河北"}));
    EXPECT_EQ(TBasicFilter::ProvinceSpellings("内蒙古自治区"), (QStringList{"内蒙古自治区", "内蒙古"}));
    EXPECT_EQ(TBasicFilter::ProvinceSpellings("香港"), (QStringList{"香港", "香港特别行政区"}));
    // The lookup isn't symmetric: the short name adds the long one, but this long name yields just
    // itself, unlike 河北省 or 内蒙古自治区.
    EXPECT_EQ(TBasicFilter::ProvinceSpellings("香港特别行政区"), (QStringList{"香港特别行政区"}));
    EXPECT_EQ(TBasicFilter::ProvinceSpellings("海外"), (QStringList{"海外"}));
    EXPECT_EQ(TBasicFilter::HalfWidth(QStringLiteral("　１．５ＫＧ　")), QStringLiteral("1.5KG"));
}

} // namespace
