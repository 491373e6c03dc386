// A seller's Kuaishou shop in the running program, from nothing: the shop is authorised in the wizard
// "店铺授权" against vendor-sim ("快手"), its sender's contact typed (Kuaishou gives none) and saved in the
// shop editor, and listed running. Then its day: the
// paid orders are downloaded from the console's Kuaishou entry, listed on the to-print page with their
// receivers masked, numbered on YTO paper waybills and marked printed (Kuaishou orders print on Kuaishou's
// own waybills only), and shipped in batch mode, each sent to Kuaishou once with YTO's Kuaishou code.
#include "ks_program_steps.h"
#include "program_test.h"

#include "data/query/aq_api.h"
#include "vendor_sim/account_admin_methods.h"
#include "vendor_sim/kuaishou_methods.h"
#include "vendor_sim/seller_world.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

namespace {

const QString KsShopName = QStringLiteral("velmora快手新店");

const char *const KsShopDay = R"(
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
    {"do":"choose","widget":"TopSellerNick_ccb","text":"一键下载所有快手店铺"},
    {"do":"choose","widget":"cbxTimeTypes","text":"最近 72 小时"},
    {"do":"click","widget":"StartXiaZai_btn","async":true},
    {"do":"wait","widget":"mmLogs","contains":"共成功下载","timeoutMs":300000},
    {"do":"wait","widget":"StartXiaZai_btn","enabled":true,"timeoutMs":300000},
    {"do":"screenshot","file":"%DIR%/ks-download.png","widget":"StartXiaZai_btn"},
    {"do":"report","file":"%DIR%/ks-download.json","columns":[],"widgets":["mmLogs"]},
    {"do":"close","widget":"StartXiaZai_btn"},
    {"do":"listed"},
    {"do":"click","widget":"pbRefreshPrinting"},
    {"do":"wait","widget":"PrintTip_lbl","contains":"共【%PAID%】单","timeoutMs":60000},
    {"do":"screenshot","file":"%DIR%/ks-to-print.png"},
    {"do":"report","file":"%DIR%/ks-to-print.json","columns":["top_tid","top_shop_kind"]},
    {"do":"command","name":"miXuanZhongAll"},
    {"do":"command","name":"miCreateOutSid","async":true},
    {"do":"wait","widget":"StartCreateOutSid_btn"},
    {"do":"type","widget":"OutSidTemplate_cbb","text":"圆通普通面单"},
    {"do":"type","widget":"StartOutSid_edt","text":"YT8000000000001"},
    {"do":"click","widget":"StartCreateOutSid_btn"},
    {"do":"close","widget":"StartCreateOutSid_btn"},
    {"do":"listed"},
    {"do":"command","name":"miXuanZhongAll"},
    {"do":"command","name":"miMarkPrintLogisticsStatus","async":true},
    {"do":"wait","widget":"rbPrinted"},
    {"do":"click","widget":"rbPrinted"},
    {"do":"screenshot","file":"%DIR%/ks-printed-mark.png"},
    {"do":"click","widget":"Ok_btn"},
    {"do":"tab","index":1},
    {"do":"listed"},
    {"do":"command","name":"miXuanZhongAll"},
    {"do":"screenshot","file":"%DIR%/ks-shipping.png"},
    {"do":"click","widget":"StartBatchFahuo_btn"}
])";

class KsProgramTest : public ProgramTest {
protected:
    void KeepPictures() const
    {
        const QString folder = qEnvironmentVariable("VELMORA_KEEP_PICTURES");
        if (folder.isEmpty())
            return;
        for (const QString &name : QDir(DataDir()).entryList({QStringLiteral("*.png")}, QDir::Files))
            QFile::copy(QDir(DataDir()).filePath(name), QDir(folder).filePath(name));
    }
};

} // namespace

