/*
 * Books stock into and out of the seller's catalogue and keeps each SKU's quantity, last price and
 * average price in step with the log rows. A posting looks up the SKU and its item, copies their
 * texts into a record, then inserts the record and updates top_item_sku in one transaction. The
 * averages are summed from the log tables, so the insert must come before the average is read.
 * Taking a record back deletes its row first for the same reason. Unknown codes come back as JSON
 * refusals, while a malformed quantity raises an exception.
 */
#include "data/stock/jin_xiao_cun_api.h"

#include "data/client_dm.h"
#include "data/items/item_api.h"
#include "data/items/item_sku_api.h"
#include "platform/model/shop_exception.h"
#include "runtime/log.h"

#include <QDate>
#include <QUuid>

#include <vector>

namespace {

// Shared by the average queries and the stock updates, so both address the same SKU; every
// statement it is appended to must bind :iid and :sid. The leading blank lets it follow a table
// name or a SET list, and more conditions can be added with AND.
const QString JinXiaoCunApiSkuCondition = QStringLiteral(" WHERE top_outer_iid = :iid AND top_outer_sid = :sid");

QString JinXiaoCunApiToday() { return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")); }

// A stock quantity; anything but a whole number raises code -2.
qint64 WholeNumber(const QString &text)
{
    qint64 value = 0;
    // The lambda parses and judges in one go: " 12 " gives 12 and "-3" gives -3, while "1.5",
    // "abc" and an empty text set valid to false.
    ValidateValue(QStringLiteral("整数"), text, [&](const QString &v, bool &valid) { value = v.trimmed().toLongLong(&valid); });
    return value;
}

// Used for typed prices and for averages that come back as text, so blanks around either do not
// matter.
Currency Money(const QString &text) { return TItemSkuApi::Number(text.trimmed()); }

QString DoResult(bool status, const QString &log)
{
    TJson result = TJson::Object();
    result.Add(QStringLiteral("DoStatus"), status);
    result.Add(QStringLiteral("DoLog"), log);
    return result.ToString();
}

// Folds empty text, text that does not parse and JSON that is no object into one null value, so
// that callers need a single IsNull test for "not found".
TJson ParseObject(const QString &text)
{
    TJson json;
    if (text.isEmpty() || !json.TryParse(text.toUtf8()) || !json.IsObject())
        return TJson();
    return json;
}

// The sums of a SKU's log rows, read through the index that covers them.
struct TSums {
    // Kept as QVariant because SUM over no rows gives NULL, which the callers must tell from a
    // real sum of 0.
    QVariant Payment, Num;
};
// The query must select the payment sum first and the quantity sum second, as the fields are read
// by position. No Eof test is needed: an aggregate without GROUP BY returns exactly one row.
TSums SumsOf(TDbConnection &db, const QString &sql, const QString &outerIid, const QString &outerSid)
{
    TAqApi q(db);
    q.SetSql(sql).Bind(":iid", outerIid).Bind(":sid", outerSid).Open();
    return {q.Data().Field(0).Value(), q.Data().Field(1).Value()};
}

// The seller, buyer and receiver of an order, empty when the order is not stored.
struct TOrderNames {
    QString SellerNick, BuyerNick, ReceiverName;
};
TOrderNames OrderNames(TDbConnection &db, const QString &tid)
{
    TAqApi q(db);
    q.SetSql(QStringLiteral("SELECT top_seller_nick,top_buyer_nick,top_plain_recv_name FROM top_trade WHERE top_tid = :tid"))
        .Bind(":tid", tid)
        .Open();
    // A missing order does not stop the stock-out; it is logged and the row is booked with blank
    // names.
    if (q.Eof()) {
        TLog::Debug(QStringLiteral("JinXiaoCun"), QStringLiteral("出库订单 %1 的信息获取失败，没有返回有效的内容。").arg(tid));
        return {};
    }
    return {q.Data().Field(0).AsString(), q.Data().Field(1).AsString(), q.Data().Field(2).AsString()};
}

// The codes and the catalogue's texts of the SKU booked.
void FillFromCatalogue(TItemLogRecord &log, const QString &outerIid, const QString &outerSid, const TJson &item,
                       const TJson &sku, const QString &adminMemo)
{
    log.Title = item["top_title"].AsString();
    log.ShortTitle = item["top_short_title"].AsString();
    log.ItemKind = item["top_item_kind"].AsString();
    log.ItemSubKind = item["top_item_sub_kind"].AsString();
    // The codes are the caller's own, not read back from the JSON, so the log row holds exactly
    // the codes that the stock update and the averages search by.
    log.OuterIid = outerIid;
    log.OuterSid = outerSid;
    log.PropertiesName = sku["top_properties_name"].AsString();
    log.LocationCode = sku["top_location_code"].AsString();
    log.SupplyCompany = sku["top_supply_company"].AsString();
    log.ItemHouse = sku["top_item_house"].AsString();
    log.BarCode = sku["top_bar_code"].AsString();
    log.AdminMemo = adminMemo;
    // "操作人" of the statistics window.
    log.DoUser = TableApiSession::CurrentUserId();
}

// Covers the parameters both INSERT statements share. Each statement must contain all of these
// names, and the caller binds its own columns before ExecSql.
void BindCommon(TAqApi &q, const TItemLogRecord &log)
{
    q.Bind(":title", log.Title)
        .Bind(":short_title", log.ShortTitle)
        .Bind(":iid", log.OuterIid)
        .Bind(":sid", log.OuterSid)
        .Bind(":props", log.PropertiesName)
        .Bind(":kind", log.ItemKind)
        .Bind(":sub_kind", log.ItemSubKind)
        .Bind(":location", log.LocationCode)
        .Bind(":supply_company", log.SupplyCompany)
        .Bind(":house", log.ItemHouse)
        .Bind(":bar_code", log.BarCode)
        .Bind(":do_user", log.DoUser)
        .Bind(":memo", log.AdminMemo);
}

QString RowKey(const TItemOutlogRecord &log)
{
    // A key set by the caller wins over anything derived from the row.
    if (!log.LineKey.isEmpty())
        return log.LineKey;
    // Either number alone is enough to treat the row as an order line; the missing one simply
    // stays empty within the key.
    if (!log.Tid.isEmpty() || !log.Oid.isEmpty())
        return TItemOutlogApi::LineKey(log.Tid, log.Oid, log.OuterIid, log.OuterSid);
    // A random key lets the same SKU be booked out by hand any number of times, where a shared
    // empty key would clash in the unique index.
    return u'#' + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The quantity stays text because it is echoed in the result entry as well as parsed for the
// booking.
struct TChuKuLine {
    QString Iid, Sid, Num;
};

} // namespace

TItemInlogApi::TItemInlogApi(TDbConnection *connection) : TMyTableComnApi(TTableNameEnum::top_item_inlog, connection) {}

// Writes the log row only. Stock and prices are moved by the caller, which has to run both in one
// transaction.
void TItemInlogApi::Insert(const TItemInlogRecord &log)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral(
        "INSERT INTO top_item_inlog (top_title,top_short_title,top_outer_iid,top_outer_sid,top_properties_name,"
        "top_in_date,top_in_num,top_in_price,top_item_kind,top_item_sub_kind,top_location_code,top_supply_company,"
        "top_item_house,top_bar_code,top_do_user,top_admin_memo,top_in_payment) VALUES (:title,:short_title,:iid,:sid,"
        ":props,:date,:num,:price,:kind,:sub_kind,:location,:supply_company,:house,:bar_code,:do_user,:memo,:payment)"));
    BindCommon(q, log);
    q.Bind(":date", log.InDate).Bind(":num", log.InNum).Bind(":price", log.InPrice).Bind(":payment", log.InPayment).ExecSql();
}

