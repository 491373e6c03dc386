/*
 * Reads Pinduoduo goods, SKUs and categories into the platform model and sends stock changes back.
 * The service asks the shop for a page of goods and lets each new item fill itself through
 * FromJson, which Refresh uses as well. FromJson builds the SKU list, and there the base class's
 * SetQuantity must be used, because the SKU's own override calls the marketplace. The category
 * tree is read level by level on first demand and then kept under a lock.
 */
#include "adapters/pdd/pdd_goods.h"

#include "adapters/pdd/pdd_platform_service.h"
#include "platform/helpers/json_fields.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item.h"
#include "server/vlm_helper.h"

#include <QDateTime>

namespace {

using namespace JsonFields;

QStringList PddTexts(const TJson *list)
{
    QStringList texts;
    for (int i = 0; list && i < list->Count(); ++i)
        texts << (*list)[i].AsString();
    return texts;
}

// Accepts an amount sent as a number or as text; a missing one gives the default Currency.
Currency PddAmount(const TJson *value)
{
    if (!value)
        return Currency();
    return value->IsNumber() ? Currency::FromDouble(value->AsFloat()) : Currency::Parse(value->AsString());
}

// The pieces of a goods filter between "&"s; a double-quoted stretch keeps its "&"s and loses its quotes
// ("" inside it is one quote).
QStringList FilterPieces(const QString &text)
{
    QStringList pieces;
    QString piece;
    bool quoted = false;
    // One pass with a quote flag. The text goods_name="a&b"&outer_id=5 gives the two pieces
    // goods_name=a&b and outer_id=5.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"') {
            // A doubled quote counts as a character inside a quoted stretch alone; outside one,
            // the two quotes open and close an empty stretch and add nothing.
            if (quoted && i + 1 < text.size() && text[i + 1] == u'"') {
                piece += c;
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == u'&' && !quoted) {
            if (!piece.isEmpty())
                pieces << piece;
            piece.clear();
        } else {
            piece += c;
        }
    }
    // The last piece has no "&" after it and is added here. If a quote was left open, this piece
    // holds everything from there to the end.
    if (!piece.isEmpty())
        pieces << piece;
    return pieces;
}

} // namespace

void TPinDuoDuoGoodsSku::SetQuantity(quint32 value)
{
    const IGoodsItemPtr item = GetGoodsItem();
    const IShopItemPtr shop = item ? item->GetShop() : nullptr;
    // Without an item or a shop there is nobody to tell, and the quantity is just stored.
    // Otherwise the request must stay ahead of the base call, so that an exception from it leaves
    // the old quantity in place.
    if (shop) {
        THttpPair goods, sku, type;
        goods.SetPair(QStringLiteral("goodsId"), item->GetId(), true, false, true);
        sku.SetPair(QStringLiteral("skuId"), GetId(), true, false, true);
        type.SetPair(QStringLiteral("updateType"), qint64(1), true);
        shop->Rest(QStringLiteral("PddGoodsQuantityUpdate"), THttpPairs{goods, HttpPair(QStringLiteral("quantity"), qint64(value), true), sku, type});
    }
    TBaseGoodsSku::SetQuantity(value);
}

IGoodsSkuListPtr TPinDuoDuoGoodsItem::GetSkus()
{
    // The list is made on first use with a factory for Pinduoduo SKUs, so SKUs added through it
    // carry the SetQuantity that reaches the marketplace.
    if (!FSkuList)
        FSkuList = std::make_shared<TBaseGoodsSkuList>(SharedAs<IGoodsItem>(*this), [](const IGoodsSkuListPtr &owner) {
            return std::make_shared<TPinDuoDuoGoodsSku>(owner);
        });
    return FSkuList;
}

