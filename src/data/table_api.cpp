/*
 * Marks table rows as selected by a user and works on the rows so marked. Selecting sets
 * top_xuanzhong to 1 and writes the user's holder name into top_lock_uid, but only on rows nobody
 * holds; release, update and delete then touch only rows matching the user's own holder condition.
 * The holder name comes from sources registered in TableApiSession, which a mutex guards. Without
 * a connection of its own, an object runs its release of all rows on a database worker, and that
 * user's later selections on the table wait for it.
 */
#include "data/table_api.h"

#include "data/client_dm.h"
#include "data/grids/grid_query.h"
#include "data/query/database_provider.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <QRegularExpression>
#include <QSqlRecord>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

namespace {

// The enum value is the index, so the names must stand in exactly the order of TTableNameEnum. A
// missing entry at the end would compile and leave a null pointer.
constexpr std::array<const char *, TableNameEnumCount> TableNames = {
    "top_area",           "top_crm_trade",        "top_delay_trade",       "top_export_excel",
    "top_illegal_word",   "top_invoice_template", "top_item",              "top_item_house",
    "top_item_inlog",     "top_item_intemp",      "top_item_kind",         "top_item_outlog",
    "top_item_outtemp",   "top_item_sku",         "top_item_supply",       "top_logistics_company",
    "top_logistics_partner", "top_order",         "top_purchase_order",    "top_purchase_template",
    "top_sale_template",  "top_shop",             "top_sms_task",          "top_trade",
    "top_trade_rate",     "top_trouble_trade",    "top_user",              "top_physical_key",
    "top_exception_word", "top_wlb_add",          "top_package",           "top_log",
};

// Guards the three registered functions below. It is not recursive, so none of them may be called
// while it is held.
QMutex SessionLock;
// Stays empty until registered; CurrentUserId then returns an empty text, which the selection
// methods take as "no user" and answer with no change.
TableApiSession::TUserIdSource UserIdSource;
TableApiSession::TUserIdSource AccountSource;
// top_lock_uid is 50 characters wide; a client is named by 8 hexadecimal digits.
constexpr int TableApiHolderLength = 50;
// AccountOf looks for exactly this many digits, so the client names passed to HolderOf must have
// this length to be recognised again.
constexpr int TableApiClientLength = 8;
TableApiSession::TGridRefresher GridRefresher;

// The account of the holder is put between HeldBefore and HeldAfter; Gone is shown when the row no
// longer exists.
struct TLockTexts {
    TTableNameEnum Table;
    const char *HeldBefore;
    const char *HeldAfter;
    const char *Gone;
};

// Only tables listed here get a lock message; for others GetLockInfo returns an empty text without
// asking the database. A new entry switches the check on.
constexpr TLockTexts LockTexts[] = {
    {TTableNameEnum::top_trade, "此订单目前正被【", "】控制，请稍后再操作！", "此订单已被其它用户删除，无法操作！"},
    {TTableNameEnum::top_area, "这条数据目前正被【", "】控制，请稍后再操作！", "这条数据已被其它用户删除，无法操作！"},
    {TTableNameEnum::top_item, "此商品目前正被【", "】控制，请稍后再操作！", "此商品已被其它用户删除，无法操作！"},
    {TTableNameEnum::top_logistics_partner, "这条数据目前正被【", "】控制，请稍后再操作！",
     "这条数据已被其它用户删除，无法操作！"},
};

// The releases of all rows that are on their way to the database workers, per table and user. A release
// waits on a worker while the user-interface thread goes on handling events, so a tick the user makes
// meanwhile would run first on the main connection and then be cleared by the release asked before it:
// every tick of that user waits until the releases asked before it are through.
QMutex PendingReleaseLock;
// The value is a list because one user can have several releases of the same table under way.
QHash<QString, QList<IDBRequestPtr>> PendingReleases;

// The line break keeps table and user apart, as no table name contains one.
QString PendingReleaseKey(TTableNameEnum table, const QString &userId)
{
    return TableNameToString(table) + u'\n' + userId;
}

void AddPendingRelease(const QString &key, const IDBRequestPtr &request)
{
    QMutexLocker lock(&PendingReleaseLock);
    PendingReleases[key].append(request);
}

// A missing key is no error. An entry is dropped with its last request, so the hash does not grow
// with every user and table.
void RemovePendingRelease(const QString &key, const IDBRequestPtr &request)
{
    QMutexLocker lock(&PendingReleaseLock);
    auto it = PendingReleases.find(key);
    if (it == PendingReleases.end())
        return;
    it->removeAll(request);
    if (it->isEmpty())
        PendingReleases.erase(it);
}

// Works on a copy of the list, so the lock is free while waiting and a finished release can remove
// itself. The shared pointers keep the requests alive even then. Releases added after the copy are
// not waited for.
void AwaitPendingReleases(const QString &key)
{
    QList<IDBRequestPtr> pending;
    {
        QMutexLocker lock(&PendingReleaseLock);
        pending = PendingReleases.value(key);
    }
    QCoreApplication *app = QCoreApplication::instance();
    // Only the thread of the application object handles events while it waits; another thread
    // merely sleeps between its looks at the request.
    const bool guiThread = app && QThread::currentThread() == app->thread();
    for (const IDBRequestPtr &request : pending) {
        // The worker's signal, not the caller's wake-up: the caller may be the very frame this tick runs
        // inside of, waiting in its own event loop.
        while (!request->GetSelf()->Finished()) {
            // Event handlers can run inside this call, so a method that waits here can be entered
            // again before it returns.
            if (guiThread)
                QCoreApplication::processEvents();
            // The short pause keeps the loop from using a whole processor core.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

// White space as the grid statements may carry it, full-width and no-break blanks included.
const QString TableApiBlank = QStringLiteral("[\\t\\n\\r \\x{00A0}\\x{3000}]");

} // namespace

// The value is not checked against TableNameEnumCount, so it must be a real table of the enum.
QString TableNameToString(TTableNameEnum table)
{
    return QString::fromLatin1(TableNames[size_t(table)]);
}

// The comparison is case-sensitive, and *table keeps its old value when the name is unknown.
bool TableNameFromString(const QString &name, TTableNameEnum *table)
{
    for (int i = 0; i < TableNameEnumCount; ++i) {
        if (name == QLatin1String(TableNames[size_t(i)])) {
            *table = TTableNameEnum(i);
            return true;
        }
    }
    return false;
}

namespace {

// A source is copied under the lock and called outside it: it may read the session, which locks too.
TableApiSession::TUserIdSource TableApiSource(const TableApiSession::TUserIdSource &registered)
{
    // The parameter refers to the global itself, so the copy made by the return is the access that
    // needs the lock; it is complete before the lock is released.
    QMutexLocker lock(&SessionLock);
    return registered;
}

} // namespace

void TableApiSession::SetUserIdSource(TUserIdSource source)
{
    QMutexLocker lock(&SessionLock);
    UserIdSource = std::move(source);
}

QString TableApiSession::CurrentUserId()
{
    const TUserIdSource source = TableApiSource(UserIdSource);
    return source ? source() : QString();
}

void TableApiSession::SetAccountSource(TUserIdSource source)
{
    QMutexLocker lock(&SessionLock);
    AccountSource = std::move(source);
}

// Without an account source the account is derived from the holder name by cutting off its client
// part.
QString TableApiSession::CurrentAccount()
{
    const TUserIdSource source = TableApiSource(AccountSource);
    return source ? source() : AccountOf(CurrentUserId());
}

// The account is shortened, never the client part, so two PCs of one long-named account still
// differ. With an 8-digit client the suffix takes 9 characters and leaves 41 of the 50 for the
// account. No account gives no holder.
QString TableApiSession::HolderOf(const QString &account, const QString &client)
{
    if (account.isEmpty())
        return QString();
    const QString suffix = u'@' + client;
    return account.left(TableApiHolderLength - suffix.size()) + suffix;
}

// Undoes HolderOf, apart from any shortening: "anna@0012abcd" gives "anna". The pattern is tied to
// the end, so an @ within the account survives, and a text without such an ending comes back
// whole.
QString TableApiSession::AccountOf(const QString &holder)
{
    static const QRegularExpression client(QStringLiteral("@[0-9a-f]{%1}$").arg(TableApiClientLength));
    const QRegularExpressionMatch match = client.match(holder);
    return match.hasMatch() ? holder.left(match.capturedStart()) : holder;
}

void TableApiSession::SetGridRefresher(TGridRefresher refresher)
{
    QMutexLocker lock(&SessionLock);
    GridRefresher = std::move(refresher);
}

// The connection is kept as a pointer and must outlive this object. Null stands for the main
// connection, and it also sends MyUnXuanZhongAll to the workers.
TMyTableComnApi::TMyTableComnApi(TTableNameEnum table, TDbConnection *connection)
    : FConnection(connection), FMyTableName(table)
{
}

// Resolved anew on each call, so an object made without a connection follows whatever the main
// connection is at that moment.
TDbConnection &TMyTableComnApi::Conn() const
{
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

// Only the first column is read, in the order of the rows; no rows give an empty list.
QStringList TMyTableComnApi::FirstColumnTexts(const QString &sql, const TDbParams &values) const
{
    TAqApi query(Conn());
    query.SetSql(sql);
    for (const auto &[name, value] : values) {
        // Texts go through the string form of Bind, and other types are bound as the variant they
        // are.
        if (value.typeId() == QMetaType::QString)
            query.Bind(name, value.toString());
        else
            query.Bind(name, value);
    }
    query.Open();
    QStringList texts;
    for (; !query.Eof(); query.Next())
        texts << query.Data().Field(0).AsString();
    return texts;
}

// Deletes every row of the table, whoever holds it.
void TMyTableComnApi::MyClearTable()
{
    TAqApi query(Conn());
    query.SetSql(QStringLiteral("DELETE FROM ") + MyTableNameEnumToString());
    query.ExecSql();
}

void TMyTableComnApi::MyRefreshTable(bool myDoAll)
{
    // The grid's rows are reloaded first, so the views notified below redraw from new data.
    // Without the data module or a grid for this table, the views are still notified.
    if (TfrmClientDm::Exists()) {
        if (TGridQuery *grid = TfrmClientDm::Instance().GridQuery(FMyTableName))
            grid->Refresh(Conn(), myDoAll);
    }
    // The views over the grid redraw.
    TableApiSession::TGridRefresher refresher;
    {
        QMutexLocker lock(&SessionLock);
        refresher = GridRefresher;
    }
    if (refresher)
        refresher(FMyTableName, myDoAll);
}

// The user is read once, here. An object that outlives a change of user goes on working for the
// old one.
TMyTableXuanZhongApi::TMyTableXuanZhongApi(TTableNameEnum table, TDbConnection *connection)
    : TMyTableComnApi(table, connection), FUserId(TableApiSession::CurrentUserId())
{
}

// These tables can be selected, but not all in every way: MyXuanZhongShow returns 0 for top_shop,
// whose rows are taken through MyXuanZhongByIds.
bool TMyTableXuanZhongApi::IsXuanZhongTable(TTableNameEnum table)
{
    switch (table) {
    case TTableNameEnum::top_trade:
    case TTableNameEnum::top_area:
    case TTableNameEnum::top_item:
    case TTableNameEnum::top_shop:
    case TTableNameEnum::top_logistics_partner:
        return true;
    default:
        return false;
    }
}

// Supplies :xuan_uid, which stands either in XuanTrueCondition or in the SET part of a statement
// that takes rows.
void TMyTableXuanZhongApi::BindXuanTrue(TAqApi &query) const
{
    query.Bind(QStringLiteral(":xuan_uid"), FUserId);
}

bool TMyTableXuanZhongApi::MyCheckXuanZhongExist()
{
    if (FUserId.isEmpty())
        return false;
    TAqApi query(Conn());
    // One key is enough to answer the question, so the row limit spares the database reading the
    // whole selection.
    query.SetSql(QStringLiteral("SELECT %1 FROM %2 WHERE %3 %4")
                     .arg(KeyColumn(), MyTableNameEnumToString(), XuanTrueCondition(), query.Dialect().Limit(1)));
    BindXuanTrue(query);
    query.Open();
    return query.RecordCount() > 0;
}

// Frees all rows of the table that this user holds and returns their number. With a connection of
// its own the statement runs there directly; otherwise it goes to a worker and is noted as pending
// so that a later selection cannot overtake it.
int TMyTableXuanZhongApi::MyUnXuanZhongAll()
{
    if (FUserId.isEmpty())
        return 0;
    // Both columns are cleared together: other users can take a row only when its top_lock_uid is
    // empty.
    const QString sql = QStringLiteral("UPDATE %1 SET top_xuanzhong = 0, top_lock_uid = '' WHERE %2")
                            .arg(MyTableNameEnumToString(), XuanTrueCondition());
    if (!FConnection) {
        auto request = std::make_shared<TDBRequest>(nullptr, sql, TDbParams{{QStringLiteral(":xuan_uid"), FUserId}});
        const QString key = PendingReleaseKey(MyTableName(), FUserId);
        // Noted before it is queued, so there is no moment in which the release is under way but
        // unknown to AwaitReleases.
        AddPendingRelease(key, request);
        // RaiseIfFailed can throw, so a destructor removes the entry on every way out. It holds
        // references to key and request, which therefore must be declared before it.
        struct TDone {
            const QString &Key;
            const IDBRequestPtr &Request;
            ~TDone() { RemovePendingRelease(Key, Request); }
        } done{key, request};
        GetDBProviders()->Enqueue(request);
        request->Wait();
        request->RaiseIfFailed();
        return request->RowCount();
    }
    // This runs on the caller's connection and is finished on return, so nothing has to be noted
    // as pending.
    TAqApi query(*FConnection);
    query.SetSql(sql);
    BindXuanTrue(query);
    return query.ExecSql();
}

// Cuts the statement from its last ORDER BY to the end: "SELECT * FROM t ORDER BY id DESC" becomes
// "SELECT * FROM t ". A statement that limits its rows comes back unchanged, as does one without
// ordering.
QString TMyTableXuanZhongApi::StripOrderBy(const QString &sql)
{
    // Matches only a TOP with a number at the very start, such as "SELECT TOP 100 *"; there the
    // ordering decides which rows belong to the result.
    static const QRegularExpression topQuery(QStringLiteral("^%1*SELECT%1+TOP%1+\\d+%1").arg(TableApiBlank),
                                             QRegularExpression::CaseInsensitiveOption);
    if (topQuery.match(sql).hasMatch())
        return sql;
    static const QRegularExpression orderBy(QStringLiteral("ORDER%1+BY%1").arg(TableApiBlank),
                                            QRegularExpression::CaseInsensitiveOption);
    // The loop keeps the position of the last match, so an earlier ORDER BY, for example in a
    // subselect, stays in the text.
    qsizetype last = -1;
    auto it = orderBy.globalMatch(sql);
    while (it.hasNext())
        last = it.next().capturedStart();
    if (last < 0)
        return sql;
    // Our form of "SELECT TOP n": the ordering decides which rows a LIMIT or OFFSET shows, so such a query
    // keeps it, as a TOP query does.
    static const QRegularExpression rowLimit(QStringLiteral("(^|%1|\\))(LIMIT|OFFSET)%1").arg(TableApiBlank),
                                             QRegularExpression::CaseInsensitiveOption);
    // The search begins at the last ORDER BY, so a LIMIT inside an earlier subselect does not
    // count as one of the whole statement.
    if (rowLimit.match(sql, last).hasMatch())
        return sql;
    return sql.left(last);
}

// Waits only for releases of this table and this user; those of others cannot clear what this user
// is about to mark.
void TMyTableXuanZhongApi::AwaitReleases() const
{
    if (!FUserId.isEmpty())
        AwaitPendingReleases(PendingReleaseKey(MyTableName(), FUserId));
}

// Takes or releases the rows a grid statement returns and gives back how many changed. The
// statement becomes a derived table, so it must return the key column, and for top_item also
// top_outer_iid when taking.
int TMyTableXuanZhongApi::MyXuanZhongShow(bool aXuanZhong, const QString &gridSql, const TDbParams &gridParams)
{
    const TTableNameEnum table = MyTableName();
    if (FUserId.isEmpty() || gridSql.trimmed().isEmpty())
        return 0;
    // Only taking waits: a pending release would clear the new marks, while a second release of
    // the same rows changes nothing.
    if (aXuanZhong)
        AwaitReleases();
    if (table != TTableNameEnum::top_trade && table != TTableNameEnum::top_area && table != TTableNameEnum::top_item
        && table != TTableNameEnum::top_logistics_partner)
        return 0;
    // The derived table only tells which keys are shown, and for that the order of its rows does
    // not matter.
    const QString shown = table == TTableNameEnum::top_trade ? StripOrderBy(gridSql) : gridSql;
    // The holder test stands in the UPDATE's own condition, which PostgreSQL checks again on a row that
    // another PC changed meanwhile; inside the derived table it would see the old row.
    const QString set = aXuanZhong ? QStringLiteral("top_xuanzhong = 1, top_lock_uid = :xuan_uid")
                                   : QStringLiteral("top_xuanzhong = 0, top_lock_uid = ''");
    // Taking changes free rows only, so rows already held, by others or by this user, are skipped
    // and not counted. Releasing changes this user's rows only.
    const QString holder = aXuanZhong ? QStringLiteral("top_lock_uid = ''") : XuanTrueCondition();
    TDbConnection &connection = Conn();
    auto shownRows = [&] {
        TAqApi query(connection);
        // All texts are inserted by a single arg call, so a percent sign with a digit inside the
        // grid statement is not mistaken for a placeholder.
        query.SetSql(QStringLiteral("UPDATE %1 SET %2 WHERE %3 AND %4 IN (SELECT %4 FROM (%5) AS shown)")
                         .arg(MyTableNameEnumToString(), set, holder, KeyColumn(), shown));
        // The grid statement brings its own placeholders along, so its values must be bound too;
        // none of them may be named :xuan_uid.
        query.Bind(gridParams);
        BindXuanTrue(query);
        return query.ExecSql();
    };
    // One statement needs no transaction: the query object's own retry covers a deadlock.
    if (table != TTableNameEnum::top_item)
        return shownRows();
    // The SKUs and their items go together; a deadlock repeats both.
    int rows = 0;
    // rows is assigned, not added to, so a repeated run does not count twice.
    TDbTransaction::Run(connection, [&] {
        TAqApi skus(connection);
        // Taking: the SKUs of the shown items only; releasing: every SKU the user holds.
        if (aXuanZhong) {
            skus.SetSql(QStringLiteral("UPDATE top_item_sku SET %1 WHERE %2 AND top_outer_iid IN (SELECT top_outer_iid FROM (%3) AS shown)")
                            .arg(set, holder, shown));
            skus.Bind(gridParams);
        } else {
            // No grid statement is embedded here, so there are no grid values to bind.
            skus.SetSql(QStringLiteral("UPDATE top_item_sku SET %1 WHERE %2").arg(set, holder));
        }
        BindXuanTrue(skus);
        skus.ExecSql();
        // The result is the number of items; the SKUs changed above are not included.
        rows = shownRows();
    });
    return rows;
}

// Uses the statement and values the table's grid currently has; without such a grid nothing
// changes and 0 is returned.
int TMyTableXuanZhongApi::MyXuanZhongShow(bool aXuanZhong)
{
    TGridQuery *grid = TfrmClientDm::Instance().GridQuery(MyTableName());
    return grid ? MyXuanZhongShow(aXuanZhong, grid->Sql(), grid->Params()) : 0;
}

// Works on given keys instead of a grid statement and touches only the named table, so for
// top_item the SKUs keep their state. The result can be smaller than the list: of three keys to
// take, one already held gives 2.
int TMyTableXuanZhongApi::MyXuanZhongByIds(bool aXuanZhong, const QList<qint64> &ids)
{
    if (FUserId.isEmpty() || ids.isEmpty())
        return 0;
    QStringList keys;
    // The keys are written into the statement as numbers, so its length grows with the list.
    for (qint64 id : ids)
        keys << QString::number(id);
    if (aXuanZhong)
        AwaitReleases();
    const QString set = aXuanZhong ? QStringLiteral("top_xuanzhong = 1, top_lock_uid = :xuan_uid")
                                   : QStringLiteral("top_xuanzhong = 0, top_lock_uid = ''");
    const QString holder = aXuanZhong ? QStringLiteral("top_lock_uid = ''") : XuanTrueCondition();
    TAqApi query(Conn());
    query.SetSql(QStringLiteral("UPDATE %1 SET %2 WHERE %3 AND %4 IN (%5)")
                     .arg(MyTableNameEnumToString(), set, holder, KeyColumn(), keys.join(u',')));
    BindXuanTrue(query);
    return query.ExecSql();
}

// Returns a message when the row is held by someone else or is gone, and an empty text when this
// user may go on. It only looks and does not take the row.
QString TMyTableXuanZhongApi::GetLockInfo(qint64 key)
{
    const TLockTexts *texts = nullptr;
    for (const TLockTexts &candidate : LockTexts) {
        if (candidate.Table == MyTableName())
            texts = &candidate;
    }
    if (!texts)
        return QString();
    TAqApi query(Conn());
    query.SetSql(QStringLiteral("SELECT top_lock_uid FROM %1 WHERE %2 = :key").arg(MyTableNameEnumToString(), KeyColumn()));
    query.Bind(QStringLiteral(":key"), key);
    query.Open();
    // No row for the key means it was deleted since the caller read it.
    if (query.RecordCount() == 0)
        return QString::fromUtf8(texts->Gone);
    const QString holder = query.FieldByName(QStringLiteral("top_lock_uid")).AsString();
    // The whole holder name is compared, client part included, so the same account on another PC
    // counts as someone else. The message shows only the account.
    if (!holder.isEmpty() && holder != FUserId)
        return QString::fromUtf8(texts->HeldBefore) + TableApiSession::AccountOf(holder) + QString::fromUtf8(texts->HeldAfter);
    return QString();
}

// Checks the current row of the table's grid. A table without lock texts or without a grid gives
// an empty text, whereas a grid without a current row throws.
QString TMyTableXuanZhongApi::GetLockInfo()
{
    const bool checked = std::any_of(std::begin(LockTexts), std::end(LockTexts),
                                     [this](const TLockTexts &t) { return t.Table == MyTableName(); });
    TGridQuery *grid = TfrmClientDm::Instance().GridQuery(MyTableName());
    if (!checked || !grid)
        return QString();
    if (!grid->Active() || grid->Data().Eof())
        throw EDatabaseError(QStringLiteral("表格 %1 没有当前行").arg(MyTableNameEnumToString()));
    // The key is read from the grid's data, so its statement must include the key column.
    return GetLockInfo(grid->Data().FieldByName(KeyColumn()).AsInt64());
}

// Deletes the rows this user holds and returns their number; without a user it does nothing.
int TMyTableXuanZhongApi::MyDeleteByXuanTrue()
{
    if (FUserId.isEmpty())
        return 0;
    TAqApi query(Conn());
    query.SetSql(QStringLiteral("DELETE FROM %1 WHERE %2").arg(MyTableNameEnumToString(), XuanTrueCondition()));
    BindXuanTrue(query);
    return query.ExecSql();
}

// Asks the database on each call and lowers the names so they can be compared. A table the
// database does not know gives an empty list, and then MyUpdateByXuanTrue refuses every column.
QStringList TMyTableXuanZhongApi::TableColumns()
{
    TDbConnection &connection = Conn();
    const QSqlRecord record = connection.Database().record(MyTableNameEnumToString());
    QStringList columns;
    for (int i = 0; i < record.count(); ++i)
        columns << record.fieldName(i).toLower();
    return columns;
}

// Sets the same values on all rows the user holds. A first pair for column top_memo becomes that
// column set to :v0, with the value bound separately. One refused column throws before anything is
// written.
int TMyTableXuanZhongApi::MyUpdateByXuanTrue(const TDbParams &columnValues)
{
    if (FUserId.isEmpty() || columnValues.isEmpty())
        return 0;
    const QStringList known = TableColumns();
    QStringList sets;
    TDbParams params;
    for (int i = 0; i < columnValues.size(); ++i) {
        const QString column = columnValues[i].first.toLower();
        // Column names cannot be bound and go into the text, so each must exist in the table. The
        // key and top_lock_uid are refused, since they decide which row it is and who holds it.
        if (!known.contains(column) || column == KeyColumn() || column == QLatin1String("top_lock_uid"))
            throw EDatabaseError(QStringLiteral("表 %1 没有可更新的字段 %2").arg(MyTableNameEnumToString(), column));
        // Numbering by position keeps the parameter names distinct whatever the columns are
        // called.
        const QString param = QStringLiteral(":v%1").arg(i);
        sets << TSqlDialect::QuoteIdentifier(column) + QStringLiteral(" = ") + param;
        params.append({param, columnValues[i].second});
    }
    TAqApi query(Conn());
    query.SetSql(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                     .arg(MyTableNameEnumToString(), sets.join(QStringLiteral(", ")), XuanTrueCondition()));
    query.Bind(params);
    BindXuanTrue(query);
    return query.ExecSql();
}
