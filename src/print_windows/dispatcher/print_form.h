// print_form.h — the print window "打印订单" (TfrmPrint): the mixed-platform page or the printing page with
// the template drop-down "选择快递单模板", the seven waybill buttons, the packing-list template
// "选择发货单模板" with "打印发货单", the printers, and the progress panel; a thin view over TPrintDispatcher.
// Created once by its caller and kept.
#pragma once

#include "print_windows/dispatcher/print_dispatcher.h"

#include <QDialog>
#include <QHash>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

class TfrmPrint : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPrint(std::function<void()> createOutSid = {}, QWidget *parent = nullptr);

    TPrintDispatcher &Controller() { return FController; }
    QPushButton *Button(TPrintButton button) const { return FButtons.value(int(button)); }
    QPushButton *InvoiceButton() const { return FInvoiceButton; }
    QComboBox *TemplateBox() const { return FTemplate; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ShowState();
    void Pressed(TPrintButton button);

    TPrintMessageBoxes FPrompts;
    TPrintDispatcher FController;
    QStackedWidget *FPages = nullptr;
    QComboBox *FTemplate = nullptr;
    QComboBox *FInvoice = nullptr;
    QComboBox *FWaybillPrinter = nullptr;
    QComboBox *FInvoicePrinter = nullptr;
    QHash<int, QPushButton *> FButtons;
    QPushButton *FInvoiceButton = nullptr;
    QLabel *FStatus = nullptr;
    QProgressBar *FProgress = nullptr;
    bool FFilling = false;
};
