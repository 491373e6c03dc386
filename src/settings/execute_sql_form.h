// execute_sql_form.h — the SQL console window "执行SQL语句模块": the script box, "执行操作" and "查询操作",
// and the rows of the last query. Kept once made.
#pragma once

#include "settings/execute_sql_controller.h"

#include <QAbstractTableModel>
#include <QDialog>

class QPlainTextEdit;
class QTableView;
class TDbConnection;

// The rows of a query as a read-only grid.
class TDataSetTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    void SetRows(const TDataSet &rows);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    TDataSet FRows;
};

class TfrmExecuteSql : public QDialog {
public:
    TfrmExecuteSql(TDbConnection &connection, QWidget *parent = nullptr);

    TExecuteSqlController &Controller() { return FController; }
    QPlainTextEdit *Script() const { return FScript; }
    QTableView *Grid() const { return FGrid; }
    // "执行操作" and "查询操作" as a click does them; the message shown is returned.
    QString RunStatement();
    QString RunQuery();

private:
    void Show(const TExecuteSqlController::TOutcome &outcome);

    TExecuteSqlController FController;
    QPlainTextEdit *FScript = nullptr;
    QTableView *FGrid = nullptr;
    TDataSetTableModel FModel;
};
