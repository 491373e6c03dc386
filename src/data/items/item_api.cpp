/*
 * Reads and writes the item rows of top_item, with each method building its own TAqApi query on
 * Conn() and binding values as parameters instead of placing them in the SQL text. Single-value
 * lookups share private helpers that take a column name and return the first row's text, so an
 * empty result can mean either no row or an empty column. SKU rows in top_item_sku are only read
 * here and are tied to items by top_outer_iid, so an edit or deletion of an item leaves them as
 * they were. Edits of the held items take their condition and its bindings from the base class.
 */
#include "data/items/item_api.h"

#include "data/items/item_sku_api.h"
#include "runtime/json.h"

namespace {

// Opens the query itself, so the caller must have set the SQL and bound every parameter before.
// Only the first row counts, which makes the statement's ORDER BY decide which of several matches
// is returned.
QString ItemApiFirstText(TAqApi &q)
{
    q.Open();
    return q.Eof() ? QString() : q.Data().Field(0).AsString();
}

// Also opens the query, so it comes after the last Bind. Only the presence of a row matters, not
// its values: an item whose selected column is empty still counts.
bool HasRow(TAqApi &q)
{
    q.Open();
    return !q.Eof();
}

// The column names serve as the JSON keys, so renaming a column here also changes what readers of
// the JSON look up. The picture address and top_num_iid are not among the members.
QString ItemJson(const TDataSet &ds)
{
    TJson item = TJson::Object();
    for (const char *name : {"top_title", "top_short_title", "top_item_kind", "top_item_sub_kind", "top_pic_name",
                             "top_admin_memo", "top_seller_nick", "top_outer_iid"})
        item.Add(QString::fromLatin1(name), ds.FieldByName(QString::fromLatin1(name)).AsString());
    return item.ToString();
}

// What the insert and the update write alike.
void BindItem(TAqApi &q, const TItemRecord &item)
{
    // Every name bound here must appear in the caller's statement. Insert adds :xuanzhong and
    // :pic_url itself, while UpdateById has no :num_iid in its SQL and therefore does its own
    // binding.
    q.Bind(":title", item.Title)
        .Bind(":short_title", item.ShortTitle)
        .Bind(":kind", item.ItemKind)
        .Bind(":sub_kind", item.ItemSubKind)
        .Bind(":pic_name", item.PicName)
        .Bind(":memo", item.AdminMemo)
        .Bind(":nick", item.SellerNick)
        .Bind(":iid", item.OuterIid)
        .Bind(":num_iid", item.NumIid);
}

} // namespace

TItemApi::TItemApi(TDbConnection *connection) : TMyTableXuanZhongApi(TTableNameEnum::top_item, connection)
{
}

void TItemApi::Insert(const QString &xuanZhong, const TItemRecord &item)
{
    // The text becomes a number before any query is prepared. Raw() holds the number multiplied by
    // Currency::Scale, so the division below brings it back to plain units for the column.
    const Currency selected = TItemSkuApi::Number(xuanZhong);
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("INSERT INTO top_item (top_xuanzhong,top_title,top_short_title,top_item_kind,"
                            "top_item_sub_kind,top_pic_name,top_admin_memo,top_seller_nick,top_outer_iid,top_pic_url,"
                            "top_lock_uid,top_num_iid) VALUES (:xuanzhong,:title,:short_title,:kind,:sub_kind,:pic_name,"
                            ":memo,:nick,:iid,:pic_url,'',:num_iid)"));
    BindItem(q, item);
    q.Bind(":xuanzhong", selected.Raw() / Currency::Scale).Bind(":pic_url", item.PicUrl).ExecSql();
}

// The record's OuterIid is both the key and the value written, so this method cannot give an item
// another code; UpdateById can, because it finds the row by its id.
void TItemApi::UpdateByOuterIid(const TItemRecord &item)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_item SET top_title = :title,top_short_title = :short_title,top_item_kind = :kind,"
                            "top_item_sub_kind = :sub_kind,top_pic_name = :pic_name,top_admin_memo = :memo,"
                            "top_seller_nick = :nick,top_outer_iid = :iid,top_num_iid = :num_iid WHERE top_outer_iid = :iid"));
    BindItem(q, item);
    q.ExecSql();
}

