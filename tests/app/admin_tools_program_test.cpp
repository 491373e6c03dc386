// The main account's tools in the running program ("--drive"): the settings centre's "员工权限" lists the
// seeded staff account, the seller adds a staff account in the staff editor, ticks every right of a row
// with a repeat-print password and submits; the tool centre's "SQL 语句执行" lists the shops of a query
// typed over two lines and refuses a script that would attach another database file.
#include "program_test.h"

#include <QFile>

namespace {

class AdminToolsProgramTest : public ProgramTest {};

TEST_F(AdminToolsProgramTest, ASellerManagesStaffRightsAndQueriesTheDatabase)
{
    ASSERT_TRUE(Run().finished);
    const QString attached = DataDir() + QStringLiteral("/attached.db");
    const TProgramRun run = Drive(QStringLiteral(R"steps([
        {"do":"listed"},
        {"do":"command","name":"sbSetup","async":true},
        {"do":"wait","widget":"Right_pgc"},
        {"do":"item","widget":"UserTree","text":"员工权限","async":true},
        {"do":"wait","widget":"UserShow_grid","contains":"velmora:staff"},
        {"do":"click","widget":"Add_btn","async":true},
        {"do":"wait","widget":"TopZiUid_edt"},
        {"do":"type","widget":"TopZiUid_edt","text":"packer"},
        {"do":"type","widget":"TopPwd_edt","text":"Pk#2026ab"},
        {"do":"type","widget":"TopMobile_edt","text":"13700001111"},
        {"do":"type","widget":"TopUserMemo_mmo","text":"打包"},
        {"do":"screenshot","file":"%DIR%/staff-editor.png","widget":"TopZiUid_edt"},
        {"do":"click","widget":"btnSave"},
        {"do":"wait","widget":"UserShow_grid","contains":"velmora:packer"},
        {"do":"action","widget":"UserShowPm","text":"全选权限(&A)"},
        {"do":"answer","match":"输入重复打印密码","text":"rp-7"},
        {"do":"action","widget":"UserShowPm","text":"设置此用户重复打印密码(&T)"},
        {"do":"click","widget":"Submit_btn"},
        {"do":"report","file":"%DIR%/staff.json","columns":[],"widgets":["UserShow_grid"]},
        {"do":"screenshot","file":"%DIR%/staff.png","widget":"UserShow_grid"},
        {"do":"close","widget":"UserShow_grid"},
        {"do":"close","widget":"Right_pgc"},
        {"do":"command","name":"tbExecuteSql","async":true},
        {"do":"wait","widget":"Memo1"},
        {"do":"type","widget":"Memo1","text":"select count(*) as shops\nfrom top_shop"},
        {"do":"click","widget":"Button2"},
        {"do":"report","file":"%DIR%/rows.json","columns":[],"widgets":["DBGridEh1"]},
        {"do":"screenshot","file":"%DIR%/sql.png","widget":"Memo1"},
        {"do":"type","widget":"Memo1","text":"ATTACH DATABASE '%ATTACHED%' AS other"},
        {"do":"click","widget":"Button1"},
        {"do":"close","widget":"Memo1"}
    ])steps").replace(QStringLiteral("%ATTACHED%"), attached));
    ASSERT_TRUE(run.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString() << Log().right(6000).toStdString();
    const QString log = Log();

    // The grid: the seeded staff account first with its repeat-print password masked, the new account
    // after it with its memo in the last column.
    const QStringList staff = ReportedItems(QStringLiteral("staff"), QStringLiteral("UserShow_grid"));
    ASSERT_EQ(staff.size(), 2) << staff.join(u'\n').toStdString();
    EXPECT_TRUE(staff[0].startsWith(QStringLiteral("velmora:staff | "))) << staff[0].toStdString();
    EXPECT_TRUE(staff[0].contains(QStringLiteral("******"))) << staff[0].toStdString();
    EXPECT_FALSE(staff[0].contains(QStringLiteral("rp-7")));
    EXPECT_TRUE(staff[1].startsWith(QStringLiteral("velmora:packer | "))) << staff[1].toStdString();
    EXPECT_TRUE(staff[1].endsWith(QStringLiteral(" | 打包"))) << staff[1].toStdString();
    // Only the driver's own step line holds the repeat-print password; no line holds the staff password.
    EXPECT_EQ(log.count(QStringLiteral("rp-7")), 1);
    EXPECT_FALSE(log.contains(QStringLiteral("Pk#2026ab")));

    // What the server was sent: both rows, the first with all 28 rights and its repeat-print password.
    const QList<TSimRequest> sets = FSim.RequestsFor(QStringLiteral("UserRightsSet"));
    ASSERT_EQ(sets.size(), 2);
    EXPECT_EQ(sets[0].Param("userName"), QStringLiteral("velmora:staff"));
    EXPECT_EQ(sets[0].Param("reprintKey"), QStringLiteral("rp-7"));
    int ticked = 0;
    for (int i = 0; i < sets[0].params.Count(); ++i)
        ticked += sets[0].params[i].IsBool() && sets[0].params[i].AsBool();
    EXPECT_EQ(ticked, 28);
    EXPECT_EQ(FSim.RequestsFor(QStringLiteral("UserSubAdd")).last().Param("subName"), QStringLiteral("packer"));

    // The console: the query's rows, then the refusal with nothing attached.
    const QStringList rows = ReportedItems(QStringLiteral("rows"), QStringLiteral("DBGridEh1"));
    EXPECT_EQ(rows, QStringList{QStringLiteral("0")});
    EXPECT_TRUE(log.contains(QStringLiteral("查询成功"))) << log.right(3000).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("脚本中含有禁止的关键词，请修改脚本重新执行")));
    EXPECT_FALSE(QFile::exists(attached));
}

} // namespace
