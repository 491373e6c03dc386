// mem_table.h — a table that lives only in memory (the shop list, the staff accounts and their rights):
// typed fields, rows kept in the order of an index field, a cursor, and a notice after each move.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

enum class TMemFieldType { Boolean, String, WideString, Integer };

struct TMemFieldDef {
    QString Name;
    TMemFieldType Type = TMemFieldType::String;
    int Size = 0;  // characters of a text field
};

class TMemTable {
public:
    // indexField: the rows are kept ordered by it (ascending; equal values keep their insertion order).
    explicit TMemTable(QList<TMemFieldDef> fields, QString indexField = QString());

    const QList<TMemFieldDef> &FieldDefs() const { return FFields; }
    // -1 for a name the table does not have (names compare without case).
    int FieldIndex(const QString &name) const;
    const QString &IndexFieldName() const { return FIndexField; }

    // Adds a row (fields not given are null; a name the table does not have is a fault of the caller) and
    // makes it current.
    void Append(const QVariantMap &values);
    // Changes fields of the current row; it stays current where the index puts it.
    void Edit(const QVariantMap &values);
    // Removes the current row; the next one (else the new last one) becomes current.
    void Delete();
    void Clear();

    int RecordCount() const { return int(FRows.size()); }
    bool IsEmpty() const { return FRows.isEmpty(); }
    // The current row, -1 when the table is empty.
    int RecNo() const { return FRows.isEmpty() ? -1 : FCurrent; }
    bool IsFirst() const { return RecNo() <= 0; }
    bool IsLast() const { return RecNo() >= RecordCount() - 1; }
    void First() { MoveTo(0); }
    void Last() { MoveTo(RecordCount() - 1); }
    void Next() { MoveTo(FCurrent + 1); }
    void Prior() { MoveTo(FCurrent - 1); }
    // Clamped to the rows there are.
    void MoveTo(int row);

    // A field of the current row (null on an empty table), converted to its field type.
    QVariant Value(const QString &field) const;
    QVariant Value(int row, const QString &field) const;

    // Runs after every move of the cursor and after every change of the rows.
    void SetAfterScroll(std::function<void(const TMemTable &)> handler) { FAfterScroll = std::move(handler); }

private:
    int CheckedIndex(const QString &name) const;
    QVariant Converted(int field, const QVariant &value) const;
    // Moves row to its place by the index field; returns where it is now.
    int Place(int row);
    void Scrolled();

    QList<TMemFieldDef> FFields;
    QString FIndexField;
    int FIndexColumn = -1;
    QList<QList<QVariant>> FRows;
    int FCurrent = 0;
    std::function<void(const TMemTable &)> FAfterScroll;
};
