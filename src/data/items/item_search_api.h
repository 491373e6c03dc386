// item_search_api.h — the statements the catalogue's windows list items and SKUs by: the item grid's
// filters (category, supplier, warehouse, shops, keyword, titles held by several items) and the keyword
// suggestions of the stock windows. Every value is bound; a keyword matches as typed ("%", "_" and "\"
// included), without regard to case.
#pragma once

#include "data/query/aq_api.h"

#include <QString>
#include <QStringList>

#include <initializer_list>

struct TItemStatement {
    QString Sql;
    TDbParams Params;
};

class TItemSearchApi {
public:
    explicit TItemSearchApi(const TSqlDialect &dialect) : FDialect(dialect) {}

    static TItemStatement AllItems();
    static TItemStatement ByKind(const QString &kind);
    static TItemStatement ByKindAndSubKind(const QString &kind, const QString &subKind);
    // Items with a SKU of that supplier (warehouse).
    static TItemStatement BySupplier(const QString &company);
    static TItemStatement ByHouse(const QString &house);
    // Items whose top_seller_nick is one of the stored values.
    static TItemStatement BySellerNicks(const QStringList &storedValues);
    // Items whose outer id, titles or memo hold the keyword, or one of whose SKUs holds it in its outer
    // ids, properties, location, bar code, supplier or memo.
    TItemStatement ByKeyword(const QString &keyword) const;
    // Items whose title occurs on more than one item, by title.
    static TItemStatement DuplicateTitles();

    // The suggestion rows of the stock windows: every SKU of an item whose titles or memo hold the
    // keyword, and every SKU whose outer ids, properties or memo hold it, with its item; duplicates
    // removed, at most SuggestionLimit rows. Columns: top_outer_iid, top_title, top_short_title,
    // top_properties_name, top_bar_code, top_location_code, sku_outer_iid, top_outer_sid.
    TItemStatement Suggestions(const QString &keyword) const;
    static constexpr int SuggestionLimit = 500;

private:
    // The keyword in any of the columns.
    QString Any(std::initializer_list<const char *> columns, const QString &keyword) const;

    const TSqlDialect &FDialect;
};
