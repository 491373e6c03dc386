// The store path of downloaded orders on both backends: the rows an order leaves, the merge rules, a
// fixture download of 500 orders, the local memo across a group, and two clients storing at once.
#include "data/trades/order_store.h"

#include "data/grids/grid_query.h"
#include "data/trades/trade_search_index.h"

#include "db_test.h"
#include "schema_test_support.h"
#include "platform/goods/goods_list.h"
#include "runtime/log.h"
#include "support/order_pages.h"

#include <map>
#include <mutex>
#include <thread>

namespace {

// Each test builds orders from a TOrderSpec, stores them through the one member store and reads
// the tables back with plain SQL, so what is compared is what reached the database and not what
// the store believes. Two fixture platforms are kept because the merge rules depend on the shop
// kind: orders go to the first platform's shop unless a test names another.
class OrderStoreTest : public ShippedDbTest {
protected:
    IOrderItemPtr Order(const TOrderSpec &spec, const IShopItemPtr &on = nullptr) { return MakeFixtureOrder(on ? on : shop, spec); }
    TOrderStoreResult Store(const std::vector<IOrderItemPtr> &orders) { return store.StorePage(orders); }
    QVariant Value(const QString &sql, const TDbParams &params = {}) { return Dm().QueryValue(sql, params); }
    // Reads the number from the stored row, so tests compare the parcel an order really landed in,
    // independent of what CanMerge or StorePage returned.
    qint64 Group(const QString &tid)
    {
        return Value(QStringLiteral("SELECT top_xuhao FROM top_trade WHERE top_tid = :t"), {{":t", tid}}).toLongLong();
    }
    // Empties only these three tables. Indexes, triggers and settings a test has made stay, and
    // tests compare group numbers only with each other, never with fixed values.
    void Clear()
    {
        for (const char *t : {"top_trade", "top_order", "top_attrs"})
            Exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
    }

    // The shops are initialised from their platforms, and members are initialised in declaration
    // order, so each platform has to stay above its shop.
    std::shared_ptr<TFixturePlatform> platform = std::make_shared<TFixturePlatform>();
    IShopItemPtr shop = platform->AddShop(QStringLiteral("小店"));
    std::shared_ptr<TFixturePlatform> jd = std::make_shared<TFixturePlatform>(QStringLiteral("Jop"));
    IShopItemPtr jdShop = jd->AddShop(QStringLiteral("京东店"));
    TOrderStore store;
};

} // namespace

// The order carries a different receiver name for each family: the cipher text as downloaded, the
// masked form, and the search form with its "s-" prefix. A value written to the wrong family of
// columns therefore shows up as a wrong string.
TEST_P(OrderStoreTest, ANewOrderLeavesItsRowLinesAndAttributesWithEveryReceiverFamily)
{
    TOrderSpec spec;
    spec.Tid = QStringLiteral("T1");
    spec.Attrs = {{30001, QStringLiteral("1")}};
    const IOrderItemPtr order = Order(spec);
    // The landline is left empty while name, mobile and address are masked. The real address in
    // the order stays as it was, which is what the top_receiver_address check below relies on.
    TPrivacyValues masked = TPrivacyValues::Create(QStringLiteral("张*"), QStringLiteral("138****5678"), QString(),
                                                   QStringLiteral("北山街道**号"));
    masked.Invoked = true;
    order->SetMaskedValues(masked);
    order->SetOriginReceiverName(QStringLiteral("~cipher-name"));

    const TOrderStoreResult r = Store({order});
    EXPECT_EQ(r.Inserted, 1);
    EXPECT_EQ(r.ChangedTids, QStringList{"T1"});

    TAqApi q(Db());
    q.SetSql(QStringLiteral("SELECT * FROM top_trade WHERE top_tid = 'T1'")).Open();
    ASSERT_EQ(q.RecordCount(), 1);
    // Reads from the query's current row through a reference, so it is usable only after Open and
    // while the query stays on that row.
    auto f = [&q](const char *c) { return q.FieldByName(QLatin1String(c)).AsString(); };
    EXPECT_EQ(f("top_seller_nick"), QStringLiteral("小店"));
    EXPECT_EQ(f("top_shop_kind"), "Fix");
    EXPECT_EQ(f("top_receiver_name"), "~cipher-name") << "as downloaded";
    EXPECT_EQ(f("top_receiver_address"), QStringLiteral("北山街道 88 号"));
    EXPECT_EQ(f("top_plain_recv_name"), QStringLiteral("张*")) << "the plain family holds the masked values";
    EXPECT_EQ(f("top_masked_recv_mobile"), "138****5678");
    EXPECT_EQ(f("top_search_recv_name"), QStringLiteral("s-张三"));
    // The expected hash is worked out again from the order's own search values and region. This
    // proves which inputs the store uses, not the hash function itself; the next test looks at
    // that.
    EXPECT_EQ(f("top_search_hash"),
              TTradeApi::SearchHash(order->GetSearchValues(), "Fix", QStringLiteral("浙江省"), QStringLiteral("杭州市"),
                                    QStringLiteral("西湖区"), QString(), QString()));
    EXPECT_EQ(f("top_source_tid"), "T1");
    // The amount is parsed and printed with four decimals before comparing, so the number of
    // digits the database returns does not matter.
    EXPECT_EQ(Currency::Parse(f("top_payment")).ToString(4), "128.5000");
    EXPECT_TRUE(q.FieldByName("top_consign_time").IsNull()) << "not shipped: the zero date";
    EXPECT_TRUE(q.FieldByName("top_expect_end_time").IsNull());
    // Unlike the two dates above, this one is a real value and not null, and it reads back as the
    // same day on both backends.
    EXPECT_EQ(q.FieldByName("top_report_time").AsDateTime().ToString(), "1899-12-31 00:00:00");
    EXPECT_TRUE(q.FieldByName("top_synchro_time").AsDateTime().IsSet());
    EXPECT_EQ(q.FieldByName("top_day_no").AsInt64(), 0);

    // Lines repeat the group number of their order, so the count asks for both keys: a line with
    // the right order but another parcel's number would not be counted. A spec that says nothing
    // about lines gives two.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_order WHERE top_tid = 'T1' AND top_xuhao = :g", {{":g", Group("T1")}}).toInt(), 2);
    // Line ids are the order number, a dash and a count from 1, so T1-1 belongs to the item at
    // index 0.
    EXPECT_EQ(Value("SELECT top_sku_properties_name FROM top_order WHERE top_oid = 'T1-1'").toString(),
              order->GetGoodsList()->GetItems(0)->GetSpec()->ToString());
    EXPECT_EQ(Value("SELECT val FROM top_attrs WHERE src_key = 'T1' AND type_id = 30001").toString(), "1");
}

