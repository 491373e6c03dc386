/*
 * Drives an in-place update of the running program from the window's events. Show asks the gateway
 * for the version list and settles server version, hash and the forced flag; AfterShow or
 * StartByUser then enters Run, which goes through Download, Install with Extract, CheckDatabase
 * and Finish. The steps share FServerVersion, FHash and FUrl, so Show has to come before Run.
 * Process, database and restart work goes through FHooks, while the INI mark of the last attempt
 * carries state over to the next start. Download keeps handling events while it waits, and
 * FRunning turns away a second Run meanwhile.
 */
#include "settings/update_controller.h"

#include "data/client_dm.h"
#include "data/schema/database_setup.h"
#include "data/connection/db_error.h"
#include "data/schema/sql_api.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/model/shop_exception.h"
#include "platform/helpers/str_api.h"
#include "runtime/app_paths.h"
#include "runtime/clock.h"
#include "runtime/crypto.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "server/global_api.h"
#include "server/vlm_helper.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <cstdlib>
#include <vector>

namespace {

const QString LogTag = QStringLiteral("在线更新");
// Fixed width with the largest unit first, so comparing two such texts as strings gives the same
// order as comparing the times. Show relies on this for the server label.
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString Upgrade = QStringLiteral("Upgrade");
const QString PackageName = QStringLiteral("Velmora.zip");
// Age limit of the mark read by CheckLastUpgrade: at 299 seconds it can still stop an automatic
// run, at 300 it no longer does.
constexpr int GuardSeconds = 300;

// Text in another format, or empty text, gives an invalid QDateTime, so callers test isValid
// before they compare.
QDateTime ParseTime(const QString &text)
{
    return QDateTime::fromString(text.trimmed(), TimeFormat);
}

QString UpdateErrorText(const std::exception &e)
{
    if (const auto *database = dynamic_cast<const EDatabaseError *>(&e))
        return database->Message();
    return ExceptionMessage(e);
}

} // namespace

// Both references are kept, so dm and prompts must outlive the controller. The hooks set here are
// defaults that a caller may replace through Hooks() before a run. showConnectionDialog, progress
// and writeFile stay unset, which is why they are tested before use.
TUpdateController::TUpdateController(TfrmClientDm &dm, IUpdatePrompts &prompts, QObject *parent)
    : QObject(parent), FDm(dm), FPrompts(prompts)
{
    // Without an application object the path is empty and the caller has to set programFile before
    // Run.
    programFile = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    buildTime = TVlmHelper::BuildTime();
    const TLocalSettings *local = TLocalSettings::Current();
    const TJson configured = local ? local->ItemByPath(QStringLiteral("Upgrade.Mirrors")) : TJson();
    for (int i = 0; i < configured.Count(); ++i)
        mirrors << configured[i].StringValue();
    // A list with a single configured mirror is replaced as a whole, not topped up, because
    // Download and CheckLastUpgrade both work with a second entry.
    if (mirrors.size() < 2)
        mirrors = {QStringLiteral("https://update.velmora.net/"), QStringLiteral("https://update2.velmora.net/")};

    // The settings are read again on each call, so a changed connection setup takes effect without
    // a new controller.
    FHooks.openDatabase = [this] {
        FDm.MyCloseCon();
        FDm.MyOpenCon(ReadSqlServerSettings());
    };
    FHooks.upgradeDatabase = [this] { TDatabaseSetup::Build(FDm, ReadSqlServerSettings()); };
    FHooks.saveSettingsNow = [] {
        if (TLocalSettings *local = TLocalSettings::Current())
            local->SaveNow();
    };
    FHooks.processRunning = [](const QString &name) { return TGlobalApi::CheckProcessExist(name); };
    FHooks.restart = [](const QString &program, const QStringList &arguments) {
        QProcess::startDetached(program, arguments, QFileInfo(program).absolutePath());
    };
    // _Exit runs no destructors and no atexit handlers. The log is therefore shut down first, and
    // settings must already be saved; CheckDatabase does that before Finish can get here.
    FHooks.endProcess = [](int code) {
        TLog::Shutdown();
        std::_Exit(code);
    };
    // This only asks the event loop to end and then returns, so the caller must still leave its
    // own work.
    FHooks.quitApplication = [] { QCoreApplication::exit(0); };
}

