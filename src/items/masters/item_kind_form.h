// item_kind_form.h — the category manager "商品类目" (TfrmAddEditItemKind): a thin view over
// TItemKindController with its two boxes, four buttons and the category tree.
#pragma once

#include "items/item_prompts.h"
#include "items/masters/item_kind_controller.h"

#include <QDialog>

class QLineEdit;
class QTreeWidget;

class TfrmAddEditItemKind : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAddEditItemKind(QWidget *parent = nullptr);
    TItemKindController &Controller() { return FController; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ShowTree();
    void Run(void (TItemKindController::*command)());

    TItemFormPrompts FPrompts;
    TItemKindController FController;
    QLineEdit *FName = nullptr;
    QLineEdit *FXuhao = nullptr;
    QTreeWidget *FTree = nullptr;
};
