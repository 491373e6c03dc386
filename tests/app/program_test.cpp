/*
 * Runs the built program as a child process and reads back what it left behind. SetUp starts the
 * vendor simulator, writes its port into config.settings and a remembered login into setup.ini, so
 * a started program has a server and an account. Run and Drive both go through StartIn, which
 * composes environment and arguments, and then through Finish, which waits and collects the
 * output. Between runs a test can seed rows straight into the database and change FEnvironment,
 * which takes effect at the next start. Afterwards the results come from the log, the database,
 * report files or the print spooler.
 */
#include "program_test.h"

#include "accounts/login_user_info.h"
#include "data/lines/order_api.h"
#include "data/query/aq_api.h"
#include "data/schema/sql_api.h"
#include "data/trades/trade_api.h"
#include "platform/helpers/ini_file.h"
#include "support/test_env.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/upgrade_methods.h"
#include "schema_test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QThread>

#include <tuple>

// The order matters: the upgrade methods join the simulator before it starts, and WriteSettings
// needs FPort, which is known only once Start has returned. A fatal failure in here makes
// googletest skip the test body but still call TearDown. The broker is started only when
// TTlsBroker::Wanted() says so, and FBrokerRunning then makes StartIn pass its address on.
void ProgramTest::SetUp()
{
    ASSERT_TRUE(FDataDir.isValid());
    ASSERT_TRUE(QFile::exists(ProgramPath())) << ProgramPath().toStdString();
    AddUpgradeMethods(FSim);
    FPort = FSim.Start();
    ASSERT_NE(FPort, 0);
    WriteSettings();
    RememberSeller();
    if (TTlsBroker::Wanted()) {
        QString error;
        ASSERT_TRUE(FBroker.Start(&error)) << error.toStdString();
        FBrokerRunning = true;
    }
}

// Only a test that called ShareDatabase has a database name in FShared, so for the others just the
// simulator is stopped. A database error while dropping is turned into a test failure instead of
// leaving the function, so that FSim.Stop() is still reached.
void ProgramTest::TearDown()
{
    if (!FShared.DatabaseName.isEmpty()) {
        try {
            TSqlApi().DeleteDataBaseCon(FShared);
            TSqlApi().DeleteDataBaseAndFile(FShared);
        } catch (const EDatabaseError &e) {
            ADD_FAILURE() << "dropping the shared database: " << e.Message().toStdString();
        }
    }
    FSim.Stop();
}

// Returns false, having changed nothing, when VELMORA_TEST_PG is not set, so the caller can tell
// that no server is at hand. Otherwise it makes a new database, brings it to the shipped schema
// and points the setup.ini of each given folder at it. From then on Database() opens this database
// and TearDown drops it.
bool ProgramTest::ShareDatabase(const QStringList &dirs, const QString &prefix)
{
    const QString server = qEnvironmentVariable("VELMORA_TEST_PG");
    if (server.isEmpty())
        return false;
    FShared = TDbConnectionSettings::FromPgKeywords(server);
    // The process id and a random number below 1000000 keep test processes that use one server at
    // the same time out of each other's database: prefix "share" in process 4711 might give
    // "share_4711_90210".
    FShared.DatabaseName = QStringLiteral("%1_%2_%3")
                               .arg(prefix)
                               .arg(QCoreApplication::applicationPid())
                               .arg(QRandomGenerator::global()->generate() % 1000000);
    TSqlApi().CreateDataBase(FShared);
    // The schema is in place before a program is pointed at the database. Database() already opens
    // the new one here, because FShared.DatabaseName is set, and this connection is destroyed at
    // the end of the statement.
    UpgradeTo(*Database(), ShippedDocument());
    for (const QString &dir : dirs)
        WriteSqlServerSettings(FShared, QDir(dir).filePath(QStringLiteral("setup.ini")));
    return true;
}

// Follows the choice ShareDatabase made: the server database once it has a name, the data folder's
// own SQLite file until then. Each call opens a new connection, which the caller owns.
std::unique_ptr<TDbConnection> ProgramTest::Database() const
{
    if (FShared.DatabaseName.isEmpty())
        return OpenDatabase();
    auto connection = std::make_unique<TDbConnection>();
    connection->Open(FShared);
    return connection;
}

