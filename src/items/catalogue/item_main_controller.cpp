/*
 * Drives the item window without its widgets: it opens the item grid for a search or filter, keeps
 * the ticks, and runs the menu's commands. Each search or filter goes through OpenItems, which
 * remembers the statement so that it can be run again, or used to tick and untick just the items
 * shown. Commands first check the user's right, the ticks or the current row, then ask, write, and
 * finally reload what the write has changed. Dialogs and other windows are reached through the
 * hooks, and a command whose hook isn't set opens nothing. Signals tell the view when the pictures
 * or the filter trees must be drawn again.
 */
#include "items/catalogue/item_main_controller.h"

#include "data/client_dm.h"
#include "data/grids/grid_events.h"
#include "data/grids/grid_model.h"
#include "data/items/item_api.h"
#include "data/items/item_house_api.h"
#include "data/items/item_kind_api.h"
#include "data/items/item_sku_api.h"
#include "data/items/item_supply_api.h"
#include "items/catalogue/item_pictures.h"
#include "items/item_prompts.h"
#include "platform/model/shop_exception.h"
#include "runtime/json.h"

#include <QDateTime>

namespace {

const QString ItemKey = QStringLiteral("top_item_id");
const QString SkuKey = QStringLiteral("top_item_sku_id");

} // namespace

// FStatement starts as the list of all items, so the methods that reuse it work even before the
// first search.
TItemMainController::TItemMainController(TfrmClientDm &dm, IItemPrompts &prompts, QObject *parent)
    : QObject(parent), FDm(dm), FPrompts(prompts), FStatement(TItemSearchApi::AllItems())
{
    // The SKU grid follows the item grid's current row.
    dm.GridEvents();
}

// The model belongs to the data module and not to this controller, so its rows and current row are
// shared with whoever else uses that grid.
TGridModel &TItemMainController::Items() const
{
    return *FDm.GridModel(TTableNameEnum::top_item);
}

TGridModel &TItemMainController::Skus() const
{
    return *FDm.GridModel(TTableNameEnum::top_item_sku);
}

// Reaches only FApi. The TItemApi objects made in the methods below start without a user, so those
// that work with ticks or locks set it themselves.
void TItemMainController::SetUserId(const QString &userId)
{
    FApi.SetUserId(userId);
}

QList<TDBGridColumn> TItemMainController::ItemColumns()
{
    TDBGridColumn tick = ItemGridColumn("top_xuanzhong", "选中", 40);
    tick.Kind = TDBGridColumnKind::CheckBox;
    return {tick,
            ItemGridColumn("top_outer_iid", "商家编码", 120),
            ItemGridColumn("top_short_title", "商品简称", 120),
            ItemGridColumn("top_title", "商品标题", 260),
            ItemGridColumn("top_seller_nick", "所属店铺", 160),
            ItemGridColumn("top_item_kind", "商品大类", 90),
            ItemGridColumn("top_item_sub_kind", "二级分类", 90),
            ItemGridColumn("top_admin_memo", "商品备注", 140),
            ItemGridColumn("top_pic_name", "图片名称", 120),
            ItemGridColumn("top_lock_uid", "当前锁定", 90)};
}

