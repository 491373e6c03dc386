// cai_niao_zto_edt_add_form.h — the window "菜鸟中转的修改地址": the buyer nick, receiver name, phone, mobile,
// province, city and district combos, zip and detail address of the current order, the values it opened
// with, "确  定" and "退  出"; a thin view over TCaiNiaoZtoEdtAddController.
#pragma once

#include "print_windows/relay/cai_niao_zto_edt_add_controller.h"
#include "print_windows/dispatcher/print_prompts.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TfrmCaiNiaoZtoEdtAdd : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCaiNiaoZtoEdtAdd(QWidget *parent = nullptr);

    TCaiNiaoZtoEdtAddController &Controller() { return FController; }
    // The order to edit, shown in the boxes.
    void SetTid(const QString &tid);
    QPushButton *OkButton() const { return FOk; }

private:
    QComboBox *NewAreaBox(const char *name, const std::function<QStringList()> &items);
    void ToController();
    void OkClicked();

    TPrintMessageBoxes FPrompts;
    TCaiNiaoZtoEdtAddController FController;
    QLineEdit *FBuyerNick = nullptr;
    QLineEdit *FName = nullptr;
    QLineEdit *FPhone = nullptr;
    QLineEdit *FMobile = nullptr;
    QComboBox *FState = nullptr;
    QComboBox *FCity = nullptr;
    QComboBox *FDistrict = nullptr;
    QLineEdit *FZip = nullptr;
    QLineEdit *FAddress = nullptr;
    QLabel *FOpening = nullptr;
    QPushButton *FOk = nullptr;
};
