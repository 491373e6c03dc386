// The parcel tools of the order menu on both backends: the merge joins only one buyer's parcels of one
// shop, the split gives shares that add up to the totals and undoes a half-done order, the copy never
// repeats a number, and none of them puts a masked text into the plain receiver columns.
#include "data/lines/order_api.h"
#include "data/trades/order_store.h"
#include "data/trades/trade_api.h"
#include "db_test.h"
#include "orders/workspace/parcels/chai_fen_tid_controller.h"
#include "orders/workspace/parcels/copy_add_tid_controller.h"
#include "orders/workspace/parcels/da_cu_merger_tid_controller.h"
#include "orders/workspace/main/main_form.h"
#include "orders/workspace/parcels/merger_tid_controller.h"
#include "orders/workspace/parcels/trade_memo_update_controller.h"
#include "platform/helpers/local_settings.h"
#include "platform/orders/order_service.h"
#include "platform/shops/shop_platform_services.h"
#include "server/global_api.h"
#include "support/fixture_platform.h"
#include "support/wait_until.h"
#include "taobao_sim_shop.h"
#include "ui/grid_layout.h"
#include "vendor_sim/taobao_orders.h"
#include "workspace_test_support.h"

#include <QApplication>
#include <QDialog>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <stdexcept>

namespace {

// The same id plays two parts: the session source returns it as the current user, and Trade writes
// it as the lock of a held order. Several updates below spell it out as 'me' in SQL, so a change
// here has to reach those too.
const QString ParcelMe = QStringLiteral("me");
// Trade gives this address to every order it inserts, and ExpectPlainColumnsPlain compares against
// it. A test that changes the address, or downloads its orders, therefore can't use that check.
const QString ParcelPlainAddr = QStringLiteral("浙江省杭州市西湖区文三路100号");

// Shared fixture of the parcel tests. It signs in a fixed user with full rights, builds orders
// through Trade and reads the outcome back with plain SQL, so the controllers are judged by what
// they leave in the tables.
class ParcelToolsTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        // A skip raised in the base SetUp ends just that function, so it has to be asked for here
        // before going on.
        if (IsSkipped())
            return;
        TableApiSession::SetUserIdSource([] { return ParcelMe; });
        TGlobalApi::SetAllRights(true);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp was skipped or failed. Rights and user source
        // are static state that would otherwise leak into the next test, so they are reset without
        // a condition.
        TGlobalApi::SetAllRights(false);
        TableApiSession::SetUserIdSource(nullptr);
        ShippedDbTest::TearDown();
    }
    // An offline order of buyer in group xuhao with lines of the quantities given, the user's when held.
    void Trade(const QString &tid, qint64 xuhao, bool held, const QString &buyer = QStringLiteral("买家甲"),
               QList<int> nums = {1}, const QString &payment = QStringLiteral("100"), const QString &post = QStringLiteral("10"),
               const QString &nick = QStringLiteral("线下店"), const QString &kind = QStringLiteral("NoShop"),
               const QString &privacyKey = QString())
    {
        TTradeRecord row;
        row.Tid = tid;
        row.XuHao = xuhao;
        row.XuanZhong = held;
        // The mark and the lock are written together: a held order has XuanZhong set and carries
        // the user's id, any other order has neither.
        row.LockUid = held ? ParcelMe : QString();
        row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
        row.ShopKind = kind;
        row.PrivacyKey = privacyKey;
        row.SellerNick = nick;
        row.Type = QStringLiteral("fixed");
        row.BuyerNick = buyer;
        row.Payment = Currency::Parse(payment);
        row.PostFee = Currency::Parse(post);
        // The copy test counts on from this number: two copies of an order with package 7 are
        // expected to get 8 and 9.
        row.PackageId = 7;
        row.Created = TDateTime::Parse("2024-06-20 10:00:00");
        // One receiver value is passed for all three receiver arguments of Insert, so an order
        // starts with the same plain address throughout.
        const TPrivacyValues r = TPrivacyValues::Create(QStringLiteral("张三"), "13812345678", "", ParcelPlainAddr);
        TTradeApi().Insert(row, r, r, r);
        int i = 1;
        for (const int num : nums) {
            TOrderLineRecord line;
            line.Tid = tid;
            // Line numbers count from 1 in the order of nums: order T with {2, 1} gets T-1 with
            // two pieces and T-2 with one.
            line.Oid = tid + QStringLiteral("-") + QString::number(i++);
            line.XuHao = xuhao;
            line.Status = row.Status;
            line.Title = QStringLiteral("连衣裙");
            line.Num = num;
            // 30 for each piece, whatever the order's payment is: a line of 2 is worth 60, and a
            // line of 0 is worth 0.
            line.YingFu = Currency::FromInt(30 * num);
            TOrderApi().Insert(line);
        }
    }
    QString Value(const QString &sql, const TDbParams &params = {})
    {
        // Returns the first field of the first row as text, or an empty string when the query
        // finds no row. Count turns that text into a number, so an empty result reads as 0.
        TAqApi q(Db());
        q.SetSql(sql).Bind(params).Open();
        return q.Eof() ? QString() : q.Data().Field(0).AsString();
    }
    int Count(const QString &sql, const TDbParams &params = {}) { return Value(sql, params).toInt(); }
    // No plain receiver column holds a masked text.
    void ExpectPlainColumnsPlain()
    {
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_plain_recv_name LIKE '%*%' OR top_plain_recv_mobile"
                                       " LIKE '%*%' OR top_plain_recv_addr LIKE '%*%'")),
                  0);
        // Stricter than the check above: sub-orders and copies made by a tool must carry the very
        // address of the order they came from, not merely one without an asterisk.
        EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_plain_recv_addr <> :a"), {{":a", ParcelPlainAddr}}), 0);
    }

    QTemporaryDir dir;
    // Keeps the messages a controller would show. They pile up over a test, so a test that reads
    // informs.value(0) a second time has to clear the list first.
    TRecordingPrompts prompts;
    // Counts calls of the reload callback, for the tests that pass one to a controller; a run that
    // changed orders is expected to call it once.
    int reloads = 0;
};

