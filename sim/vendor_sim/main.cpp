// vendor-sim — runs the gateway simulator on 127.0.0.1 until stopped: vendor-sim [--port N] [--data-dir DIR]
// [--taobao-orders N] [--taobao-orders-since HOURS] [--taobao-second-shop] [--pdd-shop] [--taobao-cipher-receivers] [--trace-age HOURS] [--fault METHOD:name=value,... ...]; faults can also be set while it runs, by the
// control requests of its own port (POST /_sim/fault, /_sim/clear-faults, /_sim/expire-sessions).
// It serves a new seller's world (seller_world.h): the switches change that world; each login page it
// hands out is printed on its output.
#include "runtime/app_paths.h"
#include "vendor_sim/jd_methods.h"
#include "vendor_sim/pdd_methods.h"
#include "vendor_sim/pdd_orders.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/seller_world.h"
#include "vendor_sim/taobao_orders.h"
#include "vendor_sim/upgrade_methods.h"
#include "vendor_sim/vendor_sim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Simulator of the vendor's API gateway");
    parser.addHelpOption();
    const QCommandLineOption portOption("port", "Port to listen on (0: a free one).", "N",
                                        QString::number(TVendorSim::DefaultPort));
    const QCommandLineOption dataOption("data-dir", "Folder for the simulator's files.", "DIR");
    const QCommandLineOption ordersOption("taobao-orders", "Orders of the seeded Taobao shop (default 30).", "N");
    const QCommandLineOption sinceOption("taobao-orders-since",
                                         "The seeded Taobao shop's orders began this many hours ago (a seller's recent orders).",
                                         "HOURS");
    const QCommandLineOption secondShopOption("taobao-second-shop",
                                              "Bind the seller's second Taobao shop, with as many orders of its own from the same start.");
    const QCommandLineOption pddShopOption("pdd-shop",
                                           "Bind a Pinduoduo shop to the seller, with as many orders as the seeded Taobao shop from the same start.");
    const QCommandLineOption traceAgeOption("trace-age",
                                            "Parcels the trace service first hears of in a question were handed over this many hours before.",
                                            "HOURS");
    const QCommandLineOption cipherOption("taobao-cipher-receivers",
                                          "Send the Taobao trades' receivers in the older encrypted form, not masked with their oaid.");
    const QCommandLineOption faultOption(
        "fault", "A fault of a method, repeatable: METHOD:name=value,... with delayMs, httpStatus, nonJson, code, "
                 "noData and times (the number of requests it applies to; every one when left out).",
        "SPEC");
    parser.addOption(faultOption);
    parser.addOption(portOption);
    parser.addOption(ordersOption);
    parser.addOption(sinceOption);
    parser.addOption(secondShopOption);
    parser.addOption(pddShopOption);
    parser.addOption(cipherOption);
    parser.addOption(traceAgeOption);
    parser.addOption(dataOption);
    parser.process(app);
    if (parser.isSet(dataOption))
        TAppPaths::SetDataDir(parser.value(dataOption));

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "vendor-sim: bad port %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }
    TVendorSim sim;
    AddUpgradeMethods(sim);
    AddSellerWorld(sim);
    // A seller without a browser here finds the login page in the simulator's log.
    sim.WithState([](TSimState &state) { state.data.ForcePath(QStringLiteral("accounts")).Set("announceLoginPages", true); });
    if (parser.isSet(ordersOption)) {
        const int orders = parser.value(ordersOption).toInt(&ok);
        if (!ok || orders < 0) {
            std::fprintf(stderr, "vendor-sim: bad order count %s\n", qPrintable(parser.value(ordersOption)));
            return 2;
        }
        sim.WithState([orders](TSimState &state) { TSimTaobaoOrders::Configure(state, orders); });
    }
    if (parser.isSet(sinceOption)) {
        const int hours = parser.value(sinceOption).toInt(&ok);
        if (!ok || hours < 0) {
            std::fprintf(stderr, "vendor-sim: bad hours %s\n", qPrintable(parser.value(sinceOption)));
            return 2;
        }
        const QString start = QDateTime::currentDateTime().addSecs(-3600 * qint64(hours)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        sim.WithState([&start](TSimState &state) {
            state.data.ForcePath(QStringLiteral("taobao.shops.") + QString::number(SimTaobao::ShopId) + QStringLiteral(".orders"))
                .Set(QStringLiteral("start"), TJson(start));
        });
    }
    if (parser.isSet(secondShopOption))
        sim.WithState([](TSimState &state) {
            SimTaobaoBindShop(state, SimTaobao::SecondShopId, QString::fromUtf8(SimTaobao::SecondNick));
            const TJson seeded = state.data.ForcePath(QStringLiteral("taobao.shops.") + QString::number(SimTaobao::ShopId) + QStringLiteral(".orders"));
            TJson &orders = state.data.ForcePath(QStringLiteral("taobao.shops.") + QString::number(SimTaobao::SecondShopId) + QStringLiteral(".orders"));
            orders.Set(QStringLiteral("count"), seeded["count"]);
            orders.Set(QStringLiteral("start"), seeded["start"]);
        });
    if (parser.isSet(pddShopOption))
        sim.WithState([](TSimState &state) {
            SimPddBindShop(state, SimPdd::ShopId, QString::fromUtf8(SimPdd::MallName));
            const TJson seeded = state.data.ForcePath(QStringLiteral("taobao.shops.") + QString::number(SimTaobao::ShopId) + QStringLiteral(".orders"));
            TJson &orders = state.data.ForcePath(QStringLiteral("pinduoduo.shops.") + QString::number(SimPdd::ShopId) + QStringLiteral(".orders"));
            orders.Set(QStringLiteral("count"), seeded["count"]);
            orders.Set(QStringLiteral("start"), seeded["start"]);
        });
    if (parser.isSet(traceAgeOption)) {
        const int hours = parser.value(traceAgeOption).toInt(&ok);
        if (!ok || hours < 0) {
            std::fprintf(stderr, "vendor-sim: bad hours %s\n", qPrintable(parser.value(traceAgeOption)));
            return 2;
        }
        sim.WithState([hours](TSimState &state) {
            state.data.ForcePath(QStringLiteral("logisticsTrace")).Set(QStringLiteral("askedAge"), TJson(qint64(hours) * 3600));
        });
    }
    if (parser.isSet(cipherOption))
        sim.WithState([](TSimState &state) { TSimTaobaoOrders::UseCipherReceivers(state); });
    for (const QString &spec : parser.values(faultOption)) {
        QString method, error;
        TSimFault fault;
        if (!ParseSimFault(spec, method, fault, &error)) {
            std::fprintf(stderr, "vendor-sim: bad fault %s: %s\n", qPrintable(spec), qPrintable(error));
            return 2;
        }
        sim.SetFault(method, fault);
    }
    // The certificate authority of JD's key vouchers, for the program to trust (scripts/run names the file).
    if (parser.isSet(dataOption)) {
        QFile ca(QDir(parser.value(dataOption)).filePath(QStringLiteral("jd-voucher-ca.pem")));
        if (ca.open(QIODevice::WriteOnly | QIODevice::Truncate))
            ca.write(SimJdVoucherCaPem());
    }
    const quint16 listening = sim.Start(static_cast<quint16>(port));
    if (listening == 0) {
        std::fprintf(stderr, "vendor-sim: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("vendor-sim listening on 127.0.0.1:%u (gateway domain %s)\n", listening, TVendorSim::DefaultDomain);
    std::fflush(stdout);
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    return app.exec();
}
