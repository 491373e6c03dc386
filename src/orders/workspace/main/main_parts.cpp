#include "orders/workspace/main/main_parts.h"

#include "runtime/log.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace {

struct TPart {
    QString Name;
    TMainPartSetup Setup;
};

// Filled during static initialisation: a function-local list exists before its first user.
std::vector<TPart> &Parts()
{
    static std::vector<TPart> parts;
    return parts;
}

} // namespace

bool TMainParts::Register(const char *name, TMainPartSetup setup)
{
    Parts().push_back({QString::fromLatin1(name), setup});
    return true;
}

int TMainParts::RunAll(TMainPartContext &main)
{
    // Static initialisation runs the files in no fixed order: the parts run by name, the same way each time.
    std::stable_sort(Parts().begin(), Parts().end(), [](const TPart &a, const TPart &b) { return a.Name < b.Name; });
    for (const TPart &part : Parts())
        part.Setup(main);
    return int(Parts().size());
}

bool TMainParts::Run(const QString &name, TMainPartContext &main)
{
    for (const TPart &part : Parts()) {
        if (part.Name == name) {
            part.Setup(main);
            return true;
        }
    }
    TLog::Warning(QStringLiteral("主窗口"), QStringLiteral("没有名为 %1 的主窗口部件").arg(name));
    return false;
}

QStringList TMainParts::Names()
{
    QStringList names;
    for (const TPart &part : Parts())
        names << part.Name;
    names.sort();
    return names;
}
