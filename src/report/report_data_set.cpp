/*
 * Implements two datasets behind one cursor interface: a table that holds its rows, and a set of
 * callbacks that supplies them. The table finds fields through a lower-case name index, which has
 * to be rebuilt whenever the rows are replaced. Open belongs before a walk over the records,
 * because on a table it may replace the rows and puts the cursor back on the first.
 */
#include "report/report_data_set.h"

TReportTableDataSet::TReportTableDataSet(const QString &userName, TReportRows rows, const QString &aliases)
    : FUserName(userName), FRows(std::move(rows))
{
    // An entry with no "=" or nothing before it is skipped. Only the first "=" splits, so "a=b=c"
    // gives column a the alias "b=c".
    for (const QString &entry : aliases.split(',', Qt::SkipEmptyParts)) {
        const qsizetype equals = entry.indexOf('=');
        if (equals > 0)
            FAliases.append({entry.left(equals).trimmed(), entry.mid(equals + 1).trimmed()});
    }
    IndexColumns();
}

TReportTableDataSet::TReportTableDataSet(const QString &userName, TReader reader, const QString &aliases)
    : TReportTableDataSet(userName, TReportRows{}, aliases)
{
    FReader = std::move(reader);
}

void TReportTableDataSet::SetRows(TReportRows rows)
{
    FRows = std::move(rows);
    FIndex = 0;
    IndexColumns();
}

void TReportTableDataSet::IndexColumns()
{
    FColumnOf.clear();
    for (int i = 0; i < FRows.Columns.size(); ++i)
        FColumnOf.insert(FRows.Columns[i].toLower(), i);
    // An alias is added beside its column, so both names lead to the same index; an alias whose
    // column is absent gets no entry.
    for (const auto &[column, alias] : FAliases) {
        const auto found = FColumnOf.constFind(column.toLower());
        if (found != FColumnOf.cend())
            FColumnOf.insert(alias.toLower(), *found);
    }
}

QStringList TReportTableDataSet::FieldNames() const
{
    if (FAliases.isEmpty())
        return FRows.Columns;
    QStringList names;
    for (const auto &alias : FAliases)
        names << alias.second;
    return names;
}

void TReportTableDataSet::Open()
{
    if (FReader)
        SetRows(FReader());
    FIndex = 0;
}

bool TReportTableDataSet::Value(const QString &field, QVariant &value) const
{
    const auto found = FColumnOf.constFind(field.toLower());
    if (found == FColumnOf.cend()) {
        // A field of the alias list whose column the rows lack (no rows read yet) is still a field.
        for (const auto &alias : FAliases) {
            if (alias.second.compare(field, Qt::CaseInsensitive) == 0 || alias.first.compare(field, Qt::CaseInsensitive) == 0) {
                value = QVariant();
                return true;
            }
        }
        return false;
    }
    // Past the last record the field still exists, so the answer is true with a null value.
    value = FIndex < RecordCount() ? FRows.Values[FIndex].value(*found) : QVariant();
    return true;
}

TReportUserDataSet::TReportUserDataSet(const QString &userName, const QStringList &fields, TCallbacks callbacks)
    : FUserName(userName), FFields(fields), FCallbacks(std::move(callbacks))
{
}

std::shared_ptr<TReportUserDataSet> TReportUserDataSet::OneRecord(const QString &userName, const QStringList &fields,
                                                                  std::function<QVariant(const QString &field)> value)
{
    // The callbacks share this position, which outlives the call through their captures: 0 is on
    // the record, 1 is past it.
    auto position = std::make_shared<int>(0);
    TCallbacks callbacks;
    callbacks.First = [position] { *position = 0; };
    callbacks.Next = [position] { *position = 1; };
    callbacks.Prior = [position] { *position = 0; };
    callbacks.Eof = [position] { return *position > 0; };
    callbacks.Value = [position, value = std::move(value)](const QString &field) {
        return *position == 0 && value ? value(field) : QVariant();
    };
    return std::make_shared<TReportUserDataSet>(userName, fields, std::move(callbacks));
}

bool TReportUserDataSet::Value(const QString &field, QVariant &value) const
{
    for (const QString &name : FFields) {
        if (name.compare(field, Qt::CaseInsensitive) == 0) {
            // The callback receives the name as FFields spells it, not as the template does.
            value = FCallbacks.Value ? FCallbacks.Value(name) : QVariant();
            return true;
        }
    }
    return false;
}
