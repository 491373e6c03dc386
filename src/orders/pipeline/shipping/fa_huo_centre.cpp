// fa_huo_centre.cpp — the shipping run: the row walk and the local decisions on the run's thread, the
// platform sends on the worker pool, their results handed back to the run's thread.
#include "orders/pipeline/shipping/fa_huo_centre.h"

#include "data/client_dm.h"
#include "data/connection/db_connection.h"
#include "data/connection/sql_dialect.h"
#include "data/query/database_provider.h"
#include "data/stock/auto_chu_ku_controller.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_order_api.h"
#include "orders/pipeline/shipping/yop_logistics_api.h"
#include "platform/couriers/logistics_company.h"
#include "platform/couriers/logistics_service.h"
#include "platform/couriers/multi_logistics.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_ident.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_service.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/date_time.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "runtime/stack_trace.h"
#include "runtime/workers.h"
#include "server/global_api.h"
#include "server/yop_api.h"
#include "server/vlm_helper.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHostInfo>

#include <algorithm>
#include <future>

namespace {

const QString FaHuoCentreLogTag = QStringLiteral("发货中心");
const QString FaHuoClaimTable = QStringLiteral("top_trade_send");

// Returns the text before the first underscore, or the whole id when there is none. The part
// "123_2" of a split order gives "123", the id the marketplace knows.
QString FaHuoCutAtUnderscore(const QString &id)
{
    return id.section(u'_', 0, 0);
}

QString FaHuoNowText()
{
    return TDateTime::Now().ToString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Orders made in this program and not fetched from a marketplace. The codes are the ones
// AutoSendSources produces, so a new source has to be added in both places.
bool FaHuoIsLocalSource(const QString &from)
{
    return from == QLatin1String("CopyAdd") || from == QLatin1String("AdminAdd") || from == QLatin1String("ImportExcel");
}

// Seconds since the epoch, zero-padded so that stored claims compare as text.
QString FaHuoClaimStamp(qint64 seconds)
{
    // 5 becomes "000000000005". Claim stores this stamp followed by a bar and the client, and its
    // "val < :stale" is a text comparison that holds only while the width is fixed.
    return QStringLiteral("%1").arg(seconds, 12, 10, QLatin1Char('0'));
}

} // namespace

// ---- the pages' services ------------------------------------------------------------------------------

void TFaHuoPageServices::Say(const QString &text) const
{
    // Without an Inform hook the text goes to the log, so a run without a window does not lose it.
    if (Inform)
        Inform(text);
    else
        TLog::Info(FaHuoCentreLogTag, text);
}

void TFaHuoPageServices::Sound(const QString &name) const
{
    if (Play)
        Play(name);
}

void TFaHuoPageServices::Run(TFaHuoCentre &centre) const
{
    // A ShowCentre hook takes over completely. Without one, Reset has to precede Run, because Run
    // restarts the counters but does not clear the logs or the template cache.
    if (ShowCentre) {
        ShowCentre(centre);
        return;
    }
    centre.Reset();
    centre.Run();
}

bool TFaHuoPageServices::Allowed(const QString &right) const
{
    // The hook replaces the global rights altogether. Below it, a right name that matches none of
    // the tests is answered by the fahuoCheck right.
    if (HasRight)
        return HasRight(right);
    if (right == QLatin1String("fahuoBatch"))
        return TGlobalApi::HasRight(TRight::fahuoBatch);
    if (right == QLatin1String("fahuoScan"))
        return TGlobalApi::HasRight(TRight::fahuoScan);
    if (right == QLatin1String("top_trade_edt"))
        return TGlobalApi::HasRight(TRight::tradeEdt);
    return TGlobalApi::HasRight(TRight::fahuoCheck);
}

// ---- the refund guard ------------------------------------------------------------------------------------

bool TOrderStatusChecker::LocalHasRefund(IDBProvider &db, const QString &tid, const QString &shopKind,
                                         const QString &sellerNick)
{
    // With neither shop kind nor nick the query could not be tied to a shop, so the local check
    // answers no without asking the database.
    if (shopKind.isEmpty() && sellerNick.isEmpty())
        return false;
    // One line with an open or finished refund is enough to hold the order. NULL, empty, CLOSED
    // and NO_REFUND count as no refund, and the join on both id and top_xuhao keeps lines with
    // their own order row.
    const QVariant count = db.QueryValue(
        QStringLiteral("SELECT COUNT(*) FROM top_order o JOIN top_trade t ON t.top_tid = o.top_tid AND t.top_xuhao = o.top_xuhao "
                       "WHERE o.top_tid = :tid AND t.top_seller_nick = :nick AND t.top_shop_kind = :kind "
                       "AND o.top_refund_status IS NOT NULL AND o.top_refund_status NOT IN ('CLOSED','NO_REFUND','')"),
        {{QStringLiteral(":tid"), tid}, {QStringLiteral(":nick"), sellerNick}, {QStringLiteral(":kind"), shopKind}});
    return count.toLongLong() > 0;
}

// Groups ids by shop kind plus shop, the same key GroupOrders expects. Ids are cut but not
// deduplicated: "123_1" and "123_2" put "123" into the list twice.
void TOrderStatusChecker::AddOrder(const QString &shopKind, const QString &shop, const QString &tid)
{
    TOrderCheckItem &item = FShops[shopKind + shop];
    item.Kind = shopKind;
    item.Nick = shop;
    item.Orders << FaHuoCutAtUnderscore(tid);
}

QStringList TOrderStatusChecker::GroupOrders(const QString &key) const
{
    const auto it = FShops.find(key);
    return it == FShops.end() ? QStringList() : it->second.Orders;
}

// Asks the cheapest source first: the stored lines, then the collected FRefundOrders, then the
// marketplace itself. For an empty kind, Pdd and Jop the collected set has the last word, so no
// request per order is made.
bool TOrderStatusChecker::IsRefund(IDBProvider &db, const QString &tid, const QString &shopKind, const QString &sellerNick)
{
    if (LocalHasRefund(db, tid, shopKind, sellerNick))
        return true;
    if (shopKind.isEmpty() || shopKind == QLatin1String("Pdd") || shopKind == QLatin1String("Jop"))
        return FRefundOrders.contains(FaHuoCutAtUnderscore(tid));
    // Offline orders (shop kind "NoShop") have no marketplace to ask.
    if (shopKind == QLatin1String("NoShop"))
        return false;
    // Each link of this chain may be null, and the next one is asked only when the previous
    // exists. A shop that can't be found can't be queried, which counts as no refund.
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(shopKind);
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    const IShopItemPtr shop = shops ? shops->ByPlatformAccount(sellerNick) : nullptr;
    if (!shop)
        return false;
    // A new order item carries no status yet, so Refresh has to come before GetRefundStatus.
    const IOrderItemPtr order = shop->GetOrderService()->CreateOrder(tid);
    order->Refresh();
    return order->GetRefundStatus() != TRefundStatus::rsNone;
}

// ---- the centre ----------------------------------------------------------------------------------------

struct TFaHuoCentre::TJobOrder {
    TRow Row;
    IShopItemPtr Shop;
    IOrderItemPtr Order;
    // The single number the parcel is sent with, already cut from the row's comma-separated list.
    QString OutSid;
    // Zero means no courier was found; QueueOrderSend does not queue a job in that state.
    qint64 CompanyId = 0;
    // Line ids cut at the underscore, so that SendOrderJob can compare them with the ids in the
    // marketplace's statuses.
    QStringList LineIds;
};

// The query given to SetSqlCode has to deliver these columns, since DoRun reads each of them by
// name. A further column needs a change here and in DoRun's row.
QString TFaHuoCentre::Columns()
{
    return QStringLiteral("top_xuhao,top_tid,top_type,top_shipping_type,top_company_code,top_company_name,top_template_code,"
                          "top_out_sid,top_buyer_nick,top_plain_recv_name,top_plain_recv_mobile,top_seller_nick,"
                          "top_shop_kind,top_trade_from,top_consign_time");
}

TFaHuoCentre::TFaHuoCentre(TDbConnection *connection, IDBProvider *provider, TIniFile *ini)
    : FConnection(connection), FProvider(provider), FIni(ini)
{
    if (!FIni) {
        FOwnIni = std::make_unique<TIniApi>();
        FIni = FOwnIni.get();
    }
    // Host name and process id, as in "PC1#4120", tell apart two instances on one PC. Claim writes
    // this into the claim and Release matches on it.
    ClientId = QHostInfo::localHostName() + u'#' + QString::number(QCoreApplication::applicationPid());
}

TFaHuoCentre::~TFaHuoCentre() = default;

// Nothing is executed here. DoRun opens the query and calls afterOpen once, when the rows are read
// and before they are sorted and checked.
void TFaHuoCentre::SetSqlCode(const QString &sql, const TDbParams &params, std::function<void()> afterOpen)
{
    FSqlCode = sql;
    FSqlParams = params;
    FAfterOpen = std::move(afterOpen);
}

// True means both "stop requested" and "no run active", which is why closing the window is enabled
// with it. DoRun polls the flag only while it walks the rows; sends already handed to the pool run
// to their end.
void TFaHuoCentre::SetIsStop(bool value)
{
    FIsStop = value;
    if (FView)
        FView->SetCloseEnabled(value);
}

// Clears what outlives a run: the logs, the progress and the template cache, so that edited
// extensions are read again.
void TFaHuoCentre::Reset()
{
    FProgress = 0;
    FProgressMax = 0;
    FTrueLog.clear();
    FFalseLog.clear();
    FTemplatesLoaded = false;
    FTemplateExts.clear();
    // An empty text means the key is missing. The default is then written, so the setting shows up
    // in the ini as switched on.
    if (FIni->ReadString(QStringLiteral("FaHuo"), QStringLiteral("CompleteAutoCloseEnabled")).isEmpty())
        FIni->WriteBool(QStringLiteral("FaHuo"), QStringLiteral("CompleteAutoCloseEnabled"), true);
    FCompleteAutoClose = FIni->ReadBool(QStringLiteral("FaHuo"), QStringLiteral("CompleteAutoCloseEnabled"), true);
    if (FView) {
        FView->SetProgress(0, 0);
        FView->LogsChanged();
    }
}

void TFaHuoCentre::SetCompleteAutoClose(bool value)
{
    // Kept in the member as well as the ini, because DoRun tests only the member at its end.
    FCompleteAutoClose = value;
    FIni->WriteBool(QStringLiteral("FaHuo"), QStringLiteral("CompleteAutoCloseEnabled"), value);
}

// Builds a list for an SQL IN clause and doubles embedded apostrophes: the ids 1 and O'2 give
// '1','O''2'. With nothing sent the result is an empty string, which a caller has to test before
// putting it between brackets.
QString TFaHuoCentre::SentOrders() const
{
    QMutexLocker guard(&FSentLock);
    QStringList quoted;
    for (const QString &tid : FSent)
        quoted << u'\'' + QString(tid).replace(u'\'', QStringLiteral("''")) + u'\'';
    return quoted.join(u',');
}

void TFaHuoCentre::AddSent(const QString &tid)
{
    // Workers append here from SendOrderJob while the window may be reading SentOrders, hence the
    // lock.
    QMutexLocker guard(&FSentLock);
    FSent << tid;
}

// The extension is always appended and an existing file is overwritten. An empty log still yields
// an empty file and true, because only a negative write result is a failure.
bool TFaHuoCentre::ExportFalseLog(QString fileName) const
{
    if (fileName.isEmpty())
        return false;
    fileName += QStringLiteral(".txt");
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(FFalseLog.toUtf8()) >= 0;
}

// Translates the words of the setting into the codes found in top_trade_from: "Copy, Import" gives
// CopyAdd and ImportExcel. Blanks around a word are ignored and unknown words dropped.
QStringList TFaHuoCentre::AutoSendSources(const QString &setting)
{
    QStringList sources;
    for (const QString &entry : setting.split(u',', Qt::SkipEmptyParts)) {
        const QString e = entry.trimmed();
        if (e == QLatin1String("Copy"))
            sources << QStringLiteral("CopyAdd");
        else if (e == QLatin1String("Admin"))
            sources << QStringLiteral("AdminAdd");
        else if (e == QLatin1String("Import"))
            sources << QStringLiteral("ImportExcel");
    }
    return sources;
}

// Gives the text stored as the order's local status. A partly sent order still maps to waiting, so
// LogSuccess raises that status before it calls this. An unlisted status falls to the shipped
// code, which suits a caller that has just sent the order.
QString TFaHuoCentre::StatusCode(TOrderStatus status)
{
    switch (status) {
    case osBeforePay:
        return QStringLiteral("WAIT_BUYER_PAY");
    case osAfterPay:
    case osPartSent:
    case osForbiden:
    case osLocked:
        return QStringLiteral("WAIT_SELLER_SEND_GOODS");
    case osToDistribution:
    case osInDistribution:
    case osAfterSent:
        return QStringLiteral("WAIT_BUYER_CONFIRM_GOODS");
    case osAfterSign:
    case osBeforeReturn:
    case osAfterReturn:
        return QStringLiteral("TRADE_FINISHED");
    case osAfterReject:
    case osClosed:
        return QStringLiteral("TRADE_CLOSED");
    case osCancel:
        return QStringLiteral("TRADE_CLOSED_BY_TAOBAO");
    default:
        return QStringLiteral("WAIT_BUYER_CONFIRM_GOODS");
    }
}

// Works on the first start mark and the first end mark behind it. With marks "[" and "]", "a[b]c"
// becomes "ac" when the marks go too and "a[]c" when they stay. If either mark is missing, the
// text comes back unchanged.
QString TFaHuoCentre::ReplaceBetween(const QString &text, const QString &startMark, const QString &endMark, bool removeMarks)
{
    const qsizetype start = text.indexOf(startMark);
    if (start < 0)
        return text;
    const qsizetype end = text.indexOf(endMark, start + startMark.size());
    if (end < 0)
        return text;
    if (removeMarks)
        return text.left(start) + text.mid(end + endMark.size());
    return text.left(start + startMark.size()) + text.mid(end);
}

// ---- template extensions -----------------------------------------------------------------------------

void TFaHuoCentre::LoadTemplateExts()
{
    // The table is read once and kept until Reset, since several lookups are made for each row of
    // a run.
    if (FTemplatesLoaded)
        return;
    FTemplatesLoaded = true;
    FTemplateExts.clear();
    TDbConnection &db = FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
    TAqApi q(db);
    q.SetSql(QStringLiteral("SELECT top_template_code,top_exts FROM top_logistics_company "
                            "WHERE top_exts IS NOT NULL AND top_exts <> '' ORDER BY top_logistics_company_id"))
        .Open();
    for (; !q.Eof(); q.Next()) {
        const QString code = q.FieldByName(QStringLiteral("top_template_code")).AsString();
        // The lowest id with a readable JSON object wins. If rows 3 and 7 share a code, row 3 is
        // used; only when its text does not parse to an object does row 7 take its place.
        if (FTemplateExts.contains(code))
            continue;
        TJsonParseError error;
        TJson json = TJson::Parse(q.FieldByName(QStringLiteral("top_exts")).AsString(), &error);
        if (!error.ok || !json.IsObject())
            continue;
        FTemplateExts.insert(code, std::make_shared<TJson>(std::move(json)));
    }
}

// The setting is either one string for every shop kind or an object by kind: with
// {"Top":"A","Default":"B"} a Top order gets A and a Pdd order B. Null means no setting. The
// pointer leads into FTemplateExts and is valid only until Reset clears it.
const TJson *TFaHuoCentre::SendCompanyValue(const QString &templateCode, const QString &shopKind)
{
    LoadTemplateExts();
    const auto it = FTemplateExts.constFind(templateCode);
    if (it == FTemplateExts.constEnd())
        return nullptr;
    const TJson *value = (*it)->Find(QStringLiteral("send_company_code"));
    if (!value)
        return nullptr;
    if (value->IsString())
        return value;
    if (value->IsObject()) {
        if (const TJson *byKind = value->Find(shopKind); byKind && byKind->IsString())
            return byKind;
        if (const TJson *byDefault = value->Find(QStringLiteral("Default")); byDefault && byDefault->IsString())
            return byDefault;
    }
    return nullptr;
}

// Falls back to def, the order's own courier code, when the template names none for this shop
// kind.
QString TFaHuoCentre::SendCompanyCode(const QString &templateCode, const QString &shopKind, const QString &def)
{
    const TJson *value = SendCompanyValue(templateCode, shopKind);
    return value ? value->AsString() : def;
}

// The setting may carry the id behind an equals sign: "ABC=123" gives 123 without a lookup. "ABC",
// "ABC=0" and "ABC=x" give no usable id, so the shop kind's courier list is searched for "ABC".
// Zero means not found.
qint64 TFaHuoCentre::SendCompanyId(const QString &templateCode, const QString &companyCode, const QString &shopKind)
{
    const TJson *value = SendCompanyValue(templateCode, shopKind);
    const QString text = value ? value->AsString() : companyCode;
    const QString code = text.section(u'=', 0, 0);
    bool ok = false;
    const qint64 id = text.contains(u'=') ? text.section(u'=', 1).toLongLong(&ok) : 0;
    if (ok && id != 0)
        return id;
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(shopKind);
    const ILogisticsServicePtr couriers = platform ? platform->GetLogisticsService() : nullptr;
    const ILogisticsCompanyPtr courier = couriers ? couriers->Find(code) : nullptr;
    return courier ? courier->GetId() : 0;
}

// Reads another value of the template's extensions by its path; def covers both an unknown
// template and a missing path.
QString TFaHuoCentre::TemplateExt(const QString &templateCode, const QString &path, const QString &def)
{
    LoadTemplateExts();
    const auto it = FTemplateExts.constFind(templateCode);
    if (it == FTemplateExts.constEnd())
        return def;
    const TJson *value = (*it)->ItemByPath(path);
    return value ? value->AsString() : def;
}

// ---- the run's thread ----------------------------------------------------------------------------------

void TFaHuoCentre::OnRunThread(const std::function<void()> &fn)
{
    // A call that already is on the run's thread executes directly. Queued, it would wait for a
    // drain that only this same thread can perform.
    if (std::this_thread::get_id() == FRunThread) {
        fn();
        return;
    }
    // Shared because std::function needs a copyable callable and a promise can only be moved.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> future = done->get_future();
    {
        std::lock_guard guard(FCallLock);
        FCalls.push_back([fn, done] {
            try {
                fn();
                done->set_value();
            } catch (...) {
                // An exception from fn travels back to the waiting worker and is rethrown there by
                // get, so the run's thread is not torn out of its loop.
                done->set_exception(std::current_exception());
            }
        });
    }
    FCallWake.notify_all();
    // Blocks until the call has run, which keeps references captured by fn valid. For the same
    // reason a caller must not hold a lock that the run's thread needs.
    future.get();
}

// The lock covers only taking a call from the queue. The call itself runs unlocked, so other
// workers can queue theirs while a slow one executes.
void TFaHuoCentre::DrainRunThread()
{
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard guard(FCallLock);
            if (FCalls.empty())
                return;
            call = std::move(FCalls.front());
            FCalls.pop_front();
        }
        call();
    }
}

