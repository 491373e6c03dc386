/*
 * Keeps the shop list, an in-memory table filled from top_shop, and carries out the commands on
 * its rows. ReloadShops fills the table and queues a session check for online shops whose state is
 * not known; StartStatusJobs runs these on workers, a limited number at a time, and ApplyStatus
 * writes the results into the rows on the main thread. Commands that change a shop update the
 * database, the row and, where it matters, the loaded shop object. Many steps move the table's
 * current row to edit another one, so they remember it and put it back. Changed tells the view to
 * redraw.
 */
#include "accounts/shop_show_controller.h"

#include "accounts/shop_prompts.h"
#include "accounts/shop_windows.h"
#include "data/client_dm.h"
#include "data/connection/db_connection.h"
#include "data/query/aq_api.h"
#include "data/query/mem_table.h"
#include "data/shops/shop_api.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_service.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/workers.h"
#include "server/vlm_helper.h"

#include <QPointer>

namespace {

const QString ShopShowTag = QStringLiteral("店铺授权");
const QString Runing = QString::fromLatin1(ShopStatusRunning);
const QString ApiExpire = QString::fromLatin1(ShopStatusExpired);
const QString LoginExpire = QStringLiteral("LoginExpire");
// Two markers for a check under way: ReloadShops writes the first, RefreshShopStatus the second.
// Code that asks whether a state is final must test for both.
const QString Refreshing = QStringLiteral("刷新中……");
const QString RefreshingAgain = QStringLiteral("刷新中");
const QString Fetching = QStringLiteral("正在获取……");
const QString Offline = QString::fromLatin1(ShopWindows::OfflineKind);

// The state of one online shop from its id and its token's end.
TShopSessionStatus WorkOutStatus(const IShopItemPtr &shop, const TDateTime &now)
{
    // Runs on a worker, so exceptions are turned into a status here. One that escaped would skip
    // the hand-back in StartStatusJobs, and the job's slot would stay counted in FRunning.
    try {
        // A shop without a positive id counts as not authorised, whatever its token says.
        if (!shop || shop->GetId() <= 0)
            return {ApiExpire, QString()};
        const TDateTime end = shop->GetAccessTokenExpireTime();
        // The end must lie after now: a token ending at exactly this moment is already expired.
        // The end is returned as text because the row stores it so, and ReloadShops parses it
        // again.
        if (end > now)
            return {Runing, end.ToString()};
        return {LoginExpire, QString()};
    } catch (const std::exception &e) {
        return {ApiExpire, QStringLiteral("获取失败:") + ExceptionMessage(e)};
    }
}

QString Text(const TMemTable &rows, int row, const char *field)
{
    return rows.Value(row, QString::fromLatin1(field)).toString();
}

} // namespace

TShopShowController::TShopShowController(TfrmClientDm &dm, IShopPrompts &prompts, QObject *parent)
    : QObject(parent), FDm(dm), FPrompts(prompts)
{
    // Default hooks for the rights check and the clock; both can be replaced. The window hooks
    // stay empty until someone sets them, so they are tested before each call.
    FHooks.hasRight = [](TRight right) { return TGlobalApi::HasRight(right); };
    FHooks.now = [] { return ShopWindows::TokenNow(); };
    Workers().Wait(
        QStringLiteral("Shop.Changed"),
        [this](TJob &job) {
            // The shop carried by the signal is preferred; otherwise it is looked up by the kind
            // and nick in the parameters. If neither finds one, RefreshShopStatus does nothing.
            IShopItemPtr shop = ShopOfSignal(job.Params());
            if (!shop)
                shop = ShopWindows::FindShop(job.Params().ValueByName(QStringLiteral("kind")),
                                             job.Params().ValueByName(QStringLiteral("nick")));
            // The changed shop is checked ahead of those already waiting, and the list moves to
            // its row.
            RefreshShopStatus(shop, true, true);
        },
        this, true);
}

TShopShowController::~TShopShowController()
{
    // Set first, so that results arriving during the teardown are dropped and StartStatusJobs
    // posts nothing more.
    FDestroying = true;
    FQueue.clear();
    Workers().Clear(this, true);
}

// The table belongs to the client data module, so its rows and its current row are shared with
// whatever else uses it.
TMemTable &TShopShowController::Rows() { return FDm.ShopShowFmt(); }
const TMemTable &TShopShowController::Rows() const { return FDm.ShopShowFmt(); }

