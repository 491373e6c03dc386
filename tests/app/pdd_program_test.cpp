// A seller's Pinduoduo shop in the running program, from nothing: the shop is authorised in the wizard
// "店铺授权" against vendor-sim, its seller data (as Pinduoduo gives them) saved in the shop editor, and the
// shop list shows it running ("正常运行"), without a token in the log. Then its day: the paid orders are
// downloaded from the console's Pinduoduo entry, listed on the to-print page, one receiver is corrected in
// the order editor and pushed to Pinduoduo, the paper waybills are numbered and printed, and the orders are
// shipped in batch mode, each sent to Pinduoduo once.
#include "pdd_program_steps.h"
#include "program_test.h"

#include "data/query/aq_api.h"
#include "vendor_sim/account_admin_methods.h"
#include "vendor_sim/pdd_methods.h"
#include "vendor_sim/pdd_orders.h"
#include "vendor_sim/seller_world.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

namespace {

const QString PddShop = QStringLiteral("velmora拼多多新店");


// The seller's day with the shop: the YTO paper template from the vendor's library, the download, the
// to-print page, a receiver corrected, the waybill numbers given and printed, the batch shipment.
const char *const PddShopDay = R"(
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
    {"do":"choose","widget":"TopSellerNick_ccb","text":"一键下载所有拼多多店铺"},
    {"do":"choose","widget":"cbxTimeTypes","text":"最近 72 小时"},
    {"do":"click","widget":"StartXiaZai_btn","async":true},
    {"do":"wait","widget":"mmLogs","contains":"共成功下载","timeoutMs":300000},
    {"do":"wait","widget":"StartXiaZai_btn","enabled":true,"timeoutMs":300000},
    {"do":"screenshot","file":"%DIR%/pdd-download.png","widget":"StartXiaZai_btn"},
    {"do":"report","file":"%DIR%/pdd-download.json","columns":[],"widgets":["mmLogs"]},
    {"do":"close","widget":"StartXiaZai_btn"},
    {"do":"listed"},
    {"do":"click","widget":"pbRefreshPrinting"},
    {"do":"wait","widget":"PrintTip_lbl","contains":"共【%PAID%】单","timeoutMs":60000},
    {"do":"screenshot","file":"%DIR%/pdd-to-print.png"},
    {"do":"report","file":"%DIR%/pdd-to-print.json","columns":["top_tid","top_shop_kind"]},
    {"do":"dblclick","widget":"WeiTradeShowDbg","column":"top_tid","value":"%CORRECTED%","async":true},
    {"do":"wait","widget":"sbViewPlainText","enabled":true},
    {"do":"click","widget":"sbViewPlainText"},
    {"do":"type","widget":"ReceiverAddress_edt","text":"文二路8号"},
    {"do":"screenshot","file":"%DIR%/pdd-receiver.png"},
    {"do":"answer","match":"不存在，确认使用该值","text":"是"},
    {"do":"answer","match":"不存在，确认使用该值","text":"是"},
    {"do":"click","widget":"SaveExit_btn"},
    {"do":"listed"},
    {"do":"command","name":"miXuanZhongAll"},
    {"do":"command","name":"miCreateOutSid","async":true},
    {"do":"wait","widget":"StartCreateOutSid_btn"},
    {"do":"type","widget":"OutSidTemplate_cbb","text":"圆通普通面单"},
    {"do":"type","widget":"StartOutSid_edt","text":"YT9000000000001"},
    {"do":"screenshot","file":"%DIR%/pdd-numbers.png"},
    {"do":"click","widget":"StartCreateOutSid_btn"},
    {"do":"close","widget":"StartCreateOutSid_btn"},
    {"do":"listed"},
    {"do":"command","name":"miXuanZhongAll"},
    {"do":"command","name":"sbPrintOrders","async":true},
    {"do":"wait","widget":"PuTong_btn","enabled":true},
    {"do":"click","widget":"PuTong_btn"},
    {"do":"tab","index":1},
    {"do":"listed"},
    {"do":"command","name":"miXuanZhongAll"},
    {"do":"screenshot","file":"%DIR%/pdd-shipping.png"},
    {"do":"click","widget":"StartBatchFahuo_btn"}
])";

