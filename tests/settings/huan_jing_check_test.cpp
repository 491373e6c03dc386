// The environment check: the date and time format rules, the desktop entry by its setting, the missing
// printer, a port held by another program (found by its owner, the question naming it), a port held by a
// program whose command line is accepted, the disk-space warnings, and "NoEnvCheck".
#include "settings/huan_jing_check_controller.h"
#include "settings/huan_jing_check_form.h"

#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "settings/wind_api.h"
#include "runtime/app_paths.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

namespace {

// Notes the prompts instead of showing them, as "title|text". Every question is answered No, so in
// these tests no run is given leave to end a process.
class TRecordedHuanJing : public IHuanJingPrompts {
public:
    void Warn(const QString &title, const QString &text) override { warnings << title + "|" + text; }
    bool Ask(const QString &title, const QString &text) override
    {
        questions << title + "|" + text;
        return false;
    }
    QStringList warnings, questions;
};

// Port 0 lets the system pick a number. The probe closes on return, so the port is unbound again
// and the caller's own program can listen on it.
quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The hooks put members of the fixture in place of the clock texts, the desktop, the printer list,
// the disks and the ending of processes. They read those members when called, so a test changes
// date, time or free and runs the check again without setting the hooks anew.
class HuanJingCheckTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The desktop entry's switch is kept in this file. Left over from an earlier test, it
        // would decide whether the next one creates an entry.
        QFile::remove(TIniApi::SetupFileName());
        settings = std::make_unique<TLocalSettings>(QDir(folder.path()).filePath("config.settings"));
        TLocalSettings::SetCurrent(settings.get());
        // Nobody listens on the components' ports unless a test says so. Port 0 can never be listened
        // on: a port merely free now could be handed to this test's own holder or to a test running
        // beside it, and be reported a second time.
        for (const TPrintComponentPort &row : THuanJingCheckController::PortTable())
            settings->SetByPath(row.setting, TJson(qint64(0)));
        check = std::make_unique<THuanJingCheckController>(prompts);
        check->SetArguments({"velmora"});
        THuanJingHooks &hooks = check->Hooks();
        hooks.dateText = [this] { return date; };
        hooks.timeText = [this] { return time; };
        // Date and time formats go into the same list, so their order is tested too: the date
        // comes first.
        hooks.setShortDateFormat = [this](const QString &format) { formats << format; };
        hooks.setTimeFormat = [this](const QString &format) { formats << format; };
        hooks.broadcastSettingsChange = [this] { ++broadcasts; };
        hooks.createShortcut = [this] { ++shortcuts; };
        hooks.printerInstalled = [] { return true; };
        // Reports success without ending anything, and the noted process numbers show whether the
        // check tried.
        hooks.terminate = [this](qint64 pid) {
            terminated << pid;
            return true;
        };
        hooks.freeBytes = [this](const QString &path) {
            asked << path;
            return free;
        };
    }
    void TearDown() override
    {
        // The controller goes first, while the settings are still current; the settings object
        // itself lives until the fixture is destroyed.
        check.reset();
        TLocalSettings::SetCurrent(nullptr);
    }

    QTemporaryDir folder;
    std::unique_ptr<TLocalSettings> settings;
    std::unique_ptr<THuanJingCheckController> check;
    TRecordedHuanJing prompts;
    QString date = "2026-12-17", time = "15:04:05";
    QStringList formats, asked;
    int broadcasts = 0, shortcuts = 0;
    QList<qint64> terminated;
    // 50 GiB, enough that no disk warning appears unless a test lowers it.
    qint64 free = qint64(50) * 1024 * 1024 * 1024;
};

TEST_F(HuanJingCheckTest, FormatsWithoutTheirSeparatorsAreReplacedAndAnnounced)
{
    check->Run();
    EXPECT_TRUE(formats.isEmpty());
    EXPECT_EQ(broadcasts, 0);
    EXPECT_TRUE(check->CanClose());
    EXPECT_EQ(check->StagesDone(), 3);

    date = "2026/12/17";
    // This text has both its colons and is still replaced, so colons alone do not satisfy the
    // rule: here a word stands before a one-digit hour.
    time = QStringLiteral("下午3:04:05");
    check->Run();
    EXPECT_EQ(formats, QStringList({"yyyy-MM-dd", "HH:mm:ss"}));
    // Both formats were changed in this run, but the change is announced once, after both, and not
    // once for each.
    EXPECT_EQ(broadcasts, 1);
}

