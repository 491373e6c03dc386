// The shops' goods in the running program, from what scripts/run gives: the seller authorises a Taobao and
// a 1688 shop in the wizard and downloads the Taobao orders, collects the catalogue from both shops in
// "采集建库" (with the marketplaces' quantities as stock and the pictures), selects every item and uploads the
// stock in "上传库存" (Taobao at 50 %, 1688 at 100 %), then ticks the orders and builds the pick-up list in
// "采购拿货", prints it on the CUPS queue and saves it as a workbook; on the way it looks for items without
// outer ids in "快速编码". vendor-sim keeps the quantities the marketplaces took; the printed page is read
// back with pdftotext and the workbook with openpyxl.
#include "program_test.h"

#include "data/query/aq_api.h"
#include "support/xlsx_rows.h"
#include "vendor_sim/account_admin_methods.h"
#include "vendor_sim/taobao_goods_methods.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/taobao_orders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The nick the simulator is told to log in for 1688 and the one the stock check looks for. The
// collect script and the '|Aop' query spell the same text out again, so a change here has to be
// made there too.
const QString GoodsAopShop = QStringLiteral("velmora阿里店");

// Needs a login prepared in the simulator before it starts, because the wizard step waits for
// velmora旗舰店 to appear in the editor. The orders it downloads are the ones the second script ticks
// for the pick-up list. The last wait, for StartXiaZai_btn to be enabled again, keeps the window
// from being closed while the download still holds the button.
const char *const AuthoriseTaobaoAndDownload = R"([
    {"do":"command","name":"sbShopManager","async":true},
    {"do":"wait","widget":"ShopShow_grid"},
    {"do":"click","widget":"AddShop_btn","async":true},
    {"do":"wait","widget":"btnOpenLogin"},
    {"do":"choose","widget":"cbbShopKind","text":"淘宝、天猫、供销"},
    {"do":"click","widget":"btnOpenLogin"},
    {"do":"wait","widget":"mmLog","contains":"第③步"},
    {"do":"click","widget":"btnConfirm","async":true},
    {"do":"wait","widget":"TopSellerNick_edt","contains":"velmora旗舰店"},
    {"do":"wait","widget":"TopSellerMobile_edt","contains":"139"},
    {"do":"click","widget":"Save_btn"},
    {"do":"wait","widget":"ShopShow_grid","contains":"velmora旗舰店 | 淘宝、天猫、供销 | 正常运行"},
    {"do":"close","widget":"ShopShow_grid"},
    {"do":"command","name":"sbDownOrders"},
    {"do":"choose","widget":"TopSellerNick_ccb","text":"一键下载所有淘宝店铺"},
    {"do":"choose","widget":"cbxTimeTypes","text":"最近 72 小时"},
    {"do":"click","widget":"StartXiaZai_btn","async":true},
    {"do":"wait","widget":"mmLogs","contains":"共成功下载","timeoutMs":300000},
    {"do":"wait","widget":"StartXiaZai_btn","enabled":true,"timeoutMs":300000},
    {"do":"close","widget":"StartXiaZai_btn"}
])";

