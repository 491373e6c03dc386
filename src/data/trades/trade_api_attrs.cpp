// The order attributes ("top_attrs" rows of src_table 'top_trade') and the buyer register of TTradeApi.
#include "data/trades/trade_api.h"

#include "data/trades/merge_memo.h"

#include <QCryptographicHash>

namespace {

// Each different SQL text has its own id here, and a text that varies takes one id per variant.
// stMergeUpdate is 205 and uses 206 to 208, so stMergeOwn has to start at 209; the row updates use
// 211 to 214. A new id must stay out of these gaps.
enum TAttrStatementId {
    stAttrUpsert = 200,
    stAttrGet,
    stMergeRead,
    stMergeDelete,
    stMergeInsert,
    stMergeUpdate,  // + 1, 2, 3: which deadlines are set
    stMergeOwn = stMergeUpdate + 4,
    stMergeOrder,
    stMergeRowUpdate,  // + 0..3: the deadline column, the row or the group
};

// Value of src_table for the rows of top_attrs that record which orders UpsertConsumer has
// counted. Their type_id is one of the two constants below, so one order can hold a purchase row
// and a refund row side by side.
const QString LedgerTable = QStringLiteral("top_consumer");
constexpr int LedgerPurchase = 1;
constexpr int LedgerRefund = 2;

// Keyed by table, key and type, so a second value of the same type replaces the first. The order
// attributes, the merge and the buyer ledger share this text under stAttrUpsert.
QString AttrUpsertSql(const TSqlDialect &d)
{
    return d.Upsert(QStringLiteral("top_attrs"), {QStringLiteral("src_table"), QStringLiteral("src_key"), QStringLiteral("type_id")},
                    {QStringLiteral("val")});
}

} // namespace

void TTradeApi::MarkTradeAttr(const QString &tid, int typeId, const QString &value)
{
    TDbTransaction transaction(Conn());
    Statement(stAttrUpsert, [this] { return AttrUpsertSql(Conn().Dialect()); })
        .Bind(":src_table", QStringLiteral("top_trade"))
        .Bind(":src_key", tid)
        .Bind(":type_id", typeId)
        .Bind(":val", value)
        .ExecSql();
    transaction.Commit();
}

// An empty result means either that the order has no row of this type or that the stored value is
// empty; callers can't tell the two apart.
QString TTradeApi::GetTradeAttr(const QString &tid, int typeId)
{
    TAqApi &q = Statement(stAttrGet, QStringLiteral("SELECT val FROM top_attrs WHERE src_table = 'top_trade'"
                                                    " AND src_key = :tid AND type_id = :type"));
    q.Bind(":tid", tid).Bind(":type", typeId).Open();
    return q.Eof() ? QString() : q.Data().Field(0).AsString();
}

void TTradeApi::MarkLocalSellerMemo(const QString &tid, const QString &sellerMemo)
{
    // The time of the change is stored in front of the memo, parted by the first equals sign.
    // GetLocalSellerMemo takes this form apart again, so both must change together.
    MarkTradeAttr(tid, AttrLocalSellerMemo, TDateTime::Now().ToString() + u'=' + sellerMemo);
}

QString TTradeApi::GetLocalSellerMemo(const QString &tid, TDateTime &lastModified)
{
    const QString value = GetTradeAttr(tid, AttrLocalSellerMemo);
    // Without a stored memo lastModified is left as the caller passed it.
    if (value.isEmpty())
        return value;
    const qsizetype eq = value.indexOf(u'=');
    // A value with no equals sign carries no time: all of it is the memo and the time is reset.
    if (eq < 0) {
        lastModified = TDateTime();
        return value;
    }
    lastModified = TDateTime::Parse(value.left(eq));
    // Only the first equals sign separates, so a memo that contains one itself, such as a=b, comes
    // back complete.
    return value.mid(eq + 1);
}

