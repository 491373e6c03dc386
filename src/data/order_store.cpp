#include "data/order_store.h"

#include "data/client_dm.h"
#include "platform/couriers/logistics_company.h"
#include "platform/goods/goods_list.h"
#include "platform/orders/order_item.h"
#include "platform/platform_helpers.h"
#include "platform/shop_exception.h"
#include "platform/shop_item.h"
#include "platform/shop_platform_service.h"
#include "platform/shop_platform_services.h"
#include "runtime/log.h"

#include <set>
#include <tuple>

namespace {

const QString StoreTag = QStringLiteral("订单拉取");

TDateTime EarlierSet(const TDateTime &a, const TDateTime &b)
{
    if (!a.IsSet())
        return b;
    if (!b.IsSet())
        return a;
    return a < b ? a : b;
}

// Rolls back to the savepoint unless released: an order is written whole or not at all.
class TOrderSavepoint {
public:
    explicit TOrderSavepoint(TDbConnection &connection) : FConnection(connection)
    {
        FConnection.ExecDirect(QStringLiteral("SAVEPOINT vlm_order"));
    }
    ~TOrderSavepoint()
    {
        if (FReleased)
            return;
        try {
            FConnection.ExecDirect(QStringLiteral("ROLLBACK TO SAVEPOINT vlm_order"));
            FConnection.ExecDirect(QStringLiteral("RELEASE SAVEPOINT vlm_order"));
        } catch (const EDatabaseError &e) {
            TLog::Error(StoreTag, QStringLiteral("回滚订单失败: ") + e.Message());
        }
    }
    void Release()
    {
        FConnection.ExecDirect(QStringLiteral("RELEASE SAVEPOINT vlm_order"));
        FReleased = true;
    }

private:
    TDbConnection &FConnection;
    bool FReleased = false;
};

} // namespace

TOrderStore::TOrderStore(TDbConnection *connection)
    : FConnection(connection), FTrades(connection), FLines(connection)
{
}

