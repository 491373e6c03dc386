// vendor-sim's world of a new seller as the program meets it: the login page on the simulator's own port,
// whose button is what authorises the shop (a refused or used-up page authorises nothing), and the
// vendor's template library, whose report files are in the program's own format and whose Cainiao
// templates name standard templates the marketplace serves.
#include "sim_test.h"

#include "runtime/http_pool.h"
#include "vendor_sim/seller_world.h"
#include "vendor_sim/taobao_methods.h"

#include <QSet>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Plays a seller's browser and the client side by side against the simulator with the seller world
// added. Get and Confirm send plain HTTP requests to the simulator's port, while Helper() makes
// the gateway calls, so a test can press the page's button and then ask the client what it sees.
// One test follows a single state value from AuthUrl through the page to AuthConfirm; the other
// fetches the report file of every library entry.
class SellerWorldTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        AddSellerWorld(sim);
    }
    THttpReply Get(const QString &url)
    {
        THttpRequest request;
        request.method = "GET";
        request.url = url;
        return THttpPool::Shared().Send(request);
    }
    // The page's form as a browser sends it, with the shop typed into its box.
    THttpReply Confirm(const QString &state, const QString &shop)
    {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("state"), state);
        form.addQueryItem(QStringLiteral("shopName"), shop);
        THttpRequest request;
        request.url = QStringLiteral("http://127.0.0.1:%1/authorize/confirm").arg(port);
        request.contentType = "application/x-www-form-urlencoded";
        // Fully encoded, so a shop name in Chinese travels as percent-escaped UTF-8.
        request.body = form.toString(QUrl::FullyEncoded).toUtf8();
        return THttpPool::Shared().Send(request);
    }
};

TEST_F(SellerWorldTest, TheLoginPageOnTheSimulatorsPortAuthorisesTheShopItsButtonSends)
{
    SignIn();
    const QString url = Helper().AuthUrl(QStringLiteral("Top"));
    ASSERT_TRUE(url.startsWith(QStringLiteral("http://127.0.0.1:%1/authorize?shopType=taobao&state=").arg(port))) << url.toStdString();
    const QString state = QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("state"));
    // Code 104 is the answer while the page's button has not been pressed; opening the address
    // alone does not change it.
    EXPECT_EQ(Helper().AuthConfirm(QStringLiteral("Top"), state)->GetCode(), 104);

    const THttpReply page = Get(url);
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(page.Header("Content-Type").startsWith("text/html"));
    const QString html = QString::fromUtf8(page.body);
    EXPECT_TRUE(html.contains(QStringLiteral("<form method=\"post\" action=\"/authorize/confirm\">"))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("name=\"state\" value=\"%1\"").arg(state))) << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("name=\"shopName\" value=\"%1\"").arg(QString::fromUtf8(SimTaobao::Nick)))) << html.toStdString();

    // An empty box or another page's state authorises nothing.
    EXPECT_EQ(Confirm(state, QString()).status, 409);
    // An unknown state gives 404, whereas the known state with an empty shop name gave 409.
    EXPECT_EQ(Confirm(QStringLiteral("st-forged"), QString::fromUtf8(SimTaobao::Nick)).status, 404);
    // The two refusals leave the state waiting, so the same page can still be used below.
    EXPECT_EQ(Helper().AuthConfirm(QStringLiteral("Top"), state)->GetCode(), 104);

    const THttpReply pressed = Confirm(state, QString::fromUtf8(SimTaobao::Nick));
    ASSERT_EQ(pressed.status, 200);
    EXPECT_TRUE(QString::fromUtf8(pressed.body).contains(QStringLiteral("授权成功")));
    // Reloading after the press shows the shop as authorised, because the state lives on until
    // AuthConfirm collects it.
    EXPECT_TRUE(QString::fromUtf8(Get(url).body).contains(QStringLiteral("已授权")));
    // The seller's own shop: its authorisation renewed.
    const IVlmResponsePtr confirmed = Helper().AuthConfirm(QStringLiteral("Top"), state);
    ASSERT_TRUE(confirmed->GetSuccess()) << confirmed->GetMessage().toStdString();
    EXPECT_EQ(confirmed->GetData().IntByName(QStringLiteral("shopId")), SimTaobao::ShopId);
    // The successful AuthConfirm used the state up, so its page is gone.
    EXPECT_EQ(Get(url).status, 404);
    // The test loads the page three times and posts the form three times; a count of 3 shows that
    // the two are not added together.
    EXPECT_EQ(sim.CountFor(QStringLiteral("authorize")), 3);
}

TEST_F(SellerWorldTest, TheTemplateLibrarysFilesAreReportsOfOurFormatAndItsCainiaoTemplatesAreTheMarketplaces)
{
    SignIn();
    const TJson library = SimSellerWorld::TemplateLibrary();
    QSet<QString> standard;
    // couriers and list refer into the simulator's state, so only the collected addresses leave
    // the callback.
    sim.WithState([&](TSimState &state) {
        const TJson &couriers = state.data[QStringLiteral("taobao")][QStringLiteral("cainiaoTemplates")];
        for (int i = 0; i < couriers.Count(); ++i) {
            const TJson &list = couriers[i][QStringLiteral("standardTemplates")][QStringLiteral("standardTemplateDoList")];
            for (int k = 0; k < list.Count(); ++k)
                standard << list[k].ValueByName(QStringLiteral("standardTemplateUrl"));
        }
    });
    QSet<QString> codes;
    int reports = 0;
    for (int i = 0; i < library.Count(); ++i) {
        const QString code = library[i].ValueByName(QStringLiteral("code"));
        // The code is also the name of the report file, so two entries with one code would share a
        // file.
        EXPECT_FALSE(codes.contains(code)) << code.toStdString();
        codes << code;
        // exts is JSON text inside a text field and needs a parse of its own.
        const TJson exts = TJson::Parse(library[i].ValueByName(QStringLiteral("exts")).toUtf8());
        EXPECT_TRUE(exts.IsObject()) << code.toStdString();
        const THttpReply file = Get(QStringLiteral("http://127.0.0.1:%1/%2%3.fr3").arg(port).arg(QLatin1String(SimSellerWorld::StoreFolder), code));
        if (code.startsWith(QLatin1String("C3"))) {
            EXPECT_TRUE(standard.contains(exts.ValueByName(QStringLiteral("standard_template_url")))) << code.toStdString();
        }
        // Only codes starting with Pt or Jop have a report file; for the rest, C3 included, the
        // simulator must answer 404.
        if (!code.startsWith(QLatin1String("Pt")) && !code.startsWith(QLatin1String("Jop"))) {
            EXPECT_EQ(file.status, 404) << code.toStdString();
            continue;
        }
        ASSERT_EQ(file.status, 200) << code.toStdString();
        const TJson report = TJson::Parse(file.body);
        EXPECT_EQ(report.ValueByName(QStringLiteral("format")), QStringLiteral("velmora-report")) << code.toStdString();
        ++reports;
    }
    // Keeps the loop from passing on an empty library or on codes whose prefix has changed; adding
    // a template with a file means raising this number.
    EXPECT_EQ(reports, 8);
    // The program reads the library in pages.
    const IVlmResponsePtr page = Helper().GetWaybillTemplates(QString(), QString(), 1, 100);
    ASSERT_TRUE(page->GetSuccess());
    // One page of 100 is asked for, so this holds only while the whole library fits into it.
    EXPECT_EQ(page->GetData().Count(), library.Count());
}

} // namespace
