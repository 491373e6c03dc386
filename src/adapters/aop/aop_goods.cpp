/*
 * Translates between 1688 products and the program's goods model, and makes the calls that list
 * products, fetch one and change a SKU's stock. The service builds the parameters, calls the shop
 * and hands each product of the reply to an item's FromJson, which refills fields, SKUs and price
 * ranges. The item keeps a copy of the raw product, so ToJson can write out more than the model's
 * own fields. Calls go through one helper that raises a shop error when the shop is gone.
 */
#include "adapters/aop/aop_goods.h"

#include "adapters/aop/aop_shop_item.h"
#include "platform/goods/goods_spec.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/http_pair.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_service.h"
#include "runtime/currency.h"
#include "runtime/json.h"

#include <QHash>

// GCC 12 reads the enable_shared_from_this base of the model's classes (virtual bases) as out of bounds
// when it inlines make_shared; the objects are whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace {

// Pairs a status text with a state. The first table may lead several texts to one state, as three
// do for expired; the second has one text per state, so a filter does not name a state twice.
struct TAopGoodsStateRow {
    const char *status;
    TGoodsState state;
};

// Product status to state, compared exactly.
const TAopGoodsStateRow AopProductStates[] = {
    {"published", TGoodsState::gsOnSale},         {"member expired", TGoodsState::gsExpired},
    {"auto expired", TGoodsState::gsExpired},     {"expired", TGoodsState::gsExpired},
    {"member deleted", TGoodsState::gsDeleted},   {"deleted", TGoodsState::gsDeleted},
    {"modified", TGoodsState::gsModifiedPublishes}, {"new", TGoodsState::gsNewPublishes},
    {"TBD", TGoodsState::gsDeleting},             {"approved", TGoodsState::gsApproved},
    {"auditing", TGoodsState::gsAuditing},        {"untread", TGoodsState::gsUntread},
};

// The state filter of a list call, in the marketplace's order. Canceled products have no status of their
// own at 1688 (none of its answers reads as canceled), so that state asks for none.
const TAopGoodsStateRow AopListStates[] = {
    {"published", TGoodsState::gsOnSale}, {"deleted", TGoodsState::gsDeleted},
    {"expired", TGoodsState::gsExpired},  {"TBD", TGoodsState::gsDeleting},
    {"new", TGoodsState::gsNewPublishes}, {"modified", TGoodsState::gsModifiedPublishes},
};

// A price that cannot be parsed becomes the default Currency instead of an error, so one bad price
// does not stop a whole product from being read.
Currency AopGoodsMoney(const TJson &value)
{
    return Currency::Parse(value.AsString(), Currency());
}

THttpPair AopGoodsText(const QString &key, const QString &value, bool allowEmpty = false)
{
    return HttpPair(key, value, true, allowEmpty, true);
}

TJson CallGoodsShop(const IShopItemPtr &shop, const QString &method, const THttpPairs &params)
{
    // Tested here so that callers can pass on whatever shop they found; a null one ends as an
    // exception they already have to expect from a call.
    if (!shop)
        RaiseShopError(-1, QStringLiteral("商品所属店铺已不存在"));
    return shop->Rest(method, params);
}

} // namespace

// Setting a quantity is a server call, not just an assignment. The local value changes first, so
// it is already the new one if the call raises.
void T1688GoodsSku::SetQuantity(quint32 value)
{
    TBaseGoodsSku::SetQuantity(value);
    const IGoodsItemPtr product = GetGoodsItem();
    // A SKU without a product falls back to the shop it knows itself.
    const IShopItemPtr shop = product ? product->GetShop() : GetShop();
    // stockChange carries the whole new quantity, not a difference, and goes together with
    // increaceModify set to false.
    const THttpPairs stock{AopGoodsText(QStringLiteral("skuId"), FSpecId),
                           HttpPair(QStringLiteral("stockChange"), qint64(value), false, true)};
    // The pairs with an empty name wrap the single element of a list: one SKU within one product.
    const THttpPairs change{AopGoodsText(QStringLiteral("productId"), product ? product->GetId() : QString()),
                            HttpPair(QStringLiteral("productAmountChange"), qint64(0), false, true),
                            HttpPair(QStringLiteral("skuStocks"), THttpPairs{HttpPair(QString(), stock, true, false, false)},
                                     true, false, true)};
    CallGoodsShop(shop, QStringLiteral("Ali1688ProductModifyStock"),
                  {HttpPair(QStringLiteral("webSite"), QStringLiteral("alibaba"), false, true),
                   HttpPair(QStringLiteral("increaceModify"), false),
                   HttpPair(QStringLiteral("productStockChange"), THttpPairs{HttpPair(QString(), change, true, false, false)},
                            true, false, true),
                   RunOncePair()});
}

