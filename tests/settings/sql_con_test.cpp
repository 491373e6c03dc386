// The database connection dialog's controller: the first show's defaults, the field rules, the database
// list, test-and-store with the values stored enciphered, a refused login that stores nothing, and
// building a new SQLite file and a new PostgreSQL database (created first, upgraded only the second time).
#include "gateway_sim.h"
#include "settings/sql_con_controller.h"

#include "data/client_dm.h"
#include "data/query/aq_api.h"
#include "data/schema/sql_api.h"
#include "platform/helpers/ini_api.h"
#include "runtime/app_paths.h"
#include "runtime/http_pool.h"
#include "runtime/main_thread.h"
#include "runtime/workers.h"
#include "server/global_api.h"
#include "server/vlm_helper.h"
#include "vendor_sim/upgrade_methods.h"
#include "vendor_sim/vendor_sim.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {

// Messages and errors go to separate lists, so a test can tell a field the controller complains
// about from a connection that failed.
class TRecordedPrompts : public ISqlConPrompts {
public:
    void Inform(const QString &text) override { informed << text; }
    void ShowError(const QString &text) override { errors << text; }
    QStringList informed, errors;
};

// The controller works on a real client data module, with a simulated gateway answering the server
// calls. Setup file and SQLite file are at the application's own paths, shared by the tests, which
// is why SetUp clears them.
class SqlConTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A stored SqlServer section from an earlier test would replace the first show's defaults
        // and spoil the check that a refused login stores nothing.
        QFile::remove(TIniApi::SetupFileName());
        QFile::remove(QDir(TAppPaths::DataDir()).filePath(QStringLiteral("Data/Velmora.db")));
        // Registered before the gateway starts, so the upgrade calls made by Build find their
        // answers from the first request on.
        AddUpgradeMethods(sim);
        port = StartGateway(sim);
        ASSERT_NE(port, 0);
        dm = std::make_unique<TfrmClientDm>();
        controller = std::make_unique<TSqlConController>(*dm, prompts);
        // Fixed names in place of the real computer's, so the expected defaults are the same
        // wherever the tests run.
        controller->hostName = [] { return QStringLiteral("shop-pc"); };
        controller->localIp = [] { return QStringLiteral("192.168.1.20"); };
        // Counts how often the event is raised. The fixture is passed along as the owner, the same
        // value TearDown hands to Clear, and the counter is atomic so that it may be raised from
        // another thread.
        initialized = Workers().Wait(QStringLiteral("System.Database.Initialized"), [this](TJob &) { ++raised; }, this, true);
    }
    void TearDown() override
    {
        // The order matters. The handler that uses this fixture is withdrawn first, the controller
        // goes before the data module it refers to, and the connection is closed before the
        // databases are deleted, since PostgreSQL does not normally drop one that still has
        // sessions.
        Workers().Clear(this);
        controller.reset();
        dm->MyCloseCon();
        dm.reset();
        for (const TDbConnectionSettings &settings : created)
            TSqlApi().DeleteDataBaseAndFile(settings);
        StopGateway(sim);
    }
    // Takes the server from the environment. When the variable is not set it returns false and
    // leaves settings untouched, and the calling test skips itself.
    static bool Postgres(TDbConnectionSettings &settings)
    {
        const QString env = qEnvironmentVariable("VELMORA_TEST_PG");
        if (env.isEmpty())
            return false;
        settings = TDbConnectionSettings::FromPgKeywords(env);
        // The process id keeps two runs on the same server apart. Tests within one process get the
        // same name, so each must leave the database deleted for the next.
        settings.DatabaseName = QStringLiteral("velmora_signin_%1").arg(QCoreApplication::applicationPid());
        return true;
    }
    void WaitRaised()
    {
        // Runs both the Qt event loop and the application's main-thread queue, for up to 2000
        // rounds with a pause of 1 ms each. It gives up silently, so the caller has to check
        // raised afterwards.
        for (int i = 0; i < 2000 && raised == 0; ++i) {
            QCoreApplication::processEvents();
            TMainThread::ProcessPending();
            QThread::msleep(1);
        }
    }

    TVendorSim sim;
    quint16 port = 0;
    std::unique_ptr<TfrmClientDm> dm;
    TRecordedPrompts prompts;
    std::unique_ptr<TSqlConController> controller;
    // Databases for TearDown to delete. Entries are made outside the checks that may end a test
    // early, so a failing test cleans up too.
    QList<TDbConnectionSettings> created;
    std::atomic<int> raised{0};
    qint64 initialized = 0;
};

