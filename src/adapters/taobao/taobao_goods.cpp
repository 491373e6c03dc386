#include "adapters/taobao/taobao_goods.h"

#include "adapters/taobao/taobao_json.h"
#include "adapters/taobao/taobao_order_service.h"
#include "platform/goods/goods_spec.h"
#include "platform/http_pair.h"
#include "platform/platform_helpers.h"
#include "platform/shop_exception.h"
#include "platform/shop_item.h"
#include "runtime/currency.h"
#include "runtime/date_time.h"
#include "runtime/json.h"
#include "runtime/log.h"

namespace {

using TaobaoJson::Gateway;
using TaobaoJson::Money;
using TaobaoJson::Text;

TJson CallShop(const IShopItemPtr &shop, const QString &method, const THttpPairs &params)
{
    if (!shop)
        RaiseShopError(-1, QStringLiteral("商品所属店铺已不存在"));
    return shop->Rest(method, params, Gateway);
}

// Full-width letters, digits and signs as their half-width forms, the ideographic space as a space.
QString HalfWidth(QStringView text)
{
    QString result = text.toString();
    for (QChar &c : result) {
        if (c.unicode() == 0x3000)
            c = u' ';
        else if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E)
            c = QChar(c.unicode() - 0xFEE0);
    }
    return result;
}

} // namespace

namespace {

// BuildSkuSpecName's work: the properties as the children of specs, and the name.
QString BuildSpecName(IGoodsSpec &specs, const QStringList *aliases, const QString &properties, QChar nameSeparator,
                      QChar propertySeparator)
{
    {
        QString text = properties;
        text.replace(QChar(0x00A0), u' ');
        QString colour, size, rest;
        bool haveColour = false;
        // The pieces are read in place: a line's properties are cut into a handful of short texts each time.
        const QStringView all(text);
        for (qsizetype from = 0; from <= all.size();) {
            qsizetype to = all.indexOf(propertySeparator, from);
            if (to < 0)
                to = all.size();
            const QStringView property = all.mid(from, to - from);
            from = to + 1;
            if (property.isEmpty())
                continue;
            const IGoodsSpecPtr spec = specs.Add();
            // The first two pieces and the last two, as split(nameSeparator) would give them.
            const qsizetype first = property.indexOf(nameSeparator);
            const qsizetype last = property.lastIndexOf(nameSeparator);
            const qsizetype pieces = first < 0 ? 1 : property.count(nameSeparator) + 1;
            QStringView name, valueView = last < 0 ? property : property.mid(last + 1);
            if (pieces >= 2) {
                const qsizetype beforeLast = last > 0 ? property.lastIndexOf(nameSeparator, last - 1) : -1;
                name = property.mid(beforeLast + 1, last - beforeLast - 1);
            }
            QString value;
            bool aliased = false;
            if (aliases && pieces > 2) {
                const qsizetype second = property.indexOf(nameSeparator, first + 1);
                const QString prefix = property.left(second + 1).toString();
                for (const QString &alias : *aliases) {
                    if (!alias.startsWith(prefix))
                        continue;
                    value = alias;
                    while (value.startsWith(prefix))
                        value.remove(0, prefix.size());
                    aliased = true;
                    break;
                }
            }
            value = HalfWidth(aliased ? QStringView(value) : valueView);
            const QString nameText = name.toString();
            spec->SetName(nameText);
            spec->SetValue(value);
            if (!haveColour && name.contains(QStringLiteral("颜色"))) {
                colour = value;
                haveColour = true;
            } else if (size.isEmpty() && (name == QStringLiteral("尺码") || name == QStringLiteral("尺寸"))) {
                size = value;
            } else {
                rest += value + u' ';
            }
        }
        QString result;
        if (!colour.isEmpty())
            result += colour + u' ';
        if (!size.isEmpty())
            result += size + u' ';
        return (result + rest).trimmed();
    }
}

void LogSpecError(const IGoodsSku &sku)
{
    TLog::Error(QStringLiteral("淘宝商品"), QStringLiteral("%1(%2) 的销售属性解析错误").arg(sku.GetId(), sku.GetName()));
}

} // namespace

QString BuildSkuSpecName(TBaseGoodsSku &sku, const QStringList *aliases, const QString &properties, QChar nameSeparator,
                         QChar propertySeparator)
{
    try {
        return BuildSpecName(*sku.GetSpec(), aliases, properties, nameSeparator, propertySeparator);
    } catch (...) {
        LogSpecError(sku);
        throw;
    }
}

