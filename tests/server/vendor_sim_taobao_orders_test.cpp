// vendor-sim's Taobao sold list and push-database look-up by order numbers, byte for byte as they were
// answered when every call compared all the generated trades and wrote each entry's reply anew: the
// answers made here that plain way from the generated trades are the reference. Over pages, windows and
// filters asked in turn, after the change clock moved and after the seller shipped an order and wrote a
// memo, which the next answers show.
#include "runtime/json.h"
#include "vendor_sim/taobao_methods.h"
#include "vendor_sim/taobao_orders.h"
#include "vendor_sim/vendor_sim.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Sends Taobao order calls straight to TVendorSim::Handle, without starting its server, and
// compares the replies with answers built here. Trades collects the generated trades from the
// state, SoldAnswer and PushedAnswer turn them into the expected JSON, and TShopCalls returns the
// actual bytes. A collected list is a snapshot, so it has to be taken again after a shipment, a
// memo or a clock step; ExpectAnswersAsBefore does that on each call. Further tests cover hidden
// receiver fields, the order of changed trades and two shops of one account.
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Calls of the seeded Taobao shop's methods through the simulator's whole exchange, as the gateway
// client makes them; the reply's data as the bytes sent.
class TShopCalls {
public:
    // The token is issued directly in the state for the seeded account, without a login. It
    // belongs to that account whatever shopId is given, so a refusal for another shop comes from
    // the shop and not from the token.
    explicit TShopCalls(TVendorSim &sim, qint64 shopId = 501) : FSim(sim), FShopId(shopId)
    {
        sim.WithState([this](TSimState &state) { FToken = state.IssueToken(*state.AccountByName(QStringLiteral("velmora"))); });
    }

    // Cuts the data out of the reply's envelope: the bytes after the fixed success head and before
    // the closing time field. A failed reply does not start with that head, so using this method
    // also asserts that the call succeeded.
    QByteArray Data(const QString &method, TJson params) const
    {
        const TVendorSim::TReply reply = Call(method, std::move(params));
        EXPECT_EQ(reply.status, 200) << method.toStdString();
        const QByteArray head = R"({"flag":true,"code":0,"msg":"","tkexp":false,"data":)";
        // Searched from the end, because the data could contain the same text.
        const qsizetype time = reply.body.lastIndexOf(R"(,"time":")");
        EXPECT_TRUE(reply.body.startsWith(head) && time > 0) << reply.body.left(300).toStdString();
        return reply.body.mid(head.size(), time - head.size());
    }
    // The whole reply of a call for the shop (its id named unless it is 0).
    TVendorSim::TReply Call(const QString &method, TJson params) const
    {
        if (FShopId != 0)
            params.Set("shopId", FShopId);
        TSimRequest request;
        // Handle takes a request that is already split up, so the gateway, method and headers are
        // filled in by hand.
        request.host = QStringLiteral("taobao-v8.gw.velmora.test");
        request.gateway = QStringLiteral("taobao-v8");
        request.method = method;
        request.query.addQueryItem(QStringLiteral("reqid"), QStringLiteral("0123ABCD-4567EF89"));
        request.headers = {{"Content-Type", "application/json;charset=UTF-8"}, {"Authorization", "Bearer " + FToken.toUtf8()}};
        request.body = params.ToUtf8();
        return FSim.Handle(request);
    }

private:
    // Held by reference, so the simulator must outlive this object.
    TVendorSim &FSim;
    qint64 FShopId;
    QString FToken;
};

// The generated trades of the seeded shop, oldest change first.
std::vector<TJson> Trades(TVendorSim &sim)
{
    std::vector<TJson> trades;
    sim.WithState([&trades](TSimState &state) {
        for (const QString &tid : TSimTaobaoOrders::OrderIds(state))
            trades.push_back(TSimTaobaoOrders::Trade(state, tid));
    });
    return trades;
}

