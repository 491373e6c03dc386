/*
 * Maintains the warehouse table top_item_house, whose names are also copied into the
 * top_item_house column of SKU rows. Since that link is the name and not an id, a rename has to
 * change both tables, and UpdateByHouse does so in one transaction. Deleting a warehouse removes
 * its own row only, so SKUs go on carrying the name.
 */
#include "data/items/item_house_api.h"

TItemHouseApi::TItemHouseApi(TDbConnection *connection) : TMyTableComnApi(TTableNameEnum::top_item_house, connection) {}

void TItemHouseApi::Insert(const QString &house, const QString &adminMemo)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("INSERT INTO top_item_house (top_house,top_admin_memo) VALUES (:house,:memo)"))
        .Bind(":house", house)
        .Bind(":memo", adminMemo)
        .ExecSql();
}

void TItemHouseApi::UpdateByHouse(const QString &oldHouse, const QString &house, const QString &adminMemo)
{
    // Both queries must use the connection the transaction runs on, so it is taken once and passed
    // to each.
    TDbConnection &db = Conn();
    TDbTransaction::Run(db, [&] {
        TAqApi q(db);
        q.SetSql(QStringLiteral("UPDATE top_item_house SET top_house = :house,top_admin_memo = :memo WHERE top_house = :old"))
            .Bind(":house", house)
            .Bind(":memo", adminMemo)
            .Bind(":old", oldHouse);
        // With no warehouse of the old name there is nothing to rename, and with an unchanged name
        // only the memo differed, so the SKUs are left alone. The return leaves the lambda, not
        // the method.
        if (q.ExecSql() == 0 || house == oldHouse)
            return;
        TAqApi skus(db);
        skus.SetSql(QStringLiteral("UPDATE top_item_sku SET top_item_house = :new WHERE top_item_house = :old"))
            .Bind(":new", house)
            .Bind(":old", oldHouse)
            .ExecSql();
    });
}

void TItemHouseApi::DeleteById(qint64 id)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("DELETE FROM top_item_house WHERE top_item_house_id = :id")).Bind(":id", id).ExecSql();
}

bool TItemHouseApi::CheckHouseExist(const QString &house)
{
    return !FirstColumnTexts(QStringLiteral("SELECT top_item_house_id FROM top_item_house WHERE top_house = :house") + Dialect().Limit(1),
                             {{QStringLiteral(":house"), house}})
                .isEmpty();
}

QString TItemHouseApi::GetHouseListStr()
{
    return FirstColumnTexts(QStringLiteral("SELECT top_house FROM top_item_house ORDER BY top_item_house_id")).join(u',');
}