IGoodsSpecPtr TTaobaoGoodsSku::GetSpec()
{
    const IGoodsSpecPtr spec = TBaseGoodsSku::GetSpec();
    if (FSpecPending) {
        FSpecPending = false;
        BuildSpecName(*spec, FPendingAliased ? &FPendingAliases : nullptr, FPendingProperties, u':', u';');
        FPendingProperties.clear();
        FPendingAliases.clear();
    }
    return spec;
}

void TTaobaoGoodsSku::SetPendingSpec(const QString &properties, const QStringList *aliases)
{
    FPendingProperties = properties;
    FPendingAliased = aliases != nullptr;
    FPendingAliases = aliases ? *aliases : QStringList();
    FSpecPending = true;
}

void TTaobaoGoodsSku::SetQuantity(quint32 value)
{
    const IGoodsItemPtr item = GetGoodsItem();
    const IShopItemPtr shop = item ? item->GetShop() : nullptr;
    const TJson rules = CallShop(shop, QStringLiteral("TaobaoItemPromotionRuleGet"), {Text("itemId", item->GetId())});
    if (rules.BoolByName(QStringLiteral("effec"))) {
        const TJson *list = rules.Find(QStringLiteral("rules"));
        if (!list)
            RaiseShopError(-99, QStringLiteral("商品有已生效营销活动规则，不能修改商品库存"));
        const TJson *entries = list;
        if (list->IsObject() && list->Count() > 0)
            entries = &(*list)[0];
        const TDateTime now = TDateTime::Now();
        for (int i = 0; entries->IsArray() && i < entries->Count(); ++i) {
            const TJson &rule = (*entries)[i];
            const QString type = rule.ValueByName(QStringLiteral("type"));
            if (!(TDateTime::Parse(rule.ValueByName(QStringLiteral("startTime"))) > now)
                && TDateTime::Parse(rule.ValueByName(QStringLiteral("endTime"))) > now
                && (type == QStringLiteral("库存减少锁定规则") || type == QStringLiteral("库存禁止修改规则")))
                RaiseShopError(-3, QStringLiteral("不能修改商品 %1 库存:%2").arg(item->GetName(), rule.ValueByName(QStringLiteral("message"))),
                               rules.ToString());
        }
    }
    CallShop(shop, QStringLiteral("TaobaoItemQuantityUpdate"),
             {Text("numIid", item->GetId(), true), Text("skuId", GetId(), true), HttpPair("quantity", qint64(value)),
              HttpPair("type", 1)});
    // Only now: a push the marketplace refused must not leave a quantity it never took.
    TBaseGoodsSku::SetQuantity(value);
}

void TTaobaoGoodsSku::Refresh()
{
    const IGoodsItemPtr item = GetGoodsItem();
    CallShop(item ? item->GetShop() : nullptr, QStringLiteral("TaobaoItemSkuGet"),
             {HttpPair("skuId", GetId(), true), Text("fields", QStringLiteral("properties_name"), true)});
}

IGoodsSkuListPtr TTaobaoGoodsItem::GetSkus()
{
    if (!FTaobaoSkus)
        FTaobaoSkus = std::make_shared<TBaseGoodsSkuList>(
            std::dynamic_pointer_cast<IGoodsItem>(weak_from_this().lock()),
            [](const IGoodsSkuListPtr &owner) { return std::make_shared<TTaobaoGoodsSku>(owner); });
    return FTaobaoSkus;
}

void TTaobaoGoodsItem::Refresh()
{
    const TJson reply = CallShop(GetShop(), QStringLiteral("TaobaoItemSellerGet"),
                                 {HttpPair("numIid", GetId()),
                                  Text("fields", QStringLiteral("title,pic_url,num,num_iid,price,sku,outer_id,barcode,item_weight,"
                                                                "prop_img,item_size,status,property_alias,props_name"),
                                       true)});
    const TJson *item = reply.Find(QStringLiteral("item"));
    if (!item)
        item = reply.ItemByPath(QStringLiteral("item_seller_get_response.item"));
    if (item)
        FromJson(*item);
}

void TTaobaoGoodsItem::FromJson(const TJson &root)
{
    TJson json = root;
    CamelCaseJsonNames(json);
    FromCamelJson(json);
}

