// item_open_lines.h — what a changed catalogue row carries into the lines of orders not yet shipped
// (top_status "WAIT_SELLER_SEND_GOODS" or "WAIT_BUYER_PAY"): an item's new short title, a SKU's bar code,
// and its weight and volume with the totals of their orders.
#pragma once

#include "data/table_api.h"
#include "runtime/currency.h"

#include <QString>

#include <optional>

class TItemOpenLines : public TMyTableComnApi {
public:
    // connection nullptr: the data module's main connection.
    explicit TItemOpenLines(TDbConnection *connection = nullptr);

    // The open lines of the item get the short title: those whose outer id or marketplace item id is the
    // item's (old) outer id, or, for an item that had none, whose title is its old title. The lines changed.
    int SetShortTitle(const QString &oldOuterIid, const QString &oldTitle, const QString &shortTitle);

    struct TSkuValues {
        std::optional<QString> BarCode;  // given: the lines' bar code
        std::optional<Currency> Weight;  // given (both): each line's weight and volume its quantity times
        std::optional<Currency> Volume;  // these, and every order of such a line its lines' sums
    };
    // The open lines of the SKU (outer id or marketplace item id and the SKU outer id), in one transaction.
    // The lines changed.
    int SetSkuValues(const QString &outerIid, const QString &outerSid, const TSkuValues &values);
};
