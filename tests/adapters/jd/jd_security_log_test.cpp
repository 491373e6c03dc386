// JD's access and key-security logs against vendor-sim: order access queued and sent in batches of 100
// with its operation number, the viewed orders of the main order view per shop, sign-ins decided by the
// signal that came, statements without the values typed into them, hand-overs, and the record texts.
#include "data/query/data_set.h"
#include "jd_sim_shop.h"
#include "runtime/crypto.h"
#include "runtime/workers.h"

#include <gtest/gtest.h>

#include <QTemporaryFile>

namespace {

class JdSecurityLogTest : public JdShopSimTest {
protected:
    void SetUp() override
    {
        JdShopSimTest::SetUp();
        platform = TJDPlatformService::Instance();
        // Access logs go up just when the device is known, so without this line the tests below
        // would find no logs. It comes after the base SetUp, which provides the platform.
        platform->SetDeviceId(QStringLiteral("52-54-00-12-34-56"));
    }
    void TearDown() override
    {
        // The reference is dropped before the base class takes the shop and the platform down.
        platform.reset();
        JdShopSimTest::TearDown();
    }
    // Asks the simulator anew on each call, so it can be used inside WaitFor to see logs arrive.
    QList<TJson> OrderLogs() { return SimJdLogs(sim, QStringLiteral("JingdongIsvUploadOrderInfoLog")); }
    // Gives count consecutive ids starting at 30000000 + from. Ids(0, 200) ends at 30000199 and
    // Ids(200, 50) goes on from 30000200, so the two reports in the batch test neither overlap nor
    // leave a gap.
    static QStringList Ids(int from, int count)
    {
        QStringList ids;
        for (int i = 0; i < count; ++i)
            ids << QString::number(30000000 + from + i);
        return ids;
    }

