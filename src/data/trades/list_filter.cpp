/*
 * Turns a chosen field and a list of values into SQL over top_trade. Condition looks the field up
 * in one fixed table, gives each value a placeholder of its own and returns an IN or EXISTS test;
 * Build puts that test behind the WHERE of the current tab, Count behind a COUNT(*). Column names
 * come from the table alone and the values travel in TDbParams, which must be bound along with the
 * text.
 */
#include "data/trades/list_filter.h"

#include "data/connection/db_connection.h"

namespace {

// Exactly one of Column and LineColumn is filled. Condition tests Column first and otherwise
// relies on LineColumn, so an entry with both empty would give broken SQL.
struct TListFilterField {
    const char *Name;
    const char *Column;  // of top_trade; empty: a column of the lines
    const char *LineColumn;
};

constexpr TListFilterField ListFilterFields[] = {
    {"快递单号", "top_out_sid", ""},
    {"订单编号", "top_trade.top_tid", ""},
    {"买家旺旺", "top_buyer_nick", ""},
    {"店铺旺旺", "top_seller_nick", ""},
    {"订单序号", "top_xuhao", ""},
    {"买家姓名", "top_search_recv_name", ""},
    {"买家手机", "top_search_recv_mobile", ""},
    {"买家电话", "top_search_recv_phone", ""},
    {"打印编号", "top_day_no", ""},
    {"商品标题", "", "top_title"},
    {"销售属性", "", "top_sku_properties_name"},
};

const TListFilterField *ListFilterFieldOf(const QString &name)
{
    for (const TListFilterField &field : ListFilterFields)
        if (name == QString::fromUtf8(field.Name))
            return &field;
    return nullptr;
}

} // namespace

const QStringList &TListFilter::Fields()
{
    static const QStringList names = [] {
        QStringList list;
        for (const TListFilterField &field : ListFilterFields)
            list << QString::fromUtf8(field.Name);
        return list;
    }();
    return names;
}

bool TListFilter::IsSearchField(const QString &field)
{
    return field == QStringLiteral("买家姓名") || field == QStringLiteral("买家手机");
}

QString TListFilter::Condition(const QString &field, const QStringList &values, TDbParams &params)
{
    const TListFilterField *known = ListFilterFieldOf(field);
    // PostgreSQL rejects an empty IN (), so an empty list is answered like an unknown field.
    // Callers must read the empty string as no match, not as no restriction.
    if (!known || values.isEmpty())
        return QString();
    const bool numbers = field == QStringLiteral("订单序号") || field == QStringLiteral("打印编号");
    QStringList names;
    for (const QString &value : values) {
        // Numbering from the size of params keeps the names apart from those of an earlier call on
        // the same params. For 订单序号 with the values 12 and abc and empty params, :lf0 is bound to
        // 12 and :lf1 to -1, giving top_xuhao IN (:lf0,:lf1).
        const QString name = QStringLiteral(":lf%1").arg(params.size());
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        // A number column compared with a text that is no number matches nothing.
        params.append({name, numbers ? (ok ? QVariant(number) : QVariant(qint64(-1))) : QVariant(value.isNull() ? QStringLiteral("") : value)});
        names << name;
    }
    const QString list = names.join(u',');
    if (*known->Column)
        return QString::fromLatin1(known->Column) + QStringLiteral(" IN (") + list + u')';
    // EXISTS keeps an order with several matching lines to one row, where a join would repeat it
    // and raise the count.
    return QStringLiteral("EXISTS (SELECT o.top_tid FROM top_order o WHERE o.top_tid = top_trade.top_tid AND o.%1 IN (%2))")
        .arg(QString::fromLatin1(known->LineColumn), list);
}

TListFilterStatement TListFilter::Build(std::optional<TMainTabEnum> tab, const QString &field, const QStringList &values)
{
    QString base;
    switch (tab.value_or(TMainTabEnum::AllTab)) {
    case TMainTabEnum::PrintTab:
        base = QStringLiteral("SELECT *,'__reserved__' AS top_notify FROM top_trade WHERE top_print_logistics_status = 0 AND "
                              "top_status = 'WAIT_SELLER_SEND_GOODS' AND top_exception_status = 0 AND ");
        break;
    case TMainTabEnum::PiLiangFaHuoTab:
    case TMainTabEnum::SaoMiaoFaHuoTab:
    case TMainTabEnum::JiaoYanFaHuoTab:
        base = QStringLiteral("SELECT * FROM top_trade WHERE top_print_logistics_status = 1 AND top_status = 'WAIT_SELLER_SEND_GOODS' AND "
                              "top_exception_status = 0 AND ");
        break;
    case TMainTabEnum::ExceptionTab:
        base = QStringLiteral("SELECT * FROM top_trade WHERE top_exception_status = 1 AND ");
        break;
    default:
        base = QStringLiteral("SELECT * FROM top_trade WHERE ");
        break;
    }
    TListFilterStatement statement;
    const QString condition = Condition(field, values, statement.Params);
    // Each base ends in WHERE or AND, so something has to follow; 1 = 0 makes a missing condition
    // find nothing instead of the whole tab.
    statement.Sql = base + (condition.isEmpty() ? QStringLiteral("1 = 0") : condition);
    return statement;
}

int TListFilter::Count(TDbConnection &connection, const QString &field, const QStringList &values)
{
    TDbParams params;
    const QString condition = Condition(field, values, params);
    if (condition.isEmpty())
        return 0;
    TAqApi q(connection);
    q.SetSql(QStringLiteral("SELECT COUNT(*) AS num FROM top_trade WHERE ") + condition).Bind(params).Open();
    return q.Eof() ? 0 : q.Data().Field(0).AsInteger();
}
