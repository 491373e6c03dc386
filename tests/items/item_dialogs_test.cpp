// The item and SKU dialogs on both backends: the refusals in the order the dialog checks them, an edited
// item's new short title in the open order lines and its new outer id taking its SKUs along, an added SKU
// of an existing pair updating it, and a saved SKU's bar code, weight and volume reaching the open lines
// and their orders' totals where the seller's settings ask for it.
#include "items/catalogue/item_add_edit_controller.h"
#include "items/catalogue/item_main_controller.h"
#include "items/catalogue/item_sku_add_edit_controller.h"

#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "items_test.h"
#include "platform/model/shop_exception.h"

namespace {

// The hooks read the fixture's fields when the controllers call them, so a test can deny a right
// or switch a copy setting between two saves without building the dialogs anew.
class ItemDialogsTest : public ItemsTest {
protected:
    void SetUp() override
    {
        ItemsTest::SetUp();
        if (IsSkipped())
            return;
        item = std::make_unique<TItemAddEditController>(Dm(), prompts);
        item->Hooks().HasRight = [this](TRight right) { return !denied.contains(int(right)); };
        item->Hooks().CopyShortTitle = [this] { return copyShortTitle; };
        sku = std::make_unique<TItemSkuAddEditController>(Dm(), prompts);
        sku->Hooks().HasRight = [this](TRight right) { return !denied.contains(int(right)); };
        sku->Hooks().CopyBarCode = [this] { return copyBarCode; };
        sku->Hooks().CopyWeight = [this] { return copyWeight; };
    }
    // The item grid on the item of that outer id, as a double click leaves it.
    void EditRow(const QString &iid)
    {
        TGridModel &items = *Dm().GridModel(TTableNameEnum::top_item);
        items.Open(QStringLiteral("SELECT * FROM top_item"), {});
        // Makes the matching row current before the dialog starts in Edit mode. An outer id that
        // is not in the grid leaves the current row as Open set it.
        for (int row = 0; row < items.rowCount(); ++row)
            if (items.Value(row, QStringLiteral("top_outer_iid")).toString() == iid)
                items.SetCurrentRow(row);
        item->Start(TItemMainController::ItemDialogParams(QStringLiteral("Edit"), iid));
    }
    void ChooseShop(const QString &display)
    {
        // The choices are loaded first because ShopIndex is a position in that list. A display
        // text that matches none leaves ShopIndex as it was.
        item->LoadShopChoices();
        for (int i = 0; i < item->ShopChoices.size(); ++i)
            if (item->ShopChoices[i].Display == display)
                item->ShopIndex = i;
    }
    std::unique_ptr<TItemAddEditController> item;
    std::unique_ptr<TItemSkuAddEditController> sku;
    // Rights the user lacks, as TRight values cast to int; an empty list grants everything.
    QList<int> denied;
    // Unless a test says otherwise, only the short title is copied into the order lines.
    bool copyShortTitle = true, copyBarCode = false, copyWeight = false;
};

} // namespace

// Each refused save has one thing wrong, first the shop, then the outer id, then the right, so the
// last message tells which check stopped it. The same dialog goes on to the good save, which shows
// that a refusal keeps what was typed.
TEST_P(ItemDialogsTest, ANewItemIsRefusedUntilItHasAShopAndAnOuterIdAndTheRight)
{
    Exec(QStringLiteral("INSERT INTO top_shop (top_shop_kind,top_seller_nick) VALUES ('Top','店一'),('Top','不在列表的店')"));
    item->Start(TItemMainController::ItemDialogParams(QStringLiteral("Add"), QStringLiteral("20240501120000")));
    EXPECT_EQ(item->OuterIid, QStringLiteral("20240501120000"));
    item->Title = QStringLiteral("  连衣裙 ");
    EXPECT_FALSE(item->Save(TItemAddEditController::TSaveType::SaveTipNotClose));
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("请选择所属店铺"));
    item->LoadShopChoices();
    ASSERT_EQ(item->ShopChoices.size(), 1) << "only loaded shops are offered";
    EXPECT_EQ(item->ShopChoices[0].Display, QStringLiteral("店一(淘宝)"));
    item->ShopIndex = 0;
    // Blanks alone count as an empty outer id.
    item->OuterIid = QStringLiteral("  ");
    EXPECT_FALSE(item->Save(TItemAddEditController::TSaveType::SaveTipNotClose));
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("商家编码不能为空,请核查"));
    item->OuterIid = QStringLiteral("M1");
    denied << int(TRight::itemAdd);
    EXPECT_FALSE(item->Save(TItemAddEditController::TSaveType::SaveTipNotClose));
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("您没有权限操作此功能，请联系店主开通权限！"));
    denied.clear();
    EXPECT_TRUE(item->Save(TItemAddEditController::TSaveType::SaveTipNotClose));
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("保存成功"));
    // The shop is stored as nick, bar and platform code, while the choice shows the nick with the
    // platform's short name: 店一|Top against 店一(淘宝).
    EXPECT_EQ(Value("SELECT top_seller_nick FROM top_item WHERE top_outer_iid = 'M1'"), QStringLiteral("店一|Top"));
    EXPECT_EQ(Value("SELECT top_title FROM top_item WHERE top_outer_iid = 'M1'"), QStringLiteral("连衣裙"));
    // Saved again in add mode: the item of that outer id is updated, not doubled.
    item->Memo = QStringLiteral("春款");
    EXPECT_TRUE(item->Save(TItemAddEditController::TSaveType::SaveNotTipNotClose));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_item"), QStringLiteral("1"));
    EXPECT_EQ(Value("SELECT top_admin_memo FROM top_item"), QStringLiteral("春款"));
}

