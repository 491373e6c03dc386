// A seller's Pinduoduo shop in the running program, from nothing: the shop is authorised in the wizard
// "店铺授权" against vendor-sim, its seller data (as Pinduoduo gives them) saved in the shop editor, and the
// shop list shows it running ("正常运行"), without a token in the log. Then its day: the paid orders are
// downloaded from the console's Pinduoduo entry, listed on the to-print page, one receiver is corrected in
// the order editor and pushed to Pinduoduo, the paper waybills are numbered and printed, and the orders are
// shipped in batch mode, each sent to Pinduoduo once. And the marketplace's risk check before a receiver
// is decrypted, passed (and first refused) in its page in the real web engine on a virtual X server.
#include "pdd_program_steps.h"
#include "program_test.h"
#include "virtual_display.h"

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
const char *const PddLibraryTemplate = R"(
    {"do":"command","name":"sbSetup","async":true},
    {"do":"wait","widget":"Right_pgc"},
    {"do":"item","widget":"TemplateTree","text":"快递单模板"},
    {"do":"click","widget":"btnWaybillAdd","async":true},
    {"do":"wait","widget":"lblCount","contains":"个模板"},
    {"do":"type","widget":"edtKeyword","text":"圆通普通"},
    {"do":"dblclick","widget":"lvTemplates","row":0},
    {"do":"close","widget":"lvTemplates"},
    {"do":"wait","widget":"LogisticsCompanyShowDbgEh","contains":"圆通普通面单"},
    {"do":"close","widget":"Right_pgc"},)";

// The paid orders downloaded from the console's Pinduoduo entry and listed on the to-print page.
const char *const DownloadPddOrders = R"(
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
    {"do":"report","file":"%DIR%/pdd-to-print.json","columns":["top_tid","top_shop_kind"]})";

const char *const CorrectPrintAndShip = R"(,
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
    // The orders of the authorised mall that the download brings: paid, not refunded, not held by
    // Pinduoduo's risk control.
    static QStringList PaidOrders(const TSimState &state)
    {
        QStringList paid;
        for (const QString &sn : TSimPddOrders::OrderSns(state, SimAccounts::FirstAuthorisedShopId)) {
            const TJson order = TSimPddOrders::Order(state, sn, SimAccounts::FirstAuthorisedShopId);
            if (order.IntByName("order_status") == 1 && order.IntByName("refund_status") == 1 && order.IntByName("risk_control_status") == 0)
                paid << sn;
        }
        return paid;
    }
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
        for (const QString &sn : PaidOrders(state)) {
            paid.insert(sn);
            // The receiver corrected: one in a province with cities of its own, whose names the area
            // library and Pinduoduo's area list share.
            static const QStringList municipalities{"上海市", "北京市", "天津市", "重庆市"};
            const TJson order = TSimPddOrders::Order(state, sn, SimAccounts::FirstAuthorisedShopId);
            if (corrected.isEmpty() && !municipalities.contains(order.ValueByName("province")))
                corrected = sn;
        }
    });
    ASSERT_GE(paid.size(), 5);
    QString steps = QString::fromUtf8(AuthorisePddShop);
    steps.chop(steps.size() - steps.lastIndexOf(u']'));
    steps += QStringLiteral(",") + QString::fromUtf8(PddLibraryTemplate) + QString::fromUtf8(DownloadPddOrders) +
             QString::fromUtf8(CorrectPrintAndShip);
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

// The seller opens a downloaded order and asks for its receiver's name; Pinduoduo wants its risk check
// first, and its page opens in the program's web engine. Closed without passing, the editor keeps the
// masked name and says why; asked again and passed in the page, the marketplace confirms it to the
// vendor's server, the window closes itself and the name shows in plain text.
const char *const RiskCheckInTheEditor = R"(,
    {"do":"dblclick","widget":"WeiTradeShowDbg","column":"top_tid","value":"%ORDER%","async":true},
    {"do":"wait","widget":"pbDecryptRecvName","enabled":true},
    {"do":"wait","widget":"ReceiverName_edt","contains":"*"},
    {"do":"click","widget":"pbDecryptRecvName","async":true},
    {"do":"page","widget":"wbVerification","contains":"我不是机器人","timeoutMs":60000},
    {"do":"screenshot","file":"%DIR%/pdd-risk-check.png"},
    {"do":"close","widget":"wbVerification"},
    {"do":"wait","widget":"mmErrors","contains":"解密风控验证失败","timeoutMs":30000},
    {"do":"screenshot","file":"%DIR%/pdd-risk-refused.png"},
    {"do":"click","widget":"pbOk"},
    {"do":"report","file":"%DIR%/refused.json","columns":[],"widgets":["ReceiverName_edt"]},
    {"do":"click","widget":"pbDecryptRecvName","async":true},
    {"do":"page","widget":"wbVerification","contains":"我不是机器人","click":"我不是机器人","timeoutMs":60000},
    {"do":"wait","widget":"ReceiverName_edt","contains":"%NAME%","timeoutMs":30000},
    {"do":"screenshot","file":"%DIR%/pdd-risk-passed.png"},
    {"do":"report","file":"%DIR%/passed.json","columns":[],"widgets":["ReceiverName_edt"]}
])";