void TPinDuoDuoGoodsItem::FromJson(const TJson &json)
{
    const TFields<"goods_id", "outer_goods_id", "buy_limit", "carousel_gallery_list", "cat_id", "cost_template_id",
                  "country_id", "customer_num", "goods_type", "goods_name", "goods_desc", "tiny_name", "is_customs",
                  "market_price", "is_pre_sale", "pre_sale_time", "shipment_limit_second", "is_refundable", "is_folt",
                  "status", "image_url", "detail_gallery_list", "thumb_url", "hd_thumb_url", "second_hand", "sku_list">
        f(json);
    FId = f.Text<"goods_id">();
    FUserId = f.Text<"outer_goods_id">();
    FBuyLimit = quint32(f.Int<"buy_limit">(DefaultBuyLimit));
    // A reply without the gallery keeps the images read before, unlike the detail images below,
    // which are replaced by an empty list.
    if (f.Has<"carousel_gallery_list">())
        FGalleryImages = PddTexts(f.Find<"carousel_gallery_list">());
    // Category and goods type are looked up in the platform's tables. When the platform or a table
    // is not there, the former values stay; a missing goods_type is read as 1.
    if (const auto platform = TPinDuoDuoService::Instance()) {
        if (const IGoodsCategoriesPtr categories = platform->GetCategories())
            if (const IShopIdentPtr category = categories->Find(f.Int<"cat_id">(0)))
                FCategory = category->GetFullName(u'/');
        if (const IGoodsTypesPtr types = platform->GetGoodsTypes())
            FGoodsType = std::dynamic_pointer_cast<IGoodsType>(types->Find(f.Int<"goods_type">(1)));
    }
    FFreightTemplate = f.Text<"cost_template_id">();
    FCountryId = quint32(f.Int<"country_id">());
    FGroupRequireNum = quint32(f.Int<"customer_num">());
    FName = f.Text<"goods_name">();
    FDescription = f.Text<"goods_desc">();
    FShortName = f.Text<"tiny_name">();
    FWarehouse = json.ValueByName(QStringLiteral("warehouse"));
    FCustoms = f.Find<"is_customs">() && f.Find<"is_customs">()->AsBool() ? json.ValueByName(QStringLiteral("customs")) : QString();
    FMarketPrice = PddAmount(f.Find<"market_price">());
    // Both the flag and a positive time are needed. Anything else clears the time, so a reload
    // also ends a presale that is over.
    FPresaleTime = f.Find<"is_pre_sale">() && f.Find<"is_pre_sale">()->AsBool() && f.Int<"pre_sale_time">() > 0
                       ? TDateTime::FromQDateTime(QDateTime::fromSecsSinceEpoch(f.Int<"pre_sale_time">()))
                       : TDateTime();
    FMaxDeliveryDelay = quint32(f.Int<"shipment_limit_second">());
    // This assignment starts the set anew and the lines below add to it, so states from an earlier
    // load do not linger. With is_refundable 1, is_folt 0 and status 1 the item ends as refundable
    // and on sale.
    FStates = f.Int<"is_refundable">() == 1 ? GoodsStates({TGoodsState::gsRefundable}) : 0;
    if (f.Int<"is_folt">() == 1)
        FStates |= GoodsStates({TGoodsState::gs1Claim10});
    switch (f.Int<"status">()) {
    case 1: FStates |= GoodsStates({TGoodsState::gsOnSale}); break;
    case 3: FStates |= GoodsStates({TGoodsState::gsSoldOut}); break;
    case 4: FStates |= GoodsStates({TGoodsState::gsDeleted}); break;
    default: break;
    }
    FImage = f.Text<"image_url">();
    // Relies on the gallery having been read above: its first picture stands in for a missing main
    // image.
    if (FImage.isEmpty() && !FGalleryImages.isEmpty())
        FImage = FGalleryImages.front();
    FDetailImages = PddTexts(f.Find<"detail_gallery_list">());
    FThumbUrl = f.Text<"thumb_url">();
    FHDThumbUrl = f.Text<"hd_thumb_url">();
    FQuality = f.Int<"second_hand">() == 1 ? TGoodsQuality::gqSecondHand : TGoodsQuality::gqNew;
    FQuantity = 0;
    const TJson *skus = f.Find<"sku_list">();
    // Without a "sku_list" the SKUs read earlier are left alone, and the item's own image and the
    // zero quantity serve as the SKU summary.
    if (!skus) {
        FSkuImage = FImage;
        FSkuQuantity = FQuantity;
        return;
    }
    const IGoodsSkuListPtr list = GetSkus();
    list->Clear();
    for (int i = 0; i < skus->Count(); ++i) {
        const TJson &entry = (*skus)[i];
        const TFields<"sku_id", "sku_quantity", "limit_quantity", "out_sku_sn", "outer_id", "thumb_url", "multi_price",
                      "outer_goods_id", "is_onsale">
            s(entry);
        auto sku = std::dynamic_pointer_cast<TBaseGoodsSku>(list->Add());
        sku->SetId(s.Text<"sku_id">());
        const qint64 quantity = s.Has<"sku_quantity">() ? s.Int<"sku_quantity">() : entry.IntByName(QStringLiteral("quantity"));
        // The qualified call skips the override, which would send every quantity just read
        // straight back to the marketplace. The clamp comes before the cast because -1 as quint32
        // would become 4294967295.
        sku->TBaseGoodsSku::SetQuantity(quint32(std::max<qint64>(0, quantity)));
        sku->SetMaxQuantity(quint32(std::max<qint64>(0, s.Int<"limit_quantity">())));
        QString outer = s.Has<"out_sku_sn">() ? s.Text<"out_sku_sn">() : s.Text<"outer_id">();
        // Two SKUs of one item never share an outer code: later ones get "_1", "_2" …
        if (!outer.isEmpty()) {
            const QString base = outer;
            // Each try starts from the base code, so three SKUs with the code "A" become "A",
            // "A_1" and "A_2", not "A_1_2". The comparison with sku lets the new entry pass if the
            // list finds that one itself.
            for (int n = 1; list->ByOuterId(outer) && list->ByOuterId(outer) != sku; ++n)
                outer = base + u'_' + QString::number(n);
        }
        sku->SetOuterId(outer);
        sku->SetImage(s.Text<"thumb_url">());
        sku->SetGroupPrice(PddAmount(s.Find<"multi_price">()));
        sku->SetPrice(PddAmount(entry.Find(QStringLiteral("price"))));
        sku->SetWeight(qint32(entry.IntByName(QStringLiteral("weight")) * 10));
        // The goods' own code wins; failing that, the first SKU that brings one supplies it. If
        // none does, the goods id is used after the loop.
        if (FUserId.isEmpty())
            FUserId = s.Text<"outer_goods_id">();
        if (s.Int<"is_onsale">() == 1)
            sku->SetStates(GoodsStates({TGoodsState::gsOnSale}));
        const TJson *spec = entry.Find(QStringLiteral("spec"));
        // An array gives one spec per element with its parent and ids. Any other value is taken as
        // plain text and becomes a single spec without a name.
        if (spec && spec->IsArray()) {
            for (int k = 0; k < spec->Count(); ++k) {
                const TJson &part = (*spec)[k];
                auto value = std::make_shared<TPinDuoDuoGoodsSpec>();
                value->SetParentId(qint32(part.IntByName(QStringLiteral("parentId"))));
                value->SetName(part.ValueByName(QStringLiteral("parentName")));
                value->SetId(part.ValueByName(QStringLiteral("specId")));
                value->SetValue(part.ValueByName(QStringLiteral("specName")));
                sku->GetSpec()->Add(value);
            }
        } else if (spec) {
            auto value = std::make_shared<TPinDuoDuoGoodsSpec>();
            value->SetValue(spec->AsString());
            sku->GetSpec()->Add(value);
        }
    }
    // The item shows its first SKU's image and quantity, so the marketplace's order of SKUs
    // decides which one that is.
    if (list->GetCount() > 0) {
        FSkuImage = list->GetItems(0)->GetImage();
        FSkuQuantity = list->GetItems(0)->GetQuantity();
        if (FUserId.isEmpty())
            FUserId = FId;
    }
}

