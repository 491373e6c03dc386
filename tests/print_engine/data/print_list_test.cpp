// The print list on both backends: every sort of the settings window in both directions over one
// selection, another user's groups and unselected ones left out, the reverse list the exact reverse of the
// print order, and a setting text that is none of the sorts refused.
#include "print_test.h"

#include "print_engine/data/print_sort.h"

namespace {

// Drives one fixture of trades and goods lines through the print list: each case puts its setting
// text into the print settings, and the group numbers that come back are compared with the order
// written in the case. The fixture is loaded before the settings and the user id are given to the
// api, and the test body then asks for the list in both directions. A second test, without a
// database, ties the same case table to the sort map, so the two have to be extended together.
struct TListCase {
    const char *name;
    const char *setting;
    // A setting that is refused has the order of the empty setting here: 14, 13, 12, 11, the
    // larger group number first.
    QList<qint64> groups;  // in print order (PrintOutSidAsc)
};

// Four selected groups; 13 holds two orders with a line each. Every goods column orders the groups in its
// own way (13 by its smaller line), and 11's outer SKU code is empty.
const TListCase ListCases[] = {
    {"none", "", {14, 13, 12, 11}},
    {"created", "top_created", {12, 13, 11, 14}},
    {"pay_time", "top_pay_time", {13, 11, 14, 12}},
    {"payment", "top_payment", {12, 14, 13, 11}},
    {"post_fee", "top_post_fee", {14, 11, 13, 12}},
    {"payment_post_fee", "top_payment,top_post_fee", {12, 14, 13, 11}},
    {"post_fee_payment", "top_post_fee,top_payment", {12, 14, 13, 11}},
    {"title", "top_title", {12, 13, 11, 14}},
    {"properties", "top_sku_properties_name", {12, 14, 11, 13}},
    {"outer_iid", "top_outer_iid", {14, 11, 13, 12}},
    {"outer_sid", "top_outer_sid", {12, 13, 14, 11}},
    {"short_title", "top_short_title", {14, 11, 13, 12}},
    {"sku_short_title", "top_sku_short_title", {13, 12, 14, 11}},
    {"num", "top_num", {11, 13, 12, 14}},
    {"title_properties", "top_title,top_sku_properties_name", {12, 13, 11, 14}},
    {"short_title_properties", "top_short_title,top_sku_properties_name", {14, 11, 13, 12}},
    {"outer_iid_properties", "top_outer_iid,top_sku_properties_name", {14, 11, 13, 12}},
    {"outer_sid_properties", "top_outer_sid,top_sku_properties_name", {12, 13, 14, 11}},
    {"outer_iid_outer_sid", "top_outer_iid,top_outer_sid", {14, 11, 13, 12}},
    {"title_num", "top_title,top_num", {12, 13, 11, 14}},
    {"short_title_num", "top_short_title,top_num", {14, 11, 13, 12}},
    {"outer_iid_num", "top_outer_iid,top_num", {14, 11, 13, 12}},
    {"properties_num", "top_sku_properties_name,top_num", {12, 14, 11, 13}},
    {"title_properties_num", "top_title,top_sku_properties_name,top_num", {12, 13, 11, 14}},
    {"short_title_properties_num", "top_short_title,top_sku_properties_name,top_num", {14, 11, 13, 12}},
    {"outer_iid_properties_num", "top_outer_iid,top_sku_properties_name,top_num", {14, 11, 13, 12}},
    {"num_outer_iid_properties", "top_num,top_outer_iid,top_sku_properties_name", {11, 13, 12, 14}},
    {"num_outer_sid_properties", "top_num,top_outer_sid,top_sku_properties_name", {11, 13, 12, 14}},
    {"outer_iid_outer_sid_num", "top_outer_iid,top_outer_sid,top_num", {14, 11, 13, 12}},
    {"not_a_sort", "top_title; DROP TABLE top_trade", {14, 13, 12, 11}},
    {"upper_case", "TOP_CREATED", {14, 13, 12, 11}},
};

class PrintListTest : public DbCaseTest<TListCase> {
protected:
    // Loads the same rows for each case; only the setting text differs, so a difference in the
    // order can come from nothing but the sort.
    void SetUp() override
    {
        DbCaseTest::SetUp();
        // A skip in the base SetUp ends only that function, so without this return the rows would
        // be written with no backend to take them.
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        struct TOrder {
            qint64 group;
            const char *tid, *user, *created, *paid;
            int payment, postFee;
            int xuan;
        };
        // Group 13 takes its earliest date: for top_created that is 01-02, which puts it between
        // 12 (01-01) and 11 (01-03), while its later order of 01-04 would put it behind 11.
        // Payments are added up over the group: 5 + 7 = 12 puts 13 ahead of 11 with 10, though
        // neither order alone would. Groups 15 and 16 hold the earliest dates and the highest
        // amounts, so a leak of either would show at the head of the list.
        const TOrder orders[] = {
            {11, "T11", "u1", "2024-01-03 10:00:00", "2024-01-02 10:00:00", 10, 8, 1},
            {12, "T12", "u1", "2024-01-01 10:00:00", "2024-01-05 10:00:00", 30, 2, 1},
            {13, "T13a", "u1", "2024-01-04 10:00:00", "2024-01-01 10:00:00", 5, 3, 1},
            {13, "T13b", "u1", "2024-01-02 10:00:00", "2024-01-03 10:00:00", 7, 3, 1},
            {14, "T14", "u1", "2024-01-05 10:00:00", "2024-01-04 10:00:00", 20, 10, 1},
            {15, "T15", "u2", "2023-12-01 10:00:00", "2023-12-01 10:00:00", 99, 99, 1},
            {16, "T16", "", "2023-12-01 10:00:00", "2023-12-01 10:00:00", 99, 99, 0},
        };
        for (const TOrder &o : orders)
            Row("top_trade", {{"top_xuhao", o.group}, {"top_tid", o.tid}, {"top_lock_uid", o.user},
                              {"top_xuanzhong", o.xuan}, {"top_created", o.created}, {"top_pay_time", o.paid},
                              {"top_payment", o.payment}, {"top_post_fee", o.postFee}});
        struct TLine {
            qint64 group;
            const char *tid, *title, *shortTitle, *skuShort, *iid, *sid, *props;
            int num;
        };
        // The smaller text of a group decides: 13 has the titles D and B and sorts as B, between A
        // of 12 and C of 11. The empty outer SKU code of 11 goes last, not first. The line of 15
        // has "0" in its text columns, which sorts ahead of the letters and so would be seen at
        // once if another user's group came through.
        const TLine lines[] = {
            {11, "T11", "C", "b", "d", "b1", "", "c", 1},
            {12, "T12", "A", "d", "b", "d1", "a2", "a", 4},
            {13, "T13a", "D", "c", "a", "c1", "b2", "d", 2},
            {13, "T13b", "B", "e", "e", "e1", "d2", "e", 1},
            {14, "T14", "E", "a", "c", "a1", "c2", "b", 5},
            {15, "T15", "0", "0", "0", "0", "0", "0", 1},
        };
        for (const TLine &l : lines)
            Row("top_order", {{"top_xuhao", l.group}, {"top_tid", l.tid}, {"top_title", l.title},
                              {"top_short_title", l.shortTitle}, {"top_sku_short_title", l.skuShort},
                              {"top_outer_iid", l.iid}, {"top_outer_sid", l.sid},
                              {"top_sku_properties_name", l.props}, {"top_num", l.num}});
        TPrintSettings settings;
        settings.XuhaoOrderByField = QString::fromLatin1(TestCase().setting);
        api.SetSettings(settings);
        // Has to equal the top_lock_uid of groups 11 to 14, as the list is limited to the groups
        // this user holds.
        api.SetUserId(QStringLiteral("u1"));
    }
    void Row(const char *table, TColumns columns) { InsertRow(Db(), table, columns); }
    TPrintApi api;
};

} // namespace

