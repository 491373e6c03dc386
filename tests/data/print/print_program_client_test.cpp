// The print-program exchange against print-sim over real sockets, once per program in its own dialect:
// printers, printer configuration, the programs' own commands, a print task's documents printed and their
// results read (and raised as "Order.Waybill.Printed"), the waits of 15 s with each program's texts, a text
// that is not JSON dropped with the log line, replies known only by their id, and receiver data kept from a
// listener that is not the program. The task builder's rules per dialect are checked on their own.
#include "data/print/print_program_client.h"
#include "data/print/print_program_task.h"
#include "platform/model/shop_exception.h"
#include "print_sim/print_sim.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

using K = TPrintProgramKind;

// The client and the sim have separate enums for the programs, so the pairing is spelled out
// instead of cast. The five cases return inside the switch, and the last return serves just a
// value outside them.
TPrintSim::TProgram SimOf(K kind)
{
    switch (kind) {
    case K::Cainiao: return TPrintSim::TProgram::Cainiao;
    case K::Pinduoduo: return TPrintSim::TProgram::Pinduoduo;
    case K::Jd: return TPrintSim::TProgram::Jd;
    case K::Douyin: return TPrintSim::TProgram::Douyin;
    case K::Kuaishou: return TPrintSim::TProgram::Kuaishou;
    }
    return TPrintSim::TProgram::Cainiao;
}

QString OwnName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// This test program owns print-sim's socket, so it stands in for the program's executable.
TPrintProgram ProgramAt(K kind, quint16 port)
{
    // The other defaults, such as the path in the address, stay those of the real program, so the
    // tests still use its own dialect.
    TPrintProgram program = TPrintProgram::Defaults(kind);
    program.port = port;
    // An owner is an executable's name and a mark to look for in its command line. No mark is
    // asked for here.
    program.owners = {{OwnName(), QString()}};
    return program;
}

// The call runs on a thread of its own while this one waits in get(), which throws the thread's
// exception again here. An EShopException becomes its text, and any other exception goes on to
// fail the test. Success gives a fixed text too, so a test can compare both outcomes with
// EXPECT_EQ.
QString ErrorOf(const std::function<void()> &f)
{
    try {
        std::async(std::launch::async, f).get();
    } catch (const EShopException &e) {
        return e.Message();
    }
    return QStringLiteral("(no error)");
}

// Runs f on a thread while the runtime clock is moved on by 15 s whenever nothing arrives at the sim.
QString ErrorWithClock(TManualClock &clock, TPrintSim *sim, const std::function<void()> &f)
{
    // The exception is turned into its text on the thread itself, so the loop below just has to
    // wait for a string.
    auto call = std::async(std::launch::async, [&] {
        try {
            f();
        } catch (const EShopException &e) {
            return e.Message();
        }
        return QStringLiteral("(no error)");
    });
    // The call is given 30 ms of real time per round. The loop ends as soon as the call has
    // finished, whether by reply or by error.
    while (call.wait_for(std::chrono::milliseconds(30)) != std::future_status::ready) {
        // While the sim has no command yet, the clock stands still. Moving it earlier could end
        // the wait for the connection, and the test would see that text instead of the one for a
        // missing reply. Without a sim there is nothing to wait for, and the clock moves in each
        // round.
        if (sim && sim->Commands().isEmpty())
            continue;
        // One millisecond more than 15 s, so a single move ends a wait that has begun. If the
        // command arrived before the client began to wait, the next round moves the clock again.
        clock.Advance(15001);
    }
    return call.get();
}

