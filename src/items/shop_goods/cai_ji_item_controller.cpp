/*
 * Walks from shops to pages to goods to SKUs: Run reads the chosen shops, CollectShop pages
 * through one shop's goods and CollectItem stores one of them with its SKUs. A TShopRun carries
 * the shop, the options, the counter and the progress texts down this path. SetShop has to come
 * before Run, which reads the stored choice. Run works synchronously on its caller's thread,
 * downloads included, and another thread can stop it through the cancel flag, which is polled
 * between shops, pages, goods and SKUs.
 */
#include "items/shop_goods/cai_ji_item_controller.h"

#include "data/connection/db_connection.h"
#include "data/items/item_api.h"
#include "data/items/item_sku_api.h"
#include "data/query/aq_api.h"
#include "items/catalogue/item_pictures.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_service.h"
#include "platform/goods/goods_sku.h"
#include "platform/goods/goods_sku_list.h"
#include "platform/goods/goods_spec.h"
#include "platform/helpers/ini_api.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/download_cache.h"
#include "runtime/log.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <future>
#include <vector>

namespace {

const QString CaiJiTag = QStringLiteral("采集商品");
const QString Line = QStringLiteral("\r\n");

// Shop errors carry their text in Message(); for other exceptions what() is read as UTF-8.
QString CaiJiErrorText(const std::exception &e)
{
    if (const auto *shop = dynamic_cast<const EShopException *>(&e))
        return shop->Message();
    return QString::fromUtf8(e.what());
}

// "0.##": at most two decimals, none that are zero.
QString PriceText(const Currency &price)
{
    // Zeros are cut only while a point is left, so 12.50 gives "12.5", 12.00 gives "12" and 100.00
    // gives "100" rather than "1".
    QString text = QString::number(price.ToDouble(), 'f', 2);
    while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.')))
        text.chop(1);
    return text;
}

// Checks the scheme alone, in either case. An address that starts with "//" is refused, so
// platform addresses go through MergeImageUrl first.
bool IsWebAddress(const QString &url)
{
    return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) || url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

struct TCaiJiShopRow {
    QString Nick;
    QString Kind;
};

}  // namespace

// State of one shop's pass. Observer and Cancel point at Run's arguments, so a run must not
// outlive that call.
struct TCaiJiItemController::TShopRun {
    TCaiJiShopRow Row;
    IShopItemPtr Shop;
    IShopPlatformServicePtr Platform;
    QString Keyword;
    TCaiJiOptions Options;
    const TObserver *Observer = nullptr;
    const std::atomic<bool> *Cancel = nullptr;
    // Goods stored, failed or found deleted so far; those the keyword filters out are not counted.
    // The log numbers an item Processed + 1.
    int Processed = 0;
    QString Title;
    QString ShopLine;

    void Log(const QString &text) const
    {
        if (Observer->Log)
            Observer->Log(text);
    }
    // CollectItem passes -1 as the percentage for steps that only change the text.
    void Show(const QString &hint, int percent) const
    {
        if (Observer->Progress)
            Observer->Progress(Title, hint, percent);
    }
    bool Cancelled() const { return *Cancel; }
};

// The connection is kept by reference and must outlive the controller. Pictures come through the
// download cache until SetPictureFetcher replaces the fetcher.
TCaiJiItemController::TCaiJiItemController(TDbConnection &db, const QString &iniFile)
    : FDb(db), FIniFile(iniFile), FFetch(&TCaiJiItemController::FetchThroughCache)
{
}

TCaiJiOptions TCaiJiItemController::LoadOptions() const
{
    const TIniApi ini(FIniFile.isEmpty() ? TIniApi::SetupFileName() : FIniFile);
    TCaiJiOptions options;
    // The last argument is the value used when the key is absent: stock off, pictures on.
    options.RealNum = ini.ReadBool(Section, RealNumKey, false);
    // The seller's choice of pictures is kept between runs like the stock option.
    options.ItemImg = ini.ReadBool(Section, ItemImgKey, true);
    options.SkuImg = ini.ReadBool(Section, SkuImgKey, true);
    return options;
}

void TCaiJiItemController::SaveOption(const QString &key, bool on) const
{
    TIniApi ini(FIniFile.isEmpty() ? TIniApi::SetupFileName() : FIniFile);
    ini.WriteBool(Section, key, on);
}

