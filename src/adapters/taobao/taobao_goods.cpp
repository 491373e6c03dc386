/*
 * Turns Taobao's item and order-line JSON into platform goods, lists a shop's goods and pushes
 * stock changes back. One parser, FromCamelJson, serves both shapes: a body with a skuList gives
 * one SKU per entry, a body without one is read as an order line with a single SKU. Names and
 * specs come from the property text through ReadSpecPieces, whose result is shared per thread for
 * plain texts. An order line's SKU keeps its property text unread until GetSpec is called.
 * Requests go through CallShop.
 */
#include "adapters/taobao/taobao_goods.h"

#include "adapters/taobao/taobao_json.h"
#include "adapters/taobao/taobao_order_service.h"
#include "platform/goods/goods_spec.h"
#include "platform/model/http_pair.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item.h"
#include "runtime/currency.h"
#include "runtime/date_time.h"
#include "runtime/json.h"
#include "runtime/log.h"

#include <QHash>

#include <typeinfo>
#include <utility>
#include <vector>

namespace {

using TaobaoJson::Gateway;
using TaobaoJson::Money;
using TaobaoJson::Text;

// Callers may pass a null shop, since an item's GetShop can give none; it becomes a shop error
// here, before any request is made.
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
        // U+FF01 to U+FF5E repeat the signs 0x21 to 0x7E at a fixed distance of 0xFEE0, so U+FF21
        // becomes 0x41, the letter A. The ideographic space lies outside that run and needs a case
        // of its own.
        if (c.unicode() == 0x3000)
            c = u' ';
        else if (c.unicode() >= 0xFF01 && c.unicode() <= 0xFF5E)
            c = QChar(c.unicode() - 0xFEE0);
    }
    return result;
}

} // namespace

