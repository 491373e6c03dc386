// The road of Taobao orders on both backends, as the program downloads them: vendor-sim generates a shop's
// orders, the console's incremental download lists and fetches them through the Taobao order service, the
// orders become order items with lines and receivers, and the order import stores them; after the change
// clock moves only the new and changed come.
#include "adapters/taobao/taobao_order_service.h"
#include "../../orders/pipeline/pipeline_test_support.h"
#include "data/schema_test_support.h"
#include "platform/areas/area_loader.h"
#include "platform/goods/goods_list.h"
#include "platform/shops/shop_platform_services.h"
#include "poller_test_support.h"
#include "runtime/http_pool.h"
#include "runtime/workers.h"
#include "server/vlm_helper.h"
#include "sim_test.h"
#include "taobao_sim_shop.h"
#include "vendor_sim/taobao_orders.h"

#include <atomic>

namespace {

class TaobaoDownloadTest : public OrderPollerDbTest {
protected:
    void SetUp() override
    {
        OrderPollerDbTest::SetUp();
        // A skip in the base SetUp does not leave this function, so the schema upgrade and sign-in
        // have to be held back here.
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        port = sim.Start();
        ASSERT_NE(port, 0);
        session = SignInAtSim(port);
        TVlmHelper::GetCurrent().SetUserName(QStringLiteral("velmora"));  // the import's order log names the user
        shop = AddSimTaobaoShop();
        shop->SetIsTmall(true);
        // This is the default stock of 2000 orders. A test may configure the simulator again, as
        // the masked-receiver test does with 300, provided it does so before its first download.
        sim.WithState([](TSimState &state) { TSimTaobaoOrders::Configure(state, 2000, 7, 0); });
    }
    void TearDown() override
    {
        // The shops are released while the helper and the simulator still exist, and the base
        // class closes the database side last.
        ClearTaobaoShops();
        shop.reset();
        TVlmHelper::DestroyCurrent();
        sim.Stop();
        OrderPollerDbTest::TearDown();
    }
    int Count(const QString &sql) { return Dm().QueryValue(sql).toInt(); }
    // Tests unpack this by position into end, changed and total. The last two are both int, so
    // swapping them would still compile and quietly change what the tests compare.
    struct TMoved {
        QString End;  // the last change after the tick
        int Changed = 0, Total = 0;
    };
    // The change clock moves one tick: what it changed and how many orders there are now.
    TMoved Tick()
    {
        TMoved moved;
        // The clock is advanced and read within one state callback, so the end time and both
        // counts describe the same tick.
        sim.WithState([&](TSimState &state) {
            TSimTaobaoOrders::Advance(state);
            moved.End = TSimTaobaoOrders::LastModified(state);
            moved.Changed = TSimTaobaoOrders::ChangedByLastTick(state);
            moved.Total = TSimTaobaoOrders::OrderCount(state);
        });
        return moved;
    }
    static TDateTime Time(const QString &text) { return TDateTime::Parse(text); }
    // One shop download of the console run over [start, end] with the Taobao tab's parameters, inside this
    // client's lead, its heartbeat refreshed between windows.
    TShopDownloaded Download(const TDateTime &start, const TDateTime &end, const QString &type = QString(),
                             const QString &status = QString())
    {
        TTestConsole console;
        console.start = start;
        console.end = end;
        TTagList params;
        params.SetValue(QStringLiteral("captureInvoice"), QStringLiteral("0"));
        // An empty type or status is left out of the parameters instead of being sent as an empty
        // value, so the download falls back on its own default.
        if (!type.isEmpty())
            params.SetValue(QStringLiteral("type"), type);
        if (!status.isEmpty())
            params.SetValue(QStringLiteral("status"), status);
        return DownloadShopInLead(Poller(ClientA), Dm(), console, shop, QStringLiteral("Top"), osAny, params);
    }

    TVendorSim sim;
    quint16 port = 0;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<TTaobaoShopItem> shop;
};
VELMORA_DB_TEST_SUITE(TaobaoDownloadTest);

} // namespace