void TTradeApi::MergeAttrs(qint64 groupNo, const TDateTime &latestDeliveryTime, const TDateTime &expectEndTime)
{
    MergeGroupAttrs(groupNo, latestDeliveryTime, expectEndTime);
}

// Gives all orders of the group the same attributes. If one order has type 5 with x and another
// type 5 with b and type 7 with k, both end with 5 = b and 7 = k. The winners are returned so that
// the memo variant of MergeAttrs can keep them. An order takes part only if its top_xuhao is
// already the group number.
std::map<int, QString> TTradeApi::MergeGroupAttrs(qint64 groupNo, const TDateTime &latestDeliveryTime, const TDateTime &expectEndTime)
{
    // The local seller memo belongs to one order: spreading it would make the next marketplace update
    // of another order of the group write this order's memo.
    const QString groupKeys = QStringLiteral("src_table = 'top_trade' AND type_id <> 300 AND src_key IN "
                                             "(SELECT top_tid FROM top_trade WHERE top_xuhao = :group)");
    TDbTransaction transaction(Conn());
    TAqApi &read = Statement(stMergeRead, [&groupKeys] {
        // The loop below relies on this order: rows of one type lie together, with the value that
        // the database sorts first in front.
        return QStringLiteral("SELECT DISTINCT type_id,val FROM top_attrs WHERE ") + groupKeys + QStringLiteral(" ORDER BY type_id,val");
    });
    read.Bind(":group", groupNo).Open();
    QList<QPair<int, QString>> winners;
    for (; !read.Eof(); read.Next()) {
        const int type = read.Data().Field(0).AsInteger();
        // Only the first row of each type is kept, which is its smallest value; the later ones
        // lose.
        if (winners.isEmpty() || winners.last().first != type)
            winners.append({type, read.Data().Field(1).AsString()});
    }
    // No attribute in the group: nothing to delete or give.
    if (!winners.isEmpty()) {
        // The winners have been copied out by now, so the old rows can go. They must go before the
        // insert, which is a plain INSERT and would otherwise add to the rows already there.
        Statement(stMergeDelete, [&groupKeys] { return QStringLiteral("DELETE FROM top_attrs WHERE ") + groupKeys; })
            .Bind(":group", groupNo)
            .ExecSql();
        // One execution writes one type for the whole group, because the SELECT yields a row per
        // order.
        TAqApi &write = Statement(stMergeInsert, [] {
            return QStringLiteral("INSERT INTO top_attrs (src_table,src_key,type_id,val) SELECT 'top_trade',top_tid,"
                                  "CAST(:type AS INTEGER),:val FROM top_trade WHERE top_xuhao = :group");
        });
        for (const auto &[type, value] : winners)
            write.Bind(":type", type).Bind(":val", value).Bind(":group", groupNo).ExecSql();
    }
    // A deadline that is not set is left out of the update, so the rows keep what they have in
    // that column.
    if (latestDeliveryTime.IsSet() || expectEndTime.IsSet()) {
        // Bit 1 stands for the delivery time and bit 2 for the expected end. With only the
        // expected end set this is 2 and the statement id 207; with both it is 3 and 208. Zero
        // can't occur inside this block.
        const int which = (latestDeliveryTime.IsSet() ? 1 : 0) | (expectEndTime.IsSet() ? 2 : 0);
        TAqApi &update = Statement(stMergeUpdate + which, [which] {
            QStringList sets, differ;
            if (which & 1) {
                sets << QStringLiteral("top_ship_end_time = :ship_end");
                // A comparison with NULL is never true in SQL, so empty columns need their own
                // test. The joined conditions contain OR and are put in parentheses below; without
                // them the update would reach rows of other groups.
                differ << QStringLiteral("top_ship_end_time <> :ship_end OR top_ship_end_time IS NULL");
            }
            if (which & 2) {
                sets << QStringLiteral("top_expect_end_time = :expect_end");
                differ << QStringLiteral("top_expect_end_time <> :expect_end OR top_expect_end_time IS NULL");
            }
            // Rows that hold the deadlines already are not written again.
            return QStringLiteral("UPDATE top_trade SET %1 WHERE top_xuhao = :group AND (%2)").arg(sets.join(u','), differ.join(QStringLiteral(" OR ")));
        });
        update.Bind(":group", groupNo);
        // Only the placeholders that this variant of the text contains may be bound, hence the
        // same tests again.
        if (latestDeliveryTime.IsSet())
            update.Bind(":ship_end", TSqlDialect::DateTimeToDb(latestDeliveryTime));
        if (expectEndTime.IsSet())
            update.Bind(":expect_end", TSqlDialect::DateTimeToDb(expectEndTime));
        update.ExecSql();
    }
    transaction.Commit();
    std::map<int, QString> shared;
    for (const auto &[type, value] : winners)
        shared[type] = value;
    return shared;
}

