// The window's small helpers: the position kept across restarts, the date-time texts, the after-scroll
// suspension, Ctrl+A in edit boxes, the typed field reader, the status line's own rules.
#include "orders/workspace/main/date_time_api.h"
#include "orders/workspace/main/main_helpers.h"
#include "orders/workspace/main/main_status.h"
#include "orders/workspace/main/window_position.h"
#include "runtime/date_time.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Calls each helper with fixed inputs and compares what comes back, without a main window or a
// database. Saved positions run as a table through TWindowPosition::Restore; the other helpers get
// plain tests that build their own small objects. The scroll helper keeps its suspensions in state
// shared between calls, so disables and enables have to balance before a test ends.
struct TPositionCase {
    const char *name;
    const char *positions;  // the saved "Positions"; empty: none saved
    QRect expected;
};
void PrintTo(const TPositionCase &c, std::ostream *os) { *os << c.name; }

// The screen and the part left for windows, 40 pixels shorter at the bottom. Work is expected back
// only when nothing was saved; the other cases stay inside Usable.
const QRect Work(0, 0, 1920, 1080);
const QRect Usable(0, 0, 1920, 1040);

// The saved members are edges while QRect takes a width and height: KeptAsSaved is 1400 - 200 =
// 1200 wide and 900 - 100 = 800 high. PastTheEdges keeps its 1200 x 800 and moves to 1920 - 1200 =
// 720 and 1040 - 800 = 240. With Right and Bottom missing, the window runs to the usable edges,
// 1920 - 300 = 1620 wide.
const TPositionCase PositionCases[] = {
    {"NothingSaved", "", Work},
    // The Part's example: a small saved window grows to the minimum size where it was.
    {"SmallGrowsToTheMinimum", R"({"WindowState":0,"Left":100,"Top":20,"Right":600,"Bottom":320})", QRect(100, 20, 1024, 700)},
    {"Maximised", R"({"WindowState":2,"Left":0,"Top":0,"Right":1920,"Bottom":1080})", Usable},
    {"Minimised", R"({"WindowState":1,"Left":10,"Top":10,"Right":1100,"Bottom":800})", Usable},
    {"KeptAsSaved", R"({"WindowState":0,"Left":200,"Top":100,"Right":1400,"Bottom":900})", QRect(200, 100, 1200, 800)},
    // Past the right and bottom edges: moved back inside.
    {"PastTheEdges", R"({"WindowState":0,"Left":1500,"Top":800,"Right":2700,"Bottom":1600})", QRect(720, 240, 1200, 800)},
    {"NegativeCorner", R"({"WindowState":0,"Left":-300,"Top":-50,"Right":900,"Bottom":750})", QRect(0, 0, 1200, 800)},
    // Larger than the screen: cut to it.
    {"LargerThanTheScreen", R"({"WindowState":0,"Left":0,"Top":0,"Right":4000,"Bottom":3000})", Usable},
    {"MembersMissing", R"({"WindowState":0,"Left":300})", QRect(300, 0, 1620, 1040)},
};

class WindowPositionTest : public testing::TestWithParam<TPositionCase> {};

