/*
 * Refreshes the orders locked by the current user from their marketplaces, stores the answers, and
 * on request brings in the refund states of Taobao shops. SyncOrders cuts the rows into batches by
 * shop and type; DoSync fetches a batch and lets workers run RefreshJob and BuildRecord on single
 * orders, and ApplyRefreshedOrder stores the records on the thread of the run. StartRun and EndRun
 * must frame a run, as they create and release the progress view that Cancelled reads. Long waits
 * poll and pump messages, so a cancel can arrive meanwhile.
 */
#include "orders/pipeline/refresh/tong_bu_tid_controller.h"

#include "adapters/taobao/top_wrapper_apis.h"
#include "data/client_dm.h"
#include "data/lines/order_api.h"
#include "data/query/aq_api.h"
#include "data/shops/shop_api.h"
#include "data/table_api.h"
#include "data/trades/order_store.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/goods/goods_service.h"
#include "platform/goods/goods_sku.h"
#include "platform/helpers/ini_api.h"
#include "platform/helpers/local_settings.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_list.h"
#include "platform/orders/order_service.h"
#include "platform/shops/shop_capabilities.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "runtime/workers.h"
#include "server/global_api.h"

#include <QElapsedTimer>
#include <QFile>

#include <chrono>
#include <thread>

namespace {

const QString TongBuTidLogTag = QStringLiteral("刷新订单");
const QString TongBuTidLine = QStringLiteral("----------");

// The marketplaces whose order service reads a whole batch of numbers in one call.
bool FetchesByIds(const QString &code)
{
    return code == QLatin1String("Top") || code == QLatin1String("Pdd") || code == QLatin1String("Jop");
}

// The shop of a stored order: by its platform account, else by the shop name the order is stored under.
IShopItemPtr TongBuTidShop(const IShopPlatformServicePtr &platform, const QString &nick)
{
    const IShopServicePtr shops = platform ? platform->GetShopService() : nullptr;
    if (!shops)
        return nullptr;
    if (IShopItemPtr shop = shops->ByPlatformAccount(nick))
        return shop;
    return shops->ByName(nick);
}

// Collects the attributes that ask to be stored. One that names its own source table or key goes
// there; otherwise the caller's stand in, such as top_trade with the order number.
void TongBuTidAttrs(TItemAttrs &attrs, const QString &table, const QString &key, std::vector<TRefreshedAttr> &out)
{
    for (int i = 0; i < attrs.Count(); ++i) {
        const TItemAttr item = attrs.GetItems(i);
        if (!item.Attr || !item.NeedStore())
            continue;
        out.push_back({item.Attr->GetSource().isEmpty() ? table : item.Attr->GetSource(), item.Key.isEmpty() ? key : item.Key,
                       item.Attr->GetTypeId(), item.Value});
    }
}

} // namespace

// One batch: orders of one shop and order type, with the parameters the fetch and the refresh read.
struct TTongBuTidController::TBatch {
    IShopPlatformServicePtr Platform;
    // Null when the stored nick matches no shop; Entries then stays empty and DoSync passes the
    // batch over.
    IShopItemPtr Shop;
    QString Nick, Type;
    std::vector<std::pair<QString, QString>> Entries;  // order number, agent nick
    TTagList Params;
};

// One order of a batch, handed from the thread of the run to a worker and back.
struct TTongBuTidController::TJobOrder {
    // The worker fills Error, MaskedName, Record and LineErrors, and the run's thread reads them
    // only once the job group has finished, so the struct carries no lock.
    IOrderItemPtr Order;
    IShopItemPtr Shop;
    QString Code;  // the platform's
    // True when the batch call already brought the order; the worker then skips its own Refresh.
    bool Fetched = false;
    // The list of jobs grows over the batch and is walked again at each wait; this flag keeps an
    // order from being applied twice.
    bool Applied = false;
    QString Error;
    QString MaskedName;
    TRefreshedOrder Record;
    std::vector<std::pair<QString, QString>> LineErrors;  // line title, message
};

