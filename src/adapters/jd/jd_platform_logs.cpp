// jd_platform_logs.cpp — the JD platform service's reports to JD: the ISV logs of sign-ins, statements over
// the order table, order access (queued and sent in batches) and hand-overs, and the key-security records
// of the shops.
#include "adapters/jd/jd_platform_service.h"

#include "adapters/jd/jd_shop_item.h"
#include "data/client_dm.h"
#include "data/grids/grid_model.h"
#include "data/query/data_set.h"
#include "data/table_api.h"
#include "platform/helpers/platform_helpers.h"
#include "runtime/crypto.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "runtime/work_lane.h"
#include "runtime/workers.h"
#include "server/vlm_helper.h"

#include <QFile>
#include <QRegularExpression>

namespace {

const QString JdLogTag = QStringLiteral("京东日志");

// Indexed by the integer value of TJdOrderOperation, so the order here must match the enum.
// FlushOrderAccessLogs puts the name into the reported url and checks the index against a literal
// 5, which must follow the length of this table.
const char *const OperationNames[] = {"Query", "Print", "Export", "Delete", "Modify"};

// One row of the order view, as much of it as the access report needs.
struct TViewedRow {
    QString Kind;
    QString Nick;
    QString From;
    QString Tid;
};

// Gives the key under which order ids are queued and later sent as fileMd5. A hash from the caller
// saves reading the file, but counts only together with a file name. With no name or an unreadable
// file the key is the text NULL.
QString FileKey(const QString &fileName, const QString &fileHash)
{
    if (fileName.isEmpty())
        return QStringLiteral("NULL");
    if (!fileHash.isEmpty())
        return fileHash;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("NULL");
    return QString::fromLatin1(Md5(file.readAll()).toHex());
}

// Returns the named member, first replacing a missing one or one of the wrong kind with an empty
// array or object. The reference points into the parent, so the caller must hold the lock guarding
// that parent for as long as it uses the result.
TJson &JdForcedMember(TJson &object, const QString &name, bool array)
{
    TJson *found = object.Find(name);
    if (!found || (array ? !found->IsArray() : !found->IsObject())) {
        object.Set(name, array ? TJson::Array() : TJson::Object());
        found = object.Find(name);
    }
    return *found;
}

} // namespace

// A doubled quote counts as part of the literal, so nick=N'it''s' becomes nick='?' as one piece
// and not as two literals with a remnant between them.
QString TJDPlatformService::SqlWithoutValues(const QString &sql)
{
    // A quoted literal is what a seller may have typed into a filter; the statement's shape stays.
    static const QRegularExpression literal(QStringLiteral("N?'(?:[^']|'')*'"));
    QString text = sql;
    text.replace(literal, QStringLiteral("'?'"));
    return text;
}

// Holds the members common to the log records. Callers add their own, and use Set instead of Add
// where they replace one already here, as ReportLogin does with userId.
TJson TJDPlatformService::NewLogRecord() const
{
    TJson record = TJson::Object();
    record.Add(QStringLiteral("userId"), TVlmHelper::GetCurrent().GetUserName());
    record.Add(QStringLiteral("hardEnvInfo"), TVlmHelper::GetCurrentHardwareInfos());
    return record;
}

// Reporting must not disturb the work being reported, so a refusal, a null reply or a standard
// exception ends as a warning in the log and the caller is not told.
void TJDPlatformService::UploadLog(const QString &method, const TJson &record)
{
    try {
        const IVlmResponsePtr reply =
            TVlmHelper::GetCurrent().Rest(method, QStringList(), true, {}, QString::fromLatin1(Gateway), record);
        if (reply && reply->GetSuccess())
            TLog::Info(JdLogTag, QStringLiteral("报告京东日志完成:%1").arg(reply->GetData().ToString()));
        else
            TLog::Warning(JdLogTag, QStringLiteral("报告京东日志失败:%1").arg(reply ? reply->GetMessage() : QString()));
    } catch (const std::exception &e) {
        TLog::Warning(JdLogTag, QStringLiteral("报告京东日志失败:%1").arg(ExceptionMessage(e)));
    }
}

// Sends nothing while there is no device id. ReportSecurity calls UploadLog directly, so this
// condition does not apply to its records.
void TJDPlatformService::PostLog(const QString &method, const TJson &record)
{
    if (GetDeviceId() == NoDeviceId)
        return;
    UploadLog(method, record);
}