// The sold list the plain way: every trade's creation text compared, then the page of those kept.
QByteArray SoldAnswer(const std::vector<TJson> &trades, const TJson &params)
{
    const QDateTime start = QDateTime::fromString(params.ValueByName("startCreated"), TimeFormat);
    const QDateTime end = QDateTime::fromString(params.ValueByName("endCreated"), TimeFormat);
    // A missing or malformed time becomes an empty text, which the comparison below treats as an
    // open start or as no end.
    const QString startText = start.isValid() ? start.toString(TimeFormat) : QString();
    const QString endText = end.isValid() ? end.toString(TimeFormat) : QString();
    const QString status = params.ValueByName("status"), type = params.ValueByName("type");
    const QStringList types = type.split(u',');
    std::vector<const TJson *> found;
    for (const TJson &trade : trades) {
        const QString created = trade.ValueByName("created");
        // Comparing texts works because the format has fixed width and runs from year to second.
        // Both ends are included. An empty start lies below every time and keeps all trades, but
        // an empty end keeps none.
        if (created < startText || endText.isEmpty() || endText < created)
            continue;
        if ((!status.isEmpty() && trade.ValueByName("status") != status) || (!type.isEmpty() && !types.contains(trade.ValueByName("type"))))
            continue;
        found.push_back(&trade);
    }
    // Page 0 counts as page 1, and a size of 500 is cut to 100. With 450 trades found, page 5 of
    // 100 covers indexes 400 to 449 and page 6 is empty.
    const int pageNo = std::max(1, params["pageNo"].AsInt(1));
    const int pageSize = std::clamp(params["pageSize"].AsInt(40), 1, 100);
    TJson list = TJson::Array();
    for (size_t i = size_t(pageNo - 1) * pageSize; i < found.size() && i < size_t(pageNo) * pageSize; ++i) {
        TJson entry = TJson::Object();
        // Passed on as a JSON value, so a number stays a number; modified is written as text.
        entry.Add("tid", (*found[i])["tid"]);
        entry.Add("modified", found[i]->ValueByName("modified"));
        entry.Add("sellerFlag", (*found[i])["seller_flag"]);
        list.Add(entry);
    }
    TJson data = TJson::Object();
    // Counts the matches before paging, so it is the same on every page of one filter.
    data.Add("totalResults", int(found.size()));
    TJson tradeList = TJson::Object();
    tradeList.Add("tradeList", list);
    data.Add("trades", tradeList);
    return data.ToUtf8();
}

// The push-database look-up the plain way: each entry's reply text written from its trade on the call.
QByteArray PushedAnswer(const std::vector<TJson> &trades, const QStringList &tids)
{
    // The answer follows the order of the numbers asked: an unknown number is left out and a
    // repeated one is answered again.
    TJson list = TJson::Array();
    for (const QString &tid : tids) {
        const auto trade = std::find_if(trades.begin(), trades.end(), [&tid](const TJson &t) { return t.ValueByName("tid") == tid; });
        if (trade == trades.end())
            continue;
        TJson inner = TJson::Object(), response = TJson::Object();
        inner.Add("trade", *trade);
        response.Add("trade_fullinfo_get_response", inner);
        TJson entry = TJson::Object();
        entry.Add("tid", TJson(tid.toLongLong()));
        entry.Add("jdpModified", trade->ValueByName("modified"));
        // The trade's response is itself JSON, stored as text in the entry, so a reader has to
        // parse twice.
        entry.Add("jdpResponse", QString::fromUtf8(response.ToUtf8()));
        list.Add(entry);
    }
    return list.ToUtf8();
}

// A null text leaves the start, end or type parameter out altogether, while an empty one is sent.
// The status is sent in either case.
TJson SoldParams(const QString &start, const QString &end, int pageNo, int pageSize, const QString &status = QString(),
                 const QString &type = QString())
{
    TJson params = TJson::Object();
    if (!start.isNull())
        params.Add("startCreated", start);
    if (!end.isNull())
        params.Add("endCreated", end);
    params.Add("status", status);
    if (!type.isNull())
        params.Add("type", type);
    params.Add("pageNo", pageNo);
    params.Add("pageSize", pageSize);
    params.Add("fields", "tid,modified,seller_flag");
    return params;
}

