// The backup page and the daily backup on both backends: copies made while another connection writes,
// restores that bring the data back, a broken copy that leaves the database as it was, once-a-day zips.
#include "settings/db_backup.h"

#include "data/connection/db_error.h"
#include "data/query/aq_api.h"
#include "db_test.h"
#include "platform/session/progress_view.h"
#include "setup_prompts.h"

#include <quazip/quazip.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class DbBackupTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        Exec(QStringLiteral("CREATE TABLE t_day (id INTEGER PRIMARY KEY, name VARCHAR(40))"));
        Exec(QStringLiteral("INSERT INTO t_day (id, name) VALUES (1, '备份前')"));
        FController = std::make_unique<TDbBackupController>(Dm(), FPrompts, nullptr, FFolder.path());
        FController->SetClock([this] { return FNow; });
    }
    void TearDown() override
    {
        // A restore reconnects the module; the fixture drops the database it made.
        if (Dm().Settings().IsEmpty())
            Dm().MyOpenCon(Settings());
        DbTest::TearDown();
    }
    QString Name() { return Dm().QueryValue(QStringLiteral("SELECT name FROM t_day WHERE id = 1")).toString(); }
    QString Database() const
    {
        return IsPostgres() ? Settings().DatabaseName : QStringLiteral("test");
    }
    // Backs the database in use up; the node of the new copy.
    QString BackUp()
    {
        FPrompts.answers = {true};
        EXPECT_TRUE(FController->BackupDatabase(Database()));
        return Database() + u'(' + TDbBackupController::Stamp(FNow) + u')';
    }

    QTemporaryDir FFolder;
    TRecordedSetupPrompts FPrompts;
    std::unique_ptr<TDbBackupController> FController;
    // Today, as the zip's file time is the real one.
    QDateTime FNow = QDateTime(QDate::currentDate(), QTime(9, 30, 5));
};

TEST_P(DbBackupTest, ACopyMadeWhileAnotherClientWritesRestoresTheCommittedData)
{
    EXPECT_EQ(FController->UsingDatabases().contains(Database()), true);
    // Another office PC is in the middle of a change while the copy is made.
    auto other = OpenConnection();
    other->BeginTransaction();
    TAqApi(*other).SetSql(QStringLiteral("INSERT INTO t_day (id, name) VALUES (2, '未提交')")).ExecSql();
    const QString node = BackUp();
    other->Rollback();
    other.reset();
    EXPECT_EQ(FPrompts.asked, QStringList{QStringLiteral("提示|是否确定备份此数据库？")});
    EXPECT_EQ(FPrompts.informed.last(), QStringLiteral("数据库备份成功"));
    EXPECT_EQ(FController->Backups(), QStringList{node});
    EXPECT_EQ(TDbBackupController::Stamp(QDateTime(QDate(2026, 12, 28), QTime(9, 30, 5))),
              QStringLiteral("2026年12月28日09点30分05秒"));

    Exec(QStringLiteral("UPDATE t_day SET name = '备份后'"));
    FPrompts.answers = {true, true};
    ASSERT_TRUE(FController->RestoreDatabase(node));
    EXPECT_EQ(FPrompts.informed.last(), QStringLiteral("操作成功"));
    EXPECT_EQ(Name(), QStringLiteral("备份前"));
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT COUNT(*) FROM t_day")).toInt(), 1);
}

TEST_P(DbBackupTest, ARestoreWhoseCopyBreaksLeavesTheDatabaseWhole)
{
    const QString node = BackUp();
    Exec(QStringLiteral("UPDATE t_day SET name = '备份后'"));
    // The copy breaks half way: only the first half of the backup is there to read.
    QFile file(FController->BackupFile(node));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.resize(file.size() / 2));
    file.close();

    FPrompts.answers = {true, true};
    EXPECT_THROW(FController->RestoreDatabase(node), EDatabaseError);
    // The program goes on with the database as it was before the restore.
    ASSERT_FALSE(Dm().Settings().IsEmpty());
    EXPECT_EQ(Name(), QStringLiteral("备份后"));
    if (IsPostgres()) {
        for (const QString &name : FController->UsingDatabases())
            EXPECT_FALSE(name.contains(QStringLiteral("_restore_"))) << name.toStdString();
    }
}

