/*
 * Works out which part of a JD order line's name is the goods title and which the sale attributes,
 * with the help of earlier goods states kept in jd_sku_caches. ResolveSkuAttrs starts from an
 * order: MatchCachedSkus picks a stored row for a SKU by name and the order's time, and
 * ApplySkuCache splits the name and fills the SKU from it. Where that does not settle the line,
 * the shop's goods cache is asked; a SKU found there goes through SaveSkuCache first, so that the
 * second, forced match has a row to use.
 */
#include "adapters/jd/jd_sku_cache.h"

#include "adapters/jd/jd_goods.h"
#include "adapters/jd/jd_order_item.h"
#include "data/connection/sql_dialect.h"
#include "data/query/data_set.h"
#include "data/query/database_provider.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_spec.h"
#include "platform/helpers/local_settings.h"
#include "platform/helpers/platform_helpers.h"
#include "runtime/log.h"

#include <QHash>

#include <vector>

namespace {

const QString JdSkuLogTag = QStringLiteral("京东SKU");

// The text with prefix cut from its start as often as it repeats there.
QString CutFront(QString text, const QString &prefix)
{
    // The test for an empty prefix keeps the loop below from running forever, since every text
    // starts with the empty one and nothing would be removed.
    if (prefix.isEmpty() || prefix.size() > text.size())
        return text;
    while (text.startsWith(prefix))
        text.remove(0, prefix.size());
    return text;
}

QString CutBack(QString text, const QString &suffix)
{
    if (suffix.isEmpty() || suffix.size() > text.size())
        return text;
    while (text.endsWith(suffix))
        text.chop(suffix.size());
    return text;
}

// The blank after the title keeps longer words apart: Cup fits Cup and Cup Red but not Cupboard.
bool Fits(const QString &lineName, const QString &goodsName)
{
    return lineName == goodsName || lineName.startsWith(goodsName + u' ');
}

bool SpaceSplitAttrs()
{
    const TLocalSettings *settings = TLocalSettings::Current();
    return settings && settings->BoolByPath(QStringLiteral("Trade.Poller.Jd.UseSpaceSplitAttrs"), false);
}

} // namespace

IDBProvider &TJdSkuCacheTable::Db()
{
    if (FDb)
        return *FDb;
    if (!FPool)
        FPool = GetDBProviders();
    return *FPool;
}

QString TJdSkuCacheTable::SpecSaleAttrs(TJdGoodsSku &sku)
{
    const IGoodsSpecPtr spec = sku.GetSpec();
    QString color, size, others;
    // Colour comes first, then size, then the remaining values in their own order: Cotton, L
    // tagged size and Red tagged color give Red L Cotton. Of several colours the last one counts.
    for (int i = 0; i < spec->GetCount(); ++i) {
        const IGoodsSpecPtr item = spec->GetItems(i);
        const auto base = std::dynamic_pointer_cast<TBaseGoodsSpec>(item);
        const QString value = TrimSpaceAndNul(item->GetValue());
        if (base && !base->GetTags().Values(QStringLiteral("color")).isEmpty())
            color = value;
        else if (base && !base->GetTags().Values(QStringLiteral("size")).isEmpty())
            size = value;
        else
            others += value + u' ';
    }
    QString text = TrimSpaceAndNul(others);
    if (!size.isEmpty())
        text = size + u' ' + text;
    if (!color.isEmpty())
        text = color + u' ' + text;
    return text;
}

