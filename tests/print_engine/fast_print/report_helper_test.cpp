// The report-script helper functions through a template: the order being printed answers the calls that
// name it (with its merged sub-orders), other groups come from the database through the engine's worker.
#include "print_engine_test.h"

#include "platform/goods/goods_item.h"
#include "platform/goods/goods_list.h"
#include "platform/orders/order_list.h"
#include "print_engine/fast_print/report_helper.h"
#include "report/report_engine.h"

namespace {
// Tells the helper which order is being printed. Order is null until the test sets it, and the
// settings stay null because the helper gets its print settings through its constructor.
class TActive : public ILocalWaybillPrintProcessor {
public:
    IOrderItemPtr GetActiveOrder() const override { return Order; }
    IWaybillPrintSettingsPtr GetActiveSettings() const override { return nullptr; }
    IOrderItemPtr Order;
};

class ReportHelperTest : public PrintEngineTest {
protected:
    TPrintSettings Settings()
    {
        // The expected texts in the table depend on these values. With this format a line 杯 of
        // number 1 prints as 杯*1, and the delimiter follows each entry, the last one included:
        // "杯*1,杯*2,".
        TPrintSettings s;
        s.BuyerMessageEnabled = true;
        s.SellerMemoEnabled = true;
        s.OrderListEnabled = true;
        s.OrderListFormat = QStringLiteral("[商品简称]*[数量]");
        s.OrderListDelimiter = QStringLiteral(",");
        s.OrderListNotWrap = true;
        return s;
    }
};
VELMORA_DB_TEST_SUITE(ReportHelperTest);

struct THelperCase {
    // The call is a template expression and text is what it must print. Results are matched to
    // cases by position, so each case has to yield exactly one printed text.
    const char *call;
    const char *text;
};
// Group 1 is the order being printed (M1 with sub-order M2); group 2 is only in the database.
const THelperCase kHelperCases[] = {
    {"[MyBuyerMessage('1')]", "(1) 快点;(2) 包好;"},
    {"[MyBuyerMessage('1', False)]", "(1) 快点;(2) 包好;"},
    {"[MySellerMemo('1')]", "(1) 送礼;"},
    {"[MySellerFlag('1')]", "红,无"},
    {"[MySellerFlagByTid('M2')]", "无色"},
    {"[MyBuyerMessageByTid('M2')]", "包好"},
    {"[MyTidList('1')]", "M1,M2"},
    {"[MyOrderList('1')]", "杯*1,杯*2,"},
    {"[MyOrderRecordCount('1')]", "2"},
    {"[MyCustomMemo('1')]", "(1) 刻字;(2) ;"},
    {"[GetCurrentLogisticsNo()]", "YT1"},
    {"[GetPackageCount()]", "1"},
    {"[GetPrintExtAttr('data.cpCode')]", "YTO"},
    {"[MyTidList('2')]", "D1"},
    {"[MyBuyerMessage('2')]", "买家留言：(1) 数据库;"},
    {"[MyNumSum('2')]", "3"},
    {"[MyYinCang('abcde', '*')]", "ab**e"},
    {"[MyTypeToCn('2')]", "货到付款"},
};
}  // namespace

TEST_P(ReportHelperTest, TheActiveOrderAnswersItsCallsAndTheDatabaseTheOthers)
{
    // Flag 1 on M1 and flag 8 on M2 print as "红,无" for the group, while M2 asked for alone gives
    // "无色".
    Trade(QStringLiteral("M1"), 1, {{"top_buyer_message", QStringLiteral("快点")}, {"top_seller_memo", QStringLiteral("送礼")},
                                    {"top_seller_flag", 1}, {"top_custom_memo", QStringLiteral("刻字")}});
    // M2 has neither memo. The seller memo skips it and prints "(1) 送礼;", but the custom memo
    // still numbers it and prints "(2) ;".
    Trade(QStringLiteral("M2"), 1, {{"top_buyer_message", QStringLiteral("包好")}, {"top_seller_flag", 8}});
    Line(QStringLiteral("M1"), 1, QStringLiteral("杯"));
    Line(QStringLiteral("M2"), 1, QStringLiteral("杯"));
    // Line stores number 1, so the differing numbers are set afterwards: 2 here for 杯*2, and 3 for
    // D1 below, which is what MyNumSum('2') returns.
    Exec(QStringLiteral("UPDATE top_order SET top_num = 2 WHERE top_tid = 'M2'"));
    Trade(QStringLiteral("D1"), 2, {{"top_buyer_message", QStringLiteral("数据库")}, {"top_type", QStringLiteral("cod")}});
    Line(QStringLiteral("D1"), 2, QStringLiteral("壶"));
    Exec(QStringLiteral("UPDATE top_order SET top_num = 3 WHERE top_tid = 'D1'"));

    TActive active;
    auto queue = NewWaybillQueue();
    // The order comes with M2 as its sub-order, since both are in group 1. D1 is never loaded
    // here, so the helper has to query for group 2.
    active.Order = queue->FindOrder(QStringLiteral("M1"));
    // Set on the order object with no update of the tables, so the answers "YT1" and "1" show that
    // the active order was asked.
    active.Order->SetLogisticsNo(QStringLiteral("YT1"));
    active.Order->SetPackageCount(1);
    TfrxReportHelper helper(active, provider, Settings());
    // The name 'data.cpCode' is followed key by key through this JSON and ends at YTO.
    helper.GetExtAttrs() = TJson::Parse(QStringLiteral("{\"data\":{\"cpCode\":\"YTO\"}}"));

    QStringList texts;
    for (const THelperCase &c : kHelperCases)
        texts << QString::fromUtf8(c.call);
    TReportEngine engine;
    // Registered before the template is loaded, so its expressions find the functions by name.
    helper.Register(engine);
    engine.LoadFromText(TextTemplate(texts));
    ASSERT_TRUE(engine.Prepare());
    const QStringList printed = PreparedReportTexts(engine);
    // Must hold before the loop, which uses the same index for the printed texts and the cases.
    ASSERT_EQ(printed.size(), texts.size());
    for (int i = 0; i < printed.size(); ++i)
        EXPECT_EQ(printed[i], QString::fromUtf8(kHelperCases[i].text)) << kHelperCases[i].call;

    // A wrong number of arguments is the template's fault, said with the function's name.
    try {
        helper.Call(QStringLiteral("MyNumSum"), {});
        // Reached only if the call with no arguments did not throw.
        ADD_FAILURE();
    } catch (const EShopException &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("MyNumSum 函数的参数个数不正确，期望:1，实际:0"));
    }
    // Messages off: nothing whatever the order holds.
    TPrintSettings off = Settings();
    off.BuyerMessageEnabled = false;
    // The settings are given at construction, so other settings need a new helper. The active
    // order still holds 快点, so the empty result comes from the switch.
    TfrxReportHelper quiet(active, provider, off);
    EXPECT_EQ(quiet.Call(QStringLiteral("MyBuyerMessage"), {QStringLiteral("1"), true}).toString(), QString());
}