QString TUpdateController::ProgramDir() const
{
    return QFileInfo(programFile).absolutePath();
}

void TUpdateController::AddMemo(const QString &line)
{
    FMemo << line;
    emit Changed();
}

// Missing local settings count as not initialized, which leads to a database check rather than
// skipping one.
bool TUpdateController::DatabaseInitialized() const
{
    const TLocalSettings *local = TLocalSettings::Current();
    return local && local->BoolByPath(QStringLiteral("Upgrade.Database.Initialized"));
}

void TUpdateController::SetDatabaseInitialized(bool value)
{
    if (TLocalSettings *local = TLocalSettings::Current())
        local->SetByPath(QStringLiteral("Upgrade.Database.Initialized"), TJson(value));
}

// FForced and FOffered are not reset on entry: what the setters gave them stays when the request
// fails or the list is empty.
void TUpdateController::Show()
{
    FResult = TResult::None;
    if (FBeforeSignIn) {
        // Nobody has signed in yet: nothing of a former session may be used meanwhile.
        TGlobalApi::SetTopUid(TStrApi::SuiJiString(128));
        TGlobalApi::SetTopPwd(TStrApi::SuiJiString(128));
        TGlobalApi::SetBoardCode(TStrApi::SuiJiString(128));
        TGlobalApi::SetBoardName(TStrApi::SuiJiString(128));
        TGlobalApi::SetDiskCode(TStrApi::SuiJiString(128));
        TGlobalApi::SetDiskName(TStrApi::SuiJiString(128));
    }
    FMemo.clear();
    const IVlmResponsePtr reply = TVlmHelper::GetCurrent().GetUpdates();
    const TJson entries = reply->GetData();
    // Setting the server version to the build's own time makes Run see no difference, so it skips
    // the guard and, unless the force box is ticked, the download. The database check remains
    // possible.
    if (!reply->GetSuccess()) {
        FServerVersion = buildTime;
        FServerLabel = buildTime;
        AddMemo(QStringLiteral("检查更新失败：") + reply->GetMessage());
    } else if (entries.Count() == 0) {
        FServerVersion = buildTime;
        FServerLabel = buildTime;
        AddMemo(QStringLiteral("您的程序已是最新版本"));
        TLog::Debug(LogTag, QStringLiteral("检查更新完成，程序目前已经是最新版本。"));
    } else {
        // Only entry 0 supplies the version and hash to install; the other entries add notes and
        // may raise the flags.
        FServerVersion = entries[0].ValueByName("datetime");
        FHash = entries[0].ValueByName("md5");
        QString notes = QStringLiteral("服务器上比您的版本更了如下.....\n");
        for (int i = 0; i < entries.Count(); ++i) {
            notes += entries[i].ValueByName("datetime") + QStringLiteral("-----") + entries[i].ValueByName("content") + '\n';
            const QString type = entries[i].ValueByName("type");
            if (type.compare(QLatin1String("ForceUpdate"), Qt::CaseInsensitive) == 0)
                FForced = true;
            else if (type.compare(QLatin1String("TipUpdate"), Qt::CaseInsensitive) == 0)
                FOffered = true;
        }
        AddMemo(notes);
        // The later of the two times is shown, so a build newer than the server's entry does not
        // appear outdated.
        FServerLabel = buildTime > FServerVersion ? buildTime : FServerVersion;
        TLog::Debug(LogTag, QStringLiteral("检查更新完成，本地版本：%1，服务器版本:%2。").arg(buildTime, FServerVersion));
        const QDateTime server = ParseTime(FServerVersion), build = ParseTime(buildTime);
        // Forcing needs a server time at least one whole second later: 10:00:00 against 10:00:01
        // gives 1000 ms and stays forced, equal times give 0 and drop it. Unreadable times drop it
        // too, even when SetIsForceUpdate had set it.
        if (!server.isValid() || !build.isValid() || build.msecsTo(server) < 1000)
            FForced = false;
    }
    emit Changed();
}

void TUpdateController::AfterShow()
{
    if (!FForced && DatabaseInitialized())
        return;
    // Set before Run because CheckLastUpgrade holds back automatic runs only; a click through
    // StartByUser gets past it.
    FAutomatic = true;
    Run();
}

void TUpdateController::StartByUser()
{
    FAutomatic = false;
    Run();
}

