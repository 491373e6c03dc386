/*
 * Shows and edits the stored sender addresses through the data module's grid model, which is
 * shared and not owned here. Show fills the model; the menu commands then act on its current row,
 * while Post is told the row by its caller. Each change goes to the table by key. Toggling and
 * deleting reload the model afterwards, whereas Post leaves the model alone and reports its
 * outcome as a text, empty for success.
 */
#include "print_windows/waybill/wlb_add_show_controller.h"

#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "data/table_api.h"
#include "platform/model/shop_exception.h"
#include "print_windows/waybill/wlb_add_api.h"
#include "runtime/log.h"

TWlbAddShowController::TWlbAddShowController(TfrmClientDm &dm)
    : FDm(dm), FModel(dm.GridModel(TTableNameEnum::top_wlb_add))
{
}

void TWlbAddShowController::Show()
{
    TWlbAddApi api(&FDm.MainConnection());
    FModel->Close();
    FModel->Open(api.ListSql(), {});
}

// Compares as text, so a number -1 and a padded "-1 " both count as off, while an empty or null
// priority counts as on.
bool TWlbAddShowController::IsSwitchedOff(const QVariant &priority)
{
    return priority.toString().trimmed() == QLatin1String("-1");
}

// Returns 0 when no row is current, which DeleteCurrent takes as nothing to do.
qint64 TWlbAddShowController::CurrentId() const
{
    const int row = FModel->CurrentRow();
    return row < 0 ? 0 : FModel->Value(row, QStringLiteral("top_wlb_add_id")).toLongLong();
}

TWlbAddShowController::TMenuState TWlbAddShowController::MenuState() const
{
    TMenuState state;
    state.toggleVisible = FModel->Active() && FModel->rowCount() > 0;
    state.deleteEnabled = state.toggleVisible;
    const int row = FModel->CurrentRow();
    // The row test has to come first: it keeps Value from being asked for a negative row, and
    // leaves the caption at "禁用" then.
    const bool off = row >= 0 && IsSwitchedOff(FModel->Value(row, QStringLiteral("top_show_priority")));
    state.toggleCaption = off ? QStringLiteral("启用") : QStringLiteral("禁用");
    return state;
}

void TWlbAddShowController::ToggleCurrent()
{
    const int row = FModel->CurrentRow();
    if (row < 0)
        return;
    // The old priority is not kept: switching on again gives 1.
    const QString next = TWlbAddApi::ToggledPriority(FModel->Value(row, QStringLiteral("top_show_priority")).toString());
    TWlbAddApi(&FDm.MainConnection()).SetPriority(CurrentId(), next);
    FModel->Reload();
}

void TWlbAddShowController::DeleteCurrent()
{
    const qint64 id = CurrentId();
    if (id == 0)
        return;
    TWlbAddApi(&FDm.MainConnection()).Delete(id);
    FModel->Reload();
}

QString TWlbAddShowController::Post(int row, const QString &field, const QVariant &value)
{
    // The key is not among them.
    if (!TWlbAddApi::Columns().contains(field))
        return QStringLiteral("列 %1 不能修改").arg(field);
    const qint64 id = FModel->Value(row, QStringLiteral("top_wlb_add_id")).toLongLong();
    try {
        TAqApi q(FDm.MainConnection());
        // A column name cannot be bound as a parameter, so it is put into the statement as text;
        // the check against Columns() above must therefore stay ahead of this line.
        q.SetSql(QStringLiteral("UPDATE top_wlb_add SET %1 = :value WHERE top_wlb_add_id = :id").arg(field))
            .Bind(QStringLiteral(":value"), value.toString())
            .Bind(QStringLiteral(":id"), id);
        q.ExecSql();
    } catch (const std::exception &e) {
        TLog::Error(QStringLiteral("电子面单地址"), QString::fromUtf8(e.what()));
        return QString::fromUtf8(e.what());
    }
    return QString();
}
