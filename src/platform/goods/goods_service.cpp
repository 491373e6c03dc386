/*
 * Makes goods items and lists for one shop and keeps goods by key in a hash backed by a JSON file.
 * The first lookup or insertion loads the file; a last refresh time of 0 is what marks the cache
 * as not yet loaded. Loading ends in RefreshCache, which discards everything if IsCacheDirty says
 * so. Close, called at the latest by the destructor, writes the remaining items back. The lock is
 * recursive because saving holds it while asking for the file name.
 */
#include "platform/goods/goods_service.h"

#include "platform/goods/goods_list.h"
#include "platform/shops/shop_platform_service.h"
#include "runtime/app_paths.h"
#include "runtime/crypto.h"
#include "runtime/json.h"
#include "runtime/log.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <exception>

namespace {

const QString GoodsLogTag = QStringLiteral("商品缓存");

// The file's text as UTF-8, whatever encoding its start announces.
QByteArray DecodeCacheFile(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return bytes.mid(3);
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // FF FE means low byte first, so 41 00 gives U+0041; after FE FF the same letter is 00 41.
        // A single byte left at the end is dropped.
        const bool little = bytes.at(0) == '\xFF';
        QString text;
        text.reserve((bytes.size() - 2) / 2);
        for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
            // Plain char may be signed, and a byte such as 0xFF would then spoil the combined
            // value through sign extension.
            const uchar a = uchar(bytes.at(i)), b = uchar(bytes.at(i + 1));
            text.append(QChar(little ? ushort(a | (b << 8)) : ushort((a << 8) | b)));
        }
        return text.toUtf8();
    }
    return bytes;
}

} // namespace

TBaseGoodsService::TBaseGoodsService(const IShopItemPtr &shop) : FShop(shop)
{
    // CreateGoodsList calls this without a check, so a default must exist. The item factory may
    // stay empty, as CreateGoodsItem has its own fallback.
    FGoodsListClass = [](const IShopItemPtr &owner) { return std::make_shared<TBaseGoodsList>(owner); };
}

TBaseGoodsService::~TBaseGoodsService()
{
    try {
        Close();
    } catch (const std::exception &error) {
        // A destructor cannot hand the error on; the cache is rebuilt from the marketplace next time.
        TLog::Error(GoodsLogTag, QStringLiteral("保存SKU缓存信息失败:%1").arg(QString::fromUtf8(error.what())));
    }
}

QString TBaseGoodsService::SkuCacheFileName() const
{
    std::lock_guard lock(FLock);
    // The name is fixed by the first call; a later change of the shop's account doesn't alter it.
    if (FSkuCacheFileName.isEmpty()) {
        const IShopItemPtr shop = Shop();
        const IShopPlatformServicePtr platform = PlatformOfShop(shop);
        const QString folder = TAppPaths::CacheDir() + QStringLiteral("/Skus");
        // Saving creates the file but not its folder.
        QDir().mkpath(folder);
        FSkuCacheFileName = folder + u'/'
            + CacheFileName(platform ? platform->GetCode() : QString(), shop ? shop->GetPlatformAccount() : QString());
    }
    return FSkuCacheFileName;
}

QString TBaseGoodsService::CacheFileName(const QString &platformCode, const QString &platformAccount)
{
    // Hashing gives a fixed 32-character name, whatever characters the account contains.
    const QString key = QStringLiteral("GoodsCache@") + platformCode + u'_' + platformAccount;
    return QString::fromLatin1(Md5(key.toUtf8()).toHex());
}

TDateTime TBaseGoodsService::LastCacheRefreshTime() const
{
    return TDateTime(FLastCacheRefreshTime.load());
}

void TBaseGoodsService::SetRefreshTime(const TDateTime &value)
{
    FLastCacheRefreshTime = value.Value();
}

