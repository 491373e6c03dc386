// setup_center_form.h — the settings centre window "系统设置中心": six category panels of navigation trees
// on the left, the pages on the right (their tabs hidden), each page a view over its controller that
// loads when the page is shown. Esc closes the window.
#pragma once

#include "settings/setup_center_controller.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class QStackedWidget;
class QLabel;
class TCaptureSetupController;
class TPrintSetupController;
class TFaHuoSetupController;
class TChuKuSetupController;
class TCompanyJudgeSetupController;
class TWaybillTemplateListController;
class TReportTemplateListController;
class TDbBackupController;
class TWidgetPipelinePrompts;
struct TReportTemplatePage;

class TfrmSetupCenter : public QDialog {
    Q_OBJECT
public:
    // What the window needs of the program around it.
    struct THost {
        std::function<qint64()> CurrentGroup;  // the main window's current order, 0 without one
    };
    static void SetHost(THost host);

    explicit TfrmSetupCenter(QWidget *parent = nullptr);
    ~TfrmSetupCenter() override;

    // The kept instance of the sign-in and template-edit paths (made without being shown); the settings
    // button shows it and frees it afterwards.
    static TfrmSetupCenter &Shared(QWidget *parent = nullptr);
    static TfrmSetupCenter *Existing();
    // The settings button: the kept window or a new one, shown modally, freed after.
    static void ShowModalAndFree(QWidget *parent);

    TSetupCenterController &Controller() { return FController; }
    // Shows the page of the caption (as its tree node does).
    void ShowPage(const QString &caption);
    QString CurrentPage() const;
    // "对接快递公司更新地址库>>" on this window, shown or not; a failure is raised after the clean-up.
    void StartCloudDock_btnClick();
    // "Template.Logistics.Edit": the waybill template page loaded, the template's row edited when found.
    void EditWaybillTemplate(const QString &templateCode);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *WelcomePage();
    QWidget *UserPage();
    QWidget *CapturePage();
    QWidget *PrintPage();
    QWidget *FaHuoPage();
    QWidget *ChuKuPage();
    QWidget *CompanyJudgePage();
    QWidget *WaybillTemplatePage();
    QWidget *ReportTemplatePage(const TReportTemplatePage &page, std::unique_ptr<TReportTemplateListController> &controller);
    QWidget *BackupPage();
    void PageShown(int index);
    void OnShown(const QString &caption, std::function<void()> loader);

    TSetupCenterController FController;
    std::unique_ptr<TWidgetPipelinePrompts> FPrompts;
    std::unique_ptr<TCaptureSetupController> FCapture;
    std::unique_ptr<TPrintSetupController> FPrint;
    std::unique_ptr<TFaHuoSetupController> FFaHuo;
    std::unique_ptr<TChuKuSetupController> FChuKu;
    std::unique_ptr<TCompanyJudgeSetupController> FJudge;
    std::unique_ptr<TWaybillTemplateListController> FWaybills;
    std::unique_ptr<TReportTemplateListController> FInvoices, FPurchases, FSales;
    std::unique_ptr<TDbBackupController> FBackup;
    QStackedWidget *FPages = nullptr;
    QLabel *FVersion = nullptr;
    std::vector<std::function<void()>> FLoaders;  // per page, run when it is shown
};
