// The command registry's common rules, for a button, a menu entry and a signal alike: the missing right
// refused with the system's text, the missing selection with the command's message, nothing while
// disabled; names and signals bound once; places in their order with their submenus.
#include "orders/workspace/main/main_commands.h"
#include "workspace_test_support.h"

namespace {

struct TRuleCase {
    const char *name;
    bool needsRight;
    bool hasRight;
    const char *selectionMessage;  // empty: no selection needed
    bool hasSelection;
    bool enabled;
    TCommandOutcome outcome;
    const char *told;  // the message the user reads; empty: none
};
// GoogleTest finds this overload through the argument's namespace and prints the case name in a
// failure instead of the struct's raw bytes, so it has to stay in the same namespace as TRuleCase.
void PrintTo(const TRuleCase &c, std::ostream *os) { *os << c.name; }

// The rows fix the order of the rules as well as their results. DisabledWithoutRight lacks the
// right and still expects Disabled with no message, so the enabled state is decided before the
// right is looked at.
const TRuleCase RuleCases[] = {
    {"Plain", false, false, "", false, true, TCommandOutcome::Ran, ""},
    {"RightHeld", true, true, "", false, true, TCommandOutcome::Ran, ""},
    {"RightMissing", true, false, "", false, true, TCommandOutcome::NoRight, "您没有权限操作此功能，请联系店主开通权限！"},
    {"SelectionHeld", false, false, "请先选中要合并的订单", true, true, TCommandOutcome::Ran, ""},
    {"SelectionMissing", false, false, "请先选中要合并的订单", false, true, TCommandOutcome::NoSelection, "请先选中要合并的订单"},
    // The right is asked before the selection.
    {"BothMissing", true, false, "请先选中要操作的订单", false, true, TCommandOutcome::NoRight, "您没有权限操作此功能，请联系店主开通权限！"},
    {"Disabled", true, true, "", true, false, TCommandOutcome::Disabled, ""},
    {"DisabledWithoutRight", true, false, "", true, false, TCommandOutcome::Disabled, ""},
};

class CommandRuleTest : public testing::TestWithParam<TRuleCase> {};

TEST_P(CommandRuleTest, TheCommonRulesDecideWhetherTheHandlerRuns)
{
    const TRuleCase &c = GetParam();
    TRecordingPrompts prompts;
    int rightAsked = 0;
    TMainCommands::TChecks checks;
    // Counting the calls lets the end of the test show that a command without a right never asks
    // for one; the inner check shows that the command's own right is what gets passed on.
    checks.HasRight = [&](TRight right) {
        ++rightAsked;
        EXPECT_EQ(right, TRight::tradeXiazai);
        return c.hasRight;
    };
    checks.HasSelection = [&] { return c.hasSelection; };
    TMainCommands commands(prompts, checks);
    int ran = 0;
    TMainCommand command{.Name = QStringLiteral("sbTest"), .Caption = QStringLiteral("测试"),
                         .Places = {TCommandPlace::Toolbar(100)},
                         .SelectionMessage = QString::fromUtf8(c.selectionMessage),
                         .Signal = QStringLiteral("System.Test"),
                         .Enabled = [&] { return c.enabled; },
                         .Handler = [&] { ++ran; }};
    // Otherwise Right keeps its default, which must mean that no right is needed: the Plain row
    // runs with HasRight answering false.
    if (c.needsRight)
        command.Right = TRight::tradeXiazai;
    ASSERT_TRUE(commands.Add(command));

    // The button, and the signal bound to it, the same way.
    EXPECT_EQ(commands.Run(QStringLiteral("sbTest")), c.outcome);
    EXPECT_EQ(commands.RunSignal(QStringLiteral("System.Test")), c.outcome);
    // The handler is reached once by name and once by signal, hence 2 when the rules let it run
    // and 0 in every other outcome.
    EXPECT_EQ(ran, c.outcome == TCommandOutcome::Ran ? 2 : 0);
    // A refusal is told once for each of the two runs, so RightMissing expects its text twice. An
    // empty text must become an empty list, not a list of two empty strings.
    const QStringList told = QString::fromUtf8(c.told).isEmpty() ? QStringList()
                                                                 : QStringList{QString::fromUtf8(c.told), QString::fromUtf8(c.told)};
    EXPECT_EQ(prompts.informs, told);
    // The count is checked for rows without a right only, because a disabled command may be
    // refused before its right is asked.
    if (!c.needsRight) {
        EXPECT_EQ(rightAsked, 0);
    }
}

// The row's name becomes the test's suffix, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rules, CommandRuleTest, testing::ValuesIn(RuleCases),
                         [](const testing::TestParamInfo<TRuleCase> &i) { return std::string(i.param.name); });

// Both checks agree to everything, in the member order HasRight, HasSelection, so the tests below
// depend on the registry alone.
TMainCommands::TChecks Granted()
{
    return {[](TRight) { return true; }, [] { return true; }};
}

