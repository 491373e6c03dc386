/*
 * Carries out the steps around the main window, from turning away a second running copy to
 * draining the work still queued at exit. The switch readers only inspect the argument list and
 * hand back values, so the caller decides when to act on them. StartBackgroundTasks sets up the
 * static task registry and calls the narrower Start functions itself, and the order of those calls
 * becomes the order of the tasks. The grid layout store and the notification centre are instead
 * handed to the caller, who owns them. At the end StopBackgroundTasks belongs before
 * FinishPendingWork, which shuts the worker pool down.
 */
#include "app/startup.h"

#include "data/client_dm.h"
#include "data/connection/db_fix.h"
#include "platform/session/progress_view.h"
#include "data/query/db_log_writer.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/app_paths.h"
#include "runtime/command_line.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/single_instance.h"
#include "runtime/workers.h"
#include "server/global_api.h"
#include "server/push_channel.h"
#include "server/vlm_helper.h"
#include "tasks/background_tasks.h"
#include "tasks/change_pollers.h"
#include "tasks/marketplace_security_workers.h"
#include "tasks/notify_centre.h"
#include "ui/notify_form.h"
#include "tasks/order_poller.h"
#include "tasks/taobao_all_tracer.h"
#include "tasks/waybill_reporter.h"
#include "ui/grid_layout.h"
#include "ui/message_dialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <QProcess>
#include <QThread>
#include <QThreadPool>

#include <cstdio>

namespace {

const QString StartupTag = QStringLiteral("启动");
// One budget shared by both waits in FinishPendingWork, not ten seconds for each.
constexpr int PendingWorkLimitMs = 10000;

// Writes UTF-8 whatever the locale, and flushes so that the line is out even if the process ends
// right after.
void Print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toUtf8().constData(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

} // namespace

QString RegisteredPlatformCodes()
{
    QStringList codes;
    for (int i = 0; i < ShopPlatformServices().GetCount(); ++i)
        codes << ShopPlatformServices().GetItems(i)->GetCode();
    return codes.join(QStringLiteral("、"));
}

// The log and standard error come first because the message box blocks until it is closed; where
// no dialog can be shown they are the only notice.
void RefuseSecondCopy(const TSingleInstanceLock &lock)
{
    const QString text = QStringLiteral("Velmora 已在运行（进程 %1，数据目录 %2），不能再启动一份。")
                             .arg(lock.OwnerPid())
                             .arg(TAppPaths::DataDir());
    TLog::Warning(StartupTag, text);
    Print(stderr, QStringLiteral("velmora: ") + text);
    if (CanShowDialogs())
        QMessageBox::information(nullptr, QStringLiteral("Velmora"), text);
}

bool HasDbFixSwitch(const QStringList &arguments)
{
    return HasCommandSwitch(arguments, QStringLiteral("DBFix"));
}

// Only restart depends on the result: exitCode keeps its default of 1 after a success too. The new
// copy is not started here but by the caller, through RestartWithoutDbFix.
TDbFixOutcome RunDatabaseRepair()
{
    LogStartupStep(QStringLiteral("数据库修复（DBFix）"));
    const IProgressViewPtr progress = CreateProgressView();
    const TDbFixResult result = TDbFix::RepairDatabase(ReadSqlServerSettings(), *progress);
    TDbFixOutcome outcome;
    outcome.restart = result.Ok;
    const QString caption = result.Ok ? TDbFix::SuccessCaption() : TDbFix::FailureCaption();
    const QString heading = result.Ok ? TDbFix::SuccessHeading() : TDbFix::FailureHeading();
    const QString text = result.Ok ? TDbFix::SuccessText() : TDbFix::FailureText();
    // The server's message stays in the log; the user reads the system's texts.
    LogStartupStep(QStringLiteral("%1：%2").arg(caption, heading));
    ShowMessageDialog(nullptr, caption, heading, text);
    return outcome;
}

// Expects the full argument list with the program path first; mid(1) drops that entry because
// startDetached takes the program separately. Taking the switch out keeps the new copy from
// repairing and restarting again. True means only that the process was started.
bool RestartWithoutDbFix(const QStringList &arguments)
{
    const QStringList kept = WithoutCommandSwitch(arguments, QStringLiteral("DBFix"));
    qint64 pid = 0;
    const bool started = QProcess::startDetached(QCoreApplication::applicationFilePath(), kept.mid(1), QString(), &pid);
    if (started)
        TLog::Info(StartupTag, QStringLiteral("程序已重新启动（进程 %1）").arg(pid));
    else
        TLog::Error(StartupTag, QStringLiteral("程序无法重新启动"));
    return started;
}

// The first usable number wins. An unrelated argument leaves value empty, so toInt fails and the
// loop moves on; "--quit-after-ms=abc" or a negative number is passed over in the same way, and a
// later valid switch still counts. Zero is a valid delay, which is why absence is -1.
int QuitAfterMs(const QStringList &arguments)
{
    for (int i = 0; i < arguments.size(); ++i) {
        QString value;
        // The prefix is 16 characters long with its equals sign, so "--quit-after-ms=500" leaves
        // "500".
        if (arguments[i].startsWith(QStringLiteral("--quit-after-ms=")))
            value = arguments[i].mid(16);
        else if (arguments[i] == QStringLiteral("--quit-after-ms") && i + 1 < arguments.size())
            value = arguments[i + 1];
        bool ok = false;
        const int ms = value.toInt(&ok);
        if (ok && ms >= 0)
            return ms;
    }
    return -1;
}

// The first match ends the search. A bare "--screenshot" as the last argument has no value to take
// and counts as absent.
QString ScreenshotFile(const QStringList &arguments)
{
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i].startsWith(QStringLiteral("--screenshot=")))
            return arguments[i].mid(13);
        if (arguments[i] == QStringLiteral("--screenshot") && i + 1 < arguments.size())
            return arguments[i + 1];
    }
    return QString();
}

