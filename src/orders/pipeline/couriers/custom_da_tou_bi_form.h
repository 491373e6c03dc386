// custom_da_tou_bi_form.h — the window "自定义【courier】大头笔" (TfrmCustomDaTouBi) with its keyword dialog
// and its smart dialog: a thin view over TCustomDaTouBiController, created once per courier and kept.
#pragma once

#include "orders/pipeline/couriers/custom_da_tou_bi_controller.h"
#include "orders/pipeline/pipeline_prompts.h"

#include <QDialog>

class QLineEdit;
class QTableWidget;

class TfrmCustomDaTouBi : public QDialog {
    Q_OBJECT
public:
    TfrmCustomDaTouBi(const QString &companyCode, const QString &companyName, QWidget *parent = nullptr);

    TCustomDaTouBiController &Controller() { return FController; }

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void Fill();
    void Command(const QString &name);
    void EditKeywords(int row);
    void Smart();

    TWidgetPipelinePrompts FPrompts;
    TCustomDaTouBiController FController;
    QLineEdit *FSearch = nullptr;
    QTableWidget *FGrid = nullptr;
};
