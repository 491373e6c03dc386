// notify_centre.h — the notification centre: short messages shown to the seller in small always-on-top
// windows that do not take the focus, every shown message kept in "top_notice". Messages come from the
// vendor's server at sign-in, from the push topics "/Notification/" + account and "/Notification/System",
// and from the change pollers' summaries. The windows are a view over this controller.
#pragma once

#include "data/query/database_provider.h"
#include "platform/session/notify_windows.h"
#include "runtime/json.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class IPushChannel;
class TLocalSettings;
struct TChangeNotice;

class TNotifyCentre {
public:
    static constexpr int DefaultPosition = 8;
    static const QString DefaultAllowedHosts;

    // db: the main connection's provider; settings: the local settings; windows: the view.
    TNotifyCentre(IDBProvider &db, TLocalSettings &settings, std::shared_ptr<INotifyWindows> windows);
    ~TNotifyCentre();

    // Only https pages on the vendor's hosts (the local setting "Notifications.AllowedHosts", comma
    // separated, a host or any host below it) are opened; others are refused with a log line.
    void ShowUrlNotification(const QString &id, const QString &title, const QString &url, int position = DefaultPosition);
    void ShowLocalNotification(const QString &kind, const QString &title, const QString &body, int position = DefaultPosition);
    // Stores one row in "top_notice" (a database error reaches the caller).
    void SaveNotice(const QString &type, const QString &title, const QString &content);

    // "我知道了，不再提醒" on a server notification: its id is not shown at sign-in again.
    void MarkRead(const QString &id);
    // The same on a local notification, after the seller's answer to "关闭以后该类通知将不再提示，是否确实要关闭？".
    void ConfirmDisableLocal(const QString &kind, bool yes);
    bool LocalEnabled(const QString &kind) const;
    bool UrlAllowed(const QString &url) const;

    // After each sign-in: subscribes the two topics and the dispatch of "/Notification/#".
    void SubscribePush(const std::shared_ptr<IPushChannel> &channel, const QString &userId);
    // The server's current notifications: the newest is shown unless the seller marked it as read.
    void NotificationsLoaded(const TJson &notifications);
    // A pushed message: JSON with "id", "title" and "url"; anything else is ignored.
    void NotificationMessage(const QByteArray &payload);
    // A change poller's summary: a pop-up, or only stored ("普通提示").
    void ChangeNotice(const TChangeNotice &notice);

    // The page stored for a URL notification: a script that goes to the URL, the URL as a script string.
    static QString RedirectPage(const QString &url);
    static const QString &LocalStyleHeader();

private:
    IDBProvider &FDb;
    TLocalSettings &FSettings;
    std::shared_ptr<INotifyWindows> FWindows;
    int FDispatchId = -1;
    std::shared_ptr<IPushChannel> FChannel;
    std::shared_ptr<bool> FLife = std::make_shared<bool>(true);
};
