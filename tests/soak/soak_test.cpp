// The multi-PC soak of the download, on one PostgreSQL against vendor-sim's Taobao shop.
//
// Both forms answer a tenth of the list and fetch calls with a gateway fault (HTTP 502), so the pages
// asked again stay covered.
//
// The short form runs with the test suite, in this process: three PCs (each its own order poller, console
// and settings) download one shop by the program's road. The first leader stalls in the middle of its
// download; the second PC finds it silent for 95 s and takes over, and stalls in its turn; the third takes
// over and finishes. The stalled ones then go on and must stop at once. Every order must be stored once
// with its lines, and every order appears while the PC storing it holds the lead.
//
// The long form runs by hand (tests/soak/run-soak): four copies of build/bin/velmora, each a PC of its own
// (its own public address), signed in by themselves, downloading as the program does after the sign-in.
// The leader is killed (SIGKILL) in the middle of its download, or in a second run stopped (SIGSTOP) for
// 95 s and then resumed. It checks that every order is stored once with all its lines, that only the leader
// of the moment stores, that the lead passes only from a silent holder (one leader at any instant), and how
// long the others took to take the lead over.
#include "orders/pipeline/download/download_console.h"
#include "orders/pipeline/download/incremental_download.h"

#include "data/db_test.h"
#include "data/query/aq_api.h"
#include "data/schema/sql_api.h"
#include "pipeline_test_support.h"
#include "platform/helpers/ini_file.h"
#include "platform/helpers/local_settings.h"
#include "support/test_env.h"
#include "tasks/order_poller.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/upgrade_methods.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <iostream>
#include <map>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>

namespace {

const QString Stored = QStringLiteral("----------下载成功");
const QString Summary = QStringLiteral("[订单下载] 共成功下载 【");
const QString GaveUp = QStringLiteral("负责摘取订单，放弃拉取");

int EnvInt(const char *name, int def)
{
    bool ok = false;
    const int value = qEnvironmentVariable(name).toInt(&ok);
    return ok ? value : def;
}

// A tenth of the shop's list and fetch calls fail at the gateway.
void InjectGatewayFaults(TVendorSim &sim)
{
    TSimFault fault;
    fault.httpStatus = 502;
    fault.percent = 10;
    for (const char *method : {"TaobaoTradesSoldGet", "TaobaoJdpTbTradeListGetByTids"})
        sim.SetFault(QString::fromLatin1(method), fault);
}

// ---------------------------------------------------------------------------------------------------------
// The short form: three PCs in this process.

struct TPc {
    QString id;
    std::unique_ptr<TIniFile> ini;
    std::unique_ptr<TLocalSettings> settings;
    std::unique_ptr<TOrderPoller> poller;
    std::unique_ptr<TDownloadConsole> console;
    int stored = 0;
    int stallAfter = -1;     // stored orders after which this PC stalls (once)
    std::function<void()> stall;
    int notLeading = 0;      // orders that appeared while another PC held the lead
};

class SoakTest : public DbTestBase {
protected:
    void SetUp() override
    {
        OpenBackend(TTestBackend::Postgres);
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        ASSERT_TRUE(FDir.isValid());
    }
    void TearDown() override
    {
        FPcs.clear();
        FShop.Stop();
        DrainWorkers();
        DbTestBase::TearDown();
    }