bool TJdSkuCacheTable::ApplySkuCache(TJdOrderItem &order, TJdGoodsItem &line, TJdGoodsSku &sku, const TJdSkuCache &row, bool detect)
{
    bool result = true;
    QString lineName = TrimSpaceAndNul(line.TBaseGoodsItem::GetName());
    QString skuName = sku.GetName();
    QString tail;
    bool copy = true;
    // The row's title opens the name, so the rest is the attributes; tail stays empty, which lets
    // the row's title replace the line's name at the end.
    if (lineName.startsWith(row.GoodsName) && !row.GoodsName.isEmpty()) {
        skuName = CutFront(lineName, row.GoodsName);
    } else if (!row.SaleAttrs.isEmpty() && lineName.endsWith(row.SaleAttrs)) {
        // Here the title has changed but the attributes fit: New Cup Red with a row of Cup and Red
        // gives the SKU Red and the line New Cup. A filled tail keeps that name from being
        // replaced by the row's title.
        skuName = row.SaleAttrs;
        lineName = TrimSpaceAndNul(CutBack(lineName, row.SaleAttrs));
        tail = lineName;
    } else {
        TLog::Error(JdSkuLogTag, QStringLiteral("订单 %1 商品名称 %2 发生变动(=>%3)。").arg(order.GetSerialNo(), lineName, row.GoodsName));
        result = false;
        QString rest = lineName;
        // Words are dropped from the front until the rest opens the row's attributes, which finds
        // attributes that were cut off. New Cup Red La against Red Large tries Cup Red La, then
        // Red La, and leaves New Cup as the title; further down Red La is completed to Red Large.
        for (;;) {
            const qsizetype blank = rest.indexOf(u' ');
            if (blank < 0)
                break;
            rest = rest.mid(blank + 1);
            // An empty rest would match any attributes, so the search stops before it.
            if (rest.isEmpty())
                break;
            if (row.SaleAttrs.startsWith(rest)) {
                lineName = TrimSpaceAndNul(CutBack(lineName, rest));
                skuName = rest;
                tail = lineName;
                result = true;
                break;
            }
        }
        if (tail.isEmpty()) {
            // Nothing ties the row to this line, so its barcode, image and spec are not copied.
            // With the setting on, the last word is taken as the attributes: Mug Blue gives Mug
            // and Blue.
            copy = false;
            if (SpaceSplitAttrs() && lineName.contains(u' ')) {
                const QString last = TrimSpaceAndNul(lineName.section(u' ', -1));
                skuName = last;
                lineName = TrimSpaceAndNul(CutBack(lineName, last));
                TLog::Error(JdSkuLogTag, QStringLiteral("订单 %1 商品名称 %2 标题与销售属性 %3 未发现匹配，推断销售属性为 %4。")
                                             .arg(order.GetSerialNo(), line.TBaseGoodsItem::GetName(), row.SaleAttrs, skuName));
                result = true;
            } else {
                TLog::Error(JdSkuLogTag, QStringLiteral("订单 %1 商品名称 %2 标题与销售属性 %3 未发现匹配。")
                                             .arg(order.GetSerialNo(), lineName, row.SaleAttrs));
            }
        }
    }
    if (copy) {
        sku.SetBarcode(row.BarCode);
        sku.SetImage(row.Image);
        sku.GetSpec()->Parse(row.Spec);
        if (sku.GetImage().isEmpty())
            sku.SetImage(line.GetImage());
        bool replaceLine = true;
        if (row.SaleAttrs != skuName) {
            if (skuName.isEmpty()) {
                skuName = row.SaleAttrs;
                TLog::Error(JdSkuLogTag, QStringLiteral("订单 %1 商品名称 %2 未返回销售属性，已匹配可能的销售属性 %3。")
                                             .arg(order.GetSerialNo(), lineName, row.SaleAttrs));
            } else if (row.SaleAttrs.startsWith(skuName)) {
                skuName = row.SaleAttrs;
                TLog::Error(JdSkuLogTag, QStringLiteral("订单 %1 商品名称 %2 未返回完整销售属性，已匹配可能的销售属性 %3。")
                                             .arg(order.GetSerialNo(), lineName, row.SaleAttrs));
            } else if (detect) {
                TLog::Error(JdSkuLogTag, QStringLiteral("订单 %1 商品名称 %2 未找到匹配的销售属性，使用当前销售属性 %3")
                                             .arg(order.GetSerialNo(), lineName, skuName));
                // The name may have been cut and its attributes do not fit the row, so the line
                // keeps its full name.
                replaceLine = false;
            }
        }
        if (replaceLine && tail.isEmpty())
            lineName = row.GoodsName;
    }
    sku.SetName(skuName);
    line.SetName(lineName);
    return result;
}