// %1: the printer choice's caption, %2 the queue, %3 the workbook.
const char *const CollectUploadAndList = R"steps([
    {"do":"command","name":"sbShopManager","async":true},
    {"do":"wait","widget":"ShopShow_grid"},
    {"do":"click","widget":"AddShop_btn","async":true},
    {"do":"wait","widget":"btnOpenLogin"},
    {"do":"choose","widget":"cbbShopKind","text":"阿里巴巴"},
    {"do":"click","widget":"btnOpenLogin"},
    {"do":"wait","widget":"mmLog","contains":"第③步"},
    {"do":"click","widget":"btnConfirm","async":true},
    {"do":"wait","widget":"TopSellerNick_edt","contains":"velmora阿里店"},
    {"do":"wait","widget":"TopSellerMobile_edt","contains":"139"},
    {"do":"click","widget":"Save_btn"},
    {"do":"wait","widget":"ShopShow_grid","contains":"velmora阿里店 | 阿里巴巴 | 正常运行"},
    {"do":"close","widget":"ShopShow_grid"},

    {"do":"command","name":"sbGoodsManager","async":true},
    {"do":"wait","widget":"ItemShowDbg"},
    {"do":"click","widget":"CaiJi_btn","async":true},
    {"do":"wait","widget":"JinPicMode_btn"},
    {"do":"click","widget":"XiaZaiNumIsRealNum_chk"},
    {"do":"click","widget":"JinPicMode_btn"},
    {"do":"wait","widget":"Memo1","contains":"====================操作完成====================","timeoutMs":180000},
    {"do":"wait","widget":"JinPicMode_btn","enabled":true},
    {"do":"screenshot","file":"%DIR%/collect.png","widget":"JinPicMode_btn"},
    {"do":"report","file":"%DIR%/collect.json","columns":[],"widgets":["Memo1"]},
    {"do":"close","widget":"JinPicMode_btn"},
    {"do":"wait","widget":"ItemShowDbg","contains":"G0001"},
    {"do":"action","widget":"ItemShowPm","text":"全选(&A)"},
    {"do":"click","widget":"UpStock_btn","async":true},
    {"do":"wait","widget":"Start_btn","enabled":true},
    {"do":"cell","widget":"TopSellerNickShowUpload","row":0,"column":0},
    {"do":"cell","widget":"TopSellerNickShowUpload","row":1,"column":0},
    {"do":"cell","widget":"TopSellerNickShowUpload","row":1,"column":3},
    {"do":"answer","match":"设置上传百分比","text":"50"},
    {"do":"action","widget":"UploadPercentPm","text":"设置上传百分比"},
    {"do":"wait","widget":"TopSellerNickShowUpload","contains":"50"},
    {"do":"click","widget":"Start_btn"},
    {"do":"wait","widget":"Log_mmo","contains":"====================操作完成====================","timeoutMs":180000},
    {"do":"screenshot","file":"%DIR%/upload.png","widget":"Start_btn"},
    {"do":"report","file":"%DIR%/upload.json","columns":[],"widgets":["Log_mmo","TrueNum_lbl","TopSellerNickShowUpload"]},
    {"do":"close","widget":"Start_btn"},
    {"do":"click","widget":"QuickCode_btn","async":true},
    {"do":"wait","widget":"GetTopNumIid_btn","enabled":true},
    {"do":"choose","widget":"TopSellerNick_cbb","text":"velmora旗舰店"},
    {"do":"click","widget":"GetTopNumIid_btn"},
    {"do":"wait","widget":"GetTopNumIid_btn","enabled":true,"timeoutMs":60000},
    {"do":"screenshot","file":"%DIR%/quick-code.png","widget":"GetTopNumIid_btn"},
    {"do":"close","widget":"GetTopNumIid_btn"},
    {"do":"screenshot","file":"%DIR%/items.png","widget":"ItemShowDbg"},
    {"do":"close","widget":"ItemShowDbg"},

    {"do":"listed"},
    {"do":"command","name":"miXuanZhongAll"},
    {"do":"command","name":"sbPurchase","async":true},
    {"do":"wait","widget":"PrintNaHuo_btn","enabled":true},
    {"do":"click","widget":"TopOuterIidCanYuEnabled_chk"},
    {"do":"click","widget":"TopOuterSidCanYuEnabled_chk"},
    {"do":"click","widget":"TopTitleCanYuEnabled_chk"},
    {"do":"click","widget":"TopRealNumCanYuEnabled_chk"},
    {"do":"wait","widget":"PurchaseOrderShowDbg","contains":"G0"},
    {"do":"choose","widget":"TopPurchaseName_cbb","text":"Default"},
    {"do":"screenshot","file":"%DIR%/purchase.png","widget":"PrintNaHuo_btn"},
    {"do":"report","file":"%DIR%/purchase.json","columns":[],"widgets":["PurchaseOrderShowDbg"]},
    {"do":"answer","match":"%1","text":"%2"},
    {"do":"click","widget":"PrintNaHuo_btn","async":true},
    {"do":"wait","widget":"PreviewPrint_btn","enabled":true},
    {"do":"click","widget":"PreviewPrint_btn"},
    {"do":"click","widget":"PreviewClose_btn"},
    {"do":"answer","match":"导出Excel","text":"%3"},
    {"do":"click","widget":"ExportExcel_btn"},
    {"do":"close","widget":"PrintNaHuo_btn"}
])steps";

// Adds nothing to ProgramTest; it gives this suite its own name.
class ShopGoodsProgramTest : public ProgramTest {};

