// print_sort.h — the sort settings of a print run: the 26 column lists of the print-list sort with their
// display names, the checks that keep any other setting text out of a statement, and the one ordering of
// goods lines the print data uses (texts without regard to case, amounts by value, an empty outer SKU
// code after every other code when asked), the same on both databases.
#pragma once

#include "report/report_data_set.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

struct TPrintSortKey {
    QString Column;
    bool Descending = false;
    bool EmptyLast = false;  // an empty text sorts as char(255), after letters and digits
};

class TPrintSort {
public:
    // (column list, display name), in the settings window's order.
    static const QList<QPair<QString, QString>> &FieldMap();
    // The column list of a display name (exact), else empty.
    static QString EnByCn(const QString &displayName);
    // The display name of a column list (without case), else empty.
    static QString CnByEn(const QString &columns);

    // Whether a "PrintXuhaoOrderByField" text may order the print list: one of the map's column lists as
    // stored (exact), or the two money columns in either order.
    static bool IsPrintListSort(const QString &value);
    // The print-list text as line sort keys: every field ascending, the outer SKU code with empty last.
    static QList<TPrintSortKey> PrintListKeys(const QString &value);

    // A goods-line sort "column [ASC|DESC],…" whose every column is one of columns (without case); false
    // and no keys for anything else.
    static bool ParseLineSort(const QString &text, const QStringList &columns, QList<TPrintSortKey> &keys);
    // Orders rows by keys, keeping the order of equal rows; a key whose column the rows lack is left out.
    static void SortRows(TReportRows &rows, const QList<TPrintSortKey> &keys);
    // <0, 0, >0 as a comes before, with or after b under key.
    static int Compare(const QVariant &a, const QVariant &b, const TPrintSortKey &key);
    // A value as the text comparisons see it (the empty-last substitute applied).
    static QString SortText(const QVariant &value, bool emptyLast);
    static bool IsNumericColumn(const QString &column);
};
