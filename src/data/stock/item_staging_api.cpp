/*
 * Keeps each user's staging lines in a table described by FNames and turns them into stock
 * bookings. Table and column names are put into the SQL text, values are bound, and the statements
 * built here are tied to FUserId. Lines enter through Insert, are edited by id and are booked by
 * PostLine, which claims the line, calls the subclass's BookLine and commits both together. The
 * log column is the posting state: a line counts as posted exactly when its log equals
 * FNames.Success, so that text must not change while lines are stored.
 */
#include "data/stock/item_staging_api.h"

#include "data/client_dm.h"
#include "data/grids/grid_query.h"
#include "data/items/item_sku_api.h"
#include "platform/model/shop_exception.h"

namespace {

// Thrown inside the posting's transaction to roll a refused line back.
struct TStagingRefused {
    QString Text;
};

// The conversion's success flag goes back to ValidateValue through valid: "12" gives 12, while
// "1.5" and "abc" are reported as invalid.
qint64 StagingWholeNumber(const QString &text)
{
    qint64 value = 0;
    ValidateValue(QStringLiteral("整数"), text, [&](const QString &v, bool &valid) { value = v.toLongLong(&valid); });
    return value;
}

} // namespace

// The base is initialized before the members, so names.Table is read before names is moved from.
// The user is taken once, here; a later change of sign-in needs SetUserId.
TItemStagingApi::TItemStagingApi(TNames names, TDbConnection *connection)
    : TMyTableComnApi(names.Table, connection), FNames(std::move(names)), FUserId(TableApiSession::CurrentUserId())
{
}

qint64 TItemStagingApi::Insert(const TStagingLine &line)
{
    TAqApi q(Conn());
    const QString table = MyTableNameEnumToString();
    // Columns and marks are matched by position, so a new column must go to the same place in both
    // lists, and its Bind call below.
    QString columns = QStringLiteral("top_title,top_short_title,top_outer_iid,top_outer_sid,top_properties_name,top_location_code,"
                                     "%1,%2,top_bar_code,top_admin_memo,%3,top_do_user")
                          .arg(FNames.Num, FNames.Price, FNames.Log);
    QString values = QStringLiteral(":title,:short,:iid,:sid,:props,:location,:num,:price,:bar_code,:memo,:log,:user");
    if (FNames.HasTid) {
        columns.prepend(QStringLiteral("top_tid,top_oid,"));
        values.prepend(QStringLiteral(":tid,:oid,"));
    }
    // RETURNING makes the insert yield a row, which is why it is opened like a query and the new
    // id read from its first field. The Id in the given line is not used.
    q.SetSql(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4").arg(table, columns, values, FNames.Id));
    if (FNames.HasTid)
        q.Bind(":tid", line.Tid).Bind(":oid", line.Oid);
    q.Bind(":title", line.Title)
        .Bind(":short", line.ShortTitle)
        .Bind(":iid", line.OuterIid)
        .Bind(":sid", line.OuterSid)
        .Bind(":props", line.PropertiesName)
        .Bind(":location", line.LocationCode)
        .Bind(":num", line.Num)
        .Bind(":price", line.Price)
        .Bind(":bar_code", line.BarCode)
        .Bind(":memo", line.AdminMemo)
        .Bind(":log", line.Log)
        .Bind(":user", FUserId)
        .Open();
    return q.Data().Field(0).AsInt64();
}

// Expects a row with all columns, as SELECT * or RETURNING * gives. At the end of the data the
// default line comes back, with Id 0.
TStagingLine TItemStagingApi::ReadLine(TAqApi &q) const
{
    TStagingLine line;
    if (q.Eof())
        return line;
    const auto text = [&q](const QString &name) { return q.FieldByName(name).AsString(); };
    line.Id = q.FieldByName(FNames.Id).AsInt64();
    // Insert names these two columns under the same condition; the stock-in table is read without
    // them.
    if (FNames.HasTid) {
        line.Tid = text(QStringLiteral("top_tid"));
        line.Oid = text(QStringLiteral("top_oid"));
    }
    line.Title = text(QStringLiteral("top_title"));
    line.ShortTitle = text(QStringLiteral("top_short_title"));
    line.OuterIid = text(QStringLiteral("top_outer_iid"));
    line.OuterSid = text(QStringLiteral("top_outer_sid"));
    line.PropertiesName = text(QStringLiteral("top_properties_name"));
    line.LocationCode = text(QStringLiteral("top_location_code"));
    line.BarCode = text(QStringLiteral("top_bar_code"));
    line.Num = q.FieldByName(FNames.Num).AsInt64();
    line.Price = q.FieldByName(FNames.Price).AsCurrency();
    line.AdminMemo = text(QStringLiteral("top_admin_memo"));
    line.Log = text(FNames.Log);
    return line;
}

TStagingLine TItemStagingApi::Line(qint64 id)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("SELECT * FROM %1 WHERE %2 = :id AND top_do_user = :user").arg(MyTableNameEnumToString(), FNames.Id))
        .Bind(":id", id)
        .Bind(":user", FUserId)
        .Open();
    return ReadLine(q);
}

