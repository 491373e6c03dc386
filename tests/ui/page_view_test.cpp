// The generic paged grid over an adapter: the grid takes the columns and the page's rows, the filter
// editors feed the adapter's gateway parameters, page buttons follow the page count, row actions follow
// the selected row, and a failing page shows its error with an empty grid.
#include "ui/page_view.h"

#include "platform/model/shop_exception.h"
#include "support/wait_until.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// 45 remote rows in pages; each load records the gateway parameters it would send.
class TPickupOrders : public TBasePageAdapter {
public:
    TPickupOrders()
    {
        AddColumn(QStringLiteral("order_id"), QStringLiteral("订单号"), QStringLiteral("string"), 0, 160,
                  TPageColumnAlignment::Left);
        AddColumn(QStringLiteral("fee"), QStringLiteral("费用"), QStringLiteral("money"), 0, 0, TPageColumnAlignment::Right);
        AddFilter(QStringLiteral("status"), QStringLiteral("状态"), QStringLiteral("int"), QStringLiteral("0 全部"),
                  QStringLiteral("0"));
        TJson &kind = AddFilter(QStringLiteral("kind"), QStringLiteral("类型"), QStringLiteral("list"), QString(), QString());
        TJson values = TJson::Array();
        values.Add(TJson(QStringLiteral("上门取件")));
        values.Add(TJson(QStringLiteral("驿站自寄")));
        kind.Add(QStringLiteral("values"), values);
        AddRowAction(QStringLiteral("cancel"), [this](IPageViewAdapter &, QObject *, int row) { cancelled << row; });
    }
    QList<int> cancelled;
    THttpPairs lastParams;
    bool fail = false;

protected:
    void LoadPage(int pageNo) override
    {
        BuildFilterParams(2, lastParams);
        lastParams[0] = HttpPair(QStringLiteral("page_no"), pageNo);
        lastParams[1] = HttpPair(QStringLiteral("page_size"), FPageSize);
        if (fail)
            throw EShopException(-1000 - 503, QStringLiteral("服务暂不可用"));
        const int first = (pageNo - 1) * FPageSize;
        for (int i = first; i < std::min(first + FPageSize, 45); ++i) {
            TJson row = TJson::Object();
            row.Add(QStringLiteral("order_id"), QStringLiteral("P%1").arg(i + 1));
            row.Add(QStringLiteral("fee"), QStringLiteral("%1.50").arg(i));
            FData.Add(row);
        }
        FPageNo = pageNo;
        FTotalRows = 45;
        FPageCount = (45 + FPageSize - 1) / FPageSize;
    }
};

// Pages load on a worker: a click is done once the window shows the page.
void Click(TfrmPageView &window, QPushButton *button)
{
    button->click();
    ASSERT_TRUE(WaitUntil([&] { return !window.Loading(); }));
}

TEST(PageViewTest, TheFiltersFeedTheParametersAndThePageButtonsFollowThePages)
{
    auto adapter = std::make_shared<TPickupOrders>();
    TfrmPageView window(adapter);
    window.show();
    EXPECT_EQ(window.Grid()->columnCount(), 2);
    EXPECT_EQ(window.Grid()->horizontalHeaderItem(0)->text(), QStringLiteral("订单号"));
    EXPECT_EQ(window.Grid()->columnWidth(0), 160);
    EXPECT_EQ(window.Grid()->rowCount(), 0);

    auto *status = qobject_cast<QLineEdit *>(window.FilterEditor(QStringLiteral("status")));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text(), QStringLiteral("0"));
    status->setText(QStringLiteral("2"));
    auto *kind = qobject_cast<QComboBox *>(window.FilterEditor(QStringLiteral("kind")));
    ASSERT_TRUE(kind);
    EXPECT_EQ(kind->count(), 3);
    kind->setCurrentText(QStringLiteral("驿站自寄"));
    Click(window, window.QueryButton());

    ASSERT_EQ(adapter->lastParams.size(), 4u);
    EXPECT_EQ(adapter->lastParams[0].Key, QStringLiteral("page_no"));
    EXPECT_EQ(adapter->lastParams[2].Key, QStringLiteral("status"));
    EXPECT_EQ(adapter->lastParams[2].Value, QStringLiteral("2"));
    EXPECT_FALSE(adapter->lastParams[2].ForceAsString);
    EXPECT_EQ(adapter->lastParams[3].Value, QStringLiteral("驿站自寄"));
    EXPECT_TRUE(adapter->lastParams[3].ForceAsString);

    EXPECT_EQ(window.Grid()->rowCount(), 20);
    EXPECT_EQ(window.Grid()->item(0, 0)->text(), QStringLiteral("P1"));
    EXPECT_EQ(window.Grid()->item(0, 1)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(window.PageLabel()->text(), QStringLiteral("第 1/3 页，共 45 条"));
    Click(window, window.NextButton());
    Click(window, window.NextButton());
    EXPECT_EQ(adapter->GetPageNo(), 3);
    EXPECT_EQ(window.Grid()->rowCount(), 5);
    EXPECT_FALSE(window.NextButton()->isEnabled());

    // Emptying a filter leaves it out of the next query.
    kind->setCurrentIndex(0);
    Click(window, window.QueryButton());
    EXPECT_EQ(adapter->lastParams.size(), 3u);
}

