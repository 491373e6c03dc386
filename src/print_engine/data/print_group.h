// print_group.h — what the report functions read of one shipment group, fetched once while the group is
// printed: its orders, its goods lines and the catalogue rows (items and SKUs) of those lines. A template
// that calls ten functions per group costs a few statements per group instead of one per call.
#pragma once

#include "runtime/currency.h"

#include <QHash>
#include <QList>
#include <QString>

#include <limits>
#include <optional>

class TDbConnection;

// One top_trade row of the group (the columns the functions read).
struct TPrintTradeRow {
    QString Tid, Type, SellerNick, AgentNick, ShopKind, SellerFlag;
    QString BuyerMessage, SellerMemo, GiftItemName, InvoiceInfo, CustomMemo;
    QString ReceiverState, ReceiverCity, ReceiverDistrict, PlainAddress, TargetId, PackageCenterName, ShortAddress;
    Currency PostFee, Payment, ExpressAgencyFee;
    std::optional<QString> ShopState;  // the province of the order's shop; none when the shop is not there
};

// One top_order row of the group.
struct TPrintLineRow {
    qint64 OrderId = 0;
    QString Tid, Title, ShortTitle, SkuShortTitle, OuterIid, OuterSid, SkuPropertiesName, ItemMealId, Status;
    qint64 Num = 0;
    Currency Price, YouHui, ShiFu, Volumn;
};

// One catalogue SKU (top_item_sku).
struct TPrintSkuRow {
    QString LocationCode, BarCode, AdminMemo, ItemHouse, SupplyIsd, SupplyCompany, PicName;
    Currency AvgInPrice, ItemWeight, ItemSize;
    qint64 RealNum = 0;
};

// One catalogue item (top_item).
struct TPrintItemRow {
    QString Title, PicName, AdminMemo;
};

class TPrintGroup {
public:
    // Numbers that are no group (a template's argument that is no integer) read nothing.
    static constexpr qint64 NoGroup = std::numeric_limits<qint64>::min();

    TPrintGroup(TDbConnection &connection, qint64 group);

    qint64 Group() const { return FGroup; }
    // In the order the rows were stored; each list is read on first use.
    const QList<TPrintTradeRow> &Trades();
    const QList<TPrintLineRow> &Lines();

    // The first SKU with both codes, the first item with the code or the title; none when there is none.
    // The SKUs and items of the group's own lines are read in one statement each on first use.
    std::optional<TPrintSkuRow> Sku(const QString &outerIid, const QString &outerSid);
    std::optional<TPrintItemRow> ItemByCode(const QString &outerIid);
    std::optional<TPrintItemRow> ItemByTitle(const QString &title);

    // Statements run so far (tests and the bench).
    int Statements() const { return FStatements; }

private:
    static QString SkuKey(const QString &outerIid, const QString &outerSid) { return outerIid + QChar(0) + outerSid; }
    void LoadGroupSkus();
    void LoadGroupItems();
    std::optional<TPrintItemRow> ReadItem(const QString &column, const QString &value);

    TDbConnection &FConnection;
    qint64 FGroup;
    std::optional<QList<TPrintTradeRow>> FTrades;
    std::optional<QList<TPrintLineRow>> FLines;
    bool FGroupSkus = false, FGroupItems = false;
    QHash<QString, std::optional<TPrintSkuRow>> FSkus;
    QHash<QString, std::optional<TPrintItemRow>> FItemsByCode;
    QHash<QString, std::optional<TPrintItemRow>> FItemsByTitle;
    int FStatements = 0;
};