namespace {

// What BuildSkuSpecName reads of a property text: each property's name and value, and the SKU's name.
struct TSpecPieces {
    // In the order of the text, repeats included. The value is the alias where one matched, and is
    // already half-width.
    std::vector<std::pair<QString, QString>> properties;
    QString name;
    // The properties as children to give a spec at once, for the pieces that are kept.
    std::shared_ptr<const TGoodsSpecChildren> children;
};

// The last part of a property is its value and the one before it its name.
// "1627:28320:颜色:红;20509:28314:尺码:M" gives the pairs 颜色/红 and 尺码/M and the name "红 M". aliases may
// be null; children stays unset, and SharedSpecPieces fills it for the pieces it keeps.
TSpecPieces ReadSpecPieces(const QString &properties, const QStringList *aliases, QChar nameSeparator,
                           QChar propertySeparator)
{
    TSpecPieces pieces;
    QString text = properties;
    // Must come before the view below is taken: the views point into this text, so it may not
    // change once the loop runs. It makes texts that differ only in the kind of space give the
    // same values.
    text.replace(QChar(0x00A0), u' ');
    QString colour, size, rest;
    bool haveColour = false;
    // The pieces are read in place: a line's properties are cut into a handful of short texts each time.
    const QStringView all(text);
    // An empty text runs the loop once, meets an empty piece and ends. The same happens after a
    // trailing separator, so "a:b;" gives one property.
    for (qsizetype from = 0; from <= all.size();) {
        qsizetype to = all.indexOf(propertySeparator, from);
        if (to < 0)
            to = all.size();
        const QStringView property = all.mid(from, to - from);
        from = to + 1;
        if (property.isEmpty())
            continue;
        // The first two pieces and the last two, as split(nameSeparator) would give them.
        const qsizetype first = property.indexOf(nameSeparator);
        // Without a separator both positions are -1: count is 1, the whole piece becomes the value
        // and the name stays empty.
        const qsizetype last = property.lastIndexOf(nameSeparator);
        const qsizetype count = first < 0 ? 1 : property.count(nameSeparator) + 1;
        QStringView name, valueView = last < 0 ? property : property.mid(last + 1);
        if (count >= 2) {
            // With last at 0 there is nothing in front to search, and a start of -1 would make Qt
            // search from the end of the text. In "1627:28320:颜色:红" beforeLast is 10 and last is
            // 13, so the name is the two characters from 11 on.
            const qsizetype beforeLast = last > 0 ? property.lastIndexOf(nameSeparator, last - 1) : -1;
            name = property.mid(beforeLast + 1, last - beforeLast - 1);
        }
        QString value;
        bool aliased = false;
        // An alias is found by property id and value id together with the separator after them:
        // "1627:28320:" cannot match an alias of value 283201. A property of only two parts
        // carries no ids and keeps its own value.
        if (aliases && count > 2) {
            const qsizetype second = property.indexOf(nameSeparator, first + 1);
            const QString prefix = property.left(second + 1).toString();
            for (const QString &alias : *aliases) {
                if (!alias.startsWith(prefix))
                    continue;
                value = alias;
                // An alias may repeat the ids, as in "1627:28320:1627:28320:酒红", which ends as
                // "酒红". The prefix is never empty, so each round shortens the value and the loop
                // ends.
                while (value.startsWith(prefix))
                    value.remove(0, prefix.size());
                // A flag of its own, because an alias can be empty after the prefix is cut and
                // must still replace the text's value.
                aliased = true;
                break;
            }
        }
        value = HalfWidth(aliased ? QStringView(value) : valueView);
        pieces.properties.emplace_back(name.toString(), value);
        // Only the first property whose name contains 颜色 is the colour, even when its value is
        // empty; a later one goes to the rest.
        if (!haveColour && name.contains(QStringLiteral("颜色"))) {
            colour = value;
            haveColour = true;
        } else if (size.isEmpty() && (name == QStringLiteral("尺码") || name == QStringLiteral("尺寸"))) {
            // The size needs the exact name 尺码 or 尺寸. An empty size leaves the place open for the
            // next property of such a name.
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
    // Each part brings its own trailing space, hence the trim. "尺码:M;材质:棉;颜色:红" becomes "红 M 棉",
    // whatever order the text had.
    pieces.name = (result + rest).trimmed();
    return pieces;
}

// The pieces of a property text without aliases in Taobao's own separators, read once per text and
// thread: the lines of a download name the same few hundred SKUs over and over.
const TSpecPieces &SharedSpecPieces(const QString &properties)
{
    // One table per thread needs no lock. The returned reference points into it and lasts only
    // until the next call on the same thread, which may insert or clear.
    thread_local QHash<QString, TSpecPieces> read;
    const auto found = read.constFind(properties);
    if (found != read.constEnd())
        return *found;
    // Emptied whole to bound the memory, and before the new text is inserted, so the entry whose
    // reference is returned is still there.
    if (read.size() >= 4096)
        read.clear();
    TSpecPieces pieces = ReadSpecPieces(properties, nullptr, u':', u';');
    // Built once per text and handed on as a shared pointer. The pairs stay in the pieces as well,
    // because the one-by-one way in BuildSpecName reads them.
    pieces.children = std::make_shared<const TGoodsSpecChildren>(pieces.properties);
    return *read.insert(properties, std::move(pieces));
}

// BuildSkuSpecName's work: the properties as the children of specs, and the name.
QString BuildSpecName(IGoodsSpec &specs, const QStringList *aliases, const QString &properties, QChar nameSeparator,
                      QChar propertySeparator)
{
    // Adds one child per pair and never clears, so a caller who wants only these properties must
    // empty the spec first.
    auto build = [&specs](const TSpecPieces &pieces) {
        for (const auto &[name, value] : pieces.properties) {
            const IGoodsSpecPtr spec = specs.Add();
            spec->SetName(name);
            spec->SetValue(value);
        }
        return pieces.name;
    };
    // The shared table is keyed by the property text alone. With aliases or other separators the
    // same text gives another result, so such a reading must stay out of it.
    if (aliases || nameSeparator != u':' || propertySeparator != u';')
        return build(ReadSpecPieces(properties, aliases, nameSeparator, propertySeparator));
    const TSpecPieces &pieces = SharedSpecPieces(properties);
    // A spec of the model's own class (not a class made from it, whose children might write themselves
    // otherwise) without children takes them all at once.
    if (auto *node = typeid(specs) == typeid(TBaseGoodsSpec) ? ClassCast<TBaseGoodsSpec>(&specs) : nullptr;
        node && node->GetCount() == 0) {
        node->SetChildren(pieces.children);
        return pieces.name;
    }
    // Reached by a derived spec class and by a spec that already has children; the pairs are then
    // added behind those.
    return build(pieces);
}

void LogSpecError(const IGoodsSku &sku)
{
    TLog::Error(QStringLiteral("淘宝商品"), QStringLiteral("%1(%2) 的销售属性解析错误").arg(sku.GetId(), sku.GetName()));
}

} // namespace

// Returns the name without setting it; the caller passes it to SetName. Properties are added to
// those the SKU's spec already holds, so a second call on one SKU lists them twice.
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

// The first call after SetPendingSpec writes to the SKU, so it needs the same exclusive access as
// a setter; later calls only return the spec.
IGoodsSpecPtr TTaobaoGoodsSku::GetSpec()
{
    const IGoodsSpecPtr spec = TBaseGoodsSku::GetSpec();
    if (FSpecPending) {
        // Dropped before the build, so a text that raises is not tried again at the next read and
        // a nested call finds nothing to do.
        FSpecPending = false;
        BuildSpecName(*spec, FPendingAliased ? &FPendingAliases : nullptr, FPendingProperties, u':', u';');
        FPendingProperties.clear();
        FPendingAliases.clear();
    }
    return spec;
}

// Only stores the text; nothing is parsed and no error can come from its content yet. It suits a
// SKU whose spec is still empty, because the later build adds to what is there. A second call
// before the first read replaces the first text.
void TTaobaoGoodsSku::SetPendingSpec(const QString &properties, const QStringList *aliases)
{
    FPendingProperties = properties;
    // Null and an empty list are kept apart: null lets the build use the shared table, while a
    // list, even an empty one, has the text read afresh. The list itself is copied because the
    // caller's is a local.
    FPendingAliased = aliases != nullptr;
    FPendingAliases = aliases ? *aliases : QStringList();
    FSpecPending = true;
}

// Makes two remote calls. Code that fills a SKU from downloaded data must call
// TBaseGoodsSku::SetQuantity instead, as FromCamelJson does.
void TTaobaoGoodsSku::SetQuantity(quint32 value)
{
    const IGoodsItemPtr item = GetGoodsItem();
    const IShopItemPtr shop = item ? item->GetShop() : nullptr;
    const TJson rules = CallShop(shop, QStringLiteral("TaobaoItemPromotionRuleGet"), {Text("itemId", item->GetId())});
    if (rules.BoolByName(QStringLiteral("effec"))) {
        // Rules in effect without a list of them refuse the change altogether, since nothing tells
        // which of them would forbid it.
        const TJson *list = rules.Find(QStringLiteral("rules"));
        if (!list)
            RaiseShopError(-99, QStringLiteral("商品有已生效营销活动规则，不能修改商品库存"));
        // The list comes as an array or as an object around it; of an object the first member is
        // taken, whatever its name. Anything that is no array by then is not checked further.
        const TJson *entries = list;
        if (list->IsObject() && list->Count() > 0)
            entries = &(*list)[0];
        // Read once, so that all rules are judged at the same moment.
        const TDateTime now = TDateTime::Now();
        for (int i = 0; entries->IsArray() && i < entries->Count(); ++i) {
            const TJson &rule = (*entries)[i];
            const QString type = rule.ValueByName(QStringLiteral("type"));
            // A rule holds while startTime <= now < endTime; one that ends exactly now no longer
            // counts. Only the two stock-locking types block the change, and the names must match
            // exactly.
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

// The list is made on first use, with a factory for TTaobaoGoodsSku; FromCamelJson casts what Add
// returns to that class. HasSkus stays false until this has been called.
IGoodsSkuListPtr TTaobaoGoodsItem::GetSkus()
{
    if (!FTaobaoSkus)
        FTaobaoSkus = std::make_shared<TBaseGoodsSkuList>(
            SharedAs<IGoodsItem>(*this),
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
    // The item is accepted at the top of the reply or under its response wrapper. A reply with
    // neither leaves every member as it was.
    const TJson *item = reply.Find(QStringLiteral("item"));
    if (!item)
        item = reply.ItemByPath(QStringLiteral("item_seller_get_response.item"));
    if (item)
        FromJson(*item);
}

void TTaobaoGoodsItem::FromJson(const TJson &root)
{
    // Copied because the renaming changes the tree in place and the caller's is const.
    TJson json = root;
    CamelCaseJsonNames(json);
    FromCamelJson(json);
}

// Expects camel-cased names. The item's own members are set first because the order-line branch at
// the end copies its price, quantity, warehouse and SKU id from them.
void TTaobaoGoodsItem::FromCamelJson(const TJson &json)
{
    // Every member a line or an item is read for, found in one pass.
    const TaobaoJson::TFields<"num_iid", "title", "oid", "status", "pic_path", "pic_url", "refund_status", "outer_iid",
                              "outer_id", "price", "num", "item_meal_id", "item_meal_name", "divideOrderFee", "payment",
                              "invoice_no", "promiseCollectTime", "refund_id", "store_code", "cid", "propsName",
                              "propertyAlias", "propImgs", "skus", "sku_id", "sku_properties_name", "outer_sku_id",
                              "orderAttrs">
        f(json);
    // The fallback is a function, so its field is read only when the first text is empty.
    auto either = [](QString first, auto second) { return first.isEmpty() ? second() : first; };

    // The texts are moved into the members: each is a text of its own, read for this line.
    FId = f.Text<"num_iid">();
    FName = f.Text<"title">();
    FSerialNo = f.Text<"oid">();
    SetStatus(TTaobaoOrderService::OrderStatus(f.Peek<"status">().Text()));
    FImage = either(f.Text<"pic_path">(), [&f] { return f.Text<"pic_url">(); });
    // Starts from the present status, so that whatever RefundStatus leaves untouched is written
    // back unchanged. The step is its result, the status comes back through the argument.
    TRefundStatus refund = GetRefundStatus();
    SetRefundStep(TTaobaoOrderService::RefundStatus(f.Peek<"refund_status">().Text(), refund));
    SetRefundStatus(refund);
    FUserId = either(f.Text<"outer_iid">(), [&f] { return f.Text<"outer_id">(); });
    FSn = FUserId;
    SetPrice(f.Money<"price">());
    SetQuantity(quint32(f.Int<"num">()));
    FPackageId = f.Text<"item_meal_id">();
    FPackageName = f.Text<"item_meal_name">();
    // The line's share of the order fee goes first. A zero there counts as not given: 0.00 with a
    // payment of 59.90 gives 59.90.
    Currency payment = f.Money<"divideOrderFee">();
    if (payment == Currency())
        payment = f.Money<"payment">();
    SetPayment(payment);
    FLogisticsNo = f.Text<"invoice_no">();
    SetLatestCollectTime(f.Time<"promiseCollectTime">());
    FRefundId = f.Text<"refund_id">();
    FWarehouse = f.Text<"store_code">();
    FCategory = f.Text<"cid">();
    // The brand is the value of property 20000; the pieces are looked at in place, only that one is cut out.
    QString brand;
    const QString props = f.Text<"propsName">();
    for (const QStringView piece : QStringView(props).tokenize(u';'))
        if (piece.startsWith(u"20000:")) {
            // Part 1 is the value id, not the readable name: "20000:29534:品牌:X" gives "29534". The
            // first such property wins, and without one an empty brand replaces the old.
            brand = piece.toString().section(u':', 1, 1);
            break;
        }
    SetBrandId(brand);

    const IGoodsSkuListPtr skus = GetSkus();
    // A second read replaces the SKUs instead of adding to them; ListGoods with refresh reads each
    // item twice.
    skus->Clear();
    QStringList aliases;
    const bool hasAliases = f.Has<"propertyAlias">();
    if (hasAliases)
        aliases = f.Text<"propertyAlias">().split(u';');
    const TJson *imageList = f.Find<"propImgs">();
    const TJson *images = imageList ? imageList->Find(QStringLiteral("propImgList")) : nullptr;

    const TJson *skuList = f.Find<"skus">();
    // The presence of a skuList, even an empty one, marks a catalogue item; the order-line part
    // below is then never reached.
    if (const TJson *list = skuList ? skuList->Find(QStringLiteral("skuList")) : nullptr) {
        for (int i = 0; i < list->Count(); ++i) {
            const TJson &entry = (*list)[i];
            auto sku = ClassCast<TTaobaoGoodsSku>(skus->Add());
            // Set before the name is built, because a failing property text is logged with the
            // SKU's id.
            sku->SetId(entry.ValueByName(QStringLiteral("skuId")));
            if (GetId().isEmpty())
                SetId(entry.ValueByName(QStringLiteral("numIid")));
            sku->SetName(BuildSkuSpecName(*sku, hasAliases ? &aliases : nullptr, entry.ValueByName(QStringLiteral("propertiesName"))));
            // The base class's setter on purpose: the SKU's own would push the number just read
            // back to the marketplace.
            sku->TBaseGoodsSku::SetQuantity(quint32(entry.IntByName(QStringLiteral("quantity"))));
            sku->SetPrice(Money(entry, QStringLiteral("price")));
            sku->SetOuterId(entry.ValueByName(QStringLiteral("outerId")));
            sku->SetBarcode(entry.ValueByName(QStringLiteral("barcode")));
            QString image = entry.ValueByName(QStringLiteral("picUrl"));
            const QString properties = entry.ValueByName(QStringLiteral("properties"));
            // The SKU's own picture gives way to the first property image whose property occurs in
            // the SKU's text: an image for "1627:28320" fits "1627:28320;20509:28314".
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
    FSkuId = f.Text<"sku_id">();
    auto sku = ClassCast<TTaobaoGoodsSku>(skus->Add());
    sku->SetId(GetSkuId());
    const QString properties = f.Text<"sku_properties_name">();
    const IGoodsSpecPtr spec = GetSpec();
    // BuildSpecName only adds, and it hands over the shared children only to a spec that has none.
    spec->Clear();
    try {
        // BuildSkuSpecName would fill the SKU's spec instead of the line's, so the inner function
        // is called here and its logging is repeated below.
        sku->SetName(BuildSpecName(*spec, hasAliases ? &aliases : nullptr, properties, u':', u';'));
    } catch (...) {
        LogSpecError(*sku);
        throw;
    }
    sku->SetPendingSpec(properties, hasAliases ? &aliases : nullptr);
    sku->SetOuterId(f.Text<"outer_sku_id">());
    sku->SetStoreCode(GetWarehouse());
    sku->SetPrice(GetPrice());
    sku->TBaseGoodsSku::SetQuantity(GetQuantity());
    if (const TJson *attrs = f.Find<"orderAttrs">()) {
        // The attributes come as an object or as a string holding one; each member becomes a tag
        // "name=value". Anything else adds no tags.
        TJson parsed = attrs->IsString() ? TJson::Parse(attrs->AsString()) : *attrs;
        for (int i = 0; parsed.IsObject() && i < parsed.Count(); ++i)
            GetTags().Add(parsed.NameAt(i) + u'=' + parsed[i].AsString());
    }
}

IGoodsItemPtr TTaobaoGoodsList::CreateGoodsItem()
{
    // The id stays empty here; reading the JSON sets it.
    return std::make_shared<TTaobaoGoodsItem>(GetShop(), QString());
}

TTaobaoGoodsService::TTaobaoGoodsService(const IShopItemPtr &shop) : TBaseGoodsService(shop)
{
    SetGoodsItemClass([](const IShopItemPtr &owner, const QString &id) { return std::make_shared<TTaobaoGoodsItem>(owner, id); });
    SetGoodsListClass([](const IShopItemPtr &owner) { return std::make_shared<TTaobaoGoodsList>(owner); });
}

// Gives null when the marketplace returns no goods, but an empty list when the states drop all of
// them. total counts the marketplace's goods before that filter.
IGoodsListPtr TTaobaoGoodsService::ListGoods(const QString &query, int page, TGoodsStates states, bool refresh, int &total)
{
    total = 0;
    QString method = QStringLiteral("TaobaoItemsOnsaleGet");
    THttpPairs params;
    // Splitting an empty query would give one empty piece and so a parameter without a name.
    for (const QString &piece : query.isEmpty() ? QStringList() : query.split(u'&')) {
        const QString name = piece.section(u'=', 0, 0);
        // Everything after the first "=" belongs to the value: "goods_name=a=b" searches for
        // "a=b".
        const QString value = piece.section(u'=', 1);
        if (name == QLatin1String("goods_name")) {
            params.push_back(Text("q", value, true));
        } else if (name == QLatin1String("outer_id")) {
            // An outer_id anywhere in the query switches the whole request to the other method;
            // the remaining conditions go along.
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
    // Only the on-sale list is paged; with an outer_id condition the page argument has no effect.
    if (!custom) {
        params.push_back(HttpPair("pageNo", page));
        params.push_back(HttpPair("pageSize", GetPageSize()));
    }
    const TJson reply = CallShop(Shop(), method, params);
    // The on-sale list says how many goods it holds in all; the callers page by it.
    total = int(reply.IntByName(QStringLiteral("totalResults")));
    const TJson *list = reply.ItemByPath(custom ? QStringLiteral("items.item") : QStringLiteral("items.items"));
    if (!list)
        list = reply.ItemByPath(QStringLiteral("items.itemList"));
    if (!list || list->Count() == 0)
        return nullptr;
    const IGoodsListPtr result = CreateGoodsList();
    for (int i = 0; i < list->Count(); ++i) {
        const TJson &entry = (*list)[i];
        // Read under either spelling; an entry without a status counts as on sale.
        const QString status = entry.ValueByName(QStringLiteral("approveStatus"),
                                                 entry.ValueByName(QStringLiteral("approve_status"), QStringLiteral("onsale")));
        // Only these two statuses are filtered. An entry with another one is listed whatever
        // states were asked for.
        if ((status == QLatin1String("onsale") && !HasGoodsState(states, TGoodsState::gsOnSale))
            || (status == QLatin1String("instock") && !HasGoodsState(states, TGoodsState::gsOnSKU)))
            continue;
        auto item = std::make_shared<TTaobaoGoodsItem>(Shop(), entry.ValueByName(QStringLiteral("numIid")));
        result->Add(item);
        item->FromJson(entry);
        // Costs one more request per listed item and replaces what the entry gave.
        if (refresh)
            item->Refresh();
    }
    return result;
}

// Every miss is a remote read. The result is never null, which TTaobaoOrderItem::DelayLoad relies
// on: a reply without an item gives one that has only its id.
IGoodsItemPtr TTaobaoGoodsService::GetCachedGoods(const QString &itemId)
{
    if (IGoodsItemPtr cached = TBaseGoodsService::GetCachedGoods(itemId))
        return cached;
    auto item = std::make_shared<TTaobaoGoodsItem>(Shop(), itemId);
    item->Refresh();
    return item;
}