const std::vector<std::pair<QString, QString>> &TShopShowController::Columns()
{
    // Pairs of field name and heading in display order. Rows also hold top_shop_id, top_poll_order
    // and top_type, which have no column here.
    static const std::vector<std::pair<QString, QString>> columns = {
        {QStringLiteral("top_xuanzhong"), QStringLiteral("选中")},
        {QStringLiteral("top_seller_nick"), QStringLiteral("店铺旺旺")},
        {QStringLiteral("top_shop_kind"), QStringLiteral("店铺类型")},
        {QStringLiteral("top_shop_status"), QStringLiteral("店铺状态")},
        {QStringLiteral("top_session_end"), QStringLiteral("安全验证到期时间")},
        {QStringLiteral("top_seller_name"), QStringLiteral("店铺姓名")},
        {QStringLiteral("top_seller_phone"), QStringLiteral("店铺电话")},
        {QStringLiteral("top_seller_mobile"), QStringLiteral("店铺手机")},
        {QStringLiteral("top_seller_state"), QStringLiteral("店铺省份")},
        {QStringLiteral("top_seller_city"), QStringLiteral("店铺城市")},
        {QStringLiteral("top_seller_district"), QStringLiteral("店铺地区")},
        {QStringLiteral("top_seller_address"), QStringLiteral("详细地址")},
        {QStringLiteral("top_seller_zip"), QStringLiteral("店铺邮编")},
        {QStringLiteral("top_shop_name"), QStringLiteral("店铺名称")},
        {QStringLiteral("top_trace_on"), QStringLiteral("全链路状态")},
        {QStringLiteral("top_shop_url"), QStringLiteral("店铺网址")},
        {QStringLiteral("top_jcod_uid"), QStringLiteral("京东签约编号")},
        {QStringLiteral("top_seller_id"), QStringLiteral("店铺主键")},
    };
    return columns;
}

QString TShopShowController::KindName(const QString &code)
{
    static const std::pair<const char *, const char *> names[] = {
        {"Top", "淘宝、天猫、供销"}, {"Pop", "拍拍、QQ网购、易讯"}, {"Jop", "京东商城"}, {"Aop", "阿里巴巴"},
        {"Yop", "一号店商城"},       {"Dop", "当当网"},              {"NoShop", "无网店线下使用"},
        {"Pdd", "拼多多"},           {"Sun", "苏宁"},                {"Dou", "抖音小店"},  {"Ks", "快手"},
    };
    for (const auto &[known, name] : names)
        if (code == QLatin1String(known))
            return QString::fromUtf8(name);
    // An unknown code is shown as it is.
    return code;
}

QString TShopShowController::StatusText(const QString &code)
{
    if (code == Runing)
        return QStringLiteral("正常运行");
    if (code == LoginExpire)
        return QStringLiteral("安全验证过期，点此验证");
    if (code == ApiExpire)
        return QStringLiteral("授权失效，点此重新授权");
    // Other values, such as the two refreshing markers, are already display text and pass through.
    return code;
}

TDateTime TShopShowController::Now() const
{
    return FHooks.now ? FHooks.now() : ShopWindows::TokenNow();
}

// ---- loading

