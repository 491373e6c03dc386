// item_add_edit_form.h — the item dialog "增加修改产品": a thin view over TItemAddEditController — the item's
// boxes, its picture, and on the tab "商品销售属性" its SKUs with their buttons.
#pragma once

#include "items/catalogue/item_add_edit_controller.h"
#include "items/item_prompts.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class TDBGrid;
class TItemComboBox;

class TfrmAddEditItemAndSku : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAddEditItemAndSku(TfrmClientDm &dm, QWidget *parent = nullptr);
    TItemAddEditController &Controller() { return FController; }
    // Shows the dialog for its parameters, modally.
    void Run(const QString &params);

protected:
    void done(int result) override;

private:
    void ShowBoxes();
    void ReadBoxes();
    void ShowPicture();
    void Save(TItemAddEditController::TSaveType type);

    TItemFormPrompts FPrompts;
    TItemAddEditController FController;
    TItemComboBox *FKind = nullptr;
    TItemComboBox *FSubKind = nullptr;
    QPlainTextEdit *FMemo = nullptr;
    QLineEdit *FTitle = nullptr;
    QLineEdit *FShortTitle = nullptr;
    QLineEdit *FOuterIid = nullptr;
    TItemComboBox *FShop = nullptr;
    QLabel *FPicture = nullptr;
    TDBGrid *FSkus = nullptr;
};
