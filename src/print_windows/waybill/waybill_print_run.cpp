/*
 * Runs one batch print of courier waybills. Run claims and reads the selected groups in stretches,
 * PrepareGroup turns each group into one order or refuses it, NumberBatch writes the waybill
 * numbers the service returned, and PrintBatch prints the batch and marks what was confirmed.
 * Three batches can be in progress at once: one being prepared on the calling thread, one waiting
 * for its numbers on numbersLane, one printing on printLane. FWriteLock keeps the writing
 * transactions of the two connections apart, and FLogLock guards the logs and the sinks. For each
 * batch, numbers are committed before printing starts, and printed marks come last.
 */
#include "print_windows/waybill/waybill_print_run.h"

#include "data/query/aq_api.h"
#include "data/trades/trade_api.h"
#include "platform/areas/contact_data.h"
#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/orders/order_item.h"
#include "platform/orders/order_list.h"
#include "platform/orders/order_service.h"
#include "platform/privacy/simple_complex_search.h"
#include "platform/shops/shop_item.h"
#include "platform/shops/shop_platform_service.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/shops/shop_service.h"
#include "platform/waybill/waybill_print_data.h"
#include "platform/waybill/waybill_subscribes.h"
#include "print_engine/data/custom_area_values.h"
#include "print_engine/data/print_api.h"
#include "print_engine/data/waybill_marks.h"
#include "runtime/clock.h"
#include "runtime/log.h"
#include "runtime/work_lane.h"

#include <QScopeGuard>
#include <QSet>
#include <QStringBuilder>

#include <cmath>
#include <future>
#include <optional>
#include <unordered_map>
#include <stdexcept>

namespace {

const QString RunLogTag = QStringLiteral("电子面单打印");

QString RunNow()
{
    return TClock::Current().Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A refusal of one group: its line goes to the failure log and the group yields no order.
struct ERunGroupRefused {
    // The finished log line, position and group included where the message needs them. The struct
    // does not derive from std::exception, so Run needs its own catch clause for it, which logs
    // the text without the "preparation failed" wording used for other errors.
    QString text;
};

[[noreturn]] void Refuse(const QString &text)
{
    throw ERunGroupRefused{text};
}

bool RunIsMasked(const QString &text)
{
    // One asterisk anywhere is enough: 138****0000 counts as masked, and so does an address that
    // merely contains 3*5.
    return text.contains(u'*');
}

QString RunPlainOf(const TSimpleComplexSearch &local, const QString &text)
{
    // Only text that TSimpleComplexSearch recognises as encrypted is decrypted; plain text, empty
    // text included, comes back unchanged. The cipher has to be the one built for the shop account
    // whose row is read.
    return TSimpleComplexSearch::IsEncrypted(text) ? local.DecryptText(text) : text;
}

TOrderSource RunSourceOf(const QString &tradeFrom)
{
    // The comparison ignores case, and text matching none of the four names, empty text included,
    // ends as osDownloadAdd. PrepareGroup relies on that default when it decides whether an order
    // may go out with its masked receiver.
    if (tradeFrom.compare(QLatin1String("CopyAdd"), Qt::CaseInsensitive) == 0)
        return TOrderSource::osCopyAdd;
    if (tradeFrom.compare(QLatin1String("AdminAdd"), Qt::CaseInsensitive) == 0)
        return TOrderSource::osUserAdd;
    if (tradeFrom.compare(QLatin1String("ImportExcel"), Qt::CaseInsensitive) == 0)
        return TOrderSource::osImportAdd;
    if (tradeFrom.compare(QLatin1String("ChaiFen"), Qt::CaseInsensitive) == 0)
        return TOrderSource::osSplitAdd;
    return TOrderSource::osDownloadAdd;
}

// Every leaf of a JSON object under prefix, its path parts joined by "_".
void RunAddLeaves(const TJson &node, const QString &prefix, TJson &into)
{
    // Anything that is not an object counts as a leaf and is stored as text. With the prefix P,
    // the object {"a":{"b":1},"c":"x"} gives P_a_b = 1 and P_c = x; an empty object adds nothing.
    if (!node.IsObject()) {
        into.Set(prefix, node.AsString());
        return;
    }
    for (int i = 0; i < node.Count(); ++i)
        RunAddLeaves(node[i], prefix + u'_' + node.NameAt(i), into);
}

} // namespace

TWaybillPrintRun::TWaybillPrintRun(TDbConnectionSettings database, TWaybillPrintRunSettings settings)
    : FDatabase(std::move(database)), FSettings(std::move(settings))
{
}

TWaybillPrintRun::~TWaybillPrintRun() = default;

void TWaybillPrintRun::Log(bool failed, const QString &text)
{
    // The run's own thread and the print lane both log, so the text, the warning and the sink call
    // stay under one lock. The sink therefore sees the lines in the order in which they were
    // stored.
    std::lock_guard lock(FLogLock);
    (failed ? FFailedLog : FSuccessLog) += text + u'\n';
    if (failed)
        TLog::Warning(RunLogTag, text.trimmed());
    if (FLogSink)
        FLogSink(failed, text);
}

void TWaybillPrintRun::Progress(const QString &text, int position, int maximum)
{
    // Shares the lock with Log, so the two sinks are not called at the same time from different
    // threads.
    std::lock_guard lock(FLogLock);
    if (FProgressSink)
        FProgressSink(text, position, maximum);
}

QString TWaybillPrintRun::TownshipOf(const QString &address)
{
    // The order matters where one word begins another: 街道办事处 has to stand before 街道, or 东风街道办事处1号
    // would be cut to 东风街道 instead of 东风街道办事处.
    static const QStringList words{QStringLiteral("自治旗"), QStringLiteral("自治乡"), QStringLiteral("自治镇"),
                                   QStringLiteral("乡"),     QStringLiteral("镇"),     QStringLiteral("旗"),
                                   QStringLiteral("街道办事处"), QStringLiteral("街道"), QStringLiteral("办事处"),
                                   QStringLiteral("新区"),   QStringLiteral("开发区")};
    // The earliest position wins, and the result runs from the start of the address to the end of
    // the word found there. For 城关镇人民路5号 the match is 镇 at index 2, so left(3) gives 城关镇. An
    // address holding none of the words gives an empty string.
    for (int i = 0; i < address.size(); ++i)
        for (const QString &word : words)
            if (QStringView(address).mid(i).startsWith(word))
                return address.left(i + word.size());
    return QString();
}

bool TWaybillPrintRun::ClaimGroup(TDbConnection &db, qint64 group, const QString &userId)
{
    // True when the group is in the set the claim returned, which is the same test ReadGroups
    // applies to a whole stretch.
    return ClaimGroups(db, {group}, userId).contains(group);
}

// Returns those of the asked groups that the user holds after the claim. Run refuses a group
// missing from the set, with the message that another user is printing it.
QSet<qint64> TWaybillPrintRun::ClaimGroups(TDbConnection &db, const QList<qint64> &groups, const QString &userId)
{
    TTradeApi trades(&db);
    trades.SetUserId(userId);
    return trades.ClaimGroupsByXuhaoList(groups);
}

// The rows of a stretch of the run's groups, claimed and read together (a handful of statements for the
// stretch instead of for every group): each group's attributes and rows, each order's goods lines, in the
// order their reads gave them.
struct TWaybillPrintRun::TGroupRows {
    struct TRead {
        TDataSet Attrs, Trades, Goods;
        // Column name to index, filled once after the reads. Attrs has no such map because its
        // four columns are read by their fixed position in the SELECT.
        QHash<QString, int> TradeColumns, GoodsColumns;
        QStringList TradeTagNames;  // the trade columns' names as the tags compare them (lower case)
        QHash<QString, QList<int>> GoodsOf;  // top_tid → its goods rows

