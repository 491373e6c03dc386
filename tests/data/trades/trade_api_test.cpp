// The trade table's single operations on both backends: the change test, the amounts of a spreadsheet
// import, order attributes and the buyer register.
#include "data/trades/trade_api.h"

#include "db_test.h"
#include "schema_test_support.h"

namespace {

// Each test seeds the tables through TTradeApi, then checks what a later call returns or what
// plain SQL finds there. Stored and Grouped insert orders that share one receiver, and ImportGroup
// asks for a group with the same buyer, receiver and address, so a test varies only what it is
// about. Rows must be stored before the lookups that should find them. Several tests are one
// running sequence in which each expected count or group number builds on the calls before it, so
// inserting or moving a step changes the later values.
class TradeApiTest : public ShippedDbTest {
protected:
    void Stored(const QString &tid, const QString &modified = QStringLiteral("2024-06-20 10:00:00"))
    {
        TTradeRecord row;
        row.Tid = row.SourceTid = tid;
        row.Status = QStringLiteral("WAIT_SELLER_SEND_GOODS");
        row.Modified = TDateTime::Parse(modified);
        row.ShopKind = QStringLiteral("Fix");
        const TPrivacyValues r = TPrivacyValues::Create(QStringLiteral("张三"), "13812345678", "", QStringLiteral("文三路"));
        trades.Insert(row, r, r, r);
    }
    // An order of buyer 买家 at shop 店 to 张三, 文三路, in group xuhao.
    void Grouped(const QString &tid, qint64 xuhao, const QString &status, const QString &type = QStringLiteral("fixed"),
                 bool printed = false, const QString &district = QStringLiteral("西湖区"))
    {
        TTradeRecord row;
        row.Tid = row.SourceTid = tid;
        row.XuHao = xuhao;
        row.Status = status;
        row.Type = type;
        row.PrintLogisticsStatus = printed;
        row.Modified = TDateTime::Parse("2024-06-20 10:00:00");
        row.ShopKind = QStringLiteral("Fix");
        row.SellerNick = QStringLiteral("店");
        row.BuyerNick = QStringLiteral("买家");
        row.ReceiverState = QStringLiteral("浙江省");
        row.ReceiverCity = QStringLiteral("杭州市");
        row.ReceiverDistrict = district;
        trades.Insert(row, Receiver(), Receiver(), Receiver());
    }
    // Serves both the stored rows and the lookup hash, so the two cannot drift apart; the district
    // is the only part of the address that a test varies.
    static TPrivacyValues Receiver()
    {
        return TPrivacyValues::Create(QStringLiteral("张三"), "13812345678", "", QStringLiteral("文三路"));
    }
    // The import's merge test for an order of that buyer to that receiver; exists and the group as "exists/group".
    std::string ImportGroup(const QString &status, const QString &type = QStringLiteral("fixed"),
                        const QString &district = QStringLiteral("西湖区"))
    {
        // The district goes into the hash as well as into the call below, so both describe the
        // same address.
        const QString hash = TTradeApi::SearchHash(Receiver(), "Fix", QStringLiteral("浙江省"), QStringLiteral("杭州市"),
                                                   district, "", "");
        // Starts as true so that a "new" result proves the call itself cleared the flag.
        bool exists = true;
        const QString group = trades.CheckSameSellerNickBuyerNickReceiverNameReceiverAddressTidExistAndGetXuhao(
            QStringLiteral("店"), QStringLiteral("买家"), QStringLiteral("张三"), QStringLiteral("浙江省"),
            QStringLiteral("杭州市"), district, QStringLiteral("文三路"), status, type, hash, "Fix", exists);
        return QStringLiteral("%1/%2").arg(exists ? "exists" : "new", group).toStdString();
    }
    QVariant Value(const QString &sql) { return Dm().QueryValue(sql); }
    TTradeApi trades;
};

} // namespace

