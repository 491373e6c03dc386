// The order table's marks, day numbers, lookups, tab views and keyword search, and the receiver copy to
// a parcel group, on both backends over a small seeded table.
#include "data/grids/grid_query.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_search_index.h"
#include "data/trades/trade_views.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/privacy/simple_complex_search.h"
#include "runtime/clock.h"
#include "platform/shops/jd_mobile_search.h"
#include "platform/privacy/receiver_privacy.h"
#include "support/fixture_platform.h"

#include <thread>

#include "db_test.h"
#include "schema_test_support.h"

namespace {

// Seed locks P3 with the literal "u1", so that row counts as this user's selection only while the
// two strings agree.
const QString Me = QStringLiteral("u1");
const QString Other = QStringLiteral("u2");

// Each test starts on an upgraded schema with user u1 and a clock that moves only by SetNow; the
// rows come from Stored or Seed inside the test, since SetUp inserts no orders.
class TradeViewsTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it is asked for again here
        // before the database is touched.
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        trades.SetUserId(Me);
        TClock::Install(&clock);
        // Two seconds before midnight, so that a small step forward changes the date the day
        // numbers are built on.
        clock.SetNow(QDateTime(QDate(2026, 12, 17), QTime(23, 59, 58)));
    }
    void TearDown() override
    {
        // The installed clock is a member of this fixture, so it is taken out before the fixture
        // is destroyed. TearDown also runs for a skipped test, where nothing was installed.
        TClock::Install(nullptr);
        // Tests register their platforms in a shared registry; emptying it keeps one test's shops
        // from answering in the next.
        ShopPlatformServices().Clear();
        DbTest::TearDown();
    }
    // Rows are written as positional lists, so the order of the fields is part of every call:
    // {"S1", 3, true} is a printed order of group 3. The defaults describe an unprinted, unlocked
    // order that waits for shipment.
    struct TRow {
        const char *tid;
        qint64 group;
        bool printed = false;
        bool exception = false;
        const char *status = "WAIT_SELLER_SEND_GOODS";
        const char *lock = "";
        const char *mobile = "13800000000";
        const char *nick = "buyer";
        const char *from = "";
        const char *kind = "Fix";
        const char *seller = "s1";
    };
    // Name and address are the same for every row; only the mobile varies. A search for part of a
    // mobile therefore picks out a single order, while a search for the name could not.
    void Stored(const TRow &r)
    {
        TTradeRecord row;
        row.Tid = row.SourceTid = QString::fromUtf8(r.tid);
        row.XuHao = r.group;
        row.PrintLogisticsStatus = r.printed;
        row.ExceptionStatus = r.exception;
        row.Status = QString::fromUtf8(r.status);
        row.LockUid = QString::fromUtf8(r.lock);
        // A row is ticked exactly when somebody holds its lock, so a test selects an order just by
        // naming a user in the lock field.
        row.XuanZhong = !row.LockUid.isEmpty();
        row.BuyerNick = QString::fromUtf8(r.nick);
        row.TradeFrom = QString::fromUtf8(r.from);
        row.ShopKind = QString::fromUtf8(r.kind);
        row.SellerNick = QString::fromUtf8(r.seller);
        const QString name = QStringLiteral("张三"), addr = QStringLiteral("文三路1号");
        const TPrivacyValues plain = TPrivacyValues::Create(name, r.mobile, "", addr);
        // The search family holds the search encoding of the plain values, as the insert of a download does.
        const TPrivacyValues search = TPrivacyValues::Create(TSimpleComplexSearch::GetSearchKey(name),
                                                             TSimpleComplexSearch::GetSearchKey(r.mobile), "",
                                                             TSimpleComplexSearch::GetSearchKey(addr));
        // The clear values are passed twice, so the receiver columns start out in clear text like
        // the plain family. Later tests rely on it to tell an untouched value from a newly
        // encrypted one.
        trades.Insert(row, plain, plain, search);
    }
    // The order number doubles as the line number, so one call per order keeps the line numbers
    // distinct.
    void Line(const char *tid, qint64 group, const QString &title)
    {
        TAqApi(Db()).SetSql("INSERT INTO top_order (top_tid,top_xuhao,top_oid,top_title,top_num) VALUES (:t,:g,:t2,:title,2)")
            .Bind(":t", tid).Bind(":g", group).Bind(":t2", tid).Bind(":title", title).ExecSql();
    }
    QVariant Value(const QString &sql) { return Dm().QueryValue(sql); }
    // SQLite: the statement the trigger was made with, empty when there is none.
    QString TriggerSql(const QString &name)
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = :n")).Bind(":n", name).Open();
        return q.Eof() ? QString() : q.Data().Field(0).AsString();
    }
    // SQLite: the order index's update trigger as an older form of the index made it, watching these columns.
    void OlderOrderIndexTrigger(const QString &watched)
    {
        // The new trigger keeps the name and changes only the watched columns, which is how the
        // older form shows itself. Its body does nothing, so words would not follow an update
        // until the index is built again.
        Exec("DROP TRIGGER top_trade_words_au");
        Exec("CREATE TRIGGER top_trade_words_au AFTER UPDATE OF " + watched + " ON top_trade BEGIN SELECT 1; END");
    }
    // Reads whatever the last TradeShow call left in the grid and runs no query of its own. The
    // result is sorted, so expected lists must be written in sorted order, whatever order the view
    // uses.
    QStringList ShownTids()
    {
        TGridQuery *grid = Dm().GridQuery(TTableNameEnum::top_trade);
        QStringList out;
        for (grid->Data().First(); !grid->Data().Eof(); grid->Data().Next())
            out << grid->Data().FieldByName("top_tid").AsString();
        out.sort();
        return out;
    }
    // Six orders in five groups: P1, P2 and P3 are to be printed, S1 is printed but not shipped,
    // E1 is held as an exception and D1 is finished. P3 alone is locked, by u1, and so is the
    // whole starting selection. The counts in the tests are derived from this table.
    void Seed()
    {
        Stored({"P1", 1});
        Stored({"P2", 1});  // merged with P1
        Stored({"P3", 2, false, false, "WAIT_SELLER_SEND_GOODS", "u1", "13912345678", "小明"});
        Stored({"S1", 3, true});
        Stored({"E1", 4, false, true});
        Stored({"D1", 5, true, false, "TRADE_FINISHED"});
    }

    TManualClock clock;
    TTradeApi trades;
};

