// command_switches.h — the program's command-line switches as the windows read them:
// "-Name", "--Name" or "/Name" (letter case ignored), and valued ones such as "-U:seller".
#pragma once

#include <QString>
#include <QStringList>

class TCommandSwitches {
public:
    // The running program's arguments unless told otherwise (tests).
    static bool Has(const QString &name, const QStringList &arguments = CurrentArguments());
    // The text after name ("U:" gives "seller" for "-U:seller"); empty when absent.
    static QString Value(const QString &name, const QStringList &arguments = CurrentArguments());
    static QStringList CurrentArguments();
};