TEST_P(OrderStoreTest, TheMergeHashCoversNameAndAddressAndForJdAlsoThePhones)
{
    // The two receivers differ in the mobile alone. For the first shop kind the hashes must be
    // equal, so a changed phone does not split a parcel; for JD they must differ.
    const TPrivacyValues a = TPrivacyValues::Create("n", "m1", "p", "addr");
    const TPrivacyValues b = TPrivacyValues::Create("n", "m2", "p", "addr");
    EXPECT_EQ(TTradeApi::SearchHash(a, "Fix", "s", "c", "d", "", ""), TTradeApi::SearchHash(b, "Fix", "s", "c", "d", "", ""));
    EXPECT_NE(TTradeApi::SearchHash(a, "Jop", "s", "c", "d", "", ""), TTradeApi::SearchHash(b, "Jop", "s", "c", "d", "", ""));
}

// Each case stores one order and then only asks CanMerge about a second one, which is not stored.
// The answer is compared with the first order's group: the same number when it joins, a larger one
// when it does not. The later blocks store both orders to reach states one order cannot give.
TEST_P(OrderStoreTest, MergeRules)
{
    struct TCase {
        const char *name;
        TOrderSpec first;
        TOrderSpec second;
        bool joins;
        QString firstFix;  // SQL run after the first order is stored
        // Defaulted so that only the JD rows have to name it. Both orders of a case go to the same
        // shop, so the shop itself is never what keeps them apart.
        bool jd = false;
    };
    // With only an order number given, the result is a paid order waiting to be shipped with the
    // default receiver, so two such orders are expected to share a parcel. Each case changes one
    // thing from there.
    auto spec = [](const char *tid, const char *type = "", const char *status = "WAIT_SELLER_SEND_GOODS") {
        TOrderSpec s;
        s.Tid = QLatin1String(tid);
        s.Type = QLatin1String(type);
        s.Status = QLatin1String(status);
        return s;
    };
    TOrderSpec otherReceiver = spec("B");
    otherReceiver.Address = QStringLiteral("另一个地址");
    TOrderSpec home1 = spec("A"), home1b = spec("B"), home2 = spec("B");
    home1.Attrs = {{302, "1"}};
    home1b.Attrs = {{302, "1"}};
    home2.Attrs = {{302, "2"}};
    const std::vector<TCase> cases = {
        {"paid order joins the unprinted group of its receiver", spec("A"), spec("B"), true, {}},
        {"another receiver takes a new group", spec("A"), otherReceiver, false, {}},
        {"a printed group is never joined", spec("A"), spec("B"), false,
         "UPDATE top_trade SET top_print_logistics_status = 1"},
        {"an order awaiting payment never joins", spec("A", "", "WAIT_BUYER_PAY"), spec("B", "", "WAIT_BUYER_PAY"), false, {}},
        {"cash on delivery joins cash on delivery", spec("A", "cod"), spec("B", "cod"), true, {}},
        {"cash on delivery keeps out of a normal group", spec("A"), spec("B", "cod"), false, {}},
        {"a normal order keeps out of a cash on delivery group", spec("A", "cod"), spec("B"), false, {}},
        {"jd home delivery 1 joins home delivery 1", home1, home1b, true, {}, true},
        {"jd home delivery 2 keeps out of home delivery 1", home1, home2, false, {}, true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        const IShopItemPtr on = c.jd ? jdShop : shop;
        Store({Order(c.first, on)});
        // Runs between storing the first order and asking about the second. The statement needs no
        // WHERE clause because Clear has left the first order as the only row.
        if (!c.firstFix.isEmpty())
            Exec(c.firstFix);
        TTradeApi trades;
        const IOrderItemPtr second = Order(c.second, on);
        // The last argument tells a manual merge from a download. It is false here, so the
        // download rules apply; the block on two couriers below shows where the two answers part.
        const TTradeMergeInfo info = trades.CanMerge(*second, QString(), false);
        EXPECT_FALSE(info.IsExists);
        EXPECT_EQ(info.IsMerged, c.joins);
        // A refused order gets a fresh number, and fresh numbers are larger than those already
        // given out, so comparing with A's is enough to prove it was newly drawn.
        if (c.joins)
            EXPECT_EQ(info.GroupNo, Group("A"));
        else
            EXPECT_GT(info.GroupNo, Group("A"));
    }

    // A stored order reports its own group.
    Clear();
    // The question is asked with a second order object built from the same spec, so the stored
    // order is recognised by its number and not by being the same object. IsExists and IsMerged
    // exclude each other here.
    Store({Order(spec("A"))});
    TTradeApi trades;
    const TTradeMergeInfo stored = trades.CanMerge(*Order(spec("A")), QString(), false);
    EXPECT_TRUE(stored.IsExists);
    EXPECT_FALSE(stored.IsMerged);
    EXPECT_EQ(stored.GroupNo, Group("A"));

    // Two couriers assigned by the marketplace in one group: the download takes a new number, a manual
    // merge joins.
    Clear();
    Store({Order(spec("A")), Order(spec("B"))});
    // Everything below assumes one shared parcel, so the test stops here if the two did not merge.
    ASSERT_EQ(Group("A"), Group("B"));
    // The couriers are set after the merge on purpose. Had the orders brought them along, merging
    // would have reduced them to the smallest value and the group would hold only one.
    trades.MarkTradeAttr("A", TTradeApi::AttrAssignedCourier, "YTO");
    trades.MarkTradeAttr("B", TTradeApi::AttrAssignedCourier, "ZTO");
    const TTradeMergeInfo download = trades.CanMerge(*Order(spec("C")), QString(), false);
    // IsMerged is true although GroupNo is a new number: a matching group was found but not taken.
    // The flag alone does not tell whether the order joins, so the number has to be looked at as
    // well.
    EXPECT_TRUE(download.IsMerged);
    EXPECT_EQ(download.CompanyCount, 2);
    EXPECT_GT(download.GroupNo, Group("A"));
    EXPECT_EQ(trades.CanMerge(*Order(spec("C")), QString(), true).GroupNo, Group("A"));

    // A home-delivery value that is no number is refused, and the page keeps the other orders.
    Clear();
    TOrderSpec bad = spec("X");
    bad.Attrs = {{302, "yes"}};
    // The refused order comes back in FailedTids and does not throw out of StorePage, so A in the
    // same page is still committed.
    const TOrderStoreResult r = Store({Order(spec("A"), jdShop), Order(bad, jdShop)});
    EXPECT_EQ(r.Inserted, 1);
    EXPECT_EQ(r.FailedTids, QStringList{"X"});
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_order WHERE top_tid = 'X'").toInt(), 0) << "nothing of it stays";
}

// Follows one parcel through a merge and a later change: first the shared attributes and the
// private memo, then which memo wins when marketplace and seller have both edited it.
TEST_P(OrderStoreTest, MergingGivesTheGroupOneAttributeSetButEachOrderKeepsItsLocalMemo)
{
    TOrderSpec a, b;
    a.Tid = "A";
    a.Memo = QStringLiteral("平台备注A");
    a.Attrs = {{TTradeApi::AttrAssignedCourier, "ZTO"}};
    b.Tid = "B";
    b.Memo = QStringLiteral("平台备注B");
    b.Attrs = {{TTradeApi::AttrAssignedCourier, "YTO"}};
    Store({Order(a)});
    TTradeApi trades;
    // Set before B arrives, so the memo is already among A's attributes when the merge hands the
    // group's attributes round. It must be left out of that exchange.
    trades.MarkLocalSellerMemo("A", QStringLiteral("本地备注=A"));
    Store({Order(b)});
    ASSERT_EQ(Group("A"), Group("B"));
    // Values are compared as text, so YTO comes before ZTO. A had ZTO stored and is rewritten when
    // B joins.
    EXPECT_EQ(trades.GetTradeAttr("A", TTradeApi::AttrAssignedCourier), "YTO") << "the smallest value wins";
    EXPECT_EQ(trades.GetTradeAttr("B", TTradeApi::AttrAssignedCourier), "YTO");
    EXPECT_EQ(trades.GetTradeAttr("B", TTradeApi::AttrLocalSellerMemo), "") << "the local memo stays with its order";

    // The marketplace changes both later: B takes its own memo, A keeps the one edited here after the
    // marketplace's change.
    a.Modified = b.Modified = "2024-06-21 08:00:00";
    a.Memo = QStringLiteral("平台新备注A");
    b.Memo = QStringLiteral("平台新备注B");
    // Both orders count as updated, including A, whose memo column keeps the local text. The local
    // memo was written at test time, which is later than the 2024 change date sent here, so it
    // takes precedence for A.
    const TOrderStoreResult r = Store({Order(a), Order(b)});
    EXPECT_EQ(r.Updated, 2);
    EXPECT_EQ(Value("SELECT top_seller_memo FROM top_trade WHERE top_tid = 'B'").toString(), QStringLiteral("平台新备注B"));
    EXPECT_EQ(Value("SELECT top_seller_memo FROM top_trade WHERE top_tid = 'A'").toString(), QStringLiteral("本地备注=A"));
}

// Checks totals that follow from simple arithmetic on the order index, first for a download in
// five pages and then for one mixed page of repeated, changed and new orders.
TEST_P(OrderStoreTest, AFixtureDownloadOf500OrdersIsStoredOnceAndChangesFollow)
{
    const IShopItemPtr second = platform->AddShop(QStringLiteral("second-shop"), 2);
    std::vector<IOrderItemPtr> all;
    // Everything is derived from the index, so the same order can be built again later. Index 7
    // gives D0007 for buyer-3 with two lines and attribute value 1; index 6 gives the same buyer
    // with one line and an empty value.
    auto specOf = [](int i) {
        TOrderSpec s;
        s.Tid = QStringLiteral("D%1").arg(i, 4, 10, QChar(u'0'));
        s.Buyer = QStringLiteral("buyer-%1").arg(i / 2);  // pairs of one buyer
        s.Name = QStringLiteral("收件人%1").arg(i / 2);
        s.Lines = 1 + i % 3;
        s.Attrs = {{30001, i % 2 ? QStringLiteral("1") : QString()}};
        return s;
    };
    // The shops change at 300 and 450, both even, so no buyer's pair is split between two shops:
    // 298 and 299 go to the first shop, 300 and 301 to the second.
    for (int i = 0; i < 500; ++i)
        all.push_back(Order(specOf(i), i < 300 ? shop : (i < 450 ? second : jdShop)));
    int inserted = 0;
    // Pages of 100 also begin at even indexes, so both orders of a pair always arrive in the same
    // page. The braces build a new vector from the two iterators, and the last page is cut at the
    // end of the list.
    for (size_t p = 0; p < all.size(); p += 100) {
        const TOrderStoreResult r = Store({all.begin() + p, all.begin() + std::min(all.size(), p + 100)});
        EXPECT_EQ(r.Failed(), 0) << r.Errors.join(u';').toStdString();
        inserted += r.Inserted;
    }
    EXPECT_EQ(inserted, 500);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_trade").toInt(), 500);
    int lines = 0;
    // The line counts run 1, 2, 3 and start over: 166 full rounds give 996, and orders 498 and 499
    // add 1 and 2, so 999 lines are expected.
    for (int i = 0; i < 500; ++i)
        lines += 1 + i % 3;
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_order").toInt(), lines);
    EXPECT_EQ(Value("SELECT COUNT(DISTINCT top_xuhao) FROM top_trade").toInt(), 250) << "each buyer's pair is one parcel";
    // Joining a parcel must set the number on the order and on its lines alike. Any line left with
    // another number than its order would be counted here.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_order o JOIN top_trade t ON t.top_tid = o.top_tid"
                    " WHERE o.top_xuhao <> t.top_xuhao").toInt(), 0);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_attrs WHERE type_id = 30001").toInt(), 500)
        << "stored off its default by one order of each pair, then given to its whole group";
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_trade WHERE top_search_hash = '' OR top_plain_recv_name = ''"
                    " OR top_masked_recv_addr = '' OR top_receiver_name = ''").toInt(), 0);

    // The next download: 50 repeated unchanged, 50 changed by the marketplace, 10 new.
    std::vector<IOrderItemPtr> next;
    // The orders are built anew from the same specs. Even ones carry the same change date as
    // before and must count as unchanged, even though the merge gave their stored rows an
    // attribute they did not bring themselves.
    for (int i = 0; i < 100; ++i) {
        TOrderSpec s = specOf(i);
        if (i % 2) {
            s.Modified = "2024-06-20 12:00:00";
            s.Memo = QStringLiteral("改过");
        }
        next.push_back(Order(s, shop));
    }
    // Indexes 500 to 509 are five further buyers and bring 21 lines, so the total grows to 1020.
    // The running sum is carried on so that the last check catches lines of updated orders being
    // inserted twice.
    for (int i = 500; i < 510; ++i) {
        next.push_back(Order(specOf(i), shop));
        lines += 1 + i % 3;
    }
    const TOrderStoreResult r = Store(next);
    EXPECT_EQ(r.Unchanged, 50);
    EXPECT_EQ(r.Updated, 50);
    EXPECT_EQ(r.Inserted, 10);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_trade").toInt(), 510);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_trade WHERE top_seller_memo = :m", {{":m", QStringLiteral("改过")}}).toInt(), 50);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_order").toInt(), lines) << "updated lines are not added again";
}

