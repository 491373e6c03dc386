// The generic paged grid over an adapter: the columns with their types, widths and value names, the
// filter editors by type feeding the adapter, the page buttons and the page label for known and unknown
// page counts, the row actions following the current row, a filter value that does not convert stopping
// the load, and the adapter's word that its data changed reading the page again on the same row.
#include "ui/page_view.h"

#include "platform/model/shop_exception.h"
#include "support/wait_until.h"
#include "ui/application_errors.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using TMove = TPageViewController::TMove;

// 45 remote rows in pages of 20 (or a page count it does not know); each load records what it was given.
class TPickupOrders : public TBasePageAdapter {
public:
    // With countKnown false the adapter serves the same 45 rows but reports UnknownPageCount,
    // which is the only difference between the two modes.
    explicit TPickupOrders(bool countKnown = true) : FCountKnown(countKnown)
    {
        // The argument before the alignment is the width. The fee column passes 0 and so ends up
        // with the default for its type, 85 pixels for money.
        AddColumn(QStringLiteral("order_id"), QStringLiteral("订单号"), QStringLiteral("string"), 0, 160, TPageColumnAlignment::Left);
        AddColumn(QStringLiteral("fee"), QStringLiteral("费用"), QStringLiteral("money"), 0, 0, TPageColumnAlignment::Right)
            .Add(QStringLiteral("format"), QStringLiteral("0.00"));
        // The width of 20 is deliberately too small for this long title, so the grid has to widen
        // the column to fit the heading.
        AddColumn(QStringLiteral("note"), QStringLiteral("一个非常非常非常非常非常非常非常非常非常非常长的备注标题"), QStringLiteral("STRING"), 0, 20,
                  TPageColumnAlignment::Left);
        AddColumn(QStringLiteral("paid"), QStringLiteral("已付"), QStringLiteral("bool"), 0, 0, TPageColumnAlignment::Center);
        AddFilter(QStringLiteral("status"), QStringLiteral("状态"), QStringLiteral("int"), QStringLiteral("0 全部"), QStringLiteral("0"));
        // AddFilter returns the definition it has just stored, so the list values can be added to
        // it afterwards. The reference is used up before the next filter is added.
        TJson &kind = AddFilter(QStringLiteral("kind"), QStringLiteral("类型"), QStringLiteral("list"), QString(), QString());
        TJson values = TJson::Array();
        values.Add(TJson(QStringLiteral("上门取件")));
        values.Add(TJson(QStringLiteral("驿站自寄")));
        kind.Add(QStringLiteral("values"), values);
        AddFilter(QStringLiteral("urgent"), QStringLiteral("加急"), QStringLiteral("bool"), QString(), QStringLiteral("true"));
        AddFilter(QStringLiteral("since"), QStringLiteral("起始"), QStringLiteral("datetime"), QString(), QStringLiteral("2026-11-01 08:30:00"));
        // The first function runs when the action is clicked and records the row index, the second
        // decides whether the action is on for a row. The first captures this, so the actions must
        // not outlive the adapter.
        AddRowAction(QStringLiteral("cancel"), [this](IPageViewAdapter &, QObject *, int row) { cancelled << row; },
                     [](IPageViewAdapter &view, QObject *, int row, bool &accept) {
                         // Combining with the incoming accept keeps an earlier refusal in force.
                         // Row index 1 on the first page holds P2, the one order that is refused.
                         accept = accept && view.GetPageData()[row].ValueByName(QStringLiteral("order_id")) != u"P2";
                     });
    }
    QList<int> cancelled;
    // A plain list written by the loading thread, so a test reads it only after Settle has seen
    // the load end. The counter below is atomic because it is also polled while a load may be
    // running.
    QList<int> pagesLoaded;
    std::atomic<int> loads{0};

protected:
    // Appends the rows of one page to FData and then sets the page number, row total and page
    // count that the label and the buttons depend on.
    void LoadPage(int pageNo) override
    {
        pagesLoaded << pageNo;
        // Pages count from 1. Page 3 starts at (3 - 1) * 20 = 40, and the loop bound min(60, 45)
        // leaves five rows, P41 to P45.
        const int first = (pageNo - 1) * FPageSize;
        for (int i = first; i < std::min(first + FPageSize, 45); ++i) {
            TJson row = TJson::Object();
            row.Add(QStringLiteral("order_id"), QStringLiteral("P%1").arg(i + 1));
            row.Add(QStringLiteral("fee"), i + 0.5);
            row.Add(QStringLiteral("paid"), i % 2 == 0);
            FData.Add(row);
        }
        FPageNo = pageNo;
        FTotalRows = 45;
        // Adding FPageSize - 1 rounds the division up: (45 + 19) / 20 = 3 pages.
        FPageCount = FCountKnown ? (45 + FPageSize - 1) / FPageSize : UnknownPageCount;
        // Counted last, so whoever sees the new number knows that the fields above have been
        // written.
        ++loads;
    }

private:
    bool FCountKnown;
};

