#include "data/trades/order_store.h"

#include "data/client_dm.h"
#include "data/trades/merge_memo.h"
#include "data/trades/trade_search_index.h"
#include "platform/couriers/logistics_company.h"
#include "platform/goods/goods_list.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_merge_service.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/log.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <set>

namespace {

const QString StoreTag = QStringLiteral("订单拉取");
// Orders of a page whose rows wait for one multi-row insert.
constexpr size_t MaxPending = 100;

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

TOrderStore::~TOrderStore() = default;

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
                     // The marketplace (or its warehouse) ships it: the shipping centre refuses such orders.
                     : order.GetShipType() == TShipType::stBlocked ? QStringLiteral("blocked")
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

// Lines that carry their sales properties only on their SKU (distributor and dealer orders) give the
// SKU's, or its name.
QString TOrderStore::SkuPropertiesOf(IGoodsItem &line)
{
    const IGoodsSpecPtr own = line.GetSpec();
    if (own->GetCount() > 0 || !line.HasSkus() || line.GetSkus()->GetCount() == 0)
        return own->ToString();
    const IGoodsSkuPtr sku = line.GetSkus()->GetItems(0);
    const IGoodsSpecPtr spec = sku->GetSpec();
    return spec->GetCount() > 0 || sku->GetName().isEmpty() ? spec->ToString() : sku->GetName();
}

std::vector<TOrderLineRecord> TOrderStore::LinesOf(IOrderItem &order, qint64 groupNo,
                                                   const std::function<QString(IOrderItem &, IGoodsItem &)> &skuProperties)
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
        l.SkuPropertiesName = skuProperties ? skuProperties(order, *g) : SkuPropertiesOf(*g);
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

TTradeRecord TOrderStore::RuledTradeRecordOf(IOrderItem &order) const
{
    TTradeRecord row = TradeRecordOf(order);
    if (FRules.Trade)
        FRules.Trade(order, row);
    return row;
}

std::vector<TOrderLineRecord> TOrderStore::RuledLinesOf(IOrderItem &order, qint64 groupNo) const
{
    std::vector<TOrderLineRecord> lines = LinesOf(order, groupNo, FRules.SkuProperties);
    if (!FRules.KeepLine && !FRules.Line)
        return lines;
    const IGoodsListPtr goods = order.GetGoodsList();
    std::vector<TOrderLineRecord> kept;
    kept.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        IGoodsItem &line = *goods->GetItems(int(i));
        if (FRules.KeepLine && !FRules.KeepLine(order, line))
            continue;
        if (FRules.Line)
            FRules.Line(order, line, lines[i]);
        kept.push_back(std::move(lines[i]));
    }
    return kept;
}

// The page's reads, made once before its orders: the stored orders of the page with what the change test
// needs, which receiver hashes and blank-hash addresses are stored at all, and which new orders have
// lines stored already (of an earlier life or of split-off trades). The orders stored meanwhile in the
// page are tracked alongside, so a later order of the page never trusts a read the page has overtaken.
struct TOrderStore::TPageFacts {
    std::map<QString, TStoredTradeCheck> Stored;
    std::set<QString> StoredHashes, StoredBlankAddresses;
    std::set<QString> WithLines;
    std::set<QString> PageHashes, PageBlankAddresses;
    std::set<QString> Touched;
    std::map<const IOrderItem *, QString> Hashes;
    // The shop the merge test last asked about, and whether the marketplace decides merges for it.
    const IShopItem *MergeShop = nullptr;
    bool MergeShopDecides = false;

    // The orders inserted in this page, with what the merge test compares, and the groups whose every
    // row this page wrote (so the page knows all of them): their attributes and deadlines.
    struct TRow {
        QString Tid, Hash, SearchAddress, SearchName, Kind, Nick, Buyer, State, City, District, Status, Type;
        qint64 Group = 0;
    };
    struct TGroup {
        bool HasAttrs = false;
        bool HasDeadlines = false;
    };
    std::vector<TRow> Rows;
    std::map<qint64, TGroup> Groups;
    // Rows written at the next Flush (only while Defer: never under per-order savepoints).
    bool Defer = false;
    std::vector<TTradeInsertRow> PendingTrades;
    std::vector<TOrderLineRecord> PendingLines;
    // What the merge tests of the page's earlier orders learnt of the stored groups.
    TMergeMemo Memo;
};

