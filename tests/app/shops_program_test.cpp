// The seller's shops in the running program, driven step by step: the toolbar's "店铺授权" lists the
// shops with their states; a new Taobao shop authorised through the wizard against vendor-sim is saved in
// the editor, runs ("正常运行"), is moved before the first shop and is downloaded by the console without a
// restart; after a restart, with the server's clock past its token's end, the list (from the settings
// centre's "店铺接口授权") shows it "安全验证过期" and the polling order still stands; a delete the server refuses (the shop went to another account) keeps it.
#include "program_test.h"

#include "data/query/aq_api.h"
#include "vendor_sim/account_admin_methods.h"
#include "vendor_sim/login_methods.h"
#include "vendor_sim/taobao_methods.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

const QString NewShop = QStringLiteral("velmora新店");
const QString FirstShop = QString::fromUtf8(SimTaobao::Nick);
constexpr qint64 TokenLifetimeSeconds = 3600;

// Authorise, save, see it run, move it first, download every Taobao shop.
const char *const AuthoriseAndDownload = R"([
    {"do":"command","name":"sbShopManager","async":true},
    {"do":"wait","widget":"ShopShow_grid","contains":"正常运行"},
    {"do":"click","widget":"AddShop_btn","async":true},
    {"do":"wait","widget":"btnOpenLogin"},
    {"do":"choose","widget":"cbbShopKind","text":"淘宝、天猫、供销"},
    {"do":"click","widget":"btnOpenLogin"},
    {"do":"wait","widget":"mmLog","contains":"第③步"},
    {"do":"click","widget":"btnConfirm","async":true},
    {"do":"wait","widget":"TopSellerNick_edt","contains":"velmora新店"},
    {"do":"wait","widget":"TopSellerMobile_edt","contains":"139"},
    {"do":"click","widget":"Save_btn"},
    {"do":"wait","widget":"ShopShow_grid","contains":"velmora新店 | 淘宝、天猫、供销 | 正常运行"},
    {"do":"report","file":"%DIR%/authorised.json","columns":[],"widgets":["ShopShow_grid"]},
    {"do":"cell","widget":"ShopShow_grid","row":1,"column":1},
    {"do":"click","widget":"pbMoveUp"},
    {"do":"wait","widget":"ShopShow_grid","contains":"velmora新店 | 淘宝、天猫、供销 | 正常运行 | "},
    {"do":"report","file":"%DIR%/moved.json","columns":[],"widgets":["ShopShow_grid"]},
    {"do":"close","widget":"ShopShow_grid"},
    {"do":"command","name":"sbDownOrders"},
    {"do":"choose","widget":"TopSellerNick_ccb","text":"一键下载所有淘宝店铺"},
    {"do":"choose","widget":"cbxTimeTypes","text":"最近 72 小时"},
    {"do":"choose","widget":"TopStatus_cbb","text":"全部交易状态订单"},
    {"do":"click","widget":"StartXiaZai_btn","async":true},
    {"do":"wait","widget":"mmLogs","contains":"共成功下载","timeoutMs":300000},
    {"do":"wait","widget":"StartXiaZai_btn","enabled":true,"timeoutMs":300000}
])";

// After the restart, the list opened from the settings centre: the states and the order, then the refused
// delete of the seeded shop.
const char *const AfterRestart = R"([
    {"do":"command","name":"sbSetup","async":true},
    {"do":"wait","widget":"Right_pgc"},
    {"do":"item","widget":"ShopTree","text":"店铺接口授权","async":true},
    {"do":"wait","widget":"ShopShow_grid","contains":"安全验证过期"},
    {"do":"wait","widget":"ShopShow_grid","contains":"正常运行"},
    {"do":"report","file":"%DIR%/restarted.json","columns":[],"widgets":["ShopShow_grid"]},
    {"do":"wait","file":"%DIR%/taken-over"},
    {"do":"cell","widget":"ShopShow_grid","row":1,"column":1},
    {"do":"answer","match":"是否确定删除此店铺","text":"是"},
    {"do":"click","widget":"DeleteShop_btn"},
    {"do":"report","file":"%DIR%/refused.json","columns":[],"widgets":["ShopShow_grid"]}
])";