// Called once for each row that reaches its final result, which is how the progress arrives at the
// number of rows. The counter has no lock and relies on being touched on the run's thread alone.
void TFaHuoCentre::Bump()
{
    ++FProgress;
    if (FView) {
        FView->SetProgress(FProgress, FProgressMax);
        FView->LogsChanged();
    }
}

IDBProvider &TFaHuoCentre::Provider()
{
    if (FProvider)
        return *FProvider;
    // Run sets FRunProvider before a worker starts, so this assignment serves calls made outside a
    // run.
    if (!FRunProvider)
        FRunProvider = GetDBProviders();
    return *FRunProvider;
}

// ---- claims --------------------------------------------------------------------------------------------

int TFaHuoCentre::Claim(IDBProvider &db, const QString &tid)
{
    // The database's clock: a PC whose own clock is off neither takes over a claim too soon nor keeps one
    // too long.
    const QVariant clock = FDialect ? db.QueryValue(QStringLiteral("SELECT ") + FDialect->EpochSeconds()) : QVariant();
    // The PC's clock is only the fallback, used when no dialect is known yet or the query returned
    // nothing.
    const qint64 now = clock.isValid() && !clock.isNull() ? clock.toLongLong() : QDateTime::currentSecsSinceEpoch();
    // A claim left by a client that died while sending lets the order go after a while.
    db.ExecuteSQL(QStringLiteral("DELETE FROM top_attrs WHERE src_table = :table AND src_key = :tid AND type_id = 0 AND val < :stale"),
                  TIsolationLevel::ilUnspecified,
                  {{QStringLiteral(":table"), FaHuoClaimTable},
                   {QStringLiteral(":tid"), tid},
                   {QStringLiteral(":stale"), FaHuoClaimStamp(now - ClaimStaleSeconds)}});
    // The row's state is checked by the statement that claims it: an order another PC has shipped in the
    // meantime is no longer waiting, and one it is sending now holds the claim (the unique key).
    const QString stateCheck = FEnableResend
                                   ? QString()
                                   : QStringLiteral(" AND top_status IN ('WAIT_SELLER_SEND_GOODS','SELLER_CONSIGNED_PART')");
    // Check and claim are one statement, so no other client can get between them. A lost race ends
    // in ON CONFLICT with zero rows and no error. With FEnableResend the status condition is
    // dropped and the order merely has to exist.
    const int claimed = db.ExecuteSQL(
        QStringLiteral("INSERT INTO top_attrs (src_table,src_key,type_id,val) SELECT :table,:tid,0,:val "
                       "WHERE EXISTS (SELECT 1 FROM top_trade WHERE top_tid = :tid2") + stateCheck
            + QStringLiteral(") ON CONFLICT DO NOTHING"),
        TIsolationLevel::ilUnspecified,
        {{QStringLiteral(":table"), FaHuoClaimTable},
         {QStringLiteral(":tid"), tid},
         {QStringLiteral(":val"), FaHuoClaimStamp(now) + u'|' + ClientId},
         {QStringLiteral(":tid2"), tid}});
    if (claimed > 0)
        return 1;
    // Zero inserted rows has two causes. An existing claim row means the order is being sent now,
    // giving -1; without one the order was not in a waiting state, giving 0. Callers turn the two
    // into different messages.
    const QVariant held = db.QueryValue(
        QStringLiteral("SELECT COUNT(*) FROM top_attrs WHERE src_table = :table AND src_key = :tid AND type_id = 0"),
        {{QStringLiteral(":table"), FaHuoClaimTable}, {QStringLiteral(":tid"), tid}});
    return held.toLongLong() > 0 ? -1 : 0;
}