void TTaobaoGoodsItem::FromCamelJson(const TJson &json)
{
    using TaobaoJson::CamelText;
    auto either = [](const QString &first, auto second) { return first.isEmpty() ? second() : first; };

    SetId(CamelText<"num_iid">(json));
    SetName(CamelText<"title">(json));
    SetSerialNo(CamelText<"oid">(json));
    SetStatus(TTaobaoOrderService::OrderStatus(CamelText<"status">(json)));
    SetImage(either(CamelText<"pic_path">(json), [&json] { return CamelText<"pic_url">(json); }));
    TRefundStatus refund = GetRefundStatus();
    SetRefundStep(TTaobaoOrderService::RefundStatus(CamelText<"refund_status">(json), refund));
    SetRefundStatus(refund);
    SetUserId(either(CamelText<"outer_iid">(json), [&json] { return CamelText<"outer_id">(json); }));
    SetSn(GetUserId());
    SetPrice(Money(json, QStringLiteral("price")));
    SetQuantity(quint32(json.IntByName(QStringLiteral("num"))));
    SetPackageId(CamelText<"item_meal_id">(json));
    SetPackageName(CamelText<"item_meal_name">(json));
    Currency payment = Money(json, QStringLiteral("divideOrderFee"));
    if (payment == Currency())
        payment = Money(json, QStringLiteral("payment"));
    SetPayment(payment);
    SetLogisticsNo(CamelText<"invoice_no">(json));
    SetLatestCollectTime(TaobaoJson::Time(json, QStringLiteral("promiseCollectTime")));
    SetRefundId(CamelText<"refund_id">(json));
    SetWarehouse(CamelText<"store_code">(json));
    SetCategory(CamelText<"cid">(json));
    // The brand is the value of property 20000; the pieces are looked at in place, only that one is cut out.
    QString brand;
    const QString props = json.ValueByName(QStringLiteral("propsName"));
    for (const QStringView piece : QStringView(props).tokenize(u';'))
        if (piece.startsWith(u"20000:")) {
            brand = piece.toString().section(u':', 1, 1);
            break;
        }
    SetBrandId(brand);

    const IGoodsSkuListPtr skus = GetSkus();
    skus->Clear();
    QStringList aliases;
    const bool hasAliases = json.Contains(QStringLiteral("propertyAlias"));
    if (hasAliases)
        aliases = json.ValueByName(QStringLiteral("propertyAlias")).split(u';');
    const TJson *images = json.ItemByPath(QStringLiteral("propImgs.propImgList"));

    if (const TJson *list = json.ItemByPath(QStringLiteral("skus.skuList"))) {
        for (int i = 0; i < list->Count(); ++i) {
            const TJson &entry = (*list)[i];
            auto sku = std::dynamic_pointer_cast<TTaobaoGoodsSku>(skus->Add());
            sku->SetId(entry.ValueByName(QStringLiteral("skuId")));
            if (GetId().isEmpty())
                SetId(entry.ValueByName(QStringLiteral("numIid")));
            sku->SetName(BuildSkuSpecName(*sku, hasAliases ? &aliases : nullptr, entry.ValueByName(QStringLiteral("propertiesName"))));
            sku->TBaseGoodsSku::SetQuantity(quint32(entry.IntByName(QStringLiteral("quantity"))));
            sku->SetPrice(Money(entry, QStringLiteral("price")));
            sku->SetOuterId(entry.ValueByName(QStringLiteral("outerId")));
            sku->SetBarcode(entry.ValueByName(QStringLiteral("barcode")));
            QString image = entry.ValueByName(QStringLiteral("picUrl"));
            const QString properties = entry.ValueByName(QStringLiteral("properties"));
            for (int k = 0; images && k < images->Count(); ++k)
                if (properties.contains((*images)[k].ValueByName(QStringLiteral("properties")))) {
                    image = (*images)[k].ValueByName(QStringLiteral("url"));
                    break;
                }
            sku->SetImage(image);
        }
        return;
    }

    // An order line: its one SKU, whose specs are the line's. The line's own are built here (the store
    // writes them); the SKU builds its copy from the same text only when someone reads it.
    SetSkuId(CamelText<"sku_id">(json));
    auto sku = std::dynamic_pointer_cast<TTaobaoGoodsSku>(skus->Add());
    sku->SetId(GetSkuId());
    const QString properties = CamelText<"sku_properties_name">(json);
    const IGoodsSpecPtr spec = GetSpec();
    spec->Clear();
    try {
        sku->SetName(BuildSpecName(*spec, hasAliases ? &aliases : nullptr, properties, u':', u';'));
    } catch (...) {
        LogSpecError(*sku);
        throw;
    }
    sku->SetPendingSpec(properties, hasAliases ? &aliases : nullptr);
    sku->SetOuterId(CamelText<"outer_sku_id">(json));
    sku->SetStoreCode(GetWarehouse());
    sku->SetPrice(GetPrice());
    sku->TBaseGoodsSku::SetQuantity(GetQuantity());
    if (const TJson *attrs = json.Find(QStringLiteral("orderAttrs"))) {
        TJson parsed = attrs->IsString() ? TJson::Parse(attrs->AsString()) : *attrs;
        for (int i = 0; parsed.IsObject() && i < parsed.Count(); ++i)
            GetTags().Add(parsed.NameAt(i) + u'=' + parsed[i].AsString());
    }
}