IGoodsSkuListPtr NewAopSkuList(const IGoodsItemPtr &owner)
{
    // The list creates its elements through this function, so Add() yields T1688GoodsSku objects,
    // which the cast in FromJson depends on.
    return std::make_shared<TBaseGoodsSkuList>(owner, [](const IGoodsSkuListPtr &list) { return std::make_shared<T1688GoodsSku>(list); });
}

IGoodsSkuListPtr T1688GoodsItem::GetSkus()
{
    // Made on first use, not in the constructor, because the list needs a shared pointer to this
    // item, and that exists only once a shared_ptr owns it. FromJson calls this method, so the
    // same holds there.
    if (!FSkuList)
        FSkuList = NewAopSkuList(SharedAs<IGoodsItem>(*this));
    return FSkuList;
}

TGoodsStates T1688GoodsItem::StatesOf(const QString &status)
{
    for (const TAopGoodsStateRow &row : AopProductStates)
        if (status == QLatin1String(row.status))
            return GoodsStates({row.state});
    // An unknown status gives no state at all. Such an item stays in an unfiltered listing but
    // drops out of a filtered one.
    return 0;
}

QStringList T1688GoodsItem::StatusNamesOf(TGoodsStates states)
{
    QStringList names;
    // States without a row are skipped: on sale plus auditing gives just "published", and auditing
    // alone gives an empty list, on which ListGoods returns without a call.
    for (const TAopGoodsStateRow &row : AopListStates)
        if (HasGoodsState(states, row.state))
            names << QString::fromLatin1(row.status);
    return names;
}