// Deletes only a claim ending in this client's id. If the claim went stale and another PC took it
// over, that PC's claim stays. EscapeLike matters because a host name may contain an underscore,
// which LIKE takes as a wildcard.
void TFaHuoCentre::Release(IDBProvider &db, const QString &tid)
{
    db.ExecuteSQL(QStringLiteral("DELETE FROM top_attrs WHERE src_table = :table AND src_key = :tid AND type_id = 0 AND val LIKE :mine"),
                  TIsolationLevel::ilUnspecified,
                  {{QStringLiteral(":table"), FaHuoClaimTable},
                   {QStringLiteral(":tid"), tid},
                   {QStringLiteral(":mine"), QStringLiteral("%|") + TSqlDialect::EscapeLike(ClientId)}});
}

// ---- the run -------------------------------------------------------------------------------------------

void TFaHuoCentre::Run()
{
    // A click that reaches the window while its run pumps messages starts no second run.
    if (FRunning)
        return;
    FRunning = true;
    // OnRunThread compares against this id, so it must be set before the first job can log a
    // result.
    FRunThread = std::this_thread::get_id();
    FSuccessCount = 0;
    FFailCount = 0;
    FWasStopped = false;
    {
        QMutexLocker guard(&FSentLock);
        // Cleared at the start and not at the end, so SentOrders still answers for the last run
        // once it is over.
        FSent.clear();
    }
    FQueued.clear();
    // The workers' statements go through the database worker pool: the main connection belongs to the
    // user-interface thread.
    if (!FProvider)
        FRunProvider = GetDBProviders();
    // Lowers the flag the previous run left raised; otherwise the row loop would stop at its first
    // row.
    SetIsStop(false);
    if (FView)
        FView->SetLoading(true);
    // Its destructor runs on each way out, an exception from DoRun included. FRunning therefore
    // can't stay set and block later runs, and the run's provider and checker are given back.
    struct TEnd {
        TFaHuoCentre &c;
        ~TEnd()
        {
            c.FQueued.clear();
            c.FChecker.reset();
            c.FRunProvider.reset();
            if (c.FView)
                c.FView->SetLoading(false);
            c.FIsStop = true;
            c.FRunning = false;
        }
    } end{*this};
    DoRun();
}

