// program_test.h — runs the real build/bin/velmora on a fresh data folder against vendor-sim (on a free
// port of 127.0.0.1, with config.settings routing the gateway there), and reads what a user would find
// afterwards: the log, the database, the program's output.
#pragma once

#include "data/connection/db_connection.h"
#include "support/tls_broker.h"
#include "vendor_sim/vendor_sim.h"

#include <gtest/gtest.h>

#include <QProcess>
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
    // Writes config.settings of the data folder: the gateway routed to the simulator, plus extra members.
    void WriteSettings(const TJson &extra = TJson::Object());
    // setup.ini [UserInfo] as a returning seller leaves it: the seeded account remembered with
    // "AutoLogin" and its saved password ("LoginPk"), so the sign-in window signs in by itself.
    void RememberSeller();

    // Starts the program on the data folder; it closes itself quitAfterMs after its start-up finished
    // (-1: it keeps running).
    std::unique_ptr<QProcess> Start(int quitAfterMs = 0, const QStringList &arguments = {});
    // Waits for a started program to end.
    static TProgramRun Finish(QProcess &process, int timeoutMs = 60000);
    // Start and Finish.
    TProgramRun Run(int quitAfterMs = 0, const QStringList &arguments = {});
    // Runs the program through a seller's steps ("--drive", app/program_driver.h: JSON text, "%DIR%"
    // standing for the data folder) to its end.
    TProgramRun Drive(const QString &steps, const QStringList &arguments = {}, int timeoutMs = 420000);
    // Waits until the program's standard output holds text (its start-up steps are echoed there).
    static bool WaitForOutput(QProcess &process, const QString &text, QString &output, int timeoutMs = 60000);

    // The program's log file (Logs/velmora.log of the data folder).
    QString Log() const;
    // A connection to the database the program built (Data/Velmora.db).
    std::unique_ptr<TDbConnection> OpenDatabase() const;

    // The platform the program runs on (a screen of 1920 × 1080 under the offscreen platform).
    QString Platform() const;

    TVendorSim FSim;
    quint16 FPort = 0;
    // The deployment's push broker: TLS with the test's certificate (when the run has mosquitto).
    TTlsBroker FBroker;
    bool FBrokerRunning = false;

private:
    QTemporaryDir FDataDir;
};
