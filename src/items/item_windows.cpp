/*
 * Builds the item window on demand and wires its hooks to the other windows, each made at its
 * first opening and reused afterwards. ItemMain creates the window and fills its hooks once; a
 * hook fetches its window through KeptItemWindow and opens it. The kept windows sit in one static
 * set, so a manager opened from the item window and one opened through the Show methods are the
 * same object.
 */
#include "items/item_windows.h"

#include "items/catalogue/item_add_edit_form.h"
#include "items/catalogue/item_batch_forms.h"
#include "items/catalogue/item_main_form.h"
#include "items/catalogue/item_sku_add_edit_form.h"
#include "items/masters/item_kind_form.h"
#include "items/masters/item_supply_form.h"
#include "items/reports/item_log_form.h"
#include "items/reports/profit_report_form.h"
#include "items/reports/ti_jian_item_form.h"
#include "items/shop_goods/cai_ji_item_form.h"
#include "items/shop_goods/fast_edit_outer_id_form.h"
#include "items/shop_goods/upload_item_and_sku_form.h"
#include "items/stock/stock_staging_form.h"
#include "items/stock/zu_he_list_form.h"

#include <memory>

namespace {

// The kept windows of one program, made on first use with the window that opens them as parent.
struct TItemWindowSet {
    // These pointers do not own the windows: when one is deleted, its entry turns null by itself
    // and the next request makes a new window.
    QPointer<TfrmAddEditItemAndSku> ItemDialog;
    QPointer<TfrmAddEditItemSku> SkuDialog;
    QPointer<TfrmZuHeList> Bundle;
    QPointer<TfrmMarkSupplyCompany> SupplySetter;
    QPointer<TfrmMarkTopItemHouse> HouseSetter;
    QPointer<TfrmItemEditKind> KindSetter;
    QPointer<TfrmOutIidIsShortTitle> ShortTitleTool;
    QPointer<TfrmOuterSidIsBarCode> BarCodeTool;
    QPointer<TfrmAddEditItemKind> Kinds;
    QPointer<TfrmItemSupplyShow> Suppliers;
    QPointer<TfrmItemHouseShow> Houses;
    QPointer<TfrmInItem> InItem;
    QPointer<TfrmOutItem> OutItem;
    QPointer<TfrmItemLog> ItemLog;
    QPointer<TfrmTiJianItem> TiJian;
    QPointer<TfrmProfitReport> Profit;
    QPointer<TfrmUploadItemAndSku> Upload;
    QPointer<TfrmCaiJiItem> CaiJi;
    QPointer<TfrmFastEditOuterId> QuickCode;
};

TItemWindowSet &ItemWindowSet()
{
    // Made at the first call and shared by every TItemWindows in the process, not one set per
    // object.
    static TItemWindowSet set;
    return set;
}

template <class TForm, class... TArgs>
TForm &KeptItemWindow(QPointer<TForm> &form, TArgs &&...args)
{
    // The arguments are used only when the window is made. A later call with another parent gets
    // the existing window under its first parent: Kinds, for example, belongs to the item window
    // or to FParent, depending on which route opened it first.
    if (!form)
        form = new TForm(std::forward<TArgs>(args)...);
    return *form;
}

} // namespace

TItemWindows::TItemWindows(TfrmClientDm &dm, QWidget *window, QObject *owner) : QObject(owner), FDm(dm), FParent(window) {}

TItemWindows::~TItemWindows()
{
    // The parent window may have deleted the item window already; the pointer is then null and the
    // delete does nothing.
    delete FItemMain.data();
}

TfrmItemMain &TItemWindows::ItemMain()
{
    if (FItemMain)
        return *FItemMain;
    FItemMain = new TfrmItemMain(FDm, FParent);
    // The hooks capture this pointer and dm rather than the TItemWindows object, so the item
    // window and the data module are what must be alive when a hook runs.
    TfrmItemMain *main = FItemMain;
    TfrmClientDm &dm = FDm;
    TItemMainController::THooks &hooks = main->Controller().Hooks();
    const auto skuDialog = [&dm, main](const QString &params) {
        TfrmAddEditItemSku &sku = KeptItemWindow(ItemWindowSet().SkuDialog, dm, main);
        // Set again at each opening. The callback is held by the dialog it refers to, and the
        // bundle list takes that dialog as its parent.
        sku.EditBundle = [&dm, &sku](const QString &list, const QString &iid, const QString &sid) {
            return KeptItemWindow(ItemWindowSet().Bundle, dm, &sku).Run(list, iid, sid);
        };
        sku.Run(params);
    };
    hooks.SkuDialog = skuDialog;
    // skuDialog is captured by copy because the local is gone when the hook runs. Opened from the
    // item dialog or from the item window, the SKU dialog is the same kept one, with the item
    // window as its parent.
    hooks.ItemDialog = [&dm, main, skuDialog](const QString &params) {
        TfrmAddEditItemAndSku &item = KeptItemWindow(ItemWindowSet().ItemDialog, dm, main);
        item.Controller().Hooks().SkuDialog = skuDialog;
        item.Run(params);
    };
    hooks.SupplySetter = [main] { KeptItemWindow(ItemWindowSet().SupplySetter, main).exec(); };
    hooks.HouseSetter = [main] { KeptItemWindow(ItemWindowSet().HouseSetter, main).exec(); };
    hooks.KindSetter = [main] { KeptItemWindow(ItemWindowSet().KindSetter, main).exec(); };
    hooks.ShortTitleTool = [main] { KeptItemWindow(ItemWindowSet().ShortTitleTool, main).exec(); };
    hooks.BarCodeTool = [main] { KeptItemWindow(ItemWindowSet().BarCodeTool, main).exec(); };
    hooks.KindManager = [main] { KeptItemWindow(ItemWindowSet().Kinds, main).exec(); };
    hooks.SupplyManager = [&dm, main] { KeptItemWindow(ItemWindowSet().Suppliers, dm, main).exec(); };
    hooks.HouseManager = [&dm, main] { KeptItemWindow(ItemWindowSet().Houses, dm, main).exec(); };
    hooks.InItem = [&dm, main] { KeptItemWindow(ItemWindowSet().InItem, dm, main).exec(); };
    hooks.OutItem = [&dm, main] { KeptItemWindow(ItemWindowSet().OutItem, dm, main).exec(); };
    hooks.ItemLog = [&dm, main] { KeptItemWindow(ItemWindowSet().ItemLog, dm, main).exec(); };
    hooks.TiJian = [&dm, main] { KeptItemWindow(ItemWindowSet().TiJian, dm, main).exec(); };
    hooks.Profit = [&dm, main] { KeptItemWindow(ItemWindowSet().Profit, dm, main).exec(); };
    hooks.StockUpload = [&dm, main] { KeptItemWindow(ItemWindowSet().Upload, dm, main).exec(); };
    hooks.CaiJi = [&dm, main] { KeptItemWindow(ItemWindowSet().CaiJi, dm, main).exec(); };
    hooks.QuickCode = [main] { KeptItemWindow(ItemWindowSet().QuickCode, main).exec(); };
    return *FItemMain;
}

void TItemWindows::ShowItemMain()
{
    ItemMain().exec();
}

void TItemWindows::ShowKindManager()
{
    KeptItemWindow(ItemWindowSet().Kinds, FParent.data()).exec();
}

void TItemWindows::ShowSupplyManager()
{
    KeptItemWindow(ItemWindowSet().Suppliers, FDm, FParent.data()).exec();
}

void TItemWindows::ShowHouseManager()
{
    KeptItemWindow(ItemWindowSet().Houses, FDm, FParent.data()).exec();
}