// Names keep their command-line order, and a name given twice is returned twice. In the two-word
// form the index steps over the value, so it is not examined as a switch itself.
QStringList CommandsToRun(const QStringList &arguments)
{
    QStringList names;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i].startsWith(QStringLiteral("--run-command=")))
            names << arguments[i].mid(14);
        else if (arguments[i] == QStringLiteral("--run-command") && i + 1 < arguments.size())
            names << arguments[++i];
    }
    // "--run-command=" with nothing behind it adds an empty name, which is dropped here.
    names.removeAll(QString());
    return names;
}

namespace {

// Installed on the application object, so it sees the events of every widget in the main thread
// and dialogs need no logging of their own.
class TShownDialogLog : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Show arrives for ordinary widgets too; a QDialog embedded in another widget is not a
        // window and is not logged.
        if (event->type() == QEvent::Show)
            if (auto *dialog = qobject_cast<QDialog *>(watched); dialog && dialog->isWindow())
                LogStartupStep(QStringLiteral("窗口已打开：") + dialog->windowTitle());
        // False passes the event on to its receiver; true would swallow it.
        return false;
    }
};

} // namespace

// Repeated calls install nothing more, so a dialog is not logged twice. Before the application
// object exists the call has no effect and can be made again later. The application owns the
// filter as its parent.
void LogShownDialogs()
{
    static TShownDialogLog *log = nullptr;
    if (!log && qApp) {
        log = new TShownDialogLog(qApp);
        qApp->installEventFilter(log);
    }
}

bool SaveScreenshot(QWidget &window, const QString &fileName)
{
    QPixmap shot;
    QScreen *screen = window.screen();
    // Window 0 is the X root window, so dialogs above the main window are in the picture as well.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && screen)
        shot = screen->grabWindow(0);
    // Reached on other platforms and also when the X grab gave nothing; grab() renders just this
    // window and its children.
    if (shot.isNull())
        shot = window.grab();
    const bool saved = !shot.isNull() && shot.save(fileName);
    if (saved)
        LogStartupStep(QStringLiteral("截图已保存：%1（%2×%3）").arg(fileName).arg(shot.width()).arg(shot.height()));
    else
        TLog::Error(StartupTag, QStringLiteral("截图无法保存：%1").arg(fileName));
    return saved;
}

