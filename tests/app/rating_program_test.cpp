// The order export and the rating tools in the running program ("--drive"): the seller authorises a
// Taobao shop in the wizard and downloads its orders; ticks two of them, opens "订单导出Excel表格(&E)",
// ticks the columns, passes the second verification at vendor-sim and saves the workbook (read back by
// openpyxl, the sums under the grid); rates the shop's finished orders in "批量评价" and downloads the bad
// ratings in "中差评下载", whose rows keep the receivers masked.
#include "program_test.h"

#include "data/query/aq_api.h"
#include "support/xlsx_rows.h"
#include "vendor_sim/account_admin_methods.h"
#include "vendor_sim/account_methods.h"
#include "vendor_sim/taobao_methods.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

// The step scripts below spell this nick out as plain text, since a raw string can't refer to the
// constant; change both together, or the waits and choices for the shop find nothing.
const QString RatedShop = QStringLiteral("velmora小店");

// Steps that open a window with "async" are followed by a wait for a widget of that window. The
// save waits until TopSellerNick_edt shows the authorised nick. After the log reports the
// download, the last wait holds until the start button is enabled again, so the script doesn't end
// while the button is still disabled.
const char *const AuthoriseAndDownloadShop = R"([
    {"do":"command","name":"sbShopManager","async":true},
    {"do":"wait","widget":"ShopShow_grid"},
    {"do":"click","widget":"AddShop_btn","async":true},
    {"do":"wait","widget":"btnOpenLogin"},
    {"do":"choose","widget":"cbbShopKind","text":"淘宝、天猫、供销"},
    {"do":"click","widget":"btnOpenLogin"},
    {"do":"wait","widget":"mmLog","contains":"第③步"},
    {"do":"click","widget":"btnConfirm","async":true},
    {"do":"wait","widget":"TopSellerNick_edt","contains":"velmora小店"},
    {"do":"click","widget":"Save_btn"},
    {"do":"wait","widget":"ShopShow_grid","contains":"velmora小店 | 淘宝、天猫、供销 | 正常运行"},
    {"do":"close","widget":"ShopShow_grid"},
    {"do":"command","name":"sbDownOrders"},
    {"do":"choose","widget":"TopSellerNick_ccb","text":"一键下载所有淘宝店铺"},
    {"do":"choose","widget":"cbxTimeTypes","text":"最近 72 小时"},
    {"do":"choose","widget":"TopStatus_cbb","text":"全部交易状态订单"},
    {"do":"click","widget":"StartXiaZai_btn","async":true},
    {"do":"wait","widget":"mmLogs","contains":"共成功下载","timeoutMs":300000},
    {"do":"wait","widget":"StartXiaZai_btn","enabled":true,"timeoutMs":300000}
])";

// The check list's rows of 订单编号, 买家留言 and 实付金额.
const char *const ExportRateAndDownload = R"([
    {"do":"listed"},
    {"do":"tick","widget":"WeiTradeShowDbg","column":"top_tid","values":["%1","%2"]},
    {"do":"command","name":"miExportTradeOrder","async":true},
    {"do":"wait","widget":"Export_btn","enabled":true},
    {"do":"cell","widget":"FieldList_clb","row":1,"column":0,"check":true},
    {"do":"cell","widget":"FieldList_clb","row":6,"column":0,"check":true},
    {"do":"cell","widget":"FieldList_clb","row":26,"column":0,"check":true},
    {"do":"wait","widget":"TopExportExcelShow","contains":"%1"},
    {"do":"report","file":"%DIR%/export.json","columns":[],"widgets":["TopExportExcelShow","TopExportExcelShowFooter"]},
    {"do":"screenshot","file":"%DIR%/export.png","widget":"TopExportExcelShow"},
    {"do":"answer","match":"保存文件","text":"%DIR%/orders"},
    {"do":"click","widget":"Export_btn","async":true},
    {"do":"wait","widget":"edtImageCode"},
    {"do":"type","widget":"edtImageCode","text":"%3"},
    {"do":"click","widget":"btnContinue"},
    {"do":"wait","widget":"Export_btn","enabled":true},
    {"do":"close","widget":"TopExportExcelShow"},
    {"do":"command","name":"tbTradeRateAdd","async":true},
    {"do":"wait","widget":"Start_btn","enabled":true},
    {"do":"choose","widget":"SellerNick_cbb","text":"淘宝|velmora小店"},
    {"do":"choose","widget":"TopRateStatus_cbb","text":"所有卖家未评"},
    {"do":"type","widget":"Content_mmo","text":"谢谢惠顾，欢迎再来"},
    {"do":"click","widget":"Start_btn"},
    {"do":"wait","widget":"Log_mmo","contains":"完成评价任务","timeoutMs":120000},
    {"do":"report","file":"%DIR%/rated.json","columns":[],"widgets":["Log_mmo","Counter_lbl"]},
    {"do":"screenshot","file":"%DIR%/rating.png","widget":"Log_mmo"},
    {"do":"close","widget":"Log_mmo"},
    {"do":"command","name":"tbZhongChaPing","async":true},
    {"do":"wait","widget":"TopSellerNick_cbb"},
    {"do":"choose","widget":"TopSellerNick_cbb","text":"velmora小店"},
    {"do":"click","widget":"Start_btn"},
    {"do":"wait","widget":"Start_btn","enabled":true,"timeoutMs":120000},
    {"do":"wait","widget":"TopTradeRateShow_dbgeh","contains":"差评"},
    {"do":"report","file":"%DIR%/ratings.json","columns":[],"widgets":["TopTradeRateShow_dbgeh"]},
    {"do":"screenshot","file":"%DIR%/ratings.png","widget":"TopTradeRateShow_dbgeh"},
    {"do":"close","widget":"TopTradeRateShow_dbgeh"}
])";

