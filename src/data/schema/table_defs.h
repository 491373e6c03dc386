// table_defs.h — table and index definitions as the vendor's server supplies them (and as the local
// catalogue reads back), with the checks that keep server-supplied names out of statements unless plain.
#pragma once

#include "runtime/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <stdexcept>

// Lengths are byte lengths as the server gives them: an "nvarchar"/"nchar" length is twice its characters.
struct TTableField {
    QString Name;  // lower case
    QString Type;  // the server's type name, lower case ("nvarchar", "decimal", ...)
    int Length = 0;
    int Scale = 0;
};

struct TTableIndex {
    QString Name;  // lower case
    bool Unique = false;
    // Key columns in order, lower case, each with its direction.
    struct TColumn {
        QString Name;
        bool Descending = false;
        bool operator==(const TColumn &) const = default;
    };
    QList<TColumn> Columns;

    QString Kind() const { return Unique ? QStringLiteral("UNIQUE INDEX") : QStringLiteral("INDEX"); }
    // Same kind and the same columns in the same order and directions.
    bool SameAs(const TTableIndex &other) const { return Unique == other.Unique && Columns == other.Columns; }
};

class TTableDef {
public:
    explicit TTableDef(const QString &name) : FName(name) {}

    const QString &Name() const { return FName; }
    // The identity key every table carries: the table name with "_id".
    QString KeyName() const { return FName + QStringLiteral("_id"); }

    QList<TTableField> &Fields() { return FFields; }
    const QList<TTableField> &Fields() const { return FFields; }
    QList<TTableIndex> &Indexes() { return FIndexes; }
    const QList<TTableIndex> &Indexes() const { return FIndexes; }

    // Names are kept in lower case, so these compare without case as the server's database does.
    const TTableField *FieldByName(const QString &name) const;
    const TTableIndex *IndexByName(const QString &name) const;

private:
    QString FName;
    QList<TTableField> FFields;
    QList<TTableIndex> FIndexes;
};

using TTableDefPtr = std::shared_ptr<TTableDef>;

// Definitions by table name (lower case), in name order.
class TTableDefs {
public:
    // The definition of that name, created empty when there is none.
    TTableDef &TableDef(const QString &name);
    const TTableDef *Find(const QString &name) const;
    bool Contains(const QString &name) const { return Find(name) != nullptr; }
    QStringList Names() const;
    int Count() const { return int(FDefs.size()); }
    int FieldCount() const;

    // One element of "upgradeTableList" / "upgradeList". Raises ESchemaError on a name that is not a
    // plain identifier, an unknown type or an index kind other than INDEX / UNIQUE INDEX.
    void AddServerField(const TJson &element);
    void AddServerIndex(const TJson &element);

private:
    std::map<QString, TTableDefPtr> FDefs;
};

class ESchemaError : public std::runtime_error {
public:
    explicit ESchemaError(const QString &message)
        : std::runtime_error(message.toStdString()), FMessage(message)
    {
    }
    const QString &Message() const { return FMessage; }

private:
    QString FMessage;
};

namespace SchemaNames {
// Letters, digits and "_", not starting with a digit, at most 63 characters (PostgreSQL's limit).
bool IsPlainIdentifier(const QString &name);
// The name in lower case; raises ESchemaError when it is not a plain identifier.
QString Checked(const QString &name, const QString &what);
// Parses an index column list "a, b DESC"; raises ESchemaError on anything else.
QList<TTableIndex::TColumn> ParseColumnList(const QString &fieldList);
// The server's index kind ("INDEX", "UNIQUE INDEX", optionally with CLUSTERED/NONCLUSTERED) → unique.
bool ParseIndexKind(const QString &indexType);
// The server type names the upgrade knows.
bool IsKnownType(const QString &type);
}

// Where the server's definitions come from: the server layer answers through the gateway, tests through
// vendor-sim or a file. Each call answers the reply's data object of one page (1-based).
class ITableSchemaSource {
public:
    virtual ~ITableSchemaSource() = default;
    // {"upgradeTableList": [...], "hasNext": bool}
    virtual TJson GetTableSchemas(int pageNo, int pageSize) = 0;
    // {"upgradeList": [...], "hasNext": bool}
    virtual TJson GetTableIndexes(int pageNo, int pageSize) = 0;
};

// A source that pages one definitions document ({"upgradeTableList": [...], "upgradeList": [...]}) the way
// the server does: tests and the simulator serve the shipped definitions through it.
class TTableSchemaFile : public ITableSchemaSource {
public:
    explicit TTableSchemaFile(TJson document) : FDocument(std::move(document)) {}
    // resources/tables/tables.json, compiled in.
    static TJson ShippedDefinitions();
    TJson GetTableSchemas(int pageNo, int pageSize) override;
    TJson GetTableIndexes(int pageNo, int pageSize) override;
    static TJson Page(const TJson &list, const QString &member, int pageNo, int pageSize);
    TJson &Document() { return FDocument; }

private:
    TJson FDocument;
};
