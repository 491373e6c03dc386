/*
 * Copies, restores and deletes databases on the user's request and makes one zipped copy a day.
 * Backup files carry their database's name and a time stamp in the file name, and that name is all
 * a restore has to find its target. Each action checks the selection, asks the user, resolves
 * connection settings through SettingsOf and leaves the database work to TSqlApi. Restoring a
 * database, or deleting the one in use, first closes the program's shared connection. The daily
 * backup goes through a temporary copy and a partial zip, so the last good zip stays until its
 * successor is complete.
 */
#include "settings/db_backup.h"

#include "data/client_dm.h"
#include "data/connection/db_connection.h"
#include "data/connection/db_error.h"
#include "data/schema/sql_api.h"
#include "orders/pipeline/pipeline_prompts.h"
#include "platform/helpers/local_settings.h"
#include "platform/session/progress_view.h"
#include "runtime/app_paths.h"
#include "runtime/json.h"
#include "runtime/log.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <zlib.h>

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

const QString BackupTag = QStringLiteral("数据库备份");
const QString BackupAskTitle = QStringLiteral("提示");

// Deletes a file that may be missing; raises when it stays.
void RemoveBackupFile(const QString &file)
{
    if (QFileInfo::exists(file) && !QFile::remove(file))
        throw EDatabaseError(QStringLiteral("无法删除文件 %1").arg(file));
}

}  // namespace

// Creates the archive at once. Raising here means no helper object exists, so Add can count on an
// open archive.
TZipProgressHelper::TZipProgressHelper(const QString &zipFile, IProgressView &progress)
    : FZip(std::make_unique<QuaZip>(zipFile)), FProgress(progress)
{
    if (!FZip->open(QuaZip::mdCreate))
        throw EDatabaseError(QStringLiteral("无法创建压缩文件 %1").arg(zipFile));
}

TZipProgressHelper::~TZipProgressHelper()
{
    // Closing writes the zip's central directory, without which the archive is unreadable; the
    // helper must be gone before the file is renamed or used.
    FZip->close();
}

// Returns false only when the user cancelled, which leaves an incomplete entry, so the caller must
// discard the archive. Failures to open or write raise instead.
bool TZipProgressHelper::Add(const QString &fileName, const QString &nameInZip)
{
    const QFileInfo info(fileName);
    const QString name = nameInZip.isEmpty() ? info.fileName() : nameInZip;
    FProgress.SetHint(QStringLiteral("正在打包 ") + name + QStringLiteral("..."));
    FCurrentSize = info.size();
    QFile in(fileName);
    if (!in.open(QIODevice::ReadOnly))
        throw EDatabaseError(QStringLiteral("无法读取文件 %1").arg(fileName));
    QuaZipFile out(FZip.get());
    QuaZipNewInfo entry(name, fileName);
    entry.setFileDateTime(fileName);
    if (!out.open(QIODevice::WriteOnly, entry, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION))
        throw EDatabaseError(QStringLiteral("无法写入压缩文件: %1").arg(name));
    QByteArray chunk;
    qint64 done = 0;
    // 4 MiB a step, which is also how often progress is shown and cancelling is noticed. A file of
    // 10 MiB reports 40, 80 and 100 percent.
    constexpr qint64 ChunkSize = 4 << 20;
    while (!(chunk = in.read(ChunkSize)).isEmpty()) {
        if (out.write(chunk) != chunk.size())
            throw EDatabaseError(QStringLiteral("无法写入压缩文件: %1").arg(name));
        done += chunk.size();
        if (FCurrentSize > 0)
            FProgress.SetProgress(int(done * 100 / FCurrentSize));
        if (FProgress.GetCanceled()) {
            out.close();
            return false;
        }
    }
    out.close();
    // Closing the entry flushes the last compressed data, so an error there shows up only now.
    if (out.getZipError() != 0)
        throw EDatabaseError(QStringLiteral("无法写入压缩文件: %1").arg(name));
    return true;
}

// An empty folder means the program's database folder. settings may be null, and FNow is the
// single clock for both the stamps and the daily check.
TDbBackupController::TDbBackupController(TfrmClientDm &dm, IPipelinePrompts &prompts, TLocalSettings *settings,
                                         const QString &folder)
    : FDm(dm), FPrompts(prompts), FSettings(settings), FFolder(folder.isEmpty() ? TAppPaths::DatabaseDir() : folder),
      FNow([] { return QDateTime::currentDateTime(); })
{
}

QString TDbBackupController::Stamp(const QDateTime &time)
{
    // Every part has a fixed width with leading zeros and a 24-hour clock, so stamps sort as text
    // in order of time. There is no colon, which Windows forbids in file names.
    return time.toString(QStringLiteral("yyyy年MM月dd日hh点mm分ss秒"));
}