// --- split shares ------------------------------------------------------------------------------------------------

struct TShareCase {
    // Amounts are kept as text and go through Currency::Parse, so no binary rounding of a
    // floating-point literal gets into the expected values.
    const char *total;
    int count;
    std::vector<const char *> shares;
};

TEST(ParcelShares, SharesAreWithinATenThousandthAndAddUpExactly)
{
    // The expected shares are the steps between rounded running totals. For 100 over 3 the totals
    // are 33.3333, 66.6667 and 100, which gives 33.3333, 33.3334 and 33.3333. Rounding each share
    // by itself would give 33.3333 three times and lose 0.0001.
    const TShareCase cases[] = {
        {"100", 3, {"33.3333", "33.3334", "33.3333"}},
        {"0.01", 3, {"0.0033", "0.0034", "0.0033"}},
        {"10", 4, {"2.5", "2.5", "2.5", "2.5"}},
        {"0.0002", 4, {"0", "0.0001", "0.0001", "0"}},  // halves to even: 0.5 → 0, 1.5 → 2
        {"0", 2, {"0", "0"}},
        {"-7", 2, {"-3.5", "-3.5"}},
    };
    for (const TShareCase &c : cases) {
        const std::vector<Currency> shares = TChaiFenTidController::Shares(Currency::Parse(QString::fromLatin1(c.total)), c.count);
        // Fatal on a mismatch, because the loop below indexes the expected list by the size of the
        // returned one.
        ASSERT_EQ(shares.size(), c.shares.size()) << c.total;
        Currency sum;
        for (size_t i = 0; i < shares.size(); ++i) {
            EXPECT_EQ(shares[i], Currency::Parse(QString::fromLatin1(c.shares[i]))) << c.total << "/" << c.count << " #" << i;
            sum += shares[i];
        }
        EXPECT_EQ(sum, Currency::Parse(QString::fromLatin1(c.total))) << c.total;
    }
}

// --- split ---------------------------------------------------------------------------------------------------------

TEST_P(ParcelToolsTest, AQuantitySplitMakesOneOrderPerUnitWithSharesThatAddUp)
{
    // Three pieces in two lines, so three orders are expected. A payment of 0.01 over three
    // doesn't divide evenly, which makes any rounding loss show up in the sums below.
    Trade(QStringLiteral("T"), 5, true, QStringLiteral("买家甲"), {2, 1}, QStringLiteral("0.01"), QStringLiteral("10"));
    Trade(QStringLiteral("T_1"), 6, false);  // an older sub-order: its number is skipped
    Trade(QStringLiteral("U"), 5, false);    // in the parcel but not selected: untouched
    // The settings file lies in this test's own temporary directory, so no saved choice from
    // another test or the user's machine decides how the split starts.
    TChaiFenTidController split(prompts, [this] { ++reloads; }, dir.filePath(QStringLiteral("setup.ini")));
    split.Show();
    // Splitting by piece implies splitting by line: setting the first is expected to switch the
    // second on as well.
    split.SetUnitSplit(true);
    EXPECT_TRUE(split.LineSplit());
    ASSERT_TRUE(split.Start());
    EXPECT_EQ(reloads, 1);

    // The original number T stays in use for one of the three parts, and the new orders take T_3
    // and T_4.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_tid IN ('T','T_3','T_4')")), 3);
    // T is marked as a split order too, not just its new parts. T_1 also matches the pattern but
    // has no such mark, so the count stays at 3.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_tid LIKE 'T%' AND top_trade_from = 'ChaiFen'")), 3);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(DISTINCT top_xuhao) FROM top_trade WHERE top_tid IN ('T','T_3','T_4')")), 3);
    EXPECT_EQ(Value(QStringLiteral("SELECT top_xuhao FROM top_trade WHERE top_tid = 'U'")), "5");
    // The parts must sum to exactly 0.01. Three shares of 0.0033 would give 0.0099 and fail here.
    EXPECT_EQ(Currency::Parse(Value(QStringLiteral("SELECT SUM(top_payment) FROM top_trade WHERE top_tid IN ('T','T_3','T_4')"))),
              Currency::Parse("0.01"));
    EXPECT_EQ(Currency::Parse(Value(QStringLiteral("SELECT SUM(top_post_fee) FROM top_trade WHERE top_tid IN ('T','T_3','T_4')"))),
              Currency::Parse("10"));
    // Trade sets no top_shifu on its lines, so this sum shows that the split itself spreads the
    // order's payment over them.
    EXPECT_EQ(Currency::Parse(Value(QStringLiteral("SELECT SUM(top_shifu) FROM top_order WHERE top_tid IN ('T','T_3','T_4')"))),
              Currency::Parse("0.01"));
    // The first line's two units: each a unit, each its unit's share of the payable.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_order WHERE top_oid IN ('T-1_1','T-1_2') AND top_num = 1")), 2);
    // T-1 was worth 60 for two pieces, so neither part may hold more than 30; a part that kept the
    // whole line's value would show 60.
    EXPECT_EQ(Currency::Parse(Value(QStringLiteral("SELECT MAX(top_yingfu) FROM top_order WHERE top_oid LIKE 'T-1_%'"))),
              Currency::Parse("30"));
    // A line of one piece is renumbered as well: T-2 becomes T-2_1.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_order WHERE top_oid = 'T-2_1' AND top_num = 1")), 1);
    EXPECT_EQ(Value(QStringLiteral("SELECT top_source_tid FROM top_trade WHERE top_tid = 'T_4'")), "T");
    // The group is stored on both the order and its lines. A split that moved one without the
    // other would leave lines pointing at a different parcel.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_order o JOIN top_trade t ON t.top_tid = o.top_tid"
                                   " WHERE o.top_xuhao <> t.top_xuhao")), 0);
    ExpectPlainColumnsPlain();
}

