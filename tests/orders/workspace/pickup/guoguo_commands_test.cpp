// The main window's GuoGuo pickup commands against vendor-sim on both backends: the send button's checks
// and the booking with the seller's choices, the cancel dialog's checks and the cancel with the reason the
// seller chose, a cancel Cainiao refuses told as refused, the order status, the panel's toggle and tab
// rule, the shop chooser's saved shop, and the panel's pages from the service's signals.
#include "data/table_api.h"
#include "guoguo_fixture.h"
#include "orders/workspace/pickup/guoguo_commands.h"
#include "ui/guoguo_page.h"
#include "orders/workspace/main/main_controller.h"
#include "platform/helpers/local_settings.h"
#include "runtime/workers.h"
#include "support/wait_until.h"
#include "vendor_sim/cainiao_pickup_methods.h"
#include "workspace_test_support.h"

#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

using namespace GuoGuoFixture;

// Drives the pickup commands through a real main controller and the base fixture's service, with a
// simulated vendor at the far end. A test acts by a direct call or by a signal, then reads the
// outcome back from the recorded prompts, the requests the simulator counted, the stored settings
// or the database. Sending, cancelling and previews finish after the call that starts them
// returns, so the tests wait on a visible effect before they check what follows from it.
class GuoGuoCommandsTest : public CainiaoGuoGuoFixture {
protected:
    void SetUp() override
    {
        CainiaoGuoGuoFixture::SetUp();
        // A skip or fatal assertion in the base SetUp leaves only that function, so it has to be
        // tested for here before anything is built on the base fixture.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(dir.isValid());
        TableApiSession::SetUserIdSource([] { return User; });
        settings = std::make_unique<TLocalSettings>(dir.filePath(QStringLiteral("config.settings")));
        settings->Load();
        main = std::make_unique<TMainController>(TMainServices{Dm(), *settings, nullptr, {QStringLiteral("velmora")}}, prompts);
        commands = std::make_unique<TGuoGuoCommands>(*main);
        // Stands in for the cancel dialog: it keeps the id and reasons it was given, so a test can
        // check them and pass the same list back to SubmitCancel.
        commands->Hooks().OpenCancelDialog = [this](const QString &id, const std::vector<TStringPair> &reasons) {
            dialogId = id;
            dialogReasons = reasons;
        };
        main->Signals().Listen(Workers());
        SetGuoGuoService(service);
    }
    void TearDown() override
    {
        // Reverse order of construction: the commands were built on the controller, and the
        // controller on the settings. TearDown also runs after a skipped SetUp, when these
        // pointers are still empty and reset does nothing.
        commands.reset();
        main.reset();
        settings.reset();
        // The source is set on the session class, not on this fixture, so it is taken out again
        // before the next test.
        TableApiSession::SetUserIdSource(nullptr);
        CainiaoGuoGuoFixture::TearDown();
    }
    bool Informed(const QString &text)
    {
        // Matches a whole message, not part of one, and looks at everything recorded so far: a
        // text told earlier in the test satisfies it at once.
        return WaitUntil([&] { return prompts.informs.contains(text); });
    }
    // Books the three selected orders; returns one of the GuoGuo order ids.
    QString Book()
    {
        SelectThreeOrders();
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. If the booking fails, the id comes back empty, which callers can check.
        EXPECT_TRUE(commands->Send({.Ads = true}));
        EXPECT_TRUE(WaitUntil([&] { return !commands->Sending(); }));
        return Value("SELECT order_id FROM top_guoguo ORDER BY top_guoguo_id").toString();
    }

    QTemporaryDir dir;
    std::unique_ptr<TLocalSettings> settings;
    TRecordingPrompts prompts;
    std::unique_ptr<TMainController> main;
    std::unique_ptr<TGuoGuoCommands> commands;
    QString dialogId;
    std::vector<TStringPair> dialogReasons;
};

