// execute_sql_controller.h — the SQL console: a script typed by the signed-in main account runs on the
// local database as a statement or as a query whose rows the grid shows. What would reach beyond the
// database (files, programs, other databases, extensions) is refused on each engine before anything runs,
// and every script is logged before it runs.
#pragma once

#include "data/query/data_set.h"

#include <QString>
#include <QStringList>

class TDbConnection;
class TSqlDialect;

class TExecuteSqlController {
public:
    explicit TExecuteSqlController(TDbConnection &connection);

    // The script as it runs: trimmed, line breaks kept as line feeds so that words on two lines stay two
    // words and a "--" comment ends with its line.
    static QString Prepare(const QString &text);
    // The first word of the script the engine must not run, lower-cased; empty when it may run. Comments
    // and quoted texts are searched too.
    static QString ForbiddenWord(const QString &script, const TSqlDialect &dialect);

    // What the buttons end with: empty on success, else the refusal or the error message; the success text
    // ("执行成功" / "查询成功") in Done.
    struct TOutcome {
        bool Ok = false;
        QString Message;
    };
    TOutcome Execute(const QString &text) { return Run(text, false); }
    TOutcome Query(const QString &text) { return Run(text, true); }
    // The rows of the last query.
    const TDataSet &Rows() const { return FRows; }

    static inline const QString RefusedMessage = QStringLiteral("脚本中含有禁止的关键词，请修改脚本重新执行");

private:
    TOutcome Run(const QString &text, bool withRows);
    // The refusal of a staff account or of a forbidden word; empty when the script may run. Logs it.
    QString Check(const QString &script) const;

    TDbConnection &FConnection;
    TDataSet FRows;
};
