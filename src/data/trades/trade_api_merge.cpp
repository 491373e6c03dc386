// The merge test of the order download and the courier guard of TTradeApi.
#include "data/trades/trade_api.h"

#include "data/trades/merge_memo.h"

#include "platform/couriers/logistics_company.h"
#include "platform/couriers/logistics_service.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_merge_service.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "runtime/log.h"
#include "runtime/log_mask.h"

#include <algorithm>
#include <optional>
#include <set>

namespace {

// Each id belongs to one SQL text, so the candidate query, whose wording depends on the order type
// and the home-delivery code, needs eight ids of its own. A new variant of a text needs a new id.
enum TMergeStatementId {
    stMergeLock = 100,
    stMergeExisting,
    stMergeCandidate,
    stMergeCandidateCod,
    stMergeCandidateHome1,
    stMergeCandidateHome2,
    stMergeCandidateHomeOther,
    stMergeCandidateCodHome1,
    stMergeCandidateCodHome2,
    stMergeCandidateCodHomeOther,
    stMergeCompanies,
    stMergeDeadlines,
    stMergeGroupRows,
    // LockBuyers adds 1 to 200 to this base, so the ids 1001 to 1200 are taken and a fixed id must
    // stay below them.
    stMergeLocksBase = 1000,  // + the number of keys
};

// The only status in which CanMerge looks for a group to join, and the status assumed by the older
// lookup further down when its caller passes none.
const QString WaitSend = QStringLiteral("WAIT_SELLER_SEND_GOODS");

// The unprinted group of the same shop, buyer and receiver in the same status. The receiver is matched by
// its hash, or by search name and address for rows stored without one; each branch is driven by the hash
// index.
QString CandidateSql(const TSqlDialect &d, bool cod, int homeDelivery)
{
    // "|| ''" keeps the planner off the status index, which holds every unshipped order of a shop.
    QString rest = QStringLiteral(" AND top_shop_kind || '' = :kind AND %1 AND %2 AND %3 AND top_receiver_state = :state"
                                  " AND top_receiver_city = :city AND top_receiver_district = :district"
                                  " AND top_status || '' = :status AND top_print_logistics_status = 0")
                       .arg(d.TextEquals(QStringLiteral("top_seller_nick"), QStringLiteral(":nick")),
                            d.TextEquals(QStringLiteral("top_buyer_nick"), QStringLiteral(":buyer")),
                            d.TextEquals(QStringLiteral("top_search_recv_name"), QStringLiteral(":search_name")));
    // Orders of type 'cod' group only among themselves. A row whose type is NULL fails both forms
    // of the test and is not found.
    rest += cod ? QStringLiteral(" AND top_type = 'cod'") : QStringLiteral(" AND top_type <> 'cod'");
    // 0 stands for an order without the attribute and adds no condition at all, so the attribute
    // of the stored rows is then not looked at.
    if (homeDelivery != 0) {
        const QString value = homeDelivery == 1   ? QStringLiteral("a.val = '1'")
                              : homeDelivery == 2 ? QStringLiteral("a.val = '2'")
                                                  : QStringLiteral("a.val <> '1' AND a.val <> '2'");
        // EXISTS needs an attribute row to be there, so in each of the three cases a stored order
        // without the attribute does not match, not even for "neither 1 nor 2".
        rest += QStringLiteral(" AND EXISTS (SELECT 1 FROM top_attrs a WHERE a.src_table = 'top_trade'"
                               " AND a.src_key = top_trade.top_tid AND a.type_id = 302 AND %1)")
                    .arg(value);
    }
    // Both %1 are replaced by the same conditions, so the two branches differ only in how they
    // match the receiver. When several groups fit, the highest number wins: 7 and 9 give 9. MAX
    // over no rows still returns one row, holding NULL, which is why the caller has to test for
    // NULL and not just for the end of the data.
    return QStringLiteral("SELECT MAX(g) FROM (SELECT top_xuhao g FROM top_trade WHERE top_search_hash = :hash%1"
                          " UNION ALL SELECT top_xuhao g FROM top_trade WHERE top_search_hash = ''"
                          " AND top_search_recv_addr = :search_addr%1) c")
        .arg(rest);
}

// Gives each text that CandidateSql can build its own id. Both functions must split homeDelivery
// in the same way, or one id would stand for two different texts.
int CandidateStatement(bool cod, int homeDelivery)
{
    // Anything but 0, 1 and 2 falls into column 3, as in the last case of CandidateSql. A 'cod'
    // order with code 5 therefore gets ids[1][3], stMergeCandidateCodHomeOther.
    const int home = homeDelivery == 0 ? 0 : homeDelivery == 1 ? 1 : homeDelivery == 2 ? 2 : 3;
    static const int ids[2][4] = {
        {stMergeCandidate, stMergeCandidateHome1, stMergeCandidateHome2, stMergeCandidateHomeOther},
        {stMergeCandidateCod, stMergeCandidateCodHome1, stMergeCandidateCodHome2, stMergeCandidateCodHomeOther}};
    return ids[cod ? 1 : 0][home];
}

} // namespace

