/*
 * Turns Suning's replies into the goods model and sends stock changes back. The service reads a
 * page of products into a list of items, with a SKU for each child product. An order line gets its
 * one SKU from GetSkus on first need, which may ask the marketplace and rename the line. SKUs read
 * price and stock lazily, and their ready flags record that a value was given or a read was tried.
 * GetSkus makes no SKU by itself before SetSuningShop has been called, and the listing code
 * depends on that order.
 */
#include "adapters/suning/suning_goods.h"

#include "adapters/suning/suning_shop_item.h"
#include "platform/goods/goods_spec.h"
#include "platform/model/http_pair.h"
#include "platform/model/shop_exception.h"
#include "runtime/currency.h"
#include "runtime/json.h"
#include "runtime/log.h"

#include <QRegularExpression>

// GCC 12 reads the enable_shared_from_this base of the model's classes (virtual bases) as out of bounds
// when it inlines make_shared; the objects are whole.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace {

const QString SunGoodsLogTag = QStringLiteral("苏宁");

Currency SunGoodsMoney(const TJson &value)
{
    return Currency::Parse(value.AsString(), Currency());
}

// The shop may be gone by the time of the call, since SKUs hold it only weakly; this raises -1
// instead of calling through a null pointer.
TJson CallSunGoods(const IShopItemPtr &shop, const QString &method, const TJson &params)
{
    if (!shop)
        RaiseShopError(-1, QStringLiteral("商品所属店铺已不存在"));
    return shop->Rest(method, params);
}

TJson SunProductParams(const QString &productCode)
{
    TJson params = TJson::Object();
    params.Add(QStringLiteral("productCode"), productCode);
    return params;
}

// Splits at runs of white space and drops empty parts: " 红色  XL " gives "红色" and "XL", and a blank
// text gives an empty list.
QStringList SunWords(const QString &text)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    return text.trimmed().split(spaces, Qt::SkipEmptyParts);
}

// Each word becomes a spec value of its own, in the order of the text; a blank text adds none.
void AddSunSpecs(const IGoodsSkuPtr &sku, const QString &text)
{
    const IGoodsSpecPtr specs = sku->GetSpec();
    for (const QString &word : SunWords(text))
        specs->Add()->SetValue(word);
}

} // namespace

// --- TSuningGoodsSku

IShopItemPtr TSuningGoodsSku::GetShop() const
{
    // A SKU made without a list has no owner to take the shop from, so the shop set on it goes
    // first and the base's answer is the fallback.
    if (IShopItemPtr shop = FShop.lock())
        return shop;
    return TBaseGoodsSku::GetShop();
}

// The ready flag is what keeps GetPrice from asking the marketplace and overwriting this value.
void TSuningGoodsSku::KnowPrice(Currency value)
{
    FPrice = value;
    FPriceReady = true;
}

void TSuningGoodsSku::KnowQuantity(quint32 value)
{
    FQuantity = value;
    FQuantityReady = true;
}

Currency TSuningGoodsSku::GetPrice() const
{
    const IShopItemPtr shop = FShop.lock();
    // With the shop gone, the price held so far is returned and the flag stays down, so a later
    // call with a shop can still read it.
    if (!FPriceReady && shop) {
        // Raised before the call, so a read that throws is not repeated; later calls return the
        // price held.
        FPriceReady = true;
        const IGoodsItemPtr item = GetGoodsItem();
        // Asks by the code of the product that owns the list; a SKU without an owner asks by its
        // own id.
        const TJson reply = shop->Rest(QStringLiteral("SuningCustomItemdetailQuery"), SunProductParams(item ? item->GetId() : FId));
        const TJson &detail = reply[QStringLiteral("snBody")][QStringLiteral("itemDetail")];
        auto *self = const_cast<TSuningGoodsSku *>(this);
        self->FPrice = SunGoodsMoney(detail[QStringLiteral("price")]);
        const TJson &children = detail[QStringLiteral("childItem")];
        for (int i = 0; i < children.Count(); ++i)
            if (children[i].ValueByName(QStringLiteral("productCode")) == FId && detail.Contains(QStringLiteral("subPrice")))
                self->FPrice = SunGoodsMoney(detail[QStringLiteral("subPrice")]);
    }
    return FPrice;
}

