// print-sim checks what it is sent against each print program's dialect: the envelope, the members of each
// command and the shape of a print task. Well-formed tasks of each program pass; each malformed one of the
// table is refused with its reason, recorded, and prints nothing (also over the socket, where a fault
// scheduled for the print is left for the next well-formed one); JD's "PRINT" counts as a print command.
#include "data/print/print_program_client.h"
#include "data/print/print_program_task.h"
#include "print_sim/print_sim.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <chrono>
#include <future>
#include <thread>

namespace {

using P = TPrintSim::TProgram;

// A typing error in one of the literals is reported with its text. EXPECT is used because the
// fatal ASSERT cannot stand in a function that returns a value.
TJson Parse(const char *text)
{
    TJson json;
    EXPECT_TRUE(json.TryParse(QByteArray(text))) << text;
    return json;
}

// A well-formed print command of each program, as the senders build them.
const char *WellFormed(P program)
{
    switch (program) {
    // The first content is the issued waybill and the second the custom area with its data as an
    // object. "preview" is written out even when false, because the sim refuses a Cainiao task
    // without it.
    case P::Cainiao:
        return R"({"cmd":"print","requestID":"{A1}","version":"1.0","task":{"taskID":"{T1}","preview":false,"printer":"Sim Printer 1",
                   "notifyMode":"allInOne","documents":[{"documentID":"YT1","contents":[{"encrypted":true,"templateURL":"http://t/1",
                   "data":"x"},{"templateURL":"http://127.0.0.1:1/custom","data":{"订单编号":"1"}}]}]}})";
    case P::Pinduoduo:
        // Both contents spell "templateUrl" with small letters at the end, and the two page
        // numbers appear together. The table below has a refused command for a breach of either
        // rule.
        return R"({"cmd":"print","requestID":"7","version":"1.0","task":{"taskID":"123","printer":"Sim Printer 1",
                   "firstDocumentNumber":1,"totalDocumentCount":2,"documents":[{"documentID":"D1","contents":[{"templateUrl":"http://t/1",
                   "encryptedData":"e"},{"templateUrl":"http://127.0.0.1:1/custom","data":{}}]}]}})";
    case P::Douyin:
        // The first content needs "params" and "signature" next to the encrypted data, while the
        // custom one has just its address and data.
        return R"({"cmd":"print","requestID":"8","version":"1.0","task":{"taskID":"20260101120000-1","printer":"Sim Printer 1",
                   "documents":[{"documentID":"1767240000-1","contents":[{"params":"p","signature":"s","templateURL":"http://t/1",
                   "encryptedData":"e"},{"templateURL":"http://127.0.0.1:1/custom","data":{}}]}]}})";
    case P::Kuaishou:
        // Here the id is "DocumentId", the custom fields are under "customData", and the flag and
        // both counts are present. Each of these has a malformed counterpart in the table.
        return R"({"cmd":"print","requestID":"9","version":"1.0","task":{"taskID":"20260101120000-2","printer":"Sim Printer 1",
                   "totalDocumentCount":1,"firstDocumentNumber":1,"documents":[{"DocumentId":"1767240000-1","waybillCode":"KS1",
                   "ksOrderFlag":true,"contents":[{"encryptedData":"e","signature":"s","key":"k","templateURL":"http://t/1","ver":"1"},
                   {"templateURL":"http://127.0.0.1:1/custom","customData":{}}]}]}})";
    case P::Jd:
        // "customData" has one object per entry of "printData", the offsets are whole numbers and
        // both template addresses are there, even if empty. The key "12" comes back in the names
        // of the printed documents in the last test.
        return R"({"orderType":"PRINT","key":"12","pin":"3001","parameters":{"printName":"Sim Printer 1","printData":["a","b"],
                   "customData":[{"remark":""},{"remark":""}],"offsetTop":39,"offsetLeft":-7,"tempUrl":"http://t/1","customTempUrl":""}})";
    }
    // Reached just for a value outside the five programs. The empty text then fails in Parse, so
    // the mistake is not passed over.
    return "";
}

// One row of the refusal table: the test's name, the program whose rules apply, the command, and
// the words its refusal must contain.
struct TMalformed {
    const char *name;
    P program;
    const char *command;
    const char *reason;  // a part of the refusal's text
};

