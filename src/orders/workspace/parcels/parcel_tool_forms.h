// parcel_tool_forms.h — the windows of the parcel tools, each a thin view over its controller: "合并订单"
// (merger_tid_controller.h), "拆分订单" (chai_fen_tid_controller.h) and "复制增加选中订单"
// (copy_add_tid_controller.h), the promotion bulk merge (da_cu_merger_tid_controller.h) and "批量插旗备注"
// (trade_memo_update_controller.h). Shown modally.
#pragma once

#include "orders/workspace/parcels/chai_fen_tid_controller.h"
#include "orders/workspace/parcels/copy_add_tid_controller.h"
#include "orders/workspace/parcels/da_cu_merger_tid_controller.h"
#include "orders/workspace/parcels/merger_tid_controller.h"
#include "orders/workspace/parcels/trade_memo_update_controller.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QLabel;
class QRadioButton;
class QTableWidget;

// The window holds its controller by value, so the controller's state starts fresh with each
// window and ends with it.
class TfrmMergerTid : public QDialog {
    Q_OBJECT
public:
    TfrmMergerTid(IMainPrompts &prompts, std::function<void()> refreshClearSelection, QWidget *parent = nullptr);
    // Hands out a reference into the window itself, so it must not be kept beyond the window's
    // lifetime.
    TMergerTidController &Controller() { return FController; }
    // The checks run once the window is visible; a refusal cancels it.
    void Check();
    void Confirm();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ShowReceiver();

    TMergerTidController FController;
    QComboBox *cbxSeqNo = nullptr;
    QComboBox *cbxDeliveryCompany = nullptr;
    QLineEdit *TopReceiverState_edt = nullptr;
    QLineEdit *TopReceiverCity_edt = nullptr;
    QLineEdit *TopReceiverDistrict_edt = nullptr;
    QLineEdit *edtRecvTownship = nullptr;
    QLineEdit *TopReceiverAddress_edt = nullptr;
    QPushButton *Yes_btn = nullptr;
};

class TfrmChaiFenTid : public QDialog {
    Q_OBJECT
public:
    TfrmChaiFenTid(IMainPrompts &prompts, std::function<void()> refreshClearSelection, QWidget *parent = nullptr);
    TChaiFenTidController &Controller() { return FController; }
    void Start();

protected:
    // A window that is kept between openings is constructed once but shown many times, so
    // per-opening state belongs here and not in the constructor. Qt also sends show events when a
    // minimised window is restored.
    void showEvent(QShowEvent *event) override;

private:
    void ShowBoxes();

    TChaiFenTidController FController;
    QCheckBox *ZhuDanEnabled_chk = nullptr;
    QCheckBox *GouWuCheEnabled_chk = nullptr;
    QCheckBox *DaYuOneEnabled_chk = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QPushButton *Start_btn = nullptr;
};

class TfrmCopyAddTid : public QDialog {
    Q_OBJECT
public:
    TfrmCopyAddTid(IMainPrompts &prompts, std::function<void()> refreshClearSelection, QWidget *parent = nullptr);
    TCopyAddTidController &Controller() { return FController; }
    // Gives the edit itself and not a number; the caller has to read and convert its text.
    QLineEdit *Count() const { return edtNum; }
    void Start();

protected:
    void showEvent(QShowEvent *event) override;

private:
    TCopyAddTidController FController;
    QLineEdit *edtNum = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QPushButton *Start_btn = nullptr;
};

// Takes no refresh callback, unlike the other windows here; the command that opens it hands the
// refresh to KeptModalWindow instead. It also does not override showEvent.
class TfrmDaCuMergerTid : public QDialog {
    Q_OBJECT
public:
    TfrmDaCuMergerTid(IMainPrompts &prompts, QWidget *parent = nullptr);
    TDaCuMergerTidController &Controller() { return FController; }
    void Start();

private:
    // Held by reference, so the prompts must outlive the window. Declared before FController,
    // which means it is bound before the controller is constructed.
    IMainPrompts &FPrompts;
    TDaCuMergerTidController FController;
    QPushButton *Start_btn = nullptr;
    // A push button despite the suffix of its name, so it has a clicked signal like Start_btn.
    QPushButton *Stop_lbl = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
};

class TfrmTradeMemoUpdate : public QDialog {
    Q_OBJECT
public:
    TfrmTradeMemoUpdate(IMainPrompts &prompts, std::function<void()> refreshClearSelection, QWidget *parent = nullptr);
    TTradeMemoUpdateController &Controller() { return FController; }
    QLineEdit *TemplateEdit() const { return TopSellerMemoFormat_edt; }
    // The index goes straight into the array without a check, so colour must be 0 to 5. The
    // controller's -1 for no colour is not valid here.
    QRadioButton *Flag(int colour) const { return FFlags[colour]; }
    QTableWidget *Grid() const { return ChaQiMemoShowDbg; }
    void Start();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ShowRows();

    IMainPrompts &FPrompts;
    TTradeMemoUpdateController FController;
    QTableWidget *ChaQiMemoShowDbg = nullptr;
    // Six entries, one for each flag value 0 to 5 that TTradeMemoUpdateController::Start accepts;
    // the index is the flag value. The empty braces make them null until they are assigned.
    QRadioButton *FFlags[6] = {};
    QLineEdit *TopSellerMemoFormat_edt = nullptr;
    QPushButton *Start_btn = nullptr;
    QProgressBar *Jindu_pb = nullptr;
    QPlainTextEdit *SuccessLog_mmo = nullptr;
    QPlainTextEdit *FalseLog_mmo = nullptr;
    QLabel *SuccessNum_lbl = nullptr;
    QLabel *FalseNum_lbl = nullptr;
};
