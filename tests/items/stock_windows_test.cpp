// The stock windows' controllers on both backends: goods received by scanning bar codes and by taking a
// keyword suggestion, the keyboard path through the line editor, a batch posted with its counters (a
// kept posted line not booked again) and the user's own lines only; the bundle list's checks and stored
// form; the statistics window's ticks kept in the local settings, a wrong record deleted; the stock check;
// and the profit report, whose range stays when the window comes back.
#include "items/reports/item_log_controller.h"
#include "items/reports/profit_report_controller.h"
#include "items/reports/ti_jian_item_controller.h"
#include "items/stock/stock_staging_controller.h"
#include "items/stock/zu_he_list_controller.h"

#include "data/grids/grid_model.h"
#include "data/stock/item_intemp_api.h"
#include "items_test.h"
#include "platform/helpers/local_settings.h"

#include <QDir>

namespace {

// Every test starts with 10 pieces of each SKU, so the stock figures below can be worked out from
// 10. The bar codes 690001 to 690003 belong to complete goods, 690009 to the SKU without an item
// row.
class StockWindowsTest : public ItemsTest {
protected:
    void SetUp() override
    {
        ItemsTest::SetUp();
        if (IsSkipped())
            return;
        AddItem("M1", "连衣裙");
        AddSku("M1", "M1-R", "10", "690001");
        AddSku("M1", "M1-B", "10", "690002");
        AddItem("M2", "羊毛袜");
        AddSku("M2", "M2-1", "10", "690003");
        AddSku("GONE", "G-1", "10", "690009");  // a SKU whose item row is missing
    }
    // Returns the cells in the order the grid shows them, so a comparison also checks how the
    // lines are sorted.
    QStringList LineCells(TStockStagingController &c, const char *column)
    {
        QStringList cells;
        TGridModel &lines = c.Lines();
        for (int row = 0; row < lines.rowCount(); ++row)
            cells << lines.Value(row, QString::fromLatin1(column)).toString();
        return cells;
    }
    // Reads the table and not a window's model, so it shows what was really booked.
    QString Stock(const char *sid)
    {
        return Value(QStringLiteral("SELECT top_real_num FROM top_item_sku WHERE top_outer_sid = '%1'").arg(QLatin1String(sid)));
    }
};

} // namespace

