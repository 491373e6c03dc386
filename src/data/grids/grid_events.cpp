/*
 * Connects the order, order-line, item and SKU grids, so that a move in one brings the data that
 * depends on it. A scroll in the order grid queues ReloadOrderDetails, which opens the lines and
 * announces the extended attributes; the lines' own scroll starts FImageTimer, whose tick is
 * LoadGoodsImage, and the answer comes back through PictureArrived. FFetchOrders marks a reload as
 * queued, FFetchOrdersNeeded a move not yet followed up. The four grid models must exist before
 * construction, because they are dereferenced there.
 */
#include "data/grids/grid_events.h"

#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "data/table_api.h"
#include "platform/model/item_ext_attr.h"
#include "platform/orders/order_service.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/crypto.h"
#include "runtime/download_cache.h"
#include "runtime/log.h"
#include "runtime/workers.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>

namespace {

const QString TidColumn = QStringLiteral("top_tid");
const QString PictureColumn = QStringLiteral("top_pic_path");
const QString GridEventsLogTag = QStringLiteral("商品图片");

// A missing platform or shop service gives null instead of a call through a null pointer, so the
// caller has to test the result.
IShopItemPtr GridEventsShopOf(const QString &kind, const QString &nick)
{
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(kind);
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    return shops ? shops->ByPlatformAccount(nick) : nullptr;
}

} // namespace

TGridEvents::TGridEvents(TfrmClientDm &dm, QObject *parent)
    : QObject(parent), FDm(dm), FTrade(*dm.GridModel(TTableNameEnum::top_trade)),
      FOrders(*dm.GridModel(TTableNameEnum::top_order)), FItems(*dm.GridModel(TTableNameEnum::top_item)),
      FSkus(*dm.GridModel(TTableNameEnum::top_item_sku))
{
    connect(&FTrade, &TGridModel::AfterOpen, this, &TGridEvents::TradeOpened);
    connect(&FTrade, &TGridModel::AfterScroll, this, &TGridEvents::TradeScrolled);
    connect(&FTrade, &TGridModel::DataChange, this, &TGridEvents::TradeDataChanged);
    // TGridModel::Open on an open grid raises AfterClose before AfterOpen and AfterScroll, so the
    // old list's lines are gone before the new list's first order is looked up. A Reload raises no
    // AfterClose, and the lines can stay.
    connect(&FTrade, &TGridModel::AfterClose, this, [this] {
        FOrders.Close();
        ClearPicture();
    });
    connect(&FOrders, &TGridModel::AfterOpen, this, [this] {
        if (FOrders.rowCount() == 0)
            ClearPicture();
    });
    connect(&FOrders, &TGridModel::AfterScroll, this, &TGridEvents::LinesScrolled);
    FImageTimer.setSingleShot(true);
    FImageTimer.setInterval(PictureDelayMs);
    connect(&FImageTimer, &QTimer::timeout, this, &TGridEvents::LoadGoodsImage);
    connect(&FItems, &TGridModel::AfterScroll, this, &TGridEvents::ItemScrolled);
    connect(&FItems, &TGridModel::AfterClose, this, [this] { FSkus.Close(); });
    connect(&FSkus, &TGridModel::AfterScroll, this, [this] {
        if (!FSkus.ControlsDisabled())
            Workers().Signal(QStringLiteral("Goods.Sku.Scrolled"));
    });
}

// Replaces the names regardless of case: "WHERE top_plain_recv_name = :n" becomes "WHERE
// top_receiver_name = :n". No name in the list is part of another, so the order of replacement
// does not matter.
QString TGridEvents::AuditSql(const QString &sql)
{
    static const std::pair<const char *, const char *> names[] = {
        {"top_plain_recv_addr", "top_receiver_address"},
        {"top_plain_recv_name", "top_receiver_name"},
        {"top_plain_recv_mobile", "top_receiver_mobile"},
        {"top_plain_recv_phone", "top_receiver_phone"},
    };
    QString text = sql;
    for (const auto &[plain, downloaded] : names)
        text.replace(QString::fromLatin1(plain), QString::fromLatin1(downloaded), Qt::CaseInsensitive);
    return text;
}

void TGridEvents::TradeOpened()
{
    TJson record = TJson::Object();
    record.Add(QStringLiteral("category"), QStringLiteral("交易查询"));
    record.Add(QStringLiteral("sql"), AuditSql(FTrade.Query().Sql()));
    Workers().Signal(QStringLiteral("Logger.SQL"), record);
    if (FReportOrder)
        FReportOrder(QStringLiteral("查询订单"), FTrade.Query().Data());
}