TEST_P(ParcelToolsTest, ACashOnDeliverySplitCollectsAndWeighsAShareInEachParcelAndALineOfNoPiecesStaysSo)
{
    Trade(QStringLiteral("C"), 5, true, QStringLiteral("买家甲"), {2, 0}, QStringLiteral("100"), QStringLiteral("10"));
    // No WHERE is needed while C is the single order in the table. The added columns are ones
    // Trade doesn't set, so the shares can be traced to these totals.
    Exec(QStringLiteral("UPDATE top_trade SET top_type = 'cod', top_express_agency_fee = 100, top_weight = 3, top_volumn = 0.3"));
    TChaiFenTidController split(prompts, {}, dir.filePath(QStringLiteral("setup.ini")));
    split.Show();
    split.SetUnitSplit(true);
    ASSERT_TRUE(split.Start());

    // Two pieces of the first line and the line of none: three parcels.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_tid LIKE 'C%'")), 3);
    const struct {
        const char *column, *total;
    } shared[] = {{"top_payment", "100"}, {"top_express_agency_fee", "100"}, {"top_weight", "3"}, {"top_volumn", "0.3"}};
    // The sum catches a total copied into each parcel: 100 in three parcels would give 300. It
    // would still hold if one parcel kept everything and the others got 0, so the largest share
    // must also lie below the total.
    for (const auto &c : shared) {
        EXPECT_EQ(Currency::Parse(Value(QStringLiteral("SELECT SUM(%1) FROM top_trade WHERE top_tid LIKE 'C%'").arg(QString::fromLatin1(c.column)))),
                  Currency::Parse(QString::fromLatin1(c.total)))
            << c.column;
        EXPECT_LT(Currency::Parse(Value(QStringLiteral("SELECT MAX(%1) FROM top_trade WHERE top_tid LIKE 'C%'").arg(QString::fromLatin1(c.column)))),
                  Currency::Parse(QString::fromLatin1(c.total)))
            << c.column << " is shared, not copied";
    }
    // A line of 0 pieces still has to end up in a parcel, and must not be raised to one piece on
    // the way.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_order WHERE top_oid LIKE 'C-2%' AND top_num = 0")), 1)
        << "the line of no pieces keeps its quantity";
    // 1 + 1 + 0: the split neither adds nor loses pieces.
    EXPECT_EQ(Count(QStringLiteral("SELECT SUM(top_num) FROM top_order WHERE top_tid LIKE 'C%'")), 2);
}

TEST_P(ParcelToolsTest, AFailureHalfWayThroughAnOrderLeavesItWhole)
{
    // A is there to be finished before B fails, which shows how much of a run is undone: the order
    // in progress, not the orders already done.
    Trade(QStringLiteral("A"), 3, true, QStringLiteral("买家甲"), {1}, QStringLiteral("20"));
    Trade(QStringLiteral("B"), 4, true, QStringLiteral("买家甲"), {1, 1, 1}, QStringLiteral("30"));
    TChaiFenTidController split(prompts, {}, dir.filePath(QStringLiteral("setup.ini")));
    split.Show();
    split.SetLineSplit(true);
    // The hook gets the number of the sub-order just made. Throwing at B_2 stops the run when B
    // already has a new part, so there is something to roll back.
    split.AfterSubOrder = [](const QString &sub) {
        if (sub == QLatin1String("B_2"))
            throw std::runtime_error("disk full");
    };
    // The failure must also reach the caller; a split that swallowed it would look like a complete
    // run.
    EXPECT_THROW(split.Start(), std::exception);
    EXPECT_EQ(Value(QStringLiteral("SELECT top_payment FROM top_trade WHERE top_tid = 'B'")).toDouble(), 30.0);
    EXPECT_EQ(Value(QStringLiteral("SELECT top_xuhao FROM top_trade WHERE top_tid = 'B'")), "4") << "not even its new group stays";
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_order WHERE top_tid = 'B'")), 3);
    // An underscore stands for any one character in LIKE, so it is escaped to match just numbers
    // that really start with "B_".
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_tid LIKE 'B\\_%' ESCAPE '\\'")), 0);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_order WHERE top_tid LIKE 'B\\_%' ESCAPE '\\'")), 0);
    EXPECT_NE(Value(QStringLiteral("SELECT top_xuhao FROM top_trade WHERE top_tid = 'A'")), "3") << "the order before it was done";
}