// Reads and sorts the rows, refuses the run on reused tracking numbers, then decides row by row on
// this thread. Some orders are settled at once and the rest queued; the queue goes to the worker
// pool only after the whole walk, so a stop during the walk keeps every queued order from being
// sent.
void TFaHuoCentre::DoRun()
{
    FSendType = FIni->ReadString(QStringLiteral("Velmora"), QStringLiteral("LogisticsSendType"));
    FRefundTidNotFaHuoEnabled = FIni->ReadBool(QStringLiteral("FaHuo"), QStringLiteral("RefundTidNotFaHuoEnabled"), true);
    const QStringList autoSources = AutoSendSources(FIni->ReadString(QStringLiteral("Velmora"), QStringLiteral("AutoSend")));
    FChecker = std::make_unique<TOrderStatusChecker>();

    TDbConnection &db = FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
    FDialect = &db.Dialect();
    // All rows are copied out first, so the query is finished before the decisions below run their
    // own statements on the same connection.
    std::vector<TRow> rows;
    {
        TAqApi q(db);
        q.SetSql(FSqlCode).Bind(FSqlParams).Open();
        for (; !q.Eof(); q.Next()) {
            auto f = [&q](const char *name) { return q.FieldByName(QString::fromLatin1(name)).AsString(); };
            // The values are assigned by position, so their sequence has to follow the fields of
            // TRow.
            TRow row{f("top_xuhao"),       f("top_tid"),           f("top_type"),         f("top_shipping_type"),
                     f("top_company_code"), f("top_company_name"), f("top_template_code"), f("top_out_sid"),
                     f("top_buyer_nick"),  f("top_plain_recv_name"), f("top_plain_recv_mobile"), f("top_seller_nick"),
                     f("top_shop_kind"),   f("top_trade_from"),    f("top_consign_time")};
            rows.push_back(std::move(row));
        }
    }
    if (FAfterOpen)
        FAfterOpen();
    // Brings the orders of one shop together, and within it the parts of a split order, such as
    // "123_1" and "123_2", next to each other.
    std::stable_sort(rows.begin(), rows.end(), [](const TRow &a, const TRow &b) {
        return std::tie(a.ShopKind, a.SellerNick, a.Tid) < std::tie(b.ShopKind, b.SellerNick, b.Tid);
    });

    bool stopped = false;
    const bool passed = CheckDuplicateOutSids(rows);
    if (passed) {
        FProgressMax = int(rows.size());
        FProgress = 0;
        if (FView)
            FView->SetProgress(0, FProgressMax);
        std::size_t index = 0;
        for (; index < rows.size(); ++index) {
            // The flag can change between rows because ProcessMessages at the end of each pass
            // lets the stop click through.
            if (FIsStop) {
                stopped = true;
                break;
            }
            DecideRow(rows[index], autoSources);
            if (FView)
                FView->ProcessMessages();
        }
        if (stopped) {
            // What was queued and every row not yet walked is not sent: each is listed, so the seller
            // sees which orders are still waiting, and the run does not read as a complete one.
            FWasStopped = true;
            for (const auto &job : FQueued)
                LocalFailure(job->Row, QStringLiteral("已停止发货，未发送"));
            // Continues at the index where the walk broke off. Of 10 rows stopped before index 4,
            // with 3 queued and 1 settled, the 3 queued and the 6 from index 4 on are listed, so
            // each row is accounted for once.
            for (; index < rows.size(); ++index)
                LocalFailure(rows[index], QStringLiteral("已停止发货，未发送"));
            FQueued.clear();
            FTrueLog += CrLf + QStringLiteral("==========停止成功==========") + CrLf;
            if (FView) {
                FView->LogsChanged();
                FView->Inform(QStringLiteral("停止操作.....成功"));
            }
        } else if (!FQueued.empty()) {
            TJobGroup group;
            for (const auto &job : FQueued)
                group.Add([this, job](TJob &) { SendOrderJob(job); });
            group.Run(MaxWorkers);
            // WaitFor(0) only polls. A blocking wait would deadlock, because each worker waits in
            // OnRunThread until this loop has executed its log call.
            while (!group.WaitFor(0)) {
                DrainRunThread();
                if (FView)
                    FView->ProcessMessages();
                std::unique_lock lock(FCallLock);
                // A queued call ends the wait early. The 20 ms limit makes sure window messages
                // are handled and the end of the group is noticed when no call arrives.
                FCallWake.wait_for(lock, std::chrono::milliseconds(20), [this] { return !FCalls.empty(); });
            }
            DrainRunThread();
            FQueued.clear();
        }
        FProgress = FProgressMax;
        if (FView)
            FView->SetProgress(FProgress, FProgressMax);
    }

    // End steps, after a finished, stopped or refused run alike.
    const QStringList sent = [this] {
        QMutexLocker guard(&FSentLock);
        return FSent;
    }();
    // Also applies after a stopped run: orders marked locally and Yop orders were already finished
    // during the walk and are in the list.
    if (FIni->ReadString(QStringLiteral("JinXiaoCun"), QStringLiteral("ChuKuByAfter")) == QLatin1String("LogisticsSendTrue")
        && !sent.isEmpty()) {
        if (OnAutoChuKu) {
            OnAutoChuKu(sent);
        } else {
            TAutoChuKuController chuKu(&db);
            chuKu.SetTidList(sent);
            chuKu.Run();
        }
    }
    if (FDeselectAfterSent) {
        TTradeApi trades(&db);
        trades.MyUnXuanZhongAll();
    }
    // Has to come before CloseWindow below, because raising the flag is what enables closing
    // again.
    SetIsStop(true);
    // A stopped or refused run is no completed one: it neither says so nor closes the window.
    if (FCompleteAutoClose && GetIsAllSuccess() && !stopped && passed) {
        FTrueLog += QStringLiteral("========== 发 货 操 作 完 成 ==========") + CrLf;
        if (FView) {
            FView->LogsChanged();
            FView->ProcessMessages();
            FView->CloseWindow();
        }
    }
}

