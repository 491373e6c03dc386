// advanced_filter_controller.h — the advanced filter "高级筛选" without a screen: the boxes as the window
// shows them, the caller's fixed conditions, the reset, the presets ("常用条件", ident "AdvanceFilter")
// and the run that loads the matching orders into the active tab's grid and ticks them for the user.
// TfrmAdvancedFilter is the thin window over it.
#pragma once

#include "data/trades/advanced_filter.h"
#include "runtime/json.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

class IMainPrompts;
class TTradeApi;

// One platform box: its caption, the shop kind and its bit in a preset's "shopTypes".
struct TAdvancedFilterPlatform {
    const char *Box;
    const char *Caption;
    const char *Code;
    int Bit;
};

// One entry of the shop box: "所有店铺" (no kind), or a shop's nick with its kind.
struct TAdvancedFilterShop {
    QString Nick;
    QString KindName;
    QString KindCode;
};

class TAdvancedFilterController {
public:
    static inline const QString Caption = QStringLiteral("高级筛选");
    static inline const QString PresetIdent = QStringLiteral("AdvanceFilter");
    static const std::vector<TAdvancedFilterPlatform> &Platforms();
    // The status names ("买家已付款" …) in list order, and a name's code (the text itself when no name).
    static const QStringList &StatusNames();
    static QString StatusCodeOf(const QString &text);
    static const QStringList &TypeNames();
    static const QStringList &FlagNames();
    static const QStringList &BuyerMemoTypes();
    static const QStringList &SellerMemoTypes();
    static const QStringList &RefundGroups();

    // What the window's boxes show.
    struct TBoxes {
        int ShopTypes = 0;               // the platform boxes' bits
        QString SellerNick;              // the shop box's text
        QString ShopKindName;            // the chosen entry's kind name, empty when no entry was chosen
        QString TradeStatus, TradeType, SellerFlag, LogisticsCompany;
        bool StatusLocked = false;       // the caller fixed the status
        QString TradeSource, BuyerMemoType, BuyerMemo, SellerMemoType, SellerMemo;
        QString BuyerNick, BuyerName, BuyerMobile, OrderNo, LogisticsNo, Address;
        TAdvancedFilterCompare Weight, Volume, TradeCount, Payment, PostFee, OrderCount, GoodsNum;
        QString ProductCode, GoodsTitle, GoodsShortTitle, SkuShortTitle, SkuPropName, SkuOuterIId, SkuOuterSId;
        QString RefundGroup;
        std::array<bool, 8> Marks{};     // in the order of TAdvancedFilter::Marks()
        quint64 Provinces = 0;
        QString TimeType;
        TDateTime Start, End;
        bool FullMatch = false;
    };

    TAdvancedFilterController(TTradeApi &api, IMainPrompts &prompts);

    TBoxes &Boxes() { return FBoxes; }
    const TBoxes &Boxes() const { return FBoxes; }

    // The caller's fixed conditions: {"top_status","top_print_logistics_status","top_exception_status"}.
    void SetHint(const TJson &hint) { FHint = hint; }
    // FormShow: the status from the hint (locked) or emptied; the time type, shop, flag, courier, type,
    // the trade and line texts and numbers, refund, order count, provinces and marks emptied; today from
    // 00:00:00 to now. The platform boxes, memo types, exact match and the order, waybill, buyer,
    // product-code, source, weight and volume inputs keep their values.
    void FormShow();
    // "重置条件".
    void Reset();

    // The shop box's entries: "所有店铺", then every top_shop row by nick. Choosing one stores its kind.
    std::vector<TAdvancedFilterShop> ShopEntries() const;
    void ChooseShop(const TAdvancedFilterShop &entry);
    QStringList CompanyNames() const;

    // The values of the boxes for the statement, display names turned into codes.
    TAdvancedFilterValues Values() const;

    // " 开  始  筛  选": false when a value did not check or nothing was chosen (its message shown; the
    // window stays); true once the orders are listed and ticked ("操作成功"; the window closes with OK).
    bool Run();
    const TAdvancedFilterStatement &Statement() const { return FStatement; }

    // The presets.
    TJson SavePreset() const;
    // Applies a preset; unless editOnly, runs the filter at once (its result).
    bool LoadPreset(const TJson &preset, bool editOnly);

    // The seam of the order grid: shows the statement in the active tab's grid.
    std::function<void(const TAdvancedFilterStatement &statement)> ShowStatement;
    // The marketplaces' receiver search; unset: the connected marketplaces.
    std::function<TAdvancedFilterSearch()> Search;
    // Told when the boxes changed from inside (FormShow, reset, a preset): the view reads them again.
    std::function<void()> BoxesChanged;

private:
    void ClearBoxes(bool all);

    TTradeApi &FApi;
    IMainPrompts &FPrompts;
    TBoxes FBoxes;
    QString FShopKindCode;
    TJson FHint = TJson::Object();
    TAdvancedFilterStatement FStatement;
};
