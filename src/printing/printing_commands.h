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

// The commands a main window offers for these windows (caption, signal to raise).
QList<TPrintingCommand> PrintingCommands();
// Subscribes the windows' signals (their windows open over the data module of the moment) and the
// template server's start (serverStarted hears its port); once per program.
void RegisterPrintingWindows(std::function<void(quint16)> serverStarted = {});
