/*
 * Turns a table's selection or current cell into plain text and puts it on the clipboard. The Text
 * functions build the string without side effects; the Copy functions store it and show a tooltip
 * over the middle of the grid. Columns come from VisibleColumns, so hidden ones are left out and
 * moved ones follow the screen.
 */
#include "ui/grid_clipboard.h"

#include "ui/grid_columns.h"
#include "ui/grid_print.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QToolTip>

#include <algorithm>
#include <set>

namespace {

QString CellText(const QModelIndex &index)
{
    // Line breaks and tabs inside a cell would split it in the pasted table.
    QString text = TGridPrintDocument::CellText(index.data(Qt::DisplayRole));
    text.replace(u'\t', u' ');
    // The pair goes before the single characters, so a Windows line break becomes one space and
    // not two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text;
}

void ShowCopied(QTableView &view)
{
    QFont font = QToolTip::font();
    font.setPointSize(15);
    QToolTip::setFont(font);
    QToolTip::showText(view.viewport()->mapToGlobal(view.viewport()->rect().center()), CopiedText, &view);
}

} // namespace

QString GridSelectionText(const QTableView &view)
{
    const QItemSelectionModel *selection = view.selectionModel();
    if (!selection || !view.model() || !selection->hasSelection())
        return QString();
    const QModelIndexList indexes = selection->selectedIndexes();
    // Sets, because selectedIndexes promises no order and repeats each row and column number; rows
    // come out ascending.
    std::set<int> rows;
    std::set<int> selectedColumns;
    for (const QModelIndex &index : indexes) {
        rows.insert(index.row());
        selectedColumns.insert(index.column());
    }
    TGridOutputColumns columns = VisibleColumns(view);
    columns.erase(std::remove_if(columns.begin(), columns.end(),
                                 [&](const TGridOutputColumn &c) { return !selectedColumns.count(c.Column); }),
                  columns.end());
    QStringList lines;
    for (const int row : rows) {
        QStringList cells;
        for (const TGridOutputColumn &column : columns) {
            const QModelIndex index = view.model()->index(row, column.Column);
            // Gaps keep their place so pasted columns line up: with a selected at top left and b
            // at bottom right of a 2 by 2 block, the first line is a and a tab, the second a tab
            // and b.
            cells << (selection->isSelected(index) ? CellText(index) : QString());
        }
        lines << cells.join(u'\t');
    }
    return lines.join(QStringLiteral("\r\n"));
}

QString GridCurrentCellText(const QTableView &view)
{
    const QModelIndex current = view.currentIndex();
    return current.isValid() ? CellText(current) : QString();
}

bool CopyGridSelection(QTableView &view)
{
    const QString text = GridSelectionText(view);
    // Empty text alone is not a failure: a selected blank cell is copied as an empty string.
    if (text.isEmpty() && !(view.selectionModel() && view.selectionModel()->hasSelection()))
        return false;
    QApplication::clipboard()->setText(text);
    ShowCopied(view);
    return true;
}

bool CopyGridCurrentCell(QTableView &view)
{
    if (!view.currentIndex().isValid())
        return false;
    QApplication::clipboard()->setText(GridCurrentCellText(view));
    ShowCopied(view);
    return true;
}