void T1688GoodsItem::FromJson(const TJson &root)
{
    TBaseGoodsItem::FromJson(root);
    FProduct = root;
    // Taken out of the kept copy so that ToJson does not write an old cacheTime back with the
    // product.
    FProduct.Remove(QStringLiteral("cacheTime"));
    FId = root.ValueByName(QStringLiteral("productID"));
    FSerialNo = FId;
    FUserId = root.ValueByName(QStringLiteral("productCargoNumber"));
    FName = root.ValueByName(QStringLiteral("subject"));
    FShortName.clear();
    // Either step may yield nothing; the goods type then keeps its earlier value.
    if (const IShopPlatformServicePtr platform = PlatformOfShop(GetShop()))
        if (const IGoodsTypesPtr types = platform->GetGoodsTypes())
            FGoodsType = std::dynamic_pointer_cast<IGoodsType>(types->Find(root.ValueByName(QStringLiteral("productType"))));
    FCategory = root.ValueByName(QStringLiteral("categoryID"));
    FStates = StatesOf(root.ValueByName(QStringLiteral("status")));
    FDescription = root.ValueByName(QStringLiteral("description"));

    FImages.clear();
    if (const TJson *images = root.ItemByPath(QStringLiteral("image.images")))
        for (int i = 0; i < images->Count(); ++i)
            FImages << (*images)[i].AsString();
    // Gives an empty text when the product has no images.
    FImage = FImages.value(0);
    // Cleared first, so that a product without saleInfo does not keep amounts from an earlier
    // read.
    FQuantity = 0;
    FPrice = Currency();
    FPayment = Currency();

    // A SKU's attributes are read for id and value only; the names come from the product's own
    // attribute list and are gathered first. An id missing there gives an empty name, and for a
    // repeated id the last name wins.
    QHash<qint64, QString> attributeNames;
    const TJson &attributes = root[QStringLiteral("attributes")];
    for (int i = 0; i < attributes.Count(); ++i)
        attributeNames.insert(attributes[i].IntByName(QStringLiteral("attributeID")),
                              attributes[i].ValueByName(QStringLiteral("attributeName")));

    const IGoodsSkuListPtr skus = GetSkus();
    // Without this a second read of the same item would append its SKUs to the old ones.
    skus->Clear();
    const TJson &skuInfos = root[QStringLiteral("skuInfos")];
    for (int i = 0; i < skuInfos.Count(); ++i) {
        const TJson &info = skuInfos[i];
        auto sku = std::dynamic_pointer_cast<T1688GoodsSku>(skus->Add());
        if (!sku)
            continue;
        // SetQuantity here would send a stock change to the marketplace for each SKU read. A
        // negative amount becomes 0 before the unsigned conversion, which would turn -1 into
        // 4294967295.
        sku->ReadQuantity(quint32(std::max<qint64>(0, info.IntByName(QStringLiteral("amountOnSale")))));
        // consignPrice counts only when price is absent, not when it is zero. With neither, the
        // SKU gets the default Currency.
        const TJson *price = info.Find(QStringLiteral("price"));
        if (!price)
            price = info.Find(QStringLiteral("consignPrice"));
        sku->SetPrice(price ? AopGoodsMoney(*price) : Currency());
        sku->SetId(info.ValueByName(QStringLiteral("skuId")));
        sku->SetOuterId(info.ValueByName(QStringLiteral("cargoNumber")));
        sku->SetSpecId(info.ValueByName(QStringLiteral("specId")));
        // The SKU's name is its attribute values joined by blanks: "红色" and "XL" give "红色 XL",
        // once the last blank is cut.
        QString name;
        const TJson &values = info[QStringLiteral("attributes")];
        for (int k = 0; k < values.Count(); ++k) {
            const TJson &value = values[k];
            const IGoodsSpecPtr spec = sku->GetSpec()->Add();
            const qint64 id = value.IntByName(QStringLiteral("attributeID"));
            spec->SetId(value.ValueByName(QStringLiteral("attributeID")));
            spec->SetName(attributeNames.value(id));
            spec->SetValue(value.ValueByName(QStringLiteral("attributeValue")));
            // When several attributes bring a picture, the last one stays.
            if (value.Contains(QStringLiteral("skuImageUrl")))
                sku->SetImage(value.ValueByName(QStringLiteral("skuImageUrl")));
            name += value.ValueByName(QStringLiteral("attributeValue")) + u' ';
        }
        if (name.endsWith(u' '))
            name.chop(1);
        sku->SetName(name);
    }

    // A fresh object, assigned even when it stays empty, so no ranges survive from an earlier
    // read.
    auto prices = std::make_shared<TBasePriceRanges>();
    if (const TJson *sale = root.Find(QStringLiteral("saleInfo"))) {
        FQuantity = quint32(std::max<qint64>(0, sale->IntByName(QStringLiteral("amountOnSale"))));
        // A quoteType of 0 means one retail price, stored as a range from quantity 0. Otherwise
        // the listed ranges are taken: 10.00 from 1 piece and 8.00 from 100 pieces make 10.00 the
        // product's price, as the first range sets it.
        if (sale->IntByName(QStringLiteral("quoteType")) != 0) {
            const TJson &ranges = (*sale)[QStringLiteral("priceRanges")];
            for (int i = 0; i < ranges.Count(); ++i)
                prices->Add(int(ranges[i].IntByName(QStringLiteral("startQuantity"))),
                            AopGoodsMoney(ranges[i][QStringLiteral("price")]));
        } else {
            prices->Add(0, AopGoodsMoney((*sale)[QStringLiteral("retailprice")]));
        }
        if (prices->GetCount() > 0)
            FPrice = prices->GetItems(0)->GetPrice();
    }
    FPrices = prices;
}

void T1688GoodsItem::ToJson(TJson &root) const
{
    // The raw product is written first and the base class last, so where both use a name, the
    // model's value wins over the one once received.
    for (int i = 0; i < FProduct.Count(); ++i)
        root.Set(FProduct.NameAt(i), FProduct[i]);
    TBaseGoodsItem::ToJson(root);
}

