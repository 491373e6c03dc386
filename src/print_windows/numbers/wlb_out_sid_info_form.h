// wlb_out_sid_info_form.h — the window "根据订单编号查询菜鸟快递单号并写入数据库" (TfrmWlbOutSidInfo), a thin
// view over TWlbOutSidInfoController.
#pragma once

#include "print_windows/numbers/wlb_out_sid_info_controller.h"

#include <QDialog>

class QComboBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// Holds the controller by value, because its callbacks capture this window and must not outlive
// it.
class TfrmWlbOutSidInfo : public QDialog {
public:
    explicit TfrmWlbOutSidInfo(QWidget *parent = nullptr, TDbConnection *db = nullptr);
    TWlbOutSidInfoController &Controller() { return FController; }

private:
    void ShowState();

    TWlbOutSidInfoController FController;
    // The widgets below are children of the window, which deletes them; these pointers do not own
    // them.
    QComboBox *FShops = nullptr;
    QPushButton *FStart = nullptr;
    QProgressBar *FProgress = nullptr;
    QPlainTextEdit *FLog = nullptr;
};
