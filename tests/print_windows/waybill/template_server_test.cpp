// The local template server over real sockets: curl gets a saved custom area (the program's folder before
// the Cainiao designer's, the content type by the file's extension), anything but a plain name under the
// prefix gets 403, an unknown name 404, the query is ignored, a busy first port moves it to the next one,
// it listens on the loopback interface only, and each print program's fetch of a document's custom-area
// template through print-sim reaches it.
#include "data/print/print_program_client.h"
#include "data/print/print_program_task.h"
#include "platform/waybill/waybill_template.h"
#include "print_sim/print_sim.h"
#include "print_windows/waybill/waybill_template_server.h"
#include "runtime/app_paths.h"
#include "runtime/net_helpers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <future>

namespace {

QString Write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

struct TCurl {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// curl as a print program would ask: the status line and headers, then the body.
TCurl Curl(const QString &url)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-i"), QStringLiteral("-g"),
                                        QStringLiteral("--path-as-is"), QStringLiteral("--max-time"), QStringLiteral("10"), url});
    TCurl result;
    if (!curl.waitForFinished(15000))
        return result;
    const QByteArray out = curl.readAllStandardOutput();
    const qsizetype end = out.indexOf("\r\n\r\n");
    result.head = out.left(end);
    result.body = end < 0 ? QByteArray() : out.mid(end + 4);
    const QList<QByteArray> line = result.head.left(result.head.indexOf("\r\n")).split(' ');
    if (line.size() >= 2)
        result.status = line[1].toInt();
    return result;
}

QByteArray Header(const TCurl &response, const QByteArray &name)
{
    for (const QByteArray &line : response.head.split('\n'))
        if (line.toLower().startsWith(name.toLower() + ':'))
            return line.mid(name.size() + 1).trimmed();
    return QByteArray();
}

class TemplateServerTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
            GTEST_SKIP() << "curl is not installed";
        QDir(CustomAreaTemplateDir()).removeRecursively();
        QDir(CaiNiaoTemplateDir()).removeRecursively();
        // Any free port: the test programs run side by side.
        server = std::make_unique<TWaybillTemplateServer>(FindFreeTcpPort(20000 + (QCoreApplication::applicationPid() % 20000)));
    }

    QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server->Port()); }

    std::unique_ptr<TWaybillTemplateServer> server;
};

TEST_F(TemplateServerTest, CurlGetsASavedCustomAreaWithTheContentTypeOfItsFile)
{
    const QByteArray xml = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<layout id=\"CUSTOM_AREA\"/>";
    Write(CustomAreaTemplateDir() + QStringLiteral("/CN01.custom.xml"), xml);
    Write(CustomAreaTemplateDir() + QStringLiteral("/CN02.custom"), "{\"a\":1}");

    // The e-waybill print window gives the template code: the ".custom.xml" file is found.
    TCurl got = Curl(server->GetUrl(QStringLiteral("CN01")));
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.body, xml);  // the bytes unchanged
    EXPECT_EQ(Header(got, "Content-Type"), QByteArray("text/xml;charset=utf-8"));

    got = Curl(server->GetUrl(QStringLiteral("CN02")));
    EXPECT_EQ(got.body, QByteArray("{\"a\":1}"));
    EXPECT_EQ(Header(got, "Content-Type"), QByteArray("application/json"));

    // The name is looked up as the custom-area editor does: the program's "<code>.custom", then the
    // designer's file, then the program's ".custom.json" or ".custom.xml".
    Write(CustomAreaTemplateDir() + QStringLiteral("/CN03.custom.json"), "own json");
    EXPECT_EQ(Curl(server->GetUrl(QStringLiteral("CN03"))).body, QByteArray("own json"));
    Write(CaiNiaoTemplateDir() + QStringLiteral("/CN03.json"), "designer");
    EXPECT_EQ(Curl(server->GetUrl(QStringLiteral("CN03"))).body, QByteArray("designer"));
    Write(CustomAreaTemplateDir() + QStringLiteral("/CN03.custom"), "own");
    EXPECT_EQ(Curl(server->GetUrl(QStringLiteral("CN03"))).body, QByteArray("own"));

    // The prefix without regard to case; the query is ignored.
    EXPECT_EQ(Curl(Base() + QStringLiteral("/TEMPLATES/Custom/CN02")).status, 200);
    EXPECT_EQ(Curl(Base() + QStringLiteral("/templates/custom/CN02?aonce=x/../../y")).status, 200);
}

