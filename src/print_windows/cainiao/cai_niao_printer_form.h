// cai_niao_printer_form.h — the dialog "为【…】指定打印机": the printer list from the Cainiao print program,
// the horizontal and vertical offsets in millimetres and the two courier logos; a thin view over
// TCaiNiaoPrinterController.
#pragma once

#include "print_windows/cainiao/cai_niao_printer_controller.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;

class TfrmCaiNiaoPrinter : public QDialog {
    Q_OBJECT
public:
    TfrmCaiNiaoPrinter(TCaiNiaoPrintClient &client, QWidget *parent = nullptr);

    TCaiNiaoPrinterController &Controller() { return FController; }
    void SetPrinterTemplateCode(const QString &code) { FController.SetPrinterTemplateCode(code); }
    void SetPrinterTemplateName(const QString &name) { FController.SetPrinterTemplateName(name); }

    // Shows the dialog for the template over the data module's Cainiao channel.
    static void ShowPrinter(const QString &templateCode, const QString &templateName, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SaveClicked();

    TPrintMessageBoxes FPrompts;
    TCaiNiaoPrinterController FController;
    QComboBox *FPrinter = nullptr;
    QLineEdit *FOffsetLeft = nullptr, *FOffsetTop = nullptr;
    QCheckBox *FLogoUp = nullptr, *FLogoDown = nullptr;
};
