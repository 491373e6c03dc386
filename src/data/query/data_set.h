// data_set.h — a result held in memory with a cursor (the client-side static cursor of the system's
// queries): field access by name, record count, moving forth and back without asking the server again.
#pragma once

#include "runtime/currency.h"
#include "runtime/date_time.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <memory>

class QSqlQuery;

// One value of the current row, read in the type the caller needs.
class TField {
public:
    TField() = default;
    TField(const QString &name, const QVariant &value) : FName(name), FValue(value) {}
    const QString &Name() const { return FName; }
    const QVariant &Value() const { return FValue; }
    bool IsNull() const { return FValue.isNull(); }
    QString AsString() const { return FValue.isNull() ? QString() : FValue.toString(); }
    int AsInteger() const { return FValue.toInt(); }
    qint64 AsInt64() const { return FValue.toLongLong(); }
    double AsFloat() const { return FValue.toDouble(); }
    bool AsBoolean() const;
    Currency AsCurrency() const;
    TDateTime AsDateTime() const;

private:
    QString FName;
    QVariant FValue;
};

class TDataSet {
public:
    TDataSet() = default;
    // Reads every row of an executed query.
    void LoadFrom(QSqlQuery &query);
    // Filling by hand: the columns, then row after row.
    void Begin(const QStringList &columns);
    void AppendRow(QList<QVariant> row) { FRows << std::move(row); }
    void RemoveLast() { if (!FRows.isEmpty()) FRows.removeLast(); }
    // Moves the cursor to a row (clamped to the rows there are).
    void SetRecNo(int row) { FRow = std::clamp(row, 0, RecordCount() > 0 ? RecordCount() - 1 : 0); }
    void Clear();

    bool Active() const { return FActive; }
    int RecordCount() const { return int(FRows.size()); }
    int FieldCount() const { return int(FColumns.size()); }
    const QStringList &FieldNames() const { return FColumns; }
    bool HasField(const QString &name) const { return IndexOf(name) >= 0; }

    bool Eof() const { return FRow >= RecordCount(); }
    bool Bof() const { return FRow <= 0; }
    void First() { FRow = 0; }
    void Last() { FRow = RecordCount() > 0 ? RecordCount() - 1 : 0; }
    void Next() { if (FRow < RecordCount()) ++FRow; }
    void Prior() { if (FRow > 0) --FRow; }
    int RecNo() const { return FRow; }

    // The field of the current row; a name the result does not hold is a fault of the caller.
    TField FieldByName(const QString &name) const;
    TField Field(int column) const;
    // The value at (row, column), independent of the cursor.
    QVariant Value(int row, int column) const;
    void SetValue(int row, int column, const QVariant &value) { FRows[row][column] = value; }

private:
    int IndexOf(const QString &name) const;

    QStringList FColumns;
    QHash<QString, int> FIndex;  // lower-case names: column names compare without case
    QList<QList<QVariant>> FRows;
    int FRow = 0;
    bool FActive = false;
};

using TDataSetPtr = std::shared_ptr<TDataSet>;

// True when the data set is there, open and holds at least one row.
bool DataSetHasRecords(const TDataSet *dataSet);
inline bool DataSetHasRecords(const TDataSetPtr &dataSet) { return DataSetHasRecords(dataSet.get()); }
// The text of that field in the current row when the data set has rows and that field; else def.
QString DataSetFieldText(const TDataSet *dataSet, const QString &fieldName, const QString &def = QString());
inline QString DataSetFieldText(const TDataSetPtr &dataSet, const QString &fieldName, const QString &def = QString())
{
    return DataSetFieldText(dataSet.get(), fieldName, def);
}
