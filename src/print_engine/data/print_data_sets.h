// print_data_sets.h — the datasets a waybill or packing-list template reads for the group being printed:
// "店铺" (the sender's shop), "订单" (the group's first order), "商品" (its goods lines) with the print
// windows' field aliases, and udsOrderItemList (one record per unit of each line's quantity); and the
// prepare of one group with its report variable "xuhao" and its data held for the user functions.
#pragma once

#include "print_engine/data/print_api.h"
#include "report/report_data_set.h"

#include <functional>

class TReportEngine;

class TPrintDataSets {
public:
    static const QString ShopAliases;
    static const QString TradeAliases;
    static const QString LineAliases;
    // The unit lines' fields and the order-line column of each ("总数" is the group's total quantity).
    static const QList<QPair<QString, QString>> &UnitFields();

    explicit TPrintDataSets(TPrintApi &api);

    // The order rows before a template sees them (the print window decrypts receivers there).
    using TRowsFilter = std::function<void(TReportRows &rows)>;
    void SetTradeFilter(TRowsFilter filter) { FTradeFilter = std::move(filter); }
    // "PrintXuhaoOrderByField" for the order row, a goods sort for the lines.
    void SetTradeSortFields(const QString &sortFields) { FTradeSort = sortFields; }
    void SetLineSortField(const QString &sortField) { FLineSort = sortField; }

    // The order rows of a paper print with the receivers a marketplace keeps masked decrypted through the
    // shop (a row whose plain name, mobile and phone show no "*" stays as it is, as does a row whose
    // marketplace or shop is not registered).
    static void DecryptPrintRows(TReportRows &rows);

    // Registers the user functions, "店铺" and "订单", and with lines "商品" and udsOrderItemList.
    void Attach(TReportEngine &engine, bool withLines);
    // Prepares the loaded template for one group, appended to the pages prepared before.
    bool PrepareGroup(TReportEngine &engine, qint64 group);

    qint64 CurrentGroup() const { return FGroup; }
    const TReportRows &LineRows() const { return FLines; }

private:
    TPrintApi &FApi;
    qint64 FGroup = TPrintGroup::NoGroup;
    QString FTradeSort, FLineSort;
    TRowsFilter FTradeFilter;
    bool FWithLines = false;
    TReportRows FLines;
    int FLine = 0, FUnit = 1;
};
