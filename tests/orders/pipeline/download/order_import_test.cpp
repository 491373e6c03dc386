// The import rules of a downloaded page on both backends, with orders of vendor-sim's Taobao shop as the
// Taobao adapter reads them (the generated trade changed where a case needs it); what a seller finds is
// asserted: the run log and error log lines, and the rows stored.
#include "orders/pipeline/download/order_import.h"
#include "orders/pipeline/download/sku_prop_replacement.h"

#include "adapters/taobao/taobao_order_item.h"
#include "data/db_test.h"
#include "pipeline_test_support.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_sku.h"
#include "platform/orders/order_list.h"
#include "platform/orders/order_service.h"
#include "platform/helpers/local_settings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>

namespace {

// A Taobao order that the marketplace ships itself.
class TPlatformShippedOrder : public TTaobaoOrderItem {
public:
    using TTaobaoOrderItem::TTaobaoOrderItem;
    // Overriding this one answer is enough for the PlatformShipped case. Everything else about the
    // order is still parsed by the Taobao adapter.
    bool GetSendByPlatform() const override { return true; }
};

// One row of the rules table. `edit` and `prepare` say how the order is made unusual, the rest
// says what must be found afterwards. Rows are filled by position, so a new field belongs at the
// end with a default, or the existing rows shift.
struct TImportCase {
    const char *name;
    // Runs on the marketplace's JSON before the adapter parses it, so the adapter sees the change
    // as if Taobao had sent it. Empty for no change.
    std::function<void(TJson &trade)> edit;
    // Runs after parsing and before the import, for what is set on the order object itself, on the
    // run's switches and filters, or on the flag mask.
    std::function<void(TTaobaoOrderItem &order, TDownloadRun &run, qint32 &mask)> prepare;
    const char *logged;  // the end of the order's run-log line; "" for none
    const char *error;   // a part of an error-log line; "" for none
    bool stored;
    // The expected top_status, compared only when `stored` is true. It can differ from the trade's
    // own status, as in PartlySent.
    const char *status = "WAIT_SELLER_SEND_GOODS";
    const char *tradeFrom = nullptr;  // nullptr: not ChaiFen
    int lines = -1;                   // lines stored; -1: all the trade has
    // The end of one more run-log line that must occur exactly once, anywhere in the log. `logged`
    // is compared with the last line only.
    const char *alsoLogged = "";
    bool platformShipped = false;
};

// googletest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const TImportCase &c, std::ostream *os)
{
    *os << c.name;
}

// Gives line i the status at index i. Lines past the end of the list get the last status, so a
// three-line trade given {waiting, sent} becomes waiting, sent, sent, and exactly one line is left
// to send. The trade must have a line already and the list must not be empty.
void SetLineStatuses(TJson &trade, const QStringList &statuses)
{
    TJson &lines = trade.ForcePath("orders").ForcePath("order");
    while (lines.Count() < statuses.size()) {
        TJson copy = lines[0];
        // The copy needs an oid of its own, because the stored lines are looked up by top_oid
        // later. The cases here pass at most two statuses, so at most one copy is added.
        copy.Set("oid", TJson(copy["oid"].AsInt64() + 7));
        lines.Add(copy);
    }
    for (int i = 0; i < lines.Count(); ++i)
        lines.ItemAt(i).Set("status", statuses.value(i, statuses.last()));
}

// The mask holds one bit for each seller flag: 1 << 3 lets flag 3 through and stops flag 2. In the
// province filter, "其它" admits a province that is not in the known list (钓鱼岛), while a known one
// that is not ticked (浙江省) is still skipped.
const std::vector<TImportCase> ImportCases = {
    {"PlatformShipped", {}, {}, "----------平台配送订单,跳过", "", false, "", nullptr, -1, "", true},
    {"NoLines", [](TJson &t) { t.ForcePath("orders").Set("order", TJson::Array()); }, {},
     "----------订单商品信息不全，需稍后重试,跳过", "", false},
    {"ErrorTag", {}, [](TTaobaoOrderItem &o, TDownloadRun &, qint32 &) { o.GetTags().SetValue("error", "明细读取失败"); },
     "", ") 下载失败:明细读取失败,跳过", false},
    {"WarnTag", {}, [](TTaobaoOrderItem &o, TDownloadRun &, qint32 &) { o.GetTags().SetValue("warn", "地址不全"); },
     "----------下载成功", ") 下载存在问题:地址不全", true},
    {"FlagOutsideTheMask", [](TJson &t) { t.Set("seller_flag", TJson(2)); },
     [](TTaobaoOrderItem &, TDownloadRun &, qint32 &mask) { mask = 1 << 3; }, "----------不在设置的旗帜颜色内,跳过", "", false},
    {"FlagInsideTheMask", [](TJson &t) { t.Set("seller_flag", TJson(3)); },
     [](TTaobaoOrderItem &, TDownloadRun &, qint32 &mask) { mask = 1 << 3; }, "----------下载成功", "", true},
    {"UnsupportedType", {}, [](TTaobaoOrderItem &o, TDownloadRun &, qint32 &) { o.SetOrderType(nullptr); },
     "----------订单类型不受支持,跳过", "", false},
    {"ProvinceOutsideTheFilter", [](TJson &t) { t.Set("receiver_state", QStringLiteral("浙江省")); },
     [](TTaobaoOrderItem &, TDownloadRun &run, qint32 &) { run.ReceiverStateFilter = QStringLiteral("北京,上海"); },
     "----------浙江省----------不在设置的省份内,跳过", "", false},
    {"ProvinceInTheFilter", [](TJson &t) { t.Set("receiver_state", QStringLiteral("浙江省")); },
     [](TTaobaoOrderItem &, TDownloadRun &run, qint32 &) { run.ReceiverStateFilter = QStringLiteral("北京,浙江"); },
     "----------下载成功", "", true},
    {"ProvinceOutsideTheListWithOthers", [](TJson &t) { t.Set("receiver_state", QStringLiteral("钓鱼岛")); },
     [](TTaobaoOrderItem &, TDownloadRun &run, qint32 &) { run.ReceiverStateFilter = QStringLiteral("北京,其它"); },
     "----------下载成功", "", true},
    {"ListedProvinceNotTickedWithOthers", [](TJson &t) { t.Set("receiver_state", QStringLiteral("浙江省")); },
     [](TTaobaoOrderItem &, TDownloadRun &run, qint32 &) { run.ReceiverStateFilter = QStringLiteral("北京,其它"); },
     "----------浙江省----------不在设置的省份内,跳过", "", false},
    {"PartlySent",
     [](TJson &t) {
         // Trade and lines must agree: the trade says partly sent, and one line is still waiting.
         // That line is stored under WAIT_SELLER_SEND_GOODS and marked ChaiFen, and the test also
         // expects the top_attrs row that this trade status brings.
         t.Set("status", QStringLiteral("SELLER_CONSIGNED_PART"));
         SetLineStatuses(t, {QStringLiteral("WAIT_SELLER_SEND_GOODS"), QStringLiteral("WAIT_BUYER_CONFIRM_GOODS")});
     },
     {}, "----------下载成功", "", true, "WAIT_SELLER_SEND_GOODS", "ChaiFen", 1},
    {"AllLinesFrozen", [](TJson &t) { SetLineStatuses(t, {QStringLiteral("PAID_FORBID_CONSIGN")}); }, {},
     "----------下载失败：购物车没有可下载内容，忽略", "处于冻结禁止发货状态，忽略。", false},
    {"OneLineClosed",
     [](TJson &t) { SetLineStatuses(t, {QStringLiteral("WAIT_SELLER_SEND_GOODS"), QStringLiteral("TRADE_CLOSED")}); }, {},
     "----------下载成功", "", true, "WAIT_SELLER_SEND_GOODS", "ChaiFen", 1},
    {"ClosedLineKeptWithRefundGoods",
     [](TJson &t) { SetLineStatuses(t, {QStringLiteral("WAIT_SELLER_SEND_GOODS"), QStringLiteral("TRADE_CLOSED")}); },
     [](TTaobaoOrderItem &, TDownloadRun &run, qint32 &) { run.Switches.DownloadRefundGoods = true; },
     "----------下载成功", "", true, "WAIT_SELLER_SEND_GOODS", nullptr, -1},
    {"CancelledRefundClosesTheOrder", {},
     [](TTaobaoOrderItem &o, TDownloadRun &, qint32 &) {
         // The refund status is the same here as in RefundAskedKeepsTheStatus; only the step
         // differs. The pair shows that the step decides: cancelled stores the order as
         // TRADE_CLOSED, merely asked for leaves it waiting.
         o.SetRefundStatus(TRefundStatus::rsInServicing);
         o.SetRefundStep(TRefundStep::rsCancel);
     },
     "----------下载成功", "", true, "TRADE_CLOSED"},
    {"RefundAskedKeepsTheStatus", {},
     [](TTaobaoOrderItem &o, TDownloadRun &, qint32 &) {
         o.SetRefundStatus(TRefundStatus::rsInServicing);
         o.SetRefundStep(TRefundStep::rsRequire);
     },
     "----------下载成功", "", true, "WAIT_SELLER_SEND_GOODS"},
    {"AutoFlagGreen", {},
     [](TTaobaoOrderItem &, TDownloadRun &run, qint32 &) {
         // The chosen flag is text. It must come back in three places: as the colour in the extra
         // log line, in top_seller_flag, and in the memo request sent to the marketplace.
         run.Switches.AutoFlag = true;
         run.Switches.AutoFlagValue = QStringLiteral("3");
     },
     "----------下载成功", "", true, "WAIT_SELLER_SEND_GOODS", nullptr, -1, "----------旗帜(绿)----------自动插旗成功"},
};

// Holds what both fixtures share without deriving from a googletest class, so it can be mixed in
// beside either database base. The fixture's SetUp must start the shop and prepare the run before
// a test uses Order or Page.
class ImportTestBase {
protected:
    // The list is read afresh from the simulator on each call. An index past its end gives an
    // empty string, which the callers use to detect that no waiting order is left.
    QString FirstPaidTid(int index = 0)
    {
        QStringList tids;
        taobao.sim.WithState([&](TSimState &state) { tids = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS")); });
        return tids.value(index);
    }
    TJson Trade(const QString &tid)
    {
        TJson trade;
        taobao.sim.WithState([&](TSimState &state) { trade = TSimTaobaoOrders::Trade(state, tid); });
        return trade;
    }
    // Wraps the trade in the envelope of Taobao's full-info answer and lets the adapter parse it,
    // so the import gets an order built the way a download builds it. Call it after all edits to
    // the JSON, as later ones are not parsed.
    std::shared_ptr<TTaobaoOrderItem> Order(const TJson &trade, bool platformShipped = false)
    {
        std::shared_ptr<TTaobaoOrderItem> order;
        if (platformShipped)
            order = std::make_shared<TPlatformShippedOrder>(taobao.shop, QString());
        else
            order = std::make_shared<TTaobaoOrderItem>(taobao.shop, QString());
        TJson response = TJson::Object();
        response.Add("trade", trade);
        TJson root = TJson::Object();
        root.Add("trade_fullinfo_get_response", response);
        order->FromJson(root);
        return order;
    }
    // The list comes from the shop's own order service, so it is the adapter's list type. Orders
    // are added in the sequence given.
    IOrderItemsPtr Page(const std::vector<IOrderItemPtr> &orders)
    {
        const IOrderItemsPtr list = taobao.shop->GetOrderService()->CreateOrderList();
        for (const IOrderItemPtr &order : orders)
            list->Add(order);
        return list;
    }

    TSimTaobaoShop taobao;
    TTestConsole console;
    // Declared last and so destroyed first, while the console and the shop it was prepared with
    // still exist.
    TDownloadRun run;
};

class OrderImportCaseTest : public DbCaseTest<TImportCase>, public ImportTestBase {
protected:
    void SetUp() override
    {
        DbCaseTest::SetUp();
        // A skip inside the base SetUp only returns from that function, so it has to be asked for
        // here. Otherwise the schema upgrade would run without a usable database.
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        taobao.Start(20);
        taobao.Prepare(run, console);
    }
    void TearDown() override
    {
        // googletest calls TearDown after a skipped SetUp too, so Stop is also reached when Start
        // was not.
        taobao.Stop();
        DbCaseTest::TearDown();
    }
    QString Value(const QString &sql) { return Dm().QueryValue(sql).toString(); }
};
VELMORA_DB_CASE_SUITE(OrderImportCaseTest, TImportCase, ImportCases);

} // namespace

TEST_P(OrderImportCaseTest, EachOrderIsSkippedOrStoredAsTheRulesSay)
{
    const TImportCase &c = TestCase();
    const QString tid = FirstPaidTid();
    ASSERT_FALSE(tid.isEmpty());
    TJson trade = Trade(tid);
    if (c.edit)
        c.edit(trade);
    // Counted after the edit, so lines added by SetLineStatuses are included. This is the number
    // expected in top_order when the case leaves `lines` at -1.
    const int lineCount = trade["orders"]["order"].Count();
    const std::shared_ptr<TTaobaoOrderItem> order = Order(trade, c.platformShipped);
    // All bits set, so every flag passes unless the case narrows the mask.
    qint32 mask = -1;
    if (c.prepare)
        c.prepare(*order, run, mask);
    // Created after `prepare`, so the switches and filters are in place whether they are read on
    // construction or during the import.
    TOrderImport import(run);
    import.ImportOrders(Page({order}), osAny, mask);

    const QString logged = QString::fromUtf8(c.logged);
    // With no line expected the log must be entirely empty, not just lack a certain text. ErrorTag
    // is such a case: it reports through the error log alone.
    if (logged.isEmpty()) {
        EXPECT_TRUE(console.logs.isEmpty()) << console.logs.join(u'\n').toStdString();
    } else {
        ASSERT_FALSE(console.logs.isEmpty());
        // A line reads number, tid, message, parted by ten dashes. Only one order is imported, so
        // the number is 1.
        EXPECT_TRUE(console.logs.last().startsWith(QStringLiteral("1----------") + tid + QStringLiteral("----------")))
            << console.logs.last().toStdString();
        EXPECT_TRUE(console.logs.last().endsWith(logged)) << console.logs.last().toStdString();
    }
    if (*c.alsoLogged) {
        EXPECT_EQ(console.Ending(QString::fromUtf8(c.alsoLogged)), 1) << console.logs.join(u'\n').toStdString();
    }
    if (*c.error) {
        EXPECT_EQ(console.ErrorsWith(QString::fromUtf8(c.error)), 1) << console.errors.join(u'\n').toStdString();
    } else {
        EXPECT_TRUE(console.errors.isEmpty()) << console.errors.join(u'\n').toStdString();
    }
    // The number goes up when the order is reported in either log. For ErrorTag `logged` is empty
    // but `error` is not, so 1 is expected.
    EXPECT_EQ(run.OrderNo, logged.isEmpty() && !*c.error ? 0 : 1) << "logged skips count, silent ones do not";

    const QString where = QStringLiteral(" WHERE top_tid = '%1'").arg(tid);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_trade" + where).toInt(), c.stored ? 1 : 0);
    EXPECT_EQ(run.Imported, c.stored ? 1 : 0);
    // A skipped order must leave no lines behind either. The checks below read the stored row, so
    // they end here.
    if (!c.stored) {
        EXPECT_EQ(Value("SELECT COUNT(*) FROM top_order" + where).toInt(), 0);
        return;
    }
    EXPECT_EQ(Value("SELECT top_status FROM top_trade" + where), QString::fromUtf8(c.status));
    if (c.tradeFrom)
        EXPECT_EQ(Value("SELECT top_trade_from FROM top_trade" + where), QString::fromUtf8(c.tradeFrom));
    else
        EXPECT_NE(Value("SELECT top_trade_from FROM top_trade" + where), QStringLiteral("ChaiFen"));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_order" + where).toInt(), c.lines < 0 ? lineCount : c.lines);
    // Counts empty strings only; a NULL does not match this comparison.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_order" + where + " AND top_refund_status = ''").toInt(), 0);
    // A line's SKU properties are its first SKU's name, as the adapter built it.
    const IGoodsListPtr goods = order->GetGoodsList();
    for (int i = 0; i < goods->GetCount(); ++i) {
        IGoodsItem &line = *goods->GetItems(i);
        const QString stored =
            Value(QStringLiteral("SELECT top_sku_properties_name FROM top_order WHERE top_oid = '%1'").arg(line.GetSerialNo()));
        // A line the import left out, such as the sent one in PartlySent, has no row, so its name
        // is compared only when exactly one row is found. HasSkus is asked before the SKU list is
        // touched.
        if (line.HasSkus() && line.GetSkus()->GetCount() > 0 && !line.GetSkus()->GetItems(0)->GetName().isEmpty() &&
            Value(QStringLiteral("SELECT COUNT(*) FROM top_order WHERE top_oid = '%1'").arg(line.GetSerialNo())).toInt() == 1) {
            EXPECT_EQ(stored, line.GetSkus()->GetItems(0)->GetName()) << line.GetSerialNo().toStdString();
        }
    }
    // Taken from the edited trade, since the stored status of a partly sent order is
    // WAIT_SELLER_SEND_GOODS and no longer tells.
    const bool partlySent = trade.ValueByName("status") == QLatin1String("SELLER_CONSIGNED_PART");
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_attrs WHERE src_table = 'top_trade' AND src_key = '%1' "
                                   "AND type_id = 21 AND val = '1'")
                        .arg(tid))
                  .toInt(),
              partlySent ? 1 : 0);
    if (run.Switches.AutoFlag) {
        EXPECT_EQ(Value("SELECT top_seller_flag FROM top_trade" + where), QStringLiteral("3"));
        TJson sent;
        for (const TSimRequest &request : taobao.sim.RequestsFor(QStringLiteral("TaobaoTradeMemoUpdate")))
            sent = request.params;
        EXPECT_EQ(sent.ValueByName("tid"), tid);
        EXPECT_EQ(sent.ValueByName("flag"), QStringLiteral("3"));
    }
}

