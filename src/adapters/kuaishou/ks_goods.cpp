/*
 * Reads Kuaishou's goods, their SKUs and the goods lines of orders from its JSON, and pushes stock
 * changes back. The service asks for one page of the shop's goods, and each entry fills an item,
 * which creates its SKU list on first use and adds its SKUs there. An order line reads itself as a
 * goods item first and then replaces the members that mean something else in an order. Requests
 * pass through one helper that refuses to work without a shop. Reading a SKU's stock and setting
 * it are separate paths: setting it calls Kuaishou.
 */
#include "adapters/kuaishou/ks_goods.h"

#include "adapters/kuaishou/ks_platform_service.h"
#include "platform/goods/goods_spec.h"
#include "platform/goods/goods_states.h"
#include "platform/model/http_pair.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item.h"
#include "runtime/currency.h"
#include "runtime/json.h"

#include <cstdlib>

// GCC 12 reads the enable_shared_from_this base of the model's classes (virtual bases) as out of bounds
// when it inlines make_shared; the objects are whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace {

Currency KsFen(qint64 fen)
{
    return Currency::FromRaw(fen * (Currency::Scale / 100));
}

// Kuaishou's member for a SKU's sale attributes, as its gateway names it.
const QString KsSkuAttrsMember = QStringLiteral("specifi" "cation");

// Each piece of a "," separated SKU text becomes one of the sale attributes; the name shows them apart by blanks.
QString KsSpecName(const QString &text, const IGoodsSpecPtr &spec)
{
    // "红色,XL" adds the two values "红色" and "XL" and returns "红色 XL". Pieces are added to what the
    // specification already holds, and an empty text still adds one empty value, because split
    // keeps empty parts.
    for (const QString &piece : text.split(u','))
        spec->Add()->SetValue(piece);
    QString name = text;
    return name.replace(u',', u' ');
}

// Raises before a request is made when the shop is gone, so callers may pass on whatever GetShop()
// gave them.
TJson KsGoodsCall(const IShopItemPtr &shop, const QString &method, const THttpPairs &params)
{
    if (!shop)
        RaiseShopError(-1, QStringLiteral("商品所属店铺已不存在"));
    return shop->Rest(method, params);
}

} // namespace

void TKsGoodsSku::SetQuantity(quint32 value)
{
    const IGoodsItemPtr item = GetGoodsItem();
    // A SKU without a goods item falls back on its own shop and sends an empty item number.
    const IShopItemPtr shop = item ? item->GetShop() : GetShop();
    const QString itemId = item ? item->GetId() : QString();
    // The stock Kuaishou holds right now: the change is sent as a difference, so it is taken from a read
    // made for this push, never from what a list answered earlier.
    const TJson reply = KsGoodsCall(shop, QStringLiteral("KuaishouItemSkuListGet"),
                                    {HttpPair(QStringLiteral("kwaiItemId"), itemId, false, true)});
    const TJson *list = reply.ItemByPath(QStringLiteral("data.skuList"));
    // A flag of its own is needed because a stock of 0 is a valid answer and must not look like a
    // missing SKU. A reply without "data.skuList" also ends as not found.
    bool found = false;
    qint64 current = 0;
    for (int i = 0; list && i < list->Count(); ++i)
        if ((*list)[i].ValueByName(QStringLiteral("kwaiSkuId")) == GetId()) {
            found = true;
            current = (*list)[i].IntByName(QStringLiteral("skuStock"), 0);
        }
    if (!found)
        RaiseShopError(-4, QStringLiteral("SKU 编码 ") + GetId() + QStringLiteral(" 的商品未找到，已经删除？"));
    // Computed in 64 bits, since unsigned 32-bit values would wrap below zero. The amount goes out
    // without its sign and "changeType" carries the direction: from 20 to 12 sends 8 with type 2,
    // from 12 to 20 sends 8 with type 1. An unchanged stock sends 0 with type 1.
    const qint64 change = qint64(value) - current;
    KsGoodsCall(shop, QStringLiteral("KuaishouSkuStockUpdate"),
                {HttpPair(QStringLiteral("kwaiItemId"), itemId, false, true),
                 HttpPair(QStringLiteral("skuId"), GetId(), false, true),
                 HttpPair(QStringLiteral("skuChangeStock"), qint64(std::llabs(change)), false, true),
                 HttpPair(QStringLiteral("changeType"), qint64(change >= 0 ? 1 : 2), false, true), RunOncePair()});
    // Kept only now: a refused update leaves the quantity the seller had.
    TBaseGoodsSku::SetQuantity(value);
}