void TShopShowController::ReloadShops()
{
    TMemTable &rows = Rows();
    // States found earlier, kept by shop id across the refill so that a reload need not check
    // every shop again. On the first load FOpen is false and nothing is kept.
    QHash<qint64, TShopSessionStatus> kept;
    qint64 current = -1;
    if (FOpen && !rows.IsEmpty()) {
        current = rows.Value(QStringLiteral("top_shop_id")).toLongLong();
        for (int row = 0; row < rows.RecordCount(); ++row)
            kept.insert(rows.Value(row, QStringLiteral("top_shop_id")).toLongLong(),
                        {Text(rows, row, "top_shop_status"), Text(rows, row, "top_session_end")});
    }
    TDataSetPtr ds = FDm.NewDataSet(QStringLiteral("SELECT * FROM top_shop"));
    // Off while the rows are cleared and refilled, and on again before Changed is emitted.
    FControlsEnabled = false;
    rows.Clear();
    // Taken once, so all rows are judged against the same moment.
    const TDateTime now = Now();
    // A column missing from the result gives an empty text instead of a failed lookup.
    const auto text = [&ds](const char *field) {
        const QString name = QString::fromLatin1(field);
        return ds->HasField(name) ? ds->FieldByName(name).AsString() : QString();
    };
    for (ds->First(); !ds->Eof(); ds->Next()) {
        const qint64 id = ds->FieldByName(QStringLiteral("top_shop_id")).AsInt64();
        const QString kind = text("top_shop_kind");
        const QString nick = text("top_seller_nick");
        // An offline shop has no session to check: it is always shown as running, with no end
        // time.
        QString status = Runing, end;
        IShopItemPtr queue;
        if (kind != Offline) {
            status = ApiExpire;
            const IShopItemPtr shop = ShopWindows::FindShop(kind, nick);
            // A shop that is not loaded, or has no id yet, keeps the expired status set above and
            // gets no job.
            if (shop && shop->GetId() > 0) {
                const auto known = kept.constFind(id);
                // A state kept from before stands, unless the token it found valid has run out since.
                const bool stale = known != kept.cend() && known->Status == Runing &&
                                   !(TDateTime::Parse(known->SessionEnd) > now);
                // A kept marker means the earlier check had not delivered its result, so it is
                // queued again. A kept expired state is reused without a check; RefreshShopStatus
                // is what renews it.
                if (known != kept.cend() && !stale && known->Status != Refreshing && known->Status != RefreshingAgain) {
                    status = known->Status;
                    end = known->SessionEnd;
                } else {
                    status = Refreshing;
                    end = Fetching;
                    queue = shop;
                }
            }
        }
        rows.Append({
            {QStringLiteral("top_shop_id"), id},
            {QStringLiteral("top_xuanzhong"), false},
            {QStringLiteral("top_seller_id"), text("top_seller_id")},
            {QStringLiteral("top_seller_nick"), nick},
            {QStringLiteral("top_shop_kind"), kind},
            {QStringLiteral("top_shop_status"), status},
            {QStringLiteral("top_session_end"), end},
            {QStringLiteral("top_seller_name"), text("top_seller_name")},
            {QStringLiteral("top_seller_phone"), text("top_seller_phone")},
            {QStringLiteral("top_seller_mobile"), text("top_seller_mobile")},
            {QStringLiteral("top_seller_state"), text("top_seller_state")},
            {QStringLiteral("top_seller_city"), text("top_seller_city")},
            {QStringLiteral("top_seller_district"), text("top_seller_district")},
            {QStringLiteral("top_seller_address"), text("top_seller_address")},
            {QStringLiteral("top_seller_zip"), text("top_seller_zip")},
            {QStringLiteral("top_shop_name"), text("top_shop_name")},
            {QStringLiteral("top_shop_url"), text("top_shop_url")},
            {QStringLiteral("top_trace_on"), ds->FieldByName(QStringLiteral("top_trace_on")).AsInteger() != 0},
            {QStringLiteral("top_jcod_uid"), text("top_jcod_uid")},
            {QStringLiteral("top_poll_order"), ds->FieldByName(QStringLiteral("top_poll_order")).AsInteger()},
            {QStringLiteral("top_type"), ds->FieldByName(QStringLiteral("top_type")).AsInteger()},
        });
        // Queued only here, and started after the loop, so a result finds its row in the finished
        // list.
        if (queue)
            QueueStatus(queue, kind, nick, false);
    }
    FDm.ReleaseDataSet(ds);
    // Row numbers may have changed, so the former current row is found again by its id. If that
    // shop is gone, or there was none, the first row becomes current.
    const int row = FindRowById(current);
    rows.MoveTo(row < 0 ? 0 : row);
    FOpen = true;
    FControlsEnabled = true;
    // The view shows the rows with their markers first; the results then replace them one by one.
    emit Changed();
    StartStatusJobs();
}

// ---- statuses