// The two orders differ only in their status, so it is the finished status that keeps the short
// title out of T2. Renaming M1 to M9 moves both SKU rows, but the order lines take no part in the
// rename.
TEST_P(ItemDialogsTest, AnEditedItemsShortTitleReachesItsOpenLinesAndANewOuterIdTakesItsSkus)
{
    Exec(QStringLiteral("INSERT INTO top_shop (top_shop_kind,top_seller_nick) VALUES ('Top','店一')"));
    AddItem("M1", "连衣裙", QStringLiteral("店二|Top"));
    AddSku("M1", "M1-R");
    AddSku("M1", "M1-B");
    OpenOrder("T1", "M1", "M1-R", 1);
    OpenOrder("T2", "M1", "M1-R", 1, QStringLiteral("TRADE_FINISHED"));
    EditRow("M1");
    EXPECT_EQ(item->ShopText, QStringLiteral("店二(淘宝)"));
    ASSERT_EQ(item->ShopIndex, 0) << "the stored shop is chosen";
    EXPECT_EQ(item->Skus().rowCount(), 2);
    item->ShortTitle = QStringLiteral("红裙");
    item->OuterIid = QStringLiteral("M9");
    EXPECT_TRUE(item->Save(TItemAddEditController::TSaveType::SaveNotTipClose));
    EXPECT_EQ(Value("SELECT top_short_title FROM top_order WHERE top_tid = 'T1'"), QStringLiteral("红裙"));
    EXPECT_EQ(Value("SELECT COALESCE(top_short_title,'') FROM top_order WHERE top_tid = 'T2'"), QString()) << "a finished order keeps its lines";
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_item_sku WHERE top_outer_iid = 'M9'"), QStringLiteral("2"));
    EXPECT_EQ(Value("SELECT top_outer_iid FROM top_order WHERE top_tid = 'T1'"), QStringLiteral("M1")) << "the lines keep the old outer id";
    item->Close();
    // M1 has no SKUs left by now, so two rows can only come from a grid that looks at M9.
    EXPECT_EQ(item->Skus().rowCount(), 2) << "the SKU grid on the new outer id";

    // Without the setting the lines keep their short title; a shop that is no longer connected must be
    // chosen again.
    copyShortTitle = false;
    // The bare nick has no platform code and matches no choice: its text is shown as stored, the
    // index is -1, and saving is refused just as for a new item without a shop.
    Exec(QStringLiteral("UPDATE top_item SET top_seller_nick = '旧店'"));
    EditRow("M9");
    EXPECT_EQ(item->ShopText, QStringLiteral("旧店"));
    EXPECT_EQ(item->ShopIndex, -1);
    item->ShortTitle = QStringLiteral("裙");
    EXPECT_FALSE(item->Save(TItemAddEditController::TSaveType::SaveTipNotClose));
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("请选择所属店铺"));
    ChooseShop(QStringLiteral("店一(淘宝)"));
    EXPECT_TRUE(item->Save(TItemAddEditController::TSaveType::SaveTipNotClose));
    // The item itself was saved with 裙, so 红裙 here is what the first save wrote while copying was
    // on.
    EXPECT_EQ(Value("SELECT top_short_title FROM top_order WHERE top_tid = 'T1'"), QStringLiteral("红裙"));
    // An existing item asks for itemEdt, where the new item of the test above asked for itemAdd.
    denied << int(TRight::itemEdt);
    EXPECT_FALSE(item->Save(TItemAddEditController::TSaveType::SaveTipNotClose));
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("您没有权限操作此功能，请联系店主开通权限！"));
}

