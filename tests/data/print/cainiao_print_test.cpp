// The print-client transport against print-sim over a real socket: a reply matched by "requestID", the
// print notification that does not end the wait, the 15 s waits of the runtime clock with the user's
// texts, the missing client, and receiver data kept from a port whose listener is not the print client.
#include "data/print/cainiao_print.h"
#include "data/client_dm.h"
#include "platform/helpers/local_settings.h"
#include "print_sim/print_sim.h"
#include "runtime/clock.h"
#include "runtime/json.h"
#include "runtime/log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// This test program owns print-sim's socket, so it stands in for the print client's executable.
TCaiNiaoPrintSettings SettingsFor(quint16 port)
{
    TCaiNiaoPrintSettings settings;
    settings.port = port;
    // Just the file name without its folder, the same form as the "CNPrintClient.exe" used below
    // for a listener that is not this program.
    settings.portOwners = {QFileInfo(QCoreApplication::applicationFilePath()).fileName()};
    return settings;
}

// The id is passed in rather than made here, so that a test can compare it with the MessageId and
// the "requestID" of the reply.
QString Command(const QString &cmd, const QString &id)
{
    TJson request = TJson::Object();
    request.Add(QStringLiteral("cmd"), cmd);
    request.Add(QStringLiteral("requestID"), id);
    request.Add(QStringLiteral("version"), QStringLiteral("1.0"));
    return request.ToString();
}

class CaiNiaoPrintTest : public testing::Test {
protected:
    // Port 0 lets the system pick a free port, which the tests then read from sim.Port(). If the
    // start fails, the fatal assertion keeps the test body from running.
    void SetUp() override { ASSERT_NE(sim.Start(0), 0); }
    TPrintSim sim;
};

TEST_F(CaiNiaoPrintTest, GetPrintersRoundTripsByRequestId)
{
    TCaiNiaoPrintClient client(SettingsFor(sim.Port()));
    // No real print client runs during the test, so the process check is answered with true and
    // the call goes on to the socket.
    client.SetProcessCheck([](const QString &) { return true; });
    const QString id = client.CaiNiaoJiaoHuChuShiHuaReturnGuid();
    EXPECT_TRUE(id.startsWith(u'{') && id.endsWith(u'}') && id == id.toUpper()) << id.toStdString();
    const TCaiNiaoPrintXiangYing reply = client.CaiNiaoSendAndReceiveData(Command(QStringLiteral("getPrinters"), id));
    ASSERT_TRUE(reply.MessageIsOk) << reply.MessageContent.toStdString();
    EXPECT_EQ(reply.MessageId, id);
    // The waiting time is counted in whole steps of StepMs, so it must divide evenly. A reply that
    // came before the first step would give 0, which passes too.
    EXPECT_EQ(reply.MessageTime % TCaiNiaoPrintClient::StepMs, 0);
    EXPECT_TRUE(reply.MessageHelp.isEmpty());
    const TJson answer = TJson::Parse(reply.MessageContent);
    EXPECT_EQ(answer.ValueByName(QStringLiteral("requestID")), id);
    EXPECT_EQ(answer[QStringLiteral("printers")][0].ValueByName(QStringLiteral("name")), QStringLiteral("Sim Printer 1"));
    ASSERT_EQ(sim.Commands().size(), 1);
    EXPECT_EQ(sim.Commands().first().ValueByName(QStringLiteral("cmd")), QStringLiteral("getPrinters"));

    // The connection stays open for the next exchange; a print gets its reply, not its notification.
    EXPECT_TRUE(client.SocketRunning());
    const QString next = client.CaiNiaoJiaoHuChuShiHuaReturnGuid();
    // Command makes no "task", so its text is parsed back and ForcePath creates the object on the
    // way to "taskID".
    TJson print = TJson::Parse(Command(QStringLiteral("print"), next));
    print.ForcePath(QStringLiteral("task.taskID")) = TJson(QStringLiteral("task-1"));
    const TCaiNiaoPrintXiangYing printed = client.CaiNiaoSendAndReceiveData(print.ToString());
    ASSERT_TRUE(printed.MessageIsOk);
    EXPECT_EQ(TJson::Parse(printed.MessageContent).ValueByName(QStringLiteral("cmd")), QStringLiteral("print"));
}