TEST_P(TradeApiTest, ChangeTestCountsMoreThanOneSecondAndTheReceiver)
{
    Stored("T1");
    Stored("OLD", "2019-01-05 00:00:00");
    const TPrivacyValues same = TPrivacyValues::Create(QStringLiteral("张三"), "13812345678", "", QStringLiteral("文三路"));
    // Looks at the tcsChanged status alone; other statuses in the same result do not affect it.
    auto changed = [&](const char *tid, const char *time, const TPrivacyValues &r) {
        return HasCheckStatus(trades.CheckTidExistAndModifiedChange(tid, TDateTime::Parse(time), r, "", "", ""),
                              TTradeCheckStatusItem::tcsChanged);
    };
    // An order that is not stored yields no status at all.
    EXPECT_EQ(trades.CheckTidExistAndModifiedChange("NONE", TDateTime::Parse("2024-06-20 10:00:00"), same, "", "", ""), 0);
    // The wait-send status comes from the stored row, so it is reported even with an empty time.
    EXPECT_TRUE(HasCheckStatus(trades.CheckTidExistAndModifiedChange("T1", TDateTime(), same, "", "", ""),
                               TTradeCheckStatusItem::tcsWaitSend));
    // The stored time is 10:00:00: a difference of one second is tolerated, two seconds count as a
    // change.
    EXPECT_FALSE(changed("T1", "2024-06-20 10:00:01", same));
    EXPECT_TRUE(changed("T1", "2024-06-20 10:00:02", same));
    // The time equals the stored one, so only the different receiver can cause the change.
    EXPECT_TRUE(changed("T1", "2024-06-20 10:00:00", TPrivacyValues::Create(QStringLiteral("李四"), "", "", "")));
    EXPECT_FALSE(changed("OLD", "2019-11-01 00:00:01", same)) << "a stored time before 2019-11-01 counts as that day";
    EXPECT_TRUE(changed("OLD", "2019-11-01 00:00:02", same));
}

TEST_P(TradeApiTest, TheStoredModificationTimeIsComparedAsText)
{
    Stored("T1", "2024-06-20 10:00:05");
    // True means that the given text is the stored time; a difference of one second is enough for
    // false.
    EXPECT_TRUE(trades.CheckTidModifiedChange("T1", "2024-06-20 10:00:05"));
    EXPECT_FALSE(trades.CheckTidModifiedChange("T1", "2024-06-20 10:00:06"));
    EXPECT_FALSE(trades.CheckTidModifiedChange("NONE", "2024-06-20 10:00:05")) << "an order not stored";
}

TEST_P(TradeApiTest, TheImportJoinsAnUnprintedGroupOfTheSameBuyerAndReceiver)
{
    // PAID and COD share a district and differ in type, while PRINTED and CODONLY are each alone
    // in theirs, so a lookup there meets only a group it must refuse. The highest group is 9,
    // hence new ones start at 10.
    Grouped("PAID", 7, "WAIT_SELLER_SEND_GOODS");
    Grouped("PRINTED", 8, "WAIT_SELLER_SEND_GOODS", "fixed", true, QStringLiteral("上城区"));
    Grouped("COD", 9, "WAIT_SELLER_SEND_GOODS", "cod");
    Grouped("CODONLY", 6, "WAIT_SELLER_SEND_GOODS", "cod", false, QStringLiteral("拱墅区"));
    EXPECT_EQ(ImportGroup("WAIT_SELLER_SEND_GOODS"), "exists/7");
    EXPECT_EQ(ImportGroup(""), "exists/7") << "an empty status is a paid order";
    EXPECT_EQ(ImportGroup("", "cod"), "exists/9") << "a cash-on-delivery order joins only a cash-on-delivery group";
    // Every new group takes the next number although no order is stored under it: 10 here, then
    // 11, 12 and 13. An extra lookup in between would shift the ones after it.
    EXPECT_EQ(ImportGroup("", "fixed", QStringLiteral("上城区")), "new/10") << "a printed group is never joined";
    EXPECT_EQ(ImportGroup("", "fixed", QStringLiteral("拱墅区")), "new/11") << "and a normal order only a normal one";
    // The flag and the group are separate answers: a matching order exists, yet the number is new.
    EXPECT_EQ(ImportGroup("WAIT_BUYER_PAY"), "exists/12") << "an order awaiting payment always takes a new group";
    EXPECT_EQ(ImportGroup("TRADE_FINISHED"), "new/13");
}

