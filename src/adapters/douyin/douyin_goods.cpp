/*
 * Turns Douyin's product and after-sale replies into the platform model and pushes stock changes
 * back. A product is filled by FromJson, whether the record comes from a list page or from
 * Refresh, which asks for the detail by the product's id and so needs that id set first. FromJson
 * also builds the SKUs and folds their after-sale state into the product's own status. The goods
 * service registers factories for the Douyin classes and maps state filters to the request's
 * codes. The refund service builds its refund orders from the same reply shape for a time window
 * and for a single order. Requests go through the shop, and these classes do nothing or return
 * nothing once it is gone.
 */
#include "adapters/douyin/douyin_goods.h"

#include "adapters/douyin/douyin_platform_service.h"
#include "adapters/douyin/douyin_shop_item.h"
#include "platform/goods/goods_spec.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/http_pair.h"
#include "runtime/json.h"

// GCC 12 reads the enable_shared_from_this base of the model's classes (virtual bases) as out of bounds
// when it inlines make_shared; the objects are whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace {

// The enum's ordinal is the bit position, so a state with ordinal 3 becomes the mask 8.
constexpr TGoodsStates GoodsBit(TGoodsState state) { return TGoodsStates(1u) << quint8(state); }

// Amounts read here are in fen, hundredths of a yuan: 1234 becomes 12.34, and a missing member
// counts as 0. The product's own discount price must not go through this, as it is already in
// yuan.
Currency FenOf(const TJson &json, const QString &name)
{
    return Currency::FromDouble(double(json.IntByName(name, 0)) / 100.0);
}

// A member that is an array, or a single value read as a one-element array.
QStringList TextsOf(const TJson *member)
{
    // A missing or null member gives an empty list, so callers can loop over the result without a
    // check.
    QStringList texts;
    if (!member || member->IsNull())
        return texts;
    if (member->IsArray()) {
        for (int i = 0; i < member->Count(); ++i)
            texts << (*member)[i].AsString();
    } else {
        texts << member->AsString();
    }
    return texts;
}

// These names are the keys the tags are stored under. FromJson looks each one up in its camel-case
// form, because the record has been renamed by then, but stores it under the spelling given here.
const char *const DouyinGoodsTags[] = {"open_user_id", "market_price", "spec_id", "mobile", "cos_ratio", "usp",
                                       "pay_type", "recommend_remark", "extra", "is_create", "create_time", "update_time"};

} // namespace

// ---- SKU

void TDouyinGoodsSku::SetQuantity(quint32 value)
{
    // The value is stored before the shop is looked up, so a SKU without a product or a shop still
    // keeps its quantity and just sends nothing. Every call with a shop makes a request, even if
    // the number is unchanged; code that only loads data has to call TBaseGoodsSku::SetQuantity by
    // its qualified name instead.
    TBaseGoodsSku::SetQuantity(value);
    const IGoodsItemPtr item = GetGoodsItem();
    const IShopItemPtr shop = item ? item->GetShop() : nullptr;
    if (!shop)
        return;
    shop->Rest(QStringLiteral("DouyinSkuSyncStock"),
               THttpPairs{HttpPair(QStringLiteral("productId"), item->GetId(), true, false, true),
                          HttpPair(QStringLiteral("skuId"), GetId(), true, false, true),
                          HttpPair(QStringLiteral("stockNum"), qint64(value), true)});
}

// ---- product

IGoodsSkuListPtr TDouyinGoodsItem::GetSkus()
{
    // The list is created on first use, not in the constructor, because SharedAs needs an item
    // that is already owned by a shared pointer. The factory makes the list produce
    // TDouyinGoodsSku objects, whose quantity setter pushes stock.
    if (!FSkuList)
        FSkuList = std::make_shared<TBaseGoodsSkuList>(SharedAs<IGoodsItem>(*this), [](const IGoodsSkuListPtr &owner) {
            return std::make_shared<TDouyinGoodsSku>(owner);
        });
    return FSkuList;
}

