#include "app/download_console_host.h"

#include "app/startup.h"
#include "data/client_dm.h"
#include "orders/pipeline/api_down_tid_form.h"
#include "orders/pipeline/do_exception_tid_api.h"
#include "orders/pipeline/do_exception_tid_form.h"
#include "orders/pipeline/download_console.h"
#include "orders/pipeline/incremental_download.h"
#include "orders/pipeline/sku_prop_replace_form.h"
#include "platform/helpers/local_settings.h"
#include "runtime/workers.h"
#include "server/global_api.h"
#include "ui/message_dialog.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>

namespace {

// Owns the console and its window for the main window's lifetime.
class TDownloadConsoleHost : public QObject {
public:
    explicit TDownloadConsoleHost(QMainWindow &window)
        : QObject(&window),
          FConsole(TfrmClientDm::Instance(),
                   [](TDownloadRun &run) -> std::unique_ptr<IShopDownloader> { return std::make_unique<TIncrementalDownload>(run); })
    {
        FForm = new TfrmApiDownTid(FConsole, &window);
        FForm->setWindowFlag(Qt::Window);
        FForm->hide();
        QPointer<QMainWindow> main(&window);
        FConsole.SetStatusSink([main](const QString &text, int) {
            if (main)
                main->statusBar()->showMessage(text);
        });
        Workers().Wait(QStringLiteral("System.DownloadOrders"), [this](TJob &) { ShowConsole(); }, this, true);
        // Downloaded orders are audited at the end of a run; "System.CheckOrders" opens the audit window.
        InstallOrderCheckUp(FConsole, &window);
        // The pull is posted at the sign-in and runs from the event loop once the sign-in sequence is over.
        Workers().Wait(QStringLiteral("System.Login.Ok"), [this](TJob &) {
            QMetaObject::invokeMethod(this, [this] { PullWhenSignedIn(); }, Qt::QueuedConnection);
        }, this);
    }
    ~TDownloadConsoleHost() override
    {
        Workers().Clear(this, true);
        FConsole.SetStop(true);
        // The window goes first: it holds the console.
        delete FForm.data();
    }

    void ShowConsole()
    {
        if (!TGlobalApi::HasRight(TRight::tradeXiazai)) {
            ShowMessageDialog(FForm->parentWidget(), QStringLiteral("提示"), QString(), QString::fromUtf8(NoRightMessage));
            return;
        }
        FForm->ShowConsole();
    }

private:
    void PullWhenSignedIn()
    {
        if (TGlobalApi::LoginStage() != TLoginStage::Finished) {
            QTimer::singleShot(SequenceCheckMs, this, [this] { PullWhenSignedIn(); });
            return;
        }
        PullRecentTaobaoOrders(FConsole, TLocalSettings::Current());
    }

    static constexpr int SequenceCheckMs = 100;
    TDownloadConsole FConsole;
    QPointer<TfrmApiDownTid> FForm;
};

} // namespace

void AddDownloadConsole(QMainWindow &window)
{
    auto *host = new TDownloadConsoleHost(window);
    QMenu *menu = window.menuBar()->addMenu(QStringLiteral("订单"));
    menu->addAction(QStringLiteral("下载订单"), &window, [host] { host->ShowConsole(); });
    menu->addAction(QStringLiteral("订单体检"), &window, [] { Workers().Signal(QStringLiteral("System.CheckOrders")); });
    menu->addAction(QStringLiteral("天猫抽检归类待审核(&Z)"), &window, [&window] {
        const int marked = TDoExceptionTidApi().DoTmallChouJian();
        ShowMessageDialog(&window, QStringLiteral("提示"), QString(),
                          QStringLiteral("操作完成,共标记待审核: %1 单.").arg(marked));
        Workers().Signal(QStringLiteral("Orders.Changed"));
    });
    // The rules of the sales-properties text of downloaded lines; the shared replacement shows its editor.
    RegisterSkuPropReplaceEditor();
    menu->addAction(QStringLiteral("设置替换规则"), &window, [] { ShowSkuPropReplace(); });
    LogStartupStep(QStringLiteral("订单下载窗口已创建（隐藏，下载订单）"));
}
