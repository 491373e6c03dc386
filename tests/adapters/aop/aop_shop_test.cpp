// A 1688 shop against vendor-sim: its account and sender address, the marketplace's refusals (busy and
// server errors sent again, any other raised with the marketplace's text), the receiver search page by
// page and across shops (a shop that does not answer in time adds nothing and the seller does not wait
// for it), the invoice decryption, the relay's check of the signed parameters; and on both backends the mergeable orders among the local ones, whose
// ids reach the statement bound.
#include "aop_sim_shop.h"
#include "db_test.h"
#include "platform/areas/contact_data.h"
#include "runtime/clock.h"
#include "runtime/http_pool.h"
#include "runtime/workers.h"
#include "schema_test_support.h"

#include <QElapsedTimer>

#include <future>

namespace {

class AopShopTest : public AopSimTest {};

TEST_F(AopShopTest, RefreshReadsTheAccountAndTheLastDefaultSenderAddress)
{
    // The counter is atomic because the job may run on a worker thread while this thread polls it.
    // The job is registered before Refresh() so that the signal cannot be missed.
    std::atomic<int> ready{0};
    const qint64 handle = Workers().Wait(QStringLiteral("Shop.SellerId.Ready"), [&ready](TJob &) { ++ready; });
    shop->Refresh();
    EXPECT_EQ(shop->GetName(), QString::fromLatin1(SimAli1688::Nick));
    // No shop address of its own: the first of its domains.
    EXPECT_EQ(shop->GetShopUrl(), QStringLiteral("https://shop801.1688.com"));
    EXPECT_EQ(shop->GetPlatformAccountId(), SimAli1688::UserId);
    // This is a reference to the shop's own contact, so the last check of the test sees what the
    // second Refresh() left in it.
    TContactData &seller = shop->GetSeller();
    EXPECT_EQ(seller.Id(), SimAli1688::UserId);
    EXPECT_EQ(seller.Company(), QString::fromUtf8(SimAli1688::Company));
    EXPECT_EQ(seller.Email(), QStringLiteral("801@velmora.test"));
    EXPECT_EQ(seller.Name(), QString::fromUtf8(SimAli1688::SenderName));
    EXPECT_EQ(seller.Mobile(), QString::fromLatin1(SimAli1688::SenderMobile));
    EXPECT_EQ(seller.Phone(), QStringLiteral("0571-88886666"));
    EXPECT_TRUE(seller.Address().contains(QStringLiteral("文三路"))) << seller.Address().toStdString();
    EXPECT_TRUE(WaitFor([&ready] { return ready.load() == 1; }));
    // The job holds a reference to the local counter, so it has to go before the test returns. It
    // also keeps the second Refresh() from counting.
    Workers().ClearJob(handle);
    EXPECT_EQ(Sent("Ali1688AccountBasic").ValueByName("shopId"), QString::number(SimAli1688::ShopId));
    EXPECT_EQ(shop->GetGateway(), "ali1688-v8");
    EXPECT_TRUE(shop->GetIsSecurity());

    // Without a default address the seller's contact keeps its own.
    ChangeSimShop([](TJson &s) { s.Set("addresses", TJson::Parse(QByteArray(R"([{"isDefault":false,"fullAddress":"x","mobile":"1"}])"))); });
    // The only address left is not a default one. Had it been taken, the mobile would now read
    // "1".
    shop->Refresh();
    EXPECT_EQ(seller.Mobile(), QString::fromLatin1(SimAli1688::SenderMobile));
}

TEST_F(AopShopTest, BusyAndServerErrorsAreSentAgainAnyOtherCodeRaisesTheMarketplacesText)
{
    // The gateway client waits 1–3 s before it sends again.
    TManualClock clock;
    // The override lasts to the end of the test, so the pauses between tries are measured on the
    // manual clock and not in real seconds.
    TClockOverride scope(clock);
    // One busy answer and one good one make the two account calls counted below.
    ChangeSimShop([](TJson &s) { s.Set("busy", 1); });
    shop->Refresh();
    EXPECT_EQ(sim.CountFor("Ali1688AccountBasic"), 2);

    int calls = 0;
    // The first call answers with a server error, which is sent again, and the second with an
    // expired authorisation, which is not. The marketplace's code and text arrive as JSON inside
    // the gateway's failure message, and both have to be read out of it.
    sim.ReplaceMethod("ali1688-v8", "Ali1688LogisticsMySendGoodsAddressListGet", TSimAuth::Session, [&calls](TSimContext &) {
        ++calls;
        TJson error = TJson::Object();
        error.Add("errorCode", calls == 1 ? "500" : "401");
        error.Add("errorMessage", calls == 1 ? QStringLiteral("服务内部错误") : QStringLiteral("授权已失效"));
        return SimFail(4, QString::fromUtf8(error.ToUtf8()));
    });
    QString message;
    EXPECT_EQ(CodeOf([this] { shop->Refresh(); }, &message), -3);
    EXPECT_EQ(message, QStringLiteral("授权已失效"));
    // A third call would mean that code 401 had been sent again as well.
    EXPECT_EQ(calls, 2);

    // Still busy after the gateway client's tries: the busy error itself.
    ChangeSimShop([](TJson &s) { s.Set("busy", 10); });
    // The replaced address method would by now answer 401, that is -3. Getting -8 shows that
    // Refresh() already gave up at the account call and did not go on to the addresses.
    EXPECT_EQ(CodeOf([this] { shop->Refresh(); }), -8);
}

TEST_F(AopShopTest, TheReceiverSearchReadsPagesOf30UntilTheTotal)
{
    // Of 60 orders the first 45 get one mobile number and the other 15 another. At 30 a page, the
    // first search needs two requests (30 + 15) and the second only one.
    sim.WithState([](TSimState &state) {
        TSimAli1688Orders::Configure(state, SimAli1688::ShopId, 60, QDateTime::currentDateTime().addSecs(-3600));
        TJson &secrets = state.data.ForcePath("ali1688.shops.801.secrets");
        for (int i = 0; i < 45; ++i)
            secrets.ItemAt(i).Set("mobile", "13911112222");
        for (int i = 45; i < 60; ++i)
            secrets.ItemAt(i).Set("mobile", "13933334444");
    });
    sim.ClearRequests();
    const TDateTime stop = TDateTime::Now();
    const TDateTime start = stop.AddSeconds(-86400);
    EXPECT_EQ(shop->SearchByReceiver(QString(), "13911112222", start, stop, QString(), QString()).size(), 45);
    const QList<TSimRequest> pages = sim.RequestsFor("Ali1688TradeSoldOrderIdGetList");
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages[1].Param("pageIndex"), "2");
    EXPECT_EQ(pages[0].Param("pageSize"), "30");
    EXPECT_EQ(pages[0].Param("createStart"), start.ToString());
    // The pages of the first search are dropped so that the count below covers the second search
    // alone.
    sim.ClearRequests();
    EXPECT_EQ(shop->SearchByReceiver(QString(), "13933334444", start, stop, QString(), QString()).size(), 15);
    EXPECT_EQ(sim.CountFor("Ali1688TradeSoldOrderIdGetList"), 1);
    const std::vector<TReceiverSearch> searches{TReceiverSearch::Create(start, stop, QString(), "13911112222", QString(), QString()),
                                                TReceiverSearch::Create(start, stop, QString(), "13933334444", QString(), QString())};
    // Two searches in one call give the orders of both: 45 + 15 = 60.
    EXPECT_EQ(shop->SearchByReceivers(searches).size(), 60);
}