// Makes a document whose issued print data has the shape of the given program. The id runs through
// its values, so "D1" gives the waybill "WBD1" and, outside JD, the data "e-D1". That makes a
// mix-up between two documents visible.
TPrintDocumentSpec Document(K kind, const QString &id, const QString &customUrl = QString())
{
    TPrintDocumentSpec document;
    document.documentId = id;
    document.waybillCode = QStringLiteral("WB") + id;
    // JD's print data is one opaque text, while the other programs take an object with named
    // members.
    if (kind == K::Jd) {
        document.standard = TJson(QStringLiteral("jd-print-data-") + id);
    } else {
        document.standard = TJson::Object();
        document.standard.Add(QStringLiteral("encryptedData"), QStringLiteral("e-") + id);
        // Pinduoduo spells the member "templateUrl" and the others "templateURL". The sim tells
        // the two apart, so the wrong spelling would get the document refused.
        document.standard.Add(kind == K::Pinduoduo ? QStringLiteral("templateUrl") : QStringLiteral("templateURL"),
                              QStringLiteral("http://cloudprint.example/standard/101"));
        // What Douyin's and Kuaishou's issued print data carry besides.
        if (kind == K::Douyin || kind == K::Kuaishou)
            document.standard.Add(QStringLiteral("signature"), QStringLiteral("s-") + id);
        if (kind == K::Douyin)
            document.standard.Add(QStringLiteral("params"), QStringLiteral("p-") + id);
        if (kind == K::Kuaishou) {
            document.standard.Add(QStringLiteral("key"), QStringLiteral("k-") + id);
            document.standard.Add(QStringLiteral("ver"), QStringLiteral("1"));
        }
    }
    // Without an address the document has no custom template to fetch, though its custom data is
    // filled in all the same.
    document.customTemplateUrl = customUrl;
    document.customData.Add(QStringLiteral("订单编号"), id);
    return document;
}

// A print command of one document as the program takes it (its envelope made by the client).
TJson PrintCommand(TPrintProgramClient &client, K kind)
{
    TPrintTaskSpec spec;
    spec.taskId = QStringLiteral("T-0");
    spec.printer = QStringLiteral("Sim Printer 1");
    spec.templateUrl = QStringLiteral("http://cloudprint.example/standard/101");
    spec.documents = {Document(kind, QStringLiteral("D0"))};
    // JD's command is written in capitals. NewCommand passes the name through as given, so the
    // caller has to choose the right form.
    TJson command = client.NewCommand(kind == K::Jd ? QStringLiteral("PRINT") : QStringLiteral("print"));
    // JD's envelope already holds an empty "parameters", which is replaced. The other envelopes
    // have no "task" yet, so it is added after the three leading members.
    if (kind == K::Jd)
        command.Set(QStringLiteral("parameters"), TPrintProgramTask::Build(kind, spec));
    else
        command.Add(QStringLiteral("task"), TPrintProgramTask::Build(kind, spec));
    return command;
}

struct ProgramCase {
    const char *name;
    K kind;
};

const ProgramCase kPrograms[] = {{"Cainiao", K::Cainiao}, {"Pinduoduo", K::Pinduoduo}, {"Jd", K::Jd},
                                 {"Douyin", K::Douyin},   {"Kuaishou", K::Kuaishou}};

// The name becomes the end of the test's name, so it must be unique and made of characters that
// GoogleTest allows there.
std::string CaseName(const testing::TestParamInfo<ProgramCase> &i)
{
    return i.param.name;
}

class PrintProgramTest : public testing::TestWithParam<ProgramCase> {
protected:
    // The sim has to be started first, because the client needs the port the system gave it.
    void SetUp() override
    {
        sim = std::make_unique<TPrintSim>(SimOf(GetParam().kind));
        ASSERT_NE(sim->Start(0), 0);
        client = std::make_unique<TPrintProgramClient>(ProgramAt(GetParam().kind, sim->Port()));
    }
    K Kind() const { return GetParam().kind; }

    // The client is declared after the sim and so destroyed before it, which lets it drop its
    // connection while the sim still exists.
    std::unique_ptr<TPrintSim> sim;
    std::unique_ptr<TPrintProgramClient> client;
};

