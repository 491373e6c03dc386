// company_judgement_form.h — the window "批量识别订单快递类型" (TfrmCompanyJudgement): its log; once shown
// it runs the batch recognition of the user's selected orders (TCompanyJudgementController).
#pragma once

#include "orders/pipeline/couriers/company_judgement_controller.h"

#include <QDialog>

class QPlainTextEdit;

class TfrmCompanyJudgement : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCompanyJudgement(QWidget *parent = nullptr);
    TCompanyJudgementController &Controller() { return FController; }
    QPlainTextEdit *Log() const { return FLog; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    TCompanyJudgementController FController;
    QPlainTextEdit *FLog = nullptr;
};
