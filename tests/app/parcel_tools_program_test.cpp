// The parcel tools in the real program: the seller merges two orders of one buyer on the to-print tab
// into one parcel, then splits an order of two lines into two parcels, each through its window's button, the
// way a seller does it once the list is there ("--drive").
#include "data/lines/order_api.h"
#include "data/trades/trade_api.h"
#include "data/trades/trade_views.h"
#include "platform/helpers/ini_file.h"
#include "program_test.h"

#include <QDir>

namespace {

void ParcelOrder(TDbConnection &db, const QString &tid, qint64 group, bool held, int lines)
{
    TTradeRecord row;
    row.Tid = row.SourceTid = tid;
    row.XuHao = group;
    row.XuanZhong = held;
    row.LockUid = held ? QStringLiteral("velmora") : QString();
    row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
    row.ShopKind = QStringLiteral("NoShop");
    row.SellerNick = QStringLiteral("线下店");
    row.BuyerNick = QStringLiteral("买家甲");
    row.Type = QStringLiteral("fixed");
    row.Payment = Currency::Parse("90");
    row.Created = TDateTime::Parse("2026-12-01 10:00:00");
    const TPrivacyValues r = TPrivacyValues::Create(QStringLiteral("张三"), "13812345678", "", QStringLiteral("浙江省杭州市文三路1号"));
    TTradeApi(&db).Insert(row, r, r, r);
    for (int i = 1; i <= lines; ++i) {
        TOrderLineRecord line;
        line.Tid = tid;
        line.Oid = tid + QStringLiteral("-%1").arg(i);
        line.XuHao = group;
        line.Status = row.Status;
        line.Title = QStringLiteral("连衣裙");
        line.Num = 1;
        TOrderApi(&db).Insert(line);
    }
}

QString ParcelGroupOf(TDbConnection &db, const QString &tid)
{
    TAqApi q(db);
    q.SetSql(QStringLiteral("SELECT top_xuhao FROM top_trade WHERE top_tid = :tid")).Bind(":tid", tid).Open();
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
        ParcelOrder(*db, QStringLiteral("M1"), 1, false, 1);
        ParcelOrder(*db, QStringLiteral("M2"), 2, false, 1);
        // Waiting for audit: not on the to-print tab for now.
        ParcelOrder(*db, QStringLiteral("S1"), 3, false, 2);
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

    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        // The merged parcel printed, the order of two lines audited: it alone is on the tab.
        TAqApi(*db).SetSql(QStringLiteral("UPDATE top_trade SET top_print_logistics_status = 1 WHERE top_tid <> 'S1'")).ExecSql();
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
}
