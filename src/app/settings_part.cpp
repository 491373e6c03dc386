// settings_part.cpp — the settings centre in the main window: the toolbar's "系统设置" (signal
// "System.Setup"), the windows its dialog nodes open, the template windows of its template pages (the
// report designer, the courier template library, the Cainiao designer and the custom-area editor), the
// main window's current order for the template designers' previews, the address-library update of a sign-in that finds no areas, and
// "Template.Logistics.Edit", which opens a waybill template for editing through
// the kept settings window. It lives with the program because the settings layer stands beside the
// workspace.
#include "adapters/taobao/cainiao_new_edt_form.h"
#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/pipeline/pipeline_prompts.h"
#include "orders/workspace/main/main_parts.h"
#include "platform/helpers/local_settings.h"
#include "platform/session/progress_view.h"
#include "print_engine/templates/custom_template_file.h"
#include "print_engine/templates/server_logistics_company_form.h"
#include "print_engine/templates/waybill_custom_editor_form.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "settings/company_judge_setup.h"
#include "settings/db_backup.h"
#include "settings/setup_center_form.h"
#include "settings/sql_con_form.h"
#include "settings/template_design.h"
#include "settings/update_form.h"
#include "settings/waybill_template_list.h"

#include <QPointer>
#include <QWidget>

namespace {

// The template code of the signal: the text itself, or its "template" member.
QString EditedTemplateCode(const TJson &params)
{
    if (params.IsString())
        return params.StringValue();
    return params.ValueByName(QStringLiteral("template"));
}

} // namespace

VELMORA_MAIN_PART(SettingsCentre)
{
    TMainController &c = main.Controller;
    QPointer<QWidget> window = main.Window;
    TfrmClientDm *dm = &c.Dm();
    TfrmSetupCenter::SetHost({.CurrentGroup =
                                  [dm]() -> qint64 {
                                      TGridModel *grid = dm->GridModel(TTableNameEnum::top_trade);
                                      if (!grid || grid->CurrentRow() < 0)
                                          return 0;
                                      return grid->Value(grid->CurrentRow(), QStringLiteral("top_xuhao")).toLongLong();
                                  }});
    TSetupCenterController::RegisterDialog(QStringLiteral("数据库连接"), [dm](QWidget *) { TfrmSqlCon::ShowShared(*dm); });
    // "设计" of the template lists opens the report designer; the waybill template page's "增加" the
    // template library.
    SetTemplateDesigner(ReportTemplateDesigner());
    TWaybillTemplateListController::TOpeners &templateWindows = TWaybillTemplateListController::Registered();
    templateWindows.Library = [window] { TfrmServerLogisticsCompany::ShowShared(window); };
    // "编辑" of a thermal template: the Cainiao designer, or the custom-area editor of the other families.
    templateWindows.CaiNiaoEditor = [window](const QString &code) {
        TCaiNiaoNewEdtController::THost host;
        host.CustomTemplateFile = [](const QString &templateCode, const QString &extension) {
            return GetCustomTemplateFileName(templateCode, extension);
        };
        host.OpenUrl = [](const QString &url) { Workers().Signal(QStringLiteral("System.OpenUrl"), TJson(url)); };
        ShowCaiNiaoNewEdt(code, std::move(host), window);
    };
    templateWindows.CustomEditor = [window](const QString &code) { ShowWaybillCustomEditor(code, window); };
    c.Commands().Add({.Name = QStringLiteral("sbUpdate"),
                      .Caption = QStringLiteral("在线升级"),
                      .Places = {TCommandPlace::Toolbar(100)},
                      .Signal = QStringLiteral("System.Upgrade"),
                      .Marked = [&c] { return c.UpdateWaiting(); },
                      .Handler = [dm] {
                          // After the sign-in: the window checks the version of the signed-in account.
                          TfrmUpdate &update = TfrmUpdate::Shared(*dm);
                          update.Controller().SetIsLoginQian(false);
                          update.exec();
                      }});
    c.Commands().Add({.Name = QStringLiteral("sbSetup"),
                      .Caption = QStringLiteral("系统设置"),
                      .Places = {TCommandPlace::Toolbar(500)},
                      .Signal = QStringLiteral("System.Setup"),
                      .Handler = [&c, window] {
                          TfrmSetupCenter::ShowModalAndFree(window);
                          c.RefreshActiveTab(0);
                      }});
    // An empty area table at sign-in gets the settings centre's address-library update: the areas and the
    // couriers' coverage, with the background download held off.
    c.Sequence().Hooks().DownloadAreas = [](IProgressView &progress) {
        return TCloudDockUpdate().Run(progress).Areas;
    };
    // "System.AutoBackup": the daily backup of the database in use, once the seller has signed in.
    c.Sequence().Hooks().AutoBackup = [dm](IProgressView &progress) {
        TWidgetPipelinePrompts prompts(nullptr);
        try {
            return TDbBackupController(*dm, prompts, TLocalSettings::Current()).AutoBackupDatabase(progress);
        } catch (const std::exception &e) {
            // A failed backup is told, and the day's work goes on on the database as it is.
            const QString message = QString::fromUtf8(e.what());
            TLog::Error(QStringLiteral("数据库备份"), message);
            prompts.Inform(QStringLiteral("自动备份数据库失败：") + message);
            return true;
        }
    };
    Workers().Wait(
        QStringLiteral("Template.Logistics.Edit"),
        [window](TJob &job) {
            const QString code = EditedTemplateCode(job.Params());
            TLog::Info(QStringLiteral("系统设置"), QStringLiteral("编辑快递单模板 %1").arg(code));
            TfrmSetupCenter::Shared(window).EditWaybillTemplate(code);
        },
        window.data(), true);
}
