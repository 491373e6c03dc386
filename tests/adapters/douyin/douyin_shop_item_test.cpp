// A Douyin shop against vendor-sim over a real socket: the batch masking, decryption and encryption with
// replies in another order than the requests, a refused entry failing the batch, Douyin's refusals and
// flow control, the receiver search's pages, the decrypt reasons and the changed addresses.
#include "douyin_sim_shop.h"

#include "adapters/douyin/douyin_order.h"
#include "platform/model/shop_exception.h"
#include "platform/orders/order_list.h"
#include "runtime/clock.h"

#include <gtest/gtest.h>

namespace {

// Runs TDouyinShopItem against the simulated marketplace, after two groups of plain tests for
// reply matching and code tables that need no shop. The base fixture seeds shop 705, signs in,
// adds the shop and clears the recorded requests, so the tests see only their own calls. A typical
// test takes an order from the simulator's state, calls the shop, and compares both the result and
// the request that arrived. Expected masks and plain texts are computed with the simulator's own
// cipher functions, so they follow the seeded data.
class DouyinShopItemTest : public DouyinShopSimTest {
protected:
    TJson FirstOrder()
    {
        return SimDouyinShopState(sim, QStringLiteral("orders"))[0];
    }
};

} // namespace

TEST(DouyinReplyMatchTest, EntriesLandAtTheRequestsTheyEcho)
{
    const auto entries = [](const char *json) { return TJson::Parse(QByteArray(json)); };
    // The result has one entry for each request, in request order. A request without a reply stays
    // empty, and a reply nobody asked for is dropped. Equal requests are used up one by one: "x",
    // "x" answered with 1 and 2 gives 1 and 2, not the same answer twice.
    const struct {
        const char *name;
        QStringList requests;
        const char *reply;
        QStringList expected;
    } cases[] = {
        {"InOrder", {"a", "b", "c"}, R"([{"c":"a","d":"A"},{"c":"b","d":"B"},{"c":"c","d":"C"}])", {"A", "B", "C"}},
        {"Reversed", {"a", "b", "c"}, R"([{"c":"c","d":"C"},{"c":"b","d":"B"},{"c":"a","d":"A"}])", {"A", "B", "C"}},
        {"FewerEntries", {"a", "b", "c"}, R"([{"c":"b","d":"B"}])", {"", "B", ""}},
        {"UnknownEntryDropped", {"a", "b"}, R"([{"c":"z","d":"Z"},{"c":"a","d":"A"}])", {"A", ""}},
        {"EqualValuesEachAnswered", {"x", "x"}, R"([{"c":"x","d":"1"},{"c":"x","d":"2"}])", {"1", "2"}},
    };
    for (const auto &c : cases) {
        // MatchReplies takes the list by pointer, so the parsed reply is held in a local that
        // outlives the call.
        const TJson list = entries(c.reply);
        EXPECT_EQ(TDouyinShopItem::MatchReplies(c.requests, &list, QStringLiteral("c"), QStringLiteral("d")), c.expected) << c.name;
    }
}

TEST(DouyinReasonTest, UsageCodesGiveTheirReasons)
{
    // The usage code is not the reason number: 2 becomes 4, 3 becomes 2, 5 becomes 3 and 6 becomes
    // 0. The pair holds the number first and its text second.
    EXPECT_EQ(TDouyinShopItem::GetUsageReason(0), std::make_pair(1, QStringLiteral("无法发货")));
    EXPECT_EQ(TDouyinShopItem::GetUsageReason(2).first, 4);
    EXPECT_EQ(TDouyinShopItem::GetUsageReason(3).first, 2);
    EXPECT_EQ(TDouyinShopItem::GetUsageReason(5).first, 3);
    EXPECT_EQ(TDouyinShopItem::GetUsageReason(6).first, 0);
    EXPECT_EQ(TDouyinShopItem::SensitiveType(TOrderEncryptPart::epAddress), 1);
    EXPECT_EQ(TDouyinShopItem::SensitiveType(TOrderEncryptPart::epMobile), 3);
    // A nick has the same type as a name; the encryption test below sends 2 for a name as well.
    EXPECT_EQ(TDouyinShopItem::SensitiveType(TOrderEncryptPart::epNick), 2);
    // The whole run of trailing letters is removed, not just one.
    EXPECT_EQ(TDouyinShopItem::StripOrderSuffix(QStringLiteral("1234567AAA")), QStringLiteral("1234567"));
}