QList<TDBGridColumn> TItemMainController::SkuColumns()
{
    // Read-only in the grid, because a tick must go through ToggleSku, which looks at the lock
    // first.
    TDBGridColumn tick = ItemGridColumn("top_xuanzhong", "选中", 40);
    tick.Kind = TDBGridColumnKind::CheckBox;
    tick.ReadOnly = true;
    TDBGridColumn id = ItemGridColumn("top_item_sku_id", "编号", 60);
    // Hidden from the user, but the key is still part of the grid.
    id.Visible = false;
    TDBGridColumn iid = ItemGridColumn("top_outer_iid", "商家编码", 110);
    iid.ReadOnly = true;
    TDBGridColumn stock = ItemGridColumn("top_real_num", "真实库存", 70);
    stock.FooterSum = true;
    return {tick,
            id,
            ItemGridColumn("top_properties_name", "销售属性", 160),
            iid,
            ItemGridColumn("top_outer_sid", "二级商家编码", 110),
            ItemGridColumn("top_sku_short_title", "二级简称", 90),
            stock,
            ItemGridColumn("top_last_inprice", "最近进价", 70, "itemInprice"),
            ItemGridColumn("top_avg_inprice", "平均进价", 70, "itemInprice"),
            ItemGridColumn("top_last_outprice", "最近售价", 70),
            ItemGridColumn("top_avg_outprice", "平均售价", 70),
            ItemGridColumn("top_location_code", "货位号", 70),
            ItemGridColumn("top_bar_code", "条形码", 110),
            ItemGridColumn("top_supply_company", "供应商", 100, "itemSupply"),
            ItemGridColumn("top_supply_isd", "供应商货号", 90, "itemSupply"),
            ItemGridColumn("top_item_house", "商品仓库", 90),
            ItemGridColumn("top_warning_value", "警戒值", 60),
            ItemGridColumn("top_item_weight", "商品重量", 70),
            ItemGridColumn("top_item_size", "商品体积", 70),
            ItemGridColumn("top_admin_memo", "备注", 120),
            ItemGridColumn("top_valid_date", "过期时间", 90),
            ItemGridColumn("top_zuhe_list", "组合列表", 160),
            ItemGridColumn("top_pic_name", "图片名称", 110)};
}

// Keeps the part before "|" of each entry: "a|1,b|2" gives "a,b". An entry without "|" is kept
// whole.
QString TItemMainController::SellerNickDisplay(const QString &stored)
{
    QStringList nicks;
    for (const QString &entry : stored.split(u','))
        nicks << entry.section(u'|', 0, 0);
    return nicks.join(u',');
}

// The hook, when set, replaces the global check completely.
bool TItemMainController::HasRight(TRight right) const
{
    return FHooks.HasRight ? FHooks.HasRight(right) : TGlobalApi::HasRight(right);
}

bool TItemMainController::HasRightNamed(const QString &right) const
{
    // The leading :: is needed: without it the name would find this method, which takes one
    // argument, and not the free function.
    return ::HasRightNamed(right, FHooks.HasRight);
}

// Returns true when the command must stop, and has then already informed the user. Callers put it
// first in their condition, so the rest isn't evaluated after a refusal.
bool TItemMainController::Refused(TRight right)
{
    if (HasRight(right))
        return false;
    FPrompts.Inform(ItemTexts::NoRight);
    return true;
}

// True means that no item is ticked and the user has been told so. As it may show a message, its
// place in a condition matters.
bool TItemMainController::NeedsSelection()
{
    TItemApi items;
    items.SetUserId(UserId());
    if (items.MyCheckXuanZhongExist())
        return false;
    FPrompts.Inform(ItemTexts::SelectItems);
    return true;
}

// Tells only whether a hook is set. Rights are checked later, in Open, so a command that can be
// opened may still be refused.
bool TItemMainController::CanOpen(TCommand command) const
{
    switch (command) {
    case TCommand::InItem: return bool(FHooks.InItem);
    case TCommand::OutItem: return bool(FHooks.OutItem);
    case TCommand::StockUpload: return bool(FHooks.StockUpload);
    case TCommand::CaiJi: return bool(FHooks.CaiJi);
    case TCommand::TiJian: return bool(FHooks.TiJian);
    case TCommand::QuickCode: return bool(FHooks.QuickCode);
    case TCommand::ItemLog: return bool(FHooks.ItemLog);
    case TCommand::Profit: return bool(FHooks.Profit);
    }
    return false;
}

// Gives an empty string when no row is current, so callers can treat "no row" and "empty column"
// alike.
QString TItemMainController::Current(TGridModel &model, const QString &column) const
{
    const int row = model.CurrentRow();
    return row < 0 ? QString() : model.Value(row, column).toString();
}

qint64 TItemMainController::CurrentKey(TGridModel &model) const
{
    return model.CurrentKey().toLongLong();
}

