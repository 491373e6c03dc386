// The help commands' addresses: the support pages carry the signed-in user only as the shared cipher's
// text (read back to the same user, whatever it holds), the forum's search takes the trimmed question as
// UTF-8, and the forum's sign-in script keeps the account's values inside their string literals.
#include "orders/workspace/commands/help_pages.h"
#include "orders/workspace/views/help_form.h"
#include "platform/helpers/local_settings.h"
#include "platform/privacy/quorant_aes128.h"
#include "runtime/json.h"

#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

TEST(HelpPages, TheSupportPageCarriesTheUserOnlyEnciphered)
{
    QTemporaryDir dir;
    TLocalSettings settings(dir.filePath(QStringLiteral("config.settings")));
    settings.Load();
    EXPECT_TRUE(HelpPages::PageUrl(&settings, HelpPages::ContactPage, QStringLiteral("u"))
                    .startsWith(QStringLiteral("https://www.velmora.net/customer/contactus.html?userName=")));
    settings.SetByPath(QStringLiteral("Help.SupportHost"), TJson(QStringLiteral("https://help.velmora.net/")));
    for (const QString &user : {QStringLiteral("seller"), QStringLiteral("店主:客服 +1&x=2"), QString()}) {
        SCOPED_TRACE(user.toStdString());
        const QUrl url(HelpPages::PageUrl(&settings, HelpPages::ServiceVotePage, user));
        EXPECT_EQ(url.host(), QStringLiteral("help.velmora.net"));
        EXPECT_EQ(url.path(), HelpPages::ServiceVotePage);
        const QUrlQuery query(url);
        ASSERT_EQ(query.queryItems().size(), 1) << "the user's own & and = stay inside the value";
        const QString hidden = query.queryItemValue(QStringLiteral("userName"), QUrl::FullyDecoded);
        EXPECT_FALSE(!user.isEmpty() && hidden.contains(user));
        EXPECT_EQ(TQuorantAes128::decryptByStaticSecret(hidden), user);
    }
    EXPECT_EQ(HelpPages::VideoUrl(&settings), HelpPages::DefaultVideoUrl);
}

TEST(HelpForum, TheSearchTheLinkAnswerAndTheSignInScript)
{
    QTemporaryDir dir;
    TLocalSettings settings(dir.filePath(QStringLiteral("config.settings")));
    settings.Load();
    settings.SetByPath(QStringLiteral("Help.ForumUrl"), TJson(QStringLiteral("https://bbs.velmora.net")));
    const THelpForum forum(&settings);
    EXPECT_EQ(forum.HomeUrl(), QStringLiteral("https://bbs.velmora.net"));
    EXPECT_EQ(forum.SearchUrl(QStringLiteral("  打印 失败 ")),
              QStringLiteral("https://bbs.velmora.net/search.php?keyword=%E6%89%93%E5%8D%B0%20%E5%A4%B1%E8%B4%A5&type=thread"));
    EXPECT_TRUE(forum.SearchUrl(QStringLiteral("   ")).isEmpty());

    const struct {
        const char *answer;
        bool refused;
    } answers[] = {{"false", true}, {" FALSE\r\n", true}, {"true", false}, {"", false}, {"{\"flag\":false}", false}};
    for (const auto &a : answers)
        EXPECT_EQ(THelpForum::LinkRefused(QString::fromUtf8(a.answer)), a.refused) << a.answer;

    // A password with quotes, a back-slash and a closing tag stays one literal.
    const QString password = QStringLiteral("p'w\"d\\</script><b>");
    const QString script = THelpForum::SignInScript(QStringLiteral("seller"), password);
    EXPECT_TRUE(script.contains(QStringLiteral("u.value=\"seller\"")));
    EXPECT_TRUE(script.contains(QStringLiteral("p.value=\"p'w\\\"d\\\\\\u003c/script>\\u003cb>\""))) << script.toStdString();
    EXPECT_FALSE(script.contains(QStringLiteral("</script>")));
}

} // namespace