namespace {

// For tests that need several orders or several imports on one database, which a single table row
// cannot express.
class OrderImportTest : public DbTest, public ImportTestBase {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        taobao.Start(60);
        taobao.Prepare(run, console);
    }
    void TearDown() override
    {
        taobao.Stop();
        DbTest::TearDown();
    }
    QString Value(const QString &sql) { return Dm().QueryValue(sql).toString(); }
};
VELMORA_DB_TEST_SUITE(OrderImportTest);

} // namespace

TEST_P(OrderImportTest, AStoredOrderThatDidNotChangeIsToldWhereItIs)
{
    const QString tid = FirstPaidTid();
    const TJson trade = Trade(tid);
    TOrderImport import(run);
    import.ImportOrders(Page({Order(trade)}), osAny, -1);
    ASSERT_EQ(console.Ending(QStringLiteral("----------下载成功")), 1);
    struct TKnown {
        const char *name, *set, *logged;
    } cases[] = {
        {"to audit", "top_exception_status = 1", "----------已存在于待审核订单列表中,自动跳过"},
        {"printed", "top_exception_status = 0, top_print_logistics_status = 1", "----------已存在于已打印订单列表中,自动跳过"},
        {"unprinted", "top_print_logistics_status = 0", "----------已存在于未打印订单列表中,自动跳过"},
        {"finished", "top_status = 'TRADE_FINISHED'", "----------已存在全部订单中,自动跳过"},
    };
    // The updates add up, as the row is not reset between cases. "printed" must clear the
    // exception set by "to audit", and "unprinted" relies on it staying cleared, so the sequence
    // matters.
    for (const TKnown &c : cases) {
        Exec(QStringLiteral("UPDATE top_trade SET %1 WHERE top_tid = '%2'").arg(QLatin1String(c.set), tid));
        import.ImportOrders(Page({Order(trade)}), osAny, -1);
        EXPECT_TRUE(console.logs.last().endsWith(QString::fromUtf8(c.logged))) << c.name << ": " << console.logs.last().toStdString();
        // The same import object is used for every page, so this also shows that the count starts
        // again with each page.
        EXPECT_EQ(import.PageWritten(), 0) << c.name;
    }
    EXPECT_EQ(run.Imported, 1);
    // One stored and four skipped make five: the numbering runs on across the pages of a run.
    EXPECT_TRUE(console.logs.last().startsWith(QStringLiteral("5----------")));

    // A change is written without such a line.
    TJson changed = trade;
    changed.Set("modified", QStringLiteral("2026-12-31 10:00:00"));
    changed.Set("seller_memo", QStringLiteral("改了"));
    import.ImportOrders(Page({Order(changed)}), osAny, -1);
    EXPECT_TRUE(console.logs.last().endsWith(QStringLiteral("----------下载成功")));
    EXPECT_EQ(Value(QStringLiteral("SELECT top_seller_memo FROM top_trade WHERE top_tid = '%1'").arg(tid)), QStringLiteral("改了"));
    // The whole table is counted, so the change must have updated the row rather than added a
    // second one.
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_trade")).toInt(), 1);
}

