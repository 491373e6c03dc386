// print_test.h — the print data tests' database: the shipped schema on both backends, and rows of orders,
// order lines, catalogue items, shops and templates written column by column.
#pragma once

#include "db_test.h"
#include "schema_test_support.h"

#include "data/query/aq_api.h"
#include "print_engine/data/print_api.h"
#include "report/report_engine.h"
#include "support/report_text_template.h"

#include <QVariant>

#include <initializer_list>
#include <utility>

using TColumns = std::initializer_list<std::pair<const char *, QVariant>>;

// A template of one text object per text, wide enough for a line of goods.
inline QByteArray TextTemplate(const QStringList &texts, const QString &dataSet = QString())
{
    return ReportTextTemplate(texts, dataSet, QString(), 0, 190);
}

// INSERT INTO table with the given columns, every value bound.
inline void InsertRow(TDbConnection &db, const char *table, TColumns columns)
{
    QStringList names, marks;
    TDbParams params;
    for (const auto &[name, value] : columns) {
        names << QString::fromLatin1(name);
        marks << u':' + QString::fromLatin1(name);
        // An unset text is an empty one: the tables' text columns take no NULL.
        const bool nullText = value.typeId() == QMetaType::QString && value.toString().isNull();
        params.append({marks.last(), nullText ? QVariant(QStringLiteral("")) : value});
    }
    TAqApi q(db);
    q.SetSql(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(QString::fromLatin1(table), names.join(u','), marks.join(u',')))
        .Bind(params)
        .ExecSql();
}

class PrintDbTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        api.SetUserId(QStringLiteral("u1"));
        api.SetSettings(TPrintSettings());
    }
    void Row(const char *table, TColumns columns) { InsertRow(Db(), table, columns); }
    QVariant Value(const QString &sql) { return Dm().QueryValue(sql); }
    QString Text(const QString &sql) { return Value(sql).toString(); }

    TPrintApi api;
};
