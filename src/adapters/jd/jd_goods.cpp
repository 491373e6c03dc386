/*
 * Reads JD wares and SKUs into the platform's goods model, writes them back to the cache form, and
 * serves them to a shop through a cache. A ware creates its SKU list on demand; each SKU takes its
 * sale attributes from the service, which names them by the definitions of the SKU's category. Two
 * hashes in the service, one by category and one by SKU id, spare repeated requests, and the cache
 * lock guards their lookups. The service nests that lock on one thread, so it has to stay
 * recursive.
 */
#include "adapters/jd/jd_goods.h"

#include "adapters/jd/jd_platform_service.h"
#include "platform/goods/goods_spec.h"
#include "platform/helpers/local_settings.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/session/platform_runtime.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_service.h"
#include "runtime/json.h"

namespace {

// Asks JD for the fields that TJdGoodsSku::FromJson reads. A field newly read there has to be
// listed here too, or GetSkus will load SKUs without it.
const QString SkuFields = QStringLiteral("logo,wareTitle,status,stockNum,categoryId,jdPrice,skuId,skuName,modified,imgTag,"
                                         "saleAttrs,created,skuId,features,barCode,wareId,outerId");

// Takes a price given either as a JSON number or as text.
Currency JdAmount(const TJson &value)
{
    Currency amount;
    if (value.IsNumber())
        return Currency::FromDouble(value.AsFloat());
    Currency::TryParse(value.AsString(), amount);
    return amount;
}

// Strips the prefix as often as it is repeated: "CupCup red" with the prefix "Cup" becomes " red",
// and a text made of nothing but the prefix becomes empty. An empty prefix has to be excluded
// because every text starts with it and the loop would not end.
QString CutRepeatedPrefix(QString text, const QString &prefix)
{
    if (prefix.isEmpty() || prefix.size() > text.size())
        return text;
    while (!prefix.isEmpty() && text.startsWith(prefix))
        text.remove(0, prefix.size());
    return text;
}

// Several JD codes fold into one auditing state, and a code not listed gives an empty state set.
TGoodsStates WareStates(int status)
{
    switch (status) {
    case 1: return GoodsStates({TGoodsState::gsDeleted});
    case 8: return GoodsStates({TGoodsState::gsOnSale});
    case 513: case 514: case 516: case 520: return GoodsStates({TGoodsState::gsAuditing});
    default: return 0;
    }
}

// The way back from WareStates, for the cache file. It is not exact: 514 is read as auditing and
// written as 513, and an empty set is written as 2, which reads back as an empty set. With several
// states set, deleted wins over on sale, and on sale over auditing.
int WareStatus(TGoodsStates states)
{
    if (HasGoodsState(states, TGoodsState::gsDeleted))
        return 1;
    if (HasGoodsState(states, TGoodsState::gsOnSale))
        return 8;
    if (HasGoodsState(states, TGoodsState::gsAuditing))
        return 513;
    return 2;
}

// Gives null when there is no shop or when the shop's goods service is of another class, so
// callers have to test the result.
std::shared_ptr<TJdGoodsService> JdGoodsOf(const IShopItemPtr &shop)
{
    return shop ? std::dynamic_pointer_cast<TJdGoodsService>(shop->GetGoodsService()) : nullptr;
}

// Counts as off when no settings object is present or the entry is missing.
bool UseGoodsCache()
{
    const TLocalSettings *settings = TLocalSettings::Current();
    return settings && settings->BoolByPath(QStringLiteral("Trade.Jd.UseGoodsCache"), false);
}

} // namespace

// ---- SKU ----