void StartBackgroundTasks(const TLocalSettings &settings, std::function<void(const QString &hint)> showStatus)
{
    // The registry has to be set up before the first Register call below.
    TBackgroundTasks::Initialize();
    // The registry's order: the trace pusher's two tasks, the marketplaces' audits (Taobao's is held by the
    // main block, which starts it before the registry), the order poller, the change pollers.
    StartTracePusher();
    StartSecurityWorkers();
    TOrderPoller *poller = TBackgroundTasks::Register<TOrderPoller>();
    // A missing setting counts as disabled. The poller is registered either way, so it keeps its
    // place in the order.
    if (settings.BoolByPath(QStringLiteral("Trade.Poller.Disabled"), true))
        poller->Disable();
    // The sink is static and owns the moved callback until StopBackgroundTasks replaces it. Empty
    // hints are dropped, so the last status text stays on show.
    TOrderPoller::SetStatusSink([showStatus = std::move(showStatus)](const QString &hint, int) {
        if (showStatus && !hint.isEmpty())
            showStatus(hint);
    });
    LogStartupStep(QStringLiteral("后台任务已注册（%1 个，订单同步%2）")
                       .arg(TBackgroundTasks::Count())
                       .arg(poller->Enabled() ? QStringLiteral("已启用") : QStringLiteral("已停用")));
    StartChangePollers();
    LogStartupStep(QStringLiteral("后台任务顺序：") + TBackgroundTasks::ClassNames().join(QStringLiteral("、")));
}

void StartSecurityWorkers()
{
    QStringList reporting;
    int registered = 0;
    // A worker without a platform is counted but not listed as reporting: three workers of which
    // one has a platform log 3 and a single code.
    auto add = [&](TBaseSecurityWorker *worker) {
        if (!worker)
            return;
        ++registered;
        if (worker->Platform())
            reporting << worker->Platform()->GetCode();
    };
    add(TBackgroundTasks::Register<TPddSecurityWorker>());
    add(TBackgroundTasks::Register<TKsSecurityWorker>());
    add(TBackgroundTasks::Register<TDouyinSecurityWorker>());
    LogStartupStep(QStringLiteral("拼多多、快手、抖音安全审计已注册（%1 个，上报平台 %2）")
                       .arg(registered)
                       .arg(reporting.isEmpty() ? QStringLiteral("无") : reporting.join(QStringLiteral("、"))));
}

void StartChangePollers()
{
    // Register adds to a shared count, so the pollers' own number is the difference: 5 tasks
    // before and 9 after are logged as 4.
    const int before = TBackgroundTasks::Count();
    RegisterChangePollers();
    LogStartupStep(QStringLiteral("订单变更检查已注册（%1 个）").arg(TBackgroundTasks::Count() - before));
}

void StartTracePusher()
{
    TBackgroundTasks::Register<TWaybillReporter>();
    const TTaobaoAllTracer *tracer = TBackgroundTasks::Register<TTaobaoAllTracer>();
    LogStartupStep(QStringLiteral("全链路状态推送已注册（队列 %1）").arg(tracer ? tracer->TypeId() : 0));
}