// Reads "<report>.json" in the folder and returns the entries under widgets / widget as text. An
// unreadable file gives the same empty list as a widget without items, so a test that expects
// emptiness has to establish separately that the report was written.
QStringList ProgramTest::ReportedItems(const QString &report, const QString &widget, const QString &dir) const
{
    QFile file(QDir(dir.isEmpty() ? DataDir() : dir).filePath(report + QStringLiteral(".json")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const TJson items = TJson::Parse(file.readAll())[QStringLiteral("widgets")][widget];
    QStringList rows;
    for (int i = 0; i < items.Count(); ++i)
        rows << items[i].AsString();
    return rows;
}

// Connects to the same broker as the program but under a client id of its own: an MQTT broker
// drops the existing connection when a second client arrives with the same id.
TMqttSettings ProgramTest::TracePushSettings() const
{
    TMqttSettings push = FBroker.ClientSettings();
    push.clientId = QStringLiteral("vendor-trace-service");
    return push;
}

QString ProgramTest::ProgramPath()
{
    return BuildDir() + QStringLiteral("/bin/velmora");
}

// Writes the file anew each time, so nothing passed as extra to an earlier call survives and a
// test has to pass everything it wants at once. A Gateway object in extra is merged member by
// member into the one built here, while its other top-level members are added as they are. The
// simulator must be running, since two of the values carry FPort.
void ProgramTest::WriteSettings(const TJson &extra, const QString &dir)
{
    TJson settings = TJson::Object();
    TJson &gateway = settings.ForcePath(QStringLiteral("Gateway"));
    gateway = TJson::Object();
    gateway.Add(QStringLiteral("Scheme"), QStringLiteral("http"));
    gateway.Add(QStringLiteral("Domain"), QString::fromLatin1(TVendorSim::DefaultDomain));
    gateway.Add(QStringLiteral("SecondDomain"), QStringLiteral("gw2.velmora.test"));
    gateway.Add(QStringLiteral("ConnectTo"), QStringLiteral("127.0.0.1:%1").arg(FPort));
    gateway.Add(QStringLiteral("CaptchaUrl"), QStringLiteral("http://127.0.0.1:%1/captcha").arg(FPort));
    gateway.Add(QStringLiteral("AuditDomain"), QStringLiteral("ych.velmora.test"));
    // Further gateway members join the ones above (before the others are added, while gateway is valid).
    if (const TJson *more = extra.Find(QStringLiteral("Gateway")); more && more->IsObject())
        for (int k = 0; k < more->Count(); ++k)
            gateway.Set(more->NameAt(k), (*more)[k]);
    for (int i = 0; i < extra.Count(); ++i)
        if (extra.NameAt(i) != QLatin1String("Gateway"))
            settings.Add(extra.NameAt(i), extra[i]);
    QFile file(QDir(dir.isEmpty() ? DataDir() : dir).filePath(QStringLiteral("config.settings")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(settings.ToUtf8());
}

// Stores the last account, the account list and the automatic login, so that the program can sign
// in with nobody typing. In the list '#' separates the accounts, and the staff account is written
// as "velmora:staff".
void ProgramTest::RememberSeller(const QString &dir)
{
    TIniFile ini(QDir(dir.isEmpty() ? DataDir() : dir).filePath(QStringLiteral("setup.ini")));
    ini.WriteString(QStringLiteral("UserInfo"), QStringLiteral("LoginLastUid"), QStringLiteral("velmora"));
    ini.WriteString(QStringLiteral("UserInfo"), QStringLiteral("LoginUidList"), QStringLiteral("velmora#velmora:staff"));
    ini.WriteBool(QStringLiteral("UserInfo"), QStringLiteral("AutoLogin"), true);
    // "velmora-pass" in the saved-password form, made with openssl from the shipped key and IV.
    ini.WriteString(QStringLiteral("UserInfo"), QStringLiteral("LoginPk"),
                    QStringLiteral("NjlGNEZBMkUzRDdGNUFEMTkzNEQ4RDBFNUYyOTcyNUE="));
}

// Replaces the login SetUp remembered in the same ini entries, with the staff account first in the
// list. It has to run before the program is started in that folder.
void ProgramTest::RememberStaff(const QString &dir)
{
    TIniFile ini(QDir(dir).filePath(QStringLiteral("setup.ini")));
    // A password saved in the shipped key's form is read only where the data folder has no key of its own
    // yet: a folder a seller already signed in from forgets that key.
    QFile::remove(QDir(dir).filePath(QString::fromLatin1(TLoginUserInfo::KeyFileName)));
    ini.WriteString(QStringLiteral("UserInfo"), QStringLiteral("LoginLastUid"), QStringLiteral("velmora:staff"));
    ini.WriteString(QStringLiteral("UserInfo"), QStringLiteral("LoginUidList"), QStringLiteral("velmora:staff#velmora"));
    ini.WriteBool(QStringLiteral("UserInfo"), QStringLiteral("AutoLogin"), true);
    // "staff-pass", made the same way.
    ini.WriteString(QStringLiteral("UserInfo"), QStringLiteral("LoginPk"),
                    QStringLiteral("QTM5QTA3NThFQ0FDOEFFOTk4MEY0OTEzNjA5N0U1MkI="));
}

std::unique_ptr<QProcess> ProgramTest::Start(int quitAfterMs, const QStringList &arguments)
{
    return StartIn(DataDir(), quitAfterMs, arguments);
}

// A negative quitAfterMs leaves the quit argument out, while 0 is passed on, so Run(0) and a start
// without a limit are different things. QProcess::start returns before the program is up. The
// caller must keep the returned object as long as the program is to live, because destroying a
// QProcess kills its process.
std::unique_ptr<QProcess> ProgramTest::StartIn(const QString &dir, int quitAfterMs, const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), Platform());
    // A data folder set in the developer's own shell must not reach the program, which is given
    // its folder by --data-dir.
    environment.remove(QStringLiteral("VELMORA_DATA_DIR"));
    // The push broker of the deployment is the test's own, over TLS with the certificate it made.
    if (FBrokerRunning) {
        environment.insert(QStringLiteral("VELMORA_PUSHHOST"), FBroker.Host());
        environment.insert(QStringLiteral("VELMORA_PUSHPORT"), QString::number(FBroker.Port()));
        environment.insert(QStringLiteral("VELMORA_PUSHCAFILE"), FBroker.CaFile());
    }
    // Goes in last, so a value the test put into FEnvironment wins over the system's and over the
    // broker settings above.
    for (auto it = FEnvironment.cbegin(); it != FEnvironment.cend(); ++it)
        environment.insert(it.key(), it.value());
    process->setProcessEnvironment(environment);
    // The environment check would stop at this machine's missing printer; its skipped step is logged.
    QStringList all{QStringLiteral("--data-dir"), dir};
    if (!FEnvironmentCheck)
        all << QStringLiteral("-NoEnvCheck");
    if (quitAfterMs >= 0)
        all << QStringLiteral("--quit-after-ms") << QString::number(quitAfterMs);
    process->start(ProgramPath(), all + arguments);
    return process;
}

// Does nothing unless VELMORA_KEEP_PICTURES names a folder. The pictures keep their file names
// there, so a later test that makes a picture of the same name replaces the earlier one.
void ProgramTest::KeepPictures(const QString &dir) const
{
    const QString folder = qEnvironmentVariable("VELMORA_KEEP_PICTURES");
    if (folder.isEmpty())
        return;
    const QDir from(dir.isEmpty() ? DataDir() : dir);
    for (const QString &name : from.entryList({QStringLiteral("*.png")}, QDir::Files)) {
        // QFile::copy does not overwrite an existing file, so the picture of an earlier run has to
        // go first.
        QFile::remove(QDir(folder).filePath(name));
        QFile::copy(from.filePath(name), QDir(folder).filePath(name));
    }
}

// Describes one 1920x1080 screen at 96 dpi for Qt's offscreen platform, so window sizes and
// screenshots do not depend on the machine. The file is written on first use and reused
// afterwards. It stays in DataDir() even when the program is started in another folder, and an
// offscreen.json a test puts there beforehand is kept.
QString ProgramTest::Platform() const
{
    const QString config = QDir(DataDir()).filePath(QStringLiteral("offscreen.json"));
    if (!QFile::exists(config)) {
        QFile file(config);
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"screens":[{"name":"Screen","x":0,"y":0,"width":1920,"height":1080,"logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    }
    return QStringLiteral("offscreen:configfile=") + config;
}

// The process is over when this returns: past the timeout it is killed and waited for, and
// finished stays false. The outputs are what is still unread, so text that WaitForOutput already
// took is missing from standardOutput.
TProgramRun ProgramTest::Finish(QProcess &process, int timeoutMs)
{
    TProgramRun run;
    run.finished = process.waitForFinished(timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished();
    }
    // QProcess gives a meaningful exit code only after a normal exit, so a crashed or killed
    // program is reported as -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.standardOutput = QString::fromUtf8(process.readAllStandardOutput());
    run.standardError = QString::fromUtf8(process.readAllStandardError());
    return run;
}

TProgramRun ProgramTest::Run(int quitAfterMs, const QStringList &arguments)
{
    const std::unique_ptr<QProcess> process = Start(quitAfterMs, arguments);
    return Finish(*process);
}

// Returns steps without the enclosing brackets and without a comma at the end, so the caller wraps
// them in [ ] and puts a comma before any further step. The shop chosen here is the one
// SeedOfflineWaybillShop inserts. Both arguments go into the JSON as they are and must not contain
// quotes or backslashes.
QString ProgramTest::OfflineOrderSteps(const QString &payment, const QString &outSid)
{
    QString steps = QStringLiteral(R"(
        {"do":"command","name":"miAddTradeOrder","async":true},
        {"do":"wait","widget":"SellerNick_cb"},
        {"do":"choose","widget":"SellerNick_cb","text":"线下店"},
        {"do":"type","widget":"TopBuyerNick_edt","text":"老顾客"},
        {"do":"type","widget":"ReceiverName_edt","text":"王小明"},
        {"do":"type","widget":"ReceiverMobile_edt","text":"13912345678"},
        {"do":"type","widget":"ReceiverAddress_edt","text":"文三路100号"},
        {"do":"type","widget":"TopReceiverState_cb","text":"浙江省"},
        {"do":"type","widget":"TopReceiverCity_cb","text":"杭州市"},
        {"do":"type","widget":"TopReceiverDistrict_cb","text":"西湖区"},
        {"do":"type","widget":"TopCompanyName_cb","text":"圆通速递"},)");
    // The block before this ends in a comma and so does this one, which keeps the JSON valid with
    // or without the waybill number. With an empty outSid the field is not touched.
    if (!outSid.isEmpty())
        steps += QStringLiteral(R"(
        {"do":"type","widget":"TopOutSid_edt","text":"%1"},)").arg(outSid);
    return steps + QStringLiteral(R"(
        {"do":"type","widget":"TopPayment_edt","text":"%1"})").arg(payment);
}

// Unlike OfflineOrderSteps this fragment ends in a comma, so another step must follow it. The
// double click takes row 0, so the keyword has to bring the wanted template to the top of the
// search result. The name is then awaited in the courier grid before the setup window is closed.
QString ProgramTest::LibraryTemplateSteps(const QString &keyword, const QString &name)
{
    return QStringLiteral(R"(
        {"do":"command","name":"sbSetup","async":true},
        {"do":"wait","widget":"Right_pgc"},
        {"do":"item","widget":"TemplateTree","text":"快递单模板"},
        {"do":"click","widget":"btnWaybillAdd","async":true},
        {"do":"wait","widget":"lblCount","contains":"个模板"},
        {"do":"type","widget":"edtKeyword","text":"%1"},
        {"do":"dblclick","widget":"lvTemplates","row":0},
        {"do":"close","widget":"lvTemplates"},
        {"do":"wait","widget":"LogisticsCompanyShowDbgEh","contains":"%2"},
        {"do":"close","widget":"Right_pgc"},)")
        .arg(keyword, name);
}

// Puts the folder in place of %DIR%, so a step's "%DIR%/help.png" lands where the test later looks
// for it. The steps always go to steps.json, which the next call for the same folder overwrites.
QString ProgramTest::WriteSteps(const QString &steps, const QString &dir)
{
    const QString folder = dir.isEmpty() ? DataDir() : dir;
    QString text = steps;
    text.replace(QStringLiteral("%DIR%"), folder);
    const QString file = QDir(folder).filePath(QStringLiteral("steps.json"));
    QFile out(file);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(text.toUtf8());
    return file;
}

// Starts without a quit time, so the run lasts as long as its steps do, and Finish kills it after
// timeoutMs. The check is an EXPECT because googletest's ASSERT macros cannot be used in a
// function that returns a value.
TProgramRun ProgramTest::Drive(const QString &steps, const QStringList &arguments, int timeoutMs)
{
    const QString file = WriteSteps(steps);
    const std::unique_ptr<QProcess> program = Start(-1, QStringList{QStringLiteral("--drive"), file} + arguments);
    EXPECT_TRUE(program->waitForStarted());
    return Finish(*program, timeoutMs);
}

// Appends to output, which the caller passes again on the next call: text that came along with an
// earlier wait is then found at once, and text split over two reads still matches. Returns false
// when the process has ended or the time is up without the text.
bool ProgramTest::WaitForOutput(QProcess &process, const QString &text, QString &output, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (!output.contains(text)) {
        if (process.state() == QProcess::NotRunning || waited.elapsed() > timeoutMs)
            return false;
        // At least 1 ms, because time passes between the check above and this subtraction, and a
        // negative wait such as -1 means no limit to QProcess.
        process.waitForReadyRead(int(qMax<qint64>(1, timeoutMs - waited.elapsed())));
        output += QString::fromUtf8(process.readAllStandardOutput());
    }
    return true;
}

// Returns the whole log, or an empty string when there is none yet. Runs in one folder can add to
// the same log, so a test interested in a single run notes the size before it and reads from
// there.
QString ProgramTest::Log(const QString &dir) const
{
    QFile file(QDir(dir.isEmpty() ? DataDir() : dir).filePath(QStringLiteral("Logs/velmora.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Opens the SQLite file the program keeps in the data folder, so rows written here are seen by the
// next run and a run's results can be queried after it.
std::unique_ptr<TDbConnection> ProgramTest::OpenDatabase() const
{
    TDbConnectionSettings settings;
    settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
    settings.SqliteFile = QDir(DataDir()).filePath(QStringLiteral("Data/Velmora.db"));
    auto connection = std::make_unique<TDbConnection>();
    connection->Open(settings);
    return connection;
}

// Inserts three couriers with precedence 1 to 3 in the order listed. SF is present but disabled,
// ZTO and YTO are enabled. The template code and name repeat those of the courier, since :code and
// :name each stand twice in the statement.
void ProgramTest::SeedCouriers(TDbConnection &db)
{
    TAqApi q(db);
    int place = 0;
    for (const auto &[code, name, shortName, enabled] :
         {std::tuple{"SF", "顺丰速运", "顺丰", 0}, std::tuple{"ZTO", "中通快递", "中通", 1}, std::tuple{"YTO", "圆通速递", "圆通", 1}}) {
        q.SetSql(QStringLiteral("insert into top_logistics_company (top_company_id,top_company_code,top_company_name,"
                                "top_company_short_name,top_template_code,top_template_name,top_company_enabled,"
                                "top_company_precedence,top_judge_mode,top_exts) values ('',:code,:name,:short,:code,:name,"
                                ":enabled,:place,'BaoPiao','')"))
            .Bind(":code", QString::fromUtf8(code))
            .Bind(":name", QString::fromUtf8(name))
            .Bind(":short", QString::fromUtf8(shortName))
            .Bind(":enabled", enabled)
            .Bind(":place", ++place)
            .ExecSql();
    }
}

// Inserts what the offline orders refer to: the shop nick that ParcelOrder and OfflineOrderSteps
// use, and the courier code and name that ParcelWaybillNumbers writes into the trades. A change to
// one of these texts has to be made in all of them.
void ProgramTest::SeedOfflineWaybillShop(TDbConnection &db)
{
    TAqApi(db)
        .SetSql(QStringLiteral("INSERT INTO top_shop (top_shop_kind,top_seller_nick,top_shop_name,top_seller_name) "
                               "VALUES ('NoShop',:nick,:name,:seller)"))
        .Bind(QStringLiteral(":nick"), QStringLiteral("线下店"))
        .Bind(QStringLiteral(":name"), QStringLiteral("维摩拉门店"))
        .Bind(QStringLiteral(":seller"), QStringLiteral("王发货"))
        .ExecSql();
    TAqApi(db)
        .SetSql(QStringLiteral("INSERT INTO top_logistics_company (top_company_id,top_company_code,top_company_name,"
                               "top_template_code,top_template_name,top_company_enabled,top_company_precedence) "
                               "VALUES ('101','YTO',:company,'PuTongDan',:name,1,1)"))
        .Bind(QStringLiteral(":company"), QStringLiteral("圆通速递"))
        .Bind(QStringLiteral(":name"), QStringLiteral("圆通普通面单"))
        .ExecSql();
}

// Inserts one offline trade with the given number of order lines, all in the given group. Name,
// address and payment are the same for each trade, so trades differ in their id, group, phone and
// goods. A call with tid "S1" and two lines creates S1-1 and S1-2, a scarf and gloves.
void ProgramTest::ParcelOrder(TDbConnection &db, const QString &tid, qint64 group, int lines, const char *phone)
{
    TTradeRecord row;
    row.Tid = row.SourceTid = tid;
    row.XuHao = group;
    row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
    row.ShopKind = QStringLiteral("NoShop");
    row.SellerNick = QStringLiteral("线下店");
    row.BuyerNick = QStringLiteral("买家甲");
    row.Type = QStringLiteral("fixed");
    row.Payment = Currency::Parse("90");
    row.Created = TDateTime::Parse("2026-12-01 10:00:00");
    const TPrivacyValues r = TPrivacyValues::Create(QStringLiteral("张三"), phone, "", QStringLiteral("浙江省杭州市文三路1号"));
    TTradeApi(&db).Insert(row, r, r, r);
    for (int i = 1; i <= lines; ++i) {
        TOrderLineRecord line;
        line.Tid = tid;
        line.Oid = tid + QStringLiteral("-%1").arg(i);
        line.XuHao = group;
        line.Status = row.Status;
        // Goods each line's own, to tell on a waybill whose goods it carries.
        static const QHash<QString, QString> titles{{QStringLiteral("M1-1"), QStringLiteral("连衣裙")},
                                                    {QStringLiteral("M2-1"), QStringLiteral("羊毛袜")},
                                                    {QStringLiteral("S1-1"), QStringLiteral("丝巾")},
                                                    {QStringLiteral("S1-2"), QStringLiteral("手套")}};
        // A line missing from the table gets the same title as M1-1, so a test that tells waybills
        // apart by their goods has to use the listed numbers.
        line.Title = titles.value(line.Oid, QStringLiteral("连衣裙"));
        line.Num = 1;
        TOrderApi(&db).Insert(line);
    }
}

// Asks the database each time, so a test sees the group a trade is in now, not the one it was
// seeded with. An unknown tid gives an empty string.
QString ProgramTest::ParcelGroupOf(TDbConnection &db, const QString &tid)
{
    TAqApi q(db);
    q.SetSql(QStringLiteral("SELECT top_xuhao FROM top_trade WHERE top_tid = :tid")).Bind(":tid", tid).Open();
    return q.Eof() ? QString() : q.Data().Field(0).AsString();
}

// Derives the number from the trade's current group: trades in group 7 all get "YT7" and so share
// one waybill. It therefore belongs after any step that changes the groups.
void ProgramTest::ParcelWaybillNumbers(TDbConnection &db, const QStringList &tids)
{
    for (const QString &tid : tids)
        TAqApi(db)
            .SetSql(QStringLiteral("UPDATE top_trade SET top_company_code = 'YTO', top_company_name = :company, "
                                   "top_out_sid = :sid WHERE top_tid = :tid"))
            .Bind(QStringLiteral(":company"), QStringLiteral("圆通速递"))
            .Bind(QStringLiteral(":sid"), QStringLiteral("YT") + ParcelGroupOf(db, tid))
            .Bind(QStringLiteral(":tid"), tid)
            .ExecSql();
}

// Inserts one shop under the simulator's seller nick and count trades waiting to be sent, each in
// a group of its own with a single order line. All lines carry the same goods, so the groups are
// told apart by trade id, buyer, receiver name, phone and house number.
void ProgramTest::SeedTaobaoGroups(TDbConnection &db, int count)
{
    TAqApi q(db);
    q.SetSql(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name,top_seller_name,top_seller_mobile,"
                            "top_seller_state,top_seller_city,top_seller_district,top_seller_address) "
                            "values ('Top',:nick,:nick,'王店长','13900001111','浙江省','杭州市','西湖区','文三路 1 号')"))
        .Bind(":nick", QString::fromUtf8(SimTaobao::Nick))
        .ExecSql();
    TTradeApi trades(&db);
    for (int g = 1; g <= count; ++g) {
        TTradeRecord row;
        row.Tid = row.SourceTid = QStringLiteral("39%1").arg(g, 6, 10, QChar(u'0'));
        row.XuHao = g;
        row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
        row.ShopKind = QStringLiteral("Top");
        row.SellerNick = QString::fromUtf8(SimTaobao::Nick);
        row.BuyerNick = QStringLiteral("买家%1").arg(g);
        row.ReceiverState = QStringLiteral("浙江省");
        row.ReceiverCity = QStringLiteral("杭州市");
        row.ReceiverDistrict = QStringLiteral("余杭区");
        const TPrivacyValues receiver = TPrivacyValues::Create(QStringLiteral("张三%1").arg(g), QStringLiteral("138%1").arg(g, 8, 10, QChar(u'0')),
                                                               QString(), QStringLiteral("文一西路 %1 号").arg(g));
        trades.Insert(row, receiver, receiver, receiver);
        // The same query object served the shop and the previous groups, so ClearParams drops the
        // values bound before.
        q.SetSql(QStringLiteral("insert into top_order (top_xuhao,top_tid,top_oid,top_num_iid,top_num,top_title,top_status) values "
                                "(:g,:tid,:oid,'1001',1,'保温杯','WAIT_SELLER_SEND_GOODS')"))
            .ClearParams()
            .Bind(":g", g)
            .Bind(":tid", row.Tid)
            .Bind(":oid", row.Tid + QStringLiteral("1"))
            .ExecSql();
    }
}

void ProgramTest::SeedCainiaoTemplate(TDbConnection &db, const TCainiaoTemplate &tpl) const
{
    TAqApi(db)
        .SetSql(QStringLiteral("insert into top_logistics_company (top_company_id,top_company_code,top_company_name,top_template_code,"
                               "top_template_name,top_company_enabled,top_company_precedence,top_exts) "
                               "values (:id,:company,:companyName,:code,:name,1,1,:exts)"))
        .Bind(":id", tpl.companyId)
        .Bind(":company", tpl.companyCode)
        .Bind(":companyName", tpl.companyName)
        .Bind(":code", tpl.code)
        .Bind(":name", tpl.name)
        .Bind(":exts", tpl.exts)
        .ExecSql();
    TIniFile ini(QDir(DataDir()).filePath(QStringLiteral("setup.ini")));
    ini.WriteString(tpl.code, QStringLiteral("AssignPrinter"), qEnvironmentVariable("VELMORA_TEST_PRINTER"));
}

// Builds settings to be passed to WriteSettings as extra. The port's owner is named as this test
// executable, because a print client played by the test listens from the test's own process. With
// lookedFor the same name is also given as the client's process.
TJson ProgramTest::CainiaoPrintClient(quint16 port, bool lookedFor)
{
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    TJson cainiao = TJson::Object();
    cainiao.Add(QStringLiteral("WSPort"), QString::number(port));
    cainiao.Add(QStringLiteral("PortOwners"), self);
    if (lookedFor)
        cainiao.Add(QStringLiteral("Process"), self);
    TJson settings = TJson::Object();
    settings.ForcePath(QStringLiteral("Waybill")).ForcePath(QStringLiteral("Config")).Add(QStringLiteral("Cainiao"), std::move(cainiao));
    return settings;
}

// Returns a complete step array, brackets included. With goFile the driver stops after ticking
// until that file exists, for up to four minutes, which lets the test change something between the
// tick and the shipping. The picture, if wanted, is taken after that wait and before the click.
QString ProgramTest::BatchShipSteps(const QStringList &tids, const QString &goFile, const QString &picture)
{
    QString wait = goFile.isEmpty() ? QString() : QStringLiteral(R"({"do":"wait","file":"%1","timeoutMs":240000},)").arg(goFile);
    if (!picture.isEmpty())
        wait += QStringLiteral(R"({"do":"screenshot","file":"%1"},)").arg(picture);
    // The ids are joined by "," including the quotes, and the template supplies the outermost
    // pair: A and B become ["A","B"].
    return QStringLiteral(R"([
        {"do":"listed"},
        {"do":"tab","index":1},
        {"do":"tick","widget":"YiBatchTradeShowDbg","column":"top_tid","values":["%1"]},
        %2
        {"do":"click","widget":"StartBatchFahuo_btn"}
    ])")
        .arg(tids.join(QStringLiteral("\",\"")), wait);
}

// Chooses the queue for waybills only and turns their preview off. A test that prints packing
// lists too has to set the printer in PrintTopOrderInvoice itself. Call it before
// PrintPaperWaybills, which does not set the printer.
void ProgramTest::UsePrintQueue(const TPrintQueue &queue)
{
    TIniFile ini(QDir(DataDir()).filePath(QStringLiteral("setup.ini")));
    ini.WriteBool(QStringLiteral("PrintTopLogisticsCompany"), QStringLiteral("PrintNotPreview"), true);
    ini.WriteString(QStringLiteral("PrintTopLogisticsCompany"), QStringLiteral("PrinterName"), queue.printer);
}

// Prints the ticked trades, or all of them when tids is empty, and returns the text of the job
// page by page. The marker must be text that the job contains. Unless exactly one new job is found
// the result is empty and barcodes is left as it was.
QStringList ProgramTest::PrintPaperWaybills(const TPrintQueue &queue, const QString &marker, QSet<QString> &barcodes,
                                            const QStringList &tids)
{
    // Has to be listed before the program runs, since a job counts as new only if its name is
    // missing here.
    const QStringList before = QDir(queue.spool).entryList({QStringLiteral("d*")}, QDir::Files);
    const QString tick = tids.isEmpty() ? QStringLiteral(R"({"do":"command","name":"miXuanZhongAll"})")
                                        : QStringLiteral(R"({"do":"tick","widget":"WeiTradeShowDbg","column":"top_tid","values":["%1"]})")
                                              .arg(tids.join(QStringLiteral("\",\"")));
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"listed"},
        %1,
        {"do":"command","name":"sbPrintOrders","async":true},
        {"do":"wait","widget":"PuTong_btn","enabled":true},
        {"do":"click","widget":"PuTong_btn"}
    ])")
                                      .arg(tick));
    EXPECT_TRUE(run.finished) << Log().right(6000).toStdString();
    EXPECT_EQ(run.exitCode, 0) << Log().right(6000).toStdString();
    const QStringList jobs = SpooledJobs(queue.spool, before, marker, 1);
    EXPECT_EQ(jobs.size(), 1) << run.standardOutput.toStdString() << Log().right(6000).toStdString();
    QStringList pages;
    if (jobs.size() != 1)
        return pages;
    // The job reached the printer too.
    const QString pdf = SpooledOutput(queue.folder, jobs.first());
    EXPECT_FALSE(pdf.isEmpty());
    barcodes = pdf.isEmpty() ? QSet<QString>() : PrintedBarcodes(pdf);
    for (int page = 1, count = SpooledPages(jobs.first()); page <= count; ++page)
        pages << SpooledText(jobs.first(), page);
    return pages;
}

// The values are given by position, so their order must match the fields of TPrintQueue. An unset
// variable leaves its field empty, and the printing test checks Ready() before using the queue.
ProgramTest::TPrintQueue ProgramTest::PrintQueue()
{
    return {qEnvironmentVariable("VELMORA_TEST_PRINTER"), qEnvironmentVariable("VELMORA_TEST_PRINT_OUT"),
            qEnvironmentVariable("VELMORA_TEST_PRINT_SPOOL")};
}

// Returns only the standard output. A tool that is missing, or fails before printing anything,
// gives an empty string, which SpooledOutput takes as a sign that a file cannot be read yet.
QString ProgramTest::PrintTool(const QString &tool, const QStringList &arguments)
{
    QProcess p;
    p.start(tool, arguments);
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Compares bare file names with before but returns full paths, ordered by name. After two minutes
// it returns whatever it has, so the caller must check the size, and a single pass may also find
// more than count. SpooledText normalizes the text, so the marker has to be in that form too.
QStringList ProgramTest::SpooledJobs(const QString &spool, const QStringList &before, const QString &marker, int count)
{
    // A job's document is readable once it is whole: look again until count of them hold the marker.
    QStringList found;
    const QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired()) {
        // Each pass looks at the whole spool again, so without this a job found earlier would be
        // listed twice.
        found.clear();
        for (const QString &name : QDir(spool).entryList({QStringLiteral("d*")}, QDir::Files, QDir::Name))
            if (!before.contains(name) && SpooledText(QDir(spool).filePath(name)).contains(marker))
                found << QDir(spool).filePath(name);
        if (found.size() >= count)
            break;
        QThread::msleep(200);
    }
    return found;
}

// Extracts a single page, counted from 1, or the whole document when page is 0. The KC
// normalization folds compatibility characters that PDF text may contain, such as full-width
// letters or CJK radicals, into the ordinary ones, so that a plain contains() finds them.
QString ProgramTest::SpooledText(const QString &job, int page)
{
    QStringList arguments{QStringLiteral("-layout")};
    if (page > 0)
        arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    arguments << job << QStringLiteral("-");
    return PrintTool(QStringLiteral("pdftotext"), arguments).normalized(QString::NormalizationForm_KC);
}

// Takes the number from pdfinfo's line, so "Pages:          3" gives 3. Without such a line the
// result is 0, and PrintPaperWaybills then returns no pages.
int ProgramTest::SpooledPages(const QString &job)
{
    for (const QString &line : PrintTool(QStringLiteral("pdfinfo"), {job}).split(u'\n'))
        if (line.startsWith(QStringLiteral("Pages:")))
            return line.mid(6).trimmed().toInt();
    return 0;
}

// Polls for up to two minutes, as the PDF appears some time after the job was taken, and returns
// an empty string if it does not come.
QString ProgramTest::SpooledOutput(const QString &folder, const QString &job)
{
    // cups-pdf writes job 12 ("d00012-001" in the spool) as "…-job_12.pdf".
    const int number = QFileInfo(job).fileName().mid(1, 5).toInt();
    // The hyphen belongs to the suffix and keeps job 2 from matching a file that ends in
    // "-job_12.pdf".
    const QString suffix = QStringLiteral("-job_%1.pdf").arg(number);
    const QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired()) {
        // The name alone is not enough: a file still being written may already be there, so it
        // counts only once pdfinfo can report on it.
        for (const QString &name : QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files))
            if (name.endsWith(suffix) && !PrintTool(QStringLiteral("pdfinfo"), {QDir(folder).filePath(name)}).isEmpty())
                return QDir(folder).filePath(name);
        QThread::msleep(200);
    }
    return QString();
}

