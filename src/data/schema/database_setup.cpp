#include "data/schema/database_setup.h"

#include "data/client_dm.h"
#include "data/connection/db_signals.h"
#include "data/query/aq_api.h"
#include "data/schema/schema_upgrade.h"
#include "data/schema/table_defs.h"
#include "data/schema/vlm_table_schema_source.h"
#include "platform/helpers/ini_api.h"
#include "platform/model/shop_exception.h"
#include "runtime/log.h"

#include <algorithm>

namespace {

const QString DatabaseSetupLogTag = QStringLiteral("数据库");

} // namespace

bool TDatabaseSetup::IsConfigured()
{
    return !ReadSqlServerSettings().ServerName.isEmpty();
}

TDatabaseSetup::TState TDatabaseSetup::State(const QString &iniFile)
{
    if (!ReadSqlServerSettings(iniFile).ServerName.trimmed().isEmpty())
        return TState::Configured;
    const std::unique_ptr<TIniApi> ini = iniFile.isEmpty() ? std::make_unique<TIniApi>() : std::make_unique<TIniApi>(iniFile);
    return ini->ReadSection(QStringLiteral("SqlServer")).isEmpty() ? TState::Missing : TState::Damaged;
}

int TDatabaseSetup::RemoveDuplicateAttrs(TDbConnection &connection)
{
    static const QStringList rowColumns{QStringLiteral("src_table"), QStringLiteral("src_key"), QStringLiteral("type_id"),
                                        QStringLiteral("val")};
    for (const TTableIndex &index : TSchemaUpgrade(connection).Indexes(QStringLiteral("top_attrs"))) {
        if (!index.Unique || index.Columns.isEmpty())
            continue;
        if (std::all_of(index.Columns.begin(), index.Columns.end(),
                        [](const TTableIndex::TColumn &column) { return rowColumns.contains(column.Name); }))
            return 0;
    }
    // An older table without that key: the first row of each value stays. The two databases need different
    // forms to stay fast at a million rows. PostgreSQL runs the EXISTS as one hashed anti-join, where
    // "NOT IN (SELECT MIN ...)" falls back to a subplan per row once the kept ids outgrow its work memory;
    // SQLite builds the kept ids once into a temporary index, where the correlated EXISTS would scan the
    // table for every row.
    TAqApi q(connection);
    q.SetSql(connection.Dialect().IsPostgres()
                 ? QStringLiteral("DELETE FROM top_attrs WHERE EXISTS (SELECT 1 FROM top_attrs first_row "
                                  "WHERE first_row.src_table = top_attrs.src_table AND first_row.src_key = top_attrs.src_key "
                                  "AND first_row.type_id = top_attrs.type_id AND first_row.val = top_attrs.val "
                                  "AND first_row.top_attrs_id < top_attrs.top_attrs_id)")
                 : QStringLiteral("DELETE FROM top_attrs WHERE top_attrs_id NOT IN (SELECT MIN(top_attrs_id) FROM top_attrs "
                                  "GROUP BY src_table, src_key, type_id, val)"));
    return q.ExecSql();
}

TDbConnectionSettings TDatabaseSetup::EmbeddedSettings()
{
    TDbConnectionSettings settings;
    settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
    settings.ServerName = QStringLiteral("(LocalDB)\\MSSQLLocalDB");
    settings.Authentication = QStringLiteral("Windows 身份验证");
    settings.DatabaseName = QStringLiteral("Velmora");
    return settings;
}

TDatabaseSetup::TResult TDatabaseSetup::Build(TfrmClientDm &dm, const TDbConnectionSettings &settings,
                                              ITableSchemaSource *server, IProgressViewPtr progress)
{
    dm.MyCloseCon();
    TSqlApi api;
    if (!api.CheckDbExist(settings))
        api.CreateDataBase(settings);

    TResult result;
    {
        TDbConnection connection;
        connection.Open(settings);
        TSchemaUpgrade upgrade(connection);
        TVlmTableSchemaSource gateway;
        try {
            // The server's definitions must hold every table and column of the shipped ones: a reply
            // that lists too few would drop the tables it leaves out, orders included.
            TTableSchemaFile shipped(TTableSchemaFile::ShippedDefinitions());
            const TTableDefs required = TSchemaUpgrade::LoadServerDefinitions(shipped);
            upgrade.MyChuShiHua(server ? *server : gateway, progress, &required);
            result.Source = QString::fromUtf8(ServerSource);
        } catch (const EShopException &e) {
            result.FallbackReason = e.Message();
        } catch (const ESchemaError &e) {
            result.FallbackReason = e.Message();
        }
        // Both failures come from reading the server's definitions, before anything was changed.
        if (result.Source.isEmpty()) {
            TLog::Warning(DatabaseSetupLogTag, QStringLiteral("无法从服务器获取表定义(%1)，使用随程序附带的表定义").arg(result.FallbackReason));
            TTableSchemaFile shipped(TTableSchemaFile::ShippedDefinitions());
            upgrade.MyChuShiHua(shipped, progress);
            result.Source = QString::fromUtf8(ShippedSource);
        }
        result.Statements = upgrade.StatementCount();
        result.Tables = upgrade.ReadLocalDefinitions().Count();
    }
    TLog::Info(DatabaseSetupLogTag, QStringLiteral("数据库结构已按表定义更新：来源 %1，数据表 %2 张，执行语句 %3 条")
                           .arg(result.Source)
                           .arg(result.Tables)
                           .arg(result.Statements));
    dm.MyOpenCon(settings);
    return result;
}

void TDatabaseSetup::RaiseInitialized()
{
    TDbSignals::Raise(QStringLiteral("System.Database.Initialized"));
}