TEST_F(DouyinShopItemTest, BatchesComeBackInAnotherOrderAndStillLandInPlace)
{
    const TJson order = FirstOrder();
    const QString id = order.ValueByName("orderId");
    const QString name = order.ValueByName("encryptPostReceiver");
    const QString mobile = order.ValueByName("encryptPostTel");
    // The middle cipher is empty on purpose: it must hold its place in the result although it is
    // not sent.
    const std::vector<TOrderCipher> ciphers{TOrderCipher::Create(id, name, TOrderEncryptPart::epName),
                                            TOrderCipher::Create(id, QString(), TOrderEncryptPart::epPhone),
                                            TOrderCipher::Create(id, mobile, TOrderEncryptPart::epMobile)};
    // Three ciphers give three masks, with an empty string at index 1, so a caller can pair
    // results with ciphers by index even though only two entries travelled.
    const QStringList masks = shop->MaskCiphers(ciphers);
    EXPECT_EQ(masks, (QStringList{SimDouyinMask(SimDouyinDecrypt(name)), QString(), SimDouyinMask(SimDouyinDecrypt(mobile))}));
    // Only the ciphers that have a value were sent.
    EXPECT_EQ(Sent(QStringLiteral("DouyinOrderBatchSensitive"))["cipherInfoList"].Count(), 2);
    EXPECT_EQ(Sent(QStringLiteral("DouyinOrderBatchSensitive"))["cipherInfoList"][0].ValueByName("authId"), id);

    // Douyin hands out the virtual number until the seller's reason for the order was reported.
    EXPECT_EQ(shop->GetPlainText({ciphers[0], ciphers[2]}, 0),
              (QStringList{SimDouyinDecrypt(name), SimDouyinVirtualMobile(SimDouyinDecrypt(mobile))}));
    // The report has to come between the two identical decrypt calls. The name is the same before
    // and after it; only the mobile changes from the virtual number to the real one.
    shop->SetNextDecryptReason(id, 1);
    EXPECT_EQ(shop->GetPlainText({ciphers[0], ciphers[2]}, 0), (QStringList{SimDouyinDecrypt(name), SimDouyinDecrypt(mobile)}));

    // Both keys travel in one request, so their types are checked below as entries 0 and 1 of the
    // same list.
    const QStringList search = shop->EncryptValues({TSearchKey::Create(TOrderEncryptPart::epName, QStringLiteral("王小明"), id),
                                                    TSearchKey::Create(TOrderEncryptPart::epMobile, QStringLiteral("13800001111"), id)});
    EXPECT_EQ(search, (QStringList{SimDouyinEncrypt(QStringLiteral("王小明")), SimDouyinEncrypt(QStringLiteral("13800001111"))}));
    const TJson sent = Sent(QStringLiteral("DouyinOrderBatchEncrypt"))["batchEncryptList"];
    EXPECT_EQ(sent[0].IntByName("sensitiveType"), 2);
    EXPECT_EQ(sent[1].IntByName("sensitiveType"), 3);
    EXPECT_TRUE(sent[0].BoolByName("isSupportIndex"));
}

TEST_F(DouyinShopItemTest, AllEmptyCiphersAreNotSentAndOneRefusedEntryFailsTheBatch)
{
    EXPECT_EQ(shop->MaskCiphers({TOrderCipher::Create(QStringLiteral("1"), QString(), TOrderEncryptPart::epName),
                                 TOrderCipher::Create(QStringLiteral("1"), QString(), TOrderEncryptPart::epMobile)}),
              (QStringList{QString(), QString()}));
    // Even an empty batch request would be recorded by the simulator, so this shows that the call
    // returned without contacting Douyin.
    EXPECT_TRUE(sim.RequestsFor(QStringLiteral("DouyinOrderBatchSensitive")).isEmpty());

    const TJson order = FirstOrder();
    // The first cipher is a good one, so the exception shows that no partial result is handed out.
    // The error is caught by hand because both its code and its message are checked.
    try {
        shop->GetPlainText({TOrderCipher::Create(order.ValueByName("orderId"), order.ValueByName("encryptPostReceiver"), TOrderEncryptPart::epName),
                            TOrderCipher::Create(order.ValueByName("orderId"), QStringLiteral("#bad#"), TOrderEncryptPart::epName)},
                           0);
        FAIL() << "a refused entry fails the batch";
    } catch (const EShopException &error) {
        EXPECT_EQ(error.Code(), -16);
        EXPECT_EQ(error.Message(), QStringLiteral("密文无法解密"));
    }
}

