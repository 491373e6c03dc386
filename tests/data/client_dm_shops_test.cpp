/*
 * Checks how the data module turns top_shop rows and top_attrs values into live shop objects, and
 * takes tokens for them from an account list given as JSON. A stub platform, its shop service and
 * its shops keep their state in memory, so no platform is ever called. The first fixture registers
 * that platform in the global registry and ties the module's list source and topic sink to its own
 * fields. The second one adds the shipped schema, one fully filled row and a session whose login
 * stage a test can move. Signals are handled on workers, so tests drain these before checking what
 * a signal did.
 */
#include "db_test.h"
#include "schema_test_support.h"

#include "data/query/aq_api.h"
#include "data/client_dm.h"
#include "data/connection/db_signals.h"
#include "platform/shops/base_shop_item.h"
#include "platform/areas/contact_data.h"
#include "platform/session/global_api.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_platform_services.h"
#include "platform/model/simple_interface.h"
#include "runtime/workers.h"

#include <atomic>

namespace {

// A shop without a backend: setters store plain fields and token, refresh and Rest calls do
// nothing, so a value a test reads back was put there by the loader or by the test itself.
class TDmShop : public TBaseShopItem {
public:
    // The service is passed to the base and also kept here as a weak pointer, because
    // GetShopService below must hand it out again.
    explicit TDmShop(const IShopServicePtr &shops) : TBaseShopItem(shops, false), FShops(shops) {}
    using TBaseShopItem::Rest;
    // The id is fixed at 0 and SetId drops its argument, so tests with this stub must find shops
    // by account and not by id.
    qint64 GetId() const override { return 0; }
    void SetId(qint64) override {}
    QString GetName() const override { return FName; }
    void SetName(const QString &value) override { FName = value; }
    QString GetPlatformAccount() const override { return FAccount; }
    qint64 GetPlatformAccountId() const override { return FAccountId; }
    void SetPlatformAccountId(qint64 value) override { FAccountId = value; }
    void SetPlatformAccount(const QString &value) override { FAccount = value; }
    QString GetAccessToken() const override { return FAccess; }
    void SetAccessToken(const QString &value) override
    {
        // The one token value that fails. It throws before the assignment, so the token held until
        // then stays in place, and the loader meets a setter that raises in the middle of its
        // work.
        if (value == QLatin1String("malformed"))
            RaiseShopError(-6, QStringLiteral("令牌格式错误"));
        FAccess = value;
    }
    QString GetRefreshToken() const override { return FRefresh; }
    void SetRefreshToken(const QString &value) override { FRefresh = value; }
    TDateTime GetAccessTokenExpireTime() const override { return FAccessEnd; }
    void SetAccessTokenExpireTime(const TDateTime &value) override { FAccessEnd = value; }
    TDateTime GetRefreshTokenExpireTime() const override { return FRefreshEnd; }
    void SetRefreshTokenExpireTime(const TDateTime &value) override { FRefreshEnd = value; }
    void RetrieveToken() override {}
    QString GetPlatformCommonParams() const override { return QString(); }
    // Gives null once the service is gone, since lock() on an expired weak pointer yields an empty
    // one.
    IShopServicePtr GetShopService() const override { return FShops.lock(); }
    TJson Rest(const QString &, const THttpPairs &, const QString &) override { return TJson(); }
    void Refresh() override {}
    bool GetIsFake() const override { return FFake; }
    void SetIsFake(bool value) override { FFake = value; }
    bool GetIsClient() const override { return FClient; }
    void SetIsClient(bool value) override { FClient = value; }
    bool GetIsDeleting() const override { return false; }
    void SetIsDeleting(bool) override {}

private:
    // Weak, so that a shop someone still holds does not keep its service alive after the registry
    // was cleared.
    std::weak_ptr<IShopService> FShops;
    QString FName, FAccount, FAccess, FRefresh;
    qint64 FAccountId = 0;
    TDateTime FAccessEnd, FRefreshEnd;
    bool FFake = false, FClient = false;
};

class TDmShopService : public TBaseShopService {
public:
    using TBaseShopService::TBaseShopService;

protected:
    // The factory through which the base service gets its shops, which makes the loader work on
    // TDmShop objects without knowing the type.
    IShopItemPtr CreateShop() override
    {
        // weak_from_this() works only while the service is owned by a shared_ptr. On a service
        // built on the stack the lock would give null, and the shop would have no service to
        // return.
        return std::make_shared<TDmShop>(std::dynamic_pointer_cast<IShopService>(weak_from_this().lock()));
    }
};

// The platform under the code "Tst". Rows whose top_shop_kind is "Tst" become its shops, and rows
// of another kind find no platform in these tests.
class TDmPlatform : public TBaseShopPlatformService {
public:
    TDmPlatform() : TBaseShopPlatformService(QStringLiteral("Tst"), QStringLiteral("测试平台")) {}
    QString SignUrl(const QString &params) override { return params; }
    QString BuildAuthorizeUrl(const QString &) override { return QString(); }
    QString GetAppKey() const override { return QString(); }
    QString GetAppSecret() const override { return QString(); }
    IRegisteredExtAttrsPtr GetRegisteredExtAttrs() const override { return nullptr; }
    TOrderSource GetOrderSource() const override { return TOrderSource::osOther; }

protected:
    IShopServicePtr CreateShopService() override
    {
        // Hands the platform to its service as the interface type. As with the shops, the platform
        // itself has to be owned by a shared_ptr, which SetUp sees to with make_shared.
        return std::make_shared<TDmShopService>(
            std::dynamic_pointer_cast<IShopPlatformService>(weak_from_this().lock()));
    }
    void HandleAuthResult(const TJson &) override {}
};

class ClientDmShopsTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        // A skip inside DbTest::SetUp only returns from that function, so each derived SetUp has
        // to ask again before it uses the database or the module.
        if (IsSkipped())
            return;
        FPlatform = std::make_shared<TDmPlatform>();
        ShopPlatformServices().Register(FPlatform);
        // The lambda reads FShopList at the moment of the call, so a test may fill the field any
        // time before the load it wants to influence.
        Dm().SetShopListSource([this] { return FShopList; });
        // Topics are appended and never reset, so a second subscription of the same shop would
        // show up as a longer list.
        Dm().SetTokenTopicsSink([this](const QStringList &topics) { FTopics << topics; });
    }
    void TearDown() override
    {
        // The registry outlives the test, so it is emptied here. GoogleTest runs TearDown after a
        // skipped SetUp as well, which is why this must also work with nothing registered.
        ShopPlatformServices().Clear();
        DbTest::TearDown();
    }
    // The columns of top_shop and top_attrs the loader reads.
    void CreateTables()
    {
        // %1 takes the identity column as the current dialect spells it, so one statement creates
        // the table on both backends.
        Exec(QStringLiteral("CREATE TABLE top_shop (%1, top_seller_id VARCHAR(100), top_seller_nick VARCHAR(200), "
                            "top_shop_kind VARCHAR(50), top_shop_name VARCHAR(500), top_jcod_uid VARCHAR(500))")
                 .arg(Dialect().IdentityColumn(QStringLiteral("top_shop_id"))));
        Exec(QStringLiteral("CREATE TABLE top_attrs (%1, src_table VARCHAR(50), src_key VARCHAR(200), type_id INTEGER, val TEXT)")
                 .arg(Dialect().IdentityColumn(QStringLiteral("top_attrs_id"))));
        // Refuses a second row for the same table, key and type, so a repeated write of one
        // attribute has to replace the value.
        Exec(QStringLiteral("CREATE UNIQUE INDEX ix_top_attrs_key ON top_attrs (src_table, src_key, type_id)"));
    }
    void AddShopRow(const QString &kind, const QString &nick, const QString &sellerId, const QString &name = QString(),
                    const QString &jcod = QString())
    {
        // The values are bound and not pasted into the text, so a nick such as o'neil needs no
        // escaping.
        Dm().ExecuteSQL(QStringLiteral("INSERT INTO top_shop (top_seller_id,top_seller_nick,top_shop_kind,top_shop_name,"
                                       "top_jcod_uid) VALUES (:id,:nick,:kind,:name,:jcod)"),
                        TIsolationLevel::ilUnspecified,
                        {{QStringLiteral(":id"), sellerId},
                         {QStringLiteral(":nick"), nick},
                         {QStringLiteral(":kind"), kind},
                         {QStringLiteral(":name"), name},
                         {QStringLiteral(":jcod"), jcod}});
    }
    void AddAttr(const QString &key, int typeId, const QString &val)
    {
        // Uses the module's own upsert, so a second call with the same key and type changes the
        // value. The key for a shop is its kind, a slash and its nick, as in "Tst/店铺一".
        Dm().UpdateAttribute(QStringLiteral("top_shop"), key, typeId, val);
    }
    QString SellerId(const QString &kind, const QString &nick)
    {
        // Selects by kind and nick together, since two platforms may have a shop with the same
        // nick. A NULL id comes back as an empty string.
        return Dm().QueryValue(QStringLiteral("SELECT top_seller_id FROM top_shop WHERE top_shop_kind=:k AND top_seller_nick=:n"),
                               {{QStringLiteral(":k"), kind}, {QStringLiteral(":n"), nick}})
            .toString();
    }
    IShopServicePtr Shops() { return FPlatform->GetShopService(); }
    static QString AttrValue(const IShopItemPtr &shop, int typeId)
    {
        const auto holder = std::dynamic_pointer_cast<ISimpleInterface>(shop->GetExts()->ById(IntToGuid(typeId)));
        return holder ? holder->GetValue().toString() : QStringLiteral("<none>");
    }
    // Walks the whole list because ById answers with one object and could not reveal a duplicate.
    static int AttrCount(const IShopItemPtr &shop, int typeId)
    {
        int n = 0;
        for (int i = 0; i < shop->GetExts()->GetCount(); ++i) {
            const auto holder = std::dynamic_pointer_cast<ISimpleInterface>(shop->GetExts()->GetItems(i));
            // The condition is a bool and adds 0 or 1. The null check comes first, so an item
            // without the interface is passed over and not dereferenced.
            n += holder && holder->Id() == IntToGuid(typeId);
        }
        return n;
    }

    // Shared with the registry. Restart() in the derived fixture replaces it, so Shops() always
    // asks the current platform.
    std::shared_ptr<TDmPlatform> FPlatform;
    QString FShopList;
    QStringList FTopics;
};

