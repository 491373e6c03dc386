// command_line.h — the program's command-line switches ("LogSQL", "DBFix", "U:seller"): a switch is written
// with any number of "-" or "/" before it and in any letter case.
#pragma once

#include <QString>
#include <QStringList>

// Whether the arguments (the program's name first) hold the switch.
bool HasCommandSwitch(const QStringList &arguments, const QString &name);
// The text after a valued switch ("U:" gives "seller" for "-U:seller"); empty when absent.
QString CommandSwitchValue(const QStringList &arguments, const QString &name);
// The running program's arguments (its name first); empty without an application object.
QStringList CurrentArguments();
// The arguments without the switch (the program's name stays first).
QStringList WithoutCommandSwitch(const QStringList &arguments, const QString &name);
