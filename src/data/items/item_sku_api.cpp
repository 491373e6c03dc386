/*
 * Reads and writes the SKU rows of top_item_sku, finding them mostly by item code and SKU code,
 * otherwise by row id, bar code or picture name. A method that reaches the table makes its own
 * TAqApi on Conn(), so no statement state passes from one call to the next. Numbers arrive as text
 * and go through Number before their statement runs, so a bad one raises while the row is still
 * untouched. The writers share BindSkuValues, the single-SKU readers OpenSku and the JSON readers
 * SkuJson; they depend on matching placeholder and column names. An update or delete that finds no
 * row ends without any sign of it.
 */
#include "data/items/item_sku_api.h"

#include "platform/model/shop_exception.h"
#include "runtime/json.h"

#include <QRegularExpression>

namespace {

// Starts with a space because it is glued onto the end of a statement. Whoever appends it must
// bind both :iid and :sid. It does not limit the number of rows: if two rows hold the same pair,
// an update or delete hits both.
const QString SkuCondition = QStringLiteral(" WHERE top_outer_iid = :iid AND top_outer_sid = :sid");

// The numeric columns of the SKU's JSON, written as the text of their value.
bool IsNumberColumn(const QString &column)
{
    // Used for two things: how a column is spelled in the JSON, and whether UpdateColumnById
    // demands a number for it. A numeric column left out here would be written by the grid as
    // plain text, unchecked.
    static const QStringList numbers = {
        QStringLiteral("top_warning_value"), QStringLiteral("top_real_num"),     QStringLiteral("top_last_inprice"),
        QStringLiteral("top_avg_inprice"),   QStringLiteral("top_last_outprice"), QStringLiteral("top_avg_outprice"),
        QStringLiteral("top_item_weight"),   QStringLiteral("top_item_size")};
    return numbers.contains(column);
}

// The same text on both databases: PostgreSQL hands numerics with all their decimals, SQLite as doubles.
QString ItemSkuApiColumnText(const TDataSet &ds, const QString &column)
{
    // A NULL skips the currency conversion, so it is not turned into a figure.
    const TField field = ds.FieldByName(column);
    return IsNumberColumn(column) && !field.IsNull() ? field.AsCurrency().ToString() : field.AsString();
}

// Works on the row the data set stands on and looks the columns up by name, so the query must have
// selected all of them; both callers use SELECT * and check Eof first. withZuHe adds the picture
// name and the component list.
TJson SkuJson(const TDataSet &ds, bool withZuHe)
{
    TJson sku = TJson::Object();
    // The column names serve as the JSON keys too, so renaming a column changes what the readers
    // of the JSON get.
    for (const char *name : {"top_outer_iid", "top_outer_sid", "top_properties_name", "top_location_code",
                             "top_warning_value", "top_real_num", "top_last_inprice", "top_avg_inprice",
                             "top_last_outprice", "top_avg_outprice", "top_bar_code", "top_supply_company",
                             "top_supply_isd", "top_item_house", "top_item_weight", "top_item_size", "top_valid_date",
                             "top_admin_memo"})
        sku.Add(QString::fromLatin1(name), ItemSkuApiColumnText(ds, QString::fromLatin1(name)));
    if (!withZuHe)
        return sku;
    sku.Add(QStringLiteral("top_pic_name"), ItemSkuApiColumnText(ds, QStringLiteral("top_pic_name")));
    // The list is stored as JSON text. Parsed, it nests as real JSON instead of a quoted string: a
    // stored [1,2] comes out as an array, a blank text as an empty array, and a text that does not
    // parse as a JSON string holding it.
    const QString list = ItemSkuApiColumnText(ds, QStringLiteral("top_zuhe_list"));
    TJson parsed;
    QString error;
    if (list.trimmed().isEmpty())
        parsed = TJson::Array();
    else if (!parsed.TryParse(list.toUtf8(), &error))
        parsed = TJson(list);  // kept as it stands rather than lost
    sku.Add(QStringLiteral("top_zuhe_list"), std::move(parsed));
    return sku;
}

// Opens the columns of the SKU rows of that item and SKU code.
void OpenSku(TAqApi &q, const QString &columns, const QString &outerIid, const QString &outerSid)
{
    // The order by row id settles which row the readers see when several share the pair: they look
    // at the first, the one with the lowest id. The column list goes into the SQL as it is, so it
    // has to be fixed text from the code and not a value.
    q.SetSql(QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM top_item_sku") + SkuCondition
             + QStringLiteral(" ORDER BY top_item_sku_id"))
        .Bind(":iid", outerIid)
        .Bind(":sid", outerSid)
        .Open();
}

// Spares Insert the error Number raises for an empty text, so a new SKU can be saved with its
// figures left blank.
Currency NumberOrZero(const QString &text)
{
    return text.isEmpty() ? Currency() : TItemSkuApi::Number(text);
}

// The values Insert and UpdateByOuterIidSid share, numbers checked before anything is written.
void BindSkuValues(TAqApi &q, const TItemSkuRecord &sku, bool emptyIsZero)
{
    // Insert passes true and takes an empty number as 0. The two updates pass false, so an empty
    // number raises there instead of wiping a stored price or stock with 0.
    const auto number = [&](const QString &text) { return emptyIsZero ? NumberOrZero(text) : TItemSkuApi::Number(text); };
    // All eight are converted before the first Bind, and the callers execute after this function
    // returns, so one bad number stops the whole write.
    const Currency warning = number(sku.WarningValue), realNum = number(sku.RealNum), lastIn = number(sku.LastInPrice),
                   avgIn = number(sku.AvgInPrice), lastOut = number(sku.LastOutPrice), avgOut = number(sku.AvgOutPrice),
                   weight = number(sku.ItemWeight), size = number(sku.ItemSize);
    // The placeholder names must all occur in the statements of Insert, UpdateByOuterIidSid and
    // UpdateById. Stock and warning level are bound as whole numbers: Raw() counts in units of
    // 1/Scale, so a stock of "12.7" is divided down to 12. Prices, weight and size keep their
    // decimals.
    q.Bind(":iid", sku.OuterIid)
        .Bind(":sid", sku.OuterSid)
        .Bind(":props", sku.PropertiesName)
        .Bind(":location", sku.LocationCode)
        .Bind(":warning", warning.Raw() / Currency::Scale)
        .Bind(":real_num", realNum.Raw() / Currency::Scale)
        .Bind(":last_in", lastIn)
        .Bind(":avg_in", avgIn)
        .Bind(":last_out", lastOut)
        .Bind(":avg_out", avgOut)
        .Bind(":bar_code", sku.BarCode)
        .Bind(":supply_company", sku.SupplyCompany)
        .Bind(":supply_isd", sku.SupplyIsd)
        .Bind(":house", sku.ItemHouse)
        .Bind(":weight", weight)
        .Bind(":size", size)
        .Bind(":valid_date", sku.ValidDate)
        .Bind(":memo", sku.AdminMemo)
        .Bind(":zuhe", sku.ZuHeList)
        .Bind(":short_title", sku.SkuShortTitle);
}

} // namespace