TEST_P(PrintProgramTest, PrintersConfigurationAndAPrintTaskTravelInTheProgramsDialect)
{
    // The envelope: three members first, or JD's own.
    const TJson first = client->NewCommand(QStringLiteral("print"));
    // The whole text is compared, so the order of the members counts as well as their values. A
    // new client numbers its first command "0". This command is never sent.
    if (Kind() == K::Jd)
        EXPECT_EQ(first.ToString(), QStringLiteral(R"({"orderType":"print","key":"0","parameters":{}})"));
    else
        EXPECT_EQ(first.ToString(), QStringLiteral(R"({"cmd":"print","requestID":"0","version":"1.0"})"));

    if (client->Supports(QStringLiteral("getPrinters"))) {
        // The call blocks until the reply is there, so it runs on a thread of its own. get() hands
        // back the result, or throws the call's exception here.
        const QList<TPrintProgramPrinter> printers = std::async(std::launch::async, [&] { return client->GetPrinters(); }).get();
        ASSERT_EQ(printers.size(), 2);
        EXPECT_EQ(printers[0].name, QStringLiteral("Sim Printer 1"));
        EXPECT_EQ(printers[0].status, QStringLiteral("enable"));
    } else {
        // A command the program does not know is refused before anything is sent.
        EXPECT_TRUE(ErrorOf([&] { client->GetPrinters(); }).contains(QStringLiteral("不支持命令 getPrinters")));
    }
    // The configuration is written, looked at as the sim stored it, and then read back through the
    // client. So both the names on the wire and the translation in each direction are checked.
    if (client->Supports(QStringLiteral("setPrinterConfig"))) {
        auto config = std::make_shared<TBaseWaybillPrintConfig>();
        // The logos are a bit mask with the enum value as the bit's index, so this turns on the
        // top logo alone.
        config->SetPrintLogos(1 << int(TWaybillLogo::wlTop));
        // A fraction and a negative number, so that rounding or a lost sign would show when the
        // offset is read back.
        config->SetOffset(QPointF(1.5, -2));
        std::async(std::launch::async, [&] { client->SetPrinterConfig(QStringLiteral("Sim Printer 2"), config, true); }).get();
        const TJson stored = sim->PrinterConfig(QStringLiteral("Sim Printer 2"));
        const bool pdd = Kind() == K::Pinduoduo;
        EXPECT_TRUE(stored.BoolByName(pdd ? QStringLiteral("PrintTopLogo") : QStringLiteral("needTopLogo")));
        EXPECT_EQ(stored.Contains(QStringLiteral("splitable")), !pdd);  // never to Pinduoduo
        EXPECT_FALSE(stored.Contains(QStringLiteral("paperSize")));      // no paper configured
        const IWaybillPrintConfigPtr read =
            std::async(std::launch::async, [&] { return client->GetPrinterConfig(QStringLiteral("Sim Printer 2")); }).get();
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetPrintLogos(), 1 << int(TWaybillLogo::wlTop));
        EXPECT_EQ(read->GetOffset(), QPointF(1.5, -2));
    }
    if (Kind() == K::Pinduoduo) {
        EXPECT_FALSE(std::async(std::launch::async, [&] { return client->GetAppInfo(); }).get().isEmpty());
        // The sim starts with the setting off. Reading false, writing true and reading true again
        // shows that the write had an effect.
        EXPECT_FALSE(std::async(std::launch::async, [&] { return client->GetGlobalConfig(); }).get());
        std::async(std::launch::async, [&] { client->SetGlobalConfig(true); }).get();
        EXPECT_TRUE(std::async(std::launch::async, [&] { return client->GetGlobalConfig(); }).get());
    }
    if (Kind() == K::Douyin) {
        EXPECT_FALSE(std::async(std::launch::async, [&] { return client->GetAgentInfo(); }).get().isEmpty());
    }

    // A task of two documents; the second one's custom-area template cannot be fetched.
    std::atomic<int> raised{0};
    // Workers() is shared by the whole program, so the handler counts just the jobs of this test's
    // task. It may run on another thread, which is why the counter is atomic.
    const qint64 subscription = Workers().Wait(QStringLiteral("Order.Waybill.Printed"), [&](TJob &job) {
        if (job.Params().ValueByName(QStringLiteral("taskID")) == QLatin1String("T-1"))
            raised.fetch_add(1);
    });
    // A port that was free a moment ago and is closed again makes an address whose download fails
    // at once.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QString unreachable = QStringLiteral("http://127.0.0.1:%1/templates/custom/X?aonce=a").arg(closed.serverPort());
    closed.close();
    TPrintTaskSpec spec;
    spec.taskId = QStringLiteral("T-1");
    spec.printer = QStringLiteral("Sim Printer 1");
    spec.templateUrl = QStringLiteral("http://cloudprint.example/standard/101");
    spec.documents = {Document(Kind(), QStringLiteral("D1")), Document(Kind(), QStringLiteral("D2"), unreachable)};
    if (Kind() == K::Jd)
        spec.customTemplateUrl = QString();  // JD's custom template is per request
    const TJson reply = std::async(std::launch::async, [&] {
        return client->Print(TPrintProgramTask::Build(Kind(), spec));
    }).get();
    // Success here means that the task was accepted. The second document fails later, and that is
    // learned from the print results, not from this reply.
    EXPECT_EQ(reply.ValueByName(QStringLiteral("status")), QStringLiteral("success"));
    // JD's task carries no document ids, so the sim names what it printed by the command's key and
    // the index. JD also sends no print results, so the wait comes back empty after its 100 ms.
    if (Kind() == K::Jd) {
        const QString key = sim->Commands().last().ValueByName(QStringLiteral("key"));
        EXPECT_EQ(sim->PrintedDocuments(), (QStringList{key + QStringLiteral("-0"), key + QStringLiteral("-1")}));
        EXPECT_TRUE(client->WaitPrintResults(QStringLiteral("T-1"), {QStringLiteral("D1")}, 100).empty());
    } else {
        // The statuses come back in the order of the ids asked for, which the indexes below rely
        // on.
        const std::vector<IWaybillTaskStatusPtr> statuses =
            client->WaitPrintResults(QStringLiteral("T-1"), {QStringLiteral("D1"), QStringLiteral("D2")}, 5000);
        // Fatal on purpose, because the lines below index into the list.
        ASSERT_EQ(statuses.size(), 2u);
        EXPECT_EQ(statuses[0]->GetDocumentId(), QStringLiteral("D1"));
        EXPECT_EQ(statuses[0]->GetStatus(), TWaybillTaskState::wtsOk);
        EXPECT_EQ(statuses[0]->GetPrinter(), QStringLiteral("Sim Printer 1"));
        EXPECT_EQ(statuses[1]->GetStatus(), TWaybillTaskState::wtsFailed);
        EXPECT_TRUE(statuses[1]->GetErrorMsg().startsWith(QStringLiteral("自定义区模板下载失败"))) << statuses[1]->GetErrorMsg().toStdString();
        // A document whose custom template cannot be fetched is not printed at all, not even its
        // standard part. The first document has no custom template, so there is a single fetch.
        EXPECT_EQ(sim->PrintedDocuments(), QStringList{QStringLiteral("D1")});
        ASSERT_EQ(sim->TemplateFetches().size(), 1);
        EXPECT_EQ(sim->TemplateFetches()[0].url, unreachable);
    }
    // The programs whose services read the results raise each as "Order.Waybill.Printed".
    const bool raises = Kind() == K::Pinduoduo || Kind() == K::Douyin || Kind() == K::Kuaishou;
    // The events arrive on their own time, so the count is waited for. Two are expected because
    // the failed document is raised like the printed one.
    if (raises)
        EXPECT_TRUE(WaitUntil([&] { return raised.load() == 2; }));
    else
        EXPECT_EQ(raised.load(), 0);
    // The handler refers to the local counter, so the subscription has to end before the test
    // does.
    Workers().ClearJob(subscription, true);
}