TEST_F(PddProgramTest, ARiskCheckOpensInTheWebEngineAndOnlyAConfirmedPassDecryptsTheReceiver)
{
    // The marketplace's page draws only on a real display: the run gets a virtual X server of its own.
    TVirtualDisplay display;
    if (!display.Start(1280, 800))
        GTEST_SKIP() << "the verification page needs Xvfb";
    FEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    FEnvironment.insert(QStringLiteral("DISPLAY"), display.Name());
    // The marketplace's verification page is the simulator's, on its own port.
    FEnvironment.insert(QStringLiteral("VELMORA_PDDROBOTCHECKPAGE"),
                        QStringLiteral("http://127.0.0.1:%1/service-market/are-you-robot").arg(FPort));
    QString order;
    TJson receiver;
    qsizetype paid = 0;
    FSim.WithState([&](TSimState &state) {
        SimAuthorizeNextLogin(state, PddShop, 30LL * 86400);
        SimPddAddShop(state, SimAccounts::FirstAuthorisedShopId, PddShop);
        const QStringList sns = PaidOrders(state);
        paid = sns.size();
        order = sns.value(0);
        receiver = TSimPddOrders::PlainReceiver(state, order, SimAccounts::FirstAuthorisedShopId);
        // Every decryption asks for the check until one passed.
        state.data.ForcePath(QStringLiteral("pinduoduo")).Set("riskChecks", -1);
    });
    ASSERT_FALSE(order.isEmpty());
    const QString name = receiver.ValueByName("name");
    ASSERT_FALSE(name.isEmpty());
    QString steps = QString::fromUtf8(AuthorisePddShop);
    steps.chop(steps.size() - steps.lastIndexOf(u']'));
    steps += QStringLiteral(",") + QString::fromUtf8(DownloadPddOrders) + QString::fromUtf8(RiskCheckInTheEditor);
    steps.replace(QStringLiteral("%PAID%"), QString::number(paid));
    steps.replace(QStringLiteral("%ORDER%"), order);
    steps.replace(QStringLiteral("%NAME%"), name);
    const TProgramRun run = Drive(steps, {}, 240000);
    KeepPictures();
    ASSERT_TRUE(run.finished) << Log().right(8000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.standardError.right(4000).toStdString() << Log().right(4000).toStdString();

    // Refused: the name stays masked.
    const QStringList refused = ReportedItems(QStringLiteral("refused"), QStringLiteral("ReceiverName_edt"));
    ASSERT_EQ(refused.size(), 1);
    EXPECT_TRUE(refused[0].contains(u'*')) << refused[0].toStdString();
    EXPECT_NE(refused[0], name);
    EXPECT_EQ(ReportedItems(QStringLiteral("passed"), QStringLiteral("ReceiverName_edt")), QStringList{name});

    // The page was opened twice and passed once, in the engine; the marketplace decrypted the name once,
    // after its check had passed, with the token of that check.
    EXPECT_EQ(FSim.CountFor(QStringLiteral("service-market/are-you-robot")), 2);
    EXPECT_EQ(FSim.CountFor(QStringLiteral("service-market/are-you-robot/pass")), 1);
    const QList<TSimRequest> decrypts = FSim.RequestsFor(QStringLiteral("pdd/control/decrypt/v1/receiverName"));
    ASSERT_EQ(decrypts.size(), 3);
    EXPECT_TRUE(decrypts[0].Header("X-PDD-VerifyAuthToken").isEmpty());
    EXPECT_TRUE(decrypts[1].Header("X-PDD-VerifyAuthToken").isEmpty());
    EXPECT_FALSE(decrypts[2].Header("X-PDD-VerifyAuthToken").isEmpty());
    FSim.WithState([&](TSimState &state) {
        const TJson &list = state.data["pinduoduo"]["decrypts"];
        QStringList passed;
        for (int i = 0; i < list.Count(); ++i)
            if (list[i].BoolByName("passed"))
                passed << list[i].ValueByName("orderSn") + QStringLiteral(" ") + list[i].ValueByName("type");
        EXPECT_EQ(passed, QStringList{order + QStringLiteral(" receiver_name")});
    });
    EXPECT_TRUE(Log().contains(QStringLiteral("解密风控验证失败,解密前请先通过拼多多风控验证.")));
}