// With no stored connection the host name is offered as server and Windows login as
// authentication. The server type stays empty, so the user has to choose it.
TEST_F(SqlConTest, AFirstShowOffersThisComputerAndWindowsLogin)
{
    controller->Show();
    EXPECT_TRUE(controller->Values().ServerType.isEmpty());
    EXPECT_EQ(controller->Values().ServerName, "shop-pc");
    EXPECT_EQ(controller->Values().Authentication, QStringLiteral("Windows 身份验证"));
    EXPECT_TRUE(controller->Values().UserName.isEmpty());
    EXPECT_EQ(controller->ServerNameChoices(), QStringList({"shop-pc", "192.168.1.20"}));
    EXPECT_EQ(TSqlConController::ServerTypes().size(), 5);
}

TEST_F(SqlConTest, TheLocalDbTypesDisableTheOtherFields)
{
    // The type name decides: the two ending in LocalDB disable the fields, the rest, including the
    // compatible type, leave them enabled.
    const QList<QPair<QString, bool>> rules = {
        {"Microsoft SQL Server 2005", true},
        {"Microsoft SQL Server 2012", true},
        {"Microsoft SQL Server 2012-LocalDB", false},
        {"Microsoft SQL Server 2014-LocalDB", false},
        {QStringLiteral("Microsoft SQL Server 兼容"), true},
    };
    for (const auto &[type, enabled] : rules) {
        controller->SetServerType(type);
        EXPECT_EQ(controller->FieldsEnabled(), enabled) << type.toStdString();
    }
}

TEST_F(SqlConTest, TestAndStoreKeepsTheSensitiveValuesEnciphered)
{
    controller->Show();
    // No type has been chosen yet, so Connect stops at the field check with a message and opens
    // nothing.
    controller->Connect();
    EXPECT_EQ(prompts.informed, QStringList{QStringLiteral("服务器类型没有选择！")});
    EXPECT_FALSE(TGlobalApi::DbConnected());

    // Starting from a copy of the shown values keeps the server name shop-pc, which is expected
    // again when the stored settings are read back.
    TDbConnectionSettings values = controller->Values();
    values.ServerType = "Microsoft SQL Server 2014-LocalDB";
    values.UserName = "  sa ";
    values.Password = " p w ";
    values.DatabaseName = "Velmora";
    controller->SetValues(values);
    controller->Connect();
    ASSERT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('\n').toStdString();
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("连接成功！"));
    EXPECT_TRUE(TGlobalApi::DbConnected());
    EXPECT_TRUE(dm->MainConnection().IsOpen());
    const TIniApi ini;
    EXPECT_EQ(ini.ReadString("SqlServer", "ServerType"), "Microsoft SQL Server 2014-LocalDB");
    EXPECT_EQ(ini.ReadString("SqlServer", "Authentication"), QStringLiteral("Windows 身份验证"));
    // These four are stored between @ signs, in contrast to the type and the authentication
    // checked above, which are readable as they stand.
    for (const char *key : {"ServerName", "Username", "Password", "DataBaseName"}) {
        const QString stored = ini.ReadString("SqlServer", key);
        EXPECT_TRUE(stored.startsWith('@') && stored.endsWith('@')) << key << " " << stored.toStdString();
    }
    // Trimmed before use, the password too.
    const TDbConnectionSettings read = ReadSqlServerSettings();
    EXPECT_EQ(read.UserName, "sa");
    // Only the outer spaces are cut; the one inside the password stays.
    EXPECT_EQ(read.Password, "p w");
    EXPECT_EQ(read.ServerName, "shop-pc");
}

TEST_F(SqlConTest, ARefusedLoginStoresNothingAndLeavesTheConnectionClosed)
{
    TDbConnectionSettings server;
    if (!Postgres(server))
        GTEST_SKIP() << "VELMORA_TEST_PG is not set";
    // This database exists on a normally set up server, so the refusal is due to the login and not
    // to a missing database.
    server.DatabaseName = "postgres";
    server.UserName = "velmora_no_such_login";
    server.Password = "wrong";
    controller->SetValues(server);
    controller->Connect();
    ASSERT_EQ(prompts.errors.size(), 1);
    // The error text is shown to the user and must not repeat the password that was typed.
    EXPECT_FALSE(prompts.errors[0].contains("wrong"));
    EXPECT_FALSE(QFile::exists(TIniApi::SetupFileName()) && TIniApi().SectionExists("SqlServer"));
    EXPECT_FALSE(dm->MainConnection().IsOpen());
    EXPECT_FALSE(TGlobalApi::DbConnected());
}