TEST_P(PrintProgramTest, TheWaitsEndWithTheProgramsOwnTexts)
{
    sim->SetMode(TPrintSim::TMode::Stall);
    TManualClock clock;
    TClockOverride use(clock);
    const TJson command = PrintCommand(*client, Kind());
    // The sim takes the command and stays silent. Its arrival is the sign for ErrorWithClock to
    // move the clock, so it is the wait for the reply that ends.
    EXPECT_EQ(ErrorWithClock(clock, sim.get(), [&] { client->Send(command); }), client->ReplyTimeoutText());
    // The list is indexed by the enum's value, so its order must follow TPrintProgramKind. A kind
    // added in the middle would shift the texts.
    const QString expected = QStringList{QStringLiteral("等待菜鸟响应超时"), QStringLiteral("等待拼多多响应超时"),
                                         QStringLiteral("等待京东电子面单客户端响应超时"), QStringLiteral("等待抖音响应超时"),
                                         QStringLiteral("等待快手电子面单响应超时")}[int(Kind())];
    // The check above compares the client with its own text. This one ties that text to the
    // wording the user sees.
    EXPECT_EQ(client->ReplyTimeoutText(), expected);

    // Nobody on the port: the connection's own text.
    const quint16 port = sim->Port();
    // The port is kept before the sim stops, so that the next client calls an address where nobody
    // listens any more.
    sim->Stop();
    TPrintProgramClient idle(ProgramAt(Kind(), port));
    // With no sim to watch, the clock moves in each round, and the wait for the connection runs
    // out. A second client is used because the first one had already reached the sim.
    EXPECT_EQ(ErrorWithClock(clock, nullptr, [&] { idle.Send(PrintCommand(idle, Kind())); }),
              idle.ConnectFailedText());
}