// A known sale status replaces the given states, while an unknown one keeps them; the review bit
// is then added on top. Status 0 with review 3 gives gsOnSale and gsApproved; status 1 with review
// 0 gives no bits; status -1 with review 2 gives the old states plus gsAuditing.
TGoodsStates TDouyinGoodsItem::StatesOf(qint64 status, qint64 checkStatus, TGoodsStates states)
{
    switch (status) {
    case 0: states = GoodsBit(TGoodsState::gsOnSale); break;
    case 1: states = 0; break;
    case 2: states = GoodsBit(TGoodsState::gsDeleted); break;
    default: break;
    }
    switch (checkStatus) {
    case 1: states |= GoodsBit(TGoodsState::gsPreaudit); break;
    case 2: states |= GoodsBit(TGoodsState::gsAuditing); break;
    case 3: states |= GoodsBit(TGoodsState::gsApproved); break;
    case 4: states |= GoodsBit(TGoodsState::gsUntread); break;
    case 5: states |= GoodsBit(TGoodsState::gsLocked); break;
    default: break;
    }
    return states;
}

void TDouyinGoodsItem::FromJson(const TJson &source)
{
    // The renaming works in place, so it is done on a copy and the caller's record keeps its
    // names.
    TJson json = source;
    CamelCaseJsonNames(json);
    SetId(json.ValueByName(QStringLiteral("productId")));
    SetUserId(json.ValueByName(QStringLiteral("code")));
    SetName(json.ValueByName(QStringLiteral("name")));
    SetDescription(json.ValueByName(QStringLiteral("description")));
    SetImage(json.ValueByName(QStringLiteral("img")));
    // Douyin gives the product's discount price in yuan already.
    SetPrice(Currency::FromDouble(json.FloatByName(QStringLiteral("discountPrice"), 0)));
    // Without a final status the item keeps the status it had, which the after-sale step at the
    // end then starts from.
    if (const TJson *final = json.Find(QStringLiteral("finalStatus"))) {
        const TDouyinStatus status = TDouyinService::StatusOfCode(final->AsInt64());
        SetStatus(status.Status), SetRefundStatus(status.Refund), SetRefundStep(status.Step);
    }
    // The default of -1 matches no case in StatesOf, so a record without a status leaves the
    // earlier states standing.
    SetStates(StatesOf(json.IntByName(QStringLiteral("status"), -1), json.IntByName(QStringLiteral("checkStatus"), 0), GetStates()));
    for (const char *tag : DouyinGoodsTags) {
        const QString name = QString::fromLatin1(tag);
        // Tags hold text, so an object or array is stored as its JSON text.
        if (const TJson *value = json.Find(SnakeToCamelCase(name)))
            GetTags().SetValue(name, value->IsContainer() ? QString::fromUtf8(value->ToUtf8()) : value->AsString());
    }
    SetCategory(QString());
    const TJson *prices = json.Find(QStringLiteral("specificationPriceList"));
    const TJson *details = json.Find(QStringLiteral("specificationDetailList"));
    const TJson *pictures = json.Find(QStringLiteral("specificationPictureList"));
    // A SKU needs all three lists: prices give the rows, details the names and pictures the
    // images. If one is missing, the product is left with its own fields only.
    if (!prices || !details || !pictures)
        return;
    // The detail list may hold several spec groups; only those carrying the product's own spec id
    // are searched below.
    const QString specId = json.ValueByName(QStringLiteral("specId"));
    for (int i = 0; i < prices->Count(); ++i) {
        const TJson &price = (*prices)[i];
        auto sku = std::dynamic_pointer_cast<TBaseGoodsSku>(GetSkus()->Add());
        sku->SetId(price.ValueByName(QStringLiteral("skuId")));
        sku->SetOuterId(price.ValueByName(QStringLiteral("code")));
        // The base setter is named explicitly because a virtual call would reach
        // TDouyinGoodsSku::SetQuantity and send the stock just read straight back to Douyin. The
        // clamp matters as well: -1 cast to quint32 would become 4294967295.
        sku->TBaseGoodsSku::SetQuantity(quint32(std::max<qint64>(0, price.IntByName(QStringLiteral("stockNum")))));
        sku->SetPrice(FenOf(price, QStringLiteral("price")));
        QString name;
        // Each id of the price row is searched for in the matching groups. With ids for "Red" and
        // "XL", the name grows to " Red XL" and is trimmed at the end, and two specs are added,
        // each with its group's name as the name and the chosen value's name as the value.
        for (const QString &wanted : TextsOf(price.Find(QStringLiteral("specDetailIdList")))) {
            for (int g = 0; g < details->Count(); ++g) {
                const TJson &group = (*details)[g];
                if (group.ValueByName(QStringLiteral("specId")) != specId)
                    continue;
                const TJson &values = group[QStringLiteral("values")];
                for (int v = 0; v < values.Count(); ++v) {
                    if (values[v].ValueByName(QStringLiteral("id")) != wanted)
                        continue;
                    name += u' ' + values[v].ValueByName(QStringLiteral("name"));
                    const IGoodsSpecPtr spec = sku->GetSpec()->Add();
                    spec->SetId(values[v].ValueByName(QStringLiteral("id")));
                    spec->SetName(group.ValueByName(QStringLiteral("name")));
                    spec->SetValue(values[v].ValueByName(QStringLiteral("name")));
                }
            }
            // There is no break, so when several pictures match, the last one stays.
            for (int p = 0; p < pictures->Count(); ++p)
                if ((*pictures)[p].ValueByName(QStringLiteral("specDetailId")) == wanted)
                    sku->SetImage((*pictures)[p].ValueByName(QStringLiteral("pic")));
        }
        sku->SetName(name.trimmed());
        // The after-sale record sits on the price row, but its result goes to the product.
        // Decoding starts from the product's current status, so with several such rows each one
        // builds on the result of the row before.
        if (const TJson *afterSale = price.Find(QStringLiteral("afterSaleInfo"))) {
            TOrderStatus status = GetStatus();
            TRefundStatus refund = GetRefundStatus();
            TRefundStep step = GetRefundStep();
            TDouyinService::DecodeAfterSaleStatus(*afterSale, status, refund, step);
            SetStatus(status), SetRefundStatus(refund), SetRefundStep(step);
        }
    }
}

