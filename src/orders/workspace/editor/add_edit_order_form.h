// add_edit_order_form.h — the windows of the order-line editor: "增加修改明细" (TfrmAddEditOrder) and its
// picker "库存中商品" (TfrmAddOrderByItemAndSku), thin views over add_edit_order_controller.h. One instance
// of each is made on first use and kept; both show modally.
#pragma once

#include "orders/workspace/editor/add_edit_order_controller.h"

#include <QDialog>

#include <vector>

class QComboBox;
class QLineEdit;
class QTableWidget;

class TfrmAddOrderByItemAndSku : public QDialog {
    Q_OBJECT
public:
    TfrmAddOrderByItemAndSku(TAddEditOrderController &editor, QWidget *parent = nullptr);
    QTableWidget *Grid() const { return DBGridEh1; }
    // "任意关键词" typed (every key release) or the search picture.
    void Search();
    // A double click on a row.
    void Pick(int row);

protected:
    void showEvent(QShowEvent *event) override;

private:
    TAddEditOrderController &FEditor;
    QLineEdit *Key_edt = nullptr;
    QTableWidget *DBGridEh1 = nullptr;
    std::vector<TCatalogueSkuRow> FRows;
};

class TfrmAddEditOrder : public QDialog {
    Q_OBJECT
public:
    TfrmAddEditOrder(IMainPrompts &prompts, std::function<void()> refreshActiveTab, QWidget *parent = nullptr);
    TAddEditOrderController &Controller() { return FController; }
    // Opens modally with the parameter text.
    void Open(const QString &params);

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void Show();
    void Take();
    void Save();
    void PickFromCatalogue();

    TAddEditOrderController FController;
    std::vector<std::pair<QLineEdit *, QString TOrderLineBoxes::*>> FEdits;
    QComboBox *TopStatus_cb = nullptr;
    QComboBox *TopRefundStatus_cb = nullptr;
    QLineEdit *TopPrice_edt = nullptr;
    QLineEdit *TopNum_edt = nullptr;
    TfrmAddOrderByItemAndSku *FPicker = nullptr;
};