void TShopShowController::RefreshShopStatus(const IShopItemPtr &shop, bool insertFirst, bool locate)
{
    // Before the first load there are no rows to mark, and ReloadShops will work out the state
    // itself.
    if (!FOpen || !shop)
        return;
    const QString kind = ShopWindows::PlatformCode(shop);
    // Offline shops have no session, so there is nothing to refresh.
    if (kind.isEmpty() || kind == Offline)
        return;
    TMemTable &rows = Rows();
    const int previous = rows.RecNo();
    const QString nick = shop->GetPlatformAccount();
    const int row = FindRow(kind, nick);
    if (row >= 0) {
        rows.MoveTo(row);
        rows.Edit({{QStringLiteral("top_shop_status"), RefreshingAgain}, {QStringLiteral("top_session_end"), Fetching}});
    } else {
        const IShopServicePtr shops = shop->GetShopService();
        const IShopPlatformServicePtr platform = shops ? shops->GetPlatformService() : nullptr;
        TLog::Error(ShopShowTag, QStringLiteral("%1 店铺 %2 未找到，可能需要重新登录。").arg(platform ? platform->GetName() : kind, nick));
    }
    // The current row stays on the refreshed shop only when the caller asked for that and the row
    // exists; otherwise it goes back.
    if (!locate || row < 0)
        rows.MoveTo(previous);
    // Queued even when no row was found: ApplyStatus looks again when the result arrives and drops
    // it if the row is still missing.
    QueueStatus(shop, kind, nick, insertFirst);
    emit Changed();
    StartStatusJobs();
}

void TShopShowController::QueueStatus(const IShopItemPtr &shop, const QString &kind, const QString &nick, bool first)
{
    if (first)
        FQueue.push_front({shop, kind, nick});
    else
        FQueue.push_back({shop, kind, nick});
}

void TShopShowController::StartStatusJobs()
{
    // Fills the free slots from the front of the queue. With a limit of 2 and five shops waiting,
    // two are posted and three wait; each finished job calls this method again and starts the
    // next.
    while (!FDestroying && FRunning < MaxStatusJobs && !FQueue.empty()) {
        TStatusJob job = FQueue.front();
        FQueue.pop_front();
        ++FRunning;
        // Read here rather than in the job, so the clock hook is not called from a worker thread.
        const TDateTime now = Now();
        // A weak pointer, since the controller can be gone by the time the result reaches the main
        // thread.
        QPointer<TShopShowController> self(this);
        const qint64 posted = Workers().Post(
            [self, job, now](TJob &) {
                const TShopSessionStatus status = WorkOutStatus(job.Shop, now);
                // The count, the queue and the rows have no lock, so the worker changes none of
                // them itself and hands the result to the main thread.
                RunInMainThread([self, job, status] {
                    if (!self || self->FDestroying)
                        return;
                    // The slot is freed before StartStatusJobs runs, or a full set of jobs would
                    // keep the queue from moving on.
                    --self->FRunning;
                    self->ApplyStatus(job.Kind, job.Nick, status);
                    self->StartStatusJobs();
                });
            },
            this);
        // Zero is taken to mean that the job was not accepted. Its callback will then not give the
        // slot back, so that is done here.
        if (posted == 0)
            --FRunning;
    }
}

void TShopShowController::ApplyStatus(const QString &kind, const QString &nick, const TShopSessionStatus &status)
{
    TMemTable &rows = Rows();
    // Looked up by kind and nick at this point, because a reload, a move or a delete may have
    // changed the rows while the job ran. The result for a vanished row is dropped.
    const int row = FindRow(kind, nick);
    if (row < 0)
        return;
    const int previous = rows.RecNo();
    rows.MoveTo(row);
    rows.Edit({{QStringLiteral("top_shop_status"), status.Status}, {QStringLiteral("top_session_end"), status.SessionEnd}});
    rows.MoveTo(previous);
    emit Changed();
}

// ---- rows

TShopShowController::TRowShop TShopShowController::RowShop(int row) const
{
    // Returns copies, so callers can go on using the values after the current row has moved or the
    // row has been deleted.
    const TMemTable &rows = Rows();
    return {rows.Value(row, QStringLiteral("top_shop_id")).toLongLong(), rows.Value(row, QStringLiteral("top_poll_order")).toInt(),
            Text(rows, row, "top_shop_kind"), Text(rows, row, "top_seller_nick")};
}

int TShopShowController::FindRow(const QString &kind, const QString &nick) const
{
    // A shop is identified by kind and nick together; the same nick may occur under two kinds.
    const TMemTable &rows = Rows();
    for (int row = 0; row < rows.RecordCount(); ++row)
        if (Text(rows, row, "top_shop_kind") == kind && Text(rows, row, "top_seller_nick") == nick)
            return row;
    return -1;
}

