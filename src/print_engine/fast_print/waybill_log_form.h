// waybill_log_form.h — the window "快捷打印日志": the queues on the left (newest first), the active
// queue's records in a grid (failures in red bold), copying a cell, and the export of one or all logs.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>

class QListWidget;
class QTableView;
class TWaybillLogController;

class TWaybillLogModel : public QAbstractTableModel {
public:
    explicit TWaybillLogModel(TWaybillLogController &logs, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void Reload();

private:
    TWaybillLogController &FLogs;
};

class TfrmWaybillLog : public QDialog {
public:
    explicit TfrmWaybillLog(TWaybillLogController &logs, QWidget *parent = nullptr);

    // Asks for a file and exports (all: every log).
    void ExportLogs(bool all);
    // Copies the focused cell and says so.
    void CopyCell();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void Refresh();

    TWaybillLogController &FLogs;
    TWaybillLogModel *FModel;
    QListWidget *lvQueues;
    QTableView *grdLogs;
};

// The single window, made on first use.
TfrmWaybillLog &GetWaybillLogForm(QWidget *parent = nullptr);