void TJdGoodsSku::ApplyProps(const TJdSkuProps &props)
{
    const IGoodsSpecPtr spec = GetSpec();
    for (const TJdSkuProp &prop : props) {
        if (prop.PropType == TJdSkuPropType::sptSale) {
            const auto item = std::dynamic_pointer_cast<TBaseGoodsSpec>(spec->Add());
            item->SetId(QString::number(prop.Id));
            item->SetName(prop.Name);
            item->SetValue(prop.Value);
            item->SetSeqNo(prop.SeqNo);
            for (const auto &[key, value] : prop.Feathers)
                item->GetTags().SetValue(key, value);
        } else if (prop.Name == QLatin1String("logo") && FImage.isEmpty()) {
            // An image already read from the SKU's own JSON takes precedence over the one in the
            // attribute list.
            FImage = prop.Value;
        } else if (prop.Name == QLatin1String("categoryId") && FCategoryId == 0) {
            // Kept, so that the SKU written to the cache file names its category.
            FCategoryId = prop.Value.toLongLong();
        }
    }
    spec->SortBySeqNo();
}

void TJdGoodsSku::SetQuantity(quint32 value)
{
    // The id is checked before the quantity is stored, so a SKU with a bad id keeps its old
    // quantity.
    bool number = false;
    const qint64 id = FId.toLongLong(&number);
    if (!number)
        RaiseShopError(ShopErrorCode::InvalidValue, QStringLiteral("SKU 编号 %1 不是数字").arg(FId));
    TBaseGoodsSku::SetQuantity(value);
    const IShopItemPtr shop = GetShop();
    // Without a shop the new quantity stays local.
    if (!shop)
        return;
    shop->Rest(QStringLiteral("JingdongStockWriteUpdateSkuStock"),
               THttpPairs{HttpPair(QStringLiteral("skuId"), id, true), HttpPair(QStringLiteral("stockNum"), qint64(value), true)});
}

void TJdGoodsSku::FromJson(const TJson &root)
{
    FId = root.ValueByName(QStringLiteral("skuId"));
    FOuterId = root.ValueByName(QStringLiteral("outerId"));
    FBarcode = root.ValueByName(QStringLiteral("barCode"));
    FImage = root.ValueByName(QStringLiteral("logo"));
    const IGoodsItemPtr item = GetGoodsItem();
    // JD's SKU name can begin with the ware title, so the title is cut off to leave the part that
    // tells the SKUs apart. Without a ware the prefix is empty and the name is only trimmed.
    FName = TrimSpaceAndNul(CutRepeatedPrefix(root.ValueByName(QStringLiteral("skuName")), item ? item->GetName() : QString()));
    // A negative stock would wrap to a huge number in the unsigned field, so -3 is stored as 0.
    FQuantity = quint32(std::max<qint64>(0, root.IntByName(QStringLiteral("stockNum"))));
    FCategoryId = root.IntByName(QStringLiteral("categoryId"));
    FPrice = JdAmount(root[QStringLiteral("jdPrice")]);
    FModifiedTime = TDateTime::Parse(root.ValueByName(QStringLiteral("modified")));
    const auto goods = JdGoodsOf(GetShop());
    // Without the JD goods service the plain fields are still set, but no sale attributes are.
    if (!goods)
        return;
    const TJdSkuProps props = goods->PropsOf(root[QStringLiteral("saleAttrs")], FCategoryId, FImage, false);
    ApplyProps(props);
    // Stored under the SKU id so that a later ApplySkuProps for the same SKU finds them and sends
    // no request.
    goods->SetSkuProps(FId, props);
}

void TJdGoodsSku::ToJson(TJson &root) const
{
    root.Set(QStringLiteral("skuId"), FId);
    root.Set(QStringLiteral("outerId"), FOuterId);
    root.Set(QStringLiteral("barCode"), FBarcode);
    root.Set(QStringLiteral("logo"), FImage);
    root.Set(QStringLiteral("skuName"), FName);
    root.Set(QStringLiteral("stockNum"), qint64(FQuantity));
    root.Set(QStringLiteral("categoryId"), FCategoryId);
    root.Set(QStringLiteral("jdPrice"), FPrice.ToDouble());
    // Writes the shape PropsOf reads: the attribute id and the value as first element of
    // "attrValueAlias". The attribute's name is left out because PropsOf takes it from the
    // category definitions. A SKU without a spec gets an empty array.
    TJson attrs = TJson::Array();
    if (FSpec)
        for (int i = 0; i < FSpec->GetCount(); ++i) {
            const IGoodsSpecPtr item = FSpec->GetItems(i);
            TJson attr = TJson::Object();
            attr.Add(QStringLiteral("attrId"), item->GetId().toLongLong());
            TJson alias = TJson::Array();
            alias.Add(TJson(item->GetValue()));
            attr.Add(QStringLiteral("attrValueAlias"), std::move(alias));
            attrs.Add(std::move(attr));
        }
    root.Set(QStringLiteral("saleAttrs"), std::move(attrs));
}