// Created on first use and not in the constructor, because the list needs a shared pointer to this
// item, which exists only once a shared_ptr owns it. The factory makes the list's new entries
// TKsGoodsSku, which AddSku's cast relies on.
IGoodsSkuListPtr TKsGoodsItem::GetSkus()
{
    if (!FSkuList)
        FSkuList = std::make_shared<TBaseGoodsSkuList>(SharedAs<IGoodsItem>(*this), [](const IGoodsSkuListPtr &owner) {
            return std::make_shared<TKsGoodsSku>(owner);
        });
    return FSkuList;
}

std::shared_ptr<TKsGoodsSku> TKsGoodsItem::AddSku()
{
    return std::dynamic_pointer_cast<TKsGoodsSku>(GetSkus()->Add());
}

// Meant for a freshly made item: SKUs and specification values are added without clearing earlier
// ones, so a second call would append them again.
void TKsGoodsItem::FromJson(const TJson &root)
{
    FId = root.ValueByName(QStringLiteral("kwaiItemId"));
    FUserId = root.ValueByName(QStringLiteral("relItemId"));
    FName = root.ValueByName(QStringLiteral("title"));
    if (FName.isEmpty())
        FName = root.ValueByName(QStringLiteral("details"));
    FImage = root.ValueByName(QStringLiteral("mainImageUrl"));
    if (FImage.isEmpty()) {
        const TJson &images = root[QStringLiteral("imageUrls")];
        const TJson &details = root[QStringLiteral("detailImageUrls")];
        if (images.Count() > 0)
            FImage = images[0].AsString();
        else if (details.Count() > 0)
            FImage = details[0].AsString();
    }
    FPrice = KsFen(root.IntByName(QStringLiteral("price")));
    // Another status leaves FStates as it was; nothing is cleared here.
    if (root.IntByName(QStringLiteral("shelfStatus")) == 1)
        FStates = GoodsStates({TGoodsState::gsOnSale});
    // "skuList" is read only when "skuInfos" is missing altogether; an empty "skuInfos" means no
    // SKUs.
    const TJson *skus = root.Find(QStringLiteral("skuInfos"));
    if (!skus)
        skus = root.Find(QStringLiteral("skuList"));
    for (int i = 0; skus && i < skus->Count(); ++i) {
        const TJson &entry = (*skus)[i];
        const auto sku = AddSku();
        sku->SetId(entry.ValueByName(QStringLiteral("kwaiSkuId")));
        sku->SetOuterId(entry.ValueByName(QStringLiteral("skuNick")));
        // ReadQuantity is used because SetQuantity would send a stock update while reading. A
        // negative stock counts as 0; cast directly, -1 would become 4294967295.
        sku->ReadQuantity(quint32(std::max<qint64>(0, entry.IntByName(QStringLiteral("skuStock")))));
        sku->SetImage(entry.ValueByName(QStringLiteral("imageUrl")));
        // The SKU's sale price comes in yuan, unlike the item's price.
        sku->SetPrice(Currency::Parse(entry.ValueByName(QStringLiteral("skuSalePrice")), Currency()));
        sku->SetName(KsSpecName(entry.ValueByName(KsSkuAttrsMember), GetSpec()));
        // A SKU without "isValid" counts as on sale.
        sku->SetStates(entry.IntByName(QStringLiteral("isValid"), 1) != 0 ? GoodsStates({TGoodsState::gsOnSale}) : TGoodsStates());
    }
}