void TItemStagingApi::UpdateNum(qint64 id, const QString &num)
{
    const QString text = num.trimmed();
    // Converted before the query is built, so a refused text never reaches the table. " 12 " is
    // stored as 12 and a blank box as 0. An id that is not the user's matches no row and raises
    // nothing.
    const qint64 value = text.isEmpty() ? 0 : StagingWholeNumber(text);
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE %1 SET %2 = :num WHERE %3 = :id AND top_do_user = :user").arg(MyTableNameEnumToString(), FNames.Num, FNames.Id))
        .Bind(":num", value)
        .Bind(":id", id)
        .Bind(":user", FUserId)
        .ExecSql();
}

void TItemStagingApi::UpdatePrice(qint64 id, const QString &price)
{
    const QString text = price.trimmed();
    // An empty box is turned into "0" first, then the text is converted ahead of the update, as in
    // UpdateNum.
    const Currency value = TItemSkuApi::Number(text.isEmpty() ? QStringLiteral("0") : text);
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE %1 SET %2 = :price WHERE %3 = :id AND top_do_user = :user")
                 .arg(MyTableNameEnumToString(), FNames.Price, FNames.Id))
        .Bind(":price", value)
        .Bind(":id", id)
        .Bind(":user", FUserId)
        .ExecSql();
}

void TItemStagingApi::UpdateMemo(qint64 id, const QString &memo)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE %1 SET top_admin_memo = :memo WHERE %2 = :id AND top_do_user = :user").arg(MyTableNameEnumToString(), FNames.Id))
        .Bind(":memo", memo.trimmed())
        .Bind(":id", id)
        .Bind(":user", FUserId)
        .ExecSql();
}

void TItemStagingApi::DeleteLine(qint64 id)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("DELETE FROM %1 WHERE %2 = :id AND top_do_user = :user").arg(MyTableNameEnumToString(), FNames.Id))
        .Bind(":id", id)
        .Bind(":user", FUserId)
        .ExecSql();
}

void TItemStagingApi::ClearSuccessJiLu()
{
    TAqApi q(Conn());
    // The comparison is for equality, so refused lines, whose log starts with FNames.FailPrefix,
    // and lines not yet tried stay.
    q.SetSql(QStringLiteral("DELETE FROM %1 WHERE %2 = :success AND top_do_user = :user").arg(MyTableNameEnumToString(), FNames.Log))
        .Bind(":success", FNames.Success)
        .Bind(":user", FUserId)
        .ExecSql();
}

bool TItemStagingApi::CheckExistData()
{
    TAqApi q(Conn());
    // One row is enough to answer; the dialect supplies the limiting clause.
    q.SetSql(QStringLiteral("SELECT %1 FROM %2 WHERE top_do_user = :user").arg(FNames.Id, MyTableNameEnumToString()) + q.Dialect().Limit(1))
        .Bind(":user", FUserId)
        .Open();
    return !q.Eof();
}

void TItemStagingApi::MyClearTable()
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("DELETE FROM %1 WHERE top_do_user = :user").arg(MyTableNameEnumToString())).Bind(":user", FUserId).ExecSql();
}

TItemStatement TItemStagingApi::OwnLines() const
{
    // Returned as text with its parameters and not opened, so that a grid can run it on its own.
    // Descending ids put the newest line first.
    return {QStringLiteral("SELECT * FROM %1 WHERE top_do_user = :user ORDER BY %2 DESC").arg(MyTableNameEnumToString(), FNames.Id),
            {{QStringLiteral(":user"), FUserId}}};
}