// Stores the statement before opening, since SelectAllShown and DeselectAll must later act on
// exactly the rows on screen. The ticks themselves aren't touched.
void TItemMainController::OpenItems(const TItemStatement &statement)
{
    FStatement = statement;
    Items().Open(statement.Sql, statement.Params);
    // Without an item the SKU grid shows the SKUs of an empty outer id.
    if (Items().rowCount() == 0)
        Skus().Open(QStringLiteral("SELECT * FROM top_item_sku WHERE top_outer_iid = :iid"), {{QStringLiteral(":iid"), QString()}});
    emit PicturesChanged();
}

// Runs the last statement again, so the user's filter survives a delete or an import.
void TItemMainController::ReopenGrids()
{
    OpenItems(FStatement);
}

void TItemMainController::ReloadItems()
{
    Items().Reload();
    emit PicturesChanged();
}

// The SKU grid may not have been opened yet, so it is reloaded only when active. The signal is
// sent in both cases.
void TItemMainController::ReloadSkus()
{
    if (Skus().Active())
        Skus().Reload();
    emit PicturesChanged();
}

// Not limited to the current filter, unlike DeselectAll, which passes the shown statement along.
void TItemMainController::UnselectAllItems()
{
    TItemApi items;
    items.SetUserId(UserId());
    items.MyUnXuanZhongAll();
}

void TItemMainController::Show()
{
    OpenItems(TItemSearchApi::AllItems());
    RefreshTrees();
}

void TItemMainController::Close()
{
    DeselectAll();
}

// Collects the four lists in a local object and assigns it before the signal, so a listener
// doesn't meet a half-filled set. FilterShop takes positions in this shop list, so the view must
// rebuild its shop nodes on TreesChanged.
void TItemMainController::RefreshTrees()
{
    TItemTrees trees;
    TItemKindApi kinds;
    for (const QString &kind : kinds.GetTopKindAry())
        trees.Kinds.append({kind, kinds.GetTopSubKindAryByTopKind(kind)});
    TItemApi items;
    trees.Shops = TItemShopNicks::Refresh(items, FHooks.ShopResolver ? FHooks.ShopResolver() : TItemShopNicks::RegistryResolver());
    // Names may hold blanks: "," is the only separator.
    trees.Suppliers = TItemSupplyApi().GetCompanyListStr().split(u',', Qt::SkipEmptyParts);
    trees.Houses = TItemHouseApi().GetHouseListStr().split(u',', Qt::SkipEmptyParts);
    FTrees = trees;
    emit TreesChanged();
}

// An empty kind leaves the grid as it is. The filters keep the ticks, while Search and Refresh
// drop them.
void TItemMainController::FilterKind(const QString &kind)
{
    if (kind.isEmpty())
        return;
    OpenItems(TItemSearchApi::ByKind(kind));
}

void TItemMainController::FilterSubKind(const QString &kind, const QString &subKind)
{
    OpenItems(TItemSearchApi::ByKindAndSubKind(kind, subKind));
}

void TItemMainController::FilterSupplier(const QString &company)
{
    OpenItems(TItemSearchApi::BySupplier(company.trimmed()));
}

void TItemMainController::FilterHouse(const QString &house)
{
    OpenItems(TItemSearchApi::ByHouse(house.trimmed()));
}

// node is a position in FTrees.Shops. With three shops, 0 to 2 filter, while -1 or 3 show all
// items.
void TItemMainController::FilterShop(int node)
{
    if (node < 0 || node >= FTrees.Shops.size()) {
        OpenItems(TItemSearchApi::AllItems());
        return;
    }
    // One shop node can stand for several stored spellings, so the filter gets the whole list.
    OpenItems(TItemSearchApi::BySellerNicks(FTrees.Shops[node].StoredValues));
}

// A blank keyword returns before anything is changed, so the ticks stay too.
void TItemMainController::Search(const QString &keyword)
{
    const QString k = keyword.trimmed();
    if (k.isEmpty())
        return;
    UnselectAllItems();
    OpenItems(TItemSearchApi(FDm.Dialect()).ByKeyword(k));
}

void TItemMainController::Refresh()
{
    UnselectAllItems();
    OpenItems(TItemSearchApi::AllItems());
}

void TItemMainController::ShowDuplicateTitles()
{
    OpenItems(TItemSearchApi::DuplicateTitles());
}