void TPinDuoDuoGoodsItem::Refresh()
{
    const IGoodsListPtr owner = GetOwner();
    // The owning list's shop is preferred; an item outside a list uses its own. Without a shop, or
    // with a reply that is not an object, the item keeps its present values.
    const IShopItemPtr shop = owner ? owner->GetShop() : GetShop();
    if (!shop)
        return;
    THttpPair id;
    id.SetPair(QStringLiteral("goodsId"), FId, true, false, true);
    const TJson reply = shop->Rest(QStringLiteral("PddGoodsDetailGet"), THttpPairs{id});
    if (reply.IsObject())
        FromJson(reply);
}

IGoodsItemPtr TPinDuoDuoGoodsList::CreateGoodsItem()
{
    // The id is empty at this point and is set afterwards, by FromJson for goods pages or by the
    // order's ReadLines for order lines.
    return std::make_shared<TPinDuoDuoGoodsItem>(GetShop(), QString());
}

TPinDuoDuoGoodsService::TPinDuoDuoGoodsService(const IShopItemPtr &shop) : TBaseGoodsService(shop)
{
    // These two factories make the base service build Pinduoduo items and lists, whose FromJson
    // and SKU handling the rest of this code counts on.
    SetGoodsItemClass([](const IShopItemPtr &owner, const QString &id) { return std::make_shared<TPinDuoDuoGoodsItem>(owner, id); });
    SetGoodsListClass([](const IShopItemPtr &owner) { return std::make_shared<TPinDuoDuoGoodsList>(owner); });
}