// The average is weighted by quantity: 10 pieces for 50 and 30 pieces for 210 give 260 / 40 = 6.5,
// not the mean of the unit prices 5 and 7.
QString TItemInlogApi::GetAvgInPriceByOuterIidSid(const QString &outerIid, const QString &outerSid)
{
    const TSums sums = SumsOf(Conn(),
                              QStringLiteral("SELECT SUM(top_in_payment) AS InPaymentSum,SUM(top_in_num) AS InNumSum "
                                             "FROM top_item_inlog")
                                  + JinXiaoCunApiSkuCondition,
                              outerIid, outerSid);
    if (sums.Payment.isNull() || sums.Num.isNull())
        return QStringLiteral("0");
    const Currency num = TSqlDialect::CurrencyFromDb(sums.Num);
    // Guards the division against zero, and a negative quantity sum gives "0" as well.
    if (num <= Currency())
        return QStringLiteral("0");
    return (TSqlDialect::CurrencyFromDb(sums.Payment) / num).ToString();
}

TItemOutlogApi::TItemOutlogApi(TDbConnection *connection) : TMyTableComnApi(TTableNameEnum::top_item_outlog, connection)
{
}

// Like the stock-in counterpart, it leaves the SKU's stock and prices to the caller.
void TItemOutlogApi::Insert(const TItemOutlogRecord &log)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral(
        "INSERT INTO top_item_outlog (top_title,top_short_title,top_outer_iid,top_outer_sid,top_properties_name,"
        "top_out_date,top_out_num,top_out_price,top_avg_inprice,top_pure_profit,top_item_kind,top_item_sub_kind,"
        "top_location_code,top_supply_company,top_item_house,top_bar_code,top_seller_nick,top_tid,top_oid,"
        "top_buyer_nick,top_receiver_name,top_do_user,top_admin_memo,top_out_payment,top_bundle_part,top_line_key) VALUES "
        "(:title,:short_title,:iid,:sid,:props,:date,:num,:price,:avg_in,:profit,:kind,:sub_kind,:location,"
        ":supply_company,:house,:bar_code,:seller_nick,:tid,:oid,:buyer_nick,:receiver,:do_user,:memo,:payment,"
        ":bundle_part,:line_key)"));
    BindCommon(q, log);
    q.Bind(":date", log.OutDate)
        .Bind(":num", log.OutNum)
        .Bind(":price", log.OutPrice)
        .Bind(":avg_in", log.AvgInPrice)
        .Bind(":profit", log.PureProfit)
        .Bind(":seller_nick", log.SellerNick)
        .Bind(":tid", log.Tid)
        .Bind(":oid", log.Oid)
        .Bind(":buyer_nick", log.BuyerNick)
        .Bind(":receiver", log.ReceiverName)
        .Bind(":payment", log.OutPayment)
        .Bind(":bundle_part", log.BundlePart ? 1 : 0)
        .Bind(":line_key", RowKey(log))
        .ExecSql();
}