// Returns the lock text when another lock forbids the change, or an empty string when the tick was
// changed or the row doesn't exist. The lock is asked for afresh, as the grid's copy may be out of
// date; the tick state comes from the grid.
QString TItemMainController::ToggleItem(int row)
{
    TGridModel &items = Items();
    if (row < 0 || row >= items.rowCount())
        return QString();
    const qint64 id = items.Value(row, ItemKey).toLongLong();
    TItemApi api;
    api.SetUserId(UserId());
    const QString lock = api.GetLockInfo(id);
    if (!lock.isEmpty()) {
        FPrompts.Inform(lock);
        return lock;
    }
    const bool selected = items.Value(row, QStringLiteral("top_xuanzhong")).toInt() != 0;
    FApi.ToggleItem(id, !selected);
    // Made current before the reloads, so that the SKU grid belongs to the item just ticked.
    items.SetCurrentRow(row);
    ReloadItems();
    ReloadSkus();
    return QString();
}

// Passes the statement instead of row keys, so the selection is made by the same condition that
// filled the grid.
void TItemMainController::SelectAllShown()
{
    FApi.SelectShownItems(FStatement.Sql, FStatement.Params);
    ReloadItems();
    ReloadSkus();
}

void TItemMainController::DeselectAll()
{
    TItemApi items;
    items.SetUserId(UserId());
    items.MyXuanZhongShow(false, FStatement.Sql, FStatement.Params);
    // ReloadItems doesn't check this itself, and Close can get here before the grid was opened.
    if (Items().Active())
        ReloadItems();
    ReloadSkus();
}

// Rows outside the grid are skipped, and so are locked items, without a message: in a range of ten
// rows with one locked, nine change. The ids are gathered before the first write, and the grid is
// reloaded once at the end.
void TItemMainController::SelectRows(const QList<int> &rows, bool select)
{
    TItemApi api;
    api.SetUserId(UserId());
    TGridModel &items = Items();
    QList<qint64> ids;
    for (int row : rows)
        if (row >= 0 && row < items.rowCount())
            ids << items.Value(row, ItemKey).toLongLong();
    // as_const keeps the loop from detaching, and so copying, the shared list.
    for (qint64 id : std::as_const(ids))
        if (api.GetLockInfo(id).isEmpty())
            api.MyXuanZhongByIds(select, {id});
    ReloadItems();
}

// A SKU without a lock, or locked by this user, can be toggled. One locked by somebody else is
// refused both ways, with a text that depends on whether it was to be unticked or ticked. The lock
// is read from the grid row here.
QString TItemMainController::ToggleSku(int row)
{
    TGridModel &skus = Skus();
    if (row < 0 || row >= skus.rowCount())
        return QString();
    const qint64 id = skus.Value(row, SkuKey).toLongLong();
    const QString lock = skus.Value(row, QStringLiteral("top_lock_uid")).toString();
    const bool selected = skus.Value(row, QStringLiteral("top_xuanzhong")).toInt() != 0;
    QString refusal;
    if (selected && !lock.isEmpty() && lock != UserId())
        refusal = QStringLiteral("当前记录是由【%1】锁定，无法取消").arg(lock);
    else if (!selected && !lock.isEmpty() && lock != UserId())
        refusal = QStringLiteral("当前记录是由【%1】锁定，无法处理").arg(lock);
    if (!refusal.isEmpty()) {
        FPrompts.Inform(refusal);
        return refusal;
    }
    if (selected)
        FApi.DeselectSku(id);
    else
        FApi.SelectSku(id);
    skus.SetCurrentRow(row);
    ReloadSkus();
    return QString();
}

// The right is checked before the row, so a user without it gets the message even when the grid is
// empty.
void TItemMainController::DeleteCurrent()
{
    if (Refused(TRight::itemDel) || Items().CurrentRow() < 0)
        return;
    if (!FPrompts.Ask(QStringLiteral("删除商品"), QStringLiteral("您真的想删除商品吗？")))
        return;
    // Deletes by outer id and not by row key, because the SKUs are tied to their item through that
    // id.
    FApi.DeleteItemAndSkuByOuterIid(Current(Items(), QStringLiteral("top_outer_iid")));
    ReopenGrids();
    RefreshTrees();
    FPrompts.Inform(ItemTexts::Done);
}

