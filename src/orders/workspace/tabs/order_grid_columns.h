// order_grid_columns.h — the default columns of the main window's order and line grids (field, title,
// check boxes, code texts, date formats, footer sums); the saved layouts override order, width and
// visibility.
#pragma once

#include "ui/db_grid.h"

#include <QList>

namespace OrderGridColumns {

// The order grid of a page of Main_pc (TMainTabs::PrintIndex, FaHuoIndex, ExceptionIndex, AllIndex,
// JinXiaoCunIndex).
QList<TDBGridColumn> TradeColumns(int pageIndex);
// The line grid of a page.
QList<TDBGridColumn> LineColumns(int pageIndex);
// The grid's object name ("WeiTradeShowDbg", "WeiOrderShowDbg", …).
QString TradeGridName(int pageIndex);
QString LineGridName(int pageIndex);

} // namespace OrderGridColumns