int TShopShowController::FindRowById(qint64 id) const
{
    const TMemTable &rows = Rows();
    // A negative id matches nothing, which lets ReloadShops pass -1 when it had no current row.
    for (int row = 0; id >= 0 && row < rows.RecordCount(); ++row)
        if (rows.Value(row, QStringLiteral("top_shop_id")).toLongLong() == id)
            return row;
    return -1;
}

void TShopShowController::SetCurrent(int row)
{
    // Without this test a view that sets the current row in answer to Changed would go round in
    // circles.
    if (row == Rows().RecNo())
        return;
    Rows().MoveTo(row);
    emit Changed();
}

int TShopShowController::Current() const
{
    return Rows().RecNo();
}

void TShopShowController::SetSelected(int row, bool selected)
{
    TMemTable &rows = Rows();
    if (row < 0 || row >= rows.RecordCount())
        return;
    const int previous = rows.RecNo();
    rows.MoveTo(row);
    rows.Edit({{QStringLiteral("top_xuanzhong"), selected}});
    rows.MoveTo(previous);
    emit Changed();
}

void TShopShowController::SelectAll(bool selected)
{
    TMemTable &rows = Rows();
    const int previous = rows.RecNo();
    // Edits row by row but emits Changed once at the end, so a long list is redrawn a single time.
    for (int row = 0; row < rows.RecordCount(); ++row) {
        rows.MoveTo(row);
        rows.Edit({{QStringLiteral("top_xuanzhong"), selected}});
    }
    rows.MoveTo(previous);
    emit Changed();
}

void TShopShowController::NotifyChanged()
{
    emit Changed();
}

// ---- commands

bool TShopShowController::Allowed(TRight right)
{
    // Without a hook the command is allowed; with one, a refusal is reported to the user here, so
    // callers simply return.
    if (!FHooks.hasRight || FHooks.hasRight(right))
        return true;
    FPrompts.Inform(QStringLiteral("提示"), QString::fromUtf8(NoRightMessage));
    return false;
}

void TShopShowController::AddShop()
{
    if (!Allowed(TRight::shopAdd))
        return;
    if (FHooks.showWizard)
        FHooks.showWizard(false);
    // The list is read again whatever the wizard did, because its outcome is not returned here.
    ReloadShops();
}

void TShopShowController::EditShop()
{
    // The right is asked first, so a user without it gets the message even when the list is empty.
    if (!Allowed(TRight::shopEdt) || Rows().IsEmpty())
        return;
    if (FHooks.showEditor)
        FHooks.showEditor();
    emit Changed();
}

void TShopShowController::StatusClicked(int row)
{
    TMemTable &rows = Rows();
    if (row < 0 || row >= rows.RecordCount() || Text(rows, row, "top_shop_status") == Runing)
        return;
    // Made current first, since the wizard hook receives no row; its true flag tells it apart from
    // the call in AddShop.
    SetCurrent(row);
    if (FHooks.showWizard)
        FHooks.showWizard(true);
}

void TShopShowController::MoveUp() { Move(-1); }
void TShopShowController::MoveDown() { Move(1); }

void TShopShowController::Move(int step)
{
    TMemTable &rows = Rows();
    const int row = rows.RecNo();
    const int other = row + step;
    if (row < 0 || other < 0 || other >= rows.RecordCount())
        return;
    FControlsEnabled = false;
    // Its destructor turns the controls on again and emits Changed on every way out below,
    // including the early return and an exception from the database.
    struct TEnable {
        TShopShowController &c;
        ~TEnable()
        {
            c.FControlsEnabled = true;
            emit c.Changed();
        }
    } enable{*this};
    // Swapping two equal orders would change nothing, so the whole list is numbered first. With
    // orders 0, 0, 0 the rows become 1, 2, 3; moving the second one up then gives it 1 and its
    // neighbour 2.
    if (RowShop(row).PollOrder == RowShop(other).PollOrder)
        RenumberPollOrders();
    // Read after the renumbering, so the swap works with the new orders.
    const TRowShop current = RowShop(row), neighbour = RowShop(other);
    if (current.Kind == neighbour.Kind && current.Nick == neighbour.Nick)
        return;
    // The table first: when it fails, the list and the shops keep their order.
    TShopApi(&FDm.MainConnection()).SwapPollOrders(current.Id, current.PollOrder, neighbour.Id, neighbour.PollOrder);
    // Both rows are found by id for each step, so nothing here depends on their positions staying
    // put while orders are edited.
    rows.MoveTo(FindRowById(neighbour.Id));
    rows.Edit({{QStringLiteral("top_poll_order"), current.PollOrder}});
    rows.MoveTo(FindRowById(current.Id));
    rows.Edit({{QStringLiteral("top_poll_order"), neighbour.PollOrder}});
    // The loaded shops carry the order as well, so their SeqNo must follow the table; a shop that
    // is not loaded is skipped.
    if (const IShopItemPtr shop = ShopWindows::FindShop(current.Kind, current.Nick))
        shop->GetPollState()->SeqNo = neighbour.PollOrder;
    if (const IShopItemPtr shop = ShopWindows::FindShop(neighbour.Kind, neighbour.Nick))
        shop->GetPollState()->SeqNo = current.PollOrder;
    // The current row follows the moved shop, so pressing the button repeatedly moves the same
    // one.
    rows.MoveTo(FindRowById(current.Id));
}

