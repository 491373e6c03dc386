/*
 * Writes the order lines of top_order and, if the setting asks for it, adds their weight and
 * volume to the line and its trade. Upsert first updates the line together with its copies and
 * inserts it when nothing matched; InsertNew writes many lines in one bulk load. Both ways of
 * inserting take their values from WriteLine, whose order must equal that of
 * OrderApiInsertColumns. The statements used for line after line are kept in FStatements under
 * their ids.
 */
#include "data/lines/order_api.h"

#include "data/query/bulk_insert.h"
#include "platform/helpers/local_settings.h"

#include <cmath>

namespace {

// Keys of the kept statements. Each SQL text needs its own id, since two sharing one would keep
// replacing each other in the same slot.
enum OrderApiTStatementId {
    stInsert = 1,
    stUpdate,
    stUpdateWithBase,
    stSkuWeight,
    stLineWeight,
    stTradeWeight,
};

// Split at the commas to make both placeholders and bulk columns, so it must hold no spaces. A
// column added here needs its value at the same position in WriteLine.
const QString OrderApiInsertColumns = QStringLiteral(
    "top_tid,top_xuhao,top_oid,top_status,top_title,top_short_title,top_price,top_num_iid,top_item_meal_id,top_num,"
    "top_refund_id,top_sku_id,top_sku_properties_name,top_item_meal_name,top_pic_path,top_refund_status,"
    "top_outer_iid,top_outer_sid,top_chuku_status,top_chuku_log,top_yingfu,top_shifu,top_youhui,top_part_youfei,"
    "top_check_num,top_bar_code,top_store_code,top_weight,top_volumn,top_sku_short_title,top_cid,top_brand_id,"
    "top_sn,top_collect_time");

QString OrderApiInsertSql()
{
    QStringList params;
    for (const QString &c : OrderApiInsertColumns.split(u','))
        params << u':' + c;
    return QStringLiteral("INSERT INTO top_order (%1) VALUES (%2)").arg(OrderApiInsertColumns, params.join(u','));
}

const QStringList &InsertParams()
{
    static const QStringList params = [] {
        QStringList all;
        for (const QString &c : OrderApiInsertColumns.split(u','))
            all << u':' + c;
        return all;
    }();
    return params;
}

// Finds the lines of the trade itself and of trades copied from it, which name it as their source
// and whose id begins with it and "_". Within those, the line id or a copy of it must match.
// withBase also admits the id without its "-n" suffix.
QString MakeUpdateSql(bool withBase)
{
    QString sql = QStringLiteral(
        "UPDATE top_order SET top_status = :status,top_sku_id = :sku_id,top_sku_properties_name = :sku_properties,"
        "top_refund_status = :refund_status,top_outer_iid = :outer_iid,top_outer_sid = :outer_sid,"
        "top_short_title = :short_title,top_sku_short_title = :sku_short_title,top_cid = :cid,top_brand_id = :brand_id"
        // One IN list, not an OR with it: PostgreSQL then looks each id up in the line index.
        " WHERE top_tid IN (SELECT CAST(:tid AS VARCHAR(50)) UNION SELECT s.top_tid FROM top_trade s"
        " WHERE s.top_source_tid = :tid AND s.top_tid LIKE :tid_copies ESCAPE '\\')"
        " AND (top_oid = :oid OR top_oid LIKE :oid_copies ESCAPE '\\'");
    if (withBase)
        sql += QStringLiteral(" OR top_oid = :base OR top_oid LIKE :base_copies ESCAPE '\\'");
    // Closes the bracket opened before top_oid. Without that bracket the OR parts would reach
    // lines of other trades.
    return sql + u')';
}

const QString &UpdateSql(bool withBase)
{
    static const QString plain = MakeUpdateSql(false), based = MakeUpdateSql(true);
    return withBase ? based : plain;
}

QString Copies(const QString &id)
{
    // "_" stands for any character in LIKE, so it is escaped with the id; "%" is added afterwards
    // to stay a wildcard. For "123" the pattern matches "123_1" but not "1234".
    return TSqlDialect::EscapeLike(id + u'_') + u'%';
}

double Round2(double v)
{
    return std::round(v * 100.0) / 100.0;
}

} // namespace

TOrderApi::TOrderApi(TDbConnection *connection) : TMyTableComnApi(TTableNameEnum::top_order, connection)
{
    // Read once, when the object is made; a later change of the setting does not reach it.
    if (const TLocalSettings *settings = TLocalSettings::Current())
        FUpdateWeight = settings->BoolByPath(QStringLiteral("Trade.UpdateWeightAndVolumn"), false);
}

