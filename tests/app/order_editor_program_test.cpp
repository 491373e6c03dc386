// The order editor in the running program ("--drive"): an offline order typed into "增加修改订单" from the
// order menu is listed on the to-print tab, prints its paper waybill through the print window (with the
// private CUPS queue of scripts/test) and ships as the offline platform does, locally and without a
// marketplace call; a Taobao order opened by a double click on its row gets its receiver edited, pushed to
// vendor-sim before it is stored, and the time of the change recorded. "自由打单" on the toolbar imports a
// workbook of offline orders, listed on the to-print tab with their summed payments.
#include "program_test.h"

#include "data/query/aq_api.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_views.h"
#include "platform/helpers/ini_file.h"
#include "platform/privacy/simple_complex_search.h"
#include "support/test_env.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/taobao_orders.h"

#include <QDir>
#include <QFile>

namespace {

// Nick of the offline shop: the typed order must carry it in top_seller_nick, and the same text
// builds the TSimpleComplexSearch that decrypts that order's mobile.
const QString EditorProgramShop = QStringLiteral("线下店");

// Adds database lookups to ProgramTest. The tests drive the program to its end, then read what it
// left in top_trade, top_order and top_attrs.
class OrderEditorProgramTest : public ProgramTest {
protected:
    // Returns the first column of the first row as text, or an empty string when the query finds
    // nothing. With an empty tid nothing is bound, so SQL that names :tid needs a non-empty one.
    QString Value(const QString &sql, const QString &tid = QString())
    {
        // Each call opens its own connection and drops it on return, so none is held while the
        // program runs again.
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(sql);
        if (!tid.isEmpty())
            q.Bind(":tid", tid);
        q.Open();
        // The field is read by position, which lets callers select an expression such as COUNT(*)
        // without naming it.
        return q.Eof() ? QString() : q.Data().Field(0).AsString();
    }
    // The column name is written into the SQL text because an identifier cannot be bound as a
    // parameter; pass fixed names only. An unknown tid gives an empty string.
    QString Of(const char *column, const QString &tid)
    {
        return Value(QStringLiteral("SELECT %1 FROM top_trade WHERE top_tid = :tid").arg(QString::fromLatin1(column)), tid);
    }
    // The seller ticks the order on the batch page and starts the run.
    TProgramRun ShipTicked(const QString &tid) { return Drive(BatchShipSteps({tid})); }
};

} // namespace

