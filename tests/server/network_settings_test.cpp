// network_settings_test.cpp — the local settings document of the start-up points the gateway client at a
// running vendor-sim and sets the HTTP pool's wait; what cannot be had as asked is logged.
#include "sim_test.h"

#include "platform/helpers/local_settings.h"
#include "runtime/http_pool.h"
#include "runtime/log.h"
#include "server/network_settings.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Runs the gateway client and the shared HTTP pool against settings documents written to disk,
// with a simulator as the gateway. Load takes a JSON text through a real file, the settings loader
// and FromSettings, then applies the result to the same Helper() and pool that the tests query.
// Log output goes into lines, so a test can count the messages a setting produced. The pool and
// the log sink outlive a single test, so SetUp must clear them before Load and TearDown must
// detach the sink.
class NetworkSettingsTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        // Forget what the fixture set: only the settings document may point the client at the simulator.
        THttpPool::Shared().ClearConnectTo();
        Helper().SetConfig(TGatewayConfig());
        // The sink captures this, so it may stay installed only while the fixture lives. It goes
        // in after the base SetUp, which keeps that method's own log output out of lines.
        TLog::SetLineSink([this](TLogLevel, const QString &line) { lines << line; });
    }
    void TearDown() override
    {
        // Detached first, so nothing logged during the base TearDown or later reaches this
        // fixture's list.
        TLog::SetLineSink(nullptr);
        SimTest::TearDown();
    }

    TNetworkSettings Load(const QByteArray &document)
    {
        const QString path = dir.filePath("config.settings");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(document);
        // Closing flushes the buffered bytes; the loader below opens the same path and could
        // otherwise read an incomplete document.
        file.close();
        TLocalSettings settings(path);
        EXPECT_TRUE(settings.Load());
        const TNetworkSettings network = TNetworkSettings::FromSettings(settings.Document());
        network.Apply(Helper(), THttpPool::Shared());
        return network;
    }

    QTemporaryDir dir;
    QStringList lines;
};

TEST_F(NetworkSettingsTest, SettingsDocumentPointsTheGatewayClientAtTheSimulator)
{
    // ConnectTo redirects only the connection: requests go to the simulator's port, filled in for
    // %1, while the host name sent is still built from the service and Domain.
    const QByteArray document = QStringLiteral(R"({"Gateway":{"Scheme":"http","Domain":"gw.velmora.test",
        "SecondDomain":"gw2.velmora.test","ConnectTo":"127.0.0.1:%1"},"RequestTimeout":7})").arg(port).toUtf8();
    Load(document);
    EXPECT_EQ(THttpPool::Shared().DefaultTimeoutMs(), 7000);

    const QString token = SignIn();
    ASSERT_FALSE(token.isEmpty());
    const IVlmResponsePtr reply = Helper().Rest("EchoParams", {HttpPair("a", "1")}, "core-v4");
    ASSERT_TRUE(reply->GetSuccess()) << reply->GetErrorText().toStdString();
    const QList<TSimRequest> seen = sim.RequestsFor("EchoParams");
    // Fatal on purpose, since seen[0] below needs an element.
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].host, "core-v4.gw.velmora.test");
    EXPECT_EQ(seen[0].bearer, token);

    // "douyin-v8" lives under the second domain.
    EXPECT_TRUE(Helper().GatewayUrl("douyin-v8", "X").startsWith("http://douyin-v8.gw2.velmora.test/X?reqid="));
}

struct PoolCase {
    const char *name;
    const char *document;
    int timeoutMs;
    // True when exactly one logged line must mention HttpEngine; false means none may.
    bool engineLine;
    bool dnsLine;
};
void PrintTo(const PoolCase &c, std::ostream *os) { *os << c.name; }

// RequestTimeout is in seconds and the pool counts milliseconds, so 30 becomes 30000, while 0
// leaves the default of 15000. HttpEngine 1 is accepted silently, but 0 is logged.
const PoolCase PoolCases[] = {
    {"Defaults", "{}", 15000, false, false},
    {"TimeoutInSeconds", R"({"RequestTimeout":30})", 30000, false, false},
    {"NonPositiveTimeoutKeepsTheDefault", R"({"RequestTimeout":0})", 15000, false, false},
    {"CurlAsked", R"({"HttpEngine":1})", 15000, false, false},
    {"SystemClientAsked", R"({"HttpEngine":0})", 15000, true, false},
    {"HttpDnsAsked", R"({"Dns":{"UseHttpDns":true}})", 15000, false, true},
};

class NetworkPoolTest : public NetworkSettingsTest, public testing::WithParamInterface<PoolCase> {};

TEST_P(NetworkPoolTest, ConfiguresThePoolAndLogsWhatItCannotDo)
{
    const PoolCase &c = GetParam();
    Load(c.document);
    EXPECT_EQ(THttpPool::Shared().DefaultTimeoutMs(), c.timeoutMs);
    // Comparing the exact count also catches a message logged twice; on failure the collected
    // lines are printed.
    EXPECT_EQ(lines.filter("HttpEngine").size(), c.engineLine ? 1 : 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("UseHttpDns").size(), c.dnsLine ? 1 : 0) << lines.join('\n').toStdString();
    // Without gateway settings the client keeps the product's gateway.
    EXPECT_TRUE(Helper().GatewayUrl("core-v4", "X").startsWith("https://core-v4.gw.velmora.net/X?"));
}

INSTANTIATE_TEST_SUITE_P(Table, NetworkPoolTest, testing::ValuesIn(PoolCases),
                         [](const testing::TestParamInfo<PoolCase> &info) { return std::string(info.param.name); });

}  // namespace
