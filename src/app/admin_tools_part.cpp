// admin_tools_part.cpp — the main account's tools in the main window: the tool centre's "SQL 语句执行"
// (the SQL console on the main connection) and the settings centre's "员工权限" (the staff accounts and
// their rights). They live with the program because the settings and account layers stand beside the
// workspace.
#include "accounts/user_show_form.h"
#include "data/client_dm.h"
#include "orders/workspace/main/main_commands.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_parts.h"
#include "settings/execute_sql_form.h"
#include "settings/setup_center_controller.h"

#include <QPointer>
#include <QWidget>

VELMORA_MAIN_PART(AdminTools)
{
    TMainController &c = main.Controller;
    QPointer<QWidget> window = main.Window;
    TfrmClientDm *dm = &c.Dm();
    c.Commands().Add({.Name = QStringLiteral("tbExecuteSql"),
                      .Caption = QStringLiteral("SQL 语句执行"),
                      .Places = {TCommandPlace::ToolCentre(1100)},
                      .Handler = KeptModalWindow<TfrmExecuteSql>(window, [dm](QWidget *parent) {
                          return new TfrmExecuteSql(dm->MainConnection(), parent);
                      })});
    TSetupCenterController::RegisterDialog(QStringLiteral("员工权限"),
                                           [dm](QWidget *parent) { TfrmUserShow::ShowShared(*dm, parent); });
}