TEST_F(OrderEditorProgramTest, AnOfflineOrderTypedIntoTheEditorIsListedPrintedAndShippedWithoutAMarketplace)
{
    // A first run without steps builds the database; the seeding below needs its tables.
    ASSERT_TRUE(Run().finished);
    {
        // The inner scope closes this connection before the program is started on the same
        // database.
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        SeedOfflineWaybillShop(*db);
    }
    // arg() replaces only %1, with the steps that type an order of 88 with waybill YT900001. %DIR%
    // has no digit after the percent sign, so arg() leaves it alone.
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"listed"},%1,
        {"do":"click","widget":"SaveExit_btn"},
        {"do":"click","widget":"pbRefreshPrinting"},
        {"do":"wait","widget":"PrintTip_lbl","contains":"共【1】单","timeoutMs":60000},
        {"do":"report","file":"%DIR%/listed.json","columns":["top_tid","top_plain_recv_name","top_trade_from"]}
    ])")
                                      .arg(OfflineOrderSteps(QStringLiteral("88"), QStringLiteral("YT900001"))));
    ASSERT_TRUE(run.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(6000).toStdString();
    EXPECT_TRUE(run.standardOutput.contains(QStringLiteral("窗口已打开：增加修改订单"))) << run.standardOutput.toStdString();
    // The program makes up the tid itself, so the order is found by its origin. This works because
    // the test creates a single AdminAdd order; with more, Value would return whichever came
    // first.
    const QString tid = Value(QStringLiteral("SELECT top_tid FROM top_trade WHERE top_trade_from = 'AdminAdd'"));
    ASSERT_FALSE(tid.isEmpty()) << Log().right(6000).toStdString();
    EXPECT_EQ(Of("top_shop_kind", tid), QStringLiteral("NoShop"));
    EXPECT_EQ(Of("top_seller_nick", tid), EditorProgramShop);
    EXPECT_EQ(Of("top_plain_recv_name", tid), QStringLiteral("王小明"));
    // The mask keeps two digits at each end: 13912345678 becomes 13, seven stars, 78.
    EXPECT_EQ(Of("top_masked_recv_mobile", tid), QStringLiteral("13*******78"));
    // top_receiver_mobile holds cipher text, so it is compared after decryption with the shop's
    // nick, not directly.
    EXPECT_EQ(TSimpleComplexSearch(EditorProgramShop).DecryptText(Of("top_receiver_mobile", tid)), QStringLiteral("13912345678"));
    EXPECT_EQ(Of("top_company_code", tid), QStringLiteral("YTO"));
    EXPECT_EQ(Of("top_target_id", tid), QStringLiteral("330106"));
    EXPECT_EQ(Value(QStringLiteral("SELECT top_title FROM top_order WHERE top_tid = :tid"), tid), QStringLiteral("自动添加商品"));
    // Listed on the to-print tab.
    QFile listed(QDir(DataDir()).filePath(QStringLiteral("listed.json")));
    ASSERT_TRUE(listed.open(QIODevice::ReadOnly));
    const TJson report = TJson::Parse(listed.readAll());
    // Fatal on a wrong count, because row 0 is read next.
    ASSERT_EQ(report["rows"].Count(), 1) << report.ToString(true).toStdString();
    EXPECT_EQ(report["rows"][0].ValueByName("top_tid"), tid);
    EXPECT_EQ(report["rows"][0].ValueByName("top_plain_recv_name"), QStringLiteral("王小明"));

    // Its paper waybill through the print window.
    const TPrintQueue queue = PrintQueue();
    // Printing depends on a queue being ready on the machine. Both branches leave the order with
    // print status 1, so the shipping part below starts from the same state either way.
    if (queue.Ready()) {
        UsePrintQueue(queue);
        QSet<QString> barcodes;
        const QStringList pages = PrintPaperWaybills(queue, QStringLiteral("13912345678"), barcodes);
        ASSERT_EQ(pages.size(), 1);
        EXPECT_TRUE(pages.first().contains(QStringLiteral("王小明"))) << pages.first().toStdString();
        // PrintPaperWaybills fills barcodes as well as returning the page texts; the waybill
        // number typed in the editor must be among them.
        EXPECT_TRUE(barcodes.contains(QStringLiteral("YT900001"))) << QStringList(barcodes.values()).join(u' ').toStdString();
        EXPECT_EQ(Of("top_print_logistics_status", tid), QStringLiteral("1"));
    } else {
        // No queue to print on: marked printed, as the print would leave it.
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        // The mark is set by top_xuhao and not by tid, hence the lookup first.
        TTradeApi(db.get()).MarkPrintLogisticsStatusByXuhao(Of("top_xuhao", tid), QStringLiteral("1"));
    }

    // Shipped: without the seller's switch for hand-made orders the order has no shop authorisation to ship
    // with; with it, it is shipped here and nowhere else.
    FSim.ClearRequests();
    // First attempt, before AutoSend is written. It must fail and leave the status at
    // WAIT_SELLER_SEND_GOODS, so that the same order can be shipped by the second attempt.
    ASSERT_TRUE(ShipTicked(tid).finished);
    EXPECT_TRUE(Log().contains(QStringLiteral("批量发货：成功 0 单，失败 1 单"))) << Log().right(3000).toStdString();
    EXPECT_EQ(Of("top_status", tid), QStringLiteral("WAIT_SELLER_SEND_GOODS"));
    // Written between two runs, while the program is not running; the next ShipTicked starts it
    // with the switch in place.
    TIniFile(QDir(DataDir()).filePath(QStringLiteral("setup.ini"))).WriteString(QStringLiteral("Velmora"), QStringLiteral("AutoSend"), QStringLiteral("Admin"));
    ASSERT_TRUE(ShipTicked(tid).finished);
    // The counts are the reverse of the first attempt's, so this text cannot be satisfied by the
    // log line of the failed run.
    EXPECT_TRUE(Log().contains(QStringLiteral("批量发货：成功 1 单，失败 0 单"))) << Log().right(3000).toStdString();
    EXPECT_EQ(Of("top_status", tid), QStringLiteral("WAIT_BUYER_CONFIRM_GOODS"));
    EXPECT_FALSE(Of("top_consign_time", tid).isEmpty());
    // The requests were cleared before the first attempt, so a count of zero covers both shipping
    // runs.
    for (const char *method : {"TaobaoLogisticsOnlineSend", "TaobaoLogisticsOfflineSend"})
        EXPECT_EQ(FSim.CountFor(QString::fromLatin1(method)), 0) << method;
}