void TGridEvents::TradeScrolled()
{
    // Noted before the test, so that a move made while the controls are disabled is not lost:
    // EnableControls raises DataChange, and TradeDataChanged comes back here. FFetchOrders lets
    // just one call wait in the queue, so five moves within one event give one reload.
    FFetchOrdersNeeded = true;
    if (FFetchOrders || FTrade.ControlsDisabled())
        return;
    FFetchOrders = true;
    // After the event that moved the grid, so a run of moves ends in one reload of where it stopped.
    QMetaObject::invokeMethod(this, &TGridEvents::ReloadOrderDetails, Qt::QueuedConnection);
}

void TGridEvents::TradeDataChanged()
{
    if (FFetchOrdersNeeded)
        TradeScrolled();
}

void TGridEvents::ReloadOrderDetails()
{
    // Cleared before any work, so that a move raised from here on queues a new reload instead of
    // being swallowed.
    FFetchOrders = false;
    FFetchOrdersNeeded = false;
    const int row = FTrade.CurrentRow();
    if (!FTrade.Active() || FTrade.ColumnOf(TidColumn) < 0 || row < 0) {
        // A list with no order shows no lines: those of the order current before belong to another list.
        if (FTrade.Active() && FTrade.rowCount() == 0 && FOrders.Active() && FOrders.rowCount() > 0)
            FOrders.Close();
        return;
    }
    const QString tid = FTrade.Value(row, TidColumn).toString();
    // The lines of this order are already open, as after a reload that kept the row, so they and
    // their current line stay. An order without lines has no current row to compare and is queried
    // again.
    if (FOrders.Active() && FOrders.CurrentRow() >= 0 && FOrders.Value(FOrders.CurrentRow(), TidColumn).toString() == tid)
        return;
    ++FReloadCount;
    FOrders.Open(QStringLiteral("SELECT * FROM top_order WHERE top_tid = :tid"), {{QStringLiteral(":tid"), tid}});
    ShowExtAttrs(tid, FTrade.Value(row, QStringLiteral("top_shop_kind")).toString(),
                 FTrade.Value(row, QStringLiteral("top_seller_nick")).toString());
    Workers().Signal(QStringLiteral("Order.View.Pause"));
}

// Has the shop's registry turn each stored type and value into a "name=value" line. When the shop
// is not found, an empty and invisible tab is announced, so that the previous order's attributes
// do not stay.
void TGridEvents::ShowExtAttrs(const QString &tid, const QString &kind, const QString &nick)
{
    const IShopItemPtr shop = GridEventsShopOf(kind, nick);
    if (!shop) {
        emit ExtAttrsChanged(QString(), {}, false);
        return;
    }
    const IOrderServicePtr orders = shop->GetOrderService();
    const IRegisteredExtAttrsPtr registry = orders ? orders->GetExtAttrs() : nullptr;
    if (!registry)
        return;
    QString caption = QStringLiteral("附加属性");
    QStringList lines;
    TDataSetPtr rows = FDm.NewDataSet(
        QStringLiteral("select type_id attr_type,val attr_val from top_attrs where src_table='top_trade' and src_key=:tid"),
        {{QStringLiteral(":tid"), tid}});
    for (; !rows->Eof(); rows->Next()) {
        const int type = rows->FieldByName(QStringLiteral("attr_type")).AsInteger();
        const QString value = rows->FieldByName(QStringLiteral("attr_val")).AsString();
        const IItemAttrPtr attr = registry->ItemById(type);
        if (!attr)
            continue;
        lines << attr->GetDisplayName(value) + u'=' + attr->GetDisplayValue(value);
        // The last matching row decides the caption; type 20 matches just with one of the two
        // timing values.
        if (attr->GetTypeId() == 1)
            caption = QStringLiteral("天猫直送");
        else if (attr->GetTypeId() == 20
                 && (value == QLatin1String("tmallpromise.arrival.timing") || value == QLatin1String("tmallpromise.consign.timing")))
            caption = QStringLiteral("天猫无忧购");
    }
    emit ExtAttrsChanged(caption, lines, rows->RecordCount() > 0);
}

void TGridEvents::ItemScrolled()
{
    const int row = FItems.CurrentRow();
    if (row < 0 || FItems.ControlsDisabled())
        return;
    // Closed first so that AfterClose comes while the grid is empty; Open alone would raise it
    // after the new SKUs are in.
    FSkus.Close();
    FSkus.Open(QStringLiteral("SELECT * FROM top_item_sku WHERE top_outer_iid = :iid"),
               {{QStringLiteral(":iid"), FItems.Value(row, QStringLiteral("top_outer_iid")).toString()}});
    Workers().Signal(QStringLiteral("Goods.Item.Scrolled"));
}

