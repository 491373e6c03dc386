// add_edit_trade_order_form.h — the window "增加修改订单" (TfrmAddEditTradeOrder), a thin view over
// add_edit_trade_order_controller.h: its boxes hand every edit to the controller and show what it holds
// after each action; the receiver boxes take a key only where the controller allows it. Modal.
#pragma once

#include "orders/workspace/editor/add_edit_trade_order_controller.h"

#include <QDialog>

#include <array>
#include <functional>

class IMainPrompts;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QToolButton;
class TLocalSettings;

// What the window needs of the program besides its prompts: the line editor, the mark dialogs, the offline
// shop's window, the Cainiao update and the main window's refresh.
struct TTradeEditorWindowHost {
    explicit TTradeEditorWindowHost(IMainPrompts &prompts) : Prompts(prompts) {}
    IMainPrompts &Prompts;
    TLocalSettings *Settings = nullptr;
    std::function<void(const QString &params)> OpenLineEditor;
    std::function<void(bool audit)> OpenMarkDialog;
    std::function<void(const QString &nick, const QString &kindName)> AddOfflineShop;
    std::function<void(const QString &tid)> RefreshActiveTab;
    std::function<bool(const TJson &receiver)> UpdateCainiaoWaybill;
    TGridModel *Orders = nullptr;
};

class TfrmAddEditTradeOrder : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAddEditTradeOrder(TTradeEditorWindowHost host, QWidget *parent = nullptr);
    ~TfrmAddEditTradeOrder() override;
    TAddEditTradeOrderController &Controller() { return *FController; }
    // Shows modally for the parameter text (TJsonApi::GetTradeAddEdtJson).
    int Open(const QString &tradeAddEdtJson);
    // The boxes as the controller holds them.
    void ShowState();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void done(int result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Build();
    void TakeBoxes();
    // The marker of "一键复制": the items, their order and the delimiter.
    void QuickCopySettings();
    void Run(const std::function<void()> &action);
    QWidget *FieldWidget(TRecvField field) const;

    TTradeEditorWindowHost FHost;
    std::unique_ptr<TAddEditTradeOrderController> FController;
    std::array<QWidget *, size_t(TTradeBox::Count)> FBoxes{};
    std::array<QLineEdit *, size_t(TRecvField::Count)> FRecv{};
    std::array<QPushButton *, size_t(TRecvField::Count)> FDecrypt{};
    QComboBox *SellerNick_cb = nullptr;
    QPushButton *pbDecryptInvoice = nullptr;
    QPushButton *sbViewPlainText = nullptr;
    QPushButton *CopyPayment_btn = nullptr;
    QLabel *lblPrivacyMobileHint = nullptr;
    QLabel *lblDouyinVirtualMobile = nullptr;
    QTableWidget *TopOrderShow_dbg = nullptr;
    QPushButton *TopOrderEdit_btn = nullptr;
    QPushButton *TopOrderDelete_btn = nullptr;
    QCheckBox *ShowThisXuhaoAllOrder_chk = nullptr;
    QCheckBox *PriorNextByTid_chk = nullptr;
    bool FShowing = false;
};
