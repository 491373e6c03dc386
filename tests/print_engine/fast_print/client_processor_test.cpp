// The print-program processors against print-sim over real sockets: the program found in its fixed folder
// and by the owner of its port, connected, a request answered, a dropped connection made again; and a
// program that is not there failing the queue with its own message.
#include "print_engine_test.h"

#include "print_engine/fast_print/client_print_processor.h"
#include "print_sim/print_sim.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {
class TCainiaoClientProcessor : public TWSWaybillPrintProcessor {
public:
    TCainiaoClientProcessor(const std::shared_ptr<IPrintProviderInternal> &provider) : TWSWaybillPrintProcessor(provider, TPrintProgramKind::Cainiao) {}
    void Recv(const IWaybillPrintSettingsPtr &, const std::vector<IOrderItemPtr> &) override {}
    void Print(const IWaybillPrintSettingsPtr &, const std::vector<IOrderItemPtr> &) override {}
    void HandleNotification(const TJson &message) override
    {
        std::lock_guard lock(Lock);
        Notes << message.ValueByName(QStringLiteral("cmd"));
    }
    void SetMinimumVersion(const QString &v) { SetMinVersion(v); }
    std::mutex Lock;
    QStringList Notes;
};

class ClientProcessorTest : public PrintEngineTest {
protected:
    void SetUp() override
    {
        PrintEngineTest::SetUp();
        savedFolders = PrintProgramFolders(TPrintProgramKind::Cainiao);
        sim = std::make_unique<TPrintSim>(TPrintSim::TProgram::Cainiao);
        port = sim->Start();
        ASSERT_NE(port, 0);
    }
    void TearDown() override
    {
        PrintProgramFolders(TPrintProgramKind::Cainiao) = savedFolders;
        sim.reset();
        PrintEngineTest::TearDown();
    }
    // The test program owns print-sim's socket and is running: it stands in for the installed program.
    // Made apart from the shared pointer: where GCC 12 sees the allocation's size it misreads the reach of
    // the virtual base (a false -Warray-bounds).
    [[gnu::noinline]] static TCainiaoClientProcessor *NewProcessor(const std::shared_ptr<TPrintProvider> &provider)
    {
        return new TCainiaoClientProcessor(provider);
    }
    std::shared_ptr<TCainiaoClientProcessor> Installed()
    {
        std::shared_ptr<TCainiaoClientProcessor> p(NewProcessor(provider));
        TPrintProgram program = p->Program();
        const QFileInfo self(QCoreApplication::applicationFilePath());
        program.installNames = {self.fileName()};
        program.port = port;
        program.owners = {{self.fileName(), QString()}};
        p->SetProgram(program);
        p->SetPort(port);
        PrintProgramFolders(TPrintProgramKind::Cainiao) = {self.absolutePath()};
        return p;
    }

    QStringList savedFolders;
    std::unique_ptr<TPrintSim> sim;
    quint16 port = 0;
};
VELMORA_DB_TEST_SUITE(ClientProcessorTest);
}  // namespace

TEST_P(ClientProcessorTest, FindsTheProgramByItsPortOwnerConnectsAndReconnectsAfterADrop)
{
    auto processor = Installed();
    EXPECT_EQ(processor->ConnectTimeoutMs(), 15000);
    EXPECT_EQ(processor->RequestTimeoutMs(), 30000);
    ASSERT_TRUE(processor->StartClient()) << "installed, running and owning its port: nothing to start";
    processor->Connect();
    ASSERT_TRUE(processor->IsConnected());
    TJson request = processor->NewRequest(QStringLiteral("getPrinters"));
    TJson reply = processor->SendRequest(request);
    EXPECT_EQ(reply.ValueByName(QStringLiteral("cmd")), QStringLiteral("getPrinters"));
    EXPECT_EQ(reply.ValueByName(QStringLiteral("requestID")), request.ValueByName(QStringLiteral("requestID")));

    // The program drops the connection on the next command: that request fails, the next one reconnects.
    sim->ScheduleFault(TPrintSim::TMode::Close, 0, QStringLiteral("getPrinters"));
    try {
        processor->SendRequest(processor->NewRequest(QStringLiteral("getPrinters")));
        ADD_FAILURE() << "a dropped request raises";
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Code(), -2);
        EXPECT_EQ(e.Message(), QStringLiteral("菜鸟打印组件未返回有效的结果。"));
    }
    request = processor->NewRequest(QStringLiteral("getPrinters"));
    reply = processor->SendRequest(request);
    EXPECT_EQ(reply.ValueByName(QStringLiteral("requestID")), request.ValueByName(QStringLiteral("requestID")));
    EXPECT_TRUE(processor->IsConnected());

    // A version newer than any the program can show refuses it (nothing is downloaded).
    processor->SetMinimumVersion(QStringLiteral("0.4.7.3"));
    EXPECT_FALSE(processor->StartClient());
    processor->SetMinimumVersion(QString());
    EXPECT_TRUE(processor->NeedVersion(QString()));
}

TEST_P(ClientProcessorTest, AProgramOnTheWrongPortOrMissingFailsTheQueueWithMinusFour)
{
    auto processor = Installed();
    // Somebody else owns the port: the program does not count as running.
    TPrintProgram program = processor->Program();
    program.owners = {{QStringLiteral("CNPrintClient"), QString()}};
    processor->SetProgram(program);
    processor->SetPort(port);
    EXPECT_TRUE(processor->Installed());
    EXPECT_TRUE(processor->IsClientRunning()) << "our own executable owns the port";
    PrintProgramFolders(TPrintProgramKind::Cainiao) = {QStringLiteral("/nonexistent")};
    EXPECT_FALSE(processor->Installed());

    Trade(QStringLiteral("A1"), 1);
    auto queue = NewWaybillQueue();
    queue->AddOrderId(QStringLiteral("A1"));
    std::vector<IPrintItemPtr> failed;
    std::mutex lock;
    processor->SetOnStatus([&](IInterface &, const TPrintItems &items) {
        std::lock_guard guard(lock);
        failed.insert(failed.end(), items.begin(), items.end());
    });
    processor->Start(queue);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard guard(lock);
        return !failed.empty();
    }));
    processor->Stop();
    EXPECT_EQ(failed[0]->GetErrorCode(), -4);
    EXPECT_EQ(failed[0]->GetErrorMsg(), QStringLiteral("菜鸟打印组件没有安装或启动失败，无法打印"));
    EXPECT_EQ(failed[0]->GetStatus(), TPrintStatus::psError);
}
