// The parcel tools in the real program: the seller merges two orders of one buyer on the to-print tab
// into one parcel, then splits an order of two lines into two parcels, each through its window's button, the
// way a seller does it once the list is there ("--drive"). With the private CUPS queue of scripts/test the
// seller prints the waybills after each: one waybill for the merged parcel with both orders' goods, two for
// the split order, read back from the spooler.
#include "data/trades/trade_api.h"
#include "data/trades/trade_views.h"
#include "platform/helpers/ini_file.h"
#include "program_test.h"

#include <QDir>
#include <QHash>

namespace {

QString ParcelPrintedMark(TDbConnection &db, const QString &tid)
{
    TAqApi q(db);
    q.SetSql(QStringLiteral("SELECT top_print_logistics_status FROM top_trade WHERE top_tid = :tid")).Bind(":tid", tid).Open();
    return q.Eof() ? QString() : q.Data().Field(0).AsString();
}

class ParcelProgramTest : public ProgramTest {
protected:
    // The to-print tab's tip over the program's database.
    QString PrintTabTip() const
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        return TTradeApi(db.get()).GetTipByMainTab(TMainTabEnum::PrintTab);
    }
};

} // namespace

TEST_F(ParcelProgramTest, TheSellerMergesTwoOrdersOfABuyerAndSplitsAnOrderOnTheToPrintTab)
{
    const TProgramRun first = Run(0);
    ASSERT_TRUE(first.finished) << first.standardError.toStdString();
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        ParcelOrder(*db, QStringLiteral("M1"), 1, 1);
        ParcelOrder(*db, QStringLiteral("M2"), 2, 1);
        // Waiting for audit: not on the to-print tab for now.
        ParcelOrder(*db, QStringLiteral("S1"), 3, 2);
        TAqApi(*db).SetSql(QStringLiteral("UPDATE top_trade SET top_exception_status = 1 WHERE top_tid = 'S1'")).ExecSql();
    }
    // The seller ticks the whole list and merges it; back on the tab, its refresh shows in the tip two orders
    // in one parcel.
    TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"command","name":"miXuanZhongAll"},
        {"do":"command","name":"miMergeOrders","async":true},
        {"do":"wait","widget":"TopReceiverAddress_edt","contains":"文三路"},
        {"do":"click","widget":"Yes_btn"},
        {"do":"click","widget":"pbRefreshPrinting"},
        {"do":"wait","widget":"PrintTip_lbl","contains":"共【2】单，自动合并【1】单","timeoutMs":60000}
    ])"));
    ASSERT_TRUE(run.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(6000).toStdString();
    EXPECT_TRUE(run.standardOutput.contains(QStringLiteral("窗口已打开：合并订单"))) << run.standardOutput.toStdString();
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        EXPECT_EQ(ParcelGroupOf(*db, QStringLiteral("M1")), ParcelGroupOf(*db, QStringLiteral("M2")));
        EXPECT_EQ(ParcelGroupOf(*db, QStringLiteral("S1")), "3");
    }
    // The to-print tab as its tip counts it: two orders in one parcel.
    EXPECT_TRUE(PrintTabTip().contains(QStringLiteral("共【2】单，自动合并【1】单"))) << PrintTabTip().toStdString();

    const TPrintQueue queue = PrintQueue();
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        if (queue.Ready()) {
            SeedOfflineWaybillShop(*db);
            ParcelWaybillNumbers(*db, {QStringLiteral("M1"), QStringLiteral("M2")});
        } else {
            // No queue to print on: the merged parcel marked printed, as the print would leave it.
            TAqApi(*db).SetSql(QStringLiteral("UPDATE top_trade SET top_print_logistics_status = 1 WHERE top_tid <> 'S1'")).ExecSql();
        }
    }
    if (queue.Ready()) {
        UsePrintQueue(queue);
        TIniFile ini(QDir(DataDir()).filePath(QStringLiteral("setup.ini")));
        // The goods listed on the waybill, as a seller who packs by it sets it.
        ini.WriteBool(QStringLiteral("PrintTopLogisticsCompany"), QStringLiteral("PrintTopOrderListEnabled"), true);
        ini.WriteString(QStringLiteral("PrintTopLogisticsCompany"), QStringLiteral("PrintTopOrderListFormatStr"), QStringLiteral("[商品标题]×[数量]"));
        // The merged parcel comes out as one waybill carrying both orders' goods.
        QSet<QString> barcodes;
        const QStringList pages = PrintPaperWaybills(queue, QStringLiteral("13812345678"), barcodes);
        ASSERT_EQ(pages.size(), 1) << pages.join(QStringLiteral("\n----\n")).toStdString();
        EXPECT_TRUE(pages.first().contains(QStringLiteral("连衣裙"))) << pages.first().toStdString();
        EXPECT_TRUE(pages.first().contains(QStringLiteral("羊毛袜"))) << pages.first().toStdString();
        EXPECT_TRUE(pages.first().contains(QStringLiteral("张三")));
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        EXPECT_TRUE(barcodes.contains(QStringLiteral("YT") + ParcelGroupOf(*db, QStringLiteral("M1")))) << QStringList(barcodes.values()).join(u' ').toStdString();
        EXPECT_EQ(ParcelPrintedMark(*db, QStringLiteral("M1")), "1");
        EXPECT_EQ(ParcelPrintedMark(*db, QStringLiteral("M2")), "1");
        EXPECT_NE(ParcelPrintedMark(*db, QStringLiteral("S1")), "1");
    }
    {
        // The order of two lines audited: it alone is on the tab.
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        TAqApi(*db).SetSql(QStringLiteral("UPDATE top_trade SET top_exception_status = 0 WHERE top_tid = 'S1'")).ExecSql();
    }
    TIniFile(QDir(DataDir()).filePath(QStringLiteral("setup.ini"))).WriteBool(QStringLiteral("ChaiFenTid"), QStringLiteral("GouWuCheEnabled"), true);
    run = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"command","name":"miXuanZhongAll"},
        {"do":"command","name":"miChaiFenTid","async":true},
        {"do":"wait","widget":"Start_btn","enabled":true},
        {"do":"click","widget":"Start_btn"},
        {"do":"click","widget":"pbRefreshPrinting"},
        {"do":"wait","widget":"PrintTip_lbl","contains":"共【2】单，自动合并【0】单","timeoutMs":60000}
    ])"));
    ASSERT_TRUE(run.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << Log().right(6000).toStdString();
    EXPECT_TRUE(run.standardOutput.contains(QStringLiteral("窗口已打开：拆分订单"))) << run.standardOutput.toStdString();
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        EXPECT_FALSE(ParcelGroupOf(*db, QStringLiteral("S1_2")).isEmpty());
        EXPECT_NE(ParcelGroupOf(*db, QStringLiteral("S1")), ParcelGroupOf(*db, QStringLiteral("S1_2")));
    }
    // The order of two lines is two parcels now.
    EXPECT_TRUE(PrintTabTip().contains(QStringLiteral("共【2】单，自动合并【0】单"))) << PrintTabTip().toStdString();

    if (!queue.Ready())
        return; // no CUPS queue (scripts/test starts one as root): the parcels were made, not printed
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        ParcelWaybillNumbers(*db, {QStringLiteral("S1"), QStringLiteral("S1_2")});
    }
    // The split order comes out as two waybills, one line's goods on each.
    QSet<QString> barcodes;
    const QStringList pages = PrintPaperWaybills(queue, QStringLiteral("13812345678"), barcodes);
    ASSERT_EQ(pages.size(), 2) << pages.join(QStringLiteral("\n----\n")).toStdString();
    EXPECT_NE(pages[0].contains(QStringLiteral("丝巾")), pages[1].contains(QStringLiteral("丝巾"))) << pages.join(u'\n').toStdString();
    EXPECT_NE(pages[0].contains(QStringLiteral("手套")), pages[1].contains(QStringLiteral("手套"))) << pages.join(u'\n').toStdString();
    EXPECT_NE(pages[0].contains(QStringLiteral("丝巾")), pages[0].contains(QStringLiteral("手套"))) << pages[0].toStdString();
    const std::unique_ptr<TDbConnection> db = OpenDatabase();
    for (const char *tid : {"S1", "S1_2"})
        EXPECT_TRUE(barcodes.contains(QStringLiteral("YT") + ParcelGroupOf(*db, QString::fromLatin1(tid))))
            << tid << ": " << QStringList(barcodes.values()).join(u' ').toStdString();
    EXPECT_EQ(ParcelPrintedMark(*db, QStringLiteral("S1")), "1");
    EXPECT_EQ(ParcelPrintedMark(*db, QStringLiteral("S1_2")), "1");
}