bool TJdSkuCacheTable::MatchCachedSkus(TJdOrderItem &order, TJdGoodsItem &line, bool force)
{
    const QString lineName = line.TBaseGoodsItem::GetName();
    const bool detect = lineName.size() >= CutNameLength &&
                        order.GetTags().Values(QStringLiteral("DetectTruncatedProps")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    bool number = false;
    const qint64 wareId = line.GetId().toLongLong(&number);
    // An empty id is no number either, so this return has to stand before the check that throws.
    if (line.GetId().isEmpty())
        return false;
    if (!number)
        throw std::invalid_argument(QStringLiteral("商品编号 %1 不是数字").arg(line.GetId()).toStdString());
    TDataSetPtr rows = Db().NewDataSet(QStringLiteral("select goods_name,sku_id,sale_attrs,modified,cached,barcode,image,spec "
                                                      "from jd_sku_caches where goods_id=:goods order by sku_id,modified desc"),
                                       {{QStringLiteral(":goods"), wareId}});
    if (rows->Eof()) {
        Db().ReleaseDataSet(rows);
        return false;
    }
    QHash<qint64, std::vector<TJdSkuCache>> bySku;
    for (; !rows->Eof(); rows->Next()) {
        TJdSkuCache row;
        row.GoodsName = rows->Field(0).AsString();
        row.SaleAttrs = rows->Field(2).AsString();
        row.Modified = TSqlDialect::DateTimeFromDb(rows->Field(3).Value());
        row.Cached = TSqlDialect::DateTimeFromDb(rows->Field(4).Value());
        row.BarCode = rows->Field(5).AsString();
        row.Image = rows->Field(6).AsString();
        row.Spec = rows->Field(7).AsString();
        bySku[rows->Field(1).AsInt64()].push_back(std::move(row));
    }
    Db().ReleaseDataSet(rows);
    bool result = false;
    const IGoodsSkuListPtr skus = line.EnsureSkuList();
    for (int s = 0; s < skus->GetCount(); ++s) {
        auto *sku = dynamic_cast<TJdGoodsSku *>(skus->GetItems(s).get());
        if (!sku)
            continue;
        bool skuNumber = false;
        const qint64 key = sku->GetId().toLongLong(&skuNumber);
        if (!skuNumber)
            throw std::invalid_argument(QStringLiteral("SKU 编号 %1 不是数字").arg(sku->GetId()).toStdString());
        const auto found = bySku.constFind(key);
        if (found == bySku.constEnd()) {
            result = false;
            continue;
        }
        const std::vector<TJdSkuCache> &list = found.value();
        const TJdSkuCache *oldestFitting = nullptr;
        bool applied = false;
        // The query puts the newest row first, so walking backwards makes oldestFitting the oldest
        // row whose title fits the line.
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (!Fits(lineName, it->GoodsName))
                continue;
            if (!oldestFitting)
                oldestFitting = &*it;
            // A row stands for the time from its change to its last sighting: changed on 1 May and
            // cached on 10 May, it serves an order of 5 May. Both limits are exclusive.
            if (it->Modified < order.GetCreateTime() && order.GetCreateTime() < it->Cached) {
                // The row of the order's own time settles the line: the goods cache need not be asked.
                result = ApplySkuCache(order, line, *sku, *it, detect);
                applied = true;
                break;
            }
        }
        // Without force a SKU with no row for that time is left untouched; with it the oldest
        // fitting row is used, or the oldest of all when no title fits.
        if (!applied && force)
            result = ApplySkuCache(order, line, *sku, oldestFitting ? *oldestFitting : list.back(), detect);
    }
    return result;
}

