/*
 * Selects order lines with one query and books them out of stock one after another, writing the
 * outcome of each on the line and reporting progress after it. Run builds the query from the order
 * list, or from the user's lock when the list is empty, and leaves out orders whose seller flag
 * ManuOutFlags returns. A refused line is marked and the loop goes on. Status sink and pump are
 * optional; both are called on the thread that called Run.
 */
#include "data/stock/auto_chu_ku_controller.h"

#include "data/query/aq_api.h"
#include "data/client_dm.h"
#include "data/stock/jin_xiao_cun_api.h"
#include "data/lines/order_api.h"
#include "data/table_api.h"
#include "platform/helpers/local_settings.h"
#include "runtime/json.h"
#include "runtime/log.h"

#include <QCoreApplication>

namespace {

const QString AutoChuKuLogTag = QStringLiteral("AutoChuKu");

QString Progress(int done, int count)
{
    return QStringLiteral("正在自动出库，请稍候(%1/%2)……").arg(done).arg(count);
}

// Text that does not parse or is not an array counts as not booked. An empty array counts as
// booked, since no entry speaks against it.
bool AllBooked(const QString &result)
{
    TJson entries;
    if (!entries.TryParse(result.toUtf8()) || !entries.IsArray())
        return false;
    for (int i = 0; i < entries.Count(); ++i)
        if (!entries[i]["top_do_status"].AsBool())
            return false;
    return true;
}

} // namespace

// Null pointers are stored as they are and resolved in each Run, so building the controller does
// not touch the data module.
TAutoChuKuController::TAutoChuKuController(TDbConnection *connection, TLocalSettings *settings)
    : FConnection(connection), FSettings(settings), FPump([] { QCoreApplication::processEvents(); })
{
}

QStringList TAutoChuKuController::ManuOutFlags(const QString &setting)
{
    QStringList flags;
    if (setting.trimmed().isEmpty())
        return flags;
    for (const QString &part : setting.split(u',')) {
        bool whole = false;
        // The number is written back as text because the flag column is text: " 01" becomes "1".
        // One bad part empties the whole list, so "1,x" and "1,,2" exclude no flag at all.
        const qint64 flag = part.trimmed().toLongLong(&whole);
        if (!whole) {
            TLog::Warning(AutoChuKuLogTag, QStringLiteral("Store.ManuOutFlags 不是整数列表，已忽略: %1").arg(setting));
            return {};
        }
        flags << QString::number(flag);
    }
    return flags;
}

int TAutoChuKuController::Run()
{
    // Whatever happens, the next run starts without a list, and the status area is not left busy.
    struct TRunEnd {
        TAutoChuKuController &c;
        ~TRunEnd()
        {
            // Runs on a normal return and on an exception alike. Being declared first, it is
            // destroyed last, after the query and the posting objects.
            c.FTidList.clear();
            if (c.FStatus)
                c.FStatus(QString(), 0);
        }
    } runEnd{*this};

    TDbConnection &db = FConnection ? *FConnection : TfrmClientDm::Instance().MainConnection();
    TLocalSettings *settings = FSettings ? FSettings : TLocalSettings::Current();

    QString sql = QStringLiteral("SELECT o.top_tid,o.top_oid,o.top_outer_iid,o.top_outer_sid,o.top_num,o.top_shifu "
                                 "FROM top_order o,top_trade t WHERE o.top_tid=t.top_tid");
    TDbParams params;
    if (!FTidList.isEmpty()) {
        QStringList marks;
        for (int i = 0; i < FTidList.size(); ++i) {
            // The values are bound and only the marks enter the SQL: two orders give IN
            // (:tid0,:tid1).
            marks << QStringLiteral(":tid%1").arg(i);
            params.append(qMakePair(marks.last(), QVariant(FTidList[i])));
        }
        sql += QStringLiteral(" AND t.top_tid IN (") + marks.join(u',') + u')';
    } else {
        sql += QStringLiteral(" AND t.top_lock_uid = :uid");
        params.append(qMakePair(QStringLiteral(":uid"), QVariant(TableApiSession::CurrentUserId())));
    }
    // Without settings the value is empty, and the flag condition is left out.
    const QStringList flags = ManuOutFlags(settings ? settings->ValueByPath(QStringLiteral("Store.ManuOutFlags")) : QString());
    if (!flags.isEmpty()) {
        QStringList marks;
        for (int i = 0; i < flags.size(); ++i) {
            marks << QStringLiteral(":flag%1").arg(i);
            params.append(qMakePair(marks.last(), QVariant(flags[i])));
        }
        // The flag column is text; an order without one counts as flag 0.
        sql += QStringLiteral(" AND COALESCE(t.top_seller_flag,'0') NOT IN (") + marks.join(u',') + u')';
    }
    sql += QStringLiteral(" ORDER BY o.top_tid,o.top_oid");

    TAqApi q(db);
    q.SetSql(sql).Bind(params).Open();
    const int count = q.RecordCount();
    TLog::Debug(AutoChuKuLogTag, QStringLiteral("计划出库 %1 条记录").arg(count));
    FCaption = QStringLiteral("出库中");
    if (FStatus)
        FStatus(Progress(0, count), 0);

    TJinXiaoCunApi posting(&db);
    TOrderApi orders(&db);
    int done = 0;
    for (q.First(); !q.Eof(); q.Next()) {
        const TDataSet &line = q.Data();
        const QString tid = line.FieldByName(QStringLiteral("top_tid")).AsString();
        const QString oid = line.FieldByName(QStringLiteral("top_oid")).AsString();
        const QString iid = line.FieldByName(QStringLiteral("top_outer_iid")).AsString();
        const QString sid = line.FieldByName(QStringLiteral("top_outer_sid")).AsString();
        TLog::Debug(AutoChuKuLogTag, QStringLiteral("正在出库 %1 - %2 %3").arg(tid, iid, sid));
        // Quantity and price go over as text. The last argument, where the staging table passes
        // its memo, stays empty here.
        const QString result = posting.ChuKuByOuterIidSid(
            TChuKuType::ZiDong, tid, oid, iid, sid, QString::number(line.FieldByName(QStringLiteral("top_num")).AsInt64()),
            line.FieldByName(QStringLiteral("top_shifu")).AsCurrency().ToString(), QString());
        TLog::Debug(AutoChuKuLogTag, QStringLiteral("出库结果:%1").arg(result));
        if (AllBooked(result))
            orders.MarkChuKuStatusLogByTidOid(tid, oid, 1, QStringLiteral("出库成功"));
        else
            orders.MarkChuKuStatusLogByTidOid(tid, oid, 0, QStringLiteral("出库失败: ") + result);
        ++done;
        // With no lines the loop is not entered, so count is not 0 in this division. Three lines
        // report 33, 66 and 100.
        if (FStatus)
            FStatus(Progress(done, count), done * 100 / count);
        // The default pump handles pending events inside Run. The order list was already read into
        // the query, so a change to it here does not affect the lines of this run.
        if (FPump)
            FPump();
    }
    return count;
}
