/*
 * Sends the stock of the SKUs a user has selected to the selected shops, scaled by a percentage
 * per shop. The selection lives in database columns: top_xuanzhong marks chosen shops, items and
 * SKUs, and top_lock_uid ties items and SKUs to a user. Prepare clears the shop selection, Shops,
 * ToggleShop and SetPercent serve its editing, Run uploads, and Close releases what is left. Run
 * loads its shops and rows into memory first and then works through each row for each shop,
 * reporting through the observer and watching the stop flag.
 */
#include "items/shop_goods/upload_item_and_sku_controller.h"

#include "data/connection/db_connection.h"
#include "data/query/aq_api.h"
#include "data/table_api.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_service.h"
#include "platform/goods/goods_sku.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/log.h"

#include <vector>

namespace {

const QString UploadTag = QStringLiteral("上传库存");
const QString Dashes = QStringLiteral("----------");

// The kinds whose goods services take stock.
const QStringList &UploadKinds()
{
    // Shops binds these three by index to :k0, :k1 and :k2, so another kind also needs a
    // placeholder and a Bind there.
    static const QStringList kinds{QStringLiteral("Top"), QStringLiteral("Jop"), QStringLiteral("Aop")};
    return kinds;
}

QString UploadErrorText(const std::exception &e)
{
    if (const auto *shop = dynamic_cast<const EShopException *>(&e))
        return shop->Message();
    return QString::fromUtf8(e.what());
}

// One selected row copied out of top_item_sku, so the upload no longer depends on the table once
// the selection is released.
struct TUploadSku {
    QString OuterIid;
    QString OuterSid;
    qint64 Stock = 0;
};

}  // namespace

// An empty user id falls back to the user of the current session. The id decides whose locked rows
// Run uploads and Close releases.
TUploadItemAndSkuController::TUploadItemAndSkuController(TDbConnection &db, const QString &userId)
    : FDb(db), FUserId(userId.isEmpty() ? TableApiSession::CurrentUserId() : userId)
{
}

// Starts with no shop chosen. The update has no user condition: the shop selection is a single one
// for the whole table.
void TUploadItemAndSkuController::Prepare()
{
    FUploaded = FFailed = 0;
    TAqApi q(FDb);
    q.SetSql(QStringLiteral("UPDATE top_shop SET top_xuanzhong = 0")).ExecSql();
}

QList<TUploadShopRow> TUploadItemAndSkuController::Shops()
{
    TAqApi q(FDb);
    // A shop without stored values counts as not selected and at 100 percent; UploadList applies
    // the same default percentage.
    q.SetSql(QStringLiteral("SELECT top_shop_id,top_shop_kind,top_seller_nick,COALESCE(top_xuanzhong,0) AS xuan,"
                            "COALESCE(top_upload_percent,100) AS pct FROM top_shop WHERE top_shop_kind IN (:k0,:k1,:k2) "
                            "ORDER BY top_shop_kind,top_seller_nick"))
        .Bind(":k0", UploadKinds().at(0))
        .Bind(":k1", UploadKinds().at(1))
        .Bind(":k2", UploadKinds().at(2))
        .Open();
    QList<TUploadShopRow> rows;
    for (; !q.Eof(); q.Next()) {
        TUploadShopRow row;
        row.ShopId = q.Data().Field(0).AsInt64();
        row.Kind = q.Data().Field(1).AsString();
        row.Nick = q.Data().Field(2).AsString();
        row.Selected = q.Data().Field(3).AsInteger() != 0;
        row.Percent = q.Data().Field(4).AsInteger();
        const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(row.Kind);
        // A kind without a registered platform is still listed, under its code.
        row.KindName = platform ? platform->GetName() : row.Kind;
        rows << row;
    }
    return rows;
}

// The flip happens inside the statement, so no earlier read is needed. NULL counts as not selected
// and becomes 1.
void TUploadItemAndSkuController::ToggleShop(qint64 shopId)
{
    TAqApi q(FDb);
    q.SetSql(QStringLiteral("UPDATE top_shop SET top_xuanzhong = CASE WHEN COALESCE(top_xuanzhong,0) = 0 THEN 1 ELSE 0 END "
                            "WHERE top_shop_id = :id"))
        .Bind(":id", shopId)
        .ExecSql();
}