// KeepPictures(names) hides the base class's KeepPictures(dir), which reads another environment
// variable; a test of this class that wants the base one must qualify the call.
class RatingProgramTest : public ProgramTest {
protected:
    // The first field of each result row, as text. The shop's nick is always bound, so the SQL
    // must hold :nick. No rows give an empty list, so callers check the size before indexing.
    QStringList Column(const QString &sql) const
    {
        // Declared before the query, which refers to it, so that it is destroyed after the query.
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(sql).Bind(":nick", RatedShop).Open();
        QStringList values;
        for (; !q.Eof(); q.Next())
            values << q.Data().Field(0).AsString();
        return values;
    }
    // The pictures of the windows, kept where VELMORA_SHOTS_DIR names.
    void KeepPictures(const QStringList &names) const
    {
        const QString target = qEnvironmentVariable("VELMORA_SHOTS_DIR");
        if (target.isEmpty())
            return;
        QDir().mkpath(target);
        for (const QString &name : names) {
            // QFile::copy refuses to overwrite, so without the removal a picture of an earlier run
            // would stay. A picture that is missing or can't be copied doesn't fail the test.
            QFile::remove(QDir(target).filePath(name));
            QFile::copy(QDir(DataDir()).filePath(name), QDir(target).filePath(name));
        }
    }
};