TEST_F(OrderEditorProgramTest, AWorkbookOfOfflineOrdersImportedFromTheToolbarIsListedToPrint)
{
    ASSERT_TRUE(Run().finished);
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        SeedOfflineWaybillShop(*db);
    }
    // Here %1 is the workbook's path. The wait for the 实付金额 pair shows that the column headings
    // have been matched before the shop is chosen and the import started.
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"command","name":"sbZiYouDaDan","async":true},
        {"do":"wait","widget":"ImportTrade_pc"},
        {"do":"choose","widget":"ImportTrade_pc","text":"导入外部 Excel"},
        {"do":"type","widget":"TopExcelPath_edt","text":"%1"},
        {"do":"enter","widget":"TopExcelPath_edt"},
        {"do":"wait","widget":"TopSourceToTargetFieldName_lb","contains":"实付金额 =======>> 实付金额"},
        {"do":"choose","widget":"TopSellerNick_ccb","text":"线下店"},
        {"do":"click","widget":"StartImport_btn"},
        {"do":"close","widget":"StartImport_btn"},
        {"do":"click","widget":"pbRefreshPrinting"},
        {"do":"wait","widget":"PrintTip_lbl","contains":"共【3】单","timeoutMs":60000},
        {"do":"report","file":"%DIR%/listed.json","columns":["top_tid","top_payment","top_trade_from"]}
    ])").arg(FixturePath(QStringLiteral("spreadsheets/orders.xlsx"))));
    ASSERT_TRUE(run.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(6000).toStdString();
    // Four records make three orders, since lines of one order are joined: the log counts 4, the
    // to-print tab 3.
    EXPECT_TRUE(Log().contains(QStringLiteral("成功导入: 4 条记录"))) << Log().right(3000).toStdString();
    QFile listed(QDir(DataDir()).filePath(QStringLiteral("listed.json")));
    ASSERT_TRUE(listed.open(QIODevice::ReadOnly));
    const TJson report = TJson::Parse(listed.readAll());
    ASSERT_EQ(report["rows"].Count(), 3) << report.ToString(true).toStdString();
    QStringList rows;
    // Each row becomes one short text such as X1001=79.5/ImportExcel. left(5) keeps just the
    // leading order number of the tid, and going through a float drops trailing zeros, so 105.00
    // reads 105.
    for (int i = 0; i < report["rows"].Count(); ++i)
        rows << report["rows"][i].ValueByName("top_tid").left(5) + u'=' + QString::number(report["rows"][i]["top_payment"].AsFloat()) +
                    u'/' + report["rows"][i].ValueByName("top_trade_from");
    // Sorting only makes the failure message steady; the contains checks do not depend on order.
    rows.sort();
    EXPECT_TRUE(rows.contains(QStringLiteral("X1001=79.5/ImportExcel"))) << rows.join(u' ').toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("X1002=105/ImportExcel"))) << rows.join(u' ').toStdString();
    // Goods lines are not merged with their orders: top_order keeps one row for each of the four
    // records.
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_order")), QStringLiteral("4"));
}

