// sf-sim — runs the SF Express order web service simulator on 127.0.0.1 until stopped:
// sf-sim [--port N] [--numbers FIRST-LAST] [--unserved TEXT] [--fault http|soap|drop|garbage] [--fault-times N]
// (port 0 takes a free one). It prints its address (the SF print window's server entry) and its account.
#include "sf_sim/sf_sim.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// Runs one simulator for the life of the process. The command line is turned into a number range,
// an unserved address and a fault, all set on the simulator before it starts listening, so the
// first call already meets them. Bad option values end the program with 2, a port that cannot be
// opened with 1. After that the event loop keeps the process alive.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Simulator of the SF Express order web service");
    parser.addHelpOption();
    const QCommandLineOption portOption("port", "Port to listen on.", "N", QString::number(TSfSim::DefaultPort));
    const QCommandLineOption numbersOption("numbers", "Range of the waybill numbers handed out.", "FIRST-LAST");
    const QCommandLineOption unservedOption("unserved", "Receiver addresses holding this text are not served.", "TEXT");
    const QCommandLineOption faultOption("fault", "Fail calls: http, soap, drop or garbage.", "KIND");
    const QCommandLineOption timesOption("fault-times", "How many calls fail (default: all).", "N", "-1");
    for (const QCommandLineOption &option : {portOption, numbersOption, unservedOption, faultOption, timesOption})
        parser.addOption(option);
    // Handles --help and unknown options itself by ending the program, so the code below sees a
    // parsed command line.
    parser.process(app);

    TSfSim sim;
    if (parser.isSet(numbersOption)) {
        const QStringList range = parser.value(numbersOption).split(u'-');
        // Text that is not a number converts to 0 and fails the first test; "5-9" passes, while
        // "9-5" and "1-2-3" are refused.
        if (range.size() != 2 || range[0].toLongLong() <= 0 || range[1].toLongLong() < range[0].toLongLong()) {
            std::fprintf(stderr, "sf-sim: --numbers wants FIRST-LAST\n");
            return 2;
        }
        sim.SetNumberRange(range[0].toLongLong(), range[1].toLongLong());
    }
    if (parser.isSet(unservedOption))
        sim.SetUnservedAddress(parser.value(unservedOption), 3, QStringLiteral("1"));
    if (parser.isSet(faultOption)) {
        TSfSim::TFault fault;
        if (!TSfSim::FaultFromName(parser.value(faultOption), &fault)) {
            std::fprintf(stderr, "sf-sim: unknown fault %s\n", qPrintable(parser.value(faultOption)));
            return 2;
        }
        sim.SetFault(fault, parser.value(timesOption).toInt());
    }
    if (sim.Start(quint16(parser.value(portOption).toUInt())) == 0) {
        std::fprintf(stderr, "sf-sim: cannot listen on port %s\n", qPrintable(parser.value(portOption)));
        return 1;
    }
    std::printf("sf-sim: listening on %s (customer code %s, check word %s, monthly account %s)\n",
                qPrintable(sim.WsdlUrl()), TSfSim::CustomerCode, TSfSim::CheckWord, TSfSim::MonthlyAccount);
    // Piped output is buffered and exec() blocks, so without the flush a reader waiting for the
    // address might not get it.
    std::fflush(stdout);
    return app.exec();
}