// A marketplace shop that keeps receivers as its own ciphers, masks and indexes them, and whose orders
// take receiver changes: what the receiver copy and the keyword search ask of Pinduoduo-like shops.
class TCipherOrder : public TFixtureOrderItem, public virtual IOrderReceiverUpdater {
public:
    TCipherOrder(const IShopItemPtr &shop, const QString &id, QStringList *calls) : TFixtureOrderItem(shop, id), FCalls(calls) {}
    // Nothing is changed here; the call is noted as "id:name:mobile:province", so a test can see
    // which orders were sent and with what. An empty province leaves a trailing colon.
    void ReplaceReceiver(const QString &name, const QString &mobile, const QString &, const QString &province,
                         const QString &, const QString &, const QString &, const QString &, const QString &) override
    {
        *FCalls << GetSerialNo() + ':' + name + ':' + mobile + ':' + province;
    }

private:
    // Points into the shop's own list, so the shop must outlive the orders and the service made
    // from it.
    QStringList *FCalls;
};

class TCipherOrders : public TFixtureOrderService {
public:
    TCipherOrders(const IShopItemPtr &shop, QStringList *calls) : TFixtureOrderService(shop), FShop(shop), FCalls(calls) {}
    IOrderItemPtr CreateOrder(const QString &id) override { return std::make_shared<TCipherOrder>(FShop.lock(), id, FCalls); }

private:
    // The shop owns this service, so a strong pointer back would keep both alive for good.
    std::weak_ptr<IShopItem> FShop;
    QStringList *FCalls;
};

class TCipherShop : public TFixtureShop, public virtual IOrderEncrypted, public virtual IOrderMasked, public virtual IOrderIndex {
public:
    using TFixtureShop::TFixtureShop;
    // Gives nothing back, so a test that passes cannot have got its values by deciphering through
    // the shop.
    QStringList GetPlainText(const std::vector<TOrderCipher> &, int) override { return {}; }
    // The order number is part of the cipher, which shows for whom it was made: a cipher copied
    // from M1 to M2 would end in #M1 instead of #M2.
    QString EncryptValue(TOrderEncryptPart, const QString &plain, const QString &id) override { return '~' + plain + '#' + id; }
    // The batch form must agree with EncryptValue; the key's Tag takes the place of the order
    // number.
    QStringList EncryptValues(const std::vector<TSearchKey> &keys) override
    {
        QStringList out;
        for (const TSearchKey &k : keys)
            out << '~' + k.Key + '#' + k.Tag;
        return out;
    }
    QString GetMaskedText(const QString &, const QString &, TOrderEncryptPart) override { return QStringLiteral("新***"); }
    // Wraps the cipher and not the clear text, so an index value shows which cipher it was derived
    // from.
    QString GetIndexText(const QString &cipher) override { return "IX" + cipher; }
    // One key for each search key, in the same order. A phone is cut to its last four characters
    // behind "PH": 13812345678 gives PH5678.
    QStringList GetIndexKeys(const std::vector<TSearchKey> &keys) override
    {
        QStringList out;
        for (const TSearchKey &k : keys)
            out << (k.KeyType == TOrderEncryptPart::epPhone ? "PH" : "IX") + k.Key.right(4);
        return out;
    }
    // Made on first use, because weak_from_this yields the shop only once a shared_ptr owns it; in
    // the constructor the lock would give null. The cast is needed to get from the base that
    // provides weak_from_this to IShopItem.
    IOrderServicePtr GetOrderService() override
    {
        if (!FOrders)
            FOrders = std::make_shared<TCipherOrders>(std::dynamic_pointer_cast<IShopItem>(weak_from_this().lock()), &Calls);
        return FOrders;
    }
    // Its address is handed to every order the service creates, so the calls of all of them end up
    // in one list, in the order they were made.
    QStringList Calls;

private:
    IOrderServicePtr FOrders;
};

// The JD marketplace's answer to a mobile number: its one shop's search form.
class TJdPlatform : public TPlainPlatform, public virtual IJdMobileSearch {
public:
    TJdPlatform() : TPlainPlatform(QStringLiteral("Jop")) {}
    // Answers with one pair of shop and search form; the form is "JD" before the full number, so
    // it matches only a stored value written the same way. With no shop added the pair carries a
    // null shop.
    std::vector<std::pair<IShopItemPtr, QString>> GetMobileSearch(const QString &mobile) override
    {
        const IShopItemPtr shop = GetShopService()->GetCount() ? GetShopService()->GetItems(0) : nullptr;
        return {{shop, "JD" + mobile}};
    }
};

// The account serves as the name too, and must equal the seller of the orders that should find
// this shop. The concrete type is returned so that the test can read Calls.
std::shared_ptr<TCipherShop> AddCipherShop(const IShopPlatformServicePtr &platform, const QString &account)
{
    auto shop = std::make_shared<TCipherShop>(platform->GetShopService());
    shop->SetPlatformAccount(account);
    shop->SetName(account);
    shop->SetIsClient(true);
    platform->GetShopService()->Add(shop);
    return shop;
}

} // namespace