TEST_P(PrintProgramTest, ARepliesIsKnownOnlyByItsIdWhileOtherMessagesArrive)
{
    TManualClock clock;
    TClockOverride use(clock);
    for (const TPrintSim::TMode mode : {TPrintSim::TMode::WrongId, TPrintSim::TMode::NotifyOnly}) {
        // A command left over from the round before would make ErrorWithClock move the clock
        // before the new one has arrived.
        sim->ClearCommands();
        // A scheduled fault is used up by one command, unlike SetMode. That is why the command
        // after the loop gets a normal answer without any reset.
        sim->ScheduleFault(mode, 0, QString());
        const TJson command = PrintCommand(*client, Kind());
        EXPECT_EQ(ErrorWithClock(clock, sim.get(), [&] { client->Send(command); }), client->ReplyTimeoutText());
    }
    // The next command is answered on a fresh connection.
    const TJson command = PrintCommand(*client, Kind());
    // The manual clock is still in force, but nobody moves it here, so this wait cannot run out
    // however slow the machine is.
    const TJson reply = std::async(std::launch::async, [&] { return client->Send(command); }).get();
    // The reply must carry the id of this command and not one from the rounds before. JD calls it
    // "key", the others "requestID".
    EXPECT_EQ(reply.ValueByName(Kind() == K::Jd ? QStringLiteral("key") : QStringLiteral("requestID")),
              command.ValueByName(Kind() == K::Jd ? QStringLiteral("key") : QStringLiteral("requestID")));
}

TEST_P(PrintProgramTest, ATextThatIsNotJsonIsDroppedWithItsLogLine)
{
    QStringList lines;
    // Log lines may come from the client's own threads while the test runs, so the list is
    // guarded.
    std::mutex linesLock;
    TLog::SetLineSink([&](TLogLevel level, const QString &line) {
        // Keeping errors alone makes the first line in the list the one about the dropped text.
        if (level == TLogLevel::Error) {
            std::lock_guard lock(linesLock);
            lines << line;
        }
    });
    // In this mode the sim sends a text that is not JSON and still answers the command. Send must
    // pass over the first and return the second.
    sim->SetMode(TPrintSim::TMode::Garbage);
    const TJson command = PrintCommand(*client, Kind());
    const TJson reply = std::async(std::launch::async, [&] { return client->Send(command); }).get();
    // The sink refers to local variables, so it is removed before they go. It is also gone before
    // ASSERT_FALSE, which could leave the test early.
    TLog::SetLineSink(nullptr);
    EXPECT_EQ(reply.ValueByName(QStringLiteral("status")), QStringLiteral("success"));
    std::lock_guard lock(linesLock);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.first().contains(QStringLiteral("接收到非JSON格式数据:<html>port taken</html>"))) << lines.first().toStdString();
}

TEST_P(PrintProgramTest, AListenerThatIsNotTheProgramGetsNothing)
{
    // The built-in owners (the real program's executables): this test program is none of them.
    TPrintProgram program = TPrintProgram::Defaults(Kind());
    program.port = sim->Port();
    TPrintProgramClient stranger(program);
    // Making the command needs no connection. The refusal comes from Send, which looks at the
    // owner of the port before it hands over any data.
    const QString refused = ErrorOf([&] { stranger.Send(stranger.NewCommand(Kind() == K::Jd ? "PRINT" : "print")); });
    EXPECT_TRUE(refused.contains(QStringLiteral("未发送打印数据"))) << refused.toStdString();
    // The text alone would not prove that nothing was sent, so the sim's list and the state of the
    // connection are checked too.
    EXPECT_TRUE(sim->Commands().isEmpty());
    EXPECT_FALSE(stranger.IsConnected());
}

