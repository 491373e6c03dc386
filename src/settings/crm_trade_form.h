// crm_trade_form.h — the window "客户CRM中心" over TCrmTradeController: the filters on the left, the chart
// button and the search box above the customer grid, the grid's pop-up menu; the category window
// "用户自定义类别" and the chart window "客户分布图".
#pragma once

#include "settings/crm_trade.h"

#include <QDialog>

#include <memory>

class QComboBox;
class QLineEdit;
class QTableView;
class TCheckListBox;
class TWidgetPipelinePrompts;

class TfrmCrmTradeMain : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCrmTradeMain(QWidget *parent = nullptr);
    ~TfrmCrmTradeMain() override;

    TCrmTradeController &Controller() { return *FController; }
    static void ShowCrm(QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QList<int> SelectedRows() const;
    void ClearInputs();

    std::unique_ptr<TWidgetPipelinePrompts> FPrompts;
    std::unique_ptr<TCrmTradeController> FController;
    QComboBox *FShop = nullptr, *FStatus = nullptr, *FCountOp = nullptr, *FAmountOp = nullptr, *FKind = nullptr;
    QLineEdit *FCount = nullptr, *FAmount = nullptr, *FKeyword = nullptr;
    TCheckListBox *FProvinces = nullptr;
    QTableView *FGrid = nullptr;
};
