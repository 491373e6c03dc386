// A seller's Pinduoduo shop in the running program, from nothing: the shop is authorised in the wizard
// "店铺授权" against vendor-sim, its seller data (as Pinduoduo gives them) saved in the shop editor, and the
// shop list shows it running ("正常运行"), without a token in the log.
#include "program_test.h"

#include "data/query/aq_api.h"
#include "vendor_sim/account_admin_methods.h"
#include "vendor_sim/pdd_methods.h"

#include <QDir>
#include <QFile>

namespace {

const QString PddShop = QStringLiteral("velmora拼多多新店");

const char *const AuthorisePddShop = R"([
    {"do":"command","name":"sbShopManager","async":true},
    {"do":"wait","widget":"ShopShow_grid"},
    {"do":"click","widget":"AddShop_btn","async":true},
    {"do":"wait","widget":"btnOpenLogin"},
    {"do":"choose","widget":"cbbShopKind","text":"拼多多"},
    {"do":"click","widget":"btnOpenLogin"},
    {"do":"wait","widget":"mmLog","contains":"第③步"},
    {"do":"screenshot","file":"%DIR%/pdd-wizard.png"},
    {"do":"click","widget":"btnConfirm","async":true},
    {"do":"wait","widget":"TopSellerNick_edt","contains":"velmora拼多多新店"},
    {"do":"wait","widget":"TopSellerName_edt","contains":"王店长"},
    {"do":"screenshot","file":"%DIR%/pdd-editor.png"},
    {"do":"click","widget":"Save_btn"},
    {"do":"wait","widget":"ShopShow_grid","contains":"velmora拼多多新店 | 拼多多 | 正常运行"},
    {"do":"report","file":"%DIR%/authorised.json","columns":[],"widgets":["ShopShow_grid"]},
    {"do":"screenshot","file":"%DIR%/pdd-shops.png"},
    {"do":"close","widget":"ShopShow_grid"}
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
    QStringList Grid(const QString &name, const QString &widget) const
    {
        QFile file(QDir(DataDir()).filePath(name + QStringLiteral(".json")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        const TJson report = TJson::Parse(file.readAll());
        QStringList rows;
        const TJson &grid = report["widgets"][widget];
        for (int i = 0; i < grid.Count(); ++i)
            rows << grid[i].AsString();
        return rows;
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

    const QStringList rows = Grid(QStringLiteral("authorised"), QStringLiteral("ShopShow_grid"));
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
