// A seller's 1688 shop in the running program, driven step by step from what scripts/run gives: the shop
// authorised in the wizard as "阿里巴巴" and saved in the editor with the sender the marketplace holds, its
// paid orders downloaded from the console's "阿里巴巴" tab and listed on the to-print page with their
// masked receivers, numbered from YTO's paper template of the vendor's library and printed through the
// spooler, then shipped by scanning each parcel's serial and waybill and traced: vendor-sim's 1688 gateway
// records every order sent once, with its waybill, and the order the marketplace holds back is refused.
#include "program_test.h"

#include "data/query/aq_api.h"
#include "vendor_sim/account_admin_methods.h"
#include "vendor_sim/ali1688_orders.h"
#include "vendor_sim/seller_world.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace {

const QString AopShop = QStringLiteral("velmora阿里店");

const char *const AuthoriseAndDownloadAop = R"([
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
    {"do":"report","file":"%DIR%/shops.json","columns":[],"widgets":["ShopShow_grid"]},
    {"do":"close","widget":"ShopShow_grid"},
    {"do":"command","name":"sbDownOrders"},
    {"do":"choose","widget":"TopSellerNick_ccb","text":"一键下载所有阿里店铺"},
    {"do":"choose","widget":"cbxTimeTypes","text":"最近 72 小时"},
    {"do":"choose","widget":"Platforms","text":"阿里巴巴"},
    {"do":"choose","widget":"AopOrderStatus_cbb","text":"买家已付款"},
    {"do":"screenshot","file":"%DIR%/console-aop.png"},
    {"do":"click","widget":"StartXiaZai_btn","async":true},
    {"do":"wait","widget":"mmLogs","contains":"共成功下载","timeoutMs":300000},
    {"do":"wait","widget":"StartXiaZai_btn","enabled":true,"timeoutMs":300000},
    {"do":"close","widget":"StartXiaZai_btn"},
    {"do":"tab","index":0},
    {"do":"click","widget":"pbRefreshPrinting"},
    {"do":"wait","widget":"PrintTip_lbl","contains":"共【12】单","timeoutMs":60000},
    {"do":"report","file":"%DIR%/listed.json","columns":["top_tid","top_shop_kind","top_plain_recv_name","top_shipping_type"],"widgets":[]},
    {"do":"screenshot","file":"%DIR%/to-print-aop.png"}
])";

class AopProgramTest : public ProgramTest {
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
    // vendor-sim's record of the 1688 shipments: how often each order was sent, and with which waybill.
    QHash<QString, int> Sent(QHash<QString, QString> *waybills = nullptr)
    {
        QHash<QString, int> sent;
        FSim.WithState([&](TSimState &state) {
            const TJson &shops = state.data["ali1688"]["shops"];
            for (int s = 0; s < shops.Count(); ++s) {
                const TJson &sends = shops[s]["sends"];
                for (int i = 0; i < sends.Count(); ++i) {
                    ++sent[sends[i].ValueByName("orderId")];
                    if (waybills)
                        waybills->insert(sends[i].ValueByName("orderId"), sends[i].ValueByName("mailNo"));
                }
            }
        });
        return sent;
    }
};