namespace {

// Whether the update of a later line (see TOrderApi::Upsert) could hit an earlier line of the same
// order; then the lines go one by one as the update-or-insert. Without case, as SQLite's LIKE.
bool LinesOverlap(const std::vector<TOrderLineRecord> &lines)
{
    for (size_t j = 1; j < lines.size(); ++j) {
        const QString &oid = lines[j].Oid;
        const QString base = TOrderApi::SuffixBase(oid);
        for (size_t i = 0; i < j; ++i) {
            const QString &other = lines[i].Oid;
            auto hits = [&other](const QString &id) {
                return other.compare(id, Qt::CaseInsensitive) == 0 || other.startsWith(id + u'_', Qt::CaseInsensitive);
            };
            if (hits(oid) || (!base.isEmpty() && hits(base)))
                return true;
        }
    }
    return false;
}

// What the merge test's candidate query would say of a row this page inserted: 1 it matches, 0 it does
// not, -1 only the case of a name tells (SQLite and PostgreSQL fold case apart: the database decides).
int PageRowMatches(const TOrderStore::TPageFacts::TRow &p, const TOrderStore::TPageFacts::TRow &o, bool cod)
{
    const bool receiver = p.Hash == o.Hash || (p.Hash.isEmpty() && p.SearchAddress == o.SearchAddress);
    if (!receiver || p.Kind != o.Kind || p.State != o.State || p.City != o.City || p.District != o.District ||
        p.Status != o.Status || (p.Type == QLatin1String("cod")) != cod)
        return 0;
    return MergeNamesMatch(p.Nick, o.Nick, p.Buyer, o.Buyer, p.SearchName, o.SearchName);
}

} // namespace

void TOrderStore::Flush(TPageFacts *facts)
{
    if (!facts || facts->PendingTrades.empty())
        return;
    // Any failure here undoes the whole page (see StorePageOnce).
    FTrades.InsertRows(facts->PendingTrades, true);
    FLines.InsertNew(facts->PendingLines, true);
    facts->PendingTrades.clear();
    facts->PendingLines.clear();
}

std::optional<TTradeMergeInfo> TOrderStore::MergeInPage(IOrderItem &order, const TTradeRecord &row, const QString &hash,
                                                        bool &ownAttrs, TPageFacts &facts)
{
    const IShopItemPtr shop = order.GetShop();
    if (shop.get() != facts.MergeShop || !facts.MergeShop) {
        // A page is one shop's, nearly always: the cast once for it.
        facts.MergeShop = shop.get();
        facts.MergeShopDecides = std::dynamic_pointer_cast<IOrderMergeService>(shop) != nullptr;
    }
    if (facts.MergeShopDecides)
        return std::nullopt;  // the marketplace's word needs the group's rows
    TItemAttr home;
    if (row.ShopKind == QLatin1String("Jop") && order.GetAttrs().HasAttr(TTradeApi::AttrHomeDelivery, home))
        return std::nullopt;
    TItemAttrs &attrs = order.GetAttrs();
    for (int i = 0; i < attrs.Count(); ++i) {
        const TItemAttr item = attrs.GetItems(i);
        if (!item.Attr || !item.NeedStore())
            continue;
        const QString source = item.Attr->GetSource();
        if ((!source.isEmpty() && source != QLatin1String("top_trade")) || (!item.Key.isEmpty() && item.Key != row.Tid))
            return std::nullopt;  // stored for another row
        if (item.Attr->GetTypeId() != TTradeApi::AttrLocalSellerMemo)
            ownAttrs = true;
    }
    if (!RuledTradeAttrsOf(order).empty())
        ownAttrs = true;
    const bool deadlines = row.ShipEndTime.IsSet() || row.ExpectEndTime.IsSet();
    TTradeMergeInfo info;
    if (row.Status == QLatin1String("WAIT_SELLER_SEND_GOODS")) {
        const TPrivacyValues search = order.GetSearchValues();
        if (facts.StoredHashes.count(hash) || facts.StoredBlankAddresses.count(search.Address))
            return std::nullopt;  // a stored group may take it
        TPageFacts::TRow self{row.Tid, hash, search.Address, search.Name, row.ShopKind, row.SellerNick, row.BuyerNick,
                              row.ReceiverState, row.ReceiverCity, row.ReceiverDistrict, row.Status, QString()};
        const bool cod = order.GetOrderType() && order.GetOrderType()->GetIdent() == QLatin1String("cod");
        qint64 best = 0;
        for (const TPageFacts::TRow &p : facts.Rows) {
            const int match = PageRowMatches(p, self, cod);
            if (match < 0 || (match > 0 && !facts.Groups.count(p.Group)))
                return std::nullopt;
            if (match > 0)
                best = std::max(best, p.Group);
        }
        if (best != 0) {
            const TPageFacts::TGroup &group = facts.Groups[best];
            // Attributes or deadlines to give the group: the database merges them.
            if (group.HasAttrs || group.HasDeadlines || ownAttrs || deadlines)
                return std::nullopt;
            info.IsMerged = true;
            info.GroupNo = best;
            return info;
        }
    }
    info.GroupNo = FTrades.NewGroupNo();
    return info;
}

