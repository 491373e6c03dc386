// The update run against vendor-sim's version list and its two download mirrors, in a program folder of
// the test's own: 404 on the first mirror then the second, hash mismatches on every attempt, the exact
// MD5 comparison, the 300-second guard, an archive entry that would leave the folder, a verified package
// swapped in with the restart asked for, and the database-only runs.
#include "gateway_sim.h"
#include "settings/update_controller.h"

#include "data/client_dm.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "runtime/clock.h"
#include "runtime/crypto.h"
#include "runtime/http_pool.h"
#include "server/global_api.h"
#include "server/vlm_helper.h"
#include "vendor_sim/vendor_sim.h"

#include <gtest/gtest.h>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

namespace {

const char kBuild[] = "2026-01-01 08:00:00";
const char kNewer[] = "2026-02-01 08:00:00";

// Keeps each message as "title|text" for the tests to compare. Ask always answers no, so nothing
// that waits for a yes goes ahead.
class TRecordedUpdatePrompts : public IUpdatePrompts {
public:
    void Message(const QString &title, const QString &text, TIcon) override { messages << title + "|" + text; }
    bool Ask(const QString &title, const QString &text) override
    {
        asked << title + "|" + text;
        return false;
    }
    QStringList messages, asked;
};

// Builds a real archive on disk and returns its bytes; the temporary folder goes when the function
// returns. Names are stored as given, "../" included, which the refusal test needs. QuaZip stamps
// new entries with the present time, so a hash has to be taken from the returned bytes and not
// from a second build.
QByteArray Zip(const QList<QPair<QString, QByteArray>> &entries)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("p.zip");
    QuaZip zip(path);
    EXPECT_TRUE(zip.open(QuaZip::mdCreate));
    for (const auto &[name, bytes] : entries) {
        QuaZipFile file(&zip);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo(name)));
        file.write(bytes);
        file.close();
    }
    // Closing writes the archive's central directory, so reading the file any earlier would give a
    // broken package.
    zip.close();
    QFile read(path);
    read.open(QIODevice::ReadOnly);
    return read.readAll();
}

// Gives the digest in upper case, the form the update accepts; the exact-comparison test lowers it
// to provoke a mismatch.
QString Md5Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(Md5(bytes).toHex().toUpper());
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the controller on a program file in a temporary folder. Offer sets the version the gateway
// announces, Serve puts packages on the mirrors, and the hooks replace database work, restart and
// exit with counters and lists, so a test can see how a run ended while its own process goes on.
class UpdateTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // An update time and address left in the setup file by an earlier test could set off the
        // 300-second guard, so the file goes before the controller exists.
        QFile::remove(TIniApi::SetupFileName());
        port = StartGateway(sim);
        ASSERT_NE(port, 0);
        settings = std::make_unique<TLocalSettings>(QDir(folder.path()).filePath("config.settings"));
        TLocalSettings::SetCurrent(settings.get());
        SetInitialized(true);

        program = QDir(folder.path()).filePath("velmora");
        WriteProgram("old program");
        controller = std::make_unique<TUpdateController>(dm, prompts);
        controller->programFile = program;
        controller->buildTime = kBuild;
        controller->mirrors = {QStringLiteral("http://127.0.0.1:%1/a/").arg(port),
                               QStringLiteral("http://localhost:%1/b/").arg(port)};
        TUpdateHooks &hooks = controller->Hooks();
        hooks.openDatabase = [this] { ++opened; };
        hooks.upgradeDatabase = [this] { ++upgraded; };
        hooks.saveSettingsNow = [] {};
        hooks.processRunning = [](const QString &) { return false; };
        hooks.restart = [this](const QString &file, const QStringList &) { restarted << file; };
        hooks.endProcess = [this](int code) { ended << code; };
        hooks.quitApplication = [] {};
    }
    void TearDown() override
    {
        // The controller goes first, while the settings and the gateway it worked with still
        // exist; the current-settings pointer is cleared before the object behind it is freed.
        controller.reset();
        TLocalSettings::SetCurrent(nullptr);
        settings.reset();
        StopGateway(sim);
    }

    void WriteProgram(const QByteArray &bytes)
    {
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    void SetInitialized(bool value) { settings->SetByPath("Upgrade.Database.Initialized", TJson(value)); }
    // The gateway offers one version with hash and type; the mirrors serve files.
    void Offer(const QString &datetime, const QString &md5, const QString &type = "TipUpdate")
    {
        sim.WithState([&](TSimState &state) {
            TJson entry = TJson::Object();
            entry.Add("datetime", datetime);
            entry.Add("md5", md5);
            entry.Add("type", type);
            entry.Add("content", QStringLiteral("修复打印问题"));
            TJson list = TJson::Array();
            list.Add(entry);
            state.data.Set("updates", list);
        });
    }
    // Paths are relative to the server root, mirror letter first. A path that was not served
    // answers 404, which is how a test makes one mirror fail.
    void Serve(const QString &path, const QByteArray &bytes)
    {
        sim.WithState([&](TSimState &state) { state.files.insert(path, bytes); });
    }
    QString MemoText() const { return controller->Memo().join('\n'); }
    QString FolderFile(const QString &name) const { return QDir(folder.path()).filePath(name); }

    TVendorSim sim;
    quint16 port = 0;
    QTemporaryDir folder;
    QString program;
    TfrmClientDm dm;
    TRecordedUpdatePrompts prompts;
    std::unique_ptr<TLocalSettings> settings;
    std::unique_ptr<TUpdateController> controller;
    int opened = 0, upgraded = 0;
    QStringList restarted;
    QList<int> ended;
};

