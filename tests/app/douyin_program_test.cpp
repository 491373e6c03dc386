// A seller's Douyin shop in the running program, from nothing: the shop authorised in the wizard
// "店铺授权" ("抖音系店铺") against vendor-sim and saved in the shop editor; its paid orders downloaded
// from the console's Douyin entry and listed with the receivers as Douyin masks them; one order's real
// number shown in the order editor after the seller chose why; the waybill numbers given and the orders
// marked printed, then shipped in batch mode, each sent to Douyin once.
#include "program_test.h"

#include "data/query/aq_api.h"
#include "vendor_sim/account_admin_methods.h"
#include "vendor_sim/douyin_methods.h"
#include "vendor_sim/seller_world.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

namespace {

// One scripted session takes a Douyin shop from authorisation to shipped orders, and the test then
// compares three records of it: the simulator's state and requests, the program's database, and
// the reports and log the session left. The order ids are collected from the simulator before the
// start and serve as the yardstick for what is stored, listed and shipped. The simulator must
// therefore hold the shop and its orders, and the script its real values, before Drive runs.
// Nothing is checked while the program is running; the script's own waits keep its steps in order.
const QString DouyinShop = QStringLiteral("velmora抖音新店");

// The steps run from top to bottom. Each one marked async is followed by a wait for the widget or
// text it brings up, since the next step would otherwise act on a window that is not there yet.
// The answer to the question about the real number is given before the click that raises the
// question. Numbers are assigned and orders marked as printed before the switch to tab 1, where
// the batch shipping is pressed. %PAID% and %VIEWED% are filled in by the test, because the order
// count and ids are known only once the simulator's shop exists.
const char *const DouyinShopDay = R"([
    {"do":"command","name":"sbShopManager","async":true},
    {"do":"wait","widget":"ShopShow_grid"},
    {"do":"click","widget":"AddShop_btn","async":true},
    {"do":"wait","widget":"btnOpenLogin"},
    {"do":"choose","widget":"cbbShopKind","text":"抖音系店铺"},
    {"do":"click","widget":"btnOpenLogin"},
    {"do":"wait","widget":"mmLog","contains":"第③步"},
    {"do":"screenshot","file":"%DIR%/douyin-wizard.png"},
    {"do":"click","widget":"btnConfirm","async":true},
    {"do":"wait","widget":"TopSellerNick_edt","contains":"velmora抖音新店"},
    {"do":"type","widget":"TopSellerState_cbb","text":"浙江省"},
    {"do":"type","widget":"TopSellerCity_cbb","text":"杭州市"},
    {"do":"type","widget":"TopSellerName_edt","text":"王店长"},
    {"do":"screenshot","file":"%DIR%/douyin-editor.png"},
    {"do":"click","widget":"Save_btn"},
    {"do":"wait","widget":"ShopShow_grid","contains":"velmora抖音新店 | 抖音小店 | 正常运行"},
    {"do":"screenshot","file":"%DIR%/douyin-shops.png"},
    {"do":"close","widget":"ShopShow_grid"},
    {"do":"command","name":"sbSetup","async":true},
    {"do":"wait","widget":"Right_pgc"},
    {"do":"item","widget":"TemplateTree","text":"快递单模板"},
    {"do":"click","widget":"btnWaybillAdd","async":true},
    {"do":"wait","widget":"lblCount","contains":"个模板"},
    {"do":"type","widget":"edtKeyword","text":"圆通普通"},
    {"do":"dblclick","widget":"lvTemplates","row":0},
    {"do":"close","widget":"lvTemplates"},
    {"do":"wait","widget":"LogisticsCompanyShowDbgEh","contains":"圆通普通面单"},
    {"do":"close","widget":"Right_pgc"},
    {"do":"command","name":"sbDownOrders"},
    {"do":"choose","widget":"TopSellerNick_ccb","text":"一键下载所有抖音店铺"},
    {"do":"choose","widget":"cbxTimeTypes","text":"最近 72 小时"},
    {"do":"click","widget":"StartXiaZai_btn","async":true},
    {"do":"wait","widget":"mmLogs","contains":"共成功下载","timeoutMs":300000},
    {"do":"wait","widget":"StartXiaZai_btn","enabled":true,"timeoutMs":300000},
    {"do":"screenshot","file":"%DIR%/douyin-download.png","widget":"StartXiaZai_btn"},
    {"do":"report","file":"%DIR%/douyin-download.json","columns":[],"widgets":["mmLogs"]},
    {"do":"close","widget":"StartXiaZai_btn"},
    {"do":"listed"},
    {"do":"click","widget":"pbRefreshPrinting"},
    {"do":"wait","widget":"PrintTip_lbl","contains":"共【%PAID%】单","timeoutMs":60000},
    {"do":"screenshot","file":"%DIR%/douyin-to-print.png"},
    {"do":"report","file":"%DIR%/douyin-to-print.json","columns":["top_tid","top_shop_kind","top_buyer_nick","top_receiver_mobile"]},
    {"do":"dblclick","widget":"WeiTradeShowDbg","column":"top_tid","value":"%VIEWED%","async":true},
    {"do":"wait","widget":"pbDecryptRecvMobile","enabled":true},
    {"do":"click","widget":"pbDecryptRecvMobile"},
    {"do":"wait","widget":"lblPrivacyMobileHint","contains":"查看真实手机号"},
    {"do":"screenshot","file":"%DIR%/douyin-virtual-mobile.png"},
    {"do":"answer","match":"查看真实手机号","text":"无法发货"},
    {"do":"click","widget":"lblPrivacyMobileHint"},
    {"do":"wait","widget":"lblPrivacyMobileHint","contains":"真实号码:"},
    {"do":"screenshot","file":"%DIR%/douyin-real-mobile.png"},
    {"do":"report","file":"%DIR%/douyin-real.json","columns":[],"widgets":["lblPrivacyMobileHint"]},
    {"do":"close","widget":"lblPrivacyMobileHint"},
    {"do":"listed"},
    {"do":"command","name":"miXuanZhongAll"},
    {"do":"command","name":"miCreateOutSid","async":true},
    {"do":"wait","widget":"StartCreateOutSid_btn"},
    {"do":"type","widget":"OutSidTemplate_cbb","text":"圆通普通面单"},
    {"do":"type","widget":"StartOutSid_edt","text":"YT9100000000001"},
    {"do":"click","widget":"StartCreateOutSid_btn"},
    {"do":"close","widget":"StartCreateOutSid_btn"},
    {"do":"listed"},
    {"do":"command","name":"miXuanZhongAll"},
    {"do":"command","name":"miMarkPrintLogisticsStatus","async":true},
    {"do":"wait","widget":"rbPrinted"},
    {"do":"click","widget":"rbPrinted"},
    {"do":"click","widget":"Ok_btn"},
    {"do":"tab","index":1},
    {"do":"listed"},
    {"do":"command","name":"miXuanZhongAll"},
    {"do":"screenshot","file":"%DIR%/douyin-shipping.png"},
    {"do":"click","widget":"StartBatchFahuo_btn"}
])";

