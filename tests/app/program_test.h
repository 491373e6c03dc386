// program_test.h — runs the real build/bin/velmora on a fresh data folder against vendor-sim (on a free
// port of 127.0.0.1, with config.settings routing the gateway there), and reads what a user would find
// afterwards: the log, the database, the program's output.
#pragma once

#include "data/connection/db_connection.h"
#include "runtime/mqtt_client.h"
#include "support/printed_barcodes.h"
#include "support/tls_broker.h"
#include "vendor_sim/vendor_sim.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// One run of the program to its end.
struct TProgramRun {
    bool finished = false;  // ended by itself within the time allowed
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
};

class ProgramTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static QString ProgramPath();
    QString DataDir() const { return FDataDir.path(); }
    // Writes config.settings of the data folder (dir: another PC's, else the test's own): the gateway
    // routed to the simulator, plus extra members (those of an extra "Gateway" join its own).
    void WriteSettings(const TJson &extra = TJson::Object(), const QString &dir = QString());
    // setup.ini [UserInfo] as a returning seller leaves it: the seeded account remembered with
    // "AutoLogin" and its saved password ("LoginPk"), so the sign-in window signs in by itself. The staff
    // account ("velmora:staff") signs in on another PC so.
    void RememberSeller(const QString &dir = QString());
    void RememberStaff(const QString &dir);

    // Starts the program on the data folder; it closes itself quitAfterMs after its start-up finished
    // (-1: it keeps running).
    std::unique_ptr<QProcess> Start(int quitAfterMs = 0, const QStringList &arguments = {});
    // The same on another PC's data folder.
    std::unique_ptr<QProcess> StartIn(const QString &dir, int quitAfterMs, const QStringList &arguments = {});
    // The steps (as Drive takes them, comma-separated, without brackets) of an offline order typed into the
    // editor that "增加一个新订单(&C)" opens, for the returning buyer "老顾客" (王小明, 13912345678, 浙江省杭州市
    // 西湖区文三路100号) with YTO, up to its save button: the payment and the waybill number (none when empty).
    static QString OfflineOrderSteps(const QString &payment, const QString &outSid);
    // The steps (as Drive takes them) of one tick-and-ship run of the batch page: its list shown, the
    // orders tids ticked in its grid, the start pressed. With goFile, the run waits after ticking until
    // that file exists (writing goFile.waiting meanwhile); with picture, the ticked page is saved there.
    static QString BatchShipSteps(const QStringList &tids, const QString &goFile = QString(), const QString &picture = QString());
    // The steps (as Drive takes them, each followed by a comma) that take the template name from the vendor's
    // library in the settings centre ("快递单模板" → "增加", found by keyword) and close it again.
    static QString LibraryTemplateSteps(const QString &keyword, const QString &name);
    // Writes a seller's steps (as Drive takes them) into the data folder for "--drive"; the file's path.
    QString WriteSteps(const QString &steps, const QString &dir = QString());
    // Waits for a started program to end.
    static TProgramRun Finish(QProcess &process, int timeoutMs = 60000);
    // Start and Finish.
    TProgramRun Run(int quitAfterMs = 0, const QStringList &arguments = {});
    // Runs the program through a seller's steps ("--drive", app/program_driver.h: JSON text, "%DIR%"
    // standing for the data folder) to its end.
    TProgramRun Drive(const QString &steps, const QStringList &arguments = {}, int timeoutMs = 420000);
    // Waits until the program's standard output holds text (its start-up steps are echoed there).
    static bool WaitForOutput(QProcess &process, const QString &text, QString &output, int timeoutMs = 60000);

    // The texts of a widget in a "report" step's file (name without ".json", in the data folder or another
    // PC's dir): a grid's rows, cells joined by " | "; empty when the file or the widget is missing.
    QStringList ReportedItems(const QString &report, const QString &widget, const QString &dir = QString()) const;

    // The program's log file (Logs/velmora.log of the data folder, or of another PC's).
    QString Log(const QString &dir = QString()) const;
    // A connection to the database the program built (Data/Velmora.db).
    std::unique_ptr<TDbConnection> OpenDatabase() const;
    // A new database on VELMORA_TEST_PG with the shipped tables, named in the PCs' setup.ini (of the
    // data folders dirs) as the connection dialog leaves it, dropped at the test's end; false without a
    // server. Database() is then a connection to it, else to the embedded one.
    bool ShareDatabase(const QStringList &dirs, const QString &prefix = QStringLiteral("velmora_app"));
    std::unique_ptr<TDbConnection> Database() const;
    // The seller's courier templates of the courier tests: SF (disabled), ZTO and YTO, in that order of
    // precedence, each with its template of the same code.
    static void SeedCouriers(TDbConnection &db);

    // The seller's offline shop "线下店" (its shop name the waybills' sender) and the courier of the ordinary
    // paper waybill (YTO on the template "PuTongDan").
    static void SeedOfflineWaybillShop(TDbConnection &db);
    // An offline order of 线下店 in the parcel group, for 张三 (13812345678, 浙江省杭州市文三路1号), with lines
    // lines of goods each its own (M1-1 连衣裙, M2-1 羊毛袜, S1-1 丝巾, S1-2 手套), ticked by nobody.
    // phone: the receiver's, which the printed waybill carries (the mark a test finds its spooled job by
    // while other tests print on the same queue).
    static void ParcelOrder(TDbConnection &db, const QString &tid, qint64 group, int lines,
                            const char *phone = "13812345678");
    // The order's parcel group.
    static QString ParcelGroupOf(TDbConnection &db, const QString &tid);
    // The courier (YTO) and a paper waybill number ("YT" and the group) for every parcel of the given orders.
    static void ParcelWaybillNumbers(TDbConnection &db, const QStringList &tids);
    // The seller's Taobao shop (its contact, as set in the shop's authorisation, the waybills' sender) and
    // count paid Taobao groups of one order and one line each (tid "39" and the group in six digits), as a
    // download leaves them.
    static void SeedTaobaoGroups(TDbConnection &db, int count);
    // A Cainiao template of the courier in the template library (top_logistics_company), its printer in
    // setup.ini the test's CUPS queue.
    struct TCainiaoTemplate {
        QString companyId = QStringLiteral(""), companyCode, companyName, code, name;
        QString exts = QStringLiteral("{}");
    };
    void SeedCainiaoTemplate(TDbConnection &db, const TCainiaoTemplate &tpl) const;
    // The local settings "Waybill.Config.Cainiao" that make print-sim, which runs in this test program on
    // port, the Cainiao print program (lookedFor: also the process a run looks for).
    static TJson CainiaoPrintClient(quint16 port, bool lookedFor);

    // The pictures the steps took (the data folder's "*.png"), copied where VELMORA_KEEP_PICTURES names a
    // folder, so that a seller (or scripts/screenshots-day) can look at them.
    void KeepPictures(const QString &dir = QString()) const;

    // The platform the program runs on (a screen of 1920 × 1080 under the offscreen platform).
    QString Platform() const;

    // The private CUPS queue of scripts/print_queue.sh as the run's environment names it (VELMORA_TEST_PRINTER,
    // VELMORA_TEST_PRINT_OUT, VELMORA_TEST_PRINT_SPOOL); Ready() is false without one.
    struct TPrintQueue {
        QString printer;
        QString folder;  // where cups-pdf writes the pages
        QString spool;   // the spooler's job documents, as the program sent them
        bool Ready() const { return !printer.isEmpty() && !folder.isEmpty() && !spool.isEmpty(); }
    };
    static TPrintQueue PrintQueue();
    // The waybills print on the queue without a preview (setup.ini [PrintTopLogisticsCompany]).
    void UsePrintQueue(const TPrintQueue &queue);
    // The seller ticks the to-print tab (all of it, or the orders tids), opens "打印订单" and prints the
    // ordinary waybills; returns the pages of the one job the spooler took (found by a text on it), each
    // page's text, and the barcodes on the pages the printer wrote.
    QStringList PrintPaperWaybills(const TPrintQueue &queue, const QString &marker, QSet<QString> &barcodes,
                                   const QStringList &tids = {});
    // Runs a reading tool (pdftotext, pdfinfo, pdftoppm) and returns what it wrote.
    static QString PrintTool(const QString &tool, const QStringList &arguments);
    // The spooler's jobs that were not there before and whose text holds marker (other tests may print on
    // the same queue meanwhile), once there are count of them.
    static QStringList SpooledJobs(const QString &spool, const QStringList &before, const QString &marker, int count);
    // A spooled job's text as pdftotext lays it out, in the normal form (the fonts map some ideographs to
    // their compatibility forms, ⽺ for 羊); page: 1-based, 0 for the whole document.
    static QString SpooledText(const QString &job, int page = 0);
    // A spooled job's number of pages.
    static int SpooledPages(const QString &job);
    // The file cups-pdf wrote for a job, once it can be read.
    static QString SpooledOutput(const QString &folder, const QString &job);

    // How the vendor's trace service reaches the deployment's push broker (FBroker).
    TMqttSettings TracePushSettings() const;

    TVendorSim FSim;
    quint16 FPort = 0;
    // The runs check their environment after the sign-in as a seller's do (otherwise "-NoEnvCheck", since
    // the check would stop at a machine without a printer), with these variables besides the test's own.
    bool FEnvironmentCheck = false;
    QMap<QString, QString> FEnvironment;
    // The deployment's push broker: TLS with the test's certificate (when the run has mosquitto).
    TTlsBroker FBroker;
    bool FBrokerRunning = false;

    // The shared database of ShareDatabase (no name without one).
    TDbConnectionSettings FShared;

private:
    QTemporaryDir FDataDir;
};