TEST_F(SqlConTest, TheDatabaseListNeedsACompleteLogin)
{
    TDbConnectionSettings server;
    if (!Postgres(server))
        GTEST_SKIP() << "VELMORA_TEST_PG is not set";
    // The list is checked for this name, so the database has to exist before the drop-down is
    // opened.
    TSqlApi().CreateDataBase(server);
    created << server;
    // SQL login without a password: nothing asked, nothing changed.
    server.Authentication = QStringLiteral("SQL Server 身份验证");
    // SQL Server login needs a password, so clearing it makes the login incomplete. The same empty
    // password is no obstacle further down, once the authentication is Windows.
    server.Password.clear();
    controller->SetValues(server);
    controller->DropDownDatabases();
    EXPECT_TRUE(controller->DatabaseList().isEmpty());
    EXPECT_TRUE(prompts.errors.isEmpty());
    server.Authentication = QStringLiteral("Windows 身份验证");
    controller->SetValues(server);
    controller->DropDownDatabases();
    EXPECT_TRUE(controller->DatabaseList().contains(server.DatabaseName)) << controller->DatabaseList().join(',').toStdString();
}

TEST_F(SqlConTest, BuildingMakesANewSqliteFile)
{
    TDbConnectionSettings values;
    // A LocalDB type is served by an SQLite file, so Build needs no server and the result can be
    // checked as a file.
    values.ServerType = "Microsoft SQL Server 2012-LocalDB";
    values.DatabaseName = "Velmora";
    controller->SetValues(values);
    int held = 0, released = 0;
    // Counting both calls shows that pushing is held once during the build and released once, so
    // it does not stay off afterwards.
    controller->disableBackgroundPush = [&held] { ++held; };
    controller->enableBackgroundPush = [&released] { ++released; };
    controller->Build();
    ASSERT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('\n').toStdString();
    EXPECT_EQ(prompts.informed, QStringList{QStringLiteral("初始化修复数据库成功")});
    EXPECT_TRUE(QFile::exists(QDir(TAppPaths::DataDir()).filePath("Data/Velmora.db")));
    EXPECT_TRUE(TGlobalApi::DbConnected());
    EXPECT_GE(dm->QueryValue("SELECT COUNT(*) FROM top_shop").toInt(), 0);
    // Build stores the connection as well; Connect was not called in this test.
    EXPECT_EQ(ReadSqlServerSettings().ServerType, "Microsoft SQL Server 2012-LocalDB");
    EXPECT_EQ(held, 1);
    EXPECT_EQ(released, 1);
    // The event may arrive after Build has returned, so the queues are run until it does. The
    // count must then be exactly one.
    WaitRaised();
    EXPECT_EQ(raised, 1);
}

TEST_F(SqlConTest, BuildingCreatesAMissingPostgresDatabaseThenOnlyUpgradesIt)
{
    TDbConnectionSettings server;
    if (!Postgres(server))
        GTEST_SKIP() << "VELMORA_TEST_PG is not set";
    // Removes what an earlier run under the same name may have left, so that the first Build
    // really has to create the database.
    TSqlApi().DeleteDataBaseAndFile(server);
    ASSERT_FALSE(TSqlApi().CheckDbExist(server));
    // Noted before Build, so TearDown deletes the database even if building fails halfway.
    created << server;
    controller->SetValues(server);
    controller->Build();
    ASSERT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('\n').toStdString();
    EXPECT_TRUE(TSqlApi().CheckDbExist(server));
    EXPECT_EQ(dm->QueryValue("SELECT COUNT(*) FROM top_shop").toInt(), 0);
    // The marker for the second build: recreating the table or the database would lose this row,
    // and the count at the end would be 0 instead of 1.
    dm->ExecuteSQL("INSERT INTO top_shop (top_seller_nick, top_shop_kind) VALUES ('kept', 'Top')");

    // Another PC is working on the database meanwhile: building leaves its session alone.
    TDbConnection otherPc;
    otherPc.Open(server);
    // Running a query makes sure the other session is really in use before the second build
    // starts.
    TAqApi(otherPc).SetSql(QStringLiteral("SELECT 1")).Open();

    controller->Build();
    ASSERT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('\n').toStdString();
    // One success message for each of the two builds.
    EXPECT_EQ(prompts.informed.size(), 2);
    TAqApi stillThere(otherPc);
    EXPECT_NO_THROW(stillThere.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_shop")).Open()) << "the other PC's session was ended";
    // Closed here so that no session of this test is left when TearDown deletes the database.
    otherPc.Close();
    // Not affecting the data.
    EXPECT_EQ(dm->QueryValue("SELECT COUNT(*) FROM top_shop").toInt(), 1);
    EXPECT_EQ(ReadSqlServerSettings().DatabaseName, server.DatabaseName);
}

} // namespace