TEST_P(DbBackupTest, NothingChosenTellsWhatToChooseAndChangesNothing)
{
    EXPECT_FALSE(FController->BackupDatabase(TDbBackupController::UsingRoot));
    EXPECT_FALSE(FController->RestoreDatabase(TDbBackupController::BackupRoot));
    EXPECT_FALSE(FController->DeleteBackup(QString()));
    EXPECT_FALSE(FController->DeleteDatabase(TDbBackupController::UsingRoot));
    EXPECT_EQ(FPrompts.informed, (QStringList{QStringLiteral("请先选中要备份的数据库"), QStringLiteral("请先选中要还原的数据库"),
                                              QStringLiteral("请先选中要删除的数据库备份")}));
    EXPECT_TRUE(FPrompts.asked.isEmpty());
    EXPECT_TRUE(FController->Backups().isEmpty());
    EXPECT_EQ(Name(), QStringLiteral("备份前"));
}

TEST_P(DbBackupTest, ADatabaseWithoutItsFileSendsTheSellerToTheVendorsContactDetails)
{
    if (IsPostgres())
        GTEST_SKIP() << "a server database has no file of its own here";
    int contacted = 0;
    FController->SetContactOpener([&contacted] { ++contacted; });
    FPrompts.answers = {true};
    EXPECT_FALSE(FController->BackupDatabase(QStringLiteral("不存在")));
    EXPECT_EQ(FPrompts.informed, QStringList{QStringLiteral("数据库路径查询错误，请联系在线客服。")});
    EXPECT_EQ(contacted, 1);
    EXPECT_TRUE(FController->Backups().isEmpty());
    // A backup that finds its file sends nobody anywhere.
    BackUp();
    EXPECT_EQ(contacted, 1);
}

TEST_P(DbBackupTest, ASecondBackupInTheSameSecondFailsAndTheFirstStays)
{
    const QString node = BackUp();
    const qint64 size = QFileInfo(FController->BackupFile(node)).size();
    FPrompts.answers = {true};
    EXPECT_THROW(FController->BackupDatabase(Database()), EDatabaseError);
    EXPECT_EQ(QFileInfo(FController->BackupFile(node)).size(), size);
    EXPECT_EQ(Name(), QStringLiteral("备份前"));

    // "No" keeps the copy; "Yes" deletes it.
    FPrompts.answers = {false};
    EXPECT_FALSE(FController->DeleteBackup(node));
    FPrompts.answers = {true};
    EXPECT_TRUE(FController->DeleteBackup(node));
    EXPECT_TRUE(FController->Backups().isEmpty());
}

TEST_P(DbBackupTest, TheAutomaticBackupRunsOnceADay)
{
    TPlainProgressView progress;
    ASSERT_TRUE(FController->AutoBackupDatabase(progress));
    const QString zipFile = FController->AutoBackupFile();
    {
        QuaZip zip(zipFile);
        ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
        EXPECT_EQ(zip.getFileNameList(), QStringList{Database() + QStringLiteral(".bak")});
    }
    EXPECT_EQ(progress.GetProgress(), 100);
    // The next start of the day makes none; the copy made for the zip is gone.
    EXPECT_FALSE(FController->AutoBackupDatabase(progress));
    EXPECT_EQ(QDir(FFolder.path()).entryList(QDir::Files), QStringList{QStringLiteral("autobackup.zip")});

    // The first start of the next day replaces it; a cancelled one keeps yesterday's zip whole.
    FNow = FNow.addDays(1);
    TPlainProgressView cancelled;
    cancelled.Cancel();
    ASSERT_TRUE(FController->AutoBackupDatabase(cancelled));
    EXPECT_EQ(QDir(FFolder.path()).entryList(QDir::Files), QStringList{QStringLiteral("autobackup.zip")});
    EXPECT_TRUE(QuaZip(zipFile).open(QuaZip::mdUnzip));
    FNow = FNow.addDays(1);
    EXPECT_TRUE(FController->AutoBackupDatabase(progress));
    EXPECT_EQ(Name(), QStringLiteral("备份前"));
}

VELMORA_DB_TEST_SUITE(DbBackupTest);

}  // namespace