// ---- ware ----

QString TJdGoodsItem::GetName() const
{
    // The handler receives a writable item and may fill in the name before it is returned, hence
    // the const_cast. It is not reset here and runs on each call, so a handler that itself calls
    // GetName would recurse.
    if (FOnValidName)
        FOnValidName(const_cast<TJdGoodsItem &>(*this));
    return FName;
}

// Creates an empty list whose factory makes TJdGoodsSku objects, which the cast in GetSkus relies
// on. Once the list exists, HasSkus is true and GetSkus returns it as it stands, with no request
// to JD.
IGoodsSkuListPtr TJdGoodsItem::EnsureSkuList()
{
    if (!FJdSkus) {
        const IGoodsItemPtr self = SharedAs<IGoodsItem>(*this);
        FJdSkus = std::make_shared<TBaseGoodsSkuList>(
            self, [](const IGoodsSkuListPtr &owner) { return std::make_shared<TJdGoodsSku>(owner); });
    }
    return FJdSkus;
}

IGoodsSkuListPtr TJdGoodsItem::GetSkus()
{
    if (FJdSkus)
        return FJdSkus;
    EnsureSkuList();
    const IShopItemPtr shop = GetShop();
    bool number = false;
    const qint64 wareId = FId.toLongLong(&number);
    // An item that names a SKU stands for that one alone, so the ware's full list is not read. A
    // ware id that is no number cannot be asked for either.
    if (!FSkuId.isEmpty() || !shop || !number)
        return FJdSkus;
    // Taken once before the loop, so SKUs from different pages carry the same cached time.
    const TDateTime now = TDateTime::Now();
    for (int page = 1;; ++page) {
        const TJson reply = shop->Rest(QStringLiteral("JingdongSkuReadSearchSkuList"),
                                       THttpPairs{HttpPair(QStringLiteral("wareId"), wareId, true),
                                                  HttpPair(QStringLiteral("field"), SkuFields, true),
                                                  HttpPair(QStringLiteral("pageSize"), qint64(20), true),
                                                  HttpPair(QStringLiteral("pageNo"), qint64(page), true)});
        const TJson *data = reply.ItemByPath(QStringLiteral("page.data"));
        if (!data)
            break;
        for (int i = 0; i < data->Count(); ++i) {
            const auto sku = std::dynamic_pointer_cast<TJdGoodsSku>(FJdSkus->Add());
            sku->FromJson((*data)[i]);
            sku->SetCachedTime(now);
        }
        // A page holds 20 SKUs, so one with 19 or fewer is the last. With 45 SKUs the pages bring
        // 20, 20 and 5; with 40 a third, empty page ends the loop.
        if (data->Count() <= 19)
            break;
    }
    return FJdSkus;
}