// During a run this does nothing. While Run waits for other processes FRunning is still false, so
// closing sets Cancel and thereby ends that wait.
void TUpdateController::CloseRequested()
{
    if (!FRunning && FResult == TResult::None)
        FResult = TResult::Cancel;
}

// FUrl is the last address Download tried, and is empty until a download has been tried. Its host
// later tells CheckLastUpgrade which mirror was used.
void TUpdateController::SaveUpgradeMark()
{
    TIniApi ini;
    ini.WriteString(Upgrade, QStringLiteral("LastUpdateTime"), TClock::Current().Now().toString(TimeFormat));
    ini.WriteString(Upgrade, QStringLiteral("LastUrl"), FUrl);
}

// Returns false when Run must stop; the result is then already set and Done already sent.
bool TUpdateController::CheckLastUpgrade()
{
    QFile::remove(QDir(ProgramDir()).filePath(QStringLiteral("Velmora.old")));
    TIniApi ini;
    const QString last = ini.ReadString(Upgrade, QStringLiteral("LastUpdateTime"));
    const QDateTime lastTime = ParseTime(last);
    // A missing or unreadable time gives -1, and a clock set back gives a negative number. Neither
    // passes the test for passed >= 0 below, so the run goes on.
    const qint64 passed = lastTime.isValid() ? lastTime.secsTo(TClock::Current().Now()) : -1;
    TLog::Debug(LogTag, QStringLiteral("上次更新时间：%1，已过去 %2 s").arg(last).arg(passed));
    const QString secondHost = QUrl(mirrors.value(1)).host();
    const QString lastUrl = ini.ReadString(Upgrade, QStringLiteral("LastUrl"));
    // Stops a repeated download and restart when the version still differs after an update. It
    // applies only before sign-in, in an automatic run, with a fresh mark from the second mirror:
    // 120 seconds after such an attempt the run ends here, while a mark from the first mirror lets
    // it continue.
    if (FBeforeSignIn && FAutomatic && passed >= 0 && passed < GuardSeconds && !secondHost.isEmpty() &&
        QUrl(lastUrl).host() == secondHost) {
        TLog::Debug(LogTag, QStringLiteral("程序更新后的版本号为 %1,服务器要求的版本号为 %2，更新没有成功。").arg(buildTime, FServerVersion));
        FPrompts.Message(QStringLiteral("升级失败"),
                         QStringLiteral("您上次升级后的版本当服务器的版本号仍不一致，更新没有成功完成。\n"
                                        "可能原因是网络缓存没有同步完成，请在稍后再重试更新。"),
                         IUpdatePrompts::TIcon::Information);
        FResult = TResult::Cancel;
        // If this controller has not downloaded yet, FUrl is empty and the new mark names no host,
        // so the next start is not stopped by it.
        SaveUpgradeMark();
        emit Done();
        return false;
    }
    return true;
}

void TUpdateController::Run()
{
    if (FRunning)
        return;
    bool restart = false;
    // An unforced run on an uninitialized database only checks the database and ends with Ok. No
    // package is fetched and no mark is saved.
    if (!FForced && !DatabaseInitialized()) {
        CheckDatabase(restart);
        FResult = TResult::Ok;
        emit Done();
        return;
    }
    // Must come before SaveUpgradeMark below, which overwrites the mark that the guard reads.
    if (FServerVersion != buildTime && !CheckLastUpgrade())
        return;
    // Looks about ten times a second until neither process runs, handling events so that the
    // window can be closed. A cancelled forced update quits the application instead of leaving the
    // old build in use.
    while (FHooks.processRunning(QStringLiteral("360tray.exe")) || FHooks.processRunning(QStringLiteral("360safe.exe"))) {
        QCoreApplication::processEvents();
        QThread::msleep(100);
        if (FResult == TResult::Cancel) {
            if (FForced)
                FHooks.quitApplication();
            return;
        }
    }

    SaveUpgradeMark();
    // After sign-in a finished run restarts even without a new package. Before sign-in, Install or
    // a failed schema upgrade has to ask for it.
    restart = !FBeforeSignIn;
    FRunning = true;
    AddMemo(QStringLiteral("\n更新中.....请勿操作"));
    const QDateTime server = ParseTime(FServerVersion), build = ParseTime(buildTime);
    // Without the force box the server time must be readable and strictly later. Otherwise the
    // package part is skipped and the run goes straight to the database.
    if ((server.isValid() && build.isValid() && server > build) || FForceBox) {
        QByteArray package;
        // Either failure clears FRunning and sends no Done, so the user can start another attempt.
        if (!Download(package) || !Install(package, restart)) {
            Finish(false, false);
            return;
        }
    }
    CheckDatabase(restart);
    // Install moved the old program aside, so a package that lacks the program file leaves nothing
    // under its name. The .old copy is then put back.
    bool success = QFile::exists(programFile);
    if (!success) {
        QFile::rename(programFile + QStringLiteral(".old"), programFile);
        FPrompts.Message(QStringLiteral("在线升级"), QStringLiteral("更新失败，请检查是否被安全软件阻止了更新？"),
                         IUpdatePrompts::TIcon::Error);
    }
    Finish(success, restart);
}