class PddProgramTest : public ProgramTest {
protected:
    // The pictures the steps took, kept where VELMORA_KEEP_PICTURES names a folder (to look at them).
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

TEST_F(PddProgramTest, APinduoduoShopAuthorisedInTheWizardAndSavedInTheEditorRuns)
{
    FSim.WithState([](TSimState &state) { SimAuthorizeNextLogin(state, PddShop, 30LL * 86400); });
    const TProgramRun run = Drive(QString::fromUtf8(AuthorisePddShop));
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(8000).toStdString();
    KeepPictures();

    const QStringList rows = ReportedItems(QStringLiteral("authorised"), QStringLiteral("ShopShow_grid"));
    const auto row = std::find_if(rows.begin(), rows.end(), [](const QString &r) { return r.contains(PddShop); });
    ASSERT_NE(row, rows.end()) << rows.join(u'\n').toStdString();
    EXPECT_TRUE(row->contains(QStringLiteral(" | 拼多多 | 正常运行 | 20"))) << row->toStdString();
    EXPECT_TRUE(row->contains(QStringLiteral("王店长"))) << row->toStdString();
    EXPECT_TRUE(row->contains(QStringLiteral("浙江省 | 杭州市 | 西湖区"))) << row->toStdString();

    // Bound at the server, its mall read through the gateway with page code and fingerprint.
    const QList<TSimRequest> confirms = FSim.RequestsFor(QStringLiteral("AuthorizeConfirm"));
    ASSERT_EQ(confirms.size(), 1);
    EXPECT_EQ(confirms[0].Param(QStringLiteral("shopType")), "pinduoduo");
    const QList<TSimRequest> malls = FSim.RequestsFor(QStringLiteral("PddMallInfoGet"));
    ASSERT_FALSE(malls.isEmpty());
    EXPECT_FALSE(malls.last().Header("X-PDD-PageCode").isEmpty());
    EXPECT_FALSE(malls.last().Header("X-PDD-Pati").isEmpty());
    EXPECT_EQ(malls.last().params.IntByName("shopId"), SimAccounts::FirstAuthorisedShopId);
    // The shop's row, and no token of its authorisation in the log or the output.
    const std::unique_ptr<TDbConnection> db = OpenDatabase();
    TAqApi q(*db);
    q.SetSql(QStringLiteral("select top_seller_name from top_shop where top_shop_kind = 'Pdd' and top_seller_nick = :nick"))
        .Bind(":nick", PddShop)
        .Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName(QStringLiteral("top_seller_name")).AsString(), QStringLiteral("王店长"));
    QString token;
    FSim.WithState([&](TSimState &state) {
        token = state.data["login"]["shopTokens"].ValueByName(QString::number(SimAccounts::FirstAuthorisedShopId));
    });
    ASSERT_EQ(token.size(), 40);
    EXPECT_FALSE(Log().contains(token));
    EXPECT_FALSE(run.standardOutput.contains(token));
}