void TJdGoodsItem::FromJson(const TJson &root)
{
    // The base class reads first, so the JD fields below overwrite whatever it set for them.
    TBaseGoodsItem::FromJson(root);
    FId = root.ValueByName(QStringLiteral("wareId"));
    // Has to be set before the SKUs are read further down, because each SKU cuts this title off
    // the front of its own name.
    FName = TrimSpaceAndNul(root.ValueByName(QStringLiteral("title")));
    // The fields cleared here and below are not taken from JD's reply; resetting them keeps values
    // of an earlier read out of a refreshed item. The empty SKU id also lets GetSkus load the full
    // list.
    FShortName.clear();
    FSkuId.clear();
    FSerialNo.clear();
    FDescription = root.ValueByName(QStringLiteral("introduction"));
    FSkuImage = FImage = FThumbUrl = root.ValueByName(QStringLiteral("logo"));
    FStates = WareStates(int(root.IntByName(QStringLiteral("wareStatus"))));
    FMaxDeliveryDelay = 0;
    FGroupPrice = FPayment = Currency();
    FSkuQuantity = FGroupRequireNum = 0;
    FPrice = JdAmount(root[QStringLiteral("jdPrice")]);
    FUserId = root.ValueByName(QStringLiteral("itemNum"));
    // If any link of this chain is missing, the goods type keeps its former value.
    if (const IShopItemPtr shop = GetShop())
        if (const IShopPlatformServicePtr platform = PlatformOfShop(shop))
            if (const IGoodsTypesPtr types = platform->GetGoodsTypes())
                FGoodsType = std::dynamic_pointer_cast<IGoodsType>(types->Find(qint64(1)));
    FQuantity = quint32(std::max<qint64>(0, root.IntByName(QStringLiteral("stockNum"))));
    FCategory = root.ValueByName(QStringLiteral("categoryId"));
    FQuality = TGoodsQuality::gqNew;
    // Divided by 1000 here and multiplied by 1000 in ToJson; the two factors have to stay in step.
    FWeight = root.FloatByName(QStringLiteral("weight")) / 1000.0;
    FPackageSize = TSize3D();
    FPackageSize.Long = root.FloatByName(QStringLiteral("length"));
    FPackageSize.Width = root.FloatByName(QStringLiteral("width"));
    FPackageSize.Height = root.FloatByName(QStringLiteral("height"));
    FVolume = FPackageSize.GetVolume();
    // ToJson writes "skuList", so this branch restores a saved ware. The old list is cleared first
    // so that SKUs are not doubled, and EnsureSkuList is used because GetSkus could ask JD.
    // Without the key an existing list is left alone.
    if (const TJson *skus = root.Find(QStringLiteral("skuList"))) {
        if (FJdSkus)
            FJdSkus->Clear();
        EnsureSkuList();
        for (int i = 0; i < skus->Count(); ++i)
            FJdSkus->Add()->FromJson((*skus)[i]);
    }
}

void TJdGoodsItem::ToJson(TJson &root) const
{
    // A ware whose SKU list was never made writes nothing at all, not even its own fields.
    if (!FJdSkus)
        return;
    TBaseGoodsItem::ToJson(root);
    root.Set(QStringLiteral("wareId"), FId);
    root.Set(QStringLiteral("title"), FName);
    root.Set(QStringLiteral("introduction"), FDescription);
    root.Set(QStringLiteral("logo"), FSkuImage);
    root.Set(QStringLiteral("wareStatus"), WareStatus(FStates));
    root.Set(QStringLiteral("jdPrice"), FPrice.ToDouble());
    root.Set(QStringLiteral("itemNum"), FUserId);
    root.Set(QStringLiteral("stockNum"), qint64(FQuantity));
    root.Set(QStringLiteral("categoryId"), FCategory);
    // The small addend guards the truncation to an integer: a weight of 1005 is held as 1.005,
    // which times 1000 gives 1004.9999999999999 and would be saved as 1004.
    root.Set(QStringLiteral("weight"), qint64(FWeight * 1000.0 + 1e-9));
    root.Set(QStringLiteral("width"), FPackageSize.Width);
    root.Set(QStringLiteral("height"), FPackageSize.Height);
    root.Set(QStringLiteral("length"), FPackageSize.Long);
    TJson skus = TJson::Array();
    for (int i = 0; i < FJdSkus->GetCount(); ++i) {
        TJson sku = TJson::Object();
        FJdSkus->GetItems(i)->ToJson(sku);
        skus.Add(std::move(sku));
    }
    root.Set(QStringLiteral("skuList"), std::move(skus));
}

