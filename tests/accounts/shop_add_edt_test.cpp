// The shop editor on both backends against vendor-sim: the shop list's row edited and saved into
// top_shop, the list, the loaded shop (what the waybills' sender and the parcel pickup read) and the
// vendor's server, announced with "Shop.Changed"; a new shop inserted after the others in the polling
// order; incomplete data refused; the area lists from the table (reloaded from the server when empty), the
// zip following the city and then the district; the import from another shop; the Taobao options.
#include "accounts/shop_add_edt_controller.h"
#include "accounts/shop_show_controller.h"
#include "adapters/taobao/cainiao_guoguo_service.h"
#include "adapters/taobao/taobao_platform_service.h"
#include "data/query/mem_table.h"
#include "platform/areas/contact_data.h"
#include "platform/helpers/ini_api.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_service.h"
#include "runtime/workers.h"
#include "shop_windows_test.h"
#include "support/wait_until.h"
#include "vendor_sim/taobao_methods.h"

namespace {

const QString EditedNick = QString::fromUtf8(SimTaobao::Nick);

TJson ServedArea(const char *code, const char *name, const char *zip)
{
    TJson area = TJson::Object();
    area.Add("code", code);
    area.Add("name", QString::fromUtf8(name));
    area.Add("shortName", QString());
    area.Add("zip", zip);
    area.Add("usedName", QString());
    return area;
}

class ShopAddEdtTest : public ShopWindowsTest {
protected:
    void SetUp() override
    {
        ShopWindowsTest::SetUp();
        if (IsSkipped())
            return;
        editor = std::make_unique<TShopAddEdtController>(Dm(), prompts);
        Workers().Wait(QStringLiteral("Shop.Changed"), [this](TJob &job) { changed << job.Params(); }, this, true);
    }
    void TearDown() override
    {
        Workers().Clear(this);
        editor.reset();
        ShopWindowsTest::TearDown();
    }
    IShopItemPtr Loaded(const QString &nick)
    {
        return TTaobaoShopPlatformService::Instance()->GetShopService()->ByPlatformAccount(nick);
    }
    QString Stored(const char *column, const QString &nick)
    {
        return Value(QStringLiteral("SELECT %1 FROM top_shop WHERE top_seller_nick = :nick").arg(QString::fromLatin1(column)),
                     {{QStringLiteral(":nick"), nick}})
            .toString();
    }

