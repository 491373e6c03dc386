// The authorisation wizard against vendor-sim on both backends: login pages only from the vendor's hosts,
// opened through the hook (never a browser here) or copied; a confirmation before the seller logged in
// raised as the gateway's error with the buttons restored; a confirmation that binds a new Taobao shop,
// loads it through the renewed session, refreshes it and hands its data to the editor, with the signals of
// the Part and no token in the log or on screen; a renewal that names another shop refused; an offline
// shop with only a name; a second click while a confirmation runs ignored.
#include "accounts/apps_add_edt_controller.h"
#include "adapters/taobao/taobao_platform_service.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_service.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "shop_windows_test.h"
#include "support/test_env.h"
#include "support/wait_until.h"
#include "vendor_sim/account_admin_methods.h"

#include <QDir>
#include <QFile>

namespace {

const QString Taobao = QStringLiteral("淘宝、天猫、供销");
const QString NewShop = QStringLiteral("新授权的店");

struct TUrlCase {
    const char *name;
    const char *url;
    const char *allowedHosts;  // the setting; empty: the gateway's domain (velmora.test)
    bool allowed;
};

const TUrlCase kUrls[] = {
    {"VendorHttps", "https://auth.velmora.test/authorize?state=1", "", true},
    {"VendorHttp", "http://velmora.test/authorize", "", true},
    {"OtherHost", "https://auth.evil.test/authorize", "", false},
    {"LookAlike", "https://velmora.test.evil.test/authorize", "", false},
    {"SuffixNoDot", "https://notvelmora.test/authorize", "", false},
    {"FileScheme", "file:///etc/passwd", "", false},
    {"Javascript", "javascript:alert(1)", "", false},
    {"UserInfo", "https://velmora.test@evil.test/", "", false},
    {"Empty", "", "", false},
    {"SettingNamesHost", "https://oauth.taobao.com/authorize", "taobao.com, velmora.test", true},
    {"SettingReplacesDefault", "https://auth.velmora.test/authorize", "taobao.com", false},
};

class AllowedUrlTest : public testing::TestWithParam<TUrlCase> {};

TEST_P(AllowedUrlTest, OnlyWebPagesOfTheAllowedHostsAreOpened)
{
    TVlmHelper::DestroyCurrent();
    TVlmHelper::GetCurrent().SetConfig(TGatewayConfig::ForSimulator(1));
    TLocalSettings settings(QDir(TTestEnv::DataDir()).filePath(QStringLiteral("allowed.settings")));
    settings.SetByPath(TAppsAddEdtController::AllowedHostsSetting, TJson(QString::fromUtf8(GetParam().allowedHosts)));
    EXPECT_EQ(TAppsAddEdtController::IsAllowedUrl(QString::fromUtf8(GetParam().url), &settings), GetParam().allowed);
    TVlmHelper::DestroyCurrent();
}

INSTANTIATE_TEST_SUITE_P(Table, AllowedUrlTest, testing::ValuesIn(kUrls),
                         [](const testing::TestParamInfo<TUrlCase> &i) { return std::string(i.param.name); });

class AppsAddEdtTest : public ShopWindowsTest {
protected:
    void SetUp() override
    {
        ShopWindowsTest::SetUp();
        if (IsSkipped())
            return;
        wizard = std::make_unique<TAppsAddEdtController>(prompts);
        TAppsAddEdtController::THooks &hooks = wizard->Hooks();
        hooks.openUrl = [this](const QString &url) {
            opened << url;
            return true;
        };
        hooks.showEditor = [this](const QString &sellerId, const TShopEditorFields &fields) {
            editorSellerId = sellerId;
            editor = fields;
            ++editors;
            return true;
        };
        hooks.close = [this](bool accepted) { closed << accepted; };
        hooks.wait = [this](int) {
            ++waits;
            if (onWait)
                onWait();
        };
        hooks.listedShop = [this] { return listed; };
        for (const char *signal : {"Shop.License.Done", "Order.Poll.Start", "Shop.Changed"})
            Workers().Wait(QString::fromLatin1(signal), [this, signal](TJob &) { raised << QString::fromLatin1(signal); }, this, true);
    }
    void TearDown() override
    {
        Workers().Clear(this);
        wizard.reset();
        ShopWindowsTest::TearDown();
    }
    QString LogFile() const
    {
        TLog::Flush();
        QFile file(QDir(TTestEnv::DataDir()).filePath(QStringLiteral("Logs/velmora.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    std::unique_ptr<TAppsAddEdtController> wizard;
    QStringList opened, raised;
    QList<bool> closed;
    QString editorSellerId;
    TShopEditorFields editor;
    int editors = 0, waits = 0;
    std::function<void()> onWait;
    TAppsAddEdtController::TListedShop listed;
};

TEST_P(AppsAddEdtTest, ANewShopIsBoundLoadedRefreshedAndHandedToTheEditorWithoutShowingItsToken)
{
    wizard->Show();
    EXPECT_EQ(wizard->KindText(), "");
    wizard->OpenLoginPage();
    EXPECT_EQ(prompts.informed.last(), "店铺授权|请选择店铺类型");
    wizard->DropDown();
    EXPECT_TRUE(wizard->KindItems().contains(Taobao));
    EXPECT_TRUE(wizard->KindItems().contains(QStringLiteral("无网店线下使用")));
    wizard->ChooseKind(QStringLiteral("  ") + Taobao + QStringLiteral(" "));
    EXPECT_EQ(wizard->KindText(), Taobao);
    EXPECT_TRUE(wizard->ConfirmEnabled());

    wizard->OpenLoginPage();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].startsWith("https://auth.velmora.test/authorize?shopType=taobao")) << opened[0].toStdString();
    EXPECT_FALSE(wizard->ProLoginSui().isEmpty());
    EXPECT_TRUE(opened[0].contains(wizard->ProLoginSui()));
    EXPECT_TRUE(wizard->OpenEnabled());
    EXPECT_FALSE(wizard->OpenLoading());
    EXPECT_EQ(wizard->LogLines(), QStringList{"第③步----------打开授权登录网页成功.....\r\n"});

    // Confirmed before the seller logged in: the gateway's refusal, the buttons back, the wizard open.
    try {
        wizard->Confirm();
        ADD_FAILURE() << "no error";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), 104);
        EXPECT_EQ(e.Message(), "授权尚未完成");
    }
    EXPECT_FALSE(wizard->ConfirmLoading());
    EXPECT_FALSE(wizard->ConfirmEnabled());
    EXPECT_TRUE(closed.isEmpty());
    EXPECT_TRUE(raised.isEmpty());

