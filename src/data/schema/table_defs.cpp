/*
 * Turns table and index descriptions in JSON into checked definitions that the schema upgrade can
 * work from. Each element passes through the name, type and index checks first and is then filed
 * under its table, which is created on first mention; a bad element raises ESchemaError before it
 * is stored. Names are kept in lower case, and the lookups depend on that. The shipped definitions
 * come from an embedded resource and are handed out in pages, in the same shape for tables and
 * indexes.
 */
#include "data/schema/table_defs.h"

#include <QFile>
#include <QRegularExpression>

namespace {

// Written in lower case, as IsKnownType lowers its argument before looking it up.
const QStringList &KnownTypes()
{
    static const QStringList types = {
        QStringLiteral("char"),     QStringLiteral("varchar"),  QStringLiteral("nchar"),
        QStringLiteral("nvarchar"), QStringLiteral("text"),     QStringLiteral("ntext"),
        QStringLiteral("bit"),      QStringLiteral("tinyint"),  QStringLiteral("smallint"),
        QStringLiteral("int"),      QStringLiteral("bigint"),   QStringLiteral("decimal"),
        QStringLiteral("numeric"),  QStringLiteral("money"),    QStringLiteral("smallmoney"),
        QStringLiteral("float"),    QStringLiteral("real"),     QStringLiteral("datetime"),
        QStringLiteral("datetime2"), QStringLiteral("smalldatetime"), QStringLiteral("date"),
        QStringLiteral("time"),     QStringLiteral("binary"),   QStringLiteral("varbinary"),
        QStringLiteral("image"),    QStringLiteral("uniqueidentifier"),
    };
    return types;
}

} // namespace

bool SchemaNames::IsPlainIdentifier(const QString &name)
{
    // One leading letter or underscore plus up to 62 more characters makes at most 63, the length
    // PostgreSQL keeps of an identifier. Digits may not come first.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    return plain.match(name).hasMatch();
}

// The gate for names from outside: it trims, refuses anything but a plain identifier and returns
// lower case, so " Top_Name " becomes "top_name". The message shows the name as it arrived.
QString SchemaNames::Checked(const QString &name, const QString &what)
{
    const QString trimmed = name.trimmed();
    if (!IsPlainIdentifier(trimmed))
        throw ESchemaError(QStringLiteral("服务器返回的%1名称无效：%2").arg(what, name));
    return trimmed.toLower();
}

// Reads items such as "a, b DESC" into a ascending and b descending. The result always has at
// least one column: an empty list splits into one empty item, which is refused just like the gap
// in "a,,b".
QList<TTableIndex::TColumn> SchemaNames::ParseColumnList(const QString &fieldList)
{
    QList<TTableIndex::TColumn> columns;
    const QStringList items = fieldList.split(u',');
    for (const QString &item : items) {
        const QStringList words = item.simplified().split(u' ', Qt::SkipEmptyParts);
        if (words.isEmpty() || words.size() > 2)
            throw ESchemaError(QStringLiteral("服务器返回的索引字段无效：%1").arg(fieldList));
        TTableIndex::TColumn column;
        column.Name = Checked(words[0], QStringLiteral("索引字段"));
        if (words.size() == 2) {
            const QString direction = words[1].toUpper();
            // The direction may be written in any case. ASC needs no action because ascending is
            // what a column without a direction gets.
            if (direction == QLatin1String("DESC"))
                column.Descending = true;
            else if (direction != QLatin1String("ASC"))
                throw ESchemaError(QStringLiteral("服务器返回的索引字段无效：%1").arg(fieldList));
        }
        columns << column;
    }
    return columns;
}

// Tells whether the index is unique. The clustering words are dropped before comparing, so "UNIQUE
// NONCLUSTERED INDEX" gives true and "CLUSTERED INDEX" false; other words or another order raise
// an error.
bool SchemaNames::ParseIndexKind(const QString &indexType)
{
    QStringList words = indexType.simplified().toUpper().split(u' ', Qt::SkipEmptyParts);
    words.removeAll(QStringLiteral("CLUSTERED"));
    words.removeAll(QStringLiteral("NONCLUSTERED"));
    if (words == QStringList{QStringLiteral("INDEX")})
        return false;
    if (words == QStringList{QStringLiteral("UNIQUE"), QStringLiteral("INDEX")})
        return true;
    throw ESchemaError(QStringLiteral("服务器返回的索引类型无效：%1").arg(indexType));
}

bool SchemaNames::IsKnownType(const QString &type)
{
    return KnownTypes().contains(type.toLower());
}

// Lowers only the name asked for, so stored names must already be lower case. The pointer leads
// into the table's own list and must not be kept while fields are being added; null means no such
// field.
const TTableField *TTableDef::FieldByName(const QString &name) const
{
    const QString key = name.toLower();
    for (const TTableField &field : FFields) {
        if (field.Name == key)
            return &field;
    }
    return nullptr;
}