TOrderApi::~TOrderApi() = default;

TAqApi &TOrderApi::Statement(int id, const QString &sql)
{
    // The query object is made on first use and kept. The reference points to that shared object,
    // so a later call with the same id resets the statement the caller still holds.
    auto &slot = FStatements[id];
    if (!slot)
        slot = std::make_unique<TAqApi>(Conn());
    slot->SetSql(sql);
    return *slot;
}

QString TOrderApi::SuffixBase(const QString &oid)
{
    // "100-2" gives "100". An id without a dash, one with the dash in front ("-5"), a zero
    // ("100-0") or a suffix that is no number ("100-a") gives an empty string, meaning there is no
    // base.
    const qsizetype dash = oid.lastIndexOf(u'-');
    if (dash < 1)
        return QString();
    bool ok = false;
    const int n = oid.mid(dash).toInt(&ok);
    return ok && n < 0 ? oid.left(dash) : QString();
}

namespace {

// The insert's values in column order, as TAqApi::Bind would bind them (a null text is the empty text).
class TValueList {
public:
    TValueList &Text(const QString &value)
    {
        FValues << QVariant(value.isNull() ? QStringLiteral("") : value);
        return *this;
    }
    template <typename T>
    TValueList &Int(T value)
    {
        FValues << QVariant(value);
        return *this;
    }
    TValueList &Money(const Currency &value)
    {
        FValues << TSqlDialect::CurrencyToDb(value);
        return *this;
    }
    TValueList &Time(const TDateTime &value)
    {
        FValues << TSqlDialect::DateTimeToDb(value);
        return *this;
    }
    TValueList &Null()
    {
        // A null that still carries the text type, unlike Text, which turns a null string into an
        // empty one.
        FValues << QVariant(QMetaType(QMetaType::QString));
        return *this;
    }
    const QVariantList &Values() const { return FValues; }

private:
    QVariantList FValues;
};

// Written into a list for the single-row statement, or straight into a bulk insert (TBulkInsert has
// the same value kinds).
template <class TRow>
void WriteLine(TRow &row, const TOrderLineRecord &line, const QString &sn)
{
    // The two zeros are weight and volume; AddWeight adds to them later, so they must not start as
    // NULL.
    row.Text(line.Tid).Int(line.XuHao).Text(line.Oid).Text(line.Status).Text(line.Title).Text(line.ShortTitle)
        .Money(line.Price).Text(line.NumIid).Text(line.ItemMealId).Int(line.Num).Text(line.RefundId)
        .Text(line.SkuId).Text(line.SkuPropertiesName).Text(line.ItemMealName).Text(line.PicPath)
        .Text(line.RefundStatus).Text(line.OuterIid).Text(line.OuterSid).Int(line.ChuKuStatus)
        .Text(line.ChuKuLog).Money(line.YingFu).Money(line.ShiFu).Money(line.YouHui).Money(line.PartYouFei)
        .Int(line.CheckNum).Text(line.BarCode).Text(line.StoreCode).Int(0).Int(0).Text(line.SkuShortTitle)
        .Text(line.Cid).Text(line.BrandId).Text(sn);
    // 1899-12-31 or earlier is none.
    if (line.CollectTime.Value() > 1.0)
        row.Time(line.CollectTime);
    else
        row.Null();
}

} // namespace

void TOrderApi::InsertRow(const TOrderLineRecord &line, const QString &sn)
{
    TAqApi &q = Statement(stInsert, OrderApiInsertSql());
    TValueList row;
    WriteLine(row, line, sn);
    const QVariantList &values = row.Values();
    const QStringList &params = InsertParams();
    // Values and placeholders are paired by position alone.
    for (int i = 0; i < values.size(); ++i)
        q.Bind(params[i], values[i]);
    q.ExecSql();
    // Must follow the insert, as AddWeight updates the line just written.
    if (FUpdateWeight)
        AddWeight(line);
}

