// client_dm.h — the client data module, created before any window: the main connection every query of the
// user-interface thread runs on, the one-off and deadlock-safe query calls, the generic key/value rows of
// "top_attrs", and the wiring that tells the rest of the system the database is connected.
#pragma once

#include "data/query/aq_api.h"
#include "data/query/database_provider.h"
#include "data/connection/db_connection.h"
#include "data/query/mem_table.h"
#include "platform/shops/shop_item.h"
#include "runtime/json.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

class TCaiNiaoPrintClient;
class TGridEvents;
class TGridModel;
class TGridQuery;
enum class TTableNameEnum;

class TfrmClientDm : public QObject, public IDBProvider {
    Q_OBJECT
public:
    using TKeyValueRow = QList<QPair<QString, QVariant>>;

    // The one instance of the program; creating it makes it the global one.
    explicit TfrmClientDm(QObject *parent = nullptr);
    ~TfrmClientDm() override;
    static TfrmClientDm &Instance();
    static bool Exists();

    TDbConnection &MainConnection() { return FMainCon; }
    const TSqlDialect &Dialect() const { return FMainCon.Dialect(); }

    // Opens a query; a deadlock is tried again after a random wait of up to 999 ms, at most 3 runs.
    TDataSetPtr NewDataSet(const QString &sql, const TDbParams &params = {}, TDataSetPtr reuse = nullptr) override;
    void ReleaseDataSet(TDataSetPtr &dataSet) override { dataSet.reset(); }
    // Runs a statement; a level other than ilUnspecified wraps it in a transaction of that level only.
    int ExecuteSQL(const QString &sql, TIsolationLevel level = TIsolationLevel::ilUnspecified,
                   const TDbParams &params = {}) override;
    QVariant QueryValue(const QString &sql, const TDbParams &params = {}) override;
    QVariantList QueryValues(const QString &sql, const TDbParams &params = {});
    QStringList QueryValueTexts(const QString &sql, const TDbParams &params = {});
    QList<TKeyValueRow> QueryKeyValues(const QString &sql, const TDbParams &params = {});
    // The first column of every row appended to list (cleared first when clearLast).
    void QueryList(const QString &sql, QStringList &list, bool clearLast, const TDbParams &params = {});

    // The value of (table, name, typeId) in "top_attrs", or defVal when there is none or it is NULL.
    QString QueryAttribute(const QString &table, const QString &name, int typeId = 0, const QString &defVal = QString());
    // Replaces the value of the triple, or inserts one when there is none.
    void UpdateAttribute(const QString &table, const QString &name, int typeId, const QString &value);
    // The same on another connection (a worker's, the start-up job's).
    static QString ReadAttribute(TDbConnection &connection, const QString &table, const QString &name, int typeId = 0,
                                 const QString &defVal = QString());
    static void WriteAttribute(TDbConnection &connection, const QString &table, const QString &name, int typeId,
                               const QString &value);

    // The order the given one was split or copied from (top_source_tid), else the id itself.
    QString GetRootTid(const QString &tid);

    // (Re)opens the main connection; raises EDatabaseError. Once the login sequence has finished it
    // loads the shops of the (new) database as well.
    void MyOpenCon(const TDbConnectionSettings &settings);
    // Closes the main connection and drops its settings: until the next MyOpenCon the database workers
    // and the database log find nothing to connect to (a database being restored stays untouched).
    void MyCloseCon();
    // The settings of the open main connection (a copy: any thread may ask); empty while closed.
    TDbConnectionSettings Settings() const;
    // The same for the global module; empty when there is none (any more).
    static TDbConnectionSettings CurrentSettings();
    // The server process id of the main connection; 0 on SQLite.
    int SpId() const { return FSpId; }
    void SetSpId(int id) { FSpId = id; }
    bool LogSQL() const { return FLogSQL; }