void TShopShowController::RenumberPollOrders()
{
    TMemTable &rows = Rows();
    const int current = rows.RecNo();
    TDbConnection &db = FDm.MainConnection();
    std::vector<TRowShop> shops;
    for (int row = 0; row < rows.RecordCount(); ++row)
        shops.push_back(RowShop(row));
    {
        // One transaction for all updates: a failure part way leaves the stored orders as they
        // were. The rows and loaded shops are changed only after the commit, so they do not run
        // ahead of the table.
        TDbTransaction transaction(db);
        TAqApi q(db);
        q.SetSql(QStringLiteral("UPDATE top_shop SET top_poll_order = :poll WHERE top_shop_id = :id"));
        // Orders start at 1 and follow the present row order, so the list looks the same after
        // renumbering.
        for (size_t i = 0; i < shops.size(); ++i)
            q.ClearParams().Bind(":poll", qint64(i + 1)).Bind(":id", shops[i].Id).ExecSql();
        transaction.Commit();
    }
    for (size_t i = 0; i < shops.size(); ++i) {
        rows.MoveTo(int(i));
        rows.Edit({{QStringLiteral("top_poll_order"), int(i + 1)}});
        if (const IShopItemPtr shop = ShopWindows::FindShop(shops[i].Kind, shops[i].Nick))
            shop->GetPollState()->SeqNo = int(i + 1);
    }
    rows.MoveTo(current);
}

void TShopShowController::RemoveLoaded(const IShopItemPtr &shop)
{
    // Accepts a null shop, so callers can pass the result of a lookup directly.
    const IShopServicePtr shops = shop ? shop->GetShopService() : nullptr;
    if (shops)
        shops->Remove(shop);
}

void TShopShowController::DeleteCurrent()
{
    TMemTable &rows = Rows();
    if (rows.IsEmpty() || !FPrompts.Ask(Caption, QStringLiteral("是否确定删除此店铺？")))
        return;
    // Copied before anything is removed, because the names are still needed for the database and
    // the log after the row is gone.
    const TRowShop row = RowShop(rows.RecNo());
    const IShopItemPtr shop = ShopWindows::FindShop(row.Kind, row.Nick);
    if (shop && shop->GetId() > 0) {
        // The server first: a shop it keeps stays here too.
        try {
            TVlmHelper::GetCurrent().DeleteUserShop(shop->GetId());
        } catch (const std::exception &e) {
            FPrompts.Error(Caption, ExceptionMessage(e));
            return;
        }
    }
    RemoveLoaded(shop);
    TShopApi(&FDm.MainConnection()).DeleteBySellerNickShopKind(row.Nick, row.Kind);
    // Found again by id rather than trusting that the current row stayed the same during the
    // question and the calls above.
    rows.MoveTo(FindRowById(row.Id));
    rows.Delete();
    TLog::Warning(ShopShowTag, QStringLiteral("已删除店铺 %1(%2)").arg(row.Nick, row.Kind));
    emit Changed();
}

