// printing_test_rows.h — a table row of the printing tests' fixtures, its columns named with their values.
#pragma once

#include "data/connection/db_connection.h"
#include "data/query/aq_api.h"

#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <utility>

using TPrintingColumns = std::initializer_list<std::pair<const char *, QVariant>>;

// Each name serves twice, as column and as placeholder: columns a and b give "(a,b) VALUES
// (:a,:b)". Values are bound, but the table and column names go into the statement as text and
// must be valid SQL names.
inline void InsertPrintingRow(TDbConnection &db, const char *table, TPrintingColumns columns)
{
    QStringList names, marks;
    TDbParams params;
    for (const auto &[name, value] : columns) {
        names << QString::fromLatin1(name);
        marks << u':' + QString::fromLatin1(name);
        params.append({marks.last(), value});
    }
    TAqApi(db)
        .SetSql(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(QString::fromLatin1(table), names.join(u','), marks.join(u',')))
        .Bind(params)
        .ExecSql();
}
