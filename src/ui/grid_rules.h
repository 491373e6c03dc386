// grid_rules.h — cell rules several grids share, for windows to call from their rule hook: a row another
// user holds is grey and struck out; a quantity of two or more stands out in bold red.
#pragma once

#include "ui/db_grid.h"

namespace TDBGridRules {

// top_lock_uid is set and is not userId: grey text, struck out.
void HeldByOther(const TDBGridCell &cell, const QString &userId, TDBGridCellStyle &style);
// In the column of field (top_num), a value of 2 or more: bold, 2 points larger, red.
void BigQuantity(const TDBGridCell &cell, const QString &field, TDBGridCellStyle &style);

} // namespace TDBGridRules
