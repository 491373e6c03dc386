// A new seller's first day from what scripts/run gives and nothing else: its settings
// (scripts/run-config.settings, with this test's ports), vendor-sim's seller world, the print-sim program
// on the five print programs' ports and the CUPS queue, an empty data folder; no row inserted, no control
// request, no file written by hand. Through the windows only (tests/fixtures/app/first_day.json, the steps
// scripts/screenshots-day takes its pictures with) the seller signs in, passes the environment check
// without a question, adds the Cainiao YTO template from the vendor's library (the address library and
// YTO's coverage come with it), lets the recognition go by coverage, authorises the Taobao shop on the
// simulator's login page (the test is the browser that presses its button), downloads, prints the Cainiao
// waybills and the packing lists, ships in batch mode and traces the parcels.
#include "program_test.h"

#include "data/query/aq_api.h"
#include "runtime/http_pool.h"
#include "support/test_env.h"
#include "vendor_sim/account_admin_methods.h"
#include "vendor_sim/authorize_page.h"
#include "vendor_sim/seller_world.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/taobao_orders.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

namespace {

class FirstDayProgramTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Nothing of the returning seller: the first start of a fresh clone.
        QFile::remove(QDir(DataDir()).filePath(QStringLiteral("setup.ini")));
        AddSellerWorld(FSim);
        FEnvironmentCheck = true;
        // The desktop entry the environment check makes goes into the data folder, not this user's desktop.
        const QString config = QDir(DataDir()).filePath(QStringLiteral("xdg"));
        QDir().mkpath(config);
        QFile dirs(QDir(config).filePath(QStringLiteral("user-dirs.dirs")));
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        dirs.write(QStringLiteral("XDG_DESKTOP_DIR=\"%1\"\n").arg(QDir(DataDir()).filePath(QStringLiteral("Desktop"))).toUtf8());
        FEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    }
    void TearDown() override
    {
        if (FPrintPrograms.state() != QProcess::NotRunning) {
            FPrintPrograms.terminate();
            if (!FPrintPrograms.waitForFinished(5000))
                FPrintPrograms.kill();
            FPrintPrograms.waitForFinished();
        }
        ProgramTest::TearDown();
    }

    // print-sim as scripts/run starts it (all five programs, the computer's printer), on free ports: the
    // port of each program by the settings' name of its port ("CAINIAO" …); empty when it did not start.
    QMap<QString, quint16> StartPrintPrograms(const QString &printer)
    {
        FPrintPrograms.start(BuildDir() + QStringLiteral("/bin/print-sim"),
                             {QStringLiteral("--cainiao-port"), QStringLiteral("0"), QStringLiteral("--pdd-port"), QStringLiteral("0"),
                              QStringLiteral("--jd-port"), QStringLiteral("0"), QStringLiteral("--douyin-port"), QStringLiteral("0"),
                              QStringLiteral("--kuaishou-port"), QStringLiteral("0"), QStringLiteral("--printers"), printer,
                              QStringLiteral("--record"), RecordFile()});
        const QMap<QString, QString> names{{QStringLiteral("Cainiao"), QStringLiteral("CAINIAO")},
                                           {QStringLiteral("Pinduoduo"), QStringLiteral("PDD")},
                                           {QStringLiteral("JD"), QStringLiteral("JD")},
                                           {QStringLiteral("Douyin"), QStringLiteral("DOUYIN")},
                                           {QStringLiteral("Kuaishou"), QStringLiteral("KUAISHOU")}};
        static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)\\S* \\((\\w+) print program\\)"));
        QMap<QString, quint16> ports;
        QString output;
        QElapsedTimer waited;
        waited.start();
        while (ports.size() < names.size() && waited.elapsed() < 20000 && FPrintPrograms.state() != QProcess::NotRunning) {
            FPrintPrograms.waitForReadyRead(200);
            output += QString::fromUtf8(FPrintPrograms.readAllStandardOutput());
            for (auto it = listening.globalMatch(output); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                ports.insert(names.value(m.captured(2)), quint16(m.captured(1).toUInt()));
            }
        }
        return ports.size() == names.size() ? ports : QMap<QString, quint16>();
    }

    // config.settings as scripts/run writes it, with this test's ports.
    void WriteRunSettings(QMap<QString, quint16> ports)
    {
        QFile source(SourceDir() + QStringLiteral("/scripts/run-config.settings"));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(source.readAll());
        ports.insert(QStringLiteral("VENDOR"), FPort);
        // No relay server takes part in the first day: a port nobody listens on.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        ports.insert(QStringLiteral("RELAY"), probe.serverPort());
        for (auto it = ports.cbegin(); it != ports.cend(); ++it)
            text.replace(QStringLiteral("@%1_PORT@").arg(it.key()), QString::number(it.value()));
        ASSERT_FALSE(text.contains(u'@')) << text.toStdString();
        ASSERT_FALSE(TJson::Parse(text.toUtf8()).IsNull()) << text.toStdString();
        QFile file(QDir(DataDir()).filePath(QStringLiteral("config.settings")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

    QString RecordFile() const { return QDir(DataDir()).filePath(QStringLiteral("print-sim-record.jsonl")); }

    // The seller's browser on the login page the program opened: the page read, its form sent as the
    // button sends it. The confirmation page's text.
    QString PressAuthoriseOnTheLoginPage()
    {
        QString url;
        FSim.WithState([&](TSimState &state) {
            const TJson &pages = state.data[QStringLiteral("accounts")][QStringLiteral("loginPages")];
            if (pages.Count() > 0)
                url = pages[pages.Count() - 1].AsString();
        });
        EXPECT_TRUE(url.startsWith(QStringLiteral("http://127.0.0.1:%1/").arg(FPort))) << url.toStdString();
        THttpRequest get;
        get.method = "GET";
        get.url = url;
        const THttpReply page = THttpPool::Shared().Send(get);
        EXPECT_EQ(page.status, 200) << page.body.toStdString();
        const QString html = QString::fromUtf8(page.body);
        static const QRegularExpression form(QStringLiteral("<form method=\"post\" action=\"([^\"]+)\">"));
        static const QRegularExpression input(QStringLiteral("<input type=\"\\w+\" name=\"(\\w+)\" value=\"([^\"]*)\">"));
        const QRegularExpressionMatch action = form.match(html);
        EXPECT_TRUE(action.hasMatch()) << html.toStdString();
        EXPECT_TRUE(html.contains(QString::fromUtf8(SimTaobao::Nick))) << "the page names the shop: " << html.toStdString();
        QUrlQuery fields;
        for (auto it = input.globalMatch(html); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            fields.addQueryItem(m.captured(1), m.captured(2).replace(QStringLiteral("&amp;"), QStringLiteral("&")));
        }
        THttpRequest post;
        post.url = QUrl(url).resolved(QUrl(action.captured(1))).toString();
        post.contentType = "application/x-www-form-urlencoded";
        post.body = fields.toString(QUrl::FullyEncoded).toUtf8();
        const THttpReply confirmed = THttpPool::Shared().Send(post);
        EXPECT_EQ(confirmed.status, 200) << confirmed.body.toStdString();
        return QString::fromUtf8(confirmed.body);
    }

    QString Column(const QString &tid, const char *column) const
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(QStringLiteral("SELECT %1 FROM top_trade WHERE top_tid = :tid").arg(QLatin1String(column))).Bind(":tid", tid).Open();
        return q.Eof() ? QString() : q.Data().Field(0).AsString();
    }

    int Count(const QString &sql) const
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi q(*db);
        q.SetSql(sql).Open();
        return q.Data().Field(0).AsInteger();
    }

    QProcess FPrintPrograms;
};

