// grid_clipboard.h — copying from a grid: the selected cells as tab-separated lines (the texts the screen
// shows, visible columns in screen order, the rectangle that holds the selection with unselected cells
// left empty), or the focused cell's text alone.
#pragma once

#include <QString>

class QTableView;

// The text of view's selection; empty without one.
QString GridSelectionText(const QTableView &view);
// The focused cell's text.
QString GridCurrentCellText(const QTableView &view);

// "复制": puts the text on the clipboard and shows CopiedText at the grid; false when there was nothing.
bool CopyGridSelection(QTableView &view);
bool CopyGridCurrentCell(QTableView &view);

inline const QString CopiedText = QStringLiteral("恭喜您，复制完成。");