// Tries the fixed name on both mirrors, then the name built from the hash, and stops at the first
// body whose MD5 fits. On failure package is left as it was.
bool TUpdateController::Download(QByteArray &package)
{
    if (FHooks.progress)
        FHooks.progress(0, QStringLiteral("正在下载"), QStringLiteral("正在下载程序模块，请稍候……"));
    AddMemo(QStringLiteral("\n程序模块更新....."));
    const QStringList names{PackageName, FHash + QStringLiteral(".zip")};
    for (int nameIndex = 0; nameIndex < names.size(); ++nameIndex) {
        for (int mirrorIndex = 0; mirrorIndex < qMin<qsizetype>(2, mirrors.size()); ++mirrorIndex) {
            // Numbers the attempts for the messages: the second name (index 1) on the first mirror
            // (index 0) gives 2 * 1 + 0 + 1 = 3.
            const int attempt = 2 * nameIndex + mirrorIndex + 1;
            // The random query value changes the address for each attempt, so a cache keyed by
            // address does not answer with an earlier package.
            FUrl = mirrors[mirrorIndex] + QStringLiteral("update/") + names[nameIndex] + QStringLiteral("?aonce=") +
                   TStrApi::SuiJiString(6);
            TLog::Debug(LogTag, QStringLiteral("正在从 %1 下载更新包").arg(FUrl));
            THttpRequest request;
            request.method = "GET";
            request.url = FUrl;
            request.timeoutMs = 300000;
            // The window stays responsive while the package arrives.
            std::atomic<bool> arrived{false};
            THttpReply reply;
            // The callback writes to local variables by reference, so this scope must not be left
            // before it has run. reply is filled before arrived is set, which lets the waiting
            // loop read it whole.
            THttpPool::Shared().SendAsync(request, [&](const THttpReply &answer) {
                reply = answer;
                arrived = true;
            });
            while (!arrived) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                TMainThread::ProcessPending();
                QThread::msleep(2);
            }
            if (reply.IsTransportError()) {
                const QString message = THttpTransport::Text(reply.status);
                TLog::Error(LogTag, QStringLiteral("从 %1 下载更新包失败:%2").arg(FUrl, message));
                AddMemo(QStringLiteral("[错误]第%1次下载在线更新文件失败:%2").arg(attempt).arg(message));
            } else if (reply.status == 200) {
                const QString actual = QString::fromLatin1(Md5(reply.body).toHex().toUpper());
                // The comparison is case-sensitive against upper-case hex, so the list has to give
                // its hash that way. With an empty hash no package is accepted.
                if (!FHash.isEmpty() && actual == FHash) {
                    package = reply.body;
                    if (FHooks.progress)
                        FHooks.progress(100, QStringLiteral("正在下载"), QStringLiteral("正在下载程序模块，请稍候……"));
                    return true;
                }
                TLog::Error(LogTag, QStringLiteral("从 %1 下载更新包失败:文件校验值不正确，期望 %2 ，实际 %3").arg(FUrl, FHash, actual));
                AddMemo(QStringLiteral("[错误]第%1次下载的更新文件校验失败，正在尝试重新下载").arg(attempt));
                if (FHooks.progress)
                    FHooks.progress(0, QStringLiteral("正在下载"), QStringLiteral("校验失败，正在更换服务器重新下载程序模块，请稍候……"));
            } else if (reply.status == 404) {
                AddMemo(QStringLiteral("[错误]第%1次下载在线更新文件失败，无法访问服务器上的更新文件，请稍后重试。").arg(attempt));
            } else {
                AddMemo(QStringLiteral("[错误]第%1次下载在线更新文件失败,服务器返回 %2 %3").arg(attempt).arg(reply.status).arg(reply.statusText));
            }
        }
    }
    return false;
}