// False refuses the whole run before anything is sent. When the check passes it also hands the
// orders to FChecker, whose answers DecideRow uses, so it must stay ahead of the row walk.
bool TFaHuoCentre::CheckDuplicateOutSids(const std::vector<TRow> &rows)
{
    if (rows.empty())
        return true;
    QStringList xuhaos;
    for (const TRow &row : rows) {
        bool ok = false;
        row.Xuhao.toLongLong(&ok);
        // Several rows can share one top_xuhao, which is asked for once. Orders made locally are
        // left out, as is a value that is not a number and could not be bound as one.
        if (!FaHuoIsLocalSource(row.TradeFrom) && ok && !xuhaos.contains(row.Xuhao))
            xuhaos << row.Xuhao;
    }
    if (xuhaos.isEmpty())
        return true;
    TDbConnection &db = FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
    QStringList duplicates;
    // In slices, so that a large run stays within the databases' limit of bound values.
    QHash<QString, QSet<QString>> groupsBySid;
    // 1200 numbers are asked for in slices of 500, 500 and 200. The result map lives outside the
    // loop, so a tracking number shared by orders of different slices is still found.
    for (qsizetype from = 0; from < xuhaos.size(); from += 500) {
        const QStringList slice = xuhaos.mid(from, 500);
        QStringList names;
        TDbParams params;
        for (int i = 0; i < slice.size(); ++i) {
            names << QStringLiteral(":x%1").arg(i);
            params.append({names.last(), slice[i].toLongLong()});
        }
        TAqApi q(db);
        q.SetSql(QStringLiteral("SELECT top_out_sid,top_xuhao FROM top_trade WHERE top_xuhao IN (") + names.join(u',')
                 + QStringLiteral(") AND top_out_sid IS NOT NULL AND top_out_sid <> '' GROUP BY top_out_sid,top_xuhao"))
            .Bind(params)
            .Open();
        for (; !q.Eof(); q.Next())
            groupsBySid[q.FieldByName(QStringLiteral("top_out_sid")).AsString()].insert(
                q.FieldByName(QStringLiteral("top_xuhao")).AsString());
    }
    // Number A on rows with top_xuhao 10 and 11 is a duplicate. Two orders that both have
    // top_xuhao 10 may share it, since the set then holds a single entry.
    for (auto it = groupsBySid.cbegin(); it != groupsBySid.cend(); ++it)
        if (it.value().size() > 1)
            duplicates << it.key();
    if (!duplicates.isEmpty()) {
        // The hash yields its keys in no fixed order; sorting gives the same message for the same
        // data.
        std::sort(duplicates.begin(), duplicates.end());
        if (FView)
            FView->Inform(QStringLiteral("检查发现以下快递单号被重复使用，这可能是人工或系统错误造成，请检查并修改后再发货。\r\n")
                          + duplicates.join(u','));
        return false;
    }
    // Collected per shop and checked in one call before the walk.
    if (FRefundTidNotFaHuoEnabled) {
        for (const TRow &row : rows)
            if (!FaHuoIsLocalSource(row.TradeFrom))
                FChecker->AddOrder(row.ShopKind, row.SellerNick, row.Tid);
        FChecker->Check();
    }
    return true;
}

// Completes an order for which no queued send is needed: an automatic source, or a Yop order whose
// shipment was accepted in YopSend. Runs on the run's thread only, so counters and log need no
// lock.
void TFaHuoCentre::LocalSuccess(const TRow &row)
{
    AddSent(row.Tid);
    TTradeOrderApi::MarkTradeOrderStatusConsignTimeByTid(row.Tid, QStringLiteral("WAIT_BUYER_CONFIRM_GOODS"), FaHuoNowText(),
                                                         FConnection);
    ++FSuccessCount;
    FTrueLog += QString::number(FSuccessCount) + QStringLiteral("-----") + row.Tid + QStringLiteral("-----") + row.BuyerNick
                + QStringLiteral("-----") + row.CompanyName + QStringLiteral("-----发货成功") + CrLf;
    Bump();
}

// Touches only the counter and the log. The order's stored status stays as it was, so it can be
// shipped in a later run.
void TFaHuoCentre::LocalFailure(const TRow &row, const QString &reason, bool cod)
{
    ++FFailCount;
    FFalseLog += QString::number(FFailCount) + QStringLiteral("-----") + row.Tid + QStringLiteral("-----") + row.BuyerNick
                 + QStringLiteral("-----") + row.CompanyName
                 + (cod ? QStringLiteral("-----（货到付款订单）失败原因: ") : QStringLiteral("-----失败原因: ")) + reason + CrLf;
    Bump();
}