TEST_P(StockWindowsTest, GoodsReceivedByScanAndByKeywordArePostedOnceEach)
{
    TStockStagingController in(TStockDirection::In, Dm(), prompts);
    in.Hooks().HasRight = [](TRight) { return true; };
    in.Show();
    EXPECT_EQ(in.SuccessText(), QStringLiteral("成功：0"));
    in.Mode = TStockStagingController::BarCodeMode;
    // An unknown code is reported when the key goes down; the key-up that follows only returns
    // false and adds no line.
    in.ScanKeyDown(QStringLiteral("000000"));
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("没有搜索到对应商品"));
    EXPECT_FALSE(in.ScanKeyUp(QStringLiteral("000000")));
    // This code does belong to an SKU, but its item GONE has no row, so the line is refused with a
    // message of its own.
    EXPECT_FALSE(in.ScanKeyUp(QStringLiteral("690009")));
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("没有搜到,此商家编码,请核查"));
    // Blanks around a scanned code are dropped before the search.
    ASSERT_TRUE(in.ScanKeyUp(QStringLiteral(" 690001 ")));
    ASSERT_TRUE(in.ScanKeyUp(QStringLiteral("690001"))) << "the same code twice gives two lines";
    EXPECT_EQ(LineCells(in, "top_bar_code"), (QStringList{"690001", "690001"}));
    // The 1 is only a proposal for the quantity box. A line gets its quantity through LeaveNum, so
    // the first of the two scanned lines keeps 0.
    const TStockStagingController::TFocusMove move = in.AfterAdd();
    EXPECT_EQ(move.To, TStockStagingController::TBox::Num);
    EXPECT_EQ(move.NumText, QStringLiteral("1"));
    // Goes to the line added last.
    in.LeaveNum(QStringLiteral("3"));
    // The price is stored after the scan and still proposed, so ProposedPrice does not rely on
    // what was read when the line was added.
    Exec(QStringLiteral("UPDATE top_item_sku SET top_last_inprice = 12.5 WHERE top_outer_sid = 'M1-R'"));
    EXPECT_EQ(TSqlDialect::CurrencyFromDb(in.ProposedPrice()).ToString(), QStringLiteral("12.5")) << "the last purchase price";
    in.LeavePrice(QStringLiteral("12"));
    in.LeaveMemo(QStringLiteral(" 到货 "));
    // Enter in the memo box leads back to the input box, ready for the next code.
    EXPECT_EQ(in.EnterInMemo().To, TStockStagingController::TBox::Input);

    // Keyword mode: the suggestion of a title, taken.
    in.Mode = TStockStagingController::KeywordMode;
    // Only M2 has 羊毛 in its title and it has one SKU, hence one suggestion. Take adds the line at
    // once and shows both codes in the input box.
    ASSERT_EQ(in.Search(QStringLiteral("羊毛")), 1);
    ASSERT_TRUE(in.Take(0));
    EXPECT_EQ(in.InputText, QStringLiteral("M2—M2-1"));
    EXPECT_TRUE(in.PictureShown());
    in.LeaveNum(QStringLiteral("2"));
    in.LeavePrice(QString());
    // A line of another user is not posted from here.
    TItemIntempApi staff;
    // A second API object with another user id puts a line of 50 into the same table. Were it
    // posted from this window, M1-B would rise from 10 to 60.
    staff.SetUserId(QStringLiteral("staff"));
    TStagingLine theirs;
    theirs.OuterIid = QStringLiteral("M1");
    theirs.OuterSid = QStringLiteral("M1-B");
    theirs.Num = 50;
    staff.Insert(theirs);

    // Answers no to clearing the posted lines, because the second Post below needs them still
    // there.
    prompts.askAnswers = {false};
    in.Post();
    // Two scanned lines and the one taken by keyword. The line with quantity 0 counts as a success
    // although it moves no stock.
    EXPECT_EQ(in.SuccessText(), QStringLiteral("成功：3"));
    EXPECT_EQ(in.FailureText(), QStringLiteral("失败：0"));
    EXPECT_EQ(prompts.asked.last(), QStringLiteral("提示|入库操作完成,是否自动清除入库成功的记录？"));
    EXPECT_EQ(Stock("M1-R"), QStringLiteral("13")) << "one line of 3 and one of 0";
    EXPECT_EQ(Stock("M2-1"), QStringLiteral("12"));
    EXPECT_EQ(Stock("M1-B"), QStringLiteral("10"));
    // The quantity 3 picks out one log row, as the other two were booked with 0 and 2. The memo
    // arrives without its blanks.
    EXPECT_EQ(Value("SELECT top_admin_memo FROM top_item_inlog WHERE top_in_num = 3"), QStringLiteral("到货"));
    EXPECT_EQ(Value("SELECT top_do_user FROM top_item_inlog WHERE top_in_num = 3"), User);
    // Posting the kept lines again books nothing.
    prompts.askAnswers = {true};
    // The kept lines are marked as posted and passed over, so the stock stays at 13. The counter
    // starts from 0 in each run.
    in.Post();
    EXPECT_EQ(in.SuccessText(), QStringLiteral("成功：0"));
    EXPECT_EQ(Stock("M1-R"), QStringLiteral("13"));
    EXPECT_EQ(in.Lines().rowCount(), 0) << "the posted lines cleared";
    // The other user's line survives the clearing, which is limited to the user's own lines just
    // as the posting is.
    EXPECT_TRUE(staff.CheckExistData());
    in.Close();
}

