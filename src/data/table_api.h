// table_api.h — what every table API shares: the table names, clearing and refreshing a table, and the
// row selection that office PCs share through top_xuanzhong and top_lock_uid of the row itself.
#pragma once

#include "data/query/aq_api.h"
#include "data/connection/db_connection.h"

#include <QString>
#include <QStringList>

#include <functional>

enum class TTableNameEnum {
    top_area,
    top_crm_trade,
    top_delay_trade,
    top_export_excel,
    top_illegal_word,
    top_invoice_template,
    top_item,
    top_item_house,
    top_item_inlog,
    top_item_intemp,
    top_item_kind,
    top_item_outlog,
    top_item_outtemp,
    top_item_sku,
    top_item_supply,
    top_logistics_company,
    top_logistics_partner,
    top_order,
    top_purchase_order,
    top_purchase_template,
    top_sale_template,
    top_shop,
    top_sms_task,
    top_trade,
    top_trade_rate,
    top_trouble_trade,
    top_user,
    top_physical_key,
    top_exception_word,
    top_wlb_add,
    top_package,
    top_log,
};

constexpr int TableNameEnumCount = int(TTableNameEnum::top_log) + 1;

QString TableNameToString(TTableNameEnum table);
// False when name is none of the table names (exact comparison).
bool TableNameFromString(const QString &name, TTableNameEnum *table);

// Who holds the rows the user ticks: the session, that is the signed-in account on this client (one
// account signed in on two PCs holds two selections), kept in top_lock_uid as HolderOf gives it. The
// session registers where the holder and the account come from.
namespace TableApiSession {
using TUserIdSource = std::function<QString()>;
// The holder id of the session (what top_lock_uid holds for its ticks); empty when nobody is signed in.
void SetUserIdSource(TUserIdSource source);
QString CurrentUserId();
// The signed-in account itself (the database log's user, the creator of records); without a source of
// its own, the account part of the holder id.
void SetAccountSource(TUserIdSource source);
QString CurrentAccount();
// The holder id of an account on a client ("velmora@3f2a9c01"; the account cut so the id fits the
// column), and the account a holder id names (an id of another form is taken as an account).
QString HolderOf(const QString &account, const QString &client);
QString AccountOf(const QString &holder);
// Refreshes the grid dataset of a table; the data module registers it with its grids.
using TGridRefresher = std::function<void(TTableNameEnum table, bool doAll)>;
void SetGridRefresher(TGridRefresher refresher);
}

class IMyTableComnApi {
public:
    virtual ~IMyTableComnApi() = default;
    virtual void MyClearTable() = 0;
    virtual void MyRefreshTable(bool myDoAll) = 0;
};

class TMyTableComnApi : public IMyTableComnApi {
public:
    // connection nullptr: the data module's main connection.
    explicit TMyTableComnApi(TTableNameEnum table, TDbConnection *connection = nullptr);

    TTableNameEnum MyTableName() const { return FMyTableName; }
    void SetMyTableName(TTableNameEnum value) { FMyTableName = value; }
    QString MyTableNameEnumToString() const { return TableNameToString(FMyTableName); }
    // The dialect of the connection the table's statements run on.
    const TSqlDialect &Dialect() const { return Conn().Dialect(); }

    // Deletes every row of the table.
    void MyClearTable() override;
    // Reloads the data module's grid query of the table (nothing for a table without one): with myDoAll
    // its default statement, otherwise its own statement again, back on the same record.
    void MyRefreshTable(bool myDoAll) override;

protected:
    // The connection this table's statements run on.
    TDbConnection &Conn() const;
    // The first column of every row of a statement, as texts; text values bind an empty text as ''.
    QStringList FirstColumnTexts(const QString &sql, const TDbParams &values = {}) const;
    TDbConnection *FConnection;

private:
    TTableNameEnum FMyTableName;
};

// Tables whose rows a user selects for a batch operation. A row is free (top_lock_uid empty) or held by
// one user; a user takes only free rows and releases only the rows the same user holds, each in the
// UPDATE that tests the holder, so two PCs racing for a row leave it with exactly one holder.
class TMyTableXuanZhongApi : public TMyTableComnApi {
public:
    explicit TMyTableXuanZhongApi(TTableNameEnum table, TDbConnection *connection = nullptr);

    // The holder the operations act for: the session's (TableApiSession::CurrentUserId) unless set.
    QString UserId() const { return FUserId; }
    void SetUserId(const QString &userId) { FUserId = userId; }

    // Whether the user holds at least one row of the table.
    bool MyCheckXuanZhongExist();
    // Releases every row the user holds; on the main connection's behalf through the database workers,
    // so that the user-interface thread keeps handling its events while it waits. A tick the user makes
    // meanwhile (in one of those events) waits until the release is through, so it is never cleared.
    int MyUnXuanZhongAll();
    // Selects (true) or releases (false) the rows that the grid statement shows; returns the rows changed.
    // gridSql is the grid's own statement with its parameters; on top_trade its ORDER BY is removed.
    int MyXuanZhongShow(bool aXuanZhong, const QString &gridSql, const TDbParams &gridParams = {});
    // The same over the statement of the data module's grid query of the table.
    int MyXuanZhongShow(bool aXuanZhong);
    // Takes or releases single rows by key, again only free rows or the user's own.
    int MyXuanZhongByIds(bool aXuanZhong, const QList<qint64> &ids);
    // Empty when the user may work on the row with this key, else the message to show (naming the
    // account that holds it).
    QString GetLockInfo(qint64 key);
    // The same for the current row of the data module's grid query; raises EDatabaseError without one.
    QString GetLockInfo();

    // Operations named ByXuanTrue act on the rows the user holds, never on top_xuanzhong alone.
    int MyDeleteByXuanTrue();
    // columnValues: column names (checked against the table's columns) and the values to set.
    int MyUpdateByXuanTrue(const TDbParams &columnValues);
    // The condition those operations use, with ":xuan_uid" bound by BindXuanTrue.
    static QString XuanTrueCondition() { return QStringLiteral("top_lock_uid = :xuan_uid"); }
    void BindXuanTrue(TAqApi &query) const;

    // The text without its trailing ORDER BY clause, unless it is a SELECT TOP n query.
    static QString StripOrderBy(const QString &sql);

    // Whether the table has the two selection columns.
    static bool IsXuanZhongTable(TTableNameEnum table);

protected:
    // Every operation that takes rows for the user calls it first: it waits for the user's releases of
    // this table that are still on their way to the database workers.
    void AwaitReleases() const;

private:
    QString KeyColumn() const { return MyTableNameEnumToString() + QStringLiteral("_id"); }
    QStringList TableColumns();

    QString FUserId;
};
