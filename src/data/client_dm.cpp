/*
 * Owns the main connection and offers the query calls that run on it. The Query... methods go
 * through NewDataSet and so share its deadlock retry, whereas ExecuteSQL runs its statement once.
 * MyOpenCon opens the connection, publishes the settings under their lock for other threads, then
 * announces the connection and, after login, loads the shops. Grid queries, models and helper
 * objects are created at first request and kept. The constructor sets the global pointer, so the
 * module must exist before Instance() is called.
 */
#include "data/client_dm.h"

#include "data/connection/db_signals.h"
#include "data/print/cainiao_print.h"
#include "data/grids/grid_events.h"
#include "data/grids/grid_model.h"
#include "data/grids/grid_query.h"
#include "data/table_api.h"
#include "platform/session/global_api.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_service.h"
#include "runtime/clock.h"
#include "runtime/command_line.h"
#include "runtime/log.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <atomic>

namespace {
// Read by worker threads (the settings of the workers and the database log).
std::atomic<TfrmClientDm *> GInstance{nullptr};

// Answers false while there is no application object, because the arguments come from it.
bool HasSwitch(const QString &name)
{
    return QCoreApplication::instance() && HasCommandSwitch(QCoreApplication::arguments(), name);
}
}  // namespace

TfrmClientDm::TfrmClientDm(QObject *parent) : QObject(parent)
{
    FLogSQL = HasSwitch(QStringLiteral("LogSQL"));
    // Only switches the logging on; without the switch the setting shared by all connections is
    // left as it was.
    if (FLogSQL)
        TDbConnection::SetLogSql(true);
    GInstance = this;
    RegisterShopHandlers();
}

TfrmClientDm::~TfrmClientDm()
{
    // The handlers registered in AfterConnect capture this object, so they have to go before its
    // members do.
    TDbSignals::Clear(this);
    TfrmClientDm *self = this;
    // Clears the pointer only if it still names this module, so a module created later stays the
    // global one. The local copy is needed because a failed exchange writes the current value into
    // it.
    GInstance.compare_exchange_strong(self, nullptr);
}

TfrmClientDm &TfrmClientDm::Instance()
{
    // Release builds normally drop this assertion, so code that may run before the module is
    // created or after it is gone has to ask Exists() first.
    Q_ASSERT_X(GInstance.load(), "TfrmClientDm", "the data module is created before any query");
    return *GInstance.load();
}

bool TfrmClientDm::Exists()
{
    return GInstance.load() != nullptr;
}

TDataSetPtr TfrmClientDm::NewDataSet(const QString &sql, const TDbParams &params, TDataSetPtr reuse)
{
    TAqApi q(FMainCon);
    q.SetMaxRuns(1);  // the module's own rule below is the retry
    q.SetSql(sql).Bind(params);
    // Deadlocks in runs 1 and 2 are followed by a wait and another run; one in run 3 reaches the
    // caller. Other database errors are passed on at once.
    for (int run = 1;; ++run) {
        try {
            q.Open();
            break;
        } catch (const EDatabaseError &e) {
            // PostgreSQL refuses further statements in a transaction after an error until it is
            // rolled back, so repeating only this query could not succeed there.
            if (!e.IsDeadlock() || run >= MaxDeadlockRuns || (FMainCon.InTransaction() && Dialect().IsPostgres()))
                throw;
            // The upper bound is exclusive, hence the + 1: waits run from 0 to 999 ms. The random
            // length keeps two clients from colliding again in step.
            TClock::Current().Sleep(QRandomGenerator::global()->bounded(MaxRandomWaitMs + 1));
        }
    }
    // A reused data set is overwritten in place, so everyone holding that pointer sees the new
    // rows; it is left alone if the query fails.
    TDataSetPtr result = reuse ? reuse : std::make_shared<TDataSet>();
    *result = q.Data();
    // Callers loop straight from the current row to Eof without rewinding.
    result->First();
    return result;
}

int TfrmClientDm::ExecuteSQL(const QString &sql, TIsolationLevel level, const TDbParams &params)
{
    TAqApi q(FMainCon);
    q.SetMaxRuns(1);
    q.SetSql(sql).Bind(params);
    if (level == TIsolationLevel::ilUnspecified)
        return q.ExecSql();
    // The level belongs to this transaction only, so the connection's own level is back afterwards on
    // success and on failure alike.
    TDbTransaction transaction(FMainCon, level);
    const int rows = q.ExecSql();
    transaction.Commit();
    return rows;
}

// Without a row the result is an invalid QVariant, which also answers true to isNull();
// QueryAttribute therefore covers a missing row and a NULL with one test.
QVariant TfrmClientDm::QueryValue(const QString &sql, const TDbParams &params)
{
    TDataSetPtr ds = NewDataSet(sql, params);
    return ds->Eof() ? QVariant() : ds->Field(0).Value();
}

// Takes the first row only; without a row the list is empty, so check its size before indexing.
QVariantList TfrmClientDm::QueryValues(const QString &sql, const TDbParams &params)
{
    TDataSetPtr ds = NewDataSet(sql, params);
    QVariantList out;
    if (!ds->Eof())
        for (int i = 0; i < ds->FieldCount(); ++i)
            out << ds->Field(i).Value();
    return out;
}

