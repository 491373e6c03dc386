// The program started on a fresh data folder against vendor-sim: every start-up step leaves its line in
// the log, the database holds every table and index of the definitions with the start-up SQL's stamp,
// and a second copy is refused while the first runs.
#include "program_test.h"

#include "data/query/aq_api.h"
#include "data/schema/schema_upgrade.h"
#include "data/connection/startup_sql.h"
#include "data/schema/table_defs.h"
#include "platform/helpers/ini_file.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <csignal>
#include <sys/stat.h>

namespace {

struct TStartupStep {
    const char *name;
    const char *logLine;  // part of the step's line in Logs/velmora.log
    bool inOrder;         // the line comes after every earlier step marked so
};

// The start-up, step by step; each issue that adds a step adds its line here.
const TStartupStep StartupSteps[] = {
    {"PlatformModel", "[启动] 店铺平台模型已启动", true},
    {"TaobaoRegistered", "[启动] 已注册店铺平台：Pdd、Dou、Ks、Top、Jop、Aop、NoShop、Sun", true},
    {"DataModule", "[启动] 数据模块已创建", true},
    {"SingleInstance", "[启动] 单实例锁已取得", true},
    {"ReportEngine", "[启动] 报表引擎已就绪（新装默认模板 9 个）", true},
    {"SessionWiring", "[启动] 会话已连接数据模块（推送客户端 ", true},
    {"GridDatasets", "[启动] 表格数据集已就绪（订单、订单明细、商品、SKU）", true},
    {"GridLayouts", "[启动] 表格布局已就绪（旧布局文件 0 节）", true},
    {"TaobaoAudit", "[启动] 淘宝安全审计已启动（会话 已取得）", true},
    // The waybill printing windows' signals and the template server's start at sign-in.
    {"PrintingWindows", "[启动] 电子面单打印窗口已注册（电子面单地址库列表、打印设置、本地模板服务）", true},
    // The main window: its start line, its parts (the download console created hidden, the pickup
    // button and the full-link steps, the printing windows' tool-centre entries), then the window itself.
    {"ClientStart", "[主窗口] 客户端开始启动，版本：", true},
    {"DownloadConsole", "[启动] 订单下载窗口已创建（隐藏，下载订单）", true},
    {"PickupPart", "[启动] 菜鸟裹裹已加入（裹裹发货，订单全链路 8 步）", true},
    {"ShopWindows", "[启动] 店铺授权窗口已加入（店铺授权）", false},
    {"ItemWindows", "[启动] 进销存窗口已加入（进销存）", false},
    {"MainWindow", "[启动] 主窗口已创建（Velmora - 网 店 管 理 软 件，部件 26 个", true},
    // The registry in its order: the trace pusher, the other marketplaces' audits (idle while their
    // platforms are not registered), the order poller, the four change pollers.
    {"TracePusher", "[启动] 全链路状态推送已注册（队列 100）", true},
    {"SecurityWorkers", "[启动] 拼多多、快手、抖音安全审计已注册（3 个，上报平台 Pdd、Ks、Dou）", true},
    {"BackgroundTasks", "[启动] 后台任务已注册（6 个，订单同步已停用）", true},
    {"ChangePollers", "[启动] 订单变更检查已注册（4 个）", true},
    {"TaskOrder", "[启动] 后台任务顺序：TWaybillReporter、TTaobaoAllTracer、TPddSecurityWorker、TKsSecurityWorker、"
                  "TDouyinSecurityWorker、TOrderPoller、TAddressPoller、TTaobaoUrgePoller、TDouyinAfterSalePoller、"
                  "TTaobaoSkuPoller", true},
    {"NotificationCentre", "[启动] 通知中心已启动", true},
    // Shown at its size, with its pages and status line; the sign-in sequence runs behind it.
    {"MainWindowShown", "[启动] 主窗口已显示（Velmora - 网 店 管 理 软 件，1920×1080，页：已付款未打印、已打印未发货、"
                        "等待审核订单、全部订单、进销存相关、工具中心；状态栏：lblStatusHint、cgProgress、pbPollStatus）", true},
    {"FirstRunDatabase", "[启动] 首次运行：创建内置数据库 ", true},
    {"SchemaFromServer", "[数据库] 数据库结构已按表定义更新：来源 服务器", true},
    {"DatabaseBuilt", "[启动] 数据库已按表定义建好（服务器", true},
    {"Initialized", "[启动] 数据库初始化完成（System.Database.Initialized）", true},
    // The sign-in window of a returning seller counts down and signs in by itself.
    {"SignInWindow", "[启动] 显示登录窗口", true},
    // A fresh folder's database has not been through the update window: it checks the database first.
    {"UpdateWindowFirst", "[登录] 准备更新程序或数据库...", true},
    {"DatabaseChecked", "，执行语句 0 条", true},
    {"DatabaseReconnected", "[登录] 数据库连接成功", true},
    {"HardwareIdentity", "[登录] 初始化硬件信息完成", true},
    {"SigningIn", "[登录] 开始登录", true},
    {"SignedInAtGateway", " 成功登录，软件版本：", true},
    {"SignInRemembered", "[登录] 登录已完成", true},
    {"SignedIn", "[启动] 已登录（velmora）", true},
    {"EnvironmentCheckSkipped", "[环境检查] 检查到NoEnvCheck参数，忽略环境检查。", true},
    {"EnvironmentChecked", "[启动] 运行环境检查完成", true},
    // A fresh database has no areas: they are downloaded first.
    {"AreaTable", "[启动] 加载行政区划代码完成（", true},
    // The push client over TLS to the deployment's broker (the test's mosquitto), under this computer's id.
    {"PushClientId", "[MQTT] ClientId=", true},
    {"PushClientTls", "（TLS）", true},
    {"PushClient", "[启动] 推送客户端已配置并连接（velmora）", true},
    {"AttrsChecked", "[启动] 属性表检查完成（删除重复记录 0 条）", true},
    {"LoginOk", "[启动] 登录完成（System.Login.Ok）", true},
    {"LoginSequenceFinished", "[启动] 登录流程完成", true},
    // The start-up SQL runs on a worker at each connection and on the initialisation.
    {"StartupSqlRun", "[启动] 正在准备数据库数据，请稍候……", false},
    {"StartupSqlRan", "[启动] 数据库数据准备完成", false},
    {"ShopsLoaded", "[ClientDm] 已加载店铺记录 0 条", false},
    // The seller's sign-out line at the window's close.
    {"SignOut", "[Target=DB,Category=认证] 用户 velmora 从 ", true},
    {"TasksStopped", "[系统] 后台任务已停止", true},
    {"Exit", "[系统] 退出", true},
};

TEST_F(ProgramTest, AFreshDataFolderGetsItsDatabaseAndLogsEveryStartupStep)
{
    const TProgramRun run = Run();
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();

    const QString log = Log();
    qsizetype last = -1;
    for (const TStartupStep &step : StartupSteps) {
        // Without a broker (no VELMORA_TEST_MQTT) the push client is not configured.
        if (!FBrokerRunning && QByteArray(step.name).startsWith("Push"))
            continue;
        const qsizetype at = log.indexOf(QString::fromUtf8(step.logLine));
        EXPECT_GE(at, 0) << step.name << " is not in the log:\n" << log.toStdString();
        if (step.inOrder && at >= 0) {
            EXPECT_GT(at, last) << step.name << " came too early";
            last = at;
        }
    }
    EXPECT_FALSE(log.contains(QStringLiteral("初始化检查失败"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral(" E ["))) << "an error line:\n" << log.toStdString();
    // The seller's actions also stand in the day's action log: this computer's push client id, the sign-out.
    QString actions;
    const QDir logs(QDir(DataDir()).filePath(QStringLiteral("Logs")));
    for (const QString &name : logs.entryList({QStringLiteral("velmora_actions_*.log")}, QDir::Files)) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            actions += QString::fromUtf8(file.readAll());
    }
    EXPECT_EQ(actions.contains(QStringLiteral("[MQTT] ClientId=")), FBrokerRunning) << actions.toStdString();
    EXPECT_TRUE(actions.contains(QStringLiteral("[Target=DB,Category=认证] 用户 velmora 从 "))) << actions.toStdString();
    EXPECT_FALSE(actions.contains(QStringLiteral("[启动]"))) << actions.toStdString();
    // The seller signed in with no Pinduoduo, Kuaishou or Douyin shop: their audits and the after-sale
    // poller sent nothing.
    for (const TSimRequest &request : FSim.Requests())
        for (const char *prefix : {"PddCloudSecurity", "Kuaishou", "Douyin"})
            EXPECT_FALSE(request.method.startsWith(QLatin1String(prefix))) << request.method.toStdString();
    // The definitions came from the simulator, page by page.
    EXPECT_GT(FSim.CountFor(QStringLiteral("UpgradeTablesGet")), 1);
    EXPECT_GT(FSim.CountFor(QStringLiteral("UpgradeTableIndexesGet")), 0);

    ASSERT_TRUE(QFile::exists(QDir(DataDir()).filePath(QStringLiteral("Data/Velmora.db"))));
    EXPECT_TRUE(QFile::exists(QDir(DataDir()).filePath(QStringLiteral("Template/TopLogisticsCompany/PuTongDan.fr3"))));
    const std::unique_ptr<TDbConnection> db = OpenDatabase();
    TSchemaUpgrade reader(*db);
    const TTableDefs local = reader.ReadLocalDefinitions();
    TTableSchemaFile shipped(TTableSchemaFile::ShippedDefinitions());
    const TTableDefs defined = TSchemaUpgrade::LoadServerDefinitions(shipped);
    ASSERT_GT(defined.Count(), 30);
    for (const QString &name : defined.Names()) {
        const TTableDef *table = local.Find(name);
        ASSERT_TRUE(table) << name.toStdString();
        for (const TTableField &field : defined.Find(name)->Fields())
            EXPECT_TRUE(table->FieldByName(field.Name)) << name.toStdString() << "." << field.Name.toStdString();
        for (const TTableIndex &index : defined.Find(name)->Indexes())
            EXPECT_TRUE(table->IndexByName(index.Name)) << name.toStdString() << " index " << index.Name.toStdString();
    }

    TAqApi version(*db);
    version.SetSql(QStringLiteral("SELECT val FROM top_attrs WHERE src_table='sysconsts' AND src_key='current_ver' AND type_id=0"));
    version.Open();
    ASSERT_EQ(version.RecordCount(), 1);
    EXPECT_EQ(version.FieldByName(QStringLiteral("val")).AsString(), QString::fromLatin1(TStartupSql::CurrentVersion));

    // The seller signed in once, through the saved password; the remembered list keeps them first. The
    // password, saved under the shipped key, now stands under this data folder's own key file, which
    // only the user can read; the second start below signs in with it.
    EXPECT_EQ(FSim.CountFor(QStringLiteral("UserLogin")), 1);
    const TIniFile ini(QDir(DataDir()).filePath(QStringLiteral("setup.ini")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("UserInfo"), QStringLiteral("LoginUidList")), QStringLiteral("velmora#velmora:staff"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("UserInfo"), QStringLiteral("LoginLastUid")), QStringLiteral("velmora"));
    const QString saved = ini.ReadString(QStringLiteral("UserInfo"), QStringLiteral("LoginPk"));
    EXPECT_FALSE(saved.isEmpty());
    EXPECT_NE(saved, QStringLiteral("NjlGNEZBMkUzRDdGNUFEMTkzNEQ4RDBFNUYyOTcyNUE="));
    struct stat keyFile {};
    ASSERT_EQ(::stat(QFile::encodeName(QDir(DataDir()).filePath(QStringLiteral("login.key"))).constData(), &keyFile), 0);
    EXPECT_EQ(keyFile.st_mode & 0777, 0600u);
    EXPECT_FALSE(log.contains(QStringLiteral("velmora-pass")));

    // The next start finds its database and builds nothing.
    FSim.ClearRequests();
    const TProgramRun again = Run();
    ASSERT_TRUE(again.finished);
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(FSim.CountFor(QStringLiteral("UpgradeTablesGet")), 0);
    EXPECT_EQ(Log().count(QStringLiteral("[启动] 首次运行")), 1);
    EXPECT_EQ(Log().count(QStringLiteral("[启动] 登录流程完成")), 2);
    EXPECT_EQ(FSim.CountFor(QStringLiteral("UserLogin")), 1);
    EXPECT_EQ(FSim.RequestsFor(QStringLiteral("UserLogin")).value(0).Param(QStringLiteral("userPwd")), QStringLiteral("velmora-pass"));
    EXPECT_EQ(TIniFile(QDir(DataDir()).filePath(QStringLiteral("setup.ini"))).ReadString(QStringLiteral("UserInfo"), QStringLiteral("LoginPk")),
              saved);
    // Its update window recorded the check: the next sign-in goes straight on.
    EXPECT_EQ(Log().count(QStringLiteral("[登录] 当前已是新版本，不需要更新")), 1);
}

TEST_F(ProgramTest, WithoutTheServerTheShippedDefinitionsBuildTheDatabase)
{
    FSim.Stop();
    const std::unique_ptr<QProcess> program = Start(0);
    QString output;
    ASSERT_TRUE(WaitForOutput(*program, QStringLiteral("显示登录窗口"), output)) << output.toStdString();
    // The sign-in cannot reach the gateway either: its failure message waits for the seller.
    QElapsedTimer waited;
    waited.start();
    while (!Log().contains(QStringLiteral("登录失败")) && waited.elapsed() < 30000)
        program->waitForFinished(200);
    EXPECT_EQ(program->state(), QProcess::Running);
    program->kill();
    program->waitForFinished();
    const QString log = Log();
    EXPECT_TRUE(log.contains(QStringLiteral("使用随程序附带的表定义"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[启动] 数据库已按表定义建好（随程序附带的表定义"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("登录失败"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("[启动] 登录流程完成")));
}

TEST_F(ProgramTest, TheOrderPollerFollowsItsLocalSettingAndTheDisablePollSwitch)
{
    WriteSettings(TJson::Parse(QByteArray(R"({"Trade":{"Poller":{"Disabled":false}}})")));
    const TProgramRun enabled = Run();
    ASSERT_TRUE(enabled.finished);
    EXPECT_TRUE(enabled.standardOutput.contains(QStringLiteral("后台任务已注册（6 个，订单同步已启用）")))
        << enabled.standardOutput.toStdString();
    const TProgramRun switched = Run(0, {QStringLiteral("-DisablePoll")});
    ASSERT_TRUE(switched.finished);
    EXPECT_TRUE(switched.standardOutput.contains(QStringLiteral("后台任务已注册（6 个，订单同步已停用）")))
        << switched.standardOutput.toStdString();
    EXPECT_TRUE(Log().contains(QStringLiteral("[系统] 后台任务已停止")));
}

TEST_F(ProgramTest, TheSignedInProgramAsksForTheCainiaoPickupNoticeOnce)
{
    const std::unique_ptr<QProcess> program = Start(-1);
    QString output;
    ASSERT_TRUE(WaitForOutput(*program, QStringLiteral("登录流程完成"), output)) << output.toStdString();
    QElapsedTimer waited;
    waited.start();
    while (FSim.CountFor(QStringLiteral("CainiaoPickupBusinessNoticeinfoGet")) == 0 && waited.elapsed() < 15000)
        program->waitForFinished(100);
    program->terminate();
    const TProgramRun run = Finish(*program);
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(FSim.CountFor(QStringLiteral("CainiaoPickupBusinessNoticeinfoGet")), 1);
    EXPECT_FALSE(Log().contains(QStringLiteral("菜鸟裹裹公告读取失败"))) << Log().toStdString();
}

TEST_F(ProgramTest, ASecondCopyIsRefusedWhileTheFirstRuns)
{
    const std::unique_ptr<QProcess> first = Start(-1);
    QString firstOutput;
    ASSERT_TRUE(WaitForOutput(*first, QStringLiteral("登录流程完成"), firstOutput)) << firstOutput.toStdString();

    const TProgramRun second = Run();
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(second.standardError.contains(QStringLiteral("Velmora 已在运行（进程 %1").arg(first->processId())))
        << second.standardError.toStdString();
    EXPECT_FALSE(second.standardOutput.contains(QStringLiteral("单实例锁已取得")));
    EXPECT_EQ(first->state(), QProcess::Running);

    // The first copy ends cleanly when asked to, and the folder is free again.
    first->terminate();
    const TProgramRun firstRun = Finish(*first);
    ASSERT_TRUE(firstRun.finished);
    EXPECT_EQ(firstRun.exitCode, 0);
    EXPECT_TRUE(Log().contains(QStringLiteral("[系统] 退出")));
    const TProgramRun third = Run();
    ASSERT_TRUE(third.finished);
    EXPECT_TRUE(third.standardOutput.contains(QStringLiteral("单实例锁已取得"))) << third.standardError.toStdString();
}

TEST_F(ProgramTest, WithoutARememberedSellerTheSignInWindowWaits)
{
    QFile::remove(QDir(DataDir()).filePath(QStringLiteral("setup.ini")));
    const std::unique_ptr<QProcess> program = Start(0);
    QString output;
    ASSERT_TRUE(WaitForOutput(*program, QStringLiteral("显示登录窗口"), output)) << output.toStdString();
    EXPECT_FALSE(program->waitForFinished(6000));
    output += QString::fromUtf8(program->readAllStandardOutput());
    EXPECT_FALSE(output.contains(QStringLiteral("登录流程完成")));
    EXPECT_EQ(FSim.CountFor(QStringLiteral("UserLogin")), 0);
    program->kill();
    program->waitForFinished();
}

TEST_F(ProgramTest, QuitAfterMsClosesTheProgramOnceTheSellerSignedIn)
{
    const TProgramRun run = Run(300);
    ASSERT_TRUE(run.finished) << run.standardError.toStdString();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.standardOutput.contains(QStringLiteral("已登录（velmora）")));
}

// The window opens where it was closed: a small saved window grows to the
// minimum size in place, and what the close saved is what the next start shows.
TEST_F(ProgramTest, TheWindowKeepsItsPlaceAcrossARestart)
{
    WriteSettings(TJson::Parse(QByteArray(R"({"Positions":{"WindowState":0,"Left":100,"Top":20,"Right":600,"Bottom":320}})")));
    const TProgramRun first = Run();
    ASSERT_TRUE(first.finished);
    EXPECT_EQ(first.exitCode, 0);
    auto positions = [this] {
        QFile file(QDir(DataDir()).filePath(QStringLiteral("config.settings")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // Written with a byte-order mark and two-space indents.
        EXPECT_TRUE(text.startsWith("\xEF\xBB\xBF{\n  \"")) << text.left(20).toStdString();
        return TJson::Parse(text.mid(3))[QStringLiteral("Positions")];
    };
    const TJson saved = positions();
    EXPECT_EQ(saved.IntByPath("WindowState"), 0);
    EXPECT_EQ(saved.IntByPath("Left"), 100);
    EXPECT_EQ(saved.IntByPath("Top"), 20);
    EXPECT_EQ(saved.IntByPath("Right"), 1124);
    EXPECT_EQ(saved.IntByPath("Bottom"), 720);
    EXPECT_TRUE(first.standardOutput.contains(QStringLiteral("主窗口已显示（Velmora - 网 店 管 理 软 件，1024×700")))
        << first.standardOutput.toStdString();

    const TProgramRun second = Run();
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(positions().ToUtf8(), saved.ToUtf8());
}

// A terminate signal ends the program cleanly from any window, without a question nobody would answer.
struct TTerminateCase {
    const char *name;
    bool remembered;     // a returning seller signs in by himself; otherwise the sign-in window waits
    const char *waitFor;  // the program's output before the signal
    int signal;           // SIGTERM (a service manager, the session's end) or SIGINT (Ctrl+C)
};
void PrintTo(const TTerminateCase &c, std::ostream *os) { *os << c.name; }

const TTerminateCase TerminateCases[] = {
    {"AtTheSignInWindow", false, "显示登录窗口", SIGTERM},
    {"AtTheMainWindow", true, "登录流程完成", SIGTERM},
    {"InterruptAtTheSignInWindow", false, "显示登录窗口", SIGINT},
    {"InterruptAtTheMainWindow", true, "登录流程完成", SIGINT},
};

class TerminateTest : public ProgramTest, public testing::WithParamInterface<TTerminateCase> {};

TEST_P(TerminateTest, ATerminateSignalEndsTheProgramWithoutAsking)
{
    const TTerminateCase &c = GetParam();
    if (!c.remembered)
        QFile::remove(QDir(DataDir()).filePath(QStringLiteral("setup.ini")));
    const std::unique_ptr<QProcess> program = Start(-1);
    QString output;
    ASSERT_TRUE(WaitForOutput(*program, QString::fromUtf8(c.waitFor), output)) << output.toStdString();
    ASSERT_EQ(::kill(pid_t(program->processId()), c.signal), 0);
    const TProgramRun run = Finish(*program, 20000);
    ASSERT_TRUE(run.finished) << "the program did not end";
    EXPECT_EQ(run.exitCode, 0);
    const QString log = Log();
    EXPECT_FALSE(log.contains(QStringLiteral("确定退出吗"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[系统] 后台任务已停止")));
    EXPECT_TRUE(log.contains(QStringLiteral("[系统] 退出")));
    EXPECT_EQ(log.contains(QStringLiteral("[启动] 登录流程完成")), c.remembered);
    // Only a seller who signed in signs out.
    EXPECT_EQ(log.contains(QStringLiteral("[Target=DB,Category=认证] 用户 ")), c.remembered);
}

INSTANTIATE_TEST_SUITE_P(Windows, TerminateTest, testing::ValuesIn(TerminateCases),
                         [](const testing::TestParamInfo<TTerminateCase> &i) { return std::string(i.param.name); });

// "System.Login.Ok" is raised once per sign-in, after the sequence's steps: what it wakes asks once.
TEST_F(ProgramTest, LoginOkWakesTheTasksOnce)
{
    const std::unique_ptr<QProcess> program = Start(-1);
    QString output;
    ASSERT_TRUE(WaitForOutput(*program, QStringLiteral("登录流程完成"), output)) << output.toStdString();
    QElapsedTimer waited;
    waited.start();
    while ((FSim.CountFor(QStringLiteral("NotificationGet")) == 0 || FSim.CountFor(QStringLiteral("BetaModulesGet")) == 0) &&
           waited.elapsed() < 15000)
        program->waitForFinished(100);
    // Time for a second raise to show.
    program->waitForFinished(1000);
    program->terminate();
    ASSERT_TRUE(Finish(*program).finished);
    EXPECT_EQ(FSim.CountFor(QStringLiteral("NotificationGet")), 1);
    EXPECT_EQ(FSim.CountFor(QStringLiteral("BetaModulesGet")), 1);
    EXPECT_EQ(FSim.CountFor(QStringLiteral("CainiaoPickupBusinessNoticeinfoGet")), 1);
    EXPECT_EQ(Log().count(QStringLiteral("[启动] 登录完成（System.Login.Ok）")), 1);
}

} // namespace
