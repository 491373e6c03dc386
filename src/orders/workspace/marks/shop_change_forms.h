// shop_change_forms.h — the windows of the shop changer "修改店铺" and the virtual shipper
// "淘宝店铺—虚拟发货", thin views over shop_change_controllers.h. Created on first use and kept.
#pragma once

#include "orders/workspace/marks/shop_change_controllers.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfrmEdtSellerNickShopKind : public QDialog {
    Q_OBJECT
public:
    TfrmEdtSellerNickShopKind(IMainPrompts &prompts, std::function<void()> refresh, QWidget *parent = nullptr);
    TEdtSellerNickShopKindController &Controller() { return FController; }
    QComboBox *Shop() const { return FShop; }
    // The drop-down refilled from the shop list.
    void Fill();
    void Confirm();

protected:
    void showEvent(QShowEvent *event) override;

private:
    TEdtSellerNickShopKindController FController;
    QComboBox *FShop = nullptr;
};

class TfrmXuNiFaHuo : public QDialog {
    Q_OBJECT
public:
    TfrmXuNiFaHuo(IMainPrompts &prompts, std::function<void()> refresh, QWidget *parent = nullptr);
    TXuNiFaHuoController &Controller() { return FController; }
    QPushButton *StartButton() const { return FStart; }
    QLabel *StopLabel() const { return FStop; }
    QPlainTextEdit *Memo() const { return FMemo; }
    void Start();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    TXuNiFaHuoController FController;
    QPushButton *FStart = nullptr;
    QLabel *FStop = nullptr;
    QPlainTextEdit *FMemo = nullptr;
};