void TItemMainController::DeleteSelected()
{
    if (Refused(TRight::itemDel) || NeedsSelection())
        return;
    // Two questions in a row; a "no" to the first skips the second and nothing is deleted.
    if (!FPrompts.Ask(QStringLiteral("删除商品"), QStringLiteral("此操作将删除所有选中的商品,删除后无法恢复！,请在知晓情况下操作,请确认是否删除？"))
        || !FPrompts.Ask(QStringLiteral("删除商品"), QStringLiteral("删除商品后无法恢复！请再次确认是否删除？")))
        return;
    // The result is the number of items left in place because another user holds some of their
    // SKUs. With 0 no message follows.
    const int kept = FApi.DeleteItemAndSkuByXuanTrue();
    ReopenGrids();
    RefreshTrees();
    if (kept > 0)
        FPrompts.Inform(QStringLiteral("有 %1 个商品的销售属性正被其它用户控制，这些商品未删除").arg(kept));
}

// Needs no ticks, as it acts on the whole table whatever filter is shown.
void TItemMainController::ClearAll()
{
    if (Refused(TRight::itemDel))
        return;
    if (!FPrompts.Ask(QStringLiteral("清空商品"), QStringLiteral("此操作将清空所有商品,清空后无法恢复！,请在知晓情况下操作,请确认是否清空？"))
        || !FPrompts.Ask(QStringLiteral("清空商品"), QStringLiteral("清空商品后无法恢复！请再次确认是否清空？")))
        return;
    FApi.DeleteAllItemsAndSkus();
    ReopenGrids();
    RefreshTrees();
}

void TItemMainController::ClearStock()
{
    if (Refused(TRight::itemDel) || NeedsSelection())
        return;
    if (!FPrompts.Ask(QStringLiteral("清零库存"), QStringLiteral("此操作将清零选中商品的库存数量,清零后无法恢复！,请在知晓情况下操作,请确认是否清零？"))
        || !FPrompts.Ask(QStringLiteral("清零库存"), QStringLiteral("清零库存数量后无法恢复！请再次确认是否清零？")))
        return;
    // The ticks choose what is cleared, so they may be dropped only after this call.
    FApi.ClearRealNumByXuanTrue();
    UnselectAllItems();
    ReopenGrids();
    FPrompts.Inform(ItemTexts::Done);
}

// Takes the right to edit, not the one to delete items, and doesn't ask first.
void TItemMainController::DeleteCurrentSku()
{
    if (Refused(TRight::itemEdt) || Skus().CurrentRow() < 0)
        return;
    TItemSkuApi().DeleteById(CurrentKey(Skus()));
    ReloadSkus();
    FPrompts.Inform(ItemTexts::Done);
}

// Without a current row the name passed on is empty.
QString TItemMainController::ItemPictureFile() const
{
    return TItemPictures::ExistingFile(TItemPictureKind::Item, Current(Items(), QStringLiteral("top_pic_name")));
}

QString TItemMainController::SkuPictureFile() const
{
    return TItemPictures::ExistingFile(TItemPictureKind::Sku, Current(Skus(), QStringLiteral("top_pic_name")));
}

// An empty file name brings up the file dialog; a caller that already has a path passes it and
// skips the dialog. Cancelling changes nothing.
void TItemMainController::AddItemPicture(const QString &file)
{
    if (Items().CurrentRow() < 0)
        return;
    const QString chosen = file.isEmpty() ? FPrompts.OpenFileName(QStringLiteral("添加图片"), ItemTexts::PictureFilter) : file;
    if (chosen.isEmpty())
        return;
    const QString own = Current(Items(), QStringLiteral("top_pic_name"));
    TItemApi items;
    // The rows other than this one that name a file.
    const QString name = TItemPictures::Add(TItemPictureKind::Item, chosen, [&](const QString &n) {
        // The count includes this row when it already uses the name: two users with this row among
        // them leave 1 other.
        return items.CountPicNameUsers(n) - (n == own ? 1 : 0);
    });
    // Comes after Add, since the name to store is the one Add returns and may differ from the
    // chosen file's.
    items.MarkPicNameById(CurrentKey(Items()), name);
    ReloadItems();
}

