#include "runtime/command_line.h"

namespace {

bool IsSwitch(QString argument, const QString &name)
{
    while (argument.startsWith(u'-') || argument.startsWith(u'/'))
        argument.remove(0, 1);
    return argument.compare(name, Qt::CaseInsensitive) == 0;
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
