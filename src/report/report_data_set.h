// report_data_set.h — the datasets a report reads by name: query datasets whose columns are reached
// through an alias list and re-read at every prepare, tables with column names made at run time,
// callback datasets (first, next, prior, eof, value) and one-record datasets.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>

class IReportDataSet {
public:
    virtual ~IReportDataSet() = default;
    // The name templates use ("订单", "店铺", "商品", "拿货单" …).
    virtual QString UserName() const = 0;
    virtual QStringList FieldNames() const = 0;
    // Called at the start of every prepare: a query dataset reads its rows again.
    virtual void Open() {}
    virtual void First() = 0;
    virtual void Next() = 0;
    virtual void Prior() = 0;
    virtual bool Eof() const = 0;
    // The value of a field at the current record; false when the dataset has no such field. Past the
    // last record every field is null.
    virtual bool Value(const QString &field, QVariant &value) const = 0;
};
using IReportDataSetPtr = std::shared_ptr<IReportDataSet>;

// Rows with named columns.
struct TReportRows {
    QStringList Columns;
    QList<QVariantList> Values;
};

// A table of rows. Given an alias list ("top_tid=订单号,top_title=标题"), a field is reached by its alias
// or by its column; given a reader, the rows are read again at every Open, so rows changed between
// groups print as they are now.
class TReportTableDataSet : public IReportDataSet {
public:
    using TReader = std::function<TReportRows()>;

    TReportTableDataSet(const QString &userName, TReportRows rows, const QString &aliases = QString());
    TReportTableDataSet(const QString &userName, TReader reader, const QString &aliases = QString());

    void SetRows(TReportRows rows);
    int RecordCount() const { return int(FRows.Values.size()); }

    QString UserName() const override { return FUserName; }
    QStringList FieldNames() const override;
    void Open() override;
    void First() override { FIndex = 0; }
    void Next() override { if (FIndex < RecordCount()) ++FIndex; }
    void Prior() override { if (FIndex > 0) --FIndex; }
    bool Eof() const override { return FIndex >= RecordCount(); }
    bool Value(const QString &field, QVariant &value) const override;

private:
    void IndexColumns();

    QString FUserName;
    TReader FReader;
    TReportRows FRows;
    QList<QPair<QString, QString>> FAliases;  // column, alias
    QHash<QString, int> FColumnOf;            // alias or column (lower case) → column index
    int FIndex = 0;
};

// A dataset driven by callbacks, such as the unit lines of an order (one record per unit).
class TReportUserDataSet : public IReportDataSet {
public:
    struct TCallbacks {
        std::function<void()> First;
        std::function<void()> Next;
        std::function<void()> Prior;
        std::function<bool()> Eof;
        std::function<QVariant(const QString &field)> Value;
        std::function<void()> Open;  // optional
    };

    TReportUserDataSet(const QString &userName, const QStringList &fields, TCallbacks callbacks);
    // Exactly one record whose values come from value (null fields when there is nothing to show).
    static std::shared_ptr<TReportUserDataSet> OneRecord(const QString &userName, const QStringList &fields,
                                                         std::function<QVariant(const QString &field)> value);

    QString UserName() const override { return FUserName; }
    QStringList FieldNames() const override { return FFields; }
    void Open() override { if (FCallbacks.Open) FCallbacks.Open(); }
    void First() override { FCallbacks.First(); }
    void Next() override { FCallbacks.Next(); }
    void Prior() override { FCallbacks.Prior(); }
    bool Eof() const override { return FCallbacks.Eof(); }
    bool Value(const QString &field, QVariant &value) const override;

private:
    QString FUserName;
    QStringList FFields;
    TCallbacks FCallbacks;
};
