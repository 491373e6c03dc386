// The main window's signal handlers through its controller, as a table: each signal with its payload and
// what the window shows or does afterwards (the status line, the sync button, the browser, the prompts,
// the commands the signal clicks).
#include "support/wait_until.h"
#include "workspace_test_support.h"

#include "data/schema/database_setup.h"
#include "orders/workspace/main/login_sequence.h"
#include "platform/helpers/ini_api.h"

#include "runtime/workers.h"
#include "server/vlm_helper.h"
#include "ui/application_errors.h"

#include <QFile>
#include <QThread>

namespace {

// One row of the table. The test builds the window, runs before, raises signal once with the
// converted payload and hands check the status line read right after that. A row that leaves
// before as nullptr starts from a freshly made window.
struct THandlerCase {
    const char *name;
    const char *signal;
    const char *payload;  // JSON; a plain text when it does not parse as an object
    // Runs after the window exists, so it may raise signals through t.controller. It may also flip
    // fixture flags such as active and browserWorks, because the host hooks read those when called
    // and not when the window is made.
    std::function<void(MainControllerTest &t)> before;
    // The line passed in is the one read after the row's signal. Checks that raise a signal again
    // look at the recorded prompts afterwards and not at this line.
    std::function<void(MainControllerTest &t, const TStatusLine &line)> check;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name for a failing
// parameter; without it the raw bytes of the struct would be printed.
void PrintTo(const THandlerCase &c, std::ostream *os) { *os << c.name; }

// Turns a row's text into what the handler receives, in one of three forms: "" gives a default
// TJson, {"mode":"force"} gives the parsed object, and "T1=Inside" gives a JSON string. A text
// that starts with a brace but does not parse is passed on as a string too.
TJson Payload(const char *text)
{
    const QByteArray bytes(text);
    if (bytes.isEmpty())
        return TJson();
    TJson parsed;
    if (bytes.startsWith('{') && parsed.TryParse(bytes))
        return parsed;
    return TJson(QString::fromUtf8(bytes));
}

// The lambdas capture nothing: the table is built during static initialisation, before any fixture
// exists, so a row reaches its window only through t. The name of a new row must be unique and
// made of letters and digits, since it becomes part of the test's name.
const THandlerCase HandlerCases[] = {
    {"StartupRun", "System.Database.Startup.Run", "", nullptr,
     [](MainControllerTest &, const TStatusLine &line) {
         EXPECT_EQ(line.Html, QStringLiteral("正在准备数据库数据，请稍候……"));
         EXPECT_TRUE(line.PollVisible);
         EXPECT_TRUE(line.PollFlashing);
         EXPECT_EQ(line.PollHint, QStringLiteral("正在准备数据库数据，请稍候……"));
     }},
    {"StartupRan", "System.Database.Startup.Ran", "",
     [](MainControllerTest &t) { t.controller->Signals().Dispatch("System.Database.Startup.Run"); },
     [](MainControllerTest &, const TStatusLine &line) {
         // The row raised Startup.Run beforehand, so the empty text and the hidden, still icon
         // show that Ran takes back what Run had set, not merely that a new window starts out
         // empty.
         EXPECT_EQ(line.Html, QString());
         EXPECT_FALSE(line.PollVisible);
         EXPECT_FALSE(line.PollFlashing);
     }},
    {"OrdersDownloading", "Orders.Downloading", "", nullptr,
     [](MainControllerTest &, const TStatusLine &line) {
         EXPECT_EQ(line.Html, QStringLiteral("<font color=\"green\">正在下载订单……</font>"));
         EXPECT_TRUE(line.ProgressVisible);
         EXPECT_EQ(line.Progress, 0);
     }},
    {"OrdersDownloaded", "Orders.Downloaded", "",
     [](MainControllerTest &t) { t.controller->Signals().Dispatch("Orders.Downloading"); },
     [](MainControllerTest &, const TStatusLine &line) {
         EXPECT_EQ(line.Html, QString());
         EXPECT_FALSE(line.ProgressVisible);
     }},
    {"SystemStatusError", "System.Status", R"({"text":"打印失败","progress":40,"icon":1,"flash":false})", nullptr,
     [](MainControllerTest &, const TStatusLine &line) {
         EXPECT_EQ(line.Html, QStringLiteral("<font color=\"red\"><b>打印失败</b></font>"));
         EXPECT_TRUE(line.ProgressVisible);
         // The payload's 40 arrives at the bar unscaled. The next row sends no progress at all and
         // expects the bar to stay hidden.
         EXPECT_EQ(line.Progress, 40);
     }},
    {"SystemStatusPushService", "System.Status", R"({"text":"同步中","icon":3,"flash":true})", nullptr,
     [](MainControllerTest &, const TStatusLine &line) {
         // With icon 3 the text stays plain and the flashing goes to the poll button; icons 1 and
         // 4 in the neighbouring rows wrap the text in red and bold.
         EXPECT_EQ(line.Html, QStringLiteral("同步中"));
         EXPECT_FALSE(line.ProgressVisible);
         EXPECT_TRUE(line.PollVisible);
         EXPECT_TRUE(line.PollFlashing);
     }},
    {"SystemStatusWaybillError", "System.Status", R"({"text":"快递单打印失败","icon":4,"flash":true})", nullptr,
     [](MainControllerTest &, const TStatusLine &line) {
         EXPECT_EQ(line.Html, QStringLiteral("<font color=\"red\"><b>快递单打印失败</b></font>"));
         // With icon 4 the flash goes to the waybill log instead of the poll button. Its hint is a
         // fixed text, not the text of the payload.
         EXPECT_TRUE(line.WaybillLogSelected);
         EXPECT_TRUE(line.WaybillLogFlashing);
         EXPECT_EQ(line.WaybillLogFlashHint, QStringLiteral("快捷打印出错"));
     }},
    {"PollStartOther", "Order.Poll.Start", "PC-2 (192.168.1.9)", nullptr,
     [](MainControllerTest &, const TStatusLine &line) {
         EXPECT_TRUE(line.PollPressed);
         EXPECT_FALSE(line.PollHovered);
         // The hint is the payload followed by a fixed ending, so whatever text the signal carries
         // is shown to the user as the name of the PC that synchronises.
         EXPECT_EQ(line.PollHint, QStringLiteral("PC-2 (192.168.1.9)负责同步中"));
     }},
    {"PollStop", "Order.Poll.Stop", "", [](MainControllerTest &t) { t.controller->Signals().Dispatch("Order.Poll.Start", TJson("PC-2")); },
     [](MainControllerTest &, const TStatusLine &line) {
         EXPECT_FALSE(line.PollPressed);
         EXPECT_EQ(line.PollHint, QStringLiteral("当前未同步"));
     }},
    {"GuoGuoNotice", "CaiNiaoGuoGuo.Ad.Notice",
     R"({"title":"菜鸟裹裹","benefit":"寄件立减3元","description":"活动说明","url":"https://guoguo.example/x"})", nullptr,
     [](MainControllerTest &, const TStatusLine &line) {
         // The benefit becomes the link's text, the url its target and the description the label's
         // hint. The title shows up in neither of the two.
         EXPECT_EQ(line.Html, QStringLiteral("<a href=\"https://guoguo.example/x\"><font color=\"green\">寄件立减3元</font></a>"));
         EXPECT_EQ(line.LabelHint, QStringLiteral("活动说明"));
     }},
    // A status text stands over the notice until it is cleared.
    {"GuoGuoNoticeUnderAStatus", "Orders.Downloaded", "",
     [](MainControllerTest &t) {
         t.controller->Signals().Dispatch("CaiNiaoGuoGuo.Ad.Notice", Payload(R"({"benefit":"寄件立减3元"})"));
         t.controller->Signals().Dispatch("Orders.Downloading");
         // Checked already in the preparation: without it the row would also pass if the download
         // text had never covered the notice.
         EXPECT_EQ(t.controller->Status().Line().Html, QStringLiteral("<font color=\"green\">正在下载订单……</font>"));
     },
     [](MainControllerTest &, const TStatusLine &line) {
         // This notice came without a url, so the green text stands alone, with no link around it.
         EXPECT_EQ(line.Html, QStringLiteral("<font color=\"green\">寄件立减3元</font>"));
     }},
    {"BlocksStart", "Order.Logistics.Blocks.Start", "",
     [](MainControllerTest &t) { t.controller->Signals().Dispatch("Order.Logistics.Blocks.Found", TJson(QStringLiteral("T0=Inside"))); },
     [](MainControllerTest &t, const TStatusLine &line) {
         EXPECT_EQ(line.Html, QStringLiteral("正在后台进行快递超区检查……"));
         EXPECT_FALSE(line.ProgressVisible);
         EXPECT_EQ(t.controller->BlockChecked(), 0) << "the count starts again";
     }},
    // A state that is neither "Maybe" nor "Out" only counts: nothing is stored, no hint.
    {"BlocksFoundOtherState", "Order.Logistics.Blocks.Found", "T1=Inside",
     [](MainControllerTest &t) { t.controller->Signals().Dispatch("Order.Logistics.Blocks.Start"); },
     [](MainControllerTest &t, const TStatusLine &line) {
         // The number enters the text only once something is counted: after Start alone the text
         // has no brackets, and one Found turns it into "(已完成:1)".
         EXPECT_EQ(line.Html, QStringLiteral("正在后台进行快递超区检查(已完成:1)……"));
         EXPECT_EQ(t.controller->BlockChecked(), 1);
     }},
    {"BlocksStopWithAnError", "Order.Logistics.Blocks.Stop", "服务超时",
     [](MainControllerTest &t) { t.controller->Signals().Dispatch("Order.Logistics.Blocks.Start"); },
     [](MainControllerTest &, const TStatusLine &line) {
         // The payload decides how the check ended: a text is shown as the reason of a failure,
         // while the empty payload in the next row clears the line and lets the notice through
         // again.
         EXPECT_EQ(line.Html, QStringLiteral("<font color=\"red\">快递超区检查失败:服务超时</font>"));
         EXPECT_FALSE(line.ProgressVisible);
     }},
    {"BlocksStopShowsTheNoticeAgain", "Order.Logistics.Blocks.Stop", "",
     [](MainControllerTest &t) {
         t.controller->Signals().Dispatch("CaiNiaoGuoGuo.Ad.Notice", Payload(R"({"benefit":"寄件立减3元"})"));
         t.controller->Signals().Dispatch("Order.Logistics.Blocks.Start");
     },
     [](MainControllerTest &, const TStatusLine &line) { EXPECT_EQ(line.Html, QStringLiteral("<font color=\"green\">寄件立减3元</font>")); }},
    {"VersionNeedUpdate", "System.Version.NeedUpdate", "", [](MainControllerTest &t) { EXPECT_FALSE(t.controller->UpdateWaiting()); },
     [](MainControllerTest &t, const TStatusLine &) { EXPECT_TRUE(t.controller->UpdateWaiting()); }},
    {"OpenUrlInTheBrowser", "System.OpenUrl", "https://www.velmora.net/help", nullptr,
     [](MainControllerTest &t, const TStatusLine &) {
         EXPECT_EQ(t.opened, QStringList{"https://www.velmora.net/help"});
         EXPECT_TRUE(t.prompts.informs.isEmpty());
     }},
    // Nothing but web pages is opened.
    {"OpenUrlRefusesOtherSchemes", "System.OpenUrl", "file:///etc/passwd", nullptr,
     [](MainControllerTest &t, const TStatusLine &) {
         EXPECT_TRUE(t.opened.isEmpty());
         // A refused address is not offered on the clipboard either; that way out is kept for a
         // web page the browser could not open.
         EXPECT_TRUE(t.prompts.clipboard.isEmpty());
     }},
    {"OpenUrlRefusesAProgram", "System.OpenUrl", "javascript:alert(1)", nullptr,
     [](MainControllerTest &t, const TStatusLine &) { EXPECT_TRUE(t.opened.isEmpty()); }},
    {"OpenUrlFallsBackToTheClipboard", "System.OpenUrl", "https://oauth.example/authorize?x=1",
     [](MainControllerTest &t) { t.browserWorks = false; },
     [](MainControllerTest &t, const TStatusLine &) {
         // With browserWorks off the host's OpenUrl returns false and records nothing. That result
         // makes the controller copy the address and tell the user to paste it.
         EXPECT_EQ(t.prompts.clipboard, QStringLiteral("https://oauth.example/authorize?x=1"));
         EXPECT_EQ(t.prompts.informs, QStringList{"复制授权链接成功，请粘贴到浏览器地址栏里进行访问。"});
     }},
    {"OrdersChangedManual", "Orders.Changed", R"({"mode":"manual","clearSelection":false,"clearFilters":false})", nullptr,
     [](MainControllerTest &t, const TStatusLine &line) {
         // In manual mode the list is not queried: the mode stays pending, the show handler is not
         // called, and the user gets the hint to refresh by hand through the host's
         // ShowManualRefreshHint hook.
         EXPECT_EQ(t.controller->Refresh().Mode(), TRequeryMode::rmManual);
         EXPECT_EQ(t.shows, 0);
         EXPECT_EQ(line.Html, QStringLiteral("点击刷新"));
     }},
    {"OrdersChangedPlain", "Orders.Changed", "", nullptr,
     [](MainControllerTest &t, const TStatusLine &) {
         // An empty payload refreshes at once: the print tab's handler is called one time with all
         // actions, and no mode is left pending afterwards.
         EXPECT_EQ(t.shows, 1);
         EXPECT_EQ(t.shownActions, AllTradeRefreshActions);
         EXPECT_EQ(t.controller->Refresh().Mode(), TRequeryMode::rmNone);
     }},
    {"OrdersChangedForceBehindADialog", "Orders.Changed", R"({"mode":"force"})", [](MainControllerTest &t) { t.active = false; },
     [](MainControllerTest &t, const TStatusLine &) {
         // While the window is not active even a forced change is only remembered. Setting the
         // flag does nothing by itself; MainActivated has to be called for the held refresh to
         // run.
         EXPECT_EQ(t.shows, 0);
         t.active = true;
         t.controller->MainActivated();
         EXPECT_EQ(t.shows, 1);
     }},
    // The toolbar's signal clicks its button: the right is asked first.
    {"DownloadOrdersWithoutTheRight", "System.DownloadOrders", "",
     [](MainControllerTest &) { TGlobalApi::SetRight(TRight::tradeXiazai, false); },
     [](MainControllerTest &t, const TStatusLine &) {
         EXPECT_EQ(t.prompts.informs, QStringList{"您没有权限操作此功能，请联系店主开通权限！"});
     }},
    {"LoginOkRunsThePartsHandlers", "System.Login.Ok", "", nullptr,
     [](MainControllerTest &t, const TStatusLine &) { EXPECT_EQ(t.loginOk, 1); }},
    {"TimeMismatchAsksOnce", "System.Time.Mismatch", "",
     [](MainControllerTest &t) { t.settings->SetByPath("System.SyncTime", TJson(false)); },
     [](MainControllerTest &t, const TStatusLine &line) {
         // Only the beginning and the end of the text are compared; what stands between the
         // brackets is left open.
         EXPECT_TRUE(line.Html.startsWith(QStringLiteral("<font color=\"red\"><b>[错误]系统时间与当前服务器端时间误差过太(")))
             << line.Html.toStdString();
         EXPECT_TRUE(line.Html.endsWith(QStringLiteral(")，请尽快手动调整时间以避免应用出错.</b></font>")));
         EXPECT_FALSE(line.ProgressVisible);
         // The question comes up because the row set System.SyncTime to false. The next row leaves
         // that setting alone and gets an error message in place of a question.
         EXPECT_EQ(t.prompts.asks, QStringList{"当前系统时间与服务器端时间误差过大，是否立即调整？"});
         // After No, a later difference only shows the red text.
         t.controller->Signals().Dispatch("System.Time.Mismatch");
         EXPECT_EQ(t.prompts.asks.size(), 1);
         EXPECT_TRUE(t.prompts.errors.isEmpty());
         EXPECT_FALSE(t.controller->UseWebTime());
     }},
    // The clock is never set by the program: the user is told to set it, once.
    {"TimeMismatchWithSyncTime", "System.Time.Mismatch", "", nullptr,
     [](MainControllerTest &t, const TStatusLine &) {
         EXPECT_TRUE(t.prompts.asks.isEmpty());
         EXPECT_EQ(t.prompts.errors, QStringList{"无法自动调整系统时间，请手动调整系统时间。"});
         t.controller->Signals().Dispatch("System.Time.Mismatch");
         EXPECT_EQ(t.prompts.errors.size(), 1);
     }},
};

// Adds the table's parameter and a host wired to the fixture's counters. The other tests use
// MainControllerTest directly and build their own host where they need one.
class MainHandlerTest : public MainControllerTest, public testing::WithParamInterface<THandlerCase> {
protected:
    // Builds the window with hooks that record into the fixture: opened, shows, shownActions and
    // loginOk. Call it before a row's preparation, which already relies on t.controller.
    TMainController &MakeWindow()
    {
        TMainWindowHost host;
        host.IsActive = [this] { return active; };
        host.OpenUrl = [this](const QString &url) {
            if (browserWorks)
                opened << url;
            return browserWorks;
        };
        // The controller does not exist yet when this hook is written; it is looked up through the
        // fixture when the hook runs, after Make has returned.
        host.ShowManualRefreshHint = [this] { controller->MarkStatus(TTradeRefresh::ManualHint); };
        TMainController &c = Make(host);
        // Stands in for the print tab's own refresh, so a row can tell from shows and shownActions
        // whether a query was asked for and with which actions.
        c.Tabs().SetShowHandler(TMainTabs::PrintIndex, [this](TTradeRefreshActions actions) {
            ++shows;
            shownActions = actions;
        });
        c.OnLoginOk([this] { ++loginOk; });
        return c;
    }
};

TEST_P(MainHandlerTest, TheSignalHasItsEffect)
{
    const THandlerCase &c = GetParam();
    TMainController &main = MakeWindow();
    // Offline: the modules request of "System.Login.Ok" fails and changes nothing.
    if (c.before)
        c.before(*this);
    // An assertion that ends the test: with a misspelt or unregistered signal, check would
    // otherwise judge a window that nothing had touched.
    ASSERT_TRUE(main.Signals().Has(QString::fromUtf8(c.signal))) << c.signal;
    // Dispatch calls the handler directly, so the effects can be checked on the next line without
    // waiting, unlike Workers().Signal in the tests below.
    ASSERT_TRUE(main.Signals().Dispatch(QString::fromUtf8(c.signal), Payload(c.payload)));
    c.check(*this, main.Status().Line());
}

// Names each instance after its row, so one can be run alone, for example
// Handlers/MainHandlerTest.TheSignalHasItsEffect/PollStop.
INSTANTIATE_TEST_SUITE_P(Handlers, MainHandlerTest, testing::ValuesIn(HandlerCases),
                         [](const testing::TestParamInfo<THandlerCase> &i) { return std::string(i.param.name); });

// The signals the window waits for: its own, and the toolbar's that have a button.
TEST_F(MainControllerTest, EverySignalWithASenderHasItsHandler)
{
    TMainController &main = Make();
    for (const char *signal : {"System.Database.Startup.Run", "System.Database.Startup.Ran", "System.OpenUrl",
                               "System.Time.Mismatch", "Orders.Downloading", "Orders.Downloaded", "Orders.Changed",
                               "System.Status", "System.Login.Ok", "Order.Poll.Start", "Order.Poll.Stop",
                               "CaiNiaoGuoGuo.Ad.Notice", "System.DownloadOrders", "Order.Logistics.Blocks.Start",
                               "Order.Logistics.Blocks.Found", "Order.Logistics.Blocks.Stop", "System.Version.NeedUpdate"})
        EXPECT_TRUE(main.Signals().Has(QString::fromUtf8(signal))) << signal;
    // One handler per signal: a second is refused.
    EXPECT_FALSE(main.Signals().Add("System.Status", [](const TJson &) {}));
}

// Raised on any thread, every handler runs on the user-interface thread, in the order raised.
TEST_F(MainControllerTest, HandlersRunOnTheUserInterfaceThreadInOrder)
{
    TMainController &main = Make();
    QStringList seen;
    // Each handler combines its own result with the earlier ones, so a single call on a wrong
    // thread keeps this false to the end.
    bool onGuiThread = true;
    main.Signals().Add("Test.First", [&](const TJson &) {
        seen << "first";
        onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
    });
    main.Signals().Add("Test.Second", [&](const TJson &params) {
        seen << params.StringValue();
        onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
    });
    // Both signals are raised from inside a worker's job, off the user-interface thread. The list
    // is filled without a lock, which holds only as long as both handlers run on one thread.
    Workers().Post([](TJob &) {
        Workers().Signal("Test.First");
        Workers().Signal("Test.Second", TJson("second"));
    });
    ASSERT_TRUE(WaitUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (QStringList{"first", "second"}));
    EXPECT_TRUE(onGuiThread);
}

// An error in a handler is the application's: logged and shown, and the next signal is handled.
TEST_F(MainControllerTest, AHandlersErrorDoesNotStopTheOthers)
{
    TMainController &main = Make();
    // The count is kept for the whole process and may already include errors from earlier tests,
    // so the test compares with this value plus one and not with 1.
    const int before = TApplicationErrors::Count();
    int after = 0;
    main.Signals().Add("Test.Broken", [](const TJson &) { throw std::runtime_error("处理失败"); });
    main.Signals().Add("Test.After", [&](const TJson &) { ++after; });
    Workers().Signal("Test.Broken");
    Workers().Signal("Test.After");
    // Waiting for the second signal is enough: signals are handled in the order raised, so the
    // broken handler has already run once after reaches 1.
    ASSERT_TRUE(WaitUntil([&] { return after == 1; }));
    EXPECT_EQ(TApplicationErrors::Count(), before + 1);
}

} // namespace

// The first start of a data folder saves the settings, raises "System.FirstRun" and opens the video
// tutorial; a folder that had its settings file does none of it.
TEST_F(MainControllerTest, TheFirstStartSavesTheSettingsAndOpensTheTutorial)
{
    TMainWindowHost host;
    host.OpenUrl = [this](const QString &url) {
        opened << url;
        return true;
    };
    TMainController &main = Make(host);
    int firstRuns = 0;
    main.Signals().Add("System.FirstRun", [&](const TJson &) { ++firstRuns; });
    ASSERT_TRUE(main.Sequence().FirstRun());
    ASSERT_TRUE(WaitUntil([&] { return firstRuns == 1 && opened.size() == 1; }));
    EXPECT_EQ(opened, QStringList{"https://www.velmora.net/videos/vlm/video.html"});
    const QString path = dir.filePath(QStringLiteral("config.settings"));
    // The save is waited for separately, because the second start below tells from this very file
    // that it is not the first one.
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(path); }));

    // The next start finds the file.
    controller.reset();
    // The fixture keeps this list across both windows; once emptied, it speaks for the second
    // start alone.
    opened.clear();
    TMainController &again = Make(host);
    EXPECT_FALSE(again.Sequence().FirstRun());
    EXPECT_TRUE(opened.isEmpty());
}