// A NULL becomes an empty text rather than being skipped, which keeps each text at its column's
// position.
QStringList TfrmClientDm::QueryValueTexts(const QString &sql, const TDbParams &params)
{
    QStringList out;
    for (const QVariant &v : QueryValues(sql, params))
        out << (v.isNull() ? QString() : v.toString());
    return out;
}

// A list of pairs keeps the columns in SELECT order and also keeps two columns of the same name.
QList<TfrmClientDm::TKeyValueRow> TfrmClientDm::QueryKeyValues(const QString &sql, const TDbParams &params)
{
    TDataSetPtr ds = NewDataSet(sql, params);
    QList<TKeyValueRow> rows;
    for (; !ds->Eof(); ds->Next()) {
        TKeyValueRow row;
        for (int i = 0; i < ds->FieldCount(); ++i)
            row.append({ds->FieldNames()[i], ds->Field(i).Value()});
        rows << row;
    }
    return rows;
}

void TfrmClientDm::QueryList(const QString &sql, QStringList &list, bool clearLast, const TDbParams &params)
{
    TDataSetPtr ds = NewDataSet(sql, params);
    // Cleared only after the query has succeeded, so an exception leaves the caller's list as it
    // was.
    if (clearLast)
        list.clear();
    for (; !ds->Eof(); ds->Next())
        list << ds->Field(0).AsString();
}

QString TfrmClientDm::QueryAttribute(const QString &table, const QString &name, int typeId, const QString &defVal)
{
    const QVariant v = QueryValue(AttributeSelectSql(), AttributeParams(table, name, typeId));
    return v.isNull() ? defVal : v.toString();
}

void TfrmClientDm::UpdateAttribute(const QString &table, const QString &name, int typeId, const QString &value)
{
    WriteAttribute(FMainCon, table, name, typeId, value);
}

QString TfrmClientDm::AttributeSelectSql()
{
    return QStringLiteral("select val from top_attrs where src_table=:src_table and src_key=:src_key and type_id=:type_id");
}

// The names are the column names with a colon in front. WriteAttribute binds its upsert with them
// too, so a change here must suit both statements.
TDbParams TfrmClientDm::AttributeParams(const QString &table, const QString &name, int typeId)
{
    return {{QStringLiteral(":src_table"), table}, {QStringLiteral(":src_key"), name}, {QStringLiteral(":type_id"), typeId}};
}

// Static and without access to members, so a worker can call it with its own connection and never
// touches the main one.
QString TfrmClientDm::ReadAttribute(TDbConnection &connection, const QString &table, const QString &name, int typeId,
                                    const QString &defVal)
{
    TAqApi query(connection);
    query.SetSql(AttributeSelectSql()).Bind(AttributeParams(table, name, typeId));
    query.Open();
    if (query.Eof())
        return defVal;
    const QVariant v = query.Data().Field(0).Value();
    return v.isNull() ? defVal : v.toString();
}

void TfrmClientDm::WriteAttribute(TDbConnection &connection, const QString &table, const QString &name, int typeId,
                                  const QString &value)
{
    // One statement on the triple's unique index: two PCs writing a new value at once (the download
    // leader row) both succeed, the later one's value standing, where update-then-insert failed the
    // second PC on the key.
    TAqApi upsert(connection);
    upsert.SetSql(connection.Dialect().Upsert(QStringLiteral("top_attrs"),
                                              {QStringLiteral("src_table"), QStringLiteral("src_key"), QStringLiteral("type_id")},
                                              {QStringLiteral("val")}))
        .Bind(AttributeParams(table, name, typeId))
        .Bind(QStringLiteral(":val"), value);
    upsert.ExecSql();
}

// The map holds pointers to the objects, so a returned address stays valid when queries for other
// tables are added. A table without default SQL gets no entry and is asked about again next time.
TGridQuery *TfrmClientDm::GridQuery(TTableNameEnum table)
{
    auto it = FGridQueries.find(table);
    if (it == FGridQueries.end()) {
        const QString defaultSql = TGridQuery::DefaultSqlOf(table);
        if (defaultSql.isEmpty())
            return nullptr;
        it = FGridQueries.emplace(table, std::make_unique<TGridQuery>(defaultSql, TableNameToString(table) + QStringLiteral("_id")))
                 .first;
    }
    return it->second.get();
}

// Each model is built over the table's grid query. FGridModels is declared after FGridQueries and
// FMainCon, so the models are destroyed first; keep that order of members.
TGridModel *TfrmClientDm::GridModel(TTableNameEnum table)
{
    auto it = FGridModels.find(table);
    if (it == FGridModels.end()) {
        TGridQuery *query = GridQuery(table);
        if (!query)
            return nullptr;
        it = FGridModels
                 .emplace(table, std::make_unique<TGridModel>(*query, FMainCon, TableNameToString(table) + QStringLiteral("_id")))
                 .first;
    }
    return it->second.get();
}

