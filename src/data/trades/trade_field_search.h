// trade_field_search.h — the condition of the order search dialog: one group per field the seller filled
// (serial, order number, waybill number, buyer, receiver name, mobile, phone, address), the groups joined
// by "and"; a receiver field also matches its search forms — the local one, each marketplace's search
// index of the value, JD's search form of a number, and the orders a marketplace's receiver search finds.
// Every value is bound.
#pragma once

#include "data/query/aq_api.h"

class TSqlDialect;

#include <QList>
#include <QString>

class TTradeFieldSearch {
public:
    // The fields in the dialog's order, by the column each searches.
    static const QStringList &Columns();
    static inline const QString SerialNotNumber = QStringLiteral("订单序号必需是整数，\"%1\" 不有一个有效的整数");

    // fields: column → the seller's text (empty texts are left out); partial: "模糊搜索". False with the
    // refusal when the serial is not a whole number.
    bool Build(const TSqlDialect &dialect, const QList<QPair<QString, QString>> &fields, bool partial);
    const QString &Sql() const { return FSql; }
    const TDbParams &Params() const { return FParams; }
    const QString &Refusal() const { return FRefusal; }

private:
    QString Add(const QVariant &value);
    QString Compare(const QString &column, const QString &text, bool partial);
    QString OrderList(const QStringList &ids);
    QString ReceiverGroup(const QString &column, const QString &text, bool partial);

    const TSqlDialect *FDialect = nullptr;

    QString FSql;
    TDbParams FParams;
    QString FRefusal;
};
