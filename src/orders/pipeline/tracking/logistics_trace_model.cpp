/*
 * Presents the controller's rows to Qt views as a read-only table that stores row numbers at most,
 * never cell values. The controller's two signals become a model reset or a change of the whole
 * table, and data fetches the row from the controller on each call. After SetRows the table is a
 * fixed list of those row numbers, and each view row is translated through it before the lookup.
 */
#include "orders/pipeline/tracking/logistics_trace_model.h"

TLogisticsTraceModel::TLogisticsTraceModel(TLogisticsTraceController &controller, QObject *parent)
    : QAbstractTableModel(parent), FController(controller)
{
    connect(&controller, &TLogisticsTraceController::RowsReset, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(&controller, &TLogisticsTraceController::RowsChanged, this, [this] {
        // An empty table has no bottom right cell to name, so no change is announced for it.
        if (rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
    });
}

void TLogisticsTraceModel::SetRows(const QList<int> &rows)
{
    beginResetModel();
    FRows = rows;
    FFixed = true;
    endResetModel();
}

int TLogisticsTraceModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FFixed ? int(FRows.size()) : FController.RowCount();
}

int TLogisticsTraceModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : TraceColumnCount;
}

QVariant TLogisticsTraceModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= TraceColumnCount)
        return QVariant();
    const int shown = ShownRow(index.row());
    // A number picked through SetRows stays in the list when the controller's rows shrink, so it
    // is checked against the present count first.
    if (shown < 0 || shown >= FController.RowCount())
        return QVariant();
    const TTraceRow &row = FController.Row(shown);
    const auto column = TTraceColumn(index.column());
    if (role == Qt::DisplayRole)
        return row.Text(column);
    if (role == Qt::EditRole)
        return row.Value(column);
    return QVariant();
}

QVariant TLogisticsTraceModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= TraceColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    return Caption(TTraceColumn(section));
}

QString TLogisticsTraceModel::Caption(TTraceColumn column)
{
    return QString::fromUtf8(TraceColumnDef(column).Caption).remove(u'|');
}