const TTableIndex *TTableDef::IndexByName(const QString &name) const
{
    const QString key = name.toLower();
    for (const TTableIndex &index : FIndexes) {
        if (index.Name == key)
            return &index;
    }
    return nullptr;
}

// Finds the definition or creates it on first use. The name is taken as the key unchanged, so
// callers pass it through Checked first. Each definition is an object of its own on the heap, so a
// returned reference stays good while other tables are added.
TTableDef &TTableDefs::TableDef(const QString &name)
{
    auto &def = FDefs[name];
    if (!def)
        def = std::make_shared<TTableDef>(name);
    return *def;
}

// Unlike TableDef this never creates an entry; it returns null for an unknown name. The name has
// to be in lower case already to match names that came from the server.
const TTableDef *TTableDefs::Find(const QString &name) const
{
    const auto it = FDefs.find(name);
    return it == FDefs.end() ? nullptr : it->second.get();
}

QStringList TTableDefs::Names() const
{
    QStringList names;
    for (const auto &[name, def] : FDefs)
        names << name;
    return names;
}

int TTableDefs::FieldCount() const
{
    int count = 0;
    for (const auto &[name, def] : FDefs)
        count += int(def->Fields().size());
    return count;
}

void TTableDefs::AddServerField(const TJson &element)
{
    const QString table = SchemaNames::Checked(element.ValueByName(QStringLiteral("tableName")), QStringLiteral("表"));
    TTableField field;
    field.Name = SchemaNames::Checked(element.ValueByName(QStringLiteral("fieldName")), QStringLiteral("字段"));
    field.Type = element.ValueByName(QStringLiteral("fieldType")).trimmed().toLower();
    if (!SchemaNames::IsKnownType(field.Type))
        throw ESchemaError(QStringLiteral("服务器返回的字段类型无效：%1.%2 %3").arg(table, field.Name, field.Type));
    field.Length = int(element.IntByName(QStringLiteral("fieldLength"), 0));
    // Fetched only after all checks have passed, so a refused element does not leave an empty
    // table behind.
    TTableDef &def = TableDef(table);
    // A repeated column would make CREATE TABLE fail; the first one stands.
    if (!def.FieldByName(field.Name))
        def.Fields() << field;
}

// Indexes may arrive before the columns of their table, since TableDef creates whichever is
// missing. Of two indexes with the same name in one table, the first is kept.
void TTableDefs::AddServerIndex(const TJson &element)
{
    const QString table = SchemaNames::Checked(element.ValueByName(QStringLiteral("tableName")), QStringLiteral("表"));
    TTableIndex index;
    index.Name = SchemaNames::Checked(element.ValueByName(QStringLiteral("indexName")), QStringLiteral("索引"));
    index.Unique = SchemaNames::ParseIndexKind(element.ValueByName(QStringLiteral("indexType")));
    index.Columns = SchemaNames::ParseColumnList(element.ValueByName(QStringLiteral("fieldList")));
    TTableDef &def = TableDef(table);
    if (!def.IndexByName(index.Name))
        def.Indexes() << index;
}

// Reads and parses the resource anew at each call. Both a missing resource and bad JSON raise
// ESchemaError, so a caller never receives an empty document in place of the definitions.
TJson TTableSchemaFile::ShippedDefinitions()
{
    QFile file(QStringLiteral(":/tables/tables.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw ESchemaError(QStringLiteral("缺少表定义资源 tables/tables.json"));
    QString error;
    TJson document;
    if (!document.TryParse(file.readAll(), &error))
        throw ESchemaError(QStringLiteral("表定义资源无效：%1").arg(error));
    return document;
}

// Pages count from 1. With 250 entries and a size of 100, page 2 holds entries 100 to 199 and
// reports hasNext, page 3 holds 200 to 249 and does not, and page 4 is empty. The size must be
// positive: a page size of 0 yields no items yet still announces a next page for a list with
// entries.
TJson TTableSchemaFile::Page(const TJson &list, const QString &member, int pageNo, int pageSize)
{
    TJson data = TJson::Object();
    TJson items = TJson::Array();
    const int first = qMax(0, (pageNo - 1) * pageSize);
    const int end = qMin(list.Count(), first + qMax(0, pageSize));
    for (int i = first; i < end; ++i)
        items.Add(list[i]);
    data.Add(member, std::move(items));
    data.Add(QStringLiteral("hasNext"), TJson(end < list.Count()));
    return data;
}

// The page carries its items under the same member name as the document, so a reader handles both
// sources alike.
TJson TTableSchemaFile::GetTableSchemas(int pageNo, int pageSize)
{
    return Page(FDocument[QStringLiteral("upgradeTableList")], QStringLiteral("upgradeTableList"), pageNo, pageSize);
}

TJson TTableSchemaFile::GetTableIndexes(int pageNo, int pageSize)
{
    return Page(FDocument[QStringLiteral("upgradeList")], QStringLiteral("upgradeList"), pageNo, pageSize);
}
