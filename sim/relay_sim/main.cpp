// relay-sim — runs the simulated network-point relay server on 127.0.0.1 until stopped:
// relay-sim [--port N] (8003 by default; 0 takes a free one).
#include "relay_sim/relay_sim.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Simulator of the network-point relay server");
    parser.addHelpOption();
    const QCommandLineOption portOption("port", "Port to listen on.", "N", QString::number(TRelaySim::DefaultPort));
    parser.addOption(portOption);
    parser.process(app);
    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // The ok flag is needed because a failed conversion also yields 0, which is a valid request
    // for a free port. The upper limit keeps the narrowing below exact: 70000 would otherwise
    // become 4464.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "relay-sim: bad port %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }
    TRelaySim sim;
    const quint16 listening = sim.Start(quint16(port));
    if (listening == 0) {
        std::fprintf(stderr, "relay-sim: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("relay-sim listening on 127.0.0.1:%u (CnZTO/CnZTO.php, CnZTO/CnZTO2.php)\n", listening);
    // exec() blocks from here on, and piped output is buffered, so without the flush a parent
    // process could wait for the port line.
    std::fflush(stdout);
    return app.exec();
}
