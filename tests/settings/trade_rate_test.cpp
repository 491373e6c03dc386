// The rating tools against vendor-sim over a real socket, storing on both backends: the batch rating
// rates the open lines of the finished orders still in Taobao's 15 days, logs each, skips a refused line,
// stops before the next order and refuses a Tmall seller; the ratings download keeps each rated order's
// receiver masked (name, phones, address, payment account), cuts long texts, and is searched and cleared.
#include "settings/trade_rate.h"

#include "data/db_test.h"
#include "data/query/aq_api.h"
#include "gateway_sim.h"
#include "server/vlm_helper.h"
#include "setup_prompts.h"
#include "sim_test.h"
#include "taobao_sim_shop.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/taobao_orders.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTemporaryDir>

namespace {

const QString RateNick = QString::fromUtf8(SimTaobao::Nick);

// The masked text keeps the length of the original. From eight characters on, three stay at the
// head and four at the tail, so 13 characters show six stars between them. With seven, head and
// tail would together show the whole number, so the last four are masked instead. At two
// characters one still shows, at one none does, and an empty text stays empty.
TEST(TradeRateMask, PhonesKeepTheirHeadAndTail)
{
    const struct {
        const char *text, *masked;
    } cases[] = {
        {"13812345678", "138****5678"}, {"0571-88886666", "057******6666"}, {"12345678", "123*5678"},
        {"1234567", "123****"},         {"888666", "888***"},               {"12", "1*"},
        {"1", "*"},                     {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MaskRatingPhone(QString::fromUtf8(c.text)), QString::fromUtf8(c.masked)) << c.text;
}

// Each test gets its own simulator and a signed-in session, with one Taobao shop whose state lives
// as JSON inside the simulator. The tests write orders and earlier ratings into that JSON, run a
// controller, and read the ratings that arrived back from the same place.
class TradeRateTest : public ShippedDbTest {
protected:
    void SetUp() override
    {
        ShippedDbTest::SetUp();
        // A skip inside the base SetUp only leaves that function, so this one has to ask and
        // return too; otherwise it would go on without a database.
        if (IsSkipped())
            return;
        FPort = StartGateway(FSim);
        ASSERT_NE(FPort, 0);
        FSession = std::make_shared<TTestSession>();
        TVlmHelper::GetCurrent().SetSession(FSession);
        ASSERT_TRUE(FSession->Relogin());
        AddSimTaobaoShop();
        TAqApi(Db())
            .SetSql(QStringLiteral("INSERT INTO top_shop (top_shop_kind,top_seller_nick,top_shop_name) VALUES ('Top',:nick,:nick)"))
            .Bind(":nick", RateNick)
            .ExecSql();
        // A seller of an ordinary Taobao shop.
        WithShop([](TJson &shop) { shop.Set("type", "C"); });
    }
    void TearDown() override
    {
        if (!IsSkipped()) {
            ClearTaobaoShops();
            StopGateway(FSim);
        }
        ShippedDbTest::TearDown();
    }
    // Runs the change on the shop's own node inside WithState, so edits go straight into the
    // simulator's data. The reference is meant for the length of the call and should not be kept.
    void WithShop(const std::function<void(TJson &shop)> &change)
    {
        FSim.WithState([&](TSimState &state) {
            change(state.data.ForcePath(QStringLiteral("taobao")).ForcePath(QStringLiteral("shops")).ForcePath(QString::number(SimTaobao::ShopId)));
        });
    }
    // A finished order of the shop that ended days ago, with its lines' statuses.
    void Finished(const QString &tid, int daysAgo, const QStringList &lineStatuses)
    {
        // Counted back from the present, so the age holds whenever the test runs: 14 days stays
        // inside the 15-day period and 16 outside it, each a day clear of the limit.
        const QString end = QDateTime::currentDateTime().addDays(-daysAgo).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        WithShop([&](TJson &shop) {
            TJson trade = TJson::Object();
            trade.Add("tid", tid);
            trade.Add("status", "TRADE_FINISHED");
            trade.Add("end_time", end);
            trade.Add("buyer_nick", QStringLiteral("买家") + tid.right(2));
            TJson lines = TJson::Array();
            for (int i = 0; i < lineStatuses.size(); ++i) {
                TJson line = TJson::Object();
                line.Add("oid", tid + QStringLiteral("-%1").arg(i + 1));
                line.Add("status", lineStatuses.at(i));
                lines.Add(line);
            }
            trade.Add("orders", lines);
            shop.ForcePath("trades").Add(trade);
            // Only these orders are finished: the generated ones are none.
            shop.ForcePath("orders").Set("count", 0);
        });
    }
    // Returns one "oid|result|content" text per stored rating. The sort makes the result
    // independent of the order in which the lines were rated; that order is checked through the
    // log instead.
    QStringList Rated()
    {
        QStringList rated;
        WithShop([&](TJson &shop) {
            const TJson &rates = shop["sellerRates"];
            for (int i = 0; i < rates.Count(); ++i)
                for (int k = 0; k < rates[i].Count(); ++k)
                    rated << rates[i][k].ValueByName("oid") + u'|' + rates[i][k].ValueByName("result") + u'|'
                                 + rates[i][k].ValueByName("content");
        });
        rated.sort();
        return rated;
    }

    TVendorSim FSim;
    quint16 FPort = 0;
    std::shared_ptr<TTestSession> FSession;
    QTemporaryDir FDir;
    TRecordedSetupPrompts FPrompts;
};

// The orders ended 14 days ago with one line finished and one closed, 16 days ago, and yesterday
// with one of two lines already rated. Out of these five lines two new ratings are expected.
TEST_P(TradeRateTest, RatesTheOpenLinesOfOrdersStillInTheRatingPeriod)
{
    Finished(QStringLiteral("3300000000000031"), 14, {QStringLiteral("TRADE_FINISHED"), QStringLiteral("TRADE_CLOSED")});
    Finished(QStringLiteral("3300000000000032"), 16, {QStringLiteral("TRADE_FINISHED")});
    Finished(QStringLiteral("3300000000000033"), 1, {QStringLiteral("TRADE_FINISHED"), QStringLiteral("TRADE_FINISHED")});
    // The second line of the last order was rated on Taobao already: Taobao says so and it is left.
    WithShop([](TJson &shop) {
        TJson rate = TJson::Object();
        // The earlier rating has nothing but its oid, so Rated() shows it as
        // "3300000000000033-2||". A new rating of that line would show up as a result and a text.
        rate.Add("oid", "3300000000000033-2");
        shop.ForcePath("sellerRates").ForcePath("3300000000000033").Add(rate);
    });
    TTradeRateAddController controller(Db(), FPrompts, FDir.filePath(QStringLiteral("Text/TradeRateContent.txt")));
    EXPECT_EQ(controller.ShopEntries(), QStringList{QStringLiteral("淘宝|") + RateNick});
    QStringList log;
    controller.Log = [&log](const QString &line) { log << line; };
    const QString text = QStringLiteral("谢谢惠顾\n欢迎再来");
    // The entry has blanks around the bar here and none in the later runs; both forms have to find
    // the same shop.
    controller.Start(QStringLiteral("淘宝 | ") + RateNick, QStringLiteral("good"), text, TTradeRateAddController::AllUnratedLabel);

    EXPECT_EQ(Rated(), (QStringList{QStringLiteral("3300000000000031-1|good|") + text, QStringLiteral("3300000000000033-1|good|") + text,
                                    QStringLiteral("3300000000000033-2||")}));
    // The log follows the order of work: the order that ended yesterday comes before the one from
    // 14 days ago. The refused line leaves no entry, and a blank line and the closing line end the
    // run.
    EXPECT_EQ(log, (QStringList{QStringLiteral("旺旺: 买家33-----子订单: 3300000000000033-1-----评价成功"),
                                QStringLiteral("旺旺: 买家31-----子订单: 3300000000000031-1-----评价成功"), QString(),
                                TTradeRateAddController::DoneLine}));
    EXPECT_EQ(FPrompts.informed, QStringList{QStringLiteral("操作完成")});
    // The text is kept for the next time, as typed.
    EXPECT_EQ(controller.LoadPhrase(), text);
    // Four characters, a line break and four more: 4 + 1 + 4 = 9, so the break counts.
    EXPECT_EQ(TTradeRateAddController::Counter(text), QStringLiteral("9 字"));

    // A second run finds only the order past its period: nothing more is rated.
    log.clear();
    FPrompts.informed.clear();
    controller.Start(QStringLiteral("淘宝|") + RateNick, QStringLiteral("good"), text, TTradeRateAddController::AllUnratedLabel);
    EXPECT_EQ(Rated().size(), 3);
    // NoneLine is absent because the search still finds order 3300000000000032, though its period
    // is over. The next run, with an empty order list, does log it.
    EXPECT_EQ(log, (QStringList{QString(), TTradeRateAddController::DoneLine}));
    // Without any order to rate, the run says so.
    WithShop([](TJson &shop) { shop.Set("trades", TJson::Array()); });
    log.clear();
    FPrompts.informed.clear();
    controller.Start(QStringLiteral("淘宝|") + RateNick, QStringLiteral("good"), text, TTradeRateAddController::AllUnratedLabel);
    EXPECT_EQ(log, (QStringList{TTradeRateAddController::NoneLine, QString(), TTradeRateAddController::DoneLine}));
    EXPECT_EQ(FPrompts.informed, (QStringList{QStringLiteral("没有搜索到需要评价的订单"), QStringLiteral("操作完成")}));
}

TEST_P(TradeRateTest, AStopEndsTheRunBeforeTheNextOrderAndOtherChoicesRateNothing)
{
    for (int i = 1; i <= 3; ++i)
        Finished(QStringLiteral("330000000000004%1").arg(i), i, {QStringLiteral("TRADE_FINISHED")});
    TTradeRateAddController controller(Db(), FPrompts, FDir.filePath(QStringLiteral("Text/TradeRateContent.txt")));
    QStringList log;
    // Stop is called from inside the run, on its first log line, which comes after the first
    // order's single line has been rated. The other two orders must then stay unrated. Later log
    // lines call Stop again, which must do no harm.
    controller.Log = [&](const QString &line) {
        log << line;
        controller.Stop();
    };
    controller.Start(QStringLiteral("淘宝|") + RateNick, QStringLiteral("bad"), QStringLiteral("差"), TTradeRateAddController::AllUnratedLabel);
    EXPECT_EQ(Rated().size(), 1);
    ASSERT_EQ(log.size(), 5);
    EXPECT_EQ(log.at(2), TTradeRateAddController::StoppedLine);
    EXPECT_EQ(log.last(), TTradeRateAddController::DoneLine);

    // "买家已评,卖家未评" asks Taobao for the orders the buyer rated only.
    FSim.ClearRequests();
    controller.Log = nullptr;
    controller.Start(QStringLiteral("淘宝|") + RateNick, QStringLiteral("good"), QString(), TTradeRateAddController::BuyerRatedLabel);
    EXPECT_EQ(FSim.RequestsFor(QStringLiteral("TaobaoTradesSoldGet")).first().Param(QStringLiteral("rateStatus")), QStringLiteral("RATE_UNSELLER"));

    // The cases part the two halves of an entry: a supported platform without a nick, a supported
    // platform whose nick is no shop here, an unsupported platform, and no entry at all. The
    // platform is judged first, so "京东|某店" is told about the platform and not about its unknown
    // shop.
    const struct {
        const char *entry, *message;
    } refused[] = {
        {"淘宝|", "请选择店铺"},
        {"阿里巴巴|别人的店", "别人的店 不是有效的店铺旺旺"},
        {"京东|某店", "请选择支持的平台店铺，当前选择不受支持"},
        {"", "请选择支持的平台店铺，当前选择不受支持"},
    };
    for (const auto &r : refused) {
        FPrompts.informed.clear();
        FSim.ClearRequests();
        controller.Start(QString::fromUtf8(r.entry), QStringLiteral("good"), QString(), TTradeRateAddController::AllUnratedLabel);
        EXPECT_EQ(FPrompts.informed.first(), QString::fromUtf8(r.message)) << r.entry;
        EXPECT_TRUE(FSim.RequestsFor(QStringLiteral("TaobaoTraderateAdd")).isEmpty()) << r.entry;
    }

    // A Tmall seller is refused before any order is asked for.
    WithShop([](TJson &shop) { shop.Set("type", "B"); });
    FPrompts.informed.clear();
    FSim.ClearRequests();
    controller.Start(QStringLiteral("淘宝|") + RateNick, QStringLiteral("good"), QString(), TTradeRateAddController::AllUnratedLabel);
    EXPECT_EQ(FPrompts.informed.first(), QStringLiteral("淘宝规定,商城卖家或者新农业卖家不支持批量评价,请选择淘宝C店"));
    EXPECT_TRUE(FSim.RequestsFor(QStringLiteral("TaobaoTradesSoldGet")).isEmpty());
}

TEST_P(TradeRateTest, TheDownloadKeepsTheRatedOrdersReceiversMaskedAndIsSearchedAndCleared)
{
    const QDateTime now = QDateTime::currentDateTime();
    QSet<QString> plainNames, plainMobiles;
    QStringList badTids;
    FSim.WithState([&](TSimState &state) {
        TSimTaobaoOrders::Configure(state, 150, 3);
        // The generated orders start two days back. That puts them inside the 30-day window
        // downloaded first and outside the window from 60 to 40 days ago, which the last run
        // expects to be empty.
        state.data.ForcePath(QStringLiteral("taobao")).ForcePath(QStringLiteral("shops")).ForcePath(QString::number(SimTaobao::ShopId))
            .ForcePath(QStringLiteral("orders")).Set("start", now.addDays(-2).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    });
    TZhongChaPingController controller(Db(), FPrompts);
    EXPECT_EQ(controller.SellerNicks(), QStringList{RateNick});
    QList<int> progress;
    controller.Progress = [&progress](int value, int) { progress << value; };
    controller.Start(RateNick, now.addDays(-30), now.addSecs(60), QStringLiteral("bad"));
    ASSERT_EQ(FPrompts.informed, QStringList{QStringLiteral("下载成功")});

    const QList<TSimRequest> asked = FSim.RequestsFor(QStringLiteral("TaobaoTraderatesGet"));
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.first().Param(QStringLiteral("result")), QStringLiteral("bad"));
    EXPECT_EQ(asked.first().Param(QStringLiteral("role")), QStringLiteral("buyer"));
    const QList<TTradeRateRow> rows = TTradeRateApi(Db()).Rows();
    ASSERT_GT(rows.size(), 1);
    EXPECT_EQ(rows.size(), FSim.RequestsFor(QStringLiteral("TaobaoTradeFullinfoGet")).size());
    // Progress is called once per ratings request and once per stored row; 40 rows fetched in 2
    // requests would give 42 calls.
    EXPECT_EQ(progress.size(), rows.size() + asked.size());
    bool cut = false;
    for (const TTradeRateRow &row : rows) {
        SCOPED_TRACE(row.Tid.toStdString());
        EXPECT_EQ(row.Result, QStringLiteral("bad"));
        EXPECT_EQ(row.SellerNick, RateNick);
        EXPECT_TRUE(row.BuyerNick.startsWith(QStringLiteral("买家"))) << row.BuyerNick.toStdString();
        // The name as the order grids show it, the mobile as 3 + 4 digits: never the decrypted receiver.
        EXPECT_TRUE(row.ReceiverName.size() >= 2 && row.ReceiverName.mid(1).count(u'*') == row.ReceiverName.size() - 1)
            << row.ReceiverName.toStdString();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^1\\d\\d\\*{4}\\d{4}$")).match(row.ReceiverMobile).hasMatch())
            << row.ReceiverMobile.toStdString();
        EXPECT_FALSE(row.ReceiverAddress.contains(QRegularExpression(QStringLiteral("\\d")))) << row.ReceiverAddress.toStdString();
        EXPECT_FALSE(row.ReceiverState.isEmpty());
        EXPECT_LE(row.Content.size(), 500);
        // The upper limit alone would also hold if every text were short. The flag demands at
        // least one row at exactly 500, where the cut shows.
        cut = cut || row.Content.size() == 500;
    }
    EXPECT_TRUE(cut) << "a long rating is kept cut to 500 characters";

    controller.ShowAll();
    ASSERT_EQ(controller.Grid().rowCount(), rows.size());
    EXPECT_EQ(controller.Grid().headerData(11, Qt::Horizontal).toString(), QStringLiteral("评价结果"));
    EXPECT_EQ(controller.Grid().item(0, 11)->text(), QStringLiteral("差评"));

    // The search: a province finds its rows, a LIKE wildcard finds nothing, an empty box asks for a word.
    const QString state = rows.first().ReceiverState;
    // Repeats the search by hand over the columns it covers; the break counts a row once even if
    // the province also appears in its address.
    int inState = 0;
    for (const TTradeRateRow &row : rows)
        for (const QString &text : {row.SellerNick, row.BuyerNick, row.ReceiverName, row.ReceiverState, row.ReceiverCity,
                                    row.ReceiverAddress, row.Content})
            if (text.contains(state)) {
                ++inState;
                break;
            }
    EXPECT_TRUE(controller.Search(state));
    EXPECT_EQ(controller.Grid().rowCount(), inState);
    EXPECT_TRUE(controller.Search(QStringLiteral("%")));
    EXPECT_EQ(controller.Grid().rowCount(), 0);
    FPrompts.informed.clear();
    // A blank counts as an empty box. False means that no search ran, whereas "%" above was
    // searched for as plain text and returned true with no rows.
    EXPECT_FALSE(controller.Search(QStringLiteral(" ")));
    EXPECT_EQ(FPrompts.informed, QStringList{QStringLiteral("请输入要查询的关键词")});

    // The stored rows have to go as well as the grid, since the stopped run below expects to find
    // just its own single row.
    controller.ClearAll();
    EXPECT_EQ(controller.Grid().rowCount(), 0);
    EXPECT_TRUE(TTradeRateApi(Db()).Rows().isEmpty());
    EXPECT_EQ(FPrompts.informed.last(), QStringLiteral("清空成功"));

    // A stop ends the download before the next rating; what was stored stays.
    FPrompts.informed.clear();
    // Stopping when the value reaches 1 leaves one row stored, and the run must end with its own
    // message in place of 下载成功.
    controller.Progress = [&controller](int value, int) {
        if (value == 1)
            controller.Stop();
    };
    controller.Start(RateNick, now.addDays(-30), now.addSecs(60), QStringLiteral("bad"));
    EXPECT_EQ(FPrompts.informed, QStringList{QStringLiteral("操作停止")});
    EXPECT_EQ(TTradeRateApi(Db()).Rows().size(), 1);

    // No shop chosen; a window without ratings.
    FPrompts.informed.clear();
    controller.Start(QString(), now.addDays(-30), now, QStringLiteral("bad"));
    controller.Start(RateNick, now.addDays(-60), now.addDays(-40), QStringLiteral("bad"));
    EXPECT_EQ(FPrompts.informed, (QStringList{QStringLiteral("请选择要下载的店铺"), QStringLiteral("没有符合条件的评价.")}));
}

// TEST_P bodies run only for a suite that has been given its parameters, which here are the
// storage backends.
VELMORA_DB_TEST_SUITE(TradeRateTest);

}  // namespace