// Two threads, each with its own connection and store, write 40 orders at the same time. They
// share one buyer, so both may want to open that buyer's parcel at once, and whichever comes
// second has to join the one the first made.
TEST_P(OrderStoreTest, TwoClientsStoringOrdersOfOneBuyerAtOnceEndInOneGroup)
{
    const TDbConnectionSettings settings = Settings();
    auto pageOf = [this](const QString &prefix) {
        std::vector<IOrderItemPtr> page;
        for (int i = 0; i < 40; ++i) {
            TOrderSpec s;
            s.Tid = prefix + QString::number(i);
            // Every fourth order belongs to the shared buyer, ten in each page. The others get
            // their own buyer and receiver name, because orders with the default receiver would
            // all fall into one parcel. That makes 30 separate parcels in each page.
            if (i % 4 == 0) {
                s.Buyer = QStringLiteral("同一买家");
            } else {
                s.Buyer = prefix + QStringLiteral("-buyer-") + QString::number(i);
                s.Name = s.Buyer;
            }
            page.push_back(Order(s));
        }
        return page;
    };
    // Built before the threads start, because building uses the fixture's shop. The threads then
    // only read their own page.
    const std::vector<IOrderItemPtr> pages[2] = {pageOf("P"), pageOf("Q")};
    Store({});  // the group numbers' set-up exists before the clients race
    std::vector<std::thread> clients;
    // Sized before the threads start and not resized afterwards. Each thread writes only its own
    // element, so no lock is needed.
    std::vector<QString> errors(2);
    for (int c = 0; c < 2; ++c) {
        // The loop variable is captured by value because it changes while the thread runs. The
        // rest is captured by reference and stays alive until the threads are joined.
        clients.emplace_back([&, c] {
            // An exception leaving a thread's function would end the whole process, so it is
            // turned into text and checked on the main thread.
            try {
                // Declared before the store that holds a pointer to it, so it is closed after the
                // store is gone.
                TDbConnection connection;
                connection.Open(settings);
                TOrderStore own(&connection);
                const TOrderStoreResult r = own.StorePage(pages[c]);
                if (r.Failed())
                    errors[c] = r.Errors.join(u';');
            } catch (const std::exception &e) {
                errors[c] = QString::fromUtf8(e.what());
            }
        });
    }
    // Both the error texts and the row counts may be read only after both threads have finished.
    for (std::thread &t : clients)
        t.join();
    EXPECT_EQ(errors[0], "");
    EXPECT_EQ(errors[1], "");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_trade").toInt(), 80);
    EXPECT_EQ(Value("SELECT COUNT(DISTINCT top_xuhao) FROM top_trade WHERE top_buyer_nick = :b",
                    {{":b", QStringLiteral("同一买家")}}).toInt(), 1);
    EXPECT_EQ(Value("SELECT COUNT(DISTINCT top_xuhao) FROM top_trade").toInt(), 61) << "60 other buyers, no number twice";
}

