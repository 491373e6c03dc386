/*
 * Answers three Taobao item queries from one source, ShopGoods, which reads the shop's own "goods"
 * when it has them and otherwise computes a catalogue from item numbers. Computed items are not
 * stored: the same shop settings give the same ids, prices and stock on each call, and only their
 * pictures are put into the simulator's files. Quantities kept in the shop override the computed
 * or listed stock of a SKU, so a stock change shows up in the next query. Refusals are returned as
 * values, which the registration helper turns into gateway failures.
 */
#include "vendor_sim/taobao_goods_methods.h"

#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/taobao_orders.h"
#include "vendor_sim/vendor_sim.h"

#include <algorithm>
#include <ranges>

namespace {

const char *const GoodsNames[] = {"纯棉T恤", "牛仔裤", "运动鞋", "保温杯", "蓝牙耳机", "羽绒服", "双肩包", "连衣裙"};
const char *const GoodsColours[] = {"黑色", "白色", "红色", "藏青色", "灰色"};

// The link uses the host the caller asked for, so it can be fetched from where the caller stands;
// the request's own host stands in when there is no Host header.
QString PictureUrl(const TSimContext &context, const QString &id)
{
    QString host = QString::fromUtf8(context.request.Header("Host"));
    if (host.isEmpty())
        host = context.request.host;
    return QStringLiteral("http://%1/files/goods/taobao/%2.jpg").arg(host, id);
}

// The path must match the one PictureUrl builds, or the link leads nowhere. A file already there
// is kept, so repeated queries do not write it again.
void ServePicture(TSimContext &context, const QString &id)
{
    const QString path = QStringLiteral("files/goods/taobao/%1.jpg").arg(id);
    if (!context.state.files.contains(path))
        context.state.files.insert(path, SimTaobaoGoods::PictureBytes());
}

// Everything derives from i and k. For i = 2 with 3 SKUs per item, SKU k = 1 has the id FirstSkuId
// + 7, the outer id "G0002-1", the price 12.40 (the item's 11.90 plus 0.50) and a stock of 8
// unless one is recorded.
TJson GeneratedItem(TSimContext &context, const TJson &shop, int i, int skus)
{
    const qint64 id = TSimTaobaoOrders::FirstItemId + i;
    const QString outer = QStringLiteral("G%1").arg(i, 4, 10, QLatin1Char('0'));
    TJson item = TJson::Object();
    item.Add("numIid", id);
    item.Add("title", QString::fromUtf8(GoodsNames[i % 8]) + QStringLiteral(" %1号").arg(i));
    item.Add("outerId", outer);
    item.Add("approveStatus", "onsale");
    item.Add("picUrl", PictureUrl(context, QString::number(id)));
    ServePicture(context, QString::number(id));
    const qint64 fen = 990 + qint64(i) * 100;
    item.Add("price", QString::number(double(fen) / 100.0, 'f', 2));
    TJson list = TJson::Array();
    TJson images = TJson::Array();
    qint64 num = 0;
    for (int k = 0; k < skus; ++k) {
        // Multiplying by the SKUs per item keeps the id ranges of neighbouring items apart; it
        // also means that changing "skus" renumbers the SKUs of every item but the first.
        const qint64 skuId = TSimTaobaoOrders::FirstSkuId + qint64(i) * skus + k;
        const QString vid = QString::number(28320 + k % 5);
        TJson sku = TJson::Object();
        sku.Add("skuId", skuId);
        sku.Add("numIid", id);
        sku.Add("properties", QStringLiteral("1627207:") + vid);
        sku.Add("propertiesName", QStringLiteral("1627207:%1:颜色分类:%2").arg(vid, QString::fromUtf8(GoodsColours[k % 5])));
        // A recorded quantity wins; otherwise the stock is between 5 and 24, so a generated SKU
        // does not start out empty.
        const qint64 quantity = shop["quantities"].IntByName(QString::number(skuId), (i + k) % 20 + 5);
        num += quantity;
        sku.Add("quantity", quantity);
        sku.Add("price", QString::number(double(fen + k * 50) / 100.0, 'f', 2));
        sku.Add("outerId", outer + QStringLiteral("-%1").arg(k));
        sku.Add("barcode", QStringLiteral("69%1").arg(skuId));
        list.Add(std::move(sku));
        TJson image = TJson::Object();
        const QString imageId = QStringLiteral("%1_%2").arg(id).arg(k);
        image.Add("properties", QStringLiteral("1627207:") + vid);
        image.Add("url", PictureUrl(context, imageId));
        ServePicture(context, imageId);
        images.Add(std::move(image));
    }
    item.Add("num", num);
    TJson skuList = TJson::Object();
    skuList.Add("skuList", std::move(list));
    item.Add("skus", std::move(skuList));
    TJson imageList = TJson::Object();
    imageList.Add("propImgList", std::move(images));
    item.Add("propImgs", std::move(imageList));
    return item;
}

// The generated catalogue's size: its items and SKUs per item.
struct TGoodsShape {
    int count = 0;
    int skus = 0;
};

TGoodsShape ShapeOf(const TJson &shop)
{
    const TJson &config = shop["goodsConfig"];
    TGoodsShape shape;
    shape.count = std::clamp(int(config.IntByName("count", SimTaobaoGoods::DefaultCount)), 0, TSimTaobaoOrders::ItemCount);
    // The SKU limit shrinks as the item count grows, which keeps the total within SkuCount; the
    // max with 1 avoids a division by zero for an empty catalogue.
    shape.skus = std::clamp(int(config.IntByName("skus", SimTaobaoGoods::DefaultSkus)), 0, TSimTaobaoOrders::SkuCount / std::max(1, shape.count));
    return shape;
}

// The shop's own items (shop member "goods"), the stock it took since shown on the SKUs.
QList<TJson> OwnGoods(const TJson &own, const TJson &shop)
{
    QList<TJson> goods;
    for (int i = 0; i < own.Count(); ++i) {
        TJson item = own[i];
        // Tested first because ForcePath is meant for paths that are to exist; an item without
        // SKUs passes through unchanged.
        if (item.ItemByPath(QStringLiteral("skus.skuList")))
            for (TJson &skus = item.ForcePath(QStringLiteral("skus.skuList")); int k : std::views::iota(0, skus.Count())) {
                TJson &sku = skus.ItemAt(k);
                const QString id = sku.ValueByName("skuId");
                if (shop["quantities"].Contains(id))
                    sku.Set("quantity", shop["quantities"].IntByName(id));
            }
        goods << item;
    }
    return goods;
}

// The shop's items that match: all of them (match empty), those of an outer id, or the one of an item id.
// A generated catalogue is looked up by the number in the id, so a large one answers as fast as a small one.
QList<TJson> ShopGoods(TSimContext &context, const TJson &shop, const QString &outerId = QString(), const QString &itemId = QString())
{
    // For the shop's own goods both conditions apply together, while the generated catalogue looks
    // at the item id only when no outer id is given.
    if (const TJson *own = shop.Find("goods")) {
        QList<TJson> matched;
        for (const TJson &item : OwnGoods(*own, shop))
            if ((outerId.isEmpty() || item.ValueByName("outerId") == outerId) && (itemId.isEmpty() || item.ValueByName("numIid") == itemId))
                matched << item;
        return matched;
    }
    const TGoodsShape shape = ShapeOf(shop);
    int only = -1;
    if (!outerId.isEmpty()) {
        bool ok = false;
        // Only "G" and four more characters can name a generated item: "G0007" gives 7, while
        // "G0007-1" is a SKU's outer id and finds nothing.
        only = outerId.startsWith(u'G') && outerId.size() == 5 ? outerId.mid(1).toInt(&ok) : -1;
        if (!ok)
            return {};
    } else if (!itemId.isEmpty()) {
        only = int(itemId.toLongLong() - TSimTaobaoOrders::FirstItemId);
    }
    QList<TJson> goods;
    // The two text checks matter when an id lies below the range and the number comes out
    // negative: without them the call would fall through and return the whole catalogue.
    if (only >= 0 || !outerId.isEmpty() || !itemId.isEmpty()) {
        if (only >= 0 && only < shape.count)
            goods << GeneratedItem(context, shop, only, shape.skus);
        return goods;
    }
    for (int i = 0; i < shape.count; ++i)
        goods << GeneratedItem(context, shop, i, shape.skus);
    return goods;
}

TJson ItemsReply(const char *member, const QList<TJson> &items)
{
    TJson list = TJson::Array();
    for (const TJson &item : items)
        list.Add(item);
    TJson inner = TJson::Object();
    inner.Add(QString::fromLatin1(member), std::move(list));
    TJson data = TJson::Object();
    data.Add("items", std::move(inner));
    return data;
}

}  // namespace