QString TDbBackupController::CurrentName() const
{
    const TDbConnectionSettings settings = FDm.Settings();
    if (settings.IsEmpty())
        return QString();
    // Only the last suffix is dropped: shop.v2.db gives shop.v2.
    if (settings.Dialect() == TDbDialect::Sqlite)
        return QFileInfo(settings.File()).completeBaseName();
    return settings.DatabaseName;
}

// Turns a database name into settings to open it, based on those in use. For SQLite, a name other
// than the current one, say old, becomes old.db in the backup folder. Raises when there are no
// settings to start from.
TDbConnectionSettings TDbBackupController::SettingsOf(const QString &database) const
{
    TDbConnectionSettings settings = FDm.Settings();
    if (settings.IsEmpty())
        throw EDatabaseError(QStringLiteral("数据库未连接"));
    if (settings.Dialect() == TDbDialect::Sqlite) {
        // The database in use keeps its file; another one of that name lives in the backup folder.
        if (database != CurrentName())
            settings.SqliteFile = QDir(FFolder).filePath(database + QStringLiteral(".db"));
        return settings;
    }
    return settings.WithDatabase(database);
}

QStringList TDbBackupController::UsingDatabases()
{
    const TDbConnectionSettings settings = FDm.Settings();
    if (settings.IsEmpty())
        return {};
    // SQLite has no server to ask, so only the open file is listed.
    if (settings.Dialect() == TDbDialect::Sqlite)
        return {CurrentName()};
    return TSqlApi().GetDbNameList(settings);
}

QStringList TDbBackupController::Backups()
{
    QDir().mkpath(FFolder);
    QStringList names;
    for (const QFileInfo &file : QDir(FFolder).entryInfoList({QStringLiteral("*") + BackupSuffix}, QDir::Files))
        names << file.fileName().chopped(BackupSuffix.size());
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Descending order puts the newest backup of a database first, since names differ only in the
    // stamp there.
    std::sort(names.begin(), names.end(), [&collator](const QString &a, const QString &b) { return collator.compare(a, b) > 0; });
    return names;
}

bool TDbBackupController::AutoBackup() const
{
    return FSettings && FSettings->BoolByPath(AutoBackupKey, false);
}

void TDbBackupController::SetAutoBackup(bool on)
{
    if (!FSettings)
        return;
    // Saved at once, so the choice does not depend on a later save.
    FSettings->SetByPath(AutoBackupKey, TJson(on));
    FSettings->SaveLocalSettings();
}

QString TDbBackupController::BackupFile(const QString &node) const
{
    return QDir(FFolder).filePath(node + BackupSuffix);
}

// Undoes the naming of BackupDatabase by cutting at the first parenthesis: shop(stamp) gives shop.
// A name without one is taken to belong to ProductDatabase.
QString TDbBackupController::DatabaseOfBackup(const QString &node)
{
    const int open = int(node.indexOf(u'('));
    return open < 0 ? ProductDatabase : node.left(open);
}

QString TDbBackupController::AutoBackupFile() const
{
    return QDir(FFolder).filePath(QStringLiteral("autobackup.zip"));
}

bool TDbBackupController::BackupDatabase(const QString &selected)
{
    if (selected.isEmpty() || selected == UsingRoot) {
        FPrompts.Inform(QStringLiteral("请先选中要备份的数据库"));
        return false;
    }
    // Taken before the question, so the name holds the moment the user asked, not the moment of
    // the answer.
    const QString stamp = Stamp(FNow());
    if (!FPrompts.Ask(BackupAskTitle, QStringLiteral("是否确定备份此数据库？")))
        return false;
    const TDbConnectionSettings settings = SettingsOf(selected);
    if (settings.Dialect() == TDbDialect::Sqlite && !QFileInfo::exists(settings.File())) {
        FPrompts.Inform(QStringLiteral("数据库路径查询错误，请联系在线客服。"));
        if (FOpenContact)
            FOpenContact();
        return false;
    }
    QDir().mkpath(FFolder);
    const QString file = BackupFile(selected + u'(' + stamp + u')');
    // A copy is never overwritten: two backups within one second fail on the second.
    if (QFileInfo::exists(file))
        throw EDatabaseError(QStringLiteral("备份文件已存在: %1").arg(file));
    TSqlApi().BackupDataBase(settings, file);
    TLog::Info(BackupTag, QStringLiteral("数据库 %1 已备份到 %2").arg(selected, file));
    FPrompts.Inform(QStringLiteral("数据库备份成功"));
    return true;
}