// All four values must match, since one order line may book several SKUs: a bundle and each of its
// components are tested separately.
bool TItemOutlogApi::CheckTidOidOuterIidSidExist(const QString &tid, const QString &oid, const QString &outerIid,
                                                 const QString &outerSid)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_item_outlog_id FROM top_item_outlog WHERE top_tid = :tid AND top_oid = :oid "
                            "AND top_outer_iid = :iid AND top_outer_sid = :sid")
                 + Conn().Dialect().Limit(1))
        .Bind(":tid", tid)
        .Bind(":oid", oid)
        .Bind(":iid", outerIid)
        .Bind(":sid", outerSid)
        .Open();
    return !q.Eof();
}

QString TItemOutlogApi::ComponentMark()
{
    return QStringLiteral("【组合】");
}

// Bundle "B1" with SKU "S1" and memo "rush" gives "【组合】B1/S1 rush"; without a memo there is no
// trailing blank.
QString TItemOutlogApi::ComponentMemo(const QString &bundleIid, const QString &bundleSid, const QString &adminMemo)
{
    return ComponentMark() + bundleIid + u'/' + bundleSid + (adminMemo.isEmpty() ? QString() : u' ' + adminMemo);
}

// The order of the parts and the separator are stored data. If either changed, new keys would no
// longer match those already in top_line_key and the unique index would miss a line booked
// earlier.
QString TItemOutlogApi::LineKey(const QString &tid, const QString &oid, const QString &outerIid, const QString &outerSid)
{
    // A separator no code or order number holds, so that two lines never share a key.
    const QChar us(0x1F);
    // Without the separator, tid "1" with oid "23" and tid "12" with oid "3" would both begin with
    // "123".
    return tid + us + oid + us + outerIid + us + outerSid;
}