TEST_P(GuoGuoCommandsTest, SendChecksTheBoxesAndBooksWithTheSellersChoices)
{
    SelectThreeOrders();
    // The agreement box is refused before any booking starts; each refusal adds one message, hence
    // index 0 here and 1 below.
    EXPECT_FALSE(commands->Send({.Ads = false}));
    EXPECT_EQ(prompts.informs.value(0), QStringLiteral("继续之前，必需接受菜鸟裹裹服务协议"));
    EXPECT_FALSE(commands->Send({.Ads = true, .Weight = QStringLiteral("两公斤")}));
    EXPECT_EQ(prompts.informs.value(1), QStringLiteral("打包重量不是有效的数值类型"));
    EXPECT_EQ(sim.CountFor("CainiaoPickupBusinessCallguoguo"), 0) << "nothing is booked on a refused check";

    // The weight is typed in full-width characters. It must reach the settings as 1.5 and the
    // request as 1500.
    ASSERT_TRUE(commands->Send({.Ads = true, .AutoSend = true, .Weight = QStringLiteral("１．５")}));
    ASSERT_TRUE(WaitUntil([&] { return !commands->Sending(); }));
    EXPECT_DOUBLE_EQ(service->GetSettings()->GetPackageWeight(), 1.5);
    EXPECT_TRUE(service->GetSettings()->GetSendAfterPrint());
    EXPECT_TRUE(service->GetSettings()->GetAcceptBenefits().isEmpty()) << "no ticked benefit: an empty list";
    EXPECT_TRUE(settings->BoolByPath(QStringLiteral("CaiNiaoGuoGuo.LicenseAccepted"), false));
    ASSERT_EQ(sim.CountFor("CainiaoPickupBusinessCallguoguo"), 1);
    const TSimRequest booking = sim.RequestsFor("CainiaoPickupBusinessCallguoguo").at(0);
    EXPECT_EQ(booking.params["guoGuoPackageInfo"][0].IntByName("weight"), 1500);
    // Three orders were selected but they make two parcels, and rows are counted by parcel.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_guoguo").toInt(), 2) << "one row per parcel";
    // The text is only part of the message, so the list is filtered by substring instead of using
    // Informed.
    ASSERT_TRUE(WaitUntil([&] { return !prompts.informs.filter(QStringLiteral("已预约 2 个包裹")).isEmpty(); }));

    // 1.239 kg is kept to the hundredth, cut off.
    ASSERT_TRUE(commands->Send({.Ads = true, .Weight = QStringLiteral("1.239")}));
    ASSERT_TRUE(WaitUntil([&] { return !commands->Sending(); }));
    // Rounding to the nearest hundredth would give 1.24.
    EXPECT_DOUBLE_EQ(service->GetSettings()->GetPackageWeight(), 1.23);
}