    // While this answers true (a program update, a start-up backup still to run), connecting does not yet
    // announce "System.Database.Connected".
    void SetConnectedHold(std::function<bool()> hold) { FConnectedHold = std::move(hold); }
    // The after-connect step once more, for the hold that has ended (the start-up backup done).
    void RaiseConnected() { AfterConnect(); }
    // The handler of a shop's new tokens: gets the shop named by the signal's data and its platform code.
    using TTokenChangedHandler = std::function<void(const IShopItemPtr &shop, const QString &platformCode)>;
    // The signal handlers, registered at the first connection that gets that far.
    void SetPushHandlers(std::function<void()> settingsChanged, TTokenChangedHandler tokenChanged);
    void SetTokenChangedHandler(TTokenChangedHandler tokenChanged) { FOnTokenChanged = std::move(tokenChanged); }
    // Signs the account in again, which reloads the shops' tokens.
    void SetReloginHandler(std::function<void()> relogin) { FRelogin = std::move(relogin); }
    // A message on a shop's token topic ("/Tokens/<kind>/<nick>"): another client's "token.updated"
    // without "state" signs in again. True when it did.
    bool HandleTokenMessage(const QString &topic, const QByteArray &payload, const QString &ownClientId);
    // A message on "/Shops/#" or "/Tokens/#" from the push client. Another client's "token.updated" on a
    // loaded shop's token topic signs in again (at most once while the shop's token stays the same) or,
    // with "state", raises "Shop.License.Done"; its "trade.changed" on the shop's topic raises
    // "Shop.Trade.Changed". Everything else is dropped.
    enum class TPushOutcome { Dropped, Relogin, LicenseDone, TradeChanged };
    TPushOutcome DoShopDataChanged(const QString &topic, const QByteArray &payload, const QString &ownClientId);
    // "Orders.Push.Settings.Changed" for a platform: with "Trade.Push.<code>.Accept" on, the shops with an
    // id and a live access token get their order-push topic; with it off, the subscribed ones lose it and
    // have their push switched off. Returns the topics handed to the sink.
    QStringList ApplyPushSettings(const QString &platformCode);
    // Subscribes (true) or unsubscribes (false) shop topics on the message client.
    void SetShopTopicsSink(std::function<void(const QStringList &, bool subscribe)> sink) { FShopTopicsSink = std::move(sink); }

    // Loads the shops of "top_shop" (and their "top_attrs" values) into the shop lists of the registered
    // platforms; nothing happens while the table does not exist.
    void AddShops();
    // The signed-in account's shop list with the shops' tokens, as a JSON array text.
    void SetShopListSource(std::function<QString()> source) { FShopListSource = std::move(source); }
    // Takes the token topics of shops that were not subscribed yet, to subscribe them on the message client.
    void SetTokenTopicsSink(std::function<void(const QStringList &)> sink) { FTokenTopicsSink = std::move(sink); }

    // The grid query of a table (the statement its grid shows and the rows), nullptr for a table without a
    // grid; all of them run on the main connection.
    TGridQuery *GridQuery(TTableNameEnum table);
    // The model windows bind their views to, one per grid query (rows read in pages, keyed by the
    // table's "<table>_id"); nullptr for a table without a grid.
    TGridModel *GridModel(TTableNameEnum table);
    // The events of the order, line, item and SKU grids, set up on first use.
    TGridEvents &GridEvents();
    // The exchange with the Cainiao print client that the Cainiao print windows and the template editor
    // share (its settings read from the local settings at first use); one exchange at a time.
    TCaiNiaoPrintClient &CaiNiaoPrint();

    // The shop list window's table (ordered by "top_poll_order") and the staff accounts with their
    // rights; the windows that show them fill them.
    TMemTable &ShopShowFmt() { return FShopShowFmt; }
    TMemTable &UserShowFmt() { return FUserShowFmt; }
    // The shop list window's move-up and move-down buttons while that window exists: enabled when the
    // current shop is not the first, and not the last.
    void SetShopMoveButtons(std::function<void(bool upEnabled, bool downEnabled)> handler);

    static constexpr int MaxDeadlockRuns = 3;
    static constexpr int MaxRandomWaitMs = 999;

private:
    static QString AttributeSelectSql();
    static TDbParams AttributeParams(const QString &table, const QString &name, int typeId);
    void AfterConnect();
    void RegisterShopHandlers();
    static void StoreSellerId(const TJson &params);

    TDbConnection FMainCon;
    mutable std::mutex FSettingsLock;
    TDbConnectionSettings FSettings;  // guarded by FSettingsLock
    int FSpId = 0;
    bool FLogSQL = false;
    bool FPushHandlersRegistered = false;
    std::function<bool()> FConnectedHold;
    std::function<void()> FOnPushSettingsChanged;
    TTokenChangedHandler FOnTokenChanged;
    std::function<void()> FRelogin;
    std::function<QString()> FShopListSource;
    std::function<void(const QStringList &)> FTokenTopicsSink;
    std::function<void(const QStringList &, bool)> FShopTopicsSink;
    // The access token each shop ("kind/nick") had when another client's announcement last signed in again.
    std::mutex FReloginLock;
    QHash<QString, QString> FReloginTokens;
    static QList<TMemFieldDef> ShopShowFields();
    static QList<TMemFieldDef> UserShowFields();
    std::map<TTableNameEnum, std::unique_ptr<TGridQuery>> FGridQueries;
    std::map<TTableNameEnum, std::unique_ptr<TGridModel>> FGridModels;
    std::unique_ptr<TGridEvents> FGridEvents;
    std::unique_ptr<TCaiNiaoPrintClient> FCaiNiaoPrint;
    TMemTable FShopShowFmt{ShopShowFields(), QStringLiteral("top_poll_order")};
    TMemTable FUserShowFmt{UserShowFields()};
};