TEST_F(AopShopTest, TheSearchAcrossShopsAsksTheReadyShopsAndStopsWaitingForASlowOne)
{
    // Each of the three shops gets three orders with the same mobile number. The expired shop is
    // left out, so the search finds 6 and not 9.
    sim.WithState([](TSimState &state) {
        SimAli1688AddShop(state, 802, "aop-second");
        SimAli1688AddShop(state, 803, "aop-expired");
        for (const char *id : {"801", "802", "803"}) {
            TSimAli1688Orders::Configure(state, QByteArray(id).toLongLong(), 3, QDateTime::currentDateTime().addSecs(-3600));
            TJson &secrets = state.data.ForcePath(QStringLiteral("ali1688.shops.%1.secrets").arg(QLatin1String(id)));
            for (int i = 0; i < secrets.Count(); ++i)
                secrets.ItemAt(i).Set("mobile", "13955556666");
        }
    });
    const auto second = AddSimAopShop(802, "aop-second");
    const auto expired = AddSimAopShop(803, "aop-expired");
    expired->SetStatus(TShopStatus::ssExpired);
    sim.ClearRequests();
    EXPECT_EQ(T1688PlatformService::Instance()->SearchOrders(QString(), "13955556666", QString(), QString()).size(), 6);
    for (const TSimRequest &request : sim.RequestsFor("Ali1688TradeSoldOrderIdGetList"))
        EXPECT_NE(request.Param("shopId"), "803");

    // One shop's marketplace hangs: once the wait is over the seller has the other shop's orders.
    sim.ReplaceMethod("ali1688-v8", "Ali1688TradeSoldOrderIdGetList", TSimAuth::Session, [](TSimContext &context) {
        TJson result = TJson::Object();
        result.Add("totalRecords", 1);
        result.Add("resultList", TJson::Parse(QStringLiteral(R"(["from-%1"])").arg(context.request.Param("shopId"))));
        return SimOk(result);
    });
    sim.ClearRequests();
    TSimFault slow;
    slow.delayMs = 1500;
    // The delay strikes one request only, whichever arrives first. That is why the checks below
    // accept either shop as the one that answered.
    slow.times = 1;
    sim.SetFault("Ali1688TradeSoldOrderIdGetList", slow);
    TManualClock clock;
    // The search measures its waiting time on this clock, so the test decides when the time is up.
    // The real time is taken separately by the QElapsedTimer.
    TClock::Install(&clock);
    QElapsedTimer waited;
    waited.start();
    // SearchOrders() blocks until its wait is over, so it runs on another thread while this one
    // moves the clock.
    auto search = std::async(std::launch::async,
                             [] { return T1688PlatformService::Instance()->SearchOrders(QString(), "13955556666", QString(), QString()); });
    // The shop that answered is done, the other one still asks.
    const bool settled =
        WaitFor([this] { return sim.CountFor("Ali1688TradeSoldOrderIdGetList") == 2 && Workers().RunningCount() == 1; });
    clock.Advance(T1688PlatformService::SearchWaitMs + 1000);
    const QStringList found = search.get();
    // The real clock is put back before the first assertion that can leave the test, because the
    // installed one is a local variable.
    TClock::Install(nullptr);
    ASSERT_TRUE(settled);
    // The limit lies below the 1500 ms delay, so a search that waited for the slow shop cannot
    // pass.
    EXPECT_LT(waited.elapsed(), 1400) << "the seller waited for the slow shop";
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found[0] == "from-801" || found[0] == "from-802") << found[0].toStdString();
    // The slow job goes on after the search has returned. It has to end before the fault is
    // cleared and the fixture is taken down.
    EXPECT_TRUE(WaitFor([] { return Workers().RunningCount() == 0; }, 10000));
    sim.ClearFaults();
}