TEST_F(PddProgramTest, APinduoduoShopsPaidOrdersAreDownloadedListedCorrectedPrintedAndShippedOnceEach)
{
    const TPrintQueue queue = PrintQueue();
    if (!queue.Ready())
        GTEST_SKIP() << "the waybills print through the CUPS queue (scripts/test starts it)";
    UsePrintQueue(queue);
    // The seller's world serves the login page and the template store on the simulator's own port, which
    // the wizard opens only as one of the vendor's hosts.
    AddSellerWorld(FSim);
    WriteSettings(TJson::Parse(QStringLiteral(R"({"Shop":{"Authorize":{"AllowedHosts":"127.0.0.1"}},
        "Template":{"Store":{"Mirrors":["http://127.0.0.1:%1/a/","http://127.0.0.1:%1/b/"]}}})")
                                   .arg(FPort)));
    // The mall the seller is about to authorise, with its orders of the last day at Pinduoduo.
    QSet<QString> paid;
    QString corrected;
    FSim.WithState([&](TSimState &state) {
        SimAuthorizeNextLogin(state, PddShop, 30LL * 86400);
        SimPddAddShop(state, SimAccounts::FirstAuthorisedShopId, PddShop);
        for (const QString &sn : TSimPddOrders::OrderSns(state, SimAccounts::FirstAuthorisedShopId)) {
            const TJson order = TSimPddOrders::Order(state, sn, SimAccounts::FirstAuthorisedShopId);
            if (order.IntByName("order_status") == 1 && order.IntByName("refund_status") == 1 && order.IntByName("risk_control_status") == 0) {
                paid.insert(sn);
                // The receiver corrected: one in a province with cities of its own, whose names the area
                // library and Pinduoduo's area list share.
                static const QStringList municipalities{"上海市", "北京市", "天津市", "重庆市"};
                if (corrected.isEmpty() && !municipalities.contains(order.ValueByName("province")))
                    corrected = sn;
            }
        }
    });
    ASSERT_GE(paid.size(), 5);
    QString steps = QString::fromUtf8(AuthorisePddShop);
    steps.chop(steps.size() - steps.lastIndexOf(u']'));
    steps += QStringLiteral(",") + QString::fromUtf8(PddShopDay);
    ASSERT_FALSE(corrected.isEmpty());
    steps.replace(QStringLiteral("%PAID%"), QString::number(paid.size()));
    steps.replace(QStringLiteral("%CORRECTED%"), corrected);
    const TProgramRun run = Drive(steps);
    ASSERT_TRUE(run.finished) << Log().right(8000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.standardError.right(4000).toStdString() << Log().right(3000).toStdString();
    KeepPictures();
    const QString log = Log();

    // Downloaded through the console, each paid order once, with its lines.
    const std::unique_ptr<TDbConnection> db = OpenDatabase();
    QHash<QString, int> stored;
    {
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT top_tid FROM top_trade WHERE top_shop_kind = 'Pdd' AND top_seller_nick = :nick")).Bind(":nick", PddShop).Open();
        for (; !q.Eof(); q.Next())
            ++stored[q.FieldByName(QStringLiteral("top_tid")).AsString()];
    }
    EXPECT_EQ(QSet<QString>(stored.keyBegin(), stored.keyEnd()), paid) << log.right(4000).toStdString();
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString();
    EXPECT_FALSE(ReportedItems(QStringLiteral("pdd-download"), QStringLiteral("mmLogs")).filter(QStringLiteral("任务完成")).isEmpty());

    // Listed on the to-print page.
    QFile toPrint(QDir(DataDir()).filePath(QStringLiteral("pdd-to-print.json")));
    ASSERT_TRUE(toPrint.open(QIODevice::ReadOnly));
    const TJson rows = TJson::Parse(toPrint.readAll())[QStringLiteral("rows")];
    QStringList listed;
    for (int i = 0; i < rows.Count(); ++i) {
        listed << rows[i].ValueByName(QStringLiteral("top_tid"));
        EXPECT_EQ(rows[i].ValueByName(QStringLiteral("top_shop_kind")), QStringLiteral("Pdd"));
    }
    EXPECT_EQ(QSet<QString>(listed.cbegin(), listed.cend()), paid);

    // The corrected receiver reached Pinduoduo with the area ids.
    const QList<TSimRequest> updates = FSim.RequestsFor(QStringLiteral("PddOrderUpdateAddress"));
    ASSERT_EQ(updates.size(), 1) << log.right(4000).toStdString();
    EXPECT_EQ(updates[0].Param(QStringLiteral("orderSn")), corrected);
    EXPECT_TRUE(updates[0].Param(QStringLiteral("address")).endsWith(QStringLiteral("文二路8号"))) << updates[0].params.ToString().toStdString();
    EXPECT_GT(updates[0].params.IntByName("provinceId"), 0);
    EXPECT_GT(updates[0].params.IntByName("townId"), 0);
    {
        TAqApi q(*db);
        // The order as Pinduoduo gives it back: the new address in its cipher and its mask.
        q.SetSql(QStringLiteral("SELECT top_masked_recv_addr, top_receiver_address FROM top_trade WHERE top_tid = :tid"))
            .Bind(":tid", corrected)
            .Open();
        ASSERT_FALSE(q.Eof());
        EXPECT_EQ(q.FieldByName(QStringLiteral("top_masked_recv_addr")).AsString(), QStringLiteral("文二路*号"));
        EXPECT_TRUE(q.FieldByName(QStringLiteral("top_receiver_address")).AsString().startsWith(u'~'));
    }

    // Numbered, printed and shipped in batch mode: each order sent to Pinduoduo once, with its waybill and
    // YTO's Pinduoduo id.
    EXPECT_TRUE(log.contains(QStringLiteral("批量发货：成功 %1 单，失败 0 单").arg(paid.size()))) << log.right(4000).toStdString();
    QHash<QString, QStringList> sent;
    FSim.WithState([&](TSimState &state) {
        const TJson &sends = state.data["pinduoduo"]["shops"][QString::number(SimAccounts::FirstAuthorisedShopId)]["sends"];
        for (int i = 0; i < sends.Count(); ++i) {
            sent[sends[i].ValueByName("orderSn")] << sends[i].ValueByName("trackingNumber");
            EXPECT_EQ(sends[i].IntByName("logisticsId"), 85);
            EXPECT_EQ(sends[i].ValueByName("redeliveryType"), QStringLiteral("1"));
        }
    });
    EXPECT_EQ(QSet<QString>(sent.keyBegin(), sent.keyEnd()), paid);
    for (const QString &sn : paid) {
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT top_out_sid, top_status, top_print_logistics_status FROM top_trade WHERE top_tid = :tid")).Bind(":tid", sn).Open();
        ASSERT_FALSE(q.Eof());
        const QString waybill = q.FieldByName(QStringLiteral("top_out_sid")).AsString();
        EXPECT_TRUE(waybill.startsWith(QStringLiteral("YT9"))) << sn.toStdString();
        EXPECT_EQ(sent.value(sn), QStringList{waybill}) << sn.toStdString();
        EXPECT_EQ(q.FieldByName(QStringLiteral("top_status")).AsString(), QStringLiteral("WAIT_BUYER_CONFIRM_GOODS")) << sn.toStdString();
        EXPECT_EQ(q.FieldByName(QStringLiteral("top_print_logistics_status")).AsString(), QStringLiteral("1")) << sn.toStdString();
    }
}
