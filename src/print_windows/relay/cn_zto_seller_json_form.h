// cn_zto_seller_json_form.h — the window "生成菜鸟中转打印授权码" (TfrmCnZtoSellerJson), a thin view over
// TCnZtoSellerJsonController.
#pragma once

#include "print_windows/relay/cn_zto_seller_json_controller.h"

#include <QDialog>

class QComboBox;
class QPlainTextEdit;
class QPushButton;

class TfrmCnZtoSellerJson : public QDialog {
public:
    explicit TfrmCnZtoSellerJson(QWidget *parent = nullptr, TDbConnection *db = nullptr);
    TCnZtoSellerJsonController &Controller() { return FController; }

private:
    // Held by value, so it lives as long as the dialog; the button's handler captures the dialog
    // and reaches it there.
    TCnZtoSellerJsonController FController;
    // These widgets are created in the constructor with the dialog as parent, which deletes them.
    QComboBox *FShops = nullptr;
    QComboBox *FCouriers = nullptr;
    QPushButton *FGenerate = nullptr;
    QPlainTextEdit *FText = nullptr;
};