void TItemMainController::ClearItemPicture()
{
    if (Items().CurrentRow() < 0)
        return;
    TItemApi items;
    // The row still carries the name at this point, so the count given to Release includes it: 1
    // means that no other row uses the picture.
    TItemPictures::Release(TItemPictureKind::Item, Current(Items(), QStringLiteral("top_pic_name")),
                           [&](const QString &n) { return items.CountPicNameUsers(n); });
    items.MarkPicNameById(CurrentKey(Items()), QString());
    ReloadItems();
}

// Works like AddItemPicture, but on the current SKU, with the users counted among the SKUs.
void TItemMainController::AddSkuPicture(const QString &file)
{
    if (Skus().CurrentRow() < 0)
        return;
    const QString chosen = file.isEmpty() ? FPrompts.OpenFileName(QStringLiteral("添加图片"), ItemTexts::PictureFilter) : file;
    if (chosen.isEmpty())
        return;
    const QString own = Current(Skus(), QStringLiteral("top_pic_name"));
    TItemSkuApi skus;
    const QString name = TItemPictures::Add(TItemPictureKind::Sku, chosen, [&](const QString &n) {
        return skus.CountPicNameUsers(n) - (n == own ? 1 : 0);
    });
    skus.MarkPicNameById(CurrentKey(Skus()), name);
    ReloadSkus();
}

// As with items, the picture is released first and the row's name emptied afterwards, so the count
// still includes this SKU.
void TItemMainController::ClearSkuPicture()
{
    if (Skus().CurrentRow() < 0)
        return;
    TItemSkuApi skus;
    TItemPictures::Release(TItemPictureKind::Sku, Current(Skus(), QStringLiteral("top_pic_name")),
                           [&](const QString &n) { return skus.CountPicNameUsers(n); });
    skus.MarkPicNameById(CurrentKey(Skus()), QString());
    ReloadSkus();
}

// Returns the text to show the user, or an empty string when there is nothing to report. Only an
// EShopException becomes such a text; other exceptions pass through to the caller.
QString TItemMainController::PostSkuEdit(int row, const QString &field, const QVariant &value)
{
    if (!SkusEditable())
        return ItemTexts::NoRight;
    const qint64 id = Skus().Value(row, SkuKey).toLongLong();
    // A key of 0 means that the row has no stored record to update, so nothing is written.
    if (id == 0)
        return QString();
    try {
        TItemSkuApi().UpdateColumnById(id, field, value);
    } catch (const EShopException &e) {
        return e.Message();
    }
    return QString();
}

// RunInputSetter picks an entry by its position, so menu and list must keep the same order: index
// 2 sets RealNum. The list is built on the first call and lives until the program ends, which
// makes the returned reference lasting.
const QList<TItemInputSetter> &TItemMainController::InputSetters()
{
    using C = TItemAndSkuApi::TSkuColumn;
    static const QList<TItemInputSetter> setters{
        {QStringLiteral("设置货位号"), QStringLiteral("请输入货位号："), C::LocationCode},
        {QStringLiteral("设置库存警戒"), QStringLiteral("库存警戒值"), C::WarningValue},
        {QStringLiteral("设置商品数量"), QStringLiteral("请输入商品数量："), C::RealNum},
        {QStringLiteral("设置商品重量"), QStringLiteral("商品重量"), C::ItemWeight},
        {QStringLiteral("设置商品体积"), QStringLiteral("商品体积"), C::ItemSize},
        {QStringLiteral("设置最近进价"), QStringLiteral("最近进价"), C::LastInPrice},
        {QStringLiteral("设置平均进价"), QStringLiteral("平均进价"), C::AvgInPrice},
        {QStringLiteral("设置最近售价"), QStringLiteral("最近售价"), C::LastOutPrice},
        {QStringLiteral("设置平均售价"), QStringLiteral("平均售价"), C::AvgOutPrice},
    };
    return setters;
}