// Runs each PrintProgramTest once per entry of kPrograms, so a program added to that table is
// covered by all of them.
INSTANTIATE_TEST_SUITE_P(Programs, PrintProgramTest, testing::ValuesIn(kPrograms), CaseName);

// Three replies to the same command: failed with a message, failed without one, and no status at
// all. One fault is scheduled before each call, since a fault is used up by the command it meets.
TEST(PrintProgramReplyTest, AFailedStatusGivesItsMessageOrTheDefaultTextAndNoStatusIsSuccess)
{
    TPrintSim sim(TPrintSim::TProgram::Pinduoduo);
    ASSERT_NE(sim.Start(0), 0);
    TPrintProgramClient client(ProgramAt(K::Pinduoduo, sim.Port()));
    sim.SetErrorMessage(QStringLiteral("打印机缺纸"));
    sim.ScheduleFault(TPrintSim::TMode::ErrorStatus, 0, QString());
    EXPECT_EQ(ErrorOf([&] { client.GetAppInfo(); }), QStringLiteral("打印机缺纸"));
    // With no message from the program, the client's own text must step in. It quotes the command
    // that was sent, so the failure can still be traced.
    sim.SetErrorMessage(QString());
    sim.ScheduleFault(TPrintSim::TMode::ErrorStatus, 0, QString());
    const QString fallback = ErrorOf([&] { client.GetAppInfo(); });
    EXPECT_TRUE(fallback.startsWith(QStringLiteral("发送请求到拼多多电子面单组件失败：\r\n{\"cmd\":\"getAppInfo\""))) << fallback.toStdString();
    // A reply without "status" must not be read as a failure, so the call ends without an
    // exception.
    sim.ScheduleFault(TPrintSim::TMode::NoStatus, 0, QString());
    EXPECT_EQ(ErrorOf([&] { client.GetAppInfo(); }), QStringLiteral("(no error)"));
}

TEST(PrintProgramReplyTest, PinduoduoTaskStatusesComeBackPerDocument)
{
    TPrintSim sim(TPrintSim::TProgram::Pinduoduo);
    ASSERT_NE(sim.Start(0), 0);
    TPrintProgramClient client(ProgramAt(K::Pinduoduo, sim.Port()));
    TPrintTaskSpec spec;
    spec.taskId = QStringLiteral("P-7");
    spec.printer = QStringLiteral("Sim Printer 1");
    spec.documents = {Document(K::Pinduoduo, QStringLiteral("A")), Document(K::Pinduoduo, QStringLiteral("B"))};
    // The second document loses its template address, while the first stays whole. Print must
    // still succeed, because a refused document shows up in its own status and not in the reply to
    // the task.
    spec.documents[1].standard = TJson::Object();  // no template: refused
    std::async(std::launch::async, [&] { client.Print(TPrintProgramTask::Build(K::Pinduoduo, spec)); }).get();
    const auto statuses = std::async(std::launch::async, [&] { return client.GetTaskStatus({QStringLiteral("P-7")}); }).get();
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0]->GetTaskId(), QStringLiteral("P-7"));
    EXPECT_EQ(statuses[0]->GetStatus(), TWaybillTaskState::wtsOk);
    EXPECT_EQ(statuses[1]->GetStatus(), TWaybillTaskState::wtsFailed);
    // The printer is given for the failed document as well, so a failure can be tied to the
    // device.
    EXPECT_EQ(statuses[1]->GetPrinter(), QStringLiteral("Sim Printer 1"));
}