class ShopsProgramTest : public ProgramTest {
protected:
    QStringList Grid(const QString &name) const
    {
        const QStringList rows = ReportedItems(name, QStringLiteral("ShopShow_grid"));
        EXPECT_FALSE(rows.isEmpty()) << name.toStdString();
        return rows;
    }
    int Count(const QString &sql) const
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(sql).Open();
        return q.Data().Field(0).AsInteger();
    }
    QStringList PollOrder() const
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT top_seller_nick FROM top_shop ORDER BY top_poll_order")).Open();
        QStringList nicks;
        for (; !q.Eof(); q.Next())
            nicks << q.Data().Field(0).AsString();
        return nicks;
    }
};

TEST_F(ShopsProgramTest, AShopAuthorisedInTheWizardRunsIsDownloadedExpiresAndKeepsItsPlaceAndARefusedDeleteKeepsAShop)
{
    // A first start builds the database; the seller's seeded Taobao shop is in it.
    const TProgramRun first = Run();
    ASSERT_TRUE(first.finished) << first.standardError.toStdString();
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name,top_poll_order) "
                                "values ('Top',:nick,:nick,1)"))
            .Bind(":nick", FirstShop)
            .ExecSql();
    }
    // The seller will log into the new shop on the login page the wizard gets; the seeded shop's orders are
    // of the last day as well.
    FSim.WithState([](TSimState &state) {
        SimAuthorizeNextLogin(state, NewShop, TokenLifetimeSeconds);
        state.data.ForcePath(QStringLiteral("taobao")).ForcePath(QStringLiteral("shops"))
            .ForcePath(QString::number(SimTaobao::ShopId)).ForcePath(QStringLiteral("orders"))
            .Set("start", state.Now().addSecs(-86400).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    });

    const TProgramRun run = Drive(QString::fromUtf8(AuthoriseAndDownload));
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(8000).toStdString();

    const QStringList authorised = Grid(QStringLiteral("authorised"));
    ASSERT_EQ(authorised.size(), 2) << authorised.join(u'\n').toStdString();
    EXPECT_TRUE(authorised[0].startsWith(QStringLiteral(" | ") + FirstShop + QStringLiteral(" | 淘宝、天猫、供销 | 正常运行 | 2099-12-31 23:59:59")))
        << authorised[0].toStdString();
    // The new shop: its token's end, the seller data the editor saved (as Taobao gave it).
    EXPECT_TRUE(authorised[1].contains(NewShop + QStringLiteral(" | 淘宝、天猫、供销 | 正常运行 | 20"))) << authorised[1].toStdString();
    EXPECT_TRUE(authorised[1].contains(QStringLiteral("王店长 | 0571-88886666 | 13900001111 | 浙江省 | 杭州市 | 西湖区")))
        << authorised[1].toStdString();
    const QStringList moved = Grid(QStringLiteral("moved"));
    ASSERT_EQ(moved.size(), 2);
    EXPECT_TRUE(moved[0].contains(NewShop)) << moved[0].toStdString();
    EXPECT_EQ(PollOrder(), (QStringList{NewShop, FirstShop}));

    // Bound to the account at the server with its sender data; no token in the log.
    const QList<TSimRequest> confirms = FSim.RequestsFor(QStringLiteral("AuthorizeConfirm"));
    ASSERT_EQ(confirms.size(), 1);
    const TSimRequest set = FSim.RequestsFor(QStringLiteral("ShopDataSet")).last();
    EXPECT_EQ(set.params["shopId"].AsInt64(), SimAccounts::FirstAuthorisedShopId);
    EXPECT_EQ(set.Param(QStringLiteral("contactMobile")), "13900001111");
    QString token;
    FSim.WithState([&](TSimState &state) {
        token = state.data["login"]["shopTokens"].ValueByName(QString::number(SimAccounts::FirstAuthorisedShopId));
    });
    ASSERT_FALSE(token.isEmpty());
    EXPECT_FALSE(Log().contains(token));
    EXPECT_FALSE(run.standardOutput.contains(token));

    // The console's run downloaded the new shop's orders, after the shop moved first.
    EXPECT_GT(Count(QStringLiteral("select count(*) from top_trade where top_seller_nick = '%1'").arg(NewShop)), 0);
    EXPECT_GT(Count(QStringLiteral("select count(*) from top_trade where top_seller_nick = '%1'").arg(FirstShop)), 0);
    const QString log = Log();
    const qsizetype newAt = log.indexOf(QStringLiteral("开始下载 (%1) 店铺订单").arg(NewShop));
    const qsizetype firstAt = log.indexOf(QStringLiteral("开始下载 (%1) 店铺订单").arg(FirstShop));
    ASSERT_GE(newAt, 0);
    ASSERT_GE(firstAt, 0);
    EXPECT_LT(newAt, firstAt) << "the shops are downloaded in their polling order";

    // Two hours later on the server's clock the new shop's token has run out; the program starts again.
    FSim.WithState([](TSimState &state) { state.clockOffsetSeconds = 2 * TokenLifetimeSeconds; });
    TJson system = TJson::Object();
    system.Add(QStringLiteral("System"), TJson::Parse(QByteArray(R"({"SyncTime":false})")));
    WriteSettings(system);
    // While the shop list is open the seeded shop goes to another account at the server.
    const QString waiting = QDir(DataDir()).filePath(QStringLiteral("taken-over.waiting"));
    std::atomic<bool> done{false};
    std::thread partner([&] {
        QElapsedTimer timer;
        timer.start();
        while (!done && !QFile::exists(waiting) && timer.elapsed() < 300000)
            QThread::msleep(20);
        FSim.WithState([](TSimState &state) {
            TJson &shops = state.data.ForcePath(QStringLiteral("login.shops"));
            TJson &mine = shops.ForcePath(QString::fromUtf8(SimLogin::MainUser));
            for (int i = 0; i < mine.Count(); ++i)
                if (mine[i].IntByName("shopId") == SimTaobao::ShopId) {
                    shops.ForcePath(QStringLiteral("other-seller")).Add(mine[i]);
                    mine.RemoveAt(i);
                    break;
                }
        });
        QFile file(QDir(DataDir()).filePath(QStringLiteral("taken-over")));
        if (file.open(QIODevice::WriteOnly))
            file.close();
    });
    const TProgramRun restarted = Drive(QString::fromUtf8(AfterRestart));
    done = true;
    partner.join();
    ASSERT_TRUE(restarted.finished) << restarted.standardError.toStdString();
    ASSERT_EQ(restarted.exitCode, 0) << Log().right(8000).toStdString();

    const QStringList after = Grid(QStringLiteral("restarted"));
    ASSERT_EQ(after.size(), 2);
    EXPECT_TRUE(after[0].contains(NewShop + QStringLiteral(" | 淘宝、天猫、供销 | 安全验证过期，点此验证 |  | "))) << after[0].toStdString();
    EXPECT_TRUE(after[1].contains(FirstShop + QStringLiteral(" | 淘宝、天猫、供销 | 正常运行 | "))) << after[1].toStdString();

    // The server refused the delete: the shop stays in the list and the table.
    EXPECT_EQ(FSim.CountFor(QStringLiteral("UserShopDelete")), 1);
    EXPECT_TRUE(FSim.RequestsFor(QStringLiteral("UserShopDelete")).last().params["shopIds"][0].AsInt64() == SimTaobao::ShopId);
    EXPECT_EQ(Grid(QStringLiteral("refused")).size(), 2);
    EXPECT_EQ(PollOrder(), (QStringList{NewShop, FirstShop}));
    EXPECT_TRUE(Log().contains(QStringLiteral("不属于当前账号，不能删除"))) << Log().right(4000).toStdString();
}

} // namespace