// The code goes into the lock key, the candidate query and the memo key, so all of them must take
// it from here. It is empty when no platform is found for the shop.
QString TTradeApi::ShopKindOf(const IShopItemPtr &shop)
{
    const IShopPlatformServicePtr platform = PlatformOfShop(shop);
    return platform ? platform->GetCode() : QString();
}

// The shop name comes first and the platform account only stands in for an empty name. The
// candidate query compares the result with top_seller_nick, so changing this order would stop new
// orders from matching rows stored under the other value.
QString TTradeApi::SellerNickOf(const IShopItemPtr &shop)
{
    if (!shop)
        return QString();
    return shop->GetName().isEmpty() ? shop->GetPlatformAccount() : shop->GetName();
}

// The separator keeps the parts apart: without it the seller "ab" with the buyer "c" and the
// seller "a" with the buyer "bc" would share one key.
QString TTradeApi::BuyerLockKey(const QString &shopKind, const QString &sellerNick, const QString &buyerNick)
{
    // Case folded, as the merge test compares nick names.
    return shopKind.toLower() + u'\x1f' + sellerNick.toLower() + u'\x1f' + buyerNick.toLower();
}

// Serialises clients that place orders of the same buyer. The lock has to come before the reads in
// CanMerge; otherwise two clients could both find no group and draw two numbers for one parcel. A
// dialect without a lock statement returns an empty text, and nothing is locked.
void TTradeApi::LockBuyer(const QString &shopKind, const QString &sellerNick, const QString &buyerNick)
{
    const QString sql = Conn().Dialect().TransactionLockSql();
    if (sql.isEmpty())
        return;
    Statement(stMergeLock, sql).Bind(":lock_key", BuyerLockKey(shopKind, sellerNick, buyerNick)).Open();
}

// Takes the locks of many buyers with few statements: 450 different keys need three, with 200, 200
// and 50 keys. The keys must come from BuyerLockKey, as only then do they meet the locks that
// LockBuyer takes for single orders.
void TTradeApi::LockBuyers(const QStringList &lockKeys)
{
    const QString sql = Conn().Dialect().TransactionLockSql();
    if (sql.isEmpty() || lockKeys.isEmpty())
        return;
    // Also bounds the statement ids, since the size of a chunk is added to stMergeLocksBase.
    constexpr int Chunk = 200;
    QStringList keys = lockKeys;
    // Every client takes the locks in the order of the lock numbers, so two pages sharing buyers wait
    // for each other instead of deadlocking half-way.
    std::sort(keys.begin(), keys.end());
    // std::unique drops only equal neighbours, so it relies on the sort just above.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (qsizetype from = 0; from < keys.size(); from += Chunk) {
        const QStringList part = keys.mid(from, Chunk);
        // The keys are bound and not written into the text, so the text depends on their number
        // alone. That is why the number can serve as the id: 50 keys use id 1050, whatever the
        // buyers are.
        TAqApi &q = Statement(stMergeLocksBase + int(part.size()), [&part, &sql] {
            QStringList values;
            for (qsizetype i = 0; i < part.size(); ++i)
                values << QStringLiteral("(CAST(:lock_key%1 AS TEXT))").arg(i);
            // OFFSET 0 keeps the sort below the locking, so the locks are taken in sorted order.
            QString lock = sql;
            // Turns the single-key statement of the dialect into one that runs for each row of the
            // VALUES list. This works only while the dialect spells its parameter exactly
            // :lock_key and its statement has no FROM of its own, because one is appended here.
            lock.replace(QStringLiteral(":lock_key"), QStringLiteral("k"));
            // The key itself is the second sort field, so keys with equal hashes keep a fixed
            // order too.
            return QStringLiteral("%1 FROM (SELECT k FROM (VALUES %2) v(k) ORDER BY hashtext(k),k OFFSET 0) s")
                .arg(lock, values.join(u','));
        });
        for (qsizetype i = 0; i < part.size(); ++i)
            q.Bind(QStringLiteral(":lock_key%1").arg(i), part[i]);
        q.Open();
    }
}

