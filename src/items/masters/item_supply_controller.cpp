/*
 * Runs two lists, suppliers and warehouses, each over its own grid in the data module and with the
 * same steps. Start picks the mode and gives the dialog its values; Save relies on that mode and
 * on the name Start remembered, so a Start has to precede each Save. Updates find their row by the
 * old name, deletions by the grid's current key.
 */
#include "items/masters/item_supply_controller.h"

#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "data/items/item_house_api.h"
#include "items/item_prompts.h"

TItemSupplyController::TItemSupplyController(TfrmClientDm &dm, IItemPrompts &prompts) : FDm(dm), FPrompts(prompts) {}

TGridModel &TItemSupplyController::Model() const
{
    return *FDm.GridModel(TTableNameEnum::top_item_supply);
}

void TItemSupplyController::Open()
{
    Model().Open(QStringLiteral("SELECT * FROM top_item_supply"), {});
}

void TItemSupplyController::Delete()
{
    const QVariant key = Model().CurrentKey();
    if (key.isNull())
        return;
    TItemSupplyApi().DeleteById(key.toLongLong());
    Model().Reload();
}

TItemSupplyRecord TItemSupplyController::Start(bool add)
{
    FAdd = add;
    TItemSupplyRecord r;
    FOldCompany.clear();
    TGridModel &m = Model();
    const int row = m.CurrentRow();
    // An edit without a current row turns into an add, so Adding can be true after Start(false).
    if (add || row < 0) {
        FAdd = true;
        return r;
    }
    const auto v = [&](const char *column) { return m.Value(row, QString::fromLatin1(column)).toString(); };
    // The values fill the record by position, so their order has to follow its fields.
    r = {v("top_company"), v("top_name"), v("top_phone"), v("top_mobile"), v("top_fax"), v("top_address"),
         v("top_zip"), v("top_nick"), v("top_qq"), v("top_email"), v("top_bank"), v("top_admin_memo")};
    // Kept exactly as stored, not trimmed: a row holding "S1 " is looked up as "S1 " and saved as
    // "S1".
    FOldCompany = r.Company;
    return r;
}

void TItemSupplyController::Save(const TItemSupplyRecord &record)
{
    TItemSupplyRecord r = record;
    // This list names the same twelve fields that Start loads; a new field has to be added in both
    // places.
    for (QString *v : {&r.Company, &r.Name, &r.Phone, &r.Mobile, &r.Fax, &r.Address, &r.Zip, &r.Nick, &r.Qq, &r.Email, &r.Bank, &r.AdminMemo})
        *v = v->trimmed();
    TItemSupplyApi api;
    if (FAdd)
        api.Insert(r);
    else
        api.UpdateByCompany(FOldCompany, r);
    // The list is reopened only after this returns, so behind a message box it still shows the old
    // rows. TItemHouseController::Save reopens first and then informs.
    FPrompts.Inform(ItemTexts::Done);
    Open();
}

TItemHouseController::TItemHouseController(TfrmClientDm &dm, IItemPrompts &prompts) : FDm(dm), FPrompts(prompts) {}

TGridModel &TItemHouseController::Model() const
{
    return *FDm.GridModel(TTableNameEnum::top_item_house);
}

void TItemHouseController::Open()
{
    Model().Open(QStringLiteral("SELECT * FROM top_item_house"), {});
}

void TItemHouseController::Delete()
{
    const QVariant key = Model().CurrentKey();
    if (key.isNull())
        return;
    TItemHouseApi().DeleteById(key.toLongLong());
    Model().Reload();
}

QPair<QString, QString> TItemHouseController::Start(bool add)
{
    FAdd = add;
    FOldHouse.clear();
    TGridModel &m = Model();
    const int row = m.CurrentRow();
    if (add || row < 0) {
        FAdd = true;
        return {};
    }
    // The name serves twice, as the text of the dialog's box and as the key by which Save finds
    // the row.
    FOldHouse = m.Value(row, QStringLiteral("top_house")).toString();
    return {FOldHouse, m.Value(row, QStringLiteral("top_admin_memo")).toString()};
}

void TItemHouseController::Save(const QString &house, const QString &memo)
{
    TItemHouseApi api;
    // Only the new values are trimmed; FOldHouse goes in as read, so a stored name with outer
    // spaces can still be matched.
    if (FAdd)
        api.Insert(house.trimmed(), memo.trimmed());
    else
        api.UpdateByHouse(FOldHouse, house.trimmed(), memo.trimmed());
    Open();
    FPrompts.Inform(ItemTexts::Done);
}
