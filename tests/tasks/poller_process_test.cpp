// Two programs on one PostgreSQL: this test program runs a second copy of itself as another client PC and
// tells it over its standard input when to check for the lead and when to end.
#include "poller_test_support.h"

#include "data/schema_test_support.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <iostream>
#include <string>

namespace {

const char *ChildSwitch = "VELMORA_POLLER_CHILD";

// The other PC: "now N" sets its server clock, "try" checks for the lead, "holds" asks whether it still
// leads, "exit" ends it (a poller that leads releases its row as the program closes).
class PollerChildProcess : public DbTestBase, public PollerFixture {};

TEST_F(PollerChildProcess, Serve)
{
    if (qEnvironmentVariableIsEmpty(ChildSwitch))
        GTEST_SKIP() << "runs only as the second process of the leader-election test";
    TDbConnectionSettings settings;
    ASSERT_TRUE(PostgresServer(settings));
    settings.DatabaseName = qEnvironmentVariable("VELMORA_POLLER_DB");
    TfrmClientDm dm;
    dm.MyOpenCon(settings);
    {
        TOrderPoller &poller = Poller(qEnvironmentVariable(ChildSwitch), TDbDialect::Postgres);
        std::cout << "poller: ready" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
            const QString command = QString::fromStdString(line).trimmed();
            if (command.startsWith(QStringLiteral("now ")))
                Now = command.mid(4).toLongLong();
            else if (command == QStringLiteral("try"))
                std::cout << "poller: " << (poller.TryStartPoller(&dm) ? "true" : "false") << std::endl;
            else if (command == QStringLiteral("holds"))
                std::cout << "poller: " << (poller.HoldsLead(&dm) ? "true" : "false") << std::endl;
            else if (command == QStringLiteral("exit"))
                break;
        }
        ReleasePollers();
    }
    dm.MyCloseCon();
    std::cout << "poller: bye" << std::endl;
}

class TChild {
public:
    TChild(const QString &clientId, const QString &database)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(ChildSwitch), clientId);
        env.insert(QStringLiteral("VELMORA_POLLER_DB"), database);
        FProcess.setProcessEnvironment(env);
        FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProcess.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_filter=PollerChildProcess.Serve")});
    }
    ~TChild()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(5000);
        }
    }
    // The child's next answer ("poller: …" lines; gtest's own output is passed over).
    QString Answer()
    {
        for (;;) {
            while (!FProcess.canReadLine())
                if (!FProcess.waitForReadyRead(20000))
                    return QStringLiteral("(no answer)");
            const QString line = QString::fromUtf8(FProcess.readLine()).trimmed();
            if (line.startsWith(QStringLiteral("poller: ")))
                return line.mid(8);
        }
    }
    QString Ask(const QString &command)
    {
        FProcess.write((command + u'\n').toUtf8());
        FProcess.waitForBytesWritten(5000);
        return Answer();
    }
    void Tell(const QString &command)
    {
        FProcess.write((command + u'\n').toUtf8());
        FProcess.waitForBytesWritten(5000);
    }
    bool WaitForEnd() { return FProcess.waitForFinished(20000) && FProcess.exitCode() == 0; }

private:
    QProcess FProcess;
};

using OrderPollerProcessTest = OrderPollerDbTest;
INSTANTIATE_TEST_SUITE_P(Db, OrderPollerProcessTest, testing::Values(TTestBackend::Postgres),
                         [](const testing::TestParamInfo<TTestBackend> &i) { return std::string(BackendName(i.param)); });

TEST_P(OrderPollerProcessTest, TheLeadPassesBetweenTwoProgramsBySilenceAndByRelease)
{
    TChild other(ClientC, Settings().DatabaseName);
    ASSERT_EQ(other.Answer(), QStringLiteral("ready"));
    other.Tell(QStringLiteral("now %1").arg(Start));
    ASSERT_EQ(other.Ask(QStringLiteral("try")), QStringLiteral("true"));

    TOrderPoller &a = Poller(ClientA);
    Now = Start + 89;
    EXPECT_FALSE(a.TryStartPoller(&Dm())) << "89 s of silence";
    EXPECT_EQ(a.ActiveClientId(), ClientC);
    Now = Start + 90;
    EXPECT_TRUE(a.TryStartPoller(&Dm())) << "90 s of silence";
    EXPECT_EQ(other.Ask(QStringLiteral("holds")), QStringLiteral("false"));

    a.StopPoller(&Dm());
    other.Tell(QStringLiteral("now %1").arg(Start + 100));
    ASSERT_EQ(other.Ask(QStringLiteral("try")), QStringLiteral("true")) << "a released row is taken at once";
    Now = Start + 101;
    EXPECT_FALSE(a.TryStartPoller(&Dm()));

    // The other program ends while it leads: its row is released as it closes.
    other.Tell(QStringLiteral("exit"));
    EXPECT_EQ(other.Answer(), QStringLiteral("bye"));
    EXPECT_TRUE(other.WaitForEnd());
    const auto rows = Rows(QStringLiteral("active_client"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].TypeId, 0);
    EXPECT_EQ(rows[0].Val, QString(""));
    Now = Start + 102;
    EXPECT_TRUE(a.TryStartPoller(&Dm()));
}

} // namespace