TEST_F(OrderEditorProgramTest, ATaobaoOrdersReceiverEditedInTheEditorIsPushedToTaobaoFirst)
{
    ASSERT_TRUE(Run().finished);
    QString tid;
    TJson trade;
    // Configure comes first, because the tids are read from the orders it sets up. value(0) gives
    // an empty tid instead of failing on an empty list, and the assertion below catches that.
    FSim.WithState([&](TSimState &state) {
        TSimTaobaoOrders::Configure(state, 10, 3, 0);
        tid = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS")).value(0);
        trade = TSimTaobaoOrders::Trade(state, tid);
    });
    ASSERT_FALSE(tid.isEmpty());
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        // The shop is stored under the simulator's nick, the same one the order row carries as
        // SellerNick. One bind serves both uses of :nick.
        TAqApi(*db)
            .SetSql(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name) values ('Top',:nick,:nick)"))
            .Bind(":nick", QString::fromUtf8(SimTaobao::Nick))
            .ExecSql();
        // The order as the download stores it: Taobao's masked receiver and its oaid.
        const auto t = [&trade](const char *name) { return trade.ValueByName(QString::fromLatin1(name)); };
        TTradeRecord row;
        row.Tid = row.SourceTid = tid;
        row.XuHao = 1;
        row.Status = t("status");
        row.ShopKind = QStringLiteral("Top");
        row.SellerNick = QString::fromUtf8(SimTaobao::Nick);
        row.TradeFrom = QStringLiteral("TAOBAO");
        row.Type = QStringLiteral("fixed");
        row.BuyerNick = t("buyer_nick");
        row.ReceiverState = t("receiver_state");
        row.ReceiverCity = t("receiver_city");
        row.ReceiverDistrict = t("receiver_district");
        row.ReceiverTown = t("receiver_town");
        row.ReceiverZip = t("receiver_zip");
        // Memo and flag start out equal to those of the simulated trade, and the steps never
        // change them; the check at the end expects no memo update.
        row.SellerMemo = t("seller_memo");
        row.SellerFlag = t("seller_flag");
        row.PrivacyKey = t("oaid");
        row.Payment = Currency::Parse("10");
        const TPrivacyValues masked =
            TPrivacyValues::Create(t("receiver_name"), t("receiver_mobile"), t("receiver_phone"), t("receiver_address"));
        // The same masked values fill all three receiver sets, so no plain address is stored
        // before the edit. The new one found later in top_plain_recv_addr can only come from the
        // editor.
        TTradeApi(db.get()).Insert(row, masked, masked, masked);
    }
    FSim.ClearRequests();
    // The plain view is opened before typing, and only once its button is enabled. The address is
    // the one receiver field the steps change.
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"dblclick","widget":"WeiTradeShowDbg","row":0,"async":true},
        {"do":"wait","widget":"sbViewPlainText","enabled":true},
        {"do":"click","widget":"sbViewPlainText"},
        {"do":"type","widget":"ReceiverAddress_edt","text":"文二路8号"},
        {"do":"click","widget":"SaveExit_btn"}
    ])"));
    ASSERT_TRUE(run.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(6000).toStdString();
    // At least one call is asked for, not an exact number, while the address update below must be
    // sent exactly once.
    EXPECT_GT(FSim.CountFor(QStringLiteral("TaobaoTopOaidDecrypt")), 0) << "the plain view asked Taobao";
    ASSERT_EQ(FSim.CountFor(QStringLiteral("TaobaoTradeShippingaddressUpdate")), 1) << Log().right(6000).toStdString();
    TJson mark;
    FSim.WithState([&](TSimState &state) {
        mark = state.data.ForcePath(QStringLiteral("taobao.shops.501")).ForcePath("orderMarks").ForcePath(tid);
    });
    // The new address must be in both places: in the mark vendor-sim keeps for this order, and in
    // the program's own row.
    EXPECT_EQ(mark["receiver"].ValueByName("addressDetail"), QStringLiteral("文二路8号")) << mark.ToString(true).toStdString();
    EXPECT_EQ(Of("top_plain_recv_addr", tid), QStringLiteral("文二路8号"));
    // The time differs from run to run, so the stored text only has to parse as a date and time.
    const QString changed = Value(QStringLiteral("SELECT val FROM top_attrs WHERE src_table = 'top_trade' AND src_key = :tid AND type_id = 23"), tid);
    EXPECT_TRUE(TDateTime::Parse(changed).IsSet()) << "attribute 23: " << changed.toStdString();
    EXPECT_EQ(FSim.CountFor(QStringLiteral("TaobaoTradeMemoUpdate")), 0) << "the memo was not touched";
}