    TPc &AddPc(int n)
    {
        auto pc = std::make_unique<TPc>();
        TPc &p = *pc;
        p.id = TOrderPoller::MakeClientId(QStringLiteral("velmora"), QStringLiteral("60.0.0.%1").arg(n),
                                          QStringLiteral("192.168.1.%1").arg(10 + n), 1000 + n);
        const QString dir = FDir.filePath(QStringLiteral("pc%1").arg(n));
        QDir().mkpath(dir);
        p.ini = std::make_unique<TIniFile>(dir + QStringLiteral("/setup.ini"));
        p.ini->WriteString(QStringLiteral("Velmora"), QStringLiteral("TongBuSellerFlagFilter"), QStringLiteral("0,1,2,3,4,5"));
        p.settings = std::make_unique<TLocalSettings>(dir + QStringLiteral("/config.settings"));
        p.settings->SetByPath(QStringLiteral("Trade.Poller.CaptureInvoice"), TJson(false));
        p.poller = std::make_unique<TOrderPoller>(QStringList{QStringLiteral("velmora")});
        p.poller->SetLocalClientId(p.id);
        p.poller->SetDialect(TDbDialect::Postgres);
        p.poller->SetServerClock([this] { return FNow.load(); });
        p.poller->SetHeartbeatIntervalMs(0);
        TOrderPoller *poller = p.poller.get();
        p.console = std::make_unique<TDownloadConsole>(
            Dm(),
            [this, poller](TDownloadRun &run) -> std::unique_ptr<IShopDownloader> {
                auto download = std::make_unique<TIncrementalDownload>(run, [this, poller] { poller->UpdatePoller(&Dm()); }, &Db());
                download->SetRetryPauseMs(20);
                return download;
            },
            poller, p.ini.get(), p.settings.get());
        TDownloadConsole::TViewHooks hooks;
        hooks.LogAppended = [this, &p](const QString &line) {
            if (!line.endsWith(Stored))
                return;
            if (Dm().QueryValue(QStringLiteral("select val from top_attrs where src_key='active_client'")).toString() != p.id)
                ++p.notLeading;
            if (++p.stored == p.stallAfter && p.stall)
                p.stall();
        };
        p.console->SetViewHooks(hooks);
        FPcs.push_back(std::move(pc));
        return p;
    }
    void Run(TPc &pc)
    {
        pc.console->PickerChanged(TDateTime::Parse(QStringLiteral("2026-12-09 00:00:00")), TDateTime::Parse(FShop.LastModified()));
        pc.console->LoadShopList();
        pc.console->SelectShop(pc.console->FindShop(QStringLiteral("一键下载所有淘宝店铺")));
        pc.console->Start();
        DrainWorkers();
    }
    static int NewOrders(const TPc &pc)
    {
        const QString hint = pc.poller->LastHint();
        const QString head = QStringLiteral("本次同步订单共下载新订单 ");
        const qsizetype at = hint.indexOf(head);
        return at < 0 ? -1 : hint.mid(at + head.size()).section(u'条', 0, 0).toInt();
    }

