// item_sku_add_edit_controller.h — the SKU dialog "销售属性" without its widgets: one SKU added or edited,
// its purchase prices and supplier masked for a user without the right to see them, and, where the
// seller's settings ask for it, its bar code, weight and volume carried into the open order lines and their
// orders' totals. TfrmAddEditItemSku shows it; tests drive it.
#pragma once

#include "server/global_api.h"

#include <QDate>
#include <QString>

#include <functional>

class IItemPrompts;
class TGridModel;
class TfrmClientDm;

class TItemSkuAddEditController {
public:
    static inline const QString Caption = QStringLiteral("销售属性");
    static inline const QString OuterIidLocked = QStringLiteral("您好，商家编码不可在这里修改，请到主表中修改.");

    struct THooks {
        std::function<bool(TRight)> HasRight;  // default: the signed-in account's rights
        std::function<bool()> CopyBarCode;     // default: setup.ini [TradeCaiJi] CaiJiShiGetBarCodeEnabled
        std::function<bool()> CopyWeight;      // default: the local setting "Trade.UpdateWeightAndVolumn"
        std::function<QDate()> Today;
    };

    TItemSkuAddEditController(TfrmClientDm &dm, IItemPrompts &prompts);
    THooks &Hooks() { return FHooks; }
    TGridModel &Skus() const;

    // {"MyDoType","top_outer_iid","top_outer_sid"}: the boxes as the show handler sets them.
    void Start(const QString &params);
    bool Editing() const { return FMode == QLatin1String("Edit"); }
    // Edit mode without the right: the purchase prices (the supplier and its article number) masked and
    // read-only.
    bool PricesMasked() const { return FPricesMasked; }
    bool SupplierMasked() const { return FSupplierMasked; }

    QString OuterIid, OuterSid, PropertiesName, BarCode, WarningValue, RealNum, LastInPrice, LastOutPrice, AvgInPrice,
        AvgOutPrice, Weight, Volume, Supplier, SupplyIsd, House, Location, ZuHeList, Memo, SkuShortTitle;
    QDate ValidDate;

    // "确 定": true when saved (the dialog closes).
    bool Ok();
    // Closing: in add mode the SKU grid requeried and on the SKU saved.
    void Close();

private:
    bool HasRight(TRight right) const;
    void UpdateOpenLines();

    TfrmClientDm &FDm;
    IItemPrompts &FPrompts;
    THooks FHooks;
    QString FMode;
    bool FPricesMasked = false;
    bool FSupplierMasked = false;
};