// The commands stay close to valid ones, so that the reason shows which rule refused them.
// "PinduoduoOneCount" has "firstDocumentNumber" alone, so the refusal must name the missing
// "totalDocumentCount". "JdElevenDocuments" has eleven entries in both lists, so the limit on the
// number is what it breaks and not the equal count that "JdCustomDataCount" tests.
// "VersionNotFirstThree" has the right three members in the wrong order. When adding a row, break
// one rule and leave the rest valid, or another check may answer first.
const TMalformed kMalformed[] = {
    {"NoVersion", P::Cainiao, R"({"cmd":"getPrinters","requestID":"1"})", "version"},
    {"VersionNotFirstThree", P::Cainiao, R"({"cmd":"getPrinters","version":"1.0","requestID":"1"})", "开头"},
    {"VersionTwo", P::Douyin, R"({"cmd":"getAgentInfo","requestID":"1","version":"2.0"})", "1.0"},
    {"RequestIdNumber", P::Pinduoduo, R"({"cmd":"getAppInfo","requestID":1,"version":"1.0"})", "requestID"},
    {"CainiaoNoPreview", P::Cainiao,
     R"({"cmd":"print","requestID":"1","version":"1.0","task":{"taskID":"T","printer":"P","notifyMode":"allInOne",
        "documents":[{"documentID":"D","contents":[{"templateURL":"u"}]}]}})",
     "preview"},
    {"CainiaoNotifyMode", P::Cainiao,
     R"({"cmd":"print","requestID":"1","version":"1.0","task":{"taskID":"T","preview":false,"printer":"P","notifyMode":"each",
        "documents":[{"documentID":"D","contents":[{"templateURL":"u"}]}]}})",
     "allInOne"},
    {"CainiaoEncryptedText", P::Cainiao,
     R"({"cmd":"print","requestID":"1","version":"1.0","task":{"taskID":"T","preview":false,"printer":"P","notifyMode":"allInOne",
        "documents":[{"documentID":"D","contents":[{"encrypted":"true","templateURL":"u"}]}]}})",
     "encrypted"},
    {"CainiaoThreeContents", P::Cainiao,
     R"({"cmd":"print","requestID":"1","version":"1.0","task":{"taskID":"T","preview":false,"printer":"P","notifyMode":"allInOne",
        "documents":[{"documentID":"D","contents":[{},{"templateURL":"u"},{"templateURL":"v"}]}]}})",
     "contents"},
    {"CainiaoCustomDataText", P::Cainiao,
     R"({"cmd":"print","requestID":"1","version":"1.0","task":{"taskID":"T","preview":false,"printer":"P","notifyMode":"allInOne",
        "documents":[{"documentID":"D","contents":[{"templateURL":"u"},{"templateURL":"c","data":"{}"}]}]}})",
     "data"},
    {"CainiaoNoDocuments", P::Cainiao,
     R"({"cmd":"print","requestID":"1","version":"1.0","task":{"taskID":"T","preview":false,"printer":"P","notifyMode":"allInOne",
        "documents":[]}})",
     "documents"},
    {"CainiaoNoDocumentId", P::Cainiao,
     R"({"cmd":"print","requestID":"1","version":"1.0","task":{"taskID":"T","preview":false,"printer":"P","notifyMode":"allInOne",
        "documents":[{"contents":[{"templateURL":"u"}]}]}})",
     "documentID"},
    {"PinduoduoPreviewFalse", P::Pinduoduo,
     R"({"cmd":"print","requestID":"1","version":"1.0","task":{"taskID":"T","printer":"P","preview":false,
        "documents":[{"documentID":"D","contents":[{"templateUrl":"u"}]}]}})",
     "preview"},
    {"PinduoduoCustomUrlSpelling", P::Pinduoduo,
     R"({"cmd":"print","requestID":"1","version":"1.0","task":{"taskID":"T","printer":"P",
        "documents":[{"documentID":"D","contents":[{"templateUrl":"u"},{"templateURL":"c","data":{}}]}]}})",
     "templateUrl"},
    {"PinduoduoEncrypted", P::Pinduoduo,
     R"({"cmd":"print","requestID":"1","version":"1.0","task":{"taskID":"T","printer":"P",
        "documents":[{"documentID":"D","contents":[{"encrypted":true,"templateUrl":"u"}]}]}})",
     "encrypted"},
    {"PinduoduoOneCount", P::Pinduoduo,
     R"({"cmd":"print","requestID":"1","version":"1.0","task":{"taskID":"T","printer":"P","firstDocumentNumber":1,
        "documents":[{"documentID":"D","contents":[{"templateUrl":"u"}]}]}})",
     "totalDocumentCount"},
    {"DouyinNoSignature", P::Douyin,
     R"({"cmd":"print","requestID":"1","version":"1.0","task":{"taskID":"T","printer":"P",
        "documents":[{"documentID":"D","contents":[{"params":"p","templateURL":"u","encryptedData":"e"}]}]}})",
     "signature"},
    {"KuaishouCustomDataAsData", P::Kuaishou,
     R"({"cmd":"print","requestID":"1","version":"1.0","task":{"taskID":"T","printer":"P","totalDocumentCount":1,
        "firstDocumentNumber":1,"documents":[{"DocumentId":"D","waybillCode":"W","ksOrderFlag":false,"contents":[{"encryptedData":"e",
        "signature":"s","key":"k","templateURL":"u","ver":"1"},{"templateURL":"c","data":{}}]}]}})",
     "data"},
    {"KuaishouDocumentIdSpelling", P::Kuaishou,
     R"({"cmd":"print","requestID":"1","version":"1.0","task":{"taskID":"T","printer":"P","totalDocumentCount":1,
        "firstDocumentNumber":1,"documents":[{"documentID":"D","waybillCode":"W","ksOrderFlag":false,"contents":[{"encryptedData":"e",
        "signature":"s","key":"k","templateURL":"u","ver":"1"}]}]}})",
     "DocumentId"},
    {"KuaishouNoOrderFlag", P::Kuaishou,
     R"({"cmd":"print","requestID":"1","version":"1.0","task":{"taskID":"T","printer":"P","totalDocumentCount":1,
        "firstDocumentNumber":1,"documents":[{"DocumentId":"D","waybillCode":"W","contents":[{"encryptedData":"e",
        "signature":"s","key":"k","templateURL":"u","ver":"1"}]}]}})",
     "ksOrderFlag"},
    {"KuaishouNoCounts", P::Kuaishou,
     R"({"cmd":"print","requestID":"1","version":"1.0","task":{"taskID":"T","printer":"P","documents":[{"DocumentId":"D",
        "waybillCode":"W","ksOrderFlag":true,"contents":[{"encryptedData":"e","signature":"s","key":"k","templateURL":"u","ver":"1"}]}]}})",
     "totalDocumentCount"},
    {"JdKeyNotDecimal", P::Jd,
     R"({"orderType":"PRINT","key":"k-1","parameters":{"printName":"P","printData":["a"],"customData":[{}],"tempUrl":"","customTempUrl":""}})",
     "key"},
    {"JdNoPrintName", P::Jd,
     R"({"orderType":"PRINT","key":"1","parameters":{"printer":"P","printData":["a"],"customData":[{}],"tempUrl":"","customTempUrl":""}})",
     "printName"},
    {"JdCustomDataCount", P::Jd,
     R"({"orderType":"PRINT","key":"1","parameters":{"printName":"P","printData":["a","b"],"customData":[{}],"tempUrl":"",
        "customTempUrl":""}})",
     "customData"},
    {"JdCustomDataText", P::Jd,
     R"({"orderType":"PRINT","key":"1","parameters":{"printName":"P","printData":["a"],"customData":["{}"],"tempUrl":"","customTempUrl":""}})",
     "customData"},
    {"JdPrintDataObject", P::Jd,
     R"({"orderType":"PRINT","key":"1","parameters":{"printName":"P","printData":[{}],"customData":[{}],"tempUrl":"","customTempUrl":""}})",
     "printData"},
    {"JdOffsetFraction", P::Jd,
     R"({"orderType":"PRINT","key":"1","parameters":{"printName":"P","printData":["a"],"customData":[{}],"offsetTop":3.5,
        "offsetLeft":0,"tempUrl":"","customTempUrl":""}})",
     "offsetTop"},
    {"JdNoTemplateUrls", P::Jd, R"({"orderType":"PRINT","key":"1","parameters":{"printName":"P","printData":["a"],"customData":[{}]}})",
     "tempUrl"},
    {"JdElevenDocuments", P::Jd,
     R"({"orderType":"PRINT","key":"1","parameters":{"printName":"P","printData":["1","2","3","4","5","6","7","8","9","10","11"],
        "customData":[{},{},{},{},{},{},{},{},{},{},{}],"tempUrl":"","customTempUrl":""}})",
     "printData"},
    {"SetPrinterConfigOtherFamilysFlags", P::Pinduoduo,
     R"({"cmd":"setPrinterConfig","requestID":"1","version":"1.0","printer":{"name":"P","needTopLogo":true,"needBottomLogo":false,
        "horizontalOffset":0,"verticalOffset":0}})",
     "PrintTopLogo"},
    {"SetPrinterConfigSplitableToPinduoduo", P::Pinduoduo,
     R"({"cmd":"setPrinterConfig","requestID":"1","version":"1.0","printer":{"name":"P","PrintTopLogo":true,"PrintBottomLogo":false,
        "horizontalOffset":0,"verticalOffset":0,"splitable":true}})",
     "splitable"},
    {"SetPrinterConfigOffsetText", P::Cainiao,
     R"({"cmd":"setPrinterConfig","requestID":"1","version":"1.0","printer":{"name":"P","needTopLogo":true,"needBottomLogo":false,
        "horizontalOffset":"1.5","verticalOffset":0}})",
     "horizontalOffset"},
    {"SetPrinterConfigPaperFraction", P::Cainiao,
     R"({"cmd":"setPrinterConfig","requestID":"1","version":"1.0","printer":{"name":"P","needTopLogo":true,"needBottomLogo":false,
        "horizontalOffset":0,"verticalOffset":0,"paperSize":{"width":76.5,"height":130}}})",
     "width"},
};

