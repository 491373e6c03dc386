/*
 * Builds and runs the SQL that writes order lines to top_order and, when the weight option is on,
 * adds their weight and volume to the line and to its trade. Each insert goes through InsertRow,
 * which hands over to AddWeight; Upsert tries an update first and reaches InsertRow only when that
 * update hit no row and the caller allows an insert. The statements, apart from the delete, are
 * kept by id in FStatements and reused from line to line. With the option on, the trade row has to
 * be stored before its lines, because the weight is added to it by an UPDATE.
 */
#include "data/order_api.h"

#include "platform/local_settings.h"

#include <cmath>

namespace {

// Keys of the FStatements cache. An id belongs to one SQL text, so the two forms of the update
// have an id each; sharing one would swap the text of a cached statement back and forth.
enum TStatementId {
    stInsert = 1,
    stUpdate,
    stUpdateWithBase,
    stSkuWeight,
    stLineWeight,
    stTradeWeight,
};

// Both halves of the INSERT come from this list. It is split at bare commas without trimming, so
// it must hold no spaces, and a column added here also needs a Bind of ":" plus its name in
// InsertRow.
const QString InsertColumns = QStringLiteral(
    "top_tid,top_xuhao,top_oid,top_status,top_title,top_short_title,top_price,top_num_iid,top_item_meal_id,top_num,"
    "top_refund_id,top_sku_id,top_sku_properties_name,top_item_meal_name,top_pic_path,top_refund_status,"
    "top_outer_iid,top_outer_sid,top_chuku_status,top_chuku_log,top_yingfu,top_shifu,top_youhui,top_part_youfei,"
    "top_check_num,top_bar_code,top_store_code,top_weight,top_volumn,top_sku_short_title,top_cid,top_brand_id,"
    "top_sn,top_collect_time");

QString InsertSql()
{
    QStringList params;
    for (const QString &c : InsertColumns.split(u','))
        params << u':' + c;
    return QStringLiteral("INSERT INTO top_order (%1) VALUES (%2)").arg(InsertColumns, params.join(u','));
}

// The line itself and its copies in the trades split off it ("<tid>_<n>", which keep the trade's source
// id); the line id and its copies "<oid>_<n>"; with a base line id B (see SuffixBase) also B and B's copies.
QString UpdateSql(bool withBase)
{
    // Only these columns follow the marketplace. Quantity, prices, group number and weight keep
    // what the insert wrote, so an update never adds weight a second time.
    QString sql = QStringLiteral(
        "UPDATE top_order SET top_status = :status,top_sku_id = :sku_id,top_sku_properties_name = :sku_properties,"
        "top_refund_status = :refund_status,top_outer_iid = :outer_iid,top_outer_sid = :outer_sid,"
        "top_short_title = :short_title,top_sku_short_title = :sku_short_title,top_cid = :cid,top_brand_id = :brand_id"
        // One IN list, not an OR with it: PostgreSQL then looks each id up in the line index.
        " WHERE top_tid IN (SELECT CAST(:tid AS VARCHAR(50)) UNION SELECT s.top_tid FROM top_trade s"
        " WHERE s.top_source_tid = :tid AND s.top_tid LIKE :tid_copies ESCAPE '\\')"
        " AND (top_oid = :oid OR top_oid LIKE :oid_copies ESCAPE '\\'");
    // Goes inside the parenthesis still open from the id test. Outside it, the OR would reach
    // lines of other trades.
    if (withBase)
        sql += QStringLiteral(" OR top_oid = :base OR top_oid LIKE :base_copies ESCAPE '\\'");
    return sql + u')';
}

QString Copies(const QString &id)
{
    // The appended underscore is escaped along with the id, since a bare one is a LIKE wildcard:
    // the pattern for 12 must match 12_1 but not 123.
    return TSqlDialect::EscapeLike(id + u'_') + u'%';
}

QVariant CollectTime(const TDateTime &t)
{
    // A time that counts as none is stored as a typed NULL, not as a date at the start of the
    // calendar.
    return t.Value() > 1.0 ? TSqlDialect::DateTimeToDb(t) : QVariant(QMetaType(QMetaType::QString));
}

double Round2(double v)
{
    // Halves go away from zero: 0.125 becomes 12.5, then 13, then 0.13.
    return std::round(v * 100.0) / 100.0;
}

} // namespace

TOrderApi::TOrderApi(TDbConnection *connection) : TMyTableComnApi(TTableNameEnum::top_order, connection)
{
    // Without loaded settings the member's default, false, stands and inserted lines keep weight
    // and volume zero.
    if (const TLocalSettings *settings = TLocalSettings::Current())
        FUpdateWeight = settings->BoolByPath(QStringLiteral("Trade.UpdateWeightAndVolumn"), false);
}

TOrderApi::~TOrderApi() = default;

TAqApi &TOrderApi::Statement(int id, const QString &sql)
{
    // A first use leaves an empty slot, filled below. Slots are not removed while the object
    // lives, so the returned reference stays valid, but the next call with the same id hands out
    // the same query and its bindings.
    auto &slot = FStatements[id];
    if (!slot)
        slot = std::make_unique<TAqApi>(Conn());
    slot->SetSql(sql);
    return *slot;
}

QString TOrderApi::SuffixBase(const QString &oid)
{
    // The cut keeps the dash with the digits, so "77-2" is read as the number -2 and gives "77".
    // "77-0" and "77-x" give an empty string, and so does "-5", which has nothing before the dash.
    const qsizetype dash = oid.lastIndexOf(u'-');
    if (dash < 1)
        return QString();
    bool ok = false;
    const int n = oid.mid(dash).toInt(&ok);
    return ok && n < 0 ? oid.left(dash) : QString();
}

