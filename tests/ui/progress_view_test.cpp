// The progress view on the offscreen platform: flags switch cancel area and marquee, cancel fires its
// handler once, a new showing clears the cancel, the countdown ticks to its end, and the view's own window
// is borderless, on top and freed with it.
#include "ui/progress_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Passing 0 as the second argument leaves the frame at its default height of 100, which the height
// checks below rely on.
std::shared_ptr<TProgressView> MakeView(QWidget *host = nullptr, TProgressCancelCallback onCancel = nullptr)
{
    return std::make_shared<TProgressView>(host, 0, std::move(onCancel));
}

TEST(ProgressViewTest, FlagsSwitchTheCancelAreaAndTheMarquee)
{
    const auto view = MakeView();
    // Shown first because isVisible() on the cancel area is true only while its parents are
    // visible too.
    view->ShowProgress(QStringLiteral("下载订单"), QStringLiteral("正在下载……"), 10);
    EXPECT_EQ(view->GetFlags(), AllProgressFlags);
    EXPECT_FALSE(view->GetIsMarquee());
    EXPECT_EQ(view->Frame()->height(), 100);

    // Without pfProgress there is no position to display, so the bar turns to marquee even though
    // ShowProgress was given 10.
    view->SetFlags(ProgressFlag(TProgressFlag::pfCancelable));
    EXPECT_TRUE(view->GetIsMarquee());
    EXPECT_TRUE(view->Frame()->pnlCancel->isVisible());
    EXPECT_TRUE(view->Frame()->CanCancel());

    view->SetFlags(ProgressFlag(TProgressFlag::pfProgress));
    EXPECT_FALSE(view->GetIsMarquee());
    EXPECT_FALSE(view->Frame()->pnlCancel->isVisible());
    // Taking away the cancel area shortens the frame by 30, from 100 to 70; setting all flags
    // again restores both.
    EXPECT_EQ(view->Frame()->height(), 70);

    view->SetFlags(AllProgressFlags);
    EXPECT_TRUE(view->Frame()->pnlCancel->isVisible());
    EXPECT_EQ(view->Frame()->height(), 100);
}

TEST(ProgressViewTest, CancelFiresTheHandlerOnceAndANewShowingClearsIt)
{
    int calls = 0;
    IProgressView *seen = nullptr;
    // The callback holds references to the two locals above, which are declared before the view
    // and so outlive it.
    const auto view = MakeView(nullptr, [&](IProgressView &v) {
        ++calls;
        seen = &v;
    });
    view->ShowProgress(QStringLiteral("备份"), QStringLiteral("正在备份……"), 0);
    QPushButton *button = view->Frame()->btnCancel;
    button->click();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, view.get());
    EXPECT_TRUE(view->GetCanceled());
    EXPECT_EQ(button->text(), QStringLiteral("取消中..."));
    EXPECT_FALSE(button->isEnabled());
    // The button is disabled now; the close button and the interface find the run cancelled already.
    view->Frame()->sbClose->click();
    view->Cancel();
    view->Frame()->Cancel();
    EXPECT_EQ(calls, 1);

    view->Hide();
    // Showing again resets the cancelled state along with the button's text and enabled state, so
    // the next Cancel() counts as a new one and calls the handler a second time.
    view->ShowProgress(QStringLiteral("备份"), QStringLiteral("再次备份……"), 0);
    EXPECT_FALSE(view->GetCanceled());
    EXPECT_EQ(button->text(), QStringLiteral("取消"));
    EXPECT_TRUE(button->isEnabled());
    view->Cancel();
    EXPECT_EQ(calls, 2);
}

TEST(ProgressViewTest, AMethodHandlerReceivesTheFrame)
{
    const auto view = MakeView();
    TfmProgress *sender = nullptr;
    // This handler is set on the frame and receives the frame, while the callback given to the
    // constructor receives the view. Cancelling through the view must reach it as well.
    view->Frame()->SetOnCancel([&](TfmProgress &frame) { sender = &frame; });
    view->ShowProgress(QStringLiteral("上传"), QString(), 0);
    view->Cancel();
    EXPECT_EQ(sender, view->Frame());
}

TEST(ProgressViewTest, HintPositionCaptionAndIcon)
{
    const auto view = MakeView();
    view->ShowProgress(QStringLiteral("标题"), QStringLiteral("第一步"), 5);
    EXPECT_EQ(view->GetCaption(), QStringLiteral("标题"));
    // An empty hint means no change: the position moves to 40 and the earlier text stays.
    view->UpdateProgress(40, QString());
    EXPECT_EQ(view->GetHint(), QStringLiteral("第一步"));
    EXPECT_EQ(view->GetProgress(), 40);
    view->UpdateProgress(60, QStringLiteral("第二步"));
    EXPECT_EQ(view->GetHint(), QStringLiteral("第二步"));
    EXPECT_EQ(view->Frame()->pbProgress->value(), 60);
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    view->SetIcon(icon);
    EXPECT_FALSE(view->GetIcon().isNull());
    EXPECT_EQ(view->GetIcon().pixelColor(4, 4), QColor(Qt::red));
}