// The package is served under b/ and not under a/, so the first attempt fails with 404 and the
// second succeeds. That gives one error line in the memo, then the swap, the database upgrade and
// the restart.
TEST_F(UpdateTest, AMissingPackageOnTheFirstMirrorComesFromTheSecondAndIsSwappedIn)
{
    const QByteArray package = Zip({{"velmora", "new program"}, {"doc/readme.txt", "notes"}});
    Offer(kNewer, Md5Hex(package));
    Serve("b/update/Velmora.zip", package);
    controller->SetIsLoginQian(true);
    controller->Show();
    EXPECT_EQ(controller->ServerVersion(), kNewer);
    EXPECT_EQ(controller->ServerVersionLabel(), kNewer);
    EXPECT_TRUE(controller->Offered());
    EXPECT_FALSE(controller->Forced());
    EXPECT_TRUE(MemoText().startsWith(QStringLiteral("服务器上比您的版本更了如下.....\n2026-02-01 08:00:00-----修复打印问题")));
    controller->AfterShow();
    EXPECT_EQ(sim.CountFor("update/Velmora.zip"), 0) << "an offered update waits for the user";

    controller->StartByUser();
    EXPECT_TRUE(MemoText().contains(QStringLiteral("[错误]第1次下载在线更新文件失败，无法访问服务器上的更新文件，请稍后重试。")));
    EXPECT_FALSE(MemoText().contains(QStringLiteral("第2次")));
    EXPECT_EQ(ReadFile(program), "new program");
    EXPECT_EQ(ReadFile(program + ".old"), "old program");
    EXPECT_EQ(ReadFile(FolderFile("doc/readme.txt")), "notes");
    EXPECT_FALSE(QFile::exists(FolderFile("Velmora.zip")));
    // WriteProgram makes a plain file without the execute bit, so the update has to set it; on a
    // Unix system the restart could not launch the program otherwise.
    EXPECT_TRUE(QFileInfo(program).isExecutable());
    EXPECT_EQ(upgraded, 1);
    EXPECT_EQ(restarted, QStringList{program});
    EXPECT_EQ(ended, QList<int>{0});
    const TIniApi ini;
    // The address that delivered the package is kept, with a six-character value after aonce=. The
    // quick-repeat test feeds an address of this form back to the guard.
    EXPECT_TRUE(ini.ReadString("Upgrade", "LastUrl").startsWith(QStringLiteral("http://localhost:%1/b/update/Velmora.zip?aonce=").arg(port)));
    EXPECT_EQ(ini.ReadString("Upgrade", "LastUrl").section("aonce=", 1).size(), 6);
}

