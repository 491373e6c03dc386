// profit_report_form.h — the profit report "利润统计报表" (TfrmProfitReport): a thin view over
// TProfitReportController with the range pickers and presets, the grid and the two Qt Charts.
#pragma once

#include "items/reports/profit_report_controller.h"

#include <QDialog>

class QChartView;
class QDateEdit;
class QRadioButton;
class TDBGrid;

class TfrmProfitReport : public QDialog {
    Q_OBJECT
public:
    explicit TfrmProfitReport(TfrmClientDm &dm, QWidget *parent = nullptr);
    TProfitReportController &Controller() { return FController; }

protected:
    bool event(QEvent *event) override;

private:
    void ReadRange();
    void ShowRange();
    void ShowReport();

    TProfitReportController FController;
    QDateEdit *FStart = nullptr;
    QDateEdit *FEnd = nullptr;
    QList<QRadioButton *> FPresets;
    TDBGrid *FGrid = nullptr;
    QChartView *FBars = nullptr;
    QChartView *FDays = nullptr;
};