TEST(PageViewTest, RowActionsFollowTheSelectedRowAndAFailedPageShowsItsError)
{
    auto adapter = std::make_shared<TPickupOrders>();
    TfrmPageView window(adapter);
    Click(window, window.QueryButton());
    QPushButton *cancel = window.ActionButton(QStringLiteral("cancel"));
    ASSERT_TRUE(cancel);
    EXPECT_FALSE(cancel->isEnabled());
    window.Grid()->setCurrentCell(3, 0);
    EXPECT_TRUE(cancel->isEnabled());
    cancel->click();
    EXPECT_EQ(adapter->cancelled, QList<int>{3});

    adapter->fail = true;
    Click(window, window.QueryButton());
    EXPECT_EQ(window.Controller().ErrorText(), QStringLiteral("服务暂不可用"));
    EXPECT_EQ(window.Grid()->rowCount(), 0);
    EXPECT_FALSE(cancel->isEnabled());
}

// The pickups recorded here: a status filter whose values have texts, a column whose values have names,
// and a loader that waits (as a gateway call does) while the window stays usable.
class TLocalPickups : public TBasePageAdapter {
public:
    TLocalPickups()
    {
        TJson &status = AddColumn(QStringLiteral("status"), QStringLiteral("是否取消"), QStringLiteral("string"), 0, 0,
                                  TPageColumnAlignment::Left);
        TJson names = TJson::Object();
        names.Add(QStringLiteral("0"), QStringLiteral("未取消"));
        names.Add(QStringLiteral("1"), QStringLiteral("已取消"));
        status.Add(QStringLiteral("values"), names);
        AddFilter(QStringLiteral("status"), QStringLiteral("订单状态"), QStringLiteral("int"), QString(), QStringLiteral("未取消"))
            .Add(QStringLiteral("values"), names);
    }
    std::atomic<bool> hold{false};
    std::atomic<int> loads{0};
    QString lastStatus;

protected:
    void LoadPage(int pageNo) override
    {
        while (hold.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lastStatus = GetFilterValue(QStringLiteral("status"));
        TJson row = TJson::Object();
        row.Add(QStringLiteral("status"), lastStatus.isEmpty() ? QStringLiteral("0") : lastStatus);
        FData.Add(row);
        FPageNo = pageNo;
        FTotalRows = 1;
        FPageCount = 1;
        ++loads;
    }
};

TEST(PageViewTest, FilterChoicesShowTheirTextsAndSendTheirValues)
{
    auto adapter = std::make_shared<TLocalPickups>();
    TfrmPageView window(adapter);
    auto *status = qobject_cast<QComboBox *>(window.FilterEditor(QStringLiteral("status")));
    ASSERT_TRUE(status) << "a filter with choices is a drop-down";
    ASSERT_EQ(status->count(), 3);
    EXPECT_EQ(status->itemText(1), QStringLiteral("未取消"));
    EXPECT_EQ(status->itemText(2), QStringLiteral("已取消"));
    EXPECT_EQ(status->currentText(), QStringLiteral("未取消")) << "the default names the choice by its text";
    status->setCurrentIndex(2);
    Click(window, window.QueryButton());
    EXPECT_EQ(adapter->lastStatus, QStringLiteral("1"));
    EXPECT_EQ(window.Grid()->item(0, 0)->text(), QStringLiteral("已取消"));
}

TEST(PageViewTest, APageLoadsOnAWorkerAndTheWindowKeepsAnswering)
{
    auto adapter = std::make_shared<TLocalPickups>();
    TfrmPageView window(adapter);
    adapter->hold = true;
    window.QueryButton()->click();
    EXPECT_TRUE(window.Loading());
    EXPECT_FALSE(window.QueryButton()->isEnabled());
    EXPECT_EQ(adapter->loads.load(), 0);
    QCoreApplication::processEvents();  // the window's thread is free while the page loads
    adapter->hold = false;
    ASSERT_TRUE(WaitUntil([&] { return !window.Loading(); }));
    EXPECT_EQ(adapter->loads.load(), 1);
    EXPECT_EQ(window.Grid()->rowCount(), 1);
    EXPECT_TRUE(window.QueryButton()->isEnabled());
    // The adapter's word that its rows changed reads the page again.
    adapter->DataChanged();
    ASSERT_TRUE(WaitUntil([&] { return !window.Loading() && adapter->loads.load() == 2; }));
}

} // namespace
