// logistics_trace_model.h — the tracking window's rows as its grid and its export see them: the
// controller's shown rows (or a chosen few of them) under the window's columns; the display role is the
// text the grid shows, the edit role the typed value a spreadsheet keeps.
#pragma once

#include "orders/pipeline/tracking/logistics_trace_controller.h"

#include <QAbstractTableModel>
#include <QList>

class TLogisticsTraceModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Follows the controller's rows until SetRows picks some of them.
    explicit TLogisticsTraceModel(TLogisticsTraceController &controller, QObject *parent = nullptr);

    // Only these shown rows, in this order (an export of a selection).
    void SetRows(const QList<int> &rows);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The column's caption without its band bar ("买家|姓名" → "买家姓名").
    static QString Caption(TTraceColumn column);

private:
    int ShownRow(int row) const { return FFixed ? FRows[row] : row; }

    TLogisticsTraceController &FController;
    QList<int> FRows;
    bool FFixed = false;
};