QByteArray SimTaobaoGoods::PictureBytes()
{
    return QByteArray::fromBase64(
        "/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////////////////////////////////////////////////////////"
        "////////////////wgALCAABAAEBAREA/8QAFBABAAAAAAAAAAAAAAAAAAAAAP/aAAgBAQABPxA=");
}

void RegisterTaobaoGoodsMethods(TVendorSim &sim)
{
    AddSimTopMethod(sim, "TaobaoItemsOnsaleGet", {"fields", "pageNo", "pageSize"}, [](TSimContext &context, TJson &shop) {
        const QString q = context.request.Param("q");
        const int page = std::max(1, int(context.request.params["pageNo"].AsInt64(1)));
        const int size = std::clamp(int(context.request.params["pageSize"].AsInt64(40)), 1, 200);
        QList<TJson> matched;
        // An item without "approveStatus" counts as on sale, and the title search is
        // case-sensitive.
        for (const TJson &item : ShopGoods(context, shop))
            if (item.ValueByName("approveStatus", QStringLiteral("onsale")) == QLatin1String("onsale")
                && (q.isEmpty() || item.ValueByName("title").contains(q)))
                matched << item;
        // Pages count from 1, so page 2 of size 40 starts at index 40; the total below is that of
        // all matches, not of this page.
        TJson data = ItemsReply("itemList", matched.mid((page - 1) * size, size));
        data.Add("totalResults", int(matched.size()));
        return data;
    });
    AddSimTopMethod(sim, "TaobaoItemsCustomGet", {"outerId", "fields"}, [](TSimContext &context, TJson &shop) {
        const QString outer = context.request.Param("outerId");
        return ItemsReply("item", ShopGoods(context, shop, outer));
    });
    AddSimTopMethod(sim, "TaobaoItemSellerGet", {"numIid", "fields"}, [](TSimContext &context, TJson &shop) {
        const QString id = context.request.Param("numIid");
        // The loop returns on its first pass: it serves the first match, and the refusal after it
        // is reached only when nothing matched.
        for (const TJson &item : ShopGoods(context, shop, QString(), id)) {
            TJson data = TJson::Object();
            data.Add("item", item);
            return data;
        }
        return SimTopRefusal("15", "Remote service error", "isv.item-not-exist", QString::fromUtf8("商品 %1 不存在").arg(id));
    });
}
