/*
 * Carries one catalogue item between the database and a set of plain fields that a dialog shows
 * and fills. Start() picks edit or add mode and loads the fields, Save() checks them and writes
 * the item, and Close() leaves the grids where the user expects them. The item and SKU grids
 * belong to the data module, so their current row is shared state: in edit mode it decides which
 * item is loaded and updated. FParamOuterIid keeps the outer id the item was opened with, so that
 * a changed id can be carried over to its SKUs.
 */
#include "items/catalogue/item_add_edit_controller.h"

#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "data/items/item_and_sku_api.h"
#include "data/items/item_api.h"
#include "data/items/item_kind_api.h"
#include "data/items/item_open_lines.h"
#include "data/items/item_sku_api.h"
#include "data/shops/shop_api.h"
#include "items/catalogue/item_main_controller.h"
#include "items/catalogue/item_pictures.h"
#include "items/item_prompts.h"
#include "platform/helpers/ini_api.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/json.h"

#include <QDateTime>

namespace {

// Null when the platform is null, has no shop service, or its service does not find the account,
// so callers can pass the result of a failed lookup straight in.
IShopItemPtr ItemDialogShopOf(const IShopPlatformServicePtr &platform, const QString &account)
{
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    return shops ? shops->ByPlatformAccount(account) : nullptr;
}

// Gives account "A" on a platform named "P" as "A(P)". The platform must not be null:
// SetShopFromStored returns before this call without one, and LoadShopChoices calls it after a
// shop was found through the platform.
QString ItemDialogShopDisplay(const IShopPlatformServicePtr &platform, const QString &account)
{
    return account + u'(' + platform->GetName() + u')';
}

} // namespace

TItemAddEditController::TItemAddEditController(TfrmClientDm &dm, IItemPrompts &prompts) : FDm(dm), FPrompts(prompts) {}

TGridModel &TItemAddEditController::Items() const
{
    return *FDm.GridModel(TTableNameEnum::top_item);
}

TGridModel &TItemAddEditController::Skus() const
{
    return *FDm.GridModel(TTableNameEnum::top_item_sku);
}

// A hook, when set, replaces the account's own rights entirely; it is not combined with them.
bool TItemAddEditController::HasRight(TRight right) const
{
    return FHooks.HasRight ? FHooks.HasRight(right) : TGlobalApi::HasRight(right);
}

// The id is a bound value, so quotes in an outer id cannot change the statement. The grid holds
// the SKUs of one item until the next call.
void TItemAddEditController::OpenSkus(const QString &outerIid)
{
    Skus().Open(QStringLiteral("SELECT * FROM top_item_sku WHERE top_outer_iid = :iid"), {{QStringLiteral(":iid"), outerIid}});
}

// The shop fields are reset first because SetShopFromStored may return without touching
// ShopChoices or ShopIndex, and the previous item's shop would then stay chosen. In edit mode the
// boxes come from the item grid's current row, while the SKUs come from the id in params, so the
// caller has to put the grid on that same item beforehand, as Move does. A mode other than "Edit"
// starts with empty boxes and the given outer id.
void TItemAddEditController::Start(const QString &params)
{
    const TJson json = TJson::Parse(params);
    FMode = json.ValueByName(QStringLiteral("MyDoType"));
    FParamOuterIid = json.ValueByName(QStringLiteral("top_outer_iid"));
    ShopChoices.clear();
    ShopIndex = -1;
    ShopText.clear();
    if (Editing()) {
        FillFromCurrentRow();
    } else {
        Kind.clear();
        SubKind.clear();
        Memo.clear();
        Title.clear();
        ShortTitle.clear();
        FNumIid.clear();
        FPicName.clear();
        OuterIid = FParamOuterIid;
    }
    OpenSkus(FParamOuterIid);
}