TItemSkuApi::TItemSkuApi(TDbConnection *connection) : TMyTableComnApi(TTableNameEnum::top_item_sku, connection)
{
}

Currency TItemSkuApi::Number(const QString &text)
{
    // Takes an optional sign and digits with at most one point: "12", "-3", "12." and ".5" match,
    // while "", ".", "1e3" and "1,000" do not.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)$"));
    Currency value;
    // The pattern is tried first and the parser sees only what passed it, so the accepted
    // spellings are set here and not by TryParse. A text that matches but that TryParse refuses is
    // invalid as well.
    ValidateValue(QStringLiteral("数字"), text,
                  [&](const QString &v, bool &valid) { valid = decimal.match(v).hasMatch() && Currency::TryParse(v, value); });
    return value;
}

void TItemSkuApi::Insert(const TItemSkuRecord &sku)
{
    TAqApi q(Conn());
    // The lock owner starts empty and top_xuanzhong at 0; both are literals here because the
    // record has no field for them.
    q.SetSql(QStringLiteral(
        "INSERT INTO top_item_sku (top_outer_iid,top_outer_sid,top_properties_name,top_location_code,top_warning_value,"
        "top_real_num,top_last_inprice,top_avg_inprice,top_last_outprice,top_avg_outprice,top_bar_code,"
        "top_supply_company,top_supply_isd,top_item_house,top_item_weight,top_item_size,top_valid_date,top_admin_memo,"
        "top_zuhe_list,top_pic_name,top_pic_url,top_lock_uid,top_xuanzhong,top_sku_short_title) VALUES (:iid,:sid,"
        ":props,:location,:warning,:real_num,:last_in,:avg_in,:last_out,:avg_out,:bar_code,:supply_company,:supply_isd,"
        ":house,:weight,:size,:valid_date,:memo,:zuhe,:pic_name,:pic_url,'',0,:short_title)"));
    BindSkuValues(q, sku, true);
    // The picture values are bound here and not in BindSkuValues, because the updates sharing that
    // function have no placeholders for them.
    q.Bind(":pic_name", sku.PicName).Bind(":pic_url", sku.PicUrl).ExecSql();
}