TEST(MainCommandsTest, ANameAndASignalAreBoundOnce)
{
    TSilentPrompts prompts;
    TMainCommands commands(prompts, Granted());
    int first = 0, second = 0;
    EXPECT_TRUE(commands.Add({.Name = "sbDownOrders", .Caption = "下载订单", .Signal = "System.DownloadOrders",
                              .Handler = [&] { ++first; }}));
    // The name is taken, so Add refuses the whole command and the first one stays in place.
    EXPECT_FALSE(commands.Add({.Name = "sbDownOrders", .Caption = "别的", .Handler = [&] { ++second; }}));
    // A second command on the same signal is kept, without the signal.
    EXPECT_TRUE(commands.Add({.Name = "sbOther", .Caption = "其它", .Signal = "System.DownloadOrders",
                              .Handler = [&] { ++second; }}));
    EXPECT_EQ(commands.Count(), 2);
    EXPECT_EQ(commands.Signals(), QStringList{"System.DownloadOrders"});
    EXPECT_EQ(commands.RunSignal("System.DownloadOrders"), TCommandOutcome::Ran);
    EXPECT_EQ(commands.RunSignal("System.Nothing"), TCommandOutcome::Unknown);
    EXPECT_EQ(commands.Run("sbNothing"), TCommandOutcome::Unknown);
    // RunSignal reached the first owner of the signal; second staying 0 shows that neither the
    // refused duplicate nor sbOther took it over.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST(MainCommandsTest, PlacesComeInTheirOrderWithTheirSubmenus)
{
    TSilentPrompts prompts;
    TMainCommands commands(prompts, Granted());
    int changes = 0;
    // The handler is set before the first Add and is called once for each command, not for each
    // place: sbDownOrders has two places, yet five commands give 5.
    commands.SetChangedHandler([&] { ++changes; });
    // Registered in no particular order, as parts run.
    commands.Add({.Name = "miSaveGridLayout", .Caption = "保存当前表格布局(&D)",
                  .Places = {TCommandPlace::Popup(TradeShowPm, "界面表格布局设置(&K)", 28010)}});
    commands.Add({.Name = "sbGuoGuo", .Caption = "裹裹发货", .Places = {TCommandPlace::Toolbar(1400)}});
    commands.Add({.Name = "miQimen", .Caption = "系统已接单(&A)",
                  .Places = {TCommandPlace::Popup(TradeShowPm, "淘宝订单全链路操作项(&O)", 25010)}});
    commands.Add({.Name = "sbDownOrders", .Caption = "下载订单",
                  .Places = {TCommandPlace::Toolbar(600), TCommandPlace::Popup(OrderShowPm, "", 100)}});
    commands.Add({.Name = "btLog", .Caption = "日志查看", .Places = {TCommandPlace::ToolCentre(500)}});
    EXPECT_EQ(changes, 5);

    auto names = [](const QList<const TMainCommand *> &list) {
        QStringList result;
        for (const TMainCommand *command : list)
            result << command->Name;
        return result;
    };
    // The number given to a place decides, not the order of registration: 600 comes before 1400
    // although sbGuoGuo was added first.
    EXPECT_EQ(names(commands.At(TCommandPlaceKind::Toolbar)), (QStringList{"sbDownOrders", "sbGuoGuo"}));
    EXPECT_EQ(names(commands.At(TCommandPlaceKind::Popup, TradeShowPm)), (QStringList{"miQimen", "miSaveGridLayout"}));
    EXPECT_EQ(names(commands.At(TCommandPlaceKind::Popup, OrderShowPm)), QStringList{"sbDownOrders"});
    EXPECT_EQ(names(commands.At(TCommandPlaceKind::ToolCentre)), QStringList{"btLog"});
    EXPECT_TRUE(commands.At(TCommandPlaceKind::StatusPanel).isEmpty());
    const TCommandPlace *place = TMainCommands::PlaceOf(*commands.Find("miQimen"), TCommandPlaceKind::Popup, TradeShowPm);
    ASSERT_TRUE(place);
    EXPECT_EQ(place->Path, "淘宝订单全链路操作项(&O)");
    // miQimen has a popup place only, so asking for its toolbar place gives null.
    EXPECT_FALSE(TMainCommands::PlaceOf(*commands.Find("miQimen"), TCommandPlaceKind::Toolbar));
}

TEST(MainCommandsTest, AHandlersErrorReachesTheCaller)
{
    TSilentPrompts prompts;
    TMainCommands commands(prompts, Granted());
    commands.Add({.Name = "sbBroken", .Caption = "坏", .Handler = [] { throw std::runtime_error("坏了"); }});
    // Run neither swallows the exception nor turns it into an outcome, so whoever calls it has to
    // be ready for a throw.
    EXPECT_THROW(commands.Run("sbBroken"), std::runtime_error);
}

} // namespace