// Takes the accounts from the shop service and turns to the top_shop table only when that yields
// none. A failed query is logged and leaves the names gathered so far, possibly an empty text,
// which makes ReportLogin send nothing.
QString TJDPlatformService::GetJdShopNicks()
{
    QStringList nicks;
    if (const IShopServicePtr shops = GetShopService())
        for (const IShopItemPtr &shop : *shops->GetSnapshot())
            nicks << shop->GetPlatformAccount();
    if (nicks.isEmpty() && TfrmClientDm::Exists()) {
        try {
            TDataSetPtr rows = TfrmClientDm::Instance().NewDataSet(
                QStringLiteral("select top_seller_nick from top_shop where top_shop_kind=:kind"),
                {{QStringLiteral(":kind"), QStringLiteral("Jop")}});
            for (; !rows->Eof(); rows->Next())
                nicks << rows->Field(0).AsString();
        } catch (const std::exception &e) {
            TLog::Warning(JdLogTag, QStringLiteral("读取京东店铺失败:%1").arg(ExceptionMessage(e)));
        }
    }
    return nicks.join(u',');
}

void TJDPlatformService::ReportLogin(bool success, const QString &userName, const QString &message)
{
    const QString nicks = GetJdShopNicks();
    if (nicks.isEmpty())
        return;
    TJson record = NewLogRecord();
    record.Add(QStringLiteral("result"), success ? 0 : 1);
    record.Add(QStringLiteral("jdId"), nicks);
    if (message.isEmpty()) {
        record.Add(QStringLiteral("message"), QStringLiteral("用户登录成功"));
    } else {
        record.Add(QStringLiteral("message"), message);
        // Set replaces the current user that NewLogRecord put in, because a refused sign-in has to
        // name the user who tried, and that may be someone else.
        record.Set(QStringLiteral("userId"), userName);
    }
    PostLog(success ? QStringLiteral("JingdongIsvUploadLoginLogSuccess") : QStringLiteral("JingdongIsvUploadLoginLogFail"), record);
    TLog::Info(JdLogTag, QStringLiteral("报告京东登录日志完成。"));
}

void TJDPlatformService::HandleLogin(bool success, const TJson &data)
{
    // The signal decides: a sign-in refused after an earlier success is reported as the refusal it is.
    if (success) {
        ReportLogin(true, TVlmHelper::GetCurrent().GetUserName(), QStringLiteral("success"));
    } else if (data.IsObject()) {
        // A refusal is reported only when its data is an object, since the user name and the
        // reason are read from it.
        ReportLogin(false, data.ValueByName(QStringLiteral("userName")), data.ValueByName(QStringLiteral("errorMsg")));
    }
}

void TJDPlatformService::ReportSQL(const QString &sql)
{
    TJson record = NewLogRecord();
    record.Add(QStringLiteral("db"), QStringLiteral("Velmora"));
    record.Add(QStringLiteral("sql"), SqlWithoutValues(sql));
    record.Add(QStringLiteral("url"), TVlmHelper::BuildTime() + QStringLiteral("/TradeShowAdq/"));
    PostLog(QStringLiteral("JingdongIsvUploadDBOperationLog"), record);
}

void TJDPlatformService::ReportTransmit(const QString &targetUrl)
{
    TJson record = NewLogRecord();
    record.Add(QStringLiteral("orderIds"), QString());
    record.Add(SnakeToCamelCase(QStringLiteral("sendto_url")), targetUrl);
    record.Add(QStringLiteral("url"), TVlmHelper::BuildTime() + QStringLiteral("/Export"));
    PostLog(QStringLiteral("JingdongIsvUploadThirdAppTransmitOrderInfoLog"), record);
}

void TJDPlatformService::ReportSecurity(const TJdSecurityAttrsPtr &record)
{
    if (!record)
        return;
    // The record is written now (its time and counters are the caller's); the upload does not hold the
    // decryption that raised it.
    const TJson text = record->ToJson();
    // The same lock covers the shutdown check, the creation of the lane and the submit, so two
    // threads reporting at once cannot create two lanes or submit to one that is half made.
    std::lock_guard lock(FReportLaneLock);
    if (FShutDown.load())
        return;
    if (!FReportLane)
        FReportLane = std::make_unique<TWorkLane>();
    // One lane: JD gets the records in the order they were raised.
    FReportLane->Submit<void>([this, text] { UploadLog(QStringLiteral("JingdongJosSecretApiReportGet"), text); });
}