// The sequence of the tests matters. Blocked orders fail even when their source ships
// automatically, and automatic sources are finished before the shop key and the tracking number
// are required, since they need neither.
void TFaHuoCentre::DecideRow(const TRow &row, const QStringList &autoSources)
{
    if (row.ShippingType == QLatin1String("blocked")) {
        LocalFailure(row, QStringLiteral("不需要发货或平台阻止发货（拼多多风控、阿里发货拦截或阿里仓发货订单）。"));
        return;
    }
    // The tracking-state gate: no shop kind needs tracking data before shipping here, so every order passes.
    const QString outSid = row.OutSid.section(u',', 0, 0);
    const QString sendCompanyCode = SendCompanyCode(row.TemplateCode, row.ShopKind, row.CompanyCode);
    if (!row.TradeFrom.isEmpty() && autoSources.contains(row.TradeFrom)) {
        LocalSuccess(row);
        return;
    }
    const QString shopKey = TGlobalApi::GetShopKey(row.SellerNick, row.ShopKind);
    if (shopKey.isEmpty()) {
        LocalFailure(row, QStringLiteral("店铺授权不存在"));
        return;
    }
    // Only the part before the first comma counts: "A,B" ships with A, and ",B" is treated as
    // empty.
    if (outSid.isEmpty()) {
        LocalFailure(row, QStringLiteral("快递单号为空"));
        return;
    }
    // Shop kinds for which a part such as "123_2" may be sent on its own. A split order of another
    // kind is refused here, before anything reaches the marketplace.
    static const QStringList splitKinds{QStringLiteral("Dou"), QStringLiteral("Jop"), QStringLiteral("Aop"),
                                        QStringLiteral("Pdd"), QStringLiteral("Top")};
    if (row.TradeFrom == QLatin1String("ChaiFen") && row.Tid.contains(u'_') && !splitKinds.contains(row.ShopKind)) {
        LocalFailure(row, QStringLiteral("拆分的订单不支持发货"));
        return;
    }
    if (row.ShopKind == QLatin1String("Jop")) {
        IDBProvider &provider = Provider();
        // This test spares a refunded Jop order the queue; SendOrderJob checks refunds again right
        // before sending.
        if (FRefundTidNotFaHuoEnabled && FChecker->IsRefund(provider, row.Tid)) {
            LocalFailure(row, QStringLiteral("包含退款中或已退款的订单不发货"));
            return;
        }
        QueueOrderSend(row, outSid, sendCompanyCode);
        return;
    }
    if (row.ShopKind == QLatin1String("Yop")) {
        // Sent here and now on the run's thread, so the walk waits for the reply and a later stop
        // no longer affects this order.
        YopSend(row, shopKey, outSid, sendCompanyCode);
        return;
    }
    QueueOrderSend(row, outSid, sendCompanyCode);
}

// Claims, sends and records one order without the pool, under the same claim rules as
// SendOrderJob.
void TFaHuoCentre::YopSend(const TRow &row, const QString &shopKey, const QString &outSid, const QString &sendCompanyCode)
{
    IDBProvider &provider = Provider();
    const int claim = Claim(provider, row.Tid);
    if (claim <= 0) {
        LocalFailure(row, claim < 0 ? QStringLiteral("订单正在由其他电脑发货，请稍后刷新查看")
                                    : QStringLiteral("订单已发货或未处于待发货状态"));
        return;
    }
    // Created only after the claim was won, so a claim held by another PC is not touched. The
    // destructor runs on leaving the method, after LocalSuccess has stored the shipped status, so
    // no other client finds the order unclaimed and still waiting.
    struct TRelease {
        TFaHuoCentre &c;
        IDBProvider &db;
        QString tid;
        ~TRelease() { c.Release(db, tid); }
    } release{*this, provider, row.Tid};
    const QString companyId = TYopApi::GetYopCompanyIdByTopCompanyCodeTemplateCode(sendCompanyCode, row.TemplateCode);
    QString reply;
    TYopLogisticsApi api;
    api.YhdLogisticsOrderShipmentsUpdate(shopKey, row.Tid, reply, outSid, companyId);
    // Only an update count of exactly 1 is a success. An empty reply, text that does not parse or
    // another count ends as a failure, with the raw reply as the reason where there is one.
    bool accepted = false;
    if (!reply.isEmpty()) {
        TJsonParseError error;
        const TJson json = TJson::Parse(reply, &error);
        const TJson *count = error.ok ? json.ItemByPath(QStringLiteral("response.updateCount")) : nullptr;
        accepted = count && count->AsString() == QLatin1String("1");
    }
    if (accepted)
        LocalSuccess(row);
    else
        LocalFailure(row, reply.isEmpty() ? QStringLiteral("操作未返回任何结果，请到后台核查发货状态。") : reply,
                     row.Type == QLatin1String("cod"));
}

// Gathers on the run's thread everything that is read over the main connection, so that the worker
// later uses only the provider and the marketplace. A missing requirement ends in LocalFailure,
// and the job enters the queue as the last step, so a half-built one can't be sent.
void TFaHuoCentre::QueueOrderSend(const TRow &row, const QString &outSid, const QString &sendCompanyCode)
{
    // An order made here (typed, copied or imported) that is not an auto-ship source has nothing to ship
    // at a marketplace: the seller is told where to let such orders be marked shipped.
    if (IsLocalTradeFrom(row.TradeFrom)) {
        LocalFailure(row, QStringLiteral("订单 ") + row.Tid
                              + QStringLiteral(" 不是平台订单，不能直接发货。如要不显示此信息，请进入设置选中相应类型订单自动发货。"));
        return;
    }
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(row.ShopKind);
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    const IShopItemPtr shop = shops ? shops->ByPlatformAccount(row.SellerNick) : nullptr;
    if (!shop) {
        LocalFailure(row, QStringLiteral("店铺授权不存在"));
        return;
    }
    auto job = std::make_shared<TJobOrder>();
    job->Row = row;
    job->Shop = shop;
    job->OutSid = outSid;
    job->Order = shop->GetOrderService()->CreateOrder(row.Tid);
    IOrderItem &order = *job->Order;
    order.SetLogisticsNo(outSid);
    order.SetGroupNo(row.Xuhao);
    // Only items derived from TBaseOrderItem accept these values; another implementation goes on
    // without them.
    if (auto base = std::dynamic_pointer_cast<TBaseOrderItem>(job->Order)) {
        if (const IOrderTypesPtr types = platform->GetOrderTypes())
            base->SetOrderType(std::dynamic_pointer_cast<IOrderType>(types->Find(row.Type)));
        base->SetBuyerNick(row.BuyerNick);
        base->SetShipTime(TDateTime::Parse(row.ConsignTime));
    }
    TDbConnection &db = FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
    TAqApi links(db);
    // Counts the orders split from the same source: with "123_1" and "123_2" made from 123 the
    // result is 2, and SendOrderJob then sends them one after another.
    links.SetSql(QStringLiteral("SELECT COUNT(*) n FROM top_trade WHERE top_source_tid = :tid"))
        .Bind(":tid", FaHuoCutAtUnderscore(row.Tid))
        .Open();
    // The tags travel with the order to the worker, which reads linkOrders from them and passes
    // the whole list to GetOrderStatuses.
    TTagList &tags = order.GetTags();
    tags.SetValue(QStringLiteral("linkOrders"), QString::number(links.Eof() ? 0 : links.FieldByName(QStringLiteral("n")).AsInt64()));
    tags.SetValue(QStringLiteral("sendType"), FSendType);
    tags.SetValue(QStringLiteral("top_trade_from"), row.TradeFrom);
    tags.SetValue(QStringLiteral("type"), row.Type);
    tags.SetValue(QStringLiteral("isResend"), FEnableResend ? QStringLiteral("1") : QStringLiteral("0"));

    TAqApi lines(db);
    lines.SetSql(QStringLiteral("SELECT top_oid,top_title,top_num,top_weight,top_volumn,top_sku_id,top_cid,top_brand_id,top_sn "
                                "FROM top_order WHERE top_tid = :tid ORDER BY top_order_id"))
        .Bind(":tid", row.Tid)
        .Open();
    const IGoodsListPtr goods = order.GetGoodsList();
    for (; !lines.Eof(); lines.Next()) {
        auto f = [&lines](const char *name) { return lines.FieldByName(QString::fromLatin1(name)); };
        const QString serial = FaHuoCutAtUnderscore(f("top_oid").AsString());
        auto item = std::make_shared<TBaseGoodsItem>(shop, f("top_sku_id").AsString());
        item->SetSerialNo(serial);
        item->SetName(f("top_title").AsString());
        // A negative count is raised to 0 before the cast; as an unsigned value -1 would become
        // 4294967295.
        item->SetQuantity(quint32(std::max(0, f("top_num").AsInteger())));
        item->SetWeight(f("top_weight").AsString().toDouble());
        item->SetVolume(f("top_volumn").AsString().toDouble());
        item->SetSkuId(f("top_sku_id").AsString());
        item->SetCategory(f("top_cid").AsString());
        item->SetBrandId(f("top_brand_id").AsString());
        item->SetSn(f("top_sn").AsString());
        goods->Add(item);
        job->LineIds << serial;
    }
    if (goods->GetCount() == 0) {
        LocalFailure(row, QStringLiteral("没有需要发货的商品明细"));
        return;
    }
    // Skips the attribute queries for shops whose service registers no extra attributes.
    if (const IRegisteredExtAttrsPtr registry = shop->GetOrderService()->GetExtAttrs(); registry && registry->GetCount() > 0)
        LoadOrderAttrs(db, *registry, order, job->LineIds);
    qint64 id = SendCompanyId(row.TemplateCode, sendCompanyCode, row.ShopKind);
    // An unknown courier is sent as the platform's OTHER entry. If the platform has none either,
    // the order fails here and never reaches the marketplace.
    if (id == 0) {
        const ILogisticsServicePtr couriers = platform->GetLogisticsService();
        const ILogisticsCompanyPtr other = couriers ? couriers->ByCode(QStringLiteral("OTHER")) : nullptr;
        id = other ? other->GetId() : 0;
    }
    if (id == 0) {
        LocalFailure(row, QStringLiteral("不支持指定的物流公司 ") + row.CompanyName + QStringLiteral(" 发货"));
        return;
    }
    job->CompanyId = id;
    order.SetLogisticsId(QString::number(id));
    FQueued.push_back(job);
}