TEST_F(FirstDayProgramTest, ANewSellerGoesFromTheSignInToPrintedShippedAndTracedOrdersThroughTheWindowsAlone)
{
    const TPrintQueue queue = PrintQueue();
    if (!queue.Ready())
        GTEST_SKIP() << "the first day prints through the CUPS queue (scripts/test starts it)";
    const QMap<QString, quint16> ports = StartPrintPrograms(queue.printer);
    ASSERT_EQ(ports.size(), 5) << QString::fromUtf8(FPrintPrograms.readAllStandardError()).toStdString();
    ASSERT_NO_FATAL_FAILURE(WriteRunSettings(ports));

    QFile fixture(SourceDir() + QStringLiteral("/tests/fixtures/app/first_day.json"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    QString steps = QString::fromUtf8(fixture.readAll());
    steps.replace(QStringLiteral("%PICTURES%"), DataDir());
    steps.replace(QStringLiteral("%PRINTER%"), queue.printer);
    const QStringList spooledBefore = QDir(queue.spool).entryList({QStringLiteral("d*")}, QDir::Files);
    // The shop's paid orders at the marketplace before the day begins (shipping changes them).
    QSet<QString> paid;
    FSim.WithState([&](TSimState &state) {
        for (const QString &tid : TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS")))
            paid.insert(tid);
    });
    ASSERT_FALSE(paid.isEmpty());
    const std::unique_ptr<QProcess> program = Start(-1, {QStringLiteral("--drive"), WriteSteps(steps)});
    ASSERT_TRUE(program->waitForStarted());
    // The program opened the login page and waits for the seller to authorise there.
    const QString waiting = QDir(DataDir()).filePath(QStringLiteral("authorised.waiting"));
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(waiting) && program->state() == QProcess::Running && waited.elapsed() < 240000)
        program->waitForFinished(200);
    ASSERT_TRUE(QFile::exists(waiting)) << Log().right(6000).toStdString();
    const QString confirmed = PressAuthoriseOnTheLoginPage();
    EXPECT_TRUE(confirmed.contains(QStringLiteral("授权成功"))) << confirmed.toStdString();
    {
        QFile go(QDir(DataDir()).filePath(QStringLiteral("authorised")));
        ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    }
    const TProgramRun run = Finish(*program, 420000);
    ASSERT_TRUE(run.finished) << Log().right(8000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(8000).toStdString();

    // Signed in through the sign-in window; the environment check ran and asked nothing, although print-sim
    // holds every print program's port.
    const QString log = Log();
    EXPECT_TRUE(run.standardOutput.contains(QStringLiteral("已登录（velmora）"))) << run.standardOutput.toStdString();
    EXPECT_TRUE(run.standardOutput.contains(QStringLiteral("窗口已打开：软件环境监测"))) << run.standardOutput.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("端口冲突"))) << log.right(6000).toStdString();
    EXPECT_FALSE(run.standardOutput.contains(QStringLiteral("窗口已打开：端口冲突")));

    // The library's Cainiao YTO template is the seller's; the address library and YTO's coverage were
    // brought in for it.
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_logistics_company WHERE top_template_code = 'C3YTO' AND top_company_code = 'YTO'")), 1);
    EXPECT_GT(Count(QStringLiteral("SELECT COUNT(*) FROM top_area")), 3000);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_logistics_partner WHERE top_company_code = 'YTO'")),
              SimSellerWorld::Coverage(QStringLiteral("YTO")).Count());

    // The shop authorised on the login page, bound at the vendor and saved in the shop list.
    EXPECT_EQ(FSim.CountFor(QString::fromLatin1(SimAccounts::LoginPagePath)), 1);
    EXPECT_EQ(FSim.CountFor(QString::fromLatin1(SimAuthorizePage::ConfirmPath)), 1);
    EXPECT_EQ(FSim.CountFor(QStringLiteral("AuthorizeConfirm")), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM top_shop WHERE top_shop_kind = 'Top'")), 1);

    // Every paid order at the marketplace downloaded and given YTO by its coverage.
    QFile toPrint(QDir(DataDir()).filePath(QStringLiteral("first-day-to-print.json")));
    ASSERT_TRUE(toPrint.open(QIODevice::ReadOnly));
    const TJson listed = TJson::Parse(toPrint.readAll())[QStringLiteral("rows")];
    QStringList tids;
    for (int i = 0; i < listed.Count(); ++i) {
        const QString tid = listed[i].ValueByName(QStringLiteral("top_tid"));
        tids << tid;
        EXPECT_EQ(listed[i].ValueByName(QStringLiteral("top_company_code")), QStringLiteral("YTO")) << tid.toStdString();
        EXPECT_TRUE(listed[i].ValueByName(QStringLiteral("top_company_reason")).contains(QStringLiteral("软件地址库")))
            << listed[i].ValueByName(QStringLiteral("top_company_reason")).toStdString();
    }
    EXPECT_EQ(QSet<QString>(tids.cbegin(), tids.cend()), paid);

    // Each order's Cainiao waybill printed once by the Cainiao print program on the seller's printer.
    QFile record(RecordFile());
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    QSet<QString> documents;
    int printedLines = 0;
    for (const QByteArray &line : record.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const TJson printed = TJson::Parse(line);
        EXPECT_EQ(printed.ValueByName(QStringLiteral("program")), QStringLiteral("Cainiao"));
        EXPECT_EQ(printed.ValueByName(QStringLiteral("printer")), queue.printer);
        documents.insert(printed.ValueByName(QStringLiteral("document")));
        ++printedLines;
    }
    EXPECT_EQ(printedLines, tids.size());
    EXPECT_EQ(documents.size(), tids.size());
    const QStringList successes = ReportedItems(QStringLiteral("first-day-cainiao"), "mmSuccessLog");
    EXPECT_FALSE(successes.filter(QStringLiteral("打印完成，打印成功: %1").arg(tids.size())).isEmpty()) << successes.join(u'\n').toStdString();
    for (const QString &tid : tids) {
        const QString waybill = Column(tid, "top_out_sid");
        EXPECT_TRUE(waybill.startsWith(QStringLiteral("YT"))) << tid.toStdString();
        EXPECT_TRUE(documents.contains(waybill + QStringLiteral("-0"))) << waybill.toStdString();
        EXPECT_EQ(Column(tid, "top_print_logistics_status"), QStringLiteral("1")) << tid.toStdString();
    }

    // The packing lists reached the spooler: one job, a page per order, every order number on it.
    const QStringList jobs = SpooledJobs(queue.spool, spooledBefore, tids.first(), 1);
    ASSERT_EQ(jobs.size(), 1) << Log().right(6000).toStdString();
    EXPECT_EQ(SpooledPages(jobs.first()), tids.size());
    const QString sheets = SpooledText(jobs.first());
    for (const QString &tid : tids)
        EXPECT_TRUE(sheets.contains(tid)) << tid.toStdString();
    for (const QString &tid : tids)
        EXPECT_EQ(Column(tid, "top_print_invoice_status"), QStringLiteral("1")) << tid.toStdString();

    // Shipped in batch mode: each order sent to Taobao once with its waybill.
    EXPECT_TRUE(log.contains(QStringLiteral("批量发货：成功 %1 单，失败 0 单").arg(tids.size()))) << log.right(4000).toStdString();
    QHash<QString, QString> sent;
    FSim.WithState([&](TSimState &state) {
        const TJson &sends = state.data[QStringLiteral("taobao")][QStringLiteral("shops")][QString::number(SimTaobao::ShopId)][QStringLiteral("sends")];
        for (int i = 0; i < sends.Count(); ++i)
            sent.insert(sends[i].ValueByName(QStringLiteral("tid")), sends[i].ValueByName(QStringLiteral("outSid")));
    });
    EXPECT_EQ(FSim.CountFor(QStringLiteral("TaobaoLogisticsOnlineSend")), tids.size());
    for (const QString &tid : tids) {
        EXPECT_EQ(sent.value(tid), Column(tid, "top_out_sid")) << tid.toStdString();
        EXPECT_EQ(Column(tid, "top_status"), QStringLiteral("WAIT_BUYER_CONFIRM_GOODS")) << tid.toStdString();
    }

    // Traced: each parcel's steps, as the trace service gave them, in the tracking window.
    const QStringList traces = ReportedItems(QStringLiteral("first-day-traces"), "dbgTrace");
    EXPECT_EQ(traces.size(), tids.size());
    for (const QString &tid : tids)
        EXPECT_FALSE(traces.filter(QStringLiteral(" | %1 | YTO | 圆通速递 | ").arg(tid)).isEmpty()) << tid.toStdString();
    EXPECT_EQ(traces.filter(QStringLiteral("快件已被快递员揽收")).size(), tids.size());

    for (const char *picture : {"01-sign-in.png", "02-template-library.png", "03-courier-recognition.png", "04-shop-authorisation.png",
                                "05-download.png", "06-to-print.png", "07-cainiao-print.png", "08-packing-list.png", "09-shipping.png",
                                "10-tracking.png", "11-statistics.png"})
        EXPECT_GE(QImage(QDir(DataDir()).filePath(QString::fromLatin1(picture))).width(), 200) << picture;
}

} // namespace