TEST_P(OrderStoreTest, AnOrderTheDatabaseRefusesInAPageWrittenTogetherFailsAloneAndLeavesNothing)
{
    // The line id of N2 is taken elsewhere: its line insert fails only when the page's rows are written.
    Exec(QStringLiteral("CREATE UNIQUE INDEX ix_test_line_oid ON top_order (top_oid)"));
    // The id taken is that of N2's second line, so N2's order row and first line are acceptable by
    // themselves and have to be taken back again. The row belongs to order OLD and so stays out of
    // the counts for N orders.
    Exec(QStringLiteral("INSERT INTO top_order (top_tid,top_xuhao,top_oid,top_title) VALUES ('OLD',1,'N2-2','x')"));
    std::vector<IOrderItemPtr> page;
    // Five orders give three parcels: N0 with N1, N2 with N3, and N4 alone. The refused order is
    // thus one half of a pair whose other half must survive.
    for (int i = 0; i < 5; ++i) {
        TOrderSpec s;
        s.Tid = QStringLiteral("N%1").arg(i);
        s.Buyer = s.Name = QStringLiteral("buyer-%1").arg(i / 2);  // N0/N1 and N2/N3 one parcel each
        page.push_back(Order(s));
    }
    const TOrderStoreResult r = Store(page);
    EXPECT_EQ(r.Inserted, 4);
    EXPECT_EQ(r.FailedTids, QStringList{"N2"});
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_trade WHERE top_tid = 'N2'").toInt(), 0) << "nothing of it stays";
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_order WHERE top_tid = 'N2'").toInt(), 0);
    // Four stored orders with two lines each.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_order WHERE top_tid LIKE 'N%'").toInt(), 8);
    EXPECT_EQ(Group("N0"), Group("N1"));
    // N3 was to share its parcel with N2 and keeps a parcel of its own after N2 has failed.
    EXPECT_NE(Group("N3"), Group("N0"));

    // The next download stores it once the line id is free again.
    Exec(QStringLiteral("DELETE FROM top_order WHERE top_tid = 'OLD'"));
    // The very same page is sent again. The four stored orders are recognised as unchanged, and N2
    // joins the group N3 already has and does not open a fourth parcel.
    const TOrderStoreResult again = Store(page);
    EXPECT_EQ(again.Inserted, 1);
    EXPECT_EQ(again.Unchanged, 4);
    EXPECT_EQ(Group("N2"), Group("N3"));
    EXPECT_EQ(Value("SELECT COUNT(DISTINCT top_xuhao) FROM top_trade").toInt(), 3);
}