TEST_P(ClientDmShopsTest, NothingIsLoadedWithoutTheShopTable)
{
    // No table has been created here: a database that is not set up yet must give an empty shop
    // list and no exception.
    EXPECT_NO_THROW(Dm().AddShops());
    EXPECT_EQ(Shops()->GetCount(), 0);
}

// Follows one load from the signal to the finished shops, then a second load over the same
// objects.
TEST_P(ClientDmShopsTest, RowsBecomeShopsOfTheRegisteredPlatforms)
{
    CreateTables();
    const QString nick = QStringLiteral("店铺一");
    AddShopRow(QStringLiteral("Tst"), nick, QStringLiteral("123"), QStringLiteral("一号店"), QStringLiteral("JD001"));
    // The same shop twice: one object, the later row wins.
    AddShopRow(QStringLiteral("Tst"), nick, QStringLiteral("4567890123456"), QStringLiteral("一号店"), QStringLiteral("JD001"));
    // Two cases in one row: a quote in the nick, and a seller id that is no number and has to end
    // up as 0.
    AddShopRow(QStringLiteral("Tst"), QStringLiteral("o'neil"), QStringLiteral("n/a"), QStringLiteral("O店"));
    // A kind no platform registered is passed over.
    AddShopRow(QStringLiteral("Gone"), QStringLiteral("x"), QStringLiteral("1"));
    AddAttr(QStringLiteral("Tst/") + nick, 301, QStringLiteral("v1"));
    // Attributes of a kind without a platform and of a nick without a row. Both must be ignored
    // without upsetting the load.
    AddAttr(QStringLiteral("Gone/x"), 301, QStringLiteral("lost"));
    AddAttr(QStringLiteral("Tst/nobody"), 302, QStringLiteral("lost"));
    // The first entry joins the nick "Gone" to the kind "Tst", a pair no row has, so a match on
    // half of the key would hand out the token "wrong". The extra platform data is JSON inside a
    // JSON string, hence the escaped quotes.
    FShopList = QStringLiteral(R"([{"top_seller_nick":"Gone","top_shop_kind":"Tst","top_session_key":"wrong"},
        {"top_seller_nick":"店铺一","top_shop_kind":"Tst","top_session_key":"AT-1","top_session_end":"2027-01-02 03:04:05",
         "top_refresh_key":"RT-1","top_platform_ex":"{\"isFake\":true}"},
        {"top_seller_nick":"x","top_shop_kind":"Gone","top_session_key":"AT-X"}])");

    // First-run set-up announces the initialised database; the module loads the shops then.
    TDbSignals::Raise(QStringLiteral("System.Database.Initialized"));
    // Raise only starts the load, and the shops exist for certain once the workers have run dry.
    DrainWorkers();

    // Four rows give two shops: the two rows for 店铺一 fall together, o'neil is the second, and
    // "Gone" is left out.
    ASSERT_EQ(Shops()->GetCount(), 2);
    const IShopItemPtr one = Shops()->ByPlatformAccount(nick);
    ASSERT_TRUE(one);
    EXPECT_TRUE(one->GetIsClient());
    EXPECT_EQ(one->GetName(), QStringLiteral("一号店"));
    // The id of the later row. It does not fit into 32 bits, so a narrowing on the way would
    // change it.
    EXPECT_EQ(one->GetPlatformAccountId(), 4567890123456LL);
    EXPECT_EQ(one->GetAccessToken(), QStringLiteral("AT-1"));
    EXPECT_EQ(one->GetAccessTokenExpireTime().ToString(), QStringLiteral("2027-01-02 03:04:05"));
    EXPECT_EQ(one->GetRefreshToken(), QStringLiteral("RT-1"));
    EXPECT_FALSE(one->GetRefreshTokenExpireTime().IsZero());  // missing: now
    EXPECT_TRUE(one->GetIsFake());
    EXPECT_EQ(one->GetTags().Values(QStringLiteral("CustomerCode")), QStringLiteral("JD001"));
    EXPECT_EQ(AttrValue(one, 301), QStringLiteral("v1"));

    const IShopItemPtr oneil = Shops()->ByPlatformAccount(QStringLiteral("o'neil"));
    ASSERT_TRUE(oneil);
    EXPECT_EQ(oneil->GetPlatformAccountId(), 0);
    EXPECT_TRUE(oneil->GetAccessToken().isEmpty());  // not in the account's list
    EXPECT_FALSE(oneil->GetIsFake());
    EXPECT_TRUE(oneil->GetTags().Values(QStringLiteral("CustomerCode")).isEmpty());
    // One topic for two shops: o'neil received no token from the list and gets no subscription.
    EXPECT_EQ(FTopics, QStringList{QStringLiteral("/Tokens/Tst/店铺一")});

    // Loading again (after an edit) subscribes nothing twice and keeps one current value per attribute.
    AddAttr(QStringLiteral("Tst/") + nick, 301, QStringLiteral("v2"));
    Dm().AddShops();
    EXPECT_EQ(Shops()->GetCount(), 2);
    EXPECT_EQ(FTopics.size(), 1);
    // This asks the object fetched before the reload, so it also shows that the second load
    // updated the existing shop in place and did not put a new one beside it.
    EXPECT_EQ(AttrValue(one, 301), QStringLiteral("v2"));
    EXPECT_EQ(AttrCount(one, 301), 1);
}