TJson TidsParams(const QStringList &tids)
{
    TJson params = TJson::Object();
    params.Add("userName", "velmora");
    params.Add("hardEnvInfo", "{}");
    TJson list = TJson::Array();
    for (const QString &tid : tids)
        list.Add(tid);
    params.Add("tids", list);
    return params;
}

class VendorSimTaobaoOrdersTest : public testing::Test {
protected:
    void SetUp() override
    {
        // With 450 trades the pages of 100 end in a half-full fifth one, and the sixth asks past
        // the end.
        sim.WithState([](TSimState &state) { TSimTaobaoOrders::Configure(state, 450, 7, 0); });
    }

    // The sold list's pages over the whole range, a narrow window, a status, the types and open ends,
    // asked in turn so that each filter follows another; then the look-up of every page of the whole range
    // and of numbers unknown or named twice. Every answer as the plain way gives it.
    void ExpectAnswersAsBefore(const std::string &when)
    {
        // Read anew on each call, so the expected answers include whatever the test has just
        // changed.
        const std::vector<TJson> trades = Trades(sim);
        QString last;
        sim.WithState([&last](TSimState &state) { last = TSimTaobaoOrders::LastModified(state); });
        const QString from = QStringLiteral("2026-12-09 00:00:00");
        const QString middle = QStringLiteral("2026-12-10 08:20:00"), middleEnd = QStringLiteral("2026-12-10 08:40:00");
        std::vector<TJson> asked;
        for (int page = 1; page <= 6; ++page) {
            asked.push_back(SoldParams(from, last, page, 100));
            asked.push_back(SoldParams(middle, middleEnd, page, 40));
            asked.push_back(SoldParams(from, last, page, 100));
        }
        for (int page = 1; page <= 3; ++page) {
            asked.push_back(SoldParams(from, last, page, 100, QStringLiteral("WAIT_SELLER_SEND_GOODS")));
            asked.push_back(SoldParams(from, last, page, 50, QString(), QStringLiteral("step")));
            asked.push_back(SoldParams(from, last, page, 100, QString(), QStringLiteral("fixed,step")));
            asked.push_back(SoldParams(QString(), last, page, 100));
            // Without an end time nothing matches, so the expected answer is a total of 0 and an
            // empty list.
            asked.push_back(SoldParams(from, QString(), page, 100));
        }
        // Values out of range: the expected answer is page 1 with 100 entries, the same as the
        // first request.
        asked.push_back(SoldParams(from, last, 0, 500));
        for (const TJson &params : asked)
            EXPECT_EQ(calls.Data(QStringLiteral("TaobaoTradesSoldGet"), params).toStdString(), SoldAnswer(trades, params).toStdString())
                << when << ' ' << params.ToUtf8().toStdString();

        for (int page = 1; page <= 5; ++page) {
            const TJson sold = TJson::Parse(calls.Data(QStringLiteral("TaobaoTradesSoldGet"), SoldParams(from, last, page, 100)));
            QStringList tids;
            for (int i = 0; i < sold["trades"]["tradeList"].Count(); ++i)
                tids << sold["trades"]["tradeList"][i].ValueByName("tid");
            // An empty page would make both sides an empty list and the comparison below
            // worthless.
            ASSERT_FALSE(tids.isEmpty()) << when << " page " << page;
            // Page 2 holds 100 numbers. With the unknown one and the repeated first one 102 are
            // asked, and 101 entries must come back.
            if (page == 2)
                tids << QStringLiteral("4000000000000000001") << tids.first();
            EXPECT_EQ(calls.Data(QStringLiteral("TaobaoJdpTbTradeListGetByTids"), TidsParams(tids)).toStdString(),
                      PushedAnswer(trades, tids).toStdString())
                << when << " page " << page;
        }
    }

