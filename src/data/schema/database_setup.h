// database_setup.h — building the local database ("构造数据库(不影响数据)"): the database created when it
// is missing, its tables and indexes brought to the table definitions — the vendor's server's, or the copy
// that ships with the program when the server cannot be had — and the main connection opened on it.
#pragma once

#include "data/schema/sql_api.h"
#include "platform/session/progress_view.h"

#include <QString>

class ITableSchemaSource;
class TDbConnection;
class TfrmClientDm;

class TDatabaseSetup {
public:
    // Whether the settings file names a database ([SqlServer] "ServerName"); a first run has none.
    static bool IsConfigured();
    // What the settings file says of the database: nothing (a first run), a database, or a section
    // "SqlServer" that names none (damaged: its server name missing or unreadable). A damaged section is
    // no first run: this PC may share a database that must not be swapped for a new empty one.
    enum class TState { Missing, Configured, Damaged };
    static TState State(const QString &iniFile = QString());
    // Copies of attribute rows (the same src_table, src_key, type_id and val) removed, the first of each
    // kept; the rows deleted. Nothing to look for while a unique key over those columns exists.
    static int RemoveDuplicateAttrs(TDbConnection &connection);
    // The embedded database: SQLite, Data/Velmora.db in the data folder.
    static TDbConnectionSettings EmbeddedSettings();

    struct TResult {
        QString Source;       // where the definitions came from (ServerSource or ShippedSource)
        QString FallbackReason;  // why the server's were not used; empty when they were
        int Tables = 0;       // tables the database holds afterwards
        int Statements = 0;   // statements the upgrade ran
    };
    static constexpr const char *ServerSource = "服务器";
    static constexpr const char *ShippedSource = "随程序附带的表定义";

    // Closes the main connection, creates the database when missing, upgrades it on a connection of its
    // own and then opens the main connection on it, so that "System.Database.Connected" finds the tables
    // in place. server: where the server's definitions come from (the gateway when null); when it fails
    // the shipped copy is used. Raises EDatabaseError when the database cannot be built.
    // progress: the view the upgrade shows its steps on (none: nothing is shown).
    static TResult Build(TfrmClientDm &dm, const TDbConnectionSettings &settings, ITableSchemaSource *server = nullptr,
                         IProgressViewPtr progress = nullptr);
    // Announces the built database ("System.Database.Initialized"): the shops are loaded and the start-up
    // SQL runs.
    static void RaiseInitialized();
};