TEST_F(TemplateServerTest, TheAddressCarriesTheEncodedNameAndAFreshNonce)
{
    const QRegularExpression shape(QStringLiteral("^http://localhost:(\\d+)/templates/custom/A%20B%23%3F\\?aonce=[A-Za-z]{16}$"));
    const QString first = server->GetUrl(QStringLiteral("A B#?"));
    const QRegularExpressionMatch match = shape.match(first);
    ASSERT_TRUE(match.hasMatch()) << first.toStdString();
    EXPECT_EQ(match.captured(1).toUInt(), server->Port());
    EXPECT_NE(server->GetUrl(QStringLiteral("A B#?")), first);
    // A code with characters a URL gives a meaning still names its file.
    Write(CustomAreaTemplateDir() + QStringLiteral("/A B#?.custom.xml"), "<x/>");
    EXPECT_EQ(Curl(first).status, 200);
    EXPECT_EQ(Curl(first).body, QByteArray("<x/>"));
}

TEST_F(TemplateServerTest, AnythingButAPlainNameUnderThePrefixIsForbidden)
{
    Write(TAppPaths::DataDir() + QStringLiteral("/secret.custom.xml"), "secret");
    Write(CustomAreaTemplateDir() + QStringLiteral("/ok.custom.xml"), "ok");
    for (const QString &path : {QStringLiteral("/templates/custom/"), QStringLiteral("/templates/custom/.."),
                               QStringLiteral("/templates/custom/../../secret"), QStringLiteral("/templates/custom/..%2F..%2Fsecret"),
                               QStringLiteral("/templates/custom/a/ok"), QStringLiteral("/templates/custom/a%5Cok"),
                               QStringLiteral("/templates/custom/C:ok"), QStringLiteral("/templates/ok"),
                               QStringLiteral("/ok"), QStringLiteral("/templates/custom/x%00")}) {
        const TCurl got = Curl(Base() + path);
        EXPECT_EQ(got.status, 403) << path.toStdString();
        EXPECT_TRUE(got.head.startsWith("HTTP/1.1 403 Forbidden")) << path.toStdString();
        EXPECT_EQ(Header(got, "Content-Type"), QByteArray("text/html;charset=utf-8"));
        EXPECT_EQ(got.body, "Bad request for " + path.toUtf8()) << path.toStdString();
    }
    // The path is text on the page, never markup.
    EXPECT_EQ(TWaybillTemplateServer::Answer("/x/<script>").body, QByteArray("Bad request for /x/&lt;script&gt;"));
}

TEST_F(TemplateServerTest, AnUnknownNameIsNotFoundAndCannotAddAHeader)
{
    TCurl got = Curl(server->GetUrl(QStringLiteral("NOPE")));
    EXPECT_EQ(got.status, 404);
    EXPECT_TRUE(got.head.startsWith("HTTP/1.1 404 Template NOPE not found\r\n")) << got.head.toStdString();

    const TWaybillTemplateServer::TAnswer answer = TWaybillTemplateServer::Answer("/templates/custom/a%0D%0ASet-Cookie:%20x");
    // ":" is refused as a separator already; a line break alone still stays inside the status line.
    EXPECT_EQ(answer.status, 403);
    const TWaybillTemplateServer::TAnswer broken = TWaybillTemplateServer::Answer("/templates/custom/a%0D%0AX-Y");
    EXPECT_EQ(broken.status, 404);
    EXPECT_FALSE(broken.reason.contains('\r'));
    EXPECT_FALSE(broken.reason.contains('\n'));
}

TEST_F(TemplateServerTest, ABusyFirstPortMovesTheServerToTheNextOne)
{
    EXPECT_EQ(TWaybillTemplateServer::FirstPort, 18080);
    // 18080 itself when this computer leaves 18080 and 18081 free, else another free pair.
    quint16 first = 18080;
    if (FindFreeTcpPort(first) != first || FindFreeTcpPort(first + 1) != first + 1)
        for (first = 30000; first < 60000; first += 2)
            if (FindFreeTcpPort(first) == first && FindFreeTcpPort(first + 1) == first + 1)
                break;
    QTcpServer busy;
    ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, first));
    const TWaybillTemplateServer moved(first);
    EXPECT_EQ(moved.Port(), first + 1);
}