// Turns the stored seller text into a shop entry. The part before the first comma counts, split at
// its bar: "A|x,B|y" gives account "A" and platform code "x". Without a usable code the platforms
// are asked in turn and the first that knows the account is taken. ShopIndex becomes 0 when the
// shop itself is found; otherwise it stays at the -1 set by Start, and Save refuses until a shop
// is chosen.
void TItemAddEditController::SetShopFromStored(const QString &stored)
{
    TShopPlatformServices &registry = ShopPlatformServices();
    const QString first = stored.section(u',', 0, 0);
    const qsizetype bar = first.indexOf(u'|');
    const QString nick = bar < 0 ? first : first.left(bar);
    IShopPlatformServicePtr platform = bar < 0 ? nullptr : registry.ByCode(first.mid(bar + 1));
    if (!platform) {
        for (int i = 0; i < registry.GetCount() && !platform; ++i)
            if (ItemDialogShopOf(registry.GetItems(i), stored))
                platform = registry.GetItems(i);
    }
    // With no platform the raw text is kept, so the user still sees what the item holds.
    if (!platform) {
        ShopText = stored;
        return;
    }
    ShopText = ItemDialogShopDisplay(platform, nick);
    if (const IShopItemPtr shop = ItemDialogShopOf(platform, nick)) {
        ShopChoices = {{ShopText, shop}};
        ShopIndex = 0;
    }
}

// With no current row each value reads as an empty string, which leaves the boxes blank instead of
// showing the item before.
void TItemAddEditController::FillFromCurrentRow()
{
    TGridModel &items = Items();
    const int row = items.CurrentRow();
    const auto value = [&](const char *column) { return row < 0 ? QString() : items.Value(row, QString::fromLatin1(column)).toString(); };
    SetShopFromStored(value("top_seller_nick"));
    OuterIid = value("top_outer_iid");
    Title = value("top_title");
    ShortTitle = value("top_short_title");
    Kind = value("top_item_kind");
    SubKind = value("top_item_sub_kind");
    Memo = value("top_admin_memo");
    FNumIid = value("top_num_iid");
    FPicName = value("top_pic_name");
}

QString TItemAddEditController::PictureFile() const
{
    return TItemPictures::ExistingFile(TItemPictureKind::Item, FPicName);
}

QStringList TItemAddEditController::KindChoices() const
{
    return TItemKindApi().GetTopKindAry();
}

// Trimmed the same way Save trims Kind, so a kind typed with stray spaces still finds its sub
// kinds.
QStringList TItemAddEditController::SubKindChoices() const
{
    return TItemKindApi().GetTopSubKindAryByTopKind(Kind.trimmed());
}

// Resets the choice as well, because an index into the old list would point at another shop in the
// new one.
void TItemAddEditController::LoadShopChoices()
{
    ShopChoices.clear();
    ShopIndex = -1;
    const TJson shops = TJson::Parse(TShopApi().GetSellerNickShopKindListJson());
    IShopPlatformServicePtr platform;
    for (int i = 0; i < shops.Count(); ++i) {
        const QString kind = shops[i].ValueByName(QStringLiteral("top_shop_kind"));
        const QString nick = shops[i].ValueByName(QStringLiteral("top_seller_nick"));
        // The platform is kept from row to row and looked up again when the code differs or the
        // last lookup found none.
        if (!platform || platform->GetCode() != kind)
            platform = ShopPlatformServices().ByCode(kind);
        // A row whose shop the platform service does not return gets no entry, so the entries of
        // ShopChoices made here have a shop.
        if (const IShopItemPtr shop = ItemDialogShopOf(platform, nick))
            ShopChoices.append({ItemDialogShopDisplay(platform, shop->GetPlatformAccount()), shop});
    }
}