// Accepts whole numbers from 0 up, with spaces around them. "120" is stored, since there is no
// upper limit; "", "12.5" and "-1" are refused without touching the database. The message is
// written only if the caller passed a place for it.
bool TUploadItemAndSkuController::SetPercent(qint64 shopId, const QString &text, QString *error)
{
    bool ok = false;
    const int percent = text.trimmed().toInt(&ok);
    // A negative share would make a negative quantity, which no marketplace takes as stock.
    if (!ok || percent < 0) {
        if (error)
            *error = QStringLiteral("“%1”不是有效的百分比，请输入不小于0的整数").arg(text);
        return false;
    }
    TAqApi q(FDb);
    q.SetSql(QStringLiteral("UPDATE top_shop SET top_upload_percent = :pct WHERE top_shop_id = :id"))
        .Bind(":pct", percent)
        .Bind(":id", shopId)
        .ExecSql();
    return true;
}

// Resolves each selected row to a live shop object through platform, shop service and account. Any
// link may be null, and such a shop is left out without a log line. A raised stop flag cuts the
// list short.
QList<TUploadShop> TUploadItemAndSkuController::UploadList(const std::atomic<bool> &stop)
{
    TAqApi q(FDb);
    q.SetSql(QStringLiteral("SELECT top_shop_kind,top_seller_nick,COALESCE(top_upload_percent,100) FROM top_shop "
                            "WHERE top_xuanzhong = 1 ORDER BY top_shop_id"))
        .Open();
    QList<TUploadShop> list;
    for (; !q.Eof() && !stop; q.Next()) {
        const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(q.Data().Field(0).AsString());
        const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
        const IShopItemPtr shop = shops ? shops->ByPlatformAccount(q.Data().Field(1).AsString()) : nullptr;
        if (shop)
            list << TUploadShop{shop, q.Data().Field(2).AsInteger()};
    }
    return list;
}

