/*
 * Keeps the supplier table and, on a rename, the supplier name stored in the SKU rows. Insert and
 * UpdateByCompany bind the same values through BindSupply, and the update adds the old name that
 * finds the row. Only the rename touches a second table, which is why it runs in a transaction;
 * deleting a supplier leaves its name in the SKUs.
 */
#include "data/items/item_supply_api.h"

namespace {

// A new supplier column needs its placeholder in both statements that use this function, not just
// a Bind here.
void BindSupply(TAqApi &q, const TItemSupplyRecord &s)
{
    q.Bind(":company", s.Company)
        .Bind(":name", s.Name)
        .Bind(":phone", s.Phone)
        .Bind(":mobile", s.Mobile)
        .Bind(":fax", s.Fax)
        .Bind(":address", s.Address)
        .Bind(":zip", s.Zip)
        .Bind(":nick", s.Nick)
        .Bind(":qq", s.Qq)
        .Bind(":email", s.Email)
        .Bind(":bank", s.Bank)
        .Bind(":memo", s.AdminMemo);
}

} // namespace

TItemSupplyApi::TItemSupplyApi(TDbConnection *connection) : TMyTableComnApi(TTableNameEnum::top_item_supply, connection) {}

void TItemSupplyApi::Insert(const TItemSupplyRecord &supply)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("INSERT INTO top_item_supply (top_company,top_name,top_phone,top_mobile,top_fax,top_address,top_zip,"
                            "top_nick,top_qq,top_email,top_bank,top_admin_memo) VALUES (:company,:name,:phone,:mobile,:fax,"
                            ":address,:zip,:nick,:qq,:email,:bank,:memo)"));
    BindSupply(q, supply);
    q.ExecSql();
}

void TItemSupplyApi::UpdateByCompany(const QString &oldCompany, const TItemSupplyRecord &supply)
{
    TDbConnection &db = Conn();
    // Both updates use the same connection, so they succeed or fail together; otherwise SKUs could
    // keep a name no supplier has.
    TDbTransaction::Run(db, [&] {
        TAqApi q(db);
        q.SetSql(QStringLiteral("UPDATE top_item_supply SET top_company = :company,top_name = :name,top_phone = :phone,"
                                "top_mobile = :mobile,top_fax = :fax,top_address = :address,top_zip = :zip,top_nick = :nick,"
                                "top_qq = :qq,top_email = :email,top_bank = :bank,top_admin_memo = :memo WHERE top_company = :old"));
        BindSupply(q, supply);
        q.Bind(":old", oldCompany);
        // No supplier had the old name, or the name stays: the SKUs need no change. This return
        // leaves the lambda, and the transaction still ends normally.
        if (q.ExecSql() == 0 || supply.Company == oldCompany)
            return;
        TAqApi skus(db);
        skus.SetSql(QStringLiteral("UPDATE top_item_sku SET top_supply_company = :new WHERE top_supply_company = :old"))
            .Bind(":new", supply.Company)
            .Bind(":old", oldCompany)
            .ExecSql();
    });
}

void TItemSupplyApi::DeleteById(qint64 id)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("DELETE FROM top_item_supply WHERE top_item_supply_id = :id")).Bind(":id", id).ExecSql();
}

bool TItemSupplyApi::CheckCompanyExist(const QString &company)
{
    // One row is enough to answer; the dialect supplies the limit clause.
    return !FirstColumnTexts(QStringLiteral("SELECT top_item_supply_id FROM top_item_supply WHERE top_company = :company")
                                 + Dialect().Limit(1),
                             {{QStringLiteral(":company"), company}})
                .isEmpty();
}

QString TItemSupplyApi::GetCompanyListStr()
{
    return FirstColumnTexts(QStringLiteral("SELECT top_company FROM top_item_supply ORDER BY top_item_supply_id")).join(u',');
}