void TCaiJiItemController::SetShop(const QString &nick, const QString &platformCode)
{
    FShopNick = nick;
    FPlatformCode = platformCode;
}

// Kinds must match exactly, including case, as they are stored in top_shop_kind.
bool TCaiJiItemController::IsSupportedKind(const QString &kind)
{
    static const QStringList kinds{QStringLiteral("Jop"), QStringLiteral("Top"), QStringLiteral("Pdd"), QStringLiteral("Sun"),
                                   QStringLiteral("Aop"), QStringLiteral("Dou"), QStringLiteral("Ks")};
    return kinds.contains(kind);
}

// With "abc|Top" stored, adding abc of Pdd gives "abc|Top,abc|Pdd". A bare "abc" already covers
// that nick for any kind, so the list comes back unchanged.
QString TCaiJiItemController::MergedSellerNick(const QString &stored, const QString &nick, const QString &kind)
{
    const QString entry = nick + u'|' + kind;
    if (stored.isEmpty())
        return entry;
    // Whole entries are compared: a shop whose nick is part of another's ("abc" in "abcd|Top") is a shop of
    // its own.
    for (const QString &piece : stored.split(u','))
        if (piece.trimmed() == entry || piece.trimmed() == nick)
            return stored;
    return stored + u',' + entry;
}

QString TCaiJiItemController::FetchThroughCache(const QString &url, QString &error)
{
    TDownloadCache &cache = TDownloadCache::Shared();
    TDownloadCacheItem stored = cache.Stored(url);
    if (!stored.Ok()) {
        // std::function needs a copyable callable and a promise can only be moved, hence the
        // shared pointer, which also keeps the promise alive until the callback has run.
        auto promise = std::make_shared<std::promise<TDownloadCacheItem>>();
        std::future<TDownloadCacheItem> done = promise->get_future();
        cache.Fetch(url, [promise](const TDownloadCacheItem &item) { promise->set_value(item); });
        // Blocks until the callback has set the value. The callback must therefore not depend on
        // this thread's event loop, or the wait would never end.
        stored = done.get();
    }
    if (!stored.Ok())
        error = QStringLiteral("下载失败");
    return stored.File;
}

void TCaiJiItemController::Run(const QString &keyword, const TCaiJiOptions &options, const TObserver &observer,
                               const std::atomic<bool> &cancel)
{
    // QFile::copy does not create folders, so both picture folders must exist before the first
    // item.
    for (const TItemPictureKind kind : {TItemPictureKind::Item, TItemPictureKind::Sku})
        QDir().mkpath(TItemPictures::Folder(kind));
    if (observer.Progress)
        observer.Progress(QStringLiteral("正在采集商品..."), QStringLiteral("正在准备采集店铺商品..."), 0);

    // The shops are read into memory and the query object is gone before collecting starts, so it
    // is not held open across the item transactions on the same connection.
    std::vector<TCaiJiShopRow> rows;
    {
        TAqApi q(FDb);
        // A nick is matched together with its platform code; a platform code alone selects all its
        // shops, and neither selects the whole table.
        if (!FShopNick.isEmpty())
            q.SetSql(QStringLiteral("SELECT top_seller_nick,top_shop_kind FROM top_shop WHERE top_seller_nick = :nick AND top_shop_kind = :kind"))
                .Bind(":nick", FShopNick)
                .Bind(":kind", FPlatformCode);
        else if (!FPlatformCode.isEmpty())
            q.SetSql(QStringLiteral("SELECT top_seller_nick,top_shop_kind FROM top_shop WHERE top_shop_kind = :kind ORDER BY top_shop_id"))
                .Bind(":kind", FPlatformCode);
        else
            q.SetSql(QStringLiteral("SELECT top_seller_nick,top_shop_kind FROM top_shop ORDER BY top_shop_id"));
        q.Open();
        for (; !q.Eof(); q.Next())
            rows.push_back({q.Data().Field(0).AsString(), q.Data().Field(1).AsString()});
    }
    if (rows.empty()) {
        if (observer.Inform)
            observer.Inform(NoShops);
        return;
    }
    for (const TCaiJiShopRow &row : rows) {
        // Leaves the loop but not the method, so the closing log line is still written after a
        // stop.
        if (cancel)
            break;
        if (observer.Log)
            observer.Log(Line + QStringLiteral("********************开始采集 (") + row.Nick + QStringLiteral(") 店铺商品********************") + Line);
        if (!IsSupportedKind(row.Kind)) {
            if (observer.Log)
                observer.Log(Line + QStringLiteral("***************(") + row.Nick + QStringLiteral(") 店铺平台暂时不支持采集,自动跳过***************") + Line);
            continue;
        }
        // A fresh run for each shop starts the counter, title and shop line anew.
        TShopRun run;
        run.Row = row;
        run.Keyword = keyword.trimmed();
        run.Options = options;
        run.Observer = &observer;
        run.Cancel = &cancel;
        try {
            CollectShop(run);
        } catch (const std::exception &e) {
            TLog::Warning(CaiJiTag, QStringLiteral("%1 采集失败：%2").arg(row.Nick, CaiJiErrorText(e)));
            if (observer.Log)
                observer.Log(Line + QStringLiteral("***************(") + row.Nick + QStringLiteral(") 采集失败***************") + CaiJiErrorText(e) + Line);
        }
    }
    if (observer.Log)
        observer.Log(Line + QStringLiteral("====================操作完成===================="));
}