// Each mark is given by group, by order or by selection, and the checks afterwards read rows that
// only the right scope could have changed.
TEST_P(TradeViewsTest, MarksWriteTheirColumnsByOrderGroupAndSelection)
{
    Seed();
    trades.MarkOutSidByXuHao("1", "YT1");
    trades.MarkCompanyCodeNameByXuhao("2", "ZTO", QStringLiteral("中通"));
    trades.MarkPrintLogisticsStatusByXuhao("1", "1");
    trades.MarkPrintLogisticsTimeByXuhao("1", "2026-12-17 10:00:00");
    // 1899-12-30 is day zero of the Delphi and OLE date type, an empty date in text form; it has
    // to arrive in the column as null.
    trades.MarkConsignTimeByTid("S1", "1899-12-30 00:00:00");
    trades.MarkStatusByTid("E1", "WAIT_BUYER_CONFIRM_GOODS", "");
    // A blank flag is stored as "0", not as spaces.
    trades.MarkSellerFlagByTid("D1", "   ");
    // The selection is P3 alone, so group 2 is closed while P1 in group 1 keeps its status.
    trades.MarkStatusByXuanTrueDeXuhao("TRADE_CLOSED");
    // The empty payment must become 0 and the fee 3.5 in the same write.
    trades.MarkExpressAgencyFeeByTid("S1", "", "3.5");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_trade WHERE top_out_sid = 'YT1' AND top_print_logistics_status = 1").toInt(), 2);
    EXPECT_EQ(Value("SELECT top_company_name FROM top_trade WHERE top_tid = 'P3'").toString(), QStringLiteral("中通"));
    EXPECT_EQ(trades.GetStatusByTid("P3"), "TRADE_CLOSED");
    EXPECT_EQ(trades.GetStatusByTid("P1"), "WAIT_SELLER_SEND_GOODS");
    EXPECT_TRUE(Value("SELECT top_consign_time FROM top_trade WHERE top_tid = 'S1'").isNull());
    EXPECT_EQ(Value("SELECT top_trade_from FROM top_trade WHERE top_tid = 'E1'").toString(), "") << "an empty origin stays";
    EXPECT_EQ(Value("SELECT top_seller_flag FROM top_trade WHERE top_tid = 'D1'").toString(), "0");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_trade WHERE top_tid = 'S1' AND top_payment = 0 AND top_express_agency_fee = 3.5").toInt(), 1);
    // A group is handed over as text, but only a number is accepted; anything else ends in a
    // database error before it can widen the condition.
    EXPECT_THROW(trades.MarkOutSidByXuHao("1 OR 1=1", "X"), EDatabaseError);

    // Only local orders change their type; a selection of downloaded ones is refused with the notice.
    EXPECT_THROW(trades.MarkSelectedTradeType("COD"), ENoticeOnlyError);
    trades.DeleteByTid("P2", true);
    // Group 1 held P1 and P2; deleting P2 leaves the group standing with one order.
    EXPECT_EQ(trades.GetTidCountByXuHao("1"), 0 + 1);
}

// A1 is held by u2 and A2 is free in the same group, so each count of 1 is A2 alone. Taking the
// group must not take over A1, and releasing it must not free A1.
TEST_P(TradeViewsTest, GroupSelectionTakesOnlyFreeRowsAndReleasesOnlyOwnOnes)
{
    Stored({"A1", 7, false, false, "WAIT_SELLER_SEND_GOODS", "u2"});
    Stored({"A2", 7});
    EXPECT_EQ(trades.MarkXuanByXuHao("7", true), 1);
    EXPECT_EQ(Value("SELECT top_lock_uid FROM top_trade WHERE top_tid = 'A1'").toString(), Other) << "another user's row stays his";
    EXPECT_EQ(trades.UnXuanTidByXuhao("7"), 1);
    EXPECT_EQ(Value("SELECT top_lock_uid FROM top_trade WHERE top_tid = 'A1'").toString(), Other);
    // An empty list of groups marks nothing instead of everything.
    EXPECT_EQ(trades.MarkXuanByXuHaoList({}, true), 0);
    EXPECT_EQ(trades.MarkXuanByTid("A1", true), 0);
}

// A day number is the date followed by a six-digit counter: the first on 2026-12-17 is
// 20261217000001. The counter lives in the database, so every connection draws from the same one.
TEST_P(TradeViewsTest, DayNumbersRestartAtMidnightAndStayUniqueAcrossConnections)
{
    for (qint64 g = 1; g <= 4; ++g)
        Stored({qPrintable(QStringLiteral("G%1").arg(g)), g});
    auto second = OpenConnection();
    // A second connection to the same database stands for another PC.
    TTradeApi other(second.get());
    trades.MarkDayDateByXuHao("1");
    EXPECT_EQ(trades.MarkAndGetDayNoByXuhao("1"), "20261217000001");
    EXPECT_EQ(other.MarkAndGetDayNoByXuhao("2"), "20261217000002") << "the other PC counts on";
    EXPECT_EQ(other.MarkAndGetDayNoByXuhao("1"), "20261217000001") << "a numbered group keeps its number";
    // Three seconds later it is the next day, so the counter starts again at 1 although both
    // connections numbered groups the day before.
    clock.SetNow(QDateTime(QDate(2026, 12, 18), QTime(0, 0, 1)));
    EXPECT_EQ(trades.MarkAndGetDayNoByXuhao("3"), "20261218000001");
    EXPECT_EQ(other.MarkAndGetDayNoByXuhao("4"), "20261218000002");
    // Group 99 has no orders, so there is nothing to number and the answer is empty.
    EXPECT_EQ(trades.MarkAndGetDayNoByXuhao("99"), "");
    // Group 4 has this day number but no waybill yet, which also gives an empty text.
    EXPECT_EQ(trades.GetOutSidByDayNo("20261218000002"), "");
    EXPECT_EQ(trades.GetTidCountByFieldNameValue("top_day_no", "20261218000002"), 1);
}

TEST_P(TradeViewsTest, TabsShowTheirRowsAndCountThem)
{
    Seed();
    // To print are P1, P2 and P3; printed is S1 alone, because D1 is printed too but already
    // finished. The total counts all six orders.
    EXPECT_EQ(trades.GetJsonByMainTabTidCount(),
              R"({"WeiTidCount":"3","YiTidCount":"1","ExceptionTidCount":"1","AllTidCount":"6"})");
    // The one automatic merge is P1 with P2 in group 1; the one selected is P3.
    EXPECT_EQ(trades.GetTipByMainTab(TMainTabEnum::PrintTab),
              QStringLiteral("当前选项卡：共【3】单，自动合并【1】单，用户选中【1】人订单，点击可刷新"));
    // S1 is the only order on this tab and nobody holds it, yet one selected is reported: the
    // selection is counted over the user's orders, not over the tab, and so still means P3.
    EXPECT_EQ(trades.GetTipByMainTab(TMainTabEnum::PiLiangFaHuoTab), QStringLiteral("共【1】单，自动合并【0】单，用户选中【1】人订单"));
    const std::pair<TMainTabEnum, QStringList> tabs[] = {
        {TMainTabEnum::PrintTab, {"P1", "P2", "P3"}},
        {TMainTabEnum::SaoMiaoFaHuoTab, {"S1"}},
        {TMainTabEnum::ExceptionTab, {"E1"}},
        {TMainTabEnum::AllTab, {"D1", "E1", "P1", "P2", "P3", "S1"}},
    };
    for (const auto &[tab, tids] : tabs) {
        trades.TradeShowByMainTab(tab);
        EXPECT_EQ(ShownTids(), tids) << int(tab);
    }
    // The extra condition is appended to the tab's own, so it has to begin with " and"; its value
    // travels as a parameter beside it.
    trades.TradeShowByMainTab(TMainTabEnum::AllTab, " and top_tid = :t", {{":t", "D1"}});
    EXPECT_EQ(ShownTids(), QStringList{"D1"});
    EXPECT_EQ(trades.GetTidAtMainTab("P1"), QStringLiteral("已付款未打印(打印订单)"));
    EXPECT_EQ(trades.GetTidAtMainTab("S1"), QStringLiteral("已打印未发货(批量发货)"));
    EXPECT_EQ(trades.GetTidAtMainTab("E1"), QStringLiteral("等待审核订单"));
    // An unknown order falls through to the tab that shows everything.
    EXPECT_EQ(trades.GetTidAtMainTab("NONE"), QStringLiteral("全部状态订单"));

    // Taking one marketplace's shown orders: the print tab's free rows of that kind.
    trades.TradeShowByMainTab(TMainTabEnum::PrintTab);
    trades.LockTradesByShopKind("Fix");
    // P1 and P2 were free and are taken now, while P3 was u1's already. Group 1 appears once
    // although two of its orders are selected.
    EXPECT_EQ(trades.GetXuHaoListStrByXuanTrue(), "1,2");
}

