// The Yihaodian client against the simulated router: what is signed and in which order, the signature the
// router checks with its own code, dropped empty lines, the status and courier tables, and the browser
// call that opens only web pages.
#include "server/htp_api.h"
#include "server/yop_api.h"
#include "sim_test.h"
#include "vendor_sim/yop_methods.h"

#include <QRegularExpression>

namespace {

// Drives the client's signing, lookup tables and store call, and the check on pages handed to the
// browser. The signing and table tests call static methods and need no network. The fixture points
// the client at the local simulator through an environment variable, so the store call goes
// through real HTTP and the simulator's recorded requests show what was sent.
class YopTest : public SimTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, because the address below is built from port.
        SimTest::SetUp();
        qputenv("VELMORA_YOPROUTERURL", QStringLiteral("http://127.0.0.1:%1").arg(port).toUtf8());
    }
    void TearDown() override
    {
        // The variable belongs to the whole process, so it is removed before a later test could
        // pick up this address.
        qunsetenv("VELMORA_YOPROUTERURL");
        SimTest::TearDown();
    }
};

// Cuts each line at its first equals sign and keeps the order, so a test can compare the sequence
// of fields without their values.
QStringList Names(const QStringList &lines)
{
    QStringList names;
    for (const QString &line : lines)
        names << line.section(u'=', 0, 0);
    return names;
}

TEST(YopApiSigning, LinesAreSignedInNameOrderWithoutTheEmptyOnes)
{
    // The method supplies appKey, format, timestamp and ver itself. The sign line comes last,
    // outside the name order, which would put it before timestamp.
    const QStringList lines =
        TYopApi::SignedLines({"method=yhd.store.get", "sessionKey=abc", "remark="}, "2026-12-17 08:09:10");
    EXPECT_EQ(Names(lines), QStringList({"appKey", "format", "method", "sessionKey", "timestamp", "ver", "sign"}));
    QList<QPair<QString, QString>> fields;
    // The last line is the signature and is not part of what is signed. Taking everything after
    // the first equals sign keeps a value whole even if it contains another one.
    for (const QString &line : lines.mid(0, lines.size() - 1))
        fields.append({line.section(u'=', 0, 0), line.section(u'=', 1)});
    EXPECT_EQ(lines.last(), "sign=" + SimYopSign(fields));
    EXPECT_TRUE(QRegularExpression("^sign=[0-9a-f]{32}$").match(lines.last()).hasMatch());
    EXPECT_FALSE(Names(TYopApi::SignedLines({"method=yhd.store.get", "sessionKey="}, "t")).contains("sessionKey"));
}

TEST(YopApiTables, StatusesAndCouriers)
{
    EXPECT_EQ(TYopApi::GetYopCompanyIdByTopCompanyCodeTemplateCode("ZJS", "ZJSDaiShou"), "1752");
    // With the same template code as above the result is 1757 instead of 1752, so the company code
    // decides here, and lower case is found too.
    EXPECT_EQ(TYopApi::GetYopCompanyIdByTopCompanyCodeTemplateCode("sto", "ZJSDaiShou"), "1757");
    EXPECT_EQ(TYopApi::GetYopCompanyIdByTopCompanyCodeTemplateCode("XYZ", "XYZ"), "");
    EXPECT_EQ(TYopApi::GetYopStatusEnByCn(QString::fromUtf8("订单完成")), "ORDER_FINISH");
    // Part of a label is no match: the table holds the full four characters.
    EXPECT_EQ(TYopApi::GetYopStatusEnByCn(QString::fromUtf8("完成")), "");
    EXPECT_EQ(TYopApi::GetYopStatusCnByEn("order_cancel"), QString::fromUtf8("订单取消"));
    EXPECT_EQ(TYopApi::GetTopStatusByYop("ORDER_OUT_OF_WH"), "WAIT_BUYER_CONFIRM_GOODS");
    EXPECT_EQ(TYopApi::GetTopStatusByYop("ORDER_WAIT_SEND"), "");
}

TEST(ShellApi, OnlyWebPagesAreOpened)
{
    EXPECT_TRUE(TShellApi::MyOpenUrl("https://www.yhd.com/", TBrowserTypeEnum::IExploreBrowser));
    EXPECT_TRUE(TShellApi::MyOpenUrl("http://shop.yhd.com/1001"));
    // The last entry has an accepted scheme but no host, so checking the scheme alone would not be
    // enough.
    for (const char *url : {"file:///etc/passwd", "javascript:alert(1)", "/usr/bin/xterm", "https://"})
        EXPECT_FALSE(TShellApi::MyOpenUrl(url)) << url;
}

TEST_F(YopTest, TheStoreCallIsSignedAndTheRouterChecksIt)
{
    TYopShopApi api;
    QString answer;
    api.YhdStoreGet(SimYop::SessionKey, answer);
    EXPECT_EQ(TJson::Parse(answer).ValueByPath("response.storeMerchantStoreInfoVo.storeName"),
              QString::fromUtf8("velmora一号店"));
    const TSimRequest post = sim.RequestsFor("app/api/rest/router").last();
    EXPECT_EQ(post.Param("method"), "yhd.store.get");
    EXPECT_EQ(post.Param("format"), "json");
    EXPECT_EQ(post.Param("ver"), "1.0");

    // An empty session key drops the field before signing, so the router complains about the
    // session and not about the signature.
    api.YhdStoreGet("", answer);
    EXPECT_FALSE(sim.RequestsFor("app/api/rest/router").last().params.Contains("sessionKey"));
    EXPECT_EQ(TJson::Parse(answer).ValueByPath("response.errInfoList.errDetailInfo[0].errorCode"), "yhd.api.session.error");

    // A form whose signature does not match what it carries is refused.
    QStringList forged = TYopApi::SignedLines({"method=yhd.store.get", "sessionKey=other"}, "2026-12-17 08:00:00");
    // The signature was computed over the other key. Swapping in the key the first call used makes
    // only the signature wrong.
    forged.replaceInStrings("sessionKey=other", QStringLiteral("sessionKey=") + SimYop::SessionKey);
    THtpApi http;
    const QString refused = http.Post(QStringLiteral("http://127.0.0.1:%1/app/api/rest/router").arg(port), forged);
    EXPECT_EQ(TJson::Parse(refused).ValueByPath("response.errInfoList.errDetailInfo[0].errorCode"), "yhd.api.sign.error");
}

} // namespace
