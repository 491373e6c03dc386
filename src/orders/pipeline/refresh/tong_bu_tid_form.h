// tong_bu_tid_form.h — the window "刷新订单": the run log, the reminder interval, the start button, the
// refund switch and the option boxes, and the menu of the refund update alone and the export of the
// changed orders. A thin view over TTongBuTidController, created once and kept by the main window.
#pragma once

#include "orders/pipeline/pipeline_prompts.h"
#include "orders/pipeline/refresh/tong_bu_tid_controller.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

class TfrmTongBuTid : public QDialog {
    Q_OBJECT
public:
    // refreshTab: the main window's active tab refreshed with its selection cleared.
    explicit TfrmTongBuTid(std::function<void()> refreshTab, QWidget *parent = nullptr);
    ~TfrmTongBuTid() override;

    TTongBuTidController &Controller() { return FController; }
    // The main window's reminder: the refresh starts as the window comes up.
    void SetHint(const QString &hint) { FController.SetHint(hint); }

    QPlainTextEdit *mmoLog = nullptr;
    QLineEdit *edtTipTimeInterval = nullptr;
    QPushButton *btnStart = nullptr;
    QCheckBox *swAutoUpdateRefund = nullptr;
    QCheckBox *chkIncludeWareId = nullptr;
    QCheckBox *chkIncludeSkuId = nullptr;
    QCheckBox *chkIncludePropNames = nullptr;
    QCheckBox *chkForce = nullptr;
    QCheckBox *chkUsePlatformApi = nullptr;
    QToolButton *btnMore = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void ShowState();
    void Start();
    void RefundsOnly();
    void ExportChanged();
    void Guarded(const std::function<void()> &step);

    TWidgetPipelinePrompts FPrompts;
    TTongBuTidController FController;
    QMenu *FMenu = nullptr;
    int FShownLines = 0;
    bool FShowing = false;
};