    QTemporaryDir FDir;
    std::atomic<qint64> FNow{1'800'000'000};
    TSimTaobaoShop FShop;
    std::vector<std::unique_ptr<TPc>> FPcs;
};

TEST_F(SoakTest, ThreePcsStoreEveryOrderOnceWhileOnlyTheLeaderStores)
{
    QElapsedTimer elapsed;
    elapsed.start();
    FShop.Start(EnvInt("VELMORA_SOAK_SHORT_ORDERS", 3000));
    Dm().ExecuteSQL(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name) values ('Top',:n,:n)"),
                    TIsolationLevel::ilUnspecified, {{QStringLiteral(":n"), FShop.shop->GetPlatformAccount()}});
    QStringList paid;
    FShop.sim.WithState([&](TSimState &state) { paid = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS")); });
    ASSERT_GT(paid.size(), 600);
    InjectGatewayFaults(FShop.sim);

    TPc &first = AddPc(1);
    TPc &second = AddPc(2);
    TPc &third = AddPc(3);
    bool refused = false;
    // The first leader goes silent after its first page; 95 s later the second PC starts and takes over.
    first.stallAfter = 100;  // the end of its first page
    first.stall = [&] {
        FNow += 95;
        Run(second);
    };
    // The second goes silent in its turn; while it still beats the third is refused, then it takes over.
    second.stallAfter = 100;  // the end of its first page of new orders
    second.stall = [&] {
        refused = !third.poller->TryStartPoller(&Dm());
        FNow += 95;
        Run(third);
    };
    Run(first);

    EXPECT_TRUE(refused) << "no take-over while the leader beats";
    EXPECT_TRUE(third.console->RunLog().contains(QStringLiteral("任务完成"))) << third.console->ErrorLog().toStdString();
    // They go on once the third has finished: the line names the holder of that moment (nobody, here).
    for (TPc *stalled : {&first, &second}) {
        const QString line = QStringLiteral("当前正在由 %1 负责摘取订单，放弃拉取").arg(stalled->poller->ActiveClientId());
        EXPECT_NE(stalled->poller->ActiveClientId(), stalled->id);
        EXPECT_TRUE(stalled->console->RunLog().contains(line)) << stalled->id.toStdString();
        EXPECT_FALSE(stalled->console->RunLog().contains(QStringLiteral("任务完成"))) << stalled->id.toStdString();
        EXPECT_EQ(stalled->console->LastRunStatus(), line);
    }
    EXPECT_EQ(first.stored, 100) << "no page after the stall";
    EXPECT_EQ(second.stored, 100);
    for (const auto &pc : FPcs)
        EXPECT_EQ(pc->notLeading, 0) << pc->id.toStdString() << " stored while another PC led";

    // Each order once, with its lines; the three counts of new orders add up to the shop's.
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("select count(*) from top_trade")).toInt(), paid.size());
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("select count(distinct top_tid) from top_trade")).toInt(), paid.size());
    QHash<QString, int> lines;
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("select top_tid, count(*) n from top_order group by top_tid"));
        q.Open();
        for (; !q.Eof(); q.Next())
            lines.insert(q.FieldByName(QStringLiteral("top_tid")).AsString(), q.FieldByName(QStringLiteral("n")).AsInteger());
    }
    int wrongLines = 0;
    FShop.sim.WithState([&](TSimState &state) {
        for (const QString &tid : paid)
            wrongLines += lines.value(tid) == TSimTaobaoOrders::Trade(state, tid)["orders"]["order"].Count() ? 0 : 1;
    });
    EXPECT_EQ(wrongLines, 0);
    EXPECT_EQ(NewOrders(third), paid.size() - 200) << third.poller->LastHint().toStdString();
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("select val from top_attrs where src_key='active_client'")).toString(), QString())
        << "the lead released";

    // The first PC, started again, finds nothing new.
    FNow += 10;
    first.stallAfter = -1;
    Run(first);
    EXPECT_TRUE(first.console->RunLog().contains(QStringLiteral("任务完成")));
    EXPECT_EQ(NewOrders(first), 0) << first.poller->LastHint().toStdString();
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("select count(*) from top_trade")).toInt(), paid.size());
    const int faults = FShop.sim.InjectedFaults();
    EXPECT_GT(faults, 0) << "the gateway faulted on a tenth of the pages";
    std::cout << "soak (short): " << paid.size() << " orders, three PCs, " << faults << " gateway faults, "
              << elapsed.elapsed() << " ms" << std::endl;
}

// ---------------------------------------------------------------------------------------------------------
// The long form: copies of the program.

enum class TUpset { Kill, Stop };

// One PC: its data folder and the copy of the program running there now.
struct TProgramPc {
    int n = 0;
    QString dir;
    std::unique_ptr<QProcess> process;
    int starts = 0;
    qint64 logAtStart = 0;   // size of its log when the running copy started
    qint64 nextStartMs = 0;  // not started again before
    bool down = false;       // killed and not to be started again yet
    bool frozen = false;     // stopped with SIGSTOP
    bool ending = false;     // asked to close
    QString app;             // PostgreSQL application name of the running copy