// Records every trace call as shop/order/event and compares the complete list, so a repeated,
// early or wrongly ordered call fails the test just as an absent one does.
TEST_P(OrderStoreTest, NewTaobaoTradesTellTheirTraceOnceTheirPageIsCommittedAndOnlyOnce)
{
    const auto taobao = std::make_shared<TFixturePlatform>(QStringLiteral("Top"));
    const IShopItemPtr top = taobao->AddShop(QStringLiteral("淘宝店"));
    // Each push is checked from another connection: the order must be there for every other client.
    const std::unique_ptr<TDbConnection> reader = OpenConnection();
    QStringList pushed, unseen;
    // The hook is static and so shared by the whole process. It queries through the second
    // connection, which sees committed rows only: a push sent before the commit would find no row
    // and note the order as unseen.
    TTradeApi::SetTracePush([&](const QString &nick, const QString &tid, int event) {
        pushed << nick + u'/' + tid + u'/' + QString::number(event);
        TAqApi q(*reader);
        q.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_trade WHERE top_tid = :t")).Bind(":t", tid).Open();
        if (q.Data().Field(0).AsInteger() != 1)
            unseen << tid;
    });
    // Takes the hook away on every way out of the test. It is declared after the lists and the
    // reader connection, so it is destroyed before them and the hook never outlives what it refers
    // to.
    struct TUnhook {
        ~TUnhook() { TTradeApi::SetTracePush({}); }
    } unhook;
    // N2's line id is taken: the page goes round again with a savepoint per order and N2 fails alone.
    Exec(QStringLiteral("CREATE UNIQUE INDEX ix_test_line_oid ON top_order (top_oid)"));
    Exec(QStringLiteral("INSERT INTO top_order (top_tid,top_xuhao,top_oid,top_title) VALUES ('OLD',1,'N2-2','x')"));
    std::vector<IOrderItemPtr> page;
    // Each order has its own buyer, so no parcel links N2's failure to the others.
    for (int i = 0; i < 4; ++i) {
        TOrderSpec s;
        s.Tid = QStringLiteral("N%1").arg(i);
        s.Buyer = s.Name = QStringLiteral("buyer-%1").arg(i);
        page.push_back(Order(s, top));
    }
    TOrderSpec step, other;
    step.Tid = QStringLiteral("STEP");
    step.Type = QStringLiteral("step");
    other.Tid = QStringLiteral("FIX");
    page.push_back(Order(step, top));      // not a fixed-price trade
    page.push_back(Order(other, shop));    // not Taobao
    const TOrderStoreResult r = Store(page);
    // N0, N1, N3, STEP and FIX are stored, but only the first three may be told: storing an order
    // is not enough to have it traced.
    EXPECT_EQ(r.Inserted, 5);
    EXPECT_EQ(r.FailedTids, QStringList{"N2"});
    // Builds the expected calls, two for each order in the order given: N0 and N1 give N0
    // transfer, N0 check, N1 transfer, N1 check.
    const auto events = [](std::initializer_list<const char *> tids) {
        QStringList out;
        for (const char *tid : tids)
            for (const int event : {TTradeApi::TraceEventTransfer, TTradeApi::TraceEventCheck})
                out << QStringLiteral("淘宝店/%1/%2").arg(QLatin1String(tid)).arg(event);
        return out;
    };
    // The page ran twice because of N2, yet each order is told once. Calls made during the first
    // attempt would appear here as duplicates.
    EXPECT_EQ(pushed, events({"N0", "N1", "N3"})) << "once each, the transfer before the check";
    EXPECT_TRUE(unseen.isEmpty()) << unseen.join(u',').toStdString();

    // The same page again: nothing new, nothing told; once N2 can be stored, N2 alone.
    pushed.clear();
    // N2's line id is still taken at this point, so the page again holds one refused order and
    // five unchanged ones.
    Store(page);
    EXPECT_TRUE(pushed.isEmpty()) << pushed.join(u',').toStdString();
    Exec(QStringLiteral("DELETE FROM top_order WHERE top_tid = 'OLD'"));
    EXPECT_EQ(Store(page).Inserted, 1);
    EXPECT_EQ(pushed, events({"N2"}));
    EXPECT_TRUE(unseen.isEmpty());
}

// An exception from BeforeCommit is not treated as one order's failure: it leaves StorePage, and
// the whole page is undone. The same page must then be storable as if it had never been tried.
TEST_P(OrderStoreTest, ARuleRaisingBeforeTheCommitRollsTheWholePageBack)
{
    TOrderStoreRules rules;
    // Captured by reference, so the rule already given to the store can be switched off for the
    // second attempt. The store is a member and outlives this variable, so no page may be stored
    // with this rule after the test body ends.
    bool refuse = true;
    rules.BeforeCommit = [&refuse](TDbConnection &) {
        if (refuse)
            throw std::runtime_error("the lead is another client's");
    };
    store.SetRules(std::move(rules));
    TOrderSpec a, b;
    a.Tid = QStringLiteral("R1");
    b.Tid = QStringLiteral("R2");
    const std::vector<IOrderItemPtr> page{Order(a), Order(b)};
    // The order log tells only the orders a committed page stored.
    std::mutex linesLock;
    QStringList told;
    // Keeps what follows the marker for a new order, so a line ending in the marker and R1 is
    // noted as R1. The sink and the test body both use the list and take the lock for it.
    TLog::SetLineSink([&](TLogLevel, const QString &line) {
        std::lock_guard lock(linesLock);
        if (line.contains(QStringLiteral("下载新订单")))
            told << line.section(QStringLiteral("下载新订单 "), 1);
    });
    EXPECT_THROW(Store(page), std::runtime_error);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_trade").toInt(), 0);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_order").toInt(), 0);
    {
        std::lock_guard lock(linesLock);
        EXPECT_TRUE(told.isEmpty()) << told.join(u',').toStdString();
    }
    refuse = false;
    // Both orders count as inserted and not as unchanged, which shows that the first attempt left
    // nothing that would make them known.
    EXPECT_EQ(Store(page).Inserted, 2);
    // The sink is static and refers to local variables, so it has to be removed before they go out
    // of scope. After that the list can be read without the lock.
    TLog::SetLineSink(nullptr);
    EXPECT_EQ(told, (QStringList{"R1", "R2"}));
}