// Overwrites just the four collected columns. Short title, category and memo keep what was entered
// for the item, and a code without a row changes nothing, since no insert follows.
void TItemApi::UpdateByMainCaiJi(const QString &outerIid, const QString &sellerNick, const QString &title,
                                 const QString &picName, const QString &picUrl)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_item SET top_seller_nick = :nick,top_title = :title,top_pic_name = :pic_name,"
                            "top_pic_url = :pic_url WHERE top_outer_iid = :iid"));
    q.Bind(":nick", sellerNick).Bind(":title", title).Bind(":pic_name", picName).Bind(":pic_url", picUrl).Bind(":iid", outerIid);
    q.ExecSql();
}

void TItemApi::DeleteByOuterIid(const QString &outerIid)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("DELETE FROM top_item WHERE top_outer_iid = :iid")).Bind(":iid", outerIid).ExecSql();
}

bool TItemApi::CheckOuterIidExist(const QString &outerIid)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_item_id FROM top_item WHERE top_outer_iid = :iid")).Bind(":iid", outerIid);
    return HasRow(q);
}

bool TItemApi::CheckPicUrlChangeByOuterIid(const QString &outerIid, const QString &picUrl)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_pic_url FROM top_item WHERE top_outer_iid = :iid")).Bind(":iid", outerIid).Open();
    // A missing row counts as a change, so a caller that fetches pictures on true also does so for
    // an unknown item. With "a.jpg" stored, "a.jpg" gives false and "b.jpg" gives true; the
    // comparison is exact and case-sensitive.
    return q.Eof() || q.Data().Field(0).AsString() != picUrl;
}

bool TItemApi::CheckItemKindExistItem(const QString &itemKind)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_item_id FROM top_item WHERE top_item_kind = :kind")).Bind(":kind", itemKind);
    return HasRow(q);
}

bool TItemApi::CheckItemKindAndSubKindExistItem(const QString &itemKind, const QString &itemSubKind)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_item_id FROM top_item WHERE top_item_kind = :kind AND top_item_sub_kind = :sub_kind"))
        .Bind(":kind", itemKind)
        .Bind(":sub_kind", itemSubKind);
    return HasRow(q);
}

// XuanTrueCondition supplies the WHERE text and BindXuanTrue the values for it, so the two must
// stay together, with the binding after SetSql and before ExecSql. Without the condition the
// update would reach every item.
void TItemApi::EditItemKindByXuanTrue(const QString &itemKind)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_item SET top_item_kind = :kind WHERE ") + XuanTrueCondition()).Bind(":kind", itemKind);
    BindXuanTrue(q);
    q.ExecSql();
}

void TItemApi::EditItemKindAndSubKindByXuanTrue(const QString &itemKind, const QString &itemSubKind)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_item SET top_item_kind = :kind,top_item_sub_kind = :sub_kind WHERE ")
             + XuanTrueCondition())
        .Bind(":kind", itemKind)
        .Bind(":sub_kind", itemSubKind);
    BindXuanTrue(q);
    q.ExecSql();
}

// Changes the name in the items only. The category list lives in top_item_kind and is renamed by
// TItemKindApi::EditTopKind, so a full rename needs both calls.
void TItemApi::EditItemKindBySelfOld(const QString &itemKindOld, const QString &itemKindNew)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_item SET top_item_kind = :new WHERE top_item_kind = :old"))
        .Bind(":new", itemKindNew)
        .Bind(":old", itemKindOld)
        .ExecSql();
}

// The category is part of the condition because two categories can have sub-categories of the same
// name: renaming "Other" under "Shoes" must not touch "Other" under "Hats".
void TItemApi::EditItemSubKindBySelfOld(const QString &itemKind, const QString &itemSubKindOld,
                                        const QString &itemSubKindNew)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_item SET top_item_sub_kind = :new WHERE top_item_kind = :kind "
                            "AND top_item_sub_kind = :old"))
        .Bind(":new", itemSubKindNew)
        .Bind(":kind", itemKind)
        .Bind(":old", itemSubKindOld)
        .ExecSql();
}

