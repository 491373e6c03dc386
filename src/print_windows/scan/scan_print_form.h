// scan_print_form.h — the scan-to-print window "扫码打单(测试版)": a thin view over TScanPrintController with
// the electronic-waybill print window's adapter. It opens on the signal "Orders.Print.ByScan" (ShowScanPrint).
#pragma once

#include "print_windows/scan/scan_print_controller.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

class TfrmScanPrint : public QDialog {
public:
    explicit TfrmScanPrint(QWidget *parent = nullptr, TDbConnection *db = nullptr);
    ~TfrmScanPrint() override;

    TScanPrintController &Controller() { return *FController; }
    // Creates the window, shows it modally and frees it; afterwards runs closed (the main window's refresh).
    static void ShowScanPrint(QWidget *parent, const std::function<void()> &closed);

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void Build();
    void ShowState();

    std::unique_ptr<TScanPrintController> FController;
    QComboBox *FTemplates = nullptr;
    QComboBox *FShops = nullptr;
    QComboBox *FNodes = nullptr;
    QLabel *FNodeHint = nullptr;
    QPushButton *FTemplateOptions = nullptr;
    QPushButton *FLogisticsOptions = nullptr;
    QLineEdit *FPackageCount = nullptr;
    QCheckBox *FUseNode = nullptr;
    QCheckBox *FNoRefunding = nullptr;
    QLineEdit *FBarCode = nullptr;
    QLabel *FName = nullptr;
    QLabel *FPhone = nullptr;
    QLabel *FMobile = nullptr;
    QLabel *FAddress = nullptr;
    QTableWidget *FItems = nullptr;
    QPlainTextEdit *FLog = nullptr;
    bool FUpdating = false;
};