TEST_P(OrderStoreTest, AttributesTheCallerAddsAreStoredWithTheirOrderInsideThePage)
{
    // P1 is marked by the caller's rule; P2 joins its parcel; P3's line id is taken, so P3 fails alone.
    TOrderStoreRules rules;
    // The rule adds to the attributes of the order at hand before they are stored. P2 is left out,
    // so a mark found on P2 can only have come from its parcel.
    rules.TradeAttrs = [](IOrderItem &order, std::vector<std::pair<int, QString>> &attrs) {
        if (order.GetSerialNo() != QLatin1String("P2"))
            attrs.emplace_back(21, QStringLiteral("1"));
    };
    store.SetRules(std::move(rules));
    Exec(QStringLiteral("CREATE UNIQUE INDEX ix_test_line_oid ON top_order (top_oid)"));
    Exec(QStringLiteral("INSERT INTO top_order (top_tid,top_xuhao,top_oid,top_title) VALUES ('OLD',1,'P3-1','x')"));
    TOrderSpec p1, p2, p3;
    p1.Tid = "P1";
    p2.Tid = "P2";
    p3.Tid = "P3";
    // P1 and P2 keep the default receiver and share a parcel. P3 needs a different one, or it
    // would belong to that parcel as well.
    p3.Buyer = p3.Name = QStringLiteral("另一个买家");
    const TOrderStoreResult r = Store({Order(p1), Order(p2), Order(p3)});
    EXPECT_EQ(r.Inserted, 2);
    EXPECT_EQ(r.FailedTids, QStringList{"P3"});
    // Returns the number of matching rows and not just whether one exists, so an attribute stored
    // twice for an order would be seen as 2.
    auto marked = [this](const char *tid) {
        return Value(QStringLiteral("SELECT COUNT(*) FROM top_attrs WHERE src_table = 'top_trade' AND src_key = :t"
                                    " AND type_id = 21 AND val = '1'"),
                     {{":t", QString::fromLatin1(tid)}})
            .toInt();
    };
    EXPECT_EQ(marked("P1"), 1);
    ASSERT_EQ(Group("P1"), Group("P2"));
    EXPECT_EQ(marked("P2"), 1) << "a parcel's orders share their attributes";
    EXPECT_EQ(marked("P3"), 0) << "nothing of a failed order stays";

    // Stored again unchanged, nothing is written twice.
    Exec(QStringLiteral("DELETE FROM top_order WHERE top_tid = 'OLD'"));
    // P1 and P2 are unchanged this time and P3 is new. P1 must still have exactly one mark, while
    // P3 now gets the one that was undone with it before.
    Store({Order(p1), Order(p2), Order(p3)});
    EXPECT_EQ(marked("P1"), 1);
    EXPECT_EQ(marked("P3"), 1);
}

