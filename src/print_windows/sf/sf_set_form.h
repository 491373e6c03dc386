// sf_set_form.h — the window "顺丰快递（特殊选项）" of one SF waybill template: the insured value, "时效服务"
// and "付款方式"; a thin view over TSfSetController.
#pragma once

#include "print_windows/sf/sf_set_controller.h"

#include <QDialog>

class QButtonGroup;
class QLineEdit;

class TfrmSfSet : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSfSet(QWidget *parent = nullptr);

    TSfSetController &Controller() { return FController; }
    void SetSfTemplateCode(const QString &code) { FController.SetSfTemplateCode(code); }

    static void ShowOptions(const QString &templateCode, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    TPrintMessageBoxes FPrompts;
    TSfSetController FController;
    QLineEdit *FInsure = nullptr;
    QButtonGroup *FTimed = nullptr, *FPayment = nullptr;
};