// Trims the boxes, then checks shop, outer id and right in that order; the first failure informs
// the user and returns false before anything is written. Edit mode updates the grid's current row,
// add mode inserts or updates by outer id. The trimmed texts stay in the fields even when the save
// is refused.
bool TItemAddEditController::Save(TSaveType type)
{
    Title = Title.trimmed();
    ShortTitle = ShortTitle.trimmed();
    Kind = Kind.trimmed();
    SubKind = SubKind.trimmed();
    Memo = Memo.trimmed();
    if (ShopIndex < 0 || ShopIndex >= ShopChoices.size() || !ShopChoices[ShopIndex].Shop) {
        FPrompts.Inform(QStringLiteral("请选择所属店铺"));
        return false;
    }
    const IShopItemPtr shop = ShopChoices[ShopIndex].Shop;
    const IShopServicePtr service = shop->GetShopService();
    const IShopPlatformServicePtr platform = service ? service->GetPlatformService() : nullptr;
    // The same "account|code" form that SetShopFromStored splits again: account "A" on the
    // platform with code "x" is stored as "A|x".
    const QString sellerNick = shop->GetPlatformAccount() + u'|' + (platform ? platform->GetCode() : QString());
    OuterIid = OuterIid.trimmed();
    if (OuterIid.isEmpty()) {
        FPrompts.Inform(QStringLiteral("商家编码不能为空,请核查"));
        return false;
    }
    TItemRecord item;
    item.Title = Title;
    item.ShortTitle = ShortTitle;
    item.ItemKind = Kind;
    item.ItemSubKind = SubKind;
    item.PicName = FPicName;
    item.AdminMemo = Memo;
    item.SellerNick = sellerNick;
    item.OuterIid = OuterIid;
    item.NumIid = FNumIid;
    TItemApi items;
    if (Editing()) {
        if (!HasRight(TRight::itemEdt)) {
            FPrompts.Inform(ItemTexts::NoRight);
            return false;
        }
        TGridModel &grid = Items();
        const int row = grid.CurrentRow();
        if (row < 0)
            return false;
        // The old titles and outer id are read from the grid before the update and the reload,
        // since the open order lines are looked up by these old values.
        const QString oldTitle = grid.Value(row, QStringLiteral("top_title")).toString();
        const QString oldShort = grid.Value(row, QStringLiteral("top_short_title")).toString();
        const QString oldOuter = grid.Value(row, QStringLiteral("top_outer_iid")).toString();
        // Updated by the row's key and not by outer id, because the outer id is one of the values
        // that may have changed.
        items.UpdateById(grid.CurrentKey().toLongLong(), item);
        const bool copy = FHooks.CopyShortTitle ? FHooks.CopyShortTitle()
                                                : TIniApi().ReadBool(QStringLiteral("TradeCaiJi"), QStringLiteral("CaiJiShiGetShortTitleEnabled"), false);
        if (copy && oldShort != ShortTitle)
            TItemOpenLines().SetShortTitle(oldOuter, oldTitle, ShortTitle);
        // Opened as "A1" and saved as "A2", the item's references move from "A1" to "A2".
        // FParamOuterIid then becomes "A2", so a second save in the same dialog does not repeat
        // the move, and a later change starts from the right id.
        if (FParamOuterIid != OuterIid) {
            TItemAndSkuApi().MarkItemAndSkuOuterIidByOldOuterIid(FParamOuterIid, OuterIid);
            FParamOuterIid = OuterIid;
        }
        grid.Reload();
    } else {
        if (!HasRight(TRight::itemAdd)) {
            FPrompts.Inform(ItemTexts::NoRight);
            return false;
        }
        // Add mode stays on after the first save, so saving again finds the id and updates that
        // item instead of inserting it twice. The same happens when the user types an id that
        // already exists.
        if (items.CheckOuterIidExist(OuterIid))
            items.UpdateByOuterIid(item);
        else
            items.Insert(QStringLiteral("0"), item);
    }
    if (type == TSaveType::SaveTipNotClose)
        FPrompts.Inform(QStringLiteral("保存成功"));
    return true;
}

// Steps the item grid by one row and loads that row in edit mode, even if the dialog was adding.
// The grid loads its rows in pages: from row 49 of 50 loaded rows, row 50 is still tried while the
// model can fetch more.
void TItemAddEditController::Move(int step)
{
    TGridModel &items = Items();
    const int row = items.CurrentRow();
    const int next = row + step;
    if (row < 0 || next < 0 || (next >= items.rowCount() && !items.canFetchMore(QModelIndex()))) {
        FPrompts.Inform(step < 0 ? QStringLiteral("已到最上一单") : QStringLiteral("已到最后一单"));
        return;
    }
    items.SetCurrentRow(next);
    // The fetch may have brought no further row. The current row is then not the one asked for,
    // and the boxes keep the present item.
    if (items.CurrentRow() != next) {
        FPrompts.Inform(QStringLiteral("已到最后一单"));
        return;
    }
    Start(TItemMainController::ItemDialogParams(QStringLiteral("Edit"), items.Value(next, QStringLiteral("top_outer_iid")).toString()));
}

void TItemAddEditController::Previous()
{
    Move(-1);
}

void TItemAddEditController::Next()
{
    Move(1);
}