void TItemSkuApi::UpdateByOuterIidSid(const TItemSkuRecord &sku)
{
    // The two ids BindSkuValues binds serve only the condition here, so this method cannot change
    // a SKU's codes; UpdateById can.
    TAqApi q(Conn());
    q.SetSql(QStringLiteral(
                 "UPDATE top_item_sku SET top_properties_name = :props,top_location_code = :location,"
                 "top_warning_value = :warning,top_real_num = :real_num,top_last_inprice = :last_in,"
                 "top_avg_inprice = :avg_in,top_last_outprice = :last_out,top_avg_outprice = :avg_out,"
                 "top_bar_code = :bar_code,top_supply_company = :supply_company,top_supply_isd = :supply_isd,"
                 "top_item_house = :house,top_item_weight = :weight,top_item_size = :size,top_valid_date = :valid_date,"
                 "top_admin_memo = :memo,top_zuhe_list = :zuhe,top_sku_short_title = :short_title")
             + SkuCondition);
    BindSkuValues(q, sku, false);
    q.ExecSql();
}

void TItemSkuApi::UpdateByMainCaiJi(const QString &outerIid, const QString &outerSid, const QString &propertiesName,
                                    const QString &lastOutPrice, const QString &realNum, const QString &picName,
                                    const QString &picUrl, bool forceUpdateRealNum)
{
    // Both numbers are checked before the statement is built. realNum is looked at only when the
    // stock is to be overwritten, so without the flag an empty or odd text in it does no harm.
    const Currency lastOut = Number(lastOutPrice);
    const Currency stock = forceUpdateRealNum ? Number(realNum) : Currency();
    TAqApi q(Conn());
    // %1 becomes either the stock assignment or nothing, so without the flag the stored stock is
    // not mentioned in the statement and keeps its value.
    q.SetSql(QStringLiteral("UPDATE top_item_sku SET top_properties_name = :props,top_last_outprice = :last_out%1,"
                            "top_pic_name = :pic_name,top_pic_url = :pic_url")
                 .arg(forceUpdateRealNum ? QStringLiteral(",top_real_num = :real_num") : QString())
             + SkuCondition);
    q.Bind(":props", propertiesName).Bind(":last_out", lastOut).Bind(":pic_name", picName).Bind(":pic_url", picUrl);
    // Bound only when the placeholder was put into the statement above.
    if (forceUpdateRealNum)
        q.Bind(":real_num", stock.Raw() / Currency::Scale);
    q.Bind(":iid", outerIid).Bind(":sid", outerSid).ExecSql();
}

void TItemSkuApi::DeleteByOuterIidSid(const QString &outerIid, const QString &outerSid)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("DELETE FROM top_item_sku") + SkuCondition).Bind(":iid", outerIid).Bind(":sid", outerSid).ExecSql();
}