TEST_F(AopShopTest, TheInvoiceIsDecryptedAndThePrivacyKeyIsTheTextBeforeItsDash)
{
    QString id;
    sim.WithState([&id](TSimState &state) { id = state.data["ali1688"]["shops"]["801"]["invoices"].NameAt(0); });
    ASSERT_FALSE(id.isEmpty());
    const IInvoicePtr invoice = shop->DecryptInvoiceObject(id);
    EXPECT_EQ(invoice->GetType(), TInvoiceType::itTax);
    EXPECT_TRUE(invoice->GetName().startsWith(QStringLiteral("杭州"))) << invoice->GetName().toStdString();
    // An asterisk would mean that the name is still masked.
    EXPECT_FALSE(invoice->GetName().contains(u'*'));
    EXPECT_TRUE(shop->DecryptInvoice(id).contains(invoice->GetName()));
    // An unknown id gives an invoice object of type itNone, so a caller has to look at the type
    // and not for a null pointer.
    EXPECT_EQ(shop->DecryptInvoiceObject("3100000000000009999")->GetType(), TInvoiceType::itNone);

    // Only the part before the dash is the key: "caid123-7" gives "caid123". A text without a dash
    // is the key as a whole.
    EXPECT_EQ(shop->GetPrivacyKeyValue("caid123-7"), "caid123");
    EXPECT_EQ(shop->GetPrivacyKeyValue("caid123"), "caid123");
    EXPECT_EQ(shop->GetPrivacyKeyName(), "caid");
}

TEST_F(AopShopTest, TheVendorsRelayTakesTheShopsSignedParametersAndRefusesAChangedOne)
{
    // The variable points the primary relay at the simulator. It is needed only while the URL is
    // built, which then carries the address itself, so it is unset right afterwards.
    qputenv("VELMORA_AOPRELAYPRIMARY", QStringLiteral("http://127.0.0.1:%1").arg(port).toUtf8());
    shop->SetAccessToken(QStringLiteral("5f3c2a1b-0d9e-4c8b-a7f6-e5d4c3b2a190"));
    const QString url = shop->GetSignedCommonParams(QStringLiteral("orderId=42&memo=%E5%A4%87%E6%B3%A8"));
    qunsetenv("VELMORA_AOPRELAYPRIMARY");
    EXPECT_TRUE(url.startsWith(QStringLiteral("http://127.0.0.1:%1/AopApi.php?access_token=5f3c").arg(port))) << url.toStdString();
    THttpRequest request;
    request.method = "GET";
    request.url = url;
    EXPECT_TRUE(TJson::Parse(THttpPool::Shared().Send(request).body).BoolByName("success"));
    // The order number is changed after signing while the signature stays as it was. The
    // replacement works on a copy, so url keeps its signed form.
    request.url = QString(url).replace(QStringLiteral("orderId=42"), QStringLiteral("orderId=43"));
    EXPECT_EQ(TJson::Parse(THttpPool::Shared().Send(request).body).ValueByName("error_code"), "gw.SignatureInvalid");
    // Two requests were sent but only the accepted one counts as a relay call.
    sim.WithState([](TSimState &state) { EXPECT_EQ(state.data["ali1688"].IntByName("relayCalls"), 1); });
}