TEST_P(WindowPositionTest, TheWindowOpensNormalInsideTheUsableArea)
{
    const TPositionCase &c = GetParam();
    // An empty text never reaches the parser; Restore gets a default TJson, which is the
    // nothing-saved case.
    const TJson positions = *c.positions ? TJson::Parse(QByteArray(c.positions)) : TJson();
    EXPECT_EQ(TWindowPosition::Restore(positions, Work, Usable), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Positions, WindowPositionTest, testing::ValuesIn(PositionCases),
                         [](const testing::TestParamInfo<TPositionCase> &i) { return std::string(i.param.name); });

TEST(WindowPositionTest, WhatIsSavedIsWhatIsRestored)
{
    // The far edges are saved as position plus size, 150 + 1300 = 1450 and 60 + 850 = 910.
    // QRect::right() and bottom() would give one less, and the restored window would shrink by a
    // pixel.
    const TJson saved = TWindowPosition::Save(QRect(150, 60, 1300, 850), 0);
    EXPECT_EQ(saved.IntByPath("WindowState"), 0);
    EXPECT_EQ(saved.IntByPath("Right"), 1450);
    EXPECT_EQ(saved.IntByPath("Bottom"), 910);
    EXPECT_EQ(TWindowPosition::Restore(saved, Work, Usable), QRect(150, 60, 1300, 850));
    EXPECT_EQ(TWindowPosition::Save(QRect(0, 0, 1920, 1040), 2).IntByPath("WindowState"), 2);
}

TEST(DateTimeApiTest, TheTextsTheSqlReliesOn)
{
    // The digits are cut by position into 4-2-2 2:2:2, so "2024" fills the year and leaves the
    // separators standing.
    EXPECT_EQ(TDateTimeApi::AliStrToDateTime("20240427180803"), QStringLiteral("2024-04-27 18:08:03"));
    // Length and digits are taken as they come.
    EXPECT_EQ(TDateTimeApi::AliStrToDateTime("2024"), QStringLiteral("2024-- ::"));
    EXPECT_TRUE(TDateTimeApi::DateTextFits("2024-04-27"));
    EXPECT_FALSE(TDateTimeApi::DateTextFits("2024/04/27"));
    EXPECT_FALSE(TDateTimeApi::DateTextFits("2024-4-7"));
    EXPECT_TRUE(TDateTimeApi::TimeTextFits("09:05:00"));
    EXPECT_FALSE(TDateTimeApi::TimeTextFits("9:05:00"));
    // The program's own formats fit on every day: nothing of the system's settings is changed.
    EXPECT_TRUE(TDateTimeApi().AutoEditUserComputerDateFormat());

    const TDateTime start = TDateTime::FromDate(QDate(2024, 4, 1));
    // Only days and hours are shown, so the 59 seconds drop out. The next check swaps the
    // arguments: their order does not matter, and 30 hours become 1 day 6 hours.
    EXPECT_EQ(TDateTimeApi::GetTimeJianGe(start.AddSeconds(2 * 86400 + 5 * 3600 + 59), start), QStringLiteral("2天5小时"));
    EXPECT_EQ(TDateTimeApi::GetTimeJianGe(start, start.AddSeconds(30 * 3600)), QStringLiteral("1天6小时"));
    // 90061 = 86400 + 3600 + 60 + 1, one of each unit. Units that are zero are left out and the
    // sign is dropped, as -3600 shows.
    EXPECT_EQ(TDateTimeApi::DurationText(90061), QStringLiteral("1天1小时1分钟1秒"));
    EXPECT_EQ(TDateTimeApi::DurationText(-3600), QStringLiteral("1小时"));
}

TEST(DataSetScrollHelperTest, SuspendingTwiceAndEnablingTwiceCallsTheFirstHandlerTwice)
{
    QObject dataSet;
    bool hasRecords = true;
    int calls = 0;
    // Both lambdas capture by reference, so changing hasRecords further down changes what the
    // helper is told at the next enable.
    TDataSetScrollHelper::SetScrollEvent(&dataSet, [&] { ++calls; }, [&] { return hasRecords; });
    TDataSetScrollHelper::DisableScrollEvent(&dataSet);
    TDataSetScrollHelper::DisableScrollEvent(&dataSet);
    EXPECT_FALSE(TDataSetScrollHelper::HasScrollEvent(&dataSet));
    // The second disable finds no handler attached, yet it counts as a suspension of its own; that
    // is why the two enables end in two calls.
    EXPECT_EQ(TDataSetScrollHelper::SuspendedCount(), 2);
    TDataSetScrollHelper::EnableScrollEvent(&dataSet);
    TDataSetScrollHelper::EnableScrollEvent(&dataSet);
    EXPECT_TRUE(TDataSetScrollHelper::HasScrollEvent(&dataSet));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(TDataSetScrollHelper::SuspendedCount(), 0);

    // Without rows the handler comes back without a call.
    hasRecords = false;
    TDataSetScrollHelper::DisableScrollEvent(&dataSet);
    TDataSetScrollHelper::EnableScrollEvent(&dataSet);
    EXPECT_EQ(calls, 2);
    // Enabling what was never suspended changes nothing.
    TDataSetScrollHelper::EnableScrollEvent(&dataSet);
    EXPECT_TRUE(TDataSetScrollHelper::HasScrollEvent(&dataSet));
}

TEST(DataSetScrollHelperTest, NestedBracketsUnwindInReverseOrder)
{
    QObject dataSet;
    QStringList calls;
    TDataSetScrollHelper::SetScrollEvent(&dataSet, [&] { calls << "outer"; }, [] { return true; });
    TDataSetScrollHelper::DisableScrollEvent(&dataSet);
    // Set while the outer handler is suspended, so the inner one becomes current and is suspended
    // on top of it. The enables then bring back the newest first.
    TDataSetScrollHelper::SetScrollEvent(&dataSet, [&] { calls << "inner"; }, [] { return true; });
    TDataSetScrollHelper::DisableScrollEvent(&dataSet);
    TDataSetScrollHelper::EnableScrollEvent(&dataSet);
    TDataSetScrollHelper::EnableScrollEvent(&dataSet);
    EXPECT_EQ(calls, (QStringList{"inner", "outer"}));
}

TEST(SelectAllHelperTest, CtrlASelectsTheWholeTextOfAnEditBox)
{
    QLineEdit edit;
    edit.setText(QStringLiteral("买家留言"));
    edit.setCursorPosition(1);
    // True means newly attached: a second attach to the same box and a widget that is no edit box
    // both give false.
    EXPECT_TRUE(TSelectAllHelper::Attach(&edit));
    EXPECT_FALSE(TSelectAllHelper::Attach(&edit));
    QPushButton button;
    EXPECT_FALSE(TSelectAllHelper::Attach(&button));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QApplication::sendEvent(&edit, &press);
    EXPECT_EQ(edit.selectedText(), QStringLiteral("买家留言"));
    // Other keys reach the box as before.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    // The typed x replaces the selection left by Ctrl+A, which is why the old text is gone.
    QApplication::sendEvent(&edit, &other);
    EXPECT_EQ(edit.text(), QStringLiteral("x"));
}

TEST(MainStatusTest, KindsShapeTheStatusLine)
{
    TMainStatus status;
    int changes = 0;
    status.Changed = [&] { ++changes; };
    status.MarkStatus(QStringLiteral("正在打印"), 30);
    EXPECT_EQ(status.Line().Html, QStringLiteral("正在打印"));
    EXPECT_TRUE(status.Line().ProgressVisible);
    status.MarkStatus(QString(), 0, false, TStatusIcon::siError);
    EXPECT_EQ(status.Line().Html, QString());
    EXPECT_FALSE(status.Line().ProgressVisible);
    status.MarkStatus(QStringLiteral("快捷打印完成"), 0, false, TStatusIcon::siWaybill);
    EXPECT_TRUE(status.Line().WaybillLogSelected);
    EXPECT_FALSE(status.Line().WaybillLogFlashing);
    status.WaybillLogShown();
    EXPECT_FALSE(status.Line().WaybillLogSelected);
    status.PollState(QStringLiteral("本机"), true);
    EXPECT_EQ(status.Line().PollHint, QStringLiteral("您负责同步中"));
    EXPECT_TRUE(status.Line().PollHovered);
    // Three MarkStatus calls, WaybillLogShown and PollState: one change notice each.
    EXPECT_EQ(changes, 5);
}

} // namespace