TEST_P(StockWindowsTest, GoodsIssuedByHandAndABundleWithItsComponents)
{
    // Turns M1-B into a bundle: each piece issued also takes two pieces of M2-1 out of stock.
    Exec(QStringLiteral("UPDATE top_item_sku SET top_zuhe_list = '[{\"top_outer_iid\":\"M2\",\"top_outer_sid\":\"M2-1\",\"top_out_num\":\"2\"}]' "
                        "WHERE top_outer_sid = 'M1-B'"));
    TStockStagingController out(TStockDirection::Out, Dm(), prompts);
    QDateTime now(QDate(2024, 5, 1), QTime(9, 30));
    // The clock stands still until the test changes it, so both lines get their number from the
    // same moment.
    out.Hooks().Now = [&] { return now; };
    out.Show();
    out.Mode = TStockStagingController::BarCodeMode;
    ASSERT_TRUE(out.ScanKeyUp(QStringLiteral("690002")));
    out.LeaveNum(QStringLiteral("1"));
    out.LeavePrice(QStringLiteral("30"));
    ASSERT_TRUE(out.ScanKeyUp(QStringLiteral("690001")));
    out.LeaveNum(QStringLiteral("2"));
    // The number is the time down to the millisecond, 20240501 093000 000. As that one is taken,
    // the second line gets 001. The newest line comes first.
    EXPECT_EQ(LineCells(out, "top_tid"), (QStringList{"20240501093000001", "20240501093000000"})) << "two stamps in one millisecond";
    EXPECT_FALSE(out.ScanKeyUp(QStringLiteral("690009")));
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("没有搜到此商家编码,请核查"));
    out.UseNum = out.UsePrice = out.UseMemo = false;
    EXPECT_TRUE(out.EnterInNum().ClearNum) << "the stock-out window empties the quantity too";
    prompts.askAnswers = {false};
    out.Post();
    EXPECT_EQ(out.SuccessText(), QStringLiteral("成功：2"));
    // M1-B goes from 10 to 9 for itself, M2-1 from 10 to 8 for 1 bundle of 2, and M1-R from 10 to
    // 8 for its own 2.
    EXPECT_EQ(Stock("M1-B"), QStringLiteral("9"));
    EXPECT_EQ(Stock("M2-1"), QStringLiteral("8")) << "the bundle's component";
    EXPECT_EQ(Stock("M1-R"), QStringLiteral("8"));
    // Two lines give three log rows, because the bundle's component is logged in addition to the
    // bundle.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_item_outlog"), QStringLiteral("3"));
    // Shows only lines that failed. The two posted lines are still stored, which is why Close has
    // something to ask about.
    out.ShowFailures();
    EXPECT_EQ(out.Lines().rowCount(), 0);
    prompts.askAnswers = {true};
    out.Close();
    EXPECT_EQ(prompts.asked.last(), QStringLiteral("提示|存在没有入库的记录,是否清除"));
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_item_outtemp"), QStringLiteral("0"));
}

TEST_P(StockWindowsTest, TheBundleListChecksItsLinesAndStoresAnArray)
{
    TZuHeListController bundle(Dm(), prompts);
    // A stored text that cannot be parsed gives an empty list instead of an error. The other two
    // arguments are the codes of the bundle itself, which Add compares with each new line.
    bundle.Start(QStringLiteral("not json"), QStringLiteral("M1"), QStringLiteral("M1-B"));
    EXPECT_TRUE(bundle.Lines().isEmpty());
    bundle.Start(QStringLiteral(R"([{"top_outer_iid":"M2","top_outer_sid":"M2-1","top_out_num":"2"}])"), QStringLiteral("M1"), QStringLiteral("M1-B"));
    EXPECT_EQ(bundle.Lines(), QStringList{QStringLiteral("M2 ---------- M2-1 ---------- 2")});
    // Each row breaks one rule: a missing code, the bundle's own pair, a pair already listed. The
    // last differs in its quantity, 3 against 2, so a duplicate is decided by the two codes alone.
    const struct {
        const char *iid, *sid, *num, *message;
    } refused[] = {{"", "x", "1", "信息输入不完整！"},
                   {"M1", "M1-B", "1", "商家编码和二级商家编码不允许与此商品本身一样,请修改."},
                   {"M2", "M2-1", "3", "此商家编码、二级商家编码已经添加过,不可再次添加."}};
    for (const auto &r : refused) {
        bundle.OuterIid = QString::fromLatin1(r.iid);
        bundle.OuterSid = QString::fromLatin1(r.sid);
        bundle.Num = QString::fromLatin1(r.num);
        EXPECT_FALSE(bundle.Add());
        EXPECT_EQ(prompts.informed.last(), QString::fromUtf8(r.message));
    }
    // 连衣 matches the title of M1, and each of its two SKUs is a suggestion. Here Take only fills
    // the boxes; the line is added by Add.
    ASSERT_EQ(bundle.Search(QStringLiteral("连衣")), 2);
    ASSERT_TRUE(bundle.Take(0));
    EXPECT_EQ(bundle.Num, QStringLiteral("1"));
    // Without the SKU code the pair is M1 and nothing, which is not the bundle's own pair M1 and
    // M1-B, so that check lets it through.
    bundle.OuterSid.clear();
    bundle.Num = QStringLiteral("0");
    EXPECT_TRUE(bundle.Add()) << "no SKU outer id and a quantity 0 are taken";
    // Compared as text: the order of the lines, the order of the keys and the quantities written
    // as strings are all part of the stored form.
    EXPECT_EQ(bundle.Save(), QStringLiteral(R"([{"top_outer_iid":"M2","top_outer_sid":"M2-1","top_out_num":"2"},)"
                                            R"({"top_outer_iid":"M1","top_outer_sid":"","top_out_num":"0"}])"));
    // The second line moves up to 0 once the first is gone, so the same index empties the list.
    bundle.Remove(0);
    bundle.Remove(0);
    EXPECT_EQ(bundle.Save(), QString()) << "an empty list is an empty text";
}