// Pages load on a worker: a step is done once the window shows the page.
void Settle(TfrmPageView &window)
{
    ASSERT_TRUE(WaitUntil([&] { return !window.Loading(); }));
}

// click() on a disabled button does nothing, so the enabled check turns a silent no-op into a
// failure that names the button.
void Click(TfrmPageView &window, QPushButton *button)
{
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    button->click();
    Settle(window);
}

TEST(PageViewTest, TheColumnsAndFiltersFollowTheirDefinitions)
{
    auto adapter = std::make_shared<TPickupOrders>();
    TfrmPageView window;
    window.SetPageAdapter(adapter);
    Settle(window);
    QTableWidget &grid = *window.Grid();
    ASSERT_EQ(grid.columnCount(), 4);
    EXPECT_EQ(grid.horizontalHeaderItem(0)->text(), QStringLiteral("订单号"));
    // A width given in the definition is used as it stands when the title fits into it.
    EXPECT_EQ(grid.columnWidth(0), 160);
    EXPECT_EQ(grid.columnWidth(1), 85) << "a money column's default width";
    // A column gets at least its title's width.
    EXPECT_GE(grid.columnWidth(2), grid.horizontalHeader()->fontMetrics().horizontalAdvance(grid.horizontalHeaderItem(2)->text()) + 10);
    EXPECT_EQ(grid.rowCount(), 20);
    // The first row's fee is 0 + 0.5, and the column's "0.00" format pads it to two decimals.
    EXPECT_EQ(grid.item(0, 1)->text(), QStringLiteral("0.50"));
    EXPECT_EQ(grid.item(0, 1)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
    // A bool column shows as a check box. Paid is true for even row indexes, so row 0 is checked
    // and row 1 is not.
    EXPECT_EQ(grid.item(0, 3)->checkState(), Qt::Checked);
    EXPECT_EQ(grid.item(1, 3)->checkState(), Qt::Unchecked);

    // The window is never shown in this test, so isVisible() would be false regardless;
    // isVisibleTo() asks whether the bar would appear along with the window.
    EXPECT_TRUE(window.FilterBar()->isVisibleTo(&window));
    EXPECT_EQ(qobject_cast<QLineEdit *>(window.FilterEditor(QStringLiteral("status")))->text(), QStringLiteral("0"));
    EXPECT_EQ(qobject_cast<QComboBox *>(window.FilterEditor(QStringLiteral("kind")))->count(), 2);
    EXPECT_TRUE(qobject_cast<QCheckBox *>(window.FilterEditor(QStringLiteral("urgent")))->isChecked());
    EXPECT_EQ(qobject_cast<QDateTimeEdit *>(window.FilterEditor(QStringLiteral("since")))->dateTime(),
              QDateTime(QDate(2026, 11, 1), QTime(8, 30)));

    // The filters reach the adapter in their own forms.
    qobject_cast<QLineEdit *>(window.FilterEditor(QStringLiteral("status")))->setText(QStringLiteral(" 12 "));
    qobject_cast<QComboBox *>(window.FilterEditor(QStringLiteral("kind")))->setCurrentText(QStringLiteral("驿站自寄"));
    qobject_cast<QCheckBox *>(window.FilterEditor(QStringLiteral("urgent")))->setChecked(false);
    Click(window, window.FindButton());
    EXPECT_EQ(adapter->GetFilterValue(QStringLiteral("status")), QStringLiteral("12"));
    EXPECT_EQ(adapter->GetFilterValue(QStringLiteral("kind")), QStringLiteral("驿站自寄"));
    // The editor's state reaches the adapter as text: unchecking the box gives "False" with a
    // capital, although the default was written "true".
    EXPECT_EQ(adapter->GetFilterValue(QStringLiteral("urgent")), QStringLiteral("False"));
    // This filter was not touched, so its default must survive the trip through the date editor
    // unchanged.
    EXPECT_EQ(adapter->GetFilterValue(QStringLiteral("since")), QStringLiteral("2026-11-01 08:30:00"));
    EXPECT_EQ(adapter->pagesLoaded.last(), 1) << "查找 loads the first page";
}

TEST(PageViewTest, AFilterThatDoesNotConvertStopsTheLoad)
{
    auto adapter = std::make_shared<TPickupOrders>();
    TfrmPageView window;
    window.SetPageAdapter(adapter);
    Settle(window);
    // Moves to page 2 first. The find button loads page 1, so staying on page 2 afterwards proves
    // that the load was stopped.
    Click(window, window.MoveButton(TMove::Next));
    const int loads = adapter->loads.load();
    // The error counter is shared by the whole program, so the test compares against its value
    // before the click instead of against zero.
    const int errors = TApplicationErrors::Count();
    qobject_cast<QLineEdit *>(window.FilterEditor(QStringLiteral("status")))->setText(QStringLiteral("十二"));
    window.FindButton()->click();
    Settle(window);
    EXPECT_EQ(TApplicationErrors::Count(), errors + 1);
    EXPECT_EQ(adapter->loads.load(), loads) << "nothing is loaded";
    EXPECT_EQ(adapter->GetPageNo(), 2) << "the grid keeps its page";
    // Page 2 starts at index 20, whose order id is P21.
    EXPECT_EQ(window.Grid()->item(0, 0)->text(), QStringLiteral("P21"));
    // The same conversion is called directly, without a window, to check the message shown to the
    // user. An exception of another type is not caught here and fails the test.
    try {
        TPageViewController::TFilter filter;
        filter.Type = TPageViewController::TDataType::Int;
        TPageViewController::TFilterInput input;
        input.Text = QStringLiteral("十二");
        TPageViewController::FilterValue(filter, input);
        FAIL() << "no error";
    } catch (const ENoticeOnlyError &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("十二 不是一个有效值。"));
    }
}

