// print_fixture.h — the print data a report template sees, from tests/fixtures/report/print_data.json:
// the "店铺", "订单" and "商品" query datasets with the print windows' alias lists, the unit lines
// `udsOrderItemList`, the purchase and sales tables with their Chinese columns, and a handful of user
// functions. The group being printed is chosen with SetGroup; the query datasets read it at every prepare.
#pragma once

#include "report/report_engine.h"
#include "runtime/json.h"

#include <QTemporaryDir>

class TPrintFixture {
public:
    TPrintFixture();

    int GroupCount() const { return FData[QStringLiteral("groups")].Count(); }
    void SetGroup(int index) { FGroup = index; }
    qint64 GroupNumber(int index) const;
    // Repeats the group's lines count times (a packing list that spans pages).
    void RepeatLines(int index, int count);
    TJson &Data() { return FData; }

    // Registers the datasets and functions a waybill and a packing list use.
    void Attach(TReportEngine &engine);
    // The purchase list ("拿货单") and the sales count ("销售统计"): columns named at run time.
    IReportDataSetPtr PurchaseDataSet() const { return TableDataSet(QStringLiteral("purchase"), QStringLiteral("拿货单")); }
    IReportDataSetPtr SalesDataSet() const { return TableDataSet(QStringLiteral("sales"), QStringLiteral("销售统计")); }
    // The item picture the fixture's MyItemImg gives for "TS001": a PNG written under a ".jpg" name.
    QString ItemPicture() const { return FPicture; }

    static const QString ShopAliases;
    static const QString OrderAliases;
    static const QString LineAliases;

private:
    TReportRows RowsOf(const TJson &objects) const;
    IReportDataSetPtr TableDataSet(const QString &member, const QString &userName) const;
    const TJson &Group() const { return FData[QStringLiteral("groups")][FGroup]; }

    TJson FData;
    int FGroup = 0;
    QTemporaryDir FDir;
    QString FPicture;
};

// The shipped template's file in the source tree.
QString ShippedTemplate(const QString &relativeName);
