// item_add_edit_controller.h — the item dialog "增加修改产品" without its widgets: one item of the catalogue
// added or edited (its shop, titles, category, memo, outer id and picture), its SKUs listed in the data
// module's SKU grid, the previous and next item of the item grid, a new item, and its SKUs added, edited
// and deleted through the SKU dialog. A changed short title reaches the open order lines when the seller's
// setting asks for it. TfrmAddEditItemAndSku shows it; tests drive it.
#pragma once

#include "platform/shops/shop_item.h"
#include "server/global_api.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class IItemPrompts;
class TGridModel;
class TfrmClientDm;

// One entry of the shop box: what it shows and its shop.
struct TItemShopChoice {
    QString Display;
    IShopItemPtr Shop;
};

class TItemAddEditController {
public:
    static inline const QString Caption = QStringLiteral("增加修改产品");
    enum class TSaveType { SaveTipNotClose, SaveNotTipClose, SaveNotTipNotClose };

    struct THooks {
        std::function<bool(TRight)> HasRight;               // default: the signed-in account's rights
        std::function<void(const QString &params)> SkuDialog;  // the SKU dialog, modal
        std::function<QString()> Now;                        // "yyyymmddhhmmss"
        std::function<bool()> CopyShortTitle;  // default: setup.ini [TradeCaiJi] CaiJiShiGetShortTitleEnabled
    };

    TItemAddEditController(TfrmClientDm &dm, IItemPrompts &prompts);
    THooks &Hooks() { return FHooks; }
    TGridModel &Items() const;
    TGridModel &Skus() const;

    // The dialog's parameters {"MyDoType","top_outer_iid"}; the boxes as the show handler sets them.
    void Start(const QString &params);
    bool Editing() const { return FMode == QLatin1String("Edit"); }

    // The boxes.
    QString Kind, SubKind, Memo, Title, ShortTitle, OuterIid;
    // The shop box: its text and its entries, the chosen one (-1: none).
    QString ShopText;
    QList<TItemShopChoice> ShopChoices;
    int ShopIndex = -1;
    QString NumIid() const { return FNumIid; }
    QString PicName() const { return FPicName; }
    // The picture's file when it exists.
    QString PictureFile() const;

    // The drop-downs, read each time they drop down.
    QStringList KindChoices() const;
    QStringList SubKindChoices() const;
    // Fills ShopChoices with every loaded shop of top_shop (ShopIndex -1).
    void LoadShopChoices();

    // "保存", "保存退出" and the silent save of the SKU "增加"; false when refused.
    bool Save(TSaveType type);
    // "上一个", "下一个": the item grid's neighbour in edit mode, without saving.
    void Previous();
    void Next();
    // "新产品".
    void NewProduct();
    // The SKU buttons.
    void AddSku();
    void DeleteSku();
    void EditSku();
    // "添加图片" (the file asked when empty), "清除图片".
    void AddPicture(const QString &file = QString());
    void ClearPicture();
    // Closing the dialog: the item grid on the new item (add mode), the SKU grid on the box's outer id.
    void Close();

private:
    bool HasRight(TRight right) const;
    void FillFromCurrentRow();
    void SetShopFromStored(const QString &stored);
    void OpenSkus(const QString &outerIid);
    void Move(int step);

    TfrmClientDm &FDm;
    IItemPrompts &FPrompts;
    THooks FHooks;
    QString FMode;
    QString FParamOuterIid;
    QString FNumIid;
    QString FPicName;
};