// One button press: from page `from`, the move must lead to page `to`. Zero can mark a disabled
// button because page numbers start at 1.
struct TMoveCase {
    const char *name;
    int from;
    TMove move;
    int to;  // 0: the button is off
    // Defaulted, so only the cases with an unknown count need to spell it out.
    bool countKnown = true;
};
// Pages of 20 rows: 45 rows are 3 pages; with 5 rows a page there are 9.
const TMoveCase MoveCases[] = {
    {"FirstOffOnTheFirstPage", 1, TMove::First, 0},
    {"PriorOffOnTheFirstPage", 1, TMove::Prior, 0},
    {"NextFromTheFirst", 1, TMove::Next, 2},
    {"LastGoesToTheLast", 1, TMove::Last, 3},
    {"NextOffOnTheLast", 3, TMove::Next, 0},
    {"ForwardTenStopsAtTheLast", 1, TMove::Forward10, 3},
    {"BackTenToTheFirst", 3, TMove::Back10, 1},
    {"NextOnWhileTheCountIsUnknown", 3, TMove::Next, 4, false},
    {"LastOffWhileTheCountIsUnknown", 3, TMove::Last, 0, false},
};

class PageMoveTest : public testing::TestWithParam<TMoveCase> {};

TEST_P(PageMoveTest, TheButtonsFollowThePageAndTheCount)
{
    const TMoveCase &c = GetParam();
    auto adapter = std::make_shared<TPickupOrders>(c.countKnown);
    // The page is set before the controller is built, so Target works from c.from. No window takes
    // part: this checks the page arithmetic alone.
    adapter->SetPageNo(c.from);
    TPageViewController controller(adapter);
    const std::optional<int> target = controller.Target(c.move);
    // A disabled move is an empty optional. In the other branch value_or(-1) makes an unexpected
    // empty result fail the comparison, as no case expects -1.
    if (c.to == 0)
        EXPECT_FALSE(target.has_value());
    else
        EXPECT_EQ(target.value_or(-1), c.to);
}

// The case name becomes part of the test name, so it has to be unique and may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, PageMoveTest, testing::ValuesIn(MoveCases),
                         [](const testing::TestParamInfo<TMoveCase> &i) { return std::string(i.param.name); });

