// simple_sale_count_form.h — the window "统计报表": report type, sales template with its print button,
// "开始统计" and "导出Excel", the shop box, the time type and range, the goods report's option boxes, the
// result grid with its sums and layout menu, and the three bar charts (Qt Charts). A thin view over
// TSimpleSaleCountController, shown modally by the main window.
#pragma once

#include "orders/workspace/statistics/simple_sale_count_controller.h"

#include <QDialog>

#include <array>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;
class TColumnComboBox;
class TDateTimePicker;
class TTableViewLayout;

class QChartView;

class TfrmSimpleSaleCount : public QDialog {
    Q_OBJECT
public:
    TfrmSimpleSaleCount(IMainPrompts &prompts, QWidget *parent = nullptr);

    TSimpleSaleCountController &Controller() { return FController; }
    // The controller's choices from the boxes, and the result, sums and charts shown.
    void ReadBoxes();
    void ShowResult();
    void StartCount();

    QComboBox *TopCountType_cbb = nullptr;
    QComboBox *TopSaleName_cbb = nullptr;
    QPushButton *PrintItemXiaoShou_btn = nullptr;
    QPushButton *StartCount_btn = nullptr;
    QPushButton *ExportExcel_btn = nullptr;
    TColumnComboBox *TopSellerNick_cbb = nullptr;
    QComboBox *TopTimeType_cbb = nullptr;
    TDateTimePicker *StartDate = nullptr, *EndDate = nullptr;
    std::array<QCheckBox *, SaleCountOptionCount> OptionBoxes{};
    QTableView *SimpleSaleCountShowDbg = nullptr;
    QLabel *Footer = nullptr;
    std::array<QChartView *, 3> Charts{};

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FillShops();
    void Print();
    void Export();
    void SaveLayout();
    void ResetLayout();

    TSimpleSaleCountController FController;
    std::vector<TSimpleSaleCountController::TShopEntry> FShops;
    TTableViewLayout *FLayout = nullptr;
    bool FShowing = false;
};