namespace {

// A deadline as the group's rows hold it once written, and as the merge test reads it back: times up to
// 1900 count as none there.
TDateTime MergeMemoDeadline(const TDateTime &value)
{
    static const TDateTime floor = TDateTime::Parse(QStringLiteral("1900-01-01 00:00:00"));
    // The limit itself counts as none too, since only later times pass.
    if (!value.IsSet() || !(value > floor))
        return TDateTime();
    // The trip through the database form drops whatever that form can't hold, so the remembered
    // value equals the one a query would return.
    return TSqlDialect::DateTimeFromDb(TSqlDialect::DateTimeToDb(value));
}

} // namespace

// Adds one order to a group whose shared state is remembered, and writes only the new order's rows
// where that is enough. The memo has to match what the last merge of this group left in the
// database, and the order must already carry the group number, because the group-wide statements
// find it through top_xuhao.
void TTradeApi::MergeAttrs(qint64 groupNo, const QString &tid, const TDateTime &latestDeliveryTime, const TDateTime &expectEndTime,
                           TMergeMemo &memo)
{
    // A reference into the memo: the assignments below are what the next order of the group starts
    // from.
    TMergeMemo::TGroup &group = memo.Group(groupNo);
    // What the group's other rows must take from the new order, or the whole group written again.
    bool whole = !group.AttrsKnown;
    std::vector<std::pair<int, QString>> give;
    if (!whole) {
        // Type 300 is left out as in MergeGroupAttrs. If it were read here, it would look like a
        // type the group lacks and force a full rewrite.
        TAqApi &own = Statement(stMergeOwn, QStringLiteral("SELECT type_id,val FROM top_attrs WHERE src_table = 'top_trade'"
                                                           " AND src_key = :tid AND type_id <> 300"));
        std::map<int, QString> brought;
        for (own.Bind(":tid", tid).Open(); !own.Eof(); own.Next())
            brought[own.Data().Field(0).AsInteger()] = own.Data().Field(1).AsString();
        for (const auto &[type, value] : brought) {
            const auto shared = group.Attrs.find(type);
            if (shared == group.Attrs.end()) {
                whole = true;  // a type the group has not: every row takes it
                break;
            }
            // The new order already holds the shared value, so nothing has to be written for this
            // type.
            if (shared->second == value)
                continue;
            // The smallest value wins, as the database orders them.
            TAqApi &before = Statement(stMergeOrder, QStringLiteral("SELECT CASE WHEN CAST(:a AS TEXT) < CAST(:b AS TEXT)"
                                                                    " THEN 1 ELSE 0 END"));
            before.Bind(":a", shared->second).Bind(":b", value).Open();
            // The shared value must sort strictly first to stand. With b shared, an order bringing
            // c just receives b, while one bringing a changes the value for every row and needs
            // the full merge. Asking the database keeps the result in line with the ORDER BY of
            // MergeGroupAttrs, as a comparison in Qt could order the texts differently.
            if (before.Eof() || before.Data().Field(0).AsInteger() != 1) {
                whole = true;
                break;
            }
            give.push_back({type, shared->second});
        }
        // Types the group shares and the new order lacks. After an early break the list is
        // incomplete, but then it is not used, as the full merge runs instead.
        for (const auto &[type, value] : group.Attrs)
            if (!brought.count(type))
                give.push_back({type, value});
    }
    if (whole) {
        group.Attrs = MergeGroupAttrs(groupNo, latestDeliveryTime, expectEndTime);
        group.AttrsKnown = true;
        // After the full merge all rows hold a deadline that was set. One that was not set was not
        // written, so the rows may differ and nothing can be taken as shared.
        group.DeliveryShared = latestDeliveryTime.IsSet();
        group.SharedDelivery = latestDeliveryTime;
        group.ExpectShared = expectEndTime.IsSet();
        group.SharedExpect = expectEndTime;
    } else {
        // group.Attrs stays as it is on this path: the new order brought neither a new type nor a
        // smaller value.
        TDbTransaction transaction(Conn());
        // An upsert, because the order may already have a row of this type with the losing value.
        TAqApi &write = Statement(stAttrUpsert, [this] { return AttrUpsertSql(Conn().Dialect()); });
        for (const auto &[type, value] : give)
            write.Bind(":src_table", QStringLiteral("top_trade")).Bind(":src_key", tid).Bind(":type_id", type).Bind(":val", value).ExecSql();
        // A deadline the other rows already share goes to the new order alone; any other to every row.
        struct TDeadline {
            const char *Column;
            const TDateTime &Value;
            // This and SharedValue refer to the fields of the group, so assigning them in the loop
            // updates the memo even though the list elements are const.
            bool &Shared;
            TDateTime &SharedValue;
            // Offset of the column's pair of statements. Adding 1 for the single-row form gives
            // 211 and 212 for the delivery time, 213 and 214 for the expected end.
            int Id;
        };
        for (const TDeadline &d : {TDeadline{"top_ship_end_time", latestDeliveryTime, group.DeliveryShared, group.SharedDelivery, 0},
                                   TDeadline{"top_expect_end_time", expectEndTime, group.ExpectShared, group.SharedExpect, 2}}) {
            if (!d.Value.IsSet()) {
                // The rows no longer agree, so the next order that brings a deadline has it
                // written to the whole group, even if it equals the earlier one.
                d.Shared = false;  // the new order holds none
                continue;
            }
            const bool alone = d.Shared && d.SharedValue == d.Value;
            const QString column = QLatin1String(d.Column);
            // The column name can't be a bound parameter and is put into the text. Column and row
            // condition both change the SQL, which is why each combination has its own id.
            TAqApi &update = Statement(stMergeRowUpdate + d.Id + (alone ? 1 : 0), [&column, alone] {
                return QStringLiteral("UPDATE top_trade SET %1 = :value WHERE %2 AND (%1 <> :value OR %1 IS NULL)")
                    .arg(column, alone ? QStringLiteral("top_tid = :key") : QStringLiteral("top_xuhao = :key"));
            });
            update.Bind(":value", TSqlDialect::DateTimeToDb(d.Value));
            if (alone)
                update.Bind(":key", tid);
            else
                update.Bind(":key", groupNo);
            update.ExecSql();
            // True after either form: the group update reached every row, and the single-row
            // update brought the last differing row in line.
            d.Shared = true;
            d.SharedValue = d.Value;
        }
        transaction.Commit();
    }
    // What the merge test of the group's next order reads: one courier at most, the deadlines just given.
    group.CompanyCount = group.Attrs.count(AttrAssignedCourier) ? 1 : 0;
    group.DeadlinesKnown = true;
    group.MinDelivery = MergeMemoDeadline(latestDeliveryTime);
    group.MinExpect = MergeMemoDeadline(expectEndTime);
}

