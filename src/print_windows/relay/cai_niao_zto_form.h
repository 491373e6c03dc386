// cai_niao_zto_form.h — the window "快递网点【菜鸟电子面单】方便结算": the network point, the template, the
// customer and its password, "开 始 走 流 程", "停止", "查看余额", the count of selected groups, the progress
// and the log memo; a thin view over TCaiNiaoZtoController. Esc closes it; closing refreshes the orders.
#pragma once

#include "print_windows/relay/cai_niao_zto_controller.h"
#include "print_windows/dispatcher/print_prompts.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class TfrmCaiNiaoZto : public QDialog {
    Q_OBJECT
public:
    // refresh runs when the window closes (the order table).
    TfrmCaiNiaoZto(TCaiNiaoZtoController::THooks hooks, std::function<void()> refresh, QWidget *parent = nullptr);

    TCaiNiaoZtoController &Controller() { return FController; }
    QPushButton *StartButton() const { return FStart; }
    QPushButton *BalanceButton() const { return FBalance; }
    QPushButton *StopButton() const { return FStop; }
    QComboBox *TemplateBox() const { return FTemplate; }
    QPlainTextEdit *LogMemo() const { return FLogMemo; }

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void FillTemplates();
    void ToController();
    void ShowState();

    TPrintMessageBoxes FPrompts;
    TCaiNiaoZtoController FController;
    std::function<void()> FRefresh;
    QLineEdit *FWangDian = nullptr;
    QComboBox *FTemplate = nullptr;
    QLineEdit *FUid = nullptr;
    QLineEdit *FPwd = nullptr;
    QPushButton *FStart = nullptr;
    QPushButton *FStop = nullptr;
    QPushButton *FBalance = nullptr;
    QLabel *FCount = nullptr;
    QProgressBar *FProgress = nullptr;
    QPlainTextEdit *FLogMemo = nullptr;
};
