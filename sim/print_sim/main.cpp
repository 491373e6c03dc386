// print-sim — runs the Cainiao print client's simulator on 127.0.0.1 until stopped:
// print-sim [--port N] [--mode answer|stall|drop|error|close|notify] [--printers "A,B"]
#include "print_sim/print_sim.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Simulator of the couriers' local print programs");
    parser.addHelpOption();
    const QCommandLineOption portOption("port", "Port of the Cainiao print client (0: a free one).", "N",
                                        QString::number(TPrintSim::DefaultPort));
    const QCommandLineOption modeOption("mode", "answer, stall, drop, error, close or notify.", "MODE", "answer");
    const QCommandLineOption printersOption("printers", "Comma-separated printer names (the first is the default).",
                                            "NAMES", qEnvironmentVariable("VELMORA_PRINT_SIM_PRINTERS"));
    parser.addOption(portOption);
    parser.addOption(modeOption);
    parser.addOption(printersOption);
    parser.process(app);
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "print-sim: bad port %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }
    TPrintSim sim;
    const QString mode = parser.value(modeOption);
    sim.SetMode(mode == QLatin1String("stall")    ? TPrintSim::TMode::Stall
                : mode == QLatin1String("drop")   ? TPrintSim::TMode::Drop
                : mode == QLatin1String("error")  ? TPrintSim::TMode::ErrorStatus
                : mode == QLatin1String("close")  ? TPrintSim::TMode::Close
                : mode == QLatin1String("notify") ? TPrintSim::TMode::NotifyOnly
                                                  : TPrintSim::TMode::Answer);
    const QStringList printers = parser.value(printersOption).split(u',', Qt::SkipEmptyParts);
    if (!printers.isEmpty())
        sim.SetPrinters(printers);
    const quint16 listening = sim.Start(quint16(port));
    if (listening == 0) {
        std::fprintf(stderr, "print-sim: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("print-sim listening on 127.0.0.1:%u (Cainiao print client)\n", listening);
    std::fflush(stdout);
    return app.exec();
}