// A platform, shop or goods service that cannot be had ends this shop without an error, leaving
// just its start line in the log.
void TCaiJiItemController::CollectShop(TShopRun &run)
{
    run.Platform = ShopPlatformServices().ByCode(run.Row.Kind);
    const IShopServicePtr shops = run.Platform ? run.Platform->GetShopService() : nullptr;
    run.Shop = shops ? shops->ByPlatformAccount(run.Row.Nick) : nullptr;
    if (!run.Shop)
        return;
    const IGoodsServicePtr goods = run.Shop->GetGoodsService();
    if (!goods)
        return;
    run.ShopLine = QStringLiteral("店铺: ") + run.Platform->GetName() + QStringLiteral(" 的 ") + run.Shop->GetPlatformAccount();
    const QString query = run.Keyword.isEmpty() ? QString() : QStringLiteral("goods_name=") + run.Keyword;
    int total = 0;
    int pages = 0;
    // There is no upper page limit here: paging ends when ListGoods returns null or the run is
    // cancelled. The page count only serves the title.
    for (int page = 1; !run.Cancelled(); ++page) {
        run.Title = pages > 0 ? QStringLiteral("正在下载第 %1/%2 页数据...").arg(page).arg(pages) : QStringLiteral("正在下载第 %1 页数据...").arg(page);
        run.Show(run.ShopLine + Line + QStringLiteral(" 正在获取 ") + QString::number(page) + QStringLiteral(" 页数据..."), 0);
        const IGoodsListPtr list = goods->ListGoods(query, page, GoodsStates({TGoodsState::gsOnSale}), !run.Keyword.isEmpty(), total);
        if (!list)
            break;
        // The total is known only after a request, so the first title has no page count and is
        // rebuilt here once there is one.
        if (run.Processed == 0 && total > 0) {
            run.Log(QStringLiteral("商品总数: ") + QString::number(total));
            pages = goods->GetPageCount(total);
            run.Title = QStringLiteral("正在下载第 %1/%2 页数据...").arg(page).arg(pages);
        }
        const int count = list->GetCount();
        for (int index = 0; index < count && !run.Cancelled(); ++index) {
            CollectItem(run, list->GetItems(index), index, count);
            // Integer percentage within the page: the 3rd of 40 goods gives 300 / 40 = 7. The loop
            // body runs only when count is above zero, so the division holds.
            run.Show(QString(), (index + 1) * 100 / count);
        }
    }
    if (run.Cancelled())
        run.Log(Line + QStringLiteral("====================程序停止成功===================="));
}

// Returns the bare file name to store, not a path, or an empty string after logging why there is
// no picture. A failed picture does not stop its item from being stored.
QString TCaiJiItemController::Picture(TShopRun &run, bool sku, const QString &url, const QString &fileName, QString &storedUrl)
{
    const QString failed = sku ? QStringLiteral("采集子图失败:") : QStringLiteral("采集主图失败:");
    if (!IsWebAddress(url)) {
        run.Log(Line + failed + url + QStringLiteral(" 不是一个有效的图片下载地址，已忽略。"));
        // For SKU pictures url and storedUrl are the same string, so url must not be read after
        // this line.
        storedUrl.clear();
        return QString();
    }
    const TItemPictureKind kind = sku ? TItemPictureKind::Sku : TItemPictureKind::Item;
    // Ids come from the marketplace: a name that is no plain file name never becomes a path.
    const QString target = TItemPictures::FileOf(kind, fileName);
    if (target.isEmpty()) {
        run.Log(Line + failed + fileName + QStringLiteral(" 不是有效的文件名，已忽略。"));
        return QString();
    }
    QString error;
    // An empty fetcher counts as a failed download.
    const QString cached = FFetch ? FFetch(url, error) : QString();
    if (cached.isEmpty()) {
        run.Log(Line + failed + url + u' ' + error);
        return QString();
    }
    // QFile::copy refuses to overwrite, so the picture of an earlier run has to go first.
    QFile::remove(target);
    QFile source(cached);
    if (!source.copy(target)) {
        run.Log(Line + QStringLiteral("复制图片文件失败:") + source.errorString());
        return QString();
    }
    return fileName;
}

