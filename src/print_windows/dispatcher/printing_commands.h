// printing_commands.h — how the rest of the program opens the waybill printing windows of this folder: each
// window has a signal (raised by a main-window command or another window), handled on the user-interface
// thread, and the local template server starts on "System.Login.Ok".
#pragma once

#include <QList>
#include <QString>

#include <functional>

struct TPrintingCommand {
    QString caption;
    QString signal;
};

// "System.Waybill.AddressList": the sender-address list "电子面单地址库列表".
// "System.Waybill.PrinterSetup" with params "platform" (shop kind, "Top" when empty) and "template" (the
// template code): the printer setup of that template on the platform's waybill service.
inline const QString AddressListSignal = QStringLiteral("System.Waybill.AddressList");
inline const QString PrinterSetupSignal = QStringLiteral("System.Waybill.PrinterSetup");
// "System.Waybill.CaiNiaoPrinter" with params "template" and "name": the printer, offsets and logos of a
// Cainiao template ("为【…】指定打印机"). "System.Waybill.SfOptions" with param "template": the SF service
// options of a template ("顺丰快递（特殊选项）"). The Cainiao batch, relay and JD partner windows raise them.
inline const QString CaiNiaoPrinterSignal = QStringLiteral("System.Waybill.CaiNiaoPrinter");
inline const QString SfOptionsSignal = QStringLiteral("System.Waybill.SfOptions");

// The commands a main window offers for these windows (caption, signal to raise).
QList<TPrintingCommand> PrintingCommands();
// Subscribes the windows' signals (their windows open over the data module of the moment) and the
// template server's start (serverStarted hears its port); once per program.
void RegisterPrintingWindows(std::function<void(quint16)> serverStarted = {});