// Uses the present time, down to the second, as the new item's first outer id, which the user can
// overwrite in the box before saving.
void TItemAddEditController::NewProduct()
{
    if (!HasRight(TRight::itemAdd)) {
        FPrompts.Inform(ItemTexts::NoRight);
        return;
    }
    const QString now = FHooks.Now ? FHooks.Now() : QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    Start(TItemMainController::ItemDialogParams(QStringLiteral("Add"), now));
}

void TItemAddEditController::AddSku()
{
    if (!HasRight(TRight::itemEdt)) {
        FPrompts.Inform(ItemTexts::NoRight);
        return;
    }
    if (OuterIid.trimmed().isEmpty()) {
        FPrompts.Inform(QStringLiteral("商家编码不能为空,请核查"));
        return;
    }
    // The item first, silently; the SKU dialog opens whatever that save answered.
    Save(TSaveType::SaveNotTipNotClose);
    if (FHooks.SkuDialog)
        FHooks.SkuDialog(TItemMainController::SkuDialogParams(QStringLiteral("Add"), OuterIid, QString()));
    // Opened anew rather than reloaded: the grid may still be on the id the dialog started with,
    // while the new SKU belongs to the id now in the box.
    OpenSkus(OuterIid);
}

// Deletes by the key of the SKU grid's current row and does nothing without one. The reload comes
// before the message, so the row is gone from the grid when the user reads it.
void TItemAddEditController::DeleteSku()
{
    if (!HasRight(TRight::itemEdt)) {
        FPrompts.Inform(ItemTexts::NoRight);
        return;
    }
    if (Skus().CurrentRow() < 0)
        return;
    TItemSkuApi().DeleteById(Skus().CurrentKey().toLongLong());
    Skus().Reload();
    FPrompts.Inform(ItemTexts::Done);
}

// Takes both ids from the selected SKU row and not from the dialog's boxes, so an outer id typed
// but not yet saved does not affect which SKU is opened.
void TItemAddEditController::EditSku()
{
    TGridModel &skus = Skus();
    const int row = skus.CurrentRow();
    if (row < 0)
        return;
    const QString iid = skus.Value(row, QStringLiteral("top_outer_iid")).toString();
    if (iid.isEmpty()) {
        FPrompts.Inform(QStringLiteral("商家编码为空,程序终止操作,请联系在线客服"));
        return;
    }
    if (FHooks.SkuDialog)
        FHooks.SkuDialog(TItemMainController::SkuDialogParams(QStringLiteral("Edit"), iid, skus.Value(row, QStringLiteral("top_outer_sid")).toString()));
    skus.Reload();
}

// Sets the picture name in the fields; the item's row gets it with the next Save. An empty name
// from the file prompt means the user cancelled, and the present picture stays.
void TItemAddEditController::AddPicture(const QString &file)
{
    const QString chosen = file.isEmpty() ? FPrompts.OpenFileName(QStringLiteral("添加图片"), ItemTexts::PictureFilter) : file;
    if (chosen.isEmpty())
        return;
    TItemApi items;
    const QString own = FPicName;
    FPicName = TItemPictures::Add(TItemPictureKind::Item, chosen, [&](const QString &n) {
        // In edit mode the item's own use of its present picture is left out: a count of 1 for
        // that name becomes 0, meaning no other item uses it.
        return items.CountPicNameUsers(n) - (Editing() && n == own ? 1 : 0);
    });
}

void TItemAddEditController::ClearPicture()
{
    TItemApi items;
    TItemPictures::Release(TItemPictureKind::Item, FPicName, [&](const QString &n) { return items.CountPicNameUsers(n); });
    FPicName.clear();
}

// In add mode the item grid has not been reloaded by Save, so it is reloaded here and put on the
// first row with the outer id. If the item was not saved, no row matches and the current row is
// left alone.
void TItemAddEditController::Close()
{
    TGridModel &items = Items();
    const QString outer = OuterIid.trimmed();
    if (!Editing() && items.Active()) {
        items.Reload();
        // rowCount() covers just the rows loaded so far, so without fetching all of them the loop
        // could miss an item further down.
        items.FetchAll();
        for (int row = 0; row < items.rowCount(); ++row)
            if (items.Value(row, QStringLiteral("top_outer_iid")).toString() == outer) {
                items.SetCurrentRow(row);
                break;
            }
    }
    OpenSkus(outer);
}