// Used as the end of the test's name, so a name in the table must be unique and free of spaces and
// punctuation.
std::string MalformedName(const testing::TestParamInfo<TMalformed> &info)
{
    return info.param.name;
}

// The fixture holds nothing but the parameter. Its cases run under the prefix "Dialects/", apart
// from the plain tests that share the name.
class PrintSimDialectTest : public testing::TestWithParam<TMalformed> {};

TEST_P(PrintSimDialectTest, AMalformedCommandIsRefusedWithItsReason)
{
    const TMalformed &k = GetParam();
    // The check needs no socket, so the sim is never started and can be const.
    const TPrintSim sim(k.program);
    const QString problem = sim.Malformed(Parse(k.command));
    // An accepted command gives an empty text, which contains no reason, so a rule that no longer
    // refuses fails here as well. Searching for a part leaves the rest of the wording free to
    // change.
    EXPECT_TRUE(problem.contains(QString::fromUtf8(k.reason))) << problem.toStdString();
}

// Makes one test per row of the table, so a new row needs no further code.
INSTANTIATE_TEST_SUITE_P(Dialects, PrintSimDialectTest, testing::ValuesIn(kMalformed), MalformedName);

TEST(PrintSimDialectTest, TheWellFormedPrintOfEachProgramPasses)
{
    for (const P program : {P::Cainiao, P::Pinduoduo, P::Douyin, P::Kuaishou, P::Jd}) {
        const TPrintSim sim(program);
        // The sim's reason is printed on failure, so the rule that was too strict can be read from
        // the log.
        EXPECT_TRUE(sim.Malformed(Parse(WellFormed(program))).isEmpty())
            << TPrintSim::NameOf(program).toStdString() << ": " << sim.Malformed(Parse(WellFormed(program))).toStdString();
    }
    // The commands of the envelope alone, and the designer's test print whose second content is the layout's
    // address alone.
    const TPrintSim cainiao(P::Cainiao);
    // Commands without members of their own must pass with the envelope alone, and the form of the
    // id is free, here a text in braces.
    EXPECT_TRUE(cainiao.Malformed(Parse(R"({"cmd":"getPrinters","requestID":"{G}","version":"1.0"})")).isEmpty());
    // The second content has no "data" here, and the first has a signature that a Cainiao task
    // does not need. Both must be accepted, so the rules for contents may not be made stricter
    // than this.
    EXPECT_TRUE(cainiao.Malformed(Parse(R"({"cmd":"print","requestID":"1","version":"1.0","task":{"taskID":"T","preview":false,
        "printer":"P","notifyMode":"allInOne","documents":[{"documentID":"D","contents":[{"templateURL":"u","signature":"velmora",
        "data":{}},{"templateURL":"file:///custom.xml"}]}]}})"))
                    .isEmpty());
}