// The ticks go first, so that the reloads already show the rows without them.
void TItemMainController::AfterSetter()
{
    UnselectAllItems();
    ReloadItems();
    ReloadSkus();
}

void TItemMainController::RunInputSetter(int index)
{
    // The index is tested before the ticks, so a wrong one causes no message.
    if (index < 0 || index >= InputSetters().size() || NeedsSelection())
        return;
    const TItemInputSetter &setter = InputSetters()[index];
    QString value;
    // Blank input counts as a cancel. Otherwise the value is passed on as typed, and the ticks
    // stay until it has been written.
    if (!FPrompts.Input(ItemTexts::InputTitle, setter.Prompt, value) || value.trimmed().isEmpty())
        return;
    FApi.MarkSkuColumnByXuanTrue(setter.Column, value);
    AfterSetter();
    FPrompts.Inform(ItemTexts::Done);
}

// The hook gives no result back, so the ticks are dropped and the grids reloaded after it returns,
// whether or not a supplier was set.
void TItemMainController::RunSupplySetter()
{
    if (NeedsSelection() || !FHooks.SupplySetter)
        return;
    FHooks.SupplySetter();
    AfterSetter();
}

void TItemMainController::RunHouseSetter()
{
    if (NeedsSelection() || !FHooks.HouseSetter)
        return;
    FHooks.HouseSetter();
    AfterSetter();
}

void TItemMainController::RunKindSetter()
{
    if (NeedsSelection() || !FHooks.KindSetter)
        return;
    FHooks.KindSetter();
    AfterSetter();
}

// Doesn't ask for ticked items, because the tool finds its own rows; the bar code tool does the
// same.
void TItemMainController::RunShortTitleTool()
{
    if (!FHooks.ShortTitleTool)
        return;
    FHooks.ShortTitleTool();
    AfterSetter();
}

void TItemMainController::RunBarCodeTool()
{
    if (!FHooks.BarCodeTool)
        return;
    FHooks.BarCodeTool();
    AfterSetter();
}

// Commands tied to a right are refused with a message, while a missing hook is passed over
// silently. StockUpload and CaiJi also change the ticks or the grids afterwards.
void TItemMainController::Open(TCommand command)
{
    switch (command) {
    case TCommand::InItem:
        if (!Refused(TRight::itemRuku) && FHooks.InItem)
            FHooks.InItem();
        break;
    case TCommand::OutItem:
        if (!Refused(TRight::itemChuku) && FHooks.OutItem)
            FHooks.OutItem();
        break;
    case TCommand::StockUpload:
        // Asks FApi instead of NeedsSelection, because ticked SKUs are enough here even when no
        // item is ticked.
        if (!FApi.HasSelection()) {
            FPrompts.Inform(QStringLiteral("请先选中要操作的商品或库存项目"));
            return;
        }
        if (FHooks.StockUpload)
            FHooks.StockUpload();
        DeselectAll();
        break;
    case TCommand::CaiJi:
        if (Refused(TRight::itemCaiji) || !FHooks.CaiJi)
            return;
        FHooks.CaiJi();
        // The window just closed may have brought in new items and categories, so both the grid
        // and the trees are read again.
        ReopenGrids();
        RefreshTrees();
        break;
    case TCommand::TiJian:
        if (FHooks.TiJian)
            FHooks.TiJian();
        break;
    case TCommand::QuickCode:
        if (FHooks.QuickCode)
            FHooks.QuickCode();
        break;
    case TCommand::ItemLog:
        if (!Refused(TRight::itemCount) && FHooks.ItemLog)
            FHooks.ItemLog();
        break;
    case TCommand::Profit:
        if (!Refused(TRight::itemProfit) && FHooks.Profit)
            FHooks.Profit();
        break;
    }
}

// The trees are read again after the manager returns, since it may have added, renamed or removed
// categories. The next two methods do this for suppliers and warehouses.
void TItemMainController::OpenKindManager()
{
    if (FHooks.KindManager)
        FHooks.KindManager();
    RefreshTrees();
}