TEST_P(StockWindowsTest, StatisticsKeepTheirTicksAndADeletedRecordPutsTheStockRight)
{
    TLocalSettings settings(QDir(dataDir.path()).filePath(QStringLiteral("config.settings")));
    TLocalSettings::SetCurrent(&settings);
    TItemLogController log(Dm(), prompts);
    // With today fixed at 31 May, the window opens on a range that begins on the first of that
    // month.
    log.Hooks().Today = [] { return QDate(2024, 5, 31); };
    // Grants everything except itemProfit, so the named lookup has to turn the text into exactly
    // that right to return false.
    log.Hooks().HasRight = [](TRight right) { return right != TRight::itemProfit; };
    EXPECT_FALSE(log.HasRightNamed(QStringLiteral("itemProfit")));
    TStockStagingController in(TStockDirection::In, Dm(), prompts);
    in.Show();
    in.Mode = TStockStagingController::BarCodeMode;
    in.ScanKeyUp(QStringLiteral("690003"));
    // Receives 4 pieces at 5, which brings M2-1 from 10 to 14.
    in.LeaveNum(QStringLiteral("4"));
    in.LeavePrice(QStringLiteral("5"));
    prompts.askAnswers = {true};
    in.Post();
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));

    log.ShowLogs(TStockLog::In);
    EXPECT_EQ(log.Start, QDate(2024, 5, 1));
    EXPECT_EQ(log.Logs(TStockLog::In).rowCount(), 1);
    log.ShowSummary(TStockLog::In);
    // Without a ticked item there is nothing to group by, so the summary is refused before any
    // query result is shown.
    EXPECT_FALSE(log.RunSummary(TStockLog::In));
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("请先选择要统计的项"));
    log.SetOption(QStringLiteral("RuKuHuiZongTopOuterSid_chk"), true);
    // The tick is stored under the window's path at once, but the file is written later, which is
    // why a save is still pending.
    EXPECT_TRUE(settings.BoolByPath(QStringLiteral("ItemStorage.Statics.RuKuHuiZongTopOuterSid_chk")));
    EXPECT_TRUE(settings.SavePending());
    // The receipt was booked at the real date, not at the fixed one of the log window, so the
    // range has to be moved there.
    log.Start = log.End = QDate::currentDate();
    ASSERT_TRUE(log.RunSummary(TStockLog::In));
    ASSERT_EQ(log.Summary(TStockLog::In).rowCount(), 1);
    EXPECT_EQ(log.Summary(TStockLog::In).Value(0, QStringLiteral("二级商家编码")).toString(), QStringLiteral("M2-1"));
    const QList<TDBGridColumn> columns = log.SummaryColumns(TStockLog::In);
    ASSERT_EQ(columns.size(), 3);
    EXPECT_EQ(columns[0].Width, 150);
    EXPECT_TRUE(columns[2].FooterSum);
    log.Keyword = QStringLiteral("M2-1");
    log.RunStockTaking();
    ASSERT_EQ(log.StockTaking().rowCount(), 1);
    // The 10 opening pieces have no purchase record, so the price comes from the one receipt: 14
    // times 5 is 70.
    EXPECT_EQ(TSqlDialect::CurrencyFromDb(log.StockTaking().Value(0, QStringLiteral("top_inprice_sum"))).ToString(), QStringLiteral("70"))
        << "14 in stock at the average purchase price 5";

    log.Start = QDate::fromString(today, QStringLiteral("yyyy-MM-dd"));
    log.End = log.Start;
    log.Keyword.clear();
    log.QueryLogs(TStockLog::In);
    // DeleteCurrent works on the current row of the list, so the row is chosen first. Deleting the
    // receipt of 4 takes the stock from 14 back to 10.
    log.Logs(TStockLog::In).SetCurrentRow(0);
    log.DeleteCurrent(TStockLog::In);
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("平均进价和库存数量自动重新计算成功,操作成功"));
    EXPECT_EQ(Stock("M2-1"), QStringLiteral("10"));
    EXPECT_THROW(log.DeleteCurrent(TStockLog::In), EDatabaseError) << "nothing left to delete";
    // The current settings are a shared pointer to an object local to this test, so it is cleared
    // before that object goes.
    TLocalSettings::SetCurrent(nullptr);
}