// Column names cannot be bound as parameters, so column and by go straight into the SQL text and
// must be fixed names from this class, not input; only value is bound. When several items match,
// the one with the lowest top_item_id is used.
QString TItemApi::ColumnOf(const QString &column, const QString &by, const QString &value)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT %1 FROM top_item WHERE %2 = :value ORDER BY top_item_id").arg(column, by))
        .Bind(":value", value);
    return ItemApiFirstText(q);
}

QString TItemApi::GetTitleByOuterIid(const QString &outerIid)
{
    return ColumnOf(QStringLiteral("top_title"), QStringLiteral("top_outer_iid"), outerIid);
}

QString TItemApi::GetImageUrlByOuterSid(const QString &outerIid, const QString &outerSid)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_pic_url FROM top_item_sku WHERE top_outer_iid = :iid AND top_outer_sid = :sid"))
        .Bind(":iid", outerIid)
        .Bind(":sid", outerSid)
        .Open();
    // Two or more matching SKU rows give empty text just as none does, so an ambiguous code yields
    // no picture instead of an arbitrary one.
    return q.RecordCount() == 1 ? q.Data().Field(0).AsString() : QString();
}

QString TItemApi::ItemJsonBy(const QString &by, const QString &value)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT * FROM top_item WHERE %1 = :value ORDER BY top_item_id").arg(by)).Bind(":value", value).Open();
    return q.Eof() ? QString() : ItemJson(q.Data());
}

QString TItemApi::GetJsonByOuterIid(const QString &outerIid)
{
    return ItemJsonBy(QStringLiteral("top_outer_iid"), outerIid);
}

// An existing item gives at least a JSON object, so empty text from the first lookup means that no
// item has the code, and only then is the title tried. With both arguments empty no query is run.
QString TItemApi::GetJsonByOuterIidTitle(const QString &outerIid, const QString &title)
{
    if (!outerIid.isEmpty()) {
        const QString json = GetJsonByOuterIid(outerIid);
        if (!json.isEmpty())
            return json;
    }
    if (title.isEmpty())
        return QString();
    return ItemJsonBy(QStringLiteral("top_title"), title);
}

QString TItemApi::GetShortTitleByOuterIid(const QString &outerIid)
{
    return ColumnOf(QStringLiteral("top_short_title"), QStringLiteral("top_outer_iid"), outerIid);
}

QString TItemApi::GetShortTitleByOuterIidTitle(const QString &outerIid, const QString &title)
{
    // The existence check separates an unknown code from an item without a short title. If the
    // code exists but its short title is empty, that empty text is the answer and the title is not
    // tried.
    if (!outerIid.isEmpty() && CheckOuterIidExist(outerIid))
        return GetShortTitleByOuterIid(outerIid);
    return ColumnOf(QStringLiteral("top_short_title"), QStringLiteral("top_title"), title);
}

// Finds SKU rows of the given code or of items with the given title, then narrows them by the
// column named in condition, which must be a fixed name because it goes into the SQL text. The
// CASE ranks the exact code 0 and the others 1, ahead of the row id: for code A, a match of A with
// id 9 wins over a match of B with id 4. An empty short title in the winning row is returned as it
// is.
QString TItemApi::SkuShortTitle(const QString &condition, const QString &outerIid, const QString &title,
                                const QString &value)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT top_sku_short_title FROM top_item_sku WHERE (top_outer_iid = :iid OR top_outer_iid IN "
                            "(SELECT top_outer_iid FROM top_item WHERE top_title = :title)) AND %1 = :value "
                            "ORDER BY CASE top_outer_iid WHEN :iid THEN 0 ELSE 1 END,top_item_sku_id")
                 .arg(condition))
        .Bind(":iid", outerIid)
        .Bind(":title", title)
        .Bind(":value", value);
    return ItemApiFirstText(q);
}

QString TItemApi::GetShortTitleByOuterSid(const QString &outerIid, const QString &title, const QString &outerSid)
{
    return SkuShortTitle(QStringLiteral("top_outer_sid"), outerIid, title, outerSid);
}

// Matches the complete stored top_properties_name text, so a part of the properties or another
// order of them finds nothing.
QString TItemApi::GetShortTitleBySkuPropertis(const QString &outerIid, const QString &title, const QString &propNames)
{
    return SkuShortTitle(QStringLiteral("top_properties_name"), outerIid, title, propNames);
}