    std::shared_ptr<TJDPlatformService> platform;
};

TEST_F(JdSecurityLogTest, TwoHundredFiftyPrintedOrdersGoUpAsOneHundredOneHundredAndFifty)
{
    const QString nick = QString::fromUtf8(SimJd::ShopName);
    platform->ReportOrderAccess(QStringLiteral("MarkAfterJingDongHotPrint/"), nick, Ids(0, 200).join(u','),
                                TJdOrderOperation::jooPrint, QString(), QString());
    // A second report within the wait joins the same record.
    platform->ReportOrderAccess(QStringLiteral("MarkAfterJingDongHotPrint/"), nick, Ids(200, 50).join(u','),
                                TJdOrderOperation::jooPrint, QString(), QString());
    // Both reports have the same page, shop and operation, so their ids share one entry of 250.
    // Page and shop name together form one key, and the key below it is the file's hash, or the
    // text NULL when no file was given.
    EXPECT_EQ(platform->QueuedOrderAccess()["1"]["MarkAfterJingDongHotPrint/" + nick]["NULL"].Count(), 250);
    // Sends the queue now instead of waiting for the delay.
    platform->FlushOrderAccessLogs();
    const QList<TJson> logs = OrderLogs();
    ASSERT_EQ(logs.size(), 3);
    QList<int> sizes;
    for (const TJson &log : logs) {
        sizes << int(log.ValueByName("orderIds").split(u',').size());
        // The operation is sent as a number, 2 for a print. It must be repeated in each of the
        // batches, as must the shop and the page.
        EXPECT_EQ(log.IntByName("operation"), 2);
        EXPECT_EQ(log.ValueByName("fileMd5"), "NULL");
        EXPECT_EQ(log.ValueByName("jdId"), nick);
        EXPECT_TRUE(log.ValueByName("url").endsWith("/Print/MarkAfterJingDongHotPrint/" + nick));
        EXPECT_EQ(log.ValueByName("userId"), "velmora");
        EXPECT_TRUE(log["hardEnvInfo"].IsObject());
    }
    EXPECT_EQ(sizes, (QList<int>{100, 100, 50}));
    // The first and last ids show that splitting keeps the order: the first batch opens with the
    // first id reported and the third closes with the last one.
    EXPECT_TRUE(logs[0].ValueByName("orderIds").startsWith("30000000,30000001,"));
    EXPECT_TRUE(logs[2].ValueByName("orderIds").endsWith(",30000249"));
    // The queue is empty afterwards; a flush with nothing queued sends nothing.
    EXPECT_TRUE(platform->QueuedOrderAccess().IsEmpty());
    platform->FlushOrderAccessLogs();
    // OrderLogs returns what has arrived since the start, so three still means that the second
    // flush sent nothing.
    EXPECT_EQ(OrderLogs().size(), 3);
}

TEST_F(JdSecurityLogTest, TheQueueGoesUpByItselfOnceAfterTheWait)
{
    // Put in place before the first report, so the wait is measured on this clock and the test
    // does not have to sit through it. The override is declared after the clock and therefore is
    // destroyed before it.
    TManualClock clock;
    TClockOverride installed(clock);
    platform->ReportOrderAccess(QStringLiteral("DeleteOrder/"), QStringLiteral("店"), QStringLiteral("1,2"), TJdOrderOperation::jooDelete, QString(), QString());
    platform->ReportOrderAccess(QStringLiteral("DeleteOrder/"), QStringLiteral("店"), QStringLiteral("3"), TJdOrderOperation::jooDelete, QString(), QString());
    // Two reports are queued by now, but the clock has not moved, so nothing may have gone up.
    EXPECT_TRUE(OrderLogs().isEmpty());
    clock.Advance(TJDPlatformService::FlushDelayMs + 1);
    // The sending has to be waited for, as moving the clock does not promise that the log has
    // arrived by the next line. A single log holding 1,2,3 shows that the second report did not
    // start a record of its own.
    ASSERT_TRUE(WaitFor([&] { return OrderLogs().size() == 1; }));
    EXPECT_EQ(OrderLogs()[0].ValueByName("orderIds"), "1,2,3");
    EXPECT_EQ(OrderLogs()[0].IntByName("operation"), 4);
}

TEST_F(JdSecurityLogTest, AFileIsNamedByItsHashOrItsContentsDigest)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("订单导出");
    // Closing writes the buffered bytes to disk, so the digest is taken over the full contents.
    // The file itself stays until the QTemporaryFile is destroyed.
    file.close();
    platform->ReportOrderAccess(QStringLiteral("Export/"), QStringLiteral("店"), QStringLiteral("9"), TJdOrderOperation::jooExport, file.fileName(), QString());
    // The same file with a hash supplied: the given hash is used as it is. Since the hash is part
    // of the key, orders 9 and 8 go up as two logs although page, shop and operation agree.
    platform->ReportOrderAccess(QStringLiteral("Export/"), QStringLiteral("店"), QStringLiteral("8"), TJdOrderOperation::jooExport, file.fileName(), QStringLiteral("given-hash"));
    platform->FlushOrderAccessLogs();
    QStringList keys;
    for (const TJson &log : OrderLogs())
        keys << log.ValueByName("fileMd5") + u'=' + QString::number(log.IntByName("operation"));
    EXPECT_EQ(keys, (QStringList{QString::fromLatin1(Md5(QByteArray("订单导出")).toHex()) + "=7", "given-hash=7"}));
}

TEST_F(JdSecurityLogTest, WithoutAKnownAdapterNoAccessLogGoesUp)
{
    // Replaces the device id set in SetUp with the value that stands for an unknown one. Both the
    // order log and the statement log must then stay silent, even after a flush.
    platform->SetDeviceId(TJDPlatformService::NoDeviceId);
    platform->ReportOrderAccess(QStringLiteral("DeleteOrder/"), QStringLiteral("店"), QStringLiteral("1"), TJdOrderOperation::jooDelete, QString(), QString());
    platform->FlushOrderAccessLogs();
    platform->ReportSQL(QStringLiteral("select 1"));
    EXPECT_TRUE(OrderLogs().isEmpty());
    EXPECT_TRUE(SimJdLogs(sim, QStringLiteral("JingdongIsvUploadDBOperationLog")).isEmpty());
}

