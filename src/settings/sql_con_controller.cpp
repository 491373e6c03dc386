/*
 * Holds the state behind the database connection dialog and carries out its two actions,
 * connecting and building. FValues keeps the text as the user typed it, and each action works on a
 * trimmed copy. Changes to the values, the database list or the busy flag are announced through
 * Changed, which is the view's cue to read everything again. Both actions write the values to the
 * ini only after the database has accepted them, and both report errors through FPrompts instead
 * of letting them escape.
 */
#include "settings/sql_con_controller.h"

#include "data/client_dm.h"
#include "data/schema/database_setup.h"
#include "data/connection/db_error.h"
#include "platform/model/shop_exception.h"
#include "runtime/log.h"
#include "server/global_api.h"
#include "settings/wind_api.h"


namespace {

const QString SqlConLogTag = QStringLiteral("数据库连接");

// A database error carries its own message, so it is asked for first; any other exception goes
// through ExceptionMessage.
QString SqlConErrorText(const std::exception &e)
{
    if (const auto *database = dynamic_cast<const EDatabaseError *>(&e))
        return database->Message();
    return ExceptionMessage(e);
}

// Takes its argument by value, so the caller's FValues keep their spaces: " db01 " stays in the
// field while "db01" is used to connect. SqliteFile is passed through unchanged.
TDbConnectionSettings Trimmed(TDbConnectionSettings values)
{
    values.ServerType = values.ServerType.trimmed();
    values.ServerName = values.ServerName.trimmed();
    values.Authentication = values.Authentication.trimmed();
    values.UserName = values.UserName.trimmed();
    values.Password = values.Password.trimmed();
    values.DatabaseName = values.DatabaseName.trimmed();
    return values;
}

void Store(const TDbConnectionSettings &values)
{
    TGlobalApi::SetSqlConToIni(values.ServerType, values.ServerName, values.Authentication, values.UserName,
                               values.Password, values.DatabaseName);
}

} // namespace

TSqlConController::TSqlConController(TfrmClientDm &dm, ISqlConPrompts &prompts, QObject *parent)
    : QObject(parent), FDm(dm), FPrompts(prompts)
{
    // Both sources are replaceable members, so a test can supply a fixed host name or address.
    hostName = [] { return TWindApi::GetComputerName(); };
    localIp = [] { return TWindApi::GetComputerIp(); };
}

QStringList TSqlConController::ServerTypes()
{
    return {QStringLiteral("Microsoft SQL Server 2005"), QStringLiteral("Microsoft SQL Server 2012"),
            QStringLiteral("Microsoft SQL Server 2012-LocalDB"), QStringLiteral("Microsoft SQL Server 2014-LocalDB"),
            QStringLiteral("Microsoft SQL Server 兼容")};
}

void TSqlConController::Show()
{
    // Reads the stored settings again on each call, so unsaved edits in FValues are overwritten.
    // The two defaults below fill only empty fields and are not written back here.
    const TDbConnectionSettings stored = ReadSqlServerSettings();
    FValues = stored;
    FValues.SqliteFile.clear();
    // A PostgreSQL server is named by its host (and port); an instance suffix would not reach it.
    if (FValues.ServerName.isEmpty())
        FValues.ServerName = hostName();
    if (FValues.Authentication.isEmpty())
        FValues.Authentication = QString::fromUtf8(WindowsLogin);
    emit Changed();
}

void TSqlConController::SetServerType(const QString &type)
{
    FValues.ServerType = type;
    emit Changed();
}

bool TSqlConController::FieldsEnabled() const
{
    // Follows the chosen type alone, so a view has to ask again after each Changed.
    return !TSqlApi::IsLocalDb(TSqlApi::GetDbTypeEnumByStr(FValues.ServerType));
}

QStringList TSqlConController::ServerNameChoices() const
{
    // The host name comes first; the address is added only when there is one, giving one or two
    // entries.
    QStringList choices{hostName()};
    const QString ip = localIp();
    if (!ip.isEmpty())
        choices << ip;
    return choices;
}

