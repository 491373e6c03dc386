/*
 * Records the outcome of a waybill run: WriteNumbers stores the issued numbers with day numbers,
 * MarkPrinted marks the groups that were printed, and StockOutAfterPrinting books their orders out
 * when the settings ask for it. The three don't call each other, so the caller keeps their order.
 * Each does nothing for an empty list of groups.
 */
#include "print_engine/data/waybill_marks.h"

#include "data/connection/db_connection.h"
#include "data/query/aq_api.h"
#include "data/stock/auto_chu_ku_controller.h"
#include "data/trades/trade_api.h"
#include "platform/helpers/ini_api.h"
#include "runtime/log.h"

#include <memory>
#include <optional>

TWaybillMarks::TWaybillMarks(TPrintApi &print) : FPrint(print) {}

QHash<qint64, QString> TWaybillMarks::WriteNumbers(QList<TPrintApi::TGroupWaybillMark> groups, const TBatch &batch, const QDate &day)
{
    if (groups.isEmpty())
        return {};
    TDbConnection &db = FPrint.Connection();
    // Opened only when the caller has no transaction, and only then committed below; a caller's
    // own stays open for the caller to end.
    std::optional<TDbTransaction> transaction;
    if (!db.InTransaction())
        transaction.emplace(db);
    QList<qint64> numbers;
    for (const TPrintApi::TGroupWaybillMark &group : std::as_const(groups))
        numbers << group.Group;
    TTradeApi trades(&db);
    // Drawn under the lock every PC takes and written before it ends: no two groups share a number.
    const TTradeApi::TDrawnDayNumbers drawn = trades.DrawDayNoByXuhaoList(numbers, day);
    for (TPrintApi::TGroupWaybillMark &group : groups) {
        // Fresh lacks a group that already had a day number, so value gives 0 and the date is left
        // empty. The returned Numbers still tells the number of such a group.
        group.DayNo = drawn.Fresh.value(group.Group);
        group.DayDate = group.DayNo != 0 ? drawn.Date : QString();
    }
    FPrint.MarkAfterHotOutSidByXuHao(groups, batch.CompanyCode, batch.CompanyName, batch.TemplateCode, batch.TemplateName,
                                     batch.PrintType, batch.PrintNode, batch.PrintShop, batch.PrintServices, batch.PrintPlatform);
    if (transaction)
        transaction->Commit();
    return drawn.Numbers;
}

void TWaybillMarks::MarkPrinted(const QList<qint64> &groups, TPrinted mark, const TDateTime &time)
{
    if (groups.isEmpty())
        return;
    switch (mark) {
    case TPrinted::WithFirstPrintTime:
        FPrint.MarkAfterKdAndJopHotPrint(groups, time, 1);
        break;
    case TPrinted::CaiNiao:
        FPrint.MarkAfterCaiNiaoHotPrint(groups, time, 1);
        break;
    case TPrinted::JingDong:
        FPrint.MarkAfterJingDongHotPrint(groups, time, 1);
        break;
    }
}

bool TWaybillMarks::StockOutAfterPrinting(TDbConnection *connection, const QList<qint64> &printedGroups)
{
    if (printedGroups.isEmpty())
        return false;
    // Compared with regard to case; another value or none ends here, before a statement is run.
    if (TIniApi().ReadString(QStringLiteral("JinXiaoCun"), QStringLiteral("ChuKuByAfter")) != QLatin1String("PrintKuaiDiDan"))
        return false;
    // Only the orders that printed: a broken run leaves the others as they were.
    TDbParams params;
    const std::unique_ptr<TAqApi> query = connection ? std::make_unique<TAqApi>(*connection) : std::make_unique<TAqApi>();
    TAqApi &q = *query;
    // SqlNumberList fills params while the text is built, so Bind has to come after it in the
    // chain.
    q.SetSql(QStringLiteral("SELECT top_tid FROM top_trade WHERE ") + SqlNumberList(QStringLiteral("top_xuhao"), printedGroups, params) +
             QStringLiteral(" ORDER BY top_xuhao, top_trade_id"))
        .Bind(params)
        .Open();
    QStringList tids;
    for (; !q.Eof(); q.Next())
        tids << q.Data().Field(0).AsString();
    // The groups may have no orders in top_trade; then there is nothing to book and the answer is
    // false.
    if (tids.isEmpty())
        return false;
    TAutoChuKuController stockOut(connection);
    stockOut.SetTidList(tids);
    stockOut.Run();
    return true;
}