    std::unique_ptr<TShopAddEdtController> editor;
    QList<TJson> changed;
};

TEST_P(ShopAddEdtTest, TheListedShopsSenderDataReachesTheTableTheListTheLoadedShopAndTheServer)
{
    AddShopRow(QStringLiteral("Top"), EditedNick);
    AddShopRow(QStringLiteral("NoShop"), QStringLiteral("门店"));
    Exec(QStringLiteral("UPDATE top_shop SET top_seller_state = '江苏省', top_seller_name = '李四', top_seller_id = '77' "
                        "WHERE top_seller_nick = '门店'"));
    Exec(QStringLiteral("UPDATE top_shop SET top_seller_id = '2200000501' WHERE top_shop_kind = 'Top'"));
    Dm().AddShops();
    TShopShowController list(Dm(), prompts);
    list.ReloadShops();
    list.SetCurrent(0);
    ASSERT_EQ(list.Rows().Value(QStringLiteral("top_seller_nick")).toString(), EditedNick);

    editor->SetMyDoType(TDoTypeEnum::IsEdtBtn);
    editor->SetIsVClShow(true);
    editor->Show();
    EXPECT_EQ(editor->Fields().SellerNick, EditedNick);
    EXPECT_EQ(editor->Fields().ShopKind, "淘宝、天猫、供销");
    EXPECT_EQ(editor->OptionsPage(), TShopAddEdtController::TOptionsPage::Taobao);
    // top_type 0 is a plain Taobao shop.
    EXPECT_TRUE(editor->TaobaoOption(TShopAddEdtController::TaobaoBit));
    EXPECT_FALSE(editor->TaobaoOption(TShopAddEdtController::TmallBit));
    // The import list holds the other shop, not the one edited.
    ASSERT_EQ(editor->ImportList().size(), 1);
    EXPECT_EQ(editor->ImportList()[0].Name, "门店");
    editor->Import(0);
    EXPECT_EQ(editor->Fields().Province, "江苏省");
    EXPECT_EQ(editor->Fields().SellerName, "李四");
    EXPECT_EQ(editor->Fields().ShopName, EditedNick);

    TShopEditorFields &f = editor->Fields();
    f.Province = QStringLiteral(" 浙江省 ");
    f.City = QStringLiteral("杭州市");
    f.District = QStringLiteral("西湖区");
    f.Address = QStringLiteral("文三路 9 号");
    f.Zip = QStringLiteral("310013");
    f.SellerName = QStringLiteral("赵经理");
    f.SellerMobile = QStringLiteral("13700009999");
    f.SellerPhone = QStringLiteral("0571-1234");
    editor->SetTaobaoOption(TShopAddEdtController::TmallBit, true);
    editor->SetHouseCode(QStringLiteral("HZ01"));
    ASSERT_TRUE(editor->Save());
    EXPECT_EQ(prompts.informed.last(), "修改店铺信息|保存成功");

    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_shop")).toInt(), 2);
    EXPECT_EQ(Stored("top_seller_state", EditedNick), "浙江省");
    EXPECT_EQ(Stored("top_seller_mobile", EditedNick), "13700009999");
    EXPECT_EQ(Stored("top_type", EditedNick).toInt(), TShopAddEdtController::TaobaoBit | TShopAddEdtController::TmallBit);
    EXPECT_EQ(list.Rows().Value(QStringLiteral("top_seller_mobile")).toString(), "13700009999");
    EXPECT_EQ(TIniApi().ReadString(QStringLiteral("Jop"), EditedNick + QStringLiteral(".DefaultHouse")), "HZ01");
    // The loaded shop: what the waybill run and the parcel pickup send as the sender.
    const IShopItemPtr shop = Loaded(EditedNick);
    ASSERT_TRUE(shop);
    EXPECT_EQ(shop->GetSeller().Mobile(), "13700009999");
    EXPECT_EQ(shop->GetSeller().Name(), "赵经理");
    ASSERT_TRUE(shop->GetSeller().GetAddressEx());
    EXPECT_EQ(shop->GetSeller().GetAddressEx()->County(), "西湖区");
    EXPECT_EQ(shop->GetShopType(), TShopAddEdtController::TaobaoBit | TShopAddEdtController::TmallBit);
    // The server has the sender data, with the county's area code.
    const TSimRequest set = sim.RequestsFor("ShopDataSet").last();
    EXPECT_EQ(set.params["shopId"].AsInt64(), SimTaobao::ShopId);
    EXPECT_EQ(set.Param("contactArea"), "330106");
    EXPECT_EQ(set.Param("contactMobile"), "13700009999");
    EXPECT_EQ(set.Param("defaultStore"), "HZ01");
    ASSERT_TRUE(WaitUntil([&] { return !changed.isEmpty(); }));
    EXPECT_EQ(ShopOfSignal(changed.last()), shop);
    EXPECT_EQ(changed.last().ValueByName("nick"), EditedNick);
}

TEST_P(ShopAddEdtTest, ANewShopGoesLastInThePollingOrderAndIncompleteDataIsRefused)
{
    AddShopRow(QStringLiteral("Top"), EditedNick);
    const int last = Value(QStringLiteral("SELECT MAX(top_poll_order) FROM top_shop")).toInt();
    editor->SetMyDoType(TDoTypeEnum::IsAddBtn);
    editor->SetIsVClShow(true);
    editor->ClearFields();
    editor->Fields().SellerNick = QStringLiteral("门店一");
    editor->Fields().ShopKind = QStringLiteral("无网店线下使用");
    editor->Show();
    EXPECT_EQ(editor->OptionsPage(), TShopAddEdtController::TOptionsPage::None);
    EXPECT_FALSE(editor->Save());
    EXPECT_EQ(prompts.informed.last(), "修改店铺信息|信息输入不完整,请核查！");
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_shop")).toInt(), 1);

    editor->Fields().ShopName = QStringLiteral("门店一");
    editor->Fields().Province = QStringLiteral("浙江省");
    editor->Fields().City = QStringLiteral("杭州市");
    sim.ClearRequests();
    ASSERT_TRUE(editor->Save());
    EXPECT_EQ(Stored("top_shop_kind", QStringLiteral("门店一")), "NoShop");
    EXPECT_GT(Stored("top_poll_order", QStringLiteral("门店一")).toInt(), last);
    EXPECT_EQ(Stored("top_type", QStringLiteral("门店一")).toInt(), 0);
    // Not a shop of the server: nothing sent; the announcement names it without a shop object.
    EXPECT_EQ(sim.CountFor("ShopDataSet"), 0);
    ASSERT_TRUE(WaitUntil([&] { return !changed.isEmpty(); }));
    EXPECT_FALSE(ShopOfSignal(changed.last()));
    EXPECT_EQ(changed.last().ValueByName("kind"), "NoShop");
    // The shop list's rows gained it in its polling place.
    const TMemTable &rows = Dm().ShopShowFmt();
    ASSERT_EQ(rows.RecordCount(), 1);
    EXPECT_EQ(rows.Value(0, QStringLiteral("top_seller_nick")).toString(), "门店一");
    EXPECT_GT(rows.Value(0, QStringLiteral("top_shop_id")).toLongLong(), 0);

    // Saved again: an update, not a second row.
    editor->Fields().Address = QStringLiteral("北山路 1 号");
    ASSERT_TRUE(editor->Save());
    EXPECT_EQ(Value(QStringLiteral("SELECT COUNT(*) FROM top_shop WHERE top_seller_nick = '门店一'")).toInt(), 1);
    EXPECT_EQ(Stored("top_seller_address", QStringLiteral("门店一")), "北山路 1 号");
}

TEST_P(ShopAddEdtTest, TheAreaListsComeFromTheTableAndTheZipFollowsTheCityThenTheDistrict)
{
    TJson areas = TJson::Array();
    areas.Add(ServedArea("330000", "浙江省", "310000"));
    areas.Add(ServedArea("330100", "杭州市", "310000"));
    areas.Add(ServedArea("330106", "西湖区", "310013"));
    areas.Add(ServedArea("330108", "滨江区", "310051"));
    sim.WithState([&](TSimState &state) { state.data.Set("areas", areas); });
    Exec(QStringLiteral("DELETE FROM top_area"));
    editor->Show();
    EXPECT_EQ(editor->ProvinceItems().size(), 35);  // the built-in list until the table is asked

    // The city list needs a province, the district list a city.
    EXPECT_FALSE(editor->OpenCityList());
    EXPECT_EQ(prompts.informed.last(), "修改店铺信息|请先选择省份");
    // An empty area table is loaded from the server first.
    ASSERT_TRUE(editor->OpenProvinceList());
    EXPECT_EQ(sim.CountFor("AreaBatchGet"), 1);
    EXPECT_TRUE(editor->ProvinceItems().contains(QStringLiteral("浙江省")));
    editor->SetProvince(QStringLiteral("浙江省"));
    EXPECT_FALSE(editor->OpenDistrictList());
    EXPECT_EQ(prompts.informed.last(), "修改店铺信息|请先选择城市");
    ASSERT_TRUE(editor->OpenCityList());
    EXPECT_EQ(editor->CityItems(), QStringList{QStringLiteral("杭州市")});
    editor->SetCity(QStringLiteral("杭州市"));
    const QString cityZip = editor->Fields().Zip;
    EXPECT_FALSE(cityZip.isEmpty());
    ASSERT_TRUE(editor->OpenDistrictList());
    EXPECT_EQ(editor->DistrictItems().size(), 2);
    editor->SetDistrict(QStringLiteral("滨江区"));
    EXPECT_EQ(editor->Fields().Zip, "310051");
    // A new province empties what depended on the old one.
    editor->SetProvince(QStringLiteral("江苏省"));
    EXPECT_EQ(editor->Fields().City, "");
    EXPECT_EQ(editor->Fields().District, "");
    EXPECT_EQ(editor->Fields().Zip, "");
    EXPECT_TRUE(editor->CityItems().isEmpty());
}

// The parcel pickup names the shop's missing mobile in the system's words, points to the editor, and uses
// what the editor saved without a restart.
TEST_P(ShopAddEdtTest, ThePickupAsksForTheMobileTheEditorKeepsAndUsesItOnceSaved)
{
    AddShopRow(QStringLiteral("Top"), EditedNick);
    Dm().AddShops();
    const IShopItemPtr shop = Loaded(EditedNick);
    ASSERT_TRUE(shop);
    // A shop already read whose seller left the mobile out.
    shop->GetPlatformAccountId();
    shop->GetSeller().SetMobile(QString());
    const IGuoGuoServicePtr pickup = GuoGuoServiceOf(shop);
    ASSERT_TRUE(pickup);
    sim.ClearRequests();
    try {
        pickup->Precheck();
        ADD_FAILURE() << "no error";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Message(), TCainiaoGuoGuoService::MissingMobileText(EditedNick));
        EXPECT_TRUE(e.Message().contains("请到店铺授权中设置店铺的联系人相关信息")) << e.Message().toStdString();
        EXPECT_FALSE(e.Message().contains("未赋值"));
    }
    EXPECT_EQ(sim.CountFor("CainiaoPickupBusinessPrecheck"), 0);

    ASSERT_TRUE(editor->LoadShop(QStringLiteral("Top"), EditedNick));
    editor->SetMyDoType(TDoTypeEnum::IsEdtBtn);
    editor->Show();
    editor->Fields().Province = QStringLiteral("浙江省");
    editor->Fields().City = QStringLiteral("杭州市");
    editor->Fields().District = QStringLiteral("西湖区");
    editor->Fields().Address = QStringLiteral("文三路 9 号");
    editor->Fields().SellerMobile = QStringLiteral("13600001234");
    ASSERT_TRUE(editor->Save());
    ASSERT_TRUE(pickup->Precheck());
    EXPECT_EQ(sim.RequestsFor("CainiaoPickupBusinessPrecheck").last().Param("mobile"), "13600001234");
    // The pickup's sender address follows the shop's (it was never typed).
    EXPECT_TRUE(pickup->GetSettings()->GetSenderAddress().contains(QStringLiteral("文三路 9 号")))
        << pickup->GetSettings()->GetSenderAddress().toStdString();
}

VELMORA_DB_TEST_SUITE(ShopAddEdtTest);

} // namespace
