// import_trade_order_form.h — the window "自由打单" (TfrmImportCsvExcelTradeOrder) over its controller:
// "新建订单" opens the order editor for a hand-typed order, "导入外部 Excel" holds the workbook and sheet,
// the three mapping lists with their buttons and menu, the offline shop, the import with its progress bar
// and the sheet's rows.
#pragma once

#include "orders/pipeline/tracking/logistics_trace_form.h"
#include "orders/workspace/editor/import_trade_order_controller.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;

class TfrmImportCsvExcelTradeOrder : public QDialog {
    Q_OBJECT
public:
    // openOrderEditor: the order editor for a new order.
    TfrmImportCsvExcelTradeOrder(std::function<void()> openOrderEditor, QWidget *parent = nullptr);

    TImportTradeOrderController &Controller() { return FController; }
    // The tabs as the account's rights allow; false when it has neither and the window must not open.
    bool ResetImport(bool mayImport, bool mayAdd);
    bool OpenFile(const QString &fileName);

private:
    void ShowLists();
    void ShowSheet();
    void ShowShops(bool offerToAdd);
    void Start();

    TTraceWidgetPrompts FPrompts;
    TImportTradeOrderController FController;
    QTabWidget *FTabs = nullptr;
    QWidget *FNewTab = nullptr;
    QWidget *FImportTab = nullptr;
    QLineEdit *TopExcelPath_edt = nullptr;
    QComboBox *TopExcelTableName_cbb = nullptr;
    QComboBox *TopSellerNick_ccb = nullptr;
    QListWidget *TopSourceFieldName_lb = nullptr;
    QListWidget *TopTargetFieldName_lb = nullptr;
    QListWidget *TopSourceToTargetFieldName_lb = nullptr;
    QPushButton *StartImport_btn = nullptr;
    QProgressBar *FProgress = nullptr;
    QTableWidget *FGrid = nullptr;
};