// --- consumers ----------------------------------------------------------------------------------------

QString TTradeApi::HashOfConsumer(const QString &shopKind, const QString &buyerNick, const QString &recvName,
                                  const QString &recvProv, const QString &recvCity, const QString &recvCounty,
                                  const QString &recvAddr)
{
    // Orders of the kind NoShop are told apart by the receiver's name and address, all others by
    // the buyer's nick within the shop kind. The same nick under another shop kind is therefore
    // another buyer.
    const QString text = shopKind == QLatin1String("NoShop")
                             ? shopKind + recvName + recvProv + recvCity + recvCounty + recvAddr
                             : shopKind + buyerNick;
    const QByteArray d = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5);
    // Picks digest bytes in the given order and writes them as upper-case hex. A digest of the
    // bytes 00, 01, 02 up to 0F becomes {03020100-0504-0706-0809-0A0B0C0D0E0F}. The text is stored
    // as hashkey, so a change in order or case would stop existing buyers from being found.
    auto hex = [&d](std::initializer_list<int> bytes) {
        QByteArray part;
        for (int i : bytes)
            part.append(d[i]);
        return QString::fromLatin1(part.toHex().toUpper());
    };
    // The GUID text form: the first three groups little-endian, the last two in order.
    return QStringLiteral("{%1-%2-%3-%4-%5}")
        .arg(hex({3, 2, 1, 0}), hex({5, 4}), hex({7, 6}), hex({8, 9}), hex({10, 11, 12, 13, 14, 15}));
}

