/*
 * Keeps typed rows in memory with a cursor on one of them. Append and Edit convert the given
 * values to their field types, let Place move the row to where its index key belongs, and set the
 * cursor to follow it. Scrolled then tells the handler, after rows and cursor agree again.
 */
#include "data/query/mem_table.h"

#include <stdexcept>

TMemTable::TMemTable(QList<TMemFieldDef> fields, QString indexField)
    : FFields(std::move(fields)), FIndexField(std::move(indexField))
{
    if (!FIndexField.isEmpty())
        FIndexColumn = CheckedIndex(FIndexField);
}

int TMemTable::FieldIndex(const QString &name) const
{
    for (int i = 0; i < FFields.size(); ++i)
        if (FFields[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TMemTable::CheckedIndex(const QString &name) const
{
    const int index = FieldIndex(name);
    if (index < 0)
        throw std::invalid_argument("memory table has no field " + name.toStdString());
    return index;
}

QVariant TMemTable::Converted(int field, const QVariant &value) const
{
    // Null stays null rather than becoming false, 0 or an empty text.
    if (value.isNull())
        return QVariant();
    switch (FFields[field].Type) {
    case TMemFieldType::Boolean: return value.toBool();
    case TMemFieldType::Integer: return value.toInt();
    case TMemFieldType::String:
    case TMemFieldType::WideString: return value.toString();
    }
    return value;
}

void TMemTable::Append(const QVariantMap &values)
{
    // Filled completely before it joins the table, so an unknown name throws with the rows
    // unchanged.
    QList<QVariant> row(FFields.size());
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const int field = CheckedIndex(it.key());
        row[field] = Converted(field, it.value());
    }
    FRows.append(std::move(row));
    FCurrent = Place(int(FRows.size()) - 1);
    Scrolled();
}

void TMemTable::Edit(const QVariantMap &values)
{
    if (FRows.isEmpty())
        throw std::logic_error("memory table has no current row");
    QList<QVariant> &row = FRows[FCurrent];
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const int field = CheckedIndex(it.key());
        row[field] = Converted(field, it.value());
    }
    FCurrent = Place(FCurrent);
    Scrolled();
}

void TMemTable::Delete()
{
    if (FRows.isEmpty())
        return;
    FRows.removeAt(FCurrent);
    // The next row slides into the same position. Deleting row 2 of 0 to 2 moves the cursor to 1;
    // deleting the only row leaves it at 0.
    FCurrent = qBound(0, FCurrent, qMax(0, int(FRows.size()) - 1));
    Scrolled();
}

void TMemTable::Clear()
{
    FRows.clear();
    FCurrent = 0;
    Scrolled();
}

void TMemTable::MoveTo(int row)
{
    const int target = qBound(0, row, qMax(0, int(FRows.size()) - 1));
    if (target == FCurrent)
        return;
    FCurrent = target;
    Scrolled();
}

QVariant TMemTable::Value(const QString &field) const
{
    return FRows.isEmpty() ? QVariant() : Value(FCurrent, field);
}

QVariant TMemTable::Value(int row, const QString &field) const
{
    // Unlike MoveTo, this does not clamp: row must lie within 0 to RecordCount() - 1.
    return FRows.at(row).at(CheckedIndex(field));
}

int TMemTable::Place(int row)
{
    if (FIndexColumn < 0)
        return row;
    // Taken out first, so the row is not compared with itself. For keys 10, 20, 30 and a new 20,
    // the search passes 10 and 20, stops at 30 and returns 2.
    QList<QVariant> moving = FRows.takeAt(row);
    const QVariant &key = moving[FIndexColumn];
    // After every row whose key is not greater: equal keys keep the order they came in.
    auto lessThan = [this](const QVariant &a, const QVariant &b) {
        // Null keys sort before all others and count as equal among themselves.
        if (a.isNull() || b.isNull())
            return a.isNull() && !b.isNull();
        return QVariant::compare(a, b) == QPartialOrdering::Less;
    };
    int place = 0;
    while (place < FRows.size() && !lessThan(key, FRows[place][FIndexColumn]))
        ++place;
    FRows.insert(place, std::move(moving));
    return place;
}

void TMemTable::Scrolled()
{
    if (FAfterScroll)
        FAfterScroll(*this);
}