TEST(ProgressViewTest, ACountdownOfThreeSecondsTicksThreeTimesAndEnds)
{
    // The tick length is static and shared by all views, so it is put back to 1000 after the wait;
    // otherwise later countdowns would run fast.
    TProgressView::SetCountdownTickMs(5);
    const auto view = MakeView();
    QList<int> remaining;
    view->ShowCountdown(QStringLiteral("自动关闭"), QStringLiteral("3 秒后关闭"),
                        [&](IProgressView &v) { remaining << v.GetRemainTime(); }, 3);
    EXPECT_TRUE(view->HasCountdownTimer());
    QElapsedTimer waited;
    waited.start();
    // Events have to be processed for the timer to fire. Three ticks of 5 ms are soon over; the
    // limit of 5 seconds only keeps a stuck timer from hanging the test.
    while (view->HasCountdownTimer() && waited.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    TProgressView::SetCountdownTickMs(1000);
    EXPECT_EQ(remaining, (QList<int>{2, 1, 0}));
    EXPECT_EQ(view->GetRemainTime(), 0);
    EXPECT_FALSE(view->HasCountdownTimer());
}

TEST(ProgressViewTest, WithoutAHostTheViewHasItsOwnWindowFreedWithIt)
{
    // A QPointer turns null when its object is deleted, so it can still be asked after the view
    // has gone.
    QPointer<QWidget> form;
    {
        const auto view = MakeView();
        ASSERT_TRUE(view->OwnsForm());
        form = view->Form();
        const Qt::WindowFlags flags = form->windowFlags();
        EXPECT_TRUE(flags & Qt::FramelessWindowHint);
        EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
        EXPECT_FALSE(form->isVisible());
        view->ShowProgress(QStringLiteral("标题"), QString(), 0);
        EXPECT_TRUE(form->isVisible());
        view->Hide();
        EXPECT_FALSE(form->isVisible());
    }
    EXPECT_TRUE(form.isNull());
}

TEST(ProgressViewTest, OnAHostWindowTheFrameIsCentredAndTheWindowKept)
{
    // Declared outside the block so that the host outlives the view. When the view goes, its frame
    // is deleted but the host stays.
    QWidget host;
    host.resize(800, 600);
    QPointer<TfmProgress> frame;
    {
        const auto view = MakeView(&host);
        EXPECT_FALSE(view->OwnsForm());
        frame = view->Frame();
        view->ShowProgress(QStringLiteral("标题"), QString(), 0);
        EXPECT_TRUE(host.isVisible());
        EXPECT_EQ(frame->parentWidget(), &host);
        // Centring splits the space left over: a frame w wide on the 800 wide host starts at (800
        // - w) / 2.
        EXPECT_EQ(frame->x(), (800 - frame->width()) / 2);
        EXPECT_EQ(frame->y(), (600 - frame->height()) / 2);
        // On a host only the frame is hidden; the window belongs to the caller and stays open.
        view->Hide();
        EXPECT_FALSE(frame->isVisible());
        EXPECT_TRUE(host.isVisible());
    }
    EXPECT_TRUE(frame.isNull());
}

TEST(ProgressViewTest, TheFactoryHandsOutTheWindowOnceRegistered)
{
    // Registering nullptr brings back the plain view. The factory is shared by the whole program,
    // so this gives a known start whatever ran before, and the last line undoes the registration
    // made here.
    RegisterProgressViewFactory(nullptr);
    EXPECT_TRUE(std::dynamic_pointer_cast<TPlainProgressView>(CreateProgressView()));
    RegisterProgressViews();
    // A height given explicitly replaces the default of 100.
    const IProgressViewPtr view = CreateProgressView(nullptr, 120);
    const auto widget = std::dynamic_pointer_cast<TProgressView>(view);
    ASSERT_TRUE(widget);
    EXPECT_EQ(widget->Frame()->height(), 120);
    RegisterProgressViewFactory(nullptr);
}

TEST(ProgressViewTest, DockPutsTheFrameIntoTheSite)
{
    // The site is declared before the view, so the view and its docked frame are released while
    // the site still exists.
    QWidget site;
    auto *layout = new QVBoxLayout(&site);
    layout->addWidget(new QLabel(QStringLiteral("列表")));
    const auto view = MakeView();
    // The label holds index 0 until now; docking at the top inserts the frame ahead of it and
    // makes the site its parent.
    view->Dock(&site, TProgressDock::Top);
    EXPECT_EQ(view->Frame()->parentWidget(), &site);
    EXPECT_EQ(layout->indexOf(view->Frame()), 0);
}

} // namespace
