// advanced_filter_form.h — the window "高级筛选": the platform boxes, the shop, status, type, flag and
// courier boxes, the memo and text inputs, the number conditions, the order marks, the provinces, the time
// range, the line conditions, the presets ("常用条件") and " 开  始  筛  选". A thin view over
// TAdvancedFilterController, created by the main window and kept between uses.
#pragma once

#include "orders/workspace/filters/advanced_filter_controller.h"

#include <QDialog>

#include <array>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class TCheckListBox;
class TColumnComboBox;
class TDateTimePicker;

class TfrmAdvancedFilter : public QDialog {
    Q_OBJECT
public:
    TfrmAdvancedFilter(TTradeApi &api, IMainPrompts &prompts, QWidget *parent = nullptr);

    TAdvancedFilterController &Controller() { return FController; }
    // The caller's fixed conditions as the order tab hands them over.
    void SetHint(const TJson &hint) { FController.SetHint(hint); }

    // The boxes read back into the controller and shown from it.
    void ReadBoxes();
    void ShowBoxes();

    std::vector<QCheckBox *> PlatformBoxes;
    std::vector<QCheckBox *> MarkBoxes;
    TColumnComboBox *TopSellerNick_ccb = nullptr;
    QComboBox *TopStatus_cbb = nullptr, *TopType_cbb = nullptr, *TopSellerFlag_cbb = nullptr, *TopCompanyName_cbb = nullptr;
    QComboBox *cbxBuyerMemoType = nullptr, *cbxSellerMemoType = nullptr, *cbxRefundStatus = nullptr, *TopTimeType_cbb = nullptr;
    QLineEdit *TopBuyerMessage_edt = nullptr, *TopSellerMemo_edt = nullptr, *edtTradeSource = nullptr, *edtBuyerNick = nullptr;
    QLineEdit *edtBuyerName = nullptr, *edtBuyerMobile = nullptr, *edtOrderNo = nullptr, *edtLogisticsNo = nullptr;
    QLineEdit *TopReceiverAddress_edt = nullptr, *edtProductCode = nullptr, *TopTitle_edt = nullptr, *TopShortTitle_edt = nullptr;
    QLineEdit *edtSkuShortTitle = nullptr, *TopSkuPropertiesName_edt = nullptr, *TopOuterIid_edt = nullptr, *TopOuterSid_edt = nullptr;
    struct TCompareBoxes {
        QComboBox *Operator = nullptr;
        QLineEdit *Value = nullptr;
    };
    TCompareBoxes Weight, Volume, TradeCount, Payment, PostFee, OrderCount, GoodsNum;
    TCheckListBox *TopReceiverState_clb = nullptr;
    TDateTimePicker *StartDate = nullptr, *EndDate = nullptr;
    QCheckBox *chkFullMatch = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QToolButton *sbPresets = nullptr, *sbReset = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void FillShops();
    void StartClick();
    void OpenPresets();

    TAdvancedFilterController FController;
    std::vector<TAdvancedFilterShop> FShops;
    bool FShowing = false;
};