TEST_P(TradeViewsTest, KeywordSearchReachesLinesBuyersAndEncryptedReceivers)
{
    Seed();
    Line("S1", 3, QStringLiteral("纯棉T恤"));
    // The four filters before the keyword are left empty, so the search covers the whole table,
    // whatever the status, print or exception mark.
    auto search = [&](const QString &k) {
        trades.TradeShowByTabSou("", "", "", "", k);
        return ShownTids();
    };
    // The word stands only in the title of S1's line, so the order is reached through its lines.
    // Two characters in the middle of the title must be enough.
    EXPECT_EQ(search(QStringLiteral("棉T")), QStringList{"S1"});
    EXPECT_EQ(search(QStringLiteral("小明")), QStringList{"P3"});
    EXPECT_EQ(search("1234"), QStringList{"P3"}) << "a fragment of a mobile kept only in the search encoding";
    // Read as a pattern, "%" would bring up all six orders.
    EXPECT_EQ(search("%"), QStringList{}) << "the wildcards are text";
    EXPECT_EQ(search("_"), QStringList{});
    // The text index follows changes, deletions and a table that lost its triggers.
    TAqApi(Db()).SetSql(QStringLiteral("UPDATE top_trade SET top_buyer_nick = '大明同学' WHERE top_tid = 'P3'")).ExecSql();
    EXPECT_EQ(search(QStringLiteral("小明")), QStringList{});
    EXPECT_EQ(search(QStringLiteral("明同学")), QStringList{"P3"});
    // The audit memo is found although the text index leaves it out (an audit mark writes it on every
    // order it flags), with the group and within the page's statuses.
    TAqApi(Db()).SetSql(QStringLiteral("UPDATE top_trade SET top_exception_memo = '买家有退款订单' WHERE top_tid = 'P2'")).ExecSql();
    TAqApi(Db()).SetSql(QStringLiteral("UPDATE top_trade SET top_exception_memo = '同旺旺不同收货地址' WHERE top_tid = 'E1'")).ExecSql();
    // Only P2 carries the memo; P1 comes along because it shares parcel group 1.
    EXPECT_EQ(search(QStringLiteral("有退款")), (QStringList{"P1", "P2"}));
    EXPECT_EQ(search(QStringLiteral("不同收货")), QStringList{"E1"});
    // The filters here are print mark 0, this status and exception mark 0. E1 has the memo and the
    // status but is marked as an exception, so the page's filter must win over the keyword.
    trades.TradeShowByTabSou("0", "", "WAIT_SELLER_SEND_GOODS", "0", QStringLiteral("不同收货"));
    EXPECT_EQ(ShownTids(), QStringList{}) << "the pending order is not on the to-print page";
    trades.TradeShowByTabSou("0", "", "WAIT_SELLER_SEND_GOODS", "0", QStringLiteral("有退款"));
    EXPECT_EQ(ShownTids(), (QStringList{"P1", "P2"}));
    // The memo contains the word but no percent sign, so a literal "%" after it finds nothing.
    EXPECT_EQ(search(QStringLiteral("退款%")), QStringList{});
    // The line's title has to go with the order, or the search would still reach S1 by it.
    trades.DeleteByTid("S1", true);
    EXPECT_EQ(search(QStringLiteral("纯棉T")), QStringList{});
    if (!IsPostgres())
        Exec("DROP TRIGGER top_trade_words_ai");
    // The byte array made by toUtf8 lives until the end of this statement, long enough for Stored
    // to copy the nick; keeping the pointer in a variable first would leave it dangling. On SQLite
    // the insert trigger is gone by now, so the row is not indexed as it is stored.
    Stored({"N1", 9, false, false, "WAIT_SELLER_SEND_GOODS", "", "1", QStringLiteral("新买家甲").toUtf8().constData()});
    EXPECT_EQ(search(QStringLiteral("新买家")), QStringList{"N1"});
    // The same order is found with exception mark 1 and, below, lost with print mark 1, since E1
    // is an exception that was not printed.
    trades.TradeShowByTabSou("", "", "WAIT_SELLER_SEND_GOODS", "1", "E1");
    EXPECT_EQ(ShownTids(), QStringList{"E1"});
    trades.TradeShowByTabSou("1", "", "", "", "E1");
    EXPECT_EQ(ShownTids(), QStringList{});
}