// An unreadable archive also gives false, but with nothing added to leaving. The walk goes on
// after a bad entry so that the caller can report them all.
bool TUpdateController::ArchiveStaysInside(const QString &archive, const QString &folder, QStringList *leaving)
{
    QuaZip zip(archive);
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    bool inside = true;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        zip.getCurrentFileInfo(&info);
        const QString name = info.name;
        // cleanPath resolves ".." in the text alone: "a/../b" stays inside and is accepted, "../b"
        // ends up beside the folder.
        const QString target = QDir::cleanPath(root + '/' + name);
        // A link entry could lead a later entry anywhere.
        const quint32 mode = info.externalAttr >> 16;
        // The upper 16 bits hold the Unix mode, whose type bits are masked out: 0120777 gives
        // 0120000, a symbolic link, while 0100644 gives 0100000, a plain file.
        const bool link = (mode & 0170000) == 0120000;
        // Backslash and colon are refused because Windows reads them as separator and drive mark.
        // The slash after root matters: with root /app, the target /app2/x starts with "/app" but
        // not with "/app/".
        if (name.startsWith(u'/') || name.contains(u'\\') || name.contains(u':') || link ||
            !(target.startsWith(root + '/'))) {
            inside = false;
            if (leaving)
                *leaving << name;
        }
    }
    return inside;
}

// The archive is saved and checked before the program is touched, so failures up to the rename
// leave the installation working. restart is set only on success.
bool TUpdateController::Install(const QByteArray &package, bool &restart)
{
    if (FHooks.progress)
        FHooks.progress(0, QStringLiteral("正在安装"), QStringLiteral("正在替换旧版文件，请稍候……"));
    const QDir dir(ProgramDir());
    const QString zipPath = dir.filePath(PackageName);
    QFile zipFile(zipPath);
    if (!zipFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || zipFile.write(package) != package.size() ||
        !zipFile.flush()) {
        AddMemo(QStringLiteral("[错误]无法保存更新包 %1：%2").arg(zipPath, zipFile.errorString()));
        return false;
    }
    zipFile.close();

    QStringList leaving;
    if (!ArchiveStaysInside(zipPath, dir.path(), &leaving)) {
        // Nothing of a package that would write outside the program folder is unpacked.
        TLog::Error(LogTag, QStringLiteral("更新包含有程序目录以外的文件，已拒绝：%1").arg(leaving.join(QStringLiteral(", "))));
        AddMemo(QStringLiteral("[错误]更新包含有程序目录以外的文件，已拒绝安装：") + leaving.join(QStringLiteral(", ")));
        QFile::remove(zipPath);
        return false;
    }

    const QString oldFile = programFile + QStringLiteral(".old");
    // QFile::rename does not overwrite, so a leftover .old file must be gone first. If the user
    // answers Yes while it is still there, the rename below fails and ends the installation.
    if (QFile::exists(oldFile) && !QFile::remove(oldFile)) {
        TLog::Debug(LogTag, QStringLiteral("删除历史文件 %1 失败").arg(oldFile));
        if (QFile::exists(oldFile) &&
            !FPrompts.Ask(QStringLiteral("升级暂停"), QStringLiteral("无法自动删除以下文件，请手动删除该文件后继续更新：\n\n") +
                                                          oldFile + QStringLiteral("\n\n是否已经手动删除完成？")))
            return false;
    }
    // Windows lets a running executable be renamed but not overwritten, so moving it aside frees
    // its name. From here on, a failure has to move it back.
    if (!QFile::rename(programFile, oldFile)) {
        TLog::Debug(LogTag, QStringLiteral("重命名当前程序失败，无法完成自动更新"));
        FPrompts.Message(QStringLiteral("升级失败"),
                         QStringLiteral("无法重命名 %1 ，自动更新过程中止：\n\n您可能装有 360 等安全软件阻止程序更新操作。请尝试：\n\n"
                                        "1.临时关闭 360 等安全软件后重新尝试升级。\n\n"
                                        "2.手动解压程序目录下的 Velmora.zip 替换同名文件，然后再得新尝试升级。\n\n3.联系客服协助您处理")
                             .arg(QFileInfo(programFile).fileName()),
                         IUpdatePrompts::TIcon::Error);
        return false;
    }
    TLog::Debug(LogTag, QStringLiteral("解压 Velmora.zip ,文件大小:%1，MD5哈希：%2……")
                            .arg(package.size())
                            .arg(QString::fromLatin1(Md5(package).toHex().toUpper())));
    const QString failure = Extract(zipPath);
    QFile::remove(zipPath);
    // Extract restores only what it replaced itself. The program was moved by this method, so it
    // is renamed back here.
    if (!failure.isEmpty()) {
        // A half-written program folder would not start: the old files are back, the old program too.
        QFile::remove(programFile);
        QFile::rename(oldFile, programFile);
        TLog::Error(LogTag, QStringLiteral("解压 Velmora.zip 失败，已恢复原有文件：%1").arg(failure));
        AddMemo(QStringLiteral("[错误]解压更新包失败，已恢复原有文件：") + failure);
        FPrompts.Message(QStringLiteral("升级失败"),
                         QStringLiteral("解压更新包失败，程序已恢复为原来的版本：\n\n") + failure +
                             QStringLiteral("\n\n请检查磁盘空间和程序目录的写入权限后重新尝试升级。"),
                         IUpdatePrompts::TIcon::Error);
        return false;
    }
    AddMemo(QStringLiteral("\n程序模块更新完成."));
    restart = true;
    return true;
}

