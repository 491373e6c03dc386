// item_main_controller.h — the item window "网店进销存" without its widgets: the item grid of the data module
// (filtered by category, supplier, warehouse, shop or keyword) with the SKUs of its current item, the four
// filter trees, the user's selection of items and SKUs, deletes, the pictures of the item and the SKU, the
// batch setters of the item menu, the in-place edits of the SKU grid, and the commands that open the other
// windows of the catalogue and the stock (through hooks the program sets). TfrmItemMain shows it; tests
// drive it.
#pragma once

#include "data/items/item_and_sku_api.h"
#include "data/items/item_search_api.h"
#include "items/catalogue/item_shop_nicks.h"
#include "server/global_api.h"
#include "ui/db_grid.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class IItemPrompts;
class TGridModel;
class TfrmClientDm;

// The filter trees of the window's left side.
struct TItemTrees {
    QList<QPair<QString, QStringList>> Kinds;  // category and its sub-categories
    QStringList Suppliers;
    QStringList Houses;
    QList<TItemShopNode> Shops;
};

// The setters of the item menu that ask their value in an input box.
struct TItemInputSetter {
    QString Caption;  // the menu entry ("设置货位号")
    QString Prompt;   // the input box's prompt
    TItemAndSkuApi::TSkuColumn Column;
};

class TItemMainController : public QObject {
    Q_OBJECT
public:
    static inline const QString Caption = QStringLiteral("网店进销存");

    // What the window opens; an empty hook leaves its command out of the window.
    struct THooks {
        std::function<bool(TRight)> HasRight;  // default: the signed-in account's rights
        std::function<void()> InItem, OutItem, StockUpload, CaiJi, TiJian, QuickCode, ItemLog, Profit;
        std::function<void()> KindManager, SupplyManager, HouseManager;
        // The item dialog (its parameters: {"MyDoType","top_outer_iid"}), the SKU dialog (with
        // "top_outer_sid"), modal.
        std::function<void(const QString &params)> ItemDialog, SkuDialog;
        // The supplier, warehouse and category setters' dialogs and the two code tools, modal.
        std::function<void()> SupplySetter, HouseSetter, KindSetter, ShortTitleTool, BarCodeTool;
        // "yyyymmddhhmmss" of now (the proposed outer id of a new item).
        std::function<QString()> Now;
        std::function<TItemShopNicks::TResolver()> ShopResolver;  // default: the platform registry
    };
    enum class TCommand { InItem, OutItem, StockUpload, CaiJi, TiJian, QuickCode, ItemLog, Profit };

    TItemMainController(TfrmClientDm &dm, IItemPrompts &prompts, QObject *parent = nullptr);

    THooks &Hooks() { return FHooks; }
    TfrmClientDm &Dm() const { return FDm; }
    TGridModel &Items() const;
    TGridModel &Skus() const;
    TItemAndSkuApi &Api() { return FApi; }
    QString UserId() const { return FApi.UserId(); }
    void SetUserId(const QString &userId);

    // The grids' columns as the window shows them.
    static QList<TDBGridColumn> ItemColumns();
    static QList<TDBGridColumn> SkuColumns();
    // The caption of top_seller_nick: only the nicks of its entries.
    static QString SellerNickDisplay(const QString &stored);
    // Whether the user has the right a grid column names ("itemInprice", "itemSupply").
    bool HasRightNamed(const QString &right) const;
    bool HasRight(TRight right) const;
    // The SKU grid takes edits (itemEdt).
    bool SkusEditable() const { return HasRight(TRight::itemEdt); }
    // A command with its window (its hook set).
    bool CanOpen(TCommand command) const;

    // Showing the window: every item, the trees, the SKUs of the first item.
    void Show();
    // Closing it: "全不选(&W)".
    void Close();
    const TItemTrees &Trees() const { return FTrees; }
    void RefreshTrees();
    // The statement the item grid shows now.
    const TItemStatement &Statement() const { return FStatement; }

    // The trees' filters.
    void FilterKind(const QString &kind);
    void FilterSubKind(const QString &kind, const QString &subKind);
    void FilterSupplier(const QString &company);
    void FilterHouse(const QString &house);
    // A node of Trees().Shops; -1: every item.
    void FilterShop(int node);
    // The keyword search: the user's item selection cleared first; an empty keyword does nothing.
    void Search(const QString &keyword);
    // "刷新".
    void Refresh();
    // "一个商品标题,多条商品记录的商品显示,便于勾选删除".
    void ShowDuplicateTitles();

    // The tick of an item row (0-based row of the grid model): empty when done, else the message shown.
    QString ToggleItem(int row);
    // "全选(&A)", "全不选(&W)".
    void SelectAllShown();
    void DeselectAll();
    // "选中阴影行(&F)" / "取消阴影行(&Q)" over the highlighted rows (of the grid model).
    void SelectRows(const QList<int> &rows, bool select);
    // The tick of a SKU row: empty when done, else the message shown.
    QString ToggleSku(int row);

    // Deletes, each with its right and questions.
    void DeleteCurrent();   // "单个删除商品(&Z)"
    void DeleteSelected();  // "批量删除选中商品(&G)"
    void ClearAll();        // "清空所有商品数据"
    void ClearStock();      // "批量清零库存数量"
    void DeleteCurrentSku();  // the SKU grid's "删除"

    // Pictures: the files to show (empty: none), "添加图片" (the file asked) and "清除图片".
    QString ItemPictureFile() const;
    QString SkuPictureFile() const;
    void AddItemPicture(const QString &file = QString());
    void ClearItemPicture();
    void AddSkuPicture(const QString &file = QString());
    void ClearSkuPicture();

    // An in-place edit of the SKU grid: empty when written, else the error text.
    QString PostSkuEdit(int row, const QString &field, const QVariant &value);

    // The batch setters.
    static const QList<TItemInputSetter> &InputSetters();
    void RunInputSetter(int index);
    void RunSupplySetter();
    void RunHouseSetter();
    void RunKindSetter();
    void RunShortTitleTool();
    void RunBarCodeTool();

    // Commands that open windows.
    void Open(TCommand command);
    void OpenKindManager();
    void OpenSupplyManager();
    void OpenHouseManager();
    void AddItem();          // "单个增加商品(&E)"
    void EditItem(int row);  // a double click on an item row
    void AddSku();           // the SKU grid's "增加"
    void EditSku(int row);   // the SKU grid's "修改", a double click

    // The panels' heights for the group's height and which of the four are expanded.
    static QList<int> PanelHeights(int groupHeight, const QList<bool> &expanded);

    // The dialogs' parameter texts.
    static QString ItemDialogParams(const QString &mode, const QString &outerIid);
    static QString SkuDialogParams(const QString &mode, const QString &outerIid, const QString &outerSid);

signals:
    void TreesChanged();
    // The pictures of the current item or SKU may have changed.
    void PicturesChanged();

private:
    void OpenItems(const TItemStatement &statement);
    void ReopenGrids();
    void ReloadItems();
    void ReloadSkus();
    bool Refused(TRight right);
    bool NeedsSelection();
    QString Current(TGridModel &model, const QString &column) const;
    qint64 CurrentKey(TGridModel &model) const;
    void UnselectAllItems();
    void AfterSetter();

    TfrmClientDm &FDm;
    IItemPrompts &FPrompts;
    TItemAndSkuApi FApi;
    THooks FHooks;
    TItemTrees FTrees;
    TItemStatement FStatement;
};
