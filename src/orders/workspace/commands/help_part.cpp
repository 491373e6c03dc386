// help_part.cpp — the status panel's help commands of the main window: "问题中心" (the support forum's help
// window), "联系我们" and "客服评价" (the vendor's support pages with the signed-in user) and "视频教程" (the
// vendor's video page in the web browser); and the order menu's "进销存相关操作项(&P)" › "选中订单批量出库(&C)",
// which books the lines of the selected orders out of stock.
#include "orders/workspace/commands/auto_chu_ku_form.h"
#include "orders/workspace/commands/help_pages.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_parts.h"
#include "orders/workspace/main/main_prompts.h"
#include "orders/workspace/views/help_form.h"
#include "platform/helpers/platform_helpers.h"
#include "runtime/log.h"
#include "server/global_api.h"
#include "server/server_api.h"
#include "ui/web_view.h"

#include <QPointer>

#include <memory>

namespace {

const QString StockMenu = QStringLiteral("进销存相关操作项(&P)");

} // namespace

VELMORA_MAIN_PART(HelpAndStock)
{
    TMainController &c = main.Controller;
    QPointer<QWidget> window = main.Window;

    auto help = std::make_shared<QPointer<TfrmHelp>>();
    c.Commands().Add({.Name = QStringLiteral("lblHelpCentre"),
                      .Caption = THelpForum::Caption,
                      .Places = {TCommandPlace::StatusPanel(400)},
                      .Handler = [&c, window, help] {
                          if (!*help)
                              *help = new TfrmHelp(
                                  [] {
                                      try {
                                          return TServerApi().LianTongLunTan();
                                      } catch (const std::exception &e) {
                                          // The forum's search works without the link.
                                          TLog::Warning(TMainController::LogTag, QStringLiteral("连通论坛失败：") + QString::fromUtf8(e.what()));
                                          return QStringLiteral("false");
                                      }
                                  },
                                  [&c](const QString &text) { c.Prompts().Inform(TMainCommands::RefusalTitle, text); }, window);
                          (*help)->exec();
                      }});
    const auto page = [&c, window](const QString &path, const QString &title) {
        return [&c, window, path, title] {
            const QString url = HelpPages::PageUrl(&c.LocalSettings(), path, TGlobalApi::TopUid());
            if (!ShowWebBrowser(title, url, false, window, QSize(HelpPages::PageWidth, HelpPages::PageHeight)))
                c.Prompts().Inform(TMainCommands::RefusalTitle, QStringLiteral("无法打开内嵌网页“%1”").arg(title));
        };
    };
    c.Commands().Add({.Name = QStringLiteral("imgContactUs"),
                      .Caption = HelpPages::ContactTitle,
                      .Places = {TCommandPlace::StatusPanel(500)},
                      .Handler = page(HelpPages::ContactPage, HelpPages::ContactTitle)});
    c.Commands().Add({.Name = QStringLiteral("lblServiceVote"),
                      .Caption = HelpPages::ServiceVoteTitle,
                      .Places = {TCommandPlace::StatusPanel(600)},
                      .Handler = page(HelpPages::ServiceVotePage, HelpPages::ServiceVoteTitle)});
    c.Commands().Add({.Name = QStringLiteral("imgVideos"),
                      .Caption = QStringLiteral("视频教程"),
                      .Places = {TCommandPlace::StatusPanel(700)},
                      .Handler = [&c] { PostOpenUrl(HelpPages::VideoUrl(&c.LocalSettings())); }});

    // The stock-out of the selection: the window works on the orders the user holds.
    auto chuKu = std::make_shared<QPointer<TfrmAutoChuKu>>();
    c.Commands().Add({.Name = QStringLiteral("miAutoChuKu"),
                      .Caption = QStringLiteral("选中订单批量出库(&C)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, StockMenu, 26010)},
                      .SelectionMessage = TMainCommands::SelectionNeeded,
                      .Handler = [&c, window, chuKu] {
                          if (!*chuKu) {
                              *chuKu = new TfrmAutoChuKu(window);
                              (*chuKu)->SetStatusSink([&c](const QString &hint, int progress) { c.MarkStatus(hint, progress); });
                          }
                          (*chuKu)->SetTidList({});
                          // The lines booked before an error stay booked: the list shows them either way.
                          struct TRefreshAfter {
                              TMainController &c;
                              ~TRefreshAfter() { c.RefreshActiveTab(0); }
                          } refresh{c};
                          (*chuKu)->Book();
                      }});
}