// The base call comes first because the lines after it overwrite what it read: FId becomes the
// number of the order line instead of the goods number, and name and image come from the order's
// own members.
void TKsOrderGoodsItem::FromJson(const TJson &root)
{
    TKsGoodsItem::FromJson(root);
    FId = root.ValueByName(QStringLiteral("orderItemId"));
    FSerialNo = FId;
    FName = root.ValueByName(QStringLiteral("itemTitle"));
    FUserId = root.ValueByName(QStringLiteral("relItemId"));
    FSn = FUserId;
    FWarehouse = root.ValueByName(QStringLiteral("warehouseCode"));
    FImage = root.ValueByName(QStringLiteral("itemPicUrl"));
    FSkuImage = FImage;
    FSkuId = root.ValueByName(QStringLiteral("skuId"));
    FQuantity = quint32(std::max<qint64>(0, root.IntByName(QStringLiteral("num"))));
    FSkuQuantity = FQuantity;
    FPrice = KsFen(root.IntByName(QStringLiteral("price")));
    // The discount is taken once from the whole line, not per piece: 3 pieces at 1250 fen with a
    // discount of 500 fen give 37.50 - 5.00 = 32.50.
    FPayment = FPrice * qint64(FQuantity) - KsFen(root.IntByName(QStringLiteral("discountFee")));
    const IShopPlatformServicePtr platform = TKsPlatformService::Instance();
    const IGoodsTypesPtr types = platform ? platform->GetGoodsTypes() : nullptr;
    // A line without "itemType" is looked up as type 1; without the platform or its type list the
    // goods type stays null.
    FGoodsType = types ? std::dynamic_pointer_cast<IGoodsType>(types->Find(root.IntByName(QStringLiteral("itemType"), 1))) : nullptr;
    const auto sku = AddSku();
    sku->SetId(FSkuId);
    sku->SetOuterId(root.ValueByName(QStringLiteral("skuNick")));
    sku->SetName(KsSpecName(root.ValueByName(QStringLiteral("skuDesc")), GetSpec()));
}

// The number is empty at first; FromJson fills it in.
IGoodsItemPtr TKsGoodsList::CreateGoodsItem()
{
    return std::make_shared<TKsGoodsItem>(GetShop(), QString());
}

TKsGoodsService::TKsGoodsService(const IShopItemPtr &shop) : TBaseGoodsService(shop)
{
    SetGoodsItemClass([](const IShopItemPtr &owner, const QString &id) { return std::make_shared<TKsGoodsItem>(owner, id); });
    SetGoodsListClass([](const IShopItemPtr &owner) { return std::make_shared<TKsGoodsList>(owner); });
}

// Null stands for a page without goods, so a returned list holds at least one item. total is both
// read and written: a caller must hand the value from page 1 back in for the later pages.
IGoodsListPtr TKsGoodsService::ListGoods(const QString &query, int page, TGoodsStates, bool, int &total)
{
    // With 20 to a page and a total of 40, page 3 gives 2 × 20 >= 40 and ends without a request.
    // Page 1 is exempt because total is not known yet.
    if (page != 1 && qint64(page - 1) * GetPageSize() >= total)
        return nullptr;
    THttpPairs params;
    // Only "outer_id" is taken from the query. Its value is everything after the first "=", so
    // "outer_id=A=1" searches for "A=1".
    for (const QString &pair : query.split(u'&', Qt::SkipEmptyParts))
        if (pair.section(u'=', 0, 0) == QLatin1String("outer_id"))
            params.push_back(HttpPair(QStringLiteral("relItemId"), pair.section(u'=', 1), true, false, true));
    params.push_back(HttpPair(QStringLiteral("itemStatus"), qint64(1)));
    params.push_back(HttpPair(QStringLiteral("pageNumber"), qint64(page)));
    params.push_back(HttpPair(QStringLiteral("pageSize"), qint64(PageSize)));
    const TJson reply = KsGoodsCall(Shop(), QStringLiteral("KuaishouItemListGet"), params);
    // A reply without a count sets -1, and the check above then ends the paging at page 2.
    total = int(reply.IntByName(QStringLiteral("totalItemCount"), -1));
    const TJson *items = reply.IsObject() ? reply.Find(QStringLiteral("items")) : nullptr;
    if (!items || items->Count() == 0)
        return nullptr;
    auto list = std::make_shared<TKsGoodsList>(Shop());
    for (int i = 0; i < items->Count(); ++i)
        list->Add()->FromJson((*items)[i]);
    return list;
}