TEST_F(DouyinShopItemTest, RefusalsRaiseWithDouyinsMessageAndFlowControlIsTriedAgain)
{
    // Without a count the refusal holds for every call until another one is set for the same
    // method, which happens below.
    RefuseSimDouyin(sim, QStringLiteral("DouyinOrderOrdeReportList"), 4, QStringLiteral("参数错误"));
    try {
        shop->ReportDecryptReason(QStringLiteral("1"), 1);
        FAIL() << "refused";
    } catch (const EShopException &error) {
        // Douyin's number 4 reaches the caller as the system's code -2, while the message stays
        // Douyin's own and Help names the refused method.
        EXPECT_EQ(error.Code(), -2);
        EXPECT_EQ(error.Message(), QStringLiteral("参数错误"));
        EXPECT_EQ(error.ErrorData().Help, QStringLiteral("DouyinOrderOrdeReportList"));
    }
    // Flow control once: sent again after the wait, then answered.
    RefuseSimDouyin(sim, QStringLiteral("DouyinOrderOrdeReportList"), 9, QStringLiteral("调用过于频繁"), 1);
    // The refused report above was recorded too. Once it is cleared, the count of 2 means the
    // refused attempt and its repeat.
    sim.ClearRequests();
    shop->ReportDecryptReason(QStringLiteral("42"), 4);
    EXPECT_EQ(sim.RequestsFor(QStringLiteral("DouyinOrderOrdeReportList")).size(), 2);
    // Sent gives the last request, so this checks that the repeat still carries the chosen reason.
    EXPECT_EQ(Sent(QStringLiteral("DouyinOrderOrdeReportList"))["addRealMobileWhitelist"][0].ValueByName("reasonNo"), QStringLiteral("4"));
    // A failed reply that carries err_no 0 is not taken for success.
    RefuseSimDouyin(sim, QStringLiteral("DouyinOrderOrdeReportList"), 0, QStringLiteral("网关超时"), 1);
    EXPECT_THROW(shop->ReportDecryptReason(QStringLiteral("43"), 4), EShopException);
}

TEST_F(DouyinShopItemTest, TheReceiverSearchReadsEveryPageByNameThenByMobile)
{
    // 250 orders of one receiver: pages 0, 1 and 2.
    sim.WithState([](TSimState &state) {
        // The orders start an hour back, which puts them inside the one-day range searched below.
        SimDouyinSeedOrders(state, SimDouyinShopId, 250, state.Now().toSecsSinceEpoch() - 3600, 3000);
        TJson &orders = state.data.ForcePath(QStringLiteral("douyin.shops.%1.orders").arg(SimDouyinShopId));
        // Only the name is made equal, so a search by name matches all these orders while one by
        // mobile can still single out one.
        for (int i = 0; i < orders.Count(); ++i)
            orders.ItemAt(i).Set("encryptPostReceiver", SimDouyinEncrypt(QStringLiteral("赵六")));
    });
    const TDateTime now = TDateTime::Now();
    const QStringList found = shop->SearchByReceiver(QStringLiteral("赵六"), QStringLiteral("13810000000"), now.AddDays(-1), now,
                                                     QString(), QString());
    const QList<TSimRequest> calls = sim.RequestsFor(QStringLiteral("DouyinOrderSearchByReceiver"));
    // Three pages by name and one by mobile make four requests. The test stops on another count,
    // since the calls are indexed next.
    ASSERT_EQ(calls.size(), 4);
    for (int page = 0; page < 3; ++page) {
        EXPECT_EQ(calls[page].params.IntByName("page"), page);
        EXPECT_EQ(calls[page].params.IntByName("postType"), 1);
    }
    EXPECT_EQ(calls[3].params.IntByName("postType"), 0);
    // 250 matches by name plus one by mobile make 251: the two results are joined without removing
    // an order that both searches found.
    EXPECT_EQ(found.size(), 251);
    // Matches by name come first. Shop 705 shifts the order ids by 705 * 1000000 = 705000000.
    EXPECT_EQ(found.first(), QString::number(SimDouyin::FirstOrderId + SimDouyinShopId * 1000000));
    // The platform's search runs over the shops too.
    EXPECT_EQ(TDouyinService::SearchByReceiver(QString(), QStringLiteral("13810000000")).size(), 1);
}

TEST_F(DouyinShopItemTest, ChangedAddressesAreReadAgainWithoutTheTrailingA)
{
    const QString id = FirstOrder().ValueByName("orderId");
    sim.WithState([&](TSimState &state) {
        TJson entry = TJson::Object();
        // The change list names the order with two letters appended, and the entry holds nothing
        // but this id.
        entry.Add("pId", id + QStringLiteral("AA"));
        state.data.ForcePath(QStringLiteral("douyin.shops.%1.addressChanged").arg(SimDouyinShopId)).Add(std::move(entry));
    });
    IOrderItemsPtr orders;
    shop->ListModifiedAddresses(1, 100, TDateTime::Now().AddDays(-1), TDateTime::Now(), orders);
    ASSERT_TRUE(orders);
    ASSERT_EQ(orders->GetCount(), 1);
    EXPECT_EQ(orders->GetItems(0)->GetSerialNo(), id);
    // The suffix has to be gone before the details are asked for, not only in the finished order.
    EXPECT_EQ(Sent(QStringLiteral("DouyinOrderOrderDetail")).ValueByName("shopOrderId"), id);
    // The changed entry had no receiver, so the mobile must come from the detail reply.
    EXPECT_FALSE(orders->GetItems(0)->GetReceiverMobile().isEmpty());
    // The reasons of the seller's dialog, and the one chosen reported for the order.
    ASSERT_EQ(shop->DecryptReasons().size(), 5u);
    // Choosing a reason reports it at once: the simulator holds the report without any decryption
    // in between.
    shop->SetNextDecryptReason(id, 3);
    EXPECT_EQ(SimDouyinShopState(sim, QStringLiteral("reports"))[0].ValueByName("orderId"), id);
}
