// waybill_printer_setup_form.h — the dialog "打印设置-<template name>": the print program's printer, the
// offsets "水平偏移量"/"垂直偏移量" (mm), "需要打印上联快递图标"/"需要打印下联快递图标", "保 存" and "退 出"; a
// thin view over TWaybillPrinterSetupController.
#pragma once

#include "print_windows/waybill/waybill_printer_setup_controller.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class TfrmWaybillPrinterSetup : public QDialog {
    Q_OBJECT
public:
    explicit TfrmWaybillPrinterSetup(QWidget *parent = nullptr);

    TWaybillPrinterSetupController &Controller() { return FController; }
    void SetService(const IWaybillServicePtr &service);
    void SetTemplateCode(const QString &code);
    // The controls brought up to the controller's state.
    void ShowState();

    QComboBox *PrinterBox() const { return FPrinter; }
    QLineEdit *OffsetXEdit() const { return FX; }
    QLineEdit *OffsetYEdit() const { return FY; }
    QCheckBox *TopLogoBox() const { return FTopLogo; }
    QCheckBox *BottomLogoBox() const { return FBottomLogo; }
    QPushButton *SaveButton() const { return FSave; }

    // Shows the dialog modally for the template; false when it was cancelled or could not load.
    static bool ShowPrinterSetup(const IWaybillServicePtr &service, const QString &templateCode, QWidget *parent = nullptr);

private:
    void PrinterChanged(int index);
    void SaveClicked();

    TWaybillPrinterSetupController FController;
    QComboBox *FPrinter = nullptr;
    QLineEdit *FX = nullptr;
    QLineEdit *FY = nullptr;
    QCheckBox *FTopLogo = nullptr;
    QCheckBox *FBottomLogo = nullptr;
    QPushButton *FSave = nullptr;
    bool FShowing = false;
};
