// schema_types.h — how the server's SQL Server column types become each database's column types, and
// the default every column gets so that inserts naming only some columns still work.
#pragma once

#include "data/connection/sql_dialect.h"
#include "data/schema/table_defs.h"

#include <QString>

class TSchemaTypes {
public:
    explicit TSchemaTypes(TDbDialect dialect) : FDialect(dialect) {}

    // The column type as this database writes it back in its catalogue (lower case), so that a column
    // made from a definition reads back equal: "character varying(50)", "numeric(18,4)", "smallint"...
    // n-types take half their byte length; money keeps four decimals; bit becomes a small integer.
    QString ColumnType(const TTableField &field) const;
    // The literal of the column's default: '' for text, the zero date for date-times, 0 for numbers.
    QString DefaultLiteral(const TTableField &field) const;
    // Whether the column refuses NULL. Date-time columns take NULL, the query object's form of a zero date;
    // every other column is NOT NULL, so a forgotten value fails instead of hiding from "= ''" tests.
    bool NotNull(const TTableField &field) const;
    // "name" type [NOT NULL] DEFAULT literal
    QString ColumnDefinition(const TTableField &field) const;
    // The identity key column with its primary key constraint "pk_<table>_id".
    QString KeyColumnDefinition(const QString &table) const;
    // A type text read from the catalogue in the form ColumnType writes.
    QString NormalisedType(const QString &catalogueType) const;
    // The characters a column of that (normalised) type holds: n for "varchar(n)" and "character
    // varying(n)", 0 for any type without a limit.
    static int TextLengthOf(const QString &columnType);

    // Decimal columns: the system keeps money to four places.
    static constexpr int DecimalPrecision = 18;
    static constexpr int DecimalScale = 4;

private:
    enum class TKind { Text, Binary, Integer, Decimal, Float, DateTime, Date, Time };
    static TKind KindOf(const QString &type);

    TDbDialect FDialect;
};