// The first list is checked against the case table and the second against the first, so the
// expected orders have to be written down for one direction only.
TEST_P(PrintListTest, ListsTheUsersGroupsInPrintOrderAndTheReverseListBackwards)
{
    const TPrintList list = api.GetPrintSql(TCreateOutSidShunXuEnum::PrintOutSidAsc);
    EXPECT_EQ(list.Groups(), TestCase().groups);
    const TPrintList reverse = api.GetPrintSql(TCreateOutSidShunXuEnum::PrintOutSidDsc);
    // Turned round from the list just read and not from the case table, so groups that compare
    // equal in the sort must change places as well.
    QList<qint64> backwards = list.Rows;
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(reverse.Rows, backwards);
    // The seven orders of SetUp are still there, which matters for the case whose setting text
    // carries a DROP TABLE.
    EXPECT_EQ(Dm().QueryValue(QStringLiteral("SELECT COUNT(*) FROM top_trade")).toInt(), 7);
}

VELMORA_DB_CASE_SUITE(PrintListTest, TListCase, ListCases);

// Walks from the map to the case table, so a sort added to the map fails here until it has a case
// of its own. The table may hold further settings, such as the refused ones.
TEST(PrintSortMap, HasTheTwentySixSortsBothWays)
{
    // An assertion that stops the test, since the loop below would pass without a single check on
    // an empty map.
    ASSERT_EQ(TPrintSort::FieldMap().size(), 26);
    for (const auto &[columns, display] : TPrintSort::FieldMap()) {
        // The list table above runs every sort of the map.
        EXPECT_TRUE(std::any_of(std::begin(ListCases), std::end(ListCases),
                                [&](const TListCase &c) { return columns == QLatin1String(c.setting); }))
            << columns.toStdString();
        EXPECT_EQ(TPrintApi::GetPrintOrderByFieldEnByCn(display), columns);
        // The lookup of the display name ignores case, unlike the setting itself: TOP_CREATED
        // finds its name here, but as a setting it lists the groups as if nothing were set.
        EXPECT_EQ(TPrintApi::GetPrintOrderByFieldCnByEn(columns.toUpper()), display);
        EXPECT_TRUE(TPrintSort::IsPrintListSort(columns));
    }
    EXPECT_EQ(TPrintApi::GetPrintOrderByFieldEnByCn(QStringLiteral("商品标题 + 商品数量")), "top_title,top_num");
    EXPECT_EQ(TPrintApi::GetCaiNiaoFieldCnByEn("top_outer_iid,top_outer_sid"), QStringLiteral("商家编码 + 二级商家编码"));
    // The display text has to match with the blanks around the plus sign; without them the answer
    // is empty.
    EXPECT_EQ(TPrintApi::GetPrintOrderByFieldEnByCn(QStringLiteral("商品标题+商品数量")), "");
    // One unknown column empties the whole answer; the known top_title is not translated on its
    // own.
    EXPECT_EQ(TPrintApi::GetPrintOrderByFieldCnByEn("top_title,top_price"), "");
    // The check is for the exact text, so a single trailing blank is enough to refuse a sort.
    EXPECT_FALSE(TPrintSort::IsPrintListSort("top_title "));
}