// Attaches the stored extra attributes, first those of the order under its id, then those of its
// lines under their ids. Type ids the registry does not know are skipped.
void TFaHuoCentre::LoadOrderAttrs(TDbConnection &db, const IRegisteredExtAttrs &registry, IOrderItem &order,
                                  const QStringList &lineIds)
{
    TAqApi own(db);
    own.SetSql(QStringLiteral("SELECT type_id,val FROM top_attrs WHERE src_table = 'top_trade' AND src_key = :tid ORDER BY top_attrs_id"))
        .Bind(":tid", order.GetSerialNo())
        .Open();
    for (; !own.Eof(); own.Next())
        if (const IItemAttrPtr attr = registry.ItemById(own.FieldByName(QStringLiteral("type_id")).AsInteger()))
            order.GetAttrs().Add(attr, order.GetSerialNo(), own.FieldByName(QStringLiteral("val")).AsString());
    // An empty list would produce "IN ()", which is not valid SQL in common databases.
    if (lineIds.isEmpty())
        return;
    QStringList names;
    TDbParams params;
    for (int i = 0; i < lineIds.size(); ++i) {
        names << QStringLiteral(":oid%1").arg(i);
        params.append({names.last(), lineIds[i]});
    }
    TAqApi lines(db);
    lines.SetSql(QStringLiteral("SELECT src_key,type_id,val FROM top_attrs WHERE src_table = 'top_order' AND src_key IN (")
                 + names.join(u',') + QStringLiteral(") ORDER BY top_attrs_id"))
        .Bind(params)
        .Open();
    const IGoodsListPtr goods = order.GetGoodsList();
    for (; !lines.Eof(); lines.Next()) {
        const IItemAttrPtr attr = registry.ItemById(lines.FieldByName(QStringLiteral("type_id")).AsInteger());
        const QString key = lines.FieldByName(QStringLiteral("src_key")).AsString();
        if (!attr)
            continue;
        // No break after a match: lines that share a serial number each receive the attribute.
        for (int i = 0; i < goods->GetCount(); ++i)
            if (const IGoodsItemPtr line = goods->GetItems(i); line->GetSerialNo() == key)
                line->GetAttrs().Add(attr, key, lines.FieldByName(QStringLiteral("val")).AsString());
    }
}

// Runs on a worker: waits for its turn within the shop, claims the order, asks for its current
// state, sends it, logs the result and gives the claim back. Standard exceptions become a failure
// line and do not escape into the pool.
void TFaHuoCentre::SendOrderJob(const std::shared_ptr<TJobOrder> &job)
{
    IOrderItem &order = *job->Order;
    const QString tid = job->Row.Tid;
    IDBProvider &provider = Provider();
    bool claimed = false;
    try {
        std::unique_lock<std::recursive_mutex> shopLock;
        if (order.GetTags().Values(QStringLiteral("linkOrders")).toInt() > 1) {
            // The parts of a split order of one shop go one after another.
            static std::mutex locksGuard;
            // Static, so all jobs share the locks. A std::map does not move its elements, so the
            // pointer taken below stays valid while other threads insert further shops.
            static std::map<const void *, std::recursive_mutex> shopLocks;
            std::recursive_mutex *m = nullptr;
            {
                std::lock_guard g(locksGuard);
                m = &shopLocks[job->Shop.get()];
            }
            // Waited for outside locksGuard, so a busy shop does not hold up jobs of other shops.
            // The lock is kept until the result has been logged.
            shopLock = std::unique_lock(*m);
        }
        // Claimed only after the shop lock is held, so time spent waiting behind other parts does
        // not age the claim towards staleness.
        const int claim = Claim(provider, tid);
        if (claim <= 0) {
            LogFailed(job, claim < 0 ? QStringLiteral("订单正在由其他电脑发货，请稍后刷新查看")
                                     : QStringLiteral("订单已发货或未处于待发货状态"));
            return;
        }
        // Set only once the claim is won, which keeps the code at the end from releasing anything
        // after a refused claim.
        claimed = true;
        // The stored row may be out of date, so the marketplace is asked right before sending,
        // under the unsplit id it knows.
        const std::vector<TSimpleOrderStatus> statuses =
            job->Shop->GetOrderService()->GetOrderStatuses(FaHuoCutAtUnderscore(tid), order.GetTags().Lines());
        // Has to be the first test, because the later branches use front().
        if (statuses.empty()) {
            LogFailed(job, QStringLiteral("无法获取订单 ") + tid
                               + QStringLiteral(" 的当前状态，如果是复制的订单，请进入设置选中复制的订单自动发货。"));
        } else if (FRefundTidNotFaHuoEnabled
                   && (TOrderStatusChecker::LocalHasRefund(provider, tid, job->Row.ShopKind, job->Row.SellerNick)
                       || std::any_of(statuses.begin(), statuses.end(), [&](const TSimpleOrderStatus &s) {
                              // Only lines of this job count: a refund on a line belonging to
                              // "123_2" does not hold back "123_1".
                              return s.RefundStatus != TRefundStatus::rsNone && job->LineIds.contains(s.OrderId);
                          }))) {
            LogFailed(job, QStringLiteral("包含退款中或已退款的商品订单不发货"));
        } else if (!Supports<IMultiLogistics>(job->Order) && !FEnableResend && statuses.front().OrderStatus > osAfterPay
                   && statuses.front().OrderStatus != osPartSent) {
            // Reached for a status beyond osAfterPay other than osPartSent, which relies on the
            // numeric order of the enum. Orders supporting IMultiLogistics and runs with resending
            // enabled skip this test.
            LogFailed(job, QStringLiteral("订单已发货或未处于待发货状态"));
        } else {
            order.SetStatus(statuses.front().OrderStatus);
            if (order.Send(order.GetLogisticsId().toLongLong(), job->OutSid)) {
                // Recorded before the logging, so an error there can't drop an order the
                // marketplace has already accepted from the sent list.
                AddSent(tid);
                LogSuccess(job, QString());
            } else {
                LogFailed(job, QStringLiteral("发货失败，请刷新订单并检查其状态"));
            }
        }
    } catch (const std::exception &e) {
        TLog::Error(FaHuoCentreLogTag, QStringLiteral("发货失败:%1\r\n调用栈:\r\n%2")
                                           .arg(QString::fromUtf8(e.what()), CurrentStackTrace().join(QStringLiteral("\r\n"))));
        // Both reports have their own try, so a failing one neither prevents the next nor skips
        // the release below.
        try {
            TVlmHelper::GetCurrent().ReportException(e);
        } catch (...) {
        }
        try {
            LogFailed(job, QString::fromUtf8(e.what()));
        } catch (...) {
        }
    }
    // LogSuccess has returned by now and with it the attempt to store the shipped status, so
    // another PC claiming afterwards normally finds the order no longer waiting.
    if (claimed) {
        try {
            Release(provider, tid);
        } catch (const std::exception &e) {
            // A failed release is only logged; Claim removes the leftover once it is older than
            // ClaimStaleSeconds.
            TLog::Error(FaHuoCentreLogTag, QStringLiteral("释放订单 %1 发货标记失败：%2").arg(tid, QString::fromUtf8(e.what())));
        }
    }
}