QStringList TGridEvents::DefaultJdImagePrefixes()
{
    QStringList prefixes;
    for (const char *host : {"img10", "img11", "img12", "img13", "img14", "img20", "img30"})
        prefixes << QStringLiteral("https://%1.360buyimg.com/n1/").arg(QLatin1String(host));
    return prefixes;
}

void TGridEvents::ClearPicture()
{
    FPictureShown = false;
    emit PictureCleared();
}

void TGridEvents::LinesScrolled()
{
    // Restarted on every move: the picture loads once the user pauses.
    if (!FOrders.ControlsDisabled() && FPicturePanelVisible)
        FImageTimer.start();
}

void TGridEvents::LoadGoodsImage()
{
    FImageTimer.stop();
    const int row = FOrders.CurrentRow();
    if (!FOrders.Active() || row < 0 || FOrders.rowCount() == 0) {
        ClearPicture();
        return;
    }
    const QString path = FOrders.ColumnOf(PictureColumn) < 0 ? QString() : FOrders.Value(row, PictureColumn).toString();
    // A path equal to the last address asked for is left alone while its picture is shown. If the
    // picture never arrived, FPictureShown is still false and it is asked for again.
    const bool load = path != FActiveImageUrl || (!path.isEmpty() && !FPictureShown);
    QString url = path;
    if (load) {
        ClearPicture();
        if (path.isEmpty()) {
            emit PictureMissing();
        } else {
            TDownloadCache &cache = FCache ? *FCache : TDownloadCache::Shared();
            // A relative path is looked up in the cache under each prefix first, because an
            // earlier load may have drawn any of them. With no hit one is drawn at random, with
            // the seven default prefixes an index from 0 to 6.
            if (path.startsWith(QLatin1String("jfs/")) && !FJdPrefixes.isEmpty()) {
                url.clear();
                for (const QString &prefix : std::as_const(FJdPrefixes)) {
                    if (cache.Contains(prefix + path)) {
                        url = prefix + path;
                        break;
                    }
                }
                if (url.isEmpty())
                    url = FJdPrefixes.at(int(RandomBelow(quint32(FJdPrefixes.size())))) + path;
            }
            TLog::Debug(GridEventsLogTag, QStringLiteral("加载商品图片 %1").arg(url));
            // The answer may come on a worker thread: it is handed to the GUI thread, and dropped there when
            // these events are gone.
            QPointer<TGridEvents> self(this);
            cache.Fetch(url, [self](const TDownloadCacheItem &item) {
                // A failed fetch changes nothing: FPictureShown stays false, so the next call for
                // the line tries again.
                QCoreApplication *app = QCoreApplication::instance();
                if (!app || !item.Ok())
                    return;
                // item is copied into the queued call, since the reference may be gone when it
                // runs. Queuing also makes PictureArrived run after LoadGoodsImage has set
                // FActiveImageUrl, even if the cache answers at once.
                QMetaObject::invokeMethod(app, [self, item] {
                    if (self)
                        self->PictureArrived(item.Url, item.File, item.ContentType);
                }, Qt::QueuedConnection);
            });
        }
    } else if (path.isEmpty()) {
        // Asked again for a line without a picture: the "no picture" image again, not an empty panel.
        ClearPicture();
        emit PictureMissing();
    }
    FActiveImageUrl = url;
}

void TGridEvents::PictureArrived(const QString &url, const QString &file, const QString &contentType)
{
    if (QCoreApplication::closingDown() || FOrders.ColumnOf(PictureColumn) < 0 || FOrders.CurrentRow() < 0)
        return;
    // The answer is checked against the line that is current now. Comparing the end is what suits
    // relative paths: an address made of a prefix and "jfs/a.jpg" still ends with "jfs/a.jpg".
    const QString path = FOrders.Value(FOrders.CurrentRow(), PictureColumn).toString();
    if (path.isEmpty() || !url.endsWith(path))
        return;  // the user moved on
    if (!contentType.startsWith(QLatin1String("image/"), Qt::CaseInsensitive)) {
        TLog::Error(GridEventsLogTag, QStringLiteral("无法加载图片 %1").arg(url));
        return;
    }
    FPictureShown = true;
    emit PictureReady(file);
}