// The schema upgrade built the search index, so a seller's first search builds nothing; on PostgreSQL
// the search's narrowing condition is one the trigram index answers.
TEST_P(TradeViewsTest, TheSchemaUpgradeBuildsTheSearchIndexAndTheSearchOnlyUsesIt)
{
    // Asked before any order is stored or searched, so only the upgrade in SetUp can have built
    // the index.
    ASSERT_TRUE(TradeSearchIndex::Ready(Db()));
    Seed();
    if (!IsPostgres()) {
        Exec("DROP TABLE top_trade_words");
        EXPECT_FALSE(TradeSearchIndex::Ready(Db()));
        trades.TradeShowByTabSou("", "", "", "", QStringLiteral("小明"));
        EXPECT_EQ(ShownTids(), QStringList{"P3"}) << "without the index the search scans";
        EXPECT_FALSE(TradeSearchIndex::Ready(Db())) << "and does not build it";
        return;
    }
    // Three characters at least, so that the trigram index narrows.
    trades.TradeShowByTabSou("", "", "", "", QStringLiteral("1234567"));
    EXPECT_EQ(ShownTids(), QStringList{"P3"});
    // The grid keeps the statement of the last search, so it must be read before another view is
    // shown.
    const QString sql = Dm().GridQuery(TTableNameEnum::top_trade)->Sql();
    EXPECT_TRUE(sql.contains(QStringLiteral("FROM top_trade_words w WHERE w.words ILIKE "))) << sql.toStdString();
    // A table of a few rows is read whole or by its key: only the trigram index is left to the planner.
    Exec("SET enable_seqscan = off");
    Exec("SET enable_indexscan = off");
    TAqApi plan(Db());
    // The condition takes finished SQL literals, which is why the pattern arrives with its quotes
    // and percent signs. A GIN index is read by a bitmap scan, which the two settings above leave
    // enabled.
    plan.SetSql("EXPLAIN SELECT top_tid FROM top_trade WHERE " + TradeSearchIndex::PgTradeCondition({QStringLiteral("'%小明%'")})).Open();
    QString text;
    for (; !plan.Eof(); plan.Next())
        text += plan.Data().Field(0).AsString() + '\n';
    // SET lasts for the session, so both are switched back before the check below can end the
    // test's interest in them.
    Exec("SET enable_indexscan = on");
    Exec("SET enable_seqscan = on");
    EXPECT_TRUE(text.contains(QStringLiteral("top_trade_words_trgm"))) << text.toStdString();
}

// A database whose text index still watched the audit memo (every audit mark re-indexed its order) gets
// the index of the present form at the next upgrade, filled with the orders already stored.
TEST_P(TradeViewsTest, AnOlderSearchIndexThatWatchedTheAuditMemoIsBuiltAgain)
{
    if (IsPostgres())
        GTEST_SKIP() << "the text index with triggers is SQLite's";
    Seed();
    const QString current = TriggerSql(QStringLiteral("top_trade_words_au"));
    ASSERT_FALSE(current.isEmpty());
    EXPECT_FALSE(current.contains(QStringLiteral("top_exception_memo")));
    OlderOrderIndexTrigger(QStringLiteral("top_exception_memo,top_buyer_nick"));
    // With the index emptied, a later hit proves that Prepare filled it from the stored orders and
    // did not only replace the trigger.
    Exec("DELETE FROM top_trade_words");
    ASSERT_TRUE(TradeSearchIndex::Prepare(Db()));
    // The whole trigger text is compared, so both the watched columns and the body must be back to
    // the present form.
    EXPECT_EQ(TriggerSql(QStringLiteral("top_trade_words_au")), current);
    trades.TradeShowByTabSou("", "", "", "", QStringLiteral("小明"));
    EXPECT_EQ(ShownTids(), QStringList{"P3"}) << "the rebuilt index holds the stored orders";
}

// On SQLite a waybill run's columns (number, day number, template, courier) have a text index of their
// own: a printed order is found by its new number, and the write leaves the order's other words alone. A
// database whose order index still held those columns gets both indexes at the next upgrade.
TEST_P(TradeViewsTest, AWaybillNumberIsFoundThroughItsOwnIndexAndAnOlderIndexIsSplit)
{
    if (IsPostgres())
        GTEST_SKIP() << "the text index with triggers is SQLite's";
    Seed();
    auto search = [&](const QString &k) {
        trades.TradeShowByTabSou("", "", "", "", k);
        return ShownTids();
    };
    // Kept to compare with the rebuilt trigger at the end of the test.
    const QString order = TriggerSql(QStringLiteral("top_trade_words_au"));
    ASSERT_FALSE(order.isEmpty());
    EXPECT_FALSE(order.contains(QStringLiteral("top_out_sid"))) << order.toStdString();
    EXPECT_TRUE(TriggerSql(QStringLiteral("top_trade_words_waybill_au")).contains(QStringLiteral("top_out_sid")));
    // One write touches three of the waybill columns, and each must then be found by a part of its
    // text, the day number included although it is a number.
    Exec("UPDATE top_trade SET top_out_sid = 'YT7001234567', top_day_no = 4321, top_template_name = '圆通一联单' WHERE top_tid = 'P3'");
    EXPECT_EQ(search(QStringLiteral("YT7001234")), QStringList{"P3"});
    EXPECT_EQ(search(QStringLiteral("4321")), QStringList{"P3"});
    EXPECT_EQ(search(QStringLiteral("圆通一联")), QStringList{"P3"});
    EXPECT_EQ(search(QStringLiteral("小明")), QStringList{"P3"}) << "the order's own words stay found";
    // A second number replaces the first; the old words must leave the index, or the order would
    // still answer to a waybill it no longer has.
    Exec("UPDATE top_trade SET top_out_sid = 'ZT9000000001' WHERE top_tid = 'P3'");
    EXPECT_EQ(search(QStringLiteral("YT7001234")), QStringList{});
    EXPECT_EQ(search(QStringLiteral("ZT900000")), QStringList{"P3"});

    // The older form: one order index watching the waybill columns too, no waybill index.
    Exec("DROP TABLE top_trade_words_waybill");
    OlderOrderIndexTrigger(QStringLiteral("top_out_sid,top_buyer_nick"));
    // The order index alone does not count as ready: the waybill index has to be there as well.
    EXPECT_FALSE(TradeSearchIndex::Ready(Db()));
    ASSERT_TRUE(TradeSearchIndex::Prepare(Db()));
    EXPECT_TRUE(TradeSearchIndex::Ready(Db()));
    EXPECT_EQ(TriggerSql(QStringLiteral("top_trade_words_au")), order);
    EXPECT_EQ(search(QStringLiteral("ZT900000")), QStringList{"P3"}) << "the new index holds the stored numbers";
    EXPECT_EQ(search(QStringLiteral("小明")), QStringList{"P3"});
}

