// item_kind_api.h — the item categories top_item_kind in two levels: a row with an empty sub-category makes a
// category, each sub-category adds a row with the category's name and order number.
#pragma once

#include "data/table_api.h"

#include <QString>
#include <QStringList>

class TItemKindApi : public TMyTableComnApi {
public:
    // connection nullptr: the data module's main connection.
    explicit TItemKindApi(TDbConnection *connection = nullptr);

    // xuhao: a whole number as text.
    void Insert(const QString &kind, const QString &subKind, const QString &xuhao);
    // The category with all its sub-categories.
    void DeleteTopKind(const QString &kind);
    void DeleteTopKindAndSubKind(const QString &kind, const QString &subKind);
    // Every row of the old category gets the new name and order number.
    void EditTopKind(const QString &oldKind, const QString &newKind, const QString &xuhao);
    void EditTopSubKind(const QString &kind, const QString &oldSubKind, const QString &newSubKind);

    bool CheckTopKindExist(const QString &kind);
    bool CheckTopKindSubKindExist(const QString &kind, const QString &subKind);
    // Category names grouped by name and order number, in order-number order (a category whose rows carry
    // two numbers is listed twice).
    QStringList GetTopKindAry();
    // The distinct non-empty sub-categories of a category.
    QStringList GetTopSubKindAryByTopKind(const QString &kind);
    // The order number of the category's first row; empty when there is none.
    QString GetTopXuhaoByTopKind(const QString &kind);
    // The largest order number plus 1; "1" for an empty table.
    QString GetTopMaxXuhao();

    // An order number as the table stores it: a whole number, else code -2.
    static int Xuhao(const QString &text);
};
