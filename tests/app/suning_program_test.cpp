// A seller's Suning shop in the running program, driven step by step from what scripts/run gives: the shop
// authorised in the wizard as "苏宁易购" and saved in the editor with the sender's province and city, a
// courier template taken from the vendor's library, the shop's paid orders downloaded from the console's
// "苏宁平台" tab and listed on the to-print page with their masked receivers, given the template's waybill
// numbers and printed on paper through the spooler, two of them shipped by
// scanning each parcel's serial and waybill, then traced in "物流跟踪": vendor-sim's Suning gateway records
// each shipment once, with its waybill and the Suning code of the courier, and each order's flag was asked
// for at most once.
#include "program_test.h"
#include "suning_program_steps.h"

#include "data/query/aq_api.h"
#include "vendor_sim/account_admin_methods.h"
#include "vendor_sim/seller_world.h"
#include "vendor_sim/suning_methods.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

namespace {

const QString SuningShop = QStringLiteral("velmora苏宁店");

const char *const DownloadSuning = R"(
    {"do":"command","name":"sbDownOrders"},
    {"do":"choose","widget":"TopSellerNick_ccb","text":"一键下载所有苏宁店铺"},
    {"do":"choose","widget":"cbxTimeTypes","text":"最近 72 小时"},
    {"do":"choose","widget":"Platforms","text":"苏宁平台"},
    {"do":"choose","widget":"cbxSunOrderStatus","text":"买家已付款"},
    {"do":"screenshot","file":"%DIR%/console-suning.png"},
    {"do":"click","widget":"StartXiaZai_btn","async":true},
    {"do":"wait","widget":"mmLogs","contains":"共成功下载","timeoutMs":300000},
    {"do":"wait","widget":"StartXiaZai_btn","enabled":true,"timeoutMs":300000},
    {"do":"close","widget":"StartXiaZai_btn"},
    {"do":"tab","index":0},
    {"do":"click","widget":"pbRefreshPrinting"},
    {"do":"wait","widget":"PrintTip_lbl","contains":"共【%PAID%】单","timeoutMs":60000},
    {"do":"report","file":"%DIR%/listed.json","columns":["top_tid","top_shop_kind","top_plain_recv_name","top_company_name"],"widgets":[]},
    {"do":"screenshot","file":"%DIR%/to-print-suning.png"},
    {"do":"command","name":"miXuanZhongAll"},
    {"do":"command","name":"miCreateOutSid","async":true},
    {"do":"wait","widget":"StartCreateOutSid_btn"},
    {"do":"type","widget":"OutSidTemplate_cbb","text":"圆通普通面单"},
    {"do":"type","widget":"StartOutSid_edt","text":"YT9000000000001"},
    {"do":"click","widget":"StartCreateOutSid_btn"},
    {"do":"close","widget":"StartCreateOutSid_btn"}
])";

class SuningProgramTest : public ProgramTest {
protected:
    TJson Report(const QString &name) const
    {
        QFile file(QDir(DataDir()).filePath(name + QStringLiteral(".json")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        return TJson::Parse(file.readAll());
    }
    QString Column(const QString &tid, const QString &column) const
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM top_trade WHERE top_tid = :tid")).Bind(":tid", tid).Open();
        return q.Eof() ? QString() : q.FieldByName(column).AsString();
    }
    TJson SimShop()
    {
        TJson copy;
        FSim.WithState([&](TSimState &state) { copy = state.data["suning"]["shops"][QString::number(SimAccounts::FirstAuthorisedShopId)]; });
        return copy;
    }
};

TEST_F(SuningProgramTest, ASellersShopIsAuthorisedDownloadedListedShippedOnceAndTraced)
{
    AddSellerWorld(FSim);
    WriteSettings(TJson::Parse(QStringLiteral(R"({"Shop":{"Authorize":{"AllowedHosts":"127.0.0.1"}},
        "Template":{"Store":{"Mirrors":["http://127.0.0.1:%1/a/","http://127.0.0.1:%1/b/"]}}})")
                                   .arg(FPort)));
    QStringList paid;
    FSim.WithState([&](TSimState &state) {
        SimAuthorizeNextLogin(state, SuningShop, 30LL * 86400);
        SimSuningAddShop(state, SimAccounts::FirstAuthorisedShopId, SuningShop);
        paid = SimSuningOrderCodes(state, SimAccounts::FirstAuthorisedShopId, QStringLiteral("10"));
    });
    ASSERT_GE(paid.size(), 5);
    QString steps = QStringLiteral("[") + QString::fromUtf8(AuthoriseSuningShop)
                    + LibraryTemplateSteps(QStringLiteral("圆通普通"), QStringLiteral("圆通普通面单")) + QString::fromUtf8(DownloadSuning);
    steps.replace(QStringLiteral("%PAID%"), QString::number(paid.size()));
    const TProgramRun run = Drive(steps);
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(8000).toStdString();
    KeepPictures();

    const QStringList shops = ReportedItems(QStringLiteral("shops"), QStringLiteral("ShopShow_grid"));
    const auto row = std::find_if(shops.begin(), shops.end(), [](const QString &r) { return r.contains(SuningShop); });
    ASSERT_NE(row, shops.end());
    EXPECT_TRUE(row->contains(QStringLiteral("苏宁 | 正常运行"))) << row->toStdString();