// On PostgreSQL an order's text lives in a table of its own: an audit mark or a tick (every order a run
// flags, every row a seller ticks) leaves that row alone, a new waybill number rewrites it, and a
// database with the older index over top_trade itself gets the table at the next upgrade.
TEST_P(TradeViewsTest, ThePostgresTextTableFollowsTheTextAndOnlyTheText)
{
    if (!IsPostgres())
        GTEST_SKIP() << "SQLite's text index is the trigger-kept one above";
    Seed();
    // xmin is the transaction that wrote the present version of the row, so an unchanged value
    // means the row was not rewritten at all, not even with the same text. Two writes within one
    // transaction would share it, so the comparison relies on the statements committing
    // separately.
    auto version = [&] { return Value("SELECT w.xmin::text FROM top_trade_words w JOIN top_trade t ON t.top_trade_id = w.top_trade_id WHERE t.top_tid = 'P3'").toString(); };
    const QString before = version();
    ASSERT_FALSE(before.isEmpty());
    Exec("UPDATE top_trade SET top_exception_status = 1, top_exception_memo = '买家有退款订单', top_xuanzhong = 1, top_lock_uid = 'u9' "
         "WHERE top_tid = 'P3'");
    EXPECT_EQ(version(), before);
    Exec("UPDATE top_trade SET top_out_sid = 'YT7788990011' WHERE top_tid = 'P3'");
    EXPECT_NE(version(), before);
    trades.TradeShowByTabSou("", "", "", "", QStringLiteral("88990011"));
    EXPECT_EQ(ShownTids(), QStringList{"P3"});

    Exec("DROP TRIGGER top_trade_words_ai ON top_trade");
    Exec("DROP TRIGGER top_trade_words_au ON top_trade");
    Exec("DROP TRIGGER top_trade_words_ad ON top_trade");
    // Dropping the table drops its indexes too, which frees the name top_trade_words_trgm for the
    // older index created next; PostgreSQL allows a name only once in a schema.
    Exec("DROP TABLE top_trade_words");
    Exec("CREATE INDEX top_trade_words_trgm ON top_trade USING gin ((COALESCE(top_buyer_nick,'')) gin_trgm_ops)");
    EXPECT_FALSE(TradeSearchIndex::Ready(Db()));
    ASSERT_TRUE(TradeSearchIndex::Prepare(Db()));
    EXPECT_TRUE(TradeSearchIndex::Ready(Db()));
    // The table name is part of the condition because the new text table has an index of the same
    // name; only the one on top_trade must be gone.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM pg_indexes WHERE tablename = 'top_trade' AND indexname = 'top_trade_words_trgm'").toInt(), 0);
    trades.TradeShowByTabSou("", "", "", "", QStringLiteral("小明"));
    EXPECT_EQ(ShownTids(), QStringList{"P3"}) << "the table holds the orders already stored";
}

TEST_P(TradeViewsTest, LookupsAndStatisticsBindTheirValues)
{
    Seed();
    trades.MarkCompanyCodeNameByXuhao("1", "", "");
    // The empty courier name written above is reported by a fixed text instead of an empty one.
    EXPECT_EQ(trades.GetCompanyNameByStatusAndPrintStatus("WAIT_SELLER_SEND_GOODS", "0"), QStringLiteral("无法识别"));
    TAqApi(Db()).SetSql("UPDATE top_trade SET top_created = '2026-12-01 10:00:00'").ExecSql();
    // The list names statuses to leave out. Its second entry is a single quoted text, with doubled
    // quotes standing for quotes inside it, and equals no status. Without D1 the five other orders
    // form groups 1 to 4, none with a courier, hence 4.
    EXPECT_EQ(trades.GetCompanyNamesCountListStr("", "top_created", "2026-11-01 00:00:00", "2026-12-31 00:00:00",
                                                 "'TRADE_FINISHED','x'') OR (''1''=''1'"),
              QStringLiteral("无类型=4"));
    // The date column is given by name and cannot be bound, so an unknown name is refused.
    EXPECT_THROW(trades.GetSellerNicksSumPaymentListStr("", "top_created;DROP", "", ""), EDatabaseError);
    // The highest group in the seed is 5, and 5 + 1 gives 6.
    EXPECT_EQ(trades.GetMaxXuhaoJiaVal(1), "6");
    EXPECT_EQ(trades.GetTidListByXuHao("1"), "P1,P2");
    Stored({"P1_2", 9});
    Stored({"P1_5", 9});
    Stored({"P1X3", 9});
    // The part number follows an underscore: P1_2 and P1_5 give 5 as the highest, so the next is
    // 6. P1X3 has the same length but no underscore, and "_" in a LIKE pattern stands for any
    // character.
    EXPECT_EQ(trades.GetMaxChaiFenNumJiaOneByTid("P1"), 6);
    EXPECT_TRUE(trades.CheckNewOutSidSameOldOther("2", "any"));
    EXPECT_FALSE(trades.SellerMemoChanged("NONE", ""));
    EXPECT_THROW(trades.GetXuanTrueTidTotalNumByXuhaoOrTradeId("top_tid"), EDatabaseError);
    EXPECT_EQ(trades.GetXuanTrueTidTotalNumByXuhaoOrTradeId("top_xuhao"), 1);
    // One order represents the group, and its order number is replaced by the list of all numbers
    // in the group.
    EXPECT_TRUE(trades.GetJsonByXuHaoJustOne("1", true).endsWith(R"("top_tid":"P1,P2"})"));
}

// P3 is u1's only selected order, so the change succeeds for u1; a user without a selection gets
// false instead of an exception.
TEST_P(TradeViewsTest, CourierChangeOfTheSelectionGoesThroughTheGuard)
{
    Seed();
    EXPECT_TRUE(trades.MarkCompanyCodeNameByXuanTrueDeXuhao("YTO", QStringLiteral("圆通")));
    EXPECT_EQ(Value("SELECT top_company_code FROM top_trade WHERE top_tid = 'P3'").toString(), "YTO");
    trades.SetUserId("nobody");
    EXPECT_FALSE(trades.MarkCompanyCodeNameByXuanTrueDeXuhao("YTO", QStringLiteral("圆通")));
}