// Ties the notification windows, the centre and the sign-in signal together. The callbacks set in
// the constructor capture this, so the object must stay at its address and outlive their use; it
// is therefore created once and held through a shared pointer.
class TNotificationStart {
public:
    TNotificationStart(TfrmClientDm &dm, TLocalSettings &settings)
        : FWindows(std::make_shared<TNotifyWindows>()), FCentre(dm, settings, FWindows)
    {
        FWindows->OnMarkRead = [this](const QString &id) { FCentre.MarkRead(id); };
        FWindows->OnDisableLocal = [this](const QString &kind) { FCentre.ConfirmDisableLocal(kind, true); };
        TChangePoller::SetNotifier([this](const TChangeNotice &notice) { FCentre.ChangeNotice(notice); });
        Workers().Wait(QStringLiteral("System.Login.Ok"), [this](TJob &) { OnLogin(); }, this);
    }
    ~TNotificationStart()
    {
        // The destructor body runs before the members are destroyed, so the sign-in handler and
        // the notifier are detached while FCentre still exists.
        Workers().Clear(this, true);
        TChangePoller::SetNotifier({});
    }

private:
    // On a worker after every sign-in.
    void OnLogin()
    {
        // The server request stays on this worker, while each use of FCentre is moved to the main
        // thread. The lambdas may capture locals by reference because the worker waits for them.
        // Without a user name no list is requested; a null or unsuccessful reply leaves the centre
        // as it is.
        TVlmHelper &helper = TVlmHelper::GetCurrent();
        const QString user = helper.GetUserName();
        if (const IPushChannelPtr channel = IPushChannel::Current())
            RunInMainThreadAndWait([&] { FCentre.SubscribePush(channel, user); });
        if (!user.isEmpty()) {
            const IVlmResponsePtr reply = helper.GetNotifications();
            if (reply && reply->GetSuccess()) {
                const TJson list = reply->GetData();
                RunInMainThreadAndWait([&] { FCentre.NotificationsLoaded(list); });
            }
        }
        TLog::Debug(QStringLiteral("通知中心"), QStringLiteral("加载用户通知信息完成。"));
    }

    // Must stay declared before FCentre: members are built in declaration order, and FCentre's
    // constructor takes this pointer.
    std::shared_ptr<TNotifyWindows> FWindows;
    TNotifyCentre FCentre;
};

// The older layouts are loaded before the store becomes current and starts watching windows, so
// the first window activated already finds them. SetCurrent gets a raw pointer, so the caller must
// keep the returned store for as long as grids use it.
std::unique_ptr<TGridLayoutStore> StartGridLayouts(TLocalSettings &settings)
{
    auto store = std::make_unique<TGridLayoutStore>(settings);
    store->LoadLegacyLayouts(TLegacyGridLayouts::MainFileName(), TLegacyGridLayouts::OtherFileName());
    TGridLayoutStore::SetCurrent(store.get());
    store->WatchActiveWindows();
    LogStartupStep(QStringLiteral("表格布局已就绪（旧布局文件 %1 节）")
                       .arg(store->MainIniLayouts()->SectionCount() + store->OtherIniLayouts()->SectionCount()));
    return store;
}

std::shared_ptr<TNotificationStart> StartNotificationCentre(TfrmClientDm &dm, TLocalSettings &settings)
{
    auto start = std::make_shared<TNotificationStart>(dm, settings);
    LogStartupStep(QStringLiteral("通知中心已启动"));
    return start;
}

void StopBackgroundTasks()
{
    // Cleared first, so tasks that are still ending no longer report to the caller's status
    // display.
    TOrderPoller::SetStatusSink({});
    TBackgroundTasks::Finalize();
    TLog::Info(QStringLiteral("系统"), QStringLiteral("后台任务已停止"));
}

void FinishPendingWork()
{
    QElapsedTimer waited;
    // Started before the pool wait, so time spent there is taken off the loop below: after 4
    // seconds in the pool the loop has about 6 left, and after the full 10 it is not entered.
    waited.start();
    // The start-up SQL runs on jobs of its own; what it raised at its end is then still to be handled.
    QThreadPool::globalInstance()->waitForDone(PendingWorkLimitMs);
    // Jobs may need the main thread to finish, as OnLogin does, so this thread keeps handling
    // calls and events instead of just sleeping.
    while (Workers().PendingCount() + Workers().RunningCount() > 0 && waited.elapsed() < PendingWorkLimitMs) {
        TMainThread::ProcessPending();
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    Workers().Shutdown();
    // The database log's thread writes its last lines and closes its connection while the Qt objects
    // its driver needs still exist (a signed-in session leaves audit lines for it).
    if (TDBLogWriter *writer = TDBLogWriter::Instance())
        writer->Stop();
}