// Four attempts cover two file names on two mirrors: Velmora.zip and the expected hash. Each path
// is served, so none fails as missing, and each holds a readable archive whose digest differs from
// the announced one.
TEST_F(UpdateTest, APackageThatFailsItsHashIsNeverWrittenOnAnyOfTheFourAttempts)
{
    const QByteArray package = Zip({{"velmora", "tampered"}});
    const QString expected = Md5Hex(Zip({{"velmora", "genuine"}}));
    Offer(kNewer, expected, "ForceUpdate");
    for (const QString &path : {QString("a/update/Velmora.zip"), QString("b/update/Velmora.zip"),
                                "a/update/" + expected + ".zip", "b/update/" + expected + ".zip"})
        Serve(path, package);
    controller->Show();
    EXPECT_TRUE(controller->Forced());
    controller->AfterShow();
    for (int attempt = 1; attempt <= 4; ++attempt)
        EXPECT_TRUE(MemoText().contains(QStringLiteral("[错误]第%1次下载的更新文件校验失败，正在尝试重新下载").arg(attempt)))
            << MemoText().toStdString();
    EXPECT_EQ(sim.CountFor("b/update/" + expected + ".zip"), 1);
    EXPECT_EQ(ReadFile(program), "old program");
    // No .old file means the swap never began: the hash has to be checked before any installed
    // file is touched.
    EXPECT_FALSE(QFile::exists(program + ".old"));
    EXPECT_FALSE(QFile::exists(FolderFile("Velmora.zip")));
    EXPECT_TRUE(restarted.isEmpty());
    EXPECT_EQ(upgraded, 0);
}

TEST_F(UpdateTest, TheHashComparisonIsExact)
{
    const QByteArray package = Zip({{"velmora", "new program"}});
    // Same digest, other letter case: with a comparison that ignored case this package would be
    // installed.
    Offer(kNewer, Md5Hex(package).toLower());
    Serve("a/update/Velmora.zip", package);
    Serve("b/update/Velmora.zip", package);
    controller->Show();
    controller->StartByUser();
    EXPECT_TRUE(MemoText().contains(QStringLiteral("[错误]第1次下载的更新文件校验失败")));
    EXPECT_EQ(ReadFile(program), "old program");
}

// Writes the setup entries of a run that ended ten seconds ago on the second mirror, while the
// server still offers a newer version than this build. The run must be cancelled before it asks
// for the package. At 400 seconds, past the limit of 300, the same address lets a fresh controller
// through.
TEST_F(UpdateTest, AQuickRepeatFromTheSecondMirrorStopsBeforeDownloading)
{
    const QByteArray package = Zip({{"velmora", "new program"}});
    Offer(kNewer, Md5Hex(package), "ForceUpdate");
    Serve("a/update/Velmora.zip", package);
    TIniApi ini;
    const QString lastUrl = QStringLiteral("http://localhost:%1/b/update/Velmora.zip?aonce=abcdef").arg(port);
    ini.WriteString("Upgrade", "LastUpdateTime", TClock::Current().Now().addSecs(-10).toString("yyyy-MM-dd HH:mm:ss"));
    ini.WriteString("Upgrade", "LastUrl", lastUrl);
    controller->SetIsLoginQian(true);
    controller->Show();
    controller->AfterShow();
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(prompts.messages[0], QStringLiteral("升级失败|您上次升级后的版本当服务器的版本号仍不一致，更新没有成功完成。\n"
                                                  "可能原因是网络缓存没有同步完成，请在稍后再重试更新。"));
    EXPECT_EQ(controller->Result(), TUpdateController::TResult::Cancel);
    EXPECT_EQ(sim.CountFor("a/update/Velmora.zip"), 0);
    EXPECT_TRUE(TIniApi().ReadString("Upgrade", "LastUrl").isEmpty());

    // 400 seconds later the run downloads again.
    ini.WriteString("Upgrade", "LastUpdateTime", TClock::Current().Now().addSecs(-400).toString("yyyy-MM-dd HH:mm:ss"));
    ini.WriteString("Upgrade", "LastUrl", lastUrl);
    const auto again = std::make_unique<TUpdateController>(dm, prompts);
    again->programFile = program;
    again->buildTime = kBuild;
    again->mirrors = controller->mirrors;
    again->Hooks() = controller->Hooks();
    again->SetIsLoginQian(true);
    again->Show();
    again->AfterShow();
    EXPECT_EQ(ReadFile(program), "new program");
}