TEST_P(TradeViewsTest, ReceiverChangeReachesTheWholeParcelGroup)
{
    auto platform = std::make_shared<TFixturePlatform>();
    ShopPlatformServices().Register(platform);
    // The name has to equal the default seller in TRow, through which the orders find their shop.
    platform->AddShop("s1");
    Stored({"R1", 8});
    Stored({"R2", 8, false, false, "WAIT_SELLER_SEND_GOODS", "", "13700000000"});
    Stored({"R3", 8, false, false, "WAIT_SELLER_SEND_GOODS", "", "13600000000"});
    // This changes R1 alone. The copy that follows takes the address from R1, so the two calls
    // depend on this order.
    trades.MarkReceiverStateCityDistrictTownAddressTargetIdByTid("R1", QStringLiteral("浙江省"), QStringLiteral("杭州市"),
                                                                 QStringLiteral("西湖区"), "", QStringLiteral("新地址"), "330106");
    const QString keep(QChar(TSimpleComplexSearch::UnchangedMarker));
    // The marker stands for "not changed" in the phone and address places, so both keep the
    // master's values while name and mobile are new; an empty text there would be a value of its
    // own.
    trades.MarkReceiverNamePhoneMobileStateCityDistrictTownAddressTargetIdByXuHao("8", "R1", QStringLiteral("李四"), keep,
                                                                                  "13511112222", keep);
    // A shop without a cipher of its own keeps the address under the local cipher, never in the clear.
    const QString cipher = Value("SELECT top_receiver_address FROM top_trade WHERE top_tid = 'R1'").toString();
    EXPECT_TRUE(TSimpleComplexSearch::IsEncrypted(cipher)) << cipher.toStdString();
    EXPECT_EQ(TSimpleComplexSearch(QStringLiteral("s1")).DecryptText(cipher), QStringLiteral("新地址"));
    TAqApi same(Db());
    same.SetSql("SELECT COUNT(*) FROM top_trade WHERE top_xuhao = 8 AND top_receiver_state = '浙江省' AND top_target_id = '330106'"
                " AND top_receiver_address = :cipher")
        .Bind(":cipher", cipher)
        .Open();
    // All three orders share the very same cipher, R1 included; a local cipher depends on the shop
    // and may be copied between its orders.
    EXPECT_EQ(same.Data().Value(0, 0).toInt(), 3);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_trade WHERE top_tid <> 'R1' AND top_plain_recv_name = '李四'"
                    " AND top_plain_recv_mobile = '13511112222' AND top_plain_recv_addr = '新地址'").toInt(), 2);
    Stored({"R4", 10, false, false, "WAIT_SELLER_SEND_GOODS", "", "1", "b", "", "Fix", "gone"});
    Stored({"R5", 10, false, false, "WAIT_SELLER_SEND_GOODS", "", "1", "b", "", "Fix", "gone"});
    // No shop is named "gone", so the copy must fail before its first write; the check below finds
    // R5 still with its first name.
    EXPECT_THROW(trades.MarkReceiverNamePhoneMobileStateCityDistrictTownAddressTargetIdByXuHao("10", "R4", "x", keep, keep, keep),
                 EShopException);
    EXPECT_EQ(Value("SELECT top_plain_recv_name FROM top_trade WHERE top_tid = 'R5'").toString(), QStringLiteral("张三"));
}

// Each thread opens its own connection and API object, so the two meet only in the database. One
// takes the odd groups and the other the even ones, so they never number the same group.
TEST_P(TradeViewsTest, TwoPcsNumberingAtOnceNeverDrawTheSameDayNumber)
{
    constexpr int PerPc = 25;
    for (qint64 g = 1; g <= 2 * PerPc; ++g)
        Stored({qPrintable(QStringLiteral("N%1").arg(g)), g});
    auto pc = [&](int first) {
        auto connection = OpenConnection();
        TTradeApi api(connection.get());
        for (int g = first; g <= 2 * PerPc; g += 2)
            api.MarkAndGetDayNoByXuhao(QString::number(g));
    };
    std::thread a(pc, 1), b(pc, 2);
    a.join();
    b.join();
    EXPECT_EQ(Value("SELECT COUNT(DISTINCT top_day_no) FROM top_trade").toInt(), 2 * PerPc);
    // Fifty distinct numbers with 20261217000050 as the highest also mean that none was skipped.
    EXPECT_EQ(Value("SELECT MAX(top_day_no) FROM top_trade").toLongLong(), 20261217000000LL + 2 * PerPc);
}

TEST_P(TradeViewsTest, CourierChangeKeepsTheCourierOfARefusedShopKind)
{
    auto platform = std::make_shared<TFixturePlatform>();
    ShopPlatformServices().Register(platform);
    // Only the "Fix" platform knows the assigned courier, so the attribute can hold K1 back but
    // not K2 of kind "Zzz".
    std::dynamic_pointer_cast<TRegisteredExtAttrs>(platform->GetRegisteredExtAttrs())
        ->Add(TTradeApi::AttrAssignedCourier, 0, QString(), QStringLiteral("assigned"), QStringLiteral("指定快递"));
    Stored({"K1", 1, false, false, "WAIT_SELLER_SEND_GOODS", "u1"});
    Stored({"K2", 2, false, false, "WAIT_SELLER_SEND_GOODS", "u1", "1", "b", "", "Zzz"});
    trades.MarkCompanyCodeNameByXuhao("1", "ZTO", QStringLiteral("中通"));
    trades.MarkTradeAttr("K1", TTradeApi::AttrAssignedCourier, "ZTO");
    // True although K1 is left out: one order that took the new courier is enough.
    EXPECT_TRUE(trades.MarkCompanyCodeNameByXuanTrueDeXuhao("YTO", QStringLiteral("圆通")));
    EXPECT_EQ(Value("SELECT top_company_code FROM top_trade WHERE top_tid = 'K1'").toString(), "ZTO") << "the assigned courier stays";
    EXPECT_EQ(Value("SELECT top_company_code FROM top_trade WHERE top_tid = 'K2'").toString(), "YTO");
    trades.MarkXuanByTid("K2", false);
    // Only K1 is still selected, and it is refused, so nothing changes and the answer is false.
    EXPECT_FALSE(trades.MarkCompanyCodeNameByXuanTrueDeXuhao("YTO", QStringLiteral("圆通")));
}

