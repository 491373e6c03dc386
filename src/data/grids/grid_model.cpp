/*
 * Shows a grid query's rows through Qt's model interface and turns its changes into signals. The
 * rows live in the query's data; the model adds pages with insert notices and wraps a new opening
 * in a model reset. Reload goes to TGridQuery::Refresh, which calls back into Refreshing and
 * Refreshed around the reading, so a refresh started on the query itself takes the same path.
 * FKeyBeforeRefresh carries the current row's key across, and the signals follow once the reset
 * has ended.
 */
#include "data/grids/grid_model.h"

#include "data/connection/db_connection.h"

TGridModel::TGridModel(TGridQuery &query, TDbConnection &connection, QString keyColumn, int pageSize, QObject *parent)
    : QAbstractTableModel(parent), FQuery(query), FConnection(connection), FKeyColumn(std::move(keyColumn))
{
    FQuery.SetPageSize(pageSize);
    if (FQuery.KeyColumn().isEmpty())
        FQuery.SetKeyColumn(FKeyColumn);
    // The listener holds this, so the destructor has to remove it, and the query has to outlive
    // the model, which keeps a reference to it.
    FQuery.SetRefreshListener([this](bool before) {
        if (before)
            Refreshing();
        else
            Refreshed();
    });
}

TGridModel::~TGridModel()
{
    FQuery.SetRefreshListener(nullptr);
}

int TGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FQuery.Data().RecordCount();
}

int TGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FQuery.Data().FieldCount();
}

QVariant TGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    const TDataSet &data = FQuery.Data();
    if (index.row() >= data.RecordCount() || index.column() >= data.FieldCount())
        return QVariant();
    return data.Value(index.row(), index.column());
}

QVariant TGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    const QStringList &names = FQuery.Data().FieldNames();
    return section >= 0 && section < names.size() ? QVariant(names[section]) : QVariant();
}

Qt::ItemFlags TGridModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable : Qt::NoItemFlags;
}

bool TGridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || index.row() >= rowCount() || index.column() >= columnCount())
        return false;
    FQuery.Data().SetValue(index.row(), index.column(), value);
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    emit AfterPost(index.row(), FQuery.Data().FieldNames().at(index.column()));
    return true;
}

bool TGridModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && FQuery.CanFetchMore();
}

void TGridModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || !FQuery.CanFetchMore())
        return;
    // The page is read first: rows are announced only once they are there.
    const int before = FQuery.Data().RecordCount();
    const int current = CurrentRow();
    FQuery.FetchMore();
    const int after = FQuery.Data().RecordCount();
    // A page may add nothing when its rows are all held already, and beginInsertRows must not be
    // given an empty range.
    if (after > before) {
        beginInsertRows(QModelIndex(), before, after - 1);
        endInsertRows();
    }
    // Puts the cursor back where it was, so that paging does not move the current row.
    if (current >= 0)
        FQuery.Data().SetRecNo(current);
}

void TGridModel::Open()
{
    Open(FQuery.Sql().isEmpty() ? FQuery.DefaultSql() : FQuery.Sql(), FQuery.Params());
}

void TGridModel::Open(const QString &sql, const TDbParams &params)
{
    const bool wasActive = Active();
    beginResetModel();
    FInReset = true;
    try {
        FQuery.Close();
        FQuery.SetSql(sql, params);
        FQuery.Open(FConnection);
    } catch (...) {
        // A reset that has begun must also end when the statement fails, or attached views stay in
        // the middle of it.
        FInReset = false;
        endResetModel();
        throw;
    }
    FInReset = false;
    endResetModel();
    // The close is announced after the reset, just ahead of AfterOpen, so handlers of all three
    // signals already find the new rows.
    if (wasActive)
        emit AfterClose();
    emit AfterOpen();
    emit AfterScroll();
}

void TGridModel::Close()
{
    if (!Active())
        return;
    beginResetModel();
    FQuery.Close();
    endResetModel();
    emit AfterClose();
}

bool TGridModel::Active() const
{
    return FQuery.Active();
}

void TGridModel::Reload()
{
    // Through the grid query's refresh, so a table's refresh (MyRefreshTable) and this take one road.
    FQuery.Refresh(FConnection, false);
}

void TGridModel::Refreshing()
{
    FKeyBeforeRefresh = CurrentKey();
    beginResetModel();
    FInReset = true;
}

void TGridModel::Refreshed()
{
    FInReset = false;
    endResetModel();
    // Runs after endResetModel because it may insert rows, and before the signals so that
    // AfterScroll handlers see the restored row.
    RestoreKey(FKeyBeforeRefresh);
    emit AfterOpen();
    emit AfterScroll();
}

// Looks among the rows read first, then page by page. With 200 rows read and the last one current,
// a row inserted ahead moves it to row 200, which the next page brings.
void TGridModel::RestoreKey(const QVariant &key)
{
    if (key.isNull() || !Active())
        return;
    int row = RowOfKey(key);
    // A new statement (another filter) is not read to its end for the row: the first row then.
    while (row < 0 && FQuery.CanFetchMore() && !FQuery.Reopening()) {
        const int before = FQuery.Data().RecordCount();
        FQuery.FetchMore();
        const int after = FQuery.Data().RecordCount();
        if (after > before) {
            beginInsertRows(QModelIndex(), before, after - 1);
            endInsertRows();
        }
        row = RowOfKey(key);
    }
    FQuery.Data().SetRecNo(row < 0 ? 0 : row);
}

void TGridModel::FetchAll()
{
    while (canFetchMore(QModelIndex()))
        fetchMore(QModelIndex());
}

int TGridModel::ColumnOf(const QString &name) const
{
    const QStringList &names = FQuery.Data().FieldNames();
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant TGridModel::Value(int row, const QString &column) const
{
    const int c = ColumnOf(column);
    if (c < 0 || row < 0 || row >= rowCount())
        return QVariant();
    return FQuery.Data().Value(row, c);
}

int TGridModel::CurrentRow() const
{
    return FQuery.Data().RecordCount() == 0 ? -1 : FQuery.Data().RecNo();
}

void TGridModel::SetCurrentRow(int row)
{
    // A view can report a changed current index while the model is being reset; the row it names
    // is ignored then.
    if (row < 0 || FInReset)
        return;
    // Row 450 with 200 of 1000 rows read takes two more pages of 200, which makes 600 rows.
    while (row >= rowCount() && canFetchMore(QModelIndex()))
        fetchMore(QModelIndex());
    if (row >= rowCount() || row == CurrentRow())
        return;
    FQuery.Data().SetRecNo(row);
    emit AfterScroll();
}

QVariant TGridModel::CurrentKey() const
{
    const int row = CurrentRow();
    return row < 0 ? QVariant() : Value(row, FKeyColumn);
}

int TGridModel::RowOfKey(const QVariant &key) const
{
    const int c = ColumnOf(FKeyColumn);
    if (c < 0 || key.isNull())
        return -1;
    const TDataSet &data = FQuery.Data();
    // Compared as text, so a key matches even if its type differs between the two reads.
    const QString wanted = key.toString();
    for (int r = 0; r < data.RecordCount(); ++r)
        if (data.Value(r, c).toString() == wanted)
            return r;
    return -1;
}

void TGridModel::EnableControls()
{
    // Blocks nest: the signal comes when the count falls to 0, and a surplus call does nothing.
    if (FDisabled > 0 && --FDisabled == 0)
        emit DataChange();
}
