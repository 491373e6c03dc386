/*
 * Builds the printer dialog and carries values between its controls and the controller, which does
 * the loading and saving. ShowState redraws the controls from the controller's state. In the other
 * direction a picked printer goes to the controller at once, while the offsets and logos are
 * handed over only on saving. ShowPrinterSetup runs the whole sequence for callers: service,
 * template code, then the modal loop.
 */
#include "print_windows/waybill/waybill_printer_setup_form.h"

#include "platform/model/shop_exception.h"
#include "ui/message_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmWaybillPrinterSetup::TfrmWaybillPrinterSetup(QWidget *parent)
    : QDialog(parent), FController({[this](const QString &title, const QString &text) {
          if (CanShowDialogs())
              ShowMessageDialog(this, title, title, text);
      }})
{
    setWindowTitle(QStringLiteral("打印设置-"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    FPrinter = new QComboBox(this);
    FX = new QLineEdit(this);
    FY = new QLineEdit(this);
    form->addRow(QStringLiteral("打印机"), FPrinter);
    form->addRow(QStringLiteral("水平偏移量"), FX);
    form->addRow(QStringLiteral("垂直偏移量"), FY);
    layout->addLayout(form);
    FTopLogo = new QCheckBox(QStringLiteral("需要打印上联快递图标"), this);
    FBottomLogo = new QCheckBox(QStringLiteral("需要打印下联快递图标"), this);
    layout->addWidget(FTopLogo);
    layout->addWidget(FBottomLogo);
    auto *buttons = new QHBoxLayout;
    FSave = new QPushButton(QStringLiteral("保 存"), this);
    auto *quit = new QPushButton(QStringLiteral("退 出"), this);
    buttons->addStretch();
    buttons->addWidget(FSave);
    buttons->addWidget(quit);
    layout->addLayout(buttons);
    connect(FPrinter, &QComboBox::currentIndexChanged, this, &TfrmWaybillPrinterSetup::PrinterChanged);
    connect(FSave, &QPushButton::clicked, this, &TfrmWaybillPrinterSetup::SaveClicked);
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmWaybillPrinterSetup::SetService(const IWaybillServicePtr &service)
{
    FController.SetService(service);
    ShowState();
}

void TfrmWaybillPrinterSetup::SetTemplateCode(const QString &code)
{
    FController.SetTemplateCode(code);
    setWindowTitle(FController.Caption());
    ShowState();
}

void TfrmWaybillPrinterSetup::ShowState()
{
    // Refilling the box emits currentIndexChanged, and addItems on an empty box selects entry 0.
    // Without this flag PrinterChanged would take that for the user's choice and call
    // ChoosePrinter.
    FShowing = true;
    FPrinter->clear();
    FPrinter->addItems(FController.Printers());
    FPrinter->setCurrentIndex(FController.PrinterIndex());
    FX->setText(FController.OffsetXText());
    FY->setText(FController.OffsetYText());
    FTopLogo->setChecked(FController.TopLogo());
    FBottomLogo->setChecked(FController.BottomLogo());
    FShowing = false;
}

void TfrmWaybillPrinterSetup::PrinterChanged(int index)
{
    if (FShowing || index < 0)
        return;
    try {
        FController.ChoosePrinter(index);
    } catch (const EShopException &e) {
        if (CanShowDialogs())
            ShowMessageDialog(this, windowTitle(), windowTitle(), e.Message());
    }
    // Runs after a failed choice too, so the box shows the printer the controller holds, not
    // necessarily the one just clicked.
    ShowState();
}

void TfrmWaybillPrinterSetup::SaveClicked()
{
    // The printer is not copied here because PrinterChanged has already passed it on. When Save
    // returns false the dialog stays open.
    FController.SetOffsetXText(FX->text());
    FController.SetOffsetYText(FY->text());
    FController.SetTopLogo(FTopLogo->isChecked());
    FController.SetBottomLogo(FBottomLogo->isChecked());
    if (FController.Save())
        accept();
}

bool TfrmWaybillPrinterSetup::ShowPrinterSetup(const IWaybillServicePtr &service, const QString &templateCode, QWidget *parent)
{
    TfrmWaybillPrinterSetup dialog(parent);
    try {
        dialog.SetService(service);
        dialog.SetTemplateCode(templateCode);
    } catch (const EShopException &e) {
        // The dialog has not been shown at this point, so the message box belongs to the caller's
        // window.
        if (CanShowDialogs())
            ShowMessageDialog(parent, dialog.windowTitle(), dialog.windowTitle(), e.Message());
        return false;
    }
    if (!dialog.Controller().Loaded())
        return false;
    return dialog.exec() == QDialog::Accepted;
}
