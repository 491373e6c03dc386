// top_item_api.h — the Taobao item methods of a seller's shop through the vendor's gateway ("taobao-v8"):
// the items on sale, an item's SKUs, one item as the seller sees it, the stock updates and the item look-ups
// by outer id. Each call sends its arguments in order, the names camel-cased ("page_no" becomes "pageNo"),
// and answers the reply's data as JSON text; refusals are raised with the marketplace's message.
#pragma once

#include "server/top_api.h"

#include <QString>
#include <QStringList>

class TTopItemApi : public TTopApi {
public:
    static QString TaobaoItemsOnsaleGet(const QString &sellerNick, const QString &fields, const QString &q, const QString &cid,
                                        const QString &sellerCids, const QString &pageNo, const QString &hasDiscount,
                                        const QString &hasShowcase, const QString &orderBy, const QString &isTaobao,
                                        const QString &isEx, const QString &pageSize, const QString &startModified,
                                        const QString &endModified);
    static QString TaobaoItemSkusGet(const QString &sellerNick, const QString &fields, const QString &numIids);
    static QString TaobaoItemSellerGet(const QString &sellerNick, const QString &fields, const QString &numIid,
                                       const QString &trackIid);
    static QString TaobaoSkusQuantityUpdate(const QString &sellerNick, const QString &numIid, const QString &type,
                                            const QString &skuidQuantities, const QString &outeridQuantities);
    static QString TaobaoItemQuantityUpdate(const QString &sellerNick, const QString &numIid, const QString &skuId,
                                            const QString &outerId, const QString &quantity, const QString &type);
    static QString TaobaoItemSkuUpdate(const QString &sellerNick, const QString &numIid, const QString &properties,
                                       const QString &quantity, const QString &price, const QString &outerId,
                                       const QString &itemPrice, const QString &lang, const QString &specId);
    static QString TaobaoItemsCustomGet(const QString &sellerNick, const QString &outerId, const QString &fields);
    static QString TaobaoSkusCustomGet(const QString &sellerNick, const QString &outerId, const QString &fields);

    // "page_no" → "pageNo": the wire name of an argument.
    static QString WireName(const QString &name);

private:
    static QString Call(const QString &method, const QString &sellerNick, const QStringList &namesAndValues);
};
