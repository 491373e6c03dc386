/*
 * Shows the fast-print logs held by a TWaybillLogController and lets the user pick a queue, copy a
 * cell or export. The model keeps no records of its own: it reads the controller's active log each
 * time the view asks. A selection in the list goes to the controller, which emits Changed, and
 * Changed makes the form rebuild the list and reset the model. The controller is therefore the
 * only holder of the selection, and the form just mirrors it.
 */
#include "print_engine/fast_print/waybill_log_form.h"

#include "print_engine/fast_print/waybill_logs.h"
#include "ui/grid_export.h"
#include "ui/message_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>

TWaybillLogModel::TWaybillLogModel(TWaybillLogController &logs, QObject *parent) : QAbstractTableModel(parent), FLogs(logs) {}

// The table is flat: a valid parent means the view asks for children of a cell, and there are
// none. Without an active log the grid is empty.
int TWaybillLogModel::rowCount(const QModelIndex &parent) const
{
    const TWaybillLogs *active = FLogs.Active();
    return parent.isValid() || !active ? 0 : int(active->Items.size());
}

int TWaybillLogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(TWaybillLogController::GridHeaders().size());
}

QVariant TWaybillLogModel::data(const QModelIndex &index, int role) const
{
    const TWaybillLogs *active = FLogs.Active();
    // The active log can change between two calls, so the row is checked against the log as it is
    // now.
    if (!active || index.row() >= int(active->Items.size()))
        return QVariant();
    const TWaybillLogItem &record = active->Items[size_t(index.row())];
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return TWaybillLogController::CellText(record, index.row(), index.column());
    // The error text alone decides, as in the status column of CellText. A printed item whose
    // print data carried messages is red as well.
    if (role == Qt::ForegroundRole)
        return record.ErrorMsg.isEmpty() ? QColor(Qt::black) : QColor(Qt::red);
    if (role == Qt::FontRole && !record.ErrorMsg.isEmpty()) {
        QFont font;
        font.setBold(true);
        return font;
    }
    return QVariant();
}

QVariant TWaybillLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return TWaybillLogController::GridHeaders().value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// The records live in the controller, so there is nothing to copy. The reset makes the view ask
// again for the row count and the cells, and drops its current cell and selection.
void TWaybillLogModel::Reload()
{
    beginResetModel();
    endResetModel();
}

// The child widgets and the model have the dialog as parent and are deleted with it. The closing
// Refresh fills the window with what was logged before it was opened.
TfrmWaybillLog::TfrmWaybillLog(TWaybillLogController &logs, QWidget *parent)
    : QDialog(parent), FLogs(logs), FModel(new TWaybillLogModel(logs, this))
{
    setObjectName(QStringLiteral("frmWaybillLog"));
    setWindowTitle(QStringLiteral("快捷打印日志"));
    resize(1000, 560);
    lvQueues = new QListWidget(this);
    lvQueues->setObjectName(QStringLiteral("lvQueues"));
    lvQueues->setMaximumWidth(180);
    grdLogs = new QTableView(this);
    grdLogs->setObjectName(QStringLiteral("grdLogs"));
    grdLogs->setModel(FModel);
    grdLogs->verticalHeader()->hide();
    auto *exportButton = new QPushButton(QStringLiteral("导出"), this);
    exportButton->setObjectName(QStringLiteral("btnExport"));
    auto *menu = new QMenu(exportButton);
    menu->addAction(QStringLiteral("当前日志..."), this, [this] { ExportLogs(false); });
    menu->addAction(QStringLiteral("全部日志..."), this, [this] { ExportLogs(true); });
    exportButton->setMenu(menu);
    auto *body = new QHBoxLayout;
    body->addWidget(lvQueues);
    body->addWidget(grdLogs, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(exportButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);
    // SetActiveLog ignores a row of -1, which the list reports when nothing is current.
    connect(lvQueues, &QListWidget::currentRowChanged, this, [this](int row) { FLogs.SetActiveLog(row); });
    // The dialog is the context object, so the connection ends with it although the controller
    // lives on.
    connect(&FLogs, &TWaybillLogController::Changed, this, [this] { Refresh(); });
    Refresh();
}

void TfrmWaybillLog::Refresh()
{
    // Filling the list changes its current row. Unblocked, that would call SetActiveLog, which
    // emits Changed, which calls Refresh again without end.
    const QSignalBlocker blocker(lvQueues);
    lvQueues->clear();
    for (const TWaybillLogs &log : FLogs.Logs())
        lvQueues->addItem(log.Title);
    // An active index of -1 leaves no queue selected.
    lvQueues->setCurrentRow(FLogs.ActiveLog());
    FModel->Reload();
}

// A cancelled file dialog returns an empty name and nothing is written. The user is told only of a
// failure, with the reason that Export left in error.
void TfrmWaybillLog::ExportLogs(bool all)
{
    const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("导出日志"), QString(), QStringLiteral("Excel 格式 (*.xlsx)"));
    if (chosen.isEmpty())
        return;
    QString error;
    const TExportFileName name = XlsxExportFileName(chosen);
    if (!FLogs.Export(name.FileName, all, &error))
        ShowMessageDialog(this, QStringLiteral("提示"), TGridExportController::FailureText, error);
}

void TfrmWaybillLog::CopyCell()
{
    const QModelIndex index = grdLogs->currentIndex();
    if (!index.isValid())
        return;
    // The display text goes to the clipboard, so the user gets what the grid shows, for example
    // the status word and not the record's error text.
    QApplication::clipboard()->setText(FModel->data(index, Qt::DisplayRole).toString());
    QToolTip::showText(grdLogs->mapToGlobal(grdLogs->visualRect(index).center()), QStringLiteral("恭喜您，复制完成。"), grdLogs);
}

void TfrmWaybillLog::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        CopyCell();
        return;
    }
    // Other keys must reach QDialog, which among others closes the window on Escape.
    QDialog::keyPressEvent(event);
}

TfrmWaybillLog &GetWaybillLogForm(QWidget *parent)
{
    // QPointer turns null when the form is deleted, for example together with its parent, and the
    // next call makes a new one. The parent counts only for the call that creates the form.
    static QPointer<TfrmWaybillLog> form;
    if (!form)
        form = new TfrmWaybillLog(WaybillLogs(), parent);
    return *form;
}