void TFaHuoCentre::LogFailed(const std::shared_ptr<TJobOrder> &job, const QString &message)
{
    // Capturing by reference is sound because OnRunThread returns only after the lambda has run.
    // Counter, log and view are thereby touched on one thread.
    OnRunThread([&] {
        ++FFailCount;
        const ILogisticsCompanyPtr company = job->Order->GetLogisticsCompany();
        // The texts go in through a single arg call with several arguments, so a "%1" inside a
        // nick or message is not taken for a placeholder.
        if (company)
            FFalseLog += QStringLiteral("%1-----%2-----%3-----%4-----发货失败:%5\r\n")
                             .arg(FFailCount)
                             .arg(job->Order->GetSerialNo(), job->Row.BuyerNick, company->GetFullName(), message);
        else
            FFalseLog += QStringLiteral("%1-----%2-----%3-----发货失败:%4\r\n")
                             .arg(FFailCount)
                             .arg(job->Order->GetSerialNo(), job->Row.BuyerNick, message);
        Bump();
    });
}

void TFaHuoCentre::LogSuccess(const std::shared_ptr<TJobOrder> &job, const QString &message)
{
    OnRunThread([&] {
        IOrderItem &order = *job->Order;
        // SendOrderJob set the status from before the send. If it still reads unknown, paid or
        // partly sent, it is raised, so that StatusCode yields the shipped code; another status is
        // kept.
        if (order.GetStatus() == osUnknown || order.GetStatus() == osAfterPay || order.GetStatus() == osPartSent)
            order.SetStatus(osAfterSent);
        // The marketplace took the shipment: a failure to store it here is no failed send (sending again
        // would ship twice), so it is counted shipped and its line says what to do.
        QString note = message;
        try {
            TTradeOrderApi::MarkTradeOrderStatusConsignTimeByTid(job->Row.Tid, StatusCode(order.GetStatus()), FaHuoNowText(),
                                                                 FConnection);
        } catch (const std::exception &e) {
            TLog::Error(FaHuoCentreLogTag, QStringLiteral("订单 %1 已发货，本地状态更新失败：%2").arg(job->Row.Tid, QString::fromUtf8(e.what())));
            note = QStringLiteral("发货成功，但本地订单状态未能更新，请刷新订单:") + QString::fromUtf8(e.what());
        }
        ++FSuccessCount;
        const ILogisticsCompanyPtr company = order.GetLogisticsCompany();
        // The order may not resolve its courier; the name stored in the row then stands in the log
        // line.
        const QString companyName = company ? company->GetFullName() : job->Row.CompanyName;
        if (note.isEmpty())
            FTrueLog += QStringLiteral("%1-----%2-----%3-----%4-----发货成功\r\n")
                            .arg(FSuccessCount)
                            .arg(order.GetSerialNo(), job->Row.BuyerNick, companyName);
        else
            FTrueLog += QStringLiteral("%1-----%2-----%3-----%4-----%5\r\n")
                            .arg(FSuccessCount)
                            .arg(order.GetSerialNo(), job->Row.BuyerNick, companyName, note);
        Bump();
        // Comes last because it talks to the marketplace again; by then the order is already
        // counted and logged.
        MarkScanSender(job);
    });
}

// Adds the current user's scan mark to the seller's remark. Acts only for runs started by
// scanning, and only when the ScanMarkEnabled hook is set and returns true.
void TFaHuoCentre::MarkScanSender(const std::shared_ptr<TJobOrder> &job)
{
    if (FSendSource != TSendSource::ssScan || !ScanMarkEnabled || !ScanMarkEnabled())
        return;
    IOrderItem &order = *job->Order;
    QString remark;
    try {
        // Fetches the remark as it is now at the marketplace, so that text added there since the
        // last refresh is not overwritten.
        order.Refresh();
        // The previous mark is cut out before the new one is appended: "x【A已扫描】" scanned by B
        // becomes "x【B已扫描】", so repeated scans do not pile up marks.
        remark = ReplaceBetween(order.GetSellerRemark(), QStringLiteral("【"), QStringLiteral("已扫描】"), true)
                 + QStringLiteral("【") + TVlmHelper::GetCurrent().GetUserName() + QStringLiteral("已扫描】");
        if (const auto updater = Supports<ISellerFlagAndRemarkUpdater>(job->Order))
            updater->SetSellerRemarkAndFlag(remark, order.GetFlag());
    } catch (const std::exception &e) {
        TLog::Error(FaHuoCentreLogTag, QStringLiteral("更新订单 %1 卖家备注失败：%2").arg(order.GetSerialNo(), QString::fromUtf8(e.what())));
        // An empty remark means the refresh failed, and storing it would wipe the local memo. If
        // only the upload failed, the text is complete and is still saved below.
        if (remark.isEmpty())
            return;
    }
    TDbConnection &db = FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
    TAqApi q(db);
    q.SetSql(QStringLiteral("UPDATE top_trade SET top_seller_memo = :memo WHERE top_tid = :tid"))
        .Bind(":memo", remark)
        .Bind(":tid", job->Row.Tid)
        .ExecSql();
}
