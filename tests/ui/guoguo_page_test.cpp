// The parcel-pickup panel's HTML and scripts with hostile values from the pickup service, a shop and the
// database: every value stays text (escaped for its place), links are web addresses only, and in the real
// web engine a page built from them runs none of their script while its own controls still talk back.
#include "ui/guoguo_page.h"

#include "runtime/workers.h"
#include "support/wait_until.h"
#include "ui/web_view.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

// What an attacker puts into a shop name, an address, a benefit or an error message.
const QString Hostile = QStringLiteral("杭州店\"><script>Signal('CaiNiaoGuoGuo.Injected')</script><img src=x onerror=\"Signal('CaiNiaoGuoGuo.Injected')\">'");

// The shape is parsed first and the hostile text set afterwards, because its quotes would break
// the JSON if pasted in. The x in the raw string's delimiter is needed as well: the first linkUrl
// contains a bracket followed by a quote, which would end a plain raw string.
TJson HostilePreview()
{
    TJson preview = TJson::Parse(QStringLiteral(R"x({
        "totalActualPrice": 1200, "totalOriginPrice": 1500, "couponPrice": 300,
        "estimationWeightDesc": "", "senderAddressDesc": "",
        "externalOrderFees": {"externalOrderFeeList": [
            {"feePrice": 100, "feeStatus": "Removed", "feeStatusReason": "", "suggestDisplayInfo": {"displayInfo": "", "linkUrl": "javascript:Signal('CaiNiaoGuoGuo.Injected')"}}]},
        "orderAdsDesc": {"displayInfo": "", "linkUrl": "javascript:alert(1)", "selectType": "AutoSelected"},
        "orderBenefitDescs": {"orderViewDtoOrderBenefitItemList": [
            {"key": "", "name": "", "desc": "", "currentPrice": "1", "tooltip": "", "showCondition": "AlwaysShow"}]}
    })x").toUtf8());
    preview.ForcePath(QStringLiteral("estimationWeightDesc")) = TJson(Hostile);
    preview.ForcePath(QStringLiteral("senderAddressDesc")) = TJson(Hostile);
    preview.ForcePath(QStringLiteral("externalOrderFees.externalOrderFeeList[0].feeStatusReason")) = TJson(Hostile);
    preview.ForcePath(QStringLiteral("externalOrderFees.externalOrderFeeList[0].suggestDisplayInfo.displayInfo")) = TJson(Hostile);
    preview.ForcePath(QStringLiteral("orderAdsDesc.displayInfo")) = TJson(Hostile);
    // A reference into the preview itself, so the four values set through it end up in the object
    // returned.
    TJson &benefit = preview.ForcePath(QStringLiteral("orderBenefitDescs.orderViewDtoOrderBenefitItemList[0]"));
    benefit.Set(QStringLiteral("key"), Hostile);
    benefit.Set(QStringLiteral("name"), Hostile);
    benefit.Set(QStringLiteral("desc"), Hostile);
    benefit.Set(QStringLiteral("tooltip"), Hostile);
    return preview;
}

// Puts the same text into both sources the page is built from, the service's preview and the
// options. It is shared by the text checks and the web engine test, so both judge the same page.
QString HostilePage()
{
    const TGuoguoOrdersPreview preview(HostilePreview(), 2);
    GuoGuoPage::TPreviewOptions options;
    // The sender address list is left out of a page without a shop, and with it the option checked
    // below.
    options.HasShop = true;
    options.SenderAddresses = {Hostile, QStringLiteral("浙江省 杭州市 文三路1号")};
    options.PrintGuide = Hostile;
    return GuoGuoPage::PreviewPage(preview, options);
}