TDbConnection &TOrderStore::Conn() const
{
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

TPrivacyValues TOrderStore::DownloadedValuesOf(IOrderItem &order)
{
    return TPrivacyValues::Create(order.GetOriginReceiverName(), order.GetOriginReceiverMobile(),
                                  order.GetOriginReceiverPhone(), order.GetOriginReceiverDetailAddr());
}

TTradeRecord TOrderStore::TradeRecordOf(IOrderItem &order)
{
    const IShopItemPtr shop = order.GetShop();
    TTradeRecord r;
    r.Tid = order.GetSerialNo();
    r.SourceTid = r.Tid;
    r.Status = TShopPlatformServices::OrderStatusToStr(order.GetStatus());
    r.BuyerMessage = order.GetRemark();
    r.ShippingType = order.GetShipType() == TShipType::stExpress ? QStringLiteral("express")
                     : order.GetShipType() == TShipType::stEMS   ? QStringLiteral("ems")
                     : order.GetShipType() == TShipType::stPost  ? QStringLiteral("post")
                     : order.GetShipType() == TShipType::stFree  ? QStringLiteral("free")
                                                                 : QStringLiteral("express");
    r.SellerMemo = order.GetSellerRemark();
    r.PayTime = order.GetPayTime();
    r.Modified = order.GetModifiedTime();
    const int flag = int(order.GetFlag());
    r.SellerFlag = QString::number(flag <= 5 ? flag : 0);
    r.TradeFrom = order.GetSourceName().isEmpty() ? order.GetChannel() : order.GetSourceName();
    r.SellerNick = TTradeApi::SellerNickOf(shop);
    r.BuyerNick = order.GetBuyerNick();
    r.BuyerId = order.GetBuyerId();
    r.Type = order.GetOrderType() ? order.GetOrderType()->GetIdent() : QStringLiteral("fixed");
    r.Created = order.GetCreateTime();
    r.PostFee = order.GetPostFee();
    r.Payment = order.GetPayAmount();
    r.ReceiverState = order.GetProvince();
    r.ReceiverCity = order.GetCity();
    r.ReceiverDistrict = order.GetCounty();
    r.ReceiverTown = order.GetTownship();
    r.ReceiverZip = order.GetZipCode();
    r.ConsignTime = order.GetShipTime();
    r.BuyerEmail = order.GetReceiverEmail();
    r.TargetId = order.GetAreaCode();
    r.CompanyCode = order.GetLogisticsCompanyCode().toUpper();
    if (!r.CompanyCode.isEmpty())
        if (const ILogisticsCompanyPtr company = order.GetLogisticsCompany())
            r.CompanyName = company->GetShortName().isEmpty() ? company->GetFullName() : company->GetShortName();
    r.OutSid = order.GetLogisticsNo();
    r.AgentNick = order.GetAgentNick();
    r.ShopKind = TTradeApi::ShopKindOf(shop);
    r.PackageId = order.GetPackageId().toLongLong();
    r.PrivacyKey = order.GetPrivacyKey();
    r.ShipEndTime = order.GetLatestDeliveryTime();
    r.ExpectEndTime = order.GetExpectEndTime();
    return r;
}

std::vector<TOrderLineRecord> TOrderStore::LinesOf(IOrderItem &order, qint64 groupNo)
{
    std::vector<TOrderLineRecord> lines;
    const IGoodsListPtr goods = order.GetGoodsList();
    for (int i = 0; goods && i < goods->GetCount(); ++i) {
        const IGoodsItemPtr g = goods->GetItems(i);
        TOrderLineRecord l;
        l.Tid = order.GetSerialNo();
        l.XuHao = groupNo;
        l.Oid = g->GetSerialNo();
        l.Status = TShopPlatformServices::OrderStatusToStr(g->GetStatus() == osUnknown ? order.GetStatus() : g->GetStatus());
        l.Title = g->GetName();
        l.ShortTitle = g->GetShortName();
        l.Price = g->GetPrice();
        l.NumIid = g->GetId();
        l.Num = int(g->GetQuantity());
        l.RefundId = g->GetRefundId();
        l.SkuId = g->GetSkuId();
        l.SkuPropertiesName = g->GetSpec()->ToString();
        l.PicPath = g->GetImage();
        l.RefundStatus = RefundStateToStr(g->GetRefundStatus(), g->GetRefundStep());
        l.OuterIid = g->GetSn();
        if (g->HasSkus() && g->GetSkus()->GetCount() > 0)
            l.OuterSid = g->GetSkus()->GetItems(0)->GetOuterId();
        l.YingFu = g->GetAmount();
        l.ShiFu = g->GetPayment();
        l.YouHui = g->GetDiscount();
        l.BarCode = g->GetBarcode();
        l.StoreCode = g->GetWarehouse();
        l.Cid = g->GetCategory();
        l.BrandId = g->GetBrandId();
        l.CollectTime = g->GetLatestCollectTime();
        lines.push_back(std::move(l));
    }
    return lines;
}

void TOrderStore::StoreLines(IOrderItem &order, qint64 groupNo, bool isInsert)
{
    for (const TOrderLineRecord &line : LinesOf(order, groupNo))
        FLines.Upsert(line, isInsert);
}

void TOrderStore::StoreAttrs(IOrderItem &order)
{
    if (!FAttrUpsert) {
        FAttrUpsert = std::make_unique<TAqApi>(Conn());
        FAttrUpsert->SetSql(Conn().Dialect().Upsert(
            QStringLiteral("top_attrs"), {QStringLiteral("src_table"), QStringLiteral("src_key"), QStringLiteral("type_id")},
            {QStringLiteral("val")}));
    }
    TItemAttrs &attrs = order.GetAttrs();
    for (int i = 0; i < attrs.Count(); ++i) {
        const TItemAttr item = attrs.GetItems(i);
        if (!item.Attr || !item.NeedStore())
            continue;
        const QString source = item.Attr->GetSource().isEmpty() ? QStringLiteral("top_trade") : item.Attr->GetSource();
        FAttrUpsert->Bind(":src_table", source)
            .Bind(":src_key", item.Key.isEmpty() ? order.GetSerialNo() : item.Key)
            .Bind(":type_id", item.Attr->GetTypeId())
            .Bind(":val", item.Value)
            .ExecSql();
    }
}

void TOrderStore::UpdateStored(IOrderItem &order, const TTradeRecord &row)
{
    const TPrivacyValues downloaded = DownloadedValuesOf(order);
    const TPrivacyValues masked = order.GetMaskedValues();
    TTradeApiUpdate u;
    u.Tid = row.Tid;
    u.Modified = row.Modified;
    u.Status = row.Status;
    u.SellerMemo = row.SellerMemo;
    u.SellerFlag = row.SellerFlag;
    u.ReceiverState = row.ReceiverState;
    u.ReceiverCity = row.ReceiverCity;
    u.ReceiverDistrict = row.ReceiverDistrict;
    u.ReceiverTown = row.ReceiverTown;
    u.ReceiverAddress = downloaded.Address;
    u.ReceiverZip = row.ReceiverZip;
    u.TargetId = row.TargetId;
    u.ReceiverName = downloaded.Name;
    u.ReceiverMobile = downloaded.Mobile;
    u.ReceiverPhone = downloaded.Phone;
    u.BuyerMessage = row.BuyerMessage;
    u.PlainName = masked.Name;
    u.PlainMobile = masked.Mobile;
    u.PlainPhone = masked.Phone;
    u.PlainAddress = masked.Address;
    u.PrivacyKey = row.PrivacyKey;
    FTrades.UpdateByApi(u);
    QString group;
    FTrades.CheckTidExist(row.Tid, group);
    StoreLines(order, group.toLongLong(), false);
    StoreAttrs(order);
}

TStoreOutcome TOrderStore::StoreOrder(IOrderItem &order)
{
    const TTradeRecord row = TradeRecordOf(order);
    const TPrivacyValues masked = order.GetMaskedValues();
    const TTradeCheckStatus check = FTrades.CheckTidExistAndModifiedChange(row.Tid, row.Modified, masked, row.ReceiverState,
                                                                          row.ReceiverCity, row.ReceiverDistrict);
    if (HasCheckStatus(check, TTradeCheckStatusItem::tcsExists)) {
        if (!HasCheckStatus(check, TTradeCheckStatusItem::tcsChanged))
            return TStoreOutcome::soUnchanged;
        UpdateStored(order, row);
        return TStoreOutcome::soUpdated;
    }
    const TTradeMergeInfo merge = FTrades.CanMerge(order, QString(), false);
    if (merge.IsExists) {
        // Another client stored it between the two tests.
        UpdateStored(order, row);
        return TStoreOutcome::soUpdated;
    }
    TTradeRecord inserted = row;
    inserted.XuHao = merge.GroupNo;
    FTrades.Insert(inserted, DownloadedValuesOf(order), masked, order.GetSearchValues());
    StoreLines(order, merge.GroupNo, true);
    StoreAttrs(order);
    if (merge.IsMerged)
        FTrades.MergeAttrs(merge.GroupNo, EarlierSet(merge.MinDeliveryTime, row.ShipEndTime),
                           EarlierSet(merge.MinExpectEndTime, row.ExpectEndTime));
    return TStoreOutcome::soInserted;
}

TOrderStoreResult TOrderStore::StorePageOnce(const std::vector<IOrderItemPtr> &orders)
{
    TOrderStoreResult result;
    TDbConnection &connection = Conn();
    TDbTransaction transaction(connection);
    // Every buyer of the page is locked up front in one order, so two clients storing pages that share
    // buyers wait for each other instead of deadlocking half-way.
    std::set<std::tuple<QString, QString, QString>> buyers;
    for (const IOrderItemPtr &order : orders)
        if (order)
            buyers.insert({TTradeApi::ShopKindOf(order->GetShop()), TTradeApi::SellerNickOf(order->GetShop()), order->GetBuyerNick()});
    for (const auto &[kind, nick, buyer] : buyers)
        FTrades.LockBuyer(kind, nick, buyer);

    for (const IOrderItemPtr &order : orders) {
        if (!order)
            continue;
        TOrderSavepoint savepoint(connection);
        try {
            const TStoreOutcome outcome = StoreOrder(*order);
            savepoint.Release();
            switch (outcome) {
            case TStoreOutcome::soInserted: ++result.Inserted; result.ChangedTids << order->GetSerialNo(); break;
            case TStoreOutcome::soUpdated: ++result.Updated; result.ChangedTids << order->GetSerialNo(); break;
            default: ++result.Unchanged; break;
            }
        } catch (const EDatabaseError &e) {
            // A lost connection or a lost lock fight ends the page; anything else ends this order only.
            if (e.IsConnectionLost() || e.IsDeadlock())
                throw;
            result.FailedTids << order->GetSerialNo();
            result.Errors << e.Message();
            TLog::Error(StoreTag, QStringLiteral("保存订单 %1 失败: %2").arg(order->GetSerialNo(), e.Message()));
        } catch (const EShopException &e) {
            result.FailedTids << order->GetSerialNo();
            result.Errors << e.Message();
            TLog::Error(StoreTag, QStringLiteral("保存订单 %1 失败: %2").arg(order->GetSerialNo(), e.Message()));
        }
    }
    transaction.Commit();
    return result;
}

TOrderStoreResult TOrderStore::StorePage(const std::vector<IOrderItemPtr> &orders)
{
    FTrades.PrepareGroupNumbers();
    for (int run = 1;; ++run) {
        try {
            return StorePageOnce(orders);
        } catch (const EDatabaseError &e) {
            if (!e.IsDeadlock() || run >= MaxPageRuns)
                throw;
            TLog::Warning(StoreTag, QStringLiteral("保存订单页遇到死锁，重试第 %1 次").arg(run));
        }
    }
}
