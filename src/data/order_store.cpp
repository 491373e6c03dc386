/*
 * Turns downloaded orders into trade rows, lines and attributes and writes them page by page.
 * StorePage runs StorePageOnce, which opens a transaction, locks the buyers, reads what the
 * database knows about the page into TPageFacts and passes the orders one after another to
 * StoreOrder. That compares an order with its stored state and then skips it, updates it or
 * inserts it into a parcel group. The facts are read once, so each write must be noted in them for
 * the later orders of the page. A page first runs without savepoints and is repeated with one per
 * order if an order fails; a deadlock repeats it too, up to a limit.
 */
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

#include <optional>
#include <set>

namespace {

const QString StoreTag = QStringLiteral("订单拉取");

TDateTime EarlierSet(const TDateTime &a, const TDateTime &b)
{
    // An unset time means no deadline and must not win as the smallest value. With both unset the
    // result is unset too.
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
        // The name is the same for each order. That works because a savepoint is released, or
        // rolled back and released, before the next order sets its own.
        FConnection.ExecDirect(QStringLiteral("SAVEPOINT vlm_order"));
    }
    ~TOrderSavepoint()
    {
        if (FReleased)
            return;
        // An exception leaving a destructor would end the program, so a failed rollback is only
        // logged.
        try {
            FConnection.ExecDirect(QStringLiteral("ROLLBACK TO SAVEPOINT vlm_order"));
            // ROLLBACK TO undoes the work but keeps the savepoint itself, so it still has to be
            // released.
            FConnection.ExecDirect(QStringLiteral("RELEASE SAVEPOINT vlm_order"));
        } catch (const EDatabaseError &e) {
            TLog::Error(StoreTag, QStringLiteral("回滚订单失败: ") + e.Message());
        }
    }
    void Release()
    {
        FConnection.ExecDirect(QStringLiteral("RELEASE SAVEPOINT vlm_order"));
        // Set only after the command went through. If RELEASE raises, the destructor still rolls
        // the order back.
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
    // Resolved on each call, so an object made without a connection uses whatever the data module
    // gives at that time. A connection passed in is not owned and must outlive the store.
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

TPrivacyValues TOrderStore::DownloadedValuesOf(IOrderItem &order)
{
    // Insert and update both take the receiver's values from here, so a stored order is refreshed
    // with the same kind of values it was created with.
    return TPrivacyValues::Create(order.GetOriginReceiverName(), order.GetOriginReceiverMobile(),
                                  order.GetOriginReceiverPhone(), order.GetOriginReceiverDetailAddr());
}

TTradeRecord TOrderStore::TradeRecordOf(IOrderItem &order)
{
    const IShopItemPtr shop = order.GetShop();
    TTradeRecord r;
    r.Tid = order.GetSerialNo();
    // A downloaded trade is its own source. Trades split off it keep this id while having another
    // Tid, which is how TidsWithLines and the line update find them.
    r.SourceTid = r.Tid;
    r.Status = TShopPlatformServices::OrderStatusToStr(order.GetStatus());
    r.BuyerMessage = order.GetRemark();
    // A ship type outside the four named ones is stored as express.
    r.ShippingType = order.GetShipType() == TShipType::stExpress ? QStringLiteral("express")
                     : order.GetShipType() == TShipType::stEMS   ? QStringLiteral("ems")
                     : order.GetShipType() == TShipType::stPost  ? QStringLiteral("post")
                     : order.GetShipType() == TShipType::stFree  ? QStringLiteral("free")
                                                                 : QStringLiteral("express");
    r.SellerMemo = order.GetSellerRemark();
    r.PayTime = order.GetPayTime();
    r.Modified = order.GetModifiedTime();
    const int flag = int(order.GetFlag());
    // Flags above 5 are stored as no flag: 3 gives "3", 7 gives "0".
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
    // The company is looked up only when the order carries a code; its short name is preferred,
    // and without a company the name stays empty.
    if (!r.CompanyCode.isEmpty())
        if (const ILogisticsCompanyPtr company = order.GetLogisticsCompany())
            r.CompanyName = company->GetShortName().isEmpty() ? company->GetFullName() : company->GetShortName();
    r.OutSid = order.GetLogisticsNo();
    r.AgentNick = order.GetAgentNick();
    r.ShopKind = TTradeApi::ShopKindOf(shop);
    // An empty or non-numeric package id becomes 0.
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
    // An order without a goods list gives no lines, and its trade row is still stored.
    for (int i = 0; goods && i < goods->GetCount(); ++i) {
        const IGoodsItemPtr g = goods->GetItems(i);
        TOrderLineRecord l;
        l.Tid = order.GetSerialNo();
        l.XuHao = groupNo;
        l.Oid = g->GetSerialNo();
        // An item with no status of its own takes the one of the order.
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
        // Only the first SKU of an item supplies the outer id; an item without SKUs leaves it
        // empty.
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

// The page's reads, made once before its orders: the stored orders of the page with what the change test
// needs, which receiver hashes and blank-hash addresses are stored at all, and which new orders have
// lines stored already (of an earlier life or of split-off trades). The orders stored meanwhile in the
// page are tracked alongside, so a later order of the page never trusts a read the page has overtaken.
struct TOrderStore::TPageFacts {
    // By order id. An order missing here was not stored when the page was read, so it counts as
    // new.
    std::map<QString, TStoredTradeCheck> Stored;
    std::set<QString> StoredHashes, StoredBlankAddresses;
    // Order ids from the page whose lines, or split-off trades, are in the database although the
    // trade itself is not. Their lines may match something and need the update first.
    std::set<QString> WithLines;
    // Hashes and blank-hash addresses of the orders this page inserted. The two sets above were
    // read before those inserts and cannot contain them.
    std::set<QString> PageHashes, PageBlankAddresses;
    // Ids noted after the page wrote them. For these the facts read up front are out of date, and
    // the database is asked again.
    std::set<QString> Touched;
    // Filled for new orders only and keyed by object, so the same order twice in a page has two
    // entries. The page's vector keeps the objects alive.
    std::map<const IOrderItem *, QString> Hashes;
};

namespace {

// Whether the update of a later line (see TOrderApi::Upsert) could hit an earlier line of the same
// order; then the lines go one by one as the update-or-insert. Without case, as SQLite's LIKE.
bool LinesOverlap(const std::vector<TOrderLineRecord> &lines)
{
    // Only earlier lines are compared with a later one, as that is the order of writing. After
    // "77", the line "77-2" overlaps through its base "77"; the other way round, the update of
    // "77" does not touch "77-2".
    for (size_t j = 1; j < lines.size(); ++j) {
        const QString &oid = lines[j].Oid;
        const QString base = TOrderApi::SuffixBase(oid);
        for (size_t i = 0; i < j; ++i) {
            const QString &other = lines[i].Oid;
            // The in-memory twin of the SQL test: the id itself or the id followed by an
            // underscore, as in "77_1".
            auto hits = [&other](const QString &id) {
                return other.compare(id, Qt::CaseInsensitive) == 0 || other.startsWith(id + u'_', Qt::CaseInsensitive);
            };
            if (hits(oid) || (!base.isEmpty() && hits(base)))
                return true;
        }
    }
    return false;
}

} // namespace

void TOrderStore::StoreLines(IOrderItem &order, qint64 groupNo, bool isInsert, const TPageFacts *facts)
{
    const std::vector<TOrderLineRecord> lines = LinesOf(order, groupNo);
    const QString tid = order.GetSerialNo();
    // The plain insert skips the search for existing lines, so it is taken only when nothing can
    // match: the order is new, the page's read found no lines for it, the page has not written it,
    // and its own lines do not hit each other. A call without facts cannot know this and takes the
    // loop below.
    if (isInsert && facts && !lines.empty() && !facts->WithLines.count(tid) && !facts->Touched.count(tid) &&
        !LinesOverlap(lines)) {
        FLines.InsertNew(lines);
        return;
    }
    for (const TOrderLineRecord &line : lines)
        FLines.Upsert(line, isInsert);
}

QStringList TOrderStore::TidsWithLines(const QStringList &tids)
{
    constexpr int Chunk = 200;
    QStringList found;
    // An empty list skips the loop, so no query with an empty IN list is ever built.
    for (qsizetype from = 0; from < tids.size(); from += Chunk) {
        const QStringList part = tids.mid(from, Chunk);
        // The SQL depends only on the number of ids, so one statement is kept per size. 450 ids
        // run as 200, 200 and 50 and need two statements.
        auto &q = FLinesKnown[int(part.size())];
        if (!q) {
            QStringList marks;
            for (qsizetype i = 0; i < part.size(); ++i)
                marks << QStringLiteral(":t%1").arg(i);
            q = std::make_unique<TAqApi>(Conn());
            // The second half reports the id asked for, not that of the split-off trade, so
            // callers can compare the results with their own list.
            q->SetSql(QStringLiteral("SELECT top_tid FROM top_order WHERE top_tid IN (%1) UNION SELECT top_source_tid"
                                     " FROM top_trade WHERE top_source_tid IN (%1) AND top_tid <> top_source_tid")
                          .arg(marks.join(u',')));
        }
        for (qsizetype i = 0; i < part.size(); ++i)
            q->Bind(QStringLiteral(":t%1").arg(i), part[i]);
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
    // Comes first because it decides which orders are new; the reads below are made for those
    // alone.
    facts.Stored = FTrades.StoredChecks(tids);
    QStringList fresh, hashes, addresses;
    for (const IOrderItemPtr &order : orders) {
        // A stored order is updated where it is and does not look for a group, so it needs no
        // hash.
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
    // Hashes and addresses are asked together for all new orders, which lets StoreOrder rule out a
    // merge without a query of its own.
    FTrades.StoredMergeKeys(hashes, addresses, facts.StoredHashes, facts.StoredBlankAddresses);
    for (const QString &tid : TidsWithLines(fresh))
        facts.WithLines.insert(tid);
    // One number for each new order is the most the page can need, as an order that joins a group
    // takes none.
    FTrades.ReserveGroupNumbers(int(fresh.size()));
}

void TOrderStore::StoreAttrs(IOrderItem &order)
{
    // Built at the first order and reused for the rest of the download.
    if (!FAttrUpsert) {
        FAttrUpsert = std::make_unique<TAqApi>(Conn());
        FAttrUpsert->SetSql(Conn().Dialect().Upsert(
            QStringLiteral("top_attrs"), {QStringLiteral("src_table"), QStringLiteral("src_key"), QStringLiteral("type_id")},
            {QStringLiteral("val")}));
    }
    TItemAttrs &attrs = order.GetAttrs();
    for (int i = 0; i < attrs.Count(); ++i) {
        const TItemAttr item = attrs.GetItems(i);
        // Attributes without a definition, or marked as not to be stored, are passed over. Nothing
        // is deleted here, so an attribute the order no longer carries keeps its stored value.
        if (!item.Attr || !item.NeedStore())
            continue;
        // An attribute that names no table belongs to the trade, and one without a key takes the
        // order id as its key.
        const QString source = item.Attr->GetSource().isEmpty() ? QStringLiteral("top_trade") : item.Attr->GetSource();
        FAttrUpsert->Bind(":src_table", source)
            .Bind(":src_key", item.Key.isEmpty() ? order.GetSerialNo() : item.Key)
            .Bind(":type_id", item.Attr->GetTypeId())
            .Bind(":val", item.Value)
            .ExecSql();
    }
}

void TOrderStore::UpdateStored(IOrderItem &order, const TTradeRecord &row, const TPageFacts *facts)
{
    // Two sets of receiver values travel side by side: the downloaded ones go to the Receiver
    // fields, the masked ones to the Plain fields.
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
    // The lookup can also miss for an order that appeared after the page's read; the group number
    // then comes from the database as well.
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
    // Passing false limits this to updating lines already there.
    StoreLines(order, groupNo, false, facts);
    StoreAttrs(order);
}

TStoreOutcome TOrderStore::StoreOrder(IOrderItem &order)
{
    // Without facts each test goes to the database. Transaction and rollback are left to the
    // caller.
    return StoreOrder(order, nullptr);
}

TStoreOutcome TOrderStore::StoreOrder(IOrderItem &order, TPageFacts *facts)
{
    const TTradeRecord row = TradeRecordOf(order);
    const TPrivacyValues masked = order.GetMaskedValues();
    // The page's read serves unless the page stored this order already (the same order twice in a page).
    const bool fromPage = facts && !facts->Touched.count(row.Tid);
    // Zero means no flag is set, and so a new order. It stays zero when the page's read did not
    // find the id.
    TTradeCheckStatus check = 0;
    if (fromPage) {
        const auto stored = facts->Stored.find(row.Tid);
        if (stored != facts->Stored.end())
            check = TTradeApi::CheckStatusOf(stored->second, row.Modified, masked, row.ReceiverState, row.ReceiverCity,
                                             row.ReceiverDistrict);
    } else {
        check = FTrades.CheckTidExistAndModifiedChange(row.Tid, row.Modified, masked, row.ReceiverState, row.ReceiverCity,
                                                       row.ReceiverDistrict);
    }
    if (HasCheckStatus(check, TTradeCheckStatusItem::tcsExists)) {
        // Nothing is written in this case, so the order is not marked as touched and the page's
        // read of it still holds.
        if (!HasCheckStatus(check, TTradeCheckStatusItem::tcsChanged))
            return TStoreOutcome::soUnchanged;
        UpdateStored(order, row, facts);
        // If the same order comes again later in the page, it is now compared with the row just
        // written and not with the older read.
        if (facts)
            facts->Touched.insert(row.Tid);
        return TStoreOutcome::soUpdated;
    }
    TMergeHints hints;
    QString hash;
    if (facts) {
        // The page holds the locks of all its buyers, and the order was tested absent under them (the
        // unique order id catches anyone storing it under another buyer's lock).
        hints.BuyerLocked = true;
        hints.KnownNew = true;
        const auto known = facts->Hashes.find(&order);
        // The hash from the page's read is used only while that read is still valid for the order.
        // Otherwise it stays empty and CanMerge gets no such shortcut.
        if (fromPage && known != facts->Hashes.end()) {
            hash = known->second;
            const QString address = order.GetSearchValues().Address;
            // No partner can exist only if neither the database nor the orders inserted so far by
            // this page share the hash or the blank-hash address. One hit in any of the four sets
            // leaves the decision to CanMerge.
            hints.NoCandidate = !facts->StoredHashes.count(hash) && !facts->StoredBlankAddresses.count(address) &&
                                !facts->PageHashes.count(hash) && !facts->PageBlankAddresses.count(address);
        }
    }
    const TTradeMergeInfo merge = FTrades.CanMerge(order, hash, false, hints);
    if (merge.IsExists) {
        // Another client stored it between the two tests.
        UpdateStored(order, row, facts);
        return TStoreOutcome::soUpdated;
    }
    TTradeRecord inserted = row;
    inserted.XuHao = merge.GroupNo;
    // The trade row goes before its lines, because the weight of an inserted line is added to it
    // by an UPDATE that would otherwise find no row.
    FTrades.Insert(inserted, DownloadedValuesOf(order), masked, order.GetSearchValues());
    StoreLines(order, merge.GroupNo, true, facts);
    StoreAttrs(order);
    // The group takes the tighter deadline: if it is due at 18:00 and the new order at 12:00, it
    // becomes 12:00. A side without a time does not count.
    if (merge.IsMerged)
        FTrades.MergeAttrs(merge.GroupNo, EarlierSet(merge.MinDeliveryTime, row.ShipEndTime),
                           EarlierSet(merge.MinExpectEndTime, row.ExpectEndTime));
    // Noted only after the writes, so an order that raised before this point leaves no mark in the
    // facts.
    if (facts) {
        facts->Touched.insert(row.Tid);
        // An empty hash may only mean that none was taken over from the page, so it is computed
        // again before being noted.
        const QString stored = hash.isEmpty() ? TTradeApi::SearchHash(order.GetSearchValues(), row.ShopKind, row.ReceiverState,
                                                                      row.ReceiverCity, row.ReceiverDistrict,
                                                                      row.ReceiverTown, row.PrivacyKey)
                                              : hash;
        facts->PageHashes.insert(stored);
        // With a blank hash, orders can be told apart only by address, so that is noted too.
        if (stored.isEmpty())
            facts->PageBlankAddresses.insert(order.GetSearchValues().Address);
    }
    return TStoreOutcome::soInserted;
}

namespace {

// An order of an unguarded page failed: the page goes again, each order under a savepoint of its own.
struct TGuardedRerun {};

} // namespace

TOrderStoreResult TOrderStore::StorePageOnce(const std::vector<IOrderItemPtr> &orders, bool guarded)
{
    // Local to one run: a repeated page counts from zero and reports nothing twice.
    TOrderStoreResult result;
    TDbConnection &connection = Conn();
    TDbTransaction transaction(connection);
    // Every buyer of the page is locked up front in one order, so two clients storing pages that share
    // buyers wait for each other instead of deadlocking half-way.
    QStringList buyers;
    for (const IOrderItemPtr &order : orders)
        if (order)
            buyers << TTradeApi::BuyerLockKey(TTradeApi::ShopKindOf(order->GetShop()), TTradeApi::SellerNickOf(order->GetShop()),
                                              order->GetBuyerNick());
    // Must come before the read below. Otherwise another client could store an order of the same
    // buyer between the read and the lock, and the facts would be wrong from the start.
    FTrades.LockBuyers(buyers);
    TPageFacts facts;
    ReadPageFacts(orders, facts);

    for (const IOrderItemPtr &order : orders) {
        if (!order)
            continue;
        // Declared outside the try block so that it outlives the handlers. After a failure it is
        // rolled back at the end of this pass, before the next order starts.
        std::optional<TOrderSavepoint> savepoint;
        if (guarded)
            savepoint.emplace(connection);
        QString error;
        try {
            const TStoreOutcome outcome = StoreOrder(*order, &facts);
            // Inside the try and ahead of the counting, so a failed release counts as a failure of
            // the order and not as a success.
            if (savepoint)
                savepoint->Release();
            switch (outcome) {
            case TStoreOutcome::soInserted: ++result.Inserted; result.ChangedTids << order->GetSerialNo(); break;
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
        // Reached only in a guarded run. The order is reported here, and its writes are undone
        // when the savepoint goes out of scope.
        result.FailedTids << order->GetSerialNo();
        result.Errors << error;
        TLog::Error(StoreTag, QStringLiteral("保存订单 %1 失败: %2").arg(order->GetSerialNo(), error));
    }
    // Commits the orders that succeeded even if others failed. A run left by an exception never
    // gets here.
    transaction.Commit();
    return result;
}

TOrderStoreResult TOrderStore::StorePage(const std::vector<IOrderItemPtr> &orders)
{
    // Runs once, ahead of the page's transaction and outside the retry loop.
    FTrades.PrepareGroupNumbers();
    // Pages go whole first: an order that fails sends the page again with a savepoint per order.
    bool guarded = false;
    // Counts only the runs that ended in a deadlock. With a limit of 3, deadlocks in runs 1 and 2
    // are retried and one in run 3 is raised.
    for (int run = 1;; ++run) {
        try {
            return StorePageOnce(orders, guarded);
        } catch (const TGuardedRerun &) {
            guarded = true;
            // Cancels the loop's increment, so the switch to savepoints costs no retry. It can
            // happen only once: guarded stays true from here on, and a guarded run does not throw
            // this type.
            --run;
        } catch (const EDatabaseError &e) {
            // Other database errors, such as a lost connection, go to the caller at once, since
            // repeating the page would not help.
            if (!e.IsDeadlock() || run >= MaxPageRuns)
                throw;
            TLog::Warning(StoreTag, QStringLiteral("保存订单页遇到死锁，重试第 %1 次").arg(run));
        }
    }
}