void TJdSkuCacheTable::SaveSkuCache(TJdGoodsSku &sku)
{
    const IGoodsItemPtr item = sku.GetGoodsItem();
    const QString goodsId = item ? item->GetId() : QString();
    if (goodsId.isEmpty())
        return;
    bool number = false;
    const qint64 goods = goodsId.toLongLong(&number);
    const qint64 skuId = sku.GetId().toLongLong(&number);
    if (!number)
        throw std::invalid_argument(QStringLiteral("SKU 编号 %1 不是数字").arg(sku.GetId()).toStdString());
    const QString spec = sku.GetSpec()->ToString();
    const QString saleAttrs = sku.GetName().isEmpty() ? SpecSaleAttrs(sku) : sku.GetName();
    // The times pass through their text form, so whatever that does not hold is dropped alike
    // before storing and before the comparison with modified in the update.
    const QVariant modified = TSqlDialect::DateTimeToDb(TDateTime::Parse(sku.GetModifiedTime().ToString()));
    const QVariant cached = TSqlDialect::DateTimeToDb(TDateTime::Parse(sku.GetCachedTime().ToString()));
    // The text columns are NOT NULL on PostgreSQL: a value JD left out is stored as an empty text.
    const auto text = [](const QString &value) { return value.isNull() ? QStringLiteral("") : value; };
    const TDbParams keys{{QStringLiteral(":goods"), goods}, {QStringLiteral(":sku"), skuId},
                         {QStringLiteral(":name"), text(item->GetName())}, {QStringLiteral(":modified"), modified},
                         {QStringLiteral(":cached"), cached}};
    // A goods state seen again only moves its cached time on, which widens the span
    // MatchCachedSkus tests; a new name or modified time adds a row, and the older ones stay for
    // older orders.
    const int updated = Db().ExecuteSQL(QStringLiteral("update jd_sku_caches set cached=:cached where goods_id=:goods and sku_id=:sku "
                                                       "and goods_name=:name and modified=:modified"),
                                        TIsolationLevel::ilUnspecified, keys);
    if (updated > 0)
        return;
    TDbParams row = keys;
    row.append({QStringLiteral(":attrs"), text(saleAttrs)});
    row.append({QStringLiteral(":barcode"), text(sku.GetBarcode())});
    row.append({QStringLiteral(":image"), text(sku.GetImage())});
    row.append({QStringLiteral(":spec"), text(spec)});
    Db().ExecuteSQL(QStringLiteral("insert into jd_sku_caches (goods_id,sku_id,goods_name,sale_attrs,modified,cached,barcode,image,spec) "
                                   "values (:goods,:sku,:name,:attrs,:modified,:cached,:barcode,:image,:spec)"),
                    TIsolationLevel::ilUnspecified, row);
}

void TJdSkuCacheTable::ResolveSkuAttrs(TJdOrderItem &order)
{
    const IGoodsListPtr lines = order.GetGoodsList();
    const IShopItemPtr shop = order.GetShop();
    const IGoodsServicePtr goods = shop ? shop->GetGoodsService() : nullptr;
    for (int i = 0; lines && i < lines->GetCount(); ++i) {
        auto *line = dynamic_cast<TJdGoodsItem *>(lines->GetItems(i).get());
        if (!line)
            continue;
        // A name of CutNameLength or more may have been cut, so the goods cache is asked first and
        // the stored rows only afterwards.
        if (line->TBaseGoodsItem::GetName().size() < CutNameLength && MatchCachedSkus(order, *line, false))
            continue;
        if (!goods)
            continue;
        const IGoodsItemPtr cached = goods->GetCachedGoods(line->GetId());
        if (!cached)
            continue;
        const IGoodsSkuListPtr skus = line->EnsureSkuList();
        for (int s = 0; s < skus->GetCount(); ++s) {
            auto *sku = dynamic_cast<TJdGoodsSku *>(skus->GetItems(s).get());
            if (!sku || !sku->GetName().isEmpty())
                continue;
            // Saving comes first so that the forced match finds a row for this SKU. That match
            // goes through all SKUs of the line at once, hence the break.
            if (const IGoodsSkuPtr found = goods->FindGoodsSku(cached, sku->GetId())) {
                if (auto *jdSku = dynamic_cast<TJdGoodsSku *>(found.get()))
                    SaveSkuCache(*jdSku);
                MatchCachedSkus(order, *line, true);
                break;
            }
            const QString goodsName = cached->GetName();
            // The goods lack this SKU, so the title is cut from the line's name: Cup Red with the
            // title Cup gives Red. The line is renamed only afterwards, because the cut needs its
            // full name.
            sku->SetName(TrimSpaceAndNul(CutFront(line->TBaseGoodsItem::GetName(), goodsName)));
            if (!goodsName.isEmpty())
                line->SetName(goodsName);
            TLog::DebugChannel(JdSkuLogTag, QStringLiteral("JD-SKU-ATTR-MISSED:%1").arg(line->TBaseGoodsItem::GetName()));
        }
    }
}