void TDouyinGoodsItem::Refresh()
{
    const IShopItemPtr shop = GetShop();
    if (!shop)
        return;
    // The reply goes through the same reader as a list record.
    FromJson(shop->Rest(QStringLiteral("DouyinProductDetail"), THttpPairs{HttpPair(QStringLiteral("productId"), GetId(), true, false, true)}));
}

IGoodsItemPtr TDouyinGoodsList::CreateGoodsItem()
{
    // The id is empty at this point; FromJson sets it from the record.
    return std::make_shared<TDouyinGoodsItem>(GetShop(), QString());
}

// ---- goods service

TDouyinGoodsService::TDouyinGoodsService(const IShopItemPtr &shop) : TBaseGoodsService(shop)
{
    // These factories let the base service create Douyin items and lists without knowing their
    // classes.
    SetGoodsItemClass([](const IShopItemPtr &owner, const QString &id) { return std::make_shared<TDouyinGoodsItem>(owner, id); });
    SetGoodsListClass([](const IShopItemPtr &owner) { return std::make_shared<TDouyinGoodsList>(owner); });
}

int TDouyinGoodsService::CheckStatusOf(TGoodsStates states)
{
    // The request takes one review code, so a filter with several states is reduced to the first
    // match in this order. Approved and auditing together give 3. The codes are the reverse of
    // those in StatesOf and have to change together with them.
    const std::pair<TGoodsState, int> order[] = {{TGoodsState::gsLocked, 5}, {TGoodsState::gsUntread, 4},
                                                 {TGoodsState::gsApproved, 3}, {TGoodsState::gsAuditing, 2},
                                                 {TGoodsState::gsPreaudit, 1}};
    for (const auto &[state, code] : order)
        if (states & GoodsBit(state))
            return code;
    return 0;
}