// T1 is open with three pieces, T2 is already shipped. Weight and volume are entered per piece, so
// T1 gets 0.4 * 3 = 1.2 and 1.5 * 3 = 4.5, and its single line makes up the whole order's total.
TEST_P(ItemDialogsTest, ASavedSkuCarriesItsWeightAndBarCodeIntoTheOpenLinesAndTheirOrders)
{
    AddItem("M1", "连衣裙");
    AddSku("M1", "M1-R");
    OpenOrder("T1", "M1", "M1-R", 3);
    OpenOrder("T2", "M1", "M1-R", 1, QStringLiteral("WAIT_BUYER_CONFIRM_GOODS"));
    copyBarCode = copyWeight = true;
    // Adding a pair that exists updates it, and the open lines follow.
    sku->Start(TItemMainController::SkuDialogParams(QStringLiteral("Add"), QStringLiteral("M1"), QString()));
    EXPECT_EQ(sku->RealNum, QStringLiteral("0"));
    sku->OuterSid = QStringLiteral("M1-R");
    // The blanks around the bar code must be gone in the order line checked below.
    sku->BarCode = QStringLiteral(" 690001 ");
    sku->Weight = QStringLiteral("0.4");
    sku->Volume = QStringLiteral("1.5");
    sku->RealNum = QStringLiteral("8");
    EXPECT_TRUE(sku->Ok());
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_item_sku"), QStringLiteral("1"));
    EXPECT_EQ(Value("SELECT top_real_num FROM top_item_sku"), QStringLiteral("8"));
    EXPECT_EQ(Value("SELECT top_bar_code FROM top_order WHERE top_tid = 'T1'"), QStringLiteral("690001"));
    EXPECT_EQ(Money("SELECT top_weight FROM top_order WHERE top_tid = 'T1'"), QStringLiteral("1.2"));
    // The fixture sets no separate hook for the volume: with CopyWeight on, it reaches the order
    // too.
    EXPECT_EQ(Money("SELECT top_volumn FROM top_trade WHERE top_tid = 'T1'"), QStringLiteral("4.5"));
    EXPECT_EQ(Money("SELECT top_weight FROM top_trade WHERE top_tid = 'T2'"), QStringLiteral("0")) << "a shipped order keeps its weight";

    // Edit mode on the SKU grid's row; a weight that is no number writes nothing.
    TGridModel &skus = sku->Skus();
    skus.Open(QStringLiteral("SELECT * FROM top_item_sku"), {});
    sku->Start(TItemMainController::SkuDialogParams(QStringLiteral("Edit"), QStringLiteral("M1"), QStringLiteral("M1-R")));
    EXPECT_EQ(sku->BarCode, QStringLiteral("690001"));
    EXPECT_FALSE(sku->PricesMasked());
    // Text that is no number raises an exception, where other refusals return false with a
    // message. The 0.4 read afterwards shows that the stored weight was not replaced by zero.
    sku->Weight = QStringLiteral("重");
    EXPECT_THROW(sku->Ok(), EShopException);
    EXPECT_EQ(Money("SELECT top_item_weight FROM top_item_sku"), QStringLiteral("0.4"));
    sku->Weight = QStringLiteral("0.5");
    EXPECT_TRUE(sku->Ok());
    // The total is worked out again from the new weight, 0.5 * 3 = 1.5, and not added to the
    // earlier 1.2.
    EXPECT_EQ(Money("SELECT top_weight FROM top_trade WHERE top_tid = 'T1'"), QStringLiteral("1.5"));

    // Without the rights the purchase prices and supplier are masked; saving keeps their stored values.
    Exec(QStringLiteral("UPDATE top_item_sku SET top_avg_inprice = 9.5, top_supply_company = '义乌'"));
    // The update went past the grid, and Edit mode works on the grid's row, so the rows have to be
    // read again before the dialog starts.
    skus.Reload();
    denied << int(TRight::itemInprice) << int(TRight::itemSupply);
    sku->Start(TItemMainController::SkuDialogParams(QStringLiteral("Edit"), QStringLiteral("M1"), QStringLiteral("M1-R")));
    EXPECT_TRUE(sku->PricesMasked());
    EXPECT_TRUE(sku->SupplierMasked());
    // A masked field must not be written back as shown, or the save would replace 9.5 and 义乌 with
    // the mask.
    EXPECT_TRUE(sku->Ok());
    EXPECT_EQ(Money("SELECT top_avg_inprice FROM top_item_sku"), QStringLiteral("9.5"));
    EXPECT_EQ(Value("SELECT top_supply_company FROM top_item_sku"), QStringLiteral("义乌"));
    // Missing price and supplier rights only mask fields, while a missing itemEdt refuses the save
    // altogether.
    denied << int(TRight::itemEdt);
    EXPECT_FALSE(sku->Ok());
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("您没有权限操作此功能，请联系店主开通权限！"));
}

VELMORA_DB_TEST_SUITE(ItemDialogsTest);