void TShopShowController::DeleteSelected()
{
    TMemTable &rows = Rows();
    if (!FPrompts.Ask(Caption, QStringLiteral("是否确定删除？")))
        return;
    std::vector<std::pair<TRowShop, IShopItemPtr>> chosen;
    QList<qint64> ids;
    // Marked rows are collected before any is deleted, since each delete shifts the rows behind
    // it: with rows 1 and 2 marked, removing 1 turns the old 2 into 1.
    for (int row = 0; row < rows.RecordCount(); ++row) {
        if (!rows.Value(row, QStringLiteral("top_xuanzhong")).toBool())
            continue;
        const TRowShop shop = RowShop(row);
        const IShopItemPtr loaded = ShopWindows::FindShop(shop.Kind, shop.Nick);
        if (loaded && loaded->GetId() > 0)
            ids << loaded->GetId();
        // Every marked row is taken, with or without a loaded shop; only those with a positive id
        // are sent to the server.
        chosen.emplace_back(shop, loaded);
    }
    // The server is asked before anything goes here: a refusal keeps every chosen shop, as it keeps
    // them at the server; shops the server does not know need no call.
    if (!ids.isEmpty()) {
        try {
            TVlmHelper::GetCurrent().DeleteUserShops(ids);
        } catch (const std::exception &e) {
            FPrompts.Error(Caption, ExceptionMessage(e));
            return;
        }
    }
    TShopApi api(&FDm.MainConnection());
    for (const auto &[shop, loaded] : chosen) {
        api.DeleteBySellerNickShopKind(shop.Nick, shop.Kind);
        RemoveLoaded(loaded);
        rows.MoveTo(FindRowById(shop.Id));
        rows.Delete();
        TLog::Warning(ShopShowTag, QStringLiteral("已删除店铺 %1(%2)").arg(shop.Nick, shop.Kind));
    }
    rows.First();
    emit Changed();
}

void TShopShowController::SetJcodUid()
{
    TMemTable &rows = Rows();
    if (rows.IsEmpty())
        return;
    // The box opens empty rather than with the present number. Confirming it empty stores an empty
    // number, while cancelling changes nothing.
    QString code;
    if (!FPrompts.Input(QStringLiteral("京东快递签约编号"), QStringLiteral("输入签约编号:"), code))
        return;
    code = code.trimmed();
    const TRowShop row = RowShop(rows.RecNo());
    TShopApi(&FDm.MainConnection()).MarkJcodUidBySellerNickShopKind(row.Nick, row.Kind, code);
    rows.Edit({{QStringLiteral("top_jcod_uid"), code}});
    // The waybill services read the number from the loaded shop.
    if (const IShopItemPtr shop = ShopWindows::FindShop(row.Kind, row.Nick))
        shop->GetTags().SetValue(QStringLiteral("CustomerCode"), code);
    emit Changed();
    FPrompts.Inform(Caption, QStringLiteral("操作成功"));
}

void TShopShowController::ChangeSellerId()
{
    TMemTable &rows = Rows();
    if (rows.IsEmpty())
        return;
    QString text = Text(rows, rows.RecNo(), "top_seller_id");
    if (!FPrompts.Input(QStringLiteral("修改店铺主键"), QStringLiteral("请输入新的店铺主键："), text))
        return;
    bool number = false;
    // An empty, non-numeric or too large entry fails the conversion and the command ends without a
    // change. Storing the number instead of the typed text normalises it: " 00123 " becomes "123".
    const qint64 id = text.trimmed().toLongLong(&number);
    if (!number)
        return;
    const TRowShop row = RowShop(rows.RecNo());
    TShopApi(&FDm.MainConnection()).MarkSellerIdBySellerNickShopKind(QString::number(id), row.Nick, row.Kind);
    rows.Edit({{QStringLiteral("top_seller_id"), QString::number(id)}});
    // The loaded shop gets the same id, so it agrees with the table without being loaded again.
    if (const IShopItemPtr shop = ShopWindows::FindShop(row.Kind, row.Nick))
        shop->SetPlatformAccountId(id);
    emit Changed();
}

void TShopShowController::ResetSyncTime()
{
    TMemTable &rows = Rows();
    if (rows.IsEmpty())
        return;
    const TRowShop row = RowShop(rows.RecNo());
    // Changes only the stored sync time; the list does not show it, so no row is edited and
    // Changed is not emitted.
    TShopApi(&FDm.MainConnection()).ResetSyncTime(row.Nick, row.Kind);
}
