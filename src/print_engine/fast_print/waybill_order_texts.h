// waybill_order_texts.h — the texts of an order and its merged sub-orders that waybill processors and
// report scripts print: the goods list through the seller's line template ("[商品简称]×[数量]" …) with
// equal lines merged, the custom memos, gifts, invoices, flag names, order ids and totals; and the sort
// fields and version comparison they use.
#pragma once

#include "platform/orders/order_item.h"
#include "runtime/currency.h"

#include <QString>
#include <QStringList>

#include <vector>

class TIniFile;

struct TOrderListItem {
    QString Title, ShortTitle, IId, SId, Props, LocationCode, BarCode, AdminMemo, Store, SupplyIsd, Properties;
    int Num = 0;
    Currency Price;
};

struct TFieldSort {
    QString Name;
    bool Desc = false;
};
using TFieldSorts = std::vector<TFieldSort>;

// Each entry's first token is a name (case kept); "DESC" after it sets Desc.
void ParseSortFields(const QString &text, TFieldSorts &fields);
// Compares the name=value lists a and b by the fields' values, ignoring case; Desc is not applied.
int CompareBySortFields(const TFieldSorts &fields, const QStringList &a, const QStringList &b);
// Dotted version texts: > 0 when a is newer, 0 when equal, < 0 when older.
int CompareVersion(const QString &a, const QString &b);

class TWaybillOrderTexts {
public:
    // "setup.ini" section "PrintTopLogisticsCompany"; nothing changes unless "PrintTopOrderListEnabled".
    void LoadOrderListSettings(const TIniFile &ini);
    void SetOrderListTemplate(const QString &text) { FOrderListTemplate = text; }
    QString OrderListTemplate() const { return FOrderListTemplate; }
    void SetSortFields(const TFieldSorts &fields) { FSortFields = fields; }
    const TFieldSorts &SortFields() const { return FSortFields; }
    // Equal lines are then listed each on its own instead of adding up.
    void SetMergeOrderList(bool value) { FMergeOrderList = value; }

    void GetOrderList(const IOrderItemPtr &order, QString &text) const;
    // The goods lines of the order and its sub-orders, merged and sorted as the goods list shows them.
    std::vector<TOrderListItem> OrderListItems(const IOrderItemPtr &order) const;
    static void GetInvoiceText(const IOrderItemPtr &order, QString &text);
    static void GetCustomMemoList(const IOrderItemPtr &order, QString &text);
    static void GetGiftItemList(const IOrderItemPtr &order, QString &text);
    static void GetTagList(const IOrderItemPtr &order, const QString &tag, QString &text);
    static void GetGoodsNameList(const IOrderItemPtr &order, QString &text);
    static void GetOrderIdList(const IOrderItemPtr &order, QString &text);
    static void GetSellerFlagText(const IOrderItemPtr &order, QString &text);
    static Currency GetTotalCollection(const IOrderItemPtr &order);
    static qint64 GetTotalQuantity(const IOrderItemPtr &order);
    static Currency GetTotalPayment(const IOrderItemPtr &order);
    static Currency GetTotalPostFee(const IOrderItemPtr &order);
    static QString FlagName(TOrderFlag flag);
    // The order's direct sub-orders.
    static std::vector<IOrderItemPtr> SubOrders(const IOrderItemPtr &order);

private:
    int CompareLines(const TOrderListItem &a, const TOrderListItem &b) const;

    QString FOrderListTemplate;
    TFieldSorts FSortFields;
    bool FMergeOrderList = false;
};