// Rows form the outer loop and shops the inner one, so a row is offered to every target before the
// next row starts. Stopping takes effect between shops, not within the SKUs of one shop, and what
// was already sent stays sent.
void TUploadItemAndSkuController::Run(const TObserver &observer, const std::atomic<bool> &stop, bool forceZero)
{
    FUploaded = FFailed = 0;
    const auto log = [&observer](const QString &line) {
        if (observer.Log)
            observer.Log(line + QStringLiteral("\r\n"));
    };
    // Counts outcomes rather than rows: one row sent to two shops with one match each adds two.
    // Rows and shops that are skipped count as neither success nor failure.
    const auto count = [&](bool ok) {
        (ok ? FUploaded : FFailed) += 1;
        if (observer.Counters)
            observer.Counters(FUploaded, FFailed);
    };
    if (observer.Progress)
        observer.Progress(0);

    const QList<TUploadShop> shops = UploadList(stop);

    // The selection is read and let go of in one transaction: the run uses it up.
    std::vector<TUploadSku> skus;
    {
        TDbTransaction transaction(FDb);
        TAqApi q(FDb);
        q.SetSql(QStringLiteral("SELECT top_outer_iid,top_outer_sid,COALESCE(top_real_num,0) FROM top_item_sku "
                                "WHERE top_lock_uid = :uid AND top_xuanzhong = 1 ORDER BY top_item_sku_id"))
            .Bind(":uid", FUserId)
            .Open();
        // Everything is read into the vector first because the same query object is given the
        // UPDATE statements next.
        for (; !q.Eof(); q.Next())
            skus.push_back({q.Data().Field(0).AsString(), q.Data().Field(1).AsString(), q.Data().Field(2).AsInt64()});
        // Releases only rows that are both locked by this user and selected; rows locked but not
        // selected stay locked until Close.
        for (const char *table : {"top_item_sku", "top_item"})
            q.SetSql(QStringLiteral("UPDATE %1 SET top_lock_uid = '', top_xuanzhong = 0 WHERE top_lock_uid = :uid AND top_xuanzhong = 1")
                         .arg(QLatin1String(table)))
                .Bind(":uid", FUserId)
                .ExecSql();
        transaction.Commit();
    }

    const int total = int(skus.size());
    for (int index = 0; index < total && !stop; ++index) {
        const TUploadSku &row = skus[size_t(index)];
        const QString n = QString::number(index + 1);
        // Negative stock drops the row for all shops at once, before any quantity is worked out.
        if (row.Stock < 0) {
            log(n + QStringLiteral("----------库存总数小于0不上传,自动跳过"));
        } else {
            for (const TUploadShop &target : shops) {
                if (stop)
                    break;
                const qint64 quantity = QuantityFor(row.Stock, target.Percent);
                const QString account = target.Shop->GetPlatformAccount();
                const QString head = n + Dashes + account + Dashes + row.OuterIid + Dashes + row.OuterSid + Dashes;
                // Zero can come from the stock or from a shop set to 0 percent. It is sent only
                // with forceZero, since a zero quantity may take the goods off sale.
                if (quantity == 0 && !forceZero) {
                    log(head + QStringLiteral("库存为0不上传,自动跳过,避免商品自动下架"));
                    continue;
                }
                try {
                    const IGoodsServicePtr goods = target.Shop->GetGoodsService();
                    std::vector<IGoodsSkuPtr> found;
                    // Without a goods service the list stays empty, and the case is reported as a
                    // failure like goods that were not found.
                    if (goods)
                        goods->GetSkusByOuterIds(row.OuterIid, row.OuterSid, found);
                    if (found.empty()) {
                        log(head + QStringLiteral("上传失败:对应的商品未找到。"));
                        count(false);
                        continue;
                    }
                    // One pair of outer ids may match several SKUs. Each receives the full
                    // quantity, not a share of it, and each counts as an upload.
                    for (const IGoodsSkuPtr &sku : found) {
                        sku->SetQuantity(quint32(quantity));
                        // The owning item may be null; the log then shows an empty user id.
                        const IGoodsItemPtr item = sku->GetGoodsItem();
                        log(n + Dashes + account + Dashes + (item ? item->GetUserId() : QString()) + Dashes + sku->GetOuterId()
                            + Dashes + sku->GetId() + Dashes + QString::number(quantity) + Dashes + QStringLiteral("库存修改成功"));
                        count(true);
                    }
                } catch (const std::exception &e) {
                    // Caught inside the shop loop, so a refusal ends this shop's part of the row
                    // and the next shop is still tried. SKUs updated before the exception keep
                    // their success counts, and one failure is added.
                    TLog::Warning(UploadTag, QStringLiteral("%1 %2/%3 上传失败：%4").arg(account, row.OuterIid, row.OuterSid, UploadErrorText(e)));
                    log(head + QStringLiteral("上传失败:") + UploadErrorText(e));
                    count(false);
                }
            }
        }
        // Integer percent of rows finished: with 3 rows it reports 33, 66 and 100. The loop body
        // runs only when total is above 0, so the division holds.
        if (observer.Progress)
            observer.Progress((index + 1) * 100 / total);
    }
    // Sent after a stopped run too, and directly rather than through log, so without the added
    // line break.
    if (observer.Log)
        observer.Log(Finished);
}

// Unlike the release in Run, this drops all the user's locks, whether or not the rows were
// selected, and then clears the shop selection for the whole table.
void TUploadItemAndSkuController::Close()
{
    for (const char *table : {"top_item_sku", "top_item"}) {
        TAqApi q(FDb);
        q.SetSql(QStringLiteral("UPDATE %1 SET top_lock_uid = '', top_xuanzhong = 0 WHERE top_lock_uid = :uid")
                     .arg(QLatin1String(table)))
            .Bind(":uid", FUserId)
            .ExecSql();
    }
    TAqApi q(FDb);
    q.SetSql(QStringLiteral("UPDATE top_shop SET top_xuanzhong = 0")).ExecSql();
}