bool TDbBackupController::RestoreDatabase(const QString &selected)
{
    if (selected.isEmpty() || selected == BackupRoot) {
        FPrompts.Inform(QStringLiteral("请先选中要还原的数据库"));
        return false;
    }
    const QString database = DatabaseOfBackup(selected);
    const QString file = BackupFile(selected);
    // The second question appears only after a yes to the first; a no to either leaves everything
    // untouched.
    if (!FPrompts.Ask(BackupAskTitle, QStringLiteral("注意：还原数据库前需要先备份数据库，否则数据会丢失。请您确认是否已备份？"))
        || !FPrompts.Ask(BackupAskTitle, QStringLiteral("再次确认，是否还原此数据库？")))
        return false;
    // Both settings are worked out while the connection is still open: target depends on which
    // database is current, and previous is the way back if the restore fails.
    const TDbConnectionSettings previous = FDm.Settings();
    const TDbConnectionSettings target = SettingsOf(database);
    // The copy goes into a new file or database first; the one of that name is replaced only once the
    // copy is whole, so a broken copy leaves it as it was and the program goes on with it.
    FDm.MyCloseCon();
    try {
        TSqlApi().RestoreDataBase(target, file);
    } catch (...) {
        FDm.MyOpenCon(previous);
        throw;
    }
    // Connects to the restored database, which becomes the one in use even if another was open
    // before.
    FDm.MyOpenCon(target);
    TLog::Info(BackupTag, QStringLiteral("数据库 %1 已从 %2 还原").arg(database, file));
    FPrompts.Inform(QStringLiteral("操作成功"));
    return true;
}

bool TDbBackupController::DeleteBackup(const QString &selected)
{
    if (selected.isEmpty() || selected == BackupRoot) {
        FPrompts.Inform(QStringLiteral("请先选中要删除的数据库备份"));
        return false;
    }
    if (!FPrompts.Ask(BackupAskTitle, QStringLiteral("是否确定删除此数据库备份文件？")))
        return false;
    RemoveBackupFile(BackupFile(selected));
    FPrompts.Inform(QStringLiteral("操作成功"));
    return true;
}

bool TDbBackupController::DeleteDatabase(const QString &selected)
{
    if (selected.isEmpty() || selected == UsingRoot)
        return false;
    if (!FPrompts.Ask(BackupAskTitle, QStringLiteral("是否确定删除此数据库？")))
        return false;
    const TDbConnectionSettings settings = SettingsOf(selected);
    // The program's own connection would keep the database in use and block its removal. Nothing
    // is opened afterwards, so the program is left without a connection.
    if (selected == CurrentName())
        FDm.MyCloseCon();
    TSqlApi api;
    api.DeleteDataBaseCon(settings);
    api.DeleteDataBaseAndFile(settings);
    TLog::Info(BackupTag, QStringLiteral("数据库 %1 已删除").arg(selected));
    FPrompts.Inform(QStringLiteral("操作成功"));
    return true;
}

// Returns false only when today's zip already exists; true also covers a cancelled run and the
// case of no database. The AutoBackup setting is not consulted here.
bool TDbBackupController::AutoBackupDatabase(IProgressView &progress)
{
    const QString zipFile = AutoBackupFile();
    const QFileInfo existing(zipFile);
    // Compares calendar days, not hours: a zip from 23:50 is out of date at 00:05. After a
    // cancelled run the old zip keeps its date, so the next call tries again.
    if (existing.exists() && existing.lastModified().date() >= FNow().date())
        return false;
    progress.ShowProgress(QStringLiteral("备份中"), QStringLiteral("正在准备备份当前数据库，请稍候……"));
    const QString database = CurrentName();
    if (database.isEmpty()) {
        progress.Hide();
        return true;
    }
    QDir().mkpath(FFolder);
    const QString copy = QDir(FFolder).filePath(QStringLiteral("autobackup-copy") + BackupSuffix);
    const QString partial = zipFile + QStringLiteral(".part");
    // Clears what an interrupted run may have left; a leftover that cannot be deleted stops the
    // backup here.
    RemoveBackupFile(copy);
    RemoveBackupFile(partial);
    bool finished = false;
    try {
        TSqlApi().BackupDataBase(FDm.Settings(), copy);
        progress.SetHint(QStringLiteral("正在打包数据库文件……"));
        {
            // The inner block closes the zip before the rename below. The entry gets the
            // database's name instead of that of the temporary copy.
            TZipProgressHelper zip(partial, progress);
            finished = zip.Add(copy, database + BackupSuffix);
        }
        // Yesterday's zip is replaced only by a whole one.
        if (finished) {
            // QFile::rename does not overwrite, so the old zip has to go first.
            RemoveBackupFile(zipFile);
            if (!QFile::rename(partial, zipFile))
                throw EDatabaseError(QStringLiteral("无法写入备份文件 %1").arg(zipFile));
        }
    } catch (...) {
        // Plain removal, since RemoveBackupFile could raise here and hide the original error.
        QFile::remove(partial);
        QFile::remove(copy);
        progress.Hide();
        throw;
    }
    // After a success the partial file has already been renamed and this does nothing; after a
    // cancel it removes the unfinished zip.
    QFile::remove(partial);
    QFile::remove(copy);
    progress.SetHint(QStringLiteral("正在恢复数据库连接……"));
    progress.Hide();
    TLog::Info(BackupTag, finished ? QStringLiteral("已自动备份数据库 %1 到 %2").arg(database, zipFile)
                                   : QStringLiteral("自动备份已取消"));
    return true;
}
