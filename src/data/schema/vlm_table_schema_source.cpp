/*
 * Fetches one page of table or index definitions per call through the gateway client and returns
 * the reply's data object, so a refused request ends in an exception and not in an empty page.
 */
#include "data/schema/vlm_table_schema_source.h"

#include "platform/model/shop_exception.h"
#include "platform/session/vlm_helper.h"

#include <QDateTime>
#include <QLocale>

TVlmTableSchemaSource::TVlmTableSchemaSource(IVlmHelper *helper) : FHelper(helper)
{
}

QString TVlmTableSchemaSource::BuildVersion()
{
    // The compiler pads a one-digit day with a second space ("Jan  5 2025"); simplified() reduces
    // it to one, as the "d" pattern expects.
    const QString stamp = QStringLiteral(__DATE__ " " __TIME__).simplified();
    const QDateTime built = QLocale::c().toDateTime(stamp, QStringLiteral("MMM d yyyy HH:mm:ss"));
    return built.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

TJson TVlmTableSchemaSource::Page(const QString &method, int pageNo, int pageSize)
{
    // Looked up on each call, so a client registered after construction is still found.
    IVlmHelper *helper = FHelper ? FHelper : IVlmHelper::Current();
    if (!helper)
        throw ESchemaError(QStringLiteral("没有可用的服务器连接，无法获取表定义"));
    const THttpPairs params{HttpPair(QStringLiteral("ver"), BuildVersion(), false, true),
                            HttpPair(QStringLiteral("page"), qint64(pageNo)),
                            HttpPair(QStringLiteral("pageSize"), qint64(pageSize), false, true)};
    return helper->Rest(method, params, QStringLiteral("core-v4"))->EnsureSuccess()->GetData();
}

TJson TVlmTableSchemaSource::GetTableSchemas(int pageNo, int pageSize)
{
    return Page(QStringLiteral("UpgradeTablesGet"), pageNo, pageSize);
}

TJson TVlmTableSchemaSource::GetTableIndexes(int pageNo, int pageSize)
{
    return Page(QStringLiteral("UpgradeTableIndexesGet"), pageNo, pageSize);
}
