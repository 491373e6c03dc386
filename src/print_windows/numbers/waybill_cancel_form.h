// waybill_cancel_form.h — the waybill recycle windows: "回收菜鸟电子面单" (TfrmWlbCaiNiaoCancel, parallel, with
// its "停止") and the generic "回收…电子面单" (TfrmWaybillCancel, opened by ShowWaybillCancel for a platform's
// code); thin views over the controllers of waybill_cancel_controller.h.
#pragma once

#include "print_windows/numbers/waybill_cancel_controller.h"

#include <QDialog>

class QComboBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class TfrmWlbCaiNiaoCancel : public QDialog {
public:
    explicit TfrmWlbCaiNiaoCancel(QWidget *parent = nullptr, TDbConnection *db = nullptr);
    TWlbCaiNiaoCancelController &Controller() { return FController; }

private:
    void ShowState();

    TWlbCaiNiaoCancelController FController;
    QComboBox *FShops = nullptr;
    QPushButton *FStart = nullptr;
    QPushButton *FStop = nullptr;
    QProgressBar *FProgress = nullptr;
    QPlainTextEdit *FLog = nullptr;
};

class TfrmWaybillCancel : public QDialog {
public:
    explicit TfrmWaybillCancel(QWidget *parent = nullptr, TDbConnection *db = nullptr);
    TWaybillCancelController &Controller() { return FController; }
    void SetShopService(const IShopServicePtr &shops);

private:
    void ShowState();

    TWaybillCancelController FController;
    QComboBox *FShops = nullptr;
    QPushButton *FStart = nullptr;
    QProgressBar *FProgress = nullptr;
    QPlainTextEdit *FLog = nullptr;
};

// The recycle window of the platform with that code, modal; nothing for a code without a platform.
void ShowWaybillCancel(QWidget *parent, const QString &platformCode);