// Finds the parcel group for an order in three steps: the group it is already stored in, else a
// matching unprinted group, else a new number. Then it reads the earliest deadlines of that group
// and lets the marketplace object to a merge. It stores nothing in the trade table, so the caller
// must write the order while the buyer lock still holds. The hints skip queries whose answer the
// caller already knows, and are taken at their word.
TTradeMergeInfo TTradeApi::CanMerge(IOrderItem &order, const QString &searchHash, bool isManual, const TMergeHints &hints)
{
    const IShopItemPtr shop = order.GetShop();
    const QString kind = ShopKindOf(shop);
    const QString nick = SellerNickOf(shop);
    const TPrivacyValues search = order.GetSearchValues();
    // A hash passed in by the caller is used as it is and must have been built from the same
    // receiver fields, or the order misses its group.
    const QString hash = searchHash.isEmpty()
                             ? SearchHash(search, kind, order.GetProvince(), order.GetCity(), order.GetCounty(),
                                          order.GetTownship(), order.GetPrivacyKey())
                             : searchHash;
    int homeDelivery = 0;
    TItemAttr home;
    if (kind == QLatin1String("Jop") && order.GetAttrs().HasAttr(AttrHomeDelivery, home)) {
        bool ok = false;
        // Blanks around the code are dropped, so " 2 " counts as 2, while text that is no number
        // stops the merge test with an exception.
        homeDelivery = home.Value.trimmed().toInt(&ok);
        if (!ok)
            throw EShopException(-2, QStringLiteral("'%1' is not a valid integer value").arg(home.Value));
        // 0 already means "no attribute" to CandidateSql, so a stored code of 0 has to become
        // another value to keep its own condition. A code such as 5 stays 5 and is treated like 3.
        if (homeDelivery == 0)
            homeDelivery = 3;  // any code but 1 and 2
    }
    const QString status = TShopPlatformServices::OrderStatusToStr(order.GetStatus());
    const QString type = order.GetStatus() == osPartSent ? QStringLiteral("ChaiFen")
                         : order.GetOrderType()          ? order.GetOrderType()->GetIdent()
                                                         : QString();

    // With BuyerLocked set no lock is taken here, so the caller must already hold the one for this
    // buyer.
    if (!hints.BuyerLocked)
        LockBuyer(kind, nick, order.GetBuyerNick());
    TTradeMergeInfo info;
    // A group number just drawn has no rows: nothing to read of its deadlines.
    bool freshGroup = false;
    // Every new number drawn before the deadlines are read goes through this lambda, since the
    // flag is what keeps the empty group away from the query and the memo.
    auto newGroup = [this, &info, &freshGroup] {
        info.GroupNo = NewGroupNo();
        freshGroup = true;
    };
    bool exists = false;
    // KnownNew is the caller's promise that the order is not stored yet. If it were wrong, a
    // stored order would be sent through the candidate search and could come back with a different
    // group.
    if (!hints.KnownNew) {
        TAqApi &existing = Statement(stMergeExisting, QStringLiteral("SELECT top_xuhao FROM top_trade WHERE top_tid = :tid"));
        existing.Bind(":tid", order.GetSerialNo()).Open();
        exists = !existing.Eof();
        if (exists)
            info.GroupNo = existing.Data().Field(0).AsInt64();
    }
    // A stored order keeps its group whatever its status is now; neither the candidate search nor
    // the courier count runs for it.
    if (exists) {
        info.IsExists = true;
    } else if (status == WaitSend && hints.NoCandidate) {
        newGroup();
    } else if (status == WaitSend) {
        const bool cod = type == QLatin1String("cod");
        const int statement = CandidateStatement(cod, homeDelivery);
        // The home-delivery statements read attributes the memo does not follow.
        TMergeMemo *memo = homeDelivery == 0 ? hints.Memo : nullptr;
        // Holds every value bound to the candidate query, plus the statement id for its wording. A
        // condition added to the query needs its value here as well, or two different orders would
        // share one remembered answer.
        const TMergeMemo::TKey key{statement, cod, hash, search.Address, search.Name, kind, nick, order.GetBuyerNick(),
                                   order.GetProvince(), order.GetCity(), order.GetCounty(), status};
        // The outer optional tells whether the memo has an answer, the inner one whether that
        // answer is a group. A remembered "no group" therefore saves the query just as a
        // remembered number does.
        std::optional<std::optional<qint64>> known = memo ? memo->Candidate(key) : std::nullopt;
        if (!known) {
            TAqApi &candidate = Statement(statement, [&] { return CandidateSql(Conn().Dialect(), cod, homeDelivery); });
            candidate.Bind(":hash", hash)
                .Bind(":kind", kind)
                .Bind(":nick", nick)
                .Bind(":buyer", order.GetBuyerNick())
                .Bind(":search_name", search.Name)
                .Bind(":search_addr", search.Address)
                .Bind(":state", order.GetProvince())
                .Bind(":city", order.GetCity())
                .Bind(":district", order.GetCounty())
                .Bind(":status", status)
                .Open();
            const TField group = candidate.Data().Field(0);
            // The right side has the type std::optional<qint64>, so even an empty one fills the
            // outer optional and *known may be read below. Assigning a bare std::nullopt would
            // empty the outer one instead.
            known = !candidate.Eof() && !group.IsNull() ? std::optional<qint64>(group.AsInt64()) : std::nullopt;
            if (memo)
                memo->SetCandidate(key, *known);
        }
        if (*known) {
            info.IsMerged = true;
            info.GroupNo = **known;
            // Takes hints.Memo and not memo: the courier count belongs to the group number, so it
            // can be shared by home-delivery orders too.
            TMergeMemo::TGroup *facts = hints.Memo ? &hints.Memo->Group(info.GroupNo) : nullptr;
            if (facts && facts->CompanyCount) {
                info.CompanyCount = *facts->CompanyCount;
            } else {
                // Counts over the stored orders of the group only; a courier assigned to the order
                // under test is not part of the number.
                TAqApi &companies = Statement(stMergeCompanies,
                                              QStringLiteral("SELECT COUNT(DISTINCT val) FROM top_attrs WHERE src_table = 'top_trade'"
                                                             " AND type_id = 14 AND src_key IN (SELECT top_tid FROM top_trade"
                                                             " WHERE top_xuhao = :group)"));
                companies.Bind(":group", info.GroupNo).Open();
                info.CompanyCount = companies.Eof() ? 0 : companies.Data().Field(0).AsInteger();
                if (facts)
                    facts->CompanyCount = info.CompanyCount;
            }
            // Two couriers assigned by the marketplace cannot leave in one parcel.
            if (!isManual && info.CompanyCount > 1)
                newGroup();
        } else {
            newGroup();
        }
    } else {
        newGroup();
    }

    // CASE has no ELSE, so a date not later than the zero date becomes NULL and MIN passes over
    // it. Without this, one order with no deadline would make the zero date the earliest of the
    // whole group. If no order has a deadline, the result is NULL.
    TAqApi &deadlines = Statement(stMergeDeadlines,
                                  QStringLiteral("SELECT MIN(CASE WHEN top_ship_end_time > :zero THEN top_ship_end_time END),"
                                                 "MIN(CASE WHEN top_expect_end_time > :zero THEN top_expect_end_time END)"
                                                 " FROM top_trade WHERE top_xuhao = :group"));
    TMergeMemo::TGroup *facts = hints.Memo && !freshGroup ? &hints.Memo->Group(info.GroupNo) : nullptr;
    // The flag is needed because a group may have no deadlines at all; empty dates alone would
    // look like facts not read yet.
    if (facts && facts->DeadlinesKnown) {
        info.MinDeliveryTime = facts->MinDelivery;
        info.MinExpectEndTime = facts->MinExpect;
    } else if (!freshGroup) {
        deadlines.Bind(":zero", QStringLiteral("1900-01-01 00:00:00")).Bind(":group", info.GroupNo).Open();
        if (!deadlines.Eof()) {
            info.MinDeliveryTime = deadlines.Data().Field(0).AsDateTime();
            info.MinExpectEndTime = deadlines.Data().Field(1).AsDateTime();
        }
        if (facts) {
            facts->DeadlinesKnown = true;
            facts->MinDelivery = info.MinDeliveryTime;
            facts->MinExpect = info.MinExpectEndTime;
        }
    }

    // The marketplace has the last word on whether orders may ship together.
    if (info.IsMerged) {
        // Only shops that implement the merge service are asked. For the others the decision made
        // above stands.
        if (const auto service = std::dynamic_pointer_cast<IOrderMergeService>(shop)) {
            // The order under test goes first, followed by the stored orders of the group, so the
            // marketplace judges the parcel as it would be after the merge.
            std::vector<TOrderMergeItem> items{{order.GetSerialNo(), order.GetPrivacyKey()}};
            TAqApi &rows = Statement(stMergeGroupRows, QStringLiteral("SELECT top_tid,top_privacy_key FROM top_trade WHERE top_xuhao = :group"));
            rows.Bind(":group", info.GroupNo).Open();
            for (; !rows.Eof(); rows.Next())
                items.push_back({rows.Data().Field(0).AsString(), rows.Data().Field(1).AsString()});
            info.IsMerged = service->CanMerge(items);
            if (!info.IsMerged)
                info.GroupNo = NewGroupNo();
        }
    }
    return info;
}