TEST_P(OrderImportTest, TheMergeSwitchesDecideWhetherABuyersOrdersShareAParcel)
{
    struct TMergeCase {
        const char *name;
        // In the cash-on-delivery cases payMerge is set opposite to codMerge, so the test fails if
        // the wrong switch is consulted.
        bool cod, payMerge, codMerge, shared;
    } cases[] = {
        {"paid, merge on", false, true, false, true},
        {"paid, merge off", false, false, false, false},
        {"cash on delivery, merge off", true, true, false, false},
        {"cash on delivery, merge on", true, false, true, true},
    };
    // Runs on through all cases, so the four use eight different orders, 0 to 7, and none has been
    // stored by an earlier case.
    int index = 0;
    for (const TMergeCase &c : cases) {
        const QString a = FirstPaidTid(index++), b = FirstPaidTid(index++);
        ASSERT_FALSE(b.isEmpty());
        TJson first = Trade(a), second = Trade(b);
        // Makes both orders the same buyer's, to the same receiver and of the same type. Only then
        // can the switch alone decide; the tid stays different.
        for (const char *member : {"buyer_nick", "buyer_open_uid", "receiver_name", "receiver_mobile", "receiver_phone",
                                   "receiver_state", "receiver_city", "receiver_district", "receiver_town",
                                   "receiver_address", "oaid", "type"})
            second.Set(QString::fromLatin1(member), first[member]);
        const auto one = Order(first), two = Order(second);
        if (c.cod) {
            one->SetPayType(TOrderPayType::ptCod);
            two->SetPayType(TOrderPayType::ptCod);
        }
        run.Switches.PayMerge = c.payMerge;
        run.Switches.CodMerge = c.codMerge;
        // Drops the requests of earlier cases, so the count below belongs to this one.
        taobao.sim.ClearRequests();
        TOrderImport import(run);
        import.ImportOrders(Page({one, two}), osAny, -1);
        const QString groupA = Value(QStringLiteral("SELECT top_xuhao FROM top_trade WHERE top_tid = '%1'").arg(a));
        const QString groupB = Value(QStringLiteral("SELECT top_xuhao FROM top_trade WHERE top_tid = '%1'").arg(b));
        // Two missing rows would give two empty groups, which compare as equal, so the first is
        // checked before the comparison.
        ASSERT_FALSE(groupA.isEmpty()) << c.name;
        EXPECT_EQ(groupA == groupB, c.shared) << c.name;
        // A merged Taobao parcel is told to Taobao once, with both orders.
        const QList<TSimRequest> told = taobao.sim.RequestsFor(QStringLiteral("TaobaoFulfillmentOrderAssemble"));
        ASSERT_EQ(told.size(), c.shared ? 1 : 0) << c.name;
        if (c.shared) {
            const QString sent = told.first().params.ToString();
            EXPECT_TRUE(sent.contains(a) && sent.contains(b)) << sent.toStdString();
        }
    }
}