TEST_F(KsProgramTest, AKuaishouShopsPaidOrdersAreDownloadedListedNumberedAndShippedOnceEach)
{
    AddSellerWorld(FSim);
    WriteSettings(TJson::Parse(QStringLiteral(R"({"Shop":{"Authorize":{"AllowedHosts":"127.0.0.1"}},
        "Template":{"Store":{"Mirrors":["http://127.0.0.1:%1/a/","http://127.0.0.1:%1/b/"]}}})")
                                   .arg(FPort)));
    const QString shopKey = QString::number(SimAccounts::FirstAuthorisedShopId);
    QSet<QString> paid, refunding;
    FSim.WithState([&](TSimState &state) {
        SimAuthorizeNextLogin(state, KsShopName, 30LL * 86400);
        // The shop the seller is about to authorise, with its orders of the last hours at Kuaishou.
        SimKsAddShop(state, SimAccounts::FirstAuthorisedShopId, KsShopName);
        const TJson &orders = state.data["kuaishou"]["shops"][shopKey]["orders"];
        for (const QString &id : SimKsOrderIds(state, SimAccounts::FirstAuthorisedShopId, 30)) {
            paid.insert(id);
            if (orders[id].Contains("orderRefundList"))
                refunding.insert(id);
        }
    });
    ASSERT_GE(paid.size(), 10);
    QString steps = QString::fromUtf8(AuthoriseKsShop);
    steps.chop(steps.size() - steps.lastIndexOf(u']'));
    steps += QStringLiteral(",") + QString::fromUtf8(KsShopDay);
    steps.replace(QStringLiteral("%PAID%"), QString::number(paid.size()));
    const TProgramRun run = Drive(steps);
    KeepPictures();
    ASSERT_TRUE(run.finished) << Log().right(8000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.standardError.right(4000).toStdString() << Log().right(3000).toStdString();
    const QString log = Log();

    // Authorised as a Kuaishou shop; its seller read through the gateway.
    const QList<TSimRequest> confirms = FSim.RequestsFor(QStringLiteral("AuthorizeConfirm"));
    ASSERT_EQ(confirms.size(), 1);
    EXPECT_EQ(confirms[0].Param(QStringLiteral("shopType")), "kuaishou");
    const QStringList shops = ReportedItems(QStringLiteral("authorised"), QStringLiteral("ShopShow_grid"));
    EXPECT_TRUE(std::any_of(shops.begin(), shops.end(), [](const QString &r) { return r.contains(KsShopName + QStringLiteral(" | 快手 | 正常运行")); }))
        << shops.join(u'\n').toStdString();

    // Downloaded through the console, each paid order once, with its lines and the receiver as Kuaishou
    // gave it: masked for the grids, the cipher kept.
    const std::unique_ptr<TDbConnection> db = OpenDatabase();
    QHash<QString, int> stored;
    {
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT top_tid FROM top_trade WHERE top_shop_kind = 'Ks' AND top_seller_nick = :nick")).Bind(":nick", KsShopName).Open();
        for (; !q.Eof(); q.Next())
            ++stored[q.FieldByName(QStringLiteral("top_tid")).AsString()];
    }
    EXPECT_EQ(QSet<QString>(stored.keyBegin(), stored.keyEnd()), paid) << log.right(4000).toStdString();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    EXPECT_FALSE(ReportedItems(QStringLiteral("ks-download"), QStringLiteral("mmLogs")).filter(QStringLiteral("任务完成")).isEmpty());
    {
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT top_tid, top_receiver_name, top_masked_recv_name FROM top_trade WHERE top_shop_kind = 'Ks'")).Open();
        for (; !q.Eof(); q.Next()) {
            EXPECT_TRUE(q.FieldByName(QStringLiteral("top_receiver_name")).AsString().startsWith(u'#'))
                << q.FieldByName(QStringLiteral("top_tid")).AsString().toStdString();
            EXPECT_TRUE(q.FieldByName(QStringLiteral("top_masked_recv_name")).AsString().contains(u'*'))
                << q.FieldByName(QStringLiteral("top_masked_recv_name")).AsString().toStdString();
        }
    }

    QFile toPrint(QDir(DataDir()).filePath(QStringLiteral("ks-to-print.json")));
    ASSERT_TRUE(toPrint.open(QIODevice::ReadOnly));
    const TJson rows = TJson::Parse(toPrint.readAll())[QStringLiteral("rows")];
    QStringList listed;
    for (int i = 0; i < rows.Count(); ++i) {
        listed << rows[i].ValueByName(QStringLiteral("top_tid"));
        EXPECT_EQ(rows[i].ValueByName(QStringLiteral("top_shop_kind")), QStringLiteral("Ks"));
    }
    EXPECT_EQ(QSet<QString>(listed.cbegin(), listed.cend()), paid);

    // Shipped in batch mode: each order Kuaishou took sent once, with its waybill and YTO's code 5; an
    // order in an after-sale is not shipped.
    QHash<QString, QStringList> sent;
    FSim.WithState([&](TSimState &state) {
        const TJson &sends = state.data["kuaishou"]["shops"][shopKey]["sends"];
        for (int i = 0; i < sends.Count(); ++i) {
            sent[sends[i].ValueByName("orderId")] << sends[i].ValueByName("expressNo");
            EXPECT_EQ(sends[i].IntByName("expressCode"), 5);
        }
    });
    const QSet<QString> shippable = paid - refunding;
    EXPECT_EQ(QSet<QString>(sent.keyBegin(), sent.keyEnd()), shippable) << log.right(4000).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("批量发货：成功 %1 单").arg(shippable.size()))) << log.right(4000).toStdString();
    for (const QString &id : shippable) {
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT top_out_sid, top_status FROM top_trade WHERE top_tid = :tid")).Bind(":tid", id).Open();
        ASSERT_FALSE(q.Eof());
        const QString waybill = q.FieldByName(QStringLiteral("top_out_sid")).AsString();
        EXPECT_TRUE(waybill.startsWith(QStringLiteral("YT8"))) << id.toStdString();
        EXPECT_EQ(sent.value(id), QStringList{waybill}) << id.toStdString();
        EXPECT_EQ(q.FieldByName(QStringLiteral("top_status")).AsString(), QStringLiteral("WAIT_BUYER_CONFIRM_GOODS")) << id.toStdString();
    }
}