// The handler must take the id from the shop in the signal and write it to the row that has both
// this kind and this nick.
TEST_P(ClientDmShopsTest, SellerIdReadyStoresTheIdOfThatShopOnly)
{
    CreateTables();
    const QString nick = QStringLiteral("o'店");
    AddShopRow(QStringLiteral("Tst"), nick, QString());
    // The same nick under another kind. An update that looked at the nick alone would change this
    // row too.
    AddShopRow(QStringLiteral("Other"), nick, QString());
    AddShopRow(QStringLiteral("Tst"), QStringLiteral("second"), QStringLiteral("77"));
    DrainWorkers();  // the database workers have taken up the connection

    // The shops are put into the service by hand, so the id can come from nowhere but the object.
    const IShopItemPtr shop = Shops()->Add();
    shop->SetPlatformAccount(nick);
    shop->SetPlatformAccountId(9876543210123LL);
    // Its account id stays at the stub's 0, which must not overwrite the 77 already stored.
    const IShopItemPtr noId = Shops()->Add();
    noId->SetPlatformAccount(QStringLiteral("second"));

    Workers().Signal(QStringLiteral("Shop.SellerId.Ready"), ShopSignalParams(shop, QStringLiteral("Tst")));
    Workers().Signal(QStringLiteral("Shop.SellerId.Ready"), ShopSignalParams(noId, QStringLiteral("Tst")));
    DrainWorkers();

    EXPECT_EQ(SellerId(QStringLiteral("Tst"), nick), QStringLiteral("9876543210123"));
    EXPECT_EQ(SellerId(QStringLiteral("Other"), nick), QString());
    EXPECT_EQ(SellerId(QStringLiteral("Tst"), QStringLiteral("second")), QStringLiteral("77"));
}