TEST_P(OrderImportTest, ABuyersLandlineIsStoredAsProtectedAsTheOtherReceiverFields)
{
    // Both forms Taobao has sent receivers in: masked with the oaid (today's), encrypted (the older).
    int skip = 0;
    for (const bool cipher : {false, true}) {
        taobao.sim.WithState([cipher](TSimState &state) { TSimTaobaoOrders::UseCipherReceivers(state, cipher); });
        // Among the waiting orders, one whose buyer gave a landline (another one for each form).
        QString tid;
        // `found` goes up only for orders with a landline, because && stops before it otherwise.
        // With skip 0 the first such order is taken, with skip 1 the second. The loop also ends
        // when FirstPaidTid runs out.
        for (int i = 0, found = 0; tid.isEmpty() && !FirstPaidTid(i).isEmpty(); ++i)
            if (!Trade(FirstPaidTid(i)).ValueByName("receiver_phone").isEmpty() && found++ == skip)
                tid = FirstPaidTid(i);
        ++skip;
        ASSERT_FALSE(tid.isEmpty());
        // Read after the simulator has been switched, so the receiver fields are in the form under
        // test.
        const TJson trade = Trade(tid);
        TOrderImport import(run);
        import.ImportOrders(Page({Order(trade)}), osAny, -1);
        const QString sql = QStringLiteral("SELECT %1 FROM top_trade WHERE top_tid = '%2'");
        auto column = [&](const char *name) { return Value(sql.arg(QLatin1String(name), tid)); };
        const QString downloadedPhone = column("top_receiver_phone");
        EXPECT_EQ(downloadedPhone, trade.ValueByName("receiver_phone")) << "as downloaded, like the mobile";
        EXPECT_EQ(column("top_receiver_mobile"), trade.ValueByName("receiver_mobile"));
        // 0571- is how the readable landline begins, so finding it here would mean the number was
        // stored in the open.
        EXPECT_FALSE(downloadedPhone.contains(QStringLiteral("0571-"))) << downloadedPhone.toStdString();
        const QString masked = column("top_masked_recv_phone");
        EXPECT_TRUE(masked.contains(u'*') && !masked.contains(QStringLiteral("0571-"))) << masked.toStdString();
        if (cipher)
            EXPECT_TRUE(column("top_plain_recv_phone").startsWith(QStringLiteral("0571-8"))) << "the shop's key opens it";
        else
            EXPECT_EQ(column("top_plain_recv_phone"), downloadedPhone) << "masked until the oaid opens it";
    }
}