TEST_F(TemplateServerTest, ItListensOnTheLoopbackInterfaceOnly)
{
    QHostAddress outside;
    for (const QHostAddress &address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            outside = address;
    if (outside.isNull())
        GTEST_SKIP() << "this computer has no other IPv4 address";
    QTcpSocket socket;
    socket.connectToHost(outside, server->Port());
    EXPECT_FALSE(socket.waitForConnected(3000));
}

// --- the print programs fetch through it -------------------------------------------------------------------

using K = TPrintProgramKind;

struct ProgramCase {
    const char *name;
    K kind;
    TPrintSim::TProgram sim;
};

const ProgramCase kPrograms[] = {{"Cainiao", K::Cainiao, TPrintSim::TProgram::Cainiao},
                                 {"Pinduoduo", K::Pinduoduo, TPrintSim::TProgram::Pinduoduo},
                                 {"Jd", K::Jd, TPrintSim::TProgram::Jd},
                                 {"Douyin", K::Douyin, TPrintSim::TProgram::Douyin},
                                 {"Kuaishou", K::Kuaishou, TPrintSim::TProgram::Kuaishou}};

class TemplateFetchTest : public TemplateServerTest, public testing::WithParamInterface<ProgramCase> {};

TEST_P(TemplateFetchTest, APrintProgramsFetchOfADocumentsTemplateReachesTheServer)
{
    const QByteArray layout = "<layout id=\"CUSTOM_AREA\"/>";
    Write(CustomAreaTemplateDir() + QStringLiteral("/T1.custom.xml"), layout);
    TPrintSim sim(GetParam().sim);
    ASSERT_NE(sim.Start(0), 0);
    TPrintProgram program = TPrintProgram::Defaults(GetParam().kind);
    program.port = sim.Port();
    // This test program owns print-sim's socket, so it stands in for the program's executable.
    program.owners = {{QFileInfo(QCoreApplication::applicationFilePath()).fileName(), QString()}};
    TPrintProgramClient client(program);

    const QString url = server->GetUrl(QStringLiteral("T1"));
    TPrintTaskSpec spec;
    spec.taskId = QStringLiteral("T-9");
    spec.printer = QStringLiteral("Sim Printer 1");
    spec.templateUrl = QStringLiteral("http://cloudprint.example/standard/101");
    TPrintDocumentSpec document;
    document.documentId = QStringLiteral("D1");
    document.waybillCode = QStringLiteral("WB1");
    if (GetParam().kind == K::Jd) {
        document.standard = TJson(QStringLiteral("jd-print-data"));
        spec.customTemplateUrl = url;
    } else {
        document.standard = TJson::Object();
        document.standard.Add(GetParam().kind == K::Pinduoduo ? QStringLiteral("templateUrl") : QStringLiteral("templateURL"),
                              spec.templateUrl);
        // The issued data Douyin's and Kuaishou's programs need beside the template.
        if (GetParam().kind == K::Douyin || GetParam().kind == K::Kuaishou) {
            document.standard.Add(QStringLiteral("encryptedData"), QStringLiteral("e"));
            document.standard.Add(QStringLiteral("signature"), QStringLiteral("s"));
            document.standard.Add(GetParam().kind == K::Douyin ? QStringLiteral("params") : QStringLiteral("key"), QStringLiteral("p"));
            if (GetParam().kind == K::Kuaishou)
                document.standard.Add(QStringLiteral("ver"), QStringLiteral("1"));
        }
        document.customTemplateUrl = url;
        document.customData.Add(QStringLiteral("订单编号"), QStringLiteral("T1"));
    }
    spec.documents = {document};
    std::async(std::launch::async, [&] { client.Print(TPrintProgramTask::Build(GetParam().kind, spec)); }).get();

    ASSERT_EQ(sim.TemplateFetches().size(), 1);
    EXPECT_EQ(sim.TemplateFetches()[0].url, url);
    EXPECT_EQ(sim.TemplateFetches()[0].status, 200);
    EXPECT_EQ(sim.TemplateFetches()[0].body, layout);
    EXPECT_EQ(sim.PrintedDocuments().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Programs, TemplateFetchTest, testing::ValuesIn(kPrograms),
                         [](const testing::TestParamInfo<ProgramCase> &i) { return std::string(i.param.name); });

} // namespace
