// item_sku_add_edit_form.h — the SKU dialog "销售属性": a thin view over TItemSkuAddEditController, whose
// combination box opens the bundle list.
#pragma once

#include "items/catalogue/item_sku_add_edit_controller.h"
#include "items/item_prompts.h"

#include <QDialog>

#include <functional>
#include <optional>

class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class TItemComboBox;

class TfrmAddEditItemSku : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAddEditItemSku(TfrmClientDm &dm, QWidget *parent = nullptr);
    TItemSkuAddEditController &Controller() { return FController; }
    // The bundle list of the combination box: (list, outer id, SKU outer id) → the edited list, or none.
    std::function<std::optional<QString>(const QString &, const QString &, const QString &)> EditBundle;
    void Run(const QString &params);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int result) override;

private:
    void ShowBoxes();
    void ReadBoxes();
    void OpenBundle();

    TItemFormPrompts FPrompts;
    TItemSkuAddEditController FController;
    QLineEdit *FOuterIid, *FOuterSid, *FProperties, *FBarCode, *FWarning, *FRealNum, *FLastIn, *FLastOut, *FAvgIn, *FAvgOut,
        *FWeight, *FVolume, *FSupplierMasked, *FSupplyIsd, *FLocation, *FZuHe, *FShortTitle;
    TItemComboBox *FSupplier = nullptr;
    TItemComboBox *FHouse = nullptr;
    QDateEdit *FValidDate = nullptr;
    QPlainTextEdit *FMemo = nullptr;
};
