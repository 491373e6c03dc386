// main.cpp — the program's start-up order: one call per step into the layer that owns it.
#include "accounts/user_login_controller.h"
#include "adapters/aop/aop_platform_service.h"
#include "adapters/douyin/douyin_platform_service.h"
#include "adapters/jd/jd_platform_service.h"
#include "adapters/kuaishou/ks_platform_service.h"
#include "adapters/offline/offline_platform_service.h"
#include "adapters/pdd/pdd_platform_service.h"
#include "adapters/suning/suning_platform_service.h"
#include "accounts/user_login_form.h"
#include "adapters/taobao/taobao_platform_service.h"
#include "adapters/taobao/taobao_ych_worker.h"
#include "app/program_driver.h"
#include "app/startup.h"
#include "data/client_dm.h"
#include "data/print/cainiao_print.h"
#include "data/connection/startup_sql.h"
#include "data/grids/grid_events.h"
#include "data/query/db_log_writer.h"
#include "data/trades/trade_order_api.h"
#include "orders/workspace/main/exception_form.h"
#include "orders/workspace/main/main_form.h"
#include "orders/workspace/main/main_push.h"
#include "orders/workspace/tabs/trade_refresh.h"
#include "orders/workspace/commands/waybill_windows.h"
#include "platform/helpers/local_settings.h"
#include "platform/shops/shop_platform_services.h"
#include "print_windows/cainiao/cai_niao_socket_form.h"
#include "print_windows/cainiao/guo_guo_send_form.h"
#include "print_windows/dispatcher/printing_commands.h"
#include "print_windows/waybill/waybill_template_server.h"
#include "print_windows/cainiao/wlb_full_update_form.h"
#include "report/report_templates.h"
#include "runtime/app_paths.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"
#include "runtime/memory.h"
#include "runtime/quit_signals.h"
#include "runtime/single_instance.h"
#include "runtime/workers.h"
#include "print_engine/fast_print/cainiao_print_processor.h"
#include "server/global_api.h"
#include "server/network_settings.h"
#include "server/push_channel.h"
#include "server/session_wiring.h"
#include "server/vlm_helper.h"
#include "settings/huan_jing_check_form.h"
#include "settings/sql_con_form.h"
#include "settings/update_form.h"
#include "tasks/security_log.h"
#include "ui/application_errors.h"
#include "ui/grid_layout.h"
#include "ui/progress_view.h"

#include <QTimer>