// Overwrites this object in place, so holders of the pointer see the new values. If the id is no
// number, the shop is gone or the reply has no "ware", the item stays as it was.
void TJdGoodsItem::Refresh()
{
    bool number = false;
    const qint64 wareId = FId.toLongLong(&number);
    const IShopItemPtr shop = GetShop();
    if (!number || !shop)
        return;
    const TJson reply = shop->Rest(QStringLiteral("JingdongWareReadFindWareById"), THttpPairs{HttpPair(QStringLiteral("wareId"), wareId, true)});
    if (const TJson *ware = reply.Find(QStringLiteral("ware")))
        FromJson(*ware);
}

IGoodsItemPtr TJdGoodsList::CreateGoodsItem()
{
    // The id is left empty here; FromJson sets it from "wareId".
    return std::make_shared<TJdGoodsItem>(GetShop(), QString());
}

// ---- service ----

TJdGoodsService::TJdGoodsService(const IShopItemPtr &shop) : TBaseGoodsService(shop)
{
    SetGoodsItemClass([](const IShopItemPtr &owner, const QString &id) { return std::make_shared<TJdGoodsItem>(owner, id); });
    SetGoodsListClass([](const IShopItemPtr &owner) { return std::make_shared<TJdGoodsList>(owner); });
}

TJdGoodsService::~TJdGoodsService()
{
    // The categories go into the file while this class still answers.
    Close();
}

IGoodsListPtr TJdGoodsService::ListGoods(const QString &query, int page, TGoodsStates, bool, int &total)
{
    // Set first so that the early returns below leave the caller a defined total.
    total = 0;
    const IShopItemPtr shop = Shop();
    if (!shop)
        return nullptr;
    TJson params = TJson::Object();
    // The status is fixed to 8, the code WareStates reads as on sale; the requested states are not
    // used.
    params.Add(QStringLiteral("wareStatusValue"), 8);
    params.Add(QStringLiteral("field"),
               QStringLiteral("afterSales,costPrice,weight,jdPrice,shopCategorys,brandName,brandId,adWords,title,packListing,"
                              "promiseId,height,created,shopId,features,length,mobileDesc,barCode,offlineTime,wareId,"
                              "categorySecId,wareStatus,itemNum,logo,wrap,marketPrice,stockNum,transportId,categoryId,width,"
                              "wareLocation,modified,templateId,onlineTime,colType,images,delivery,introduction,props,outerId"));
    params.Add(QStringLiteral("pageNo"), page);
    params.Add(QStringLiteral("pageSize"), GetPageSize());
    // For "goods_name=cup&outer_id=A1" this sets searchKey to "cup", searchField to "[title]" and
    // itemNum to "A1". Only the first '=' separates, so a value may contain more of them, and a
    // piece without one gets an empty value. An empty query is handled apart because split would
    // return one empty piece for it.
    for (const QString &piece : query.isEmpty() ? QStringList() : query.split(u'&')) {
        const qsizetype equals = piece.indexOf(u'=');
        const QString name = equals < 0 ? piece : piece.left(equals);
        const QString value = equals < 0 ? QString() : piece.mid(equals + 1);
        if (name == QLatin1String("goods_name")) {
            params.Set(QStringLiteral("searchKey"), value);
            params.Set(QStringLiteral("searchField"), QStringLiteral("[title]"));
        } else if (name == QLatin1String("outer_id")) {
            params.Set(QStringLiteral("itemNum"), value);
        } else {
            params.Set(name, value);
        }
    }
    const TJson reply = shop->Rest(QStringLiteral("JingdongWareReadSearchWare4Valid"), params);
    const TJson *result = reply.Find(QStringLiteral("page"));
    if (!result)
        return nullptr;
    // Stored before the data is looked at, so a page past the end returns null but still reports
    // JD's total.
    total = int(result->IntByName(QStringLiteral("totalItem")));
    const TJson *data = result->Find(QStringLiteral("data"));
    if (!data || data->IsEmpty())
        return nullptr;
    auto list = std::make_shared<TJdGoodsList>(shop);
    for (int i = 0; i < data->Count(); ++i)
        list->Add()->FromJson((*data)[i]);
    return list;
}

