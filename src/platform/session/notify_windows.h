// notify_windows.h — the notification centre's always-on-top windows as the centre sees them, and where
// such a window goes on its monitor. The centre (background tasks) drives them; the widget layer
// implements them.
#pragma once

#include <QPoint>
#include <QString>

// The top-left corner of a window of outer size width × height at a screen position 0..8 of the monitor
// bounds (left, top, right, bottom); any other position is 8 (bottom right).
QPoint PlaceNotifyWindow(int position, int width, int height, int left, int top, int right, int bottom);

// What one notification window shows: a page at Url (server and pushed notifications) or an HTML text
// (local ones, with the "我知道了，不再提醒" button asking before it switches the kind off).
struct TNotifyWindowSpec {
    QString Id;
    QString Caption;
    QString Url;
    QString Html;
    int Position = 8;
    bool Local = false;
};

// The windows as the centre sees them; the widget layer implements it, on the user-interface thread.
class INotifyWindows {
public:
    virtual ~INotifyWindows() = default;
    // Puts the open window of that id on top without activating it; false when none is open.
    virtual bool BringToTop(const QString &id) = 0;
    virtual void Open(const TNotifyWindowSpec &spec) = 0;
};

