// db_backup.h — the page "数据库备份" of the settings centre: dated copies of a database in "Data/", a
// restore of one in place of its database, the deletion of copies and of a database, and the daily automatic
// backup into "Data/autobackup.zip" that the login sequence runs. Copies are made while the program runs
// (SQLite's online backup, pg_dump); a restore goes into a new file or database first and replaces the old
// one only once it is whole.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class IPipelinePrompts;
class IProgressView;
class QuaZip;
class TfrmClientDm;
class TLocalSettings;
struct TDbConnectionSettings;

// Writes a zip file and moves a progress view while it compresses; the user's cancel aborts it.
class TZipProgressHelper {
public:
    TZipProgressHelper(const QString &zipFile, IProgressView &progress);
    ~TZipProgressHelper();
    // Adds the file under its own name, deflated; false when the user cancelled. Raises on a write error.
    bool Add(const QString &fileName, const QString &nameInZip = QString());

private:
    std::unique_ptr<QuaZip> FZip;
    qint64 FCurrentSize = 0;
    IProgressView &FProgress;
};

class TDbBackupController {
public:
    static inline const QString UsingRoot = QStringLiteral("正在用的数据库");
    static inline const QString BackupRoot = QStringLiteral("已备份的数据库");
    static inline const QString AutoBackupKey = QStringLiteral("System.AutoBackup");
    static inline const QString AutoBackupCaption =
        QStringLiteral("每天第一次打开程序时自动备份当前数据库（自动备份会打包保留一份，网络共享客户不要打开）");
    static inline const QString ProductDatabase = QStringLiteral("Velmora");
    static inline const QString BackupSuffix = QStringLiteral(".bak");

    // folder: where the copies live (default: "Data/" of the data folder).
    TDbBackupController(TfrmClientDm &dm, IPipelinePrompts &prompts, TLocalSettings *settings,
                        const QString &folder = QString());

    QString Folder() const { return FFolder; }
    void SetClock(std::function<QDateTime()> now) { FNow = std::move(now); }
    // Opens the vendor's contact details (modally) when a backup cannot find its database's files.
    void SetContactOpener(std::function<void()> open) { FOpenContact = std::move(open); }

    // The children of the two trees.
    QStringList UsingDatabases();
    QStringList Backups();
    bool AutoBackup() const;
    void SetAutoBackup(bool on);

    // The four buttons; selected is the chosen node's text (the root's or empty: nothing chosen). True when
    // something was changed.
    bool BackupDatabase(const QString &selected);
    bool RestoreDatabase(const QString &selected);
    bool DeleteBackup(const QString &selected);
    bool DeleteDatabase(const QString &selected);

    // Once a calendar day: false when today's automatic backup already exists.
    bool AutoBackupDatabase(IProgressView &progress);

    static QString Stamp(const QDateTime &time);
    // The backup file of a node, and the database it restores.
    QString BackupFile(const QString &node) const;
    static QString DatabaseOfBackup(const QString &node);
    QString AutoBackupFile() const;

private:
    TDbConnectionSettings SettingsOf(const QString &database) const;
    QString CurrentName() const;

    TfrmClientDm &FDm;
    IPipelinePrompts &FPrompts;
    TLocalSettings *FSettings;
    QString FFolder;
    std::function<QDateTime()> FNow;
    std::function<void()> FOpenContact;
};