TEST_P(TradeApiTest, ImportedAmountsReachTheOrderAndItsSplitOffsButNoOtherOrder)
{
    // "9123" ends with the number and "1234" begins with it, so a match that is too loose on
    // either side would show up in the counts.
    for (const char *tid : {"123", "123_2", "9123", "1234"})
        Stored(tid);
    EXPECT_EQ(trades.MarkPaymentExpressAgencyFeePostFeeByTid("123", Currency::Parse("9.5"), Currency(), Currency(), false), 2);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_trade WHERE top_payment > 9").toInt(), 2);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_trade WHERE top_payment > 9 AND top_tid IN ('9123','1234')").toInt(), 0);
    EXPECT_EQ(trades.MarkPaymentExpressAgencyFeePostFeeByTid("1234", Currency::Parse("1"), Currency(), Currency(), true), 1);
}

TEST_P(TradeApiTest, AttributesAndTheLocalMemo)
{
    // No order T1 is stored yet; attributes do not need one. The second call replaces the first
    // value instead of adding a row.
    trades.MarkTradeAttr("T1", 14, "YTO");
    trades.MarkTradeAttr("T1", 14, "ZTO");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM top_attrs WHERE src_key = 'T1'").toInt(), 1);
    EXPECT_EQ(trades.GetTradeAttr("T1", 14), "ZTO");
    EXPECT_EQ(trades.GetTradeAttr("T1", 15), "");
    // The text is split at the first "=", so a memo may contain that sign itself.
    trades.MarkTradeAttr("T1", TTradeApi::AttrLocalSellerMemo, QStringLiteral("2024-06-20 10:05:00=a=b"));
    TDateTime at;
    EXPECT_EQ(trades.GetLocalSellerMemo("T1", at), "a=b");
    EXPECT_EQ(at.ToString(), "2024-06-20 10:05:00");

    // The marketplace's change at 10:00 keeps the local memo; one at 10:06 takes the marketplace's.
    Stored("T1");
    TTradeApiUpdate u;
    u.Tid = "T1";
    u.SellerMemo = QStringLiteral("平台");
    u.Modified = TDateTime::Parse("2024-06-20 10:00:00");
    // The row was stored without a memo, so "a=b" can only have been written by this update, taken
    // from the attribute of 10:05.
    trades.UpdateByApi(u);
    EXPECT_EQ(Value("SELECT top_seller_memo FROM top_trade WHERE top_tid = 'T1'").toString(), "a=b");
    u.Modified = TDateTime::Parse("2024-06-20 10:06:00");
    trades.UpdateByApi(u);
    EXPECT_EQ(Value("SELECT top_seller_memo FROM top_trade WHERE top_tid = 'T1'").toString(), QStringLiteral("平台"));
}

