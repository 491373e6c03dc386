/*
 * Checks the sender block in each document of a print task and reports the first fault as text,
 * prefixed with the document's index, or an empty string when there is none. Only the first entry
 * of a document's "contents" is looked at.
 */
#include "print_sim/print_sim_kuaishou.h"

namespace {

QString KsSimSenderProblem(const TJson &standard)
{
    // The sender is optional, so a document without it passes.
    if (!standard.Contains(QStringLiteral("addData")))
        return QString();
    const TJson &addData = standard[QStringLiteral("addData")];
    const TJson &info = addData[QStringLiteral("senderInfo")];
    // The counts refuse extra members; the loops below then find which expected ones are absent or
    // not text. Member order is not checked.
    if (!addData.IsObject() || addData.Count() != 1 || !info.IsObject() || info.Count() != 2)
        return QStringLiteral("\"addData\" 须只有 \"senderInfo\"（\"address\" 与 \"contact\"）");
    const TJson &address = info[QStringLiteral("address")];
    const TJson &contact = info[QStringLiteral("contact")];
    for (const char *member : {"provinceName", "cityName", "countryCode", "districtName", "detailAddress"})
        if (!address.IsObject() || !address[QString::fromLatin1(member)].IsString())
            return QStringLiteral("\"senderInfo\".\"address\" 缺少 \"%1\"").arg(QString::fromLatin1(member));
    if (address.ValueByName(QStringLiteral("countryCode")) != QLatin1String("CHN"))
        return QStringLiteral("\"countryCode\" 须为 \"CHN\"");
    for (const char *member : {"mobile", "name"})
        if (!contact.IsObject() || !contact[QString::fromLatin1(member)].IsString())
            return QStringLiteral("\"senderInfo\".\"contact\" 缺少 \"%1\"").arg(QString::fromLatin1(member));
    return QString();
}

} // namespace

QString KuaishouTaskProblem(const TJson &task)
{
    const TJson &documents = task[QStringLiteral("documents")];
    for (int i = 0; i < documents.Count(); ++i) {
        const TJson &contents = documents[i][QStringLiteral("contents")];
        if (const QString problem = KsSimSenderProblem(contents[0]); !problem.isEmpty())
            return QStringLiteral("documents[%1]：").arg(i) + problem;
    }
    return QString();
}