TEST(PageViewTest, TheLabelTellsThePageTheCountAndTheRows)
{
    auto known = std::make_shared<TPickupOrders>();
    TfrmPageView window;
    window.SetPageAdapter(known);
    Settle(window);
    EXPECT_EQ(window.PageLabel()->text(), QStringLiteral("第 1 页 共 3 页 45 条记录"));
    EXPECT_FALSE(window.MoveButton(TMove::First)->isEnabled());
    Click(window, window.MoveButton(TMove::Last));
    EXPECT_EQ(window.PageLabel()->text(), QStringLiteral("第 3 页 共 3 页 45 条记录"));
    // The last page holds what is left after two full pages: 45 - 40 = 5 rows.
    EXPECT_EQ(window.Grid()->rowCount(), 5);
    EXPECT_FALSE(window.MoveButton(TMove::Next)->isEnabled());

    auto unknown = std::make_shared<TPickupOrders>(false);
    TfrmPageView open;
    open.SetPageAdapter(unknown);
    Settle(open);
    // The adapter still sets its row total to 45, yet without a page count the label gives the 20
    // rows of this page and no number of pages.
    EXPECT_EQ(open.PageLabel()->text(), QStringLiteral("第 1 页 20 条记录"));
    // Next stays on because nothing says that this page is the last; Last is off because there is
    // no known page to go to.
    EXPECT_TRUE(open.MoveButton(TMove::Next)->isEnabled());
    EXPECT_FALSE(open.MoveButton(TMove::Last)->isEnabled());
}

// No filters, a loader that waits (as a gateway call does) and an empty result.
class TWaitingList : public TBasePageAdapter {
public:
    TWaitingList() { AddColumn(QStringLiteral("id"), QString(), QStringLiteral("int"), 0, 0, TPageColumnAlignment::Left); }
    // Written by the test and read by the loading thread, hence atomic; the same goes for rows.
    std::atomic<bool> hold{false};
    std::atomic<int> rows{3};

protected:
    void LoadPage(int pageNo) override
    {
        // Looks at the flag every 5 ms. A test that sets hold must clear it again before Settle,
        // or the load never ends and the wait runs out.
        while (hold.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (int i = 0; i < rows.load(); ++i) {
            TJson row = TJson::Object();
            row.Add(QStringLiteral("id"), i + 1);
            FData.Add(row);
        }
        FPageNo = pageNo;
        FTotalRows = rows.load();
        // An empty result reports 0 pages, not 1, which together with the row total of 0 describes
        // a list without records.
        FPageCount = rows.load() > 0 ? 1 : 0;
    }
};

TEST(PageViewTest, WithoutFiltersTheBarIsHiddenAndAPageLoadsOnAWorker)
{
    auto adapter = std::make_shared<TWaitingList>();
    // Set before the adapter is handed over, so the first load cannot finish before the test has
    // looked at Loading().
    adapter->hold = true;
    TfrmPageView window;
    window.SetPageAdapter(adapter);
    EXPECT_FALSE(window.FilterBar()->isVisibleTo(&window));
    EXPECT_EQ(window.Grid()->horizontalHeaderItem(0)->text(), QStringLiteral("id")) << "the field name is the default title";
    EXPECT_TRUE(window.Loading());
    QCoreApplication::processEvents();  // the window's thread is free while the page loads
    adapter->hold = false;
    Settle(window);
    EXPECT_EQ(window.Grid()->rowCount(), 3);

    // Changed while no load is running, so the next load sees 0 from its start.
    adapter->rows = 0;
    window.Load(1);
    Settle(window);
    EXPECT_EQ(window.PageLabel()->text(), QStringLiteral("没有找到记录"));
}

TEST(PageViewTest, RowActionsFollowTheCurrentRowAndAChangeReadsThePageAgainOnTheSameRow)
{
    auto adapter = std::make_shared<TPickupOrders>();
    TfrmPageView window;
    window.SetPageAdapter(adapter);
    Settle(window);
    QPushButton *cancel = window.ActionButton(QStringLiteral("cancel"));
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->width(), 75);
    // Row 1 is P2, which the adapter's test refuses; row 3 is P4, which it accepts. Selecting a
    // row is enough to switch the button.
    window.Grid()->setCurrentCell(1, 0);
    EXPECT_FALSE(cancel->isEnabled()) << "the action's test says no for P2";
    window.Grid()->setCurrentCell(3, 0);
    ASSERT_TRUE(cancel->isEnabled());
    cancel->click();
    EXPECT_EQ(adapter->cancelled, QList<int>{3});

    // Taken before DataChanged() so that exactly one more load can be recognised.
    const int loads = adapter->loads.load();
    adapter->DataChanged();
    // Loading() alone could still be false before the new load begins, so the wait also needs the
    // counter to have moved.
    ASSERT_TRUE(WaitUntil([&] { return !window.Loading() && adapter->loads.load() == loads + 1; }));
    EXPECT_EQ(window.Grid()->currentRow(), 3);
}

} // namespace