// Finds a group from single values instead of an order item and returns its number as text. It
// takes no buyer lock and uses no memo. When nothing matches, it draws a new number and leaves
// exists false.
QString TTradeApi::CheckSameSellerNickBuyerNickReceiverNameReceiverAddressTidExistAndGetXuhao(
    const QString &sellerNick, const QString &buyerNick, const QString &receiverName, const QString &state,
    const QString &city, const QString &district, const QString &receiverAddress, const QString &status,
    const QString &type, const QString &searchHash, const QString &shopKind, bool &exists)
{
    Q_UNUSED(shopKind);
    exists = false;
    const QString wanted = status.isEmpty() ? WaitSend : status;
    // The receiver stays masked in the log.
    const auto logChoice = [&](const QString &prefix, qint64 group) {
        TLog::Debug(QStringLiteral("订单导入"), QStringLiteral("%1序号%2：%3:%4(%5)-%6,%7")
                                                 .arg(prefix, QString::number(group), sellerNick, buyerNick,
                                                      TLogMask::MaskPersonal(receiverName), TLogMask::MaskPersonal(receiverAddress), type));
    };
    // Unpaid orders are not compared with stored ones: each call draws a new number, although
    // exists is reported as true.
    if (wanted == QLatin1String("WAIT_BUYER_PAY")) {
        const qint64 group = NewGroupNo();
        exists = true;
        logChoice(QStringLiteral("待付款"), group);
        return QString::number(group);
    }
    const TSqlDialect &d = Conn().Dialect();
    QString sql = QStringLiteral("SELECT MAX(top_xuhao) FROM top_trade WHERE %1 AND %2 AND %3 AND top_status = :status")
                      .arg(d.TextEquals(QStringLiteral("top_seller_nick"), QStringLiteral(":nick")),
                           d.TextEquals(QStringLiteral("top_buyer_nick"), QStringLiteral(":buyer")),
                           d.TextEquals(QStringLiteral("top_search_recv_name"), QStringLiteral(":name")));
    const bool cod = type == QLatin1String("cod");
    // The region is compared only for types other than 'cod', and its three values are bound under
    // the same condition below. The two tests must change together.
    sql += cod ? QStringLiteral(" AND top_type = 'cod'")
               : QStringLiteral(" AND top_receiver_state = :state AND top_receiver_city = :city"
                                " AND top_receiver_district = :district AND top_type <> 'cod'");
    // The outer parentheses matter: AND binds tighter than OR, so without them a matching hash
    // alone would be enough, whatever the shop, buyer or status.
    sql += QStringLiteral(" AND ((top_search_recv_addr = :address AND top_search_hash = '') OR top_search_hash = :hash)"
                          " AND top_print_logistics_status = 0");
    TAqApi q(Conn());
    q.SetSql(sql)
        .Bind(":nick", sellerNick)
        .Bind(":buyer", buyerNick)
        .Bind(":name", receiverName)
        .Bind(":status", wanted)
        .Bind(":address", receiverAddress)
        .Bind(":hash", searchHash);
    if (!cod)
        q.Bind(":state", state).Bind(":city", city).Bind(":district", district);
    q.Open();
    // A missing row and the NULL that MAX gives for no match both end up as a null value here, so
    // one test covers them.
    const QVariant found = q.Eof() ? QVariant() : q.Data().Field(0).Value();
    qint64 group = 0;
    if (!found.isNull()) {
        group = found.toLongLong();
        exists = true;
    } else {
        group = NewGroupNo();
    }
    logChoice(wanted + u' ', group);
    return QString::number(group);
}

