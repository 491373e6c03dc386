/*
 * Connects the script box and the two buttons to the controller and shows the fetched rows in a
 * table model. Each button sends the whole text of the box, and its outcome is logged, shown where
 * dialogs are allowed, and returned to the caller. The model holds its own TDataSet, which is
 * replaced only after a successful query.
 */
#include "settings/execute_sql_form.h"

#include "runtime/log.h"
#include "ui/message_dialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

void TDataSetTableModel::SetRows(const TDataSet &rows)
{
    // The reset brackets make the view drop its indexes and ask for the row and column counts
    // again; both change with every query.
    beginResetModel();
    FRows = rows;
    endResetModel();
}

// A table has no child rows, so a valid parent gets 0; the same goes for the columns.
int TDataSetTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : FRows.RecordCount(); }

int TDataSetTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : FRows.FieldCount(); }

QVariant TDataSetTableModel::data(const QModelIndex &index, int role) const
{
    // The tooltip gives the same value as the cell, so a text cut off by a narrow column can still
    // be read.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QVariant();
    return FRows.Value(index.row(), index.column());
}

QVariant TDataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Horizontal)
        return FRows.FieldNames().value(section);
    // Row headers count from 1, while model rows count from 0.
    return section + 1;
}

// The model is a member that also has the dialog as its parent. Members are destroyed before
// QObject deletes its children, so the model has left the child list by then and is not deleted
// twice.
TfrmExecuteSql::TfrmExecuteSql(TDbConnection &connection, QWidget *parent)
    : QDialog(parent), FController(connection), FModel(this)
{
    setObjectName(QStringLiteral("TfrmExecuteSql"));
    setWindowTitle(QStringLiteral("执行SQL语句模块"));
    resize(900, 600);
    auto *layout = new QVBoxLayout(this);
    FScript = new QPlainTextEdit(this);
    FScript->setObjectName(QStringLiteral("Memo1"));
    FScript->setPlaceholderText(QStringLiteral("这里写入SQL语句"));
    layout->addWidget(FScript, 2);
    auto *buttons = new QHBoxLayout;
    auto *execute = new QPushButton(QStringLiteral("执行操作"), this);
    execute->setObjectName(QStringLiteral("Button1"));
    auto *query = new QPushButton(QStringLiteral("查询操作"), this);
    query->setObjectName(QStringLiteral("Button2"));
    buttons->addWidget(execute);
    buttons->addWidget(query);
    buttons->addStretch();
    layout->addLayout(buttons);
    FGrid = new QTableView(this);
    FGrid->setObjectName(QStringLiteral("DBGridEh1"));
    FGrid->setModel(&FModel);
    FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    FGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FGrid->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(FGrid, 3);
    connect(execute, &QPushButton::clicked, this, [this] { RunStatement(); });
    connect(query, &QPushButton::clicked, this, [this] { RunQuery(); });
}

QString TfrmExecuteSql::RunStatement()
{
    const TExecuteSqlController::TOutcome outcome = FController.Execute(FScript->toPlainText());
    Show(outcome);
    return outcome.Message;
}

QString TfrmExecuteSql::RunQuery()
{
    const TExecuteSqlController::TOutcome outcome = FController.Query(FScript->toPlainText());
    // The grid is filled before the modal message opens, so the rows are visible behind it. After
    // a failure the previous rows stay.
    if (outcome.Ok)
        FModel.SetRows(FController.Rows());
    Show(outcome);
    return outcome.Message;
}

void TfrmExecuteSql::Show(const TExecuteSqlController::TOutcome &outcome)
{
    // Logged before the dialog check, so a run without dialogs still leaves its outcome in the
    // log.
    TLog::Info(QStringLiteral("SQL语句执行"), outcome.Message);
    if (!CanShowDialogs())
        return;
    if (outcome.Ok)
        QMessageBox::information(this, windowTitle(), outcome.Message);
    else
        QMessageBox::critical(this, windowTitle(), outcome.Message);
}