void TItemMainController::OpenSupplyManager()
{
    if (FHooks.SupplyManager)
        FHooks.SupplyManager();
    RefreshTrees();
}

void TItemMainController::OpenHouseManager()
{
    if (FHooks.HouseManager)
        FHooks.HouseManager();
    RefreshTrees();
}

// Packs the dialog's parameters as JSON text: mode "Add" with id "A1" gives an object with
// MyDoType "Add" and top_outer_iid "A1".
QString TItemMainController::ItemDialogParams(const QString &mode, const QString &outerIid)
{
    TJson params = TJson::Object();
    params.Add(QStringLiteral("MyDoType"), mode);
    params.Add(QStringLiteral("top_outer_iid"), outerIid);
    return params.ToString();
}

// Adds the SKU's own code, which is empty for a new SKU.
QString TItemMainController::SkuDialogParams(const QString &mode, const QString &outerIid, const QString &outerSid)
{
    TJson params = TJson::Object();
    params.Add(QStringLiteral("MyDoType"), mode);
    params.Add(QStringLiteral("top_outer_iid"), outerIid);
    params.Add(QStringLiteral("top_outer_sid"), outerSid);
    return params.ToString();
}

void TItemMainController::AddItem()
{
    if (Refused(TRight::itemAdd) || !FHooks.ItemDialog)
        return;
    // A new item gets the local time as its first outer id, 14 digits down to the second. The hook
    // lets a caller supply a fixed value instead.
    const QString now = FHooks.Now ? FHooks.Now() : QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    FHooks.ItemDialog(ItemDialogParams(QStringLiteral("Add"), now));
    RefreshTrees();
}

void TItemMainController::EditItem(int row)
{
    if (row < 0 || row >= Items().rowCount() || !FHooks.ItemDialog)
        return;
    // Must come before Current, which reads the current row and not the row argument.
    Items().SetCurrentRow(row);
    FHooks.ItemDialog(ItemDialogParams(QStringLiteral("Edit"), Current(Items(), QStringLiteral("top_outer_iid"))));
    emit PicturesChanged();
}

void TItemMainController::AddSku()
{
    if (Refused(TRight::itemEdt) || !FHooks.SkuDialog)
        return;
    const QString iid = Current(Items(), QStringLiteral("top_outer_iid"));
    // The SKU is tied to its item by this id. It is also empty when the item grid has no current
    // row, so that case ends here too.
    if (iid.isEmpty()) {
        FPrompts.Inform(QStringLiteral("商家编码为空,程序终止操作"));
        return;
    }
    FHooks.SkuDialog(SkuDialogParams(QStringLiteral("Add"), iid, QString()));
}

void TItemMainController::EditSku(int row)
{
    if (row < 0 || row >= Skus().rowCount() || !FHooks.SkuDialog)
        return;
    // Makes the clicked row current first, as both codes below are read from the current row.
    Skus().SetCurrentRow(row);
    const QString iid = Current(Skus(), QStringLiteral("top_outer_iid"));
    if (iid.isEmpty()) {
        FPrompts.Inform(QStringLiteral("商家编码为空,程序终止操作,请联系在线客服"));
        return;
    }
    FHooks.SkuDialog(SkuDialogParams(QStringLiteral("Edit"), iid, Current(Skus(), QStringLiteral("top_outer_sid"))));
}

// Shares the group's height equally among the expanded panels, after taking off a fixed amount
// that depends on their number; collapsed ones get 0. For a height of 400 with the first and third
// of four expanded, (400 - 65) / 2 = 167 gives 167, 0, 167, 0. With none or more than four
// expanded, all heights are 0.
QList<int> TItemMainController::PanelHeights(int groupHeight, const QList<bool> &expanded)
{
    const int n = int(std::count(expanded.begin(), expanded.end(), true));
    int height = 0;
    switch (n) {
    case 4: height = groupHeight / 4 - 1; break;
    case 3: height = (groupHeight - 34) / 3; break;
    case 2: height = (groupHeight - 65) / 2; break;
    case 1: height = groupHeight - 95; break;
    default: break;
    }
    QList<int> heights;
    for (bool e : expanded)
        heights << (e ? height : 0);
    return heights;
}