IGoodsItemPtr TTaobaoGoodsList::CreateGoodsItem()
{
    return std::make_shared<TTaobaoGoodsItem>(GetShop(), QString());
}

TTaobaoGoodsService::TTaobaoGoodsService(const IShopItemPtr &shop) : TBaseGoodsService(shop)
{
    SetGoodsItemClass([](const IShopItemPtr &owner, const QString &id) { return std::make_shared<TTaobaoGoodsItem>(owner, id); });
    SetGoodsListClass([](const IShopItemPtr &owner) { return std::make_shared<TTaobaoGoodsList>(owner); });
}

IGoodsListPtr TTaobaoGoodsService::ListGoods(const QString &query, int page, TGoodsStates states, bool refresh, int &)
{
    QString method = QStringLiteral("TaobaoItemsOnsaleGet");
    THttpPairs params;
    for (const QString &piece : query.isEmpty() ? QStringList() : query.split(u'&')) {
        const QString name = piece.section(u'=', 0, 0);
        const QString value = piece.section(u'=', 1);
        if (name == QLatin1String("goods_name")) {
            params.push_back(Text("q", value, true));
        } else if (name == QLatin1String("outer_id")) {
            method = QStringLiteral("TaobaoItemsCustomGet");
            params.push_back(Text("outerId", value, true));
        } else {
            params.push_back(Text(name, value, true));
        }
    }
    const bool custom = method == QLatin1String("TaobaoItemsCustomGet");
    params.push_back(Text("fields",
                          custom ? QStringLiteral("num_iid,title,skus,item_weight,item_size,num,price,pic_url,outer_id,"
                                                  "property_alias,prop_img,approve_status")
                                 : QStringLiteral("num_iid,title,skus,item_weight,item_size,num,price,pic_url,outer_id,"
                                                  "property_alias,prop_img,property_alias"),
                          true));
    if (!custom) {
        params.push_back(HttpPair("pageNo", page));
        params.push_back(HttpPair("pageSize", GetPageSize()));
    }
    const TJson reply = CallShop(Shop(), method, params);
    const TJson *list = reply.ItemByPath(custom ? QStringLiteral("items.item") : QStringLiteral("items.items"));
    if (!list)
        list = reply.ItemByPath(QStringLiteral("items.itemList"));
    if (!list || list->Count() == 0)
        return nullptr;
    const IGoodsListPtr result = CreateGoodsList();
    for (int i = 0; i < list->Count(); ++i) {
        const TJson &entry = (*list)[i];
        const QString status = entry.ValueByName(QStringLiteral("approveStatus"),
                                                 entry.ValueByName(QStringLiteral("approve_status"), QStringLiteral("onsale")));
        if ((status == QLatin1String("onsale") && !HasGoodsState(states, TGoodsState::gsOnSale))
            || (status == QLatin1String("instock") && !HasGoodsState(states, TGoodsState::gsOnSKU)))
            continue;
        auto item = std::make_shared<TTaobaoGoodsItem>(Shop(), entry.ValueByName(QStringLiteral("numIid")));
        result->Add(item);
        item->FromJson(entry);
        if (refresh)
            item->Refresh();
    }
    return result;
}

IGoodsItemPtr TTaobaoGoodsService::GetCachedGoods(const QString &itemId)
{
    if (IGoodsItemPtr cached = TBaseGoodsService::GetCachedGoods(itemId))
        return cached;
    auto item = std::make_shared<TTaobaoGoodsItem>(Shop(), itemId);
    item->Refresh();
    return item;
}