bool TItemSkuApi::CheckOuterIidSidExist(const QString &outerIid, const QString &outerSid)
{
    TAqApi q(Conn());
    OpenSku(q, QStringLiteral("top_item_sku_id"), outerIid, outerSid);
    // Standing at the end right after opening means the query found no row.
    return !q.Eof();
}

bool TItemSkuApi::CheckPicUrlChangeByOuterIidSid(const QString &outerIid, const QString &outerSid, const QString &picUrl)
{
    TAqApi q(Conn());
    OpenSku(q, QStringLiteral("top_pic_url"), outerIid, outerSid);
    // The comparison is exact, so a difference in case alone counts as a change. An unknown SKU
    // counts as changed too and must be tested first, since there is no field to read then.
    return q.Eof() || q.Data().Field(0).AsString() != picUrl;
}

QString TItemSkuApi::GetPropertiesNameListByOuterIid(const QString &outerIid)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_properties_name FROM top_item_sku WHERE top_outer_iid = :iid "
                            "ORDER BY top_item_sku_id"))
        .Bind(":iid", outerIid)
        .Open();
    QStringList names;
    // An empty text keeps its place: "red", "" and "blue" give "red||blue". An item without rows
    // gives an empty string.
    for (; !q.Eof(); q.Next())
        names << q.Data().Field(0).AsString();
    return names.join(u'|');
}

QString TItemSkuApi::GetBarCodeByOuterIidSid(const QString &outerIid, const QString &outerSid)
{
    TAqApi q(Conn());
    OpenSku(q, QStringLiteral("top_bar_code"), outerIid, outerSid);
    // An empty result can mean an unknown SKU or one without a bar code; CheckOuterIidSidExist
    // tells them apart.
    return q.Eof() ? QString() : q.Data().Field(0).AsString();
}

TItemWeightVolumn TItemSkuApi::GetItemWeightVolumn(const QString &outerIid, const QString &outerSid, int num)
{
    TAqApi q(Conn());
    OpenSku(q, QStringLiteral("top_item_weight,top_item_size"), outerIid, outerSid);
    TItemWeightVolumn result;
    if (!q.Eof()) {
        // The product is not rounded: a unit weight of 0.25 with num 3 gives 0.75. When no row is
        // found, the zeros the struct starts with are returned.
        result.Weight = q.Data().Field(0).AsCurrency().ToDouble() * num;
        result.Volumn = q.Data().Field(1).AsCurrency().ToDouble() * num;
    }
    return result;
}

QString TItemSkuApi::GetJsonByOuterIidSid(const QString &outerIid, const QString &outerSid)
{
    TAqApi q(Conn());
    OpenSku(q, QStringLiteral("*"), outerIid, outerSid);
    // SELECT * is needed because SkuJson fetches its columns by name.
    return q.Eof() ? QString() : SkuJson(q.Data(), true).ToString();
}

QString TItemSkuApi::GetJsonByBarCode(const QString &barCode)
{
    TAqApi q(Conn());
    // Nothing here demands that a bar code belong to one SKU; when several rows carry it, the one
    // with the lowest id is returned.
    q.SetSql(QStringLiteral("SELECT * FROM top_item_sku WHERE top_bar_code = :bar_code ORDER BY top_item_sku_id"))
        .Bind(":bar_code", barCode)
        .Open();
    return q.Eof() ? QString() : SkuJson(q.Data(), false).ToString();
}

QString TItemSkuApi::GetZuHeJsonByOutIidSid(const QString &outerIid, const QString &outerSid)
{
    TAqApi q(Conn());
    OpenSku(q, QStringLiteral("top_zuhe_list"), outerIid, outerSid);
    // Hands out the stored text without parsing it, so unlike GetJsonByOuterIidSid an empty list
    // comes back as an empty string and not as an empty array.
    return q.Eof() ? QString() : q.Data().Field(0).AsString();
}

QString TItemSkuApi::GetRealNumByOuterIidSid(const QString &outerIid, const QString &outerSid)
{
    TAqApi q(Conn());
    OpenSku(q, QStringLiteral("top_real_num"), outerIid, outerSid);
    // Read as a whole number, so the text has no decimal point.
    return q.Eof() ? QStringLiteral("0") : QString::number(q.Data().Field(0).AsInt64());
}