// Returns true when the courier of the orders may be changed to companyCode. It refuses as soon as
// one order would leave the courier assigned to it, unless the user accepts the risk through
// confirm. With no orders, or a platform without registered attributes, there is nothing to check.
bool TTradeApi::AcceptLogisticsCompany(const QString &shopKind, const QStringList &orderIds, const QString &companyCode,
                                       const QString &companyName, bool promptRisk, const TRiskConfirm &confirm)
{
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(shopKind);
    const IRegisteredExtAttrsPtr attrs = platform ? platform->GetRegisteredExtAttrs() : nullptr;
    if (!attrs || orderIds.isEmpty())
        return true;
    QStringList marks;
    TAqApi q(Conn());
    TDbParams params;
    for (int i = 0; i < orderIds.size(); ++i) {
        // Three orders give ":t0,:t1,:t2", so the ids are bound as values and never become part of
        // the text.
        marks << QStringLiteral(":t%1").arg(i);
        params.append({marks.last(), orderIds[i]});
    }
    // Yields a row for each attribute of each order; DISTINCT folds orders with the same courier
    // and attribute value into one. The sort puts the risk prompts in the order of their attribute
    // ids.
    q.SetSql(QStringLiteral("SELECT DISTINCT trade.top_company_code cp_code,trade.top_company_name cp_name,"
                            "attrs.type_id attr_id,attrs.val attr_val FROM top_trade trade,top_attrs attrs"
                            " WHERE trade.top_tid IN (%1) AND attrs.src_key = trade.top_tid"
                            " AND attrs.src_table = 'top_trade' ORDER BY attrs.type_id")
                 .arg(marks.join(u',')))
        .Bind(params)
        .Open();
    const ILogisticsServicePtr couriers = platform->GetLogisticsService();
    bool accepted = true;
    QStringList oldCouriers;
    QString details;
    std::set<int> prompted;
    for (; !q.Eof(); q.Next()) {
        const IItemAttrPtr attr = attrs->ItemById(q.FieldByName(QStringLiteral("attr_id")).AsInteger());
        if (!attr)
            continue;
        if (attr->GetTypeId() == AttrAssignedCourier) {
            const QString assigned = q.FieldByName(QStringLiteral("attr_val")).AsString();
            const QString current = q.FieldByName(QStringLiteral("cp_code")).AsString();
            const ILogisticsCompanyPtr a = couriers ? couriers->Find(assigned) : nullptr;
            const ILogisticsCompanyPtr c = couriers ? couriers->Find(current) : nullptr;
            // Two different codes still count as the same courier when the service resolves both
            // to one company. Without a courier service only the codes are compared.
            const bool onAssigned = assigned.compare(current, Qt::CaseInsensitive) == 0 || (a && c && a == c);
            // Only an order still on its assigned courier is held back. Assigned "A", now "a", new
            // "B" is refused; assigned "A", now "B", new "C" passes if A and B are different
            // companies.
            if (onAssigned && assigned.compare(companyCode, Qt::CaseInsensitive) != 0) {
                const QString name = q.FieldByName(QStringLiteral("cp_name")).AsString();
                if (!oldCouriers.contains(name))
                    oldCouriers << name;
                accepted = false;
            }
        }
        // Prompts are collected from all registered attributes found, not just the assigned
        // courier, and each attribute type adds its text once.
        if (!attr->GetRiskPrompt().isEmpty() && prompted.insert(attr->GetTypeId()).second)
            details += attr->GetRiskPrompt() + QStringLiteral("\r\n\r\n");
    }
    // The user is asked only when the change was refused and there is a prompt to show. If any of
    // the four conditions fails, accepted keeps its value, so a refusal stays a refusal.
    if (promptRisk && !details.isEmpty() && !accepted && confirm) {
        const QString headline =
            orderIds.size() == 1
                ? QStringLiteral("您正在将订单 %1 的物流由 %2 变更为 %3 ！").arg(orderIds.first(), oldCouriers.join(u','), companyName)
                : QStringLiteral("您正在将多项订单物流由 %1 变更为 %2 ！").arg(oldCouriers.join(u','), companyName);
        accepted = confirm(headline, details);
    }
    return accepted;
}