TEST_P(ParcelToolsTest, WithoutTheLineSplitEveryOrderOnlyGetsAParcelOfItsOwn)
{
    // Both orders start in group 3 and both must leave it, so even the first one gets a new group.
    // B has three pieces in two lines and still stays one order, since neither split option was
    // set.
    Trade(QStringLiteral("A"), 3, true);
    Trade(QStringLiteral("B"), 3, true, QStringLiteral("买家甲"), {2, 1});
    TChaiFenTidController split(prompts, {}, dir.filePath(QStringLiteral("setup.ini")));
    split.Show();
    ASSERT_TRUE(split.Start());
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade")), 2);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(DISTINCT top_xuhao) FROM top_trade")), 2);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_xuhao = 3")), 0);
}

// --- merge ---------------------------------------------------------------------------------------------------------

TEST_P(ParcelToolsTest, AMergeMovesTheWholeParcelsOfOneBuyerIntoOneGroup)
{
    Trade(QStringLiteral("A"), 3, true);
    Trade(QStringLiteral("A2"), 3, false);  // unselected, in A's parcel: it moves too
    Trade(QStringLiteral("B"), 8, true);
    Trade(QStringLiteral("C"), 9, false);  // another parcel of the buyer, not selected
    // Load reads the selection and checks it, ChooseGroup picks the group that stays, and Merge
    // writes. Nothing may be merged when Load returned false.
    TMergerTidController merge(prompts, [this] { ++reloads; });
    ASSERT_TRUE(merge.Load()) << prompts.informs.join(u'|').toStdString();
    EXPECT_EQ(merge.Groups(), QStringList({"3", "8"}));
    merge.ChooseGroup(QStringLiteral("8"));
    EXPECT_EQ(merge.Receiver().Address, ParcelPlainAddr) << "the plain address is shown";
    ASSERT_TRUE(merge.Merge());
    EXPECT_EQ(reloads, 1);
    // A, A2 and B. Each has one line, so the same number is expected for the lines in the next
    // check.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_xuhao = 8")), 3);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_order WHERE top_xuhao = 8")), 3);
    EXPECT_EQ(Value(QStringLiteral("SELECT top_xuhao FROM top_trade WHERE top_tid = 'C'")), "9");
    // An order without such a time must not be given a far-off placeholder year by the merge. An
    // empty value passes.
    EXPECT_TRUE(Value(QStringLiteral("SELECT top_ship_end_time FROM top_trade WHERE top_tid = 'A'")).left(4) != "9999")
        << "no ship-by time is made up";
    ExpectPlainColumnsPlain();
}

TEST_P(ParcelToolsTest, AMergeRefusesOtherBuyersOrShopsAndASingleParcel)
{
    // Three refusals are set up in turn on the same rows, and each step first removes the reason
    // of the one before, so that a single cause remains.
    Trade(QStringLiteral("A"), 3, true);
    Trade(QStringLiteral("B"), 8, true, QStringLiteral("买家乙"));
    TMergerTidController merge(prompts, {});
    EXPECT_FALSE(merge.Load());
    EXPECT_EQ(prompts.informs.value(0), TMergerTidController::Refused);

    // All orders now have one buyer, which leaves the shop as the difference to be found.
    Exec(QStringLiteral("UPDATE top_trade SET top_buyer_nick = '买家甲'"));
    Trade(QStringLiteral("C"), 9, false, QStringLiteral("买家甲"), {1}, "1", "0", QStringLiteral("另一家店"));
    // C isn't selected itself. It counts because the merge moves whole parcels, and moving B's
    // parcel would take C along.
    Exec(QStringLiteral("UPDATE top_trade SET top_xuhao = 8 WHERE top_tid = 'C'"));
    prompts.informs.clear();
    EXPECT_FALSE(merge.Load()) << "an unselected order of another shop shares B's parcel";
    EXPECT_EQ(prompts.informs.value(0), TMergerTidController::Refused);

    Exec(QStringLiteral("DELETE FROM top_trade WHERE top_tid = 'C'"));
    // With both remaining orders in group 3 there is nothing left to join, and this gets a message
    // of its own instead of the refusal.
    Exec(QStringLiteral("UPDATE top_trade SET top_xuhao = 3"));
    prompts.informs.clear();
    EXPECT_FALSE(merge.Load());
    EXPECT_EQ(prompts.informs.value(0), TMergerTidController::OneGroup);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_xuhao = 3")), 2);
}

TEST_P(ParcelToolsTest, AnAddressTypedInTheMergeReachesEveryOrderInAllFourForms)
{
    Trade(QStringLiteral("A"), 3, true);
    Trade(QStringLiteral("B"), 8, true);
    // ChooseGroup isn't called here, so the merge goes to the group it starts with, which is
    // expected to be 3, not 8.
    TMergerTidController merge(prompts, {});
    ASSERT_TRUE(merge.Load());
    const QString typed = QStringLiteral("浙江省杭州市西湖区文一路8号");
    // Receiver gives access to the controller's own values, so assigning to it does the same as
    // typing into the window.
    merge.Receiver().Address = typed;
    ASSERT_TRUE(merge.Merge());
    // The typed address has to replace each stored form, not just the plain one. The three queries
    // look for the clear text, for a masked text with an asterisk and for a text enclosed in "@".
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_plain_recv_addr = :a AND top_xuhao = 3"), {{":a", typed}}), 2);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_masked_recv_addr LIKE '%*%'")), 2);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_receiver_address LIKE '@%@'")), 2);
}

// --- copy ----------------------------------------------------------------------------------------------------------

