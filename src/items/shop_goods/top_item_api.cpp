/*
 * Wraps Taobao item methods as static functions that turn their arguments into "name=value" lines
 * and post them for one seller. Each wrapper lists its argument names in snake case next to the
 * values; Call converts the names with WireName and passes the lines to MyPostGoApi of the base
 * class together with the method name. The wrappers hold no state and do not check or interpret
 * their values, so page numbers, quantities and prices are strings already formatted by the
 * caller.
 */
#include "items/shop_goods/top_item_api.h"

// An underscore is dropped and raises the next character: "seller_cids" becomes "sellerCids".
// Several in a row act as one, a trailing one vanishes, and a leading one would capitalise the
// first letter. Characters elsewhere keep their case.
QString TTopItemApi::WireName(const QString &name)
{
    QString wire;
    bool upper = false;
    for (const QChar c : name) {
        if (c == u'_') {
            upper = true;
            continue;
        }
        wire += upper ? c.toUpper() : c;
        upper = false;
    }
    return wire;
}

// The list alternates names and values. Each step needs a complete pair, so a trailing name
// without a value would be left out. Only names are converted; values go in unchanged.
QString TTopItemApi::Call(const QString &method, const QString &sellerNick, const QStringList &namesAndValues)
{
    QStringList lines;
    for (int i = 0; i + 1 < namesAndValues.size(); i += 2)
        lines << WireName(namesAndValues.at(i)) + u'=' + namesAndValues.at(i + 1);
    return MyPostGoApi(lines, sellerNick, QString(), method);
}

// All parameters are strings, so the compiler cannot notice two swapped arguments; callers have to
// count positions. An unused filter is still sent, with nothing after the equals sign: an empty q
// gives the line "q=".
QString TTopItemApi::TaobaoItemsOnsaleGet(const QString &sellerNick, const QString &fields, const QString &q, const QString &cid,
                                          const QString &sellerCids, const QString &pageNo, const QString &hasDiscount,
                                          const QString &hasShowcase, const QString &orderBy, const QString &isTaobao,
                                          const QString &isEx, const QString &pageSize, const QString &startModified,
                                          const QString &endModified)
{
    return Call(QStringLiteral("TaobaoItemsOnsaleGet"), sellerNick,
                {QStringLiteral("fields"), fields, QStringLiteral("q"), q, QStringLiteral("cid"), cid, QStringLiteral("seller_cids"),
                 sellerCids, QStringLiteral("page_no"), pageNo, QStringLiteral("has_discount"), hasDiscount,
                 QStringLiteral("has_showcase"), hasShowcase, QStringLiteral("order_by"), orderBy, QStringLiteral("is_taobao"),
                 isTaobao, QStringLiteral("is_ex"), isEx, QStringLiteral("page_size"), pageSize, QStringLiteral("start_modified"),
                 startModified, QStringLiteral("end_modified"), endModified});
}

// Takes the item ids as one string, which goes out under "numIids" as the caller joined it.
QString TTopItemApi::TaobaoItemSkusGet(const QString &sellerNick, const QString &fields, const QString &numIids)
{
    return Call(QStringLiteral("TaobaoItemSkusGet"), sellerNick, {QStringLiteral("fields"), fields, QStringLiteral("num_iids"), numIids});
}

// Asks for a single item. FindItems passes an empty trackIid, which still produces the line
// "trackIid=".
QString TTopItemApi::TaobaoItemSellerGet(const QString &sellerNick, const QString &fields, const QString &numIid, const QString &trackIid)
{
    return Call(QStringLiteral("TaobaoItemSellerGet"), sellerNick,
                {QStringLiteral("fields"), fields, QStringLiteral("num_iid"), numIid, QStringLiteral("track_iid"), trackIid});
}

// The names here have no underscore inside "skuid" and "outerid", so they go out as
// "skuidQuantities" and "outeridQuantities". Writing "sku_id" by analogy with the next method
// would change the wire name.
QString TTopItemApi::TaobaoSkusQuantityUpdate(const QString &sellerNick, const QString &numIid, const QString &type,
                                              const QString &skuidQuantities, const QString &outeridQuantities)
{
    return Call(QStringLiteral("TaobaoSkusQuantityUpdate"), sellerNick,
                {QStringLiteral("num_iid"), numIid, QStringLiteral("type"), type, QStringLiteral("skuid_quantities"), skuidQuantities,
                 QStringLiteral("outerid_quantities"), outeridQuantities});
}

// Here type comes last, whereas in TaobaoSkusQuantityUpdate it follows the item id. "sku_id" and
// "outer_id" become "skuId" and "outerId".
QString TTopItemApi::TaobaoItemQuantityUpdate(const QString &sellerNick, const QString &numIid, const QString &skuId,
                                              const QString &outerId, const QString &quantity, const QString &type)
{
    return Call(QStringLiteral("TaobaoItemQuantityUpdate"), sellerNick,
                {QStringLiteral("num_iid"), numIid, QStringLiteral("sku_id"), skuId, QStringLiteral("outer_id"), outerId,
                 QStringLiteral("quantity"), quantity, QStringLiteral("type"), type});
}

// price and itemPrice are separate arguments sent as "price" and "itemPrice"; they stand apart in
// the list, with outerId between them.
QString TTopItemApi::TaobaoItemSkuUpdate(const QString &sellerNick, const QString &numIid, const QString &properties,
                                         const QString &quantity, const QString &price, const QString &outerId,
                                         const QString &itemPrice, const QString &lang, const QString &specId)
{
    return Call(QStringLiteral("TaobaoItemSkuUpdate"), sellerNick,
                {QStringLiteral("num_iid"), numIid, QStringLiteral("properties"), properties, QStringLiteral("quantity"), quantity,
                 QStringLiteral("price"), price, QStringLiteral("outer_id"), outerId, QStringLiteral("item_price"), itemPrice,
                 QStringLiteral("lang"), lang, QStringLiteral("spec_id"), specId});
}

// The outer id precedes fields here, the reverse of the get methods above.
QString TTopItemApi::TaobaoItemsCustomGet(const QString &sellerNick, const QString &outerId, const QString &fields)
{
    return Call(QStringLiteral("TaobaoItemsCustomGet"), sellerNick, {QStringLiteral("outer_id"), outerId, QStringLiteral("fields"), fields});
}

// Has the same arguments and order as TaobaoItemsCustomGet; only the method name differs, so
// mixing up the two still compiles.
QString TTopItemApi::TaobaoSkusCustomGet(const QString &sellerNick, const QString &outerId, const QString &fields)
{
    return Call(QStringLiteral("TaobaoSkusCustomGet"), sellerNick, {QStringLiteral("outer_id"), outerId, QStringLiteral("fields"), fields});
}