TItemStatement TItemStagingApi::FailedLines() const
{
    // COALESCE is needed because NULL <> 'x' is not true in SQL: a line with a NULL log would drop
    // out. Lines never tried are included along with the refused ones.
    return {QStringLiteral("SELECT * FROM %1 WHERE top_do_user = :user AND COALESCE(%2,'') <> :success ORDER BY %3 DESC")
                .arg(MyTableNameEnumToString(), FNames.Log, FNames.Id),
            {{QStringLiteral(":user"), FUserId}, {QStringLiteral(":success"), FNames.Success}}};
}

QList<qint64> TItemStagingApi::OwnLineIds()
{
    TAqApi q(Conn());
    // Must keep the same order as OwnLines, or the ids would no longer follow the rows of the
    // grid.
    q.SetSql(QStringLiteral("SELECT %1 FROM %2 WHERE top_do_user = :user ORDER BY %1 DESC").arg(FNames.Id, MyTableNameEnumToString()))
        .Bind(":user", FUserId)
        .Open();
    QList<qint64> ids;
    for (; !q.Eof(); q.Next())
        ids << q.Data().Field(0).AsInt64();
    return ids;
}

void TItemStagingApi::MyRefreshTable(bool myDoAll)
{
    // Exists() is asked first so that Instance() is not called without a data module.
    if (!myDoAll || !TfrmClientDm::Exists()) {
        TMyTableComnApi::MyRefreshTable(myDoAll);
        return;
    }
    if (TGridQuery *grid = TfrmClientDm::Instance().GridQuery(MyTableName())) {
        const TItemStatement own = OwnLines();
        // The grid gets the user's own statement first; the base is then called with false, so it
        // is not asked for a full refresh.
        grid->Reopen(Conn(), own.Sql, own.Params);
    }
    TMyTableComnApi::MyRefreshTable(false);
}

void TItemStagingApi::WriteLog(qint64 id, const QString &log)
{
    TAqApi q(Conn());
    q.SetSql(QStringLiteral("UPDATE %1 SET %2 = :log WHERE %3 = :id AND top_do_user = :user").arg(MyTableNameEnumToString(), FNames.Log, FNames.Id))
        .Bind(":log", log)
        .Bind(":id", id)
        .Bind(":user", FUserId)
        .ExecSql();
}

// The outcome follows from how the transaction body ends: an early return leaves Skipped, a full
// pass gives Posted, and TStagingRefused gives Failed. Other exceptions pass through to the
// caller, and no result is returned.
TStagingResult TItemStagingApi::PostLine(qint64 id)
{
    TStagingResult result;
    TDbConnection &db = Conn();
    try {
        TDbTransaction::Run(db, [&] {
            // Cleared at the start, so that a body entered again does not carry over the result of
            // an earlier pass.
            result = TStagingResult();
            // The claim, already with its log: the line is the user's and not posted. A second run of the
            // same line (another PC of the same user) waits here for the first one's end and then finds it
            // posted; a refused booking rolls the claim back with everything else.
            TAqApi q(db);
            // RETURNING * gives the row as updated, so the claim and the read are one step and
            // line.Log already holds the success text. A line with a NULL log or a failure log can
            // be claimed again.
            q.SetSql(QStringLiteral("UPDATE %1 SET %2 = :success WHERE %3 = :id AND top_do_user = :user AND COALESCE(%2,'') <> :success "
                                    "RETURNING *")
                         .arg(MyTableNameEnumToString(), FNames.Log, FNames.Id))
                .Bind(":success", FNames.Success)
                .Bind(":id", id)
                .Bind(":user", FUserId)
                .Open();
            if (q.Eof())
                return;
            const TStagingLine line = ReadLine(q);
            QString text;
            // Returning normally would keep the claim, and the line would look posted; the
            // exception leaves Run so that claim and partial bookings are undone together.
            if (!BookLine(line, text))
                throw TStagingRefused{text};
            result = {TStagingOutcome::Posted, text};
        });
    } catch (const TStagingRefused &refused) {
        // The whole line rolled back; only its log tells why.
        WriteLog(id, FNames.FailPrefix + refused.Text);
        // The caller gets the bare text, while the stored log carries the prefix before it. The
        // log is written after the rollback, otherwise it would be undone too.
        result = {TStagingOutcome::Failed, refused.Text};
    }
    return result;
}