TEST_F(JdSecurityLogTest, TheViewedOrdersOfTheOrderViewAreReportedPerShop)
{
    // A second shop, so that the rows below have to be split by seller before they are reported.
    const auto other = AddSimJdShop(SimJd::ShopId, QStringLiteral("第二个京东店"), false);
    TDataSet rows;
    rows.Begin({"top_tid", "top_shop_kind", "top_seller_nick", "top_trade_from"});
    const QString nick = QString::fromUtf8(SimJd::ShopName);
    // Four of the six rows are reported. 1002 was added as a copy and did not come from JD, 1005
    // belongs to a shop of another platform, and the seller of 1006 matches neither of the two
    // shops.
    rows.AppendRow({"1001", "Jop", nick, "JD"});
    rows.AppendRow({"1002", "Jop", nick, "CopyAdd"});
    rows.AppendRow({"1003", "Jop", QStringLiteral("第二个京东店"), "JD"});
    rows.AppendRow({"1004", "Jop", QStringLiteral("第二个京东店"), "JD"});
    rows.AppendRow({"1005", "Top", nick, "TaoBao"});
    rows.AppendRow({"1006", "Jop", QStringLiteral("已删除的店"), "JD"});
    platform->ReportViewedOrders(rows);
    platform->FlushOrderAccessLogs();
    QStringList seen;
    // Joins shop, ids and operation into one text per log, so a single comparison covers the
    // grouping, the order of the ids and the order of the shops.
    for (const TJson &log : OrderLogs())
        seen << log.ValueByName("jdId") + u':' + log.ValueByName("orderIds") + u':' + QString::number(log.IntByName("operation"));
    EXPECT_EQ(seen, (QStringList{nick + ":1001:5", QStringLiteral("第二个京东店:1003,1004:1")}));
    // Viewing deciphers nothing.
    EXPECT_EQ(shop->Decrypted(), 0);
    EXPECT_EQ(other->Decrypted(), 0);
}

TEST_F(JdSecurityLogTest, ASignInIsReportedAsTheSignalSaysAndTheStatementWithoutItsValues)
{
    Workers().Signal(QStringLiteral("System.Login.Ok"));
    // The signal is handled elsewhere, so the log is waited for; asserting it also guards the
    // index [0] on the next line.
    ASSERT_TRUE(WaitFor([&] { return SimJdLogs(sim, QStringLiteral("JingdongIsvUploadLoginLogSuccess")).size() == 1; }));
    const TJson ok = SimJdLogs(sim, QStringLiteral("JingdongIsvUploadLoginLogSuccess"))[0];
    // Result 0 stands for a successful sign-in and 1 for a refused one.
    EXPECT_EQ(ok.IntByName("result"), 0);
    EXPECT_EQ(ok.ValueByName("jdId"), QString::fromUtf8(SimJd::ShopName));
    EXPECT_EQ(ok.ValueByName("message"), "success");

    // A refused sign-in later in the run is a refusal, not another success.
    TJson failure = TJson::Object();
    // The signal's userName and errorMsg are what the log carries as userId and message.
    failure.Add("userName", "velmora:staff");
    failure.Add("errorMsg", QStringLiteral("密码错误"));
    Workers().Signal(QStringLiteral("System.Login.Error"), failure);
    ASSERT_TRUE(WaitFor([&] { return SimJdLogs(sim, QStringLiteral("JingdongIsvUploadLoginLogFail")).size() == 1; }));
    const TJson refused = SimJdLogs(sim, QStringLiteral("JingdongIsvUploadLoginLogFail"))[0];
    EXPECT_EQ(refused.IntByName("result"), 1);
    EXPECT_EQ(refused.ValueByName("userId"), "velmora:staff");
    EXPECT_EQ(refused.ValueByName("message"), QStringLiteral("密码错误"));
    // Checked after the refusal has arrived: the number of successes must not have grown along
    // with it.
    EXPECT_EQ(SimJdLogs(sim, QStringLiteral("JingdongIsvUploadLoginLogSuccess")).size(), 1);

    TJson sql = TJson::Object();
    sql.Add("sql", "SELECT * FROM top_trade WHERE top_receiver_mobile LIKE '%13912345678%'");
    Workers().Signal(QStringLiteral("Logger.SQL"), sql);
    ASSERT_TRUE(WaitFor([&] { return SimJdLogs(sim, QStringLiteral("JingdongIsvUploadDBOperationLog")).size() == 1; }));
    const TJson statement = SimJdLogs(sim, QStringLiteral("JingdongIsvUploadDBOperationLog"))[0];
    // The whole quoted pattern is replaced, percent signs included, so the mobile number typed
    // into the search does not leave with the log.
    EXPECT_EQ(statement.ValueByName("sql"), "SELECT * FROM top_trade WHERE top_receiver_mobile LIKE '?'");
    EXPECT_EQ(statement.ValueByName("db"), "Velmora");
    EXPECT_TRUE(statement.ValueByName("url").endsWith("/TradeShowAdq/"));

    platform->ReportTransmit(QStringLiteral("https://partner.example/orders"));
    // Read directly, without a wait, so the hand-over has to be logged by the time ReportTransmit
    // returns.
    const QList<TJson> transmit = SimJdLogs(sim, QStringLiteral("JingdongIsvUploadThirdAppTransmitOrderInfoLog"));
    ASSERT_EQ(transmit.size(), 1);
    EXPECT_EQ(transmit[0].ValueByName("sendtoUrl"), "https://partner.example/orders");
    EXPECT_TRUE(transmit[0].ValueByName("url").endsWith("/Export"));
}