TEST_P(ParcelToolsTest, TwoHundredCopiesNeverRepeatANumberOrAParcel)
{
    // Both counts go past ten on purpose. If order index and copy index were simply put one after
    // the other, 1 and 11 would give the same digits as 11 and 1.
    for (int i = 1; i <= 12; ++i)
        Trade(QStringLiteral("O%1").arg(i), i, true);
    TCopyAddTidController copy(prompts, [this] { ++reloads; });
    ASSERT_TRUE(copy.Start(QStringLiteral("17")));
    // 12 orders with 17 copies each make 204.
    EXPECT_EQ(copy.Made().size(), 204);
    EXPECT_EQ(QSet<QString>(copy.Made().begin(), copy.Made().end()).size(), 204) << "order 1 copy 11 is not order 11 copy 1";
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(DISTINCT top_xuhao) FROM top_trade WHERE top_trade_from = 'CopyAdd'")), 204);
    // The source orders have one line each, so 204 joined rows mean that no copy lost its line and
    // that each line carries its copy's group.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_order o JOIN top_trade t ON t.top_tid = o.top_tid"
                                   " WHERE t.top_trade_from = 'CopyAdd' AND o.top_xuhao = t.top_xuhao")), 204);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_lock_uid = :me"), {{":me", ParcelMe}}), 0)
        << "a complete run releases the selection";
    EXPECT_EQ(reloads, 1);
    // A second run in the same second does not take the first run's numbers.
    Exec(QStringLiteral("UPDATE top_trade SET top_lock_uid = 'me' WHERE top_tid = 'O1'"));
    // An empty count means one copy. Made starts afresh with each run, so the 204 numbers from
    // before are gone from it.
    ASSERT_TRUE(copy.Start(QString()));
    ASSERT_EQ(copy.Made().size(), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_tid = :t"), {{":t", copy.Made().first()}}), 1);
    ExpectPlainColumnsPlain();
}

TEST_P(ParcelToolsTest, ACopyKeepsThePrintedMarkAndCountsThePackageIdAndAStopKeepsTheSelection)
{
    Trade(QStringLiteral("P"), 3, true);
    // The copies are expected to take over the printed mark but not the waybill number, which
    // belongs to the parcel of the source order.
    Exec(QStringLiteral("UPDATE top_trade SET top_print_logistics_status = 1, top_out_sid = 'SF1'"));
    TCopyAddTidController copy(prompts, {});
    ASSERT_TRUE(copy.Start(QStringLiteral("2")));
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_trade_from = 'CopyAdd' AND top_package_id IN (8, 9)"
                                   " AND top_print_logistics_status = 1 AND top_out_sid = ''")), 2);
    EXPECT_EQ(Value(QStringLiteral("SELECT MIN(top_source_tid) FROM top_trade WHERE top_trade_from = 'CopyAdd'")), "P");

    // The complete run above released P, so it has to be selected again before the next run finds
    // anything to copy.
    Exec(QStringLiteral("UPDATE top_trade SET top_lock_uid = 'me' WHERE top_tid = 'P'"));
    // Asks for a stop after the first of three copies. The run then returns false, keeps the copy
    // it made and leaves the selection in place, unlike a complete run.
    copy.AfterCopy = [&copy](const QString &) { copy.RequestStop(); };
    EXPECT_FALSE(copy.Start(QStringLiteral("3")));
    EXPECT_EQ(copy.Made().size(), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_lock_uid = 'me'")), 1);
    // A count that isn't a number is refused with an error message. The single error also shows
    // that the stopped run before it reported none.
    EXPECT_FALSE(copy.Start(QStringLiteral("x")));
    EXPECT_EQ(prompts.errors.size(), 1);
}

// --- promotion bulk merge ----------------------------------------------------------------------------------------

