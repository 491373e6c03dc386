/*
 * Looks up switches in an argument list passed in by the caller, ignoring letter case and leading
 * "-" or "/". A bare word matches too, since the prefix may be empty. Index 0 is the program's
 * name and is never taken for a switch.
 */
#include "runtime/command_line.h"

#include <QCoreApplication>

namespace {

QString Stripped(QString argument)
{
    while (argument.startsWith(u'-') || argument.startsWith(u'/'))
        argument.remove(0, 1);
    return argument;
}

bool IsSwitch(const QString &argument, const QString &name)
{
    return Stripped(argument).compare(name, Qt::CaseInsensitive) == 0;
}

} // namespace

bool HasCommandSwitch(const QStringList &arguments, const QString &name)
{
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (IsSwitch(arguments[i], name))
            return true;
    return false;
}

QStringList WithoutCommandSwitch(const QStringList &arguments, const QString &name)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i)
        if (i == 0 || !IsSwitch(arguments[i], name))
            kept << arguments[i];
    return kept;
}

QString CommandSwitchValue(const QStringList &arguments, const QString &name)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString text = Stripped(arguments[i]);
        // The name includes its separator: "U:" on "-U:seller" gives "seller". A switch with
        // nothing after it, such as "-U:", is passed over and the search goes on.
        if (text.size() > name.size() && text.startsWith(name, Qt::CaseInsensitive))
            return text.mid(name.size());
    }
    return QString();
}

QStringList CurrentArguments()
{
    return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
}