TEST_P(GuoGuoCommandsTest, AnUnsignedSellerIsOfferedTheContractAndNothingIsBooked)
{
    sim.WithState([](TSimState &state) { state.data.ForcePath("cainiaoPickup").Set("signed", false); });
    int asked = 0;
    commands->Hooks().AskSign = [&asked] {
        ++asked;
        // The seller turns the contract down.
        return false;
    };
    SelectThreeOrders();
    // Send still returns true: the missing contract comes up only after the start was accepted, so
    // the evidence is the single question and the absence of a booking call.
    ASSERT_TRUE(commands->Send({.Ads = true}));
    ASSERT_TRUE(WaitUntil([&] { return !commands->Sending(); }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(sim.CountFor("CainiaoPickupBusinessCallguoguo"), 0);
}

TEST_P(GuoGuoCommandsTest, CancelSendsTheReasonTheSellerChoseAndARefusalIsToldAsSuch)
{
    const QString id = Book();
    ASSERT_FALSE(id.isEmpty());
    // The pickup list's "取消订单" raises the signal; the dialog opens with the service's reasons.
    TJson params = TJson::Object();
    params.Add(QStringLiteral("orderId"), id);
    Workers().Signal(QStringLiteral("CaiNiaoGuoGuo.Order.Cancel"), params);
    ASSERT_TRUE(WaitUntil([&] { return !dialogReasons.empty(); }));
    EXPECT_EQ(dialogId, id);
    ASSERT_EQ(dialogReasons.size(), 3u);

    // Index -1 means no reason is selected. Both this and the malformed id below are turned away
    // before a request goes out.
    EXPECT_FALSE(commands->SubmitCancel(id, -1, dialogReasons));
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("请选择取消原因。"));
    EXPECT_FALSE(commands->SubmitCancel(id + QStringLiteral("x"), 1, dialogReasons));
    EXPECT_EQ(prompts.informs.last(), QStringLiteral("请输入有效的裹裹订单号"));
    EXPECT_EQ(sim.CountFor("CainiaoPickupBusinessOrderBatchcancel"), 0);

    // An id with blanks around it is the id; the second reason is the one chosen.
    ASSERT_TRUE(commands->SubmitCancel(QStringLiteral("  ") + id + QStringLiteral(" "), 1, dialogReasons));
    ASSERT_TRUE(Informed(QStringLiteral("订单取消完成")));
    const TJson request = sim.RequestsFor("CainiaoPickupBusinessOrderBatchcancel").at(0).params["cancelOrderRequestList"][0];
    EXPECT_EQ(request.ValueByName("tdOrderId"), id);
    // Index 1 must pick the code and the text of the same entry; the simulator's stored reason is
    // then compared with a literal, independent of the list.
    EXPECT_EQ(request.ValueByName("reasonCode"), dialogReasons[1].Key);
    EXPECT_EQ(request.ValueByName("reasonDesc"), dialogReasons[1].Value);
    QString recorded;
    sim.WithState([&](TSimState &state) {
        recorded = state.data["cainiaoPickup"]["orders"][id].ValueByName("cancelReasonDesc");
    });
    EXPECT_EQ(recorded, QString::fromUtf8("信息填写错误"));

    // Cancelling it again: Cainiao refuses, and the seller reads why instead of "done".
    ASSERT_TRUE(commands->SubmitCancel(id, 0, dialogReasons));
    ASSERT_TRUE(Informed(QStringLiteral("订单 %1 取消失败：订单已取消").arg(id)));
}

TEST_P(GuoGuoCommandsTest, TheOrderStatusIsToldInTheSellersWords)
{
    const QString id = Book();
    commands->ShowOrderStatus(id);
    EXPECT_TRUE(Informed(QStringLiteral("订单 %1 当前处于[待揽收]状态").arg(id)));
}

TEST_P(GuoGuoCommandsTest, ThePanelOpensOnTheToPrintPageOnlyAndRemembersItsState)
{
    // The hint is a Qt signal, not a prompt, so it needs a spy; its second argument is the text.
    QSignalSpy hints(commands.get(), &TGuoGuoCommands::BalloonHint);
    main->Tabs().SetActiveIndex(TMainTabs::AllIndex);
    commands->Toggle();
    EXPECT_FALSE(commands->ButtonSelected());
    EXPECT_FALSE(commands->PanelVisible());
    ASSERT_EQ(hints.count(), 1);
    EXPECT_EQ(hints[0][1].toString(), QStringLiteral("请切换到已付款未打印页使用菜鸟裹裹发货。"));

    main->Tabs().SetActiveIndex(TMainTabs::PrintIndex);
    commands->Toggle();
    EXPECT_TRUE(commands->ButtonSelected());
    EXPECT_TRUE(commands->PanelVisible());
    // The fallback is the opposite of what is expected, here false and after closing true, so a
    // value that was never stored fails the check.
    EXPECT_TRUE(settings->BoolByPath(QStringLiteral("CaiNiaoGuoGuo.Enabled"), false));
    EXPECT_TRUE(service->GetSettings()->GetEnabled()) << "the preview follows the selection";
    commands->ClosePanel();
    EXPECT_FALSE(commands->PanelVisible());
    EXPECT_FALSE(settings->BoolByPath(QStringLiteral("CaiNiaoGuoGuo.Enabled"), true));
}

TEST_P(GuoGuoCommandsTest, TheChooserSelectsTheSavedShopOnlyWhenItIsListed)
{
    // With no service set, one that appears later can only have come from the chooser.
    SetGuoGuoService(nullptr);
    settings->SetByPath(QStringLiteral("CaiNiaoGuoGuo.ServiceShop"), TJson(QStringLiteral("没有这个店")));
    commands->FillShops();
    ASSERT_EQ(commands->Shops().size(), 1u);
    EXPECT_EQ(commands->Shops()[0].Text, QString::fromUtf8(SimTaobao::Nick) + u'|' + shop->GetName());
    EXPECT_EQ(commands->ShopIndex(), -1);
    EXPECT_FALSE(commands->Service()) << "the service is left as it was";

    commands->ChooseShop(0);
    // The nick alone is saved, not the "nick|name" text shown in the list.
    EXPECT_EQ(settings->ValueByPath(QStringLiteral("CaiNiaoGuoGuo.ServiceShop")), QString::fromUtf8(SimTaobao::Nick));
    SetGuoGuoService(nullptr);
    // Filling the list again finds the saved nick, selects its row and brings that shop's service
    // back, with no call to ChooseShop.
    commands->FillShops();
    EXPECT_EQ(commands->ShopIndex(), 0);
    EXPECT_EQ(commands->Service(), std::dynamic_pointer_cast<IGuoGuoService>(service));
}

TEST_P(GuoGuoCommandsTest, ThePanelShowsThePreviewAndTheErrorsOfTheService)
{
    main->Tabs().SetActiveIndex(TMainTabs::PrintIndex);
    commands->OpenPanel();
    SelectThreeOrders();
    // The selection changed: the service computes the preview, the panel shows it.
    Workers().Signal(QStringLiteral("Order.Selection.Changed"));
    ASSERT_TRUE(WaitUntil([&] { return commands->Page().contains(QStringLiteral("基本信息")); }));
    // Fatal, because the preview is dereferenced on the next line.
    ASSERT_TRUE(commands->Preview());
    EXPECT_TRUE(commands->Page().contains(QStringLiteral("<span id=\"packageCount\"> %1</span>").arg(commands->Preview()->PackageCount())));
    EXPECT_TRUE(commands->Page().contains(QStringLiteral("select_send_addrs")));

    // Letters as the weight keep the weight and still ask for a new preview.
    service->GetSettings()->SetPackageWeight(2.0);
    TJson weight = TJson::Object();
    weight.Add(QStringLiteral("value"), QStringLiteral("abc"));
    // Previews were already requested above, so the test looks for growth over this count, not for
    // a fixed number.
    const int previews = sim.CountFor("CainiaoPickupBusinessPreorderviewGet");
    main->Signals().Dispatch(QStringLiteral("CaiNiaoGuoGuo.Weight.Changed"), weight);
    EXPECT_DOUBLE_EQ(service->GetSettings()->GetPackageWeight(), 2.0);
    ASSERT_TRUE(WaitUntil([&] { return sim.CountFor("CainiaoPickupBusinessPreorderviewGet") > previews; }));

    TJson type = TJson::Object();
    type.Add(QStringLiteral("value"), QStringLiteral("byCourier"));
    main->Signals().Dispatch(QStringLiteral("CaiNiaoGuoGuo.PrintType.Changed"), type);
    EXPECT_EQ(service->GetSettings()->GetPrintType(), TGuoGuoPrintType::ByCourier);

    TJson error = TJson::Object();
    // Markup inside an error must show as text: the angle brackets are expected as entities in the
    // page.
    error.Add(QStringLiteral("errorMsg"), QStringLiteral("<b>手机号</b>"));
    main->Signals().Dispatch(QStringLiteral("CaiNiaoGuoGuo.Order.Preview.Error"), error);
    EXPECT_TRUE(commands->Page().contains(QStringLiteral("错误信息:&lt;b&gt;手机号&lt;/b&gt;")));
}

// A shop without the seller's mobile: the preview's error says so in the system's words (no API parameter
// named) and the page's link opens the shop editor on that shop.
TEST_P(GuoGuoCommandsTest, AShopWithoutTheSellersMobilePointsToTheShopEditor)
{
    QList<TJson> edits;
    // Takes the place of the shop editor by recording the signal's parameters. The handler refers
    // to the local list, so it is removed under the same owner at the end of the test.
    Workers().Wait(QStringLiteral("Shop.Edit"), [&](TJob &job) { edits << job.Params(); }, this, true);
    shop->GetSeller().SetMobile(QString());
    main->Tabs().SetActiveIndex(TMainTabs::PrintIndex);
    commands->OpenPanel();
    SelectThreeOrders();
    Workers().Signal(QStringLiteral("Order.Selection.Changed"));
    ASSERT_TRUE(WaitUntil([&] { return commands->Page().contains(QStringLiteral("修改店铺信息")); })) << commands->Page().toStdString();
    EXPECT_TRUE(commands->Page().contains(QStringLiteral("请到店铺授权中设置店铺的联系人相关信息")));
    EXPECT_FALSE(commands->Page().contains(QStringLiteral("未赋值")));
    // The missing mobile is found before the vendor is asked for a preview.
    EXPECT_EQ(sim.CountFor("CainiaoPickupBusinessPreorderviewGet"), 0);
    commands->LinkClicked(GuoGuoPage::EditShopLink);
    ASSERT_TRUE(WaitUntil([&] { return !edits.isEmpty(); }));
    EXPECT_EQ(edits[0].ValueByName("kind"), "Top");
    EXPECT_EQ(edits[0].ValueByName("nick"), shop->GetPlatformAccount());
    Workers().Clear(this);
}

TEST(GuoGuoWeight, FullWidthDigitsAreReadAsHalfWidth)
{
    EXPECT_EQ(TGuoGuoCommands::ParseWeight(QStringLiteral("1.5")), 1.5);
    EXPECT_EQ(TGuoGuoCommands::ParseWeight(QStringLiteral("１．５")), 1.5);
    // An ideographic space before the digit is dropped as a blank.
    EXPECT_EQ(TGuoGuoCommands::ParseWeight(QStringLiteral("\u3000２")), 2.0);
    EXPECT_FALSE(TGuoGuoCommands::ParseWeight(QStringLiteral("abc")).has_value());
    // Empty input gives no value, which callers can tell apart from a weight of zero.
    EXPECT_FALSE(TGuoGuoCommands::ParseWeight(QString()).has_value());
}

VELMORA_DB_TEST_SUITE(GuoGuoCommandsTest);

} // namespace
