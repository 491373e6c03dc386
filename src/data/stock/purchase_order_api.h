// purchase_order_api.h — the working table top_purchase_order of the pick-up lists ("拿货单"): one row per
// line of the orders a user has selected, with the stock data of its catalogue SKU beside it, marked with
// that user so that lists built on several PCs at once keep apart; and the grouped statement over the
// columns the user chose.
#pragma once

#include "data/table_api.h"

#include <QList>
#include <QString>

#include <functional>

// One column switch of the list: its caption, setting, column and title, and whether it is a sum.
struct TPurchaseSwitch {
    QString Caption;
    QString Key;
    QString Field;
    QString Title;
    bool Sum = false;
};

class TPurchaseOrderApi : public TMyTableComnApi {
public:
    explicit TPurchaseOrderApi(TDbConnection *connection = nullptr);

    // The switches in the order their columns enter the statement.
    static const QList<TPurchaseSwitch> &Switches();

    // Replaces the user's rows by one per line of the orders the user holds, each with its catalogue SKU
    // (outer iid and sid) and item (outer iid, else title) values; in one transaction, so a failure leaves
    // the user's list empty. progress gets the lines done and their number.
    int Build(const QString &userId, const std::function<void(int done, int total)> &progress = {});
    // The user's rows grouped by the chosen columns with the quantity summed ("数量统计"); empty when no
    // column to group by is chosen.
    static QString GridSql(const QList<bool> &on);
};
