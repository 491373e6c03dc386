// The data module wired to the session on a real SQLite database: the shop loader reads the session's
// shop list and hands its token topics to the push channel, and a shop's "Shop.AccessToken.Changed"
// reaches the legacy server as a token report and the channel as an announcement.
#include "session_test.h"

#include "data/client_dm.h"
#include "data/schema/sql_api.h"
#include "data/table_api.h"
#include "platform/model/shop_exception.h"
#include "platform/shops/shop_service.h"
#include "runtime/workers.h"
#include "server/global_api.h"
#include "server/session_wiring.h"
#include "server/vlm_helper.h"

#include <QRegularExpression>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

// Runs the data module against a database file in a temporary directory, which is deleted with the
// fixture, and a recording channel in place of a broker. Each test builds its own data module and
// wiring.
class SessionWiringTest : public SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        UseSeededAccount();
        channel = std::make_shared<TRecordingChannel>();
        IPushChannel::Register(channel);
        ASSERT_TRUE(dir.isValid());
        settings.ServerType = QStringLiteral("Microsoft SQL Server 2014-LocalDB");
        settings.SqliteFile = dir.filePath(QStringLiteral("wiring.db"));
    }
    // Alternates between the GUI thread's events and the worker queue, since a job may wait for a
    // queued call and a call may start a job. The last pass handles what the final job queued
    // after the loop's check.
    static void Drain()
    {
        do {
            QCoreApplication::processEvents();
        } while (Workers().PendingCount() + Workers().RunningCount() > 0);
        QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    TDbConnectionSettings settings;
    std::shared_ptr<TRecordingChannel> channel;
};

TEST_F(SessionWiringTest, ShopLoaderSubscribesTheTokenTopicsOfTheSessionsShops)
{
    // The sign-in fills the session's shop list, which the loader reads; the rows inserted below
    // use the same nicks and kinds.
    TGlobalApi::Relogin();
    TfrmClientDm dm;
    TSessionWiring wiring(dm, channel);
    dm.MyOpenCon(settings);
    dm.ExecuteSQL(QStringLiteral("CREATE TABLE top_shop (top_shop_id INTEGER PRIMARY KEY, top_seller_nick VARCHAR(200), "
                                 "top_shop_kind VARCHAR(50))"));
    dm.ExecuteSQL(QStringLiteral("INSERT INTO top_shop (top_seller_nick, top_shop_kind) VALUES ('tb-main', 'Top'), "
                                 "('pdd-main', 'Pdd')"));
    dm.AddShops();
    // One topic per shop as "/Tokens/kind/nick", in the order of the rows, each with QoS 0.
    EXPECT_EQ(channel->Subscribed(), QStringList({"/Tokens/Top/tb-main 0", "/Tokens/Pdd/pdd-main 0"}));
    // Jobs started by the loading may still use the connection, so they finish before it is
    // closed.
    Drain();
    dm.MyCloseCon();
}

TEST_F(SessionWiringTest, ChangedTokenIsReportedAndAnnounced)
{
    TGlobalApi::Relogin();
    TfrmClientDm dm;
    TSessionWiring wiring(dm, channel);
    dm.MyOpenCon(settings);
    // Lets the work of sign-in and opening finish before the requests are cleared; otherwise a
    // late request could be counted as this test's report.
    Drain();
    legacy.ClearRequests();

    const IShopItemPtr shop = Shop("Top", "tb-main");
    ASSERT_TRUE(shop);
    // The tokens keep to letters, digits and "-", the form this marketplace accepts. All four
    // values are set before the signal, so the report finds them complete.
    shop->SetAccessToken("renewed-1");
    shop->SetRefreshToken("refresh-2");
    shop->SetAccessTokenExpireTime(TDateTime::Parse("2028-01-01 00:00:00"));
    shop->SetRefreshTokenExpireTime(TDateTime::Parse("2028-06-01 00:00:00"));
    Workers().Signal(QStringLiteral("Shop.AccessToken.Changed"), ShopSignalParams(shop, QStringLiteral("Top")));

    ASSERT_TRUE(WaitForCondition([&] { return !channel->Published().isEmpty(); }));
    EXPECT_EQ(channel->Published(),
              QStringList({R"(/Tokens/Top/tb-main {"method":"token.updated","sender":"client-a"} 0)"}));
    // Read right after the announcement appears, without a wait of its own, so the report has to
    // be at the simulator by then.
    const QList<TLegacyRequest> reports = legacy.RequestsFor("UpdateShopProp");
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].Field("token"), "renewed-1");
    EXPECT_EQ(reports[0].Field("refresh"), "refresh-2");
    EXPECT_EQ(reports[0].Field("refresh_timeout"), "2028-06-01 00:00:00");
    EXPECT_TRUE(reports[0].signatureOk);
    // The session's own shop list must take over the new refresh token as well, not just the
    // server.
    EXPECT_EQ(TGlobalApi::GetShopRefreshKey("tb-main", "Top"), "refresh-2");
    Drain();
    dm.MyCloseCon();
}