// The test and the creation are not locked, so first calls must not come from two threads at once;
// the same holds for CaiNiaoPrint and the grid maps.
TGridEvents &TfrmClientDm::GridEvents()
{
    if (!FGridEvents)
        FGridEvents = std::make_unique<TGridEvents>(*this);
    return *FGridEvents;
}

TCaiNiaoPrintClient &TfrmClientDm::CaiNiaoPrint()
{
    if (!FCaiNiaoPrint)
        FCaiNiaoPrint = std::make_unique<TCaiNiaoPrintClient>();
    return *FCaiNiaoPrint;
}

// Goes back a single step: if C came from B and B from A, the answer for C is B. An order that is
// not in the table, or has no source, gives its own id.
QString TfrmClientDm::GetRootTid(const QString &tid)
{
    const QVariant v = QueryValue(QStringLiteral("select top_source_tid from top_trade where top_tid=:tid"),
                                  {{QStringLiteral(":tid"), tid}});
    const QString source = v.isNull() ? QString() : v.toString();
    return source.isEmpty() ? tid : source;
}

void TfrmClientDm::MyOpenCon(const TDbConnectionSettings &settings)
{
    try {
        FMainCon.Open(settings);
        TAqApi q(FMainCon);
        // Inside the try block, so a connection that opens but cannot answer this query counts as
        // failed. The clean-up then drops the earlier settings too; the previous database is not
        // reopened.
        q.SetSql(Dialect().ProcessIdSql()).Open();
        FSpId = q.Data().Field(0).AsInteger();
    } catch (...) {
        // Nobody follows settings that did not open.
        MyCloseCon();
        throw;
    }
    {
        // Workers and jobs that read the settings meanwhile still got the database that was open.
        std::lock_guard lock(FSettingsLock);
        FSettings = settings;
    }
    // Comes after the settings are stored, because whoever reacts to the signal may ask for them.
    AfterConnect();
    if (CurrentLoginStage() == TLoginStage::Finished)
        AddShops();
}

void TfrmClientDm::MyCloseCon()
{
    FMainCon.Close();
    {
        std::lock_guard lock(FSettingsLock);
        FSettings = TDbConnectionSettings();
    }
    FSpId = 0;
}

// Returns a copy made under the lock; a reference would let another thread read while MyOpenCon or
// MyCloseCon assigns.
TDbConnectionSettings TfrmClientDm::Settings() const
{
    std::lock_guard lock(FSettingsLock);
    return FSettings;
}

TDbConnectionSettings TfrmClientDm::CurrentSettings()
{
    // Loaded once, so that the test and the call use the same pointer value; calling Exists() and
    // then Instance() would read it twice.
    TfrmClientDm *dm = GInstance.load();
    return dm ? dm->Settings() : TDbConnectionSettings();
}

// May be called before or after the first connection, since the registered lambdas look these
// members up when a signal arrives. Either may be empty.
void TfrmClientDm::SetPushHandlers(std::function<void()> settingsChanged, TTokenChangedHandler tokenChanged)
{
    FOnPushSettingsChanged = std::move(settingsChanged);
    FOnTokenChanged = std::move(tokenChanged);
}

// A hold stops both the announcement and the registration below, so RaiseConnected has to be
// called once it ends.
void TfrmClientDm::AfterConnect()
{
    // Nothing here forces a database back to multi-user use: that would roll back other clients' work.
    if (FConnectedHold && FConnectedHold())
        return;
    TDbSignals::Raise(QStringLiteral("System.Database.Connected"));
    // Each reconnection announces itself again, but a second registration would make every signal
    // run its handler twice.
    if (FPushHandlersRegistered)
        return;
    FPushHandlersRegistered = true;
    // The data names the platform whose push setting changed ("platform": its code).
    TDbSignals::WaitWithParams(
        QStringLiteral("Orders.Push.Settings.Changed"),
        [this](const TJson &params) {
            const QString code = params.IsObject() ? params.ValueByName(QStringLiteral("platform")) : QString();
            if (!code.isEmpty()) {
                // A failed subscription is logged here so that the callback below still runs and
                // the error does not reach whoever raised the signal. Without a platform code the
                // subscriptions stay as they are, yet the callback is still called.
                try {
                    ApplyPushSettings(code);
                } catch (const std::exception &e) {
                    TLog::Error(QStringLiteral("ClientDm"), QStringLiteral("订阅店铺推送失败:%1").arg(QString::fromUtf8(e.what())));
                }
            }
            if (FOnPushSettingsChanged)
                FOnPushSettingsChanged();
        },
        this, true);
    TDbSignals::WaitWithParams(
        QStringLiteral("Shop.AccessToken.Changed"),
        [this](const TJson &params) {
            const IShopItemPtr shop = ShopOfSignal(params);
            if (!shop || !FOnTokenChanged)
                return;
            const IShopServicePtr shops = shop->GetShopService();
            const IShopPlatformServicePtr platform = shops ? shops->GetPlatformService() : nullptr;
            // The code from the shop's own platform service comes first; the one in the signal is
            // used only when the shop has no such service.
            FOnTokenChanged(shop, platform ? platform->GetCode() : params.ValueByName(QStringLiteral("platform")));
        },
        this, true);
}