    // The seller logs into the new shop on the page; the login page is opened again, then confirmed.
    wizard->OpenLoginPage();
    LogIntoShop(NewShop);
    // A second click while the confirmation waits to refresh the shop does nothing.
    onWait = [this] { wizard->Confirm(); };
    wizard->Confirm();
    EXPECT_EQ(sim.CountFor("AuthorizeConfirm"), 2);
    ASSERT_TRUE(WaitUntil([&] { return raised.size() == 2; }));
    EXPECT_EQ(raised, (QStringList{"Shop.License.Done", "Order.Poll.Start"}));
    // Loaded by the renewed session, refreshed once after one wait.
    const IShopItemPtr shop = TTaobaoShopPlatformService::Instance()->GetShopService()->ByPlatformAccount(NewShop);
    ASSERT_TRUE(shop);
    EXPECT_EQ(shop->GetId(), SimAccounts::FirstAuthorisedShopId);
    EXPECT_EQ(waits, 1);
    EXPECT_GE(sim.CountFor("TaobaoShopSellerGet"), 1);
    ASSERT_EQ(editors, 1);
    EXPECT_EQ(editor.SellerNick, NewShop);
    EXPECT_EQ(editor.ShopKind, Taobao);
    EXPECT_EQ(editor.ShopName, NewShop);
    EXPECT_EQ(editor.Province, "浙江省");
    EXPECT_EQ(editor.City, "杭州市");
    EXPECT_EQ(editor.District, "西湖区");
    EXPECT_EQ(editor.SellerMobile, "13900001111");
    EXPECT_EQ(editor.SellerName, "王店长");
    EXPECT_EQ(editorSellerId, QString::number(2200000000LL + SimAccounts::FirstAuthorisedShopId));
    EXPECT_EQ(closed, QList<bool>{true});
    EXPECT_EQ(wizard->LogLines().last(), "第④步----------确认授权成功.....\r\n");