// The session as the data module sees it: only its login stage.
class TStageSession : public IGlobalApi {
public:
    // Reads the field on each call, so a test moves the login stage by assigning Stage while the
    // session stays registered.
    TLoginStage LoginStage() const override { return Stage; }
    TLoginStage Stage = TLoginStage::BeforeLogin;
};

// The shop table as the definitions build it, with one shop whose pollers had got somewhere.
class ClientDmShopRowsTest : public ClientDmShopsTest {
protected:
    void SetUp() override
    {
        ClientDmShopsTest::SetUp();
        if (IsSkipped())
            return;
        // The shipped definitions create top_shop and the other tables, so tests of this fixture
        // must not call CreateTables().
        UpgradeTo(Db(), ShippedDocument());
        TAqApi insert(Db());
        insert.SetSql(QStringLiteral(
            "INSERT INTO top_shop (top_seller_id, top_seller_nick, top_shop_kind, top_seller_state, top_seller_city, "
            "top_seller_district, top_seller_address, top_seller_zip, top_seller_name, top_seller_phone, "
            "top_seller_mobile, top_shop_name, top_shop_url, top_jcod_uid, top_type, top_poll_order, "
            "top_poll_last_start, top_poll_last_stop, top_poll_block_start, top_poll_block_stop, "
            "top_poll_block_page, top_last_refund_stop) VALUES (:id, :nick, 'Tst', '浙江省', '杭州市', '西湖区', "
            "'文三路 90 号', '310012', '王小二', '0571-88886666', '13900001111', '小二的店', "
            "'https://shop.example.test/xiaoer', 'C-9', 2, 7, :lastStart, :lastStop, :blockStart, :blockStop, 13, "
            ":refundStop)"));
        // The five times all differ, so two columns swapped by the loader would be noticed.
        insert.Bind(QStringLiteral(":id"), QStringLiteral("8800123"))
            .Bind(QStringLiteral(":nick"), Nick)
            .Bind(QStringLiteral(":lastStart"), TDateTime::Parse(QStringLiteral("2026-03-01 08:00:00")))
            .Bind(QStringLiteral(":lastStop"), TDateTime::Parse(QStringLiteral("2026-03-01 08:05:00")))
            .Bind(QStringLiteral(":blockStart"), TDateTime::Parse(QStringLiteral("2026-02-28 00:00:00")))
            .Bind(QStringLiteral(":blockStop"), TDateTime::Parse(QStringLiteral("2026-02-28 12:00:00")))
            .Bind(QStringLiteral(":refundStop"), TDateTime::Parse(QStringLiteral("2026-02-27 23:59:59")));
        insert.ExecSql();
    }
    void TearDown() override
    {
        // Must happen before the fixture goes away, since FSession is a member and the global
        // pointer would otherwise be left dangling. In tests that never call UseSession this
        // registers the session that was current anyway.
        IGlobalApi::Register(FSavedSession);
        ClientDmShopsTest::TearDown();
    }
    // A fresh registry, as after a restart of the program.
    void Restart()
    {
        // Clearing drops the platform with its shops, and the new platform starts with none. What
        // the next load shows therefore comes from the database and not from memory.
        ShopPlatformServices().Clear();
        FPlatform = std::make_shared<TDmPlatform>();
        ShopPlatformServices().Register(FPlatform);
    }
    void UseSession(TLoginStage stage)
    {
        // Remembers the session to put back in TearDown. Call this once per test, because a second
        // call would remember FSession itself.
        FSavedSession = IGlobalApi::Current();
        FSession.Stage = stage;
        IGlobalApi::Register(&FSession);
    }