int TBaseGoodsService::GetPageCount(int count)
{
    // Also keeps the division below from dividing by zero.
    const int size = GetPageSize();
    if (size <= 0 || count <= 0)
        return 0;
    // Rounds up: 45 goods at 20 per page give 2 + 1 = 3 pages, 40 give exactly 2.
    return count / size + (count % size ? 1 : 0);
}

IGoodsItemPtr TBaseGoodsService::CreateGoodsItem()
{
    if (FGoodsItemClass)
        return FGoodsItemClass(Shop(), QString());
    return std::make_shared<TBaseGoodsItem>(Shop(), QString());
}

IGoodsListPtr TBaseGoodsService::CreateGoodsList()
{
    return FGoodsListClass(Shop());
}

void TBaseGoodsService::EnsureGoodsCache()
{
    if (FLastCacheRefreshTime.load() == 0 && !FLoading.load())
        LoadGoodsCache();
}

void TBaseGoodsService::LoadGoodsCache()
{
    if (!QFile::exists(SkuCacheFileName())) {
        // A time other than 0 marks the empty cache as loaded, so later calls don't look for the
        // file again.
        SetRefreshTime(TDateTime::Now());
        return;
    }
    // While the file's items go in, the cache counts as loaded, so nothing starts another load.
    FLoading = true;
    try {
        QFile file(SkuCacheFileName());
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        TJsonParseError error;
        const TJson root = TJson::Parse(DecodeCacheFile(file.readAll()), &error);
        if (!error.ok)
            throw std::runtime_error(error.message.toStdString());
        // Must precede RefreshCache, so that IsCacheDirty can judge by the time stored in the
        // file.
        SetRefreshTime(JsonDateTime(root, QStringLiteral("lastUpdate"), LastCacheRefreshTime()));
        LoadCacheExtras(root);
        const TJson *list = root.Find(QStringLiteral("goodsList"));
        if (list && list->IsArray() && list->Count() > 0) {
            // One time stamp for the whole file: reading the clock's local time costs more than an item.
            const TDateTime now = TDateTime::Now();
            for (int i = 0; i < list->Count(); ++i) {
                const IGoodsItemPtr item = CreateGoodsItem();
                // The item starts with an empty id and the base reads only the cache time. The
                // adapter's override must restore the id, or the items would all land under the
                // same key.
                item->FromJson(list->At(i));
                PutGoods(item->GetId(), item, now);
            }
            // Its own load check doesn't recurse, because FLoading is still set.
            RefreshCache();
        } else {
            SetRefreshTime(TDateTime::Now());
        }
    } catch (const std::exception &error) {
        TLog::Error(GoodsLogTag, QStringLiteral("加载SKU缓存信息失败:%1").arg(QString::fromUtf8(error.what())));
    }
    // Reached after a failure too. If the refresh time is still 0 by then, the next cache
    // operation tries the load again.
    FLoading = false;
}

IGoodsItemPtr TBaseGoodsService::GetCachedGoods(const QString &key)
{
    EnsureGoodsCache();
    std::lock_guard lock(FLock);
    // An absent key yields a null pointer, the same as an entry stored with nullptr.
    return FGoodsCache.value(key);
}

void TBaseGoodsService::CacheGoods(const QString &key, const IGoodsItemPtr &item)
{
    EnsureGoodsCache();
    PutGoods(key, item, TDateTime::Now());
}

void TBaseGoodsService::PutGoods(const QString &key, const IGoodsItemPtr &item, const TDateTime &now)
{
    if (item)
        item->SetCacheTime(now);
    std::lock_guard lock(FLock);
    FGoodsCache.insert(key, item);
}

void TBaseGoodsService::ClearGoodsCache()
{
    FGoodsCache.clear();
}

void TBaseGoodsService::ResetGoodsCache()
{
    if (QFile::exists(SkuCacheFileName()))
        QFile::remove(SkuCacheFileName());
    // Keeps the emptied cache marked as loaded.
    SetRefreshTime(TDateTime::Now());
    std::lock_guard lock(FLock);
    ClearGoodsCache();
}