// Queues the ids and leaves sending to a delayed FlushOrderAccessLogs, so many small reports share
// uploads. The queue nests operation, path plus shop, file key and id list: operation 0 on path
// TradeShowAdq/ for shop abc without a file gives {"0":{"TradeShowAdq/abc":{"NULL":["1","2"]}}}.
// Ids are appended without a check for duplicates.
void TJDPlatformService::ReportOrderAccess(const QString &path, const QString &shop, const QString &orderIds,
                                           TJdOrderOperation operation, const QString &fileName, const QString &fileHash)
{
    const QStringList ids = orderIds.split(u',', Qt::SkipEmptyParts);
    if (ids.isEmpty())
        return;
    // Worked out before the lock is taken, because it may read a whole file and would hold up
    // other reporters.
    const QString key = FileKey(fileName, fileHash);
    bool schedule = false;
    {
        std::lock_guard lock(FLogLock);
        TJson &byOperation = JdForcedMember(FLogCaches, QString::number(int(operation)), false);
        TJson &byShop = JdForcedMember(byOperation, path + shop, false);
        TJson &list = JdForcedMember(byShop, key, true);
        for (const QString &id : ids)
            list.Add(TJson(id));
        // FLogJob is 0 when no flush is pending, -1 while one is being scheduled, and otherwise
        // the job's id. Only the caller that turns 0 into -1 schedules; the others just add their
        // ids to the queue that flush will take.
        schedule = FLogJob.load() == 0;
        if (schedule)
            FLogJob.store(-1);
    }
    if (!schedule || FShutDown.load())
        return;
    const qint64 job = Workers().Delay([this](TJob &) { FlushOrderAccessLogs(); }, FlushDelayMs, this);
    // The flush may already have run and reset FLogJob to 0 before this point. Storing the id
    // unconditionally would then leave a finished job marked as pending, and no later report would
    // schedule a flush.
    qint64 expected = -1;
    FLogJob.compare_exchange_strong(expected, job);
}

// Returns a copy made under the lock, so the caller can read it while other threads go on queuing.
TJson TJDPlatformService::QueuedOrderAccess() const
{
    std::lock_guard lock(FLogLock);
    return FLogCaches;
}

void TJDPlatformService::FlushOrderAccessLogs()
{
    TJson queue;
    {
        std::lock_guard lock(FLogLock);
        // Reset under the same lock that empties the queue: an id added before this moment is in
        // the batch taken here, and one added after it finds 0 and schedules the next flush.
        FLogJob.store(0);
        if (FLogCaches.IsEmpty())
            return;
        // The queue is moved out so that the uploads run without the lock. Ids taken here are not
        // queued again, whatever the uploads return.
        queue = std::move(FLogCaches);
        // The next ReportOrderAccess adds members to the queue, so it must be an object again
        // after the move.
        FLogCaches = TJson::Object();
    }
    for (int o = 0; o < queue.Count(); ++o) {
        const int operation = queue.NameAt(o).toInt();
        const QString name = operation >= 0 && operation < 5 ? QString::fromLatin1(OperationNames[operation]) : QString();
        const TJson &byShop = queue[o];
        for (int s = 0; s < byShop.Count(); ++s) {
            const QString pathShop = byShop.NameAt(s);
            // Splits the key at its first slash: TradeShowAdq/abc has it at index 12, and the shop
            // is abc. A path handed to ReportOrderAccess should therefore hold just one slash, at
            // its end, or part of the path would land in jdId.
            const qsizetype slash = pathShop.indexOf(u'/');
            const TJson &byFile = byShop[s];
            for (int f = 0; f < byFile.Count(); ++f) {
                const TJson &ids = byFile[f];
                TJson record = NewLogRecord();
                record.Add(QStringLiteral("fileMd5"), byFile.NameAt(f));
                record.Add(QStringLiteral("jdId"), slash < 0 ? pathShop : pathShop.mid(slash + 1));
                record.Add(QStringLiteral("url"), TVlmHelper::BuildTime() + u'/' + name + u'/' + pathShop);
                // The code depends on whether one or several orders were touched: operation 0 is
                // sent as 5 for a single id and as 1 for two or more. The whole list decides, so a
                // last batch holding one id keeps the code for several.
                record.Add(QStringLiteral("operation"), ids.Count() < 2 ? operation + 5 : operation + 1);
                record.Add(QStringLiteral("orderIds"), QString());
                // The same record is used for each batch, with only orderIds replaced. If
                // OrderIdsPerUpload were 100, 250 ids would go out as 100, 100 and 50.
                for (int from = 0; from < ids.Count(); from += OrderIdsPerUpload) {
                    QStringList batch;
                    for (int i = from; i < ids.Count() && i < from + OrderIdsPerUpload; ++i)
                        batch << ids[i].AsString();
                    record.Set(QStringLiteral("orderIds"), batch.join(u','));
                    PostLog(QStringLiteral("JingdongIsvUploadOrderInfoLog"), record);
                }
            }
        }
    }
}

