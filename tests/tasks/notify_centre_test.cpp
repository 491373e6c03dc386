/*
 * Tests the notification centre from window placement to what it shows and stores. The database
 * tests give it a settings file, the shipped top_notice table and a probe that records windows
 * instead of showing them; they then feed it through the broker, the sign-in list or direct calls
 * and check the probe and the stored rows. The broker test runs only when an environment variable
 * names a broker.
 */
#include "tasks/notify_centre.h"

#include "data/db_test.h"
#include "data/schema_test_support.h"
#include "platform/helpers/local_settings.h"
#include "poller_test_support.h"
#include "runtime/mqtt_client.h"
#include "server/push_channel.h"
#include "tasks/change_pollers.h"

#include <QCoreApplication>
#include <QSet>
#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// A position number with the top left corner it should give. The numbers run down the columns: 0
// to 2 left, 3 to 5 centre, 6 to 8 right.
struct TPlaceCase {
    const char *name;
    int position;
    int left, top;
};

// A second monitor right of the first: 1920..3840 × 0..1080, a window of 600 × 400.
const TPlaceCase PlaceCases[] = {
    {"TopLeft", 0, 1920, 0},       {"MiddleLeft", 1, 1920, 340},  {"BottomLeft", 2, 1920, 680},
    {"TopCentre", 3, 2580, 0},     {"Centre", 4, 2580, 340},      {"BottomCentre", 5, 2580, 680},
    {"TopRight", 6, 3240, 0},      {"MiddleRight", 7, 3240, 340}, {"BottomRight", 8, 3240, 680},
    {"AnyOther", 42, 3240, 680},
};

class PlaceNotifyWindowTest : public testing::TestWithParam<TPlaceCase> {};

TEST_P(PlaceNotifyWindowTest, PutsTheWindowOnItsPositionOfTheMonitor)
{
    // The arguments are position, window width and height, then the monitor's left, top, right and
    // bottom edges. For the centre, 1920 + (1920 - 600) / 2 = 2580 and (1080 - 400) / 2 = 340. The
    // unknown position 42 is treated like 8.
    const QPoint corner = PlaceNotifyWindow(GetParam().position, 600, 400, 1920, 0, 3840, 1080);
    EXPECT_EQ(corner, QPoint(GetParam().left, GetParam().top));
}

INSTANTIATE_TEST_SUITE_P(Positions, PlaceNotifyWindowTest, testing::ValuesIn(PlaceCases),
                         [](const testing::TestParamInfo<TPlaceCase> &i) { return std::string(i.param.name); });

TEST(PlaceNotifyWindowTest, HalvesRoundTowardZero)
{
    // The halving applies to the whole sum: (-1000 + 0 - 601) / 2 = -800.5 becomes -800, and (-500
    // + 0 - 401) / 2 = -450.5 becomes -450. Halving the free space first and adding the left edge
    // would give -801.
    EXPECT_EQ(PlaceNotifyWindow(4, 601, 401, -1000, -500, 0, 0), QPoint(-800, -450));
}

// Records what the centre asks of its windows. An opened id is never removed, so a window counts
// as open until the test ends.
class TWindowsProbe : public INotifyWindows {
public:
    bool BringToTop(const QString &id) override
    {
        // False tells the centre that no window has this id; such a call is not counted in Raised.
        if (!Open_.contains(id))
            return false;
        ++Raised;
        return true;
    }
    void Open(const TNotifyWindowSpec &spec) override
    {
        Open_.insert(spec.Id);
        Opened.push_back(spec);
    }
    QSet<QString> Open_;
    std::vector<TNotifyWindowSpec> Opened;
    int Raised = 0;
};

// Splits host:port at the last colon, so "localhost:1883" gives "localhost" and 1883. A missing
// colon, an empty host or a port that is not a positive number returns false; toInt yields 0 for
// text.
bool TestBroker(QString *host, int *port)
{
    const QString value = qEnvironmentVariable("VELMORA_TEST_MQTT");
    const int colon = value.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    *host = value.left(colon);
    *port = value.mid(colon + 1).toInt();
    return *port > 0;
}

class NotifyCentreTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped())
            return;
        // Builds the table from the shipped definition, so the centre's statements run against the
        // real columns.
        UpgradeTo(Db(), ShippedTable(QStringLiteral("top_notice")));
        FSettings = std::make_unique<TLocalSettings>(FDir.filePath(QStringLiteral("local.json")));
        FWindows = std::make_shared<TWindowsProbe>();
        FCentre = std::make_unique<TNotifyCentre>(Dm(), *FSettings, FWindows);
    }
    void TearDown() override
    {
        // The centre works on the settings and the database, so it has to go before either of
        // them.
        FCentre.reset();
        FSettings.reset();
        DbTest::TearDown();
    }
    struct TNotice {
        QString Type, Title, Content;
    };
    std::vector<TNotice> Notices()
    {
        // Sorted by key, so the tests can address the rows in the order they were stored.
        TDataSetPtr ds = Dm().NewDataSet(QStringLiteral("select type_ident,title,content from top_notice order by top_notice_id"));
        std::vector<TNotice> rows;
        for (; !ds->Eof(); ds->Next())
            rows.push_back({ds->Field(0).AsString(), ds->Field(1).AsString(), ds->Field(2).AsString()});
        return rows;
    }

    QTemporaryDir FDir;
    std::unique_ptr<TLocalSettings> FSettings;
    std::shared_ptr<TWindowsProbe> FWindows;
    std::unique_ptr<TNotifyCentre> FCentre;
};