// Here the error arises not from the failing order's own rows but from rewriting the attributes of
// an order stored earlier. It must still count against the new order only.
TEST_P(OrderStoreTest, AnOrderWhoseGroupAttributesCannotBeMergedFailsAloneAndThePageKeepsTheOthers)
{
    TOrderSpec a, b, n0, n2;
    // Stored before the trigger exists, as its own attribute insert would be refused otherwise.
    a.Tid = "A";
    a.Attrs = {{TTradeApi::AttrAssignedCourier, "ZTO"}};
    Store({Order(a)});
    // Giving A the group's attributes again fails: merging B into A's parcel cannot end.
    if (IsPostgres()) {
        // PostgreSQL triggers need a function to call, while SQLite takes the statements in the
        // trigger itself. Both refuse only attribute rows inserted for A.
        Exec(QStringLiteral("CREATE FUNCTION t_refuse_a() RETURNS trigger AS $$ BEGIN IF NEW.src_key = 'A' THEN "
                            "RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql"));
        Exec(QStringLiteral("CREATE TRIGGER t_refuse_a BEFORE INSERT ON top_attrs FOR EACH ROW EXECUTE FUNCTION t_refuse_a()"));
    } else {
        // ABORT undoes the current statement and leaves the transaction open, so the store can
        // still go back to a savepoint and carry on with the page.
        Exec(QStringLiteral("CREATE TRIGGER t_refuse_a BEFORE INSERT ON top_attrs WHEN NEW.src_key = 'A' "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }
    b.Tid = "B";
    n0.Tid = "N0";
    n2.Tid = "N2";
    // B keeps the default receiver and so joins A. The other two have their own, and one stands
    // before B in the page and one after it, so the test covers rows already written as well as
    // rows still to come.
    n0.Buyer = n0.Name = QStringLiteral("另一个买家");
    n2.Buyer = n2.Name = QStringLiteral("第三个买家");
    const TOrderStoreResult r = Store({Order(n0), Order(b), Order(n2)});
    EXPECT_EQ(r.Inserted, 2);
    EXPECT_EQ(r.FailedTids, QStringList{"B"});
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_trade WHERE top_tid IN ('N0','N2')").toInt(), 2)
        << "the orders the page reports stored are stored";
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_trade WHERE top_tid = 'B'").toInt(), 0);
    EXPECT_EQ(TTradeApi().GetTradeAttr("A", TTradeApi::AttrAssignedCourier), "ZTO") << "A keeps its attributes";
    // The refused statement must not leave a transaction open on the connection, or later writes
    // would silently become part of it.
    EXPECT_FALSE(Db().InTransaction());
}

// One buyer with a large unprinted parcel downloaded over several pages: each new order joins the group,
// the group takes the smallest value of each attribute and the earliest deadlines, a group holding two
// assigned couriers is left for a new one, which the buyer's later orders join. Stored page by page or one
// order at a time outside any page, the same orders leave the same groups, attributes and deadlines.
TEST_P(OrderStoreTest, ALargeParcelGroupGrowsTheSameWhetherItsOrdersComeByThePageOrOneByOne)
{
    // The page size does not divide the steps evenly: the first 60 orders come as 40 and 20, the
    // other 90 as 40, 40 and 10. The group therefore also grows across page borders.
    constexpr int Orders = 150, Page = 40;
    std::vector<TOrderSpec> specs;
    for (int i = 0; i < Orders; ++i) {
        TOrderSpec s;
        s.Tid = QStringLiteral("G%1").arg(i, 3, 10, QChar(u'0'));
        s.Lines = 1;
        // The conditions use different divisors, so couriers, attributes, deadlines, payment types
        // and addresses meet in many combinations. Order 5 is cash on delivery, order 6 goes to
        // another address, and orders 1 and 2 stay in the main parcel.
        if (i % 7 == 3)
            s.Attrs << qMakePair(TTradeApi::AttrAssignedCourier, QStringLiteral("ZTO"));
        // The values jump about: orders 1, 2, 3 and 4 bring 2, 5, 8 and 1, and order 7 brings 0.
        // The group's smallest value thus drops in several steps and also has to hold against
        // larger ones.
        if (i % 5 != 0)
            s.Attrs << qMakePair(501, QString::number(9 - (i * 7) % 10));  // smaller values arrive now and then
        if (i == 90)
            s.Attrs << qMakePair(502, QStringLiteral("新属性"));  // a type the group has not had yet
        // Gives the 26th, 27th or 28th, not in rising order: order 1 has the 27th, order 5 the
        // 26th and order 9 the 28th. A later order can therefore move the group's deadline
        // forward.
        if (i % 4 == 1)
            s.ShipEnd = QStringLiteral("2024-06-2%1 18:00:00").arg(8 - (i % 3));
        if (i % 11 == 5)
            s.Type = QStringLiteral("cod");
        if (i % 13 == 6)
            s.Address = QStringLiteral("另一个地址 %1").arg(i % 2);
        specs.push_back(s);
    }
    struct TStep {
        // The range includes From and stops before To.
        int From, To;
        bool TwoCouriers;  // after these orders: two couriers in the buyer's group
    };
    // After the first 60 orders the seller gives two of them other couriers by hand.
    const auto run = [&](bool pages) -> QStringList {
        Clear();
        TTradeApi trades;
        for (const TStep &step : {TStep{0, 60, true}, TStep{60, Orders, false}}) {
            if (pages) {
                for (int from = step.From; from < step.To; from += Page) {
                    std::vector<IOrderItemPtr> page;
                    for (int i = from; i < std::min(step.To, from + Page); ++i)
                        page.push_back(Order(specs[size_t(i)]));
                    EXPECT_EQ(Store(page).Failed(), 0);
                }
            } else {
                for (int i = step.From; i < step.To; ++i) {
                    // StoreOrder is used outside a page here, so the transaction is opened and
                    // committed by the caller, one for each order.
                    TDbTransaction t(Db());
                    // A new store for each order, so nothing one store object remembers can help
                    // the next order; it has to find its group from the database.
                    TOrderStore single;
                    EXPECT_EQ(single.StoreOrder(*Order(specs[size_t(i)])), TStoreOutcome::soInserted);
                    t.Commit();
                }
            }
            if (step.TwoCouriers) {
                // Done only after all orders of the step are stored, since a further merge would
                // even the couriers out again. The parcel got ZTO from order 3, so these two
                // orders now disagree with the rest.
                trades.MarkTradeAttr("G001", TTradeApi::AttrAssignedCourier, "YTO");
                trades.MarkTradeAttr("G002", TTradeApi::AttrAssignedCourier, "STO");
            }
        }
        // A page draws its group numbers ahead: a parcel is told by its first order, not by its number.
        QStringList rows;
        // Maps a group number to the first order seen with it. If G000 and G001 share a number,
        // both rows name G000, whatever the number is, so the two runs can be compared.
        std::map<qint64, QString> firstOfGroup;
        TAqApi trade(Db());
        // The sorting is needed twice: it makes the first order seen the lowest of its group, and
        // it lines the rows of both runs up. Order numbers are padded with zeros, so sorting them
        // as text gives their numeric order.
        for (trade.SetSql(QStringLiteral("SELECT top_tid,top_xuhao,top_ship_end_time FROM top_trade ORDER BY top_tid")).Open();
             !trade.Eof(); trade.Next()) {
            const QString tid = trade.Data().Field(0).AsString();
            const QString &first = firstOfGroup.try_emplace(trade.Data().Field(1).AsInt64(), tid).first->second;
            rows << tid + u'|' + first + u'|' + trade.Data().Field(2).AsString();
        }
        TAqApi attrs(Db());
        for (attrs.SetSql(QStringLiteral("SELECT src_key,type_id,val FROM top_attrs WHERE src_table = 'top_trade' ORDER BY src_key,type_id"))
                 .Open();
             !attrs.Eof(); attrs.Next())
            rows << attrs.Data().Field(0).AsString() + u'|' + attrs.Data().Field(1).AsString() + u'|' + attrs.Data().Field(2).AsString();
        return rows;
    };
    const QStringList byPage = run(true);
    // This run clears the tables first, so only the text rows remain of the paged run. The queries
    // further down therefore look at the orders stored one by one, which stand for both runs once
    // the rows are equal.
    const QStringList oneByOne = run(false);
    // The loop below reads both lists by the same index, so different lengths must stop the test
    // here.
    ASSERT_EQ(byPage.size(), oneByOne.size());
    for (qsizetype i = 0; i < byPage.size(); ++i)
        EXPECT_EQ(byPage[i].toStdString(), oneByOne[i].toStdString());
    // The orders of the first receiver form two parcels: before the two couriers and after them.
    const QString parcels = QStringLiteral("SELECT COUNT(DISTINCT top_xuhao) FROM top_trade WHERE top_tid %1 'G060'"
                                           " AND top_type <> 'cod' AND top_search_recv_addr = :addr");
    const TDbParams address{{":addr", QStringLiteral("s-北山街道 88 号")}};
    EXPECT_EQ(Value(parcels.arg(QStringLiteral("<")), address).toInt(), 1);
    EXPECT_EQ(Value(parcels.arg(QStringLiteral(">=")), address).toInt(), 1);
    // G061 and not G060 is compared, because order 60 is cash on delivery (60 % 11 is 5) and would
    // be in another group in any case.
    EXPECT_NE(Group("G000"), Group("G061"));
    // The 0 comes from order 7: 7 * 7 is 49, its last digit 9, and 9 - 9 is 0.
    EXPECT_EQ(TTradeApi().GetTradeAttr("G000", 501), "0") << "the smallest value reached the first order";
    // Order 90 brings this type, long after the couriers split the parcel at order 60.
    EXPECT_EQ(TTradeApi().GetTradeAttr("G000", 502), "") << "a type brought after the split stays with the new parcel";
    EXPECT_EQ(TTradeApi().GetTradeAttr("G061", 502), QStringLiteral("新属性"));
}

VELMORA_DB_TEST_SUITE(OrderStoreTest);

// The keyword search finds a stored page's orders, by their own words and their lines', as soon as the
// page is committed, and follows a later page that changes them; a page that failed half-way leaves the
// search's index as it was, and rows written outside a page are found at once too.
TEST_P(OrderStoreTest, TheKeywordSearchFindsAStoredPageAtOnceAndFollowsItsChanges)
{
    TTradeApi trades;
    // The search fills the shared grid for the trade table and the order numbers are read from
    // there. They are sorted because the order of the hits is not what is tested.
    auto search = [&](const QString &keyword) {
        trades.TradeShowByTabSou(QString(), QString(), QString(), QString(), keyword);
        TGridQuery *grid = Dm().GridQuery(TTableNameEnum::top_trade);
        QStringList tids;
        for (grid->Data().First(); !grid->Data().Eof(); grid->Data().Next())
            tids << grid->Data().FieldByName("top_tid").AsString();
        tids.sort();
        return tids;
    };
    // On SQLite the rows must be in the text index itself: without it the search would scan and find them.
    auto indexed = [&](const char *index, const QString &text) {
        return Value(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %1 MATCH :m").arg(QLatin1String(index)),
                     {{":m", TradeSearchIndex::MatchText(QStringLiteral("doc"), text)}})
            .toInt();
    };
    ASSERT_TRUE(TradeSearchIndex::Ready(Db()));
    std::vector<IOrderItemPtr> page;
    for (int i = 0; i < 3; ++i) {
        TOrderSpec s;
        s.Tid = QStringLiteral("K%1").arg(i);
        s.Buyer = QStringLiteral("周末买家%1").arg(i);
        s.Memo = QStringLiteral("老客户送小样");
        s.LineTitle = i == 2 ? QStringLiteral("真丝围巾") : QStringLiteral("纯棉短袖");
        page.push_back(Order(s));
    }
    ASSERT_EQ(Store(page).Inserted, 3);
    // The keywords start in the middle of the stored text, so a hit shows that parts of words are
    // found and not only their beginnings.
    EXPECT_EQ(search(QStringLiteral("末买家1")), QStringList{"K1"});
    EXPECT_EQ(search(QStringLiteral("送小样")), (QStringList{"K0", "K1", "K2"}));
    EXPECT_EQ(search(QStringLiteral("丝围巾")), QStringList{"K2"}) << "through the order's lines";
    if (!IsPostgres()) {
        EXPECT_EQ(indexed(TradeSearchIndex::TradeIndex, QStringLiteral("送小样")), 3);
        // K0 and K1 have this title on both of their two lines; K2 has another one.
        EXPECT_EQ(indexed(TradeSearchIndex::LineIndex, QStringLiteral("纯棉短袖")), 4);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM top_trade_words_page").toInt(), 0) << "the page's lists are emptied with it";
        EXPECT_EQ(Value("SELECT COUNT(*) FROM top_order_words_page").toInt(), 0);
    }

    // A later download changes K1's memo: its old words go, the new ones are found.
    TOrderSpec changed;
    changed.Tid = QStringLiteral("K1");
    changed.Buyer = QStringLiteral("周末买家1");
    changed.Memo = QStringLiteral("改发顺丰包邮");
    // The later change date makes the store treat K1 as changed. Buyer and line title stay the
    // same, so only the memo's words should move.
    changed.Modified = QStringLiteral("2024-06-21 08:00:00");
    changed.LineTitle = QStringLiteral("纯棉短袖");
    const TOrderStoreResult update = Store({Order(changed)});
    ASSERT_EQ(update.Updated, 1);
    EXPECT_EQ(search(QStringLiteral("送小样")), (QStringList{"K0", "K2"}));
    EXPECT_EQ(search(QStringLiteral("顺丰包邮")), QStringList{"K1"});
    if (!IsPostgres()) {
        EXPECT_EQ(indexed(TradeSearchIndex::TradeIndex, QStringLiteral("送小样")), 2) << "no stale words stay behind";
    }

    // A page the caller refuses at its end is rolled back whole, its index work with it.
    TOrderStore refused;
    // Given to a separate store, so the fixture's own store keeps working without the refusing
    // rule.
    TOrderStoreRules rules;
    rules.BeforeCommit = [](TDbConnection &) { throw std::runtime_error("the lead is another client's"); };
    refused.SetRules(std::move(rules));
    TOrderSpec lost;
    lost.Tid = QStringLiteral("L1");
    lost.Buyer = QStringLiteral("没存上的买家");
    EXPECT_THROW(refused.StorePage({Order(lost)}), std::runtime_error);
    EXPECT_EQ(search(QStringLiteral("没存上的")), QStringList{});

    // Writes that are not pages are found at once: an order added by hand and a changed buyer.
    TTradeRecord row;
    row.Tid = row.SourceTid = QStringLiteral("H1");
    row.XuHao = 999;
    row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
    row.BuyerNick = QStringLiteral("手工录入买家");
    row.ShopKind = QStringLiteral("NoShop");
    // Goes straight to the table through the trade API, past StorePage, so none of the page's own
    // index work runs for it.
    trades.Insert(row, TPrivacyValues(), TPrivacyValues(), TPrivacyValues());
    EXPECT_EQ(search(QStringLiteral("工录入")), QStringList{"H1"});
    // Plain SQL that passes neither the store nor the trade API. The search must still find the
    // new name and, as checked below, no longer find the old one.
    Exec(QStringLiteral("UPDATE top_trade SET top_buyer_nick = '改过名的买家' WHERE top_tid = 'K0'"));
    EXPECT_EQ(search(QStringLiteral("过名的")), QStringList{"K0"});
    EXPECT_EQ(search(QStringLiteral("末买家0")), QStringList{});
    if (!IsPostgres()) {
        EXPECT_EQ(indexed(TradeSearchIndex::TradeIndex, QStringLiteral("工录入")), 1);
    }
}