void TBaseGoodsService::RefreshCache()
{
    EnsureGoodsCache();
    const bool dirty = IsCacheDirty();
    SetRefreshTime(TDateTime::Now());
    if (dirty)
        ResetGoodsCache();
}

bool TBaseGoodsService::IsCacheDirty()
{
    // An adapter whose goods should survive a load must override this, since LoadGoodsCache ends
    // by asking it.
    return true;
}

void TBaseGoodsService::SaveCacheExtras(TJson &)
{
}

void TBaseGoodsService::LoadCacheExtras(const TJson &)
{
}

IGoodsSkuPtr TBaseGoodsService::FindGoodsSku(const IGoodsItemPtr &item, const QString &skuId)
{
    // HasSkus comes first so that a mere search doesn't create an empty SKU list.
    if (!item || !item->HasSkus())
        return nullptr;
    return item->GetSkus()->ById(skuId);
}

void TBaseGoodsService::GetSkusByOuterIds(const QString &goodsOuterId, const QString &skuOuterId,
                                          std::vector<IGoodsSkuPtr> &skus)
{
    // Done before any return, so the caller never sees results of an earlier search.
    skus.clear();
    if (goodsOuterId.isEmpty())
        return;
    int total = 0;
    const IGoodsListPtr goods = ListGoods(QStringLiteral("outer_id=") + goodsOuterId, 1,
                                          GoodsStates({TGoodsState::gsOnSale}), true, total);
    if (!goods || goods->GetCount() == 0)
        return;
    for (int i = 0; i < goods->GetCount(); ++i) {
        const IGoodsItemPtr item = goods->GetItems(i);
        CacheGoods(item->GetId(), item);
        const IGoodsSkuListPtr list = item->GetSkus();
        for (int j = 0; j < list->GetCount(); ++j) {
            const IGoodsSkuPtr sku = list->GetItems(j);
            if (sku->GetOuterId() == skuOuterId)
                skus.push_back(sku);
        }
    }
}

void TBaseGoodsService::SaveGoodsCache()
{
    TJson root = TJson::Object();
    root.Add(QStringLiteral("lastUpdate"), TJson(JsonDateTimeText(LastCacheRefreshTime())));
    TJson &list = root.Add(QStringLiteral("goodsList"), TJson::Array());
    // Held until the file is committed, so that entries cannot be added through PutGoods
    // meanwhile.
    std::lock_guard lock(FLock);
    bool anyContent = false;
    for (auto it = FGoodsCache.cbegin(); it != FGoodsCache.cend(); ++it) {
        if (!it.value())
            continue;
        TJson element = TJson::Object();
        it.value()->ToJson(element);
        if (element.Count() == 0)
            continue;
        list.Add(std::move(element));
        anyContent = true;
    }
    // Extras alone don't cause a write; only items count as content.
    SaveCacheExtras(root);
    if (!anyContent)
        return;
    // Writes to a temporary file that replaces the old one on commit, so a failed save leaves the
    // previous cache intact.
    QSaveFile file(SkuCacheFileName());
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(file.errorString().toStdString());
    // DecodeCacheFile strips this mark again on loading.
    file.write("\xEF\xBB\xBF");
    file.write(root.ToUtf8(true));
    // Also fails if one of the writes above failed, which is why their results aren't tested.
    if (!file.commit())
        throw std::runtime_error(file.errorString().toStdString());
}

void TBaseGoodsService::Close()
{
    // The flag is set before saving, so a failed save isn't repeated, and the destructor's call
    // does nothing after an adapter's own.
    if (FClosed.exchange(true))
        return;
    SaveGoodsCache();
}

int TBaseGoodsService::CachedCount() const
{
    std::lock_guard lock(FLock);
    return int(FGoodsCache.size());
}