    const QString Nick = QStringLiteral("小二");
    TStageSession FSession;
    IGlobalApi *FSavedSession = IGlobalApi::Current();
};

// The first load plays the earlier run. If loading reset the stored position, the second load
// after Restart() would find it gone.
TEST_P(ClientDmShopRowsTest, ARestartGoesOnFromEachShopsStoredDownloadPosition)
{
    Dm().AddShops();
    Restart();
    Dm().AddShops();

    ASSERT_EQ(Shops()->GetCount(), 1);
    const IShopItemPtr shop = Shops()->ByPlatformAccount(Nick);
    ASSERT_TRUE(shop);
    const TShopPollState &state = *shop->GetPollState();
    // Taken from top_poll_order, which the fixture's row sets to 7. BlockPage 13 and shop type 2
    // come from that row in the same way.
    EXPECT_EQ(state.SeqNo, 7);
    EXPECT_EQ(state.LastStart.ToString(), QStringLiteral("2026-03-01 08:00:00"));
    EXPECT_EQ(state.LastStop.ToString(), QStringLiteral("2026-03-01 08:05:00"));
    EXPECT_EQ(state.BlockPage, 13);
    EXPECT_EQ(state.BlockStart.ToString(), QStringLiteral("2026-02-28 00:00:00"));
    EXPECT_EQ(state.BlockStop.ToString(), QStringLiteral("2026-02-28 12:00:00"));
    EXPECT_EQ(state.LastRefundStop.ToString(), QStringLiteral("2026-02-27 23:59:59"));
    EXPECT_EQ(shop->GetShopType(), 2);
    EXPECT_EQ(shop->GetStatus(), TShopStatus::ssReady);
}

