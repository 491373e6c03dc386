// printing_test_support.h — what the printing tests share: a fixture row of a table, its columns named with
// their values, and prompts that record what a window said and answer its questions.
#pragma once

#include "data/connection/db_connection.h"
#include "data/query/aq_api.h"
#include "print_windows/dispatcher/print_prompts.h"

#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <utility>

using TPrintingColumns = std::initializer_list<std::pair<const char *, QVariant>>;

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

class TRecordedPrompts : public IPrintPrompts {
public:
    void Inform(const QString &text) override { Said << text; }
    bool Ask(const QString &text) override
    {
        Said << text;
        return Answer;
    }
    void OpenUrl(const QString &url) override { Opened << url; }
    QStringList Said, Opened;
    bool Answer = true;  // the answer to every question
};