// One bad entry refuses the whole package, the valid program file included. The check has to come
// before extraction, since the program must stay as it is and no .old copy may appear.
TEST_F(UpdateTest, AnEntryLeavingTheProgramFolderRefusesThePackage)
{
    const QByteArray package = Zip({{"velmora", "new program"}, {"../escaped.txt", "outside"}});
    Offer(kNewer, Md5Hex(package));
    Serve("a/update/Velmora.zip", package);
    controller->Show();
    controller->StartByUser();
    EXPECT_TRUE(MemoText().contains(QStringLiteral("[错误]更新包含有程序目录以外的文件，已拒绝安装：../escaped.txt")))
        << MemoText().toStdString();
    EXPECT_FALSE(QFile::exists(QDir(folder.path()).filePath("../escaped.txt")));
    EXPECT_EQ(ReadFile(program), "old program");
    EXPECT_FALSE(QFile::exists(program + ".old"));
    EXPECT_FALSE(QFile::exists(FolderFile("Velmora.zip")));
    EXPECT_TRUE(restarted.isEmpty());

    QTemporaryDir archives;
    // An absolute path, a path that enters one folder and climbs two (a/../../b ends at ../b), and
    // a drive letter, which must be refused on systems without drives as well.
    for (const QString &name : {QString("/etc/velmora"), QString("a/../../b"), QString("c:\\x")}) {
        const QString path = archives.filePath("t.zip");
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(Zip({{name, "x"}}));
        file.close();
        EXPECT_FALSE(TUpdateController::ArchiveStaysInside(path, folder.path())) << name.toStdString();
    }
}

// An extraction that cannot write an entry, or writes it short, fails the update and leaves the folder
// as it was: the old program, the old library, nothing half-written beside them.
enum class TBadWrite { Short, Error, NoPlace };
class UpdateBadWriteTest : public UpdateTest, public testing::WithParamInterface<TBadWrite> {};

// The program and the library come first in the archive, ahead of the entry that fails, so a run
// that simply stopped there could leave new files behind. The old contents must be back
// afterwards, and no readme may remain.
TEST_P(UpdateBadWriteTest, FailsTheUpdateAndPutsTheOldFilesBack)
{
    QDir(folder.path()).mkpath("lib");
    QFile lib(FolderFile("lib/libvelmora.so"));
    ASSERT_TRUE(lib.open(QIODevice::WriteOnly));
    lib.write("old lib");
    lib.close();
    // The third file either fails to write or has no place: its folder would be the library file.
    const QByteArray package =
        Zip({{"velmora", "new program"},
             {"lib/libvelmora.so", "new lib"},
             {GetParam() == TBadWrite::NoPlace ? "lib/libvelmora.so/extra" : "doc/readme.txt", "notes"}});
    // NoPlace keeps the normal writer, since its failure comes from the path and not from the
    // write.
    if (GetParam() != TBadWrite::NoPlace)
        controller->Hooks().writeFile = [mode = GetParam()](QIODevice &file, const QByteArray &bytes) -> qint64 {
            if (bytes != "notes")
                return file.write(bytes);
            // Short writes 2 of the 5 bytes and reports 2, so the update has to compare the count
            // with the size; Error writes nothing and reports -1.
            return mode == TBadWrite::Short ? file.write(bytes.left(2)) : -1;
        };
    Offer(kNewer, Md5Hex(package));
    Serve("a/update/Velmora.zip", package);
    controller->Show();
    controller->StartByUser();
    EXPECT_TRUE(MemoText().contains(QStringLiteral("[错误]解压更新包失败，已恢复原有文件："))) << MemoText().toStdString();
    EXPECT_FALSE(MemoText().contains(QStringLiteral("程序模块更新完成")));
    ASSERT_FALSE(prompts.messages.isEmpty());
    EXPECT_TRUE(prompts.messages.last().startsWith(QStringLiteral("升级失败|"))) << prompts.messages.last().toStdString();
    EXPECT_EQ(ReadFile(program), "old program");
    EXPECT_FALSE(QFile::exists(program + ".old"));
    EXPECT_EQ(ReadFile(FolderFile("lib/libvelmora.so")), "old lib");
    EXPECT_FALSE(QFile::exists(FolderFile("doc/readme.txt")));
    QStringList leftovers;
    QDirIterator it(folder.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (file.contains(".update-") || file.endsWith("Velmora.zip"))
            leftovers << file;
    }
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(' ').toStdString();
    EXPECT_TRUE(restarted.isEmpty());
    EXPECT_EQ(upgraded, 0);
    EXPECT_FALSE(controller->Running());
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateBadWriteTest, testing::Values(TBadWrite::Short, TBadWrite::Error, TBadWrite::NoPlace),
                         [](const auto &info) {
                             return std::string(info.param == TBadWrite::Short   ? "ShortWrite"
                                                : info.param == TBadWrite::Error ? "WriteError"
                                                                                 : "NoPlaceForTheFile");
                         });