IGoodsListPtr TDouyinGoodsService::ListGoods(const QString &, int page, TGoodsStates states, bool refresh, int &total)
{
    // Cleared before the shop check, so an early return does not leave the caller with an old
    // count.
    total = 0;
    const IShopItemPtr shop = Shop();
    if (!shop)
        return nullptr;
    THttpPairs params{HttpPair(QStringLiteral("page"), qint64(page), true), HttpPair(QStringLiteral("size"), qint64(GetPageSize()), true),
                      HttpPair(QStringLiteral("status"), qint64((states & GoodsBit(TGoodsState::gsOnSale)) ? 0 : 1), true)};
    // Code 0 means that no review state was asked for, so the parameter is left out entirely.
    if (const int check = CheckStatusOf(states))
        params.push_back(HttpPair(QStringLiteral("checkStatus"), qint64(check), true));
    const TJson reply = shop->Rest(QStringLiteral("DouyinProductListV2"), params);
    // Read before the empty check: a page without products returns null but still reports the
    // total.
    total = int(reply.IntByName(QStringLiteral("total"), 0));
    const TJson *data = reply.IsObject() ? reply.Find(QStringLiteral("data")) : nullptr;
    if (!data || data->Count() == 0)
        return nullptr;
    const auto list = std::make_shared<TDouyinGoodsList>(shop);
    for (int i = 0; i < data->Count(); ++i) {
        auto item = std::dynamic_pointer_cast<TDouyinGoodsItem>(list->Add());
        item->FromJson((*data)[i]);
        // FromJson has put the record's code into the user id; list entries drop it again.
        item->SetUserId(QString());
        item->SetId((*data)[i].ValueByName(SnakeToCamelCase(QStringLiteral("product_id"))));
        // This costs one more request per product, so up to 100 for a full page. It has to follow
        // SetId, since Refresh sends the id, and it runs FromJson again, which sets the user id
        // from the detail's code.
        if (refresh)
            item->Refresh();
    }
    return list;
}

IGoodsItemPtr TDouyinGoodsService::GetCachedGoods(const QString &key)
{
    if (IGoodsItemPtr cached = TBaseGoodsService::GetCachedGoods(key))
        return cached;
    // Caching comes last, so if Refresh throws, nothing is stored and the next call asks again.
    const auto item = std::make_shared<TDouyinGoodsItem>(Shop(), key);
    item->SetId(key);
    item->Refresh();
    CacheGoods(key, item);
    return item;
}

// ---- refunds

std::vector<IRefundOrderPtr> TDouyinRefundService::GetRefunds(const TDateTime &start, const TDateTime &stop, int page, int pageSize)
{
    const IShopItemPtr shop = GetShop();
    if (!shop)
        return {};
    // The caller's page 1 is sent as 0, and the window's ends go out as Unix seconds.
    return Read(shop->Rest(QStringLiteral("DouyinAfterSaleList"),
                           THttpPairs{HttpPair(QStringLiteral("page"), qint64(page - 1), true),
                                      HttpPair(QStringLiteral("size"), qint64(pageSize), true),
                                      HttpPair(QStringLiteral("startTime"), DouyinUnixSeconds(start), true),
                                      HttpPair(QStringLiteral("endTime"), DouyinUnixSeconds(stop), true)}));
}

std::vector<IRefundOrderPtr> TDouyinRefundService::GetRefund(const QString &orderId)
{
    const IShopItemPtr shop = GetShop();
    if (!shop)
        return {};
    // The marketplace counts the pages of this list from 0, as it does for the window's list: page 1 would
    // be the second hundred records, which a single order never fills.
    return Read(shop->Rest(QStringLiteral("DouyinAfterSaleList"),
                           THttpPairs{HttpPair(QStringLiteral("orderId"), orderId, true, false, true),
                                      HttpPair(QStringLiteral("page"), qint64(0), true),
                                      HttpPair(QStringLiteral("size"), qint64(100), true)}));
}

std::vector<IRefundOrderPtr> TDouyinRefundService::Read(const TJson &reply) const
{
    std::vector<IRefundOrderPtr> result;
    // A reply that is not an object, or has no items, gives an empty result rather than an error.
    const TJson *items = reply.IsObject() ? reply.Find(QStringLiteral("items")) : nullptr;
    if (!items)
        return result;
    const IShopItemPtr shop = GetShop();
    for (int i = 0; i < items->Count(); ++i)
        result.push_back(RefundOf(shop, (*items)[i]));
    return result;
}