// Reports the statement first, then the orders it brought into the trade grid. The second part
// needs the client data module and the main thread, and is left out without them.
void TJDPlatformService::DoReportSQL(const TJson &data)
{
    // A seller without a JD shop has nothing JD should hear of.
    const IShopServicePtr shops = GetShopService();
    if (!data.IsObject() || !shops || shops->GetCount() == 0)
        return;
    ReportSQL(data.ValueByName(QStringLiteral("sql")));
    if (!TfrmClientDm::Exists() || !TMainThread::Exists())
        return;
    TDataSet rows;
    // The grid model is read on the main thread, while the reporting below stays on the calling
    // thread. Since rows is captured by reference and used right after, this relies on Run
    // returning only once the lambda has finished.
    TMainThread::Run([&rows] {
        // Asked again because the data module may have gone between the first check and the moment
        // the main thread gets here.
        if (!TfrmClientDm::Exists())
            return;
        TGridModel *trades = TfrmClientDm::Instance().GridModel(TTableNameEnum::top_trade);
        if (trades && trades->Active())
            rows = trades->Query().Data();
    });
    ReportViewedOrders(rows);
}

// Collects neighbouring rows of one seller into one call. Sellers A, A, B, A with tids 1 to 4 give
// the calls A with 1,2, then B with 3, then A with 4. Unsorted rows cost only extra calls, because
// the queue joins both A lists under the same key.
void TJDPlatformService::ReportViewedOrders(const TDataSet &rows)
{
    const QStringList &names = rows.FieldNames();
    auto column = [&names](const char *name) {
        for (int i = 0; i < names.size(); ++i)
            if (names[i].compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    const int kind = column("top_shop_kind");
    const int nick = column("top_seller_nick");
    const int from = column("top_trade_from");
    const int tid = column("top_tid");
    // Kind, seller and tid are required. Without the origin column the report still runs, but
    // local orders can then not be told apart and are included.
    if (kind < 0 || nick < 0 || tid < 0)
        return;
    const IShopServicePtr shops = GetShopService();
    IShopItemPtr current;
    QStringList collected;
    auto flush = [&] {
        if (current && !collected.isEmpty())
            ReportOrderAccess(QStringLiteral("TradeShowAdq/"), current->GetPlatformAccount(), collected.join(u','),
                              TJdOrderOperation::jooQuery, QString(), QString());
        collected.clear();
    };
    QString currentSeller;
    // Needed because currentSeller starts out empty: a first row with an empty seller would
    // otherwise look like a continuation and skip the shop lookup.
    bool looked = false;
    for (int row = 0; row < rows.RecordCount(); ++row) {
        if (rows.Value(row, kind).toString() != QLatin1String("Jop"))
            continue;
        const QString seller = rows.Value(row, nick).toString();
        if (!looked || seller != currentSeller) {
            flush();
            looked = true;
            currentSeller = seller;
            const IShopItemPtr shop = shops ? shops->ByPlatformAccount(seller) : nullptr;
            // Null for an unknown seller or a shop that is not a JD one; the rows of that seller
            // are then passed over without another lookup.
            current = std::dynamic_pointer_cast<IJdShopItem>(shop) ? shop : nullptr;
        }
        if (!current)
            continue;
        if (from >= 0 && IsLocalTradeFrom(rows.Value(row, from).toString()))
            continue;
        // Viewing deciphers nothing (the grid shows what the download stored): the shop's decryption
        // count is left as it is.
        collected << rows.Value(row, tid).toString();
    }
    // The loop flushes only when the seller changes, so the last seller's orders are still waiting
    // here.
    flush();
}
