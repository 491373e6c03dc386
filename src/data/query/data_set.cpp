/*
 * Holds a query result in memory and reads it through a cursor or by row and column. LoadFrom
 * copies a whole query, while Begin prepares the columns for rows appended by hand; both leave the
 * cursor on the first row. Names are looked up through a lower-case index kept in step with the
 * column list, and reads out of range give null values.
 */
#include "data/query/data_set.h"

#include "data/connection/sql_dialect.h"

#include <QSqlQuery>
#include <QSqlRecord>

bool TField::AsBoolean() const
{
    // Text is judged by its content, trimmed and without case: " F " is false, while any word not
    // listed, such as "no", is true.
    if (FValue.metaType().id() == QMetaType::QString) {
        const QString s = FValue.toString().trimmed().toLower();
        return !(s.isEmpty() || s == u"0" || s == u"false" || s == u"f");
    }
    return FValue.toBool();
}

Currency TField::AsCurrency() const
{
    return TSqlDialect::CurrencyFromDb(FValue);
}

TDateTime TField::AsDateTime() const
{
    return TSqlDialect::DateTimeFromDb(FValue);
}

void TDataSet::LoadFrom(QSqlQuery &query)
{
    Clear();
    const QSqlRecord record = query.record();
    const int columns = record.count();
    for (int i = 0; i < columns; ++i) {
        FColumns << record.fieldName(i);
        // Of columns whose names match without case, the last one wins the lookup; the others are
        // reached by number.
        FIndex.insert(record.fieldName(i).toLower(), i);
    }
    while (query.next()) {
        QList<QVariant> row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row << query.value(i);
        FRows << std::move(row);
    }
    FActive = true;
}

void TDataSet::Begin(const QStringList &columns)
{
    FRows.clear();
    FRow = 0;
    // A statement run again brings the same columns: the name index stays.
    if (FColumns != columns || FIndex.size() != columns.size()) {
        FColumns = columns;
        FIndex.clear();
        for (int i = 0; i < columns.size(); ++i)
            FIndex.insert(columns[i].toLower(), i);
    }
    FActive = true;
}

void TDataSet::Clear()
{
    FColumns.clear();
    FIndex.clear();
    FRows.clear();
    FRow = 0;
    FActive = false;
}

int TDataSet::IndexOf(const QString &name) const
{
    return FIndex.value(name.toLower(), -1);
}

TField TDataSet::FieldByName(const QString &name) const
{
    const int column = IndexOf(name);
    Q_ASSERT_X(column >= 0, "TDataSet::FieldByName", qPrintable(name));
    // Release builds drop the assertion, so an unknown name then reads as null.
    if (column < 0)
        return TField(name, QVariant());
    return Field(column);
}

TField TDataSet::Field(int column) const
{
    if (column < 0 || column >= FieldCount())
        return TField();
    // Past the last row the field keeps its name but holds null.
    return TField(FColumns[column], Eof() ? QVariant() : FRows[FRow][column]);
}

QVariant TDataSet::Value(int row, int column) const
{
    if (row < 0 || row >= RecordCount() || column < 0 || column >= FieldCount())
        return QVariant();
    return FRows[row][column];
}

bool DataSetHasRecords(const TDataSet *dataSet)
{
    return dataSet && dataSet->Active() && dataSet->RecordCount() > 0;
}

QString DataSetFieldText(const TDataSet *dataSet, const QString &fieldName, const QString &def)
{
    // Past the last row there is no current record to read.
    if (!DataSetHasRecords(dataSet) || !dataSet->HasField(fieldName) || dataSet->Eof())
        return def;
    return dataSet->FieldByName(fieldName).AsString();
}
