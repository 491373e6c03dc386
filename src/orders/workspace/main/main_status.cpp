/*
 * Holds the status line as one TStatusLine value that the window reads through Line() whenever
 * Changed is raised. A status text and the banner notice share Html and LabelHint, so whichever is
 * written last shows; while a notice is set, Tick puts it back over a text. The poll button, the
 * log button and the gauge have their own fields, which BannerHtml and Tick leave alone.
 */
#include "orders/workspace/main/main_status.h"

namespace {

QString RedBold(const QString &text)
{
    return QStringLiteral("<font color=\"red\"><b>") + text + QStringLiteral("</b></font>");
}

} // namespace

void TMainStatus::MarkStatus(const QString &hint, int progress, bool flash, TStatusIcon kind)
{
    // Zero or less hides the gauge and resets it, so a call with the default progress also ends a
    // gauge that ShowProgress opened.
    FLine.ProgressVisible = progress > 0;
    FLine.Progress = progress > 0 ? progress : 0;
    QString text = hint;
    switch (kind) {
    case TStatusIcon::siError:
        if (!text.isEmpty())
            text = RedBold(text);
        break;
    case TStatusIcon::siPushService:
        // The hint is used twice: as the button's tool tip here and, uncoloured, as the line's
        // text below. An empty one hides the button.
        FLine.PollVisible = !hint.isEmpty();
        FLine.PollHint = hint;
        FLine.PollFlashing = flash;
        break;
    case TStatusIcon::siWaybill:
        FLine.WaybillLogSelected = true;
        if (flash) {
            FLine.WaybillLogFlashing = true;
            FLine.WaybillLogFlashHint = WaybillErrorHint;
            if (!text.isEmpty())
                text = RedBold(text);
        }
        break;
    case TStatusIcon::siNone:
    case TStatusIcon::siLogistics:
        break;
    }
    if (!text.isEmpty()) {
        FLine.Html = text;
        FLine.LabelHint.clear();
    } else {
        FLine.Html = BannerHtml();
        FLine.LabelHint = FDescription;
    }
    Notify();
}

void TMainStatus::ShowProgress(int progress)
{
    FLine.ProgressVisible = true;
    FLine.Progress = qMax(0, progress);
    Notify();
}

void TMainStatus::SetBannerNotice(const QString &benefit, const QString &url, const QString &description)
{
    FBenefit = benefit;
    FUrl = url;
    FDescription = description;
    Tick();
}

void TMainStatus::Tick()
{
    if (!HasBannerNotice())
        return;
    const QString html = BannerHtml();
    // Tick runs every second; without this test each run would raise Changed although nothing
    // differs.
    if (FLine.Html == html && FLine.LabelHint == FDescription)
        return;
    FLine.Html = html;
    FLine.LabelHint = FDescription;
    Notify();
}

QString TMainStatus::BannerHtml() const
{
    if (FBenefit.isEmpty())
        return QString();
    // Both parts go into rich text, so "a<b" must become "a&lt;b" or it would be read as a tag.
    const QString benefit = FBenefit.toHtmlEscaped();
    if (FUrl.isEmpty())
        return QStringLiteral("<font color=\"green\">") + benefit + QStringLiteral("</font>");
    // The link keeps the notice's colour: the colour goes inside it.
    return QStringLiteral("<a href=\"") + FUrl.toHtmlEscaped() + QStringLiteral("\"><font color=\"green\">") + benefit +
           QStringLiteral("</font></a>");
}

void TMainStatus::PollState(const QString &inCharge, bool localInCharge)
{
    if (inCharge.isEmpty()) {
        FLine.PollPressed = false;
        FLine.PollHovered = false;
        FLine.PollHint = NoSyncHint;
    } else {
        // PollState("A", false) gives the hint "A负责同步中". Whether the button is visible is left to
        // MarkStatus.
        FLine.PollPressed = true;
        FLine.PollHovered = localInCharge;
        FLine.PollHint = localInCharge ? LocalSyncHint : inCharge + OtherSyncSuffix;
    }
    Notify();
}

void TMainStatus::WaybillLogShown()
{
    FLine.WaybillLogSelected = false;
    FLine.WaybillLogFlashing = false;
    FLine.WaybillLogFlashHint.clear();
    Notify();
}

void TMainStatus::Notify()
{
    if (Changed)
        Changed();
}