quint32 TSuningGoodsSku::GetQuantity() const
{
    const IShopItemPtr shop = FShop.lock();
    if (!FQuantityReady && shop) {
        FQuantityReady = true;
        auto *self = const_cast<TSuningGoodsSku *>(this);
        try {
            const TJson reply = shop->Rest(QStringLiteral("SuningCustomInventoryGet"), SunProductParams(FId));
            // The floor of 0 matters because the result is unsigned: a stock of -3 would otherwise
            // become 4294967293.
            self->FQuantity = quint32(std::max<qint64>(0, reply[QStringLiteral("snBody")][QStringLiteral("inventory")].IntByName(QStringLiteral("invNum"))));
        } catch (const std::exception &e) {
            // The failure is kept as 0 with the ready flag up, so a 0 from here may mean an unread
            // stock as well as an empty one; only the log tells them apart.
            self->FQuantity = 0;
            TLog::Error(SunGoodsLogTag, QStringLiteral("获取苏宁商品库存数量失败：%1").arg(ExceptionMessage(e)));
        }
    }
    return FQuantity;
}

void TSuningGoodsSku::SetQuantity(quint32 value)
{
    // The owning item supplies both shop and product code; without one the SKU's own shop is used,
    // and CallSunGoods raises if neither route gives a shop.
    const IGoodsItemPtr item = GetGoodsItem();
    const IShopItemPtr shop = item ? item->GetShop() : GetShop();
    // A SKU no list owns (the one made of an order line) carries the product's code as its own id.
    TJson params = SunProductParams(item ? item->GetId() : FId);
    params.Add(QStringLiteral("destInvNum"), QString::number(value));
    const TJson reply = CallSunGoods(shop, QStringLiteral("SuningCustomInventoryModify"), params);
    // The stock counts as set only when the marketplace says so; a reply without its answer is no
    // confirmation, and the seller must not read it as one.
    const TJson *answer = reply.ItemByPath(QStringLiteral("snBody.inventory"));
    // Raising here leaves FQuantity and its flag as they were, so the SKU does not show a stock
    // that was not confirmed.
    if (!answer)
        RaiseShopError(-16, QStringLiteral("苏宁未确认商品 %1 的库存修改").arg(params.ValueByName(QStringLiteral("productCode"))),
                       reply.ToString(true));
    FQuantity = value;
    FQuantityReady = true;
}

// The factory makes every SKU that the list adds a TSuningGoodsSku; ListGoods casts the result of
// Add to that type and skips the child when the cast fails.
IGoodsSkuListPtr NewSuningSkuList(const IGoodsItemPtr &owner)
{
    return std::make_shared<TBaseGoodsSkuList>(owner, [](const IGoodsSkuListPtr &list) { return std::make_shared<TSuningGoodsSku>(list); });
}

// --- TSuningGoodsItem

IGoodsSkuListPtr TSuningGoodsItem::GetSkus()
{
    if (!FSkuList)
        FSkuList = NewSuningSkuList(SharedAs<IGoodsItem>(*this));
    // Three conditions guard the building: SKUs already there are kept, a product still being
    // filled has no Suning shop yet, and a call that comes back here during the building gets the
    // list as it stands.
    if (FSkuList->GetCount() == 0 && SuningShop() && !FBuildingSku) {
        FBuildingSku = true;
        // Lowers the flag on every way out, also when BuildLineSku raises; otherwise the item
        // would count as being built for good.
        struct TDone {
            bool &flag;
            ~TDone() { flag = false; }
        } done{FBuildingSku};
        BuildLineSku(FSkuList);
    }
    return FSkuList;
}

