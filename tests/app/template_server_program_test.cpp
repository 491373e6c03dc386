// The signed-in program serves the seller's custom-area templates to the print programs: its local
// template server listens on 127.0.0.1 once the sign-in is done and answers a saved custom area.
#include "program_test.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

TEST_F(ProgramTest, AfterTheSignInTheTemplateServerServesASavedCustomArea)
{
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        GTEST_SKIP() << "curl is not installed";
    const QString folder = QDir(DataDir()).filePath(QStringLiteral("Template/TopLogisticsCompany"));
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/APP1.custom.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<layout id=\"CUSTOM_AREA\"/>");
    file.close();

    const std::unique_ptr<QProcess> program = Start(-1);
    QString output;
    ASSERT_TRUE(WaitForOutput(*program, QStringLiteral("登录流程完成"), output)) << output.toStdString();
    // The start-up steps reach the standard output at once (the log file is written in blocks).
    ASSERT_TRUE(WaitForOutput(*program, QStringLiteral("本地模板服务已启动（127.0.0.1:"), output)) << output.toStdString();
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("本地模板服务已启动（127\\.0\\.0\\.1:(\\d+)）")).match(output);
    ASSERT_TRUE(match.hasMatch()) << output.toStdString();

    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("10"),
                                        QStringLiteral("-w"), QStringLiteral("\n%{http_code}"),
                                        QStringLiteral("http://127.0.0.1:%1/templates/custom/APP1?aonce=abcdefghijklmnop")
                                            .arg(match.captured(1))});
    ASSERT_TRUE(curl.waitForFinished(15000));
    const QByteArray answer = curl.readAllStandardOutput();
    program->terminate();
    const TProgramRun run = Finish(*program);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(answer, QByteArray("<layout id=\"CUSTOM_AREA\"/>\n200"));
}

} // namespace