    QString LogPath() const { return dir + QStringLiteral("/Logs/velmora.log"); }
    QByteArray LogBytes() const
    {
        QFile file(LogPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The log from a byte offset on (from its start when it was rotated meanwhile).
    QString LogFrom(qint64 offset) const
    {
        const QByteArray bytes = LogBytes();
        return QString::fromUtf8(bytes.size() >= offset ? bytes.mid(offset) : bytes);
    }
    QString LogSinceStart() const { return LogFrom(logAtStart); }
    // Both pulls after the sign-in are over (a copy refused the lead in the first pull tries the second).
    bool PullsOver() const { return LogSinceStart().count(Summary) >= 2; }
    bool Running() const { return process && process->state() != QProcess::NotRunning; }
    qint64 Pid() const { return Running() ? process->processId() : 0; }
};

qint64 Ms()
{
    return QDateTime::currentMSecsSinceEpoch();
}

class SoakProgram : public DbTestBase {
protected:
    static constexpr int Pcs = 4;

    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("VELMORA_SOAK_PROGRAM"))
            GTEST_SKIP() << "the long soak runs by hand: tests/soak/run-soak";
        OpenBackend(TTestBackend::Postgres);
        if (IsSkipped())
            return;
        ASSERT_TRUE(QFile::exists(BuildDir() + QStringLiteral("/bin/velmora")));
        UpgradeTo(Db(), ShippedDocument());
        Exec(QStringLiteral("insert into top_shop (top_shop_kind,top_seller_nick,top_shop_name) values ('Top','%1','%1')")
                 .arg(QString::fromUtf8(SimTaobao::Nick)));
        // What the copies do, as the server sees it: each new order row with the copy that wrote it, and
        // each change of the leader row's holder with the heartbeat it replaced. In a schema of their own:
        // the program's schema upgrade drops the tables of its schema that it does not know.
        Exec(QStringLiteral("create schema soak"));
        Exec(QStringLiteral("create table soak.store (tid varchar(64), app text, at double precision)"));
        Exec(QStringLiteral("create function soak.store_fn() returns trigger language plpgsql as $$ begin "
                            "insert into soak.store values (new.top_tid, current_setting('application_name'), "
                            "extract(epoch from clock_timestamp())); return null; end $$"));
        Exec(QStringLiteral("create trigger soak_store after insert on top_trade for each row execute function soak.store_fn()"));
        Exec(QStringLiteral("create table soak.lead (val text, app text, at double precision, beat bigint, claimed bigint)"));
        Exec(QStringLiteral("create function soak.lead_fn() returns trigger language plpgsql as $$ begin "
                            "if new.src_key = 'active_client' and (tg_op = 'INSERT' or old.val is distinct from new.val) then "
                            "insert into soak.lead values (new.val, current_setting('application_name'), "
                            "extract(epoch from clock_timestamp()), case when tg_op = 'INSERT' then null else old.type_id end, "
                            "new.type_id); end if; return null; end $$"));
        Exec(QStringLiteral("create trigger soak_lead after insert or update on top_attrs for each row execute function soak.lead_fn()"));

        AddUpgradeMethods(FSim);
        // Each copy's gateway domain names its PC ("core-v4.pc2.velmora.test"): its public address is the PC's.
        FSim.ReplaceMethod(QStringLiteral("core-v4"), QStringLiteral("VlmUserWanIp"), TSimAuth::Session, [](TSimContext &context) {
            const QString pc = context.request.host.section(u'.', 1, 1);
            return SimOk(TJson(QStringLiteral("60.0.0.") + pc.mid(2)));
        });
        FPort = FSim.Start();
        ASSERT_NE(FPort, 0);
        InjectGatewayFaults(FSim);
        const int total = EnvInt("VELMORA_SOAK_ORDERS", 10000);
        // Created 7 s apart: the shop's orders began half an hour before the span they take up, and the pull
        // after the sign-in goes back as many whole days as that needs (one for 10,000 orders).
        const qint64 span = qint64(total) * TSimTaobaoOrders::CreatedStepSeconds + 1800;
        FPullDays = int(span / 86400) + 1;
        const QString start = QDateTime::currentDateTime().addSecs(-span).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        FSim.WithState([&](TSimState &state) {
            TSimTaobaoOrders::Configure(state, total, 23, 0);
            state.data.ForcePath(QStringLiteral("taobao")).ForcePath(QStringLiteral("shops")).ForcePath(QStringLiteral("501"))
                .ForcePath(QStringLiteral("orders")).Set("start", start);
            FPaid = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS"));
            FExpected = FPaid + TSimTaobaoOrders::Tids(state, QStringLiteral("TRADE_CLOSED"));
            for (const QString &tid : FExpected)
                FLines.insert(tid, TSimTaobaoOrders::Trade(state, tid)["orders"]["order"].Count());
        });
        FTotal = total;
        ASSERT_TRUE(FDir.isValid());
        for (int n = 1; n <= Pcs; ++n)
            FPcs.push_back(MakePc(n));
    }
    void TearDown() override
    {
        for (TProgramPc &pc : FPcs) {
            if (pc.Running()) {
                if (pc.frozen)
                    ::kill(pid_t(pc.Pid()), SIGCONT);
                pc.process->kill();
                pc.process->waitForFinished(10000);
            }
        }
        FSim.Stop();
        DbTestBase::TearDown();
    }