// Makes the SKU from the line's own data first, then asks the marketplace for the product so that
// the line's name can be split into title and spec. Reads FName and FId directly, because GetName
// would lead back into GetSkus.
void TSuningGoodsItem::BuildLineSku(const IGoodsSkuListPtr &skus)
{
    const IShopItemPtr shop = SuningShop();
    // Made without an owner: the list holds it, yet it is the line's own.
    auto sku = std::make_shared<TSuningGoodsSku>(IGoodsSkuListPtr());
    sku->SetShop(shop);
    sku->SetId(FId);
    // Price and quantity are the line's, marked as known, so GetPrice and GetQuantity on this SKU
    // give what was ordered and not the product's current price and stock.
    sku->KnowPrice(FPrice);
    sku->KnowQuantity(FQuantity);
    // Added before the lookup, so the line has a SKU even when the lookup finds nothing or raises,
    // and a later GetSkus does not ask again.
    skus->Add(sku);
    // Only a name with a space can carry a spec behind the title, and only a line with a product
    // code can be looked up; the others save the call.
    if (!FName.contains(u' ') || FId.isEmpty())
        return;
    try {
        const TJson reply = shop->Rest(QStringLiteral("SuningCustomItemGet"), SunProductParams(FId));
        const TJson *item = reply.ItemByPath(QStringLiteral("snBody.item"));
        if (!item)
            return;
        const QString title = item->ValueByName(QStringLiteral("cmTitle"));
        const QString former = FName;
        // The line takes over the product's code from the reply, while the SKU keeps the code the
        // line came with; the search among the children below needs the latter.
        FId = item->ValueByName(QStringLiteral("productCode"));
        FUserId = item->ValueByName(QStringLiteral("itemCode"));
        FName = title;
        QString skuName;
        // The check also keeps the loop finite, since every text starts with an empty title. With
        // title "衬衫", the name "衬衫 红色 XL" leaves "红色 XL", which becomes two specs.
        if (!title.isEmpty()) {
            skuName = former;
            while (skuName.startsWith(title))
                skuName = skuName.mid(title.size());
            skuName = skuName.trimmed();
        }
        sku->SetName(skuName);
        AddSunSpecs(sku, skuName);
        const TJson &children = (*item)[QStringLiteral("childItem")];
        for (int i = 0; i < children.Count(); ++i) {
            const TJson &child = children[i];
            if (child.ValueByName(QStringLiteral("productCode")) != sku->GetId())
                continue;
            sku->SetOuterId(child.ValueByName(QStringLiteral("itemCode")));
            sku->SetImage(child.ValueByName(QStringLiteral("img1Url")));
            sku->SetBarcode(child.ValueByName(QStringLiteral("externalEanCode")));
            FBarcode = sku->GetBarcode();
            break;
        }
        // The matching child's picture is preferred; a product without children, or a child
        // without a picture, gives the product's own.
        FImage = !sku->GetImage().isEmpty() && children.Count() > 0 ? sku->GetImage() : item->ValueByName(QStringLiteral("img1Url"));
    } catch (const EShopException &e) {
        // When the marketplace knows no such product, the line keeps its name and its plain SKU;
        // other refusals go on to the caller.
        if (e.Code() != TSuningShopItem::NoResult)
            throw;
    }
}

// Reading the name can therefore call the marketplace and can raise, but only while the item has
// no SKU yet.
QString TSuningGoodsItem::GetName() const
{
    const_cast<TSuningGoodsItem *>(this)->GetSkus();
    return FName;
}

// Setting the Suning shop as well is what lets GetSkus build a line SKU for items the list creates
// itself.
IGoodsItemPtr TSuningGoodsList::CreateGoodsItem()
{
    auto item = std::make_shared<TSuningGoodsItem>(GetShop(), QString());
    item->SetSuningShop(GetShop());
    return item;
}

// --- TSuningGoodsService

TSuningGoodsService::TSuningGoodsService(const IShopItemPtr &shop) : TBaseGoodsService(shop)
{
    // Gives the base the factories for items and lists, so that those it creates through them are
    // Suning's types.
    SetGoodsItemClass([](const IShopItemPtr &owner, const QString &id) { return std::make_shared<TSuningGoodsItem>(owner, id); });
    SetGoodsListClass([](const IShopItemPtr &owner) { return std::make_shared<TSuningGoodsList>(owner); });
}

TSuningGoodsService::~TSuningGoodsService() = default;

QString TSuningGoodsService::ListStatusOf(TGoodsStates states)
{
    // On sale is tested first, so a request for both on-sale and valid goods asks for "2" alone.
    if (HasGoodsState(states, TGoodsState::gsOnSale))
        return QStringLiteral("2");
    if (HasGoodsState(states, TGoodsState::gsValid))
        return QStringLiteral("1");
    return QStringLiteral("4");
}