// Yields the buyer an entry has been joined to: a row 12 with parent_id 7 gives 7, a row with
// parent_id 0 gives its own id. Only one step is followed. The result is empty if no row has the
// key.
QString TTradeApi::IdOfConsumer(const QString &shopKind, const QString &buyerNick, const QString &recvName,
                                const QString &recvProv, const QString &recvCity, const QString &recvCounty,
                                const QString &recvAddr)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT CASE WHEN parent_id = 0 THEN top_consumer_id ELSE parent_id END AS consumer_id"
                            " FROM top_consumer WHERE hashkey = :key"))
        .Bind(":key", HashOfConsumer(shopKind, buyerNick, recvName, recvProv, recvCity, recvCounty, recvAddr))
        .Open();
    return q.Eof() ? QString() : q.FieldByName(QStringLiteral("consumer_id")).AsString();
}

// Counts an order for its buyer once and returns the id of the row that holds the counts, or an
// empty string if nothing was done. The ledger rows decide what is still to be counted; the
// buyer's row and the ledger are then written in one transaction.
QString TTradeApi::UpsertConsumer(const QString &shopKind, const QString &sellerNick, const QString &buyerNick,
                                  const QString &buyerEmail, const QString &recvName, const QString &recvProv,
                                  const QString &recvCity, const QString &recvCounty, const QString &recvAddr,
                                  const QString &recvMobile, const QString &recvPhone, const QString &status,
                                  const Currency &payment, const TDateTime &createTime, const TDateTime &payTime)
{
    if (!Conn().IsOpen())
        return QString();
    if (status == QLatin1String("TRADE_CLOSED_BY_TAOBAO"))
        return QString();
    // Every other status that gets this far, whatever its text, is treated as a purchase.
    const bool refund = status == QLatin1String("TRADE_CLOSED");
    const QString key = HashOfConsumer(shopKind, buyerNick, recvName, recvProv, recvCity, recvCounty, recvAddr);
    // Which orders have been counted is kept per order (the buyer's key, the shop, order time and
    // amount), so an order sent twice counts once, a later refund of a counted purchase moves it to the
    // refunds, and two orders of one buyer at two shops in the same second with the same amount both
    // count.
    const QString orderKey = key + u'|' + sellerNick + u'|' + createTime.ToString() + u'|' + payment.ToString(4);

    TDbTransaction transaction(Conn());
    // Where the dialect has a lock statement, it runs with the buyer's key before the first read.
    // Otherwise two calls for one new buyer could both find no row and both insert, or both count
    // the same order.
    const QString lock = Conn().Dialect().TransactionLockSql();
    if (!lock.isEmpty())
        TAqApi(Conn()).SetSql(lock).Bind(":lock_key", QStringLiteral("consumer|") + key).Open();

    TAqApi q(Conn());
    // Both columns refer to the parent if there is one, so counts and address go to the joined
    // buyer and the age of the order is judged by that row. Of several rows with the key, the one
    // with the lowest id is used.
    q.SetSql(QStringLiteral("SELECT CASE WHEN parent_id = 0 THEN top_consumer_id ELSE parent_id END,"
                            "(SELECT last_created FROM top_consumer p WHERE p.top_consumer_id ="
                            " CASE WHEN c.parent_id = 0 THEN c.top_consumer_id ELSE c.parent_id END)"
                            " FROM top_consumer c WHERE hashkey = :key ORDER BY top_consumer_id"))
        .Bind(":key", key)
        .Open();
    const bool found = !q.Eof();
    const qint64 id = found ? q.Data().Field(0).AsInt64() : 0;
    const TDateTime lastCreated = found ? q.Data().Field(1).AsDateTime() : TDateTime();

    TAqApi ledger(Conn());
    ledger.SetSql(QStringLiteral("SELECT type_id FROM top_attrs WHERE src_table = :table AND src_key = :key"))
        .Bind(":table", LedgerTable)
        .Bind(":key", orderKey)
        .Open();
    // Both can be true: a refund adds its own ledger row and leaves that of the purchase in place.
    bool countedPurchase = false, countedRefund = false;
    for (; !ledger.Eof(); ledger.Next()) {
        countedPurchase |= ledger.Data().Field(0).AsInteger() == LedgerPurchase;
        countedRefund |= ledger.Data().Field(0).AsInteger() == LedgerRefund;
    }
    int buyTimes = 0, refundTimes = 0;
    Currency buyMoney, refundMoney;
    if (refund && !countedRefund) {
        refundTimes = 1;
        refundMoney = payment;
        // A counted purchase of 50 that is now closed gives buy times -1 and money -50, refund
        // times 1 and money 50. If the purchase was never counted, only the refund side changes.
        if (countedPurchase) {
            buyTimes = -1;
            buyMoney = Currency() - payment;
        }
    } else if (!refund && !countedPurchase && !countedRefund) {
        // Reached only if neither kind is in the ledger, so a purchase status arriving after the
        // refund doesn't count the order again.
        buyTimes = 1;
        buyMoney = payment;
    }
    const int ledgerType = refund ? LedgerRefund : LedgerPurchase;
    // True exactly when one of the branches above set a count; the two conditions must be changed
    // together.
    const bool ledgerNew = refund ? !countedRefund : !countedPurchase && !countedRefund;

    QString result;
    if (found) {
        // The latest order (or one of the same time) gives the address and the last values.
        const bool latest = !lastCreated.IsSet() || !(createTime < lastCreated);
        TAqApi u(Conn());
        // The counts are added inside the database and apply to older orders as well. Nick, name
        // and email are not part of the update and stay as first inserted.
        QString sql = QStringLiteral("UPDATE top_consumer SET buy_times = buy_times + :buy_times,"
                                     "buy_money = buy_money + :buy_money,refund_times = refund_times + :refund_times,"
                                     "refund_money = refund_money + :refund_money");
        // An order older than the last one still counts but must not bring back an old address.
        // The payment time only moves last_buy_time forward.
        if (latest)
            sql += QStringLiteral(",prov = :prov,city = :city,county = :county,address = :address,phone = :phone,"
                                  "mobile = :mobile,last_shop = :last_shop,last_shop_kind = :last_shop_kind,"
                                  "last_created = :created,"
                                  "last_buy_time = CASE WHEN last_buy_time IS NULL OR last_buy_time < :pay THEN :pay"
                                  " ELSE last_buy_time END");
        u.SetSql(sql + QStringLiteral(" WHERE top_consumer_id = :id"))
            .Bind(":buy_times", buyTimes)
            .Bind(":buy_money", TSqlDialect::CurrencyToDb(buyMoney))
            .Bind(":refund_times", refundTimes)
            .Bind(":refund_money", TSqlDialect::CurrencyToDb(refundMoney))
            .Bind(":id", id);
        if (latest)
            u.Bind(":prov", recvProv)
                .Bind(":city", recvCity)
                .Bind(":county", recvCounty)
                .Bind(":address", recvAddr)
                .Bind(":phone", recvPhone)
                .Bind(":mobile", recvMobile)
                .Bind(":last_shop", sellerNick)
                .Bind(":last_shop_kind", shopKind)
                .Bind(":created", TSqlDialect::DateTimeToDb(createTime))
                .Bind(":pay", TSqlDialect::DateTimeToDb(payTime));
        // An old order that has been counted already would change nothing, so the statement is not
        // run.
        if (buyTimes != 0 || refundTimes != 0 || latest)
            u.ExecSql();
        result = QString::number(id);
    } else {
        const QString user = TableApiSession::CurrentAccount();
        TAqApi ins(Conn());
        // The new row has parent_id 0 and so stands for itself. The order's creation time fills
        // both create_time and last_created, while modify_time comes from the database clock.
        ins.SetSql(QStringLiteral("INSERT INTO top_consumer (hashkey,nick_name,name,prov,city,county,address,mobile,phone,"
                                  "email,buy_times,buy_money,refund_times,refund_money,last_shop,last_shop_kind,"
                                  "create_time,creator,modify_time,modifier,remark,last_buy_time,last_created,reason,"
                                  "parent_id) VALUES (:key,:nick,:name,:prov,:city,:county,:address,:mobile,:phone,"
                                  ":email,:buy_times,:buy_money,:refund_times,:refund_money,:last_shop,:last_shop_kind,"
                                  ":created,:user,%1,:user,'',:pay,:created,'',0)")
                       .arg(Conn().Dialect().Now()))
            .Bind(":key", key)
            .Bind(":nick", buyerNick)
            .Bind(":name", recvName)
            .Bind(":prov", recvProv)
            .Bind(":city", recvCity)
            .Bind(":county", recvCounty)
            .Bind(":address", recvAddr)
            .Bind(":mobile", recvMobile)
            .Bind(":phone", recvPhone)
            .Bind(":email", buyerEmail)
            .Bind(":buy_times", buyTimes)
            .Bind(":buy_money", TSqlDialect::CurrencyToDb(buyMoney))
            .Bind(":refund_times", refundTimes)
            .Bind(":refund_money", TSqlDialect::CurrencyToDb(refundMoney))
            .Bind(":last_shop", sellerNick)
            .Bind(":last_shop_kind", shopKind)
            .Bind(":created", TSqlDialect::DateTimeToDb(createTime))
            .Bind(":user", user)
            .Bind(":pay", TSqlDialect::DateTimeToDb(payTime))
            .ExecSql();
        // The insert doesn't hand back the new id, so it is read by key within the same
        // transaction.
        TAqApi back(Conn());
        back.SetSql(QStringLiteral("SELECT MAX(top_consumer_id) FROM top_consumer WHERE hashkey = :key")).Bind(":key", key).Open();
        result = back.Data().Field(0).AsString();
    }
    // Written before the commit together with the counts: if only one of them were kept, the order
    // would be counted twice or not at all. The value records which buyer row took the order.
    if (ledgerNew)
        Statement(stAttrUpsert, [this] { return AttrUpsertSql(Conn().Dialect()); })
            .Bind(":src_table", LedgerTable)
            .Bind(":src_key", orderKey)
            .Bind(":type_id", ledgerType)
            .Bind(":val", result)
            .ExecSql();
    transaction.Commit();
    return result;
}