IGoodsItemPtr T1688GoodsList::CreateGoodsItem()
{
    return std::make_shared<T1688GoodsItem>(GetShop(), QString());
}

T1688GoodsService::T1688GoodsService(const IShopItemPtr &shop) : TBaseGoodsService(shop)
{
    // With these two functions the items and lists that the base class creates are of the 1688
    // types and read their JSON the 1688 way.
    SetGoodsItemClass([](const IShopItemPtr &owner, const QString &id) { return std::make_shared<T1688GoodsItem>(owner, id); });
    SetGoodsListClass([](const IShopItemPtr &owner) { return std::make_shared<T1688GoodsList>(owner); });
}

T1688GoodsService::~T1688GoodsService()
{
    // The cache is written while this service's items can still write themselves.
    Close();
}

IGoodsListPtr T1688GoodsService::ListGoods(const QString &query, int page, TGoodsStates states, bool, int &total)
{
    total = 0;
    THttpPairs params;
    // Each piece is cut at its first equals sign, so "goods_name=a=b" becomes subjectKey with the
    // value "a=b"; a piece without one gets an empty value. An empty query is handled apart,
    // because split would return one empty piece and so a parameter without a name.
    for (const QString &piece : query.isEmpty() ? QStringList() : query.split(u'&')) {
        const qsizetype equals = piece.indexOf(u'=');
        const QString name = equals >= 0 ? piece.left(equals) : piece;
        const QString value = equals >= 0 ? piece.mid(equals + 1) : QString();
        const QString key = name == QLatin1String("goods_name") ? QStringLiteral("subjectKey")
                            : name == QLatin1String("outer_id") ? QStringLiteral("cargoNumber")
                                                                : SnakeToCamelCase(name);
        params.push_back(AopGoodsText(key, value));
    }
    params.push_back(HttpPair(QStringLiteral("pageNo"), page));
    params.push_back(HttpPair(QStringLiteral("pageSize"), GetPageSize()));
    if (states != 0) {
        const QStringList names = T1688GoodsItem::StatusNamesOf(states);
        // No status of the marketplace answers the states asked for: nothing can be listed.
        if (names.isEmpty())
            return nullptr;
        params.push_back(HttpPair(QStringLiteral("statusList"), names, true));
    }
    const TJson reply = CallGoodsShop(Shop(), QStringLiteral("Ali1688ProductListGet"), params);
    const TJson *result = reply.IsObject() ? reply.Find(QStringLiteral("pageResult")) : nullptr;
    if (!result)
        return nullptr;
    // Set before the test for an empty page, so a page past the end returns null but still reports
    // how many records there are.
    total = int(result->IntByName(QStringLiteral("totalRecords")));
    const TJson &products = (*result)[QStringLiteral("resultList")];
    if (products.Count() == 0)
        return nullptr;
    auto list = std::make_shared<T1688GoodsList>(Shop());
    for (int i = 0; i < products.Count(); ++i) {
        auto item = std::make_shared<T1688GoodsItem>(Shop(), QString());
        list->Add(item);
        item->FromJson(products[i]);
        // The states are tested again on what was read. Removed items still count in total, so a
        // page can hold fewer items than its size, or none, while the list itself is not null.
        if (states != 0 && (item->GetStates() & states) == 0)
            list->Remove(item);
    }
    return list;
}

IGoodsItemPtr T1688GoodsService::GetCachedGoods(const QString &productId)
{
    // A cached item is returned without a server call.
    if (IGoodsItemPtr cached = TBaseGoodsService::GetCachedGoods(productId))
        return cached;
    const TJson reply = CallGoodsShop(Shop(), QStringLiteral("Ali1688ProductGet"),
                                      {AopGoodsText(QStringLiteral("productID"), productId)});
    const TJson *product = reply.IsObject() ? reply.Find(QStringLiteral("productInfo")) : nullptr;
    // A reply without a product is not cached, so the next request for this id asks the server
    // again.
    if (!product)
        return nullptr;
    auto item = std::make_shared<T1688GoodsItem>(Shop(), productId);
    item->FromJson(*product);
    // Cached only after FromJson has filled the item, so an exception while reading leaves no
    // half-read product in the cache.
    CacheGoods(productId, item);
    return item;
}