void TOrderStore::StoreLines(IOrderItem &order, qint64 groupNo, bool isInsert, const TPageFacts *facts)
{
    const std::vector<TOrderLineRecord> lines = RuledLinesOf(order, groupNo);
    if (FCurrent) {
        FCurrent->GroupNo = groupNo;
        FCurrent->Lines = int(lines.size());
    }
    const QString tid = order.GetSerialNo();
    if (isInsert && facts && !lines.empty() && !facts->WithLines.count(tid) && !facts->Touched.count(tid) &&
        !LinesOverlap(lines)) {
        // A failure undoes the order (its savepoint) or the page.
        FLines.InsertNew(lines, true);
        return;
    }
    for (const TOrderLineRecord &line : lines)
        FLines.Upsert(line, isInsert);
}

QStringList TOrderStore::TidsWithLines(const QStringList &tids)
{
    constexpr int Chunk = 200;
    QStringList found;
    for (qsizetype from = 0; from < tids.size(); from += Chunk) {
        const QStringList part = tids.mid(from, Chunk);
        auto &q = FLinesKnown[int(part.size())];
        if (!q) {
            QStringList values;
            for (qsizetype i = 0; i < part.size(); ++i)
                values << QStringLiteral("SELECT CAST(:t%1 AS VARCHAR(50)) AS k").arg(i);
            // One index probe per id: an IN list over the line table lets PostgreSQL scan it whole.
            q = std::make_unique<TAqApi>(Conn());
            q->SetSql(QStringLiteral("SELECT k FROM (%1) t WHERE EXISTS (SELECT 1 FROM top_order o WHERE o.top_tid = t.k)"
                                     " OR EXISTS (SELECT 1 FROM top_trade s WHERE s.top_source_tid = t.k"
                                     " AND s.top_tid <> s.top_source_tid)")
                          .arg(values.join(QStringLiteral(" UNION ALL "))));
        }
        static const QStringList Names = [] {
            QStringList names;
            for (int i = 0; i < Chunk; ++i)
                names << QStringLiteral(":t%1").arg(i);
            return names;
        }();
        for (qsizetype i = 0; i < part.size(); ++i)
            q->Bind(Names[i], part[i]);
        for (q->Open(); !q->Eof(); q->Next())
            found << q->Data().Field(0).AsString();
    }
    return found;
}

void TOrderStore::ReadPageFacts(const std::vector<IOrderItemPtr> &orders, TPageFacts &facts)
{
    QStringList tids;
    for (const IOrderItemPtr &order : orders)
        if (order)
            tids << order->GetSerialNo();
    facts.Stored = FTrades.StoredChecks(tids);
    QStringList fresh, hashes, addresses;
    for (const IOrderItemPtr &order : orders) {
        if (!order || facts.Stored.count(order->GetSerialNo()))
            continue;
        const TPrivacyValues search = order->GetSearchValues();
        const QString hash = TTradeApi::SearchHash(search, TTradeApi::ShopKindOf(order->GetShop()), order->GetProvince(),
                                                   order->GetCity(), order->GetCounty(), order->GetTownship(),
                                                   order->GetPrivacyKey());
        facts.Hashes[order.get()] = hash;
        fresh << order->GetSerialNo();
        hashes << hash;
        addresses << search.Address;
    }
    if (fresh.isEmpty())
        return;
    FTrades.StoredMergeKeys(hashes, addresses, facts.StoredHashes, facts.StoredBlankAddresses);
    for (const QString &tid : TidsWithLines(fresh))
        facts.WithLines.insert(tid);
    FTrades.ReserveGroupNumbers(int(fresh.size()));
}

