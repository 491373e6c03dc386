// The fast-print log: records of finished items grouped by queue, failures marked, and the export read
// back by openpyxl (a reader we did not write).
#include "print_engine_test.h"

#include "platform/orders/order_list.h"
#include "print_engine/fast_print/waybill_log_form.h"
#include "print_engine/fast_print/waybill_logs.h"
#include "support/xlsx_rows.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {
class WaybillLogsTest : public PrintEngineTest {
protected:
    // A finished item of the queue for a stored order: printed at the given time, or failed with text.
    IPrintItemPtr Finished(const std::shared_ptr<TWaybillPrintQueue> &queue, const QString &tid, const QString &error = QString())
    {
        IOrderItemPtr order = queue->FindOrder(tid);
        order->SetLogisticsNo(QStringLiteral("YT") + tid);
        order->SetPackageCount(1);
        order->SetPackageDescription(QStringLiteral("纸箱"));
        order->SetPrintTime(TDateTime::FromQDateTime(QDateTime(QDate(2026, 3, 9), QTime(10, 30, 5))));
        auto item = TWaybillPrintItem::New(queue, order);
        item->SetPrinter(QStringLiteral("热敏1"));
        if (error.isEmpty())
            item->SetStatus(TPrintStatus::psPrinted);
        else
            item->SetError(-99, error);
        return item;
    }
    void Drain() { QCoreApplication::processEvents(); }
    // The sheet's rows as text, read by openpyxl.
    static QStringList ReadBack(const QString &file) { return ReadXlsxRows(file, 60000).Rows; }
    TWaybillLogController logs;
};
VELMORA_DB_TEST_SUITE(WaybillLogsTest);
}  // namespace

TEST_P(WaybillLogsTest, RecordsGroupByQueueAndExportToASheet)
{
    Trade(QStringLiteral("A1"), 1);
    Trade(QStringLiteral("A2"), 2);
    Trade(QStringLiteral("A3"), 3);
    Trade(QStringLiteral("A4"), 4);
    Trade(QStringLiteral("M1"), 5);
    Trade(QStringLiteral("M2"), 5);
    Trade(QStringLiteral("M3"), 5);
    Trade(QStringLiteral("B1"), 6);
    Trade(QStringLiteral("B2"), 7);
    auto first = NewWaybillQueue();
    auto second = NewWaybillQueue();
    for (const char *tid : {"A1", "A2", "A3"})
        logs.OnWaybillPrintItem(Finished(first, QString::fromLatin1(tid)));
    logs.OnWaybillPrintItem(Finished(first, QStringLiteral("A4"), QStringLiteral("网点余额不足")));
    auto pending = Finished(first, QStringLiteral("A4"));
    pending->SetStatus(TPrintStatus::psPrinting);
    logs.OnWaybillPrintItem(pending);  // not finished: not recorded
    logs.OnWaybillPrintItem(Finished(second, QStringLiteral("M1")));
    IPrintItemPtr noTime = Finished(second, QStringLiteral("B1"));
    std::dynamic_pointer_cast<IWaybillPrintItem>(noTime)->GetOrder()->SetPrintTime(TDateTime());
    logs.OnWaybillPrintItem(noTime);
    logs.OnWaybillPrintItem(Finished(second, QStringLiteral("B2")));
    Drain();

    ASSERT_EQ(logs.Logs().size(), 2u);
    // The first queue's log is the active one; the list shows the newest queue on top.
    const TWaybillLogs *active = logs.Active();
    ASSERT_NE(active, nullptr);
    ASSERT_EQ(active->Items.size(), 4u);
    EXPECT_EQ(logs.ActiveLog(), 1);
    EXPECT_EQ(TWaybillLogController::CellText(active->Items[3], 3, 3), QStringLiteral("失败"));
    EXPECT_EQ(TWaybillLogController::CellText(active->Items[3], 3, 2), QStringLiteral("<-->"));
    EXPECT_EQ(TWaybillLogController::CellText(active->Items[0], 0, 3), QStringLiteral("成功"));
    TWaybillLogModel model(logs);
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.data(model.index(3, 4), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    const TWaybillLogItem &merged = logs.Logs()[0].Items[0];
    EXPECT_EQ(merged.Orders.join(u','), QStringLiteral("M1,M2,M3")) << "a merged order lists its sub-orders";

    // Every log: header and rows 1..7 in the order the logs were made; an empty print time an empty cell.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("日志.xlsx"));
    QString error;
    ASSERT_TRUE(logs.Export(file, true, &error)) << error.toStdString();
    const QStringList rows = ReadBack(file);
    ASSERT_EQ(rows.size(), 8) << rows.join(u'\n').toStdString();
    EXPECT_EQ(rows[0], QStringLiteral("打印时间|快递单号|序号|快递公司|模板名称|打包描述|商品描述|包裹数量|打印机|订单号"));
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("2026-03-09 10:30:05|YTA1|1|"))) << rows[1].toStdString();
    EXPECT_TRUE(rows[1].endsWith(QStringLiteral("|纸箱||1|热敏1|A1"))) << rows[1].toStdString();
    EXPECT_TRUE(rows[4].startsWith(QStringLiteral("|YTA4|4|"))) << "a failed item has no print time";
    EXPECT_TRUE(rows[5].endsWith(QStringLiteral("|M1,M2,M3")));
    EXPECT_TRUE(rows[6].startsWith(QStringLiteral("|YTB1|6|")));
    // The active log alone.
    ASSERT_TRUE(logs.Export(file, false, &error));
    EXPECT_EQ(ReadBack(file).size(), 5);
}

// A queue that is gone before its last record reaches the log, and a queue made after it (which the
// allocator may place where the first one was): each keeps a log of its own.
TEST_P(WaybillLogsTest, AQueueMadeAfterAFinishedOneNeverJoinsItsLog)
{
    Trade(QStringLiteral("A1"), 1);
    Trade(QStringLiteral("B1"), 2);
    {
        auto first = NewWaybillQueue();
        logs.OnWaybillPrintItem(Finished(first, QStringLiteral("A1")));
    }
    Drain();
    for (int round = 0; round < 8; ++round) {
        auto next = NewWaybillQueue();
        logs.OnWaybillPrintItem(Finished(next, QStringLiteral("B1")));
        Drain();
    }
    ASSERT_EQ(logs.Logs().size(), 9u);
    for (const TWaybillLogs &log : logs.Logs())
        EXPECT_EQ(log.Items.size(), 1u);
    EXPECT_EQ(logs.Logs().back().Items[0].WaybillNo, QStringLiteral("YTA1"));
}