    // The paid orders of the shop are listed, their receivers masked, each with the courier of its area.
    const TJson rows = Report(QStringLiteral("listed"))["rows"];
    QHash<QString, QString> listed;
    for (int i = 0; i < rows.Count(); ++i)
        if (rows[i].ValueByName("top_shop_kind") == QLatin1String("Sun"))
            listed.insert(rows[i].ValueByName("top_tid"), rows[i].ValueByName("top_plain_recv_name"));
    QStringList listedIds = listed.keys();
    listedIds.sort();
    QStringList expected = paid;
    expected.sort();
    EXPECT_EQ(listedIds, expected);
    for (const QString &name : listed)
        EXPECT_TRUE(name.contains(u'*')) << name.toStdString();
    EXPECT_EQ(FSim.RequestsFor(QStringLiteral("SuningCustomOrderQuery")).first().Param(QStringLiteral("orderStatus")), "10");
    // The orders that came without their flag were asked for it once each.
    QHash<QString, int> flagAsks;
    for (const TSimRequest &request : FSim.RequestsFor(QStringLiteral("SuningCustomOrdernoteGet")))
        ++flagAsks[request.Param(QStringLiteral("orderCode"))];
    EXPECT_FALSE(flagAsks.isEmpty());
    for (auto [code, n] : flagAsks.asKeyValueRange())
        EXPECT_EQ(n, 1) << code.toStdString();

    // The numbered parcels print on the paper template through the spooler: a page per order, each with the
    // shop as the sender and its waybill number's barcode.
    if (const TPrintQueue queue = PrintQueue(); queue.Ready()) {
        UsePrintQueue(queue);
        QSet<QString> barcodes;
        const QStringList pages = PrintPaperWaybills(queue, QStringLiteral("025-66996699"), barcodes);
        EXPECT_EQ(pages.size(), paid.size()) << pages.join(u'\n').toStdString();
        for (const QString &code : paid) {
            EXPECT_EQ(pages.filter(code).size(), 1) << code.toStdString();
            EXPECT_TRUE(barcodes.contains(Column(code, QStringLiteral("top_out_sid")))) << code.toStdString();
            EXPECT_EQ(Column(code, QStringLiteral("top_print_logistics_status")), QStringLiteral("1")) << code.toStdString();
        }
    }

    // The packer scans the serial of two parcels and their waybills.
    const QStringList ship = paid.mid(0, 2);
    QString shipSteps = QStringLiteral(R"([{"do":"listed"},{"do":"tab","index":1},{"do":"click","widget":"rbSaoMiaoFaHuo"},
        {"do":"click","widget":"InputXuhaoScanOutSidFahuoMode_rb"})");
    QHash<QString, QString> waybillOf;
    for (const QString &tid : ship) {
        // The number the courier template gave the parcel is the one on its label.
        const QString waybill = Column(tid, QStringLiteral("top_out_sid"));
        EXPECT_FALSE(waybill.isEmpty()) << tid.toStdString();
        waybillOf.insert(tid, waybill);
        shipSteps += QStringLiteral(R"(,
        {"do":"type","widget":"InputXuhaoScanOutSidFahuoModeTopXuhao_edt","text":"%1"},
        {"do":"enter","widget":"InputXuhaoScanOutSidFahuoModeTopXuhao_edt"},
        {"do":"wait","widget":"InputXuhaoScanOutSidFahuoModeTopOutSid_edt","enabled":true},
        {"do":"type","widget":"InputXuhaoScanOutSidFahuoModeTopOutSid_edt","text":"%2"},
        {"do":"enter","widget":"InputXuhaoScanOutSidFahuoModeTopOutSid_edt"})")
                         .arg(Column(tid, QStringLiteral("top_xuhao")), waybill);
    }
    // Then the seller traces them from "全部订单".
    shipSteps += QStringLiteral(R"(,
        {"do":"tab","index":3},
        {"do":"tick","widget":"AllTradeShowDbg","column":"top_tid","values":["%1","%2"]},
        {"do":"command","name":"miLogisticsTrace","async":true},
        {"do":"wait","widget":"btnChoice1"},
        {"do":"click","widget":"btnChoice1"},
        {"do":"wait","widget":"memLog","contains":"条物流信息已返回"},
        {"do":"screenshot","file":"%DIR%/suning-trace.png","widget":"dbgTrace"},
        {"do":"report","file":"%DIR%/traced.json","columns":[],"widgets":["dbgTrace","memLog"]},
        {"do":"close","widget":"dbgTrace"}])")
                     .arg(ship[0], ship[1]);
    const TProgramRun shipped = Drive(shipSteps);
    ASSERT_TRUE(shipped.finished) << Log().right(4000).toStdString();
    ASSERT_EQ(shipped.exitCode, 0) << Log().right(4000).toStdString();
    KeepPictures();

    const TJson sends = SimShop()["sends"];
    QHash<QString, int> sent;
    for (int i = 0; i < sends.Count(); ++i) {
        const QString code = sends[i].ValueByName("orderCode");
        ++sent[code];
        EXPECT_EQ(sends[i].ValueByName("expressNo"), waybillOf.value(code)) << code.toStdString();
        EXPECT_EQ(sends[i].ValueByName("expressCompanyCode"), QStringLiteral("Y01")) << code.toStdString();
    }
    EXPECT_EQ(sent.size(), ship.size());
    for (const QString &tid : ship) {
        EXPECT_EQ(sent.value(tid), 1) << tid.toStdString();
        EXPECT_EQ(Column(tid, QStringLiteral("top_status")), "WAIT_BUYER_CONFIRM_GOODS") << tid.toStdString();
    }
    const QStringList traced = ReportedItems(QStringLiteral("traced"), QStringLiteral("dbgTrace"));
    for (const QString &tid : ship)
        EXPECT_TRUE(std::any_of(traced.begin(), traced.end(), [&](const QString &r) { return r.contains(waybillOf.value(tid)); }))
            << traced.join(u'\n').toStdString();
}

} // namespace