// The task the shared builder makes for each program passes the program's checks.
TEST(PrintSimDialectTest, TheSharedTaskBuilderSpeaksEachDialect)
{
    using K = TPrintProgramKind;
    // Pairs the client's enum with the sim's, as the two are separate types.
    struct TCase {
        K kind;
        P program;
    };
    for (const TCase &c : {TCase{K::Cainiao, P::Cainiao}, TCase{K::Pinduoduo, P::Pinduoduo}, TCase{K::Douyin, P::Douyin},
                           TCase{K::Kuaishou, P::Kuaishou}, TCase{K::Jd, P::Jd}}) {
        TPrintTaskSpec spec;
        spec.taskId = QStringLiteral("T-1");
        spec.printer = QStringLiteral("Sim Printer 1");
        spec.templateUrl = QStringLiteral("http://t/1");
        TPrintDocumentSpec document;
        document.documentId = QStringLiteral("D1");
        document.waybillCode = QStringLiteral("W1");
        // JD takes its print data as a text, and the sim refuses an object in its place.
        if (c.kind == K::Jd) {
            document.standard = TJson(QStringLiteral("jd-print-data"));
        } else {
            document.standard = TJson::Object();
            document.standard.Add(c.kind == K::Pinduoduo ? QStringLiteral("templateUrl") : QStringLiteral("templateURL"), QStringLiteral("http://t/1"));
            // One object holds the members of several dialects, so the same document serves four
            // programs. Cainiao and Pinduoduo do not need the signature or the key, and their
            // checks must let such extra members pass.
            document.standard.Add(QStringLiteral("encryptedData"), QStringLiteral("e"));
            document.standard.Add(QStringLiteral("signature"), QStringLiteral("s"));
            document.standard.Add(QStringLiteral("params"), QStringLiteral("p"));
            document.standard.Add(QStringLiteral("key"), QStringLiteral("k"));
            document.standard.Add(QStringLiteral("ver"), QStringLiteral("1"));
        }
        // The custom address makes the builder produce the custom part as well, so its spelling
        // and the place of its data are checked too.
        document.customTemplateUrl = QStringLiteral("http://127.0.0.1:1/custom");
        document.customData.Add(QStringLiteral("订单编号"), QStringLiteral("1"));
        spec.documents = {document};
        // The client is needed just for its envelope. It is never connected, so the default port
        // and owners can stay.
        TPrintProgramClient client(TPrintProgram::Defaults(c.kind));
        TJson command = client.NewCommand(c.kind == K::Jd ? QStringLiteral("PRINT") : QStringLiteral("print"));
        const TJson task = TPrintProgramTask::Build(c.kind, spec);
        if (c.kind == K::Jd)
            command.Set(QStringLiteral("parameters"), task);
        else
            command.Add(QStringLiteral("task"), task);
        const TPrintSim sim(c.program);
        // The command is printed next to the reason, since it was put together by the builder and
        // cannot be read in the test.
        EXPECT_TRUE(sim.Malformed(command).isEmpty()) << TPrintSim::NameOf(c.program).toStdString() << ": "
                                                      << sim.Malformed(command).toStdString() << " " << command.ToString().toStdString();
    }
}