IGoodsItemPtr TJdGoodsService::GetCachedGoods(const QString &wareId)
{
    // Held during the request to JD as well, so a second thread asking for the same ware waits and
    // then finds it in the cache.
    std::lock_guard lock(CacheLock());
    if (IGoodsItemPtr cached = TBaseGoodsService::GetCachedGoods(wareId))
        return cached;
    auto item = std::make_shared<TJdGoodsItem>(Shop(), wareId);
    item->Refresh();
    // The item is cached under the requested id even when Refresh found nothing to read.
    CacheGoods(wareId, item);
    return item;
}

IGoodsSkuPtr TJdGoodsService::FindGoodsSku(const IGoodsItemPtr &item, const QString &skuId)
{
    // ApplySkuProps takes this lock again on the same thread.
    std::lock_guard lock(CacheLock());
    const auto ware = std::dynamic_pointer_cast<TJdGoodsItem>(item);
    if (!ware)
        return TBaseGoodsService::FindGoodsSku(item, skuId);
    // HasSkus is asked first because GetSkus on a ware without a list could load all of its SKUs.
    if (ware->HasSkus())
        if (IGoodsSkuPtr found = ware->GetSkus()->ById(skuId))
            return found;
    // The SKU alone: its list is made without reading the ware's other SKUs from JD.
    const IGoodsSkuListPtr list = ware->EnsureSkuList();
    auto sku = std::make_shared<TJdGoodsSku>(list, skuId);
    list->Add(sku);
    ApplySkuProps(*sku);
    return sku;
}

TJdSkuProps TJdGoodsService::GetCategoryAttrs(qint64 categoryId)
{
    {
        // The lock covers only the lookup and is taken anew for the insert, so this method does
        // not itself hold it during the request. Two threads may therefore both ask JD for a
        // category, and the later answer replaces the earlier one.
        std::lock_guard lock(CacheLock());
        if (const auto found = FCategoryAttrs.constFind(categoryId); found != FCategoryAttrs.constEnd())
            return found.value();
    }
    const IShopItemPtr shop = Shop();
    if (!shop)
        return {};
    const TJson reply = shop->Rest(QStringLiteral("JingdongCategoryReadFindAttrsByCategoryIdUnlimitCate"),
                                   THttpPairs{HttpPair(QStringLiteral("cid"), categoryId, true),
                                              HttpPair(QStringLiteral("attributeType"), qint64(4), true)});
    const TJson *result = reply.Find(QStringLiteral("findattrsbycategoryidunlimitcateResult"));
    // A reply without the result is not stored, so the next call asks again; an empty result is
    // stored.
    if (!result)
        return {};
    TJdSkuProps props;
    for (int i = 0; i < result->Count(); ++i) {
        const TJson &entry = (*result)[i];
        TJdSkuProp prop;
        prop.Id = entry.IntByName(QStringLiteral("id"));
        prop.Name = entry.ValueByName(QStringLiteral("name"));
        prop.SeqNo = int(entry.IntByName(QStringLiteral("orderSort")));
        const TJson &features = entry[QStringLiteral("features")];
        for (int f = 0; f < features.Count(); ++f)
            prop.Feathers.emplace_back(features[f].ValueByName(QStringLiteral("key")), features[f].ValueByName(QStringLiteral("fvalue")));
        prop.PropType = TJdSkuPropType::sptSale;
        props.push_back(std::move(prop));
    }
    std::lock_guard lock(CacheLock());
    FCategoryAttrs.insert(categoryId, props);
    return props;
}

TJdSkuProp TJdGoodsService::FindCategoryProp(qint64 attrId, qint64 categoryId)
{
    // A SKU whose category is not known has no definitions to look up: JD is not asked for category 0.
    for (const TJdSkuProp &prop : categoryId > 0 ? GetCategoryAttrs(categoryId) : TJdSkuProps())
        if (prop.Id == attrId)
            return prop;
    // Keeps the id with an empty name, so PropsOf still passes on the SKU's value for an attribute
    // that has no definition.
    TJdSkuProp missing;
    missing.Id = attrId;
    return missing;
}