TEST_F(JdSecurityLogTest, RecordsCarryTheirCodesMessagesAndTheAttributeAsText)
{
    TJdExceptionAttrs kept(*shop, 204);
    EXPECT_EQ(kept.GetCode(), 204);
    EXPECT_TRUE(kept.GetMessage().isEmpty());
    // Changing the code also changes the message to the text of the new code, so the two cannot
    // drift apart.
    kept.SetCode(205);
    EXPECT_EQ(kept.GetMessage(), "SDK received key response with unmatched service name.");
    const TJson text = kept.ToJson();
    // The position of a field is checked and not just its presence: appKey must come first in the
    // record, and type first in the attributes.
    EXPECT_EQ(text.NameAt(0), "appKey");
    EXPECT_EQ(text.ValueByName("text"), "EXCEPTION");
    EXPECT_EQ(text.ValueByName("businessId").size(), 40);
    // The attribute is a text that holds JSON, not a nested object, so it has to be parsed a
    // second time before its fields can be read.
    ASSERT_TRUE(text["attribute"].IsString());
    const TJson attributes = TJson::Parse(text.ValueByName("attribute"));
    EXPECT_EQ(attributes.NameAt(0), "type");
    EXPECT_EQ(attributes.IntByName("type"), 2);
    EXPECT_EQ(attributes.IntByName("level"), 1);
    // The environment is one text of five parts divided by vertical bars.
    EXPECT_EQ(attributes.ValueByName("env").split(u'|').size(), 5);
    EXPECT_FALSE(attributes.ValueByName("heap").contains(u' ') && attributes.ValueByName("heap").split(u' ').size() > 4);

    // The event's text depends on its code: 229 reports the current key version, 0 here, while 228
    // below gives a fixed sentence.
    TJdEventAttrs event(*shop, 229);
    EXPECT_EQ(event.GetEventMsg(), "CurKeyVer=0");
    TJdEventAttrs fetch(*shop, 228);
    EXPECT_EQ(fetch.GetEventMsg(), "SDK trigger key fetching because ciphertext is encrypted with newer keys.");
    EXPECT_EQ(TJdInitAttrs(*shop).ToJson().ValueByName("text"), "INIT");
}

} // namespace