TEST(GuoGuoPageTest, HostileValuesStayTextInThePage)
{
    const QString html = HostilePage();
    // These are openings that would appear if a value went in raw; the search runs over the whole
    // page, so it does not matter which field let it through.
    EXPECT_FALSE(html.contains(QStringLiteral("<script>Signal"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("<img src=x"))) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("javascript:"))) << "links are web addresses only";
    // The escaped form has to be present too, otherwise a page that simply dropped the values
    // would pass the checks above.
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;script&gt;Signal(&#39;CaiNiaoGuoGuo.Injected&#39;)&lt;/script&gt;")));
    // The benefit's key stays inside its id, the sender address inside its option.
    EXPECT_TRUE(html.contains(QStringLiteral("id=\"bf_杭州店&quot;&gt;&lt;script&gt;")));
    // The quote matters most inside an attribute: a bare one would end the value and let the rest
    // be read as markup.
    EXPECT_TRUE(html.contains(QStringLiteral("<option value=\"杭州店&quot;&gt;&lt;script&gt;")));
    // The page's own controls are still there.
    EXPECT_TRUE(html.contains(QStringLiteral("onblur=\"Signal('CaiNiaoGuoGuo.Weight.Changed',JSON.stringify({value:this.value}))\"")));
    EXPECT_TRUE(html.contains(QStringLiteral("<input id=\"ads\" type=\"checkbox\" checked/>"))) << "the advertisement asks for consent";

    // The error page is built on its own path and therefore checked separately with the same text.
    const QString error = GuoGuoPage::ErrorPage(Hostile);
    EXPECT_FALSE(error.contains(QStringLiteral("<script>Signal")));
    EXPECT_TRUE(error.contains(QStringLiteral("错误信息:杭州店&quot;&gt;&lt;script&gt;")));
}

// Here the values travel inside JavaScript, where the danger is the end of a string and not a tag.
// Each field carries a different way out: a double quote with a bracket, a closing script tag, an
// apostrophe, and line ends.
TEST(GuoGuoPageTest, TheRefillScriptCarriesHostileValuesAsStrings)
{
    GuoGuoPage::TSubscriptionAddress address;
    address.Code = QStringLiteral("a\");alert(1);//");
    address.BranchCode = QStringLiteral("</script>");
    address.BranchName = QStringLiteral("网点'); Signal('CaiNiaoGuoGuo.Injected'); ('");
    address.Balance = QStringLiteral("--");
    // A line feed cannot stand raw in a quoted JavaScript string, and U+2028 counted as a line end
    // in older editions of the language, so both need to be written as escapes.
    address.Address = QStringLiteral("文三路\n1号\u2028");
    TJson exts = TJson::Object();
    exts.Add(QStringLiteral("note"), QStringLiteral("\";Signal('CaiNiaoGuoGuo.Injected');\""));
    const QString script = GuoGuoPage::SenderRefillScript(exts, {address});
    // With the apostrophe written as an escape, the sequence of name, apostrophe and bracket no
    // longer occurs in the script.
    EXPECT_FALSE(script.contains(QStringLiteral("网点')"))) << "a branch name cannot close its string";
    EXPECT_FALSE(script.contains(QStringLiteral("</script>")));
    // The quote at the start of the note is preceded by a backslash in the script, so it stays
    // part of the JSON string.
    EXPECT_TRUE(script.contains(QStringLiteral("\"note\": \"\\\";Signal"))) << "the template's members stay JSON data";
    EXPECT_FALSE(script.contains(QStringLiteral("\n1号")));
    EXPECT_TRUE(script.startsWith(QStringLiteral("var templateExts={")));
    EXPECT_TRUE(script.contains(QStringLiteral("addrList.remove(addrList.length-1);")));
    EXPECT_EQ(GuoGuoPage::ScriptString(QStringLiteral("a'b")), QStringLiteral("'a\\u0027b'"));
}

TEST(GuoGuoPageTest, ThePriceAndThePrintTypeShowAsTheyStand)
{
    // Prices come in hundredths: 1000 is shown as 10.00. Actual and original are equal, so there
    // is no earlier price to strike through.
    const TGuoguoOrdersPreview equal(TJson::Parse(QByteArray(R"({"totalActualPrice": 1000, "totalOriginPrice": 1000})")), 1);
    GuoGuoPage::TPreviewOptions options;
    options.ByCourier = true;
    options.Weight = 1.5;
    const QString html = GuoGuoPage::PreviewPage(equal, options);
    EXPECT_FALSE(html.contains(QStringLiteral("<del>"))) << "no struck-through price when nothing is off";
    EXPECT_TRUE(html.contains(QStringLiteral("<span id=\"packagePayment\">10.00</span>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<option value=\"byCourier\" selected>小件员打印 </option>")));
    EXPECT_TRUE(html.contains(QStringLiteral(" value=\"1.5\"")));
    // HasShop was left at its default in these options, which is what keeps the list out.
    EXPECT_FALSE(html.contains(QStringLiteral("select_send_addrs"))) << "no address list without a shop";
    // Three addresses go in and two options come out: the repeated "b 2" is dropped and the rest
    // are sorted. The option's value keeps the space, which the selection is matched against,
    // while the visible text shows a slash instead.
    EXPECT_EQ(GuoGuoPage::SenderAddressList({QStringLiteral("b 2"), QStringLiteral("a"), QStringLiteral("b 2")}, QStringLiteral("b 2")),
              QStringLiteral("<select id=\"select_send_addrs\" onchange=\"Signal('CaiNiaoGuoGuo.SenderAddress.Changed',"
                             "JSON.stringify({value:this.value}))\"><option value=\"a\" >a</option>"
                             "<option value=\"b 2\" selected >b/2</option></select>"));
}