TEST_F(SessionWiringTest, TableApisHoldForThisClientAndTheDatabaseLogSeesTheSignedInUser)
{
    TfrmClientDm dm;
    {
        // The inner block ends the wiring's life before the data module's, so the checks after it
        // can show that the identity goes away with the wiring.
        TSessionWiring wiring(dm, channel);
        // The rows ticked here carry the account on this client: the same account on another PC holds
        // others.
        const QString holder = TableApiSession::CurrentUserId();
        // The holder is the account, "@" and eight hex digits for the client. The greedy first
        // group means that an account containing "@" is still split at the last one.
        static const QRegularExpression client(QStringLiteral("^(.*)@[0-9a-f]{8}$"));
        const QRegularExpressionMatch match = client.match(holder);
        ASSERT_TRUE(match.hasMatch()) << holder.toStdString();
        EXPECT_EQ(match.captured(1), QString::fromLatin1(TLegacySim::UserId));
        EXPECT_EQ(TableApiSession::CurrentAccount(), QString::fromLatin1(TLegacySim::UserId));
        TGlobalApi::SetTopUid(QStringLiteral("店主:小王"));
        // right(9) is the "@" plus the eight digits: changing the account replaces only the part
        // before it. The colon and the non-Latin letters must come through unchanged.
        EXPECT_EQ(TableApiSession::CurrentUserId(), QStringLiteral("店主:小王") + holder.right(9)) << "the same client";
        EXPECT_EQ(TableApiSession::CurrentAccount(), QStringLiteral("店主:小王"));
        EXPECT_EQ(TableApiSession::AccountOf(TableApiSession::CurrentUserId()), QStringLiteral("店主:小王"));
    }
    EXPECT_TRUE(TableApiSession::CurrentUserId().isEmpty());
    EXPECT_TRUE(TableApiSession::CurrentAccount().isEmpty());
}

TEST_F(SessionWiringTest, TheSupportChatLinkComesFromTheServerSettingsOnceTheyAreReady)
{
    TfrmClientDm dm;
    TSessionWiring wiring(dm, channel);
    // The link is process-wide, so it is emptied first to prove that the signal sets it, and
    // emptied again at the end for the tests that follow.
    SetSupportChatUrl(QString());
    TJson settings = TJson::Object();
    settings.ForcePath(QString::fromLatin1(TSessionWiring::SupportChatUrlSetting)) = QStringLiteral("https://chat.example.test/velmora");
    // The settings are stored before the signal, because the signal carries none itself and its
    // handler has to find them in place.
    TVlmHelper::GetCurrent().SetServerSettings(settings);
    Workers().Signal(QStringLiteral("System.Settings.ServerReady"));
    Drain();
    EXPECT_EQ(SupportChatUrl(), QStringLiteral("https://chat.example.test/velmora"));

    // Settings without a link leave the one there is.
    TVlmHelper::GetCurrent().SetServerSettings(TJson::Object());
    Workers().Signal(QStringLiteral("System.Settings.ServerReady"));
    Drain();
    EXPECT_EQ(SupportChatUrl(), QStringLiteral("https://chat.example.test/velmora"));
    SetSupportChatUrl(QString());
}

} // namespace