TEST(PrintProgramReplyTest, APrintResultWithoutPrintStatusRaisesNothingAndOtherStatesFail)
{
    // The task says "printed", but without "printStatus" there is no document to report on, so the
    // list stays empty.
    TJson message = TJson::Parse(QByteArrayLiteral(R"({"cmd":"notifyPrintResult","taskID":"9","taskStatus":"printed"})"));
    EXPECT_TRUE(TPrintProgramClient::ReadPrintResult(K::Douyin, message).empty());
    // Any state but "printed" that arrives here, such as "canceled", must count as a failure. The
    // document and its message come from "printStatus", the printer from the message itself.
    message = TJson::Parse(QByteArrayLiteral(
        R"({"cmd":"notifyPrintResult","taskID":"9","taskStatus":"canceled","printer":"P","printStatus":{"documentID":"d","msg":"取消"}})"));
    const auto statuses = TPrintProgramClient::ReadPrintResult(K::Kuaishou, message);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0]->GetStatus(), TWaybillTaskState::wtsFailed);
    EXPECT_EQ(statuses[0]->GetErrorMsg(), QStringLiteral("取消"));
    EXPECT_EQ(statuses[0]->GetPrinter(), QStringLiteral("P"));
    // Pinduoduo's results carry another name.
    EXPECT_TRUE(TPrintProgramClient::ReadPrintResult(K::Pinduoduo, message).empty());
}

TEST(PrintProgramOwnerTest, ACommandLineMarkMustBeThereAsWell)
{
    TPrintSim sim(TPrintSim::TProgram::Kuaishou);
    ASSERT_NE(sim.Start(0), 0);
    TPrintProgram program = TPrintProgram::Defaults(K::Kuaishou);
    program.port = sim.Port();
    // Kuaishou's program runs in Java: the executable's name alone is not enough.
    program.owners = {{OwnName(), QStringLiteral("kuaishou-print.xjar")}};
    // The check returns the reason for a refusal, so an empty text means that the owner is
    // accepted. Here the name fits and the mark is missing, which must be enough to refuse.
    EXPECT_FALSE(CheckPrintProgramOwner(program).isEmpty());
    // The program's own first argument is sure to be in its command line, so now both the name and
    // the mark fit.
    program.owners = {{OwnName(), QCoreApplication::arguments().value(0)}};
    EXPECT_TRUE(CheckPrintProgramOwner(program).isEmpty());
    EXPECT_EQ(program.Url(), QStringLiteral("ws://127.0.0.1:%1/ks/printer").arg(sim.Port()));
}

TEST(PrintProgramInstallTest, OnlyAnExecutableInTheProgramsFixedFoldersIsFound)
{
    for (const K kind : TPrintProgram::All()) {
        QTemporaryDir dir;
        // The folder is open to its owner alone, so the results below depend on the permissions of
        // the file.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // PrintProgramFolders returns a reference to shared state. The copy is put back at the end
        // of the round, or later tests would look into a deleted folder.
        const QStringList saved = PrintProgramFolders(kind);
        PrintProgramFolders(kind) = {dir.path()};
        const TPrintProgram program = TPrintProgram::Defaults(kind);
        // The folder exists but is still empty, so nothing may be found.
        EXPECT_TRUE(FindInstalledPrintProgram(program).isEmpty());
        QFile exe(dir.filePath(program.installNames.first()));
        ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
        // The content does not matter, since the file is looked for and never run. What counts is
        // its name, its folder and its permissions.
        exe.write("#!/bin/sh\n");
        exe.close();
        exe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteOther | QFile::ExeOther);
        EXPECT_TRUE(FindInstalledPrintProgram(program).isEmpty()) << "anyone may change it";
        // The same file without the rights for others is now found, which shows that those rights
        // caused the refusal before.
        exe.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_EQ(FindInstalledPrintProgram(program), QFileInfo(exe).absoluteFilePath());
        PrintProgramFolders(kind) = saved;
    }
}

struct DetailCase {
    const char *town;
    const char *detail;
    const char *expected;
};

