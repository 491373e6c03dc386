// sku_prop_replace_form.h — the window "替换销售属性": the rules in a two-column list ("原始内容",
// "替换结果"), quick search, the case box, the result template, and the buttons to save, cancel, import,
// export and test. A thin view over TSkuPropReplaceController.
#pragma once

#include "orders/pipeline/pipeline_prompts.h"
#include "orders/pipeline/download/sku_prop_replace_controller.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QTableWidget;
class ISkuPropReplacement;

class TfrmSkuPropReplace : public QDialog {
    Q_OBJECT
public:
    TfrmSkuPropReplace(ISkuPropReplacement &replacement, QWidget *parent = nullptr);

    TSkuPropReplaceController &Controller() { return FController; }

    QTableWidget *vlePropReplace = nullptr;
    QLineEdit *edtKey = nullptr;
    QCheckBox *chkCaseSensitive = nullptr;
    QComboBox *cbxAdjustReplacementOrder = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Refresh();
    void CellChanged(int row, int column);

    TWidgetPipelinePrompts FPrompts;
    TSkuPropReplaceController FController;
    bool FRefreshing = false;
};

// Makes the shared replacement's Config show this window (once, at start-up).
void RegisterSkuPropReplaceEditor();
// The settings centre's "设置替换规则": the rules loaded again and the window shown modally.
void ShowSkuPropReplace();