    TProgramPc MakePc(int n)
    {
        TProgramPc pc;
        pc.n = n;
        pc.dir = FDir.filePath(QStringLiteral("pc%1").arg(n));
        QDir().mkpath(pc.dir);
        const QString domain = QStringLiteral("pc%1.velmora.test").arg(n);
        TJson settings = TJson::Parse(QByteArray(R"({"Trade":{"Push":{"Top":{"Accept":true}}}})"));
        if (FPullDays > 1)
            settings.ForcePath(QStringLiteral("Trade")).ForcePath(QStringLiteral("Push")).Set("PullRange", TJson(FPullDays));
        TJson &gateway = settings.ForcePath(QStringLiteral("Gateway"));
        gateway = TJson::Object();
        gateway.Add(QStringLiteral("Scheme"), QStringLiteral("http"));
        gateway.Add(QStringLiteral("Domain"), domain);
        gateway.Add(QStringLiteral("SecondDomain"), QStringLiteral("second.") + domain);
        gateway.Add(QStringLiteral("ConnectTo"), QStringLiteral("127.0.0.1:%1").arg(FPort));
        gateway.Add(QStringLiteral("CaptchaUrl"), QStringLiteral("http://127.0.0.1:%1/captcha").arg(FPort));
        gateway.Add(QStringLiteral("AuditDomain"), QStringLiteral("ych.") + domain);
        QFile file(pc.dir + QStringLiteral("/config.settings"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(settings.ToUtf8());
        file.close();
        // The remembered seller signs in by itself; the database is the shared PostgreSQL one.
        const QString iniPath = pc.dir + QStringLiteral("/setup.ini");
        TIniFile ini(iniPath);
        ini.WriteString(QStringLiteral("UserInfo"), QStringLiteral("LoginLastUid"), QStringLiteral("velmora"));
        ini.WriteString(QStringLiteral("UserInfo"), QStringLiteral("LoginUidList"), QStringLiteral("velmora#velmora:staff"));
        ini.WriteBool(QStringLiteral("UserInfo"), QStringLiteral("AutoLogin"), true);
        ini.WriteString(QStringLiteral("UserInfo"), QStringLiteral("LoginPk"), QStringLiteral("NjlGNEZBMkUzRDdGNUFEMTkzNEQ4RDBFNUYyOTcyNUE="));
        ini.WriteString(QStringLiteral("Velmora"), QStringLiteral("TongBuSellerFlagFilter"), QStringLiteral("0,1,2,3,4,5"));
        WriteSqlServerSettings(Settings(), iniPath);
        return pc;
    }

    void StartCopy(TProgramPc &pc)
    {
        pc.logAtStart = QFileInfo(pc.LogPath()).size();
        pc.app = QStringLiteral("soak-pc%1-%2").arg(pc.n).arg(++pc.starts);
        pc.ending = false;
        pc.process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("VELMORA_DATA_DIR"));
        env.insert(QStringLiteral("PGAPPNAME"), pc.app);
        const QString broker = env.value(QStringLiteral("VELMORA_TEST_MQTT"));
        if (broker.lastIndexOf(u':') > 0) {
            env.insert(QStringLiteral("VELMORA_PUSHHOST"), broker.left(broker.lastIndexOf(u':')));
            env.insert(QStringLiteral("VELMORA_PUSHPORT"), broker.mid(broker.lastIndexOf(u':') + 1));
            env.insert(QStringLiteral("VELMORA_PUSHTLS"), QStringLiteral("0"));
        }
        pc.process->setProcessEnvironment(env);
        pc.process->setStandardOutputFile(pc.dir + QStringLiteral("/stdout.txt"), QIODevice::Append);
        pc.process->setStandardErrorFile(pc.dir + QStringLiteral("/stderr.txt"), QIODevice::Append);
        // A copy does not outlive the soak.
        pc.process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        pc.process->start(BuildDir() + QStringLiteral("/bin/velmora"), {QStringLiteral("--data-dir"), pc.dir, QStringLiteral("-NoEnvCheck")});
        EXPECT_TRUE(pc.process->waitForStarted(30000)) << pc.app.toStdString();
        std::cout << "soak: start " << pc.app.toStdString() << " pid " << pc.process->processId() << std::endl;
    }
    // Ends a copy the way a user closes the program.
    void EndCopy(TProgramPc &pc)
    {
        if (!pc.Running())
            return;
        pc.process->terminate();
        // A copy waiting for the lead ends once its wait (60 s at most) is over.
        if (!pc.process->waitForFinished(90000)) {
            ADD_FAILURE() << pc.app.toStdString() << " did not end:\n" << pc.LogSinceStart().right(3000).toStdString();
            pc.process->kill();
            pc.process->waitForFinished(10000);
        }
    }
    TProgramPc *ByPid(qint64 pid)
    {
        for (TProgramPc &pc : FPcs)
            if (pid > 0 && pc.Pid() == pid)
                return &pc;
        return nullptr;
    }
    int Count(const QString &sql) { return Dm().QueryValue(sql).toInt(); }

    void Soak(TUpset upset);

    TVendorSim FSim;
    quint16 FPort = 0;
    int FTotal = 0;
    int FPullDays = 1;
    QStringList FPaid, FExpected;
    QHash<QString, int> FLines;
    QTemporaryDir FDir;
    std::vector<TProgramPc> FPcs;
};

void SoakProgram::Soak(TUpset upset)
{
    QElapsedTimer elapsed;
    elapsed.start();
    const qint64 guardMs = qint64(EnvInt("VELMORA_SOAK_GUARD_S", 2400)) * 1000;
    TProgramPc *upsetPc = nullptr;
    QString upsetApp, upsetClient;
    qint64 upsetAtMs = 0, upsetLogAt = 0;
    double upsetAt = 0;
    bool resumed = false;
    bool tookOver = false;
    bool quiet = false;  // all stored: no copy is started again
    qint64 doneAtMs = 0;
    int maxLeaderRows = 0;
    for (TProgramPc &pc : FPcs)
        StartCopy(pc);
    while (elapsed.elapsed() < guardMs) {
        QThread::msleep(200);
        QCoreApplication::processEvents();
        for (TProgramPc &pc : FPcs) {
            if (pc.frozen || pc.down)
                continue;
            if (!pc.Running()) {
                if (pc.process) {
                    std::cout << "soak: ended " << pc.app.toStdString() << " code " << pc.process->exitCode() << std::endl;
                    pc.process.reset();
                    pc.nextStartMs = Ms() + 500;
                }
                if (Ms() >= pc.nextStartMs && !quiet)
                    StartCopy(pc);
                continue;
            }
            // Its pulls are over: the user closes the program and starts it again.
            if (!pc.ending && pc.PullsOver()) {
                pc.process->terminate();
                pc.ending = true;
            }
        }
        maxLeaderRows = std::max(maxLeaderRows, Count(QStringLiteral("select count(*) from top_attrs where src_key='active_client'")));
        const auto leader = Dm().QueryValues(QStringLiteral("select val, type_id from top_attrs where src_key='active_client'"));
        const QString holder = leader.value(0).toString();
        TProgramPc *leaderPc = ByPid(holder.mid(holder.lastIndexOf(u'.') + 1).toLongLong());
        const int stored = Count(QStringLiteral("select count(*) from top_trade"));
        if (!upsetPc && leaderPc && stored >= FPaid.size() / 4 && int(leaderPc->LogSinceStart().count(Summary)) == 0) {
            // The leader, in the middle of its first download, goes.
            upsetPc = leaderPc;
            upsetApp = leaderPc->app;
            upsetLogAt = leaderPc->logAtStart;
            upsetClient = holder;
            upsetAtMs = Ms();
            upsetAt = Dm().QueryValue(QStringLiteral("select extract(epoch from clock_timestamp())")).toDouble();
            if (upset == TUpset::Kill) {
                ::kill(pid_t(leaderPc->Pid()), SIGKILL);
                leaderPc->process->waitForFinished(10000);
                leaderPc->down = true;
            } else {
                ::kill(pid_t(leaderPc->Pid()), SIGSTOP);
                leaderPc->frozen = true;
            }
            std::cout << "soak: " << (upset == TUpset::Kill ? "killed " : "stopped ") << upsetApp.toStdString() << " at "
                      << stored << " stored orders" << std::endl;
        }
        if (upsetPc && !tookOver && !holder.isEmpty() && holder != upsetClient) {
            tookOver = true;
            std::cout << "soak: lead taken over by " << holder.toStdString() << " after "
                      << (Ms() - upsetAtMs) / 1000.0 << " s" << std::endl;
            upsetPc->down = false;  // a killed copy's PC is started again once another PC leads
        }
        if (upsetPc && upset == TUpset::Stop && !resumed && Ms() - upsetAtMs >= 95000) {
            ::kill(pid_t(upsetPc->Pid()), SIGCONT);
            upsetPc->frozen = false;
            resumed = true;
            std::cout << "soak: resumed " << upsetApp.toStdString() << std::endl;
        }
        const bool settled = upset == TUpset::Kill || (resumed && upsetPc->LogFrom(upsetLogAt).contains(GaveUp));
        if (!quiet && tookOver && settled && stored >= FExpected.size()) {
            quiet = true;
            doneAtMs = Ms();
        }
        if (quiet && holder.isEmpty())
            break;
    }
    ASSERT_TRUE(quiet && elapsed.elapsed() < guardMs) << "the soak did not finish within " << guardMs / 1000 << " s (stored "
                          << Count(QStringLiteral("select count(*) from top_trade")) << " of " << FExpected.size() << ")";
    const qint64 soakMs = elapsed.elapsed();
    const QString upsetLog = upsetPc->LogFrom(upsetLogAt);
    // The copies still running end once their pulls are over, as a user would close them.
    QElapsedTimer ending;
    ending.start();
    for (TProgramPc &pc : FPcs) {
        while (pc.Running() && !pc.ending && !pc.PullsOver() && ending.elapsed() < 300000)
            pc.process->waitForFinished(200);
        EndCopy(pc);
    }

    // Every order once, with all its lines, and nothing else.
    EXPECT_EQ(Count(QStringLiteral("select count(*) from top_trade")), FExpected.size());
    EXPECT_EQ(Count(QStringLiteral("select count(distinct top_tid) from top_trade")), FExpected.size());
    QHash<QString, int> lines;
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("select t.top_tid, (select count(*) from top_order o where o.top_tid = t.top_tid) n from top_trade t"));
        q.Open();
        for (; !q.Eof(); q.Next())
            lines.insert(q.FieldByName(QStringLiteral("top_tid")).AsString(), q.FieldByName(QStringLiteral("n")).AsInteger());
    }
    int missing = 0, wrongLines = 0;
    for (const QString &tid : FExpected) {
        missing += lines.contains(tid) ? 0 : 1;
        wrongLines += lines.contains(tid) && lines.value(tid) != FLines.value(tid) ? 1 : 0;
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(wrongLines, 0);

    // The holders of the lead in turn, and who stored each order row: always the holder of that moment.
    struct TLead {
        QString val, app;
        double at;
        qint64 beat, claimed;
    };
    std::vector<TLead> leads;
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("select val, app, at, coalesce(beat, 0) beat, claimed from soak.lead order by at"));
        q.Open();
        for (; !q.Eof(); q.Next())
            leads.push_back({q.FieldByName(QStringLiteral("val")).AsString(), q.FieldByName(QStringLiteral("app")).AsString(),
                             q.FieldByName(QStringLiteral("at")).AsFloat(), q.FieldByName(QStringLiteral("beat")).AsInt64(),
                             q.FieldByName(QStringLiteral("claimed")).AsInt64()});
    }
    int storesByOthers = 0, stores = 0;
    {
        TAqApi q(Db());
        q.SetSql(QStringLiteral("select app, at from soak.store order by at"));
        q.Open();
        size_t at = 0;
        QString leaderApp;
        for (; !q.Eof(); q.Next(), ++stores) {
            const double when = q.FieldByName(QStringLiteral("at")).AsFloat();
            while (at < leads.size() && leads[at].at <= when) {
                leaderApp = leads[at].val.isEmpty() ? QString() : leads[at].app;
                ++at;
            }
            const QString app = q.FieldByName(QStringLiteral("app")).AsString();
            if (app != leaderApp && ++storesByOthers <= 3)
                std::cout << "soak: " << app.toStdString() << " stored at " << QString::number(when, 'f', 3).toStdString()
                          << " while " << (leaderApp.isEmpty() ? std::string("nobody") : leaderApp.toStdString()) << " led"
                          << std::endl;
        }
    }
    EXPECT_GT(stores, 0);
    EXPECT_EQ(storesByOthers, 0) << "order rows stored by a copy that did not hold the lead";
    // A holder gives up only its own lead.
    int foreignReleases = 0;
    for (size_t i = 1; i < leads.size(); ++i)
        if (leads[i].val.isEmpty() && leads[i].app != leads[i - 1].app)
            ++foreignReleases;
    EXPECT_EQ(foreignReleases, 0);
    // One leader at any instant: a holder passes to another only once it was silent (or gave the lead up),
    // and the table never held a second leader row.
    int liveTakeOvers = 0;
    for (size_t i = 1; i < leads.size(); ++i)
        if (!leads[i - 1].val.isEmpty() && !leads[i].val.isEmpty() && leads[i].val != leads[i - 1].val &&
            leads[i].claimed - leads[i].beat < 89) {
            if (++liveTakeOvers <= 3)
                std::cout << "soak: " << leads[i].app.toStdString() << " took the lead from a holder silent "
                          << leads[i].claimed - leads[i].beat << " s" << std::endl;
        }
    EXPECT_EQ(liveTakeOvers, 0);
    EXPECT_LE(maxLeaderRows, 1) << "two leader rows at once";
    // The take-over: the first change of holder after the upset, with the silence it found.
    double takeOverAfterUpset = -1;
    qint64 silence = -1;
    QString taker;
    for (const TLead &lead : leads) {
        if (lead.at > upsetAt && !lead.val.isEmpty() && lead.app != upsetApp) {
            takeOverAfterUpset = lead.at - upsetAt;
            silence = lead.claimed - lead.beat;
            taker = lead.app;
            break;
        }
    }
    EXPECT_GE(silence, 89) << "no take-over before the leader was silent that long";
    EXPECT_LE(takeOverAfterUpset, 90.0 + 10.0) << "a waiting PC takes over once the leader is silent";
    if (upset == TUpset::Stop) {
        EXPECT_TRUE(upsetLog.contains(GaveUp)) << "the resumed copy stops: " << upsetLog.right(2000).toStdString();
        int late = 0;
        TAqApi q(Db());
        q.SetSql(QStringLiteral("select count(*) n from soak.store where app=:app and at>:at"))
            .Bind(":app", upsetApp)
            .Bind(":at", QVariant(upsetAt));
        q.Open();
        late = q.FieldByName(QStringLiteral("n")).AsInteger();
        EXPECT_EQ(late, 0) << "the resumed copy stored nothing more";
    }
    int starts = 0;
    for (const TProgramPc &pc : FPcs)
        starts += pc.starts;
    std::cout << "soak figures (" << (upset == TUpset::Kill ? "SIGKILL" : "SIGSTOP 95 s") << "): shop of " << FTotal
              << " orders, " << FExpected.size() << " downloaded (" << FPaid.size() << " paid, "
              << FExpected.size() - FPaid.size() << " closed), " << Pcs << " PCs, " << starts << " starts of the program, "
              << leads.size() << " changes of holder, " << stores << " order rows written, " << FSim.InjectedFaults()
              << " gateway faults, take-over "
              << takeOverAfterUpset << " s after the upset by " << taker.toStdString() << " (leader silent " << silence
              << " s), all stored after " << (doneAtMs - upsetAtMs) / 1000.0 << " s from the upset, soak "
              << soakMs / 1000.0 << " s" << std::endl;
}

TEST_F(SoakProgram, FourCopiesOfTheProgramWhoseLeaderIsKilled)
{
    Soak(TUpset::Kill);
}

TEST_F(SoakProgram, FourCopiesOfTheProgramWhoseLeaderIsStoppedFor95Seconds)
{
    Soak(TUpset::Stop);
}

} // namespace
