// The account's web modules in the main window: each entry place builds its button or tab, a module
// without a code gets no tool-page button, a toolbar button of the caption or a tool-page button of the
// product code already there becomes the module's button, a tool-page button carries its superscript and
// subscript pictures, the module's name raised as a signal runs it as a click does, and only the vendor's
// https pages are opened.
#include "orders/workspace/main/web_modules.h"

#include "runtime/workers.h"
#include "support/wait_until.h"
#include "workspace_test_support.h"

namespace {

class WebModulesTest : public MainControllerTest {
protected:
    TMainController &MakeWithBrowser()
    {
        TMainWindowHost host;
        host.ShowWebBrowser = [this](const QString &caption, const QString &url) {
            browsed << caption + u' ' + url;
            return true;
        };
        host.AddBrowserTab = [this](const QString &caption, const QString &url) {
            tabs << caption + u' ' + url;
            return true;
        };
        return Make(std::move(host));
    }
    QStringList browsed, tabs;
};

const char *const Modules = R"({
    "pushLog": {"entry": "main,TABS", "text": "下载日志", "url": "https://www.velmora.net/m/push", "signal": "Orders.Push.View"},
    "help":    {"entry": "", "text": "帮助中心", "url": "https://www.velmora.net/help", "code": "help",
                "super": "https://www.velmora.net/i/new.png", "sub": "https://www.velmora.net/i/hot.png"},
    "help2":   {"entry": "tools", "text": "新帮助", "url": "https://www.velmora.net/help2", "code": "help"},
    "nocode":  {"entry": "tools", "text": "无编码", "url": "https://www.velmora.net/x"},
    "evil":    {"entry": "main,tabs", "text": "外部页", "url": "https://evil.example/steal"},
    "again":   {"entry": "main", "text": "裹裹发货", "url": "https://www.velmora.net/guoguo"}
})";

TEST_F(WebModulesTest, EachPlaceGetsItsButtonOrTab)
{
    TMainController &c = MakeWithBrowser();
    const int commands = c.Commands().Count();
    c.SetWebModules(TJson::Parse(QByteArray(Modules)));
    EXPECT_TRUE(c.Commands().Find(TWebModules::ToolbarCommand(QStringLiteral("pushLog"))));
    EXPECT_TRUE(c.Commands().Find(TWebModules::ToolCommand(QStringLiteral("help")))) << "an empty entry means the tool page";
    EXPECT_FALSE(c.Commands().Find(TWebModules::ToolbarCommand(QStringLiteral("help"))));
    EXPECT_FALSE(c.Commands().Find(TWebModules::ToolCommand(QStringLiteral("nocode")))) << "no code, no tool-page button";
    EXPECT_FALSE(c.Commands().Find(TWebModules::ToolbarCommand(QStringLiteral("again")))) << "the toolbar's own button serves it";
    EXPECT_FALSE(c.Commands().Find(TWebModules::ToolCommand(QStringLiteral("help2")))) << "the code's button serves it";
    const TMainCommand *help = c.Commands().Find(TWebModules::ToolCommand(QStringLiteral("help")));
    ASSERT_TRUE(help);
    EXPECT_EQ(help->SuperIconUrl, QStringLiteral("https://www.velmora.net/i/new.png"));
    EXPECT_EQ(help->SubIconUrl, QStringLiteral("https://www.velmora.net/i/hot.png"));
    EXPECT_EQ(c.Commands().Count(), commands + 3);
    EXPECT_EQ(tabs, QStringList{QStringLiteral("下载日志 https://www.velmora.net/m/push")}) << "the outside page gets no tab";
    EXPECT_TRUE(c.ModuleEnabled(QStringLiteral("help")));
    EXPECT_FALSE(c.ModuleEnabled(QStringLiteral("nothing")));

    // A module with a signal raises it; one with a page opens it, only when it is the vendor's.
    int views = 0;
    Workers().Wait(QStringLiteral("Orders.Push.View"), [&views](TJob &) { ++views; }, this, true);
    c.Commands().Run(TWebModules::ToolbarCommand(QStringLiteral("pushLog")));
    ASSERT_TRUE(WaitUntil([&] { return views == 1; }));
    // The code's button runs the module loaded last for it; the toolbar's own button of the caption runs its
    // module.
    c.Commands().Run(TWebModules::ToolCommand(QStringLiteral("help")));
    EXPECT_EQ(browsed, QStringList{QStringLiteral("新帮助 https://www.velmora.net/help2")});
    c.Commands().Run(TWebModules::ToolbarCommand(QStringLiteral("evil")));
    EXPECT_EQ(browsed.size(), 1) << "an outside page is not opened";
    const TMainCommand *pickup = nullptr;
    for (const TMainCommand *command : c.Commands().At(TCommandPlaceKind::Toolbar))
        if (command->Caption == QStringLiteral("裹裹发货"))
            pickup = command;
    ASSERT_TRUE(pickup);
    c.Commands().Run(pickup->Name);
    EXPECT_EQ(browsed.last(), QStringLiteral("裹裹发货 https://www.velmora.net/guoguo"));

    // The module's name is a signal that runs it as a click does.
    Workers().Signal(QStringLiteral("pushLog"));
    ASSERT_TRUE(WaitUntil([&] { return views == 2; }));
    Workers().Clear(this, true);
}

} // namespace