class DouyinProgramTest : public ProgramTest {
protected:
    // Screenshots are kept only on request: with the environment variable unset or empty they stay
    // in the data directory.
    void KeepPictures() const
    {
        const QString folder = qEnvironmentVariable("VELMORA_KEEP_PICTURES");
        if (folder.isEmpty())
            return;
        // QFile::copy does not overwrite, so a picture of the same name already in the target
        // folder stays as it was. The folder has to exist.
        for (const QString &name : QDir(DataDir()).entryList({QStringLiteral("*.png")}, QDir::Files))
            QFile::copy(QDir(DataDir()).filePath(name), QDir(folder).filePath(name));
    }
};

} // namespace

TEST_F(DouyinProgramTest, ADouyinShopsOrdersAreDownloadedListedMaskedOneRevealedWithAReasonAndAllShippedOnce)
{
    AddSellerWorld(FSim);
    // The single arg call replaces both %1 marks with FPort, so the two template mirrors differ
    // only in their path. The wizard's login page and the template library are both used by the
    // script, so these settings must be written before Drive.
    WriteSettings(TJson::Parse(QStringLiteral(R"({"Shop":{"Authorize":{"AllowedHosts":"127.0.0.1"}},
        "Template":{"Store":{"Mirrors":["http://127.0.0.1:%1/a/","http://127.0.0.1:%1/b/"]}}})")
                                   .arg(FPort)));
    QStringList paid;
    QString viewed, viewedMobile;
    // This has to happen before the program starts: the wizard's login picks up the prepared
    // authorisation, and the download reads the orders added here.
    FSim.WithState([&](TSimState &state) {
        // 30 × 86400 = 2592000, thirty days in seconds.
        SimAuthorizeNextLogin(state, DouyinShop, 30LL * 86400);
        // The orders are filed under the id for the first authorised shop before the wizard has
        // run. The same id is used at the end to read what was sent, so authorising another shop
        // earlier in this test would break the match.
        SimDouyinAddShop(state, SimAccounts::FirstAuthorisedShopId, DouyinShop, 12);
        const TJson &orders = state.data["douyin"]["shops"][QString::number(SimAccounts::FirstAuthorisedShopId)]["orders"];
        // Every order the simulator made is expected later on. The checks use the size of this
        // list and not the 12 passed above.
        for (int i = 0; i < orders.Count(); ++i)
            paid << orders[i].ValueByName("orderId");
        viewed = paid.first();
        // The plain number has to come from the same entry as the viewed id, orders[0] in both
        // cases, because the order editor is opened for that id and must show this number.
        viewedMobile = SimDouyinDecrypt(orders[0].ValueByName("encryptPostTel"));
    });
    QString steps = QString::fromUtf8(DouyinShopDay);
    // The script waits for the grid's tip to show exactly this count, so with 12 orders it waits
    // for 共【12】单 and fails if an order is absent from the list.
    steps.replace(QStringLiteral("%PAID%"), QString::number(paid.size()));
    steps.replace(QStringLiteral("%VIEWED%"), viewed);
    const TProgramRun run = Drive(steps);
    ASSERT_TRUE(run.finished) << Log().right(8000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.standardError.right(4000).toStdString() << Log().right(3000).toStdString();
    // Reached only after a run that finished with exit code 0, as the assertions above leave the
    // test otherwise.
    KeepPictures();
    const QString log = Log();

    // Bound at the server as a Douyin shop.
    const QList<TSimRequest> confirms = FSim.RequestsFor(QStringLiteral("AuthorizeConfirm"));
    ASSERT_EQ(confirms.size(), 1);
    EXPECT_EQ(confirms[0].Param(QStringLiteral("shopType")), "douyin");

    // Downloaded once each and listed with the receivers Douyin masks.
    const std::unique_ptr<TDbConnection> db = OpenDatabase();
    // Counts rows per order id. The comparison of key sets finds absent and foreign orders but is
    // blind to duplicates: an order stored twice leaves the same keys with a count of 2, which the
    // loop after it catches.
    QHash<QString, int> stored;
    {
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT top_tid FROM top_trade WHERE top_shop_kind = 'Dou' AND top_seller_nick = :nick")).Bind(":nick", DouyinShop).Open();
        for (; !q.Eof(); q.Next())
            ++stored[q.FieldByName(QStringLiteral("top_tid")).AsString()];
    }
    EXPECT_EQ(QSet<QString>(stored.keyBegin(), stored.keyEnd()), QSet<QString>(paid.cbegin(), paid.cend())) << log.right(4000).toStdString();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    // Written by the script's report step while the orders were waiting to be printed, so it shows
    // the grid before any number was revealed or assigned.
    QFile toPrint(QDir(DataDir()).filePath(QStringLiteral("douyin-to-print.json")));
    ASSERT_TRUE(toPrint.open(QIODevice::ReadOnly));
    const TJson rows = TJson::Parse(toPrint.readAll())[QStringLiteral("rows")];
    // Fatal on a mismatch, since the loop below checks only rows that are there and would pass on
    // an empty report.
    ASSERT_EQ(rows.Count(), paid.size());
    for (int i = 0; i < rows.Count(); ++i) {
        EXPECT_EQ(rows[i].ValueByName(QStringLiteral("top_shop_kind")), QStringLiteral("Dou"));
        // The buyer as Douyin masks it; the number only as Douyin's cipher.
        EXPECT_TRUE(rows[i].ValueByName(QStringLiteral("top_buyer_nick")).endsWith(QStringLiteral("**"))) << rows[i].ToString().toStdString();
        EXPECT_TRUE(rows[i].ValueByName(QStringLiteral("top_receiver_mobile")).startsWith(u'#')) << rows[i].ToString().toStdString();
    }

    // The real number shown after the purpose was reported for that order.
    EXPECT_FALSE(ReportedItems(QStringLiteral("douyin-real"), QStringLiteral("lblPrivacyMobileHint"))
                     .filter(QStringLiteral("真实号码:") + viewedMobile)
                     .isEmpty());
    // Only one order's number was revealed, so exactly one report is due; this also makes the
    // index 0 below valid.
    QList<TSimRequest> reports = FSim.RequestsFor(QStringLiteral("DouyinOrderOrdeReportList"));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].params["addRealMobileWhitelist"][0].ValueByName("orderId"), viewed);
    // The reason the script answered with, 无法发货, has to arrive as this code.
    EXPECT_EQ(reports[0].params["addRealMobileWhitelist"][0].ValueByName("reasonNo"), QStringLiteral("1"));
    EXPECT_FALSE(log.contains(viewedMobile)) << "the real number stays out of the log";

    // Shipped in batch mode: each order sent to Douyin once with its waybill and YTO's Douyin code.
    EXPECT_TRUE(log.contains(QStringLiteral("批量发货：成功 %1 单，失败 0 单").arg(paid.size()))) << log.right(4000).toStdString();
    // Holds a list per order so that a repeated send stays visible: a second one adds a second
    // entry where a plain value would be overwritten.
    QHash<QString, QStringList> sent;
    FSim.WithState([&](TSimState &state) {
        const TJson &sends = state.data["douyin"]["shops"][QString::number(SimAccounts::FirstAuthorisedShopId)]["sends"];
        // The checks inside the loop cover each send; whether every order was sent is settled by
        // the set comparison after it.
        for (int i = 0; i < sends.Count(); ++i) {
            sent[sends[i].ValueByName("orderId")] << sends[i].ValueByName("logisticsCode");
            EXPECT_EQ(sends[i].ValueByName("companyCode"), QStringLiteral("yuantong"));
            EXPECT_EQ(sends[i].ValueByName("method"), QStringLiteral("whole"));
        }
    });
    EXPECT_EQ(QSet<QString>(sent.keyBegin(), sent.keyEnd()), QSet<QString>(paid.cbegin(), paid.cend()));
    for (const QString &tid : paid) {
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT top_out_sid, top_status FROM top_trade WHERE top_tid = :tid")).Bind(":tid", tid).Open();
        // Fatal because the fields below can be read only from an existing row.
        ASSERT_FALSE(q.Eof());
        // Compares with a list of exactly one number. It fails for no send, for two sends, and for
        // a waybill number that differs from the one the program stored.
        EXPECT_EQ(sent.value(tid), QStringList{q.FieldByName(QStringLiteral("top_out_sid")).AsString()}) << tid.toStdString();
        // Shows that the program also moved its own record on after the send, from waiting for
        // shipment to waiting for the buyer's receipt.
        EXPECT_EQ(q.FieldByName(QStringLiteral("top_status")).AsString(), QStringLiteral("WAIT_BUYER_CONFIRM_GOODS")) << tid.toStdString();
    }
}
