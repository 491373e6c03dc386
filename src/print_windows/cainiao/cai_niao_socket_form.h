// cai_niao_socket_form.h — the Cainiao batch print window "阿里巴巴-菜鸟热敏单（菜鸟五期）": the template, the
// Taobao shop, the branch's sender address, packaging, goods, package count, the logistics-service pop-up
// "物流服务选项", the log and "开 始 打 印" / "停止"; a thin view over TCaiNiaoSocketController. It opens the
// printer dialog "为【…】指定打印机" and the SF options of its template modally over itself.
#pragma once

#include "print_windows/cainiao/cai_niao_socket_controller.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class TfrmCaiNiaoSocket : public QDialog {
    Q_OBJECT
public:
    // The start-up instance only makes its empty template extension; a shown one lists the templates.
    explicit TfrmCaiNiaoSocket(QWidget *parent = nullptr);
    ~TfrmCaiNiaoSocket() override;

    TCaiNiaoSocketController &Controller() { return FController; }
    // The window over the user's selection, with the template last chosen (or the first Cainiao one).
    static void ShowBatchPrint(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Build();
    void ShowState();
    void StartClicked();
    void ShowServiceDialog(QWidget *at);

    TCaiNiaoSocketController FController;
    bool FRefilling = false;
    QComboBox *cbbTemplate = nullptr;
    QComboBox *cbbJieKouNick = nullptr;
    QComboBox *cbbSellerSsqd = nullptr;
    QComboBox *cbxPackageDescription = nullptr;
    QComboBox *cbxGoodsName = nullptr;
    QLineEdit *edtPackageCount = nullptr;
    QLabel *lblClusterHint = nullptr;
    QLabel *lblNoSubscribeHint = nullptr;
    QCheckBox *chkPrintQianMustTipSelectPrinter = nullptr;
    QCheckBox *chkUseNodeAddr = nullptr;
    QPushButton *lbLogisticsOptions = nullptr;
    QPlainTextEdit *Memo1 = nullptr;
    QProgressBar *pbProgress = nullptr;
    QPushButton *btnStart = nullptr;
    QPushButton *btnStop = nullptr;
};