QString TItemApi::GetSellerNickByOuterIidMainCaiJi(const QString &outerIid)
{
    // Without this return, an empty code would match items stored with an empty code and return
    // the nick of an unrelated one.
    if (outerIid.isEmpty())
        return QString();
    return ColumnOf(QStringLiteral("top_seller_nick"), QStringLiteral("top_outer_iid"), outerIid);
}

QString TItemApi::GetSellerNickListStr()
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT DISTINCT top_seller_nick FROM top_item ORDER BY top_seller_nick")).Open();
    QStringList nicks;
    for (; !q.Eof(); q.Next())
        nicks << q.Data().Field(0).AsString();
    // Nicks "A" and "B" give "A?B"; the ORDER BY keeps the list in the same order between calls.
    return nicks.join(u'?');
}

void TItemApi::MarkPicNameByOuterIid(const QString &outerIid, const QString &picName)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_item SET top_pic_name = :pic_name WHERE top_outer_iid = :iid"))
        .Bind(":pic_name", picName)
        .Bind(":iid", outerIid)
        .ExecSql();
}

// One bound :iid serves as both the new short title and the key. Together with
// GetOuterIidsWithoutShortTitle it fills gaps: an item handled here no longer appears in that
// list.
void TItemApi::MarkShortTitleByOuterIid(const QString &outerIid)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_item SET top_short_title = :iid WHERE top_outer_iid = :iid")).Bind(":iid", outerIid).ExecSql();
}

QStringList TItemApi::GetSellerNickValues()
{
    return FirstColumnTexts(QStringLiteral("SELECT DISTINCT top_seller_nick FROM top_item WHERE top_seller_nick IS NOT NULL"));
}

// Compares the whole stored value, as GetSellerNickValues returns it. A row whose value merely
// contains oldValue is not changed.
void TItemApi::ReplaceSellerNick(const QString &oldValue, const QString &newValue)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_item SET top_seller_nick = :new WHERE top_seller_nick = :old"))
        .Bind(":new", newValue)
        .Bind(":old", oldValue)
        .ExecSql();
}

int TItemApi::CountPicNameUsers(const QString &picName)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT COUNT(*) FROM top_item WHERE top_pic_name = :name")).Bind(":name", picName).Open();
    // COUNT(*) gives one row even when nothing matches, so the field can be read without an Eof
    // check.
    return q.Data().Field(0).AsInteger();
}

void TItemApi::MarkPicNameById(qint64 itemId, const QString &picName)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_item SET top_pic_name = :name WHERE top_item_id = :id"))
        .Bind(":name", picName)
        .Bind(":id", itemId)
        .ExecSql();
}

// Finding the row by id allows OuterIid itself to change. SKU rows that carry the former code are
// not updated by this statement.
void TItemApi::UpdateById(qint64 itemId, const TItemRecord &item)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE top_item SET top_title = :title,top_short_title = :short_title,top_item_kind = :kind,"
                            "top_item_sub_kind = :sub_kind,top_pic_name = :pic_name,top_admin_memo = :memo,"
                            "top_seller_nick = :nick,top_outer_iid = :iid WHERE top_item_id = :id"));
    q.Bind(":title", item.Title)
        .Bind(":short_title", item.ShortTitle)
        .Bind(":kind", item.ItemKind)
        .Bind(":sub_kind", item.ItemSubKind)
        .Bind(":pic_name", item.PicName)
        .Bind(":memo", item.AdminMemo)
        .Bind(":nick", item.SellerNick)
        .Bind(":iid", item.OuterIid)
        .Bind(":id", itemId)
        .ExecSql();
}

QStringList TItemApi::GetOuterIidsWithoutShortTitle()
{
    // COALESCE makes NULL count as empty text. A plain comparison with NULL is neither true nor
    // false, so items whose short title is NULL would drop out of the list.
    return FirstColumnTexts(QStringLiteral("SELECT top_outer_iid FROM top_item WHERE COALESCE(top_outer_iid,'') <> '' AND "
                                           "COALESCE(top_short_title,'') = '' ORDER BY top_item_id"));
}
