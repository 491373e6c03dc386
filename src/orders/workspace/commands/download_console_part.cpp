// download_console_part.cpp — the order download console in the main window: created once, hidden, with
// the window; shown by the toolbar's "下载订单" and by "System.DownloadOrders"; after every sign-in it pulls
// the recent Taobao orders when "Trade.Push.Top.Accept" is on.
#include "data/client_dm.h"
#include "orders/pipeline/download/api_down_tid_form.h"
#include "orders/pipeline/couriers/company_judge_api.h"
#include "orders/pipeline/audit/do_exception_tid_api.h"
#include "orders/pipeline/audit/do_exception_tid_form.h"
#include "orders/pipeline/download/download_console.h"
#include "orders/pipeline/download/incremental_download.h"
#include "orders/pipeline/download/sku_prop_replace_form.h"
#include "orders/workspace/main/main_controller.h"
#include "orders/workspace/main/main_parts.h"
#include "orders/workspace/main/startup_log.h"
#include "platform/helpers/local_settings.h"
#include "runtime/workers.h"
#include "server/global_api.h"
#include "ui/message_dialog.h"

#include <QPointer>
#include <QTimer>

namespace {

// Owns the console and its window for the main window's lifetime.
class TDownloadConsoleHost : public QObject {
public:
    TDownloadConsoleHost(TMainController &main, QWidget *window)
        : QObject(&main), FMain(main),
          FConsole(main.Dm(), [](TDownloadRun &run) -> std::unique_ptr<IShopDownloader> {
              return std::make_unique<TIncrementalDownload>(run);
          })
    {
        FForm = new TfrmApiDownTid(FConsole, window);
        FForm->setWindowFlag(Qt::Window);
        FForm->hide();
        // Downloaded orders are audited at the end of a run; "System.CheckOrders" opens the audit window.
        TOrderCheckUp *checkUp = InstallOrderCheckUp(FConsole, window);
        // The run's end step gives the orders still without a courier one by the seller's rules.
        FCouriers = InstallCourierAssignment(FConsole);
        QPointer<TMainController> controller(&main);
        // A run that marked orders for review shows their number on the review tab, whichever tab is active.
        checkUp->SetAuditTabCaption([controller](const QString &caption) {
            if (controller)
                controller->Tabs().SetCaption(TMainTabs::ExceptionIndex, caption);
        });
        FConsole.SetStatusSink([controller](const QString &text, int) {
            if (controller)
                controller->MarkStatus(text);
        });
        // After a run the active tab reloads once, its selection and filters cleared.
        FConsole.SetRefreshOrders([controller] {
            if (controller)
                controller->RefreshActiveTab(AllTradeRefreshActions);
        });
    }
    ~TDownloadConsoleHost() override
    {
        FConsole.SetStop(true);
        // The window goes first: it holds the console.
        delete FForm.data();
    }

    void ShowConsole() { FForm->ShowConsole(); }
    bool Visible() const { return FForm && FForm->isVisible(); }

    // The pull is posted at the sign-in and runs from the event loop once the sign-in sequence is over.
    void PullWhenSignedIn()
    {
        if (TGlobalApi::LoginStage() != TLoginStage::Finished) {
            QTimer::singleShot(SequenceCheckMs, this, [this] { PullWhenSignedIn(); });
            return;
        }
        PullRecentTaobaoOrders(FConsole, &FMain.LocalSettings());
    }

private:
    static constexpr int SequenceCheckMs = 100;
    TMainController &FMain;
    TDownloadConsole FConsole;
    std::unique_ptr<TCompanyJudgeApi> FCouriers;
    QPointer<TfrmApiDownTid> FForm;
};

} // namespace

VELMORA_MAIN_PART(DownloadConsole)
{
    TMainController &c = main.Controller;
    auto *host = new TDownloadConsoleHost(c, main.Window);
    c.Commands().Add({.Name = QStringLiteral("sbDownOrders"),
                      .Caption = QStringLiteral("下载订单"),
                      .Places = {TCommandPlace::Toolbar(600)},
                      .Right = TRight::tradeXiazai,
                      .Signal = QStringLiteral("System.DownloadOrders"),
                      .Handler = [host] { host->ShowConsole(); }});
    // The audit run, the Tmall spot-check sort of the order menu and the rules of the downloaded lines' sales-properties text.
    c.Commands().Add({.Name = QStringLiteral("tcCheckOrders"),
                      .Caption = QStringLiteral("订单体检"),
                      .Places = {TCommandPlace::Toolbar(800), TCommandPlace::ToolCentre(2100)},
                      .Handler = [] { Workers().Signal(QStringLiteral("System.CheckOrders")); }});
    QPointer<QWidget> window(main.Window);
    c.Commands().Add({.Name = QStringLiteral("miTmallChouJian"),
                      .Caption = QStringLiteral("天猫抽检归类待审核(&Z)"),
                      .Places = {TCommandPlace::Popup(TradeShowPm, QStringLiteral("其它功能化操作项(&S)"), 27070)},
                      .Handler = [window] {
                          const int marked = TDoExceptionTidApi().DoTmallChouJian();
                          ShowMessageDialog(window, QStringLiteral("提示"), QString(),
                                            QStringLiteral("操作完成,共标记待审核: %1 单.").arg(marked));
                          Workers().Signal(QStringLiteral("Orders.Changed"));
                      }});
    RegisterSkuPropReplaceEditor();
    c.OnLoginOk([host] { QMetaObject::invokeMethod(host, [host] { host->PullWhenSignedIn(); }, Qt::QueuedConnection); });
    LogStartupStep(QStringLiteral("订单下载窗口已创建（隐藏，下载订单）"));
}