// The merge asks the marketplace about the downloaded orders with their privacy keys only.
class AopMergeTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // A skip in the base class returns from the base's SetUp() only, so this one has to stop
        // by itself before it touches the database.
        if (IsSkipped())
            return;
        UpgradeTo(Db(), ShippedDocument());
        sim.WithState([this](TSimState &state) {
            const TJson &secrets = state.data["ali1688"]["shops"]["801"]["secrets"];
            // Orders 0 and 1 are one buyer's; order 2 another's.
            for (int i = 0; i < 3; ++i) {
                ids << secrets.NameAt(i);
                keys << secrets[i].ValueByName("caid");
            }
        });
        // The rows cover each case of the merge: two orders of one buyer, one added by hand
        // ("CopyAdd"), one whose number contains quotes, doubled here as SQL requires, and one
        // without a privacy key.
        Exec(QStringLiteral("INSERT INTO top_trade (top_tid, top_privacy_key, top_trade_from, top_shop_kind, top_seller_nick) VALUES "
                            "('%1', '%4', '普通', 'Aop', 'aop-main'), ('%2', '%5', '信保', 'Aop', 'aop-main'), "
                            "('%3', '%6', 'CopyAdd', 'Aop', 'aop-main'), ('x'' OR ''1''=''1', 'k', '普通', 'Aop', 'aop-main'), "
                            "('nokey', '', '普通', 'Aop', 'aop-main')")
                 .arg(ids[0], ids[1], ids[2], keys[0], keys[1], keys[2]));
        port = sim.Start();
        ASSERT_NE(port, 0);
        session = SignInAtSim(port);
        shop = AddSimAopShop();
        // Signing in and adding the shop may send requests of their own, so the log is emptied to
        // let the tests count only theirs.
        sim.ClearRequests();
    }
    void TearDown() override
    {
        // The shop is released before its platform, and the simulator stops last of the three.
        // googletest calls TearDown() even after a skipped SetUp(), so shop may still be null
        // here, which reset() allows.
        shop.reset();
        RemoveSimAopPlatform();
        TVlmHelper::DestroyCurrent();
        sim.Stop();
        DbTest::TearDown();
    }
    bool IsSkipped() const { return testing::Test::IsSkipped(); }

    // The fixture derives from DbTest to run on both backends, so it keeps its own simulator,
    // session and shop.
    TVendorSim sim;
    quint16 port = 0;
    std::shared_ptr<TTestSession> session;
    std::shared_ptr<T1688ShopItem> shop;
    QStringList ids, keys;
};
VELMORA_DB_TEST_SUITE(AopMergeTest);

TEST_P(AopMergeTest, OnlyDownloadedOrdersWithAPrivacyKeyAreAskedAbout)
{
    QStringList merged;
    // Of the six numbers three are left to ask about: the order added by hand, the one without a
    // key and the one that is not in the table drop out.
    shop->ReportOaidMerge({ids[0], ids[1], ids[2], "x' OR '1'='1", "nokey", "missing"}, merged);
    const QList<TSimRequest> calls = sim.RequestsFor("Ali1688TradeSoldOrderIdMerge");
    ASSERT_EQ(calls.size(), 1);
    QStringList sent;
    const TJson &items = calls[0].params["items"];
    for (int i = 0; i < items.Count(); ++i)
        sent << items[i].ValueByName("orderId") + u'=' + items[i].ValueByName("caidBase");
    // The order of the items in the call is no part of the rule, so both lists are sorted before
    // they are compared.
    sent.sort();
    // The number with quotes must match its own row as plain text and reach the marketplace
    // unchanged with its key "k".
    QStringList expected{ids[0] + u'=' + keys[0], ids[1] + u'=' + keys[1], QStringLiteral("x' OR '1'='1=k")};
    expected.sort();
    EXPECT_EQ(sent, expected);
    // The marketplace lets the first buyer's two orders go together.
    merged.sort();
    QStringList together{ids[0], ids[1]};
    together.sort();
    EXPECT_EQ(merged, together);

    // Orders added by hand or imported only: nothing is sent.
    shop->ReportOaidMerge({ids[2], "nokey"}, merged);
    // The list still held the two numbers of the first call, so ReportOaidMerge() has to empty it
    // even when it sends nothing.
    EXPECT_TRUE(merged.isEmpty());
    // The log was not cleared in between, so the one request counted is that of the first call.
    EXPECT_EQ(sim.CountFor("Ali1688TradeSoldOrderIdMerge"), 1);
}

} // namespace