TEST_F(HuanJingCheckTest, TheDesktopEntryFollowsItsSetting)
{
    check->Run();
    // With no setting stored, the first run creates the entry and writes the switch as "1", so a
    // user finds it in the file and can turn it off.
    EXPECT_EQ(shortcuts, 1);
    EXPECT_EQ(TIniApi().ReadString("Velmora", "AutoCreateDesktopShortCutEnabled"), "1");
    check->Run();
    // The entry is created on each run while the switch is on, not just on the first.
    EXPECT_EQ(shortcuts, 2);
    TIniApi().WriteBool("Velmora", "AutoCreateDesktopShortCutEnabled", false);
    check->Run();
    EXPECT_EQ(shortcuts, 2);

    // Calls the real writer, not the hook. The blank in the program's path is there because Exec
    // has to quote it while the Path line takes it as it is.
    const QString entry = TWindApi::CreateLinkFile("/opt/Velmora 1/velmora", folder.path());
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(entry.endsWith(QStringLiteral("Velmora软件.desktop")));
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"/opt/Velmora 1/velmora\" --data-dir \"%1\"\n").arg(TAppPaths::DataDir())))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Path=/opt/Velmora 1\n"));
}

// The arguments of a desktop entry's Exec value, read as a launcher reads them: the file's string escapes
// first, then the quoting.
static QStringList ExecArguments(const QString &entryText)
{
    QString exec;
    // If several lines began with "Exec=", the last would count.
    for (const QString &line : entryText.split(u'\n'))
        if (line.startsWith(QStringLiteral("Exec=")))
            exec = line.mid(5);
    // First pass: a doubled backslash becomes one and everything else stays. A dollar sign stored
    // as two backslashes and "$" leaves this pass as one backslash and "$", and the second pass
    // turns that into a plain "$".
    QString unescaped;
    for (int i = 0; i < exec.size(); ++i) {
        // Skips to the second backslash of the pair, which the line below then adds, so a pair
        // yields exactly one.
        if (exec[i] == u'\\' && i + 1 < exec.size() && exec[i + 1] == u'\\')
            ++i;
        unescaped += exec[i];
    }
    QStringList arguments;
    QString current;
    // The flag any remembers that a quote was seen, so an argument written as "" is kept although
    // it has no characters.
    bool quoted = false, any = false;
    for (int i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        // Tested before the quote itself, so an escaped quote is taken as a character and does not
        // end the quoted part. Outside quotes a backslash has no special meaning here.
        if (quoted && c == u'\\' && i + 1 < unescaped.size()) {
            current += unescaped[++i];
        } else if (c == u'"') {
            quoted = !quoted;
            any = true;
        } else if (c == u'%' && i + 1 < unescaped.size() && unescaped[i + 1] == u'%') {
            // A doubled percent sign stands for one; a single percent sign falls through to the
            // last branch and is kept.
            current += unescaped[++i];
        } else if (c == u' ' && !quoted) {
            if (any || !current.isEmpty())
                arguments << current;
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    // The last argument has no blank after it, so it is added here.
    if (any || !current.isEmpty())
        arguments << current;
    return arguments;
}

TEST_F(HuanJingCheckTest, TheDesktopEntryStartsTheProgramOnTheDataFolderItWasStartedWith)
{
    // The data folder is one value for the whole process, so it is remembered and put back;
    // otherwise later tests would work in this one's folder.
    const QString before = TAppPaths::DataDir();
    // Holds the characters that need care in an Exec line: blank, dollar sign, backquote, double
    // quote, percent sign and backslash, besides letters outside ASCII.
    const QString data = QDir(folder.path()).filePath(QStringLiteral("我的 数据 $HOME `x` \"q\" 100% a\\b"));
    TAppPaths::Init({QStringLiteral("velmora"), QStringLiteral("--data-dir"), data, QStringLiteral("--kiosk")});
    const QString entry = TWindApi::CreateLinkFile(QStringLiteral("/opt/Velmora 1/velmora"), folder.path());
    // Put back before the first ASSERT, which could leave the test early.
    TAppPaths::SetDataDir(before);
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList arguments = ExecArguments(QString::fromUtf8(file.readAll()));
    // The program, the data folder, and none of the other arguments the program was started with.
    EXPECT_EQ(arguments, QStringList({QStringLiteral("/opt/Velmora 1/velmora"), QStringLiteral("--data-dir"), data}));
    // The round trip: a program started with the arguments read from the entry ends up on the same
    // folder.
    TAppPaths::Init(arguments);
    EXPECT_EQ(TAppPaths::DataDir(), data);
    TAppPaths::SetDataDir(before);
}

TEST_F(HuanJingCheckTest, APortHeldByAnotherProgramIsNamedAndLeftWhenTheAnswerIsNo)
{
    // The test process holds the port itself, so the owner to be found is known: its own process
    // number and its own executable.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    settings->SetByPath("Waybill.Config.Pdd.WSPort", TJson(qint64(holder.serverPort())));
    check->Run();
    // Exactly one question, because SetUp gave the other components port 0. ASSERT stops here, as
    // the text below is read by index.
    ASSERT_EQ(prompts.questions.size(), 1);
    const QString expected = QStringLiteral("端口冲突|拼多多打印组件资源被以下程序占用\r\n\r\n进程ID:%1\r\n程序:%2\r\n\r\n"
                                            "这将造成无法打印拼多多电子面单。\r\n打印拼多多电子面单前必需释放该资源，并重启拼多多打印组件。\r\n"
                                            "是否强制结束该进程？")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    EXPECT_EQ(prompts.questions[0], expected);
    EXPECT_TRUE(terminated.isEmpty());
    EXPECT_TRUE(holder.isListening());
}

// Each component's port held by a program named in its print program's "PortOwners" (the settings
// scripts/run writes name print-sim for all of them): accepted; the same holder unnamed: asked.
struct ConfiguredOwnerCase {
    const char *name;
    // The part of the setting's path between "Waybill.Config." and the key: "Pdd" gives
    // "Waybill.Config.Pdd.WSPort".
    const char *code;
    const char *component;
};

class ConfiguredPortOwnerTest : public HuanJingCheckTest, public testing::WithParamInterface<ConfiguredOwnerCase> {};

TEST_P(ConfiguredPortOwnerTest, IsAcceptedAndAnyOtherHolderIsAsked)
{
    QTcpServer client;  // this test program stands for the print client
    ASSERT_TRUE(client.listen(QHostAddress::LocalHost, 0));
    const QString prefix = QStringLiteral("Waybill.Config.%1.").arg(QLatin1String(GetParam().code));
    settings->SetByPath(prefix + QStringLiteral("WSPort"), TJson(qint64(client.serverPort())));
    // The inner QFileInfo follows the link to the executable, the outer one cuts off the folder.
    // Owners are listed by file name alone.
    const QString self = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).fileName();
    // Not among the default owners: asked, by its path, and left when the answer is No.
    check->Run();
    ASSERT_EQ(prompts.questions.size(), 1);
    EXPECT_TRUE(prompts.questions[0].startsWith(QStringLiteral("端口冲突|%1打印组件资源被以下程序占用").arg(QString::fromUtf8(GetParam().component))))
        << prompts.questions[0].toStdString();
    // The name stands second in a comma-separated list and in upper case, so entries after the
    // first have to count and case must not matter.
    settings->SetByPath(prefix + QStringLiteral("PortOwners"), TJson(QStringLiteral("SomeClient.exe,") + self.toUpper()));
    prompts.questions.clear();
    // The same controller runs again with the same holder, so the new owner list has to be read on
    // each run and not once at construction.
    check->Run();
    EXPECT_TRUE(prompts.questions.isEmpty()) << prompts.questions.join('\n').toStdString();
    EXPECT_TRUE(terminated.isEmpty());
    EXPECT_TRUE(client.isListening());
}

const ConfiguredOwnerCase kConfiguredOwnerCases[] = {
    {"Cainiao", "Cainiao", "菜鸟"},
    {"Pinduoduo", "Pdd", "拼多多"},
    {"Jd", "Jd", "京东"},
    {"Douyin", "Douyin", "抖音"},
};

// Names each case by its ASCII name field, because the Chinese component labels would not make
// valid test names.
INSTANTIATE_TEST_SUITE_P(Table, ConfiguredPortOwnerTest, testing::ValuesIn(kConfiguredOwnerCases),
                         [](const testing::TestParamInfo<ConfiguredOwnerCase> &info) { return std::string(info.param.name); });

TEST(HuanJingCheckFormTest, EnterOnThePortQuestionAnswersNo)
{
    TfrmHuanJingCheck form;
    QMessageBox *seen = nullptr;
    QTimer press;
    // Ask blocks in the message box's own event loop, so the key has to come from a timer that
    // fires inside that loop.
    QObject::connect(&press, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Before the box is up there is no active modal widget and the tick is skipped; once a box
        // has been seen, no second Enter is sent.
        if (!box || seen)
            return;
        seen = box;
        // postEvent takes ownership of the events, so they have to be created with new and are not
        // deleted here.
        QApplication::postEvent(box, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
        QApplication::postEvent(box, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
    });
    press.start(10);
    QTimer deadline;
    deadline.setSingleShot(true);
    // If Enter does not close the box, this closes it after 20 seconds, so the test comes to an
    // end instead of hanging.
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    deadline.start(20000);
    const bool yes = form.Ask(QStringLiteral("端口冲突"), QStringLiteral("是否强制结束该进程？"));
    // Without a box the answer would prove nothing. The pointer is only compared, as the box may
    // be gone by now.
    ASSERT_NE(seen, nullptr);
    EXPECT_FALSE(yes);
}

TEST_F(HuanJingCheckTest, TheCainiaoPortIsAcceptedForItsJavaPrintComponent)
{
    const quint16 port = FreePort();
    QProcess java;
    // Python plays the print component: it listens on the port and merely carries the jar's name
    // as an argument. It prints "up" after listen(), so the first output means that the port is
    // held, and it ends by itself after 30 seconds if the test does not get to kill it.
    java.start("python3", {"-c",
                           "import socket,sys,time\n"
                           "s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
                           "s.bind(('127.0.0.1', int(sys.argv[1]))); s.listen(); print('up', flush=True); time.sleep(30)",
                           QString::number(port), "cainiao-x-print.xjar"});
    if (!java.waitForStarted(5000))
        GTEST_SKIP() << "python3 is not available";
    ASSERT_TRUE(java.waitForReadyRead(10000));
    settings->SetByPath("Waybill.Config.Cainiao.WSPort", TJson(qint64(port)));
    TPortListenProcess owner;
    ASSERT_TRUE(GetPortListenProcess(0, port, owner));
    EXPECT_EQ(qint64(owner.ProcessId), java.processId());
    EXPECT_TRUE(owner.Cmdline.contains("cainiao-x-print.xjar"));
    check->Run();
    // The program's own name is that of Python, so what makes the check accept it is the jar named
    // in its command line.
    EXPECT_TRUE(prompts.questions.isEmpty()) << prompts.questions.join('\n').toStdString();
    java.kill();
    // The port is released when the process has ended, so the lookup below has to wait for that.
    java.waitForFinished();
    TPortListenProcess gone;
    EXPECT_FALSE(GetPortListenProcess(0, port, gone));
}

TEST_F(HuanJingCheckTest, PrinterAndDiskWarnings)
{
    check->Hooks().printerInstalled = [] { return false; };
    // 900 MB, little enough for the warning about the temporary folder.
    free = qint64(900) * 1000 * 1000;
    check->Run();
    EXPECT_EQ(prompts.warnings,
              QStringList({QStringLiteral("未安装打印机|系统中未发现已安装的打印机，在您安装打印机之前，打印功能将暂时被禁用。"),
                           QStringLiteral("警告|系统临时目录磁盘空间紧张，建议释放空间以保证业务正常进行")}));
    // The program folder's disk is tested only when the temporary folder's cannot be read.
    EXPECT_EQ(asked.size(), 1);

    prompts.warnings.clear();
    asked.clear();
    check->Hooks().printerInstalled = [] { return true; };
    check->Hooks().freeBytes = [this](const QString &path) {
        asked << path;
        // The path is noted before the size is looked at, so the first call sees 1 and reports the
        // disk as unreadable with -1; the second reports 1000 bytes and brings the warning for the
        // program's own disk.
        return asked.size() == 1 ? qint64(-1) : qint64(1000);
    };
    check->Run();
    EXPECT_EQ(prompts.warnings, QStringList{QStringLiteral("警告|应用当前磁盘空间紧张，建议释放空间以保证业务正常进行")});
    EXPECT_EQ(asked.size(), 2);
}

TEST_F(HuanJingCheckTest, NoEnvCheckSkipsEverything)
{
    check->SetArguments({"velmora", "-NoEnvCheck"});
    // A missing printer would give a warning if any stage ran, so the empty list below means
    // something.
    check->Hooks().printerInstalled = [] { return false; };
    check->Run();
    // The window may be closed although no stage was done; otherwise skipping the check would
    // leave it open.
    EXPECT_TRUE(check->CanClose());
    EXPECT_TRUE(prompts.warnings.isEmpty());
    EXPECT_EQ(shortcuts, 0);
    EXPECT_EQ(check->StagesDone(), 0);
}

} // namespace