TEST_P(ParcelToolsTest, TheBulkMergeJoinsOneBuyersOrdersAsTheirMarketplaceTellsThemApart)
{
    const QString shop = QStringLiteral("淘宝店");
    // Inserted with the lowest group in the middle. The expected target is 5, so the order in
    // which the rows were created must not decide it.
    for (const int g : {9, 5, 7})
        Trade(QStringLiteral("K%1").arg(g), g, true, QStringLiteral("买家甲"), {1}, "1", "0", shop, "Top", "oaid-1");
    // OTHER, PRINTED, COD and UNPAID have the same buyer and key as the K orders and differ from
    // them in one respect each: shop, printed mark, payment type or status. If one of them moves,
    // it is clear which condition failed.
    Trade(QStringLiteral("OTHER"), 11, true, QStringLiteral("买家甲"), {1}, "1", "0", QStringLiteral("别家店"), "Top", "oaid-1");
    Trade(QStringLiteral("PRINTED"), 12, true, QStringLiteral("买家甲"), {1}, "1", "0", shop, "Top", "oaid-1");
    Exec(QStringLiteral("UPDATE top_trade SET top_print_logistics_status = 1 WHERE top_tid = 'PRINTED'"));
    Trade(QStringLiteral("COD"), 13, true, QStringLiteral("买家甲"), {1}, "1", "0", shop, "Top", "oaid-1");
    Exec(QStringLiteral("UPDATE top_trade SET top_type = 'cod' WHERE top_tid = 'COD'"));
    Trade(QStringLiteral("UNPAID"), 14, true, QStringLiteral("买家甲"), {1}, "1", "0", shop, "Top", "oaid-1");
    Exec(QStringLiteral("UPDATE top_trade SET top_status = 'WAIT_BUYER_PAY' WHERE top_tid = 'UNPAID'"));
    // Without a key Taobao tells nothing: two such orders are not taken for one buyer.
    Trade(QStringLiteral("NOKEY1"), 15, true, QStringLiteral("买家乙"), {1}, "1", "0", shop, "Top");
    Trade(QStringLiteral("NOKEY2"), 16, true, QStringLiteral("买家丙"), {1}, "1", "0", shop, "Top");
    // 1688 compares the key before its first "-".
    Trade(QStringLiteral("A1"), 20, true, QStringLiteral("买家丁"), {1}, "1", "0", shop, "Aop", "k9-1");
    Trade(QStringLiteral("A2"), 21, true, QStringLiteral("买家丁"), {1}, "1", "0", shop, "Aop", "k9-2");

    TDaCuMergerTidController bulk;
    EXPECT_EQ(bulk.Start(), QStringLiteral("任务完成"));
    // Counts the orders moved, not the groups formed: K7 and K9 go to 5 and A2 goes to 20.
    EXPECT_EQ(bulk.Merged(), 3) << bulk.Log().join(u'\n').toStdString();
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_tid LIKE 'K%' AND top_xuhao = 5")), 3);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_order WHERE top_tid LIKE 'K%' AND top_xuhao = 5")), 3);
    EXPECT_EQ(bulk.Log().filter(QStringLiteral("合并成功，新序号：5")).size(), 2) << "a line for each of the other two";
    for (const auto &[tid, group] : {std::pair{"OTHER", "11"}, {"PRINTED", "12"}, {"COD", "13"}, {"UNPAID", "14"}, {"NOKEY1", "15"}, {"NOKEY2", "16"}})
        EXPECT_EQ(Value(QStringLiteral("SELECT top_xuhao FROM top_trade WHERE top_tid = :t"), {{":t", QString::fromLatin1(tid)}}),
                  QString::fromLatin1(group)) << tid;
    EXPECT_EQ(Value(QStringLiteral("SELECT top_xuhao FROM top_trade WHERE top_tid = 'A2'")), "20");

    // A stop ends the walk after the row.
    Exec(QStringLiteral("UPDATE top_trade SET top_xuhao = 30 WHERE top_tid = 'K7'"));
    Exec(QStringLiteral("UPDATE top_trade SET top_xuhao = 31 WHERE top_tid = 'K9'"));
    bulk.AfterAttempt = [&bulk] { bulk.RequestStop(); };
    EXPECT_EQ(bulk.Start(), QStringLiteral("停止成功"));
    // The counter starts again with each run: the first run ended at 3, this one stands at 1.
    EXPECT_EQ(bulk.Merged(), 1);
}

// --- against vendor-sim: merge and batch memo and flag ------------------------------------------------------------------