TEST_P(NotifyCentreTest, ANotificationPublishedToTheBrokerReachesTheCentreOnce)
{
    QString host;
    int port = 0;
    if (!TestBroker(&host, &port))
        GTEST_SKIP() << "VELMORA_TEST_MQTT is not set";
    // The random id goes into the client ids, the account and the message, which keeps runs that
    // share a broker apart.
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    auto client = std::make_shared<TMqttClient>();
    TMqttSettings settings;
    settings.host = host;
    settings.port = port;
    settings.clientId = QStringLiteral("velmora-notify-") + id;
    client->SetSettings(settings);
    ASSERT_TRUE(client->Start());
    ASSERT_TRUE(client->WaitConnected(10000));
    auto channel = std::make_shared<TMqttPushChannel>(client);
    const QString account = QStringLiteral("u") + id;
    // The account is given with a sub-account after the colon, but the messages go to the topic of
    // the part before it, so the centre must cut the name there.
    FCentre->SubscribePush(channel, account + QStringLiteral(":子账号"));

    TMqttClient sender;
    // A broker drops a connected client when another arrives with the same client id, so the
    // sender needs its own.
    settings.clientId = QStringLiteral("velmora-notify-sender-") + id;
    sender.SetSettings(settings);
    ASSERT_TRUE(sender.Start());
    ASSERT_TRUE(sender.WaitConnected(10000));
    const QByteArray message = QStringLiteral(R"({"id":"n-%1","title":"系统维护通知","url":"https://www.velmora.net/notice/1"})").arg(id).toUtf8();
    // The subscription may still be on its way: publish until the first one arrives.
    ASSERT_TRUE(WaitUntil([&] {
        // Each round publishes again and waits 200 ms, so several copies may arrive. They share
        // one id, and the later ones must not open a second window.
        sender.Publish(QStringLiteral("/Notification/") + account, message, 0);
        return WaitUntil([&] { return !FWindows->Opened.empty(); }, 200);
    }));
    ASSERT_EQ(FWindows->Opened.size(), 1u);
    EXPECT_EQ(FWindows->Opened[0].Caption, QStringLiteral("系统维护通知"));
    EXPECT_EQ(FWindows->Opened[0].Url, QStringLiteral("https://www.velmora.net/notice/1"));
    // No position was set, so this is the default: the bottom right corner.
    EXPECT_EQ(FWindows->Opened[0].Position, 8);
    // Not JSON: ignored. The same id again while its window is open: only brought to the top.
    sender.Publish(QStringLiteral("/Notification/") + account, QByteArray("not json"), 0);
    // Repeated copies may have raised the window already, so the check below looks for an increase
    // and not for a fixed number.
    const int raised = FWindows->Raised;
    sender.Publish(QStringLiteral("/Notification/") + account, message, 0);
    EXPECT_TRUE(WaitUntil([&] { return FWindows->Raised > raised; }));
    EXPECT_EQ(FWindows->Opened.size(), 1u);
    const std::vector<TNotice> notices = Notices();
    // However many copies came in, the notice is stored once.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].Type, QStringLiteral("System"));
    EXPECT_EQ(notices[0].Title, QStringLiteral("系统维护通知"));
    EXPECT_EQ(notices[0].Content, QStringLiteral("<script>window.location=\"https://www.velmora.net/notice/1\";</script>"));
    // Both clients stop before TearDown destroys the centre that receives the messages.
    sender.Stop();
    client->Stop();
}

TEST_P(NotifyCentreTest, AtSignInOnlyTheNewestNotificationIsShownUnlessMarkedRead)
{
    const TJson list = TJson::Parse(QStringLiteral(
        R"([{"id":"1","title":"旧的","url":"https://www.velmora.net/1"},{"id":"2","url":"https://www.velmora.net/2"}])"));
    // The setting holds a single id. When it names the newest entry nothing opens, and the older
    // entry "1" is not shown in its place.
    FSettings->SetByPath(QStringLiteral("Notifications.DisabledId"), TJson(QStringLiteral("2")));
    FCentre->NotificationsLoaded(list);
    EXPECT_TRUE(FWindows->Opened.empty());
    FSettings->SetByPath(QStringLiteral("Notifications.DisabledId"), TJson(QStringLiteral("1")));
    FCentre->NotificationsLoaded(list);
    ASSERT_EQ(FWindows->Opened.size(), 1u);
    EXPECT_EQ(FWindows->Opened[0].Id, QStringLiteral("2"));
    // Entry "2" has no title and gets the general caption.
    EXPECT_EQ(FWindows->Opened[0].Caption, QStringLiteral("通知"));
    FCentre->MarkRead(QStringLiteral("2"));
    EXPECT_EQ(FSettings->ValueByPath(QStringLiteral("Notifications.DisabledId")), QStringLiteral("2"));
}

TEST_P(NotifyCentreTest, OnlyHttpsPagesOfTheVendorsHostsAreOpened)
{
    // Each address fails in its own way: the scheme, a known host only in the path or as the start
    // of another host, a user name before the host, or quotes and tags in the path.
    for (const char *url : {"http://www.velmora.net/a", "javascript:alert(1)", "https://evil.example/velmora.net",
                            "https://velmora.net.evil.example/", "https://user@www.velmora.net/", "file:///etc/passwd",
                            "https://www.velmora.net/\"</script><script>alert(1)</script>"}) {
        FCentre->ShowUrlNotification(QStringLiteral("x"), QStringLiteral("t"), QString::fromUtf8(url));
        EXPECT_TRUE(FWindows->Opened.empty()) << url;
    }
    // A refused address is not stored either.
    EXPECT_TRUE(Notices().empty());
    // The list is split at commas and the blank is ignored; news.example.org passes as a subdomain
    // of example.org.
    FSettings->SetByPath(QStringLiteral("Notifications.AllowedHosts"), TJson(QStringLiteral("example.org, velmora.net")));
    FCentre->ShowUrlNotification(QStringLiteral("y"), QStringLiteral("t"), QStringLiteral("https://news.example.org/p?a=1&b=2"));
    ASSERT_EQ(FWindows->Opened.size(), 1u);
    // Whatever a URL holds, the stored page's script string cannot be ended by it.
    const QString page = TNotifyCentre::RedirectPage(QStringLiteral("https://a/\"</script><img src=x onerror=alert(1)>'"));
    // The one closing tag and the two quotes counted next are the page's own, so those of the URL
    // must have been escaped.
    EXPECT_EQ(page.count(QStringLiteral("</script>")), 1);
    EXPECT_EQ(page.count(u'"'), 2);
    // Cuts off the 8 characters of the opening tag and the 9 of the closing one; what lies between
    // may hold no "<".
    EXPECT_FALSE(page.mid(8, page.size() - 8 - 9).contains(u'<')) << page.toStdString();
}

TEST_P(NotifyCentreTest, LocalNotificationsFollowTheirKindsSetting)
{
    TChangeNotice popup{QStringLiteral("BuyerAddr"), QStringLiteral("重要提示"), QStringLiteral("<h3>地址变更</h3>"), true};
    FCentre->ChangeNotice(popup);
    ASSERT_EQ(FWindows->Opened.size(), 1u);
    EXPECT_TRUE(FWindows->Opened[0].Local);
    EXPECT_EQ(FWindows->Opened[0].Html, TNotifyCentre::LocalStyleHeader() + QStringLiteral("<h3>地址变更</h3></body></html>"));
    // Pins the length of the style header, so an edit to it has to update this number.
    EXPECT_EQ(TNotifyCentre::LocalStyleHeader().size(), 842);
    // A second one of the kind while its window is open is neither shown nor stored.
    FCentre->ChangeNotice(popup);
    EXPECT_EQ(FWindows->Opened.size(), 1u);
    EXPECT_EQ(Notices().size(), 1u);
    // Switched off: later ones of the kind are skipped; "No" changes nothing.
    FCentre->ConfirmDisableLocal(QStringLiteral("TaobaoUrge"), false);
    EXPECT_TRUE(FCentre->LocalEnabled(QStringLiteral("TaobaoUrge")));
    FCentre->ConfirmDisableLocal(QStringLiteral("TaobaoUrge"), true);
    FCentre->ShowLocalNotification(QStringLiteral("TaobaoUrge"), QStringLiteral("重要提示"), QStringLiteral("催"));
    // No window of this kind was open before, so only the switched-off setting can have held it
    // back.
    EXPECT_EQ(FWindows->Opened.size(), 1u);
    // A summary without a pop-up is only stored.
    FCentre->ChangeNotice({QStringLiteral("Aftersale"), QStringLiteral("重要提示"), QStringLiteral("售后"), false});
    const std::vector<TNotice> notices = Notices();
    // The pop-up and the summary make two rows; the switched-off kind left none.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].Type, QStringLiteral("Aftersale"));
    // Without a pop-up the stored title is the ordinary one, although the notice came with
    // another.
    EXPECT_EQ(notices[1].Title, QStringLiteral("普通提示"));
    EXPECT_EQ(notices[1].Content, QStringLiteral("售后"));
}

VELMORA_DB_TEST_SUITE(NotifyCentreTest);

} // namespace