// Joins each value in the SKU's JSON with the name and feathers of its category definition, then
// appends the logo and the category, so two sale attributes give four entries. The category
// request happens at most once here if it succeeds, as later entries find it in the hash.
TJdSkuProps TJdGoodsService::PropsOf(const TJson &saleAttrs, qint64 categoryId, const QString &logo, bool withSeqNo)
{
    TJdSkuProps props;
    for (int i = 0; i < saleAttrs.Count(); ++i) {
        const TJson &entry = saleAttrs[i];
        const qint64 id = entry.IntByName(QStringLiteral("attrId"));
        const TJdSkuProp definition = FindCategoryProp(id, categoryId);
        TJdSkuProp prop;
        prop.Id = id;
        prop.Name = definition.Name;
        prop.Feathers = definition.Feathers;
        prop.Value = entry.ValueByPath(QStringLiteral("attrValueAlias[0]"));
        // FetchSkuProps asks for JD's index; TJdGoodsSku::FromJson does not, and its attributes
        // all get 0.
        prop.SeqNo = withSeqNo ? int(entry.IntByName(QStringLiteral("index"))) : 0;
        prop.PropType = TJdSkuPropType::sptSale;
        props.push_back(std::move(prop));
    }
    TJdSkuProp image;
    image.Name = QStringLiteral("logo");
    image.Value = logo;
    // Marked as normal so that ApplyProps does not turn this entry into a spec item.
    image.PropType = TJdSkuPropType::sptNormal;
    props.push_back(image);
    TJdSkuProp category;
    category.Name = QStringLiteral("categoryId");
    category.Value = QString::number(categoryId);
    category.PropType = TJdSkuPropType::sptNormal;
    props.push_back(category);
    return props;
}

TJdSkuProps TJdGoodsService::FetchSkuProps(const QString &skuId)
{
    const IShopItemPtr shop = Shop();
    bool number = false;
    const qint64 id = skuId.toLongLong(&number);
    // An id that is no number gives an empty list without a request.
    if (!shop || !number)
        return {};
    const TJson reply = shop->Rest(QStringLiteral("JingdongSkuReadFindSkuById"),
                                   THttpPairs{HttpPair(QStringLiteral("field"), QStringLiteral("logo,saleAttrs,categoryId"), true),
                                              HttpPair(QStringLiteral("skuId"), id, true)});
    const TJson *sku = reply.Find(QStringLiteral("sku"));
    if (!sku)
        return {};
    return PropsOf((*sku)[QStringLiteral("saleAttrs")], sku->IntByName(QStringLiteral("categoryId")),
                   sku->ValueByName(QStringLiteral("logo")), true);
}

void TJdGoodsService::ApplySkuProps(TJdGoodsSku &sku)
{
    TJdSkuProps props;
    // Kept apart from the list itself because an empty list is a valid cached answer: a SKU for
    // which JD returned nothing is not asked for again until the cache is cleared.
    bool found = false;
    {
        std::lock_guard lock(CacheLock());
        if (const auto at = FSkuAttrs.constFind(sku.GetId()); at != FSkuAttrs.constEnd()) {
            props = at.value();
            found = true;
        }
    }
    if (found) {
        // A SKU that already has a cached time keeps it.
        if (sku.GetCachedTime().IsZero())
            sku.SetCachedTime(TDateTime::Now());
    } else {
        sku.SetCachedTime(TDateTime::Now());
        props = FetchSkuProps(sku.GetId());
        SetSkuProps(sku.GetId(), props);
    }
    sku.ApplyProps(props);
}

void TJdGoodsService::SetSkuProps(const QString &skuId, const TJdSkuProps &props)
{
    std::lock_guard lock(CacheLock());
    FSkuAttrs.insert(skuId, props);
}

void TJdGoodsService::ClearGoodsCache()
{
    TBaseGoodsService::ClearGoodsCache();
    // Only the SKU attributes go; the category definitions stay and need not be read from JD
    // again.
    FSkuAttrs.clear();
}