// A settings file that does not parse is told before the sign-in, kept beside under a name of its own and
// never written over; the folder had its settings, so this is no first start.
TEST_F(MainControllerTest, ADamagedSettingsFileIsToldKeptBesideAndNotWrittenOver)
{
    const QString path = dir.filePath(QStringLiteral("config.settings"));
    // Cut off after the key "Push", with no value and no closing braces, so it cannot parse, yet
    // it still holds gateway settings worth keeping.
    const QByteArray damaged = "{\"Gateway\":{\"Domain\":\"gw.example\",\"Scheme\":\"https\"},\"Trade\":{\"Push\"";
    {
        // The inner block closes the file, and so flushes it, before Load reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    EXPECT_FALSE(settings->Load());
    EXPECT_FALSE(settings->LoadFault().isEmpty());
    const QString kept = settings->DamagedCopy();
    ASSERT_EQ(kept, path + QStringLiteral(".damaged"));
    TMainWindowHost host;
    host.OpenUrl = [this](const QString &url) {
        opened << url;
        return true;
    };
    TMainController &main = Make(host);
    // The sequence stops at its database step here: what it told before is what counts.
    main.Sequence().Hooks().EnsureDatabase = [] { return false; };
    // EnsureDatabase returning false ends the sequence with exit code 1, so the run needs neither
    // a database nor a sign-in.
    EXPECT_EQ(main.Sequence().Run().ExitCode, 1);
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].contains(QStringLiteral("已损坏"))) << prompts.errors[0].toStdString();
    EXPECT_TRUE(prompts.errors[0].contains(kept)) << prompts.errors[0].toStdString();
    EXPECT_FALSE(main.Sequence().FirstRun()) << "the folder had its settings";

    // What the damaged file held stays as it was, whatever the program saves from now on.
    settings->SetByPath(QStringLiteral("Positions.Left"), TJson(qint64(100)));
    EXPECT_TRUE(settings->SaveNow());
    QFile copy(kept);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), damaged);
    // A second object on the same path reads what is on the disk, so the 100 proves the save and
    // not just the value held in memory.
    TLocalSettings reread(path);
    EXPECT_TRUE(reread.Load());
    EXPECT_EQ(reread.IntByPath(QStringLiteral("Positions.Left")), 100);

    // Damaged again: the first copy is not written over either.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not json");
    }
    EXPECT_FALSE(reread.Load());
    EXPECT_NE(reread.DamagedCopy(), kept);
    // The first copy has the plain ".damaged" name, so the second gets a dash and a further
    // ending; what follows the dash is not checked.
    EXPECT_TRUE(reread.DamagedCopy().startsWith(kept + u'-')) << reread.DamagedCopy().toStdString();
    // The file is still open and the earlier readAll left it at its end; without going back to the
    // start the second read would return nothing.
    copy.seek(0);
    EXPECT_EQ(copy.readAll(), damaged);
}

