#include "platform/goods/goods_item.h"

#include "runtime/json.h"

#include <QDate>
#include <QTime>

#include <cmath>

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
        FSkuList = std::make_shared<TBaseGoodsSkuList>(SharedAs<IGoodsItem>(*this));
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

namespace {

constexpr qint64 MsPerDay = 86400000;
const QDate EpochDay(1899, 12, 30);

// The digits of text[from, from + count), or -1 when any of them is not a digit.
int Digits(const QString &text, int from, int count)
{
    int value = 0;
    for (int i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The two forms the cache files hold, read without the local-time conversions of the general parser
// (which ask the system's time zone every time; a cache holds thousands of these). Both are local wall
// time, as a TDateTime is. False for any other text.
bool ParseJsonForm(const QString &text, TDateTime &value)
{
    if (text.size() != 10 && text.size() != 23)
        return false;
    if (text[4] != u'-' || text[7] != u'-')
        return false;
    const QDate date(Digits(text, 0, 4), Digits(text, 5, 2), Digits(text, 8, 2));
    if (!date.isValid() || date < EpochDay)
        return false;
    qint64 ms = 0;
    if (text.size() == 23) {
        if (text[10] != u'T' || text[13] != u':' || text[16] != u':' || text[19] != u'.')
            return false;
        const QTime time(Digits(text, 11, 2), Digits(text, 14, 2), Digits(text, 17, 2), Digits(text, 20, 3));
        if (!time.isValid())
            return false;
        ms = time.msecsSinceStartOfDay();
    }
    value = TDateTime(double(EpochDay.daysTo(date)) + double(ms) / MsPerDay);
    return true;
}

} // namespace

QString JsonDateTimeText(const TDateTime &value)
{
    if (value.Value() >= 0) {
        qint64 days = qint64(value.Value());
        qint64 ms = std::llround((value.Value() - double(days)) * MsPerDay);
        if (ms >= MsPerDay) {
            ms -= MsPerDay;
            ++days;
        }
        const QDate date = EpochDay.addDays(days);
        if (ms == 0)
            return date.toString(QStringLiteral("yyyy-MM-dd"));
        return date.toString(QStringLiteral("yyyy-MM-ddT")) + QTime::fromMSecsSinceStartOfDay(int(ms)).toString(QStringLiteral("HH:mm:ss.zzz"));
    }
    const QDateTime time = value.ToQDateTime();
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
    TDateTime value;
    if (!ParseJsonForm(text, value))
        value = TDateTime::Parse(text);
    // The epoch day reads as "not set", which is what it was written for.
    return value.IsZero() && !text.startsWith(QStringLiteral("1899-12-30")) ? def : value;
}