void TOrderApi::InsertNew(const std::vector<TOrderLineRecord> &lines, bool callerUndoes)
{
    // A single line goes through the kept statement, where callerUndoes plays no part. As in the
    // bulk way, the serial number is left empty.
    if (lines.size() == 1) {
        InsertRow(lines.front(), QString());
        return;
    }
    if (lines.empty())
        return;
    // COPY on PostgreSQL: one exchange for all lines instead of one per line.
    TBulkInsert bulk(Conn(), QStringLiteral("top_order"), OrderApiInsertColumns.split(u','),
                     callerUndoes ? TBulkInsert::tuCaller : TBulkInsert::tuStatement);
    const QString noSn;
    for (const TOrderLineRecord &line : lines) {
        WriteLine(bulk, line, noSn);
        bulk.EndRow();
    }
    // The rows have to be written before AddWeight looks for them.
    bulk.Finish();
    if (FUpdateWeight)
        for (const TOrderLineRecord &line : lines)
            AddWeight(line);
}

// Adds instead of setting, so it may run once per inserted line; a second run would count the line
// twice.
void TOrderApi::AddWeight(const TOrderLineRecord &line)
{
    TAqApi &sku = Statement(stSkuWeight, QStringLiteral("SELECT top_item_weight,top_item_size FROM top_item_sku"
                                                        " WHERE top_outer_iid = :outer_iid AND top_outer_sid = :outer_sid"));
    sku.Bind(":outer_iid", line.OuterIid).Bind(":outer_sid", line.OuterSid).Open();
    if (sku.Eof())
        return;  // an unknown SKU adds nothing
    // With three rows this moves on twice and stops at the third.
    for (int i = 1; i < sku.RecordCount(); ++i)
        sku.Next();  // several rows: the last one read counts
    // Rounded after multiplying: 0.125 for 3 pieces is 0.375 and becomes 0.38. The line and the
    // trade get this same rounded figure.
    const Currency weight = Currency::FromDouble(Round2(sku.Data().Field(0).AsFloat() * line.Num));
    const Currency volume = Currency::FromDouble(Round2(sku.Data().Field(1).AsFloat() * line.Num));
    Statement(stLineWeight, QStringLiteral("UPDATE top_order SET top_weight = top_weight + :weight,top_volumn = top_volumn + :volume"
                                           " WHERE top_tid = :tid AND top_oid = :oid"))
        .Bind(":weight", weight)
        .Bind(":volume", volume)
        .Bind(":tid", line.Tid)
        .Bind(":oid", line.Oid)
        .ExecSql();
    Statement(stTradeWeight, QStringLiteral("UPDATE top_trade SET top_weight = top_weight + :weight,top_volumn = top_volumn + :volume"
                                            " WHERE top_tid = :tid"))
        .Bind(":weight", weight)
        .Bind(":volume", volume)
        .Bind(":tid", line.Tid)
        .ExecSql();
}

void TOrderApi::Insert(const TOrderLineRecord &line)
{
    // The one way in that stores the line's own serial number.
    InsertRow(line, line.Sn);
}

void TOrderApi::Upsert(const TOrderLineRecord &line, bool isInsert)
{
    const QString base = SuffixBase(line.Oid);
    // Two slots, because the statement with the base has two more placeholders.
    TAqApi &q = base.isEmpty() ? Statement(stUpdate, UpdateSql(false)) : Statement(stUpdateWithBase, UpdateSql(true));
    q.Bind(":status", line.Status)
        .Bind(":sku_id", line.SkuId)
        .Bind(":sku_properties", line.SkuPropertiesName)
        .Bind(":refund_status", line.RefundStatus)
        .Bind(":outer_iid", line.OuterIid)
        .Bind(":outer_sid", line.OuterSid)
        .Bind(":short_title", line.ShortTitle)
        .Bind(":sku_short_title", line.SkuShortTitle)
        .Bind(":cid", line.Cid)
        .Bind(":brand_id", line.BrandId)
        .Bind(":tid", line.Tid)
        .Bind(":tid_copies", Copies(line.Tid))
        .Bind(":oid", line.Oid)
        .Bind(":oid_copies", Copies(line.Oid));
    if (!base.isEmpty())
        q.Bind(":base", base).Bind(":base_copies", Copies(base));
    // The insert depends on no row having matched, copies and base included: if only "100" exists,
    // "100-2" updates it and adds no line. The update leaves price, quantity and weight alone.
    if (q.ExecSql() == 0 && isInsert)
        InsertRow(line, QString());
}

void TOrderApi::DeleteTidByTid(const QString &tid)
{
    TAqApi q(Conn());
    // Matches the exact id, so the lines of copied trades stay, and the trade's weight is not
    // reduced.
    q.SetSql(QStringLiteral("DELETE FROM top_order WHERE top_tid = :tid")).Bind(":tid", tid).ExecSql();
}