// A silent client and one that sends just a notification must end in the same timeout, with the
// same text and the same time slept.
TEST_F(CaiNiaoPrintTest, NoReplyWithinFifteenSecondsOfTheClockTellsTheUserWhatToDo)
{
    for (const TPrintSim::TMode mode : {TPrintSim::TMode::Stall, TPrintSim::TMode::NotifyOnly}) {
        sim.SetMode(mode);
        TCaiNiaoPrintClient client(SettingsFor(sim.Port()));
        client.SetProcessCheck([](const QString &) { return true; });
        // Connected first on real time; the wait for the reply then runs on the manual clock.
        const QString warm = client.CaiNiaoJiaoHuChuShiHuaReturnGuid();
        // The warm-up exchange must be answered, or it would itself run into the timeout before
        // the part under test. The tested mode is set again right after it.
        sim.SetMode(TPrintSim::TMode::Answer);
        ASSERT_TRUE(client.CaiNiaoSendAndReceiveData(Command(QStringLiteral("getPrinters"), warm)).MessageIsOk);
        sim.SetMode(mode);
        // The override lasts for the rest of this round of the loop. The next round then connects
        // on real time again.
        TManualClock clock;
        TClockOverride use(clock);
        const QString id = client.CaiNiaoJiaoHuChuShiHuaReturnGuid();
        const TCaiNiaoPrintXiangYing reply = client.CaiNiaoSendAndReceiveData(Command(QStringLiteral("getPrinters"), id));
        EXPECT_FALSE(reply.MessageIsOk);
        // The total lies 200 ms above the 15000 ms named in the text, so this pins how long the
        // wait sleeps and not merely that it ends.
        EXPECT_EQ(clock.Slept(), 15200);
        EXPECT_TRUE(reply.MessageContent.startsWith(QStringLiteral("菜鸟打印组件15秒未响应，点击OK后会网页弹出相关教程。\r\n\r\n教程链接：")));
        // SettingsFor leaves the help addresses alone, so a default settings object gives the
        // expected one.
        EXPECT_EQ(reply.MessageHelp, TCaiNiaoPrintSettings().timeoutHelpUrl);
        EXPECT_TRUE(reply.MessageContent.endsWith(reply.MessageHelp));
    }
}

TEST(CaiNiaoPrintClientTest, TheDataModuleHoldsOneClientWithTheLocalSettingsPort)
{
    QTemporaryDir dir;
    TLocalSettings settings(dir.filePath(QStringLiteral("config.settings")));
    settings.SetByPath(QStringLiteral("Waybill.Config.Cainiao.WSPort"), TJson(qint64(23528)));
    TLocalSettings::SetCurrent(&settings);
    EXPECT_EQ(TCaiNiaoPrintSettings::FromLocalSettings().port, 23528);
    // SetCurrent was given the address of a local object, so it is taken back before that object
    // goes. With no current settings the port falls back to 13528.
    TLocalSettings::SetCurrent(nullptr);
    EXPECT_EQ(TCaiNiaoPrintSettings::FromLocalSettings().port, 13528);
    TfrmClientDm dm;
    // Both calls must return the same object, since an open connection can serve later exchanges
    // only if the client is kept.
    EXPECT_EQ(&dm.CaiNiaoPrint(), &dm.CaiNiaoPrint());
}

TEST(CaiNiaoPrintClientTest, NobodyListeningTimesOutTheConnectWait)
{
    // Listening for a moment finds a port that is free. After close() nobody answers there, so the
    // connection cannot be made.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    TCaiNiaoPrintClient client(SettingsFor(port));
    client.SetProcessCheck([](const QString &) { return true; });
    // The override is in place before the first connection, so the connect wait runs on the manual
    // clock and costs no 15 real seconds.
    TManualClock clock;
    TClockOverride use(clock);
    const TCaiNiaoPrintXiangYing reply =
        client.CaiNiaoSendAndReceiveData(Command(QStringLiteral("getPrinters"), client.CaiNiaoJiaoHuChuShiHuaReturnGuid()));
    EXPECT_FALSE(reply.MessageIsOk);
    EXPECT_TRUE(reply.MessageContent.startsWith(QStringLiteral("菜鸟打印组件监听超时，点击OK后会网页弹出相关教程。")));
    EXPECT_EQ(clock.Slept(), 15200);
}

