// db_grid_proxy.h — what the data grid shows of a grid model: the window's columns in their order, the
// cells' texts through key lists and display formats, the rows after the keyword filter in the order of
// the sort marks (over the rows read so far, again after every reload), and the footer sums of the shown
// rows. It reads the grid model and the display model over it (the masking proxy); it runs no statement.
#pragma once

#include "ui/db_grid.h"

#include "runtime/currency.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>

#include <vector>

class TDBGridProxy : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDBGridProxy(QObject *parent = nullptr);

    void SetSource(TGridModel *model, QAbstractItemModel *display);
    TGridModel *Model() const { return FModel; }

    const QList<TDBGridColumn> &Columns() const { return FColumns; }
    // Replaces the column list (a reset of the proxy).
    void SetColumns(const QList<TDBGridColumn> &columns);
    // Keeps widths and visibility the view changed without a reset.
    void UpdateColumn(int column, const TDBGridColumn &def) { FColumns[column] = def; }
    int SourceColumn(int column) const { return column >= 0 && column < int(FSourceColumns.size()) ? FSourceColumns[column] : -1; }
    int SourceColumnOf(const QString &field) const;

    const QList<TDBGridSortMark> &SortMarks() const { return FSortMarks; }
    void SetSortMarks(const QList<TDBGridSortMark> &marks);
    void SetKeywords(const QStringList &keywords);
    void SetReadOnly(bool readOnly) { FReadOnly = readOnly; }
    void SetPoster(TDBGridPoster poster) { FPoster = std::move(poster); }
    // The error text of the last refused post.
    const QString &LastPostError() const { return FLastPostError; }

    int SourceRow(int row) const { return row >= 0 && row < int(FRows.size()) ? FRows[row] : -1; }
    int ShownRow(int sourceRow) const;

    QVariant SourceValue(int sourceRow, int sourceColumn) const;
    QVariant SourceValue(int sourceRow, const QString &field) const { return SourceValue(sourceRow, SourceColumnOf(field)); }
    // The cell's raw value (unmasked) and its text (masked through the display model unless plain).
    QVariant RawValue(int row, int column) const;
    QString CellText(int row, int column, bool plain = false) const;
    bool CellChecked(int row, int column) const;

    // The text of a value in a column: key list, then display format (dates, numbers).
    static QString FormatValue(const TDBGridColumn &column, const QVariant &value);
    static bool IsDateFormat(const QString &format);
    // The date format written with the system's letters ("yyyy-mm-dd hh:nn:ss", "mm" after "hh" are
    // minutes) in Qt's letters.
    static QString QtDateFormat(const QString &format);
    static QString FormatNumber(double value, const QString &format);
    static bool AsBoolean(const QVariant &value);
    // Day 10000 of the date serial: 1927-05-18.
    static constexpr double OldDateLimit = 10000.0;

    Currency FooterSum(int column) const;
    QString FooterText(int column) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    // Before and after the rows were rebuilt (reload, sort, filter).
    void RowsAboutToRebuild();
    void RowsRebuilt();

private:
    bool Identity() const { return FSortMarks.isEmpty() && FKeywords.isEmpty(); }
    void MapColumns();
    void RebuildRows();
    void ResetAll();
    bool RowPasses(int sourceRow) const;
    bool CanEdit(const QModelIndex &index) const;
    void SourceAboutToReset();
    void SourceReset();
    void SourceRowsAboutToInsert(int first, int last);
    void SourceRowsInserted(int first, int last);
    void SourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);

    TGridModel *FModel = nullptr;
    QPointer<QAbstractItemModel> FDisplay;
    QList<TDBGridColumn> FColumns;
    std::vector<int> FSourceColumns;
    QHash<QString, int> FFieldIndex;  // field as named and lower-cased → source column
    QList<TDBGridSortMark> FSortMarks;
    QStringList FKeywords;
    std::vector<int> FRows;  // shown row → source row
    bool FReadOnly = true;
    bool FInsertingIdentity = false;
    TDBGridPoster FPoster;
    QString FLastPostError;
    mutable bool FSumsValid = false;
    mutable QHash<int, Currency> FSums;
};