QString TItemOutlogApi::LineLockKey(const QString &tid, const QString &oid, const QString &outerIid, const QString &outerSid)
{
    // The table name in front keeps this lock apart from one built for another purpose from the
    // same codes.
    return QStringLiteral("top_item_outlog|") + LineKey(tid, oid, outerIid, outerSid);
}

// The row with id 57 gets "#57". Rows that have a key are not touched, so running it again changes
// nothing, and 20 characters hold any 64-bit id with its sign.
QString TItemOutlogApi::KeyUnkeyedRowsSql()
{
    return QStringLiteral("UPDATE top_item_outlog SET top_line_key = '#' || CAST(top_item_outlog_id AS varchar(20)) "
                          "WHERE top_line_key = ''");
}

QString TItemOutlogApi::GetAvgOutPriceByOuterIidSid(const QString &outerIid, const QString &outerSid)
{
    // A payment beyond the limit adds 0 to the payment sum, while its quantity still counts in the
    // divisor. Rows of bundle components are left out of both sums.
    const TSums sums = SumsOf(Conn(),
                              QStringLiteral("SELECT SUM(CASE WHEN ABS(top_out_payment)>2147483647 THEN 0 ELSE "
                                             "top_out_payment END) AS OutPaymentSum,SUM(top_out_num) AS OutNumSum "
                                             "FROM top_item_outlog")
                                  + JinXiaoCunApiSkuCondition + QStringLiteral(" AND top_bundle_part = 0"),
                              outerIid, outerSid);
    if (sums.Payment.isNull() || sums.Num.isNull())
        return QStringLiteral("0");
    const Currency payment = TSqlDialect::CurrencyFromDb(sums.Payment), num = TSqlDialect::CurrencyFromDb(sums.Num);
    // Only a zero on either side gives "0"; unlike the purchase average, negative sums are
    // divided, so -20 over -2 gives 10.
    if (payment.IsZero() || num.IsZero())
        return QStringLiteral("0");
    return (payment / num).ToString();
}

TJinXiaoCunApi::TJinXiaoCunApi(TDbConnection *connection) : FConnection(connection) {}

