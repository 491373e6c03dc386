/*
 * Turns messages from sign-in, the push channel and the change pollers into rows in top_notice and
 * windows opened through INotifyWindows. Server and push messages meet in ShowUrlNotification,
 * which opens a page by its URL; pollers' summaries go through ChangeNotice, which either opens
 * locally built HTML or just stores it. Both show methods take the same steps in order: view
 * present, window already open, permission, store, open. Push callbacks move to the main thread
 * and are tied to FLife, so they do nothing once the centre is destroyed.
 */
#include "tasks/notify_centre.h"

#include "data/client_dm.h"
#include "platform/helpers/local_settings.h"
#include "runtime/log.h"
#include "runtime/main_thread.h"
#include "server/push_channel.h"
#include "tasks/change_pollers.h"

#include <QUrl>

namespace {

const QString NotifyTag = QStringLiteral("通知中心");
// Goes into type_ident for URL notices; local ones store their kind there instead.
const QString SystemType = QStringLiteral("System");

QString Caption(const TJson &item)
{
    const QString title = item.ValueByName(QStringLiteral("title"));
    return title.isEmpty() ? QStringLiteral("通知") : title;
}

} // namespace

const QString TNotifyCentre::DefaultAllowedHosts = QStringLiteral("velmora.net");

TNotifyCentre::TNotifyCentre(IDBProvider &db, TLocalSettings &settings, std::shared_ptr<INotifyWindows> windows)
    : FDb(db), FSettings(settings), FWindows(std::move(windows))
{
}

TNotifyCentre::~TNotifyCentre()
{
    // Goes first: a push message already queued for the main thread tests this pointer and then
    // leaves the destroyed object alone.
    FLife.reset();
    if (FChannel && FDispatchId >= 0)
        FChannel->UnregisterDispatch(FDispatchId);
}

// The header leaves body open, so whoever appends text has to close it, as ShowLocalNotification
// does.
const QString &TNotifyCentre::LocalStyleHeader()
{
    static const QString header = QStringLiteral(
        "<!DOCTYPE html><style> body{      color:darkolivegreen;      font-size: 12px ;      font-family: Helvetica Neue,Helvetica,PingFang SC,Tahoma,Arial,sans-serif;      line-height: 150%;      background-color:Snow;  }  p.highlight{      color:darkgoldenrod;      font-size: 18px;      display: inline;  } div{     margin:10px 10px 10px 10px; }.tooltip { position: relative; display: inline-block; border-bottom: 1px dotted black; }.tooltip .tooltiptext { visibility: hidden; width: 120px; background-color: silver; color: #fff; text-align: left; padding: 5px 0; border-radius: 6px; position: absolute; z-index: 1; }.tooltip:hover .tooltiptext { visibility: visible;}.guide { border:thin dotted black; background-color:LightSalmon; color:#fff;}.header{ font-weight:bold; background-color:WhiteSmoke;}#select_print_type{ width:177px;}</style><body>");
    return header;
}

QString TNotifyCentre::RedirectPage(const QString &url)
{
    // The URL comes from the server or the push broker: as a script string it can neither end the
    // string nor the script element.
    QString escaped;
    for (const QChar c : url) {
        if (c.isLetterOrNumber() && c.unicode() < 128)
            escaped += c;
        else if (QStringLiteral(":/.?=&-_~%#+,;@!*()$").contains(c))
            escaped += c == u'&' ? QStringLiteral("\\u0026") : QString(c);
        else
            escaped += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
    }
    return QStringLiteral("<script>window.location=\"") + escaped + QStringLiteral("\";</script>");
}

bool TNotifyCentre::UrlAllowed(const QString &url) const
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme() != QStringLiteral("https") || parsed.host().isEmpty()
        || !parsed.userInfo().isEmpty())
        return false;
    const QString host = parsed.host().toLower();
    const QStringList allowed = FSettings.ValueByPath(QStringLiteral("Notifications.AllowedHosts"), DefaultAllowedHosts)
                                    .split(u',', Qt::SkipEmptyParts);
    for (QString entry : allowed) {
        entry = entry.trimmed().toLower();
        // Entry "b.c" admits "b.c" and "a.b.c" but not "xb.c", as the suffix is compared with its
        // dot. A blank entry would leave the bare suffix "." and match a host written with a
        // trailing dot, so it is skipped.
        if (!entry.isEmpty() && (host == entry || host.endsWith(u'.' + entry)))
            return true;
    }
    return false;
}

