// The embedded web engine on this machine (offscreen): a page the program wrote raises the signals its
// view allows through Signal(name, json) and no others, a link clicked in it goes to the program instead
// of loading, and the view opens no page that is not the vendor's over https.
#include "ui/web_view.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

TEST(WebViewTest, APageRaisesTheAllowedSignalsAndItsLinksGoToTheProgram)
{
    if (!InitWebEngine())
        GTEST_SKIP() << "no web engine here";
    TWebView view;
    view.SetSignalFilter([](const QString &signal) { return signal.startsWith(QStringLiteral("Page.")); });
    QList<QPair<QString, TJson>> raised;
    QObject::connect(&view, &TWebView::SignalRaised, [&raised](const QString &name, const TJson &params) { raised << qMakePair(name, params); });
    QList<QUrl> clicked;
    view.LinkClicked = [&clicked](const QUrl &url) { clicked << url; };
    QSignalSpy loaded(&view, &TWebView::LoadFinished);
    view.resize(400, 300);
    view.show();
    view.SetHtml(QStringLiteral("<html><body><a id=\"go\" href=\"https://www.velmora.net/help\">帮助</a>"
                                "<script>Signal('Other.Signal','{}');Signal('Page.Ready',JSON.stringify({value:'好'}));</script>"
                                "</body></html>"));
    ASSERT_TRUE(WaitUntil([&] { return loaded.count() > 0 && !raised.isEmpty(); }, 60000));
    ASSERT_EQ(raised.size(), 1) << "the refused signal is not raised";
    EXPECT_EQ(raised[0].first, QStringLiteral("Page.Ready"));
    EXPECT_EQ(raised[0].second.ValueByName(QStringLiteral("value")), QStringLiteral("好"));

    view.RunScript(QStringLiteral("document.getElementById('go').click();"));
    ASSERT_TRUE(WaitUntil([&] { return !clicked.isEmpty(); }, 30000));
    EXPECT_EQ(clicked[0], QUrl(QStringLiteral("https://www.velmora.net/help")));
    EXPECT_TRUE(view.Url().scheme() != QLatin1String("https")) << "the page stays on its own HTML";
}

TEST(WebViewTest, OnlyTheVendorsHttpsPagesOpen)
{
    if (InitWebEngine()) {
        TWebView view;
        EXPECT_FALSE(view.Navigate(QUrl(QStringLiteral("https://evil.example/page"))));
        EXPECT_FALSE(view.Navigate(QUrl(QStringLiteral("http://www.velmora.net/page"))));
        EXPECT_FALSE(view.Navigate(QUrl(QStringLiteral("file:///etc/passwd"))));
        EXPECT_TRUE(view.Navigate(QUrl(QStringLiteral("https://www.velmora.net/modules/a.html"))));
    }
    EXPECT_FALSE(ShowWebBrowser(QStringLiteral("帮助"), QStringLiteral("https://www.velmora.net.evil.example/"), false));
}

} // namespace