int main(int argc, char *argv[])
{
    TuneMemoryAllocator();
    IgnoreClosedOutput();
    // An error that escapes a slot or a handler is logged and shown; the program goes on.
    TVelmoraApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    InstallApplicationErrorWindow();
    const QStringList arguments = QApplication::arguments();
    TAppPaths::Init(arguments);
    TLog::Init();
    TLog::Info(QStringLiteral("系统"), QStringLiteral("启动, 数据目录 %1").arg(TAppPaths::DataDir()));

    // The shop-platform model starts before anything uses it; the marketplace adapters register with it
    // right after, in the model's registration order.
    StartShopPlatformModel();
    LogStartupStep(QStringLiteral("店铺平台模型已启动（已注册平台 %1 个）").arg(ShopPlatformServices().GetCount()));
    RegisterPddPlatform();
    RegisterDouyinPlatform();
    RegisterKsPlatform();
    RegisterTaobaoPlatform();
    RegisterJdPlatform();
    RegisterAopPlatform();
    RegisterOfflinePlatform();
    RegisterSuningPlatform();
    LogStartupStep(QStringLiteral("已注册店铺平台：%1").arg(RegisteredPlatformCodes()));
    // The fast-print engine's processors, made with its provider on first use.
    RegisterFastPrintProcessors();

    // Long work shows the standard progress window.
    RegisterProgressViews();

    // The data module is the program's first object and its one global module.
    TfrmClientDm dm;
    LogStartupStep(QStringLiteral("数据模块已创建"));

    // One copy per data folder.
    auto instance = std::make_shared<TSingleInstanceLock>();
    if (!instance->TryLock()) {
        RefuseSecondCopy(*instance);
        TLog::Shutdown();
        return 0;
    }
    TGlobalApi::SetMutexHandle(instance);
    LogStartupStep(QStringLiteral("单实例锁已取得（%1）").arg(instance->FileName()));

    // The report engine's fonts, and the default templates a fresh data folder prints with.
    LogStartupStep(QStringLiteral("报表引擎已就绪（新装默认模板 %1 个）").arg(StartReportEngine()));

    // The session: its stage for the shop model, the program folder.
    TGlobalApi::RegisterAsSession();
    TGlobalApi::SetAppPath(TAppPaths::ProgramDir().endsWith('/') ? TAppPaths::ProgramDir() : TAppPaths::ProgramDir() + '/');

    // The local settings say where the gateway is and how the HTTP pool waits.
    TLocalSettings localSettings;
    // A file that does not load is kept (LoadFault says how) and told by the sign-in before anything else.
    localSettings.Load();
    TLocalSettings::SetCurrent(&localSettings);
    const TNetworkSettings network = TNetworkSettings::FromSettings(localSettings.Document());
    network.Apply(TVlmHelper::GetCurrent(), THttpPool::Shared());
    TLog::Info(QStringLiteral("系统"), QStringLiteral("网关 %1://%2%3")
                                         .arg(network.gateway.scheme, network.gateway.Host(QStringLiteral("core-v4")),
                                              network.gateway.connectTo.isEmpty()
                                                  ? QString()
                                                  : QStringLiteral(" 连接到 ") + network.gateway.connectTo));

    // The push client of this computer (the sign-in sequence configures and connects it), and the session
    // wired to the data module: shop list, token topics, user id, support-chat link.
    const auto push = TMqttPushChannel::Create(TVlmHelper::GetCurrent().GetLocalClientId());
    IPushChannel::Register(push);
    TSessionWiring sessionWiring(dm, push);
    LogStartupStep(QStringLiteral("会话已连接数据模块（推送客户端 %1）").arg(push->ClientId()));

    // The grids' datasets: the order grid reports its queries to the marketplaces' audit and follows its
    // current order with the lines.
    dm.GridEvents().SetOrderAccessReporter(
        [](const QString &action, const TDataSet &rows) { TSecurityLog::ReportOrder(action, rows); });
    // The order deletions report the orders they remove the same way.
    TTradeOrderApi::SetOrderAccessReporter(
        [](const QString &action, const TDataSet &rows) { TSecurityLog::ReportOrder(action, rows); });
    LogStartupStep(QStringLiteral("表格数据集已就绪（订单、订单明细、商品、SKU）"));
    const std::unique_ptr<TGridLayoutStore> gridLayouts = StartGridLayouts(localSettings);

    // Taobao's security audit collects from the start; its uploads wait for the server's time.
    TTaobaoYchWorker taobaoAudit;
    LogStartupStep(QStringLiteral("淘宝安全审计已启动（会话 %1）").arg(taobaoAudit.GetSecurityId().isEmpty() ? QStringLiteral("无") : QStringLiteral("已取得")));

    // Each connection of the database runs the start-up SQL; a terminate signal ends the program from
    // any window without a question.
    TStartupSql::Register();
    QuitOnTerminateSignals();

    // The sign-in window and its companions: the connection dialog and the update window. The main
    // window's sequence raises "System.Login.Ok" once its steps after the sign-in are done.
    TfrmUpdate::SetConnectionDialog([&dm] { TfrmSqlCon::ShowShared(dm); });
    TfrmUpdate::RegisterSignals(dm);
    SetUserLoginWindows({[&dm] { TfrmSqlCon::ShowShared(dm); }, [&dm] { TfrmUpdate::ShowBeforeSignIn(dm); }});
    TUserLoginController::SetDefaultRaisesLoginOk(false);
    // The print exchange offers the environment check when the Cainiao print client is not running.
    dm.CaiNiaoPrint().SetEnvironmentCheck([] {
        TfrmHuanJingCheck window;
        window.exec();
    });
    RegisterLoginNeeded(dm);
    // The waybill printing windows' signals, and the local template server once the user has signed in.
    RegisterPrintingWindows(
        [](quint16 port) { LogStartupStep(QStringLiteral("本地模板服务已启动（127.0.0.1:%1）").arg(port)); });
    LogStartupStep(QStringLiteral("电子面单打印窗口已注册（电子面单地址库列表、打印设置、本地模板服务）"));

    // The workspace's waybill windows of the print windows' layer: the GuoGuo label dialog and the Cainiao
    // waybill update of a printed order.
    WorkspaceWaybillWindows().ShowGuoGuoSend = &TfrmGuoGuoSend::ShowGuoGuoSend;
    WorkspaceWaybillWindows().UpdateCainiaoWaybill = &TfrmWlbFullUpdate::ShowUpdate;

    // The main window: created now, the sign-in sequence runs once it is shown.
    TfrmMain window(TMainServices{dm, localSettings, gridLayouts.get(), arguments});
    // The third window of the start-up order: the Cainiao batch print window, hidden, with only its empty
    // template extension.
    TfrmCaiNiaoSocket caiNiaoSocket;
    TLoginSequenceHooks &sequence = window.Controller().Sequence().Hooks();
    TDbFixOutcome repair;
    sequence.RepairDatabase = [&repair] {
        // "DBFix": the database is repaired before the sign-in, and this copy ends.
        repair = RunDatabaseRepair();
        TLoginOutcome outcome;
        outcome.ExitCode = repair.exitCode;
        outcome.Restart = repair.restart;
        return outcome;
    };
    sequence.SignIn = [&dm] { return ShowUserLogin(dm); };
    sequence.ConnectionDialog = [&dm] { TfrmSqlCon::ShowShared(dm); };
    sequence.EnvironmentCheck = &TfrmHuanJingCheck::RunAfterSignIn;
    const bool debugPush = window.Controller().Switch(QStringLiteral("Debug"));
    sequence.StartPush = [push, debugPush](const QString &userId) { return TMainPush::Configure(*push, userId, debugPush); };

    // The background tasks get their first run on "System.Login.Ok".
    TMainController *controller = &window.Controller();
    StartBackgroundTasks(localSettings, [controller](const QString &hint) { controller->MarkStatus(hint); });
    const auto notifications = StartNotificationCentre(dm, localSettings);

    // "--quit-after-ms" and "--screenshot" count from the end of the sign-in sequence.
    const int quitAfterMs = QuitAfterMs(arguments);
    const QString screenshot = ScreenshotFile(arguments);
    const QStringList commands = CommandsToRun(arguments);
    const QString drive = DriveFile(arguments);
    if (!commands.isEmpty() || !drive.isEmpty())
        LogShownDialogs();
    // Steps that begin in the sign-in window start with the main window; the others once signed in.
    const bool driveFromSignIn = !drive.isEmpty() && DriveStartsBeforeSignIn(drive);
    if (driveFromSignIn)
        StartProgramDriver(window, drive);
    window.OnSequenceFinished = [&window, quitAfterMs, screenshot, commands, drive, driveFromSignIn](const TLoginOutcome &outcome) {
        if (!outcome.Finished) {
            TerminateApplication(outcome.ExitCode);
            return;
        }
        MarkSignInFinished();
        // Each command as its click: a window it opens modally holds the next one until it closes (or
        // the program ends).
        for (const QString &name : commands)
            QTimer::singleShot(0, &window, [&window, name] {
                const TCommandOutcome ran = window.Controller().Commands().Run(name);
                LogStartupStep(QStringLiteral("命令 %1：%2").arg(name).arg(int(ran)));
            });
        // A seller's steps from a file; the program ends after the last.
        if (!drive.isEmpty() && !driveFromSignIn)
            QTimer::singleShot(0, &window, [&window, drive] { StartProgramDriver(window, drive); });
        if (!screenshot.isEmpty())
            QTimer::singleShot(qMax(quitAfterMs, 0), &window, [&window, screenshot] {
                TerminateApplication(SaveScreenshot(window, screenshot) ? 0 : 1);
            });
        else if (quitAfterMs >= 0)
            QTimer::singleShot(quitAfterMs, qApp, [] { TerminateApplication(0); });
    };
    window.show();
    const int code = app.exec();

    // Closed by the user, by a signal or by the sequence: the close steps run once.
    window.Controller().FormClose();
    window.hide();
    StopBackgroundTasks();
    FinishPendingWork();
    UnregisterJdPlatform();
    ReleaseTemplateServer();
    // The database log writes no more batches: the connection it follows goes next.
    if (TDBLogWriter *dbLog = TDBLogWriter::Instance())
        dbLog->SetTerminating(true);
    dm.MyCloseCon();
    IPushChannel::Register(nullptr);
    TGlobalApi::SetMutexHandle(nullptr);
    // A repaired database, or a restart the seller asked for: the new copy starts once this one has let
    // go of the data folder.
    instance.reset();
    if (repair.restart || RestartRequested())
        RestartWithoutDbFix(arguments);
    TLog::Info(QStringLiteral("系统"), QStringLiteral("退出"));
    TLog::Shutdown();
    return code;
}