void TItemSkuApi::MarkAvgInPriceRealNumByDelRuKuJiLu(const QString &outerIid, const QString &outerSid,
                                                     const QString &avgInPrice, const QString &inNum)
{
    // Both texts are checked first, so a bad quantity cannot leave a new average price beside an
    // old stock.
    const Currency price = Number(avgInPrice), num = Number(inNum);
    TAqApi q(Conn());
    // The average is the caller's finished figure and replaces the old one, while the quantity is
    // a difference the database takes from the current stock: with 40 in stock, an inNum of "5"
    // leaves 35. Calling it twice for one record subtracts twice.
    q.SetSql(QStringLiteral("UPDATE top_item_sku SET top_avg_inprice = :price,top_real_num = (top_real_num - :num)")
             + SkuCondition);
    q.Bind(":price", price).Bind(":num", num.Raw() / Currency::Scale).Bind(":iid", outerIid).Bind(":sid", outerSid).ExecSql();
}

void TItemSkuApi::MarkAvgOutPriceRealNumByDelChuKuJiLu(const QString &outerIid, const QString &outerSid,
                                                       const QString &avgOutPrice, const QString &outNum)
{
    const Currency price = Number(avgOutPrice), num = Number(outNum);
    TAqApi q(Conn());
    // The mirror of the stock-in case: the goods had left the stock, so the quantity is added
    // back. With 40 in stock, an outNum of "5" gives 45.
    q.SetSql(QStringLiteral("UPDATE top_item_sku SET top_avg_outprice = :price,top_real_num = (top_real_num + :num)")
             + SkuCondition);
    q.Bind(":price", price).Bind(":num", num.Raw() / Currency::Scale).Bind(":iid", outerIid).Bind(":sid", outerSid).ExecSql();
}

void TItemSkuApi::MarkBarCodeByOuterIidSid(const QString &outerIid, const QString &outerSid)
{
    // The SKU code wins when there is one. With both codes empty the method returns, so an
    // existing bar code is not overwritten with nothing.
    const QString code = !outerSid.isEmpty() ? outerSid : outerIid;
    if (code.isEmpty())
        return;
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_item_sku SET top_bar_code = :code") + SkuCondition)
        .Bind(":code", code)
        .Bind(":iid", outerIid)
        .Bind(":sid", outerSid)
        .ExecSql();
}

void TItemSkuApi::MarkPicNameByOuterIidSid(const QString &outerIid, const QString &outerSid, const QString &picName)
{
    // Changes the name alone; the stored picture address stays, so CheckPicUrlChangeByOuterIidSid
    // answers as before.
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_item_sku SET top_pic_name = :pic_name") + SkuCondition)
        .Bind(":pic_name", picName)
        .Bind(":iid", outerIid)
        .Bind(":sid", outerSid)
        .ExecSql();
}

void TItemSkuApi::MarkPicNameById(qint64 skuId, const QString &picName)
{
    // The row id picks out this row even when others share its item and SKU code.
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_item_sku SET top_pic_name = :name WHERE top_item_sku_id = :id"))
        .Bind(":name", picName)
        .Bind(":id", skuId)
        .ExecSql();
}

int TItemSkuApi::CountPicNameUsers(const QString &picName)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_item_sku WHERE top_pic_name = :name")).Bind(":name", picName).Open();
    // COUNT(*) without grouping yields one row even for an empty table, so the field is read
    // without testing Eof.
    return q.Data().Field(0).AsInteger();
}

void TItemSkuApi::DeleteById(qint64 skuId)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("DELETE FROM top_item_sku WHERE top_item_sku_id = :id")).Bind(":id", skuId).ExecSql();
}

