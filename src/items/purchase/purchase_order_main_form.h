// purchase_order_main_form.h — the pick-up list window "拿货单统计" (TfrmPurchaseOrderMain): a thin view
// over TPurchaseOrderController with the column switches (统计项), the template choice, the print and export
// buttons, the progress bar and the grid. The main window's "采购拿货" opens it over the selected orders.
#pragma once

#include "items/item_prompts.h"
#include "items/purchase/purchase_order_main_controller.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;
class QProgressBar;
class QPushButton;
class QTableView;
class TfrmClientDm;

class TfrmPurchaseOrderMain : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPurchaseOrderMain(TfrmClientDm &dm, QWidget *parent = nullptr);
    TPurchaseOrderController &Controller() { return FController; }

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void BuildList();
    void SetBusy(bool busy);
    void FillTemplates();
    void Print();
    void ShowGrid();

    TItemFormPrompts FPrompts;
    TPurchaseOrderController FController;
    QList<QCheckBox *> FSwitches;
    QComboBox *FTemplates = nullptr;
    QPushButton *FPrint = nullptr;
    QPushButton *FExport = nullptr;
    QProgressBar *FProgress = nullptr;
    QTableView *FGrid = nullptr;
};