TEST_P(TaobaoDownloadTest, AShopOf2000OrdersIsStoredOnceAndTheNextDownloadBringsOnlyNewAndChanged)
{
    // The receivers in the older form, encrypted under the shop's secret: the download opens them itself.
    sim.WithState([](TSimState &state) { TSimTaobaoOrders::UseCipherReceivers(state); });
    QString firstEnd;
    // The window ends at the time of the latest change, so it covers every generated order, and
    // the next tick's changes fall after it.
    sim.WithState([&](TSimState &state) { firstEnd = TSimTaobaoOrders::LastModified(state); });
    const int orders = 2000;
    const TShopDownloaded first = Download(Time("2026-12-09 00:00:00"), Time(firstEnd));
    // The counts below read the tables, so whatever the download handed to the workers has to be
    // finished first.
    DrainWorkers();
    EXPECT_TRUE(first.Errors.isEmpty()) << first.Errors.join(u'\n').toStdString();
    EXPECT_EQ(first.Failed, 0);
    EXPECT_EQ(first.Imported, orders);
    EXPECT_EQ(first.Inserted, orders);
    // This rounds up to whole pages of 100 orders: (2000 + 99) / 100 is 20 in integer division,
    // and a single extra order would make it 21.
    EXPECT_EQ(first.Pages, (orders + 99) / 100);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), orders);
    // Together with the plain count above this shows that no trade was stored twice: a duplicate
    // would raise the first number but not this one.
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT top_tid) FROM top_trade"), orders);
    const int lines = Count("SELECT COUNT(*) FROM top_order");
    EXPECT_GE(lines, orders);
    // A generated order has one to five lines, so the line count is held between the two limits,
    // and the join below makes sure that no line lacks its trade.
    EXPECT_LE(lines, 5 * orders);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_order o LEFT JOIN top_trade t ON t.top_tid = o.top_tid WHERE t.top_tid IS NULL"), 0);
    // Ids of 19 digits are beyond what a double can hold exactly, which ends at about 16, so they
    // have to travel as text or 64-bit integers. The length shows an id that was cut or turned
    // into exponent form.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE LENGTH(top_tid) <> 19"), 0) << "ids exact";
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_order WHERE LENGTH(top_oid) <> 19"), 0);
    // A leading ~ marks an encrypted name. The plain column must not have it, while the received
    // column, checked below, must keep it, so the original ciphertext stays available beside the
    // opened name.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_plain_recv_name LIKE '~%' OR top_plain_recv_name = ''"), 0)
        << "every receiver decrypted";
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_receiver_name NOT LIKE '~%'"), 0) << "as Taobao sent it";
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_search_hash = '' OR top_masked_recv_addr = ''"), 0);
    // In LIKE an underscore stands for exactly one character. The mobile pattern is two visible
    // digits, seven stars and two digits, so 13912345678 has to appear as 13*******78. This is the
    // program's own mask and hides more than Taobao's, which the next test checks.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_masked_recv_name NOT LIKE '_*%' "
                    "OR top_masked_recv_mobile NOT LIKE '__*******__' OR top_plain_recv_mobile LIKE '%*%'"), 0)
        << "the masked family shows what the plain one holds, masked";
    // The area code with its dash may appear only in the plain column. The check after this one
    // requires some plain landlines to exist, so the zero here cannot come from orders that simply
    // have no phone.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_receiver_phone LIKE '%0571-%' "
                    "OR top_masked_recv_phone LIKE '%0571-%'"), 0);
    EXPECT_GT(Count("SELECT COUNT(*) FROM top_trade WHERE top_plain_recv_phone LIKE '0571-8%'"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_privacy_key = ''"), 0);
    EXPECT_GT(Count("SELECT COUNT(*) FROM top_order WHERE top_sku_properties_name <> ''"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_order WHERE top_sku_id NOT IN ('', '0') AND top_sku_properties_name = ''"), 0)
        << "every line of a SKU names it";

    // The clock moves: 5 % new orders, 10 % changed; the same range again writes only those.
    const auto [secondEnd, changed, total] = Tick();
    // Without a changed order the second download would test only inserts, so the test stops here
    // if the tick changed nothing.
    ASSERT_GT(changed, 0);
    Now += 10;
    const TShopDownloaded second = Download(Time("2026-12-09 00:00:00"), Time(secondEnd));
    DrainWorkers();
    EXPECT_TRUE(second.Errors.isEmpty()) << second.Errors.join(u'\n').toStdString();
    // Five percent of 2000 is 100 new orders, so the total becomes 2100 and 100 rows are inserted.
    // Imported adds the changed orders to these, while the untouched ones in the same window count
    // in neither number.
    EXPECT_EQ(second.Inserted, total - orders);
    EXPECT_EQ(second.Imported, total - orders + changed);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade"), total);
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT top_tid) FROM top_trade"), total);
}

TEST_P(TaobaoDownloadTest, MaskedReceiversAreStoredAsSentInEveryFamilyAndTheirOaidOpensThem)
{
    // As Taobao sends trades today: masked receivers and the oaid. Nothing of the download holds a
    // plain name, mobile, landline or address; the privacy routine asks Taobao with the oaid when needed.
    sim.WithState([](TSimState &state) { TSimTaobaoOrders::Configure(state, 300, 11, 0); });
    QString end;
    sim.WithState([&](TSimState &state) { end = TSimTaobaoOrders::LastModified(state); });
    const TShopDownloaded run = Download(Time("2026-12-09 00:00:00"), Time(end));
    DrainWorkers();
    EXPECT_TRUE(run.Errors.isEmpty()) << run.Errors.join(u'\n').toStdString();
    ASSERT_EQ(run.Inserted, 300);
    // Taobao's own mask keeps three digits, hides four and keeps four, as in 139****5678. With
    // nothing to decrypt, the plain, masked and search columns must all repeat the received value
    // instead of masking it again or leaving it empty.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_receiver_mobile NOT LIKE '___****____' "
                    "OR top_plain_recv_mobile <> top_receiver_mobile OR top_masked_recv_mobile <> top_receiver_mobile "
                    "OR top_search_recv_mobile <> top_receiver_mobile"), 0)
        << "every mobile family holds the masked mobile as sent";
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_receiver_name NOT LIKE '_*%' "
                    "OR top_plain_recv_name <> top_receiver_name OR top_masked_recv_name <> top_receiver_name "
                    "OR top_search_recv_name <> top_receiver_name"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_receiver_address NOT LIKE '%*%' "
                    "OR top_plain_recv_addr <> top_receiver_address OR top_masked_recv_addr <> top_receiver_address "
                    "OR top_search_recv_addr <> top_receiver_address"), 0);
    // A landline is optional, so rows without one are left out of the check. The next expectation
    // makes sure that some rows do have one, since otherwise this would pass on no data at all.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_receiver_phone <> '' AND (top_receiver_phone NOT LIKE '****%' "
                    "OR top_plain_recv_phone <> top_receiver_phone OR top_masked_recv_phone <> top_receiver_phone "
                    "OR top_receiver_phone LIKE '%-%')"), 0);
    EXPECT_GT(Count("SELECT COUNT(*) FROM top_trade WHERE top_receiver_phone <> ''"), 0) << "some landlines";
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_privacy_key NOT LIKE 'oaid%' OR top_search_hash = ''"), 0);

    // Row by row as vendor-sim sent them, and opened with the oaid.
    TAqApi rows(Db());
    // Ordering by id keeps the sampled rows the same on both backends, which may return unordered
    // rows differently.
    rows.SetSql(QStringLiteral("SELECT top_tid, top_receiver_name, top_receiver_mobile, top_receiver_phone, "
                               "top_receiver_address, top_plain_recv_name, top_plain_recv_mobile, top_plain_recv_phone, "
                               "top_plain_recv_addr, top_privacy_key FROM top_trade ORDER BY top_tid"))
        .Open();
    int opened = 0;
    for (int row = 0; !rows.Eof() && opened < 5; rows.Next(), ++row) {
        // Every 37th row is opened, that is rows 0, 37, 74, 111 and 148, so the five samples are
        // spread over the table and do not all come from its start.
        if (row % 37)
            continue;
        // The lambda reads whichever row the query stands on, so its values belong to this order
        // only until the loop moves to the next row.
        auto f = [&rows](const char *c) { return rows.FieldByName(QLatin1String(c)).AsString(); };
        const QString tid = f("top_tid");
        TJson trade;
        sim.WithState([&](TSimState &state) { trade = TSimTaobaoOrders::Trade(state, tid); });
        EXPECT_EQ(f("top_receiver_name"), trade.ValueByName("receiver_name"));
        EXPECT_EQ(f("top_receiver_mobile"), trade.ValueByName("receiver_mobile"));
        EXPECT_EQ(f("top_receiver_phone"), trade.ValueByName("receiver_phone"));
        // The stored address has its spaces removed, so they are taken out of the sent one before
        // comparing.
        EXPECT_EQ(f("top_receiver_address"), trade.ValueByName("receiver_address").remove(u' '));
        EXPECT_EQ(f("top_privacy_key"), trade.ValueByName("oaid"));
        // The arguments go in three groups: the four plain columns, the four received ones in the
        // same order, then the oaid. All are strings, so a swap within a group would compile.
        const TPrivacyValues plain = TShopPlatformServices::DecryptPrivacyIfNeeded(
            shop, tid, f("top_plain_recv_name"), f("top_plain_recv_mobile"), f("top_plain_recv_phone"),
            f("top_plain_recv_addr"), f("top_receiver_name"), f("top_receiver_mobile"), f("top_receiver_phone"),
            f("top_receiver_address"), f("top_privacy_key"), 0);
        EXPECT_TRUE(plain.Invoked) << tid.toStdString();
        EXPECT_EQ(plain.Name.left(1), f("top_receiver_name").left(1));
        EXPECT_FALSE(plain.Name.contains(u'*') || plain.Mobile.contains(u'*') || plain.Address.contains(u'*'));
        // Masking the opened mobile again must give the number that was sent: 13912345678 becomes
        // 139****5678. This shows that the oaid opened this order's receiver and not just some
        // unmasked number.
        EXPECT_EQ(plain.Mobile.left(3) + QStringLiteral("****") + plain.Mobile.right(4), f("top_receiver_mobile"));
        ++opened;
    }
    // The loop also ends when the rows run out, so this makes sure that all five samples were
    // really opened.
    EXPECT_EQ(opened, 5);
}

