// grid_model.h — the model a window's QTableView shows for one grid query: rows read in pages as the view
// scrolls, the current row kept by its key across a reload, and the dataset's events (after open, close,
// post, scroll; data change) as Qt signals. Views never run SQL; everything goes through the grid query.
#pragma once

#include "data/grids/grid_query.h"

#include <QAbstractTableModel>
#include <QString>

class TGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // keyColumn names the row key ("top_trade_id"); rows are read pageSize at a time.
    TGridModel(TGridQuery &query, TDbConnection &connection, QString keyColumn, int pageSize = DefaultPageSize,
               QObject *parent = nullptr);
    ~TGridModel() override;

    TGridQuery &Query() { return FQuery; }
    const QString &KeyColumn() const { return FKeyColumn; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // An edit changes the value held for the row (the raw value, never a display text) and posts it.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // Runs the grid query's statement (or the one given) from its start; the cursor on the first row.
    void Open();
    void Open(const QString &sql, const TDbParams &params);
    void Close();
    bool Active() const;
    // Runs the statement again and comes back to the row with the same key (reading pages as needed);
    // on the first row when that row is gone.
    void Reload();
    // Reads every page still missing (exports need every row).
    void FetchAll();

    int ColumnOf(const QString &name) const;
    QVariant Value(int row, const QString &column) const;
    // The current row, 0-based; -1 without rows.
    int CurrentRow() const;
    void SetCurrentRow(int row);
    QVariant CurrentKey() const;
    // The row of a key among the rows read so far; -1 when not read (yet).
    int RowOfKey(const QVariant &key) const;

    // Moves inside a DisableControls block still raise AfterScroll (handlers ask ControlsDisabled);
    // the EnableControls that ends the block raises DataChange.
    void DisableControls() { ++FDisabled; }
    void EnableControls();
    bool ControlsDisabled() const { return FDisabled > 0; }

    static constexpr int DefaultPageSize = 200;

signals:
    void AfterOpen();
    void AfterClose();
    void AfterPost(int row, const QString &column);
    void AfterScroll();
    void DataChange();

private:
    void Refreshing();
    void Refreshed();
    void RestoreKey(const QVariant &key);

    TGridQuery &FQuery;
    TDbConnection &FConnection;
    QString FKeyColumn;
    int FDisabled = 0;
    bool FInReset = false;
    QVariant FKeyBeforeRefresh;
};