TEST_P(ClientDmShopRowsTest, TheSellerContactNameAndUrlComeFromTheRow)
{
    Dm().AddShops();
    const IShopItemPtr shop = Shops()->ByPlatformAccount(Nick);
    ASSERT_TRUE(shop);
    const TContactData &seller = shop->GetSeller();
    EXPECT_EQ(seller.Name(), QStringLiteral("王小二"));
    EXPECT_EQ(seller.Phone(), QStringLiteral("0571-88886666"));
    EXPECT_EQ(seller.Mobile(), QStringLiteral("13900001111"));
    // Built from province, city, district and street, joined by single spaces, while the post code
    // stays apart.
    EXPECT_EQ(seller.Address(), QStringLiteral("浙江省 杭州市 西湖区 文三路 90 号"));
    EXPECT_EQ(seller.PostCode(), QStringLiteral("310012"));
    EXPECT_EQ(shop->GetName(), QStringLiteral("小二的店"));
    EXPECT_EQ(shop->GetShopUrl(), QStringLiteral("https://shop.example.test/xiaoer"));
    EXPECT_EQ(shop->GetPlatformAccountId(), 8800123);
    EXPECT_EQ(shop->GetTags().Values(QStringLiteral("CustomerCode")), QStringLiteral("C-9"));
}

// The stub's token setter throws for this entry. The error has to reach the caller, yet the shop
// must already be in the service and ready, so one bad token does not leave it half loaded.
TEST_P(ClientDmShopRowsTest, AMalformedTokenRisesAfterTheShopsLoadingEnded)
{
    FShopList = QStringLiteral(R"([{"top_seller_nick":"小二","top_shop_kind":"Tst","top_session_key":"malformed"}])");
    EXPECT_THROW(Dm().AddShops(), EShopException);
    const IShopItemPtr shop = Shops()->ByPlatformAccount(Nick);
    ASSERT_TRUE(shop);
    EXPECT_EQ(shop->GetStatus(), TShopStatus::ssReady);
}

TEST_P(ClientDmShopRowsTest, ReconnectingLoadsTheShopsOnlyOnceTheLoginSequenceFinished)
{
    // Atomic because the handler counts on a worker while the test thread reads.
    std::atomic<int> added{0};
    // Only its address matters: it marks the handler as this test's own, so Clear can find it
    // again.
    int owner = 0;
    Workers().Wait(QStringLiteral("Shop.Added"), [&](TJob &) { ++added; }, &owner);
    // The session has to be in place before connecting, because the stage decides whether the
    // connection loads shops.
    UseSession(TLoginStage::SignedIn);
    // Signed in is still too early: the connection comes up, but the shops wait for the stage
    // Finished.
    Dm().MyOpenCon(Settings());
    EXPECT_EQ(Shops()->GetCount(), 0);
    FSession.Stage = TLoginStage::Finished;
    Dm().MyOpenCon(Settings());
    EXPECT_EQ(Shops()->GetCount(), 1);
    DrainWorkers();
    // Added once the login sequence has finished, the shop announces itself.
    EXPECT_EQ(added.load(), 1);
    // The handler holds a reference to the local counter, so it must be gone before the test
    // returns.
    Workers().Clear(&owner);
}

VELMORA_DB_TEST_SUITE(ClientDmShopsTest);
// GoogleTest treats the derived fixture as a suite of its own, so it needs this line too and does
// not repeat the tests of its base.
VELMORA_DB_TEST_SUITE(ClientDmShopRowsTest);

}  // namespace