TEST_F(RatingProgramTest, TheSellerExportsTwoOrdersRatesTheFinishedOnesAndDownloadsTheBadRatings)
{
    ASSERT_TRUE(Run().finished);
    // The shop the seller will authorise: an ordinary Taobao shop (not Tmall), its orders of the last day.
    FSim.WithState([](TSimState &state) {
        SimAuthorizeNextLogin(state, RatedShop, 3600);
        SimTaobaoAddShop(state, SimAccounts::FirstAuthorisedShopId, RatedShop);
        // The shops are keyed by their id as text; the same key leads to the shop's sellerRates
        // further down.
        TJson &shop = state.data.ForcePath(QStringLiteral("taobao")).ForcePath(QStringLiteral("shops"))
                          .ForcePath(QString::number(SimAccounts::FirstAuthorisedShopId));
        shop.Set("type", "C");
        // The checks below need at least two paid, unprinted orders, one finished line to rate and
        // one bad rating from this shop.
        shop.ForcePath(QStringLiteral("orders")).Set("count", 80);
    });
    // The steps are split into two runs because the second script names two order numbers that are
    // known only once this download has filled the database.
    const TProgramRun first = Drive(QString::fromUtf8(AuthoriseAndDownloadShop));
    ASSERT_TRUE(first.finished) << first.standardError.toStdString();
    ASSERT_EQ(first.exitCode, 0) << Log().right(8000).toStdString();

    // The order by top_tid matters: the first two are later compared with the sorted order numbers
    // of the workbook.
    const QStringList paid = Column(QStringLiteral("SELECT top_tid FROM top_trade WHERE top_seller_nick = :nick AND "
                                                   "top_status = 'WAIT_SELLER_SEND_GOODS' AND top_exception_status = 0 "
                                                   "AND top_print_logistics_status = 0 ORDER BY top_tid"));
    // Stops here with fewer than two orders, since paid.at(0) and paid.at(1) would be out of
    // range.
    ASSERT_GE(paid.size(), 2) << Log().right(4000).toStdString();
    // The three values go in through one arg() call, so text already inserted isn't searched for
    // markers again; %1 is replaced both in the tick and in the wait. "%DIR%" has no digit after
    // its percent sign, so it stays for the program to replace.
    const TProgramRun run = Drive(QString::fromUtf8(ExportRateAndDownload)
                                      .arg(paid.at(0), paid.at(1), QString::fromLatin1(SimAccount::ImageCode)));
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.right(4000).toStdString() << Log().right(8000).toStdString();
    // Copied before the content checks, so the pictures are there even when one of those fails.
    KeepPictures({QStringLiteral("export.png"), QStringLiteral("rating.png"), QStringLiteral("ratings.png")});
    for (const char *window : {"窗口已打开：订单导出为Excel", "窗口已打开：批量评价模块", "窗口已打开：中差评客户信息下载"})
        EXPECT_TRUE(run.standardOutput.contains(QString::fromUtf8(window))) << window;

    // The grid: one row per order with its payment, the sum of both under 实付金额.
    const QStringList grid = ReportedItems(QStringLiteral("export"), QStringLiteral("TopExportExcelShow"));
    ASSERT_EQ(grid.size(), 2) << grid.join(u'\n').toStdString();
    const QStringList footer = ReportedItems(QStringLiteral("export"), QStringLiteral("TopExportExcelShowFooter"));
    ASSERT_EQ(footer.size(), 1) << footer.join(u'\n').toStdString();
    double sum = 0;
    // The payment is the third of the ticked columns. Rows "A |  | 12.50" and "B | hi | 7.30" give
    // 12.5 and 7.3; the empty message still counts as a cell.
    for (const QString &row : grid)
        sum += row.section(QStringLiteral(" | "), 2, 2).toDouble();
    // Two decimals as in the footer, which also hides binary rounding: 12.5 + 7.3 is compared as
    // "19.80".
    EXPECT_EQ(footer.first(), QString::number(sum, 'f', 2));

    // The workbook, after the code the server accepted; the order numbers of the two ticked orders.
    int verifies = 0;
    FSim.WithState([&verifies](TSimState &state) { verifies = state.data["account"]["exportVerifies"].Count(); });
    EXPECT_EQ(verifies, 1);
    // The script answered the save prompt with "orders"; the file is expected with the extension
    // added.
    const TXlsxRows rows = ReadXlsxRows(QDir(DataDir()).filePath(QStringLiteral("orders.xlsx")));
    ASSERT_EQ(rows.ExitCode, 0) << rows.Error.toStdString();
    // The heading and one row for each ticked order.
    ASSERT_EQ(rows.Rows.size(), 3) << rows.Rows.join(u'\n').toStdString();
    EXPECT_EQ(rows.Rows.first(), QStringLiteral("订单编号|买家留言|实付金额"));
    QStringList exported{rows.Rows.at(1).section(u'|', 0, 0), rows.Rows.at(2).section(u'|', 0, 0)};
    // Row order in the workbook is left open; only the set of order numbers counts.
    exported.sort();
    EXPECT_EQ(exported, (QStringList{paid.at(0), paid.at(1)}));
    EXPECT_TRUE(Log().contains(QStringLiteral("导出订单到文件:"))) << "the export is reported for the audit";

    // Every open line of the shop's finished orders rated once, with the typed text, as logged.
    const QStringList log = ReportedItems(QStringLiteral("rated"), QStringLiteral("Log_mmo"));
    const QString logText = log.join(u'\n');
    const int ratedLines = int(logText.count(QStringLiteral("-----评价成功")));
    QStringList rated;
    FSim.WithState([&rated](TSimState &state) {
        const TJson &rates = state.data["taobao"]["shops"][QString::number(SimAccounts::FirstAuthorisedShopId)]["sellerRates"];
        // The ratings lie two levels deep, so both are walked to get one flat list of texts.
        for (int i = 0; i < rates.Count(); ++i)
            for (int k = 0; k < rates[i].Count(); ++k)
                rated << rates[i][k].ValueByName("content");
    });
    // With no rated line the two comparisons below would pass as 0 equals 0.
    ASSERT_GT(ratedLines, 0) << logText.toStdString();
    // The window's log and the simulator must agree: no success logged that didn't arrive, and
    // none that arrived unlogged.
    EXPECT_EQ(rated.size(), ratedLines);
    EXPECT_EQ(rated.count(QStringLiteral("谢谢惠顾，欢迎再来")), ratedLines);
    EXPECT_TRUE(logText.contains(QStringLiteral("完成评价任务")));

    // The bad ratings with their receivers, masked; kept in the table for the next opening.
    const QStringList ratings = ReportedItems(QStringLiteral("ratings"), QStringLiteral("TopTradeRateShow_dbgeh"));
    // An empty grid would skip the loop and could match an empty table at the end.
    ASSERT_FALSE(ratings.isEmpty());
    for (const QString &row : ratings) {
        // Empty cells are kept by the split, so the column positions below hold for every row.
        const QStringList cells = row.split(QStringLiteral(" | "));
        ASSERT_GE(cells.size(), 13) << row.toStdString();
        EXPECT_EQ(cells.at(0), RatedShop);
        EXPECT_EQ(cells.at(11), QStringLiteral("差评"));
        EXPECT_TRUE(cells.at(3).contains(u'*')) << row.toStdString();
        // The middle four digits must be hidden: 138****5678 matches, 13812345678 doesn't.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^1\\d\\d\\*{4}\\d{4}$")).match(cells.at(5)).hasMatch()) << row.toStdString();
    }
    // Counts rows, not distinct orders, so an order with two ratings counts twice, as it does in
    // the grid.
    EXPECT_EQ(Column(QStringLiteral("SELECT top_tid FROM top_trade_rate WHERE top_seller_nick = :nick")).size(), ratings.size());
}

}  // namespace
