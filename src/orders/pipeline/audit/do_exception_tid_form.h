// do_exception_tid_form.h — the window "订单体检": one box per audit rule with its status picture and
// count, the Taobao shop of rule 12, the link to the keyword rules, and the buttons to start and to leave.
// A thin view over TDoExceptionTidController, created once and kept. TOrderCheckUp runs it after the
// console's downloads (shown over a visible console, else without a window) and for the main window's
// command.
#pragma once

#include "orders/pipeline/audit/do_exception_tid_controller.h"
#include "orders/pipeline/pipeline_prompts.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TDownloadConsole;
class TfrmPhysicalKeyShow;
class TImagePlus;

class TfrmDoExceptionTid : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDoExceptionTid(QWidget *parent = nullptr);
    ~TfrmDoExceptionTid() override;

    TDoExceptionTidController &Controller() { return FController; }
    // FormShow and btnStartClick of callers that run the audit without the window.
    void FormShow();
    void StartClick();

    std::array<QCheckBox *, TDoExceptionTidController::RuleCount> Boxes{};
    QComboBox *TopSellerNick_cbb = nullptr;
    QPushButton *btnStart = nullptr;
    QPushButton *btnClose = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Refresh();
    void ShowKeywordRules();

    TWidgetPipelinePrompts FPrompts;
    TDoExceptionTidController FController;
    std::array<TImagePlus *, TDoExceptionTidController::RuleCount> FPictures{};
    std::array<QLabel *, TDoExceptionTidController::RuleCount> FLabels{};
    QPointer<TfrmPhysicalKeyShow> FKeywordRules;
    bool FRefreshing = false;
};

// The order check-up of the download console and the main window's "订单体检" (signal "System.CheckOrders"):
// owns the audit window for the window's lifetime.
class TOrderCheckUp : public QObject {
    Q_OBJECT
public:
    TOrderCheckUp(TDownloadConsole &console, QWidget *window);
    ~TOrderCheckUp() override;

    TfrmDoExceptionTid &Form();
    // The main window's audit tab caption, told after a run that marked orders (kept for the window made later).
    void SetAuditTabCaption(std::function<void(const QString &caption)> set);
    // The command: the window shown modally.
    void ShowAudit();
    // The console's end step: nothing when no switch is on; the window over a visible console (true), else
    // the audit run without it, its progress on the console.
    bool AfterDownload(bool consoleVisible);

private:
    TDownloadConsole &FConsole;
    QWidget *FWindow;
    QPointer<TfrmDoExceptionTid> FForm;
    std::function<void(const QString &caption)> FSetCaption;
};

// Hooks the check-up into the console's end step and answers "System.CheckOrders"; owned by the window.
TOrderCheckUp *InstallOrderCheckUp(TDownloadConsole &console, QWidget *window);