TEST_P(OrderImportTest, TheSalesPropertiesOfTheLinesAreRewrittenByTheSellersRulesWhenAsked)
{
    // The settings file lives in a temporary directory that is removed with the test, so the
    // seller's rules reach no other settings.
    QTemporaryDir dir;
    TLocalSettings settings(dir.filePath("config.settings"));
    const QString first = FirstPaidTid(0), second = FirstPaidTid(1);
    const std::shared_ptr<TTaobaoOrderItem> a = Order(Trade(first)), b = Order(Trade(second));
    // Needs an order whose first line has at least one SKU.
    const auto nameOf = [](IOrderItem &order) { return order.GetGoodsList()->GetItems(0)->GetSkus()->GetItems(0)->GetName(); };
    const QString name = nameOf(*a);
    // The colour of the second order's first line is given a short name of the seller's.
    const QString colour = nameOf(*b).section(u' ', 0, 0);
    ASSERT_FALSE(colour.isEmpty());
    const auto rules = std::make_shared<TSkuPropReplacement>(&Db(), &settings);
    // A rule is written as old=new: the colour on the left is replaced by the text on the right.
    rules->SaveItems({colour + QStringLiteral("=本色")});
    SetSkuPropReplacement(rules);

    // The rules are already installed, but the switch is still off. This order shows that rules
    // alone change nothing.
    TOrderImport(run).ImportOrders(Page({a}), osAny, -1);
    run.Switches.ReplacePropNames = true;
    TOrderImport(run).ImportOrders(Page({b}), osAny, -1);
    // The replacement is shared beyond this test and was given a pointer to the local settings, so
    // it is taken out before they go.
    SetSkuPropReplacement(nullptr);
    const auto stored = [&](const QString &tid) {
        return Value(QStringLiteral("SELECT top_sku_properties_name FROM top_order WHERE top_tid = '%1' ORDER BY top_oid").arg(tid));
    };
    EXPECT_EQ(stored(first), name) << "the switch off: the text as the marketplace gave it";
    // Each occurrence of the colour is replaced and the rest of the name is kept, so "colour size"
    // is expected as "本色 size".
    QString expected = nameOf(*b);
    expected.replace(colour, QStringLiteral("本色"));
    EXPECT_EQ(stored(second), expected.trimmed());
}