bool TItemSkuApi::IsEditableColumn(const QString &column)
{
    // UpdateColumnById puts the column name into its SQL, so this list decides what can get there.
    // Names must match in case. The item code and the picture address are absent, so neither can
    // be changed through that method.
    static const QStringList editable = {
        QStringLiteral("top_properties_name"), QStringLiteral("top_outer_sid"),     QStringLiteral("top_sku_short_title"),
        QStringLiteral("top_real_num"),        QStringLiteral("top_last_inprice"),  QStringLiteral("top_avg_inprice"),
        QStringLiteral("top_last_outprice"),   QStringLiteral("top_avg_outprice"),  QStringLiteral("top_location_code"),
        QStringLiteral("top_bar_code"),        QStringLiteral("top_supply_company"), QStringLiteral("top_supply_isd"),
        QStringLiteral("top_item_house"),      QStringLiteral("top_warning_value"), QStringLiteral("top_item_weight"),
        QStringLiteral("top_item_size"),       QStringLiteral("top_admin_memo"),    QStringLiteral("top_valid_date"),
        QStringLiteral("top_zuhe_list"),       QStringLiteral("top_pic_name")};
    return editable.contains(column);
}

void TItemSkuApi::UpdateColumnById(qint64 skuId, const QString &column, const QVariant &value)
{
    // Has to come before the statement is built: a column name cannot be bound as a parameter, it
    // becomes part of the SQL text.
    if (!IsEditableColumn(column))
        throw EDatabaseError(QStringLiteral("表 top_item_sku 没有可更新的字段 %1").arg(column));
    // The trimmed text is used for the number checks; a text column below stores the value with
    // its spaces.
    const QString text = value.toString().trimmed();
    QVariant bound;
    // These two columns are whole numbers and are tested before the general number case, which
    // would let decimals through: "12" is taken, "12.5" is refused, and so is a number too large
    // for 64 bits.
    if (column == QLatin1String("top_real_num") || column == QLatin1String("top_warning_value")) {
        qint64 whole = 0;
        ValidateValue(QStringLiteral("整数"), text, [&](const QString &v, bool &valid) { whole = v.toLongLong(&valid); });
        bound = whole;
    } else if (IsNumberColumn(column)) {
        bound = TSqlDialect::CurrencyToDb(Number(text));
    } else {
        bound = value.toString();
    }
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_item_sku SET %1 = :value WHERE top_item_sku_id = :id").arg(column));
    // A text goes through the text form of Bind, which writes a null string as the empty text.
    // Numbers keep their own type.
    if (bound.typeId() == QMetaType::QString)
        q.Bind(":value", bound.toString());
    else
        q.Bind(":value", bound);
    q.Bind(":id", skuId).ExecSql();
}

void TItemSkuApi::UpdateById(qint64 skuId, const TItemSkuRecord &sku)
{
    TAqApi q(Conn());
    // Here :iid and :sid are new values and the row is found by its id alone, so a SKU can be
    // given other codes. The picture columns are left as they are.
    q.SetSql(QStringLiteral(
        "UPDATE top_item_sku SET top_outer_iid = :iid,top_outer_sid = :sid,top_properties_name = :props,"
        "top_location_code = :location,top_warning_value = :warning,top_real_num = :real_num,top_last_inprice = :last_in,"
        "top_avg_inprice = :avg_in,top_last_outprice = :last_out,top_avg_outprice = :avg_out,top_bar_code = :bar_code,"
        "top_supply_company = :supply_company,top_supply_isd = :supply_isd,top_item_house = :house,top_item_weight = :weight,"
        "top_item_size = :size,top_valid_date = :valid_date,top_admin_memo = :memo,top_zuhe_list = :zuhe,"
        "top_sku_short_title = :short_title WHERE top_item_sku_id = :id"));
    BindSkuValues(q, sku, false);
    q.Bind(":id", skuId).ExecSql();
}

QList<QPair<QString, QString>> TItemSkuApi::GetAllOuterIidSid()
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_outer_iid,top_outer_sid FROM top_item_sku ORDER BY top_item_sku_id")).Open();
    QList<QPair<QString, QString>> rows;
    // Pairs that occur on several rows are listed as often as they occur.
    for (; !q.Eof(); q.Next())
        rows.append({q.Data().Field(0).AsString(), q.Data().Field(1).AsString()});
    return rows;
}