// Entry names are joined to the folder unchecked, so ArchiveStaysInside must have accepted the
// archive first. The text in failure steers the method: once it is set, staging and swapping stop
// and the last loop undoes instead of tidying up.
QString TUpdateController::Extract(const QString &zipPath)
{
    const QDir dir(ProgramDir());
    // kept is empty while no earlier file has been set aside, and moved tells whether target is
    // already the new file. The undo loop decides by these two alone.
    struct TStaged {
        QString target, part, kept;
        bool moved = false;
    };
    std::vector<TStaged> staged;
    QString failure;
    QuaZip zip(zipPath);
    if (!zip.open(QuaZip::mdUnzip))
        failure = QStringLiteral("无法打开更新包");
    for (bool more = failure.isEmpty() && zip.goToFirstFile(); more && failure.isEmpty(); more = zip.goToNextFile()) {
        const QString name = zip.getCurrentFileName();
        const QString target = dir.filePath(name);
        if (name.endsWith(u'/')) {
            dir.mkpath(name);
            continue;
        }
        QDir().mkpath(QFileInfo(target).absolutePath());
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::ReadOnly)) {
            failure = QStringLiteral("无法读取 %1").arg(name);
            break;
        }
        const QByteArray bytes = entry.readAll();
        const qint64 expected = entry.usize();
        entry.close();
        // Closing checks the entry's CRC.
        if (entry.getZipError() != UNZ_OK || bytes.size() != expected) {
            failure = QStringLiteral("更新包中的 %1 已损坏").arg(name);
            break;
        }
        // Recorded before the file is opened, so that a partly written one is also removed by the
        // last loop.
        staged.push_back({target, target + QStringLiteral(".update-part"), QString()});
        QFile out(staged.back().part);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            failure = QStringLiteral("无法写入 %1：%2").arg(name, out.errorString());
            break;
        }
        const qint64 written = FHooks.writeFile ? FHooks.writeFile(out, bytes) : out.write(bytes);
        const bool flushed = out.flush();
        out.close();
        // A short write counts as failure, for example 400 of 1000 bytes on a full disk. Flushing
        // and closing come first so that late errors show as well.
        if (written != bytes.size() || !flushed || out.error() != QFileDevice::NoError) {
            failure = QStringLiteral("写入 %1 失败（写入 %2 / %3 字节）：%4")
                          .arg(name)
                          .arg(written)
                          .arg(bytes.size())
                          .arg(out.errorString());
            break;
        }
    }
    zip.close();
    // Reached with all entries written, or with failure set. Each part file lies in its target's
    // folder, so a rename is enough and no data is copied.
    for (TStaged &file : staged) {
        if (!failure.isEmpty())
            break;
        if (QFile::exists(file.target)) {
            file.kept = file.target + QStringLiteral(".update-old");
            QFile::remove(file.kept);
            if (!QFile::rename(file.target, file.kept)) {
                // The old file is still in place, so kept is cleared and the undo leaves it alone.
                file.kept.clear();
                failure = QStringLiteral("无法替换 %1").arg(QDir(dir).relativeFilePath(file.target));
                break;
            }
        }
        if (!QFile::rename(file.part, file.target)) {
            failure = QStringLiteral("无法替换 %1").arg(QDir(dir).relativeFilePath(file.target));
            break;
        }
        file.moved = true;
        // A newly written file has no execute permission on Unix-like systems, and the restart
        // could not start it.
        if (QFileInfo(file.target) == QFileInfo(programFile)) {
            QFile moved(file.target);
            moved.setPermissions(moved.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
        }
    }
    // Goes backwards, so the last change is undone first. If the second of three files fails to
    // move in, the third loses its part file, the second gets its kept file back, and the first
    // has its new file removed before the kept one returns, since rename would not overwrite it.
    for (auto file = staged.rbegin(); file != staged.rend(); ++file) {
        if (failure.isEmpty()) {
            if (!file->kept.isEmpty())
                QFile::remove(file->kept);
            continue;
        }
        QFile::remove(file->part);
        if (file->moved)
            QFile::remove(file->target);
        if (!file->kept.isEmpty())
            QFile::rename(file->kept, file->target);
    }
    return failure;
}