// The counties vendor-sim's receivers live in, as the login loads them from the area table.
class TGeneratedAreas {
public:
    // The current root is saved before the constructor body replaces it. The area tree is shared
    // by the whole process, so losing the old one would leave these ten counties in place for
    // later tests.
    TGeneratedAreas() : FOld(TAreaItem::Root())
    {
        const TAreaItemPtr root = TAreaItem::Create();
        TAreaLoader::LoadRows(root, {{"330106", "浙江省", "杭州市", "西湖区", "", "310013"},
                                     {"110105", "北京市", "北京市", "朝阳区", "", "100020"},
                                     {"310115", "上海市", "上海市", "浦东新区", "", "200120"},
                                     {"440305", "广东省", "深圳市", "南山区", "", "518052"},
                                     {"320106", "江苏省", "南京市", "鼓楼区", "", "210009"},
                                     {"510107", "四川省", "成都市", "武侯区", "", "610041"},
                                     {"420111", "湖北省", "武汉市", "洪山区", "", "430070"},
                                     {"350203", "福建省", "厦门市", "思明区", "", "361001"},
                                     {"370202", "山东省", "青岛市", "市南区", "", "266001"},
                                     {"610113", "陕西省", "西安市", "雁塔区", "", "710061"}});
        TAreaItem::SetRoot(root);
    }
    // Restoring in the destructor also covers a failed assertion, which returns from the test
    // early.
    ~TGeneratedAreas() { TAreaItem::SetRoot(FOld); }

private:
    TAreaItemPtr FOld;
};

