// The lock that keeps one copy of the program per data folder.
#include "runtime/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

namespace {

TEST(SingleInstanceLockTest, OneHolderAtATimeAndTheFolderIsFreeOnceItLetsGo)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("MyVelmora.lock"));
    auto first = std::make_unique<TSingleInstanceLock>(file);
    ASSERT_TRUE(first->TryLock());
    EXPECT_TRUE(first->TryLock());  // asking again changes nothing

    TSingleInstanceLock second(file);
    EXPECT_FALSE(second.TryLock());
    EXPECT_EQ(second.OwnerPid(), QCoreApplication::applicationPid());

    first.reset();
    EXPECT_TRUE(second.TryLock());
}

TEST(SingleInstanceLockTest, ALockLeftByACopyThatEndedIsTakenOver)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("MyVelmora.lock"));
    // What a copy that was killed leaves behind: the id of a process that has ended, and its host.
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 pid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    QFile left(file);
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.write(QByteArray::number(pid) + "\nvelmora\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    left.close();
    TSingleInstanceLock lock(file);
    EXPECT_TRUE(lock.TryLock());
}

} // namespace
