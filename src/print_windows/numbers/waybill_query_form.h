// waybill_query_form.h — the waybill usage windows: "菜鸟电子面单使用情况" (TfrmWlbCaiNiaoSearch) and the
// generic "查询…电子面单使用情况" (TfrmWaybillQuery, opened by ShowWaybillQuery for a platform's code); thin
// views over the controllers of waybill_query_controller.h.
#pragma once

#include "print_windows/numbers/waybill_query_controller.h"

#include <QDialog>

class QComboBox;
class QPlainTextEdit;
class QPushButton;

class TfrmWlbCaiNiaoSearch : public QDialog {
public:
    explicit TfrmWlbCaiNiaoSearch(QWidget *parent = nullptr, TDbConnection *db = nullptr);
    TWlbCaiNiaoSearchController &Controller() { return FController; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ShowState();

    TWlbCaiNiaoSearchController FController;
    QComboBox *FShops = nullptr;
    QComboBox *FCouriers = nullptr;
    QPushButton *FQuery = nullptr;
    QPlainTextEdit *FResult = nullptr;
};

class TfrmWaybillQuery : public QDialog {
public:
    explicit TfrmWaybillQuery(QWidget *parent = nullptr, TDbConnection *db = nullptr);
    TWaybillQueryController &Controller() { return FController; }
    void SetShopService(const IShopServicePtr &shops);

private:
    TWaybillQueryController FController;
    QComboBox *FShops = nullptr;
    QComboBox *FCouriers = nullptr;
    QPushButton *FQuery = nullptr;
    QPlainTextEdit *FResult = nullptr;
};

// The usage window of the platform with that code, modal; nothing for a code without a platform.
void ShowWaybillQuery(QWidget *parent, const QString &platformCode);