    // sim has to be declared before calls, whose constructor already asks it for a token.
    TVendorSim sim;
    TShopCalls calls{sim};
};

} // namespace

TEST_F(VendorSimTaobaoOrdersTest, SoldListAndPushedLookUpAnswerAsWhenEveryCallWroteThemAnew)
{
    ExpectAnswersAsBefore("at the start");

    sim.WithState([](TSimState &state) { TSimTaobaoOrders::Advance(state, 2); });
    ExpectAnswersAsBefore("after two ticks");

    // The seller ships one waiting order and writes a memo on another: both show in the next answers.
    QString before;
    // The newest change so far, kept to show later that the shipment is stamped after it.
    sim.WithState([&before](TSimState &state) { before = TSimTaobaoOrders::LastModified(state); });
    QStringList waiting;
    sim.WithState([&waiting](TSimState &state) { waiting = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS")); });
    // The shipment and the memo use the first two waiting orders, so the test stops here if there
    // are fewer.
    ASSERT_GE(waiting.size(), 2);
    TJson send = TJson::Object();
    send.Add("tid", waiting[0]);
    send.Add("outSid", "YT1234567890");
    send.Add("companyCode", "YTO");
    // The result is not needed, but Data still checks that the shipment was accepted.
    calls.Data(QStringLiteral("TaobaoLogisticsOnlineSend"), send);
    TJson memo = TJson::Object();
    memo.Add("tid", waiting[1]);
    // Quotes and a backslash test the double escaping in jdpResponse: a quote becomes \" in the
    // inner JSON and \\\" in the outer one, and a backslash grows to four.
    memo.Add("memo", QString::fromUtf8("顺丰，\"加急\"\\备注"));
    memo.Add("flag", 4);
    calls.Data(QStringLiteral("TaobaoTradeMemoUpdate"), memo);
    ExpectAnswersAsBefore("after the seller's marks");

    // The entries come back in the order asked, so the first is the shipped order and the second
    // the one with the memo.
    const TJson pushed = TJson::Parse(calls.Data(QStringLiteral("TaobaoJdpTbTradeListGetByTids"), TidsParams({waiting[0], waiting[1]})));
    ASSERT_EQ(pushed.Count(), 2);
    const TJson shipped = TJson::Parse(pushed[0].ValueByName("jdpResponse"))["trade_fullinfo_get_response"]["trade"];
    const TJson marked = TJson::Parse(pushed[1].ValueByName("jdpResponse"))["trade_fullinfo_get_response"]["trade"];
    EXPECT_EQ(shipped.ValueByName("status"), "WAIT_BUYER_CONFIRM_GOODS");
    EXPECT_EQ(marked.ValueByName("seller_memo"), QString::fromUtf8("顺丰，\"加急\"\\备注"));
    EXPECT_EQ(marked.IntByName("seller_flag"), 4);
    QString last;
    // Read again, because the shipment and the memo have both moved the shop's latest change.
    sim.WithState([&last](TSimState &state) { last = TSimTaobaoOrders::LastModified(state); });
    EXPECT_LT(before, pushed[0].ValueByName("jdpModified")) << "the shipment changed the order after every change before";
    EXPECT_EQ(pushed[1].ValueByName("jdpModified"), last) << "the memo is the shop's latest change";

    TJson everything = SoldParams(QStringLiteral("2026-12-09 00:00:00"), last, 1, 100);
    bool listed = false;
    // The list runs from the oldest change to the newest, so the order with the memo stands near
    // the end; five pages of 100 reach all 450 trades.
    for (int page = 1; page <= 5 && !listed; ++page) {
        everything.Set("pageNo", page);
        const TJson sold = TJson::Parse(calls.Data(QStringLiteral("TaobaoTradesSoldGet"), everything));
        for (int i = 0; i < sold["trades"]["tradeList"].Count(); ++i)
            if (sold["trades"]["tradeList"][i].ValueByName("tid") == waiting[1]) {
                EXPECT_EQ(sold["trades"]["tradeList"][i].IntByName("sellerFlag"), 4);
                listed = true;
            }
    }
    EXPECT_TRUE(listed) << "the marked order is in the sold list with its new flag";
}

TEST_F(VendorSimTaobaoOrdersTest, ReceiversComeMaskedWithTheOaidThatDecryptsThem)
{
    // As Taobao hands them out: the name's first character, the mobile's head and tail, a landline's last
    // four digits and the address without its numbers, never the plain values; the oaid opens them.
    int phones = 0;
    const TShopCalls calls(sim);
    const std::vector<TJson> trades = Trades(sim);
    // Every ninth trade is taken, 50 of the 450, since each one costs a decrypt call.
    for (size_t i = 0; i < trades.size(); i += 9) {
        const TJson &trade = trades[i];
        const QString name = trade.ValueByName("receiver_name");
        const QString mobile = trade.ValueByName("receiver_mobile");
        const QString phone = trade.ValueByName("receiver_phone");
        const QString address = trade.ValueByName("receiver_address");
        // The mask keeps the name's length: one plain character and then an asterisk for each of
        // the others. The decrypted name is compared by that length below.
        EXPECT_TRUE(name.size() >= 2 && !name.startsWith(u'*') && name.mid(1) == QString(name.size() - 1, u'*'))
            << name.toStdString();
        EXPECT_EQ(mobile.size(), 11);
        // Positions 3 to 6 are hidden, which leaves three digits in front and four behind out of
        // eleven.
        EXPECT_EQ(mobile.mid(3, 4), QStringLiteral("****")) << mobile.toStdString();
        EXPECT_TRUE(address.contains(u'*') && !address.contains(QRegularExpression(QStringLiteral("[0-9]"))))
            << address.toStdString();

        TJson query = TJson::Object();
        query.Add("oaid", trade["oaid"]);
        query.Add("tid", trade.ValueByName("tid"));
        query.Add("scene", "1007");
        TJson queries = TJson::Array();
        queries.Add(query);
        TJson params = TJson::Object();
        params.Add("queryList", queries);
        params.Add("hardEnvInfo", TJson::Object());
        const TJson answer = TJson::Parse(calls.Data(QStringLiteral("TaobaoTopOaidDecrypt"), params));
        const TJson *entry = answer.ItemByPath(QStringLiteral("receivers.receiverList[0]"));
        ASSERT_NE(entry, nullptr) << answer.ToString().toStdString();
        EXPECT_TRUE(entry->BoolByName("matched"));
        const QString plainName = entry->ValueByName("name"), plainMobile = entry->ValueByName("mobile");
        EXPECT_EQ(plainName.left(1), name.left(1));
        EXPECT_EQ(plainName.size(), name.size());
        EXPECT_FALSE(plainName.contains(u'*'));
        // Masks the decrypted number again, 3 + 4 + 4 characters, and so proves that it belongs to
        // this trade without knowing it beforehand.
        EXPECT_EQ(plainMobile.left(3) + QStringLiteral("****") + plainMobile.right(4), mobile);
        EXPECT_EQ(entry->ValueByName("state"), trade.ValueByName("receiver_state"));
        // Only the landline checks follow, and not every buyer has one; phones counts those that
        // do.
        if (phone.isEmpty())
            continue;
        ++phones;
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\*+[0-9]{4}$")).match(phone).hasMatch()) << phone.toStdString();
        EXPECT_TRUE(entry->ValueByName("phone").startsWith(QStringLiteral("0571-8")));
        EXPECT_TRUE(entry->ValueByName("phone").endsWith(phone.right(4)));
    }
    // Without this the landline checks could be skipped for every trade and the test would still
    // pass.
    EXPECT_GT(phones, 0) << "some buyers give a landline";

    // An oaid the trade no longer carries still answers, unmatched.
    TJson query = TJson::Object();
    query.Add("oaid", "oaid-old");
    query.Add("tid", trades.front().ValueByName("tid"));
    TJson queries = TJson::Array();
    queries.Add(query);
    TJson params = TJson::Object();
    params.Add("queryList", queries);
    params.Add("hardEnvInfo", TJson::Object());
    const TJson stale = TJson::Parse(calls.Data(QStringLiteral("TaobaoTopOaidDecrypt"), params));
    const TJson *entry = stale.ItemByPath(QStringLiteral("receivers.receiverList[0]"));
    ASSERT_NE(entry, nullptr);
    // The call as a whole succeeds, since Data demands it; only the entry says that the oaid did
    // not match.
    EXPECT_FALSE(entry->BoolByName("matched"));
}

TEST_F(VendorSimTaobaoOrdersTest, InTheOlderFormEveryReceiverFieldButTheAddressComesEncrypted)
{
    // Must come before Trades, which then reads the receivers in the other form.
    sim.WithState([](TSimState &state) { TSimTaobaoOrders::UseCipherReceivers(state); });
    int phones = 0;
    for (const TJson &trade : Trades(sim)) {
        const QString name = trade.ValueByName("receiver_name");
        const QString mobile = trade.ValueByName("receiver_mobile");
        const QString phone = trade.ValueByName("receiver_phone");
        // Only the wrapping is checked, not what it encloses: names and landlines stand between
        // "~" and "~1~", mobiles between "$" and "$1$".
        EXPECT_TRUE(name.startsWith(u'~') && name.endsWith(QStringLiteral("~1~"))) << name.toStdString();
        EXPECT_TRUE(mobile.startsWith(u'$') && mobile.endsWith(QStringLiteral("$1$"))) << mobile.toStdString();
        if (phone.isEmpty())
            continue;
        ++phones;
        EXPECT_TRUE(phone.startsWith(u'~') && phone.endsWith(QStringLiteral("~1~"))) << phone.toStdString();
        // The area code that decrypted landlines begin with must not show through.
        EXPECT_FALSE(phone.contains(QStringLiteral("0571-"))) << phone.toStdString();
    }
    EXPECT_GT(phones, 0) << "some buyers give a landline";
}

TEST_F(VendorSimTaobaoOrdersTest, OrdersMarkedOneAfterAnotherStandWhereAWholeNewGenerationPutsThem)
{
    // Taken before any order is marked; it is the reference for counting changes and for the final
    // comparison.
    const std::vector<TJson> drawn = Trades(sim);
    QStringList ids;
    sim.WithState([&ids](TSimState &state) { ids = TSimTaobaoOrders::OrderIds(state); });
    QStringList waiting;
    sim.WithState([&waiting](TSimState &state) { waiting = TSimTaobaoOrders::Tids(state, QStringLiteral("WAIT_SELLER_SEND_GOODS")); });
    // Five orders are shipped below, so at least one is left waiting.
    ASSERT_GE(waiting.size(), 6);

    // By modification time, then by the order's place in the draw (its number).
    const auto expectInOrder = [this](const std::string &when) {
        std::vector<TJson> trades = Trades(sim);
        std::vector<TJson> sorted = trades;
        std::stable_sort(sorted.begin(), sorted.end(), [](const TJson &a, const TJson &b) {
            // The pair compares the modification time first and the order number only when two
            // times are equal.
            return std::pair(a.ValueByName("modified"), a.IntByName("tid")) < std::pair(b.ValueByName("modified"), b.IntByName("tid"));
        });
        ASSERT_EQ(trades.size(), sorted.size());
        // An ASSERT inside a lambda leaves only the lambda, so the test goes on to its later steps
        // even after a mismatch.
        for (size_t i = 0; i < trades.size(); ++i)
            ASSERT_EQ(trades[i].ValueByName("tid"), sorted[i].ValueByName("tid")) << when << " at " << i;
    };
    for (int i = 0; i < 5; ++i) {
        TJson send = TJson::Object();
        send.Add("tid", waiting[i]);
        send.Add("outSid", QStringLiteral("YT12345678%1").arg(i));
        send.Add("companyCode", "YTO");
        calls.Data(QStringLiteral("TaobaoLogisticsOnlineSend"), send);
        // Checked after each single shipment, because each one moves an order to a new place and a
        // wrong place could be hidden by the next move.
        expectInOrder("after shipment " + std::to_string(i));
    }
    TJson memo = TJson::Object();
    // This order is already shipped, so it carries two marks but counts as one changed order
    // below.
    memo.Add("tid", waiting[0]);
    memo.Add("memo", QString::fromUtf8("改地址"));
    memo.Add("flag", 2);
    calls.Data(QStringLiteral("TaobaoTradeMemoUpdate"), memo);
    // A test takes one order's marks away: it is the drawn order again.
    sim.WithState([&waiting](TSimState &state) {
        // Edits the state directly instead of through a call, so the list has to take notice of
        // marks that disappear as well as of new ones. 501 is the shop that TShopCalls uses by
        // default.
        state.data.ForcePath(QStringLiteral("taobao.shops.501.orderMarks")).Remove(waiting[2]);
    });
    expectInOrder("after a memo and a mark taken away");
    ExpectAnswersAsBefore("after marks made one after another");
    const std::vector<TJson> now = Trades(sim);
    int changed = 0;
    for (const TJson &trade : now) {
        // Looked up by number, since the shipped orders no longer stand at their old index.
        const auto was = std::find_if(drawn.begin(), drawn.end(),
                                      [&trade](const TJson &d) { return d.ValueByName("tid") == trade.ValueByName("tid"); });
        ASSERT_NE(was, drawn.end());
        changed += *was == trade ? 0 : 1;
    }
    // Five were shipped and one lost its marks, 5 - 1 = 4; the memo adds none.
    EXPECT_EQ(changed, 4) << "four shipped orders, one of them with the memo; the order whose marks went is as drawn";

    // With all marks gone both the order of the list and the content of each trade must be back to
    // the first draw.
    sim.WithState([](TSimState &state) { state.data.ForcePath(QStringLiteral("taobao.shops.501")).Remove(QStringLiteral("orderMarks")); });
    QStringList again;
    sim.WithState([&again](TSimState &state) { again = TSimTaobaoOrders::OrderIds(state); });
    EXPECT_EQ(again, ids);
    const std::vector<TJson> back = Trades(sim);
    ASSERT_EQ(back.size(), drawn.size());
    for (size_t i = 0; i < back.size(); ++i)
        EXPECT_TRUE(back[i] == drawn[i]) << i;
}

// The seller's second Taobao shop, bound to the same account: each shop's calls answer its own orders,
// sold by its own nick; a shop the account does not hold is refused as an invalid session; the push
// database, whose calls name no shop, serves the orders of both.
TEST_F(VendorSimTaobaoOrdersTest, TwoShopsOfOneSellerEachAnswerTheirOwnOrdersAndThePushDatabaseBoth)
{
    const qint64 second = SimTaobao::SecondShopId;
    QStringList firstTids, secondTids;
    sim.WithState([&](TSimState &state) {
        // Replaces the fixture's 450 orders of the first shop with 30; the call for the second
        // shop names it as the last argument.
        TSimTaobaoOrders::Configure(state, 30, 7, 1);
        SimTaobaoBindShop(state, second, QString::fromUtf8(SimTaobao::SecondNick));
        TSimTaobaoOrders::Configure(state, 20, 8, 1, second);
        // The path spells the shop's number out, so it has to agree with SimTaobao::SecondShopId.
        // It is set before OrderIds reads the second shop's orders.
        state.data.ForcePath(QStringLiteral("taobao.shops.511.orders")).Set("start", QStringLiteral("2026-12-10 08:00:00"));
        firstTids = TSimTaobaoOrders::OrderIds(state);
        secondTids = TSimTaobaoOrders::OrderIds(state, second);
    });
    ASSERT_EQ(firstTids.size(), 30);
    ASSERT_EQ(secondTids.size(), 20);
    for (const QString &tid : secondTids)
        EXPECT_FALSE(firstTids.contains(tid)) << tid.toStdString();

    const TShopCalls secondCalls(sim, second);
    const TJson sold = TJson::Parse(secondCalls.Data(QStringLiteral("TaobaoTradesSoldGet"),
                                                     SoldParams(QStringLiteral("2026-12-09 00:00:00"), QStringLiteral("2026-12-31 00:00:00"), 1, 100)));
    QStringList listed;
    for (int i = 0; i < sold["trades"]["tradeList"].Count(); ++i)
        listed << sold["trades"]["tradeList"][i].ValueByName("tid");
    // The list is ordered by change, which does not matter here; sorting both sides compares only
    // which orders are in it.
    listed.sort();
    QStringList expected = secondTids;
    expected.sort();
    EXPECT_EQ(listed, expected);
    TJson full = TJson::Object();
    full.Add("tid", secondTids.first());
    full.Add("fields", "tid,seller_nick");
    EXPECT_EQ(TJson::Parse(secondCalls.Data(QStringLiteral("TaobaoTradeFullinfoGet"), full)).ValueByPath(QStringLiteral("trade.seller_nick")),
              QString::fromUtf8(SimTaobao::SecondNick));
    // The first shop does not know the second one's order.
    const TVendorSim::TReply other = calls.Call(QStringLiteral("TaobaoTradeFullinfoGet"), full);
    // Call is used instead of Data because a refusal is expected, and Data would report it as a
    // failure.
    EXPECT_FALSE(other.body.startsWith(R"({"flag":true)")) << other.body.left(300).toStdString();

    // A shop of another seller, or one nobody bound, is not the account's.
    sim.WithState([](TSimState &state) { SimTaobaoAddShop(state, 777, QStringLiteral("别家店")); });
    // The shop exists but was added without being bound, and the token is the account's own, so
    // the refusal can only be about the shop.
    const TVendorSim::TReply foreign = TShopCalls(sim, 777).Call(QStringLiteral("TaobaoTradeFullinfoGet"), full);
    EXPECT_TRUE(foreign.body.contains("Invalid session")) << foreign.body.left(300).toStdString();

    // The push database answers both shops' orders, each sold by its own shop.
    TJson window = TJson::Object();
    window.Add("startJdpModifyTime", "2026-12-09 00:00:00");
    window.Add("endJdpModifyTime", "2026-12-31 00:00:00");
    window.Add("pageNo", 1);
    // Large enough for the orders of both shops, so a single page holds everything that is counted
    // below.
    window.Add("pageSize", 200);
    const TJson pushed = TJson::Parse(TShopCalls(sim, 0).Data(QStringLiteral("TaobaoJdpTbTradeListGet"), window));
    // 30 orders of the first shop and 20 of the second.
    EXPECT_EQ(pushed.IntByName("totalCount"), 50);
    QHash<QString, int> bySeller;
    for (int i = 0; i < pushed["infoList"].Count(); ++i) {
        const TJson trade = TJson::Parse(pushed["infoList"][i].ValueByName("jdpResponse"))["trade_fullinfo_get_response"]["trade"];
        const QString seller = trade.ValueByName("seller_nick");
        ++bySeller[seller];
        // Compares two yes-or-no answers, so it works both ways: an order of the second shop must
        // carry its nick, and an order of the first must not.
        EXPECT_EQ(secondTids.contains(trade.ValueByName("tid")), seller == QString::fromUtf8(SimTaobao::SecondNick)) << trade.ValueByName("tid").toStdString();
    }
    EXPECT_EQ(bySeller.value(QString::fromUtf8(SimTaobao::Nick)), 30);
    EXPECT_EQ(bySeller.value(QString::fromUtf8(SimTaobao::SecondNick)), 20);
}
