// list_filter.h — the statements of "字段列表筛选订单": the orders whose chosen field holds one of a list of
// values (waybill numbers a courier returned, order numbers, buyer nicks …), within the conditions of the
// main window's current tab. The field comes from the fixed list here and every value is bound.
#pragma once

#include "data/query/aq_api.h"
#include "data/trades/trade_views.h"

#include <QString>
#include <QStringList>

#include <optional>

class TDbConnection;

struct TListFilterStatement {
    QString Sql;
    TDbParams Params;
};

class TListFilter {
public:
    // The eleven fields in list order.
    static const QStringList &Fields();
    static bool IsKnown(const QString &field) { return Fields().contains(field); }
    // 买家姓名 and 买家手机 search the stored search forms, so a value brings its marketplace key along.
    static bool IsSearchField(const QString &field);

    // The field's condition on top_trade rows over the values (each bound); empty for an unknown field.
    static QString Condition(const QString &field, const QStringList &values, TDbParams &params);
    // The statement of the current tab (the all-orders base for a tab without one of its own).
    static TListFilterStatement Build(std::optional<TMainTabEnum> tab, const QString &field, const QStringList &values);
    // How many orders the field's condition matches for the values.
    static int Count(TDbConnection &connection, const QString &field, const QStringList &values);
};
