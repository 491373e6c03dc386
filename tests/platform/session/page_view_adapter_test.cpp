// The page adapter base: its starting state, filter values by name and index, column definitions, row
// actions with and without their handlers, the gateway parameters built from the filters, and a page
// load that fails leaving no rows.
#include "platform/session/page_view_adapter.h"
#include "platform/model/shop_exception.h"

#include <gtest/gtest.h>

namespace {

// Stands in for a gateway page: it makes FPageSize rows whose ids are the page number times 100
// plus the row index. It also makes AddColumn callable from the tests.
class TTestPageAdapter : public TBasePageAdapter {
public:
    // Stays set once raised, because LoadPage doesn't clear it; each later load fails until a test
    // resets it.
    bool failNext = false;
    using TBasePageAdapter::AddColumn;

protected:
    void LoadPage(int pageNo) override
    {
        // Throws before any row or counter is touched, so whatever the adapter holds after a
        // failure is the work of the base class. The code comes to -1502.
        if (failNext)
            throw EShopException(-1000 - 502, QStringLiteral("HTTP 502"));
        // Rows are only appended. A load gives exactly one page of rows because the base hands
        // over an empty FData.
        for (int i = 0; i < FPageSize; ++i) {
            TJson row = TJson::Object();
            row.Add(QStringLiteral("id"), pageNo * 100 + i);
            FData.Add(row);
        }
        FPageNo = pageNo;
        // Both totals are fixed and don't follow the page size: with five rows a page, 45 rows
        // would need nine pages, yet the count stays 3. The base must take what LoadPage sets.
        FTotalRows = 45;
        FPageCount = 3;
        // Comes last, so that a listener sees the new rows together with the new page number and
        // totals.
        DataChanged();
    }
};

TEST(PageAdapterTest, ANewAdapterHasNoPageAndNoFilters)
{
    TTestPageAdapter adapter;
    EXPECT_EQ(adapter.GetPageNo(), -1);
    EXPECT_EQ(adapter.GetPageSize(), 20);
    // Before the first load the page count is the largest int and not 0, so it must not be used as
    // a loop limit yet.
    EXPECT_EQ(adapter.GetPageCount(), 2147483647);
    EXPECT_EQ(adapter.GetTotalRows(), 0);
    EXPECT_EQ(adapter.GetFilterCount(), 0);
    EXPECT_TRUE(adapter.GetFilterValue(QStringLiteral("status")).isEmpty());
    EXPECT_TRUE(adapter.GetActions().empty());
}

TEST(PageAdapterTest, FilterValuesByNameAndByIndex)
{
    TTestPageAdapter adapter;
    adapter.SetFilterValue(QStringLiteral("status"), QStringLiteral("1"));
    EXPECT_EQ(adapter.GetFilterCount(), 1);
    EXPECT_EQ(adapter.GetFilterNames(0), QStringLiteral("status"));
    EXPECT_EQ(adapter.GetFilterValueByIndex(0), QStringLiteral("1"));
    // An index past the end or below zero gives an empty text, so callers may probe without
    // checking the count first.
    EXPECT_TRUE(adapter.GetFilterNames(1).isEmpty());
    EXPECT_TRUE(adapter.GetFilterValueByIndex(1).isEmpty());
    EXPECT_TRUE(adapter.GetFilterNames(-1).isEmpty());
    // Names are matched without regard to case: this replaces the value of status and adds no
    // second filter.
    adapter.SetFilterValue(QStringLiteral("Status"), QStringLiteral("2"));
    EXPECT_EQ(adapter.GetFilterCount(), 1);
    EXPECT_EQ(adapter.GetFilterValue(QStringLiteral("status")), QStringLiteral("2"));
    // Setting an empty value removes the filter, which is why the count falls back to 0.
    adapter.SetFilterValue(QStringLiteral("status"), QString());
    EXPECT_EQ(adapter.GetFilterCount(), 0);
}

TEST(PageAdapterTest, ColumnDefinitionsCarryOnlyWhatWasGiven)
{
    TTestPageAdapter adapter;
    // An empty title and zero sizes are left out of the definition, so id keeps only its type and
    // alignment.
    adapter.AddColumn(QStringLiteral("id"), QString(), QStringLiteral("int"), 0, 0, TPageColumnAlignment::Right);
    // The size, 12, is passed before the width, 80, but the width is written first. The comparison
    // below is on the text, so the order of members counts.
    adapter.AddColumn(QStringLiteral("price"), QStringLiteral("价格"), QStringLiteral("money"), 12, 80,
                      TPageColumnAlignment::Center);
    EXPECT_EQ(adapter.GetColumnsConfig().ToString(),
              QStringLiteral(R"({"id":{"type":"int","align":"right"},)"
                             R"("price":{"title":"价格","type":"money","width":80,"size":12,"align":"center"}})"));
    // A second column of the same name is a second member.
    adapter.AddColumn(QStringLiteral("id"), QString(), QStringLiteral("string"), 0, 0, TPageColumnAlignment::Left);
    EXPECT_EQ(adapter.GetColumnsConfig().Count(), 3);
}

TEST(PageAdapterTest, RowActionsWithAndWithoutHandlers)
{
    TTestPageAdapter adapter;
    const IPageViewRowActionPtr plain = adapter.AddRowAction(QStringLiteral("detail"), nullptr);
    // Without an enabling handler the row alone decides: -1, no row, is refused and row 0 is
    // accepted.
    EXPECT_FALSE(plain->IsEnabled(nullptr, -1));
    EXPECT_TRUE(plain->IsEnabled(nullptr, 0));
    EXPECT_EQ(plain->GetDisplayName(), QStringLiteral("detail"));
    plain->Execute(nullptr, 0);  // nothing to run

    IPageViewAdapter *seen = nullptr;
    int executed = -1;
    const IPageViewRowActionPtr cancel = adapter.AddRowAction(
        QStringLiteral("cancel"), [&](IPageViewAdapter &view, QObject *, int row) {
            seen = &view;
            executed = row;
        },
        [](IPageViewAdapter &, QObject *, int row, bool &accept) { accept = accept && row % 2 == 0; });
    // The display name is set on the concrete action class, hence the cast. Until then the name
    // itself is shown.
    std::dynamic_pointer_cast<TBasePageViewRowAction>(cancel)->SetDisplayName(QStringLiteral("取消订单"));
    EXPECT_EQ(cancel->GetDisplayName(), QStringLiteral("取消订单"));
    EXPECT_TRUE(cancel->IsEnabled(nullptr, 2));
    EXPECT_FALSE(cancel->IsEnabled(nullptr, 3));
    cancel->Execute(nullptr, 4);
    EXPECT_EQ(seen, &adapter);
    EXPECT_EQ(executed, 4);
    EXPECT_EQ(adapter.GetActions().size(), 2u);
}

TEST(PageAdapterTest, FilterParamsLeaveTheLeadingEntriesAndForceStringsByDataType)
{
    TTestPageAdapter adapter;
    adapter.AddFilter(QStringLiteral("status"), QStringLiteral("状态"), QStringLiteral("int"), QString(), QStringLiteral("0"));
    adapter.AddFilter(QStringLiteral("code"), QStringLiteral("编号"), QStringLiteral("string"), QString(), QString());
    adapter.SetFilterValue(QStringLiteral("status"), QStringLiteral("1"));
    adapter.SetFilterValue(QStringLiteral("code"), QStringLiteral("0012"));
    adapter.SetFilterValue(QStringLiteral("undeclared"), QStringLiteral("7"));

    THttpPairs pairs;
    // The 2 reserves that many empty entries at the front for the caller to fill; with three
    // filters set, five pairs come out.
    adapter.BuildFilterParams(2, pairs);
    ASSERT_EQ(pairs.size(), 5u);
    EXPECT_TRUE(pairs[0].Key.isEmpty());
    EXPECT_TRUE(pairs[1].Key.isEmpty());
    EXPECT_EQ(pairs[2].Key, QStringLiteral("status"));
    EXPECT_EQ(pairs[2].Value, QStringLiteral("1"));
    EXPECT_TRUE(pairs[2].Required);
    EXPECT_FALSE(pairs[2].AllowEmpty);
    EXPECT_FALSE(pairs[2].ForceAsString);
    EXPECT_EQ(pairs[3].Key, QStringLiteral("code"));
    // A string type forces quoting, as 0012 sent as a number would lose its zeros. The int filter
    // above is not forced.
    EXPECT_TRUE(pairs[3].ForceAsString);
    // A filter without a definition counts as a string.
    EXPECT_TRUE(pairs[4].ForceAsString);
}

TEST(PageAdapterTest, SetPageNoLoadsThePageAndAFailedLoadLeavesNoRows)
{
    TTestPageAdapter adapter;
    int changes = 0;
    adapter.SetOnDataChanged([&](IPageViewAdapter &) { ++changes; });
    adapter.SetPageSize(5);
    adapter.SetPageNo(2);
    EXPECT_EQ(adapter.GetPageNo(), 2);
    EXPECT_EQ(adapter.GetPageData().Count(), 5);
    // The first row of page 2 has id 2 * 100 + 0.
    EXPECT_EQ(adapter.GetPageData()[0].IntByName(QStringLiteral("id")), 200);
    EXPECT_EQ(adapter.GetPageCount(), 3);
    EXPECT_EQ(changes, 1);

    adapter.failNext = true;
    // The exception passes through SetPageNo to the caller. The five rows of page 2 are gone
    // afterwards, so old rows can't be taken for those of page 3.
    EXPECT_THROW(adapter.SetPageNo(3), EShopException);
    EXPECT_EQ(adapter.GetPageData().Count(), 0);
    // The failed load sends no notice; the caller learns of it from the exception alone.
    EXPECT_EQ(changes, 1);
}

} // namespace
