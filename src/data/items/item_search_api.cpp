/*
 * Composes the SELECT statements of the item search and returns each as SQL text with its
 * parameter list; nothing is executed here. Fixed filters need no database knowledge, while the
 * keyword searches use FDialect for the text comparison and the row limit. Conditions on SKU data
 * lead back to items through top_outer_iid.
 */
#include "data/items/item_search_api.h"

namespace {

// The conditions built by Any and the parameter lists must use the same placeholder name, so both
// take it from here.
const QString ItemSearchKeyword = QStringLiteral(":keyword");

} // namespace

// The columns go into the SQL as they stand and must be fixed names, with an alias prefix where
// the statement joins tables. The keyword's value is bound by the caller under ItemSearchKeyword.
QString TItemSearchApi::Any(std::initializer_list<const char *> columns, const QString &keyword) const
{
    QStringList exprs;
    for (const char *column : columns)
        exprs << QString::fromLatin1(column);
    return FDialect.TextLikeAny(exprs, ItemSearchKeyword, keyword);
}

TItemStatement TItemSearchApi::AllItems()
{
    return {QStringLiteral("SELECT * FROM top_item"), {}};
}

TItemStatement TItemSearchApi::ByKind(const QString &kind)
{
    return {QStringLiteral("SELECT * FROM top_item WHERE top_item_kind = :kind"), {{QStringLiteral(":kind"), kind}}};
}

TItemStatement TItemSearchApi::ByKindAndSubKind(const QString &kind, const QString &subKind)
{
    return {QStringLiteral("SELECT * FROM top_item WHERE top_item_kind = :kind AND top_item_sub_kind = :sub"),
            {{QStringLiteral(":kind"), kind}, {QStringLiteral(":sub"), subKind}}};
}

// The IN subquery lists an item once however many of its SKUs come from the supplier; a join would
// repeat it for each matching SKU.
TItemStatement TItemSearchApi::BySupplier(const QString &company)
{
    return {QStringLiteral("SELECT * FROM top_item WHERE top_outer_iid IN "
                           "(SELECT top_outer_iid FROM top_item_sku WHERE top_supply_company = :name)"),
            {{QStringLiteral(":name"), company}}};
}

TItemStatement TItemSearchApi::ByHouse(const QString &house)
{
    return {QStringLiteral("SELECT * FROM top_item WHERE top_outer_iid IN "
                           "(SELECT top_outer_iid FROM top_item_sku WHERE top_item_house = :name)"),
            {{QStringLiteral(":name"), house}}};
}

TItemStatement TItemSearchApi::BySellerNicks(const QStringList &storedValues)
{
    TItemStatement statement;
    QStringList names;
    for (int i = 0; i < storedValues.size(); ++i) {
        names << QStringLiteral(":nick%1").arg(i);
        statement.Params.append({names.last(), storedValues[i]});
    }
    // An empty IN () is not valid in common SQL dialects, whereas IN (NULL) is true for no row, so
    // an empty selection finds nothing. Two values give IN (:nick0,:nick1).
    if (names.isEmpty())
        names << QStringLiteral("NULL");
    statement.Sql = QStringLiteral("SELECT * FROM top_item WHERE top_seller_nick IN (%1)").arg(names.join(u','));
    return statement;
}

// A hit in any SKU column brings up the whole item. One bound value serves both conditions, and
// passing both texts in a single arg call keeps percent signs within them from being taken as
// further place markers.
TItemStatement TItemSearchApi::ByKeyword(const QString &keyword) const
{
    return {QStringLiteral("SELECT * FROM top_item WHERE %1 OR top_outer_iid IN (SELECT top_outer_iid FROM top_item_sku WHERE %2)")
                .arg(Any({"top_outer_iid", "top_title", "top_short_title", "top_admin_memo"}, keyword),
                     Any({"top_outer_iid", "top_outer_sid", "top_properties_name", "top_location_code", "top_bar_code",
                          "top_supply_company", "top_admin_memo"},
                         keyword)),
            {{ItemSearchKeyword, TSqlDialect::LikeContains(keyword)}}};
}

TItemStatement TItemSearchApi::DuplicateTitles()
{
    // Sorting by title puts the items that share one next to each other.
    return {QStringLiteral("SELECT * FROM top_item WHERE top_title IN (SELECT top_title FROM top_item GROUP BY top_title "
                           "HAVING COUNT(*) > 1) ORDER BY top_title"),
            {}};
}

// Returns item and SKU pairs, the first half filtered by item columns and the second by SKU
// columns. UNION drops identical rows, so a pair that matches in both halves is offered once. Both
// halves use the same column list, as UNION requires, and the limit is appended last so that it
// applies to the combined result.
TItemStatement TItemSearchApi::Suggestions(const QString &keyword) const
{
    const QString columns = QStringLiteral(
        "a.top_outer_iid,a.top_title,a.top_short_title,b.top_properties_name,b.top_bar_code,b.top_location_code,"
        "b.top_outer_iid AS sku_outer_iid,b.top_outer_sid");
    return {QStringLiteral("SELECT %1 FROM top_item a JOIN top_item_sku b ON b.top_outer_iid = a.top_outer_iid WHERE %2 "
                           "UNION SELECT %1 FROM top_item_sku b JOIN top_item a ON a.top_outer_iid = b.top_outer_iid WHERE %3")
                    .arg(columns, Any({"a.top_title", "a.top_short_title", "a.top_admin_memo"}, keyword),
                         Any({"b.top_outer_iid", "b.top_outer_sid", "b.top_properties_name", "b.top_admin_memo"}, keyword))
                + FDialect.Limit(SuggestionLimit),
            {{ItemSearchKeyword, TSqlDialect::LikeContains(keyword)}}};
}