// A database section that names no server is no first run: the PC is told, the connection dialog opens,
// and without a database named there the program ends instead of making a new empty one.
TEST_F(MainControllerTest, ADamagedDatabaseSectionOpensTheConnectionDialogInsteadOfANewDatabase)
{
    TIniApi setup;
    const QString section = QStringLiteral("SqlServer");
    const QList<QPair<QString, QString>> before = setup.ReadSectionValues(section);
    // Puts the section back when the test ends, also when an assertion leaves it early. It is
    // declared after the three objects it refers to, so it is destroyed before them.
    struct TRestore {
        TIniApi &ini;
        const QString &section;
        const QList<QPair<QString, QString>> &values;
        ~TRestore()
        {
            // Erased first, because writing the old values back would not remove keys the test
            // added, such as ServerName.
            ini.EraseSection(section);
            for (const auto &[key, value] : values)
                ini.WriteString(section, key, value);
        }
    } restore{setup, section, before};
    setup.EraseSection(section);
    EXPECT_EQ(TDatabaseSetup::State(), TDatabaseSetup::TState::Missing);
    // The state depends on what the section holds: empty it is Missing, while a type and a
    // database name without a ServerName make it Damaged.
    setup.WriteString(section, QStringLiteral("ServerType"), QStringLiteral("PostgreSQL"));
    setup.WriteString(section, QStringLiteral("DataBaseName"), QStringLiteral("@bm90IGEgY2lwaGVy@"));
    EXPECT_EQ(TDatabaseSetup::State(), TDatabaseSetup::TState::Damaged);

    TMainWindowHost host;
    host.OpenUrl = [this](const QString &url) {
        opened << url;
        return true;
    };
    TMainController &main = Make(host);
    int dialogs = 0;
    main.Sequence().Hooks().ConnectionDialog = [&] { ++dialogs; };
    const TLoginOutcome outcome = main.Sequence().Run();
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(outcome.ExitCode, 1);
    EXPECT_FALSE(outcome.Finished);
    EXPECT_EQ(prompts.errors, QStringList{TLoginSequence::DamagedConnectionText});
    EXPECT_EQ(TDatabaseSetup::State(), TDatabaseSetup::TState::Damaged) << "nothing was built in its place";

    // Named again in the dialog: the sequence goes on with that database.
    controller.reset();
    prompts.errors.clear();
    TMainController &again = Make(host);
    // Hooks belong to one controller's sequence, so the new window needs its own. This one writes
    // the missing ServerName, which turns the state from Damaged to Configured.
    again.Sequence().Hooks().ConnectionDialog = [&] {
        setup.WriteEncrypt(section, QStringLiteral("ServerName"), QStringLiteral("127.0.0.1:5432"));
    };
    bool signedIn = false;
    // Returning false stops the sequence at the sign-in; the flag alone shows that it got that
    // far, and the outcome of Run is not looked at.
    again.Sequence().Hooks().SignIn = [&] {
        signedIn = true;
        return false;
    };
    again.Sequence().Run();
    EXPECT_TRUE(signedIn) << "the sign-in follows once a database is named";
    EXPECT_EQ(TDatabaseSetup::State(), TDatabaseSetup::TState::Configured);
}