IGoodsListPtr TPinDuoDuoGoodsService::ListGoods(const QString &query, int page, TGoodsStates states, bool, int &total)
{
    const IShopItemPtr shop = Shop();
    if (!shop)
        return nullptr;
    THttpPairs params;
    // Pages below 2 send the filter and no page number; later pages send the number and no filter.
    // Both add the on-sale flag.
    if (page < 2) {
        for (const QString &piece : FilterPieces(query)) {
            QString name = piece.section(u'=', 0, 0);
            // Takes everything after the first "=", so "goods_name=a=b" keeps the value "a=b".
            // Names other than the two translated below are passed on as written.
            const QString value = piece.section(u'=', 1);
            if (name == QLatin1String("goods_name"))
                name = QStringLiteral("goodsName");
            else if (name == QLatin1String("outer_id"))
                name = QStringLiteral("outerGoodsId");
            THttpPair pair;
            pair.SetPair(name, value, true, false, true);
            params.push_back(pair);
        }
    } else {
        params.push_back(HttpPair(QStringLiteral("page"), qint64(page)));
    }
    params.push_back(HttpPair(QStringLiteral("isOnsale"), qint64(HasGoodsState(states, TGoodsState::gsOnSale) ? 1 : 0)));
    const TJson reply = shop->Rest(QStringLiteral("PddGoodsListGet"), params);
    total = int(reply.IntByName(QStringLiteral("totalCount"), 0));
    const TJson &list = reply[QStringLiteral("goodsList")];
    // An empty page gives null rather than an empty list, but total has already been set from the
    // reply.
    if (list.Count() == 0)
        return nullptr;
    const IGoodsListPtr goods = CreateGoodsList();
    for (int i = 0; i < list.Count(); ++i)
        goods->Add()->FromJson(list[i]);
    return goods;
}

IGoodsCategoriesPtr TPinDuoDuoGoodsService::GetCategories(bool authorised)
{
    if (!authorised) {
        const auto platform = TPinDuoDuoService::Instance();
        return platform ? platform->GetCategories() : nullptr;
    }
    // The lock is held for the whole load, so a second caller waits instead of reading the tree
    // again. FCategories is set last: an exception on the way leaves it null and the next call
    // starts afresh.
    std::lock_guard lock(FCategoriesLock);
    if (!FCategories) {
        auto categories = std::make_shared<TPinDuoDuoGoodsCategories>();
        AddCategories(*categories, nullptr, 0);
        FCategories = categories;
    }
    return FCategories;
}

void TPinDuoDuoGoodsService::AddCategories(TPinDuoDuoGoodsCategories &categories, const IShopIdentPtr &parent, qint64 parentId)
{
    // Read through the gateway client itself: the category tree belongs to the application, not to a shop.
    THttpPair id;
    id.SetPair(QStringLiteral("parent_cat_id"), parentId, true);
    const IVlmResponsePtr reply = TVlmHelper::GetCurrent().Rest(QStringLiteral("PddGoodsAuthorizationCats"), {id},
                                                                QString::fromLatin1(TPinDuoDuoService::Gateway));
    if (!reply->GetSuccess())
        return;
    const TJson data = reply->GetData();
    const TJson *list = data.ItemByPath(QStringLiteral("goods_auth_cats_get_response.goods_cats_list"));
    for (int i = 0; list && i < list->Count(); ++i) {
        const TJson &entry = (*list)[i];
        const qint64 catId = entry.IntByName(QStringLiteral("cat_id"), -1);
        auto category = std::make_shared<TPinDuoDuoGoodsCategory>(int(catId), entry.ValueByName(QStringLiteral("cat_name")));
        if (parent)
            std::dynamic_pointer_cast<TBaseShopIdent>(parent)->Add(category);
        else
            categories.Add(category);
        // Each entry above the depth limit costs one more request, with its own id as the next
        // parent. With the limit at 4, a level 3 entry has its children read and a level 4 entry
        // does not.
        if (entry.IntByName(QStringLiteral("level")) < CategoryDepth)
            AddCategories(categories, category, catId);
    }
}
