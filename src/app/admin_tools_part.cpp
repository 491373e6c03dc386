// admin_tools_part.cpp — the main account's tools in the main window: the tool centre's "SQL 语句执行"
// (the SQL console on the main connection), the settings centre's "员工权限" (the staff accounts and
// their rights) and the native functions of the embedded web view's pages. They live with the program because the settings and account layers stand beside the
// workspace.
#include "accounts/user_show_form.h"
#include "data/client_dm.h"
#include "orders/workspace/main/main_commands.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_parts.h"
#include "ui/message_dialog.h"
#include "ui/web_view.h"
#include "settings/execute_sql_form.h"
#include "settings/js_helper.h"
#include "settings/setup_center_controller.h"

#include <QMessageBox>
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
    // The native functions of the embedded web view's pages, on the main connection.
    auto bridge = std::make_shared<TJsHelper>(dm->MainConnection());
    bridge->DialogParent = window;
    bridge->ShowMessage = [window](const QString &text) {
        if (CanShowDialogs())
            QMessageBox::warning(window, QStringLiteral("Velmora"), text);
    };
    QStringList names;
    for (const auto &function : TJsHelper::Functions())
        if (function.first != QLatin1String("Signal"))  // the view's own, raised on the bus
            names << function.first;
    SetWebBridge(names, [bridge](const QString &name, const TJson &args, const QUrl &page, bool ownPage) {
        return bridge->Call(name, args, TJsCaller{page, ownPage});
    });
}
