// The commands the program adds to the main window itself (the print and waybill windows over the
// selection): run as their clicks by a staff member without the waybill-print right and with nothing
// ticked, each refuses with the system's text or its own message. The status panel's help commands open
// their windows: the forum's help window with its search, the contact page in the embedded browser.
#include "program_test.h"

#include "vendor_sim/login_methods.h"

#include <QDir>
#include <QFile>

namespace {

struct TProgramCommandCase {
    const char *name;
    int outcome;  // TCommandOutcome: 3 no right, 4 no selection
    const char *message;
};

const char *const NoRight = "您没有权限操作此功能，请联系店主开通权限！";
const char *const Held = "请先选中要操作的订单";
const TProgramCommandCase ProgramCommandCases[] = {
    {"miCreateOutSid", 4, Held},
    {"miCreateOutSidReverse", 4, Held},
    {"miCaiNiaoZto", 3, NoRight},
    {"miCaiNiaoBatchPrint", 3, NoRight},
    {"miTopWaybillCancel", 4, Held},
    {"miJopWaybillCancel", 4, Held},
    {"miPddWaybillCancel", 4, Held},
    {"miDouWaybillCancel", 4, Held},
    {"miKsWaybillCancel", 4, Held},
    {"miWlbOutSidInfo", 4, Held},
    {"miWlbCaiNiaoCancel", 4, Held},
    {"miAutoChuKu", 4, Held},
};

} // namespace

TEST_F(ProgramTest, TheProgramsOwnCommandsRefuseWithoutTheirRightOrATick)
{
    ASSERT_TRUE(Run().finished);
    FSim.WithState([](TSimState &state) {
        state.data.ForcePath(QStringLiteral("login.rights")).ForcePath(QString::fromLatin1(SimLogin::StaffUser)).Set("printLogistics", false);
    });
    RememberStaff(DataDir());
    QStringList arguments;
    for (const TProgramCommandCase &c : ProgramCommandCases)
        arguments << QStringLiteral("--run-command") << QString::fromLatin1(c.name);
    // The print command too: refused for want of a tick, or not usable at all on a machine without a printer.
    arguments << QStringLiteral("--run-command") << QStringLiteral("sbPrintOrders");
    const qsizetype before = Log().size();
    const TProgramRun run = Run(1500, arguments);
    ASSERT_TRUE(run.finished) << Log().mid(before).right(6000).toStdString();
    const QString log = Log().mid(before);
    for (const TProgramCommandCase &c : ProgramCommandCases)
        EXPECT_TRUE(log.contains(QStringLiteral("命令 %1：%2").arg(QString::fromLatin1(c.name)).arg(c.outcome))) << c.name;
    EXPECT_EQ(log.count(QString::fromUtf8(NoRight)), 2) << log.right(4000).toStdString();
    EXPECT_GE(log.count(QString::fromUtf8(Held)), 10);
    EXPECT_TRUE(log.contains(QStringLiteral("命令 sbPrintOrders：4")) || log.contains(QStringLiteral("命令 sbPrintOrders：2")))
        << log.right(4000).toStdString();
    if (log.contains(QStringLiteral("命令 sbPrintOrders：4"))) {
        EXPECT_TRUE(log.contains(QStringLiteral("请先勾选要打印的订单")));
    }
}

TEST_F(ProgramTest, TheStatusPanelOpensTheHelpWindowAndTheContactPage)
{
    ASSERT_TRUE(Run().finished);
    // The legacy server, which links the account to the forum, is a closed port of this machine here.
    FEnvironment.insert(QStringLiteral("VELMORA_LEGACYSERVERURLS"), QStringLiteral("http://127.0.0.1:9/"));
    const TProgramRun run = Drive(QStringLiteral(R"([
        {"do":"listed"},
        {"do":"command","name":"lblHelpCentre","async":true},
        {"do":"wait","widget":"edtSearch"},
        {"do":"type","widget":"edtSearch","text":"打印机 连接"},
        {"do":"screenshot","file":"%DIR%/help.png","widget":"edtSearch"},
        {"do":"close","widget":"edtSearch"},
        {"do":"command","name":"imgContactUs"},
        {"do":"wait","widget":"wbBrowser"},
        {"do":"screenshot","file":"%DIR%/contact.png","widget":"wbBrowser"},
        {"do":"close","widget":"wbBrowser"}
    ])"));
    ASSERT_TRUE(run.finished) << Log().right(6000).toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString() << Log().right(6000).toStdString();
    EXPECT_TRUE(run.standardOutput.contains(QStringLiteral("窗口已打开：问题中心"))) << run.standardOutput.toStdString();
    EXPECT_TRUE(run.standardOutput.contains(QStringLiteral("窗口已打开：联系我们"))) << run.standardOutput.toStdString();
    const QString log = Log();
    // The forum could not be linked: said once, and the window opened all the same.
    EXPECT_EQ(log.count(QStringLiteral("连通论坛登录失败，不影响查询问题。")), 1) << log.right(4000).toStdString();
    EXPECT_TRUE(QFile::exists(QDir(DataDir()).filePath(QStringLiteral("help.png"))));
    EXPECT_TRUE(QFile::exists(QDir(DataDir()).filePath(QStringLiteral("contact.png"))));
}