class ParcelSimTest : public ParcelToolsTest {
protected:
    void SetUp() override
    {
        ParcelToolsTest::SetUp();
        if (IsSkipped())
            return;
        port = sim.Start();
        session = SignInAtSim(port);
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));
        shop = AddSimTaobaoShop();
        sim.WithState([](TSimState &state) { TSimTaobaoOrders::Configure(state, 30, 3, 0); });
        // Registered with a shop of its own, so a Pinduoduo order is turned down because of its
        // platform and not because its shop can't be found.
        pdd = std::make_shared<TFixturePlatform>(QStringLiteral("Pdd"));
        ShopPlatformServices().Register(pdd);
        pdd->AddShop(QStringLiteral("拼多多店"));
    }
    void TearDown() override
    {
        // Undoes SetUp roughly backwards: the shop goes before its platform, and the pooled
        // connections are cleared before the simulator stops. All of this also runs after a
        // skipped SetUp, when the pointers are still null.
        shop.reset();
        RemoveSimTaobaoPlatform();
        pdd.reset();
        TVlmHelper::DestroyCurrent();
        THttpPool::Shared().ClearConnectTo();
        sim.Stop();
        ParcelToolsTest::TearDown();
    }
    QString SimTid(int index)
    {
        QStringList tids;
        sim.WithState([&](TSimState &state) { tids = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS"), QStringLiteral("fixed")); });
        // A fatal assertion can't be used in a function that returns a value. With too few orders
        // the test is marked as failed and value() returns an empty number instead of reading past
        // the end.
        EXPECT_GT(tids.size(), index);
        return tids.value(index);
    }
    // Reads what the simulator has recorded for an order, that is, what really arrived there. An
    // order without a mark gives an empty value, so its memo reads as empty. The entry is copied
    // while the state is held.
    TJson Mark(const QString &tid)
    {
        TJson mark;
        sim.WithState([&](TSimState &state) {
            const QString path = QStringLiteral("taobao.shops.") + QString::number(SimTaobao::ShopId);
            if (const TJson *found = state.data.ForcePath(path).ForcePath("orderMarks").Find(tid))
                mark = *found;
        });
        return mark;
    }

    TVendorSim sim;
    quint16 port = 0;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TTaobaoShopItem> shop;
    std::shared_ptr<TFixturePlatform> pdd;
};

TEST_P(ParcelSimTest, AMergeOfTwoDownloadedTaobaoOrdersKeepsTheirOaidAndProtectedReceivers)
{
    // Two paid orders of one buyer as the download stores them: Taobao's masked receiver with its oaid.
    const QStringList tids{SimTid(0), SimTid(1)};
    for (const QString &tid : tids) {
        // Goes through the real download and store path, because Trade would write a plain
        // receiver and the test is about a masked one.
        const TOrderStoreResult stored = TOrderStore().StorePage({shop->GetOrderService()->GetOrder(tid)});
        ASSERT_EQ(stored.Inserted, 1) << stored.Errors.join(u'\n').toStdString();
    }
    // The merge needs one buyer and a selection, neither of which the download is relied on to
    // give. The two orders are then put into groups 901 and 902, so there are two parcels to join.
    Exec(QStringLiteral("UPDATE top_trade SET top_buyer_nick = '买家甲', top_lock_uid = 'me', top_xuanzhong = 1"));
    for (int i = 0; i < 2; ++i)
        TAqApi(Db()).SetSql(QStringLiteral("UPDATE top_trade SET top_xuhao = :g WHERE top_tid = :t")).Bind(":g", 901 + i).Bind(":t", tids[i]).ExecSql();
    const char *const receiver[] = {"top_privacy_key", "top_receiver_name", "top_receiver_mobile", "top_receiver_address",
                                    "top_masked_recv_addr", "top_plain_recv_addr", "top_plain_recv_name", "top_search_recv_addr"};
    QHash<QString, QString> before;
    for (const QString &tid : tids)
        for (const char *column : receiver)
            before.insert(tid + QString::fromLatin1(column),
                          Value(QStringLiteral("SELECT %1 FROM top_trade WHERE top_tid = :t").arg(QString::fromLatin1(column)), {{":t", tid}}));
    // Comparing before and after proves nothing if the values were empty to begin with, so the key
    // and the mask are checked first.
    ASSERT_FALSE(before.value(tids[0] + QStringLiteral("top_privacy_key")).isEmpty());
    // For a downloaded order even the plain column holds a masked address, which is why
    // ExpectPlainColumnsPlain isn't used in this test.
    ASSERT_TRUE(before.value(tids[0] + QStringLiteral("top_plain_recv_addr")).contains(u'*'));

    TMergerTidController merge(prompts, [this] { ++reloads; });
    ASSERT_TRUE(merge.Load()) << prompts.informs.join(u'|').toStdString();
    merge.ChooseGroup(QStringLiteral("901"));
    // The window's receiver differs from the stored one here. The merge must not write it back
    // when the user changed nothing, or the comparison below would fail.
    EXPECT_FALSE(merge.Receiver().Address.contains(u'*')) << "the window shows the address decrypted";
    ASSERT_TRUE(merge.Merge());

    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_xuhao = 901")), 2);
    // Nothing of either receiver changed: the waybill still goes out with the oaid and Taobao's cipher.
    for (const QString &tid : tids)
        for (const char *column : receiver)
            EXPECT_EQ(Value(QStringLiteral("SELECT %1 FROM top_trade WHERE top_tid = :t").arg(QString::fromLatin1(column)), {{":t", tid}}),
                      before.value(tid + QString::fromLatin1(column)))
                << tid.toStdString() << " " << column;
}

TEST_P(ParcelSimTest, TheMemoAndFlagReachTaobaoFirstAndTheLocalOrderAfter)
{
    const QString nick = QString::fromUtf8(SimTaobao::Nick);
    const QString t1 = SimTid(0);
    Trade(t1, 1, true, QStringLiteral("买家甲"), {1}, "1", "0", nick, "Top");
    // Run before the other two orders exist, so just t1 gets a carrier, a waybill number and a
    // local memo.
    Exec(QStringLiteral("UPDATE top_trade SET top_company_name = '中通', top_out_sid = 'ZT1', top_seller_memo = '本地'"));
    Trade(QStringLiteral("P1"), 2, true, QStringLiteral("买家乙"), {1}, "1", "0", QStringLiteral("拼多多店"), "Pdd");
    // No shop with this nick was added, so this order has to fail with the message about a new
    // authorisation, while P1 is skipped for its platform.
    Trade(QStringLiteral("GONE"), 3, true, QStringLiteral("买家丙"), {1}, "1", "0", QStringLiteral("不在了"), "Top");

    TTradeMemoUpdateController memo(prompts, [this] { ++reloads; }, dir.filePath(QStringLiteral("setup.ini")));
    memo.Show();
    EXPECT_EQ(memo.Template(), TTradeMemoUpdateController::DefaultTemplate);
    EXPECT_FALSE(memo.Start(-1));
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("请选择旗帜的颜色"));
    EXPECT_TRUE(Mark(t1).ValueByName("memo").isEmpty()) << "with no colour nothing is sent";

    // For t1 the three placeholders become 中通, ZT1 and 本地, and the slashes between them stay,
    // which gives 中通/ZT1/本地.
    memo.SetTemplate(QStringLiteral("[快递类型]/[快递单号]/[当前软件备注]"));
    memo.SaveTemplate(true);
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("保存成功"));
    // The run counts as done although two of the three orders couldn't be marked; those are told
    // through FailureLog.
    ASSERT_TRUE(memo.Start(2));
    EXPECT_EQ(Mark(t1).ValueByName("memo"), QStringLiteral("中通/ZT1/本地")) << Mark(t1).ToUtf8().toStdString();
    EXPECT_EQ(Value(QStringLiteral("SELECT top_seller_memo FROM top_trade WHERE top_tid = :t"), {{":t", t1}}), QStringLiteral("中通/ZT1/本地"));
    EXPECT_EQ(Value(QStringLiteral("SELECT top_seller_flag FROM top_trade WHERE top_tid = :t"), {{":t", t1}}), "2");
    ASSERT_EQ(memo.SuccessLog().size(), 1);
    EXPECT_TRUE(memo.FailureLog().contains(TTradeMemoUpdateController::Skipped)) << "Pinduoduo takes no memo here";
    EXPECT_TRUE(memo.FailureLog().join(u'|').contains(QStringLiteral("插旗失败：店铺需要重新授权")));
    // The local flag must stay as it was when the marketplace didn't take the change, or the two
    // would disagree.
    EXPECT_EQ(Value(QStringLiteral("SELECT top_seller_flag FROM top_trade WHERE top_tid = 'P1'")), "0");
    // The refused start without a colour must not have reloaded anything.
    EXPECT_EQ(reloads, 1);

    // The memo as Taobao has it now, twice.
    memo.SetTemplate(QStringLiteral("[当前网页备注]+[当前网页备注]"));
    ASSERT_TRUE(memo.Start(1));
    EXPECT_EQ(Mark(t1).ValueByName("memo"), QStringLiteral("中通/ZT1/本地+中通/ZT1/本地"));
    // The grid: newest group first, a JD order's phone shown cut.
    const QList<QStringList> rows = memo.Rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.first().value(1), QStringLiteral("GONE"));
    // Of these three, just the full mobile number shows its end. "1234567" is cut to three digits
    // and "12" to one, so a short number isn't given away whole.
    EXPECT_EQ(TTradeMemoUpdateController::JdShownPhone(QStringLiteral("13812345678")), QStringLiteral("138****5678"));
    EXPECT_EQ(TTradeMemoUpdateController::JdShownPhone(QStringLiteral("1234567")), QStringLiteral("123"));
    EXPECT_EQ(TTradeMemoUpdateController::JdShownPhone(QStringLiteral("12")), QStringLiteral("1"));
    // A second controller on the same file stands for the next opening of the window. It must find
    // the template that was saved, not the later one that was set without saving.
    TTradeMemoUpdateController again(prompts, {}, dir.filePath(QStringLiteral("setup.ini")));
    again.Show();
    EXPECT_EQ(again.Template(), QStringLiteral("[快递类型]/[快递单号]/[当前软件备注]"));
}