std::vector<std::pair<int, QString>> TOrderStore::RuledTradeAttrsOf(IOrderItem &order) const
{
    std::vector<std::pair<int, QString>> attrs;
    if (FRules.TradeAttrs)
        FRules.TradeAttrs(order, attrs);
    return attrs;
}

bool TOrderStore::StoreAttrs(IOrderItem &order)
{
    bool others = false;
    const QString tid = order.GetSerialNo();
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
        const QString key = item.Key.isEmpty() ? tid : item.Key;
        others = others || (source == QLatin1String("top_trade") && key != tid);
        FAttrUpsert->Bind(":src_table", source)
            .Bind(":src_key", key)
            .Bind(":type_id", item.Attr->GetTypeId())
            .Bind(":val", item.Value)
            .ExecSql();
    }
    for (const auto &[typeId, value] : RuledTradeAttrsOf(order))
        FAttrUpsert->Bind(":src_table", QStringLiteral("top_trade"))
            .Bind(":src_key", order.GetSerialNo())
            .Bind(":type_id", typeId)
            .Bind(":val", value)
            .ExecSql();
    if (!FRules.LineAttrs)
        return others;
    const IGoodsListPtr goods = order.GetGoodsList();
    for (int l = 0; goods && l < goods->GetCount(); ++l) {
        const IGoodsItemPtr line = goods->GetItems(l);
        if (!line->HasAttrs())
            continue;
        if (FRules.KeepLine && !FRules.KeepLine(order, *line))
            continue;
        TItemAttrs &lineAttrs = line->GetAttrs();
        for (int i = 0; i < lineAttrs.Count(); ++i) {
            const TItemAttr item = lineAttrs.GetItems(i);
            if (!item.Attr || !item.NeedStore())
                continue;
            const QString source = item.Attr->GetSource().isEmpty() ? QStringLiteral("top_order") : item.Attr->GetSource();
            const QString key = item.Key.isEmpty() ? line->GetSerialNo() : item.Key;
            others = others || (source == QLatin1String("top_trade") && key != tid);
            FAttrUpsert->Bind(":src_table", source)
                .Bind(":src_key", key)
                .Bind(":type_id", item.Attr->GetTypeId())
                .Bind(":val", item.Value)
                .ExecSql();
        }
    }
    return others;
}

void TOrderStore::UpdateStored(IOrderItem &order, const TTradeRecord &row, TPageFacts *facts)
{
    Flush(facts);
    if (facts) {
        // A stored order changes: its status, receiver and attributes are no longer what the memo read.
        facts->Memo.Clear();
        // An order this page inserted changes again: what the page knew of it and its group is past.
        for (auto it = facts->Rows.begin(); it != facts->Rows.end();) {
            if (it->Tid == row.Tid) {
                facts->Groups.erase(it->Group);
                it = facts->Rows.erase(it);
            } else {
                ++it;
            }
        }
    }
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
    // The update leaves the group as it is: the page's read of it holds unless the page stored the order.
    const TStoredTradeCheck *known = nullptr;
    if (facts && !facts->Touched.count(row.Tid)) {
        const auto stored = facts->Stored.find(row.Tid);
        if (stored != facts->Stored.end())
            known = &stored->second;
    }
    qint64 groupNo = 0;
    if (known) {
        groupNo = known->GroupNo;
    } else {
        QString group;
        FTrades.CheckTidExist(row.Tid, group);
        groupNo = group.toLongLong();
    }
    StoreLines(order, groupNo, false, facts);
    StoreAttrs(order);
}

TStoreOutcome TOrderStore::StoreOrder(IOrderItem &order)
{
    return StoreOrder(order, nullptr);
}

