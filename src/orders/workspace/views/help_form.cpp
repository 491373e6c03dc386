/*
 * Shows the forum in an embedded browser and signs the account in by a script run on the loaded
 * page. The first showEvent asks for the account link, navigates to the home page and sets
 * FSignInPending; PageLoaded then runs the script and clears the flag. Later openings keep the
 * page and skip all of this. THelpForum supplies the addresses and the script, the window the
 * order of the steps.
 */
#include "orders/workspace/views/help_form.h"

#include "platform/helpers/local_settings.h"
#include "platform/helpers/platform_helpers.h"
#include "platform/helpers/str_api.h"
#include "runtime/json.h"
#include "server/global_api.h"
#include "ui/web_view.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString HelpNote = QStringLiteral("提示：这里直接连接的是论坛，您也可以直接访问论坛，用您软件的账号和密码可登录论坛，点此打开论坛。");

QString ScriptLiteral(const QString &text)
{
    // A JSON string is a script string literal; "<" and line separators are escaped too.
    QString quoted = TJson(text).ToString();
    quoted.replace(u'<', QStringLiteral("\\u003c"));
    quoted.replace(QChar(0x2028), QStringLiteral("\\u2028"));
    quoted.replace(QChar(0x2029), QStringLiteral("\\u2029"));
    return quoted;
}

} // namespace

// Settings passed in come before the current ones. With neither, or with a value that is blank
// after trimming, the default address is used, so FHome isn't left empty.
THelpForum::THelpForum(const TLocalSettings *settings)
{
    const TLocalSettings *local = settings ? settings : TLocalSettings::Current();
    FHome = local ? local->ValueByPath(QStringLiteral("Help.ForumUrl"), DefaultForumUrl).trimmed() : DefaultForumUrl;
    if (FHome.isEmpty())
        FHome = DefaultForumUrl;
}

QString THelpForum::SearchUrl(const QString &text) const
{
    const QString keyword = text.trimmed();
    if (keyword.isEmpty())
        return QString();
    QString base = FHome;
    if (!base.endsWith(u'/'))
        base += u'/';
    return base + QStringLiteral("search.php?keyword=") + TStrApi::StrToUtf8UrlEncode(keyword) + QStringLiteral("&type=thread");
}

// Only the word "false" counts, in any case and with blanks around it. An empty answer is no
// refusal, so a window made without a link function gives no message.
bool THelpForum::LinkRefused(const QString &answer)
{
    return answer.trimmed().toLower() == QLatin1String("false");
}

// Both values go into one arg() call on purpose: chained calls would replace a "%2" that is part
// of the user id. Each element is tested first, so a page without the sign-in fields is left
// alone.
QString THelpForum::SignInScript(const QString &userId, const QString &password)
{
    return QStringLiteral("(function(){var u=document.getElementById('nav_pwuser'),p=document.getElementById('showpwd'),"
                          "b=document.getElementById('head_login');if(u)u.value=%1;if(p)p.value=%2;if(b)b.click();})();")
        .arg(ScriptLiteral(userId), ScriptLiteral(password));
}

TfrmHelp::TfrmHelp(std::function<QString()> link, std::function<void(const QString &)> inform, QWidget *parent)
    : QDialog(parent), FLink(std::move(link)), FInform(std::move(inform))
{
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(THelpForum::Caption);
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    FSearch = new QLineEdit(this);
    FSearch->setObjectName(QStringLiteral("edtSearch"));
    FSearch->setPlaceholderText(QStringLiteral("输入要查询的问题"));
    FSearchButton = new QPushButton(QStringLiteral("搜 索 问 题"), this);
    FSearchButton->setObjectName(QStringLiteral("btnSearch"));
    // As an auto-default button it would also be pressed by Enter in the search box, and one key
    // would search twice.
    FSearchButton->setAutoDefault(false);
    bar->addWidget(FSearch, 1);
    bar->addWidget(FSearchButton);
    layout->addLayout(bar);
    FNote = new QLabel(QStringLiteral("<a href=\"forum\">") + HelpNote.toHtmlEscaped() + QStringLiteral("</a>"), this);
    FNote->setObjectName(QStringLiteral("lblForum"));
    FNote->setWordWrap(true);
    layout->addWidget(FNote);
    FView = new TWebView(this);
    FView->setObjectName(QStringLiteral("wbHelp"));
    // The forum's pages raise none of the program's signals.
    FView->SetSignalFilter([](const QString &) { return false; });
    layout->addWidget(FView, 1);
    resize(1000, 700);

    connect(FSearchButton, &QPushButton::clicked, this, &TfrmHelp::Search);
    // Enter searches rather than closing the window.
    connect(FSearch, &QLineEdit::returnPressed, this, &TfrmHelp::Search);
    connect(FNote, &QLabel::linkActivated, this, [this] { PostOpenUrl(FForum.HomeUrl()); });
    connect(FView, &TWebView::LoadFinished, this, &TfrmHelp::PageLoaded);
}

void TfrmHelp::Search()
{
    const QString url = FForum.SearchUrl(FSearch->text());
    if (!url.isEmpty())
        FView->Navigate(QUrl(url));
}

void TfrmHelp::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (FLoaded) {
        // The page and the sign-in stay from the first opening.
        FSignInPending = false;
        return;
    }
    FLoaded = true;
    const QString answer = FLink ? FLink() : QString();
    if (THelpForum::LinkRefused(answer) && FInform)
        FInform(THelpForum::LinkFailed);
    // Runs whatever the link's answer was, since searching works without the link.
    FView->Navigate(QUrl(FForum.HomeUrl()));
    FSignInPending = true;
}

void TfrmHelp::PageLoaded(bool ok)
{
    // A failed load leaves the flag set, so the next successful one still signs in. Clearing it
    // afterwards keeps the pages of later searches from running the script again.
    if (!ok || !FSignInPending)
        return;
    FView->RunScript(THelpForum::SignInScript(TGlobalApi::TopUid(), TGlobalApi::TopPwd()));
    FSignInPending = false;
}