// --- the main window ---------------------------------------------------------------------------------------------

TEST_P(ParcelToolsTest, EachToolOpensFromItsCommand)
{
    Trade(QStringLiteral("A"), 3, true);
    Trade(QStringLiteral("B"), 8, true);
    TLocalSettings settings(dir.filePath(QStringLiteral("config.settings")));
    settings.Load();
    TGridLayoutStore layouts(settings);
    layouts.ShowMessage = nullptr;
    auto window = std::make_unique<TfrmMain>(TMainServices{Dm(), settings, &layouts, {"velmora"}});
    // Pairs each command name with the title of the window it must open, so a command wired to the
    // wrong tool is noticed.
    const struct {
        const char *name, *title;
    } tools[] = {
        {"miMergeOrders", "合并订单"},
        {"miChaiFenTid", "拆分订单"},
        {"miDaCuMergerTid", "处理大型限购活动（买家姓名和买家地址相同）批量合并"},
        {"miCopyAddTid", "复制增加选中订单"},
        {"sbCommentOrders", "批量插旗备注"},
    };
    for (const auto &tool : tools) {
        SCOPED_TRACE(tool.name);
        QString title;
        // Run doesn't return while the modal window is open, so the closing is queued beforehand
        // and runs inside that window's event loop. If no window appears within ten seconds the
        // title stays empty and the comparison below fails.
        QTimer::singleShot(0, [&] {
            WaitUntil([] { return QApplication::activeModalWidget() != nullptr; }, 10000);
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                title = dialog->windowTitle();
                dialog->reject();
            }
        });
        EXPECT_EQ(window->Controller().Commands().Run(QString::fromLatin1(tool.name)), TCommandOutcome::Ran);
        EXPECT_EQ(title, QString::fromUtf8(tool.title));
    }
    Exec(QStringLiteral("UPDATE top_trade SET top_lock_uid = '', top_xuanzhong = 0"));
    EXPECT_EQ(window->Controller().Commands().Run(QStringLiteral("miMergeOrders")), TCommandOutcome::NoSelection);
    // The right is taken away and the selection put back, so the refusal can come from the missing
    // right alone. TearDown resets the rights for the tests that follow.
    TGlobalApi::SetRight(TRight::tradeAdd, false);
    Exec(QStringLiteral("UPDATE top_trade SET top_lock_uid = 'me', top_xuanzhong = 1"));
    EXPECT_EQ(window->Controller().Commands().Run(QStringLiteral("miCopyAddTid")), TCommandOutcome::NoRight);
    QTimer::singleShot(0, [] {
        WaitUntil([] { return QApplication::activeModalWidget() != nullptr; }, 10000);
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    // The same tool must also open through its signal, and it does so without the right to add
    // orders that was just taken away.
    EXPECT_EQ(window->Controller().Commands().RunSignal(QStringLiteral("System.CommentOrders")), TCommandOutcome::Ran)
        << "the toolbar button's signal";
}

// Tests written with TEST_P don't run until their suite is instantiated. They belong to the
// fixture they name, so the derived class needs its own line and doesn't repeat the tests of its
// base.
VELMORA_DB_TEST_SUITE(ParcelSimTest);

VELMORA_DB_TEST_SUITE(ParcelToolsTest);

} // namespace