// Over the socket: the refusal comes back failed with its reason, is recorded and prints nothing, and the
// print fault scheduled meets the next well-formed print instead.
TEST(PrintSimDialectTest, ARefusedPrintIsRecordedPrintsNothingAndLeavesTheFaultForTheNext)
{
    TPrintSim sim(P::Cainiao);
    ASSERT_NE(sim.Start(0), 0);
    TPrintProgram program = TPrintProgram::Defaults(TPrintProgramKind::Cainiao);
    program.port = sim.Port();
    // The client looks at who owns the port before it sends, so this test program is entered as
    // the owner of the sim's socket.
    program.owners = {{QFileInfo(QCoreApplication::applicationFilePath()).fileName(), QString()}};
    TPrintProgramClient client(program);
    // Scheduled before the malformed print, so that the sim has the chance to spend it on the
    // wrong command.
    sim.ScheduleFault(TPrintSim::TMode::ErrorStatus);
    // "notifyMode" is the one thing wrong here, as a Cainiao task has to say "allInOne".
    TJson bad = Parse(R"({"cmd":"print","requestID":"1","version":"1.0","task":{"taskID":"T","preview":false,"printer":"P",
        "notifyMode":"each","documents":[{"documentID":"D","contents":[{"templateURL":"u"}]}]}})");
    // Exchange gives back the reply as it came, so a failed status can be read as data. It needs
    // an open connection, which EnsureConnected makes once for this exchange and the next.
    const TWsReply refused = std::async(std::launch::async, [&] {
        client.EnsureConnected();
        return client.Exchange(bad);
    }).get();
    // Ok() tells that a reply arrived, not that the program agreed. The refusal itself is in the
    // status of the message.
    ASSERT_TRUE(refused.Ok()) << refused.error.toStdString();
    EXPECT_EQ(refused.message.ValueByName(QStringLiteral("status")), QStringLiteral("failed"));
    EXPECT_TRUE(refused.message.ValueByName(QStringLiteral("msg")).startsWith(QStringLiteral("格式错误："))) << refused.text.toStdString();
    EXPECT_EQ(sim.Rejections().size(), 1);
    // The entry starts with the name of the command, so a list with several refusals can be told
    // apart.
    EXPECT_TRUE(sim.Rejections()[0].startsWith(QStringLiteral("print: "))) << sim.Rejections()[0].toStdString();
    EXPECT_TRUE(sim.PrintedDocuments().isEmpty());
    // The refused print must leave the fault unspent, or a test that schedules one would lose it
    // to a badly built command.
    EXPECT_EQ(sim.FaultsServed(), 0);

    TJson good = Parse(WellFormed(P::Cainiao));
    // The id must differ from the "1" of the first command, so that the replies cannot be confused
    // on the shared connection.
    good.Set(QStringLiteral("requestID"), QStringLiteral("2"));
    const TWsReply failed = std::async(std::launch::async, [&] { return client.Exchange(good); }).get();
    ASSERT_TRUE(failed.Ok()) << failed.error.toStdString();
    // The status is the same as before, but the cause is another one. The fault has now been
    // served, and the number of refusals has not grown.
    EXPECT_EQ(failed.message.ValueByName(QStringLiteral("status")), QStringLiteral("failed"));
    EXPECT_EQ(sim.FaultsServed(), 1);
    EXPECT_EQ(sim.Rejections().size(), 1);
    // The count includes the refused print, so it says how many were sent and not how many were
    // printed.
    EXPECT_EQ(sim.PrintCommandCount(), 2);
}