// The server offers no version, so each run touches the database alone. What changes is whether
// the mark is set, whether the window opened before sign-in, and whether the upgrade throws. The
// upgrade counter carries over from step to step, so 2 means one more upgrade than before.
TEST_F(UpdateTest, DatabaseOnlyRuns)
{
    // A new installation: nothing offered, the database not yet initialised: the window runs by itself.
    SetInitialized(false);
    controller->SetIsLoginQian(true);
    controller->Show();
    EXPECT_EQ(controller->Memo(), QStringList{QStringLiteral("您的程序已是最新版本")});
    controller->AfterShow();
    EXPECT_EQ(upgraded, 1);
    EXPECT_EQ(controller->Result(), TUpdateController::TResult::Ok);
    EXPECT_TRUE(settings->BoolByPath("Upgrade.Database.Initialized"));

    // Up to date and initialised: it waits; the button only checks the database.
    controller->Show();
    controller->AfterShow();
    EXPECT_EQ(upgraded, 1);
    controller->StartByUser();
    EXPECT_EQ(upgraded, 2);
    EXPECT_EQ(prompts.messages.last(), QStringLiteral("升级成功|恭喜您，升级已经成功完成，您可以直接登录软件使用了。"));
    EXPECT_TRUE(restarted.isEmpty());

    // Opened after sign-in, the same run restarts the program.
    controller->SetIsLoginQian(false);
    controller->Show();
    controller->StartByUser();
    EXPECT_EQ(restarted, QStringList{program});

    // A failed upgrade leaves the mark false and still restarts.
    controller->Hooks().upgradeDatabase = [] { throw std::runtime_error("disk full"); };
    restarted.clear();
    controller->SetIsLoginQian(true);
    controller->Show();
    controller->StartByUser();
    // The mark was true from the runs above, so the failure has to turn it off. The restart also
    // differs from the successful run before sign-in, which left the program running.
    EXPECT_FALSE(settings->BoolByPath("Upgrade.Database.Initialized"));
    EXPECT_TRUE(prompts.messages.last().startsWith(QStringLiteral("更新未全部完成|检查数据库完整性失败")));
    EXPECT_EQ(restarted, QStringList{program});
}

// The offered version is older than the build, so it is no update by itself. The label still shows
// the build's own time, 2026-01-01, and not the December one, yet with the box set the package is
// downloaded and installed.
TEST_F(UpdateTest, TheForceBoxDownloadsAnOlderVersionToo)
{
    const QByteArray package = Zip({{"velmora", "reinstalled"}});
    Offer("2025-12-01 08:00:00", Md5Hex(package));
    Serve("a/update/Velmora.zip", package);
    controller->SetForceBox(true);
    controller->Show();
    EXPECT_EQ(controller->ServerVersionLabel(), kBuild);
    controller->StartByUser();
    EXPECT_EQ(ReadFile(program), "reinstalled");
}

} // namespace
