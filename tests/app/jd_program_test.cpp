// A seller's JD shop in the running program, driven step by step against vendor-sim: "店铺授权" adds it
// through the wizard ("京东商城", the marketplace's login page, the confirmation), the editor shows the
// seller JD gave with the JD warehouses, and once saved the shop list shows it running ("正常运行");
// "单个设置京东快递签约编号" gives it its JD Express contract number.
#include "program_test.h"

#include "data/query/aq_api.h"
#include "vendor_sim/account_admin_methods.h"
#include "vendor_sim/jd_methods.h"

#include <QDir>
#include <QFile>

namespace {

const QString NewJdShop = QStringLiteral("velmora京东新店");

const char *const AuthoriseJdShop = R"([
    {"do":"command","name":"sbShopManager","async":true},
    {"do":"wait","widget":"AddShop_btn"},
    {"do":"click","widget":"AddShop_btn","async":true},
    {"do":"wait","widget":"btnOpenLogin"},
    {"do":"choose","widget":"cbbShopKind","text":"京东商城"},
    {"do":"click","widget":"btnOpenLogin"},
    {"do":"wait","widget":"mmLog","contains":"第③步"},
    {"do":"click","widget":"btnConfirm","async":true},
    {"do":"wait","widget":"TopSellerNick_edt","contains":"velmora京东新店"},
    {"do":"wait","widget":"TopSellerMobile_edt","contains":"138"},
    {"do":"choose","widget":"cbbDefaultHouse","text":"110008888|杭州一号仓"},
    {"do":"wait","widget":"cbbDefaultHouse","contains":"杭州一号仓"},
    {"do":"screenshot","file":"%DIR%/jd-editor.png"},
    {"do":"click","widget":"Save_btn"},
    {"do":"wait","widget":"ShopShow_grid","contains":"velmora京东新店 | 京东商城 | 正常运行"},
    {"do":"report","file":"%DIR%/authorised.json","columns":[],"widgets":["ShopShow_grid"]},
    {"do":"answer","match":"京东快递签约编号","text":"010K123456"},
    {"do":"click","widget":"JcodUid_btn"},
    {"do":"wait","widget":"ShopShow_grid","contains":"010K123456"},
    {"do":"screenshot","file":"%DIR%/jd-shops.png"},
    {"do":"report","file":"%DIR%/coded.json","columns":[],"widgets":["ShopShow_grid"]}
])";

class JdProgramTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The program trusts the simulator's voucher authority, as scripts/run has it do.
        const QString ca = QDir(DataDir()).filePath(QStringLiteral("jd-voucher-ca.pem"));
        QFile file(ca);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(SimJdVoucherCaPem());
        file.close();
        qputenv("VELMORA_JDVOUCHERCERTFILE", ca.toUtf8());
    }
    void TearDown() override
    {
        qunsetenv("VELMORA_JDVOUCHERCERTFILE");
        ProgramTest::TearDown();
    }
    QStringList Grid(const QString &name) const { return ReportedItems(name, QStringLiteral("ShopShow_grid")); }
};

TEST_F(JdProgramTest, AJdShopAddedThroughTheWizardAndTheEditorRunsAndTakesItsContractNumber)
{
    const TProgramRun first = Run();
    ASSERT_TRUE(first.finished) << first.standardError.toStdString();
    FSim.WithState([](TSimState &state) { SimAuthorizeNextLogin(state, NewJdShop, 3600); });

    const TProgramRun run = Drive(QString::fromUtf8(AuthoriseJdShop));
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.standardError.right(3000).toStdString();

    const QStringList authorised = Grid(QStringLiteral("authorised"));
    ASSERT_EQ(authorised.size(), 1) << authorised.join(u'\n').toStdString();
    EXPECT_TRUE(authorised[0].contains(NewJdShop + QStringLiteral(" | 京东商城 | 正常运行 | 20"))) << authorised[0].toStdString();
    // The seller data the editor saved, as JD's default return address gave it.
    EXPECT_TRUE(authorised[0].contains(QStringLiteral("京店长"))) << authorised[0].toStdString();
    EXPECT_TRUE(authorised[0].contains(QStringLiteral("138 0013 8000"))) << authorised[0].toStdString();
    EXPECT_TRUE(Grid(QStringLiteral("coded"))[0].contains(QStringLiteral("010K123456")));

    // The shop was read from JD through its own gateway, and its data set at the vendor's server.
    EXPECT_GE(FSim.CountFor(QStringLiteral("JingdongSellerVenderInfoGet")), 1);
    EXPECT_GE(FSim.CountFor(QStringLiteral("JingdongVenderShipaddressQuery")), 1);
    EXPECT_EQ(FSim.RequestsFor(QStringLiteral("ShopDataSet")).last().Param(QStringLiteral("contactMobile")), "138 0013 8000");
    const std::unique_ptr<TDbConnection> db = OpenDatabase();
    TAqApi q(*db);
    q.SetSql(QStringLiteral("SELECT top_jcod_uid FROM top_shop WHERE top_shop_kind = 'Jop' AND top_seller_nick = :nick"))
        .Bind(":nick", NewJdShop)
        .Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.Data().Field(0).AsString(), "010K123456");
}

} // namespace
