// The office tools in the running program ("--drive"): the seller types an offline order, backs the
// database up from the settings centre's "数据库备份" page (a whole copy of the database in use, made while
// the program runs, listed under "已备份的数据库"), then opens "客户CRM中心" from the tool centre, brings the
// orders in as customers and filters and searches the list.
#include "program_test.h"

#include "data/connection/db_connection.h"
#include "data/query/aq_api.h"
#include "data/schema/sql_api.h"

#include <QDir>
#include <QFile>

namespace {

class OfficeToolsProgramTest : public ProgramTest {};

TEST_F(OfficeToolsProgramTest, ASellerBacksUpTheDatabaseAndFiltersTheCustomerList)
{
    ASSERT_TRUE(Run().finished);
    {
        const std::unique_ptr<TDbConnection> db = OpenDatabase();
        SeedOfflineWaybillShop(*db);
    }
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"listed"},%1,
        {"do":"click","widget":"SaveExit_btn"},
        {"do":"command","name":"sbSetup","async":true},
        {"do":"wait","widget":"Right_pgc"},
        {"do":"item","widget":"DataTree","text":"数据库备份"},
        {"do":"wait","widget":"UsingDb_tv","contains":"Velmora"},
        {"do":"item","widget":"UsingDb_tv","text":"Velmora"},
        {"do":"answer","match":"是否确定备份此数据库","text":"是"},
        {"do":"click","widget":"BackupDb_btn"},
        {"do":"wait","widget":"BakDb_tv","contains":"Velmora("},
        {"do":"report","file":"%DIR%/backups.json","columns":[],"widgets":["BakDb_tv"]},
        {"do":"screenshot","file":"%DIR%/backup.png","widget":"BakDb_tv"},
        {"do":"close","widget":"Right_pgc"},
        {"do":"command","name":"tbCrmTrade","async":true},
        {"do":"wait","widget":"CrmTradeShowDbg"},
        {"do":"click","widget":"Import_btn"},
        {"do":"wait","widget":"CrmTradeShowDbg","contains":"老顾客"},
        {"do":"choose","widget":"TradeCountOp_cbb","text":">="},
        {"do":"type","widget":"TradeCount_edt","text":"1"},
        {"do":"click","widget":"Filter_btn"},
        {"do":"report","file":"%DIR%/customers.json","columns":[],"widgets":["CrmTradeShowDbg"]},
        {"do":"choose","widget":"TradeCountOp_cbb","text":">"},
        {"do":"click","widget":"Filter_btn"},
        {"do":"report","file":"%DIR%/none.json","columns":[],"widgets":["CrmTradeShowDbg"]},
        {"do":"type","widget":"Keyword_edt","text":"老顾"},
        {"do":"click","widget":"Search_btn"},
        {"do":"wait","widget":"CrmTradeShowDbg","contains":"老顾客"},
        {"do":"screenshot","file":"%DIR%/customers.png","widget":"CrmTradeShowDbg"},
        {"do":"close","widget":"CrmTradeShowDbg"}
    ])")
                                      .arg(OfflineOrderSteps(QStringLiteral("88"), QString())));
    ASSERT_TRUE(run.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString() << Log().right(6000).toStdString();
    EXPECT_TRUE(run.standardOutput.contains(QStringLiteral("窗口已打开：客户CRM中心"))) << run.standardOutput.toStdString();

    // One listed copy: a whole database holding the order typed before it.
    const QStringList backups = ReportedItems(QStringLiteral("backups"), QStringLiteral("BakDb_tv"));
    ASSERT_EQ(backups.size(), 2) << backups.join(u'\n').toStdString();
    EXPECT_EQ(backups.first(), QStringLiteral("已备份的数据库"));
    const QString copy = QDir(DataDir()).filePath(QStringLiteral("Data/") + backups.last() + QStringLiteral(".bak"));
    ASSERT_TRUE(QFile::exists(copy)) << copy.toStdString();
    TDbConnectionSettings settings;
    settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
    settings.SqliteFile = copy;
    TDbConnection db;
    db.Open(settings);
    TAqApi q(db);
    q.SetSql(QStringLiteral("SELECT top_buyer_nick FROM top_trade WHERE top_trade_from = 'AdminAdd'")).Open();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.FieldByName(QStringLiteral("top_buyer_nick")).AsString(), QStringLiteral("老顾客"));
    db.Close();

    // The customer: one purchase of 88, the receiver masked as the order grids show it.
    const QStringList customers = ReportedItems(QStringLiteral("customers"), QStringLiteral("CrmTradeShowDbg"));
    ASSERT_EQ(customers.size(), 1) << customers.join(u'\n').toStdString();
    EXPECT_TRUE(customers.first().startsWith(QStringLiteral("1 | 线下店 | 老顾客 | 1 | 88"))) << customers.first().toStdString();
    EXPECT_FALSE(customers.first().contains(QStringLiteral("13912345678"))) << customers.first().toStdString();
    EXPECT_TRUE(ReportedItems(QStringLiteral("none"), QStringLiteral("CrmTradeShowDbg")).isEmpty());
}

}  // namespace
