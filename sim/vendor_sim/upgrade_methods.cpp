/*
 * Serves two paged lists out of one JSON document kept in the simulator's state. AddUpgradeMethods
 * picks the document, stores it through a seeder and registers two handlers, which cut their page
 * from it with UpgradePage. Because the handlers read the state on each call, a document put there
 * later is served from the next request on.
 */
#include "vendor_sim/upgrade_methods.h"

#include "vendor_sim/vendor_sim.h"

#include <QFile>

namespace {

const QString StateMember = QStringLiteral("upgradeDefinitions");

// One page of list as the server answers it: the elements and whether more follow.
TJson UpgradePage(const TJson &list, const QString &member, const TSimRequest &request)
{
    // A missing or unreadable number converts to 0 and is raised to 1, so size is never zero.
    const int page = qMax(1, request.Param(QStringLiteral("page")).toInt());
    const int size = qMax(1, request.Param(QStringLiteral("pageSize")).toInt());
    TJson items = TJson::Array();
    // Pages count from 1: page 2 of size 100 over 250 elements covers indexes 100 to 199 and
    // reports more. A page past the end comes back empty with hasNext false.
    const int first = (page - 1) * size;
    const int end = qMin(list.Count(), first + size);
    for (int i = first; i < end; ++i)
        items.Add(list[i]);
    TJson data = TJson::Object();
    data.Add(member, std::move(items));
    data.Add(QStringLiteral("hasNext"), TJson(end < list.Count()));
    return data;
}

} // namespace

TJson ShippedTableDefinitions()
{
    QFile file(QStringLiteral(":/tables/tables.json"));
    if (!file.open(QIODevice::ReadOnly))
        return TJson::Object();
    return TJson::Parse(file.readAll());
}

void AddUpgradeMethods(TVendorSim &sim, const TJson &definitions)
{
    const TJson document = definitions.IsNull() ? ShippedTableDefinitions() : definitions;
    // The seeder holds its own copy of the document, so each Reset restores it after a test has
    // replaced the state member.
    sim.AddSeeder([document](TSimState &state) { state.data.Set(StateMember, document); });
    // The database is built before anybody signs in: a pre-login token that has not expired is enough.
    sim.AddMethod(QStringLiteral("core-v4"), QStringLiteral("UpgradeTablesGet"), TSimAuth::PreLogin,
                  [](TSimContext &context) {
                      return SimOk(UpgradePage(context.state.data[StateMember][QStringLiteral("upgradeTableList")],
                                        QStringLiteral("upgradeTableList"), context.request));
                  });
    sim.AddMethod(QStringLiteral("core-v4"), QStringLiteral("UpgradeTableIndexesGet"), TSimAuth::PreLogin,
                  [](TSimContext &context) {
                      return SimOk(UpgradePage(context.state.data[StateMember][QStringLiteral("upgradeList")],
                                        QStringLiteral("upgradeList"), context.request));
                  });
}