TEST_F(CaiNiaoPrintTest, AMissingClientIsOfferedTheEnvironmentCheckThenTheInstallGuide)
{
    TCaiNiaoPrintClient client(SettingsFor(sim.Port()));
    QStringList asked;
    int offered = 0;
    // Refusing both times leads through the whole path: look for the process, offer the
    // environment check, look again, then give the install guide.
    client.SetProcessCheck([&](const QString &name) {
        asked << name;
        return false;
    });
    client.SetEnvironmentCheck([&] { ++offered; });
    const TCaiNiaoPrintXiangYing reply =
        client.CaiNiaoSendAndReceiveData(Command(QStringLiteral("getPrinters"), client.CaiNiaoJiaoHuChuShiHuaReturnGuid()));
    EXPECT_FALSE(reply.MessageIsOk);
    EXPECT_EQ(offered, 1);
    EXPECT_EQ(asked, QStringList({QStringLiteral("CNPrintClient.exe"), QStringLiteral("CNPrintClient.exe")}));
    EXPECT_EQ(reply.MessageHelp, TCaiNiaoPrintSettings().installHelpUrl);
    EXPECT_EQ(reply.MessageContent, QStringLiteral("没有安装菜鸟打印组件，点击OK后会网页弹出相关教程。\r\n\r\n教程链接：")
                                        + reply.MessageHelp);
    // The sim was listening the whole time, so an empty list proves that the missing process
    // stopped the call before anything was sent.
    EXPECT_TRUE(sim.Commands().isEmpty());
}

TEST_F(CaiNiaoPrintTest, TheExchangeIsLoggedWithTheReceiversMasked)
{
    QStringList lines;
    TLog::SetLevel(TLogLevel::Debug);
    // The sink writes into a local list by reference, so it must be removed before the test ends.
    // That happens ahead of ASSERT_TRUE, which would leave the function early on failure.
    TLog::SetLineSink([&](TLogLevel, const QString &line) { lines << line; });
    TCaiNiaoPrintClient client(SettingsFor(sim.Port()));
    client.SetProcessCheck([](const QString &) { return true; });
    TJson print = TJson::Parse(Command(QStringLiteral("print"), client.CaiNiaoJiaoHuChuShiHuaReturnGuid()));
    print.ForcePath(QStringLiteral("task.taskID")) = TJson(QStringLiteral("task-1"));
    TJson document = TJson::Object();
    document.ForcePath(QStringLiteral("contents")) = TJson::Parse(
        QStringLiteral(R"([{"data":{"recipient":{"name":"欧阳锋","mobile":"13912345678","address":{"detail":"白驼山庄七号"}}}}])"));
    // The array is put in place first. The next ForcePath reaches the same node, and Add appends
    // the document to it.
    print.ForcePath(QStringLiteral("task.documents")) = TJson::Array();
    print.ForcePath(QStringLiteral("task.documents")).Add(document);
    const TCaiNiaoPrintXiangYing printed = client.CaiNiaoSendAndReceiveData(print.ToString());
    TLog::SetLineSink(nullptr);
    TLog::SetLevel(TLogLevel::Info);
    ASSERT_TRUE(printed.MessageIsOk);
    const QString all = lines.join(u'\n');
    // These two checks show that the exchange was logged at all. Without them an empty log would
    // pass the search for personal data below.
    EXPECT_TRUE(all.contains(QStringLiteral("发送菜鸟打印请求"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("收到菜鸟打印响应"))) << all.toStdString();
    for (const char *personal : {"欧阳锋", "13912345678", "白驼山庄七号"})
        EXPECT_FALSE(all.contains(QString::fromUtf8(personal))) << personal;
}

TEST_F(CaiNiaoPrintTest, AListenerThatIsNotThePrintClientGetsNoData)
{
    TCaiNiaoPrintSettings settings = SettingsFor(sim.Port());
    settings.portOwners = {QStringLiteral("CNPrintClient.exe")};
    TCaiNiaoPrintClient client(settings);
    // The process is reported as running, so the owner of the port is the one thing left that can
    // stop the call.
    client.SetProcessCheck([](const QString &) { return true; });
    const TCaiNiaoPrintXiangYing reply =
        client.CaiNiaoSendAndReceiveData(Command(QStringLiteral("getPrinters"), client.CaiNiaoJiaoHuChuShiHuaReturnGuid()));
    EXPECT_FALSE(reply.MessageIsOk);
    EXPECT_TRUE(reply.MessageContent.contains(QString::number(sim.Port()))) << reply.MessageContent.toStdString();
    // Events still waiting in this thread are handled first, so that a command already on its way
    // would be in the list when it is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sim.Commands().isEmpty());
}

} // namespace
