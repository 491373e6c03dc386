#include "runtime/log.h"

#include "support/test_env.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(Log, LinesCarryTheirBracketedAreaTag)
{
    TLog::Info(QStringLiteral("订单拉取"), QStringLiteral("开始拉取 3 个店铺"));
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
    TLog::SetLineSink([&](TLogLevel, const QString &line) { seen << line; });
    TLog::SetLevel(TLogLevel::Warning);
    TLog::Info("t", "hidden");
    TLog::Warning("t", "shown");
    TLog::SetLevel(TLogLevel::Debug);
    TLog::SetLineSink(nullptr);
    EXPECT_EQ(seen, QStringList{"[t] shown"});
}

} // namespace
