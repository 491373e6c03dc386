// admin_tools_part.cpp — the main account's tools in the main window: the tool centre's "SQL 语句执行"
// (the SQL console on the main connection). It lives with the program because the settings and account layers stand beside the
// workspace.
#include "data/client_dm.h"
#include "orders/workspace/main/main_commands.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_parts.h"
#include "settings/execute_sql_form.h"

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
}
