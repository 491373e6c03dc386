// ti_jian_item_form.h — the stock check "仓库体检【库存不足产品】" (TfrmTiJianItem): a thin view over
// TTiJianItemController with its threshold box, its grid and the export and print preview.
#pragma once

#include "items/item_prompts.h"
#include "items/reports/ti_jian_item_controller.h"

#include <QDialog>

class QLineEdit;
class TDBGrid;

class TfrmTiJianItem : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTiJianItem(TfrmClientDm &dm, QWidget *parent = nullptr);
    TTiJianItemController &Controller() { return FController; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    TItemFormPrompts FPrompts;
    TTiJianItemController FController;
    QLineEdit *FThreshold = nullptr;
    TDBGrid *FGrid = nullptr;
};