// Writes the definitions as an object keyed by category id in text form, each holding an array of
// attributes. SeqNo is not written; PropsOf takes only the name and feathers from a definition.
void TJdGoodsService::SaveCacheExtras(TJson &root)
{
    TJson categories = TJson::Object();
    for (auto it = FCategoryAttrs.cbegin(); it != FCategoryAttrs.cend(); ++it) {
        TJson list = TJson::Array();
        for (const TJdSkuProp &prop : it.value()) {
            TJson entry = TJson::Object();
            entry.Add(QStringLiteral("id"), prop.Id);
            entry.Add(QStringLiteral("name"), prop.Name);
            entry.Add(QStringLiteral("value"), prop.Value);
            entry.Add(QStringLiteral("type"), int(prop.PropType));
            TJson feathers = TJson::Object();
            for (const auto &[key, value] : prop.Feathers)
                feathers.Add(key, value);
            entry.Add(QStringLiteral("feathers"), std::move(feathers));
            list.Add(std::move(entry));
        }
        categories.Add(QString::number(it.key()), std::move(list));
    }
    root.Set(QStringLiteral("categories"), std::move(categories));
}

void TJdGoodsService::LoadCacheExtras(const TJson &root)
{
    const TJson &categories = root[QStringLiteral("categories")];
    for (int c = 0; c < categories.Count(); ++c) {
        TJdSkuProps props;
        const TJson &list = categories[c];
        for (int i = 0; i < list.Count(); ++i) {
            TJdSkuProp prop;
            prop.Id = list[i].IntByName(QStringLiteral("id"));
            prop.Name = list[i].ValueByName(QStringLiteral("name"));
            prop.Value = list[i].ValueByName(QStringLiteral("value"));
            // The range matches the four enum values, so a stored 7 becomes sptOther and not a
            // value outside the enum.
            prop.PropType = TJdSkuPropType(std::clamp<qint64>(list[i].IntByName(QStringLiteral("type")), 0, 3));
            const TJson &feathers = list[i][QStringLiteral("feathers")];
            for (int f = 0; f < feathers.Count(); ++f)
                prop.Feathers.emplace_back(feathers.NameAt(f), feathers[f].AsString());
            props.push_back(std::move(prop));
        }
        // Turns the text key back into the number used for lookups. An entry already held for that
        // category is replaced, and other categories remain.
        FCategoryAttrs.insert(categories.NameAt(c).toLongLong(), props);
    }
}

void TJdGoodsService::RaiseDirty()
{
    // Without a shop there is nothing to name in the signal, so none is sent.
    if (const IShopItemPtr shop = Shop())
        TPlatformRuntime::Current().Signal(QStringLiteral("Shop.Goods.Cache.Dirty"), ShopSignalParams(shop, QStringLiteral("Jop")));
}

bool TJdGoodsService::IsCacheDirty()
{
    // With the setting off the answer is given at once and JD is not asked.
    if (!UseGoodsCache()) {
        RaiseDirty();
        return true;
    }
    const IShopItemPtr shop = Shop();
    if (!shop)
        return false;
    THttpPair size;
    // One SKU per page is enough, since only the presence of a change matters, not its content.
    size.SetPair(QStringLiteral("page_size"), qint64(1), true);
    const TJson reply = shop->Rest(QStringLiteral("JingdongSkuReadSearchSkuList"),
                                   THttpPairs{HttpPair(QStringLiteral("startModifiedTime"), LastCacheRefreshTime(), true),
                                              HttpPair(QStringLiteral("endModifiedTime"), TDateTime::Now(), true), size,
                                              HttpPair(QStringLiteral("pageNo"), qint64(1), true)});
    const TJson *data = reply.ItemByPath(QStringLiteral("page.data"));
    // A reply without data counts as unchanged, so the cache stays in use.
    if (data && data->Count() > 0) {
        RaiseDirty();
        return true;
    }
    return false;
}

IGoodsServicePtr NewJdGoodsService(const IShopItemPtr &shop)
{
    return std::make_shared<TJdGoodsService>(shop);
}
