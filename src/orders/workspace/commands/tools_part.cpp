// tools_part.cpp — commands of the order menu that act on the window itself: the grid layout of the active
// page ("界面表格布局设置(&K)") and the scrambler tool ("其它功能化操作项(&S)" › "安全功能加密算法(&B)").
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_parts.h"
#include "orders/workspace/main/main_prompts.h"
#include "orders/workspace/commands/mi_ma_ji_suan_form.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace {

const QString LayoutMenu = QStringLiteral("界面表格布局设置(&K)");
const QString OtherMenu = QStringLiteral("其它功能化操作项(&S)");
const QString LineLayoutMenu = QStringLiteral("表格布局设置");

} // namespace

VELMORA_MAIN_PART(Tools)
{
    TMainController &c = main.Controller;
    QPointer<QWidget> window = main.Window;
    c.Commands().Add({.Name = QStringLiteral("miSaveGridLayout"),
                      .Caption = QStringLiteral("保存当前表格布局(&D)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, LayoutMenu, 28010)},
                      .Handler = [&c] { c.SaveActiveGridLayout(); }});
    c.Commands().Add({.Name = QStringLiteral("miClearGridLayout"),
                      .Caption = QStringLiteral("恢复软件默认布局(&F)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, LayoutMenu, 28020)},
                      .Handler = [&c, window] {
                          c.ClearActiveGridLayout();
                          c.Prompts().Inform(TMainCommands::RefusalTitle, QStringLiteral("操作成功,请重启软件"));
                          if (window)
                              window->close();
                      }});
    // The line grids' menu: the active page's line grid kept, or every saved layout forgotten as above.
    c.Commands().Add({.Name = QStringLiteral("miSaveLineGridLayout"),
                      .Caption = QStringLiteral("保存当前表格布局"),
                      .Places = {TCommandPlace::Popup(OrderShowPm, LineLayoutMenu, 4010)},
                      .Handler = [&c] {
                          if (c.SaveActiveLineGridLayout())
                              c.Prompts().Inform(TMainCommands::RefusalTitle, QStringLiteral("操作成功"));
                      }});
    c.Commands().Add({.Name = QStringLiteral("miClearLineGridLayout"),
                      .Caption = QStringLiteral("恢复软件默认设置"),
                      .Places = {TCommandPlace::Popup(OrderShowPm, LineLayoutMenu, 4020)},
                      .Handler = [&c] { c.Commands().Run(QStringLiteral("miClearGridLayout")); }});
    // One scrambler window for the run, created on first use, shown modally each time.
    auto form = std::make_shared<QPointer<TfrmMiMaJiSuan>>();
    c.Commands().Add({.Name = QStringLiteral("miMiMaJiSuan"),
                      .Caption = QStringLiteral("安全功能加密算法(&B)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, OtherMenu, 27080)},
                      .Handler = [window, form] {
                          if (!*form)
                              *form = new TfrmMiMaJiSuan(window);
                          (*form)->exec();
                      }});
}