TEST_P(TradeApiTest, TheBuyerRegisterCountsEachOrderOnceAndItsLaterRefund)
{
    const TDateTime t1 = TDateTime::Parse("2024-06-20 10:00:00");
    auto upsert = [&](const char *status, const char *money, const TDateTime &created, const char *addr = "文三路",
                      const char *shop = "店") {
        return trades.UpsertConsumer("Top", QString::fromUtf8(shop), QStringLiteral("买家"), "", QStringLiteral("张三"), "浙江省",
                                     "杭州市", "西湖区", QString::fromUtf8(addr), "138", "", QLatin1String(status),
                                     Currency::Parse(QLatin1String(money)), created, created);
    };
    // Reads without a WHERE clause, which works because every upsert here lands in the same single
    // row.
    auto counts = [&] {
        return Value("SELECT buy_times || '/' || refund_times || '/' || CAST(buy_money AS INTEGER) || '/' ||"
                     " CAST(refund_money AS INTEGER) FROM top_consumer").toString();
    };
    EXPECT_EQ(upsert("TRADE_CLOSED_BY_TAOBAO", "10", t1), "");
    const QString id = upsert("WAIT_SELLER_SEND_GOODS", "10", t1);
    EXPECT_FALSE(id.isEmpty());
    // No order number is passed, so a repeat is recognised by shop, time and amount; the amount of
    // 20 below makes another order in the same second.
    EXPECT_EQ(upsert("WAIT_SELLER_SEND_GOODS", "10", t1), id) << "the same order sent again";
    EXPECT_EQ(counts(), "1/0/10/0");
    EXPECT_EQ(upsert("WAIT_SELLER_SEND_GOODS", "20", t1), id) << "another order of the same second";
    EXPECT_EQ(counts(), "2/0/30/0");
    // Time and amount match the first purchase, so it moves from bought to refunded: 2 purchases
    // of 30 become 1 of 20, with 1 refund of 10.
    upsert("TRADE_CLOSED", "10", t1);
    upsert("TRADE_CLOSED", "10", t1);
    EXPECT_EQ(counts(), "1/1/20/10") << "the refund of a counted purchase, once";
    upsert("WAIT_SELLER_SEND_GOODS", "5", t1.AddDays(1), "新地址");
    EXPECT_EQ(Value("SELECT address FROM top_consumer").toString(), QStringLiteral("新地址"));
    // A day older than the first order, it still adds to the sums: 20 + 5 + 7 = 32.
    upsert("WAIT_SELLER_SEND_GOODS", "7", t1.AddDays(-1), "旧地址");
    EXPECT_EQ(Value("SELECT address FROM top_consumer").toString(), QStringLiteral("新地址")) << "older orders count, not their address";
    EXPECT_EQ(counts(), "3/1/32/10");
    // The same buyer at another shop of the seller, in the same second with the same amount: an order of its own.
    upsert("WAIT_SELLER_SEND_GOODS", "5", t1.AddDays(1), "新地址", "另一家店");
    EXPECT_EQ(counts(), "4/1/37/10");
    upsert("WAIT_SELLER_SEND_GOODS", "5", t1.AddDays(1), "新地址", "另一家店");
    EXPECT_EQ(counts(), "4/1/37/10") << "and sent again, still once";

    Exec(QStringLiteral("INSERT INTO top_consumer (hashkey, parent_id) VALUES ('{PARENT}', 0)"));
    // The parent was inserted last, so the highest id is its own; the WHERE clause keeps it from
    // becoming its own parent.
    Exec(QStringLiteral("UPDATE top_consumer SET parent_id = (SELECT MAX(top_consumer_id) FROM top_consumer) WHERE hashkey <> '{PARENT}'"));
    const QString parent = Value("SELECT MAX(top_consumer_id) FROM top_consumer").toString();
    // The nick alone finds the buyer, and the answer is the parent's id instead of the buyer's
    // own.
    EXPECT_EQ(trades.IdOfConsumer("Top", QStringLiteral("买家"), "", "", "", "", ""), parent);
    // For this kind the nick has no part in the hash; the other fields are equal, so the results
    // are too.
    EXPECT_EQ(TTradeApi::HashOfConsumer("NoShop", "a", "n", "p", "c", "d", "x"),
              TTradeApi::HashOfConsumer("NoShop", "b", "n", "p", "c", "d", "x"));
    EXPECT_TRUE(TTradeApi::HashOfConsumer("Top", "a", "", "", "", "", "").startsWith(u'{'));
    EXPECT_EQ(TTradeApi::HashOfConsumer("Top", "a", "", "", "", "", "").size(), 38);
}

VELMORA_DB_TEST_SUITE(TradeApiTest);