    // The shop's token went nowhere to be read.
    const QString token = shop->GetAccessToken();
    ASSERT_TRUE(token.startsWith("shop-token-"));
    EXPECT_FALSE(LogFile().contains(token));
    EXPECT_FALSE(wizard->LogLines().join(QString()).contains(token));
    for (const QStringList *shown : {&prompts.informed, &prompts.errors, &prompts.copied})
        EXPECT_FALSE(shown->join(QString()).contains(token));
}

TEST_P(AppsAddEdtTest, ALoginPageOfAnotherHostIsNeitherOpenedNorCopied)
{
    sim.ReplaceMethod("oauth-v6", "AuthorizeLoginUrlGet", TSimAuth::Session, [](TSimContext &) {
        TJson data = TJson::Object();
        data.Add("loginUrl", "https://phish.example/authorize?state=x");
        return SimOk(data);
    });
    wizard->Show();
    wizard->ChooseKind(Taobao);
    EXPECT_THROW(wizard->OpenLoginPage(), EShopException);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_THROW(wizard->CopyLink(), EShopException);
    EXPECT_TRUE(prompts.copied.isEmpty());
    EXPECT_FALSE(wizard->HasLoginPage());
    EXPECT_TRUE(wizard->OpenEnabled());
}

TEST_P(AppsAddEdtTest, TheLinkLabelObtainsAPageWhenNoneIsKeptAndABrowserThatFailsGetsTheClipboard)
{
    wizard->Hooks().openUrl = [](const QString &) { return false; };
    wizard->Show();
    wizard->ChooseKind(Taobao);
    wizard->CopyLink();
    EXPECT_EQ(sim.CountFor("AuthorizeLoginUrlGet"), 1);
    ASSERT_EQ(prompts.copied.size(), 2);  // the browser failed, then the label's own copy
    EXPECT_TRUE(prompts.copied[1].startsWith("https://auth.velmora.test/"));
    EXPECT_EQ(prompts.informed.last(), "店铺授权|复制授权链接成功，请粘贴到浏览器地址栏里访问，然后登录店铺进行授权.");
    // A new kind drops the page.
    wizard->ChooseKind(Taobao);
    EXPECT_FALSE(wizard->HasLoginPage());
}

TEST_P(AppsAddEdtTest, ARenewalOfTheListedShopAnnouncesItAndAnotherShopIsRefused)
{
    listed = {QStringLiteral("Top"), QString::fromUtf8("velmora旗舰店")};
    wizard->SetMyDoType(TDoTypeEnum::IsEdtBtn);
    wizard->Show();
    EXPECT_EQ(wizard->KindItems(), QStringList{Taobao});
    EXPECT_EQ(wizard->KindText(), Taobao);
    wizard->DropDown();
    EXPECT_EQ(wizard->KindItems(), QStringList{Taobao});

    // The seller logged into another shop on the page.
    wizard->OpenLoginPage();
    LogIntoShop(NewShop);
    wizard->Confirm();
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_EQ(prompts.errors[0], "授权失败|授权失败，检测到您刚才授权登录的店铺和软件当前的店铺不一致！\r\n请在网页里登录店铺【velmora旗舰店】再来授权！");
    EXPECT_EQ(editors, 0);

    // The listed shop itself: renewed, announced.
    wizard->Show();
    wizard->OpenLoginPage();
    LogIntoShop(QString::fromUtf8("velmora旗舰店"));
    wizard->Confirm();
    EXPECT_EQ(prompts.errors.size(), 1);
    ASSERT_TRUE(WaitUntil([&] { return raised.contains("Shop.Changed"); }));
    EXPECT_EQ(editors, 0);
    EXPECT_EQ(closed, (QList<bool>{true, true}));
}

TEST_P(AppsAddEdtTest, AnOfflineShopNeedsOnlyANameAndNoGateway)
{
    wizard->Show();
    sim.ClearRequests();
    wizard->ChooseKind(QStringLiteral("无网店线下使用"));
    // Cancelled: the wizard stays.
    EXPECT_EQ(prompts.inputs.last(), "线下使用|输入店铺名: |");
    EXPECT_EQ(editors, 0);
    EXPECT_TRUE(closed.isEmpty());
    prompts.inputAnswers = {QStringLiteral(" 门店一 ")};
    wizard->ChooseKind(QStringLiteral("无网店线下使用"));
    ASSERT_EQ(editors, 1);
    EXPECT_EQ(editor.SellerNick, "门店一");
    EXPECT_EQ(editor.ShopKind, "无网店线下使用");
    EXPECT_EQ(closed, QList<bool>{true});
    EXPECT_TRUE(sim.Requests().isEmpty());
}

VELMORA_DB_TEST_SUITE(AppsAddEdtTest);

} // namespace
