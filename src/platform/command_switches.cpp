/*
 * Finds switches by stripping the prefix from each argument and comparing the rest with the name;
 * the first match in list order wins.
 */
#include "platform/command_switches.h"

#include <QCoreApplication>

namespace {

// "--" is tested first, or "--Name" would come out as "-Name". An argument without a prefix gives
// an empty string.
QString Stripped(const QString &argument)
{
    if (argument.startsWith(QLatin1String("--")))
        return argument.mid(2);
    if (argument.startsWith(u'-') || argument.startsWith(u'/'))
        return argument.mid(1);
    return QString();
}

} // namespace

QStringList TCommandSwitches::CurrentArguments()
{
    return QCoreApplication::instance() ? QCoreApplication::arguments().mid(1) : QStringList();
}

bool TCommandSwitches::Has(const QString &name, const QStringList &arguments)
{
    for (const QString &argument : arguments)
        if (Stripped(argument).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString TCommandSwitches::Value(const QString &name, const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        const QString text = Stripped(argument);
        // The text must be longer than the name, so a bare "-U:" is passed over and a later
        // "-U:seller" still counts.
        if (text.size() > name.size() && text.startsWith(name, Qt::CaseInsensitive))
            return text.mid(name.size());
    }
    return QString();
}
