// fa_huo_jiao_yan_form.h — the verify-then-ship view "校验发货" of the to-ship tab (TfrmFaHuoJiaoYan), a thin
// view over TFaHuoJiaoYanController: the look-up type and key, the barcode and waybill edits, "快递单号已存在的，
// 校验完成后，直接发货" and the group's lines with their popup menu JiaoYanPm.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class TFaHuoJiaoYanController;

class TfrmFaHuoJiaoYan : public QWidget {
    Q_OBJECT
public:
    TfrmFaHuoJiaoYan(TFaHuoJiaoYanController &verify, QWidget *parent);
    // Shows the controller's type and switch after a refresh, with the edits emptied.
    void ShowState();

private:
    // The edits' texts and focus as the controller left them after a step.
    void ShowStep();

    TFaHuoJiaoYanController &FVerify;
    QComboBox *FType = nullptr;
    QLineEdit *FKey = nullptr;
    QLineEdit *FBarCode = nullptr;
    QLineEdit *FOutSid = nullptr;
    QCheckBox *FAutoShip = nullptr;
};