TTongBuTidController::TTongBuTidController(TIniFile *ini, TLocalSettings *settings, TDbConnection *connection)
    : FIni(ini), FSettings(settings), FConnection(connection)
{
    // Without an ini from the caller the controller makes and owns one, so FIni is set either way
    // and Ini() can dereference it.
    if (!FIni) {
        FOwnIni = std::make_unique<TIniApi>();
        FIni = FOwnIni.get();
    }
}

TTongBuTidController::~TTongBuTidController() = default;

TIniFile &TTongBuTidController::Ini() const
{
    return *FIni;
}

// Looked up at each call, so a controller without settings of its own follows the current ones.
// The result may be null; SettingBool then gives the default.
TLocalSettings *TTongBuTidController::Settings() const
{
    return FSettings ? FSettings : TLocalSettings::Current();
}

bool TTongBuTidController::SettingBool(const QString &path, bool def) const
{
    const TLocalSettings *settings = Settings();
    return settings ? settings->BoolByPath(path, def) : def;
}

TDbConnection &TTongBuTidController::Conn() const
{
    return FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
}

void TTongBuTidController::SetAutoUpdateRefund(bool on)
{
    // Saved at once, unlike IncludeWareId and IncludeSkuId, which reach the ini in FormClose.
    FAutoUpdateRefund = on;
    Ini().WriteBool(Section, QStringLiteral("AfterRefreshAutoUpdateRefundEnabled"), on);
}

void TTongBuTidController::SetIncludePropNames(bool on)
{
    IncludePropNames = on;
    // Without local settings the choice lasts only until the next FormShow, which then falls back
    // to true.
    if (TLocalSettings *settings = Settings()) {
        settings->SetByPath(QStringLiteral("Trade.Refresh.IncludePropNames"), TJson(on));
        settings->SaveLocalSettings();
    }
}

void TTongBuTidController::FormShow()
{
    FLogs.clear();
    FStartEnabled = true;
    TipTimeInterval = Ini().ReadString(Section, QStringLiteral("TipTimeInterval"));
    IncludeWareId = Ini().ReadBool(Section, QStringLiteral("IncludeWareId"), false);
    IncludeSkuId = Ini().ReadBool(Section, QStringLiteral("IncludeSkuId"), false);
    const QString refundKey = QStringLiteral("AfterRefreshAutoUpdateRefundEnabled");
    if (!Ini().ValueExists(Section, refundKey))
        Ini().WriteBool(Section, refundKey, true);
    FAutoUpdateRefund = Ini().ReadBool(Section, refundKey, true);
    IncludePropNames = SettingBool(QStringLiteral("Trade.Refresh.IncludePropNames"), true);
    if (Changed)
        Changed();
}

void TTongBuTidController::FormClose()
{
    FHint.clear();
    Ini().WriteString(Section, QStringLiteral("TipTimeInterval"), TipTimeInterval);
    Ini().WriteBool(Section, QStringLiteral("IncludeWareId"), IncludeWareId);
    Ini().WriteBool(Section, QStringLiteral("IncludeSkuId"), IncludeSkuId);
}

bool TTongBuTidController::FormActivate()
{
    if (FHint != AutoRunHint)
        return false;
    // Cleared before messages are pumped, so that a nested activation finds no hint and does not
    // start a second run.
    FHint.clear();
    if (ProcessMessages)
        ProcessMessages();
    SyncOrders();
    return true;
}

void TTongBuTidController::Log(const QString &line)
{
    FLogs << line;
    if (Changed)
        Changed();
}

void TTongBuTidController::Progress(const QString &hint)
{
    if (FProgress)
        FProgress->SetHint(hint);
    // Pumped after the hint is set, so that the view can repaint and take a cancel before the next
    // slow step.
    if (ProcessMessages)
        ProcessMessages();
}

bool TTongBuTidController::Cancelled() const
{
    // Without a progress view, before StartRun or after EndRun, nothing counts as cancelled.
    return FProgress && FProgress->GetCanceled();
}