TDbConnectionSettings TSqlConController::Values() const
{
    return FValues;
}

void TSqlConController::SetValues(const TDbConnectionSettings &values)
{
    FValues = values;
    emit Changed();
}

void TSqlConController::DropDownDatabases()
{
    const TDbConnectionSettings values = Trimmed(FValues);
    // A login is complete with both a user name and a password, or with Windows authentication,
    // which needs neither. With "sa" and no password under the other authentication the method
    // returns silently.
    const bool login = (!values.UserName.isEmpty() && !values.Password.isEmpty()) ||
                       values.Authentication == QString::fromUtf8(WindowsLogin);
    if (values.ServerType.isEmpty() || values.ServerName.isEmpty() || !login)
        return;
    try {
        // The assignment happens only when the query returns, so an exception leaves the former
        // list in place.
        FDatabaseList = TSqlApi().GetDbNameList(values);
    } catch (const std::exception &e) {
        FPrompts.ShowError(SqlConErrorText(e));
        return;
    }
    emit Changed();
}

void TSqlConController::Connect()
{
    // The prompts may run their own event loop while a message is open, and a second click could
    // arrive then. FBusy stays set until after the message, so such a click does nothing.
    if (FBusy)
        return;
    FBusy = true;
    emit Changed();
    const TDbConnectionSettings values = Trimmed(FValues);
    if (values.ServerType.isEmpty()) {
        FPrompts.Inform(QStringLiteral("服务器类型没有选择！"));
    } else {
        try {
            FDm.MyCloseCon();
            FDm.MyOpenCon(values);
            // Stored only once MyOpenCon has returned; values that failed to open throw past this
            // line and the ini keeps the earlier ones.
            Store(values);
            FPrompts.Inform(QStringLiteral("连接成功！"));
            TGlobalApi::SetDbConnected(true);
            TLog::Info(SqlConLogTag, QStringLiteral("已连接 %1").arg(TSqlApi::GetConStringForLog(values)));
        } catch (const std::exception &e) {
            TLog::Error(SqlConLogTag, QStringLiteral("连接失败：%1").arg(SqlConErrorText(e)));
            FPrompts.ShowError(SqlConErrorText(e));
        }
    }
    FBusy = false;
    emit Changed();
}

void TSqlConController::Build()
{
    if (FBusy)
        return;
    // The order matters: the busy flag and the push hook come before the build, and the release
    // after the catch, so a build that failed with a standard exception releases them too. Both
    // hooks are optional and are tested before the call.
    FBusy = true;
    if (disableBackgroundPush)
        disableBackgroundPush();
    emit Changed();
    const TDbConnectionSettings values = Trimmed(FValues);
    try {
        // Creates the database when the server lacks it, upgrades it and opens the main connection on it.
        // Nothing here repairs: on a shared database that would end every other PC's session ("--DBFix"
        // is the repair).
        const TDatabaseSetup::TResult result = TDatabaseSetup::Build(FDm, values);
        // Reached only after a completed build. The values are stored before RaiseInitialized, so
        // whoever reacts to it finds the new settings in the ini.
        Store(values);
        TDatabaseSetup::RaiseInitialized();
        TLog::Info(SqlConLogTag, QStringLiteral("数据库已构造：%1，来源 %2，数据表 %3 张")
                               .arg(TSqlApi::GetConStringForLog(values), result.Source)
                               .arg(result.Tables));
        FPrompts.Inform(QStringLiteral("初始化修复数据库成功"));
        TGlobalApi::SetDbConnected(true);
    } catch (const std::exception &e) {
        TLog::Error(SqlConLogTag, QStringLiteral("构造数据库失败：%1").arg(SqlConErrorText(e)));
        FPrompts.ShowError(SqlConErrorText(e));
    }
    FBusy = false;
    if (enableBackgroundPush)
        enableBackgroundPush();
    emit Changed();
}