TEST_P(StockWindowsTest, TheStockCheckAndTheProfitReportWhoseRangeStays)
{
    // Makes M1-R the one SKU that is short: 3 in stock against a warning value of 5, while the
    // others keep 10.
    Exec(QStringLiteral("UPDATE top_item_sku SET top_real_num = 3, top_warning_value = 5 WHERE top_outer_sid = 'M1-R'"));
    TTiJianItemController check(Dm(), prompts);
    EXPECT_FALSE(check.Query(QStringLiteral("五")));
    EXPECT_EQ(prompts.informed.last(), QStringLiteral("请输入有效的库存数量值"));
    ASSERT_TRUE(check.Query(QStringLiteral("5")));
    ASSERT_EQ(check.Model().rowCount(), 1);
    // 3 is not below 1, so the list becomes empty. The query itself still counts as valid.
    EXPECT_TRUE(check.Query(QString())) << "an empty box is 1";
    EXPECT_EQ(check.Model().rowCount(), 0);
    // Compares each SKU with its own warning value instead of the number in the box.
    check.LowStock();
    ASSERT_EQ(check.Model().rowCount(), 1);
    // An empty text means that the value was stored; otherwise the text is the reason for the
    // refusal, as for 九 below.
    EXPECT_EQ(check.Post(0, QStringLiteral("top_real_num"), QStringLiteral("9")), QString());
    EXPECT_EQ(Stock("M1-R"), QStringLiteral("9")) << "the grid is a live view";
    EXPECT_FALSE(check.Post(0, QStringLiteral("top_real_num"), QStringLiteral("九")).isEmpty());

    TStockStagingController out(TStockDirection::Out, Dm(), prompts);
    out.Show();
    out.Mode = TStockStagingController::BarCodeMode;
    out.ScanKeyUp(QStringLiteral("690003"));
    out.LeaveNum(QStringLiteral("2"));
    out.LeavePrice(QStringLiteral("9.5"));
    prompts.askAnswers = {true};
    out.Post();
    TProfitReportController profit(Dm());
    profit.Activated();
    ASSERT_EQ(profit.Model().rowCount(), 1);
    // M2-1 was never purchased here, so no cost is taken off and the profit is the whole sale, 2
    // times 9.5. The bar is named after both codes.
    EXPECT_EQ(profit.Bars(), (QList<QPair<QString, double>>{{QStringLiteral("M2(M2-1)"), 19.0}}));
    ASSERT_EQ(profit.Days().size(), 1);
    EXPECT_EQ(profit.Days()[0].first, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    profit.ApplyPreset(TProfitReportController::TPreset::LastMonth);
    profit.Start = QDate(2020, 1, 1);
    profit.End = QDate(2020, 1, 31);
    // The first activation chose a range that holds today's sale. This one must not choose again,
    // or the sale would come back into the report; January 2020 has none.
    profit.Activated();
    EXPECT_EQ(profit.Start, QDate(2020, 1, 1)) << "coming back keeps the chosen range";
    EXPECT_EQ(profit.Model().rowCount(), 0);
    EXPECT_TRUE(profit.Bars().isEmpty());
}

VELMORA_DB_TEST_SUITE(StockWindowsTest);