void TOrderApi::InsertRow(const TOrderLineRecord &line, const QString &sn)
{
    // Binds by name, so the order of the calls is free, but each placeholder made from
    // InsertColumns needs its value here. Weight and volume start at zero because AddWeight adds
    // to what the row holds.
    TAqApi &q = Statement(stInsert, InsertSql());
    q.Bind(":top_tid", line.Tid)
        .Bind(":top_xuhao", line.XuHao)
        .Bind(":top_oid", line.Oid)
        .Bind(":top_status", line.Status)
        .Bind(":top_title", line.Title)
        .Bind(":top_short_title", line.ShortTitle)
        .Bind(":top_price", line.Price)
        .Bind(":top_num_iid", line.NumIid)
        .Bind(":top_item_meal_id", line.ItemMealId)
        .Bind(":top_num", line.Num)
        .Bind(":top_refund_id", line.RefundId)
        .Bind(":top_sku_id", line.SkuId)
        .Bind(":top_sku_properties_name", line.SkuPropertiesName)
        .Bind(":top_item_meal_name", line.ItemMealName)
        .Bind(":top_pic_path", line.PicPath)
        .Bind(":top_refund_status", line.RefundStatus)
        .Bind(":top_outer_iid", line.OuterIid)
        .Bind(":top_outer_sid", line.OuterSid)
        .Bind(":top_chuku_status", line.ChuKuStatus)
        .Bind(":top_chuku_log", line.ChuKuLog)
        .Bind(":top_yingfu", line.YingFu)
        .Bind(":top_shifu", line.ShiFu)
        .Bind(":top_youhui", line.YouHui)
        .Bind(":top_part_youfei", line.PartYouFei)
        .Bind(":top_check_num", line.CheckNum)
        .Bind(":top_bar_code", line.BarCode)
        .Bind(":top_store_code", line.StoreCode)
        .Bind(":top_weight", 0)
        .Bind(":top_volumn", 0)
        .Bind(":top_sku_short_title", line.SkuShortTitle)
        .Bind(":top_cid", line.Cid)
        .Bind(":top_brand_id", line.BrandId)
        .Bind(":top_sn", sn)
        .Bind(":top_collect_time", CollectTime(line.CollectTime));
    q.ExecSql();
    if (FUpdateWeight)
        AddWeight(line);
}

void TOrderApi::AddWeight(const TOrderLineRecord &line)
{
    // The weights are looked up by the pair of outer ids, so both must agree with the SKU table.
    TAqApi &sku = Statement(stSkuWeight, QStringLiteral("SELECT top_item_weight,top_item_size FROM top_item_sku"
                                                        " WHERE top_outer_iid = :outer_iid AND top_outer_sid = :outer_sid"));
    sku.Bind(":outer_iid", line.OuterIid).Bind(":outer_sid", line.OuterSid).Open();
    if (sku.Eof())
        return;  // an unknown SKU adds nothing
    for (int i = 1; i < sku.RecordCount(); ++i)
        sku.Next();  // several rows: the last one read counts
    // The unit value is multiplied by the quantity before rounding: 0.125 times 3 is 0.375, stored
    // as 0.38. Line and trade get this same rounded amount, so the trade's total does not drift
    // from its lines.
    const Currency weight = Currency::FromDouble(Round2(sku.Data().Field(0).AsFloat() * line.Num));
    const Currency volume = Currency::FromDouble(Round2(sku.Data().Field(1).AsFloat() * line.Num));
    Statement(stLineWeight, QStringLiteral("UPDATE top_order SET top_weight = top_weight + :weight,top_volumn = top_volumn + :volume"
                                           " WHERE top_tid = :tid AND top_oid = :oid"))
        .Bind(":weight", weight)
        .Bind(":volume", volume)
        .Bind(":tid", line.Tid)
        .Bind(":oid", line.Oid)
        .ExecSql();
    // Adds to the total instead of setting it, so it must run once per inserted line.
    Statement(stTradeWeight, QStringLiteral("UPDATE top_trade SET top_weight = top_weight + :weight,top_volumn = top_volumn + :volume"
                                            " WHERE top_tid = :tid"))
        .Bind(":weight", weight)
        .Bind(":volume", volume)
        .Bind(":tid", line.Tid)
        .ExecSql();
}

void TOrderApi::Insert(const TOrderLineRecord &line)
{
    InsertRow(line, line.Sn);
}

void TOrderApi::Upsert(const TOrderLineRecord &line, bool isInsert)
{
    // For a line id "77-2" the base is "77", and the update then also reaches "77", "77_1" and
    // "77-2_1" within the trade and its split-off copies.
    const QString base = SuffixBase(line.Oid);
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
    // These two placeholders exist only in the statement with a base.
    if (!base.isEmpty())
        q.Bind(":base", base).Bind(":base_copies", Copies(base));
    // The count of rows hit decides. With isInsert false, a line that matches nothing is left out
    // and nothing is written.
    if (q.ExecSql() == 0 && isInsert)
        InsertRow(line, QString());
}

void TOrderApi::DeleteTidByTid(const QString &tid)
{
    // Matches the exact trade id only: lines that were moved to split-off trades stay, and the
    // trade's weight is not reduced.
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("DELETE FROM top_order WHERE top_tid = :tid")).Bind(":tid", tid).ExecSql();
}
