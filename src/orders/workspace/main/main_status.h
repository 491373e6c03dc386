// main_status.h — the status line at the bottom of the main window as a state the window shows: the
// HTML text, the progress gauge, the order-sync status button, the quick-print log button's look and the
// banner notice that stands in for an empty text.
#pragma once

#include <QString>

#include <functional>

// The kind argument of MarkStatus.
enum class TStatusIcon { siNone, siError, siLogistics, siPushService, siWaybill };

struct TStatusLine {
    QString Html;              // lblStatusHint
    QString LabelHint;         // the label's own tool tip (the banner notice's description)
    bool ProgressVisible = false;
    int Progress = 0;          // cgProgress
    // The order-sync status button pbPollStatus.
    bool PollVisible = false;
    QString PollHint;
    bool PollFlashing = false;
    bool PollPressed = false;
    bool PollHovered = false;
    // The quick-print log button pbWaybillLog.
    bool WaybillLogSelected = false;
    bool WaybillLogFlashing = false;
    QString WaybillLogFlashHint;
};

class TMainStatus {
public:
    static inline const QString WaybillErrorHint = QStringLiteral("快捷打印出错");
    static inline const QString LocalSyncHint = QStringLiteral("您负责同步中");
    static inline const QString OtherSyncSuffix = QStringLiteral("负责同步中");
    static inline const QString NoSyncHint = QStringLiteral("当前未同步");

    // The status line: progress > 0 shows the gauge at that value; kind siError shows the text in bold
    // red; siPushService shows the order-sync button while the text is not empty, with the text as its
    // hint, flashing with flash; siWaybill gives the quick-print log button its selected look and, with
    // flash, makes it flash with "快捷打印出错" and the text red. An empty text shows the banner notice.
    void MarkStatus(const QString &hint, int progress = 0, bool flash = false, TStatusIcon kind = TStatusIcon::siNone);
    // The banner notice of the pickup service ("CaiNiaoGuoGuo.Ad.Notice"): shown in green while the text
    // is empty, as a link when it has one.
    // The gauge shown at a value (0 too), leaving the text as it is.
    void ShowProgress(int progress);
    void SetBannerNotice(const QString &benefit, const QString &url, const QString &description);
    bool HasBannerNotice() const { return !FBenefit.isEmpty(); }
    // The window's one-second timer: the notice comes back over a status text within a second.
    void Tick();
    // "Order.Poll.Start" (text: the client in charge; empty: "Order.Poll.Stop"). localInCharge: this
    // computer is the one.
    void PollState(const QString &inCharge, bool localInCharge);
    // The quick-print log button was clicked: it drops its look and stops flashing.
    void WaybillLogShown();

    const TStatusLine &Line() const { return FLine; }
    // Raised after every change.
    std::function<void()> Changed;

private:
    QString BannerHtml() const;
    void Notify();

    TStatusLine FLine;
    QString FBenefit;
    QString FUrl;
    QString FDescription;
};