// Runs the program three times on the same data: once without a script, once to authorise Taobao
// and download, and once for the 1688 shop, the goods, the upload and the list. The order is
// fixed, since each run works on what the one before left in the database. Whatever a later step
// depends on is checked with ASSERT, and independent results with EXPECT, so one wrong figure
// doesn't hide the others.
TEST_F(ShopGoodsProgramTest, ASellerCollectsTwoShopsUploadsTheStockAndPrintsThePickUpList)
{
    const TPrintQueue queue = PrintQueue();
    // Checked before the program is started at all: the second script has to choose this queue in
    // the printer dialog, and the printed page is read from its spool folder.
    if (!queue.Ready())
        GTEST_SKIP() << "no CUPS queue in this run";
    const TProgramRun first = Run();
    ASSERT_TRUE(first.finished) << first.standardError.toStdString();
    FSim.WithState([](TSimState &state) {
        // Has to be set before Drive, as the wizard's login happens inside the script. The last
        // argument is the token's lifetime in seconds, so 36000 gives ten hours, well beyond the
        // waits in the scripts.
        SimAuthorizeNextLogin(state, QString::fromUtf8(SimTaobao::Nick), 36000);
        // Starts the shop's orders 86400 seconds, one day, before the simulator's own clock, which
        // puts that start inside the 72 hours the script chooses for the download.
        state.data.ForcePath(QStringLiteral("taobao")).ForcePath(QStringLiteral("shops"))
            .ForcePath(QString::number(SimTaobao::ShopId)).ForcePath(QStringLiteral("orders"))
            .Set("start", state.Now().addSecs(-86400).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    });
    const TProgramRun downloaded = Drive(QString::fromUtf8(AuthoriseTaobaoAndDownload));
    ASSERT_TRUE(downloaded.finished) << downloaded.standardError.toStdString();
    ASSERT_EQ(downloaded.exitCode, 0) << Log().right(8000).toStdString();

    // Set only now, after the Taobao wizard has used the first login; each script goes through the
    // wizard once, so one login is prepared per run.
    FSim.WithState([](TSimState &state) { SimAuthorizeNextLogin(state, GoodsAopShop, 36000); });
    const QString xlsx = QDir(DataDir()).filePath(QStringLiteral("nahuo.xlsx"));
    // Taken before the run that prints, so that SpooledJobs can tell this run's job from files
    // already lying in the spool folder.
    const QStringList before = QDir(queue.spool).entryList(QDir::Files);
    // Fills in all three places in one arg() call, so a percent sign in the queue name or the path
    // is not taken for another place. %DIR% has no digit after the percent sign and passes through
    // arg() untouched; the files it stands for are looked up under DataDir() below.
    const TProgramRun run = Drive(QString::fromUtf8(CollectUploadAndList).arg(QStringLiteral("选择打印机"), queue.printer, xlsx));
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(8000).toStdString();

    const std::unique_ptr<TDbConnection> db = OpenDatabase();
    // Gives the first field of the first row as text, and an empty string when there is no row, so
    // a missing row shows up as a failed comparison instead of a read past the end. It holds db by
    // reference and may be used only while that connection lives.
    const auto value = [&db](const QString &sql) {
        TAqApi q(*db);
        q.SetSql(sql).Open();
        return q.Eof() ? QString() : q.Data().Field(0).AsString();
    };
    // The catalogue of both shops, with the marketplaces' quantities and the pictures.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM top_item WHERE top_seller_nick = 'velmora旗舰店|Top'")),
              QString::number(SimTaobaoGoods::DefaultCount));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM top_item WHERE top_seller_nick = 'velmora阿里店|Aop'")), QStringLiteral("4"));
    EXPECT_EQ(value(QStringLiteral("SELECT top_real_num FROM top_item_sku WHERE top_outer_sid = 'G0001-0'")), QStringLiteral("6"));
    const QString picture = value(QStringLiteral("SELECT top_pic_name FROM top_item WHERE top_outer_iid = 'G0001'"));
    EXPECT_TRUE(QFileInfo::exists(QDir(DataDir()).filePath(QStringLiteral("Img/ItemImg/") + picture))) << picture.toStdString();

    // Taobao took half of each SKU's stock, 1688 all of it; the upload used the selection up.
    qint64 taobaoTook = -1, aopTook = -1;
    FSim.WithState([&](TSimState &state) {
        // Starting from -1, and falling back to it, keeps "no quantity was ever sent" apart from
        // an uploaded stock of 0.
        taobaoTook = state.data["taobao"]["shops"][QString::number(SimTaobao::ShopId)]["quantities"]
                         .IntByName(QString::number(TSimTaobaoOrders::FirstSkuId + 3), -1);
        // Taobao's quantities are reached directly by shop and SKU id, but here the shop is
        // searched for by nick and the stock by specId. If either is not found, aopTook stays -1
        // and the check for 300 fails.
        const TJson &shops = state.data["ali1688"]["shops"];
        for (int s = 0; s < shops.Count(); ++s)
            if (shops[s].ValueByName("nick") == GoodsAopShop) {
                const TJson &stocks = shops[s]["stocks"];
                for (int i = 0; i < stocks.Count(); ++i)
                    if (stocks[i].ValueByName("specId") == QLatin1String("sp-tx-red-m"))
                        aopTook = stocks[i].IntByName("quantity");
            }
    });
    // The script sets 50 percent with the cell in row 1 selected and leaves the other shop's
    // percentage alone. A stock of 6 at 50 percent gives 3, while the 300 below is a full stock at
    // 100 percent.
    EXPECT_EQ(taobaoTook, 3);
    EXPECT_EQ(aopTook, 300);
    const QStringList uploadLog = ReportedItems(QStringLiteral("upload"), "Log_mmo");
    EXPECT_FALSE(uploadLog.filter(QStringLiteral("库存修改成功")).isEmpty()) << uploadLog.join(u'\n').toStdString();
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM top_item_sku WHERE top_xuanzhong = 1")), QStringLiteral("0"));

    // The pick-up list of the ticked orders: the grid, the printed page and the workbook agree.
    const QStringList listed = ReportedItems(QStringLiteral("purchase"), "PurchaseOrderShowDbg");
    // Stops here on an empty grid, because listed.first() is read further down and an empty list
    // has no first row.
    ASSERT_FALSE(listed.isEmpty());
    const QStringList jobs = SpooledJobs(queue.spool, before, QStringLiteral("拿货单"), 1);
    ASSERT_EQ(jobs.size(), 1) << Log().right(4000).toStdString();
    const QString page = SpooledText(jobs.first());
    // The shipped template prints each row's title (its narrow code column shows only the start of a code).
    const QString firstTitle = listed.first().section(QStringLiteral(" | "), 0, 0);
    EXPECT_TRUE(page.contains(firstTitle)) << firstTitle.toStdString() << page.toStdString();
    const TXlsxRows workbook = ReadXlsxRows(xlsx);
    ASSERT_TRUE(workbook.Finished) << workbook.Error.toStdString();
    // The workbook has one row more than the grid, its header; three listed rows, for example,
    // make four in the workbook.
    ASSERT_EQ(workbook.Rows.size(), listed.size() + 1);
    // The positions count as well as the words: the sums below take the last column of each
    // workbook row as the quantity, and the title check above takes the first column of the grid.
    EXPECT_EQ(workbook.Rows.first(), QStringLiteral("商品标题|商家编码|二级商家编码|目前库存|数量统计"));
    int pieces = 0, shown = 0;
    // Starts at 1 to pass over the header. Workbook rows are split at a bare "|", grid rows at " |
    // " with spaces, and both loops add up the last column: rows ending in 2 and 3 add 5 to the
    // sum.
    for (int i = 1; i < workbook.Rows.size(); ++i)
        pieces += workbook.Rows[i].split(u'|').last().toInt();
    for (const QString &row : listed)
        shown += row.section(QStringLiteral(" | "), -1).toInt();
    // toInt() gives 0 for text that is not a number, so two unreadable columns would agree at 0; a
    // sum above zero rules that out before the two are compared.
    EXPECT_GT(pieces, 0);
    EXPECT_EQ(pieces, shown);

    // The windows' pictures, kept in the build folder (beside bin/) for a look.
    const QString pictures = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral(".."));
    for (const char *name : {"collect.png", "upload.png", "quick-code.png", "items.png", "purchase.png"}) {
        const QString file = QDir(DataDir()).filePath(QString::fromLatin1(name));
        EXPECT_TRUE(QFileInfo::exists(file)) << name;
        if (!pictures.isEmpty() && QDir().mkpath(pictures + QStringLiteral("/pictures/shop-goods"))) {
            const QString kept = pictures + QStringLiteral("/pictures/shop-goods/") + QString::fromLatin1(name);
            // QFile::copy does not overwrite an existing file, so without this the picture from an
            // earlier run would stay in place.
            QFile::remove(kept);
            QFile::copy(file, kept);
        }
    }
}

}  // namespace