        // The column of a name the preparation asks for, -1 when the read has none. The names are literals
        // of this file, asked for some thirty times an order: each is looked up once per read, by address.
        int TradeColumn(const char *name) const { return Memo(TradeMemo, TradeColumns, name); }
        int GoodsColumn(const char *name) const { return Memo(GoodsMemo, GoodsColumns, name); }

    private:
        static int Memo(std::unordered_map<const char *, int> &memo, const QHash<QString, int> &columns, const char *name)
        {
            // The key is the pointer, not the characters, so only string literals may be passed: a
            // reused buffer would find the column of the name it held before. Two literals of
            // equal text at different addresses merely take two entries. A missing column is
            // remembered as -1 as well.
            const auto known = memo.find(name);
            if (known != memo.end())
                return known->second;
            const int column = columns.value(QString::fromLatin1(name), -1);
            memo.emplace(name, column);
            return column;
        }
        // Mutable because the groups share the read as const while lookups still fill the memo.
        // Nothing locks it, which holds as long as the preparation stays on the thread that runs
        // Run.
        mutable std::unordered_map<const char *, int> TradeMemo, GoodsMemo;
    };
    struct TGroup {
        // One read is shared by all groups of its stretch. It is null when the group could not be
        // read, in which case Error carries the reason.
        std::shared_ptr<const TRead> Read;
        // Row numbers within Read's data sets, not database ids. Trades keeps the oldest-first
        // order of the query, so its first entry is the row PrepareGroup takes the receiver and
        // the shop from.
        QList<int> Attrs, Trades;
        bool Held = false;
        QString Error;  // claiming or reading it failed
    };
    QHash<qint64, TGroup> Groups;
};

void TWaybillPrintRun::ReadGroups(TDbConnection &db, const QList<qint64> &groups, TGroupRows &into)
{
    into.Groups.clear();
    const auto columnsOf = [](const TDataSet &set) {
        QHash<QString, int> columns;
        for (int c = 0; c < set.FieldCount(); ++c)
            columns.insert(set.FieldNames()[c], c);
        return columns;
    };
    const auto read = [&](const QList<qint64> &stretch) {
        TDbParams params;
        // SqlNumberList also fills params, so the text and its parameters belong together; each of
        // the three queries that embeds the text has to bind the same params again.
        const QString listed = SqlNumberList(QStringLiteral("t.top_xuhao"), stretch, params);
        auto rows = std::make_shared<TGroupRows::TRead>();
        // One short transaction: the claim and the reads of the preparation.
        std::lock_guard writing(FWriteLock);
        TDbTransaction transaction(db);
        // The claim comes before the reads and in the same transaction, so the rows are read after
        // the groups have been claimed for this user.
        const QSet<qint64> held = ClaimGroups(db, stretch, FSettings.UserId);
        TAqApi q(db);
        // The attributes: the risk flag refuses a group, another assigned courier only warns.
        // The groups' rows first, then each one's attributes by its key (not every attribute of every order).
        q.SetSql("SELECT t.top_xuhao,t.top_tid,a.type_id,a.val FROM top_trade t CROSS JOIN top_attrs a WHERE " + listed +
                 " AND a.src_table = 'top_trade' AND a.src_key = t.top_tid AND a.type_id IN (14, 200)")
            .Bind(params)
            .Open();
        rows->Attrs = q.Data();
        // The rows, the oldest first; a group's first one carries the receiver and the shop.
        q.SetSql("SELECT t.*,s.top_trade_from source_from FROM top_trade t LEFT JOIN top_trade s ON "
                 "s.top_tid = t.top_source_tid WHERE " + listed + " ORDER BY t.top_created,t.top_trade_id")
            .ClearParams()
            .Bind(params)
            .Open();
        rows->Trades = q.Data();
        // The goods lines: only what a waybill's line needs.
        q.SetSql("SELECT top_tid,top_title,top_num_iid,top_num,top_price,top_sku_id,top_status FROM top_order "
                 "WHERE top_tid IN (SELECT t.top_tid FROM top_trade t WHERE " + listed + ") ORDER BY top_order_id")
            .ClearParams()
            .Bind(params)
            .Open();
        rows->Goods = q.Data();
        transaction.Commit();
        rows->TradeColumns = columnsOf(rows->Trades);
        rows->GoodsColumns = columnsOf(rows->Goods);
        for (const QString &name : rows->Trades.FieldNames())
            rows->TradeTagNames << name.toLower();
        // Each asked group gets an entry, even one without rows, so Run can tell "not held" from
        // "held but empty" without a missing key.
        for (qint64 group : stretch) {
            TGroupRows::TGroup &entry = into.Groups[group];
            entry.Read = rows;
            entry.Held = held.contains(group);
        }
        // Rows are handed out by walking the data set from the top, which keeps the order of the
        // query within each group.
        for (int r = 0; r < rows->Attrs.RecordCount(); ++r)
            into.Groups[rows->Attrs.Value(r, 0).toLongLong()].Attrs << r;
        const int groupColumn = rows->TradeColumns.value(QStringLiteral("top_xuhao"), -1);
        for (int r = 0; r < rows->Trades.RecordCount(); ++r)
            into.Groups[rows->Trades.Value(r, groupColumn).toLongLong()].Trades << r;
        const int tidColumn = rows->GoodsColumns.value(QStringLiteral("top_tid"), -1);
        // Goods are keyed by top_tid rather than by group, because PrepareGroup compares each line
        // with the status of the trade row it belongs to.
        for (int r = 0; r < rows->Goods.RecordCount(); ++r)
            rows->GoodsOf[rows->Goods.Value(r, tidColumn).toString()] << r;
    };
    try {
        read(groups);
    } catch (const std::exception &) {
        // Group by group, so only the group that cannot be read fails.
        into.Groups.clear();
        for (qint64 group : groups) {
            try {
                read({group});
            } catch (const std::exception &error) {
                // Replaces whatever the failed read left for this group. Held stays false and Read
                // null; Run checks Error first and so logs the real reason.
                into.Groups[group] = TGroupRows::TGroup{nullptr, {}, {}, false, QString::fromUtf8(error.what())};
            }
        }
    }
}

TWaybillPrintRunResult TWaybillPrintRun::ReprintGroups(const QList<qint64> &groups)
{
    {
        // This connection lives only in the inner block, so it is gone before Run opens its own.
        // The groups reach Run through the database: Run takes no list and asks GetPrintSql for
        // what is to be printed.
        TDbConnection db;
        db.Open(FDatabase);
        TTradeApi trades(&db);
        trades.SetUserId(FSettings.UserId);
        trades.MyUnXuanZhongAll();
        for (qint64 group : groups)
            ClaimGroup(db, group, FSettings.UserId);
    }
    return Run();
}

TWaybillPrintRunResult TWaybillPrintRun::Run()
{
    TWaybillPrintRunResult result;
    // Checked before the database is opened, so a run without a service raises without having
    // touched logs, counters or claims.
    const IWaybillShopServicePtr service = FSettings.Service;
    if (!service)
        throw EShopException(-1, QStringLiteral("没有可用的电子面单服务"));
    TDbConnection db;
    db.Open(FDatabase);
    TTradeApi trades(&db);
    trades.SetUserId(FSettings.UserId);
    TPrintApi print(&db);
    print.SetUserId(FSettings.UserId);

    // The logs, the counter and the print time belong to one run and are reset here, so the object
    // can run again. FPrintTime is taken once: the tag CurrentPrintTime and the printed marks of
    // all groups carry the same moment, however long the run lasts.
    FSuccessLog.clear();
    FFailedLog.clear();
    FNumbered = 0;
    FPrintTime = RunNow();
    // Read once and kept as bit flags; PrepareGroup and FillUserData test them for each order.
    FFeatures = service->GetCompanyFeatures(FSettings.CompanyCode);
    // Has to be set before the first ApplyWaybills. NumberBatch follows the same setting when it
    // chooses the sender address stored with a number.
    service->GetOptions()->SetSenderSource(FSettings.UseNodeAddress ? TWaybillSenderSource::wssNode
                                                                     : TWaybillSenderSource::wssShop);
    if (!FSettings.Silent)
        Log(false, RunNow() + QStringLiteral(" 开始对接 ") + service->GetDisplayName());
    print.SetMyCompanyCode(FSettings.CompanyCode);
    if (!FSettings.Silent)
        Log(false, RunNow() + QStringLiteral(" 正在准备打印 "));

    // A false answer ends the run before anything is claimed or asked for: the reason goes to the
    // failure log, Stopped is set, and no group is counted as failed.
    if (!trades.MyCheckXuanZhongExist()) {
        const QString text = QStringLiteral("上一批次订单已经预览打印，为避免重复预览打印，操作终止。如需重新打印，请关闭此窗口，重新勾选订单。");
        Log(true, QStringLiteral("\n操作失败：\n\n") + text);
        result.Stopped = true;
        return result;
    }

    Progress(QStringLiteral("正在需要打印的订单数据……"), 0, 0);
    trades.MarkDayDateByXuanTrue();
    const TPrintList list = print.GetPrintSql(TCreateOutSidShunXuEnum::PrintOutSidAsc);
    // The index in this list is the group's position for the whole run: log lines and page numbers
    // show it plus one, and prepared is addressed by it.
    result.Groups = list.Groups();
    const int total = int(result.Groups.size());
    if (!FSettings.Silent)
        Log(false, QStringLiteral("  准备完成，共需打印 %1 组电子面单").arg(total));
    Log(false, RunNow() + QStringLiteral(" 开始打印订单 "));

    // At least 1, because the loop below reads batchSize groups at a time and closes a batch when
    // its size equals batchSize; with 0 it would read no groups.
    const int batchSize = std::max(1, int(service->GetBatchSize(FSettings.CompanyCode, FSettings.BrandCode)));
    std::vector<TOrderPrepareItem> prepared;
    prepared.resize(size_t(total));
    Progress(QStringLiteral("正在获取待打印订单信息……"), 0, total);

    // Every group is prepared and the batches are collected in position order; a refused group is logged
    // and counted, and the groups after it go on into the next batches.
    std::vector<TBatchEntry> batch;
    // Orders handed over in earlier batches, refused groups not counted. With batches of 10 and 7
    // orders the second one carries handedBefore 10, and the print service is told to start at 11.
    int handed = 0;
    // The print thread, its connection and its marks (opened there with the first batch to print). The
    // lane is destroyed first, so whatever it still runs ends before the connection goes.
    std::unique_ptr<TDbConnection> printDb;
    std::unique_ptr<TPrintApi> printMarks;
    TWorkLane printLane;
    // The connection is closed on the thread that opened it, also when the run raises.
    const auto closeOnLane = qScopeGuard([&] {
        // printMarks uses the connection in printDb and therefore goes first. The wait keeps the
        // guard from returning while the lane still works on these locals, which it holds by
        // reference.
        printLane.Submit<void>([&] {
            printMarks.reset();
            printDb.reset();
        }).wait();
    });
    // The batch the print program has.
    std::future<TWaybillPrintRunResult> printing;
    const auto collectPrinted = [&] {
        // A future is valid only until get, so a second call without a new print job does nothing.
        // This lets the end of the run call it unconditionally.
        if (!printing.valid())
            return;
        // Waits for the print lane and raises here whatever escaped PrintBatch. The partial result
        // is added on the run's thread, so result itself is not shared with the lane.
        const TWaybillPrintRunResult part = printing.get();
        result.Marked += part.Marked;
        result.Failed += part.Failed;
        result.PrintedGroups << part.PrintedGroups;
        result.UnconfirmedGroups << part.UnconfirmedGroups;
        result.UnconfirmedDocuments << part.UnconfirmedDocuments;
    };
    // The batch whose numbers the marketplace is asked for, on a thread of its own: meanwhile the next batch
    // is read and prepared, and the one before prints.
    struct TAsking {
        std::vector<TBatchEntry> batch;
        int handedBefore = 0;
        std::future<void> asked;
    };
    // Holds at most one batch. It is empty before the first request and while a batch is being
    // taken over for writing.
    std::optional<TAsking> asking;
    TWorkLane numbersLane;
    // Should the run raise with a batch at the marketplace, its numbers are still written (an issued number
    // is never dropped); it is not printed.
    const auto writeAskedOnRaise = qScopeGuard([&] {
        // On a normal end the last batch has been moved out and this is empty. It is set only when
        // something raised between a request and the takeover of its answer.
        if (!asking)
            return;
        try {
            // Waiting does not raise; an error of the request stays in the future and comes out in
            // NumberBatch, which logs it.
            asking->asked.wait();
            NumberBatch(db, print, asking->batch, asking->handedBefore, total, asking->asked, result);
        } catch (...) {
            // the run's own error is the one that goes on
        }
    });
    const auto writeNumbers = [&](TAsking &done) {
        // The numbers are written before the wait for the previous print job, so a slow printer
        // cannot delay storing them.
        TNumberedBatch numbered = NumberBatch(db, print, done.batch, done.handedBefore, total, done.asked, result);
        // The batch before has printed and been marked before this one goes to the program.
        collectPrinted();
        // Nothing was numbered, or NumberBatch failed and returned an empty batch, so the print
        // program gets no call.
        if (numbered.Groups.empty())
            return;
        // The batch is moved into the job and outlives the caller's copy. The lane fills a result
        // of its own, which collectPrinted adds up later, so two threads do not write one result.
        printing = printLane.Submit<TWaybillPrintRunResult>([this, &printDb, &printMarks, numbered = std::move(numbered)] {
            if (!printMarks) {
                printDb = std::make_unique<TDbConnection>();
                printDb->Open(FDatabase);
                printMarks = std::make_unique<TPrintApi>(printDb.get());
                printMarks->SetUserId(FSettings.UserId);
                printMarks->SetMyCompanyCode(FSettings.CompanyCode);
            }
            TWaybillPrintRunResult part;
            PrintBatch(*printDb, *printMarks, numbered, part);
            return part;
        });
    };
    // With batches A, B and C: when B is full, A's answer is awaited, A's numbers are stored, A
    // starts printing and B is asked for. When C is full, B's numbers are stored, A's print result
    // is collected, B starts printing and C is asked for. The caller must make sure that batch is
    // not empty, since its last entry is read here.
    const auto processBatch = [&] {
        // The batch before is written as soon as its answer is in, and goes to the print program; only
        // then is this one asked for, so no answer waits unwritten while a batch prints.
        if (asking) {
            TAsking previous = std::move(*asking);
            // Moving out of the optional leaves it engaged, so it is reset before anything can
            // raise. Otherwise the guard above would try to write the same batch again from an
            // emptied entry.
            asking.reset();
            previous.asked.wait();
            writeNumbers(previous);
        }
        TAsking next{std::move(batch), handed, {}};
        // A moved-from vector has no guaranteed content; clearing makes it a known empty one for
        // the next batch.
        batch.clear();
        handed += int(next.batch.size());
        Progress(QStringLiteral("正在获取电子面单……"), next.batch.back().position, total);
        TOrderItems orders;
        for (const TBatchEntry &entry : next.batch)
            orders.push_back(entry.order);
        // The lane works on the same order objects the batch entries point to, and NumberBatch
        // later finds the waybill data in their extensions. Until asked is ready, the run's thread
        // leaves these orders alone.
        next.asked = numbersLane.Submit<void>([this, orders = std::move(orders)] {
            FSettings.Service->ApplyWaybills(orders, FSettings.CompanyCode, FSettings.Subscribe, FSettings.StandardTemplateUrl);
        });
        asking = std::move(next);
    };
    TGroupRows rows;
    int readUntil = 0;  // the groups before this position are claimed and read
    // Cancelling stops the preparation of further groups only. Those not reached are neither
    // refused nor counted as failed, and what is already prepared is still finished below.
    for (int position = 0; position < total && !FCancelled; ++position) {
        const qint64 group = result.Groups[position];
        TOrderPrepareItem &item = prepared[size_t(position)];
        // Reading goes by position, batches by prepared orders, so the two drift apart after a
        // refusal. With a batch size of 10 and position 3 refused, positions 0 to 9 are read
        // together, but the first batch closes only at position 10, after the next stretch has
        // been read.
        if (position >= readUntil) {
            readUntil = std::min(total, position + batchSize);
            ReadGroups(db, result.Groups.mid(position, readUntil - position), rows);
        }
        const TGroupRows::TGroup &read = rows.Groups[group];
        try {
            // Tested before Held: a group that could not be read has Held false as well and would
            // otherwise be reported as taken by another user.
            if (!read.Error.isEmpty())
                throw std::runtime_error(read.Error.toStdString());
            if (!read.Held)
                Refuse(QStringLiteral("%1 序号 %2  的订单正由其他用户打印，本次不打印").arg(position + 1).arg(group));
            item.Order = PrepareGroup(rows, group, position);
        } catch (const ERunGroupRefused &refused) {
            Log(true, refused.text);
        } catch (const std::exception &error) {
            item.Order.reset();
            Log(true, QStringLiteral("%1 序号 %2  的订单准备失败:%3").arg(position + 1).arg(group).arg(QString::fromUtf8(error.what())));
        }
        // A null order without an exception means that the group had no rows; it counts as refused
        // like the others, without a log line from the handlers above.
        item.Prepared = item.Order != nullptr;
        if (!item.Prepared) {
            result.RefusedGroups << group;
            ++result.Failed;
        } else {
            batch.push_back({position, group, item.Order});
        }
        // Tested after refused groups too, so a batch still goes out when the last group of the
        // run is the refused one.
        if (int(batch.size()) == batchSize || (position == total - 1 && !batch.empty()))
            processBatch();
    }
    // Reached with orders left over only after a cancel, because the last position closes its
    // batch inside the loop.
    if (!batch.empty())
        processBatch();
    // The last batch has no successor to take over its answer, so this is done here, and the final
    // collectPrinted then waits for its printing before the totals are logged.
    if (asking) {
        TAsking last = std::move(*asking);
        asking.reset();
        last.asked.wait();
        writeNumbers(last);
    }
    collectPrinted();

    Log(false, u'\n' + RunNow() + QStringLiteral(" 打印完成，打印成功: %1").arg(result.Marked));
    if (result.Failed > 0)
        Log(true, u'\n' + RunNow() + QStringLiteral(" 打印完成，打印失败: %1").arg(result.Failed));
    // These groups are already contained in Failed. They are listed separately because paper may
    // have come out, and printing them again without checking could give a second label.
    if (!result.UnconfirmedGroups.isEmpty()) {
        QStringList groups;
        for (qint64 group : result.UnconfirmedGroups)
            groups << QString::number(group);
        Log(true, QStringLiteral("[未确认] 以下序号的面单已发送到打印组件但未收到打印结果，可能已经打印，未标记为已打印，"
                                 "请核对后使用“重新打印”: ") + groups.join(u','));
    }
    Progress(QStringLiteral("打印完成"), total, total);
    trades.MyUnXuanZhongAll();
    return result;
}

TWaybillPrintRun::TNumberedBatch TWaybillPrintRun::NumberBatch(TDbConnection &db, TPrintApi &print,
                                                               std::vector<TBatchEntry> &batch, int handedBefore,
                                                               int total, std::future<void> &asked,
                                                               TWaybillPrintRunResult &result)
{
    // Runs on the run's thread with the run's own connection. It returns the groups that have at
    // least one number, or an empty batch when an error ended the work; errors derived from
    // std::exception are logged here rather than passed on.
    const IWaybillShopServicePtr service = FSettings.Service;
    result.BatchSizes << int(batch.size());
    const int first = batch.front().position + 1;
    const int last = batch.back().position + 1;
    // Groups numbered in this batch, by order: their marks wait for the print program's word.
    std::vector<std::pair<TBatchEntry *, bool>> numbered;
    // Not locked yet: waiting for the marketplace with the lock held would keep the print lane
    // from marking its batch.
    std::unique_lock writing(FWriteLock, std::defer_lock);
    // The batch's numbers are written in one statement once the batch is walked; should anything fail
    // half-way, the numbers collected up to there are still written: an issued number is never dropped.
    QList<TPrintApi::TGroupWaybillMark> marks;
    bool marksWritten = false;
    QHash<qint64, QString> dayNumbers;
    TWaybillMarks::TBatch common;
    common.CompanyCode = FSettings.CompanyCode;
    common.CompanyName = FSettings.CompanyName;
    common.TemplateCode = FSettings.TemplateCode;
    common.TemplateName = FSettings.TemplateName;
    common.PrintType = service->GetPrintType(nullptr);
    common.PrintNode = FSettings.Subscribe ? FSettings.Subscribe->GetDisplayName() : QString();
    common.PrintShop = service->GetShop() ? service->GetShop()->GetPlatformAccount() : QString();
    const auto writeMarks = [&] {
        if (marksWritten || marks.isEmpty())
            return;
        // Set before the write, so the error path does not repeat a write that itself raised. It
        // also makes the second call harmless when the error came after the commit.
        marksWritten = true;
        dayNumbers = TWaybillMarks(print).WriteNumbers(marks, common);
    };
    try {
        // An error of the request is raised here, before the lock and the transaction, so the
        // handler below finds no marks, no open transaction and no lock held.
        asked.get();  // the marketplace's answer, or what the asking raised
        Progress(QStringLiteral("正在打印电子面单……"), batch.back().position, total);
        // The numbers of the batch are written together, once the marketplace has answered.
        writing.lock();
        db.BeginTransaction();
        for (TBatchEntry &entry : batch) {
            const IOrderItemPtr &order = entry.order;
            const auto data = std::dynamic_pointer_cast<IWaybillPrintData>(order->GetExts()->ById(IWaybillPrintData::Iid()));
            const int count = data ? data->GetCount() : 0;
            // An order without waybill data, or with a count of zero, is failed from the start, as
            // the loop over the numbers would not run for it.
            bool anyFailed = count == 0;
            QStringList codes;
            const QString tid = order->GetTags().Values(QStringLiteral("top_tid"));
            const QString shown = tid.isEmpty() ? order->GetSerialNo() : tid;
            if (!data)
                Log(true, QStringLiteral("  %1 ---- %2 ---- %3 ---- 获取单号失败:没有返回面单").arg(result.Failed + 1).arg(order->GetBuyerNick(), shown));
            for (int i = 0; i < count; ++i) {
                data->SetTemplateCode(FSettings.TemplateCode);
                // Each number of an order has its own result. If one of two fails, the order
                // counts as failed once, but the number it did get is stored and goes on to
                // printing.
                if (data->GetCode(i) != 0) {
                    anyFailed = true;
                    if (count == 1)
                        Log(true, QStringLiteral("  %1 ---- %2 ---- %3 ---- 获取单号失败:%4")
                                      .arg(result.Failed + 1).arg(order->GetBuyerNick(), shown, data->GetErrorMsg(i)));
                    else
                        Log(true, QStringLiteral("  %1 ---- %2 ---- %3 --- 获取第 %4 个单号失败:%5")
                                      .arg(result.Failed + 1).arg(order->GetBuyerNick(), shown).arg(i + 1).arg(data->GetErrorMsg(i)));
                    continue;
                }
                const QString code = data->GetWaybillCode(i);
                codes << code;
                if (count == 1)
                    Log(false, QStringLiteral("  %1 ---- %2 ---- %3 ---- 获取单号成功 ---- %4")
                                   .arg(FNumbered + 1).arg(order->GetBuyerNick(), shown, code));
                else
                    Log(false, QStringLiteral("  %1 ---- %2 ---- %3 ---- 获取第 %4 个单号成功 ---- %5")
                                   .arg(FNumbered + 1).arg(order->GetBuyerNick(), shown).arg(i + 1).arg(code));
            }
            if (anyFailed)
                ++result.Failed;
            // Without a single number there is nothing to store or print, and the order has
            // already been counted as failed above.
            if (codes.isEmpty())
                continue;
            // Raised once per order and after its lines are logged, so all numbers of one order
            // show the same running number.
            ++FNumbered;
            // A single number gives way to the one the order already carries. Several are always
            // stored together: A1 and A2 become A1,A2.
            const QString numbers = order->GetLogisticsNo().isEmpty() || codes.size() > 1 ? codes.join(u',') : order->GetLogisticsNo();
            // The number is written with the batch, so an issued number is never lost; printed waits for the program.
            TContactData &sender = order->GetSender();
            // The branch address is the starting point; the order's shop replaces it only when the
            // branch address is not asked for and the shop has a split address of its own.
            TSplitAddress address = FSettings.SenderAddress;
            if (!FSettings.UseNodeAddress && order->GetShop())
                if (const TSplitAddress *own = order->GetShop()->GetSeller().GetAddressEx())
                    address = *own;
            marks << TPrintApi::TGroupWaybillMark::Of(entry.group,          numbers,          sender.Name(),
                                                  sender.Phone(),       sender.Mobile(),  address.Province(),
                                                  address.City(),       address.County(), address.Township() + address.Detail());
            numbered.emplace_back(&entry, anyFailed);
        }
        // Also fills dayNumbers, which the loop after the commit needs. The lock is given up only
        // after the commit, so no other write of the run falls into this transaction.
        writeMarks();
        db.Commit();
        writing.unlock();
        // The numbers are safe: the labels' custom areas take the groups' day numbers.
        for (const auto &[entry, failed] : numbered) {
            const IOrderItemPtr &order = entry->order;
            // Has to precede FillUserData, which reads the day number back from this tag. A group
            // without a day number gets an empty one.
            order->GetTags().SetValue(QStringLiteral("top_day_no"), dayNumbers.value(entry->group));
            const auto data = std::dynamic_pointer_cast<IWaybillPrintData>(order->GetExts()->ById(IWaybillPrintData::Iid()));
            for (int i = 0; data && !FSettings.CustomAreaUrl.isEmpty() && i < data->GetCount(); ++i) {
                // A failed number has no label to fill, while the other numbers of the same order
                // still get their custom area.
                if (data->GetCode(i) != 0)
                    continue;
                data->SetUserTemplateUrl(i, FSettings.CustomAreaUrl);
                FillUserData(print, *data, i, order, entry->group, entry->position, total);
            }
        }
    } catch (const std::exception &error) {
        // The numbers collected before the error stay: an issued number is never dropped.
        try {
            // Covers an error in the middle of the walk: the marks collected so far are written
            // and committed. Only if that fails too is the transaction rolled back.
            writeMarks();
            if (db.InTransaction())
                db.Commit();
        } catch (const std::exception &) {
            if (db.InTransaction())
                db.Rollback();
        }
        // After an error in the custom areas the lock has already been released, and unlocking a
        // unique_lock that does not own its mutex would raise.
        if (writing.owns_lock())
            writing.unlock();
        Log(true, QStringLiteral("批量获取并打印第 %1~%2个订单的电子面单失败:%3").arg(first).arg(last).arg(QString::fromUtf8(error.what())));
        // Nothing of this batch will be printed, so the numbered groups count as failed; those
        // flagged were counted during the walk and are skipped.
        for (const auto &[entry, failed] : numbered)
            if (!failed)
                ++result.Failed;
        return {};
    }

    // The entries are copied, because the batch returned here goes to another thread while the
    // caller's batch ends with its scope.
    TNumberedBatch toPrint{{}, first, last, handedBefore, total};
    for (const auto &[entry, failed] : numbered)
        toPrint.Groups.emplace_back(*entry, failed);
    return toPrint;
}

void TWaybillPrintRun::PrintBatch(TDbConnection &db, TPrintApi &print, const TNumberedBatch &batch,
                                  TWaybillPrintRunResult &result)
{
    // Runs on the print lane with that lane's connection and writes into a partial result. The
    // write lock is taken only after the print program has answered, so numbers of the next batch
    // can be stored during the printing.
    const IWaybillShopServicePtr service = FSettings.Service;
    const int first = batch.First, last = batch.Last, total = batch.Total;
    TOrderItems toPrint;
    for (const auto &[entry, failed] : batch.Groups)
        toPrint.push_back(entry.order);
    if (FSettings.Preview) {
        // A preview prints nothing: the numbers stay written, the groups stay unprinted.
        try {
            service->PreviewOrders(toPrint, batch.HandedBefore + 1, total);
        } catch (const std::exception &error) {
            Log(true, QStringLiteral("批量获取并打印第 %1~%2个订单的电子面单失败:%3").arg(first).arg(last).arg(QString::fromUtf8(error.what())));
        }
        return;
    }
    // Which orders the program confirmed, by this call's own outcome: every document of them said printed.
    TWaybillPrintConfirmation outcome;
    try {
        if (const auto confirmations = std::dynamic_pointer_cast<IWaybillPrintConfirmations>(service)) {
            outcome = confirmations->PrintOrdersConfirmed(toPrint, batch.HandedBefore + 1, total);
        } else if (service->PrintOrders(toPrint, batch.HandedBefore + 1, total)) {
            // A service that tells no more than its answer: all printed when it said so.
            outcome.PrintedOrders = toPrint;
        }
    } catch (const std::exception &error) {
        // The outcome is assigned only when the call returns, so after an error no order counts as
        // confirmed and each group ends as failed below.
        outcome.Error = QString::fromUtf8(error.what());
    }
    // Orders are matched by object address, so the service has to report the same objects it was
    // given, not copies of them.
    QSet<const IOrderItem *> confirmed;
    QSet<const IOrderItem *> unconfirmed;
    for (const IOrderItemPtr &order : outcome.PrintedOrders)
        confirmed.insert(order.get());
    for (const IOrderItemPtr &order : outcome.UnconfirmedOrders)
        unconfirmed.insert(order.get());
    result.UnconfirmedDocuments << outcome.UnconfirmedDocuments;
    if (!outcome.Error.isEmpty())
        Log(true, QStringLiteral("批量获取并打印第 %1~%2个订单的电子面单失败:%3").arg(first).arg(last).arg(outcome.Error));

    // The confirmed groups are marked printed together.
    QList<qint64> printed;
    for (const auto &[entry, failed] : batch.Groups)
        if (confirmed.contains(entry.order.get()))
            printed << entry.group;
    std::lock_guard writing(FWriteLock);
    TDbTransaction printedMarks(db);
    TWaybillMarks(print).MarkPrinted(printed, TWaybillMarks::TPrinted::WithFirstPrintTime, TDateTime::Parse(FPrintTime));
    for (const auto &[entry, failed] : batch.Groups) {
        const IOrderItem *order = entry.order.get();
        // A confirmed group is marked even when one of its numbers had failed earlier; such a
        // group appears both in Marked and in Failed.
        if (confirmed.contains(order)) {
            result.PrintedGroups << entry.group;
            ++result.Marked;
            Progress(QStringLiteral("正在打印电子面单……"), entry.position + 1, total);
            continue;
        }
        if (unconfirmed.contains(order))
            result.UnconfirmedGroups << entry.group;
        // Skips groups that NumberBatch has already counted, so one group does not raise Failed
        // twice. An unconfirmed group counts as failed as well.
        if (!failed)
            ++result.Failed;
        const QString tid = entry.order->GetTags().Values(QStringLiteral("top_tid"));
        Log(true, QStringLiteral("  序号 %1 ---- %2 ---- %3").arg(entry.group).arg(tid,
                  unconfirmed.contains(order) ? QStringLiteral("打印结果未确认，可能已经打印，未标记已打印")
                                              : QStringLiteral("打印失败，未标记已打印")));
    }
    printedMarks.Commit();
}

void TWaybillPrintRun::FillUserData(TPrintApi &print, IWaybillPrintData &data, int index, const IOrderItemPtr &order,
                                    qint64 group, int position, int total)
{
    const IShopItemPtr shop = order->GetShop();
    const TTagList &tags = order->GetTags();
    // Collects the order's values for the label's custom area and writes them into the user data
    // of one waybill number. For position 4 of 20 groups, the label shows page 5 of 20.
    TCustomAreaOrder of;
    of.Group = group;
    of.PageNo = QString::number(position + 1);
    of.TotalPages = QString::number(total);
    of.ShopAccount = shop ? shop->GetPlatformAccount() : QString();
    of.ShopName = shop ? shop->GetName() : QString();
    of.ShopUrl = shop ? shop->GetShopUrl() : QString();
    // A merged order shows its first order's id and "...".
    of.OrderId = tags.Values(QStringLiteral("top_tid"));
    // Replaces the joined ids of a merged order: with the first sub order 1001 the label shows
    // 1001... instead of the whole list.
    if (order->HasSubOrders() && order->GetSubOrders()->GetCount() > 0)
        of.OrderId = order->GetSubOrders()->GetItems(0)->GetSerialNo() + QStringLiteral("...");
    of.Created = order->GetCreateTime().ToString();
    of.Paid = order->GetPayTime().ToString();
    of.BuyerNick = order->GetBuyerNick();
    of.DayNo = tags.Values(QStringLiteral("top_day_no"));
    of.WaybillNo = data.GetWaybillCode(index);
    of.CompanyName = FSettings.CompanyName;
    // A distribution order names its distributor, any other order the shop's own account.
    of.Distributor = tags.Values(QStringLiteral("top_type")) == QLatin1String("fenxiao") ? tags.Values(QStringLiteral("top_agent_nick"))
                                                                                       : of.ShopAccount;
    of.CodCode = tags.Values(QStringLiteral("top_cod_code"));
    // A program that takes the values as they are gets numbers as numbers.
    const TCustomAreaForm form = (FFeatures & WaybillCompanyFeature::PrintContentsMode) != 0 ? TCustomAreaForm::Typed : TCustomAreaForm::Texts;
    const TJson values = CustomAreaValues(of, TCustomAreaTexts::OfGroup(print, group), form);
    TJson options = TJson::Object();
    // The nested options become flat names under this prefix, for example 物流选项_a_b for an entry b
    // inside a.
    RunAddLeaves(FSettings.PlaceholderOptions, QStringLiteral("物流选项"), options);
    // A reference to the data kept for this number, so the values are set in place and names
    // already there that are not set again stay. The options come last and win over an area value
    // of the same name.
    TJson &user = data.GetUserData(index);
    for (int i = 0; i < values.Count(); ++i)
        user.Set(values.NameAt(i), values[i]);
    // A setting that is not an object would have become one entry named after the bare prefix;
    // this test keeps it off the label.
    if (FSettings.PlaceholderOptions.IsObject() && FSettings.PlaceholderOptions.Count() > 0)
        for (int i = 0; i < options.Count(); ++i)
            user.Set(options.NameAt(i), options[i]);
}

IOrderItemPtr TWaybillPrintRun::PrepareGroup(const TGroupRows &rows, qint64 group, int position)
{
    // The start of most refusal lines: position 2 and group 1001 give "3 序号 1001 ".
    const QString where = QStringLiteral("%1 序号 %2 ").arg(position + 1).arg(group);
    // The caller has already dealt with unread and foreign groups. There are three ways out: an
    // order ready for ApplyWaybills, null when the group has no rows, or a refusal whose text Run
    // logs.
    const TGroupRows::TGroup read = rows.Groups.value(group);
    if (!read.Read || read.Trades.isEmpty())
        return nullptr;
    const TGroupRows::TRead &data = *read.Read;
    // 1. The group's attributes: the risk flag refuses it, another assigned courier only warns.
    for (int r : read.Attrs) {
        // Positions follow the SELECT in ReadGroups: 1 is the order id, 2 the attribute type, 3
        // its value. A change to that column list has to be made here too.
        const QString tid = data.Attrs.Value(r, 1).toString();
        const int type = data.Attrs.Value(r, 2).toInt();
        const QString value = data.Attrs.Value(r, 3).toString();
        if (type == 200 && value == QLatin1String("1"))
            Refuse(QStringLiteral("订单号 %1 为风控状态订单，不能打印").arg(tid));
        if (type == 14 && value != FSettings.CompanyCode) {
            Log(true, QStringLiteral("[警告]订单号 %1 指定物流公司代码与当前打单物流公司代码不一致，请尽量使用指定快递打单。").arg(tid));
            break;
        }
    }

    // 2. The rows, the oldest first; the first one carries the receiver and the shop.
    const TDataSet &set = data.Trades;
    const auto column = [&data](const char *name) { return data.TradeColumn(name); };
    // text(i, name): the named column of the group's i-th row.
    const auto text = [&set, &read, &column](int r, const char *name) {
        const int c = column(name);
        // A column the read does not have gives empty text, the same as an empty value, so the
        // checks below treat both alike.
        return c < 0 ? QString() : set.Value(read.Trades[r], c).toString();
    };
    const QString firstTid = text(0, "top_tid");
    // 3. The platform and the shop of the first row.
    const QString kind = text(0, "top_shop_kind");
    const IShopPlatformServicePtr platform = ShopPlatformServices().ByCode(kind);
    if (!platform)
        Refuse(QStringLiteral("订单号 %1 不支持的平台代码 %2").arg(firstTid, kind));
    const QString nick = text(0, "top_seller_nick");
    const IShopServicePtr shops = platform->GetShopService();
    // The shop is looked up within the platform of the first row; later rows of a merged group use
    // this shop without a check of their own.
    const IShopItemPtr shop = shops ? shops->ByPlatformAccount(nick) : nullptr;
    if (!shop)
        Refuse(QStringLiteral("订单号 %1 对应的 %2 平台店铺账号 %3 未找到，请尝试添加授权").arg(firstTid, platform->GetName(), nick));
    const IWaybillShopServicePtr &service = FSettings.Service;
    const IShopItemPtr serviceShop = service->GetShop();
    // 4. A courier that prints only its shop's own downloaded orders.
    if ((FFeatures & WaybillCompanyFeature::OwnShopOrdersOnly) != 0) {
        const TOrderSource source = RunSourceOf(text(0, "top_trade_from"));
        const bool local = source == TOrderSource::osCopyAdd || source == TOrderSource::osUserAdd
            || source == TOrderSource::osImportAdd;
        // The shops are compared as objects, so both services have to hand out the same instance
        // for one shop. A split order passes, since only copied, hand-entered and imported orders
        // count as local.
        if (shop != serviceShop || local)
            Refuse(QStringLiteral("订单 %1 不是打单店铺自身订单，忽略").arg(firstTid));
    }
    // 5. The order object of the group, merged when the group has several rows.
    const IOrderServicePtr orderService = shop->GetOrderService();
    const IOrderItemPtr order = orderService ? orderService->CreateOrder(firstTid) : nullptr;
    // One test for three cases: no order service, no order created, or an order of another class.
    // The plain setters used below exist on the base class.
    auto *base = dynamic_cast<TBaseOrderItem *>(order.get());
    if (!base)
        Refuse(QStringLiteral("订单号 %1 不支持的平台代码 %2").arg(firstTid, kind));
    order->SetPackageCount(FSettings.PackageCount);
    order->SetPackageDescription(FSettings.PackageBy);
    order->SetGroupNo(QString::number(group));
    order->SetGoodsDescription(FSettings.GoodsName);
    order->GetTags().SetValue(QStringLiteral("GoodsName"), FSettings.GoodsName);
    if (!FSettings.LogisticsServices.isEmpty()) {
        order->SetLogisticsServices(FSettings.LogisticsServices);
        order->GetTags().SetValue(QStringLiteral("LogisticsService"), FSettings.LogisticsServices);
    }
    // One cipher per shop account, built on first use and kept for later groups of the same shop.
    auto cipher = FStoredValueCiphers.find(shop->GetPlatformAccount());
    if (cipher == FStoredValueCiphers.end())
        cipher = FStoredValueCiphers.emplace(shop->GetPlatformAccount(), TSimpleComplexSearch(shop->GetPlatformAccount())).first;
    const TSimpleComplexSearch &local = cipher->second;
    const QString servicePlatform = service->GetPlatform() ? service->GetPlatform()->GetCode() : QString();

    bool anyOpen = false, anyClosed = false;
    int lines = 0;
    Currency postage, payment;
    QStringList ids;
    for (int r = 0; r < read.Trades.size(); ++r) {
        const int row = read.Trades[r];
        const QString tid = text(r, "top_tid");
        ids << tid;
        // Added up over all rows, unlike the receiver: rows with postage 5.00 and 3.00 give the
        // order 8.00.
        postage = postage + TSqlDialect::CurrencyFromDb(set.Value(row, column("top_post_fee")));
        payment = payment + TSqlDialect::CurrencyFromDb(set.Value(row, column("top_payment")));
        // Everything in this block comes from the oldest row alone; for later rows of a merged
        // group only ids, amounts and goods lines are used.
        if (r == 0) {
            // 6. The row's columns as tags and the order's own values.
            // A name the tags do not hold yet is appended without looking the lines through again.
            TTagList &tags = order->GetTags();
            // Lower-case names, matching TradeTagNames, so a column meets a tag that differs only
            // in case. The set saves a search through all tags for each column.
            QSet<QString> held;
            for (int i = 0; i < tags.Count(); ++i)
                held.insert(tags.Names(i).toLower());
            for (int c = 0; c < set.FieldCount(); ++c) {
                const QString &name = set.FieldNames()[c];
                const QString value = set.Value(row, c).toString();
                if (held.contains(data.TradeTagNames[c])) {
                    // A tag that exists is overwritten even with an empty value, while a new one
                    // is added only when it has a value. This copy has to run before the SetValue
                    // calls further down, which are meant to win over the raw columns.
                    tags.SetValue(name, value);
                } else if (!value.isEmpty()) {
                    tags.Add(name % QLatin1Char('=') % value);
                    held.insert(data.TradeTagNames[c]);
                }
            }
            base->SetPrivacyKey(text(r, "top_privacy_key"));
            const TOrderSource source = RunSourceOf(text(r, "top_trade_from"));
            base->SetSource(source);
            // Cash on delivery is recognised by the trade type, and only then is an amount to
            // collect set.
            if (text(r, "top_type") == QLatin1String("cod")) {
                base->SetPayType(TOrderPayType::ptCod);
                base->SetCollectionAmount(TSqlDialect::CurrencyFromDb(set.Value(row, column("top_express_agency_fee"))));
            } else {
                base->SetPayType(TOrderPayType::ptOther);
            }
            order->GetTags().SetValue(QStringLiteral("type"), text(r, "top_type"));
            base->SetBuyerNick(text(r, "top_buyer_nick"));
            base->SetStatus(TShopPlatformServices::StrToOrderStatus(text(r, "top_status")));
            base->SetCreateTime(TDateTime::Parse(text(r, "top_created")));
            base->SetPayTime(TDateTime::Parse(text(r, "top_pay_time")));
            // The memo and flag stay tags: the order's own setters would write them back to the marketplace.
            order->GetTags().SetValue(QStringLiteral("CurrentPrintTime"), FPrintTime);

            // 8. The receiver: plain columns, the downloaded ones as the originals.
            base->SetProvince(text(r, "top_receiver_state"));
            base->SetCity(text(r, "top_receiver_city"));
            base->SetCounty(text(r, "top_receiver_district"));
            QString town = text(r, "top_receiver_town");
            // The plain columns may be stored encrypted under the shop's cipher, so they are
            // opened first; the test for asterisks below would otherwise look at cipher text.
            QString name = RunPlainOf(local, text(r, "top_plain_recv_name"));
            QString mobile = RunPlainOf(local, text(r, "top_plain_recv_mobile"));
            QString phone = RunPlainOf(local, text(r, "top_plain_recv_phone"));
            QString address = RunPlainOf(local, text(r, "top_plain_recv_addr"));
            const QString originName = text(r, "top_receiver_name");
            const QString originMobile = text(r, "top_receiver_mobile");
            const QString originPhone = text(r, "top_receiver_phone");
            const QString originAddress = text(r, "top_receiver_address");
            // A township is derived only when the column is empty and the setting allows it, and
            // from the address as stored, before any marketplace decryption.
            if (town.isEmpty() && FSettings.DecodeTownship)
                town = TownshipOf(address);
            base->SetTownship(town);
            base->SetOriginReceiverName(originName);
            base->SetOriginReceiverMobile(originMobile);
            base->SetOriginReceiverPhone(originPhone);
            base->SetOriginReceiverDetailAddr(originAddress);

            // 9. Masked receivers: sent as issued to the marketplace's own courier service, else decrypted
            // as the marketplace's privacy rules allow (the decryption reports its own audit).
            const bool masked = RunIsMasked(name) || RunIsMasked(mobile) || RunIsMasked(phone) || RunIsMasked(address);
            const bool samePlatform = kind == servicePlatform || (kind == QLatin1String("Aop") && servicePlatform == QLatin1String("Top"));
            // Hand-entered and imported orders are never sent masked; a copied order is only when
            // its platform is Top.
            const bool issuedSource = source == TOrderSource::osSplitAdd || source == TOrderSource::osDownloadAdd
                || (source == TOrderSource::osCopyAdd && kind == QLatin1String("Top"));
            // A masked download of platform Top going to a Top service keeps its asterisks and its
            // privacy key. The same order going to a service of another platform is decrypted and
            // loses the key.
            const bool asIssued = masked && samePlatform && issuedSource;
            if (masked && !asIssued) {
                // With this platform feature set the row's own id is sent for decryption,
                // otherwise the id of the source order; an empty source id falls back to the row's
                // own.
                const QString orderId = (platform->GetFeatures() & 0x80) != 0 ? tid : text(r, "top_source_tid");
                const TPrivacyValues plain = TShopPlatformServices::DecryptPrivacyIfNeeded(
                    shop, orderId.isEmpty() ? tid : orderId, name, mobile, phone, address, originName, originMobile,
                    originPhone, originAddress, base->GetPrivacyKey(), 0);
                // Only fields still holding an asterisk are replaced, so a value that is already
                // readable, perhaps corrected by hand, is kept.
                if (RunIsMasked(name))
                    name = plain.Name;
                if (RunIsMasked(mobile))
                    mobile = plain.Mobile;
                if (RunIsMasked(phone))
                    phone = plain.Phone;
                if (RunIsMasked(address))
                    address = plain.Address;
                // The receiver no longer depends on the key, and an empty key also switches on the
                // completeness checks below.
                base->SetPrivacyKey(QString());
            } else if (!masked) {
                base->SetPrivacyKey(QString());
            }
            // The downloaded address is preferred only when it is readable itself; otherwise the
            // masked one goes out as it is.
            if (asIssued && RunIsMasked(address) && !RunIsMasked(originAddress) && !originAddress.isEmpty())
                address = originAddress;
            base->SetReceiverName(name.trimmed());
            base->SetReceiverMobile(mobile);
            base->SetReceiverPhone(phone);
            base->SetAddress(address);
            // 10. What a waybill cannot do without.
            if (base->GetPrivacyKey().isEmpty()) {
                if (address.isEmpty()) {
                    if (town.isEmpty())
                        Refuse(where + QStringLiteral(" 的订单缺少收件人详细地址信息，无法获取单号"));
                    base->SetAddress(town);
                }
                if (name.trimmed().isEmpty())
                    Refuse(where + QStringLiteral(" 的订单缺少收件人姓名信息，无法获取单号"));
                if (phone.isEmpty() && mobile.isEmpty())
                    Refuse(where + QStringLiteral(" 的订单缺少收件人联系方式（电话和手机号均为空），无法获取单号"));
            }
            // Applies with or without a privacy key: the province is required, and of city and
            // county at least one.
            if (base->GetProvince().isEmpty() || (base->GetCity().isEmpty() && base->GetCounty().isEmpty()))
                Refuse(where + QStringLiteral(" 的订单 %1 没有省市区县信息，无法获取大头笔").arg(tid));
            // 11. Codes, number, weight and volume.
            base->SetZipCode(text(r, "top_receiver_zip"));
            base->SetAreaCode(text(r, "top_target_id"));
            base->SetLogisticsNo(text(r, "top_out_sid"));
            const double weight = text(r, "top_weight").toDouble();
            // A default of 0 means "take the column", which is multiplied by 1000: 1.5 becomes
            // 1500. Any other default is used unscaled and so has to be given in the larger
            // figures.
            base->SetWeight(float(FSettings.DefaultWeight == 0 ? weight * 1000 : FSettings.DefaultWeight));
            TSize3D size = base->GetPackageSize();
            // Works like the weight with the factor 1000000: 0.002 becomes 2000. Rounding removes
            // the small remainder a decimal fraction can leave in a double.
            size.FVolume = FSettings.DefaultVolume == 0 ? std::round(text(r, "top_volumn").toDouble() * 1000000) : FSettings.DefaultVolume;
            base->SetPackageSize(size);
            // 12. The tags of a hand-made order and the receiver's.
            if (source == TOrderSource::osCopyAdd || source == TOrderSource::osUserAdd || source == TOrderSource::osImportAdd)
                order->GetTags().SetValue(QStringLiteral("top_source_tid"), tid);
            // Overwrites the column copies made above with the receiver actually used, so readers
            // of the tags and of the order see the same values.
            order->GetTags().SetValue(QStringLiteral("top_receiver_name"), base->GetReceiverName());
            order->GetTags().SetValue(QStringLiteral("top_receiver_mobile"), mobile);
            order->GetTags().SetValue(QStringLiteral("top_receiver_phone"), phone);
            order->GetTags().SetValue(QStringLiteral("top_receiver_address"), base->GetAddress());
        }
        // 13. The order lines: all open or all closed.
        const QString rowStatus = text(r, "top_status");
        // Lines are compared with the status of their own row, so rows of a merged group may
        // differ in status. A row without goods adds no line.
        for (int g : data.GoodsOf.value(tid)) {
            const auto gtext = [&data, g](const char *name) {
                const int c = data.GoodsColumn(name);
                return c < 0 ? QString() : data.Goods.Value(g, c).toString();
            };
            const IGoodsItemPtr line = order->GetGoodsList()->Add();
            if (auto *item = dynamic_cast<TBaseGoodsItem *>(line.get())) {
                const QString title = gtext("top_title");
                item->SetName(title.isEmpty() ? QStringLiteral("商品") : title);
                item->SetId(gtext("top_num_iid"));
                // Clamped before the cast: -1 would turn into 4294967295 as an unsigned number.
                // Text that is not a number gives 0.
                item->SetQuantity(quint32(std::max(0, gtext("top_num").toInt())));
                item->SetPrice(Currency::FromDouble(gtext("top_price").toDouble()));
                item->SetPayment(Currency::FromDouble(gtext("top_payment").toDouble()));
                item->SetSkuId(gtext("top_sku_id"));
            }
            const QString status = gtext("top_status");
            // An empty status counts as open, and so does one equal to the row's. In a row waiting
            // for shipment, a line with status TRADE_CLOSED is closed; next to an open line it
            // makes the group be refused below.
            const bool open = status.isEmpty() || status == rowStatus || status == QLatin1String("WAIT_BUYER_PAY")
                || status == QLatin1String("WAIT_SELLER_SEND_GOODS") || status == QLatin1String("TRADE_NO_CREATE_PAY");
            (open ? anyOpen : anyClosed) = true;
            ++lines;
        }
    }
    // Mixed lines are refused, while a group whose lines are all closed passes. The test stands
    // after the loop because it looks at all rows of the group together.
    if (anyOpen && anyClosed)
        Refuse(where + QStringLiteral("购物车中商品部分已经发货，请手动拆分后再打印。"));
    if (ids.size() > 1) {
        // 7. A merged order: the first row's values, the ids joined, postage and payment summed.
        base->SetSerialNo(ids.join(u','));
        // Called once the joined serial number is set; FillUserData later takes the id of the
        // first sub order for the label.
        base->GetSubOrders();
        order->GetTags().SetValue(QStringLiteral("top_tid"), ids.join(u','));
    }
    base->SetPostFee(postage);
    base->SetPayAmount(payment);
    // 14. The sender: the branch address unless the courier takes the order's shop's.
    TContactData &sender = order->GetSender();
    const TContactData &seller = shop->GetSeller();
    // Name and phone numbers from the shop only fill gaps; what the order's sender already holds
    // is kept.
    if (sender.Name().isEmpty())
        sender.SetName(seller.Name());
    if (sender.Mobile().isEmpty())
        sender.SetMobile(seller.Mobile());
    if (sender.Phone().isEmpty())
        sender.SetPhone(seller.Phone());
    if ((FFeatures & WaybillCompanyFeature::SenderFromSubscription) == 0) {
        const TSplitAddress &a = FSettings.SenderAddress;
        sender.SetAddress(a.Province(), a.City(), a.County(), a.Township(), a.Village(), a.Detail());
    }
    // Checked after both sources had their turn, so it sees the address that will be sent.
    // Province, city and detail are required; a missing county or township is accepted.
    const TSplitAddress *split = sender.GetAddressEx();
    if (!split || split->Province().isEmpty() || split->City().isEmpty() || split->Detail().isEmpty())
        Refuse(QStringLiteral("%1 店铺 %2  未设置发件人地址信息，无法获取单号。请到店铺授权中设置店铺的联系人相关信息。").arg(position + 1).arg(shop->GetName()));
    if (sender.Name().isEmpty())
        Refuse(QStringLiteral("%1 店铺 %2  未设置发件人姓名信息，无法获取单号。请到店铺授权中设置店铺的联系人相关信息。").arg(position + 1).arg(shop->GetName()));
    if (sender.Phone().isEmpty() && sender.Mobile().isEmpty())
        Refuse(QStringLiteral("%1 店铺 %2  未设置发件人联系方式信息，无法获取单号。请到店铺授权中设置店铺的联系人相关信息。").arg(position + 1).arg(shop->GetName()));
    // 16. Goods lines are required.
    if (lines == 0)
        Refuse(where + QStringLiteral(" 的订单没有商品明细，请检查购物车商品明细状态后再打印"));
    return order;
}