void TNotifyCentre::SaveNotice(const QString &type, const QString &title, const QString &content)
{
    // recv_time is the database's own time, spliced in as SQL text of the dialect. For title and
    // content a null string is replaced by an empty one before binding.
    FDb.ExecuteSQL(QStringLiteral("insert into top_notice (type_ident,title,ignored,recv_time,content) values (:type,:title,0,")
                       + TSqlDialect::Of(TfrmClientDm::CurrentSettings().Dialect()).Now() + QStringLiteral(",:content)"),
                   TIsolationLevel::ilUnspecified,
                   {{QStringLiteral(":type"), type},
                    {QStringLiteral(":title"), title.isNull() ? QStringLiteral("") : title},
                    {QStringLiteral(":content"), content.isNull() ? QStringLiteral("") : content}});
}

void TNotifyCentre::ShowUrlNotification(const QString &id, const QString &title, const QString &url, int position)
{
    if (!FWindows)
        return;
    // An id whose window can be raised ends here, so a repeated message adds no second row.
    if (FWindows->BringToTop(id))
        return;
    if (!UrlAllowed(url)) {
        TLog::Warning(NotifyTag, QStringLiteral("通知 %1 的地址不是服务器的 https 地址，已忽略").arg(id));
        return;
    }
    // Stored before the window opens: if the insert raises, no window appears without its row.
    SaveNotice(SystemType, title, RedirectPage(url));
    FWindows->Open({id, title, url, QString(), position, false});
}

void TNotifyCentre::ShowLocalNotification(const QString &kind, const QString &title, const QString &body, int position)
{
    if (!FWindows)
        return;
    if (FWindows->BringToTop(kind))
        return;
    // Tested after BringToTop, so an open window of a disabled kind still comes to the front. A
    // disabled kind is neither stored nor opened.
    if (!LocalEnabled(kind))
        return;
    const QString content = LocalStyleHeader() + body + QStringLiteral("</body></html>");
    SaveNotice(kind, title, content);
    FWindows->Open({kind, title, QString(), content, position, true});
}

bool TNotifyCentre::LocalEnabled(const QString &kind) const
{
    // A kind with no setting counts as enabled.
    return FSettings.BoolByPath(QStringLiteral("Notification.Local.") + kind, true);
}

void TNotifyCentre::MarkRead(const QString &id)
{
    FSettings.SetByPath(QStringLiteral("Notifications.DisabledId"), TJson(id));
    FSettings.SaveLocalSettings();
}

void TNotifyCentre::ConfirmDisableLocal(const QString &kind, bool yes)
{
    if (yes)
        FSettings.SetByPath(QStringLiteral("Notification.Local.") + kind, TJson(false));
}

void TNotifyCentre::SubscribePush(const std::shared_ptr<IPushChannel> &channel, const QString &userId)
{
    // The part before the first colon names the topic: "shop:desk1" subscribes for "shop".
    const QString account = userId.section(u':', 0, 0);
    if (!channel)
        return;
    channel->Subscribe({QStringLiteral("/Notification/") + account, QStringLiteral("/Notification/System")}, 0);
    // A new sign-in drops the earlier registration on its own channel before FChannel is replaced;
    // otherwise one message could be dispatched twice.
    if (FChannel && FDispatchId >= 0)
        FChannel->UnregisterDispatch(FDispatchId);
    std::weak_ptr<bool> life = FLife;
    FChannel = channel;
    FDispatchId = channel->RegisterDispatch(QStringLiteral("/Notification/#"), [this, life](const QString &, const QByteArray &payload) {
        RunInMainThread([this, life, payload] {
            if (life.lock())
                NotificationMessage(payload);
        });
    });
}

void TNotifyCentre::NotificationsLoaded(const TJson &notifications)
{
    if (!notifications.IsArray() || notifications.Count() == 0)
        return;
    const TJson &last = notifications[notifications.Count() - 1];
    const QString id = last.ValueByName(QStringLiteral("id"));
    if (id == FSettings.ValueByPath(QStringLiteral("Notifications.DisabledId")))
        return;
    ShowUrlNotification(id, Caption(last), last.ValueByName(QStringLiteral("url")), DefaultPosition);
}

void TNotifyCentre::NotificationMessage(const QByteArray &payload)
{
    TJsonParseError error;
    const TJson message = TJson::Parse(payload, &error);
    if (!error.ok || !message.IsObject())
        return;
    // Unlike the sign-in list, a pushed message is shown without a look at
    // Notifications.DisabledId.
    ShowUrlNotification(message.ValueByName(QStringLiteral("id")), Caption(message),
                        message.ValueByName(QStringLiteral("url")), DefaultPosition);
}

void TNotifyCentre::ChangeNotice(const TChangeNotice &notice)
{
    // Only the pop-up path asks LocalEnabled and adds the style header; the other stores the bare
    // HTML under a fixed title in place of the notice's own.
    if (notice.Popup)
        ShowLocalNotification(notice.Kind, notice.Title, notice.Html, DefaultPosition);
    else
        SaveNotice(notice.Kind, QStringLiteral("普通提示"), notice.Html);
}
