/*
 * Puts a table model and a tree view behind a combo box, so the popup lists several columns while
 * the box shows one. SetColumns sets the columns and picks the text column, and AddRow stores the
 * row's value in its items. Reading a cell or value that does not exist gives an empty result, so
 * CurrentValue also works at index -1, with nothing selected.
 */
#include "ui/column_combo_box.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>

namespace {
constexpr int ColumnComboBoxValueRole = Qt::UserRole + 1;
}

TColumnComboBox::TColumnComboBox(QWidget *parent) : QComboBox(parent)
{
    FModel = new QStandardItemModel(this);
    FView = new QTreeView(this);
    FView->setRootIsDecorated(false);
    FView->setItemsExpandable(false);
    FView->setAllColumnsShowFocus(true);
    FView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FView->header()->setStretchLastSection(true);
    setModel(FModel);
    setView(FView);
}

void TColumnComboBox::SetColumns(const QStringList &titles, int textColumn)
{
    FModel->setColumnCount(int(titles.size()));
    FModel->setHorizontalHeaderLabels(titles);
    FTextColumn = textColumn;
    setModelColumn(textColumn);
}

void TColumnComboBox::ClearRows() { FModel->removeRows(0, FModel->rowCount()); }

void TColumnComboBox::AddRow(const QStringList &cells, const QVariant &value)
{
    QList<QStandardItem *> items;
    // Takes the larger of the two counts: with 3 columns and 2 cells the third item is empty, and
    // surplus cells widen the model.
    for (int column = 0; column < std::max<int>(FModel->columnCount(), int(cells.size())); ++column) {
        auto *item = new QStandardItem(column < cells.size() ? cells[column] : QString());
        // Every item of the row carries the value, though RowValue reads it from column 0.
        item->setData(value, ColumnComboBoxValueRole);
        item->setEditable(false);
        items << item;
    }
    FModel->appendRow(items);
}

int TColumnComboBox::RowCount() const { return FModel->rowCount(); }

QString TColumnComboBox::Cell(int row, int column) const
{
    const QStandardItem *item = FModel->item(row, column);
    return item ? item->text() : QString();
}

QVariant TColumnComboBox::RowValue(int row) const
{
    const QStandardItem *item = FModel->item(row, 0);
    return item ? item->data(ColumnComboBoxValueRole) : QVariant();
}

int TColumnComboBox::FindRow(const QString &text, int column) const
{
    // A negative column stands for the text column. The comparison is exact, including case.
    const int in = column < 0 ? FTextColumn : column;
    for (int row = 0; row < FModel->rowCount(); ++row)
        if (Cell(row, in) == text)
            return row;
    return -1;
}
