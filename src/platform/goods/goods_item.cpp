#include "platform/goods/goods_item.h"

#include "runtime/json.h"

TBaseGoodsItem::TBaseGoodsItem(const IShopItemPtr &shop, const QString &id) : FShop(shop), FId(id)
{
}

TBaseGoodsItem::~TBaseGoodsItem() = default;

IGoodsSpecPtr TBaseGoodsItem::GetSpec()
{
    if (!FSpec)
        FSpec = std::make_shared<TBaseGoodsSpec>();
    return FSpec;
}

QString TBaseGoodsItem::GetImage() const
{
    if (!FImage.isEmpty())
        return FImage;
    return FHDThumbUrl.isEmpty() ? FThumbUrl : FHDThumbUrl;
}

IGoodsSkuListPtr TBaseGoodsItem::GetSkus()
{
    if (!FSkuList)
        FSkuList = std::make_shared<TBaseGoodsSkuList>(std::dynamic_pointer_cast<IGoodsItem>(weak_from_this().lock()));
    return FSkuList;
}

void TBaseGoodsItem::FromJson(const TJson &root)
{
    FCacheTime = JsonDateTime(root, QStringLiteral("cacheTime"), FCacheTime);
}

void TBaseGoodsItem::ToJson(TJson &root) const
{
    root.Set(QStringLiteral("cacheTime"), TJson(JsonDateTimeText(FCacheTime)));
}

bool TBaseGoodsItem::HasAttrs() const
{
    return FAttrs && FAttrs->Count() > 0;
}

TItemAttrs &TBaseGoodsItem::GetAttrs()
{
    if (!FAttrs)
        FAttrs = std::make_unique<TItemAttrs>();
    return *FAttrs;
}

bool TBaseGoodsItem::HasSkus() const
{
    return FSkuList && FSkuList->GetCount() > 0;
}

QString JsonDateTimeText(const TDateTime &value)
{
    // 0 is the epoch day itself, which QDateTime does not give back as "not set".
    const QDateTime time = value.Value() == 0.0 ? QDateTime(QDate(1899, 12, 30), QTime(0, 0)) : value.ToQDateTime();
    if (time.time() == QTime(0, 0))
        return time.toString(QStringLiteral("yyyy-MM-dd"));
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

TDateTime JsonDateTime(const TJson &root, const QString &name, const TDateTime &def)
{
    const TJson *member = root.Find(name);
    if (!member || !member->IsString())
        return def;
    const QString text = member->AsString();
    const TDateTime value = TDateTime::Parse(text);
    // The epoch day reads as "not set", which is what it was written for.
    return value.IsZero() && !text.startsWith(QStringLiteral("1899-12-30")) ? def : value;
}
