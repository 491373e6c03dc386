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
    {"TaobaoRegistered", "[启动] 已注册店铺平台：Top", true},
    {"DataModule", "[启动] 数据模块已创建", true},
    {"SingleInstance", "[启动] 单实例锁已取得", true},
    {"ReportEngine", "[启动] 报表引擎已就绪（新装默认模板 8 个）", true},
    {"SessionWiring", "[启动] 会话已连接数据模块（推送客户端 ", true},
    {"GridDatasets", "[启动] 表格数据集已就绪（订单、订单明细、商品、SKU）", true},
    {"GridLayouts", "[启动] 表格布局已就绪（旧布局文件 0 节）", true},
    {"TaobaoAudit", "[启动] 淘宝安全审计已启动（会话 已取得）", true},
    // The bare main window's "菜鸟" menu: the pickup panel and the order full-link steps.
    {"CainiaoMenu", "[启动] 菜鸟菜单已加入（菜鸟官方发货，", true},
    // The order download console, created hidden with the main window.
    {"DownloadConsole", "[启动] 订单下载窗口已创建（隐藏，下载订单）", true},
    // The registry in its order: the trace pusher, the other marketplaces' audits (idle while their
    // platforms are not registered), the order poller, the four change pollers.
    {"TracePusher", "[启动] 全链路状态推送已注册（队列 100）", true},
    {"SecurityWorkers", "[启动] 拼多多、快手、抖音安全审计已注册（3 个，上报平台 无）", true},
    {"BackgroundTasks", "[启动] 后台任务已注册（6 个，订单同步已停用）", true},
    {"ChangePollers", "[启动] 订单变更检查已注册（4 个）", true},
    {"TaskOrder", "[启动] 后台任务顺序：TWaybillReporter、TTaobaoAllTracer、TPddSecurityWorker、TKsSecurityWorker、"
                  "TDouyinSecurityWorker、TOrderPoller、TAddressPoller、TTaobaoUrgePoller、TDouyinAfterSalePoller、"
                  "TTaobaoSkuPoller", true},
    {"NotificationCentre", "[启动] 通知中心已启动", true},
    // The waybill printing windows' signals and the template server's start at sign-in.
    {"PrintingWindows", "[启动] 电子面单打印窗口已注册（电子面单地址库列表、打印设置、本地模板服务）", true},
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
    {"LoginSequenceFinished", "[启动] 登录流程完成", true},
    // At sign-in the push client connects to the broker of the deployment (the test's mosquitto).
    {"PushClient", "[会话] 推送客户端 ClientId=", false},
    // The start-up SQL runs on a worker at each connection and on the initialisation.
    {"StartupSqlRun", "[启动] 正在准备数据库数据，请稍候……", false},
    {"StartupSqlRan", "[启动] 数据库数据准备完成", false},
    {"ShopsLoaded", "[ClientDm] 已加载店铺记录 0 条", false},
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
        const qsizetype at = log.indexOf(QString::fromUtf8(step.logLine));
        EXPECT_GE(at, 0) << step.name << " is not in the log:\n" << log.toStdString();
        if (step.inOrder && at >= 0) {
            EXPECT_GT(at, last) << step.name << " came too early";
            last = at;
        }
    }
    EXPECT_FALSE(log.contains(QStringLiteral("初始化检查失败"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral(" E ["))) << "an error line:\n" << log.toStdString();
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

} // namespace