IRefundOrderPtr TDouyinRefundService::RefundOf(const IShopItemPtr &shop, const TJson &item)
{
    auto refund = std::make_shared<TBaseRefundOrder>(shop);
    refund->SetOriginOrderId(TDouyinShopItem::StripOrderSuffix(item.ValueByPath(QStringLiteral("orderInfo.shopOrderId"))));
    // Without the order's lines there is no status to start from and no goods to list, so the
    // refund carries the order number alone.
    const TJson *related = item.ItemByPath(QStringLiteral("orderInfo.relatedOrderInfo"));
    if (!related)
        return refund;
    if (const TJson *afterSale = item.Find(QStringLiteral("afterSaleInfo"))) {
        refund->SetAftersaleId(afterSale->ValueByName(QStringLiteral("afterSaleId")));
        // The after-sale record names the line it belongs to. That line's order status is the
        // starting point, which DecodeAfterSaleStatus then adjusts in place; if no line matches,
        // it starts from the default status.
        TDouyinStatus start;
        const QString relatedId = afterSale->ValueByName(QStringLiteral("relatedId"));
        for (int i = 0; i < related->Count(); ++i)
            if ((*related)[i].ValueByName(QStringLiteral("skuOrderId")) == relatedId) {
                start = TDouyinService::StatusOfCode((*related)[i].IntByName(QStringLiteral("orderStatus"), -1));
                break;
            }
        TDouyinService::DecodeAfterSaleStatus(*afterSale, start.Status, start.Refund, start.Step);
        refund->SetOrderStatus(start.Status);
        refund->SetRefundStatus(start.Refund);
        refund->SetRefundStep(start.Step);
    }
    const IGoodsListPtr goods = refund->GetGoods();
    for (int i = 0; goods && i < related->Count(); ++i) {
        const TJson &line = (*related)[i];
        auto entry = std::dynamic_pointer_cast<TBaseGoodsItem>(goods->Add());
        if (!entry)
            continue;
        entry->SetName(line.ValueByName(QStringLiteral("productName")));
        entry->SetId(line.ValueByName(QStringLiteral("productId")));
        entry->SetImage(line.ValueByName(QStringLiteral("prodcutImg")));
        // Clamped at 0 so that a negative count does not wrap to a huge unsigned one.
        entry->SetQuantity(quint32(std::max<qint64>(0, line.IntByName(QStringLiteral("itemNum")))));
        entry->SetPayment(FenOf(line, QStringLiteral("payAmount")));
        entry->SetPostFee(FenOf(line, QStringLiteral("postAmount")));
        entry->SetRefundFee(FenOf(line, QStringLiteral("afterSalePayAmount")));
        entry->SetRefundPostFee(FenOf(line, QStringLiteral("afterSalePostAmount")));
        // A missing or unrecognised code leaves the entry's status as it was instead of
        // overwriting it with osUnknown.
        const TDouyinStatus status = TDouyinService::StatusOfCode(line.IntByName(QStringLiteral("orderStatus"), -1));
        if (status.Status != osUnknown)
            entry->SetStatus(status.Status);
        if (const TJson *specs = line.Find(QStringLiteral("skuSpec"))) {
            QStringList values;
            for (int s = 0; s < specs->Count(); ++s) {
                values << (*specs)[s].ValueByName(QStringLiteral("value"));
                const IGoodsSpecPtr spec = entry->GetSpec()->Add();
                spec->SetName((*specs)[s].ValueByName(QStringLiteral("name")));
                spec->SetValue(values.last());
            }
            // A line stands for one SKU, so an existing first one is reused and a new one is added
            // only when there is none. Its name is the joined spec values, such as "Red XL".
            const IGoodsSkuPtr sku = entry->GetSkus()->GetCount() > 0 ? entry->GetSkus()->GetItems(0) : entry->GetSkus()->Add();
            if (auto base = std::dynamic_pointer_cast<TBaseGoodsSku>(sku))
                base->SetName(values.join(u' ').trimmed());
        }
    }
    return refund;
}
