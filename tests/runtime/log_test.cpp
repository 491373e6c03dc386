/*
 * Writes lines through TLog and LogAction, then reads the log files or a line sink to see where
 * they went. The level and the sink belong to the whole process, so a test that changes them has
 * to put them back before it ends. The files may also hold lines from other tests, so the checks
 * search for a text and don't compare the whole content.
 */
#include "runtime/log.h"

#include "runtime/action_log.h"

#include "support/test_env.h"

#include <QDate>
#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(Log, LinesCarryTheirBracketedAreaTag)
{
    TLog::Info(QStringLiteral("订单拉取"), QStringLiteral("开始拉取 3 个店铺"));
    // The file is read back straight away, so pending lines must reach it first.
    TLog::Flush();
    QFile file(TLog::CurrentFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("[订单拉取] 开始拉取 3 个店铺"))) << text.toStdString();
    EXPECT_TRUE(TLog::CurrentFile().startsWith(TTestEnv::DataDir()));
}

TEST(Log, LevelsBelowTheSetOneAreSkipped)
{
    QStringList seen;
    // The sink captures the local list by reference. It is removed before the test returns, or a
    // later log line would write to a dead object.
    TLog::SetLineSink([&](TLogLevel, const QString &line) { seen << line; });
    TLog::SetLevel(TLogLevel::Warning);
    TLog::Info("t", "hidden");
    TLog::Warning("t", "shown");
    TLog::SetLevel(TLogLevel::Debug);
    TLog::SetLineSink(nullptr);
    EXPECT_EQ(seen, QStringList{"[t] shown"});
}

// A user action reaches the day's action log whatever the level, and the general log as well; other
// lines stay out of the action log.
TEST(Log, ActionsGoToTheDaysActionLogWhateverTheLevel)
{
    TLog::Info(QStringLiteral("t"), QStringLiteral("an ordinary line"));
    TLog::SetLevel(TLogLevel::Error);
    LogAction(QStringLiteral("Target=DB,Category=认证"), QStringLiteral("用户 velmora 从 1.2.3.4 退出"));
    TLog::SetLevel(TLogLevel::Debug);
    const QString file = ActionLogFile();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(file.startsWith(TTestEnv::DataDir()));
    EXPECT_TRUE(file.endsWith(QStringLiteral("velmora_runtime_tests_actions_%1.log")
                                  .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))))
        << file.toStdString();
    QFile actions(file);
    ASSERT_TRUE(actions.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(actions.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral(" A [Target=DB,Category=认证] 用户 velmora 从 1.2.3.4 退出"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("an ordinary line")));
    TLog::Flush();
    QFile general(TLog::CurrentFile());
    ASSERT_TRUE(general.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(general.readAll()).contains(QStringLiteral("用户 velmora 从 1.2.3.4 退出")));
}

} // namespace
