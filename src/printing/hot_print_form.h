// hot_print_form.h — the window "顺丰热敏": the SF account (server, customer code, check word, monthly
// account, product, payment, services), parcels and weight, "单号重复时自动处理", the run's log, "开 始 打 印"
// and "停止"; a thin view over THotPrintController, created once and kept. RegisterSfHotPrintOpener makes it
// the print dispatcher's window for SF thermal templates.
#pragma once

#include "printing/hot_print_controller.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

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
    QLineEdit *FSfUid = nullptr, *FSfPwd = nullptr, *FSfCustid = nullptr;
    QComboBox *FExpressType = nullptr;
    QButtonGroup *FPayMethod = nullptr;
    QCheckBox *FInsure = nullptr, *FCod = nullptr, *FFresh = nullptr;
    QLineEdit *FInsureValue = nullptr, *FPackageCount = nullptr, *FWeight = nullptr;
    QLabel *FPackageHint = nullptr;
    QCheckBox *FReplaceOnDup = nullptr;
    QPlainTextEdit *FLog = nullptr;
    QProgressBar *FProgress = nullptr;
    QPushButton *FStart = nullptr, *FStop = nullptr;
    bool FLoading = false;
};

// Makes the kept window the dispatcher's opener for SF thermal templates (printing/waybill_print_handoff.h):
// the template code as its hint text, then a direct print or the window shown modally.
void RegisterSfHotPrintOpener();