TEST(PrintSimDialectTest, JdsPrintCountsAsAPrintCommand)
{
    TPrintSim sim(P::Jd);
    ASSERT_NE(sim.Start(0), 0);
    TPrintProgram program = TPrintProgram::Defaults(TPrintProgramKind::Jd);
    program.port = sim.Port();
    program.owners = {{QFileInfo(QCoreApplication::applicationFilePath()).fileName(), QString()}};
    TPrintProgramClient client(program);
    std::async(std::launch::async, [&] {
        client.EnsureConnected();
        // Post does not wait for an answer, so the result has to be watched for at the sim below.
        client.Post(Parse(WellFormed(P::Jd)));
    }).get();
    // Looks every 10 ms, at most 500 times, which is about 5 s. It stops as soon as both documents
    // are there, and after a timeout the checks below report what is missing.
    for (int i = 0; i < 500 && sim.PrintedDocuments().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(sim.PrintCommandCount(), 1);
    // The names are the command's key and the index in "printData", so key "12" with two entries
    // gives "12-0" and "12-1".
    EXPECT_EQ(sim.PrintedDocuments(), (QStringList{QStringLiteral("12-0"), QStringLiteral("12-1")}));
    EXPECT_TRUE(sim.Rejections().isEmpty()) << sim.Rejections().join(u'\n').toStdString();
}

} // namespace
