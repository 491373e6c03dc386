// print-sim — runs the simulators of the couriers' local print programs on 127.0.0.1 until stopped, each
// on its own port and path in its own dialect:
// print-sim [--cainiao-port N] [--pdd-port N] [--jd-port N] [--douyin-port N] [--kuaishou-port N]
//           [--programs cainiao,pdd,jd,douyin,kuaishou] [--mode MODE] [--printers "A,B"] [--record FILE]
// (--port N is the Cainiao port; a port of 0 takes a free one).
#include "print_sim/print_sim.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <vector>

// Exit codes: 2 for an unknown mode, unknown program or bad port, 1 when not one simulator could
// listen, otherwise what the event loop returns. The servers run in threads of their own, so the
// main thread has nothing to do but keep the process alive.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Simulator of the couriers' local print programs");
    parser.addHelpOption();
    const QList<TPrintSim::TProgram> all{TPrintSim::TProgram::Cainiao, TPrintSim::TProgram::Pinduoduo, TPrintSim::TProgram::Jd,
                                         TPrintSim::TProgram::Douyin, TPrintSim::TProgram::Kuaishou};
    // Parallel to "all": index i ties a program to its option here and again in the start loop, so
    // both lists must keep the same order and length.
    const QStringList optionNames{"cainiao-port", "pdd-port", "jd-port", "douyin-port", "kuaishou-port"};
    QList<QCommandLineOption> portOptions;
    for (int i = 0; i < all.size(); ++i)
        portOptions << QCommandLineOption(optionNames[i], QStringLiteral("Port of the %1 print program.").arg(TPrintSim::NameOf(all[i])),
                                          "N", QString::number(TPrintSim::DefaultPortOf(all[i])));
    // Declared without a default, so isSet() alone decides below whether it overrides
    // --cainiao-port.
    const QCommandLineOption portOption("port", "Port of the Cainiao print program (as --cainiao-port).", "N");
    const QCommandLineOption programsOption("programs", "Comma-separated programs to serve (cainiao, pdd, jd, douyin, kuaishou).",
                                            "LIST", "cainiao,pdd,jd,douyin,kuaishou");
    const QCommandLineOption modeOption(
        "mode", "answer, stall, drop, error, close, notify, nostatus, wrongid, garbage, print-stall or print-drop.", "MODE",
        "answer");
    const QCommandLineOption printersOption("printers", "Comma-separated printer names (the first is the default).",
                                            "NAMES", qEnvironmentVariable("VELMORA_PRINT_SIM_PRINTERS"));
    const QCommandLineOption recordOption("record", "Append every printed document to FILE, a JSON object a line.", "FILE");
    for (const QCommandLineOption &option : portOptions)
        parser.addOption(option);
    parser.addOption(portOption);
    parser.addOption(programsOption);
    parser.addOption(modeOption);
    parser.addOption(printersOption);
    parser.addOption(recordOption);
    parser.process(app);

    TPrintSim::TMode mode = TPrintSim::TMode::Answer;
    if (!TPrintSim::ModeFromName(parser.value(modeOption), &mode)) {
        std::fprintf(stderr, "print-sim: unknown mode %s\n", qPrintable(parser.value(modeOption)));
        return 2;
    }
    // Names are checked before anything starts. A name given twice does no harm, since the loop
    // below walks "all" and merely asks whether a program is in this list.
    QList<TPrintSim::TProgram> wanted;
    for (const QString &name : parser.value(programsOption).split(u',', Qt::SkipEmptyParts)) {
        TPrintSim::TProgram program;
        if (!TPrintSim::ProgramFromName(name, &program)) {
            std::fprintf(stderr, "print-sim: unknown program %s\n", qPrintable(name));
            return 2;
        }
        wanted << program;
    }
    const QStringList printers = parser.value(printersOption).split(u',', Qt::SkipEmptyParts);
    std::vector<std::unique_ptr<TPrintSim>> sims;
    for (int i = 0; i < all.size(); ++i) {
        if (!wanted.contains(all[i]))
            continue;
        QString text = parser.value(portOptions[i]);
        if (all[i] == TPrintSim::TProgram::Cainiao && parser.isSet(portOption))
            text = parser.value(portOption);
        bool ok = false;
        const uint port = text.toUInt(&ok);
        // toUInt() accepts far more than a port can hold. Without the upper bound, 65536 would be
        // cut to 0 by the cast below and silently take a free port.
        if (!ok || port > 65535) {
            std::fprintf(stderr, "print-sim: bad port %s\n", qPrintable(text));
            return 2;
        }
        auto sim = std::make_unique<TPrintSim>(all[i]);
        // Mode, printers and record file are set before Start(), so the first client already meets
        // them.
        sim->SetMode(mode);
        if (!printers.isEmpty())
            sim->SetPrinters(printers);
        if (parser.isSet(recordOption))
            sim->SetRecordFile(parser.value(recordOption));
        const quint16 listening = sim->Start(quint16(port));
        // A port that cannot be opened costs this one program; the others still start, and the
        // unstarted simulator is destroyed here.
        if (listening == 0) {
            std::fprintf(stderr, "print-sim: cannot listen on 127.0.0.1:%u (%s print program)\n", port,
                         qPrintable(TPrintSim::NameOf(all[i])));
            continue;
        }
        std::printf("print-sim listening on 127.0.0.1:%u%s (%s print program)\n", listening,
                    qPrintable(TPrintSim::PathOf(all[i])), qPrintable(TPrintSim::NameOf(all[i])));
        // Ownership moves to the vector, which must live until exec() returns, because the
        // destructor of a simulator stops its server.
        sims.push_back(std::move(sim));
    }
    // Output to a pipe is buffered and exec() does not return for a long time, so without this
    // flush a script waiting for the "listening" lines would not see them.
    std::fflush(stdout);
    if (sims.empty())
        return 1;
    return app.exec();
}