void TTongBuTidController::StartRun()
{
    FLogs.clear();
    FStartEnabled = false;
    FProgress = MakeProgress ? MakeProgress() : CreateProgressView();
    FProgress->ShowProgress(Caption, QStringLiteral("正在获取需要刷新的数据，请稍候..."));
    if (Changed)
        Changed();
}

// Reached after success, cancel and exception alike, so LastUpdateTidTime marks the last run, not
// the last complete one. AuditIfNeeded is called while the progress view is still up; only then is
// the view hidden and released.
void TTongBuTidController::EndRun()
{
    FStartEnabled = true;
    Ini().WriteString(Section, QStringLiteral("LastUpdateTidTime"), TDateTime::Now().ToString());
    if (Changed)
        Changed();
    if (AuditIfNeeded)
        AuditIfNeeded();
    if (FProgress)
        FProgress->Hide();
    FProgress.reset();
}

void TTongBuTidController::SyncOrders()
{
    StartRun();
    FNumber = 1;
    FWritten = 0;
    FBatches.clear();
    FChanged.clear();
    FUsePlatformIdOnEmpty = SettingBool(QStringLiteral("Trade.Poller.UsePlatformIdOnEmpty"), false);
    FDetectTruncatedProps = SettingBool(QStringLiteral("Trade.Jd.DetectTruncatedProps"), false);
    if (!FStore)
        FStore = std::make_unique<TOrderRefreshStore>(FConnection);
    QElapsedTimer timer;
    timer.start();
    try {
        struct TRow {
            QString Kind, Nick, Tid, Type, TradeFrom, AgentNick;
        };
        std::vector<TRow> rows;
        {
            // All rows are copied out and the query object is gone before the first batch starts,
            // so it is not held open while DoSync pumps messages and writes orders.
            TAqApi q(Conn());
            q.SetSql(QStringLiteral("SELECT top_shop_kind,top_seller_nick,top_tid,top_type,top_trade_from,top_agent_nick "
                                    "FROM top_trade WHERE top_lock_uid = :uid ORDER BY top_shop_kind,top_seller_nick,top_trade_id"))
                .Bind(":uid", TableApiSession::CurrentUserId())
                .Open();
            for (; !q.Eof(); q.Next()) {
                const auto f = [&q](const char *name) { return q.FieldByName(QString::fromLatin1(name)).AsString(); };
                rows.push_back({f("top_shop_kind"), f("top_seller_nick"), f("top_tid"), f("top_type"), f("top_trade_from"),
                                f("top_agent_nick")});
            }
        }
        TBatch batch;
        QString previous;
        bool first = true;
        for (const TRow &row : rows) {
            if (Cancelled())
                break;
            if (IsLocalTradeFrom(row.TradeFrom)) {
                Log(row.Tid + QStringLiteral("-----线下订单,无需刷新.....自动跳过.....OK"));
                continue;
            }
            // The separator keeps the parts apart: without it nick "ab" with type "c" and nick "a"
            // with type "bc" would give the same key.
            const QString key = row.Kind + u'\x1f' + row.Nick + u'\x1f' + row.Type;
            // A new key or a full batch sends off what was collected before this row is added, so
            // a batch holds at most BatchSize entries. The query does not sort by type, so rows of
            // one shop with types A, B, A make three batches. On the first row the batch is still
            // blank, and DoSync drops it for want of a platform.
            if (first || key != previous || int(batch.Entries.size()) >= BatchSize) {
                DoSync(batch);
                batch = TBatch();
                batch.Platform = ShopPlatformServices().ByCode(row.Kind);
                batch.Shop = TongBuTidShop(batch.Platform, row.Nick);
                batch.Nick = row.Nick;
                batch.Type = row.Type;
                batch.Params.SetValue(QStringLiteral("type"), row.Type);
                previous = key;
                first = false;
            }
            // A row without a known shop, or with an underscore in its number, is not fetched and
            // does not count towards BatchSize.
            if (batch.Shop && !row.Tid.contains(u'_'))
                batch.Entries.emplace_back(row.Tid, row.AgentNick);
        }
        // The last batch has no following row to send it off.
        if (!Cancelled())
            DoSync(batch);
        const bool cancelled = Cancelled();
        if (!cancelled && FAutoUpdateRefund)
            UpdateRefundTid(false);
        // Asked again instead of using the flag above, since the user can cancel during the refund
        // step too.
        if (!Cancelled()) {
            const qint64 ms = timer.elapsed();
            QString line = QStringLiteral("刷新订单完成，用时 ") + DurationText(ms / 1000);
            // Guards the division. FNumber 120 after 30000 ms gives 120 * 60000 / 30000 = 240 a
            // minute; the product is taken in qint64 because 40000 * 60000 would already overflow
            // a 32-bit int.
            if (ms > 0)
                line += QStringLiteral("，速度:") + QString::number(qint64(FNumber) * 60000 / ms) + QStringLiteral("条/分钟");
            Log(line);
            Log(EndLine);
        }
        if (RefreshTab)
            RefreshTab();
        if (Cancelled())
            Log(StopLine);
    } catch (...) {
        // Must come before the rethrow, or FStartEnabled would stay false and the progress view
        // would stay open.
        EndRun();
        throw;
    }
    EndRun();
}