TEST(PrintProgramTaskTest, TheDialectsDifferWhereTheProtocolSays)
{
    // The town is put before the address unless it is there already, compared without regard to
    // case. So "Xixi Town" with "XIXI town Road 1" leaves the address as it is, and an empty town
    // adds nothing.
    const DetailCase details[] = {{"", "文三路1号", "文三路1号"},
                                  {"西溪镇", "文三路1号", "西溪镇文三路1号"},
                                  {"西溪镇", "西溪镇文三路1号", "西溪镇文三路1号"},
                                  {"Xixi Town", "XIXI town Road 1", "XIXI town Road 1"}};
    for (const DetailCase &c : details)
        EXPECT_EQ(TPrintProgramTask::SenderDetail(QString::fromUtf8(c.town), QString::fromUtf8(c.detail)), QString::fromUtf8(c.expected));

    TPrintTaskSpec spec;
    spec.taskId = QStringLiteral("1");
    spec.printer = QStringLiteral("P");
    spec.documents = {Document(K::Cainiao, QStringLiteral("A"), QStringLiteral("http://localhost:18080/templates/custom/X"))};
    // Cainiao always says "preview"; Pinduoduo only when previewing, and spells the custom address its way.
    EXPECT_TRUE(TPrintProgramTask::Build(K::Cainiao, spec).Contains(QStringLiteral("preview")));
    EXPECT_FALSE(TPrintProgramTask::Build(K::Pinduoduo, spec).Contains(QStringLiteral("preview")));
    EXPECT_EQ(TPrintProgramTask::Build(K::Pinduoduo, spec).ValueByPath(QStringLiteral("documents[0].contents[1].templateUrl")),
              QStringLiteral("http://localhost:18080/templates/custom/X"));
    // The same spec is changed step by step, so the checks further down also run with preview
    // switched on.
    spec.preview = true;
    EXPECT_TRUE(TPrintProgramTask::Build(K::Pinduoduo, spec).BoolByName(QStringLiteral("preview")));
    // Pinduoduo's page numbers only when they make sense; Kuaishou's always, 1 when unknown.
    EXPECT_FALSE(TPrintProgramTask::Build(K::Pinduoduo, spec).Contains(QStringLiteral("firstDocumentNumber")));
    const TJson ks = TPrintProgramTask::Build(K::Kuaishou, spec);
    EXPECT_EQ(ks.IntByName(QStringLiteral("firstDocumentNumber")), 1);
    // Kuaishou spells the id with a capital D and puts the custom fields under "customData"
    // instead of "data".
    EXPECT_EQ(ks.ValueByPath(QStringLiteral("documents[0].DocumentId")), QStringLiteral("A"));
    EXPECT_EQ(ks.ValueByPath(QStringLiteral("documents[0].contents[1].customData.订单编号")), QStringLiteral("A"));
    spec.firstDocumentNumber = 2;
    spec.totalDocumentCount = 3;
    EXPECT_EQ(TPrintProgramTask::Build(K::Pinduoduo, spec).IntByName(QStringLiteral("totalDocumentCount")), 3);
    // JD: offsets in hundredths of an inch, truncated.
    spec.jdOffsetMm = QPointF(-1, 2.54);
    const TJson jd = TPrintProgramTask::Build(K::Jd, spec);
    // 2.54 mm are a tenth of an inch and give 10. The -1 mm are -3.94 hundredths and become -3,
    // because the fraction is cut off and not rounded to -4. The point's y is the top offset and
    // its x the left one.
    EXPECT_EQ(jd.IntByName(QStringLiteral("offsetTop")), 10);
    EXPECT_EQ(jd.IntByName(QStringLiteral("offsetLeft")), -3);
    // The sender: Douyin and Kuaishou in their own shape.
    TPrintSender sender;
    sender.name = QStringLiteral("王");
    sender.province = QStringLiteral("浙江省");
    sender.town = QStringLiteral("西溪镇");
    sender.detail = QStringLiteral("文三路1号");
    EXPECT_EQ(TPrintProgramTask::AddData(K::Douyin, sender).ValueByPath(QStringLiteral("senderInfo.address.detailAddress")),
              QStringLiteral("西溪镇文三路1号"));
    // The sender has no field filled for the country, so the builder adds this value itself.
    EXPECT_EQ(TPrintProgramTask::AddData(K::Kuaishou, sender).ValueByPath(QStringLiteral("senderInfo.address.countryCode")),
              QStringLiteral("CHN"));
    // The name is set in the sender above, yet Pinduoduo's data must leave it out.
    EXPECT_FALSE(TPrintProgramTask::AddData(K::Pinduoduo, sender)[QStringLiteral("sender")].Contains(QStringLiteral("name")));
}

} // namespace
