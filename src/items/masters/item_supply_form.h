// item_supply_form.h — the supplier list "供应商管理" (TfrmItemSupplyShow) with its dialog "供应商"
// (TfrmAddEdtItemSupply), and the warehouse list "商品仓库管理" (TfrmItemHouseShow) with its dialog "仓库"
// (TfrmAddEditItemHouse): thin views over the controllers of item_supply_controller.
#pragma once

#include "items/item_prompts.h"
#include "items/masters/item_supply_controller.h"

#include <QDialog>
#include <QList>

class QLineEdit;
class QPlainTextEdit;
class TDBGrid;

class TfrmAddEdtItemSupply : public QDialog {
    Q_OBJECT
public:
    TfrmAddEdtItemSupply(TItemSupplyController &controller, QWidget *parent = nullptr);
    void Run(bool add);

private:
    TItemSupplyController &FController;
    QList<QLineEdit *> FBoxes;  // the eleven one-line boxes in the record's order
    QPlainTextEdit *FMemo = nullptr;
};

class TfrmItemSupplyShow : public QDialog {
    Q_OBJECT
public:
    explicit TfrmItemSupplyShow(TfrmClientDm &dm, QWidget *parent = nullptr);
    TItemSupplyController &Controller() { return FController; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    TItemFormPrompts FPrompts;
    TItemSupplyController FController;
    TDBGrid *FGrid = nullptr;
    TfrmAddEdtItemSupply *FDialog = nullptr;
};

class TfrmAddEditItemHouse : public QDialog {
    Q_OBJECT
public:
    TfrmAddEditItemHouse(TItemHouseController &controller, QWidget *parent = nullptr);
    void Run(bool add);

private:
    TItemHouseController &FController;
    QLineEdit *FHouse = nullptr;
    QLineEdit *FMemo = nullptr;
};

class TfrmItemHouseShow : public QDialog {
    Q_OBJECT
public:
    explicit TfrmItemHouseShow(TfrmClientDm &dm, QWidget *parent = nullptr);
    TItemHouseController &Controller() { return FController; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    TItemFormPrompts FPrompts;
    TItemHouseController FController;
    TDBGrid *FGrid = nullptr;
    TfrmAddEditItemHouse *FDialog = nullptr;
};
