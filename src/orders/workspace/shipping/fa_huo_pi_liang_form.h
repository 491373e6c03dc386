// fa_huo_pi_liang_form.h — the batch shipping view "批量发货" of the to-ship tab (TfrmFaHuoPiLiang), a thin
// view over TFaHuoPiLiangController: the waybill print times on the left, the printed orders with their
// lines on the right, the refresh and start buttons and "退款中的订单不发货".
#pragma once

#include <QWidget>

class QCheckBox;
class QTreeWidget;
class TFaHuoPages;
class TMainController;

class TfrmFaHuoPiLiang : public QWidget {
    Q_OBJECT
public:
    TfrmFaHuoPiLiang(TFaHuoPages &pages, TMainController &main, QWidget *parent);
    // Shows what the controller holds after its refresh.
    void ShowState();

private:
    TFaHuoPages &FPages;
    QTreeWidget *FTimes = nullptr;
    QCheckBox *FRefund = nullptr;
};