TEST_P(TaobaoDownloadTest, ATmallShopThatAlsoDistributesDownloadsItsTradesAndPaidDistributorOrdersIntoOneStore)
{
    // It has to be a named object that lives to the end of the test, because the second download
    // needs the counties as well.
    const TGeneratedAreas areas;
    sim.WithState([](TSimState &state) { TSimTaobaoOrders::UseCipherReceivers(state); });
    shop->SetIsDistributor(true);
    // The 300 distributor orders come on top of the shop's 2000 trades, and the end time is read
    // afterwards so that the window covers both kinds.
    sim.WithState([](TSimState &state) { TSimTaobaoOrders::ConfigureDistribution(state, 300, 0); });
    QString firstEnd;
    sim.WithState([&](TSimState &state) { firstEnd = TSimTaobaoOrders::LastModified(state); });
    // The trades and the paid distributor orders, as the console's "淘宝默认" and "分销平台" types download them
    // with its default status (a distributor list is asked by status).
    const QString paid = QStringLiteral("WAIT_SELLER_SEND_GOODS");
    const TShopDownloaded trades = Download(Time("2026-12-09 00:00:00"), Time(firstEnd));
    // Both downloads cover the same window and write to the same tables; only the type and status
    // keep them apart. A leak from one list into the other would show in the counts by type below.
    const TShopDownloaded first = Download(Time("2026-12-09 00:00:00"), Time(firstEnd), QStringLiteral("fenxiao"), paid);
    DrainWorkers();
    EXPECT_TRUE(trades.Errors.isEmpty()) << trades.Errors.join(u'\n').toStdString();
    EXPECT_TRUE(first.Errors.isEmpty()) << first.Errors.join(u'\n').toStdString();
    EXPECT_EQ(first.Failed + trades.Failed, 0);
    EXPECT_EQ(trades.Inserted, 2000);
    // The exact number of paid orders depends on the generated data, so it is held between limits.
    // Reaching 300 would mean that the status filter had no effect.
    ASSERT_GT(first.Inserted, 100) << "of the 300, the paid ones";
    ASSERT_LT(first.Inserted, 300);
    // The distinct count equals the sum of both downloads, so no distributor order took over the
    // id of a trade.
    EXPECT_EQ(Count("SELECT COUNT(DISTINCT top_tid) FROM top_trade"), 2000 + first.Inserted);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_type = 'fenxiao'"), first.Inserted);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_type = 'fenxiao' AND top_tid LIKE '3%' AND LENGTH(top_tid) = 19"),
              first.Inserted);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_type = 'fenxiao' AND top_agent_nick NOT LIKE '分销商%'"), 0);
    // The distributor's receiver comes under the distributor key and is kept masked; the trades' plain.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_type = 'fenxiao' AND top_receiver_name NOT LIKE '~%'"), 0);
    // The name must be neither ciphertext, which starts with ~, nor fully readable: one visible
    // character has to be followed by a star. For the mobile below, a leading $ marks the
    // encrypted form.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_type = 'fenxiao' AND (top_plain_recv_name LIKE '~%' "
                    "OR top_plain_recv_name NOT LIKE '_*%')"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_type = 'fenxiao' AND (top_plain_recv_mobile LIKE '$%' "
                    "OR top_plain_recv_mobile NOT LIKE '%*%')"), 0);
    // The opposite check for ordinary trades: their receivers are opened completely, so a star
    // here would mean that the distributor's masking had spread to them.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_type <> 'fenxiao' AND top_plain_recv_name LIKE '%*%'"), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_receiver_state = '' OR top_receiver_district = ''"), 0);
    // Province and county have columns of their own, checked above to be filled, so the address
    // must not repeat them.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_type = 'fenxiao' AND (top_masked_recv_addr LIKE '%省%' "
                    "OR top_masked_recv_addr LIKE '%区%')"), 0)
        << "the region is cut off the distributor's address";
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_privacy_key = 'DEFAULT'"), 0);
    // Some distributor orders come without a privacy key, so code reading this column has to
    // accept an empty one for them.
    EXPECT_GT(Count("SELECT COUNT(*) FROM top_trade WHERE top_type = 'fenxiao' AND top_privacy_key = ''"), 0);
    const int fxLines = Count("SELECT COUNT(*) FROM top_order o JOIN top_trade t ON t.top_tid = o.top_tid WHERE t.top_type = 'fenxiao'");
    EXPECT_GE(fxLines, first.Inserted);
    EXPECT_LE(fxLines, 5 * first.Inserted);
    // A line has to carry the same top_xuhao as its trade, besides a full 19-digit id and a SKU
    // name.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_order o JOIN top_trade t ON t.top_tid = o.top_tid WHERE t.top_type = 'fenxiao' "
                    "AND (LENGTH(o.top_oid) <> 19 OR o.top_sku_properties_name = '' OR o.top_xuhao <> t.top_xuhao)"), 0);

    // The clock moves both kinds: only their new and changed distributor orders come down.
    const auto [secondEnd, changed, total] = Tick();
    // Both kinds grow by five percent: 2000 trades gain 100 and 300 distributor orders gain 15,
    // which makes 2415 in all.
    ASSERT_EQ(total, 2300 + 100 + 15);
    Now += 10;
    const TShopDownloaded second = Download(Time("2026-12-09 00:00:00"), Time(secondEnd), QStringLiteral("fenxiao"), paid);
    DrainWorkers();
    EXPECT_TRUE(second.Errors.isEmpty()) << second.Errors.join(u'\n').toStdString();
    EXPECT_GT(second.Inserted, 0);
    // The tick adds 15 distributor orders but only paid ones are asked for, so the number of new
    // rows is limited and not fixed.
    EXPECT_LE(second.Inserted, 15);
    // The table grows by exactly the inserted rows, so distributor orders that came down again as
    // changed were updated in place.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM top_trade WHERE top_type = 'fenxiao'"), first.Inserted + second.Inserted);
}
