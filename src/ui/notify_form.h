// notify_form.h — the notification centre's window "通知中心": always on top, shown without taking the
// focus, 598 × 385 with the buttons "我知道了，不再提醒" and "关闭" in a panel of 33 pixels at the bottom.
// The content is a text browser: it shows the HTML of local notifications and, for a page notification,
// its title and address as a link the seller opens in the browser. It runs no script and offers the
// content no bridge into the program.
#pragma once

#include "platform/session/notify_windows.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>

class QPushButton;
class QTextBrowser;

class TfrmNotify : public QWidget {
public:
    static constexpr int ClientWidth = 598;
    static constexpr int ClientHeight = 385;
    static constexpr int PanelHeight = 33;

    explicit TfrmNotify(const TNotifyWindowSpec &spec);
    const TNotifyWindowSpec &Spec() const { return FSpec; }
    QTextBrowser *Content() const { return FContent; }
    QPushButton *DisableButton() const { return FDisable; }
    QPushButton *CloseButton() const { return FClose; }

    // What "我知道了，不再提醒" does (set by the window list).
    std::function<void(TfrmNotify &)> OnDisabled;

private:
    TNotifyWindowSpec FSpec;
    QTextBrowser *FContent = nullptr;
    QPushButton *FDisable = nullptr;
    QPushButton *FClose = nullptr;
};

// The open windows, at most one per id, placed on the monitor of the active window (else the primary one).
class TNotifyWindows : public INotifyWindows {
public:
    // A server notification marked as read (the window then closes).
    std::function<void(const QString &id)> OnMarkRead;
    // A local kind the seller switched off (the window stays open).
    std::function<void(const QString &kind)> OnDisableLocal;
    // The question "关闭以后该类通知将不再提示，是否确实要关闭？"; default a message box.
    std::function<bool()> ConfirmDisable;

    ~TNotifyWindows() override;
    bool BringToTop(const QString &id) override;
    void Open(const TNotifyWindowSpec &spec) override;
    TfrmNotify *Window(const QString &id) const;

private:
    std::map<QString, QPointer<TfrmNotify>> FWindows;
};
