/*
 * Keeps the two-level category list in top_item_kind, where a category and its sub-categories are
 * rows sharing top_kind, and the order number is repeated in them. Order numbers arrive as text
 * and pass through Xuhao before anything is written. Items store category names of their own in
 * top_item, which these methods do not touch, so renames there go through TItemApi.
 */
#include "data/items/item_kind_api.h"

#include "platform/model/shop_exception.h"

TItemKindApi::TItemKindApi(TDbConnection *connection) : TMyTableComnApi(TTableNameEnum::top_item_kind, connection) {}

// The lambda trims the text and reports through valid whether toInt accepted it: " 12 " gives 12,
// while "1.5", empty text or a number beyond the int range is refused.
int TItemKindApi::Xuhao(const QString &text)
{
    int value = 0;
    ValidateValue(QStringLiteral("排序序号"), text, [&](const QString &v, bool &valid) { value = v.trimmed().toInt(&valid); });
    return value;
}

void TItemKindApi::Insert(const QString &kind, const QString &subKind, const QString &xuhao)
{
    const int number = Xuhao(xuhao);
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("INSERT INTO top_item_kind (top_kind,top_sub_kind,top_xuhao) VALUES (:kind,:sub,:xuhao)"))
        .Bind(":kind", kind)
        .Bind(":sub", subKind)
        .Bind(":xuhao", number)
        .ExecSql();
}

void TItemKindApi::DeleteTopKind(const QString &kind)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("DELETE FROM top_item_kind WHERE top_kind = :kind")).Bind(":kind", kind).ExecSql();
}

// An empty subKind removes just the row that stands for the category itself and leaves its
// sub-categories in place.
void TItemKindApi::DeleteTopKindAndSubKind(const QString &kind, const QString &subKind)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("DELETE FROM top_item_kind WHERE top_kind = :kind AND top_sub_kind = :sub"))
        .Bind(":kind", kind)
        .Bind(":sub", subKind)
        .ExecSql();
}

void TItemKindApi::EditTopKind(const QString &oldKind, const QString &newKind, const QString &xuhao)
{
    // Parsed before the query is built, so the number is checked before any row changes.
    const int number = Xuhao(xuhao);
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_item_kind SET top_kind = :new,top_xuhao = :xuhao WHERE top_kind = :old"))
        .Bind(":new", newKind)
        .Bind(":xuhao", number)
        .Bind(":old", oldKind)
        .ExecSql();
}

void TItemKindApi::EditTopSubKind(const QString &kind, const QString &oldSubKind, const QString &newSubKind)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_item_kind SET top_sub_kind = :new WHERE top_kind = :kind AND top_sub_kind = :old"))
        .Bind(":new", newSubKind)
        .Bind(":kind", kind)
        .Bind(":old", oldSubKind)
        .ExecSql();
}

bool TItemKindApi::CheckTopKindExist(const QString &kind)
{
    return !FirstColumnTexts(QStringLiteral("SELECT top_item_kind_id FROM top_item_kind WHERE top_kind = :kind") + Dialect().Limit(1),
                             {{QStringLiteral(":kind"), kind}})
                .isEmpty();
}

bool TItemKindApi::CheckTopKindSubKindExist(const QString &kind, const QString &subKind)
{
    return !FirstColumnTexts(QStringLiteral("SELECT top_item_kind_id FROM top_item_kind WHERE top_kind = :kind AND top_sub_kind = :sub")
                                 + Dialect().Limit(1),
                             {{QStringLiteral(":kind"), kind}, {QStringLiteral(":sub"), subKind}})
                .isEmpty();
}

QStringList TItemKindApi::GetTopKindAry()
{
    // Grouping by the number as well lets the list be sorted by it. Rows A/2, A/2 and B/1 give B,
    // A; equal numbers fall back to the name.
    return FirstColumnTexts(QStringLiteral("SELECT top_kind FROM top_item_kind GROUP BY top_kind,top_xuhao ORDER BY top_xuhao,top_kind"));
}

QStringList TItemKindApi::GetTopSubKindAryByTopKind(const QString &kind)
{
    // The <> '' test leaves out the category's own row. Sorting by the smallest id lists
    // sub-categories in the order they first appeared: ids 3 "x", 5 "y" and 7 "x" give x, y.
    return FirstColumnTexts(QStringLiteral("SELECT top_sub_kind FROM top_item_kind WHERE top_kind = :kind AND top_sub_kind <> '' "
                                           "GROUP BY top_sub_kind ORDER BY MIN(top_item_kind_id)"),
                            {{QStringLiteral(":kind"), kind}});
}

QString TItemKindApi::GetTopXuhaoByTopKind(const QString &kind)
{
    // value(0) returns an empty string when the list has no entry, so an unknown category needs no
    // separate test.
    return FirstColumnTexts(QStringLiteral("SELECT top_xuhao FROM top_item_kind WHERE top_kind = :kind ORDER BY top_item_kind_id")
                                + Dialect().Limit(1),
                            {{QStringLiteral(":kind"), kind}})
        .value(0);
}

QString TItemKindApi::GetTopMaxXuhao()
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT MAX(top_xuhao) FROM top_item_kind")).Open();
    // MAX over an empty table still returns one row, holding NULL, which is why the value is
    // tested instead of Eof. A largest number of 7 gives "8"; the addition is done in 64 bits, so
    // the largest int does not overflow.
    const QVariant max = q.Data().Field(0).Value();
    return QString::number(max.isNull() ? 1 : max.toLongLong() + 1);
}