// The page in the real web engine: the hostile values run nothing, the weight box still reports.
TEST(GuoGuoPageTest, InTheWebEngineHostileValuesRunNoScript)
{
    // The engine cannot be started everywhere; the checks on the HTML and script texts above still
    // run in that case.
    if (!InitWebEngine())
        GTEST_SKIP() << "no web engine here";
    TWebView view;
    // The filter lets the whole prefix through, the Injected signal included. A narrower one would
    // swallow that signal and make the last check pass for the wrong reason.
    view.SetSignalFilter([](const QString &signal) { return signal.startsWith(QStringLiteral("CaiNiaoGuoGuo.")); });
    QStringList raised;
    QObject::connect(&view, &TWebView::SignalRaised, [&raised](const QString &name, const TJson &) { raised << name; });
    // Set up before the HTML is handed over, so the end of loading cannot be missed.
    QSignalSpy loaded(&view, &TWebView::LoadFinished);
    view.resize(530, 800);
    view.show();
    view.SetHtml(HostilePage());
    ASSERT_TRUE(WaitUntil([&] { return loaded.count() > 0; }, 60000));
    // The value of a script run in the page, once it is there.
    const auto evaluate = [&view](const QString &script) {
        // Evaluate answers through a callback, so the lambda waits for it and gives the result
        // back as text. Without an answer in 30 seconds the expectation fails, naming the script,
        // and the text is empty.
        QVariant result;
        bool answered = false;
        view.Evaluate(script, [&](const QVariant &value) {
            result = value;
            answered = true;
        });
        EXPECT_TRUE(WaitUntil([&] { return answered; }, 30000)) << script.toStdString();
        return result.toString();
    };
    // Read from the loaded document, where the engine has already undone the HTML escapes:
    // equality means that nothing was lost or cut off on the way.
    EXPECT_EQ(evaluate(QStringLiteral("document.getElementById('edit_weight').placeholder")), Hostile) << "the value arrives as text";
    // The page's own control talks back through the bridge.
    view.RunScript(QStringLiteral("var w=document.getElementById('edit_weight');w.value='2.5';w.dispatchEvent(new Event('blur'));"));
    // Besides testing the weight box, this proves that signals from the page do arrive. Only then
    // does the absence of the Injected signal at the end mean something.
    ASSERT_TRUE(WaitUntil([&] { return raised.contains(QStringLiteral("CaiNiaoGuoGuo.Weight.Changed")); }, 30000));

    // The refill of the sender addresses puts hostile names in as the options' texts.
    GuoGuoPage::TSubscriptionAddress address;
    address.Code = QStringLiteral("c1\");Signal('CaiNiaoGuoGuo.Injected');//");
    address.BranchCode = QStringLiteral("B1");
    address.BranchName = QStringLiteral("网点'); Signal('CaiNiaoGuoGuo.Injected'); ('");
    address.Balance = QStringLiteral("--");
    address.Address = QStringLiteral("文三路</script>1号");
    // Run in the page already loaded, whose list still holds the two addresses from HostilePage.
    view.RunScript(GuoGuoPage::SenderRefillScript(TJson(), {address}));
    // Length, value and text of the first option are read as one string. The 1 in front shows that
    // the two earlier options were removed, and the names come back letter for letter, the closing
    // script tag in the address included.
    EXPECT_EQ(evaluate(QStringLiteral("var s=document.getElementById('select_send_addrs');s.length+'|'+s.options[0].value+'|'+s.options[0].text")),
              QStringLiteral("1|") + address.Code + QStringLiteral("|B1|") + address.BranchName
                                     + QStringLiteral("(余额:--)|") + address.Address);
    // Checked last, so that it covers the loading of the page, the weight box and the refill
    // together; the signals raised are printed on failure.
    EXPECT_FALSE(raised.contains(QStringLiteral("CaiNiaoGuoGuo.Injected"))) << raised.join(u',').toStdString();
}

} // namespace