TEST_F(AopProgramTest, ASellersShopIsAuthorisedDownloadedListedAndShippedEachOrderOnce)
{
    // The seller's world serves the login page, the template library and the traces on the simulator's own
    // port, which the wizard opens only as one of the vendor's hosts.
    AddSellerWorld(FSim);
    WriteSettings(TJson::Parse(QStringLiteral(R"({"Shop":{"Authorize":{"AllowedHosts":"127.0.0.1"}},
        "Template":{"Store":{"Mirrors":["http://127.0.0.1:%1/a/","http://127.0.0.1:%1/b/"]}}})")
                                   .arg(FPort)));
    const TProgramRun first = Run();
    ASSERT_TRUE(first.finished) << first.standardError.toStdString();
    // The seller logs into a 1688 shop of 20 orders on the login page the wizard opens.
    FSim.WithState([](TSimState &state) { SimAuthorizeNextLogin(state, AopShop, 36000); });

    const TProgramRun run = Drive(QString::fromUtf8(AuthoriseAndDownloadAop));
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(8000).toStdString();

    // Saved with the sender the marketplace holds.
    const TJson shops = Report(QStringLiteral("shops"))["widgets"]["ShopShow_grid"];
    QString row;
    for (int i = 0; i < shops.Count(); ++i)
        if (shops[i].AsString().contains(AopShop))
            row = shops[i].AsString();
    EXPECT_TRUE(row.contains(QStringLiteral("阿里巴巴 | 正常运行"))) << row.toStdString();
    EXPECT_TRUE(row.contains(QStringLiteral("王店长 | 0571-88886666 | 13900001111"))) << row.toStdString();

    // The paid orders the shop has at the marketplace, but the one its warehouse ships, are listed.
    qint64 shopId = 0;
    QStringList paid;
    FSim.WithState([&](TSimState &state) {
        const TJson &all = state.data["ali1688"]["shops"];
        for (int s = 0; s < all.Count(); ++s)
            if (all[s].ValueByName("nick") == AopShop)
                shopId = all.NameAt(s).toLongLong();
        const TJson &orders = all[QString::number(shopId)]["orders"];
        for (int i = 0; i < orders.Count(); ++i)
            if (orders[i].ValueByPath("baseInfo.status") == QLatin1String("waitsellersend") && !orders[i].Contains("orderBizInfo"))
                paid << orders.NameAt(i);
    });
    ASSERT_GT(shopId, 0);
    ASSERT_GE(paid.size(), 10);
    const TJson rows = Report(QStringLiteral("listed"))["rows"];
    QHash<QString, QString> listed;
    for (int i = 0; i < rows.Count(); ++i)
        if (rows[i].ValueByName("top_shop_kind") == QLatin1String("Aop"))
            listed.insert(rows[i].ValueByName("top_tid"), rows[i].ValueByName("top_plain_recv_name"));
    QStringList listedIds = listed.keys();
    listedIds.sort();
    QStringList expected = paid;
    expected.sort();
    EXPECT_EQ(listedIds, expected);
    for (const QString &name : listed)
        EXPECT_TRUE(name.contains(u'*')) << name.toStdString();
    EXPECT_EQ(FSim.CountFor(QStringLiteral("Ali1688TradeEcGetOrderListSellerView")) > 0, true);
    EXPECT_EQ(FSim.RequestsFor(QStringLiteral("Ali1688TradeEcGetOrderListSellerView")).first().Param(QStringLiteral("orderStatus")),
              "waitsellersend");

    // The seller takes YTO's paper template from the vendor's library, numbers the listed parcels from it
    // and prints them through the spooler: a label per parcel with the shop as the sender.
    const TProgramRun numbered = Drive(u'[' + LibraryTemplateSteps(QStringLiteral("圆通普通"), QStringLiteral("圆通普通面单")) + QStringLiteral(R"(
        {"do":"listed"},
        {"do":"command","name":"miXuanZhongAll"},
        {"do":"command","name":"miCreateOutSid","async":true},
        {"do":"wait","widget":"StartCreateOutSid_btn"},
        {"do":"type","widget":"OutSidTemplate_cbb","text":"圆通普通面单"},
        {"do":"type","widget":"StartOutSid_edt","text":"YT9400000000001"},
        {"do":"click","widget":"StartCreateOutSid_btn"},
        {"do":"close","widget":"StartCreateOutSid_btn"}])"));
    ASSERT_TRUE(numbered.finished) << Log().right(4000).toStdString();
    ASSERT_EQ(numbered.exitCode, 0) << Log().right(4000).toStdString();
    QSet<QString> parcels;
    for (const QString &tid : paid) {
        EXPECT_TRUE(Column(tid, QStringLiteral("top_out_sid")).startsWith(QStringLiteral("YT94"))) << tid.toStdString();
        parcels.insert(Column(tid, QStringLiteral("top_xuhao")));
    }
    if (const TPrintQueue queue = PrintQueue(); queue.Ready()) {
        UsePrintQueue(queue);
        QSet<QString> barcodes;
        const QStringList pages = PrintPaperWaybills(queue, QStringLiteral("0571-88886666"), barcodes);
        EXPECT_EQ(pages.size(), parcels.size()) << pages.join(u'\n').toStdString();
        // A parcel of two orders is one label, with its number's barcode.
        for (const QString &tid : paid)
            EXPECT_TRUE(barcodes.contains(Column(tid, QStringLiteral("top_out_sid")))) << tid.toStdString();
    }

    // The packer scans the serial of three parcels and their waybills; the third one the marketplace
    // holds back (a line it will not let go).
    const QString held = QString::number(TSimAli1688Orders::FirstOrderId + shopId * 1000000 + 2);
    ASSERT_TRUE(paid.contains(held));
    EXPECT_EQ(Column(held, QStringLiteral("top_shipping_type")), "blocked");
    QStringList ship;
    for (const QString &tid : paid)
        if (tid != held && ship.size() < 2 && !ship.contains(tid))
            ship << tid;
    ship << held;
    QString steps = QStringLiteral(R"([{"do":"listed"},{"do":"tab","index":1},{"do":"click","widget":"rbSaoMiaoFaHuo"},
        {"do":"click","widget":"InputXuhaoScanOutSidFahuoMode_rb"})");
    QHash<QString, QString> waybillOf;
    QSet<QString> groups;
    for (const QString &tid : ship) {
        const QString xuhao = Column(tid, QStringLiteral("top_xuhao"));
        if (groups.contains(xuhao))
            continue;
        groups.insert(xuhao);
        // The number on the parcel's printed label.
        const QString waybill = Column(tid, QStringLiteral("top_out_sid"));
        waybillOf.insert(xuhao, waybill);
        steps += QStringLiteral(R"(,
        {"do":"type","widget":"InputXuhaoScanOutSidFahuoModeTopXuhao_edt","text":"%1"},
        {"do":"enter","widget":"InputXuhaoScanOutSidFahuoModeTopXuhao_edt"},
        {"do":"wait","widget":"InputXuhaoScanOutSidFahuoModeTopOutSid_edt","enabled":true},
        {"do":"type","widget":"InputXuhaoScanOutSidFahuoModeTopOutSid_edt","text":"%2"},
        {"do":"enter","widget":"InputXuhaoScanOutSidFahuoModeTopOutSid_edt"})")
                     .arg(xuhao, waybill);
    }
    // Then the seller traces the shipped ones from "全部订单".
    steps += QStringLiteral(R"(,
        {"do":"tab","index":3},
        {"do":"tick","widget":"AllTradeShowDbg","column":"top_tid","values":["%1","%2"]},
        {"do":"command","name":"miLogisticsTrace","async":true},
        {"do":"wait","widget":"btnChoice1"},
        {"do":"click","widget":"btnChoice1"},
        {"do":"wait","widget":"memLog","contains":"条物流信息已返回"},
        {"do":"report","file":"%DIR%/traced.json","columns":[],"widgets":["dbgTrace"]},
        {"do":"close","widget":"dbgTrace"}])")
                 .arg(ship[0], ship[1]);
    const qsizetype before = Log().size();
    const TProgramRun shipped = Drive(steps);
    ASSERT_TRUE(shipped.finished) << Log().right(4000).toStdString();
    ASSERT_EQ(shipped.exitCode, 0) << Log().right(4000).toStdString();

    QHash<QString, QString> waybills;
    const QHash<QString, int> sent = Sent(&waybills);
    EXPECT_FALSE(sent.contains(held));
    // Each shipment told the packer how it went: the tone of a shipped parcel for each, then the refusal's.
    QStringList tones;
    static const QRegularExpression played(QStringLiteral("\\[发货\\] 提示音 (\\d+)"));
    for (auto it = played.globalMatch(Log().mid(before)); it.hasNext();)
        tones << it.next().captured(1);
    QStringList expectedTones(int(groups.size()) - 1, QStringLiteral("4"));
    expectedTones << QStringLiteral("6");
    EXPECT_EQ(tones, expectedTones) << Log().mid(before).right(3000).toStdString();
    EXPECT_NE(Column(held, QStringLiteral("top_status")), "WAIT_BUYER_CONFIRM_GOODS");
    int shippedOrders = 0;
    for (const QString &tid : paid) {
        const QString xuhao = Column(tid, QStringLiteral("top_xuhao"));
        if (!waybillOf.contains(xuhao) || tid == held)
            continue;
        ++shippedOrders;
        EXPECT_EQ(sent.value(tid), 1) << tid.toStdString();
        EXPECT_EQ(waybills.value(tid), waybillOf.value(xuhao)) << tid.toStdString();
        EXPECT_EQ(Column(tid, QStringLiteral("top_status")), "WAIT_BUYER_CONFIRM_GOODS") << tid.toStdString();
    }
    EXPECT_GE(shippedOrders, 2);
    const QStringList traced = ReportedItems(QStringLiteral("traced"), QStringLiteral("dbgTrace"));
    for (const QString &tid : ship.mid(0, 2))
        EXPECT_TRUE(std::any_of(traced.begin(), traced.end(), [&](const QString &r) { return r.contains(waybills.value(tid)); }))
            << tid.toStdString() << "\n" << traced.join(u'\n').toStdString();
    for (auto [tid, n] : sent.asKeyValueRange())
        EXPECT_EQ(n, 1) << tid.toStdString();
    EXPECT_EQ(sent.size(), shippedOrders);
}

} // namespace
