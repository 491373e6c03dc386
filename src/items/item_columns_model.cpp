/*
 * Presents chosen fields of a grid model as a flat table and holds no rows itself: counts and
 * values are read from the source on each call. The constructor relays the source's resets,
 * insertions and data changes, so attached views follow it. The source is kept by reference and
 * has to outlive the use of this model.
 */
#include "items/item_columns_model.h"

#include "data/grids/grid_model.h"

TItemColumnsModel::TItemColumnsModel(TGridModel &source, QList<QPair<QString, QString>> columns, QObject *parent)
    : QAbstractTableModel(parent), FSource(source), FColumns(std::move(columns))
{
    connect(&source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(&source, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
    // The begin call has to come before the source's row count changes, because rowCount reads
    // that count live.
    connect(&source, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex &, int first, int last) { beginInsertRows(QModelIndex(), first, last); });
    connect(&source, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
    // Source column numbers do not apply here, so whole rows are announced: with the seven
    // suggestion columns, a change in source rows 2 to 4 becomes (2, 0) to (4, 6).
    connect(&source, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
        emit dataChanged(index(from.row(), 0), index(to.row(), columnCount() - 1));
    });
}

int TItemColumnsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FSource.rowCount();
}

int TItemColumnsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(FColumns.size());
}

QVariant TItemColumnsModel::data(const QModelIndex &index, int role) const
{
    // The edit role answers like the display role; QCompleter, for one, matches on it by default.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole) || index.column() >= FColumns.size())
        return QVariant();
    return FSource.Value(index.row(), FColumns[index.column()].first);
}

QVariant TItemColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    return section >= 0 && section < FColumns.size() ? QVariant(FColumns[section].second) : QVariant();
}

QList<QPair<QString, QString>> TItemColumnsModel::SuggestionColumns()
{
    return {{QStringLiteral("sku_outer_iid"), QStringLiteral("商家编码")},     {QStringLiteral("top_outer_sid"), QStringLiteral("二级商家编码")},
            {QStringLiteral("top_properties_name"), QStringLiteral("销售属性")}, {QStringLiteral("top_title"), QStringLiteral("商品标题")},
            {QStringLiteral("top_location_code"), QStringLiteral("货位号")},    {QStringLiteral("top_bar_code"), QStringLiteral("条形码")},
            {QStringLiteral("top_short_title"), QStringLiteral("商品简称")}};
}
