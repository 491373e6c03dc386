// basic_filter_form.h — the panel of the to-print tab's basic filter: a thin view over
// TBasicFilterController (it reads the boxes into the controller's values and shows what the controller
// holds). Embedded in the tab or opened as a window of its own.
#pragma once

#include "orders/workspace/filters/basic_filter_controller.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QToolButton;
class TCheckListBox;
class TShopSelector;

class TfrmBasicFilter : public QWidget {
    Q_OBJECT
public:
    TfrmBasicFilter(TBasicFilterController &controller, QWidget *parent = nullptr);

    TBasicFilterController &Controller() { return FController; }
    // The boxes into the controller's values, and back.
    void ReadValues();
    void ShowValues();
    // The courier groups as the controller holds them, the chosen one kept.
    void ShowCompanyGroups();

    // BasicFilter_btnClick.
    bool BasicFilterClick();
    // "清空筛选条件".
    void ClearClick();

    // The boxes (tests and the tab set them as a user would).
    QComboBox *WeiTopSellerFlag_cbb = nullptr;
    QListWidget *WeiTopCompanyName_rg = nullptr;
    QComboBox *cbxTimePromise = nullptr;
    QComboBox *cbxWeightComparer = nullptr;
    QLineEdit *edtWeightValue = nullptr;
    QComboBox *WeiTopFieldName_cb = nullptr;
    QLineEdit *WeiTopFieldValue_edt = nullptr;
    QRadioButton *TopFieldQueryModePrecise_rb = nullptr;
    QRadioButton *TopFieldQueryModeFuzzy_rb = nullptr;
    QComboBox *WeiTopOrderCountOperator_cb = nullptr;
    QLineEdit *WeiTopOrderCount_edt = nullptr;
    QComboBox *WeiTopNumSumOperator_cb = nullptr;
    QLineEdit *WeiTopNumSum_edt = nullptr;
    QComboBox *WeiTopPaymentSumOperator_cb = nullptr;
    QLineEdit *WeiTopPaymentSum_edt = nullptr;
    QComboBox *WeiTopPostFeeSumOperator_cb = nullptr;
    QLineEdit *WeiTopPostFeeSum_edt = nullptr;
    QComboBox *WeiTradeTidCountOperator_cbb = nullptr;
    QLineEdit *WeiTradeTidCount_edt = nullptr;
    TCheckListBox *WeiTopReceiverState_clb = nullptr;
    QLineEdit *beShops = nullptr;
    QPushButton *BasicFilter_btn = nullptr;
    QToolButton *sbBasicFilterPresets = nullptr;

private:
    void OpenPresets();

    TBasicFilterController &FController;
    TShopSelector *FShopSelector = nullptr;
    bool FShowing = false;
};
