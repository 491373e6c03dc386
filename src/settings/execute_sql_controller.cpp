/*
 * Puts a typed script through one fixed path: normalise the line breaks, check the account, search
 * for forbidden words, log, then hand the text to a TAqApi on the injected connection. The search
 * sees exactly the text that is executed, so any further rewriting of the script belongs before
 * the check. Refusals and database errors come back as an outcome with Ok false and are not
 * raised. The rows of the last successful query stay in the controller for the window to read.
 */
#include "settings/execute_sql_controller.h"

#include "data/connection/db_connection.h"
#include "data/connection/db_error.h"
#include "data/connection/sql_dialect.h"
#include "data/query/aq_api.h"
#include "platform/model/shop_exception.h"
#include "runtime/log.h"
#include "server/global_api.h"
#include "server/vlm_helper.h"

#include <QRegularExpression>

namespace {

const QString SqlConsoleTag = QStringLiteral("SQL语句执行");

// The word goes into the log while the pattern does the matching, and the pattern may be wider:
// the entry "pg_ls_dir" catches every name that starts with "pg_ls_". A \b keeps "attach" from
// matching inside "attachment".
struct TForbidden {
    const char *word;     // what the refusal names
    const char *pattern;  // searched in the lower-cased script
};

// Both engines: the server-side shell of the other database family.
const TForbidden CommonWords[] = {
    {"xp_cmdshell", R"(xp_cmdshell)"},
};

// SQLite: other database files, native extensions and copies of the database written elsewhere.
const TForbidden SqliteWords[] = {
    {"attach", R"(\battach\b)"},
    {"detach", R"(\bdetach\b)"},
    {"load_extension", R"(\bload_extension\b)"},
    {"vacuum into", R"(\bvacuum\b[\s\S]*\binto\b)"},
    {"readfile", R"(\breadfile\b)"},
    {"writefile", R"(\bwritefile\b)"},
    {"fts3_tokenizer", R"(\bfts3_tokenizer\b)"},
    {"temp_store_directory", R"(\btemp_store_directory\b)"},
    {"data_store_directory", R"(\bdata_store_directory\b)"},
    {"writable_schema", R"(\bwritable_schema\b)"},
};

// PostgreSQL: server files and programs, large-object files, other servers, extensions, untrusted
// languages and the server's own configuration.
const TForbidden PostgresWords[] = {
    {"copy", R"(\bcopy\b)"},
    {"program", R"(\bprogram\b)"},
    {"pg_read_file", R"(\bpg_read_file\b)"},
    {"pg_read_binary_file", R"(\bpg_read_binary_file\b)"},
    {"pg_ls_dir", R"(\bpg_ls_\w*)"},
    {"pg_stat_file", R"(\bpg_stat_file\b)"},
    {"pg_file_write", R"(\bpg_file_\w*)"},
    {"lo_import", R"(\blo_import\b)"},
    {"lo_export", R"(\blo_export\b)"},
    {"dblink", R"(\bdblink\w*)"},
    {"extension", R"(\b(create|alter|drop)\s+extension\b)"},
    {"foreign", R"(\bforeign\s+(data\s+wrapper|table)\b|\b(create|alter)\s+server\b)"},
    {"alter system", R"(\balter\s+system\b)"},
    {"language", R"(\blanguage\b)"},
    {"do", R"(\bdo\s*(\$|'|language\b))"},
    {"pg_reload_conf", R"(\bpg_reload_conf\b)"},
    {"pg_terminate_backend", R"(\bpg_terminate_backend\b)"},
    {"set role", R"(\bset\s+(role|session\s+authorization)\b)"},
};

// Returns the first hit in table order, not in script order: a SQLite script with "detach" before
// "attach" is reported as "attach".
template <std::size_t N>
QString FirstOf(const TForbidden (&words)[N], const QString &lower)
{
    for (const TForbidden &w : words) {
        // Compiled patterns are kept for each thread and keyed by the pointer, not by the text.
        // That holds because the patterns are string literals, which live as long as the program.
        static thread_local QHash<const char *, QRegularExpression> cache;
        auto found = cache.find(w.pattern);
        if (found == cache.end())
            found = cache.insert(w.pattern, QRegularExpression(QString::fromLatin1(w.pattern)));
        if (found->match(lower).hasMatch())
            return QString::fromLatin1(w.word);
    }
    return QString();
}

} // namespace

TExecuteSqlController::TExecuteSqlController(TDbConnection &connection) : FConnection(connection) {}

QString TExecuteSqlController::Prepare(const QString &text)
{
    QString script = text.trimmed();
    // The pair goes first: replacing the lone carriage return before it would turn one Windows
    // line break into two line feeds.
    script.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    script.replace(u'\r', u'\n');
    return script;
}

QString TExecuteSqlController::ForbiddenWord(const QString &script, const TSqlDialect &dialect)
{
    // The patterns are written in lower case, so lowering the script is what makes the search
    // ignore case.
    const QString lower = script.toLower();
    QString word = FirstOf(CommonWords, lower);
    if (word.isEmpty())
        word = dialect.IsSqlite() ? FirstOf(SqliteWords, lower) : FirstOf(PostgresWords, lower);
    return word;
}

QString TExecuteSqlController::Check(const QString &script) const
{
    // Only the seller's own account may run SQL: a staff account's rights end at the windows.
    const QString user = TVlmHelper::GetCurrent().GetUserName();
    // Without a user name nothing runs either; a colon in the name marks a staff account.
    if (user.isEmpty() || user.contains(u':')) {
        TLog::Warning(SqlConsoleTag, QStringLiteral("员工账号 %1 执行 SQL 被拒绝").arg(user));
        return QString::fromUtf8(NoRightMessage);
    }
    const QString word = ForbiddenWord(script, FConnection.Dialect());
    if (!word.isEmpty()) {
        TLog::Warning(SqlConsoleTag, QStringLiteral("脚本含有禁止的关键词 %1，未执行").arg(word));
        return RefusedMessage;
    }
    TLog::Warning(SqlConsoleTag, QStringLiteral("执行用户输入 SQL:\r\n%1").arg(script));
    return QString();
}

TExecuteSqlController::TOutcome TExecuteSqlController::Run(const QString &text, bool withRows)
{
    const QString script = Prepare(text);
    if (const QString refusal = Check(script); !refusal.isEmpty())
        return {false, refusal};
    try {
        TAqApi query(FConnection);
        query.SetSql(script);
        if (withRows) {
            query.Open();
            // Assigned only after Open has returned, so a failed query leaves the earlier rows in
            // place.
            FRows = query.Data();
        } else {
            query.ExecSql();
        }
    } catch (const EDatabaseError &e) {
        return {false, e.Message()};
    } catch (const EShopException &e) {
        return {false, e.Message()};
    }
    return {true, withRows ? QStringLiteral("查询成功") : QStringLiteral("执行成功")};
}