TStoreOutcome TOrderStore::StoreOrder(IOrderItem &order, TPageFacts *facts)
{
    const TTradeRecord row = RuledTradeRecordOf(order);
    const TPrivacyValues masked = order.GetMaskedValues();
    // The page's read serves unless the page stored this order already (the same order twice in a page).
    const bool fromPage = facts && !facts->Touched.count(row.Tid);
    TTradeCheckStatus check = 0;
    if (fromPage) {
        const auto stored = facts->Stored.find(row.Tid);
        if (stored != facts->Stored.end())
            check = TTradeApi::CheckStatusOf(stored->second, row.Modified, masked, row.ReceiverState, row.ReceiverCity,
                                             row.ReceiverDistrict);
    } else {
        Flush(facts);
        check = FTrades.CheckTidExistAndModifiedChange(row.Tid, row.Modified, masked, row.ReceiverState, row.ReceiverCity,
                                                       row.ReceiverDistrict);
    }
    if (HasCheckStatus(check, TTradeCheckStatusItem::tcsExists)) {
        if (!HasCheckStatus(check, TTradeCheckStatusItem::tcsChanged))
            return TStoreOutcome::soUnchanged;
        UpdateStored(order, row, facts);
        if (facts)
            facts->Touched.insert(row.Tid);
        return TStoreOutcome::soUpdated;
    }
    QString hash;
    if (facts) {
        const auto known = facts->Hashes.find(&order);
        if (fromPage && known != facts->Hashes.end())
            hash = known->second;
    }
    bool ownAttrs = false;
    std::optional<TTradeMergeInfo> inPage;
    if (FRules.MayMerge && !FRules.MayMerge(order)) {
        // A group of its own: nothing to ask of the stored rows.
        inPage = TTradeMergeInfo();
        inPage->GroupNo = FTrades.NewGroupNo();
        ownAttrs = true;
    } else if (facts && fromPage && facts->Hashes.count(&order)) {
        inPage = MergeInPage(order, row, hash, ownAttrs, *facts);
    }
    TTradeMergeInfo merge;
    if (inPage) {
        merge = *inPage;
    } else {
        Flush(facts);
        TMergeHints hints;
        if (facts) {
            // The page holds the locks of all its buyers, and the order was tested absent under them (the
            // unique order id catches anyone storing it under another buyer's lock).
            hints.BuyerLocked = true;
            hints.KnownNew = true;
            const QString address = order.GetSearchValues().Address;
            hints.NoCandidate = fromPage && !hash.isEmpty() && !facts->StoredHashes.count(hash) &&
                                !facts->StoredBlankAddresses.count(address) && !facts->PageHashes.count(hash) &&
                                !facts->PageBlankAddresses.count(address);
            hints.Memo = &facts->Memo;
        }
        merge = FTrades.CanMerge(order, hash, false, hints);
        if (merge.IsExists) {
            // Another client stored it between the two tests.
            UpdateStored(order, row, facts);
            return TStoreOutcome::soUpdated;
        }
    }
    TTradeRecord inserted = row;
    inserted.XuHao = merge.GroupNo;
    std::vector<TOrderLineRecord> lines = RuledLinesOf(order, merge.GroupNo);
    if (FCurrent) {
        FCurrent->GroupNo = merge.GroupNo;
        FCurrent->Merged = merge.IsMerged;
        FCurrent->Lines = int(lines.size());
        FCurrent->SellerNick = inserted.SellerNick;
        FCurrent->ShopKind = inserted.ShopKind;
        // Told under the shop's account, the one the trace pusher finds the shop by.
        if (TTradeApi::ReportsTrace(inserted))
            FCurrent->TraceSeller = order.GetShop() ? order.GetShop()->GetPlatformAccount() : inserted.SellerNick;
    }
    if (inPage && facts && facts->Defer && !facts->WithLines.count(row.Tid) && !LinesOverlap(lines)) {
        facts->PendingTrades.push_back({std::move(inserted), DownloadedValuesOf(order), masked, order.GetSearchValues(), hash});
        facts->PendingLines.insert(facts->PendingLines.end(), std::make_move_iterator(lines.begin()),
                                   std::make_move_iterator(lines.end()));
        if (StoreAttrs(order))
            facts->Memo.Clear();
        if (facts->PendingTrades.size() >= MaxPending)
            Flush(facts);
    } else {
        Flush(facts);
        FTrades.Insert(inserted, DownloadedValuesOf(order), masked, order.GetSearchValues());
        StoreLines(order, merge.GroupNo, true, facts);
        const bool othersAttrs = StoreAttrs(order);
        if (facts && othersAttrs)
            facts->Memo.Clear();
        if (merge.IsMerged && !inPage) {
            const TDateTime delivery = EarlierSet(merge.MinDeliveryTime, row.ShipEndTime);
            const TDateTime expect = EarlierSet(merge.MinExpectEndTime, row.ExpectEndTime);
            if (facts)
                FTrades.MergeAttrs(merge.GroupNo, row.Tid, delivery, expect, facts->Memo);
            else
                FTrades.MergeAttrs(merge.GroupNo, delivery, expect);
        }
    }
    if (facts) {
        facts->Touched.insert(row.Tid);
        const TPrivacyValues search = order.GetSearchValues();
        const QString stored = hash.isEmpty() ? TTradeApi::SearchHash(search, row.ShopKind, row.ReceiverState,
                                                                      row.ReceiverCity, row.ReceiverDistrict,
                                                                      row.ReceiverTown, row.PrivacyKey)
                                              : hash;
        facts->PageHashes.insert(stored);
        if (stored.isEmpty())
            facts->PageBlankAddresses.insert(search.Address);
        facts->Rows.push_back({row.Tid, stored, search.Address, search.Name, row.ShopKind, row.SellerNick, row.BuyerNick,
                               row.ReceiverState, row.ReceiverCity, row.ReceiverDistrict, row.Status, row.Type,
                               merge.GroupNo});
        facts->Memo.Inserted({stored, search.Address, search.Name, row.ShopKind, row.SellerNick, row.BuyerNick, row.ReceiverState,
                              row.ReceiverCity, row.ReceiverDistrict, row.Status, row.Type, row.PrintLogisticsStatus, merge.GroupNo});
        // A row the page merged by itself: the group no longer is what the memo read.
        if (inPage && merge.IsMerged)
            facts->Memo.ForgetGroup(merge.GroupNo);
        if (!inPage && merge.IsMerged) {
            facts->Groups.erase(merge.GroupNo);  // the database merged it: the page no longer knows the group
        } else if (!merge.IsMerged) {
            // A group of its own (inPage or not, the number is new): the page knows all its rows.
            TPageFacts::TGroup &group = facts->Groups[merge.GroupNo];
            group.HasAttrs = true;  // unless the in-page test below says otherwise
            group.HasDeadlines = row.ShipEndTime.IsSet() || row.ExpectEndTime.IsSet();
            if (inPage)
                group.HasAttrs = ownAttrs;
        }
    }
    return TStoreOutcome::soInserted;
}