TDbConnection &TJinXiaoCunApi::Conn() const
{
    // Resolved on each call, so an object built without a connection uses the main one current at
    // that moment. A connection passed in is not deleted here and must outlive the object.
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

TJson TJinXiaoCunApi::GetFanZiSo(const QString &outerIid, const QString &outerSid, const QString &outNum, bool doStatus,
                                 const QString &doLog)
{
    TJson entry = TJson::Object();
    entry.Add(QStringLiteral("top_outer_iid"), outerIid);
    entry.Add(QStringLiteral("top_outer_sid"), outerSid);
    entry.Add(QStringLiteral("top_out_num"), outNum);
    entry.Add(QStringLiteral("top_do_status"), doStatus);
    entry.Add(QStringLiteral("top_do_log"), doLog);
    return entry;
}

// Lookups and number parsing come before the transaction, so a refusal or a malformed number
// leaves the database untouched.
QString TJinXiaoCunApi::RuKuByOuterIidSid(const QString &outerIid, const QString &outerSid, const QString &inNum,
                                          const QString &inPrice, const QString &adminMemo)
{
    TItemSkuApi skus(FConnection);
    const TJson sku = ParseObject(skus.GetJsonByOuterIidSid(outerIid, outerSid));
    if (sku.IsNull())
        return DoResult(false, QStringLiteral("入库失败,商家编码、二级商家编码的组合不存在,请核查"));
    const TJson item = ParseObject(TItemApi(FConnection).GetJsonByOuterIid(outerIid));
    if (item.IsNull())
        return DoResult(false, QStringLiteral("入库失败,商家编码不存在,请核查"));

    TItemInlogRecord log;
    log.InPrice = Money(inPrice);
    log.InNum = WholeNumber(inNum);
    // The purchase average sums this amount and not the unit price: 10 pieces at 2.5 are stored as
    // 25.
    log.InPayment = log.InPrice * log.InNum;
    FillFromCatalogue(log, outerIid, outerSid, item, sku, adminMemo);
    log.InDate = JinXiaoCunApiToday();

    // The log row and the stock it moves go together: a row without its stock change would be counted in
    // the averages of a stock that never moved. The SKU's row is taken first, so that two PCs booking one
    // SKU at once work out its average one after the other, each over the other's record.
    TDbConnection &db = Conn();
    TDbTransaction::Run(db, [&] {
        TAqApi q(db);
        // The stock is raised inside the statement, not from a value read earlier, so a booking
        // made in between is not overwritten.
        q.SetSql(QStringLiteral("UPDATE top_item_sku SET top_real_num = (top_real_num + :num),top_last_inprice = :price")
                 + JinXiaoCunApiSkuCondition)
            .Bind(":num", log.InNum)
            .Bind(":price", log.InPrice)
            .Bind(":iid", outerIid)
            .Bind(":sid", outerSid)
            .ExecSql();
        // Built on the same connection, so that the insert and the average query belong to this
        // transaction.
        TItemInlogApi inlog(&db);
        inlog.Insert(log);
        // Read after the insert, so the new row counts: 10 pieces for 50 in the log plus 10 more
        // at 7 give 120 / 20 = 6.
        const Currency avg = Money(inlog.GetAvgInPriceByOuterIidSid(outerIid, outerSid));
        q.SetSql(QStringLiteral("UPDATE top_item_sku SET top_avg_inprice = :avg") + JinXiaoCunApiSkuCondition)
            .Bind(":avg", avg)
            .Bind(":iid", outerIid)
            .Bind(":sid", outerSid)
            .ExecSql();
    });
    return DoResult(true, QStringLiteral("入库成功"));
}

// Turns the request into lines, components first and the requested SKU last, and books each line
// in a transaction of its own. One line can therefore be refused while the others are booked, and
// the caller has to look at each entry of the array.
QString TJinXiaoCunApi::ChuKuByOuterIidSid(TChuKuType chuKuType, const QString &tid, const QString &oid,
                                           const QString &yiJiBianMa, const QString &erJiBianMa,
                                           const QString &chuKuNum, const QString &duoYongJiage,
                                           const QString &adminMemo)
{
    TJson results = TJson::Array();
    if (yiJiBianMa.isEmpty()) {
        results.Add(GetFanZiSo(yiJiBianMa, erJiBianMa, chuKuNum, false, QStringLiteral("出库失败,一级商家编码为空")));
        return results.ToString();
    }
    // Resolved once and handed to every helper, so that they all work inside the transactions
    // opened below.
    TDbConnection &db = Conn();
    TItemSkuApi skus(&db);
    // Taken once, so that all rows of one call carry the same date even if midnight passes
    // meanwhile.
    const QString date = JinXiaoCunApiToday();
    const TOrderNames names = chuKuType == TChuKuType::ZiDong ? OrderNames(db, tid) : TOrderNames{};

    std::vector<TChuKuLine> lines;
    const QString zuHe = skus.GetZuHeJsonByOutIidSid(yiJiBianMa, erJiBianMa);
    TJson components;
    // Empty text, unreadable JSON or anything but an array means the SKU is booked as a plain one,
    // with a single line.
    if (!zuHe.trimmed().isEmpty() && components.TryParse(zuHe.toUtf8()) && components.IsArray()) {
        // Parsed before the loop, so a malformed bundle quantity raises before any component is
        // booked.
        const qint64 factor = WholeNumber(chuKuNum);
        for (int i = 0; i < components.Count(); ++i) {
            const TJson &c = components[i];
            // A component needed twice per bundle, with 3 bundles going out, gives a line of 2 * 3
            // = 6.
            lines.push_back(TChuKuLine{c["top_outer_iid"].AsString(), c["top_outer_sid"].AsString(),
                          QString::number(WholeNumber(c["top_out_num"].AsString()) * factor)});
        }
    }
    // Added for bundles and plain SKUs alike, with the quantity text as given; it is parsed when
    // the line is booked.
    lines.push_back(TChuKuLine{yiJiBianMa, erJiBianMa, chuKuNum});

    TItemApi items(&db);
    TItemOutlogApi outlog(&db);
    // Only an order line can have been booked before: stock-outs by hand carry no tid and oid, and each of
    // them is a move of its own.
    const bool fromOrderLine = !tid.isEmpty() || !oid.isEmpty();
    const QString lock = db.Dialect().TransactionLockSql();
    for (const TChuKuLine &line : lines) {
        // A line counts as a component when its codes differ from the requested ones in either
        // part.
        const bool component = line.Iid != yiJiBianMa || line.Sid != erJiBianMa;
        // Declared outside the lambda, which fills it on every path. A return inside the lambda
        // ends this line only, and the loop goes on with the next.
        TJson entry;
        // The "already booked" test, the log row and the stock it moves are one step for every PC: two
        // PCs posting the same line at once book it once (the line's lock on PostgreSQL, the write
        // transaction on SQLite).
        TDbTransaction::Run(db, [&] {
            // The lock must be held before the test below; otherwise two PCs could both find no
            // row and both go on to book. It covers one SKU of the order line, so other SKUs are
            // not held up.
            if (fromOrderLine && !lock.isEmpty())
                TAqApi(db).SetSql(lock).Bind(":lock_key", TItemOutlogApi::LineLockKey(tid, oid, line.Iid, line.Sid)).Open();
            // Reported as success with the stock left alone, so posting an order again books just
            // the lines that were refused or not reached before.
            if (fromOrderLine && outlog.CheckTidOidOuterIidSidExist(tid, oid, line.Iid, line.Sid)) {
                entry = GetFanZiSo(line.Iid, line.Sid, line.Num, true, QStringLiteral("出库成功,已出"));
                return;
            }
            const TJson item = ParseObject(items.GetJsonByOuterIid(line.Iid));
            if (item.IsNull()) {
                entry = GetFanZiSo(line.Iid, line.Sid, line.Num, false, QStringLiteral("出库失败,一级商家编码不存在"));
                return;
            }
            const TJson sku = ParseObject(skus.GetJsonByOuterIidSid(line.Iid, line.Sid));
            if (sku.IsNull()) {
                entry = GetFanZiSo(line.Iid, line.Sid, line.Num, false, QStringLiteral("出库失败,一级、二级商家编码不存在"));
                return;
            }
            TItemOutlogRecord log;
            // The cost is frozen into the row as it stands now; later stock-ins change the SKU's
            // average but not the profit stored here.
            log.AvgInPrice = Money(sku["top_avg_inprice"].AsString(QStringLiteral("0")));
            const Currency lastOut = Money(sku["top_last_outprice"].AsString(QStringLiteral("0")));
            const qint64 q = WholeNumber(line.Num);
            const Currency price = Money(duoYongJiage);
            const Currency &a = log.AvgInPrice;
            QString memo = adminMemo;
            if (component) {
                // The money of a bundle is booked once, on the bundle's own row; its components carry the
                // last price for reference and their cost as a loss, so the rows of one bundle add up to
                // what was paid less what its goods cost. They stay out of the component's average
                // stock-out price, having no price of their own.
                log.OutPrice = lastOut;
                log.OutPayment = Currency();
                // With an average cost of 4 and 6 pieces the row shows -24. If the bundle's own
                // row shows a profit of 100, the two add up to 76.
                log.PureProfit = Currency() - a * q;
                memo = TItemOutlogApi::ComponentMemo(yiJiBianMa, erJiBianMa, adminMemo);
                log.BundlePart = true;
            } else if (chuKuType == TChuKuType::ZiDong) {
                // Here the price is the amount paid for the whole line: 100 for 4 pieces costing
                // 15 each gives a profit of 100 - 60 = 40 and a unit price of 25.
                log.OutPayment = price;
                log.PureProfit = price - a * q;
                // A line of quantity 0 has no unit price.
                log.OutPrice = q == 0 ? Currency() : price / q;
            } else {
                // By hand the price is per piece: 25 for 4 pieces costing 15 each gives a payment
                // of 100 and a profit of (25 - 15) * 4 = 40.
                log.OutPayment = price * q;
                log.PureProfit = (price - a) * q;
                log.OutPrice = price;
            }
            log.OutNum = q;
            // Takes memo and not adminMemo, so that a component's row keeps the bundle mark.
            FillFromCatalogue(log, line.Iid, line.Sid, item, sku, memo);
            log.OutDate = date;
            log.SellerNick = names.SellerNick;
            log.BuyerNick = names.BuyerNick;
            log.ReceiverName = names.ReceiverName;
            log.Tid = tid;
            log.Oid = oid;
            // Must precede the average query below, which has to count this row.
            outlog.Insert(log);
            TAqApi u(db);
            // A component's row moves its stock only: its price stays the one of its own sales.
            u.SetSql(QStringLiteral("UPDATE top_item_sku SET top_real_num = (top_real_num - :num)")
                     + (component ? QString() : QStringLiteral(",top_last_outprice = :price,top_avg_outprice = :avg"))
                     + JinXiaoCunApiSkuCondition)
                .Bind(":num", q)
                .Bind(":iid", line.Iid)
                .Bind(":sid", line.Sid);
            // These two parameters exist in the statement only for a line that is no component, so
            // this condition has to match the one that built the text.
            if (!component)
                u.Bind(":price", log.OutPrice).Bind(":avg", Money(outlog.GetAvgOutPriceByOuterIidSid(line.Iid, line.Sid)));
            u.ExecSql();
            entry = GetFanZiSo(line.Iid, line.Sid, line.Num, true, QStringLiteral("出库成功"));
        });
        // Added after the transaction has ended, so a line whose booking raised an exception is
        // never reported as booked.
        results.Add(entry);
    }
    return results.ToString();
}

namespace {

struct TLogRecordKey {
    QString OuterIid, OuterSid, Num;
};

// The SKU and quantity of a log record, read inside the transaction that deletes it.
bool ReadLogRecord(TDbConnection &db, const QString &table, const QString &numColumn, qint64 id, TLogRecordKey &key)
{
    // It deletes the row as well as reading it, because the average the callers work out next must
    // no longer count it. False means that nothing was found and nothing deleted.
    TAqApi q(db);
    // Table and column names cannot be bound, so they are put into the text; both callers pass
    // fixed literals. The id column follows from the table name, as in top_item_inlog_id.
    q.SetSql(QStringLiteral("SELECT top_outer_iid,top_outer_sid,%1 FROM %2 WHERE %2_id = :id").arg(numColumn, table)).Bind(":id", id).Open();
    if (q.Eof())
        return false;
    // Copied out before the same query object is reused for the DELETE.
    key = {q.Data().Field(0).AsString(), q.Data().Field(1).AsString(), QString::number(q.Data().Field(2).AsInt64())};
    q.SetSql(QStringLiteral("DELETE FROM %1 WHERE %1_id = :id").arg(table)).Bind(":id", id).ExecSql();
    return true;
}

} // namespace

bool TItemInlogApi::DeleteRuKuJiLu(qint64 id)
{
    TDbConnection &db = Conn();
    bool found = false;
    TDbTransaction::Run(db, [&] {
        TLogRecordKey key;
        found = ReadLogRecord(db, QStringLiteral("top_item_inlog"), QStringLiteral("top_in_num"), id, key);
        if (!found)
            return;
        // The average argument is worked out after the deletion. With rows of 10 for 50 and 10 for
        // 70, taking back the second leaves 50 / 10 = 5.
        TItemSkuApi(&db).MarkAvgInPriceRealNumByDelRuKuJiLu(key.OuterIid, key.OuterSid,
                                                             TItemInlogApi(&db).GetAvgInPriceByOuterIidSid(key.OuterIid, key.OuterSid),
                                                             key.Num);
    });
    return found;
}

// Takes back exactly one row. A bundle and its components are separate records, so deleting the
// bundle's row leaves the components' rows and their stock as they are.
bool TItemOutlogApi::DeleteChuKuJiLu(qint64 id)
{
    TDbConnection &db = Conn();
    bool found = false;
    TDbTransaction::Run(db, [&] {
        TLogRecordKey key;
        found = ReadLogRecord(db, QStringLiteral("top_item_outlog"), QStringLiteral("top_out_num"), id, key);
        if (!found)
            return;
        // Deleting a component's row returns its quantity to stock but leaves the average's sums
        // unchanged, as such rows never counted in them.
        TItemSkuApi(&db).MarkAvgOutPriceRealNumByDelChuKuJiLu(key.OuterIid, key.OuterSid,
                                                              TItemOutlogApi(&db).GetAvgOutPriceByOuterIidSid(key.OuterIid, key.OuterSid),
                                                              key.Num);
    });
    return found;
}