void TTongBuTidController::DoSync(TBatch &batch)
{
    if (!batch.Platform)
        return;
    const QString code = batch.Platform->GetCode();
    // Tested before the check for entries, so an offline shop is named in the log even when its
    // batch is empty.
    if (code == QLatin1String("NoShop")) {
        Log(QStringLiteral("***************(") + batch.Nick + QStringLiteral(") 为线下店铺,自动跳过***************"));
        return;
    }
    if (code == QLatin1String("Jop"))
        batch.Params.SetValue(QStringLiteral("DetectTruncatedProps"), FDetectTruncatedProps ? QStringLiteral("True") : QStringLiteral("False"));
    else
        batch.Params.SetValue(QStringLiteral("DetectTruncatedProps"), QString());
    if (batch.Entries.empty() || !batch.Shop)
        return;
    Progress(QStringLiteral("正在获取店铺 ") + batch.Nick + QStringLiteral(" 的订单信息，请稍等..."));
    Log(QStringLiteral("开始刷新 ") + batch.Nick + QStringLiteral(" 的订单信息，请稍等.........."));
    FBatches.push_back(int(batch.Entries.size()));
    QStringList ids;
    // An order with an agent goes out as number=agent, for example 1001=nick, the others as the
    // bare number.
    for (const auto &[tid, agent] : batch.Entries)
        ids << (agent.isEmpty() ? tid : tid + u'=' + agent);
    try {
        // Done once per batch, before the order service is used and before workers start.
        if (const auto keyed = std::dynamic_pointer_cast<IKeyEncryptedShop>(batch.Shop))
            keyed->PrepareKey();
        const IOrderServicePtr service = batch.Shop->GetOrderService();
        if (!service)
            RaiseShopError(-1, QStringLiteral("店铺 %1 没有订单服务").arg(batch.Nick));
        IOrderItemsPtr list;
        // UsePlatformApi turns the batch call off; the list then starts empty and each order is
        // read singly in RefreshJob.
        if (FetchesByIds(code) && !UsePlatformApi)
            list = service->FetchOrdersByIds(ids.join(u','), &batch.Params);
        if (!list)
            list = service->CreateOrderList();
        for (size_t i = 0; i < batch.Entries.size(); ++i) {
            const auto &[tid, agent] = batch.Entries[i];
            int at = -1;
            // Numbers the batch call did not return get a new order at their place. With entries
            // A, B, C and a list of A, C, the missing B comes at i = 1 and goes to min(1, 2) = 1,
            // which gives A, B, C. The min keeps the index inside a list that is still shorter
            // than i.
            if (list->Find(tid, at))
                continue;
            const IOrderItemPtr order = service->CreateOrder(tid);
            if (!agent.isEmpty())
                order->GetTags().SetValue(QStringLiteral("agentNick"), agent);
            list->Insert(std::min(int(i), list->GetCount()), order);
        }

        Progress(QStringLiteral("正在获取店铺 ") + batch.Nick + QStringLiteral(" 的订单旗帜备注信息，请稍等..."));
        const int count = list->GetCount();
        std::vector<std::shared_ptr<TJobOrder>> jobs;
        jobs.reserve(size_t(count));
        TJobGroup group;
        group.Run(MaxWorkers);
        int done = 0;
        // Waits for the queued jobs, then applies those not yet applied, in list order. WaitFor(0)
        // only polls, so messages are pumped in between, and the 1 ms sleep keeps the loop from
        // taking a whole core. The store is written here, on the run's thread, and not by the
        // workers.
        const auto waitAndApply = [&] {
            while (!group.WaitFor(0)) {
                if (ProcessMessages)
                    ProcessMessages();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            for (const auto &job : jobs)
                if (!job->Applied) {
                    job->Applied = true;
                    ApplyRefreshedOrder(*job);
                    ++done;
                }
        };
        for (int i = 0; i < count; ++i) {
            if (Cancelled())
                break;
            auto job = std::make_shared<TJobOrder>();
            job->Order = list->GetItems(i);
            job->Shop = batch.Shop;
            job->Code = code;
            // Read before Assign puts the batch's parameters into the tags, and set again
            // afterwards, so the order keeps its agent whatever Assign does with existing entries.
            const QString agent = job->Order->GetTags().Values(QStringLiteral("agentNick"));
            job->Order->GetTags().Assign(batch.Params);
            if (!agent.isEmpty())
                job->Order->GetTags().SetValue(QStringLiteral("agentNick"), agent);
            // An order still at osUnknown has not been read, so its worker must call Refresh.
            job->Fetched = job->Order->GetStatus() != osUnknown;
            jobs.push_back(job);
            // The lambda holds its own shared_ptr, so the job stays alive for the worker
            // independently of the jobs vector.
            group.Add([this, job](TJob &) { RefreshJob(*job, job->Fetched); });
            // Results are stored in portions. If ApplyEvery were 10, the first wait would come at
            // i = 10 and apply 11 orders, 0 to 10, and the next at i = 20 would apply 10.
            if (i > 0 && i % ApplyEvery == 0) {
                Progress(QStringLiteral("正在更新店铺 ") + batch.Nick + QStringLiteral(" 的订单信息..."));
                waitAndApply();
                Progress(QStringLiteral("正在刷新店铺 %1 的订单信息，已完成 %2/%3 项订单 .. .").arg(batch.Nick).arg(done).arg(count));
            }
        }
        if (Cancelled()) {
            // A job already running still uses this controller, so the wait must come before the
            // return. Results not yet applied are dropped; orders applied earlier stay stored.
            group.Cancel();
            group.WaitFor(-1);
            return;
        }
        waitAndApply();
        Progress(QStringLiteral("正在刷新店铺 %1 的订单信息，已完成 %2/%3 项订单...").arg(batch.Nick).arg(done).arg(count));
    } catch (const std::exception &e) {
        // Ends this batch only; SyncOrders goes on with the next one.
        Log(QStringLiteral("订单刷新失败:") + ExceptionMessage(e));
    }
}

// Runs in a worker, several at once, so it writes only to its own job and reads the controller's
// options. Standard exceptions do not leave it: they end as text in job.Error, which
// ApplyRefreshedOrder logs.
void TTongBuTidController::RefreshJob(TJobOrder &job, bool fetched) const
{
    IOrderItem &order = *job.Order;
    try {
        const auto lazy = job.Code != QLatin1String("Top") ? std::dynamic_pointer_cast<IDelayLoadObject>(job.Order) : nullptr;
        if (!fetched)
            order.Refresh();
        // Comes after Refresh and before BuildRecord, so the record is built from the loaded order
        // and the loading stays in the worker.
        if (lazy)
            lazy->DelayLoad();
        BuildRecord(job);
    } catch (const std::exception &e) {
        job.Error = ExceptionMessage(e);
    }
    // A failure may also stand in the order's "error" tag without an exception. Both ways end in
    // job.Error, and an exception's text is copied to the tag in turn.
    if (job.Error.isEmpty())
        job.Error = order.GetTags().Values(QStringLiteral("error"));
    else
        order.GetTags().SetValue(QStringLiteral("error"), job.Error);
}

void TTongBuTidController::BuildRecord(TJobOrder &job) const
{
    IOrderItem &order = *job.Order;
    job.MaskedName = order.GetMaskedValues().Name;
    TRefreshedTrade &t = job.Record.Trade;
    t.Tid = order.GetSerialNo();
    t.Modified = order.GetModifiedTime();
    t.Status = TShopPlatformServices::OrderStatusToStr(order.GetStatus());
    const int flag = int(order.GetFlag());
    // Values outside 0 to 5 are stored as 0: flag 3 gives "3", flag 7 gives "0".
    t.SellerFlag = QString::number(flag >= 0 && flag <= 5 ? flag : 0);
    t.SellerMemo = order.GetSellerRemark();
    t.PrivacyKey = order.GetPrivacyKey();
    t.BuyerMessage = order.GetRemark();
    t.PushedTime = order.GetPushedTime();
    const TOrderStatus status = order.GetStatus();
    // Receiver data goes into the record only before shipping starts; for other statuses
    // WithReceiver is not set here and the address fields are left unfilled.
    if (status == osBeforePay || status == osAfterPay) {
        t.WithReceiver = true;
        t.Downloaded = TOrderStore::DownloadedValuesOf(order);
        t.Plain = order.GetMaskedValues();
        t.Search = order.GetSearchValues();
        t.ShopKind = job.Code;
        t.State = order.GetProvince();
        t.City = order.GetCity();
        t.District = order.GetCounty();
        t.Town = order.GetTownship();
    }
    t.PartSent = status == osPartSent;

    const IGoodsListPtr goods = order.GetGoodsList();
    const bool codes = IncludeWareId || IncludeSkuId;
    const IGoodsServicePtr goodsService = codes && IncludeSkuId && job.Shop ? job.Shop->GetGoodsService() : nullptr;
    for (int i = 0; goods && i < goods->GetCount(); ++i) {
        const IGoodsItemPtr line = goods->GetItems(i);
        TRefreshedLine row;
        // A line without a number of its own gets one from the order and the SKU: order 1001 with
        // SKU 7 becomes 1001-7.
        row.Oid = line->GetSerialNo().isEmpty() ? t.Tid + u'-' + line->GetSkuId() : line->GetSerialNo();
        // A line that reports no status of its own takes the order's.
        row.Status = TShopPlatformServices::OrderStatusToStr(line->GetStatus() == osUnknown ? status : line->GetStatus());
        row.RefundStatus = RefundStateToStr(line->GetRefundStatus(), line->GetRefundStep());
        if (IncludePropNames)
            row.SkuPropertiesName = TOrderStore::SkuPropertiesOf(*line);
        if (codes) {
            // Guarded line by line: when the codes cannot be read, the row is still stored with
            // what was set so far, and the message goes to LineErrors instead of Error, so the
            // order as a whole still counts as updated.
            try {
                line->Refresh();
                if (IncludeWareId) {
                    QString outer = line->GetSn();
                    // The platform's own id replaces an empty merchant code only when the
                    // UsePlatformIdOnEmpty setting is on; otherwise the empty value is passed on.
                    // The SKU code below follows the same rule.
                    if (outer.isEmpty() && FUsePlatformIdOnEmpty)
                        outer = line->GetId();
                    row.OuterIid = outer;
                }
                if (IncludeSkuId && goodsService) {
                    if (const IGoodsSkuPtr sku = goodsService->FindGoodsSku(line, line->GetSkuId())) {
                        QString outer = sku->GetOuterId();
                        if (outer.isEmpty() && FUsePlatformIdOnEmpty)
                            outer = sku->GetId();
                        row.OuterSid = outer;
                    }
                }
            } catch (const std::exception &e) {
                job.LineErrors.emplace_back(line->GetName(), ExceptionMessage(e));
            }
        }
        if (line->HasAttrs())
            TongBuTidAttrs(line->GetAttrs(), QStringLiteral("top_order"), line->GetSerialNo(), job.Record.Attrs);
        job.Record.Lines.push_back(std::move(row));
    }
    TongBuTidAttrs(order.GetAttrs(), QStringLiteral("top_trade"), t.Tid, job.Record.Attrs);
}

void TTongBuTidController::ApplyRefreshedOrder(TJobOrder &job)
{
    const QString tid = job.Order->GetSerialNo();
    const QString prefix = QString::number(FNumber) + TongBuTidLine + tid + TongBuTidLine + job.MaskedName;
    // An order that failed in its worker never reaches the store, so its stored data stays as it
    // was.
    if (!job.Error.isEmpty()) {
        Log(prefix + QStringLiteral("-----------更新失败:") + job.Error);
        return;
    }
    for (const auto &[title, message] : job.LineErrors)
        Log(prefix + QStringLiteral("-----------[") + title + QStringLiteral("]商家编码无法更新:") + message);
    try {
        const bool rewritten = FStore->Apply(job.Record, ForceRefresh);
        const QString line = prefix + QStringLiteral("-----------更新成功");
        Log(line);
        // FChanged takes only the orders for which Apply returned true and feeds
        // ExportChangedOrders, while FWritten counts each Apply that did not throw.
        if (rewritten)
            FChanged << line;
        ++FWritten;
    } catch (const std::exception &e) {
        Log(prefix + QStringLiteral("-----------更新失败:") + ExceptionMessage(e));
    }
    ++FNumber;
}

// With ownHandling the refund step is a run by itself, with its own StartRun and EndRun. Without
// it the step writes into the log and progress view of SyncOrders, which also ends the run on an
// exception, so EndRun is not called twice.
void TTongBuTidController::UpdateRefundTid(bool ownHandling)
{
    if (ownHandling)
        StartRun();
    try {
        const TJson shops = TJson::Parse(TShopApi(FConnection).GetSellerNickShopKindListJson());
        if (shops.Count() == 0) {
            Log(QStringLiteral("数据库中没有授权店铺,请先增加授权店铺"));
        } else {
            for (int i = 0; i < shops.Count(); ++i) {
                if (Cancelled()) {
                    Log(StopLine);
                    break;
                }
                const QString nick = shops[i].ValueByName(QStringLiteral("top_seller_nick"));
                const QString kind = shops[i].ValueByName(QStringLiteral("top_shop_kind"));
                if (kind != QLatin1String("Top")) {
                    // Jop shops are passed over without a log line; other kinds are named as
                    // skipped.
                    if (kind != QLatin1String("Jop"))
                        Log(QStringLiteral("***************(") + nick + QStringLiteral(") 非淘宝、天猫店铺，自动跳过***************"));
                    continue;
                }
                if (TGlobalApi::GetShopKey(nick, kind).isEmpty()) {
                    Log(nick + QStringLiteral("..........店铺授权过期，自动跳过。"));
                    continue;
                }
                Log(QStringLiteral("***************开始更新店铺 (") + nick + QStringLiteral(") 中退款订单***************"));
                int counter = 1;
                // A shop that fails is logged and the next one follows. Errors outside this block,
                // such as in reading the shop list, end the whole step.
                try {
                    UpdateShopRefunds(nick, counter);
                } catch (const std::exception &e) {
                    Log(QStringLiteral("刷新 ") + nick + QStringLiteral(" 的退款中订单失败:\n") + ExceptionMessage(e));
                }
                Log(QStringLiteral("任务完成..."));
            }
        }
        Log(RefundEndLine);
    } catch (...) {
        if (ownHandling)
            EndRun();
        throw;
    }
    if (ownHandling)
        EndRun();
}

void TTongBuTidController::UpdateShopRefunds(const QString &nick, int &counter)
{
    // Taken once before the page loop, so all pages ask for the same period. A fresh time per page
    // could shift entries between pages.
    const TDateTime now = TDateTime::Now();
    const QString end = now.ToString();
    const QString start = TDateTime::FromQDateTime(now.ToQDateTime().addDays(-RefundDays)).ToString();
    const QString key = TGlobalApi::GetShopKey(nick, QStringLiteral("Top"));
    TOrderApi lines(FConnection);
    for (int page = 1;; ++page) {
        if (Cancelled())
            return;
        Progress(QStringLiteral("正在获取店铺 %1 第 %2 页的退款订单...").arg(nick).arg(page));
        QString reply;
        try {
            // buyer_nick as well: the log names the buyer of each line it updates.
            reply = TTopRefundApi::TaobaoRefundsReceiveGet(nick, key, QStringLiteral("true"), QString::number(RefundPageSize),
                                                           QString::number(page), end, start, QString(), QString(), QString(),
                                                           QStringLiteral("tid,oid,order_status,status,seller_nick,buyer_nick"));
        } catch (const std::exception &e) {
            Log(QStringLiteral("\n获取店铺 ") + nick + QStringLiteral("的退款列表失败:\n") + ExceptionMessage(e) +
                QStringLiteral("\n淘宝服务器返回: ") + reply);
            return;
        }
        const TJson data = TJson::Parse(reply);
        const TJson *refunds = data.Find("refunds");
        const TJson *older = data.Find("refunds_receive_get_response");
        if (!refunds || (older && !older->BoolByName(QStringLiteral("has_next")) && data.Count() == 1)) {
            Log(QStringLiteral("此店无退款的订单或更新完毕.....操作完成"));
            return;
        }
        const TJson &list = (*refunds)[QStringLiteral("refundList")];
        // counter belongs to the caller and runs on across pages, skipped entries included: after
        // 40 entries on page 1, page 2 starts with number 41.
        for (int i = 0; i < list.Count(); ++i, ++counter) {
            const TJson &entry = list[i];
            const QString tid = entry.ValueByName(QStringLiteral("tid"));
            const QString oid = entry.ValueByName(QStringLiteral("oid"));
            const QString orderStatus = entry.ValueByName(QStringLiteral("orderStatus"));
            const QString m = QString::number(counter);
            // An entry without a status is only logged, so a stored status is not overwritten with
            // an empty one.
            if (orderStatus.isEmpty()) {
                Log(m + QStringLiteral(".....") + nick + QStringLiteral(".....") + tid + QStringLiteral(".....淘宝平台没有正确返回此订单状态，已忽略。"));
            } else if (lines.CheckTidOidExistByTidOid(tid, oid)) {
                lines.MarkStatusRefundStatusByTidOid(tid, oid, orderStatus, entry.ValueByName(QStringLiteral("status")));
                Log(m + QStringLiteral("-----") + nick + QStringLiteral("-----") + entry.ValueByName(QStringLiteral("buyerNick")) +
                    QStringLiteral("-----更新成功"));
            } else {
                Log(m + QStringLiteral(".....") + nick + QStringLiteral(".....") + tid + QStringLiteral(".....软件中不存在此订单，自动跳过。"));
            }
            if (ProcessMessages)
                ProcessMessages();
        }
        if (!data.BoolByName(QStringLiteral("hasNext")))
            return;
    }
}

bool TTongBuTidController::ExportChangedOrders(const QString &fileName) const
{
    // The extension is added here, so the caller passes the name without it: changed becomes
    // changed.txt. The lines are those of the latest SyncOrders run, which clears FChanged at its
    // start; with none the file is written empty and the result is still true.
    QFile file(fileName + QStringLiteral(".txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const QString &line : FChanged)
        file.write((line + QStringLiteral("\r\n")).toUtf8());
    return file.error() == QFileDevice::NoError;
}
