// hot_print_form.h — the window "顺丰热敏": the SF account (server, customer code, check word, monthly
// account, product, payment, services), parcels and weight, "单号重复时自动处理", the run's log, "开 始 打 印"
// and "停止"; a thin view over THotPrintController, created once and kept. RegisterSfHotPrintOpener makes it
// the print dispatcher's window for SF thermal templates. THotPrintOptionsPanel is its options drop-down,
// which scan-to-print opens at its options button.
#pragma once

#include "print_windows/sf/hot_print_controller.h"

#include <QDialog>
#include <QFrame>
#include <QPointer>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The account and service controls of the window and of its options drop-down.
struct THotAccountControls {
    QLineEdit *SfUid = nullptr, *SfPwd = nullptr, *SfCustid = nullptr, *InsureValue = nullptr;
    QComboBox *ExpressType = nullptr;
    QButtonGroup *PayMethod = nullptr;
    QCheckBox *Cod = nullptr, *Insure = nullptr;

    // The customer code (captioned uidCaption), check word, monthly account and product as rows of form.
    void AddAccountRows(QWidget *owner, QFormLayout *form, const QString &uidCaption);
    void Show(const THotPrintController::TOptions &options) const;
    THotPrintController::TOptions Read() const;
};

class TfrmHotPrint : public QDialog {
    Q_OBJECT
public:
    explicit TfrmHotPrint(QWidget *parent = nullptr);
    ~TfrmHotPrint() override;

    // The kept window, made on first use.
    static TfrmHotPrint &Instance();

    THotPrintController &Controller() { return FController; }
    // The hint text: the template code.
    void SetTemplateCode(const QString &code);
    // Loads the settings into the fields (the show routine).
    void ShowRoutine();
    // As the dispatcher's direct print: the show routine unless shown, then a run.
    void DirectPrint();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void StartPrintClicked();
    void ReadFields();
    void ShowFields();
    void ShowState();

    TPrintMessageBoxes FPrompts;
    THotPrintController FController;
    QComboBox *FServer = nullptr;
    THotAccountControls FAccount;
    QCheckBox *FFresh = nullptr;
    QLineEdit *FPackageCount = nullptr, *FWeight = nullptr;
    QLabel *FPackageHint = nullptr;
    QCheckBox *FReplaceOnDup = nullptr;
    QPlainTextEdit *FLog = nullptr;
    QProgressBar *FProgress = nullptr;
    QPushButton *FStart = nullptr, *FStop = nullptr;
    bool FLoading = false;
};

// The drop-down of the account and services ("用户编码", "校验字段", "月结卡号", "业务类型", "付款方式", the
// service list, "保价金额"), filled from the controller's fields; closing it copies them back and saves them.
class THotPrintOptionsPanel : public QFrame {
    Q_OBJECT
public:
    THotPrintOptionsPanel(THotPrintController &controller, QWidget *anchor);
    // Shown below the anchor (the scan window's options button); deleted once it closes.
    static QPointer<THotPrintOptionsPanel> ShowAt(THotPrintController &controller, QWidget *anchor);

protected:
    void hideEvent(QHideEvent *event) override;

private:
    THotPrintController &FController;
    THotAccountControls FAccount;
    bool FApplied = false;
};

// Makes the kept window the dispatcher's opener for SF thermal templates (print_windows/dispatcher/waybill_print_handoff.h):
// the template code as its hint text, then a direct print or the window shown modally.
void RegisterSfHotPrintOpener();
