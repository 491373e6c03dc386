// "--DBFix": the program repairs its damaged database before the sign-in, says so, ends with exit code 1
// and starts once more without the switch; a database it cannot repair ends it without a restart.
#include "program_test.h"

#include "data/connection/db_fix.h"
#include "support/sqlite_damage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace {

constexpr int ProbeRows = 3000;

class DbFixProgramTest : public ProgramTest {
protected:
    QString DatabaseFile() const { return QDir(DataDir()).filePath(QStringLiteral("Data/Velmora.db")); }

    // Waits until the log holds text count times.
    bool WaitForLog(const QString &text, int count, int timeoutMs = 60000) const
    {
        QElapsedTimer waited;
        waited.start();
        while (Log().count(text) < count) {
            if (waited.elapsed() > timeoutMs)
                return false;
            QThread::msleep(50);
        }
        return true;
    }
};

TEST_F(DbFixProgramTest, ADamagedDatabaseIsRepairedAndTheProgramStartsAgain)
{
    ASSERT_EQ(Run().exitCode, 0);
    ASSERT_TRUE(WriteProbeTable(DatabaseFile(), ProbeRows));
    ASSERT_TRUE(DamageObject(DatabaseFile(), "fix_probe", 40));
    ASSERT_NE(TDbFix::SqliteIntegrity(DatabaseFile()), QStringLiteral("ok"));

    const TProgramRun repair = Run(0, {QStringLiteral("--DBFix")});
    ASSERT_TRUE(repair.finished) << repair.standardError.toStdString();
    EXPECT_EQ(repair.exitCode, 1);
    EXPECT_TRUE(repair.standardOutput.contains(QStringLiteral("修复完成：修复操作成功完成。"))) << repair.standardOutput.toStdString();
    // The repair ran before the sign-in: this copy opened no database.
    EXPECT_FALSE(repair.standardOutput.contains(QStringLiteral("登录流程完成")));

    // The new copy starts without the switch, finds a sound database and finishes its start-up.
    ASSERT_TRUE(WaitForLog(QStringLiteral("[启动] 登录流程完成"), 2)) << Log().toStdString();
    ASSERT_TRUE(WaitForLog(QStringLiteral("[系统] 退出"), 3)) << Log().toStdString();
    const QString log = Log();
    EXPECT_EQ(log.count(QStringLiteral("[启动] 数据库修复（DBFix）")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[启动] 程序已重新启动（进程 "))) << log.toStdString();
    EXPECT_EQ(TDbFix::SqliteIntegrity(DatabaseFile()), QStringLiteral("ok"));
    const int rows = CountRows(DatabaseFile(), "fix_probe");
    EXPECT_GT(rows, ProbeRows - 100);
    EXPECT_LT(rows, ProbeRows);
    EXPECT_EQ(QDir(DataDir() + QStringLiteral("/Data")).entryList({QStringLiteral("Velmora.db.damaged-*")}, QDir::Files).size(), 1);
}

TEST_F(DbFixProgramTest, ADatabaseThatCannotBeRepairedEndsTheProgramWithoutARestart)
{
    ASSERT_EQ(Run().exitCode, 0);
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(DatabaseFile() + suffix);
    QFile junk(DatabaseFile());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly | QIODevice::Truncate));
    junk.write(QByteArray(16384, 'x'));
    junk.close();

    const TProgramRun repair = Run(0, {QStringLiteral("/DBFix")});
    ASSERT_TRUE(repair.finished);
    EXPECT_EQ(repair.exitCode, 1);
    EXPECT_TRUE(repair.standardOutput.contains(QStringLiteral("修复失败：修复操作无法完成。"))) << repair.standardOutput.toStdString();
    QThread::msleep(1500);
    const QString log = Log();
    EXPECT_EQ(log.count(QStringLiteral("[启动] 登录流程完成")), 1) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("程序已重新启动")));
    EXPECT_TRUE(log.contains(QStringLiteral("[数据库修复] 修复失败")));
    EXPECT_EQ(QFileInfo(DatabaseFile()).size(), 16384);
}

} // namespace