namespace {

// An order of an unguarded page failed: the page goes again, each order under a savepoint of its own.
struct TGuardedRerun {};

} // namespace

TOrderStoreResult TOrderStore::StorePageOnce(const std::vector<IOrderItemPtr> &orders, bool guarded)
{
    TOrderStoreResult result;
    TDbConnection &connection = Conn();
    // The page's inserts are told once it is committed (StorePage), not while it may still roll back.
    struct TDeferLog {
        TTradeApi &trades;
        explicit TDeferLog(TTradeApi &t) : trades(t) { trades.SetInsertLogDeferred(true); }
        ~TDeferLog() { trades.SetInsertLogDeferred(false); }
    } deferLog{FTrades};
    TDbTransaction transaction(connection);
    // Every buyer of the page is locked up front in one order, so two clients storing pages that share
    // buyers wait for each other instead of deadlocking half-way.
    QStringList buyers;
    const bool buyerLocks = !connection.Dialect().TransactionLockSql().isEmpty();  // SQLite: the write lock is all
    for (const IOrderItemPtr &order : orders)
        if (order && buyerLocks)
            buyers << TTradeApi::BuyerLockKey(TTradeApi::ShopKindOf(order->GetShop()), TTradeApi::SellerNickOf(order->GetShop()),
                                              order->GetBuyerNick());
    struct TReserveEnd {
        TTradeApi &trades;
        ~TReserveEnd() { trades.EndGroupReserve(); }
    } reserveEnd{FTrades};
    FTrades.LockBuyers(buyers);
    if (!FIndexPage)
        FIndexPage = std::make_unique<TSearchIndexPage>(connection);
    FIndexPage->Open();
    TPageFacts facts;
    facts.Defer = !guarded;
    if (facts.Defer) {
        facts.PendingTrades.reserve(std::min(orders.size(), MaxPending));
        facts.PendingLines.reserve(std::min(orders.size(), MaxPending) * 4);
    }
    ReadPageFacts(orders, facts);

    for (const IOrderItemPtr &order : orders) {
        if (!order)
            continue;
        std::optional<TOrderSavepoint> savepoint;
        if (guarded)
            savepoint.emplace(connection);
        QString error;
        TStoredOrder stored;
        stored.Tid = order->GetSerialNo();
        struct TCurrentEnd {
            TStoredOrder *&current;
            ~TCurrentEnd() { current = nullptr; }
        } currentEnd{FCurrent};
        FCurrent = &stored;
        try {
            const TStoreOutcome outcome = StoreOrder(*order, &facts);
            if (savepoint)
                savepoint->Release();
            FCurrent = nullptr;
            stored.Outcome = outcome;
            result.Orders.push_back(stored);
            switch (outcome) {
            case TStoreOutcome::soInserted:
                ++result.Inserted;
                result.ChangedTids << order->GetSerialNo();
                result.InsertedTids << order->GetSerialNo();
                break;
            case TStoreOutcome::soUpdated: ++result.Updated; result.ChangedTids << order->GetSerialNo(); break;
            default: ++result.Unchanged; break;
            }
            continue;
        } catch (const EDatabaseError &e) {
            // A lost connection or a lost lock fight ends the page; anything else ends this order only.
            if (e.IsConnectionLost() || e.IsDeadlock())
                throw;
            error = e.Message();
        } catch (const EShopException &e) {
            error = e.Message();
        }
        // Without savepoints the page cannot drop one order and keep the others.
        if (!guarded)
            throw TGuardedRerun();
        // The order's savepoint took back what the memo may have learnt from it.
        facts.Memo.Clear();
        result.FailedTids << order->GetSerialNo();
        result.Errors << error;
        stored = TStoredOrder();
        stored.Tid = order->GetSerialNo();
        stored.Error = error;
        result.Orders.push_back(stored);
        TLog::Error(StoreTag, QStringLiteral("保存订单 %1 失败: %2").arg(order->GetSerialNo(), error));
    }
    try {
        Flush(&facts);
    } catch (const EDatabaseError &e) {
        if (e.IsConnectionLost() || e.IsDeadlock())
            throw;
        throw TGuardedRerun();
    }
    // The page's texts go into the keyword index here, so a search finds its orders once it is committed.
    FIndexPage->Close();
    if (FRules.BeforeCommit)
        FRules.BeforeCommit(connection);
    transaction.Commit();
    return result;
}

TOrderStoreResult TOrderStore::StorePage(const std::vector<IOrderItemPtr> &orders)
{
    FTrades.PrepareGroupNumbers();
    // Pages go whole first: an order that fails sends the page again with a savepoint per order.
    bool guarded = false;
    for (int run = 1;; ++run) {
        try {
            TOrderStoreResult result = StorePageOnce(orders, guarded);
            // After the commit, from what the last run stored: a run rolled back told nobody.
            for (const TStoredOrder &stored : result.Orders) {
                if (stored.Outcome != TStoreOutcome::soInserted)
                    continue;
                TTradeApi::LogInserted(stored.SellerNick, stored.ShopKind, stored.Tid);
                if (!stored.TraceSeller.isEmpty())
                    TTradeApi::PushTrace(stored.TraceSeller, stored.Tid);
            }
            return result;
        } catch (const TGuardedRerun &) {
            guarded = true;
            --run;
        } catch (const EDatabaseError &e) {
            if (!e.IsDeadlock() || run >= MaxPageRuns)
                throw;
            TLog::Warning(StoreTag, QStringLiteral("保存订单页遇到死锁，重试第 %1 次").arg(run));
        }
    }
}
