/*
 * Restyles a grid cell from its row's data and leaves the style untouched where a rule does not
 * apply. Both rules set the text colour, so when both match the later call wins.
 */
#include "ui/grid_rules.h"

#include <QApplication>
#include <QPalette>

namespace TDBGridRules {

void HeldByOther(const TDBGridCell &cell, const QString &userId, TDBGridCellStyle &style)
{
    const QString holder = cell.Field(QStringLiteral("top_lock_uid")).toString();
    if (holder.isEmpty() || holder == userId)
        return;
    style.Font = QApplication::palette().color(QPalette::Disabled, QPalette::Text);
    style.StrikeOut = true;
}

void BigQuantity(const TDBGridCell &cell, const QString &field, TDBGridCellStyle &style)
{
    // A cell without a column definition never matches; 1.5 stays plain, 2 qualifies.
    if (!cell.Def || cell.Def->Field.compare(field, Qt::CaseInsensitive) != 0 || cell.Value.toDouble() < 2)
        return;
    style.Bold = true;
    style.SizeDelta = 2;
    style.Font = QColor(0xFF, 0, 0);
}

} // namespace TDBGridRules