// A failed connection can end the process, while a failed schema upgrade only asks for a restart
// and lets the run finish.
void TUpdateController::CheckDatabase(bool &restart)
{
    try {
        FHooks.openDatabase();
        TGlobalApi::SetDbConnected(true);
    } catch (const std::exception &e) {
        TLog::Debug(LogTag, QStringLiteral("连接数据库失败:%1").arg(UpdateErrorText(e)));
        FPrompts.Message(QStringLiteral("在线升级"), QStringLiteral("数据库连接失败，请设置数据库连接！"), IUpdatePrompts::TIcon::Error);
        TGlobalApi::SetDbConnected(false);
        if (FHooks.showConnectionDialog)
            FHooks.showConnectionDialog();
        // The flag was cleared above, so it is true here only if the dialog's work set it again.
        // Without a dialog hook it stays false and the process ends.
        if (!TGlobalApi::DbConnected()) {
            FPrompts.Message(QStringLiteral("在线升级"), QStringLiteral("数据库连接失败，软件自动退出！"), IUpdatePrompts::TIcon::Error);
            FHooks.endProcess(0);
            return;
        }
    }
    AddMemo(QStringLiteral("\n正在检查数据库完整性....."));
    // Cleared before the upgrade and set only after it, so an exception leaves it false and the
    // next AfterShow starts a run by itself.
    SetDatabaseInitialized(false);
    try {
        FHooks.upgradeDatabase();
        SetDatabaseInitialized(true);
    } catch (const std::exception &e) {
        FPrompts.Message(QStringLiteral("更新未全部完成"),
                         QStringLiteral("检查数据库完整性失败，您需要重启程序，以完成进一步更新。\n如果仍有问题，请与客服人员联系。\n") +
                             UpdateErrorText(e),
                         IUpdatePrompts::TIcon::Information);
        restart = true;
    }
    // Written at once because a restart ends the process through endProcess, with no later chance
    // to save.
    FHooks.saveSettingsNow();
}

// The mark is saved for failures too, with the last address tried. A failed run leaves FResult
// unchanged.
void TUpdateController::Finish(bool success, bool restart)
{
    SaveUpgradeMark();
    FRunning = false;
    emit Changed();
    if (!success)
        return;
    if (restart) {
        TGlobalApi::SetMutexHandle(nullptr);
        AddMemo(QStringLiteral("\n程序升级成功完成,软件将自动重启后初始化数据库"));
        // The new copy opens the same data folder.
        QStringList arguments = QCoreApplication::instance() ? QCoreApplication::arguments().mid(1) : QStringList();
        // The new copy is started before this process ends, as nothing after endProcess would run.
        // This path sets no result and sends no Done.
        FHooks.restart(programFile, arguments);
        FHooks.endProcess(0);
        return;
    }
    FPrompts.Message(QStringLiteral("升级成功"), QStringLiteral("恭喜您，升级已经成功完成，您可以直接登录软件使用了。"),
                     IUpdatePrompts::TIcon::Information);
    FResult = TResult::Ok;
    emit Done();
}