// Stores one item and its SKUs. The checks run from cheap to costly, and only an item that passes
// them reaches the download and the transaction.
void TCaiJiItemController::CollectItem(TShopRun &run, const IGoodsItemPtr &item, int index, int count)
{
    const QString n = QString::number(run.Processed + 1);
    if (HasGoodsState(item->GetStates(), TGoodsState::gsDeleted)) {
        run.Log(Line + n + QStringLiteral("-----商品(") + item->GetId() + QStringLiteral(")-----") + item->GetName() + QStringLiteral(" 已被后台删除，忽略"));
        ++run.Processed;
        return;
    }
    // Applies the keyword again, case-sensitively, to the name itself, so goods the shop's search
    // returned on other grounds are dropped without a log line.
    if (!run.Keyword.isEmpty() && !item->GetName().contains(run.Keyword, Qt::CaseSensitive))
        return;
    const QString failedHead = Line + n + QStringLiteral("-----商家编码(") + item->GetUserId() + QStringLiteral(")-----") + item->GetName();
    // The id is needed below as the stored NumIid, as the picture's file name and as the fallback
    // for a missing merchant code.
    if (item->GetId().isEmpty()) {
        run.Log(failedHead + QStringLiteral(" 采集失败：商品编码(productCode)不存在"));
        ++run.Processed;
        return;
    }
    try {
        // An item listed without its merchant code or SKU id is reloaded. This must happen before
        // outerIid is formed, and a failure here costs this item alone, not the shop.
        if (item->GetUserId().isEmpty() || item->GetSkuId().isEmpty())
            item->Refresh();
    } catch (const std::exception &e) {
        run.Log(failedHead + QStringLiteral(" 采集失败：") + CaiJiErrorText(e));
        ++run.Processed;
        return;
    }
    const QString goodsId = item->GetId();
    // This code decides between update and insert and ties the SKU rows to the item. Without a
    // merchant code the platform's goods id takes its place.
    const QString outerIid = item->GetUserId().isEmpty() ? goodsId : item->GetUserId();
    const QString progress = QStringLiteral("%1/%2 :").arg(index + 1).arg(count) + item->GetName();

    QString picName;
    QString picUrl = item->GetImage();
    if (!picUrl.isEmpty() && run.Options.ItemImg) {
        run.Show(run.ShopLine + Line + progress + QStringLiteral("   下载商品主图……"), -1);
        picUrl = run.Platform->MergeImageUrl(picUrl);
        // Picture may clear its last argument; the copy keeps picUrl itself unchanged for the
        // record.
        QString kept = picUrl;
        picName = Picture(run, false, picUrl, goodsId + QStringLiteral(".jpg"), kept);
    } else {
        run.Show(run.ShopLine + Line + progress, -1);
    }

    // Opened after the main picture has been fetched, so that download does not hold the
    // transaction. The item and its SKUs are committed together at the end.
    TDbTransaction transaction(FDb);
    TItemApi items(&FDb);
    TItemSkuApi skus(&FDb);
    const QString head = Line + n + QStringLiteral("-----商家编码(") + outerIid + QStringLiteral(")-----");
    if (items.CheckOuterIidExist(outerIid)) {
        // The shop is added to the sellers already stored, so an item sold by several shops keeps
        // them all.
        const QString nick = MergedSellerNick(items.GetSellerNickByOuterIidMainCaiJi(outerIid), run.Row.Nick, run.Row.Kind);
        items.UpdateByMainCaiJi(outerIid, nick, item->GetName(), picName, picUrl);
        run.Log(head + QStringLiteral("更新成功"));
    } else {
        TItemRecord record;
        record.Title = item->GetName();
        record.ShortTitle = item->GetShortName();
        record.PicName = picName;
        record.PicUrl = QString(picUrl).remove(u'!');
        record.SellerNick = MergedSellerNick(QString(), run.Row.Nick, run.Row.Kind);
        record.OuterIid = outerIid;
        record.NumIid = goodsId;
        items.Insert(QStringLiteral("0"), record);
        run.Log(head + QStringLiteral("采集成功"));
    }
    const IGoodsSkuListPtr list = item->GetSkus();
    // Without a SKU list the count is 0 and the item is stored alone.
    const int skuCount = list ? list->GetCount() : 0;
    // A stop here ends the SKU loop but still reaches the commit, so the item is kept with the
    // SKUs handled so far.
    for (int m = 0; m < skuCount && !run.Cancelled(); ++m) {
        const IGoodsSkuPtr sku = list->GetItems(m);
        QString properties = sku->GetName();
        // A SKU without a name is described by its specification values, for example "红色" and "XL"
        // as "红色 XL".
        if (properties.isEmpty()) {
            QStringList values;
            const IGoodsSpecPtr spec = sku->GetSpec();
            for (int k = 0; spec && k < spec->GetCount(); ++k)
                values << spec->GetItems(k)->GetValue();
            properties = values.join(u' ');
        }
        QString outerSid = sku->GetOuterId();
        // The platform's SKU id stands in for a missing code. If it equals the goods id, the code
        // stays empty and the SKU is matched by the item code with an empty second part.
        if (outerSid.isEmpty() && sku->GetId() != goodsId) {
            outerSid = sku->GetId();
            run.Log(Line + QStringLiteral("未设置二级编码或与主编码相同，使用平台 SKU 编码代替二级编码。"));
        }
        QString skuUrl = sku->GetImage().isEmpty() ? QString() : run.Platform->MergeImageUrl(sku->GetImage());
        QString skuPic;
        // With the option off no file is fetched, but the address is still stored.
        if (!skuUrl.isEmpty() && run.Options.SkuImg) {
            run.Show(run.ShopLine + Line + progress + QStringLiteral("   下载商品第 %1/%2 个子图……").arg(m + 1).arg(skuCount), -1);
            // The goods id in the name keeps files of different goods apart: goods 1001 with SKU 7
            // gives "1001.7.jpg".
            skuPic = Picture(run, true, skuUrl, goodsId + u'.' + sku->GetId() + QStringLiteral(".jpg"), skuUrl);
        }
        const QString price = PriceText(sku->GetPrice());
        const QString quantity = QString::number(sku->GetQuantity());
        const QString skuHead = n + u'(' + QString::number(m + 1) + u')' + QStringLiteral("-----商家编码(") + outerIid
                                + QStringLiteral(")-----二级商家编码(") + outerSid + u')';
        // A SKU is recognised by both codes together, so the same second code may occur under
        // different items.
        if (skus.CheckOuterIidSidExist(outerIid, outerSid)) {
            skus.UpdateByMainCaiJi(outerIid, outerSid, properties, price, quantity, skuPic, skuUrl, run.Options.RealNum);
            run.Log(Line + skuHead + QStringLiteral("-----更新成功"));
        } else {
            TItemSkuRecord record;
            record.OuterIid = outerIid;
            record.OuterSid = outerSid;
            record.PropertiesName = properties;
            // A new SKU starts at 0 unless the platform's quantity is to be used as stock; the
            // update above gets the same option as a flag.
            record.RealNum = run.Options.RealNum ? quantity : QStringLiteral("0");
            record.WarningValue = record.LastInPrice = record.AvgInPrice = record.AvgOutPrice = QStringLiteral("0");
            // The platform's price is taken as the last selling price; the purchase and average
            // prices start at 0.
            record.LastOutPrice = price;
            record.BarCode = sku->GetBarcode();
            record.ItemWeight = QString::number(sku->GetWeight());
            record.ItemSize = QStringLiteral("0");
            record.PicName = skuPic;
            record.PicUrl = skuUrl;
            skus.Insert(record);
            run.Log(Line + skuHead + QStringLiteral("-----采集成功"));
        }
    }
    // An exception before this point leaves the item uncommitted and uncounted and goes up to Run,
    // which ends the shop; items committed earlier stay.
    transaction.Commit();
    ++run.Processed;
}
