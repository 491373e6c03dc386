// db_grid_layout.h — the data grid in the layout store and on its way out: its layout binding (integer
// column ids for the stored record, given in the window's column order when the binding is made), and its
// export, print preview and copy over the rows it shows.
#pragma once

#include "ui/grid_columns.h"
#include "ui/grid_layout.h"

#include <QHash>
#include <QList>
#include <QPointer>

class QPrinter;
class TDBGrid;
struct TDBGridColumn;

class TDBGridLayout : public QObject, public IGridLayoutTarget {
    Q_OBJECT
public:
    // formClassName: the holding window's class name ("TfrmMain"); empty takes the top-level window's.
    explicit TDBGridLayout(TDBGrid *grid, const QString &formClassName = QString());

    // The grid's binding, made on first use; G on the grid saves its layout in store.
    static TDBGridLayout *Bind(TDBGrid &grid, TGridLayoutStore &store, const QString &formClassName = QString());
    static TDBGridLayout *Of(const TDBGrid &grid);

    TDBGrid *Grid() const { return FGrid; }

    QObject *GridObject() const override;
    QString FormClassName() const override;
    bool DataSetOpen() const override;
    QList<TColumn> Columns() const override;
    void BeginColumnUpdate() override;
    void EndColumnUpdate() override;
    void ApplyColumn(int id, int index, int width, bool visible) override;
    int FrozenCols() const override;
    void SetFrozenCols(int count) override;
    TFontSizes FontSizes() const override;
    void SetFontSizes(const TFontSizes &sizes) override;
    bool HasSortMarking() const override { return true; }
    QList<TSortMark> SortMarks() const override;
    void ApplySortMarks(const QList<TSortMark> &marks) override;

private:
    int IdOf(const TDBGridColumn &column) const;

    QPointer<TDBGrid> FGrid;
    QString FFormClassName;
    mutable QHash<QString, int> FIds;  // the columns' ids by their string id
    int FUpdates = 0;
    QList<TDBGridColumn> FPending;     // display order while an update is open
};

// The grid's visible columns in display order (tag columns, which draw instead of showing a value, left
// out); titles with their band ("买家|姓名").
TGridOutputColumns DBGridOutputColumns(const TDBGrid &grid);
// Every row of the grid (all pages read) to an xlsx file: plain values, code columns as their texts.
bool ExportDBGrid(TDBGrid &grid, const QString &fileName, QString *error = nullptr);
// "导出Excel" with the save dialog and the messages.
bool ExportDBGridWithDialog(QWidget *parent, TDBGrid &grid);
// Prints the grid's rows as the screen shows them; the number of pages.
int PrintDBGrid(TDBGrid &grid, QPrinter &printer, const QString &title = QString());
void ShowDBGridPrintPreview(QWidget *parent, TDBGrid &grid, const QString &title = QString());
// The highlighted cells (whole rows for a row selection) as tab-separated lines of their shown texts.
QString DBGridSelectionText(const TDBGrid &grid);
bool CopyDBGridSelection(TDBGrid &grid);