// M1 is the master whose receiver is copied to M2. Because this shop's ciphers belong to one
// order, M2 needs new ones made for it.
TEST_P(TradeViewsTest, ReceiverCopyToAnEncryptingShopWritesFreshCiphersAndAsksTheMarketplace)
{
    auto pdd = std::make_shared<TFixturePlatform>(QStringLiteral("Pdd"));
    ShopPlatformServices().Register(pdd);
    Stored({"M1", 8, false, false, "WAIT_SELLER_SEND_GOODS", "", "1", "b", "", "Pdd", "p1"});
    Stored({"M2", 8, false, false, "WAIT_SELLER_SEND_GOODS", "", "1", "b", "", "Pdd", "p1"});
    const QString keep(QChar(TSimpleComplexSearch::UnchangedMarker));
    EXPECT_THROW(trades.MarkReceiverNamePhoneMobileStateCityDistrictTownAddressTargetIdByXuHao("8", "M1", "x", keep, keep, keep),
                 EShopException) << "the master's shop is not connected";
    const auto shop = AddCipherShop(pdd, "p1");
    // Gives the master a masked name and a phone that M2 lacks, so their arrival at M2 can only
    // come from the copy.
    TAqApi(Db()).SetSql("UPDATE top_trade SET top_masked_recv_name = '李*', top_receiver_phone = 'PHONE' WHERE top_tid = 'M1'").ExecSql();
    trades.MarkReceiverNamePhoneMobileStateCityDistrictTownAddressTargetIdByXuHao("8", "M1", QStringLiteral("李四"), keep,
                                                                                  "13511112222", keep);
    TAqApi q(Db());
    q.SetSql("SELECT * FROM top_trade WHERE top_tid = 'M2'").Open();
    EXPECT_EQ(q.FieldByName("top_receiver_name").AsString(), QStringLiteral("~李四#M2"));
    EXPECT_EQ(q.FieldByName("top_receiver_mobile").AsString(), QStringLiteral("~13511112222#M2"));
    // Still clear text as Stored wrote it: an unchanged field must not be encrypted on the way.
    EXPECT_EQ(q.FieldByName("top_receiver_address").AsString(), QStringLiteral("文三路1号")) << "the address was not changed";
    EXPECT_EQ(q.FieldByName("top_receiver_phone").AsString(), "PHONE");
    EXPECT_EQ(q.FieldByName("top_plain_recv_name").AsString(), QStringLiteral("李*")) << "the plain family shows the masked form";
    EXPECT_EQ(q.FieldByName("top_masked_recv_name").AsString(), QStringLiteral("李*"));
    // The marketplace is asked for M2 only, not for the master itself. The province is empty
    // because neither order has one.
    EXPECT_EQ(shop->Calls, QStringList{QStringLiteral("M2:李四:13511112222:")});

    // A shipped master changes the group locally only.
    shop->Calls.clear();
    trades.MarkStatusByTid("M1", "WAIT_BUYER_CONFIRM_GOODS", "");
    trades.MarkReceiverNamePhoneMobileStateCityDistrictTownAddressTargetIdByXuHao("8", "M1", QStringLiteral("王五"), keep, keep, keep);
    EXPECT_TRUE(shop->Calls.isEmpty());

    // One order's new address, without the privacy extension, in all four families.
    trades.MarkReceiverStateCityDistrictTownAddressTargetIdByTid("M2", QStringLiteral("浙江省"), "", "", "", QStringLiteral("新路9号[1234]"), "33");
    // Runs the same SELECT again; without it the fields would still show the row as read before
    // the change.
    q.Open();
    EXPECT_EQ(q.FieldByName("top_receiver_address").AsString(), QStringLiteral("~新路9号#M2"));
    EXPECT_EQ(q.FieldByName("top_plain_recv_addr").AsString(), QStringLiteral("新***"));
    EXPECT_EQ(q.FieldByName("top_search_recv_addr").AsString(), QStringLiteral("IX~新路9号#M2"));
    // With the marker as address only the region changes, and the cipher made a moment ago stays
    // as it is.
    trades.MarkReceiverStateCityDistrictTownAddressTargetIdByTid("M2", QStringLiteral("江苏省"), "", "", "", keep, "32");
    q.Open();
    EXPECT_EQ(q.FieldByName("top_receiver_state").AsString(), QStringLiteral("江苏省"));
    EXPECT_EQ(q.FieldByName("top_receiver_address").AsString(), QStringLiteral("~新路9号#M2"));
}

// The same number is looked for in three forms: the JD form, the index key of the "Idx" shop and
// the plain number. Each order holds one of them, and the stored mobile "1" of all four cannot
// match by itself.
TEST_P(TradeViewsTest, AMobileKeywordUsesTheMarketplacesSearchForms)
{
    auto jd = std::make_shared<TJdPlatform>();
    auto idx = std::make_shared<TFixturePlatform>(QStringLiteral("Idx"));
    auto plain = std::make_shared<TFixturePlatform>(QStringLiteral("Pln"));
    for (const IShopPlatformServicePtr &p : {IShopPlatformServicePtr(jd), IShopPlatformServicePtr(idx), IShopPlatformServicePtr(plain)})
        ShopPlatformServices().Register(p);
    jd->GetShopService()->Add()->SetName("jd1");
    AddCipherShop(idx, "i1");
    Stored({"J1", 1, false, false, "WAIT_SELLER_SEND_GOODS", "", "1", "b", "", "Jop", "jd1"});
    Stored({"I1", 2, false, false, "WAIT_SELLER_SEND_GOODS", "", "1", "b", "", "Idx", "i1"});
    Stored({"I2", 3, false, false, "WAIT_SELLER_SEND_GOODS", "", "1", "b", "", "Pln", "x"});
    Stored({"I3", 4, false, false, "WAIT_SELLER_SEND_GOODS", "", "1", "b", "", "Pln", "x"});
    TAqApi(Db()).SetSql("UPDATE top_trade SET top_search_recv_mobile = 'JD13812345678' WHERE top_tid = 'J1'").ExecSql();
    TAqApi(Db()).SetSql("UPDATE top_trade SET top_search_recv_phone = 'xxPH5678xx' WHERE top_tid = 'I1'").ExecSql();
    // I2 holds the very key that finds I1 but belongs to a platform whose shops give no index
    // keys, so it must stay out: a key counts only for orders of the platform that made it.
    TAqApi(Db()).SetSql("UPDATE top_trade SET top_search_recv_phone = 'PH5678' WHERE top_tid = 'I2'").ExecSql();
    TAqApi(Db()).SetSql("UPDATE top_trade SET top_search_recv_mobile = 'a13812345678b' WHERE top_tid = 'I3'").ExecSql();
    trades.TradeShowByTabSou("", "", "", "", "13812345678");
    EXPECT_EQ(ShownTids(), (QStringList{"I1", "I3", "J1"})) << "the JD form, the keyed platform's index, the plain value";
}

VELMORA_DB_TEST_SUITE(TradeViewsTest);