IGoodsListPtr TSuningGoodsService::ListGoods(const QString &, int page, TGoodsStates states, bool, int &total)
{
    // Set first, so that a caller sees 0 and not an old count when the call raises or finds
    // nothing.
    total = 0;
    // Declared outside the try block so that products read before a broken entry can still be
    // returned; it stays null if the failure came earlier.
    std::shared_ptr<TSuningGoodsList> list;
    try {
        TJson params = TJson::Object();
        for (const char *name : {"categoryCode", "brandCode", "startTime", "endTime"})
            params.Add(QString::fromLatin1(name), QString());
        params.Add(QStringLiteral("pageNo"), QString::number(page));
        params.Add(QStringLiteral("pageSize"), QString::number(GetPageSize()));
        params.Add(QStringLiteral("status"), ListStatusOf(states));
        const TJson reply = CallSunGoods(Shop(), QStringLiteral("SuningCustomItemQuery"), params);
        // Taken before the check for products, so a page past the end still reports the total
        // although it returns null.
        total = int(reply.ItemByPath(QStringLiteral("snHead.totalSize")) ? reply.ItemByPath(QStringLiteral("snHead.totalSize"))->AsInt64() : 0);
        const TJson *products = reply.ItemByPath(QStringLiteral("snBody.item"));
        if (!products || products->Count() == 0)
            return nullptr;
        list = std::make_shared<TSuningGoodsList>(Shop());
        for (int i = 0; i < products->Count(); ++i) {
            const TJson &product = (*products)[i];
            auto item = std::make_shared<TSuningGoodsItem>(Shop(), QString());
            item->SetName(product.ValueByName(QStringLiteral("cmTitle")));
            item->SetId(product.ValueByName(QStringLiteral("productCode")));
            const QString itemCode = product.ValueByName(QStringLiteral("itemCode"));
            item->SetUserId(itemCode.isEmpty() ? item->GetId() : itemCode);
            item->SetCategory(product.ValueByName(QStringLiteral("categoryName")));
            item->SetQuality(TGoodsQuality::gqNew);
            item->SetImage(product.ValueByName(QStringLiteral("img1Url")));
            const QString status = product.ValueByName(QStringLiteral("status"));
            if (status == QLatin1String("1"))
                item->SetStates(GoodsStates({TGoodsState::gsValid}));
            else if (status == QLatin1String("2"))
                item->SetStates(GoodsStates({TGoodsState::gsOnSale}));
            else if (status == QLatin1String("3") || status == QLatin1String("4"))
                item->SetStates(0);
            // No Suning shop is set at this point, so this gives an empty list; with the shop set,
            // GetSkus would add a line SKU in front of the real children.
            const IGoodsSkuListPtr skus = item->GetSkus();
            const TJson &children = product[QStringLiteral("childItem")];
            for (int k = 0; k < children.Count(); ++k) {
                const TJson &child = children[k];
                auto sku = std::dynamic_pointer_cast<TSuningGoodsSku>(skus->Add());
                if (!sku)
                    continue;
                sku->SetShop(Shop());
                sku->SetId(child.ValueByName(QStringLiteral("productCode")));
                const QString outer = child.ValueByName(QStringLiteral("itemCode"));
                // A child without an item code takes the product's code only if it is the product
                // itself: under product 100, child 100 gets "100" and child 101 gets none.
                sku->SetOuterId(!outer.isEmpty() ? outer : sku->GetId() == item->GetId() ? item->GetId() : QString());
                sku->SetImage(child.ValueByName(QStringLiteral("img1Url")));
                AddSunSpecs(sku, child.ValueByName(QStringLiteral("productName")));
            }
            // Must follow the loop over the children, for the reason given at GetSkus above. A
            // product without children can get its single SKU later.
            item->SetSuningShop(Shop());
            list->Add(item);
        }
    } catch (const EShopException &e) {
        // No result ends the page like an empty one; any other refusal of the marketplace reaches
        // the caller.
        if (e.Code() != TSuningShopItem::NoResult)
            throw;
    } catch (const std::exception &) {
        // Not the marketplace's refusal (a broken reply): the page ends with what was read.
    }
    return list;
}

// Raises without touching the vector, so an unsupported lookup cannot pass for one that found
// nothing.
void TSuningGoodsService::GetSkusByOuterIds(const QString &, const QString &, std::vector<IGoodsSkuPtr> &)
{
    RaiseShopError(-98, QStringLiteral("苏宁暂时不支持按商家编码查询SKU信息"));
}
